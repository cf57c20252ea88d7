/*
 * Signature compilation as far as it exists today.  The routine signature comes with its own
 * generator; until then this compiles what needs no generator (nothing) and fails the unit for
 * anything else, so that no unit is ever handed out with a construct silently left out.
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

#endif /* KP_COMPILER_CODEGENINTERIMS_H */
