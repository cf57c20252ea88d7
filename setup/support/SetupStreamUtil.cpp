/*
 * The setup build's stream helpers (see SetupStreamUtil.h).
 */
#include "SetupStreamUtil.h"

#include "FileOps.h"
#include "PathSplit.h"

// Fits shared path, date and stream routines to the setup library's own signatures, keeping no
// state between calls. Only the path split adds work, joining the name and extension that
// GetPathFolder delivers apart.
void AppendPathDirectory(const WCHAR *pszPath, WCHAR *pszDirectory, WCHAR *pszFile)
{
    WCHAR szName[MAX_PATH + 1];
    WCHAR szExt[MAX_PATH + 1];
    // Both outputs are emptied before the path is checked, so a null path gives empty texts.
    if (pszDirectory != nullptr)
        pszDirectory[0] = 0;
    if (pszFile != nullptr)
        pszFile[0] = 0;
    if (pszPath == nullptr)
        return;
    szName[0] = 0;
    szExt[0] = 0;
    GetPathFolder(pszPath, pszDirectory, szName, szExt);
    if (pszFile != nullptr) {
        size_t n = 0;
        // Both loops advance the same n, so name and extension together stop at MAX_PATH
        // characters and the terminator still fits.
        for (const WCHAR *p = szName; *p != 0 && n < MAX_PATH; ++p)
            pszFile[n++] = *p;
        for (const WCHAR *p = szExt; *p != 0 && n < MAX_PATH; ++p)
            pszFile[n++] = *p;
        pszFile[n] = 0;
    }
}

BOOL DosDateTimeFromFields(const STDateTimeFields *pFields, DWORD *pdwPacked)
{
    return PackDosDateTime(pFields, pdwPacked);
}

BOOL FieldsFromDosDateTime(DWORD dwPacked, STDateTimeFields *pFields)
{
    return UnpackDosDateTime(dwPacked, pFields);
}

BOOL OpenWithRetrySetup(IXStream *pStream, const WCHAR *pszPath, BOOL bCountMode, DWORD n, DWORD dwAccess,
                        DWORD dwCreation, DWORD dwFlags, DWORD *pdwCreated)
{
    return IXStream::OpenWithRetry(pStream, pszPath, bCountMode, n, dwAccess, dwCreation, dwFlags, pdwCreated, 1000);
}
