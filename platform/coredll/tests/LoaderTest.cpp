/*
 * The module loader: DllMain at the first load and the last free, a refusing DllMain, symbols
 * answered only for the module that defines them, the device's module search, and
 * GetModuleFileNameW's paths and truncation.  The kpt_* modules record their DllMain calls in
 * KPT_EVENTS.
 */
#include <kpctl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Loads real module files by name and compares the handles, last errors, paths and exported
// answers that come back. The fixture starts each test with an empty event record and a program
// path in \Windows, because the program's directory takes part in the module search. TakeEvents
// empties the record as it reads it, so a comparison covers only the DllMain calls since the
// previous one. Tests pair their loads with frees, since a module still loaded would not attach
// again in a later test of the same process.
typedef INT_PTR (*PFN_ANSWER)();

// An unset variable reads as an empty string, so "no DllMain ran" can be compared like any other
// result.
std::string TakeEvents()
{
    const char *psz = getenv("KPT_EVENTS");
    // The copy has to come before unsetenv, after which the pointer from getenv may no longer be
    // valid.
    std::string events = psz != nullptr ? psz : "";
    unsetenv("KPT_EVENTS");
    return events;
}

// Answers an empty string both when the call fails with 0 and when the path is cut, because a cut
// path returns nSize itself. nSize must not exceed MAX_PATH + 1, the size of the buffer.
std::u16string ModuleName(HMODULE h, DWORD nSize = MAX_PATH)
{
    WCHAR sz[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameW(h, sz, nSize);
    return std::u16string(sz, n < nSize ? n : 0);
}

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Drops events left by an earlier test that stopped at a failed ASSERT before reading
        // them.
        TakeEvents();
        KpCtl_SetProgramPath(u"\\Windows\\kpttest.exe");
    }
    void TearDown() override { KpCtl_SetProgramPath(nullptr); }
};

