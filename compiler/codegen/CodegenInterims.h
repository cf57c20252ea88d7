/*
 * Statement, signature and expression compilation as far as they exist today.  The statement
 * dispatch, the routine signature, GOTO resolution and the expression compiler come with their
 * own generators; until then these compile what needs no generator (nothing, an empty
 * statement, a literal) and fail the unit for anything else, so that no unit is ever handed out
 * with a construct silently left out.
 */
#ifndef KP_COMPILER_CODEGENINTERIMS_H
#define KP_COMPILER_CODEGENINTERIMS_H

#include "windows.h"

class CXCompileSession;
struct CNod;

enum : DWORD { NODE_CONSTANT_ELEMENT = 401 };

/* A statement list (list nodes {statement, next}): a null or empty list and empty statements
 * compile to nothing; any other statement fails the unit. */
int CompileStatementBlock(CXCompileSession *pSession, CNod *pList, DWORD dwBlockKind, int nEndLine);
/* One statement of a list node; answers the next list node. */
CNod *CompileStatement(CXCompileSession *pSession, CNod *pListNode);
/* The routine header (the root's child 1): nothing without one, else the unit fails. */
void DeclareRoutineSignature(CXCompileSession *pSession, CNod *pRoutineNode);
/* Resolution of the routine's GOTO jumps: nothing to resolve yet. */
void ResolveGotoJumps(CXCompileSession *pSession);
/* Expression typing and compilation: a literal (node 401 whose child 2 holds the constant)
 * goes through EmitConstantValue; anything else fails the unit. */
void EvaluateExpression(CXCompileSession *pSession, CNod *pNode);
void CompileExpression(CXCompileSession *pSession, CNod *pNode, DWORD dwFlags);

#endif /* KP_COMPILER_CODEGENINTERIMS_H */
