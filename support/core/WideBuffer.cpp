/*
 * CXWideBuffer (see WideBuffer.h).
 *
 * Every operation that changes the length goes through Resize, which reallocates to the exact
 * size, so a failed allocation is seen in one place and leaves the old text intact.  A source
 * text may lie inside the buffer itself (buf.Append(buf.Text() + 2)); such a source is copied
 * first, because the reallocation may move or shrink the storage it points into.
 *
 * Replacements count the occurrences first and build the result once, on the stack when it
 * holds at most 1024 characters, so replacing in a short text costs one reallocation and no
 * other heap call.
 */
#include "WideBuffer.h"

#include "FormatEstimate.h"
#include "SharedString.h"
#include "TextCompare.h"
#include "TextCore.h"
#include "TextUtil.h"

#include <cstdlib>
#include <cstring>

namespace {

const WCHAR kszEmpty[1] = {0};
const WCHAR kszMarker[] = u"<310>";
constexpr int kStackChars = 1024;

/* Inline, so that the buffer's many length checks cost no call into the run time. */
int Len(const WCHAR *psz)
{
    if (!psz)
        return 0;
    const WCHAR *p = psz;
    while (*p != 0)
        ++p;
    return static_cast<int>(p - psz);
}

WCHAR UpperOf(WCHAR c)
{
    return static_cast<WCHAR>(reinterpret_cast<uintptr_t>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(c)))));
}

/* Index of the first occurrence of find (cchFind >= 1) in p[iFrom, cch), or -1: a scan for the
 * first character, then a comparison of the rest, as the standard string's find does. */
int IndexOf(const WCHAR *p, int cch, int iFrom, const WCHAR *pszFind, int cchFind)
{
    const WCHAR c0 = pszFind[0];
    const int iLast = cch - cchFind;
    for (int i = iFrom; i <= iLast; ++i) {
        if (p[i] != c0)
            continue;
        int k = 1;
        while (k < cchFind && p[i + k] == pszFind[k])
            ++k;
        if (k == cchFind)
            return i;
    }
    return -1;
}

/* A heap copy of n characters of a text that may lie in storage about to move. */
class CXSafeSource {
public:
    CXSafeSource(const WCHAR *pszText, int n, const WCHAR *pOwn, int cchOwn) : m_p(pszText)
    {
        const uintptr_t u = reinterpret_cast<uintptr_t>(pszText);
        const uintptr_t uOwn = reinterpret_cast<uintptr_t>(pOwn);
        if (pOwn && pszText && u >= uOwn && u <= uOwn + static_cast<uintptr_t>(cchOwn) * sizeof(WCHAR)) {
            m_pCopy = static_cast<WCHAR *>(malloc((static_cast<size_t>(n) + 1) * sizeof(WCHAR)));
            if (m_pCopy)
                memcpy(m_pCopy, pszText, static_cast<size_t>(n) * sizeof(WCHAR));
            m_p = m_pCopy;
        }
    }
    ~CXSafeSource() { free(m_pCopy); }
    CXSafeSource(const CXSafeSource &) = delete;
    CXSafeSource &operator=(const CXSafeSource &) = delete;
    const WCHAR *Get() const { return m_p; }
private:
    const WCHAR *m_p;
    WCHAR *m_pCopy = nullptr;
};

} // namespace

/* ---- Construction on raw storage ---------------------------------------------------------------- */

void CXWideBuffer::InitText(const WCHAR *pszText)
{
    m_psz = nullptr;
    Assign(pszText);
}

void CXWideBuffer::InitCopy(const CXWideBuffer &other)
{
    m_psz = nullptr;
    Assign(other.m_psz);
}

void CXWideBuffer::InitN(const WCHAR *pszText, int n)
{
    m_psz = nullptr;
    AssignN(pszText, n);
}

void CXWideBuffer::InitConcat3(const WCHAR *a, const WCHAR *b, const WCHAR *c)
{
    m_psz = nullptr;
    AssignConcat3(a, b, c);
}

void CXWideBuffer::InitAnsi(const char *pszBytes)
{
    m_psz = nullptr;
    AssignAnsi(pszBytes, -1, 1252);
}

void CXWideBuffer::InitFormat(const WCHAR *pszFormat, ...)
{
    m_psz = nullptr;
    va_list ap;
    va_start(ap, pszFormat);
    FormatV(pszFormat, ap);
    va_end(ap);
}

void CXWideBuffer::InitFormatMessage(const WCHAR *pszFormat, ...)
{
    m_psz = nullptr;
    va_list ap;
    va_start(ap, pszFormat);
    FormatMessageTextV(pszFormat, ap);
    va_end(ap);
}

