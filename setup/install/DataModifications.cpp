/*
 * The automatic data modifications of an application package, run through the
 * data-modification library.  For now the call is only announced.
 */
#include "InstallSteps.h"

void RunDataModifications(const CXInstallDescriptor *) { AnnounceInstallStep(u"RunDataModifications"); }
