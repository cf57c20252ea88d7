/*
 * The stand-in machine's language side, for tests: the call interface it hands a component's
 * handlers and accessors, its built-in functions, the reader of a component's declaration
 * tables, and entries that create objects, call functions and read or write properties through
 * those tables exactly as the machine does.
 *
 *   KpVm_RunBuiltin        runs built-in 297 (URL encoding), 334 (date) or 335 (date-time) on a
 *                          text; 1 and the answer (NUL-terminated, cut to the buffer) or 0
 *   KpVm_FailBuiltin       built-in n fails from now on (0: none fails)
 *   KpVm_CallInterface     the call interface itself, for a library's routines driven directly
 *   KpVm_ReadDeclarations  reads and checks a loaded component's tables, gives every type a
 *                          distinct non-zero run-time identifier; the number of types, or -1 with
 *                          the reason in the buffer
 *   KpVm_TypeIdOf          the identifier given to a type (by its member identifier), or 0
 *   KpVm_CreateObject      the type's create method: the object's VM-facing interface, or 0
 *   KpVm_CopyObject        the type's copy (target, source interfaces); its answer
 *   KpVm_DestroyObject     the type's destroy; its answer
 *   KpVm_CallFunction      overload row nRow of function dwFunction with typed arguments; the
 *                          connection form works on pObject (a created object), the free form
 *                          gets the component's pQueryProxy(60); the handler's answer
 *   KpVm_GetProperty       a property's getter (simple or object) on an object; for an array
 *                          property, its accessor's answer (the view, with one reference)
 *   KpVm_SetProperty       a property's setter (slot 1 or 2) with one typed value
 *   KpVm_FieldCall         slot 7 (read into the machine's holder), 9 (write from its source),
 *                          10 (write from a text value), 11 or 12 (enumerate to its callback) of
 *                          a field-value array property (vmfieldvalues.h); texts read or the
 *                          "name=value" lines enumerated come back in pszOut; the access and
 *                          the slot share one service object, kept as a function call's is
 *   KpVm_KeepCallService   TRUE: the service object a function call hands its handler (its
 *                          error included) is kept until the next call; FALSE lets it go and
 *                          stops keeping (before the component is freed)
 *   KpVm_CallService       that kept service object (the component's IXGglComponentProxy), or null
 *   KpVm_GetResultLog      the values handed over through slots 200 and 149, oldest first
 *   KpVm_ClearLangLog      forgets that log and the built-in calls
 *   KpVm_LiveArrays        arrays made through slot 216 and not yet released
 *   KpVm_ArrayInfo         an array's element type, count and whether it holds references
 *   KpVm_GetCompanionLog   what the companions of language objects were asked, oldest first:
 *                          their creation through service 9 and every call they received
 *   KpVm_LiveCompanions    companions made and not yet released
 *   KpVm_FailCompanions    service 9 makes no companion from now on (FALSE: it makes them again)
 *                          KpVm_ClearLangLog forgets the companion log and this switch too
 */
#ifndef KP_KPVMLANG_H
#define KP_KPVMLANG_H

#include "vmapi.h"

#include <cstdint>
#include <type_traits>

/* One argument as a test gives it; the machine makes the native form the code asks for
 * (0x10 texts become shared strings of the machine's allocator, released after the call; a text
 * list, 0x3A, is built from psz holding its texts one after another, each ended by a NUL and the
 * list by an empty text, or taken as the STVmTextList that p points at). */
struct STVmLangArg {
    DWORD dwCode;
    int64_t n;
    double d;
    const WCHAR *psz;
    void *p;
};

/* One value handed to the machine: the slot (200 or 149), the code and the value's bytes. */
struct STVmLangResult {
    int nSlot;
    DWORD dwCode;
    DWORD cb;
    uint8_t ab[16];
    WCHAR szText[64]; /* for a 0x10 or 0x13 handle: its content (cut), when it has one */
};

/* One call a companion received.  nSlot: 0 its creation (an: error, argument; answer: the
 * companion, null when none was made), 1 release, 2 touch, 3 call (an: value, argument, error),
 * 5 native object (an: type identifier and the two values; answer 1 when the object is of that
 * type), 6 value of the object (an: type identifier, size, the two values).  nCompanion numbers
 * the companions from 1 in the order they were made (0: none was made). */
struct STVmCompanionCall {
    int nCompanion;
    int nSlot;
    INT_PTR pObject; /* the object's VM-facing interface */
    INT_PTR an[4];
    INT_PTR nAnswer;
};

struct STVmArrayInfo {
    DWORD dwTypeId;
    int nCount;
    int nHoldsReferences;
};

typedef int (*PFN_KPVM_RUNBUILTIN)(int nFunction, const WCHAR *pszArgument, WCHAR *pszOut, int cchOut);
typedef void (*PFN_KPVM_FAILBUILTIN)(int nFunction);
class IXVmCall;
typedef IXVmCall *(*PFN_KPVM_CALLINTERFACE)();
typedef int (*PFN_KPVM_READDECLARATIONS)(HMODULE hComponent, char *pszError, int cbError);
typedef DWORD (*PFN_KPVM_TYPEIDOF)(DWORD dwTypeMember);
typedef INT_PTR (*PFN_KPVM_CREATEOBJECT)(DWORD dwTypeMember);
typedef INT_PTR (*PFN_KPVM_COPYOBJECT)(DWORD dwTypeMember, INT_PTR pTarget, INT_PTR pSource);
typedef INT_PTR (*PFN_KPVM_DESTROYOBJECT)(DWORD dwTypeMember, INT_PTR pObject);
typedef INT_PTR (*PFN_KPVM_CALLFUNCTION)(DWORD dwFunction, int nRow, INT_PTR pObject, const STVmLangArg *pArgs,
                                         int nArgs);