/* ---- Lifetime and raw access -------------------------------------------------------------------- */

void CXWideBuffer::Free() { free(m_psz); }

void CXWideBuffer::Clear()
{
    free(m_psz);
    m_psz = nullptr;
}

bool CXWideBuffer::Resize(int n)
{
    if (n < 0)
        return false;
    WCHAR *p = static_cast<WCHAR *>(realloc(m_psz, (static_cast<size_t>(n) + 1) * sizeof(WCHAR)));
    if (!p)
        return false;
    m_psz = p;
    m_psz[n] = 0;
    return true;
}

WCHAR *CXWideBuffer::Reserve(int n)
{
    const bool fWasNull = m_psz == nullptr;
    if (!Resize(n))
        return nullptr;
    if (fWasNull)
        m_psz[0] = 0;
    return m_psz;
}

void CXWideBuffer::Attach(WCHAR *pszHeapText)
{
    if (pszHeapText == m_psz)
        return;
    free(m_psz);
    m_psz = pszHeapText;
}

void CXWideBuffer::TakeFrom(CXWideBuffer &other)
{
    if (&other == this)
        return;
    free(m_psz);
    m_psz = other.m_psz;
    other.m_psz = nullptr;
}

WCHAR *CXWideBuffer::Detach()
{
    WCHAR *p = m_psz;
    m_psz = nullptr;
    return p;
}

const WCHAR *CXWideBuffer::Text() const { return m_psz ? m_psz : kszEmpty; }

int CXWideBuffer::Length() const { return Len(m_psz); }

namespace {

/* The same search on a NUL-terminated text, without measuring it first. */
int IndexOfTerminated(const WCHAR *p, int iFrom, const WCHAR *pszFind, int cchFind)
{
    const WCHAR c0 = pszFind[0];
    for (int i = iFrom; p[i] != 0; ++i) {
        if (p[i] != c0)
            continue;
        int k = 1;
        while (k < cchFind && p[i + k] == pszFind[k])
            ++k;
        if (k == cchFind)
            return i;
    }
    return -1;
}

} // namespace

/* ---- Assignment --------------------------------------------------------------------------------- */

void CXWideBuffer::Assign(const WCHAR *pszText)
{
    if (pszText == m_psz)
        return;
    if (!pszText) {
        Clear();
        return;
    }
    AssignChars(pszText, Len(pszText));
}

void CXWideBuffer::AssignN(const WCHAR *pszText, int n)
{
    if (!pszText) {
        Clear();
        return;
    }
    AssignChars(pszText, n < 0 ? Len(pszText) : nStrLenMaxW(pszText, n));
}

void CXWideBuffer::AssignChars(const WCHAR *pszText, int n)
{
    if (!pszText || n < 0) {
        Clear();
        return;
    }
    CXSafeSource source(pszText, n, m_psz, Length());
    if (!source.Get() || ((!m_psz || Length() != n) && !Resize(n)))
        return;
    memmove(m_psz, source.Get(), static_cast<size_t>(n) * sizeof(WCHAR));
    m_psz[n] = 0;
}

void CXWideBuffer::AssignChar(WCHAR c)
{
    if (c == 0) {
        Clear();
        return;
    }
    AssignChars(&c, 1);
}

void CXWideBuffer::AssignConcat3(const WCHAR *a, const WCHAR *b, const WCHAR *c)
{
    Attach(pszConcat3W(a, b, c));
}

void CXWideBuffer::AssignMapped(const WCHAR *pszText)
{
    if (!pszText) {
        Clear();
        return;
    }
    /* The mapping goes into fresh storage even for the buffer's own text: the service reads its
     * source while it writes. */
    const int cch = Len(pszText);
    WCHAR *p = static_cast<WCHAR *>(malloc((static_cast<size_t>(cch) + 1) * sizeof(WCHAR)));
    if (!p)
        return;
    int n = nMapString(3, p, cch + 1, pszText, -1);
    p[n >= 0 && n < cch ? n : cch] = 0;
    Attach(p);
}

void CXWideBuffer::AssignAnsi(const char *pszBytes, int n, UINT uCodePage)
{
    if (!pszBytes) {
        Clear();
        return;
    }
    if (n < 0)
        n = static_cast<int>(strlen(pszBytes));
    if (!Resize(n))
        return;
    /* UTF-8 and double-byte text give fewer characters than bytes: the text ends after the
     * converted characters and the storage shrinks to them. */
    int cch = n > 0 ? MultiByteToWideChar(uCodePage, 0, pszBytes, n, m_psz, n + 1) : 0;
    if (cch < 0)
        cch = 0;
    m_psz[cch] = 0;
    if (cch != n)
        Resize(cch);
}

