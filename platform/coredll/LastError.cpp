/*
 * The last error: one value per thread, as on the device.  Every entry point of this library
 * that fails leaves its Win32 code here, and callers in any module of the process read it back
 * through the same copy because coredll.dll is loaded once.
 */
#include <windows.h>

namespace {
thread_local DWORD tls_dwLastError = ERROR_SUCCESS;
}

extern "C" DWORD GetLastError(void)
{
    return tls_dwLastError;
}

extern "C" void SetLastError(DWORD dwError)
{
    tls_dwLastError = dwError;
}
