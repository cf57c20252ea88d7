/*
 * The exported entries of kp180mess.dll: each is the one-line form every component of the
 * system has, handing the call to the support library with this component's descriptor and
 * tables.  There is no bInitLibrary or TermLibrary export: the library entry runs both.
 */
#include "ComponentGlue.h"
#include "ComponentProxy.h"
#include "MessagingDesc.h"
#include "VmCalc.h"

KP_EXPORT BOOL DllMain(HINSTANCE hModule, DWORD dwReason, LPVOID pvReserved)
{
    return DllMainLibrary(hModule, dwReason, pvReserved);
}

KP_EXPORT INT_PTR Execution(int nCode, INT_PTR p, INT_PTR q) { return nExecutionComponent(nCode, p, q); }

KP_EXPORT INT_PTR InfoComposante(unsigned uSelector, int nIndex) { return nMessInfoComposante(uSelector, nIndex); }

KP_EXPORT void *pQueryProxy(int nId) { return pMessQueryProxy(nId); }

KP_EXPORT void DeclareProxy(void **ppFirst, WORD *pnFirst, void **ppSecond, WORD *pnSecond)
{
    DeclareProxyTables(nullptr, nullptr, ppFirst, pnFirst, ppSecond, pnSecond);
}

KP_EXPORT INT_PTR CommandeComposante(int nCommand, INT_PTR p) { return nCommandeComposante(&gstComponentDesc, nCommand, p); }

KP_EXPORT BOOL bInitVRConvFromVM(HMODULE hVM, int nVersion, int nMode) { return bBindVmConversion(hVM, nVersion, nMode, TRUE); }
