/*
 * What a test's code asks of the runner: starting a test for an element (the list found by the
 * target map, by the machine or by the current object; the record queued until the element is
 * created), sending a window item's command, the operations the machine calls on groups and
 * tests (start, body, run, resolver messages), and the place of a test's "param.fic".
 */
#include "CallFixtures.h"
#include "RunnerFixture.h"
#include "TestFunctions.h"
#include "ObjGate.h"
#include "windows.h"

#include <algorithm>

namespace {

// Adds to the shared runner fixture what the tests here have in common: recognisable message
// texts, and a results file opened on request. GateTest builds on it in turn, so a change to this
// setup reaches the gate tests as well.
class TestObjectsTest : public RunnerFixture {
protected:
    void SetUp() override
    {
        RunnerFixture::SetUp();
        // Each text is "m" and its number, so a results document shows which message was written.
        // Only 5932 and 5017 get a place for an insert: 5932 filled with "quatre" reads "m5932
        // quatre", while 5933 stays plain "m5933".
        for (DWORD id : {5117u, 5333u, 5017u, 5932u, 5933u})
            Vm().SetMessageText(id, (u"m" + Utf16(std::to_string(id)) + (id == 5932 || id == 5017 ? u" %1" : u"")).c_str());
    }

    // Needed before any test that reads the results back. An ASSERT in a helper returns from the
    // helper only, so a failure here is recorded but the calling test carries on.
    void OpenResults()
    {
        // The parent comes first because CreateDirectoryW makes just the last component of a path.
        // A folder that already exists is accepted, so a rerun over the same place does not fail.
        ASSERT_TRUE(CreateDirectoryW(Dev(u"res").c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        ASSERT_TRUE(CreateDirectoryW(Dev(u"res\\F").c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        ASSERT_TRUE(runner->OpenResultFile(Dev(u"res\\F\\F.kxres").c_str()));
    }
};

// The list most tests below share. The hexadecimal numbers identify its parts in the context's
// log: 0x60 gives "enter group 60" and 0x72 gives "block 72". T1 has a third field of 1 where T2
// leaves it out, which is what makes T2 the test with flag A clear.
const ListShape kTarget = {"L2", 0x50, 2, "FEN2", {{"G", 0x60, {{"T1", 0x71, 1}, {"T2", 0x72}}}}, {}};

// Runs one table of calls against a single runner, so lists and queued records pile up from case
// to case. The order of the rows is part of the test: moving one changes the counts the later rows
// expect.
TEST_F(TestObjectsTest, TestElementFindsItsListAndQueuesTheTestUntilTheElementExists)
{
    Offer(kTarget);
    FakeProject project;
    // The map knows only L2, whose target is FEN2. That is how the first case finds the list from
    // "fen2" with neither the machine nor a current object naming one.
    project.names = {u"L2"};
    runner->BuildTargetMap(&project);
    struct Case {
        const char *name;
        std::u16string element, path;
        std::u16string machineList, currentList;
        DWORD dwError; /* 0: a record is queued */
        // A running total, not what the case adds. The dotted case and the two cases without a
        // list leave it at 3, while "no such test" still raises it to 4: the list was loaded
        // before the test was found missing.
        size_t nLists;  /* the runner's lists afterwards */
    } cases[] = {
        {"target map, without case", u"fen2", u"G.T1", u"", u"", 0, 1},
        {"named by the machine", u"E", u"G.T2", u"L2", u"", 0, 2},
        {"a failed load retries the last component as a file name", u"E", u"G.T1", u"\\apps\\L2", u"", 0, 3},
        {"dotted: named by the current object, held aside", u"F.B", u"G.T1", u"", u"L2", 0, 3},
        {"no list", u"E", u"G.T1", u"", u"", 540000, 3},
        {"no dot, no current object's list", u"F", u"G.T1", u"", u"L2", 540000, 3},
        {"no such test", u"fen2", u"G.T9", u"", u"", 540003, 4},
    };
    RecordingContext context(log);
    FakePosition position;
    // Every position field gets a different value, so a record that copied one field into another
    // would fail the checks at the end of the loop.
    position.pszLabel = u"Bouton";
    position.pszObjectName = u"FEN1";
    position.dwLine = 12;
    position.dwFile = 3;
    position.dwBlock = 9;
    position.nObjectId = 0x1122334455667788ull;
    context.SetPosition(position);
    size_t nQueued = 0;
    for (const Case &c : cases) {
        // The context is shared by all the cases. Without this, the name given for "E" in one case
        // would still answer in the next, and "no list" would find one.
        context.listsForElements.clear();
        if (!c.machineList.empty())
            context.listsForElements[c.element] = c.machineList;
        context.currentListName = c.currentList;
        FakeCall call(&context);
        Args args;
        args.Text(c.element.c_str()).Text(c.path.c_str());
        // The handler answers 0 whether it succeeds or not. A failure shows only in the errors
        // gathered by the call, which is why a fresh call is made for each case.
        EXPECT_EQ(pTestHandlerRows()[0].pfnHandler(nullptr, &call, args.Pointers()), 0);
        EXPECT_EQ(runner->ListCount(), c.nLists) << c.name;
        if (c.dwError) {
            EXPECT_EQ(call.errors, std::vector<DWORD>{c.dwError}) << c.name;
            EXPECT_EQ(runner->Expected().size(), nQueued) << c.name;
            continue;
        }
        EXPECT_TRUE(call.errors.empty()) << c.name;
        // Nothing creates the elements here, so no record leaves the queue: each success adds
        // exactly one at the back, and a failure must leave the number as it was.
        ASSERT_EQ(runner->Expected().size(), ++nQueued) << c.name;
        const STExpectedElement &record = runner->Expected().back();
        EXPECT_EQ(std::u16string(record.name.Text()), c.element) << c.name;
        ASSERT_NE(record.pGroup, nullptr);
        ASSERT_NE(record.pTest, nullptr);
        EXPECT_EQ(Narrow(record.pGroup->m_name.Text()) + "." + Narrow(record.pTest->m_name.Text()), Narrow(c.path.c_str()));
        EXPECT_EQ(record.pOwner, nullptr) << "no test was running";
        EXPECT_EQ(Narrow(record.label.Text()), "Bouton");
        EXPECT_EQ(Narrow(record.objectName.Text()), "FEN1");
        EXPECT_EQ(record.dwLine, 12u);
        EXPECT_EQ(record.dwFile, 3u);
        EXPECT_EQ(record.dwBlock, 9u);
        EXPECT_EQ(record.nObjectId, 0x1122334455667788ull);
    }
    /* The group was entered with the caller's context each time a test was found. */
    EXPECT_EQ(Count("enter group 60"), 4u);
    // Four records are still queued at this point, so this also shows that a waiting record keeps
    // no counted reference on the caller's context.
    EXPECT_EQ(context.refs, 0);
}

// Two lists take part: L is run, and the body of its only test asks for a test of L2 on an element
// that never appears. The record made in the middle of the run must not outlive the list it points
// into.
TEST_F(TestObjectsTest, ARecordLeftAtTheRunsEndIsGoneWithItsList)
{
    Offer(kTarget);
    Offer({"L", 0x10, 0, "", {{"G", 0x20, {{"T1", 0x31}}}}, {}});
    RecordingContext context(log);
    context.listsForElements[u"E"] = u"L2";
    FakeCall call(&context);
    // The context calls this for the blocks it runs, so it picks out the body of test 0x31 and
    // ignores the rest. The handler is therefore entered while RunTests is still on the stack,
    // which is what gives the record an owner.
    context.onBlock = [&](uint64_t nId, DWORD dwEvent) {
        if (nId != 0x31 || dwEvent != ZEVENT_TEST_BODY)
            return;
        Args args;
        args.Text(u"E").Text(u"G.T1");
        pTestHandlerRows()[0].pfnHandler(nullptr, &call, args.Pointers());
        ASSERT_EQ(runner->Expected().size(), 1u);
        EXPECT_EQ(runner->Expected().front().pOwner, runner->CurrentTest()) << "owned by the running test";
    };
    CXError error(&gstComponentDesc);
    ASSERT_EQ(runner->RunTests(u"L", &context, &error), 1);
    EXPECT_TRUE(call.errors.empty());
    EXPECT_TRUE(runner->Expected().empty()) << "the list it named is destroyed with the run's lists";
    IXTestGroupObject *pGroup = nullptr;
    void *pTest = nullptr;
    // With the record gone, looking the element up must fail with an error and hand out no
    // pointers. A leftover record would return a group and a test that were destroyed with their
    // list.
    EXPECT_EQ(runner->ResolveElement(u"E", &pGroup, &pTest, &error), 0);
    EXPECT_EQ(error.GetErrorId(), 540001u);
    EXPECT_EQ(pGroup, nullptr);
    EXPECT_EQ(pTest, nullptr);
}

/* ---- SendItemCommand ------------------------------------------------------------------------- */

std::vector<MSG> gReceived;

// A window procedure is a plain function with no fixture to reach, so what it receives goes into a
// global that the test clears before each case. The time and point of the MSG are filled with
// zeros because a procedure is not given them.
LRESULT RecordingProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_COMMAND)
        gReceived.push_back(MSG{hwnd, uMsg, wParam, lParam, 0, {0, 0}});
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

class FakeItem2 final : public IXWindowItem {
public:
    // Wider than 16 bits on purpose: the command sent must carry only the low half, 0x51234 &
    // 0xFFFF = 0x1234.
    int CommandId() override { return 0x51234; }
    // Gives the parent window and a child's identifier, not the window to address. The handler has
    // to look the child up itself, which is how an identifier without a child becomes a case of
    // its own.
    void WindowPair(HWND *phWnd, int *pnId) override
    {
        *phWnd = hParent;
        *pnId = nId;
    }
    HWND hParent = nullptr;
    int nId = 0;
};

// A window element whose defaults let the command through, so that a case needs to spoil just one
// answer. It owns its item by value, so the pointer from Item is good only as long as the window
// is.
class FakeWindow final : public IXWindowElement {
public:
    int CheckItemQuery() override { return nCheck; }
    int Kind() override { return nKind; }
    IXWindowItem *Item(int nNumber) override
    {
        // The request is noted before the answer is chosen, so a refused request is recorded too.
        asked.push_back(nNumber);
        return bItem ? &item : nullptr;
    }
    int nCheck = 0;
    int nKind = WINDOW_KIND_ITEMS;
    bool bItem = true;
    FakeItem2 item;
    std::vector<int> asked;
};

// Builds a real parent with two children, then spoils one condition at a time. Only the case where
// all of them hold may deliver a command, and refusals are silent: no error reaches the caller.
TEST_F(TestObjectsTest, SendItemCommandSendsTheItemsCommandToItsWindow)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = u"KpItemTest";
    RegisterClassW(&wc);
    HWND hParent = CreateWindowExW(0, u"KpItemTest", u"parent", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hParent, nullptr);
    // For a child window the menu argument carries its identifier. This sibling, 1000, is made
    // before the one that is wanted, 1001, and shares its window procedure, so a command sent to
    // the wrong child is recorded and caught by the check on hwnd.
    HWND hOther = CreateWindowExW(0, u"KpItemTest", u"other", WS_CHILD, 0, 0, 1, 1, hParent,
                                  reinterpret_cast<HMENU>(1000), nullptr, nullptr);
    HWND hChild = CreateWindowExW(0, u"KpItemTest", u"child", WS_CHILD, 0, 0, 1, 1, hParent,
                                  reinterpret_cast<HMENU>(1001), nullptr, nullptr);
    ASSERT_TRUE(hOther && hChild);

    /* The platform's lookup of a child by identifier. */
    EXPECT_EQ(GetDlgItem(hParent, 1001), hChild);
    // A value the lookup would not leave behind, so the 1421 checked below can only have been set
    // by the failed GetDlgItem.
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(GetDlgItem(hParent, 1002), nullptr);
    EXPECT_EQ(GetLastError(), 1421u);

    struct Case {
        const char *name;
        bool bWindow;
        int nCheck, nKind;
        bool bItem;
        int nId;
        bool bSent;
    } cases[] = {
        {"accepting, kind 55", true, 0, 55, true, 1001, true},
        {"no window element", false, 0, 55, true, 1001, false},
        {"refusing the item query", true, 1, 55, true, 1001, false},
        {"kind 54", true, 0, 54, true, 1001, false},
        {"no item", true, 0, 55, false, 1001, false},
        {"no child of that identifier", true, 0, 55, true, 1002, false},
    };
    for (const Case &c : cases) {
        gReceived.clear();
        FakeWindow window;
        window.nCheck = c.nCheck;
        window.nKind = c.nKind;
        window.bItem = c.bItem;
        window.item.hParent = hParent;
        window.item.nId = c.nId;
        FakeCall call;
        Args args;
        args.Pointer(c.bWindow ? &window : nullptr).Int(7);
        EXPECT_EQ(pTestHandlerRows()[9].pfnHandler(nullptr, &call, args.Pointers()), 0) << c.name;
        if (c.bSent) {
            // The test runs no message loop before looking, so the command must have arrived
            // during the handler's own call. One merely posted to the window would not be here
            // yet.
            ASSERT_EQ(gReceived.size(), 1u) << c.name;
            EXPECT_EQ(gReceived[0].hwnd, hChild);
            EXPECT_EQ(gReceived[0].wParam, 0x1234u) << "the command identifier's 16 bits";
            EXPECT_EQ(gReceived[0].lParam, 0);
            EXPECT_EQ(window.asked, std::vector<int>{7});
        } else {
            EXPECT_TRUE(gReceived.empty()) << c.name;
        }
        EXPECT_TRUE(call.errors.empty()) << c.name;
    }
    // Destroying the parent takes both children with it. The class can be unregistered only once
    // none of its windows is left, hence the order.
    DestroyWindow(hParent);
    UnregisterClassW(u"KpItemTest", nullptr);
}

/* ---- Operations of groups and tests ---------------------------------------------------------- */

class MessageList final : public IXTestResolver, public IXResolverMessages {
public:
    int Resolve(const WCHAR *, INT_PTR *) override { return RESOLVE_NOT_MINE; }
    IXResolverMessages *Messages() override { return this; }
    // Hands out the messages one by one and answers 0 at the end. The position is never set back,
    // so a list can be read through only once.
    int NextMessage(STResolverMessage *pMessage) override
    {
        if (next >= messages.size())
            return 0;
        *pMessage = messages[next++];
        return 1;
    }
    std::vector<STResolverMessage> messages;
    size_t next = 0;
};

// Drives one test by hand through start, body and resolver messages, without a whole run around
// it. The steps depend on each other: the marks left by one are what the next one acts on.
TEST_F(TestObjectsTest, StartBodyAndRunFollowTheTestsMarks)
{
    Offer(kTarget);
    OpenResults();
    RecordingContext context(log);
    CXError error(&gstComponentDesc);
    auto *pList = static_cast<CXRunList *>(runner->LoadListByName(u"L2", &error));
    ASSERT_NE(pList, nullptr);
    auto *pGroup = static_cast<CXRunGroup *>(pList->m_groups[0].get());
    auto *pTest = static_cast<CXRunCase *>(pGroup->m_tests[1].get()); /* T2, flag A clear */
    // No run has entered the list or the group, so their entries are set by hand here and just
    // below. The values come back in the log: "frame 10 1050 1060 1072" holds the list's 1050 and
    // the group's 1060.
    pList->m_nEntry = 0x1050;
    // Hold swaps the group's context and returns the one it held before, which the caller must
    // then release. Nothing was held yet, so null is expected; the matching swap back to null near
    // the end of the test releases this context.
    IXZezadRunContext *pOld = pGroup->Hold(&context);
    EXPECT_EQ(pOld, nullptr);
    pGroup->m_nEntry = 0x1060;

    /* Start without a context uses the group's; an entry refused stops it. */
    context.failEnter = {0x72};
    // The refused start must leave flag A at 0, so that the same test can be started again as soon
    // as the refusal is lifted.
    EXPECT_EQ(runner->StartTest(pTest, nullptr, &error), 0);
    EXPECT_EQ(pTest->m_dwFlagA, 0u);
    context.failEnter.clear();
    log.clear();
    ASSERT_EQ(runner->StartTest(pTest, nullptr, &error), 1);
    EXPECT_EQ(pTest->m_dwFlagA, 1u);
    EXPECT_TRUE(pTest->m_bBegun);
    EXPECT_EQ(log.front(), "enter test 72");

    /* The body of a flag-A test of a kind-2 list: body, frame, closing call, end, 5117. */
    log.clear();
    runner->RunBody(pTest, &context, &error);
    // Three frames and three pops. The body has a frame of its own, popped before anything else.
    // The closing call then runs inside a second frame, and the block that follows it is nested in
    // a third, which is why the log ends with two pops.
    const std::vector<std::string> expected = {
        "frame 10 1050 1060 1072", "block 72 1d000c last=1", "pop", "frame 10 1050 1060 1072",
        "call 1.2 n=0 mode=3",     "frame 10 1050 1060 1072", "block 72 1d000d last=0", "pop", "pop",
    };
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(pTest->m_bFinished);

    /* A target closed during the body: nothing more. */
    pTest->m_bTargetClosed = true;
    log.clear();
    runner->RunBody(pTest, &context, &error);
    // Exactly the first three entries of the full sequence above: the body still runs in its
    // frame, but neither the closing call nor the block after it does.
    EXPECT_EQ(log, (std::vector<std::string>{"frame 10 1050 1060 1072", "block 72 1d000c last=1", "pop"}));

    /* Resolver messages by kind. */
    MessageList resolver;
    // One message of each kind, with different texts, so the document shows which text was used:
    // kind 0 writes its first ("un"), kind 1 its second ("quatre"), and kind 2 gives a message
    // with neither.
    resolver.messages = {{0, u"un", u"deux"}, {1, u"trois", u"quatre"}, {2, u"cinq", u"six"}};
    pTest->m_pResolver = &resolver;
    runner->ReportResolverMessages(pTest, &context);
    // The resolver is a local of this test while the case belongs to the loaded list, so the
    // pointer is taken back before the resolver goes out of scope.
    pTest->m_pResolver = nullptr;

    if (IXZezadRunContext *pHeld = pGroup->Hold(nullptr))
        pHeld->Release();
    // The results are closed before they are read back. The searches then compare positions, not
    // just presence: the messages must stand in the order in which the resolver gave them.
    runner->Writer()->Close();
    const std::string doc = Document("F");
    EXPECT_NE(doc.find("</Test>\r\n<Info>\r\n<Libelle>m5117</Libelle>"), std::string::npos) << doc;
    const size_t at = doc.find("<Libelle>m5066 un</Libelle>");
    EXPECT_NE(at, std::string::npos) << doc;
    EXPECT_LT(at, doc.find("<Libelle>m5932 quatre</Libelle>")) << doc;
    EXPECT_LT(doc.find("<Libelle>m5932 quatre</Libelle>"), doc.find("<Libelle>m5933</Libelle>")) << doc;
    EXPECT_EQ(Verdict("F"), "ok");
    EXPECT_EQ(context.refs, 0);
}

TEST_F(TestObjectsTest, RunTestWithoutATestRunsTheGroupThenClosesItsTarget)
{
    // The kind of the list decides about the closing call only: 2 and 8 get it, 4, 7 and 4097 do
    // not. The body of the group's single test, 0xA1, must run once for all of them.
    const struct {
        uint32_t nKind;
        bool bClosing;
    } cases[] = {{2, true}, {8, true}, {4, false}, {7, false}, {4097, false}};
    for (const auto &c : cases) {
        const std::string name = "K" + std::to_string(c.nKind);
        ListShape shape = {name, 0x80, c.nKind, "FEN", {{"G", 0x90, {{"T", 0xA1}}}}, {}};
        Offer(shape);
        RecordingContext context(log);
        CXError error(&gstComponentDesc);
        auto *pList = static_cast<CXRunList *>(runner->LoadListByName(Utf16(name).c_str(), &error));
        ASSERT_NE(pList, nullptr);
        auto *pGroup = static_cast<CXRunGroup *>(pList->m_groups[0].get());
        log.clear();
        // The null is the missing test: the group then runs its own tests. The context is lent for
        // the call alone, so the group must hold none afterwards.
        runner->RunGroupTest(pGroup, nullptr, &context, &error);
        EXPECT_EQ(Count("call 1.2 n=0 mode=3"), c.bClosing ? 1u : 0u) << c.nKind;
        EXPECT_EQ(Count("block a1 1d000c last=1"), 1u) << c.nKind;
        EXPECT_EQ(pGroup->m_pContext, nullptr) << "the previous context is restored";
        EXPECT_EQ(context.refs, 0) << c.nKind;
        /* Nothing in run mode 2. */
        gTestSettings.dwRunMode = RUN_MODE_LIST;
        log.clear();
        runner->RunGroupTest(pGroup, nullptr, &context, &error);
        EXPECT_TRUE(log.empty());
        // The settings are global. Left in list mode, the next kind in the loop would run nothing,
        // and so would later tests that rely on the default.
        gTestSettings.dwRunMode = 0;
    }
}

/* The test a group's operations take is the machine's word for one of the runner's tests; an
 * object of any other kind handed in its place runs nothing and is never read as a test. */
TEST_F(TestObjectsTest, AGroupRunsOnlyTheRunnersOwnTests)
{
    // Two lists, with two groups in the first, so that "not of this group" and "not of this list"
    // can be told apart from "not a test at all". The first two are allowed; only the last is
    // refused.
    Offer({"KA", 0x80, 0, "FEN", {{"G", 0x90, {{"T", 0xA1}}}, {"H", 0x91, {{"U", 0xA2}}}}, {}});
    Offer({"KB", 0x81, 0, "FEN", {{"G", 0x92, {{"V", 0xA3}}}}, {}});
    CXError error(&gstComponentDesc);
    auto *pList = static_cast<CXRunList *>(runner->LoadListByName(u"KA", &error));
    auto *pOtherList = static_cast<CXRunList *>(runner->LoadListByName(u"KB", &error));
    ASSERT_TRUE(pList && pOtherList);
    auto *pGroup = static_cast<CXRunGroup *>(pList->m_groups[0].get());
    // The first test of the given group. The casts are unchecked and rely on these lists having
    // been loaded by the runner, whose groups and tests are of these classes.
    auto CaseAt = [](CXRunList *pIn, size_t nGroup) {
        return static_cast<CXRunCase *>(static_cast<CXRunGroup *>(pIn->m_groups[nGroup].get())->m_tests[0].get());
    };
    // The two foreign objects come from the machine's own factory instead of being fakes, so the
    // refusal is tried on objects with a different layout. They are released at the end of the
    // test.
    auto *pShop = reinterpret_cast<IXLibShop *>(Service(VMSERVICE_OBJECT_FACTORY));
    ASSERT_NE(pShop, nullptr);
    auto *pXml = static_cast<IXFrameworkObject *>(pShop->CreateObjectEx(
        XMLMANAGER_CLASS, XMLMANAGER_MODULE, XMLMANAGER_VERSION, 1, XMLMANAGER_NAME, TESTRUNNER_COMPONENT, nullptr));
    ASSERT_NE(pXml, nullptr);
    auto *pVmData = static_cast<IXVmDataObject *>(pShop->CreateObjectEx(
        VMDATA_CLASS, VMDATA_MODULE, VMDATA_VERSION, 1, VMDATA_NAME, TESTRUNNER_COMPONENT, nullptr));
    ASSERT_NE(pVmData, nullptr);
    struct {
        const char *name;
        // Each address goes through the interface the machine would hold before it becomes a plain
        // pointer. With several bases, the address of an object and that of one of its interfaces
        // can differ, so leaving out a cast could hand over a pointer that is never met in use.
        void *pObject;
        CXRunCase *pRuns; /* the test whose body runs, or null when refused */
    } const kinds[] = {
        {"a test of the group", static_cast<IXTestCaseObject *>(CaseAt(pList, 0)), CaseAt(pList, 0)},
        {"a test of another group", static_cast<IXTestCaseObject *>(CaseAt(pList, 1)), CaseAt(pList, 1)},
        {"a test of another list", static_cast<IXTestCaseObject *>(CaseAt(pOtherList, 0)), CaseAt(pOtherList, 0)},
        {"the group itself", static_cast<IXTestGroupObject *>(pGroup), nullptr},
        {"the list", static_cast<IXTestListObject *>(pList), nullptr},
        {"the runner", static_cast<IXTestRunnerEvents *>(runner), nullptr},
        {"the machine's XML manager", pXml, nullptr},
        {"the machine's data object", static_cast<IXFrameworkObject *>(pVmData), nullptr},
    };
    int nCases = 0;
    for (const auto &k : kinds) {
        for (int nWay = 0; nWay < 2; ++nWay) {
            SCOPED_TRACE(std::string(k.name) + (nWay ? " RunTestWith" : " RunTest"));
            RecordingContext context(log);
            IXTestGroupObject *pGroupObject = pGroup;
            // The mark stays on a test once its body has run. Without clearing it in both lists,
            // the second way of calling would pass on the mark left by the first.
            for (CXRunList *pIn : {pList, pOtherList})
                for (auto &group : pIn->m_groups)
                    for (auto &test : group->m_tests)
                        static_cast<CXRunCase *>(test.get())->m_bBodyRan = false;
            log.clear();
            if (nWay) {
                // RunTestWith takes no context and uses the group's, so one is set beforehand.
                // Setting null afterwards gives the reference back, which the check on refs relies
                // on.
                pGroupObject->SetContext(&context);
                pGroupObject->RunTestWith(static_cast<IXTestCaseObject *>(k.pObject));
                pGroupObject->SetContext(nullptr);
            } else {
                pGroupObject->RunTest(static_cast<IXTestCaseObject *>(k.pObject), &context);
            }
            if (k.pRuns) {
                EXPECT_TRUE(k.pRuns->m_bBodyRan);
            } else {
                // The front of the log is read only when the check fails, that is, when the log
                // has an entry. Moved out of the message, it would read from an empty vector in
                // the normal case.
                EXPECT_TRUE(log.empty()) << log.front();
            }
            EXPECT_EQ(context.refs, 0);
            ++nCases;
        }
    }
    // Eight kinds, two ways each. The count guards against loops that end early and check nothing.
    EXPECT_EQ(nCases, 16);
    pXml->Release();
    pVmData->Release();
}

TEST_F(TestObjectsTest, TheTestSetFileIsLookedForOnlyWhereItsNamesLead)
{
    /* The path's buffer holds 260 characters with its terminator, as the results file's: a
     * path of 259 is looked for, one of 260 is refused as the results place refuses it
     * (206), and a name that would lead elsewhere with 123. */
    const std::u16string base = u"\\res";
    // What remains for the name: 260 less 4 for the base, 1 for "L", 3 for the separators and 9
    // for "param.fic" makes 243. The asserts below check the sums, so a change to the base shows
    // up there first.
    const std::u16string longName(260 - base.size() - 1 - 1 - 1 - 1 - 9, u'n'); /* path of exactly 260 */
    const std::u16string fitting(longName.size() - 1, u'n');                   /* path of 259 */
    const std::u16string fittingPath = base + u"\\L\\" + fitting + u"\\param.fic";
    ASSERT_EQ(fittingPath.size(), 259u);
    ASSERT_EQ((base + u"\\L\\" + longName + u"\\param.fic").size(), 260u);
    const struct {
        const char *name;
        std::u16string list, test;
        const char16_t *expected; /* null: not looked for */
        DWORD dwError;            /* the last error of a refusal */
    } cases[] = {
        {"plain", u"L", u"T", u"\\res\\L\\T\\param.fic", 0},
        {"dot-dot list", u"..", u"T", nullptr, 123},
        {"dot test", u"L", u".", nullptr, 123},
        {"separator", u"a\\b", u"T", nullptr, 123},
        {"slash", u"L", u"a/b", nullptr, 123},
        {"drive", u"c:x", u"T", nullptr, 123},
        {"empty", u"", u"T", nullptr, 123},
        {"259 characters", u"L", fitting, fittingPath.c_str(), 0},
        {"260 characters", u"L", longName, nullptr, 206},
        {"261 characters", u"L", longName + u"n", nullptr, 206},
    };
    for (const auto &c : cases) {
        CXWideBuffer path;
        // Cleared so that the code checked after a refusal comes from this call and not from the
        // case before it.
        SetLastError(0);
        const BOOL bFound = CXTestSet::BuildPath(base.c_str(), c.list.c_str(), c.test.c_str(), path);
        if (c.expected) {
            EXPECT_TRUE(bFound) << c.name;
            EXPECT_EQ(std::u16string(path.Text()), c.expected) << c.name;
        } else {
            EXPECT_FALSE(bFound) << c.name;
            // A refusal also leaves the buffer empty, so a caller that overlooks the result has no
            // half-built path to open.
            EXPECT_TRUE(path.IsEmpty()) << c.name;
            EXPECT_EQ(GetLastError(), c.dwError) << c.name;
        }
    }
}

} // namespace

/* ---- The "ObjGate" gate ---------------------------------------------------------------------- */

namespace {

// Stands in for the gate module and writes down the calls in order. Release only leaves a trace,
// since the object is a member of the fixture, and that lets one test bind and release it many
// times.
class FakeGate final : public IXObjGate {
public:
    int Accepts(const WCHAR *pszFile, const WCHAR *pszVersion) override
    {
        calls.push_back("accepts " + Narrow(pszFile) + " " + Narrow(pszVersion));
        return bAccepts;
    }
    const WCHAR *Version() override { return version.c_str(); }
    const WCHAR *AnswerText() override { return u"trop vieux"; }
    // A missing factory gets an entry of its own, so the exact comparison with "bind" also proves
    // that a factory was passed.
    void Bind(IXLibShop *pFactory) override { calls.push_back(pFactory ? "bind" : "bind null"); }
    int IsElementOpen(const WCHAR *pszName, IXZezadRunContext *) override
    {
        calls.push_back("open? " + Narrow(pszName));
        return bOpen;
    }
    void TargetOpening(DWORD dwKind, const WCHAR *pszList) override
    {
        calls.push_back("target " + std::to_string(dwKind) + " " + Narrow(pszList));
    }
    void Release() override { calls.push_back("release"); }

