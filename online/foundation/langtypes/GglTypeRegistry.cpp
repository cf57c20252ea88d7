/*
 * The list of the component's type descriptors that InfoComposante 29 answers and the
 * selector-39 record repeats.  The descriptors join it as their classes are declared; an empty
 * list describes a component without types.
 */
#include "GglInfo.h"

const void *const *GglTypeRegistry() { return nullptr; }
DWORD GglTypeRegistryCount() { return 0; }
