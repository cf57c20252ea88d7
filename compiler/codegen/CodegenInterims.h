/*
 * Signature and expression compilation as far as they exist today.  The routine signature,
 * GOTO resolution and the expression compiler come with their own generators; until then these
 * compile what needs no generator (nothing, a literal) and fail the unit for anything else, so
 * that no unit is ever handed out with a construct silently left out.
 */
#ifndef KP_COMPILER_CODEGENINTERIMS_H
#define KP_COMPILER_CODEGENINTERIMS_H

#include "codegen/StatementDispatch.h"

#include "windows.h"

class CXCompileSession;
struct CNod;

enum : DWORD { NODE_CONSTANT_ELEMENT = 401 };

/* The routine header (the root's child 1): nothing without one, else the unit fails. */
void DeclareRoutineSignature(CXCompileSession *pSession, CNod *pRoutineNode);
/* Resolution of the routine's GOTO jumps: nothing to resolve yet. */
void ResolveGotoJumps(CXCompileSession *pSession);
/* Expression typing and compilation: a literal (node 401 whose child 2 holds the constant, or
 * an operand node holding a constant node) goes through EmitConstantValue; anything else fails
 * the unit. */
void EvaluateExpression(CXCompileSession *pSession, CNod *pNode);
void CompileExpression(CXCompileSession *pSession, CNod *pNode, DWORD dwFlags);

#endif /* KP_COMPILER_CODEGENINTERIMS_H */
