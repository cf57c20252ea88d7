/*
 * IF with its ELSE and else-if parts, the target conditional #IF, and SWITCH with its CASE and
 * OTHER CASE parts.
 *
 * IF compiles its condition with a test that jumps past the then-part when the condition is
 * false; a then-part followed by an else-part ends with a jump past the else-part, through the
 * construct's end list.  A one-line IF with no ELSE of its own takes an ELSE (or else-if)
 * standing as the next statement of its list, so that
 *     IF c THEN x = 1
 *     ELSE x = 2
 * means what it says; an ELSE anywhere else is refused by the dispatch (message 14).
 *
 * SWITCH leaves its value on the stack and runs through every CASE value's test in source
 * order; each test copies the value (246 0 or 246 1), compares, and jumps to its block when the
 * case matches.  When no test matched and no OTHER CASE exists, 132 drops the value and the
 * code jumps to the end.  Each block starts with 70 (drop the value) and ends with a jump to
 * the end.  A Null case is tested before the value is pushed: the switch's reference is checked
 * for Null (66) and jumps straight to its block.
 */
#include "codegen/ControlStatements.h"

#include "analysis/TreeAccess.h"
#include "analysis/TreeShape.h"
#include "session/CodeBufferOps.h"
#include "session/CompileSession.h"
#include "codegen/ExpressionCompiler.h"
#include "codegen/ExpressionTyping.h"
#include "codegen/Opcodes.h"
#include "codegen/SharedStringFormat.h"
#include "codegen/StatementDispatch.h"
#include "frontend/CompileContext.h"
#include "frontend/TokenCodes.h"

#include "VmCalc.h"
#include "VmValue.h"
#include "vmtree.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

namespace {

enum : DWORD {
    COMPONENT_NULL = 70,
    TYPE_CODE_MASK = 0xFF,
    TYPE_FLAG_BIT = 0x100,
    TYPE_VARIANT = 31,
    TYPE_DYNAMIC = 50,
    TYPE_STRUCTURE_TABLE = 135,
    CASE_NULL_PAYLOAD_WORD = 11, /* the twelfth word of a 135 payload */
};

/* The kind of a node: its kind node's (child 1), else its own leaf's (an interior node may
 * carry a position-only leaf of kind 0). */
DWORD KindOf(const CNod *pNode)
{
    if (!pNode)
        return 0;
    if (pNode->pChild1 && pNode->pChild1->pLeaf)
        return pNode->pChild1->pLeaf->dwKind;
    return pNode->pLeaf ? pNode->pLeaf->dwKind : 0;
}

/* The first leaf under a node with a source position (a token's, or a node's own position),
 * passing over the kind leaves that wrap operands and the value records typing adds, which
 * carry no position of their own. */
const CLeaf *TokenLeaf(const CNod *pNode, int nDepth = 0)
{
    if (!pNode || nDepth > 64)
        return nullptr;
    const CLeaf *pOwn = pNode->pLeaf;
    if (pOwn && (pOwn->wFirstLine || pOwn->wLastLine || pOwn->wFirstColumn || pOwn->wLastColumn))
        return pOwn;
    for (const CNod *pChild : {pNode->pChild1, pNode->pChild2, pNode->pChild3, pNode->pChild4})
        if (const CLeaf *pLeaf = TokenLeaf(pChild, nDepth + 1))
            return pLeaf;
    return nullptr;
}

/* Where a message on a case value points: the value's first token.  The first leaf down the
 * first children is the kind leaf that wraps a constant operand, which has no position: the
 * message stood at the unit's first line and column whatever line the value was on. */
const CLeaf *CaseValueLeaf(const CNod *pNode)
{
    const CLeaf *pLeaf = TokenLeaf(pNode);
    return pLeaf ? pLeaf : PositionLeaf(pNode);
}

/* ---- IF ------------------------------------------------------------------------------------- */

void CompileElse(CXCompileSession *pSession, CNod *pElse, const STSingleJump *pFalseJump, CNod **ppNext);

/* Whether the statement of a list node is an ELSE or else-if that a one-line IF may take. */
CNod *FollowingElse(CNod **ppNext)
{
    if (!ppNext || !*ppNext)
        return nullptr;
    CNod *pStatement = (*ppNext)->pChild1;
    const DWORD dwKind = KindOf(pStatement);
    return dwKind == tok::ELSE || dwKind == tok::ELSE_IF ? pStatement : nullptr;
}

/* else-part := 20 End ; F: ( else-block | else-if ) */
void CompileElse(CXCompileSession *pSession, CNod *pElse, const STSingleJump *pFalseJump, CNod **ppNext)
{
    pSession->RecordLineGap();
    EmitJumpInto(pSession, OP_JUMP, &pSession->ConstructEndStack);
    PatchSingleJump(pFalseJump);
    if (KindOf(pElse) == tok::ELSE_IF) {
        pSession->RecordSourceLine(StatementLeaf(pElse));
        CompileIf(pSession, pElse, ppNext);
        return;
    }
    const int nEndLine = pElse->pChild3 ? NodeLine(pElse->pChild3) : NodeLine(pElse->pChild1);
    CompileStatementBlock(pSession, pElse->pChild2, BLOCK_ELSE, nEndLine);
}

} // namespace

