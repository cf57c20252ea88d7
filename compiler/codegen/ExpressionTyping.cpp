/*
 * Expression typing and constant folding (see ExpressionTyping.h).
 *
 * Node shapes: an interior node's kind is its first child's leaf kind; its operands are its
 * second, third and fourth children.  Item lists (IN, inline SWITCH, bracketed lists) are
 * chains of cells: item in the first link, next cell in the second, ending at a cell without a
 * first link.  A path (402) has its body as operand 1.
 */
#include "codegen/ExpressionTyping.h"

#include "analysis/ComponentType.h"
#include "analysis/ConstantNodeType.h"
#include "analysis/PathAnalysis.h"
#include "analysis/TreeShape.h"
#include "session/CodeBufferOps.h"
#include "session/CompiledUnit.h"
#include "session/CompileSession.h"
#include "codegen/ConstantEmitter.h"
#include "codegen/ExpressionCompiler.h"
#include "analysis/NodeCandidates.h"
#include "codegen/Opcodes.h"
#include "codegen/PathFinalForms.h"
#include "frontend/Parser.h"
#include "frontend/TokenCodes.h"
#include "frontend/TreeStore.h"

#include "VmCalc.h"
#include "VmValue.h"
#include "VmValueClasses.h"
#include "vmcompiler.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace {

/* The other component kind "est" accepts: a class given as a unit. */
enum : int { PC_CLASS_UNIT = 74 };
/* A constant member of a unit. */
enum : int { PC_UNIT_CONSTANT = 82 };

/* ---- Tree access ---------------------------------------------------------------------------- */

DWORD KindOf(const CNod *pNode)
{
    return pNode && pNode->pChild1 && pNode->pChild1->pLeaf ? pNode->pChild1->pLeaf->dwKind : 0;
}

void SetKind(CNod *pNode, DWORD dwKind)
{
    if (pNode && pNode->pChild1 && pNode->pChild1->pLeaf)
        pNode->pChild1->pLeaf->dwKind = dwKind;
}

/* The leaf that gives a node's position: its own, else down its first children. */
const CLeaf *PositionOf(const CNod *pNode)
{
    for (const CNod *p = pNode; p; p = p->pChild1 ? p->pChild1 : p->pChild2)
        if (p->pLeaf)
            return p->pLeaf;
    return nullptr;
}

const CLeaf *OperatorLeaf(const CNod *pNode)
{
    return pNode && pNode->pChild1 ? pNode->pChild1->pLeaf : nullptr;
}

CXVmValue *ValueOf(CAny *pAny)
{
    return pAny ? static_cast<CXVmValue *>(&pAny->stValue) : nullptr;
}

bool bIsConstant(const CAny *pAny)
{
    return pAny && (pAny->stValue.wType & VMTYPE_MASK) != 0;
}

bool bNullFlagged(const CAny *pAny)
{
    return pAny && (pAny->stValue.wType & VMTYPE_NULL) != 0;
}

void AttachValue(CXCompileSession *pSession, CNod *pNode, CAny *pValue)
{
    IXTreeAccess *pAccess = static_cast<IXTreeAccess *>(pSession->pParserData);
    if (pAccess && pNode && pValue)
        pAccess->SetNodeValue(pNode, pValue);
}

/* The node's record emptied for a new result (null without tree access).  One just made (no
 * type and the base table: most of them, an operator being folded once) owns nothing and is
 * empty already; only one that held a value (a tree typed again) is cleared. */
CAny *FreshRecord(CXCompileSession *pSession, CNod *pNode)
{
    CAny *pRecord = pSession->NodeValueRecord(pNode);
    if (pRecord && (pRecord->stValue.wType != 0 || pRecord->stValue.pOps != pVmBaseOps()))
        CXVmValue::Clear(ValueOf(pRecord));
    return pRecord;
}

/* A copy of a value in the node's record, the null flag kept. */
CAny *CopyValueIntoRecord(CXCompileSession *pSession, CNod *pNode, CXVmValue *pSource)
{
    if (!pSource || (pSource->wType & VMTYPE_MASK) == 0)
        return nullptr;
    CAny *pRecord = pSession->NodeValueRecord(pNode);
    if (!pRecord)
        return nullptr;
    if (ValueOf(pRecord) == pSource)
        return pRecord;
    CXVmValue::Assign(ValueOf(pRecord), pSource);
    pRecord->stValue.wType = wCarryFlags(pRecord->stValue.wType, pSource->wType);
    return pRecord;
}

CAny *CopyIntoRecord(CXCompileSession *pSession, CNod *pNode, CAny *pSource)
{
    return bIsConstant(pSource) ? CopyValueIntoRecord(pSession, pNode, ValueOf(pSource)) : nullptr;
}

/* Keeps a folded result only when the unit can carry it as a literal; anything else (dates,
 * times, handles, pointers) is computed at run time instead. */
CAny *KeepFolded(CAny *pRecord)
{
    if (!bIsConstant(pRecord))
        return nullptr;
    if (!bEmittableConstantType(pRecord->stValue.wType & VMTYPE_MASK)) {
        CXVmValue::Clear(ValueOf(pRecord));
        return nullptr;
    }
    return pRecord;
}

CAny *FoldBoolean(CXCompileSession *pSession, CNod *pNode, int bTruth)
{
    CAny *pRecord = FreshRecord(pSession, pNode);
    if (pRecord)
        CXVmValue::SetBoolean(ValueOf(pRecord), bTruth);
    return pRecord;
}

/* ---- Type-code sets ---------------------------------------------------------------------------- */

unsigned Low(WORD w)
{
    return w & 0xFF;
}

bool bDynamic(WORD w)
{
    const unsigned n = Low(w);
    return n == 31 || n == 50 || n == 73 || n == 111;
}

bool bBooleanLike(WORD w)
{
    return (Low(w) >= 1 && Low(w) <= 15) || bDynamic(w);
}

bool bNumeric(WORD w)
{
    return Low(w) >= 2 && Low(w) <= 14;
}

bool bStringFamily(WORD w)
{
    const unsigned n = Low(w);
    return n == 16 || n == 18 || n == 19 || n == 110;
}

bool bTextLike(WORD w, bool bWidened)
{
    const unsigned n = Low(w);
    if (w == 28 || bDynamic(w) || n == 81 || n == 110 || n == 134)
        return true;
    if (bWidened)
        return (n >= 16 && n <= 25) || n == 128 || n == 129;
    return n >= 16 && n <= 23;
}

bool bEqualityOnly(unsigned n)
{
    return n == 36 || n == 37 || n == 72 || n == 137;
}

WORD TextType(CXCompileSession *pSession)
{
    return pSession->IsAnsiStringMode() ? 19 : 16;
}

void ClearExpectedArgument(CXCompileSession *pSession)
{
    static_assert(sizeof(pSession->ExpectedArgumentContext) == 4 * sizeof(UINT_PTR), "four words");
    UINT_PTR *pw = pSession->ExpectedArgumentContext;
    pw[0] = pw[1] = pw[2] = pw[3] = 0;
}

/* A constant element (401) whose literal is a number: its value (null when its leaf holds none)
 * and its code, the value's own.  False for a text, whose code asks the session's string mode. */
inline bool bNumberLiteral(const CNod *pElement, CAny **ppConstant, WORD *pwCode)
{
    const CNod *pOperand = pElement->pChild2;
    CAny *pConstant = pOperand && pOperand->pLeaf ? pOperand->pLeaf->pValue : nullptr;
    const DWORD dwCode = pConstant ? static_cast<CXVmValue *>(&pConstant->stValue)->nCode() : 0;
    if (dwCode == 16 || dwCode == 110)
        return false;
    *ppConstant = pConstant;
    *pwCode = WORD(dwCode);
    return true;
}

/* ---- One typed operand ----------------------------------------------------------------------- */

struct STOperand {
    CNod *pNode = nullptr;
    WORD wType = 0;
    DWORD dwKind = 0;
    CAny *pConstant = nullptr;
    bool bConstant() const { return bIsConstant(pConstant); }
};

STOperand TypeOperand(CXCompileSession *pSession, CNod *pNode, DWORD dwOptions = 0, CXTypeDesc *pDesc = nullptr)
{
    STOperand o;
    o.pNode = pNode;
    if (pNode)
        o.pConstant = pSession->EvaluateExpression(pNode, pDesc, &o.wType, &o.dwKind, dwOptions);
    return o;
}

/* Descriptors a rule reads besides the type codes, released when the rule is done. */
struct STOperandDescs {
    CXTypeDesc a = {0, 0};
    CXTypeDesc b = {0, 0};
    /* (A descriptor without a payload has nothing to give back.) */
    ~STOperandDescs()
    {
        if (a.payload)
            CXTypeDesc::Release(&a);
        if (b.payload)
            CXTypeDesc::Release(&b);
    }
};

/* An object type (135) whose host record says its values are never Null: comparing one with
 * Null cannot be compiled.  A 135 without its record cannot say its values may be Null, so it
 * is refused as well, as a SWITCH's Null case over such a type is. */
bool bNeverNull(const CXTypeDesc &desc)
{
    if (desc.wKind != 135)
        return false;
    if (!desc.payload)
        return true;
    return reinterpret_cast<const STHostObjectType *>(desc.payload)->dwNullComparable == 0;
}

/* What a rule leaves: the type, the component kind, the constant, and a full descriptor when the
 * rule has one (paths, allocations). */
struct STTyping {
    WORD wType = 0;
    DWORD dwKind = 0;
    CAny *pConstant = nullptr;
    CXTypeDesc stDesc = {0, 0};
    bool bFullDesc = false;
    /* Whether the caller takes the descriptor: a path's is made only then (an operator's
     * operands, most of what is typed, want the type code alone). */
    bool bWantDesc = false;
};

void Report(CXCompileSession *pSession, DWORD nNumber, const CLeaf *pWhere)
{
    pSession->ReportError(nNumber, POSITION_FORM_FULL, pWhere);
}

/* ---- Path elements (node 400) ---------------------------------------------------------------- */

/* The list of a path element's operand analysed for the first time, or null.  The list just
 * made is the one its holder keeps (not asked of the node again): the holder takes over the
 * analysis's own reference (no reference taken and given back); one it refuses is given back
 * here and the unit fails. */
[[gnu::always_inline]] inline const CXPathComponentList *NewElementList(CXCompileSession *pSession, CNod *pOperand,
                                                                       DWORD dwOptions)
{
    CXPathComponentList *pMade = AnalyseExpression(pSession, pOperand, FALSE, FALSE,
                                                   dwOptions & (ANALYSE_OPTION_BIT0 | ANALYSE_OPTION_BIT1), nullptr, nullptr);
    if (bAdoptCandidateList(pOperand, pMade))
        return pMade;
    CodeGen_Fail("no memory to keep a path's analysis");
    if (pMade)
        pMade->Release();
    return nullptr;
}

/* A path element typed from its list's current step, when that is no local typed without a
 * descriptor (those are answered by their symbol's type alone): the descriptor, the type code,
 * the kind and the constant of a constant step, the Null step or a unit's constant member.
 * The outputs that are not null are written. */
