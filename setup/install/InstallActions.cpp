/*
 * The install actions: the framework path key, run-at-event registrations, hardware-button
 * keys, the synchronisation object and the application's keys.  For now each call is only
 * announced and changes nothing.
 */
#include "InstallSteps.h"

#include "TextUtil.h"

void AnnounceInstallStep(const WCHAR *pszStep)
{
    /* One line a step, so that a reader of the debugger output can split the calls. */
    WCHAR szLine[MAX_PATH + 64];
    nCopyStringW(szLine, MAX_PATH + 62, pszStep, -1);
    nAppendStringW(szLine, MAX_PATH + 64, u"\r\n", -1);
    OutputDebugStringW(szLine);
}

void WriteFrameworkPathKey(const CXInstallDescriptor *) { AnnounceInstallStep(u"WriteFrameworkPathKey"); }

void RegisterRunAtEvents(const CXInstallDescriptor *, BOOL bInstall)
{
    AnnounceInstallStep(bInstall ? u"RegisterRunAtEvents(install)" : u"RegisterRunAtEvents(uninstall)");
}

void InstallButtonKeys(const CXInstallDescriptor *) { AnnounceInstallStep(u"InstallButtonKeys"); }
void UninstallButtonKeys(const CXInstallDescriptor *) { AnnounceInstallStep(u"UninstallButtonKeys"); }
void RegisterSyncObject(const CXInstallDescriptor *) { AnnounceInstallStep(u"RegisterSyncObject"); }
void UnregisterSyncObject(const CXInstallDescriptor *) { AnnounceInstallStep(u"UnregisterSyncObject"); }
void DeleteApplicationKey(const CXInstallDescriptor *) { AnnounceInstallStep(u"DeleteApplicationKey"); }
void MigrateApplicationDataKey(const CXInstallDescriptor *) { AnnounceInstallStep(u"MigrateApplicationDataKey"); }
