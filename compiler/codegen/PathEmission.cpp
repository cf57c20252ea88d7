/*
 * Path-component emission (see PathEmission.h).
 *
 * The walk has two passes over the chosen list: the pre-pass from the last step down to the
 * first emits the operands the machine takes before the path (an argument list of a.b.c comes
 * c, b, a), the main pass each step's own code.  The list's current index follows each pass,
 * since the emitters read "the current step"; a local variable looks at the step after it and
 * leaves a placeholder for that step to patch (its offset kept in that step's nMark).
 *
 * Calls (argument lists and the call instructions) belong to the call emitters; until they
 * are written, a path with a call step fails its unit rather than lose the call.
 */
#include "codegen/PathEmission.h"

#include "analysis/ArgumentHelpers.h"
#include "analysis/ComponentType.h"
#include "session/IdentifierKey.h"
#include "analysis/MemberResolution.h"
#include "session/SymbolEntry.h"
#include "analysis/VariableSymbol.h"
#include "codegen/CallEmission.h"
#include "session/CodeBufferOps.h"
#include "session/CompileSession.h"
#include "session/CompiledUnit.h"
#include "codegen/ConstantEmitter.h"
#include "codegen/ExpressionCompiler.h"
#include "session/JumpList.h"
#include "codegen/OperandForms.h"
#include "codegen/Opcodes.h"
#include "codegen/ProbeTable.h"
#include "frontend/CompileContext.h"

#include "BinaryBuffer.h"
#include "TextCore.h"
#include "VmServices.h"
#include "VmValue.h"
#include "vmcompiler.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

const WCHAR kszEmpty[] = u"";

enum : int {
    VALUE_TABLE_WORDS = 9,
    TARGET_CLASS_FIRST_COLUMN = 5,
    PLATFORM_KIND_ELEMENT = 3,   /* the row of the platform messages that name an element */
};

/* ---- Records the steps point at ------------------------------------------------------------ */

/* The qualified name of a compiled unit (the text the machine finds the unit by). */
const WCHAR *ObjectText(const void *pUnit)
{
    auto *p = static_cast<CXCompiledUnit *>(const_cast<void *>(pUnit));
    const WCHAR *psz = p ? p->GetQualifiedName() : nullptr;
    return psz ? psz : kszEmpty;
}

/* The id text of a descriptor reference (kinds 135, 153): its class unit's qualified name. */
const WCHAR *DescriptorIdText(const void *pTarget)
{
    auto *pUnit = dynamic_cast<CXCompiledUnit *>(static_cast<CXTypePayload *>(const_cast<void *>(pTarget)));
    return ObjectText(pUnit);
}

/* A member the indexed-member pattern takes: member kind 5 whose entry has flag 8. */
bool bIndexedMember(const STUnitMember *pMember)
{
    return pMember->dwKind == 5 && (pMember->dwWord & 8);
}

const WCHAR *PropertyDescriptorName(const void *pTarget)
{
    const auto *pMember = static_cast<const STUnitMember *>(pTarget);
    return pMember ? pMember->pszName : nullptr;
}

const WCHAR *PropertyObjectText(const void *pTarget)
{
    const auto *pMember = static_cast<const STUnitMember *>(pTarget);
    return pMember ? ObjectText(pMember->pUnit) : kszEmpty;
}

/* ---- Small emitters ------------------------------------------------------------------------- */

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

DWORD CodeSize()
{
    return gpCodeBuffer ? gpCodeBuffer->nUsed : 0;
}

const void *StepPosition(const STPathComponent *pStep)
{
    return pStep->stPosition;
}

/* The leaf form of a step's position, for the emitters that take a leaf. */
CLeaf PositionLeaf(const STPathComponent *pStep)
{
    return CLeaf{pStep->stPosition[0], pStep->stPosition[1], pStep->stPosition[2], pStep->stPosition[3],
                 nullptr, 0, nullptr};
}

void StepStringConstant(CXCompileSession *pSession, const STPathComponent *pStep)
{
    const CLeaf leaf = PositionLeaf(pStep);
    EmitStringConstant(pSession, StepName(pStep), &leaf);
}

void StepError(CXCompileSession *pSession, DWORD nNumber, const STPathComponent *pStep)
{
    pSession->ReportError(nNumber, POSITION_FORM_FULL, StepPosition(pStep));
}

bool bLast(const CXPathComponentList *pList)
{
    return pList->nCurrent == pList->Count() - 1;
}

/* ---- Table A: the operands before the path ------------------------------------------------- */

/* An argument frame: opcode 11, then the arguments (see EmitArgumentList). */
WORD EmitArgumentFrame(CXCompileSession *pSession, const STPathComponent *pStep, int nDescriptors, BOOL bByValue,
                       BOOL bEmitCount)
{
    EmitByte(OP_NOTHING);
    return EmitArgumentList(pSession, static_cast<CNod *>(pStep->pOperand), nullptr, nDescriptors, bByValue, bEmitCount);
}

/* Methods whose arguments the session may describe on the side first (the descriptions are
 * only the typing's; they are not handed on). */
void EmitMethodArguments(CXCompileSession *pSession, const STPathComponent *pStep)
{
    if (pSession->AcceptsUnitVariables() == 0) {
        EmitArgumentFrame(pSession, pStep, -1, FALSE, TRUE);
        return;
    }
    int nCount = 0;
    BuildArgumentDescriptors(pSession, static_cast<CNod *>(pStep->pOperand), nullptr, nullptr, &nCount, 0);
    EmitArgumentFrame(pSession, pStep, 0, FALSE, TRUE);
}

/* A routine step whose call may leave the path early (the walk then keeps a jump list). */
bool bLeavesEarly(const STPathComponent *pStep)
{
    return (pStep->nKind == 13 || pStep->nKind == 14) && bMayLeaveEarly(pStep);
}

/* pJumps is null only for a step that cannot leave early (see EmitPathSteps). */
void EmitStepOperands(CXCompileSession *pSession, CXPathComponentList *pList, CXJumpList *pJumps)
{
    STPathComponent *pStep = pList->Current();
    switch (pStep->nKind) {
    case 13:
        if (pJumps && bMayLeaveEarly(pStep))
            EmitEarlyExitJump(pSession, pList, pJumps);
        return;
    case 14: {
        if (pJumps && bMayLeaveEarly(pStep))
            EmitEarlyExitJump(pSession, pList, pJumps);
        EmitArgumentCountPrefix(static_cast<const CNod *>(pStep->pOperand));
        EmitRoutineArguments(pSession, pList, static_cast<CNod *>(pStep->pOperand));
        return;
    }
    case 18: case 21: case 23:
        EmitMethodArguments(pSession, pStep);
        return;
    case 19:
        pStep->nValue = EmitArgumentFrame(pSession, pStep, pStep->nValue, FALSE, TRUE);
        return;
    case 65:
        EmitExt(EXT_PREFIX_0);
        return;
    case 66:
        EmitExt(EXT_PREFIX_1);
        return;
    case 67:
        CompileExpression(pSession, static_cast<CNod *>(pStep->pOperand), 0);
        EmitExt(EXT_PREFIX_1);
        return;
    case 79: case 81: case 147: case 155:
        EmitCallWithArguments(pSession, static_cast<CNod *>(pStep->pOperand));
        return;
    case 88: case 89:
        EmitArgumentFrame(pSession, pStep, 0, FALSE, TRUE);
        return;
    case 101: case 105:
        EmitArgumentFrame(pSession, pStep, 0, FALSE, FALSE);
        return;
    case 158: case 160:
        EmitArgumentFrame(pSession, pStep, 0, TRUE, TRUE);
        return;
    default:
        return;
    }
}

