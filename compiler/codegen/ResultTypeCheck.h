/*
 * CheckResultType: whether a value's type suits the type it is written into -- a variable of an
 * assignment, a routine's declared result.  An unsuitable value is message 502 at the value;
 * nothing else happens (the code is compiled all the same, the unit is discarded for the
 * message).  Kind 50, the type every rule accepts, never draws the message unless the value
 * is the Null literal.
 */
#ifndef KP_COMPILER_RESULTTYPECHECK_H
#define KP_COMPILER_RESULTTYPECHECK_H

#include "session/TypeDesc.h"

#include "vmtree.h"
#include "windows.h"

class CXCompileSession;

enum : DWORD {
    MSG_UNSUITABLE_VALUE = 502,
    /* Component kind of the Null literal. */
    COMPONENT_NULL_LITERAL = 70,
};

/* The check; answers true when the value was accepted (message 502 reported otherwise, unless
 * the value is of kind 50 and not the Null literal). */
bool CheckResultType(CXCompileSession *pSession, BOOL bStrict, const CXTypeDesc *pTarget, const CXTypeDesc *pValue,
                     DWORD dwComponentKind, CAny *pConstant, const CLeaf *pPosition);
/* The same check, its message placed at the first leaf of the value's node (NodePosition).  That
 * leaf is looked for only when the message is reported: an assignment checks every value it
 * writes, and nearly all of them are accepted. */
bool CheckResultTypeOfNode(CXCompileSession *pSession, BOOL bStrict, const CXTypeDesc *pTarget,
                           const CXTypeDesc *pValue, DWORD dwComponentKind, CAny *pConstant, const CNod *pValueNode);
/* The check of an assignment (not strict) by the target's kind alone: without strictness the
 * rules read no more of the target than its kind, so an assignment need not make the target's
 * descriptor; and they refuse only values of the two object kinds 135 and 136, so any other
 * value (nearly all of them) is accepted here without the rules' call. */
[[gnu::always_inline]] inline bool CheckAssignedValue(CXCompileSession *pSession, WORD wTargetKind,
                                                      const CXTypeDesc *pValue, DWORD dwComponentKind,
                                                      CAny *pConstant, const CNod *pValueNode)
{
    const WORD wValue = WORD(pValue->wKind & TYPEKIND_MASK);
    if (wValue != 135 && wValue != 136)
        return true;
    const CXTypeDesc target = {wTargetKind, 0};
    return CheckResultTypeOfNode(pSession, FALSE, &target, pValue, dwComponentKind, pConstant, pValueNode);
}

#endif /* KP_COMPILER_RESULTTYPECHECK_H */