[[gnu::noinline]] CAny *TypeElementStep(CXCompileSession *pSession, CNod *pNode, const CXPathComponentList *pList,
                                        const STPathComponent *pStep, CXTypeDesc *pDesc, WORD *pwType, DWORD *pdwKind)
{
    const BOOL bAnsi = pSession->IsAnsiStringMode();
    ComponentTypeDescriptor(pList, pList->nCurrent, pDesc, bAnsi);
    /* A local's type code is its descriptor's kind (both are its symbol's type): read from the
     * descriptor just made instead of from the symbol again. */
    if (pwType)
        *pwType = pDesc && pStep->nKind == PC_LOCAL ? WORD(pDesc->wKind & TYPEKIND_MASK)
                                                    : ComponentTypeCode(pList, pList->nCurrent, bAnsi);
    if (pdwKind)
        *pdwKind = DWORD(pStep->nKind);
    CAny *pSource = nullptr;
    bool bShared = false;
    if (pStep->nKind == PC_CONSTANT) {
        pSource = static_cast<CAny *>(pStep->pTarget);
        const auto *pDescription = static_cast<const STHostConstantDesc *>(pStep->pOperand);
        if (pDescription && (pDescription->dwMarks & HOST_CONSTANT_NULL_MARK))
            pSession->NullConstantMark = 1;
    } else if (pStep->nKind == PC_EMPTY_VALUE) {
        pSource = pSession->SharedNullValue();
        bShared = true;
    } else if (pStep->nKind == PC_UNIT_CONSTANT) {
        /* A constant member: the value its record keeps. */
        auto *pConstant = dynamic_cast<STUnitConstant *>(static_cast<STUnitMember *>(pStep->pTarget));
        return pConstant ? CopyValueIntoRecord(pSession, pNode, &pConstant->Value) : nullptr;
    }
    CAny *pCopy = CopyIntoRecord(pSession, pNode, pSource);
    if (bShared) {
        /* Without tree access the session's own Null stands for the copy (it lives as long as
         * the session). */
        if (!pCopy && bIsConstant(pSource))
            pCopy = pSource;
        ReleaseValue(pSource);
    }
    return pCopy;
}

/* A local step typed with a descriptor wanted (overload resolution asks one of every argument,
 * a comparison of each operand): the descriptor its list gives (its symbol's), the type code
 * its kind, no constant; what the general reading answers for it, without that reading's tests
 * for the steps that hold a constant. */
[[gnu::always_inline]] inline void TypeLocalStep(CXCompileSession *pSession, const CXPathComponentList *pList,
                                                 CXTypeDesc *pDesc, WORD *pwType, DWORD *pdwKind)
{
    ComponentTypeDescriptor(pList, pList->nCurrent, pDesc, pSession->IsAnsiStringMode());
    if (pwType)
        *pwType = WORD(pDesc->wKind & TYPEKIND_MASK);
    if (pdwKind)
        *pdwKind = DWORD(PC_LOCAL);
}

/* A path element met for the first time (its operand holds no element yet), typed as the slot
 * types it: a local without a descriptor wanted by its symbol's type, anything else by the
 * general reading.  The type and kind are written. */
[[gnu::always_inline]] inline CAny *TypeNewPathElement(CXCompileSession *pSession, CNod *pNode, CNod *pOperand,
                                                       CXTypeDesc *pDesc, WORD *pwType, DWORD *pdwKind, DWORD dwOptions,
                                                       const CXPathComponentList **ppList = nullptr)
{
    const CXPathComponentList *pList = NewElementList(pSession, pOperand, dwOptions);
    if (ppList)
        *ppList = pList;
    const STPathComponent *pStep = pList && !pList->pPendingError ? pList->Current() : nullptr;
    if (pStep && pStep->nKind == PC_LOCAL) {
        if (pDesc) {
            TypeLocalStep(pSession, pList, pDesc, pwType, pdwKind);
            return nullptr;
        }
        *pwType = LocalTypeCode(pStep);
        *pdwKind = DWORD(PC_LOCAL);
        return nullptr;
    }
    *pwType = TYPEKIND_UNDETERMINED;
    *pdwKind = 0;
    return pStep ? TypeElementStep(pSession, pNode, pList, pStep, pDesc, pwType, pdwKind) : nullptr;
}

/* ---- Arithmetic (292, 293, 297, 296, 380 and their typed kinds) -------------------------------- */

enum EArith { ARITH_ADD, ARITH_SUB, ARITH_MUL, ARITH_DIV, ARITH_MOD };

/* (Inline: asked of every operator and of every operand typed in place, where the call cost
 * more than the test.) */
[[gnu::always_inline]] inline bool ArithmeticOf(DWORD dwKind, EArith *pOp)
{
    switch (dwKind) {
    case tok::PLUS: case TK_INT_ARITHMETIC: case TK_REAL_ARITHMETIC: case TK_CONCAT: *pOp = ARITH_ADD; return true;
    case tok::MINUS: case TK_INT_ARITHMETIC + 1: case TK_REAL_ARITHMETIC + 1: *pOp = ARITH_SUB; return true;
    case tok::STAR: case TK_INT_ARITHMETIC + 2: case TK_REAL_ARITHMETIC + 2: *pOp = ARITH_MUL; return true;
    case tok::SLASH: case TK_INT_ARITHMETIC + 3: case TK_REAL_ARITHMETIC + 3: *pOp = ARITH_DIV; return true;
    case tok::MODULO: case TK_INT_ARITHMETIC + 4: *pOp = ARITH_MOD; return true;
    default: return false;
    }
}

/* The operator's result type for the two operand types, 0 when they do not combine: asked of
 * the machine once per entry, pair of types and mode in a compilation, then remembered. */
int ResultTypeOf(CXCompileSession *pSession, EArith op, WORD a, WORD b)
{
    static const int kEntries[] = {VMCALC_TYPE_ADD, VMCALC_TYPE_SUBTRACT, VMCALC_TYPE_MULTIPLY,
                                   VMCALC_TYPE_DIVIDE, VMCALC_TYPE_MODULO};
    PFN_VMRESULTTYPE pfn = VmCalcEntry<PFN_VMRESULTTYPE>(kEntries[op]);
    if (!pfn)
        return 0;
    const int nMode = pSession->IsAnsiStringMode() ? VMRESULT_MODE_ANSI : 0;
    const DWORD dwTypes = DWORD(a) << 16 | b;
    static_assert(STOperatorRuleMemo::COUNT == 1u << 5, "the slot is the top five bits of a 32-bit product");
    STOperatorRuleMemo::STEntry &entry =
        pSession->OperatorRules.aEntry[((dwTypes + DWORD(op) * 0x10001u) * 0x9E3779B1u) >> 27];
    if (entry.pfnRule == reinterpret_cast<const void *>(pfn) && entry.dwTypes == dwTypes && entry.nMode == nMode)
        return entry.nResult;
    const int nResult = pfn(a, b, nMode);
    entry = {reinterpret_cast<const void *>(pfn), dwTypes, nMode, nResult};
    return nResult;
}

/* The plain 32-bit integer's operation table in the value classes in force, learnt as SetType
 * finds it once a session for each set; null when the set has none. */
const STVmValueOps *Int32Ops(CXCompileSession *pSession)
{
    if (pSession->pInt32Classes != gpVmValueClasses) {
        CXVmValue probe;
        CXVmValue::Init(&probe);
        CXVmValue::SetType(&probe, VMTYPE_INT32, 0);
        pSession->pInt32Ops = probe.wType == VMTYPE_INT32 ? probe.pOps : nullptr;
        pSession->pInt32Classes = gpVmValueClasses;
        CXVmValue::Clear(&probe);
    }
    return static_cast<const STVmValueOps *>(pSession->pInt32Ops);
}

/* A plain 32-bit integer written into a record, as SetPayload writes it (the payload's first
 * word, the rest zero).  An empty record (no type and the base table, which a fold's always is)
 * owns nothing to release and takes the integer's table and type word at once; SetPayload's
 * release and class lookup are for the others.  The payload is stored in the record itself: a
 * payload made on the stack and copied in would be read back whole right after its narrower
 * stores, which waits for them to land. */
void SetInt32Payload(CXCompileSession *pSession, CXVmValue *pResult, int32_t n)
{
    const STVmValueOps *pOps = Int32Ops(pSession);
    if (!pOps || pResult->wType != 0 || pResult->pOps != pVmBaseOps()) {
        BYTE abPayload[VMVALUE_PAYLOAD_SIZE] = {};
        std::memcpy(abPayload, &n, sizeof(n));
        CXVmValue::SetPayload(pResult, VMTYPE_INT32, abPayload);
        return;
    }
    pResult->pOps = pOps;
    pResult->wType = VMTYPE_INT32;
    /* The word and the first zeros as one quadword, then the other zeros: plain stores (zeroing
     * the whole first was made a string store, slower than the copy it replaced). */
    static_assert(VMVALUE_PAYLOAD_SIZE >= sizeof(uint64_t), "the payload holds a quadword");
    const uint64_t qFirst = uint32_t(n);
    std::memcpy(pResult->abPayload, &qFirst, sizeof(qFirst));
    std::memset(pResult->abPayload + sizeof(qFirst), 0, VMVALUE_PAYLOAD_SIZE - sizeof(qFirst));
}

/* Two plain 32-bit integers under +, - or *, the result type the machine gives them a 32-bit
 * integer, and an exact result that is one (most folds: "k + 1", "2 * k"): the value the
 * machine's entry answers there, written as it writes it (the payload's first word, the rest
 * zero), without the call.  False for anything else: a flagged operand, a result that leaves
 * the 32 bits (the machine widens or refuses it), division, modulo; the machine answers those. */
bool bFoldPlainIntegers(CXCompileSession *pSession, EArith op, int nResultType, const CXVmValue *a,
                        const CXVmValue *b, CXVmValue *pResult)
{
    if (nResultType != VMTYPE_INT32 || op > ARITH_MUL || a->wType != VMTYPE_INT32 || b->wType != VMTYPE_INT32)
        return false;
    int32_t nA = 0, nB = 0;
    std::memcpy(&nA, a->abPayload, sizeof(nA));
    std::memcpy(&nB, b->abPayload, sizeof(nB));
    const int64_t x = nA, y = nB;
    const int64_t r = op == ARITH_ADD ? x + y : op == ARITH_SUB ? x - y : x * y;
    if (r < INT32_MIN || r > INT32_MAX)
        return false;
    SetInt32Payload(pSession, pResult, int32_t(r));
    return true;
}

/* Whether a fold's result is a real past the double range (an infinity, or no number): the
 * machine answers an overflow for a result outside its type's range, and integer and currency
 * overflows are left to run time, so a real's is too rather than written into the unit. */
bool bRealOutOfRange(const CXVmValue *pValue)
{
    const unsigned nCode = pValue->wType & VMTYPE_MASK;
    if (nCode == 12) {
        double d = 0;
        std::memcpy(&d, pValue->abPayload, sizeof d);
        return !std::isfinite(d);
    }
    if (nCode == 11) {
        float f = 0;
        std::memcpy(&f, pValue->abPayload, sizeof f);
        return !std::isfinite(f);
    }
    return false;
}

