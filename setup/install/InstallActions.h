/*
 * The install actions' own pieces: the hardware-button keys and the names the actions write
 * under.  The actions themselves are declared with the other install steps (InstallSteps.h).
 */
#ifndef KP_SETUP_INSTALLACTIONS_H
#define KP_SETUP_INSTALLACTIONS_H

#include "InstallDescriptor.h"

extern const WCHAR kszSyncObjectsKey[];  /* HKLM, a subkey per synchronised application */
extern const WCHAR kszButtonKeyPrefix[]; /* HKLM, "...\40C" followed by 1, 2, 3 ... */

/* The platform's factory command of hardware buttons 1 to 5 (row 0 is button 1). */
extern const WCHAR kaszButtonFactoryCommands[INSTALL_BUTTON_COUNT][INSTALL_TEXT_CHARS];

/* The key (pszKeyPath, 260 characters + 1) whose ResetCmd is button n's factory command (n
 * counts from 0); 0 when the keys run out or one holds an empty ResetCmd first. */
BOOL FindButtonKey(const CXInstallDescriptor *pDesc, int n, WCHAR *pszKeyPath);
/* The key's default value back to its ResetCmd, with its type; 0 when the registry refused the
 * write. */
BOOL RestoreButtonDefault(const CXInstallDescriptor *pDesc, const WCHAR *pszKeyPath);
/* The key's default value to the command in quote characters, "<REPINST>" expanded (REG_SZ);
 * nothing (and 1) when the result would pass 260 characters or the command holds a quote
 * character; 0 when the registry refused the write. */
BOOL SetButtonCommand(const CXInstallDescriptor *pDesc, const WCHAR *pszKeyPath, const WCHAR *pszCommand);

#endif /* KP_SETUP_INSTALLACTIONS_H */
