/*
 * Control entries of the stand-in virtual machine, for tests and driver programs.
 *
 * kp180vm.dll is always loaded through LoadLibraryW, never linked, so this header gives the
 * entries' types and a small binder (KpVmControl) that looks them up by name.  Besides
 * scripting what the machine answers, the driver entries send a component exactly the
 * commands the virtual machine sends it (start record, stop, text services, command, ask,
 * call), and the logs report what the machine was asked.
 */
#ifndef KP_KPVMCTL_H
#define KP_KPVMCTL_H

#include "vmapi.h"

#include <cstddef>
#include <type_traits>

/* One Execution call that the machine received from a component. */
struct STVmExecutionCall {
    int nCode;
    INT_PTR p;
    INT_PTR q;
};

/* One call of the text service: the entry's slot number (1 = first), the locale passed (0 for
 * entries without one) and the flags passed. */
struct STVmTextCall {
    int nEntry;
    DWORD dwLocale;
    DWORD dwFlags;
};

/* One request to the object factory: slot number (8, 12 or 14), class, module and name; for
 * slot 14 also the interface version, the fourth word and the caller's module number. */
struct STVmFactoryCall {
    int nSlot;
    DWORD dwClass;
    DWORD dwModule;
    WCHAR szName[64];
    DWORD dwVersion;
    DWORD dwFourth;
    DWORD dwCallerModule;
};

typedef void (*PFN_KPVM_RESET)();
typedef void (*PFN_KPVM_SETLANGUAGE)(int nLanguage);
typedef void (*PFN_KPVM_SETSERVICE)(int nService, INT_PTR value);
typedef void (*PFN_KPVM_SETASKANSWER)(int nAnswer);
typedef int (*PFN_KPVM_GETEXECUTIONLOG)(STVmExecutionCall *pCalls, int nMax);
typedef int (*PFN_KPVM_GETTEXTLOG)(STVmTextCall *pCalls, int nMax);
typedef int (*PFN_KPVM_GETFACTORYLOG)(STVmFactoryCall *pCalls, int nMax);
typedef void (*PFN_KPVM_CLEARLOGS)();
typedef void (*PFN_KPVM_SETCALLLOGGING)(BOOL bOn);
typedef long (*PFN_KPVM_LIVEBLOCKS)();
typedef void (*PFN_KPVM_FAILALLOCATION)(int nAfter, int nCode);
typedef HMODULE (*PFN_KPVM_LOADCOMPONENT)(LPCWSTR pszName);
typedef BOOL (*PFN_KPVM_FREECOMPONENT)(HMODULE hComponent);
typedef INT_PTR (*PFN_KPVM_START)(HMODULE hComponent, DWORD dwLevel, DWORD dwStart1, DWORD dwStart2,
                                  BOOL bWithFactory);
typedef INT_PTR (*PFN_KPVM_SEND)(HMODULE hComponent, int nCode, INT_PTR p, INT_PTR q);

/* Message texts: the machine's message callback and the message commands it sends. */
typedef void (*PFN_KPVM_SETMESSAGETEXT)(DWORD dwMessageId, LPCWSTR pszText);
typedef void (*PFN_KPVM_CLEARMESSAGETEXTS)();
typedef int (*PFN_KPVM_GETMESSAGELOG)(DWORD *pIds, int nMax);
typedef int (*(*PFN_KPVM_GETMESSAGECALLBACK)())(DWORD dwMessageId, WCHAR *pBuffer, DWORD cchBuffer);
typedef INT_PTR (*PFN_KPVM_INSTALLMESSAGECALLBACK)(HMODULE hComponent, BOOL bNone);
typedef INT_PTR (*PFN_KPVM_GETCOMPONENTMESSAGE)(HMODULE hComponent, DWORD dwMessageId, WCHAR *pBuffer,
                                                DWORD cchBuffer, int *pnStored);
typedef INT_PTR (*PFN_KPVM_GETCOMPONENTMESSAGETYPE)(HMODULE hComponent, DWORD dwMessageId);

