/*
 * The install actions: the framework path key, run-at-event registrations, hardware-button
 * keys, the synchronisation object and the application's keys.
 *
 * Every action announces itself on the debugger output (its name only) and then does its work
 * in the registry under HKEY_LOCAL_MACHINE.  A key that does not open skips its action; a write
 * the registry refuses (its store full or failing) makes the action answer 0 once it has done
 * the rest, and the flow then answers that the package is not whole.
 *
 * Key names taken from the package (FW, NOMAPP, APPLI) must name one subkey: an empty name
 * would name the parent key itself and a name holding "\" would reach other keys below it, so
 * the action that would use such a name does nothing.  A path whose "<REPINST>" expansion would
 * pass 260 characters is not used either.
 */
#include "InstallActions.h"

#include "InstallSteps.h"
#include "PathSplit.h"
#include "PathText.h"
#include "RegistrySnapshot.h"
#include "SetupEntries.h"
#include "TextUtil.h"

#include <climits>
#include <cstring>

const WCHAR kszSyncObjectsKey[] = u"Windows CE Services\\Synchronization\\Objects";
const WCHAR kszButtonKeyPrefix[] = u"Software\\Microsoft\\Shell\\Keys\\40C";

const WCHAR kaszButtonFactoryCommands[INSTALL_BUTTON_COUNT][INSTALL_TEXT_CHARS] = {
    u"<Aujourd'hui>",
    u"\"\\Windows\\BoutonsApp\\Contacts.lnk\"",
    u"\"\\Windows\\BoutonsApp\\Boite de réception.lnk\"",
    u"\"\\Windows\\BoutonsApp\\Tâches.lnk\"",
    u"\"\\Windows\\BoutonsApp\\Enregistrement.lnk\" -b",
};

void AnnounceInstallStep(const WCHAR *pszStep)
{
    /* One line a step, so that a reader of the debugger output can split the calls. */
    WCHAR szLine[MAX_PATH + 64];
    nCopyStringW(szLine, MAX_PATH + 62, pszStep, -1);
    nAppendStringW(szLine, MAX_PATH + 64, u"\r\n", -1);
    OutputDebugStringW(szLine);
}

namespace {

const WCHAR kszFrameworkLibrary[] = u"kp180vm.dll";
const WCHAR kszDefaultFrameworkDir[] = u"\\WINDOWS\\Orsolan\\KV18.0\\";
const WCHAR kszSyncStore[] = u"KPSYNC180.dll";
const WCHAR kszSyncStoreId[] = u"Orsolan.KVSync180";
constexpr int kPathChars = MAX_PATH + 1;
/* Room for a key path built from a fixed prefix and one name of the descriptor. */
constexpr int kKeyPathChars = 2 * MAX_PATH;

/* One subkey name: not empty, no path separator. */
bool bIsSingleKeyName(const WCHAR *pszName) { return pszName[0] != 0 && !wcschr(pszName, u'\\'); }

/* A text value into a buffer of cch characters, terminated within it whatever was stored (no
 * terminator, an odd size); 0 when the key or value cannot be read.  Its type and the bytes read
 * are given back on request. */
bool bReadTextValue(const WCHAR *pszKey, const WCHAR *pszName, WCHAR *pszText, int cch, DWORD *pdwType,
                    DWORD *pcbRead = nullptr)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, pszKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return false;
    memset(pszText, 0, cch * sizeof(WCHAR));
    DWORD cb = (cch - 1) * sizeof(WCHAR);
    DWORD dwType = 0;
    const bool bRead = RegQueryValueExW(hKey, pszName, nullptr, &dwType, reinterpret_cast<BYTE *>(pszText), &cb) ==
                       ERROR_SUCCESS;
    RegCloseKey(hKey);
    if (pdwType)
        *pdwType = dwType;
    if (pcbRead)
        *pcbRead = bRead ? cb : 0;
    return bRead;
}

