/*
 * CXAnsiBuffer (see AnsiBuffer.h).
 *
 * The same discipline as the wide buffer: one Resize to the exact size for every change of
 * length but appending, which grows the block by half when it is full and keeps the length in
 * the block's slot (TextRoom.h); a copy first when the source lies inside the buffer, and the
 * old text kept when the heap refuses.  Formatting is bounded: the estimate sizes the text and a text that turns out
 * longer is measured exactly and formatted again.
 */
#include "AnsiBuffer.h"

#include "FormatEstimate.h"
#include "TextCompare.h"
#include "TextRoom.h"
#include "TextUtil.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// What Text() answers for a null pointer, and what stands in for a null argument in the
// comparisons. It is static storage, so it must not be handed to Attach, whose block is later
// given to free or realloc.
const char kszEmpty[1] = {0};

// Null counts as length 0, so callers can measure an argument before they test it.
int Len(const char *psz) { return psz ? static_cast<int>(strlen(psz)) : 0; }

// True when p points into the own text or at its terminator. The addresses are compared as
// integers because ordering pointers into different blocks is not defined by the language. A null
// on either side answers false.
bool Inside(const char *p, const char *pOwn, int cchOwn)
{
    const uintptr_t u = reinterpret_cast<uintptr_t>(p);
    const uintptr_t uOwn = reinterpret_cast<uintptr_t>(pOwn);
    return pOwn && p && u >= uOwn && u <= uOwn + static_cast<uintptr_t>(cchOwn);
}

} // namespace

CXAnsiBuffer &CXAnsiBuffer::operator=(CXAnsiBuffer &&other) noexcept
{
    // Without this test a move onto itself would free the text and then set the pointer to null.
    if (&other != this) {
        free(m_psz);
        m_psz = other.m_psz;
        other.m_psz = nullptr;
    }
    return *this;
}

// For storage that holds no buffer yet: the pointer is nulled, not freed, because Assign would
// otherwise compare, free or reallocate whatever bits lie there. On a live buffer the old block
// would leak.
void CXAnsiBuffer::InitText(const char *pszText)
{
    m_psz = nullptr;
    Assign(pszText);
}

void CXAnsiBuffer::InitCopy(const CXAnsiBuffer &other)
{
    m_psz = nullptr;
    Assign(other.m_psz);
}

void CXAnsiBuffer::InitWide(const WCHAR *pszText)
{
    m_psz = nullptr;
    AssignWide(pszText, -1, 1252);
}

// Leaves the pointer as it was, which suits the destructor. After a direct call the object needs
// one of the Init methods before anything else touches it, its destructor included; Clear is the
// form for a buffer that lives on.
void CXAnsiBuffer::Free() { free(m_psz); }

void CXAnsiBuffer::Clear()
{
    free(m_psz);
    m_psz = nullptr;
}

// Makes the block fit n characters and ends the text at n. When it grows, the old terminator stays
// where it was and the bytes behind it are undefined. The slot is blanked, so the length is
// measured again until someone records it. On failure the old block stays in place.
bool CXAnsiBuffer::Resize(int n)
{
    if (n < 0)
        return false;
    char *p = static_cast<char *>(realloc(m_psz, textroom::cbFor<char>(static_cast<size_t>(n))));
    if (!p)
        return false;
    m_psz = p;
    m_psz[n] = 0;
    textroom::BlankSlot(m_psz, n);
    return true;
}

void CXAnsiBuffer::ForgetLength() { textroom::ForgetLength(m_psz); }

// Room for a caller that writes into the block itself. The length is left unrecorded, so Length()
// measures what the caller has written. Text already there is kept up to n.
char *CXAnsiBuffer::Reserve(int n)
{
    const bool fWasNull = m_psz == nullptr;
    if (!Resize(n))
        return nullptr;
    // A new block holds arbitrary bytes up to n; a NUL at the front makes it read as empty until
    // it is filled.
    if (fWasNull)
        m_psz[0] = 0;
    return m_psz;
}

