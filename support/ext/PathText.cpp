/*
 * Path text utilities of the extensions build (see PathText.h).
 */
#include "PathText.h"

#include "PathHelpers.h"
#include "PathSplit.h"

#include <cstring>
#include <new>

namespace {

// Edits and compares path text in buffers the caller supplies, and offers some of the same edits
// for shared strings and wide buffers. Small local helpers treat null as empty text and do the
// bounded copying. The comparisons, nMakeRelativePath and nResolveRelativePath work on PathBuffer
// copies; the latter two find a parent by stripping trailing separators and calling GetPathFolder.
// The in-place functions on plain buffers take no capacity, apart from ChangeExtension, so the
// caller must provide room for whatever they add.
bool IsSep(WCHAR c)
{
    return c == u'\\' || c == u'/';
}

bool IsBlank(WCHAR c)
{
    return c == u' ' || (c >= 0x09 && c <= 0x0D);
}

int Len(const WCHAR *psz)
{
    return psz == nullptr ? 0 : static_cast<int>(wcslen(psz));
}

bool StartsWith(const WCHAR *psz, const WCHAR *pszPrefix)
{
    int cch = Len(pszPrefix);
    // The comparison is exact in case, so callers that want to ignore case must upper-case both
    // texts first. The length test keeps memcmp inside psz.
    return Len(psz) >= cch && memcmp(psz, pszPrefix, cch * sizeof(WCHAR)) == 0;
}

void Copy(WCHAR *pszDest, const WCHAR *pszSrc, int cch)
{
    // memmove, because source and destination may be parts of the same buffer.
    memmove(pszDest, pszSrc, cch * sizeof(WCHAR));
    pszDest[cch] = 0;
}

/* Copies at most cchCapacity - 1 characters and terminates. */
void CopyBounded(WCHAR *pszDest, int cchCapacity, const WCHAR *pszSrc)
{
    if (cchCapacity <= 0)
        return;
    int cch = Len(pszSrc);
    Copy(pszDest, pszSrc == nullptr ? u"" : pszSrc, cch < cchCapacity - 1 ? cch : cchCapacity - 1);
}

void RemoveTrailingSeps(WCHAR *psz)
{
    int cch = Len(psz);
    while (cch > 0 && IsSep(psz[cch - 1]))
        psz[--cch] = 0;
}

void RemoveOneTrailingBackslash(WCHAR *psz)
{
    // Unlike RemoveTrailingSeps this takes off a single character and leaves a forward slash
    // alone.
    int cch = Len(psz);
    if (cch > 0 && psz[cch - 1] == u'\\')
        psz[cch - 1] = 0;
}

/* Working copies of paths: MAX_PATH characters plus room for a separator and terminator. */
struct PathBuffer {
    WCHAR sz[MAX_PATH + 8];
};

} // namespace

void BackslashesToSlashesA(char *psz)
{
    for (; psz != nullptr && *psz != 0; ++psz) {
        if (*psz == '\\')
            *psz = '/';
    }
}

void BackslashesToSlashesW(WCHAR *psz)
{
    for (; psz != nullptr && *psz != 0; ++psz) {
        if (*psz == u'\\')
            *psz = u'/';
    }
}

void SlashesToBackslashesA(char *psz)
{
    for (; psz != nullptr && *psz != 0; ++psz) {
        if (*psz == '/')
            *psz = '\\';
    }
}

void SlashesToBackslashesW(WCHAR *psz)
{
    for (; psz != nullptr && *psz != 0; ++psz) {
        if (*psz == u'/')
            *psz = u'\\';
    }
}

void AddTrailingBackslashA(char *psz)
{
    size_t cch = psz == nullptr ? 0 : strlen(psz);
    if (cch == 0 || psz[cch - 1] == '\\')
        return;
    // Needs room for one more character behind the text. Empty text was left alone above, since a
    // lone backslash would name a root.
    psz[cch] = '\\';
    psz[cch + 1] = 0;
}

void AddTrailingBackslashW(WCHAR *psz)
{
    int cch = Len(psz);
    if (cch == 0 || psz[cch - 1] == u'\\')
        return;
    psz[cch] = u'\\';
    psz[cch + 1] = 0;
}

