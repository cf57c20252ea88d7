/*
 * Operand emitters of path steps: the operand expressions that a step of kinds 80, 122 and 141
 * carries by its operand form (nValue), the code of a step that refers to the argument being
 * compiled (kind 122), and the access to a member inside a structure value (kinds 48 and 51).
 *
 * Operand forms: 0 and 6 none; 1 one operand, the first word of pTarget; 2 and 3 one operand,
 * pTarget itself; 4 and 5 two, pTarget and pOperand; 7 two, the first word of pTarget and the
 * first word of the block that the second word of pTarget points to.
 */
#ifndef KP_COMPILER_OPERANDFORMS_H
#define KP_COMPILER_OPERANDFORMS_H

#include "windows.h"

class CXCompileSession;
class CXPathComponentList;

enum : DWORD { MSG_ARGUMENT_INDEX_OUTSIDE_CALL = 213 };

/* The current step's operands in their order, and in the reversed order (forms 4 and 5 swap;
 * form 7 and the forms without operand compile nothing). */
void CompileComponentOperands(CXCompileSession *pSession, CXPathComponentList *pList);
void CompileComponentOperandsReversed(CXCompileSession *pSession, CXPathComponentList *pList);
/* A kind-122 step: form 1 its operand and 7 40 (7 41 with flag bit 0); the other forms up to 6
 * their operands, then 7 43..48 and the index of the argument being compiled (message 213
 * outside an argument list). */
void EmitOperandForm(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlag);
/* A member of a structure value: scalars below type 28 (13 excepted) by their offsets with the
 * byte opcode; anything else by name, opcode 99 then nameOpcode. */
void EmitMemberAccess(CXCompileSession *pSession, CXPathComponentList *pList, BYTE bOpcode, BYTE bNameOpcode);

#endif /* KP_COMPILER_OPERANDFORMS_H */
