/*
 * What the launcher hands the virtual machine: the entry points it binds by name, the byte
 * block in which it passes the module list and the external-library information, and the run
 * record of VR_Run_Res_Cmd_W.  Both sides include this header: the launcher fills and calls,
 * the stand-in virtual machine reads and reports.
 *
 * The byte block is read as the launcher's own block object lays itself out: an operation
 * table pointer first, then the pointer to the bytes, then the 32-bit size.  The launcher
 * passes its object's address; the machine reads these three fields and nothing else.
 */
#ifndef KP_VMLAUNCHER_H
#define KP_VMLAUNCHER_H

#include "vmapi.h"

/* The view of a byte block that the machine reads. */
struct STVmByteBlock {
    const void *pOperations;
    const BYTE *pBytes;
    DWORD cbBytes;
};

/* The record that VR_Run_Res_Cmd_W receives: the command line (the empty text when there is
 * none), then -1 and 0 as the launcher always passes them. */
struct STVmRunCommand {
    LPCWSTR pszCommandLine;
    INT nMinusOne;
    DWORD dwZero;
};

/* Run mode that the launcher passes to both run entries. */
enum : DWORD { VMRUN_MODE_LAUNCHER = 5 };

/* VR_SetParam codes that the launcher sends. */
enum : DWORD {
    VMPARAM_OBJECT_FACTORY = 1007, /* answers the machine's IXLibShop */
    VMPARAM_END = 1012,            /* sent with 0 at termination */
    VMPARAM_DESCRIPTION_WORD = 1028,
};

/* The callback that VR_DonneFinInit registers: called by the machine once its own start-up is
 * complete, with the object given beside it and a flag (0: the splash may close). */
typedef void (*PFN_VM_INIT_DONE)(void *pApplication, DWORD dwFlag);

/* Entry points, in the order the launcher binds them.  Every BOOL answer is non-zero for
 * "accepted" or "the program ran". */
typedef BOOL (*PFN_VR_RUN_RES_W)(DWORD dwMode, LPCWSTR pszProject, LPCWSTR pszCommandLine, INT *pnExitCode);
typedef BOOL (*PFN_VR_RUN_RES_CMD_W)(DWORD dwMode, LPCWSTR pszProject, const STVmRunCommand *pRun,
                                     INT *pnExitCode);
typedef BOOL (*PFN_VR_LISTEDLL_W)(const STVmByteBlock *pModuleList, LPCWSTR pszVmDirectory);
typedef BOOL (*PFN_VR_LISTEKVL_W)(const STVmByteBlock *pExternalLibraries, LPCWSTR pszVmDirectory);
typedef BOOL (*PFN_VR_DONNEKVL_W)(LPCWSTR pszProgramPath, ULONGLONG qwLibraryOffset);
typedef INT_PTR (*PFN_VR_DONNEREP_W)(LPCWSTR pszFilePaths);
typedef void (*PFN_VR_DONNEFININIT)(PFN_VM_INIT_DONE pfnCallback, void *pApplication);
typedef INT_PTR (*PFN_VR_SETPARAM)(DWORD dwCode, DWORD dwValue);
/* Bound but never called by the launcher: VR_Run_Service_W, VR_Run_Service_Cmd_W,
 * VR_Term_Service, VR_TestEx_W, VR_CheminDLL_W, VR_DonneQRM_W, VR_InitGoRequete. */
typedef INT_PTR (*PFN_VR_UNCALLED)();

#endif
