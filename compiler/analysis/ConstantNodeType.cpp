/*
 * The type of a constant node (see ConstantNodeType.h).
 */
#include "analysis/ConstantNodeType.h"

#include "codegen/CompileSession.h"

#include "VmValue.h"
#include "vmtree.h"

CXVmValue *ConstantNodeType(CXCompileSession *pSession, CNod *pNode, CXTypeDesc *pType, DWORD *pdwCode)
{
    const CNod *pOperand = pNode ? pNode->pChild2 : nullptr;
    CAny *pConstant = pOperand && pOperand->pLeaf ? pOperand->pLeaf->pValue : nullptr;
    CXVmValue *pValue = pConstant ? static_cast<CXVmValue *>(&pConstant->stValue) : nullptr;
    DWORD dwCode = pValue ? pValue->nCode() : 0;
    /* Only a text's code depends on the string mode: the session is asked for texts alone. */
    if ((dwCode == 16 || dwCode == 110) && pSession && pSession->IsAnsiStringMode())
        dwCode = dwCode == 16 ? 19 : 18;
    CXTypeDesc::Release(pType);
    pType->wKind = static_cast<WORD>(dwCode);
    pType->payload = 0;
    *pdwCode = dwCode;
    return pValue;
}
