/*
 * The collation object (see Collation.h).
 *
 * 8-bit comparison (nCompareA).  The mode is the flag word without bits 28, 30 and 31:
 *   0-3   bytes as they are, through the upper-case map, the fold map, or fold then upper case;
 *   4-7   the same, skipping ignorable bytes (class bit 0x08) of either text before each step;
 *   0x20000000  by sort weight (unsigned): a text equals every text that begins with it;
 *   other only emptiness is compared.
 * Mapped values are compared as signed bytes, as the device's compiler did, so 0x80-0xFF order
 * before ASCII.  The end test comes before the skipping: a longer text's trailing ignorable
 * bytes still make it greater.  Ignorable bytes met in both texts at once are passed together,
 * so that a text always equals itself.
 *
 * 8-bit mapping (nMapA).  Without a destination (or with a size of 0) the answer is the size
 * needed.  Flags 0x800-0x803 drop blanks and map the rest (unchanged, upper case, fold, fold
 * then upper case); any other flag word maps by mode (bit 0x100 selects the lower-case map and
 * sets bit 0), modes 4-7 dropping ignorable bytes.  The result is cut to size - 1 and always
 * terminated.
 *
 * UTF-16 mapping (nMap) goes through LCMapStringW: first the stripping (flags 2 and 4), then
 * the case mapping (bit 0 upper case, else lower case when bit 0 or 0x100 asks for one).
 */
#include "Collation.h"

#include "Charset.h"
#include "CharacterText.h"
#include "CollationTables.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr DWORD kCurrentLocaleFlag = 0x10000000;
constexpr DWORD kWeightMode = 0x20000000;
constexpr int kUnlimited = INT_MAX;

/* A counted length as the loops read it: -1 (and any other negative) is "up to the NUL". */
int ReadLength(int n)
{
    return n == -1 ? kUnlimited : (n < 0 ? 0 : n);
}

size_t WideLength(const WCHAR *psz)
{
    size_t n = 0;
    while (psz[n] != 0)
        ++n;
    return n;
}

BYTE MapByMode(const STCollationTables &tables, const BYTE *pabCase, DWORD dwMode, BYTE b)
{
    switch (dwMode & 3) {
    case 1:
        return pabCase[b];
    case 2:
        return tables.pabFold[b];
    case 3:
        return pabCase[tables.pabFold[b]];
    default:
        return b;
    }
}

/* The end rule: text 1 exhausted gives 0 when text 2 is too, else -1; otherwise 1. */
int EndRule(bool bEnd1, bool bEnd2)
{
    if (bEnd1)
        return bEnd2 ? 0 : -1;
    return 1;
}

int CompareBytesByMode(const STCollationTables &tables, DWORD dwMode, const BYTE *a, int cbA, const BYTE *b,
                       int cbB)
{
    const bool bSkip = (dwMode & 4) != 0;
    int i = 0;
    int j = 0;
    for (;;) {
        const bool bEnd1 = i >= cbA || a[i] == 0;
        const bool bEnd2 = j >= cbB || b[j] == 0;
        if (bEnd1 || bEnd2)
            return EndRule(bEnd1, bEnd2);
        const bool bIgnore1 = bSkip && (tables.pabClass[a[i]] & COLLATION_CLASS_IGNORABLE);
        const bool bIgnore2 = bSkip && (tables.pabClass[b[j]] & COLLATION_CLASS_IGNORABLE);
        /* Two ignorable bytes are passed together: passing text 1's alone would let text 1 end
         * first and a text compare below itself ("a," against "a,"). */
        if (bIgnore1 || bIgnore2) {
            i += bIgnore1 ? 1 : 0;
            j += bIgnore2 ? 1 : 0;
            continue;
        }
        const BYTE x = MapByMode(tables, tables.pabUpper, dwMode, a[i]);
        const BYTE y = MapByMode(tables, tables.pabUpper, dwMode, b[j]);
        if (x != y)
            return static_cast<signed char>(x) >= static_cast<signed char>(y) ? 1 : -1;
        ++i;
        ++j;
    }
}

