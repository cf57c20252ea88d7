/*
 * A module without "Execution", for the driver's refusal path: starting it must answer 0
 * without calling anything.
 */
#include "windows.h"

KP_EXPORT BOOL DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}

KP_EXPORT int nBareModuleVersion()
{
    return 1;
}