void CXWideBuffer::AssignSharedString(const CXSharedString &handle) { Assign(handle.pszGet()); }

void CXWideBuffer::AssignAbbreviated(const WCHAR *pszText, int nMax, int nMode)
{
    const int cch = Len(pszText);
    if (cch == 0 || nMax < 0) {
        Clear();
        return;
    }
    const int cchResult = cch < nMax ? cch : nMax;
    WCHAR *p = static_cast<WCHAR *>(malloc((static_cast<size_t>(cchResult) + 1) * sizeof(WCHAR)));
    if (!p)
        return;
    AbbreviateW(p, pszText, nMax, nMode);
    Attach(p);
}

const WCHAR *CXWideBuffer::AssignAround(const WCHAR *pszText, WCHAR c, bool fLast, bool fAfter, bool fClear)
{
    const WCHAR *pFound = pszText ? (fLast ? wcsrchr(pszText, c) : wcschr(pszText, c)) : nullptr;
    if (c == 0 || !pFound || *pFound == 0) {
        if (fClear) {
            Clear();
            return pszText;
        }
        Assign(pszText);
        return nullptr;
    }
    if (fAfter)
        Assign(pFound + 1);
    else
        AssignChars(pszText, static_cast<int>(pFound - pszText));
    return pFound + 1;
}

const WCHAR *CXWideBuffer::AssignBeforeChar(const WCHAR *pszText, WCHAR c) { return AssignAround(pszText, c, false, false, false); }
const WCHAR *CXWideBuffer::AssignAfterChar(const WCHAR *pszText, WCHAR c) { return AssignAround(pszText, c, false, true, false); }
const WCHAR *CXWideBuffer::AssignBeforeCharOrClear(const WCHAR *pszText, WCHAR c) { return AssignAround(pszText, c, false, false, true); }
const WCHAR *CXWideBuffer::AssignAfterCharOrClear(const WCHAR *pszText, WCHAR c) { return AssignAround(pszText, c, false, true, true); }
const WCHAR *CXWideBuffer::AssignBeforeLastChar(const WCHAR *pszText, WCHAR c) { return AssignAround(pszText, c, true, false, false); }
const WCHAR *CXWideBuffer::AssignAfterLastChar(const WCHAR *pszText, WCHAR c) { return AssignAround(pszText, c, true, true, false); }
const WCHAR *CXWideBuffer::AssignBeforeLastCharOrClear(const WCHAR *pszText, WCHAR c) { return AssignAround(pszText, c, true, false, true); }
const WCHAR *CXWideBuffer::AssignAfterLastCharOrClear(const WCHAR *pszText, WCHAR c) { return AssignAround(pszText, c, true, true, true); }

void CXWideBuffer::AssignInt(int32_t n)
{
    WCHAR sz[16];
    Assign(_itow(n, sz, 10));
}

void CXWideBuffer::AssignInt64(int64_t n)
{
    WCHAR sz[24];
    Assign(_i64tow(n, sz, 10));
}

void CXWideBuffer::AssignTempFileName(const WCHAR *pszPrefix)
{
    WCHAR szDir[MAX_PATH + 1];
    WCHAR szName[MAX_PATH + 1];
    DWORD cch = GetTempPathW(MAX_PATH, szDir);
    if (cch == 0 || cch > MAX_PATH)
        return;
    if (GetTempFileNameW(szDir, pszPrefix, 0, szName) == 0)
        return;
    Assign(szName);
}

void CXWideBuffer::FormatV(const WCHAR *pszFormat, va_list args)
{
    if (!pszFormat) {
        Clear();
        return;
    }
    /* The estimate sizes the text; it can fall short (a null %S prints "(null)"), so the
     * formatting is bounded and, when the text was cut, sized exactly and done again. */
    CXWideBuffer result;
    int cch = static_cast<int>(nEstimateFormatLength(pszFormat, args));
    if (!result.Resize(cch))
        return;
    va_list ap;
    va_copy(ap, args);
    int n = _vsnwprintf(result.m_psz, static_cast<size_t>(cch) + 1, pszFormat, ap);
    va_end(ap);
    if (n < 0) {
        va_copy(ap, args);
        cch = _vscwprintf(pszFormat, ap);
        va_end(ap);
        if (cch < 0 || !result.Resize(cch))
            return;
        va_copy(ap, args);
        n = _vsnwprintf(result.m_psz, static_cast<size_t>(cch) + 1, pszFormat, ap);
        va_end(ap);
        if (n < 0)
            return;
    }
    result.Resize(n); /* no spare capacity, as after every other change */
    TakeFrom(result);
}

