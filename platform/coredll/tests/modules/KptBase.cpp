/* kpt_base.dll: a library that defines "Execution" (a name every component also has) and a
 * DllMain; kpt_user.dll links it. */
#include "KptEvents.h"

KP_EXPORT BOOL DllMain(HINSTANCE, DWORD dwReason, LPVOID)
{
    KptRecordReason("base", dwReason);
    return TRUE;
}

KP_EXPORT INT_PTR Execution()
{
    return 7;
}
