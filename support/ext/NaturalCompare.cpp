/*
 * Natural and option-driven comparison (see NaturalCompare.h).
 *
 * Both text widths share one implementation over the unit type; only the text service's entries
 * and the handling of non-digit text differ (the 8-bit form compares it one character at a
 * time).  Every prepared copy is freed on every path.
 */
#include "NaturalCompare.h"

#include "TextCompare.h"
#include "VmServices.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

/* Windows-1252 letters folded to capitals without accents (the code page's published table for
 * which byte is which letter); every byte not listed maps to itself. */
const BYTE gabFoldCp1252[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 'A',  'B',  'C',  'D',  'E',  'F',  'G',  'H',  'I',  'J',  'K',  'L',  'M',  'N',  'O',
    'P',  'Q',  'R',  'S',  'T',  'U',  'V',  'W',  'X',  'Y',  'Z',  0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 'A',  'B',  'C',  'D',  'E',  'F',  'G',  'H',  'I',  'J',  'K',  'L',  'M',  'N',  'O',  /* a-o */
    'P',  'Q',  'R',  'S',  'T',  'U',  'V',  'W',  'X',  'Y',  'Z',  0x7B, 0x7C, 0x7D, 0x7E, 0x7F, /* p-z */
    0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 'S',  0x8B, 0x8C, 0x8D, 'Z',  0x8F, /* Š Œ Ž */
    0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 'S',  0x9B, 0x8C, 0x9D, 'Z',  'Y',  /* š œ ž Ÿ */
    0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,
    'A',  'A',  'A',  'A',  'A',  'A',  0xC6, 'C',  'E',  'E',  'E',  'E',  'I',  'I',  'I',  'I',  /* À-Ï */
    0xD0, 'N',  'O',  'O',  'O',  'O',  'O',  0xD7, 'O',  'U',  'U',  'U',  'U',  'Y',  0xDE, 0xDF, /* Ð-ß */
    'A',  'A',  'A',  'A',  'A',  'A',  0xC6, 'C',  'E',  'E',  'E',  'E',  'I',  'I',  'I',  'I',  /* à-ï */
    0xD0, 'N',  'O',  'O',  'O',  'O',  'O',  0xF7, 'O',  'U',  'U',  'U',  'U',  'Y',  0xDE, 'Y',  /* ð-ÿ */
};

