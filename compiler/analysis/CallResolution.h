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

/* The kind a named call makes of a current step, or 0 when the case does not take it. */
inline int NamedCallKind(int nKind)
{
    switch (nKind) {
    case 55: return 147;
    case 77: case 110: case 111: case 122: return 81;
    case 79: case 120: return nKind;
    case 154: return 155;
    default: return 0;
    }
}

/* The kinds of step whose value a call may apply to. */
inline bool bValueKind(int nKind)
{
    return (nKind >= 8 && nKind <= 11) || nKind == 48 || nKind == 51 || nKind == 52 || nKind == 95 ||
           (nKind >= 149 && nKind <= 151);
}

/* Whether some candidate's current step is of a kind the test takes.  Every call's analysis
 * asks both call cases after its own case, and nearly every call (a host routine's, resolved
 * by then) has no candidate either takes: this walk, inline in the caller, keeps their frames
 * and walks out of it. */
template <typename Test>
inline bool bSomeCandidate(const CXResolutionResult *pResult, Test bTakes)
{
    for (int i = 0; i < pResult->CandidateCount(); ++i) {
        const CXPathComponentList *pList = pResult->Candidate(i);
        const STPathComponent *pStep = pList ? pList->Current() : nullptr;
        if (pStep && bTakes(pStep->nKind))
            return true;
    }
    return false;
}

/* The named call case on one candidate's current step, which it takes (NamedCallKind nonzero):
 * the arguments typed, then taken by the step, which becomes a call of its new kind (bOptionA:
 * the path is written or taken as a reference). */
void TakeNamedCall(CXCompileSession *pSession, CXPathComponentList *pList, STPathComponent *pStep, CNod *pCall,
                   BOOL bOptionA);
/* The two cases' walks over the candidates (out of line: reached only when one applies). */
void ResolveNamedCalls(CXCompileSession *pSession, CXResolutionResult *pResult, CNod *pCall);
void ResolveValueCalls(CXCompileSession *pSession, CXResolutionResult *pResult, CNod *pCall);

/* Arguments after a name that is called (the link whose second child is the argument list). */
inline void ResolveNamedCall(CXCompileSession *pSession, CXResolutionResult *pResult, CNod *pCall)
{
    if (bSomeCandidate(pResult, [](int nKind) { return NamedCallKind(nKind) != 0; }))
        ResolveNamedCalls(pSession, pResult, pCall);
}
/* Arguments after a value: a routine value (type 61) is called. */
inline void ResolveValueCall(CXCompileSession *pSession, CXResolutionResult *pResult, CNod *pCall)
{
    if (bSomeCandidate(pResult, bValueKind))
        ResolveValueCalls(pSession, pResult, pCall);
}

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
