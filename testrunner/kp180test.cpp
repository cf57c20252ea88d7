/*
 * The exported entries of kp180test.dll: each is the one-line form every component of the
 * system has, handing the call to the support library with this component's descriptor and
 * tables.  The library has no DeclareProxy; its pQueryProxy takes two more arguments than the
 * one-argument form (PFN_QUERYPROXY_EX).
 */
#include "ComponentGlue.h"
#include "ComponentProxy.h"
#include "TestRunnerDesc.h"
#include "VmCalc.h"

KP_EXPORT BOOL DllMain(HINSTANCE hModule, DWORD dwReason, LPVOID pvReserved)
{
    return DllMainLibrary(hModule, dwReason, pvReserved);
}

KP_EXPORT INT_PTR Execution(int nCode, INT_PTR p, INT_PTR q) { return nExecutionComponent(nCode, p, q); }

KP_EXPORT INT_PTR InfoComposante(unsigned uSelector, int nIndex) { return nTestInfoComposante(uSelector, nIndex); }

KP_EXPORT void *pQueryProxy(int nId, INT_PTR a, INT_PTR b) { return pTestQueryProxy(nId, a, b); }

KP_EXPORT INT_PTR CommandeComposante(int nCommand, INT_PTR p) { return nCommandeComposante(&gstComponentDesc, nCommand, p); }

KP_EXPORT BOOL bInitVRConvFromVM(HMODULE hVM, int nVersion, int nMode) { return bBindVmConversion(hVM, nVersion, nMode, TRUE); }

KP_EXPORT BOOL bInitVRCalcFromVM(HMODULE hVM, int nVersion, int nMinVersion) { return bBindVmCalculation(hVM, nVersion, nMinVersion); }