typedef void (*PFN_KPVM_KEEPCALLSERVICE)(BOOL bKeep);
typedef void *(*PFN_KPVM_CALLSERVICE)();
typedef INT_PTR (*PFN_KPVM_GETPROPERTY)(DWORD dwMember, INT_PTR pObject);
typedef INT_PTR (*PFN_KPVM_FIELDCALL)(DWORD dwMember, INT_PTR pObject, int nSlot, const WCHAR *pszName,
                                      const WCHAR *pszValue, WCHAR *pszOut, int cchOut);
typedef INT_PTR (*PFN_KPVM_SETPROPERTY)(DWORD dwMember, INT_PTR pObject, int nSlot, const STVmLangArg *pValue);
typedef int (*PFN_KPVM_GETRESULTLOG)(STVmLangResult *pResults, int nMax);
typedef void (*PFN_KPVM_CLEARLANGLOG)();
typedef long (*PFN_KPVM_LIVEARRAYS)();
typedef BOOL (*PFN_KPVM_ARRAYINFO)(INT_PTR pArray, STVmArrayInfo *pInfo);
typedef int (*PFN_KPVM_GETCOMPANIONLOG)(STVmCompanionCall *pCalls, int nMax);
typedef long (*PFN_KPVM_LIVECOMPANIONS)();
typedef void (*PFN_KPVM_FAILCOMPANIONS)(BOOL bFail);

struct KpVmLangControl {
    PFN_KPVM_RUNBUILTIN RunBuiltin = nullptr;
    PFN_KPVM_FAILBUILTIN FailBuiltin = nullptr;
    PFN_KPVM_CALLINTERFACE CallInterface = nullptr;
    PFN_KPVM_READDECLARATIONS ReadDeclarations = nullptr;
    PFN_KPVM_TYPEIDOF TypeIdOf = nullptr;
    PFN_KPVM_CREATEOBJECT CreateObject = nullptr;
    PFN_KPVM_COPYOBJECT CopyObject = nullptr;
    PFN_KPVM_DESTROYOBJECT DestroyObject = nullptr;
    PFN_KPVM_CALLFUNCTION CallFunction = nullptr;
    PFN_KPVM_KEEPCALLSERVICE KeepCallService = nullptr;
    PFN_KPVM_CALLSERVICE CallService = nullptr;
    PFN_KPVM_GETPROPERTY GetProperty = nullptr;
    PFN_KPVM_SETPROPERTY SetProperty = nullptr;
    PFN_KPVM_FIELDCALL FieldCall = nullptr;
    PFN_KPVM_GETRESULTLOG GetResultLog = nullptr;
    PFN_KPVM_CLEARLANGLOG ClearLangLog = nullptr;
    PFN_KPVM_LIVEARRAYS LiveArrays = nullptr;
    PFN_KPVM_ARRAYINFO ArrayInfo = nullptr;
    PFN_KPVM_GETCOMPANIONLOG GetCompanionLog = nullptr;
    PFN_KPVM_LIVECOMPANIONS LiveCompanions = nullptr;
    PFN_KPVM_FAILCOMPANIONS FailCompanions = nullptr;

    /* Binds every entry from a loaded machine; false when one is missing. */
    bool Bind(HMODULE hVM)
    {
        bool bOk = hVM != nullptr;
        auto bind = [&](auto &pfn, const char *pszName) {
            pfn = reinterpret_cast<std::remove_reference_t<decltype(pfn)>>(
                reinterpret_cast<void (*)()>(GetProcAddressA(hVM, pszName)));
            bOk = bOk && pfn != nullptr;
        };
        bind(RunBuiltin, "KpVm_RunBuiltin");
        bind(FailBuiltin, "KpVm_FailBuiltin");
        bind(CallInterface, "KpVm_CallInterface");
        bind(ReadDeclarations, "KpVm_ReadDeclarations");
        bind(TypeIdOf, "KpVm_TypeIdOf");
        bind(CreateObject, "KpVm_CreateObject");
        bind(CopyObject, "KpVm_CopyObject");
        bind(DestroyObject, "KpVm_DestroyObject");
        bind(CallFunction, "KpVm_CallFunction");
        bind(KeepCallService, "KpVm_KeepCallService");
        bind(CallService, "KpVm_CallService");
        bind(GetProperty, "KpVm_GetProperty");
        bind(SetProperty, "KpVm_SetProperty");
        bind(FieldCall, "KpVm_FieldCall");
        bind(GetResultLog, "KpVm_GetResultLog");
        bind(ClearLangLog, "KpVm_ClearLangLog");
        bind(LiveArrays, "KpVm_LiveArrays");
        bind(ArrayInfo, "KpVm_ArrayInfo");
        bind(GetCompanionLog, "KpVm_GetCompanionLog");
        bind(LiveCompanions, "KpVm_LiveCompanions");
        bind(FailCompanions, "KpVm_FailCompanions");
        return bOk;
    }
};

#endif /* KP_KPVMLANG_H */
