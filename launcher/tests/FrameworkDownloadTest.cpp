/*
 * The framework download in process: a patched launcher whose machine is missing or outdated,
 * a settings file naming a loopback FTP server (tests/common/FtpFixture.h) with the default
 * account, and scripted answers to the question.  What the user saw, what the server was
 * asked, what reached the package installer, and what was left behind; a hostile server (a
 * digest published as a directory, listings that change, sizes that lie, data that trickles)
 * writes nothing outside the download directory, leaves nothing, and cannot hold the window.
 */
#include "FrameworkDownload.h"
#include "ModuleList.h"
#include "LauncherFixture.h"

#include "FtpFixture.h"
#include "kpctldraw.h"
#include "PythonOracle.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace {

const char kszModules[] = "version 0x5901\nmodule kp180vm.dll 0x27 0\nmodule kp180cpl.dll 0 26\n";

std::string Sha256Hex(const std::string &bytes)
{
    std::string out;
    kptest::RunPython("import hashlib,sys\nprint(hashlib.sha256(open(sys.argv[1],'rb').read()).hexdigest())\n", bytes,
                      out);
    return out.substr(0, 64);
}

class FrameworkDownloadTest : public LauncherFixture {
protected:
    void SetUp() override
    {
        LauncherFixture::SetUp();
        srv = m_root + "/Srv";
        fs::create_directories(srv);
        commandLog = m_root + "/commands.log";
    }
    void TearDown() override
    {
        server.reset();
        LauncherFixture::TearDown();
    }
    std::u16string PutApplication(const std::string &extra = "")
    {
        std::ofstream(m_root + "/modules.txt") << kszModules;
        std::ofstream(m_root + "/app.kvl", std::ios::binary) << std::string(1000, 'A');
        std::ofstream(m_root + "/ext.bin", std::ios::binary) << "EXTERNAL-BLOB";
        return PutLauncher("--module-list-text @/modules.txt --app @/app.kvl --external @/ext.bin --wide 2172=06F180036f " +
                           extra);
    }
    void Serve(long cbPerSecond = 0)
    {
        kptest::FtpServerOptions options;
        options.cbPerSecond = cbPerSecond;
        Serve(options);
    }
    void Serve(kptest::FtpServerOptions options)
    {
        server.reset();
        options.commandLog = commandLog;
        server.reset(new kptest::FtpServer(srv, options));
        ASSERT_NE(server->Port(), 0);
    }
    /* The launcher's settings file: server and port, plus extra lines. */
    void PutSettings(const std::string &extra = "")
    {
        std::string stem = m_name.substr(0, m_name.size() - 4);
        PutFile("\\App\\" + stem + ".kx", "[FRAMEWORK]\r\nFTPSERVER=127.0.0.1\r\nFTPPORT=" +
                                              std::to_string(server->Port()) + "\r\n" + extra);
    }
    void PutPackage(const std::string &dir, const std::string &name, const std::string &bytes,
                    const std::string *pDigestText)
    {
        fs::create_directories(srv + dir);
        std::ofstream(srv + dir + "/" + name, std::ios::binary) << bytes;
        if (pDigestText)
            std::ofstream(srv + dir + "/" + name + ".sha256", std::ios::binary) << *pDigestText;
    }
    std::u16string AppKey() const
    {
        return u"SOFTWARE\\Orsolan\\Corvan Mobile\\18.0\\APPLI\\" + kpt::U16(m_name.substr(0, m_name.size() - 4));
    }
    /* Download directories still under \Temp. */
    int LeftDownloads() const
    {
        int n = 0;
        if (!fs::exists(Host("\\Temp")))
            return 0;
        for (const auto &e : fs::directory_iterator(Host("\\Temp")))
            n += e.path().filename().string().rfind("FWK", 0) == 0;
        return n;
    }
    std::vector<std::u16string> InstallerStarts() const
    {
        std::vector<std::u16string> out;
        for (size_t i = 0; i < KpCtl_GetProcessCount(); ++i) {
            WCHAR szProgram[MAX_PATH], szCommand[1024];
            DWORD dwPid = 0, dwError = 0;
            KpCtl_GetProcess(i, szProgram, MAX_PATH, szCommand, 1024, &dwPid, &dwError);
            if (std::u16string(szProgram) == u"\\Windows\\pkginstall.exe")
                out.push_back(szCommand);
        }
        return out;
    }
    std::string srv, commandLog;
    std::unique_ptr<kptest::FtpServer> server;
};

