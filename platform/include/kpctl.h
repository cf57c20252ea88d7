/*
 * Control interface of the device stand-in, for tests and the driver programs only.
 *
 * The device's code never calls these: they set up the world it runs in (where the device's
 * file system lives, which program is "running") and map device paths to host paths so that
 * tests can lay out fixtures.  Later additions (clock, time zone, platform version,
 * message-box script, process table, logs) join this header.
 */
#ifndef KP_KPCTL_H
#define KP_KPCTL_H

#include "windows.h"

extern "C" {

/* The host directory that holds the device's file system.  Starts as $KP_DEVICE_ROOT, or the
 * build's device image when that variable is not set.  Answers the length written (without the
 * NUL), or the size needed when the buffer is too small. */
KP_COREDLL_API size_t KpCtl_GetDeviceRoot(char *pszBuffer, size_t cbBuffer);
KP_COREDLL_API BOOL KpCtl_SetDeviceRoot(const char *pszHostDir);

/* The device path of the running program (for its directory in the module search and for
 * GetModuleFileNameW(NULL)).  Default: the executable's own device path when it lies inside the
 * device root, else "\Windows\<executable name>".  A null path restores that default. */
KP_COREDLL_API BOOL KpCtl_SetProgramPath(LPCWSTR pszDevicePath);

/* Host path of a device path ("\Windows\win.ini"), with the case-insensitive lookup of each
 * existing component; components that do not exist are kept as given.  ".." stops at the
 * root.  Answers the length written, 0 on failure, or the size needed when the buffer is too
 * small. */
KP_COREDLL_API size_t KpCtl_HostPath(LPCWSTR pszDevicePath, char *pszBuffer, size_t cbBuffer);

} /* extern "C" */

#endif /* KP_KPCTL_H */
