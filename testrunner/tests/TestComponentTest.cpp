/*
 * kp180test.dll as the virtual machine meets it, through the stand-in machine's driver: its
 * resource, InfoComposante and the information record with its handlers, the component proxy,
 * the message commands and the unload notice.
 */
#include "Error.h"
#include "kpvmctl.h"
#include "kpvmtest.h"
#include "vmmessaging.h"
#include "vmtestfunctions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Casts through void (*)() because a direct cast between unrelated function pointer types draws a
// compiler warning. A missing export stays null, which SetUp checks for.
template <typename T>
T Entry(HMODULE h, const char *pszName)
{
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddressA(h, pszName)));
}

// Null becomes "<null>", so an expected empty text also proves that a real pointer was returned.
// The argument must be 0 or the address of zero-terminated text; any other number would be
// dereferenced.
std::u16string TextAt(INT_PTR p) { return p ? std::u16string(reinterpret_cast<const char16_t *>(p)) : u"<null>"; }

/* Records which operation a handler reached, with its arguments. */
class RecordingObject : public IXRecordHandlerObject {
public:
// Each operation answers 100 plus its own number, so the return value alone tells which one was
// reached: 109 means operation 9. The number is stored as well, to check the order of calls.
#define KP_OP(n)                                                                                                       \
    INT_PTR Op##n(INT_PTR a, INT_PTR b, INT_PTR c) override                                                            \
    {                                                                                                                  \
        calls.push_back({n, a, b, c});                                                                                 \
        return 100 + n;                                                                                                \
    }
    KP_OP(1) KP_OP(2) KP_OP(3) KP_OP(4) KP_OP(5) KP_OP(6) KP_OP(7) KP_OP(8) KP_OP(9) KP_OP(10)
#undef KP_OP
    struct Call {
        int nOp;
        INT_PTR a, b, c;
    };
    std::vector<Call> calls;
};

// The machine is loaded once for the suite, while the component is loaded, started and freed for
// each test. A test that frees the component itself must set m_hComp to null.
class TestComponentTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(gVm.Load());
        ASSERT_TRUE(gVm.BindMessages());
        // Needs the handle that Load has just obtained, so it cannot come earlier.
        ASSERT_TRUE(gTest.BindTest(gVm.hVM));
    }
    static void TearDownTestSuite() { gVm.Unload(); }

    void SetUp() override
    {
        gVm.Reset();
        gTest.ClearTestObjects();
        m_hComp = gVm.LoadComponent(u"kp180test.dll");
        ASSERT_NE(m_hComp, nullptr);
        ASSERT_NE(gVm.Start(m_hComp, 18, 0, 0, TRUE), 0);
        m_pfnInfo = Entry<PFN_INFOCOMPOSANTE>(m_hComp, "InfoComposante");
        m_pfnQuery = Entry<PFN_QUERYPROXY_EX>(m_hComp, "pQueryProxy");
        ASSERT_TRUE(m_pfnInfo && m_pfnQuery);
    }

    void TearDown() override
    {
        // Null when the test has already freed the component or when loading failed; GoogleTest
        // runs TearDown even after a fatal failure in SetUp. The stop goes out before the free,
        // because freeing a started component without it makes the machine receive the unload
        // notice.
        if (m_hComp) {
            gVm.Send(m_hComp, EXECUTION_STOP, 0, 0);
            gVm.FreeComponent(m_hComp);
        }
    }

    // Counts the entries with this code among those the machine has logged, with room for 4096, so
    // callers clear the logs first when they want only the effect of one step.
    int CountExecutions(int nCode)
    {
        std::vector<STVmExecutionCall> calls(4096);
        int n = gVm.GetExecutionLog(calls.data(), int(calls.size()));
        int nFound = 0;
        for (int i = 0; i < n; ++i)
            nFound += calls[i].nCode == nCode ? 1 : 0;
        return nFound;
    }

    static KpVmControl gVm;
    static KpVmTestControl gTest;
    HMODULE m_hComp = nullptr;
    PFN_INFOCOMPOSANTE m_pfnInfo = nullptr;
    PFN_QUERYPROXY_EX m_pfnQuery = nullptr;
};

KpVmControl TestComponentTest::gVm;
KpVmTestControl TestComponentTest::gTest;