TEST_F(FrameworkDownloadTest, NoToAnOutdatedMachineConnectsNowhereAndIsNotAskedAgain)
{
    Serve();
    HMODULE hVm = PutVm("\\App\\kp180vm.dll", "kpt_fakevm_old.dll");
    HMODULE hLauncher = Load(PutApplication());
    ASSERT_TRUE(hVm && hLauncher);
    PutSettings();
    int answers[] = {IDNO};
    KpCtl_SetMessageBoxAnswers(answers, 1);
    EXPECT_EQ(RunLauncher(hLauncher), 3);
    EXPECT_EQ(DownloadsSinceSetUp(), 1);
    auto boxes = MessageBoxes();
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"antérieure à celle qui se trouve sur cette machine"), std::u16string::npos);
    EXPECT_EQ(boxes[0].caption, kpt::U16(m_name.substr(0, m_name.size() - 4)));
    EXPECT_EQ(boxes[0].uType, 0x24u);
    HWND hwndOwner = KpCtl_GetMessageBoxOwner(0);
    EXPECT_NE(hwndOwner, nullptr);
    EXPECT_EQ(kptest::CountCommands(commandLog, "USER"), 0);
    EXPECT_EQ(LeftDownloads(), 0);
    EXPECT_TRUE(RegValueExists(HKEY_CURRENT_USER, AppKey(), u"LAST_FRAMEWORK"));
    /* The next start does not offer the same version again. */
    KpCtl_ClearMessageBoxes();
    EXPECT_EQ(RunLauncher(hLauncher), 3);
    EXPECT_EQ(DownloadsSinceSetUp(), 1);
}

TEST_F(FrameworkDownloadTest, YesFetchesChecksAndHandsThePackageOver)
{
    std::string package(600000, '\0');
    for (size_t i = 0; i < package.size(); ++i)
        package[i] = static_cast<char>(i * 7 + 3);
    std::string digest = Sha256Hex(package) + "  InstallFramework_ARM.cab\n";
    /* Description +2164 = 9: the "/US" directory; a missing machine: no version in the name. */
    PutPackage("/DLL/18.0/US", "InstallFramework_ARM.cab", package, &digest);
    /* The server's throttle lets a rate's worth of bytes through at once and holds the data
     * after the next rate's worth for about two seconds: the download stops at 500,000 bytes,
     * where the bar has to show it, whatever the machine's load (at 400,000 a second the whole
     * package went through the first window and the bar could see nothing but its start). */
    Serve(250000);
    HMODULE hLauncher = Load(PutApplication("--u32 2164=9"));
    ASSERT_NE(hLauncher, nullptr);
    PutSettings();
    int answers[] = {IDYES};
    KpCtl_SetMessageBoxAnswers(answers, 1);
    KpCtl_ClearProgressPositions();
    EXPECT_EQ(RunLauncher(hLauncher), 0);
    auto boxes = MessageBoxes();
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"Il n'est pas installé sur votre machine"), std::u16string::npos);
    auto starts = InstallerStarts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].rfind(u"install \"\\Temp\\FWK", 0), 0u) << kpt::Narrow(starts[0]);
    EXPECT_EQ(starts[0].substr(starts[0].size() - 13), u"\\FWK.tmp.cab\"");
    std::vector<int> positions(4096);
    size_t n = KpCtl_GetProgressPositions(positions.data(), positions.size());
    ASSERT_GE(n, 2u);
    EXPECT_EQ(positions[0], 1);
    for (size_t i = 1; i < n && i < positions.size(); ++i) {
        EXPECT_GE(positions[i], positions[i - 1]);
        EXPECT_LE(positions[i], 100);
    }
    EXPECT_EQ(kptest::CountCommands(commandLog, "USER"), 1);
    EXPECT_EQ(LeftDownloads(), 0);
}

