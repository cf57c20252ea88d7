/*
 * The launcher seen as component 0 of the virtual machine: its descriptor and error table, the
 * component-protocol exports Execution, CommandeComposante and DeclareProxy, and the
 * host-side release of the component object it attaches right after loading the machine.
 *
 * Execution and DeclareProxy are the support library's; CommandeComposante is the launcher's
 * own: message texts come from the launcher module's string resources, and the launcher
 * keeps no message callback.
 */
#ifndef KP_LAUNCHER_LAUNCHERGLUE_H
#define KP_LAUNCHER_LAUNCHERGLUE_H

#include "ComponentDesc.h"

#include <windows.h>

enum : DWORD { LAUNCHER_COMPONENT_NUMBER = 0 };

extern const STComponentDesc gstComponentDesc;

/* Deletes the component object without OnRelease and without telling the machine. */
void ReleaseComponentObject();

KP_EXPORT INT_PTR Execution(int nCode, INT_PTR p, INT_PTR q);
KP_EXPORT INT_PTR CommandeComposante(int nCommand, INT_PTR p);
KP_EXPORT void DeclareProxy(void **ppFirst, WORD *pnFirst, void **ppSecond, WORD *pnSecond);

#endif /* KP_LAUNCHER_LAUNCHERGLUE_H */
