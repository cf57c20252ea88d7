/*
 * The application object's life (see LauncherApp.h): the start-up sequence, the run, the
 * termination, and the loop that WinMain and the exported Run drive.
 *
 * Every start-up failure ends with a message (or none, where the user has already seen
 * something) and exit code -1, except a virtual machine that cannot be found at all, which
 * ends with 0.  Resources are read with their sizes checked: a launcher whose description or
 * module list is missing or shorter than it says is an invalid program file, not a crash.
 */
#include "LauncherApp.h"
#include "LauncherSplash.h"

#include "LauncherGlue.h"
#include "LauncherSupport.h"
#include "LauncherWindow.h"
#include "VmLocate.h"

#include <kpcrt.h>

#include <cstdlib>
#include <cstring>
#include <new>

// Carries one start from construction to exit code. The constructor publishes the module, the
// launcher's directory and the address of its own description buffer in LauncherGlobals; Init
// fills that buffer early, because later steps read their sizes and options from it, and Run and
// Term then call the machine through VmEntryRecord. Both records belong to the process while an
// application object lasts for one pass of the loop, so the destructor and FreeVm take back what
// would otherwise point to freed memory or an unloaded library.
STLauncherGlobals LauncherGlobals = {};
STVmEntryRecord VmEntryRecord = {};
DWORD VmLocation = VMLOCATION_LAUNCHER_DIR;
CXLauncherApp *gpCurrentLauncherApp = nullptr;
HMODULE ghLauncherInstance = nullptr;
DWORD gdwLauncherRunning = 0;

const WCHAR kszMsgPlatform[] =
    u"L'application ne peut pas être lancée car cette plateforme mobile n'est pas supportée.\r\n"
    u"The application cannot be started because this mobile platform is not supported.";
const WCHAR kszMsgVmNotFound[] = u"Impossible de trouver la DLL kp180vm.dll.\r\nUnable to find kp180vm.dll DLL.";
const WCHAR kszMsgVmInitFailed[] =
    u"Echec lors de l'initialisation de la DLL kp180vm.dll.\r\nFailure initializing kp180vm.dll.";
const WCHAR kszMsgInvalidProgram[] =
    u"Le fichier exécutable n'est pas valide.\r\nLes informations sur les Bibliothèques externes sont erronées.\r\n"
    u"Invalid program file.\r\nBad information on external libraries.";
const WCHAR kszMsgSingleInstance[] =
    u"Cette application ne peut pas être lancée plusieurs fois.\r\nThis application cannot be launched several times.";

namespace {

WCHAR *DuplicateText(const WCHAR *psz)
{
    if (!psz)
        return nullptr;
    // The count includes the terminator: three characters of two bytes each need (3 + 1) * 2 = 8
    // bytes.
    size_t cb = (wcslen(psz) + 1) * sizeof(WCHAR);
    WCHAR *pszCopy = static_cast<WCHAR *>(malloc(cb));
    if (pszCopy)
        memcpy(pszCopy, psz, cb);
    return pszCopy;
}

} // namespace

bool bSetGlobalText(WCHAR **ppszGlobal, const WCHAR *pszText)
{
    // The old text goes before the new one is copied, so pszText must not point into the text
    // being replaced, and a failed copy leaves the global null rather than unchanged.
    free(*ppszGlobal);
    *ppszGlobal = nullptr;
    if (!pszText || !pszText[0])
        return true;
    *ppszGlobal = DuplicateText(pszText);
    return *ppszGlobal != nullptr;
}

/* ---- Construction ---------------------------------------------------------------------------- */