// The bare name and the full path reach one module with two references. Only the first load
// attaches and only the second free detaches, so the first free must leave the record empty.
TEST_F(LoaderTest, DllMainSeesFirstLoadAndLastFree)
{
    HMODULE h1 = LoadLibraryW(u"kpt_plain.dll");
    ASSERT_NE(h1, nullptr) << GetLastError();
    HMODULE h2 = LoadLibraryW(u"\\Windows\\kpt_plain.dll");
    EXPECT_EQ(h1, h2);
    EXPECT_EQ(TakeEvents(), "attach:plain;");

    PFN_ANSWER pfn = reinterpret_cast<PFN_ANSWER>(GetProcAddressA(h1, "KptPlainAnswer"));
    ASSERT_NE(pfn, nullptr);
    EXPECT_EQ(pfn(), 42);

    EXPECT_TRUE(FreeLibrary(h1));
    EXPECT_EQ(TakeEvents(), "");
    EXPECT_TRUE(FreeLibrary(h2));
    EXPECT_EQ(TakeEvents(), "detach:plain;");

    // Clearing the last error first proves that the code comes from this call. h1 is now a stale
    // value, which has to be refused.
    SetLastError(0);
    EXPECT_FALSE(FreeLibrary(h1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

// The record is not read between the two rounds, so one comparison checks the number and the order
// of all four calls.
TEST_F(LoaderTest, LoadAgainAfterUnloadAttachesAgain)
{
    HMODULE h = LoadLibraryW(u"kpt_plain");
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(FreeLibrary(h));
    h = LoadLibraryW(u"kpt_plain");
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(FreeLibrary(h));
    EXPECT_EQ(TakeEvents(), "attach:plain;detach:plain;attach:plain;detach:plain;");
}

TEST_F(LoaderTest, RefusingDllMainFailsTheLoadWith1114)
{
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(u"kpt_fail.dll"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DLL_INIT_FAILED));
    // A refused module must not stay listed, or this lookup would hand out a handle to it.
    EXPECT_EQ(GetModuleHandleW(u"kpt_fail.dll"), nullptr);
    // No detach for a module that never attached; the next load attaches afresh.
    EXPECT_EQ(LoadLibraryW(u"kpt_fail.dll"), nullptr);
    EXPECT_EQ(TakeEvents(), "attach:fail;attach:fail;");
}

TEST_F(LoaderTest, AnswersOnlyWhatTheModuleItselfDefines)
{
    HMODULE hUser = LoadLibraryW(u"kpt_user.dll");
    ASSERT_NE(hUser, nullptr) << GetLastError();
    // kpt_base came in as a dependency: not loaded through LoadLibraryW, so no DllMain yet,
    // and kpt_user's lookup of DllMain must not find kpt_base's.
    EXPECT_EQ(TakeEvents(), "");

    // A lookup that follows dependencies, as dlsym does, would reach kpt_base's Execution through
    // kpt_user.
    SetLastError(0);
    EXPECT_EQ(GetProcAddressA(hUser, "Execution"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(GetProcAddressA(hUser, "DllMain"), nullptr);
    PFN_ANSWER pfnUser = reinterpret_cast<PFN_ANSWER>(GetProcAddressW(hUser, u"KptUserAnswer"));
    ASSERT_NE(pfnUser, nullptr);
    EXPECT_EQ(pfnUser(), 8);

    // kpt_base is already in memory as a dependency, yet its DllMain runs only now, at its first
    // explicit load.
    HMODULE hBase = LoadLibraryW(u"kpt_base.dll");
    ASSERT_NE(hBase, nullptr);
    EXPECT_EQ(TakeEvents(), "attach:base;");
    PFN_ANSWER pfnBase = reinterpret_cast<PFN_ANSWER>(GetProcAddressA(hBase, "Execution"));
    ASSERT_NE(pfnBase, nullptr);
    EXPECT_EQ(pfnBase(), 7);
    EXPECT_EQ(GetProcAddressA(hBase, "KptUserAnswer"), nullptr);

    EXPECT_TRUE(FreeLibrary(hBase));
    EXPECT_TRUE(FreeLibrary(hUser));
    // kpt_user has no DllMain of its own, so its load and free add nothing to the record.
    EXPECT_EQ(TakeEvents(), "detach:base;");
}

TEST_F(LoaderTest, OrdinalsAndUnknownNamesAreRefused)
{
    HMODULE h = LoadLibraryW(u"kpt_plain.dll");
    ASSERT_NE(h, nullptr);
    SetLastError(0);
    // An ordinal travels as a small number in the pointer argument. It must be recognised before
    // anything reads it as a string, since address 1 holds none.
    EXPECT_EQ(GetProcAddressA(h, reinterpret_cast<LPCSTR>(uintptr_t(1))), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(GetProcAddressA(h, "NoSuchEntry"), nullptr);
    EXPECT_EQ(GetProcAddressA(h, "malloc"), nullptr); // found by dlsym in libc, not ours
    FreeLibrary(h);
}

TEST_F(LoaderTest, SearchesTheProgramDirectoryThenWindows)
{
    // The two copies of kpt_where answer different numbers, which shows the file that was really
    // loaded. With the program in \KptApp the bare name gives 2; with \Other the search falls
    // through to \Windows and gives 1.
    struct Case {
        const char16_t *pszProgram;
        const char16_t *pszName;
        INT_PTR nWhere; // 1: \Windows copy, 2: \KptApp copy
        // The expected path has one fixed spelling, however the program path and the name were
        // written.
        const char16_t *pszPath;
    } cases[] = {
        {u"\\KptApp\\kpttest.exe", u"kpt_where", 2, u"\\KptApp\\kpt_where.dll"},
        {u"\\kptapp\\KPTTEST.EXE", u"KPT_WHERE.DLL", 2, u"\\KptApp\\kpt_where.dll"},
        {u"\\Windows\\kpttest.exe", u"kpt_where.DLL", 1, u"\\Windows\\kpt_where.dll"},
        {u"\\Other\\kpttest.exe", u"Kpt_Where", 1, u"\\Windows\\kpt_where.dll"},
        {u"\\KptApp\\kpttest.exe", u"\\WINDOWS\\kpt_where.dll", 1, u"\\Windows\\kpt_where.dll"},
        {u"\\KptApp\\kpttest.exe", u"/Windows/../Windows/./kpt_where", 1, u"\\Windows\\kpt_where.dll"},
    };
    for (const Case &c : cases) {
        KpCtl_SetProgramPath(c.pszProgram);
        HMODULE h = LoadLibraryW(c.pszName);
        ASSERT_NE(h, nullptr) << GetLastError();
        PFN_ANSWER pfn = reinterpret_cast<PFN_ANSWER>(GetProcAddressA(h, "KptWhere"));
        ASSERT_NE(pfn, nullptr);
        EXPECT_EQ(pfn(), c.nWhere);
        EXPECT_EQ(ModuleName(h), c.pszPath);
        // Unloading here lets the next row search afresh with no copy in memory.
        EXPECT_TRUE(FreeLibrary(h));
    }
}

TEST_F(LoaderTest, MissingModulesFailWith126)
{
    // A full path gets no search, so \Nowhere fails although \Windows has a kpt_plain.dll. An
    // extension that is given is kept, so "kpt_plain.dl" does not become a .dll name, and a host
    // library is out of reach.
    const char16_t *names[] = {u"kpt_missing", u"\\Windows\\kpt_missing.dll", u"\\Nowhere\\kpt_plain.dll",
                               u"kpt_plain.dl", u"kpt_plain.", u"libc.so.6"};
    // "kpt_plain." names the file "kpt_plain" (a trailing dot means no extension).
    for (const char16_t *pszName : names) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryW(pszName), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    }
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(LoaderTest, AFileThatIsNoModuleFailsWith193)
{
    char szTemplate[] = "/tmp/kpt_rootXXXXXX";
    ASSERT_NE(mkdtemp(szTemplate), nullptr);
    std::string root = szTemplate;
    { std::ofstream(root + "/notes.dll") << "not a module\n"; }
    char szOld[4096];
    // A length below the buffer size means the old root was read whole, which matters because it
    // is put back at the end.
    ASSERT_LT(KpCtl_GetDeviceRoot(szOld, sizeof szOld), sizeof szOld);
    ASSERT_TRUE(KpCtl_SetDeviceRoot(root.c_str()));

    SetLastError(0);
    // The name matches notes.dll despite its case and missing extension, so the failure concerns
    // the content and is not 126.
    EXPECT_EQ(LoadLibraryW(u"\\NOTES"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(193));

    EXPECT_TRUE(KpCtl_SetDeviceRoot(szOld));
    unlink((root + "/notes.dll").c_str());
    rmdir(root.c_str());
}

TEST_F(LoaderTest, ModuleFileNameTruncatesAsWindowsDoes)
{
    HMODULE h = LoadLibraryW(u"KPT_PLAIN");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ModuleName(h), u"\\Windows\\kpt_plain.dll");

    const std::u16string full = u"\\Windows\\kpt_plain.dll";
    WCHAR sz[8];
    // For n = 1 only the terminator fits; for n = 8 the buffer holds "\Window" and the terminator.
    for (DWORD n = 1; n <= 8; ++n) {
        // The filler removes the terminator of the previous round, which could otherwise hide a
        // missing one.
        std::fill(sz, sz + 8, u'#');
        SetLastError(0);
        EXPECT_EQ(GetModuleFileNameW(h, sz, n), n);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_EQ(std::u16string(sz), full.substr(0, n - 1));
    }
    // The path has 22 characters, so 23 is the smallest size that holds it with its terminator.
    // Size 22 also returns 22, this time because the path was cut.
    WCHAR szExact[23];
    EXPECT_EQ(GetModuleFileNameW(h, szExact, 23), 22u);
    EXPECT_EQ(std::u16string(szExact), full);
    EXPECT_EQ(GetModuleFileNameW(h, szExact, 22), 22u);

    // These lookups add no reference: the single FreeLibrary below still unloads the module.
    EXPECT_EQ(GetModuleHandleW(u"KPT_plain"), h);
    EXPECT_EQ(GetModuleHandleW(u"\\Windows\\kpt_plain.dll"), h);
    FreeLibrary(h);
    EXPECT_EQ(GetModuleHandleW(u"kpt_plain.dll"), nullptr);
    EXPECT_EQ(GetModuleFileNameW(h, sz, 8), 0u);
}

TEST_F(LoaderTest, NullModuleIsTheProgram)
{
    KpCtl_SetProgramPath(u"\\Program Files\\App\\app.exe");
    EXPECT_EQ(ModuleName(nullptr), u"\\Program Files\\App\\app.exe");
    EXPECT_EQ(ModuleName(GetModuleHandleW(nullptr)), u"\\Program Files\\App\\app.exe");
    SetLastError(0);
    EXPECT_EQ(GetProcAddressA(nullptr, "LoadLibraryW"), nullptr); // coredll's, not the program's
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
}

} // namespace