/* The machine's fold of the operator (its answer: 100 and above, refused). */
int FoldArithmetic(EArith op, CXVmValue *a, CXVmValue *b, CXVmValue *pResult)
{
    switch (op) {
    case ARITH_ADD: return nCalcAdd(a, b, pResult, 0);
    case ARITH_SUB: return nCalcSubtract(a, b, pResult, 0);
    case ARITH_MUL: return nCalcMultiply(a, b, pResult, 0);
    case ARITH_DIV: return nCalcDivide(a, b, pResult, 0);
    default: return nCalcModulo(a, b, pResult, 0);
    }
}

/* True when the node is given the integer operator's typed kind (TK_INT_ARITHMETIC + op). */
bool TypeArithmeticOf(CXCompileSession *pSession, CNod *pNode, EArith op, const STOperand &a, const STOperand &b,
                      STTyping *r)
{
    /* Two integers (most operators) are neither a list, nor the pair of 136, nor dynamic: their
     * rule asks only the machine's result type. */
    const bool bIntegers = a.wType == 8 && b.wType == 8;
    if (!bIntegers && op == ARITH_ADD && a.wType == 83 &&
        (bStringFamily(b.wType) || b.wType == 28 || Low(b.wType) == 31 || Low(b.wType) == 73 || Low(b.wType) == 50)) {
        SetKind(pNode, TK_LIST_PLUS_TEXT);
        r->wType = TextType(pSession);
        return false;
    }
    if (!bIntegers && a.wType == 136 && b.wType == 136) {
        r->wType = 136;
        return false;
    }
    const int nResult = ResultTypeOf(pSession, op, a.wType, b.wType);
    if (!bIntegers && (bDynamic(a.wType) || bDynamic(b.wType))) {
        r->wType = TYPEKIND_UNDETERMINED;
        return false;
    }
    if (nResult == 0) {
        Report(pSession, MSG_OPERAND_TYPES, OperatorLeaf(pNode));
        r->wType = TYPEKIND_UNDETERMINED;
        return false;
    }
    if (bIntegers)
        SetKind(pNode, TK_INT_ARITHMETIC + op);
    else if (a.wType == 12 && b.wType == 12 && op != ARITH_MOD)
        SetKind(pNode, TK_REAL_ARITHMETIC + op);
    else if (bStringFamily(a.wType) && bStringFamily(b.wType) && op == ARITH_ADD)
        SetKind(pNode, TK_CONCAT);
    r->wType = WORD(nResult);
    if (!a.bConstant() || !b.bConstant())
        return bIntegers;
    CAny *pRecord = FreshRecord(pSession, pNode);
    if (!pRecord)
        return bIntegers;
    /* A plain 32-bit integer is a constant the unit carries: kept without KeepFolded's asking. */
    if (bFoldPlainIntegers(pSession, op, nResult, ValueOf(a.pConstant), ValueOf(b.pConstant), ValueOf(pRecord))) {
        r->pConstant = pRecord;
        return bIntegers;
    }
    if (FoldArithmetic(op, ValueOf(a.pConstant), ValueOf(b.pConstant), ValueOf(pRecord)) >= 100 ||
        bRealOutOfRange(ValueOf(pRecord))) {
        CXVmValue::Clear(ValueOf(pRecord));
        return bIntegers;
    }
    r->pConstant = KeepFolded(pRecord);
    return bIntegers;
}

/* ---- The recorded code of an integer expression (CompileSession.h) ----------------------------- */

/* The code is written in the order the compile writes it, each operand's as it is typed (the
 * first operand's before the second's, both before their operator's opcode): a local's load,
 * a constant's instruction, an integer operator's opcode.  An operator that folds is its
 * constant alone, written over its operands' code.  Brackets have no code of their own (the
 * compile writes the bracketed expression's, or the same constant).  Anything else, and a code
 * longer than the record or nested deeper than RECORDED_DEPTH levels, stops the record: the
 * expression is then left to the compile walk. */
enum : DWORD { RECORDED_DEPTH = 16 };

inline bool bRecording(const CXCompileSession *pSession)
{
    return pSession->RecordedExpression.bOpen;
}

inline void StopRecording(CXCompileSession *pSession)
{
    pSession->RecordedExpression.bOpen = false;
}

/* Room for n more bytes, or null (the record stopped) when it is full or the walk too deep. */
BYTE *RecordedRoom(CXCompileSession *pSession, unsigned n)
{
    STRecordedExpression &recorded = pSession->RecordedExpression;
    if (recorded.nUsed + n > STRecordedExpression::CAPACITY || pSession->nExpressionDepth > RECORDED_DEPTH) {
        recorded.bOpen = false;
        return nullptr;
    }
    BYTE *pb = recorded.abCode + recorded.nUsed;
    recorded.nUsed += n;
    return pb;
}

/* A path operand, typed: the code EmitPathValue writes for it when typing found its list's
 * current step a local (kind 8: the list is then usable, without an error pending) and the
 * list (the one left on its operand, which the compile reads) holds that step alone. */
void RecordPath(CXCompileSession *pSession, DWORD dwKind, WORD wType, const CXPathComponentList *pList)
{
    if (dwKind != DWORD(PC_LOCAL) || pList->Count() != 1) {
        StopRecording(pSession);
        return;
    }
    if (BYTE *pb = RecordedRoom(pSession, 3))
        LocalValueCode(pSession, pList->Current(), wType, pb);
}

/* A constant operand's code (the compile writes a constant node as its constant alone): 163
 * and the word of a plain 32-bit integer, as the constant emitter writes it.  Inline: a few
 * stores, where the call cost as much (a literal of nearly every assignment's value). */
[[gnu::always_inline]] inline void RecordConstant(CXCompileSession *pSession, const CAny *pConstant)
{
    if (pConstant->stValue.wType != VMTYPE_INT32) {
        StopRecording(pSession);
        return;
    }
    if (BYTE *pb = RecordedRoom(pSession, 5)) {
        DWORD dw = 0;
        std::memcpy(&dw, pConstant->stValue.abPayload, sizeof(dw));
        pb[0] = OP_INT32;
        PutCodeU32(pb + 1, dw);
    }
}

/* An arithmetic operator, typed (bIntegerKind: given the integer operator's kind), its operands'
 * code written from nFrom on: a folded one is its constant in place of its operands' code, an
 * integer operator its opcode after it. */
void RecordArithmetic(CXCompileSession *pSession, const CNod *pNode, bool bIntegerKind, EArith op, unsigned nFrom,
                      const CAny *pConstant)
{
    if (pConstant) {
        pSession->RecordedExpression.nUsed = nFrom;
        RecordConstant(pSession, pConstant);
        return;
    }
    /* (The kind the typing has just given, else the one the node holds.) */
    const DWORD dwIndex = bIntegerKind ? DWORD(op) : KindOf(pNode) - DWORD(TK_INT_ARITHMETIC);
    if (dwIndex > DWORD(ARITH_MOD)) {
        StopRecording(pSession);
        return;
    }
    if (BYTE *pb = RecordedRoom(pSession, 1))
        *pb = kIntegerOperatorOpcodes[dwIndex];
}

void TypeArithmetic(CXCompileSession *pSession, CNod *pNode, EArith op, STTyping *r);

/* An outermost arithmetic expression whose caller asked for its code (an assignment's value):
 * the code is recorded while it is typed, and kept for its node when every part of it had one
 * (a folded expression is its constant, which the compile writes without a walk anyway).
 * Inline in the typing's entry, on the road of the option alone: a frame of its own cost about
 * a third of its work, once an assignment. */
[[gnu::always_inline]] inline void TypeRecordedArithmetic(CXCompileSession *pSession, CNod *pNode, EArith op,
                                                          STTyping *r)
{
    STRecordedExpression &recorded = pSession->RecordedExpression;
    recorded.pNode = nullptr;
    recorded.nUsed = 0;
    recorded.bOpen = true;
    TypeArithmetic(pSession, pNode, op, r);
    if (recorded.bOpen && !r->pConstant) {
        recorded.pNode = pNode;
        recorded.pTree = pSession->pParserData;
        recorded.pFirst = pNode->pChild2;
        recorded.pSecond = pNode->pChild3;
        recorded.dwKind = KindOf(pNode);
    }
    recorded.bOpen = false;
}

void TypeBracketed(CXCompileSession *pSession, CNod *pNode, DWORD dwOptions, STOperand *pOperand);

/* An operator's operand typed where the operator is, without the session's slot and the general
 * walk's frame, rule record and outputs, when it has one of the shapes nearly every operand of
 * arithmetic and comparisons has: a path whose body is a path element (a local, mostly), a
 * number literal or brackets, or an arithmetic operator.  Each is given exactly what the general
 * walk gives it (the nesting count, the expected-argument context cleared where the walk clears
 * it, the descriptor when one is wanted, the constant attached unless the operator attaches it
 * later); any other shape, an operand at the nesting bound and a descriptor that still holds a
 * payload go through the general walk.  No session replaces the typing's slots (the walk is the
 * session's own), so skipping them changes nothing.
 *
 * The operand is written into the caller's own (fresh) record, field by field, instead of
 * returned: a copy of the whole, read right after its fields were stored apart, would wait for
 * those stores to land (most of this routine's time went to that wait). */
