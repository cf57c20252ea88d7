/*
 * CXError (see Error.h): construction, the text operations, messages by id, raising a
 * component error from its definition row, detail lines, information fields, the system
 * error, sub-errors, copying and moving.
 *
 * va_list arguments are always copied (va_copy) before they are handed on: on this platform a
 * va_list parameter is a pointer in disguise, and FormatMessageW takes the address of a real
 * va_list object.
 */
#include "Error.h"

#include "MessageText.h"
#include "WideBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

const WCHAR kszCrLf[] = u"\r\n";
// Takes the message id as its one insert. The next format also takes a last-error value, so the
// argument lists in AppendMissingMessageDetail and SetSystemTextById must stay in step with these
// texts.
const WCHAR kszNotLoaded[] = u"##(CXError)-Ressource <%u> non chargée##";
const WCHAR kszEmptyResource[] = u"##(CXError)-Ressource <%u> vide. LastError = <%u>##";
const WCHAR kszNoDefinition[] = u"##(CXError)-Pas de definition d'erreur dans gstErrorDef pour l'identifiant <%u>##";
// Opening half of a diagnostic that AppendDetailMessageV closes with the next text. The message it
// could not format goes between the two unprocessed, so percent signs in it are not interpreted
// again.
const WCHAR kszNotFormatted[] = u"##(CXError)-Message non formate : <";
const WCHAR kszNotFormattedEnd[] = u">##";

/* Why a message text could not be used. */
enum { MISSING_NOT_LOADED = 1, MISSING_EMPTY = 2 };

/* A message id the block holds can still format to nothing (an empty text): that is the
 * "empty" diagnostic, not the "not loaded" one, which is only for ids the block lacks. */
bool bMessageExists(const STComponentDesc *pDesc, DWORD dwMessageId)
{
    // Scratch buffer: the text itself is thrown away, only the lookup's success counts.
    CXWideBuffer text;
    return bGetMessageText(pDesc, dwMessageId, &text) != 0;
}

constexpr DWORD kSystemLanguage = 0x400; /* the user's default language */
constexpr DWORD kNotEnoughMemoryCode = 14;

constexpr int kInitialFormatChars = 128;
constexpr int kMaxFormatChars = 1 << 20;

} // namespace

/* ---- Formatting helpers ------------------------------------------------------------------- */

WCHAR *pszFormatWV(const WCHAR *pszFormat, va_list args)
{
    // Answers a malloc'ed text that the caller must release with free, or null when the format is
    // null, memory runs out or the text does not fit the largest buffer.
    if (!pszFormat)
        return nullptr;
    // The buffer grows fourfold on each try: 128, 512, 2048 and so on up to 524288 characters; the
    // next step, 2097152, is past the limit and ends the loop with null.
    for (int cch = kInitialFormatChars; cch <= kMaxFormatChars; cch *= 4) {
        WCHAR *p = static_cast<WCHAR *>(std::malloc(static_cast<size_t>(cch + 1) * sizeof(WCHAR)));
        if (!p)
            return nullptr;
        va_list copy;
        // Each try needs a fresh copy, because formatting uses up the list it is given and a
        // longer buffer must start again from the first argument.
        va_copy(copy, args);
        int n = _vsnwprintf(p, static_cast<size_t>(cch), pszFormat, copy);
        va_end(copy);
        // _vsnwprintf answers a negative number when the text is cut and exactly cch when it fits
        // without room for the terminator. Both count as too small: with cch = 128, a text of 127
        // characters is accepted and one of 128 goes to the next size.
        if (n >= 0 && n < cch) {
            p[n] = 0;
            return p;
        }
        std::free(p);
    }
    return nullptr;
}

WCHAR *pszFormatW(const WCHAR *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    WCHAR *p = pszFormatWV(pszFormat, args);
    va_end(args);
    return p;
}

namespace {
DWORD gdwLastInfoId = 38; // 33 in the setup library's build
} // namespace

// Choose the build before errors hold information fields. ClearInfo asks ErrorInfoKind again when
// it releases an entry, so one whose id lies above a newly lowered limit would have no kind and
// its value would not be given back.
void SelectErrorInfoBuild(bool bSetupBuild) { gdwLastInfoId = bSetupBuild ? 33 : 38; }

// Decides how a field's value is stored, copied and released; SetInfo, ClearInfo, GetInfoAt,
// CopyFrom and MoveFrom all branch on this answer. A new id with an owned value must be listed
// here or it is handled as text.
EErrorInfoKind ErrorInfoKind(DWORD dwId)
{
    // With the limit at 33, ids 34 to 38 stop here, whatever the switch below says about them.
    if (dwId > gdwLastInfoId)
        return EIK_NONE;
    switch (dwId) {
    case EIT_RECNUM:
    case EIT_HLOCKTIME:
        return EIK_INT64;
    case EIT_BASECODE:
    case EIT_NATIVECODE:
    case EIT_ADOCODE:
    case EIT_XINFO:
    case EIT_HCNXID:
        return EIK_INT32;
    case EIT_DATAACCESS:
        return EIK_REFCOUNTED;
    case EIT_POINTER:
        return EIK_POINTER;
    case EIT_EXCEPTIONDOTNET:
        return EIK_COM;
    case 34:
    case 35:
        return EIK_NONE;
    default:
        // Ids without a case of their own are texts. Id 0 falls outside the range and has no kind,
        // which matters because ClearInfo marks released object entries with id 0.
        return dwId >= 1 && dwId <= 38 ? EIK_TEXT : EIK_NONE;
    }
}

/* ---- Construction ------------------------------------------------------------------------- */

void CXError::InitFields()
{
    // Overwrites the text and sub-error pointers without freeing them, so what they own must have
    // been released or moved away first. The component number, the message ids and the information
    // array are not touched here.
    m_dwState = ERROR_STATE_CLEAR;
    m_dwErrorId = 0;
    m_pszMessage = m_pszDetails = m_pszAnnotation = nullptr;
    m_pszModuleName = m_pszModuleVersion = nullptr;
    m_bAnnotationFlag = 0;
    m_dwDefinitionWord = 0;
    m_dwSystemCode = 0;
    m_pszSystemText = m_pszLocation = m_pszLocationDetail = nullptr;
    m_wLocation1 = m_wLocation2 = 0;
    m_pSubErrors = nullptr;
    m_dwUserWord = 0;
}

