/*
 * The component protocol end to end: the stand-in virtual machine loads the test component
 * from the device image and drives it exactly as the machine does (start records, stop, text
 * services, command, ask, call, unload), and the component reports what its object saw.
 * Every test ends with no shared-string block left alive in the machine's allocator.
 */
#include "TestComponent.h"
#include "kpvmctl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

/* The test component's accessors, bound by name like every other entry. */
struct TestComponent {
    HMODULE h = nullptr;
    PFN_EXECUTION Execution = nullptr;
    PFN_TEST_CONFIGURE Configure = nullptr;
    PFN_TEST_GETEVENTS GetEvents = nullptr;
    PFN_TEST_CLEAREVENTS ClearEvents = nullptr;
    PFN_TEST_GETSTATE GetState = nullptr;
    PFN_TEST_HOSTATTACH HostAttach = nullptr;
    PFN_TEST_HOSTSTOP HostStop = nullptr;

    // Resolves each export by name and succeeds only if the handle and all seven pointers are
    // non-null, so a missing or renamed export stops a test at its ASSERT_TRUE on loading rather
    // than at a call through a null pointer.
    bool Bind(HMODULE hModule)
    {
        h = hModule;
        Execution = reinterpret_cast<PFN_EXECUTION>(GetProcAddressA(h, "Execution"));
        Configure = reinterpret_cast<PFN_TEST_CONFIGURE>(GetProcAddressA(h, "KpTest_Configure"));
        GetEvents = reinterpret_cast<PFN_TEST_GETEVENTS>(GetProcAddressA(h, "KpTest_GetEvents"));
        ClearEvents = reinterpret_cast<PFN_TEST_CLEAREVENTS>(GetProcAddressA(h, "KpTest_ClearEvents"));
        GetState = reinterpret_cast<PFN_TEST_GETSTATE>(GetProcAddressA(h, "KpTest_GetState"));
        HostAttach = reinterpret_cast<PFN_TEST_HOSTATTACH>(GetProcAddressA(h, "KpTest_HostAttach"));
        HostStop = reinterpret_cast<PFN_TEST_HOSTSTOP>(GetProcAddressA(h, "KpTest_HostStop"));
        return h && Execution && Configure && GetEvents && ClearEvents && GetState && HostAttach && HostStop;
    }

    // Returns the kinds of the recorded events in order and drops their arguments; a test that
    // checks the a and b values calls GetEvents itself.
    std::vector<int> Events() const
    {
        STTestEvent a[64];
        int n = GetEvents(a, 64);
        std::vector<int> v;
        // Bounded by the answer and by the array, so a count above 64 never reads past a; later
        // events would then be missing from the result.
        for (int i = 0; i < n && i < 64; i++)
            v.push_back(a[i].nEvent);
        return v;
    }

    // A snapshot: a later start, stop or unload does not change it, so tests call State() again
    // after each step they want to check.
    STTestState State() const
    {
        STTestState s;
        GetState(&s);
        return s;
    }
};

class ProtocolTest : public testing::Test {
protected:
    // One machine serves the whole suite. What one test sets in it is undone by Reset in SetUp,
    // not by a reload.
    static KpVmControl vm;

    static void SetUpTestSuite() { ASSERT_TRUE(vm.Load()); }
    static void TearDownTestSuite() { vm.Unload(); }

    void SetUp() override
    {
        vm.Reset();
        // Counted after the reset and before the component is loaded, so blocks the component
        // allocates and never frees show up in TearDown.
        mnLiveBlocks = vm.LiveStringBlocks();
        ASSERT_TRUE(LoadComponent(u"kptestcomp.dll", comp));
    }

    void TearDown() override
    {
        // Components are freed before the count is compared, because text they still hold may be
        // dropped only at their unload. Handles already freed through Unload are no longer in the
        // list and are not freed twice.
        for (HMODULE h : mLoaded)
            vm.FreeComponent(h);
        EXPECT_EQ(vm.LiveStringBlocks(), mnLiveBlocks) << "shared-string blocks leaked";
    }

