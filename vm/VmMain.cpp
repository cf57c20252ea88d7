/*
 * Entry of the stand-in virtual machine kp180vm.dll: the module entry, the machine's
 * "Execution" channel and "pQueryProxy".
 *
 * Libraries reach the machine only through these names, looked up in the module handle that
 * the start record carries.  Execution logs every call it receives, answers the service
 * queries (a scripted answer wins over the default), takes the unload notice, and answers 0 to
 * anything else, as a machine that does not know a code would.
 */
#include "AskService.h"
#include "IcuLifetime.h"
#include "LibShop.h"
#include "MemoryProxy.h"
#include "StringAllocator.h"
#include "TestRunnerObjects.h"
#include "TextService.h"
#include "ValueListService.h"
#include "VmState.h"

#include <climits>

namespace {

/* Default answers of the services that components keep but no library reads. */
constexpr INT_PTR kService1Default = 6;
constexpr INT_PTR kService5Default = 6;

/* The level the machine announces: above the libraries' built-in 18, so that they raise it. */
constexpr INT_PTR kMaxSizeLevel = 24;

const char16_t kProductName[] = u"Corvan";

/* Services are handed out as interface pointers: the caller casts the answer back to the
 * interface type, so the address must be that of the interface sub-object. */
template <typename T>
INT_PTR AsService(T &object)
{
    return reinterpret_cast<INT_PTR>(static_cast<void *>(&object));
}

INT_PTR nDefaultService(int nService)
{
    switch (nService) {
    case 1:
        return kService1Default;
    case VMSERVICE_LANGUAGE:
        return CXVmState::Instance().nGetLanguage();
    case VMSERVICE_PRODUCT_NAME:
        return reinterpret_cast<INT_PTR>(kProductName);
    case 5:
        return kService5Default;
    case VMSERVICE_OBJECT_FACTORY:
        return AsService(static_cast<IXLibShop &>(CXVmLibShop::Instance()));
    case VMSERVICE_MAX_SIZE:
        return kMaxSizeLevel;
    case VMSERVICE_ASK:
        /* One object for both roles of the service: the ask in slot 0, companions in slot 1. */
        return AsService(static_cast<IXVmCompanionFactory &>(CXVmAskService::Instance()));
    case VMSERVICE_TEXT:
        return AsService(static_cast<IXTextService &>(CXVmTextService::Instance()));
    case VMSERVICE_STRING_ALLOCATOR:
        return AsService(static_cast<IXStringAllocator &>(CXVmStringAllocator::Instance()));
    case VMSERVICE_VALUE_LIST:
        return AsService(static_cast<IXValueListService &>(CXVmValueListService::Instance()));
    case VMSERVICE_FUNCTION_TABLE:
        return nVmFunctionTableService();
    default:
        return 0; /* 4, 10, 14 and every unknown service */
    }
}

INT_PTR nAnswerService(INT_PTR p)
{
    if (p < INT_MIN || p > INT_MAX)
        return 0;
    int nService = static_cast<int>(p);
    INT_PTR scripted = 0;
    if (CXVmState::Instance().bGetScriptedService(nService, &scripted))
        return scripted;
    return nDefaultService(nService);
}

} // namespace

KP_EXPORT BOOL DllMain(HINSTANCE hinst, DWORD dwReason, LPVOID)
{
    if (dwReason == DLL_PROCESS_ATTACH) {
        CXVmState::Instance().SetModule(hinst);
        PinIcuLibraries();
    }
    return TRUE;
}

KP_EXPORT INT_PTR Execution(int nCode, INT_PTR p, INT_PTR q)
{
    CXVmState::Instance().m_executionLog.Add(STVmExecutionCall{nCode, p, q});
    switch (nCode) {
    case EXECUTION_GET_SERVICE:
        return nAnswerService(p);
    case EXECUTION_COMPONENT_UNLOADED:
        return 1;
    default:
        return 0;
    }
}

KP_EXPORT void *pQueryProxy(int nId)
{
    if (nId == PROXY_MEMORY)
        return static_cast<IXMemoryProxy *>(&CXVmMemoryProxy::Instance());
    return nullptr;
}