    std::u16string version = u"18.0.0.0";
    int bAccepts = 1;
    int bOpen = 0;
    std::vector<std::string> calls;
};

class GateTest : public TestObjectsTest {
protected:
    void SetUp() override
    {
        TestObjectsTest::SetUp();
        // Seven places parted by bars, so that each insert can be found by its position and an
        // empty one still shows, as two bars side by side.
        Vm().SetMessageText(28567, u"m28567 %1|%2|%3|%4|%5|%6|%7");
        Vm().SetMessageText(28117, u"m28117 %1|%2|%3|%4|%5|%6|%7");
        Data().SetObjGate(&gate);
    }
    void TearDown() override
    {
        // The gate is a member of this fixture and is held elsewhere by address, so it is taken
        // away before the base fixture shuts the rest down.
        Data().SetObjGate(nullptr);
        TestObjectsTest::TearDown();
    }

    size_t GateModuleRequests()
    {
        std::vector<STVmFactoryCall> calls(256);
        const int n = Vm().GetFactoryLog(calls.data(), int(calls.size()));
        size_t nFound = 0;
        // Counts the logged calls made through slot 12 for module 1. The condition covers both
        // comparisons, because && binds tighter than the question mark.
        for (int i = 0; i < n; ++i)
            nFound += calls[size_t(i)].nSlot == 12 && calls[size_t(i)].dwModule == 1 ? 1 : 0;
        return nFound;
    }