    bool LoadComponent(LPCWSTR pszName, TestComponent &c)
    {
        HMODULE h = vm.LoadComponent(pszName);
        if (!h)
            return false;
        // Recorded before Bind, so that a component whose exports do not all resolve is still
        // freed by TearDown.
        mLoaded.push_back(h);
        return c.Bind(h);
    }

    /* Frees a component before the test ends (to look at what its unload sent). */
    void Unload(TestComponent &c)
    {
        vm.FreeComponent(c.h);
        for (auto it = mLoaded.begin(); it != mLoaded.end(); ++it)
            if (*it == c.h) {
                // erase invalidates the iterator, so the loop has to end here.
                mLoaded.erase(it);
                break;
            }
    }

    // Returns a copy of the machine's log cut to the calls really recorded. At most 256 entries
    // come back; a test that makes more must clear the logs in between.
    std::vector<STVmExecutionCall> ExecutionLog()
    {
        std::vector<STVmExecutionCall> v(256);
        int n = vm.GetExecutionLog(v.data(), static_cast<int>(v.size()));
        v.resize(std::min<size_t>(n, v.size()));
        return v;
    }

    // The second argument of each service request, in call order. Factory() and Allocator() send
    // the same request themselves, so a test reads this list before using them.
    std::vector<INT_PTR> ServicesQueried()
    {
        std::vector<INT_PTR> v;
        for (const auto &call : ExecutionLog())
            if (call.nCode == EXECUTION_GET_SERVICE)
                v.push_back(call.p);
        return v;
    }

    int NoticesReceived()
    {
        int n = 0;
        for (const auto &call : ExecutionLog())
            n += call.nCode == EXECUTION_COMPONENT_UNLOADED;
        return n;
    }

    // Asks the machine directly for its factory, giving the pointer the component is expected to
    // hold whether it took it from the start record or from service 7.
    void *Factory() { return reinterpret_cast<void *>(vm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_OBJECT_FACTORY, 0)); }

    IXStringAllocator *Allocator()
    {
        return reinterpret_cast<IXStringAllocator *>(vm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_STRING_ALLOCATOR, 0));
    }

    TestComponent comp;
    // Handles still to be freed by TearDown.
    std::vector<HMODULE> mLoaded;
    long mnLiveBlocks = 0;
};

KpVmControl ProtocolTest::vm;

using Events = std::vector<int>;

TEST_F(ProtocolTest, ServicesAreQueriedInTheirFixedOrder)
{
    // The two lists differ only by service 7, which falls between 15 and 1: 12 queries when the
    // record supplies the factory, 13 when it does not.
    const std::vector<INT_PTR> withoutFactory = {9, 10, 12, 13, 15, 1, 5, 2, 3, 4, 8, 14};
    const std::vector<INT_PTR> withFactory = {9, 10, 12, 13, 15, 7, 1, 5, 2, 3, 4, 8, 14};
    struct Case {
        DWORD dwLevel;
        BOOL bFactory;
        // A reference to one of the two vectors above, which must therefore be declared before the
        // table and outlive it.
        const std::vector<INT_PTR> &expected;
    } cases[] = {
        {12, TRUE, withoutFactory},  /* the record's factory is taken */
        {13, TRUE, withoutFactory},
        {12, FALSE, withFactory},    /* no factory in the record: service 7 */
        {11, TRUE, withFactory},     /* below level 12 the field is not read */
        {0, FALSE, withFactory},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.dwLevel << " factory " << c.bFactory);
        // Without this, each row would also see the queries of the rows before it.
        vm.ClearLogs();
        ASSERT_EQ(vm.Start(comp.h, c.dwLevel, 0, 0, c.bFactory), 1);
        EXPECT_EQ(ServicesQueried(), c.expected);
        STTestState s = comp.State();
        EXPECT_EQ(s.pFactory, Factory());
        EXPECT_EQ(s.nLanguage, VMLANG_FRENCH);
        ASSERT_NE(s.pszProductName, nullptr);
        EXPECT_EQ(std::u16string(s.pszProductName), u"Corvan");
        EXPECT_EQ(s.pStringAllocator, Allocator());
        // This is the only start outstanding, so the stop deletes the object and the next row
        // binds from scratch; otherwise the next start would only be counted and would query
        // nothing.
        EXPECT_EQ(comp.Execution(EXECUTION_STOP, 0, 0), 1);
    }
}

