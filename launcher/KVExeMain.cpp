/*
 * The launcher program's entry: what a C run time's start-up does on the device, calling
 * WinMain with the program's own module handle, no previous instance, the command line after
 * the program name and the normal show command.  The process ends with WinMain's exit code.
 */
#include "LauncherApp.h"

int main()
{
    return WinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOWNORMAL);
}
