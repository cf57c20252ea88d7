/*
 * The expansion of a framework library shipped as a ZIP archive of itself: a library whose
 * file starts with "PK" is renamed to <name>.zip, its entry of the library's own name is
 * extracted under the library's name, and the archive is deleted.
 *
 * The archive is the only copy of the library until the extraction has succeeded: when the
 * archive cannot be opened, has no entry of that name, the entry is not a regular file (a
 * directory record named like the library would otherwise stand at the library's path and
 * count as its expansion) or the extraction fails, nothing is left at the library's path and
 * the archive gets the library's name back.  The call is announced with the file's name (a
 * file name is no secret).
 */
#include "InstallSteps.h"

#include "FileOps.h"
#include "TextUtil.h"
#include "ZipArchive.h"

#include <new>

namespace {

/* Whether the file is to be treated as an archive: it does not open, or it starts with "PK". */
BOOL bLooksLikeArchive(const WCHAR *pszPath)
{
    IXStream *pStream = new (std::nothrow) IXStream;
    if (pStream == nullptr)
        return FALSE;
    BOOL bArchive = TRUE;
    if (pStream->Open(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                      FILE_FLAG_RANDOM_ACCESS)) {
        BYTE ab[2] = {0, 0};
        DWORD cb = 0;
        bArchive = pStream->Read(ab, 2, &cb) && cb == 2 && ab[0] == 'P' && ab[1] == 'K';
        pStream->Close();
    }
    pStream->Release();
    return bArchive;
}

} // namespace

void ExpandFrameworkArchive(const WCHAR *pszDirectory, const WCHAR *pszName)
{
    WCHAR szLine[MAX_PATH + 32];
    nCopyStringW(szLine, MAX_PATH + 32, u"ExpandFrameworkArchive(", -1);
    nAppendStringW(szLine, MAX_PATH + 32, pszName, -1);
    nAppendStringW(szLine, MAX_PATH + 32, u")", -1);
    AnnounceInstallStep(szLine);

    if (pszDirectory == nullptr || pszName == nullptr)
        return;
    /* file := directory "\" name; archive := file ".zip".  A path that does not fit is left
     * alone rather than cut. */
    WCHAR szFile[MAX_PATH + 1];
    WCHAR szArchive[MAX_PATH + 1];
    const size_t cchDirectory = wcslen(pszDirectory);
    const BOOL bSeparator = cchDirectory > 0 && pszDirectory[cchDirectory - 1] == u'\\';
    if (cchDirectory + (bSeparator ? 0 : 1) + wcslen(pszName) + 4 > MAX_PATH)
        return;
    wcscpy(szFile, pszDirectory);
    if (!bSeparator)
        wcscat(szFile, u"\\");
    wcscat(szFile, pszName);
    wcscpy(szArchive, szFile);
    wcscat(szArchive, u".zip");

    if (!bLooksLikeArchive(szFile))
        return;
    CXError error;
    if (!bMoveFile(szArchive, szFile, &error))
        return;

    CXZipArchive *pArchive = new (std::nothrow) CXZipArchive;
    DWORD nResult = ARCHIVE_CANNOT_OPEN;
    if (pArchive != nullptr) {
        nResult = pArchive->Open(szArchive, 0, 0);
        /* Only a file's bytes are the library: a directory record is no expansion.  (A Unix
         * entry of another type than a regular file is refused by the reader itself.) */
        const int iEntry = nResult == ARCHIVE_OK ? pArchive->FindEntry(pszName) : -1;
        if (nResult == ARCHIVE_OK &&
            (iEntry < 0 || (pArchive->GetEntryAttributes(iEntry) & FILE_ATTRIBUTE_DIRECTORY) != 0))
            nResult = ARCHIVE_NO_RECORD;
        if (nResult == ARCHIVE_OK)
            nResult = pArchive->ExtractToFile(pszName, szFile, 0, nullptr, 0, 0);
        delete pArchive;
    }
    if (nResult == ARCHIVE_OK) {
        bForceDeleteFile(szArchive, nullptr);
        return;
    }
    /* Nothing usable came out: the archive is the library again. */
    if (GetFileAttributesW(szFile) != INVALID_FILE_ATTRIBUTES)
        bForceDeleteFile(szFile, nullptr);
    bMoveFile(szFile, szArchive, &error);
}