// The rows depend on their order. An answer of 10 leaves 18, 19 raises it, and 18 afterwards keeps
// 19. 0xFFFFFFF0 must win as an unsigned value: read as a signed 32-bit number it would be -16 and
// 19 would stay. The last row shows that 40 cannot lower it again.
TEST_F(ProtocolTest, MaxSizeIsOnlyEverRaised)
{
    /* Each row starts a fresh object; the kept value carries over between rows as it does in a
     * library that is started again. */
    struct Case {
        INT_PTR answer;
        DWORD expected;
    } cases[] = {
        {10, 18}, {18, 18}, {19, 19}, {18, 19}, {static_cast<INT_PTR>(0xFFFFFFF0u), 0xFFFFFFF0u}, {40, 0xFFFFFFF0u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "answer " << c.answer);
        // Set before the start, since the component reads its services while it binds.
        vm.SetService(VMSERVICE_MAX_SIZE, c.answer);
        ASSERT_EQ(vm.Start(comp.h, 12, 0, 0, TRUE), 1);
        EXPECT_EQ(comp.State().dwMaxSize, c.expected);
        EXPECT_EQ(comp.Execution(EXECUTION_STOP, 0, 0), 1);
    }
}

TEST_F(ProtocolTest, StartsAreCountedAndTheLastStopReleasesOnce)
{
    ASSERT_EQ(vm.Start(comp.h, 12, 7, 8, TRUE), 1);
    ASSERT_EQ(vm.Start(comp.h, 12, 9, 10, TRUE), 1);
    EXPECT_EQ(comp.State().nStartCount, 2);
    // A second round of queries would make this 24.
    EXPECT_EQ(ServicesQueried().size(), 12u) << "services are bound at the first start only";

    EXPECT_EQ(comp.Execution(EXECUTION_STOP, 0, 0), 1);
    STTestState s = comp.State();
    EXPECT_TRUE(s.bObjectExists);
    EXPECT_EQ(s.nStartCount, 1);
    // The second start adds its own START but no second INIT, and the first stop, which only
    // lowers the count from 2 to 1, adds nothing.
    EXPECT_EQ(comp.Events(), (Events{TEST_EVENT_INIT, TEST_EVENT_START, TEST_EVENT_START}));

    EXPECT_EQ(comp.Execution(EXECUTION_STOP, 0, 0), 1);
    EXPECT_FALSE(comp.State().bObjectExists);
    EXPECT_EQ(comp.Events(), (Events{TEST_EVENT_INIT, TEST_EVENT_START, TEST_EVENT_START, TEST_EVENT_RELEASE,
                                     TEST_EVENT_DELETE}));
    STTestEvent ev[8];
    comp.GetEvents(ev, 8);
    // Index 1 is the first START, carrying the 7 and 8 of the first record; index 3 is the
    // RELEASE.
    EXPECT_EQ(ev[1].a, 7);
    EXPECT_EQ(ev[1].b, 8);
    EXPECT_EQ(ev[3].a, 1) << "OnRelease receives 1";

    /* A later start makes and binds a new object, querying the services again. */
    vm.ClearLogs();
    ASSERT_EQ(vm.Start(comp.h, 12, 0, 0, TRUE), 1);
    EXPECT_EQ(ServicesQueried().size(), 12u);
    EXPECT_EQ(comp.Execution(EXECUTION_STOP, 0, 0), 1);
}

