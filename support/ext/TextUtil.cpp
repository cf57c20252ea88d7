/*
 * Text utilities on plain strings (see TextUtil.h).
 *
 * Most functions exist for UTF-16 and 8-bit text with the same rules, so they are written once
 * over the unit type; the few places where the two differ (the space class, case-blind
 * comparison) go through small overloads.
 */
#include "TextUtil.h"

#include <cstdlib>
#include <cstring>

namespace {

// Does plain string work in templates, with the exported W and A functions choosing the unit type.
// Lengths come from Len, which gives 0 for a null pointer, and many routines rely on that to
// accept null. Trimming and padding change the caller's buffer in place, while copying and
// appending take a capacity that includes the NUL. Joining and replacing return malloc blocks that
// the caller must release with free or FreeMemory. Searches return a pointer into the caller's own
// text, or null when nothing is found.
size_t Len(const WCHAR *psz) { return psz ? wcslen(psz) : 0; }
size_t Len(const char *psz) { return psz ? strlen(psz) : 0; }

bool IsSpace(WCHAR c) { return iswctype(c, _SPACE) != 0; }
// _isctype expects a value from 0 to 255, so the byte is made unsigned first; a char above 127
// could otherwise arrive as a negative number.
bool IsSpace(char c) { return _isctype(static_cast<uint8_t>(c), _SPACE) != 0; }

template <class C>
void TrimRightSpaces(C *psz)
{
    if (!psz)
        return;
    size_t n = Len(psz);
    while (n > 0 && IsSpace(psz[n - 1]))
        --n;
    psz[n] = 0;
}

// Shared by the space and single-character trims, which differ only in the test passed in. The NUL
// is checked before the test, so the scan stops at the end even when c is 0.
template <class C>
void TrimLeftWhile(C *psz, bool (*pfnTest)(C, C), C c)
{
    if (!psz)
        return;
    size_t i = 0;
    while (psz[i] != 0 && pfnTest(psz[i], c))
        ++i;
    // The + 1 moves the NUL together with the text. memmove is needed because source and
    // destination overlap.
    if (i > 0)
        memmove(psz, psz + i, (Len(psz + i) + 1) * sizeof(C));
}

template <class C>
bool SpaceTest(C c, C) { return IsSpace(c); }
template <class C>
bool EqualTest(C c, C cWanted) { return c == cWanted; }

// Returns the length before trimming, not the new one: "a--" trimmed of '-' becomes "a" and the
// answer is 3. A caller can compare it with the new length to see whether anything was removed.
template <class C>
int TrimRightChar(C *psz, C c)
{
    if (!psz)
        return 0;
    const size_t nOld = Len(psz);
    size_t n = nOld;
    while (n > 0 && psz[n - 1] == c)
        --n;
    psz[n] = 0;
    return static_cast<int>(nOld);
}

// Compacts in one pass. The write position never gets ahead of the read position, so no unit is
// overwritten before it has been read.
template <class C>
void RemoveSpaces(C *psz)
{
    if (!psz)
        return;
    C *pOut = psz;
    for (const C *p = psz; *p != 0; ++p)
        if (!IsSpace(*p))
            *pOut++ = *p;
    *pOut = 0;
}

// n is the size of the buffer with its NUL, not the width of the text. "ab" with n = 5 and c = '.'
// becomes "ab..", four units and the NUL. A text of n units or more is cut to n - 1.
template <class C>
void PadRight(C *psz, int n, C c)
{
    if (!psz || n < 1)
        return;
    size_t cch = Len(psz);
    for (; cch < static_cast<size_t>(n - 1); ++cch)
        psz[cch] = c;
    psz[n - 1] = 0;
}

// Copies until the first of three limits: room for capacity - 1 units, n units when n is not
// negative, or the NUL of the source. It returns the units copied without the NUL, so "abcdef"
// into a capacity of 4 stores "abc" and gives 3. A null source leaves an empty text.
template <class C>
int CopyString(C *pszBuffer, int cCapacity, const C *pszText, int n)
{
    if (!pszBuffer || cCapacity <= 0)
        return 0;
    size_t cCopy = 0;
    const size_t cMax = static_cast<size_t>(cCapacity - 1);
    while (pszText && cCopy < cMax && (n < 0 || cCopy < static_cast<size_t>(n)) && pszText[cCopy] != 0)
        ++cCopy;
    // memmove allows the source to lie within the destination buffer.
    if (cCopy > 0)
        memmove(pszBuffer, pszText, cCopy * sizeof(C));
    pszBuffer[cCopy] = 0;
    return static_cast<int>(cCopy);
}

// Returns the number of units added, not the total length. A buffer of 8 holding "abc" passes a
// capacity of 5 to CopyString, so at most 4 more units fit before the NUL.
template <class C>
int AppendString(C *pszBuffer, int cCapacity, const C *pszText, int n)
{
    if (!pszBuffer || cCapacity <= 0)
        return 0;
    size_t cContent = 0;
    while (cContent < static_cast<size_t>(cCapacity) && pszBuffer[cContent] != 0)
        ++cContent;
    // No NUL within the capacity means that there is no end to append to; the buffer is left as it
    // was.
    if (cContent >= static_cast<size_t>(cCapacity))
        return 0;
    return CopyString(pszBuffer + cContent, cCapacity - static_cast<int>(cContent), pszText, n);
}

template <class C>
int StrLenMax(const C *psz, int n)
{
    int cch = 0;
    while (psz && cch < n && psz[cch] != 0)
        ++cch;
    return cch;
}

// n excludes the terminator, for which one more unit is added. The block is not initialised, so
// each caller must write its own NUL.
template <class C>
C *Alloc(size_t n)
{
    return static_cast<C *>(malloc((n + 1) * sizeof(C)));
}

// The block has n + 1 units whatever the length of the source, and the part after the text is
// filled with zeros. "ab" with n = 4 gives 'a', 'b' and three zeros, leaving room to grow to 4
// units. A null source gives a block of zeros, not null.
template <class C>
C *DuplicateN(int n, const C *psz)
{
    if (n < 0)
        return nullptr;
    C *p = Alloc<C>(static_cast<size_t>(n));
    if (!p)
        return nullptr;
    size_t i = 0;
    for (; psz && i < static_cast<size_t>(n) && psz[i] != 0; ++i)
        p[i] = psz[i];
    for (; i <= static_cast<size_t>(n); ++i)
        p[i] = 0;
    return p;
}

// Measures first and copies afterwards, so one allocation is enough. Null entries count as empty
// and are skipped before memcpy, which must not be given a null pointer.
template <class C>
C *Concat(const C *const *apsz, int nCount)
{
    size_t cTotal = 0;
    for (int i = 0; i < nCount; ++i)
        cTotal += Len(apsz[i]);
    C *p = Alloc<C>(cTotal);
    if (!p)
        return nullptr;
    size_t iOut = 0;
    for (int i = 0; i < nCount; ++i) {
        const size_t c = Len(apsz[i]);
        if (c > 0)
            memcpy(p + iOut, apsz[i], c * sizeof(C));
        iOut += c;
    }
    p[iOut] = 0;
    return p;
}

/* First occurrence of find that lies within the first n units (n < 0: anywhere). */
template <class C>
C *FindIn(const C *pszText, const C *pszFind, int n)
{
    if (!pszText)
        return nullptr;
    const size_t cFind = Len(pszFind);
    if (cFind == 0)
        return const_cast<C *>(pszText);
    for (size_t i = 0; pszText[i] != 0; ++i) {
        // The whole match must lie within n, not just its start: with n = 5 and a search text of 3
        // units, the last start tried is 2.
        if (n >= 0 && i + cFind > static_cast<size_t>(n))
            return nullptr;
        if (memcmp(pszText + i, pszFind, cFind * sizeof(C)) == 0)
            return const_cast<C *>(pszText + i);
    }
    return nullptr;
}

template <class C>
C *ReverseFind(const C *pszText, int nStart, const C *pszFind)
{
    if (!pszText || nStart < 0)
        return nullptr;
    const size_t cText = Len(pszText);
    const size_t cFind = Len(pszFind);
    // nStart is the last position at which a match may begin, so the match itself can reach beyond
    // it. Starts too close to the end of the text are skipped before memcmp, which keeps the
    // comparison inside the text and lets nStart exceed the length.
    for (int i = nStart; i >= 0; --i) {
        if (static_cast<size_t>(i) + cFind > cText)
            continue;
        if (cFind == 0 || memcmp(pszText + i, pszFind, cFind * sizeof(C)) == 0)
            return const_cast<C *>(pszText + i);
    }
    return nullptr;
}

template <class C>
C *ReverseFindChar(const C *pszText, int nStart, C c)
{
    if (!pszText || nStart < 0)
        return nullptr;
    const size_t cText = Len(pszText);
    // i stands one past the first unit to examine, because the loop steps down before it reads.
    // With "abcabc" and nStart = 2 the search covers indexes 2 to 0; an nStart beyond the end
    // starts at the last unit.
    size_t i = static_cast<size_t>(nStart) < cText ? static_cast<size_t>(nStart) + 1 : cText;
    while (i > 0) {
        --i;
        if (pszText[i] == c)
            return const_cast<C *>(pszText + i);
    }
    return nullptr;
}

// Only tab, line feed, carriage return and space count as blank, a narrower set than IsSpace may
// accept. A null or empty text is blank.
template <class C>
BOOL IsBlankText(const C *psz)
{
    for (; psz && *psz != 0; ++psz)
        if (*psz != 9 && *psz != 10 && *psz != 13 && *psz != 32)
            return FALSE;
    return TRUE;
}

int AsciiLower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// Accepts a text that begins with either six-unit signature, with letters in either case. Both
// candidates are followed in one pass, and a NUL within the first six units ends it with FALSE, so
// a short text is not read past its end.
template <class C>
BOOL IsRtf(const C *psz)
{
    if (!psz)
        return FALSE;
    static const char kszRtf1[] = "{\\rtf1";
    static const char kszRtfBrace[] = "{\\rtf{";
    bool f1 = true;
    bool f2 = true;
    for (int i = 0; i < 6; ++i) {
        // The mask removes the sign extension of an 8-bit char before the comparison.
        const int c = AsciiLower(static_cast<int>(psz[i]) & (sizeof(C) == 1 ? 0xFF : 0xFFFF));
        f1 = f1 && c == kszRtf1[i];
        f2 = f2 && c == kszRtfBrace[i];
        if (psz[i] == 0)
            return FALSE;
    }
    return f1 || f2;
}

} // namespace