/* The bar's range end: the low one with wParam TRUE, the high one with FALSE. */
const UINT kGetBarRange = WM_USER + 7;

/* What a watcher thread saw of the download window while the package was on its way. */
struct SeenDialog {
    bool bSeen = false;
    RECT window{}, client{}, bar{};
    int nBars = 0, nLow = -1, nHigh = -1;
    std::vector<std::pair<std::u16string, bool>> buttons; /* text, visible */
};

/* Reads the window's layout once the package is on its way (the bar past its start and short of
 * its end): the window makes its children and then takes its place, so a look right after the
 * children appeared could find it still at its first place.  The places are read after the bar
 * has answered: a message sent to it waits for the window's own thread, which answers only once
 * the window is made and placed, whereas a place read before could date from the making.  False
 * before that, after it, or when the window went away in the middle. */
bool bReadDialog(SeenDialog &seen)
{
    HWND hwnd = FindWindowW(u"CLASS_FENATTENTETELECHARGEMENTFW", nullptr);
    if (!hwnd)
        return false;
    SeenDialog now;
    int nPosition = 0;
    HWND hwndBar = nullptr;
    for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        WCHAR szClass[64] = {}, szText[64] = {};
        GetClassNameW(child, szClass, 64);
        GetWindowTextW(child, szText, 64);
        if (std::u16string(szClass) == PROGRESS_CLASSW) {
            ++now.nBars;
            hwndBar = child;
            now.nLow = static_cast<int>(SendMessageW(child, kGetBarRange, TRUE, 0));
            now.nHigh = static_cast<int>(SendMessageW(child, kGetBarRange, FALSE, 0));
            nPosition = static_cast<int>(SendMessageW(child, PBM_GETPOS, 0, 0));
        } else {
            now.buttons.emplace_back(szText, IsWindowVisible(child) != FALSE);
        }
    }
    if (!IsWindow(hwnd) || now.nBars == 0 || now.buttons.size() < 2 || nPosition <= 0 || nPosition >= 100)
        return false;
    if (!GetWindowRect(hwnd, &now.window) || !GetClientRect(hwnd, &now.client) || !GetWindowRect(hwndBar, &now.bar))
        return false;
    now.bSeen = true;
    seen = now;
    return true;
}