CXError::CXError(const STComponentDesc *pDesc)
    : m_aMessageIds(sizeof(DWORD), 1, 30), m_aInfo(sizeof(STErrorInfo), 1, 30)
{
    // The fields hold garbage until this runs; the other constructors delegate here so that
    // CopyFrom, MoveFrom and Reset never see an uninitialised pointer.
    InitFields();
    m_dwComponentNumber = pDesc ? pDesc->dwComponentNumber : 0;
}

CXError::CXError(DWORD dwComponentNumber, CXError &other, BOOL bTakeOver) : CXError(nullptr)
{
    // Must precede the copy or move: both compare the two component numbers to decide whether
    // reference-counted fields may come along.
    m_dwComponentNumber = dwComponentNumber;
    if (bTakeOver)
        MoveFrom(other);
    else
        CopyFrom(other);
}

CXError::CXError(const STComponentDesc *pDesc, CXError &other, BOOL bTakeOver)
    : CXError(pDesc ? pDesc->dwComponentNumber : 0, other, bTakeOver)
{
}

CXError::CXError(const STComponentDesc *pDesc, const CXError &other) : CXError(pDesc) { CopyFrom(other); }

// The new error keeps component number 0, so reference-counted fields are copied only from a
// source whose number is 0 too.
CXError::CXError(const CXError &other) : CXError(nullptr) { CopyFrom(other); }

CXError::CXError(const STComponentDesc *pDesc, DWORD dwErrorId, ...) : CXError(pDesc)
{
    va_list args;
    va_start(args, dwErrorId);
    ResetAndSetErrorV(pDesc, dwErrorId, args);
    va_end(args);
}

CXError *CXError::CXErrorFrom(DWORD dwComponentNumber, CXError &other, BOOL bTakeOver)
{
    // Answers null when the allocation fails; otherwise the caller owns the new error and must
    // delete it.
    return new (std::nothrow) CXError(dwComponentNumber, other, bTakeOver);
}

CXError::~CXError()
{
    // Releases the texts, information values and sub-errors; deleting a sub-error runs this
    // destructor again, so a whole tree of errors is taken down.
    Reset();
    m_dwComponentNumber = 0;
}

/* ---- Text operations ---------------------------------------------------------------------- */

void CXError::DupText(WCHAR **ppField, const WCHAR *pszText) { *ppField = pszWideDup(pszText); }

// Makes room for n characters plus the terminator and keeps the existing text. On failure the
// field still points to its old, unchanged block; on success the caller has to write the
// terminator at the new end.
int CXError::ResizeText(WCHAR **ppField, size_t n)
{
    void *p = std::realloc(*ppField, (n + 1) * sizeof(WCHAR));
    if (!p)
        return 0;
    *ppField = static_cast<WCHAR *>(p);
    return 1;
}

void CXError::AssignText(WCHAR **ppField, const WCHAR *pszText)
{
    // Assigning a field to itself is a no-op. A pointer into the middle of the field's own text is
    // not caught here and must not be passed, since realloc may move or cut the block before the
    // copy.
    if (*ppField == pszText)
        return;
    size_t n = nWideLen(pszText);
    void *p = std::realloc(*ppField, (n + 1) * sizeof(WCHAR));
    // Without memory the field keeps its previous text, and callers are not told.
    if (!p)
        return;
    WCHAR *psz = static_cast<WCHAR *>(p);
    if (n)
        std::memcpy(psz, pszText, n * sizeof(WCHAR));
    psz[n] = 0;
    *ppField = psz;
}

int CXError::AppendText(WCHAR **ppField, const WCHAR *pszText)
{
    // A null field takes a fresh duplicate. Otherwise the text is copied after the block was
    // resized, so pszText must not point into the field itself.
    if (!*ppField) {
        *ppField = pszWideDup(pszText);
        return *ppField != nullptr;
    }
    size_t nOld = nWideLen(*ppField), nAdd = nWideLen(pszText);
    if (!ResizeText(ppField, nOld + nAdd))
        return 0;
    if (nAdd)
        std::memcpy(*ppField + nOld, pszText, nAdd * sizeof(WCHAR));
    (*ppField)[nOld + nAdd] = 0;
    return 1;
}

void CXError::FreeText(WCHAR **ppField)
{
    std::free(*ppField);
    *ppField = nullptr;
}

/* Appends a line: CR LF first when the field has text already.  The line is added in one
 * piece so that a memory failure leaves the field as it was. */
void CXError::AppendLine(WCHAR **ppField, const WCHAR *pszText)
{
    // The test is for a null field, not for an empty text: a field holding an allocated empty
    // string still gets the CR LF in front of the new line.
    if (!*ppField) {
        AppendText(ppField, pszText);
        return;
    }
    size_t nText = nWideLen(pszText);
    // Three extra characters: CR, LF and the terminator.
    WCHAR *pLine = static_cast<WCHAR *>(std::malloc((nText + 3) * sizeof(WCHAR)));
    if (!pLine)
        return;
    pLine[0] = u'\r';
    pLine[1] = u'\n';
    if (nText)
        std::memcpy(pLine + 2, pszText, nText * sizeof(WCHAR));
    pLine[nText + 2] = 0;
    AppendText(ppField, pLine);
    std::free(pLine);
}