// Upper-cases the text and cuts trailing blanks; a null source means that pszDest already holds
// the text and is changed in place. Leading characters keep their positions, which
// nMakeRelativePath depends on when it applies an offset from the normalized copy to the original
// path.
void NormalizePathForCompare(WCHAR *pszDest, const WCHAR *pszSource)
{
    if (pszDest == nullptr)
        return;
    if (pszSource != nullptr && pszSource != pszDest)
        Copy(pszDest, pszSource, Len(pszSource));
    if (pszDest[0] != 0)
        CharUpperW(pszDest);
    int cch = Len(pszDest);
    while (cch > 0 && IsBlank(pszDest[cch - 1]))
        pszDest[--cch] = 0;
}

int nRootLength(const WCHAR *pszPath)
{
    int cch = Len(pszPath);
    if (cch == 0)
        return 0;
    if (cch >= 2 && pszPath[1] == u':')
        return 2;
    // Only backslashes introduce a share here, whereas SplitDriveOrShareW also takes forward
    // slashes.
    if (cch < 2 || pszPath[0] != u'\\' || pszPath[1] != u'\\')
        return 0;
    int i = 2;
    while (i < cch && pszPath[i] != u'\\')
        ++i;
    // A server without a share is no root: "\\srv" answers 0, "\\srv\share\x" answers 11.
    if (i == cch)
        return 0;
    for (++i; i < cch && pszPath[i] != u'\\'; ++i) {
    }
    return i;
}

// Joins the parts and supplies the backslash and the dot only where they are absent: "C:\a", "b"
// and "txt" give "C:\a\b.txt". The destination must hold the whole result, as no capacity is
// checked, and must not be one of the parts, because it is emptied before they are read.
void BuildPathW(WCHAR *pszDest, const WCHAR *pszDir, const WCHAR *pszName, const WCHAR *pszExt)
{
    int cch = 0;
    // Leaves the destination without a terminator between parts; cch alone marks the end until the
    // last line writes the zero.
    auto append = [&](const WCHAR *psz) {
        int n = Len(psz);
        memcpy(pszDest + cch, psz, n * sizeof(WCHAR));
        cch += n;
    };
    pszDest[0] = 0;
    if (Len(pszDir) > 0) {
        append(pszDir);
        if (pszDest[cch - 1] != u'\\')
            append(u"\\");
    }
    if (Len(pszName) > 0)
        append(pszName);
    if (Len(pszExt) > 0) {
        if (pszExt[0] != u'.')
            append(u".");
        append(pszExt);
    }
    pszDest[cch] = 0;
}

const WCHAR *FileNamePart(const WCHAR *pszPath)
{
    if (pszPath == nullptr)
        return nullptr;
    // The result points into pszPath, so it lives as long as the path does. A path ending in a
    // separator gives empty text, and "C:a.txt" gives "a.txt" through the drive test below.
    int i = FindLastSeparatorW(pszPath, Len(pszPath));
    if (i >= 0)
        return pszPath + i + 1;
    if (Len(pszPath) >= 2 && pszPath[1] == u':')
        return pszPath + 2;
    return pszPath;
}

BOOL bIsDotName(const WCHAR *pszName)
{
    if (pszName == nullptr || pszName[0] != u'.')
        return FALSE;
    // Accepts exactly "." and ".."; a longer name such as "..." or ".x" fails one of the tests.
    return pszName[1] == 0 || (pszName[1] == u'.' && pszName[2] == 0);
}

BOOL bStartsWithDot(const WCHAR *pszName)
{
    return pszName != nullptr && pszName[0] == u'.';
}

BOOL bIsValidFileName(const WCHAR *pszName)
{
    static const char16_t kForbidden[] = u"\\/:*?\"<>|";
    for (; pszName != nullptr && *pszName != 0; ++pszName) {
        for (const char16_t *p = kForbidden; *p != 0; ++p) {
            if (*pszName == *p)
                return FALSE;
        }
    }
    return TRUE;
}