void CXWideBuffer::Format(const WCHAR *pszFormat, ...)
{
    va_list ap;
    va_start(ap, pszFormat);
    FormatV(pszFormat, ap);
    va_end(ap);
}

void CXWideBuffer::FormatMessageTextV(const WCHAR *pszFormat, va_list args)
{
    WCHAR *p = nullptr;
    va_list ap;
    va_copy(ap, args);
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING, pszFormat, 0, 0,
                   reinterpret_cast<LPWSTR>(&p), 0, &ap);
    va_end(ap);
    if (!p)
        return;
    Assign(p);
    LocalFree(p);
}

void CXWideBuffer::FormatMessageText(const WCHAR *pszFormat, ...)
{
    va_list ap;
    va_start(ap, pszFormat);
    FormatMessageTextV(pszFormat, ap);
    va_end(ap);
}

CXWideBuffer &CXWideBuffer::AssignBuffer(const CXWideBuffer &other)
{
    if (&other != this)
        Assign(other.m_psz);
    return *this;
}

CXWideBuffer &CXWideBuffer::AssignTextRef(const WCHAR *pszText)
{
    Assign(pszText);
    return *this;
}

CXWideBuffer &CXWideBuffer::AssignCharRef(WCHAR c)
{
    AssignChar(c);
    return *this;
}

/* ---- Appending and editing ---------------------------------------------------------------------- */

void CXWideBuffer::AppendN(const WCHAR *pszText, int n)
{
    if (!pszText || n < 1)
        return;
    if (pszText[n - 1] == 0)
        --n;
    if (IsEmpty()) {
        AssignChars(pszText, n);
        return;
    }
    const int cch = Length();
    CXSafeSource source(pszText, n, m_psz, cch);
    if (!source.Get() || !Resize(cch + n))
        return;
    memcpy(m_psz + cch, source.Get(), static_cast<size_t>(n) * sizeof(WCHAR));
}

void CXWideBuffer::Append(const WCHAR *pszText) { AppendN(pszText, Len(pszText)); }
void CXWideBuffer::AppendBuffer(const CXWideBuffer &other) { AppendN(other.m_psz, other.Length()); }

void CXWideBuffer::AppendChar(WCHAR c)
{
    if (IsEmpty())
        AssignChar(c);
    else if (c != 0)
        AppendN(&c, 1);
}

void CXWideBuffer::AppendConcat3(const WCHAR *a, const WCHAR *b, const WCHAR *c)
{
    WCHAR *p = pszConcat3W(a, b, c);
    Append(p);
    free(p);
}

void CXWideBuffer::AppendInt(int32_t n)
{
    WCHAR sz[16];
    Append(_itow(n, sz, 10));
}

void CXWideBuffer::AppendInt64(int64_t n)
{
    WCHAR sz[24];
    Append(_i64tow(n, sz, 10));
}

void CXWideBuffer::AppendFormat(const WCHAR *pszFormat, ...)
{
    CXWideBuffer text;
    va_list ap;
    va_start(ap, pszFormat);
    text.FormatV(pszFormat, ap);
    va_end(ap);
    AppendBuffer(text);
}

void CXWideBuffer::AppendSharedString(const CXSharedString &handle)
{
    if (!handle.bIsNull())
        Append(handle.pszGet());
}

void CXWideBuffer::PrependChar(WCHAR c) { Insert(&c, 1, 0); }

void CXWideBuffer::Insert(const WCHAR *pszText, int n, int nIndex)
{
    if (!pszText)
        return;
    if (n < 0)
        n = Len(pszText);
    if (IsEmpty()) {
        AssignN(pszText, n);
        return;
    }
    const int cch = Length();
    if (nIndex >= cch) {
        AppendN(pszText, n);
        return;
    }
    if (nIndex < 0 || n == 0)
        return;
    CXSafeSource source(pszText, n, m_psz, cch);
    if (!source.Get() || !Resize(cch + n))
        return;
    memmove(m_psz + nIndex + n, m_psz + nIndex, static_cast<size_t>(cch - nIndex) * sizeof(WCHAR));
    memcpy(m_psz + nIndex, source.Get(), static_cast<size_t>(n) * sizeof(WCHAR));
}

void CXWideBuffer::Delete(int nIndex, int n)
{
    const int cch = Length();
    if (nIndex < 0 || nIndex > cch || n <= 0)
        return;
    if (nIndex + static_cast<int64_t>(n) >= cch) {
        Resize(nIndex);
        return;
    }
    memmove(m_psz + nIndex, m_psz + nIndex + n, static_cast<size_t>(cch - nIndex - n) * sizeof(WCHAR));
    Resize(cch - n);
}