// Takes ownership. The block must come from malloc or realloc, since this class releases and
// resizes it with free and realloc, and its text must be terminated because it is measured here.
void CXAnsiBuffer::Attach(char *pszHeapText)
{
    if (pszHeapText == m_psz)
        return;
    free(m_psz);
    m_psz = pszHeapText;
    textroom::KeepLength(m_psz, Len(m_psz)); /* a block from elsewhere: measured once */
}

// Hands the block to the caller, who must release it with free; the buffer is left null and can be
// used again.
char *CXAnsiBuffer::Detach()
{
    char *p = m_psz;
    m_psz = nullptr;
    return p;
}

const char *CXAnsiBuffer::Text() const { return m_psz ? m_psz : kszEmpty; }
int CXAnsiBuffer::Length() const
{
    if (!m_psz)
        return 0;
    // A negative answer means that no length is recorded, as after Resize or ForgetLength; the
    // text is then measured, and the result is not stored.
    const int n = textroom::nKeptLength(m_psz);
    return n >= 0 ? n : Len(m_psz);
}

// The base of the assignments. A null source gives a null buffer, while a non-null source with n =
// 0 gives an allocated empty text. When memory runs out the old text stays.
void CXAnsiBuffer::AssignBytes(const char *p, int n)
{
    if (!p || n < 0) {
        Clear();
        return;
    }
    char *pCopy = nullptr;
    // Resize may move or shrink the block the source lies in. Assigning "bcd" out of the own text
    // "abcd" therefore goes through a copy.
    if (Inside(p, m_psz, Length())) {
        pCopy = static_cast<char *>(malloc(static_cast<size_t>(n) + 1));
        if (!pCopy)
            return;
        memcpy(pCopy, p, static_cast<size_t>(n));
        p = pCopy;
    }
    // A text of the same length reuses the block and saves the call to the heap.
    if ((!m_psz || Length() != n) && !Resize(n)) {
        free(pCopy);
        return;
    }
    memmove(m_psz, p, static_cast<size_t>(n));
    m_psz[n] = 0;
    textroom::KeepLength(m_psz, nStrLenMaxA(m_psz, n)); /* the bytes may hold a NUL */
    free(pCopy);
}

void CXAnsiBuffer::Assign(const char *pszText)
{
    // Covers the own text as well as null assigned to null; in both cases nothing has to change.
    if (pszText == m_psz)
        return;
    AssignBytes(pszText, Len(pszText));
}

void CXAnsiBuffer::AssignN(const char *pszText, int n)
{
    if (!pszText) {
        Clear();
        return;
    }
    // The count is an upper bound: a NUL within the first n bytes ends the text earlier. A
    // negative n takes the whole terminated text.
    AssignBytes(pszText, n < 0 ? Len(pszText) : nStrLenMaxA(pszText, n));
}

void CXAnsiBuffer::AssignChar(char c)
{
    if (c == 0)
        Clear();
    else
        AssignBytes(&c, 1);
}

// Converts in two passes, first for the size and then into a new block. The old text is freed in
// Attach, so it survives a conversion that yields nothing or a failed allocation.
void CXAnsiBuffer::AssignWide(const WCHAR *pszText, int n, UINT uCodePage)
{
    if (!pszText) {
        Clear();
        return;
    }
    if (n < 0)
        n = static_cast<int>(wcslen(pszText));
    // WideCharToMultiByte fails for a count of 0, so the empty text is made here without it.
    if (n == 0) {
        AssignBytes(kszEmpty, 0);
        return;
    }
    const int cb = WideCharToMultiByte(uCodePage, 0, pszText, n, nullptr, 0, nullptr, nullptr);
    if (cb <= 0)
        return;
    char *p = static_cast<char *>(malloc(static_cast<size_t>(cb) + 1));
    if (!p)
        return;
    const int cbDone = WideCharToMultiByte(uCodePage, 0, pszText, n, p, cb, nullptr, nullptr);
    // With an explicit count the converter writes no terminator; the extra byte of the block is
    // for this one.
    p[cbDone > 0 ? cbDone : 0] = 0;
    Attach(p);
}