CXLauncherApp::CXLauncherApp(HMODULE hModule, HINSTANCE hPrevious, const WCHAR *pszCommandLine)
    : m_hModule(hModule), m_hPrevious(hPrevious)
{
    m_pszCommandLine = DuplicateText(pszCommandLine);
    LauncherGlobals.hLauncherModule = hModule;
    LauncherGlobals.pDescription = m_abDescription;

    WCHAR szPath[DESC_PATH_CHARS + 1] = {};
    DWORD cch = GetModuleFileNameW(hModule, szPath, DESC_PATH_CHARS);
    // A path too long for the buffer returns the full count, so the index is capped at
    // DESC_PATH_CHARS, the array's extra last element. A failed call returns 0 and leaves an empty
    // path.
    szPath[cch < static_cast<DWORD>(DESC_PATH_CHARS) ? cch : static_cast<DWORD>(DESC_PATH_CHARS)] = 0;
    m_pszLauncherPath = DuplicateText(szPath);

    WCHAR szFolder[MAX_PATH + 1];
    SplitPathDirName(szPath, szFolder, nullptr);
    bSetGlobalText(&LauncherGlobals.pszLauncherDirectory, szFolder);
}

CXLauncherApp::~CXLauncherApp()
{
    /* Normally gone with Term; the window must go before the window map does. */
    CloseSplash();
    ReleaseComponentObject();
    delete gpWindowMap;
    gpWindowMap = nullptr;
    delete m_pModuleList;
    delete m_pSplashPicture;
    // Another application object may have published its own buffer since; only this object's
    // pointer is withdrawn.
    if (LauncherGlobals.pDescription == m_abDescription)
        LauncherGlobals.pDescription = nullptr;
    free(m_pszLauncherPath);
    free(m_pszCommandLine);
}

void CXLauncherApp::ShowMessage(const WCHAR *pszText)
{
    MessageBoxW(nullptr, pszText, m_pszLauncherPath ? m_pszLauncherPath : u"", MB_ICONHAND);
}

void CXLauncherApp::RestoreCursor()
{
    // The flag decides, not the handle: SetCursor returns null when no cursor was shown, and that
    // null is then the right value to put back.
    if (m_bWaitCursorUp)
        SetCursor(m_hSavedCursor);
    m_bWaitCursorUp = false;
    m_hSavedCursor = nullptr;
}

/* ---- Start-up --------------------------------------------------------------------------------- */

/* The description resource is the launcher's identity: a launcher without it, or with a
 * shorter one, cannot be started and is reported as an invalid program file. */
BOOL CXLauncherApp::CopyDescription()
{
    HRSRC hInfo = FindResourceW(m_hModule, MAKEINTRESOURCEW(RESOURCE_INFOEXE_DESCRIPTION), u"INFOEXE");
    if (!hInfo || SizeofResource(m_hModule, hInfo) < DESCRIPTION_COPY_SIZE)
        return FALSE;
    const void *pData = LockResource(LoadResource(m_hModule, hInfo));
    if (!pData)
        return FALSE;
    memcpy(m_abDescription, pData, DESCRIPTION_COPY_SIZE);
    // Set in the copy whatever the resource holds, so code that reads the description through
    // LauncherGlobals sees 1 here.
    SetDescU32(m_abDescription, DESC_USE_FRAMEWORK_DIR, 1);
    return TRUE;
}

/* The module list is copied as many bytes as the description says it uses; a resource that
 * is missing or shorter than that is refused rather than read past its end. */
BOOL CXLauncherApp::LoadLibraryList()
{
    delete m_pModuleList;
    m_pModuleList = new (std::nothrow) CXByteBlock;
    if (!m_pModuleList)
        return FALSE;
    DWORD cb = GetDescU32(m_abDescription, DESC_MODULE_LIST_SIZE);
    // A size of 0 is a valid launcher without a list: the block stays empty and the resource is
    // not looked for.
    if (cb == 0)
        return TRUE;
    HRSRC hInfo = FindResourceW(m_hModule, MAKEINTRESOURCEW(RESOURCE_INFOEXE_MODULE_LIST), u"INFOEXE");
    if (!hInfo || SizeofResource(m_hModule, hInfo) < cb)
        return FALSE;
    const void *pData = LockResource(LoadResource(m_hModule, hInfo));
    return pData && m_pModuleList->Assign(pData, cb);
}