/* ---- Table B: each step's own code ----------------------------------------------------------- */

bool bShortcut(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags)
{
    void *pMember = nullptr;
    return (dwFlags & PATH_FLAG_ELEMENT) || MatchIndexedMemberPattern(pSession, pList, &pMember) == 0;
}

void EmitNamedReferenceStep(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags, DWORD dwCategory)
{
    const STPathComponent *pStep = pList->Current();
    if (bLast(pList) && (dwFlags & PATH_FLAG_NAME_128)) {
        StepStringConstant(pSession, pStep);
        return;
    }
    EmitByte(OP_REFERENCE_RECORD);
    EmitWord(WORD(FindOrAddNamedRef(pSession, dwCategory, StepName(pStep), nullptr)));
}

void EmitLateBoundStep(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags)
{
    const STPathComponent *pStep = pList->Current();
    const bool bAsName = dwFlags & (PATH_FLAG_NAME_16 | PATH_FLAG_NAME_64 | PATH_FLAG_NAME_128);
    if (pSession->AcceptsUnitVariables() == 0 && bLast(pList) && bAsName) {
        StepStringConstant(pSession, pStep);
        return;
    }
    EmitByte(OP_REFERENCE_RECORD);
    EmitWord(WORD(FindOrAddNamedRef(pSession, ELEMENT_REF_CATEGORY_LATE, StepName(pStep), nullptr)));
}

/* 54, 181 and 56: the index expressions, and the expected count checked. */
int EmitCheckedIndexes(CXCompileSession *pSession, CXPathComponentList *pList)
{
    STPathComponent *pStep = pList->Current();
    pStep->nValue = EmitIndexLists(pSession, pList);
    if (int(pStep->nFlags) > 0 && int(pStep->nFlags) != pStep->nValue)
        StepError(pSession, MSG_INDEX_COUNT, pStep);
    return pStep->nValue;
}

/* The host element of kind 91.  Its availability on the target platform is checked first (the
 * record's two words, under the name the step is written with in the compilation's language);
 * a refusal is reported and the code still follows.  Its family and number come from the
 * description for the platform; a target whose class word is 5 takes the record's alternative
 * description when it has one, else the general one (entry 0). */
void EmitHostElementStep(CXCompileSession *pSession, CXPathComponentList *pList)
{
    const STPathComponent *pStep = pList->Current();
    const auto *pDesc = static_cast<const STHostElementDesc *>(pStep->pTarget);
    const auto *pRecord = reinterpret_cast<const STHostElementRecord *>(pStep->nMark);
    if (pRecord) {
        const DWORD dwColumn = pSession->pContext ? pSession->pContext->m_dwLanguageColumn : 1;
        if (IXCompileMessage *pMessage = PlatformCheckMessage(pSession, PLATFORM_KIND_ELEMENT, pRecord->adwAvailability,
                                                              ItemElementName(pList, dwColumn), pStep->stPosition)) {
            pSession->AddPreparedMessage(pMessage);
            pMessage->Release();
        }
    }
    if (pSession->TargetClassWord() == TARGET_CLASS_FIRST_COLUMN && pRecord) {
        if (pRecord->pAlternativeDesc)
            pDesc = pRecord->pAlternativeDesc;
        else if (pRecord->apDesc[0])
            pDesc = pRecord->apDesc[0];
    }
    EmitByte(OP_HOST_ELEMENT);
    EmitByte(pDesc ? pDesc->bFamily : 0);
    EmitWord(pDesc ? pDesc->wNumber : 0);
    EmitWord(0);
    if (pSession->nCallCountdown > 0 && pDesc && pDesc->bFamily == 0 && pDesc->wNumber == 0)
        CodeBuffer_PatchU32(gpCodeBuffer, pSession->nCallFlagsOffset, pSession->nCallFlagsValue | 4);
}

/* 47: the step's type written into the code as a serialised descriptor. */
void EmitTypedEmptyValue(CXCompileSession *pSession, CXPathComponentList *pList)
{
    CXBinaryBuffer *pSerial = gpSerialBuffer;
    if (!pSerial) {
        CodeGen_Fail("no serialisation buffer");
        return;
    }
    ResetSerialBuffer(pSerial);
    EmitExt(EXT_TYPE_DESCRIPTOR);
    CXTypeDesc desc = {0, 0};
    ComponentTypeDescriptor(pList, pList->nCurrent, &desc, pSession->IsAnsiStringMode());
    CXTypeDesc::Write(&desc, pSerial, 0, nullptr, nullptr);
    CXTypeDesc::Release(&desc);
    if (pSerial->bFailed()) {
        CodeGen_Fail("serialisation buffer failed");
        return;
    }
    pSerial->Seek(0);
    EmitU32(pSerial->dwUsedSize());
    CodeBuffer_EmitBytes(gpCodeBuffer, pSerial->pbData(), pSerial->dwUsedSize());
}

/* 153: a descriptor reference with its attribute list. */
void EmitDescriptorWithAttributes(CXCompileSession *pSession, const STPathComponent *pStep)
{
    EmitByte(OP_CLASS);
    EmitByte(CLASS_KIND_153);
    EmitStringOperand(pSession, DescriptorIdText(pStep->pTarget), 0);
    if (pStep->stAttributes.bEmpty()) {
        EmitU32(0);
        return;
    }
    CXBinaryBuffer buffer;
    if (!SaveAttributeList(&pStep->stAttributes, &buffer) || buffer.bFailed()) {
        CodeGen_Fail("an attribute list the attribute stream has no form for", CODEGEN_FAIL_NO_FORM);
        return;
    }
    buffer.Seek(0);
    EmitU32(buffer.dwUsedSize());
    CodeBuffer_EmitBytes(gpCodeBuffer, buffer.pbData(), buffer.dwUsedSize());
}

/* 119: a loop-owned counter, refused while its own loop's bounds are compiled. */
void EmitLoopCounterStep(CXCompileSession *pSession, const STPathComponent *pStep)
{
    if (pStep->pTarget && pStep->pTarget == pSession->LoopBoundsElement) {
        StepError(pSession, MSG_LOOP_BOUND_READS_COUNTER, pStep);
        return;
    }
    EmitByte(OP_LOOP_VARIABLE);
    EmitU32(FrameDistance(pSession, pStep->pTarget));
}

void EmitBuiltInTypeConstant(CXCompileSession *pSession, DWORD dwAnsi, DWORD dwWide)
{
    EmitByte(OP_INT32);
    EmitU32(pSession->IsAnsiStringMode() ? dwAnsi : dwWide);
}

/* Local variables (kind 8, not last): how the variable is pushed depends on the next step N.
 * N's own code (its indexes, its extraction) follows in the walk, except where the local's one
 * instruction stands for N (a reference record, a member step): then the walk passes N. */
