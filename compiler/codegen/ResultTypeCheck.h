/*
 * CheckResultType: whether a value's type suits the type it is written into -- a variable of an
 * assignment, a routine's declared result.  An unsuitable value is message 502 at the value;
 * nothing else happens (the code is compiled all the same, the unit is discarded for the
 * message).  Kind 50, the type every rule accepts, never draws the message unless the value
 * is the Null literal.
 */
#ifndef KP_COMPILER_RESULTTYPECHECK_H
#define KP_COMPILER_RESULTTYPECHECK_H

#include "analysis/TypeDesc.h"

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

#endif /* KP_COMPILER_RESULTTYPECHECK_H */