void CXLauncherApp::DispatchPendingMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// TRUE means that Run may follow and that the caller owes a Term. On FALSE the loop calls neither,
// so from the module list on each failing step calls Term itself, which also closes the mutex and
// the block of the single-instance check.
BOOL CXLauncherApp::Init(int *pnExitCode)
{
    m_dwVmBound = 0;
    m_hSavedCursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    m_bWaitCursorUp = true;

    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    if (GetVersionExW(&version) && version.dwMajorVersion < 4) {
        RestoreCursor();
        ShowMessage(kszMsgPlatform);
        *pnExitCode = -1;
        return FALSE;
    }
    if (!CopyDescription()) {
        RestoreCursor();
        ShowMessage(kszMsgInvalidProgram);
        *pnExitCode = -1;
        return FALSE;
    }
    if (CheckForUpdate()) {
        RestoreCursor();
        *pnExitCode = -1;
        return FALSE;
    }
    if (!CheckSingleInstance(pnExitCode))
        return FALSE;
    if (!LoadLibraryList()) {
        RestoreCursor();
        ShowMessage(kszMsgInvalidProgram);
        Term();
        *pnExitCode = -1;
        return FALSE;
    }
    if (!LoadVm(pnExitCode)) {
        Term();
        return FALSE;
    }
    // The splash is optional: with a size of 0, or when CreateSplash fails, the start goes on
    // without it and reports nothing.
    if (GetDescU32(m_abDescription, DESC_SPLASH_SIZE) != 0 && CreateSplash()) {
        m_pSplash->Show();
        DispatchPendingMessages();
    }
    if (!DeclareExternalLibraries(pnExitCode)) {
        Term();
        return FALSE;
    }
    DeclareFilePaths();
    // The object's address goes along as the callback's context, so the object has to live as long
    // as the machine can call back; Term lets go of the library before the loop deletes the
    // object.
    if (VmEntryRecord.pfnDonneFinInit)
        VmEntryRecord.pfnDonneFinInit(OnVmInitDone, this);
    if (VmEntryRecord.pfnSetParam)
        VmEntryRecord.pfnSetParam(VMPARAM_DESCRIPTION_WORD, GetDescU32(m_abDescription, DESC_SETPARAM_1028));
    delete m_pModuleList;
    m_pModuleList = nullptr;
    return TRUE;
}

/* ---- Run and end ------------------------------------------------------------------------------ */

int CXLauncherApp::Run()
{
    WCHAR szProject[DESC_PATH_CHARS + 1];
    nGetDescText(m_abDescription, DESC_PROJECT_NAME, DESC_PATH_CHARS, szProject);
    const WCHAR *pszCommandLine = m_pszCommandLine ? m_pszCommandLine : u"";
    INT nExitCode = 0;
    BOOL bRan = FALSE;
    // The entry that takes a command record is preferred when both are bound. The exit code counts
    // only if the entry returns nonzero; with neither bound, bRan stays FALSE and the result is
    // -1.
    if (VmEntryRecord.pfnRunResCmd) {
        STVmRunCommand run = {pszCommandLine, -1, 0};
        bRan = VmEntryRecord.pfnRunResCmd(VMRUN_MODE_LAUNCHER, szProject, &run, &nExitCode);
    } else if (VmEntryRecord.pfnRunRes) {
        bRan = VmEntryRecord.pfnRunRes(VMRUN_MODE_LAUNCHER, szProject, pszCommandLine, &nExitCode);
    }
    return bRan ? nExitCode : -1;
}