int CompareBytesByWeight(const STCollationTables &tables, const BYTE *a, int cbA, const BYTE *b, int cbB)
{
    for (int i = 0; i < cbA && i < cbB && a[i] != 0 && b[i] != 0; ++i) {
        const WORD wa = tables.pawWeight[a[i]];
        const WORD wb = tables.pawWeight[b[i]];
        if (wa != wb)
            return wa > wb ? 1 : -1;
    }
    return 0;
}

/* The weight comparison of UTF-16 texts: each character through its Windows-1252 byte.  A
 * character without one abandons the comparison (answer false).  A length of -1 reads to the
 * NUL, as the platform comparison reads it. */
bool CompareWideByWeight(const STCollationTables &tables, const WCHAR *a, int cchA, const WCHAR *b, int cchB,
                         int *pnResult)
{
    const bool bNulA = cchA == -1;
    const bool bNulB = cchB == -1;
    const int nA = ReadLength(cchA);
    const int nB = ReadLength(cchB);
    for (int i = 0;; ++i) {
        if (i >= nA || i >= nB || (bNulA && a[i] == 0) || (bNulB && b[i] == 0))
            break;
        BYTE x = 0;
        BYTE y = 0;
        if (!kpsetup::bWideCharTo1252(a[i], &x) || !kpsetup::bWideCharTo1252(b[i], &y))
            return false;
        const WORD wa = tables.pawWeight[x];
        const WORD wb = tables.pawWeight[y];
        if (wa != wb) {
            *pnResult = wa > wb ? 1 : -1;
            return true;
        }
    }
    *pnResult = 0;
    return true;
}

/* The bytes before the end of an 8-bit source (its length or its NUL). */
template <typename Fn>
void ForEachSourceByte(const BYTE *p, int cb, Fn fn)
{
    const int n = ReadLength(cb);
    for (int i = 0; i < n && p[i] != 0; ++i) {
        if (!fn(p[i]))
            return;
    }
}

/* Flags 0x800-0x803: blanks dropped, the rest mapped. */
int MapWithoutBlanks(const STCollationTables &tables, DWORD dwFlags, BYTE *pDst, int cbDst, const BYTE *pSrc,
                     int cbSrc)
{
    int n = 0;
    ForEachSourceByte(pSrc, cbSrc, [&](BYTE b) {
        if (n >= cbDst - 1)
            return false;
        if (tables.pabClass[b] < COLLATION_CLASS_BLANK)
            pDst[n++] = MapByMode(tables, tables.pabUpper, dwFlags & 3, b);
        return true;
    });
    return n;
}

/* Every other flag word: the mode decides; -1 when the mode writes nothing. */
int MapByTables(const STCollationTables &tables, DWORD dwFlags, BYTE *pDst, int cbDst, const BYTE *pSrc, int cbSrc)
{
    const BYTE *pabCase = tables.pabUpper;
    DWORD dwMode = dwFlags & ~kCurrentLocaleFlag;
    if (dwFlags & 0x100) {
        pabCase = tables.pabLower;
        dwMode = (dwMode & ~0x100u) | 1;
    }
    if (dwMode > 7)
        return 0;
    const bool bSkip = (dwMode & 4) != 0;
    int n = 0;
    ForEachSourceByte(pSrc, cbSrc, [&](BYTE b) {
        if (n >= cbDst - 1)
            return false;
        if (!bSkip || !(tables.pabClass[b] & COLLATION_CLASS_IGNORABLE))
            pDst[n++] = MapByMode(tables, pabCase, dwMode, b);
        return true;
    });
    return n;
}

/* Finishes a UTF-16 mapping: a NUL the platform wrote is not counted, else one is added when
 * room remains. */
int FinishWideMap(WCHAR *pDst, int cchDst, int nCount)
{
    if (nCount > 0 && pDst[nCount - 1] == 0)
        return nCount - 1;
    if (nCount >= 0 && nCount < cchDst)
        pDst[nCount] = 0;
    return nCount;
}