int ChangeExtension(WCHAR *pszPath, int cchCapacity, const WCHAR *pszExt)
{
    int cch = Len(pszPath);
    if (pszExt == nullptr)
        pszExt = u"";
    // The search stops at a backslash so that a dot in a directory name, as in "C:\a.b\c", is not
    // taken for the extension's.
    int iDot = cch - 1;
    while (iDot >= 0 && pszPath[iDot] != u'.' && pszPath[iDot] != u'\\')
        --iDot;
    int iFrom;
    if (iDot >= 0 && pszPath[iDot] == u'.') {
        // The old dot is overwritten when the new extension brings its own and kept otherwise. For
        // "a.txt" the dot is at 1: "doc" is written from 2 and ".doc" from 1, both giving "a.doc".
        // An empty extension leaves "a.".
        iFrom = pszExt[0] == u'.' ? iDot : iDot + 1;
    } else if (pszExt[0] == u'.') {
        iFrom = cch;
    } else {
        // Without room for the dot and a terminator the path stays as it is.
        if (cch + 1 >= cchCapacity)
            return cch;
        pszPath[cch] = u'.';
        iFrom = cch + 1;
    }
    CopyBounded(pszPath + iFrom, cchCapacity - iFrom, pszExt);
    return Len(pszPath);
}

int RemoveExtension(WCHAR *pszPath)
{
    int cch = Len(pszPath);
    // Cuts at the last dot of the final component and answers the new length; a path without one
    // is unchanged and answers its full length.
    for (int i = cch - 1; i >= 0 && pszPath[i] != u'\\'; --i) {
        if (pszPath[i] == u'.') {
            pszPath[i] = 0;
            return i;
        }
    }
    return cch;
}

void FoldDotSegments(WCHAR *pszPath)
{
    /* The device's folding: "\a\.\..\b" is "\b" there, not "\a\b". */
    if (pszPath != nullptr)
        nFoldPathSegments(pszPath, Len(pszPath));
}

BOOL bSamePath(const WCHAR *a, const WCHAR *b)
{
    PathBuffer x, y;
    CopyBounded(x.sz, MAX_PATH + 1, a);
    CopyBounded(y.sz, MAX_PATH + 1, b);
    // One trailing backslash is ignored on each side, so "C:\a" equals "C:\a\"; case still counts.
    RemoveOneTrailingBackslash(x.sz);
    RemoveOneTrailingBackslash(y.sz);
    return wcscmp(x.sz, y.sz) == 0;
}

BOOL bSamePathNoCase(const WCHAR *a, const WCHAR *b)
{
    PathBuffer x, y;
    CopyBounded(x.sz, MAX_PATH + 1, a);
    CopyBounded(y.sz, MAX_PATH + 1, b);
    // The null source makes the normalization work on the copy already in the buffer.
    NormalizePathForCompare(x.sz, nullptr);
    NormalizePathForCompare(y.sz, nullptr);
    return wcscmp(x.sz, y.sz) == 0;
}

BOOL bSamePathNoCaseNoSlash(const WCHAR *a, const WCHAR *b)
{
    PathBuffer x, y;
    CopyBounded(x.sz, MAX_PATH + 1, a);
    CopyBounded(y.sz, MAX_PATH + 1, b);
    NormalizePathForCompare(x.sz, nullptr);
    NormalizePathForCompare(y.sz, nullptr);
    RemoveOneTrailingBackslash(x.sz);
    RemoveOneTrailingBackslash(y.sz);
    return wcscmp(x.sz, y.sz) == 0;
}

BOOL bIsUncPathW(const WCHAR *pszPath)
{
    // The search from the third character demands a separator after the server, so "\\srv" alone
    // does not qualify. The tests run left to right and stop at a terminator before reading past
    // it.
    return pszPath != nullptr && pszPath[0] == u'\\' && pszPath[1] == u'\\' && wcschr(pszPath + 2, u'\\') != nullptr;
}

BOOL bIsUncPathA(const char *pszPath)
{
    return pszPath != nullptr && pszPath[0] == '\\' && pszPath[1] == '\\' && strchr(pszPath + 2, '\\') != nullptr;
}

BOOL bHasDriveLetter(const WCHAR *pszPath)
{
    if (pszPath == nullptr)
        return FALSE;
    WCHAR c = pszPath[0];
    // Only the letters A to Z in either case count. A letter in the first place also guarantees
    // that the second can be read.
    return ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) && pszPath[1] == u':';
}

