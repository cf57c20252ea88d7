/*
 * The provider's build of the value classes.
 *
 * The provider reads and writes values as the desktop sends them: numbers and dates arrive as
 * text.  Its build is the core one except for the 32-bit integer classes (4, 8, 14), which take
 * a decimal integer from text, and the date and time classes (24, 25, 128, 129), whose texts
 * cross between UTF-16 and 8-bit as at most 8 (date) or 9 (time) characters, a short time
 * completed with '0', always terminated.  The provider selects it when it attaches.
 */
#ifndef KP_SYNC_SYNCVALUECLASSES_H
#define KP_SYNC_SYNCVALUECLASSES_H

#include "VmValue.h"

extern const STVmValueClassSet gVmValueClassesSync;

/* Makes SetType install the provider's tables (bSync) or the core build's again. */
void SelectSyncValueBuild(bool bSync);

#endif /* KP_SYNC_SYNCVALUECLASSES_H */
