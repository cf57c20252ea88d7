/*
 * Finding and version-testing the virtual machine library, and binding its launcher entries
 * (see VmLocate.h).
 *
 * Every text that comes from outside (registry values, version blocks, the description) is
 * read into a bounded buffer and terminated there; a path that would not fit MAX_PATH counts
 * as not found instead of being cut into another path.
 */
#include "VmLocate.h"

#include "CutInstall.h"
#include "LauncherApp.h"
#include "LauncherSupport.h"

#include <kpcrt.h>

#include <cstdlib>
#include <cstring>

const WCHAR kszFrameworkRegistryKey[] = u"Software\\Orsolan\\Corvan Mobile\\18.0";
const WCHAR kszApplicationRegistryRoot[] = u"SOFTWARE\\Orsolan\\Corvan Mobile\\18.0\\APPLI";
const WCHAR kszValueFrameworkPath[] = u"CHEMIN";
const WCHAR kszValueLastFramework[] = u"LAST_FRAMEWORK";
const WCHAR kszDefaultVmName[] = u"kp180vm.dll";

namespace {

/* Byte limits of the registry reads. */
constexpr DWORD kcbFrameworkPath = 8192;
constexpr DWORD kcbModulePath = 520;
constexpr DWORD kcbLastFramework = 42;

const WCHAR kszFrameworkSubPath[] = u"\\Orsolan\\KV18.0";
const WCHAR kszStorageCardFramework[] = u"\\storage card\\Orsolan\\KV18.0";
const WCHAR kszStorageCardWindows[] = u"\\storage card\\WINDOWS";

/* A REG value read as wide text of at most cbMax bytes into pszOut (cbMax / 2 + 1 characters),
 * terminated; false when the value is missing or longer. */
bool bReadRegText(HKEY hKey, const WCHAR *pszValue, WCHAR *pszOut, DWORD cbMax)
{
    pszOut[0] = 0;
    DWORD cb = cbMax;
    if (RegQueryValueExW(hKey, pszValue, nullptr, nullptr, reinterpret_cast<BYTE *>(pszOut), &cb) != ERROR_SUCCESS) {
        pszOut[0] = 0;
        return false;
    }
    pszOut[cb / sizeof(WCHAR)] = 0;
    return true;
}

bool bPathExists(const WCHAR *pszPath)
{
    return pszPath[0] != 0 && GetFileAttributesW(pszPath) != INVALID_FILE_ATTRIBUTES;
}

void StripTrailingSeparators(WCHAR *psz)
{
    size_t cch = wcslen(psz);
    while (cch > 0 && (psz[cch - 1] == u'\\' || psz[cch - 1] == u'/'))
        psz[--cch] = 0;
}

/* The Windows folder: the special folder, "\windows" when the call fails, "\storage\windows"
 * when its text is empty or names nothing, "\windows" again when that is missing too. */
void GetWindowsFolder(WCHAR *pszOut)
{
    WCHAR sz[MAX_PATH + 1] = {};
    if (!SHGetSpecialFolderPath(nullptr, sz, CSIDL_WINDOWS, FALSE)) {
        nCopyWideBounded(pszOut, MAX_PATH + 1, u"\\windows", -1);
        return;
    }
    sz[MAX_PATH] = 0;
    if (sz[0] == 0 || !bPathExists(sz)) {
        nCopyWideBounded(sz, MAX_PATH + 1, u"\\storage\\windows", -1);
        if (!bPathExists(sz))
            nCopyWideBounded(sz, MAX_PATH + 1, u"\\windows", -1);
    }
    nCopyWideBounded(pszOut, MAX_PATH + 1, sz, -1);
}

void AppendBackslash(WCHAR *psz, int cchCapacity)
{
    int cch = static_cast<int>(wcslen(psz));
    if ((cch == 0 || psz[cch - 1] != u'\\') && cch + 1 < cchCapacity) {
        psz[cch] = u'\\';
        psz[cch + 1] = 0;
    }
}

/* The text without trailing white space and without any "#". */
void CleanVersionCode(WCHAR *psz)
{
    size_t cch = wcslen(psz);
    while (cch > 0 && (psz[cch - 1] == u' ' || psz[cch - 1] == u'\t' || psz[cch - 1] == u'\r' || psz[cch - 1] == u'\n'))
        psz[--cch] = 0;
    WCHAR *pTo = psz;
    for (const WCHAR *p = psz; *p; ++p) {
        if (*p != u'#')
            *pTo++ = *p;
    }
    *pTo = 0;
}

bool bVersionUnknown(const WCHAR *psz) { return psz[0] == u'x' || psz[0] == u'X'; }

/* Codes are compared from their fourth character on; a shorter code compares from its end. */
const WCHAR *VersionTail(const WCHAR *psz)
{
    size_t cch = wcslen(psz);
    return psz + (cch < 3 ? cch : 3);
}

void SetVmDirectory(const WCHAR *pszDirectory, DWORD dwLocation)
{
    bSetGlobalText(&LauncherGlobals.pszVmDirectory, pszDirectory);
    VmLocation = dwLocation;
}

DWORD DescriptionU32(DWORD off)
{
    return LauncherGlobals.pDescription ? GetDescU32(LauncherGlobals.pDescription, off) : 0;
}

} // namespace

