/*
 * The data-directory confinement (see SyncDirectory.h).
 */
#include "SyncDirectory.h"

#include "PathHelpers.h"
#include "PathText.h"

#include <cstring>

namespace {

enum : int { kPathChars = MAX_PATH };

/* path -> absolute, backslashes only, dot segments folded, ending with one backslash. */
bool Normalise(const WCHAR *pszPath, WCHAR *pszOut)
{
    if (!pszPath || !pszPath[0] || wcslen(pszPath) > static_cast<size_t>(kPathChars))
        return false;
    WCHAR szUnified[kPathChars + 1];
    std::memcpy(szUnified, pszPath, (wcslen(pszPath) + 1) * sizeof(WCHAR));
    SlashesToBackslashesW(szUnified);
    int n = nMakeAbsolutePath(szUnified, kPathChars - 1, pszOut);
    if (n <= 0 || n > kPathChars - 1)
        return false;
    SlashesToBackslashesW(pszOut);
    AddTrailingBackslashW(pszOut);
    FoldDotSegments(pszOut);
    return true;
}

/* The next component from *pp (separators skipped); its length, 0 at the end. */
int NextComponent(const WCHAR **pp, const WCHAR **ppStart)
{
    const WCHAR *p = *pp;
    while (*p == u'\\')
        ++p;
    *ppStart = p;
    while (*p && *p != u'\\')
        ++p;
    *pp = p;
    return static_cast<int>(p - *ppStart);
}

bool IsDot(const WCHAR *p, int n)
{
    return n == 1 && p[0] == u'.';
}

bool IsDotDot(const WCHAR *p, int n)
{
    return n == 2 && p[0] == u'.' && p[1] == u'.';
}

/* The next component that is not ".", or 0 at the end; -1 for a ".." that folding left. */
int NextRealComponent(const WCHAR **pp, const WCHAR **ppStart)
{
    for (;;) {
        int n = NextComponent(pp, ppStart);
        if (n == 0)
            return 0;
        if (IsDotDot(*ppStart, n))
            return -1;
        if (!IsDot(*ppStart, n))
            return n;
    }
}

} // namespace

BOOL bDirectoryInDataDirectory(const WCHAR *pszDataDirectory, const WCHAR *pszDirectory)
{
    WCHAR szData[kPathChars + 1];
    WCHAR szDir[kPathChars + 1];
    if (!Normalise(pszDataDirectory, szData) || !Normalise(pszDirectory, szDir))
        return FALSE;
    const WCHAR *pData = szData;
    const WCHAR *pDir = szDir;
    for (;;) {
        const WCHAR *pDataPart;
        const WCHAR *pDirPart;
        int nData = NextRealComponent(&pData, &pDataPart);
        if (nData < 0)
            return FALSE;
        int nDir = NextRealComponent(&pDir, &pDirPart);
        if (nDir < 0)
            return FALSE;
        if (nData == 0) {
            /* The data directory is used up: the rest of the directory lies below it, unless
             * it climbs out again. */
            while (nDir > 0)
                nDir = NextRealComponent(&pDir, &pDirPart);
            return nDir == 0;
        }
        if (nDir != nData || _wcsnicmp(pDataPart, pDirPart, nData) != 0)
            return FALSE;
    }
}
