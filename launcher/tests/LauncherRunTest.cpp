/*
 * Whole starts of patched launcher copies in the test's process, with the scripted virtual
 * machine: what the machine is handed and in which order, the exit codes of every way a start
 * can end, and launchers whose description or appended data do not hold together.
 */
#include "LauncherFixture.h"

#include "LauncherWindow.h"
#include "ProgramDescription.h"

#include <sys/stat.h>

using kpt::Narrow;
using kpt::U16;

namespace {

// The list names the machine's library first. Tests that expect the program to run put a scripted
// machine under that name in \App, next to the launcher.
const char kszModules[] = "version 0x5901\nmodule kp180vm.dll 0x27 0\nmodule kp180cpl.dll 0 26\n";

class LauncherRunTest : public LauncherFixture {
protected:
    /* A launcher with a module list, an application library and an external-library blob. */
    std::u16string PutApplication(const std::string &extra = "")
    {
        std::ofstream(m_root + "/modules.txt") << kszModules;
        // The sizes matter: the test that checks the whole log computes the library's offset from
        // these 1000 bytes and the 13 bytes of the external blob written below.
        std::ofstream(m_root + "/app.kvl", std::ios::binary) << std::string(1000, 'A');
        std::ofstream(m_root + "/ext.bin", std::ios::binary) << "EXTERNAL-BLOB";
        return PutLauncher("--module-list-text @/modules.txt --app @/app.kvl --external @/ext.bin " + extra);
    }

    /* A launcher whose module list and blob fields are the description's own, changed by the
     * given setters (the patch tool writes them before anything it appends). */
    std::u16string PutDamagedApplication(const std::string &setters)
    {
        std::ofstream(m_root + "/app.kvl", std::ios::binary) << std::string(1000, 'A');
        return PutLauncher("--app @/app.kvl " + setters);
    }

    off_t FileSize(const std::u16string &devicePath) const
    {
        // The structure is zeroed first because the result of stat is not looked at: a file that
        // cannot be found gives a size of 0.
        struct stat st = {};
        stat(Host(Narrow(devicePath)).c_str(), &st);
        return st.st_size;
    }

    /* The first line of the log that starts with the prefix, or "". */
    static std::u16string LogLine(const std::u16string &log, const std::u16string &prefix)
    {
        // The newline in front of the prefix keeps a match in the middle of a line from counting.
        // The very first line has no newline before it, so it is compared separately below.
        size_t i = log.find(u"\n" + prefix);
        size_t iStart = log.compare(0, prefix.size(), prefix) == 0 ? 0 : (i == std::u16string::npos ? i : i + 1);
        if (iStart == std::u16string::npos)
            return u"";
        // When the line is the last one and has no newline, find gives npos. The count is then
        // still larger than the rest of the text, and substr stops at the end.
        return log.substr(iStart, log.find(u'\n', iStart) - iStart);
    }

    void ExpectOneMessage(const char16_t *pszText, const std::u16string &caption)
    {
        auto boxes = MessageBoxes();
        // An ASSERT leaves only this helper, not the test that called it. It is needed because the
        // lines below read boxes[0].
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, pszText);
        EXPECT_EQ(boxes[0].caption, caption);
        EXPECT_EQ(boxes[0].uType, static_cast<UINT>(MB_ICONHAND));
    }
};

