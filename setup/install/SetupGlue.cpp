/*
 * The setup library's component glue, module messages and component loader (see SetupGlue.h),
 * and its DLL entry.
 */
#include "SetupGlue.h"

#include "ComponentGlue.h"
#include "ComponentProxy.h"
#include "DllProcessEvent.h"
#include "FileOps.h"
#include "MessageText.h"
#include "PathText.h"
#include "SetupStringAllocator.h"
#include "TextUtil.h"
#include "VmServices.h"

#include <cstdarg>
#include <new>

extern const uint8_t gabSetupMessages[];
extern const uint32_t gabSetupMessages_size;

namespace {

/* The error table: error id, message id, third word, kind. */
const STErrorDef kaErrorDefs[] = {
    {SETUP_ERR_LIBRARY_NOT_LOADED, 0, 0, 2},
    {SETUP_ERR_RUN_LABEL, SETUP_MSG_RUN_LABEL_FAILED, 0, 2},
    {SETUP_ERR_MODIFIER_NOT_LOADED, SETUP_MSG_MODIFIER_NOT_LOADED, 0, 2},
    {SETUP_ERR_MODIFIER_NOT_READY, SETUP_MSG_MODIFIER_NOT_READY, 0, 2},
    {SETUP_ERR_MODIFICATIONS_FAILED, SETUP_MSG_MODIFICATIONS_FAILED, 0, 2},
};

STMessageLookup gLookup = {gabSetupMessages, 0, nCompareMessageId, nullptr, 0, 0};

BOOL bInitSetupLibrary(HMODULE hModule) { return bInitLibraryCommon(hModule); }

void TermSetupLibrary()
{
    /* A start without a stop leaves the component object behind: it goes with the library,
     * silently, since no machine is told anything by this library. */
    if (CXComponentObject *pObject = GetComponentObject())
        pObject->m_dwReleased = 1;
    TermLibraryCommon();
    FreeMessageIndex(&gLookup);
}

} // namespace

int bFindModuleMessageRecord(STMessageQuery *pQuery)
{
    gLookup.cbBlock = gabSetupMessages_size;
    return bFindMessageRecord(pQuery, &gLookup);
}

const STComponentDesc gstComponentDesc = {
    kaErrorDefs, sizeof(kaErrorDefs) / sizeof(kaErrorDefs[0]), SETUP_COMPONENT_NUMBER, u"KP180MSI.dll", u"18.0.1.0",
    bFindModuleMessageRecord, bInitSetupLibrary, TermSetupLibrary, 0, nullptr, nullptr, nullptr, Execution,
};

/* The glue's own functions reach these two by name. */
extern "C" BOOL bInitLibrary(HMODULE hModule) { return bInitSetupLibrary(hModule); }
extern "C" void TermLibrary() { TermSetupLibrary(); }

CXComponentObject *NewComponentObject() { return new (std::nothrow) CXComponentObject; }

/* ---- Module messages ---------------------------------------------------------------------- */

int FormatModuleMessage(const STComponentDesc *pDesc, DWORD dwMessageId, CXWideBuffer *pText, ...)
{
    pText->Clear();
    va_list args;
    va_start(args, pText);
    int bFormatted = bFormatMessageByIdV(pDesc, dwMessageId, pText, args);
    va_end(args);
    if (!bFormatted) {
        pText->Clear();
        return 0;
    }
    return 1;
}

/* ---- The component loader ------------------------------------------------------------------ */

void CXDllHolder::Free()
{
    if (hModule)
        FreeLibrary(hModule);
    hModule = nullptr;
    pfnQueryProxy = nullptr;
    pfnQueryProxyEx = nullptr;
    pfnDeclareProxy = nullptr;
    pfnCommandeComposante = nullptr;
}

void BindProxyEntries(CXDllHolder *pHolder)
{
    pHolder->pfnQueryProxy = reinterpret_cast<void *>(GetProcAddressW(pHolder->hModule, u"pQueryProxy"));
    pHolder->pfnQueryProxyEx = reinterpret_cast<void *>(GetProcAddressW(pHolder->hModule, u"pQueryProxyEx"));
    pHolder->pfnDeclareProxy = reinterpret_cast<void *>(GetProcAddressW(pHolder->hModule, u"DeclareProxy"));
}

void BindCommandeComposante(CXDllHolder *pHolder)
{
    pHolder->pfnCommandeComposante = reinterpret_cast<void *>(GetProcAddressW(pHolder->hModule, u"CommandeComposante"));
}

