/*
 * Assignments and the other statements that write a path (see Assignments.h).
 *
 * Every candidate list an analysis hands out is released when the statement is done; a target
 * the analysis did not find has already been reported there, so the statement stops quietly.
 */
#include "codegen/Assignments.h"

#include "analysis/ComponentType.h"
#include "analysis/DeclarationType.h"
#include "analysis/PathAnalysis.h"
#include "analysis/PathComponent.h"
#include "session/TypeDesc.h"
#include "session/CodeBufferOps.h"
#include "session/CompileSession.h"
#include "codegen/ExpressionCompiler.h"
#include "codegen/ExpressionTyping.h"
#include "analysis/NodeCandidates.h"
#include "codegen/Opcodes.h"
#include "codegen/PathEmission.h"
#include "codegen/PathFinalForms.h"
#include "codegen/ResultTypeCheck.h"
#include "frontend/TokenCodes.h"

namespace {

enum : DWORD {
    /* Value flags chosen by the target's type kind. */
    VALUE_FLAGS_KIND_61 = 0x400000,
    VALUE_FLAGS_KIND_67 = 520,
    VALUE_FLAGS_KIND_95 = 584,
    VALUE_FLAG_REFERENCE = 1,
    /* Operator argument of the forms that take none. */
    NO_OPERATOR_ARGUMENT = 0xFF,
};

/* The candidate list of a target, owned for the length of a statement. */
class CXTargetList {
public:
    CXTargetList(CXCompileSession *pSession, CNod *pTarget)
        : m_pList(pTarget ? AnalyseExpression(pSession, pTarget, TRUE, FALSE, 0, nullptr, nullptr) : nullptr)
    {
    }
    ~CXTargetList()
    {
        if (m_pList)
            m_pList->Release();
    }
    CXTargetList(const CXTargetList &) = delete;
    CXTargetList &operator=(const CXTargetList &) = delete;
    CXPathComponentList *Get() const { return m_pList && m_pList->Current() ? m_pList : nullptr; }
private:
    CXPathComponentList *m_pList;
};

/* A value's static type, its folded constant and its component kind (slot 25). */
struct STValueType {
    CXTypeDesc stType = {0, 0};
    DWORD dwComponentKind = 0;
    CAny *pConstant = nullptr;
    STValueType() = default;
    STValueType(const STValueType &) = delete;
    STValueType &operator=(const STValueType &) = delete;
    ~STValueType() { CXTypeDesc::Release(&stType); }
    void Evaluate(CXCompileSession *pSession, CNod *pValue)
    {
        pConstant = pSession->EvaluateExpression(pValue, &stType, nullptr, &dwComponentKind, TYPING_OPTION_RECORD_CODE);
    }
    bool bUntyped() const { return (stType.wKind & 0xFF) == 0; }
};

void EmitByte(CXCompileSession *pSession, BYTE b)
{
    EmitCodeByte(&pSession->pHostContext, b);
}

const CLeaf *StatementLeaf(const CNod *pStatement)
{
    return pStatement && pStatement->pChild1 ? pStatement->pChild1->pLeaf : nullptr;
}

/* The current step of the list that typing left on a value that is a single path. */
const STPathComponent *ValuePathStep(CNod *pValue)
{
    CNod *pElement = TypeNodeKind(pValue) == tok::OPERAND ? pValue->pChild2 : nullptr;
    if (TypeNodeKind(pElement) != tok::PATH_ELEMENT || !pElement->pChild2)
        return nullptr;
    const CXPathComponentList *pList = AttachedCandidateList(pElement->pChild2);
    return pList && !pList->pPendingError ? pList->Current() : nullptr;
}

/* TargetKind past a local: the kind of the step's descriptor (out of line, so that a local's
 * reading keeps no frame for a descriptor). */
[[gnu::noinline]] WORD DescribedTargetKind(CXCompileSession *pSession, const CXPathComponentList *pList)
{
    CXTypeDesc targetType = {0, 0};
    ComponentTypeDescriptor(pList, pList->nCurrent, &targetType, pSession->IsAnsiStringMode());
    const WORD wKind = WORD(targetType.wKind & TYPEKIND_MASK);
    CXTypeDesc::Release(&targetType);
    return wKind;
}

/* The type kind of the list's current step, the null flag cleared: a local's is its symbol's,
 * read without a descriptor made and given back (most targets are locals; inline, where the
 * call cost about as much as the reading); any other step's is its descriptor's. */
inline WORD TargetKind(CXCompileSession *pSession, const CXPathComponentList *pList)
{
    const STPathComponent *pStep = pList->Current();
    return pStep->nKind == PC_LOCAL ? LocalTypeCode(pStep) : DescribedTargetKind(pSession, pList);
}

DWORD ValueFlagsForTarget(WORD wTargetKind)
{
    switch (wTargetKind & TYPEKIND_MASK) {
    case 61: return VALUE_FLAGS_KIND_61;
    case 67: return VALUE_FLAGS_KIND_67;
    case 95: return VALUE_FLAGS_KIND_95;
    default: return 0;
    }
}

/* Whether a value without type may still be written: Null, or the kinds that targets of the
 * kinds 61, 67 and 95 take by reference. */
bool bUntypedValueAccepted(WORD wTargetKind, DWORD dwComponentKind)
{
    if (dwComponentKind == COMPONENT_NULL_LITERAL)
        return true;
    const WORD w = wTargetKind & TYPEKIND_MASK;
    if (w != 61 && w != 67 && w != 95)
        return false;
    switch (dwComponentKind) {
    case 15: case 17: case 20: case 22: case 93:
        return true;
    default:
        return false;
    }
}

/* The type codes "++" and "--" accept. */
bool bNumericTypeCode(WORD wCode)
{
    if (wCode == 24 || wCode == 128)
        return true;
    const WORD wLow = wCode & 0xFF;
    return (wLow >= 2 && wLow <= 15) || wLow == 31 || wLow == TYPEKIND_UNDETERMINED || wLow == 73 || wLow == 111;
}

/* 287 and 506: the value, then the target's reference and the two-byte operation. */
void CompileOperationStatement(CXCompileSession *pSession, CNod *pTarget, CNod *pValue, const CLeaf *pPosition,
                               DWORD dwValueFlags, BYTE bOperation, DWORD nMessage)
{
    STValueType value;
    value.Evaluate(pSession, pValue);
    if (value.bUntyped() && value.dwComponentKind != COMPONENT_NULL_LITERAL)
        pSession->ReportError(MSG_VALUE_WITHOUT_TYPE, POSITION_FORM_FULL, NodePosition(pValue));
    CompileExpression(pSession, pValue, dwValueFlags);
    CXTargetList target(pSession, pTarget);
    if (target.Get())
        EmitPathOperation(pSession, target.Get(), bOperation, nMessage, pPosition);
}

} // namespace

