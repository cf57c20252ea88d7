/*
 * The expression compiler (see ExpressionCompiler.h).
 *
 * Operands are the node's second, third and fourth children; item lists are chains of cells
 * (item in the first link, next cell in the second, ending at a cell without a first link).
 * Jump lists are local to the emitter that opens them.
 */
#include "codegen/ExpressionCompiler.h"

#include "analysis/TreeAccess.h"
#include "codegen/CallEmission.h"
#include "session/CodeBufferOps.h"
#include "codegen/CodegenInterims.h"
#include "session/CompileSession.h"
#include "codegen/ConstantEmitter.h"
#include "codegen/ExpressionTyping.h"
#include "codegen/KindIndex.h"
#include "codegen/ArrayDimensions.h"
#include "analysis/TypeStreamContext.h"
#include "session/JumpList.h"
#include "analysis/NodeCandidates.h"
#include "codegen/Opcodes.h"
#include "codegen/PathFinalForms.h"
#include "frontend/TokenCodes.h"

#include "BinaryBuffer.h"
#include "VmValue.h"
#include "vmcompiler.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

enum : DWORD {
    LIST_COUNT_PREFIX_ABOVE = 40, /* longer parenthesised lists announce their count first */
    PC_CLASS_UNIT = 74,
};

DWORD KindOf(const CNod *pNode)
{
    return pNode && pNode->pChild1 && pNode->pChild1->pLeaf ? pNode->pChild1->pLeaf->dwKind : 0;
}

CAny *ConstantOf(const CNod *pNode)
{
    CAny *pAny = pNode && pNode->pLeaf ? pNode->pLeaf->pValue : nullptr;
    return pAny && (pAny->stValue.wType & VMTYPE_MASK) != 0 ? pAny : nullptr;
}

CXVmValue *ValueOf(CAny *pAny)
{
    return pAny ? static_cast<CXVmValue *>(&pAny->stValue) : nullptr;
}

void EmitByte(BYTE b)
{
    EmitCodeByte(nullptr, b);
}

void EmitExt(BYTE bSub)
{
    EmitCodeByte(nullptr, OP_EXT);
    EmitCodeByte(nullptr, bSub);
}

void EmitU32(DWORD dw)
{
    CodeBuffer_EmitU32(gpCodeBuffer, dw);
}

DWORD CodeOffset()
{
    return gpCodeBuffer ? gpCodeBuffer->nUsed : 0;
}

/* ---- The table of operators that differ only by their opcode ------------------------------- */

struct STOperatorCode {
    DWORD dwKind;
    BYTE bValue;
    BYTE bCondition; /* 0: no condition form (the value is left, result 0) */
};

const STOperatorCode gaOperatorCodes[] = {
    {tok::EQUAL, OP_EQ, OP_EQ_COND},
    {tok::NOT_EQUAL, OP_NE, OP_NE_COND},
    {tok::LESS, OP_LT, OP_LT_COND},
    {tok::LESS_EQUAL, OP_LE, OP_LE_COND},
    {tok::GREATER, OP_GT, OP_GT_COND},
    {tok::GREATER_EQUAL, OP_GE, OP_GE_COND},
    {TK_INT_COMPARISON + 0, 145, 193},
    {TK_INT_COMPARISON + 1, 142, 190},
    {TK_INT_COMPARISON + 2, 143, 191},
    {TK_INT_COMPARISON + 3, 144, 192},
    {TK_INT_COMPARISON + 4, 147, 195},
    {TK_INT_COMPARISON + 5, 146, 194},
    {TK_REAL_COMPARISON + 0, 151, 199},
    {TK_REAL_COMPARISON + 1, 148, 196},
    {TK_REAL_COMPARISON + 2, 149, 197},
    {TK_REAL_COMPARISON + 3, 150, 198},
    {TK_REAL_COMPARISON + 4, 153, 201},
    {TK_REAL_COMPARISON + 5, 152, 200},
    {TK_TEXT_COMPARISON + 0, 170, 185},
    {TK_TEXT_COMPARISON + 1, 167, 182},
    {TK_TEXT_COMPARISON + 2, 168, 183},
    {TK_TEXT_COMPARISON + 3, 169, 184},
    {TK_TEXT_COMPARISON + 4, 172, 187},
    {TK_TEXT_COMPARISON + 5, 171, 186},
    {tok::TILDE_EQUAL, OP_ALMOST_EQUAL, OP_ALMOST_EQUAL_COND},
    {TK_ALMOST_EQUAL_TEXT, OP_ALMOST_EQUAL_TEXT, OP_ALMOST_EQUAL_TEXT_COND},
    {tok::DOUBLE_TILDE, OP_FLEXIBLE_EQUAL, OP_FLEXIBLE_EQUAL_COND},
    {TK_FLEXIBLE_EQUAL_TEXT, OP_FLEXIBLE_EQUAL_TEXT, OP_FLEXIBLE_EQUAL_TEXT_COND},
    {tok::LBRACKET_EQUAL, OP_STARTS_WITH, OP_STARTS_WITH_COND},
    {TK_STARTS_WITH_TEXT, OP_STARTS_WITH_TEXT, OP_STARTS_WITH_TEXT_COND},
    {tok::AND, OP_AND, OP_AND_COND},
    {tok::OR, OP_OR, OP_OR_COND},
    {TK_AND_BOOL, OP_AND_BOOL, OP_AND_BOOL_COND},
    {TK_OR_BOOL, OP_OR_BOOL, OP_OR_BOOL_COND},
    {tok::PLUS, OP_ADD, 0},
    {tok::MINUS, OP_SUB, 0},
    {tok::STAR, OP_MUL, 0},
    {tok::SLASH, OP_DIV, 0},
    {tok::MODULO, OP_MOD, 0},
    {TK_INT_ARITHMETIC + 0, kIntegerOperatorOpcodes[0], 0},
    {TK_INT_ARITHMETIC + 1, kIntegerOperatorOpcodes[1], 0},
    {TK_INT_ARITHMETIC + 2, kIntegerOperatorOpcodes[2], 0},
    {TK_INT_ARITHMETIC + 3, kIntegerOperatorOpcodes[3], 0},
    {TK_INT_ARITHMETIC + 4, kIntegerOperatorOpcodes[4], 0},
    {TK_REAL_ARITHMETIC + 0, OP_ADD_REAL, 0},
    {TK_REAL_ARITHMETIC + 1, OP_SUB_REAL, 0},
    {TK_REAL_ARITHMETIC + 2, OP_MUL_REAL, 0},
    {TK_REAL_ARITHMETIC + 3, OP_DIV_REAL, 0},
    {TK_CONCAT, OP_CONCAT, 0},
    {tok::CARET, OP_POWER, 0},
};

