/*
 * The stand-in machine's call interface for language handlers (see LanguageCall.h).
 *
 * Built-in 297 is the URL encoding the online component asks for: every 16-bit unit but the
 * unreserved ASCII letters, digits and "-._~" becomes %XX in upper case, and a unit above 0xFF
 * (which no byte can carry) fails the call.  Built-ins 334 and 335 read a date-time's digit text
 * (8 date digits, then up to 9 time digits) and answer the date ("YYYYMMDD") or the whole
 * 17-digit form; an impossible date or time fails them.
 */
#include "LanguageCall.h"

#include "Companion.h"
#include "ValueModel.h"

#include <cstring>
#include <new>
#include <set>
#include <vector>

namespace {

// The full form is the 8 date digits followed by the 9 time digits, so the three values must
// change together.
enum : int { DATE_DIGITS = 8, TIME_DIGITS = 9, DATETIME_DIGITS = 17 };

// The ranges are ASCII only; an accented letter such as 0xE9 is not in them and gets encoded.
bool bUnreserved(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' ||
           c == u'.' || c == u'_' || c == u'~';
}

// "a/b" becomes "a%2Fb". On failure the units before the offending one are left in pAnswer, so a
// caller must go by the return value.
bool bUrlEncode(const std::u16string &text, std::u16string *pAnswer)
{
    static const char16_t kHex[] = u"0123456789ABCDEF";
    pAnswer->clear();
    for (char16_t c : text) {
        if (c > 0xFF)
            return false;
        if (bUnreserved(c)) {
            pAnswer->push_back(c);
            continue;
        }
        pAnswer->push_back(u'%');
        // The check against 0xFF above keeps c >> 4 at 15 or less, inside the digit table.
        pAnswer->push_back(kHex[c >> 4]);
        pAnswer->push_back(kHex[c & 0xF]);
    }
    return true;
}

// Checks neither the range nor the characters: the caller must have made sure that the units exist
// and are digits. The fields read here have at most four digits, so the int cannot overflow.
int nDigits(const std::u16string &text, size_t at, size_t n)
{
    int nValue = 0;
    for (size_t i = at; i < at + n; ++i)
        nValue = nValue * 10 + (text[i] - u'0');
    return nValue;
}

// 2024 and 2000 are leap years, 1900 and 2023 are not.
bool bLeapYear(int nYear) { return (nYear % 4 == 0 && nYear % 100 != 0) || nYear % 400 == 0; }

bool bValidDate(int nYear, int nMonth, int nDay)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month has to be checked before it is used as an index into the table.
    if (nYear < 1 || nMonth < 1 || nMonth > 12 || nDay < 1)
        return false;
    int nLast = kDays[nMonth - 1] + (nMonth == 2 && bLeapYear(nYear) ? 1 : 0);
    return nDay <= nLast;
}

// The checks build on each other: the length makes the date positions exist, the digit test makes
// nDigits meaningful, and the padding makes the time positions exist.
bool bDateText(const std::u16string &text, bool bWithTime, std::u16string *pAnswer)
{
    if (text.size() < DATE_DIGITS || text.size() > DATETIME_DIGITS)
        return false;
    for (char16_t c : text)
        if (c < u'0' || c > u'9')
            return false;
    if (!bValidDate(nDigits(text, 0, 4), nDigits(text, 4, 2), nDigits(text, 6, 2)))
        return false;
    // The missing time digits are filled with zeros, so "20240229" is tested and answered as
    // midnight, "20240229000000000". The last three digits need no check, since any value from 000
    // to 999 passes.
    std::u16string full = text + std::u16string(DATETIME_DIGITS - text.size(), u'0');
    if (nDigits(full, 8, 2) > 23 || nDigits(full, 10, 2) > 59 || nDigits(full, 12, 2) > 59)
        return false;
    *pAnswer = bWithTime ? full : full.substr(0, DATE_DIGITS);
    return true;
}

// How many bytes Record copies from a value. The largest answer has to fit the entry's byte field.
size_t ValueSize(DWORD dwCode)
{
    // The low 16 bits alone choose the size; the upper ones are ignored here, though Record logs
    // the whole code.
    switch (dwCode & 0xFFFF) {
    case 0x01:
    case 0x08:
        return 4;
    case 0x09:
    case 0x0C:
    case 0x1A:
        return 8;
    case 0x11:
        return 1;
    // Any code not listed is taken as a pointer or handle, so a new type of another size needs its
    // own case.
    default:
        return sizeof(void *);
    }
}

/* ---- Arrays ------------------------------------------------------------------------------ */

