/*
 * The loops without a counter variable (WHILE, LOOP, LOOP(n), LOOP ... UNTIL-style end test),
 * BREAK, CONTINUE and leaving a CASE.
 *
 * A loop pushes its exit list on LoopExitStack and, unless its head is its test, a cell with
 * the head's code offset on LoopHeadStack.  BREAK and CONTINUE find the innermost loop on the
 * construct-kind stack (StatementDispatch.h), so they also serve the counted loops and the
 * iterations, which push the same stacks: each kind of loop has its own way to the next turn
 * (a plain jump back, or the loop's advance instruction) and its own way out (20, or 118 for
 * the loops the machine keeps state for).  Protected blocks between the statement and its loop
 * are left on the way out with 30 3, a handler with 30 5.
 */
#include "codegen/ControlStatements.h"

#include "session/CodeBufferOps.h"
#include "session/CompileSession.h"
#include "codegen/ExpressionCompiler.h"
#include "codegen/Opcodes.h"
#include "codegen/StatementDispatch.h"

#include "KeptMemory.h"
#include "vmtree.h"

#include <cstdlib>

namespace {

enum : DWORD {
    CEF_END_TEST = 0x4000,
    /* The advance sub-operations of the iterations' bottoms (after 244 and 130). */
    SOURCE_ITERATION_ADVANCE = 7,
    FOR_ALL_ADVANCE = 2,
    TYPE_CODE_MASK = 0xFF,
};

void EmitJumpBack(BYTE bOpcode, DWORD nHead)
{
    EmitCodeByte(nullptr, bOpcode);
    EmitBackwardJump(nHead);
}

/* The kind of the innermost block at depth i from the top (0: innermost). */
DWORD KindAt(const CXCompileSession *pSession, int i)
{
    const int n = pSession->ConstructKindStack.GetCount();
    return i < n ? *static_cast<const DWORD *>(pSession->ConstructKindStack.PtrAt(n - 1 - i)) : DWORD(-1);
}

/* The opcode that leaves a loop of this kind, or 0 for a kind that is no loop. */
BYTE LoopLeaveOpcode(DWORD dwKind)
{
    switch (dwKind) {
    case BLOCK_LOOP: case BLOCK_WHILE: case BLOCK_COUNTED: case BLOCK_END_TESTED_LOOP:
        return OP_JUMP;
    case BLOCK_COUNTED_INT: case BLOCK_COUNTED_REAL: case BLOCK_SOURCE_ITERATION: case BLOCK_LOOP_N:
    case BLOCK_FOR_ALL_20: case BLOCK_FOR_ALL_21: case BLOCK_FOR_ALL_22: case BLOCK_NAMED_COUNTER:
    case BLOCK_FOR_ALL_25:
        return OP_BREAK;
    default:
        return 0;
    }
}

void EmitException(BYTE bSub)
{
    EmitCodeByte(nullptr, OP_EXCEPTION);
    EmitCodeByte(nullptr, bSub);
}

/* The loop's end line: the line of its closing node. */
int ClosingLine(const CNod *pClosing)
{
    return NodeLine(pClosing);
}

/* plain-loop := head: body 20 head ; exit */
void CompilePlainLoop(CXCompileSession *pSession, CNod *pLoop)
{
    if (!PushJumpList(&pSession->LoopExitStack))
        return;
    if (PushLoopHead(pSession)) {
        CompileStatementBlock(pSession, pLoop->pChild1, BLOCK_LOOP, ClosingLine(pLoop->pChild2));
        pSession->RecordSourceLine(PositionLeaf(pLoop->pChild2));
        EmitJumpBack(OP_JUMP, TopLoopHead(pSession));
        PopLoopHead(pSession);
    }
    PopPatchJumpList(pSession, &pSession->LoopExitStack);
}

bool bLoopCountType(WORD wType)
{
    const BYTE b = BYTE(wType & TYPE_CODE_MASK);
    return (b >= 2 && b <= 9) || b == 14 || b == 31 || b == 73 || b == 50;
}

} // namespace

namespace {

/* Loop-head cells of this thread's finished loops, kept for the next loops.  Each loop took a
 * heap block for its cell and gave it back at its end: the allocator's work was most of a
 * loop head's cost.  A kept cell is still a heap block of its own, so the session frees one
 * left on its stack as before; while kept it is poisoned for the address sanitizer. */
struct STSpareLoopCells {
    enum : int { KEPT_CELLS = 16 }; /* deeper nests give their extra cells back to the heap */
    DWORD *apKept[KEPT_CELLS] = {};
    int nKept = 0;
    bool bClosed = false; /* the thread is ending: cells given back from now on are freed */