/* Operators with a sub-operation byte: value form only. */
struct STSubcodeOperator {
    DWORD dwKind;
    BYTE bOpcode;
    BYTE bSub;
};

const STSubcodeOperator gaSubcodeOperators[] = {
    {tok::BAR, OP_BITS, BITS_OR},
    {tok::DOUBLE_BAR, OP_BITS, BITS_XOR},
    {tok::AMPERSAND, OP_BITS, BITS_AND},
    {tok::BIT_LEFT_SHIFT, OP_BITS, BITS_SHIFT_LEFT},
    {tok::BIT_RIGHT_SHIFT, OP_BITS, BITS_SHIFT_RIGHT},
};

/* The flexible "starts with" forms of opcode 233: value and condition sub-operations. */
struct STFlexibleOperator {
    DWORD dwKind;
    BYTE bValueSub;
    BYTE bConditionSub;
};

const STFlexibleOperator gaFlexibleOperators[] = {
    {tok::LBRACKET_TILDE, 5, 7},
    {TK_STARTS_WITH_FLEXIBLE_TEXT, 6, 8},
    {tok::LBRACKET_DOUBLE_TILDE, 10, 12},
    {TK_STARTS_WITH_VERY_FLEXIBLE_TEXT, 11, 13},
};

/* The three operator tables as one row number: the plain operators first, then those with a
 * sub-operation, then the flexible ones (the order the tables are searched in). */
enum : WORD {
    ROW_SUBCODE_FIRST = WORD(sizeof(gaOperatorCodes) / sizeof(gaOperatorCodes[0])),
    ROW_FLEXIBLE_FIRST = WORD(ROW_SUBCODE_FIRST + sizeof(gaSubcodeOperators) / sizeof(gaSubcodeOperators[0])),
    ROW_COUNT = WORD(ROW_FLEXIBLE_FIRST + sizeof(gaFlexibleOperators) / sizeof(gaFlexibleOperators[0])),
};

DWORD RowKind(WORD wRow)
{
    if (wRow < ROW_SUBCODE_FIRST)
        return gaOperatorCodes[wRow].dwKind;
    if (wRow < ROW_FLEXIBLE_FIRST)
        return gaSubcodeOperators[wRow - ROW_SUBCODE_FIRST].dwKind;
    return gaFlexibleOperators[wRow - ROW_FLEXIBLE_FIRST].dwKind;
}

/* The index of the three tables' rows, built when the library loads (the tables are constants)
 * so that the lookup of every operator node tests no guard of a first use. */
const CXKindIndex gOperatorRowIndex = [] {
    CXKindIndex built;
    for (WORD wRow = 0; wRow < ROW_COUNT; ++wRow)
        built.Add(RowKind(wRow), wRow);
    return built;
}();

/* The row of a kind the index does not cover, by a search of the tables. */
[[gnu::noinline]] WORD SearchedOperatorRow(DWORD dwKind)
{
    for (WORD wRow = 0; wRow < ROW_COUNT; ++wRow)
        if (RowKind(wRow) == dwKind)
            return wRow;
    return ROW_COUNT;
}

/* The operator row of the kind, ROW_COUNT when it has none.  Inline: asked for every operator
 * node, where the index's one read costs less than a call. */
[[gnu::always_inline]] inline WORD OperatorRow(DWORD dwKind)
{
    if (CXKindIndex::bCovers(dwKind)) {
        const WORD wRow = gOperatorRowIndex.Row(dwKind);
        return wRow == CXKindIndex::NO_ROW ? WORD(ROW_COUNT) : wRow;
    }
    return SearchedOperatorRow(dwKind);
}

/* ---- Emitters ------------------------------------------------------------------------------------ */

[[gnu::always_inline]] inline void EmitNodeConstant(CXCompileSession *pSession, CNod *pNode, CAny *pConstant,
                                                    DWORD dwFlags);
[[gnu::always_inline]] inline void CompileOperand(CXCompileSession *pSession, CNod *pNode, DWORD dwFlags);
DWORD CompileByTable(CXCompileSession *pSession, CNod *pNode, DWORD dwKind, WORD wRow, DWORD dwFlags);

/* An operand of a binary operator, which CompileExpression would compile the same way.  Most of
 * them are a constant, a plain path or another of the tables' operators: those are taken here,
 * without a call of CompileExpression and its general checks (an operand lies below its
 * operator, so the outermost expression's nesting check is never asked for it; the depth bound
 * and the depth count stay as CompileExpression keeps them, and an operand's answer is not
 * used).  Every other operand, and any operand at the depth bound, goes through
 * CompileExpression. */
