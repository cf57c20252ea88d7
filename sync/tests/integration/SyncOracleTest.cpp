/*
 * The provider against an independent codec: sync_stream.py (written from the protocol, not
 * from this code) generates 500 command streams (probe groups, names in both string forms,
 * unknown opcodes, descriptions, records and value keys, cut streams, streams long enough for
 * several packets) and predicts every
 * packet; synchost.exe plays them against the real provider in one process, and both outputs
 * must agree byte for byte.
 *
 * Then the same against an open database: 300 conversations that write, modify and delete
 * records, send them back, list the files (with directories inside and outside the data
 * directory), read every key of a file across packets and keep positions, some cut short, on a
 * device root of the test's own; afterwards Python's sqlite3 reads the data files and they must
 * hold what the codec's model of the database wrote.
 */
#include "PythonOracle.h"
#include "SyncHostScript.h"
#include "kpctl.h"
#include "../SyncTempTree.h"

#include <filesystem>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/* Runs synchost.exe on a script file with a device root (the build's device image unless
 * another is given); its standard output. */
bool RunHost(const std::string &script, std::string &output, int &nExit,
             const std::string &deviceRoot = KP_SYNC_DEVICE_DIR)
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
    std::string root = "KP_DEVICE_ROOT=" + deviceRoot;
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

/* Compares line by line, so that a difference names its place. */
void ExpectSameLines(const std::string &actual, const std::string &expected, const char *pszWho)
{
    std::istringstream a(actual), e(expected);
    std::string la, le;
    int nLine = 0;
    while (std::getline(e, le)) {
        ++nLine;
        ASSERT_TRUE(std::getline(a, la)) << pszWho << " stopped before line " << nLine;
        ASSERT_EQ(la, le) << pszWho << ", line " << nLine;
    }
    EXPECT_FALSE(std::getline(a, la)) << pszWho << " printed more than predicted";
}

void SetTypeValue(const char16_t *pszValue, const char16_t *pszText)
{
    const char16_t *pszKey = u"Windows CE Services\\Synchronization\\Objects\\Contacts\\SYNC_ZP";
    HKEY h = nullptr;
    DWORD dw = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, pszKey, 0, nullptr, 0, 0, nullptr, &h, &dw), ERROR_SUCCESS);
    DWORD cb = static_cast<DWORD>((std::char_traits<char16_t>::length(pszText) + 1) * 2);
    ASSERT_EQ(RegSetValueExW(h, pszValue, 0, REG_SZ, reinterpret_cast<const BYTE *>(pszText), cb), ERROR_SUCCESS);
    RegCloseKey(h);
}

const char kToolsImport[] = "import sys\n"
                            "sys.path.insert(0, '" KP_SYNC_TOOLS_DIR "')\n"
                            "import sync_stream\n";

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
    ExpectSameLines(actual, expected, "synchost");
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

