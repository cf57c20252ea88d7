/*
 * The counted loop (FOR counter = start TO end [STEP step]) and the loop variables that a loop
 * declares by itself.
 *
 * Three shapes, from the fastest:
 *   fast           start [end] [step] 89 form endMode stepMode counter [distances] exit ;
 *                  head: body 112|119 head ; exit:
 *                  The machine keeps counter, end and step in the loop's frame.  An end or a
 *                  step that is a constant (or asked to be computed once with _A_/_PAS_) is
 *                  pushed as a value (mode 1); a local of the counter's type is pushed as a
 *                  reference and read at every test (mode 3); the counter of an enclosing loop
 *                  is reached by its frame distance (mode 2).
 *   named counter  start 7 31 name ; head: end [step] 7 32|33 exit ; body 20 head ; exit:
 *                  for a counter the loop declared itself when its bounds allow no fast form.
 *   general        start store 20 test ; head: [step] increment ; test: end value 208|206
 *                  exit ; body 20 head ; exit:
 *                  any other counter (a real step on a currency counter, a member, ...).
 *
 * A plain name that means nothing is declared by the loop as a loop-owned symbol (kind 119 for
 * counters, 137 to 140 for the iterations' variables) visible over the loop's lines; code
 * reaches it by its frame distance (ScopeDepth at the use, less the depth at the declaration,
 * less one).  While the bounds of a loop with such a counter compile, the session's
 * LoopBoundsElement names it, so that reading it there is refused (message 78).
 */
#include "codegen/ControlStatements.h"

#include "analysis/ComponentType.h"
#include "analysis/PathAnalysis.h"
#include "analysis/PathComponent.h"
#include "session/SymbolEntry.h"
#include "analysis/TreeAccess.h"
#include "analysis/TreeShape.h"
#include "session/TypeDesc.h"
#include "analysis/VariableSymbol.h"
#include "session/CodeBufferOps.h"
#include "session/CompileSession.h"
#include "codegen/ConstantEmitter.h"
#include "codegen/ExpressionCompiler.h"
#include "analysis/NodeCandidates.h"
#include "codegen/Opcodes.h"
#include "codegen/PathEmission.h"
#include "codegen/PathFinalForms.h"
#include "codegen/StatementDispatch.h"
#include "frontend/CompileContext.h"
#include "frontend/TokenCodes.h"

#include "VmValue.h"
#include "vmcompiler.h"
#include "vmtree.h"

