/*
 * The objects kp180test.dll hands to the machine, called as the machine calls them: the library
 * loaded through the stand-in machine's driver, the runner from pQueryProxy(1), a list from
 * event 9, its group and test from the list's and the group's own operations, a test's parameter
 * interface from the test's; each held only as the address it was handed, taken as the
 * interface it was declared as, and every slot of that interface called in table order.  No
 * class of the component is known here, so nothing can be reached by a cast from one; the
 * sanitizer build's vptr check runs in this caller on every call.
 */
#include "TestObjectSlots.h"
#include "kpvmctl.h"
#include "kpvmtest.h"
#include "vmtestfunctions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const STComponentDesc *const kNoDesc = nullptr;

/* The runner's event interface, every slot in table order, as pQueryProxy(1) hands it out. */
CXSlotTable<IXTestRunnerEvents> EventSlots(STMachine &m)
{
    typedef IXTestRunnerEvents E;
    CXSlotTable<E> t;
    t.Slot(&E::GetKind, "GetKind", [](E *p) { EXPECT_EQ(p->GetKind(), 3); })
        .Slot(&E::IsAvailable, "IsAvailable", [](E *p) { EXPECT_EQ(p->IsAvailable(), 1); })
        .Slot(&E::GetComponent, "GetComponent", [](E *p) { EXPECT_EQ(p->GetComponent(), 54); })
        .Slot(&E::Unused3, "3", [](E *p) { EXPECT_EQ(p->Unused3(), p); })
        .Slot(&E::Unused4, "4", [](E *p) { EXPECT_EQ(p->Unused4(), p); })
        .Slot(&E::Unused5, "5", [](E *p) { EXPECT_EQ(p->Unused5(), p); })
        .Slot(&E::AddRef, "AddRef", [](E *p) { EXPECT_GE(p->AddRef(), 2); })
        .Slot(&E::Release, "Release", [](E *p) { EXPECT_GE(p->Release(), 1); })
        .Slot(&E::LoadListFromBlock, "LoadListFromBlock", [&m](E *p) {
            ChunkWriter w;
            w.U32(4 + 14).Str("M"); /* a framed "M" is 14 bytes */
            STTestByteStream stream = {w.bytes.data(), DWORD(w.bytes.size()), 0};
            CXError error(static_cast<const STComponentDesc *>(nullptr));
            IXTestListObject *pList = p->LoadListFromBlock(&stream, &error);
            ASSERT_NE(pList, nullptr);
            EXPECT_EQ(pList->GetKind(), 2);
            EXPECT_EQ(stream.dwCursor, stream.cbUsed);
        })
        .Slot(&E::LoadListByName, "LoadListByName", [&m](E *p) {
            CXError error(static_cast<const STComponentDesc *>(nullptr));
            m.pList = p->LoadListByName(u"M", &error);
            ASSERT_NE(m.pList, nullptr);
        })
        .Slot(&E::ResolveElement, "ResolveElement", [](E *p) {
            CXError error(static_cast<const STComponentDesc *>(nullptr));
            IXTestGroupObject *pGroup = nullptr;
            void *pTest = nullptr;
            EXPECT_EQ(p->ResolveElement(u"Nothing", &pGroup, &pTest, &error), 0);
            EXPECT_EQ(error.GetErrorId(), 540001u);
        })
        .Slot(&E::AnswerMessageBox, "AnswerMessageBox", [](E *p) {
            int nAnswer = 0;
            (void)p->AnswerMessageBox(4, &nAnswer);
        })
        .Slot(&E::Unused12, "12", [](E *p) { EXPECT_EQ(p->Unused12(), p); })
        .Slot(&E::Unused13, "13", [](E *p) { EXPECT_EQ(p->Unused13(), p); })
        .Slot(&E::CheckTargetName, "CheckTargetName", [](E *p) { p->CheckTargetName(u"FEN"); })
        .Slot(&E::AnswerPrompt, "AnswerPrompt", [](E *p) {
            INT_PTR nValue = 0;
            EXPECT_EQ(p->AnswerPrompt(u"?", &nValue), 0);
        })
        .Slot(&E::Unused16, "16", [](E *p) { EXPECT_EQ(p->Unused16(), p); })
        .Slot(&E::OpenParamBlock, "OpenParamBlock", [](E *p) { (void)p->OpenParamBlock(u"kpt_no_such_section"); })
        .Slot(&E::RunTests, "RunTests", [&m](E *p) {
            CXError error(static_cast<const STComponentDesc *>(nullptr));
            (void)p->RunTests(u"M", &m.context, &error);
        })
        .Slot(&E::Unused19, "19", [](E *p) { EXPECT_EQ(p->Unused19(), p); })
        .Slot(&E::Unused20, "20", [](E *p) { EXPECT_EQ(p->Unused20(), p); })
        .Slot(&E::Unused21, "21", [](E *p) { EXPECT_EQ(p->Unused21(), p); })
        .Slot(&E::OnProgramStart, "OnProgramStart", [&m](E *p) { (void)p->OnProgramStart(&m.context, 0); })
        .Slot(&E::Unused23, "23", [](E *p) { EXPECT_EQ(p->Unused23(), p); })
        .Slot(&E::BuildTargetMap, "BuildTargetMap", [&m](E *p) {
            m.project.names = {u"M", u"", u"Absent"};
            p->BuildTargetMap(&m.project);
        })
        .Slot(&E::RequestMode2WithPath, "RequestMode2WithPath", [](E *p) { p->RequestMode2WithPath(u""); })
        .Slot(&E::ReleaseRunParams, "ReleaseRunParams", [](E *p) { p->ReleaseRunParams(); })
        .Slot(&E::ReportEvent, "ReportEvent", [](E *p) { p->ReportEvent(); })
        .Slot(&E::ReportText, "ReportText", [&m](E *p) { p->ReportText(&m.item, &m.context); })
        .Slot(&E::Unused29, "29", [](E *p) { EXPECT_EQ(p->Unused29(), p); })
        .Slot(&E::ComposeName, "ComposeName", [&m](E *p) { p->ComposeName(&m.object); })
        .Slot(&E::CheckComposedName, "CheckComposedName", [&m](E *p) { p->CheckComposedName(&m.object); })
        .Slot(&E::IsRunMode2, "IsRunMode2", [](E *p) { EXPECT_EQ(p->IsRunMode2(), 0); })
        .Slot(&E::IsRunDone, "IsRunDone", [](E *p) { (void)p->IsRunDone(); })
        .Slot(&E::IsRunMode1, "IsRunMode1", [](E *p) { (void)p->IsRunMode1(); })
        .Slot(&E::HasPendingList, "HasPendingList", [](E *p) { EXPECT_EQ(p->HasPendingList(), 0); })
        .Slot(&E::OnLoginWindow, "OnLoginWindow", [](E *p) {
            WCHAR szName[64] = u"";
            (void)p->OnLoginWindow(szName);
        })
        .Slot(&E::RequestMode2, "RequestMode2", [](E *p) { p->RequestMode2(); })
        .Slot(&E::ReleaseRunParamsAgain, "ReleaseRunParamsAgain", [](E *p) {
            p->ReleaseRunParamsAgain();
            EXPECT_EQ(p->IsRunMode2(), 0);
        });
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

    /* Every table from one list handed out by event 9. */
    void LoadAndCallEveryTable(STMachine &machine, const char *pszWhen)
    {
        SCOPED_TRACE(pszWhen);
        CXError error(kNoDesc);
        machine.listName = std::u16string(u"M");
        machine.pList = m_pRunner->LoadListByName(u"M", &error);
        machine.CallEveryTable();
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
    EXPECT_EQ(EventSlots(m).Gaps(), "");
    EXPECT_EQ(nSlotCount<IXTestRunnerEvents>(), 39);
    EXPECT_EQ(ListSlots(m).Gaps(), "");
    EXPECT_EQ(GroupSlots(m).Gaps(), "");
    EXPECT_EQ(TestSlots(m).Gaps(), "");
    EXPECT_EQ(ParameterSlots(m).Gaps(), "");
    EXPECT_EQ(nSlotCount<IXTestParameters>(), 33);
}

TEST_F(MachineSideComponentTest, EveryObjectHandedOutAnswersEverySlotThroughItsInterfaceAndAfterItsRun)
{
    LoadAndCallEveryTable(m, "outside a run");

    /* A run lets the lists it prepared go, the one event 9 handed out among them: what the
     * machine still holds answers as before and makes nothing. */
    CXError error(kNoDesc);
    m_pRunner->RunTests(u"M", &m.context, &error);
    m.bRetired = true;
    {
        SCOPED_TRACE("after the run that let the list go");
        m.CallEveryTable();
    }
    EXPECT_EQ(m.context.refs, 0) << "a retired group holds no context";

    /* The runner itself goes (the component's release and the machine's last reference): the
     * objects are still called as the machine kept them. */
    gVm.Send(m_hComp, EXECUTION_STOP, 0, 0);
    EXPECT_EQ(m_pRunner->Release(), 0);
    m_pRunner = nullptr;
    {
        SCOPED_TRACE("after the runner is gone");
        m.CallEveryTable();
    }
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

TEST_F(MachineSideComponentTest, TheRunnerAnswersEverySlotOfItsEventInterfaceAndAgainAfterTheComponentRestarts)
{
    STMachine machine;
    const CXSlotTable<IXTestRunnerEvents> events = EventSlots(machine);
    std::string slot;
    auto before = [&slot](const char *pszSlot) { slot = pszSlot; };
    void *pHeld = m_pRunner; /* what pQueryProxy(1) answered */
    {
        SCOPED_TRACE("first start");
        events.CallAll(pHeld, before);
    }
    /* The component stopped and started again while the machine holds the runner: the same
     * runner answers (it lives while referenced), and a new start keeps it. */
    gVm.Send(m_hComp, EXECUTION_STOP, 0, 0);
    ASSERT_NE(gVm.Start(m_hComp, 18, 0, 0, TRUE), 0);
    {
        SCOPED_TRACE("after a stop and a new start");
        events.CallAll(pHeld, before);
    }
    machine.bRetired = true; /* the runs let the lists go */
    machine.listName = std::u16string(u"M");
    machine.CallEveryTable();
}