/* if := IF condition then-part [else-part] */
void CompileIf(CXCompileSession *pSession, CNod *pIf, CNod **ppNext)
{
    if (!PushJumpList(&pSession->ConstructEndStack))
        return;
    STSingleJump falseJump;
    EmitConditionTest(pSession, pIf->pChild2, CEF_CONDITION | CEF_STATEMENT_CONDITION, &falseJump);

    CNod *pThen = pIf->pChild3;
    const DWORD dwForm = KindOf(pThen);
    CNod *pList = pThen ? pThen->pChild2 : nullptr;
    CNod *pElse = pThen ? pThen->pChild3 : nullptr;
    const bool bElse = pElse && pElse->pChild1;

    if (dwForm == tok::BLOCK) {
        CompileStatementBlock(pSession, pList, BLOCK_THEN, pThen->pChild4 ? NodeLine(pThen->pChild4) : -1);
        PatchSingleJump(&falseJump);
    } else {
        const int nEndLine = bElse ? NodeLine(pElse) - 1 : pSession->BlockEndLine;
        CompileStatementBlock(pSession, pList, BLOCK_THEN, nEndLine);
        CNod *pFollowing = nullptr;
        if (bElse) {
            CompileElse(pSession, pElse, &falseJump, ppNext);
        } else if ((pFollowing = FollowingElse(ppNext)) != nullptr) {
            *ppNext = (*ppNext)->pChild2;
            CompileElse(pSession, pFollowing, &falseJump, ppNext);
        } else {
            PatchSingleJump(&falseJump);
        }
    }
    PopPatchJumpList(pSession, &pSession->ConstructEndStack);
}

void CompileIfStatement(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext)
{
    WarmConstructNodes(pStatement);
    CompileIf(pSession, pStatement, ppNext);
}

/* ---- #IF -------------------------------------------------------------------------------------- */

/* target-if := { clause } ; clause := 254 value skip block (skip lands here); value 0: nothing */
void CompileTargetConditional(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    for (CNod *pClause = pStatement; pClause; pClause = pClause->pChild4) {
        CNod *pValueNode = pClause->pChild2 ? pClause->pChild2->pChild2 : nullptr;
        CAny *pConstant = pValueNode ? NodeConstantValue(pValueNode) : nullptr;
        DWORD dwValue = 0;
        if (!pConstant || CXVmValue::GetInt32(static_cast<CXVmValue *>(&pConstant->stValue), &dwValue) != 0)
            dwValue = 0;
        if (dwValue == 0)
            continue;
        EmitCodeByte(nullptr, OP_IF_CLAUSE);
        EmitCodeU32(dwValue);
        CXJumpList skip;
        AddJumpPlaceholder(pSession, &skip);
        CXCompileContext *pContext = pSession->pContext;
        const DWORD dwSavedTag = pContext ? pContext->m_dwConditionalTag : 0;
        if (pContext)
            pContext->m_dwConditionalTag = dwValue;
        const CNod *pEndNode = pClause->pChild4 ? pClause->pChild4 : pClause->pChild3;
        CompileStatementBlock(pSession, pClause->pChild3 ? pClause->pChild3->pChild2 : nullptr, BLOCK_IF_CLAUSE,
                              NodeLine(pEndNode));
        if (pContext)
            pContext->m_dwConditionalTag = dwSavedTag;
        PatchJumpList(pSession, &skip);
    }
}