TEST_F(ProtocolTest, CommandsWithoutAnObject)
{
    struct Case {
        int nCode;
        INT_PTR expected;
    } cases[] = {
        {EXECUTION_STOP, 1},
        {EXECUTION_COMMAND, 1},
        {EXECUTION_CALL, 0},
        {EXECUTION_ASK_COMPONENT, 1}, /* no ask service kept yet */
        {EXECUTION_SET_TEXT_SERVICES, 1},
        {1234, 0},
        {EXECUTION_SET_LANGUAGE, 0}, /* only the setup library answers it */
    };
    for (const Case &c : cases)
        EXPECT_EQ(comp.Execution(c.nCode, 0, 0), c.expected) << "code " << c.nCode;
    // None of these codes may create an object as a side effect; only a start does so here.
    EXPECT_TRUE(comp.Events().empty());
    EXPECT_EQ(comp.State().nStartCount, 0);
}

TEST_F(ProtocolTest, SetTextServicesReplacesTheKeptServiceWithoutAnObject)
{
    // Only the address is used, as a recognisable pointer value. The second call below replaces it
    // with null before the variable goes out of scope.
    int dummy;
    EXPECT_EQ(comp.Execution(EXECUTION_SET_TEXT_SERVICES, reinterpret_cast<INT_PTR>(&dummy), 0), 1);
    EXPECT_EQ(comp.State().pTextService, &dummy);
    EXPECT_EQ(comp.Execution(EXECUTION_SET_TEXT_SERVICES, 0, 0), 1);
    EXPECT_EQ(comp.State().pTextService, nullptr);
}

TEST_F(ProtocolTest, CallAndCommandReachTheObject)
{
    ASSERT_EQ(vm.Start(comp.h, 12, 0, 0, TRUE), 1);
    comp.ClearEvents();
    EXPECT_EQ(vm.Send(comp.h, EXECUTION_COMMAND, 41, 42), 1);
    // The third setting is what the object answers to a call. An answer of 5 reaches the machine
    // as 1 and an answer of 0 as 0, so only zero or non-zero gets through.
    comp.Configure(1, 1, 5);
    EXPECT_EQ(vm.Send(comp.h, EXECUTION_CALL, 100, 101), 1);
    comp.Configure(1, 1, 0);
    EXPECT_EQ(vm.Send(comp.h, EXECUTION_CALL, 100, 101), 0);
    STTestEvent ev[4];
    // One command and two calls; the INIT and START were cleared above.
    ASSERT_EQ(comp.GetEvents(ev, 4), 3);
    EXPECT_EQ(ev[0].nEvent, TEST_EVENT_COMMAND);
    EXPECT_EQ(ev[0].a, 41);
    EXPECT_EQ(ev[0].b, 42);
    EXPECT_EQ(ev[1].nEvent, TEST_EVENT_CALL);
    EXPECT_EQ(ev[1].b, 101);
    comp.Configure(1, 1, 1);
    EXPECT_EQ(comp.Execution(EXECUTION_STOP, 0, 0), 1);
}

// Service 9 answering 0 or 1 settles the matter with 1, even in the second row where the object
// would refuse. From 2 upwards the object is asked: its 1 gives 1, its 0 gives 2. The row with 7
// shows that 2 is a threshold and not the one value that counts.
TEST_F(ProtocolTest, AskComponentConsultsTheObjectOnlyWhenServiceNineSaysSo)
{
    struct Case {
        int nAskAnswer;
        int nContinue;
        INT_PTR expected;
        bool bObjectAsked;
    } cases[] = {
        {0, 0, 1, false},
        {1, 0, 1, false},
        {2, 1, 1, true},
        {2, 0, 2, true},
        {7, 0, 2, true},
    };
    ASSERT_EQ(vm.Start(comp.h, 12, 0, 0, TRUE), 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "service 9 answers " << c.nAskAnswer);
        vm.SetAskAnswer(c.nAskAnswer);
        comp.Configure(1, c.nContinue, 1);
        comp.ClearEvents();
        EXPECT_EQ(vm.Send(comp.h, EXECUTION_ASK_COMPONENT, 33, 44), c.expected);
        EXPECT_EQ(comp.Events().size(), c.bObjectAsked ? 1u : 0u);
    }
    comp.Configure(1, 1, 1);
    EXPECT_EQ(comp.Execution(EXECUTION_STOP, 0, 0), 1);

    /* The ask service is kept after the object is gone: with no object to ask, the answer is 2. */
    vm.SetAskAnswer(2);
    EXPECT_EQ(comp.Execution(EXECUTION_ASK_COMPONENT, 0, 0), 2);
}