BOOL bIsExistingFile(const WCHAR *pszPath)
{
    if (!pszPath || !pszPath[0])
        return FALSE;
    DWORD dw = GetFileAttributesW(pszPath);
    return dw != INVALID_FILE_ATTRIBUTES && (dw & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool bJoinPath(WCHAR *pszOut, const WCHAR *pszDirectory, const WCHAR *pszName)
{
    pszOut[0] = 0;
    size_t cchDir = pszDirectory ? wcslen(pszDirectory) : 0;
    bool bSeparator = cchDir > 0 && pszDirectory[cchDir - 1] != u'\\';
    size_t cchName = wcslen(pszName);
    if (cchDir + (bSeparator ? 1 : 0) + cchName > MAX_PATH)
        return false;
    if (cchDir)
        memcpy(pszOut, pszDirectory, cchDir * sizeof(WCHAR));
    if (bSeparator)
        pszOut[cchDir++] = u'\\';
    memcpy(pszOut + cchDir, pszName, (cchName + 1) * sizeof(WCHAR));
    return true;
}

/* ---- Directories ------------------------------------------------------------------------------ */

void GetDefaultFrameworkDir(WCHAR *pszOut)
{
    WCHAR szResult[MAX_PATH + 1] = {};
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kszFrameworkRegistryKey, 0, 0, &hKey) == ERROR_SUCCESS) {
        WCHAR *pszValue = static_cast<WCHAR *>(malloc(kcbFrameworkPath + sizeof(WCHAR)));
        /* Only a path that still fits with its closing backslash is taken. */
        if (pszValue && bReadRegText(hKey, kszValueFrameworkPath, pszValue, kcbFrameworkPath) &&
            wcslen(pszValue) < MAX_PATH && bPathExists(pszValue))
            nCopyWideBounded(szResult, MAX_PATH + 1, pszValue, -1);
        free(pszValue);
        RegCloseKey(hKey);
    }
    if (szResult[0] == 0) {
        WCHAR szWindows[MAX_PATH + 1];
        GetWindowsFolder(szWindows);
        StripTrailingSeparators(szWindows);
        WCHAR szComputed[MAX_PATH + 1];
        int cch = nCopyWideBounded(szComputed, MAX_PATH + 1, szWindows, -1);
        nCopyWideBounded(szComputed + cch, MAX_PATH + 1 - cch, kszFrameworkSubPath, -1);
        nCopyWideBounded(szResult, MAX_PATH + 1, szComputed, -1);
        if (!bPathExists(szComputed)) {
            nCopyWideBounded(szResult, MAX_PATH + 1, kszStorageCardFramework, -1);
            if (!bPathExists(szResult) && !bPathExists(kszStorageCardWindows))
                nCopyWideBounded(szResult, MAX_PATH + 1, szComputed, -1);
        }
    }
    nCopyWideBounded(pszOut, MAX_PATH + 1, szResult, -1);
    AppendBackslash(pszOut, MAX_PATH + 1);
}

