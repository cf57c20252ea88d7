/*
 * The external-language interface of the virtual machine, as a library that loads the machine
 * itself binds it: the record the binder fills (interface version, one entry per name, the
 * machine's module), the initialisation block handed to "nVREInitEx", and the entries' types.
 *
 * Both sides include this header: the synchronisation provider binds the entries, the stand-in
 * machine implements the few it has and records what it was given.  The record and the block
 * stay in memory, so they keep native width; the block's size word is its sizeof.
 */
#ifndef KP_VMEXTLANG_H
#define KP_VMEXTLANG_H

#include "vmapi.h"

/* The interface version the binder sets once every name has been looked up. */
enum : DWORD { VREAPI_VERSION = 15 };

/* The names bound after "nVREInitEx", in the record's order.  Keep VREAPI_ENTRY_* in step. */
enum : int { VREAPI_ENTRY_COUNT = 77 };
inline constexpr const char *kaszVreEntryNames[VREAPI_ENTRY_COUNT] = {
    "nVREOuvreKVLA", "nVREOuvreKVL", "nVREOuvreKVLNumA", "nVREOuvreKVLNum", "VREFermeKVLNum",
    "nVREOuvreKVLRes", "VREFermeKVLRes", "nVREOuvreKVLEx", "nVREInitProjet", "nVRESetCallbackA",
    "nVRESetCallback", "nVRESetCompatibleA", "nVRESetCompatible", "nVRESetParent", "nVREExecuteA",
    "nVREExecute", "nVREEvalueA", "nVREEvalue", "nVRECompileA", "nVRECompile", "nVREEmpile",
    "nVREEmpileEx", "nVREAppelle", "nVREExecuteTraitementA", "nVREExecuteTraitement",
    "nVRELitVariableVR", "nVREEcritVariableVR", "nVRELitPropElemA", "nVRELitPropElem",
    "nVRELitPropElemAnyA", "nVRELitPropElemAny", "nVRELitPropElemIndA", "nVRELitPropElemInd",
    "nVRELitPropElemCleA", "nVRELitPropElemCle", "nVRELitPropElemAnyIndA", "nVRELitPropElemAnyInd",
    "nVRELitPropElemInd2A", "nVRELitPropElemInd2", "nVRELitPropElemAnyInd2A",
    "nVRELitPropElemAnyInd2", "nVREEcritPropElemA", "nVREEcritPropElem", "nVREEcritPropElemIndA",
    "nVREEcritPropElemInd", "nVREEcritPropElemCleA", "nVREEcritPropElemCle",
    "nVREEcritPropElemInd2A", "nVREEcritPropElemInd2", "nVREChampExisteA", "nVREChampExiste",
    "VRETerm", "VREReprise", "nVREGetZPContext", "nVREGetVMData", "nVREGetLibShop", "nVREGetIEXE",
    "nVRESetZPContext", "nVRESetCallbackModuleA", "nVRESetCallbackModule", "pVREGetContexteElement",
    "pVREModifieContexteElement", "pVRERestaureContexteElement", "nVRESetPECallbackA",
    "nVRESetPECallback", "nVREOperation", "nVREGetVM", "nVRELitPropSousElemA",
    "nVRELitPropSousElem", "nVREEcritPropSousElemA", "nVREEcritPropSousElem",
    "nVRELitPropSousElemIndA", "nVRELitPropSousElemInd", "nVREEcritPropSousElemIndA",
    "nVREEcritPropSousElemInd", "pVRESetCallbackElementA", "pVRESetCallbackElement",
};

/* The record's entries that a library calls. */
enum : int {
    VREAPI_ENTRY_TERM = 51,     /* "VRETerm" */
    VREAPI_ENTRY_LIBSHOP = 55,  /* "nVREGetLibShop" */
};

/* The binder's record of the interface (one per process). */
struct VreApiRecord {
    DWORD dwVersion;                      /* VREAPI_VERSION after a bind, 0 before */
    void *apfnEntries[VREAPI_ENTRY_COUNT]; /* null where the machine lacks the name */
    HMODULE hModule;                      /* the machine; null when not bound */
    BOOL bLoadedByBinder;                 /* the binder loaded the machine and must free it */
};

/* The block handed to "nVREInitEx".  The reserved bytes are the machine's: zeroed, never read
 * by the caller. */
struct STVreInitBlock {
    DWORD dwVersion;         /* VREAPI_VERSION */
    DWORD cbSize;            /* sizeof(STVreInitBlock) */
    INT nCallerValue;
    DWORD dwCallerValue2;
    const WCHAR *pszDirectory;   /* the machine's directory, without the final backslash; or null */
    const char *pszDirectoryA;   /* the same in 8-bit text, or null */
    BYTE abReserved[20];
};

/* "nVREInitEx": 0 accepts the caller; any other answer refuses it. */
typedef int (*PFN_VREINITEX)(VreApiRecord *pRecord, STVreInitBlock *pBlock);
/* "VRETerm": the caller is done with the machine. */
typedef int (*PFN_VRETERM)(VreApiRecord *pRecord);
/* "nVREGetLibShop": the object factory through the out pointer; 0 when one is given. */
typedef int (*PFN_VREGETLIBSHOP)(VreApiRecord *pRecord, IXLibShop **ppFactory);
/* "InitDLLEx" (caller module, 4, 0) and the older "InitDLL" (caller module): the machine takes
 * the caller on; 0 refuses. */
typedef BOOL (*PFN_VMINITDLLEX)(HMODULE hCaller, int nKind, int nReserved);
typedef BOOL (*PFN_VMINITDLL)(HMODULE hCaller);

#endif /* KP_VMEXTLANG_H */