    FakeGate gate;
};

TEST_F(GateTest, TheGateIsBoundWhenItAcceptsTheComponentAndIsRecentEnough)
{
    const struct {
        const char16_t *version;
        int bAccepts;
        DWORD dwError;
    } cases[] = {
        {u"17.0.1.0", 1, 0}, {u"18.0.0.0", 1, 0}, {u"17.0.1.1", 1, 0}, {u"17.00.1", 1, 28567}, {u"17.0.0.9", 1, 28567}, {u"18.0.0.0", 0, 28117},
    };
    for (const auto &c : cases) {
        gate.calls.clear();
        gate.version = c.version;
        gate.bAccepts = c.bAccepts;
        // Starts the factory's log afresh; otherwise the requests of earlier cases would be
        // counted as well and the expected 1 would hold only for the first.
        Vm().Reset();
        CXError error(&gstComponentDesc);
        IXObjGate *pGate = BindObjGate(&error);
        EXPECT_EQ(GateModuleRequests(), 1u) << "module 1 asked of the factory";
        if (!c.dwError) {
            EXPECT_EQ(pGate, &gate) << Narrow(c.version);
            EXPECT_EQ(gate.calls, (std::vector<std::string>{"accepts kp180test.dll 18.0.10.0", "bind"}));
            EXPECT_EQ(error.GetErrorId(), 0u);
            // Returns the use count to zero, so the next case asks for and binds the gate again
            // instead of being given the one already bound.
            ReleaseObjGate();
            EXPECT_EQ(gate.calls.back(), "release");
            continue;
        }
        EXPECT_EQ(pGate, nullptr) << Narrow(c.version);
        EXPECT_EQ(error.GetErrorId(), c.dwError);
        EXPECT_EQ(error.GetState(), 3u);
        const std::string text = Narrow(error.GetMessageText());
        const std::string prefix = "m" + std::to_string(c.dwError) + " kp180test.dll|kv180obj.dll|18.0.10.0|17.0.1.0|";
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // text begins with the prefix.
        EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
        EXPECT_NE(text.find("kp180obj.dll|trop vieux"), std::string::npos) << "the gate module's path, then its answer: " << text;
        EXPECT_EQ(gate.calls.back(), "release") << "a gate that cannot be bound goes at once";
        EXPECT_EQ(ObjGateUses(), 0);
    }

    /* Module 1 missing: the gate still binds; a refusal names no module path. */
    Data().SetGateModule(FALSE);
    gate.version = u"18.0.0.0";
    gate.bAccepts = 0;
    {
        CXError error(&gstComponentDesc);
        EXPECT_EQ(BindObjGate(&error), nullptr);
        // The sixth insert, the module's path, is empty here, which leaves the two bars together
        // just before the gate's answer.
        EXPECT_NE(Narrow(error.GetMessageText()).find("||trop vieux"), std::string::npos) << Narrow(error.GetMessageText());
        gate.bAccepts = 1;
        EXPECT_EQ(BindObjGate(&error), &gate);
        ReleaseObjGate();
    }
    Data().SetGateModule(TRUE);

    /* No gate: no error, nothing bound. */
    Data().SetObjGate(nullptr);
    CXError error(&gstComponentDesc);
    EXPECT_EQ(BindObjGate(&error), nullptr);
    EXPECT_EQ(error.GetErrorId(), 0u);
}

// Uses are counted: the first makes and binds the gate, further ones share it, and only the last
// release lets it go. A release without a matching use must not take the count below zero or
// release the gate twice.
TEST_F(GateTest, NestedUsesMakeTheGateOnceAndTheLastReleasesIt)
{
    CXError error(&gstComponentDesc);
    ASSERT_EQ(BindObjGate(&error), &gate);
    ASSERT_EQ(BindObjGate(&error), &gate);
    EXPECT_EQ(ObjGateUses(), 2);
    ReleaseObjGate();
    EXPECT_EQ(std::count(gate.calls.begin(), gate.calls.end(), "release"), 0);
    ReleaseObjGate();
    EXPECT_EQ(std::count(gate.calls.begin(), gate.calls.end(), "release"), 1);
    EXPECT_EQ(std::count(gate.calls.begin(), gate.calls.end(), "bind"), 1);
    ReleaseObjGate(); /* one release too many changes nothing */
    EXPECT_EQ(std::count(gate.calls.begin(), gate.calls.end(), "release"), 1);
}

TEST_F(GateTest, TargetsButWindowsAreNoticedAndAnOpenElementRunsAtOnce)
{
    for (uint32_t nKind : {2u, 8u, 18u, 20u, 258u, 259u, 260u, 261u}) {
        gate.calls.clear();
        // A name of its own for each kind, so that the list loaded is the one just offered and the
        // "target" entry can be matched exactly, for example "target 8 N8".
        const std::string name = "N" + std::to_string(nKind);
        Offer({name, 0x10, nKind, "FEN", {{"G", 0x20, {{"T1", 0x31}}}}, {}});
        RecordingContext context(log);
        CXError error(&gstComponentDesc);
        ASSERT_EQ(runner->RunTests(Utf16(name).c_str(), &context, &error), 1);
        const bool bNoticed =
            std::find(gate.calls.begin(), gate.calls.end(), "target " + std::to_string(nKind) + " " + name) !=
            gate.calls.end();
        EXPECT_EQ(bNoticed, nKind != 2) << nKind;
        // A run gives back the use it took of the gate, whatever the kind, so the kinds in this
        // loop do not affect each other.
        EXPECT_EQ(ObjGateUses(), 0);
    }

    /* TestElement on an element the gate says is open: the test's body runs now. */
    Offer(kTarget);
    RecordingContext context(log);
    context.listsForElements[u"E"] = u"L2";
    gate.bOpen = 1;
    gate.calls.clear();
    log.clear();
    FakeCall call(&context);
    Args args;
    args.Text(u"E").Text(u"G.T1");
    pTestHandlerRows()[0].pfnHandler(nullptr, &call, args.Pointers());
    // The other side of the queue: an element that is already open has nothing to wait for, so the
    // body runs inside the handler and no record is left.
    EXPECT_TRUE(runner->Expected().empty());
    EXPECT_NE(std::find(gate.calls.begin(), gate.calls.end(), "open? E"), gate.calls.end());
    EXPECT_EQ(Count("block 71 1d000c last=1"), 1u);
    EXPECT_TRUE(call.errors.empty());

    /* A gate too old: the element counts as not open and the caller has the error. */
    gate.version = u"16.9";
    FakeCall second(&context);
    Args again;
    again.Text(u"E").Text(u"G.T1");
    pTestHandlerRows()[0].pfnHandler(nullptr, &second, again.Pointers());
    EXPECT_EQ(runner->Expected().size(), 1u);
    EXPECT_EQ(second.errors, std::vector<DWORD>{28567});
}

} // namespace

namespace {

TEST_F(TestObjectsTest, EveryOperationOfTheObjectsAnswersAsTheMachineExpects)
{
    // The test has one column, so that an index inside the range (0), one past it (1) and a
    // negative one can all be tried.
    Offer({"L3", 0x50, 2, "FEN", {{"G", 0x60, {{"T1", 0x71, 0, 0, {{"col", 1, 8}}}}}}, {}});
    OpenResults();
    CXError error(&gstComponentDesc);
    auto *pList = static_cast<CXRunList *>(runner->LoadListByName(u"L3", &error));
    ASSERT_NE(pList, nullptr);
    auto *pGroup = static_cast<CXRunGroup *>(pList->m_groups[0].get());
    auto *pCase = static_cast<CXRunCase *>(pGroup->m_tests[0].get());
    // From here on the objects are mostly called through their interfaces, as the machine does.
    // The class pointers serve to look at what those calls changed.
    IXTestListObject *pListObject = pList;
    IXTestGroupObject *pGroupObject = pGroup;
    IXTestCaseObject *pTest = pCase;

    const struct {
        const char *name;
        int nKind, nAvailable, nComponent;
    } common[] = {
        {"list", pListObject->GetKind(), pListObject->IsAvailable(), pListObject->GetComponent()},
        {"group", pGroupObject->GetKind(), pGroupObject->IsAvailable(), pGroupObject->GetComponent()},
        {"test", pTest->GetKind(), pTest->IsAvailable(), pTest->GetComponent()},
    };
    const int anKinds[] = {2, 3, 2};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(common[i].nKind, anKinds[i]) << common[i].name;
        EXPECT_EQ(common[i].nAvailable, 1) << common[i].name;
        EXPECT_EQ(common[i].nComponent, 54) << common[i].name;
    }
    EXPECT_EQ(Narrow(pListObject->GetName()), "L3");
    EXPECT_EQ(pGroupObject->GetList(), pListObject);
    EXPECT_EQ(pTest->GetColumnCount(), 1);
    ASSERT_NE(pTest->GetColumn(0), nullptr);
    EXPECT_EQ(Narrow(pTest->GetColumn(0)->pszName), "col");
    EXPECT_EQ(pTest->GetColumn(1), nullptr) << "outside the columns";
    EXPECT_EQ(pTest->GetColumn(-1), nullptr);

