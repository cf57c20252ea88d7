/*
 * CXWideBuffer (see WideBuffer.h).
 *
 * Every operation that changes the length goes through Resize, which reallocates to the exact
 * size, so a failed allocation is seen in one place and leaves the old text intact; appending
 * alone grows the block by half when it is full and writes the new length in the block's slot
 * (TextRoom.h), so that building a text costs time in proportion to its length.  An operation
 * that writes a NUL inside the text forgets the kept length first.  A source
 * text may lie inside the buffer itself (buf.Append(buf.Text() + 2)); such a source is copied
 * first, because the reallocation may move or shrink the storage it points into.
 *
 * Replacements find the occurrences first (one pass that also measures the text) and then
 * write the result once, straight into the storage it ends in: over the text itself when the
 * result is not longer (then the block is shrunk to it), else into a new block of the exact
 * size.  No temporary area is needed, on the stack or on the heap, and no result is copied a
 * second time; short texts cost one heap call at most, as a stack area would give them.
 */
#include "WideBuffer.h"

#include "FormatEstimate.h"
#include "SharedString.h"
#include "TextCompare.h"
#include "TextCore.h"
#include "TextRoom.h"
#include "TextUtil.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

const WCHAR kszEmpty[1] = {0};
const WCHAR kszMarker[] = u"<310>";

/* The buffer keeps no length, so nearly every operation measures its text first; the scans
 * below look at eight characters at a time so that measuring and searching stay a small part of
 * an edit even on long texts. */

/* The length of a text.  The aligned 16-byte reads may pass the NUL, but never leave the
 * aligned block that holds it, so they never touch a page the text does not; the address
 * sanitizer would still count the bytes after the allocation as an overrun, so it is told that
 * these reads are meant. */
__attribute__((no_sanitize_address)) int Len(const WCHAR *psz)
{
    if (!psz)
        return 0;
    const WCHAR *p = psz;
#if defined(__SSE2__)
    if ((reinterpret_cast<uintptr_t>(p) & 1) == 0) {
        for (; (reinterpret_cast<uintptr_t>(p) & 15) != 0; ++p)
            if (*p == 0)
                return static_cast<int>(p - psz);
        const __m128i zero = _mm_setzero_si128();
        for (;; p += 8) {
            const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i *>(p)), zero));
            if (mask != 0)
                return static_cast<int>(p - psz) + (__builtin_ctz(static_cast<unsigned>(mask)) >> 1);
        }
    }
#endif
    while (*p != 0)
        ++p;
    return static_cast<int>(p - psz);
}

/* Index of the first c in p[i, iEnd), or iEnd.  Reads only inside the range. */
int ScanChar(const WCHAR *p, int i, int iEnd, WCHAR c)
{
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(c));
    for (; i + 8 <= iEnd; i += 8) {
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)), wanted));
        if (mask != 0)
            return i + (__builtin_ctz(static_cast<unsigned>(mask)) >> 1);
    }
#endif
    for (; i < iEnd; ++i)
        if (p[i] == c)
            return i;
    return iEnd;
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
    const int iEnd = cch - cchFind + 1; /* candidates start below this */
    for (int i = iFrom; i < iEnd; ++i) {
        i = ScanChar(p, i, iEnd, c0);
        if (i >= iEnd)
            break;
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
    ~CXSafeSource()
    {
        if (m_pCopy)
            free(m_pCopy);
    }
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
    WCHAR *p = static_cast<WCHAR *>(realloc(m_psz, textroom::cbFor<WCHAR>(static_cast<size_t>(n))));
    if (!p)
        return false;
    m_psz = p;
    m_psz[n] = 0;
    textroom::BlankSlot(m_psz, n);
    return true;
}

void CXWideBuffer::ForgetLength() { textroom::ForgetLength(m_psz); }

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
    textroom::KeepLength(m_psz, Len(m_psz)); /* a block from elsewhere: measured once */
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