void EmitLocalBeforeStep(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags)
{
    const STPathComponent *pLocal = pList->Current();
    const WORD wIndex = LocalIndexOf(pLocal);
    void *pMember = nullptr;
    if (!(dwFlags & PATH_FLAG_ELEMENT) && MatchIndexedMemberPattern(pSession, pList, &pMember) == 2) {
        EmitByte(OP_LOCAL_REFERENCE);
        EmitU32(0);
        EmitWord(wIndex);
        return;
    }
    const unsigned nType = bUntypedLocal(pLocal) ? TYPEKIND_UNDETERMINED : LocalTypeCode(pLocal) & 0xFF;
    STPathComponent *pNext = pList->At(pList->nCurrent + 1);
    switch (pNext->nKind) {
    case 55:
        if (nType == 134 || nType == 20) {
            /* The reference record names the local's component itself: it stands for the step. */
            ++pList->nCurrent;
            EmitByte(OP_REFERENCE_RECORD);
            EmitWord(WORD(FindOrAddNumberedRef(pSession, ELEMENT_REF_CATEGORY_LOCAL, wIndex, nullptr)));
            return;
        }
        break;
    case 75:
        /* The member step of a local is one instruction: it stands for the step. */
        ++pList->nCurrent;
        EmitByte(OP_LOCAL_MEMBER_STEP);
        EmitWord(wIndex);
        return;
    case 80:
        if ((dwFlags & PATH_FLAG_ELEMENT) || (pList->nListFlags & LIST_FLAG_WRITE))
            break;
        EmitByte(TypedLoadOpcode(pSession, nType));
        EmitWord(wIndex);
        return;
    default:
        EmitByte(OP_LOCAL_REFERENCE);
        pNext->nMark = CodeSize();
        EmitU32(0);
        EmitWord(wIndex);
        return;
    }
    EmitByte(OP_LOCAL_REFERENCE);
    EmitU32(0);
    EmitWord(wIndex);
}

