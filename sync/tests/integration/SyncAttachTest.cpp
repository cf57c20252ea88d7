/*
 * Loading the provider as the synchronisation service does: it loads the machine beside it,
 * binds the machine's external-language entries and registers; every missing piece fails the
 * load with 1114, leaving neither the binding nor the provider behind.
 */
#include "SyncDevice.h"
#include "vmvalue.h"

#include <vector>

using namespace kpsyncitest;

namespace {

// Loads and unloads the provider from folders of the device root, then asks the machine, through
// its sync controls, which calls the provider made. The fixture holds its own handle on the
// machine in \Windows, so the controls can be read before, during and after the provider's stay.
// Tests of an incomplete machine load that one from its own folder and bind a second set of
// controls to it, since each machine module keeps its own record.
class SyncAttachTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Must come first: it builds the device root and makes it current, and the \Windows paths
        // below are looked up there.
        DeviceRoot();
        ASSERT_TRUE(m_vm.Load(u"\\Windows\\kp180vm.dll"));
        ASSERT_TRUE(m_sync.Bind(m_vm.hVM));
        // The machine can stay loaded after a test lets go of it, so calls recorded earlier would
        // otherwise be counted here.
        m_sync.ResetSync();
    }
    void TearDown() override { m_vm.Unload(); }

    /* The sync controls of one of the incomplete machines. */
    static bool BindVariant(const char16_t *pszVm, KpVmSyncControl &control, HMODULE &h)
    {
        // h is set before Bind is tried, so the caller has the handle to release even when binding
        // fails.
        h = LoadLibraryW(pszVm);
        return h && control.Bind(h);
    }

    KpVmControl m_vm;
    KpVmSyncControl m_sync;
};

} // namespace

TEST_F(SyncAttachTest, AttachBindsTheMachineBesideTheProvider)
{
    Provider provider;
    ASSERT_TRUE(provider.Load());
    STVmVreInitCall call{};
    ASSERT_TRUE(m_sync.GetVreInitCall(&call));
    EXPECT_EQ(call.nCalls, 1);
    EXPECT_EQ(call.dwVersion, 15u);
    EXPECT_EQ(call.cbSize, sizeof(STVreInitBlock));
    EXPECT_EQ(call.nCallerValue, 0);
    EXPECT_EQ(call.dwCallerValue2, 0u);
    EXPECT_TRUE(call.bDirectoryGiven);
    EXPECT_EQ(std::u16string(call.szDirectory), u"\\Windows");
    EXPECT_FALSE(call.bDirectoryAGiven);
    EXPECT_TRUE(call.bReservedZero);

    /* The record after the bind: version 15, the two entries the machine has, 75 nulls. */
    ASSERT_NE(call.pRecord, nullptr);
    EXPECT_EQ(call.pRecord->dwVersion, 15u);
    EXPECT_EQ(call.pRecord->hModule, m_vm.hVM);
    int nBound = 0;
    // Entries the machine lacks stay null and do not fail the bind, so the non-null ones are
    // counted.
    for (int i = 0; i < VREAPI_ENTRY_COUNT; ++i)
        nBound += call.pRecord->apfnEntries[i] != nullptr;
    EXPECT_EQ(nBound, 2);
    // Compared with addresses looked up through the test's own handle, which proves that each
    // entry sits at its own index.
    EXPECT_EQ(call.pRecord->apfnEntries[VREAPI_ENTRY_TERM], GetProcAddressA(m_vm.hVM, "VRETerm"));
    EXPECT_EQ(call.pRecord->apfnEntries[VREAPI_ENTRY_LIBSHOP], GetProcAddressA(m_vm.hVM, "nVREGetLibShop"));
    EXPECT_EQ(std::string(kaszVreEntryNames[VREAPI_ENTRY_TERM]), "VRETerm");
    EXPECT_EQ(std::string(kaszVreEntryNames[VREAPI_ENTRY_LIBSHOP]), "nVREGetLibShop");

    // Room for four calls, so that a second init call would show in the count.
    std::vector<STVmInitDllCall> calls(4);
    ASSERT_EQ(m_sync.GetInitDllLog(calls.data(), 4), 1);
    EXPECT_TRUE(calls[0].bEx);
    EXPECT_EQ(calls[0].hCaller, provider.h);
    EXPECT_EQ(calls[0].nKind, 4);
    EXPECT_EQ(calls[0].nReserved, 0);

    /* Detach: VRETerm once; the machine stays loaded after our own handle goes. */
    EXPECT_EQ(m_sync.VreTermCount(), 0);
    provider.Unload();
    EXPECT_EQ(m_sync.VreTermCount(), 1);
    // Kept for the comparison after Unload. GetModuleHandleW takes no reference, so a match means
    // the module is still loaded with both the provider and this handle gone.
    HMODULE hVm = m_vm.hVM;
    m_vm.Unload();
    EXPECT_EQ(GetModuleHandleW(u"\\Windows\\kp180vm.dll"), hVm);
}