/* One LCMapStringW pass into a temporary buffer of the size it reports (at most nMax when nMax
 * is positive); the caller frees the buffer.  Null when the platform or the heap refuses. */
WCHAR *MapToTemporary(DWORD dwLocale, DWORD dwMapFlags, const WCHAR *pSrc, int cchSrc, int nMax, int *pnCount)
{
    int nSize = LCMapStringW(dwLocale, dwMapFlags, pSrc, cchSrc, nullptr, 0);
    if (nSize <= 0)
        return nullptr;
    if (nMax > 0 && nSize > nMax)
        nSize = nMax;
    auto *pTemp = static_cast<WCHAR *>(malloc(static_cast<size_t>(nSize) * sizeof(WCHAR)));
    if (!pTemp)
        return nullptr;
    *pnCount = LCMapStringW(dwLocale, dwMapFlags, pSrc, cchSrc, pTemp, nSize);
    return pTemp;
}

} // namespace

int nCollationMapSizeA(DWORD dwFlags, const char *pSrc, int cbSrc)
{
    const STCollationTables &tables = *GetBuiltinCollationTables();
    int n = 1;
    if (!pSrc)
        return n;
    ForEachSourceByte(reinterpret_cast<const BYTE *>(pSrc), cbSrc, [&](BYTE b) {
        if (dwFlags & 4)
            n += (tables.pabClass[b] & COLLATION_CLASS_IGNORABLE) ? 0 : 1;
        else if (dwFlags & 0x800)
            n += tables.pabClass[b] < COLLATION_CLASS_BLANK ? 1 : 0;
        else
            ++n;
        return true;
    });
    return n;
}

/* ---- Construction ------------------------------------------------------------------------- */

CXCollation::CXCollation() { InitializeCriticalSection(&m_cs); }

CXCollation::~CXCollation() { DeleteCriticalSection(&m_cs); }

void CXCollation::ClearState()
{
    m_adwState[0] = 0;
    m_adwState[1] = 0;
    m_adwState[2] = 0;
}

DWORD CXCollation::dwGetState3() const { return m_adwState[2]; }

int CXCollation::nReservedQuery1() const { return 0; }
int CXCollation::nReservedQuery2() const { return 0; }
int CXCollation::nReservedQuery3() const { return 0; }
void CXCollation::ReservedNotify1() {}
void CXCollation::ReservedNotify2() {}

int CXCollation::SetCharset(int nCharset, DWORD dwLocale)
{
    m_nCharset = nCharset;
    m_nCodePage = nCodePageFromCharset(nCharset);
    m_dwLocale = dwLocale;
    return m_nCodePage;
}

/* ---- Slots 0 to 4 and 15 ------------------------------------------------------------------ */

INT_PTR CXCollation::Slot1(INT_PTR nCharset, INT_PTR nLocale)
{
    return SetCharset(static_cast<int>(nCharset), static_cast<DWORD>(nLocale));
}

INT_PTR CXCollation::Slot2(INT_PTR, INT_PTR) { return 1; }
INT_PTR CXCollation::nQuery(INT_PTR, INT_PTR) { return m_nCharset; }
int CXCollation::nGetCodePageA(const char *, int) { return m_nCodePage; }
int CXCollation::nGetLocale() { return static_cast<int>(m_dwLocale); }
INT_PTR CXCollation::nQuery2(INT_PTR, INT_PTR) { return static_cast<INT_PTR>(m_dwLocale); }

/* ---- Comparisons -------------------------------------------------------------------------- */

int CXCollation::nCompareCurrent(DWORD dwFlags, const WCHAR *a, int cchA, const WCHAR *b, int cchB)
{
    return nCompare(m_dwLocale, dwFlags, a, cchA, b, cchB);
}

