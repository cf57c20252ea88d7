/*
 * The package installer's setup-library protocol, as the device's installer calls it: a package
 * may carry a setup library, which the installer loads and calls around the copy and removal of
 * the package's files.  Our own declarations of the four entries and their answers; the host
 * (platform/hosts) and the setup library both use them.
 *
 *   Install_Init    before the files are copied    CONTINUE or CANCEL
 *   Install_Exit    after they are copied          DONE; the five counts are the directories,
 *                                                  files, registry keys, registry values and
 *                                                  shortcuts the installer failed to make.
 *                                                  UNFINISHED: the device refused a write the
 *                                                  library's actions needed; the install is not
 *                                                  whole, and the installer calls Install_Exit
 *                                                  again at its next run
 *   Uninstall_Init  before the files are removed   CONTINUE or CANCEL
 *   Uninstall_Exit  after they are removed         DONE
 */
#ifndef KP_INSTALLER_H
#define KP_INSTALLER_H

#include "windows.h"

enum : int {
    INSTALL_INIT_CONTINUE = 0,
    INSTALL_INIT_CANCEL = 1,
    INSTALL_EXIT_DONE = 0,
    INSTALL_EXIT_UNFINISHED = 1,
    UNINSTALL_INIT_CONTINUE = 0,
    UNINSTALL_INIT_CANCEL = 1,
    UNINSTALL_EXIT_DONE = 0,
};

typedef int (*PFN_INSTALL_INIT)(HWND hwndParent, BOOL bFirstCall, BOOL bPreviouslyInstalled, LPCWSTR pszInstallDir);
typedef int (*PFN_INSTALL_EXIT)(HWND hwndParent, LPCWSTR pszInstallDir, WORD cFailedDirs, WORD cFailedFiles,
                                WORD cFailedRegKeys, WORD cFailedRegValues, WORD cFailedShortcuts);
typedef int (*PFN_UNINSTALL_INIT)(HWND hwndParent, LPCWSTR pszInstallDir);
typedef int (*PFN_UNINSTALL_EXIT)(HWND hwndParent);


#endif /* KP_INSTALLER_H */
