/*
 * Control entries of the launcher side of the machine (KpVm_*Launch*, KpVm_*Run*): set the
 * launch script, read the report, see and end the run.  Their meaning is documented with
 * their types in kpvmctl.h.
 */
#include "LaunchState.h"

KP_EXPORT void KpVm_GetLaunchScript(STVmLaunchScript *pScript)
{
    if (pScript)
        *pScript = CXLaunchState::Instance().Script();
}

KP_EXPORT void KpVm_SetLaunchScript(const STVmLaunchScript *pScript)
{
    CXLaunchState::Instance().SetScript(pScript);
}

KP_EXPORT size_t KpVm_GetLaunchReport(char *pszBuffer, size_t cbBuffer)
{
    return CXLaunchState::Instance().m_report.Copy(pszBuffer, cbBuffer);
}

KP_EXPORT void KpVm_ClearLaunch()
{
    try {
        CXLaunchState::Instance().Clear();
    } catch (...) {
    }
}

KP_EXPORT int KpVm_GetRunState(HWND *phwnd)
{
    return CXLaunchState::Instance().nRunState(phwnd);
}

KP_EXPORT void KpVm_ReleaseRun()
{
    CXLaunchState::Instance().Release();
}

KP_EXPORT BOOL KpVm_FireInitDone(DWORD dwFlag)
{
    try {
        return CXLaunchState::Instance().bFireInitDone(dwFlag, "test") ? TRUE : FALSE;
    } catch (...) {
        return FALSE;
    }
}
