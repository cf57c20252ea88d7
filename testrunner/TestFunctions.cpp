/*
 * The language functions of the automated-test component and the table that declares them to
 * the machine.  See TestFunctions.h.
 */
#include "TestFunctions.h"

#include "Error.h"
#include "MessageText.h"
#include "TestRunner.h"
#include "TestRunnerDesc.h"
#include "TestSet.h"
#include "TestSupportBuilds.h"
#include "TextCompare.h"
#include "XmlWriter.h"

#include <cstring>
#include <string>

namespace {

/* ---- Argument forms ------------------------------------------------------------------------- */

const WCHAR *ArgText(STVmValue *const *ppArgs, int i)
{
    // A null argument array, a null entry or a null text pointer all become the empty text, so the
    // handlers use the answer without testing it.
    if (!ppArgs || !ppArgs[i])
        return u"";
    const WCHAR *psz = nullptr;
    // The payload holds the address of the text, not the text itself. memcpy fetches it from a
    // byte array without assuming pointer alignment.
    std::memcpy(&psz, ppArgs[i]->abPayload, sizeof psz);
    return psz ? psz : u"";
}

int ArgInt(STVmValue *const *ppArgs, int i)
{
    if (!ppArgs || !ppArgs[i])
        return 0;
    const BYTE *p = ppArgs[i]->abPayload;
    // The first four payload bytes are joined lowest first, so 2C 01 00 00 gives 300. Going
    // through uint32_t keeps the shift into the top byte defined.
    return int(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// Nothing here checks that the payload really points to a T. The parameter type listed for the
// handler in its kTypes array has to agree with the T asked for.
template <typename T>
T *ArgPointer(STVmValue *const *ppArgs, int i)
{
    if (!ppArgs || !ppArgs[i])
        return nullptr;
    T *p = nullptr;
    std::memcpy(&p, ppArgs[i]->abPayload, sizeof p);
    return p;
}

IXZezadContext *PositionOf(IXLanguageCall *pCall)
{
    return pCall ? pCall->ZezadContext() : nullptr;
}

/* ---- Handlers ------------------------------------------------------------------------------- */

/* TestElement(element name, group.test) */
int TestElementHandler(STVmValue *, IXLanguageCall *pCall, STVmValue *const *ppArgs)
{
    if (CXTestRunner *pRunner = CXTestRunner::Current())
        pRunner->TestElement(ArgText(ppArgs, 0), ArgText(ppArgs, 1), pCall);
    return 0;
}

/* WriteResultElement(element number, text) */
int WriteResultHandler(STVmValue *, IXLanguageCall *pCall, STVmValue *const *ppArgs)
{
    CXTestRunner *pRunner = CXTestRunner::Current();
    CXXmlWriter *pWriter = pRunner ? pRunner->Writer() : nullptr;
    if (!pWriter)
        return 0;
    const DWORD dwNumber = DWORD(ArgInt(ppArgs, 0));
    // One argument carries two things: bit 0x40000000 chooses the position form and the rest is
    // the element. 0x40000005 opens and closes element 5 and writes the alternate position.
    const DWORD dwElement = dwNumber & ~RESULT_ALTERNATE_POSITION;
    pWriter->BeginElement(dwElement, nullptr);
    pWriter->BeginElement(XML_LABEL, ArgText(ppArgs, 1));
    if (IXZezadContext *pContext = PositionOf(pCall))
        pWriter->WritePosition(pContext, (dwNumber & RESULT_ALTERNATE_POSITION) != 0, -1);
    pWriter->EndElement(dwElement);
    return 0;
}

// The answer handlers below differ only in the mask and answer they pass. Without a current runner
// the answer is dropped and the program sees no error.
void Queue(int nMask, int nAnswer)
{
    if (CXTestRunner *pRunner = CXTestRunner::Current())
        pRunner->QueueAnswer(nMask, nAnswer);
}

int AnswerOk64(STVmValue *, IXLanguageCall *, STVmValue *const *)
{
    Queue(64, 1);
    return 0;
}

int AnswerOk16(STVmValue *, IXLanguageCall *, STVmValue *const *)
{
    Queue(16, 1);
    return 0;
}

int AnswerOk48(STVmValue *, IXLanguageCall *, STVmValue *const *)
{
    Queue(48, 1);
    return 0;
}

int AnswerYesNo(STVmValue *, IXLanguageCall *, STVmValue *const *ppArgs)
{
    Queue(4, ArgInt(ppArgs, 0) != 0 ? IDYES : IDNO);
    return 0;
}

int AnswerOkCancel(STVmValue *, IXLanguageCall *, STVmValue *const *ppArgs)
{
    Queue(1, ArgInt(ppArgs, 0) != 0 ? IDOK : IDCANCEL);
    return 0;
}

int AnswerYesNoCancel(STVmValue *, IXLanguageCall *, STVmValue *const *ppArgs)
{
    const int n = ArgInt(ppArgs, 0);
    // Three answers need exact values: 0 is no, 1 is yes, anything else, negatives included, is
    // cancel. This differs from AnswerYesNo, where an argument of 2 still means yes.
    Queue(3, n == 0 ? IDNO : n == 1 ? IDYES : IDCANCEL);
    return 0;
}

int AnswerGiven(STVmValue *, IXLanguageCall *, STVmValue *const *ppArgs)
{
    // The program's number is queued unchanged, under a mask with all bits set.
    Queue(-1, ArgInt(ppArgs, 0));
    return 0;
}

/* SendItemCommand(window element, item number) */
int SendItemCommandHandler(STVmValue *, IXLanguageCall *, STVmValue *const *ppArgs)
{
    IXWindowElement *pWindow = ArgPointer<IXWindowElement>(ppArgs, 0);
    // The tests run left to right: the pointer must be non-null before CheckItemQuery is called,
    // and that must answer 0 before Kind is asked. Item is reached only for a window that passes
    // all three.
    if (!pWindow || pWindow->CheckItemQuery() != 0 || pWindow->Kind() != WINDOW_KIND_ITEMS)
        return 0;
    IXWindowItem *pItem = pWindow->Item(ArgInt(ppArgs, 1));
    if (!pItem)
        return 0;
    // Only the low word is kept, because the high word of a WM_COMMAND wParam is the notification
    // code. Identifier 0x12345 is sent as 0x2345 with code 0.
    const WPARAM wCommand = WPARAM(pItem->CommandId() & 0xFFFF);
    HWND hParent = nullptr;
    int nId = 0;
    pItem->WindowPair(&hParent, &nId);
    // The target is found again from its parent and control number at this moment; if no such
    // child exists, nothing is sent. SendMessageW returns only after the target has handled the
    // command, so its effects are in place when the program goes on.
    if (HWND hTarget = GetDlgItem(hParent, nId))
        SendMessageW(hTarget, WM_COMMAND, wCommand, 0);
    return 0;
}

/* AddDataSetRow(values...) */
int AddDataSetRowHandler(STVmValue *, IXLanguageCall *pCall, STVmValue *const *)
{
    // The handler row declares a variable count, so the values are not taken from ppArgs; the
    // runner receives the call itself. Unlike the other handlers, this one reports an error
    // through the call when there is no runner.
    if (CXTestRunner *pRunner = CXTestRunner::Current())
        pRunner->AddDataSetRow(pCall);
    else if (pCall) {
        CXError error(&gstComponentDesc);
        TestSetError(&error, ERR_TEST_ROW_OUTSIDE_START, TEST_ROW_OUTSIDE_START_ARGUMENT);
        SetCallError(pCall, error);
    }
    return 0;
}

/* CheckCondition(condition [, failure text [, success text [, leading text]]]) */
int CheckCondition(STVmValue *pResult, IXLanguageCall *pCall, STVmValue *const *ppArgs, int nArgs)
{
    const bool bTrue = ArgInt(ppArgs, 0) != 0;
    // nArgs is fixed by the overload that was called. Texts beyond it are not looked up in ppArgs
    // but stand as empty, so a shorter argument array is not read past its end.
    const WCHAR *pszFailure = nArgs > 1 ? ArgText(ppArgs, 1) : u"";
    const WCHAR *pszSuccess = nArgs > 2 ? ArgText(ppArgs, 2) : u"";
    const WCHAR *pszLeading = nArgs > 3 ? ArgText(ppArgs, 3) : u"";
    std::u16string text;
    // Running out of memory costs only the text. The check still reports its outcome, with
    // whatever had been built by then.
    try {
        text = pszLeading;
        const WCHAR *pszTail = bTrue ? pszSuccess : pszFailure;
        // The leading text is joined to the one that fits the outcome: "Sum" with failure text
        // "was 3" gives "Sum was 3". When the fitting text is empty, no space is added.
        if (pszTail[0]) {
            text += u' ';
            text += pszTail;
        }
    } catch (const std::bad_alloc &) {
    }
    CXTestRunner *pRunner = CXTestRunner::Current();
    if (pRunner) {
        // A true condition leaves a trace only if it has a text. A false one writes an error
        // element either way, falling back to the component's standard message when there is no
        // text.
        if (bTrue) {
            if (!text.empty())
                pRunner->WriteTextElement(XML_INFO, text.c_str(), PositionOf(pCall), -1);
        } else if (text.empty()) {
            pRunner->WriteMessageElement(XML_ERROR, PositionOf(pCall), -1, MSG_CONDITION_FALSE);
        } else {
            pRunner->WriteTextElement(XML_ERROR, text.c_str(), PositionOf(pCall), -1);
        }
    }
    /* The machine's result record takes the type word and the payload only. */
    if (pResult) {
        pResult->wType = VMTYPE_BOOLEAN;
        // The whole payload is cleared first so that the bytes after the first do not keep old
        // contents.
        std::memset(pResult->abPayload, 0, sizeof pResult->abPayload);
        pResult->abPayload[0] = bTrue ? 1 : 0;
    }
    return 0;
}

// A handler is not told how many arguments it got, so each overload has its own entry that
// supplies the count. The count must match the one in its kHandlers row.
int CheckCondition1(STVmValue *pResult, IXLanguageCall *pCall, STVmValue *const *ppArgs)
{
    return CheckCondition(pResult, pCall, ppArgs, 1);
}

int CheckCondition2(STVmValue *pResult, IXLanguageCall *pCall, STVmValue *const *ppArgs)
{
    return CheckCondition(pResult, pCall, ppArgs, 2);
}

int CheckCondition3(STVmValue *pResult, IXLanguageCall *pCall, STVmValue *const *ppArgs)
{
    return CheckCondition(pResult, pCall, ppArgs, 3);
}

int CheckCondition4(STVmValue *pResult, IXLanguageCall *pCall, STVmValue *const *ppArgs)
{
    return CheckCondition(pResult, pCall, ppArgs, 4);
}

/* ---- Tables --------------------------------------------------------------------------------- */

const DWORD kTypesTestElement[] = {0, LANGTYPE_ELEMENT_NAME, LANGTYPE_TEST_PATH, 0};
// Each list starts with the result type, 0 for no result, followed by the parameter types and a
// closing 0. The parameters listed must agree in number with the count in the handler row, except
// where that is HANDLER_VARIABLE_COUNT.
const DWORD kTypesWriteResult[] = {0, LANGTYPE_INTEGER, LANGTYPE_TEXT, 0};
const DWORD kTypesNone[] = {0, 0};
const DWORD kTypesInteger[] = {0, LANGTYPE_INTEGER, 0};
const DWORD kTypesSendCommand[] = {0, LANGTYPE_WINDOW, LANGTYPE_ITEM_NUMBER, 0};
const DWORD kTypesCheck1[] = {LANGTYPE_BOOLEAN, LANGTYPE_BOOLEAN, 0};
const DWORD kTypesCheck2[] = {LANGTYPE_BOOLEAN, LANGTYPE_BOOLEAN, LANGTYPE_TEXT, 0};
const DWORD kTypesCheck3[] = {LANGTYPE_BOOLEAN, LANGTYPE_BOOLEAN, LANGTYPE_TEXT, LANGTYPE_TEXT, 0};
const DWORD kTypesCheck4[] = {LANGTYPE_BOOLEAN, LANGTYPE_BOOLEAN, LANGTYPE_TEXT, LANGTYPE_TEXT, LANGTYPE_TEXT, 0};

// Position matters: FunctionRow finds rows by index, and kHandlerIndex runs parallel to this
// array. The four CheckCondition rows must stay adjacent and in order, because function 21 points
// at the first of them and announces four overloads.
const STHandlerRow kHandlers[TEST_HANDLER_ROWS] = {
    {TestElementHandler, {0, 0, 0}, kTypesTestElement, 2},
    {WriteResultHandler, {0, 0, 0}, kTypesWriteResult, 2},
    {AnswerOk64, {0, 0, 0}, kTypesNone, 0},
    {AnswerOk16, {0, 0, 0}, kTypesNone, 0},
    {AnswerOk48, {0, 0, 0}, kTypesNone, 0},
    {AnswerYesNo, {0, 0, 0}, kTypesInteger, 1},
    {AnswerOkCancel, {0, 0, 0}, kTypesInteger, 1},
    {AnswerYesNoCancel, {0, 0, 0}, kTypesInteger, 1},
    {AnswerGiven, {0, 0, 0}, kTypesInteger, 1},
    {SendItemCommandHandler, {0, 0, 0}, kTypesSendCommand, 2},
    {AddDataSetRowHandler, {0, 0, 0}, kTypesNone, HANDLER_VARIABLE_COUNT},
    {CheckCondition1, {0, 0, 0}, kTypesCheck1, 1},
    {CheckCondition2, {0, 0, 0}, kTypesCheck2, 2},
    {CheckCondition3, {0, 0, 0}, kTypesCheck3, 3},
    {CheckCondition4, {0, 0, 0}, kTypesCheck4, 4},
};

/* The index of each handler row within the component (the low word of a row's identifier). */
const DWORD kHandlerIndex[TEST_HANDLER_ROWS] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 19, 20, 20, 20, 20};

enum : DWORD {
    kFlagsPlain = 0xC322C498u,
    // Carried by rows 2 and 20, whose handlers take two arguments and a variable number, so the
    // argument count must be read from the handler row.
    kFlagsNoArgument = 0xC322C480u,
    kFlagsSynonym = 0xC3A2C699u,
    kFlagsCheck = 0xC3228480u,
};

// nHandler must be below TEST_HANDLER_ROWS, since it indexes two arrays unchecked. Fields not set
// here stay zero.
STElementRow FunctionRow(DWORD dwNumber, DWORD dwFlags, size_t nHandler, DWORD dwOverloads)
{
    STElementRow row{};
    row.dwNumber = dwNumber;
    row.dwFlags = dwFlags;
    row.dwWord20 = 1;
    // The top byte is the overload count, the next the component number, the low word the handler
    // index. Function 21 gets 4 on top and 20 below; function 20 uses handler row 10 but carries
    // index 19. The component number has to fit in eight bits or it would run into the overload
    // count.
    row.dwWord24 = dwOverloads << 24 | DWORD(TEST_COMPONENT_NUMBER) << 16 | kHandlerIndex[nHandler];
    row.pHandlers = &kHandlers[nHandler];
    return row;
}

// Synonym rows have their own number but share a handler row: 8 and 12 both use handler row 7, so
// a change to that handler affects both functions.
const STElementRow kFunctions[TEST_FUNCTION_COUNT] = {
    FunctionRow(1, kFlagsPlain, 0, 1),       FunctionRow(2, kFlagsNoArgument, 1, 1),
    FunctionRow(3, kFlagsPlain, 2, 1),       FunctionRow(4, kFlagsPlain, 3, 1),
    FunctionRow(5, kFlagsPlain, 4, 1),       FunctionRow(6, kFlagsPlain, 5, 1),
    FunctionRow(7, kFlagsPlain, 6, 1),       FunctionRow(8, kFlagsPlain, 7, 1),
    FunctionRow(9, kFlagsPlain, 8, 1),       FunctionRow(10, kFlagsPlain, 9, 1),
    FunctionRow(11, kFlagsSynonym, 4, 1),    FunctionRow(12, kFlagsSynonym, 7, 1),
    FunctionRow(13, kFlagsSynonym, 8, 1),    FunctionRow(14, kFlagsSynonym, 3, 1),
    FunctionRow(15, kFlagsSynonym, 2, 1),    FunctionRow(16, kFlagsSynonym, 9, 1),
    FunctionRow(17, kFlagsSynonym, 6, 1),    FunctionRow(18, kFlagsSynonym, 5, 1),
    FunctionRow(19, kFlagsSynonym, 0, 1),    FunctionRow(20, kFlagsNoArgument, 10, 1),
    FunctionRow(21, kFlagsCheck, 11, 4),
};

/* ---- Value texts ---------------------------------------------------------------------------- */

void AppendMessage(std::u16string &out, DWORD dwMessageId)
{
    CXWideBuffer text;
    bFormatMessageById(&gstComponentDesc, dwMessageId, &text);
    // Appending may throw std::bad_alloc; ValueToResultText, at the top of this chain, catches it.
    out += text.Text();
}

/* Printable characters as they are; control characters as "<" name ">". */
void AppendShown(std::u16string &out, const std::u16string &text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 32) {
            out += c;
            continue;
        }
        out += u'<';
        if (c == 4) {
            AppendMessage(out, MSG_NAME_EOT);
        } else if (c == 9) {
            AppendMessage(out, MSG_NAME_TAB);
        } else if (c == 27) {
            AppendMessage(out, MSG_NAME_ESC);
        } else if (c == 13) {
            if (i + 1 < text.size() && text[i + 1] == 10) {
                AppendMessage(out, MSG_NAME_CRLF);
                // The line feed was covered by the pair's name, so it is stepped over. A line feed
                // on its own takes the number branch and shows as "<10>".
                ++i;
            }
        } else {
            // Other control characters show their decimal code, 1 as "<1>". A zero unit becomes
            // "<0>", which keeps it from ending the text early when the result is later assigned
            // from c_str().
            const std::string digits = std::to_string(unsigned(c));
            out.append(digits.begin(), digits.end());
        }
        out += u'>';
    }
}

