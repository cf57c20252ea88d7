/*
 * CXAttributeHolder: the extended attributes of one declared element (symbol, member, type
 * information, compiled unit, the routine being compiled), and their serialised list.
 *
 * The holder owns an attribute list created on demand: an item array of pointers to
 * CXExtendedAttribute objects (ExtendedAttribute.h), each destroyed through its own deleting
 * destructor with the list.  Serialised list (little-endian):
 *   u32 list length (this field to the end of the last item) | u32 version 2 |
 *   u32 4 (an empty reserved block) | u32 count | count items
 *   item := u32 item length | u32 value kind | the attribute's own form (ExtendedAttribute.h)
 * so a holder without attributes writes exactly 16 bytes: 16, 2, 4, 0.
 *
 * Loading trusts no count: the room reserved for the items is bounded by the bytes left, an
 * item or list whose end lies before what was read fails, and positions are clamped to the
 * data.  An unknown value kind or an item that cannot be read ends the list with false, the
 * attributes read so far kept.
 */
#ifndef KP_COMPILER_ATTRIBUTEHOLDER_H
#define KP_COMPILER_ATTRIBUTEHOLDER_H

#include "windows.h"

class CXBinaryBuffer;
class CXExtendedAttribute;
class CXItemArray;

enum : DWORD { ATTRIBUTE_LIST_VERSION = 2 };

/* The holder answers two operations through its table, in slot order: whether it is a holder
 * (always), and the search by id; the rest are plain members.  It is embedded by value and
 * copied only as a whole element (it owns its list: one owner at a time). */
struct CXAttributeHolder {
    virtual int IsHolder() const { return 1; }                  /* 0 */
    /* The first attribute of that id, or null. */
    virtual CXExtendedAttribute *Find(DWORD dwId) const;        /* 1 */

    CXItemArray *pList = nullptr; /* CXExtendedAttribute pointers; null: none */

    bool bEmpty() const;
    int Count() const;
    CXExtendedAttribute *At(int i) const;
    /* Appends an attribute the holder then owns; false (the attribute destroyed) when memory
     * runs out. */
    bool Add(CXExtendedAttribute *pAttribute);
    /* Destroys every attribute and the list. */
    void Release();
    /* Replaces this holder's attributes by clones of the other's; false when a clone failed
     * (the clones made so far kept). */
    bool CopyFrom(const CXAttributeHolder *pOther);
};

/* Appends the list at the buffer's position.  Always true. */
bool SaveAttributeList(const CXAttributeHolder *pHolder, CXBinaryBuffer *pBuffer);
/* Replaces the holder's list by the one at the cursor; true when every item was read.  The
 * cursor ends at the list's end (clamped to the data). */
bool LoadAttributeList(CXAttributeHolder *pHolder, CXBinaryBuffer *pBuffer);

#endif /* KP_COMPILER_ATTRIBUTEHOLDER_H */
