/*
 * Which install a file belongs to (see InstallIdentity.h).
 *
 * Times are the file's own creation and last write times as the platform keeps them: a file
 * moved into place keeps the time it was created under its temporary name, and a copy gets a
 * new creation time, so a file the installer wrote for this install is never older than the
 * library it wrote first.
 */
#include "InstallIdentity.h"

#include "ModuleResources.h"
#include "TextUtil.h"

namespace {

struct STFileStamp {
    FILETIME ftCreation;
    FILETIME ftWrite;
    UINT64 cbSize;
};

/* The stamp of a plain file; 0 for a folder, a missing file or one that cannot be opened. */
bool bStampOf(const WCHAR *pszPath, STFileStamp *pStamp)
{
    if (!pszPath || !pszPath[0])
        return false;
    const DWORD dwAttributes = GetFileAttributesW(pszPath);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES || (dwAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    HANDLE h = CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD dwHigh = 0;
    const DWORD dwLow = GetFileSize(h, &dwHigh);
    const bool bRead = GetFileTime(h, &pStamp->ftCreation, nullptr, &pStamp->ftWrite) &&
                       !(dwLow == INVALID_FILE_SIZE && GetLastError() != NO_ERROR);
    CloseHandle(h);
    pStamp->cbSize = (static_cast<UINT64>(dwHigh) << 32) | dwLow;
    return bRead;
}

} // namespace

void GetInstallMarkOf(const WCHAR *pszModulePath, WCHAR *pszMark)
{
    pszMark[0] = 0;
    STFileStamp stamp;
    if (!bStampOf(pszModulePath, &stamp))
        return;
    /* mark := path "|" creation "|" last write "|" size, the numbers in 16 hexadecimal digits */
    _snwprintf(pszMark, INSTALL_MARK_CHARS, u"%s|%08X%08X|%08X%08X|%08X%08X", pszModulePath,
               static_cast<unsigned>(stamp.ftCreation.dwHighDateTime),
               static_cast<unsigned>(stamp.ftCreation.dwLowDateTime),
               static_cast<unsigned>(stamp.ftWrite.dwHighDateTime), static_cast<unsigned>(stamp.ftWrite.dwLowDateTime),
               static_cast<unsigned>(stamp.cbSize >> 32), static_cast<unsigned>(stamp.cbSize));
    pszMark[INSTALL_MARK_CHARS - 1] = 0;
}

void GetInstallMark(WCHAR *pszMark)
{
    WCHAR szModule[MAX_PATH + 1] = {};
    if (!GetModuleFileNameW(GetResourceModule(), szModule, MAX_PATH))
        szModule[0] = 0;
    GetInstallMarkOf(szModule, pszMark);
}

BOOL bCreatedByThisInstall(const WCHAR *pszModulePath, const WCHAR *pszPath)
{
    STFileStamp library, file;
    if (!bStampOf(pszModulePath, &library) || !bStampOf(pszPath, &file))
        return FALSE;
    return CompareFileTime(&file.ftCreation, &library.ftCreation) >= 0;
}
