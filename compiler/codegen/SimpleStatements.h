/*
 * Simple statements that act on a value or a path without writing it: STOP with a condition
 * (375), declarations typed by their value (4142, 4143), "libérer" (314) and the attribute
 * statement (289).  Each is a statement generator of the dispatch (StatementDispatch.h).
 */
#ifndef KP_COMPILER_SIMPLESTATEMENTS_H
#define KP_COMPILER_SIMPLESTATEMENTS_H

#include "vmtree.h"

class CXCompileSession;

void CompileValueDeclaration(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);
void CompileConditionalStop(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);
void CompileDeleteStatement(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);
void CompileAttributeStatement(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);

#endif /* KP_COMPILER_SIMPLESTATEMENTS_H */
