/*
 * Loading the virtual machine for the application object and handing it what it needs: the
 * module list, the external-library blob, the application library's place and the file paths.
 *
 * The machine reads each byte block as {operation table, bytes, size}; the launcher builds that
 * view over its own block and keeps the block until the call returns.  A machine that lacks an
 * entry fails only the step that needs it.
 */
#include "LauncherApp.h"

#include "ComponentGlue.h"
#include "LauncherSupport.h"
#include "SettingsFile.h"
#include "VmLocate.h"

#include <cstring>

namespace {

/* The view the machine reads; the operation table is the block object's own. */
STVmByteBlock ViewOf(const CXByteBlock &block)
{
    STVmByteBlock view;
    memcpy(&view.pOperations, static_cast<const void *>(&block), sizeof view.pOperations);
    view.pBytes = block.GetBytes();
    view.cbBytes = block.GetSize();
    return view;
}

const WCHAR *VmDirectoryOrNull()
{
    const WCHAR *psz = LauncherGlobals.pszVmDirectory;
    return psz && psz[0] ? psz : nullptr;
}

} // namespace

BOOL CXLauncherApp::LoadVm(int *pnExitCode)
{
    CXSettingsFile settings;
    settings.SetPathFromExe(m_pszLauncherPath ? m_pszLauncherPath : u"");
    WCHAR szVmPath[MAX_PATH + 1] = {};
    /* A value that does not fit is no path of the device: cut, it would name another file.  It
     * is ignored as an unusable settings path is, and the search goes on. */
    if (settings.GetString(u"FRAMEWORK", u"VMPATH", u"", szVmPath, MAX_PATH) >= MAX_PATH)
        szVmPath[0] = 0;

    WCHAR szName[DESC_PATH_CHARS + 1];
    nGetDescText(m_abDescription, DESC_VM_NAME, DESC_PATH_CHARS, szName);
    m_hVm = LocateAndLoadVm(szName, szVmPath);
    if (!m_hVm) {
        RestoreCursor();
        ShowMessage(kszMsgVmNotFound);
        return FALSE;
    }
    m_dwVmBound = BindVmExports(m_hVm);
    if (!CreateComponentObject(m_hVm)) {
        RestoreCursor();
        ShowMessage(kszMsgVmInitFailed);
        *pnExitCode = -1;
        return FALSE;
    }

    if (GetDescU32(m_abDescription, DESC_MODULE_LIST_SIZE) == 0) {
        /* An empty list that the machine refuses ends the start quietly, exit code untouched. */
        return VmEntryRecord.pfnListeDll && VmEntryRecord.pfnListeDll(nullptr, nullptr);
    }
    if (!VmEntryRecord.pfnListeDll || !m_pModuleList) {
        *pnExitCode = -1;
        return FALSE;
    }
    STVmByteBlock list = ViewOf(*m_pModuleList);
    if (!VmEntryRecord.pfnListeDll(LauncherGlobals.dwVmFromSettings ? nullptr : &list, VmDirectoryOrNull())) {
        *pnExitCode = -1;
        return FALSE;
    }
    if (VmEntryRecord.pfnSetParam)
        m_pObjectFactory = reinterpret_cast<IXLibShop *>(VmEntryRecord.pfnSetParam(VMPARAM_OBJECT_FACTORY, 0));
    return TRUE;
}

BOOL CXLauncherApp::DeclareExternalLibraries(int *pnExitCode)
{
    CXByteBlock external;
    DWORD cbExternal = GetDescU32(m_abDescription, DESC_BLOB_SIZE);
    if (cbExternal != 0 && !ReadExeBlock(GetDescU64(m_abDescription, DESC_BLOB_OFFSET), cbExternal, &external)) {
        RestoreCursor();
        ShowMessage(kszMsgInvalidProgram);
        *pnExitCode = -1;
        return FALSE;
    }
    if (m_pModuleList && m_pModuleList->GetSize() != 0) {
        STVmByteBlock view = ViewOf(external);
        if (!VmEntryRecord.pfnListeKvl || !VmEntryRecord.pfnListeKvl(&view, VmDirectoryOrNull())) {
            *pnExitCode = -1;
            return FALSE;
        }
    }
    WCHAR szProgram[DESC_PATH_CHARS + 1];
    if (nGetDescText(m_abDescription, DESC_PROGRAM_PATH, DESC_PATH_CHARS, szProgram) == 0) {
        DWORD cch = GetModuleFileNameW(m_hModule, szProgram, DESC_PATH_CHARS);
        szProgram[cch < static_cast<DWORD>(DESC_PATH_CHARS) ? cch : static_cast<DWORD>(DESC_PATH_CHARS)] = 0;
        SetDescText(m_abDescription, DESC_PROGRAM_PATH, DESC_PATH_CHARS, szProgram);
    }
    if (!VmEntryRecord.pfnDonneKvl ||
        !VmEntryRecord.pfnDonneKvl(szProgram, GetDescU64(m_abDescription, DESC_APP_OFFSET))) {
        *pnExitCode = -1;
        return FALSE;
    }
    return TRUE;
}

/* The slot's text, cut at its terminator or at the end of the resource. */
void CXLauncherApp::DeclareFilePaths()
{
    if (!VmEntryRecord.pfnDonneRep)
        return;
    WCHAR szPaths[1056 / sizeof(WCHAR) + 1] = {};
    HRSRC hInfo = FindResourceW(m_hModule, MAKEINTRESOURCEW(RESOURCE_FILEPATH_VM), u"FILEPATH");
    const BYTE *pData = hInfo ? static_cast<const BYTE *>(LockResource(LoadResource(m_hModule, hInfo))) : nullptr;
    if (pData) {
        DWORD cch = SizeofResource(m_hModule, hInfo) / sizeof(WCHAR);
        int cchSlot = static_cast<int>(cch < 528 ? cch : 528);
        nGetDescText(pData, 0, cchSlot, szPaths);
    }
    VmEntryRecord.pfnDonneRep(szPaths);
}
