/* kpt_plain.dll: a module with a DllMain that records its calls and one entry point. */
#include "KptEvents.h"

KP_EXPORT BOOL DllMain(HINSTANCE, DWORD dwReason, LPVOID)
{
    KptRecordReason("plain", dwReason);
    return TRUE;
}

KP_EXPORT INT_PTR KptPlainAnswer()
{
    return 42;
}
