/*
 * The final forms of a path (see PathFinalForms.h).
 *
 * Each form emits the path's operands and steps first (EmitPathComponents), which leaves the
 * list's current index on the last step, then that step's code by its kind.  Refusals report
 * at the step's position and emit nothing for the step; compilation goes on, and the unit is
 * discarded for its message.
 */
#include "codegen/PathFinalForms.h"

#include "analysis/ComponentType.h"
#include "analysis/PathAnalysis.h"
#include "codegen/CallEmission.h"
#include "session/CodeBufferOps.h"
#include "session/CompileSession.h"
#include "session/CompiledUnit.h"
#include "codegen/ConstantEmitter.h"
#include "codegen/ExpressionCompiler.h"
#include "codegen/OperandForms.h"
#include "codegen/Opcodes.h"
#include "codegen/PathEmission.h"

#include "vmcompiler.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace {

const WCHAR kszEmpty[] = u"";

void EmitByte(BYTE b)
{
    EmitCodeByte(nullptr, b);
}

void EmitExt(BYTE bSub)
{
    EmitByte(OP_EXT);
    EmitByte(bSub);
}

void EmitWord(WORD w)
{
    EmitCodeWord(nullptr, w);
}

void EmitU32(DWORD dw)
{
    CodeBuffer_EmitU32(gpCodeBuffer, dw);
}

BYTE ByteN(const STPathComponent *pStep)
{
    return BYTE(pStep->nValue);
}

void StepError(CXCompileSession *pSession, DWORD nNumber, const STPathComponent *pStep, const WCHAR *pszInsert)
{
    pSession->ReportError(nNumber, POSITION_FORM_FULL, pStep->stPosition, pszInsert ? pszInsert : kszEmpty);
}

void EmitNameByName(CXCompileSession *pSession, const STPathComponent *pStep)
{
    EmitNormalisedString(pSession, StepName(pStep));
    EmitStringOperand(pSession, StepName(pStep), 0);
}

/* 99, normalised name, string operand: the member reached by name as a reference. */
void EmitMemberReferenceByName(CXCompileSession *pSession, const STPathComponent *pStep)
{
    EmitByte(OP_MEMBER_REFERENCE_BY_NAME);
    EmitNameByName(pSession, pStep);
}

/* An opcode and a local's index word, as one run (a local's read or write is most paths' last
 * step: inline in the forms that end with it). */
[[gnu::always_inline]] inline void EmitLocalOpcode(BYTE bOpcode, const STPathComponent *pStep)
{
    /* Stored byte by byte where there is room: the run built on the stack first cost a third
     * of the store. */
    if (BYTE *pb = pCodeBufferRoom(gpCodeBuffer, 3)) {
        PutLocalCode(pb, bOpcode, pStep);
        return;
    }
    BYTE ab[3];
    PutLocalCode(ab, bOpcode, pStep);
    CodeBuffer_EmitBytes(gpCodeBuffer, ab, sizeof(ab));
}

void EmitLocalReference(const STPathComponent *pStep)
{
    const WORD wIndex = LocalIndexOf(pStep);
    const BYTE ab[] = {OP_LOCAL_REFERENCE, 0, 0, 0, 0, BYTE(wIndex), BYTE(wIndex >> 8)};
    EmitCodeRun(ab);
}

/* 36, 54, 156, 181: the local variable before the step gets its placeholder patched first.  The
 * local's opcode 64 carries the distance to the opcode that consumes it, and the machine follows
 * that distance; a placeholder left at 0 would send it into the distance word itself.  So every
 * final form patches it (value, reference, writable reference, operator, operation, argument),
 * and a step after anything but a local has no placeholder to patch. */
void EmitIndexedLast(CXPathComponentList *pList, BYTE bOpcode)
{
    PatchLocalPlaceholder(pList);
    EmitByte(bOpcode);
    EmitByte(ByteN(pList->Current()));
}