namespace {

enum : DWORD {
    COUNTER_FORM_IMPLICIT = 2,
    COUNTER_FORM_INTEGER = 3,
    COUNTER_FORM_REAL = 4,
    BOUND_ONCE = 1,
    BOUND_ENCLOSING_COUNTER = 2,
    BOUND_LOCAL_REFERENCE = 3,
    FAST_FORM_POSSIBLE = 0,
    NOT_OPTIMISED_COUNTER_TYPE = 3,
    NOT_OPTIMISED_COUNTER_KIND = 2,
    NOT_OPTIMISED_END = 4,
    NOT_OPTIMISED_STEP = 5,
    COMPONENT_LOCAL = 8,
    COMPONENT_COUNTER = 119,
    KIND_UNSET = 97,
    TYPE_INT32 = 8,
    TYPE_REAL = 12,
    PATH_VALUE_FOR_TEST = 0x40000,
    /* Increment operations on a path: add one, an integer step, a real step, any step. */
    INCREMENT_ONE = 38,
    INCREMENT_INT = 40,
    INCREMENT_REAL = 41,
    INCREMENT_OTHER = 12,
    UNTYPED_LOCAL_FLAG = 2,
};

/* STCountedLoop: what the fast and the named-counter loops are made of. */
struct STCountedLoop {
    DWORD counterForm = 0;
    DWORD endMode = 0;
    DWORD stepMode = 0;
    DWORD counterType = 0;
    DWORD blockKind = 0;
    DWORD closeOpcode = 0;
    const WCHAR *counterName = nullptr;
    int counterIndex = -1;
    DWORD adwReserved[2] = {};
};

/* One bound (end or step) as typing saw it: its node, folded constant, type code, component
 * kind, and the symbol behind a one-variable bound. */
struct STLoopBound {
    CNod *pNode = nullptr;
    CAny *pConstant = nullptr;
    WORD wType = 0;
    DWORD dwKind = KIND_UNSET;
    const CXSymbol *pSymbol = nullptr;
};

/* The parts of the statement. */
struct STForParts {
    CNod *pCounter = nullptr;  /* counter node: child 2 the path, its leaf the position */
    CNod *pBounds = nullptr;
    CNod *pBody = nullptr;
    CNod *pStart = nullptr;
    CNod *pStepWrapper = nullptr;
    bool bEndOnce = false;     /* _A_ / _TO_ */
    bool bStepOnce = false;    /* _PAS_ / _STEP_ */
};

bool bIsConstant(const CAny *pAny)
{
    return pAny && (pAny->stValue.wType & VMTYPE_MASK) != 0;
}

DWORD MarkerKind(const CNod *pNode)
{
    return pNode && pNode->pLeaf ? pNode->pLeaf->dwKind : 0;
}

CNod *BodyStatements(const CNod *pBody) { return pBody ? pBody->pChild1 : nullptr; }
CNod *BodyClosing(const CNod *pBody) { return pBody ? pBody->pChild2 : nullptr; }

CNod *StepNode(const STForParts &parts)
{
    return parts.pStepWrapper && parts.pStepWrapper->pChild1 ? parts.pStepWrapper : nullptr;
}

const CLeaf *CounterPosition(const STForParts &parts)
{
    return PositionLeaf(parts.pCounter);
}

const CLeaf *StepPosition(const STForParts &parts)
{
    return parts.pStepWrapper && parts.pStepWrapper->pLeaf ? parts.pStepWrapper->pLeaf : PositionLeaf(parts.pStepWrapper);
}

/* The symbol behind a bound that is one variable of kind 8 or 119: typing kept the analysis
 * of the path element on its operand. */
const CXSymbol *BoundSymbol(const CNod *pNode)
{
    const CNod *pElement = pNode && MarkerKind(pNode->pChild1) == tok::OPERAND ? pNode->pChild2 : nullptr;
    if (!pElement || MarkerKind(pElement->pChild1) != tok::PATH_ELEMENT)
        return nullptr;
    const CXPathComponentList *pList = AttachedCandidateList(pElement->pChild2);
    const STPathComponent *pStep = pList && pList->Count() == 1 ? pList->Current() : nullptr;
    return pStep ? static_cast<const CXSymbol *>(pStep->pTarget) : nullptr;
}

void EvaluateBound(CXCompileSession *pSession, STLoopBound *pBound)
{
    if (!pBound->pNode)
        return;
    pBound->pConstant = pSession->EvaluateExpression(pBound->pNode, nullptr, &pBound->wType, &pBound->dwKind, 0);
    if (!bIsConstant(pBound->pConstant))
        pBound->pConstant = nullptr;
    if (!pBound->pConstant && (pBound->dwKind == COMPONENT_LOCAL || pBound->dwKind == COMPONENT_COUNTER))
        pBound->pSymbol = BoundSymbol(pBound->pNode);
}

/* The step of a loop written without one: the integer 1, written into a record of the loop's
 * own frame (the caller clears it).  Only its value is read (the fast form pushes it), so the
 * tree is given no record for it. */
CAny *ImplicitStepOne(CAny *pRecord)
{
    pRecord->nRefCount = 1;
    CXVmValue *pValue = static_cast<CXVmValue *>(&pRecord->stValue);
    CXVmValue::Init(pValue);
    CXVmValue::SetTypedValue(pValue, VMTYPE_INT32, 1);
    pRecord->stValue.wType &= WORD(~(VMTYPE_NULL | VMTYPE_FLAG400));
    return pRecord;
}

bool bUntypedVariable(const CXSymbol *pSymbol)
{
    const auto *pVariable = static_cast<const CXVariableSymbol *>(pSymbol);
    return pVariable && (pVariable->bMode & UNTYPED_LOCAL_FLAG);
}

/* The mode of a bound that is not a constant: 2, 3, or 0 when the fast form cannot read it. */
DWORD VariableBoundMode(const STCountedLoop &loop, const STLoopBound &bound)
{
    if (bound.dwKind == COMPONENT_COUNTER && loop.counterType == TYPE_INT32 && bound.pSymbol)
        return BOUND_ENCLOSING_COUNTER;
    if (bound.dwKind == COMPONENT_LOCAL && (bound.wType & 0xFF) == loop.counterType && bound.pSymbol &&
        !bUntypedVariable(bound.pSymbol))
        return BOUND_LOCAL_REFERENCE;
    return 0;
}

/* Step first, then end; the end's failure wins over the step's. */
DWORD ChooseLoopBoundModes(STCountedLoop *pLoop, const STForParts &parts, const STLoopBound &end,
                           const STLoopBound &step)
{
    DWORD dwResult = FAST_FORM_POSSIBLE;
    if (step.pConstant || parts.bStepOnce)
        pLoop->stepMode = BOUND_ONCE;
    else if ((pLoop->stepMode = VariableBoundMode(*pLoop, step)) == 0)
        dwResult = NOT_OPTIMISED_STEP;
    if (end.pConstant || parts.bEndOnce) {
        pLoop->endMode = BOUND_ONCE;
        return dwResult;
    }
    if ((pLoop->endMode = VariableBoundMode(*pLoop, end)) == 0)
        return NOT_OPTIMISED_END;
    return dwResult;
}

/* Only a loop written with _A_ or _PAS_ asked for the fast form: only then is its absence said. */
void ReportLoopNotOptimised(CXCompileSession *pSession, const STForParts &parts, DWORD dwReason)
{
    if (!parts.bEndOnce && !parts.bStepOnce)
        return;
    if (dwReason == NOT_OPTIMISED_END)
        pSession->ReportError(MSG_END_NOT_OPTIMISED, POSITION_FORM_FULL, PositionLeaf(parts.pBounds->pChild2));
    else if (dwReason == NOT_OPTIMISED_STEP)
        pSession->ReportError(MSG_STEP_NOT_OPTIMISED, POSITION_FORM_FULL, StepPosition(parts));
    else if (dwReason >= 1 && dwReason <= 3)
        pSession->ReportError(MSG_COUNTER_NOT_OPTIMISED, POSITION_FORM_FULL, CounterPosition(parts));
}

/* The body of a loop that cannot be compiled, for its own messages, inside an exit context. */
void CompileBodyOnly(CXCompileSession *pSession, CNod *pBody)
{
    if (!PushJumpList(&pSession->LoopExitStack))
        return;
    if (PushLoopHead(pSession)) {
        CompileStatementBlock(pSession, BodyStatements(pBody), BLOCK_COUNTED, NodeLine(BodyClosing(pBody)));
        PopLoopHead(pSession);
    }
    PopPatchJumpList(pSession, &pSession->LoopExitStack);
}

/* The body, its closing line, and the jump (or advance) back to the loop head. */
void CompileLoopBody(CXCompileSession *pSession, CNod *pBody, DWORD dwBlockKind, BYTE bCloseOpcode)
{
    CNod *pClosing = BodyClosing(pBody);
    CompileStatementBlock(pSession, BodyStatements(pBody), dwBlockKind, NodeLine(pClosing));
    pSession->RecordSourceLine(PositionLeaf(pClosing));
    EmitCodeByte(nullptr, bCloseOpcode);
    EmitBackwardJump(TopLoopHead(pSession));
}

/* A bound as its mode asks: a value, a reference, or nothing (read by distance). */
void CompileBound(CXCompileSession *pSession, const STLoopBound &bound, DWORD dwMode)
{
    if (dwMode == BOUND_LOCAL_REFERENCE) {
        CompileExpression(pSession, bound.pNode, CEF_REFERENCE);
        return;
    }
    if (dwMode != BOUND_ONCE)
        return;
    if (bound.pNode)
        CompileExpression(pSession, bound.pNode, 0);
    else if (bound.pConstant)
        EmitConstantValue(pSession, static_cast<CXVmValue *>(&bound.pConstant->stValue), nullptr);
}

/* The frame distance of an enclosing counter; the loop's own counter there is message 78. */
void EmitBoundDistance(CXCompileSession *pSession, const STLoopBound &bound, const CXSymbol *pOwnCounter)
{
    if (bound.pSymbol && bound.pSymbol == pOwnCounter) {
        pSession->ReportError(MSG_LOOP_BOUND_READS_COUNTER, POSITION_FORM_FULL, PositionLeaf(bound.pNode),
                              pOwnCounter->pszName ? pOwnCounter->pszName : u"");
        return;
    }
    EmitCodeU32(FrameDistance(pSession, bound.pSymbol));
}

void EmitFastCountedLoop(CXCompileSession *pSession, const STCountedLoop &loop, const STForParts &parts,
                         const STLoopBound &end, const STLoopBound &step, const CXSymbol *pImplicitCounter)
{
    if (!PushJumpList(&pSession->LoopExitStack))
        return;
    const void *pSaved = pSession->LoopBoundsElement;
    pSession->LoopBoundsElement = pImplicitCounter;
    CompileExpression(pSession, parts.pStart, 0);
    CompileBound(pSession, end, loop.endMode);
    CompileBound(pSession, step, loop.stepMode);
    pSession->LoopBoundsElement = pSaved;

    EmitCodeByte(nullptr, OP_COUNTED_LOOP);
    EmitCodeByte(nullptr, BYTE(loop.counterForm));
    EmitCodeByte(nullptr, BYTE(loop.endMode));
    EmitCodeByte(nullptr, BYTE(loop.stepMode));
    if (loop.counterForm == COUNTER_FORM_IMPLICIT)
        EmitStringOperand(pSession, loop.counterName, 0);
    else
        EmitCodeWord(nullptr, WORD(loop.counterIndex));
    if (loop.endMode == BOUND_ENCLOSING_COUNTER)
        EmitBoundDistance(pSession, end, pImplicitCounter);
    if (loop.stepMode == BOUND_ENCLOSING_COUNTER)
        EmitBoundDistance(pSession, step, pImplicitCounter);
    OpenForwardJump(pSession, TopJumpList(&pSession->LoopExitStack));
    if (PushLoopHead(pSession)) {
        CompileLoopBody(pSession, parts.pBody, loop.blockKind, BYTE(loop.closeOpcode));
        PopLoopHead(pSession);
    }
    PopPatchJumpList(pSession, &pSession->LoopExitStack);
}

/* The end and the step compile inside the loop's frame, one level deeper; the body's block
 * (kind 24) lowers the depth again at its end. */
void EmitNamedCounterLoop(CXCompileSession *pSession, const STCountedLoop &loop, const STForParts &parts,
                          const CXSymbol *pCounter)
{
    if (!PushJumpList(&pSession->LoopExitStack))
        return;
    const void *pSaved = pSession->LoopBoundsElement;
    pSession->LoopBoundsElement = pCounter;
    CompileExpression(pSession, parts.pStart, 0);
    EmitCodeByte(nullptr, OP_EXT);
    EmitCodeByte(nullptr, EXT_COUNTER_LOOP_START);
    EmitStringOperand(pSession, loop.counterName, 0);
    if (PushLoopHead(pSession)) {
        ++pSession->ScopeDepth;
        CompileExpression(pSession, parts.pBounds->pChild2, 0);
        CNod *pStep = StepNode(parts);
        if (pStep)
            CompileExpression(pSession, pStep, 0);
        pSession->LoopBoundsElement = pSaved;
        EmitCodeByte(nullptr, OP_EXT);
        EmitCodeByte(nullptr, pStep ? EXT_COUNTER_LOOP_TEST_STEP : EXT_COUNTER_LOOP_TEST);
        OpenForwardJump(pSession, TopJumpList(&pSession->LoopExitStack));
        CompileLoopBody(pSession, parts.pBody, BLOCK_NAMED_COUNTER, OP_JUMP);
        PopLoopHead(pSession);
    }
    pSession->LoopBoundsElement = pSaved;
    PopPatchJumpList(pSession, &pSession->LoopExitStack);
}

/* A step constant's direction: the integer reading first (a 64-bit integer keeps every bit),
 * the real one for the other numbers; what reads as neither counts as forward. */
bool bNonNegative(CAny *pConstant)
{
    if (!pConstant)
        return true;
    CXVmValue *pValue = static_cast<CXVmValue *>(&pConstant->stValue);
    int64_t n = 0;
    if (CXVmValue::GetInt64(pValue, &n) == 0)
        return n >= 0;
    double d = 0;
    return CXVmValue::GetDouble(pValue, &d) != 0 || d >= 0;
}

/* start store 20 test ; head: [step] increment ; test: end value 208|206 exit ; body 20 head */
void EmitCounterLoopShape(CXCompileSession *pSession, CXPathComponentList *pCounter, const STForParts &parts,
                          CAny *pStepConstant, BYTE bIncrement)
{
    EvaluateAndCompileExpression(pSession, parts.pStart, 0);
    EmitPathReference(pSession, pCounter, 0);
    CXJumpList toTest;
    EmitCodeByte(nullptr, OP_JUMP);
    OpenForwardJump(pSession, &toTest);
    if (!PushLoopHead(pSession))
        return;
    if (pStepConstant)
        EmitConstantValue(pSession, static_cast<CXVmValue *>(&pStepConstant->stValue), StepPosition(parts));
    pCounter->nCurrent = pCounter->Count() - 1;
    EmitPathOperator(pSession, pCounter, bIncrement, 0);
    PatchJumpList(pSession, &toTest);
    EvaluateAndCompileExpression(pSession, parts.pBounds->pChild2, 0);
    pCounter->nCurrent = pCounter->Count() - 1;
    EmitPathValue(pSession, pCounter, PATH_VALUE_FOR_TEST);
    EmitCodeByte(nullptr, bNonNegative(pStepConstant) ? OP_GE_COND : OP_LE_COND);
    OpenForwardJump(pSession, TopJumpList(&pSession->LoopExitStack));
    CompileLoopBody(pSession, parts.pBody, BLOCK_COUNTED, OP_JUMP);
    PopLoopHead(pSession);
}

void EmitNumericCounterLoop(CXCompileSession *pSession, CXPathComponentList *pCounter, const STForParts &parts,
                            CAny *pStepConstant, DWORD dwCounterType)
{
    const BYTE bIncrement = !pStepConstant ? INCREMENT_ONE : dwCounterType == TYPE_REAL ? INCREMENT_REAL : INCREMENT_INT;
    EmitCounterLoopShape(pSession, pCounter, parts, pStepConstant, bIncrement);
}

void EmitOtherCounterLoop(CXCompileSession *pSession, CXPathComponentList *pCounter, const STForParts &parts,
                          CAny *pStepConstant)
{
    EmitCounterLoopShape(pSession, pCounter, parts, pStepConstant, pStepConstant ? INCREMENT_OTHER : INCREMENT_ONE);
}

bool bIntegerTypeCode(WORD wType)
{
    const BYTE b = BYTE(wType & 0xFF);
    return (b >= 2 && b <= 9) || b == 14;
}

void EmitGeneralCountedLoop(CXCompileSession *pSession, CXPathComponentList *pCounter, const STForParts &parts)
{
    CAny *pStepConstant = nullptr;
    WORD wStepType = 0;
    if (CNod *pStep = StepNode(parts)) {
        pStepConstant = pSession->EvaluateExpression(pStep, nullptr, &wStepType, nullptr, 0);
        if (!bIsConstant(pStepConstant)) {
            pSession->ReportError(MSG_STEP_NOT_CONSTANT, POSITION_FORM_FULL, StepPosition(parts));
            CompileBodyOnly(pSession, parts.pBody);
            return;
        }
    }
    const WORD wType = ComponentTypeCode(pCounter, pCounter->nCurrent, pSession->IsAnsiStringMode());
    const int nKind = pCounter->CurrentKind();
    const bool bVariable = (nKind >= 8 && nKind <= 11) || nKind == 106;
    const BYTE bStepType = BYTE(wStepType & 0xFF);
    if (bVariable && bIntegerTypeCode(wType) && pStepConstant && bStepType >= 10 && bStepType <= 12) {
        const STPathComponent *pStep = pCounter->Current();
        pSession->ReportError(MSG_REAL_STEP_ON_INTEGER, POSITION_FORM_FULL, StepPosition(parts), StepName(pStep));
        CompileBodyOnly(pSession, parts.pBody);
        return;
    }
    if (!PushJumpList(&pSession->LoopExitStack))
        return;
    const BYTE bType = BYTE(wType & 0xFF);
    if (bVariable && bIntegerTypeCode(wType))
        EmitNumericCounterLoop(pSession, pCounter, parts, pStepConstant, TYPE_INT32);
    else if (bVariable && (bType == 11 || bType == TYPE_REAL))
        EmitNumericCounterLoop(pSession, pCounter, parts, pStepConstant, TYPE_REAL);
    else
        EmitOtherCounterLoop(pSession, pCounter, parts, pStepConstant);
    PopPatchJumpList(pSession, &pSession->LoopExitStack);
}

STForParts ForParts(CNod *pStatement)
{
    STForParts parts;
    parts.pCounter = pStatement->pChild2;
    parts.pBounds = pStatement->pChild3;
    parts.pBody = pStatement->pChild4;
    if (parts.pBounds) {
        parts.pStart = parts.pBounds->pChild1;
        parts.pStepWrapper = parts.pBounds->pChild3;
        const CNod *pMarkers = parts.pBounds->pChild4;
        parts.bEndOnce = pMarkers && MarkerKind(pMarkers->pChild1) == tok::INNER_TO;
        parts.bStepOnce = pMarkers && MarkerKind(pMarkers->pChild2) == tok::INNER_STEP;
    }
    return parts;
}

void FillLoopForm(STCountedLoop *pLoop, DWORD dwForm)
{
    pLoop->counterForm = dwForm;
    const bool bReal = dwForm == COUNTER_FORM_REAL;
    pLoop->counterType = bReal ? TYPE_REAL : TYPE_INT32;
    pLoop->blockKind = bReal ? BLOCK_COUNTED_REAL : BLOCK_COUNTED_INT;
    pLoop->closeOpcode = bReal ? OP_LOOP_REAL_BOTTOM : OP_LOOP_INT_BOTTOM;
}

bool bLoopOwnedKind(int nKind)
{
    return nKind == SYMBOL_KIND_COUNTER || (nKind >= int(SYMBOL_KIND_COUNTER_FIRST) && nKind <= int(SYMBOL_KIND_COUNTER_LAST));
}

bool bUndeclaredMeaning(int nKind)
{
    return nKind == 77 || nKind == 146 || nKind == 110 || nKind == 135;
}

} // namespace

