/*
 * Finding, version-testing, loading and binding the virtual machine library.
 *
 * The search runs in a fixed order: the path in the launcher's settings file, the launcher's
 * own directory, the framework directory recorded in the registry, the system's library
 * search.  A copy found in the launcher's or the framework directory is version-tested against
 * the code the application needs; a missing or outdated one is offered for download first.
 * The directory where the machine was found (or where the framework is to go) is kept in
 * LauncherGlobals, and where it came from in VmLocation.
 */
#ifndef KP_LAUNCHER_VMLOCATE_H
#define KP_LAUNCHER_VMLOCATE_H

#include <windows.h>

/* Registry keys and values of the framework (all under HKEY_LOCAL_MACHINE but the last). */
extern const WCHAR kszFrameworkRegistryKey[];   /* "Software\Orsolan\Corvan Mobile\18.0" */
extern const WCHAR kszApplicationRegistryRoot[]; /* "SOFTWARE\Orsolan\Corvan Mobile\18.0\APPLI" */
extern const WCHAR kszValueFrameworkPath[];      /* "CHEMIN" */
extern const WCHAR kszValueLastFramework[];      /* "LAST_FRAMEWORK", under HKEY_CURRENT_USER */
extern const WCHAR kszDefaultVmName[];           /* "kp180vm.dll" */

HMODULE LocateAndLoadVm(const WCHAR *pszName, const WCHAR *pszSettingsPath);
int BindVmExports(HMODULE hVm);
/* Out: a directory of at most MAX_PATH characters (buffer MAX_PATH + 1). */
BOOL GetDllDirectory(WCHAR *pszOut, const WCHAR *pszName);
void GetDefaultFrameworkDir(WCHAR *pszOut);
BOOL GetVersionViString(const WCHAR *pszPath, WCHAR *pszOut, int cchOut);
BOOL IsFrameworkOutdated(const WCHAR *pszName);
void SetInstallDirectory(const WCHAR *pszName);

/* The framework download (FrameworkDownload.h): 1 when the framework was installed and the
 * library now exists in the machine's directory.  Without a configured server it answers 0 at
 * once, showing and writing nothing.  Every call is counted. */
BOOL DownloadFramework(const WCHAR *pszName);
LONG GetDownloadFrameworkCallCount();

/* A regular file (not a directory) exists at the device path. */
BOOL bIsExistingFile(const WCHAR *pszPath);

/* Directory + a backslash when missing + name, bounded to MAX_PATH characters; false when it
 * does not fit (the output is then empty). */
bool bJoinPath(WCHAR *pszOut, const WCHAR *pszDirectory, const WCHAR *pszName);

#endif /* KP_LAUNCHER_VMLOCATE_H */
