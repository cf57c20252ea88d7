/*
 * Jump lists, backward jumps and record stacks (see JumpList.h).
 */
#include "codegen/JumpList.h"

#include "codegen/CodeBufferOps.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

/* A record copied in or out: the statement compiler's stacks hold pointers, moved as one word,
 * where a copy of a size known only when the program runs is a call. */
inline void CopyRecord(void *pTo, const void *pFrom, DWORD cbRecord)
{
    if (cbRecord == sizeof(void *)) {
        std::memcpy(pTo, pFrom, sizeof(void *));
        return;
    }
    std::memcpy(pTo, pFrom, cbRecord);
}

} // namespace

// Only the spare lists are deleted here; RecordStack_Free releases entries without looking into
// their records, so whatever a stacked pointer refers to is left alone.
STRecordStack::~STRecordStack()
{
    RecordStack_Free(this);
    for (DWORD i = 0; i < nSpareLists; ++i)
        delete apSpareLists[i];
    nSpareLists = 0;
}

// Header and record share one heap block, with the record directly after the header. The returned
// address is the stacked copy, good until its entry is popped, since a later push may reuse that
// block.
void *RecordStack_Push(STRecordStack *pStack, const void *pRecord)
{
    STRecordStack::STEntry *pEntry = pStack->pSpare;
    if (pEntry)
        pStack->pSpare = pEntry->pBelow;
    else
        pEntry = static_cast<STRecordStack::STEntry *>(std::malloc(sizeof(STRecordStack::STEntry) + pStack->cbRecord));
    // Nothing has been linked or counted yet, so a failed push leaves the stack as it was.
    if (!pEntry) {
        CodeGen_Fail("no memory for a record stack entry");
        return nullptr;
    }
    void *pCopy = pEntry + 1;
    CopyRecord(pCopy, pRecord, pStack->cbRecord);
    pEntry->pBelow = pStack->pTop;
    pStack->pTop = pEntry;
    ++pStack->nCount;
    return pCopy;
}

// On an empty stack pOut is not written, so the caller's initial value survives.
bool RecordStack_Pop(STRecordStack *pStack, void *pOut)
{
    STRecordStack::STEntry *pEntry = pStack->pTop;
    if (!pEntry)
        return false;
    CopyRecord(pOut, pEntry + 1, pStack->cbRecord);
    pStack->pTop = pEntry->pBelow;
    --pStack->nCount;
    // The block goes onto the spare chain instead of the heap, and the next push takes it from
    // there.
    pEntry->pBelow = pStack->pSpare;
    pStack->pSpare = pEntry;
    return true;
}

void *RecordStack_Top(const STRecordStack *pStack)
{
    return pStack->pTop ? static_cast<void *>(pStack->pTop + 1) : nullptr;
}

void RecordStack_Free(STRecordStack *pStack)
{
    for (STRecordStack::STEntry **ppChain : {&pStack->pTop, &pStack->pSpare}) {
        while (STRecordStack::STEntry *pEntry = *ppChain) {
            *ppChain = pEntry->pBelow;
            std::free(pEntry);
        }
    }
    pStack->nCount = 0;
}

void *AddJumpPlaceholder(CXCompileSession *, CXJumpList *pList)
{
    // Read before the emit moves nUsed, so the list holds the offset of the operand itself.
    const DWORD nOffset = gpCodeBuffer ? gpCodeBuffer->nUsed : 0;
    CodeBuffer_EmitU32(gpCodeBuffer, 0);
    /* A typed store into the new slot: the array's own append copies its four bytes through a
     * call. */
    DWORD *pItem = static_cast<DWORD *>(pList->AppendSlot());
    if (!pItem) {
        CodeGen_Fail("no memory for a jump list");
        return nullptr;
    }
    *pItem = nOffset;
    return pItem;
}

bool OpenForwardJump(CXCompileSession *pSession, CXJumpList *pList)
{
    if (!pList)
        return false;
    AddJumpPlaceholder(pSession, pList);
    return true;
}

void PatchJumpList(CXCompileSession *, const CXJumpList *pList)
{
    if (!gpCodeBuffer)
        return;
    const DWORD nTarget = gpCodeBuffer->nUsed;
    // Distances count from the end of the four-byte operand: an operand at 10 with the code ending
    // at 50 gets 50 - 10 - 4 = 36. The list keeps its offsets afterwards.
    for (int i = 0; i < pList->GetCount(); ++i) {
        const DWORD nOffset = pList->OffsetAt(i);
        CodeBuffer_PatchU32(gpCodeBuffer, nOffset, nTarget - nOffset - 4);
    }
}

void OpenSingleJump(STSingleJump *pJump)
{
    pJump->nPlaceholder = gpCodeBuffer ? gpCodeBuffer->nUsed : 0;
    CodeBuffer_EmitU32(gpCodeBuffer, 0);
}

void PatchSingleJump(const STSingleJump *pJump)
{
    if (!gpCodeBuffer)
        return;
    CodeBuffer_PatchU32(gpCodeBuffer, pJump->nPlaceholder, gpCodeBuffer->nUsed - pJump->nPlaceholder - 4);
}

void EmitBackwardJump(DWORD nTarget)
{
    if (!gpCodeBuffer)
        return;
    // The subtraction wraps for a target behind the operand: target 20 with the operand at 60
    // gives -44, stored as 0xFFFFFFD4.
    CodeBuffer_EmitU32(gpCodeBuffer, nTarget - gpCodeBuffer->nUsed - 4);
}

// Order does not count, so "AB" and "BA" both give 131; equal sums still need a text comparison.
// Null and empty text give 0.
DWORD TextChecksum(const UINT_PTR *pKey)
{
    DWORD dwSum = 0;
    for (const WCHAR *p = reinterpret_cast<const WCHAR *>(*pKey); p && *p; ++p)
        dwSum += *p;
    return dwSum;
}

int WcsCompareIndirect(const UINT_PTR *pStoredKey, const UINT_PTR *pKey)
{
    const WCHAR *a = reinterpret_cast<const WCHAR *>(*pStoredKey);
    const WCHAR *b = reinterpret_cast<const WCHAR *>(*pKey);
    // Two nulls are equal; a single null gives 1 whichever side it is on, so that result says only
    // "different", not an order.
    if (!a || !b)
        return a != b;
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b ? 0 : (*a < *b ? -1 : 1);
}