[[gnu::always_inline]] inline void TypeOperandInPlace(CXCompileSession *pSession, CNod *pNode, DWORD dwOptions,
                                                      STOperand *pOperand, CXTypeDesc *pDesc = nullptr)
{
    if (!pNode || pSession->nExpressionDepth >= EXPRESSION_DEPTH_LIMIT || (pDesc && pDesc->payload)) {
        StopRecording(pSession);
        *pOperand = TypeOperand(pSession, pNode, dwOptions, pDesc);
        return;
    }
    STOperand &o = *pOperand;
    o.pNode = pNode;
    const DWORD dwKind = KindOf(pNode);
    EArith op;
    if (dwKind == tok::OPERAND) {
        CNod *pBody = pNode->pChild2;
        const DWORD dwBody = KindOf(pBody);
        CAny *pConstant = nullptr;
        if (dwBody == tok::PATH_ELEMENT) {
            /* (A path element met again, typed again in an argument, goes through the slot's
             * entry, which reads the list its operand keeps.  A descriptor is the step's, or
             * empty when there is none.) */
            CNod *pOperand = pBody->pChild2;
            if (pDesc)
                pDesc->wKind = 0;
            ++pSession->nExpressionDepth;
            const CXPathComponentList *pList = nullptr;
            if (pOperand && !pOperand->pElement) {
                pConstant = TypeNewPathElement(pSession, pBody, pOperand, pDesc, &o.wType, &o.dwKind, dwOptions, &pList);
            } else {
                pConstant = TypePathElementNode(pSession, pBody, pDesc, &o.wType, &o.dwKind, dwOptions);
                if (o.dwKind == DWORD(PC_LOCAL))
                    pList = AttachedCandidateList(pOperand);
            }
            --pSession->nExpressionDepth;
            if (bRecording(pSession))
                RecordPath(pSession, o.dwKind, o.wType, pList);
        } else if (dwBody == tok::CONSTANT_ELEMENT && bNumberLiteral(pBody, &pConstant, &o.wType)) {
            ClearExpectedArgument(pSession);
            if (pDesc)
                pDesc->wKind = o.wType;
            if (bRecording(pSession)) {
                if (bIsConstant(pConstant))
                    RecordConstant(pSession, pConstant);
                else
                    StopRecording(pSession);
            }
        } else if (dwBody == tok::LPAREN) {
            /* Brackets: the bracketed expression's typing (the operand's option of its own
             * attachment not passed inside), its constant copied into the brackets' record. */
            ClearExpectedArgument(pSession);
            ++pSession->nExpressionDepth;
            STOperand inner;
            TypeBracketed(pSession, pBody->pChild2, dwOptions & ~DWORD(TYPING_OPTION_OPERAND_VALUE_LATER), &inner);
            --pSession->nExpressionDepth;
            o.wType = inner.wType;
            o.dwKind = inner.dwKind;
            pConstant = CopyIntoRecord(pSession, pBody, inner.pConstant);
            if (pDesc)
                pDesc->wKind = o.wType;
        } else {
            StopRecording(pSession);
            o = TypeOperand(pSession, pNode, dwOptions, pDesc);
            return;
        }
        if (!bIsConstant(pConstant))
            return;
        if (!(dwOptions & TYPING_OPTION_OPERAND_VALUE_LATER))
            AttachValue(pSession, pNode, pConstant);
        o.pConstant = pConstant;
        return;
    }
    if (!ArithmeticOf(dwKind, &op)) {
        StopRecording(pSession);
        o = TypeOperand(pSession, pNode, dwOptions, pDesc);
        return;
    }
    ClearExpectedArgument(pSession);
    STTyping r;
    ++pSession->nExpressionDepth;
    TypeArithmetic(pSession, pNode, op, &r);
    --pSession->nExpressionDepth;
    o.wType = r.wType;
    o.dwKind = r.dwKind;
    o.pConstant = bIsConstant(r.pConstant) ? r.pConstant : nullptr;
    if (pDesc)
        pDesc->wKind = r.wType;
}

/* A bracketed operand's expression, typed in place as the operand itself would be (out of line:
 * brackets are few, and the in-place typing does not recurse into itself). */
[[gnu::noinline]] void TypeBracketed(CXCompileSession *pSession, CNod *pNode, DWORD dwOptions, STOperand *pOperand)
{
    TypeOperandInPlace(pSession, pNode, dwOptions, pOperand);
}

/* The operands' constants (literals of "k + 1", "2 * k") are attached to their operand nodes
 * only when the operator does not fold: the code of a folded operator is its constant, and
 * each attachment costs the tree a leaf and a reference released when it goes.  Only two
 * constants fold, so a right operand after a left one that is no constant is typed as usual.
 * The operator whose first operand a is typed already: its second operand, then itself. */
[[gnu::always_inline]] inline void TypeArithmeticWith(CXCompileSession *pSession, CNod *pNode, EArith op,
                                                      const STOperand &a, unsigned nFrom, STTyping *r)
{
    STOperand b;
    TypeOperandInPlace(pSession, pNode->pChild3, a.pConstant ? DWORD(TYPING_OPTION_OPERAND_VALUE_LATER) : 0, &b);
    const bool bIntegerKind = TypeArithmeticOf(pSession, pNode, op, a, b, r);
    if (bRecording(pSession))
        RecordArithmetic(pSession, pNode, bIntegerKind, op, nFrom, r->pConstant);
    if (!a.pConstant || r->pConstant)
        return;
    /* Not folded: each constant operand attached now, as its own typing would have done. */
    const STOperand &second = b;
    for (const STOperand *p : {&a, &second})
        if (p->bConstant() && KindOf(p->pNode) == tok::OPERAND)
            AttachValue(pSession, p->pNode, p->pConstant);
}

/* Whether the node's first operand is an arithmetic operator: a link of a chain such as
 * "a + b - c + d", whose parse nests each operator in the first operand of the next. */
inline bool bArithmeticFirstOperand(const CNod *pNode)
{
    EArith op;
    return pNode->pChild2 && ArithmeticOf(KindOf(pNode->pChild2), &op);
}

/* A chain of arithmetic operators, each the first operand of the one above, typed from the
 * innermost up without a level of recursion per link: a flat sum of ten thousand terms is no
 * nesting in the source.  Each link is typed exactly as the recursion typed it (the innermost
 * operator's first operand first, then each operator's second operand and the operator), at
 * the nesting count the recursion gave it up to just past the recorded code's depth (beyond
 * which nothing reads the count but the bound, which the chain no longer comes near); the
 * recorded code starts where the outermost operator's did, as it did.  The links are kept in
 * a small array, and in the heap past it. */
[[gnu::noinline]] void TypeArithmeticChain(CXCompileSession *pSession, CNod *pTop, EArith opTop, unsigned nFrom,
                                           STTyping *r)
{
    struct STLink {
        CNod *pNode;
        EArith op;
    };
    constexpr size_t kInline = 32;
    STLink aInline[kInline];
    std::vector<STLink> spill;
    size_t n = 0;
    auto add = [&](CNod *pNode, EArith op) {
        if (n < kInline)
            aInline[n] = {pNode, op};
        else
            spill.push_back({pNode, op});
        ++n;
    };
    try {
        add(pTop, opTop);
        for (CNod *p = pTop; bArithmeticFirstOperand(p);) {
            p = p->pChild2;
            /* (Set by ArithmeticOf: the first operand of an arithmetic link is arithmetic.) */
            EArith op = ARITH_ADD;
            ArithmeticOf(KindOf(p), &op);
            add(p, op);
        }
    } catch (const std::bad_alloc &) {
        CodeGen_Fail("no memory for an expression's chain");
        return;
    }
    auto link = [&](size_t i) -> STLink & { return i < kInline ? aInline[i] : spill[i - kInline]; };
    const DWORD nBase = pSession->nExpressionDepth;
    auto depthOf = [&](size_t i) { return nBase + DWORD(i < size_t(RECORDED_DEPTH) + 1 ? i : size_t(RECORDED_DEPTH) + 1); };
    /* (The recursion cleared the expected argument before each inner operator, with nothing
     * typed in between: once is the same.) */
    ClearExpectedArgument(pSession);
    STOperand a;
    STTyping inner;
    for (size_t i = n; i-- > 0;) {
        const STLink &l = link(i);
        pSession->nExpressionDepth = depthOf(i);
        STTyping *pOut = i == 0 ? r : &inner;
        if (i + 1 == n) {
            TypeOperandInPlace(pSession, l.pNode->pChild2, TYPING_OPTION_OPERAND_VALUE_LATER, &a);
        } else {
            /* The link below is this one's first operand, as an operand's typing gives it. */
            a.pNode = link(i + 1).pNode;
            a.wType = inner.wType;
            a.dwKind = inner.dwKind;
            a.pConstant = bIsConstant(inner.pConstant) ? inner.pConstant : nullptr;
            inner = STTyping{};
        }
        TypeArithmeticWith(pSession, l.pNode, l.op, a, nFrom, pOut);
    }
    pSession->nExpressionDepth = nBase;
}

void TypeArithmetic(CXCompileSession *pSession, CNod *pNode, EArith op, STTyping *r)
{
    const unsigned nFrom = pSession->RecordedExpression.nUsed;
    if (bArithmeticFirstOperand(pNode)) {
        TypeArithmeticChain(pSession, pNode, op, nFrom, r);
        return;
    }
    /* (An operand's typing answers a constant or null.) */
    STOperand a;
    TypeOperandInPlace(pSession, pNode->pChild2, TYPING_OPTION_OPERAND_VALUE_LATER, &a);
    TypeArithmeticWith(pSession, pNode, op, a, nFrom, r);
}

/* ---- Comparisons (291, 286, 289, 287, 290, 288 and their typed kinds) --------------------------- */

/* 0 =, 1 <>, 2 <, 3 <=, 4 >, 5 >= (the order of the typed kinds). */
int ComparisonOf(DWORD dwKind)
{
    switch (dwKind) {
    case tok::EQUAL: return 0;
    case tok::NOT_EQUAL: return 1;
    case tok::LESS: return 2;
    case tok::LESS_EQUAL: return 3;
    case tok::GREATER: return 4;
    case tok::GREATER_EQUAL: return 5;
    default: break;
    }
    if (dwKind >= TK_INT_COMPARISON && dwKind < TK_INT_COMPARISON + 6)
        return int(dwKind - TK_INT_COMPARISON);
    if (dwKind >= TK_REAL_COMPARISON && dwKind < TK_REAL_COMPARISON + 6)
        return int(dwKind - TK_REAL_COMPARISON);
    if (dwKind >= TK_TEXT_COMPARISON && dwKind < TK_TEXT_COMPARISON + 6)
        return int(dwKind - TK_TEXT_COMPARISON);
    return -1;
}

int FoldComparison(int nOp, CXVmValue *a, CXVmValue *b, CXVmValue *pResult)
{
    switch (nOp) {
    case 0: return nCalcEqual(a, b, pResult, 0);
    case 1: return nCalcNotEqual(a, b, pResult, 0);
    case 2: return nCalcLess(a, b, pResult, 0);
    case 3: return nCalcLessOrEqual(a, b, pResult, 0);
    case 4: return nCalcGreater(a, b, pResult, 0);
    default: return nCalcGreaterOrEqual(a, b, pResult, 0);
    }
}

/* The typed kind of a comparison by its two operand types, or 0. */
DWORD TypedComparisonKind(WORD a, WORD b, int nOp)
{
    if (a == 8 && b == 8)
        return TK_INT_COMPARISON + nOp;
    if (a == 12 && b == 12)
        return TK_REAL_COMPARISON + nOp;
    if (bStringFamily(a) && bStringFamily(b))
        return TK_TEXT_COMPARISON + nOp;
    return 0;
}

void TypeNullComparison(CXCompileSession *pSession, CNod *pNode, int nOp, const STOperand &a, const STOperand &b,
                        const STOperandDescs &descs, STTyping *r)
{
    const bool bNullLeft = a.dwKind == PC_EMPTY_VALUE;
    const bool bNullRight = b.dwKind == PC_EMPTY_VALUE;
    if (nOp >= 2) {
        Report(pSession, MSG_NULL_ORDERED, PositionOf(bNullLeft ? a.pNode : b.pNode));
        r->wType = TYPEKIND_UNDETERMINED;
        return;
    }
    r->wType = 1;
    if (bNullLeft && bNullRight) {
        r->pConstant = FoldBoolean(pSession, pNode, nOp == 0);
        return;
    }
    if (bNeverNull(bNullLeft ? descs.b : descs.a)) {
        Report(pSession, MSG_OPERAND_TYPES, OperatorLeaf(pNode));
        r->wType = TYPEKIND_UNDETERMINED;
        return;
    }
    if (nOp == 0)
        SetKind(pNode, bNullLeft ? TK_NULL_EQUALS : TK_EQUALS_NULL);
    else
        SetKind(pNode, bNullLeft ? TK_NULL_DIFFERS : TK_DIFFERS_NULL);
}