TEST_F(ProtocolTest, AskComponentWithoutServiceNineAnswersOne)
{
    // Must come before the start, which is when the service is bound. The answer 5 would send the
    // question on to the object if the service were present.
    vm.SetService(VMSERVICE_ASK, 0);
    vm.SetAskAnswer(5);
    ASSERT_EQ(vm.Start(comp.h, 12, 0, 0, TRUE), 1);
    EXPECT_EQ(comp.Execution(EXECUTION_ASK_COMPONENT, 0, 0), 1);
    EXPECT_EQ(comp.Execution(EXECUTION_STOP, 0, 0), 1);
}

TEST_F(ProtocolTest, StartFailsWhenTheMachineHasNoExecution)
{
    /* coredll.dll is loaded in every process and exports no Execution. */
    HMODULE hNotVm = LoadLibraryW(u"coredll.dll");
    ASSERT_NE(hNotVm, nullptr);
    EXPECT_EQ(GetProcAddressA(hNotVm, "Execution"), nullptr)
        << "an Execution defined by other loaded modules must not be found through this one";

    // The record is filled by hand so that it can name a module other than the machine; its null
    // factory is never reached, since the bind fails first.
    STExecutionStart start = {12, hNotVm, 1, 2, nullptr};
    EXPECT_EQ(comp.Execution(EXECUTION_START, reinterpret_cast<INT_PTR>(&start), 0), 0);
    STTestState s = comp.State();
    EXPECT_FALSE(s.bObjectExists) << "a failed bind leaves no half-made object";
    EXPECT_EQ(s.nStartCount, 0);
    EXPECT_EQ(comp.Events(), (Events{TEST_EVENT_DELETE})) << "no OnInit, OnStart or OnRelease";

    /* The next start makes and binds a new object. */
    comp.ClearEvents();
    ASSERT_EQ(vm.Start(comp.h, 12, 0, 0, TRUE), 1);
    EXPECT_EQ(comp.Events(), (Events{TEST_EVENT_INIT, TEST_EVENT_START}));
    EXPECT_EQ(comp.State().nStartCount, 1);
    EXPECT_EQ(comp.Execution(EXECUTION_STOP, 0, 0), 1);
    FreeLibrary(hNotVm);
}

TEST_F(ProtocolTest, RefusedInitDeletesTheObjectWithoutReleaseOrNotice)
{
    // A first setting of 0 makes OnInit refuse the start.
    comp.Configure(0, 1, 1);
    EXPECT_EQ(vm.Start(comp.h, 12, 0, 0, TRUE), 0);
    EXPECT_EQ(comp.Events(), (Events{TEST_EVENT_INIT, TEST_EVENT_DELETE}));
    EXPECT_FALSE(comp.State().bObjectExists);
    EXPECT_EQ(comp.State().nStartCount, 0);
    comp.Configure(1, 1, 1);
    Unload(comp);
    // The bind itself had gone through, but the refused object is already gone, so the unload has
    // nothing to announce.
    EXPECT_EQ(NoticesReceived(), 0);
}

TEST_F(ProtocolTest, UnloadWhileBoundSendsTheNoticeFirst)
{
    ASSERT_EQ(vm.Start(comp.h, 12, 0, 0, TRUE), 1);
    Unload(comp);
    auto log = ExecutionLog();
    // back() on an empty vector is undefined, so the test has to stop here if nothing was logged.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().nCode, EXECUTION_COMPONENT_UNLOADED);
    EXPECT_EQ(log.back().p, 0);
    EXPECT_EQ(NoticesReceived(), 1);
}