static void JoinPath(WCHAR *pszPath, const WCHAR *pszDir, const WCHAR *pszFileName)
{
    nCopyStringW(pszPath, MAX_PATH, pszDir, -1);
    AddTrailingBackslashW(pszPath);
    nAppendStringW(pszPath, MAX_PATH, pszFileName, -1);
}

BOOL LoadComponentDll(CXDllHolder *pHolder, const WCHAR *pszFileName, CXError *pError, const WCHAR *pszDllDir,
                      const WCHAR *pszExeDir)
{
    WCHAR szPath[MAX_PATH];
    bool bChosen = false;
    if (pszExeDir && *pszExeDir) {
        JoinPath(szPath, pszExeDir, pszFileName);
        bChosen = bFileExists(szPath, nullptr) != FALSE;
    }
    if (!bChosen && pszDllDir && *pszDllDir) {
        JoinPath(szPath, pszDllDir, pszFileName);
        bChosen = true;
    }
    if (!bChosen)
        nCopyStringW(szPath, MAX_PATH, pszFileName, -1);

    pHolder->hModule = LoadLibraryW(szPath);
    if (pHolder->hModule) {
        BindProxyEntries(pHolder);
        BindCommandeComposante(pHolder);
        return TRUE;
    }
    if (pError) {
        const DWORD dwSystemError = GetLastError();
        pError->SetError(&gstComponentDesc, SETUP_ERR_LIBRARY_NOT_LOADED, szPath);
        pError->SetSystemErrorNoArgs(dwSystemError);
        pError->AppendDetailF(u"DLL qui provoque le chargement : %s", u"KPMSI");
        pError->AppendDetailF(u"DLL \u00E0 charger : %s", pszFileName);
        pError->AppendDetailF(u"DLL charg\u00E9e : %s", szPath);
        if (pszDllDir)
            pError->AppendDetailF(u"Chemin des DLL : %s", pszDllDir);
        if (pszExeDir)
            pError->AppendDetailF(u"Chemin de l'EXE : %s", pszExeDir);
    }
    return FALSE;
}

/* ---- The protocol entries ------------------------------------------------------------------ */

KP_EXPORT INT_PTR Execution(int nCode, INT_PTR p, INT_PTR q)
{
    if (nCode == EXECUTION_SET_LANGUAGE) {
        /* The component object's language handler is the default one, which does nothing. */
        gnVmLanguage = p;
        return 1;
    }
    if (nCode == EXECUTION_START && p) {
        /* Below level 20 a start record carries no factory of its own for this library: the
         * glue then asks service 7. */
        STExecutionStart start = *reinterpret_cast<const STExecutionStart *>(p);
        if (start.dwLevel < SETUP_FACTORY_RECORD_LEVEL)
            start.pFactory = nullptr;
        return nExecutionSetup(nCode, reinterpret_cast<INT_PTR>(&start), q);
    }
    return nExecutionSetup(nCode, p, q);
}

KP_EXPORT void DeclareProxy(void **ppFirst, WORD *pnFirst, void **ppSecond, WORD *pnSecond)
{
    DeclareProxyTables(nullptr, nullptr, ppFirst, pnFirst, ppSecond, pnSecond);
}

KP_EXPORT INT_PTR CommandeComposante(int nCommand, INT_PTR p)
{
    /* The installer's process has no machine whose message callback could be kept. */
    if (nCommand == COMMANDE_SET_MESSAGE_CALLBACK)
        return 0;
    return nCommandeComposante(&gstComponentDesc, nCommand, p);
}

/* ---- The DLL entry ------------------------------------------------------------------------- */

/* Attach and detach are announced on the debugger output, as the install steps are: an installer
 * that loads the library twice, or never frees it, shows there. */
KP_EXPORT BOOL DllMain(HINSTANCE hModule, DWORD dwReason, LPVOID)
{
    if (dwReason == DLL_PROCESS_ATTACH) {
        OutputDebugStringW(u"KP180MSI: process attach\r\n");
        if (!OnDllProcessEvent(hModule, dwReason))
            return FALSE;
        return bInitSetupLibrary(hModule);
    }
    if (dwReason == DLL_PROCESS_DETACH) {
        OutputDebugStringW(u"KP180MSI: process detach\r\n");
        TermSetupLibrary();
        OnDllProcessEvent(hModule, dwReason);
    }
    return TRUE;
}