TEST_F(FrameworkDownloadTest, DownloadWindowSpansTheScreenWidthAndAQuarterOfItsHeight)
{
    const int W = 480, H = 640;
    KpCtl_SetScreen(W, H, 0);
    std::string package(300000, 'p');
    std::string digest = Sha256Hex(package) + "\n";
    PutPackage("/DLL/18.0", "InstallFramework_ARM.cab", package, &digest);
    /* Held for about two seconds at 240,000 of the 300,000 bytes (see the test above). */
    Serve(120000);
    HMODULE hLauncher = Load(PutApplication());
    ASSERT_NE(hLauncher, nullptr);
    PutSettings();
    int answers[] = {IDYES};
    KpCtl_SetMessageBoxAnswers(answers, 1);

    SeenDialog seen;
    std::atomic<bool> bDone{false};
    std::thread watcher([&] {
        while (!bDone && !bReadDialog(seen))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    RunLauncher(hLauncher);
    bDone = true;
    watcher.join();
    KpCtl_SetScreen(0, 0, 0);

    ASSERT_TRUE(seen.bSeen) << "the window was never up with its bar and buttons";
    const int cx = seen.client.right, cy = seen.client.bottom;
    EXPECT_EQ(cx, W);
    EXPECT_EQ(cy, H / 4 - GetSystemMetrics(SM_CYCAPTION)) << "a captioned window a quarter of the screen high";
    EXPECT_EQ(seen.window.left, (W - cx) / 2);
    EXPECT_EQ(seen.window.top, (H - cy) / 2);
    EXPECT_EQ(seen.window.right - seen.window.left, W);
    EXPECT_EQ(seen.window.bottom - seen.window.top, H / 4);
    EXPECT_EQ(seen.nBars, 1);
    EXPECT_EQ(seen.bar.left, 5);
    EXPECT_EQ(seen.bar.top, (cy - 20) / 2);
    EXPECT_EQ(seen.bar.right - seen.bar.left, cx - 10);
    EXPECT_EQ(seen.bar.bottom - seen.bar.top, 20);
    EXPECT_EQ(seen.nLow, 0);
    EXPECT_EQ(seen.nHigh, 100);
    /* Children come in z-order, which says nothing about the layout. */
    std::sort(seen.buttons.begin(), seen.buttons.end());
    const std::vector<std::pair<std::u16string, bool>> hidden = {{u"Annuler", false}, {u"OK", false}};
    EXPECT_EQ(seen.buttons, hidden);
}

TEST_F(FrameworkDownloadTest, BadDigestsInstallNothing)
{
    std::string package = "a package";
    std::string good = Sha256Hex(package);
    std::string wrong = Sha256Hex("another");
    struct {
        const char *pszWhat;
        bool bDigestFile;
        std::string digestText;
        std::string pinLine;
    } rows[] = {
        {"mismatch", true, wrong + "\n", ""},
        {"missing", false, "", ""},
        {"over 1 KB", true, good + "\n" + std::string(1100, ' '), ""},
        {"not hexadecimal", true, "z" + good.substr(1) + "\n", ""},
        {"pin differs", true, good + "\n", "FTPSHA256=" + wrong + "\r\n"},
    };
    Serve();
    HMODULE hVm = PutVm("\\App\\kp180vm.dll", "kpt_fakevm_old.dll");
    HMODULE hLauncher = Load(PutApplication());
    ASSERT_TRUE(hVm && hLauncher);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.pszWhat);
        fs::remove_all(srv + "/DLL");
        /* An outdated machine in the launcher's directory: the version goes into the name. */
        PutPackage("/DLL/18.0", "InstallFramework_180036f_ARM.cab", package, row.bDigestFile ? &row.digestText : nullptr);
        PutSettings(row.pinLine);
        KpCtl_ResetRegistry();
        KpCtl_ClearProcesses();
        KpCtl_ClearMessageBoxes();
        int answers[] = {IDYES};
        KpCtl_SetMessageBoxAnswers(answers, 1);
        unlink(commandLog.c_str());
        EXPECT_EQ(RunLauncher(hLauncher), 3);
        EXPECT_EQ(InstallerStarts().size(), 0u);
        EXPECT_GE(kptest::CountCommands(commandLog, "RETR"), 1); /* the package was fetched */
        EXPECT_EQ(LeftDownloads(), 0);
    }
    /* The same package with a matching pin goes to the installer. */
    fs::remove_all(srv + "/DLL");
    PutPackage("/DLL/18.0", "InstallFramework_180036f_ARM.cab", package, nullptr);
    PutSettings("FTPSHA256=" + good + "\r\n");
    KpCtl_ResetRegistry();
    KpCtl_ClearProcesses();
    int answers[] = {IDYES};
    KpCtl_SetMessageBoxAnswers(answers, 1);
    EXPECT_EQ(RunLauncher(hLauncher), 3);
    EXPECT_EQ(InstallerStarts().size(), 1u);
}

