/*
 * The setup build's own character and text routines (see CharacterText.h): those whose rule
 * differs from the support library's routine of the same job.
 *
 * n1252ToWideChar answers "?" for the five bytes that Windows-1252 leaves undefined, where the
 * platform's conversion passes them through as U+0081...; ShortenWithEllipsis writes nothing
 * at all for a maximum below 3 or an unknown mode, where the support library's AbbreviateW
 * copies the text.
 */
#include "CharacterText.h"

#include "TextCore.h"
#include "VmServices.h"

#include <cstdlib>
#include <cstring>

namespace kpsetup {

namespace {

WCHAR ReadUnit(const BYTE *p)
{
    return static_cast<WCHAR>(p[0] | (p[1] << 8));
}

void CopyWide(WCHAR *pDst, const WCHAR *pSrc, int n)
{
    if (n > 0)
        memcpy(pDst, pSrc, static_cast<size_t>(n) * sizeof(WCHAR));
}

} // namespace

int nWideTo1252Char(WCHAR c, char cFallback, BOOL *pbSubstituted)
{
    BYTE b = 0;
    if (bWideCharTo1252(c, &b))
        return static_cast<signed char>(b);
    if (pbSubstituted)
        *pbSubstituted = TRUE;
    return static_cast<signed char>(cFallback);
}

int nWideToAsciiChar(WCHAR c, char cFallback)
{
    return c < 128 ? static_cast<int>(c) : static_cast<signed char>(cFallback);
}

WCHAR n1252ToWideChar(BYTE b)
{
    /* The support library's table passes the undefined bytes through as C1 controls. */
    const WCHAR c = ::wcCp1252ToUnicode(b);
    return c >= 0x80 && c <= 0x9F ? u'?' : c;
}

WCHAR nAsciiToWideChar(BYTE b, WCHAR cFallback)
{
    return b < 128 ? static_cast<WCHAR>(b) : cFallback;
}

int nWideLengthUnaligned(const void *pText)
{
    const auto *p = static_cast<const BYTE *>(pText);
    int n = 0;
    while (p && ReadUnit(p + 2 * n) != 0)
        ++n;
    return n;
}

void CopyWideUnaligned(void *pDst, const void *pText)
{
    const int n = nWideLengthUnaligned(pText);
    if (pDst && pText)
        memmove(pDst, pText, (static_cast<size_t>(n) + 1) * 2);
}

WCHAR *pszWidenAlloc(const void *pText)
{
    if (!pText)
        return nullptr;
    const int n = nWideLengthUnaligned(pText);
    WCHAR *p = ::pszAllocWide(n);
    if (!p)
        return nullptr;
    CopyWideUnaligned(p, pText);
    return p;
}

void ShortenWithEllipsis(WCHAR *pszDst, const WCHAR *pszText, int nMax, int nMode)
{
    if (!pszDst || !pszText || nMax < 3)
        return;
    const int nLength = static_cast<int>(wcslen(pszText));
    if (nLength <= nMax) {
        CopyWide(pszDst, pszText, nLength + 1);
        return;
    }
    int nHead = 0;
    int nTail = 0;
    switch (nMode) {
    case 0:
        nHead = nMax - 3;
        break;
    case 1:
        nHead = (nMax - 3) / 2;
        nTail = (nMax - 2) / 2;
        break;
    case 2:
        nTail = nMax - 3;
        break;
    default:
        return;
    }
    CopyWide(pszDst, pszText, nHead);
    CopyWide(pszDst + nHead, u"...", 3);
    CopyWide(pszDst + nHead + 3, pszText + nLength - nTail, nTail);
    pszDst[nHead + 3 + nTail] = 0;
}

char *MakeSortKeyCurrentA(char *pDst, int cbDst, const char *pSrc, int cbSrc, BOOL bCurrent)
{
    IXTextService *pService = GetTextServices();
    if (!pService)
        return nullptr;
    const DWORD dwLocale = bCurrent ? static_cast<DWORD>(pService->nGetLocale()) : TEXT_LOCALE_MAP;
    return reinterpret_cast<char *>(pService->nLocaleQuery(dwLocale, reinterpret_cast<INT_PTR>(pDst), cbDst,
                                                           reinterpret_cast<INT_PTR>(pSrc), cbSrc));
}

} // namespace kpsetup
