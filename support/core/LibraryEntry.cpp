/*
 * The DLL entry shared by the libraries of the system: process attach runs the library's own
 * bInitLibrary, process detach its TermLibrary, every other reason is accepted as is.  Kept
 * apart from the protocol glue so that a program, which has no DLL entry, does not pull it in.
 */
#include "ComponentGlue.h"

BOOL DllMainLibrary(HINSTANCE hModule, DWORD dwReason, LPVOID)
{
    switch (dwReason) {
    case DLL_PROCESS_ATTACH:
        return bInitLibrary(hModule);
    case DLL_PROCESS_DETACH:
        TermLibrary();
        return TRUE;
    default:
        return TRUE;
    }
}