/* The target object's text (kinds 71, 74): a host class's name or a unit's qualified name. */
const WCHAR *TargetObjectText(const STPathComponent *pStep)
{
    if (!pStep->pTarget)
        return kszEmpty;
    if (pStep->nKind == PC_HOST_CLASS) {
        const WCHAR *psz = static_cast<IXHostClass *>(pStep->pTarget)->GetName();
        return psz ? psz : kszEmpty;
    }
    auto *pUnit = dynamic_cast<CXCompiledUnit *>(static_cast<CXTypePayload *>(pStep->pTarget));
    const WCHAR *psz = pUnit ? pUnit->GetQualifiedName() : nullptr;
    return psz ? psz : kszEmpty;
}

/* 17, 20, 22: a routine named where a value stands becomes its ":name" text when the caller
 * asks for it (flags bit 22 as an operand of 7 67 0, bit 3 as a string constant). */
void EmitRoutineNameValue(CXCompileSession *pSession, const STPathComponent *pStep, DWORD dwFlags)
{
    std::u16string text = u":";
    if (pStep->nKind == 22) {
        const auto *pWords = static_cast<const UINT_PTR *>(pStep->pOperand);
        const auto *pszClass = pWords ? reinterpret_cast<const WCHAR *>(pWords[2]) : nullptr;
        text = pszClass ? pszClass : kszEmpty;
        text += u"::";
    }
    text += StepName(pStep);
    if (dwFlags & PATH_FLAG_ROUTINE_TEXT) {
        EmitExt(EXT_ROUTINE_NAME);
        EmitByte(0);
        EmitStringOperand(pSession, text.c_str(), 0);
        return;
    }
    if (dwFlags & PATH_FLAG_NO_CALL) {
        const CLeaf leaf = {pStep->stPosition[0], pStep->stPosition[1], pStep->stPosition[2], pStep->stPosition[3],
                            nullptr, 0, nullptr};
        EmitStringConstant(pSession, text.c_str(), &leaf);
        return;
    }
    StepError(pSession, MSG_ROUTINE_AS_VALUE, pStep, StepName(pStep));
}

void EmitFrameDistance(CXCompileSession *pSession, BYTE bOpcode, const STPathComponent *pStep)
{
    EmitByte(bOpcode);
    EmitU32(FrameDistance(pSession, pStep->pTarget));
}

/* 129: a class member by its value word, or through the indexed-member pattern. */
void EmitMemberValue(CXCompileSession *pSession, CXPathComponentList *pList, bool bRef)
{
    const STPathComponent *pStep = pList->Current();
    if (bRef) {
        EmitByte(OP_CLASS);
        EmitByte(CLASS_MEMBER_8);
        EmitWord(WORD(pStep->nValue));
        return;
    }
    void *pMember = nullptr;
    const int nPattern = MatchIndexedMemberPattern(pSession, pList, &pMember);
    if (nPattern == 1 || nPattern == 2) {
        EmitByte(OP_CLASS);
        EmitByte(nPattern == 1 ? CLASS_MEMBER_14 : CLASS_MEMBER_15);
        EmitWord(MemberNumber(pMember));
        EmitWord(WORD(pStep->nValue));
        return;
    }
    EmitByte(OP_CLASS);
    EmitByte(CLASS_MEMBER_3);
    EmitWord(WORD(pStep->nValue));
}

/* ---- Value and reference-of-element forms ------------------------------------------------- */

/* 8: a local variable's typed load, or its reference as an element (inline in the value form,
 * which a lone local's read takes). */
[[gnu::always_inline]] inline void EmitLocalValue(CXCompileSession *pSession, const STPathComponent *pStep, bool bRef)
{
    if (bRef) {
        EmitLocalReference(pStep);
        return;
    }
    EmitLocalOpcode(LocalLoadOpcode(pSession, pStep, LocalTypeCode(pStep)), pStep);
}