void CXWideBuffer::DeleteLeft(int n) { Delete(0, n); }

void CXWideBuffer::Truncate(int n)
{
    if (n < 0 || n > Length())
        return;
    m_psz[n] = 0;
    Resize(n);
}

void CXWideBuffer::SetLengthFill(int n, WCHAR c)
{
    const int cch = Length();
    if (n < 0 || !Resize(n))
        return;
    for (int i = cch; i < n; ++i)
        m_psz[i] = c;
}

void CXWideBuffer::ReplaceRange(int nIndex, int n, const WCHAR *pszText)
{
    const int cch = Length();
    if (cch == 0 || nIndex < 0 || nIndex > cch)
        return;
    if (n < 0 || nIndex + static_cast<int64_t>(n) > cch)
        n = cch - nIndex;
    const int cchText = Len(pszText);
    const int cchNew = cch - n + cchText;
    WCHAR *p = static_cast<WCHAR *>(malloc((static_cast<size_t>(cchNew) + 1) * sizeof(WCHAR)));
    if (!p)
        return;
    memcpy(p, m_psz, static_cast<size_t>(nIndex) * sizeof(WCHAR));
    if (cchText > 0)
        memcpy(p + nIndex, pszText, static_cast<size_t>(cchText) * sizeof(WCHAR));
    memcpy(p + nIndex + cchText, m_psz + nIndex + n, static_cast<size_t>(cch - nIndex - n) * sizeof(WCHAR));
    p[cchNew] = 0;
    Attach(p);
}

void CXWideBuffer::ReplaceChar(WCHAR cOld, WCHAR cNew, int nStart)
{
    const int cch = Length();
    for (int i = nStart < 0 ? 0 : nStart; i < cch; ++i)
        if (m_psz[i] == cOld)
            m_psz[i] = cNew;
}

void CXWideBuffer::ReplaceAll(const WCHAR *pszFind, const WCHAR *pszWith, int nStart, bool fNoCase)
{
    const int cch = Length();
    const int cchFind = Len(pszFind);
    if (cchFind == 0 || cch == 0 || nStart < 0 || nStart >= cch)
        return;
    auto matchesAt = [&](int i) {
        for (int k = 0; k < cchFind; ++k)
            if (UpperOf(m_psz[i + k]) != UpperOf(pszFind[k]))
                return false;
        return true;
    };
    /* The next occurrence at or after i, or -1. */
    auto nextMatch = [&](int i) {
        if (!fNoCase)
            return IndexOf(m_psz, cch, i, pszFind, cchFind);
        for (; i + cchFind <= cch; ++i)
            if (matchesAt(i))
                return i;
        return -1;
    };
    /* Counting pass; the first positions are kept so that the replacing pass need not search
     * again. */
    constexpr int kKeptPositions = 128;
    int aiPositions[kKeptPositions];
    int nCount = 0;
    for (int i = nextMatch(nStart); i >= 0; i = nextMatch(i + cchFind)) {
        if (nCount < kKeptPositions)
            aiPositions[nCount] = i;
        ++nCount;
    }
    if (nCount == 0)
        return;
    const int cchWith = Len(pszWith);
    const int64_t cchNew64 = cch + static_cast<int64_t>(nCount) * (cchWith - cchFind);
    if (cchNew64 > INT32_MAX - 1)
        return;
    const int cchNew = static_cast<int>(cchNew64);

    /* Replacing pass into a stack area for short results; a longer one is built in its final
     * heap block directly. */
    WCHAR awLocal[kStackChars + 1];
    WCHAR *pOut = cchNew <= kStackChars ? awLocal : static_cast<WCHAR *>(malloc((static_cast<size_t>(cchNew) + 1) * sizeof(WCHAR)));
    if (!pOut)
        return;
    CXSafeSource with(pszWith, cchWith, m_psz, cch);
    const WCHAR *pWith = cchWith > 0 ? with.Get() : u"";
    int iOut = 0;
    int iFrom = 0;
    int nDone = 0;
    for (int i = aiPositions[0]; i >= 0; ++nDone, i = nDone < kKeptPositions ? (nDone < nCount ? aiPositions[nDone] : -1) : nextMatch(iFrom)) {
        memcpy(pOut + iOut, m_psz + iFrom, static_cast<size_t>(i - iFrom) * sizeof(WCHAR));
        iOut += i - iFrom;
        if (cchWith > 0 && pWith)
            memcpy(pOut + iOut, pWith, static_cast<size_t>(cchWith) * sizeof(WCHAR));
        iOut += cchWith;
        iFrom = i + cchFind;
    }
    memcpy(pOut + iOut, m_psz + iFrom, static_cast<size_t>(cch - iFrom) * sizeof(WCHAR));
    pOut[cchNew] = 0;
    if (pOut != awLocal) {
        Attach(pOut);
        return;
    }
    /* A fresh block rather than realloc: the old content need not be carried over. */
    WCHAR *pNew = static_cast<WCHAR *>(malloc((static_cast<size_t>(cchNew) + 1) * sizeof(WCHAR)));
    if (!pNew)
        return;
    memcpy(pNew, pOut, (static_cast<size_t>(cchNew) + 1) * sizeof(WCHAR));
    Attach(pNew);
}

