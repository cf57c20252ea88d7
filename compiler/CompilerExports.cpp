/*
 * The exported entries of kp180cpl.dll: one-line forwards to the protocol glue of the support
 * library and to the compiler's own start, end and service objects (CompilerLibrary.h).
 */
#include "frontend/CompilerLibrary.h"

#include "ComponentGlue.h"
#include "ComponentProxy.h"
#include "VmCalc.h"

KP_EXPORT BOOL bInitLibrary(HMODULE hModule) { return bInitCompilerLibrary(hModule); }
KP_EXPORT void TermLibrary() { TermCompilerLibrary(); }
KP_EXPORT INT_PTR Execution(int nCode, INT_PTR p, INT_PTR q) { return nExecutionComponent(nCode, p, q); }
KP_EXPORT void *pQueryProxy(int nId) { return pQueryCompilerProxy(nId); }
KP_EXPORT void DeclareProxy(void **ppFirst, WORD *pnFirst, void **ppSecond, WORD *pnSecond)
{
    DeclareProxyTables(nullptr, nullptr, ppFirst, pnFirst, ppSecond, pnSecond);
}
KP_EXPORT INT_PTR CommandeComposante(int nCommand, INT_PTR p) { return nCommandeComposante(&gstComponentDesc, nCommand, p); }
KP_EXPORT BOOL bInitVRConvFromVM(HMODULE h, int v, int m) { return bBindVmConversion(h, v, m, TRUE); }
KP_EXPORT BOOL bInitVRCalcFromVM(HMODULE h, int v, int m) { return bBindVmCalculation(h, v, m); }
KP_EXPORT BOOL DllMain(HINSTANCE hModule, DWORD dwReason, LPVOID pvReserved)
{
    return DllMainLibrary(hModule, dwReason, pvReserved);
}
