/*
 * Small pieces the analysis and the code generator share: read-only accessors of the syntax
 * tree, the plain functions several operation tables use for the same job, the owning pointer
 * array that keeps extended attributes, and the two text setters of a leaf.
 *
 * The accessors read a node's leaf link: an interior node has none, so its kind is 0 and its
 * identifier text and constant are null; a leaf without text answers the shared empty text.
 */
#ifndef KP_COMPILER_TREEACCESS_H
#define KP_COMPILER_TREEACCESS_H

#include "ItemArray.h"
#include "VmValue.h"
#include "vmtree.h"
#include "windows.h"

class CXExtendedAttribute;
struct CXAttributeHolder;

DWORD NodeKind(const CNod *pNode);
const WCHAR *NodeIdentifierText(const CNod *pNode);
CAny *NodeConstantValue(const CNod *pNode);

/* The shared empty UTF-16 text (one NUL in constant data). */
const WCHAR *EmptyText();
/* Makes the value a boolean holding true. */
void SetValueTrue(CXVmValue *pValue);
/* A new attribute without value carrying a copy of the id and text; null when memory runs out. */
CXExtendedAttribute *FlagAttribute_Clone(CXExtendedAttribute *pAttribute);

/* An item array of attribute pointers that owns its items: destroying it destroys each
 * non-null item once through its deleting destructor. */
class CXOwningPointerArray final : public CXItemArray {
public:
    CXOwningPointerArray();
    ~CXOwningPointerArray() override;
};

/* Appends an item to the holder's array, made on first use; nothing is added when that
 * allocation fails (false). */
bool PointerArray_Add(CXAttributeHolder *pHolder, CXExtendedAttribute *pItem);
/* Destroys every non-null item, empties the array and frees its storage. */
void PointerArray_DeleteAll(CXItemArray *pArray);
/* PointerArray_DeleteAll, then frees the array object when bit 0 of the flags is set. */
void PointerArray_Delete(CXItemArray *pArray, int nFlags);
/* The array's deleting destructor, when the array is not null. */
void PointerArray_Destroy(CXItemArray *pArray);

/* Leaf text setters: free the text; replace it by a UTF-16 copy of UTF-8 text (null: none). */
void TextBuffer_Free(CLeaf *pLeaf);
void TextBuffer_SetUtf8(CLeaf *pLeaf, const char *pszUtf8);

#endif /* KP_COMPILER_TREEACCESS_H */
