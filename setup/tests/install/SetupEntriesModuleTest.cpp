/*
 * KP180MSI.dll loaded as the package installer and the machine load it.  The flows run on
 * copies of the built library whose appended install descriptor each test writes (a framework
 * or an application package, or the library as built), under a device root of the test's own;
 * the steps they hand work to are followed on the debugger output, one line a step, and the
 * questions they ask in the message-box log.  The component protocol is driven through the
 * stand-in machine's component driver.
 */
#include "DeviceRootFixture.h"
#include "kpinstaller.h"
#include "kpvmctl.h"
#include "vmcomponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each test loads a copy of the setup library with its own descriptor and calls the exported entry
// points as the installer would. Package resolves those entries into the fixture's pointers and
// clears the debug output, so it must come before any call; DebugLines then gives the steps in the
// order they ran. ControlCentreTest adds a scripted process list and a pinned clock for the wait
// before a framework install. SetupProtocolTest stands apart and sends codes to the library
// through the machine's component driver. Text is compared narrowed, with '?' for characters
// outside ASCII.
std::string Narrow(const std::u16string &s)
{
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// Gives an empty string when the file cannot be opened.
std::string ReadHost(const char *pszPath)
{
    std::ifstream in(pszPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/* The built library with its trailer replaced by a payload, its size and a marker. */
std::string LibraryWith(const std::string &payload, const std::string &marker)
{
    std::string lib = ReadHost(KP_SETUP_LIBRARY);
    // Drops 4 size bytes and an 11-letter marker. What is appended has the same layout, so the
    // descriptor's start can be found by counting back from the end of the file.
    lib.resize(lib.size() - 15);
    const uint32_t n = static_cast<uint32_t>(payload.size());
    return lib + payload + std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)} + marker;
}

// The whole debug output since it was last cleared, one entry a line and without line ends.
std::vector<std::string> DebugLines()
{
    // The length returned includes the terminator, which is cut off again after the second call.
    std::u16string text(KpCtl_GetDebugLog(nullptr, 0), u'\0');
    KpCtl_GetDebugLog(&text[0], text.size());
    text.resize(text.size() - 1);
    std::vector<std::string> lines;
    std::istringstream in(Narrow(text));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(0, line.size() - (line.back() == '\r')));
    return lines;
}

// SIGN decides whether a descriptor loads: a later test changes only this value and the package's
// actions no longer run. Appended keys continue the [KVF] section.
const char kSigned[] = "[KVF]\r\nSIGN=KXF_POCKET\r\n";

