/*
 * The stand-in machine's framework objects as a component's handlers make them through the
 * call interface (vmcall.h, slots 150 to 152): contact cards (module 10, class 164), position
 * values and the text members set on them, for tests.
 *
 *   KpVm_GetFrameworkLog    what was made and set, oldest first (without a buffer: how many)
 *   KpVm_FailFrameworkObjects  slots 150 and 151 make nothing from now (FALSE: they make again)
 *   KpVm_LiveFrameworkObjects  objects made and not yet released
 * KpVm_ClearLangLog forgets the log and the switch.
 */
#ifndef KP_KPVMFRAMEWORK_H
#define KP_KPVMFRAMEWORK_H

#include "vmapi.h"

#include <type_traits>

/* One logged call.  nSlot 150: a new object (nModule, nMember = the class; nObject its number
 * from 1, 0 when none was made); 151: a new value (szText the type name, nObject as for 150);
 * 152: a text member (nModule, nMember, nIndex, szText; nObject the object it went to, 0 for
 * the module itself); 1: a numeric member of object nObject (nMember, dValue). */
struct STVmFrameworkCall {
    int nSlot;
    int nObject;
    int nModule;
    int nMember;
    int nIndex;
    double dValue;
    WCHAR szText[64];
};

typedef int (*PFN_KPVM_GETFRAMEWORKLOG)(STVmFrameworkCall *pCalls, int nMax);
typedef void (*PFN_KPVM_FAILFRAMEWORKOBJECTS)(BOOL bFail);
typedef long (*PFN_KPVM_LIVEFRAMEWORKOBJECTS)();

struct KpVmFrameworkControl {
    PFN_KPVM_GETFRAMEWORKLOG GetFrameworkLog = nullptr;
    PFN_KPVM_FAILFRAMEWORKOBJECTS FailFrameworkObjects = nullptr;
    PFN_KPVM_LIVEFRAMEWORKOBJECTS LiveFrameworkObjects = nullptr;

    bool Bind(HMODULE hVM)
    {
        bool bOk = hVM != nullptr;
        auto bind = [&](auto &pfn, const char *pszName) {
            pfn = reinterpret_cast<std::remove_reference_t<decltype(pfn)>>(
                reinterpret_cast<void (*)()>(GetProcAddressA(hVM, pszName)));
            bOk = bOk && pfn != nullptr;
        };
        bind(GetFrameworkLog, "KpVm_GetFrameworkLog");
        bind(FailFrameworkObjects, "KpVm_FailFrameworkObjects");
        bind(LiveFrameworkObjects, "KpVm_LiveFrameworkObjects");
        return bOk;
    }
};

#endif /* KP_KPVMFRAMEWORK_H */