/* ---- SWITCH ----------------------------------------------------------------------------------- */

namespace {

/* The CASE block: its statements and the position of its CASE. */
struct STCaseBlock {
    CNod *pList;
    const CLeaf *pPosition;
};

/* One test of the dispatch, in source order, with the block it selects (an index into the
 * switch's blocks) and, once its jump is written, the offset of that jump's placeholder.  Each
 * test jumps once, so the placeholders of a block are those of its tests: no list per block. */
struct STCaseEntry {
    CNod *pA;
    CNod *pB;
    DWORD dwTestKind;
    int nBlock;
    CAny *pConstant;
    DWORD nPlaceholder;
    bool bPlaced;
};

enum ETestKind : DWORD {
    TEST_OTHER = 0,
    TEST_NULL = 1,
    TEST_EQUAL = 2,
    TEST_NOT_EQUAL = 3,
    TEST_GREATER = 4,
    TEST_GREATER_EQUAL = 5,
    TEST_LESS = 6,
    TEST_LESS_EQUAL = 7,
    TEST_BETWEEN_LT_LT = 8,
    TEST_BETWEEN_LE_LT = 9,
    TEST_BETWEEN_LT_LE = 10,
    TEST_BETWEEN_LE_LE = 11,
    TEST_ALMOST_EQUAL = 12,
    TEST_FLEXIBLE_EQUAL = 13,
    TEST_STARTS_WITH = 14,
    TEST_STARTS_FLEXIBLE = 15,
    TEST_STARTS_VERY_FLEXIBLE = 16,
};

/* A switch's records, kept in its own frame: most switches have a few cases, and two heap
 * blocks taken and given back per switch cost more than collecting them.  Past the first N the
 * records move to the heap, doubling.  Records are plain data, copied by value; an append the
 * heap refuses answers false and keeps what was there. */
template <typename T, int N> class CXFrameRecords {
    static_assert(std::is_trivially_copyable<T>::value, "records are copied byte for byte");

public:
    CXFrameRecords() = default;
    ~CXFrameRecords()
    {
        if (m_pItems != m_aInline)
            std::free(m_pItems);
    }
    CXFrameRecords(const CXFrameRecords &) = delete;
    CXFrameRecords &operator=(const CXFrameRecords &) = delete;

    int GetCount() const { return m_nCount; }
    T *At(int i) { return &m_pItems[i]; }
    const T *At(int i) const { return &m_pItems[i]; }
    bool bAppend(const T &item)
    {
        if (m_nCount == m_nCapacity && !bSpill())
            return false;
        m_pItems[m_nCount++] = item;
        return true;
    }

private:
    bool bSpill()
    {
        if (m_nCapacity > INT_MAX / 2)
            return false;
        const int nCapacity = m_nCapacity * 2;
        T *pItems = static_cast<T *>(std::malloc(size_t(nCapacity) * sizeof(T)));
        if (!pItems)
            return false;
        std::memcpy(pItems, m_pItems, size_t(m_nCount) * sizeof(T));
        if (m_pItems != m_aInline)
            std::free(m_pItems);
        m_pItems = pItems;
        m_nCapacity = nCapacity;
        return true;
    }

    T m_aInline[N];
    T *m_pItems = m_aInline;
    int m_nCount = 0;
    int m_nCapacity = N;
};

/* Inline room for the tests and blocks of an ordinary switch; a switch nested in a case keeps
 * its own, so the frames stay small (blocks nest to MAX_BLOCK_NESTING). */
enum : int { SWITCH_FRAME_ENTRIES = 6, SWITCH_FRAME_BLOCKS = 4 };

struct STSwitchState {
    CXCompileSession *pSession;
    CXTypeDesc stType = {0, 0};
    WORD wType = 0;
    CXFrameRecords<STCaseEntry, SWITCH_FRAME_ENTRIES> entries;
    CXFrameRecords<STCaseBlock, SWITCH_FRAME_BLOCKS> blocks;
    int nNullEntry = -1;
    bool bOther = false;
};

/* The test kind of a comparison operator (an unknown operator compares for equality). */
DWORD TestKindOfOperator(DWORD dwOperator)
{
    switch (dwOperator) {
    case tok::NOT_EQUAL: return TEST_NOT_EQUAL;
    case tok::GREATER: return TEST_GREATER;
    case tok::GREATER_EQUAL: return TEST_GREATER_EQUAL;
    case tok::LESS: return TEST_LESS;
    case tok::LESS_EQUAL: return TEST_LESS_EQUAL;
    case tok::TILDE_EQUAL: return TEST_ALMOST_EQUAL;
    case tok::DOUBLE_TILDE: return TEST_FLEXIBLE_EQUAL;
    case tok::LBRACKET_EQUAL: return TEST_STARTS_WITH;
    case tok::LBRACKET_TILDE: return TEST_STARTS_FLEXIBLE;
    case tok::LBRACKET_DOUBLE_TILDE: return TEST_STARTS_VERY_FLEXIBLE;
    default: return TEST_EQUAL;
    }
}

/* The test kind of a double comparison a op1 x op2 b, or TEST_OTHER for a pair it does not take. */
DWORD TestKindOfPair(DWORD dwFirst, DWORD dwSecond)
{
    const bool bFirstLt = dwFirst == tok::LESS, bFirstLe = dwFirst == tok::LESS_EQUAL;
    const bool bSecondLt = dwSecond == tok::LESS, bSecondLe = dwSecond == tok::LESS_EQUAL;
    if (bFirstLt && bSecondLt) return TEST_BETWEEN_LT_LT;
    if (bFirstLe && bSecondLt) return TEST_BETWEEN_LE_LT;
    if (bFirstLt && bSecondLe) return TEST_BETWEEN_LT_LE;
    if (bFirstLe && bSecondLe) return TEST_BETWEEN_LE_LE;
    return TEST_OTHER;
}

/* The static type of a case operand; 524 for one without a type. */
WORD TypeCaseOperand(CXCompileSession *pSession, CNod *pNode, CAny **ppConstant = nullptr, DWORD *pdwKind = nullptr)
{
    WORD wType = 0;
    DWORD dwKind = 0;
    const DWORD bOuter = pSession->bCaseValueNames;
    pSession->bCaseValueNames = 1;
    CAny *pConstant = pSession->EvaluateExpression(pNode, nullptr, &wType, &dwKind, 0);
    pSession->bCaseValueNames = bOuter;
    if ((wType & TYPE_CODE_MASK) == 0)
        pSession->ReportError(MSG_NO_TYPE, POSITION_FORM_FULL, PositionLeaf(pNode));
    if (ppConstant)
        *ppConstant = pConstant;
    if (pdwKind)
        *pdwKind = dwKind;
    return wType;
}

/* The new block's index, or -1 (the unit failed) when the heap refuses. */
int NewCaseBlock(STSwitchState *pState, CNod *pList, const CLeaf *pPosition)
{
    const STCaseBlock block = {pList, pPosition};
    if (!pState->blocks.bAppend(block)) {
        CodeGen_Fail("no memory for a case block");
        return -1;
    }
    return pState->blocks.GetCount() - 1;
}

STCaseEntry *CaseEntry(STSwitchState *pState, int i)
{
    return pState->entries.At(i);
}

const STCaseEntry *CaseEntry(const STSwitchState *pState, int i)
{
    return pState->entries.At(i);
}

const STCaseBlock *CaseBlock(const STSwitchState *pState, int i)
{
    return pState->blocks.At(i);
}

/* Adds a test; its block is the last one made (the first value of a CASE makes it). */
int AddCaseEntry(STSwitchState *pState, CAny *pConstant, CNod *pA, CNod *pB, DWORD dwTestKind, int nBlock)
{
    if (nBlock < 0)
        return -1;
    const STCaseEntry entry = {pA, pB, dwTestKind, nBlock, pConstant, 0, false};
    if (!pState->entries.bAppend(entry)) {
        CodeGen_Fail("no memory for a case entry");
        return -1;
    }
    return pState->entries.GetCount() - 1;
}

/* The jump placeholder of a test, written here. */
void PlaceCaseJump(STCaseEntry *pEntry)
{
    pEntry->nPlaceholder = gpCodeBuffer ? gpCodeBuffer->nUsed : 0;
    pEntry->bPlaced = true;
    CodeBuffer_EmitU32(gpCodeBuffer, 0);
}

/* The block's tests land here: every placeholder of its tests gets target - offset - 4. */
void PatchCaseJumps(const STSwitchState *pState, int nBlock)
{
    if (!gpCodeBuffer)
        return;
    const DWORD nTarget = gpCodeBuffer->nUsed;
    for (int i = 0; i < pState->entries.GetCount(); ++i) {
        const STCaseEntry *pEntry = CaseEntry(pState, i);
        if (pEntry->nBlock == nBlock && pEntry->bPlaced)
            CodeBuffer_PatchU32(gpCodeBuffer, pEntry->nPlaceholder, nTarget - pEntry->nPlaceholder - 4);
    }
}

bool bConstantValue(const CAny *pAny)
{
    return pAny && (pAny->stValue.wType & VMTYPE_MASK) != 0;
}

/* Whether two constants are 32-bit integers of different values, which no comparison finds
 * equal: the usual case list (a few distinct small integers) is told apart here, where the
 * machine's comparison cost some 280 instructions a pair.  Equal words and any other pair of
 * constants go to that comparison. */
bool bDifferentIntegers(const CXVmValue *pA, const CXVmValue *pB)
{
    return pA->wType == VMTYPE_INT32 && pB->wType == VMTYPE_INT32 && pA->dwPayloadWord(0) != pB->dwPayloadWord(0);
}

/* 558 when an earlier entry of another block tests the same constant. */
void CheckDuplicateCase(STSwitchState *pState, CNod *pValue, CAny *pConstant, int nBlock)
{
    if (!bConstantValue(pConstant))
        return;
    for (int i = 0; i < pState->entries.GetCount(); ++i) {
        const STCaseEntry *pEarlier = CaseEntry(pState, i);
        if (pEarlier->nBlock == nBlock || !bConstantValue(pEarlier->pConstant))
            continue;
        auto *pEarlierValue = static_cast<CXVmValue *>(&pEarlier->pConstant->stValue);
        auto *pValueNow = static_cast<CXVmValue *>(&pConstant->stValue);
        if (bDifferentIntegers(pEarlierValue, pValueNow))
            continue;
        int nAnswer = 0;
        const int nCode = nCalcEqualRaw(pEarlierValue, pValueNow, &nAnswer);
        if (nCode >= 100 || !nAnswer)
            continue;
        const CLeaf *pEarlierLeaf = TokenLeaf(pEarlier->pA);
        CXSharedString line, name;
        FormatSharedString(&line, u"%d", (pEarlierLeaf ? int(pEarlierLeaf->wFirstLine) : NodeLine(pEarlier->pA)) + 1);
        CNod *pName = SimpleNameOfPath(pEarlier->pA);
        const WCHAR *pszName = pName ? NodeIdentifierText(pName) : nullptr;
        if (pszName && *pszName)
            FormatSharedString(&name, u" (%s)", pszName);
        pState->pSession->ReportError(MSG_DUPLICATE_CASE, POSITION_FORM_FULL, CaseValueLeaf(pValue),
                                      line.pszGet() ? line.pszGet() : u"", name.pszGet() ? name.pszGet() : u"");
        return;
    }
}

/* A plain value: Null (the Null case) or a value compared for equality. */
void CollectPlainValue(STSwitchState *pState, CNod *pExpression, int nBlock)
{
    CXCompileSession *pSession = pState->pSession;
    CAny *pConstant = nullptr;
    DWORD dwKind = 0;
    const WORD wValueType = TypeCaseOperand(pSession, pExpression, &pConstant, &dwKind);
    if (dwKind == COMPONENT_NULL) {
        const WORD wSwitch = WORD(pState->stType.wKind & ~TYPE_FLAG_BIT);
        const auto *pPayload = reinterpret_cast<const DWORD *>(pState->stType.payload);
        if (wSwitch == TYPE_STRUCTURE_TABLE && (!pPayload || pPayload[CASE_NULL_PAYLOAD_WORD] == 0))
            pSession->ReportError(MSG_VALUE_UNSUITABLE, POSITION_FORM_FULL, CaseValueLeaf(pExpression));
        if (pState->nNullEntry >= 0) {
            pSession->ReportError(MSG_SECOND_NULL_CASE, POSITION_FORM_FULL, CaseValueLeaf(pExpression));
            return;
        }
        pState->nNullEntry = AddCaseEntry(pState, nullptr, pExpression, nullptr, TEST_NULL, nBlock);
        return;
    }
    if ((pState->wType & TYPE_CODE_MASK) != TYPE_VARIANT &&
        !bCanCompareTypes(WORD(pState->wType & ~TYPE_FLAG_BIT), wValueType, FALSE))
        pSession->ReportError(MSG_VALUE_UNSUITABLE, POSITION_FORM_FULL, CaseValueLeaf(pExpression));
    CheckDuplicateCase(pState, pExpression, pConstant, nBlock);
    AddCaseEntry(pState, bConstantValue(pConstant) ? pConstant : nullptr, pExpression, nullptr, TEST_EQUAL, nBlock);
}

/* case-values := value { , value } ; the first value makes the block */
void CollectCaseValues(STSwitchState *pState, CNod *pValues, CNod *pList, const CLeaf *pPosition)
{
    CXCompileSession *pSession = pState->pSession;
    const int nBlock = NewCaseBlock(pState, pList, pPosition);
    for (CNod *pItem = pValues; pItem && pItem->pChild1; pItem = pItem->pChild2) {
        CNod *pValue = pItem->pChild1;
        switch (KindOf(pValue)) {
        case tok::IF: {
            TypeCaseOperand(pSession, pValue->pChild3);
            AddCaseEntry(pState, nullptr, pValue->pChild3, nullptr, TestKindOfOperator(KindOf(pValue->pChild2)), nBlock);
            break;
        }
        case tok::TO: {
            CNod *pLow = pValue->pChild2, *pHigh = pValue->pChild3;
            if (pLow)
                TypeCaseOperand(pSession, pLow);
            if (pHigh)
                TypeCaseOperand(pSession, pHigh);
            if (pLow && pHigh)
                AddCaseEntry(pState, nullptr, pLow, pHigh, TEST_BETWEEN_LE_LE, nBlock);
            else if (pLow)
                AddCaseEntry(pState, nullptr, pLow, nullptr, TEST_GREATER_EQUAL, nBlock);
            else if (pHigh)
                AddCaseEntry(pState, nullptr, pHigh, nullptr, TEST_LESS_EQUAL, nBlock);
            break;
        }
        case tok::CASE: {
            CNod *pExpression = pValue->pChild2;
            CNod *pOperands = pExpression ? pExpression->pChild3 : nullptr;
            if (KindOf(pExpression) == tok::CHAINED_COMPARISON && pOperands && IsEmptyArgumentPath(pOperands->pChild2)) {
                TypeCaseOperand(pSession, pOperands->pChild1);
                TypeCaseOperand(pSession, pOperands->pChild3);
                CNod *pOperators = pExpression->pChild2;
                DWORD dwKind = TestKindOfPair(KindOf(pOperators ? pOperators->pChild1 : nullptr),
                                              KindOf(pOperators ? pOperators->pChild2 : nullptr));
                if (dwKind == TEST_OTHER) {
                    pSession->ReportError(MSG_DOUBLE_COMPARISON_PAIR, POSITION_FORM_FULL, CaseValueLeaf(pExpression));
                    dwKind = TEST_EQUAL;
                }
                AddCaseEntry(pState, nullptr, pOperands->pChild1, pOperands->pChild3, dwKind, nBlock);
                break;
            }
            CollectPlainValue(pState, pExpression, nBlock);
            break;
        }
        default:
            break;
        }
    }
}

/* case-list := { CASE values block | OTHER CASE block } ; answers whether OTHER CASE was met */
bool CollectCases(STSwitchState *pState, CNod *pCaseList)
{
    bool bOther = false;
    for (CNod *pItem = pCaseList; pItem && pItem->pChild1; pItem = pItem->pChild2) {
        CNod *pCase = pItem->pChild1;
        const DWORD dwKind = KindOf(pCase);
        if (dwKind == tok::CASE) {
            CollectCaseValues(pState, pCase->pChild2, pCase->pChild3, pCase->pLeaf ? pCase->pLeaf : StatementLeaf(pCase));
        } else if (dwKind == tok::OTHER) {
            const int nBlock = NewCaseBlock(pState, pCase->pChild2, pCase->pLeaf ? pCase->pLeaf : StatementLeaf(pCase));
            AddCaseEntry(pState, nullptr, nullptr, nullptr, TEST_OTHER, nBlock);
            bOther = true;
            if (pItem->pChild2 && pItem->pChild2->pChild1)
                pState->pSession->ReportError(MSG_CASE_AFTER_OTHER, POSITION_FORM_FULL, StatementLeaf(pCase));
        }
    }
    return bOther;
}

/* A test value, compiled while the case-value mode is on. */
void CompileCaseValue(CXCompileSession *pSession, CNod *pValue)
{
    const DWORD bOuter = pSession->bCaseValueNames;
    pSession->CaseValueMode = 1;
    pSession->bCaseValueNames = 1;
    CompileExpression(pSession, pValue, 0);
    pSession->CaseValueMode = 0;
    pSession->bCaseValueNames = bOuter;
}

void EmitCopy(BYTE bDepth)
{
    EmitCodeByte(nullptr, OP_COPY_STACK);
    EmitCodeByte(nullptr, bDepth);
}

/* One test of the table; every test but the Null case's ends with the jump to its block. */
void EmitCaseTest(CXCompileSession *pSession, STCaseEntry *pEntry)
{
    static const BYTE abCompare[] = {0, 0, 204, 207, 206, 205, 208, 209};
    static const BYTE abRange[4][2] = {{50, 50}, {51, 50}, {50, 51}, {51, 51}};
    const DWORD dwKind = pEntry->dwTestKind;
    switch (dwKind) {
    case TEST_NULL:
        return;
    case TEST_OTHER:
        EmitCodeByte(nullptr, OP_JUMP);
        break;
    case TEST_EQUAL: case TEST_NOT_EQUAL: case TEST_GREATER: case TEST_GREATER_EQUAL: case TEST_LESS:
    case TEST_LESS_EQUAL:
        EmitCopy(0);
        CompileCaseValue(pSession, pEntry->pA);
        EmitCodeByte(nullptr, abCompare[dwKind]);
        break;
    case TEST_BETWEEN_LT_LT: case TEST_BETWEEN_LE_LT: case TEST_BETWEEN_LT_LE: case TEST_BETWEEN_LE_LE:
        CompileCaseValue(pSession, pEntry->pA);
        EmitCopy(1);
        CompileCaseValue(pSession, pEntry->pB);
        EmitCodeByte(nullptr, OP_RANGE_COMPARE);
        EmitCodeByte(nullptr, abRange[dwKind - TEST_BETWEEN_LT_LT][0]);
        EmitCodeByte(nullptr, abRange[dwKind - TEST_BETWEEN_LT_LT][1]);
        EmitCodeByte(nullptr, OP_JUMP_TRUE);
        break;
    case TEST_ALMOST_EQUAL: case TEST_FLEXIBLE_EQUAL: case TEST_STARTS_WITH:
        EmitCopy(0);
        CompileCaseValue(pSession, pEntry->pA);
        EmitCodeByte(nullptr, dwKind == TEST_ALMOST_EQUAL ? OP_ALMOST_EQUAL
                              : dwKind == TEST_FLEXIBLE_EQUAL ? OP_FLEXIBLE_EQUAL : OP_STARTS_WITH);
        EmitCodeByte(nullptr, OP_JUMP_TRUE);
        break;
    case TEST_STARTS_FLEXIBLE: case TEST_STARTS_VERY_FLEXIBLE:
        EmitCopy(0);
        CompileCaseValue(pSession, pEntry->pA);
        EmitCodeByte(nullptr, OP_FLEXIBLE_STARTS_WITH);
        EmitCodeByte(nullptr, dwKind == TEST_STARTS_FLEXIBLE ? 9 : 14);
        break;
    default:
        return;
    }
    PlaceCaseJump(pEntry);
}

/* tests ; [132 20 End] ; { block: 70 statements 20 End } */
void EmitSwitchDispatch(STSwitchState *pState, int nClosingLine)
{
    CXCompileSession *pSession = pState->pSession;
    for (int i = 0; i < pState->entries.GetCount(); ++i)
        EmitCaseTest(pSession, CaseEntry(pState, i));
    if (!pState->bOther) {
        EmitCodeByte(nullptr, OP_SWITCH_NO_OTHER);
        EmitJumpInto(pSession, OP_JUMP, &pSession->ConstructEndStack);
    }
    const int nBlocks = pState->blocks.GetCount();
    for (int i = 0; i < nBlocks; ++i) {
        const STCaseBlock *pBlock = CaseBlock(pState, i);
        PatchCaseJumps(pState, i);
        pSession->RecordSourceLine(pBlock->pPosition);
        EmitCodeByte(nullptr, OP_DROP);
        const int nEndLine = i + 1 < nBlocks
            ? [&] {
                  const STCaseBlock *pNext = CaseBlock(pState, i + 1);
                  return pNext->pPosition ? int(pNext->pPosition->wFirstLine) : -1;
              }()
            : nClosingLine;
        CompileStatementBlock(pSession, pBlock->pList, BLOCK_CASE, nEndLine);
        pSession->RecordLineGap();
        EmitJumpInto(pSession, OP_JUMP, &pSession->ConstructEndStack);
    }
}

void FreeSwitchState(STSwitchState *pState)
{
    CXTypeDesc::Release(&pState->stType);
}

} // namespace