/* Every kind but a local variable's (EmitPathValue answers it first). */
void EmitLastValue(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags)
{
    const STPathComponent *pStep = pList->Current();
    const bool bRef = dwFlags & PATH_FLAG_ELEMENT;
    switch (pStep->nKind) {
    case 9: case 10: case 11: case 27: case 39: case 40: case 50: case 52: case 55: case 56: case 57: case 58:
    case 59: case 60: case 61: case 62: case 69: case 77: case 91: case 95: case 110: case 111: case 126:
    case 152: case 163: case 164: case 178:
        if (!bRef)
            EmitByte(OP_LAST_STEP_VALUE);
        return;
    case 63: case 128:
        EmitByte(OP_LAST_STEP_VALUE);
        return;
    case 13:
        if (!(dwFlags & PATH_FLAG_NO_CALL))
            EmitRoutineCall(pSession, pList, dwFlags);
        return;
    case 17: case 20: case 22:
        EmitRoutineNameValue(pSession, pStep, dwFlags);
        return;
    case 36: case 156:
        EmitIndexedLast(pList, bRef ? OP_INDEXED_REFERENCE : OP_INDEXED_VALUE);
        return;
    case 48: case 51:
        if (bRef)
            EmitMemberReferenceByName(pSession, pStep);
        else
            EmitMemberAccess(pSession, pList, OP_STRUCT_MEMBER_VALUE, OP_LAST_STEP_VALUE);
        return;
    case 49:
        if (bRef) {
            EmitMemberReferenceByName(pSession, pStep);
            return;
        }
        EmitByte(OP_MEMBER_VALUE_BY_NAME);
        EmitNameByName(pSession, pStep);
        return;
    case 54: case 181:
        EmitIndexedLast(pList, bRef ? OP_INDEXED_REFERENCE : OP_INDEXED_VALUE);
        return;
    case 68:
        EmitByte(OP_COMPONENT_117);
        return;
    case 71: case 74:
        EmitExt(bRef ? EXT_COMPONENT_71 : EXT_COMPONENT_74);
        EmitNormalisedString(pSession, TargetObjectText(pStep));
        EmitStringOperand(pSession, TargetObjectText(pStep), 0);
        return;
    case 80:
        CompileComponentOperandsReversed(pSession, pList);
        EmitByte(bRef ? OP_OPERAND_REFERENCE : OP_OPERAND_VALUE);
        EmitByte(ByteN(pStep));
        return;
    case 122:
        EmitOperandForm(pSession, pList, dwFlags);
        return;
    case 141:
        CompileComponentOperands(pSession, pList);
        EmitByte(OP_BITS);
        EmitByte(bRef ? BITS_OPERAND_REFERENCE : BITS_OPERAND_VALUE);
        EmitByte(ByteN(pStep));
        return;
    case 85:
        EmitByte(OP_ITEM);
        EmitByte(ITEM_FORM);
        EmitByte(0);
        return;
    case 86:
        EmitByte(OP_ITEM);
        EmitByte(ITEM_FORM);
        EmitByte(ByteN(pStep));
        return;
    case 88:
        EmitByte(OP_ITEM);
        EmitByte(BYTE(pSession->ScopeCallOperand((pList->nListFlags & LIST_FLAG_WRITE) == 0)));
        EmitStringOperand(pSession, StepName(pStep), 0);
        return;
    case 100: case 104: case 187: case 189:
        StepError(pSession, MSG_ROUTINE_AS_VALUE, pStep, StepName(pStep));
        return;
    case 121: case 165: case 166: {
        const CLeaf leaf = {pStep->stPosition[0], pStep->stPosition[1], pStep->stPosition[2], pStep->stPosition[3],
                            nullptr, 0, nullptr};
        EmitStringConstant(pSession, StepName(pStep), &leaf);
        return;
    }
    case 123:
        if (pStep->nValue == 0) {
            EmitExt(EXT_COMPONENT_123);
            EmitWord(WORD(pStep->nFlags));
        }
        return;
    case 129:
        EmitMemberValue(pSession, pList, bRef);
        return;
    case 137: case 140:
        EmitFrameDistance(pSession, bRef ? OP_LOOP_VARIABLE_124 : OP_LOOP_VARIABLE_137, pStep);
        return;
    case 149: case 151:
        if (bRef)
            EmitPropertyName(pSession, pList);
        else
            EmitPropertyRead(pSession, pList);
        return;
    case 150:
        if (bRef)
            EmitPropertyObjectName(pSession, pList);
        else
            EmitPropertyCall(pSession, pList, dwFlags);
        return;
    case 177:
        CompileExpression(pSession, static_cast<CNod *>(pStep->pTarget), 0);
        EmitByte(OP_TYPED);
        EmitByte(bRef ? TYPED_REFERENCE : TYPED_VALUE);
        return;
    default:
        return;
    }
}

