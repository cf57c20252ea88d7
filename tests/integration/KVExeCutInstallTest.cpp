/*
 * A framework install cut short, across processes: a launcher whose framework comes from a
 * loopback FTP server and goes in through the device's package installer, cut at each step of
 * a first start and of an upgrade (an FTP command or transfer never answered, an installer step
 * through KP_PKGINSTALL_KILL_AT, alone or with the launcher as a power cut would take both, an
 * unlink, rename or rmdir of the launcher itself through the preloaded kill library), then
 * started again.  What counts is the device the user is left with and what ran on it: the old
 * framework whole or the new one whole, compared file by file with one uncut run's, and the
 * application run only on a whole one.
 */
#include "LauncherProcess.h"

#include "FtpFixture.h"
#include "PythonOracle.h"

#include <link.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

extern char **environ;

namespace fs = std::filesystem;

namespace {

const char kSigned[] = "[KVF]\r\nSIGN=KXF_POCKET\r\n";
const char kFrameworkDir[] = "\\Windows\\Orsolan\\KV18.0";
const char kAnswersYes[] = "6,6,6,6";
/* Sleep returns at once: the wait for the framework's last file, after an installer that was
 * killed, would otherwise take its minute at every point. */
const char kPinnedClock[] = "KP_CLOCK=1000,1350481558";

using Tree = std::map<std::string, std::string>;

std::string Sha256Hex(const std::string &bytes)
{
    std::string out;
    kptest::RunPython("import hashlib,sys\nprint(hashlib.sha256(open(sys.argv[1],'rb').read()).hexdigest())\n", bytes,
                      out);
    return out.substr(0, 64);
}

/* The sanitizer's run time, when this build carries one: a preloaded library must come after it. */
std::string SanitizerRuntime()
{
    std::string found;
    dl_iterate_phdr(
        [](struct dl_phdr_info *info, size_t, void *p) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("/libasan.so") != std::string::npos)
                *static_cast<std::string *>(p) = name;
            return 0;
        },
        &found);
    return found;
}

/* The launcher's own n-th unlink, rename or rmdir kills it (n 0: none); each is logged. */
std::vector<std::string> LauncherFileSteps(int n, const std::string &log)
{
    const std::string runtime = SanitizerRuntime();
    return {"LD_PRELOAD=" + (runtime.empty() ? "" : runtime + ":") + KP_ITEST_KILL_LIBRARY,
            "KP_KILL_AT_FILE_STEP=" + std::to_string(n), "KP_FILE_STEP_LOG=" + log, "KP_FILE_STEP_THIS_PROCESS=1"};
}

