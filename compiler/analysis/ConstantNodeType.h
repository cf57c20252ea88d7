/*
 * ConstantNodeType: the type of a constant node, read from the value attached to its first
 * operand.  Its type code is the value's low type byte, read as 19 for 16 and as 18 for 110
 * when the session compiles 8-bit strings; the descriptor gets that kind with payload 0.
 */
#ifndef KP_COMPILER_CONSTANTNODETYPE_H
#define KP_COMPILER_CONSTANTNODETYPE_H

#include "analysis/TypeDesc.h"

class CXCompileSession;
struct CNod;
struct CXVmValue;

/* Answers the constant value (null when the node carries none: the outputs are then kind 0). */
CXVmValue *ConstantNodeType(CXCompileSession *pSession, CNod *pNode, CXTypeDesc *pType, DWORD *pdwCode);

#endif /* KP_COMPILER_CONSTANTNODETYPE_H */
