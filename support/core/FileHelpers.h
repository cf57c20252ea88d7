/*
 * The system calls that every file operation of the library wraps with error reporting: the
 * common failure step, deleting a file and reading its attributes.  Without an error object
 * they report nothing.
 */
#ifndef KP_FILEHELPERS_H
#define KP_FILEHELPERS_H

#include "Error.h"

#include <windows.h>

enum : DWORD {
    MSG_FILE_DELETE = 28123,
    MSG_FILE_ATTRIBUTES = 28130,
};

/* With an error object: takes GetLastError, resets the error, and for a failure (bSuccess 0)
 * sets state 3 with the code and its system text and answers 1.  Else 0. */
int bSetErrorFromLastError(BOOL bSuccess, CXError *pError);

/* DeleteFileW; a failure reports message 28123 (path) with EIT_SRCFILE. */
BOOL bDeleteFile(const WCHAR *pszPath, CXError *pError);

/* GetFileAttributesW of the absolute form of the path (the path as given when that fails);
 * 0xFFFFFFFF and message 28130 (attributes, path) with EIT_SRCFILE on failure. */
BOOL bGetFileAttributes(DWORD *pdwAttributes, const WCHAR *pszPath, CXError *pError);

#endif /* KP_FILEHELPERS_H */