BOOL GetDllDirectory(WCHAR *pszOut, const WCHAR *pszName)
{
    pszOut[0] = 0;
    if (_wcsicmp(pszName, kszDefaultVmName) == 0) {
        GetDefaultFrameworkDir(pszOut);
        return TRUE;
    }
    WCHAR szKey[MAX_PATH * 2];
    if (!bJoinPath(szKey, kszFrameworkRegistryKey, pszName))
        return FALSE;
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, szKey, 0, 0, &hKey) != ERROR_SUCCESS)
        return FALSE;
    WCHAR szValue[kcbModulePath / sizeof(WCHAR) + 1];
    bool bFound = bReadRegText(hKey, kszValueFrameworkPath, szValue, kcbModulePath);
    RegCloseKey(hKey);
    if (!bFound)
        return FALSE;
    nCopyWideBounded(pszOut, MAX_PATH + 1, szValue, -1);
    return TRUE;
}

void SetInstallDirectory(const WCHAR *pszName)
{
    WCHAR szDir[MAX_PATH + 1];
    if (DescriptionU32(DESC_USE_FRAMEWORK_DIR) != 0 && GetDllDirectory(szDir, pszName))
        SetVmDirectory(szDir, VMLOCATION_FRAMEWORK_DIR);
    else
        SetVmDirectory(LauncherGlobals.pszLauncherDirectory, VMLOCATION_LAUNCHER_DIR);
}

/* ---- Versions --------------------------------------------------------------------------------- */

BOOL GetVersionViString(const WCHAR *pszPath, WCHAR *pszOut, int cchOut)
{
    if (cchOut < 1)
        return FALSE;
    pszOut[0] = 0;
    DWORD dwHandle = 0;
    DWORD cb = GetFileVersionInfoSizeW(pszPath, &dwHandle);
    if (cb == 0)
        return FALSE;
    void *pBlock = malloc(cb);
    if (!pBlock)
        return FALSE;
    BOOL bFound = FALSE;
    if (GetFileVersionInfoW(pszPath, dwHandle, cb, pBlock)) {
        WCHAR szQuery[64];
        void *pValue = nullptr;
        UINT uLen = 0;
        if (VerQueryValueW(pBlock, u"\\VarFileInfo\\Translation", &pValue, &uLen) && uLen >= 4) {
            const BYTE *pb = static_cast<const BYTE *>(pValue);
            unsigned uLanguage = pb[0] | pb[1] << 8, uCodePage = pb[2] | pb[3] << 8;
            _snwprintf(szQuery, 64, u"\\StringFileInfo\\%04X%04X\\%s", uLanguage, uCodePage, u"VersionVI");
            bFound = VerQueryValueW(pBlock, szQuery, &pValue, &uLen);
        }
        if (!bFound) {
            _snwprintf(szQuery, 64, u"\\StringFileInfo\\040904E4\\%s", u"VersionVI");
            bFound = VerQueryValueW(pBlock, szQuery, &pValue, &uLen);
        }
        if (bFound)
            nCopyWideBounded(pszOut, cchOut, static_cast<const WCHAR *>(pValue), static_cast<int>(uLen));
    }
    free(pBlock);
    return bFound;
}

