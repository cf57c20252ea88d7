/*
 * The registry snapshot of the framework key, taken before an install copies its files and
 * written back after.  For now each call is only announced.
 */
#include "InstallSteps.h"

KP_EXPORT void SauveRegistre() { AnnounceInstallStep(u"SauveRegistre"); }

KP_EXPORT void RestaureRegistre() { AnnounceInstallStep(u"RestaureRegistre"); }