BOOL bIsRelativePath(const WCHAR *pszPath)
{
    int cch = Len(pszPath);
    if (cch == 0)
        return TRUE;
    return !(pszPath[cch - 1] == u':' || pszPath[0] == u'/' || pszPath[0] == u'\\');
}

BOOL bIsRelativePathStrict(const WCHAR *pszPath)
{
    int cch = Len(pszPath);
    if (cch == 0)
        return TRUE;
    // A drive letter is enough to make a path not relative here, so "C:a" answers FALSE.
    return !(pszPath[0] == u'\\' || bHasDriveLetter(pszPath) || pszPath[cch - 1] == u':');
}

void PrependDotBackslash(WCHAR *pszPath)
{
    int cch = Len(pszPath);
    // Moves the terminator along with the text, hence cch + 1; the buffer needs room for two more
    // characters.
    memmove(pszPath + 2, pszPath, (cch + 1) * sizeof(WCHAR));
    pszPath[0] = u'.';
    pszPath[1] = u'\\';
}

BOOL bGetLongPathName(WCHAR *pszDest, int cchCapacity, const WCHAR *pszPath)
{
    if (pszDest == nullptr || cchCapacity <= 0)
        return FALSE;
    int cch = Len(pszPath);
    int cchRoot = nRootLength(pszPath);
    // Copies the root alone, which is then upper-cased; the extra 1 is the terminator's place.
    CopyBounded(pszDest, cchRoot + 1 < cchCapacity ? cchRoot + 1 : cchCapacity, pszPath);
    if (pszDest[0] != 0)
        CharUpperW(pszDest);
    if (cchRoot >= cch)
        return TRUE;
    // Generated short names carry a tilde, so a path without one is copied as it stands and the
    // disk is not asked. This copy also replaces the upper-cased root.
    if (wcschr(pszPath, u'~') == nullptr) {
        CopyBounded(pszDest, cchCapacity, pszPath);
        return TRUE;
    }
    WCHAR *pszWork = new (std::nothrow) WCHAR[cch + 1];
    if (pszWork == nullptr)
        return FALSE;
    Copy(pszWork, pszPath, cch);
    int i = cchRoot;
    while (i < cch) {
        while (i < cch && pszWork[i] == u'\\')
            ++i;
        if (i >= cch)
            break;
        int iEnd = i;
        while (iEnd < cch && pszWork[iEnd] != u'\\')
            ++iEnd;
        WCHAR cSaved = pszWork[iEnd];
        // Ends the path after the current component, so that the search finds that component and
        // reports its long name. For "C:\PROGRA~1\x" the first lookup is "C:\PROGRA~1", the second
        // the full path. The saved character is put back at once, before the result is tested.
        pszWork[iEnd] = 0;
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW(pszWork, &fd);
        pszWork[iEnd] = cSaved;
        if (h == INVALID_HANDLE_VALUE)
            break;
        FindClose(h);
        int cchDest = Len(pszDest);
        // The separator is written only if a terminator still fits behind it; CopyBounded then
        // cuts the name to what is left.
        if (cchDest + 1 < cchCapacity) {
            pszDest[cchDest] = u'\\';
            CopyBounded(pszDest + cchDest + 1, cchCapacity - cchDest - 1, fd.cFileName);
        }
        i = iEnd;
    }
    delete[] pszWork;
    return TRUE;
}

