/*
 * The fault switch the I/O-error walks preload, checked on a program nobody here wrote: Python
 * makes one call of every kind under a root and one outside it, and reports each call's errno.
 * A walk trusts the switch's counts to reach every point of a clean run and its hits to land on
 * exactly the call named, so both are pinned here: the clean log, a failure of each kind at a
 * chosen number, a kill, and a setting that keeps the switch out of the programs started.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace {

namespace fs = std::filesystem;

/* One call of each kind on the root, each reported as "<step> <errno>" (0: done); a write under
 * /tmp outside the root must pass uncounted. */
const char kScript[] = R"PY(
import os, sys
root, outside = sys.argv[1], sys.argv[2]
def step(name, f):
    try:
        f(); print(name, 0, flush=True)
    except OSError as e:
        print(name, e.errno, flush=True)
    except ValueError:
        print(name, -1, flush=True)  # a descriptor an earlier failed step never made
o = open(outside, 'wb', buffering=0); o.write(b'x'); o.close()
step('mkdir', lambda: os.mkdir(root + '/d'))
fd = [-1]
def create():
    fd[0] = os.open(root + '/d/a', os.O_WRONLY | os.O_CREAT, 0o644)
step('create', create)
for i in range(3):
    step('write%d' % (i + 1), lambda: os.write(fd[0], b'xy'))
step('fsync', lambda: os.fsync(fd[0]))
step('truncate', lambda: os.ftruncate(fd[0], 1))
step('close', lambda: os.close(fd[0]))
step('rename', lambda: os.rename(root + '/d/a', root + '/d/b'))
step('unlink', lambda: os.unlink(root + '/d/b'))
step('rmdir', lambda: os.rmdir(root + '/d'))
if len(sys.argv) > 3:
    os.system('echo child > ' + root + '/child')
)PY";

struct Outcome {
    int nStatus = -1;
    std::map<std::string, int> errnos; // step -> errno reported
    std::string log;
};

class FaultAtFileCallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char szDir[] = "/tmp/kpt_faultshimXXXXXX";
        ASSERT_NE(mkdtemp(szDir), nullptr);
        m_dir = szDir;
        m_root = m_dir / "root";
        fs::create_directories(m_root);
        std::ofstream(m_dir / "script.py") << kScript;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    Outcome Drive(std::vector<std::string> settings, bool fChild = false)
    {
        const std::string log = (m_dir / "calls.log").string();
        fs::remove(log);
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        settings.insert(settings.end(), {std::string("LD_PRELOAD=") + KP_FAULT_LIBRARY,
                                         "KP_FAULT_ROOT=" + m_root.string(), "KP_FAULT_LOG=" + log, "PATH=/usr/bin:/bin"});
        std::vector<char *> env;
        for (auto &s : settings)
            env.push_back(s.data());
        env.push_back(nullptr);
        std::vector<std::string> args = {"/usr/bin/python3", (m_dir / "script.py").string(), m_root.string(),
                                         (m_dir / "outside").string()};
        if (fChild)
            args.push_back("child");
        std::vector<char *> argv;
        for (auto &s : args)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        const std::string out = (m_dir / "out.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        Outcome run;
        pid_t pid = -1;
        const int nSpawn = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        if (nSpawn != 0)
            return run;
        waitpid(pid, &run.nStatus, 0);
        std::ifstream in(out);
        std::string step;
        int nErrno = 0;
        while (in >> step >> nErrno)
            run.errnos[step] = nErrno;
        std::stringstream text;
        text << std::ifstream(log).rdbuf();
        run.log = text.str();
        return run;
    }

    fs::path m_dir, m_root;
};

