/*
 * Resolution results and their candidate cycles (see ResolutionResult.h).
 */
#include "analysis/ResolutionResult.h"

#include "vmcompiler.h"
#include "KeptMemory.h"

#include <cstring>
#include <new>

namespace {

enum : DWORD { CANDIDATE_GROW_BY = 2, CANDIDATE_HINT = 30 };

CXPathComponentList *ListAt(const CXItemArray &a, int i) { return CandidateAt(a, i); }

/* A candidate array's slot written, and a candidate appended, in place: the arrays hold
 * pointers, which the compiler stores itself where the array's calls would copy them as
 * items of any size. */
void SetListAt(CXItemArray &a, int i, CXPathComponentList *p) { std::memcpy(a.PtrAt(i), &p, sizeof(p)); }

bool bAppendList(CXItemArray &a, CXPathComponentList *p)
{
    void *pSlot = a.AppendSlot();
    if (!pSlot)
        return false;
    std::memcpy(pSlot, &p, sizeof(p));
    return true;
}

/* Candidate arrays of this thread's finished results, kept emptied with their storage.  Every
 * analysed name makes a result whose arrays start empty, and the first candidate (a cached
 * meaning copied in, the cycle's move to the previous array) cost a small allocation and its
 * release each time.  Kept storage is poisoned for the address sanitizer. */
struct STCandidateArrayPool {
    enum : int {
        KEPT_ARRAYS = 64,
        KEPT_CAPACITY = 8, /* a larger block goes back to the heap */
    };
    CXItemArray *apKept[KEPT_ARRAYS] = {};
    int nKept = 0;
    bool bClosed = false; /* the thread is ending: storage given back from now on is freed */

    ~STCandidateArrayPool()
    {
        bClosed = true;
        for (CXItemArray *p : apKept) {
            if (p && p->bHasStorage())
                TakeUnpoisoned(p->PtrAt(0), size_t(p->GetCapacity()) * p->GetItemSize());
            delete p;
        }
    }
    /* Hands kept storage to an array that has none. */
    void Lend(CXItemArray &a)
    {
        if (nKept == 0 || a.bHasStorage())
            return;
        CXItemArray &kept = *apKept[--nKept];
        TakeUnpoisoned(kept.PtrAt(0), size_t(kept.GetCapacity()) * kept.GetItemSize());
        a.TakeFrom(kept);
        a.Empty();
    }
    /* Takes the storage of an array whose candidates were released (the array is left empty,
     * without storage), or frees it.  The storage moves with its stale count, which Lend clears
     * once the storage is in its new array: a move reads count and capacity as one word, and
     * reading it right after the count alone was written stalls the processor until that
     * write has reached the cache (two moves follow each other closely, a write does not). */
    void Keep(CXItemArray &a)
    {
        if (!a.bHasStorage()) {
            a.Empty();
            return;
        }
        if (bClosed || nKept == KEPT_ARRAYS || a.GetCapacity() > KEPT_CAPACITY) {
            a.Free();
            return;
        }
        CXItemArray *&pSlot = apKept[nKept];
        if (!pSlot)
            pSlot = new (std::nothrow) CXItemArray(sizeof(void *), CANDIDATE_GROW_BY, CANDIDATE_HINT);
        if (!pSlot) {
            a.Free();
            return;
        }
        pSlot->TakeFrom(a);
        KeepPoisoned(pSlot->PtrAt(0), size_t(pSlot->GetCapacity()) * pSlot->GetItemSize());
        ++nKept;
    }
};

thread_local STCandidateArrayPool tArrayPool;

/* Releases every candidate; the array keeps its storage. */
void ReleaseCandidates(CXItemArray &a)
{
    for (int i = 0; i < a.GetCount(); ++i)
        if (CXPathComponentList *p = ListAt(a, i))
            p->Release();
    a.Empty();
}

/* Releases every candidate and gives the storage back to the pool (see Keep). */
void ReleaseAll(CXItemArray &a)
{
    for (int i = 0; i < a.GetCount(); ++i)
        if (CXPathComponentList *p = ListAt(a, i))
            p->Release();
    tArrayPool.Keep(a);
}

void CompactWhenRoomy(CXItemArray &a)
{
    if (a.GetCapacity() - a.GetCount() > int(a.GetHint()))
        a.Compact();
}

bool bDeferredKind(int nKind) { return nKind == PC_DEFERRED_A || nKind == PC_DEFERRED_B; }

} // namespace

CXResolutionResult::CXResolutionResult()
    : aCurrent(sizeof(void *), CANDIDATE_GROW_BY, CANDIDATE_HINT),
      aPrevious(sizeof(void *), CANDIDATE_GROW_BY, CANDIDATE_HINT),
      aDeferred(sizeof(void *), CANDIDATE_GROW_BY, CANDIDATE_HINT)
{
    /* The previous array is only used once a cycle opens (BeginCycle lends it then): a plain
     * name never opens one. */
    tArrayPool.Lend(aCurrent);
}

