/*
 * The package installer's four entry points and the flows behind them.
 *
 * One build serves framework and application packages; the install descriptor appended to the
 * library's file tells them apart.  Every entry point loads its own descriptor: nothing of one
 * call survives into the next but the registry and the device's files.  A descriptor that does
 * not load makes every entry point do nothing beyond the registry snapshot, and answer
 * "continue".
 *
 * A framework install waits while the control-centre program runs (the user retries or
 * cancels); a framework removal asks first when applications are still installed.
 */
#include "SetupEntries.h"

#include "InstallSteps.h"
#include "MessageText.h"
#include "PathSplit.h"
#include "PathText.h"
#include "RegistrySnapshot.h"
#include "ScratchFiles.h"
#include "SetupGlue.h"
#include "TextUtil.h"
#include "WideBuffer.h"
#include "kpinstaller.h"

#include <cstring>
#include <new>

const WCHAR kszFrameworkRegistryKey[] = u"Software\\Orsolan\\Corvan Mobile\\18.0";
const WCHAR kszApplicationRegistryKey[] = u"Software\\Orsolan\\Corvan Mobile\\18.0\\APPLI";
static const WCHAR kszControlCentre[] = u"DOCKMATE180.EXE";

namespace {

/* The descriptor of this call, or null when it does not load; *pbRefused tells that the device
 * kept it from being read (and that the call cannot do its work now). */
CXInstallDescriptor *pLoadDescriptor(const WCHAR *pszInstallDir, BOOL *pbRefused)
{
    *pbRefused = FALSE;
    CXInstallDescriptor *pDesc = new (std::nothrow) CXInstallDescriptor;
    if (pDesc && !bLoadInstallDescriptor(pDesc, pszInstallDir, pbRefused)) {
        delete pDesc;
        pDesc = nullptr;
    }
    return pDesc;
}

/* ---- The platform's process list ---------------------------------------------------------- */

/* The process list's record: every field 32 bits, the executable's file name in 260 UTF-16
 * characters. */
struct STProcessRecord {
    DWORD dwSize;
    DWORD dwUsage;
    DWORD dwProcessId;
    DWORD dwDefaultHeapId;
    DWORD dwModuleId;
    DWORD dwThreads;
    DWORD dwParentProcessId;
    LONG nPriorityBase;
    DWORD dwFlags;
    WCHAR szExeFile[MAX_PATH];
    DWORD dwMemoryBase;
    DWORD dwAccessKey;
};
static_assert(sizeof(STProcessRecord) == 564, "the process record is 564 bytes");

typedef HANDLE (*PFN_CREATE_SNAPSHOT)(DWORD dwFlags, DWORD dwProcessId);
typedef BOOL (*PFN_PROCESS_WALK)(HANDLE hSnapshot, STProcessRecord *pRecord);
typedef BOOL (*PFN_CLOSE_SNAPSHOT)(HANDLE hSnapshot);

constexpr DWORD kSnapshotProcessesNoHeaps = 0x40000002;

bool bHasExeExtension(const WCHAR *pszName)
{
    const WCHAR *pDot = nullptr;
    for (const WCHAR *p = pszName; *p; p++)
        if (*p == u'.')
            pDot = p;
    return pDot && _wcsicmp(pDot, u".EXE") == 0;
}

bool bAppendRunning(CXItemArray &list, const STProcessRecord &record)
{
    CXRunningExecutable *p = new (std::nothrow) CXRunningExecutable;
    if (!p)
        return false;
    nCopyStringW(p->szName, 262, record.szExeFile, MAX_PATH);
    p->dwProcessId = record.dwProcessId;
    if (!list.AppendPtr(p)) {
        delete p;
        return false;
    }
    return true;
}

} // namespace

void FreeRunningExecutables(CXItemArray &list)
{
    for (int i = 0; i < list.GetCount(); i++)
        delete static_cast<CXRunningExecutable *>(list.GetPtr(i));
    list.Free();
}