namespace {

template <class C>
int CountedLength(const C *p, int n)
{
    if (!p)
        return 0;
    if (n >= 0)
        return n;
    int cch = 0;
    while (p[cch] != 0)
        ++cch;
    return cch;
}

template <class C>
bool IsDigit(C c) { return c >= '0' && c <= '9'; }

template <class C>
int DigitRun(const C *p, int n)
{
    int i = 0;
    while (i < n && IsDigit(p[i]))
        ++i;
    return i;
}

template <class C>
int Sign(C a, C b)
{
    using U = typename std::conditional<sizeof(C) == 1, uint8_t, uint16_t>::type;
    return static_cast<U>(a) < static_cast<U>(b) ? -1 : (static_cast<U>(a) > static_cast<U>(b) ? 1 : 0);
}

/* Units compared as unsigned values over n. */
template <class C>
int CompareUnits(const C *a, const C *b, int n)
{
    for (int i = 0; i < n; ++i) {
        int d = Sign(a[i], b[i]);
        if (d != 0)
            return d;
    }
    return 0;
}

template <class C>
int DigitRuns(const C *a, int m, const C *b, int n, int *pnTie)
{
    int nTie = 0;
    if (m > n) {
        for (int i = 0; i < m - n; ++i)
            if (a[i] != '0')
                return 1;
        a += m - n;
        nTie = -1;
    } else if (n > m) {
        for (int i = 0; i < n - m; ++i)
            if (b[i] != '0')
                return -1;
        b += n - m;
        nTie = 1;
    }
    if (pnTie && *pnTie == 0)
        *pnTie = nTie;
    return CompareUnits(a, b, m < n ? m : n);
}

bool IsTrimSpace(int c) { return c == 32 || (c >= 9 && c <= 13); }

template <class C>
void Trim(const C *&p, int &n)
{
    while (n > 0 && IsTrimSpace(static_cast<int>(p[0])))
        ++p, --n;
    while (n > 0 && IsTrimSpace(static_cast<int>(p[n - 1])))
        --n;
}

int MapForCompare(DWORD dwFlags, WCHAR *pDst, int cch, const WCHAR *pSrc, int cchSrc)
{
    IXTextService *pService = GetTextServices();
    return pService ? pService->nMapForCompare(dwFlags, pDst, cch, pSrc, cchSrc) : -1;
}

int MapForCompare(DWORD dwFlags, char *pDst, int cb, const char *pSrc, int cbSrc)
{
    IXTextService *pService = GetTextServices();
    return pService ? pService->nMapForCompareA(dwFlags, pDst, cb, pSrc, cbSrc) : -1;
}

template <class C>
int Prepare(DWORD dwOptions, const C *p, int n, C *pDst, int nCapacity)
{
    if (!pDst || nCapacity <= 0)
        return 0;
    n = CountedLength(p, n);
    if (dwOptions & COMPARE_OPT_TRIM)
        Trim(p, n);
    const DWORD dwMapFlags = nCompareOptionsToMapFlags(dwOptions);
    if (dwMapFlags != 0) {
        int nMapped = MapForCompare(dwMapFlags, pDst, nCapacity, p ? p : reinterpret_cast<const C *>(u""), n);
        if (nMapped >= 0) {
            /* A mapping longer than the room is cut: never read past what was written. */
            if (nMapped > nCapacity - 1)
                nMapped = nCapacity - 1;
            pDst[nMapped] = 0;
            return nMapped;
        }
    }
    const int nCopy = n < nCapacity - 1 ? n : nCapacity - 1;
    if (nCopy > 0)
        memcpy(pDst, p, static_cast<size_t>(nCopy) * sizeof(C));
    pDst[nCopy] = 0;
    return nCopy;
}

int BinaryThenLength(const void *pa, int m, const void *pb, int n, size_t cbUnit)
{
    const int nShorter = m < n ? m : n;
    int d = cbUnit == 1 ? CompareUnits(static_cast<const char *>(pa), static_cast<const char *>(pb), nShorter)
                        : CompareUnits(static_cast<const WCHAR *>(pa), static_cast<const WCHAR *>(pb), nShorter);
    if (d != 0)
        return d;
    return m < n ? -1 : (m > n ? 1 : 0);
}

template <class C>
int CompareOptions(const C *a, int cchA, const C *b, int cchB, DWORD dwOptions)
{
    cchA = CountedLength(a, cchA);
    cchB = CountedLength(b, cchB);
    C *pa = static_cast<C *>(malloc((static_cast<size_t>(cchA) + 1) * sizeof(C)));
    C *pb = static_cast<C *>(malloc((static_cast<size_t>(cchB) + 1) * sizeof(C)));
    int nResult = 0;
    if (pa && pb) {
        const int na = Prepare(dwOptions, a, cchA, pa, cchA + 1);
        const int nb = Prepare(dwOptions, b, cchB, pb, cchB + 1);
        const bool fService = (dwOptions & COMPARE_OPT_SERVICE) != 0;
        const bool fNatural = (dwOptions & COMPARE_OPT_NATURAL) != 0;
        if (fService && fNatural)
            nResult = sizeof(C) == 1 ? nCompareNaturalA(reinterpret_cast<char *>(pa), na, reinterpret_cast<char *>(pb), nb, 0x30000000)
                                     : nCompareNatural(reinterpret_cast<WCHAR *>(pa), na, reinterpret_cast<WCHAR *>(pb), nb, 0x30000000);
        else if (fService && sizeof(C) == 2)
            nResult = nVmCompareRuns(reinterpret_cast<WCHAR *>(pa), na, reinterpret_cast<WCHAR *>(pb), nb,
                                     (dwOptions & COMPARE_OPT_PASS_HIGH) ? 0x90000000u : 0x10000000u);
        else if (fService) {
            const int nShorter = na < nb ? na : nb;
            for (int i = 0; i < nShorter && nResult == 0; ++i)
                nResult = nVmCompareCharA(static_cast<char>(pa[i]), static_cast<char>(pb[i]), 0x10000000);
            if (nResult == 0)
                nResult = na < nb ? -1 : (na > nb ? 1 : 0);
        } else if (fNatural)
            nResult = sizeof(C) == 1 ? nCompareNaturalA(reinterpret_cast<char *>(pa), na, reinterpret_cast<char *>(pb), nb, 0)
                                     : nCompareNatural(reinterpret_cast<WCHAR *>(pa), na, reinterpret_cast<WCHAR *>(pb), nb, 0);
        else
            nResult = BinaryThenLength(pa, na, pb, nb, sizeof(C));
    }
    free(pa);
    free(pb);
    return nResult;
}

} // namespace