TEST(SyncOracleTest, ConversationsOverDataFilesGiveThePredictedPacketsAndFiles)
{
    namespace fs = std::filesystem;
    std::string oracle;
    ASSERT_TRUE(kptest::RunPython(std::string(kToolsImport) +
                                      "analysis, script, expected, _ = sync_stream.file_oracle(43, 300)\n"
                                      "sys.stdout.write(analysis + '----\\n' + script + '----\\n' + expected)\n",
                                  "", oracle));
    size_t nFirst = oracle.find("----\n");
    ASSERT_NE(nFirst, std::string::npos);
    size_t nSecond = oracle.find("----\n", nFirst + 5);
    ASSERT_NE(nSecond, std::string::npos);
    const std::string analysis = oracle.substr(0, nFirst);
    const std::string script = oracle.substr(nFirst + 5, nSecond - nFirst - 5);
    const std::string expected = oracle.substr(nSecond + 5);
    ASSERT_NE(expected.find("packet 0100"), std::string::npos) << "some answers must span packets";

    /* A device root with the machine, the provider, the analysis and the data directory (and a
     * directory inside it that the desktop may point files to); the type's paths in its registry. */
    /* In memory where the machine has it: the conversations commit thousands of records. */
    std::error_code ec;
    kpsynctest::TempTree tree("kp_sync_files", fs::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp");
    ASSERT_FALSE(tree.Path().empty());
    const fs::path root(tree.Path()), build(KP_SYNC_DEVICE_DIR);
    fs::create_directories(root / "Windows");
    fs::create_directories(root / "Data" / "Sub");
    fs::copy_file(build / "Windows" / "kp180vm.dll", root / "Windows" / "kp180vm.dll");
    fs::copy_file(build / "Windows" / "KPSync180.dll", root / "Windows" / "KPSync180.dll");
    std::ofstream(root / "Data" / "Oracle.txt", std::ios::binary) << analysis;
    KpCtl_SetDeviceRoot(tree.Path().c_str());
    SetTypeValue(u"AnalysePocket", u"\\Data\\Oracle.txt");
    SetTypeValue(u"RepFicPocket", u"\\Data");

    std::string actual;
    int nExit = -1;
    ASSERT_TRUE(RunHost(script, actual, nExit, tree.Path()));
    EXPECT_EQ(nExit, 0);
    ExpectSameLines(actual, expected, "synchost");

    /* The files hold what the model wrote, record by record, and the positions it kept. */
    std::string model, files;
    ASSERT_TRUE(kptest::RunPython(std::string(kToolsImport) +
                                      "sys.stdout.write(sync_stream.file_contents(sync_stream.file_oracle(43, 300)[3]))\n",
                                  "", model));
    ASSERT_TRUE(kptest::RunPython(std::string(kToolsImport) +
                                      "sys.stdout.write(sync_stream.check_files('" + tree.Path() + "', 43, 300))\n",
                                  "", files));
    ASSERT_NE(model.find("Data\\Sub\\Clients"), std::string::npos) << "files must also live in the subdirectory";
    ExpectSameLines(files, model, "the data files");
}

/* The directories of an operation-1 entry as the desktop may spell them, played through the
 * host against the stand-in machine: a spelling the device resolves outside the data directory
 * ("\Data\.\..\Windows" is "\Windows" there) is refused, its answer the zero identifier and
 * count 0, whatever the machine's own check would do; one that stays inside opens the file and
 * answers its identifier. */
TEST(SyncOracleTest, DirectoriesTheDeviceResolvesOutsideAreRefused)
{
    namespace fs = std::filesystem;
    const struct {
        const char *pszDirectory; // as Python writes it
        bool fInside;
    } kaCases[] = {
        {"\\\\Data\\\\.\\\\..\\\\Windows", false},
        {"\\\\Data\\\\Sub\\\\.\\\\..\\\\..\\\\Windows", false},
        {"\\\\Data\\\\.\\\\..\\\\Windows\\\\", false},
        {"\\\\DATA\\\\.\\\\..\\\\WINDOWS", false},
        {"\\\\Data\\\\Sub\\\\..\\\\.\\\\..\\\\Windows", false},
        {"\\\\Data\\\\Sub\\\\..\\\\\\\\.\\\\\\\\..\\\\\\\\Windows", false},
        {"\\\\Data\\\\\\\\..\\\\\\\\Windows", false},
        {"/Data/./../Windows", false},
        {"Data\\\\.\\\\..\\\\Windows", false},
        {"\\\\Data\\\\Sub", true},
        {"\\\\data\\\\.\\\\SUB\\\\", true},
        {"\\\\Data\\\\Sub\\\\.\\\\..\\\\Sub", true},
        {"/Data/Sub", true},
        {"Data\\\\Sub", true},
    };
    std::string directories;
    for (const auto &c : kaCases)
        directories += std::string(directories.empty() ? "" : ", ") + "'" + c.pszDirectory + "'";
    std::string oracle;
    ASSERT_TRUE(kptest::RunPython(std::string(kToolsImport) +
                                      "dirs = [" + directories + "]\n"
                                      "entries = b''.join(sync_stream.framed('Clients') + sync_stream.framed('') +\n"
                                      "                   sync_stream.framed(d) + sync_stream.u32(1) for d in dirs)\n"
                                      "stream = (sync_stream.select(1, 7) + sync_stream.execute_end() +\n"
                                      "          sync_stream.u32(len(dirs)) + entries)\n"
                                      "sys.stdout.write(sync_stream.analysis_text() + '----\\n' +\n"
                                      "                 'type Contacts\\ncontrol 1\\ndata ' + stream.hex() + '\\npull\\nend\\n')\n",
                                  "", oracle));
    const size_t nSplit = oracle.find("----\n");
    ASSERT_NE(nSplit, std::string::npos);
    std::error_code ec;
    kpsynctest::TempTree tree("kp_sync_dirs");
    ASSERT_FALSE(tree.Path().empty());
    const fs::path root(tree.Path()), build(KP_SYNC_DEVICE_DIR);
    fs::create_directories(root / "Windows");
    fs::create_directories(root / "Data" / "Sub");
    fs::create_directories(root / "Data" / "Windows"); // where a ".." spent on the "." would land
    fs::copy_file(build / "Windows" / "kp180vm.dll", root / "Windows" / "kp180vm.dll");
    fs::copy_file(build / "Windows" / "KPSync180.dll", root / "Windows" / "KPSync180.dll");
    std::ofstream(root / "Data" / "Oracle.txt", std::ios::binary) << oracle.substr(0, nSplit);
    char szOldRoot[4096] = {};
    ASSERT_NE(KpCtl_GetDeviceRoot(szOldRoot, sizeof szOldRoot), 0u);
    KpCtl_SetDeviceRoot(tree.Path().c_str());
    SetTypeValue(u"AnalysePocket", u"\\Data\\Oracle.txt");
    SetTypeValue(u"RepFicPocket", u"\\Data");
    std::string actual;
    int nExit = -1;
    const bool bRan = RunHost(oracle.substr(nSplit + 5), actual, nExit, tree.Path());
    KpCtl_SetDeviceRoot(szOldRoot);
    ASSERT_TRUE(bRan);
    EXPECT_EQ(nExit, 0);
    /* The one packet: the continuation word, the parameter, tags 0 and 6, then per entry the
     * count and the 16 bytes, and the end mark. */
    const size_t nAt = actual.find("packet ");
    ASSERT_NE(nAt, std::string::npos) << actual;
    const std::string packet = actual.substr(nAt + 7, actual.find('\n', nAt) - nAt - 7);
    const size_t cEntries = sizeof kaCases / sizeof kaCases[0];
    ASSERT_EQ(packet.size(), 2 * (2 + 4 + 4 + 20 * cEntries + 2)) << packet;
    EXPECT_EQ(packet.substr(0, 20), "00000700000000000600");
    const std::string identifier = "000102030405060708090a0b0c0d0e0f";
    for (size_t i = 0; i < cEntries; ++i) {
        const std::string entry = packet.substr(20 + 40 * i, 40);
        EXPECT_EQ(entry, "00000000" + (kaCases[i].fInside ? identifier : std::string(32, '0')))
            << kaCases[i].pszDirectory;
    }
    EXPECT_EQ(packet.substr(packet.size() - 4), "0500");
}

/* Script lines the host cannot carry out as written are refused (exit 3, "bad line" and its
 * number) before any request: a command or buffer size past 32 bits, negative or not a number
 * (2^32 + 1 was sent as the open command 1, a fetch of -1 offered a buffer of 4 GiB), a type
 * name longer than a request carries (it was cut, naming another type) or not UTF-8 (it was
 * read as other characters).  Numbers in hexadecimal, at the edges of 32 bits and with a
 * trailing carriage return, and a name of four-byte characters, are played. */
TEST(SyncOracleTest, ScriptLinesTheHostCannotCarryOutAsWrittenAreRefused)
{
    const std::string kLong(100, 'n');
    const struct {
        std::string line;
        const char *pszPlayed; /* what the line prints; null: refused */
    } kaCases[] = {
        {"control 4294967297", nullptr},
        {"control -1", nullptr},
        {"control 1x", nullptr},
        {"control", nullptr},
        {"control 0x", nullptr},
        {"fetch -1", nullptr},
        {"fetch 99999999999", nullptr},
        {"type " + kLong, nullptr},
        {"type T\xe2\x82", nullptr},
        {"type \xc0\xaf", nullptr},
        {"type \xed\xa0\x80", nullptr},
        {"control 4294967295", "control 0\n"},
        {"control 0x00000009\r", "control 0\n"},
        {"fetch 0xFFFFFFFF", "fetch 1 2 0000\n"},
        {"type " + kLong.substr(1), "type 1\n"},
        {"type \xf0\x9f\x93\x87 Cards", "type 1\n"},
    };
    for (const auto &c : kaCases) {
        SCOPED_TRACE(c.line);
        std::string actual;
        int nExit = -1;
        ASSERT_TRUE(RunHost("type Contacts\n" + c.line + "\nend\n", actual, nExit));
        if (!c.pszPlayed) {
            EXPECT_EQ(nExit, 3);
            EXPECT_EQ(actual, "load 1\ntype 1\nbad line 2\n");
        } else {
            EXPECT_EQ(nExit, 0);
            EXPECT_EQ(actual, "load 1\ntype 1\n" + std::string(c.pszPlayed) + "end 1\n");
        }
    }
}
