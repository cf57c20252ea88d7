/*
 * A minimal component for the machine's driver tests.  It keeps a copy of the last start
 * record it received and answers EXECUTION_START with 1 when the record's machine handle
 * leads back to a machine "Execution" (as a real component binds), 0 otherwise.  Every other
 * code answers p + q, so a test can see that KpVm_Send passed its arguments through.  Its two
 * binding exports record what the machine handed them; the calculation binding refuses while
 * KP_ECHO_REFUSE_BINDING is set, as a component that cannot run on the machine does.
 */
#include "vmapi.h"

#include <cstdlib>

namespace {

STExecutionStart g_lastStart;

/* The machine's arguments of each binding export, in the order the calls came. */
struct STBindingCall {
    HMODULE hVM;
    int nVersion;
    int nMinVersion;
    int nExport; /* 1 conversion, 2 calculation */
};
STBindingCall g_aBindings[4];
int g_nBindings = 0;

BOOL RecordBinding(int nExport, HMODULE hVM, int nVersion, int nMinVersion)
{
    if (g_nBindings < 4)
        g_aBindings[g_nBindings] = STBindingCall{hVM, nVersion, nMinVersion, nExport};
    g_nBindings++;
    return nExport == 2 && std::getenv("KP_ECHO_REFUSE_BINDING") ? FALSE : TRUE;
}

} // namespace

KP_EXPORT BOOL bInitVRConvFromVM(HMODULE hVM, int nVersion, int nMinVersion)
{
    return RecordBinding(1, hVM, nVersion, nMinVersion);
}

KP_EXPORT BOOL bInitVRCalcFromVM(HMODULE hVM, int nVersion, int nMinVersion)
{
    return RecordBinding(2, hVM, nVersion, nMinVersion);
}

/* The count of binding calls; the first four into the array (module, version, minimum version,
 * export: four words each). */
KP_EXPORT int EchoComponent_GetBindings(INT_PTR *pOut)
{
    for (int i = 0; i < g_nBindings && i < 4 && pOut; i++) {
        pOut[4 * i] = reinterpret_cast<INT_PTR>(g_aBindings[i].hVM);
        pOut[4 * i + 1] = g_aBindings[i].nVersion;
        pOut[4 * i + 2] = g_aBindings[i].nMinVersion;
        pOut[4 * i + 3] = g_aBindings[i].nExport;
    }
    return g_nBindings;
}

KP_EXPORT BOOL DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}

KP_EXPORT INT_PTR Execution(int nCode, INT_PTR p, INT_PTR q)
{
    if (nCode != EXECUTION_START)
        return p + q;
    const auto *pStart = reinterpret_cast<const STExecutionStart *>(p);
    if (!pStart)
        return 0;
    g_lastStart = *pStart;
    return pStart->hVM && GetProcAddressA(pStart->hVM, "Execution") ? 1 : 0;
}

KP_EXPORT void EchoComponent_GetLastStart(STExecutionStart *pOut)
{
    if (pOut)
        *pOut = g_lastStart;
}