void TypeComparison(CXCompileSession *pSession, CNod *pNode, int nOp, STTyping *r)
{
    STOperandDescs descs;
    STOperand a, b;
    TypeOperandInPlace(pSession, pNode->pChild2, 0, &a, &descs.a);
    TypeOperandInPlace(pSession, pNode->pChild3, 0, &b, &descs.b);
    if (a.dwKind == PC_EMPTY_VALUE || b.dwKind == PC_EMPTY_VALUE) {
        TypeNullComparison(pSession, pNode, nOp, a, b, descs, r);
        return;
    }
    const BOOL bOrdered = nOp >= 2;
    if (Low(a.wType) != 31 && !bCanCompareTypes(a.wType, b.wType, bOrdered)) {
        Report(pSession, MSG_OPERAND_TYPES, OperatorLeaf(pNode));
        r->wType = TYPEKIND_UNDETERMINED;
        return;
    }
    if (const DWORD dwTyped = TypedComparisonKind(a.wType, b.wType, nOp))
        SetKind(pNode, dwTyped);
    r->wType = 1;
    if (!a.bConstant() || !b.bConstant())
        return;
    CAny *pRecord = FreshRecord(pSession, pNode);
    if (!pRecord)
        return;
    if (FoldComparison(nOp, ValueOf(a.pConstant), ValueOf(b.pConstant), ValueOf(pRecord)) != 0) {
        CXVmValue::Clear(ValueOf(pRecord));
        return;
    }
    r->pConstant = pRecord;
}

/* ---- Logical operators -------------------------------------------------------------------------- */

void TypeLogicalOperator(CXCompileSession *pSession, CNod *pNode, bool bAnd, STTyping *r)
{
    const STOperand a = TypeOperand(pSession, pNode->pChild2);
    const STOperand b = TypeOperand(pSession, pNode->pChild3);
    bool bBad = false;
    for (const STOperand *p : {&a, &b}) {
        if (!bBooleanLike(p->wType)) {
            Report(pSession, MSG_NOT_BOOLEAN, PositionOf(p->pNode));
            bBad = true;
        }
    }
    if (bBad) {
        r->wType = TYPEKIND_UNDETERMINED;
        return;
    }
    if (a.wType == 1 && b.wType == 1) {
        switch (KindOf(pNode)) {
        case tok::AND: SetKind(pNode, TK_AND_BOOL); break;
        case tok::INNER_AND: SetKind(pNode, TK_SHORT_AND_BOOL); break;
        case tok::OR: SetKind(pNode, TK_OR_BOOL); break;
        case tok::INNER_OR: SetKind(pNode, TK_SHORT_OR_BOOL); break;
        default: break;
        }
    }
    r->wType = 1;
    if (!a.bConstant() || !b.bConstant())
        return;
    CAny *pRecord = FreshRecord(pSession, pNode);
    if (!pRecord)
        return;
    const int n = bAnd ? nCalcAnd(ValueOf(a.pConstant), ValueOf(b.pConstant), ValueOf(pRecord), 0)
                       : nCalcOr(ValueOf(a.pConstant), ValueOf(b.pConstant), ValueOf(pRecord), 0);
    if (n != 0) {
        CXVmValue::Clear(ValueOf(pRecord));
        return;
    }
    r->pConstant = pRecord;
}

void TypeNotOperator(CXCompileSession *pSession, CNod *pNode, STTyping *r)
{
    const STOperand a = TypeOperand(pSession, pNode->pChild2);
    if (!bBooleanLike(a.wType)) {
        Report(pSession, MSG_NOT_BOOLEAN, PositionOf(a.pNode));
        r->wType = TYPEKIND_UNDETERMINED;
        return;
    }
    if (a.wType == 1)
        SetKind(pNode, TK_NOT_BOOL);
    r->wType = 1;
    if (!a.bConstant() || bNullFlagged(a.pConstant))
        return;
    PFN_VMLOGICALNOT pfn = VmCalcEntry<PFN_VMLOGICALNOT>(VMCALC_NON);
    int nAnswer = 0;
    if (!pfn || pfn(a.pConstant->stValue.abPayload, a.pConstant->stValue.wType, &nAnswer, 0, 0) != 0)
        return;
    r->pConstant = FoldBoolean(pSession, pNode, nAnswer);
}

/* ---- Text comparisons ----------------------------------------------------------------------------- */

struct STTextRule {
    DWORD dwKind;
    DWORD dwTyped;
    int nEntry;
    bool bWidened;
};

const STTextRule gaTextRules[] = {
    {tok::LBRACKET_EQUAL, TK_STARTS_WITH_TEXT, VMCALC_COMMENCE_PAR, false},
    {tok::LBRACKET_TILDE, TK_STARTS_WITH_FLEXIBLE_TEXT, VMCALC_COMMENCE_PAR_SOUPLE, false},
    {tok::LBRACKET_DOUBLE_TILDE, TK_STARTS_WITH_VERY_FLEXIBLE_TEXT, VMCALC_COMMENCE_PAR_TRES_SOUPLE, false},
    {tok::TILDE_EQUAL, TK_ALMOST_EQUAL_TEXT, VMCALC_PRESQUE_EGAL, true},
    {tok::DOUBLE_TILDE, TK_FLEXIBLE_EQUAL_TEXT, VMCALC_SOUPLE_EGAL, true},
};

const STTextRule *TextRuleOf(DWORD dwKind)
{
    for (const STTextRule &rule : gaTextRules)
        if (rule.dwKind == dwKind || rule.dwTyped == dwKind)
            return &rule;
    return nullptr;
}

void TypeTextComparison(CXCompileSession *pSession, CNod *pNode, const STTextRule &rule, STTyping *r)
{
    const STOperand a = TypeOperand(pSession, pNode->pChild2);
    const STOperand b = TypeOperand(pSession, pNode->pChild3);
    for (const STOperand *p : {&a, &b}) {
        if (!bTextLike(p->wType, rule.bWidened)) {
            Report(pSession, MSG_OPERAND_TYPES, PositionOf(p->pNode));
            r->wType = TYPEKIND_UNDETERMINED;
            return;
        }
    }
    if (bStringFamily(a.wType) && bStringFamily(b.wType))
        SetKind(pNode, rule.dwTyped);
    r->wType = 1;
    if (!a.bConstant() || !b.bConstant() || bNullFlagged(a.pConstant) || bNullFlagged(b.pConstant))
        return;
    PFN_VMCOMPARE pfn = VmCalcEntry<PFN_VMCOMPARE>(rule.nEntry);
    int nAnswer = 0;
    if (!pfn || pfn(a.pConstant->stValue.abPayload, a.pConstant->stValue.wType, b.pConstant->stValue.abPayload,
                    b.pConstant->stValue.wType, &nAnswer, 0, 0) != 0)
        return;
    r->pConstant = FoldBoolean(pSession, pNode, nAnswer != 0);
}

/* ---- Range comparison (355: a < x <= b) -------------------------------------------------------- */

/* '<' or '<=' of an operator token, typed or not; 0 for any other token. */
DWORD RangeOperator(DWORD dwKind)
{
    switch (dwKind) {
    case tok::LESS: case TK_INT_COMPARISON + 2: case TK_REAL_COMPARISON + 2: case TK_TEXT_COMPARISON + 2:
        return tok::LESS;
    case tok::LESS_EQUAL: case TK_INT_COMPARISON + 3: case TK_REAL_COMPARISON + 3: case TK_TEXT_COMPARISON + 3:
        return tok::LESS_EQUAL;
    default:
        return 0;
    }
}

void RetagRangeToken(CNod *pToken, DWORD dwOperator, WORD a, WORD b)
{
    if (!pToken || !pToken->pLeaf)
        return;
    const DWORD dwTyped = TypedComparisonKind(a, b, dwOperator == tok::LESS ? 2 : 3);
    pToken->pLeaf->dwKind = dwTyped ? dwTyped : dwOperator;
}

/* -1 a < b, 0 a = b, 1 otherwise, through the machine; false when it cannot tell. */
bool bOrderOf(CAny *pA, CAny *pB, int *pnOrder)
{
    PFN_VMCOMPARE pfnLess = VmCalcEntry<PFN_VMCOMPARE>(VMCALC_INFERIEUR);
    int nLess = 0;
    if (!pfnLess || bNullFlagged(pA) || bNullFlagged(pB) ||
        pfnLess(pA->stValue.abPayload, pA->stValue.wType, pB->stValue.abPayload, pB->stValue.wType, &nLess, 0, 0) != 0)
        return false;
    if (nLess) {
        *pnOrder = -1;
        return true;
    }
    int nEqual = 0;
    if (nCalcEqualRaw(ValueOf(pA), ValueOf(pB), &nEqual) != 0)
        return false;
    *pnOrder = nEqual ? 0 : 1;
    return true;
}

void TypeRangeComparison(CXCompileSession *pSession, CNod *pNode, STTyping *r)
{
    CNod *pOperators = pNode->pChild2;
    CNod *pValues = pNode->pChild3;
    if (!pOperators || !pValues)
        return;
    const STOperand a = TypeOperand(pSession, pValues->pChild1);
    const STOperand x = TypeOperand(pSession, pValues->pChild2);
    const STOperand b = TypeOperand(pSession, pValues->pChild3);
    bool bBad = false;
    if (Low(a.wType) != 31 && !bCanCompareTypes(a.wType, x.wType, TRUE)) {
        Report(pSession, MSG_OPERAND_TYPES, PositionOf(a.pNode));
        bBad = true;
    }
    if (Low(x.wType) != 31 && !bCanCompareTypes(x.wType, b.wType, TRUE)) {
        Report(pSession, MSG_OPERAND_TYPES, PositionOf(b.pNode));
        bBad = true;
    }
    if (bBad) {
        r->wType = TYPEKIND_UNDETERMINED;
        return;
    }
    const DWORD dwFirst = RangeOperator(pOperators->pChild1 && pOperators->pChild1->pLeaf ? pOperators->pChild1->pLeaf->dwKind : 0);
    const DWORD dwSecond = RangeOperator(pOperators->pChild2 && pOperators->pChild2->pLeaf ? pOperators->pChild2->pLeaf->dwKind : 0);
    if (!dwFirst || !dwSecond) {
        Report(pSession, MSG_RANGE_OPERATOR, OperatorLeaf(pNode));
        r->wType = TYPEKIND_UNDETERMINED;
        return;
    }
    r->wType = 1;
    RetagRangeToken(pOperators->pChild1, dwFirst, a.wType, x.wType);
    RetagRangeToken(pOperators->pChild2, dwSecond, x.wType, b.wType);
    if (!a.bConstant() || !x.bConstant() || !b.bConstant())
        return;
    int s1 = 0, s2 = 0;
    if (!bOrderOf(a.pConstant, x.pConstant, &s1) || !bOrderOf(x.pConstant, b.pConstant, &s2))
        return;
    const bool bFirst = dwFirst == tok::LESS ? s1 < 0 : s1 <= 0;
    const bool bSecond = dwSecond == tok::LESS ? s2 < 0 : s2 <= 0;
    r->pConstant = FoldBoolean(pSession, pNode, bFirst && bSecond);
}

