/*
 * The search for the virtual machine, rule by rule and in its order, with the registry and the
 * files of a device of the test's own; the version test; the framework directory's rules.
 */
#include "LauncherFixture.h"

#include "ProgramDescription.h"

using kpt::Narrow;
using kpt::U16;

namespace {

// Exercises the launcher's choice of a virtual machine on a prepared device. A test lays out
// module files, registry values and description fields, calls a locating or version function, and
// checks its result together with LauncherGlobals, VmLocation and the count of download calls.
// These functions get few arguments and rely on the application object's description and the
// globals, so SetUp creates that object first. The last two tests run the whole launcher with a
// settings file beside it.
const char16_t kszFrameworkKey[] = u"Software\\Orsolan\\Corvan Mobile\\18.0";

// The application object is deleted before the base class tears down. A test that runs the whole
// launcher deletes it earlier and sets m_pApp to null, which makes the later delete harmless.
class VmLocateTest : public LauncherFixture {
protected:
    void SetUp() override
    {
        LauncherFixture::SetUp();
        m_hLauncher = Load(PutLauncher());
        m_pApp = new CXLauncherApp(m_hLauncher, nullptr, u"");
        SetDescU32(m_pApp->Description(), DESC_USE_FRAMEWORK_DIR, 1);
        SetDescText(m_pApp->Description(), DESC_FRAMEWORK_VERSION, DESC_VERSION_CHARS, u"06F180036f");
    }

    void TearDown() override
    {
        delete m_pApp;
        LauncherFixture::TearDown();
    }

    std::string VmDirectory() const
    {
        return LauncherGlobals.pszVmDirectory ? Narrow(LauncherGlobals.pszVmDirectory) : "(null)";
    }