void CXWideBuffer::Replace(const WCHAR *pszFind, const WCHAR *pszWith, int nStart) { ReplaceAll(pszFind, pszWith, nStart, false); }
void CXWideBuffer::ReplaceNoCase(const WCHAR *pszFind, const WCHAR *pszWith, int nStart) { ReplaceAll(pszFind, pszWith, nStart, true); }
void CXWideBuffer::ReplaceBlanksWithNbsp() { ReplaceChar(u' ', 0x00A0, 0); }
void CXWideBuffer::ReplaceMarker(const WCHAR *pszText) { ReplaceAll(kszMarker, pszText, 0, false); }

void CXWideBuffer::Reverse()
{
    const int cch = Length();
    for (int i = 0, j = cch - 1; i < j; ++i, --j) {
        WCHAR c = m_psz[i];
        m_psz[i] = m_psz[j];
        m_psz[j] = c;
    }
}

void CXWideBuffer::MakeUpper()
{
    if (m_psz)
        CharUpperW(m_psz);
}

void CXWideBuffer::MakeLower()
{
    if (m_psz)
        CharLowerW(m_psz);
}

void CXWideBuffer::Map(DWORD dwFlags)
{
    const int cch = Length();
    if (cch == 0)
        return;
    WCHAR *p = static_cast<WCHAR *>(malloc((static_cast<size_t>(cch) + 1) * sizeof(WCHAR)));
    if (!p)
        return;
    int n = nMapString(dwFlags, p, cch + 1, m_psz, cch);
    p[n >= 0 && n < cch ? n : cch] = 0;
    Attach(p);
    Resize(Length());
}

void CXWideBuffer::MapEachChar()
{
    const int cch = Length();
    for (int i = 0; i < cch; ++i) {
        WCHAR c = 0;
        nMapChar(2, &c, m_psz[i]);
        m_psz[i] = c;
    }
}

void CXWideBuffer::Trim()
{
    if (!m_psz)
        return;
    TrimSpacesW(m_psz);
    Resize(Length());
}

void CXWideBuffer::TrimChar(WCHAR c)
{
    if (!m_psz)
        return;
    TrimCharW(m_psz, c);
    Resize(Length());
}

void CXWideBuffer::TrimLeftChar(WCHAR c)
{
    if (!m_psz)
        return;
    TrimLeftCharW(m_psz, c);
    Resize(Length());
}

void CXWideBuffer::TrimRightChar(WCHAR c)
{
    if (!m_psz)
        return;
    TrimRightCharW(m_psz, c);
    Resize(Length());
}

void CXWideBuffer::TrimRightBlanks() { TrimRightChar(u' '); }

/* ---- Search, comparison and extraction ---------------------------------------------------------- */

int CXWideBuffer::FindChar(WCHAR c, int nStart) const
{
    const int cch = Length();
    for (int i = nStart < 0 ? 0 : nStart; i < cch; ++i)
        if (m_psz[i] == c)
            return i;
    return -1;
}

int CXWideBuffer::Find(const WCHAR *pszText, int nStart) const
{
    if (IsEmpty() || nStart < 0 || !pszText)
        return -1;
    for (int i = 0; i < nStart; ++i)
        if (m_psz[i] == 0)
            return -1; /* a start past the end */
    const int cchText = Len(pszText);
    return cchText == 0 ? nStart : IndexOfTerminated(m_psz, nStart, pszText, cchText);
}

int CXWideBuffer::FindNoCase(const WCHAR *pszText, int nStart) const
{
    const int cch = Length();
    const int cchText = Len(pszText);
    if (cch == 0 || nStart < 0 || nStart > cch || !pszText)
        return -1;
    for (int i = nStart; i + cchText <= cch; ++i) {
        int k = 0;
        while (k < cchText && towupper(m_psz[i + k]) == towupper(pszText[k]))
            ++k;
        if (k == cchText)
            return i;
    }
    return -1;
}