BOOL IsFrameworkOutdated(const WCHAR *pszName)
{
    if (!LauncherGlobals.pDescription)
        return FALSE;
    WCHAR szNeeded[DESC_VERSION_CHARS + 1];
    nGetDescText(LauncherGlobals.pDescription, DESC_FRAMEWORK_VERSION, DESC_VERSION_CHARS, szNeeded);
    CleanVersionCode(szNeeded);
    if (bVersionUnknown(szNeeded))
        return FALSE;

    WCHAR szPath[MAX_PATH + 1];
    WCHAR szFound[20];
    if (!bJoinPath(szPath, LauncherGlobals.pszVmDirectory, pszName) || !GetVersionViString(szPath, szFound, 20))
        return FALSE;
    CleanVersionCode(szFound);
    if (bVersionUnknown(szFound))
        return FALSE;
    if (_wcsicmp(VersionTail(szFound), VersionTail(szNeeded)) >= 0)
        return FALSE;

    /* A version already offered once is not offered again. */
    WCHAR szLauncher[MAX_PATH + 1] = {}, szTitle[MAX_PATH + 1], szKey[MAX_PATH * 2];
    GetModuleFileNameW(LauncherGlobals.hLauncherModule, szLauncher, MAX_PATH);
    GetFileTitleOf(szLauncher, szTitle);
    if (!bJoinPath(szKey, kszApplicationRegistryRoot, szTitle))
        return TRUE;
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, szKey, 0, 0, &hKey) != ERROR_SUCCESS)
        return TRUE;
    WCHAR szLast[kcbLastFramework / sizeof(WCHAR) + 1];
    bool bOffered = bReadRegText(hKey, kszValueLastFramework, szLast, kcbLastFramework);
    if (bOffered) {
        /* The download records the code as the description spells it: cleaned as the needed
         * code is, or a code holding "#" would never match and be offered at every start. */
        CleanVersionCode(szLast);
        bOffered = _wcsicmp(VersionTail(szLast), VersionTail(szNeeded)) == 0;
    }
    RegCloseKey(hKey);
    return bOffered ? FALSE : TRUE;
}

/* ---- The search ------------------------------------------------------------------------------- */

HMODULE LocateAndLoadVm(const WCHAR *pszName, const WCHAR *pszSettingsPath)
{
    LauncherGlobals.dwVmFromSettings = 0;
    WCHAR szPath[MAX_PATH + 1];
    /* A framework install that a kill, a power cut or a failing installer cut short is taken
     * up before any machine is looked at. */
    TakeUpCutFrameworkInstalls(pszName);

    if (pszSettingsPath && pszSettingsPath[0] && bIsExistingFile(pszSettingsPath)) {
        HMODULE h = LoadLibraryW(pszSettingsPath);
        if (h) {
            WCHAR szFolder[MAX_PATH + 1];
            SplitPathDirName(pszSettingsPath, szFolder, nullptr);
            SetVmDirectory(szFolder, VMLOCATION_LOADED_PATH);
            LauncherGlobals.dwVmFromSettings = 1;
            return h;
        }
    }

    bool bFound = false;
    if (bJoinPath(szPath, LauncherGlobals.pszLauncherDirectory, pszName) && bIsExistingFile(szPath)) {
        SetVmDirectory(LauncherGlobals.pszLauncherDirectory, VMLOCATION_LAUNCHER_DIR);
        bFound = true;
    }
    if (!bFound && DescriptionU32(DESC_SKIP_FRAMEWORK_DIR) == 0 && DescriptionU32(DESC_USE_FRAMEWORK_DIR) != 0) {
        WCHAR szDir[MAX_PATH + 1];
        if (GetDllDirectory(szDir, pszName) && bJoinPath(szPath, szDir, pszName) && bIsExistingFile(szPath)) {
            SetVmDirectory(szDir, VMLOCATION_FRAMEWORK_DIR);
            bFound = true;
        }
    }
    /* The system search keeps its module loaded until the load by full path below holds its
     * own reference; then this one is given back. */
    HMODULE hSearched = nullptr;
    if (!bFound && pszName[0]) {
        hSearched = LoadLibraryW(pszName);
        if (hSearched) {
            WCHAR szModule[MAX_PATH + 1] = {}, szFolder[MAX_PATH + 1];
            GetModuleFileNameW(hSearched, szModule, MAX_PATH);
            SplitPathDirName(szModule, szFolder, nullptr);
            SetVmDirectory(szFolder, VMLOCATION_LOADED_PATH);
        }
    }
    if (!hSearched) {
        /* A framework not known whole is offered again as a missing one is, whatever version it
         * says it is; no machine is loaded from it unless a new install ends whole. */
        BOOL bOutdated = TRUE;
        if (bFound) {
            bOutdated = bIsFrameworkInstallCut(LauncherGlobals.pszVmDirectory, pszName) || IsFrameworkOutdated(pszName);
        } else {
            SetInstallDirectory(pszName);
        }
        if (bOutdated)
            DownloadFramework(pszName);
        if (bIsFrameworkInstallCut(LauncherGlobals.pszVmDirectory, pszName))
            return nullptr;
    }

    HMODULE h = nullptr;
    if (bJoinPath(szPath, LauncherGlobals.pszVmDirectory, pszName) && szPath[0])
        h = LoadLibraryW(szPath);
    if (hSearched)
        FreeLibrary(hSearched);
    return h;
}