class CXVmArrayStandIn;
std::mutex gArraysMutex;
// The addresses of the arrays not yet deleted. NewObject adds them and the last Release removes
// them, both under the mutex, which lets bVmArrayInfo test a pointer without reading through it.
std::set<const void *> gLiveArrays;

/* An array of objects (references held or not) or, with the element type
 * VMARRAY_TEXT_ELEMENTS, of texts.  Counted: the maker's reference, one per AddRef. */
class CXVmArrayStandIn final : public IXVmArray {
public:
    CXVmArrayStandIn(DWORD dwTypeId, bool bHolds) : m_dwTypeId(dwTypeId), m_bHolds(bHolds) {}

    void AddRef() override { ++m_nRefs; }
    void Release(IXVmCall *) override
    {
        if (--m_nRefs > 0)
            return;
        {
            // The address leaves the set before the memory goes, so a lookup finds either a whole
            // array or none. The lock ends with this block: an element's Release that came back to
            // these functions would otherwise wait on a mutex its own thread holds.
            std::lock_guard<std::mutex> lock(gArraysMutex);
            gLiveArrays.erase(this);
        }
        for (IXLangVmFacing *pElement : m_elements)
            if (pElement && m_bHolds)
                pElement->Release();
        delete this;
    }
    INT_PTR GetAt(void *pValue, int nIndex, void *) override
    {
        if (!pValue || bTexts() || nIndex < 0 || size_t(nIndex) >= m_elements.size())
            return 0;
        // Hands out the pointer without adding a reference, even in an array that holds them, so a
        // caller that keeps it longer than the array does must call AddRef itself.
        std::memcpy(pValue, &m_elements[nIndex], sizeof(void *));
        return 1;
    }
    INT_PTR SetAt(IXLangVmFacing *pElement, int nIndex, void *) override
    {
        if (bTexts() || nIndex < 0 || size_t(nIndex) >= m_elements.size())
            return 0;
        // The new element is referenced before the old one is released; otherwise storing the same
        // object again could destroy it in between.
        if (pElement && m_bHolds)
            pElement->AddRef();
        if (m_elements[nIndex] && m_bHolds)
            m_elements[nIndex]->Release();
        m_elements[nIndex] = pElement;
        return 1;
    }
    INT_PTR SetTextAt(int nIndex, const WCHAR *pszText, void *) override
    {
        if (!bTexts() || nIndex < 0 || size_t(nIndex) >= m_texts.size())
            return 0;
        try {
            // A null text is stored as an empty one. The copy can fail for lack of memory, which
            // is turned into answer 0 so that no exception crosses the interface.
            m_texts[size_t(nIndex)] = pszText ? pszText : u"";
        } catch (...) {
            return 0;
        }
        return 1;
    }
    // The pointer handed out belongs to the array. It is good until that text is set again, the
    // array is resized or its last reference goes.
    INT_PTR GetTextAt(int nIndex, const WCHAR **ppszText, void *) override
    {
        if (!ppszText || !bTexts() || nIndex < 0 || size_t(nIndex) >= m_texts.size())
            return 0;
        *ppszText = m_texts[size_t(nIndex)].c_str();
        return 1;
    }
    INT_PTR Init(DWORD dwTypeId, int nHolds, int nCount, IXVmCall *pCall, void *pError) override
    {
        // The type must be set before Resize, which uses it to choose between the list of texts
        // and the list of objects.
        m_dwTypeId = dwTypeId;
        m_bHolds = nHolds != 0;
        return Resize(nCount, pCall, pError);
    }
    int Count() override { return int(bTexts() ? m_texts.size() : m_elements.size()); }
    INT_PTR Resize(int nCount, IXVmCall *, void *) override
    {
        if (nCount < 0)
            return 0;
        if (bTexts()) {
            try {
                m_texts.resize(size_t(nCount));
            } catch (...) {
                return 0;
            }
            return 1;
        }
        // Shrinking gives back the references of the elements cut off: from 5 to 2, those at 2, 3
        // and 4. When the array grows the loop does not run, and the new places start as null.
        for (size_t i = size_t(nCount); i < m_elements.size(); ++i)
            if (m_elements[i] && m_bHolds)
                m_elements[i]->Release();
        try {
            m_elements.resize(size_t(nCount), nullptr);
        } catch (...) {
            return 0;
        }
        return 1;
    }

    // Takes no lock of its own; bVmArrayInfo calls it with the mutex held.
    void Info(STVmArrayInfo *pInfo) const
    {
        pInfo->dwTypeId = m_dwTypeId;
        pInfo->nCount = int(bTexts() ? m_texts.size() : m_elements.size());
        pInfo->nHoldsReferences = m_bHolds ? 1 : 0;
    }

private:
    // Private, so that an array ends through Release, which also clears its entry in the set and
    // its references.
    ~CXVmArrayStandIn() = default;
    bool bTexts() const { return m_dwTypeId == VMARRAY_TEXT_ELEMENTS; }