int nMakeRelativePath(WCHAR *pszDest, const WCHAR *pszPath, const WCHAR *pszBase, BOOL bStrict)
{
    // Without a base there is nothing to be relative to, and the path is handed back unchanged.
    if (Len(pszBase) == 0) {
        if (Len(pszPath) > MAX_PATH)
            return 0; // a cut path would name another file
        CopyBounded(pszDest, MAX_PATH + 1, pszPath);
        return 1;
    }
    if (Len(pszPath) > MAX_PATH || Len(pszBase) > MAX_PATH)
        return 0;
    PathBuffer path, base, root;
    NormalizePathForCompare(path.sz, pszPath != nullptr ? pszPath : u"");
    NormalizePathForCompare(base.sz, pszBase);
    // The closing backslash makes the prefix test stop at component borders: "C:\AB\" is no prefix
    // of "C:\ABC\X", though "C:\AB" would be.
    AddTrailingBackslashW(base.sz);
    SplitPathW(base.sz, root.sz, nullptr, nullptr, nullptr);
    int cchRoot = Len(root.sz);
    root.sz[cchRoot] = u'\\';
    root.sz[cchRoot + 1] = 0;
    if (!StartsWith(path.sz, root.sz))
        return 0; // another drive or share
    int nLevels = 0;
    // Climbs from the base until it is a prefix of the path, counting the steps. For the path
    // "C:\A\X\F" and the base "C:\A\B\C\" the base becomes "C:\A\B\" and then "C:\A\", so two
    // levels and the rest "X\F" give "..\..\X\F". GetPathFolder leaves a trailing backslash, which
    // keeps the test on component borders.
    while (!StartsWith(path.sz, base.sz)) {
        int cchBefore = Len(base.sz);
        RemoveTrailingSeps(base.sz);
        PathBuffer parent;
        GetPathFolder(base.sz, parent.sz, nullptr, nullptr);
        Copy(base.sz, parent.sz, Len(parent.sz));
        ++nLevels;
        // A parent that is no shorter means the root has been reached; without this test the loop
        // would not end.
        if (Len(base.sz) >= cchBefore)
            return 0; // nothing left to climb
        // With bStrict the climb may not end at the root itself. For "C:" cchRoot is 2, so a base
        // cut down to "C:\", 3 characters, is refused.
        if (bStrict && Len(base.sz) <= cchRoot + 1)
            return 0;
    }
    // The length comes from the normalized copy, without its trailing blanks, while the text comes
    // from the original, so the result keeps the caller's case. pszDest must therefore not share a
    // buffer with pszPath, which is still read after the prefix is written.
    int cchRest = Len(path.sz) - Len(base.sz);
    const WCHAR *pszRest = pszPath + Len(base.sz);
    if (nLevels > 0) {
        // Each level costs the three characters of "..\".
        if (nLevels * 3 + cchRest > MAX_PATH)
            return 0;
        pszDest[0] = 0;
        for (int i = 0; i < nLevels; ++i)
            wcscat(pszDest, u"..\\");
    } else {
        if (cchRest + 2 > MAX_PATH)
            return 0;
        Copy(pszDest, u".\\", 2);
    }
    int cchDest = Len(pszDest);
    Copy(pszDest + cchDest, pszRest, cchRest);
    return 1;
}

int nResolveRelativePath(WCHAR *pszDest, const WCHAR *pszRelative, const WCHAR *pszBase, int nMode)
{
    const WCHAR *pszRel = pszRelative != nullptr ? pszRelative : u"";
    if (Len(pszBase) > MAX_PATH)
        return 0;
    PathBuffer base;
    CopyBounded(base.sz, MAX_PATH + 1, pszBase);
    if (wcscmp(pszRel, u".") == 0) {
        Copy(pszDest, base.sz, Len(base.sz));
        return 1;
    }
    // Mode 0 resolves only text that begins with a dot, mode 1 asks bIsRelativePath, and other
    // modes resolve in every case. Text that is not resolved is copied through unchanged.
    bool fResolve = nMode == 0 ? pszRel[0] == u'.' : nMode == 1 ? bIsRelativePath(pszRel) != FALSE : true;
    if (!fResolve) {
        if (Len(pszRel) > MAX_PATH)
            return 0; // a cut path would name another file
        CopyBounded(pszDest, MAX_PATH + 1, pszRel);
        return 1;
    }
    // The separator of ".\" is reused: the base "C:\a\" loses its own and ".\x" is added from its
    // second character, giving "C:\a" + "\x". That dropped dot is the - 1 in the length test.
    if (pszRel[0] == u'.' && pszRel[1] == u'\\') {
        RemoveTrailingSeps(base.sz);
        if (Len(base.sz) + Len(pszRel) - 1 > MAX_PATH)
            return 0;
        int cchBase = Len(base.sz);
        Copy(pszDest, base.sz, cchBase);
        Copy(pszDest + cchBase, pszRel + 1, Len(pszRel) - 1);
        return 1;
    }
    // Each round takes one parent of the base. "..\..\x" against "C:\a\b" goes to "C:\a\", then
    // "C:\", and leaves "x", giving "C:\x". At a drive root the base stays "C:", so further rounds
    // climb no higher.
    while (pszRel[0] == u'.' && pszRel[1] == u'.') {
        RemoveTrailingSeps(base.sz);
        PathBuffer parent;
        GetPathFolder(base.sz, parent.sz, nullptr, nullptr);
        Copy(base.sz, parent.sz, Len(parent.sz));
        // Skips the separator as well, unless the text ends after the two dots, where 3 would step
        // over the terminator.
        pszRel += pszRel[2] == 0 ? 2 : 3;
    }
    // An empty base gets no backslash, so the relative text then stands alone.
    AddTrailingBackslashW(base.sz);
    int cchBase = Len(base.sz);
    if (cchBase + Len(pszRel) > MAX_PATH)
        return 0;
    Copy(pszDest, base.sz, cchBase);
    Copy(pszDest + cchBase, pszRel, Len(pszRel));
    return 1;
}