BOOL CXLauncherApp::ReleaseSingleInstance()
{
    // Each pointer is nulled once closed, so a second call closes nothing and returns TRUE. That
    // happens when LibereMutex releases the instance during the run and Term follows later.
    BOOL bResult = TRUE;
    if (m_pdwBlockView)
        bResult = UnmapViewOfFile(m_pdwBlockView);
    if (m_hBlockMapping)
        bResult = CloseHandle(m_hBlockMapping);
    m_pdwBlockView = nullptr;
    m_hBlockMapping = nullptr;
    if (m_hMutex)
        bResult = CloseHandle(m_hMutex);
    m_hMutex = nullptr;
    return bResult;
}

/* The entries belong to the library being unloaded: none may stay callable after it. */
void CXLauncherApp::FreeVm()
{
    if (!m_hVm)
        return;
    FreeLibrary(m_hVm);
    if (VmEntryRecord.hVm == m_hVm)
        VmEntryRecord = STVmEntryRecord{};
    m_hVm = nullptr;
}

BOOL CXLauncherApp::Term()
{
    // The order matters: the splash window goes while the machine is still loaded, the end notice
    // needs pfnSetParam, and FreeVm comes last because it frees the library and empties the
    // record.
    CloseSplash();
    RestoreCursor();
    ReleaseSingleInstance();
    if (m_dwVmBound && VmEntryRecord.hVm && VmEntryRecord.pfnSetParam)
        VmEntryRecord.pfnSetParam(VMPARAM_END, 0);
    FreeVm();
    return FALSE;
}

void OnVmInitDone(void *pApplication, DWORD dwFlag)
{
    CXLauncherApp *pApp = static_cast<CXLauncherApp *>(pApplication);
    if (!pApp)
        return;
    // The cursor comes back for either flag, but the splash is closed only when dwFlag is 0;
    // otherwise it stays up until another call or Term closes it.
    pApp->RestoreCursor();
    if (dwFlag == 0)
        pApp->CloseSplash();
}

/* ---- The loop ---------------------------------------------------------------------------------- */

int nRunLauncherLoop(HMODULE hModule, HINSTANCE hPrevious, const WCHAR *pszCommandLine, bool bCurrent)
{
    int nExitCode = 0;
    BOOL bRestart = FALSE;
    do {
        CXLauncherApp *pApp = new (std::nothrow) CXLauncherApp(hModule, hPrevious, pszCommandLine);
        if (!pApp)
            break;
        if (bCurrent)
            gpCurrentLauncherApp = pApp;
        bRestart = FALSE;
        if (pApp->Init(&nExitCode)) {
            nExitCode = pApp->Run();
            bRestart = pApp->Term();
        }
        delete pApp;
        if (bCurrent)
            gpCurrentLauncherApp = nullptr;
    } while (bRestart);
    return nExitCode;
}

extern "C" int WinMain(HINSTANCE hInstance, HINSTANCE hPrevious, LPWSTR pszCommandLine, int nShowCommand)
{
    ghLauncherInstance = hInstance;
    gdwLauncherRunning = 1;
    RegisterLauncherWindowClass(hInstance);
    int nExitCode = nRunLauncherLoop(hInstance, hPrevious, pszCommandLine, true);
    delete gpWindowMap;
    gpWindowMap = nullptr;
    gdwLauncherRunning = 0;
    return nExitCode;
}

KP_EXPORT int Run()
{
    // A null module stands for the program file of the process in the module and resource calls.
    // With bCurrent false, gpCurrentLauncherApp is left alone, so LibereMutex does not act on this
    // object.
    int nExitCode = nRunLauncherLoop(nullptr, nullptr, GetCommandLineW(), false);
    delete gpWindowMap;
    gpWindowMap = nullptr;
    return nExitCode;
}

KP_EXPORT int LibereMutex(int nValue)
{
    // Without a current object the caller's own value comes back, so it can choose one that tells
    // it nothing was released.
    if (!gpCurrentLauncherApp)
        return nValue;
    return gpCurrentLauncherApp->ReleaseSingleInstance();
}
