/*
 * The provider's binding of the virtual machine's external-language interface.
 *
 * The provider is loaded by the desktop-synchronisation service, not by the machine, so it
 * loads the machine itself and binds the "nVRE" entries: "nVREInitEx" first, which accepts or
 * refuses the caller and receives the record and the initialisation block, then every other
 * name (a name the machine lacks stays null).  One record per process; the provider calls only
 * "VRETerm" and "nVREGetLibShop" through it.  No locks: the service attaches and detaches the
 * provider on one thread.
 */
#ifndef KP_SYNC_VREAPI_H
#define KP_SYNC_VREAPI_H

#include "vmextlang.h"

extern VreApiRecord gstVreApi;

/* 2 without a module, 1 when it has no "nVREInitEx"; the non-zero answer of "nVREInitEx";
 * else 0, with every entry looked up, the version 15 and the module kept.  The directories
 * handed to the machine are the paths cut at their last backslash. */
int BindVreApi(HMODULE hModule, int nCallerValue, const char *pszPathA, const WCHAR *pszPathW,
               DWORD dwCallerValue2);
/* 0 at once when a module is already bound; else clears the loaded-by-binder flag and binds. */
int BindVreApiOnce(HMODULE hModule, const WCHAR *pszPathW, int nCallerValue);
/* "VRETerm" when a module is bound, the library freed only when the binder loaded it, the
 * module forgotten. */
void TermVreApi();
/* 9 when nothing is bound (or the machine has no "nVREGetLibShop"); else its answer. */
int GetVreLibShop(IXLibShop **ppFactory);
/* "InitDLLEx(own, kind, 0)" when the machine has it, else "InitDLL(own)", else 0. */
BOOL CallVmInitDll(HMODULE hVM, HMODULE hOwn, int nKind);

#endif /* KP_SYNC_VREAPI_H */
