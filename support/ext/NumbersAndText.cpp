/*
 * Numbers to and from text, natural-order entry points, searches and unaligned UTF-16 text
 * (see NumbersAndText.h).
 *
 * Number texts are built from the end of a work area, most significant digit last, and then
 * copied to the caller's buffer.  Unaligned texts are touched byte by byte only, so a text
 * inside a packed record is read the same at any address.
 */
#include "NumbersAndText.h"

#include "NaturalCompare.h"
#include "TextCore.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kWorkChars = 80;
constexpr int kNumberBytes = 100;
const char kaDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

/* The text in code page 1252 in a 100-byte area, cut to fit. */
void ToCp1252(const WCHAR *pszText, char (&ab)[kNumberBytes])
{
    memset(ab, 0, sizeof(ab));
    if (!pszText)
        return;
    int cch = static_cast<int>(wcslen(pszText));
    if (cch > kNumberBytes - 1)
        cch = kNumberBytes - 1;
    if (cch > 0)
        WideCharToMultiByte(1252, 0, pszText, cch, ab, kNumberBytes - 1, nullptr, nullptr);
}

template <class C>
C *U64ToText(uint64_t u, bool fMinus, C *pszBuffer, int nRadix)
{
    if (!pszBuffer)
        return pszBuffer;
    if (nRadix < 2 || nRadix > 36) {
        pszBuffer[0] = 0;
        return pszBuffer;
    }
    char acWork[kWorkChars];
    int i = kWorkChars;
    acWork[--i] = 0;
    do {
        acWork[--i] = kaDigits[u % static_cast<unsigned>(nRadix)];
        u /= static_cast<unsigned>(nRadix);
    } while (u != 0);
    if (fMinus)
        acWork[--i] = '-';
    for (int k = 0;; ++k) {
        pszBuffer[k] = static_cast<C>(acWork[i + k]);
        if (acWork[i + k] == 0)
            break;
    }
    return pszBuffer;
}

} // namespace

double dWideToDouble(const WCHAR *pszText)
{
    char ab[kNumberBytes];
    ToCp1252(pszText, ab);
    return atof(ab);
}

int64_t nWideToInt64(const WCHAR *pszText)
{
    char ab[kNumberBytes];
    ToCp1252(pszText, ab);
    return _atoi64(ab);
}

BOOL FitsInInt32(const void *pValue)
{
    int64_t n = 0;
    memcpy(&n, pValue, sizeof(n));
    return n <= 2147483647;
}

WCHAR *pszU64ToTextW(uint64_t u, WCHAR *pszBuffer, int nRadix) { return U64ToText(u, false, pszBuffer, nRadix); }
char *pszU64ToTextA(uint64_t u, char *pszBuffer, int nRadix) { return U64ToText(u, false, pszBuffer, nRadix); }

WCHAR *pszI64ToTextW(int64_t n, WCHAR *pszBuffer, int nRadix)
{
    return n < 0 ? U64ToText(0 - static_cast<uint64_t>(n), true, pszBuffer, nRadix)
                 : U64ToText(static_cast<uint64_t>(n), false, pszBuffer, nRadix);
}

char *pszI64ToTextA(int64_t n, char *pszBuffer, int nRadix)
{
    return n < 0 ? U64ToText(0 - static_cast<uint64_t>(n), true, pszBuffer, nRadix)
                 : U64ToText(static_cast<uint64_t>(n), false, pszBuffer, nRadix);
}

WCHAR *pszDoubleToTextW(double d, int nDigits, WCHAR *pszBuffer)
{
    if (!pszBuffer)
        return pszBuffer;
    char ab[kNumberBytes];
    _gcvt(d, nDigits, ab);
    const int cb = static_cast<int>(strlen(ab));
    int cch = MultiByteToWideChar(1252, 0, ab, cb, pszBuffer, cb + 1);
    pszBuffer[cch > 0 ? cch : 0] = 0;
    return pszBuffer;
}

char *pszWideToAnsi1252(const WCHAR *pszText, int n)
{
    if (n < 0)
        n = pszText ? static_cast<int>(wcslen(pszText)) : 0;
    char *p = static_cast<char *>(calloc(static_cast<size_t>(n) + 1, 1));
    if (p && pszText && n > 0)
        WideCharToMultiByte(1252, 0, pszText, n, p, n, nullptr, nullptr);
    return p;
}

WCHAR *pszCopyWideN(const WCHAR *pszText, int n)
{
    if (!pszText)
        return nullptr;
    return n > 0 ? pszDuplicateN(n, pszText) : pszDuplicate(pszText);
}

WCHAR *pszCopyWideN2(const WCHAR *pszText, int n) { return pszCopyWideN(pszText, n); }

size_t nWideLengthUnaligned(const WCHAR *pszText)
{
    if (!pszText)
        return 0;
    if ((reinterpret_cast<uintptr_t>(pszText) & 1) == 0)
        return wcslen(pszText);
    const BYTE *pb = reinterpret_cast<const BYTE *>(pszText);
    size_t n = 0;
    while (pb[2 * n] != 0 || pb[2 * n + 1] != 0)
        ++n;
    return n;
}

WCHAR *pszCopyWideUnaligned(WCHAR *pszDst, const WCHAR *pszSrc)
{
    if (!pszDst || !pszSrc)
        return pszDst;
    const size_t cb = (nWideLengthUnaligned(pszSrc) + 1) * sizeof(WCHAR);
    memmove(pszDst, pszSrc, cb); /* byte pairs, whatever the addresses */
    return pszDst;
}

int nCompareNaturalTextA(const char *a, const char *b) { return nCompareNaturalA(a, -1, b, -1, 0x20000000); }
int nCompareNaturalTextW(const WCHAR *a, const WCHAR *b) { return nCompareNatural(a, -1, b, -1, 0x20000000); }
int nCompareNaturalText(const WCHAR *a, const WCHAR *b, DWORD dwFlags) { return nCompareNatural(a, -1, b, -1, dwFlags); }

void *pBinarySearch(const void *pKey, const void *pArray, size_t nCount, size_t cbElement, PFN_COMPARE pfnCompare)
{
    if (!pArray || !pfnCompare)
        return nullptr;
    const char *pBase = static_cast<const char *>(pArray);
    size_t iLow = 0;
    size_t n = nCount;
    while (n > 0) {
        const size_t nHalf = n / 2;
        if (nHalf == 0) /* one element left: compared last */
            return pfnCompare(pKey, pBase + iLow * cbElement) == 0 ? const_cast<char *>(pBase + iLow * cbElement) : nullptr;
        const size_t iMid = iLow + ((n & 1) ? nHalf : nHalf - 1);
        const int d = pfnCompare(pKey, pBase + iMid * cbElement);
        if (d == 0)
            return const_cast<char *>(pBase + iMid * cbElement);
        if (d < 0) {
            n = (n & 1) ? nHalf : nHalf - 1;
        } else {
            iLow = iMid + 1;
            n = nHalf;
        }
    }
    return nullptr;
}

void *pLinearFind(const void *pKey, const void *pArray, const size_t *pnCount, size_t cbElement, PFN_COMPARE pfnCompare)
{
    if (!pArray || !pnCount || !pfnCompare)
        return nullptr;
    const char *p = static_cast<const char *>(pArray);
    for (size_t i = 0; i < *pnCount; ++i, p += cbElement)
        if (pfnCompare(pKey, p) == 0)
            return const_cast<char *>(p);
    return nullptr;
}