int CXCollation::nCompareCurrentA(DWORD dwFlags, const char *a, int cbA, const char *b, int cbB)
{
    return nCompareA(m_dwLocale, dwFlags, a, cbA, b, cbB);
}

int CXCollation::nCompare(DWORD dwLocale, DWORD dwFlags, const WCHAR *a, int cchA, const WCHAR *b, int cchB)
{
    const STCollationTables *pTables = SelectCollationTables(dwLocale);
    if ((dwFlags & 0x80000000u) && (dwFlags & kWeightMode) && pTables) {
        int nResult = 0;
        if (CompareWideByWeight(*pTables, a ? a : u"", a ? cchA : 0, b ? b : u"", b ? cchB : 0, &nResult))
            return nResult;
    }
    const int nResult = CompareStringW(dwLocale, dwFlags & 0x0FFFFFFF, a, cchA, b, cchB);
    return nResult == 0 ? 0 : nResult - 2;
}

int CXCollation::nCompareA(DWORD dwLocale, DWORD dwFlags, const char *a, int cbA, const char *b, int cbB)
{
    const auto *pa = reinterpret_cast<const BYTE *>(a ? a : "");
    const auto *pb = reinterpret_cast<const BYTE *>(b ? b : "");
    const int nA = a ? ReadLength(cbA) : 0;
    const int nB = b ? ReadLength(cbB) : 0;
    const DWORD dwMode = dwFlags & 0x2FFFFFFF;
    const STCollationTables *pTables = SelectCollationTables(dwLocale);
    if (!pTables)
        return -1;
    if (dwMode == kWeightMode)
        return CompareBytesByWeight(*pTables, pa, nA, pb, nB);
    if (dwMode <= 7)
        return CompareBytesByMode(*pTables, dwMode, pa, nA, pb, nB);
    return EndRule(nA == 0 || pa[0] == 0, nB == 0 || pb[0] == 0);
}

/* ---- Sort keys ---------------------------------------------------------------------------- */

char *CXCollation::MakeSortKeyA(DWORD dwLocale, char *pDst, int cbDst, const char *pSrc, int cbSrc)
{
    const STCollationTables *pTables = SelectCollationTables(dwLocale);
    if (!pTables || !pDst)
        return nullptr;
    if (cbDst <= 0)
        return pDst;
    const int nSource = pSrc ? ReadLength(cbSrc) : 0;
    const int nLimit = nSource < cbDst ? nSource : cbDst;
    const auto *p = reinterpret_cast<const BYTE *>(pSrc);
    int i = 0;
    for (; i < nLimit && p[i] != 0; ++i)
        pDst[i] = static_cast<char>(pTables->pawWeight[p[i]] & 0xFF);
    memset(pDst + i, 0, static_cast<size_t>(cbDst - i));
    return pDst;
}

INT_PTR CXCollation::MakeSortKeyDefaultA(char *pDst, int cbDst, const char *pSrc, int cbSrc)
{
    return reinterpret_cast<INT_PTR>(MakeSortKeyA(m_dwLocale, pDst, cbDst, pSrc, cbSrc));
}

INT_PTR CXCollation::nLocaleQuery(DWORD dwLocale, INT_PTR pDst, INT_PTR cbDst, INT_PTR pSrc, INT_PTR cbSrc)
{
    return reinterpret_cast<INT_PTR>(MakeSortKeyA(dwLocale, reinterpret_cast<char *>(pDst), static_cast<int>(cbDst),
                                                  reinterpret_cast<const char *>(pSrc), static_cast<int>(cbSrc)));
}

/* ---- Mappings ----------------------------------------------------------------------------- */

int CXCollation::nMapForCompare(DWORD dwFlags, WCHAR *pDst, int cchDst, const WCHAR *pSrc, int cchSrc)
{
    return nMap(m_dwLocale, dwFlags, pDst, cchDst, pSrc, cchSrc);
}

int CXCollation::nMapForCompareA(DWORD dwFlags, char *pDst, int cbDst, const char *pSrc, int cbSrc)
{
    return nMapA(m_dwLocale, dwFlags, pDst, cbDst, pSrc, cbSrc);
}