void TrimRightSpacesW(WCHAR *psz) { TrimRightSpaces(psz); }
void TrimRightSpacesA(char *psz) { TrimRightSpaces(psz); }
void TrimLeftSpacesW(WCHAR *psz) { TrimLeftWhile<WCHAR>(psz, SpaceTest<WCHAR>, 0); }
void TrimLeftSpacesA(char *psz) { TrimLeftWhile<char>(psz, SpaceTest<char>, 0); }
// Trimming the right end first leaves less text to move to the front. A text of spaces only is
// already empty when the left trim starts.
void TrimSpacesW(WCHAR *psz)
{
    TrimRightSpacesW(psz);
    TrimLeftSpacesW(psz);
}
void TrimSpacesA(char *psz)
{
    TrimRightSpacesA(psz);
    TrimLeftSpacesA(psz);
}
int TrimRightCharW(WCHAR *psz, WCHAR c) { return TrimRightChar(psz, c); }
int TrimRightCharA(char *psz, char c) { return TrimRightChar(psz, c); }
void TrimLeftCharW(WCHAR *psz, WCHAR c) { TrimLeftWhile<WCHAR>(psz, EqualTest<WCHAR>, c); }
void TrimLeftCharA(char *psz, char c) { TrimLeftWhile<char>(psz, EqualTest<char>, c); }
void TrimCharW(WCHAR *psz, WCHAR c)
{
    TrimRightCharW(psz, c);
    TrimLeftCharW(psz, c);
}
void RemoveSpacesW(WCHAR *psz) { RemoveSpaces(psz); }
void RemoveSpacesA(char *psz) { RemoveSpaces(psz); }
void PadRightW(WCHAR *psz, int n, WCHAR c) { PadRight(psz, n, c); }
void PadRightA(char *psz, int n, char c) { PadRight(psz, n, c); }

