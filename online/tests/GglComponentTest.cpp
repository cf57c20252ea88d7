/*
 * kp180ggl.dll as the virtual machine meets it: loaded and started through the stand-in
 * machine, its conversion binding, its proxy declaration and service objects, its message
 * commands with the machine's callback, the framework "HTTP" request of the service object and
 * the notice the machine gets when the library goes while still started.
 */
#include "Error.h"
#include "kpvmctl.h"
#include "kpvmhttp.h"
#include "vmcomponent.h"
#include "vmonline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

template <typename T>
T Entry(HMODULE h, const char *pszName)
{
    // The address goes through the plain type void (*)() because compilers may warn about a direct
    // cast between unlike function types. A null address stays null, so callers assert the result
    // before they use it.
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddressA(h, pszName)));
}

typedef BOOL (*PFN_INITCONV)(HMODULE hVM, int nVersion, int nMinimum);
typedef void (*PFN_DECLAREPROXY)(void **ppFirst, WORD *pnFirst, void **ppSecond, WORD *pnSecond);

class GglComponentTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(gVm.Load());
        ASSERT_TRUE(gVm.BindMessages());
    }
    static void TearDownTestSuite() { gVm.Unload(); }

    void SetUp() override
    {
        // One static machine serves the whole suite, so what the previous test left in it has to
        // go before the library is loaded.
        gVm.Reset();
        gVm.ClearMessageTexts();
        m_hComp = gVm.LoadComponent(u"kp180ggl.dll");
        ASSERT_NE(m_hComp, nullptr);
        ASSERT_NE(gVm.Start(m_hComp, 18, 0, 0, TRUE), 0);
        m_pfnQuery = Entry<PFN_QUERYPROXY>(m_hComp, "pQueryProxy");
        ASSERT_NE(m_pfnQuery, nullptr);
    }

    void TearDown() override
    {
        // The handle is null when loading failed, or when an unloading test has already freed the
        // library and cleared it.
        if (m_hComp) {
            // Stopping first keeps the unload from sending the machine its notice.
            gVm.Send(m_hComp, EXECUTION_STOP, 0, 0);
            gVm.FreeComponent(m_hComp);
        }
    }

    std::vector<STVmExecutionCall> ExecutionLog()
    {
        std::vector<STVmExecutionCall> calls(64);
        int n = gVm.GetExecutionLog(calls.data(), 64);
        // A reported count above 64 is cut to the entries there was room for; resizing to 70, say,
        // would append six blank calls.
        calls.resize(n < 64 ? n : 64);
        return calls;
    }

    static KpVmControl gVm;
    HMODULE m_hComp = nullptr;
    PFN_QUERYPROXY m_pfnQuery = nullptr;
};

KpVmControl GglComponentTest::gVm;

} // namespace