int CXCollation::nMapA(DWORD dwLocale, DWORD dwFlags, char *pDst, int cbDst, const char *pSrc, int cbSrc)
{
    const STCollationTables *pTables = SelectCollationTables(dwLocale);
    if (!pTables)
        return 0;
    /* A size of 0 is a size query too: there is no room even for the terminator. */
    if (!pDst || cbDst <= 0)
        return nCollationMapSizeA(dwFlags, pSrc, cbSrc);
    const auto *pSource = reinterpret_cast<const BYTE *>(pSrc ? pSrc : "");
    auto *pOut = reinterpret_cast<BYTE *>(pDst);
    int n = 0;
    if (dwFlags >= 0x800 && dwFlags <= 0x803)
        n = MapWithoutBlanks(*pTables, dwFlags, pOut, cbDst, pSource, pSrc ? cbSrc : 0);
    else
        n = MapByTables(*pTables, dwFlags, pOut, cbDst, pSource, pSrc ? cbSrc : 0);
    if (n > cbDst - 1)
        n = cbDst - 1;
    pDst[n] = 0;
    return n;
}

int CXCollation::nMap(DWORD dwLocale, DWORD dwFlags, WCHAR *pDst, int cchDst, const WCHAR *pSrc, int cchSrc)
{
    /* No characters to map, a length below -1 included: an empty text, as nMapA leaves. */
    if (!pSrc || cchSrc == 0 || cchSrc < -1) {
        if (pDst && cchDst > 0)
            pDst[0] = 0;
        return 0;
    }
    if (dwFlags == 0 && pDst && cchDst > 0) {
        /* A plain copy, cut so that the terminator always fits. */
        int n = 0;
        for (; n < cchDst - 1 && (cchSrc == -1 || n < cchSrc) && pSrc[n] != 0; ++n)
            pDst[n] = pSrc[n];
        pDst[n] = 0;
    }
    int nLength = cchSrc == -1 ? static_cast<int>(WideLength(pSrc)) + 1 : cchSrc;
    const DWORD dwStrip = dwFlags & 6;
    if (cchDst > 0 && nLength > cchDst) {
        const bool bStrippedFits =
            (dwFlags & 4) && LCMapStringW(dwLocale, dwStrip, pSrc, nLength, nullptr, 0) <= cchDst;
        if (!bStrippedFits)
            nLength = cchDst - 1;
    }
    if (!pDst || cchDst <= 0)
        return nLength;
    if (nLength <= 0) {
        pDst[0] = 0;
        return 0;
    }

    const DWORD dwCase = (dwFlags & 1) ? LCMAP_UPPERCASE : LCMAP_LOWERCASE;
    const bool bCase = (dwFlags & 0x101) != 0;
    int nCount = 0;
    if (dwStrip && bCase) {
        int nStripped = 0;
        WCHAR *pTemp = MapToTemporary(dwLocale, dwStrip, pSrc, nLength, 0, &nStripped);
        if (!pTemp)
            return 0;
        nCount = nStripped > 0 ? LCMapStringW(dwLocale, dwCase, pTemp, nStripped, pDst, cchDst) : 0;
        free(pTemp);
    } else if (dwStrip || bCase) {
        const DWORD dwMapFlags = dwStrip ? dwStrip : dwCase;
        if (pDst == pSrc) {
            WCHAR *pTemp = MapToTemporary(dwLocale, dwMapFlags, pSrc, nLength, cchDst, &nCount);
            if (!pTemp)
                return 0;
            if (nCount > 0)
                memcpy(pDst, pTemp, static_cast<size_t>(nCount) * sizeof(WCHAR));
            free(pTemp);
        } else {
            nCount = LCMapStringW(dwLocale, dwMapFlags, pSrc, nLength, pDst, cchDst);
        }
    } else {
        return 0;
    }
    return FinishWideMap(pDst, cchDst, nCount);
}