// nMode chooses what is kept around the three dots: 0 the start, 1 both ends, 2 the end. pszDst
// needs nMax + 1 units when the text is shortened.
void AbbreviateW(WCHAR *pszDst, const WCHAR *pszText, int nMax, int nMode)
{
    if (!pszDst)
        return;
    const size_t cch = Len(pszText);
    // A text that fits is copied whole. With an unknown mode, or an nMax from 0 to 2 that leaves
    // no room for dots, it is just cut to nMax units; a negative nMax sets no limit.
    if (nMax < 3 || nMode < 0 || nMode > 2 || cch <= static_cast<size_t>(nMax)) {
        const size_t cCopy = nMax >= 0 && cch > static_cast<size_t>(nMax) ? static_cast<size_t>(nMax) : cch;
        if (cCopy > 0)
            memmove(pszDst, pszText, cCopy * sizeof(WCHAR));
        pszDst[cCopy] = 0;
        return;
    }
    size_t cHead = 0;
    size_t cTail = 0;
    if (nMode == 0)
        cHead = static_cast<size_t>(nMax - 3);
    else if (nMode == 1)
        cHead = static_cast<size_t>((nMax - 3) / 2), cTail = static_cast<size_t>((nMax - 2) / 2);
    else
        cTail = static_cast<size_t>(nMax - 3);
    WCHAR *p = pszDst;
    memmove(p, pszText, cHead * sizeof(WCHAR));
    p += cHead;
    for (int i = 0; i < 3; ++i)
        *p++ = u'.';
    memmove(p, pszText + cch - cTail, cTail * sizeof(WCHAR));
    p[cTail] = 0;
}