void CompileAssignment(CXCompileSession *pSession, CNod *pTarget, CNod *pValue, DWORD dwStoreFlags)
{
    CXTargetList target(pSession, pTarget);
    CXPathComponentList *pList = target.Get();
    if (!pList)
        return;
    STValueType value;
    value.Evaluate(pSession, pValue);
    const WORD wTargetKind = TargetKind(pSession, pList);
    CheckAssignedValue(pSession, wTargetKind, &value.stType, value.dwComponentKind, value.pConstant, pValue);

    /* One local variable into another: a single instruction. */
    const STPathComponent *pSource = value.dwComponentKind == PC_LOCAL ? ValuePathStep(pValue) : nullptr;
    if (pSource && pSource->nKind == PC_LOCAL && pList->Current()->nKind == PC_LOCAL) {
        EmitByte(pSession, OP_ASSIGN_LOCAL);
        EmitCodeWord(&pSession->pHostContext, LocalIndexOf(pSource));
        EmitCodeWord(&pSession->pHostContext, LocalIndexOf(pList->Current()));
        return;
    }

    if (!bCompileRecordedExpression(pSession, pValue))
        CompileExpression(pSession, pValue, ValueFlagsForTarget(wTargetKind));
    if (value.bUntyped() && !bUntypedValueAccepted(wTargetKind, value.dwComponentKind)) {
        pSession->ReportError(MSG_VALUE_WITHOUT_TYPE, POSITION_FORM_FULL, NodePosition(pValue));
        return;
    }
    EmitPathReference(pSession, pList, dwStoreFlags);
}