TEST_F(FrameworkDownloadTest, AHostileDigestWritesNothingAndLeavesNothing)
{
    std::string package = "a package";
    std::string good = Sha256Hex(package) + "\n";
    const std::string digestPath = "/DLL/18.0/InstallFramework_180036f_ARM.cab.sha256";
    struct {
        const char *pszWhat;
        std::function<void()> publish;
    } rows[] = {
        /* Listed as a directory of size 0 whose climbing name shows from the second listing on. */
        {"a directory holding ..\\..\\..\\Windows\\PWNED.txt",
         [&] {
             fs::create_directories(srv + digestPath);
             std::ofstream(srv + digestPath + "/..\\..\\..\\Windows\\PWNED.txt") << good;
         }},
        /* A plain tree: nothing escapes, but a directory would be left in the download's. */
        {"a directory holding a file",
         [&] {
             fs::create_directories(srv + digestPath + "/sub");
             std::ofstream(srv + digestPath + "/sub/x.sha256") << good;
         }},
        /* Listed as 64 bytes: a good digest, then far more than a digest text can be. */
        {"a file listed as 64 bytes holding 300 KB", [&] { std::ofstream(srv + digestPath) << good + std::string(300000, ' '); }},
    };
    HMODULE hVm = PutVm("\\App\\kp180vm.dll", "kpt_fakevm_old.dll");
    HMODULE hLauncher = Load(PutApplication());
    ASSERT_TRUE(hVm && hLauncher);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.pszWhat);
        fs::remove_all(srv + "/DLL");
        PutPackage("/DLL/18.0", "InstallFramework_180036f_ARM.cab", package, nullptr);
        row.publish();
        kptest::FtpServerOptions options;
        options.nListingsHidingBackslash = 1;
        options.bDirectorySizeZero = true;
        options.sizeLieSuffix = ".sha256";
        options.cbListedSize = 64;
        Serve(options);
        PutSettings();
        KpCtl_ResetRegistry();
        KpCtl_ClearProcesses();
        KpCtl_ClearMessageBoxes();
        int answers[] = {IDYES};
        KpCtl_SetMessageBoxAnswers(answers, 1);
        EXPECT_EQ(RunLauncher(hLauncher), 3);
        EXPECT_EQ(InstallerStarts().size(), 0u);
        EXPECT_FALSE(fs::exists(Host("\\Windows\\PWNED.txt")));
        EXPECT_EQ(LeftDownloads(), 0);
    }
}

