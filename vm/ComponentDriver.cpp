/*
 * The component driver of the stand-in machine: loads a component library and sends it the
 * commands the virtual machine sends, so that tests drive any component exactly as it is
 * driven on the device.  The start record carries this machine's own module handle, through
 * which the component binds back to the machine's Execution and services.
 */
#include "LibShop.h"
#include "VmState.h"

namespace {

PFN_EXECUTION pfnComponentExecution(HMODULE hComponent)
{
    if (!hComponent)
        return nullptr;
    /* Through the generic function pointer type, which the compiler accepts for any entry. */
    return reinterpret_cast<PFN_EXECUTION>(reinterpret_cast<void (*)()>(GetProcAddressA(hComponent, "Execution")));
}

} // namespace

KP_EXPORT HMODULE KpVm_LoadComponent(LPCWSTR pszName)
{
    if (!pszName)
        return nullptr;
    return LoadLibraryW(pszName);
}

KP_EXPORT BOOL KpVm_FreeComponent(HMODULE hComponent)
{
    if (!hComponent)
        return FALSE;
    return FreeLibrary(hComponent);
}

/* EXECUTION_START with a record of the given level; the component's answer, or 0 when it has
 * no Execution. */
KP_EXPORT INT_PTR KpVm_Start(HMODULE hComponent, DWORD dwLevel, DWORD dwStart1, DWORD dwStart2, BOOL bWithFactory)
{
    PFN_EXECUTION pfnExecution = pfnComponentExecution(hComponent);
    if (!pfnExecution)
        return 0;
    STExecutionStart start{};
    start.dwLevel = dwLevel;
    start.hVM = CXVmState::Instance().GetModule();
    start.dwStart1 = dwStart1;
    start.dwStart2 = dwStart2;
    start.pFactory = bWithFactory ? static_cast<IXLibShop *>(&CXVmLibShop::Instance()) : nullptr;
    return pfnExecution(EXECUTION_START, reinterpret_cast<INT_PTR>(&start), 0);
}

KP_EXPORT INT_PTR KpVm_Send(HMODULE hComponent, int nCode, INT_PTR p, INT_PTR q)
{
    PFN_EXECUTION pfnExecution = pfnComponentExecution(hComponent);
    if (!pfnExecution)
        return 0;
    return pfnExecution(nCode, p, q);
}