int nCompareFoldA(const char *a, const char *b)
{
    const uint8_t *pa = reinterpret_cast<const uint8_t *>(a ? a : "");
    const uint8_t *pb = reinterpret_cast<const uint8_t *>(b ? b : "");
    for (; *pa != 0 && *pb != 0; ++pa, ++pb) {
        const BYTE fa = gabFoldCp1252[*pa];
        const BYTE fb = gabFoldCp1252[*pb];
        if (fa != fb)
            return fa < fb ? -1 : 1;
    }
    if (*pa != 0)
        return 1;
    return *pb != 0 ? -1 : 0;
}

int nCompareDigitRuns(const WCHAR *a, int cchA, const WCHAR *b, int cchB, int *pnTie) { return DigitRuns(a, cchA, b, cchB, pnTie); }
int nCompareDigitRunsA(const char *a, int cbA, const char *b, int cbB, int *pnTie) { return DigitRuns(a, cbA, b, cbB, pnTie); }

int nCompareNatural(const WCHAR *a, int cchA, const WCHAR *b, int cchB, DWORD dwFlags)
{
    int m = CountedLength(a, cchA);
    int n = CountedLength(b, cchB);
    if (m == 0)
        return n == 0 ? 0 : -1;
    const bool fService = (dwFlags & TEXT_FLAG_COUNTED) != 0;
    int nTie = 0;
    for (;;) {
        if (n == 0)
            return m > 0 ? 1 : nTie;
        const int da = DigitRun(a, m);
        const int db = DigitRun(b, n);
        if (da == 0 && db == 0) {
            int ra = 0;
            int rb = 0;
            while (ra < m && !IsDigit(a[ra]))
                ++ra;
            while (rb < n && !IsDigit(b[rb]))
                ++rb;
            int d = fService ? nVmCompareRuns(a, ra, b, rb, dwFlags) : BinaryThenLength(a, ra, b, rb, sizeof(WCHAR));
            if (d != 0)
                return d;
            a += ra, m -= ra, b += rb, n -= rb;
        } else if (da > 0 && db > 0) {
            int d = DigitRuns(a, da, b, db, &nTie);
            if (d != 0)
                return d;
            a += da, m -= da, b += db, n -= db;
        } else {
            return fService ? nVmCompareChar(a[0], b[0], dwFlags) : Sign(a[0], b[0]);
        }
        if (m == 0)
            return n == 0 ? nTie : -1;
    }
}

int nCompareNaturalA(const char *a, int cbA, const char *b, int cbB, DWORD dwFlags)
{
    int m = CountedLength(a, cbA);
    int n = CountedLength(b, cbB);
    const bool fService = (dwFlags & TEXT_FLAG_COUNTED) != 0;
    int nTie = 0;
    while (m > 0 && n > 0) {
        const int da = DigitRun(a, m);
        const int db = DigitRun(b, n);
        if (da > 0 && db > 0) {
            int d = DigitRuns(a, da, b, db, &nTie);
            if (d != 0)
                return d;
            a += da, m -= da, b += db, n -= db;
            continue;
        }
        int d = fService ? nVmCompareCharA(a[0], b[0], dwFlags) : Sign(a[0], b[0]);
        if (d != 0)
            return d;
        ++a, --m, ++b, --n;
    }
    if (m > 0)
        return 1;
    return n > 0 ? -1 : nTie;
}

DWORD nCompareOptionsToMapFlags(DWORD dwOptions)
{
    DWORD dwFlags = ((dwOptions & COMPARE_OPT_MAP_IGNORABLE) ? 4u : 0u) + ((dwOptions & COMPARE_OPT_MAP_NO_MARKS) ? 2u : 0u);
    if (dwOptions & COMPARE_OPT_MAP_LOWER)
        dwFlags |= 0x100;
    else if (dwOptions & (COMPARE_OPT_MAP_UPPER | COMPARE_OPT_MAP_UPPER2))
        dwFlags += 1;
    return dwFlags;
}

int nPrepareCompareText(DWORD dwOptions, const WCHAR *pszText, int cch, WCHAR *pDst, int cchCapacity)
{
    return Prepare(dwOptions, pszText, cch, pDst, cchCapacity);
}

int nPrepareCompareTextA(DWORD dwOptions, const char *pszText, int cb, char *pDst, int cbCapacity)
{
    return Prepare(dwOptions, pszText, cb, pDst, cbCapacity);
}

int nCompareWithOptions(const WCHAR *a, int cchA, const WCHAR *b, int cchB, DWORD dwOptions)
{
    return CompareOptions(a, cchA, b, cchB, dwOptions);
}

int nCompareWithOptionsA(const char *a, int cbA, const char *b, int cbB, DWORD dwOptions)
{
    return CompareOptions(a, cbA, b, cbB, dwOptions);
}
