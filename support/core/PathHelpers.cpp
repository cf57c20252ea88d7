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

bool IsDotDot(const WCHAR *p, int n)
{
    return n == 2 && p[0] == u'.' && p[1] == u'.';
}

/* Whether the device refuses a path's text outright: a ':' anywhere but in a drive "X:" that
 * starts it (followed by a separator or nothing), one of * ? " < > |, or a control character. */
bool DeviceRefusesName(const WCHAR *psz, int cch)
{
    int i = 0;
    const bool fLetter = cch >= 2 && ((psz[0] >= u'A' && psz[0] <= u'Z') || (psz[0] >= u'a' && psz[0] <= u'z'));
    if (fLetter && psz[1] == u':' && (cch == 2 || IsSep(psz[2])))
        i = 2;
    for (; i < cch; ++i) {
        const WCHAR c = psz[i];
        if (c < 0x20 || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>' || c == u'|')
            return true;
    }
    return false;
}

/* A path as the device resolves it: a leading '\' and its components, folded, in a buffer of
 * its own.  False when the device refuses the text. */
struct DevicePath {
    WCHAR sz[MAX_PATH + 2];
    int cch = 0;
};

bool ResolveLikeTheDevice(const WCHAR *pszPath, DevicePath &out)
{
    const int cch = Length(pszPath);
    if (cch == 0 || cch >= MAX_PATH || DeviceRefusesName(pszPath, cch))
        return false;
    /* The device has no current directory: a relative path starts at the root. */
    out.sz[0] = u'\\';
    CopyN(out.sz + 1, pszPath, cch);
    out.cch = nFoldPathSegments(out.sz, cch + 1);
    /* The result's trailing '\' says nothing about where the path lies. */
    if (out.cch > 1 && out.sz[out.cch - 1] == u'\\')
        out.sz[--out.cch] = 0;
    return true;
}

/* The next component of a folded path at i (past its '\'), its length in n; false at the end. */
bool NextComponent(const WCHAR *psz, int cch, int &i, int &n)
{
    while (i < cch && psz[i] == u'\\')
        ++i;
    int iStart = i;
    while (i < cch && psz[i] != u'\\')
        ++i;
    n = i - iStart;
    i = iStart;
    return n > 0;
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
        return fHasColon ? cchPath : nFoldPathSegments(pszDest, cchPath);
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
    return nFoldPathSegments(pszDest, cchDir + 1 + cchPath);
}

int nFoldPathSegments(WCHAR *pszPath, int cchPath)
{
    if (pszPath == nullptr)
        return 0;
    const int cch = cchPath;
    const bool fAbsolute = cch > 0 && IsSep(pszPath[0]);
    const bool fShare = cch > 1 && IsSep(pszPath[0]) && pszPath[1] == pszPath[0];
    const bool fTrailing = cch > 1 && IsSep(pszPath[cch - 1]);
    /* The result is written over the text as it is read: every component written is preceded
     * by no more characters than preceded it in the text, so writing never overtakes reading. */
    const int iBase = fAbsolute ? 1 : 0;
    int nOut = iBase;
    int nKept = 0;   // components in the result
    int nClimbs = 0; // leading ".." a relative path keeps
    bool fFirstGone = false;
    for (int i = 0; i < cch;) {
        while (i < cch && IsSep(pszPath[i]))
            ++i;
        const int iStart = i;
        while (i < cch && !IsSep(pszPath[i]))
            ++i;
        const int n = i - iStart;
        if (n == 0 || (n == 1 && pszPath[iStart] == u'.'))
            continue;
        if (IsDotDot(pszPath + iStart, n) && nKept > nClimbs) {
            int j = nOut - 1;
            while (j >= iBase && pszPath[j] != u'\\')
                --j;
            nOut = j >= iBase ? j : iBase;
            --nKept;
            fFirstGone = fFirstGone || nKept == 0;
            continue;
        }
        if (IsDotDot(pszPath + iStart, n) && fAbsolute)
            continue; // at the root: the device stays there
        if (IsDotDot(pszPath + iStart, n))
            ++nClimbs;
        if (nOut > iBase)
            pszPath[nOut++] = u'\\';
        for (int k = 0; k < n; ++k)
            pszPath[nOut++] = pszPath[iStart + k];
        ++nKept;
    }
    if (fAbsolute)
        pszPath[0] = u'\\';
    /* A share keeps its two separators while its server is still the first component: the
     * text then still names the share to whatever reads its root. */
    if (fShare && !fFirstGone && nKept > 0) {
        for (int k = nOut; k > 0; --k)
            pszPath[k] = pszPath[k - 1];
        ++nOut;
    }
    if (fTrailing && nKept > 0)
        pszPath[nOut++] = u'\\';
    if (nOut == 0 && cch > 0)
        pszPath[nOut++] = u'.';
    pszPath[nOut] = 0;
    return nOut;
}

WCHAR wcDeviceNameFold(WCHAR c)
{
    if (c >= u'A' && c <= u'Z')
        return static_cast<WCHAR>(c + 0x20);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) // Latin-1 capitals, without the multiplication sign
        return static_cast<WCHAR>(c + 0x20);
    return c;
}

EPathRelation nDevicePathRelation(const WCHAR *pszDirectory, const WCHAR *pszPath)
{
    DevicePath dir, path;
    if (!ResolveLikeTheDevice(pszDirectory, dir) || !ResolveLikeTheDevice(pszPath, path))
        return PATH_NOWHERE;
    int iDir = 0, iPath = 0, nDir = 0, nPath = 0;
    while (NextComponent(dir.sz, dir.cch, iDir, nDir)) {
        if (!NextComponent(path.sz, path.cch, iPath, nPath) || nPath != nDir)
            return PATH_ELSEWHERE;
        for (int k = 0; k < nDir; ++k) {
            if (wcDeviceNameFold(dir.sz[iDir + k]) != wcDeviceNameFold(path.sz[iPath + k]))
                return PATH_ELSEWHERE;
        }
        iDir += nDir;
        iPath += nPath;
    }
    return NextComponent(path.sz, path.cch, iPath, nPath) ? PATH_BELOW : PATH_SAME;
}
