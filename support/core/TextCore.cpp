/*
 * Core text functions (see TextCore.h).
 *
 * Windows-1252 differs from ISO-8859-1 only in the row 0x80-0x9F, where it places printable
 * characters instead of C1 controls; that row is the only table we need.  The conversions to
 * UTF-8 go through the platform's code pages run by run, so that ASCII, by far the most common
 * content, is copied without a call.  Texts that may lie at odd addresses (inside packed
 * records) are only ever touched byte by byte.
 */
#include "TextCore.h"

#include "VmServices.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

/* Windows-1252, bytes 0x80-0x9F: the code page as published by its vendor (the Unicode
 * Consortium's mapping file for code page 1252, "cp1252.txt").  The bytes it leaves undefined
 * (0x81, 0x8D, 0x8F, 0x90, 0x9D) keep their own value. */
static const uint16_t kawCp1252Row80[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, /* 0x80-0x87 */
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, /* 0x88-0x8F */
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, /* 0x90-0x97 */
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, /* 0x98-0x9F */
};

WCHAR wcCp1252ToUnicode(BYTE b)
{
    if (b >= 0x80 && b <= 0x9F)
        return static_cast<WCHAR>(kawCp1252Row80[b - 0x80]);
    return static_cast<WCHAR>(b);
}

/* ---- Text-service calls of the core --------------------------------------------------------- */

int nCompareNoCase(const WCHAR *a, const WCHAR *b)
{
    IXTextService *pService = GetTextServices();
    if (!pService)
        return nPlatformCompare(a, -1, b, -1, 3);
    return pService->nCompare(TEXT_LOCALE_COMPARE, 3, a, -1, b, -1);
}

