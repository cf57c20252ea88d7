/*
 * Jump lists and record stacks: the two small structures all control-flow generation rests on.
 *
 * Code is written front to back, so a forward jump is its opcode followed by a u32
 * placeholder whose offset waits in a jump list until the target is reached; PatchJumpList
 * then writes target - (offset + 4) into every placeholder.  A backward jump is written at
 * once with the same rule (EmitBackwardJump).  A jump list is a CXItemArray of 4-byte offsets
 * growing by 10 items, then 30.
 *
 * A record stack is a stack of fixed-size records (the statement compiler's are pointers to a
 * jump list or to a 4-byte loop-head cell); every construct pops exactly what it pushed.  The block kinds below are what statement blocks push on the session's kind stack;
 * the scoped kinds open a new scope level for labels, GOTO and loop variables.
 */
#ifndef KP_COMPILER_JUMPLIST_H
#define KP_COMPILER_JUMPLIST_H

#include "ItemArray.h"

#include <cstring>

class CXCompileSession;

enum : DWORD {
    JUMP_LIST_GROW_FIRST = 10,
    JUMP_LIST_GROW_NEXT = 30,
};

/* A list of placeholder offsets waiting for one common target. */
class CXJumpList : public CXItemArray {
public:
    CXJumpList() : CXItemArray(4, JUMP_LIST_GROW_FIRST, JUMP_LIST_GROW_NEXT) {}
    DWORD OffsetAt(int i) const { return *static_cast<const DWORD *>(PtrAt(i)); }
};

/* Block kinds pushed on the session's construct-kind stack. */
enum EBlockKind : DWORD {
    BLOCK_ROUTINE = 0,          /* routine body, included source, statements after a label */
    BLOCK_THEN = 2,
    BLOCK_ELSE = 3,
    BLOCK_ROUTINE_HANDLER = 4,  /* handler of a routine-wide WHEN EXCEPTION */
    BLOCK_PROTECTED = 5,        /* keeps the locals of the enclosing block */
    BLOCK_HANDLER = 6,
    BLOCK_COMPLETION = 7,
    BLOCK_LOOP = 8,
    BLOCK_WHILE = 9,
    BLOCK_COUNTED = 10,
    BLOCK_COUNTED_INT = 11,     /* scoped */
    BLOCK_COUNTED_REAL = 12,    /* scoped */
    BLOCK_SOURCE_ITERATION = 13, /* scoped */
    BLOCK_CASE = 15,
    BLOCK_END_TESTED_LOOP = 16,
    BLOCK_LOOP_N = 17,          /* scoped */
    BLOCK_IF_CLAUSE = 18,
    BLOCK_FOR_ALL_20 = 20,      /* 20, 21, 22, 25: scoped */
    BLOCK_FOR_ALL_21 = 21,
    BLOCK_FOR_ALL_22 = 22,
    BLOCK_NAMED_COUNTER = 24,   /* closing only: the caller raises the depth */
    BLOCK_FOR_ALL_25 = 25,
};

/* The kinds whose block opens a scope of its own.  Inline: every statement block asks it. */
inline bool bScopedBlockKind(DWORD dwKind)
{
    switch (dwKind) {
    case BLOCK_COUNTED_INT: case BLOCK_COUNTED_REAL: case BLOCK_SOURCE_ITERATION: case BLOCK_LOOP_N:
    case BLOCK_FOR_ALL_20: case BLOCK_FOR_ALL_21: case BLOCK_FOR_ALL_22: case BLOCK_FOR_ALL_25:
        return true;
    default:
        return false;
    }
}

/* A stack of records of one size (set before the first push), kept one after the other in a
 * block that doubles when full.  Every construct pushes and pops, so push, pop and top are
 * inline: a record is a pointer nearly always, moved as one word.  A stack of jump lists keeps
 * a few emptied lists with their storage (PushJumpList, PopPatchJumpList).  What is kept goes
 * with the stack. */