void CXError::PrependLine(WCHAR **ppField, const WCHAR *pszText)
{
    if (!*ppField) {
        DupText(ppField, pszText);
        return;
    }
    size_t nOld = nWideLen(*ppField), nText = nWideLen(pszText);
    // Growing comes first, so a failure here leaves the old text untouched.
    if (!ResizeText(ppField, nOld + nText + 2))
        return;
    WCHAR *p = *ppField;
    // The old text slides up to make room, and since the two ranges can overlap this has to be
    // memmove. Putting "ab" before "cd": "cd" moves to index 4, "ab" fills 0 and 1, CR LF goes to
    // 2 and 3, and the terminator to 6.
    std::memmove(p + nText + 2, p, nOld * sizeof(WCHAR));
    if (nText)
        std::memcpy(p, pszText, nText * sizeof(WCHAR));
    p[nText] = u'\r';
    p[nText + 1] = u'\n';
    p[nOld + nText + 2] = 0;
}

/* ---- Clearing and origin ------------------------------------------------------------------ */

void CXError::Reset()
{
    // Everything owned must be released before InitFields below, which just nulls the pointers;
    // freed after it, the texts and sub-errors could no longer be reached.
    FreeText(&m_pszMessage);
    FreeText(&m_pszDetails);
    FreeText(&m_pszAnnotation);
    FreeText(&m_pszLocation);
    FreeText(&m_pszLocationDetail);
    FreeText(&m_pszSystemText);
    FreeText(&m_pszModuleName);
    FreeText(&m_pszModuleVersion);
    m_aMessageIds.Empty();
    m_aMessageIds.Compact();
    ClearAllInfo();
    ClearSubErrors();
    // The component number outlives a reset, since later copies, moves and attached sub-errors
    // still depend on it. Clear is the variant that zeroes it.
    DWORD dwComponent = m_dwComponentNumber;
    InitFields();
    m_dwComponentNumber = dwComponent;
}

void CXError::SetOrigin(const STComponentDesc *pDesc, BOOL bForce)
{
    if (!pDesc)
        return;
    // Unless forced, the first recorded origin wins. Adding a message by id therefore fills in a
    // missing module name but does not replace one, while raising an error forces the raising
    // component's own.
    if (!bForce && m_pszModuleName)
        return;
    FreeText(&m_pszModuleName);
    FreeText(&m_pszModuleVersion);
    // The names are duplicated, so the error does not depend on the descriptor's strings
    // afterwards.
    DupText(&m_pszModuleName, pDesc->pszModuleName);
    DupText(&m_pszModuleVersion, pDesc->pszModuleVersion);
}

void CXError::Init(DWORD dwComponentNumber)
{
    // Meant for an error that owns nothing at this point: the texts are not freed, and the id and
    // information arrays keep their content.
    InitFields();
    m_dwComponentNumber = dwComponentNumber;
}

void CXError::ClearFields() { InitFields(); }

void CXError::Clear()
{
    Reset();
    m_dwComponentNumber = 0;
}

void CXError::Assign(const CXError &other)
{
    if (&other != this)
        CopyFrom(other);
}

void CXError::SetState(DWORD dwState)
{
    // Asking for the state the error is already in does nothing, so a clear state requested on an
    // already clear error does not wipe texts added meanwhile.
    if (dwState == m_dwState)
        return;
    // Going back to clear is a full Reset, not just a change of the state word; other states leave
    // the content alone.
    if (dwState == ERROR_STATE_CLEAR)
        Reset();
    else
        m_dwState = dwState;
}

/* ---- Messages ----------------------------------------------------------------------------- */

void CXError::AppendMissingMessageDetail(DWORD dwMessageId, int nWhy, DWORD dwLastError)
{
    // The diagnostic goes to the details, so the message shown to the user is not mixed with it.
    if (nWhy == MISSING_NOT_LOADED)
        AppendDetailF(kszNotLoaded, dwMessageId);
    else
        AppendDetailF(kszEmptyResource, dwMessageId, dwLastError);
}

void CXError::AddMessageText(const STComponentDesc *pDesc, DWORD dwMessageId, va_list args, bool bPush)
{
    // Shared by the append and push operations. The id is recorded before the text is looked up,
    // so it stays in the list even when only a diagnostic could be produced.
    SetOrigin(pDesc, FALSE);
    // Ids follow the order of the lines: a pushed id goes to index 0 as its text goes to the
    // front. The two do not match one to one, because lines added as plain text record no id.
    if (bPush)
        m_aMessageIds.InsertAt(&dwMessageId, 0);
    else
        m_aMessageIds.Append(&dwMessageId);
    CXWideBuffer text;
    va_list copy;
    va_copy(copy, args);
    int bOk = bFormatMessageByIdV(pDesc, dwMessageId, &text, copy);
    va_end(copy);
    // Three outcomes: the id is not in the block, the id exists but gives no usable text, or there
    // is a text to add. The existence lookup runs only after a failed formatting.
    if (!bOk && !bMessageExists(pDesc, dwMessageId))
        AppendMissingMessageDetail(dwMessageId, MISSING_NOT_LOADED, 0);
    else if (!bOk || text.IsEmpty())
        AppendMissingMessageDetail(dwMessageId, MISSING_EMPTY, GetLastError());
    else if (bPush)
        PrependLine(&m_pszMessage, text.Text());
    else
        AppendLine(&m_pszMessage, text.Text());
}

void CXError::SetMessageByIdV(const STComponentDesc *pDesc, DWORD dwMessageId, va_list args)
{
    // Adds a line after the existing message; despite the name nothing is replaced.
    AddMessageText(pDesc, dwMessageId, args, false);
}

void CXError::SetMessageById(const STComponentDesc *pDesc, DWORD dwMessageId, ...)
{
    va_list args;
    va_start(args, dwMessageId);
    AddMessageText(pDesc, dwMessageId, args, false);
    va_end(args);
}

void CXError::PushMessageByIdV(const STComponentDesc *pDesc, DWORD dwMessageId, va_list args)
{
    // Puts the line in front, so the message reads from the latest push back to the earliest.
    AddMessageText(pDesc, dwMessageId, args, true);
}

void CXError::PushMessageById(const STComponentDesc *pDesc, DWORD dwMessageId, ...)
{
    va_list args;
    va_start(args, dwMessageId);
    AddMessageText(pDesc, dwMessageId, args, true);
    va_end(args);
}

void CXError::AppendMessage(const WCHAR *pszText) { AppendLine(&m_pszMessage, pszText); }