TEST_F(TestComponentTest, CarriesItsCompiledLibraryAsRtKvl101)
{
    HRSRC hRes = FindResourceW(m_hComp, MAKEINTRESOURCEW(101), u"RT_KVL");
    ASSERT_NE(hRes, nullptr);
    // An exact size, so any change to the embedded library has to be matched here.
    EXPECT_EQ(SizeofResource(m_hComp, hRes), 2317u);
}

TEST_F(TestComponentTest, InfoComposanteAnswersItsTable)
{
    struct Case {
        unsigned uSelector;
        int nIndex;
        INT_PTR nExpected;
    } cases[] = {
        {0, 0, 12}, {1, 0, 54}, {2, 0, 44}, {3, 0, 1}, {24, 0, 3}, {41, 0, 725},
        {13, 0, 0}, {25, 0, 0}, {26, 0, 0}, {29, 0, 0}, {30, 0, 0}, {31, 0, 0}, {32, 0, 0},
        {34, 0, 21}, {35, 0, 0}, {99, 0, 0}, {5, 0, 0},
        /* the information record: index + 3 (selector 4) and the index itself (39) */
        {39, 6, 6}, {39, 7, 6}, {39, 8, 12}, {39, 10, 18}, {4, 3, 6}, {4, 5, 12}, {4, 7, 18},
        {39, 17, 0}, {39, 23, 0}, {39, 28, 0}, {39, -1, 0}, {4, 25, 0}, {4, -4, 0},
    };
    // Both selectors must reach the same record: {39, 8} and {4, 5} each give 12. The last pairs
    // lie outside it at both ends: {4, 25} is index 28 and {4, -4} is index -1, and both answer 0.
    for (const Case &c : cases)
        EXPECT_EQ(m_pfnInfo(c.uSelector, c.nIndex), c.nExpected) << c.uSelector << "," << c.nIndex;
    EXPECT_NE(m_pfnInfo(40, 0), 0);

    const struct {
        int nIndex;
        const char16_t *pszText;
    } texts[] = {{0, u""}, {5, u""}, {9, u"Corvan"}, {11, u""}, {12, u"0000"}, {13, u"RET"}, {15, u"ESC"}, {24, u"init"}};
    for (const auto &t : texts) {
        EXPECT_EQ(TextAt(m_pfnInfo(39, t.nIndex)), t.pszText) << t.nIndex;
        // For the first text the index passed is -3, so selector 4 must accept negative indexes
        // down to there.
        EXPECT_EQ(TextAt(m_pfnInfo(4, t.nIndex - 3)), t.pszText) << t.nIndex;
    }

    const auto *pRows = reinterpret_cast<const STElementRow *>(m_pfnInfo(23, 0));
    ASSERT_NE(pRows, nullptr);
    const DWORD adwExpected[3][3] = {{22, 3323, 0}, {23, 3322, 1}, {24, 4025, 0x40000000u}};
    // Three rows, the number that selector 24 answers in the table above.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pRows[i].dwNumber, adwExpected[i][0]);
        EXPECT_EQ(pRows[i].dwValue, adwExpected[i][1]);
        // The OR is 0 only if all three words are 0.
        EXPECT_EQ(pRows[i].dwZero8 | pRows[i].dwZero12 | pRows[i].dwWord20, 0u);
        EXPECT_EQ(pRows[i].dwFlags, 0x03200010u);
        EXPECT_EQ(pRows[i].dwWord24, adwExpected[i][2]);
        EXPECT_EQ(pRows[i].uLast, 2102u);
    }
}

TEST_F(TestComponentTest, RecordHandlersForwardAndInitCallsTheMachine)
{
    // Fetches a handler from the information record by its index, through selector 39.
    auto handler = [&](int nIndex) { return reinterpret_cast<PFN_RECORD_HANDLER>(m_pfnInfo(39, nIndex)); };
    ASSERT_NE(handler(14), nullptr);
    ASSERT_NE(handler(16), nullptr);
    ASSERT_NE(handler(25), nullptr);
    RecordingObject object;
    // The answers give the mapping from record index to operation: 14 reaches 9, 16 reaches 10 and
    // 25 reaches 2. The handler must also pass the operation's result back unchanged.
    EXPECT_EQ(handler(14)(&object, 1, 2, 3), 109);
    EXPECT_EQ(handler(16)(&object, 4, 5, 6), 110);
    EXPECT_EQ(handler(25)(&object, 7, 8, 9), 102);
    ASSERT_EQ(object.calls.size(), 3u);
    const int anOps[] = {9, 10, 2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(object.calls[i].nOp, anOps[i]);
        // The arguments run on from call to call, so the second call (i = 1) must have received a
        // = 4 and c = 6.
        EXPECT_EQ(object.calls[i].a, 1 + 3 * i);
        EXPECT_EQ(object.calls[i].c, 3 + 3 * i);
    }
    STVmFunctionCall calls[8];
    // With room for eight entries, a surplus call would show in the count. The order matters: the
    // 16-bit value -10 goes in through slot 0 first, then slot 1 calls function 1.29 with that one
    // argument.
    ASSERT_EQ(gTest.GetFunctionLog(calls, 8), 2);
    EXPECT_EQ(calls[0].nSlot, 0);
    EXPECT_EQ(calls[0].wType, VMTYPE_INT16);
    EXPECT_EQ(calls[0].nValue, -10);
    EXPECT_EQ(calls[1].nSlot, 1);
    EXPECT_EQ(calls[1].nFamily, 1);
    EXPECT_EQ(calls[1].nNumber, 29);
    EXPECT_EQ(calls[1].nArguments, 1);
    EXPECT_EQ(calls[1].nMode, 1);
}