struct STRecordStack {
    enum : DWORD { SPARE_LIST_LIMIT = 4 };
    BYTE *pbRecords = nullptr; /* nCount records, the top one last */
    DWORD cbRecord = sizeof(void *);
    DWORD nCount = 0;
    DWORD nCapacity = 0;
    CXJumpList *apSpareLists[SPARE_LIST_LIMIT] = {};
    DWORD nSpareLists = 0;

    STRecordStack() = default;
    ~STRecordStack();
    STRecordStack(const STRecordStack &) = delete;
    STRecordStack &operator=(const STRecordStack &) = delete;
};

/* Room for one more record; false (the unit failed) when the heap refuses. */
bool RecordStack_Grow(STRecordStack *pStack);

inline void CopyStackRecord(void *pTo, const void *pFrom, DWORD cbRecord)
{
    if (cbRecord == sizeof(void *)) {
        std::memcpy(pTo, pFrom, sizeof(void *));
        return;
    }
    std::memcpy(pTo, pFrom, cbRecord);
}

/* Pushes a copy of the record; answers the stored copy (good until the next push), or null
 * (nothing pushed) when the heap refuses. */
inline void *RecordStack_Push(STRecordStack *pStack, const void *pRecord)
{
    if (pStack->nCount == pStack->nCapacity && !RecordStack_Grow(pStack))
        return nullptr;
    BYTE *pCopy = pStack->pbRecords + size_t(pStack->nCount) * pStack->cbRecord;
    CopyStackRecord(pCopy, pRecord, pStack->cbRecord);
    ++pStack->nCount;
    return pCopy;
}

/* Copies the top record to pOut and drops it; false on an empty stack (out untouched). */
inline bool RecordStack_Pop(STRecordStack *pStack, void *pOut)
{
    if (pStack->nCount == 0)
        return false;
    --pStack->nCount;
    CopyStackRecord(pOut, pStack->pbRecords + size_t(pStack->nCount) * pStack->cbRecord, pStack->cbRecord);
    return true;
}

/* The top record, null when empty. */
inline void *RecordStack_Top(const STRecordStack *pStack)
{
    if (pStack->nCount == 0)
        return nullptr;
    return pStack->pbRecords + size_t(pStack->nCount - 1) * pStack->cbRecord;
}

/* Frees the records' block (the records themselves own nothing here). */
void RecordStack_Free(STRecordStack *pStack);

/* Emits a u32 placeholder and records its offset; a null list gives false and emits nothing. */
bool OpenForwardJump(CXCompileSession *pSession, CXJumpList *pList);
/* The same without the null test; answers the list's append (null when the heap refuses, and
 * then the unit fails). */
void *AddJumpPlaceholder(CXCompileSession *pSession, CXJumpList *pList);
/* Writes target - offset - 4 into every placeholder, target being the current code size; the
 * list is neither emptied nor freed. */
void PatchJumpList(CXCompileSession *pSession, const CXJumpList *pList);

/* A forward jump that is the only one to its target (an IF's jump past its then-part): the
 * construct keeps its placeholder's offset itself, where a list would take a block of the heap
 * for one offset.  Opened and patched by the rules of the lists. */
struct STSingleJump {
    DWORD nPlaceholder = 0;
};
void OpenSingleJump(STSingleJump *pJump);
void PatchSingleJump(const STSingleJump *pJump);
/* The operand of a jump back to nTarget, written at once. */
void EmitBackwardJump(DWORD nTarget);

/* The resolution cache's callbacks: the sum of the key text's UTF-16 units, and an exact
 * comparison of the two texts that the key words point to (0 when equal). */
DWORD TextChecksum(const UINT_PTR *pKey);
int WcsCompareIndirect(const UINT_PTR *pStoredKey, const UINT_PTR *pKey);

#endif /* KP_COMPILER_JUMPLIST_H */
