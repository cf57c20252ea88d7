/*
 * Type names for compiler messages: the name of a virtual-machine type code, and the name of a
 * compiler type descriptor (using the descriptor's own name where it has one), as message texts
 * of the library's message block.
 *
 * The descriptor is read through a view, so that the support library does not depend on the
 * compiler's payload classes: the kind word, the payload pointer, and three readers the
 * compiler gives for its payloads (the name a payload keeps, the sub-kind of a typed container,
 * the name operation of a host class).  A reader left null reads as "no name" / sub-kind 0.
 */
#ifndef KP_TYPENAMES_H
#define KP_TYPENAMES_H

#include "windows.h"

class CXWideBuffer;

/* Kinds the names single out (after masking bit 8). */
enum : WORD {
    TYPENAME_KIND_MASK = 0xFEFF,
    TYPENAME_KIND_STRUCTURE = 36,
    TYPENAME_KIND_CLASS = 37,
    TYPENAME_KIND_HOST_CLASS = 111,
    TYPENAME_KIND_CONTAINER = 113,
    TYPENAME_KIND_124 = 124,
    TYPENAME_KIND_DYNAMIC_STRUCTURE = 4132,
    TYPENAME_KIND_DYNAMIC_CLASS = 4133,
    TYPENAME_KIND_DYNAMIC_HOST_CLASS = 4207,
    TYPENAME_KIND_DYNAMIC_OBJECT = 16421,
};

enum : DWORD {
    TYPENAME_MESSAGE_DEFAULT = 28485,
    TYPENAME_MESSAGE_NO_CLASS = 28533,
    TYPENAME_MESSAGE_DYNAMIC = 28532,
    TYPENAME_MESSAGE_STRUCTURE = 28516,
    TYPENAME_MESSAGE_HOST_CLASS = 25586,
    TYPENAME_CODE_COUNT = 138,
};

/* A compiler type descriptor as the names read it. */
struct STTypeDescView {
    WORD wKind;
    const void *pPayload;
    /* The UTF-16 name a payload keeps (kinds 36, 37, 4132, 4133), or null. */
    const WCHAR *(*pfnPayloadName)(const void *pPayload);
    /* The sub-kind a typed container's payload keeps (kind 113). */
    DWORD (*pfnSubKind)(const void *pPayload);
    /* The host class payload's name operation (kinds 111, 4207), called with -1. */
    const WCHAR *(*pfnNameOperation)(const void *pPayload, int nWhich);
};

/* The message identifier of a type code (0 where the table names none). */
extern const DWORD gadwTypeCodeMessage[TYPENAME_CODE_COUNT];
extern const DWORD gadwContainerMessage[6];

/* The buffer is freed and receives the name of the type code (18 read as 19, 110 as 16). */
void GetTypeCodeText(CXWideBuffer *pBuffer, DWORD dwTypeCode);
/* The buffer receives the descriptor's name. */
void GetTypeDescText(CXWideBuffer *pBuffer, const STTypeDescView *pDesc);

#endif /* KP_TYPENAMES_H */