void CXError::AppendMessageIfAny(const WCHAR *pszText)
{
    if (pszText && pszText[0])
        AppendLine(&m_pszMessage, pszText);
}

void CXError::PrependMessage(const WCHAR *pszText) { PrependLine(&m_pszMessage, pszText); }

/* ---- Raising ------------------------------------------------------------------------------ */

/* The definition-row steps shared by the raising operations: with a text, the text goes in
 * front of the message and no message id is recorded; otherwise the row's message is pushed. */
void CXError::ApplyDefinition(const STComponentDesc *pDesc, DWORD dwErrorId, const WCHAR *pszText, va_list *pArgs)
{
    // Forced, so that an error passed up through several components names the one that raised it
    // last.
    SetOrigin(pDesc, TRUE);
    const STErrorDef *pDef = FindErrorDef(pDesc, dwErrorId);
    // With no row for the id, the error still becomes a system error with a diagnostic in its
    // details, while the error id, definition word and message keep their earlier values.
    if (!pDef) {
        m_dwState = ERROR_STATE_SYSTEM;
        AppendDetailF(kszNoDefinition, dwErrorId);
        return;
    }
    m_dwErrorId = dwErrorId;
    // The argument pointer also selects the mode: null means that pszText is the message.
    if (pArgs)
        PushMessageByIdV(pDesc, pDef->dwMessageId, *pArgs);
    else
        PrependLine(&m_pszMessage, pszText);
    m_dwDefinitionWord = pDef->dwDefinitionWord;
    // The row's kind becomes the state. When it equals the current one nothing more happens, even
    // for a clear kind, so the message just added stays.
    if (pDef->dwKind == m_dwState)
        return;
    // A row of clear kind on an error in another state wipes everything, including the message and
    // error id set a few lines above.
    if (pDef->dwKind == ERROR_STATE_CLEAR)
        Reset();
    else
        m_dwState = pDef->dwKind;
}

void CXError::SetErrorV(const STComponentDesc *pDesc, DWORD dwErrorId, va_list args)
{
    // Works without a reset: the new message goes in front of whatever the error already says.
    // SetError and ResetAndSetErrorV empty the error first.
    va_list copy;
    va_copy(copy, args);
    ApplyDefinition(pDesc, dwErrorId, nullptr, &copy);
    va_end(copy);
}

void CXError::SetError(const STComponentDesc *pDesc, DWORD dwErrorId, ...)
{
    // Runs before the arguments are read, so none of them may point to a text owned by this error,
    // such as its current message.
    Reset();
    va_list args;
    va_start(args, dwErrorId);
    SetErrorV(pDesc, dwErrorId, args);
    va_end(args);
}

void CXError::SetErrorNoReset(const STComponentDesc *pDesc, DWORD dwErrorId, ...)
{
    va_list args;
    va_start(args, dwErrorId);
    SetErrorV(pDesc, dwErrorId, args);
    va_end(args);
}

void CXError::ResetAndSetErrorV(const STComponentDesc *pDesc, DWORD dwErrorId, va_list args)
{
    Reset();
    SetErrorV(pDesc, dwErrorId, args);
}

void CXError::SetErrorText(const STComponentDesc *pDesc, DWORD dwErrorId, const WCHAR *pszText)
{
    // A null text becomes an empty one, so PrependLine gets a valid string; a message already
    // present then gets an empty line in front.
    ApplyDefinition(pDesc, dwErrorId, pszText ? pszText : u"", nullptr);
}

void CXError::ResetAndSetErrorText(const STComponentDesc *pDesc, DWORD dwErrorId, const WCHAR *pszText)
{
    Reset();
    SetErrorText(pDesc, dwErrorId, pszText);
}

/* ---- Details ------------------------------------------------------------------------------ */

void CXError::AppendDetail(const WCHAR *pszText)
{
    // Null and empty texts add nothing, not even a line break. AppendDetailV relies on this when
    // its formatting fails and gives null.
    if (pszText && pszText[0])
        AppendLine(&m_pszDetails, pszText);
}

void CXError::AppendDetailV(const WCHAR *pszFormat, va_list args)
{
    WCHAR *p = pszFormatWV(pszFormat, args);
    AppendDetail(p);
    std::free(p);
}

void CXError::AppendDetailF(const WCHAR *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    AppendDetailV(pszFormat, args);
    va_end(args);
}

void CXError::AppendDetailMessageV(const WCHAR *pszMessage, va_list args)
{
    CXWideBuffer text;
    if (bFormatMessageText(pszMessage, &text, args)) {
        AppendDetail(text.Text());
        return;
    }
    // When the message cannot be formatted it is kept raw between the two halves of the
    // diagnostic. AppendText writes the CR LF even into a null field, unlike AppendLine.
    AppendText(&m_pszDetails, kszCrLf);
    AppendText(&m_pszDetails, kszNotFormatted);
    AppendText(&m_pszDetails, pszMessage ? pszMessage : u"");
    AppendText(&m_pszDetails, kszNotFormattedEnd);
}

void CXError::AppendDetailMessage(const WCHAR *pszMessage, ...)
{
    va_list args;
    va_start(args, pszMessage);
    AppendDetailMessageV(pszMessage, args);
    va_end(args);
}

void CXError::PrependDetail(const WCHAR *pszText)
{
    if (pszText && pszText[0])
        PrependLine(&m_pszDetails, pszText);
}

void CXError::AppendDetailByIdV(const STComponentDesc *pDesc, DWORD dwMessageId, va_list args)
{
    CXWideBuffer text;
    va_list copy;
    va_copy(copy, args);
    int bOk = bFormatMessageByIdV(pDesc, dwMessageId, &text, copy);
    va_end(copy);
    if (!bOk && !bMessageExists(pDesc, dwMessageId))
        AppendMissingMessageDetail(dwMessageId, MISSING_NOT_LOADED, 0);
    else if (!bOk || text.IsEmpty())
        AppendMissingMessageDetail(dwMessageId, MISSING_EMPTY, GetLastError());
    else
        AppendDetail(text.Text());
}

