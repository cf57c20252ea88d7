/*
 * The launcher's application object and its process-wide records.
 *
 * One CXLauncherApp drives one start of the application: Init refuses old platforms, copies
 * the program description, runs the update check and the single-instance check, loads the
 * module list, finds, loads and binds the virtual machine and hands it everything it needs;
 * Run hands over the project and the command line; Term undoes what Init did.  WinMain (and the
 * exported Run) create, run and delete the object in a loop that starts over while Term asks
 * for a restart.
 *
 * LauncherGlobals and VmEntryRecord are the records that the location, update and window code
 * read: where the virtual machine lives, where the launcher lives, the description copy of the
 * current object, and the virtual machine's bound entry points.
 */
#ifndef KP_LAUNCHER_LAUNCHERAPP_H
#define KP_LAUNCHER_LAUNCHERAPP_H

#include "ProgramDescription.h"
#include "SmallContainers.h"
#include "vmlauncher.h"

#include <windows.h>

class CXWindowMap;
class CXSplashWindow;

/* Where the virtual machine was found (VmLocation). */
enum : DWORD {
    VMLOCATION_LAUNCHER_DIR = 0, /* also the install target when no framework directory is used */
    VMLOCATION_LOADED_PATH = 1,  /* the settings-file path or the system's library search */
    VMLOCATION_FRAMEWORK_DIR = 2,
};

struct STLauncherGlobals {
    WCHAR *pszVmDirectory;       /* owned; null until set */
    WCHAR *pszLauncherDirectory; /* owned; drive and directory of the launcher, with its backslash */
    HMODULE hLauncherModule;
    BYTE *pDescription;          /* the description copy inside the current application object */
    DWORD dwVmFromSettings;      /* 1 when the machine came from the settings file's path */
};
extern STLauncherGlobals LauncherGlobals;

/* The virtual machine's launcher entries, null when it does not export them. */
struct STVmEntryRecord {
    HMODULE hVm;
    PFN_VR_RUN_RES_W pfnRunRes;
    PFN_VR_RUN_RES_CMD_W pfnRunResCmd;
    PFN_VR_UNCALLED pfnRunService;
    PFN_VR_UNCALLED pfnRunServiceCmd;
    PFN_VR_UNCALLED pfnTermService;
    PFN_VR_UNCALLED pfnTestEx;
    PFN_VR_LISTEDLL_W pfnListeDll;
    PFN_VR_UNCALLED pfnCheminDll;
    PFN_VR_LISTEKVL_W pfnListeKvl;
    PFN_VR_DONNEKVL_W pfnDonneKvl;
    PFN_VR_DONNEREP_W pfnDonneRep;
    PFN_VR_UNCALLED pfnDonneQrm;
    PFN_VR_DONNEFININIT pfnDonneFinInit;
    PFN_VR_UNCALLED pfnInitGoRequete;
    PFN_VR_SETPARAM pfnSetParam;
};
extern STVmEntryRecord VmEntryRecord;
extern DWORD VmLocation;

/* Process-wide state of the start-up: the object WinMain runs, the module handle WinMain was
 * given (string look-ups), and the running flag. */
class CXLauncherApp;
extern CXLauncherApp *gpCurrentLauncherApp;
extern HMODULE ghLauncherInstance;
extern DWORD gdwLauncherRunning;
extern CXWindowMap *gpWindowMap;

/* Replaces an owned global text (null or empty text clears it); false when the heap refuses. */
bool bSetGlobalText(WCHAR **ppszGlobal, const WCHAR *pszText);

class CXLauncherApp {
public:
    CXLauncherApp(HMODULE hModule, HINSTANCE hPrevious, const WCHAR *pszCommandLine);
    virtual ~CXLauncherApp();
    virtual void ShowMessage(const WCHAR *pszText);

    BOOL Init(int *pnExitCode);
    int Run();
    BOOL Term();