TEST_F(SyncAttachTest, ProviderEntriesAnswerAsTheServiceExpects)
{
    Provider provider;
    ASSERT_TRUE(provider.Load());
    DWORD adwInfo[96] = {};
    const struct {
        DWORD cb;
        BOOL bResult;
    } kaSizes[] = {{384, TRUE}, {383, FALSE}, {385, FALSE}, {0, FALSE}};
    // Only the exact size of 96 DWORDs, 384 bytes, is accepted; one byte more is refused just as
    // one less is.
    for (const auto &c : kaSizes) {
        for (DWORD &dw : adwInfo)
            dw = 0xA5A5A5A5u;
        adwInfo[0] = c.cb;
        EXPECT_EQ(provider.GetObjTypeInfo(adwInfo), c.bResult) << c.cb;
        EXPECT_EQ(adwInfo[0], c.cb);
        EXPECT_EQ(adwInfo[1], 0xA5A5A5A5u) << "the structure is not touched";
    }
    EXPECT_FALSE(provider.ObjectNotify(adwInfo));
    EXPECT_FALSE(provider.FindObjects(adwInfo));
    EXPECT_TRUE(provider.ReportStatus(u"Contacts", 1, 0));
    EXPECT_EQ(provider.pQueryProxy(101), nullptr);
    /* 102: the provider's proxy of decimals, the same on every call. */
    auto *pProxy = static_cast<IXDecimalProxy *>(provider.pQueryProxy(102));
    ASSERT_NE(pProxy, nullptr);
    EXPECT_EQ(provider.pQueryProxy(102), pProxy);
    IXDecimal38 *pDecimal = pProxy->Allocate(nullptr, 0, 0);
    ASSERT_NE(pDecimal, nullptr);
    EXPECT_EQ(pDecimal->Precision(), 38);
    EXPECT_EQ(pDecimal->Scale(), 0);
    EXPECT_EQ(pProxy->Third(), 1);
    // Goes back through the proxy that made it, and before Unload, because the object's methods
    // are code of the provider's module.
    pProxy->Free(pDecimal);
    provider.Unload();
}

// With only the plain init entry present the load still succeeds: the logged call has bEx false,
// and the directory handed over is the provider's own folder, not \Windows.
TEST_F(SyncAttachTest, InitDllServesAMachineWithoutInitDllEx)
{
    KpVmSyncControl variant;
    HMODULE hVariant = nullptr;
    ASSERT_TRUE(BindVariant(u"\\InitDllOnly\\kp180vm.dll", variant, hVariant));
    variant.ResetSync();
    Provider provider;
    ASSERT_TRUE(provider.Load(u"\\InitDllOnly\\KPSync180.dll"));
    STVmInitDllCall call{};
    ASSERT_EQ(variant.GetInitDllLog(&call, 1), 1);
    EXPECT_FALSE(call.bEx);
    EXPECT_EQ(call.hCaller, provider.h);
    STVmVreInitCall init{};
    ASSERT_TRUE(variant.GetVreInitCall(&init));
    EXPECT_EQ(std::u16string(init.szDirectory), u"\\InitDllOnly");
    provider.Unload();
    EXPECT_EQ(variant.VreTermCount(), 1);
    // Released last, since the controls read just above are code of this module.
    FreeLibrary(hVariant);
}

// The fixture's machine from \Windows is loaded throughout, so the case without a machine also
// shows that the provider does not fall back on one already in memory. VRETerm is expected only
// where nVREInitEx had succeeded: an answer of 3 leaves nothing to undo, while missing init
// entries are noticed after the bind and cost one call.
TEST_F(SyncAttachTest, AttachFailsWith1114AndLeavesNothingBound)
{
    struct FailCase {
        const char *pszWhy;
        const char16_t *pszProvider;
        const char16_t *pszVm;   /* whose controls to read; null: none */
        int nInitAnswer;
        int nTermCalls;          /* VRETerm calls the failure makes */
    };
    const FailCase kaCases[] = {
        {"no machine beside it", u"\\NoVm\\KPSync180.dll", nullptr, 0, 0},
        {"no nVREInitEx", u"\\NoVreInit\\KPSync180.dll", u"\\NoVreInit\\kp180vm.dll", 0, 0},
        {"nVREInitEx answers 3", u"\\Windows\\KPSync180.dll", u"\\Windows\\kp180vm.dll", 3, 0},
        /* Bound before the refusal: the binding is undone. */
        {"neither init entry", u"\\NoInitDll\\KPSync180.dll", u"\\NoInitDll\\kp180vm.dll", 0, 1},
    };
    for (const FailCase &c : kaCases) {
        KpVmSyncControl control;
        HMODULE hVm = nullptr;
        if (c.pszVm) {
            // Holding the machine here keeps its counters readable after the failed load has
            // dropped the provider's hold on it.
            ASSERT_TRUE(BindVariant(c.pszVm, control, hVm)) << c.pszWhy;
            control.ResetSync();
            control.SetVreInitAnswer(c.nInitAnswer);
        }
        // A marker value, so that the 1114 read below must come from this load and not from an
        // earlier call.
        SetLastError(0xDEADBEEF);
        EXPECT_EQ(LoadLibraryW(c.pszProvider), nullptr) << c.pszWhy;
        EXPECT_EQ(GetLastError(), 1114u) << c.pszWhy;
        EXPECT_EQ(GetModuleHandleW(c.pszProvider), nullptr) << c.pszWhy;
        if (c.pszVm) {
            EXPECT_EQ(control.VreTermCount(), c.nTermCalls) << c.pszWhy;
            // One case uses the fixture's own machine, which outlives the loop, so its state is
            // reset before the handle goes.
            control.ResetSync();
            FreeLibrary(hVm);
        }
    }
}
