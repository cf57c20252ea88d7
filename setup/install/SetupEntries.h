/*
 * The setup library's entry points for the package installer (kpinstaller.h) and the flows
 * behind them: the wait for the control-centre program, the question before a framework
 * removal and the expansion of the framework libraries.
 */
#ifndef KP_SETUP_SETUPENTRIES_H
#define KP_SETUP_SETUPENTRIES_H

#include "ItemArray.h"
#include "windows.h"

extern const WCHAR kszFrameworkRegistryKey[];    /* HKLM, value CHEMIN */
extern const WCHAR kszApplicationRegistryKey[];  /* HKLM, a subkey per installed application */

KP_EXPORT int Install_Init(HWND hwndParent, BOOL bFirstCall, BOOL bPreviouslyInstalled, LPCWSTR pszInstallDir);
KP_EXPORT int Install_Exit(HWND hwndParent, LPCWSTR pszInstallDir, WORD cFailedDirs, WORD cFailedFiles,
                           WORD cFailedRegKeys, WORD cFailedRegValues, WORD cFailedShortcuts);
KP_EXPORT int Uninstall_Init(HWND hwndParent, LPCWSTR pszInstallDir);
KP_EXPORT int Uninstall_Exit(HWND hwndParent);
KP_EXPORT int _DecompresseFramework();

/* One running program as the process list names it. */
struct CXRunningExecutable {
    WCHAR szName[262];
    DWORD dwProcessId;
};

/* The running programs whose executable ends in ".EXE" (CXRunningExecutable pointers); 0, and
 * the list empty, when the process list is not available. */
BOOL ListRunningExecutables(CXItemArray &list);
void FreeRunningExecutables(CXItemArray &list);
/* Running programs with the path's name and extension (any folder, any case); -1 without a
 * process list. */
int nCountRunningInstances(const WCHAR *pszPath);
/* 1 when the user keeps the framework (applications still installed, answer No). */
BOOL ConfirmFrameworkUninstall(HWND hwndParent);
/* The framework's directory: CHEMIN of the framework key, else the Windows folder's default. */
void GetFrameworkDirectory(WCHAR *pszDir);

#endif /* KP_SETUP_SETUPENTRIES_H */