[[gnu::always_inline]] inline void CompileOperatorOperand(CXCompileSession *pSession, CNod *pNode, DWORD dwFlags)
{
    if (pNode && pSession->nExpressionDepth < EXPRESSION_DEPTH_LIMIT) {
        if (CAny *pConstant = ConstantOf(pNode)) {
            EmitNodeConstant(pSession, pNode, pConstant, dwFlags);
            return;
        }
        const DWORD dwKind = KindOf(pNode);
        if (dwKind == tok::OPERAND) {
            ++pSession->nExpressionDepth;
            CompileOperand(pSession, pNode, dwFlags);
            --pSession->nExpressionDepth;
            return;
        }
        const WORD wRow = OperatorRow(dwKind);
        if (wRow < ROW_COUNT) {
            ++pSession->nExpressionDepth;
            CompileByTable(pSession, pNode, dwKind, wRow, dwFlags);
            --pSession->nExpressionDepth;
            return;
        }
    }
    CompileExpression(pSession, pNode, dwFlags);
}

void EmitUnaryOperator(CXCompileSession *pSession, CNod *pNode, BYTE bOpcode, DWORD dwFlags)
{
    CompileExpression(pSession, pNode->pChild2, (dwFlags & CEF_STATEMENT_CONDITION) ? DWORD(CEF_MARK_CALL_TESTED) : DWORD(0));
    EmitByte(bOpcode);
}

/* The side that is not the Null constant, then the opcode: operand 1 as a reference when the
 * Null stands on the right, operand 2 as a value when it stands on the left. */
void EmitNullTest(CXCompileSession *pSession, CNod *pNode, bool bNullOnLeft, BYTE bOpcode)
{
    if (bNullOnLeft)
        CompileExpression(pSession, pNode->pChild3, 0);
    else
        CompileExpression(pSession, pNode->pChild2, CEF_REFERENCE);
    EmitByte(bOpcode);
}

void EmitStringOperator3(CXCompileSession *pSession, CNod *pNode)
{
    CompileExpression(pSession, pNode->pChild2, 0);
    CompileExpression(pSession, pNode->pChild3, 0);
    CompileExpression(pSession, pNode->pChild4, 0);
    EmitExt(EXT_STRING_OPERATOR_273);
}

/* ---- Short-circuit AND and OR ------------------------------------------------------------------- */

/* operand 1; jump to J1; push the short answer; jump to J2; J1: operand 2 [98 1]; J2: */
void CompileShortCircuit(CXCompileSession *pSession, CNod *pNode, BYTE bJump, int bShortAnswer, bool bConvert)
{
    CXJumpList j1, j2;
    CompileExpression(pSession, pNode->pChild2, 0);
    EmitByte(bJump);
    AddJumpPlaceholder(pSession, &j1);
    EmitBooleanConstant(pSession, bShortAnswer);
    EmitByte(OP_JUMP);
    AddJumpPlaceholder(pSession, &j2);
    PatchJumpList(pSession, &j1);
    CompileExpression(pSession, pNode->pChild3, 0);
    if (bConvert) {
        EmitByte(OP_TO_BOOLEAN);
        EmitCodeWord(nullptr, 1);
    }
    PatchJumpList(pSession, &j2);
}

/* ---- c ? a : b ------------------------------------------------------------------------------------ */

void CompileConditionalExpression(CXCompileSession *pSession, CNod *pNode, DWORD dwFlags)
{
    WORD wConditionType = 0;
    pSession->EvaluateExpression(pNode->pChild2, nullptr, &wConditionType, nullptr, 0);
    CXJumpList j1, j2;
    if (CompileExpression(pSession, pNode->pChild2, CEF_CONDITION) == 0)
        EmitByte(wConditionType == 1 || wConditionType == 8 ? OP_JUMP_FALSE_BOOL : OP_JUMP_FALSE);
    AddJumpPlaceholder(pSession, &j1);
    const DWORD dwBranchFlags = dwFlags & ~DWORD(CEF_CONDITION);
    CompileExpression(pSession, pNode->pChild3, dwBranchFlags);
    EmitByte(OP_JUMP);
    AddJumpPlaceholder(pSession, &j2);
    PatchJumpList(pSession, &j1);
    CompileExpression(pSession, pNode->pChild4, dwBranchFlags);
    PatchJumpList(pSession, &j2);
}

/* ---- a < x <= b -------------------------------------------------------------------------------------- */

BYTE RangeComparisonCode(const CNod *pToken)
{
    switch (pToken && pToken->pLeaf ? pToken->pLeaf->dwKind : 0) {
    case tok::LESS_EQUAL: return OP_LE;
    case tok::LESS: return OP_LT;
    case TK_INT_COMPARISON + 2: return 143;
    case TK_INT_COMPARISON + 3: return 144;
    case TK_REAL_COMPARISON + 2: return 149;
    case TK_REAL_COMPARISON + 3: return 150;
    case TK_TEXT_COMPARISON + 2: return 168;
    case TK_TEXT_COMPARISON + 3: return 169;
    default: return 8;
    }
}

void CompileRangeComparison(CXCompileSession *pSession, CNod *pNode)
{
    CNod *pOperators = pNode->pChild2;
    CNod *pValues = pNode->pChild3;
    if (!pOperators || !pValues)
        return;
    CompileExpression(pSession, pValues->pChild1, 0);
    CompileExpression(pSession, pValues->pChild2, 0);
    CompileExpression(pSession, pValues->pChild3, 0);
    EmitByte(OP_RANGE_COMPARE);
    EmitByte(RangeComparisonCode(pOperators->pChild1));
    EmitByte(RangeComparisonCode(pOperators->pChild2));
}

/* ---- IN ---------------------------------------------------------------------------------------------- */

bool bNullConstantItem(const CNod *pItem)
{
    const CAny *pAny = ConstantOf(pItem);
    return pAny && (pAny->stValue.wType & VMTYPE_NULL) != 0;
}

