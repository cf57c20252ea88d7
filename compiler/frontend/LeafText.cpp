/*
 * Leaf text helpers of the parser's actions (see LeafText.h).
 */
#include "frontend/LeafText.h"

#include "frontend/TreeStore.h"

#include "TextCore.h"
#include "VmValue.h"

#include <cstdint>
#include <cstdlib>

namespace {

/* A leaf's old text: a tree store's own text goes with its store, any other is a heap copy. */
void DropLeafText(WCHAR *psz)
{
    if (!bIsStoreText(psz))
        std::free(psz);
}

} // namespace

DWORD TextBuffer_Set(CLeaf *pTarget, const CLeaf *pSource)
{
    DropLeafText(pTarget->pszText);
    pTarget->pszText = pSource->pszText ? pszDuplicate(pSource->pszText) : nullptr;
    if (pTarget->pszText)
        NoteLeafHolding(pTarget);
    pTarget->dwKind = pSource->dwKind;
    pTarget->wFirstLine = pSource->wFirstLine;
    pTarget->wLastLine = pSource->wLastLine;
    pTarget->wFirstColumn = pSource->wFirstColumn;
    pTarget->wLastColumn = pSource->wLastColumn;
    return pTarget->dwKind;
}

void SetLeafHeapText(CLeaf *pLeaf, WCHAR *pszHeap)
{
    pLeaf->pszText = pszHeap;
    if (pszHeap)
        NoteLeafHolding(pLeaf);
}

WCHAR *TextBuffer_Copy(CLeaf *pLeaf, const WCHAR *pszText)
{
    /* The copy is made before the old text goes: the text may be the leaf's own. */
    WCHAR *pszCopy = pszText ? pszDuplicate(pszText) : nullptr;
    DropLeafText(pLeaf->pszText);
    pLeaf->pszText = pszCopy;
    if (pszCopy)
        NoteLeafHolding(pLeaf);
    return pszCopy;
}

void InitInt64Value(CXVmValue *pValue, DWORD dwLow, DWORD dwHigh)
{
    pValue->dwVm = 0;
    CXVmValue::Init(pValue);
    CXVmValue::SetType(pValue, VMTYPE_INT64, 0);
    const int64_t n = int64_t((uint64_t(dwHigh) << 32) | dwLow);
    pValue->pOps->SetFromNative(pValue, &n);
    pValue->wType &= WORD(~(VMTYPE_NULL | VMTYPE_FLAG400));
}