/* ---- Reference form ----------------------------------------------------------------------------- */

/* A set of step kinds (all below 256) asked with one bit test.  The forms below ask three or
 * four such sets for every path they emit; spelled as lists in the call, each asking copied its
 * list onto the stack and searched it. */
class CXStepKindSet {
public:
    constexpr CXStepKindSet(std::initializer_list<int> kinds) : m_aqwBits{}
    {
        for (int k : kinds)
            m_aqwBits[unsigned(k) >> 6] |= uint64_t(1) << (unsigned(k) & 63);
    }
    bool bHas(int nKind) const
    {
        return nKind >= 0 && nKind < 256 && ((m_aqwBits[unsigned(nKind) >> 6] >> (unsigned(nKind) & 63)) & 1) != 0;
    }

private:
    uint64_t m_aqwBits[4];
};

/* The reference form: the last step is written as it stands, is a call, or cannot be written. */
constexpr CXStepKindSet kReferenceWritable{
    9, 10, 11, 24, 26, 27, 39, 40, 41, 42, 45, 50, 52, 55, 57, 58, 59, 60, 61, 62, 69, 77, 91, 95, 110, 111, 126,
    152, 164, 167, 178};
constexpr CXStepKindSet kReferenceCall{
    15, 16, 18, 19, 21, 23, 79, 81, 94, 101, 105, 120, 121, 147, 154, 155, 158, 160, 165, 166, 179, 180, 188, 190};
constexpr CXStepKindSet kReferenceNotWritable{
    2, 3, 4, 17, 20, 22, 29, 30, 43, 46, 53, 63, 70, 100, 104, 119, 123, 124, 125, 127, 128, 135, 138, 139, 140,
    143, 162, 163, 168, 171, 172, 187, 189};

/* Every kind but a local variable's (EmitPathReference answers it first). */
void EmitLastReference(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags)
{
    const STPathComponent *pStep = pList->Current();
    const int nKind = pStep->nKind;
    if (kReferenceWritable.bHas(nKind)) {
        EmitByte(OP_LAST_STEP_WRITABLE);
        return;
    }
    if (kReferenceCall.bHas(nKind)) {
        StepError(pSession, MSG_WRITE_CALL, pStep, StepName(pStep));
        return;
    }
    if (kReferenceNotWritable.bHas(nKind)) {
        StepError(pSession, MSG_NOT_WRITABLE, pStep, StepName(pStep));
        return;
    }
    switch (nKind) {
    case 35: case 37:
        EmitByte(OP_INDEX_PREFIX);
        EmitByte(OP_LAST_STEP_WRITABLE);
        return;
    case 36: case 156:
        EmitIndexedLast(pList, OP_INDEXED_WRITABLE);
        return;
    case 48: case 51:
        EmitMemberAccess(pSession, pList, OP_STRUCT_MEMBER_WRITABLE, OP_LAST_STEP_WRITABLE);
        return;
    case 49:
        EmitMemberReferenceByName(pSession, pStep);
        EmitByte(OP_LAST_STEP_WRITABLE);
        return;
    case 54: case 181:
        EmitIndexedLast(pList, OP_INDEXED_WRITABLE);
        return;
    case 68:
        EmitExt(EXT_REFERENCE_68);
        return;
    case 80:
        CompileComponentOperandsReversed(pSession, pList);
        EmitByte(OP_OPERAND_WRITABLE);
        EmitByte(ByteN(pStep));
        return;
    case 141:
        CompileComponentOperands(pSession, pList);
        EmitByte(OP_BITS);
        EmitByte(BITS_OPERAND_WRITABLE);
        EmitByte(ByteN(pStep));
        return;
    case 85:
        EmitByte(OP_ITEM);
        EmitByte(ITEM_REFERENCE);
        EmitByte(0);
        return;
    case 86:
        EmitByte(OP_ITEM);
        EmitByte(ITEM_REFERENCE);
        EmitByte(ByteN(pStep));
        return;
    case 88:
        EmitByte(OP_ITEM);
        EmitByte(ITEM_REFERENCE_88);
        EmitStringOperand(pSession, StepName(pStep), 0);
        return;
    case 122:
        if (pStep->nValue != 1) {
            StepError(pSession, MSG_NOT_WRITABLE, pStep, StepName(pStep));
            return;
        }
        CompileComponentOperands(pSession, pList);
        EmitExt(EXT_OPERAND_FORM_122_WRITABLE);
        return;
    case 129: {
        void *pMember = nullptr;
        const int nPattern = (dwFlags & PATH_FLAG_ELEMENT) ? 0 : MatchIndexedMemberPattern(pSession, pList, &pMember);
        EmitByte(OP_CLASS);
        if (nPattern == 1 || nPattern == 2) {
            EmitByte(nPattern == 1 ? CLASS_MEMBER_WRITABLE_16 : CLASS_MEMBER_WRITABLE_17);
            EmitWord(MemberNumber(pMember));
            EmitWord(WORD(pStep->nValue));
            EmitU32(MemberEntryWord(pMember));
            return;
        }
        EmitByte(CLASS_MEMBER_WRITABLE_4);
        EmitWord(WORD(pStep->nValue));
        return;
    }
    case 137:
        EmitFrameDistance(pSession, OP_LOOP_VARIABLE_123, pStep);
        return;
    case 149: case 151:
        EmitPropertyReadForWrite(pSession, pList);
        return;
    case 150:
        EmitPropertyCallForWrite(pSession, pList);
        return;
    case 177:
        CompileExpression(pSession, static_cast<CNod *>(pStep->pTarget), 0);
        EmitByte(OP_TYPED);
        EmitByte(TYPED_WRITABLE);
        return;
    case 5: case 6: case 82: case 83:
        StepError(pSession, MSG_WRITE_CONSTANT, pStep, StepName(pStep));
        return;
    case 7:
        StepError(pSession, MSG_WRITE_602, pStep, kszEmpty);
        return;
    case 12:
        StepError(pSession, MSG_WRITE_603, pStep, kszEmpty);
        return;
    case 13: case 14: {
        const auto *pRoutine = static_cast<const STHostFunctionDesc *>(pStep->pTarget);
        if (pRoutine && pRoutine->bFamily == '$' && pRoutine->wNumber == 52)
            return;
        StepError(pSession, MSG_WRITE_CALL, pStep, StepName(pStep));
        return;
    }
    default:
        return;
    }
}