bool SetText(HKEY hKey, const WCHAR *pszName, const WCHAR *pszText, DWORD dwType = REG_SZ)
{
    return RegSetValueExW(hKey, pszName, 0, dwType, reinterpret_cast<const BYTE *>(pszText),
                          static_cast<DWORD>((wcslen(pszText) + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
}

/* A key deleted with its subtree, or already gone. */
bool bKeyGone(const WCHAR *pszKey)
{
    if (RegDeleteKeyW(HKEY_LOCAL_MACHINE, pszKey) == ERROR_SUCCESS)
        return true;
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, pszKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return true;
    RegCloseKey(hKey);
    return false;
}

/* A descriptor path with "<REPINST>" expanded; 0 when it would pass 260 characters. */
bool bExpand(const CXInstallDescriptor *pDesc, const WCHAR *pszFrom, WCHAR *pszText)
{
    nCopyStringW(pszText, kPathChars, pszFrom, -1);
    return ExpandInstallDirMacro(pDesc, pszText) != 0;
}

void FormatKeyPath(WCHAR *pszPath, const WCHAR *pszParent, const WCHAR *pszName)
{
    nCopyStringW(pszPath, kKeyPathChars, pszParent, -1);
    nAppendStringW(pszPath, kKeyPathChars, u"\\", -1);
    nAppendStringW(pszPath, kKeyPathChars, pszName, -1);
}

} // namespace

/* ---- Framework package ---------------------------------------------------------------------- */

BOOL WriteFrameworkPathKey(const CXInstallDescriptor *pDesc)
{
    AnnounceInstallStep(u"WriteFrameworkPathKey");
    const WCHAR *pszLibrary = pDesc->m_szFrameworkLibrary;
    if (!bIsSingleKeyName(pszLibrary))
        return TRUE;
    WCHAR szKey[kKeyPathChars];
    if (_wcsicmp(pszLibrary, kszFrameworkLibrary) == 0)
        nCopyStringW(szKey, kKeyPathChars, kszFrameworkRegistryKey, -1);
    else
        FormatKeyPath(szKey, kszFrameworkRegistryKey, pszLibrary);
    /* The key is not created here: the framework package's own registry entries make it. */
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, szKey, 0, 0, &hKey) != ERROR_SUCCESS)
        return TRUE;
    const bool bPath = SetText(hKey, u"CHEMIN", pDesc->m_szInstallDir);
    const bool bVersion = SetText(hKey, u"VI", pDesc->m_szVersion);
    RegCloseKey(hKey);
    return bPath && bVersion;
}

/* ---- Platform events ------------------------------------------------------------------------ */

BOOL RegisterRunAtEvents(const CXInstallDescriptor *pDesc, BOOL bInstall)
{
    AnnounceInstallStep(bInstall ? u"RegisterRunAtEvents(install)" : u"RegisterRunAtEvents(uninstall)");
    if (!pDesc->m_nUseEvents)
        return TRUE;
    BOOL bDone = TRUE;
    for (int i = 0; i < pDesc->m_nProgramCount; i++) {
        WCHAR szPath[kPathChars], szExt[kPathChars];
        if (!bExpand(pDesc, pDesc->m_paszPrograms[i], szPath))
            continue;
        SplitPathW(szPath, nullptr, nullptr, nullptr, szExt);
        if (_wcsicmp(szExt, u".EXE") != 0)
            continue;
        /* Forget the program's earlier registrations, then make this package's. */
        if (!CeRunAppAtEvent(szPath, NOTIFICATION_EVENT_NONE))
            bDone = FALSE;
        if (!bInstall)
            continue;
        const int nBits = pDesc->m_pnProgramEvents[i];
        if ((nBits & 1) && !CeRunAppAtEvent(szPath, NOTIFICATION_EVENT_WAKEUP))
            bDone = FALSE;
        if ((nBits & 4) && !CeRunAppAtEvent(szPath, NOTIFICATION_EVENT_RS232_DETECTED))
            bDone = FALSE;
        if ((nBits & 8) && !CeRunAppAtEvent(szPath, NOTIFICATION_EVENT_SYNC_END))
            bDone = FALSE;
    }
    return bDone;
}

/* ---- Hardware buttons ----------------------------------------------------------------------- */

BOOL FindButtonKey(const CXInstallDescriptor *, int n, WCHAR *pszKeyPath)
{
    if (n < 0 || n >= INSTALL_BUTTON_COUNT)
        return FALSE;
    for (int k = 1; k < INT_MAX; k++) {
        _snwprintf(pszKeyPath, kPathChars, u"%s%d", kszButtonKeyPrefix, k);
        HKEY hKey = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, pszKeyPath, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
            return FALSE;
        RegCloseKey(hKey);
        WCHAR szCommand[kPathChars];
        if (!bReadTextValue(pszKeyPath, u"ResetCmd", szCommand, kPathChars, nullptr))
            continue;
        if (_wcsicmp(szCommand, kaszButtonFactoryCommands[n]) == 0)
            return TRUE;
        if (szCommand[0] == 0)
            return FALSE;
    }
    return FALSE;
}