void CXError::AppendDetailById(const STComponentDesc *pDesc, DWORD dwMessageId, ...)
{
    va_list args;
    va_start(args, dwMessageId);
    AppendDetailByIdV(pDesc, dwMessageId, args);
    va_end(args);
}

void CXError::AppendDetailByIdOpt(const STComponentDesc *pDesc, DWORD dwMessageId, ...)
{
    // This id stands for "no detail", which lets callers pass an optional message id without
    // testing it.
    if (dwMessageId == 0xFFFFFFFFu)
        return;
    va_list args;
    va_start(args, dwMessageId);
    AppendDetailByIdV(pDesc, dwMessageId, args);
    va_end(args);
}

/* ---- Information fields ------------------------------------------------------------------- */

int CXError::FindInfo(DWORD dwId, int *pnIndex) const
{
    // Linear search; an id occurs once at most, because SetInfo overwrites an existing entry
    // instead of adding a second. pnIndex may be null and stays unchanged when nothing is found.
    for (int i = 0; i < m_aInfo.GetCount(); ++i) {
        if (InfoAt(i)->dwId == dwId) {
            if (pnIndex)
                *pnIndex = i;
            return 1;
        }
    }
    return 0;
}

// What pValue points to depends on the id's kind: the text itself, a DWORD, eight bytes of
// integer, or the object or pointer to keep. Texts are duplicated and objects get a reference; a
// plain pointer is stored as it is and stays the caller's.
void CXError::SetInfo(DWORD dwId, const void *pValue)
{
    EErrorInfoKind kind = ErrorInfoKind(dwId);
    if (!pValue || kind == EIK_NONE)
        return;
    int nIndex = -1;
    STErrorInfo *pEntry = FindInfo(dwId, &nIndex) ? InfoAt(nIndex) : nullptr;
    // The same object set again must stop here: ClearInfo below would release it before AddRef,
    // and that could be its last reference.
    if (pEntry && kind == EIK_REFCOUNTED && pEntry->value == reinterpret_cast<UINT_PTR>(pValue))
        return;
    if (pEntry) {
        // The old value is released before the new one is read, so a text obtained from this entry
        // must not be passed back as pValue.
        ClearInfo(pEntry);
        // ClearInfo zeroes the id of object entries; without restoring it the slot could not be
        // found again.
        pEntry->dwId = dwId;
    }
    STErrorInfo entry = {dwId, 0, 0};
    switch (kind) {
    case EIK_TEXT: {
        WCHAR *pszCopy = nullptr;
        DupText(&pszCopy, static_cast<const WCHAR *>(pValue));
        if (!pszCopy)
            return;
        entry.value = reinterpret_cast<UINT_PTR>(pszCopy);
        break;
    }
    case EIK_INT32:
        entry.value = static_cast<UINT_PTR>(*static_cast<const DWORD *>(pValue));
        break;
    case EIK_INT64: {
        UINT64 v;
        // Copied bytewise, so the caller's integer needs no alignment. The halves are kept apart
        // so that it also fits where a pointer has 32 bits: 0x0000000500000007 gives value 7 and
        // dwHigh 5, and GetInfoAt joins them again.
        std::memcpy(&v, pValue, sizeof(v));
        entry.value = static_cast<UINT_PTR>(static_cast<DWORD>(v));
        entry.dwHigh = static_cast<DWORD>(v >> 32);
        break;
    }
    case EIK_REFCOUNTED:
        static_cast<CXRefCounted *>(const_cast<void *>(pValue))->AddRef();
        entry.value = reinterpret_cast<UINT_PTR>(pValue);
        break;
    case EIK_COM:
        static_cast<IXComObject *>(const_cast<void *>(pValue))->AddRef();
        entry.value = reinterpret_cast<UINT_PTR>(pValue);
        break;
    case EIK_POINTER:
        entry.value = reinterpret_cast<UINT_PTR>(pValue);
        break;
    case EIK_NONE:
        return;
    }
    if (pEntry) {
        *pEntry = entry;
        return;
    }
    if (!m_aInfo.Append(&entry))
        ClearInfo(&entry); /* the array could not grow: give back what the entry holds */
}

void CXError::ClearInfo(STErrorInfo *pEntry)
{
    // Releases what an entry holds but leaves the entry in the array; callers remove or refill it.
    // Zeroing the value keeps a second call from freeing or releasing twice. Integers own nothing,
    // and a plain pointer is forgotten without being freed.
    switch (ErrorInfoKind(pEntry->dwId)) {
    case EIK_TEXT: {
        WCHAR *psz = reinterpret_cast<WCHAR *>(pEntry->value);
        FreeText(&psz);
        pEntry->value = 0;
        break;
    }
    case EIK_REFCOUNTED:
        if (pEntry->value)
            reinterpret_cast<CXRefCounted *>(pEntry->value)->Release();
        pEntry->dwId = 0;
        pEntry->value = 0;
        break;
    case EIK_COM:
        if (pEntry->value)
            reinterpret_cast<IXComObject *>(pEntry->value)->Release();
        pEntry->dwId = 0;
        pEntry->value = 0;
        break;
    case EIK_POINTER:
        pEntry->value = 0;
        break;
    default:
        break;
    }
}

void CXError::ClearAllInfo()
{
    // Runs from the end, so removing an entry does not shift those still to be visited.
    for (int i = m_aInfo.GetCount(); i-- > 0;) {
        ClearInfo(InfoAt(i));
        m_aInfo.RemoveAt(i, 1);
    }
    m_aInfo.Compact();
}