int CXWideBuffer::ReverseFindChar(WCHAR c) const
{
    for (int i = Length() - 1; i >= 0; --i)
        if (m_psz[i] == c)
            return i;
    return -1;
}

int CXWideBuffer::ReverseFind(const WCHAR *pszText) const
{
    const int cch = Length();
    const int cchText = Len(pszText);
    if (cch == 0 || !pszText)
        return -1;
    for (int i = cch - cchText; i >= 0; --i)
        if (memcmp(m_psz + i, pszText, static_cast<size_t>(cchText) * sizeof(WCHAR)) == 0)
            return i;
    return -1;
}

int CXWideBuffer::FindOneOf(const WCHAR *pszSet) const
{
    if (IsEmpty() || !pszSet)
        return -1;
    const WCHAR *p = wcspbrk(m_psz, pszSet);
    return p ? static_cast<int>(p - m_psz) : -1;
}

int CXWideBuffer::CountOf(const WCHAR *pszText) const
{
    const int cchText = Len(pszText);
    if (IsEmpty() || cchText == 0)
        return 0;
    const int cch = Length();
    int n = 0;
    for (int i = IndexOf(m_psz, cch, 0, pszText, cchText); i >= 0; i = IndexOf(m_psz, cch, i + cchText, pszText, cchText))
        ++n;
    return n;
}

BOOL CXWideBuffer::EndsWithChar(WCHAR c) const
{
    const int cch = Length();
    return cch > 0 && m_psz[cch - 1] == c;
}

BOOL CXWideBuffer::Equals(const CXWideBuffer &other) const { return EqualsText(other.m_psz); }

BOOL CXWideBuffer::EqualsText(const WCHAR *pszText) const
{
    return wcscmp(Text(), pszText ? pszText : kszEmpty) == 0;
}

BOOL CXWideBuffer::EqualsNoCase(const WCHAR *pszText) const
{
    return nVmCompareStrings(Text(), pszText ? pszText : kszEmpty, 3) == 0;
}

BOOL CXWideBuffer::StartsWith(const WCHAR *pszText) const
{
    const int cchText = Len(pszText);
    return cchText <= Length() && (cchText == 0 || wcsncmp(m_psz, pszText, static_cast<size_t>(cchText)) == 0);
}

BOOL CXWideBuffer::EndsWith(const WCHAR *pszText) const
{
    const int cch = Length();
    const int cchText = Len(pszText);
    return cchText <= cch && (cchText == 0 || wcscmp(m_psz + cch - cchText, pszText) == 0);
}

BOOL CXWideBuffer::StartsWithNoCase(const WCHAR *pszText) const
{
    const int cchText = Len(pszText);
    if (cchText > Length())
        return FALSE;
    CXWideBuffer head;
    Left(cchText, head);
    return head.EqualsNoCase(pszText);
}

BOOL CXWideBuffer::EndsWithNoCase(const WCHAR *pszText) const
{
    const int cchText = Len(pszText);
    if (cchText > Length())
        return FALSE;
    CXWideBuffer tail;
    RightFrom(Length() - cchText, tail);
    return tail.EqualsNoCase(pszText);
}

void CXWideBuffer::Mid(int nStart, int n, CXWideBuffer &out) const
{
    const int cch = Length();
    CXWideBuffer result;
    if (cch > 0 && nStart >= 0 && nStart < cch) {
        if (n < 0 || nStart + static_cast<int64_t>(n) > cch)
            n = cch - nStart;
        result.AssignChars(m_psz + nStart, n);
    }
    out.TakeFrom(result);
}

void CXWideBuffer::Left(int n, CXWideBuffer &out) const { Mid(0, n < 0 ? 0 : n, out); }

void CXWideBuffer::Right(int n, CXWideBuffer &out) const
{
    const int cch = Length();
    if (n <= 0 || cch == 0) {
        out.Clear();
        return;
    }
    if (n > cch)
        n = cch;
    Mid(cch - n, n, out);
}

void CXWideBuffer::RightFrom(int nStart, CXWideBuffer &out) const { Mid(nStart, -1, out); }

void CXWideBuffer::SpanIncluding(const WCHAR *pszSet, CXWideBuffer &out) const
{
    CXWideBuffer result;
    if (!IsEmpty())
        result.AssignChars(m_psz, static_cast<int>(wcsspn(m_psz, pszSet ? pszSet : kszEmpty)));
    out.TakeFrom(result);
}

