/*
 * What the code generators share before it has a home of its own: the node kind of a constant
 * element.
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

#endif /* KP_COMPILER_CODEGENINTERIMS_H */
