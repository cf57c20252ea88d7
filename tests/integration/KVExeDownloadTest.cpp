/*
 * The framework download across processes: a launcher whose machine is nowhere on the device,
 * a settings file naming a loopback FTP server (tests/common/FtpFixture.h) that serves a
 * framework package made by the desktop package generator, and the device's package installer
 * (\Windows\pkginstall.exe) started by the launcher to put the machine in place.  What counts
 * is what a user sees: the machine runs the application after a Yes, a package that does not
 * match its published digest ends as a missing machine, and the wait for the framework's last
 * file is bounded.
 */
#include "LauncherProcess.h"

#include "FtpFixture.h"
#include "PythonOracle.h"

#include <algorithm>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

const char kSigned[] = "[KVF]\r\nSIGN=KXF_POCKET\r\n";
const char kFrameworkDir[] = "\\Windows\\Orsolan\\KV18.0";
const char kPackageName[] = "InstallFramework_ARM.cab";

std::string Sha256Hex(const std::string &bytes)
{
    std::string out;
    kptest::RunPython("import hashlib,sys\nprint(hashlib.sha256(open(sys.argv[1],'rb').read()).hexdigest())\n", bytes,
                      out);
    return out.substr(0, 64);
}

class KVExeDownloadTest : public LauncherProcessTest {
protected:
    void SetUp() override
    {
        LauncherProcessTest::SetUp();
        fs::copy_file(std::string(KP_ITEST_DEVICE_DIR) + "/Windows/pkginstall.exe", Host("\\Windows\\pkginstall.exe"));
        m_name = UniqueName("Dl");
        m_app = MakeApp({m_name});
        m_stage = m_rootBase + ".stage";
        m_served = m_rootBase + ".srv";
        fs::remove_all(m_stage);
        fs::remove_all(m_served);
        fs::create_directories(m_stage);
        fs::create_directories(m_served + "/DLL/18.0");
    }
    void TearDown() override
    {
        m_server.reset();
        std::error_code ec;
        fs::remove_all(m_stage, ec);
        fs::remove_all(m_served, ec);
        LauncherProcessTest::TearDown();
    }

    /* The framework package: the setup library with a framework descriptor, the stand-in
     * machine, then (when asked) the small library whose arrival the launcher waits for. */
    std::string MakeFrameworkPackage(bool bWithZip)
    {
        const std::string ini = m_stage + "/fw.ini", library = m_stage + "/KP180MSI.dll";
        WriteHostFile(ini, kSigned);
        std::string output;
        EXPECT_EQ(RunTool({"/usr/bin/python3", KP_ITEST_PACKAGE_TOOL, "descriptor",
                           std::string(KP_ITEST_DEVICE_DIR) + "/Windows/KP180MSI.dll", ini, library, "--marker",
                           "KVFRAMEWORK"},
                          &output),
                  0)
            << output;
        fs::copy_file(std::string(KP_ITEST_DEVICE_DIR) + "/Windows/kp180vm.dll", m_stage + "/kp180vm.dll",
                      fs::copy_options::overwrite_existing);
        std::vector<std::string> args = {"/usr/bin/python3", KP_ITEST_PACKAGE_TOOL, "package",
                                         m_stage + "/fw.cab", "--name", "Framework", "--dir", kFrameworkDir,
                                         "--setup", library, "--file", m_stage + "/kp180vm.dll=kp180vm.dll"};
        if (bWithZip) {
            WriteHostFile(m_stage + "/kp180zip.dll", "archive helper");
            args.insert(args.end(), {"--file", m_stage + "/kp180zip.dll=kp180zip.dll"});
        }
        EXPECT_EQ(RunTool(args, &output), 0) << output;
        return ReadHostFile(m_stage + "/fw.cab");
    }

    /* Serves the package and its digest text, and points the launcher's settings at the server. */
    void Serve(const std::string &package, const std::string &digestText)
    {
        WriteHostFile(m_served + "/DLL/18.0/" + kPackageName, package);
        WriteHostFile(m_served + "/DLL/18.0/" + kPackageName + ".sha256", digestText);
        m_server.reset(new kptest::FtpServer(m_served));
        ASSERT_NE(m_server->Port(), 0);
        WriteHostFile(Host(m_app.dirDevice + "\\" + m_name + ".kx"),
                      "[FRAMEWORK]\r\nFTPSERVER=127.0.0.1\r\nFTPPORT=" + std::to_string(m_server->Port()) + "\r\n");
    }

    /* Download directories left under \Temp. */
    int LeftDownloads() const
    {
        int n = 0;
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(Host("\\Temp"), ec))
            n += e.path().filename().string().rfind("FWK", 0) == 0;
        return n;
    }

    static std::vector<LoggedProcess> InstallerStarts(const LaunchResult &r)
    {
        std::vector<LoggedProcess> out;
        for (const LoggedProcess &p : r.processes)
            if (p.program == "\\Windows\\pkginstall.exe")
                out.push_back(p);
        return out;
    }

    std::string m_name, m_stage, m_served;
    AppFiles m_app;
    std::unique_ptr<kptest::FtpServer> m_server;
};