BOOL bPathIsUnder(const WCHAR *pszDirectory, const WCHAR *pszPath)
{
    /* Where the device resolves the two, compared as it compares names: "\a\.\..\Windows"
     * does not lie in "\a".  A relative path is the program's, as for every file function of
     * the library. */
    PathBuffer dir, path;
    const int cchDir = nMakeAbsolutePath(pszDirectory, MAX_PATH, dir.sz);
    const int cchPath = nMakeAbsolutePath(pszPath, MAX_PATH, path.sz);
    // A path that could not be made absolute, or whose result is longer than MAX_PATH, counts as
    // not under the directory.
    if (cchDir <= 0 || cchDir > MAX_PATH || cchPath <= 0 || cchPath > MAX_PATH)
        return FALSE;
    switch (nDevicePathRelation(dir.sz, path.sz)) {
    case PATH_BELOW:
        return TRUE;
    case PATH_SAME: {
        /* The directory itself lies in it only as a directory: a file of its name does not. */
        const DWORD dwAttributes = GetFileAttributesW(path.sz);
        // A path that does not exist has no attributes and answers FALSE as well.
        return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) ? TRUE : FALSE;
    }
    default:
        return FALSE;
    }
}

// Matches the whole name, with exact case, where "?" takes one character and "*" any number,
// including none. It runs without recursion by remembering only the last star.
BOOL bMatchWildcard(const WCHAR *pszName, const WCHAR *pszPattern)
{
    const WCHAR *n = pszName != nullptr ? pszName : u"";
    const WCHAR *p = pszPattern != nullptr ? pszPattern : u"";
    const WCHAR *pStar = nullptr; // the pattern just after the last star
    const WCHAR *nRetry = nullptr; // where the name resumes on the next attempt
    while (*n != 0) {
        if (*p == u'*') {
            while (*p == u'*')
                ++p;
            if (*p == 0)
                return TRUE;
            pStar = p;
            nRetry = n;
        } else if (*p == u'?' || (*p != 0 && *p == *n)) {
            ++p;
            ++n;
        } else if (pStar != nullptr) {
            // On a mismatch the last star takes one more character and matching resumes behind it.
            // For "abcbd" and "a*bd" the star first takes nothing, fails at "c", then grows to
            // "bc" and the rest "bd" matches. Earlier stars need no second try, since their
            // shortest match leaves the most text for what follows.
            p = pStar;
            n = ++nRetry;
        } else {
            return FALSE;
        }
    }
    // Stars left over when the name ends match empty text; anything else left in the pattern needs
    // a character and fails.
    while (*p == u'*')
        ++p;
    return *p == 0 ? TRUE : FALSE;
}

/* ---- Shared strings ------------------------------------------------------------------------ */

