/*
 * Readers of an answer's status line, headers and key-value body (see HttpAnswerText.h).
 */
#include "HttpAnswerText.h"

#include "kpcrt.h"

namespace {

bool IsLineEnd(WCHAR c) { return c == u'\r' || c == u'\n'; }

/* The length of the value that starts at psz: up to CR, LF or the end. */
int ValueLength(const WCHAR *psz)
{
    int n = 0;
    while (psz[n] && !IsLineEnd(psz[n]))
        ++n;
    return n;
}

/* The start of the line after the one psz is in, or null at the end of the text. */
const WCHAR *NextLine(const WCHAR *psz)
{
    while (*psz && *psz != u'\n')
        ++psz;
    return *psz ? psz + 1 : nullptr;
}

} // namespace

int nHttpStatusOfHeaders(const WCHAR *pszHeaders)
{
    if (!pszHeaders)
        return -1;
    const WCHAR *pszBlank = wcschr(pszHeaders, u' ');
    if (!pszBlank)
        return -1;
    const WCHAR *p = pszBlank + 1;
    bool bNegative = *p == u'-';
    if (*p == u'-' || *p == u'+')
        ++p;
    long long n = 0;
    for (; *p >= u'0' && *p <= u'9' && n < 100000000; ++p)
        n = n * 10 + (*p - u'0');
    return int(bNegative ? -n : n);
}

BOOL bHttpLocationOfHeaders(const WCHAR *pszHeaders, CXWideBuffer &out)
{
    return bHttpHeaderValue(pszHeaders, u"Location", out);
}

namespace {

/* The value of the header of that name starting at pLine (blanks around it dropped), or null
 * when the line is another. */
const WCHAR *HeaderValueAt(const WCHAR *pLine, const WCHAR *pszName, size_t cchName, int *pcch)
{
    if (_wcsnicmp(pLine, pszName, cchName) != 0)
        return nullptr;
    const WCHAR *p = pLine + cchName;
    while (*p == u' ' || *p == u'\t')
        ++p;
    if (*p != u':')
        return nullptr;
    ++p;
    while (*p == u' ' || *p == u'\t')
        ++p;
    int n = ValueLength(p);
    while (n > 0 && (p[n - 1] == u' ' || p[n - 1] == u'\t'))
        --n;
    *pcch = n;
    return p;
}

} // namespace

BOOL bHttpHeaderValue(const WCHAR *pszHeaders, const WCHAR *pszName, CXWideBuffer &out)
{
    if (!pszName || !*pszName)
        return FALSE;
    const size_t cchName = wcslen(pszName);
    for (const WCHAR *pLine = pszHeaders; pLine && *pLine; pLine = NextLine(pLine)) {
        int n = 0;
        if (const WCHAR *p = HeaderValueAt(pLine, pszName, cchName, &n)) {
            out.AssignN(p, n);
            return TRUE;
        }
    }
    return FALSE;
}

std::vector<std::u16string> HttpHeaderValues(const WCHAR *pszHeaders, const WCHAR *pszName)
{
    std::vector<std::u16string> values;
    if (!pszName || !*pszName)
        return values;
    const size_t cchName = wcslen(pszName);
    for (const WCHAR *pLine = pszHeaders; pLine && *pLine; pLine = NextLine(pLine)) {
        int n = 0;
        if (const WCHAR *p = HeaderValueAt(pLine, pszName, cchName, &n))
            values.emplace_back(p, size_t(n));
    }
    return values;
}

BOOL bHttpBodyKeyValue(const WCHAR *pszBody, const WCHAR *pszKey, CXWideBuffer &out)
{
    if (!pszKey || !*pszKey)
        return FALSE;
    size_t cchKey = wcslen(pszKey);
    for (const WCHAR *pLine = pszBody; pLine && *pLine; pLine = NextLine(pLine)) {
        if (wcsncmp(pLine, pszKey, cchKey) != 0 || pLine[cchKey] != u'=')
            continue;
        const WCHAR *p = pLine + cchKey + 1;
        out.AssignN(p, ValueLength(p));
        return TRUE;
    }
    return FALSE;
}
