/*
 * Signature compilation and path emission as far as they exist today.  The routine signature
 * and the path and call emitters come with their own generators; until then
 * these compile what needs no generator (nothing) and fail the unit for anything else, so that
 * no unit is ever handed out with a construct silently left out.
 */
#ifndef KP_COMPILER_CODEGENINTERIMS_H
#define KP_COMPILER_CODEGENINTERIMS_H

#include "codegen/StatementDispatch.h"

#include "windows.h"

class CXCompileSession;
class CXPathComponentList;
struct CLeaf;
struct CNod;

enum : DWORD { NODE_CONSTANT_ELEMENT = 401 };

/* The routine header (the root's child 1): nothing without one, else the unit fails. */
void DeclareRoutineSignature(CXCompileSession *pSession, CNod *pRoutineNode);
/* Path emission: a path inside an expression (the value or, with flag bit 0, the reference of
 * its candidate list) and the argument form of "&" before a path.  Each fails the unit until
 * the path emitter exists. */
void EmitPathValue(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags);
void EmitPathArgumentForm(CXCompileSession *pSession, CXPathComponentList *pList, const CLeaf *pPosition);

#endif /* KP_COMPILER_CODEGENINTERIMS_H */