    HMODULE m_hLauncher = nullptr;
    CXLauncherApp *m_pApp = nullptr;
};

/* One layout of the device and where the search must end. */
struct STLocateCase {
    const char *pszName;
    // A name marked '#' receives a plain text file, which exists but cannot be loaded as a
    // library.
    const char *apszVmFiles[2];   // device paths that receive the machine (the old one when marked '!')
    const char16_t *pszSettingsPath;
    const char16_t *pszChemin;    // CHEMIN of the framework key, or null
    DWORD dwSkipFrameworkDir;
    DWORD dwUseFrameworkDir;
    bool bLoaded;
    const char *pszVmDirectory;
    // In the table below 0 goes with the launcher's directory, 1 with a settings path or the
    // system search, and 2 with the framework directory, whether found or chosen as install
    // target.
    DWORD dwLocation;
    DWORD dwFromSettings;
    LONG nDownloads;
};

// Rows with two files fix the order: settings path before launcher directory, launcher directory
// before framework directory. The old machine is taken without a download from the settings path;
// in the launcher directory it causes one download call and is still returned. When nothing is
// found the result is null, yet a directory is recorded as install target. Skipping the framework
// search does not change that target, while turning the framework directory off does.
const STLocateCase kaLocateCases[] = {
    {"settings path, never version-tested", {"!\\Other\\vm.dll", "\\App\\kp180vm.dll"}, u"\\Other\\vm.dll", nullptr, 0,
     1, true, "\\Other\\", 1, 1, 0},
    {"settings path naming a directory", {"\\App\\kp180vm.dll", nullptr}, u"\\Other", nullptr, 0, 1, true, "\\App\\",
     0, 0, 0},
    {"settings path naming nothing", {"\\App\\kp180vm.dll", nullptr}, u"\\Other\\none.dll", nullptr, 0, 1, true,
     "\\App\\", 0, 0, 0},
    {"settings path naming no library", {"\\App\\kp180vm.dll", "#\\Other\\text.dll"}, u"\\Other\\text.dll", nullptr,
     0, 1, true, "\\App\\", 0, 0, 0},
    {"launcher directory before the framework", {"\\App\\kp180vm.dll", "\\Windows\\Orsolan\\KV18.0\\kp180vm.dll"},
     u"", nullptr, 0, 1, true, "\\App\\", 0, 0, 0},
    {"outdated in the launcher directory", {"!\\App\\kp180vm.dll", nullptr}, u"", nullptr, 0, 1, true, "\\App\\", 0, 0,
     1},
    {"default framework directory", {"\\Windows\\Orsolan\\KV18.0\\kp180vm.dll", nullptr}, u"", nullptr, 0, 1, true,
     "\\Windows\\Orsolan\\KV18.0\\", 2, 0, 0},
    {"framework directory from the registry", {"\\FW\\kp180vm.dll", nullptr}, u"", u"\\FW", 0, 1, true, "\\FW\\", 2,
     0, 0},
    {"registry naming nothing: default directory", {"\\Windows\\Orsolan\\KV18.0\\kp180vm.dll", nullptr}, u"",
     u"\\Missing", 0, 1, true, "\\Windows\\Orsolan\\KV18.0\\", 2, 0, 0},
    {"system search", {"\\Windows\\kp180vm.dll", nullptr}, u"", nullptr, 0, 1, true, "\\Windows\\", 1, 0, 0},
    {"nowhere: framework directory is the install target", {nullptr, nullptr}, u"", nullptr, 0, 1, false,
     "\\Windows\\Orsolan\\KV18.0\\", 2, 0, 1},
    {"nowhere, framework search skipped: still the install target", {nullptr, nullptr}, u"", nullptr, 1, 1, false,
     "\\Windows\\Orsolan\\KV18.0\\", 2, 0, 1},
    {"nowhere, no framework directory: launcher directory", {nullptr, nullptr}, u"", nullptr, 0, 0, false, "\\App\\",
     0, 0, 1},
};

TEST_F(VmLocateTest, FollowsEveryRuleInItsOrder)
{
    for (const STLocateCase &c : kaLocateCases) {
        SCOPED_TRACE(c.pszName);
        std::string cmd = "rm -rf '" + Host("\\Other") + "' '" + Host("\\FW") + "' '" + Host("\\Windows") +
                          "'/* '" + Host("\\App") + "/kp180vm.dll'";
        ASSERT_EQ(system(cmd.c_str()), 0);
        KpCtl_ResetRegistry();
        for (const char *pszFile : c.apszVmFiles) {
            if (!pszFile)
                continue;
            std::string path = pszFile[0] == '!' || pszFile[0] == '#' ? pszFile + 1 : pszFile;
            MakeDir(path.substr(0, path.rfind('\\')));
            if (pszFile[0] == '#')
                PutFile(path, "not a library");
            else
                PutModule(pszFile[0] == '!' ? "kpt_fakevm_old.dll" : "kpt_fakevm_full.dll", path);
        }
        if (c.pszChemin)
            SetRegText(HKEY_LOCAL_MACHINE, kszFrameworkKey, u"CHEMIN", c.pszChemin);
        SetDescU32(m_pApp->Description(), DESC_SKIP_FRAMEWORK_DIR, c.dwSkipFrameworkDir);
        SetDescU32(m_pApp->Description(), DESC_USE_FRAMEWORK_DIR, c.dwUseFrameworkDir);
        LONG nBefore = GetDownloadFrameworkCallCount();

        HMODULE h = LocateAndLoadVm(u"kp180vm.dll", c.pszSettingsPath);

        EXPECT_EQ(h != nullptr, c.bLoaded);
        EXPECT_EQ(VmDirectory(), c.pszVmDirectory);
        EXPECT_EQ(VmLocation, c.dwLocation);
        EXPECT_EQ(LauncherGlobals.dwVmFromSettings, c.dwFromSettings);
        EXPECT_EQ(GetDownloadFrameworkCallCount() - nBefore, c.nDownloads);
        if (h) {
            WCHAR sz[MAX_PATH + 1] = {};
            GetModuleFileNameW(h, sz, MAX_PATH);
            std::string loaded = Narrow(sz);
            // Checks the file really loaded, not only the directory the search recorded. The +1
            // keeps the closing backslash that the expected directories have.
            EXPECT_EQ(loaded.substr(0, loaded.rfind('\\') + 1), c.pszVmDirectory);
            // Later rows put other files at the same paths; a module still loaded could be found
            // in place of the new file.
            FreeLibrary(h);
        }
    }
}

TEST_F(VmLocateTest, AModuleOfAnotherNameIsFoundThroughItsOwnRegistryKey)
{
    MakeDir("\\Mods");
    PutModule("kpt_fakevm_full.dll", "\\Mods\\kpvm2.dll");
    SetRegText(HKEY_LOCAL_MACHINE, u"Software\\Orsolan\\Corvan Mobile\\18.0\\kpvm2.dll", u"CHEMIN", u"\\Mods");
    WCHAR sz[MAX_PATH + 1];
    // The lookup ignores case: KPVM2.DLL finds the key kpvm2.dll. The directory comes back as
    // registered, without an added backslash, and the search below records it in that form too. A
    // failed lookup must leave an empty string.
    ASSERT_TRUE(GetDllDirectory(sz, u"KPVM2.DLL"));
    EXPECT_EQ(std::u16string(sz), u"\\Mods");
    EXPECT_FALSE(GetDllDirectory(sz, u"other.dll"));
    EXPECT_EQ(sz[0], 0);
    HMODULE h = LocateAndLoadVm(u"kpvm2.dll", u"");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(VmDirectory(), "\\Mods");
    EXPECT_EQ(VmLocation, 2u);
    FreeLibrary(h);
}

TEST_F(VmLocateTest, TheDefaultFrameworkDirectoryFollowsTheRegistryAndTheStorageCard)
{
    // A registry path is taken only if it exists, and a framework in Windows goes before one on
    // the storage card. For the card its WINDOWS folder is enough, so the result may name a
    // directory that does not exist yet. It ends in one backslash.
    const struct {
        const char *pszName;
        const char16_t *pszChemin;
        const char *apszDirs[2];
        const char16_t *pszResult;
    } cases[] = {
        {"nothing exists: the Windows folder's form", nullptr, {nullptr, nullptr}, u"\\Windows\\Orsolan\\KV18.0\\"},
        {"registry path that exists", u"\\FW\\", {"\\FW", nullptr}, u"\\FW\\"},
        {"registry path that does not exist", u"\\FW", {nullptr, nullptr}, u"\\Windows\\Orsolan\\KV18.0\\"},
        {"empty registry path", u"", {nullptr, nullptr}, u"\\Windows\\Orsolan\\KV18.0\\"},
        {"storage card framework", nullptr, {"\\storage card\\Orsolan\\KV18.0", nullptr},
         u"\\storage card\\Orsolan\\KV18.0\\"},
        {"storage card with its Windows folder", nullptr, {"\\storage card\\WINDOWS", nullptr},
         u"\\storage card\\Orsolan\\KV18.0\\"},
        {"framework in Windows wins", nullptr, {"\\Windows\\Orsolan\\KV18.0", "\\storage card\\Orsolan\\KV18.0"},
         u"\\Windows\\Orsolan\\KV18.0\\"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pszName);
        std::string cmd = "rm -rf '" + Host("\\FW") + "' '" + Host("\\storage card") + "' '" + Host("\\Windows") +
                          "/Orsolan'";
        ASSERT_EQ(system(cmd.c_str()), 0);
        KpCtl_ResetRegistry();
        if (c.pszChemin)
            SetRegText(HKEY_LOCAL_MACHINE, kszFrameworkKey, u"CHEMIN", c.pszChemin);
        for (const char *pszDir : c.apszDirs) {
            if (pszDir)
                MakeDir(pszDir);
        }
        WCHAR sz[MAX_PATH + 1];
        GetDefaultFrameworkDir(sz);
        EXPECT_EQ(Narrow(sz), Narrow(c.pszResult));
    }
}

/* A registry path is taken only when it still fits MAX_PATH with its closing backslash. */
TEST_F(VmLocateTest, AFrameworkPathTooLongForItsBackslashIsNotTaken)
{
    // Split in two parts because common Linux file systems allow at most 255 bytes in one name.
    // With the added backslash 259 becomes 260, which is MAX_PATH; the other path would reach 261.
    // Both directories exist, so length alone decides.
    std::string fits = "\\" + std::string(200, 'd') + "\\" + std::string(57, 'e');   // 259 characters
    std::string tooLong = "\\" + std::string(200, 'd') + "\\" + std::string(58, 'f'); // 260 characters
    MakeDir(fits);
    MakeDir(tooLong);
    WCHAR sz[MAX_PATH + 1];
    SetRegText(HKEY_LOCAL_MACHINE, kszFrameworkKey, u"CHEMIN", U16(fits));
    GetDefaultFrameworkDir(sz);
    EXPECT_EQ(Narrow(sz), fits + "\\");
    SetRegText(HKEY_LOCAL_MACHINE, kszFrameworkKey, u"CHEMIN", U16(tooLong));
    GetDefaultFrameworkDir(sz);
    EXPECT_EQ(Narrow(sz), "\\Windows\\Orsolan\\KV18.0\\");
}

TEST_F(VmLocateTest, VersionViStringComesFromTheVersionBlock)
{
    PutModule("kpt_fakevm_full.dll", "\\App\\full.dll");
    PutModule("kpt_fakevm_partial.dll", "\\App\\partial.dll");
    PutFile("\\App\\text.dll", "no ELF here");
    const std::u16string launcher = u"\\App\\" + U16(m_name);
    // cch counts the closing zero: 20 leaves 19 characters and 5 leaves 06F1, and a cut text is
    // still a success. A failure leaves an empty text.
    const struct {
        const char16_t *pszPath;
        int cch;
        BOOL bOk;
        const char16_t *pszText;
    } cases[] = {
        {u"\\App\\full.dll", 20, TRUE, u"06F180036f"},
        {u"\\App\\partial.dll", 20, TRUE, u"06F180036f-ABCDEFGH"}, // 25 characters cut to 19, from 040904E4
        {u"\\App\\full.dll", 5, TRUE, u"06F1"},
        {u"\\App\\missing.dll", 20, FALSE, u""},
        {u"\\App\\text.dll", 20, FALSE, u""},
        {launcher.c_str(), 20, FALSE, u""}, // a version block without VersionVI
    };
    for (const auto &c : cases) {
        WCHAR sz[32] = {u'?'};
        EXPECT_EQ(GetVersionViString(c.pszPath, sz, c.cch), c.bOk) << Narrow(c.pszPath);
        EXPECT_EQ(Narrow(sz), Narrow(c.pszText)) << Narrow(c.pszPath);
    }
}

TEST_F(VmLocateTest, TheFrameworkIsOutdatedOnlyForANewerUnofferedCode)
{
    PutModule("kpt_fakevm_full.dll", "\\App\\kp180vm.dll"); // its code: 06F180036f
    // IsFrameworkOutdated receives only a file name and relies on this global directory, which is
    // set by hand because no search has run.
    bSetGlobalText(&LauncherGlobals.pszVmDirectory, u"\\App");
    std::u16string appliKey = u"SOFTWARE\\Orsolan\\Corvan Mobile\\18.0\\APPLI\\" + U16(m_name.substr(0, m_name.size() - 4));
    // Codes are compared from the fourth character on: ABC180036f equals the installed 06F180036f,
    // ABC180037f is newer. Letter case, # signs and trailing blanks do not count, so #06F18#0037f
    // reads as 06F180037f. A code that is empty, too short or starts with a character outside
    // hexadecimal is not outdated. Nor is a newer code that was the last one offered, again judged
    // from the fourth character: ZZZ180037f silences 06F180037f, 06F180036f does not.
    const struct {
        const char16_t *pszNeeded;
        const char16_t *pszLastOffered; // null: no key
        BOOL bOutdated;
    } cases[] = {
        {u"06F180036f", nullptr, FALSE},   {u"06F180037f", nullptr, TRUE},    {u"06f180036F", nullptr, FALSE},
        {u"ABC180036f", nullptr, FALSE},   {u"ABC180037f", nullptr, TRUE},    {u"xxxxxxxxxx", nullptr, FALSE},
        {u"X6F180099f", nullptr, FALSE},   {u"06F180037f  ", nullptr, TRUE},  {u"#06F18#0037f", nullptr, TRUE},
        {u"06F180035f", nullptr, FALSE},   {u"06F180037f", u"06F180037F", FALSE},
        {u"06F180037f", u"ZZZ180037f", FALSE}, {u"06F180037f", u"06F180036f", TRUE},
        {u"06F180037f", u"", TRUE},        {u"06", nullptr, FALSE},           {u"", nullptr, FALSE},
        // what the download records for a code holding "#": the code as the description has it
        {u"#06F18#0037f", u"#06F18#0037f", FALSE}, {u"06F180037f ", u"06F18#0037F", FALSE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Narrow(c.pszNeeded) + " / " + (c.pszLastOffered ? Narrow(c.pszLastOffered) : "-"));
        // Removes the offer of the previous row, which could otherwise hide a newer code in a row
        // that has none.
        KpCtl_ResetRegistry();
        if (c.pszLastOffered)
            SetRegText(HKEY_CURRENT_USER, appliKey, u"LAST_FRAMEWORK", c.pszLastOffered);
        SetDescText(m_pApp->Description(), DESC_FRAMEWORK_VERSION, DESC_VERSION_CHARS, c.pszNeeded);
        EXPECT_EQ(IsFrameworkOutdated(u"kp180vm.dll"), c.bOutdated);
    }
    SetDescText(m_pApp->Description(), DESC_FRAMEWORK_VERSION, DESC_VERSION_CHARS, u"06F180037f");
    EXPECT_FALSE(IsFrameworkOutdated(u"missing.dll")) << "no version block: not outdated";
}

TEST_F(VmLocateTest, BindingTakesWhatIsThereAndLeavesTheRestNull)
{
    PutModule("kpt_fakevm_partial.dll", "\\App\\partial.dll");
    HMODULE h = Load(u"\\App\\partial.dll");
    ASSERT_NE(h, nullptr);
    // This module lacks some entry points, and binding still returns 1. The missing ones must be
    // null, because that is how a caller can tell that it may not call them.
    EXPECT_EQ(BindVmExports(h), 1);
    EXPECT_EQ(VmEntryRecord.hVm, h);
    EXPECT_NE(VmEntryRecord.pfnRunRes, nullptr);
    EXPECT_NE(VmEntryRecord.pfnListeDll, nullptr);
    EXPECT_NE(VmEntryRecord.pfnListeKvl, nullptr);
    EXPECT_NE(VmEntryRecord.pfnDonneKvl, nullptr);
    EXPECT_EQ(VmEntryRecord.pfnRunResCmd, nullptr);
    EXPECT_EQ(VmEntryRecord.pfnSetParam, nullptr);
    EXPECT_EQ(VmEntryRecord.pfnDonneFinInit, nullptr);
    EXPECT_EQ(VmEntryRecord.pfnDonneRep, nullptr);
    EXPECT_EQ(VmEntryRecord.pfnInitGoRequete, nullptr);
    // The record is global; clearing it keeps this module's handle and function pointers from
    // reaching a later test.
    VmEntryRecord = STVmEntryRecord{};
}

/* A machine named by the settings file receives no module list. */
TEST_F(VmLocateTest, AMachineFromTheSettingsFileGetsNoModuleList)
{
    MakeDir("\\Other");
    HMODULE hVm = PutVm("\\Other\\vm.dll", "kpt_fakevm_old.dll");
    std::string title = m_name.substr(0, m_name.size() - 4);
    PutFile("\\App\\" + title + ".kx", "[FRAMEWORK]\r\nVMPATH = \\Other\\vm.dll\r\n");
    delete m_pApp;
    m_pApp = nullptr;
    EXPECT_EQ(RunLauncher(m_hLauncher), -1) << "the delivered description's blob lies beyond this file";
    std::u16string log = VmLog(hVm);
    // Only the first line of the log is compared, the call that would hand over the list. The old
    // machine gets that far because a settings path is not version-tested.
    EXPECT_EQ(log.substr(0, log.find(u'\n')), u"ListeDLL list=null dir=\"\\Other\\\"");
    EXPECT_EQ(DownloadsSinceSetUp(), 0);
}

/* A settings path too long for its 260 characters is no path: cut, it named a machine the
 * settings file does not name. */
TEST_F(VmLocateTest, ASettingsPathLongerThanAPathIsIgnoredNotCut)
{
    // The directory has 7 + 245 characters and the file part adds 7, which makes 259.
    const std::string dir = "\\Other\\" + std::string(245, 'd');
    const std::string cut = dir + "\\vm.dll"; // 259 characters: what a cut to 260 leaves
    ASSERT_EQ(cut.size(), 259u);
    MakeDir(dir);
    HMODULE hVm = PutVm(cut, "kpt_fakevm_old.dll");
    std::string title = m_name.substr(0, m_name.size() - 4);
    // The added x makes 260 characters, 261 with the closing zero. Cutting to a buffer of 260
    // would drop exactly this x and name the machine placed above, so an empty log shows that no
    // cut path was used.
    PutFile("\\App\\" + title + ".kx", "[FRAMEWORK]\r\nVMPATH = " + cut + "x\r\n");
    delete m_pApp;
    m_pApp = nullptr;
    RunLauncher(m_hLauncher);
    EXPECT_EQ(VmLog(hVm), u"") << "the machine at the cut path was used";
    EXPECT_EQ(LauncherGlobals.dwVmFromSettings, 0u);
}

} // namespace