// Formats into a block of its own and attaches it last, so arguments may point into the present
// text. If formatting or the heap fails, that text is kept.
void CXAnsiBuffer::FormatV(const char *pszFormat, va_list args)
{
    if (!pszFormat) {
        Clear();
        return;
    }
    int cb = static_cast<int>(nEstimateFormatLengthA(pszFormat, args));
    char *p = static_cast<char *>(malloc(static_cast<size_t>(cb) + 1));
    if (!p)
        return;
    // Formatting uses up a va_list, so each pass works on a fresh copy of args.
    va_list ap;
    va_copy(ap, args);
    int n = _vsnprintf(p, static_cast<size_t>(cb) + 1, pszFormat, ap);
    va_end(ap);
    // A negative answer means the text did not fit. With an estimate of 10 and a text of 25,
    // _vscprintf answers 25 and the second pass writes into 26 bytes.
    if (n < 0) {
        va_copy(ap, args);
        cb = _vscprintf(pszFormat, ap);
        va_end(ap);
        char *pBigger = cb < 0 ? nullptr : static_cast<char *>(realloc(p, static_cast<size_t>(cb) + 1));
        if (!pBigger) {
            free(p);
            return;
        }
        p = pBigger;
        va_copy(ap, args);
        n = _vsnprintf(p, static_cast<size_t>(cb) + 1, pszFormat, ap);
        va_end(ap);
    }
    if (n < 0) {
        free(p);
        return;
    }
    Attach(p);
    // The estimate may have been generous; this gives the surplus back.
    Resize(n);
}

void CXAnsiBuffer::Format(const char *pszFormat, ...)
{
    va_list ap;
    va_start(ap, pszFormat);
    FormatV(pszFormat, ap);
    va_end(ap);
}

CXAnsiBuffer &CXAnsiBuffer::AssignRef(const char *pszText)
{
    Assign(pszText);
    return *this;
}

CXAnsiBuffer &CXAnsiBuffer::AssignBuffer(const CXAnsiBuffer &other)
{
    if (&other != this)
        Assign(other.m_psz);
    return *this;
}

CXAnsiBuffer &CXAnsiBuffer::AssignCharRef(char c)
{
    AssignChar(c);
    return *this;
}

void CXAnsiBuffer::AppendN(const char *pszText, int n)
{
    if (!pszText || n < 1)
        return;
    // A caller may have counted the terminator: AppendN("ab", 3) appends two bytes. One NUL at
    // most is dropped this way.
    if (pszText[n - 1] == 0)
        --n;
    if (IsEmpty()) {
        AssignBytes(pszText, n);
        return;
    }
    AppendBytes(pszText, n);
}

// Callers come here with a text that is not empty. The bytes are added behind it and the new
// length is recorded, so the next append need not measure. If growing fails the old text stays as
// it was.
void CXAnsiBuffer::AppendBytes(const char *pszText, int n)
{
    const int cch = Length();
    // The sum is taken in 64 bits, since two int lengths can overflow an int.
    if (cch + static_cast<int64_t>(n) > INT32_MAX - 1)
        return;
    char *pCopy = nullptr;
    // Growing may move the block. Appending the own text "ab" copies it first and gives "abab".
    if (Inside(pszText, m_psz, cch)) {
        pCopy = static_cast<char *>(malloc(static_cast<size_t>(n) + 1));
        if (!pCopy)
            return;
        memcpy(pCopy, pszText, static_cast<size_t>(n));
        pszText = pCopy;
    }
    char *p = textroom::pGrow(m_psz, cch + n);
    if (p) {
        m_psz = p;
        memcpy(m_psz + cch, pszText, static_cast<size_t>(n));
        m_psz[cch + n] = 0;
        /* The piece may hold a NUL of its own, which then ends the text. */
        textroom::KeepLength(m_psz, cch + nStrLenMaxA(m_psz + cch, n));
    }
    free(pCopy);
}

void CXAnsiBuffer::Append(const char *pszText) { AppendN(pszText, Len(pszText)); }