void EmitStepCode(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags)
{
    STPathComponent *pStep = pList->Current();
    const bool bIsLast = bLast(pList);
    switch (pStep->nKind) {
    case 2:
        EmitConstantValue(pSession, pStep->pTarget ? static_cast<CXVmValue *>(&static_cast<CAny *>(pStep->pTarget)->stValue)
                                                   : nullptr,
                          nullptr);
        return;
    case 4:
        EmitByte(OP_TYPED_LITERAL);
        EmitWord(52);
        EmitWord(0);
        return;
    case 5:
        EmitConstantValue(pSession, nullptr, nullptr);
        return;
    case 82: {
        auto *pConstant = static_cast<STUnitConstant *>(pStep->pTarget);
        CXVmValue *pValue = pConstant ? &pConstant->Value : nullptr;
        if (!pValue || pValue->wType == 0)
            StepError(pSession, MSG_CONSTANT_WITHOUT_VALUE, pStep);
        EmitConstantValue(pSession, pValue, nullptr);
        return;
    }
    case 8:
        if (!bIsLast)
            EmitLocalBeforeStep(pSession, pList, dwFlags);
        return;
    case 13:
        if (!bIsLast && !(dwFlags & PATH_FLAG_NO_CALL))
            EmitRoutineCall(pSession, pList, dwFlags);
        return;
    case 14:
        EmitMethodCall(pSession, static_cast<const STHostFunctionDesc *>(pStep->pTarget), pStep->nValue & 0xFF,
                       (pList->nListFlags & LIST_FLAG_WRITE) == 0, dwFlags);
        return;
    case 18:
        EmitInstanceMethodCall(pSession, pList, dwFlags);
        return;
    case 19:
        EmitNamedCall(pSession, pList, dwFlags);
        return;
    case 21:
        EmitByte(OP_COMPONENT_59);
        pSession->AcceptsUnitVariables();
        EmitInstanceMethodCall(pSession, pList, dwFlags);
        return;
    case 23:
        EmitStaticMethodCall(pSession, pList, dwFlags);
        return;
    case 89:
        EmitScopedNameCall(pSession, pList, dwFlags);
        return;
    case 158:
        EmitValueMethodCall(pSession, pList, dwFlags);
        return;
    case 160:
        EmitExt(EXT_COMPONENT_160);
        EmitCallFlags(pSession, pStep->nFlags & 2, dwFlags);
        return;
    case 24: case 45:
        EmitNamedReferenceStep(pSession, pList, dwFlags, ELEMENT_REF_CATEGORY_NAMED);
        return;
    case 29:
        EmitNamedReferenceStep(pSession, pList, dwFlags, ELEMENT_REF_CATEGORY_1);
        return;
    case 30:
        EmitNamedReferenceStep(pSession, pList, dwFlags, ELEMENT_REF_CATEGORY_4);
        return;
    case 27:
        CompileExpression(pSession, static_cast<CNod *>(pStep->pOperand), 0);
        EmitByte(OP_INDEXED_REFERENCE);
        EmitByte(1);
        return;
    case 36: case 156: {
        EmitByte(OP_INDEX_PREFIX);
        pStep->nValue = EmitIndexLists(pSession, pList);
        if (!bIsLast) {
            EmitByte(OP_INDEXED_REFERENCE);
            EmitByte(BYTE(pStep->nValue));
        }
        return;
    }
    case 39:
        /* The class-5 number of a property comes from its descriptor's object, which the host's
         * property records do not carry: the step's own number stands. */
        EmitByte(OP_ELEMENT_NUMBER);
        EmitWord(WORD(pStep->nValue));
        return;
    case 40:
        EmitExt(EXT_VALUE_TABLE_40);
        EmitValueTable(pSession, pList);
        return;
    case 44:
        StepError(pSession, MSG_REJECTED_FORM, pStep);
        return;
    case 47:
        EmitTypedEmptyValue(pSession, pList);
        return;
    case 48: case 49:
        if (!bIsLast) {
            EmitByte(OP_MEMBER_REFERENCE_BY_NAME);
            EmitNormalisedString(pSession, StepName(pStep));
            EmitStringOperand(pSession, StepName(pStep), 0);
        }
        return;
    case 50:
        EmitByte(OP_WATCH_FORM);
        EmitByte(0);
        EmitStringOperand(pSession, StepName(pStep), 0);
        return;
    case 51:
        if (pSession->IsWatchMode()) {
            EmitByte(OP_WATCH_FORM);
            EmitByte(2);
        } else {
            EmitByte(OP_COMPONENT_59);
        }
        if (!bIsLast) {
            EmitByte(OP_MEMBER_REFERENCE_BY_NAME);
            EmitNormalisedString(pSession, StepName(pStep));
            EmitStringOperand(pSession, StepName(pStep), 0);
        }
        return;
    case 52:
        EmitPairReference(pSession, ObjectText(pStep->pOperand), StepName(pStep));
        return;
    case 54: case 181: {
        const int nCount = EmitCheckedIndexes(pSession, pList);
        if (!bIsLast && bShortcut(pSession, pList, dwFlags)) {
            PatchLocalPlaceholder(pList);
            EmitByte(OP_INDEXED_REFERENCE);
            EmitByte(BYTE(nCount));
        }
        return;
    }
    case 80:
        /* An extraction followed by another link: the next link applies to its result, read
         * as a value, or as a reference where the path is written or taken as an element. */
        if (bIsLast)
            return;
        CompileComponentOperandsReversed(pSession, pList);
        EmitByte((dwFlags & PATH_FLAG_ELEMENT) || (pList->nListFlags & LIST_FLAG_WRITE) ? OP_OPERAND_REFERENCE
                                                                                         : OP_OPERAND_VALUE);
        EmitByte(BYTE(pStep->nValue));
        return;
    case 55:
        EmitByte(OP_NAMED_COMPONENT);
        EmitNormalisedString(pSession, StepName(pStep));
        EmitStringOperand(pSession, StepName(pStep), 0);
        return;
    case 56: {
        const int nCount = EmitCheckedIndexes(pSession, pList);
        if (bShortcut(pSession, pList, dwFlags)) {
            PatchLocalPlaceholder(pList);
            EmitByte(OP_COMPONENT_56);
            EmitByte(BYTE(nCount));
        }
        return;
    }
    case 57: case 58: case 59: case 60: case 61: case 62: case 63: case 128: case 178: {
        static const int kaKinds[] = {57, 58, 59, 60, 61, 62, 63, 128, 178};
        static const BYTE kaCodes[] = {0, 1, 5, 2, 4, 6, 3, 7, 8};
        for (size_t i = 0; i < sizeof(kaKinds) / sizeof(kaKinds[0]); ++i) {
            if (kaKinds[i] == pStep->nKind) {
                EmitByte(OP_FIXED_STEP);
                EmitByte(kaCodes[i]);
            }
        }
        return;
    }
    case 64:
        EmitByte(OP_COMPONENT_69);
        EmitByte(1);
        EmitU32(0);
        EmitU32(0);
        return;
    case 68:
        if (pSession->IsWatchMode()) {
            EmitByte(OP_WATCH_FORM);
            EmitByte(2);
        } else {
            EmitByte(OP_COMPONENT_59);
            if (pStep->nValue == 1)
                EmitByte(OP_COMPONENT_117);
        }
        return;
    case 69:
        CompileExpression(pSession, static_cast<CNod *>(pStep->pTarget), 1);
        if (pStep->pOperand) {
            CompileExpression(pSession, static_cast<CNod *>(pStep->pOperand), 0);
        } else {
            EmitByte(OP_INT32);
            EmitU32(0);
        }
        EmitByte(OP_EXTRACT);
        return;
    case 70: {
        EmitByte(OP_TYPED_LITERAL);
        EmitWord(264);
        EmitWord(1);
        CodeBuffer_EmitFill(gpCodeBuffer, 0, 10);
        return;
    }
    case 72: case 73:
        EmitByte(OP_COMPONENT_69);
        EmitByte(BYTE(pStep->nFlags));
        EmitStringOperand(pSession, StepName(pStep), 0);
        return;
    case 75:
        if (bShortcut(pSession, pList, dwFlags))
            EmitByte(OP_MEMBER_STEP);
        return;
    case 77: case 110: case 111:
        EmitLateBoundStep(pSession, pList, dwFlags);
        return;
    case 79: case 81: case 147:
        EmitNamedExternalCall(pSession, pStep, dwFlags);
        return;
    case 85: case 99: case 118: case 124: case 125:
        StepStringConstant(pSession, pStep);
        return;
    case 86:
        EmitIndexLists(pSession, pList);
        StepStringConstant(pSession, pStep);
        if (!bIsLast) {
            EmitByte(OP_ITEM);
            EmitByte(ITEM_FORM);
            EmitByte(BYTE(pStep->nValue));
        }
        return;
    case 87:
        StepStringConstant(pSession, pStep);
        EmitByte(OP_ITEM);
        EmitByte(ITEM_FORM);
        EmitByte(0);
        return;
    case 90:
        EmitByte(OP_ITEM);
        EmitByte(ITEM_KIND_90);
        return;
    case 91:
        EmitHostElementStep(pSession, pList);
        return;
    case 96:
        EmitByte(OP_INDEX_PREFIX);
        return;
    case 98: case 159:
        StepError(pSession, MSG_PATH_NOT_A_VALUE, pStep);
        return;
    case 115:
        EmitByte(OP_WATCH_FORM);
        EmitByte(1);
        return;
    case 119:
        EmitLoopCounterStep(pSession, pStep);
        return;
    case 122:
        if (!bIsLast)
            EmitOperandForm(pSession, pList, 1);
        return;
    case 126:
        EmitByte(OP_REFERENCE_RECORD);
        EmitWord(WORD(FindOrAddNumberedRef(pSession, ELEMENT_REF_CATEGORY_NUMBERED, pStep->nValue, nullptr)));
        return;
    case 127:
        EmitByte(OP_TYPED_LITERAL);
        EmitWord(51);
        EmitWord(0);
        return;
    case 129:
        if (!bIsLast) {
            EmitByte(OP_CLASS);
            EmitByte(CLASS_MEMBER_8);
            EmitWord(WORD(pStep->nValue));
        }
        return;
    case 135:
        EmitByte(OP_CLASS);
        EmitByte(CLASS_KIND_135);
        EmitStringOperand(pSession, DescriptorIdText(pStep->pTarget), 0);
        return;
    case 137: case 140:
        if (!bIsLast) {
            EmitByte(OP_LOOP_VARIABLE_124);
            EmitU32(FrameDistance(pSession, pStep->pTarget));
        }
        return;
    case 138:
        EmitByte(OP_LOOP_VARIABLE_125);
        EmitU32(FrameDistance(pSession, pStep->pTarget));
        return;
    case 139:
        EmitByte(OP_LOOP_VARIABLE_126);
        EmitU32(FrameDistance(pSession, pStep->pTarget));
        return;
    case 143:
        if (bShortcut(pSession, pList, dwFlags)) {
            EmitByte(OP_CLASS);
            EmitByte(CLASS_KIND_143);
            EmitWord(WORD(pStep->nValue));
        }
        return;
    case 149:
        if (!bIsLast)
            EmitPropertyName(pSession, pList);
        return;
    case 150:
        if (!bIsLast)
            EmitPropertyCall(pSession, pList, dwFlags);
        return;
    case 151:
        if (pSession->IsWatchMode()) {
            EmitByte(OP_WATCH_FORM);
            EmitByte(2);
        } else {
            EmitByte(OP_COMPONENT_59);
        }
        if (!bIsLast)
            EmitPropertyRead(pSession, pList);
        return;
    case 152:
        EmitExt(EXT_VALUE_TABLE_152);
        EmitValueTable(pSession, pList);
        return;
    case 153:
        EmitDescriptorWithAttributes(pSession, pStep);
        return;
    case 161:
        EmitByte(OP_INDEX_PREFIX);
        EmitByte(OP_LAST_STEP_VALUE);
        return;
    case 171:
        EmitBuiltInTypeConstant(pSession, 19, 16);
        return;
    case 172:
        EmitBuiltInTypeConstant(pSession, 17, 81);
        return;
    case 174: case 176: {
        const auto *pWords = static_cast<const UINT_PTR *>(pStep->pOperand);
        EmitByte(OP_TYPED);
        EmitByte(pStep->nKind == 174 ? TYPED_CONSTANT_174 : TYPED_CONSTANT_176);
        EmitU32(pWords ? DWORD(pWords[2]) : 0);
        EmitU32(pWords ? DWORD(pWords[3]) : 0);
        return;
    }
    default:
        return;
    }
}