/* ---- The launcher's side of the machine ----------------------------------------------------
 *
 * The VR_ entries record every argument they receive and answer as the launch script says.
 * The script and the record are reachable two ways: in the process through the KpVm_ entries
 * below, and across processes through two environment variables read when the machine loads:
 *   KP_VM_SCRIPT  host path of a script file (format in LaunchScript.cpp: "key value" lines)
 *   KP_VM_REPORT  host path of the report file, rewritten whole (temporary file, then rename)
 *                 after every recorded call, so that it can be read at any moment
 * The report is the same text either way (format in LaunchReport.cpp and kpvmreport.h). */

/* When the end-of-initialisation callback given to VR_DonneFinInit is called. */
enum : int {
    VMINITDONE_AT_RUN = 0,     /* at the start of the run entry (default) */
    VMINITDONE_AT_DECLARE = 1, /* inside VR_DonneFinInit itself */
    VMINITDONE_NEVER = 2,      /* only when a test fires it (KpVm_FireInitDone) */
};

/* The application window that the run entries create, of class "KV7Wnd". */
enum : int {
    VMWINDOW_VISIBLE = 0, /* default */
    VMWINDOW_HIDDEN = 1,
    VMWINDOW_NONE = 2,
};

struct STVmLaunchScript {
    BOOL bRunAnswer;         /* what the run entries answer (1) */
    INT nExitCode;           /* the exit code they store (0) */
    BOOL bRefuseModuleList;  /* VR_ListeDLL_W refuses every list, readable, empty or null (0) */
    BOOL bRefuseExternal;    /* VR_ListeKVL_W answers 0 (0) */
    BOOL bRefuseProgram;     /* VR_DonneKVL_W answers 0 (0) */
    int nInitDone;           /* VMINITDONE_... (VMINITDONE_AT_RUN) */
    DWORD dwInitDoneFlag;    /* the flag passed to the callback (0) */
    int nWindow;             /* VMWINDOW_... (VMWINDOW_VISIBLE) */
    BOOL bHold;              /* the run holds until KpVm_ReleaseRun (0) */
    char szHoldFile[1024];   /* host path: the run holds until this file exists (empty: no) */
    DWORD dwHoldTimeoutMs;   /* a hold ends by itself after this long (60000) */
};

/* Where the run entry is: never entered, holding with its window up, or returned. */
enum : int {
    VMRUN_IDLE = 0,
    VMRUN_RUNNING = 1,
    VMRUN_ENDED = 2,
};

typedef void (*PFN_KPVM_GETLAUNCHSCRIPT)(STVmLaunchScript *pScript);
typedef void (*PFN_KPVM_SETLAUNCHSCRIPT)(const STVmLaunchScript *pScript);
typedef size_t (*PFN_KPVM_GETLAUNCHREPORT)(char *pszBuffer, size_t cbBuffer);
typedef void (*PFN_KPVM_CLEARLAUNCH)();
typedef int (*PFN_KPVM_GETRUNSTATE)(HWND *phwnd);
typedef void (*PFN_KPVM_RELEASERUN)();
typedef BOOL (*PFN_KPVM_FIREINITDONE)(DWORD dwFlag);

/* The launcher entries' controls (bound by BindLauncher):
 *   KpVm_GetLaunchScript   the script in force (the defaults, the file's, or the last set)
 *   KpVm_SetLaunchScript   replaces it; null puts the defaults back
 *   KpVm_GetLaunchReport   the report text (UTF-8 lines), copied with its NUL when it fits;
 *                          answers its length without the NUL
 *   KpVm_ClearLaunch       forgets the report, the callback and the run state (the script stays)
 *   KpVm_GetRunState       VMRUN_...; the run's window (or null) through phwnd when given
 *   KpVm_ReleaseRun        lets a holding run return (and every later run not hold)
 *   KpVm_FireInitDone      calls the end-of-initialisation callback now; 0 when none was given */
struct KpVmLauncherControl {
    PFN_KPVM_GETLAUNCHSCRIPT GetLaunchScript = nullptr;
    PFN_KPVM_SETLAUNCHSCRIPT SetLaunchScript = nullptr;
    PFN_KPVM_GETLAUNCHREPORT GetLaunchReport = nullptr;
    PFN_KPVM_CLEARLAUNCH ClearLaunch = nullptr;
    PFN_KPVM_GETRUNSTATE GetRunState = nullptr;
    PFN_KPVM_RELEASERUN ReleaseRun = nullptr;
    PFN_KPVM_FIREINITDONE FireInitDone = nullptr;

