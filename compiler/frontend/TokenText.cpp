/*
 * Text flags of the token-node makers (see TokenText.h).
 */
#include "frontend/TokenText.h"

#include "frontend/Utf8Units.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool bInSet(WCHAR c, const WCHAR *pszSet)
{
    for (; *pszSet; pszSet++)
        if (*pszSet == c)
            return true;
    return false;
}

const WCHAR *pszQuoteSet(DWORD dwFlags)
{
    if (dwFlags & TEXTFLAG_DOUBLE_ALL)
        return u"\"\uFF02\u201C\u300E\u201D\u300F";
    if (dwFlags & TEXTFLAG_DOUBLE_STRAIGHT)
        return u"\"\uFF02";
    if (dwFlags & TEXTFLAG_SINGLE_ALL)
        return u"'\uFF07\u2018\u300C\u2019\u300D";
    if (dwFlags & TEXTFLAG_SINGLE_STRAIGHT)
        return u"'\uFF07";
    return u"";
}

/* The editor's prefix: while the text starts with U+0008 and holds another one, everything up
 * to and including that one goes. */
size_t nDropEditorPrefix(WCHAR *psz, size_t n)
{
    while (n > 0 && psz[0] == 0x0008) {
        size_t i = 1;
        while (i < n && psz[i] != 0x0008)
            i++;
        if (i >= n)
            break;
        std::memmove(psz, psz + i + 1, (n - i - 1) * sizeof(WCHAR));
        n -= i + 1;
    }
    psz[n] = 0;
    return n;
}

/* Steps shared by both makers once the text is wide and its skip/drop is done; answers the
 * final length. */
size_t nFinish(WCHAR *psz, size_t n, DWORD dwFlags)
{
    psz[n] = 0;
    if (dwFlags & (TEXTFLAG_DOUBLE_STRAIGHT | TEXTFLAG_DOUBLE_ALL)) {
        n = nCollapseDoubledQuotes(psz, n, dwFlags);
        n = nDropEditorPrefix(psz, n);
    } else if (dwFlags & (TEXTFLAG_SINGLE_STRAIGHT | TEXTFLAG_SINGLE_ALL)) {
        n = nCollapseDoubledQuotes(psz, n, dwFlags);
    }
    if ((dwFlags & TEXTFLAG_DROP_LAST) && n > 0)
        n--;
    psz[n] = 0;
    return n;
}

/* The byte length of the last UTF-8 character of n bytes (at least 1 when n > 0). */
size_t nLastCharBytes(const char *p, size_t n)
{
    size_t i = n;
    while (i > 0 && n - i < 4) {
        i--;
        if ((static_cast<BYTE>(p[i]) & 0xC0) != 0x80)
            return n - i;
    }
    return n > 0 ? 1 : 0;
}

} // namespace

size_t nCollapseDoubledQuotes(WCHAR *psz, size_t n, DWORD dwFlags)
{
    const WCHAR *pszSet = pszQuoteSet(dwFlags);
    size_t nOut = 0;
    for (size_t i = 0; i < n; i++) {
        psz[nOut++] = psz[i];
        if (i + 1 < n && psz[i + 1] == psz[i] && bInSet(psz[i], pszSet))
            i++; /* the second of the pair goes; the walk resumes after the first */
    }
    psz[nOut] = 0;
    return nOut;
}

ptrdiff_t nApplyTextFlags(const WCHAR *pszText, size_t n, DWORD dwFlags, WCHAR *pOut)
{
    size_t nLength = pszText ? n : 0;
    size_t nStart = 0;
    if (dwFlags & (TEXTFLAG_DOUBLE_STRAIGHT | TEXTFLAG_DOUBLE_ALL)) {
        /* Skip the opening quote and drop the closing one. */
        nStart = 1;
        nLength = nLength >= 2 ? nLength - 1 : nStart;
    }
    const size_t nKept = nLength - nStart;
    if (nKept)
        std::memmove(pOut, pszText + nStart, nKept * sizeof(WCHAR));
    return ptrdiff_t(nFinish(pOut, nKept, dwFlags));
}

ptrdiff_t nApplyTextFlagsUtf8(const char *pText, size_t n, DWORD dwFlags, WCHAR *pOut)
{
    if (dwFlags == 0 && pText) /* most texts: widened as they stand */
        return ptrdiff_t(nUtf8ToUtf16(pText, n, pOut));
    size_t cb = pText ? n : 0;
    const char *pFrom = pText;
    char *pCopy = nullptr;
    size_t nStart = 0;
    size_t nEnd = cb;
    if (dwFlags & (TEXTFLAG_DOUBLE_STRAIGHT | TEXTFLAG_DOUBLE_ALL)) {
        nStart = (dwFlags & TEXTFLAG_DOUBLE_ALL) ? 3 : 1;
        if (nEnd <= nStart) {
            nEnd = nStart = 0;
        } else {
            nEnd -= nLastCharBytes(pFrom + nStart, nEnd - nStart);
        }
    } else if ((dwFlags & TEXTFLAG_DROP_INDEX18) && (dwFlags & (TEXTFLAG_SINGLE_STRAIGHT | TEXTFLAG_SINGLE_ALL))) {
        /* Only this form edits the bytes: it works on a scratch copy. */
        pCopy = static_cast<char *>(std::malloc(cb + 1));
        if (!pCopy)
            return -1;
        if (cb)
            std::memcpy(pCopy, pText, cb);
        if (nEnd > 18) {
            std::memmove(pCopy + 18, pCopy + 19, nEnd - 19);
            nEnd--;
            nEnd -= nLastCharBytes(pCopy, nEnd);
        } else {
            nEnd -= nLastCharBytes(pCopy, nEnd);
        }
        pFrom = pCopy;
    }
    const size_t nUnits = nEnd > nStart ? nUtf8ToUtf16(pFrom + nStart, nEnd - nStart, pOut) : 0;
    std::free(pCopy);
    return ptrdiff_t(nFinish(pOut, nUnits, dwFlags));
}

WCHAR *pszApplyTextFlags(const WCHAR *pszText, int n, DWORD dwFlags)
{
    size_t nLength = 0;
    if (pszText)
        nLength = n < 0 ? std::char_traits<char16_t>::length(pszText) : size_t(n);
    WCHAR *psz = static_cast<WCHAR *>(std::malloc((nLength + 1) * sizeof(WCHAR)));
    if (!psz)
        return nullptr;
    nApplyTextFlags(pszText, nLength, dwFlags, psz);
    return psz;
}

WCHAR *pszApplyTextFlagsUtf8(const char *pText, int n, DWORD dwFlags)
{
    size_t cb = 0;
    if (pText)
        cb = n < 0 ? std::strlen(pText) : size_t(n);
    WCHAR *psz = static_cast<WCHAR *>(std::malloc((cb + 1) * sizeof(WCHAR)));
    if (!psz)
        return nullptr;
    if (nApplyTextFlagsUtf8(pText, cb, dwFlags, psz) < 0) {
        std::free(psz);
        return nullptr;
    }
    return psz;
}