int BindVmExports(HMODULE hVm)
{
    STVmEntryRecord &r = VmEntryRecord;
    r.hVm = hVm;
    r.pfnRunRes = reinterpret_cast<PFN_VR_RUN_RES_W>(GetProcAddressA(hVm, "VR_Run_Res_W"));
    r.pfnRunResCmd = reinterpret_cast<PFN_VR_RUN_RES_CMD_W>(GetProcAddressA(hVm, "VR_Run_Res_Cmd_W"));
    r.pfnRunService = reinterpret_cast<PFN_VR_UNCALLED>(GetProcAddressA(hVm, "VR_Run_Service_W"));
    r.pfnRunServiceCmd = reinterpret_cast<PFN_VR_UNCALLED>(GetProcAddressA(hVm, "VR_Run_Service_Cmd_W"));
    r.pfnTermService = reinterpret_cast<PFN_VR_UNCALLED>(GetProcAddressA(hVm, "VR_Term_Service"));
    r.pfnTestEx = reinterpret_cast<PFN_VR_UNCALLED>(GetProcAddressA(hVm, "VR_TestEx_W"));
    r.pfnListeDll = reinterpret_cast<PFN_VR_LISTEDLL_W>(GetProcAddressA(hVm, "VR_ListeDLL_W"));
    r.pfnCheminDll = reinterpret_cast<PFN_VR_UNCALLED>(GetProcAddressA(hVm, "VR_CheminDLL_W"));
    r.pfnDonneKvl = reinterpret_cast<PFN_VR_DONNEKVL_W>(GetProcAddressA(hVm, "VR_DonneKVL_W"));
    r.pfnDonneRep = reinterpret_cast<PFN_VR_DONNEREP_W>(GetProcAddressA(hVm, "VR_DonneREP_W"));
    r.pfnDonneQrm = reinterpret_cast<PFN_VR_UNCALLED>(GetProcAddressA(hVm, "VR_DonneQRM_W"));
    r.pfnDonneFinInit = reinterpret_cast<PFN_VR_DONNEFININIT>(GetProcAddressA(hVm, "VR_DonneFinInit"));
    r.pfnInitGoRequete = reinterpret_cast<PFN_VR_UNCALLED>(GetProcAddressA(hVm, "VR_InitGoRequete"));
    r.pfnListeKvl = reinterpret_cast<PFN_VR_LISTEKVL_W>(GetProcAddressA(hVm, "VR_ListeKVL_W"));
    r.pfnSetParam = reinterpret_cast<PFN_VR_SETPARAM>(GetProcAddressA(hVm, "VR_SetParam"));
    return 1;
}