bool IsQuotedType(unsigned nCode)
{
    // This decides only about the quotation marks. How the text is obtained is chosen separately
    // in ValueToResultText, so a quoted type may still go through the general conversion there.
    return (nCode >= VMTYPE_TEXT && nCode <= 23) || nCode == VMTYPE_CHAR16 || nCode == VMTYPE_OWNED_TEXT || nCode == 134;
}

/* The content of a text or binary value: its units (type 16) or bytes, without a terminator. */
bool DataOf(CXVmValue *pValue, const BYTE **ppb, DWORD *pcount)
{
    const void *pv = nullptr;
    DWORD n = 0;
    const int nCount = pValue->nCode() == VMTYPE_BINARY ? pValue->pOps->GetDataSize(pValue, &n)
                                                        : pValue->pOps->GetCharCount(pValue, &n);
    // Both queries must answer 0, otherwise the outputs are left untouched. A null data pointer
    // counts as success with a count of 0, so callers' loops do not read through it.
    if (nCount != 0 || pValue->pOps->GetDataPointer(pValue, &pv) != 0)
        return false;
    *ppb = static_cast<const BYTE *>(pv);
    *pcount = pv ? n : 0;
    return true;
}

} // namespace

const STElementRow *pTestFunctionTable() { return kFunctions; }
const STHandlerRow *pTestHandlerRows() { return kHandlers; }