/* 7 61 count; the value; the items; 247 count */
void CompileInTest(CXCompileSession *pSession, CNod *pNode)
{
    EmitExt(EXT_IN_TEST_START);
    const DWORD nCountAt = CodeOffset();
    EmitU32(0);
    CompileExpression(pSession, pNode->pChild2, 0);
    DWORD n = 0;
    for (CNod *pCell = pNode->pChild3; pCell && pCell->pChild1; pCell = pCell->pChild2, ++n)
        CompileExpression(pSession, pCell->pChild1, 0);
    CodeBuffer_PatchU32(gpCodeBuffer, nCountAt, n);
    EmitByte(OP_IN_TEST);
    EmitU32(n);
}

/* The value and an accumulator False; per item: copy of the value, its test, OR; then the
 * value dropped under the answer. */
void CompileInTestWithNull(CXCompileSession *pSession, CNod *pNode)
{
    CompileExpression(pSession, pNode->pChild2, 0);
    EmitBooleanConstant(pSession, 0);
    for (CNod *pCell = pNode->pChild3; pCell && pCell->pChild1; pCell = pCell->pChild2) {
        EmitByte(OP_COPY_STACK);
        EmitByte(1);
        if (bNullConstantItem(pCell->pChild1)) {
            EmitByte(OP_IS_NULL);
        } else {
            CompileExpression(pSession, pCell->pChild1, 0);
            EmitByte(OP_EQ);
        }
        EmitByte(OP_OR_BOOL);
    }
    CXJumpList j1, j2;
    EmitByte(OP_JUMP_FALSE_BOOL);
    AddJumpPlaceholder(pSession, &j1);
    EmitByte(OP_DROP);
    EmitBooleanConstant(pSession, 1);
    EmitByte(OP_JUMP);
    AddJumpPlaceholder(pSession, &j2);
    PatchJumpList(pSession, &j1);
    EmitByte(OP_DROP);
    EmitBooleanConstant(pSession, 0);
    PatchJumpList(pSession, &j2);
}

/* The value; per item: a copy, the item and the not-equal test, whose jump (taken when the
 * test is false, that is on a match) joins the others at the True answer. */
void CompileShortInTest(CXCompileSession *pSession, CNod *pNode)
{
    CXJumpList jMatch, jEnd;
    CompileExpression(pSession, pNode->pChild2, 0);
    for (CNod *pCell = pNode->pChild3; pCell && pCell->pChild1; pCell = pCell->pChild2) {
        EmitByte(OP_COPY_STACK);
        EmitByte(0);
        if (bNullConstantItem(pCell->pChild1)) {
            EmitByte(OP_NOT_NULL_COND);
        } else {
            CompileExpression(pSession, pCell->pChild1, 0);
            EmitByte(OP_NE_COND);
        }
        AddJumpPlaceholder(pSession, &jMatch);
    }
    EmitByte(OP_DROP);
    EmitBooleanConstant(pSession, 0);
    EmitByte(OP_JUMP);
    AddJumpPlaceholder(pSession, &jEnd);
    PatchJumpList(pSession, &jMatch);
    EmitByte(OP_DROP);
    EmitBooleanConstant(pSession, 1);
    PatchJumpList(pSession, &jEnd);
}

/* ---- Inline SWITCH ---------------------------------------------------------------------------------- */

/* index; 7 50; u32 n; n + 1 entries (offsets from the table's start); the items, each followed
 * by a jump to the end; the default last (entry n 0 without one). */
void CompileInlineSwitch(CXCompileSession *pSession, CNod *pNode)
{
    CompileExpression(pSession, pNode->pChild2, 0);
    DWORD n = 0;
    for (CNod *pCell = pNode->pChild3; pCell && pCell->pChild1; pCell = pCell->pChild2)
        ++n;
    EmitExt(EXT_INLINE_SWITCH);
    EmitU32(n);
    const DWORD nTable = CodeOffset();
    for (DWORD i = 0; i <= n; ++i)
        EmitU32(0);
    CXJumpList jEnd;
    DWORD i = 0;
    for (CNod *pCell = pNode->pChild3; pCell && pCell->pChild1; pCell = pCell->pChild2, ++i) {
        CodeBuffer_PatchU32(gpCodeBuffer, nTable + 4 * i, CodeOffset() - nTable);
        CompileExpression(pSession, pCell->pChild1, 0);
        EmitByte(OP_JUMP);
        AddJumpPlaceholder(pSession, &jEnd);
    }
    if (pNode->pChild4) {
        CodeBuffer_PatchU32(gpCodeBuffer, nTable + 4 * n, CodeOffset() - nTable);
        CompileExpression(pSession, pNode->pChild4, 0);
    }
    PatchJumpList(pSession, &jEnd);
}

/* ---- x est C ------------------------------------------------------------------------------------------- */

void CompileIsTest(CXCompileSession *pSession, CNod *pNode)
{
    CompileExpression(pSession, pNode->pChild2, 0);
    const CXPathComponentList *pList = AttachedCandidateList(pNode->pChild3);
    const STPathComponent *pStep = pList ? pList->Current() : nullptr;
    if (!pStep)
        return;
    const WCHAR *pszName = nullptr;
    if (pStep->nKind == PC_HOST_CLASS && pStep->pTarget)
        pszName = static_cast<IXHostClass *>(pStep->pTarget)->GetName();
    else if (pStep->nKind == int(PC_CLASS_UNIT))
        pszName = pStep->pszName;
    else
        return;
    EmitByte(OP_IS_CLASS);
    EmitCodeWord(nullptr, ALLOC_HOST_CALL);
    EmitStringOperand(pSession, pszName ? pszName : u"", 0);
}

/* ---- Paths (402) and allocations (313) -------------------------------------------------------------- */

/* The list attached to a node when it holds at least one step. */
CXPathComponentList *NonEmptyList(const CNod *pNode)
{
    CXPathComponentList *pList = AttachedCandidateList(pNode);
    return pList && pList->Count() > 0 ? pList : nullptr;
}