    /* The parameter interface, slot by slot. */
    IXTestParameters *p = pTest->GetParameterSource();
    // The parameter interface is another face of the test itself, not a separate object. The cast
    // gives the address of that base, which need not equal the address of the test.
    ASSERT_EQ(p, static_cast<IXTestParameters *>(pCase));
    // Covers the slots that answer with a fixed number. Slot 15 is the name, compared separately
    // below, and the other numbers missing here have no constant answer to compare.
    const struct {
        int nSlot, nAnswer, nExpected;
    } slots[] = {
        {1, p->Op1(), 1},        {2, p->Op2(), 1},        {3, p->Op3(), 1},        {4, p->Op4(), 0x20002},
        {5, p->Op5(), 1},        {11, p->Op11(), 1},      {12, p->Op12(), 54},     {13, p->Op13(), 0},
        {14, p->Op14(), 0},      {16, p->Op16(), 0x20003}, {17, p->Op17(), 0x20003}, {18, p->Op18(), 0x20003},
        {19, p->Op19(), 0x20003}, {20, p->Op20(), 0x10001}, {21, p->Op21(), 0x10001}, {22, p->Op22(), 0x20003},
        {23, p->Op23(), 0x20003}, {26, p->Op26(), 0x20003}, {27, p->Op27(), 0x20003},
    };
    for (const auto &s : slots)
        EXPECT_EQ(s.nAnswer, s.nExpected) << "slot " << s.nSlot;
    EXPECT_EQ(Narrow(p->GetName()), "T1");