void SetCallError(IXLanguageCall *pCall, const CXError &error)
{
    if (!pCall)
        return;
    // The record is a local that exists only for the SetError call, and it is filled from the
    // caller's error, which must stay alive until that call returns.
    const STVmErrorRecord record = {error.GetMessageText(), error.GetDetailsText(), error.GetErrorId(),
                                    error.GetState()};
    pCall->SetError(&record);
}

int ValueToResultText(CXVmValue *pValue, CXWideBuffer &text)
{
    // Cleared before anything can fail, so an answer of 0 leaves no earlier text behind.
    text.Clear();
    if (!pValue || !pValue->pOps)
        return 0;
    const unsigned nCode = pValue->nCode();
    std::u16string out;
    try {
        if (nCode == VMTYPE_BOOLEAN) {
            DWORD dw = 0;
            CXVmValue::GetInt32(pValue, &dw);
            AppendMessage(out, dw ? MSG_TRUE : MSG_FALSE);
        } else if (nCode == VMTYPE_INT32 && (pValue->wType & VMTYPE_NULL)) {
            // Only a 32-bit integer with the null flag gets this word; one without the flag goes
            // through the general conversion at the end.
            out = u"Null";
        } else if (nCode == VMTYPE_TEXT) {
            const BYTE *pb = nullptr;
            DWORD cb = 0;
            if (!DataOf(pValue, &pb, &cb))
                return 0;
            std::u16string units;
            // For this type cb counts 16-bit units, not bytes, hence the doubled index. Each unit
            // is put together low byte first: 41 00 is "A".
            for (DWORD i = 0; i < cb; ++i)
                units += char16_t(pb[2 * i] | pb[2 * i + 1] << 8);
            AppendShown(out, units);
        } else if (nCode == VMTYPE_TEXT8 || nCode == VMTYPE_BINARY) {
            const BYTE *pb = nullptr;
            DWORD cb = 0;
            if (!DataOf(pValue, &pb, &cb))
                return 0;
            std::u16string units;
            // MultiByteToWideChar treats a length of 0 as an error, so empty data skips it and
            // gives an empty text. The first call only measures and the second fills. Code page
            // 1252 is fixed, so the result does not depend on the system's setting.
            if (cb > 0) {
                const int n = MultiByteToWideChar(1252, 0, reinterpret_cast<const char *>(pb), int(cb), nullptr, 0);
                if (n > 0) {
                    units.resize(size_t(n));
                    MultiByteToWideChar(1252, 0, reinterpret_cast<const char *>(pb), int(cb), &units[0], n);
                }
            }
            AppendShown(out, units);
        } else {
            // ConvertTo works on the value it is given, so a copy is converted and the caller's
            // value keeps its type. Text from this branch does not pass through AppendShown, so
            // control characters stay as they are.
            CXVmValue copy;
            CXVmValue::Init(&copy);
            CXVmValue::Assign(&copy, pValue);
            const WCHAR *psz = nullptr;
            // The order is needed: an answer below 100 passes the conversion, then the type is
            // confirmed as text, and only then is the text pointer fetched.
            const bool bDone = CXVmValue::ConvertTo(&copy, VMTYPE_TEXT, 0, 0) < 100 && copy.nCode() == VMTYPE_TEXT &&
                               copy.pOps->GetWideText(&copy, &psz) == 0;
            // The text is copied out before the copy is cleared, because psz may point into
            // storage that Clear gives up.
            if (bDone)
                out = psz ? psz : u"";
            CXVmValue::Clear(&copy);
            if (!bDone)
                return 0;
        }
        // The limit counts the text after control characters were spelled out, so it can cut
        // inside a "<...>" name. The quotation marks come afterwards and survive the cut, making a
        // quoted result up to two characters longer than the limit.
        if (out.size() > TESTSET_TEXT_LIMIT)
            out.resize(TESTSET_TEXT_LIMIT);
        if (IsQuotedType(nCode))
            out = u"\"" + out + u"\"";
    } catch (const std::bad_alloc &) {
        return 0;
    }
    text.Assign(out.c_str());
    return 1;
}

