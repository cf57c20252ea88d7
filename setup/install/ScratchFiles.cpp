/*
 * The scratch lock and the sweep of what killed holders left (see ScratchFiles.h).
 *
 * Only names of the exact form the library makes are deleted, and only in the two folders it
 * makes them in: a file another program keeps there under another name is never touched.
 */
#include "ScratchFiles.h"

#include "TextUtil.h"

#include <cstring>

const WCHAR kszDescriptorCopyPrefix[] = u"KXF";
const WCHAR kszSnapshotCopyPrefix[] = u"REG";

namespace {

const WCHAR kszLockName[] = u"KP180MSI.ScratchFiles";
constexpr DWORD kLockWaitMs = 30000;

bool bIsHexDigit(WCHAR c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'); }

/* Deletes folder + name for every scratch name of the prefix in the folder (which ends in "\"). */
void SweepFolder(const WCHAR *pszFolder, const WCHAR *pszPrefix)
{
    WCHAR szPattern[MAX_PATH + 1];
    nCopyStringW(szPattern, MAX_PATH + 1, pszFolder, -1);
    nAppendStringW(szPattern, MAX_PATH + 1, pszPrefix, -1);
    nAppendStringW(szPattern, MAX_PATH + 1, u"*.tmp", -1);
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW(szPattern, &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return;
    do {
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !bIsScratchName(fd.cFileName, pszPrefix))
            continue;
        WCHAR szPath[MAX_PATH + 1];
        nCopyStringW(szPath, MAX_PATH + 1, pszFolder, -1);
        nAppendStringW(szPath, MAX_PATH + 1, fd.cFileName, -1);
        DeleteFileW(szPath);
    } while (FindNextFileW(hFind, &fd));
    FindClose(hFind);
}

void SweepScratchFiles()
{
    WCHAR szTemp[MAX_PATH + 1];
    const DWORD cch = GetTempPathW(MAX_PATH, szTemp);
    if (cch > 0 && cch < MAX_PATH && szTemp[cch - 1] == u'\\')
        SweepFolder(szTemp, kszDescriptorCopyPrefix);
    SweepFolder(u"\\", kszSnapshotCopyPrefix);
}

} // namespace

BOOL bIsScratchName(const WCHAR *pszName, const WCHAR *pszPrefix)
{
    const size_t cchPrefix = wcslen(pszPrefix);
    if (_wcsnicmp(pszName, pszPrefix, cchPrefix) != 0)
        return FALSE;
    const WCHAR *p = pszName + cchPrefix;
    int nDigits = 0;
    while (nDigits < 5 && bIsHexDigit(p[nDigits]))
        nDigits++;
    return nDigits >= 1 && nDigits <= 4 && _wcsicmp(p + nDigits, u".tmp") == 0;
}

CXScratchLock::CXScratchLock()
{
    m_hMutex = CreateMutexW(nullptr, FALSE, kszLockName);
    if (!m_hMutex)
        return;
    const DWORD dwWait = WaitForSingleObject(m_hMutex, kLockWaitMs);
    m_bHeld = dwWait == WAIT_OBJECT_0 || dwWait == WAIT_ABANDONED;
    if (m_bHeld)
        SweepScratchFiles();
}

CXScratchLock::~CXScratchLock()
{
    if (m_bHeld)
        ReleaseMutex(m_hMutex);
    if (m_hMutex)
        CloseHandle(m_hMutex);
}
