/*
 * The objects kp180test.dll hands to the machine, called as the machine calls them: the library
 * loaded through the stand-in machine's driver, the runner from pQueryProxy(1), a list from
 * event 9, its group and test from the list's and the group's own operations, a test's parameter
 * interface from the test's; each held only as the address it was handed, taken as the
 * interface it was declared as, and every slot of that interface called in table order.  No
 * class of the component is known here, so nothing can be reached by a cast from one; the
 * sanitizer build's vptr check runs in this caller on every call.
 */
#include "CallFixtures.h"
#include "Error.h"
#include "InterfaceSlots.h"
#include "RunFixtures.h"
#include "kpvmctl.h"
#include "kpvmtest.h"
#include "vmtestfunctions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const STComponentDesc *const kNoDesc = nullptr;

/* What the rows call with: the machine's side of a run. */
struct STMachine {
    std::vector<std::string> log;
    RecordingContext context{log};
    FakeItem item{u"item", 7};
    FakeProject project;
    FakeObject object{u"Ctrl", nullptr};
    ScriptedResolver resolver;
    /* What the rows were handed, for the next table. */
    void *pGroup = nullptr;
    void *pTest = nullptr;
    void *pParameters = nullptr;
    void *pList = nullptr;
    std::u16string listName;
};

/* The common first six of every test object. */
#define KP_COMMON_ROWS(T, kind)                                                                                        \
    .Slot(&T::GetKind, "GetKind", [](T *p) { EXPECT_EQ(p->GetKind(), kind); })                                        \
        .Slot(&T::IsAvailable, "IsAvailable", [](T *p) { EXPECT_EQ(p->IsAvailable(), 1); })                           \
        .Slot(&T::GetComponent, "GetComponent", [](T *p) { EXPECT_EQ(p->GetComponent(), 54); })                       \
        .Slot(&T::Unused3, "3", [](T *p) { p->Unused3(); })                                                           \
        .Slot(&T::Unused4, "4", [](T *p) { p->Unused4(); })                                                           \
        .Slot(&T::Unused5, "5", [](T *p) { p->Unused5(); })

CXSlotTable<IXTestListObject> ListSlots(STMachine &m)
{
    typedef IXTestListObject L;
    CXSlotTable<L> t;
    t KP_COMMON_ROWS(L, 2)
        .Slot(&L::ReportText, "ReportText", [&m](L *p) { p->ReportText(&m.item, &m.context); })
        .Slot(&L::ReportStopped, "ReportStopped", [](L *p) { p->ReportStopped(); })
        .Slot(&L::GetName, "GetName", [&m](L *p) {
            const WCHAR *psz = p->GetName();
            EXPECT_EQ(std::u16string(psz ? psz : u"<null>"), m.listName);
        })
        .Slot(&L::Destroy, "Destroy", [](L *p) { p->Destroy(); })
        .Slot(&L::SetKindAndTarget, "SetKindAndTarget", [](L *p) { p->SetKindAndTarget(0, u"FEN"); })
        .Slot(&L::NewGroup, "NewGroup", [&m](L *p) { m.pGroup = p->NewGroup(); });
    return t;
}

CXSlotTable<IXTestGroupObject> GroupSlots(STMachine &m)
{
    typedef IXTestGroupObject G;
    CXSlotTable<G> t;
    t KP_COMMON_ROWS(G, 3)
        .Slot(&G::RunTestWith, "RunTestWith", [&m](G *p) { p->RunTestWith(static_cast<IXTestCaseObject *>(m.pTest)); })
        .Slot(&G::SetContext, "SetContext", [&m](G *p) { p->SetContext(&m.context); })
        .Slot(&G::GetList, "GetList", [&m](G *p) {
            if (m.pList)
                EXPECT_EQ(static_cast<void *>(p->GetList()), m.pList);
            else
                (void)p->GetList();
        })
        .Slot(&G::RunTest, "RunTest", [&m](G *p) { p->RunTest(static_cast<IXTestCaseObject *>(m.pTest), &m.context); })
        .Slot(&G::Destroy, "Destroy", [](G *p) { p->Destroy(); })
        .Slot(&G::NewTest, "NewTest", [&m](G *p) { m.pTest = p->NewTest(); });
    return t;
}

