/*
 * The single-instance check (see SingleInstance.h).  The mutex is taken only around the first
 * instance's write of its process id and the second instance's read of it.
 */
#include "SingleInstance.h"

#include "LauncherApp.h"
#include "LauncherSupport.h"

#include <kpcrt.h>

namespace {

const WCHAR kszMainWindowClass[] = u"KV7Wnd";
constexpr int kcchClassName = 261;
constexpr int knShowCommandRestore = 13;

} // namespace

// Kernel object names are case-sensitive, so the capitals make differently typed paths meet on one
// name. The directory is left out: launchers of the same file name in two folders count as one
// application.
void GetInstanceName(const WCHAR *pszLauncherPath, WCHAR *pszName)
{
    pszName[0] = 0;
    SplitPathDirName(pszLauncherPath, nullptr, pszName);
    CharUpperW(pszName);
}

DWORD *OpenSingleInstanceMemory(BOOL bCreate, const WCHAR *pszInstanceName, HANDLE *phMapping)
{
    WCHAR szBlock[MAX_PATH + 1];
    nCopyWideBounded(szBlock, MAX_PATH + 1, pszInstanceName, -1);
    // Mutexes and file mappings share one name space, so the block cannot carry the mutex's name:
    // "RUN.EXE" becomes "RUN_EXE".
    for (WCHAR *p = szBlock; *p; ++p) {
        if (*p == u'.')
            *p = u'_';
    }
    // This call creates the block or opens an existing one, and the last error tells which, so it
    // must be read before another call can change it. When the outcome does not suit the mode the
    // handle is closed again, which also drops a block that open mode has just created. *phMapping
    // is set on success alone.
    HANDLE hMapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD), szBlock);
    if (!hMapping)
        return nullptr;
    bool bExisted = GetLastError() == ERROR_ALREADY_EXISTS;
    if (bCreate ? bExisted : !bExisted) {
        CloseHandle(hMapping);
        return nullptr;
    }
    DWORD *pdwView = static_cast<DWORD *>(MapViewOfFile(hMapping, FILE_MAP_WRITE, 0, 0, 0));
    if (!pdwView) {
        CloseHandle(hMapping);
        return nullptr;
    }
    *phMapping = hMapping;
    return pdwView;
}

void CloseSingleInstanceMemory(DWORD *pdwView, HANDLE hMapping)
{
    if (pdwView)
        UnmapViewOfFile(pdwView);
    if (hMapping)
        CloseHandle(hMapping);
}

HWND FindRunningInstanceWindow(CXLauncherApp *pApp, DWORD dwProcessId)
{
    (void)pApp;
    for (HWND hwnd = GetWindow(nullptr, GW_HWNDFIRST); hwnd; hwnd = GetWindow(hwnd, GW_HWNDNEXT)) {
        DWORD dwOwnerProcess = 0;
        GetWindowThreadProcessId(hwnd, &dwOwnerProcess);
        if (dwOwnerProcess != dwProcessId)
            continue;
        // A dialog or other owned window of the process leads to its owner, and the visibility and
        // class tests apply to that owner.
        HWND hwndOwner = GetWindow(hwnd, GW_OWNER);
        HWND hwndMain = hwndOwner ? hwndOwner : hwnd;
        if ((GetWindowLongW(hwndMain, GWL_STYLE) & WS_VISIBLE) == 0)
            continue;
        // Zeroed so that a failed GetClassNameW compares as an empty name and does not match.
        WCHAR szClass[kcchClassName + 1] = {};
        GetClassNameW(hwndMain, szClass, kcchClassName);
        if (_wcsicmp(szClass, kszMainWindowClass) == 0)
            return hwndMain;
    }
    return nullptr;
}

// TRUE lets the start go on and leaves *pnExitCode alone; FALSE ends it with -1 there.
BOOL CXLauncherApp::CheckSingleInstance(int *pnExitCode)
{
    if (GetDescU32(Description(), DESC_MULTI_INSTANCE) != 0)
        return TRUE;
    WCHAR szName[MAX_PATH + 1];
    GetInstanceName(GetLauncherPath(), szName);
    // Created without taking ownership: the mutex's existence marks the running instance, so the
    // handle has to stay open while the application runs. A failed creation is treated like a
    // second start.
    m_hMutex = CreateMutexW(nullptr, FALSE, szName);
    if (!m_hMutex || GetLastError() == ERROR_ALREADY_EXISTS) {
        RestoreCursor();
        HANDLE hMapping = nullptr;
        DWORD *pdwView = OpenSingleInstanceMemory(FALSE, szName, &hMapping);
        if (pdwView) {
            WaitForSingleObject(m_hMutex, INFINITE);
            DWORD dwProcessId = *pdwView;
            ReleaseMutex(m_hMutex);
            m_pdwBlockView = pdwView;
            m_hBlockMapping = hMapping;
            Term();
            HWND hwnd = FindRunningInstanceWindow(this, dwProcessId);
            if (hwnd) {
                SetForegroundWindow(hwnd);
                // The flags make the zero position and size ignored, so this changes the stacking
                // order alone.
                SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
                ShowWindow(hwnd, knShowCommandRestore);
                *pnExitCode = -1;
                return FALSE;
            }
        }
        // Reached when the block could not be opened or no matching window was found; the user
        // then gets a message instead of the other window.
        if (m_hMutex) {
            CloseHandle(m_hMutex);
            m_hMutex = nullptr;
        }
        ShowMessage(kszMsgSingleInstance);
        *pnExitCode = -1;
        return FALSE;
    }
    HANDLE hMapping = nullptr;
    DWORD *pdwView = OpenSingleInstanceMemory(TRUE, szName, &hMapping);
    // The application runs even without the block, as the mutex still marks it. A later start then
    // finds no process id to read and shows the message.
    if (!pdwView)
        return TRUE;
    // The block lasts as long as a handle or view of it is open, so both are kept in members for
    // later starts to find.
    m_pdwBlockView = pdwView;
    m_hBlockMapping = hMapping;
    WaitForSingleObject(m_hMutex, INFINITE);
    *pdwView = GetCurrentProcessId();
    ReleaseMutex(m_hMutex);
    return TRUE;
}