// pValue needs room for eight bytes for a 64-bit integer and for a full UINT_PTR otherwise, even
// for a 32-bit one. Texts and objects come back as the stored pointer, without a copy or an added
// reference, and still belong to the error.
void CXError::GetInfoAt(int nIndex, DWORD *pdwId, void *pValue) const
{
    const STErrorInfo *pEntry = InfoAt(nIndex);
    EErrorInfoKind kind = ErrorInfoKind(pEntry->dwId);
    // Released or unknown entries answer id 0 and leave pValue untouched.
    if (kind == EIK_NONE) {
        *pdwId = 0;
        return;
    }
    *pdwId = pEntry->dwId;
    if (kind == EIK_INT64) {
        INT64 v = static_cast<INT64>((static_cast<UINT64>(pEntry->dwHigh) << 32) | static_cast<DWORD>(pEntry->value));
        std::memcpy(pValue, &v, sizeof(v));
        return;
    }
    std::memcpy(pValue, &pEntry->value, sizeof(UINT_PTR));
}

int CXError::GetInfo(DWORD dwId, void *pValue) const
{
    int i = 0;
    if (!FindInfo(dwId, &i))
        return 0;
    DWORD dwFound = 0;
    GetInfoAt(i, &dwFound, pValue);
    return 1;
}

void CXError::RemoveInfo(DWORD dwId)
{
    int i = 0;
    if (!FindInfo(dwId, &i))
        return;
    // Release first, then remove by index: ClearInfo may zero the id, and dropping the slot alone
    // would lose the value.
    ClearInfo(InfoAt(i));
    m_aInfo.RemoveAt(i, 1);
}

void CXError::SetXInfoFlags(DWORD dwMask, BOOL bOn)
{
    // A UINT_PTR, not a DWORD, because GetInfoAt writes that many bytes. It stays 0 when the field
    // does not exist yet, so the first call creates it. Flags 5 with mask 4 switched off become 1.
    UINT_PTR v = 0;
    GetInfo(EIT_XINFO, &v);
    DWORD dw = static_cast<DWORD>(v);
    dw = bOn ? (dw | dwMask) : (dw & ~dwMask);
    SetInfo(EIT_XINFO, &dw);
}

int CXError::TestXInfoFlags(DWORD dwMask) const
{
    UINT_PTR v = 0;
    // One bit in common with the mask is enough; a missing field counts as no flags set.
    return GetInfo(EIT_XINFO, &v) && (static_cast<DWORD>(v) & dwMask) != 0;
}

/* ---- System error ------------------------------------------------------------------------- */

void CXError::LoadSystemText() { SetSystemErrorV(m_dwSystemCode, nullptr); }

void CXError::SetSystemErrorV(DWORD dwCode, va_list *pArgs)
{
    m_dwSystemCode = dwCode;
    // Code 0 means no system error, so the text goes as well.
    if (dwCode == 0) {
        FreeText(&m_pszSystemText);
        return;
    }
    DWORD dwFlags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER;
    // Without arguments, inserts such as %1 must be left as they are; otherwise FormatMessageW
    // would look for values that were not supplied.
    if (!pArgs)
        dwFlags |= FORMAT_MESSAGE_IGNORE_INSERTS;
    WCHAR *pszSystem = nullptr;
    DWORD n;
    if (pArgs) {
        va_list copy;
        va_copy(copy, *pArgs);
        n = FormatMessageW(dwFlags, nullptr, dwCode, kSystemLanguage, reinterpret_cast<LPWSTR>(&pszSystem), 0, &copy);
        va_end(copy);
    } else {
        // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer parameter is really the address of a
        // pointer that the system fills in, hence the cast.
        n = FormatMessageW(dwFlags, nullptr, dwCode, kSystemLanguage, reinterpret_cast<LPWSTR>(&pszSystem), 0, nullptr);
    }
    if (n == 0 || !pszSystem) {
        if (pszSystem)
            LocalFree(pszSystem);
        // A code without a text drops the previous one, so the old description does not stand
        // beside the new code.
        FreeText(&m_pszSystemText);
        return;
    }
    // Copied rather than kept: the system's buffer must go back through LocalFree, while the
    // error's fields are released with free.
    AssignText(&m_pszSystemText, pszSystem);
    LocalFree(pszSystem);
}

void CXError::SetSystemError(DWORD dwCode, ...)
{
    va_list args;
    va_start(args, dwCode);
    SetSystemErrorV(dwCode, &args);
    va_end(args);
}

void CXError::SetSystemCodeText(DWORD dwCode, const WCHAR *pszText)
{
    m_dwSystemCode = dwCode;
    if (pszText)
        AssignText(&m_pszSystemText, pszText);
    else
        FreeText(&m_pszSystemText);
}

void CXError::SetSystemTextUtf8(const char *pszText)
{
    m_dwSystemCode = 0;
    // A length of -1 makes the count include the terminator: two UTF-8 bytes forming one accented
    // letter give n = 2. A null text gives 0 and clears the field.
    int n = pszText ? MultiByteToWideChar(CP_UTF8, 0, pszText, -1, nullptr, 0) : 0;
    if (n <= 0) {
        FreeText(&m_pszSystemText);
        return;
    }
    WCHAR *p = static_cast<WCHAR *>(std::malloc(static_cast<size_t>(n) * sizeof(WCHAR)));
    if (!p)
        return;
    MultiByteToWideChar(CP_UTF8, 0, pszText, -1, p, n);
    p[n - 1] = 0;
    AssignText(&m_pszSystemText, p);
    std::free(p);
}

void CXError::SetSystemErrorMessageV(DWORD dwCode, const WCHAR *pszMessage, va_list args)
{
    m_dwSystemCode = dwCode;
    CXWideBuffer text;
    // If the message cannot be formatted, the previous system text stays while the code is already
    // the new one.
    if (bFormatMessageText(pszMessage, &text, args))
        AssignText(&m_pszSystemText, text.Text());
}

void CXError::SetSystemErrorFormatV(DWORD dwCode, const WCHAR *pszFormat, va_list args)
{
    m_dwSystemCode = dwCode;
    WCHAR *pszText = pszFormatWV(pszFormat, args);
    if (pszText)
        AssignText(&m_pszSystemText, pszText);
    std::free(pszText);
}

void CXError::SetSystemTextFromMessageV(const WCHAR *pszMessage, va_list args)
{
    SetSystemErrorMessageV(0, pszMessage, args);
}

void CXError::SetSystemTextFromFormatV(const WCHAR *pszFormat, va_list args)
{
    SetSystemErrorFormatV(0, pszFormat, args);
}