TEST_F(LauncherRunTest, HandsEverythingOverInOrderAndEndsWithTheApplicationsExitCode)
{
    // The patch tool undoes one level of backslash escaping itself: the C++ literal passes two
    // backslashes before Data, and the machine is later handed a single one.
    std::u16string launcher = PutApplication("--wide 1618=Dockmate.KPP --slot FILEPATH/109=\\\\Data");
    // The test holds a handle of its own to the machine, so the library stays loaded and its log
    // readable after the launcher has let go of it.
    HMODULE hVm = PutVm("\\App\\kp180vm.dll");
    HMODULE hLauncher = Load(launcher);
    ASSERT_TRUE(hVm && hLauncher);

    EXPECT_EQ(RunLauncher(hLauncher, u"/x \"deux mots\""), 3);

    off_t cbFile = FileSize(launcher);
    // The application library is appended first and the 13-byte blob last, so the library starts
    // 1013 bytes before the end. A file of 5000 bytes would give offset 3987.
    std::u16string appOffset = U16(std::to_string(cbFile - 1000 - 13));
    // The log is compared as one text, so a call that is added, dropped or moved fails the test.
    // The lists and the application library come before DonneFinInit, the run follows it, and
    // SetParam 1012 closes the sequence.
    std::u16string expected =
        u"ListeDLL list=70:2a2a2a56524c206c6973742a2a2a01590100276b7031383076"
        u"6d2e646c6c0000 dir=\"\\App\\\"\n"
        u"SetParam 1007 0\n"
        u"ListeKVL blob=13:45585445524e414c2d424c4f42 dir=\"\\App\\\"\n"
        u"DonneKVL path=\"" +
        launcher + u"\" offset=" + appOffset +
        u"\n"
        u"DonneREP \"\\Data\"\n"
        u"DonneFinInit\n"
        u"SetParam 1028 18\n"
        u"RunResCmd mode=5 project=\"Dockmate.KPP\" cmd=\"/x \"deux mots\"\" -1 0\n"
        u"SetParam 1012 0\n";
    EXPECT_EQ(Narrow(VmLog(hVm)), Narrow(expected));
    EXPECT_TRUE(MessageBoxes().empty());
    EXPECT_EQ(DownloadsSinceSetUp(), 0);
    EXPECT_EQ(VmEntryRecord.hVm, nullptr) << "entries of the unloaded machine stay callable";
    EXPECT_EQ(LibereMutex(77), 77) << "no application object is current after the run";
}

TEST_F(LauncherRunTest, InitCopiesTheDescriptionForcesTheFrameworkFlagAndWritesTheProgramPath)
{
    // The flag is patched to 0 on purpose, so the 1 read after Init can only have been put there
    // by Init.
    std::u16string launcher = PutApplication("--u32 2168=0");
    HMODULE hVm = PutVm("\\App\\kp180vm.dll");
    HMODULE hLauncher = Load(launcher);
    ASSERT_TRUE(hVm && hLauncher);
    // The stages are called one by one here, Init, Run and then Term, because the state between
    // them cannot be seen through RunLauncher.
    CXLauncherApp app(hLauncher, nullptr, u"");
    int nExit = 0;
    ASSERT_TRUE(app.Init(&nExit));
    EXPECT_EQ(GetDescU32(app.Description(), DESC_USE_FRAMEWORK_DIR), 1u);
    WCHAR sz[DESC_PATH_CHARS + 1];
    nGetDescText(app.Description(), DESC_PROGRAM_PATH, DESC_PATH_CHARS, sz);
    // No program path was patched in, so Init fills the field with the launcher's own path, the
    // file that carries the application library.
    EXPECT_EQ(std::u16string(sz), launcher);
    EXPECT_EQ(app.GetModuleListBlock(), nullptr) << "the module list is freed once handed over";
    EXPECT_NE(app.GetObjectFactory(), nullptr);
    EXPECT_EQ(app.Run(), 3);
    // An empty command line reaches the machine as empty text. If the run line were not in the log
    // at all, LogLine would return "" and the search would fail as well.
    EXPECT_NE(LogLine(VmLog(hVm), u"RunResCmd").find(u"cmd=\"\""), std::u16string::npos);
    app.Term();
}