    /* The steps of Init, each its own operation so that tests can drive them. */
    BOOL CheckForUpdate();
    BOOL AskAndStartUpdater(HKEY hKey, DWORD dwDays, DWORD dwFrequency);
    BOOL CheckSingleInstance(int *pnExitCode);
    BOOL LoadLibraryList();
    BOOL LoadVm(int *pnExitCode);
    BOOL DeclareExternalLibraries(int *pnExitCode);
    void DeclareFilePaths();
    BOOL CreateSplash();
    void CloseSplash();
    /* cb bytes at qwOffset of the launcher file; 1 when the file holds them all. */
    BOOL ReadExeBlob(ULONGLONG qwOffset, DWORD cb, BYTE *pDest) const;
    /* The same into a block sized to cb, which is allocated only once the file is known to
     * hold the range: a size read from a damaged description never reaches the heap. */
    BOOL ReadExeBlock(ULONGLONG qwOffset, DWORD cb, CXByteBlock *pBlock) const;
    void RestoreCursor();
    /* Closes the single-instance block and mutex; the result of the last close. */
    BOOL ReleaseSingleInstance();

    BYTE *Description() { return m_abDescription; }
    const WCHAR *GetLauncherPath() const { return m_pszLauncherPath; }
    const WCHAR *GetCommandLineCopy() const { return m_pszCommandLine; }
    HMODULE GetModule() const { return m_hModule; }
    HANDLE GetMutex() const { return m_hMutex; }
    HANDLE GetBlockMapping() const { return m_hBlockMapping; }
    DWORD *GetBlockView() const { return m_pdwBlockView; }
    IXLibShop *GetObjectFactory() const { return m_pObjectFactory; }
    CXByteBlock *GetModuleListBlock() const { return m_pModuleList; }
    HMODULE GetVmModule() const { return m_hVm; }
    CXSplashWindow *GetSplash() const { return m_pSplash; }

    CXLauncherApp(const CXLauncherApp &) = delete;
    CXLauncherApp &operator=(const CXLauncherApp &) = delete;

private:
    BOOL CopyDescription();
    void DispatchPendingMessages();
    void FreeVm();

    HMODULE m_hModule;
    HINSTANCE m_hPrevious;
    WCHAR *m_pszCommandLine = nullptr;
    alignas(8) BYTE m_abDescription[DESCRIPTION_COPY_SIZE] = {};
    WCHAR *m_pszLauncherPath = nullptr;
    HANDLE m_hMutex = nullptr;
    HANDLE m_hBlockMapping = nullptr;
    DWORD *m_pdwBlockView = nullptr;
    DWORD m_dwVmBound = 0;
    CXSplashWindow *m_pSplash = nullptr;
    CXByteBlock *m_pSplashPicture = nullptr;
    HCURSOR m_hSavedCursor = nullptr;
    bool m_bWaitCursorUp = false; // the first restore puts the saved cursor back, later ones do nothing
    HMODULE m_hVm = nullptr;
    IXLibShop *m_pObjectFactory = nullptr;
    CXByteBlock *m_pModuleList = nullptr;
};

/* The callback handed to VR_DonneFinInit: the machine's start-up is complete. */
void OnVmInitDone(void *pApplication, DWORD dwFlag);

/* The loop of WinMain and Run: create, Init, Run, Term, delete, while Term asks to restart.
 * bCurrent makes each object the current application object (WinMain's loop). */
int nRunLauncherLoop(HMODULE hModule, HINSTANCE hPrevious, const WCHAR *pszCommandLine, bool bCurrent);

extern "C" int WinMain(HINSTANCE hInstance, HINSTANCE hPrevious, LPWSTR pszCommandLine, int nShowCommand);

/* The exports of the launcher program. */
KP_EXPORT int Run();
KP_EXPORT int LibereMutex(int nValue);

/* Messages of the start-up, exactly as the user sees them. */
extern const WCHAR kszMsgPlatform[];
extern const WCHAR kszMsgVmNotFound[];
extern const WCHAR kszMsgVmInitFailed[];
extern const WCHAR kszMsgInvalidProgram[];
extern const WCHAR kszMsgSingleInstance[];

#endif /* KP_LAUNCHER_LAUNCHERAPP_H */
