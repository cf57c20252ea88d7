/*
 * Tree accessors, shared plain functions and the owning pointer array (see TreeAccess.h).
 */
#include "analysis/TreeAccess.h"

#include "session/AttributeHolder.h"
#include "analysis/ExtendedAttribute.h"
#include "frontend/LeafText.h"

#include "TextCore.h"

#include <cstdlib>
#include <new>

namespace {

// Stands in for missing text so that a leaf without text differs from an interior node, which
// answers null. It is constant storage and must not be freed.
const WCHAR kEmptyText[1] = {0};

enum : DWORD { POINTER_ARRAY_GROW_FIRST = 20, POINTER_ARRAY_GROW_NEXT = 30 };

} // namespace

DWORD NodeKind(const CNod *pNode)
{
    return pNode->pLeaf ? pNode->pLeaf->dwKind : 0;
}

const WCHAR *NodeIdentifierText(const CNod *pNode)
{
    if (!pNode->pLeaf)
        return nullptr;
    return pNode->pLeaf->pszText ? pNode->pLeaf->pszText : kEmptyText;
}

CAny *NodeConstantValue(const CNod *pNode)
{
    return pNode->pLeaf ? pNode->pLeaf->pValue : nullptr;
}

const WCHAR *EmptyText()
{
    return kEmptyText;
}

void SetValueTrue(CXVmValue *pValue)
{
    CXVmValue::SetBoolean(pValue, 1);
}

CXExtendedAttribute *FlagAttribute_Clone(CXExtendedAttribute *pAttribute)
{
    CXExtendedAttribute *p = new (std::nothrow) CXExtendedAttribute(pAttribute->Id(), pAttribute->Text());
    // A null allocation passes through as null. An object that was built but is not valid is
    // destroyed here, so callers test only for null.
    if (p && !p->bValid()) {
        p->DeleteThis(1);
        return nullptr;
    }
    return p;
}

CXOwningPointerArray::CXOwningPointerArray()
    : CXItemArray(sizeof(void *), POINTER_ARRAY_GROW_FIRST, POINTER_ARRAY_GROW_NEXT)
{
}

CXOwningPointerArray::~CXOwningPointerArray()
{
    PointerArray_DeleteAll(this);
}

bool PointerArray_Add(CXAttributeHolder *pHolder, CXExtendedAttribute *pItem)
{
    if (!pHolder->pList)
        pHolder->pList = new (std::nothrow) CXOwningPointerArray;
    // When this answers false the item has not been destroyed here.
    return pHolder->pList && pHolder->pList->AppendPtr(pItem);
}

void PointerArray_DeleteAll(CXItemArray *pArray)
{
    // Items go before the array is emptied, since the array holds the only pointers used to reach
    // them. Every non-null item must be a CXExtendedAttribute, because the cast is unchecked.
    for (int i = 0; i < pArray->GetCount(); ++i) {
        if (auto *p = static_cast<CXExtendedAttribute *>(pArray->GetPtr(i)))
            p->DeleteThis(1);
    }
    pArray->Empty();
    pArray->Free();
}

void PointerArray_Delete(CXItemArray *pArray, int nFlags)
{
    PointerArray_DeleteAll(pArray);
    if (nFlags & 1)
        delete pArray;
}

void PointerArray_Destroy(CXItemArray *pArray)
{
    if (pArray)
        PointerArray_Delete(pArray, 1);
}

void TextBuffer_Free(CLeaf *pLeaf)
{
    std::free(pLeaf->pszText);
    // Clearing the pointer makes a second call harmless, as free accepts null.
    pLeaf->pszText = nullptr;
}

void TextBuffer_SetUtf8(CLeaf *pLeaf, const char *pszUtf8)
{
    TextBuffer_Free(pLeaf);
    // Code page 65001 is UTF-8. With null input the leaf stays without text after the free above.
    if (pszUtf8)
        SetLeafHeapText(pLeaf, pszAnsiToWide(pszUtf8, -1, 65001));
}