BOOL RestoreButtonDefault(const CXInstallDescriptor *, const WCHAR *pszKeyPath)
{
    WCHAR szCommand[kPathChars];
    DWORD dwType = 0, cbRead = 0;
    if (!bReadTextValue(pszKeyPath, u"ResetCmd", szCommand, kPathChars, &dwType, &cbRead))
        return TRUE;
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, pszKeyPath, 0, 0, &hKey) != ERROR_SUCCESS)
        return TRUE;
    /* A single text goes back with its terminator; a list of texts (or any other kind of value)
     * goes back whole, as it was read: its first text alone would be another command line. */
    const bool bSet = dwType == REG_SZ || dwType == REG_EXPAND_SZ
                          ? SetText(hKey, nullptr, szCommand, dwType)
                          : RegSetValueExW(hKey, nullptr, 0, dwType, reinterpret_cast<const BYTE *>(szCommand),
                                           cbRead) == ERROR_SUCCESS;
    RegCloseKey(hKey);
    return bSet;
}

BOOL SetButtonCommand(const CXInstallDescriptor *pDesc, const WCHAR *pszKeyPath, const WCHAR *pszCommand)
{
    /* The command goes between quotes: one of its own would end them early and make the rest
     * of the descriptor's text arguments (or another program) of the button's command line. */
    if (wcslen(pszCommand) + 2 > MAX_PATH || wcschr(pszCommand, u'"') != nullptr)
        return TRUE;
    WCHAR szQuoted[kPathChars], szValue[kPathChars];
    _snwprintf(szQuoted, kPathChars, u"\"%s\"", pszCommand);
    if (!bExpand(pDesc, szQuoted, szValue))
        return TRUE;
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, pszKeyPath, 0, 0, &hKey) != ERROR_SUCCESS)
        return TRUE;
    const bool bSet = SetText(hKey, nullptr, szValue);
    RegCloseKey(hKey);
    return bSet;
}

BOOL InstallButtonKeys(const CXInstallDescriptor *pDesc)
{
    AnnounceInstallStep(u"InstallButtonKeys");
    if (!pDesc->m_nUseButtons)
        return TRUE;
    BOOL bDone = TRUE;
    for (int n = 0; n < pDesc->m_nButtonCount && n < INSTALL_BUTTON_COUNT; n++) {
        const WCHAR *pszCommand = pDesc->m_aszButtons[n];
        WCHAR szKey[kPathChars];
        if (_wcsicmp(pszCommand, u"-1") == 0 || !FindButtonKey(pDesc, n, szKey))
            continue;
        const BOOL bSet = _wcsicmp(pszCommand, u"-2") == 0 ? RestoreButtonDefault(pDesc, szKey)
                                                            : SetButtonCommand(pDesc, szKey, pszCommand);
        if (!bSet)
            bDone = FALSE;
    }
    return bDone;
}

BOOL UninstallButtonKeys(const CXInstallDescriptor *pDesc)
{
    AnnounceInstallStep(u"UninstallButtonKeys");
    if (!pDesc->m_nUseButtons)
        return TRUE;
    BOOL bDone = TRUE;
    for (int n = 0; n < pDesc->m_nButtonCount && n < INSTALL_BUTTON_COUNT; n++) {
        WCHAR szKey[kPathChars];
        if (_wcsicmp(pDesc->m_aszButtons[n], u"-1") != 0 && FindButtonKey(pDesc, n, szKey) &&
            !RestoreButtonDefault(pDesc, szKey))
            bDone = FALSE;
    }
    return bDone;
}

/* ---- Synchronisation object ----------------------------------------------------------------- */