class SetupEntriesTest : public DeviceRootFixture {
protected:
    void SetUp() override
    {
        DeviceRootFixture::SetUp();
        ASSERT_EQ(mkdir(Host("Temp").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(Host("Windows").c_str(), 0755), 0);
        // Both logs belong to the process, not to the device root, so output from an earlier test
        // could still be in them.
        KpCtl_ClearDebugLog();
        KpCtl_ClearMessageBoxes();
    }
    void TearDown() override
    {
        // The libraries were loaded from files under the device root, so they are released before
        // the base class takes it down. The entry pointers are dead from here on.
        for (HMODULE h : m_loaded)
            FreeLibrary(h);
        KpCtl_ClearMessageBoxes();
        DeviceRootFixture::TearDown();
    }

    /* Loads a copy of the library carrying the given descriptor. */
    void Package(const std::string &payload, const std::string &marker)
    {
        // Numbered by the libraries loaded so far (Pkg0, Pkg1), because loading the same path
        // again would return the module already in memory with its old descriptor.
        const std::string dir = "Pkg" + std::to_string(m_loaded.size());
        ASSERT_EQ(mkdir(Host(dir).c_str(), 0755), 0);
        Put(dir + "/KP180MSI.dll", LibraryWith(payload, marker));
        std::u16string path = u"\\" + std::u16string(dir.begin(), dir.end()) + u"\\KP180MSI.dll";
        HMODULE h = LoadLibraryW(path.c_str());
        ASSERT_NE(h, nullptr) << GetLastError();
        m_loaded.push_back(h);
        // The pointers follow the latest Package call; earlier copies stay loaded until TearDown
        // but are no longer called.
        InstallInit = reinterpret_cast<PFN_INSTALL_INIT>(GetProcAddressW(h, u"Install_Init"));
        InstallExit = reinterpret_cast<PFN_INSTALL_EXIT>(GetProcAddressW(h, u"Install_Exit"));
        UninstallInit = reinterpret_cast<PFN_UNINSTALL_INIT>(GetProcAddressW(h, u"Uninstall_Init"));
        UninstallExit = reinterpret_cast<PFN_UNINSTALL_EXIT>(GetProcAddressW(h, u"Uninstall_Exit"));
        Decompresse = reinterpret_cast<int (*)()>(GetProcAddressW(h, u"_DecompresseFramework"));
        Commande = reinterpret_cast<INT_PTR (*)(int, INT_PTR)>(GetProcAddressW(h, u"CommandeComposante"));
        ASSERT_TRUE(InstallInit && InstallExit && UninstallInit && UninstallExit && Decompresse && Commande);
        // Drops anything written while loading, so a test sees only the steps of its own calls.
        KpCtl_ClearDebugLog();
    }

    // Asks the loaded library for its own text, so the tests need no copy of the wording. It needs
    // Package first.
    std::u16string Message(DWORD id)
    {
        // Zeroed, so an unknown message gives an empty string that a caller can check for.
        WCHAR sz[1024] = {};
        STMessageTextRequest request = {0, id, sz, 1024, 0};
        Commande(COMMANDE_GET_MESSAGE_TEXT, reinterpret_cast<INT_PTR>(&request));
        return sz;
    }

    // Missing parent keys are created as well: a path ending in APPLI\B\DATA also makes B.
    void CreateKey(const char16_t *pszPath)
    {
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, pszPath, 0, nullptr, 0, 0, nullptr, &h, nullptr), ERROR_SUCCESS);
        RegCloseKey(h);
    }

    void SetText(const char16_t *pszKey, const char16_t *pszName, const std::u16string &value)
    {
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, pszKey, 0, nullptr, 0, 0, nullptr, &h, nullptr), ERROR_SUCCESS);
        // REG_SZ data is sized in bytes with its terminator: \FW has 3 characters and takes (3 +
        // 1) * 2 = 8 bytes.
        EXPECT_EQ(RegSetValueExW(h, pszName, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                                 static_cast<DWORD>((value.size() + 1) * 2)),
                  ERROR_SUCCESS);
        RegCloseKey(h);
    }

    // Skips names that start with a dot, which covers the folder's own two entries. A folder that
    // cannot be opened gives -1, so a test expecting 0 fails instead of passing by accident.
    int TempFiles()
    {
        int n = 0;
        DIR *d = opendir(Host("Temp").c_str());
        if (!d)
            return -1;
        while (dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
        return n;
    }

    // Owns the handles until TearDown; its size also names the next package folder.
    std::vector<HMODULE> m_loaded;
    PFN_INSTALL_INIT InstallInit = nullptr;
    PFN_INSTALL_EXIT InstallExit = nullptr;
    PFN_UNINSTALL_INIT UninstallInit = nullptr;
    PFN_UNINSTALL_EXIT UninstallExit = nullptr;
    int (*Decompresse)() = nullptr;
    INT_PTR (*Commande)(int, INT_PTR) = nullptr;
};

using Lines = std::vector<std::string>;
// The box checks expect this handle as the owner, which shows that the library passes its caller's
// window on.
const HWND kParent = reinterpret_cast<HWND>(0x1234);

// An empty descriptor must not stop the installer. All four entries give their go-on answers, and
// only the registry save and restore run, since they do not depend on a descriptor.
TEST_F(SetupEntriesTest, DescriptorThatDoesNotLoadLeavesOnlyTheSnapshot)
{
    for (const char *marker : {"KVFRAMEWORK", "APPLICATION"}) {
        SCOPED_TRACE(marker);
        Package("", marker);
        EXPECT_EQ(InstallInit(kParent, TRUE, FALSE, u"\\Program Files\\App"), INSTALL_INIT_CONTINUE);
        EXPECT_EQ(InstallExit(kParent, u"\\Program Files\\App", 0, 0, 0, 0, 0), INSTALL_EXIT_DONE);
        EXPECT_EQ(UninstallInit(kParent, u"\\Program Files\\App"), UNINSTALL_INIT_CONTINUE);
        EXPECT_EQ(UninstallExit(kParent), UNINSTALL_EXIT_DONE);
        EXPECT_EQ(DebugLines(), (Lines{"SauveRegistre", "RestaureRegistre"}));
        EXPECT_EQ(KpCtl_GetMessageBoxCount(), 0u);
        EXPECT_EQ(TempFiles(), 0) << "no temporary copy is left";
    }
}