// A NUL leaves a text as it is, but on an empty buffer it goes to AssignChar, which frees the
// block.
void CXAnsiBuffer::AppendChar(char c)
{
    if (IsEmpty())
        AssignChar(c);
    else if (c != 0)
        AppendN(&c, 1);
}

void CXAnsiBuffer::AppendWide(const WCHAR *pszText, UINT uCodePage)
{
    if (!pszText || pszText[0] == 0)
        return;
    if (IsEmpty()) {
        AssignWide(pszText, -1, uCodePage);
        return;
    }
    CXAnsiBuffer converted;
    converted.AssignWide(pszText, -1, uCodePage);
    Append(converted.m_psz);
}

void CXAnsiBuffer::PrependChar(char c) { Insert(&c, 1, 0); }

// A negative n measures the text. An empty buffer takes the text whatever the index; otherwise a
// negative index is refused and one at or past the end appends. The result is built in a new
// block, so the source may lie in the own text.
void CXAnsiBuffer::Insert(const char *pszText, int n, int nIndex)
{
    if (!pszText)
        return;
    if (n < 0)
        n = Len(pszText);
    const int cch = Length();
    if (cch == 0) {
        AssignN(pszText, n);
        return;
    }
    if (nIndex < 0 || n == 0)
        return;
    if (nIndex >= cch) {
        AppendBytes(pszText, n);
        return;
    }
    char *p = static_cast<char *>(malloc(static_cast<size_t>(cch) + static_cast<size_t>(n) + 1));
    if (!p)
        return;
    memcpy(p, m_psz, static_cast<size_t>(nIndex));
    memcpy(p + nIndex, pszText, static_cast<size_t>(n));
    // The tail is copied with its terminator. "XY" put at 1 in "abc" makes a, XY, bc and the NUL:
    // 3 + 2 + 1 = 6 bytes.
    memcpy(p + nIndex + n, m_psz + nIndex, static_cast<size_t>(cch - nIndex) + 1);
    Attach(p);
}

void CXAnsiBuffer::Delete(int nIndex, int n)
{
    const int cch = Length();
    if (nIndex < 0 || nIndex > cch || n <= 0)
        return;
    // A count that reaches the end just cuts the text at nIndex. The 64-bit sum lets callers pass
    // a huge n for "all the rest".
    if (nIndex + static_cast<int64_t>(n) >= cch) {
        Resize(nIndex);
        return;
    }
    // Deleting 3 at 2 from "abcdefgh" moves "fgh" down to 2; Resize(5) then writes the NUL behind
    // "abfgh".
    memmove(m_psz + nIndex, m_psz + nIndex + n, static_cast<size_t>(cch - nIndex - n));
    Resize(cch - n);
}

int CXAnsiBuffer::Truncate(int n)
{
    const int cch = Length();
    if (n >= 0 && n <= cch && m_psz) {
        m_psz[n] = 0;
        Resize(n);
    }
    return cch;
}

void CXAnsiBuffer::SetLengthFill(int n, char c)
{
    const int cch = Length();
    if (n < 0 || !Resize(n))
        return;
    // Overwrites the old terminator at cch and the undefined bytes up to n; Resize has set the NUL
    // at n. For a shorter n the loop does not run and the text is just cut.
    for (int i = cch; i < n; ++i)
        m_psz[i] = c;
}

void CXAnsiBuffer::ReplaceRange(int nIndex, int n, const char *pszText)
{
    const int cch = Length();
    if (cch == 0 || nIndex < 0 || nIndex > cch)
        return;
    // A negative count, or one past the end, means up to the end.
    if (n < 0 || nIndex + static_cast<int64_t>(n) > cch)
        n = cch - nIndex;
    const int cbText = Len(pszText);
    char *p = static_cast<char *>(malloc(static_cast<size_t>(cch - n + cbText) + 1));
    if (!p)
        return;
    memcpy(p, m_psz, static_cast<size_t>(nIndex));
    if (cbText > 0)
        memcpy(p + nIndex, pszText, static_cast<size_t>(cbText));
    // "X" over 3 characters at 2 in "abcdef" takes 6 - 3 + 1 = 4 bytes and the NUL, giving "abXf".
    // A null pszText removes the range, and nIndex equal to the length appends.
    memcpy(p + nIndex + cbText, m_psz + nIndex + n, static_cast<size_t>(cch - nIndex - n) + 1);
    Attach(p);
}