/* ---- Operator form -------------------------------------------------------------------------------- */

BYTE LocalStepOpcode(CXCompileSession *pSession, CXPathComponentList *pList, BYTE bOp)
{
    const STPathComponent *pStep = pList->Current();
    const bool bIncrement = bOp == OP_INCREMENT;
    if (bUntypedLocal(pStep))
        return bIncrement ? OP_LOCAL_INCREMENT : OP_LOCAL_DECREMENT;
    switch (ComponentTypeCode(pList, pList->nCurrent, pSession->IsAnsiStringMode()) & 0xFF) {
    case 8: return bIncrement ? OP_LOCAL_INCREMENT_8 : OP_LOCAL_DECREMENT_8;
    case 10: return bIncrement ? OP_LOCAL_INCREMENT_10 : OP_LOCAL_DECREMENT_10;
    case 12: return bIncrement ? BYTE(OP_LOCAL_INCREMENT_8 + 1) : BYTE(OP_LOCAL_DECREMENT_8 + 1);
    default: return bIncrement ? OP_LOCAL_INCREMENT : OP_LOCAL_DECREMENT;
    }
}

/* The operator form: the last step takes the operator as it stands, is a call, or cannot be
 * written. */
constexpr CXStepKindSet kOperatorPlain{
    9, 10, 11, 26, 27, 39, 40, 41, 42, 50, 52, 55, 57, 58, 59, 60, 61, 62, 69, 77, 91, 95, 110, 111, 152, 164, 178};
constexpr CXStepKindSet kOperatorCall{
    13, 14, 15, 16, 18, 19, 21, 23, 79, 81, 88, 92, 94, 101, 105, 120, 121, 147, 154, 155, 158, 160, 165, 166, 169,
    170, 179, 180, 188, 190};
constexpr CXStepKindSet kOperatorNotWritable{
    17, 20, 22, 29, 30, 43, 46, 53, 63, 70, 100, 104, 119, 123, 124, 125, 126, 128, 138, 139, 140, 143, 163, 168,
    187, 189};

