/*
 * The component driver of the stand-in machine: loads a component library and sends it the
 * commands the virtual machine sends, so that tests drive any component exactly as it is
 * driven on the device.  The start record carries this machine's own module handle, through
 * which the component binds back to the machine's Execution and services.
 *
 * Loading a component also hands it this machine's conversion and operator entries, as the
 * machine does before it first starts a component: a library that exports bInitVRConvFromVM
 * (every component) or bInitVRCalcFromVM (the compiler and the automated tests) is given this
 * machine's module handle and binding version.  Without them a compiler loaded here could fold
 * no constant expression and make no numeric constant.  A component that refuses the binding
 * cannot run on this machine and is not loaded.
 */
#include "LibShop.h"
#include "VmState.h"

namespace {

/* The binding version this machine offers and the oldest one it accepts of a component. */
enum : int { BINDING_VERSION = 2, BINDING_MIN_VERSION = 2 };

typedef BOOL (*PFN_BINDFROMVM)(HMODULE hVM, int nVersion, int nMinVersion);

/* Calls the component's binding export of that name when it has one: false only when the
 * export is there and refuses. */
bool bBindExport(HMODULE hComponent, const char *pszExport)
{
    auto pfnBind = reinterpret_cast<PFN_BINDFROMVM>(reinterpret_cast<void (*)()>(GetProcAddressA(hComponent, pszExport)));
    if (!pfnBind)
        return true;
    return pfnBind(CXVmState::Instance().GetModule(), BINDING_VERSION, BINDING_MIN_VERSION) != FALSE;
}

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
    HMODULE hComponent = LoadLibraryW(pszName);
    if (!hComponent)
        return nullptr;
    if (!bBindExport(hComponent, "bInitVRConvFromVM") || !bBindExport(hComponent, "bInitVRCalcFromVM")) {
        FreeLibrary(hComponent);
        SetLastError(ERROR_DLL_INIT_FAILED);
        return nullptr;
    }
    return hComponent;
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