TEST_F(GglComponentTest, ConversionBindingNeedsVersionTwoAndBothEntries)
{
    auto pfnInit = Entry<PFN_INITCONV>(m_hComp, "bInitVRConvFromVM");
    ASSERT_NE(pfnInit, nullptr);
    struct Case {
        HMODULE hModule;
        int nVersion;
        int nMinimum;
        BOOL bExpected;
    };
    // Version 2 passes with minimum 2 but not with minimum 3, and version 3 passes with minimum 1.
    // The third row has the same numbers as the fourth, so only the module can explain its
    // refusal.
    const Case cases[] = {
        {gVm.hVM, 1, 1, FALSE}, {gVm.hVM, 2, 3, FALSE},
        {m_hComp, 2, 2, FALSE}, /* a module without "FinConversion" */
        {gVm.hVM, 2, 2, TRUE},  {gVm.hVM, 3, 1, TRUE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pfnInit(c.hModule, c.nVersion, c.nMinimum), c.bExpected) << c.nVersion << "," << c.nMinimum;
}

TEST_F(GglComponentTest, DeclaresNoProxiesAndHandsOutNewServiceObjects)
{
    auto pfnDeclare = Entry<PFN_DECLAREPROXY>(m_hComp, "DeclareProxy");
    ASSERT_NE(pfnDeclare, nullptr);
    // Non-null pointers and counts of 7 go in, so the nulls and zeros checked below must have been
    // written by the call.
    void *pFirst = &pFirst;
    void *pSecond = &pSecond;
    WORD nFirst = 7, nSecond = 7;
    pfnDeclare(&pFirst, &nFirst, &pSecond, &nSecond);
    EXPECT_EQ(pFirst, nullptr);
    EXPECT_EQ(pSecond, nullptr);
    EXPECT_EQ(nFirst, 0);
    EXPECT_EQ(nSecond, 0);

    // 59 and 61 sit on either side of component number 60, so a near miss must give null as well.
    for (int nId : {0, 1, 59, 61, 522})
        EXPECT_EQ(m_pfnQuery(nId), nullptr) << nId;
    auto *p1 = static_cast<IXGglComponentProxy *>(m_pfnQuery(PROXY_COMPONENT));
    auto *p2 = static_cast<IXGglComponentProxy *>(m_pfnQuery(PROXY_COMPONENT));
    ASSERT_TRUE(p1 && p2);
    // Two queries give two separate objects, which is why both are destroyed below.
    EXPECT_NE(p1, p2);
    EXPECT_EQ(p1->ComponentNumber2(), 60u);
    EXPECT_EQ(p1->Info(34, 0), p2->Info(34, 0));
    EXPECT_EQ(p1->Destroy(), 0);
    EXPECT_EQ(p2->Destroy(), 0);
}

TEST_F(GglComponentTest, ServiceObjectAsksTheFactoryForTheHttpObject)
{
    auto *p = static_cast<IXGglComponentProxy *>(m_pfnQuery(PROXY_COMPONENT));
    ASSERT_NE(p, nullptr);
    // Drops earlier requests, so the log count below covers just the two Slot28 calls.
    gVm.ClearLogs();
    KpVmHttpControl http;
    ASSERT_TRUE(http.Bind(LoadLibraryW(HTTP_MODULE_PATH)));
    /* The machine makes the object, the service object keeps it until slot 29. */
    EXPECT_EQ(p->Slot28(0, 0), 1);
    EXPECT_EQ(http.LiveObjects(), 1);
    p->Slot29(0, 0);
    EXPECT_EQ(http.LiveObjects(), 0);
    /* A machine that gives none: the service object says so. */
    http.RefuseObjects(TRUE);
    EXPECT_EQ(p->Slot28(0, 0), 0);
    // The refusal is lifted before the ASSERT below, which could leave the test early.
    http.RefuseObjects(FALSE);
    EXPECT_EQ(p->Error()->GetErrorId(), 600033u);
    STVmFactoryCall calls[4];
    // The refused request is logged too, hence two entries for one object made.
    ASSERT_EQ(gVm.GetFactoryLog(calls, 4), 2);
    EXPECT_EQ(calls[0].dwClass, 105u);
    EXPECT_EQ(calls[0].dwModule, 10u);
    EXPECT_EQ(calls[0].dwVersion, 1u);
    EXPECT_EQ(calls[0].dwFourth, 1u);
    EXPECT_EQ(std::u16string(calls[0].szName), u"HTTP");
    EXPECT_EQ(calls[0].dwCallerModule, 60u);
    // The last Slot28 brought no object, so this call has nothing to let go and must cope with
    // that.
    p->Slot29(0, 0);
    EXPECT_EQ(p->Destroy(), 0);
}

TEST_F(GglComponentTest, MessageTextsFromTheMachineWin)
{
    auto Text = [&](DWORD dwId) {
        WCHAR buffer[128] = {};
        int nStored = 0;
        gVm.GetComponentMessage(m_hComp, dwId, buffer, 128, &nStored);
        return std::u16string(buffer);
    };
    EXPECT_EQ(Text(6009), u"No HTTP object is available.");
    gVm.SetMessageText(6009, u"Pas d'objet HTTP.");
    EXPECT_EQ(gVm.InstallMessageCallback(m_hComp, FALSE), 1);
    EXPECT_EQ(Text(6009), u"Pas d'objet HTTP.");
    // No text was set for 5993, so the library's own text still answers with the callback
    // installed.
    EXPECT_EQ(Text(5993), u"The object is empty.");
    EXPECT_EQ(gVm.GetComponentMessageType(m_hComp, 5866), -1);
}

TEST_F(GglComponentTest, UnloadingWhileStartedTellsTheMachineOnce)
{
    // Clears what loading and starting logged, so the count below comes from the unload alone.
    gVm.ClearLogs();
    gVm.FreeComponent(m_hComp);
    // Keeps TearDown from stopping and freeing a library that is already gone.
    m_hComp = nullptr;
    int nNotices = 0;
    for (const STVmExecutionCall &call : ExecutionLog())
        if (call.nCode == EXECUTION_COMPONENT_UNLOADED) {
            ++nNotices;
            EXPECT_EQ(call.p, 0);
        }
    EXPECT_EQ(nNotices, 1);
}

TEST_F(GglComponentTest, UnloadingAfterTheStopSendsNoNotice)
{
    // This is the one step that differs from the test above: after a stop, the unload has nothing
    // to report.
    gVm.Send(m_hComp, EXECUTION_STOP, 0, 0);
    gVm.ClearLogs();
    gVm.FreeComponent(m_hComp);
    m_hComp = nullptr;
    for (const STVmExecutionCall &call : ExecutionLog())
        EXPECT_NE(call.nCode, EXECUTION_COMPONENT_UNLOADED);
}
