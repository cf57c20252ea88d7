/*
 * File and directory operations of the extensions build: delete, move, copy, attributes,
 * existence tests, directory enumeration with an attribute filter, creation and removal of
 * directory trees, visits of matching files, temporary files, disk space, whole-file reads and
 * appends, and conversions between file times, local date-times and the packed MS-DOS date and
 * time.
 *
 * Each function that calls the system reports a failure into an optional CXError with a
 * message id of the component's message block; without an error object it reports nothing.
 * Paths are UTF-16 and at most MAX_PATH characters.
 */
#ifndef KP_FILEOPS_H
#define KP_FILEOPS_H

#include "FileHelpers.h"
#include "FileStream.h"
#include "SharedString.h"

#include <windows.h>

enum : DWORD {
    MSG_FILE_MOVE = 28124,
    MSG_FILE_COPY = 28125,
    MSG_FILE_CREATE_TREE = 28126,
    MSG_FILE_REMOVE_DIRECTORY = 28127,
    MSG_FILE_FULL_PATH = 28131,
    MSG_FILE_TEMP_PATH = 28133,
    MSG_FILE_TEMP_NAME = 28134,
    MSG_FILE_FIND_FIRST = 28135,
    MSG_FILE_FIND_NEXT = 28136,
    MSG_FILE_FIND_CLOSE = 28137,
    MSG_FILE_DISK_SPACE = 28138,
};

/* One directory enumeration in progress. */
struct STFileFinder {
    HANDLE hFind;
    DWORD dwRequired; // every bit here must be set in an entry
    DWORD dwExcluded; // no bit here may be set in an entry
    WCHAR szName[MAX_PATH + 1];
    DWORD dwAttributes;
    UINT64 nSize;
    STDateTimeFields lastWrite; // local time
};

/* Zeroed, no search open. */
void InitFileFinder(STFileFinder *pFinder);
/* Closes the destination's search, takes over the source's, leaves the source empty. */
void MoveFinder(STFileFinder *pSource, STFileFinder *pDest);

void SetOutOfMemoryError(CXError *pError);

BOOL bForceDeleteFile(const WCHAR *pszPath, CXError *pError);
BOOL bMoveFile(const WCHAR *pszNew, const WCHAR *pszExisting, CXError *pError);
/* Replaces the new path in one step (a replacing move), or does nothing for the same path. */
BOOL bMoveFileReplace(const WCHAR *pszNew, const WCHAR *pszExisting, CXError *pError);
BOOL bCopyFile(const WCHAR *pszNew, const WCHAR *pszExisting, CXError *pError);
BOOL bRemoveDirectory(const WCHAR *pszPath, CXError *pError);
BOOL bSetFileAttributes(const WCHAR *pszPath, DWORD dwAttributes, CXError *pError);
BOOL bPathExists(const WCHAR *pszPath, CXError *pError);
BOOL bFileExists(const WCHAR *pszPath, CXError *pError);
BOOL bIsDirectory(const WCHAR *pszPath, CXError *pError);
INT64 nGetFileSize(const WCHAR *pszPath, CXError *pError);
BOOL bGetFullPathName(WCHAR *pszDest, int cchCapacity, const WCHAR *pszPath, DWORD *pcchOut, CXError *pError);
BOOL bGetDiskSpace(const WCHAR *pszPath, UINT64 *pnTotal, UINT64 *pnFree, CXError *pError);
BOOL nGetDiskFreeSpace(const WCHAR *pszPath, UINT64 *pnFree, CXError *pError);
BOOL bGetTempPath(WCHAR *pszDest, CXError *pError);
BOOL bGetTempFileName(WCHAR *pszDest, const WCHAR *pszDir, const WCHAR *pszPrefix, CXError *pError);
BOOL bCreateTempFile(WCHAR *pszDest, const WCHAR *pszPrefix, CXError *pError);

BOOL bFindFileMatches(const STFileFinder *pFinder, const WIN32_FIND_DATAW *pfd);
BOOL bFindFirstFile(const WCHAR *pszPattern, STFileFinder *pFinder, DWORD dwRequired, DWORD dwExcluded,
                    CXError *pError);
BOOL bFindNextFile(STFileFinder *pFinder, CXError *pError);
BOOL bFindClose(STFileFinder *pFinder, CXError *pError);

BOOL bCreateDirectoryTree(const WCHAR *pszPath, CXError *pError);
BOOL bEmptyDirectoryTree(const WCHAR *pszDirectory, CXError *pError);
BOOL bEmptyDirectory(const WCHAR *pszDirectory, CXError *pError);
BOOL bRemoveDirectoryTree(const WCHAR *pszDirectory, CXError *pError);
BOOL bDeleteDirectoryTree(const WCHAR *pszDirectory, CXError *pError);
BOOL bForceRemoveDirectoryTree(const WCHAR *pszDirectory, CXError *pError);

typedef BOOL (*PFN_FILE_CALLBACK)(const WCHAR *pszPath, CXError *pError);
typedef BOOL (*PFN_ENTRY_CALLBACK)(const WCHAR *pszPath, void *pUser);

/* 1 when the name's extension agrees with the pattern's (see FileOps.cpp). */
BOOL bNameMatchesPattern(const WCHAR *pszName, const WCHAR *pszPattern);
/* pszDirectory ends with a backslash. */
BOOL ForEachFile(const WCHAR *pszDirectory, const WCHAR *pszPattern, PFN_FILE_CALLBACK pfn, CXError *pError,
                 BOOL bIncludeDirectories, BOOL bRecurse);
/* bInclude set: the directories that match; clear: the files that match. */
BOOL ForEachDirectoryEntry(const WCHAR *pszDirectory, const WCHAR *pszPattern, PFN_ENTRY_CALLBACK pfn, void *pUser,
                           BOOL bInclude, BOOL bRecurse);
BOOL bDeleteFilesMatching(const WCHAR *pszDirectory, const WCHAR *pszPattern, BOOL bRecurse, CXError *pError);

BOOL bReadWholeFile(CXSharedString &bytes, const WCHAR *pszPath, CXError *pError);
/* *pnEncoding: 1 UTF-8, 2 UTF-16, 0 none found. */
BOOL bReadTextFile(CXSharedString &text, const WCHAR *pszPath, int *pnEncoding);
/* The source must exist; the destination is created when missing.  A failure takes back what
 * was appended. */
BOOL bAppendFile(const WCHAR *pszDest, const WCHAR *pszSource);
/* The source must exist and supply the whole range. */
BOOL bCopyFileRange(const WCHAR *pszDest, const WCHAR *pszSource, UINT64 nFrom, INT64 nCount);

BOOL bLocalSystemTimeToFileTime(const void *pFields, FILETIME *pft);
BOOL bFileTimeToLocalSystemTime(const FILETIME *pft, void *pFields);
int nCompareDateTimeFields(const void *a, const void *b);
/* Date in the high 16 bits, time in the low 16 bits. */
BOOL PackDosDateTime(const void *pFields, DWORD *pdwPacked);
BOOL UnpackDosDateTime(DWORD dwPacked, void *pFields);

#endif /* KP_FILEOPS_H */
