/*
 * The resolution cases of a bracketed index list (node kind 273) after a path step: an index
 * on a value table or a named item, and an index by the indexed value's type.  Each case looks
 * at every candidate of the element step's open cycle, appends the indexing step to the ones
 * it takes and keeps them.
 *
 * An index list is a chain of cells (the expression, then the next cell); a cell without
 * expression ends it.  The form of an index (nValue of the step that takes it):
 *   1 one index    2 start only (357)    3 end only (357)    4 start and length (349)
 *   5 start and end (357)    6 an empty argument path    7 two indexes
 */
#ifndef KP_COMPILER_INDEXRESOLUTION_H
#define KP_COMPILER_INDEXRESOLUTION_H

#include "analysis/ResolutionResult.h"

#include "vmtree.h"

class CXCompileSession;

enum : int {
    PC_INDEXED = 54,          /* an indexed element */
    PC_INDEXED_TEXT = 141,    /* a character or a range of an integer-indexed value */
    PC_ASSOCIATIVE_INDEX = 181, /* an element of an associative array */
};

/* The element step of node 273 (the link): nonzero when a candidate survived; else the pending
 * message is 512 (an empty list) or 511. */
int ResolveIndexList(CXCompileSession *pSession, CNod *pLink, CXResolutionResult *pResult);
/* Sets the index form of the candidate's current step from the list (its message, if any,
 * attached to the candidate) and answers it. */
int ClassifyIndexForm(CXCompileSession *pSession, CXPathComponentList *pList, CNod *pIndexes, const CLeaf *pPosition);

#endif /* KP_COMPILER_INDEXRESOLUTION_H */