    /* The resolver: the previous one comes back. */
    ScriptedResolver first, second;
    EXPECT_EQ(pTest->SetResolver(&first), nullptr);
    EXPECT_EQ(pTest->SetResolver(&second), &first);
    EXPECT_EQ(pTest->GetResolver(), &second);
    // Both resolvers are locals, so the test must not keep the address of either one after this
    // function returns.
    pTest->SetResolver(nullptr);

    /* The group's context: the previous one is released. */
    std::vector<std::string> otherLog;
    // The second context writes to a log of its own. The group holds one reference at a time:
    // setting b takes a from 1 to 0 and b from 0 to 1, and setting null frees b.
    RecordingContext a(log), b(otherLog);
    pGroupObject->SetContext(&a);
    EXPECT_EQ(a.refs, 1);
    pGroupObject->SetContext(&b);
    EXPECT_EQ(a.refs, 0);
    EXPECT_EQ(b.refs, 1);
    pGroupObject->SetContext(nullptr);
    EXPECT_EQ(b.refs, 0);

    /* New groups and tests belong to their list. */
    IXTestGroupObject *pNewGroup = pListObject->NewGroup();
    ASSERT_NE(pNewGroup, nullptr);
    EXPECT_EQ(pList->m_groups.size(), 2u);
    EXPECT_EQ(pNewGroup->GetList(), pListObject);
    ASSERT_NE(pNewGroup->NewTest(), nullptr);
    // The new kind and target replace those the list was loaded with, and both are read back from
    // the list itself.
    pListObject->SetKindAndTarget(8, u"FEN9");
    EXPECT_EQ(pList->m_dwKind, 8u);
    EXPECT_EQ(Narrow(pList->m_target.Text()), "FEN9");