void CompileConstantElement(CXCompileSession *pSession, CNod *pElement)
{
    const CNod *pOperand = pElement->pChild2;
    CAny *pConstant = pOperand && pOperand->pLeaf ? pOperand->pLeaf->pValue : nullptr;
    EmitConstantValue(pSession, ValueOf(pConstant), pOperand ? pOperand->pLeaf : nullptr);
}

/* The operand forms other than a path element. */
[[gnu::noinline]] void CompileOtherOperand(CXCompileSession *pSession, CNod *pBody, DWORD dwKind, DWORD dwFlags)
{
    switch (dwKind) {
    case tok::CONSTANT_ELEMENT:
        CompileConstantElement(pSession, pBody);
        return;
    case tok::LPAREN:
        CompileExpression(pSession, pBody->pChild2, 0);
        return;
    case tok::RPAREN:
        CompileValueList(pSession, pBody, dwFlags);
        return;
    case tok::STAR:
        EmitByte(OP_NOTHING);
        return;
    case tok::AMPERSAND:
        if (CXPathComponentList *pList = NonEmptyList(pBody->pChild2))
            EmitPathArgumentForm(pSession, pList, pBody->pChild2 ? pBody->pChild2->pLeaf : nullptr);
        return;
    case tok::RETURN:
        EmitExt(EXT_RETURN_AS_VALUE);
        return;
    case tok::BIT_LEFT_SHIFT:
    case tok::BIT_RIGHT_SHIFT:
    case TK_INT_ARITHMETIC + 4:
    case tok::MODULO:
        CompileExpression(pSession, pBody, 0);
        return;
    default:
        return;
    }
}

/* operand := path-element | constant-element | ( expression ) | list | * | & path | ... */
[[gnu::always_inline]] inline void CompileOperand(CXCompileSession *pSession, CNod *pNode, DWORD dwFlags)
{
    CNod *pBody = pNode->pChild2;
    const DWORD dwKind = KindOf(pBody);
    if (dwKind != tok::PATH_ELEMENT) {
        CompileOtherOperand(pSession, pBody, dwKind, dwFlags);
        return;
    }
    if (CXPathComponentList *pList = NonEmptyList(pBody->pChild2))
        EmitPathValue(pSession, pList, dwFlags);
}

/* The dimension cells of an array allocation's clause: a clause with dimensions is the pair
 * {dimension list, element type}; one without is the element type alone, whose first child is
 * an empty placeholder. */
CNod *DimensionsOf(CNod *pArray)
{
    CNod *pClause = pArray ? pArray->pChild2 : nullptr;
    CNod *pFirst = pClause ? pClause->pChild1 : nullptr;
    return pFirst && (pFirst->pChild1 || pFirst->pLeaf) ? pFirst : nullptr;
}

/* allocation := dimensions 225 u16(34) u8(count) u32(n) descriptor[n]
 * The element type comes from the declaration analysis (slot 2). */
void CompileArrayAllocation(CXCompileSession *pSession, CNod *pArray)
{
    CXTypeDesc desc = {0, 0};
    if (pSession->AnalyseDeclarationType(pArray, &desc, 0) != 1) {
        CXTypeDesc::Release(&desc);
        return;
    }
    const DWORD nDimensions = CompileArrayDimensions(pSession, DimensionsOf(pArray));
    CXBinaryBuffer *pSerial = gpSerialBuffer;
    if (!pSerial) {
        CodeGen_Fail("no serialisation buffer");
        CXTypeDesc::Release(&desc);
        return;
    }
    ResetSerialBuffer(pSerial);
    CXTypeStreamContext context(CXTypeStreamContext::HostStreamOf(pSession->pHostContext));
    CXTypeDesc::Write(&desc, pSerial, 0, &context, nullptr);
    CXTypeDesc::Release(&desc);
    if (pSerial->bFailed())
        CodeGen_Fail("serialisation buffer failed");
    EmitByte(OP_ALLOCATE);
    EmitCodeWord(nullptr, ALLOC_ARRAY);
    EmitByte(BYTE(nDimensions));
    EmitU32(pSerial->dwUsedSize());
    CodeBuffer_EmitBytes(gpCodeBuffer, pSerial->pbData(), pSerial->dwUsedSize());
}

/* Allocations of a class named in the source, of a class known when the program runs, and of
 * arrays: each goes to the session slot that knows the form. */
void CompileNamedAllocation(CXCompileSession *pSession, CNod *pNode)
{
    CNod *pThing = pNode->pChild2;
    switch (KindOf(pThing)) {
    case tok::DOUBLE_COLON_NAME:
        /* Slot 39: the class name and the member after "::". */
        pSession->AllocateQualifiedClass(pThing->pChild2 ? pThing->pChild2->pChild2 : nullptr, pThing->pChild3);
        return;
    case tok::DYNAMIC:
        /* Slot 38: a call of the host function of the class's name (the name node inside the
         * identifier), with the arguments. */
        pSession->EmitHostFunctionCall(pThing->pChild2 ? pThing->pChild2->pChild2 : nullptr, pThing->pChild3,
                                       pNode->pChild1 ? pNode->pChild1->pLeaf : nullptr);
        return;
    case tok::ARRAY:
        CompileArrayAllocation(pSession, pThing);
        return;
    default:
        return;
    }
}

