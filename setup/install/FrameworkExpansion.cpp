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
 *
 * A kill (or a power cut) between the rename and the end leaves the library under the archive's
 * name, with the extraction's temporary file beside it, and an install that is finished again
 * expands only files named like libraries: TakeUpCutExpansions first gives such an archive its
 * library's name back.  An archive beside a library that already holds its entry's bytes is the
 * one the kill kept from being deleted, and goes.
 *
 * A step the device refuses (a full or failing store) is answered: the install is then not
 * whole, and the installer has the expansion made again at its next run, which finds the
 * library in one of the states above.
 */
#include "InstallSteps.h"

#include "FileOps.h"
#include "TextUtil.h"
#include "ScratchFiles.h"
#include "ZipArchive.h"

#include <cstring>
#include <new>
#include <string>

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

/* The extraction's temporary name: "kpz", eight hexadecimal digits, ".tmp". */
bool bIsExtractionTemporary(const WCHAR *pszName)
{
    if (_wcsnicmp(pszName, u"kpz", 3) != 0 || wcslen(pszName) != 3 + 8 + 4 || _wcsicmp(pszName + 11, u".tmp") != 0)
        return false;
    for (int i = 3; i < 11; ++i) {
        const WCHAR c = pszName[i];
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

/* The whole of a plain file; false when it cannot be read or passes the limit. */
bool bReadWholeFile(const WCHAR *pszPath, std::string &data, UINT64 cbLimit)
{
    HANDLE h = CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    data.clear();
    BYTE ab[65536];
    DWORD cb = 0;
    bool bOk = true;
    while ((bOk = ReadFile(h, ab, sizeof ab, &cb, nullptr) != FALSE) && cb > 0 && data.size() <= cbLimit)
        data.append(reinterpret_cast<const char *>(ab), cb);
    CloseHandle(h);
    return bOk && data.size() <= cbLimit;
}

/* A framework package is at most 64 MiB: a larger library is no expansion of one of its files. */
constexpr UINT64 kLibraryLimit = 64u << 20;

/* Whether the archive holds, under the library's name, exactly the library's bytes. */
bool bArchiveHoldsLibrary(const WCHAR *pszArchive, const WCHAR *pszName, const WCHAR *pszLibrary)
{
    std::string library;
    if (!bReadWholeFile(pszLibrary, library, kLibraryLimit))
        return false;
    CXZipArchive *pArchive = new (std::nothrow) CXZipArchive;
    if (pArchive == nullptr)
        return false;
    CXSharedString entry;
    bool bSame = pArchive->OpenForEntry(pszArchive, pszName) == ARCHIVE_OK &&
                 pArchive->ExtractToMemory(pszName, &entry, 0, nullptr, 0) == ARCHIVE_OK &&
                 static_cast<size_t>(entry.cbLength()) == library.size() &&
                 (library.empty() || std::memcmp(entry.pbGet(), library.data(), library.size()) == 0);
    delete pArchive;
    return bSame;
}

/* dir "" name into a buffer of MAX_PATH + 1; false when it does not fit. */
bool bJoin(WCHAR *pszOut, const WCHAR *pszDirectory, const WCHAR *pszName)
{
    const size_t cchDirectory = wcslen(pszDirectory);
    const bool bSeparator = cchDirectory > 0 && pszDirectory[cchDirectory - 1] == u'\\';
    if (cchDirectory + (bSeparator ? 0 : 1) + wcslen(pszName) > MAX_PATH)
        return false;
    wcscpy(pszOut, pszDirectory);
    if (!bSeparator)
        wcscat(pszOut, u"\\");
    wcscat(pszOut, pszName);
    return true;
}

} // namespace

BOOL TakeUpCutExpansions(const WCHAR *pszDirectory)
{
    WCHAR szPattern[MAX_PATH + 1];
    if (pszDirectory == nullptr || !bJoin(szPattern, pszDirectory, u"kp*"))
        return TRUE;
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW(szPattern, &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return TRUE;
    BOOL bDone = TRUE;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        WCHAR szPath[MAX_PATH + 1];
        if (!bJoin(szPath, pszDirectory, fd.cFileName))
            continue;
        if (bIsExtractionTemporary(fd.cFileName)) {
            if (!DeleteFileW(szPath))
                bDone = FALSE;
            continue;
        }
        /* archive := library name ".zip", the library name matching "kp*.dll" */
        const size_t cch = wcslen(fd.cFileName);
        if (cch < 2 + 4 + 4 || _wcsicmp(fd.cFileName + cch - 8, u".dll.zip") != 0)
            continue;
        WCHAR szName[MAX_PATH + 1];
        wcscpy(szName, fd.cFileName);
        szName[cch - 4] = 0;
        WCHAR szLibrary[MAX_PATH + 1];
        if (!bJoin(szLibrary, pszDirectory, szName))
            continue;
        CXError error;
        if (GetFileAttributesW(szLibrary) == INVALID_FILE_ATTRIBUTES) {
            if (!bMoveFile(szLibrary, szPath, &error))
                bDone = FALSE;
        } else if (bArchiveHoldsLibrary(szPath, szName, szLibrary) && !bForceDeleteFile(szPath, nullptr)) {
            bDone = FALSE;
        }
    } while (FindNextFileW(hFind, &fd));
    FindClose(hFind);
    return bDone;
}

BOOL ExpandFrameworkArchive(const WCHAR *pszDirectory, const WCHAR *pszName)
{
    WCHAR szLine[MAX_PATH + 32];
    nCopyStringW(szLine, MAX_PATH + 32, u"ExpandFrameworkArchive(", -1);
    nAppendStringW(szLine, MAX_PATH + 32, pszName, -1);
    nAppendStringW(szLine, MAX_PATH + 32, u")", -1);
    AnnounceInstallStep(szLine);

    if (pszDirectory == nullptr || pszName == nullptr)
        return TRUE;
    /* file := directory "\" name; archive := file ".zip".  A path that does not fit is left
     * alone rather than cut. */
    WCHAR szFile[MAX_PATH + 1];
    WCHAR szArchive[MAX_PATH + 1];
    const size_t cchDirectory = wcslen(pszDirectory);
    const BOOL bSeparator = cchDirectory > 0 && pszDirectory[cchDirectory - 1] == u'\\';
    if (cchDirectory + (bSeparator ? 0 : 1) + wcslen(pszName) + 4 > MAX_PATH)
        return TRUE;
    wcscpy(szFile, pszDirectory);
    if (!bSeparator)
        wcscat(szFile, u"\\");
    wcscat(szFile, pszName);
    wcscpy(szArchive, szFile);
    wcscat(szArchive, u".zip");

    if (!bLooksLikeArchive(szFile))
        return TRUE;
    CXError error;
    if (!bMoveFile(szArchive, szFile, &error))
        return FALSE; // still the archive under the library's name: the next expansion tries again

    CXZipArchive *pArchive = new (std::nothrow) CXZipArchive;
    DWORD nResult = ARCHIVE_CANNOT_OPEN;
    if (pArchive != nullptr) {
        nResult = pArchive->OpenForEntry(szArchive, pszName);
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
    /* Expanded: an archive the device does not let go is deleted by the next expansion, which
     * finds the library holding its entry's bytes. */
    if (nResult == ARCHIVE_OK)
        return bForceDeleteFile(szArchive, nullptr);
    /* Nothing usable came out: the archive is the library again.  When the device refused the
     * extraction (its temporary file not made, written, closed or moved into place) the library
     * is not expanded, and the next expansion tries again; an archive that holds no such entry
     * or a damaged one stays as the package shipped it. */
    if (GetFileAttributesW(szFile) != INVALID_FILE_ATTRIBUTES)
        bForceDeleteFile(szFile, nullptr);
    const BOOL bBack = bMoveFile(szFile, szArchive, &error);
    return bBack && nResult != ARCHIVE_FILE_FAILED && nResult != ARCHIVE_NO_MEMORY;
}
