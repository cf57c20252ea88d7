/*
 * The setup build's own file-system routines (see FileSystem.h).
 */
#include "FileSystem.h"

#include "PathSplit.h"

#include <cstdlib>
#include <cstring>

namespace kpsetup {

namespace {

enum : DWORD { MSG_CREATE_TREE = 28126, MSG_NO_MODULE_NAME = 28307 };

/* Length of a text, or -1 when it passes MAX_PATH characters. */
int BoundedLength(const WCHAR *psz)
{
    if (psz == nullptr)
        return 0;
    int n = 0;
    while (psz[n] != 0) {
        if (++n > MAX_PATH)
            return -1;
    }
    return n;
}

bool CopyPath(WCHAR *pszDest, const WCHAR *pszSource)
{
    const int n = BoundedLength(pszSource);
    if (n < 0)
        return false;
    if (n > 0)
        memcpy(pszDest, pszSource, n * sizeof(WCHAR));
    pszDest[n] = 0;
    return true;
}

void ReportCreateTree(CXError *pError, const WCHAR *pszFailing)
{
    if (!bSetErrorFromLastError(FALSE, pError))
        return;
    pError->SetOrigin(GetLibraryComponentDesc(), TRUE);
    pError->PushMessageById(GetLibraryComponentDesc(), MSG_CREATE_TREE, pszFailing);
    pError->SetInfo(EIT_SRCFILE, pszFailing);
}

/* directory + name into a buffer of MAX_PATH + 1 (the caller checked the lengths). */
WCHAR *szFullFrom(WCHAR *pszOut, const WCHAR *pszDir, int cchDir, const WCHAR *pszName, int cchName)
{
    memcpy(pszOut, pszDir, cchDir * sizeof(WCHAR));
    memcpy(pszOut + cchDir, pszName, cchName * sizeof(WCHAR));
    pszOut[cchDir + cchName] = 0;
    return pszOut;
}

/* Well-formed UTF-8 as RFC 3629 has it: no overlong forms, no encoded surrogates, nothing
 * above U+10FFFF, no cut sequence. */
bool IsWellFormedUtf8(const BYTE *pb, int cb)
{
    for (int i = 0; i < cb;) {
        const BYTE b = pb[i];
        int n;
        BYTE lo = 0x80, hi = 0xBF; // the range of the second byte
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            n = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 3;
            if (b == 0xE0)
                lo = 0xA0;
            else if (b == 0xED)
                hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 4;
            if (b == 0xF0)
                lo = 0x90;
            else if (b == 0xF4)
                hi = 0x8F;
        } else {
            return false;
        }
        if (cb - i < n || pb[i + 1] < lo || pb[i + 1] > hi)
            return false;
        for (int k = 2; k < n; ++k) {
            if ((pb[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += n;
    }
    return true;
}

bool IsSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

/* The file-name part of a path, as SplitPathW gives it. */
void NamePart(const WCHAR *pszPath, WCHAR *pszName)
{
    pszName[0] = 0;
    if (BoundedLength(pszPath) >= 0)
        SplitPathW(pszPath, nullptr, nullptr, pszName, nullptr);
}

/* Whether the levels the tree walk visits are exactly the folders the system resolves on the
 * way to the whole path: '\'-separated names, none empty, none "." or "..", no '/'.  Only
 * then does the whole path's creation tell what the walk would have found. */
bool IsPlainTree(const WCHAR *pszWalk)
{
    if (wcschr(pszWalk, u'/') != nullptr)
        return false;
    for (const WCHAR *p = pszWalk; *p != 0; ++p) {
        if (*p != u'\\')
            continue;
        const WCHAR *pName = p + 1;
        if (*pName == 0 || *pName == u'\\')
            return false;
        if (pName[0] == u'.' && (pName[1] == 0 || pName[1] == u'\\' ||
                                 (pName[1] == u'.' && (pName[2] == 0 || pName[2] == u'\\'))))
            return false;
    }
    return true;
}

} // namespace

int nStripTrailingSeparators(WCHAR *pszPath)
{
    if (pszPath == nullptr)
        return 0;
    const int n = static_cast<int>(wcslen(pszPath));
    int m = n;
    while (m > 0 && IsSeparator(pszPath[m - 1]))
        pszPath[--m] = 0;
    return n;
}

BOOL bCreateDirectoryTree(const WCHAR *pszPath, CXError *pError)
{
    if (pszPath == nullptr || pszPath[0] == 0)
        return FALSE;
    WCHAR sz[MAX_PATH + 1];
    if (!CopyPath(sz, pszPath)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        ReportCreateTree(pError, pszPath);
        return FALSE;
    }
    nStripTrailingSeparators(sz);
    const int n = static_cast<int>(wcslen(sz));
    /* Where the walk starts: the first '\' at position 1 or later, past a drive prefix, or
     * past the share of a UNC name. */
    const WCHAR *pFirst = n > 1 ? wcschr(sz + 1, u'\\') : nullptr;
    int iWalk = n;
    if (pFirst != nullptr) {
        iWalk = static_cast<int>(pFirst - sz);
        if (sz[iWalk - 1] == u':') {
            const WCHAR *pNext = wcschr(sz + iWalk + 1, u'\\');
            iWalk = pNext != nullptr ? static_cast<int>(pNext - sz) : n;
        } else if (iWalk == 1 && sz[0] == u'\\') {
            const WCHAR *pServerEnd = wcschr(sz + 2, u'\\');
            if (pServerEnd == nullptr) {
                SetLastError(ERROR_BAD_PATHNAME);
                ReportCreateTree(pError, pszPath);
                return FALSE;
            }
            const WCHAR *pShareEnd = wcschr(pServerEnd + 1, u'\\');
            iWalk = pShareEnd != nullptr ? static_cast<int>(pShareEnd - sz) : n;
        }
    }
    /* Most calls name a folder that exists (an archive whose entries go back and forth between
     * folders) or one to make in a parent that exists: the whole path is looked at first, then
     * made, one or two lookups instead of one per level.  Where it exists every level before it
     * does, and the walk would have skipped them all and ended on "already exists"; where the
     * creation fails for a missing level the walk below runs as if nothing had been tried (a
     * failed look or creation changes nothing, the last error is put back); where it makes the
     * folder, the walk would have found every level before it and made only the last. */
    if (IsPlainTree(sz + iWalk)) {
        const DWORD dwBefore = GetLastError();
        const DWORD dwAttributes = GetFileAttributesW(sz);
        if (dwAttributes != INVALID_FILE_ATTRIBUTES) {
            SetLastError(ERROR_ALREADY_EXISTS);
            if (dwAttributes & FILE_ATTRIBUTE_DIRECTORY)
                return TRUE;
            ReportCreateTree(pError, pszPath);
            return FALSE;
        }
        SetLastError(dwBefore);
        if (CreateDirectoryW(sz, nullptr))
            return TRUE;
        const DWORD dwError = GetLastError();
        if (dwError == ERROR_ALREADY_EXISTS) {
            if (bIsDirectory(sz, nullptr))
                return TRUE;
            SetLastError(dwError);
            ReportCreateTree(pError, pszPath);
            return FALSE;
        }
    }
    for (int i = iWalk; i < n; ++i) {
        if (sz[i] != u'\\')
            continue;
        sz[i] = 0;
        if (!bPathExists(sz, nullptr) && !CreateDirectoryW(sz, nullptr)) {
            ReportCreateTree(pError, sz);
            return FALSE;
        }
        sz[i] = u'\\';
    }
    if (!CreateDirectoryW(sz, nullptr)) {
        const DWORD dwError = GetLastError();
        if (dwError == ERROR_ALREADY_EXISTS && bIsDirectory(sz, nullptr))
            return TRUE;
        SetLastError(dwError);
        ReportCreateTree(pError, pszPath);
        return FALSE;
    }
    return TRUE;
}

BOOL bSamePath(const WCHAR *a, const WCHAR *b)
{
    if (BoundedLength(a) < 0 || BoundedLength(b) < 0)
        return FALSE;
    return ::bSamePathNoCase(a, b);
}

BOOL bSameDirectory(const WCHAR *a, const WCHAR *b)
{
    if (BoundedLength(a) < 0 || BoundedLength(b) < 0)
        return FALSE;
    return ::bSamePathNoCaseNoSlash(a, b);
}

BOOL bNameMatches(const WCHAR *pszEntry, const WCHAR *pszPattern)
{
    if (pszPattern == nullptr || pszPattern[0] == 0 || wcscmp(pszPattern, u"*.*") == 0)
        return TRUE;
    WCHAR szPattern[MAX_PATH + 1], szEntry[MAX_PATH + 1];
    NamePart(pszPattern, szPattern);
    if (wcspbrk(szPattern, u"*?") != nullptr)
        return TRUE;
    NamePart(pszEntry != nullptr ? pszEntry : u"", szEntry);
    return _wcsicmp(szEntry, szPattern) == 0;
}

BOOL bForEachMatchingFile(const WCHAR *pszDirectory, const WCHAR *pszPattern, PFN_FILE_CALLBACK pfn,
                          CXError *pError, BOOL bIncludeDirectories, BOOL bRecursive)
{
    if (pszDirectory == nullptr || pszPattern == nullptr || pfn == nullptr)
        return FALSE;
    const int cchDir = BoundedLength(pszDirectory);
    const int cchPattern = BoundedLength(pszPattern);
    if (cchDir < 0 || cchPattern < 0 || cchDir + cchPattern > MAX_PATH || cchDir + 1 > MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    WCHAR sz[MAX_PATH + 1];
    memcpy(sz, pszDirectory, cchDir * sizeof(WCHAR));
    memcpy(sz + cchDir, pszPattern, (cchPattern + 1) * sizeof(WCHAR));
    STFileFinder finder;
    InitFileFinder(&finder);
    const DWORD dwExcluded = bIncludeDirectories ? 0 : FILE_ATTRIBUTE_DIRECTORY;
    for (BOOL bMore = bFindFirstFile(sz, &finder, 0, dwExcluded, pError); bMore;
         bMore = bFindNextFile(&finder, pError)) {
        if (!bNameMatches(finder.szName, pszPattern))
            continue;
        const int cchName = BoundedLength(finder.szName);
        WCHAR szFull[MAX_PATH + 1];
        if (cchName < 0 || cchDir + cchName > MAX_PATH ||
            !pfn(szFullFrom(szFull, pszDirectory, cchDir, finder.szName, cchName), pError)) {
            bFindClose(&finder, nullptr);
            return FALSE;
        }
    }
    if (!bRecursive)
        return TRUE;
    sz[cchDir] = u'*';
    sz[cchDir + 1] = 0;
    for (BOOL bMore = bFindFirstFile(sz, &finder, FILE_ATTRIBUTE_DIRECTORY, 0, pError); bMore;
         bMore = bFindNextFile(&finder, pError)) {
        if (wcscmp(finder.szName, u".") == 0 || wcscmp(finder.szName, u"..") == 0)
            continue;
        const int cchName = BoundedLength(finder.szName);
        WCHAR szSub[MAX_PATH + 1];
        if (cchName < 0 || cchDir + cchName + 1 > MAX_PATH) {
            bFindClose(&finder, nullptr);
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return FALSE;
        }
        szFullFrom(szSub, pszDirectory, cchDir, finder.szName, cchName);
        szSub[cchDir + cchName] = u'\\';
        szSub[cchDir + cchName + 1] = 0;
        if (!bForEachMatchingFile(szSub, pszPattern, pfn, pError, bIncludeDirectories, TRUE)) {
            bFindClose(&finder, nullptr);
            return FALSE;
        }
    }
    return TRUE;
}

BOOL bLoadTextFile(CXWideBuffer &text, const WCHAR *pszPath, UINT uCodePage, int *pnEncoding)
{
    text.Clear();
    if (pnEncoding != nullptr)
        *pnEncoding = 0;
    IXStream stream;
    if (!stream.Open(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                     FILE_FLAG_RANDOM_ACCESS))
        return FALSE;
    const INT64 nSize = stream.GetSize();
    if (nSize == 0)
        return TRUE;
    if (nSize < 0 || nSize > 0x3FFFFFF0)
        return FALSE;
    const int cb = static_cast<int>(nSize);
    BYTE *pb = static_cast<BYTE *>(malloc(static_cast<size_t>(cb)));
    if (pb == nullptr)
        return FALSE;
    if (!stream.Read(pb, static_cast<DWORD>(cb), nullptr)) {
        free(pb);
        return FALSE;
    }
    stream.Close();

    WCHAR *pw = nullptr;
    int cch = 0;
    int nEncoding = 0;
    const bool bBigEndian = cb >= 2 && pb[0] == 0xFE && pb[1] == 0xFF;
    const bool bLittleEndian = cb >= 2 && pb[0] == 0xFF && pb[1] == 0xFE;
    if (bBigEndian || bLittleEndian) {
        /* Units are assembled from byte pairs; an odd last byte is dropped. */
        nEncoding = 2;
        cch = (cb - 2) / 2;
        pw = static_cast<WCHAR *>(malloc((static_cast<size_t>(cch) + 1) * sizeof(WCHAR)));
        if (pw != nullptr) {
            for (int i = 0; i < cch; ++i) {
                const BYTE b0 = pb[2 + 2 * i], b1 = pb[3 + 2 * i];
                pw[i] = static_cast<WCHAR>(bBigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0));
            }
        }
    } else {
        int iStart = 0;
        UINT uFrom = uCodePage;
        if (cb >= 3 && pb[0] == 0xEF && pb[1] == 0xBB && pb[2] == 0xBF) {
            iStart = 3;
            uFrom = CP_UTF8;
            nEncoding = 1;
        } else {
            bool bHigh = false;
            for (int i = 0; i < cb && !bHigh; ++i)
                bHigh = pb[i] > 0x7F;
            if (bHigh && IsWellFormedUtf8(pb, cb)) {
                uFrom = CP_UTF8;
                nEncoding = 1;
            }
        }
        const char *psz = reinterpret_cast<const char *>(pb + iStart);
        const int cbText = cb - iStart;
        cch = cbText > 0 ? MultiByteToWideChar(uFrom, 0, psz, cbText, nullptr, 0) : 0;
        if (cch >= 0) {
            pw = static_cast<WCHAR *>(malloc((static_cast<size_t>(cch) + 1) * sizeof(WCHAR)));
            if (pw != nullptr && cch > 0 && MultiByteToWideChar(uFrom, 0, psz, cbText, pw, cch) != cch) {
                free(pw);
                pw = nullptr;
            }
        }
    }
    free(pb);
    if (pw == nullptr)
        return FALSE;
    pw[cch] = 0;
    text.Attach(pw);
    if (pnEncoding != nullptr)
        *pnEncoding = nEncoding;
    return TRUE;
}

BOOL bGetModuleDirectory(WCHAR *pszDest, CXError *pError)
{
    if (::bGetModuleDirectory(pszDest))
        return TRUE;
    pszDest[0] = 0;
    if (pError) {
        pError->SetOrigin(GetLibraryComponentDesc(), TRUE);
        pError->PushMessageById(GetLibraryComponentDesc(), MSG_NO_MODULE_NAME);
    }
    return FALSE;
}

BOOL bMakeTempFileName(WCHAR *pszDest, const WCHAR *pszPrefix, CXError *pError)
{
    WCHAR szDir[MAX_PATH + 1];
    if (!bGetTempPath(szDir, pError))
        return FALSE;
    if (!bPathExists(szDir, nullptr) && !kpsetup::bCreateDirectoryTree(szDir, pError))
        return FALSE;
    return bGetTempFileName(pszDest, szDir, pszPrefix, pError);
}

int nRemoveExtension(WCHAR *pszPath)
{
    if (!pszPath)
        return 0;
    const int cch = static_cast<int>(wcslen(pszPath));
    ::RemoveExtension(pszPath);
    return cch;
}

BOOL bDeleteMatchingTree(const WCHAR *pszDirectory, CXError *pError)
{
    WCHAR szDir[MAX_PATH + 1];
    const int cch = BoundedLength(pszDirectory);
    if (cch <= 0 || (cch == MAX_PATH && pszDirectory[cch - 1] != u'\\'))
        return FALSE;
    CopyPath(szDir, pszDirectory);
    if (szDir[cch - 1] != u'\\') {
        szDir[cch] = u'\\';
        szDir[cch + 1] = 0;
    }
    if (!bForEachMatchingFile(szDir, u"*.*", bForceDeleteFile, pError, FALSE, TRUE))
        return FALSE;
    return bRemoveDirectoryTree(szDir, pError);
}

} // namespace kpsetup
