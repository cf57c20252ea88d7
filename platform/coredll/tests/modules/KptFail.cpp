/* kpt_fail.dll: a module whose DllMain refuses the process attach. */
#include "KptEvents.h"

KP_EXPORT BOOL DllMain(HINSTANCE, DWORD dwReason, LPVOID)
{
    KptRecordReason("fail", dwReason);
    return dwReason == DLL_PROCESS_ATTACH ? FALSE : TRUE;
}

KP_EXPORT INT_PTR KptFailAnswer()
{
    return 1;
}