TEST_F(ProtocolTest, UnloadAfterTheLastStopSendsNothing)
{
    ASSERT_EQ(vm.Start(comp.h, 12, 0, 0, TRUE), 1);
    EXPECT_EQ(comp.Execution(EXECUTION_STOP, 0, 0), 1);
    Unload(comp);
    EXPECT_EQ(NoticesReceived(), 0);
}

TEST_F(ProtocolTest, HostSideAttachQueriesNothingAndOwesNoNotice)
{
    ASSERT_TRUE(comp.HostAttach(vm.hVM));
    EXPECT_TRUE(comp.HostAttach(vm.hVM)) << "a second attach finds the object";
    STTestState s = comp.State();
    EXPECT_TRUE(s.bObjectExists);
    EXPECT_EQ(s.dwReleased, 1u);
    EXPECT_EQ(s.hBoundVM, vm.hVM);
    EXPECT_TRUE(ServicesQueried().empty());
    // Two attaches, one INIT: the second reused the object.
    EXPECT_EQ(comp.Events(), (Events{TEST_EVENT_INIT}));

    comp.HostStop();
    // Unlike the last EXECUTION_STOP, HostStop releases the object without deleting it, so no
    // DELETE follows.
    EXPECT_EQ(comp.Events(), (Events{TEST_EVENT_INIT, TEST_EVENT_RELEASE}));
    Unload(comp);
    EXPECT_EQ(NoticesReceived(), 0);
}

TEST_F(ProtocolTest, HostSideAttachFailsCleanlyWithoutExecution)
{
    HMODULE hNotVm = LoadLibraryW(u"coredll.dll");
    EXPECT_FALSE(comp.HostAttach(hNotVm));
    EXPECT_FALSE(comp.State().bObjectExists);
    ASSERT_TRUE(comp.HostAttach(vm.hVM));
    // The events of both attempts are in one list: the DELETE belongs to the failed attach, the
    // INIT to the one that worked.
    EXPECT_EQ(comp.Events(), (Events{TEST_EVENT_DELETE, TEST_EVENT_INIT}));
    FreeLibrary(hNotVm);
}

TEST_F(ProtocolTest, TwoComponentsKeepTheirOwnState)
{
    TestComponent other;
    ASSERT_TRUE(LoadComponent(u"kptestcomp2.dll", other));
    // Different entry addresses show that two separate modules are loaded, not one module twice.
    EXPECT_NE(comp.Execution, other.Execution);
    EXPECT_EQ(comp.State().nComponentNumber, 901);
    EXPECT_EQ(other.State().nComponentNumber, 902);

    ASSERT_EQ(vm.Start(comp.h, 12, 0, 0, TRUE), 1);
    EXPECT_TRUE(comp.State().bObjectExists);
    EXPECT_FALSE(other.State().bObjectExists);
    // Still null after the first component's start, so the bound services are not shared between
    // the two.
    EXPECT_EQ(other.State().pStringAllocator, nullptr);

    int dummy;
    EXPECT_EQ(other.Execution(EXECUTION_SET_TEXT_SERVICES, reinterpret_cast<INT_PTR>(&dummy), 0), 1);
    EXPECT_EQ(other.State().pTextService, &dummy);
    EXPECT_NE(comp.State().pTextService, &dummy);

    ASSERT_EQ(vm.Start(other.h, 12, 0, 0, TRUE), 1);
    EXPECT_EQ(comp.Execution(EXECUTION_STOP, 0, 0), 1);
    EXPECT_FALSE(comp.State().bObjectExists);
    EXPECT_TRUE(other.State().bObjectExists);
    EXPECT_EQ(other.Execution(EXECUTION_STOP, 0, 0), 1);
}

/* ---- Texts that cross the boundary ---------------------------------------------------------- */

