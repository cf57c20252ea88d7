/*
 * The synchronisation provider as a library of the system: its component descriptor, its
 * start and end (loading and binding the virtual machine), and the bodies of its entry points.
 *
 * The desktop-synchronisation service, not the machine, loads the provider.  At process attach
 * the provider loads kp180vm.dll from its own directory, binds the machine's external-language
 * entries, attaches its component object without services, takes the machine's text service
 * (for type names) and registers with the machine (InitDLLEx or InitDLL).  Any failure fails
 * the attach, and so the load, leaving neither the binding nor the component object behind;
 * the machine itself stays loaded, as it does after a detach.
 */
#ifndef KP_SYNC_SYNCCOMPONENT_H
#define KP_SYNC_SYNCCOMPONENT_H

#include "ComponentDesc.h"
#include "MessageText.h"
#include "kpsync.h"

enum : DWORD { SYNC_COMPONENT_NUMBER = 427 };
enum : int { SYNC_VM_INIT_KIND = 4, SYNC_PROXY_MEMORY = 102 };
#define SYNC_VM_FILE_NAME u"kp180vm.dll"

extern const STComponentDesc gstSyncComponentDesc;

/* The provider's message lookup over its block: a number that a readable block lacks answers
 * as a text of nothing, so that the error object names the resource as empty ("vide", with the
 * last error); only a block that cannot be read answers nothing, and is named as not loaded. */
int bFindSyncMessage(STMessageQuery *pQuery, STMessageLookup *pLookup);

/* The steps of the attach, in order; FALSE at the first failure (everything undone). */
BOOL LoadVmAndBindApi(HMODULE hModule);
/* The detach: the type list released, "VRETerm", the library's common end. */
void UnloadVmApi();

/* The entry points' bodies. */
BOOL bSyncInitObjType(const WCHAR *pszObjType, IReplObjHandler **ppHandler, UINT uPartnerBit);
BOOL bSyncData(SyncRequest *pRequest);
BOOL bSyncGetObjTypeInfo(const void *pInfo);
void *pSyncQueryProxy(int nId);

#endif /* KP_SYNC_SYNCCOMPONENT_H */
