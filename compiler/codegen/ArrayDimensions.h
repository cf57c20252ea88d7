/*
 * The dimension list of an array allocation or declaration: each dimension's expression is typed
 * and compiled by value, so the machine finds the sizes on its stack.  A dimension must be an
 * integer (or of a type only known when the program runs), and an array has at most ten.
 */
#ifndef KP_COMPILER_ARRAYDIMENSIONS_H
#define KP_COMPILER_ARRAYDIMENSIONS_H

#include "vmtree.h"
#include "windows.h"

class CXCompileSession;

enum : DWORD {
    ARRAY_DIMENSION_LIMIT = 10,
    MSG_TOO_MANY_DIMENSIONS = 112,
    MSG_DIMENSION_NOT_INTEGER = 116,
};

/* Compiles the chain of dimension cells (expression in the first link, next cell in the
 * second) and answers how many it compiled, or 0 after message 112 (an eleventh dimension,
 * insert 10) or 116 (a dimension that is not an integer), both at the expression. */
DWORD CompileArrayDimensions(CXCompileSession *pSession, CNod *pFirst);

#endif /* KP_COMPILER_ARRAYDIMENSIONS_H */