    Vm().SetMessageText(5184, u"m5184");
    pListObject->ReportStopped();
    runner->Writer()->Close();
    EXPECT_NE(Document("F").find("<Info>\r\n<Libelle>m5184</Libelle>\r\n</Info>"), std::string::npos) << Document("F");
}

} // namespace

namespace {

TEST(TestSetFileTest, RowIdentifiersReadTheRecordsIdentifierByItsType)
{
    // The type decides how many bytes count and whether the sign is kept. Type 2 takes one byte,
    // so 0x1FF gives 0xFF; type 6 takes one and extends its sign, so 0xFF gives 0xFFFFFFFF; type 7
    // does the same with two, 0x8000 giving 0xFFFF8000. Type 16 gives no identifier but 0.
    const struct {
        WORD wType;
        uint32_t nPayload;
        DWORD dwExpected;
    } cases[] = {
        {1, 0x12345678, 0x12345678}, {8, 0xFFFFFFFE, 0xFFFFFFFE}, {14, 30, 30},   {2, 0x1FF, 0xFF},
        {3, 0x1FFFF, 0xFFFF},        {6, 0xFF, 0xFFFFFFFF},       {7, 0x8000, 0xFFFF8000}, {16, 5, 0},
        {0x108, 9, 9}, /* the null flag is not part of the type */
    };
    for (const auto &c : cases) {
        STVmValue value{};
        value.wType = c.wType;
        // Stores the payload lowest byte first, whatever the order of the host: 0x12345678 becomes
        // 78 56 34 12.
        for (int i = 0; i < 4; ++i)
            value.abPayload[i] = BYTE(c.nPayload >> (8 * i));
        EXPECT_EQ(CXTestSetFile::RowIdentifier(&value), c.dwExpected) << "type " << c.wType;
    }
    EXPECT_EQ(CXTestSetFile::RowIdentifier(nullptr), 0xFFFFFFFFu) << "a missing item";
}

// Whatever the content, the reader returns a row that the caller must release. Content that does
// not hold together costs the row its values, not its existence: there is no partly filled row.
TEST(TestSetFileTest, ARowIsMadeFromItsContentOrHasNoValues)
{
    /* row := header | body length | value list (42, null, 7) */
    ChunkWriter w;
    // Begin leaves room for the length, which is known only when End is called with the position
    // it returned. The count of 3 covers the empty entry too, so a null still takes its place
    // among the values.
    const size_t at = w.Begin(0);
    w.U32(3).IntEntry(42).NullEntry().IntEntry(7);
    w.End(at);
    const std::vector<uint8_t> good = w.bytes;
    std::vector<uint8_t> damaged = good;
    damaged[16] = 9; /* more values than the body holds */

    const struct {
        const char *name;
        const std::vector<uint8_t> *pContent;
        size_t nValues;
    } cases[] = {{"good", &good, 3}, {"damaged", &damaged, 0}, {"missing", nullptr, 0}};
    for (const auto &c : cases) {
        CXDataSetRow *pRow = CXTestSetFile::ReadRow(c.pContent ? c.pContent->data() : nullptr,
                                                    c.pContent ? DWORD(c.pContent->size()) : 0, 30);
        ASSERT_NE(pRow, nullptr);
        EXPECT_EQ(pRow->m_values.Count(), c.nValues) << c.name;
        EXPECT_EQ(pRow->m_dwRowId, 30u);
        EXPECT_EQ(pRow->m_nRefCount, 1);
        ReleaseRow(pRow);
    }
    /* Every cut of the good content is a row without values or the row itself, never more. */
    for (size_t n = 1; n < good.size(); ++n) {
        // Only the length is cut; the bytes behind it stay intact. A reader that went by the count
        // in the content instead of the length it was given would still find three values and fail
        // here.
        CXDataSetRow *pRow = CXTestSetFile::ReadRow(good.data(), DWORD(n), 1);
        ASSERT_NE(pRow, nullptr);
        EXPECT_EQ(pRow->m_values.Count(), 0u) << n;
        ReleaseRow(pRow);
    }
}

} // namespace