int CXSharedString::ReplaceRange(int nStart, int nCount, const WCHAR *pszText)
{
    int nLen = static_cast<int>(nLength());
    // A start at or behind the end changes nothing and still answers 0, so callers that want to
    // add text there must use Append.
    if (bIsNull() || nLen == 0 || nStart < 0 || nStart >= nLen)
        return 0;
    if (nCount < 0 || nCount > nLen - nStart)
        nCount = nLen - nStart;
    int cchText = Len(pszText);
    int nNew = nLen - nCount + cchText;
    // The buffer must be this string's own before it is written, and space is reserved only if the
    // text gets longer. An error from either step is returned before any character moves.
    int nResult = MakeUnique();
    if (nResult == 0 && nNew > nLen)
        nResult = Reserve(nNew);
    if (nResult != 0)
        return nResult;
    WCHAR *psz = pszBuffer();
    // The tail moves first, because the new text may cover its old place. Replacing 2 characters
    // at 1 of "abcdef" by "X" moves "def" from 3 to 2 and gives "aXdef", length 5. pszText must
    // lie outside this string's buffer, as it is read only after this move.
    memmove(psz + nStart + cchText, psz + nStart + nCount, (nLen - nStart - nCount) * sizeof(WCHAR));
    if (cchText > 0)
        memcpy(psz + nStart, pszText, cchText * sizeof(WCHAR));
    return SetLength(nNew);
}

const WCHAR *BackslashesToSlashes(CXSharedString &text, int *pnLength)
{
    if (pnLength != nullptr)
        *pnLength = static_cast<int>(text.nLength());
    // If the string cannot be made unique it is returned unconverted. The length reported above
    // holds either way, since one character replaces one.
    if (text.bIsNull() || text.MakeUnique() != 0)
        return text.pszGet();
    BackslashesToSlashesW(text.pszBuffer());
    return text.pszGet();
}

const WCHAR *SlashesToBackslashes(CXSharedString &text, int *pnLength)
{
    if (pnLength != nullptr)
        *pnLength = static_cast<int>(text.nLength());
    if (text.bIsNull() || text.MakeUnique() != 0)
        return text.pszGet();
    SlashesToBackslashesW(text.pszBuffer());
    return text.pszGet();
}

int AddTrailingBackslash(CXSharedString &text)
{
    int n = static_cast<int>(text.nLength());
    if (n == 0 || text.pszGet()[n - 1] == u'\\')
        return 0;
    // The result is Append's error code; 0 also stands for a text that needed no change.
    return text.Append(u"\\");
}

int RemoveTrailingBackslash(CXSharedString &text)
{
    int n = static_cast<int>(text.nLength());
    if (n == 0 || text.pszGet()[n - 1] != u'\\')
        return 0;
    return text.Truncate(n - 1);
}

void BackslashesToSlashes(CXWideBuffer &text)
{
    if (text.Pointer() != nullptr)
        BackslashesToSlashesW(text.Pointer());
}

void SlashesToBackslashes(CXWideBuffer &text)
{
    if (text.Pointer() != nullptr)
        SlashesToBackslashesW(text.Pointer());
}

void AddTrailingBackslash(CXWideBuffer &text)
{
    /* An empty path stays empty: a lone "\" would name the root instead. */
    if (text.IsEmpty() || text.EndsWithChar(u'\\'))
        return;
    text.AppendChar(u'\\');
}

void RemoveTrailingBackslash(CXWideBuffer &text)
{
    if (!text.IsEmpty() && text.EndsWithChar(u'\\'))
        text.Truncate(text.Length() - 1);
}

int ChangeExtension(CXSharedString &text, const WCHAR *pszExt)
{
    if (pszExt == nullptr)
        pszExt = u"";
    // Follows the same dot rules as the version for plain buffers, but the string grows as needed
    // and errors are returned as codes.
    int n = static_cast<int>(text.nLength());
    const WCHAR *psz = text.pszGet();
    int iDot = n - 1;
    while (iDot >= 0 && psz[iDot] != u'.' && psz[iDot] != u'\\')
        --iDot;
    if (iDot >= 0 && psz[iDot] == u'.') {
        int iFrom = pszExt[0] == u'.' ? iDot : iDot + 1;
        // When the text ends in its dot and the extension has none, iFrom equals n, which
        // ReplaceRange would ignore; the extension is appended instead.
        if (iFrom < n)
            return text.ReplaceRange(iFrom, n - iFrom, pszExt);
        return text.Append(pszExt);
    }
    // No dot in the last component: one is added unless the extension brings it, so even an empty
    // extension turns "a" into "a.".
    if (pszExt[0] != u'.') {
        int nResult = text.Append(u".");
        if (nResult != 0)
            return nResult;
    }
    return text.Append(pszExt);
}