void CXResolutionResult::Clear()
{
    /* The previous and deferred arrays of most results never held anything (a plain name opens
     * no cycle): nothing to release or keep then. */
    ReleaseAll(aCurrent);
    if (aPrevious.GetCount() || aPrevious.bHasStorage())
        ReleaseAll(aPrevious);
    if (aDeferred.GetCount() || aDeferred.bHasStorage())
        ReleaseAll(aDeferred);
    if (pPendingError)
        pPendingError->Release();
    pPendingError = nullptr;
}

void CXResolutionResult::BeginCycle()
{
    /* The previous array of a closed cycle is always empty: the current candidates move there
     * and their slots stay, empty, so that a kept candidate can go back to its own place. */
    if (aCurrent.GetCount() > 0)
        tArrayPool.Lend(aPrevious);
    for (int i = 0; i < aCurrent.GetCount(); ++i) {
        CXPathComponentList *p = ListAt(aCurrent, i);
        if (p)
            p->nListFlags &= ~LIST_FLAG_CHANGED;
        if (!bAppendList(aPrevious, p)) {
            /* Without room to move it the candidate is dropped, never lost twice. */
            if (p)
                p->Release();
        }
        SetListAt(aCurrent, i, nullptr);
    }
    bCycleOpen = TRUE;
}

bool CXResolutionResult::KeepCandidate(int i, BOOL bDeferred)
{
    if (i < 0 || i >= aPrevious.GetCount())
        return false;
    CXPathComponentList *p = ListAt(aPrevious, i);
    if (!p)
        return false;
    if (bDeferred) {
        if (!bAppendList(aDeferred, p))
            return false;
    } else if (i < aCurrent.GetCount() && !ListAt(aCurrent, i)) {
        SetListAt(aCurrent, i, p);
    } else if (!bAppendList(aCurrent, p)) {
        return false;
    }
    p->AddRef();
    return true;
}

void CXResolutionResult::EndCycle()
{
    bCycleOpen = FALSE;
    for (int i = 0; i < aCurrent.GetCount();) {
        if (!ListAt(aCurrent, i)) {
            aCurrent.RemoveAt(i, 1);
            CompactWhenRoomy(aCurrent);
        } else {
            ++i;
        }
    }
    int nFront = 0;
    for (int i = 0; i < aDeferred.GetCount(); ++i) {
        CXPathComponentList *p = ListAt(aDeferred, i);
        void *pSlot = p->pPendingError ? aCurrent.AppendPtr(p) : aCurrent.InsertAt(&p, nFront++);
        if (!pSlot)
            p->Release();
    }
    aDeferred.Empty();
    for (int i = 0; i < aPrevious.GetCount(); ++i) {
        CXPathComponentList *p = ListAt(aPrevious, i);
        if (!p)
            continue;
        if (bDeferredKind(p->CurrentKind()) && bAppendList(aCurrent, p))
            continue;
        p->Release();
    }
    aPrevious.Empty();
}

void CXResolutionResult::SetPendingError(IXCompileMessage *pMessage)
{
    if (pMessage)
        pMessage->AddRef();
    if (pPendingError)
        pPendingError->Release();
    pPendingError = pMessage;
}

CXPathComponentList *CXResolutionResult::BestCandidate() const
{
    const CXItemArray &a = Candidates();
    const int n = a.GetCount();
    if (n == 0)
        return nullptr;
    int nFirst = -1;
    for (int i = 0; i < n; ++i) {
        CXPathComponentList *p = ListAt(a, i);
        if (!p || p->pPendingError)
            continue;
        if (!bDeferredKind(p->CurrentKind()))
            return p;
        if (nFirst < 0)
            nFirst = i;
    }
    if (nFirst < 0)
        nFirst = 0;
    for (int i = 0; i < n; ++i) {
        CXPathComponentList *p = ListAt(a, i);
        if (i == nFirst || !p || !p->pPendingError)
            continue;
        IXCompileMessage *pMessage = p->pPendingError;
        if ((pMessage->GetCategory() & 0xFFFF0000) == 0x10000 || pMessage->GetNumber() != 307)
            return p;
    }
    return ListAt(a, nFirst);
}

CXPathComponentList *CXResolutionResult::NewCandidate()
{
    CXPathComponentList *p = CXPathComponentList::New(bOptionA, bOptionB, bNewListFlag4);
    if (!p)
        return nullptr;
    if (!bAppendList(aCurrent, p)) {
        p->Release();
        return nullptr;
    }
    return p;
}

