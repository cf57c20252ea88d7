/*
 * The glue's on-demand services (see GlueServices.h).
 */
#include "GlueServices.h"

#include "ComponentGlue.h"
#include "VmServices.h"

namespace {

// Every call here goes through one entry point, the Execution function that the component object
// keeps once the machine is bound. BoundExecution fetches it anew on each call, so an unbound
// component yields 0 or null instead of a jump through a null pointer. Attaching and detaching
// differ: they look up the entry of the module they are given.
PFN_EXECUTION BoundExecution()
{
    CXComponentObject *pObject = GetComponentObject();
    return pObject ? pObject->m_pfnVmExecution : nullptr;
}

} // namespace

INT_PTR nGlueVmService(int nService)
{
    PFN_EXECUTION pfn = BoundExecution();
    return pfn ? pfn(EXECUTION_GET_SERVICE, nService, 0) : 0;
}

INT_PTR nGlueVmService6() { return nGlueVmService(6); }
INT_PTR nGlueVmService11() { return nGlueVmService(11); }

HMODULE GetGlueVmModule()
{
    CXComponentObject *pObject = GetComponentObject();
    return pObject ? pObject->m_hVM : nullptr;
}

IXLibShop *GetGlueObjectFactory()
{
    // Only a non-null factory is kept, so a request made before binding leaves the pointer null
    // and the next call asks again.
    if (!gpVmObjectFactory)
        gpVmObjectFactory = reinterpret_cast<IXLibShop *>(nGlueVmService(VMSERVICE_OBJECT_FACTORY));
    return gpVmObjectFactory;
}

INT_PTR nGlueAttachModule(HMODULE hModule)
{
    PFN_EXECUTION pfn = hModule ? BindVmExecution(hModule) : nullptr;
    if (!pfn)
        return 1;
    STExecutionStart start = {20, nullptr, 4, 0, nullptr};
    return pfn(EXECUTION_START, reinterpret_cast<INT_PTR>(&start), 0);
}

INT_PTR nGlueDetachModule(HMODULE hModule)
{
    PFN_EXECUTION pfn = hModule ? BindVmExecution(hModule) : nullptr;
    return pfn ? pfn(EXECUTION_STOP, 0, 0) : 0;
}

INT_PTR nGlueRecordCall(DWORD dw1, DWORD dw2, DWORD dw3, DWORD dw4)
{
    PFN_EXECUTION pfn = BoundExecution();
    if (!pfn)
        return 0;
    // The record lives on this stack frame, so its address is good only until the call returns.
    DWORD adwRecord[4] = {dw1, dw2, dw3, dw4};
    return pfn(EXECUTION_RECORD_CALL, reinterpret_cast<INT_PTR>(adwRecord), 0);
}