/* ---- Element-reference records ----------------------------------------------------------- */

WCHAR *CopyOrNull(const WCHAR *pszText, bool *pbFailed)
{
    if (!pszText)
        return nullptr;
    WCHAR *pszCopy = pszDuplicate(pszText);
    if (!pszCopy)
        *pbFailed = true;
    return pszCopy;
}

/* Appends a record; the unit fails when the heap refuses (no hole is left for the writer). */
int AppendElementRef(CXCompileSession *pSession, DWORD dwForm, DWORD dwCategory, const WCHAR *pszName,
                     const WCHAR *pszSecondName, int64_t nFirst, int64_t nSecond)
{
    auto *pRef = static_cast<STElementRef *>(std::calloc(1, sizeof(STElementRef)));
    bool bFailed = pRef == nullptr;
    if (pRef) {
        *pRef = STElementRef{dwForm, dwCategory, CopyOrNull(pszName, &bFailed), CopyOrNull(pszSecondName, &bFailed),
                             nFirst, nSecond};
    }
    if (bFailed || !pSession->ElementRefs.AppendPtr(pRef)) {
        if (pRef) {
            std::free(pRef->pszName);
            std::free(pRef->pszSecondName);
            std::free(pRef);
        }
        CodeGen_Fail("no memory for an element reference");
        return pSession->ElementRefs.GetCount() > 0 ? pSession->ElementRefs.GetCount() - 1 : 0;
    }
    return pSession->ElementRefs.GetCount() - 1;
}

/* Appends the folded form of a text (case and accents folded, as names are compared); the text
 * as written when the text service cannot fold it. */
void AppendFolded(std::u16string &out, const WCHAR *pszText)
{
    /* Plain ASCII folds to its upper case in one pass (as nNormaliseName maps it); any other
     * text is mapped whole. */
    const size_t nStart = out.size();
    WCHAR aChunk[64];
    size_t nChunk = 0;
    const WCHAR *p = pszText;
    for (; *p && *p < 0x80; ++p) {
        aChunk[nChunk++] = WCHAR(*p >= u'a' && *p <= u'z' ? *p - (u'a' - u'A') : *p);
        if (nChunk == sizeof aChunk / sizeof aChunk[0]) {
            out.append(aChunk, nChunk);
            nChunk = 0;
        }
    }
    out.append(aChunk, nChunk);
    if (!*p && GetTextServices())
        return;
    out.resize(nStart);
    const int cchMapped = nNormaliseName(nullptr, 0, pszText);
    if (cchMapped <= 0) {
        out += pszText;
        return;
    }
    out.resize(nStart + size_t(cchMapped));
    const int nMapped = nNormaliseName(&out[nStart], cchMapped, pszText);
    out.resize(nStart + size_t(nMapped > 0 && nMapped <= cchMapped ? nMapped : cchMapped));
}

std::u16string Folded(const WCHAR *pszText)
{
    std::u16string folded;
    AppendFolded(folded, pszText);
    return folded;
}

/* A mixed hash of a pair of record indexes (its low bits feed the probe table). */
uint32_t PairHash(int64_t nFirst, int64_t nSecond)
{
    uint64_t h = (uint64_t(nFirst) * 0x9E3779B97F4A7C15ull + uint64_t(nSecond)) * 0xC2B2AE3D27D4EB4Full;
    return uint32_t(h ^ (h >> 32));
}
/* The session's element references indexed beside the list (the same records, the same
 * indexes), so that a unit of many references is not a search of the whole list per use.  The
 * index follows one session's list: rebuilt when it is another session's or the list changed
 * behind it (the writer empties it at the end of every unit).  Texts are keyed by their folded
 * form, the equality the records are compared by. */
/* A record found by name, and the pair record whose halves are both this record once a pair
 * reference has found or made it (-1 before: the pairs' own map answers then). */
struct STNamedSlot {
    int nRecord;
    int nSelfPair;
};
struct STElementIndex {
    const CXCompileSession *pOwner = nullptr;
    int nRecords = 0;
    const void *pFirstRecord = nullptr; /* tells a list apart from a later one at the same place */
    CXProbeTable<STTextKey, STNamedSlot> named;
    std::unordered_map<std::u16string, int> numbered;
    CXProbeTable<std::pair<int64_t, int64_t>, int> pairs;
    CXKeyBlocks keys;
    std::u16string scratch; /* a key being looked up (kept: no allocation per lookup) */
};
STElementIndex gElementIndex;

std::u16string NamedKey(DWORD dwCategory, const WCHAR *pszName, const WCHAR *pszSecond)
{
    std::u16string key(1, char16_t(dwCategory & 0xFFFF));
    key += char16_t(dwCategory >> 16);
    AppendFolded(key, pszName ? pszName : kszEmpty);
    key += char16_t(0);
    AppendFolded(key, pszSecond ? pszSecond : kszEmpty);
    return key;
}

std::u16string NumberedKey(DWORD dwCategory, int64_t nNumber, const WCHAR *pszName)
{
    std::u16string key;
    for (int i = 0; i < 4; ++i)
        key += char16_t((uint64_t(nNumber) >> (16 * i)) & 0xFFFF);
    key += char16_t(dwCategory & 0xFFFF);
    key += char16_t(dwCategory >> 16);
    AppendFolded(key, pszName ? pszName : kszEmpty);
    return key;
}

/* The slot of a key looked up a moment ago and not found: record i, its text kept. */
STNamedSlot *AddNamedSlot(STElementIndex &index, const STTextKey &key, int i)
{
    const std::u16string_view text = index.keys.Keep(key.View());
    const STTextKey kept{text.data(), key.nLength, key.nHash};
    return index.named.Add(kept, key.nHash, STNamedSlot{i, -1});
}

void IndexRecord(STElementIndex &index, const STElementRef *pRef, int i)
{
    if (!pRef)
        return;
    switch (pRef->dwForm) {
    case ELEMENT_REF_BY_NAME: {
        /* The first record of a key answers for it, as a search of the list would. */
        const std::u16string text = NamedKey(pRef->dwCategory, pRef->pszName, pRef->pszSecondName);
        const STTextKey key = TextKey(text);
        if (!index.named.Find(key, key.nHash))
            AddNamedSlot(index, key, i);
        break;
    }
    case ELEMENT_REF_BY_NUMBER:
        index.numbered.emplace(NumberedKey(pRef->dwCategory, pRef->nFirst, pRef->pszName), i);
        break;
    case ELEMENT_REF_PAIR:
        if (pRef->dwCategory == ELEMENT_REF_CATEGORY_PAIR) {
            const auto key = std::make_pair(pRef->nFirst, pRef->nSecond);
            const uint32_t nHash = PairHash(pRef->nFirst, pRef->nSecond);
            if (!index.pairs.Find(key, nHash))
                index.pairs.Add(key, nHash, i);
        }
        break;
    default:
        break;
    }
}