BOOL ListRunningExecutables(CXItemArray &list)
{
    HMODULE hToolhelp = LoadLibraryW(u"TOOLHELP.DLL");
    if (!hToolhelp)
        return FALSE;
    auto pfnCreate = reinterpret_cast<PFN_CREATE_SNAPSHOT>(GetProcAddressW(hToolhelp, u"CreateToolhelp32Snapshot"));
    auto pfnFirst = reinterpret_cast<PFN_PROCESS_WALK>(GetProcAddressW(hToolhelp, u"Process32First"));
    auto pfnNext = reinterpret_cast<PFN_PROCESS_WALK>(GetProcAddressW(hToolhelp, u"Process32Next"));
    auto pfnClose = reinterpret_cast<PFN_CLOSE_SNAPSHOT>(GetProcAddressW(hToolhelp, u"CloseToolhelp32Snapshot"));
    BOOL bListed = FALSE;
    HANDLE hSnapshot = INVALID_HANDLE_VALUE;
    if (pfnCreate && pfnFirst && pfnNext)
        hSnapshot = pfnCreate(kSnapshotProcessesNoHeaps, 0);
    if (hSnapshot != INVALID_HANDLE_VALUE) {
        STProcessRecord record;
        memset(&record, 0, sizeof record);
        record.dwSize = sizeof record;
        bListed = TRUE;
        for (BOOL bMore = pfnFirst(hSnapshot, &record); bMore; bMore = pfnNext(hSnapshot, &record)) {
            record.szExeFile[MAX_PATH - 1] = 0;
            if (bHasExeExtension(record.szExeFile) && !bAppendRunning(list, record)) {
                bListed = FALSE;
                break;
            }
        }
        if (pfnClose)
            pfnClose(hSnapshot);
    }
    FreeLibrary(hToolhelp);
    if (!bListed)
        FreeRunningExecutables(list);
    return bListed;
}

int nCountRunningInstances(const WCHAR *pszPath)
{
    WCHAR szName[MAX_PATH], szExt[MAX_PATH];
    SplitPathW(pszPath, nullptr, nullptr, szName, szExt);
    CXItemArray list(sizeof(void *), 1, 30);
    if (!ListRunningExecutables(list))
        return -1;
    int nCount = 0;
    for (int i = 0; i < list.GetCount(); i++) {
        const CXRunningExecutable *p = static_cast<const CXRunningExecutable *>(list.GetPtr(i));
        WCHAR szRunName[MAX_PATH], szRunExt[MAX_PATH];
        SplitPathW(p->szName, nullptr, nullptr, szRunName, szRunExt);
        if (_wcsicmp(szRunName, szName) == 0 && (!szExt[0] || _wcsicmp(szRunExt, szExt) == 0))
            nCount++;
    }
    FreeRunningExecutables(list);
    return nCount;
}

/* ---- Framework removal ---------------------------------------------------------------------- */

BOOL ConfirmFrameworkUninstall(HWND hwndParent)
{
    /* The list keeps 8192 bytes; a name that no longer fits is left out of the text but still
     * counted, so that the question is asked whenever an application remains. */
    constexpr int kListChars = 8192 / sizeof(WCHAR);
    WCHAR szList[kListChars] = {};
    int nCount = 0;
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kszApplicationRegistryKey, 0, KEY_READ, &hKey) == ERROR_SUCCESS) {
        for (DWORD i = 0;; i++) {
            WCHAR szName[MAX_PATH];
            DWORD cchName = MAX_PATH;
            LONG nResult = RegEnumKeyExW(hKey, i, szName, &cchName, nullptr, nullptr, nullptr, nullptr);
            if (nResult == ERROR_NO_MORE_ITEMS)
                break;
            if (nResult != ERROR_SUCCESS)
                continue;
            nCount++;
            if (wcslen(szList) + cchName + 2 < static_cast<size_t>(kListChars)) {
                nAppendStringW(szList, kListChars, szName, -1);
                nAppendStringW(szList, kListChars, u"\r\n", -1);
            }
        }
        RegCloseKey(hKey);
    }
    if (nCount == 0)
        return FALSE;
    CXWideBuffer text;
    FormatModuleMessage(&gstComponentDesc, SETUP_MSG_APPLICATIONS_INSTALLED, &text, szList);
    CXWideBuffer shown;
    shown.InitConcat3(text.Text(), szList, u"");
    return MessageBoxW(hwndParent, shown.Text(), u"", MB_YESNO | MB_DEFBUTTON2) == IDNO;
}