/* What the machine does with a handle it owns: read its header, drop its reference. */
static const STSharedStringHeader *Header(const WCHAR *psz)
{
    // A text handle points at its first character; the header occupies the 16 bytes before it.
    return reinterpret_cast<const STSharedStringHeader *>(reinterpret_cast<const BYTE *>(psz) - 16);
}

// Drops one reference and frees the block when the count reaches 0. The handle is taken by
// reference and nulled, so a caller that still needs the address must pass a copy. It must not be
// null on entry.
static void MachineRelease(IXStringAllocator *pAllocator, WCHAR *&psz)
{
    auto *pHeader = reinterpret_cast<STSharedStringHeader *>(reinterpret_cast<BYTE *>(psz) - 16);
    if (InterlockedDecrement(&pHeader->nRefCount) == 0)
        pAllocator->nFree(psz);
    psz = nullptr;
}

TEST_F(ProtocolTest, TextsMadeByTheComponentBelongToTheMachine)
{
    ASSERT_EQ(vm.Start(comp.h, 12, 0, 0, TRUE), 1);
    WCHAR *psz = nullptr;
    ASSERT_EQ(vm.Send(comp.h, EXECUTION_CALL, TEST_CALL_MAKE_TEXT, reinterpret_cast<INT_PTR>(&psz)), 1);
    ASSERT_NE(psz, nullptr);
    EXPECT_EQ(std::u16string(psz), u"Bonjour, monde");
    // The length is in bytes without the terminator: 14 characters of 2 bytes each make 28.
    EXPECT_EQ(Header(psz)->dwLength, 28u);
    EXPECT_EQ(Header(psz)->nRefCount, 1);
    EXPECT_EQ(psz[14], 0);
    EXPECT_EQ(comp.Execution(EXECUTION_STOP, 0, 0), 1);

    /* The component is gone; the text lives on until its owner drops it. */
    Unload(comp);
    EXPECT_EQ(vm.LiveStringBlocks(), mnLiveBlocks + 1);
    // Drops the only reference, 1 to 0, bringing the block count back to the baseline that
    // TearDown checks.
    MachineRelease(Allocator(), psz);
}

TEST_F(ProtocolTest, TextsOfTheMachineAreSharedNotCopied)
{
    ASSERT_EQ(vm.Start(comp.h, 12, 0, 0, TRUE), 1);
    IXStringAllocator *pAllocator = Allocator();
    WCHAR *psz = nullptr;
    ASSERT_EQ(pAllocator->nAllocate(&psz, 10, SHARED_STRING_ALLOC_LIMIT), 0);
    memcpy(psz, u"abcde", 10);
    // The length is set by hand to match the copy: 5 characters of 2 bytes, terminator not
    // counted.
    reinterpret_cast<STSharedStringHeader *>(reinterpret_cast<BYTE *>(psz) - 16)->dwLength = 10;
    long nLive = vm.LiveStringBlocks();

    ASSERT_EQ(vm.Send(comp.h, EXECUTION_CALL, TEST_CALL_KEEP_TEXT, reinterpret_cast<INT_PTR>(&psz)), 1);
    EXPECT_EQ(Header(psz)->nRefCount, 2);
    // The reference count rose from 1 to 2 and no block was added: the component shares the
    // machine's text.
    EXPECT_EQ(vm.LiveStringBlocks(), nLive);

    // A second handle to the same block, because MachineRelease nulls the one it is given and psz
    // is still needed to read the header.
    WCHAR *pszMine = psz;
    MachineRelease(pAllocator, pszMine);
    EXPECT_EQ(Header(psz)->nRefCount, 1) << "the component's reference keeps the text alive";
    ASSERT_EQ(vm.Send(comp.h, EXECUTION_CALL, TEST_CALL_DROP_TEXT, 0), 1);
    // The component's drop takes the count from 1 to 0 and frees the block; psz must not be read
    // after this.
    EXPECT_EQ(vm.LiveStringBlocks(), nLive - 1);
    EXPECT_EQ(comp.Execution(EXECUTION_STOP, 0, 0), 1);
}

} // namespace