STElementIndex &ElementIndex(CXCompileSession *pSession)
{
    STElementIndex &index = gElementIndex;
    const int nCount = pSession->ElementRefs.GetCount();
    /* The first record's address read in place (the list's items are its pointers). */
    const void *pFirst = nullptr;
    if (nCount)
        std::memcpy(&pFirst, pSession->ElementRefs.PtrAt(0), sizeof pFirst);
    if (index.pOwner == pSession && index.nRecords == nCount && index.pFirstRecord == pFirst)
        return index;
    index.named.Clear();
    index.numbered.clear();
    index.pairs.Clear();
    index.keys.Reset();
    index.pOwner = pSession;
    for (int i = 0; i < nCount; ++i)
        IndexRecord(index, SessionItem<STElementRef>(pSession->ElementRefs, i), i);
    index.nRecords = nCount;
    index.pFirstRecord = pFirst;
    return index;
}

/* Appends a record and follows it in the index's count; false when the heap refused it (the
 * unit has failed, the index is unchanged).  *pnIndex is AppendElementRef's answer. */
bool bAppendIndexed(CXCompileSession *pSession, STElementIndex &index, DWORD dwForm, DWORD dwCategory,
                    const WCHAR *pszName, const WCHAR *pszSecondName, int64_t nFirst, int64_t nSecond, int *pnIndex)
{
    const int nBefore = pSession->ElementRefs.GetCount();
    *pnIndex = AppendElementRef(pSession, dwForm, dwCategory, pszName, pszSecondName, nFirst, nSecond);
    if (pSession->ElementRefs.GetCount() != nBefore + 1)
        return false;
    index.nRecords = nBefore + 1;
    index.pFirstRecord = pSession->ElementRefs.GetPtr(0);
    return true;
}

/* Appends a record and indexes it under the key made from the record. */
int AddIndexedRef(CXCompileSession *pSession, DWORD dwForm, DWORD dwCategory, const WCHAR *pszName,
                  const WCHAR *pszSecondName, int64_t nFirst, int64_t nSecond)
{
    STElementIndex &index = ElementIndex(pSession);
    int i = 0;
    if (bAppendIndexed(pSession, index, dwForm, dwCategory, pszName, pszSecondName, nFirst, nSecond, &i))
        IndexRecord(index, SessionItem<STElementRef>(pSession->ElementRefs, i), i);
    return i;
}

/* Appends a record by name that a lookup under key did not find, and indexes it there; its
 * slot in *ppSlot (null when the heap refused the record). */
int AddNamedRef(CXCompileSession *pSession, STElementIndex &index, DWORD dwCategory, const WCHAR *pszName,
                const WCHAR *pszSecondName, const STTextKey &key, STNamedSlot **ppSlot = nullptr)
{
    int i = 0;
    STNamedSlot *pSlot = nullptr;
    if (bAppendIndexed(pSession, index, ELEMENT_REF_BY_NAME, dwCategory, pszName, pszSecondName, -1, -1, &i))
        pSlot = AddNamedSlot(index, key, i);
    if (ppSlot)
        *ppSlot = pSlot;
    return i;
}

} // namespace

/* ---- Shared helpers ------------------------------------------------------------------------- */

const WCHAR *StepName(const STPathComponent *pStep)
{
    return pStep && pStep->pszName ? pStep->pszName : kszEmpty;
}

DWORD FrameDistance(const CXCompileSession *pSession, const void *pTarget)
{
    const auto *pSymbol = static_cast<const CXSymbol *>(pTarget);
    const int nOwnDepth = pSymbol ? pSymbol->nHeadWord : -1;
    return DWORD(pSession->ScopeDepth - nOwnDepth - 1);
}

BYTE TypedLoadOpcode(CXCompileSession *pSession, unsigned nTypeCode)
{
    switch (nTypeCode) {
    case 8: return OP_LOCAL_TYPED_162;
    case 10: return OP_LOCAL_TYPED_214;
    case 12: return OP_LOCAL_TYPED_213;
    case 16: return OP_LOCAL_VALUE16;
    case 19: return pSession->IsAnsiStringMode() ? OP_LOCAL_TYPED_215 : OP_LOCAL_TEXT19;
    default: return OP_LOCAL_TYPED_157;
    }
}

void PatchLocalPlaceholder(CXPathComponentList *pList)
{
    const int i = pList->nCurrent;
    if (i < 1 || pList->At(i - 1)->nKind != PC_LOCAL)
        return;
    const DWORD nPlaceholder = DWORD(pList->At(i)->nMark);
    CodeBuffer_PatchU32(gpCodeBuffer, nPlaceholder, CodeSize() - nPlaceholder);
}

WORD MemberNumber(const void *pMember)
{
    const auto *p = static_cast<const STUnitMember *>(pMember);
    return p ? WORD(p->dwWord & 0xFFFF) : 0;
}

DWORD MemberEntryWord(const void *pMember)
{
    const auto *p = static_cast<const STUnitMember *>(pMember);
    return p ? p->dwWord : 0;
}

/* ---- The walk ---------------------------------------------------------------------------------- */

void EmitPathSteps(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags)
{
    /* One step (a call statement's routine, nearly every path that is not a lone local): its
     * operands, then its code, without the two walks and the jump list, which only a routine
     * that may leave early needs. */
    if (pList->Count() == 1 && !bLeavesEarly(pList->At(0))) {
        pList->nCurrent = 0;
        EmitStepOperands(pSession, pList, nullptr);
        EmitStepCode(pSession, pList, dwFlags);
        pList->nCurrent = 0;
        return;
    }
    CXJumpList earlyExits;
    for (pList->nCurrent = pList->Count() - 1; pList->nCurrent >= 0; --pList->nCurrent)
        EmitStepOperands(pSession, pList, &earlyExits);
    for (pList->nCurrent = 0; pList->nCurrent < pList->Count(); ++pList->nCurrent)
        EmitStepCode(pSession, pList, dwFlags);
    pList->nCurrent = pList->Count() - 1;
    /* Nearly every path has no early exit: its list never took storage. */
    if (earlyExits.GetCount() == 0)
        return;
    PatchJumpList(pSession, &earlyExits);
    earlyExits.Free();
}

/* The early exits of the built-in routines whose call may leave the path's code (the path's
 * walk asks bMayLeaveEarly first: a routine added here belongs there too). */
void EmitEarlyExitJump(CXCompileSession *pSession, CXPathComponentList *pList, CXJumpList *pJumps)
{
    const STPathComponent *pStep = pList->Current();
    const auto *pRoutine = pStep ? static_cast<const STHostFunctionDesc *>(pStep->pTarget) : nullptr;
    if (!pRoutine)
        return;
    const BYTE bFamily = pRoutine->bFamily;
    const WORD wNumber = pRoutine->wNumber;
    BYTE bJump = 0;
    if (bFamily == 0 && wNumber == 133)
        bJump = EXT_FIXED_STEP_14;
    else if (bFamily == 0 && ((wNumber >= 268 && wNumber <= 273) || wNumber == 303))
        bJump = EXT_PATH_EARLY_EXIT;
    else if (bFamily == '6')
        bJump = EXT_FIXED_STEP_51;
    if (bFamily == 0 && wNumber == 223) {
        /* The open exception construct's mode byte (0, 1, 2) becomes 9, 10, 11. */
        const DWORD nAt = pSession->ProtectedModeOffset;
        if (nAt && gpCodeBuffer && nAt < gpCodeBuffer->nUsed && gpCodeBuffer->pData[nAt] <= 2)
            gpCodeBuffer->pData[nAt] = BYTE(gpCodeBuffer->pData[nAt] + 9);
        return;
    }
    if (!bJump)
        return;
    EmitExt(bJump);
    if (!AddJumpPlaceholder(pSession, pJumps))
        CodeGen_Fail("no memory for an early exit");
}