/* ---- IN, string operators, inline SWITCH, "est" -------------------------------------------------- */

void TypeInTest(CXCompileSession *pSession, CNod *pNode, DWORD dwNullKind, STTyping *r)
{
    const STOperand v = TypeOperand(pSession, pNode->pChild2);
    for (CNod *pCell = pNode->pChild3; pCell && pCell->pChild1; pCell = pCell->pChild2) {
        const STOperand item = TypeOperand(pSession, pCell->pChild1);
        if (item.dwKind == PC_EMPTY_VALUE) {
            SetKind(pNode, dwNullKind);
            continue;
        }
        if (Low(v.wType) != 31 && !bCanCompareTypes(v.wType, item.wType, FALSE))
            Report(pSession, MSG_OPERAND_TYPES, PositionOf(item.pNode));
    }
    r->wType = 1;
}

void TypeStringOperator(CXCompileSession *pSession, CNod *pNode, STTyping *r)
{
    bool bList = false;
    for (CNod *pOperand : {pNode->pChild2, pNode->pChild3, pNode->pChild4}) {
        if (!pOperand)
            continue;
        if (TypeOperand(pSession, pOperand).wType == 83)
            bList = true;
    }
    if (bList)
        Report(pSession, MSG_LIST_IN_TEXT_OPERATOR, OperatorLeaf(pNode));
    r->wType = TextType(pSession);
}

void TypeItems(CXCompileSession *pSession, CNod *pList)
{
    for (CNod *pCell = pList; pCell && pCell->pChild1; pCell = pCell->pChild2)
        TypeOperand(pSession, pCell->pChild1);
}

void TypeIsTest(CXCompileSession *pSession, CNod *pNode, STTyping *r)
{
    TypeOperand(pSession, pNode->pChild2);
    CNod *pClass = pNode->pChild3;
    r->wType = 1;
    if (!pClass)
        return;
    if (!bHasCandidateHolder(pClass)) {
        CXPathComponentList *pList = AnalyseExpression(pSession, pClass, FALSE, FALSE, 0, nullptr, nullptr);
        if (pList) {
            const int nKind = pList->CurrentKind();
            if (nKind != PC_HOST_CLASS && nKind != PC_CLASS_UNIT)
                Report(pSession, MSG_NOT_A_CLASS, PositionOf(pClass));
        }
        AttachCandidateList(pClass, pList);
        if (pList)
            pList->Release();
    }
}

/* ---- Unary plus and minus ------------------------------------------------------------------------ */

/* A numeric constant (type 13) negated exactly into the record: the machine's negation computes
 * in reals, which would turn the literal -9223372036854775808 (a numeric: its digits pass the
 * 64-bit range) into an approximation.  The stored form is the value times 10 to the scale in
 * 128-bit two's complement.  False when the operand gives no data or its negation does not fit
 * (the machine's negation then decides). */
bool bNegateNumeric(CXVmValue *pOperand, CXVmValue *pResult)
{
    BYTE abData[VMNUMERIC_DATA_SIZE] = {};
    DWORD cb = 0;
    if (!pOperand->pOps->GetDataSize || pOperand->pOps->GetDataSize(pOperand, &cb) >= 100 || cb != VMNUMERIC_DATA_SIZE ||
        pOperand->pOps->GetData(pOperand, abData) >= 100)
        return false;
    unsigned __int128 u = 0;
    for (int i = 0; i < 16; i++)
        u |= static_cast<unsigned __int128>(abData[2 + i]) << (8 * i);
    const unsigned __int128 uNegated = ~u + 1;
    if (u != 0 && uNegated == u)
        return false; /* the most negative value has no positive twin */
    for (int i = 0; i < 16; i++)
        abData[2 + i] = BYTE(uNegated >> (8 * i));
    CXVmValue::SetType(pResult, 13, 0);
    if (!pResult->pvPayloadPointer() || pResult->pOps->SetFromData(pResult, abData, sizeof abData) >= 100) {
        CXVmValue::Clear(pResult);
        return false;
    }
    return true;
}

void TypeUnarySign(CXCompileSession *pSession, CNod *pNode, bool bMinus, STTyping *r)
{
    const STOperand a = TypeOperand(pSession, pNode->pChild2);
    if (!bNumeric(a.wType) && !bDynamic(a.wType)) {
        Report(pSession, MSG_OPERAND_TYPES, OperatorLeaf(pNode));
        r->wType = TYPEKIND_UNDETERMINED;
        return;
    }
    r->wType = a.wType;
    if (!a.bConstant())
        return;
    if (!bMinus) {
        r->pConstant = CopyIntoRecord(pSession, pNode, a.pConstant);
        return;
    }
    CAny *pRecord = FreshRecord(pSession, pNode);
    if (pRecord && a.pConstant->stValue.wType == 13 && bNegateNumeric(ValueOf(a.pConstant), ValueOf(pRecord))) {
        r->pConstant = KeepFolded(pRecord);
        return;
    }
    PFN_VMNEGATE pfn = VmCalcEntry<PFN_VMNEGATE>(VMCALC_NEGATION);
    if (!pRecord || !pfn)
        return;
    BYTE abResult[VMVALUE_PAYLOAD_SIZE] = {};
    WORD wResultType = 0;
    if (pfn(a.pConstant->stValue.abPayload, a.pConstant->stValue.wType & VMTYPE_MASK, abResult, &wResultType, 0, 0) >= 100)
        return;
    CXVmValue::SetPayload(ValueOf(pRecord), wResultType, abResult);
    pRecord->stValue.wType = wCarryFlags(pRecord->stValue.wType, a.pConstant->stValue.wType);
    r->pConstant = KeepFolded(pRecord);
}

/* ---- Paths (402) ---------------------------------------------------------------------------------- */

void TypeAddressOf(CXCompileSession *pSession, CNod *pBody, STTyping *r)
{
    CNod *pOperand = pBody->pChild2;
    r->wType = 8;
    const CXPathComponentList *pAttached = AttachedCandidateList(pOperand);
    if (!pOperand || (pAttached && pAttached->Count() > 0))
        return;
    CXPathComponentList *pList = AnalyseExpression(pSession, pOperand, FALSE, FALSE, 0, nullptr, nullptr);
    AttachCandidateList(pOperand, pList);
    if (pList)
        pList->Release();
}

/* The bodies of an operand besides the two nearly every expression is made of (special
 * constants, texts, brackets, ...), typed apart so that a path's or a literal's typing keeps a
 * small frame; false for a body no rule takes. */
[[gnu::noinline]] bool TypeOtherPathBody(CXCompileSession *pSession, CNod *pBody, DWORD dwBody, DWORD dwPathOptions,
                                         STTyping *r)
{
    /* The option of the operand's own attachment is not passed to what lies inside it. */
    const DWORD dwOptions = dwPathOptions & ~DWORD(TYPING_OPTION_OPERAND_VALUE_LATER);
    switch (dwBody) {
    case tok::EMBEDDED_VALUE: {
        DWORD dwCode = 0, dwCategory = 0;
        TypeOfSpecialConstant(pSession, pBody, &r->stDesc, &dwCode, &dwCategory);
        r->wType = WORD(dwCode);
        r->bFullDesc = true;
        break;
    }
    case tok::TEXT_BLOCK_LINE: {
        std::u16string text;
        JoinMultilineText(pSession, pBody, &text);
        r->wType = 16;
        CAny *pRecord = FreshRecord(pSession, pBody);
        if (pRecord) {
            CXVmValue::SetType(ValueOf(pRecord), VMTYPE_TEXT, 0);
            if (ValueOf(pRecord)->pOps->SetFromWideZ(ValueOf(pRecord), text.c_str()) >= 100)
                CodeGen_Fail("no memory for a multi-line text");
            pRecord->stValue.wType &= WORD(~(VMTYPE_NULL | VMTYPE_FLAG400));
            r->pConstant = pRecord;
        }
        break;
    }
    case tok::LPAREN: {
        const STOperand inner = TypeOperand(pSession, pBody->pChild2, dwOptions);
        r->wType = inner.wType;
        r->dwKind = inner.dwKind;
        r->pConstant = CopyIntoRecord(pSession, pBody, inner.pConstant);
        break;
    }
    case tok::BIT_LEFT_SHIFT:
    case tok::BIT_RIGHT_SHIFT:
    case tok::MODULO:
    case TK_INT_ARITHMETIC + 4: {
        const STOperand inner = TypeOperand(pSession, pBody, dwOptions);
        r->wType = inner.wType;
        r->pConstant = inner.pConstant;
        break;
    }
    case tok::RPAREN:
        TypeItems(pSession, pBody->pChild2);
        r->wType = 83;
        break;
    case tok::STAR:
        r->wType = TYPEKIND_UNDETERMINED;
        r->dwKind = 76;
        break;
    case tok::AMPERSAND:
        TypeAddressOf(pSession, pBody, r);
        break;
    case tok::RETURN:
        r->wType = TYPEKIND_UNDETERMINED;
        r->dwKind = 157;
        break;
    default:
        return false;
    }
    return true;
}

/* (The general reading of a constant element, with the slot's entry below.) */
CAny *TypeConstantElementInFull(CXCompileSession *pSession, CNod *pNode, CXTypeDesc *pDesc, WORD *pwType);

void TypePath(CXCompileSession *pSession, CNod *pNode, DWORD dwOptions, STTyping *r)
{
    CNod *pBody = pNode->pChild2;
    const DWORD dwBody = KindOf(pBody);
    if (dwBody != tok::PATH_ELEMENT)
        ClearExpectedArgument(pSession);
    /* The session's own typing of the two bodies, called as itself: no session replaces those
     * slots. */
    switch (dwBody) {
    case tok::PATH_ELEMENT:
        r->pConstant =
            TypePathElementNode(pSession, pBody, r->bWantDesc ? &r->stDesc : nullptr, &r->wType, &r->dwKind, dwOptions);
        r->bFullDesc = true;
        break;
    case tok::CONSTANT_ELEMENT: {
        /* A number literal (most of them) read here as TypeConstantElement reads it into the
         * rule's own descriptor, which holds no payload: its value's code. */
        WORD wCode = 0;
        if (bNumberLiteral(pBody, &r->pConstant, &wCode)) {
            r->stDesc.wKind = wCode;
            r->wType = wCode;
        } else {
            r->pConstant = TypeConstantElementInFull(pSession, pBody, &r->stDesc, &r->wType);
        }
        r->bFullDesc = true;
        break;
    }
    default:
        if (!TypeOtherPathBody(pSession, pBody, dwBody, dwOptions, r))
            return;
        break;
    }
    if (bIsConstant(r->pConstant) && !(dwOptions & TYPING_OPTION_OPERAND_VALUE_LATER))
        AttachValue(pSession, pNode, r->pConstant);
}

/* ---- The rule table ---------------------------------------------------------------------------------- */

