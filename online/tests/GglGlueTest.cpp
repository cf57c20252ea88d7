/*
 * The online-services component's glue driven in the test's own process: its error table and
 * message block as the error object and the message commands read them, its InfoComposante
 * answers and record, the trace information, and the component proxy slot by slot.
 */
#include "ComponentProxy.h"
#include "GglComponentProxy.h"
#include "GglDesc.h"
#include "GglInfo.h"
#include "GglTraceInfo.h"
#include "GglValueClasses.h"
#include "VmValue.h"
#include "VmFixture.h"
#include "kpvmhttp.h"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

class GglGlueTest : public VmFixture {};

// Asks for a text through the same command the machine uses, passing the request's address as an
// integer. The buffer starts zeroed, so an id that stores nothing comes back as an empty string.
std::u16string MessageText(DWORD dwId)
{
    WCHAR buffer[512] = {};
    STMessageTextRequest request{0, dwId, buffer, 512, -7};
    nCommandeComposante(&gstComponentDesc, COMMANDE_GET_MESSAGE_TEXT, reinterpret_cast<INT_PTR>(&request));
    return buffer;
}

std::u16string Replace(std::u16string text, const std::u16string &from, const std::u16string &to)
{
    // The search resumes behind the inserted text, so a replacement that contains the pattern is
    // not replaced again. In "The file %1 could", "%1" is found at 9 and "first" has 5 characters,
    // so the next search starts at 14. The pattern must not be empty, or the loop would not end.
    for (size_t at = text.find(from); at != std::u16string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

struct ErrorRow {
    DWORD dwError;
    DWORD dwMessage;
    DWORD dwState;
};

/* The component's errors: the message each one shows and the state it sets. */
const ErrorRow kErrorRows[] = {
    {600001, 5865, 2}, {600002, 28308, 3}, {600003, 5868, 2}, {600004, 5869, 3}, {600005, 5870, 2},
    {600006, 5874, 3}, {600007, 5875, 2},  {600008, 5881, 2}, {600009, 5882, 2}, {600010, 5885, 2},
    {600011, 5886, 2}, {600012, 5890, 2},  {600013, 5895, 3}, {600014, 5907, 3}, {600015, 5908, 3},
    {600016, 5909, 3}, {600018, 5911, 3},  {600019, 5912, 3}, {600020, 5920, 3}, {600021, 1055, 3},
    {600022, 5935, 2}, {600054, 5939, 3},  {600023, 5943, 3}, {600024, 5988, 3}, {600025, 5989, 3},
    {600026, 5990, 2}, {600027, 5991, 3},  {600028, 5993, 2}, {600029, 6001, 3}, {600030, 6002, 3},
    {600031, 6003, 2}, {600032, 6005, 2},  {600033, 6009, 3}, {600034, 6023, 2}, {600035, 6044, 2},
    {600036, 6045, 3}, {600037, 6046, 2},  {600038, 6047, 2}, {600039, 6048, 2}, {600040, 6049, 2},
    {600041, 6050, 3}, {600042, 6051, 3},  {600043, 6054, 3}, {600044, 6055, 3}, {600045, 6061, 2},
    {600046, 6094, 2}, {600047, 6102, 2},  {600048, 6104, 3}, {600049, 6106, 2}, {600050, 6591, 3},
    {600051, 7067, 2}, {600052, 7068, 2},  {600053, 7069, 2},
};

} // namespace

TEST_F(GglGlueTest, EveryErrorShowsItsMessageAndState)
{
    // The ids 600001 to 600054 make 54, less 600017, which has no row: 53. The count guards
    // against a row lost from the list.
    ASSERT_EQ(sizeof(kErrorRows) / sizeof(kErrorRows[0]), 53u);
    for (const ErrorRow &row : kErrorRows) {
        SCOPED_TRACE(row.dwError);
        // A new error object for each row keeps the state and text of one row from passing for
        // those of the next.
        CXError error(&gstComponentDesc);
        error.SetError(&gstComponentDesc, row.dwError, u"first", u"second", u"third", u"fourth");
        EXPECT_EQ(error.GetState(), row.dwState);
        EXPECT_EQ(error.GetErrorId(), row.dwError);
        EXPECT_EQ(error.GetComponentNumber(), 60u);
        EXPECT_EQ(std::u16string(error.GetModuleName()), u"KP180GGL.DLL");
        EXPECT_EQ(std::u16string(error.GetModuleVersion()), u"18.0.18.0");
        std::u16string text = MessageText(row.dwMessage);
        // Without this check a missing message would compare empty with empty and pass.
        ASSERT_FALSE(text.empty());
        // The expected text is built from the raw message by filling in the four arguments. None
        // of the inserted words contains a percent sign, so the order of the replacements does not
        // matter.
        EXPECT_EQ(std::u16string(error.GetMessageText()),
                  Replace(Replace(Replace(Replace(text, u"%1", u"first"), u"%2", u"second"), u"%3", u"third"), u"%4",
                          u"fourth"));
    }
}

TEST_F(GglGlueTest, TheMissingRowTakesTheNoDefinitionPath)
{
    CXError error(&gstComponentDesc);
    // 600017 is the gap in the table above. The error still gets a state, 3, and its details name
    // the id that was looked up.
    error.SetError(&gstComponentDesc, 600017u);
    EXPECT_EQ(error.GetState(), 3u);
    EXPECT_EQ(std::u16string(error.GetDetailsText()),
              u"##(CXError)-Pas de definition d'erreur dans gstErrorDef pour l'identifiant <600017>##");
}

TEST_F(GglGlueTest, StatusErrorTakesTheGivenText)
{
    CXError error(&gstComponentDesc);
    // The caller's text takes the place of the message from the table, while the state 2 still
    // comes from the row of 600005.
    error.SetErrorText(&gstComponentDesc, ERR_GGL_HTTP_STATUS, u"404 Not Found: no such feed");
    EXPECT_EQ(error.GetState(), 2u);
    EXPECT_EQ(std::u16string(error.GetMessageText()), u"404 Not Found: no such feed");
    // The second text must replace the first, not be added to it.
    error.ResetAndSetErrorText(&gstComponentDesc, ERR_GGL_HTTP_STATUS, u"500 Internal Server Error");
    EXPECT_EQ(std::u16string(error.GetMessageText()), u"500 Internal Server Error");

    /* A table without the status row: the no-definition path. */
    std::vector<STErrorDef> rows;
    // Copies the table without the status row and leaves the shared one untouched. The descriptor
    // copy points into this vector, so the vector has to outlive the error object that uses it;
    // declaring it first ensures that.
    for (const STErrorDef &row : gstErrorDef)
        if (row.dwErrorId != ERR_GGL_HTTP_STATUS)
            rows.push_back(row);
    STComponentDesc desc = gstComponentDesc;
    desc.pErrorDefs = rows.data();
    desc.nErrorDefs = static_cast<DWORD>(rows.size());
    CXError other(&desc);
    other.SetErrorText(&desc, ERR_GGL_HTTP_STATUS, u"404 Not Found");
    // The state is now 3 instead of 2: a text given by the caller does not make up for a missing
    // row.
    EXPECT_EQ(other.GetState(), 3u);
    EXPECT_EQ(std::u16string(other.GetDetailsText()),
              u"##(CXError)-Pas de definition d'erreur dans gstErrorDef pour l'identifiant <600005>##");
}

TEST_F(GglGlueTest, MessageCommands)
{
    for (DWORD dwId : gadwGglMessageIds) {
        SCOPED_TRACE(dwId);
        INT_PTR nType = nCommandeComposante(&gstComponentDesc, COMMANDE_GET_MESSAGE_TYPE, dwId);
        EXPECT_GE(nType, 0);
        EXPECT_LE(nType, 3);
    }
    /* The block's own markers count among its records; file texts come from the shared set. */
    EXPECT_EQ(MessageText(28002), u"The file %1 could not be opened or created.");
    // An id without a message answers -1, which cannot be mistaken for a type, since types run
    // from 0 to 3. An unknown command, below, answers 0 instead.
    for (INT_PTR nId : {5866, 0, 28009})
        EXPECT_EQ(nCommandeComposante(&gstComponentDesc, COMMANDE_GET_MESSAGE_TYPE, nId), -1) << nId;
    EXPECT_EQ(nCommandeComposante(&gstComponentDesc, 99, 0), 0);

    /* A four-character buffer holds three characters and the terminator. */
    WCHAR small[4] = {u'x', u'x', u'x', u'x'};
    STMessageTextRequest request{0, 5993, small, 4, -7};
    EXPECT_EQ(nCommandeComposante(&gstComponentDesc, COMMANDE_GET_MESSAGE_TEXT, reinterpret_cast<INT_PTR>(&request)), 3);
    // The length comes back in the request as well as in the return value, and leaves out the
    // terminator. The field started at -7, so 3 must have been written by the command.
    EXPECT_EQ(request.nResult, 3);
    EXPECT_EQ(std::u16string(small), u"The");
}

TEST_F(GglGlueTest, InfoComposanteAnswers)
{
    struct Case {
        unsigned uSelector;
        int nIndex;
        INT_PTR nExpected;
    };
    // Selector 39 covers six texts, one group name and 49 types, so its indexes run from 0 to 55
    // and 56 is the first one past the end. Selector 4 has the group name at index 3 instead of 6,
    // which puts its first index past the end at 53. Selector 30 gives the 49 types as a count.
    const Case cases[] = {{0, 0, 12}, {1, 0, 60},  {2, 0, 529}, {3, 0, 427}, {5, 0, 0},
                          {13, 0, 0}, {25, 0, 0},  {35, 0, 0},  {99, 0, 0},  {39, 56, 0},
                          {39, -1, 0}, {4, 53, 0}, {4, -1, 0}, {24, 0, 70}, {30, 0, 49},
                          {32, 0, 46}, {34, 0, 95}, {41, 0, 12296}};
    for (const Case &c : cases)
        EXPECT_EQ(nGglInfoComposante(c.uSelector, c.nIndex), c.nExpected) << c.uSelector << "," << c.nIndex;

    /* The record: six empty texts, the trace group's name, then the type list of selector 29. */
    for (int i = 0; i < 6; ++i) {
        auto psz = reinterpret_cast<const WCHAR *>(nGglInfoComposante(39, i));
        // The answer is a pointer carried as an integer; it is checked first because the next line
        // reads through it.
        ASSERT_NE(psz, nullptr) << i;
        EXPECT_EQ(psz[0], 0) << i;
    }
    for (auto [uSelector, nIndex] : {std::pair<unsigned, int>{39, 6}, {4, 3}})
        EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR *>(nGglInfoComposante(uSelector, nIndex))),
                  u"SILENTERRORPoints d'entr\u00e9e");
    auto ppTypes = reinterpret_cast<const void *const *>(nGglInfoComposante(29, 0));
    ASSERT_NE(ppTypes, nullptr);
    // The types start at index 7 of the record, so index 7 is type 0 and index 55 is type 48, the
    // last of the 49.
    EXPECT_EQ(nGglInfoComposante(39, 7), reinterpret_cast<INT_PTR>(ppTypes[0]));
    EXPECT_EQ(nGglInfoComposante(39, 55), reinterpret_cast<INT_PTR>(ppTypes[48]));
    for (unsigned uTable : {23u, 31u, 33u, 40u})
        EXPECT_NE(nGglInfoComposante(uTable, 0), 0) << uTable;
}