namespace {

bool IsDigit(WCHAR c) { return c >= u'0' && c <= u'9'; }

// Answers the index just past the run of digits or of non-digits that starts at i. In "1.10b",
// starting at 2 gives 4. The first character is read before the loop tests the bound, so i must be
// below n.
int RunEnd(const WCHAR *p, int i, int n)
{
    const bool bDigits = IsDigit(p[i]);
    while (i < n && IsDigit(p[i]) == bDigits)
        ++i;
    return i;
}

int Sign(int n) { return n < 0 ? -1 : n > 0 ? 1 : 0; }

} // namespace

// Both texts are walked run by run, and the first difference decides. "1.10" is above "1.9": the
// runs "1" and "." match, then 10 has an extra leading digit that is not zero. The lengths bound
// all reading, so no terminator is needed.
int CompareVersions(const WCHAR *pszA, int cchA, const WCHAR *pszB, int cchB)
{
    int nTie = 0; /* the first tie of leading zeros, when nothing else differs */
    int i = 0, j = 0;
    while (i < cchA && j < cchB) {
        const int iEnd = RunEnd(pszA, i, cchA), jEnd = RunEnd(pszB, j, cchB);
        const bool bDigitsA = IsDigit(pszA[i]), bDigitsB = IsDigit(pszB[j]);
        if (bDigitsA && bDigitsB) {
            const int la = iEnd - i, lb = jEnd - j;
            int pa = i, pb = j;
            /* The longer run's extra leading places must be zeros. */
            for (; iEnd - pa > lb; ++pa)
                if (pszA[pa] != u'0')
                    return 1;
            // At most one of these two skipping loops moves, the one for the longer run.
            // Afterwards both sides have equally many digits left.
            for (; jEnd - pb > la; ++pb)
                if (pszB[pb] != u'0')
                    return -1;
            // With equal lengths the first differing digit settles the order: "007" against "12"
            // compares "07" with "12" and answers -1. No number is ever formed, so long runs
            // cannot overflow.
            for (; pa < iEnd; ++pa, ++pb)
                if (pszA[pa] != pszB[pb])
                    return pszA[pa] < pszB[pb] ? -1 : 1;
            /* Equal numbers: the side written with extra zeros is the smaller. */
            if (nTie == 0 && la != lb)
                nTie = la > lb ? -1 : 1;
        } else if (!bDigitsA && !bDigitsB) {
            const int n = nVmCompareRuns(pszA + i, iEnd - i, pszB + j, jEnd - j, 0);
            if (n != 0)
                return Sign(n);
        } else {
            // A digit run meets a non-digit run, and only their first characters are compared. If
            // the service calls those equal, both whole runs are passed over.
            const int n = nVmCompareRuns(pszA + i, 1, pszB + j, 1, 0);
            if (n != 0)
                return Sign(n);
        }
        i = iEnd;
        j = jEnd;
    }
    // Everything shared was equal, so the text with something left is the greater: "1.0.0" is
    // above "1.0". This outranks a noted tie, so "1.01.0" is above "1.1".
    if (i < cchA)
        return 1;
    if (j < cchB)
        return -1;
    // Reached only when both texts end together: "1.01" against "1.1" answers -1, identical or two
    // empty texts 0. In "1.01.2" against "1.1.1" the last run had already decided.
    return nTie;
}