    bool BindLauncher(HMODULE hVM)
    {
        if (!hVM)
            return false;
        bool ok = true;
        auto bind = [&](auto &pfn, const char *pszEntry) {
            pfn = reinterpret_cast<std::remove_reference_t<decltype(pfn)>>(GetProcAddressA(hVM, pszEntry));
            ok = ok && pfn != nullptr;
        };
        bind(GetLaunchScript, "KpVm_GetLaunchScript");
        bind(SetLaunchScript, "KpVm_SetLaunchScript");
        bind(GetLaunchReport, "KpVm_GetLaunchReport");
        bind(ClearLaunch, "KpVm_ClearLaunch");
        bind(GetRunState, "KpVm_GetRunState");
        bind(ReleaseRun, "KpVm_ReleaseRun");
        bind(FireInitDone, "KpVm_FireInitDone");
        return ok;
    }
};

/* Entry names and what each does:
 *   KpVm_Reset               services back to their defaults, logs and injected failures cleared
 *   KpVm_SetLanguage         what VMSERVICE_LANGUAGE answers (12 at first)
 *   KpVm_SetService          what EXECUTION_GET_SERVICE answers for service n from now on
 *   KpVm_SetAskAnswer        what the first operation of service 9 answers (0 at first)
 *   KpVm_GetExecutionLog     Execution calls received, oldest first; answers the count
 *   KpVm_GetTextLog          text-service calls received, oldest first; answers the count
 *   KpVm_GetFactoryLog       object-factory requests, oldest first; answers the count
 *   KpVm_ClearLogs           forgets the three logs (and the painter's, kpvmpaint.h)
 *   KpVm_LiveStringBlocks    shared-string blocks allocated and not yet freed
 *   KpVm_LiveProxyBlocks     memory-proxy blocks allocated and not yet released
 *   KpVm_FailStringAllocation  the allocator's call number nAfter+1 from now (allocate or
 *                            reallocate) fails with nCode, once
 *   KpVm_LoadComponent       LoadLibraryW of a component by name, then its bInitVRConvFromVM
 *                            and bInitVRCalcFromVM (those it exports) with this machine's
 *                            handle and version 2; null when either refuses
 *   KpVm_FreeComponent       FreeLibrary of it
 *   KpVm_Start               EXECUTION_START with a start record of the given level, this
 *                            machine's module handle and, when asked, its object factory
 *   KpVm_Send                any code to the component's Execution, as the machine sends it
 *   KpVm_SetCallLogging      every log records (TRUE, the default) or none does, for a
 *                            benchmark's run; bound apart (GetProcAddressA), KpVm_Reset turns
 *                            logging back on
 */