TEST_F(LauncherRunTest, AGivenProgramPathIsHandedOverAsItStands)
{
    std::u16string launcher = PutApplication("--wide 1052=\\\\Apps\\\\Lib.kvl");
    HMODULE hVm = PutVm("\\App\\kp180vm.dll");
    HMODULE hLauncher = Load(launcher);
    ASSERT_TRUE(hVm && hLauncher);
    EXPECT_EQ(RunLauncher(hLauncher), 3);
    // The first 33 characters end right after " off", so the path is checked in full while the
    // offset, which depends on the file's size, is left out.
    EXPECT_EQ(LogLine(VmLog(hVm), u"DonneKVL").substr(0, 33), u"DonneKVL path=\"\\Apps\\Lib.kvl\" off");
}

/* Each way a start can end: what the machine answers or lacks, the exit code, the message. */
struct STEndCase {
    // The name is more than a label: the loop compares it with "old platform" to decide when to
    // lower the system version, so renaming that row changes what it tests.
    const char *pszName;
    const char *pszVariant;
    // These answers are handed over only to variants that export FakeVm_SetAnswers. In rows with
    // other variants they have no effect.
    BOOL abAnswers[4]; // ListeDLL, ListeKVL, DonneKVL, Run
    // An empty text selects the complete application of PutApplication. Any other text goes to
    // PutDamagedApplication, which appends no module list and no blob that could replace the
    // patched fields.
    const char *pszPatch;
    int nExit;
    const char16_t *pszMessage; // null: no message
    const char16_t *pszLogEnd; // how the machine's log ends ("" when it stays empty)
};

// Most failures end with -1, but a machine that refuses an empty module list ends with 0. SetParam
// 1012 is sent even when the start fails. The log stays empty only in the rows for the old
// platform and the overlong module list, which stop before the machine is told anything.
const STEndCase kaEndCases[] = {
    {"module list refused", "kpt_fakevm_full.dll", {0, 1, 1, 1}, "", -1, nullptr, u"SetParam 1012 0\n"},
    {"external libraries refused", "kpt_fakevm_full.dll", {1, 0, 1, 1}, "", -1, nullptr, u"SetParam 1012 0\n"},
    {"application library refused", "kpt_fakevm_full.dll", {1, 1, 0, 1}, "", -1, nullptr, u"SetParam 1012 0\n"},
    {"program did not run", "kpt_fakevm_full.dll", {1, 1, 1, 0}, "", -1, nullptr, u"SetParam 1012 0\n"},
    {"empty module list refused", "kpt_fakevm_full.dll", {0, 1, 1, 1}, "--u32 1602=0", 0, nullptr,
     u"ListeDLL list=null dir=null\nSetParam 1012 0\n"},
    {"no run entry at all", "kpt_fakevm_norun.dll", {1, 1, 1, 1}, "", -1, nullptr, u"SetParam 1012 0\n"},
    {"no Execution entry", "kpt_fakevm_noexec.dll", {1, 1, 1, 1}, "", -1,
     u"Echec lors de l'initialisation de la DLL kp180vm.dll.\r\nFailure initializing kp180vm.dll.",
     u"SetParam 1012 0\n"},
    {"old platform", "kpt_fakevm_full.dll", {1, 1, 1, 1}, "", -1,
     u"L'application ne peut pas être lancée car cette plateforme mobile n'est pas supportée.\r\n"
     u"The application cannot be started because this mobile platform is not supported.",
     u""},
    {"blob beyond the end of the file", "kpt_fakevm_full.dll", {1, 1, 1, 1}, "--u64 0=99999999 --u32 1606=13", -1,
     u"Le fichier exécutable n'est pas valide.\r\nLes informations sur les Bibliothèques externes sont erronées.\r\n"
     u"Invalid program file.\r\nBad information on external libraries.",
     u"SetParam 1012 0\n"},
    {"blob size beyond any file", "kpt_fakevm_full.dll", {1, 1, 1, 1}, "--u32 1606=4294967295", -1,
     u"Le fichier exécutable n'est pas valide.\r\nLes informations sur les Bibliothèques externes sont erronées.\r\n"
     u"Invalid program file.\r\nBad information on external libraries.",
     u"SetParam 1012 0\n"},
    {"module list longer than its resource", "kpt_fakevm_full.dll", {1, 1, 1, 1}, "--u32 1602=30000", -1,
     u"Le fichier exécutable n'est pas valide.\r\nLes informations sur les Bibliothèques externes sont erronées.\r\n"
     u"Invalid program file.\r\nBad information on external libraries.",
     u""},
};