int nCopyStringW(WCHAR *pszBuffer, int cchCapacity, const WCHAR *pszText, int n) { return CopyString(pszBuffer, cchCapacity, pszText, n); }
int nCopyStringA(char *pszBuffer, int cbCapacity, const char *pszText, int n) { return CopyString(pszBuffer, cbCapacity, pszText, n); }
int nAppendStringW(WCHAR *pszBuffer, int cchCapacity, const WCHAR *pszText, int n) { return AppendString(pszBuffer, cchCapacity, pszText, n); }
int nAppendStringA(char *pszBuffer, int cbCapacity, const char *pszText, int n) { return AppendString(pszBuffer, cbCapacity, pszText, n); }
/* The whole text when it fits, else capacity - 1 characters: the same as an unlimited copy. */
int nCopyTruncateW(WCHAR *pszBuffer, int cchCapacity, const WCHAR *pszText) { return CopyString(pszBuffer, cchCapacity, pszText, -1); }
int nCopyTruncateA(char *pszBuffer, int cbCapacity, const char *pszText) { return CopyString(pszBuffer, cbCapacity, pszText, -1); }
int nAppendTruncateW(WCHAR *pszBuffer, int cchCapacity, const WCHAR *pszText) { return AppendString(pszBuffer, cchCapacity, pszText, -1); }
int nStrLenMaxW(const WCHAR *psz, int n) { return StrLenMax(psz, n); }
int nStrLenMaxA(const char *psz, int n) { return StrLenMax(psz, n); }
int nStrLenSafeW(const WCHAR *psz) { return static_cast<int>(Len(psz)); }
int nStrLenSafeA(const char *psz) { return static_cast<int>(Len(psz)); }

WCHAR *pszAllocWide(int n) { return n < 0 ? nullptr : Alloc<WCHAR>(static_cast<size_t>(n)); }
char *pszAllocAnsi(int n) { return n < 0 ? nullptr : Alloc<char>(static_cast<size_t>(n)); }
WCHAR *pszDuplicateW(const WCHAR *psz) { return pszDuplicate(psz); }
// A null source gives null here, whereas pszDuplicateNA gives a block of zeros for it.
char *pszDuplicateA(const char *psz) { return psz ? DuplicateN(static_cast<int>(Len(psz)), psz) : nullptr; }
WCHAR *pszDuplicateNW(int n, const WCHAR *psz) { return DuplicateN(n, psz); }
char *pszDuplicateNA(int n, const char *psz) { return DuplicateN(n, psz); }

WCHAR *pszDuplicateNUnaligned(int n, const WCHAR *psz)
{
    if (n < 0)
        return nullptr;
    WCHAR *p = Alloc<WCHAR>(static_cast<size_t>(n));
    if (!p)
        return nullptr;
    if (psz)
        wcsncpyUnaligned(p, psz, static_cast<size_t>(n));
    else
        memset(p, 0, static_cast<size_t>(n) * sizeof(WCHAR));
    // The terminator is written here, so the result ends by index n whatever the copy above left
    // there.
    p[n] = 0;
    return p;
}

WCHAR *pszConcatW(const WCHAR *a, const WCHAR *b)
{
    const WCHAR *apsz[] = {a, b};
    return Concat(apsz, 2);
}

char *pszConcatA(const char *a, const char *b)
{
    const char *apsz[] = {a, b};
    return Concat(apsz, 2);
}