/* ---- The entry points ----------------------------------------------------------------------- */

KP_EXPORT int Install_Init(HWND hwndParent, BOOL bFirstCall, BOOL, LPCWSTR pszInstallDir)
{
    /* A snapshot left by an install that never reached Install_Exit is stale at the first
     * call of this one; a cancelled install leaves none behind. */
    BOOL bSnapshotRefused = FALSE;
    const BOOL bSnapshotWritten = bSaveFrameworkSnapshot(bFirstCall, &bSnapshotRefused);
    /* An install the device keeps from saving the framework key, or from reading what the
     * package asks for, is cancelled before anything is copied: it would overwrite the key for
     * good, or never wait for the control centre. */
    BOOL bRefused = bSnapshotRefused;
    CXInstallDescriptor *pDesc = bRefused ? nullptr : pLoadDescriptor(pszInstallDir, &bRefused);
    if (bRefused) {
        AnnounceInstallStep(u"the device refused a write: the install is cancelled");
        if (bSnapshotWritten)
            DiscardFrameworkSnapshot();
        return INSTALL_INIT_CANCEL;
    }
    if (!pDesc)
        return INSTALL_INIT_CONTINUE;
    const bool bFramework = pDesc->m_dwFramework != 0;
    delete pDesc;
    if (!bFramework)
        return INSTALL_INIT_CONTINUE;

    WCHAR szProgram[MAX_PATH];
    nCopyStringW(szProgram, MAX_PATH, pszInstallDir ? pszInstallDir : u"", -1);
    AddTrailingBackslashW(szProgram);
    nAppendStringW(szProgram, MAX_PATH, kszControlCentre, -1);
    for (;;) {
        if (nCountRunningInstances(szProgram) < 1)
            return INSTALL_INIT_CONTINUE;
        CXWideBuffer text;
        bGetMessageText(&gstComponentDesc, SETUP_MSG_CONTROL_CENTRE_RUNNING, &text);
        if (MessageBoxW(hwndParent, text.Text(), u"", MB_OKCANCEL | MB_ICONQUESTION) == IDCANCEL) {
            if (bSnapshotWritten)
                DiscardFrameworkSnapshot();
            return INSTALL_INIT_CANCEL;
        }
        Sleep(1000);
    }
}

/* Every action runs whatever the one before answered (each is safe to take again); when the
 * device refused a write one of them needed, the answer is UNFINISHED rather than done: the
 * package is not whole, and the installer calls Install_Exit again at its next run. */
KP_EXPORT int Install_Exit(HWND, LPCWSTR pszInstallDir, WORD, WORD, WORD, WORD, WORD)
{
    BOOL bDone = bRestoreFrameworkSnapshot();
    BOOL bRefused = FALSE;
    CXInstallDescriptor *pDesc = pLoadDescriptor(pszInstallDir, &bRefused);
    if (!pDesc)
        return bDone && !bRefused ? INSTALL_EXIT_DONE : INSTALL_EXIT_UNFINISHED;
    if (pDesc->m_dwFramework) {
        bDone = WriteFrameworkPathKey(pDesc) && bDone;
        bDone = bExpandFrameworkArchives() && bDone;
    } else {
        bDone = RegisterRunAtEvents(pDesc, TRUE) && bDone;
        bDone = InstallButtonKeys(pDesc) && bDone;
        bDone = RegisterSyncObject(pDesc) && bDone;
        bDone = MigrateApplicationDataKey(pDesc) && bDone;
        RunDataModifications(pDesc);
        SendMessageW(HWND_BROADCAST, WM_SETTINGCHANGE, 242, 0);
    }
    delete pDesc;
    if (!bDone)
        AnnounceInstallStep(u"the device refused a write: the install is not finished");
    return bDone ? INSTALL_EXIT_DONE : INSTALL_EXIT_UNFINISHED;
}

