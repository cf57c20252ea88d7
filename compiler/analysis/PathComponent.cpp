/*
 * Path components and candidate lists (see PathComponent.h).
 *
 * Steps live by value in the list's item array (grow-by 3), so a step pointer is only good
 * until the next append; callers that append read the step again.
 *
 * A step's texts are shared, never written in place: a block of the heap holding a reference
 * count before the units, the text pointer addressing the units.  Copying a step (every cached
 * meaning is handed out as a copy, one per occurrence of the name) takes one more reference of
 * the source's text instead of a heap copy, and releasing it drops one.  A text is replaced only
 * as a whole (ReplaceStepText).  Heap copies for every occurrence were a third of the heap's
 * requests of a compilation, and freeing them all with the tree made the heap merge a hundred
 * thousand small blocks.
 */
#include "analysis/PathComponent.h"

#include "frontend/TreeStore.h"

#include "VmValue.h"
#include "vmcompiler.h"
#include "KeptMemory.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

size_t TextLength(const WCHAR *psz)
{
    size_t n = 0;
    while (psz && psz[n])
        ++n;
    return n;
}

/* The count and the length in front of a shared step text; 8 bytes keep the units aligned as the
 * heap's. */
struct STStepTextHead {
    DWORD nRefs;
    DWORD nLength;
};

STStepTextHead *HeadOf(const WCHAR *psz)
{
    return reinterpret_cast<STStepTextHead *>(const_cast<WCHAR *>(psz)) - 1;
}

/* A new shared text of n units and their end holding one reference, or null when the heap
 * refuses; the head keeps the length, which the memo below compares first. */
WCHAR *NewStepTextOfLength(const WCHAR *pszText, size_t n)
{
    auto *pHead = static_cast<STStepTextHead *>(std::malloc(sizeof(STStepTextHead) + (n + 1) * sizeof(WCHAR)));
    if (!pHead)
        return nullptr;
    pHead->nRefs = 1;
    pHead->nLength = DWORD(n);
    WCHAR *psz = reinterpret_cast<WCHAR *>(pHead + 1);
    std::memcpy(psz, pszText, (n + 1) * sizeof(WCHAR));
    return psz;
}

/* A new shared text holding one reference, or null for null or when the heap refuses. */
WCHAR *NewStepText(const WCHAR *pszText)
{
    if (!pszText)
        return nullptr;
    return NewStepTextOfLength(pszText, TextLength(pszText));
}

WCHAR *ShareStepText(WCHAR *psz)
{
    if (psz)
        ++HeadOf(psz)->nRefs;
    return psz;
}

void ReleaseStepText(WCHAR *psz)
{
    if (!psz)
        return;
    STStepTextHead *pHead = HeadOf(psz);
    if (--pHead->nRefs == 0)
        std::free(pHead);
}

/* Texts of names left to the machine and of names met for the first time in a routine (a
 * one-step list, NewOneStep), kept for the next step of the same name.  A program calls its own
 * routines by name over and over and uses the same few local names routine after routine, and
 * each such step was a heap block of its own, made and later freed for the same few hundred
 * names; the memo holds one reference to each text it keeps, so a later step of the name takes
 * a share instead.  Direct-mapped on a hash of the units: a collision replaces the slot's text,
 * dropping only the memo's reference (steps holding the old text keep it alive).  Texts are never written in place, so one kept from an earlier
 * compilation of the thread is as good as a new one; the memo goes with the thread's lists. */
struct STStepTextMemo {
    enum : size_t { SLOTS = 1024 };
    WCHAR *apszTexts[SLOTS];
    bool bClosed; /* the thread is ending: steps made from now on take texts of their own */

    /* Drops the memo's references; called as the thread's list pool goes (every list comes from
     * it, so a thread that appends steps has one), so that the memo itself needs nothing done at
     * the thread's end, nor a check of that on every use. */
    void Close()
    {
        bClosed = true;
        for (WCHAR *&psz : apszTexts) {
            ReleaseStepText(psz);
            psz = nullptr;
        }
    }

    /* A shared text of the units holding one reference for the caller, as NewStepText. */
    WCHAR *Share(const WCHAR *pszText)
    {
        if (!pszText || bClosed)
            return NewStepText(pszText);
        DWORD dwHash = 2166136261u;
        size_t n = 0;
        for (; pszText[n]; ++n)
            dwHash = (dwHash ^ DWORD(pszText[n])) * 16777619u;
        WCHAR *&pszKept = apszTexts[(dwHash ^ (dwHash >> 16)) & (SLOTS - 1)];
        if (pszKept && HeadOf(pszKept)->nLength == n && std::memcmp(pszKept, pszText, n * sizeof(WCHAR)) == 0)
            return ShareStepText(pszKept);
        WCHAR *psz = NewStepTextOfLength(pszText, n);
        if (!psz)
            return nullptr;
        ReleaseStepText(pszKept);
        pszKept = ShareStepText(psz);
        return psz;
    }
};