    std::atomic<long> m_nRefs{1};
    DWORD m_dwTypeId;
    bool m_bHolds;
    std::vector<IXLangVmFacing *> m_elements;
    std::vector<std::u16string> m_texts;
};

} // namespace

// The shared core of CallBuiltin and KpVm_RunBuiltin. It touches no state of the call interface,
// and an unknown number fails like a bad argument.
bool bRunBuiltin(int nFunction, const std::u16string &argument, std::u16string *pAnswer)
{
    switch (nFunction) {
    case VMBUILTIN_URL_ENCODE:
        return bUrlEncode(argument, pAnswer);
    case VMBUILTIN_DATE_TEXT:
        return bDateText(argument, false, pAnswer);
    case VMBUILTIN_DATETIME_TEXT:
        return bDateText(argument, true, pAnswer);
    default:
        return false;
    }
}

long nLiveVmArrays()
{
    std::lock_guard<std::mutex> lock(gArraysMutex);
    return long(gLiveArrays.size());
}

bool bVmArrayInfo(const void *pArray, STVmArrayInfo *pInfo)
{
    std::lock_guard<std::mutex> lock(gArraysMutex);
    // The lookup must come before the cast: a pointer to a deleted array is just an address not in
    // the set. Holding the lock through Info keeps the final Release waiting at its erase, so the
    // array cannot vanish while it is read.
    if (!pInfo || !gLiveArrays.count(pArray))
        return false;
    static_cast<const CXVmArrayStandIn *>(static_cast<const IXVmArray *>(pArray))->Info(pInfo);
    return true;
}

CXVmLanguageCall &CXVmLanguageCall::Instance()
{
    static CXVmLanguageCall s_call;
    return s_call;
}

void CXVmLanguageCall::Clear()
{
    m_results.Clear();
    ClearVmFrameworkLog();
    std::lock_guard<CXVmLogLock> lock(m_lock);
    m_pushed.clear();
    m_bPushed = false;
    m_pBound = nullptr;
    // 0 turns the deliberate failure off, as none of the built-ins served has that number.
    m_nFailing.store(0, std::memory_order_release);
}

INT_PTR CXVmLanguageCall::PushText(const WCHAR *pszText, int)
{
    std::lock_guard<CXVmLogLock> lock(m_lock);
    // Keeps a copy, so the caller's text may go after the call. A second push replaces the first,
    // and a null counts as a pushed empty text.
    m_pushed = pszText ? pszText : u"";
    m_bPushed = true;
    return 1;
}

INT_PTR CXVmLanguageCall::BindResult(STVmValue *pValue)
{
    std::lock_guard<CXVmLogLock> lock(m_lock);
    // Only the address is kept, so the record must stay valid until the next CallBuiltin or Clear.
    m_pBound = pValue;
    return 1;
}

// Expects PushText before it and, where the answer is wanted, BindResult. Both are taken and reset
// before any check, so a failed call uses them up too and the next one cannot pick up old values.
INT_PTR CXVmLanguageCall::CallBuiltin(int nModule, int nFunction, int, int nArguments, void *)
{
    std::lock_guard<CXVmLogLock> lock(m_lock);
    /* The pushed argument and the bound result serve one call. */
    std::u16string argument = m_pushed;
    bool bPushed = m_bPushed;
    STVmValue *pResult = m_pBound;
    m_pushed.clear();
    m_bPushed = false;
    m_pBound = nullptr;
    if (nModule != VMBUILTIN_MODULE || nArguments != 1 || !bPushed || nFunction == m_nFailing.load())
        return 0;
    std::u16string answer;
    if (!bRunBuiltin(nFunction, argument, &answer))
        return 0;
    // With no result bound the call still succeeds, and the answer is dropped.
    if (!pResult)
        return 1;
    /* The answer as a text value; the library attaches its own operations to the record. */
    std::memset(pResult->abPayload, 0, sizeof(pResult->abPayload));
    // WriteText reports success as 0, the reverse of this method's own answer, where 0 is failure.
    if (WriteText(answer, VMTYPE_TEXT, pResult->abPayload) != 0)
        return 0;
    pResult->wType = VMTYPE_TEXT;
    return 1;
}

