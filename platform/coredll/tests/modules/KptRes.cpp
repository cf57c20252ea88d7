/* kpt_res.dll: a module that carries resources (kpt_res.rc) and one entry point, so that the
 * resource tests read a real module's blob through the loader and from its file. */
#include <windows.h>

KP_EXPORT BOOL DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}

KP_EXPORT INT_PTR KptResAnswer()
{
    return 7;
}
