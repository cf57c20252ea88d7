/*
 * The launcher's own small routines (see LauncherSupport.h).
 */
#include "LauncherSupport.h"

#include "LauncherApp.h"
#include "PathSplit.h"
#include "SharedString.h"
#include "WideBuffer.h"

#include <kpcrt.h>

#include <cstdlib>
#include <cstring>

void LauncherReplace(CXWideBuffer &buffer, const WCHAR *pszFind, const WCHAR *pszWith, int nStart)
{
    (void)nStart;
    buffer.Replace(pszFind, pszWith, 0);
}

void LauncherSplitPath(const WCHAR *pszPath, WCHAR *pszRoot, WCHAR *pszDir, WCHAR *pszName, WCHAR *pszExt)
{
    SplitPathW(pszPath, pszRoot, pszDir, pszName, pszExt);
}

void GetFileTitleOf(const WCHAR *pszPath, WCHAR *pszTitle)
{
    pszTitle[0] = 0;
    LauncherSplitPath(pszPath, nullptr, nullptr, pszTitle, nullptr);
}

/* The area grows 256 characters at a time until a load no longer fills it: LoadStringW cuts a
 * longer string to the area minus its terminator, so a full area may hide more text. */
BOOL LoadResourceString(UINT uId, WCHAR **ppszText)
{
    *ppszText = nullptr;
    int cchArea = 256;
    WCHAR *psz = static_cast<WCHAR *>(malloc(cchArea * sizeof(WCHAR)));
    if (!psz)
        return FALSE;
    int cch = LoadStringW(ghLauncherInstance, uId, psz, cchArea);
    while (cch > 0 && cch >= cchArea - 1) {
        cchArea += 256;
        WCHAR *pszLarger = static_cast<WCHAR *>(realloc(psz, cchArea * sizeof(WCHAR)));
        if (!pszLarger)
            break; // keep what was loaded
        psz = pszLarger;
        cch = LoadStringW(ghLauncherInstance, uId, psz, cchArea);
    }
    if (cch <= 0) {
        free(psz);
        return FALSE;
    }
    *ppszText = psz;
    return TRUE;
}

/* The library's copy at a position, always at 0: the launcher never copies anywhere else. */
int LauncherCopyChars(CXSharedString &string, const WCHAR *pszText, int n) { return string.CopyAt(pszText, n, 0); }

BOOL bParseWideInt(const WCHAR *pszText, INT *pnValue)
{
    if (!pszText || pszText[0] < u'0' || pszText[0] > u'9')
        return FALSE;
    *pnValue = _wtol(pszText);
    return TRUE;
}

/* ---- Date masks ------------------------------------------------------------------------------ */

namespace {

/* Appends cch characters of the date text from position iFrom, when the date holds them. */
BOOL AppendDatePart(const WCHAR *pszDate, int iFrom, int cch, WCHAR *pszOut, int cchOut)
{
    if (!pszDate || static_cast<int>(wcslen(pszDate)) < iFrom + cch)
        return FALSE;
    int cchUsed = static_cast<int>(wcslen(pszOut));
    nCopyWideBounded(pszOut + cchUsed, cchOut - cchUsed, pszDate + iFrom, cch);
    return TRUE;
}

BOOL MaskStarts(const WCHAR *pszMask, const WCHAR *pszToken)
{
    return wcsncmp(pszMask, pszToken, wcslen(pszToken)) == 0;
}

BOOL HandleYear4(const WCHAR **ppszMask, const WCHAR *pszDate, WCHAR *pszOut, int cchOut)
{
    if (!MaskStarts(*ppszMask, u"AAAA") && !MaskStarts(*ppszMask, u"YYYY"))
        return FALSE;
    *ppszMask += 4;
    return AppendDatePart(pszDate, 0, 4, pszOut, cchOut);
}

BOOL HandleYear2(const WCHAR **ppszMask, const WCHAR *pszDate, WCHAR *pszOut, int cchOut)
{
    if (!MaskStarts(*ppszMask, u"AA") && !MaskStarts(*ppszMask, u"YY"))
        return FALSE;
    *ppszMask += 2;
    return AppendDatePart(pszDate, 2, 2, pszOut, cchOut);
}

BOOL HandleMonth(const WCHAR **ppszMask, const WCHAR *pszDate, WCHAR *pszOut, int cchOut)
{
    if (!MaskStarts(*ppszMask, u"MM"))
        return FALSE;
    *ppszMask += 2;
    return AppendDatePart(pszDate, 4, 2, pszOut, cchOut);
}

BOOL HandleDay(const WCHAR **ppszMask, const WCHAR *pszDate, WCHAR *pszOut, int cchOut)
{
    if (!MaskStarts(*ppszMask, u"JJ") && !MaskStarts(*ppszMask, u"DD"))
        return FALSE;
    *ppszMask += 2;
    return AppendDatePart(pszDate, 6, 2, pszOut, cchOut);
}

} // namespace

/* The four-digit year comes before the two-digit one so that "AAAA" is not read as "AA" twice. */
const STDateMaskHandler gaDateMaskHandlers[] = {
    {u"AAAA", HandleYear4}, {u"YYYY", HandleYear4}, {u"AA", HandleYear2}, {u"YY", HandleYear2},
    {u"MM", HandleMonth},   {u"JJ", HandleDay},     {u"DD", HandleDay},
};
const int gnDateMaskHandlers = sizeof(gaDateMaskHandlers) / sizeof(gaDateMaskHandlers[0]);