TEST_F(TestComponentTest, ProxySlotsAnswerForComponent54)
{
    auto *pProxy = static_cast<IXMessComponentProxy *>(m_pfnQuery(PROXY_COMPONENT, 0, 0));
    auto *pOther = static_cast<IXMessComponentProxy *>(m_pfnQuery(PROXY_COMPONENT, 0, 0));
    ASSERT_NE(pProxy, nullptr);
    ASSERT_NE(pOther, nullptr);
    // Each query must make a new proxy with an error object of its own, so that one user's error
    // does not show up in another's.
    EXPECT_NE(pProxy, pOther);
    EXPECT_NE(pProxy->Error(), pOther->Error());
    // Other proxy numbers must answer null, whatever the two further arguments are.
    for (int nId : {0, 2, 59, 61, 102, 522, -1})
        EXPECT_EQ(m_pfnQuery(nId, 1, 2), nullptr) << nId;

    struct Case {
        int nSlot;
        INT_PTR nAnswer;
    };
    // The calls are made here, while the array is filled, and a braced list is evaluated from left
    // to right. The slot numbers only label failures.
    const Case cases[] = {{0, pProxy->Slot0()},
                          {1, pProxy->Slot1()},
                          {2, pProxy->ComponentNumber()},
                          {7, pProxy->Slot7()},
                          {9, pProxy->ComponentNumber2()},
                          {10, pProxy->ElementBound()},
                          {11, pProxy->Slot11()},
                          {17, pProxy->Forward28(5, 6)},
                          {18, pProxy->Forward29(5, 6)},
                          {20, pProxy->Info(1, 0)},
                          {28, pProxy->Slot28(5, 6)},
                          {30, pProxy->Slot30(5)}};
    // Matched by position in cases, not by slot number: the third entry, 54, belongs to slot 2. A
    // new case needs its answer at the same position.
    const INT_PTR anExpected[] = {7, 2, 54, 0, 54, 44, 1, 1, 0, 54, 1, 0};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(cases[i].nAnswer, anExpected[i]) << "slot " << cases[i].nSlot;
    // The proxy's Info gives the same answer as InfoComposante does for selector 41.
    EXPECT_EQ(pProxy->Info(41, 0), 725);
    EXPECT_EQ(std::u16string(pProxy->EmptyText()), u"");
    ASSERT_NE(pProxy->Error(), nullptr);
    EXPECT_EQ(pProxy->Error()->GetComponentNumber(), 54u);
    EXPECT_EQ(pProxy->Error()->GetRefCount(), 1);
    /* The slots that do nothing leave the error clear. */
    pProxy->Slot3();
    pProxy->Slot8();
    pProxy->Slot12();
    pProxy->Slot25();
    pProxy->Slot29(1, 2);
    pProxy->Slot31(1, 2);
    pProxy->Slot32(1, 2);
    EXPECT_EQ(pProxy->Error()->GetState(), DWORD(ERROR_STATE_CLEAR));
    // The two proxies are ended by different routes, Destroy and Delete. Neither pointer, nor an
    // error obtained from it, may be used afterwards.
    EXPECT_EQ(pProxy->Destroy(), 0);
    pOther->Delete(1);
}