/* The code before the operator byte; false when no operator follows. */
bool EmitBeforeOperator(CXCompileSession *pSession, CXPathComponentList *pList, BYTE bOp)
{
    const STPathComponent *pStep = pList->Current();
    const int nKind = pStep->nKind;
    if (kOperatorPlain.bHas(nKind))
        return true;
    if (kOperatorCall.bHas(nKind)) {
        StepError(pSession, MSG_WRITE_CALL, pStep, StepName(pStep));
        return false;
    }
    if (kOperatorNotWritable.bHas(nKind)) {
        StepError(pSession, MSG_NOT_WRITABLE, pStep, StepName(pStep));
        return false;
    }
    switch (nKind) {
    case 8:
        if (bOp == OP_INCREMENT || bOp == OP_DECREMENT) {
            EmitByte(LocalStepOpcode(pSession, pList, bOp));
            EmitWord(LocalIndexOf(pStep));
            return false;
        }
        EmitLocalReference(pStep);
        return true;
    case 35: case 37: case 167:
        EmitByte(OP_INDEX_PREFIX);
        return true;
    case 36: case 54: case 156: case 181:
        EmitIndexedLast(pList, OP_INDEXED_REFERENCE);
        return true;
    case 48: case 49: case 51:
        EmitMemberReferenceByName(pSession, pStep);
        return true;
    case 122:
        EmitOperandForm(pSession, pList, 1);
        return true;
    case 129:
        EmitByte(OP_CLASS);
        EmitByte(CLASS_MEMBER_8);
        EmitWord(WORD(pStep->nValue));
        return true;
    case 137:
        EmitFrameDistance(pSession, OP_LOOP_VARIABLE_124, pStep);
        return true;
    case 149: case 151:
        EmitPropertyName(pSession, pList);
        return true;
    case 5: case 6: case 82: case 83:
        StepError(pSession, MSG_WRITE_CONSTANT, pStep, StepName(pStep));
        return false;
    case 7:
        StepError(pSession, MSG_WRITE_602, pStep, kszEmpty);
        return false;
    case 12:
        StepError(pSession, MSG_WRITE_603, pStep, kszEmpty);
        return false;
    case 24:
        StepError(pSession, MSG_WRITE_604, pStep, StepName(pStep));
        return false;
    case 45:
        StepError(pSession, MSG_WRITE_605, pStep, StepName(pStep));
        return false;
    default:
        return false;
    }
}

bool bListUsable(const CXPathComponentList *pList)
{
    return pList && pList->Count() > 0;
}

/* EmitPathValue past a lone local: the steps, then the last one's value (out of line, so that
 * a lone local's load keeps a frame without the registers this part needs). */
[[gnu::noinline]] void EmitStepsAndValue(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags)
{
    EmitPathComponents(pSession, pList, dwFlags);
    /* A local's value, most values, without the other forms' switch and frame. */
    const STPathComponent *pLast = pList->Current();
    if (pLast->nKind == PC_LOCAL) {
        EmitLocalValue(pSession, pLast, (dwFlags & PATH_FLAG_ELEMENT) != 0);
        return;
    }
    EmitLastValue(pSession, pList, dwFlags);
}

/* EmitPathReference past a lone local (see EmitStepsAndValue). */
[[gnu::noinline]] void EmitStepsAndReference(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags)
{
    EmitPathComponents(pSession, pList, dwFlags);
    /* A local, nearly every written path, without the other forms' tests and frame. */
    const STPathComponent *pLast = pList->Current();
    if (pLast->nKind == PC_LOCAL) {
        EmitLocalOpcode(OP_LOCAL_WRITABLE, pLast);
        return;
    }
    EmitLastReference(pSession, pList, dwFlags);
}

/* A path of one local step (most values and nearly every written path). */
bool bLoneLocal(const CXPathComponentList *pList)
{
    return pList->Count() == 1 && pList->At(0)->nKind == PC_LOCAL;
}

} // namespace

void EmitPathValue(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags)
{
    if (!bListUsable(pList))
        return;
    if (!bLoneLocal(pList)) {
        EmitStepsAndValue(pSession, pList, dwFlags);
        return;
    }
    pList->nCurrent = 0;
    EmitLocalValue(pSession, pList->At(0), (dwFlags & PATH_FLAG_ELEMENT) != 0);
}