void CompileAllocation(CXCompileSession *pSession, CNod *pNode)
{
    CNod *pThing = pNode->pChild2;
    switch (KindOf(pThing)) {
    case tok::LPAREN:
        /* A class given by an expression: the constructor's arguments, then the class. */
        EmitDescribedCallArguments(pSession, pThing->pChild3);
        EvaluateAndCompileExpression(pSession, pThing->pChild2, 0);
        EmitByte(OP_ALLOCATE);
        EmitCodeWord(nullptr, ALLOC_CLASS_VALUE);
        return;
    case tok::PATH_ELEMENT:
        EmitDescribedCallArguments(pSession, pThing->pChild3);
        if (CXPathComponentList *pList = NonEmptyList(pThing->pChild2))
            EmitPathValue(pSession, pList, 0);
        EmitByte(OP_ALLOCATE);
        EmitCodeWord(nullptr, ALLOC_CLASS_VALUE);
        return;
    case 397:
        /* A type named by a text: the machine allocates it by that name. */
        EmitDescribedCallArguments(pSession, pThing->pChild3);
        EmitByte(OP_ALLOCATE);
        EmitCodeWord(nullptr, ALLOC_HOST_CALL);
        EmitStringOperand(pSession, NodeIdentifierText(pThing->pChild2), 0);
        return;
    case 376:
        CompileExpression(pSession, pThing->pChild2, 0);
        EmitByte(OP_ITEM);
        EmitByte(ITEM_AUTOMATION);
        return;
    default:
        CompileNamedAllocation(pSession, pNode);
        return;
    }
}

/* ---- The dispatch ---------------------------------------------------------------------------------- */

/* Step 1: a folded or literal constant is the whole code.  False after a call compares the
 * call's result: the call's flags word is marked so. */
[[gnu::always_inline]] inline void EmitNodeConstant(CXCompileSession *pSession, CNod *pNode, CAny *pConstant,
                                                    DWORD dwFlags)
{
    CXVmValue *pValue = ValueOf(pConstant);
    if (pValue->wType == 1 && pSession->nCallCountdown == 2 && (dwFlags & CEF_FALSE_AFTER_CALL)) {
        DWORD dwTruth = 1;
        if (CXVmValue::GetInt32(pValue, &dwTruth) == 0 && dwTruth == 0)
            CodeBuffer_PatchU32(gpCodeBuffer, pSession->nCallFlagsOffset, pSession->nCallFlagsValue | CALL_FLAG_TESTED_FALSE);
    }
    EmitConstantValue(pSession, pValue, pNode->pLeaf);
}

/* An operator of the tables whose first operand is compiled already: its second operand (with
 * the flags the operator gives it) and its opcode, with its sub-operation byte when it has one. */
[[gnu::always_inline]] inline DWORD EmitTableOperatorRest(CXCompileSession *pSession, CNod *pNode, DWORD dwKind,
                                                          WORD wRow, DWORD dwFlags)
{
    const bool bCondition = (dwFlags & CEF_CONDITION) != 0;
    if (wRow < ROW_SUBCODE_FIRST) {
        const STOperatorCode &code = gaOperatorCodes[wRow];
        const bool bUseCondition = bCondition && code.bCondition;
        DWORD dwOperand2 = 0;
        if (dwKind == tok::EQUAL && bUseCondition && (dwFlags & CEF_STATEMENT_CONDITION))
            dwOperand2 = CEF_FALSE_AFTER_CALL;
        CompileOperatorOperand(pSession, pNode->pChild3, dwOperand2);
        EmitByte(bUseCondition ? code.bCondition : code.bValue);
        return bUseCondition ? 1 : 0;
    }
    CompileOperatorOperand(pSession, pNode->pChild3, 0);
    if (wRow < ROW_FLEXIBLE_FIRST) {
        const STSubcodeOperator &code = gaSubcodeOperators[wRow - ROW_SUBCODE_FIRST];
        EmitByte(code.bOpcode);
        EmitByte(code.bSub);
        return 0;
    }
    const STFlexibleOperator &code = gaFlexibleOperators[wRow - ROW_FLEXIBLE_FIRST];
    EmitByte(OP_FLEXIBLE_STARTS_WITH);
    EmitByte(bCondition ? code.bConditionSub : code.bValueSub);
    return bCondition ? 1 : 0;
}

/* The row of an operator of the tables that is the first operand of another and would be
 * compiled by CompileByTable (no constant of its own, the nesting bound not reached); ROW_COUNT
 * for any other first operand. */
[[gnu::always_inline]] inline WORD ChainedOperatorRow(const CXCompileSession *pSession, const CNod *pFirst)
{
    if (!pFirst || pSession->nExpressionDepth >= EXPRESSION_DEPTH_LIMIT)
        return WORD(ROW_COUNT);
    const WORD wRow = OperatorRow(KindOf(pFirst));
    return wRow < ROW_COUNT && !ConstantOf(pFirst) ? wRow : WORD(ROW_COUNT);
}

/* A chain of the tables' operators, each the first operand of the one above (a flat sum of ten
 * thousand terms, whose parse nests each "+" in the first operand of the next), compiled from
 * the innermost first operand up without a level of recursion per link: the code is the
 * recursion's (the first operand, then each operator's second operand and opcode, the inner
 * ones without the caller's flags), and the nesting count of each link below the top one is
 * the top's plus one, as the recursion's bound does not apply to a chain.  The links are kept
 * in a small array, and in the heap past it. */