TEST_F(GglGlueTest, TraceInformation)
{
    const WCHAR *pszModule = nullptr;
    const WCHAR *pszPath = nullptr;
    const WCHAR *const *ppszGroups = nullptr;
    int nGroups = 0;
    EXPECT_EQ(nGglTraceInfo(&pszModule, &pszPath, &ppszGroups, &nGroups), 1);
    EXPECT_EQ(std::u16string(pszModule), u"KVGGL");
    EXPECT_EQ(std::u16string(pszPath), u"C:\\temp\\TRACEGGL.TXT");
    // Asserted, because the next line reads the first entry of the list.
    ASSERT_EQ(nGroups, 1);
    EXPECT_EQ(std::u16string(ppszGroups[0]), u"SILENTERRORPoints d'entr\u00e9e");
}

TEST_F(GglGlueTest, ComponentProxySlots)
{
    CXGglComponentProxy *pProxy = CXGglComponentProxy::Create();
    ASSERT_NE(pProxy, nullptr);
    // Calls go through the interface, as the machine makes them, while pProxy serves to read the
    // state behind it.
    IXGglComponentProxy *p = pProxy;
    struct Case {
        const char *pszSlot;
        INT_PTR nAnswer;
        INT_PTR nExpected;
    };
    // The slots are called while this array is being filled, from top to bottom, before the first
    // comparison. Slot 2 is cast to int so that an unsigned value with all bits set reads as -1.
    const Case cases[] = {
        {"0", p->Slot0(), 7},         {"1", p->Slot1(), 2},
        {"2", static_cast<int>(p->ComponentNumber()), -1},
        {"7", p->Slot7(), 0},         {"9", p->ComponentNumber2(), 60},
        {"10", p->ElementBound(), 529}, {"11", p->Slot11(), 427},
        {"20", p->Info(1, 0), 60},    {"30", p->Slot30(5), 0},
        {"33", p->Slot33(), 1},       {"19 selector 2", p->SetOwnerThread(2, 5), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.nAnswer, c.nExpected) << "slot " << c.pszSlot;
    EXPECT_EQ(std::u16string(p->EmptyText()), u"");
    // A new proxy already has an error object that knows its component number, though no error is
    // set.
    EXPECT_EQ(p->Error()->GetState(), ERROR_STATE_CLEAR);
    EXPECT_EQ(p->Error()->GetComponentNumber(), 60u);
    p->SetOption(9);
    EXPECT_EQ(pProxy->Option(), 9u);
    // The owner is still the creating thread, so the call with selector 2 in the table above
    // changed nothing. Selector 1, next, does set it.
    EXPECT_EQ(pProxy->OwnerThread(), GetCurrentThreadId());
    EXPECT_EQ(p->SetOwnerThread(1, 77), 1);
    EXPECT_EQ(pProxy->OwnerThread(), 77u);

    /* Slot 21 from another thread: the previous context comes back and the caller is noted. */
    DWORD dwOther = 0;
    // The join has to come before the reads below: the lambda writes dwOther by reference, and the
    // proxy must have noted the other thread by then.
    std::thread([&] {
        EXPECT_EQ(p->SwapContext(5), 0u);
        dwOther = GetCurrentThreadId();
    }).join();
    EXPECT_EQ(pProxy->CallThread(), dwOther);
    // The 5 was stored by the other thread, so the context belongs to the proxy and not to the
    // calling thread.
    EXPECT_EQ(p->SwapContext(6), 5u);
    EXPECT_EQ(pProxy->CallThread(), GetCurrentThreadId());

    /* Slots 22 and 23 restore the context; 23 answers from the error. */
    const INT_PTR record[4] = {0, 0, 123, 456};
    EXPECT_EQ(p->RunSlot30(8, record), 0);
    // Still the 6 set by the last swap, so the call left no context of its own behind.
    EXPECT_EQ(pProxy->Context(), 6u);
    EXPECT_EQ(p->RunSlot31(8, record), 1);
    // With the error clear, slot 23 answered 1; the same call with an error set has to answer 0.
    p->Error()->SetError(&gstComponentDesc, ERR_GGL_OBJECT_EMPTY);
    EXPECT_EQ(p->RunSlot31(8, record), 0);
    // Clears the empty-object error, so the id checked after the HTTP request can only come from
    // that request.
    p->Error()->Reset();

    /* Slot 28 without an HTTP object from the machine: 600033 and 0; slot 29 copes. */
    KpVmHttpControl http;
    ASSERT_TRUE(http.Bind(LoadLibraryW(HTTP_MODULE_PATH)));
    http.RefuseObjects(TRUE);
    EXPECT_EQ(p->Forward28(0, 0), 0);
    http.RefuseObjects(FALSE);
    EXPECT_EQ(p->Error()->GetErrorId(), ERR_GGL_NO_HTTP_OBJECT);
    EXPECT_EQ(p->Error()->GetState(), 3u);
    EXPECT_EQ(pProxy->HttpObject(), nullptr);
    EXPECT_EQ(p->Forward29(0, 0), 0);

    EXPECT_EQ(p->Destroy(), 0);
}

namespace {

/* A proxy whose slot 30 gives the running call its text, as a language function does. */
class TextProxy final : public CXGglComponentProxy {
public:
    TextProxy() : CXGglComponentProxy(CXComponentProxy::Create(&gstComponentDesc)) {}
    // RunSlot30 reaches this override while it has the record in place, which is the one time
    // SetCallText has somewhere to write.
    INT_PTR Slot30(INT_PTR) override { return SetCallText(pText, cbText); }
    const char *pText = nullptr;
    // The length in bytes without the terminator; the test sets it together with pText before each
    // run.
    int cbText = 0;
};

} // namespace

TEST_F(GglGlueTest, SlotThirtyFourWritesTheCurrentCallRecordsText)
{
    TextProxy *pProxy = new TextProxy;
    /* Outside a call there is no record to write. */
    EXPECT_EQ(pProxy->SetCallText("abc", 3), 0);

    // Room for seven characters and the terminator, the limit that the cases below try from both
    // sides.
    char buffer[8];
    STGglCallRecord record{{0, 0, 0, 0}, buffer, sizeof(buffer), 0};
    struct Case {
        const char *pText;
        int cbText;
        INT_PTR nExpected;
        const char *pszStored; /* null: left as it was */
    };
    // Seven bytes need 7 + 1 = 8 and fit; eight need 9 and are refused whole, not cut. The given
    // length counts, not the string's own: "abcdef" with 2 stores "ab". A null text is accepted
    // only with length 0, and a negative length is refused.
    const Case cases[] = {
        {"abc", 3, 1, "abc"},         {"abcdef", 2, 1, "ab"},      {"", 0, 1, ""},
        {"1234567", 7, 1, "1234567"}, {"12345678", 8, 0, nullptr}, {nullptr, 3, 0, nullptr},
        {"abc", -1, 0, nullptr},      {nullptr, 0, 1, ""},         {"a\0b", 3, 1, "a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cbText);
        // The # bytes and the 99 below are marks: a refused call must leave both as they are.
        std::memset(buffer, '#', sizeof(buffer));
        record.cbText = 99;
        pProxy->pText = c.pText;
        pProxy->cbText = c.cbText;
        EXPECT_EQ(pProxy->RunSlot30(1, reinterpret_cast<const INT_PTR *>(&record)), c.nExpected);
        EXPECT_EQ(pProxy->CurrentRecord(), nullptr); /* current only while the call runs */
        if (c.pszStored) {
            EXPECT_STREQ(buffer, c.pszStored);
            // The comparison above stops at the first zero byte. For "a\0b" with length 3 this
            // looks at byte 3, which would still be # if the copy had ended at the embedded zero.
            EXPECT_EQ(buffer[c.cbText], 0);
        } else {
            EXPECT_EQ(record.cbText, 99u);
            EXPECT_EQ(buffer[0], '#');
        }
    }
    /* A record without a buffer takes no text. */
    STGglCallRecord bare{{0, 0, 0, 0}, nullptr, 0, 0};
    // A one-byte text would fit the buffer used before, so the refusal must come from the record's
    // null buffer.
    pProxy->pText = "x";
    pProxy->cbText = 1;
    EXPECT_EQ(pProxy->RunSlot30(1, reinterpret_cast<const INT_PTR *>(&bare)), 0);
    EXPECT_EQ(pProxy->Destroy(), 0);
}

TEST_F(GglGlueTest, ProxyWithoutAnErrorObjectStillAnswers)
{
    // Without a base the proxy has no error object, so the calls below must answer without reading
    // or recording an error.
    CXGglComponentProxy *pProxy = CXGglComponentProxy::CreateWithBase(nullptr);
    ASSERT_NE(pProxy, nullptr);
    IXGglComponentProxy *p = pProxy;
    EXPECT_EQ(p->Error(), nullptr);
    const INT_PTR record[4] = {0, 0, 1, 2};
    // No error object counts as no error, so the answer is 1, as with a clear one.
    EXPECT_EQ(p->RunSlot31(3, record), 1);
    EXPECT_EQ(p->Slot28(0, 0), 0);
    p->Slot29(0, 0);
    EXPECT_EQ(p->Info(0, 0), 12);
    EXPECT_EQ(p->Destroy(), 0);
}

TEST_F(GglGlueTest, ValueClassesOfThisLibrary)
{
    SelectGglValueBuild();
    struct Row {
        // The first number is the code asked for, the second the code the value then reports. 15
        // becomes 8, and 13, 20, 31 and 130 end as 0, while 8, 16, 111 and 129 stay as they are.
        unsigned nCode, nType;
    } rows[] = {{13, 0}, {15, 8}, {8, 8}, {16, 16}, {111, 111}, {20, 0}, {31, 0}, {129, 129}, {130, 0}};
    for (const Row &r : rows) {
        CXVmValue v;
        // Init has to come before SetType, which works on an already initialised value.
        CXVmValue::Init(&v);
        CXVmValue::SetType(&v, r.nCode, 0);
        EXPECT_EQ(v.nCode(), r.nType) << r.nCode;
        if (r.nCode == 13) {
            /* An empty value: conversions are refused as not convertible, the rest as not available. */
            const WCHAR *psz = nullptr;
            DWORD dw = 0;
            EXPECT_EQ(v.pOps->GetWideText(&v, &psz), 105);
            EXPECT_EQ(v.pOps->GetNativeSize(&v, &dw), 102); /* not available */
        }
        // Clears the value before it goes out of scope, so the next row starts from a new one.
        CXVmValue::Clear(&v);
    }
    // The value classes in force are a global choice, so the core set is put back for the tests
    // that follow in this process.
    gpVmValueClasses = &gVmValueClassesCore;
}
