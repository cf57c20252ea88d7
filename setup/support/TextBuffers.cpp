/*
 * The setup build's buffer members (see TextBuffers.h).
 */
#include "TextBuffers.h"

#include <cstdlib>
#include <cstring>

namespace kpsetup {

UINT64 ParseUnsigned(const CXWideBuffer &text, int nRadix, int nStart, int n)
{
    const WCHAR *psz = text.Pointer();
    if (psz == nullptr || nRadix < 2 || nRadix > 36 || nStart < 0)
        return 0;
    const int cch = text.Length();
    // A start equal to the length passes; the loop then has nothing to read and the result is 0.
    if (nStart > cch)
        return 0;
    // Comparing n with the characters left, rather than nStart + n with cch, keeps the sum from
    // overflowing for a huge n. With cch 10 and nStart 4, n = 3 ends at 7 and n = 100 at 10.
    const int nEnd = (n < 0 || n > cch - nStart) ? cch : nStart + n;
    UINT64 value = 0;
    for (int i = nStart; i < nEnd; ++i) {
        const WCHAR c = psz[i];
        int d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (c >= u'a' && c <= u'z')
            d = c - u'a' + 10;
        else if (c >= u'A' && c <= u'Z')
            d = c - u'A' + 10;
        else
            break;
        // Letters map to 10-35 whatever the radix, so this check ends the number: "129" in radix 8
        // stops at 9 and gives 1 * 8 + 2 = 10.
        if (d >= nRadix)
            break;
        value = value * static_cast<UINT64>(nRadix) + static_cast<UINT64>(d);
    }
    return value;
}

void ReplaceAll(CXAnsiBuffer &text, const char *pszFrom, const char *pszTo)
{
    if (text.IsEmpty() || pszFrom == nullptr || pszFrom[0] == 0)
        return;
    const char *psz = text.Text();
    const size_t cchFrom = strlen(pszFrom);
    const size_t cchTo = pszTo != nullptr ? strlen(pszTo) : 0;
    size_t nCount = 0;
    // Steps past each match as the copying loop does, so both find the same matches and the
    // allocation fits exactly.
    for (const char *p = strstr(psz, pszFrom); p != nullptr; p = strstr(p + cchFrom, pszFrom))
        ++nCount;
    if (nCount == 0)
        return;
    const size_t cch = strlen(psz);
    // Matches never overlap, so the subtraction cannot go below zero. Replacing "-" by "--" in
    // "a-b-c" gives 5 - 2 + 4 = 7.
    const size_t cchResult = cch - nCount * cchFrom + nCount * cchTo;
    char *pResult = static_cast<char *>(malloc(cchResult + 1));
    if (pResult == nullptr)
        return;
    char *pOut = pResult;
    const char *pIn = psz;
    for (const char *p = strstr(pIn, pszFrom); p != nullptr; p = strstr(pIn, pszFrom)) {
        memcpy(pOut, pIn, static_cast<size_t>(p - pIn));
        pOut += p - pIn;
        if (cchTo != 0)
            memcpy(pOut, pszTo, cchTo);
        pOut += cchTo;
        // The search goes on in the source, so a replacement containing the pattern is not
        // replaced again.
        pIn = p + cchFrom;
    }
    const size_t cchTail = strlen(pIn);
    memcpy(pOut, pIn, cchTail + 1);
    // Comes last because pIn reads the buffer's own text until the tail is copied.
    text.Attach(pResult);
}

} // namespace kpsetup
