/*
 * The component's description block: the language names of its members (layout in
 * GglDescription.cpp).
 */
#ifndef KP_ONLINE_GGLDESCRIPTION_H
#define KP_ONLINE_GGLDESCRIPTION_H

#include "vmapi.h"

enum : DWORD {
    GGL_DESCRIPTION_SIZE = 12296,
    GGL_DESCRIPTION_HEADER = 8,
};

enum : BYTE {
    GGLDESC_FUNCTION = 1,
    GGLDESC_CONSTANT = 2,
    GGLDESC_TYPE = 3,
    GGLDESC_PROPERTY = 4,
    GGLDESC_ARRAY = 5,
};

/* The block, built on first use. */
const BYTE *pbGglDescriptionBlock();
/* Whether every name found its place in the block. */
bool bGglDescriptionComplete();

#endif /* KP_ONLINE_GGLDESCRIPTION_H */