TEST_F(FrameworkDownloadTest, ACancelEndsTheDigestTransferAtOnce)
{
    /* The digest comes one byte every 2 s (about 130 s in all): the receive time-out never
     * fires.  "Annuler" is pressed a second into it. */
    std::string package = "a package";
    std::string digest = Sha256Hex(package) + "\n";
    PutPackage("/DLL/18.0", "InstallFramework_180036f_ARM.cab", package, &digest);
    kptest::FtpServerOptions options;
    options.dTrickleSeconds = 2;
    options.trickleSuffix = ".sha256";
    Serve(options);
    HMODULE hVm = PutVm("\\App\\kp180vm.dll", "kpt_fakevm_old.dll");
    HMODULE hLauncher = Load(PutApplication());
    ASSERT_TRUE(hVm && hLauncher);
    PutSettings();
    int answers[] = {IDYES};
    KpCtl_SetMessageBoxAnswers(answers, 1);
    using Clock = std::chrono::steady_clock;
    std::atomic<bool> bDone{false};
    Clock::time_point pressed{};
    std::thread canceller([&] {
        while (!bDone && kptest::CountCommands(commandLog, "RETR") < 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        HWND hwnd = FindWindowW(u"CLASS_FENATTENTETELECHARGEMENTFW", nullptr);
        for (HWND child = hwnd ? GetWindow(hwnd, GW_CHILD) : nullptr; child; child = GetWindow(child, GW_HWNDNEXT)) {
            WCHAR szText[64] = {};
            GetWindowTextW(child, szText, 64);
            if (std::u16string(szText) == u"Annuler") {
                pressed = Clock::now();
                PostMessageW(hwnd, WM_COMMAND, 0, reinterpret_cast<LPARAM>(child));
            }
        }
    });
    EXPECT_EQ(RunLauncher(hLauncher), 3);
    Clock::time_point ended = Clock::now();
    bDone = true;
    canceller.join();
    ASSERT_NE(pressed, Clock::time_point{}) << "the window was gone before the digest's transfer";
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(ended - pressed).count();
    EXPECT_LT(ms, 2000) << "the launcher went on " << ms << " ms after the cancel";
    EXPECT_EQ(InstallerStarts().size(), 0u);
    EXPECT_EQ(LeftDownloads(), 0);
}

TEST_F(FrameworkDownloadTest, TheDownloadDirectoryGoesWholeWithoutFollowingLinks)
{
    MakeDir("\\Temp\\FWKtree\\sub\\deeper");
    PutFile("\\Temp\\FWKtree\\FWK.tmp", "package");
    PutFile("\\Temp\\FWKtree\\sub\\a.txt", "a");
    PutFile("\\Temp\\FWKtree\\sub\\deeper\\b.txt", "b");
    PutFile("\\Temp\\FWKtree\\sub\\ro.txt", "read-only");
    SetFileAttributesW(u"\\Temp\\FWKtree\\sub\\ro.txt", FILE_ATTRIBUTE_READONLY);
    /* Links to a directory and to a file outside: removed, never followed. */
    MakeDir("\\Outside");
    PutFile("\\Outside\\keep.txt", "keep");
    ASSERT_EQ(symlink(Host("\\Outside").c_str(), Host("\\Temp\\FWKtree\\sub\\link").c_str()), 0);
    ASSERT_EQ(symlink(Host("\\Outside\\keep.txt").c_str(), Host("\\Temp\\FWKtree\\file.link").c_str()), 0);
    RemoveDownloadDirectory(u"\\Temp\\FWKtree");
    EXPECT_FALSE(fs::exists(fs::symlink_status(Host("\\Temp\\FWKtree"))));
    EXPECT_TRUE(fs::exists(Host("\\Outside\\keep.txt")));
    EXPECT_TRUE(fs::is_directory(Host("\\Outside")));
}

TEST_F(FrameworkDownloadTest, SettingsThatOfferNothing)
{
    Serve();
    struct {
        std::string lines;
        bool bOk;
    } rows[] = {{"FTPSERVER=127.0.0.1\r\n", true},
                {"FTPSERVER=\r\n", false},
                {"FTPSERVER=ftp://127.0.0.1/DLL\r\nFTPPORT=0\r\n", false},
                {"FTPSERVER=127.0.0.1\r\nFTPPORT=65536\r\n", false},
                {"FTPSERVER=127.0.0.1\r\nFTPSHA256=abc\r\n", false},
                {"FTPSERVER=127.0.0.1\r\nFTPSHA256=" + std::string(64, 'A') + "\r\n", true},
                /* longer than the 259 characters a setting holds: cut, each would name another
                 * folder or account than the file does */
                {"FTPSERVER=127.0.0.1/" + std::string(249, 'd') + "\r\n", true},
                {"FTPSERVER=127.0.0.1/" + std::string(250, 'd') + "\r\n", false},
                {"FTPSERVER=127.0.0.1\r\nFTPUSER=" + std::string(260, 'u') + "\r\n", false},
                {"FTPSERVER=127.0.0.1\r\nFTPPASSWORD=" + std::string(300, 'p') + "\r\n", false},
                /* a NUL would end the value early: the password sent would not be the file's */
                {"FTPSERVER=127.0.0.1\r\nFTPPASSWORD=PWSECRET8" + std::string(1, '\0') + "after\r\n", false},
                {"FTPSERVER=127.0.0.1" + std::string(1, '\0') + "\r\n", false},
                {"FTPSERVER=127.0.0.1\r\n[OTHER]\r\nX=" + std::string(1, '\0') + "\r\n", false}};
    for (const auto &row : rows) {
        PutFile("\\App\\s.kx", "[FRAMEWORK]\r\n" + row.lines);
        STFrameworkSettings s;
        EXPECT_EQ(bReadFrameworkSettings(u"\\App\\s.kx", s), row.bOk) << row.lines;
        if (row.bOk) {
            EXPECT_EQ(kpt::Narrow(s.user), "quindleop");
            EXPECT_EQ(kpt::Narrow(s.host), "127.0.0.1");
        }
    }
    /* The refusal says why on the debugger output, and names no value of the file. */
    PutFile("\\App\\s.kx", "[FRAMEWORK]\r\nFTPSERVER=127.0.0.1\r\nFTPPASSWORD=PWSECRET8" + std::string(1, '\0') + "after\r\n");
    KpCtl_ClearDebugLog();
    STFrameworkSettings s;
    EXPECT_FALSE(bReadFrameworkSettings(u"\\App\\s.kx", s));
    std::u16string log(KpCtl_GetDebugLog(nullptr, 0), u'\0');
    KpCtl_GetDebugLog(&log[0], log.size());
    EXPECT_NE(kpt::Narrow(log.c_str()).find("KVExe: the settings file \\App\\s.kx holds a NUL character"),
              std::string::npos)
        << kpt::Narrow(log.c_str());
    EXPECT_EQ(kpt::Narrow(log.c_str()).find("PWSECRET8"), std::string::npos);
}

} // namespace

