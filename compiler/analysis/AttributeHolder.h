/*
 * CXAttributeHolder: the extended attributes of one declared element (symbol, member, type
 * information, compiled unit, the routine being compiled), and their serialised list.
 *
 * The holder owns an attribute list created on demand.  Serialised list (little-endian):
 *   u32 list length (this field to the end of the last item) | u32 version 2 |
 *   u32 4 (an empty reserved block) | u32 count | count items
 * so a holder without attributes writes exactly 16 bytes: 16, 2, 4, 0.  The attribute value
 * classes and their items come with the attribute parsers; until then a holder that has a list
 * cannot be saved and SaveAttributeList answers false (its caller fails the unit).
 */
#ifndef KP_COMPILER_ATTRIBUTEHOLDER_H
#define KP_COMPILER_ATTRIBUTEHOLDER_H

#include "windows.h"

class CXBinaryBuffer;
class CXItemArray;

enum : DWORD { ATTRIBUTE_LIST_VERSION = 2 };

struct CXAttributeHolder {
    CXItemArray *pList = nullptr; /* attribute objects; null: none */

    bool bEmpty() const;
};

/* Appends the list at the buffer's position; false (nothing written) when the holder holds
 * attributes, whose items are not written yet. */
bool SaveAttributeList(const CXAttributeHolder *pHolder, CXBinaryBuffer *pBuffer);

#endif /* KP_COMPILER_ATTRIBUTEHOLDER_H */