namespace {

/* An application's removal actions in turn; when the device refuses one, the ones already
 * taken are made again as an install makes them, and the removal is refused: the package stays
 * installed as it was, and a later removal takes every action again.  The application's key
 * goes last, as it alone cannot be made again. */
BOOL bUninstallApplication(const CXInstallDescriptor *pDesc)
{
    if (!RegisterRunAtEvents(pDesc, FALSE))
        return FALSE;
    BOOL bDone = UninstallButtonKeys(pDesc) && UnregisterSyncObject(pDesc);
    if (bDone)
        bDone = DeleteApplicationKey(pDesc);
    if (!bDone) {
        RegisterRunAtEvents(pDesc, TRUE);
        InstallButtonKeys(pDesc);
        RegisterSyncObject(pDesc);
    }
    return bDone;
}

} // namespace

KP_EXPORT int Uninstall_Init(HWND hwndParent, LPCWSTR pszInstallDir)
{
    BOOL bRefused = FALSE;
    CXInstallDescriptor *pDesc = pLoadDescriptor(pszInstallDir, &bRefused);
    if (!pDesc) {
        if (bRefused)
            AnnounceInstallStep(u"the device refused a write: the removal is refused");
        return bRefused ? UNINSTALL_INIT_CANCEL : UNINSTALL_INIT_CONTINUE;
    }
    int nAnswer = UNINSTALL_INIT_CONTINUE;
    if (pDesc->m_dwFramework) {
        nAnswer = ConfirmFrameworkUninstall(hwndParent) ? UNINSTALL_INIT_CANCEL : UNINSTALL_INIT_CONTINUE;
    } else if (!bUninstallApplication(pDesc)) {
        AnnounceInstallStep(u"the device refused a write: the removal is refused");
        nAnswer = UNINSTALL_INIT_CANCEL;
    }
    delete pDesc;
    return nAnswer;
}

KP_EXPORT int Uninstall_Exit(HWND) { return UNINSTALL_EXIT_DONE; }

/* ---- Framework expansion -------------------------------------------------------------------- */

/* CHEMIN of the framework key, into 260 characters; a key or value that is missing, not a text
 * or too long for the buffer gives the Windows folder + "\Orsolan\KV18.0". */
void GetFrameworkDirectory(WCHAR *pszDir)
{
    HKEY hKey = nullptr;
    bool bRead = false;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kszFrameworkRegistryKey, 0, KEY_READ, &hKey) == ERROR_SUCCESS) {
        DWORD dwType = 0;
        DWORD cb = MAX_PATH * sizeof(WCHAR);
        bRead = RegQueryValueExW(hKey, u"CHEMIN", nullptr, &dwType, reinterpret_cast<BYTE *>(pszDir), &cb) ==
                    ERROR_SUCCESS &&
                dwType == REG_SZ && cb >= sizeof(WCHAR);
        if (bRead) {
            pszDir[cb / sizeof(WCHAR) - 1] = 0;
            pszDir[MAX_PATH - 1] = 0;
        }
        RegCloseKey(hKey);
    }
    if (bRead)
        return;
    pszDir[0] = 0;
    SHGetSpecialFolderPath(nullptr, pszDir, CSIDL_WINDOWS, FALSE);
    nAppendStringW(pszDir, MAX_PATH, u"\\Orsolan\\KV18.0", -1);
}

BOOL bExpandFrameworkArchives()
{
    WCHAR szDir[MAX_PATH];
    GetFrameworkDirectory(szDir);
    /* An expansion a kill cut short is taken up first; its temporary files are only known to be
     * no live extraction's under the scratch lock. */
    BOOL bDone = TRUE;
    CXScratchLock lock;
    if (lock.IsHeld())
        bDone = TakeUpCutExpansions(szDir);
    WCHAR szPattern[MAX_PATH];
    nCopyStringW(szPattern, MAX_PATH, szDir, -1);
    nAppendStringW(szPattern, MAX_PATH, u"\\kp*.dll", -1);
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW(szPattern, &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return bDone;
    do {
        if (wcscmp(fd.cFileName, u".") != 0 && wcscmp(fd.cFileName, u"..") != 0 &&
            !ExpandFrameworkArchive(szDir, fd.cFileName))
            bDone = FALSE;
    } while (FindNextFileW(hFind, &fd));
    FindClose(hFind);
    return bDone;
}

KP_EXPORT int _DecompresseFramework()
{
    bExpandFrameworkArchives();
    return 0;
}
