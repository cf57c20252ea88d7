/*
 * What statement, signature and expression compilation do until their generators come (see
 * CodegenInterims.h).
 */
#include "codegen/CodegenInterims.h"

#include "analysis/ConstantNodeType.h"
#include "codegen/CodeBufferOps.h"
#include "codegen/CompileSession.h"
#include "codegen/ConstantEmitter.h"

#include "VmValue.h"
#include "vmtree.h"

namespace {

DWORD KindOf(const CNod *pNode)
{
    return pNode && pNode->pChild1 && pNode->pChild1->pLeaf ? pNode->pChild1->pLeaf->dwKind : 0;
}

} // namespace

CNod *CompileStatement(CXCompileSession *, CNod *pListNode)
{
    if (!pListNode)
        return nullptr;
    const CNod *pStatement = pListNode->pChild1;
    if (pStatement && pStatement->pChild1)
        CodeGen_Fail("statement not compiled yet");
    return pListNode->pChild2;
}

int CompileStatementBlock(CXCompileSession *pSession, CNod *pList, DWORD, int)
{
    while (pList && pList->pChild1)
        pList = CompileStatement(pSession, pList);
    return 1;
}

void DeclareRoutineSignature(CXCompileSession *, CNod *pRoutineNode)
{
    if (pRoutineNode && pRoutineNode->pChild1)
        CodeGen_Fail("routine header not compiled yet");
}

void ResolveGotoJumps(CXCompileSession *)
{
}

void EvaluateExpression(CXCompileSession *pSession, CNod *pNode)
{
    if (KindOf(pNode) != NODE_CONSTANT_ELEMENT) {
        CodeGen_Fail("expression not compiled yet");
        return;
    }
    CXTypeDesc type = {0, 0};
    DWORD dwCode = 0;
    ConstantNodeType(pSession, pNode, &type, &dwCode);
    CXTypeDesc::Release(&type);
}

void CompileExpression(CXCompileSession *pSession, CNod *pNode, DWORD)
{
    if (KindOf(pNode) != NODE_CONSTANT_ELEMENT) {
        CodeGen_Fail("expression not compiled yet");
        return;
    }
    const CNod *pOperand = pNode->pChild2;
    CAny *pConstant = pOperand && pOperand->pLeaf ? pOperand->pLeaf->pValue : nullptr;
    EmitConstantValue(pSession, pConstant ? static_cast<CXVmValue *>(&pConstant->stValue) : nullptr,
                      pOperand ? pOperand->pLeaf : nullptr);
}
