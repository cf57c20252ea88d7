/*
 * File and directory operations of the extensions build (see FileOps.h).
 *
 * Every report follows one pattern: the error takes the system code and text (state 3), the
 * component's descriptor as origin, the message with its parameters, and EIT_SRCFILE /
 * EIT_DSTFILE where the operation has them.  The end of an enumeration and a pattern that
 * matches nothing are not errors.  Tree operations stop at the first failure and leave what
 * they already did.
 */
#include "FileOps.h"

#include "PathHelpers.h"
#include "PathSplit.h"
#include "PathText.h"

#include <cstdlib>
#include <cstring>

namespace {

// Buffer size of bAppendFile, and also its end test: a read that returns fewer bytes than this
// ends the copy.
constexpr DWORD kCopyChunk = 65536;
// Others may read and write the file while a stream is open, but FILE_SHARE_DELETE is not
// included, so deleting or renaming it is refused until the stream closes.
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

/* The report of a failed system call; pszSource and pszDest (optional) become EIT_SRCFILE and
 * EIT_DSTFILE, the variable arguments are the message's parameters. */
void Report(CXError *pError, DWORD dwMessageId, const WCHAR *pszSource, const WCHAR *pszDest, ...)
{
    // Has to come first, since it picks up the thread's last error and later calls could replace
    // that. Callers must therefore reach Report with the failed call's code still in place. The
    // lines below use pError unchecked and rely on a zero answer here to stop them.
    if (!bSetErrorFromLastError(FALSE, pError))
        return;
    pError->SetOrigin(GetLibraryComponentDesc(), TRUE);
    va_list args;
    va_start(args, pszDest);
    // The variable arguments follow the order the message wants, which need not be source then
    // destination: bMoveFile passes the new path first here while pszSource is the existing one.
    pError->PushMessageByIdV(GetLibraryComponentDesc(), dwMessageId, args);
    va_end(args);
    if (pszSource != nullptr)
        pError->SetInfo(EIT_SRCFILE, pszSource);
    if (pszDest != nullptr)
        pError->SetInfo(EIT_DSTFILE, pszDest);
}

void ResetError(CXError *pError)
{
    if (pError != nullptr)
        pError->Reset();
}

/* dir + name (+ tail) on the heap; null when memory fails. */
WCHAR *Concat(const WCHAR *a, const WCHAR *b, const WCHAR *c = u"")
{
    // Only the last part is copied with its terminator, which ends the whole string. "C:\d\" +
    // "sub" + "\" takes 5 + 3 + 1 + 1 = 10 characters. The caller frees the result.
    size_t na = wcslen(a), nb = wcslen(b), nc = wcslen(c);
    WCHAR *psz = static_cast<WCHAR *>(malloc((na + nb + nc + 1) * sizeof(WCHAR)));
    if (psz == nullptr)
        return nullptr;
    memcpy(psz, a, na * sizeof(WCHAR));
    memcpy(psz + na, b, nb * sizeof(WCHAR));
    memcpy(psz + na + nb, c, (nc + 1) * sizeof(WCHAR));
    return psz;
}

void StoreEntry(STFileFinder *pFinder, const WIN32_FIND_DATAW &fd)
{
    // cFileName holds at most MAX_PATH characters with its terminator, so it fits szName, which
    // has one more.
    size_t cch = wcslen(fd.cFileName);
    memcpy(pFinder->szName, fd.cFileName, (cch + 1) * sizeof(WCHAR));
    pFinder->dwAttributes = fd.dwFileAttributes;
    // The high half is widened before the shift; in 32 bits it would be lost. High 1 and low 5
    // give 4294967301.
    pFinder->nSize = (static_cast<UINT64>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
    bFileTimeToLocalSystemTime(&fd.ftLastWriteTime, &pFinder->lastWrite);
}

bool IsNt40()
{
    // GetVersionExW refuses a structure whose size field is not set, so that comes before the
    // call.
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof info;
    return GetVersionExW(&info) && info.dwMajorVersion == 4 && info.dwMinorVersion == 0 &&
           info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

/* The extension of a name or pattern: from its last '.' (after the last separator). */
const WCHAR *ExtensionOf(const WCHAR *psz)
{
    // Starting at the name part keeps a dot in a directory name out: "v1.2\readme" has no
    // extension. Without a dot the result points at the terminator, so callers get an empty string
    // and not null.
    const WCHAR *pszName = FileNamePart(psz);
    const WCHAR *pszDot = wcsrchr(pszName, u'.');
    return pszDot != nullptr ? pszDot : pszName + wcslen(pszName);
}

} // namespace

void InitFileFinder(STFileFinder *pFinder)
{
    memset(pFinder, 0, sizeof *pFinder);
    // Zero is not the "no search" value. Left at zero, the handle would look open to bFindClose
    // and MoveFinder.
    pFinder->hFind = INVALID_HANDLE_VALUE;
}

void MoveFinder(STFileFinder *pSource, STFileFinder *pDest)
{
    // The destination must have been initialised before, because its handle is tested and perhaps
    // closed here.
    if (pDest->hFind != INVALID_HANDLE_VALUE)
        FindClose(pDest->hFind);
    *pDest = *pSource;
    // After the structure copy both finders hold the same handle; emptying the source leaves one
    // owner, so it is closed once.
    InitFileFinder(pSource);
}

void SetOutOfMemoryError(CXError *pError)
{
    // Builds the error by hand and not through Report, because a failed allocation here is
    // recognised by a null pointer and not by a system code. Whatever the object held before is
    // dropped.
    if (pError == nullptr)
        return;
    pError->Reset();
    pError->SetState(ERROR_STATE_SYSTEM);
    pError->SetOrigin(GetLibraryComponentDesc(), TRUE);
    pError->AppendDetail(u"##MemoryException##");
}

/* ---- Single files ---------------------------------------------------------------------------- */

BOOL bForceDeleteFile(const WCHAR *pszPath, CXError *pError)
{
    // Tries the plain delete first and touches attributes only after an access-denied answer,
    // which a read-only file gives. Other failures are reported at once.
    if (DeleteFileW(pszPath)) {
        ResetError(pError);
        return TRUE;
    }
    if (GetLastError() != ERROR_ACCESS_DENIED) {
        Report(pError, MSG_FILE_DELETE, pszPath, nullptr, pszPath);
        return FALSE;
    }
    DWORD dwAttributes = 0;
    if (!bGetFileAttributes(&dwAttributes, pszPath, pError))
        return FALSE;
    // Clears just the read-only bit and keeps the rest: 0x21 (archive and read-only) becomes 0x20.
    // The second attempt then goes through bDeleteFile, which gets the same error object.
    if (!bSetFileAttributes(pszPath, dwAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY), pError))
        return FALSE;
    return bDeleteFile(pszPath, pError);
}

// The new path is the first parameter, the reverse of the system call's order. An existing target
// makes the move fail; bMoveFileReplace is the variant that overwrites.
BOOL bMoveFile(const WCHAR *pszNew, const WCHAR *pszExisting, CXError *pError)
{
    BOOL bOk = MoveFileW(pszExisting, pszNew);
    if (!bOk)
        Report(pError, MSG_FILE_MOVE, pszExisting, pszNew, pszNew, pszExisting);
    return bOk;
}

BOOL bMoveFileReplace(const WCHAR *pszNew, const WCHAR *pszExisting, CXError *pError)
{
    /* The same path, as the text compares or as the device resolves it ("\a\.\x" is "\a\x"
     * there): nothing to move. */
    if (bSamePathNoCase(pszNew, pszExisting) || nDevicePathRelation(pszExisting, pszNew) == PATH_SAME)
        return TRUE;
    // Without MOVEFILE_COPY_ALLOWED a move of a file to another volume fails; it is not turned
    // into a copy and a delete.
    BOOL bOk = MoveFileExW(pszExisting, pszNew, MOVEFILE_REPLACE_EXISTING);
    if (!bOk)
        Report(pError, MSG_FILE_MOVE, pszExisting, pszNew, pszNew, pszExisting);
    return bOk;
}

BOOL bCopyFile(const WCHAR *pszNew, const WCHAR *pszExisting, CXError *pError)
{
    // FALSE for the fail-if-exists argument: an existing target is overwritten.
    BOOL bOk = CopyFileW(pszExisting, pszNew, FALSE);
    if (!bOk)
        Report(pError, MSG_FILE_COPY, pszExisting, pszNew, pszNew, pszExisting);
    return bOk;
}

// The system removes a directory only when it is empty, which is why the tree functions empty it
// before they call this.
BOOL bRemoveDirectory(const WCHAR *pszPath, CXError *pError)
{
    BOOL bOk = RemoveDirectoryW(pszPath);
    if (!bOk)
        Report(pError, MSG_FILE_REMOVE_DIRECTORY, pszPath, nullptr, pszPath);
    return bOk;
}

BOOL bSetFileAttributes(const WCHAR *pszPath, DWORD dwAttributes, CXError *pError)
{
    BOOL bOk = SetFileAttributesW(pszPath, dwAttributes);
    if (!bOk)
        Report(pError, MSG_FILE_ATTRIBUTES, pszPath, nullptr, dwAttributes, pszPath);
    return bOk;
}

BOOL bPathExists(const WCHAR *pszPath, CXError *pError)
{
    DWORD dwAttributes = 0;
    // Files and directories both count. FALSE means that the attributes could not be read,
    // whatever the cause.
    return bGetFileAttributes(&dwAttributes, pszPath, pError);
}

BOOL bFileExists(const WCHAR *pszPath, CXError *pError)
{
    DWORD dwAttributes = 0;
    // A null path is answered with FALSE before any system call. For a directory the answer is
    // also FALSE, though the attribute read succeeded.
    if (pszPath == nullptr || !bGetFileAttributes(&dwAttributes, pszPath, pError))
        return FALSE;
    return (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FALSE : TRUE;
}

BOOL bIsDirectory(const WCHAR *pszPath, CXError *pError)
{
    DWORD dwAttributes = 0;
    // FALSE has two meanings, a failed read or an object that is not a directory;
    // bCreateDirectoryTree uses the second to reject a file that stands in the directory's place.
    if (!bGetFileAttributes(&dwAttributes, pszPath, pError))
        return FALSE;
    return (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) ? TRUE : FALSE;
}

INT64 nGetFileSize(const WCHAR *pszPath, CXError *pError)
{
    IXStream stream;
    if (!stream.Open(pszPath, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS)) {
        // The stream is local and its error goes with it, so the error is copied out before the
        // return. -1 marks failure, since 0 is the valid size of an empty file.
        if (pError != nullptr && stream.GetError() != nullptr)
            pError->CopyFrom(*stream.GetError());
        return -1;
    }
    return stream.GetSize();
}

BOOL bGetFullPathName(WCHAR *pszDest, int cchCapacity, const WCHAR *pszPath, DWORD *pcchOut, CXError *pError)
{
    int n = nMakeAbsolutePath(pszPath, cchCapacity, pszDest);
    if (n == 0) {
        // Report takes its code from the thread's last error, so one is set by hand for this case.
        SetLastError(ERROR_INVALID_NAME);
        Report(pError, MSG_FILE_FULL_PATH, pszPath, nullptr, pszPath);
        return FALSE;
    }
    // A result too long for the buffer gives FALSE without a report: pError is untouched and
    // *pcchOut receives n. On success *pcchOut is n + 1, so a result of 12 is given as 13.
    if (n > cchCapacity) {
        if (pcchOut != nullptr)
            *pcchOut = static_cast<DWORD>(n);
        return FALSE;
    }
    if (pcchOut != nullptr)
        *pcchOut = static_cast<DWORD>(n + 1);
    return TRUE;
}

BOOL bGetDiskSpace(const WCHAR *pszPath, UINT64 *pnTotal, UINT64 *pnFree, CXError *pError)
{
    // Both results are cleared first, so after a failure the caller reads 0 and not an old value.
    if (pnTotal != nullptr)
        *pnTotal = 0;
    if (pnFree != nullptr)
        *pnFree = 0;
    WCHAR szRoot[MAX_PATH + 2] = {};
    const WCHAR *pszAsked = nullptr;
    if (pszPath != nullptr) {
        // Only the root part is asked about, so the rest of the path need not exist. "C:" gets its
        // backslash, since "C:" alone means the current directory of that drive. With no root,
        // pszAsked stays null and the system answers for the current directory's disk.
        SplitPathW(pszPath, szRoot, nullptr, nullptr, nullptr);
        if (szRoot[0] != 0) {
            AddTrailingBackslashW(szRoot);
            pszAsked = szRoot;
        }
    }
    ULARGE_INTEGER free = {}, total = {};
    // The first figure is the space available to the calling user, which quotas can make smaller
    // than the disk's free space. That overall figure is the last argument, not asked for here.
    if (!GetDiskFreeSpaceExW(pszAsked, &free, &total, nullptr)) {
        Report(pError, MSG_FILE_DISK_SPACE, pszAsked, nullptr, pszAsked != nullptr ? pszAsked : u"");
        return FALSE;
    }
    if (pnTotal != nullptr)
        *pnTotal = total.QuadPart;
    if (pnFree != nullptr)
        *pnFree = free.QuadPart;
    return TRUE;
}

BOOL nGetDiskFreeSpace(const WCHAR *pszPath, UINT64 *pnFree, CXError *pError)
{
    // The result says whether the call succeeded; the amount goes to *pnFree.
    return bGetDiskSpace(pszPath, nullptr, pnFree, pError);
}

BOOL bGetTempPath(WCHAR *pszDest, CXError *pError)
{
    DWORD n = GetTempPathW(MAX_PATH, pszDest);
    if (n == 0) {
        Report(pError, MSG_FILE_TEMP_PATH, nullptr, nullptr);
        return FALSE;
    }
    // A value above MAX_PATH is the buffer size the system would have needed, not a length
    // written. That case returns FALSE without a report.
    return n <= MAX_PATH ? TRUE : FALSE;
}

BOOL bGetTempFileName(WCHAR *pszDest, const WCHAR *pszDir, const WCHAR *pszPrefix, CXError *pError)
{
    // With 0 as the number the system picks a free name and also creates the empty file, which
    // reserves the name. Removing that file is up to the caller.
    UINT u = GetTempFileNameW(pszDir, pszPrefix, 0, pszDest);
    // A busy Windows NT 4.0 refused now and then; the retries never apply on the device.
    for (int i = 0; u == 0 && GetLastError() == ERROR_ACCESS_DENIED && i < 100 && IsNt40(); ++i)
        u = GetTempFileNameW(pszDir, pszPrefix, 0, pszDest);
    if (u == 0) {
        Report(pError, MSG_FILE_TEMP_NAME, nullptr, nullptr, pszDir, pszPrefix);
        return FALSE;
    }
    return TRUE;
}

BOOL bCreateTempFile(WCHAR *pszDest, const WCHAR *pszPrefix, CXError *pError)
{
    WCHAR szDir[MAX_PATH + 1];
    if (!bGetTempPath(szDir, pError))
        return FALSE;
    // GetTempPathW does not check that the directory exists, and GetTempFileNameW fails when it
    // does not, so a missing one is created in between.
    if (GetFileAttributesW(szDir) == INVALID_FILE_ATTRIBUTES && !bCreateDirectoryTree(szDir, pError))
        return FALSE;
    return bGetTempFileName(pszDest, szDir, pszPrefix, pError);
}

/* ---- Enumeration ---------------------------------------------------------------------------- */

BOOL bFindFileMatches(const STFileFinder *pFinder, const WIN32_FIND_DATAW *pfd)
{
    // The dot names are refused whatever the masks say. A recursive walk that accepted them would
    // enter the same directory again or climb to its parent.
    if (bIsDotName(pfd->cFileName))
        return FALSE;
    // With the directory bit 0x10 required, attributes 0x30 pass and 0x20 fail; with 0x10 excluded
    // it is the other way round. Masks of 0 let all attributes through.
    return (pfd->dwFileAttributes & pFinder->dwRequired) == pFinder->dwRequired &&
           (pfd->dwFileAttributes & pFinder->dwExcluded) == 0;
}

BOOL bFindFirstFile(const WCHAR *pszPattern, STFileFinder *pFinder, DWORD dwRequired, DWORD dwExcluded,
                    CXError *pError)
{
    // The masks stay in the finder for the later bFindNextFile calls. The finder must have no
    // search open, because its handle is overwritten without being closed.
    pFinder->dwRequired = dwRequired;
    pFinder->dwExcluded = dwExcluded;
    WIN32_FIND_DATAW fd;
    pFinder->hFind = FindFirstFileW(pszPattern, &fd);
    if (pFinder->hFind == INVALID_HANDLE_VALUE) {
        DWORD dwCode = GetLastError();
        // No match clears the error, so a caller with an error object can tell an empty result
        // from a failure by its state. Other codes, such as a missing directory, are reported.
        if (dwCode == ERROR_FILE_NOT_FOUND || dwCode == ERROR_NO_MORE_FILES)
            ResetError(pError);
        else
            Report(pError, MSG_FILE_FIND_FIRST, nullptr, nullptr);
        return FALSE;
    }
    if (bFindFileMatches(pFinder, &fd)) {
        StoreEntry(pFinder, fd);
        ResetError(pError);
        return TRUE;
    }
    // The first raw entry, often ".", did not pass the filter. The search is open now, so the next
    // function goes on to the first entry that passes, or closes it at the end.
    return bFindNextFile(pFinder, pError);
}

BOOL bFindNextFile(STFileFinder *pFinder, CXError *pError)
{
    // After the end, or after a failed start, the handle is invalid and the answer is FALSE again
    // with the error object untouched.
    if (pFinder->hFind == INVALID_HANDLE_VALUE)
        return FALSE;
    WIN32_FIND_DATAW fd;
    while (FindNextFileW(pFinder->hFind, &fd)) {
        if (bFindFileMatches(pFinder, &fd)) {
            StoreEntry(pFinder, fd);
            return TRUE;
        }
    }
    // The end and a failure both make FindNextFileW return 0; the last error separates them and
    // must be read before another system call. Either way the search is closed when FALSE is
    // returned, so a loop that runs to its end needs no bFindClose.
    if (GetLastError() == ERROR_NO_MORE_FILES) {
        ResetError(pError);
        bFindClose(pFinder, pError);
    } else {
        Report(pError, MSG_FILE_FIND_NEXT, nullptr, nullptr);
        // Closed without the error object, so that a failing close cannot replace the
        // enumeration's own error.
        bFindClose(pFinder, nullptr);
    }
    return FALSE;
}

BOOL bFindClose(STFileFinder *pFinder, CXError *pError)
{
    if (pFinder->hFind == INVALID_HANDLE_VALUE)
        return TRUE;
    BOOL bOk = FindClose(pFinder->hFind);
    // Marked closed even when FindClose failed, so the handle is not closed twice and further
    // calls return TRUE at once.
    pFinder->hFind = INVALID_HANDLE_VALUE;
    if (!bOk)
        Report(pError, MSG_FILE_FIND_CLOSE, nullptr, nullptr);
    return bOk;
}

/* ---- Trees ------------------------------------------------------------------------------------- */

BOOL bCreateDirectoryTree(const WCHAR *pszPath, CXError *pError)
{
    if (pszPath == nullptr || pszPath[0] == 0)
        return FALSE;
    WCHAR szWork[MAX_PATH + 1];
    int cch = nMakeAbsolutePath(pszPath, MAX_PATH, szWork);
    // When no absolute form fits, the path is used as it was given. That is copied only up to
    // MAX_PATH characters, which with the terminator just fills szWork; a longer one is reported.
    if (cch <= 0 || cch > MAX_PATH) {
        if (wcslen(pszPath) > MAX_PATH) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            Report(pError, MSG_FILE_CREATE_TREE, pszPath, nullptr, pszPath);
            return FALSE;
        }
        memcpy(szWork, pszPath, (wcslen(pszPath) + 1) * sizeof(WCHAR));
    }
    // Without trailing separators the last component is left for the final CreateDirectoryW below,
    // and the loop handles its parents only.
    StripTrailingSlashes(szWork);
    int n = static_cast<int>(wcslen(szWork));
    int iFrom;
    if (n >= 3 && bHasDriveLetter(szWork) && szWork[2] == u'\\') {
        // iFrom is where the search for separators starts, past the root that cannot be created.
        // For "C:\a\b" it is 3: the loop meets the separator at 4 and creates "C:\a", and the last
        // call creates "C:\a\b".
        iFrom = 3;
    } else if (n >= 2 && szWork[0] == u'\\' && szWork[1] == u'\\') {
        // Server and share are the root here. In "\\srv\share\dir" the separators after them are
        // at 5 and 11, so the scan starts at 12. A server without a share is refused; with nothing
        // after the share, iFrom is n and the loop does not run.
        WCHAR *pszServerEnd = wcschr(szWork + 2, u'\\');
        if (pszServerEnd == nullptr) {
            SetLastError(ERROR_BAD_FORMAT);
            Report(pError, MSG_FILE_CREATE_TREE, szWork, nullptr, szWork);
            return FALSE;
        }
        WCHAR *pszShareEnd = wcschr(pszServerEnd + 1, u'\\');
        iFrom = pszShareEnd != nullptr ? static_cast<int>(pszShareEnd - szWork) + 1 : n;
    } else {
        // Other paths: the first component is taken as given and not created by the loop. "\a\b\c"
        // starts at 3, and the first directory tried is "\a\b".
        WCHAR *pszFirst = n > 1 ? wcschr(szWork + 1, u'\\') : nullptr;
        iFrom = pszFirst != nullptr ? static_cast<int>(pszFirst - szWork) + 1 : n;
    }
    for (int i = iFrom; i < n; ++i) {
        if (szWork[i] != u'\\')
            continue;
        // The path is cut at this separator to name the parent and mended after the step. On
        // failure it stays cut, so the report names the directory that could not be created.
        szWork[i] = 0;
        bool bMissing = GetFileAttributesW(szWork) == INVALID_FILE_ATTRIBUTES;
        // An already-exists answer is accepted, since another process may have created the
        // directory after the test.
        if (bMissing && !CreateDirectoryW(szWork, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            Report(pError, MSG_FILE_CREATE_TREE, szWork, nullptr, szWork);
            return FALSE;
        }
        szWork[i] = u'\\';
    }
    if (CreateDirectoryW(szWork, nullptr))
        return TRUE;
    // The name may exist as a file, so it counts as success only when it is a directory. The code
    // is tested before bIsDirectory, whose own system call could change it.
    if (GetLastError() == ERROR_ALREADY_EXISTS && bIsDirectory(szWork, nullptr))
        return TRUE;
    Report(pError, MSG_FILE_CREATE_TREE, szWork, nullptr, szWork);
    return FALSE;
}

BOOL bEmptyDirectoryTree(const WCHAR *pszDirectory, CXError *pError)
{
    if (pszDirectory == nullptr || pszDirectory[0] == 0)
        return FALSE;
    size_t cch = wcslen(pszDirectory);
    bool bSlash = pszDirectory[cch - 1] == u'\\';
    // The directory gets a trailing backslash if it lacks one, so entry names can be appended
    // directly. "*.*" matches names without a dot too.
    WCHAR *pszDir = Concat(pszDirectory, bSlash ? u"" : u"\\");
    WCHAR *pszPattern = pszDir != nullptr ? Concat(pszDir, u"*.*") : nullptr;
    if (pszPattern == nullptr) {
        // pszDir may have been allocated before the pattern failed; freeing a null pointer does
        // nothing.
        free(pszDir);
        SetOutOfMemoryError(pError);
        return FALSE;
    }
    STFileFinder finder;
    InitFileFinder(&finder);
    BOOL bOk = TRUE;
    for (BOOL bMore = bFindFirstFile(pszPattern, &finder, 0, 0, pError); bMore && bOk;
         bMore = bFindNextFile(&finder, pError)) {
        WCHAR *pszFull = Concat(pszDir, finder.szName);
        if (pszFull == nullptr) {
            SetOutOfMemoryError(pError);
            bOk = FALSE;
        } else if (finder.dwAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // Depth first: the contents go before the directory, because a directory that still
            // has entries cannot be removed. A failure below skips the removal.
            bOk = bEmptyDirectoryTree(pszFull, pError) && bRemoveDirectory(pszFull, pError);
        } else {
            bOk = bDeleteFile(pszFull, pError);
        }
        free(pszFull);
    }
    // bMore is FALSE after the last entry and after a failure alike. The normal end resets the
    // error object, so a state that is still set means the entries were not all seen.
    if (bOk && pError != nullptr && pError->GetState() != ERROR_STATE_CLEAR)
        bOk = FALSE; // the enumeration itself failed
    bFindClose(&finder, nullptr);
    free(pszPattern);
    free(pszDir);
    return bOk;
}

BOOL bEmptyDirectory(const WCHAR *pszDirectory, CXError *pError)
{
    return bEmptyDirectoryTree(pszDirectory, pError);
}

BOOL bRemoveDirectoryTree(const WCHAR *pszDirectory, CXError *pError)
{
    // The directory itself is removed only if emptying it succeeded.
    return bEmptyDirectory(pszDirectory, pError) && bRemoveDirectory(pszDirectory, pError);
}

BOOL bDeleteDirectoryTree(const WCHAR *pszDirectory, CXError *pError)
{
    return bEmptyDirectoryTree(pszDirectory, pError) && bRemoveDirectory(pszDirectory, pError);
}

BOOL bForceRemoveDirectoryTree(const WCHAR *pszDirectory, CXError *pError)
{
    if (pszDirectory == nullptr || pszDirectory[0] == 0)
        return FALSE;
    size_t cch = wcslen(pszDirectory);
    WCHAR *pszDir = Concat(pszDirectory, pszDirectory[cch - 1] == u'\\' ? u"" : u"\\");
    if (pszDir == nullptr) {
        SetOutOfMemoryError(pError);
        return FALSE;
    }
    // Three steps in order: the files at all levels are deleted with the read-only bit cleared
    // where needed, then the remaining subdirectories are removed, then the directory itself. The
    // first failing step stops the rest.
    BOOL bOk = ForEachFile(pszDir, u"*.*", bForceDeleteFile, pError, FALSE, TRUE) &&
               bEmptyDirectory(pszDir, pError) && bRemoveDirectory(pszDirectory, pError);
    free(pszDir);
    return bOk;
}

BOOL bNameMatchesPattern(const WCHAR *pszName, const WCHAR *pszPattern)
{
    // Keeps out the names that the system's own match lets through on other platforms (a
    // three-letter extension matching a longer one).
    if (pszPattern == nullptr || pszPattern[0] == 0 || wcscmp(pszPattern, u"*.*") == 0)
        return TRUE;
    const WCHAR *pszExt = ExtensionOf(pszPattern);
    // The system's match alone decides when the pattern has no extension, ends in a dot or has a
    // wildcard in its extension, as in "data*" or "*.t?t".
    if (pszExt[0] == 0 || wcscmp(pszExt, u".") == 0 || wcspbrk(pszExt, u"*?") != nullptr)
        return TRUE;
    // With "*.htm" the name "index.html" is refused, as ".html" differs from ".htm", while "A.HTM"
    // passes because case is ignored.
    return _wcsicmp(ExtensionOf(pszName), pszExt) == 0 ? TRUE : FALSE;
}

namespace {

/* Visits the entries of directory + pattern that the masks let through; then, recursing, the
 * subdirectories.  pfnVisit answers 0 to stop. */
template <class Visit>
BOOL WalkDirectory(const WCHAR *pszDirectory, const WCHAR *pszPattern, DWORD dwRequired, DWORD dwExcluded,
                   BOOL bRecurse, CXError *pError, Visit visit)
{
    WCHAR szPattern[MAX_PATH + 1];
    size_t cchDir = wcslen(pszDirectory);
    size_t cchPattern = wcslen(pszPattern);
    // Checked before the copies, since szPattern holds MAX_PATH characters and a terminator: 250 +
    // 10 fits, 250 + 11 is refused.
    if (cchDir + cchPattern > MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        Report(pError, MSG_FILE_FIND_FIRST, nullptr, nullptr);
        return FALSE;
    }
    memcpy(szPattern, pszDirectory, cchDir * sizeof(WCHAR));
    memcpy(szPattern + cchDir, pszPattern, (cchPattern + 1) * sizeof(WCHAR));
    STFileFinder finder;
    InitFileFinder(&finder);
    for (BOOL bMore = bFindFirstFile(szPattern, &finder, dwRequired, dwExcluded, pError); bMore;
         bMore = bFindNextFile(&finder, pError)) {
        WCHAR *pszFull = Concat(pszDirectory, finder.szName);
        // A failed allocation skips the visit and stops the walk like a 0 from the visitor. The
        // visitor gets the full path for the duration of the call, because it is freed right
        // after.
        BOOL bGo = pszFull != nullptr && visit(pszFull, finder.szName);
        if (pszFull == nullptr)
            SetOutOfMemoryError(pError);
        free(pszFull);
        if (!bGo) {
            // The early stop leaves the search open, so it is closed here, without the error
            // object so that the visitor's error remains.
            bFindClose(&finder, nullptr);
            return FALSE;
        }
    }
    if (!bRecurse)
        return TRUE;
    // The earlier test counted the pattern, which may be empty, so the room for "*" is checked
    // separately.
    if (cchDir + 1 > MAX_PATH)
        return FALSE;
    // Subdirectories are searched with "*" and not with the pattern: "*.txt" must still reach the
    // files of a directory named "sub". The finder can be used again because the first loop's end
    // closed its search.
    memcpy(szPattern + cchDir, u"*", 2 * sizeof(WCHAR));
    for (BOOL bMore = bFindFirstFile(szPattern, &finder, FILE_ATTRIBUTE_DIRECTORY, 0, pError); bMore;
         bMore = bFindNextFile(&finder, pError)) {
        // The added backslash keeps the rule that pszDirectory ends with one. Entries of a
        // directory are thus visited before those of its subdirectories, and a stop at a deeper
        // level ends all levels above it.
        WCHAR *pszSub = Concat(pszDirectory, finder.szName, u"\\");
        BOOL bGo = pszSub != nullptr &&
                   WalkDirectory(pszSub, pszPattern, dwRequired, dwExcluded, bRecurse, pError, visit);
        if (pszSub == nullptr)
            SetOutOfMemoryError(pError);
        free(pszSub);
        if (!bGo) {
            bFindClose(&finder, nullptr);
            return FALSE;
        }
    }
    return TRUE;
}

} // namespace

BOOL ForEachFile(const WCHAR *pszDirectory, const WCHAR *pszPattern, PFN_FILE_CALLBACK pfn, CXError *pError,
                 BOOL bIncludeDirectories, BOOL bRecurse)
{
    if (pszDirectory == nullptr || pszPattern == nullptr || pfn == nullptr)
        return FALSE;
    // Directories are added to the files here, not chosen instead of them as in
    // ForEachDirectoryEntry.
    DWORD dwExcluded = bIncludeDirectories ? 0 : FILE_ATTRIBUTE_DIRECTORY;
    return WalkDirectory(pszDirectory, pszPattern, 0, dwExcluded, bRecurse, pError,
                         [&](const WCHAR *pszFull, const WCHAR *pszName) {
                             // A name whose extension does not agree counts as visited: the
                             // callback is skipped and the walk goes on. A 0 from the callback
                             // stops it.
                             return !bNameMatchesPattern(pszName, pszPattern) || pfn(pszFull, pError);
                         });
}

BOOL ForEachDirectoryEntry(const WCHAR *pszDirectory, const WCHAR *pszPattern, PFN_ENTRY_CALLBACK pfn, void *pUser,
                           BOOL bInclude, BOOL bRecurse)
{
    if (pszDirectory == nullptr || pszPattern == nullptr || pfn == nullptr)
        return FALSE;
    DWORD dwRequired = bInclude ? FILE_ATTRIBUTE_DIRECTORY : 0;
    DWORD dwExcluded = bInclude ? 0 : FILE_ATTRIBUTE_DIRECTORY;
    // No error object is passed, so failures are not reported, and the extension test of
    // ForEachFile is not applied: the system's match alone decides.
    return WalkDirectory(pszDirectory, pszPattern, dwRequired, dwExcluded, bRecurse, nullptr,
                         [&](const WCHAR *pszFull, const WCHAR *) { return pfn(pszFull, pUser); });
}

BOOL bDeleteFilesMatching(const WCHAR *pszDirectory, const WCHAR *pszPattern, BOOL bRecurse, CXError *pError)
{
    // Stops at the first file that cannot be deleted; directories are left in place.
    return ForEachFile(pszDirectory, pszPattern, bForceDeleteFile, pError, FALSE, bRecurse);
}

/* ---- Whole files ---------------------------------------------------------------------------- */

BOOL bReadWholeFile(CXSharedString &bytes, const WCHAR *pszPath, CXError *pError)
{
    IXStream stream;
    BOOL bOk = stream.Open(pszPath, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS);
    INT64 nSize = bOk ? stream.GetSize() : -1;
    BYTE *pb = nullptr;
    // The limit keeps the size within the int that AssignRaw takes and the DWORD that Read takes.
    if (bOk && (nSize < 0 || nSize > 0x7FFFFFF0))
        bOk = FALSE;
    if (bOk && nSize > 0) {
        pb = static_cast<BYTE *>(malloc(static_cast<size_t>(nSize)));
        if (pb == nullptr) {
            SetOutOfMemoryError(pError);
            return FALSE;
        }
        bOk = stream.Read(pb, static_cast<DWORD>(nSize), nullptr);
    }
    if (bOk)
        bOk = (nSize == 0 ? bytes.Release() : bytes.AssignRaw(pb, static_cast<int>(nSize))) == 0;
    free(pb);
    // The stream's error is copied only when it holds one; a refused size or a failed assignment
    // would otherwise overwrite the caller's object with a clear error.
    if (!bOk && pError != nullptr && stream.GetError() != nullptr &&
        stream.GetError()->GetState() != ERROR_STATE_CLEAR)
        pError->CopyFrom(*stream.GetError());
    return bOk;
}

BOOL bReadTextFile(CXSharedString &text, const WCHAR *pszPath, int *pnEncoding)
{
    // Emptied before anything can fail, so a file that cannot be opened leaves no old text behind.
    // An empty file is a success with encoding 0.
    text.Release();
    if (pnEncoding != nullptr)
        *pnEncoding = 0;
    IXStream stream;
    if (!stream.Open(pszPath, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS))
        return FALSE;
    INT64 nSize = stream.GetSize();
    if (nSize == 0)
        return TRUE;
    if (nSize < 0 || nSize > 0x7FFFFFF0)
        return FALSE;
    BYTE *pb = static_cast<BYTE *>(malloc(static_cast<size_t>(nSize) + 2));
    if (pb == nullptr || !stream.Read(pb, static_cast<DWORD>(nSize), nullptr)) {
        free(pb);
        return FALSE;
    }
    const int cb = static_cast<int>(nSize);
    BOOL bOk = TRUE;
    if (cb >= 2 && pb[0] == 0xFE && pb[1] == 0xFF) { // UTF-16 big-endian: swap each pair
        // Starts after the mark and swaps complete pairs only. With 7 bytes the pairs at 2 and 4
        // are swapped, the odd byte at 6 is ignored, and (7 - 2) / 2 = 2 characters are assigned.
        for (int i = 2; i + 1 < cb; i += 2) {
            BYTE b = pb[i];
            pb[i] = pb[i + 1];
            pb[i + 1] = b;
        }
        bOk = text.AssignN(reinterpret_cast<const WCHAR *>(pb + 2), (cb - 2) / 2) == 0;
        if (pnEncoding != nullptr)
            *pnEncoding = 2;
    } else if (cb >= 2 && pb[0] == 0xFF && pb[1] == 0xFE) {
        // This mark means the byte order is already the one WCHAR uses, so the text is taken as it
        // stands after the 2 bytes.
        bOk = text.AssignN(reinterpret_cast<const WCHAR *>(pb + 2), (cb - 2) / 2) == 0;
        if (pnEncoding != nullptr)
            *pnEncoding = 2;
    } else if (cb >= 3 && pb[0] == 0xEF && pb[1] == 0xBB && pb[2] == 0xBF) {
        const char *psz = reinterpret_cast<const char *>(pb + 3);
        // The first call only counts the characters, the second converts them. A file with nothing
        // but the mark is handled apart, because MultiByteToWideChar treats a source length of 0
        // as an error.
        int cch = cb == 3 ? 0 : MultiByteToWideChar(CP_UTF8, 0, psz, cb - 3, nullptr, 0);
        WCHAR *pw = static_cast<WCHAR *>(malloc((cch + 1) * sizeof(WCHAR)));
        bOk = pw != nullptr;
        if (bOk && cch > 0)
            MultiByteToWideChar(CP_UTF8, 0, psz, cb - 3, pw, cch);
        if (bOk)
            bOk = cch == 0 || text.AssignN(pw, cch) == 0;
        free(pw);
        if (pnEncoding != nullptr)
            *pnEncoding = 1;
    } else {
        // Without a mark the bytes are taken as UTF-16 in native order and the encoding stays 0.
        // An odd last byte is dropped: 9 bytes give 4 characters, and a single byte gives empty
        // text.
        bOk = cb < 2 || text.AssignN(reinterpret_cast<const WCHAR *>(pb), cb / 2) == 0;
    }
    free(pb);
    return bOk;
}

BOOL bAppendFile(const WCHAR *pszDest, const WCHAR *pszSource)
{
    IXStream source, dest;
    // The source is opened first, so a missing one fails before OPEN_ALWAYS can create the
    // destination.
    if (!source.Open(pszSource, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS))
        return FALSE;
    if (!dest.Open(pszDest, GENERIC_WRITE | GENERIC_READ, kShareAll, OPEN_ALWAYS, FILE_FLAG_RANDOM_ACCESS))
        return FALSE;
    // Moves to the end, where the writes must start, and keeps the old length for the way back
    // after a failure.
    INT64 nOld = dest.SeekToEnd();
    if (nOld < 0)
        return FALSE;
    BYTE *pb = static_cast<BYTE *>(malloc(kCopyChunk));
    if (pb == nullptr)
        return FALSE;
    BOOL bOk = TRUE;
    for (;;) {
        DWORD cb = 0;
        // A short read means the end of the source. 100000 bytes take two rounds, 65536 and 34464;
        // exactly 65536 bytes also take two, the second reading and writing 0 bytes.
        bOk = source.Read(pb, kCopyChunk, &cb) && dest.Write(pb, cb, nullptr);
        if (!bOk || cb < kCopyChunk)
            break;
    }
    free(pb);
    if (!bOk)
        dest.SetEnd(nOld, 0);
    return bOk;
}

BOOL bCopyFileRange(const WCHAR *pszDest, const WCHAR *pszSource, UINT64 nFrom, INT64 nCount)
{
    IXStream source;
    if (!source.Open(pszSource, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS))
        return FALSE;
    return source.CopyToFile(pszDest, nFrom, nCount);
}

/* ---- Times ----------------------------------------------------------------------------------- */

BOOL bLocalSystemTimeToFileTime(const void *pFields, FILETIME *pft)
{
    SYSTEMTIME st;
    FILETIME ftLocal;
    DateTimeFieldsToSystemTime(pFields, &st);
    // Goes through a local file time to UTC. LocalFileTimeToFileTime applies the offset in force
    // now, not the one of the given date, so a winter time converted in summer uses the summer
    // offset.
    return SystemTimeToFileTime(&st, &ftLocal) && LocalFileTimeToFileTime(&ftLocal, pft);
}

BOOL bFileTimeToLocalSystemTime(const FILETIME *pft, void *pFields)
{
    FILETIME ftLocal;
    SYSTEMTIME st;
    // The reverse path, with the same current offset. The fields are written only when both
    // conversions succeed.
    if (!FileTimeToLocalFileTime(pft, &ftLocal) || !FileTimeToSystemTime(&ftLocal, &st))
        return FALSE;
    SystemTimeToDateTimeFields(&st, pFields);
    return TRUE;
}

int nCompareDateTimeFields(const void *a, const void *b)
{
    const BYTE *pa = static_cast<const BYTE *>(a);
    const BYTE *pb = static_cast<const BYTE *>(b);
    // Compares seven little-endian 16-bit values, and the first difference decides. They are built
    // byte by byte, so the pointers need no alignment.
    for (int i = 0; i < 7; ++i) {
        int va = pa[2 * i] | (pa[2 * i + 1] << 8);
        int vb = pb[2 * i] | (pb[2 * i + 1] << 8);
        if (va != vb)
            return vb - va;
    }
    return 0;
}

BOOL PackDosDateTime(const void *pFields, DWORD *pdwPacked)
{
    SYSTEMTIME st;
    DateTimeFieldsToSystemTime(pFields, &st);
    // Year since 1980 in 7 bits, month in 4, day in 5, so 1980 to 2107 can be held. 15 March 2024
    // gives 44 << 9 | 3 << 5 | 15 = 0x586F.
    DWORD dwDate = ((static_cast<DWORD>(st.wYear - 1980) & 0x7F) << 9) | ((st.wMonth & 0xF) << 5) | (st.wDay & 0x1F);
    // Hour in 5 bits, minute in 6 and seconds halved in 5, so odd seconds lose one. 10:30:45 gives
    // 10 << 11 | 30 << 5 | 22 = 0x53D6, and with the date above 0x586F53D6.
    DWORD dwTime = ((st.wHour & 0x1F) << 11) | ((st.wMinute & 0x3F) << 5) | ((st.wSecond / 2) & 0x1F);
    *pdwPacked = (dwDate << 16) | dwTime;
    return TRUE;
}

BOOL UnpackDosDateTime(DWORD dwPacked, void *pFields)
{
    DWORD dwDate = dwPacked >> 16;
    DWORD dwTime = dwPacked & 0xFFFF;
    // Zeroed because the packed form has no weekday or milliseconds. Values are not checked: a
    // packed 0 gives the year 1980 with month 0 and day 0.
    SYSTEMTIME st = {};
    st.wYear = static_cast<WORD>((dwDate >> 9) + 1980);
    st.wMonth = static_cast<WORD>((dwDate >> 5) & 0xF);
    st.wDay = static_cast<WORD>(dwDate & 0x1F);
    st.wHour = static_cast<WORD>(dwTime >> 11);
    st.wMinute = static_cast<WORD>((dwTime >> 5) & 0x3F);
    // Seconds come back even: the 22 stored for 45 gives 44.
    st.wSecond = static_cast<WORD>((dwTime & 0x1F) * 2);
    SystemTimeToDateTimeFields(&st, pFields);
    return TRUE;
}