TEST_F(KVExeDownloadTest, YesFetchesChecksInstallsAndRunsTheApplicationOnTheNewMachine)
{
    const std::string package = MakeFrameworkPackage(true);
    ASSERT_FALSE(package.empty());
    Serve(package, Sha256Hex(package) + "  " + kPackageName + "\n");
    LaunchOptions options;
    options.messageBoxAnswers = "6";
    options.script = "exit_code 7\n";
    LaunchResult r = Run(m_app.exeHost, options);

    EXPECT_EQ(r.nExitCode, 7) << r.reportText;
    ASSERT_GE(r.boxes.size(), 1u);
    EXPECT_NE(r.boxes[0].text.find("Il n'est pas installé sur votre machine"), std::string::npos) << r.boxes[0].text;
    EXPECT_EQ(r.boxes[0].caption, m_name);
    EXPECT_EQ(r.boxes[0].uType, 0x24u);
    for (const LoggedMessageBox &box : r.boxes)
        EXPECT_NE(box.text, kMsgVmNotFound);
    auto starts = InstallerStarts(r);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].dwError, 0u);
    EXPECT_EQ(starts[0].commandLine.rfind("install \"\\Temp\\FWK", 0), 0u) << starts[0].commandLine;
    EXPECT_EQ(ReadHostFile(Host(std::string(kFrameworkDir) + "\\kp180zip.dll")), "archive helper");
    EXPECT_EQ(NoTrailingBackslash(r.First("VR_ListeDLL_W").Get("dir")), kFrameworkDir) << r.reportText;
    EXPECT_EQ(LeftDownloads(), 0) << "the package and its directory go once the installer is done";
}

TEST_F(KVExeDownloadTest, APackageThatDoesNotMatchItsDigestEndsAsAMissingMachine)
{
    const std::string package = MakeFrameworkPackage(true);
    ASSERT_FALSE(package.empty());
    std::string wrong = Sha256Hex(package);
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    Serve(package, wrong + "  " + kPackageName + "\n");
    LaunchOptions options;
    options.messageBoxAnswers = "6";
    options.script = "exit_code 7\n";
    LaunchResult r = Run(m_app.exeHost, options);

    EXPECT_EQ(r.nExitCode, 0);
    ASSERT_EQ(r.boxes.size(), 2u);
    EXPECT_EQ(r.boxes[1].text, kMsgVmNotFound);
    EXPECT_TRUE(InstallerStarts(r).empty()) << "nothing unchecked reaches the installer";
    EXPECT_TRUE(r.Calls().empty());
    EXPECT_FALSE(fs::exists(Host(std::string(kFrameworkDir) + "\\kp180vm.dll")));
    EXPECT_EQ(LeftDownloads(), 0);
}

/* A package that never brings the library the launcher waits for: on a pinned clock the wait is
 * sixty one-second pauses, after which the machine's own file decides (here it did arrive). */
TEST_F(KVExeDownloadTest, TheWaitForTheFrameworkIsSixtySecondsThenTheMachinesFileDecides)
{
    const std::string package = MakeFrameworkPackage(false);
    ASSERT_FALSE(package.empty());
    Serve(package, Sha256Hex(package) + "  " + kPackageName + "\n");
    const std::string debugLog = m_rootBase + ".debug";
    std::error_code ec;
    fs::remove(debugLog, ec);
    LaunchOptions options;
    options.messageBoxAnswers = "6";
    options.script = "exit_code 9\n";
    options.env = {"KP_CLOCK=1000,1350481558", "KP_DEBUG_LOG=" + debugLog};
    LaunchResult r = Run(m_app.exeHost, options);

    std::vector<std::string> lines;
    std::ifstream in(debugLog);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(0, line.size() - (!line.empty() && line.back() == '\r')));
    fs::remove(debugLog, ec);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Sleep(1000)"), 60);
    EXPECT_FALSE(fs::exists(Host(std::string(kFrameworkDir) + "\\kp180zip.dll")));
    EXPECT_EQ(InstallerStarts(r).size(), 1u);
    EXPECT_EQ(r.nExitCode, 9) << r.reportText;
    EXPECT_EQ(NoTrailingBackslash(r.First("VR_ListeDLL_W").Get("dir")), kFrameworkDir);
    EXPECT_EQ(LeftDownloads(), 0);
}

/* A launcher killed while it downloads leaves its directory, the package in it, under \Temp.
 * The next download removes it, but never the directory of a download that still runs (here
 * one this test holds as a running launcher would) nor a directory of another name. */
TEST_F(KVExeDownloadTest, ADownloadRemovesTheDirectoriesOfKilledDownloadsOnly)
{
    const std::string kAbandoned = "FWK0123456789ABCDEF0123456789ABCDEF";
    const std::string kHeld = "FWKFEDCBA9876543210FEDCBA9876543210";
    const std::string kOther = "FWKnotadownload";
    for (const std::string &name : {kAbandoned, kHeld, kOther}) {
        fs::create_directories(Host("\\Temp\\" + name + "\\sub"));
        WriteHostFile(Host("\\Temp\\" + name + "\\FWK.tmp.cab"), "a package cut short");
    }
    HANDLE hHeld = CreateMutexW(nullptr, FALSE, u"KVExeDownload.FEDCBA9876543210FEDCBA9876543210");
    ASSERT_NE(hHeld, nullptr);
    WriteHostFile(Host(m_app.dirDevice + "\\" + m_name + ".kx"), "[FRAMEWORK]\r\nFTPSERVER=127.0.0.1\r\n");
    LaunchOptions options;
    options.messageBoxAnswers = "7";
    LaunchResult r = Run(m_app.exeHost, options);
    CloseHandle(hHeld);

    ASSERT_GE(r.boxes.size(), 1u) << r.reportText;
    EXPECT_NE(r.boxes[0].text.find("Il n'est pas installé sur votre machine"), std::string::npos) << r.boxes[0].text;
    EXPECT_FALSE(fs::exists(Host("\\Temp\\" + kAbandoned))) << "a killed download's package stays for ever";
    EXPECT_TRUE(fs::exists(Host("\\Temp\\" + kHeld + "\\FWK.tmp.cab")));
    EXPECT_TRUE(fs::exists(Host("\\Temp\\" + kOther + "\\FWK.tmp.cab")));
    EXPECT_EQ(LeftDownloads(), 2) << "this launcher's own directory goes after the No";
}

} // namespace