TEST_F(LauncherRunTest, EveryEndHasItsExitCodeAndMessage)
{
    for (const STEndCase &c : kaEndCases) {
        SCOPED_TRACE(c.pszName);
        // The index comes from the address of c, which is why the loop takes the row by reference.
        // The name must be set before the launcher is put in place, since file, caption and mutex
        // are all derived from it.
        m_name = std::string("E") + std::to_string(getpid()) + "_" + std::to_string(&c - kaEndCases) + ".exe";
        std::u16string launcher = c.pszPatch[0] ? PutDamagedApplication(c.pszPatch) : PutApplication();
        std::string vmPath = "\\App\\kp180vm.dll";
        PutModule(c.pszVariant, vmPath);
        // A fresh file for each case: each case's machine starts with an empty log.
        std::string vmCopy = "\\App\\vm" + std::to_string(&c - kaEndCases) + ".dll";
        PutModule(c.pszVariant, vmCopy);
        // Renaming replaces the directory entry instead of rewriting the old file, so the path now
        // leads to a new file and the loader does not take it for the machine of an earlier row.
        rename(Host(vmCopy).c_str(), Host(vmPath).c_str());
        HMODULE hVm = Load(U16(vmPath));
        HMODULE hLauncher = Load(launcher);
        ASSERT_TRUE(hVm && hLauncher);
        if (GetProcAddressA(hVm, "FakeVm_SetAnswers"))
            VmAnswers(hVm, c.abAnswers[0], c.abAnswers[1], c.abAnswers[2], c.abAnswers[3], 3);
        // ExpectOneMessage wants exactly one box, so those of earlier rows have to go first.
        KpCtl_ClearMessageBoxes();
        if (std::string(c.pszName) == "old platform")
            KpCtl_SetVersion(3, 0, 0, 3);

        EXPECT_EQ(RunLauncher(hLauncher), c.nExit);

        // The version is put back right after the start, so that the rows after "old platform" do
        // not run on version 3 too.
        KpCtl_ResetSystemInfo();
        if (c.pszMessage) {
            ExpectOneMessage(c.pszMessage, launcher);
        } else {
            EXPECT_TRUE(MessageBoxes().empty());
        }
        std::u16string log = VmLog(hVm), end = c.pszLogEnd;
        if (end.empty()) {
            EXPECT_EQ(Narrow(log), "");
        } else {
            // Only the end of the log is compared. With a log of 100 characters and the 16 of
            // "SetParam 1012 0\n" the comparison starts at 84. A log shorter than the expected end
            // is taken whole, so substr is never given a position beyond it.
            EXPECT_EQ(Narrow(log.substr(log.size() > end.size() ? log.size() - end.size() : 0)), Narrow(end));
        }
        EXPECT_EQ(KpCtl_GetNamedObjectHolders(1, U16(m_name).c_str()), 0u) << "the single-instance mutex stays held";
        // Both modules are unloaded before the next row loads its own, and the list is then
        // cleared so that it keeps no handle that was already freed.
        FreeLibrary(hVm);
        FreeLibrary(hLauncher);
        m_modules.clear();
    }
}