bool bAlive(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

class KVExeCutInstallTest : public LauncherProcessTest {
protected:
    void SetUp() override
    {
        LauncherProcessTest::SetUp();
        m_stage = m_rootBase + ".stage";
        m_served = m_rootBase + ".srv";
        m_debugLog = m_rootBase + ".debug";
        m_stepLog = m_rootBase + ".steps";
        m_commandLog = m_rootBase + ".commands";
        for (const std::string &dir : {m_stage, m_served})
            fs::remove_all(dir);
        fs::create_directories(m_stage);
        fs::create_directories(m_served + "/DLL/18.0");
        fs::copy_file(std::string(KP_ITEST_DEVICE_DIR) + "/Windows/pkginstall.exe", Host("\\Windows\\pkginstall.exe"));
        m_name = UniqueName("Cut");
    }
    void TearDown() override
    {
        m_server.reset();
        std::error_code ec;
        for (const std::string &path : {m_stage, m_served, m_debugLog, m_stepLog, m_commandLog})
            fs::remove_all(path, ec);
        for (const std::string &tag : m_kept)
            fs::remove_all(m_root + "." + tag, ec);
        LauncherProcessTest::TearDown();
    }

    /* A framework package named "Framework": the setup library with a framework descriptor, the
     * stand-in machine as kp180vm.dll, then the other files (name, contents) in order. */
    std::string FrameworkPackage(const std::string &dir, const std::vector<std::pair<std::string, std::string>> &files)
    {
        const std::string library = m_stage + "/KP180MSI.dll";
        std::string output;
        if (!fs::exists(library)) {
            WriteHostFile(m_stage + "/fw.ini", kSigned);
            EXPECT_EQ(RunTool({"/usr/bin/python3", KP_ITEST_PACKAGE_TOOL, "descriptor",
                               std::string(KP_ITEST_DEVICE_DIR) + "/Windows/KP180MSI.dll", m_stage + "/fw.ini",
                               library, "--marker", "KVFRAMEWORK"},
                              &output),
                      0)
                << output;
        }
        fs::copy_file(std::string(KP_ITEST_DEVICE_DIR) + "/Windows/kp180vm.dll", m_stage + "/kp180vm.dll",
                      fs::copy_options::overwrite_existing);
        std::vector<std::string> args = {"/usr/bin/python3", KP_ITEST_PACKAGE_TOOL, "package", m_stage + "/fw.cab",
                                         "--name", "Framework", "--dir", dir, "--setup", library,
                                         "--file", m_stage + "/kp180vm.dll=kp180vm.dll"};
        for (const auto &f : files) {
            WriteHostFile(m_stage + "/" + f.first, f.second);
            args.insert(args.end(), {"--file", m_stage + "/" + f.first + "=" + f.first});
        }
        EXPECT_EQ(RunTool(args, &output), 0) << output;
        return ReadHostFile(m_stage + "/fw.cab");
    }

    /* Serves the package (under both of the names the launcher may ask) and its digest. */
    void PutServed(const std::string &package)
    {
        for (const char *pszName : {"InstallFramework_ARM.cab", "InstallFramework_180036f_ARM.cab",
                                    "InstallFramework_180037f_ARM.cab"}) {
            WriteHostFile(m_served + "/DLL/18.0/" + pszName, package);
            WriteHostFile(m_served + "/DLL/18.0/" + pszName + std::string(".sha256"),
                          Sha256Hex(package) + "  " + pszName + "\n");
        }
    }

    /* A server (options as given) and the launcher's settings pointing at it. */
    void StartServer(kptest::FtpServerOptions options = {})
    {
        m_bPlainServer = options.nStallAtCommand == 0 && options.dTrickleSeconds == 0;
        m_server.reset();
        options.commandLog = m_commandLog;
        std::error_code ec;
        fs::remove(m_commandLog, ec);
        m_server.reset(new kptest::FtpServer(m_served, options));
        ASSERT_NE(m_server->Port(), 0);
        WriteSettings();
    }
    void WriteSettings()
    {
        WriteHostFile(Host(m_app.dirDevice + "\\" + m_name + ".kx"),
                      "[FRAMEWORK]\r\nFTPSERVER=127.0.0.1\r\nFTPPORT=" + std::to_string(m_server->Port()) + "\r\n");
    }

    /* Runs \Windows\pkginstall.exe on this device root; answers its exit code. */
    int Installer(const std::vector<std::string> &args, const std::vector<std::string> &more = {})
    {
        std::vector<std::string> argv = {Host("\\Windows\\pkginstall.exe")};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char *> cargv;
        for (std::string &a : argv)
            cargv.push_back(&a[0]);
        cargv.push_back(nullptr);
        std::vector<std::string> env = {"KP_DEVICE_ROOT=" + m_root};
        env.insert(env.end(), more.begin(), more.end());
        for (char **pp = environ; pp && *pp; ++pp)
            if (std::string(*pp).rfind("KP_", 0) != 0)
                env.push_back(*pp);
        std::vector<char *> cenv;
        for (std::string &e : env)
            cenv.push_back(&e[0]);
        cenv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, cargv[0], nullptr, nullptr, cargv.data(), cenv.data()) != 0)
            return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    /* Every file and folder of the device root with its contents, but the test's own files: the
     * run logs at the top, the settings file (its port changes with the server) and the
     * registry's lock. */
    Tree DeviceTree() const
    {
        Tree tree;
        const std::string kx = Host(m_app.dirDevice + "\\" + m_name + ".kx").substr(m_root.size());
        for (const auto &e : fs::recursive_directory_iterator(m_root)) {
            const std::string rel = e.path().string().substr(m_root.size());
            if (rel.rfind("/run", 0) == 0 || rel == kx || rel.find("registry.lock") != std::string::npos)
                continue;
            tree[rel] = e.is_regular_file() ? ReadHostFile(e.path().string()) : "<dir>";
        }
        return tree;
    }

    /* What differs between two trees, one line each. */
    static std::string Differences(const Tree &got, const Tree &want)
    {
        std::string out;
        for (const auto &f : got) {
            auto it = want.find(f.first);
            if (it == want.end())
                out += "  left behind: " + f.first + "\n";
            else if (it->second != f.second)
                out += "  differs: " + f.first + "\n";
        }
        for (const auto &f : want)
            if (!got.count(f.first))
                out += "  missing: " + f.first + "\n";
        return out;
    }

    /* The device root kept aside under a tag, and put back from it. */
    void Keep(const std::string &tag)
    {
        fs::remove_all(m_root + "." + tag);
        fs::copy(m_root, m_root + "." + tag, fs::copy_options::recursive);
        m_kept.push_back(tag);
    }
    void PutBack(const std::string &tag)
    {
        fs::remove_all(m_root);
        fs::copy(m_root + "." + tag, m_root, fs::copy_options::recursive);
    }

    /* The package installers a run started, as its process log has them. */
    static std::vector<pid_t> InstallerPids(const LaunchResult &r)
    {
        std::vector<pid_t> pids;
        for (const LoggedProcess &p : r.processes)
            if (p.program == "\\Windows\\pkginstall.exe" && p.dwPid)
                pids.push_back(static_cast<pid_t>(p.dwPid));
        return pids;
    }
    /* A launcher killed while its installer ran leaves the installer running on its own: the
     * next start comes once it ended, as a user's would (it takes seconds at most). */
    static void WaitForInstallers(const LaunchResult &r)
    {
        for (pid_t pid : InstallerPids(r))
            for (int i = 0; i < 3000 && bAlive(pid); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    bool bKilledAtInstallerStep(int n) const
    {
        std::ifstream in(m_debugLog);
        const std::string mark = "pkginstall: killed at step " + std::to_string(n) + ":";
        for (std::string line; std::getline(in, line);)
            if (line.find(mark) != std::string::npos)
                return true;
        return false;
    }

    LaunchOptions Options(const std::string &answers, std::vector<std::string> env = {}) const
    {
        LaunchOptions options;
        options.messageBoxAnswers = answers;
        options.script = "exit_code 7\n";
        env.push_back(kPinnedClock);
        env.push_back("KP_DEBUG_LOG=" + m_debugLog);
        options.env = env;
        return options;
    }

    static bool bRan(const LaunchResult &r) { return r.nExitCode == 7 && !r.Calls().empty(); }
    static bool bShowed(const LaunchResult &r, const char *pszText)
    {
        for (const LoggedMessageBox &box : r.boxes)
            if (box.text == pszText)
                return true;
        return false;
    }

    std::string m_name, m_stage, m_served, m_debugLog, m_stepLog, m_commandLog;
    std::vector<std::string> m_kept;
    bool m_bPlainServer = false;
    AppFiles m_app;
    std::unique_ptr<kptest::FtpServer> m_server;
};

/* ---- The faults one by one ---------------------------------------------------------------- */

class KVExeCutInstallFirstStartTest : public KVExeCutInstallTest {
protected:
    void SetUp() override
    {
        KVExeCutInstallTest::SetUp();
        m_app = MakeApp({m_name});
        m_package = FrameworkPackage(kFrameworkDir, {{"kp180obj.dll", "objects"}, {"kp180std.dll", "standard"},
                                                     {"kp180zip.dll", "archive helper"}});
        PutServed(m_package);
        StartServer();
        Keep("start");
    }
    /* The installer's step at which the machine, the package's first file, has just been
     * placed: found with the installer alone, on the same device, which numbers its steps as it
     * does when the launcher starts it. */
    int MachinePlacedStep()
    {
        int nFound = 0;
        for (int n = 1; n < 100 && !nFound; ++n) {
            PutBack("start");
            WriteHostFile(Host("\\Pkg\\fw.cab"), m_package);
            std::error_code ec;
            fs::remove(m_debugLog, ec);
            Installer({"install", "\\Pkg\\fw.cab"}, {"KP_PKGINSTALL_KILL_AT=" + std::to_string(n),
                                                       "KP_DEBUG_LOG=" + m_debugLog});
            if (!bKilledAtInstallerStep(n))
                break;
            std::ifstream in(m_debugLog);
            for (std::string line; std::getline(in, line);)
                if (line.find("killed at step " + std::to_string(n) + ": file landed") != std::string::npos)
                    nFound = n;
        }
        PutBack("start");
        WriteSettings();
        return nFound;
    }
    std::string m_package;
    /* The framework as one uncut first start leaves it. */
    void ExpectWholeFramework()
    {
        EXPECT_EQ(ReadHostFile(Host(std::string(kFrameworkDir) + "\\kp180obj.dll")), "objects");
        EXPECT_EQ(ReadHostFile(Host(std::string(kFrameworkDir) + "\\kp180std.dll")), "standard");
        EXPECT_EQ(ReadHostFile(Host(std::string(kFrameworkDir) + "\\kp180zip.dll")), "archive helper");
        EXPECT_TRUE(fs::exists(Host("\\Windows\\Packages\\Framework.rec")));
        EXPECT_FALSE(fs::exists(Host("\\Windows\\Packages\\Framework.jnl")));
    }
};

/* The installer killed just after it placed the machine, the launcher alive: the launcher must
 * not hand the application to a machine whose framework is one file of four; the installer's
 * recovery undoes the install, and the next Yes installs it whole. */
TEST_F(KVExeCutInstallFirstStartTest, AnInstallerKilledAfterTheMachineIsPlacedRunsNothingOnHalfAFramework)
{
    const std::string vm = Host(std::string(kFrameworkDir) + "\\kp180vm.dll");
    const int nStep = MachinePlacedStep();
    ASSERT_NE(nStep, 0);
    LaunchResult cut = Run(m_app.exeHost, Options("6", {"KP_PKGINSTALL_KILL_AT=" + std::to_string(nStep)}));
    ASSERT_TRUE(bKilledAtInstallerStep(nStep));
    EXPECT_FALSE(bRan(cut)) << "the application ran on half a framework: " << cut.reportText;
    EXPECT_TRUE(bShowed(cut, kMsgVmNotFound));
    EXPECT_FALSE(fs::exists(vm)) << "the installer's recovery undoes the install cut short";
    EXPECT_FALSE(fs::exists(Host("\\Windows\\Packages\\Framework.jnl")));

    LaunchResult next = Run(m_app.exeHost, Options(kAnswersYes));
    EXPECT_TRUE(bRan(next)) << next.reportText;
    ExpectWholeFramework();
}

/* The same cut with the launcher killed at the same step (a power cut): the next start takes the
 * install up before it loads any machine; answered No, it runs nothing and says the machine is
 * missing, and every later start does the same until an install ends whole. */
TEST_F(KVExeCutInstallFirstStartTest, APowerCutDuringTheInstallIsTakenUpByTheNextStart)
{
    const int nStep = MachinePlacedStep();
    ASSERT_NE(nStep, 0);
    LaunchResult cut = Run(m_app.exeHost, Options("6", {"KP_PKGINSTALL_KILL_AT=" + std::to_string(nStep),
                                                        "KP_PKGINSTALL_KILL_PARENT=1"}));
    ASSERT_TRUE(bKilledAtInstallerStep(nStep));
    ASSERT_EQ(cut.nExitCode, 1000 + SIGKILL);
    ASSERT_TRUE(fs::exists(Host(std::string(kFrameworkDir) + "\\kp180vm.dll"))) << "the machine was placed";
    for (int nStart = 0; nStart < 2; ++nStart) {
        LaunchResult next = Run(m_app.exeHost, Options("7"));
        EXPECT_FALSE(bRan(next)) << "the application ran on half a framework: " << next.reportText;
        EXPECT_TRUE(bShowed(next, kMsgVmNotFound));
        ASSERT_GE(next.boxes.size(), 1u);
        EXPECT_NE(next.boxes[0].text.find("Il n'est pas installé sur votre machine"), std::string::npos);
        EXPECT_FALSE(fs::exists(Host("\\Windows\\Packages\\Framework.jnl")));
    }
    LaunchResult yes = Run(m_app.exeHost, Options(kAnswersYes));
    EXPECT_TRUE(bRan(yes)) << yes.reportText;
    ExpectWholeFramework();
}

/* An installer that could not copy one of the framework's files: the install failed, nothing
 * runs on what it placed, now or at a later start, until an install ends whole. */
TEST_F(KVExeCutInstallFirstStartTest, AnInstallPlacedInPartRunsNothingUntilAWholeOne)
{
    /* A folder where the package's kp180std.dll goes: the installer places the others. */
    fs::create_directories(Host(std::string(kFrameworkDir) + "\\kp180std.dll"));
    LaunchResult first = Run(m_app.exeHost, Options("6"));
    EXPECT_FALSE(bRan(first)) << first.reportText;
    EXPECT_TRUE(bShowed(first, kMsgVmNotFound));
    ASSERT_TRUE(fs::exists(Host(std::string(kFrameworkDir) + "\\kp180vm.dll"))) << "the installer placed the machine";

    LaunchResult no = Run(m_app.exeHost, Options("7"));
    EXPECT_FALSE(bRan(no)) << no.reportText;
    EXPECT_TRUE(bShowed(no, kMsgVmNotFound));
    ASSERT_GE(no.boxes.size(), 1u) << "the download is offered again";

    fs::remove_all(Host(std::string(kFrameworkDir) + "\\kp180std.dll"));
    LaunchResult yes = Run(m_app.exeHost, Options(kAnswersYes));
    EXPECT_TRUE(bRan(yes)) << yes.reportText;
    ExpectWholeFramework();
    LaunchResult after = Run(m_app.exeHost, Options(""));
    EXPECT_TRUE(bRan(after)) << after.reportText;
    EXPECT_TRUE(after.boxes.empty());
}

/* A power cut in the instant after the installer answered that it placed the framework in part,
 * before the launcher noted that answer: the note still says "under way", and the recovery at
 * the next start has nothing to do.  The installer's own record of the install says it is
 * placed in part, and the start takes it so: nothing runs on that framework. */
TEST_F(KVExeCutInstallFirstStartTest, APowerCutAfterAnAnswerOfPlacedInPartLeavesItNotWhole)
{
    fs::create_directories(Host(std::string(kFrameworkDir) + "\\kp180std.dll"));
    LaunchResult first = Run(m_app.exeHost, Options("6"));
    EXPECT_FALSE(bRan(first)) << first.reportText;
    ASSERT_TRUE(fs::exists(Host(std::string(kFrameworkDir) + "\\kp180vm.dll"))) << "the installer placed the machine";
    /* The note as the launcher left it before it could mark the answer. */
    const std::string note = Host("\\Windows\\KVFramework.pnd");
    std::string text = ReadHostFile(note);
    ASSERT_EQ(text.substr(0, 2), "F|") << text;
    text[0] = 'P';
    WriteHostFile(note, text);

    LaunchResult next = Run(m_app.exeHost, Options("7"));
    EXPECT_FALSE(bRan(next)) << next.reportText;
    EXPECT_TRUE(bShowed(next, kMsgVmNotFound));
    EXPECT_EQ(ReadHostFile(note).substr(0, 2), "F|") << "the install stays noted as placed in part";
}

/* An application whose module list gives the machine and two framework files names of its own:
 * the launcher killed between the moves leaves them half made; the next start makes the rest
 * before it runs anything. */
TEST_F(KVExeCutInstallTest, ModuleMovesCutShortAreMadeByTheNextStart)
{
    const std::string list = m_rootBase + ".list";
    WriteHostFile(list, "version 0x5901\nmodule myvm.dll 0x27 0\nmodule myobj.dll 0x05 1\n"
                        "module mystd.dll 0x05 8\nmodule kp180zip.dll 0x01 42\n");
    m_app = MakeApp(AppPlan(m_name, false, true, true, {"--module-list-text", list, "--wide", "8=myvm.dll"}));
    fs::remove(list);
    PutServed(FrameworkPackage(m_app.dirDevice, {{"kp180obj.dll", "objects"}, {"kp180std.dll", "standard"},
                                                 {"kp180zip.dll", "archive helper"}}));
    StartServer();
    Keep("start");
    auto at = [&](const char *pszFile) { return Host(m_app.dirDevice + "\\" + pszFile); };

    /* An uncut start, its steps logged: the step that moves kp180obj.dll. */
    std::error_code ec;
    fs::remove(m_stepLog, ec);
    LaunchResult clean = Run(m_app.exeHost, Options("6", LauncherFileSteps(0, m_stepLog)));
    ASSERT_TRUE(bRan(clean)) << clean.reportText;
    ASSERT_EQ(ReadHostFile(at("myobj.dll")), "objects");
    ASSERT_EQ(ReadHostFile(at("mystd.dll")), "standard");
    int nMoveObj = 0;
    std::ifstream in(m_stepLog);
    for (std::string line; std::getline(in, line);)
        if (line.find("/kp180obj.dll -> ") != std::string::npos && line.find("/myobj.dll") != std::string::npos)
            nMoveObj = std::atoi(line.c_str());
    ASSERT_NE(nMoveObj, 0) << ReadHostFile(m_stepLog);

    PutBack("start");
    WriteSettings();
    LaunchResult cut = Run(m_app.exeHost, Options("6", LauncherFileSteps(nMoveObj, m_stepLog)));
    ASSERT_EQ(cut.nExitCode, 1000 + SIGKILL);
    ASSERT_TRUE(fs::exists(at("myvm.dll")));
    ASSERT_TRUE(fs::exists(at("kp180obj.dll"))) << "killed between the moves";

    LaunchResult next = Run(m_app.exeHost, Options(""));
    EXPECT_TRUE(bRan(next)) << next.reportText;
    EXPECT_EQ(ReadHostFile(at("myobj.dll")), "objects");
    EXPECT_EQ(ReadHostFile(at("mystd.dll")), "standard");
    EXPECT_FALSE(fs::exists(at("kp180obj.dll")));
    EXPECT_FALSE(fs::exists(at("kp180std.dll")));
    EXPECT_FALSE(fs::exists(at("kp180vm.dll")));
}

/* ---- The kill walk ------------------------------------------------------------------------- */

/* Every point of a first start and of an upgrade: KP_KILL_WALK=whole walks them all (CTest label
 * "killwalk"); otherwise every tenth point of each kind, from a place of its own, and both
 * transfers.  The sample runs in the normal flavour only: each point is two starts with a
 * download of the machine, which the sanitizer's machine makes four times as large and slow. */
class KVExeKillWalkTest : public KVExeCutInstallTest {
protected:
    enum class Kind { Command, Transfer, Installer, PowerCut, LauncherFile };

    void SetUp() override
    {
        KVExeCutInstallTest::SetUp();
        const char *psz = std::getenv("KP_KILL_WALK");
        const bool bWhole = psz && std::string(psz) == "whole";
        if (!bWhole && !SanitizerRuntime().empty())
            GTEST_SKIP() << "the sampled walk runs in the normal flavour";
        m_nStride = bWhole ? 1 : 10;
    }

    /* The start state, the references (an uncut start answered Yes, and for an upgrade one
     * answered No: the old framework with its offer noted), then every point. */
    void Walk(bool bUpgrade)
    {
        std::vector<std::string> args;
        if (bUpgrade)
            args = Wide(desc::kNeededVersion, "06F180037f");
        m_app = MakeApp(AppPlan(m_name, true, true, true, args));
        if (bUpgrade) {
            const std::string old = FrameworkPackage(
                kFrameworkDir, {{"kp180obj.dll", "objects 1"}, {"kp180old.dll", "old only"}, {"kp180zip.dll", "zip 1"}});
            WriteHostFile(Host("\\Pkg\\old.cab"), old);
            ASSERT_EQ(Installer({"install", "\\Pkg\\old.cab"}), 0);
            fs::remove_all(Host("\\Pkg"));
        }
        PutServed(FrameworkPackage(kFrameworkDir, {{"kp180obj.dll", "objects 2"},
                                                   {"kp180std.dll", "standard 2"},
                                                   {"kp180zip.dll", "zip 2"}}));
        StartServer();
        Keep("start");
        LaunchResult clean = Run(m_app.exeHost, Options(kAnswersYes));
        ASSERT_TRUE(bRan(clean)) << clean.reportText;
        ASSERT_EQ(ReadHostFile(Host(std::string(kFrameworkDir) + "\\kp180std.dll")), "standard 2");
        m_wholeNew = DeviceTree();
        m_wholeOld.clear();
        if (bUpgrade) {
            PutBack("start");
            WriteSettings();
            LaunchResult no = Run(m_app.exeHost, Options("7"));
            ASSERT_TRUE(bRan(no)) << no.reportText;
            m_wholeOld = DeviceTree();
        }

        int nPoints = 0, nKind = 0;
        for (Kind kind : {Kind::Command, Kind::Transfer, Kind::Installer, Kind::PowerCut, Kind::LauncherFile}) {
            const int nMax = kind == Kind::Transfer ? 2 : 1000;
            const int nFirst = kind == Kind::Transfer ? 1 : 1 + (3 * nKind++ + (bUpgrade ? 5 : 0)) % m_nStride;
            for (int n = nFirst; n <= nMax; n += kind == Kind::Transfer ? 1 : m_nStride) {
                const std::string where = std::string(bUpgrade ? "upgrade" : "first start") + ", " + KindName(kind) +
                                          " " + std::to_string(n);
                SCOPED_TRACE(where);
                bool bCut = false;
                Point(kind, n, bUpgrade, bCut);
                if (HasFatalFailure() || !bCut)
                    break;
                ++nPoints;
            }
            if (HasFatalFailure())
                return;
        }
        std::printf("%s: %d points cut and started again\n", bUpgrade ? "upgrade" : "first start", nPoints);
        m_nPoints += nPoints;
    }

    static const char *KindName(Kind kind)
    {
        switch (kind) {
        case Kind::Command: return "FTP command";
        case Kind::Transfer: return "FTP transfer";
        case Kind::Installer: return "installer step";
        case Kind::PowerCut: return "installer step with the launcher";
        default: return "launcher file step";
        }
    }

    /* One point: cut there, start again, judge.  bCut false when the run went past the last
     * point of its kind. */
    void Point(Kind kind, int n, bool bUpgrade, bool &bCut)
    {
        PutBack("start");
        std::error_code ec;
        fs::remove(m_debugLog, ec);
        fs::remove(m_stepLog, ec);
        std::vector<std::string> env;
        kptest::FtpServerOptions options;
        if (kind == Kind::Command) {
            options.nStallAtCommand = n;
        } else if (kind == Kind::Transfer) {
            options.dTrickleSeconds = 30;
            options.trickleSuffix = n == 1 ? ".cab" : ".sha256";
        } else if (kind == Kind::Installer || kind == Kind::PowerCut) {
            env.push_back("KP_PKGINSTALL_KILL_AT=" + std::to_string(n));
            if (kind == Kind::PowerCut)
                env.push_back("KP_PKGINSTALL_KILL_PARENT=1");
        } else {
            env = LauncherFileSteps(n, m_stepLog);
        }
        if (kind == Kind::Command || kind == Kind::Transfer || !m_bPlainServer)
            ASSERT_NO_FATAL_FAILURE(StartServer(options));
        else
            WriteSettings();

        RunningLauncher running = Start(m_app.exeHost, Options(kAnswersYes, env));
        if (kind == Kind::Command || kind == Kind::Transfer) {
            /* Killed once the server holds the command unanswered, or a little after the
             * transfer began (the server sends its first byte and holds the rest). */
            for (int i = 0; i < 3000 && !bCut; ++i) {
                if (waitpid(running.pid, &running.nStatus, WNOHANG) == running.pid) {
                    running.bEnded = true;
                    break;
                }
                bCut = kind == Kind::Command ? CommandCount() >= n : kptest::CountCommands(m_commandLog, "RETR") >= n;
                if (!bCut)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (bCut) {
                if (kind == Kind::Transfer)
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                kill(running.pid, SIGKILL);
            }
        }
        LaunchResult cut = Wait(running);
        if (kind == Kind::Installer || kind == Kind::PowerCut)
            bCut = bKilledAtInstallerStep(n);
        else if (kind == Kind::LauncherFile)
            bCut = cut.nExitCode == 1000 + SIGKILL;
        if (!bCut) {
            EXPECT_TRUE(bRan(cut)) << "past the last point, the start is whole: " << cut.reportText;
            return;
        }
        WaitForInstallers(cut);
        /* What ran, ran on a whole framework. */
        if (bRan(cut))
            ExpectWhole(DeviceTree(), bUpgrade, "the cut start ran the application on this device");
        if (kind == Kind::Command || kind == Kind::Transfer) {
            m_server.reset();
            ASSERT_NO_FATAL_FAILURE(StartServer());
        }
        LaunchResult next = Run(m_app.exeHost, Options(kAnswersYes));
        EXPECT_TRUE(bRan(next)) << next.reportText;
        EXPECT_FALSE(bShowed(next, kMsgVmNotFound));
        ExpectWhole(DeviceTree(), bUpgrade, "the next start");
    }

    int CommandCount() const
    {
        std::ifstream in(m_commandLog);
        int n = 0;
        for (std::string line; std::getline(in, line);)
            ++n;
        return n;
    }

    void ExpectWhole(const Tree &tree, bool bUpgrade, const char *pszWhen)
    {
        if (tree == m_wholeNew || (bUpgrade && tree == m_wholeOld))
            return;
        ADD_FAILURE() << pszWhen << ": the device is neither the new framework whole"
                      << (bUpgrade ? " nor the old one whole" : "") << ":\n"
                      << Differences(tree, m_wholeNew)
                      << (bUpgrade ? "against the old one:\n" + Differences(tree, m_wholeOld) : std::string());
    }

    int m_nStride = 7;
    int m_nPoints = 0;
    Tree m_wholeNew, m_wholeOld;
};

TEST_F(KVExeKillWalkTest, AFirstStartCutAtEveryStepEndsOnTheWholeFramework) { Walk(false); }

TEST_F(KVExeKillWalkTest, AnUpgradeCutAtEveryStepEndsOnTheOldOrTheNewFrameworkWhole) { Walk(true); }

} // namespace