CXPathComponentList *ResolveLoopVariable(CXCompileSession *pSession, CNod *pPath, DWORD dwKind,
                                         const CXTypeDesc *pType, int nFirstLine, int nLastLine,
                                         const CLeaf *pPosition, const WCHAR **ppszDeclared)
{
    *ppszDeclared = nullptr;
    IXCompileMessage *pError = nullptr;
    CNod *pName = SimpleNameOfPath(pPath);
    /* A fresh counter is unknown on this first look; that message is reported only when the
     * counter cannot be declared, so it is made then (below) rather than formatted every time. */
    const DWORD dwQuiet = pName ? DWORD(ANALYSE_QUIET_UNKNOWN) : 0;
    CXPathComponentList *pList =
        AnalyseExpression(pSession, pPath, TRUE, FALSE, ANALYSE_OPTION_BIT1 | dwQuiet, nullptr, &pError);
    const int nKind = pList ? pList->CurrentKind() : 0;
    if (pList && !bUndeclaredMeaning(nKind)) {
        if (pError)
            pError->Release();
        if (!bLoopOwnedKind(nKind))
            return pList;
        pSession->ReportError(MSG_LOOP_VARIABLE_REUSED, POSITION_FORM_FULL, pPosition);
        pList->Release();
        return nullptr;
    }
    const WCHAR *pszName = pName ? NodeIdentifierText(pName) : nullptr;
    if (pName && (!pszName || !*pszName)) {
        pSession->EmptyNameHook();
        if (pError)
            pError->Release();
        if (pList)
            pList->Release();
        return nullptr;
    }
    CXSymbolEntry *pSymbol = pName ? CXSymbolEntry::New(pszName, pType, nullptr, dwKind) : nullptr;
    if (pSymbol) {
        pSymbol->nHeadWord = pSession->ScopeDepth;
        /* (From the loop statement's line, as every lookup counts lines; nFirstLine, its
         * position, may lie one line off in that count.) */
        static_cast<void>(nFirstLine);
        pSymbol->SetScopeLines(int(pSession->nCurrentLine), nLastLine);
        pSymbol->dwPlatformMask = pSession->pContext ? pSession->pContext->m_dwConditionalTag : 0;
        CXIdentifierKey key(pszName);
        if (!AddSymbolEntry(pSession->pContext, pSymbol, dwKind, &key)) {
            CodeGen_Fail("no memory for a loop variable");
            pSymbol = nullptr;
        }
    }
    if (!pSymbol) {
        if (dwQuiet && !pList && !pError)
            pList = AnalyseExpression(pSession, pPath, TRUE, FALSE, ANALYSE_OPTION_BIT1, nullptr, &pError);
        if (pError) {
            pSession->AddPreparedMessage(pError);
            pError->Release();
        }
        return pList;
    }
    if (pError)
        pError->Release();
    if (pList)
        pList->Release();
    *ppszDeclared = pSymbol->pszName;
    return AnalyseDeclaredName(pSession, pPath, pSymbol, dwKind, TRUE, FALSE);
}