WCHAR *pszConcat3W(const WCHAR *a, const WCHAR *b, const WCHAR *c)
{
    const WCHAR *apsz[] = {a, b, c};
    return Concat(apsz, 3);
}

// The dot is added even when the extension is null or empty: "name" then becomes "name.".
WCHAR *pszJoinWithDotW(const WCHAR *pszName, const WCHAR *pszExtension) { return pszConcat3W(pszName, u".", pszExtension); }

// Returns a new text even when nothing matched, which is then a plain copy. Null means an empty
// text, an empty search text or a failed allocation. A null pszWith deletes the matches.
WCHAR *pszReplaceAllW(const WCHAR *pszText, const WCHAR *pszFind, const WCHAR *pszWith)
{
    const size_t cText = Len(pszText);
    const size_t cFind = Len(pszFind);
    const size_t cWith = Len(pszWith);
    if (cText == 0 || cFind == 0)
        return nullptr;
    size_t nCount = 0;
    for (const WCHAR *p = wcsstr(pszText, pszFind); p; p = wcsstr(p + cFind, pszFind))
        ++nCount;
    // The count and the replacement step over matches in the same way, so this size is exact.
    // Replacing "x" by "--" in "axbx" takes 4 - 2 + 4 = 6 units, and Alloc adds the NUL.
    WCHAR *pResult = Alloc<WCHAR>(cText - nCount * cFind + nCount * cWith);
    if (!pResult)
        return nullptr;
    WCHAR *pOut = pResult;
    const WCHAR *pFrom = pszText;
    for (const WCHAR *p = wcsstr(pszText, pszFind); p; p = wcsstr(pFrom, pszFind)) {
        memcpy(pOut, pFrom, static_cast<size_t>(p - pFrom) * sizeof(WCHAR));
        pOut += p - pFrom;
        if (cWith > 0)
            memcpy(pOut, pszWith, cWith * sizeof(WCHAR));
        pOut += cWith;
        pFrom = p + cFind;
    }
    const size_t cRest = Len(pFrom);
    // Copies what follows the last match together with its NUL, which ends the result.
    memcpy(pOut, pFrom, (cRest + 1) * sizeof(WCHAR));
    return pResult;
}

// *ppsz must be null or a heap block, since it is freed. The new text must not lie in that block,
// because it is released before the copy is made.
BOOL bSetToCopy(WCHAR **ppsz, const WCHAR *pszText)
{
    if (!ppsz)
        return FALSE;
    free(*ppsz);
    *ppsz = pszDuplicate(pszText);
    return *ppsz != nullptr;
}

BOOL bReallocBytes(void **ppv, size_t cb)
{
    if (!ppv)
        return FALSE;
    // A size of 0 is raised to 1, since realloc with 0 may free the block and return null, which
    // would look like a failure. On a real failure *ppv still holds the old, valid block.
    void *pv = realloc(*ppv, cb == 0 ? 1 : cb);
    if (!pv)
        return FALSE;
    *ppv = pv;
    return TRUE;
}

// n is the full number of units, and no room is added for a NUL as Alloc does. The pointer goes
// through a local void * because a WCHAR ** cannot be passed as a void **.
BOOL bReallocWide(WCHAR **ppsz, size_t n)
{
    if (!ppsz)
        return FALSE;
    void *pv = *ppsz;
    if (!bReallocBytes(&pv, n * sizeof(WCHAR)))
        return FALSE;
    *ppsz = static_cast<WCHAR *>(pv);
    return TRUE;
}

void FreeIfNotNull(void *pv)
{
    if (pv)
        free(pv);
}

void FreeMemory(void *pv) { free(pv); }

// CharUpperW treats an argument whose high-order part is zero as a single character and returns it
// in upper case, so no buffer is needed. A null search text gives null here, while pszFindNoCaseW2
// returns the start of the text for it.
WCHAR *pszFindNoCaseW(const WCHAR *pszText, const WCHAR *pszFind)
{
    if (!pszText || !pszFind)
        return nullptr;
    const size_t cFind = Len(pszFind);
    for (const WCHAR *p = pszText; *p != 0; ++p) {
        size_t i = 0;
        while (i < cFind && p[i] != 0 &&
               CharUpperW(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(p[i]))) ==
                   CharUpperW(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(pszFind[i]))))
            ++i;
        if (i == cFind)
            return const_cast<WCHAR *>(p);
    }
    // Reached with an empty search text only when pszText is empty too, since the loop then never
    // runs.
    return cFind == 0 ? const_cast<WCHAR *>(pszText) : nullptr;
}

