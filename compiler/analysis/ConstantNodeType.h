/*
 * ConstantNodeType: the type of a constant node, read from the value attached to its first
 * operand.  Its type code is the value's low type byte, read as 19 for 16 and as 18 for 110
 * when the session compiles 8-bit strings; the descriptor gets that kind with payload 0.
 *
 * Inline: every literal typed asks it, and what it does is a few loads and stores beside the
 * call; only a text's code, which depends on the session's string mode, is answered out of line.
 */
#ifndef KP_COMPILER_CONSTANTNODETYPE_H
#define KP_COMPILER_CONSTANTNODETYPE_H

#include "session/TypeDesc.h"

#include "VmValue.h"
#include "vmtree.h"

class CXCompileSession;

/* A text's type code (16 or 110) as the session's string mode reads it. */
DWORD ConstantTextCode(CXCompileSession *pSession, DWORD dwCode);

/* Answers the constant value (null when the node carries none: the outputs are then kind 0). */
inline CXVmValue *ConstantNodeType(CXCompileSession *pSession, CNod *pNode, CXTypeDesc *pType, DWORD *pdwCode)
{
    const CNod *pOperand = pNode ? pNode->pChild2 : nullptr;
    CAny *pConstant = pOperand && pOperand->pLeaf ? pOperand->pLeaf->pValue : nullptr;
    CXVmValue *pValue = pConstant ? static_cast<CXVmValue *>(&pConstant->stValue) : nullptr;
    DWORD dwCode = pValue ? pValue->nCode() : 0;
    if (dwCode == 16 || dwCode == 110)
        dwCode = ConstantTextCode(pSession, dwCode);
    /* A descriptor without a payload (nearly every one asked here) has nothing to give back:
     * the kind's test is paid only by one that holds one. */
    if (pType->payload)
        CXTypeDesc::Release(pType);
    pType->wKind = static_cast<WORD>(dwCode);
    pType->payload = 0;
    *pdwCode = dwCode;
    return pValue;
}

#endif /* KP_COMPILER_CONSTANTNODETYPE_H */