int CXWideBuffer::Length() const
{
    if (!m_psz)
        return 0;
    const int n = textroom::nKeptLength(m_psz);
    return n >= 0 ? n : Len(m_psz);
}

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
    if (!m_psz) { /* a first text: a new block, and the source cannot lie in it */
        WCHAR *p = static_cast<WCHAR *>(malloc(textroom::cbFor<WCHAR>(static_cast<size_t>(n))));
        if (!p)
            return;
        memcpy(p, pszText, static_cast<size_t>(n) * sizeof(WCHAR));
        p[n] = 0;
        m_psz = p;
        textroom::KeepLength(m_psz, nStrLenMaxW(m_psz, n));
        return;
    }
    const int cchOwn = Len(m_psz);
    CXSafeSource source(pszText, n, m_psz, cchOwn);
    if (!source.Get() || (cchOwn != n && !Resize(n)))
        return;
    memmove(m_psz, source.Get(), static_cast<size_t>(n) * sizeof(WCHAR));
    m_psz[n] = 0;
    textroom::KeepLength(m_psz, nStrLenMaxW(m_psz, n)); /* the characters may hold a NUL */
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
    if (cch + static_cast<int64_t>(n) > INT32_MAX - 1)
        return;
    CXSafeSource source(pszText, n, m_psz, cch);
    if (!source.Get())
        return;
    WCHAR *p = textroom::pGrow(m_psz, cch + n);
    if (!p)
        return;
    m_psz = p;
    memcpy(m_psz + cch, source.Get(), static_cast<size_t>(n) * sizeof(WCHAR));
    m_psz[cch + n] = 0;
    /* The piece may hold a NUL of its own, which then ends the text. */
    textroom::KeepLength(m_psz, cch + nStrLenMaxW(m_psz + cch, n));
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
    if (!m_psz || n < 0 || n > Length())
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
    if (cNew == 0)
        ForgetLength();
    for (int i = nStart < 0 ? 0 : nStart; i < cch; ++i)
        if (m_psz[i] == cOld)
            m_psz[i] = cNew;
}

namespace {

constexpr int kKeptOccurrences = 256;

/* The occurrences of the searched text in one replacement.  The counting pass keeps the first
 * positions, so that the writing pass need not search again for them; past those it searches
 * on from where it is, in the part of the text that it has not written yet. */
struct STOccurrences {
    const WCHAR *p;
    int cch;
    const WCHAR *pszFind;
    int cchFind;
    bool fNoCase;
    int nCount = 0;
    int aiKept[kKeptOccurrences];

    bool MatchesNoCase(int i) const
    {
        for (int k = 0; k < cchFind; ++k)
            if (UpperOf(p[i + k]) != UpperOf(pszFind[k]))
                return false;
        return true;
    }

    /* The next occurrence at or after i, or -1. */
    int Next(int i) const
    {
        if (!fNoCase)
            return IndexOf(p, cch, i, pszFind, cchFind);
        for (; i + cchFind <= cch; ++i)
            if (MatchesNoCase(i))
                return i;
        return -1;
    }

    /* The occurrence that follows number k - 1, which ended at iFrom. */
    int At(int k, int iFrom) const
    {
        if (k < kKeptOccurrences)
            return k < nCount ? aiKept[k] : -1;
        return Next(iFrom);
    }

    void Keep(int i)
    {
        if (nCount < kKeptOccurrences)
            aiKept[nCount] = i;
        ++nCount;
    }

    bool RestMatches(int i) const
    {
        for (int k = 1; k < cchFind; ++k)
            if (p[i + k] != pszFind[k])
                return false;
        return true;
    }

    /* The counting pass of the case-blind search. */
    void Count(int nStart)
    {
        nCount = 0;
        for (int i = Next(nStart); i >= 0; i = Next(i + cchFind))
            Keep(i);
    }

    /* An exact candidate at j: kept when it does not overlap the previous occurrence and the
     * rest matches (the comparison stops at the text's NUL, which no searched character is). */
    void Consider(int j, int &iAllowed)
    {
        if (j >= iAllowed && RestMatches(j)) {
            Keep(j);
            iAllowed = j + cchFind;
        }
    }
};

/* The counting pass of the exact search, which also measures the text: one scan that looks at
 * eight characters at a time for the NUL and for the first searched character, checking every
 * candidate of a block before it loads the next.  Answers the length; occ.p must be the text.
 * The reads are aligned as in Len, and for the same reason kept from the address sanitizer. */
__attribute__((no_sanitize_address)) int MeasureAndCount(STOccurrences &occ, int nStart)
{
    const WCHAR *const psz = occ.p;
    const WCHAR c0 = occ.pszFind[0];
    const WCHAR *p = psz;
    int iAllowed = nStart;
    occ.nCount = 0;
#if defined(__SSE2__)
    if ((reinterpret_cast<uintptr_t>(p) & 1) == 0) {
        for (; (reinterpret_cast<uintptr_t>(p) & 15) != 0; ++p) {
            if (*p == 0)
                return static_cast<int>(p - psz);
            if (*p == c0)
                occ.Consider(static_cast<int>(p - psz), iAllowed);
        }
        const __m128i zero = _mm_setzero_si128();
        const __m128i wanted = _mm_set1_epi16(static_cast<short>(c0));
        for (;; p += 8) {
            const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i *>(p));
            const unsigned uEnd = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, zero)));
            unsigned uFound = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, wanted))) & 0x5555u;
            if (uEnd != 0)
                uFound &= (uEnd & (0u - uEnd)) - 1; /* only the candidates before the NUL */
            const int i = static_cast<int>(p - psz);
            for (; uFound != 0; uFound &= uFound - 1)
                occ.Consider(i + static_cast<int>(__builtin_ctz(uFound) >> 1), iAllowed);
            if (uEnd != 0)
                return i + static_cast<int>(__builtin_ctz(uEnd) >> 1);
        }
    }