    ~STSpareLoopCells()
    {
        bClosed = true;
        while (nKept > 0)
            std::free(pTake());
    }
    /* A kept cell, or null when none is kept. */
    DWORD *pTake()
    {
        if (nKept == 0)
            return nullptr;
        DWORD *pCell = apKept[--nKept];
        TakeUnpoisoned(pCell, sizeof(DWORD));
        return pCell;
    }
    void Keep(DWORD *pCell)
    {
        if (bClosed || nKept == KEPT_CELLS) {
            std::free(pCell);
            return;
        }
        KeepPoisoned(pCell, sizeof(DWORD));
        apKept[nKept++] = pCell;
    }
};

thread_local STSpareLoopCells tSpareLoopCells;

} // namespace

bool PushLoopHead(CXCompileSession *pSession)
{
    DWORD *pCell = tSpareLoopCells.pTake();
    if (!pCell)
        pCell = static_cast<DWORD *>(std::malloc(sizeof(DWORD)));
    if (!pCell || !RecordStack_Push(&pSession->LoopHeadStack, &pCell)) {
        std::free(pCell);
        CodeGen_Fail("no memory for a loop head");
        return false;
    }
    *pCell = CodeOffset();
    return true;
}

DWORD TopLoopHead(CXCompileSession *pSession)
{
    const void *pTop = RecordStack_Top(&pSession->LoopHeadStack);
    const DWORD *pCell = pTop ? *static_cast<DWORD *const *>(pTop) : nullptr;
    return pCell ? *pCell : 0;
}

void PopLoopHead(CXCompileSession *pSession)
{
    DWORD *pCell = nullptr;
    if (RecordStack_Pop(&pSession->LoopHeadStack, &pCell) && pCell)
        tSpareLoopCells.Keep(pCell);
}

/* while := WHILE condition body END ; head: condition test exit ; body ; 20 head ; exit: */
void CompileWhile(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    WarmConstructNodes(pStatement);
    CNod *pBody = pStatement->pChild3;
    if (!PushJumpList(&pSession->LoopExitStack))
        return;
    if (PushLoopHead(pSession)) {
        EmitConditionTest(pSession, pStatement->pChild2, CEF_CONDITION, TopJumpList(&pSession->LoopExitStack));
        CNod *pClosing = pBody ? pBody->pChild2 : nullptr;
        CompileStatementBlock(pSession, pBody ? pBody->pChild1 : nullptr, BLOCK_WHILE, ClosingLine(pClosing));
        pSession->RecordSourceLine(PositionLeaf(pClosing));
        EmitJumpBack(OP_JUMP, TopLoopHead(pSession));
        PopLoopHead(pSession);
    }
    PopPatchJumpList(pSession, &pSession->LoopExitStack);
}

/* LOOP(n) := count 89 1 1 1 exit ; head: body 112 head ; exit: */
static void CompileLoopTimes(CXCompileSession *pSession, CNod *pLoop, CNod *pCount)
{
    WORD wType = 0;
    pSession->EvaluateExpression(pCount, nullptr, &wType, nullptr, 0);
    if (!bLoopCountType(wType))
        pSession->ReportError(MSG_LOOP_COUNT_NOT_NUMERIC, POSITION_FORM_FULL, PositionLeaf(pCount));
    if (!PushJumpList(&pSession->LoopExitStack))
        return;
    CompileExpression(pSession, pCount, 0);
    EmitCodeByte(nullptr, OP_COUNTED_LOOP);
    EmitCodeByte(nullptr, 1);
    EmitCodeByte(nullptr, 1);
    EmitCodeByte(nullptr, 1);
    OpenForwardJump(pSession, TopJumpList(&pSession->LoopExitStack));
    if (PushLoopHead(pSession)) {
        CompileStatementBlock(pSession, pLoop->pChild1, BLOCK_LOOP_N, ClosingLine(pLoop->pChild2));
        pSession->RecordSourceLine(PositionLeaf(pLoop->pChild2));
        EmitJumpBack(OP_LOOP_INT_BOTTOM, TopLoopHead(pSession));
        PopLoopHead(pSession);
    }
    PopPatchJumpList(pSession, &pSession->LoopExitStack);
}

/* end-tested := head: body ; test: condition test exit ; 20 head ; exit: */
static void CompileLoopWithEndTest(CXCompileSession *pSession, CNod *pLoop, CNod *pCondition)
{
    if (!PushJumpList(&pSession->LoopExitStack))
        return;
    const DWORD nHead = CodeOffset();
    if (PushJumpList(&pSession->LoopContinueStack)) {
        CompileStatementBlock(pSession, pLoop->pChild1, BLOCK_END_TESTED_LOOP, ClosingLine(pLoop->pChild2));
        pSession->RecordSourceLine(PositionLeaf(pLoop->pChild2));
        PopPatchJumpList(pSession, &pSession->LoopContinueStack);
        EmitConditionTest(pSession, pCondition, CEF_CONDITION | CEF_END_TEST, TopJumpList(&pSession->LoopExitStack));
        EmitJumpBack(OP_JUMP, nHead);
    }
    PopPatchJumpList(pSession, &pSession->LoopExitStack);
}

