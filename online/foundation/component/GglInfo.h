/*
 * What the online-services component's InfoComposante points into: the trace's one group
 * name (an entry of the selector-39 record) and the type registry of selector 29, which the
 * language-type tables provide.
 */
#ifndef KP_ONLINE_GGLINFO_H
#define KP_ONLINE_GGLINFO_H

#include "vmapi.h"

#define GGL_TRACE_GROUP_NAME u"SILENTERRORPoints d'entr\u00e9e"

/* The type descriptors that signatures and selector 29 name, and their count. */
const void *const *GglTypeRegistry();
DWORD GglTypeRegistryCount();

#endif /* KP_ONLINE_GGLINFO_H */