/* i is the step the pattern starts from: the current one, less 1 under an index step, less 2
 * under an object step or a member reference alone, less 3 under an object step and a member
 * reference.  A start before the list answers 0: nothing is read before the first step. */
int MatchIndexedMemberPattern(CXCompileSession *pSession, CXPathComponentList *pList, void **ppMember)
{
    if (ppMember)
        *ppMember = nullptr;
    int i = pList->nCurrent;
    const int nKind = pList->CurrentKind();
    if (nKind == 54 || nKind == 56)
        i -= 1;
    else if (nKind == 75)
        i -= 2;
    else if (nKind == 129)
        i -= i >= 1 && pList->At(i - 1)->nKind == 75 ? 3 : 2;
    if (i < 0 || i >= pList->Count())
        return 0;
    const int nLeft = pList->Count() - i;
    const bool bThree = nLeft == 3 && pList->At(i + 1)->nKind == 56 && pList->At(i + 2)->nKind == 129;
    const bool bFour = nLeft == 4 && pList->At(i + 1)->nKind == 54 && pList->At(i + 2)->nKind == 75 &&
                       pList->At(i + 3)->nKind == 129;
    if (!bThree && !bFour)
        return 0;
    const STPathComponent *pStart = pList->At(i);
    STUnitMember *pMember = nullptr;
    int nAnswer = 0;
    if (pStart->nKind == 143) {
        pMember = static_cast<STUnitMember *>(pStart->pTarget);
        nAnswer = 1;
    } else {
        CXTypeDesc desc = {0, 0};
        ComponentTypeDescriptor(pList, i, &desc, pSession->IsAnsiStringMode());
        if ((desc.wKind & 0xFF) == 111) {
            CXCompiledUnit *pUnit = UnitOfType(&desc);
            if (pUnit && !pUnit->OtherMembers.empty()) {
                pMember = pUnit->OtherMembers.front();
                nAnswer = 2;
            }
        }
        CXTypeDesc::Release(&desc);
    }
    if (!pMember || !bIndexedMember(pMember))
        return 0;
    if (ppMember)
        *ppMember = pMember;
    return nAnswer;
}

int FindOrAddNamedRef(CXCompileSession *pSession, DWORD dwCategory, const WCHAR *pszName, const WCHAR *pszSecondName)
{
    if (!pszSecondName)
        return AddIndexedRef(pSession, ELEMENT_REF_BY_NAME, dwCategory, pszName, nullptr, -1, -1);
    STElementIndex &index = ElementIndex(pSession);
    const std::u16string text = NamedKey(dwCategory, pszName, pszSecondName);
    const STTextKey key = TextKey(text);
    if (const STNamedSlot *pSlot = index.named.Find(key, key.nHash))
        return pSlot->nRecord;
    return AddNamedRef(pSession, index, dwCategory, pszName, pszSecondName, key);
}

int FindOrAddNumberedRef(CXCompileSession *pSession, DWORD dwCategory, int64_t nNumber, const WCHAR *pszName)
{
    if (!pszName)
        return AddIndexedRef(pSession, ELEMENT_REF_BY_NUMBER, dwCategory, nullptr, nullptr, nNumber, -1);
    STElementIndex &index = ElementIndex(pSession);
    std::u16string key = NumberedKey(dwCategory, nNumber, pszName);
    const auto it = index.numbered.find(key);
    if (it != index.numbered.end())
        return it->second;
    int i = 0;
    if (bAppendIndexed(pSession, index, ELEMENT_REF_BY_NUMBER, dwCategory, pszName, nullptr, nNumber, -1, &i))
        index.numbered.emplace(std::move(key), i);
    return i;
}

namespace {

bool bAsciiText(const std::u16string &text, size_t nFrom, size_t nTo)
{
    for (size_t i = nFrom; i < nTo; ++i)
        if (text[i] >= 0x80)
            return false;
    return true;
}

void EmitPairRecord(int nPair)
{
    EmitByte(OP_REFERENCE_RECORD);
    EmitWord(WORD(nPair));
}

/* The pair record of two halves, found or added in the session's index (in step with its list);
 * *pbKept tells whether the list holds it (not so when the heap refused it). */
int FindOrAddPair(CXCompileSession *pSession, STElementIndex &index, int nFirst, int nSecond, bool *pbKept = nullptr)
{
    const auto key = std::make_pair(int64_t(nFirst), int64_t(nSecond));
    const uint32_t nHash = PairHash(nFirst, nSecond);
    bool bKept = true;
    int nPair = 0;
    if (const int *pPair = index.pairs.Find(key, nHash)) {
        nPair = *pPair;
    } else {
        bKept = bAppendIndexed(pSession, index, ELEMENT_REF_PAIR, ELEMENT_REF_CATEGORY_PAIR, nullptr, nullptr, nFirst,
                               nSecond, &nPair);
        if (bKept)
            index.pairs.Add(key, nHash, nPair);
    }
    if (pbKept)
        *pbKept = bKept;
    return nPair;
}

/* The halves looked up one by one (a name, or a folded text that folds further). */
void EmitPairOfHalves(CXCompileSession *pSession, const std::u16string &first, const WCHAR *pszName)
{
    const std::u16string second = Folded(first.c_str());
    const int nFirst = FindOrAddNamedRef(pSession, ELEMENT_REF_CATEGORY_PAIR, first.c_str(), pszName);
    /* Equal halves with a name are one record (the second lookup would find the first). */
    const int nSecond = pszName && second == first
                            ? nFirst
                            : FindOrAddNamedRef(pSession, ELEMENT_REF_CATEGORY_PAIR, second.c_str(), pszName);
    EmitPairRecord(FindOrAddPair(pSession, ElementIndex(pSession), nFirst, nSecond));
}

/* Both halves of a pair are the text folded, and the text folded again: the same text when the
 * folded text is plain ASCII (folding it once more changes nothing), which is nearly always.
 * Then one record is both halves, found by the key FindOrAddNamedRef would make (category 18,
 * the folded text, 0, the name folded); its slot remembers its pair, so that a text used again
 * is one lookup.  Otherwise the halves are looked up one by one. */
void EmitPairOfSameHalves(CXCompileSession *pSession, const WCHAR *pszText, const WCHAR *pszName)
{
    STElementIndex &index = ElementIndex(pSession);
    std::u16string &key = index.scratch;
    key.assign(1, char16_t(ELEMENT_REF_CATEGORY_PAIR & 0xFFFF));
    key += char16_t(ELEMENT_REF_CATEGORY_PAIR >> 16);
    AppendFolded(key, pszText);
    const size_t nTextEnd = key.size();
    if (!bAsciiText(key, 2, nTextEnd)) {
        EmitPairOfHalves(pSession, key.substr(2), pszName);
        return;
    }
    key += char16_t(0);
    AppendFolded(key, pszName);
    const STTextKey lookup = TextKey(key);
    STNamedSlot *pSlot = nullptr;
    int nHalf = 0;
    pSlot = index.named.Find(lookup, lookup.nHash);
    if (pSlot) {
        nHalf = pSlot->nRecord;
    } else {
        /* The folded text stands in the key from its third unit up to the 0 after it. */
        nHalf = AddNamedRef(pSession, index, ELEMENT_REF_CATEGORY_PAIR, key.c_str() + 2, pszName, lookup, &pSlot);
    }
    if (pSlot && pSlot->nSelfPair >= 0) {
        EmitPairRecord(pSlot->nSelfPair);
        return;
    }
    bool bKept = false;
    const int nPair = FindOrAddPair(pSession, index, nHalf, nHalf, &bKept);
    if (pSlot && bKept)
        pSlot->nSelfPair = nPair;
    EmitPairRecord(nPair);
}

} // namespace