void EmitPathReference(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags)
{
    if (!bListUsable(pList))
        return;
    if (!bLoneLocal(pList)) {
        EmitStepsAndReference(pSession, pList, dwFlags);
        return;
    }
    pList->nCurrent = 0;
    EmitLocalOpcode(OP_LOCAL_WRITABLE, pList->At(0));
}

void EmitPathOperator(CXCompileSession *pSession, CXPathComponentList *pList, BYTE bOp, BYTE bOp2)
{
    if (!bListUsable(pList))
        return;
    EmitPathComponents(pSession, pList, 0);
    if (!EmitBeforeOperator(pSession, pList, bOp))
        return;
    EmitByte(bOp);
    if (bOp == OP_EXT)
        EmitByte(bOp2);
}

void EmitPathOperation(CXCompileSession *pSession, CXPathComponentList *pList, BYTE bOp, DWORD nMessage,
                       const CLeaf *pPosition)
{
    if (!bListUsable(pList))
        return;
    EmitPathComponents(pSession, pList, 0);
    const STPathComponent *pStep = pList->Current();
    switch (pStep->nKind) {
    case 8:
        EmitLocalReference(pStep);
        break;
    case 9: case 10: case 11: case 50: case 52: case 55: case 69: case 77: case 95: case 110: case 111:
        break;
    case 24: case 45:
        if (bOp != EXT_STATEMENT_287) {
            pSession->ReportError(nMessage, POSITION_FORM_FULL, pPosition);
            return;
        }
        break;
    case 48: case 49: case 51:
        EmitMemberReferenceByName(pSession, pStep);
        break;
    case 54: case 181:
        EmitIndexedLast(pList, OP_INDEXED_REFERENCE);
        break;
    default:
        pSession->ReportError(nMessage, POSITION_FORM_FULL, pPosition);
        return;
    }
    EmitExt(bOp);
}

void EmitPathArgumentForm(CXCompileSession *pSession, CXPathComponentList *pList, const CLeaf *pPosition)
{
    if (!bListUsable(pList))
        return;
    EmitPathComponents(pSession, pList, PATH_FLAG_NO_CALL);
    const STPathComponent *pStep = pList->Current();
    switch (pStep->nKind) {
    case 8:
        EmitLocalReference(pStep);
        break;
    case 9: case 10: case 11: case 50: case 52: case 69: case 77: case 91: case 95: case 110: case 111:
        break;
    case 48: case 49: case 51:
        EmitMemberReferenceByName(pSession, pStep);
        break;
    case 54: case 181:
        EmitIndexedLast(pList, OP_INDEXED_REFERENCE);
        break;
    case 15:
        EmitExt(EXT_ARGUMENT_FORM);
        EmitStringOperand(pSession, StepName(pStep), 0);
        return;
    default:
        pSession->ReportError(MSG_ARGUMENT_FORM, POSITION_FORM_FULL, pPosition);
        return;
    }
    EmitByte(OP_ARGUMENT_PATH);
}

/* statement := path */
void CompilePathStatement(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    CXPathComponentList *pList = AnalyseExpression(pSession, pStatement->pChild2, TRUE, TRUE, 0, nullptr, nullptr);
    if (!pList)
        return;
    /* EmitPathValue's work without its look for a lone local: a statement's path is a call,
     * most often of one step, which leaves out the walk too. */
    if (bListUsable(pList) && !bEmitLoneCall(pSession, pList, PATH_FLAG_ELEMENT | 2))
        EmitStepsAndValue(pSession, pList, PATH_FLAG_ELEMENT | 2);
    pList->Release();
}

/* statement := "[" path ... value   (the value is compiled first, then applied to the path) */
void CompileBracketStatement(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    EvaluateAndCompileExpression(pSession, pStatement->pChild3, 0);
    CXPathComponentList *pList = AnalyseExpression(pSession, pStatement->pChild2, TRUE, FALSE, 0, nullptr, nullptr);
    if (!pList)
        return;
    EmitPathOperator(pSession, pList, OP_EXT, EXT_STATEMENT_273);
    pList->Release();
}
