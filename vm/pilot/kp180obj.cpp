/*
 * A stand-in for the framework's module 1 as the test runner meets it: the runner asks the
 * factory for it when it binds the "ObjGate" gate and names its file in its version messages.
 * It does nothing else.
 */
#include "windows.h"

KP_EXPORT int KpObj_ModuleNumber() { return 1; }

KP_EXPORT BOOL DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
