/*
 * The online-services library's build of the value classes (no class for type code 13).
 */
#ifndef KP_ONLINE_GGLVALUECLASSES_H
#define KP_ONLINE_GGLVALUECLASSES_H

struct CXVmValue;

void SelectGglValueBuild();

/* The target becomes a boolean from the source's 32-bit payload and takes the source's null
 * (0x100) and kept (0x400) flags; answers the target's set operation. */
int GglToBoolean(CXVmValue *pSource, CXVmValue *pTarget);

#endif /* KP_ONLINE_GGLVALUECLASSES_H */
