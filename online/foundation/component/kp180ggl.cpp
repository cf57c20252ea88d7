/*
 * The exported entries of kp180ggl.dll: each is the one-line form every component of the
 * system has, handing the call to the support library with this component's descriptor and
 * tables.  The conversion binding asks for nothing beyond the machine's two conversion entries.
 */
#include "ComponentGlue.h"
#include "ComponentProxy.h"
#include "GglDesc.h"
#include "GglTraceInfo.h"
#include "VmCalc.h"

KP_EXPORT BOOL DllMain(HINSTANCE hModule, DWORD dwReason, LPVOID pvReserved)
{
    return DllMainLibrary(hModule, dwReason, pvReserved);
}

KP_EXPORT INT_PTR CommandeComposante(int nCommand, INT_PTR p) { return nCommandeComposante(&gstComponentDesc, nCommand, p); }

KP_EXPORT void DeclareProxy(void **ppFirst, WORD *pnFirst, void **ppSecond, WORD *pnSecond)
{
    DeclareProxyTables(nullptr, nullptr, ppFirst, pnFirst, ppSecond, pnSecond);
}

KP_EXPORT INT_PTR Execution(int nCode, INT_PTR p, INT_PTR q) { return nExecutionComponent(nCode, p, q); }

KP_EXPORT INT_PTR InfoComposante(unsigned uSelector, int nIndex) { return nGglInfoComposante(uSelector, nIndex); }

KP_EXPORT int __MTraceInfo(const WCHAR **ppszModuleId, const WCHAR **ppszPath, const WCHAR *const **pppszGroups,
                           int *pnGroups)
{
    return nGglTraceInfo(ppszModuleId, ppszPath, pppszGroups, pnGroups);
}

KP_EXPORT BOOL bInitVRConvFromVM(HMODULE hVM, int nVersion, int nMode) { return bBindVmConversion(hVM, nVersion, nMode, FALSE); }

KP_EXPORT void *pQueryProxy(int nId) { return pGglQueryProxy(nId); }