int nPlatformCompare(const WCHAR *a, int cchA, const WCHAR *b, int cchB, DWORD dwFlags)
{
    /* The library's own flags (current locale, counted, 8-bit) mean nothing to the platform. */
    constexpr DWORD kLibraryFlags = 0x70000000;
    const WCHAR *pa = a ? a : u"";
    const WCHAR *pb = b ? b : u"";
    int n = CompareStringW(TEXT_LOCALE_COMPARE, dwFlags & ~kLibraryFlags, pa, cchA, pb, cchB);
    if (n != 0)
        return n - CSTR_EQUAL;
    size_t na = cchA < 0 ? wcslen(pa) : static_cast<size_t>(cchA);
    size_t nb = cchB < 0 ? wcslen(pb) : static_cast<size_t>(cchB);
    for (size_t i = 0; i < na && i < nb; ++i) {
        if (pa[i] != pb[i])
            return pa[i] < pb[i] ? -1 : 1;
    }
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

int nMapString(DWORD dwFlags, WCHAR *pDst, int cchDst, const WCHAR *pSrc, int cchSrc)
{
    IXTextService *pService = GetTextServices();
    if (!pService)
        return 0;
    DWORD dwLocale = TEXT_LOCALE_MAP;
    if (dwFlags & TEXT_FLAG_CURRENT_LOCALE) {
        dwFlags &= ~static_cast<DWORD>(TEXT_FLAG_CURRENT_LOCALE);
        dwLocale = static_cast<DWORD>(pService->nGetLocale());
    }
    return pService->nMap(dwLocale, dwFlags, pDst, cchDst, pSrc, cchSrc);
}

/* ---- Heap copies and bounded appends -------------------------------------------------------- */

int nAppendBounded(WCHAR *pszBuffer, int cchCapacity, const WCHAR *pszText)
{
    if (!pszBuffer || cchCapacity <= 0)
        return 0;
    const size_t cchContent = wcslen(pszBuffer);
    if (cchContent >= static_cast<size_t>(cchCapacity))
        return 0;
    const size_t cchRoom = static_cast<size_t>(cchCapacity) - cchContent;
    const size_t cchText = pszText ? wcslen(pszText) : 0;
    const size_t cchCopy = (cchRoom < cchText + 1 ? cchRoom : cchText + 1) - 1;
    if (cchCopy > 0)
        memcpy(pszBuffer + cchContent, pszText, cchCopy * sizeof(WCHAR));
    pszBuffer[cchContent + cchCopy] = 0;
    return static_cast<int>(cchCopy);
}

WCHAR *pszDuplicate(const WCHAR *pszText)
{
    if (!pszText)
        return nullptr;
    const size_t cb = (wcslen(pszText) + 1) * sizeof(WCHAR);
    WCHAR *psz = static_cast<WCHAR *>(malloc(cb));
    if (psz)
        memcpy(psz, pszText, cb);
    return psz;
}

WCHAR *pszDuplicateN(int n, const WCHAR *pszText)
{
    if (n < 0)
        return nullptr;
    WCHAR *psz = static_cast<WCHAR *>(malloc((static_cast<size_t>(n) + 1) * sizeof(WCHAR)));
    if (!psz)
        return nullptr;
    wcsncpy(psz, pszText, static_cast<size_t>(n));
    psz[n] = 0;
    return psz;
}

/* Code units of a text at any address, read as byte pairs so that no misaligned access
 * happens (memcpy of two bytes is the portable unaligned read). */
static size_t UnalignedLength(const WCHAR *pszText)
{
    const BYTE *pb = reinterpret_cast<const BYTE *>(pszText);
    size_t n = 0;
    while (pb[2 * n] != 0 || pb[2 * n + 1] != 0)
        ++n;
    return n;
}

WCHAR *pszDuplicateUnaligned(const WCHAR *pszText)
{
    if (!pszText)
        return nullptr;
    const size_t cb = (UnalignedLength(pszText) + 1) * sizeof(WCHAR);
    WCHAR *psz = static_cast<WCHAR *>(malloc(cb));
    if (psz)
        memcpy(psz, pszText, cb);
    return psz;
}

WCHAR *wcsncpyUnaligned(WCHAR *pszDst, const WCHAR *pszSrc, size_t n)
{
    BYTE *pbDst = reinterpret_cast<BYTE *>(pszDst);
    const BYTE *pbSrc = reinterpret_cast<const BYTE *>(pszSrc);
    size_t i = 0;
    for (; i < n && (pbSrc[2 * i] != 0 || pbSrc[2 * i + 1] != 0); ++i) {
        pbDst[2 * i] = pbSrc[2 * i];
        pbDst[2 * i + 1] = pbSrc[2 * i + 1];
    }
    if (i < n)
        memset(pbDst + 2 * i, 0, 2 * (n - i));
    return pszDst;
}

/* ---- Code pages ------------------------------------------------------------------------------ */

char *pszWideToAnsi(const WCHAR *pszText)
{
    const size_t cch = pszText ? wcslen(pszText) : 0;
    char *psz = static_cast<char *>(calloc(cch + 1, 1));
    if (psz && cch > 0)
        WideCharToMultiByte(1252, 0, pszText, static_cast<int>(cch), psz, static_cast<int>(cch), nullptr, nullptr);
    return psz;
}

WCHAR *pszAnsiToWide(const char *pszBytes, int n, UINT uCodePage)
{
    if (!pszBytes)
        return nullptr;
    if (n < 0)
        n = static_cast<int>(strlen(pszBytes));
    WCHAR *psz = static_cast<WCHAR *>(malloc((static_cast<size_t>(n) + 1) * sizeof(WCHAR)));
    if (!psz)
        return nullptr;
    int cch = n > 0 ? MultiByteToWideChar(uCodePage, 0, pszBytes, n, psz, n) : 0;
    psz[cch > 0 ? cch : 0] = 0;
    return psz;
}

int nCp1252RunToUtf8(const BYTE *pBytes, int n, char *pDst, int cbDst)
{
    if (n <= 0 || cbDst <= 0)
        return 0;
    /* The UTF-16 temporary: on the stack when it takes at most 1024 bytes. */
    WCHAR awLocal[512];
    const size_t cchTemp = static_cast<size_t>(n) + 1;
    WCHAR *pTemp = cchTemp * sizeof(WCHAR) <= sizeof(awLocal) ? awLocal
                                                               : static_cast<WCHAR *>(malloc(cchTemp * sizeof(WCHAR)));
    if (!pTemp)
        return 0;
    int cch = MultiByteToWideChar(1252, 0, reinterpret_cast<const char *>(pBytes), n, pTemp, static_cast<int>(cchTemp));
    int cb = cch > 0 ? WideCharToMultiByte(65001, 0, pTemp, cch, pDst, cbDst, nullptr, nullptr) : 0;
    if (pTemp != awLocal)
        free(pTemp);
    return cb;
}

int nCp1252ToUtf8(const BYTE *pBytes, int n, char *pDst, int cbDst)
{
    if (!pDst || cbDst <= 0)
        return 0;
    int iOut = 0;
    for (int i = 0; i < n && iOut < cbDst;) {
        if (pBytes[i] < 0x80) {
            pDst[iOut++] = static_cast<char>(pBytes[i++]);
            continue;
        }
        int iEnd = i + 1;
        while (iEnd < n && pBytes[iEnd] >= 0x80)
            ++iEnd;
        int cb = nCp1252RunToUtf8(pBytes + i, iEnd - i, pDst + iOut, cbDst - iOut);
        if (cb == 0)
            return 0;
        iOut += cb;
        i = iEnd;
    }
    memset(pDst + iOut, 0, static_cast<size_t>(cbDst - iOut));
    return iOut;
}

uint64_t n64FromHex(const WCHAR *pszText, int *pnCount)
{
    int nCount = 0;
    uint64_t u = 0;
    for (const WCHAR *p = pszText; p && iswctype(*p, _HEX); ++p) {
        const WCHAR c = *p;
        const unsigned nDigit = c < u'9' + 1 ? static_cast<unsigned>(c - u'0') : static_cast<unsigned>(towupper(c) - 55);
        u = u * 16 + nDigit;
        ++nCount;
    }
    if (pnCount)
        *pnCount = nCount;
    return u;
}
