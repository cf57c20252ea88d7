/*
 * Controls of the stand-in machine's external-language side, for tests and driver programs:
 * what "nVREInitEx", "nVREGetLibShop", "InitDLLEx" and "InitDLL" answer and what they were
 * given, how often "VRETerm" was called, and what the database contexts ("ZPContextExtended")
 * were asked.  kp180vm.dll is loaded through LoadLibraryW, so KpVmSyncControl binds the
 * entries by name.
 */
#ifndef KP_KPVMSYNC_H
#define KP_KPVMSYNC_H

#include "vmextlang.h"

#include <cstddef>
#include <type_traits>

/* The last call of "nVREInitEx": the record and the block as they came. */
struct STVmVreInitCall {
    int nCalls;                  /* how many calls since the last reset */
    VreApiRecord *pRecord;
    DWORD dwVersion;
    DWORD cbSize;
    INT nCallerValue;
    DWORD dwCallerValue2;
    BOOL bDirectoryGiven;        /* the wide directory was not null */
    WCHAR szDirectory[MAX_PATH + 1];
    BOOL bDirectoryAGiven;       /* the 8-bit directory was not null */
    BOOL bReservedZero;          /* the 20 reserved bytes were all 0 */
};

/* One call of "InitDLLEx" (bEx TRUE) or "InitDLL". */
struct STVmInitDllCall {
    BOOL bEx;
    HMODULE hCaller;
    int nKind;
    int nReserved;
};

typedef void (*PFN_KPVM_RESETSYNC)();
typedef void (*PFN_KPVM_SETINT)(int n);
typedef BOOL (*PFN_KPVM_GETVREINITCALL)(STVmVreInitCall *pCall);
typedef int (*PFN_KPVM_GETCOUNT)();
typedef int (*PFN_KPVM_GETINITDLLLOG)(STVmInitDllCall *pCalls, int nMax);
typedef size_t (*PFN_KPVM_GETCONTEXTLOG)(char *pszBuffer, size_t cbBuffer);
typedef void (*PFN_KPVM_SETOPENFAILURE)(DWORD dwCode, int nRecoveryAnswer);

/* Entry names and what each does:
 *   KpVm_ResetSync          answers back to their defaults, every record and log forgotten
 *                           (open contexts stay open and counted)
 *   KpVm_SetVreInitAnswer   what "nVREInitEx" answers (0)
 *   KpVm_GetVreInitCall     the last "nVREInitEx" call; FALSE when there was none
 *   KpVm_VreTermCount       "VRETerm" calls
 *   KpVm_SetLibShopRefused  non-zero: "nVREGetLibShop" gives no factory and answers 9
 *   KpVm_SetInitDllAnswer   what "InitDLLEx" and "InitDLL" answer (1)
 *   KpVm_GetInitDllLog      their calls, oldest first; answers the count (all without buffer)
 *   KpVm_GetContextLog      the slot calls of the database contexts, one UTF-8 line each
 *                           ("<slot> <argument> ..."), the newest within 4 MB, copied with its
 *                           NUL when it fits; answers the text's length without the NUL
 *   KpVm_LiveContexts       database objects (contexts, descriptions, accessors) created and
 *                           not yet released
 *   KpVm_SetOpenFailure     the next file open (slot 222 or 101) of any context fails with that
 *                           code (0: opens), and what a file repair (slot 295) answers from
 *                           then on (0: fails, the default) */
struct KpVmSyncControl {
    PFN_KPVM_RESETSYNC ResetSync = nullptr;
    PFN_KPVM_SETINT SetVreInitAnswer = nullptr;
    PFN_KPVM_GETVREINITCALL GetVreInitCall = nullptr;
    PFN_KPVM_GETCOUNT VreTermCount = nullptr;
    PFN_KPVM_SETINT SetLibShopRefused = nullptr;
    PFN_KPVM_SETINT SetInitDllAnswer = nullptr;
    PFN_KPVM_GETINITDLLLOG GetInitDllLog = nullptr;
    PFN_KPVM_GETCONTEXTLOG GetContextLog = nullptr;
    PFN_KPVM_GETCOUNT LiveContexts = nullptr;
    PFN_KPVM_SETOPENFAILURE SetOpenFailure = nullptr;

    bool Bind(HMODULE hVM)
    {
        if (!hVM)
            return false;
        bool ok = true;
        auto bind = [&](auto &pfn, const char *pszEntry) {
            pfn = reinterpret_cast<std::remove_reference_t<decltype(pfn)>>(GetProcAddressA(hVM, pszEntry));
            ok = ok && pfn != nullptr;
        };
        bind(ResetSync, "KpVm_ResetSync");
        bind(SetVreInitAnswer, "KpVm_SetVreInitAnswer");
        bind(GetVreInitCall, "KpVm_GetVreInitCall");
        bind(VreTermCount, "KpVm_VreTermCount");
        bind(SetLibShopRefused, "KpVm_SetLibShopRefused");
        bind(SetInitDllAnswer, "KpVm_SetInitDllAnswer");
        bind(GetInitDllLog, "KpVm_GetInitDllLog");
        bind(GetContextLog, "KpVm_GetContextLog");
        bind(LiveContexts, "KpVm_LiveContexts");
        bind(SetOpenFailure, "KpVm_SetOpenFailure");
        return ok;
    }
};

#endif /* KP_KPVMSYNC_H */