WCHAR *pszFindNoCaseW2(const WCHAR *pszText, const WCHAR *pszFind)
{
    if (!pszText)
        return nullptr;
    const size_t cFind = Len(pszFind);
    if (cFind == 0)
        return const_cast<WCHAR *>(pszText);
    for (const WCHAR *p = pszText; *p != 0; ++p)
        if (_wcsnicmp(p, pszFind, cFind) == 0)
            return const_cast<WCHAR *>(p);
    return nullptr;
}

char *pszFindNoCaseNA(const char *pszText, const char *pszFind, int n)
{
    if (!pszText)
        return nullptr;
    const size_t cFind = Len(pszFind);
    if (cFind == 0)
        return const_cast<char *>(pszText);
    for (size_t i = 0; pszText[i] != 0 && (n < 0 || i + cFind <= static_cast<size_t>(n)); ++i)
        if (_strnicmp(pszText + i, pszFind, cFind) == 0)
            return const_cast<char *>(pszText + i);
    return nullptr;
}

WCHAR *pszFindInW(const WCHAR *pszText, const WCHAR *pszFind, int n) { return FindIn(pszText, pszFind, n); }
char *pszFindNA(const char *pszText, const char *pszFind, int n) { return FindIn(pszText, pszFind, n); }
WCHAR *pszReverseFindW(const WCHAR *pszText, int nStart, const WCHAR *pszFind) { return ReverseFind(pszText, nStart, pszFind); }
char *pszReverseFindA(const char *pszText, int nStart, const char *pszFind) { return ReverseFind(pszText, nStart, pszFind); }
WCHAR *pszReverseFindCharW(const WCHAR *pszText, int nStart, WCHAR c) { return ReverseFindChar(pszText, nStart, c); }
char *pszReverseFindCharA(const char *pszText, int nStart, char c) { return ReverseFindChar(pszText, nStart, c); }

// Scans from the end, so the result is the last unit that belongs to the set. With the set "/\"
// this finds the last separator of a path of either style.
WCHAR *pszReverseFindOneOfW(const WCHAR *pszText, const WCHAR *pszSet)
{
    if (!pszText || Len(pszSet) == 0)
        return nullptr;
    for (size_t i = Len(pszText); i > 0; --i)
        if (wcschr(pszSet, pszText[i - 1]))
            return const_cast<WCHAR *>(pszText + i - 1);
    return nullptr;
}

BOOL bIsDigitChar(WCHAR c) { return c >= u'0' && c <= u'9'; }
int nDigitValue(WCHAR c) { return c - u'0'; }

// A null or empty text counts as all digits, so a caller that needs a number must check for
// content separately.
BOOL bIsDigitsW(const WCHAR *psz)
{
    for (; psz && *psz != 0; ++psz)
        if (!bIsDigitChar(*psz))
            return FALSE;
    return TRUE;
}

BOOL bIsUpperAscii(WCHAR c) { return c >= u'A' && c <= u'Z'; }
BOOL bIsLowerAscii(WCHAR c) { return c >= u'a' && c <= u'z'; }
BOOL bIsControlChar(WCHAR c) { return c < 32; }
BOOL bIsAbove127(WCHAR c) { return c > 127; }
// Covers 33 to 47, 58 to 64 and 91 to 95; the backquote (96) and the characters 123 to 126 give
// FALSE.
BOOL bIsAsciiPunct(WCHAR c) { return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 95); }
// Looks for the space character alone; tabs and line ends do not count.
BOOL bHasBlankW(const WCHAR *psz) { return psz && wcschr(psz, u' ') != nullptr; }
BOOL bIsBlankTextW(const WCHAR *psz) { return IsBlankText(psz); }
BOOL bIsBlankTextA(const char *psz) { return IsBlankText(psz); }
BOOL bIsRtfW(const WCHAR *psz) { return IsRtf(psz); }
BOOL bIsRtfA(const char *psz) { return IsRtf(psz); }

int nAtoi(const char *psz) { return psz ? atoi(psz) : 0; }
LONG nWtol(const WCHAR *psz) { return _wtol(psz); }
int nPlusOne(int n) { return n + 1; }
int nPlusTwo(int n) { return n + 2; }
int nConstantOne() { return 1; }
int nConstantTwo() { return 2; }
void DoNothing() {}