TEST_F(LauncherRunTest, WithoutTheCommandEntryTheOlderRunEntryIsUsed)
{
    std::u16string launcher = PutApplication("--wide 1618=Projet.KPP");
    HMODULE hVm = PutVm("\\App\\kp180vm.dll", "kpt_fakevm_partial.dll");
    HMODULE hLauncher = Load(launcher);
    ASSERT_TRUE(hVm && hLauncher);
    EXPECT_EQ(RunLauncher(hLauncher, u"-a"), 3);
    std::u16string log = VmLog(hVm);
    // The prefix "RunRes" would also find a RunResCmd line, but the comparison covers the whole
    // line, so only the older entry satisfies it.
    EXPECT_EQ(LogLine(log, u"RunRes"), u"RunRes mode=5 project=\"Projet.KPP\" cmd=\"-a\"");
    EXPECT_EQ(log.find(u"SetParam"), std::u16string::npos);
    EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(LauncherRunTest, AMissingMachineEndsWithZeroTheMessageAndOneDownloadOffer)
{
    HMODULE hLauncher = Load(PutApplication());
    ASSERT_NE(hLauncher, nullptr);
    // No machine was put on the device. This end gives 0, unlike a machine that is found but fails
    // to initialize, which gives -1.
    EXPECT_EQ(RunLauncher(hLauncher), 0);
    ExpectOneMessage(u"Impossible de trouver la DLL kp180vm.dll.\r\nUnable to find kp180vm.dll DLL.",
                     U16("\\App\\" + m_name));
    EXPECT_EQ(DownloadsSinceSetUp(), 1);
    // The registry key is named after the launcher without its last four characters: "E12.exe"
    // becomes "E12". An offer made because no machine was found leaves no LAST_FRAMEWORK value
    // there.
    EXPECT_FALSE(RegValueExists(HKEY_CURRENT_USER,
                                u"SOFTWARE\\Orsolan\\Corvan Mobile\\18.0\\APPLI\\" + U16(m_name.substr(0, m_name.size() - 4)),
                                u"LAST_FRAMEWORK"));
}

TEST_F(LauncherRunTest, AnOutdatedMachineIsOfferedForDownloadAndStillRuns)
{
    HMODULE hVm = PutVm("\\App\\kp180vm.dll", "kpt_fakevm_old.dll");
    HMODULE hLauncher = Load(PutApplication());
    ASSERT_TRUE(hVm && hLauncher);
    EXPECT_EQ(RunLauncher(hLauncher), 3);
    EXPECT_EQ(DownloadsSinceSetUp(), 1);
}

TEST_F(LauncherRunTest, AnAlreadyOfferedVersionIsNotOfferedAgain)
{
    // The value is written before the start. The machine is the same outdated variant as in the
    // test above, so the registry value alone accounts for the count of 0 instead of 1.
    SetRegText(HKEY_CURRENT_USER, u"SOFTWARE\\Orsolan\\Corvan Mobile\\18.0\\APPLI\\" + U16(m_name.substr(0, m_name.size() - 4)),
               u"LAST_FRAMEWORK", u"06f180036F");
    HMODULE hVm = PutVm("\\App\\kp180vm.dll", "kpt_fakevm_old.dll");
    HMODULE hLauncher = Load(PutApplication());
    ASSERT_TRUE(hVm && hLauncher);
    EXPECT_EQ(RunLauncher(hLauncher), 3);
    EXPECT_EQ(DownloadsSinceSetUp(), 0);
}

TEST_F(LauncherRunTest, ALauncherWithShortResourcesIsAnInvalidProgram)
{
    HMODULE hLauncher = Load(PutLauncher("", "kpt_launcher_short.dll"));
    ASSERT_NE(hLauncher, nullptr);
    EXPECT_EQ(RunLauncher(hLauncher), -1);
    ExpectOneMessage(kszMsgInvalidProgram, U16("\\App\\" + m_name));
}

TEST_F(LauncherRunTest, AModuleWithoutAnyDescriptionIsAnInvalidProgram)
{
    // A machine library serves as the program here, a loadable module that carries no launcher
    // description. The message is titled with that module's path.
    PutModule("kpt_fakevm_full.dll", "\\App\\plain.dll");
    HMODULE hPlain = Load(u"\\App\\plain.dll");
    ASSERT_NE(hPlain, nullptr);
    EXPECT_EQ(RunLauncher(hPlain), -1);
    ExpectOneMessage(kszMsgInvalidProgram, u"\\App\\plain.dll");
}

/* The exported Run reads the process's own image: the test program's description names
 * kp180vm.dll, which this device does not have. */
TEST_F(LauncherRunTest, TheExportedRunStartsTheProcessesOwnImage)
{
    // The leading :: is needed: inside a test body a plain Run would find the member of the gtest
    // base class before the exported function.
    EXPECT_EQ(::Run(), 0);
    auto boxes = MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kszMsgVmNotFound);
    EXPECT_EQ(gpCurrentLauncherApp, nullptr);
}

} // namespace