[[gnu::noinline]] DWORD CompileOperatorChain(CXCompileSession *pSession, CNod *pTop, DWORD dwTopKind, WORD wTopRow,
                                             DWORD dwFlags)
{
    struct STLink {
        CNod *pNode;
        DWORD dwKind;
        WORD wRow;
    };
    constexpr size_t kInline = 32;
    STLink aInline[kInline];
    std::vector<STLink> spill;
    size_t n = 0;
    auto add = [&](CNod *pNode, DWORD dwKind, WORD wRow) {
        if (n < kInline)
            aInline[n] = {pNode, dwKind, wRow};
        else
            spill.push_back({pNode, dwKind, wRow});
        ++n;
    };
    try {
        add(pTop, dwTopKind, wTopRow);
        for (CNod *p = pTop->pChild2;; p = p->pChild2) {
            const WORD wRow = ChainedOperatorRow(pSession, p);
            if (wRow >= ROW_COUNT)
                break;
            add(p, KindOf(p), wRow);
        }
    } catch (const std::bad_alloc &) {
        CodeGen_Fail("no memory for an expression's chain");
        return 0;
    }
    auto link = [&](size_t i) -> const STLink & { return i < kInline ? aInline[i] : spill[i - kInline]; };
    const DWORD nBase = pSession->nExpressionDepth;
    pSession->nExpressionDepth = nBase + 1;
    CompileOperatorOperand(pSession, link(n - 1).pNode->pChild2, 0);
    DWORD dwResult = 0;
    for (size_t i = n; i-- > 0;) {
        const STLink &l = link(i);
        pSession->nExpressionDepth = i == 0 ? nBase : nBase + 1;
        dwResult = EmitTableOperatorRest(pSession, l.pNode, l.dwKind, l.wRow, i == 0 ? dwFlags : 0);
    }
    pSession->nExpressionDepth = nBase;
    return dwResult;
}

/* An operator of the tables, by its row (below ROW_COUNT).  Kept out of line and apart from
 * CompileByKind: these operators are most of an expression's inner nodes, and their frame is
 * small beside the one CompileByKind's many forms need. */
[[gnu::noinline]] DWORD CompileByTable(CXCompileSession *pSession, CNod *pNode, DWORD dwKind, WORD wRow, DWORD dwFlags)
{
    if (ChainedOperatorRow(pSession, pNode->pChild2) < ROW_COUNT)
        return CompileOperatorChain(pSession, pNode, dwKind, wRow, dwFlags);
    CompileOperatorOperand(pSession, pNode->pChild2, 0);
    return EmitTableOperatorRest(pSession, pNode, dwKind, wRow, dwFlags);
}

/* Every kind but the path operand and the tables' operators (CompileExpression's own cases).
 * Kept out of line: its many forms need a large frame, which the path operands and the common
 * operators, most of an expression's nodes, should not pay for at every call. */
[[gnu::noinline]] DWORD CompileByKind(CXCompileSession *pSession, CNod *pNode, DWORD dwKind, DWORD dwFlags)
{
    const bool bCondition = (dwFlags & CEF_CONDITION) != 0;
    switch (dwKind) {
    case tok::TILDE:
        CompileExpression(pSession, pNode->pChild2, 0);
        EmitByte(OP_BITS);
        EmitByte(BITS_NOT);
        return 0;
    case tok::UNARY_MINUS:
        CompileExpression(pSession, pNode->pChild2, 0);
        EmitByte(OP_NEGATE);
        return 0;
    case tok::UNARY_PLUS:
        CompileExpression(pSession, pNode->pChild2, 0);
        return 0;
    case tok::NOT:
        EmitUnaryOperator(pSession, pNode, bCondition ? OP_NOT_COND : OP_NOT, dwFlags);
        return bCondition ? 1 : 0;
    case TK_NOT_BOOL:
        EmitUnaryOperator(pSession, pNode, bCondition ? OP_NOT_BOOL_COND : OP_NOT_BOOL, dwFlags);
        return bCondition ? 1 : 0;
    case TK_NULL_EQUALS:
    case TK_EQUALS_NULL:
        EmitNullTest(pSession, pNode, dwKind == TK_NULL_EQUALS, bCondition ? OP_IS_NULL_COND : OP_IS_NULL);
        return bCondition ? 1 : 0;
    case TK_NULL_DIFFERS:
    case TK_DIFFERS_NULL:
        EmitNullTest(pSession, pNode, dwKind == TK_NULL_DIFFERS, bCondition ? OP_NOT_NULL_COND : OP_NOT_NULL);
        return bCondition ? 1 : 0;
    case tok::LBRACKET:
        EmitStringOperator3(pSession, pNode);
        return 0;
    case tok::RBRACKET:
        CompileExpression(pSession, pNode->pChild2, 0);
        CompileExpression(pSession, pNode->pChild3, CEF_FIRST_ITEM);
        EmitExt(EXT_STRING_OPERATOR_275);
        return 0;
    case TK_LIST_PLUS_TEXT:
        CompileExpression(pSession, pNode->pChild2, CEF_FIRST_ITEM);
        CompileExpression(pSession, pNode->pChild3, 0);
        EmitExt(EXT_LIST_TEXT);
        return 0;
    case tok::INNER_AND:
        CompileShortCircuit(pSession, pNode, OP_NOT_COND, 0, true);
        return 0;
    case tok::INNER_OR:
        CompileShortCircuit(pSession, pNode, OP_JUMP_FALSE, 1, true);
        return 0;
    case TK_SHORT_AND_BOOL:
        CompileShortCircuit(pSession, pNode, OP_JUMP_TRUE, 0, false);
        return 0;
    case TK_SHORT_OR_BOOL:
        CompileShortCircuit(pSession, pNode, OP_JUMP_FALSE, 1, false);
        return 0;
    case tok::QUESTION:
        CompileConditionalExpression(pSession, pNode, dwFlags);
        return 0;
    case tok::CHAINED_COMPARISON:
        CompileRangeComparison(pSession, pNode);
        return 0;
    case tok::CHAINED_COMPARISON_OP:
        return CompileExpression(pSession, pNode->pChild3, dwFlags);
    case tok::IN:
        CompileInTest(pSession, pNode);
        return 0;
    case TK_IN_WITH_NULL:
        CompileInTestWithNull(pSession, pNode);
        return 0;
    case tok::INNER_IN:
    case TK_SHORT_IN_WITH_NULL:
        CompileShortInTest(pSession, pNode);
        return 0;
    case tok::SWITCH:
        CompileInlineSwitch(pSession, pNode);
        return 0;
    case tok::IS:
        CompileIsTest(pSession, pNode);
        return 0;
    case tok::OPERAND:
        CompileOperand(pSession, pNode, dwFlags);
        return 0;
    case tok::CONSTANT_ELEMENT:
        CompileConstantElement(pSession, pNode);
        return 0;
    case tok::NEW:
        CompileAllocation(pSession, pNode);
        return 0;
    default:
        return 0;
    }
}

