/*
 * The collation installed at process attach, seen from outside: the stand-in virtual machine's
 * component driver loads the setup test module, whose DllMain installed its collation object as
 * the module's text service.  The module's own support routines then answer through the
 * collation (the 8-bit tables decide what only they can decide), and a host's
 * EXECUTION_SET_TEXT_SERVICES replaces it with the machine's service.
 */
#include "SetupTestModule.h"
#include "kpvmctl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class SetupModuleTest : public testing::Test {
protected:
    static KpVmControl vm;
    static void SetUpTestSuite() { ASSERT_TRUE(vm.Load()); }
    static void TearDownTestSuite() { vm.Unload(); }

    void SetUp() override
    {
        vm.Reset();
        h = vm.LoadComponent(u"kpsetuptest.dll");
        ASSERT_NE(h, nullptr) << "last error " << GetLastError();
        MapString = reinterpret_cast<PFN_SETUPTEST_MAPSTRING>(GetProcAddressA(h, "KpSetupTest_MapString"));
        CompareNoCase = reinterpret_cast<PFN_SETUPTEST_COMPARENOCASE>(GetProcAddressA(h, "KpSetupTest_CompareNoCase"));
        CompareEx = reinterpret_cast<PFN_SETUPTEST_COMPAREEX>(GetProcAddressA(h, "KpSetupTest_CompareEx"));
        GetService = reinterpret_cast<PFN_SETUPTEST_GETSERVICE>(GetProcAddressA(h, "KpSetupTest_GetService"));
        GetCollation = reinterpret_cast<PFN_SETUPTEST_GETSERVICE>(GetProcAddressA(h, "KpSetupTest_GetCollation"));
        ASSERT_TRUE(MapString && CompareNoCase && CompareEx && GetService && GetCollation);
    }
    void TearDown() override
    {
        if (h) {
            EXPECT_TRUE(vm.FreeComponent(h));
        }
    }

    std::u16string Map(DWORD dwFlags, const char16_t *psz)
    {
        char16_t sz[64] = {};
        int n = MapString(dwFlags, sz, 64, psz, -1);
        return std::u16string(sz, n > 0 ? static_cast<size_t>(n) : 0);
    }

    HMODULE h = nullptr;
    PFN_SETUPTEST_MAPSTRING MapString = nullptr;
    PFN_SETUPTEST_COMPARENOCASE CompareNoCase = nullptr;
    PFN_SETUPTEST_COMPAREEX CompareEx = nullptr;
    PFN_SETUPTEST_GETSERVICE GetService = nullptr;
    PFN_SETUPTEST_GETSERVICE GetCollation = nullptr;
};

KpVmControl SetupModuleTest::vm;

TEST_F(SetupModuleTest, AttachInstallsTheCollationAsTheTextService)
{
    ASSERT_NE(GetCollation(), nullptr);
    EXPECT_EQ(GetService(), GetCollation());

    EXPECT_EQ(Map(3, u"\u00E9l\u00E8ve"), u"ELEVE");
    EXPECT_EQ(CompareNoCase(u"Fichier", u"FICHIER"), 0);
    EXPECT_EQ(CompareNoCase(u"Fichier", u"Fichiers"), -1);
    /* Only the 8-bit tables put e-acute before "a": the byte compares as a negative number. */
    EXPECT_EQ(CompareEx("\xE9", "a", 0), -1);
    EXPECT_EQ(CompareEx("abc", "ABD", 1), -1);

    /* Nothing reached the machine's own service. */
    STVmTextCall calls[4];
    EXPECT_EQ(vm.GetTextLog(calls, 4), 0);
}

TEST_F(SetupModuleTest, HostReplacesTheCollationWithItsOwnService)
{
    const INT_PTR pVmService = vm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_TEXT, 0);
    ASSERT_NE(pVmService, 0);
    EXPECT_EQ(vm.Send(h, EXECUTION_SET_TEXT_SERVICES, pVmService, 0), 1);
    EXPECT_EQ(reinterpret_cast<INT_PTR>(GetService()), pVmService);

    /* The machine's service decodes the byte and orders e-acute after "a". */
    EXPECT_EQ(CompareEx("\xE9", "a", 0), 1);
    EXPECT_EQ(Map(3, u"\u00E9l\u00E8ve"), u"ELEVE");
    STVmTextCall calls[8];
    EXPECT_GE(vm.GetTextLog(calls, 8), 2);
}

/* Texts made before the machine started the component come from the library's own allocator;
 * after the start new ones come from the machine's.  Each is grown and freed by the allocator
 * that made it: the machine never sees a block of ours, and both counts come back. */
TEST_F(SetupModuleTest, TextsMadeBeforeTheHostAreFreedByTheirOwnAllocator)
{
    auto HoldText = reinterpret_cast<PFN_SETUPTEST_HOLDTEXT>(GetProcAddressA(h, "KpSetupTest_HoldText"));
    auto AppendText = reinterpret_cast<PFN_SETUPTEST_HOLDTEXT>(GetProcAddressA(h, "KpSetupTest_AppendText"));
    auto OwnBlocks = reinterpret_cast<PFN_SETUPTEST_OWNBLOCKS>(GetProcAddressA(h, "KpSetupTest_OwnTextBlocks"));
    ASSERT_TRUE(HoldText && AppendText && OwnBlocks);
    const long nVmStart = vm.LiveStringBlocks();
    const long nOwnStart = OwnBlocks();

    ASSERT_EQ(HoldText(0, u"avant"), 0);
    ASSERT_EQ(HoldText(1, u"encore avant"), 0);
    EXPECT_EQ(OwnBlocks(), nOwnStart + 2);
    EXPECT_EQ(vm.LiveStringBlocks(), nVmStart);

    ASSERT_NE(vm.Start(h, 12, 0, 0, TRUE), 0);
    ASSERT_EQ(HoldText(2, u"apr\u00E8s"), 0);
    EXPECT_EQ(vm.LiveStringBlocks(), nVmStart + 1);
    /* Growing a block of ours after the start keeps it ours. */
    EXPECT_EQ(AppendText(0, u" et bien plus long qu'avant"), 0);
    EXPECT_EQ(OwnBlocks(), nOwnStart + 2);
    EXPECT_EQ(vm.LiveStringBlocks(), nVmStart + 1);

    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(HoldText(i, nullptr), 0) << i;
    }
    EXPECT_EQ(OwnBlocks(), nOwnStart);
    EXPECT_EQ(vm.LiveStringBlocks(), nVmStart);
    EXPECT_EQ(vm.Send(h, EXECUTION_STOP, 0, 0), 1);
}

/* Without its collation the library would run with every comparison answering "equal": the
 * load fails instead, with the error of a refused DLL entry. */
TEST(SetupModuleLoadTest, LoadFailsWhenTheCollationCannotBeCreated)
{
    setenv("KP_SETUP_TEST_REFUSE_COLLATION", "1", 1);
    SetLastError(0);
    HMODULE h = LoadLibraryW(u"kpsetuptest.dll");
    const DWORD dwError = GetLastError();
    unsetenv("KP_SETUP_TEST_REFUSE_COLLATION");
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(dwError, static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
    if (h) {
        FreeLibrary(h);
    }
}

} // namespace
