/*
 * The component's constants (InfoComposante 23 and 24) and their language names.
 */
#ifndef KP_ONLINE_GGLCONSTANTS_H
#define KP_ONLINE_GGLCONSTANTS_H

#include "vmcomponent.h"

enum : DWORD { GGL_CONSTANT_ROWS = 70, GGL_FIRST_CONSTANT = 96 };

extern const STConstantValueRow gastGglConstantDef[GGL_CONSTANT_ROWS];

/* The language name of a constant's name number, or null. */
const char *pszGglConstantName(DWORD dwNameNumber);

#endif /* KP_ONLINE_GGLCONSTANTS_H */