int CXAnsiBuffer::ReplaceChar(char cOld, char cNew, int nStart)
{
    const int cch = Length();
    // A NUL written into the text shortens it, so the recorded length must go. The loop and the
    // answer still use the length from before.
    if (cNew == 0)
        ForgetLength();
    for (int i = nStart < 0 ? 0 : nStart; i < cch; ++i)
        if (m_psz[i] == cOld)
            m_psz[i] = cNew;
    return cch;
}

// Counts the matches first, so that the result is allocated once at its exact size, then copies
// the pieces across. Both arguments may lie in the own text, since that is freed only at the end.
// Matches do not overlap and the inserted text is not searched again.
void CXAnsiBuffer::Replace(const char *pszFind, const char *pszWith)
{
    const int cch = Length();
    const int cbFind = Len(pszFind);
    if (cch == 0 || cbFind == 0)
        return;
    int nCount = 0;
    for (const char *p = strstr(m_psz, pszFind); p; p = strstr(p + cbFind, pszFind))
        ++nCount;
    if (nCount == 0)
        return;
    const int cbWith = Len(pszWith);
    // Replacing "-" by "+=" in "a-b-c" gives 5 + 2 * (2 - 1) = 7. The 64-bit product keeps many
    // long replacements from overflowing.
    const int64_t cbNew = cch + static_cast<int64_t>(nCount) * (cbWith - cbFind);
    if (cbNew > INT32_MAX - 1)
        return;
    char *pOut = static_cast<char *>(malloc(static_cast<size_t>(cbNew) + 1));
    if (!pOut)
        return;
    char *q = pOut;
    const char *pFrom = m_psz;
    for (const char *p = strstr(m_psz, pszFind); p; p = strstr(pFrom, pszFind)) {
        memcpy(q, pFrom, static_cast<size_t>(p - pFrom));
        q += p - pFrom;
        if (cbWith > 0)
            memcpy(q, pszWith, static_cast<size_t>(cbWith));
        q += cbWith;
        pFrom = p + cbFind;
    }
    strcpy(q, pFrom);
    Attach(pOut);
}

void CXAnsiBuffer::TrimRightSpaces()
{
    if (!m_psz)
        return;
    // The helper edits the text in place and knows nothing of the recorded length. Forgetting it
    // first makes Length() measure the shortened text, to which Resize then fits the block.
    ForgetLength();
    TrimRightCharA(m_psz, ' ');
    Resize(Length());
}

void CXAnsiBuffer::Trim()
{
    if (!m_psz)
        return;
    ForgetLength();
    TrimSpacesA(m_psz);
    Resize(Length());
}

void CXAnsiBuffer::TrimLeftChar(char c)
{
    if (!m_psz)
        return;
    ForgetLength();
    TrimLeftCharA(m_psz, c);
    Resize(Length());
}

void CXAnsiBuffer::TrimRightChar(char c)
{
    if (!m_psz)
        return;
    ForgetLength();
    TrimRightCharA(m_psz, c);
    Resize(Length());
}

void CXAnsiBuffer::MakeUpper()
{
    for (int i = 0, n = Length(); i < n; ++i)
        m_psz[i] = static_cast<char>(toupper(static_cast<uint8_t>(m_psz[i])));
}

void CXAnsiBuffer::MakeLower()
{
    for (int i = 0, n = Length(); i < n; ++i)
        m_psz[i] = static_cast<char>(tolower(static_cast<uint8_t>(m_psz[i])));
}

void CXAnsiBuffer::Map(DWORD dwFlags)
{
    const int cch = Length();
    if (cch == 0)
        return;
    char *p = static_cast<char *>(malloc(static_cast<size_t>(cch) + 1));
    if (!p)
        return;
    int n = nMapStringA(dwFlags, p, cch + 1, m_psz, cch);
    // A result shorter than the source is ended at its own length; otherwise the terminator goes
    // to cch, the last byte of the block.
    p[n >= 0 && n < cch ? n : cch] = 0;
    Attach(p);
    Resize(Length());
}

