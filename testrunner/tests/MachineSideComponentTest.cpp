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