thread_local STStepTextMemo tKeptNameTexts;

/* Out of line: the other steps' appends keep their small frame. */
[[gnu::noinline]] WCHAR *SharedLateBoundText(const WCHAR *pszName)
{
    return tKeptNameTexts.Share(pszName);
}

/* A step written as the source's words into its slot, taking its own share of the texts, the
 * type and a constant's value; its attributes and pairs are still the source's words, which the
 * caller replaces. */
inline void CopyStepWords(STPathComponent *pStep, const STPathComponent *pFrom)
{
    std::memcpy(static_cast<void *>(pStep), pFrom, sizeof(STPathComponent));
    ShareStepText(pStep->pszName);
    ShareStepText(pStep->pszAltName);
    /* The words hold the source's type already; only a counted one takes its own reference. */
    if (CXTypeDesc::bCountedKind(pFrom->stType.wKind)) {
        pStep->stType.payload = 0;
        CXTypeDesc::Copy(&pStep->stType, &pFrom->stType);
    }
    if (pStep->nKind == PC_CONSTANT)
        AddValueRef(static_cast<CAny *>(pStep->pTarget));
}

/* What few steps hold besides their texts: a constant's reference, pairs, attributes, a counted
 * type.  Out of line, so that releasing the plain steps (nearly all) keeps a small frame. */
[[gnu::noinline]] void DestroyStepHoldings(STPathComponent *p)
{
    if (p->nKind == PC_CONSTANT)
        ReleaseValue(static_cast<CAny *>(p->pTarget));
    if (p->pPairs)
        delete p->pPairs;
    CXTypeDesc::Release(&p->stType);
    if (p->stAttributes.pList)
        p->stAttributes.Release();
}

/* Drops what the step holds.  The step's words are not cleared: its slot is written whole by the
 * next append before it is read again. */
void DestroyStep(STPathComponent *p)
{
    ReleaseStepText(p->pszName);
    ReleaseStepText(p->pszAltName);
    if (p->nKind == PC_CONSTANT || p->pPairs || p->stAttributes.pList || CXTypeDesc::bCountedKind(p->stType.wKind))
        DestroyStepHoldings(p);
}

} // namespace

CAny *NewConstantObject()
{
    CAny *pObject = NewValueRecord();
    if (!pObject)
        return nullptr;
    CXVmValue::Init(static_cast<CXVmValue *>(&pObject->stValue));
    pObject->nRefCount = 1;
    return pObject;
}

CXPathComponentList::CXPathComponentList() : aComponents(sizeof(STPathComponent), 3, 30) {}

CXPathComponentList::~CXPathComponentList()
{
    DestroySteps();
    aComponents.Free();
}

void CXPathComponentList::DestroySteps()
{
    if (pPendingError)
        pPendingError->Release();
    pPendingError = nullptr;
    /* The steps lie one after the other: walked by pointer, not found by index each time. */
    const int n = Count();
    if (n > 0) {
        auto *p = At(0);
        for (auto *pEnd = p + n; p != pEnd; ++p)
            DestroyStep(p);
    }
    aComponents.Empty();
}

/* Emptied lists of this thread kept for reuse.  Analysis makes and drops a candidate list for
 * nearly every name it meets (a cached meaning is handed out as a copy), and a list with its
 * step array was two allocations and two releases each time.  Lists attached to tree nodes
 * are all released together when the tree is freed, so the pool holds up to a whole
 * compilation's worth (within POOLED_BYTES): the next compilation of the thread then takes
 * its lists from here instead of the heap, and freeing a large tree no longer hands the heap
 * a hundred thousand small blocks to merge.  A pooled list is poisoned for the address
 * sanitizer, so a use after the last Release is still caught. */
struct STPathListPool {
    enum : size_t {
        POOLED_BYTES = size_t(32) << 20,
        POOLED_STEP_CAPACITY = 12,
        RECORDS_AHEAD = 8,
        STEPS_AHEAD = 4,
    };
    /* The list released last while none waited here: nearly every list made is dropped before
     * the next is made (a statement's call, a name's copy), and this one goes and comes back
     * without the array's push and pop, the byte count and the look-ahead fetches. */
    CXPathComponentList *pHot = nullptr;
    std::vector<CXPathComponentList *> apLists;
    size_t cbKept = 0;
    bool bClosed = false; /* the thread is ending: lists released from now on are deleted */

