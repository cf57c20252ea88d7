/*
 * The test objects of the runner from the machine's side: one table per interface the runner
 * hands out (a list, a group, a test, a test's parameter interface), a row per slot in table
 * order, each calling its slot through the address the machine was handed (InterfaceSlots.h).
 * The rows call with what a machine has at hand (a context, an item, a resolver) and keep what
 * the list's and the group's rows make, for the next table.  Once the objects' list is retired
 * (its run is over, or the runner is gone) the rows expect what a runner-less object answers:
 * the same constants, and nothing made.
 */
#ifndef KP_TESTRUNNER_TESTS_TESTOBJECTSLOTS_H
#define KP_TESTRUNNER_TESTS_TESTOBJECTSLOTS_H

#include "CallFixtures.h"
#include "Error.h"
#include "InterfaceSlots.h"
#include "RunFixtures.h"
#include "vmtestfunctions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    /* The objects' list is retired: nothing is made any more. */
    bool bRetired = false;

    /* Every table, in turn, over what the machine holds: the list's rows make the group (once),
     * the group's the test, the test's its parameter interface. */
    void CallEveryTable();
};

/* The common first six of every test object. */
#define KP_COMMON_ROWS(T, kind)                                                                                        \
    .Slot(&T::GetKind, "GetKind", [](T *p) { EXPECT_EQ(p->GetKind(), kind); })                                        \
        .Slot(&T::IsAvailable, "IsAvailable", [](T *p) { EXPECT_EQ(p->IsAvailable(), 1); })                           \
        .Slot(&T::GetComponent, "GetComponent", [](T *p) { EXPECT_EQ(p->GetComponent(), 54); })                       \
        .Slot(&T::Unused3, "3", [](T *p) { p->Unused3(); })                                                           \
        .Slot(&T::Unused4, "4", [](T *p) { p->Unused4(); })                                                           \
        .Slot(&T::Unused5, "5", [](T *p) { p->Unused5(); })

inline CXSlotTable<IXTestListObject> ListSlots(STMachine &m)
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
        .Slot(&L::NewGroup, "NewGroup", [&m](L *p) {
            IXTestGroupObject *pNew = p->NewGroup();
            if (m.bRetired)
                EXPECT_EQ(pNew, nullptr);
            else if (!m.pGroup)
                m.pGroup = pNew;
        });
    return t;
}

inline CXSlotTable<IXTestGroupObject> GroupSlots(STMachine &m)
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
        .Slot(&G::NewTest, "NewTest", [&m](G *p) {
            IXTestCaseObject *pNew = p->NewTest();
            if (m.bRetired)
                EXPECT_EQ(pNew, nullptr);
            else if (!m.pTest)
                m.pTest = pNew;
        });
    return t;
}

inline CXSlotTable<IXTestCaseObject> TestSlots(STMachine &m)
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

inline CXSlotTable<IXTestParameters> ParameterSlots(STMachine &m)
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
            CXError error(static_cast<const STComponentDesc *>(nullptr));
            const int n = p->GetParameter(&request, &output, &error);
            EXPECT_TRUE(n == 0 || n == 0x20001 || n == 0x20003) << n;
        })
        .Slot(&P::CheckParameter, "CheckParameter", [&m](P *p) {
            FakeRequest request(PARAM_BY_INDEX, 0);
            FakeSource source(1);
            CXError error(static_cast<const STComponentDesc *>(nullptr));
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

inline void STMachine::CallEveryTable()
{
    std::string slot;
    auto before = [&slot](const char *pszSlot) { slot = pszSlot; };
    ASSERT_NE(pList, nullptr);
    ListSlots(*this).CallAll(pList, before);
    if (bRetired && !pGroup)
        return; /* a list retired before the machine made a group of it makes none */
    ASSERT_NE(pGroup, nullptr) << slot;
    GroupSlots(*this).CallAll(pGroup, before); /* the first time without a test: null is given */
    ASSERT_NE(pTest, nullptr) << slot;
    GroupSlots(*this).CallAll(pGroup, before); /* with the test it made */
    TestSlots(*this).CallAll(pTest, before);
    ASSERT_NE(pParameters, nullptr) << slot;
    ParameterSlots(*this).CallAll(pParameters, before);
}

#endif /* KP_TESTRUNNER_TESTS_TESTOBJECTSLOTS_H */
