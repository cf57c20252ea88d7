/*
 * Statements that write a value into a path: the assignment "x = v" (305), the compound forms
 * "+=" (278) and "-=" (279), "++" (280) and "--" (281), "<=" (287) and "<-" (506) standing as
 * statements, and the statement of two paths (460).  The target is analysed into a candidate
 * list and written through the final forms of a path (PathFinalForms.h); the value is typed by
 * the session's slot 25 and compiled by the expression compiler.
 *
 * CompileAssignment and CompileAssignArrow are also the initial values of declarations
 * (VariableDeclarations.h) and may serve any statement that writes a variable: counted loops
 * and iterations call them with a target node and a value node of their own.
 */
#ifndef KP_COMPILER_ASSIGNMENTS_H
#define KP_COMPILER_ASSIGNMENTS_H

#include "vmtree.h"
#include "windows.h"

class CXCompileSession;

enum : DWORD {
    MSG_INCREMENT_NOT_NUMERIC = 507,
    MSG_DECREMENT_NOT_NUMERIC = 530,
    MSG_LESS_EQUAL_TARGET = 552,
    MSG_ARROW_TARGET = 553,
    MSG_VALUE_WITHOUT_TYPE = 610,
    /* Store flags the declarations pass for an initial value. */
    STORE_FLAG_INITIAL_VALUE = 0x200000,
};

/* target = value: the value checked against the target's type, then written through the
 * target's reference with the store flags (the statement passes 0). */
void CompileAssignment(CXCompileSession *pSession, CNod *pTarget, CNod *pValue, DWORD dwStoreFlags);
/* target += value (278, with a further operand or null) and target -= value (279). */
void CompileCompoundAssignment(CXCompileSession *pSession, CNod *pTarget, CNod *pValue, DWORD dwStatementKind,
                               CNod *pFurther);
/* target++ (280) and target-- (281): numeric targets only. */
void CompileIncrementStatement(CXCompileSession *pSession, CNod *pStatement, DWORD dwStatementKind);
/* target <= value (287): the value as a reference; target <- value (506): the value itself. */
void CompileAssignLessEqual(CXCompileSession *pSession, CNod *pTarget, CNod *pValue, const CLeaf *pPosition);
void CompileAssignArrow(CXCompileSession *pSession, CNod *pTarget, CNod *pValue, const CLeaf *pPosition);

/* Statement generators of the dispatch (StatementDispatch.h). */
void CompileAssignmentStatement(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);
void CompileCompoundAssignmentStatement(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);
void CompileIncrementStatement(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);
void CompileAssignLessEqualStatement(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);
void CompileAssignArrowStatement(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);
/* target <=> target (460): both references, then opcode 249. */
void CompilePathPairStatement(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);

#endif /* KP_COMPILER_ASSIGNMENTS_H */
