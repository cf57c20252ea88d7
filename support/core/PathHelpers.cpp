/*
 * Path helpers of the support library core (see PathHelpers.h).  Pure text work, apart from
 * asking the loader for the program's own path.
 */
#include "PathHelpers.h"

#include <initializer_list>

namespace {

bool IsSep(WCHAR c)
{
    return c == u'\\' || c == u'/';
}

int Length(const WCHAR *psz)
{
    return psz == nullptr ? 0 : static_cast<int>(wcslen(psz));
}

void CopyN(WCHAR *pszDest, const WCHAR *pszSrc, int n)
{
    for (int i = 0; i < n; ++i)
        pszDest[i] = pszSrc[i];
    pszDest[n] = 0;
}

/* Index of the first occurrence of a text at or after i, or -1. */
int Find(const WCHAR *psz, int cch, const char16_t *pszWhat, int i)
{
    int cchWhat = Length(pszWhat);
    for (; i + cchWhat <= cch; ++i) {
        int k = 0;
        while (k < cchWhat && psz[i + k] == pszWhat[k])
            ++k;
        if (k == cchWhat)
            return i;
    }
    return -1;
}

/* Removes n characters at i, the terminator moving with the rest. */
void Remove(WCHAR *psz, int &cch, int i, int n)
{
    for (int k = i; k + n <= cch; ++k)
        psz[k] = psz[k + n];
    cch -= n;
}

/* "\..\" takes the component before it away; with none before it (a path that climbs above
 * its root) only the "\.." goes, so the result stays inside the root.  Then "\.\" becomes "\". */
int FoldAbsolute(WCHAR *psz, int cch)
{
    for (int i; (i = Find(psz, cch, u"\\..\\", 0)) >= 0;) {
        int j = i - 1;
        while (j >= 0 && psz[j] != u'\\')
            --j;
        if (j < 0)
            Remove(psz, cch, i, 3);
        else
            Remove(psz, cch, j + 1, i + 4 - (j + 1));
    }
    for (int i; (i = Find(psz, cch, u"\\.\\", 0)) >= 0;)
        Remove(psz, cch, i, 2);
    return cch;
}

} // namespace

int nGetPathRoot(WCHAR *pszDest, const WCHAR *pszPath, int cchPath, int *pcchOut)
{
    int cch = 0;
    if (pszPath != nullptr && cchPath >= 2) {
        if (pszPath[1] == u':') {
            cch = 2;
        } else if (IsSep(pszPath[0]) && pszPath[1] == pszPath[0]) {
            int i = 2;
            while (i < cchPath && !IsSep(pszPath[i]))
                ++i; // the server name
            if (i < cchPath) {
                ++i;
                while (i < cchPath && !IsSep(pszPath[i]))
                    ++i; // the share name
                cch = i;
            }
        }
    }
    if (pszDest != nullptr)
        CopyN(pszDest, pszPath, cch);
    if (pcchOut != nullptr)
        *pcchOut = cch;
    return cch;
}

int nGetPathDirectory(WCHAR *pszDest, const WCHAR *pszText, int cchText, int *pcchOut)
{
    int cch = 0;
    for (int i = cchText - 1; pszText != nullptr && i >= 0; --i) {
        if (IsSep(pszText[i])) {
            cch = i + 1;
            break;
        }
    }
    if (pszDest != nullptr)
        CopyN(pszDest, pszText, cch);
    if (pcchOut != nullptr)
        *pcchOut = cch;
    return cch;
}

void SplitPath(const WCHAR *pszPath, WCHAR *pszRoot, WCHAR *pszDir, WCHAR *pszExt)
{
    int cch = Length(pszPath);
    if (cch > MAX_PATH) {
        for (WCHAR *psz : {pszRoot, pszDir, pszExt}) {
            if (psz != nullptr)
                psz[0] = 0;
        }
        return;
    }
    int cchRoot = nGetPathRoot(pszRoot, pszPath, cch, nullptr);
    int cchDir = nGetPathDirectory(pszDir, pszPath + cchRoot, cch - cchRoot, nullptr);
    if (pszExt == nullptr)
        return;
    const WCHAR *pszName = pszPath + cchRoot + cchDir;
    int cchName = cch - cchRoot - cchDir;
    int iDot = cchName - 1;
    while (iDot >= 0 && pszName[iDot] != u'.')
        --iDot;
    if (iDot < 0)
        pszExt[0] = 0;
    else
        CopyN(pszExt, pszName + iDot, cchName - iDot);
}

void StripTrailingSlashes(WCHAR *pszPath)
{
    int cch = Length(pszPath);
    while (cch > 0 && IsSep(pszPath[cch - 1]))
        pszPath[--cch] = 0;
}

BOOL bGetModuleDirectory(WCHAR *pszDest)
{
    WCHAR szModule[MAX_PATH + 1];
    DWORD cch = GetModuleFileNameW(nullptr, szModule, MAX_PATH + 1);
    if (cch == 0 || cch > MAX_PATH)
        return FALSE;
    szModule[cch] = 0;
    WCHAR szRoot[MAX_PATH + 1];
    WCHAR szDir[MAX_PATH + 1];
    SplitPath(szModule, szRoot, szDir, nullptr);
    int cchRoot = Length(szRoot);
    CopyN(pszDest, szRoot, cchRoot);
    CopyN(pszDest + cchRoot, szDir, Length(szDir));
    StripTrailingSlashes(pszDest);
    return TRUE;
}

int nMakeAbsolutePath(const WCHAR *pszPath, int cchCapacity, WCHAR *pszDest)
{
    int cchPath = Length(pszPath);
    if (cchPath == 0 || pszDest == nullptr)
        return 0;
    bool fHasColon = false;
    for (int i = 0; i < cchPath; ++i)
        fHasColon = fHasColon || pszPath[i] == u':';
    if (pszPath[0] == u'\\' || fHasColon) {
        if (cchPath > cchCapacity)
            return cchPath;
        CopyN(pszDest, pszPath, cchPath);
        return fHasColon ? cchPath : FoldAbsolute(pszDest, cchPath);
    }
    // The directory is found aside first: the caller's buffer receives it, as the failure rule
    // says, only when it fits there.
    WCHAR szDir[MAX_PATH + 1];
    if (!bGetModuleDirectory(szDir))
        return 0;
    int cchDir = Length(szDir);
    if (cchDir <= cchCapacity)
        CopyN(pszDest, szDir, cchDir);
    if (cchDir + cchPath + 2 > cchCapacity)
        return cchDir + cchPath + 2;
    pszDest[cchDir] = u'\\';
    CopyN(pszDest + cchDir + 1, pszPath, cchPath);
    return FoldAbsolute(pszDest, cchDir + 1 + cchPath);
}
