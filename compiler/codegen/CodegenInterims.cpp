/*
 * What signature and expression compilation do until their generators come (see
 * CodegenInterims.h).
 */
#include "codegen/CodegenInterims.h"

#include "analysis/ConstantNodeType.h"
#include "codegen/CodeBufferOps.h"
#include "codegen/CompileSession.h"
#include "codegen/ConstantEmitter.h"
#include "frontend/TokenCodes.h"

#include "VmValue.h"
#include "vmtree.h"

namespace {

DWORD KindOf(const CNod *pNode)
{
    return pNode && pNode->pChild1 && pNode->pChild1->pLeaf ? pNode->pChild1->pLeaf->dwKind : 0;
}

/* The constant node of a literal, or null: a 401 node itself, or the one that an operand node
 * holds (operand := [OPERAND, [401, value leaf]], as the parser writes a literal). */
CNod *LiteralNode(CNod *pNode)
{
    if (KindOf(pNode) == NODE_CONSTANT_ELEMENT)
        return pNode;
    if (KindOf(pNode) == tok::OPERAND && KindOf(pNode->pChild2) == NODE_CONSTANT_ELEMENT)
        return pNode->pChild2;
    return nullptr;
}

} // namespace

void DeclareRoutineSignature(CXCompileSession *, CNod *pRoutineNode)
{
    if (pRoutineNode && pRoutineNode->pChild1)
        CodeGen_Fail("routine header not compiled yet");
}

void ResolveGotoJumps(CXCompileSession *)
{
}

void EvaluateExpression(CXCompileSession *pSession, CNod *pExpression)
{
    CNod *pNode = LiteralNode(pExpression);
    if (!pNode) {
        CodeGen_Fail("expression not compiled yet");
        return;
    }
    CXTypeDesc type = {0, 0};
    DWORD dwCode = 0;
    ConstantNodeType(pSession, pNode, &type, &dwCode);
    CXTypeDesc::Release(&type);
}

void CompileExpression(CXCompileSession *pSession, CNod *pExpression, DWORD)
{
    CNod *pNode = LiteralNode(pExpression);
    if (!pNode) {
        CodeGen_Fail("expression not compiled yet");
        return;
    }
    const CNod *pOperand = pNode->pChild2;
    CAny *pConstant = pOperand && pOperand->pLeaf ? pOperand->pLeaf->pValue : nullptr;
    EmitConstantValue(pSession, pConstant ? static_cast<CXVmValue *>(&pConstant->stValue) : nullptr,
                      pOperand ? pOperand->pLeaf : nullptr);
}
