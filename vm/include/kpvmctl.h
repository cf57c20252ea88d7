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

/* One request to the object factory: slot number (8, 12 or 14), class, module and name. */
struct STVmFactoryCall {
    int nSlot;
    DWORD dwClass;
    DWORD dwModule;
    WCHAR szName[64];
};

typedef void (*PFN_KPVM_RESET)();
typedef void (*PFN_KPVM_SETLANGUAGE)(int nLanguage);
typedef void (*PFN_KPVM_SETSERVICE)(int nService, INT_PTR value);
typedef void (*PFN_KPVM_SETASKANSWER)(int nAnswer);
typedef int (*PFN_KPVM_GETEXECUTIONLOG)(STVmExecutionCall *pCalls, int nMax);
typedef int (*PFN_KPVM_GETTEXTLOG)(STVmTextCall *pCalls, int nMax);
typedef int (*PFN_KPVM_GETFACTORYLOG)(STVmFactoryCall *pCalls, int nMax);
typedef void (*PFN_KPVM_CLEARLOGS)();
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

/* Entry names and what each does:
 *   KpVm_Reset               services back to their defaults, logs and injected failures cleared
 *   KpVm_SetLanguage         what VMSERVICE_LANGUAGE answers (12 at first)
 *   KpVm_SetService          what EXECUTION_GET_SERVICE answers for service n from now on
 *   KpVm_SetAskAnswer        what the first operation of service 9 answers (0 at first)
 *   KpVm_GetExecutionLog     Execution calls received, oldest first; answers the count
 *   KpVm_GetTextLog          text-service calls received, oldest first; answers the count
 *   KpVm_GetFactoryLog       object-factory requests, oldest first; answers the count
 *   KpVm_ClearLogs           forgets the three logs
 *   KpVm_LiveStringBlocks    shared-string blocks allocated and not yet freed
 *   KpVm_LiveProxyBlocks     memory-proxy blocks allocated and not yet released
 *   KpVm_FailStringAllocation  the allocator's call number nAfter+1 from now (allocate or
 *                            reallocate) fails with nCode, once
 *   KpVm_LoadComponent       LoadLibraryW of a component by name
 *   KpVm_FreeComponent       FreeLibrary of it
 *   KpVm_Start               EXECUTION_START with a start record of the given level, this
 *                            machine's module handle and, when asked, its object factory
 *   KpVm_Send                any code to the component's Execution, as the machine sends it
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