int CXAnsiBuffer::FindChar(char c, int nStart) const
{
    const int cch = Length();
    // The terminator is not searched, so looking for a NUL answers -1.
    for (int i = nStart < 0 ? 0 : nStart; i < cch; ++i)
        if (m_psz[i] == c)
            return i;
    return -1;
}

int CXAnsiBuffer::ReverseFindChar(char c) const
{
    for (int i = Length() - 1; i >= 0; --i)
        if (m_psz[i] == c)
            return i;
    return -1;
}

int CXAnsiBuffer::Find(const char *pszText, int nStart) const
{
    const int cch = Length();
    if (cch == 0 || nStart < 0 || nStart > cch || !pszText)
        return -1;
    // An empty pszText is found at nStart itself; in an empty buffer nothing is found, not even
    // that.
    const char *p = strstr(m_psz + nStart, pszText);
    return p ? static_cast<int>(p - m_psz) : -1;
}

int CXAnsiBuffer::FindNoCase(const char *pszText, int nStart) const
{
    const int cch = Length();
    const int cbText = Len(pszText);
    if (cch == 0 || nStart < 0 || nStart > cch || !pszText)
        return -1;
    // An empty pszText matches at nStart, as in Find. The bound keeps every comparison within the
    // text.
    for (int i = nStart; i + cbText <= cch; ++i) {
        int k = 0;
        while (k < cbText && toupper(static_cast<uint8_t>(m_psz[i + k])) == toupper(static_cast<uint8_t>(pszText[k])))
            ++k;
        if (k == cbText)
            return i;
    }
    return -1;
}

int CXAnsiBuffer::ReverseFind(const char *pszText) const
{
    const int cch = Length();
    const int cbText = Len(pszText);
    if (cch == 0 || !pszText)
        return -1;
    // Tries the last possible place first, so an empty pszText is found at the length of the text.
    for (int i = cch - cbText; i >= 0; --i)
        if (memcmp(m_psz + i, pszText, static_cast<size_t>(cbText)) == 0)
            return i;
    return -1;
}

int CXAnsiBuffer::FindOneOf(const char *pszSet) const
{
    if (IsEmpty() || !pszSet)
        return -1;
    const char *p = strpbrk(m_psz, pszSet);
    return p ? static_cast<int>(p - m_psz) : -1;
}

int CXAnsiBuffer::CountOf(const char *pszText) const
{
    const int cbText = Len(pszText);
    if (IsEmpty() || cbText == 0)
        return 0;
    int n = 0;
    // Goes on behind each match, so "aa" counts twice in "aaaa", not three times.
    for (const char *p = strstr(m_psz, pszText); p; p = strstr(p + cbText, pszText))
        ++n;
    return n;
}

BOOL CXAnsiBuffer::Equals(const char *pszText) const { return strcmp(Text(), pszText ? pszText : kszEmpty) == 0; }
BOOL CXAnsiBuffer::EqualsNoCase(const char *pszText) const { return _stricmp(Text(), pszText ? pszText : kszEmpty) == 0; }

BOOL CXAnsiBuffer::StartsWith(const char *pszText) const
{
    const int cb = Len(pszText);
    // A null or empty prefix fits every text. The test for 0 also keeps strncmp away from a null
    // m_psz.
    return cb <= Length() && (cb == 0 || strncmp(m_psz, pszText, static_cast<size_t>(cb)) == 0);
}

BOOL CXAnsiBuffer::EndsWith(const char *pszText) const
{
    const int cch = Length();
    const int cb = Len(pszText);
    return cb <= cch && (cb == 0 || strcmp(m_psz + cch - cb, pszText) == 0);
}

BOOL CXAnsiBuffer::StartsWithNoCase(const char *pszText) const
{
    const int cb = Len(pszText);
    return cb <= Length() && (cb == 0 || _strnicmp(m_psz, pszText, static_cast<size_t>(cb)) == 0);
}