void CompileCompoundAssignment(CXCompileSession *pSession, CNod *pTarget, CNod *pValue, DWORD dwStatementKind,
                               CNod *pFurther)
{
    CXTargetList target(pSession, pTarget);
    CXPathComponentList *pList = target.Get();
    const DWORD dwValueFlags = pList && TargetKind(pSession, pList) == 61 ? DWORD(VALUE_FLAGS_KIND_61) : 0;
    const bool bFurther = dwStatementKind == tok::PLUS_ASSIGN && pFurther && (pFurther->pChild1 || pFurther->pLeaf);
    if (bFurther)
        EvaluateAndCompileExpression(pSession, pFurther, 0);
    EvaluateAndCompileExpression(pSession, pValue, dwValueFlags);
    if (!pList)
        return;
    if (bFurther)
        EmitPathOperator(pSession, pList, OP_EXT, EXT_ADD_ASSIGN_PATH);
    else
        EmitPathOperator(pSession, pList, dwStatementKind == tok::PLUS_ASSIGN ? OP_ADD_ASSIGN : OP_SUB_ASSIGN,
                         NO_OPERATOR_ARGUMENT);
}

void CompileIncrementStatement(CXCompileSession *pSession, CNod *pStatement, DWORD dwStatementKind)
{
    CXTargetList target(pSession, pStatement->pChild2);
    CXPathComponentList *pList = target.Get();
    if (!pList)
        return;
    const bool bIncrement = dwStatementKind == tok::INCREMENT;
    if (!bNumericTypeCode(ComponentTypeCode(pList, pList->nCurrent, pSession->IsAnsiStringMode()))) {
        pSession->ReportError(bIncrement ? MSG_INCREMENT_NOT_NUMERIC : MSG_DECREMENT_NOT_NUMERIC, POSITION_FORM_FULL,
                              StatementLeaf(pStatement));
        return;
    }
    EmitPathOperator(pSession, pList, bIncrement ? OP_INCREMENT : OP_DECREMENT, NO_OPERATOR_ARGUMENT);
}

void CompileAssignLessEqual(CXCompileSession *pSession, CNod *pTarget, CNod *pValue, const CLeaf *pPosition)
{
    CompileOperationStatement(pSession, pTarget, pValue, pPosition, VALUE_FLAG_REFERENCE, EXT_STATEMENT_287,
                              MSG_LESS_EQUAL_TARGET);
}

void CompileAssignArrow(CXCompileSession *pSession, CNod *pTarget, CNod *pValue, const CLeaf *pPosition)
{
    CompileOperationStatement(pSession, pTarget, pValue, pPosition, 0, EXT_STATEMENT_506, MSG_ARROW_TARGET);
}

/* statement := target "=" value  (305) */
void CompileAssignmentStatement(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    CompileAssignment(pSession, pStatement->pChild2, pStatement->pChild3, 0);
}

/* statement := target "+=" [index] value  (278) | target "-=" value  (279) */
void CompileCompoundAssignmentStatement(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    const CLeaf *pLeaf = StatementLeaf(pStatement);
    CompileCompoundAssignment(pSession, pStatement->pChild2, pStatement->pChild3, pLeaf ? pLeaf->dwKind : 0,
                              pStatement->pChild4);
}

/* statement := target "++"  (280) | target "--"  (281) */
void CompileIncrementStatement(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    const CLeaf *pLeaf = StatementLeaf(pStatement);
    CompileIncrementStatement(pSession, pStatement, pLeaf ? pLeaf->dwKind : 0);
}

/* statement := target "<=" value  (287) */
void CompileAssignLessEqualStatement(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    CompileAssignLessEqual(pSession, pStatement->pChild2, pStatement->pChild3, StatementLeaf(pStatement));
}

/* statement := target "<-" value  (506) */
void CompileAssignArrowStatement(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    CompileAssignArrow(pSession, pStatement->pChild2, pStatement->pChild3, StatementLeaf(pStatement));
}

/* statement := target "<=>" target  (460) */
void CompilePathPairStatement(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    CXTargetList first(pSession, pStatement->pChild2);
    CXTargetList second(pSession, pStatement->pChild3);
    if (!first.Get() || !second.Get())
        return;
    EmitPathValue(pSession, first.Get(), PATH_FLAG_ELEMENT);
    EmitPathValue(pSession, second.Get(), PATH_FLAG_ELEMENT);
    EmitByte(pSession, OP_TWO_PATHS);
}