void CXError::SetSystemTextById(const STComponentDesc *pDesc, DWORD dwMessageId, ...)
{
    m_dwSystemCode = 0;
    CXWideBuffer text;
    va_list args;
    va_start(args, dwMessageId);
    int bOk = bFormatMessageByIdV(pDesc, dwMessageId, &text, args);
    va_end(args);
    // Unlike the message and detail operations, a missing text is reported in the system text
    // itself, not in the details. If even the diagnostic cannot be built, whatever the lookup left
    // in the buffer is used.
    WCHAR *pszDiagnostic = nullptr;
    if (!bOk && !bMessageExists(pDesc, dwMessageId))
        pszDiagnostic = pszFormatW(kszNotLoaded, dwMessageId);
    else if (!bOk || text.IsEmpty())
        pszDiagnostic = pszFormatW(kszEmptyResource, dwMessageId, GetLastError());
    const WCHAR *pszUse = pszDiagnostic ? pszDiagnostic : text.Pointer();
    if (pszUse)
        AssignText(&m_pszSystemText, pszUse);
    std::free(pszDiagnostic);
}

void CXError::SetNotEnoughMemory(const STComponentDesc *pDesc)
{
    // The state is saved across the Reset: this replaces the texts and the system error, while the
    // choice of state stays with the caller.
    DWORD dwState = m_dwState;
    Reset();
    PushMessageById(pDesc, MESSAGE_NOT_ENOUGH_MEMORY);
    SetSystemErrorNoArgs(kNotEnoughMemoryCode);
    m_dwState = dwState;
}

/* ---- Sub-errors --------------------------------------------------------------------------- */

void CXError::AttachSubError(CXError &other, BOOL bTakeOver, BOOL bNoMessage)
{
    // The array is created with the first sub-error, so a null pointer is the normal sign of
    // having none.
    if (!m_pSubErrors) {
        m_pSubErrors = new (std::nothrow) CXItemArray(sizeof(CXError *), 10, 30);
        if (!m_pSubErrors)
            return;
    }
    // The sub-error is a separate heap object belonging to this error and carrying its component
    // number. With bTakeOver the content is moved and other is left empty; without it other stays
    // as it was.
    CXError *pSub = CXErrorFrom(m_dwComponentNumber, other, bTakeOver);
    if (!pSub)
        return;
    if (!m_pSubErrors->AppendPtr(pSub)) {
        delete pSub;
        return;
    }
    // Only the first sub-error lends its message to the parent, and CopyFrom suppresses even that.
    if (!bNoMessage && m_pSubErrors->GetCount() == 1)
        AppendLine(&m_pszMessage, pSub->GetMessageText());
}

void CXError::ClearSubErrors()
{
    if (!m_pSubErrors)
        return;
    // The array holds bare pointers, so each sub-error must be deleted before the array goes.
    for (int i = 0; i < m_pSubErrors->GetCount(); ++i)
        delete static_cast<CXError *>(m_pSubErrors->GetPtr(i));
    delete m_pSubErrors;
    m_pSubErrors = nullptr;
}

CXError *CXError::GetMessageLine(int i) const
{
    // The answer still belongs to this error and is valid until its sub-errors are cleared; an
    // index out of range gives null.
    if (!m_pSubErrors || i < 0 || i >= m_pSubErrors->GetCount())
        return nullptr;
    return static_cast<CXError *>(m_pSubErrors->GetPtr(i));
}

/* ---- Copying ------------------------------------------------------------------------------ */

void CXError::CopyFrom(const CXError &other)
{
    if (&other == this)
        return;
    m_dwState = other.m_dwState;
    m_dwErrorId = other.m_dwErrorId;
    m_dwUserWord = other.m_dwUserWord;
    // The two tables are paired by position, so a text field added to one must go at the same
    // place in the other. The component number is deliberately not among the copied values.
    WCHAR **appMine[] = {&m_pszMessage, &m_pszModuleName, &m_pszModuleVersion, &m_pszDetails,
                         &m_pszAnnotation, &m_pszSystemText, &m_pszLocation, &m_pszLocationDetail};
    const WCHAR *apTheirs[] = {other.m_pszMessage, other.m_pszModuleName, other.m_pszModuleVersion,
                               other.m_pszDetails, other.m_pszAnnotation, other.m_pszSystemText,
                               other.m_pszLocation, other.m_pszLocationDetail};
    for (size_t i = 0; i < sizeof(apTheirs) / sizeof(apTheirs[0]); ++i) {
        if (apTheirs[i])
            AssignText(appMine[i], apTheirs[i]);
        else
            FreeText(appMine[i]);
    }
    m_dwSystemCode = other.m_dwSystemCode;
    m_dwDefinitionWord = other.m_dwDefinitionWord;
    m_bAnnotationFlag = other.m_bAnnotationFlag;
    m_wLocation1 = other.m_wLocation1;
    m_wLocation2 = other.m_wLocation2;
    m_aMessageIds.Empty();
    for (int i = 0; i < other.m_aMessageIds.GetCount(); ++i)
        m_aMessageIds.Append(other.m_aMessageIds.PtrAt(i));
    ClearAllInfo();
    for (int i = 0; i < other.m_aInfo.GetCount(); ++i) {
        const STErrorInfo *pEntry = other.InfoAt(i);
        EErrorInfoKind kind = ErrorInfoKind(pEntry->dwId);
        // A reference-counted object is shared only between errors of the same component;
        // otherwise the field is left out of the copy.
        if (kind == EIK_REFCOUNTED && other.m_dwComponentNumber != m_dwComponentNumber)
            continue;
        // SetInfo expects the address of an integer but the pointer itself for texts and objects,
        // so integers are unpacked into a local first. SetInfo then duplicates the text or adds
        // the reference, and ignores an entry whose pointer is null.
        if (kind == EIK_INT32) {
            DWORD dw = static_cast<DWORD>(pEntry->value);
            SetInfo(pEntry->dwId, &dw);
        } else if (kind == EIK_INT64) {
            UINT64 v = (static_cast<UINT64>(pEntry->dwHigh) << 32) | static_cast<DWORD>(pEntry->value);
            SetInfo(pEntry->dwId, &v);
        } else {
            SetInfo(pEntry->dwId, reinterpret_cast<const void *>(pEntry->value));
        }
    }
    // Sub-errors are copied in depth, each through a CopyFrom of its own. The last argument
    // suppresses the message, because the parent's message was already copied above.
    for (int i = 0; i < other.GetMessageLineCount(); ++i)
        AttachSubError(*other.GetMessageLine(i), FALSE, TRUE);
}

