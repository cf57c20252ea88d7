/*
 * A resource carrier for the launcher tests: a library holding a launcher's resource script
 * (and nothing else of note), which the tests patch like a launcher and hand to the application
 * object as its module.
 */
#include <windows.h>

KP_EXPORT int KptLauncher_Marker() { return 1; }
KP_EXPORT BOOL DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