CXPathComponentList *CXResolutionResult::ForkCandidate(int i)
{
    if (i < 0 || i >= aPrevious.GetCount() || !ListAt(aPrevious, i))
        return nullptr;
    CXPathComponentList *p = NewCandidate();
    if (!p)
        return nullptr;
    p->CopyFrom(ListAt(aPrevious, i));
    DropAccessError(p);
    return p;
}

namespace {

/* Whether a list is one plain step, current, without a message: copied as the one-step list a
 * known plain name is handed out as. */
bool bPlainOneStep(const CXPathComponentList *pList)
{
    if (pList->Count() != 1 || pList->nCurrent != 0 || pList->pPendingError)
        return false;
    const STPathComponent *pStep = pList->At(0);
    return !pStep->pPairs && !pStep->stAttributes.pList;
}

/* A new current candidate of the result holding a copy of a plain step, current and placed at
 * the position (null: zeros), its words written straight into the list's slot, with the flags
 * NewCandidate gives; false when the heap refused. */
[[gnu::always_inline]] inline bool bAppendOneStepCopy(CXResolutionResult *pResult, const STPathComponent *pStep,
                                                      const void *pPosition)
{
    CXPathComponentList *p =
        CXPathComponentList::NewOneStepCopy(pStep, pPosition, pResult->bOptionA, pResult->bOptionB);
    if (!p)
        return false;
    if (pResult->bNewListFlag4)
        p->nListFlags |= LIST_FLAG_THIRD;
    if (!bAppendList(pResult->aCurrent, p)) {
        p->Release();
        return false;
    }
    return true;
}

} // namespace

bool CXResolutionResult::CopyFrom(const CXResolutionResult *pSource, const void *pPosition)
{
    ReleaseCandidates(aCurrent);
    if (pPendingError)
        pPendingError->Release();
    pPendingError = nullptr;
    bool bOk = true;
    const CXItemArray &source = pSource->aCurrent;
    for (int i = 0; i < source.GetCount(); ++i) {
        const CXPathComponentList *pFrom = ListAt(source, i);
        if (!pFrom)
            continue;
        if (bPlainOneStep(pFrom)) {
            if (!bAppendOneStepCopy(this, pFrom->At(0), pPosition))
                return false;
            continue;
        }
        CXPathComponentList *p = NewCandidate();
        if (!p)
            return false;
        bOk = p->CopyFrom(pFrom) && bOk;
        if (STPathComponent *pStep = p->Current()) {
            if (pPosition)
                std::memcpy(pStep->stPosition, pPosition, sizeof(pStep->stPosition));
            else
                std::memset(pStep->stPosition, 0, sizeof(pStep->stPosition));
        }
    }
    return bOk;
}

bool CXResolutionResult::CopyOneStep(const STPathComponent *pStep, int nStepCurrent, const void *pPosition)
{
    ReleaseCandidates(aCurrent);
    if (pPendingError)
        pPendingError->Release();
    pPendingError = nullptr;
    /* A plain current step (nearly every cached name) is made as the one-step list a known
     * plain name is handed out as, the step written straight into the list's slot. */
    if (nStepCurrent == 0 && !pStep->pPairs && !pStep->stAttributes.pList)
        return bAppendOneStepCopy(this, pStep, pPosition);
    CXPathComponentList *p = NewCandidate();
    if (!p)
        return false;
    const int nCopied = p->AppendStepCopy(pStep);
    if (nCopied < 0)
        return false;
    p->nCurrent = nStepCurrent;
    if (STPathComponent *pCurrent = p->Current()) {
        if (pPosition)
            std::memcpy(pCurrent->stPosition, pPosition, sizeof(pCurrent->stPosition));
        else
            std::memset(pCurrent->stPosition, 0, sizeof(pCurrent->stPosition));
    }
    return nCopied > 0;
}

void CXResolutionResult::RemoveCurrent(int i)
{
    if (i < 0 || i >= aCurrent.GetCount())
        return;
    if (CXPathComponentList *p = ListAt(aCurrent, i))
        p->Release();
    aCurrent.RemoveAt(i, 1);
    CompactWhenRoomy(aCurrent);
}

void DropAccessError(CXPathComponentList *pList)
{
    if (!pList || !pList->pPendingError)
        return;
    const int nKind = pList->CurrentKind();
    if ((nKind == 39 || nKind == 149 || nKind == 150 || nKind == 151) && pList->pPendingError->GetNumber() == 701) {
        pList->pPendingError->Release();
        pList->pPendingError = nullptr;
    }
}

int HasResult(CXResolutionResult *pResult)
{
    if (pResult->CandidateCount() > 0) {
        pResult->SetPendingError(nullptr);
        return 1;
    }
    return pResult->pPendingError ? 1 : 0;
}