TEST_F(TestComponentTest, MessageCommandsFindTheComponentsTexts)
{
    for (DWORD id : {4983u, 28126u, 25193u}) {
        // The buffer has 200 units but only 199 are offered, which leaves the last one as a
        // terminating zero.
        std::u16string buffer(200, u'\0');
        int nStored = 0;
        INT_PTR n = gVm.GetComponentMessage(m_hComp, id, &buffer[0], 199, &nStored);
        EXPECT_GT(n, 0) << id;
    }
    std::u16string buffer(200, u'\0');
    int nStored = 0;
    // 4984 directly follows a number that has a text, so the lookup must match exactly and not
    // settle for a neighbour.
    EXPECT_LE(gVm.GetComponentMessage(m_hComp, 4984, &buffer[0], 199, &nStored), 0);
}

TEST_F(TestComponentTest, UnloadingWithAnUnreleasedObjectSendsTheNoticeOnce)
{
    // Drops what loading and starting logged, so that the count below covers only the free.
    gVm.ClearLogs();
    // No stop is sent first, so the object made at the start is still unreleased when the
    // component goes.
    ASSERT_TRUE(gVm.FreeComponent(m_hComp));
    // Keeps TearDown from stopping and freeing the component a second time.
    m_hComp = nullptr;
    EXPECT_EQ(CountExecutions(EXECUTION_COMPONENT_UNLOADED), 1);
    STVmExecutionCall calls[64];
    int n = gVm.GetExecutionLog(calls, 64);
    for (int i = 0; i < n; ++i) {
        if (calls[i].nCode == EXECUTION_COMPONENT_UNLOADED) {
            EXPECT_EQ(calls[i].p, 0);
        }
    }

    /* Released first: no notice. */
    m_hComp = gVm.LoadComponent(u"kp180test.dll");
    ASSERT_NE(gVm.Start(m_hComp, 18, 0, 0, TRUE), 0);
    gVm.Send(m_hComp, EXECUTION_STOP, 0, 0);
    // Cleared after the stop, so the zero expected below speaks for the free alone.
    gVm.ClearLogs();
    ASSERT_TRUE(gVm.FreeComponent(m_hComp));
    m_hComp = nullptr;
    EXPECT_EQ(CountExecutions(EXECUTION_COMPONENT_UNLOADED), 0);
}

} // namespace

namespace {

/* The call a handler of the loaded component runs in: no context, errors kept. */
class BareCall final : public IXLanguageCall {
public:
    IXZezadRunContext *ZezadContext() override { return nullptr; }
    // Keeps only the error numbers, in the order in which the handlers report them.
    void SetError(const STVmErrorRecord *pError) override { errors.push_back(pError->dwErrorId); }
    int FillArgument(int, STVmValue *) override { return 1; }
    std::vector<DWORD> errors;
};

TEST_F(TestComponentTest, TheFunctionTableDeclaresTwentyOneFunctionsOverFifteenHandlerRows)
{
    ASSERT_EQ(m_pfnInfo(34, 0), 21);
    const auto *pRows = reinterpret_cast<const STElementRow *>(m_pfnInfo(33, 0));
    ASSERT_NE(pRows, nullptr);
    /* Function n: its handler row and flags word. */
    const struct {
        // Functions share rows: function 11 uses row 4, as function 5 does. Function 21 starts at
        // row 11 and its four overloads take rows 11 to 14, which makes fifteen rows for
        // twenty-one functions.
        size_t nHandler;
        DWORD dwFlags;
    } functions[21] = {
        {0, 0xC322C498}, {1, 0xC322C480}, {2, 0xC322C498}, {3, 0xC322C498}, {4, 0xC322C498}, {5, 0xC322C498},
        {6, 0xC322C498}, {7, 0xC322C498}, {8, 0xC322C498}, {9, 0xC322C498}, {4, 0xC3A2C699}, {7, 0xC3A2C699},
        {8, 0xC3A2C699}, {3, 0xC3A2C699}, {2, 0xC3A2C699}, {9, 0xC3A2C699}, {6, 0xC3A2C699}, {5, 0xC3A2C699},
        {0, 0xC3A2C699}, {10, 0xC322C480}, {11, 0xC3228480},
    };
    // Function 1 uses row 0, so its pointer is also the base from which the other rows are
    // counted.
    const STHandlerRow *pHandlers = pRows[0].pHandlers;
    // Indexed by handler row and holding the zero-based number of the first function that uses it:
    // row 10 is first used by function 20, hence 19. Functions that share a row therefore share
    // this number.
    const DWORD adwIndex[15] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 19, 20, 20, 20, 20};
    for (size_t i = 0; i < 21; ++i) {
        const STElementRow &row = pRows[i];
        EXPECT_EQ(row.dwNumber, i + 1);
        EXPECT_EQ(row.dwValue | row.dwZero8 | row.dwZero12, 0u) << i + 1;
        EXPECT_EQ(row.dwFlags, functions[i].dwFlags) << i + 1;
        EXPECT_EQ(row.dwWord20, 1u) << i + 1;
        EXPECT_EQ(row.pHandlers, pHandlers + functions[i].nHandler) << i + 1;
        const DWORD dwOverloads = i == 20 ? 4 : 1;
        // The word packs the overload count in the top byte, 0x36 in the next and the index in the
        // low bits. For function 21 that is 4 << 24 | 0x360000 | 20 = 0x04360014, the value
        // checked on its own after the loop.
        EXPECT_EQ(row.dwWord24, dwOverloads << 24 | 0x360000u | adwIndex[functions[i].nHandler]) << i + 1;
    }
    EXPECT_EQ(pRows[20].dwWord24, 0x04360014u);

