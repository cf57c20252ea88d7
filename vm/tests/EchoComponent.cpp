/*
 * A minimal component for the machine's driver tests.  It keeps a copy of the last start
 * record it received and answers EXECUTION_START with 1 when the record's machine handle
 * leads back to a machine "Execution" (as a real component binds), 0 otherwise.  Every other
 * code answers p + q, so a test can see that KpVm_Send passed its arguments through.
 */
#include "vmapi.h"

namespace {

STExecutionStart g_lastStart;

} // namespace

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