TEST_F(SetupEntriesTest, ApplicationPackageRunsItsActionsInOrder)
{
    Package(std::string(kSigned) + "APPLI=Stock\r\n", "APPLICATION");
    EXPECT_EQ(InstallInit(kParent, TRUE, FALSE, u"\\Program Files\\Stock"), INSTALL_INIT_CONTINUE);
    EXPECT_EQ(DebugLines(), (Lines{"SauveRegistre"}));
    KpCtl_ClearDebugLog();
    // The five failure counts are not zero, yet every step still runs and the result is the same.
    EXPECT_EQ(InstallExit(kParent, u"\\Program Files\\Stock", 1, 2, 3, 4, 5), INSTALL_EXIT_DONE);
    // The restore has to come first: run later, it would put saved values over what the other
    // steps have just registered.
    EXPECT_EQ(DebugLines(), (Lines{"RestaureRegistre", "RegisterRunAtEvents(install)", "InstallButtonKeys",
                                   "RegisterSyncObject", "MigrateApplicationDataKey", "RunDataModifications"}));
    KpCtl_ClearDebugLog();
    EXPECT_EQ(UninstallInit(kParent, u"\\Program Files\\Stock"), UNINSTALL_INIT_CONTINUE);
    /* The application's key, which no later step can make again, goes last. */
    EXPECT_EQ(DebugLines(), (Lines{"RegisterRunAtEvents(uninstall)", "UninstallButtonKeys", "UnregisterSyncObject",
                                   "DeleteApplicationKey"}));
    EXPECT_EQ(UninstallExit(kParent), UNINSTALL_EXIT_DONE);
    EXPECT_EQ(KpCtl_GetMessageBoxCount(), 0u);
}

/* The settings-change broadcast seen by two top-level windows of the installer's process. */
std::vector<std::pair<WPARAM, LPARAM>> gSettingChanges;

// Records only WM_SETTINGCHANGE and passes every message on, as creating the windows depends on
// the default handling.
LRESULT SettingWatcher(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_SETTINGCHANGE)
        gSettingChanges.emplace_back(wParam, lParam);
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