namespace {

std::vector<BYTE> ListHeader()
{
    std::vector<BYTE> b(MODULE_LIST_MARKER, MODULE_LIST_MARKER + 14);
    b.insert(b.end(), {0x01, 0x59, 1, 0});
    return b;
}

void AddListRecord(std::vector<BYTE> &b, BYTE bFlags, const char *pszName, WORD wModule)
{
    b.push_back(bFlags);
    for (const char *p = pszName; *p; ++p)
        b.push_back(static_cast<BYTE>(*p));
    b.push_back(0);
    for (int i = 0; i < 2; ++i) {
        b.push_back(static_cast<BYTE>(wModule));
        b.push_back(static_cast<BYTE>(wModule >> 8));
    }
    b.insert(b.end(), 8, 0xFF);
}

class ApplyLibraryListTest : public LauncherFixture {};

TEST_F(ApplyLibraryListTest, StandardFilesMoveToTheRecordsNamesAndNowhereElse)
{
    MakeDir("\\Fw");
    for (const char *psz : {"kp180std.dll", "kp180zip.dll", "kp180mat.dll", "kp180img.dll", "kp180obj.dll"})
        PutFile(std::string("\\Fw\\") + psz, psz);
    PutFile("\\Fw\\MyStd.dll", "old copy");
    std::vector<BYTE> list = ListHeader();
    AddListRecord(list, 0x04, "MyStd.dll", 8);       /* replaces the old copy */
    AddListRecord(list, 0x04, "KP180ZIP.DLL  ", 42); /* the same file: nothing moves */
    AddListRecord(list, 0x01, "Other.dll", 3);       /* no copy flag */
    AddListRecord(list, 0x04, "..\\evil.dll", 25);
    AddListRecord(list, 0x04, "sub/evil.dll", 25);
    AddListRecord(list, 0x04, "c:evil.dll", 25);
    AddListRecord(list, 0x04, "x..y.dll", 25);
    size_t cbWhole = list.size();
    AddListRecord(list, 0x04, "Cut.dll", 1);
    ApplyLibraryList(list.data(), static_cast<DWORD>(cbWhole + 5), u"\\Fw"); /* the last record is cut */
    auto read = [this](const char *psz) {
        std::ifstream in(Host(std::string("\\Fw\\") + psz), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(read("MyStd.dll"), "kp180std.dll");
    EXPECT_FALSE(fs::exists(Host("\\Fw\\kp180std.dll")));
    EXPECT_EQ(read("kp180zip.dll"), "kp180zip.dll");
    EXPECT_EQ(read("kp180mat.dll"), "kp180mat.dll");
    EXPECT_FALSE(fs::exists(Host("\\Fw\\Other.dll")));
    EXPECT_EQ(read("kp180img.dll"), "kp180img.dll");
    EXPECT_FALSE(fs::exists(Host("\\evil.dll")));
    EXPECT_EQ(read("kp180obj.dll"), "kp180obj.dll");
    EXPECT_FALSE(fs::exists(Host("\\Fw\\Cut.dll")));
}

} // namespace
