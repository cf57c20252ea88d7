/*
 * The provider against an independent codec: sync_stream.py (written from the protocol, not
 * from this code) generates 500 command streams (probe groups, names in both string forms,
 * unknown opcodes, descriptions, records and value keys, cut streams, streams long enough for
 * several packets) and predicts every
 * packet; synchost.exe plays them against the real provider in one process, and both outputs
 * must agree byte for byte.
 */
#include "PythonOracle.h"
#include "SyncHostScript.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/* Runs synchost.exe on a script file with the build's device image; its standard output. */
bool RunHost(const std::string &script, std::string &output, int &nExit)
{
    char szScript[] = "/tmp/kp_synchost_scriptXXXXXX";
    char szOut[] = "/tmp/kp_synchost_outXXXXXX";
    int fdScript = mkstemp(szScript);
    int fdOut = mkstemp(szOut);
    if (fdScript < 0 || fdOut < 0)
        return false;
    bool bOk = write(fdScript, script.data(), script.size()) == static_cast<ssize_t>(script.size());
    close(fdScript);
    std::string host = std::string(KP_SYNC_DEVICE_DIR) + "/Windows/synchost.exe";
    std::string root = std::string("KP_DEVICE_ROOT=") + KP_SYNC_DEVICE_DIR;
    const char *argv[] = {host.c_str(), szScript, nullptr};
    std::vector<const char *> env = {root.c_str()};
    for (char **p = environ; *p; ++p)
        if (std::strncmp(*p, "KP_DEVICE_ROOT=", 15) != 0)
            env.push_back(*p);
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fdOut, 1);
    pid_t pid = 0;
    int status = -1;
    if (bOk && posix_spawn(&pid, host.c_str(), &actions, nullptr, const_cast<char **>(argv),
                           const_cast<char **>(env.data())) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fdOut);
    std::ifstream in(szOut, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    output = text.str();
    unlink(szScript);
    unlink(szOut);
    nExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return bOk && WIFEXITED(status);
}

} // namespace

TEST(SyncOracleTest, FiveHundredStreamsGiveThePacketsTheCodecPredicts)
{
    std::string oracle;
    ASSERT_TRUE(kptest::RunPython("import sys\n"
                                  "sys.path.insert(0, '" KP_SYNC_TOOLS_DIR "')\n"
                                  "import sync_stream\n"
                                  "script, expected = sync_stream.oracle(41, 500)\n"
                                  "sys.stdout.write(script + '----\\n' + expected)\n",
                                  "", oracle));
    size_t nSplit = oracle.find("----\n");
    ASSERT_NE(nSplit, std::string::npos);
    std::string script = oracle.substr(0, nSplit);
    std::string expected = oracle.substr(nSplit + 5);
    ASSERT_NE(expected.find("packet 0100"), std::string::npos) << "some answers must span packets";
    std::string actual;
    int nExit = -1;
    ASSERT_TRUE(RunHost(script, actual, nExit));
    EXPECT_EQ(nExit, 0);
    /* Compare line by line, so that a difference names its place. */
    std::istringstream a(actual), e(expected);
    std::string la, le;
    int nLine = 0;
    while (std::getline(e, le)) {
        ++nLine;
        ASSERT_TRUE(std::getline(a, la)) << "synchost stopped before line " << nLine;
        ASSERT_EQ(la, le) << "line " << nLine;
    }
    EXPECT_FALSE(std::getline(a, la)) << "synchost printed more than predicted";
}

TEST(SyncOracleTest, HostPlaysEveryKindOfRequest)
{
    char szData[] = "/tmp/kp_synchost_dataXXXXXX";
    int fd = mkstemp(szData);
    ASSERT_GE(fd, 0);
    const unsigned char abStream[] = {0, 0, 7, 0, 0x78, 0x56, 0x34, 0x12, 5, 0};
    ASSERT_EQ(write(fd, abStream, sizeof abStream), static_cast<ssize_t>(sizeof abStream));
    close(fd);
    std::string script = "# every request once\n"
                         "type Contacts\n"
                         "control 1\n"
                         "status\n"
                         "control-raw 0100\n"
                         "datafile " + std::string(szData) + "\n"
                         "size\n"
                         "size\n"
                         "fetch 5\n"
                         "fetch 6\n"
                         "data 0000 0700 01000000 0500\n"
                         "pull\n"
                         "control 2\n"
                         "control 9\n"
                         "release\n"
                         "end\n"
                         "type T\xc3\xa2" "ches\n"
                         "end\n";
    std::string actual;
    int nExit = -1;
    const bool bRan = RunHost(script, actual, nExit);
    unlink(szData);
    ASSERT_TRUE(bRan);
    EXPECT_EQ(nExit, 0);
    /* No registry: the open fails with the context's message about the missing analysis. */
    std::string status = "status 1 68 ffffffff";
    for (char c : std::string("The analysis \"\" cannot be read."))
        status += synchost::Hex(reinterpret_cast<const uint8_t *>(&c), 1) + "00";
    status += "0000";
    EXPECT_EQ(actual, "load 1\n"
                      "type 1\n"
                      "control 1\n" + status + "\n"
                      "control 0\n"
                      "data 1\n"
                      "size 1 6\n"
                      "size 1 6\n"
                      "fetch 0 6 \n"
                      "fetch 1 6 000078563412\n"
                      "data 1\n"
                      "packet 000001000000\n"
                      "pull 1\n"
                      "control 1\n"
                      "control 0\n"
                      "release\n"
                      "end 1\n"
                      "type 1\n"
                      "end 1\n");
}