void CXVmLanguageCall::Record(int nSlot, const void *pValue, DWORD dwTypeCode)
{
    /* Every value handed over is logged, so the entry is written field by field (the text up
     * to its terminator) rather than cleared whole first. */
    m_results.AddFilled([&](STVmLangResult &entry) {
        entry.nSlot = nSlot;
        entry.dwCode = dwTypeCode;
        entry.cb = DWORD(ValueSize(dwTypeCode));
        // Clears the whole field, so a 4-byte value is not followed by bytes of the entry's
        // earlier use. A null value is logged as zeros.
        std::memset(entry.ab, 0, sizeof(entry.ab));
        if (pValue)
            std::memcpy(entry.ab, pValue, entry.cb);
        size_t cchText = 0;
        DWORD dwKind = dwTypeCode & 0xFFFF;
        /* 0x82: a text a function hands back, a shared-string handle like 0x10's. */
        if (pValue && (dwKind == 0x10 || dwKind == 0x13 || dwKind == 0x82)) {
            BYTE abPayload[VMVALUE_PAYLOAD_SIZE] = {};
            // For these kinds the value is a handle of pointer size. It is placed at the start of
            // an empty payload because nCopyTextHead reads texts in that form.
            std::memcpy(abPayload, pValue, sizeof(void *));
            cchText = nCopyTextHead(abPayload, dwKind == 0x13 ? VMTYPE_TEXT8 : VMTYPE_TEXT, entry.szText,
                                    sizeof(entry.szText) / sizeof(WCHAR) - 1);
        }
        // Written for every kind: without it, a value that is no text would show the text left by
        // an earlier entry.
        entry.szText[cchText] = 0;
    });
}

INT_PTR CXVmLanguageCall::SetResult(VmCallFrame *, const void *pValue, DWORD dwTypeCode)
{
    // SetResult and SetReturnValue write to the same log, and the slot number, 200 or 149, tells
    // them apart. The value is recorded but not passed on to the frame.
    Record(200, pValue, dwTypeCode);
    return 1;
}

INT_PTR CXVmLanguageCall::SetReturnValue(void *, const void *pValue, DWORD dwTypeCode)
{
    Record(149, pValue, dwTypeCode);
    return 1;
}

// The array starts empty with one reference for the caller; Init or Resize gives it its length.
// Null means that the heap refused it.
IXVmArray *CXVmLanguageCall::NewObject(int nHoldsReferences, DWORD dwTypeId)
{
    auto *pArray = new (std::nothrow) CXVmArrayStandIn(dwTypeId, nHoldsReferences != 0);
    if (!pArray)
        return nullptr;
    std::lock_guard<std::mutex> lock(gArraysMutex);
    gLiveArrays.insert(static_cast<IXVmArray *>(pArray));
    return pArray;
}

/* ---- Control entries ------------------------------------------------------------------------ */

KP_EXPORT int KpVm_RunBuiltin(int nFunction, const WCHAR *pszArgument, WCHAR *pszOut, int cchOut)
{
    std::u16string answer;
    // Runs the function directly, so neither a pushed text nor the number set to fail has an
    // effect here.
    if (!bRunBuiltin(nFunction, pszArgument ? pszArgument : u"", &answer))
        return 0;
    if (pszOut && cchOut > 0) {
        // cchOut counts the terminator. "a b" encodes to "a%20b"; with room for 4 the caller gets
        // "a%2", and the answer is still 1.
        size_t n = std::min(answer.size(), size_t(cchOut - 1));
        std::memcpy(pszOut, answer.data(), n * sizeof(WCHAR));
        pszOut[n] = 0;
    }
    return 1;
}

KP_EXPORT IXVmCall *KpVm_CallInterface() { return &CXVmLanguageCall::Instance(); }

KP_EXPORT void KpVm_FailBuiltin(int nFunction) { CXVmLanguageCall::Instance().SetFailingBuiltin(nFunction); }

KP_EXPORT int KpVm_GetResultLog(STVmLangResult *pResults, int nMax)
{
    return CXVmLanguageCall::Instance().m_results.nCopy(pResults, nMax);
}

KP_EXPORT void KpVm_ClearLangLog()
{
    CXVmLanguageCall::Instance().Clear();
    ClearVmCompanions();
}

KP_EXPORT long KpVm_LiveArrays() { return nLiveVmArrays(); }

KP_EXPORT BOOL KpVm_ArrayInfo(INT_PTR pArray, STVmArrayInfo *pInfo)
{
    // The cast goes through IXVmArray because NewObject enters the array in the set under that
    // interface's address.
    return bVmArrayInfo(reinterpret_cast<const IXVmArray *>(pArray), pInfo) ? TRUE : FALSE;
}

KP_EXPORT int KpVm_GetCompanionLog(STVmCompanionCall *pCalls, int nMax) { return nCopyVmCompanionLog(pCalls, nMax); }

KP_EXPORT long KpVm_LiveCompanions() { return nLiveVmCompanions(); }

KP_EXPORT void KpVm_FailCompanions(BOOL bFail) { SetVmCompanionFailure(bFail != FALSE); }