    static size_t cbList(const CXPathComponentList *pList)
    {
        return sizeof(*pList) + size_t(pList->aComponents.GetCapacity()) * sizeof(STPathComponent);
    }
    ~STPathListPool()
    {
        bClosed = true;
        while (CXPathComponentList *pList = Take())
            delete pList;
        tKeptNameTexts.Close();
    }
    CXPathComponentList *Take()
    {
        if (CXPathComponentList *pList = pHot) {
            pHot = nullptr;
            TakeUnpoisoned(pList, sizeof(*pList));
            return pList;
        }
        if (apLists.empty())
            return nullptr;
        CXPathComponentList *pList = apLists.back();
        apLists.pop_back();
        /* Kept lists were last touched when a whole tree was freed, so each one taken was a
         * miss to memory, waited for in full (a tenth of a large compilation's time).  The
         * lists to be taken next are known: the record a few takes ahead is fetched now, and
         * the step storage of one whose record was fetched earlier, so that both have arrived
         * when taken.  The step storage is found through the kept record, so under the address
         * sanitizer (the record is poisoned) only records are fetched.  (Written out here: a
         * helper made only of prefetches counts as doing nothing, and its call is dropped.) */
        const size_t n = apLists.size();
        if (n >= RECORDS_AHEAD)
            __builtin_prefetch(apLists[n - RECORDS_AHEAD], 1);
#if !defined(__SANITIZE_ADDRESS__)
        if (n >= STEPS_AHEAD && apLists[n - STEPS_AHEAD]->aComponents.bHasStorage())
            __builtin_prefetch(apLists[n - STEPS_AHEAD]->aComponents.PtrAt(0), 1);
#endif
        TakeUnpoisoned(pList, sizeof(*pList));
        cbKept -= cbList(pList);
        return pList;
    }
    /* A kept list, else a new one, holding one reference and the flags; null when the heap
     * refuses.  Inline in the one-step copy that nearly every cached name is handed out as. */
    [[gnu::always_inline]] inline CXPathComponentList *pTakeOrMake(DWORD dwFlags)
    {
        CXPathComponentList *pList = Take();
        if (!pList && !(pList = pMake()))
            return nullptr;
        pList->nRefCount = 1;
        pList->nListFlags = dwFlags;
        return pList;
    }
    [[gnu::noinline]] static CXPathComponentList *pMake() { return new (std::nothrow) CXPathComponentList; }
    /* A released list made as New leaves it, its step storage kept. */
    static void Empty(CXPathComponentList *pList)
    {
        pList->DestroySteps();
        pList->nListFlags = 0;
        pList->nCurrent = -1;
    }
    bool bKeep(CXPathComponentList *pList)
    {
        if (bClosed || size_t(pList->aComponents.GetCapacity()) > POOLED_STEP_CAPACITY)
            return false;
        if (!pHot) {
            Empty(pList);
            pHot = pList;
            KeepPoisoned(pList, sizeof(*pList));
            return true;
        }
        const size_t cb = cbList(pList);
        if (cbKept + cb > POOLED_BYTES)
            return false;
        try {
            apLists.push_back(pList);
        } catch (const std::bad_alloc &) {
            return false;
        }
        Empty(pList);
        cbKept += cb;
        KeepPoisoned(pList, sizeof(*pList));
        return true;
    }
};

namespace {

thread_local STPathListPool tListPool;

DWORD NewListFlags(BOOL bFlag0, BOOL bFlag1, BOOL bFlag4)
{
    return (bFlag0 ? DWORD(LIST_FLAG_WRITE) : 0) | (bFlag1 ? DWORD(LIST_FLAG_STATEMENT) : 0) |
           (bFlag4 ? DWORD(LIST_FLAG_THIRD) : 0);
}

} // namespace

CXPathComponentList *CXPathComponentList::New(BOOL bFlag0, BOOL bFlag1, BOOL bFlag4)
{
    return tListPool.pTakeOrMake(NewListFlags(bFlag0, bFlag1, bFlag4));
}

void CXPathComponentList::Release()
{
    if (--nRefCount != 0)
        return;
    if (!tListPool.bKeep(this))
        delete this;
}

WCHAR *CXPathComponentList::DuplicateText(const WCHAR *pszText)
{
    if (!pszText)
        return nullptr;
    const size_t n = TextLength(pszText) + 1;
    WCHAR *psz = static_cast<WCHAR *>(std::malloc(n * sizeof(WCHAR)));
    if (psz)
        std::memcpy(psz, pszText, n * sizeof(WCHAR));
    return psz;
}

