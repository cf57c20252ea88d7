/*
 * The component's description block: the language names of its members (layout in
 * GglDescription.cpp).
 */
#ifndef KP_ONLINE_GGLDESCRIPTION_H
#define KP_ONLINE_GGLDESCRIPTION_H

#include "vmcomponent.h"

enum : DWORD {
    GGL_DESCRIPTION_SIZE = 12296,
    GGL_DESCRIPTION_HEADER = DESCBLOCK_HEADER,
};

enum : BYTE {
    GGLDESC_FUNCTION = DESCBLOCK_FUNCTION,
    GGLDESC_CONSTANT = DESCBLOCK_CONSTANT,
    GGLDESC_TYPE = DESCBLOCK_TYPE,
    GGLDESC_PROPERTY = DESCBLOCK_PROPERTY,
    GGLDESC_ARRAY = DESCBLOCK_ARRAY,
};

/* The block, built on first use. */
const BYTE *pbGglDescriptionBlock();
/* Whether every name found its place in the block. */
bool bGglDescriptionComplete();

#endif /* KP_ONLINE_GGLDESCRIPTION_H */