CXSlotTable<IXTestCaseObject> TestSlots(STMachine &m)
{
    typedef IXTestCaseObject T;
    CXSlotTable<T> t;
    t KP_COMMON_ROWS(T, 2)
        .Slot(&T::StartWithGroupContext, "StartWithGroupContext", [](T *p) { p->StartWithGroupContext(); })
        .Slot(&T::End, "End", [](T *p) { p->End(); })
        .Slot(&T::GetColumnCount, "GetColumnCount", [](T *p) { EXPECT_GE(p->GetColumnCount(), 0); })
        .Slot(&T::GetColumn, "GetColumn", [](T *p) {
            EXPECT_EQ(p->GetColumn(-1), nullptr);
            (void)p->GetColumn(0);
        })
        .Slot(&T::GetParameterSource, "GetParameterSource", [&m](T *p) { m.pParameters = p->GetParameterSource(); })
        .Slot(&T::SetResolver, "SetResolver", [&m](T *p) { p->SetResolver(&m.resolver); })
        .Slot(&T::GetResolver, "GetResolver", [&m](T *p) {
            IXTestResolver *pGot = p->GetResolver();
            EXPECT_TRUE(pGot == &m.resolver || pGot == nullptr);
        })
        .Slot(&T::ReportResolverMessages, "ReportResolverMessages",
              [&m](T *p) { p->ReportResolverMessages(&m.context, 0); })
        .Slot(&T::RunBody, "RunBody", [&m](T *p) { p->RunBody(&m.context); })
        .Slot(&T::Start, "Start", [&m](T *p) { p->Start(&m.context, 0); })
        .Slot(&T::Destroy, "Destroy", [&m](T *p) {
            p->SetResolver(nullptr); /* the machine's resolver goes before the test does */
            p->Destroy();
        });
    return t;
}

CXSlotTable<IXTestParameters> ParameterSlots(STMachine &m)
{
    typedef IXTestParameters P;
    CXSlotTable<P> t;
    t.Slot(&P::Destroy, "Destroy", [](P *p) { p->Destroy(); })
        .Slot(&P::Op1, "1", [](P *p) { EXPECT_EQ(p->Op1(), 1); })
        .Slot(&P::Op2, "2", [](P *p) { EXPECT_EQ(p->Op2(), 1); })
        .Slot(&P::Op3, "3", [](P *p) { EXPECT_EQ(p->Op3(), 1); })
        .Slot(&P::Op4, "4", [](P *p) { EXPECT_EQ(p->Op4(), 0x20002); })
        .Slot(&P::Op5, "5", [](P *p) { EXPECT_EQ(p->Op5(), 1); })
        .Slot(&P::Op6, "6", [](P *p) { p->Op6(); })
        .Slot(&P::Op7, "7", [](P *p) { p->Op7(); })
        .Slot(&P::Op8, "8", [](P *p) { p->Op8(); })
        .Slot(&P::Op9, "9", [](P *p) { p->Op9(); })
        .Slot(&P::Op10, "10", [](P *p) { p->Op10(); })
        .Slot(&P::Op11, "11", [](P *p) { EXPECT_EQ(p->Op11(), 1); })
        .Slot(&P::Op12, "12", [](P *p) { EXPECT_EQ(p->Op12(), 54); })
        .Slot(&P::Op13, "13", [](P *p) { EXPECT_EQ(p->Op13(), 0); })
        .Slot(&P::Op14, "14", [](P *p) { EXPECT_EQ(p->Op14(), 0); })
        .Slot(&P::GetName, "GetName", [](P *p) { (void)p->GetName(); })
        .Slot(&P::Op16, "16", [](P *p) { EXPECT_EQ(p->Op16(), 0x20003); })
        .Slot(&P::Op17, "17", [](P *p) { EXPECT_EQ(p->Op17(), 0x20003); })
        .Slot(&P::Op18, "18", [](P *p) { EXPECT_EQ(p->Op18(), 0x20003); })
        .Slot(&P::Op19, "19", [](P *p) { EXPECT_EQ(p->Op19(), 0x20003); })
        .Slot(&P::Op20, "20", [](P *p) { EXPECT_EQ(p->Op20(), 0x10001); })
        .Slot(&P::Op21, "21", [](P *p) { EXPECT_EQ(p->Op21(), 0x10001); })
        .Slot(&P::Op22, "22", [](P *p) { EXPECT_EQ(p->Op22(), 0x20003); })
        .Slot(&P::Op23, "23", [](P *p) { EXPECT_EQ(p->Op23(), 0x20003); })
        .Slot(&P::GetParameter, "GetParameter", [](P *p) {
            FakeRequest request(PARAM_BY_INDEX, 0);
            FakeOutput output;
            CXError error(kNoDesc);
            const int n = p->GetParameter(&request, &output, &error);
            EXPECT_TRUE(n == 0 || n == 0x20001 || n == 0x20003) << n;
        })
        .Slot(&P::CheckParameter, "CheckParameter", [&m](P *p) {
            FakeRequest request(PARAM_BY_INDEX, 0);
            FakeSource source(1);
            CXError error(kNoDesc);
            const int n = p->CheckParameter(&request, &source, &m.context, &error);
            EXPECT_TRUE(n == 0 || n == 0x20001 || n == 0x20003) << n;
        })
        .Slot(&P::Op26, "26", [](P *p) { EXPECT_EQ(p->Op26(), 0x20003); })
        .Slot(&P::Op27, "27", [](P *p) { EXPECT_EQ(p->Op27(), 0x20003); })
        .Slot(&P::Op28, "28", [](P *p) { p->Op28(); })
        .Slot(&P::Op29, "29", [](P *p) { p->Op29(); })
        .Slot(&P::Op30, "30", [](P *p) { p->Op30(); })
        .Slot(&P::Op31, "31", [](P *p) { p->Op31(); })
        .Slot(&P::Op32, "32", [](P *p) { p->Op32(); });
    return t;
}

class MachineSideComponentTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(gVm.Load());
        ASSERT_TRUE(gTest.BindTest(gVm.hVM));
        ASSERT_TRUE(gTest.BindData(gVm.hVM));
    }
    static void TearDownTestSuite() { gVm.Unload(); }

    void SetUp() override
    {
        gVm.Reset();
        gTest.ClearTestObjects();
        gTest.ClearTestData();
        m_hComp = gVm.LoadComponent(u"kp180test.dll");
        ASSERT_NE(m_hComp, nullptr);
        ASSERT_NE(gVm.Start(m_hComp, 18, 0, 0, TRUE), 0);
        auto pfnQuery =
            reinterpret_cast<PFN_QUERYPROXY_EX>(reinterpret_cast<void (*)()>(GetProcAddressA(m_hComp, "pQueryProxy")));
        ASSERT_NE(pfnQuery, nullptr);
        m_pRunner = static_cast<IXTestRunnerEvents *>(pfnQuery(PROXY_TEST_RUNNER, 0, 0));
        ASSERT_NE(m_pRunner, nullptr);
        const ListShape shape = {"M", 0x10, 0, "FEN", {{"G", 0x20, {{"T", 0x21}}}}, {}};
        const std::vector<uint8_t> block = ListBlock(shape);
        gTest.AddTestBlock(u"M", u"M", block.data(), DWORD(block.size()));
    }

    void TearDown() override
    {
        if (m_pRunner)
            m_pRunner->Release();
        if (m_hComp) {
            gVm.Send(m_hComp, EXECUTION_STOP, 0, 0);
            gVm.FreeComponent(m_hComp);
        }
        gTest.ClearTestData();
    }

    /* Every table from one list handed out by event 9: the list's rows make a group, the
     * group's a test, the test's its parameter interface; each is called through the address
     * its maker handed out. */
    void CallEveryTable(STMachine &m, const char *pszWhen)
    {
        SCOPED_TRACE(pszWhen);
        std::string slot;
        auto before = [&slot](const char *pszSlot) { slot = pszSlot; };
        CXError error(kNoDesc);
        m.listName = u"M";
        m.pList = m_pRunner->LoadListByName(u"M", &error);
        ASSERT_NE(m.pList, nullptr);
        ListSlots(m).CallAll(m.pList, before);
        ASSERT_NE(m.pGroup, nullptr);
        GroupSlots(m).CallAll(m.pGroup, before); /* no test yet: RunTestWith and RunTest get null */
        ASSERT_NE(m.pTest, nullptr);
        GroupSlots(m).CallAll(m.pGroup, before); /* now with the test it made */
        TestSlots(m).CallAll(m.pTest, before);
        ASSERT_NE(m.pParameters, nullptr);
        ParameterSlots(m).CallAll(m.pParameters, before);
    }

    static KpVmControl gVm;
    static KpVmTestControl gTest;
    /* The machine's side outlives the component's objects: a group still holds its context
     * until the runner goes in TearDown. */
    STMachine m;
    HMODULE m_hComp = nullptr;
    IXTestRunnerEvents *m_pRunner = nullptr;
};

KpVmControl MachineSideComponentTest::gVm;
KpVmTestControl MachineSideComponentTest::gTest;

TEST(InterfaceSlotTables, EveryTestObjectSlotHasItsRowInTableOrder)
{
    STMachine m;
    EXPECT_EQ(ListSlots(m).Gaps(), "");
    EXPECT_EQ(GroupSlots(m).Gaps(), "");
    EXPECT_EQ(TestSlots(m).Gaps(), "");
    EXPECT_EQ(ParameterSlots(m).Gaps(), "");
    EXPECT_EQ(nSlotCount<IXTestParameters>(), 33);
}

TEST_F(MachineSideComponentTest, EveryObjectHandedOutAnswersEverySlotThroughItsInterface)
{
    CallEveryTable(m, "outside a run");
}

TEST_F(MachineSideComponentTest, EventNineHandsOutTheListInterface)
{
    /* The answer of event 9 is the list as the machine calls it: its first three operations
     * answer kind 2, available, component 54 (through another base, kind 536 and then a crash
     * were answered). */
    CXError error(kNoDesc);
    void *pHeld = m_pRunner->LoadListByName(u"M", &error);
    ASSERT_NE(pHeld, nullptr);
    auto *pList = static_cast<IXTestListObject *>(pHeld);
    EXPECT_EQ(pList->GetKind(), 2);
    EXPECT_EQ(pList->IsAvailable(), 1);
    EXPECT_EQ(pList->GetComponent(), 54);
    EXPECT_EQ(std::u16string(pList->GetName()), u"M");
    IXTestGroupObject *pGroup = pList->NewGroup();
    ASSERT_NE(pGroup, nullptr);
    EXPECT_EQ(pGroup->GetKind(), 3);
    EXPECT_EQ(pGroup->GetList(), pList);
}

} // namespace