WCHAR *CXPathComponentList::ReallocText(WCHAR *pszOwned, const WCHAR *pszText)
{
    if (pszOwned == pszText)
        return pszOwned;
    if (!pszText) {
        std::free(pszOwned);
        return nullptr;
    }
    const size_t n = TextLength(pszText) + 1;
    WCHAR *psz = static_cast<WCHAR *>(std::realloc(pszOwned, n * sizeof(WCHAR)));
    if (!psz) {
        std::free(pszOwned);
        return nullptr;
    }
    std::memmove(psz, pszText, n * sizeof(WCHAR));
    return psz;
}

WCHAR *CXPathComponentList::ReplaceStepText(WCHAR *pszOwned, const WCHAR *pszText)
{
    if (pszOwned == pszText)
        return pszOwned;
    /* The same units (a cached local looked up again gives its symbol's own name, nearly always
     * the step's): the shared text stays, no copy made and none dropped. */
    if (pszOwned && pszText) {
        size_t i = 0;
        while (pszOwned[i] && pszOwned[i] == pszText[i])
            ++i;
        if (pszOwned[i] == pszText[i])
            return pszOwned;
    }
    WCHAR *psz = NewStepText(pszText);
    ReleaseStepText(pszOwned);
    return psz;
}

inline STPathComponent *CXPathComponentList::NewStep(int nKind, const WCHAR *pszName, void *pTarget, int nAt)
{
    STPathComponent step{};
    step.nKind = nKind;
    step.stType.wKind = TYPEKIND_UNDETERMINED;
    const bool bLateBound = nKind == PC_LATE_BOUND_CALL || nKind == PC_LATE_BOUND;
    step.pszName = bLateBound ? SharedLateBoundText(pszName) : NewStepText(pszName);
    step.pTarget = pTarget;
    void *pSlot = nAt < 0 ? aComponents.Append(&step) : aComponents.InsertAt(&step, nAt);
    if (!pSlot) {
        ReleaseStepText(step.pszName);
        return nullptr;
    }
    nListFlags |= LIST_FLAG_CHANGED;
    return static_cast<STPathComponent *>(pSlot);
}

STPathComponent *CXPathComponentList::AppendComponent(int nKind, const WCHAR *pszName, void *pTarget)
{
    STPathComponent *p = NewStep(nKind, pszName, pTarget, -1);
    if (p)
        nCurrent = Count() - 1;
    return p;
}

STPathComponent *CXPathComponentList::AppendComponentEx(int nKind, int nValue, void *pNode)
{
    STPathComponent *p = AppendComponent(nKind, nullptr, pNode);
    if (p)
        p->nValue = nValue;
    return p;
}

int CXPathComponentList::InsertComponentBefore(int nKind, const WCHAR *pszName, void *pTarget)
{
    const int nAt = nCurrent < 0 ? 0 : nCurrent;
    if (!NewStep(nKind, pszName, pTarget, nAt))
        return -1;
    ++nCurrent;
    return nAt;
}

void CXPathComponentList::ResetCurrent(int nKind, const WCHAR *pszName, void *pTarget)
{
    STPathComponent *p = Current();
    if (!p)
        return;
    if (p->nKind == PC_CONSTANT && (nKind != PC_CONSTANT || p->pTarget != pTarget)) {
        ReleaseValue(static_cast<CAny *>(p->pTarget));
        p->pTarget = nullptr;
    }
    p->nKind = nKind;
    p->pszName = ReplaceStepText(p->pszName, pszName);
    p->pTarget = pTarget;
    CXTypeDesc::Release(&p->stType);
    p->stType = CXTypeDesc{TYPEKIND_UNDETERMINED, 0};
    nListFlags |= LIST_FLAG_CHANGED;
}

bool CXPathComponentList::AddPair(DWORD dwValue, void *p)
{
    STPathComponent *pStep = Current();
    if (!pStep)
        return false;
    if (!pStep->pPairs) {
        pStep->pPairs = new (std::nothrow) CXItemArray(sizeof(STComponentPair), 1, 0);
        if (!pStep->pPairs)
            return false;
    }
    const STComponentPair pair = {p, dwValue};
    return pStep->pPairs->Append(&pair) != nullptr;
}