/* The code typing recorded for the node (CompileSession.h), written in one run; false when it
 * holds none for it.  The node's kind and operands are those it was recorded with: the record
 * is the code of a node left as typing left it. */
[[gnu::always_inline]] inline bool bEmitRecorded(CXCompileSession *pSession, const CNod *pNode)
{
    const STRecordedExpression &recorded = pSession->RecordedExpression;
    if (recorded.pNode != pNode || recorded.pTree != pSession->pParserData || recorded.pFirst != pNode->pChild2 ||
        recorded.pSecond != pNode->pChild3 || recorded.dwKind != KindOf(pNode))
        return false;
    /* The whole record copied, a size known here (a few moves, no call for a length), where the
     * buffer has room for it; the room past its code is given back at once. */
    if (BYTE *pb = pCodeBufferRoom(gpCodeBuffer, STRecordedExpression::CAPACITY)) {
        std::memcpy(pb, recorded.abCode, STRecordedExpression::CAPACITY);
        gpCodeBuffer->nUsed -= STRecordedExpression::CAPACITY - recorded.nUsed;
        return true;
    }
    if (BYTE *pb = pCodeBufferRoom(gpCodeBuffer, recorded.nUsed)) {
        std::memcpy(pb, recorded.abCode, recorded.nUsed);
        return true;
    }
    CodeBuffer_EmitBytes(gpCodeBuffer, recorded.abCode, recorded.nUsed);
    return true;
}

/* The nesting check of an outermost expression, skipped for one typing has just checked
 * (typing comes first for nearly every expression; the walk is as long as the tree) and for
 * every expression of a tree whose parse vouched for them. */
bool bTooDeepToCompile(CXCompileSession *pSession, const CNod *pNode)
{
    if (!pSession->bExpressionsMayBeDeep())
        return false;
    if (pSession->ShallowExpressions.bHas(pNode))
        return false;
    if (bExpressionTooDeep(pNode))
        return true;
    pSession->ShallowExpressions.Add(pNode);
    return false;
}

} // namespace

DWORD CompileExpression(CXCompileSession *pSession, CNod *pNode, DWORD dwFlags)
{
    if (!pSession || !pNode)
        return 0;
    if (pSession->nExpressionDepth >= EXPRESSION_DEPTH_LIMIT || (pSession->nExpressionDepth == 0 && bTooDeepToCompile(pSession, pNode))) {
        RefuseTooComplexExpression(pSession, pNode);
        return 0;
    }
    if (CAny *pConstant = ConstantOf(pNode)) {
        EmitNodeConstant(pSession, pNode, pConstant, dwFlags);
        return 0;
    }
    if (!pNode->pChild1)
        return 0;
    /* An outermost integer expression whose code typing has just recorded (an assignment's
     * value): that code, whatever the flags (an integer operator has no condition form, and its
     * operands are compiled without the caller's flags). */
    if (pSession->nExpressionDepth == 0 && bEmitRecorded(pSession, pNode))
        return 0;
    const DWORD dwKind = KindOf(pNode);
    ++pSession->nExpressionDepth;
    DWORD dwResult = 0;
    if (dwKind == tok::OPERAND) {
        CompileOperand(pSession, pNode, dwFlags);
    } else {
        const WORD wRow = OperatorRow(dwKind);
        dwResult = wRow < ROW_COUNT ? CompileByTable(pSession, pNode, dwKind, wRow, dwFlags)
                                    : CompileByKind(pSession, pNode, dwKind, dwFlags);
    }
    --pSession->nExpressionDepth;
    return dwResult;
}

bool bCompileRecordedExpression(CXCompileSession *pSession, CNod *pNode)
{
    /* (A node whose code is recorded was accepted by typing's nesting check, which noted it as
     * shallow: CompileExpression's checks before the record come to the same answer.) */
    if (!pNode || pSession->RecordedExpression.pNode != pNode || pSession->nExpressionDepth != 0 ||
        ConstantOf(pNode) || !pNode->pChild1)
        return false;
    return bEmitRecorded(pSession, pNode);
}

DWORD EvaluateAndCompileExpression(CXCompileSession *pSession, CNod *pNode, DWORD dwFlags)
{
    if (!pSession)
        return 0;
    pSession->EvaluateExpression(pNode);
    return CompileExpression(pSession, pNode, dwFlags);
}

void CompileValueList(CXCompileSession *pSession, CNod *pListNode, DWORD dwFlags)
{
    CNod *pItems = pListNode ? pListNode->pChild2 : nullptr;
    if (dwFlags & CEF_FIRST_ITEM) {
        if (pItems && pItems->pChild1)
            CompileExpression(pSession, pItems->pChild1, 0);
        else
            EmitStringConstant(pSession, nullptr, nullptr);
        return;
    }
    DWORD n = 0;
    for (CNod *pCell = pItems; pCell && pCell->pChild1; pCell = pCell->pChild2)
        ++n;
    if (n > LIST_COUNT_PREFIX_ABOVE) {
        EmitExt(EXT_IN_TEST_START);
        EmitU32(n);
    }
    for (CNod *pCell = pItems; pCell && pCell->pChild1; pCell = pCell->pChild2)
        CompileExpression(pSession, pCell->pChild1, 0);
    EmitExt(EXT_LIST_END);
    EmitU32(n);
}