namespace {

// Deriving from the other fixture gives access to PutApplication under a suite name of its own. It
// does not run that fixture's tests again.
class LauncherCursorTest : public LauncherRunTest {};

/* The wait cursor is up from the start of Init until the machine says its start-up is done (the
 * scripted machine says so as soon as it is told how), or until the end when it never says so. */
TEST_F(LauncherCursorTest, TheWaitCursorLastsUntilTheMachineHasStarted)
{
    HCURSOR hArrow = LoadCursorW(nullptr, IDC_ARROW), hWait = LoadCursorW(nullptr, IDC_WAIT);
    const struct {
        const char *pszVariant;
        HCURSOR hAfterInit;
    } cases[] = {{"kpt_fakevm_full.dll", hArrow}, {"kpt_fakevm_partial.dll", hWait}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pszVariant);
        m_name = std::string("Cursor") + std::to_string(getpid()) + "_" + std::to_string(&c - cases) + ".exe";
        std::string vm = "\\App\\vm" + std::to_string(&c - cases) + ".dll";
        PutModule(c.pszVariant, vm);
        rename(Host(vm).c_str(), Host("\\App\\kp180vm.dll").c_str());
        HMODULE hLauncher = Load(PutApplication());
        ASSERT_NE(hLauncher, nullptr);
        // The arrow is set before the application object exists, so a wait cursor seen after Init
        // was put up during this pass.
        SetCursor(hArrow);
        CXLauncherApp app(hLauncher, nullptr, u"");
        int nExit = 0;
        ASSERT_TRUE(app.Init(&nExit));
        EXPECT_EQ(GetCursor(), c.hAfterInit);
        // Term is called without Run. For the partial machine, whose wait cursor is still up, this
        // is the step that brings the arrow back.
        app.Term();
        EXPECT_EQ(GetCursor(), hArrow);
    }
}

TEST_F(LauncherRunTest, AFailingVersionQueryLetsTheStartGoOn)
{
    KpCtl_SetVersionFailure(ERROR_INVALID_PARAMETER);
    HMODULE hVm = PutVm("\\App\\kp180vm.dll");
    HMODULE hLauncher = Load(PutApplication());
    ASSERT_TRUE(hVm && hLauncher);
    EXPECT_EQ(RunLauncher(hLauncher), 3);
    // The failure is lifted before a version is set, so the second start gets a real answer, 4.20.
    // Together with the "old platform" row this places the limit above version 3.0 and no higher
    // than 4.20.
    KpCtl_SetVersionFailure(0);
    KpCtl_SetVersion(4, 20, 0, 3);
    EXPECT_EQ(RunLauncher(hLauncher), 3) << "version 4 is supported";
    EXPECT_TRUE(MessageBoxes().empty());
}

} // namespace