/* The operator rules besides arithmetic, apart from the operand's so that typing an operand
 * (most of what is typed) keeps a small frame. */
[[gnu::noinline]] void TypeOperator(CXCompileSession *pSession, CNod *pNode, DWORD dwKind, DWORD dwOptions,
                                    STTyping *r)
{
    const int nComparison = ComparisonOf(dwKind);
    if (nComparison >= 0) {
        TypeComparison(pSession, pNode, nComparison, r);
        return;
    }
    if (const STTextRule *pRule = TextRuleOf(dwKind)) {
        TypeTextComparison(pSession, pNode, *pRule, r);
        return;
    }
    switch (dwKind) {
    case tok::CONSTANT_ELEMENT:
        /* A bare constant element (a literal handed over without its path). */
        r->pConstant = pSession->ConstantElementType(pNode, &r->stDesc, &r->wType);
        r->bFullDesc = true;
        return;
    case tok::AND: case tok::INNER_AND: case TK_AND_BOOL: case TK_SHORT_AND_BOOL:
        TypeLogicalOperator(pSession, pNode, true, r);
        return;
    case tok::OR: case tok::INNER_OR: case TK_OR_BOOL: case TK_SHORT_OR_BOOL:
        TypeLogicalOperator(pSession, pNode, false, r);
        return;
    case tok::NOT: case TK_NOT_BOOL:
        TypeNotOperator(pSession, pNode, r);
        return;
    case tok::CHAINED_COMPARISON:
        TypeRangeComparison(pSession, pNode, r);
        return;
    case tok::CHAINED_COMPARISON_OP: {
        const CNod *pEquals = pNode->pChild2;
        if (!pEquals || !pEquals->pLeaf || pEquals->pLeaf->dwKind != tok::EQUAL)
            Report(pSession, MSG_RANGE_NOT_EQUALS, pEquals ? pEquals->pLeaf : OperatorLeaf(pNode));
        const STOperand range = TypeOperand(pSession, pNode->pChild3);
        r->wType = range.wType;
        r->pConstant = range.pConstant;
        return;
    }
    case tok::IN: case TK_IN_WITH_NULL:
        if (dwKind == TK_IN_WITH_NULL)
            SetKind(pNode, tok::IN);
        TypeInTest(pSession, pNode, TK_IN_WITH_NULL, r);
        return;
    case tok::INNER_IN: case TK_SHORT_IN_WITH_NULL:
        if (dwKind == TK_SHORT_IN_WITH_NULL)
            SetKind(pNode, tok::INNER_IN);
        TypeInTest(pSession, pNode, TK_SHORT_IN_WITH_NULL, r);
        return;
    case TK_NULL_EQUALS: case TK_EQUALS_NULL: case TK_NULL_DIFFERS: case TK_DIFFERS_NULL:
        /* Typed again (arguments are typed more than once): the type the first typing gave. */
        r->wType = 1;
        return;
    case TK_LIST_PLUS_TEXT:
        r->wType = TextType(pSession);
        return;
    case tok::UNARY_PLUS:
        TypeUnarySign(pSession, pNode, false, r);
        return;
    case tok::UNARY_MINUS:
        TypeUnarySign(pSession, pNode, true, r);
        return;
    case tok::AMPERSAND: case tok::BAR: case tok::DOUBLE_BAR: case tok::BIT_LEFT_SHIFT: case tok::BIT_RIGHT_SHIFT:
        TypeOperand(pSession, pNode->pChild2);
        TypeOperand(pSession, pNode->pChild3);
        r->wType = 31;
        return;
    case tok::TILDE:
        TypeOperand(pSession, pNode->pChild2);
        r->wType = 31;
        return;
    case tok::CARET:
        TypeOperand(pSession, pNode->pChild2);
        TypeOperand(pSession, pNode->pChild3);
        r->wType = 12;
        return;
    case tok::LBRACKET: case tok::RBRACKET:
        TypeStringOperator(pSession, pNode, r);
        return;
    case tok::QUESTION:
        TypeOperand(pSession, pNode->pChild3);
        TypeOperand(pSession, pNode->pChild4);
        r->wType = TYPEKIND_UNDETERMINED;
        return;
    case tok::SWITCH:
        TypeOperand(pSession, pNode->pChild2);
        TypeItems(pSession, pNode->pChild3);
        if (pNode->pChild4)
            TypeOperand(pSession, pNode->pChild4);
        r->wType = TYPEKIND_UNDETERMINED;
        return;
    case tok::IS:
        TypeIsTest(pSession, pNode, r);
        return;
    case tok::NEW:
        pSession->AnalyseAllocationType(pNode, &r->stDesc);
        r->wType = r->stDesc.wKind;
        r->bFullDesc = true;
        return;
    case tok::BYTE: {
        if (!(dwOptions & TYPING_OPTION_BYTE_CONSTANT))
            return;
        CNod *pPath = pNode->pChild2;
        if (KindOf(pPath) != tok::OPERAND || KindOf(pPath->pChild2) != tok::CONSTANT_ELEMENT)
            return;
        WORD wIgnored = 0;
        r->pConstant = pSession->ConstantElementType(pPath->pChild2, nullptr, &wIgnored);
        r->dwKind = TYPED_BYTE_CONSTANT_KIND;
        return;
    }
    default:
        return;
    }
}

void TypeByKind(CXCompileSession *pSession, CNod *pNode, DWORD dwKind, DWORD dwOptions, STTyping *r)
{
    /* Operands (paths and literals) are most of what is typed: no operator rule is asked. */
    if (dwKind == tok::OPERAND) {
        TypePath(pSession, pNode, dwOptions, r);
        return;
    }
    /* Arithmetic (most operators) goes to its rule without the other rules' frame. */
    EArith op;
    if (ArithmeticOf(dwKind, &op)) {
        if ((dwOptions & TYPING_OPTION_RECORD_CODE) && pSession->nExpressionDepth == 1)
            TypeRecordedArithmetic(pSession, pNode, op, r);
        else
            TypeArithmetic(pSession, pNode, op, r);
        return;
    }
    TypeOperator(pSession, pNode, dwKind, dwOptions, r);
}

} // namespace

namespace {

/* Whether the node has a child (an interior node, as the depth walk counts them). */
inline bool bHasChild(const CNod *pNode)
{
    return (reinterpret_cast<UINT_PTR>(pNode->pChild1) | reinterpret_cast<UINT_PTR>(pNode->pChild2) |
            reinterpret_cast<UINT_PTR>(pNode->pChild3) | reinterpret_cast<UINT_PTR>(pNode->pChild4)) != 0;
}

/* Interior levels the depth check first walks by recursion, before it leaves a deeper tree to
 * the walk with a stack of its own.  Nearly every expression is a few levels deep. */
enum : DWORD { SHALLOW_WALK_LEVELS = 32 };

static_assert(DWORD(SHALLOW_WALK_LEVELS) <= DWORD(EXPRESSION_NODE_DEPTH_LIMIT), "shallow is within the limit");

bool bWithinLevels(const CNod *pNode, DWORD nRoom);

/* A child's level of the walk below, written out in its caller: the recursion then makes one
 * call per two levels instead of one per level (an expression's nodes are mostly two levels of
 * an operand path under each operator), each call's frame costing about what a level's tests
 * do. */
[[gnu::always_inline]] inline bool bChildWithinLevels(const CNod *pNode, DWORD nRoom)
{
    if (nRoom == 0)
        return false;
    --nRoom;
    const CNod *pChild = pNode->pChild1;
    if (pChild && bHasChild(pChild) && !bWithinLevels(pChild, nRoom))
        return false;
    pChild = pNode->pChild3;
    if (pChild && bHasChild(pChild) && !bWithinLevels(pChild, nRoom))
        return false;
    pChild = pNode->pChild4;
    if (pChild && bHasChild(pChild) && !bWithinLevels(pChild, nRoom))
        return false;
    pChild = pNode->pChild2;
    return !pChild || !bHasChild(pChild) || bWithinLevels(pChild, nRoom);
}

/* Whether the tree under the node ends within nRoom interior levels, the node's own counted.
 * Recursion needs no stack to set up and reads each child's links once; it goes no deeper than
 * nRoom levels.  The second child is walked last, here and a level down: its walk is then the
 * function's last act, which the compiler makes a jump, so that a run of second children (an
 * operand, its path and its name; the left operand of a left-deep chain) is walked by a loop
 * instead of a call per two levels.  The order of the visits does not change the answer. */
bool bWithinLevels(const CNod *pNode, DWORD nRoom)
{
    if (nRoom == 0)
        return false;
    --nRoom;
    const CNod *pChild = pNode->pChild1;
    if (pChild && bHasChild(pChild) && !bChildWithinLevels(pChild, nRoom))
        return false;
    pChild = pNode->pChild3;
    if (pChild && bHasChild(pChild) && !bChildWithinLevels(pChild, nRoom))
        return false;
    pChild = pNode->pChild4;
    if (pChild && bHasChild(pChild) && !bChildWithinLevels(pChild, nRoom))
        return false;
    pChild = pNode->pChild2;
    return !pChild || !bHasChild(pChild) || bChildWithinLevels(pChild, nRoom);
}

/* Whether the node and its first operand are arithmetic operators (one chain). */
inline bool bChainLink(const CNod *pNode)
{
    EArith op;
    return ArithmeticOf(KindOf(pNode), &op) && bArithmeticFirstOperand(pNode);
}

/* The walk of a tree deeper than the short recursion goes, with a stack of its own: the point
 * is to refuse a tree before recursing into it.  The stack lives in a fixed array and spills
 * into the heap only when the array is full (the order of the visits does not change the
 * answer, the deepest node's depth).  Only nodes with children are pushed, each with its
 * depth.  Out of line: its frame (the array, the spill) is no cost of the short check. */
[[gnu::noinline]] bool bDeeperThanLimit(const CNod *pNode)
{
    struct STVisit {
        const CNod *pNode;
        DWORD nDepth;
    };
    constexpr size_t kInline = 64;
    STVisit aInline[kInline];
    size_t nInline = 0;
    try {
        std::vector<STVisit> spill;
        aInline[nInline++] = {pNode, 1};
        for (;;) {
            STVisit visit;
            if (nInline) {
                visit = aInline[--nInline];
            } else if (!spill.empty()) {
                visit = spill.back();
                spill.pop_back();
            } else {
                break;
            }
            if (visit.nDepth > EXPRESSION_NODE_DEPTH_LIMIT)
                return true;
            const DWORD nDepth = visit.nDepth + 1;
            auto push = [&](const CNod *pChild, DWORD nChildDepth) {
                if (!pChild || !bHasChild(pChild))
                    return;
                if (nInline < kInline)
                    aInline[nInline++] = {pChild, nChildDepth};
                else
                    spill.push_back({pChild, nChildDepth});
            };
            push(visit.pNode->pChild1, nDepth);
            /* An arithmetic operator that is the first operand of another is a link of one
             * chain, which the walks take without a level per link (TypeArithmeticChain,
             * CompileOperatorChain): it adds no depth. */
            push(visit.pNode->pChild2, bChainLink(visit.pNode) ? visit.nDepth : nDepth);
            push(visit.pNode->pChild3, nDepth);
            push(visit.pNode->pChild4, nDepth);
        }
    } catch (const std::bad_alloc &) {
        return true;
    }
    return false;
}

} // namespace

