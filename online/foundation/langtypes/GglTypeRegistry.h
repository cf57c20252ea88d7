/*
 * The component's 49 type descriptors (InfoComposante 29 and 30) and the run-time type
 * identifiers the machine stores through them.  A type's five operations forward to its class;
 * a class the component does not carry yet answers create null, copy 0 and destroy 0.
 */
#ifndef KP_ONLINE_GGLTYPEREGISTRY_H
#define KP_ONLINE_GGLTYPEREGISTRY_H

#include "GglTypeNames.h"

enum : DWORD {
    GGL_TYPE_ROWS = 49,
    GGL_PROPERTY_ROWS = 221,
    GGL_ARRAY_ROWS = 28,
    GGL_TYPE_FLAGS = 0xE3200410u,
    GGL_COMPAT_FLAG = 0x1, /* bit 0: a member kept for compatibility */
};

extern const STTypeDefRow gastGglTypeDef[GGL_TYPE_ROWS];
extern const STTypeDefRow *const gapstGglTypeDef[GGL_TYPE_ROWS];

/* The empty signature: no result, no parameter (every create method and a few functions). */
extern const DWORD gadwGglEmptySignature[2];

/* The run-time type identifier of a type number: 0 until the machine stores one. */
DWORD dwGglTypeId(int nTypeNumber);
/* Forgets every stored identifier (the library's detach). */
void GglClearTypeIds();

/* The descriptor of a type number, or null. */
const STTypeDefRow *pGglTypeDef(int nTypeNumber);

/* The language name of a property or array property (a member identifier of a type), of a
 * type (its own identifier), or null.  The description block and the rows' hash words come
 * from these names. */
const char *pszGglMemberName(DWORD dwMember);

#endif /* KP_ONLINE_GGLTYPEREGISTRY_H */
