/*
 * The exported entry points of KPSync180.dll: the desktop-synchronisation service's provider
 * entries and the component protocol, each a one-line hand-over to the provider's own code.
 */
#include "ComponentGlue.h"
#include "ComponentProxy.h"
#include "SyncComponent.h"
#include "VmCalc.h"

KP_EXPORT BOOL DllMain(HINSTANCE hModule, DWORD dwReason, LPVOID pvReserved)
{
    return DllMainLibrary(hModule, dwReason, pvReserved);
}

KP_EXPORT BOOL InitObjType(const WCHAR *pszObjType, IReplObjHandler **ppHandler, UINT uPartnerBit)
{
    return bSyncInitObjType(pszObjType, ppHandler, uPartnerBit);
}

/* The provider reports no object changes and keeps no objects of its own: the whole exchange
 * runs through SyncData. */
KP_EXPORT BOOL ObjectNotify(void *) { return FALSE; }
KP_EXPORT BOOL FindObjects(void *) { return FALSE; }
KP_EXPORT BOOL SyncData(SyncRequest *pRequest) { return bSyncData(pRequest); }
KP_EXPORT BOOL GetObjTypeInfo(void *pInfo) { return bSyncGetObjTypeInfo(pInfo); }
KP_EXPORT BOOL ReportStatus(const WCHAR *, UINT, UINT) { return TRUE; }
KP_EXPORT void *pQueryProxy(int nId) { return pSyncQueryProxy(nId); }
KP_EXPORT INT_PTR Execution(int nCode, INT_PTR p, INT_PTR q) { return nExecutionComponent(nCode, p, q); }
KP_EXPORT INT_PTR CommandeComposante(int nCommand, INT_PTR p)
{
    return nCommandeComposante(&gstSyncComponentDesc, nCommand, p);
}
KP_EXPORT void DeclareProxy(void **ppFirst, WORD *pnFirst, void **ppSecond, WORD *pnSecond)
{
    DeclareProxyTables(nullptr, nullptr, ppFirst, pnFirst, ppSecond, pnSecond);
}
KP_EXPORT BOOL bInitVRConvFromVM(HMODULE h, int v, int m) { return bBindVmConversion(h, v, m, TRUE); }
