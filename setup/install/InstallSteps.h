/*
 * The steps the install flows hand to the registry snapshot, the install actions, the
 * data-modification runner and the framework expansion.  Each announces itself on the debugger
 * output (its name only: descriptor values may be secret) so that a run can be followed, and
 * does its work there.
 */
#ifndef KP_SETUP_INSTALLSTEPS_H
#define KP_SETUP_INSTALLSTEPS_H

#include "InstallDescriptor.h"

/* The name of a step on the debugger output, as one line (CR LF). */
void AnnounceInstallStep(const WCHAR *pszStep);

/* Registry snapshot of the framework key around an install. */
KP_EXPORT void SauveRegistre();
KP_EXPORT void RestaureRegistre();

/* Install actions.  Each answers 0 when the device refused a write it needed (the registry's or
 * the run-at-event table's store is full or failing), so that the flow does not answer a
 * package whole that is not; what the descriptor leaves out, or asks for in a form that is
 * not used, is no failure. */
BOOL WriteFrameworkPathKey(const CXInstallDescriptor *pDesc);
BOOL RegisterRunAtEvents(const CXInstallDescriptor *pDesc, BOOL bInstall);
BOOL InstallButtonKeys(const CXInstallDescriptor *pDesc);
BOOL UninstallButtonKeys(const CXInstallDescriptor *pDesc);
BOOL RegisterSyncObject(const CXInstallDescriptor *pDesc);
BOOL UnregisterSyncObject(const CXInstallDescriptor *pDesc);
BOOL DeleteApplicationKey(const CXInstallDescriptor *pDesc);
BOOL MigrateApplicationDataKey(const CXInstallDescriptor *pDesc);

/* The automatic data modifications of an application package. */
void RunDataModifications(const CXInstallDescriptor *pDesc);

/* One framework library shipped as a ZIP archive, expanded in place.  0 when the device refused
 * a step (a rename, the extraction's temporary file, the archive's delete): the library is then
 * left whole as the archive, or expanded with its archive beside it, for the next expansion to
 * take up.  An archive that holds no such entry, or whose entry does not extract, is no
 * failure: it is left as the package shipped it. */
BOOL ExpandFrameworkArchive(const WCHAR *pszDirectory, const WCHAR *pszName);

/* Takes up in the directory what expansions cut short by a kill left: a library still under its
 * archive's name gets its own back (and is expanded again), the archive of a library already
 * expanded and the extractions' temporary files go.  Called under the scratch lock.  0 when the
 * device refused one of these steps. */
BOOL TakeUpCutExpansions(const WCHAR *pszDirectory);

/* _DecompresseFramework's work: 0 when a library is not left expanded because the device
 * refused a step. */
BOOL bExpandFrameworkArchives();

#endif /* KP_SETUP_INSTALLSTEPS_H */
