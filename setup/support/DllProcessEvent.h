/*
 * The setup library's process events: what KP180MSI.dll does when it is loaded into a process
 * and when it leaves it.
 *
 * At process attach the library creates its collation object, sets it up for character set 0
 * and locale 1036 (code page 1252) and installs it as the support library's text service, so
 * that every comparison and mapping of the support library works although no virtual machine
 * is present.  A host that later sends EXECUTION_SET_TEXT_SERVICES replaces it.  At detach the
 * service is removed before the object is destroyed, so nothing can reach a deleted object.
 */
#ifndef KP_SETUP_DLLPROCESSEVENT_H
#define KP_SETUP_DLLPROCESSEVENT_H

#include "Collation.h"

/* DLL_PROCESS_ATTACH and DLL_PROCESS_DETACH; other reasons answer TRUE and do nothing.  Attach
 * answers FALSE when the collation object cannot be created: running on with no text service
 * would make every comparison of the support library answer "equal". */
BOOL OnDllProcessEvent(HINSTANCE hInstance, DWORD dwReason);

/* The collation object installed at attach (null before attach and after detach). */
CXCollation *GetSetupCollation();

/* How attach creates the collation object; tests pass a factory that answers null (a refused
 * allocation) or a derived object.  Null restores the ordinary one. */
typedef CXCollation *(*PFN_NEW_COLLATION)();
void SetCollationFactory(PFN_NEW_COLLATION pfnNew);

#endif /* KP_SETUP_DLLPROCESSEVENT_H */