/* switch := SWITCH value case-list END */
void CompileSwitch(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    WarmConstructNodes(pStatement);
    CNod *pValue = pStatement->pChild2;
    STSwitchState state;
    state.pSession = pSession;
    pSession->EvaluateExpression(pValue, &state.stType, &state.wType, nullptr, 0);
    if ((state.wType & TYPE_CODE_MASK) == 0) {
        pSession->ReportError(MSG_NO_TYPE, POSITION_FORM_FULL, PositionLeaf(pValue));
        state.wType = TYPE_DYNAMIC;
        CXTypeDesc::Release(&state.stType);
        state.stType.wKind = TYPE_DYNAMIC;
    }
    state.bOther = CollectCases(&state, pStatement->pChild3);

    if (!PushJumpList(&pSession->ConstructEndStack)) {
        FreeSwitchState(&state);
        return;
    }
    if (!PushJumpList(&pSession->SwitchExitStack)) {
        PopPatchJumpList(pSession, &pSession->ConstructEndStack);
        FreeSwitchState(&state);
        return;
    }
    if (state.nNullEntry >= 0) {
        EmitCodeByte(nullptr, OP_NOTHING);
        CompileExpression(pSession, pValue, CEF_REFERENCE);
        EmitCodeByte(nullptr, OP_NOT_NULL_COND);
        PlaceCaseJump(CaseEntry(&state, state.nNullEntry));
    }
    CompileExpression(pSession, pValue, 0);
    EmitSwitchDispatch(&state, NodeLine(pStatement->pChild4));
    PopPatchJumpList(pSession, &pSession->SwitchExitStack);
    PopPatchJumpList(pSession, &pSession->ConstructEndStack);
    FreeSwitchState(&state);
}
