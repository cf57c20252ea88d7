/*
 * The small steps the control statements share (see ControlStatements.h): code offsets and byte
 * patches, the jump lists kept on the session's record stacks, positions of nodes, and the
 * condition test of IF, WHILE and the end-tested LOOP.
 */
#include "codegen/ControlStatements.h"

#include "session/CodeBufferOps.h"
#include "session/CompileSession.h"
#include "codegen/ExpressionCompiler.h"
#include "codegen/Opcodes.h"

#include "vmtree.h"

#include <new>

namespace {

enum : DWORD {
    TYPE_FLAG_BIT = 0x100,
    TYPE_BOOLEAN = 1,
    TYPE_INTEGER = 8,
    TYPE_VARIANT = 31,
    TYPE_ANY_CONDITION = 73,
    TYPE_DYNAMIC = 50,
};

/* A condition type: low byte 1 to 15, or the variant, dynamic and 73 types. */
bool bConditionType(WORD wType)
{
    const BYTE bLow = BYTE(wType & 0xFF);
    if (bLow >= 1 && bLow < 16)
        return true;
    return bLow == TYPE_VARIANT || bLow == TYPE_ANY_CONDITION || bLow == TYPE_DYNAMIC;
}

/* The condition and the opcode of its test, up to the false target. */
void EmitCondition(CXCompileSession *pSession, CNod *pCondition, DWORD dwFlags)
{
    WORD wType = 0;
    pSession->EvaluateExpression(pCondition, nullptr, &wType, nullptr, 0);
    if (!bConditionType(wType))
        pSession->ReportError(MSG_CONDITION_TYPE, POSITION_FORM_FULL, PositionLeaf(pCondition));
    const DWORD dwTested = CompileExpression(pSession, pCondition, dwFlags);
    if (!(dwTested & 1)) {
        const DWORD dwPlain = wType & ~TYPE_FLAG_BIT;
        EmitCodeByte(nullptr, dwPlain == TYPE_BOOLEAN || dwPlain == TYPE_INTEGER ? OP_JUMP_FALSE_BOOL : OP_JUMP_FALSE);
    }
}

} // namespace

DWORD CodeOffset()
{
    return gpCodeBuffer ? gpCodeBuffer->nUsed : 0;
}

void EmitCodeU32(DWORD dw)
{
    CodeBuffer_EmitU32(gpCodeBuffer, dw);
}

void PatchCodeByte(DWORD nOffset, BYTE b)
{
    if (!gpCodeBuffer || CodeBuffer_Failed(gpCodeBuffer))
        return;
    if (nOffset >= gpCodeBuffer->nUsed) {
        CodeBuffer_SetFailed(gpCodeBuffer, "byte patch past the code");
        return;
    }
    gpCodeBuffer->pData[nOffset] = b;
}

const CLeaf *PositionLeaf(const CNod *pNode)
{
    for (const CNod *p = pNode; p; p = p->pChild1 ? p->pChild1 : p->pChild2)
        if (p->pLeaf)
            return p->pLeaf;
    return nullptr;
}

const CLeaf *StatementLeaf(const CNod *pStatement)
{
    return pStatement && pStatement->pChild1 ? pStatement->pChild1->pLeaf : nullptr;
}

int NodeLine(const CNod *pNode)
{
    const CLeaf *pLeaf = PositionLeaf(pNode);
    return pLeaf ? int(pLeaf->wFirstLine) : -1;
}

CXJumpList *PushJumpList(STRecordStack *pStack)
{
    CXJumpList *pList = pStack->nSpareLists ? pStack->apSpareLists[--pStack->nSpareLists]
                                            : new (std::nothrow) CXJumpList;
    if (!pList || !RecordStack_Push(pStack, &pList)) {
        delete pList;
        CodeGen_Fail("no memory for a jump list");
        return nullptr;
    }
    return pList;
}

void PopPatchJumpList(CXCompileSession *pSession, STRecordStack *pStack)
{
    CXJumpList *pList = nullptr;
    if (!RecordStack_Pop(pStack, &pList))
        return;
    PatchJumpList(pSession, pList);
    if (!pList || pStack->nSpareLists >= STRecordStack::SPARE_LIST_LIMIT) {
        delete pList;
        return;
    }
    /* Emptied, it keeps its storage for the next construct. */
    pList->Empty();
    pStack->apSpareLists[pStack->nSpareLists++] = pList;
}

CXJumpList *TopJumpList(const STRecordStack *pStack)
{
    void *pTop = RecordStack_Top(pStack);
    return pTop ? *static_cast<CXJumpList **>(pTop) : nullptr;
}

void EmitJumpInto(CXCompileSession *pSession, BYTE bOpcode, const STRecordStack *pStack)
{
    EmitCodeByte(nullptr, bOpcode);
    CXJumpList *pList = TopJumpList(pStack);
    if (!pList) {
        /* A jump with nowhere to go would send the program anywhere: no unit instead. */
        CodeGen_Fail("jump without an enclosing construct");
        return;
    }
    OpenForwardJump(pSession, pList);
}

/* condition-test := condition ( <condition opcode> | 156 | 21 ) false-target */
void EmitConditionTest(CXCompileSession *pSession, CNod *pCondition, DWORD dwFlags, CXJumpList *pFalseList)
{
    EmitCondition(pSession, pCondition, dwFlags);
    if (!pFalseList) {
        CodeGen_Fail("condition without a jump list");
        return;
    }
    OpenForwardJump(pSession, pFalseList);
}

void EmitConditionTest(CXCompileSession *pSession, CNod *pCondition, DWORD dwFlags, STSingleJump *pFalseJump)
{
    EmitCondition(pSession, pCondition, dwFlags);
    OpenSingleJump(pFalseJump);
}