#endif
    for (;; ++p) {
        if (*p == 0)
            return static_cast<int>(p - psz);
        if (*p == c0)
            occ.Consider(static_cast<int>(p - psz), iAllowed);
    }
}

/* Index of the first occurrence of find (cchFind >= 1) in the NUL-terminated text p from iFrom
 * (iFrom not past the end), or -1: the text is not measured first, the scan stops at its NUL.
 * Blocks of eight characters as in MeasureAndCount, for the same reasons. */
__attribute__((no_sanitize_address)) int FindInTerminated(const WCHAR *psz, int iFrom, const WCHAR *pszFind, int cchFind)
{
    const WCHAR c0 = pszFind[0];
    auto restMatches = [&](const WCHAR *p) {
        for (int k = 1; k < cchFind; ++k)
            if (p[k] != pszFind[k])
                return false;
        return true;
    };
    const WCHAR *p = psz + iFrom;
#if defined(__SSE2__)
    if ((reinterpret_cast<uintptr_t>(p) & 1) == 0) {
        for (; (reinterpret_cast<uintptr_t>(p) & 15) != 0; ++p) {
            if (*p == 0)
                return -1;
            if (*p == c0 && restMatches(p))
                return static_cast<int>(p - psz);
        }
        const __m128i zero = _mm_setzero_si128();
        const __m128i wanted = _mm_set1_epi16(static_cast<short>(c0));
        for (;; p += 8) {
            const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i *>(p));
            const unsigned uEnd = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, zero)));
            unsigned uFound = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, wanted))) & 0x5555u;
            if (uEnd != 0)
                uFound &= (uEnd & (0u - uEnd)) - 1;
            for (; uFound != 0; uFound &= uFound - 1) {
                const WCHAR *pCandidate = p + (__builtin_ctz(uFound) >> 1);
                if (restMatches(pCandidate))
                    return static_cast<int>(pCandidate - psz);
            }
            if (uEnd != 0)
                return -1;
        }
    }
#endif
    for (; *p != 0; ++p)
        if (*p == c0 && restMatches(p))
            return static_cast<int>(p - psz);
    return -1;
}

/* Copies n characters and answers the end of the copy.  Replacements copy many short pieces;
 * done here they cost no call into the C library each. */
inline WCHAR *CopyChars(WCHAR *pTo, const WCHAR *pFrom, int n)
{
#if defined(__SSE2__)
    for (; n >= 8; n -= 8, pTo += 8, pFrom += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pTo), _mm_loadu_si128(reinterpret_cast<const __m128i *>(pFrom)));
#endif
    if (n >= 4) {
        uint64_t u;
        memcpy(&u, pFrom, sizeof u);
        memcpy(pTo, &u, sizeof u);
        n -= 4;
        pTo += 4;
        pFrom += 4;
    }
    if (n >= 2) {
        uint32_t u;
        memcpy(&u, pFrom, sizeof u);
        memcpy(pTo, &u, sizeof u);
        n -= 2;
        pTo += 2;
        pFrom += 2;
    }
    if (n >= 1)
        *pTo++ = *pFrom;
    return pTo;
}

/* Writes the text with every occurrence replaced by with into pOut, which has room for the new
 * length and a NUL. */
void WriteReplaced(const STOccurrences &occ, const WCHAR *pWith, int cchWith, WCHAR *pOut)
{
    const WCHAR *p = occ.p;
    int iFrom = 0;
    for (int k = 0, i = occ.At(0, 0); i >= 0; ++k, i = occ.At(k, iFrom)) {
        pOut = CopyChars(pOut, p + iFrom, i - iFrom);
        pOut = CopyChars(pOut, pWith, cchWith);
        iFrom = i + occ.cchFind;
    }
    memcpy(pOut, p + iFrom, static_cast<size_t>(occ.cch - iFrom) * sizeof(WCHAR));
    pOut[occ.cch - iFrom] = 0;
}

