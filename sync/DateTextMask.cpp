/*
 * Date-text masks (see DateTextMask.h): one table of steps, each trying its token at the mask
 * position, for formatting and for parsing.
 */
#include "DateTextMask.h"

namespace {

WCHAR Upper(WCHAR c) { return c >= u'a' && c <= u'z' ? WCHAR(c - u'a' + u'A') : c; }

/* Whether the mask at p starts with the token, without case. */
bool bAt(const WCHAR *p, const char *pszToken)
{
    for (; *pszToken; ++p, ++pszToken)
        if (Upper(*p) != WCHAR(*pszToken))
            return false;
    return true;
}

bool bDigit(WCHAR c) { return c >= u'0' && c <= u'9'; }

struct FormatState {
    const WCHAR *pszDate;
    WCHAR *pszOut;
    int nOut;
    int cchOut;
    bool Append(const WCHAR *p, int n)
    {
        if (nOut + n >= cchOut)
            return false;
        for (int i = 0; i < n; ++i)
            pszOut[nOut++] = p[i];
        return true;
    }
};

struct ParseState {
    const WCHAR *pszText; /* the text still to read */
    WCHAR *pszDate;
    bool bFailed = false;
    /* Takes n characters of the text; false when fewer remain. */
    bool Take(WCHAR *pDest, int n)
    {
        for (int i = 0; i < n; ++i)
            if (!pszText[i])
                return false;
        for (int i = 0; i < n; ++i)
            pDest[i] = pszText[i];
        pszText += n;
        return true;
    }
};

/* A step answers how many mask characters it used (0: its token is not there). */
typedef int (*PFN_FORMAT_STEP)(const WCHAR *pszMask, FormatState &s);
typedef int (*PFN_PARSE_STEP)(const WCHAR *pszMask, ParseState &s);

int FormatYear4(const WCHAR *m, FormatState &s)
{
    if (!bAt(m, "AAAA") && !bAt(m, "YYYY"))
        return 0;
    return s.Append(s.pszDate, 4) ? 4 : -1;
}
int FormatYear2(const WCHAR *m, FormatState &s)
{
    if (!bAt(m, "AA") && !bAt(m, "YY"))
        return 0;
    return s.Append(s.pszDate + 2, 2) ? 2 : -1;
}
int FormatMonth(const WCHAR *m, FormatState &s)
{
    if (!bAt(m, "MM"))
        return 0;
    return s.Append(s.pszDate + 4, 2) ? 2 : -1;
}
int FormatDay(const WCHAR *m, FormatState &s)
{
    if (!bAt(m, "JJ") && !bAt(m, "DD"))
        return 0;
    return s.Append(s.pszDate + 6, 2) ? 2 : -1;
}
int FormatOther(const WCHAR *m, FormatState &s) { return s.Append(m, 1) ? 1 : -1; }

int ParseYear4(const WCHAR *m, ParseState &s)
{
    if (!bAt(m, "AAAA") && !bAt(m, "YYYY"))
        return 0;
    return s.Take(s.pszDate, 4) ? 4 : -1;
}

/* Two year digits; the century from them. */
int ParseYear2(const WCHAR *m, ParseState &s)
{
    if (!bAt(m, "AA") && !bAt(m, "YY"))
        return 0;
    if (Upper(m[2]) == Upper(m[0])) {
        /* "AAA": the first one stands for a character of its own. */
        if (!*s.pszText)
            return -1;
        ++s.pszText;
        return 1;
    }
    if (!bAt(m + 2, "MM")) {
        /* The text from here must read as a number of at most 99. */
        const WCHAR *p = s.pszText;
        int n = 0, nDigits = 0;
        for (; bDigit(*p) && nDigits < 3; ++p, ++nDigits)
            n = n * 10 + (*p - u'0');
        if (nDigits == 0 || n > 99 || (n == 0 && s.pszText[0] != u'0'))
            return -1;
    }
    WCHAR ab[2];
    if (!s.Take(ab, 2) || !bDigit(ab[0]) || !bDigit(ab[1]))
        return -1;
    int nYear = (ab[0] - u'0') * 10 + (ab[1] - u'0');
    s.pszDate[0] = nYear <= 50 ? u'2' : u'1';
    s.pszDate[1] = nYear <= 50 ? u'0' : u'9';
    s.pszDate[2] = ab[0];
    s.pszDate[3] = ab[1];
    return 2;
}
int ParseMonth(const WCHAR *m, ParseState &s)
{
    if (!bAt(m, "MM"))
        return 0;
    return s.Take(s.pszDate + 4, 2) ? 2 : -1;
}
int ParseDay(const WCHAR *m, ParseState &s)
{
    if (!bAt(m, "JJ") && !bAt(m, "DD"))
        return 0;
    WCHAR ab[2];
    if (!s.Take(ab, 2) || !bDigit(ab[0]) || !bDigit(ab[1]) || (ab[0] == u'0' && ab[1] == u'0'))
        return -1;
    s.pszDate[6] = ab[0];
    s.pszDate[7] = ab[1];
    return 2;
}
int ParseOther(const WCHAR *, ParseState &s)
{
    if (!*s.pszText)
        return -1;
    ++s.pszText;
    return 1;
}

/* The step table, in the order the steps are tried. */
const struct {
    PFN_FORMAT_STEP pfnFormat;
    PFN_PARSE_STEP pfnParse;
} kaSteps[] = {
    {FormatYear4, ParseYear4},
    {FormatYear2, ParseYear2},
    {FormatMonth, ParseMonth},
    {FormatDay, ParseDay},
    {FormatOther, ParseOther},
};

} // namespace

BOOL bFormatDateText(const WCHAR *pszDate, const WCHAR *pszMask, WCHAR *pszOut, int cchOut)
{
    if (!pszOut || cchOut < 1)
        return FALSE;
    pszOut[0] = 0;
    if (!pszDate || !pszMask)
        return FALSE;
    for (int i = 0; i < DATE_TEXT_CHARS; ++i)
        if (!pszDate[i])
            return FALSE;
    FormatState s{pszDate, pszOut, 0, cchOut};
    for (const WCHAR *m = pszMask; *m;) {
        int n = 0;
        for (const auto &step : kaSteps)
            if ((n = step.pfnFormat(m, s)) != 0)
                break;
        if (n < 0) {
            pszOut[0] = 0;
            return FALSE;
        }
        m += n;
    }
    pszOut[s.nOut] = 0;
    return TRUE;
}

BOOL bParseDateText(const WCHAR *pszText, const WCHAR *pszMask, WCHAR szDate[DATE_TEXT_CHARS + 1])
{
    if (!szDate)
        return FALSE;
    for (int i = 0; i < DATE_TEXT_CHARS; ++i)
        szDate[i] = u'0';
    szDate[DATE_TEXT_CHARS] = 0;
    if (!pszText || !pszMask)
        return FALSE;
    ParseState s{pszText, szDate};
    for (const WCHAR *m = pszMask; *m;) {
        int n = 0;
        for (const auto &step : kaSteps)
            if ((n = step.pfnParse(m, s)) != 0)
                break;
        if (n < 0)
            return FALSE;
        m += n;
    }
    return TRUE;
}