namespace {

/* Descriptions of random bytes (a few fields set so that the start gets further each time):
 * whatever they hold, the start ends with a result and never crashes. */
TEST_F(LauncherRunTest, RandomDescriptionsEndCleanly)
{
    HMODULE hVm = PutVm("\\App\\kp180vm.dll");
    ASSERT_NE(hVm, nullptr);
    // The seed is fixed, so every run builds the same 24 descriptions and a failing index can be
    // repeated. It must not be 0, because this xorshift generator would then return 0 forever.
    uint32_t nState = 0x2545F491;
    auto next = [&nState]() {
        nState ^= nState << 13;
        nState ^= nState >> 17;
        nState ^= nState << 5;
        return nState;
    };
    int nRuns = 0;
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        std::string description(4304, '\0');
        for (char &c : description)
            c = static_cast<char>(next());
        std::ofstream(m_root + "/desc.bin", std::ios::binary) << description;
        std::string setters = "--description @/desc.bin";
        // The divisors overlap: 0 and 12 get all four groups of settings, 6 and 18 get every group
        // but the one for multiples of 4, and 1 or 5 get none and stay fully random.
        if (i % 2 == 0)
            setters += " --wide 8=kp180vm.dll";
        if (i % 3 == 0)
            setters += " --u32 1602=" + std::to_string(next() % 800);
        if (i % 4 == 0)
            setters += " --u32 1614=1 --u32 2148=0";
        if (i % 6 == 0)
            setters += " --u32 1606=0 --u64 2140=0"; // no blob: these starts reach the run
        m_name = "Random" + std::to_string(getpid()) + "_" + std::to_string(i) + ".exe";
        HMODULE hLauncher = Load(PutLauncher(setters));
        ASSERT_NE(hLauncher, nullptr);
        KpCtl_ClearMessageBoxes();
        int nExit = RunLauncher(hLauncher);
        EXPECT_TRUE(nExit == -1 || nExit == 0 || nExit == 3) << nExit;
        nRuns += nExit == 3 ? 1 : 0;
        EXPECT_LE(MessageBoxes().size(), 1u);
        EXPECT_EQ(VmEntryRecord.hVm, nullptr);
    }
    // Without this check the test would also pass if every description were turned away early and
    // the later stages were never reached.
    EXPECT_GT(nRuns, 0) << "no random start got as far as the run";
}

} // namespace

namespace {

TEST_F(LauncherRunTest, WinMainRegistersTheLauncherClassAndLeavesNothingBehind)
{
    HMODULE hVm = PutVm("\\App\\kp180vm.dll");
    HMODULE hLauncher = Load(PutApplication());
    ASSERT_TRUE(hVm && hLauncher);
    // A class left by an earlier start would hide a missing registration, so it is removed first
    // and its presence afterwards is the work of WinMain.
    UnregisterClassW(u"KVEXEWnd", nullptr);
    HMODULE hKept = ghLauncherInstance;
    // The command line is a local array because WinMain takes a pointer to writable characters,
    // which a literal does not provide.
    WCHAR szCommandLine[] = u"/w";
    EXPECT_EQ(WinMain(hLauncher, nullptr, szCommandLine, SW_SHOWNORMAL), 3);
    EXPECT_EQ(ghLauncherInstance, hLauncher);
    ghLauncherInstance = hKept;
    WNDCLASSW wc = {};
    ASSERT_TRUE(GetClassInfoW(nullptr, u"KVEXEWnd", &wc));
    EXPECT_EQ(wc.lpfnWndProc, &HandOverWindowProc);
    EXPECT_EQ(wc.style, static_cast<UINT>(CS_DBLCLKS));
    EXPECT_EQ(wc.cbWndExtra, 4);
    // The window map is gone after WinMain while the window class stays registered, which is why
    // the test removes the class itself at the end.
    EXPECT_EQ(gpWindowMap, nullptr);
    EXPECT_EQ(gdwLauncherRunning, 0u);
    EXPECT_EQ(gpCurrentLauncherApp, nullptr);
    EXPECT_NE(VmLog(hVm).find(u"cmd=\"/w\""), std::u16string::npos);
    UnregisterClassW(u"KVEXEWnd", nullptr);
}

} // namespace
