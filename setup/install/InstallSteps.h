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

/* Install actions. */
void WriteFrameworkPathKey(const CXInstallDescriptor *pDesc);
void RegisterRunAtEvents(const CXInstallDescriptor *pDesc, BOOL bInstall);
void InstallButtonKeys(const CXInstallDescriptor *pDesc);
void UninstallButtonKeys(const CXInstallDescriptor *pDesc);
void RegisterSyncObject(const CXInstallDescriptor *pDesc);
void UnregisterSyncObject(const CXInstallDescriptor *pDesc);
void DeleteApplicationKey(const CXInstallDescriptor *pDesc);
void MigrateApplicationDataKey(const CXInstallDescriptor *pDesc);

/* The automatic data modifications of an application package. */
void RunDataModifications(const CXInstallDescriptor *pDesc);

/* One framework library shipped as a ZIP archive, expanded in place. */
void ExpandFrameworkArchive(const WCHAR *pszDirectory, const WCHAR *pszName);

/* Takes up in the directory what expansions cut short by a kill left: a library still under its
 * archive's name gets its own back (and is expanded again), the archive of a library already
 * expanded and the extractions' temporary files go.  Called under the scratch lock. */
void TakeUpCutExpansions(const WCHAR *pszDirectory);

#endif /* KP_SETUP_INSTALLSTEPS_H */