// Two windows tell a broadcast from a message sent to the parent alone: one broadcast gives 2
// records, and a descriptor that does not load gives 0.
TEST_F(SetupEntriesTest, ApplicationInstallBroadcastsTheSettingsChange)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = SettingWatcher;
    wc.lpszClassName = u"KptSettingWatcher";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND ahwnd[2];
    for (HWND &hwnd : ahwnd) {
        hwnd = CreateWindowExW(0, u"KptSettingWatcher", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
    }
    struct Row {
        const char *name;
        std::string payload;
        size_t nBroadcasts;
    };
    const Row rows[] = {
        {"application package", std::string(kSigned) + "APPLI=Stock\r\n", 2},
        {"descriptor that does not load", "[KVF]\r\nSIGN=other\r\n", 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Package(row.payload, "APPLICATION");
        // Cleared after loading, so only what Install_Exit sends is counted.
        gSettingChanges.clear();
        EXPECT_EQ(InstallExit(ahwnd[0], u"\\Program Files\\Stock", 0, 0, 0, 0, 0), INSTALL_EXIT_DONE);
        EXPECT_EQ(gSettingChanges.size(), row.nBroadcasts);
        for (const auto &change : gSettingChanges) {
            EXPECT_EQ(change.first, 242u);
            EXPECT_EQ(change.second, 0);
        }
    }
    // The windows go first, since a class cannot be unregistered while a window still uses it.
    for (HWND hwnd : ahwnd)
        DestroyWindow(hwnd);
    UnregisterClassW(u"KptSettingWatcher", nullptr);
}

TEST_F(SetupEntriesTest, FrameworkInstallExpandsTheFrameworkLibraries)
{
    Package(kSigned, "KVFRAMEWORK");
    /* No process list on this device: the install does not wait. */
    EXPECT_EQ(InstallInit(kParent, TRUE, FALSE, u"\\Windows\\Orsolan\\KV18.0"), INSTALL_INIT_CONTINUE);
    EXPECT_EQ(KpCtl_GetMessageBoxCount(), 0u);

    ASSERT_EQ(mkdir(Host("FW").c_str(), 0755), 0);
    // Two names qualify, kp1.dll and KPX.DLL, which shows that case is ignored. kx1.dll has the
    // wrong beginning and kp1.txt the wrong extension.
    for (const char *name : {"kp1.dll", "KPX.DLL", "kx1.dll", "kp1.txt"})
        Put(std::string("FW/") + name, "x");
    SetText(u"Software\\Orsolan\\Corvan Mobile\\18.0", u"CHEMIN", u"\\FW");
    KpCtl_ClearDebugLog();
    EXPECT_EQ(InstallExit(kParent, u"\\FW", 0, 0, 0, 0, 0), INSTALL_EXIT_DONE);
    Lines lines = DebugLines();
    // Guards the fixed indexes and the begin() + 2 below against a short log.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "RestaureRegistre");
    EXPECT_EQ(lines[1], "WriteFrameworkPathKey");
    Lines expanded(lines.begin() + 2, lines.end());
    // The order in which a folder lists its files is not fixed. Sorting makes it so, with capitals
    // before small letters.
    std::sort(expanded.begin(), expanded.end());
    EXPECT_EQ(expanded, (Lines{"ExpandFrameworkArchive(KPX.DLL)", "ExpandFrameworkArchive(kp1.dll)"}));
    // The one-letter content is no archive, and the attempt to expand it must leave the file as it
    // was.
    EXPECT_EQ(Get("FW/kp1.dll"), "x");
}

TEST_F(SetupEntriesTest, DecompresseFrameworkFallsBackToTheWindowsFolder)
{
    Package(kSigned, "KVFRAMEWORK");
    // mkdir makes one level at a time, so the parent needs its own call.
    ASSERT_EQ(mkdir(Host("Windows/Orsolan").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Host("Windows/Orsolan/KV18.0").c_str(), 0755), 0);
    Put("Windows/Orsolan/KV18.0/kp180vm.dll", "x");
    struct Row {
        const char *name;
        std::u16string chemin; /* empty: no key */
    };
    // The second value has 301 characters with its backslash. Being too long to use, it must count
    // as no value, not be cut to a wrong folder.
    const Row rows[] = {
        {"no key", u""},
        {"a value longer than 259 characters", u"\\" + std::u16string(300, u'a')},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Nothing removes the value again, so the row without a key has to run first.
        if (!row.chemin.empty())
            SetText(u"Software\\Orsolan\\Corvan Mobile\\18.0", u"CHEMIN", row.chemin);
        KpCtl_ClearDebugLog();
        EXPECT_EQ(Decompresse(), 0);
        EXPECT_EQ(DebugLines(), (Lines{"ExpandFrameworkArchive(kp180vm.dll)"}));
    }
}

TEST_F(SetupEntriesTest, FrameworkRemovalAsksWhileApplicationsRemain)
{
    Package(kSigned, "KVFRAMEWORK");
    EXPECT_EQ(UninstallInit(kParent, u"\\FW"), UNINSTALL_INIT_CONTINUE);
    EXPECT_EQ(KpCtl_GetMessageBoxCount(), 0u) << "no application key at all";
    CreateKey(u"Software\\Orsolan\\Corvan Mobile\\18.0\\APPLI");
    EXPECT_EQ(UninstallInit(kParent, u"\\FW"), UNINSTALL_INIT_CONTINUE);
    EXPECT_EQ(KpCtl_GetMessageBoxCount(), 0u) << "no application under the key";

    CreateKey(u"Software\\Orsolan\\Corvan Mobile\\18.0\\APPLI\\A");
    // Creates B together with its DATA subkey. The question must name only A and B, one a line,
    // and nothing below them.
    CreateKey(u"Software\\Orsolan\\Corvan Mobile\\18.0\\APPLI\\B\\DATA");
    const std::u16string expected = Message(399) + u"A\r\nB\r\n";
    struct Row {
        int nAnswer;
        int nResult;
    };
    // No cancels the removal and Yes lets it go on. MB_DEFBUTTON2, checked below, makes No the
    // default button.
    for (const Row &row : {Row{IDNO, UNINSTALL_INIT_CANCEL}, Row{IDYES, UNINSTALL_INIT_CONTINUE}}) {
        KpCtl_ClearMessageBoxes();
        KpCtl_SetMessageBoxAnswers(&row.nAnswer, 1);
        EXPECT_EQ(UninstallInit(kParent, u"\\FW"), row.nResult);
        // Stops here if no box was shown, before box 0 is read.
        ASSERT_EQ(KpCtl_GetMessageBoxCount(), 1u);
        WCHAR szCaption[64], szText[2048];
        UINT uType = 0;
        int nAnswer = 0;
        ASSERT_TRUE(KpCtl_GetMessageBox(0, szCaption, 64, szText, 2048, &uType, &nAnswer));
        EXPECT_EQ(std::u16string(szCaption), u"");
        EXPECT_EQ(Narrow(szText), Narrow(expected));
        EXPECT_EQ(uType, static_cast<UINT>(MB_YESNO | MB_DEFBUTTON2));
    }
    // The output was last cleared by Package, so this covers all four calls and not just the last.
    EXPECT_EQ(DebugLines(), Lines{}) << "a framework removal calls no application step";
}

/* ---- Waiting for the control-centre program -------------------------------------------------- */

class ControlCentreTest : public SetupEntriesTest {
protected:
    /* The retry pause runs on the pinned clock: it costs no time and shows in the debug log. */
    void SetUp() override
    {
        SetupEntriesTest::SetUp();
        KpCtl_SetTestClock(1000, 1350481558);
    }
    // The clock and the variable are process-wide and would carry over into later tests.
    void TearDown() override
    {
        KpCtl_ReleaseTestClock();
        unsetenv("KP_TOOLHELP_SCRIPT");
        SetupEntriesTest::TearDown();
    }
    // The choice of library decides which process-list functions the installer finds. It must be
    // in place before Install_Init runs.
    void Toolhelp(const char *pszLibrary) { Put("Windows/TOOLHELP.DLL", ReadHost(pszLibrary)); }
    // One line is one reading of the process list, with names separated by commas. When readings
    // outnumber the lines, the last line goes on being used: a single line serves two readings in
    // the Cancel test.
    void Script(const std::string &lines)
    {
        Put("toolhelp.txt", lines);
        setenv("KP_TOOLHELP_SCRIPT", Host("toolhelp.txt").c_str(), 1);
    }
    // Answers are used up in order, one for each box.
    void Answers(std::vector<int> answers) { KpCtl_SetMessageBoxAnswers(answers.data(), answers.size()); }

    /* Each box shown: message 398 owned by the installer's window, no caption, OK/Cancel with the
     * question icon. */
    void ExpectControlCentreBoxes(size_t n)
    {
        // A mismatch leaves only this helper; the caller's later checks still run.
        ASSERT_EQ(KpCtl_GetMessageBoxCount(), n);
        const std::u16string text = Message(398);
        ASSERT_FALSE(text.empty());
        for (size_t i = 0; i < n; i++) {
            WCHAR szCaption[64], szText[1024];
            UINT uType = 0;
            int nAnswer = 0;
            ASSERT_TRUE(KpCtl_GetMessageBox(i, szCaption, 64, szText, 1024, &uType, &nAnswer));
            EXPECT_EQ(std::u16string(szCaption), u"");
            EXPECT_EQ(std::u16string(szText), text);
            // 0x21 is MB_ICONQUESTION (0x20) with MB_OKCANCEL (0x01).
            EXPECT_EQ(uType, 0x21u);
            EXPECT_EQ(KpCtl_GetMessageBoxOwner(i), kParent);
        }
    }
    // Compares whole lines, so a call with other arguments is not counted.
    size_t Count(const std::string &line)
    {
        Lines lines = DebugLines();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }
};

// The first two readings contain the program, in capitals and then in small letters, and each
// leads to a box and, after OK, a pause. The third does not, so the install goes on: 3 readings, 2
// boxes, 2 pauses. Each reading is closed, the last one too.
TEST_F(ControlCentreTest, WaitsWhileTheProgramRunsInAnyCase)
{
    Toolhelp(KP_TOOLHELP_LIBRARY);
    Package(kSigned, "KVFRAMEWORK");
    Script("shell.exe,DOCKMATE180.EXE\nnotes.exe,dockmate180.exe,readme.txt\nshell.exe\n");
    Answers({IDOK, IDOK});
    EXPECT_EQ(InstallInit(kParent, TRUE, FALSE, u"\\Windows\\Orsolan\\KV18.0"), INSTALL_INIT_CONTINUE);
    ExpectControlCentreBoxes(2);
    EXPECT_EQ(Count("CreateToolhelp32Snapshot(0x40000002, 0)"), 3u);
    EXPECT_EQ(Count("Process32First(564)"), 3u);
    EXPECT_EQ(Count("CloseToolhelp32Snapshot"), 3u);
    EXPECT_EQ(Count("Sleep(1000)"), 2u) << "one pause after each OK";
}

// The single script line keeps the program running, so only the answer ends the loop: OK gives a
// pause and a second box, then Cancel returns at once.
TEST_F(ControlCentreTest, CancelStopsTheInstall)
{
    Toolhelp(KP_TOOLHELP_LIBRARY);
    Package(kSigned, "KVFRAMEWORK");
    Script("DOCKMATE180.EXE\n");
    Answers({IDOK, IDCANCEL});
    EXPECT_EQ(InstallInit(kParent, TRUE, FALSE, u"\\FW"), INSTALL_INIT_CANCEL);
    ExpectControlCentreBoxes(2);
    EXPECT_EQ(Count("Sleep(1000)"), 1u) << "no pause after Cancel";

    /* An application package never looks at the process list. */
    Package(std::string(kSigned) + "APPLI=Stock\r\n", "APPLICATION");
    KpCtl_ClearMessageBoxes();
    EXPECT_EQ(InstallInit(kParent, TRUE, FALSE, u"\\FW"), INSTALL_INIT_CONTINUE);
    EXPECT_EQ(KpCtl_GetMessageBoxCount(), 0u);
}

TEST_F(ControlCentreTest, OlderProcessLists)
{
    struct Row {
        const char *name;
        const char *library;
        int nResult;
        size_t nBoxes;
    };
    // Process32Next is required, and without it the install goes on unasked. The close function is
    // optional, so the program is still found and the Cancel answer takes effect.
    const Row rows[] = {
        {"without Process32Next the list is not available", KP_TOOLHELP_NONEXT_LIBRARY, INSTALL_INIT_CONTINUE, 0},
        {"without CloseToolhelp32Snapshot it still counts", KP_TOOLHELP_NOCLOSE_LIBRARY, INSTALL_INIT_CANCEL, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Toolhelp(row.library);
        Package(kSigned, "KVFRAMEWORK");
        Script("DOCKMATE180.EXE\n");
        KpCtl_ClearMessageBoxes();
        Answers({IDCANCEL});
        EXPECT_EQ(InstallInit(kParent, TRUE, FALSE, u"\\FW"), row.nResult);
        EXPECT_EQ(KpCtl_GetMessageBoxCount(), row.nBoxes);
    }
}

// No script is set here, so the library has to find a real process by the name of its executable.
TEST_F(ControlCentreTest, RunningProgramIsSeenThroughTheProcessList)
{
    Toolhelp(KP_TOOLHELP_LIBRARY);
    Package(kSigned, "KVFRAMEWORK");
    // Copying sleep under the program's name gives a harmless process that the list reports as the
    // one looked for.
    Put("Windows/DOCKMATE180.EXE", ReadHost("/bin/sleep"));
    ASSERT_EQ(chmod(Host("Windows/DOCKMATE180.EXE").c_str(), 0755), 0);
    const std::string program = Host("Windows/DOCKMATE180.EXE");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The 30 seconds bound its life should the test end before the kill below.
        execl(program.c_str(), "DOCKMATE180.EXE", "30", static_cast<char *>(nullptr));
        // Reached only if the exec failed. _exit keeps the child from running the test program's
        // own exit handling.
        _exit(127);
    }
    /* The child shows up under its own executable once exec has run. */
    for (int i = 0; i < 200; i++) {
        char sz[4096];
        char szLink[64];
        snprintf(szLink, sizeof szLink, "/proc/%d/exe", static_cast<int>(pid));
        ssize_t n = readlink(szLink, sz, sizeof sz - 1);
        if (n > 0 && std::string(sz, static_cast<size_t>(n)) == program)
            break;
        usleep(10000);
    }
    Answers({IDCANCEL});
    // The result is kept and checked only after the child has been killed and reaped, so a failed
    // check cannot leave it running.
    const int nResult = InstallInit(kParent, TRUE, FALSE, u"\\FW");
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(nResult, INSTALL_INIT_CANCEL);
    ExpectControlCentreBoxes(1);
}

/* ---- Through the machine's component driver -------------------------------------------------- */

class SetupProtocolTest : public testing::Test {
protected:
    // One machine serves the whole suite, so a test resets it before use.
    static KpVmControl vm;
    static void SetUpTestSuite() { ASSERT_TRUE(vm.Load()); }
    static void TearDownTestSuite() { vm.Unload(); }

    // Both the code and its argument must match, as the library may ask for other services too.
    bool AskedForService7()
    {
        STVmExecutionCall calls[64];
        const int n = vm.GetExecutionLog(calls, 64);
        for (int i = 0; i < n; i++)
            if (calls[i].nCode == EXECUTION_GET_SERVICE && calls[i].p == VMSERVICE_OBJECT_FACTORY)
                return true;
        return false;
    }
    // Tells whether the log, since it was last cleared, holds the library's notice that it was
    // unloaded.
    bool WasToldOfUnload()
    {
        STVmExecutionCall calls[64];
        const int n = vm.GetExecutionLog(calls, 64);
        for (int i = 0; i < n; i++)
            if (calls[i].nCode == EXECUTION_COMPONENT_UNLOADED)
                return true;
        return false;
    }
};

// A static member that is not inline needs this one definition outside the class.
KpVmControl SetupProtocolTest::vm;

TEST_F(SetupProtocolTest, AnswersAndFactoryByStartLevel)
{
    vm.Reset();
    HMODULE h = vm.LoadComponent(u"KP180MSI.dll");
    ASSERT_NE(h, nullptr);
    // A code the component does not know is answered with 0, while the language code below gets 1.
    EXPECT_EQ(vm.Send(h, 4242, 0, 0), 0);
    EXPECT_EQ(vm.Send(h, EXECUTION_SET_LANGUAGE, 9, 0), 1);

    struct Row {
        DWORD dwLevel;
        bool bAsksService7;
    };
    // The limit lies between 19 and 20: a start up to level 19 asks for the object factory, and
    // level 20 does not.
    for (const Row &row : {Row{12, true}, Row{19, true}, Row{20, false}}) {
        SCOPED_TRACE(row.dwLevel);
        // Cleared for each row, or the request made at level 12 would still be found at level 20.
        vm.ClearLogs();
        ASSERT_EQ(vm.Start(h, row.dwLevel, 0, 0, TRUE), 1);
        EXPECT_EQ(AskedForService7(), row.bAsksService7);
        EXPECT_EQ(vm.Send(h, EXECUTION_COMMAND, 0, 0), 1);
        EXPECT_EQ(vm.Send(h, EXECUTION_ASK_COMPONENT, 0, 0), 1);
        EXPECT_EQ(vm.Send(h, EXECUTION_CALL, 0, 0), 0);
        // Ends this row's start, so the next row begins from a stopped component.
        EXPECT_EQ(vm.Send(h, EXECUTION_STOP, 0, 0), 1);
    }

    /* A start without a stop: the object goes with the library and the machine hears nothing. */
    ASSERT_EQ(vm.Start(h, 20, 0, 0, TRUE), 1);
    // Cleared after the start, so the check below sees only what freeing the library sends.
    vm.ClearLogs();
    EXPECT_TRUE(vm.FreeComponent(h));
    EXPECT_FALSE(WasToldOfUnload());
}

} // namespace
