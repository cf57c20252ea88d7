/*
 * The resolution cases of a call's argument list and of an extraction between bounds: what a
 * candidate becomes when arguments follow its current step (a named call, or a call applied
 * to a routine value), and when a double-bracket extraction follows it.  Like every case they
 * work inside the element step's open cycle: each looks at the previous candidates, rewrites
 * or extends the ones it takes and keeps them (KeepCandidate); a candidate a case does not take
 * is left for the next case.
 *
 * Extraction bounds: the bound node's first child names the form (349 "sur": a start and a
 * length; 357 "à": a start and an end, either may be absent; 408: one position), its second
 * and third children are the operands.
 *
 *   form 1  one position          form 4  start and length
 *   form 2  start only            form 5  start and end
 *   form 3  end only              form 0  nothing (357 without operands; any other node)
 */
#ifndef KP_COMPILER_CALLRESOLUTION_H
#define KP_COMPILER_CALLRESOLUTION_H

#include "analysis/ResolutionResult.h"

#include "vmtree.h"

class CXCompileSession;

enum : int {
    PC_VALUE_CALL = 160,      /* a call applied to a routine value */
    PC_METHOD_BY_NAME_CALL = 158, /* a call on an instance, to the method found by name */
    PC_EXTRACT = 80,          /* an extraction between bounds */
    PC_EXTRACT_PREFIX = 96,   /* the one-operand prefix before some extractions and properties */
};

/* Arguments after a name that is called (the link whose second child is the argument list). */
void ResolveNamedCall(CXCompileSession *pSession, CXResolutionResult *pResult, CNod *pCall);
/* Arguments after a value: a routine value (type 61) is called. */
void ResolveValueCall(CXCompileSession *pSession, CXResolutionResult *pResult, CNod *pCall);

/* The bounds of an extraction: the message that explains bad operands (one reference), or
 * null; the form and the two operand nodes in the outputs. */
IXCompileMessage *AnalyseExtractionBounds(CXCompileSession *pSession, CNod *pNode, int *pnForm, CNod **ppFirst,
                                          CNod **ppSecond);
/* The double-bracket extraction (node 274's operand node) at the position (the element's
 * leaf). */
void ResolveExtractionStep(CXCompileSession *pSession, CXResolutionResult *pResult, CNod *pNode,
                           const CLeaf *pPosition);
/* A descriptor with attributes (node 511: the attribute and its chain): each kind-135 candidate
 * whose attributes parse becomes a kind-153 step of type 111 carrying them, and is kept. */
void ResolveDescriptorAttributes(CXCompileSession *pSession, CXResolutionResult *pResult, CNod *pNode,
                                 const CLeaf *pPosition);

#endif /* KP_COMPILER_CALLRESOLUTION_H */