void EmitPairReference(CXCompileSession *pSession, const WCHAR *pszText, const WCHAR *pszName)
{
    if (!pszName) {
        /* Without a name every half is a record of its own (FindOrAddNamedRef). */
        EmitPairOfHalves(pSession, Folded(pszText ? pszText : kszEmpty), nullptr);
        return;
    }
    EmitPairOfSameHalves(pSession, pszText ? pszText : kszEmpty, pszName);
}

/* value-table := str(name) 9 u16[9]: word i holds the value of entry i, 0xFFFF where none.
 * Entries past the ninth have no word and are left out. */
void EmitValueTable(CXCompileSession *pSession, CXPathComponentList *pList)
{
    const STPathComponent *pStep = pList->Current();
    auto *pTable = static_cast<IXHostProperty *>(pStep->pTarget);
    WORD awValues[VALUE_TABLE_WORDS];
    for (WORD &w : awValues)
        w = 0xFFFF;
    const WCHAR *pszName = pTable ? pTable->GetName(2, 2) : nullptr;
    if (pTable) {
        DWORD dwCursor = 0;
        STHostValueEntry entry = {0, 0};
        for (BOOL bMore = pTable->FirstValue(&dwCursor, &entry); bMore; bMore = pTable->NextValue(&dwCursor, &entry))
            if (entry.wIndex < VALUE_TABLE_WORDS)
                awValues[entry.wIndex] = entry.wValue;
    }
    EmitStringOperand(pSession, pszName ? pszName : kszEmpty, 0);
    EmitByte(OP_STRING);
    for (WORD w : awValues)
        EmitWord(w);
}

int EmitIndexLists(CXCompileSession *pSession, CXPathComponentList *pList)
{
    STPathComponent *pStep = pList->Current();
    CompileExpressionChain(pSession, static_cast<CNod *>(pStep->pTarget));
    const int nPairs = pStep->pPairs ? pStep->pPairs->GetCount() : 0;
    int nResult = pStep->nValue;
    for (int i = 0; i < nPairs; ++i) {
        /* The step may be re-read by the compiled chain, so the pair is read afresh each time. */
        const auto *pPair = static_cast<const STComponentPair *>(pList->Current()->pPairs->PtrAt(i));
        CompileExpressionChain(pSession, static_cast<CNod *>(pPair->p));
        nResult = int(pPair->dwValue);
    }
    return nResult;
}

void CompileExpressionChain(CXCompileSession *pSession, CNod *pFirst)
{
    for (CNod *pLink = pFirst; pLink && pLink->pChild1 && !pSession->bUnitFailed(); pLink = pLink->pChild2)
        CompileExpression(pSession, pLink->pChild1, 0);
}

/* ---- Properties ---------------------------------------------------------------------------- */

namespace {

const WCHAR *PropertyName(const STPathComponent *pStep)
{
    const WCHAR *psz = PropertyDescriptorName(pStep->pTarget);
    return psz ? psz : kszEmpty;
}

/* A UTF-16 pool constant written as a reference operand; message 81 when it is too long. */
void EmitWideTextOperand(CXCompileSession *pSession, const WCHAR *pszText)
{
    const DWORD cb = DWORD((wcslen(pszText) + 1) * sizeof(WCHAR));
    if (cb >= POOL_TEXT_LIMIT) {
        pSession->ReportError(MSG_TEXT_TOO_LONG, POSITION_FORM_NONE, nullptr);
        return;
    }
    EmitStringOperand(pSession, pszText, 0);
}

void EmitPropertyReadBody(CXCompileSession *pSession, const STPathComponent *pStep)
{
    EmitNormalisedString(pSession, PropertyName(pStep));
    EmitStringOperand(pSession, PropertyName(pStep), 0);
    EmitU32(0);
    EmitU32(0);
    EmitU32(0);
}

} // namespace

void EmitPropertyName(CXCompileSession *pSession, CXPathComponentList *pList)
{
    const STPathComponent *pStep = pList->Current();
    EmitExt(EXT_PROPERTY_BY_NAME_73);
    EmitNormalisedString(pSession, PropertyName(pStep));
    EmitWideTextOperand(pSession, PropertyName(pStep));
}

void EmitPropertyRead(CXCompileSession *pSession, CXPathComponentList *pList)
{
    EmitExt(EXT_PROPERTY_71);
    EmitPropertyReadBody(pSession, pList->Current());
}

void EmitPropertyReadForWrite(CXCompileSession *pSession, CXPathComponentList *pList)
{
    EmitExt(EXT_PROPERTY_72);
    EmitPropertyReadBody(pSession, pList->Current());
}

void EmitPropertyObjectName(CXCompileSession *pSession, CXPathComponentList *pList)
{
    const STPathComponent *pStep = pList->Current();
    const WCHAR *pszObject = PropertyObjectText(pStep->pTarget);
    EmitExt(EXT_PROPERTY_BY_NAME_74);
    EmitNormalisedString(pSession, pszObject ? pszObject : kszEmpty);
    EmitWideTextOperand(pSession, pszObject ? pszObject : kszEmpty);
}

namespace {

/* 7 62 / 7 63: the property through an external reference by its two numbers. */
void EmitPropertyCallWith(CXCompileSession *pSession, const STPathComponent *pStep, BYTE bSub, DWORD dwClass)
{
    const auto *pProperty = static_cast<const STUnitProperty *>(pStep->pTarget);
    EmitExt(bSub);
    EmitU32(FindOrAddExternalRef(pSession, pProperty ? pProperty->dwId1 : 0, pProperty ? pProperty->dwId2 : 0, dwClass,
                                 PropertyName(pStep), PropertyObjectText(pStep->pTarget)));
}

} // namespace

void EmitPropertyCall(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags)
{
    const STPathComponent *pStep = pList->Current();
    EmitPropertyCallWith(pSession, pStep, EXT_PROPERTY_62, EXTERNAL_CLASS_PROPERTY_READ);
    EmitCallFlags(pSession, pStep->nFlags, dwFlags);
}

void EmitPropertyCallForWrite(CXCompileSession *pSession, CXPathComponentList *pList)
{
    const STPathComponent *pStep = pList->Current();
    EmitPropertyCallWith(pSession, pStep, EXT_PROPERTY_63, EXTERNAL_CLASS_PROPERTY_WRITE);
    EmitCallFlags(pSession, pStep->nFlags, 0);
}