BOOL CXAnsiBuffer::EndsWithNoCase(const char *pszText) const
{
    const int cch = Length();
    const int cb = Len(pszText);
    return cb <= cch && (cb == 0 || _stricmp(m_psz + cch - cb, pszText) == 0);
}

void CXAnsiBuffer::Mid(int nStart, int n, CXAnsiBuffer &out) const
{
    const int cch = Length();
    // Built apart and moved into out last, so out may be this very buffer.
    CXAnsiBuffer result;
    if (cch > 0 && nStart >= 0 && nStart < cch) {
        // Mid(2, 9) of "abcd" is cut to the 2 characters left. A start outside the text leaves the
        // result null.
        if (n < 0 || nStart + static_cast<int64_t>(n) > cch)
            n = cch - nStart;
        result.AssignBytes(m_psz + nStart, n);
    }
    out = static_cast<CXAnsiBuffer &&>(result);
}

void CXAnsiBuffer::Left(int n, CXAnsiBuffer &out) const { Mid(0, n < 0 ? 0 : n, out); }

void CXAnsiBuffer::Right(int n, CXAnsiBuffer &out) const
{
    const int cch = Length();
    CXAnsiBuffer result;
    if (n < 0)
        n = 0;
    if (n > cch)
        n = cch;
    /* Unlike the wide buffer, zero bytes still give an allocated empty text. */
    result.AssignBytes(n > 0 ? m_psz + cch - n : kszEmpty, n);
    out = static_cast<CXAnsiBuffer &&>(result);
}

void CXAnsiBuffer::RightFrom(int nStart, CXAnsiBuffer &out) const { Mid(nStart, -1, out); }

void CXAnsiBuffer::SpanIncluding(const char *pszSet, CXAnsiBuffer &out) const
{
    CXAnsiBuffer result;
    if (!IsEmpty())
        result.AssignBytes(m_psz, static_cast<int>(strspn(m_psz, pszSet ? pszSet : kszEmpty)));
    out = static_cast<CXAnsiBuffer &&>(result);
}

void CXAnsiBuffer::Concat(const char *pszText, CXAnsiBuffer &out) const
{
    CXAnsiBuffer result;
    // The buffer takes over the joined heap text and frees it later.
    result.Attach(pszConcatA(m_psz, pszText));
    out = static_cast<CXAnsiBuffer &&>(result);
}

// Finds field n, counted from 0, without copying: the answers point into the buffer and hold until
// it is changed. In "a;b;;c" field 2 is found with length 0, while field 4 answers FALSE. A null
// buffer has no field at all, an allocated empty one has an empty field 0.
BOOL CXAnsiBuffer::FindField(int n, const char *pszSeparator, const char **ppStart, int *pnLength) const
{
    if (!m_psz || !pszSeparator || n < 0)
        return FALSE;
    const size_t cbSeparator = strlen(pszSeparator);
    // An empty separator divides nothing, so field 0 is the whole text and no other field exists.
    if (cbSeparator == 0 && n > 0)
        return FALSE;
    const char *pStart = m_psz;
    const char *pNext = cbSeparator ? strstr(pStart, pszSeparator) : nullptr;
    for (int i = 0; i < n; ++i) {
        if (!pNext)
            return FALSE;
        pStart = pNext + cbSeparator;
        pNext = strstr(pStart, pszSeparator);
    }
    if (ppStart)
        *ppStart = pStart;
    if (pnLength)
        *pnLength = pNext ? static_cast<int>(pNext - pStart) : Len(pStart);
    return TRUE;
}

BOOL CXAnsiBuffer::GetField(int n, const char *pszSeparator, CXAnsiBuffer &out) const
{
    const char *pStart = nullptr;
    int cb = 0;
    if (!FindField(n, pszSeparator, &pStart, &cb))
        return FALSE;
    CXAnsiBuffer result;
    // An empty field gives an allocated empty text. The copy is finished before out is replaced,
    // since out may be this buffer.
    result.AssignN(pStart, cb);
    out = static_cast<CXAnsiBuffer &&>(result);
    return TRUE;
}
