/*
 * The data-directory confinement (see SyncDirectory.h).
 */
#include "SyncDirectory.h"

#include "PathHelpers.h"
#include "PathText.h"

#include <cstring>

namespace {

enum : int { kPathChars = MAX_PATH, kMaxComponents = kPathChars / 2 + 1 };

/* A path as the device resolves it: its components after empty ones and "." are dropped and
 * each ".." has taken away the component before it (at the root it takes nothing, as the
 * device's file system clamps it there).  Empty components go first: "\Data\\..\\Windows"
 * is "\Windows" on the device, and a ".." must not be spent on the empty component between
 * two separators. */
struct FoldedPath {
    WCHAR sz[kPathChars + 1];
    const WCHAR *apPart[kMaxComponents];
    int anLength[kMaxComponents];
    int nParts = 0;
};

bool Fold(const WCHAR *pszPath, FoldedPath &out)
{
    if (!pszPath || !pszPath[0] || wcslen(pszPath) > static_cast<size_t>(kPathChars))
        return false;
    WCHAR szUnified[kPathChars + 1];
    std::memcpy(szUnified, pszPath, (wcslen(pszPath) + 1) * sizeof(WCHAR));
    SlashesToBackslashesW(szUnified);
    /* Runs of separators become one before anything folds a "..". */
    WCHAR *pTo = szUnified;
    for (const WCHAR *pFrom = szUnified; *pFrom; ++pFrom)
        if (!(*pFrom == u'\\' && pTo > szUnified && pTo[-1] == u'\\'))
            *pTo++ = *pFrom;
    *pTo = 0;
    int n = nMakeAbsolutePath(szUnified, kPathChars - 1, out.sz);
    if (n <= 0 || n > kPathChars - 1)
        return false;
    SlashesToBackslashesW(out.sz);
    out.nParts = 0;
    for (const WCHAR *p = out.sz; *p;) {
        while (*p == u'\\')
            ++p;
        const WCHAR *pStart = p;
        while (*p && *p != u'\\')
            ++p;
        const int nLength = static_cast<int>(p - pStart);
        if (nLength == 0 || (nLength == 1 && pStart[0] == u'.'))
            continue;
        if (nLength == 2 && pStart[0] == u'.' && pStart[1] == u'.') {
            if (out.nParts > 0)
                --out.nParts;
            continue;
        }
        if (out.nParts == kMaxComponents)
            return false;
        out.apPart[out.nParts] = pStart;
        out.anLength[out.nParts++] = nLength;
    }
    return true;
}

} // namespace

BOOL bDirectoryInDataDirectory(const WCHAR *pszDataDirectory, const WCHAR *pszDirectory)
{
    FoldedPath data, dir;
    if (!Fold(pszDataDirectory, data) || !Fold(pszDirectory, dir))
        return FALSE;
    if (dir.nParts < data.nParts)
        return FALSE;
    for (int i = 0; i < data.nParts; ++i) {
        if (data.anLength[i] != dir.anLength[i] || _wcsnicmp(data.apPart[i], dir.apPart[i], data.anLength[i]) != 0)
            return FALSE;
    }
    return TRUE;
}
