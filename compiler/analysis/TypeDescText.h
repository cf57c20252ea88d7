/*
 * The name of a compiler type descriptor in messages (for instance the declared type that an
 * extended attribute refuses).  The support library names descriptors through a view with
 * readers for the payloads; the readers here know this compiler's payload classes: a
 * structure's unit and a class answer their names, a host class its own name, a typed
 * container its container word (1 list, 2 stack, 3 queue).
 */
#ifndef KP_COMPILER_TYPEDESCTEXT_H
#define KP_COMPILER_TYPEDESCTEXT_H

#include "session/TypeDesc.h"

class CXWideBuffer;

/* The buffer receives the type's name (a null descriptor is named as type code 0). */
void GetTypeDescText(CXWideBuffer *pBuffer, const CXTypeDesc *pDesc);

#endif /* KP_COMPILER_TYPEDESCTEXT_H */