/* loop := LOOP [ ( count ) ] body END [ condition ] */
void CompileLoop(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    CNod *pLoop = pStatement->pChild2;
    if (!pLoop)
        return;
    CNod *pCountWrapper = pLoop->pChild3;
    CNod *pCount = pCountWrapper && pCountWrapper->pChild1 ? pCountWrapper->pChild3 : nullptr;
    CNod *pCondition = pLoop->pChild4 && (pLoop->pChild4->pChild1 || pLoop->pChild4->pLeaf) ? pLoop->pChild4 : nullptr;
    if (pCount && pCondition)
        pSession->ReportError(MSG_LOOP_COUNT_AND_CONDITION, POSITION_FORM_FULL, PositionLeaf(pCountWrapper));
    if (pCondition)
        CompileLoopWithEndTest(pSession, pLoop, pCondition);
    else if (pCount)
        CompileLoopTimes(pSession, pLoop, pCount);
    else
        CompilePlainLoop(pSession, pLoop);
}

bool EmitContinue(CXCompileSession *pSession)
{
    const int nKinds = pSession->ConstructKindStack.GetCount();
    for (int i = 0; i < nKinds; ++i) {
        const DWORD dwKind = KindAt(pSession, i);
        switch (dwKind) {
        case BLOCK_PROTECTED:
            EmitException(EXC_PROTECTED_END);
            continue;
        case BLOCK_LOOP: case BLOCK_WHILE: case BLOCK_COUNTED: case BLOCK_NAMED_COUNTER:
            EmitJumpBack(OP_JUMP, TopLoopHead(pSession));
            return true;
        case BLOCK_END_TESTED_LOOP:
            EmitJumpInto(pSession, OP_JUMP, &pSession->LoopContinueStack);
            return true;
        case BLOCK_COUNTED_INT: case BLOCK_LOOP_N:
            EmitJumpBack(OP_LOOP_INT_BOTTOM, TopLoopHead(pSession));
            break;
        case BLOCK_COUNTED_REAL:
            EmitJumpBack(OP_LOOP_REAL_BOTTOM, TopLoopHead(pSession));
            break;
        case BLOCK_SOURCE_ITERATION:
            EmitCodeByte(nullptr, OP_SOURCE_ITERATION);
            EmitJumpBack(SOURCE_ITERATION_ADVANCE, TopLoopHead(pSession));
            break;
        case BLOCK_FOR_ALL_20: case BLOCK_FOR_ALL_21: case BLOCK_FOR_ALL_22: case BLOCK_FOR_ALL_25:
            EmitCodeByte(nullptr, OP_FOR_ALL_STEP);
            EmitJumpBack(FOR_ALL_ADVANCE, TopLoopHead(pSession));
            break;
        default:
            continue;
        }
        /* The advance fell through: the loop is exhausted. */
        EmitJumpInto(pSession, OP_JUMP, &pSession->LoopExitStack);
        return true;
    }
    return false;
}

/* continue := CONTINUE */
void CompileContinueStatement(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    if (pStatement->pChild2)
        return;
    if (KindAt(pSession, 0) == BLOCK_HANDLER)
        EmitException(EXC_HANDLER_END);
    if (!EmitContinue(pSession))
        pSession->ReportError(MSG_CONTINUE_OUTSIDE_LOOP, POSITION_FORM_FULL, StatementLeaf(pStatement));
}

/* break := BREAK ; [30 5] {30 3} ( 20 | 118 ) exit */
void CompileBreakStatement(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    if (pStatement->pChild2)
        return;
    const int nKinds = pSession->ConstructKindStack.GetCount();
    int nLoop = 0;
    BYTE bOpcode = 0;
    for (; nLoop < nKinds; ++nLoop)
        if ((bOpcode = LoopLeaveOpcode(KindAt(pSession, nLoop))) != 0)
            break;
    if (!bOpcode) {
        pSession->ReportError(MSG_BREAK_OUTSIDE_LOOP, POSITION_FORM_FULL, StatementLeaf(pStatement));
        return;
    }
    if (KindAt(pSession, 0) == BLOCK_HANDLER)
        EmitException(EXC_HANDLER_END);
    for (int i = 0; i < nLoop; ++i)
        if (KindAt(pSession, i) == BLOCK_PROTECTED)
            EmitException(EXC_PROTECTED_END);
    EmitJumpInto(pSession, bOpcode, &pSession->LoopExitStack);
}

/* leave-case := BREAK SWITCH ; 20 switch-end */
void CompileLeaveCase(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    const int nKinds = pSession->ConstructKindStack.GetCount();
    for (int i = 0; i < nKinds; ++i) {
        if (KindAt(pSession, i) == BLOCK_CASE) {
            EmitJumpInto(pSession, OP_JUMP, &pSession->SwitchExitStack);
            return;
        }
    }
    pSession->ReportError(MSG_LEAVE_CASE_OUTSIDE_CASE, POSITION_FORM_FULL, StatementLeaf(pStatement));
}