BOOL RegisterSyncObject(const CXInstallDescriptor *pDesc)
{
    AnnounceInstallStep(u"RegisterSyncObject");
    if (!pDesc->m_nUseSync || !bIsSingleKeyName(pDesc->m_szSyncName))
        return TRUE;
    /* The provider lies in the framework's directory: room for 259 characters of it, a
     * backslash and the file name. */
    /* Only a text names the directory, as for every other reader of CHEMIN: a number or bytes
     * read as one, or an empty text, would register a provider that is not there. */
    WCHAR szStore[kPathChars + 16];
    DWORD dwType = 0;
    if (!bReadTextValue(kszFrameworkRegistryKey, u"CHEMIN", szStore, kPathChars, &dwType) || dwType != REG_SZ ||
        szStore[0] == 0)
        nCopyStringW(szStore, kPathChars, kszDefaultFrameworkDir, -1);
    AddTrailingBackslashW(szStore);
    nAppendStringW(szStore, kPathChars + 16, kszSyncStore, -1);

    WCHAR szKey[kKeyPathChars];
    FormatKeyPath(szKey, kszSyncObjectsKey, pDesc->m_szSyncName);
    HKEY hKey = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, szKey, 0, nullptr, 0, 0, nullptr, &hKey, nullptr) != ERROR_SUCCESS)
        return FALSE;
    bool bDone = SetText(hKey, u"Store", szStore);
    bDone = SetText(hKey, u"StoreID", kszSyncStoreId) && bDone;
    bDone = SetText(hKey, u"Display Name", pDesc->m_szSyncName) && bDone;
    HKEY hData = nullptr;
    if (RegCreateKeyExW(hKey, u"SYNC_ZP", 0, nullptr, 0, 0, nullptr, &hData, nullptr) == ERROR_SUCCESS) {
        WCHAR szPath[kPathChars];
        if (bExpand(pDesc, pDesc->m_szDataDir, szPath))
            bDone = SetText(hData, u"RepFicPocket", szPath) && bDone;
        if (bExpand(pDesc, pDesc->m_szAnalysisPath, szPath))
            bDone = SetText(hData, u"AnalysePocket", szPath) && bDone;
        RegCloseKey(hData);
    } else {
        bDone = false;
    }
    RegCloseKey(hKey);
    return bDone;
}

BOOL UnregisterSyncObject(const CXInstallDescriptor *pDesc)
{
    AnnounceInstallStep(u"UnregisterSyncObject");
    if (!pDesc->m_nUseSync || !bIsSingleKeyName(pDesc->m_szSyncName))
        return TRUE;
    WCHAR szKey[kKeyPathChars];
    FormatKeyPath(szKey, kszSyncObjectsKey, pDesc->m_szSyncName);
    return bKeyGone(szKey);
}

/* ---- The application's keys ----------------------------------------------------------------- */

BOOL DeleteApplicationKey(const CXInstallDescriptor *pDesc)
{
    AnnounceInstallStep(u"DeleteApplicationKey");
    /* Named by the synchronisation name, as the platform's removal always did; the migration
     * below writes the key named by APPLI. */
    if (!bIsSingleKeyName(pDesc->m_szSyncName))
        return TRUE;
    WCHAR szKey[kKeyPathChars];
    FormatKeyPath(szKey, kszApplicationRegistryKey, pDesc->m_szSyncName);
    return bKeyGone(szKey);
}

BOOL MigrateApplicationDataKey(const CXInstallDescriptor *pDesc)
{
    AnnounceInstallStep(u"MigrateApplicationDataKey");
    if (!bIsSingleKeyName(pDesc->m_szApplication))
        return TRUE;
    WCHAR szTarget[kKeyPathChars];
    _snwprintf(szTarget, kKeyPathChars, u"Software\\Orsolan\\Corvan Mobile\\18.0\\APPLI\\%s\\DATA",
               pDesc->m_szApplication);
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, szTarget, 0, KEY_READ, &hKey) == ERROR_SUCCESS) {
        RegCloseKey(hKey); // the application already has its data key
        return TRUE;
    }
    /* The newest older version first. */
    for (int nVersion = 17; nVersion >= 8; nVersion--) {
        WCHAR szSource[kKeyPathChars];
        _snwprintf(szSource, kKeyPathChars, u"Software\\Orsolan\\Corvan Mobile\\%d.0\\APPLI\\%s\\DATA", nVersion,
                   pDesc->m_szApplication);
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, szSource, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
            continue;
        CXRegistrySnapshot snapshot;
        const BOOL bCopied = snapshot.CopyKey(hKey, szSource, szTarget);
        RegCloseKey(hKey);
        /* A data key the registry took only in part would count as migrated, and the rest
         * would never come over: it goes (it did not exist before), so that the next install
         * copies the key again from the older version, which keeps it. */
        if (!bCopied)
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, szTarget);
        return bCopied;
    }
    return TRUE;
}