struct KpVmControl {
    HMODULE hVM = nullptr;
    PFN_EXECUTION Execution = nullptr;
    PFN_QUERYPROXY pQueryProxy = nullptr;
    PFN_KPVM_RESET Reset = nullptr;
    PFN_KPVM_SETLANGUAGE SetLanguage = nullptr;
    PFN_KPVM_SETSERVICE SetService = nullptr;
    PFN_KPVM_SETASKANSWER SetAskAnswer = nullptr;
    PFN_KPVM_GETEXECUTIONLOG GetExecutionLog = nullptr;
    PFN_KPVM_GETTEXTLOG GetTextLog = nullptr;
    PFN_KPVM_GETFACTORYLOG GetFactoryLog = nullptr;
    PFN_KPVM_CLEARLOGS ClearLogs = nullptr;
    PFN_KPVM_LIVEBLOCKS LiveStringBlocks = nullptr;
    PFN_KPVM_LIVEBLOCKS LiveProxyBlocks = nullptr;
    PFN_KPVM_FAILALLOCATION FailStringAllocation = nullptr;
    PFN_KPVM_LOADCOMPONENT LoadComponent = nullptr;
    PFN_KPVM_FREECOMPONENT FreeComponent = nullptr;
    PFN_KPVM_START Start = nullptr;
    PFN_KPVM_SEND Send = nullptr;
    /* Message texts (bound by BindMessages, so that Load keeps its own list):
     *   KpVm_SetMessageText            the text the callback gives for an id (null removes it)
     *   KpVm_ClearMessageTexts         forgets every text and the record of asked ids
     *   KpVm_GetMessageLog             ids the callback was asked for, oldest first
     *   KpVm_GetMessageCallback        the callback itself
     *   KpVm_InstallMessageCallback    CommandeComposante(2) with the callback (or null)
     *   KpVm_GetComponentMessage       CommandeComposante(3); the record's result comes back too
     *   KpVm_GetComponentMessageType   CommandeComposante(4) */
    PFN_KPVM_SETMESSAGETEXT SetMessageText = nullptr;
    PFN_KPVM_CLEARMESSAGETEXTS ClearMessageTexts = nullptr;
    PFN_KPVM_GETMESSAGELOG GetMessageLog = nullptr;
    PFN_KPVM_GETMESSAGECALLBACK GetMessageCallback = nullptr;
    PFN_KPVM_INSTALLMESSAGECALLBACK InstallMessageCallback = nullptr;
    PFN_KPVM_GETCOMPONENTMESSAGE GetComponentMessage = nullptr;
    PFN_KPVM_GETCOMPONENTMESSAGETYPE GetComponentMessageType = nullptr;

    bool BindMessages()
    {
        if (!hVM)
            return false;
        bool ok = true;
        auto bind = [&](auto &pfn, const char *pszEntry) {
            pfn = reinterpret_cast<std::remove_reference_t<decltype(pfn)>>(GetProcAddressA(hVM, pszEntry));
            ok = ok && pfn != nullptr;
        };
        bind(SetMessageText, "KpVm_SetMessageText");
        bind(ClearMessageTexts, "KpVm_ClearMessageTexts");
        bind(GetMessageLog, "KpVm_GetMessageLog");
        bind(GetMessageCallback, "KpVm_GetMessageCallback");
        bind(InstallMessageCallback, "KpVm_InstallMessageCallback");
        bind(GetComponentMessage, "KpVm_GetComponentMessage");
        bind(GetComponentMessageType, "KpVm_GetComponentMessageType");
        return ok;
    }

    /* Loads the machine (by its device name) and binds every entry; false when any is missing. */
    bool Load(LPCWSTR pszName = u"kp180vm.dll")
    {
        hVM = LoadLibraryW(pszName);
        if (!hVM)
            return false;
        bool ok = true;
        auto bind = [&](auto &pfn, const char *pszEntry) {
            pfn = reinterpret_cast<std::remove_reference_t<decltype(pfn)>>(GetProcAddressA(hVM, pszEntry));
            ok = ok && pfn != nullptr;
        };
        bind(Execution, "Execution");
        bind(pQueryProxy, "pQueryProxy");
        bind(Reset, "KpVm_Reset");
        bind(SetLanguage, "KpVm_SetLanguage");
        bind(SetService, "KpVm_SetService");
        bind(SetAskAnswer, "KpVm_SetAskAnswer");
        bind(GetExecutionLog, "KpVm_GetExecutionLog");
        bind(GetTextLog, "KpVm_GetTextLog");
        bind(GetFactoryLog, "KpVm_GetFactoryLog");
        bind(ClearLogs, "KpVm_ClearLogs");
        bind(LiveStringBlocks, "KpVm_LiveStringBlocks");
        bind(LiveProxyBlocks, "KpVm_LiveProxyBlocks");
        bind(FailStringAllocation, "KpVm_FailStringAllocation");
        bind(LoadComponent, "KpVm_LoadComponent");
        bind(FreeComponent, "KpVm_FreeComponent");
        bind(Start, "KpVm_Start");
        bind(Send, "KpVm_Send");
        return ok;
    }

    void Unload()
    {
        if (hVM)
            FreeLibrary(hVM);
        hVM = nullptr;
    }
};

#endif /* KP_KPVMCTL_H */