    /* Handler rows: type list (result first, ended by 0) and parameter count. */
    const std::vector<DWORD> types[15] = {
        {0, 39, 101}, {0, 8, 0x807A}, {0}, {0}, {0}, {0, 8}, {0, 8}, {0, 8}, {0, 8}, {0, 57, 122}, {0},
        {1, 1}, {1, 1, 0x807A}, {1, 1, 0x807A, 0x807A}, {1, 1, 0x807A, 0x807A, 0x807A},
    };
    // The count is the length of the type list less the result, except in row 10, which has 128
    // with no parameter types listed.
    const DWORD adwCount[15] = {2, 2, 0, 0, 0, 1, 1, 1, 1, 2, 128, 1, 2, 3, 4};
    for (size_t i = 0; i < 15; ++i) {
        const STHandlerRow &row = pHandlers[i];
        EXPECT_NE(row.pfnHandler, nullptr) << i;
        EXPECT_EQ(row.adwZero[0] | row.adwZero[1] | row.adwZero[2], 0u) << i;
        EXPECT_EQ(row.dwParameterCount, adwCount[i]) << i;
        std::vector<DWORD> listed;
        // The first code is taken even when it is 0, since 0 is also a valid result code; only a
        // later 0 ends the list. The stored codes 0, 39, 101, 0 thus give {0, 39, 101}, and 0, 0
        // gives {0}.
        for (size_t k = 0; k == 0 || row.pTypeCodes[k] != 0; ++k)
            listed.push_back(row.pTypeCodes[k]);
        EXPECT_EQ(listed, types[i]) << i;
    }

    /* Each handler runs and answers 0: the answer functions queue, TestElement finds no list
     * (540000), AddDataSetRow is outside a start event (540004), CheckCondition answers its
     * condition as a boolean. */
    std::vector<STVmValue> values(4);
    for (STVmValue &v : values)
        v.wType = VMTYPE_INT32;
    const char16_t *pszNone = u"";
    // The payload is a byte array, so the pointer is copied in bytewise. The first two arguments
    // then hold a valid text address for handlers that read them as text.
    std::memcpy(values[0].abPayload, &pszNone, sizeof pszNone);
    std::memcpy(values[1].abPayload, &pszNone, sizeof pszNone);
    STVmValue *apArgs[4] = {&values[0], &values[1], &values[2], &values[3]};
    BareCall call;
    for (size_t i = 0; i < 15; ++i) {
        // Made afresh for each handler, so a boolean type found below was set by this call and not
        // left by the one before.
        STVmValue result{};
        if (i == 9) {
            /* SendItemCommand: no window element. */
            STVmValue none{};
            STVmValue *apNone[2] = {&none, &none};
            EXPECT_EQ(pHandlers[i].pfnHandler(&result, &call, apNone), 0) << i;
            continue;
        }
        EXPECT_EQ(pHandlers[i].pfnHandler(&result, &call, apArgs), 0) << i;
        // Rows 11 to 14 are the four overloads of the last function; each must set the result type
        // itself.
        if (i >= 11) {
            EXPECT_EQ(result.wType, VMTYPE_BOOLEAN) << i;
        }
    }
    // One call object serves all the handlers, so this fixes both the order and the total: an
    // error from any other handler would fail the comparison.
    EXPECT_EQ(call.errors, (std::vector<DWORD>{540000, 540004}));
}

} // namespace