int CXPathComponentList::AppendStepCopy(const STPathComponent *pFrom)
{
    /* Steps are stored by value: the copy starts as the source's words, then takes its own
     * share of what a step holds (texts, a counted type, a constant's value) and its own
     * attributes and pairs, which the words still name as the source's.  (The words are copied
     * here at the step's own size, which the compiler does inline, rather than by the array.) */
    auto *pStep = static_cast<STPathComponent *>(aComponents.AppendSlot());
    if (!pStep)
        return -1;
    CopyStepWords(pStep, pFrom);
    bool bOk = true;
    pStep->stAttributes.pList = nullptr;
    if (pFrom->stAttributes.pList && !pStep->stAttributes.CopyFrom(&pFrom->stAttributes))
        bOk = false;
    pStep->pPairs = nullptr;
    if (pFrom->pPairs) {
        nCurrent = Count() - 1;
        for (int j = 0; j < pFrom->pPairs->GetCount(); ++j) {
            const auto *pPair = static_cast<const STComponentPair *>(pFrom->pPairs->PtrAt(j));
            bOk = AddPair(pPair->dwValue, pPair->p) && bOk;
        }
    }
    return bOk ? 1 : 0;
}

CXPathComponentList *CXPathComponentList::NewOneStepCopy(const STPathComponent *pFrom, const void *pPosition,
                                                         BOOL bFlag0, BOOL bFlag1)
{
    CXPathComponentList *pList = tListPool.pTakeOrMake(NewListFlags(bFlag0, bFlag1, FALSE));
    if (!pList)
        return nullptr;
    /* A plain step (a local, a constant, a late-bound name: nearly every cached meaning) is its
     * words and the shares of what it holds, written in one go into the list's first slot; a
     * step with pairs or attributes is copied the general way. */
    if (pFrom->pPairs || pFrom->stAttributes.pList || !pList->aComponents.bHasStorage() ||
        pList->aComponents.GetCapacity() < 1) {
        if (pList->AppendStepCopy(pFrom) <= 0) {
            pList->Release();
            return nullptr;
        }
    } else {
        CopyStepWords(static_cast<STPathComponent *>(pList->aComponents.AppendSlot()), pFrom);
    }
    pList->nCurrent = 0;
    STPathComponent *pStep = pList->At(0);
    if (pPosition)
        std::memcpy(pStep->stPosition, pPosition, sizeof(pStep->stPosition));
    else
        std::memset(pStep->stPosition, 0, sizeof(pStep->stPosition));
    return pList;
}

CXPathComponentList *CXPathComponentList::NewOneStep(int nKind, const WCHAR *pszName, void *pTarget,
                                                     const void *pPosition, BOOL bFlag0, BOOL bFlag1)
{
    /* Every call of a routine left to the machine and every name met for the first time makes
     * one: the list, the text's share and the step written in place, where New and
     * AppendComponent built the step on the stack and copied it in through the array's general
     * append. */
    CXPathComponentList *pList = tListPool.pTakeOrMake(NewListFlags(bFlag0, bFlag1, FALSE));
    if (!pList)
        return nullptr;
    WCHAR *psz = tKeptNameTexts.Share(pszName);
    void *pSlot = psz || !pszName ? pList->aComponents.AppendSlot() : nullptr;
    if (!pSlot) {
        ReleaseStepText(psz);
        pList->Release();
        return nullptr;
    }
    auto *pStep = new (pSlot) STPathComponent{};
    pStep->nKind = nKind;
    pStep->stType.wKind = TYPEKIND_UNDETERMINED;
    pStep->pszName = psz;
    pStep->pTarget = pTarget;
    if (pPosition)
        std::memcpy(pStep->stPosition, pPosition, sizeof(pStep->stPosition));
    pList->nListFlags |= LIST_FLAG_CHANGED;
    pList->nCurrent = 0;
    return pList;
}

bool CXPathComponentList::CopyFrom(const CXPathComponentList *pSource)
{
    const int nSource = pSource->Count();
    aComponents.Reserve(nSource);
    bool bOk = true;
    for (int i = 0; i < nSource; ++i) {
        const int nCopied = AppendStepCopy(pSource->At(i));
        if (nCopied < 0)
            return false;
        bOk = nCopied > 0 && bOk;
    }
    nCurrent = pSource->nCurrent;
    if (pSource->pPendingError && pSource->pPendingError->GetNumber() != 1010)
        AddPendingItem(this, pSource->pPendingError);
    return bOk;
}

void AddPendingItem(CXPathComponentList *pList, IXCompileMessage *pMessage)
{
    if (!pList || !pMessage || pList->pPendingError)
        return;
    pMessage->AddRef();
    pList->pPendingError = pMessage;
}
