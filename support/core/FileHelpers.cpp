/*
 * The wrapped system calls of the core (see FileHelpers.h).
 */
#include "FileHelpers.h"

#include "FileStream.h"
#include "PathHelpers.h"

int bSetErrorFromLastError(BOOL bSuccess, CXError *pError)
{
    // Without an error object the answer is 0 even for a failure, so the callers below skip their
    // reporting and still return the system call's own result.
    if (pError == nullptr)
        return 0;
    // Read before Reset and the text lookup, which could replace the thread's last error; it is
    // put back at the end for callers that ask the system.
    DWORD dwCode = GetLastError();
    pError->Reset();
    if (bSuccess)
        return 0;
    pError->SetState(ERROR_STATE_SYSTEM);
    pError->SetSystemErrorNoArgs(dwCode);
    SetLastError(dwCode);
    return 1;
}

BOOL bDeleteFile(const WCHAR *pszPath, CXError *pError)
{
    BOOL bOk = DeleteFileW(pszPath);
    // The helper resets the error, so origin, message and path must be added after it.
    if (!bOk && bSetErrorFromLastError(FALSE, pError)) {
        pError->SetOrigin(GetLibraryComponentDesc(), TRUE);
        pError->PushMessageById(GetLibraryComponentDesc(), MSG_FILE_DELETE, pszPath);
        pError->SetInfo(EIT_SRCFILE, pszPath);
    }
    return bOk;
}

BOOL bGetFileAttributes(DWORD *pdwAttributes, const WCHAR *pszPath, CXError *pError)
{
    WCHAR szAbsolute[MAX_PATH + 1];
    const WCHAR *pszUsed = pszPath;
    if (pszPath != nullptr && pszPath[0] != 0) {
        int cch = nMakeAbsolutePath(pszPath, MAX_PATH, szAbsolute);
        if (cch > 0 && cch <= MAX_PATH)
            pszUsed = szAbsolute;
    }
    DWORD dwAttributes = GetFileAttributesW(pszUsed);
    // Stored before the check, so a failure also reaches the caller as INVALID_FILE_ATTRIBUTES.
    if (pdwAttributes != nullptr)
        *pdwAttributes = dwAttributes;
    BOOL bOk = dwAttributes != INVALID_FILE_ATTRIBUTES;
    if (!bOk && bSetErrorFromLastError(FALSE, pError)) {
        pError->SetOrigin(GetLibraryComponentDesc(), TRUE);
        pError->PushMessageById(GetLibraryComponentDesc(), MSG_FILE_ATTRIBUTES, dwAttributes, pszUsed);
        pError->SetInfo(EIT_SRCFILE, pszUsed);
    }
    return bOk;
}
