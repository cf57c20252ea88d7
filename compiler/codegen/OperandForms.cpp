/*
 * Operand emitters of path steps (see OperandForms.h).  The operand blocks are the analysis's:
 * pTarget and pOperand are expression nodes, or for forms 1 and 7 blocks of pointer-sized
 * words whose first word is the node.  A missing node compiles nothing, so a step the analysis
 * left incomplete cannot send the compiler through a null block.
 */
#include "codegen/OperandForms.h"

#include "analysis/PathComponent.h"
#include "session/CodeBufferOps.h"
#include "session/CompileSession.h"
#include "session/CompiledUnit.h"
#include "codegen/ConstantEmitter.h"
#include "codegen/ExpressionCompiler.h"
#include "codegen/Opcodes.h"
#include "frontend/CompileMessageCreate.h"

#include "vmtree.h"

namespace {

enum : int {
    FORM_NONE = 0,
    FORM_FIRST_WORD = 1,
    FORM_TARGET = 2,
    FORM_TARGET_B = 3,
    FORM_PAIR = 4,
    FORM_PAIR_B = 5,
    FORM_NONE_B = 6,
    FORM_LINKED_PAIR = 7,
};

/* The first word of a block of node pointers, or null. */
CNod *FirstWord(const void *pBlock)
{
    return pBlock ? static_cast<CNod *const *>(pBlock)[0] : nullptr;
}

/* Form 7's second operand: the first word of the block the target's second word points to. */
CNod *LinkedWord(const void *pBlock)
{
    return pBlock ? FirstWord(static_cast<void *const *>(pBlock)[1]) : nullptr;
}

void Compile(CXCompileSession *pSession, CNod *pNode)
{
    if (pNode)
        CompileExpression(pSession, pNode, 0);
}

/* The operands of forms 2-5 in their order. */
void CompileTargetOperands(CXCompileSession *pSession, const STPathComponent *pStep)
{
    switch (pStep->nValue) {
    case FORM_TARGET: case FORM_TARGET_B:
        Compile(pSession, static_cast<CNod *>(pStep->pTarget));
        return;
    case FORM_PAIR: case FORM_PAIR_B:
        Compile(pSession, static_cast<CNod *>(pStep->pTarget));
        Compile(pSession, static_cast<CNod *>(pStep->pOperand));
        return;
    default:
        return;
    }
}

/* The sub-operation that reads argument W for each form of kind 122 (0 for none). */
BYTE ArgumentIndexOpcode(int nForm)
{
    switch (nForm) {
    case FORM_NONE: return 43;
    case FORM_TARGET: return 44;
    case FORM_TARGET_B: return 45;
    case FORM_PAIR: return 46;
    case FORM_PAIR_B: return 47;
    case FORM_NONE_B: return 48;
    default: return 0;
    }
}

} // namespace

void CompileComponentOperands(CXCompileSession *pSession, CXPathComponentList *pList)
{
    const STPathComponent *pStep = pList ? pList->Current() : nullptr;
    if (!pStep)
        return;
    switch (pStep->nValue) {
    case FORM_FIRST_WORD:
        Compile(pSession, FirstWord(pStep->pTarget));
        return;
    case FORM_LINKED_PAIR:
        Compile(pSession, FirstWord(pStep->pTarget));
        Compile(pSession, LinkedWord(pStep->pTarget));
        return;
    default:
        CompileTargetOperands(pSession, pStep);
        return;
    }
}

void CompileComponentOperandsReversed(CXCompileSession *pSession, CXPathComponentList *pList)
{
    const STPathComponent *pStep = pList ? pList->Current() : nullptr;
    if (!pStep)
        return;
    switch (pStep->nValue) {
    case FORM_FIRST_WORD: case FORM_TARGET: case FORM_TARGET_B:
        Compile(pSession, static_cast<CNod *>(pStep->pTarget));
        return;
    case FORM_PAIR: case FORM_PAIR_B:
        Compile(pSession, static_cast<CNod *>(pStep->pOperand));
        Compile(pSession, static_cast<CNod *>(pStep->pTarget));
        return;
    default:
        return;
    }
}

void EmitOperandForm(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlag)
{
    const STPathComponent *pStep = pList ? pList->Current() : nullptr;
    if (!pStep)
        return;
    void *pw = &pSession->pHostContext;
    if (pStep->nValue == FORM_FIRST_WORD) {
        Compile(pSession, FirstWord(pStep->pTarget));
        EmitCodeByte(pw, OP_EXT);
        EmitCodeByte(pw, (dwFlag & 1) ? EXT_OPERAND_FORM_1_FLAG : EXT_OPERAND_FORM_1);
        return;
    }
    const BYTE bOpcode = ArgumentIndexOpcode(pStep->nValue);
    if (!bOpcode)
        return;
    CompileTargetOperands(pSession, pStep);
    const int nArgument = pSession->CurrentArgumentIndex;
    if (nArgument == -1) {
        pSession->ReportError(MSG_ARGUMENT_INDEX_OUTSIDE_CALL, POSITION_FORM_FULL,
                              reinterpret_cast<const STPositionRecord *>(pStep->stPosition));
        return;
    }
    EmitCodeByte(pw, OP_EXT);
    EmitCodeByte(pw, bOpcode);
    EmitCodeWord(pw, WORD(nArgument));
    pSession->ArgumentIndexUsed = 1;
}

namespace {

enum : WORD { MEMBER_SCALAR_LIMIT = 28, MEMBER_NUMERIC = 13, MEMBER_OFFSET_COPIES = 8 };

} // namespace

void EmitMemberAccess(CXCompileSession *pSession, CXPathComponentList *pList, BYTE bOpcode, BYTE bNameOpcode)
{
    const STPathComponent *pStep = pList ? pList->Current() : nullptr;
    const auto *pField = pStep ? dynamic_cast<const STUnitField *>(static_cast<STUnitMember *>(pStep->pTarget))
                               : nullptr;
    if (!pStep || !pField) {
        CodeGen_Fail("a structure member without its description");
        return;
    }
    void *pw = &pSession->pHostContext;
    const WORD wType = WORD(pField->Type.wKind & ~0x100u);
    if (wType < MEMBER_SCALAR_LIMIT && wType != MEMBER_NUMERIC) {
        /* One offset per target layout: a structure value lays its members out alike on each. */
        const DWORD off = pStep->nOffsetBase + pField->nOffset;
        const DWORD adwOffsets[MEMBER_OFFSET_COPIES] = {off, off, 0, off, 0, 0, off, off};
        EmitCodeByte(pw, bOpcode);
        EmitCodeByte(pw, MEMBER_OFFSET_COPIES);
        for (DWORD dw : adwOffsets)
            CodeBuffer_EmitU32(gpCodeBuffer, dw);
        EmitCodeWord(pw, wType);
        CodeBuffer_EmitU32(gpCodeBuffer, pField->dwWord);
        CodeBuffer_EmitU32(gpCodeBuffer, 0);
        return;
    }
    const WCHAR *pszName = pStep->pszName ? pStep->pszName : u"";
    EmitCodeByte(pw, OP_MEMBER_REFERENCE_BY_NAME);
    EmitNormalisedString(pSession, pszName);
    EmitStringOperand(pSession, pszName, 0);
    EmitCodeByte(pw, bNameOpcode);
}