TEST_F(FaultAtFileCallTest, ACleanRunCountsEachKindUnderTheRootOnly)
{
    const Outcome run = Drive({});
    ASSERT_TRUE(WIFEXITED(run.nStatus) && WEXITSTATUS(run.nStatus) == 0) << run.nStatus;
    for (const auto &[step, nErrno] : run.errnos)
        EXPECT_EQ(nErrno, 0) << step;
    EXPECT_EQ(run.errnos.size(), 11u);
    const std::string r = m_root.string();
    for (const std::string &line :
         {"mkdir 1 " + r + "/d\n", "create 1 " + r + "/d/a\n", "write 3 " + r + "/d/a\n", "fsync 1 " + r + "/d/a\n",
          "truncate 1 " + r + "/d/a\n", "close 1 " + r + "/d/a\n", "rename 1 " + r + "/d/a\n",
          "unlink 1 " + r + "/d/b\n", "rmdir 1 " + r + "/d\n"})
        EXPECT_NE(run.log.find(line), std::string::npos) << line << "in\n" << run.log;
    EXPECT_EQ(run.log.find("write 4 "), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("outside"), std::string::npos) << run.log;
}

TEST_F(FaultAtFileCallTest, TheChosenCallOfEachKindFailsWithTheChosenError)
{
    const struct {
        const char *pszKind;
        const char *pszAt;
        const char *pszErrno;
        const char *pszStep;
        int nErrno;
    } rgCases[] = {
        {"write", "2", "ENOSPC", "write2", ENOSPC}, {"create", "1", "EIO", "create", EIO},
        {"mkdir", "1", "EACCES", "mkdir", EACCES},  {"fsync", "1", "EIO", "fsync", EIO},
        {"truncate", "1", "28", "truncate", 28},    {"close", "1", "EIO", "close", EIO},
        {"rename", "1", "EXDEV", "rename", EXDEV},  {"unlink", "1", "EROFS", "unlink", EROFS},
        {"rmdir", "1", "EIO", "rmdir", EIO},
    };
    for (const auto &c : rgCases) {
        SCOPED_TRACE(c.pszKind);
        const Outcome run = Drive({std::string("KP_FAULT_KIND=") + c.pszKind, std::string("KP_FAULT_AT=") + c.pszAt,
                               std::string("KP_FAULT_ERRNO=") + c.pszErrno});
        ASSERT_TRUE(WIFEXITED(run.nStatus)) << run.nStatus;
        ASSERT_EQ(run.errnos.count(c.pszStep), 1u);
        EXPECT_EQ(run.errnos.at(c.pszStep), c.nErrno);
        EXPECT_NE(run.log.find(std::string(c.pszKind) + " " + c.pszAt + " "), std::string::npos);
        EXPECT_NE(run.log.find(" FAULT\n"), std::string::npos) << run.log;
        // Only the one call failed: the write after a failed write is done.
        if (std::string(c.pszStep) == "write2") {
            EXPECT_EQ(run.errnos.at("write3"), 0);
        }
    }
}

TEST_F(FaultAtFileCallTest, AKillLandsOnEntryToTheChosenCall)
{
    const Outcome run = Drive({"KP_FAULT_KIND=rename", "KP_FAULT_AT=1", "KP_FAULT_ACTION=kill"});
    ASSERT_TRUE(WIFSIGNALED(run.nStatus) && WTERMSIG(run.nStatus) == SIGKILL) << run.nStatus;
    EXPECT_TRUE(fs::exists(m_root / "d" / "a")); // the rename was never made
    EXPECT_EQ(run.errnos.count("rename"), 0u);
    EXPECT_EQ(run.errnos.at("close"), 0);
}

TEST_F(FaultAtFileCallTest, ThisProcessOnlyLeavesTheProgramsItStartsClean)
{
    // The child shell's create of "child" would be the second create: it must pass uncounted.
    const Outcome run = Drive({"KP_FAULT_KIND=create", "KP_FAULT_AT=2", "KP_FAULT_THIS_PROCESS=1"}, true);
    ASSERT_TRUE(WIFEXITED(run.nStatus) && WEXITSTATUS(run.nStatus) == 0) << run.nStatus;
    EXPECT_TRUE(fs::exists(m_root / "child"));
    EXPECT_EQ(run.log.find("create 2 "), std::string::npos) << run.log;
}

} // namespace