void CXError::MoveText(WCHAR **ppMine, WCHAR **ppTheirs)
{
    // Hands the block over without allocating, so it cannot fail; the source is nulled so that the
    // two errors do not free the same text.
    FreeText(ppMine);
    *ppMine = *ppTheirs;
    *ppTheirs = nullptr;
}

void CXError::MoveFrom(CXError &other)
{
    if (&other == this)
        return;
    m_dwState = other.m_dwState;
    m_dwErrorId = other.m_dwErrorId;
    m_dwUserWord = other.m_dwUserWord;
    MoveText(&m_pszMessage, &other.m_pszMessage);
    MoveText(&m_pszModuleName, &other.m_pszModuleName);
    MoveText(&m_pszModuleVersion, &other.m_pszModuleVersion);
    MoveText(&m_pszDetails, &other.m_pszDetails);
    MoveText(&m_pszAnnotation, &other.m_pszAnnotation);
    MoveText(&m_pszSystemText, &other.m_pszSystemText);
    MoveText(&m_pszLocation, &other.m_pszLocation);
    MoveText(&m_pszLocationDetail, &other.m_pszLocationDetail);
    m_dwSystemCode = other.m_dwSystemCode;
    m_dwDefinitionWord = other.m_dwDefinitionWord;
    m_bAnnotationFlag = other.m_bAnnotationFlag;
    m_wLocation1 = other.m_wLocation1;
    m_wLocation2 = other.m_wLocation2;
    m_aMessageIds.Empty();
    for (int i = 0; i < other.m_aMessageIds.GetCount(); ++i)
        m_aMessageIds.Append(other.m_aMessageIds.PtrAt(i));
    other.m_aMessageIds.Empty();
    // This error's own values are released first, because the entries appended below take the
    // place of the old ones.
    ClearAllInfo();
    bool bSameComponent = other.m_dwComponentNumber == m_dwComponentNumber;
    for (int i = 0; i < other.m_aInfo.GetCount(); ++i) {
        STErrorInfo *pEntry = other.InfoAt(i);
        // A kept entry is transferred as raw data: no text is duplicated and no reference added,
        // since the source gives up its claim.
        bool bKeep = ErrorInfoKind(pEntry->dwId) != EIK_REFCOUNTED || bSameComponent;
        /* An entry that cannot be kept (or stored) gives back what it holds. */
        if (!bKeep || !m_aInfo.Append(pEntry))
            other.ClearInfo(pEntry);
    }
    // Empties the array without ClearInfo on purpose: the surviving values now belong to this
    // error, and releasing them here would leave it with dead pointers.
    other.m_aInfo.Empty();
    // Must come before the pointer is replaced, or the old sub-errors would be lost. The source
    // must not be one of them, as it is still used below.
    ClearSubErrors();
    m_pSubErrors = other.m_pSubErrors;
    other.m_pSubErrors = nullptr;
    DWORD dwComponent = other.m_dwComponentNumber;
    // The source ends up clear and reusable, and keeps its own component number. By now its
    // pointers are all null, so InitFields loses nothing.
    other.InitFields();
    other.m_dwComponentNumber = dwComponent;
}

/* ---- Accessors ---------------------------------------------------------------------------- */

void CXError::SetModuleName(const WCHAR *pszText)
{
    // The old name is freed before the new one is copied, so pszText must not be the current name.
    // Once set, a name is changed by SetOrigin only when forced.
    FreeText(&m_pszModuleName);
    DupText(&m_pszModuleName, pszText);
}

void CXError::SetModuleVersion(const WCHAR *pszText)
{
    FreeText(&m_pszModuleVersion);
    DupText(&m_pszModuleVersion, pszText);
}

void CXError::SetAnnotation(const WCHAR *pszText, BYTE bFlag)
{
    FreeText(&m_pszAnnotation);
    DupText(&m_pszAnnotation, pszText);
    // The flag belongs to a stored annotation, so it changes only if the copy exists.
    if (m_pszAnnotation)
        m_bAnnotationFlag = bFlag;
}

void CXError::SetLocation(const WCHAR *pszText, const WCHAR *pszDetail, WORD w1, WORD w2)
{
    FreeText(&m_pszLocation);
    FreeText(&m_pszLocationDetail);
    DupText(&m_pszLocation, pszText);
    DupText(&m_pszLocationDetail, pszDetail);
    // The two numbers are taken over only when both texts were stored. SetLocationShort asks for
    // the location text alone and leaves the detail as it is.
    if (m_pszLocation && m_pszLocationDetail) {
        m_wLocation1 = w1;
        m_wLocation2 = w2;
    }
}

void CXError::SetLocationShort(const WCHAR *pszText, WORD w1, WORD w2)
{
    FreeText(&m_pszLocation);
    DupText(&m_pszLocation, pszText);
    if (m_pszLocation) {
        m_wLocation1 = w1;
        m_wLocation2 = w2;
    }
}

void CXError::SetLocationDetail(const WCHAR *pszDetail)
{
    FreeText(&m_pszLocationDetail);
    DupText(&m_pszLocationDetail, pszDetail);
}

DWORD nGetDefinitionMessageId(const STComponentDesc *pDesc, DWORD dwErrorId)
{
    const STErrorDef *pDef = FindErrorDef(pDesc, dwErrorId);
    // A missing definition answers 0, which a caller cannot tell from a row whose message id is 0.
    return pDef ? pDef->dwMessageId : 0;
}