/* for := FOR counter = start TO end [STEP step] body END */
void CompileForStatement(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    WarmConstructNodes(pStatement);
    const STForParts parts = ForParts(pStatement);
    if (!parts.pCounter || !parts.pBounds)
        return;
    const int nFirstLine = NodeLine(pStatement->pChild1);
    const int nLastLine = parts.pBody ? NodeLine(BodyClosing(parts.pBody)) : nFirstLine;
    const CXTypeDesc counterType = {TYPE_INT32, 0};
    const WCHAR *pszDeclared = nullptr;
    CXPathComponentList *pCounter = ResolveLoopVariable(pSession, parts.pCounter->pChild2, SYMBOL_KIND_COUNTER,
                                                        &counterType, nFirstLine, nLastLine < 0 ? nFirstLine : nLastLine,
                                                        CounterPosition(parts), &pszDeclared);
    if (!pCounter) {
        CompileBodyOnly(pSession, parts.pBody);
        return;
    }
    pSession->EvaluateExpression(parts.pStart, nullptr, nullptr, nullptr, 0);
    STLoopBound end, step;
    end.pNode = parts.pBounds->pChild2;
    EvaluateBound(pSession, &end);
    step.pNode = StepNode(parts);
    EvaluateBound(pSession, &step);
    CAny implicitStep;
    const bool bImplicitStep = !step.pNode && parts.pStepWrapper;
    if (!step.pNode) {
        step.pConstant = bImplicitStep ? ImplicitStepOne(&implicitStep) : nullptr;
        step.wType = TYPE_INT32;
    }

    STCountedLoop loop;
    const STPathComponent *pStep = pCounter->Current();
    const int nKind = pCounter->CurrentKind();
    if (nKind == COMPONENT_LOCAL) {
        const WORD wType = ComponentTypeCode(pCounter, pCounter->nCurrent, pSession->IsAnsiStringMode()) & 0xFF;
        DWORD dwReason = NOT_OPTIMISED_COUNTER_TYPE;
        if (wType == TYPE_INT32 || wType == TYPE_REAL) {
            FillLoopForm(&loop, wType == TYPE_REAL ? COUNTER_FORM_REAL : COUNTER_FORM_INTEGER);
            loop.counterIndex = LocalIndexOf(pStep);
            dwReason = ChooseLoopBoundModes(&loop, parts, end, step);
        }
        if (dwReason == FAST_FORM_POSSIBLE) {
            EmitFastCountedLoop(pSession, loop, parts, end, step, nullptr);
        } else {
            ReportLoopNotOptimised(pSession, parts, dwReason);
            EmitGeneralCountedLoop(pSession, pCounter, parts);
        }
    } else if (nKind == COMPONENT_COUNTER && pszDeclared) {
        FillLoopForm(&loop, COUNTER_FORM_IMPLICIT);
        loop.counterName = pszDeclared;
        const CXSymbol *pSymbol = static_cast<const CXSymbol *>(pStep->pTarget);
        const DWORD dwReason = ChooseLoopBoundModes(&loop, parts, end, step);
        if (dwReason == FAST_FORM_POSSIBLE) {
            EmitFastCountedLoop(pSession, loop, parts, end, step, pSymbol);
        } else {
            ReportLoopNotOptimised(pSession, parts, dwReason);
            EmitNamedCounterLoop(pSession, loop, parts, pSymbol);
        }
    } else {
        ReportLoopNotOptimised(pSession, parts, NOT_OPTIMISED_COUNTER_KIND);
        EmitGeneralCountedLoop(pSession, pCounter, parts);
    }
    if (bImplicitStep)
        CXVmValue::Clear(static_cast<CXVmValue *>(&implicitStep.stValue));
    pCounter->Release();
}