/* A shorter result, written over the text from its start: the write position never passes the
 * read position (each replacement is shorter than what it replaces), and CopyChars loads each
 * piece before it stores it, so no character is overwritten before it is read.  The text past
 * the write position is still the original, which is where a search beyond the kept positions
 * looks. */
void CompactInPlace(const STOccurrences &occ, const WCHAR *pWith, int cchWith, WCHAR *p)
{
    WCHAR *pOut = p;
    int iFrom = 0;
    for (int k = 0, i = occ.At(0, 0); i >= 0; ++k, i = occ.At(k, iFrom)) {
        pOut = CopyChars(pOut, p + iFrom, i - iFrom);
        pOut = CopyChars(pOut, pWith, cchWith);
        iFrom = i + occ.cchFind;
    }
    pOut = CopyChars(pOut, p + iFrom, occ.cch - iFrom);
    *pOut = 0;
}

/* A replacement of the same length: each occurrence is overwritten where it stands. */
void OverwriteInPlace(const STOccurrences &occ, const WCHAR *pWith, WCHAR *p)
{
    int iFrom = 0;
    for (int k = 0, i = occ.At(0, 0); i >= 0; ++k, i = occ.At(k, iFrom)) {
        memcpy(p + i, pWith, static_cast<size_t>(occ.cchFind) * sizeof(WCHAR));
        iFrom = i + occ.cchFind;
    }
}

} // namespace

void CXWideBuffer::ReplaceAll(const WCHAR *pszFind, const WCHAR *pszWith, int nStart, bool fNoCase)
{
    const int cchFind = Len(pszFind);
    if (!m_psz || cchFind == 0 || nStart < 0)
        return;
    STOccurrences occ;
    occ.p = m_psz;
    occ.pszFind = pszFind;
    occ.cchFind = cchFind;
    occ.fNoCase = fNoCase;
    if (fNoCase) {
        occ.cch = Length();
        if (nStart < occ.cch)
            occ.Count(nStart);
    } else {
        occ.cch = MeasureAndCount(occ, nStart);
    }
    const int cch = occ.cch;
    if (cch == 0 || nStart >= cch || occ.nCount == 0)
        return;
    const int cchWith = Len(pszWith);
    const int64_t cchNew64 = cch + static_cast<int64_t>(occ.nCount) * (cchWith - cchFind);
    if (cchNew64 > INT32_MAX - 1)
        return;
    const int cchNew = static_cast<int>(cchNew64);
    /* The replacement, and the searched text that the writing pass may still search for, may
     * lie in this very text, which is about to be overwritten or freed. */
    CXSafeSource with(pszWith, cchWith, m_psz, cch);
    CXSafeSource find(pszFind, cchFind, m_psz, cch);
    const WCHAR *pWith = cchWith > 0 ? with.Get() : kszEmpty;
    if (!pWith || !find.Get())
        return;
    occ.pszFind = find.Get();

    if (cchNew == cch) {
        OverwriteInPlace(occ, pWith, m_psz);
        return;
    }
    /* A shorter result is written over the text and the block shrunk to it (a shrink keeps the
     * text even if the heap should refuse it).  A longer one goes to a new block of its exact
     * size, which it needs anyway, so it is written only once. */
    if (cchNew < cch) {
        CompactInPlace(occ, pWith, cchWith, m_psz);
        Resize(cchNew);
        return;
    }
    WCHAR *pNew = static_cast<WCHAR *>(malloc((static_cast<size_t>(cchNew) + 1) * sizeof(WCHAR)));
    if (!pNew)
        return;
    WriteReplaced(occ, pWith, cchWith, pNew);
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
    ForgetLength(); /* a character may map to none */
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
    ForgetLength();
    TrimSpacesW(m_psz);
    Resize(Length());
}

void CXWideBuffer::TrimChar(WCHAR c)
{
    if (!m_psz)
        return;
    ForgetLength();
    TrimCharW(m_psz, c);
    Resize(Length());
}

void CXWideBuffer::TrimLeftChar(WCHAR c)
{
    if (!m_psz)
        return;
    ForgetLength();
    TrimLeftCharW(m_psz, c);
    Resize(Length());
}

void CXWideBuffer::TrimRightChar(WCHAR c)
{
    if (!m_psz)
        return;
    ForgetLength();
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
    return cchText == 0 ? nStart : FindInTerminated(m_psz, nStart, pszText, cchText);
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