/* A parse vouches for expressions of at most SHALLOW_EXPRESSION_NODES nodes, and the compile
 * then asks nothing of them (CXCompileSession::bExpressionsMayBeDeep): that many nodes, and the
 * few a statement's rule puts above an expression, are far from the limit. */
static_assert(2 * DWORD(SHALLOW_EXPRESSION_NODES) <= DWORD(EXPRESSION_NODE_DEPTH_LIMIT),
              "an expression the parse vouches for is within the limit");

const CLeaf *ExpressionStartLeaf(const CNod *pNode)
{
    /* Every node is visited once, with a stack of its own (the tree may be as deep as it is
     * long); a refused expression is walked so once. */
    const CLeaf *pFirst = nullptr;
    std::vector<const CNod *> pending;
    if (pNode)
        pending.push_back(pNode);
    try {
        while (!pending.empty()) {
            const CNod *p = pending.back();
            pending.pop_back();
            const CLeaf *pLeaf = p->pLeaf;
            if (pLeaf && (!pFirst || pLeaf->wFirstLine < pFirst->wFirstLine ||
                          (pLeaf->wFirstLine == pFirst->wFirstLine && pLeaf->wFirstColumn < pFirst->wFirstColumn)))
                pFirst = pLeaf;
            for (const CNod *pChild : {p->pChild1, p->pChild2, p->pChild3, p->pChild4})
                if (pChild)
                    pending.push_back(pChild);
        }
    } catch (const std::bad_alloc &) {
        /* (The leaves seen so far: a position on the expression all the same.) */
    }
    return pFirst ? pFirst : PositionOf(pNode);
}

void RefuseTooComplexExpression(CXCompileSession *pSession, const CNod *pNode)
{
    /* (The start is looked for once: the walks that meet the bound again on their way out are
     * silent anyway.) */
    pSession->RefuseTooComplex(CodeGen_Failed() ? nullptr : ExpressionStartLeaf(pNode), "expression nested too deeply");
}

bool bExpressionTooDeep(const CNod *pNode)
{
    /* A tree within a few levels is answered by the short recursion above; only a deeper one
     * is walked again in full. */
    return pNode && !bWithinLevels(pNode, SHALLOW_WALK_LEVELS) && bDeeperThanLimit(pNode);
}

/* ---- Entry points ------------------------------------------------------------------------------------ */

CAny *TypeExpression(CXCompileSession *pSession, CNod *pNode, CXTypeDesc *pDesc, WORD *pwType, DWORD *pdwKind,
                     DWORD dwOptions)
{
    STTyping r;
    r.bWantDesc = pDesc != nullptr;
    const bool bOutermost = pSession && pNode && pSession->nExpressionDepth == 0;
    bool bRefused = false;
    /* An outermost expression is checked for the nesting bound once a statement, unless its
     * tree's parse vouched for every expression in it. */
    if (bOutermost && pSession->bExpressionsMayBeDeep() && !pSession->ShallowExpressions.bHas(pNode)) {
        bRefused = bExpressionTooDeep(pNode);
        if (!bRefused)
            pSession->ShallowExpressions.Add(pNode);
    }
    if (pSession && pNode && !bRefused && pSession->nExpressionDepth < EXPRESSION_DEPTH_LIMIT) {
        ++pSession->nExpressionDepth;
        const DWORD dwKind = KindOf(pNode);
        if (dwKind != tok::OPERAND)
            ClearExpectedArgument(pSession);
        /* The recorded code is written by the in-place walk alone: an expression typed through
         * this entry while it is open (an operand of another shape, or anything its analysis
         * types) has none, and stops it. */
        StopRecording(pSession);
        TypeByKind(pSession, pNode, dwKind, dwOptions, &r);
        --pSession->nExpressionDepth;
    } else if (pSession && pNode) {
        RefuseTooComplexExpression(pSession, pNode);
    }
    if (pwType)
        *pwType = r.wType;
    if (pdwKind)
        *pdwKind = r.dwKind;
    if (pDesc) {
        /* The rule's descriptor is handed over with its reference (if any) instead of copied
         * and dropped.  The caller's own is given back only when it holds a payload: most come
         * empty (an operand's, a fresh rule's), and then the kind's test has nothing to drop. */
        if (pDesc->payload)
            CXTypeDesc::Release(pDesc);
        if (r.bFullDesc) {
            /* Field by field: the rules wrote the kind and the payload apart, and one copy of
             * the whole would wait for both stores to land before it could read them. */
            pDesc->wKind = r.stDesc.wKind;
            pDesc->payload = r.stDesc.payload;
            r.stDesc.payload = 0;
        } else {
            pDesc->wKind = r.wType;
        }
    }
    /* A descriptor no rule filled, or one handed over, holds no payload: nothing to drop (the
     * kind's test is paid only by the few left with one). */
    if (r.stDesc.payload)
        CXTypeDesc::Release(&r.stDesc);
    return bIsConstant(r.pConstant) ? r.pConstant : nullptr;
}

CAny *TypePathElementNode(CXCompileSession *pSession, CNod *pNode, CXTypeDesc *pDesc, WORD *pwType,
                          DWORD *pdwKind, DWORD dwOptions)
{
    if (pwType)
        *pwType = TYPEKIND_UNDETERMINED;
    if (pdwKind)
        *pdwKind = 0;
    CNod *pOperand = pNode ? pNode->pChild2 : nullptr;
    if (!pSession || !pOperand)
        return nullptr;
    /* An operand without any element (one typed for the first time, most of them) holds no
     * list: the holder's test is asked only of one with an element. */
    const CXPathComponentList *pList = !pOperand->pElement || !bHasCandidateHolder(pOperand)
                                           ? NewElementList(pSession, pOperand, dwOptions)
                                           : AttachedCandidateList(pOperand);
    const STPathComponent *pStep = pList && !pList->pPendingError ? pList->Current() : nullptr;
    if (!pStep)
        return nullptr;
    if (pStep->nKind == PC_LOCAL) {
        /* A local operand (most operands): without a descriptor wanted, its type code is its
         * symbol's type, which no string mode changes; it carries no constant. */
        if (pDesc) {
            TypeLocalStep(pSession, pList, pDesc, pwType, pdwKind);
            return nullptr;
        }
        if (pwType)
            *pwType = LocalTypeCode(pStep);
        if (pdwKind)
            *pdwKind = DWORD(PC_LOCAL);
        return nullptr;
    }
    return TypeElementStep(pSession, pNode, pList, pStep, pDesc, pwType, pdwKind);
}

namespace {

/* The general reading of a constant element: a text's code (which asks the session's string
 * mode) or a caller's descriptor that still holds a payload. */
[[gnu::noinline]] CAny *TypeConstantElementInFull(CXCompileSession *pSession, CNod *pNode, CXTypeDesc *pDesc,
                                                  WORD *pwType)
{
    /* A constant's descriptor is of a plain kind (its type code, no payload): written straight
     * into the caller's, without a copy made on the side. */
    CXTypeDesc scratch = {0, 0};
    CXTypeDesc *pType = pDesc ? pDesc : &scratch;
    DWORD dwCode = 0;
    CXVmValue *pValue = nullptr;
    if (pNode) {
        pValue = ConstantNodeType(pSession, pNode, pType, &dwCode);
    } else {
        CXTypeDesc::Release(pType);
        pType->wKind = 0;
    }
    if (pwType)
        *pwType = WORD(dwCode);
    /* The value is the one its operand's leaf holds (ConstantNodeType reads it there). */
    return pValue ? pNode->pChild2->pLeaf->pValue : nullptr;
}

} // namespace

CAny *TypeConstantElement(CXCompileSession *pSession, CNod *pNode, CXTypeDesc *pDesc, WORD *pwType)
{
    /* Most literals are numbers typed into an empty descriptor (or none): their code is the
     * value's own and nothing is given back, answered here without the general reading's frame
     * (ConstantNodeType's outputs, as it would write them). */
    CAny *pConstant = nullptr;
    WORD wCode = 0;
    if ((pNode && !bNumberLiteral(pNode, &pConstant, &wCode)) || (pDesc && pDesc->payload))
        return TypeConstantElementInFull(pSession, pNode, pDesc, pwType);
    if (pDesc) {
        pDesc->wKind = wCode;
        pDesc->payload = 0;
    }
    if (pwType)
        *pwType = wCode;
    return pConstant;
}

int bCanCompareTypes(WORD wTypeA, WORD wTypeB, BOOL bOrdered)
{
    const unsigned a = Low(wTypeA), b = Low(wTypeB);
    if (a == 50 || a == 73 || a == 111)
        return 1;
    if (b == 31 || b == 50 || b == 73 || b == 111)
        return 1;
    PFN_VMCANCOMPARE pfn = VmCalcEntry<PFN_VMCANCOMPARE>(VMCALC_CAN_COMPARE);
    if (pfn && pfn(wTypeA, wTypeB, 0))
        return 1;
    if (bEqualityOnly(a))
        return b == a && !bOrdered ? 1 : 0;
    return 0;
}

void JoinMultilineText(CXCompileSession *pSession, CNod *pNode, std::u16string *pText)
{
    pText->clear();
    CNod *pChain = pNode ? pNode->pChild2 : nullptr;
    std::vector<const WCHAR *> lines;
    auto textOf = [](const CNod *pLine) -> const WCHAR * {
        CAny *pAny = pLine && pLine->pLeaf ? pLine->pLeaf->pValue : nullptr;
        const WCHAR *psz = nullptr;
        if (!bIsConstant(pAny) || ValueOf(pAny)->pOps->GetWideText(ValueOf(pAny), &psz) >= 100 || !psz)
            return u"";
        return psz;
    };
    if (pChain && !pChain->pChild1 && pChain->pLeaf) {
        /* A text without its closing line is one line. */
        *pText = textOf(pChain);
        return;
    }
    for (CNod *pCell = pChain; pCell; pCell = pCell->pChild2) {
        if (lines.size() == MULTILINE_TEXT_LINE_LIMIT) {
            CLeaf where = {};
            if (const CLeaf *pAt = PositionOf(pNode)) {
                where = *pAt;
                where.wFirstLine = WORD(where.wFirstLine ? where.wFirstLine - 1 : 0);
                where.wLastLine = WORD(where.wLastLine ? where.wLastLine - 1 : 0);
                where.wFirstColumn = WORD(where.wFirstColumn ? where.wFirstColumn - 1 : 0);
                where.wLastColumn = WORD(where.wLastColumn ? where.wLastColumn - 1 : 0);
                where.pValue = nullptr;
            }
            pSession->ReportError(MSG_TOO_MANY_LINES, POSITION_FORM_FULL, &where, u"1000");
            pCell->pChild2 = nullptr;
            return;
        }
        lines.push_back(textOf(pCell->pChild1));
    }
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (it != lines.rbegin())
            *pText += u"\r\n";
        *pText += *it;
    }
}
