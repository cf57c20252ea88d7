/*
 * CXResolutionResult: the candidate meanings of one path while its elements are resolved one
 * after the other, and the cycle protocol by which each element step replaces them.
 *
 * A result holds three arrays of candidate lists (each holding one reference of its list):
 * the current candidates, the previous ones (filled while a cycle is open) and the deferred
 * ones.  While a cycle is open the candidates are the previous array, otherwise the current
 * one; every reader goes through Candidates().  A step opens a cycle (BeginCycle), lets its
 * cases extend or fork the candidates and keep the survivors (KeepCandidate), and closes it
 * (EndCycle): a candidate nobody kept is released, unless its current step is of kind 112 or
 * 113 (a meaning a later step may still complete); error-free deferred candidates go first.
 *
 * The result also holds one pending message of its own.  Copies kept by the resolution cache
 * leave the cycle flag set as their mark of validity.
 */
#ifndef KP_COMPILER_RESOLUTIONRESULT_H
#define KP_COMPILER_RESOLUTIONRESULT_H

#include "analysis/PathComponent.h"

#include <cstring>

/* Candidate i of an array of candidate lists (i within the count), read in place: every
 * analysed name reads its candidates several times. */
inline CXPathComponentList *CandidateAt(const CXItemArray &a, int i)
{
    CXPathComponentList *p;
    std::memcpy(&p, a.PtrAt(i), sizeof(p));
    return p;
}

class CXResolutionResult {
public:
    CXResolutionResult();
    ~CXResolutionResult() { Clear(); }
    CXResolutionResult(const CXResolutionResult &) = delete;
    CXResolutionResult &operator=(const CXResolutionResult &) = delete;

    /* Releases every candidate and the pending message; the three arrays' storage is kept
     * for the next result of the thread (or freed). */
    void Clear();
    void BeginCycle();
    /* Keeps previous candidate i (one more reference): deferred, or in current slot i when it
     * is free, else at the end.  False when the heap refused (the candidate is then lost). */
    bool KeepCandidate(int i, BOOL bDeferred);
    void EndCycle();
    /* Holds the message as the result's pending one (releasing the one held); null clears. */
    void SetPendingError(IXCompileMessage *pMessage);
    /* The candidate the path stands for, or null; no reference is added. */
    CXPathComponentList *BestCandidate() const;

    /* A new candidate list with the result's flags, appended to the current array; null when
     * the heap refuses. */
    CXPathComponentList *NewCandidate();
    /* A new list holding a copy of previous candidate i, appended to the current array. */
    CXPathComponentList *ForkCandidate(int i);
    /* Replaces the current candidates by copies of the source's, each current step placed at
     * the position (8 bytes; null: zeros).  False when the heap refused. */
    bool CopyFrom(const CXResolutionResult *pSource, const void *pPosition);
    /* What CopyFrom gives for a source of one list holding the one step (its current step
     * number beside it) and no message: the current candidates replaced by one list holding a
     * copy of the step, placed at the position.  False when the heap refused. */
    bool CopyOneStep(const STPathComponent *pStep, int nStepCurrent, const void *pPosition);

    /* The candidates by the cycle rule. */
    CXItemArray &Candidates() { return bCycleOpen ? aPrevious : aCurrent; }
    const CXItemArray &Candidates() const { return bCycleOpen ? aPrevious : aCurrent; }
    int CandidateCount() const { return Candidates().GetCount(); }
    CXPathComponentList *Candidate(int i) const { return CandidateAt(Candidates(), i); }
    /* Removes candidate i of the current array, releasing it; the array is compacted when its
     * free room exceeds its second growth value. */
    void RemoveCurrent(int i);

    CXItemArray aCurrent;
    CXItemArray aPrevious;
    CXItemArray aDeferred;
    BOOL bOptionA = FALSE;
    BOOL bOptionB = FALSE;
    BOOL bOptionBit0 = FALSE;
    BOOL bOptionBit1 = FALSE;
    BOOL bNewListFlag4 = FALSE;
    IXCompileMessage *pPendingError = nullptr;
    BOOL bCycleOpen = FALSE;
    /* Set by the lookup of a lone name (RESOLVE_LONE_NAME, NameResolution.h) whose one candidate,
     * a local, is the list the cache shares: the analysis hands it out as it is. */
    BOOL bLoneLocalShared = FALSE;
};

/* When the list's current step is of kind 39, 149, 150 or 151 and its pending message is 701,
 * the message is released and cleared. */
void DropAccessError(CXPathComponentList *pList);
/* 1 when the result has a candidate (its own pending message is then dropped), or no candidate
 * but a pending message that explains it; else 0. */
int HasResult(CXResolutionResult *pResult);

#endif /* KP_COMPILER_RESOLUTIONRESULT_H */