void CXWideBuffer::SpanExcluding(const WCHAR *pszSet, CXWideBuffer &out) const
{
    CXWideBuffer result;
    if (!IsEmpty())
        result.AssignChars(m_psz, static_cast<int>(wcscspn(m_psz, pszSet ? pszSet : kszEmpty)));
    out.TakeFrom(result);
}

void CXWideBuffer::Concat(const WCHAR *pszText, CXWideBuffer &out) const
{
    CXWideBuffer result;
    result.Attach(pszConcatW(m_psz, pszText));
    out.TakeFrom(result);
}

uint64_t CXWideBuffer::ParseInteger(int nRadix, int nStart, int n) const
{
    CXWideBuffer range;
    Mid(nStart, n, range);
    uint64_t u = 0;
    for (const WCHAR *p = range.Text(); *p != 0; ++p) {
        int nDigit = 99;
        if (*p >= u'0' && *p <= u'9')
            nDigit = *p - u'0';
        else if (*p >= u'a' && *p <= u'z')
            nDigit = *p - u'a' + 10;
        else if (*p >= u'A' && *p <= u'Z')
            nDigit = *p - u'A' + 10;
        if (nDigit >= nRadix)
            break;
        u = u * static_cast<uint64_t>(nRadix) + static_cast<uint64_t>(nDigit);
    }
    return u;
}

/* ---- Fields ------------------------------------------------------------------------------------- */

BOOL CXWideBuffer::FindField(int n, const WCHAR *pszSeparator, const WCHAR **ppStart, int *pnLength) const
{
    if (!m_psz || !pszSeparator || n < 0)
        return FALSE;
    const size_t cchSeparator = wcslen(pszSeparator);
    if (cchSeparator == 0 && n > 0)
        return FALSE; /* an empty separator never splits: the text is field 0 */
    const WCHAR *pStart = m_psz;
    const WCHAR *pNext = cchSeparator ? wcsstr(pStart, pszSeparator) : nullptr;
    for (int i = 0; i < n; ++i) {
        if (!pNext)
            return FALSE;
        pStart = pNext + cchSeparator;
        pNext = wcsstr(pStart, pszSeparator);
    }
    if (ppStart)
        *ppStart = pStart;
    if (pnLength)
        *pnLength = pNext ? static_cast<int>(pNext - pStart) : Len(pStart);
    return TRUE;
}

BOOL CXWideBuffer::FindFieldByChar(int n, WCHAR c, const WCHAR **ppStart, int *pnLength) const
{
    const WCHAR sz[2] = {c, 0};
    return FindField(n, sz, ppStart, pnLength);
}

BOOL CXWideBuffer::GetField(int n, const WCHAR *pszSeparator, CXWideBuffer &out) const
{
    const WCHAR *pStart = nullptr;
    int cch = 0;
    if (!FindField(n, pszSeparator, &pStart, &cch))
        return FALSE;
    CXWideBuffer result;
    result.AssignN(pStart, cch);
    out.TakeFrom(result);
    return TRUE;
}

BOOL CXWideBuffer::GetFieldByChar(int n, WCHAR c, CXWideBuffer &out) const
{
    const WCHAR sz[2] = {c, 0};
    return GetField(n, sz, out);
}

BOOL CXWideBuffer::FieldIndex(int n, const WCHAR *pszSeparator, int *pnIndex, int *pnLength) const
{
    const WCHAR *pStart = nullptr;
    int cch = 0;
    if (!FindField(n, pszSeparator, &pStart, &cch))
        return FALSE;
    if (pnIndex)
        *pnIndex = static_cast<int>(pStart - m_psz);
    if (pnLength)
        *pnLength = cch;
    return TRUE;
}

BOOL CXWideBuffer::ReplaceField(int n, const WCHAR *pszSeparator, const WCHAR *pszText)
{
    int nIndex = 0;
    int cch = 0;
    if (!FieldIndex(n, pszSeparator, &nIndex, &cch))
        return FALSE;
    if (nIndex == Length())
        Append(pszText);
    else
        ReplaceRange(nIndex, cch, pszText);
    return TRUE;
}

BOOL CXWideBuffer::GetToken(int n, const WCHAR *pszDelimiters, CXWideBuffer &out) const
{
    if (!m_psz)
        return FALSE;
    if (n < 0) {
        out.Clear();
        return TRUE;
    }
    CXWideBuffer copy(m_psz);
    if (!copy.m_psz)
        return FALSE;
    WCHAR *pToken = wcstok(copy.m_psz, pszDelimiters);
    for (int i = 0; i < n && pToken; ++i)
        pToken = wcstok(nullptr, pszDelimiters);
    if (!pToken)
        return FALSE;
    out.Assign(pToken);
    return TRUE;
}
