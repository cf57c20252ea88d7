/*
 * Jump lists, backward jumps and record stacks (see JumpList.h).
 */
#include "session/JumpList.h"

#include "session/CodeBufferOps.h"

#include <cstdlib>
#include <cstring>

STRecordStack::~STRecordStack()
{
    RecordStack_Free(this);
    // RecordStack_Free leaves the spare lists alone, so they are deleted here; only the first
    // nSpareLists slots are read.
    for (DWORD i = 0; i < nSpareLists; ++i)
        delete apSpareLists[i];
    nSpareLists = 0;
}

bool RecordStack_Grow(STRecordStack *pStack)
{
    enum : DWORD { FIRST_RECORDS = 8 };
    const DWORD nCapacity = pStack->nCapacity ? pStack->nCapacity * 2 : FIRST_RECORDS;
    const size_t cbBlock = size_t(nCapacity) * pStack->cbRecord;
    // Capacity runs 8, 16, 32 and so on. A doubling that wraps (0x80000000 to 0) or a record size
    // of 0 counts as a refusal. The old block stays in pbRecords until realloc succeeds, so a
    // failed growth loses no records.
    void *pBlock = nCapacity > pStack->nCapacity && pStack->cbRecord ? std::realloc(pStack->pbRecords, cbBlock) : nullptr;
    if (!pBlock) {
        CodeGen_Fail("no memory for a record stack entry");
        return false;
    }
    pStack->pbRecords = static_cast<BYTE *>(pBlock);
    pStack->nCapacity = nCapacity;
    return true;
}

void RecordStack_Free(STRecordStack *pStack)
{
    std::free(pStack->pbRecords);
    // With pointer, count and capacity all zero, a second call is harmless and the next push
    // allocates afresh.
    pStack->pbRecords = nullptr;
    pStack->nCount = 0;
    pStack->nCapacity = 0;
}

void *AddJumpPlaceholder(CXCompileSession *, CXJumpList *pList)
{
    // Taken before the placeholder is emitted, so it is the offset of the operand's first byte.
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
    for (int i = 0; i < pList->GetCount(); ++i) {
        const DWORD nOffset = pList->OffsetAt(i);
        // Distances count from the end of the 4-byte operand: a placeholder at 10 with target 30
        // gets 16.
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
    // The distance is negative and wraps as a u32: operand at 50, target 20 gives -34, written as
    // 0xFFFFFFDE.
    CodeBuffer_EmitU32(gpCodeBuffer, nTarget - gpCodeBuffer->nUsed - 4);
}

DWORD TextChecksum(const UINT_PTR *pKey)
{
    DWORD dwSum = 0;
    // Order does not count: "AB" and "BA" both give 131, so equal sums still need
    // WcsCompareIndirect. A null text sums to 0, like an empty one.
    for (const WCHAR *p = reinterpret_cast<const WCHAR *>(*pKey); p && *p; ++p)
        dwSum += *p;
    return dwSum;
}

int WcsCompareIndirect(const UINT_PTR *pStoredKey, const UINT_PTR *pKey)
{
    const WCHAR *a = reinterpret_cast<const WCHAR *>(*pStoredKey);
    const WCHAR *b = reinterpret_cast<const WCHAR *>(*pKey);
    // Two null texts are equal; a single null gives 1 whichever side it is on, so that result is
    // no ordering.
    if (!a || !b)
        return a != b;
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b ? 0 : (*a < *b ? -1 : 1);
}
