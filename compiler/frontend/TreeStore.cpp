/*
 * The syntax tree's pooled store, builders and statistics (see TreeStore.h).
 */
#include "frontend/TreeStore.h"

#include "frontend/NodeElements.h"

#include "frontend/TokenText.h"
#include "VmValue.h"
#include "VmValueClasses.h"
#include "KeptMemory.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

STCompileStatistics gstCompileStatistics = {-1, 0, 0, 0, 0, 0};

void ResetCompileStatistics()
{
    gstCompileStatistics = STCompileStatistics{0, 0, 0, 0, 0, 0};
}

void StopCompileStatistics()
{
    gstCompileStatistics.nCompilations = -1;
}

namespace {

CXVmValue *pxValue(CAny *pValue)
{
    return static_cast<CXVmValue *>(&pValue->stValue);
}

/* Blocks are one link slot then items: the link is read and written through memcpy since the
 * item size need not be a multiple of a pointer's alignment in general. */
BYTE *pbPreviousBlock(const BYTE *pBlock)
{
    BYTE *pPrevious = nullptr;
    std::memcpy(&pPrevious, pBlock, sizeof(pPrevious));
    return pPrevious;
}

/* Every store's text blocks, so that a text can be told apart from a heap copy without its
 * store (TextBuffer_Copy replaces texts knowing only the leaf).  Made on first use and kept
 * for the life of the process. */
std::mutex gTextBlockLock;
std::unordered_set<uintptr_t> *gpTextBlocks = nullptr;

uintptr_t TextBlockOf(const void *p)
{
    return reinterpret_cast<uintptr_t>(p) & ~uintptr_t(CXTreeStore::TEXT_BLOCK_BYTES - 1);
}

bool bRegisterTextBlock(const BYTE *pBlock)
{
    std::lock_guard<std::mutex> lock(gTextBlockLock);
    try {
        if (!gpTextBlocks)
            gpTextBlocks = new std::unordered_set<uintptr_t>;
        gpTextBlocks->insert(reinterpret_cast<uintptr_t>(pBlock));
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

void UnregisterTextBlock(const BYTE *pBlock)
{
    std::lock_guard<std::mutex> lock(gTextBlockLock);
    if (gpTextBlocks)
        gpTextBlocks->erase(reinterpret_cast<uintptr_t>(pBlock));
}

/* Released blocks of one size that a thread keeps for its next request, linked through their
 * first bytes, at most MAX of them, poisoned whole for the address sanitizer while kept.  The
 * chain is a plain thread_local with no destructor, so that a block given back while the thread's
 * objects are being destroyed still finds it valid; a guard made on the first block kept frees
 * the chain when the thread ends, and blocks given back after that are freed at once. */
template <size_t CB, size_t MAX> struct STSpareChain {
    void *pChain = nullptr;
    size_t nHeld = 0;
    bool bEnded = false;

    /* A kept block, or null when none is kept. */
    void *pvTake()
    {
        void *pv = pChain;
        if (!pv)
            return nullptr;
        TakeUnpoisoned(pv, CB);
        std::memcpy(&pChain, pv, sizeof(pChain));
        nHeld--;
        /* Blocks come back scattered (a tree's constants are given back one by one as it is
         * freed), so the next one is likely out of cache: ask for it now, long before the next
         * take reads its link. */
        if (pChain)
            __builtin_prefetch(pChain, 1);
        return pv;
    }
    /* Keeps pv for a later take; false when the thread is ending or enough are kept. */
    bool bKeep(void *pv)
    {
        if (bEnded || nHeld >= MAX)
            return false;
        std::memcpy(pv, &pChain, sizeof(pChain));
        pChain = pv;
        nHeld++;
        KeepPoisoned(pv, CB);
        return true;
    }
    void FreeAll()
    {
        bEnded = true;
        while (void *pv = pvTake())
            std::free(pv);
    }
};

/* Text blocks a thread's stores gave back.  Each 64 KB block freed into the heap made it merge
 * every small free block it held (after a large routine's analysis, a hundred thousand), once per
 * block; the next tree takes these instead, without fresh pages either. */
using STSpareTextBlocks = STSpareChain<CXTreeStore::TEXT_BLOCK_BYTES, 64>;
thread_local STSpareTextBlocks tstSpareTextBlocks;
struct STSpareTextBlocksGuard {
    ~STSpareTextBlocksGuard() { tstSpareTextBlocks.FreeAll(); }
};
thread_local STSpareTextBlocksGuard tstSpareTextBlocksGuard;

/* A text block of TEXT_BLOCK_BYTES aligned to its size: a spare one of the thread, else a new
 * one (null when the heap refuses). */
BYTE *pbTakeTextBlock()
{
    if (void *pv = tstSpareTextBlocks.pvTake())
        return static_cast<BYTE *>(pv);
    return static_cast<BYTE *>(std::aligned_alloc(CXTreeStore::TEXT_BLOCK_BYTES, CXTreeStore::TEXT_BLOCK_BYTES));
}

void GiveBackTextBlock(BYTE *pBlock)
{
    if (!tstSpareTextBlocks.bEnded)
        (void)&tstSpareTextBlocksGuard; /* made on the first block kept, never after it ran */
    if (!tstSpareTextBlocks.bKeep(pBlock))
        std::free(pBlock);
}

/* Constant records (CAny) released on a thread: a literal took one calloc and a tree's freeing
 * one free per constant, and the heap's search and merging of those small blocks cost more than
 * the constants themselves.  Every record is a malloc block either way, so one given back here
 * may have come from any maker of constants.  A kept record is poisoned whole, so a stale
 * reference count written through an old pointer is reported instead of breaking the chain. */
using STSpareValues = STSpareChain<sizeof(CAny), size_t(1) << 18>;
thread_local STSpareValues tstSpareValues;
struct STSpareValuesGuard {
    ~STSpareValuesGuard() { tstSpareValues.FreeAll(); }
};
thread_local STSpareValuesGuard tstSpareValuesGuard;

/* A zeroed constant record: a spare one of the thread, else a new one (null when the heap
 * refuses). */
CAny *pTakeValueRecord()
{
    void *pv = tstSpareValues.pvTake();
    if (!pv)
        return static_cast<CAny *>(std::calloc(1, sizeof(CAny)));
    std::memset(pv, 0, sizeof(CAny));
    return static_cast<CAny *>(pv);
}

void GiveBackValueRecord(CAny *pValue)
{
    if (!tstSpareValues.bEnded)
        (void)&tstSpareValuesGuard; /* made on the first block kept, never after it ran */
    if (!tstSpareValues.bKeep(pValue))
        std::free(pValue);
}

/* ---- Records of the thread -------------------------------------------------------------------
 * Items of a tree that hold something Free must release (a node's element, a leaf's heap text
 * or constant), recorded when they get it so that Free need not read the whole tree back.  A
 * thread's records lie in a plain array so that a recording made while the thread's objects
 * are being destroyed finds it valid.  bLost: a recording failed (no memory, or the thread is
 * ending), so stores freed on this thread walk all their items again, as before recordings. */
template <class T> struct STThreadRecords {
    T **ppItems = nullptr;
    size_t nItems = 0;
    size_t nSlots = 0;
    bool bLost = false;
    bool bEnded = false;
};

/* Frees a thread's records (those of the thread that made the guard) when the thread ends;
 * later recordings are refused. */
template <class T> struct STThreadRecordsGuard {
    STThreadRecords<T> *pLog;
    ~STThreadRecordsGuard()
    {
        STThreadRecords<T> &log = *pLog;
        log.bEnded = true;
        log.bLost = true;
        std::free(log.ppItems);
        log.ppItems = nullptr;
        log.nItems = log.nSlots = 0;
    }
};

/* ---- Record arrays of the stores ----------------------------------------------------------------
 * A store's arrays of recorded leaves and constants grow with its tree (a routine of 50,000 lines
 * records about a hundred thousand leaves), and a store lives for one compilation: grown anew
 * every time, an array was copied at each doubling, into fresh pages once it was large.  A store
 * destroyed gives its arrays back instead, and the thread keeps the largest of each kind (poisoned
 * for the address sanitizer while kept) for its next store to start with.  The kept arrays are
 * plain thread_locals, found valid by a store destroyed while the thread ends; a guard made with
 * the first one kept frees them, and from then on arrays given back are freed at once. */
template <class T> struct STSpareRecordArray {
    T **ppItems = nullptr;
    size_t nSlots = 0;
    bool bEnded = false;

    void Free()
    {
        if (ppItems)
            TakeUnpoisoned(ppItems, nSlots * sizeof(T *));
        std::free(ppItems);
        ppItems = nullptr;
        nSlots = 0;
    }
};
thread_local STSpareRecordArray<CLeaf> tstSpareLeafRecords;
thread_local STSpareRecordArray<CAny> tstSpareValueRecords;
struct STSpareRecordArraysGuard {
    ~STSpareRecordArraysGuard()
    {
        tstSpareLeafRecords.Free();
        tstSpareLeafRecords.bEnded = true;
        tstSpareValueRecords.Free();
        tstSpareValueRecords.bEnded = true;
    }
};
thread_local STSpareRecordArraysGuard tstSpareRecordArraysGuard;

/* Keeps a destroyed store's array when it is the thread's largest, else frees it. */
template <class T> void GiveBackRecordArray(STSpareRecordArray<T> &spare, T **ppItems, size_t nSlots)
{
    if (!ppItems)
        return;
    if (spare.bEnded || spare.nSlots >= nSlots) {
        std::free(ppItems);
        return;
    }
    (void)&tstSpareRecordArraysGuard; /* made on the first array kept in the thread */
    spare.Free();
    spare.ppItems = ppItems;
    spare.nSlots = nSlots;
    KeepPoisoned(ppItems, nSlots * sizeof(T *));
}

/* Room for one more record: a store's first takes the thread's kept array when one is given
 * (pSpare), else the array grows by doubling; false when the heap refuses. */
template <class T> bool bGrowRecords(T **&ppItems, size_t &nSlots, STSpareRecordArray<T> *pSpare)
{
    if (!ppItems && pSpare && pSpare->ppItems) {
        ppItems = pSpare->ppItems;
        nSlots = pSpare->nSlots;
        pSpare->ppItems = nullptr;
        pSpare->nSlots = 0;
        TakeUnpoisoned(ppItems, nSlots * sizeof(T *));
        return true;
    }
    const size_t nNewSlots = nSlots ? nSlots * 2 : 4096;
    auto **pp = static_cast<T **>(std::realloc(ppItems, nNewSlots * sizeof(T *)));
    if (!pp)
        return false;
    ppItems = pp;
    nSlots = nNewSlots;
    return true;
}

/* Appends the item to the array; false when the heap refuses. */
template <class T>
bool bAppendRecord(T **&ppItems, size_t &nItems, size_t &nSlots, T *pItem, STSpareRecordArray<T> *pSpare = nullptr)
{
    if (nItems == nSlots && !bGrowRecords(ppItems, nSlots, pSpare))
        return false;
    ppItems[nItems++] = pItem;
    return true;
}

/* The handed-out part of one block of a pool of T: [pFirst, pEnd), items counted from pBlock. */
template <class T> struct STItemSpan {
    const BYTE *pFirst;
    const BYTE *pEnd;
    const BYTE *pBlock;
    bool operator<(const STItemSpan &other) const { return pFirst < other.pFirst; }
};

/* The handed-out spans of the pool's blocks in address order; false when the heap refuses. */
template <class T> bool bSortedSpans(const STTreePool &pool, std::vector<STItemSpan<T>> &spans)
{
    /* Only the newest block is partly used: every older one was handed out to its link slot. */
    const size_t cbBlock = size_t(pool.nPerBlock) * sizeof(T);
    try {
        spans.reserve(pool.nBlocks);
        size_t cbFrom = pool.cbFree;
        for (const BYTE *pBlock = pool.pBlock; pBlock; pBlock = pbPreviousBlock(pBlock)) {
            spans.push_back(STItemSpan<T>{pBlock + cbFrom, pBlock + cbBlock, pBlock});
            cbFrom = sizeof(T);
        }
    } catch (const std::bad_alloc &) {
        return false;
    }
    std::sort(spans.begin(), spans.end());
    return true;
}

/* The nodes given an element on this thread and not yet visited by a store's Free (see
 * NodeElements.h). */
thread_local STThreadRecords<CNod> tstAttached;
thread_local STThreadRecordsGuard<CNod> tstAttachedGuard{&tstAttached};

/* Records the node when the thread's array is full (or not made yet, or the thread is ending):
 * out of line, so that the common case's record saves no register for the growth's call. */
[[gnu::noinline]] void RecordAttachedNodeInNewRoom(CNod *pNode)
{
    STThreadRecords<CNod> &log = tstAttached;
    if (log.bEnded) {
        log.bLost = true;
        return;
    }
    (void)&tstAttachedGuard; /* made when the array first grows in the thread */
    if (!bAppendRecord(log.ppItems, log.nItems, log.nSlots, pNode))
        log.bLost = true;
}

using STNodeSpan = STItemSpan<CNod>;

/* Releases the elements of the recorded nodes that lie in the pool's handed-out items and
 * forgets those nodes; false when it could not tell (no memory), nothing released. */
bool bReleaseRecordedElements(const STTreePool &pool)
{
    STThreadRecords<CNod> &log = tstAttached;
    if (log.nItems == 0 || !pool.pBlock)
        return true;
    std::vector<STNodeSpan> spans;
    if (!bSortedSpans(pool, spans))
        return false;
    /* A recorded node of another store (or of none) stays for its own store's Free. */
    for (size_t i = 0; i < log.nItems;) {
        const BYTE *pb = reinterpret_cast<const BYTE *>(log.ppItems[i]);
        auto it = std::upper_bound(spans.begin(), spans.end(), STNodeSpan{pb, pb, pb});
        /* A stale record (a node of no store, since freed) may point anywhere: only the
         * start of one of our handed-out items counts. */
        if (it == spans.begin() || pb >= (it - 1)->pEnd || size_t(pb - (it - 1)->pBlock) % sizeof(CNod) != 0) {
            i++;
            continue;
        }
        CNod *pNode = log.ppItems[i];
        log.ppItems[i] = log.ppItems[--log.nItems];
        /* Cleared once released: a node recorded twice is released once. */
        if (IXNodeElement *pElement = pNode->pElement) {
            pNode->pElement = nullptr;
            pElement->Release();
        }
    }
    return true;
}

/* Releases the element of every handed-out node of the pool. */
void ReleaseEveryElement(const STTreePool &pool)
{
    size_t cbFrom = pool.cbFree;
    for (const BYTE *pBlock = pool.pBlock; pBlock; pBlock = pbPreviousBlock(pBlock)) {
        const size_t cbEnd = size_t(pool.nPerBlock) * sizeof(CNod);
        for (size_t cb = cbFrom; cb < cbEnd; cb += sizeof(CNod)) {
            CNod *pNode = reinterpret_cast<CNod *>(const_cast<BYTE *>(pBlock + cb));
            if (IXNodeElement *pElement = pNode->pElement) {
                pNode->pElement = nullptr;
                pElement->Release();
            }
        }
        cbFrom = sizeof(CNod);
    }
}

/* The leaves given a heap text or a constant on this thread by a writer without a store
 * (NoteLeafHolding), not yet visited by a store's Free. */
thread_local STThreadRecords<CLeaf> tstHoldingLeaves;
thread_local STThreadRecordsGuard<CLeaf> tstHoldingLeavesGuard{&tstHoldingLeaves};

void RecordHoldingLeafOnThread(CLeaf *pLeaf)
{
    STThreadRecords<CLeaf> &log = tstHoldingLeaves;
    if (log.bEnded)
        return;
    (void)&tstHoldingLeavesGuard; /* made on its first use in the thread */
    if (!bAppendRecord(log.ppItems, log.nItems, log.nSlots, pLeaf))
        log.bLost = true;
}

using STLeafSpan = STItemSpan<CLeaf>;

/* Whether the address is the start of one of the spans' leaves.  A stale record (a leaf of no
 * store, since freed) may point anywhere: only the start of a handed-out leaf counts.  Records
 * come mostly in the order their leaves were made, so the span of the last hit (nHint) is
 * tried before a search. */
bool bIsSpanLeaf(const std::vector<STLeafSpan> &spans, const CLeaf *pLeaf, size_t &nHint)
{
    const BYTE *pb = reinterpret_cast<const BYTE *>(pLeaf);
    if (spans.empty() || pb < spans.front().pFirst || pb >= spans.back().pEnd)
        return false;
    const STLeafSpan *pSpan = &spans[nHint < spans.size() ? nHint : 0];
    if (pb < pSpan->pFirst || pb >= pSpan->pEnd) {
        auto it = std::upper_bound(spans.begin(), spans.end(), STLeafSpan{pb, pb, pb});
        if (it == spans.begin() || pb >= (it - 1)->pEnd)
            return false;
        nHint = size_t(it - 1 - spans.begin());
        pSpan = &spans[nHint];
    }
    return size_t(pb - pSpan->pBlock) % sizeof(CLeaf) == 0;
}

/* ---- Tree memory --------------------------------------------------------------------------------
 * Blocks are cut from regions of 2 MB, aligned to their size and marked for huge pages.  A large
 * routine's tree takes tens of megabytes, and every fresh 4 KB page costs a fault on its first
 * touch: a process's first compilation of such a routine spent several times its parse in those
 * faults (later ones reused the heap's pages).  A huge page costs one fault for 2 MB.  Without
 * huge pages the regions behave as any other heap memory.
 *
 * The region's last bytes count its references: one for each block cut from it that is not
 * freed (in a store or kept spare) and one while its thread still cuts blocks from it; the
 * region goes back to the heap with the last.  Stores may be freed on another thread than the one
 * their blocks came from, so the count is atomic. */

constexpr size_t REGION_BYTES = size_t(2) << 20;
static_assert(REGION_BYTES == CXTreeStore::TREE_REGION_BYTES, "the regions the header promises");
constexpr size_t REGION_USABLE = REGION_BYTES - 64;

std::atomic<size_t> &RegionReferences(const BYTE *pInRegion)
{
    auto *pRegion = reinterpret_cast<BYTE *>(reinterpret_cast<uintptr_t>(pInRegion) & ~uintptr_t(REGION_BYTES - 1));
    return *reinterpret_cast<std::atomic<size_t> *>(pRegion + REGION_USABLE);
}

/* Empty regions kept for the next trees of any thread (linked through their first bytes), up
 * to the limit: a region given back to the heap comes back as fresh pages to fault in again. */
std::mutex gRegionLock;
BYTE *gpSpareRegions = nullptr;
size_t gcbSpareRegions = 0;
std::atomic<size_t> gcbSpareRegionLimit{CXTreeStore::SPARE_REGION_BYTES};

/* Drops one reference of the region that holds the address; the last keeps the region spare or
 * frees it. */
void ReleaseRegionReference(const BYTE *pInRegion)
{
    std::atomic<size_t> &nReferences = RegionReferences(pInRegion);
    if (nReferences.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    auto *pRegion = reinterpret_cast<BYTE *>(reinterpret_cast<uintptr_t>(pInRegion) & ~uintptr_t(REGION_BYTES - 1));
    {
        std::lock_guard<std::mutex> lock(gRegionLock);
        if (gcbSpareRegions + REGION_BYTES <= gcbSpareRegionLimit.load(std::memory_order_relaxed)) {
            std::memcpy(pRegion, &gpSpareRegions, sizeof(gpSpareRegions));
            gpSpareRegions = pRegion;
            gcbSpareRegions += REGION_BYTES;
            return;
        }
    }
    std::free(pRegion);
}

/* A region with its reference count 1: a spare one, else a new one; null when refused. */
BYTE *pbTakeRegion()
{
    BYTE *pRegion = nullptr;
    {
        std::lock_guard<std::mutex> lock(gRegionLock);
        if (gpSpareRegions) {
            pRegion = gpSpareRegions;
            std::memcpy(&gpSpareRegions, pRegion, sizeof(gpSpareRegions));
            gcbSpareRegions -= REGION_BYTES;
        }
    }
    if (!pRegion) {
        pRegion = static_cast<BYTE *>(std::aligned_alloc(REGION_BYTES, REGION_BYTES));
        if (!pRegion)
            return nullptr;
#ifdef MADV_HUGEPAGE
        madvise(pRegion, REGION_BYTES, MADV_HUGEPAGE);
#endif
    }
    new (pRegion + REGION_USABLE) std::atomic<size_t>(1);
    return pRegion;
}

/* The region a thread cuts its blocks from, and the bytes cut so far. */
struct STCutRegion {
    BYTE *pRegion = nullptr;
    size_t cbCut = 0;

    void Retire()
    {
        if (pRegion)
            ReleaseRegionReference(pRegion);
        pRegion = nullptr;
        cbCut = 0;
    }
};
thread_local STCutRegion tstCutRegion;

/* A new block of the size from the thread's region (a new region when it is full); null when
 * the heap refuses.  bRetire: the thread is ending, so the region is not kept for more blocks. */
BYTE *pbCutBlock(size_t cbBlock, bool bRetire)
{
    STCutRegion &cut = tstCutRegion;
    if (!cut.pRegion || cut.cbCut + cbBlock > REGION_USABLE) {
        cut.Retire();
        cut.pRegion = pbTakeRegion();
        if (!cut.pRegion)
            return nullptr;
    }
    BYTE *pBlock = cut.pRegion + cut.cbCut;
    cut.cbCut += cbBlock;
    RegionReferences(pBlock).fetch_add(1, std::memory_order_relaxed);
    if (bRetire)
        cut.Retire();
    return pBlock;
}

/* The blocks a thread's stores gave back, one chain per item size (linked through their first
 * slot as in a pool), kept up to CXTreeStore::SPARE_BLOCK_BYTES in all. */
struct STSpareBlocks {
    BYTE *pNodeBlocks = nullptr;
    BYTE *pLeafBlocks = nullptr;
    size_t cbHeld = 0;
    bool bEnded = false; /* the thread is ending: blocks given back from now on are freed */

    BYTE *&Chain(size_t cbItem) { return cbItem == sizeof(CNod) ? pNodeBlocks : pLeafBlocks; }

    size_t Release()
    {
        size_t n = 0;
        for (BYTE **ppChain : {&pNodeBlocks, &pLeafBlocks}) {
            while (*ppChain) {
                BYTE *pPrevious = pbPreviousBlock(*ppChain);
                ReleaseRegionReference(*ppChain);
                *ppChain = pPrevious;
                n++;
            }
        }
        cbHeld = 0;
        return n;
    }
};

/* The cache has no destructor of its own, so that a store destroyed later in the thread's end
 * (a static one, say) still finds it; the guard, made with the cache's first block, frees it
 * when the thread ends and from then on the cache keeps nothing. */
thread_local STSpareBlocks tstSpareBlocks;
std::atomic<size_t> gcbSpareBlockLimit{CXTreeStore::SPARE_BLOCK_BYTES};
std::atomic<size_t> gcbTreeByteLimit{CXTreeStore::TREE_BYTE_LIMIT};

struct STSpareBlocksGuard {
    ~STSpareBlocksGuard()
    {
        tstSpareBlocks.Release();
        tstSpareBlocks.bEnded = true;
        tstCutRegion.Retire();
    }
};
thread_local STSpareBlocksGuard tstSpareBlocksGuard;

/* A block for items of the size: a spare one of the thread, else a new one (null when the heap
 * refuses).  Its contents are whatever they were: items are zeroed as they are handed out. */
BYTE *pbTakeBlock(size_t cbBlock, size_t cbItem)
{
    BYTE *&pChain = tstSpareBlocks.Chain(cbItem);
    if (pChain) {
        BYTE *pBlock = pChain;
        pChain = pbPreviousBlock(pBlock);
        tstSpareBlocks.cbHeld -= cbBlock;
        return pBlock;
    }
    (void)&tstSpareBlocksGuard; /* made on the thread's first block: it retires the region */
    return pbCutBlock(cbBlock, tstSpareBlocks.bEnded);
}

/* Whether the thread's cache takes a tree of cb bytes of blocks whole.  A tree larger than the
 * room left gives none of its blocks to the cache: the part kept would lie across every region
 * the tree was cut from (node and leaf blocks are cut in turn), holding each of them from the
 * region cache, so that the next large tree cut fresh regions for the room the kept part held
 * (a routine of 50,000 lines: 55 regions in place of 41). */
bool bSpareCacheTakesTree(size_t cb)
{
    return !tstSpareBlocks.bEnded && tstSpareBlocks.cbHeld + cb <= gcbSpareBlockLimit.load(std::memory_order_relaxed);
}

/* Keeps a block given back while the thread's cache has room, else frees it. */
void GiveBackBlock(BYTE *pBlock, size_t cbBlock, size_t cbItem)
{
    if (tstSpareBlocks.bEnded ||
        tstSpareBlocks.cbHeld + cbBlock > gcbSpareBlockLimit.load(std::memory_order_relaxed)) {
        ReleaseRegionReference(pBlock);
        return;
    }
    (void)&tstSpareBlocksGuard; /* made on its first use in the thread */
    BYTE *&pChain = tstSpareBlocks.Chain(cbItem);
    std::memcpy(pBlock, &pChain, sizeof(pChain));
    pChain = pBlock;
    tstSpareBlocks.cbHeld += cbBlock;
}

/* Chains of node blocks whose tree is gone but one of whose constants is still held: kept for
 * the life of the process (never reused) and reachable, so that the holder reads what it holds. */
std::mutex gHeldBlocksLock;
std::vector<BYTE *> *gpHeldBlocks = nullptr;

void KeepHeldBlocks(BYTE *pChain)
{
    std::lock_guard<std::mutex> lock(gHeldBlocksLock);
    try {
        if (!gpHeldBlocks)
            gpHeldBlocks = new std::vector<BYTE *>;
        gpHeldBlocks->push_back(pChain);
    } catch (const std::bad_alloc &) {
        /* Left without a record: the memory stays all the same. */
    }
}

void CopyPositions(CLeaf *pTarget, const CLeaf *pSource)
{
    pTarget->wFirstLine = pSource->wFirstLine;
    pTarget->wLastLine = pSource->wLastLine;
    pTarget->wFirstColumn = pSource->wFirstColumn;
    pTarget->wLastColumn = pSource->wLastColumn;
}

} // namespace

bool bIsStoreText(const WCHAR *psz)
{
    if (!psz)
        return false;
    std::lock_guard<std::mutex> lock(gTextBlockLock);
    return gpTextBlocks && gpTextBlocks->count(TextBlockOf(psz)) != 0;
}

size_t ReleaseSpareTreeBlocks()
{
    return tstSpareBlocks.Release();
}

void SetSpareTreeBlockLimit(size_t cbLimit)
{
    gcbSpareBlockLimit.store(cbLimit, std::memory_order_relaxed);
}

void SetTreeByteLimit(size_t cbLimit)
{
    gcbTreeByteLimit.store(cbLimit, std::memory_order_relaxed);
}

size_t nSpareTreeBlockBytes()
{
    return tstSpareBlocks.cbHeld;
}

size_t ReleaseSpareTreeRegions()
{
    std::lock_guard<std::mutex> lock(gRegionLock);
    size_t n = 0;
    while (gpSpareRegions) {
        BYTE *pRegion = gpSpareRegions;
        std::memcpy(&gpSpareRegions, pRegion, sizeof(gpSpareRegions));
        std::free(pRegion);
        n++;
    }
    gcbSpareRegions = 0;
    return n;
}

void SetSpareTreeRegionLimit(size_t cbLimit)
{
    gcbSpareRegionLimit.store(cbLimit, std::memory_order_relaxed);
}

size_t nSpareTreeRegionBytes()
{
    std::lock_guard<std::mutex> lock(gRegionLock);
    return gcbSpareRegions;
}

void AddValueRef(CAny *pValue)
{
    if (pValue)
        pValue->nRefCount++;
}

void ReleaseValue(CAny *pValue)
{
    if (!pValue || pValue->nRefCount == 0)
        return;
    if (--pValue->nRefCount > 0)
        return;
    CXVmValue::Clear(pxValue(pValue));
    GiveBackValueRecord(pValue);
}

CAny *NewValueRecord()
{
    return pTakeValueRecord();
}

void NoteLeafHolding(CLeaf *pLeaf)
{
    if (pLeaf)
        RecordHoldingLeafOnThread(pLeaf);
}

size_t nRecordedLeafHoldings()
{
    return tstHoldingLeaves.nItems;
}

void AttachNodeElement(CNod *pNode, IXNodeElement *pElement)
{
    pNode->pElement = pElement;
    STThreadRecords<CNod> &log = tstAttached;
    if (log.nItems < log.nSlots) { /* an ending thread's array has no slot */
        log.ppItems[log.nItems++] = pNode;
        return;
    }
    RecordAttachedNodeInNewRoom(pNode);
}

size_t nRecordedNodeElements()
{
    return tstAttached.nItems;
}

void ReleaseNodeElementsSince(size_t nMark)
{
    STThreadRecords<CNod> &log = tstAttached;
    /* A store's Free moves records only downwards (the last into the slot it empties), so the
     * slots from the mark up hold nodes recorded since the mark, and nothing else. */
    if (log.bLost || log.nItems <= nMark)
        return;
    for (size_t i = nMark; i < log.nItems; ++i) {
        CNod *pNode = log.ppItems[i];
        /* Cleared once released: a node recorded twice is released once. */
        if (IXNodeElement *pElement = pNode->pElement) {
            pNode->pElement = nullptr;
            pElement->Release();
        }
    }
    log.nItems = nMark;
}

CXTreeStore::CXTreeStore()
{
    m_stNodes = STTreePool{nullptr, 0, ITEMS_PER_BLOCK, 0, 0};
    m_stLeaves = STTreePool{nullptr, 0, ITEMS_PER_BLOCK, 0, 0};
}

CXTreeStore::~CXTreeStore()
{
    Free();
    GiveBackRecordArray(tstSpareLeafRecords, m_ppHoldingLeaves, m_nHoldingLeafSlots);
    GiveBackRecordArray(tstSpareValueRecords, m_ppTreeValues, m_nTreeValueSlots);
}

void *CXTreeStore::pvTakeItemOfNewBlock(STTreePool &pool, size_t cbItem)
{
    const size_t cbBlock = size_t(pool.nPerBlock) * cbItem;
    const size_t cbTree = size_t(m_stLeaves.nBlocks) * m_stLeaves.nPerBlock * sizeof(CLeaf) +
                          size_t(m_stNodes.nBlocks) * m_stNodes.nPerBlock * sizeof(CNod);
    if (cbTree + cbBlock > gcbTreeByteLimit.load(std::memory_order_relaxed)) {
        m_bPastTreeLimit = true;
        m_stFailed.bStore = true;
        return nullptr;
    }
    BYTE *pBlock = pbTakeBlock(cbBlock, cbItem);
    if (!pBlock) {
        m_stFailed.bStore = true;
        return nullptr;
    }
    std::memcpy(pBlock, &pool.pBlock, sizeof(pool.pBlock));
    pool.pBlock = pBlock;
    pool.cbFree = size_t(pool.nPerBlock) * cbItem - cbItem;
    pool.nBlocks++;
    pool.nHandedOut++;
    return pool.pBlock + pool.cbFree;
}

CAny *CXTreeStore::pTakeTreeValue()
{
    static_assert(sizeof(CAny) <= sizeof(CNod) && alignof(CAny) <= alignof(CNod), "a constant record fits a node's room");
    void *pv = pvTakeItem(m_stNodes, sizeof(CNod));
    if (!pv)
        return nullptr;
    m_stNodes.nHandedOut--; /* no node: the counts stay those of the tree */
    if (!bAppendRecord(m_ppTreeValues, m_nTreeValues, m_nTreeValueSlots, static_cast<CAny *>(pv), &tstSpareValueRecords))
        m_bTreeValuesLost = true;
    std::memset(pv, 0, sizeof(CNod));
    auto *pValue = static_cast<CAny *>(pv);
    pValue->nRefCount = TREE_VALUE_BIAS;
    return pValue;
}

bool CXTreeStore::bReleaseTreeValues()
{
    bool bAllFree = !m_bTreeValuesLost;
    /* In locals, as in ReleaseOwnLeafHoldings: the payloads' release is a call the compiler
     * cannot see into. */
    CAny *const *const ppValues = m_ppTreeValues;
    const size_t nValues = m_nTreeValues;
    const void *const pInt32Ops = m_pInt32Ops;
    for (size_t i = 0; i < nValues; i++) {
        CAny *pValue = ppValues[i];
        /* The records were last touched when the leaves gave them back, too long ago for the
         * cache: asked for a few ahead, their waits overlap. */
        if (i + 16 < nValues)
            __builtin_prefetch(ppValues[i + 16]);
        /* Every recorded leaf has given its reference back by now, and the unrecorded one of a
         * literal's leaf goes with the tree: any other count above the bias is a holder outside
         * the tree. */
        const DWORD nCount = pValue->nRefCount;
        if (nCount != TREE_VALUE_BIAS && nCount != TREE_VALUE_BIAS + UNRECORDED_LEAF_REFERENCE + 1)
            bAllFree = false;
        if (pValue->stValue.pOps == pInt32Ops && pValue->stValue.wType == VMTYPE_INT32)
            continue;
        CXVmValue::Clear(pxValue(pValue));
    }
    m_nTreeValues = 0;
    m_bTreeValuesLost = false;
    return bAllFree;
}

CNod *CXTreeStore::NewKindNodeAtOfNewBlock(DWORD dwKind, DWORD a, DWORD b, DWORD c, DWORD d)
{
    auto *pLeaf = static_cast<CLeaf *>(pvTakeItem(m_stLeaves, sizeof(CLeaf)));
    if (!pLeaf)
        return nullptr;
    *pLeaf = CLeaf{wClampPosition(a), wClampPosition(c), wClampPosition(b), wClampPosition(d), nullptr, dwKind, nullptr};
    return NewLeafNode(pLeaf);
}

void CXTreeStore::ReleasePool(STTreePool &pool, size_t cbItem, bool bToCache)
{
    BYTE *pBlock = pool.pBlock;
    while (pBlock) {
        BYTE *pPrevious = pbPreviousBlock(pBlock);
        if (bToCache)
            GiveBackBlock(pBlock, size_t(pool.nPerBlock) * cbItem, cbItem);
        else
            ReleaseRegionReference(pBlock);
        pBlock = pPrevious;
        pool.nBlocks--;
    }
    pool.pBlock = nullptr;
    pool.cbFree = 0;
    pool.nHandedOut = 0;
}

void CXTreeStore::ReleaseBlocks()
{
    /* Records into blocks given back mean nothing any more. */
    m_nHoldingLeaves = 0;
    m_nTreeValues = 0;
    m_bTreeValuesLost = false;
    const size_t cbTree = size_t(m_stLeaves.nBlocks) * m_stLeaves.nPerBlock * sizeof(CLeaf) +
                          size_t(m_stNodes.nBlocks) * m_stNodes.nPerBlock * sizeof(CNod);
    const bool bToCache = bSpareCacheTakesTree(cbTree);
    ReleasePool(m_stLeaves, sizeof(CLeaf), bToCache);
    ReleasePool(m_stNodes, sizeof(CNod), bToCache);
    ReleaseTextBlocks();
}

WCHAR *CXTreeStore::pszTextRoom(size_t nUnits)
{
    const size_t cb = nUnits * sizeof(WCHAR);
    WCHAR *psz = nullptr;
    if (nUnits > TEXT_BLOCK_LONGEST) {
        psz = static_cast<WCHAR *>(std::malloc(cb));
    } else {
        if (!m_pTextBlock || m_cbTextUsed + cb > TEXT_BLOCK_BYTES) {
            if (m_nTextBlocks == m_nTextBlockSlots) {
                const size_t nSlots = m_nTextBlockSlots ? m_nTextBlockSlots * 2 : 16;
                auto **pp = static_cast<BYTE **>(std::realloc(m_ppTextBlocks, nSlots * sizeof(BYTE *)));
                if (!pp) {
                    m_stFailed.bStore = true;
                    return nullptr;
                }
                m_ppTextBlocks = pp;
                m_nTextBlockSlots = nSlots;
            }
            BYTE *pBlock = pbTakeTextBlock();
            if (!pBlock || !bRegisterTextBlock(pBlock)) {
                std::free(pBlock);
                m_stFailed.bStore = true;
                return nullptr;
            }
            std::memcpy(pBlock, &m_pTextBlock, sizeof(m_pTextBlock));
            m_pTextBlock = pBlock;
            m_ppTextBlocks[m_nTextBlocks++] = pBlock;
            m_cbTextUsed = sizeof(BYTE *);
        }
        psz = reinterpret_cast<WCHAR *>(m_pTextBlock + m_cbTextUsed);
        m_cbTextUsed += cb;
    }
    if (!psz)
        m_stFailed.bStore = true;
    return psz;
}

void CXTreeStore::KeepText(WCHAR *psz, size_t nUnits)
{
    const BYTE *pb = reinterpret_cast<const BYTE *>(psz);
    if (m_pTextBlock && pb > m_pTextBlock && pb < m_pTextBlock + TEXT_BLOCK_BYTES)
        m_cbTextUsed = size_t(pb - m_pTextBlock) + nUnits * sizeof(WCHAR);
}

bool CXTreeStore::FreeLeafText(WCHAR *psz)
{
    if (!psz)
        return false;
    const auto *pBlock = reinterpret_cast<const BYTE *>(TextBlockOf(psz));
    if (pBlock == m_pLastTextBlock)
        return false;
    if (std::binary_search(m_ppTextBlocks, m_ppTextBlocks + m_nTextBlocks, pBlock)) {
        m_pLastTextBlock = pBlock;
        return false;
    }
    std::free(psz);
    return true;
}

void CXTreeStore::ReleaseTextBlocks()
{
    for (size_t i = 0; i < m_nTextBlocks; i++) {
        UnregisterTextBlock(m_ppTextBlocks[i]);
        GiveBackTextBlock(m_ppTextBlocks[i]);
    }
    std::free(m_ppTextBlocks);
    m_ppTextBlocks = nullptr;
    m_nTextBlocks = m_nTextBlockSlots = 0;
    m_pTextBlock = nullptr;
    m_cbTextUsed = 0;
    m_pLastTextBlock = nullptr;
}

void CXTreeStore::NoteOwnLeafInNewRoom(CLeaf *pLeaf)
{
    if (!bAppendRecord(m_ppHoldingLeaves, m_nHoldingLeaves, m_nHoldingLeafSlots, pLeaf, &tstSpareLeafRecords))
        m_bLeavesLost = true;
}

/* Inline in Free's loops: it runs once for every recorded leaf. */
inline void CXTreeStore::ReleaseLeafHoldings(CLeaf *pLeaf)
{
    /* Most texts lie in the text block of the leaf before: no call for those. */
    if (WCHAR *psz = pLeaf->pszText) {
        if (reinterpret_cast<const BYTE *>(TextBlockOf(psz)) != m_pLastTextBlock && FreeLeafText(psz))
            pLeaf->pszText = nullptr;
    }
    if (CAny *pValue = pLeaf->pValue) {
        pLeaf->pValue = nullptr;
        /* A constant that stays held (every literal's, held from the node blocks) only loses
         * one reference: ReleaseValue's call is for the last. */
        if (pValue->nRefCount > 1) {
            ForgetUnrecordedLeaf(pValue, pLeaf);
            pValue->nRefCount--;
        } else {
            ReleaseValue(pValue);
        }
    }
}

void CXTreeStore::ReleaseOwnLeafHoldings()
{
    /* The array and its length held in locals: the releases write through leaves and constants,
     * which the compiler cannot tell apart from the store, so it would read both again for
     * every leaf.  The leaves far enough from the end take no test of the read-ahead's bounds. */
    CLeaf *const *const ppLeaves = m_ppHoldingLeaves;
    const size_t nLeaves = m_nHoldingLeaves;
    const size_t nWithAhead = nLeaves > 32 ? nLeaves - 32 : 0;
    size_t i = 0;
    for (; i < nWithAhead; i++) {
        /* The leaves lie far apart and were last touched when the tree was built: asking for one
         * a few records ahead overlaps the waits for memory. */
        __builtin_prefetch(ppLeaves[i + 32], 1);
        /* Its constant lies apart from it: asked for from the leaf sixteen records ahead, itself
         * asked for sixteen records ago, so reading that leaf does not wait. */
        if (const CAny *pAheadValue = ppLeaves[i + 16]->pValue)
            __builtin_prefetch(pAheadValue, 1);
        ReleaseLeafHoldings(ppLeaves[i]);
    }
    for (; i < nLeaves; i++) {
        if (i + 16 < nLeaves) {
            if (const CAny *pAheadValue = ppLeaves[i + 16]->pValue)
                __builtin_prefetch(pAheadValue, 1);
        }
        ReleaseLeafHoldings(ppLeaves[i]);
    }
}

void CXTreeStore::ReleaseEveryLeafHolding(bool bCounting)
{
    size_t cbFrom = m_stLeaves.cbFree;
    for (BYTE *pBlock = m_stLeaves.pBlock; pBlock; pBlock = pbPreviousBlock(pBlock)) {
        const size_t cbEnd = size_t(m_stLeaves.nPerBlock) * sizeof(CLeaf);
        for (size_t cb = cbFrom; cb < cbEnd; cb += sizeof(CLeaf)) {
            CLeaf *pLeaf = reinterpret_cast<CLeaf *>(pBlock + cb);
            if (bCounting && pLeaf->pValue)
                gstCompileStatistics.nValues++;
            if (bCounting && pLeaf->pszText) {
                gstCompileStatistics.nStrings++;
                gstCompileStatistics.nStringLength += int(std::char_traits<char16_t>::length(pLeaf->pszText));
            }
            ReleaseLeafHoldings(pLeaf);
        }
        cbFrom = sizeof(CLeaf);
    }
}

void CXTreeStore::Free()
{
    const bool bCounting = gstCompileStatistics.nCompilations != -1;
    if (bCounting) {
        gstCompileStatistics.nCompilations++;
        gstCompileStatistics.nLeaves += int(m_stLeaves.nHandedOut);
        gstCompileStatistics.nNodes += int(m_stNodes.nHandedOut);
    }
    std::sort(m_ppTextBlocks, m_ppTextBlocks + m_nTextBlocks);
    m_pLastTextBlock = nullptr;
    /* The leaves' texts and constants: those of the recorded leaves, unless a recording was
     * lost or the statistics count every leaf.  The walk goes first and clears what it
     * releases; the thread's records are still visited, so that none is left pointing into
     * blocks that the next tree will reuse.  The store's own records need no such visit after
     * the walk: they go with the store. */
    STThreadRecords<CLeaf> &log = tstHoldingLeaves;
    std::vector<STLeafSpan> spans;
    const bool bSpans = log.nItems == 0 || m_stLeaves.pBlock == nullptr || bSortedSpans(m_stLeaves, spans);
    const bool bWalk = bCounting || m_bLeavesLost || log.bLost || !bSpans;
    if (bWalk)
        ReleaseEveryLeafHolding(bCounting);
    else
        ReleaseOwnLeafHoldings();
    /* Only the thread's records need telling apart by address: those a writer without a store
     * made may be any store's (the spans are sorted only when there are some). */
    if (bSpans && log.nItems != 0) {
        size_t nHint = 0;
        for (size_t i = 0; i < log.nItems;) {
            CLeaf *pLeaf = log.ppItems[i];
            if (!bIsSpanLeaf(spans, pLeaf, nHint)) {
                i++;
                continue;
            }
            log.ppItems[i] = log.ppItems[--log.nItems];
            ReleaseLeafHoldings(pLeaf);
        }
    }
    m_nHoldingLeaves = 0;
    m_bLeavesLost = false;
    /* The elements: only on the nodes recorded when they were attached, unless a recording was
     * lost on this thread. */
    if (!bReleaseRecordedElements(m_stNodes))
        tstAttached.bLost = true; /* its records stay behind: nothing may read them from now on */
    if (tstAttached.bLost) {
        /* The walk reads every item as a node: the constants among them show no element. */
        for (size_t i = 0; i < m_nTreeValues; i++)
            std::memset(reinterpret_cast<BYTE *>(m_ppTreeValues[i]) + offsetof(CNod, pElement), 0, sizeof(IXNodeElement *));
        ReleaseEveryElement(m_stNodes);
    }
    /* The constants in the node blocks, once the elements have given theirs back.  One still
     * held from outside keeps its memory: the node blocks are then left to their holders
     * instead of being reused (never seen; the tree is gone either way). */
    if (!bReleaseTreeValues()) {
        KeepHeldBlocks(m_stNodes.pBlock);
        m_stNodes = STTreePool{nullptr, 0, ITEMS_PER_BLOCK, 0, 0};
    }
    ReleaseBlocks();
    m_stFailed.bStore = false;
    m_bPastTreeLimit = false;
}

void CXTreeStore::InitNode(CNod *pNode, CLeaf *pLeaf, CNod *p1, CNod *p2, CNod *p3, CNod *p4)
{
    pNode->pLeaf = pLeaf;
    pNode->pChild1 = p1;
    pNode->pChild2 = p2;
    pNode->pChild3 = p3;
    pNode->pChild4 = p4;
}

CNod *CXTreeStore::NewTokenNode(const CLeaf *pTemplate, const WCHAR *pszText, DWORD dwFlags)
{
    CLeaf *pLeaf = NewLeaf();
    if (!pLeaf)
        return nullptr;
    CopyPositions(pLeaf, pTemplate);
    pLeaf->dwKind = pTemplate->dwKind;
    const size_t n = pszText ? std::char_traits<char16_t>::length(pszText) : 0;
    WCHAR *psz = pszTextRoom(n + 1);
    if (!psz)
        return nullptr;
    if (dwFlags == 0 && n > 0) {
        /* A word as it stands (most tokens): no flag step to take. */
        std::memcpy(psz, pszText, n * sizeof(WCHAR));
        psz[n] = 0;
    } else {
        KeepText(psz, size_t(nApplyTextFlags(pszText, n, dwFlags, psz)) + 1);
    }
    pLeaf->pszText = psz;
    if (n + 1 > TEXT_BLOCK_LONGEST)
        NoteOwnLeaf(pLeaf); /* a heap copy of its own */
    return NewLeafNode(pLeaf);
}

CLeaf *CXTreeStore::NewTextLeaf(const CLeaf *pTemplate, const char *pszText, DWORD dwFlags)
{
    CLeaf *pLeaf = NewLeaf();
    if (!pLeaf)
        return nullptr;
    CopyPositions(pLeaf, pTemplate);
    pLeaf->dwKind = pTemplate->dwKind;
    const size_t cb = pszText ? std::strlen(pszText) : 0;
    if (dwFlags == 0 && pszText && bTakeAsciiText(pLeaf, pszText, cb))
        return pLeaf;
    WCHAR *psz = pszTextRoom(cb + 1);
    if (!psz)
        return nullptr;
    const ptrdiff_t n = nApplyTextFlagsUtf8(pszText, cb, dwFlags, psz);
    if (n < 0) {
        KeepText(psz, 0);
        if (cb + 1 > TEXT_BLOCK_LONGEST)
            std::free(psz);
        m_stFailed.bStore = true;
        return nullptr;
    }
    KeepText(psz, size_t(n) + 1);
    pLeaf->pszText = psz;
    if (cb + 1 > TEXT_BLOCK_LONGEST)
        NoteOwnLeaf(pLeaf); /* a heap copy of its own */
    return pLeaf;
}

bool CXTreeStore::bTakeAsciiText(CLeaf *pLeaf, const char *pszText, size_t cb)
{
    const size_t cbRoom = (cb + 1) * sizeof(WCHAR);
    if (!m_pTextBlock || cb + 1 > TEXT_BLOCK_LONGEST || m_cbTextUsed + cbRoom > TEXT_BLOCK_BYTES)
        return false;
    auto *psz = reinterpret_cast<WCHAR *>(m_pTextBlock + m_cbTextUsed);
    for (size_t i = 0; i < cb; i++) {
        const auto b = static_cast<unsigned char>(pszText[i]);
        if (b >= 0x80)
            return false; /* the room stays free: the general path writes over it */
        psz[i] = WCHAR(b);
    }
    psz[cb] = 0;
    m_cbTextUsed += cbRoom;
    pLeaf->pszText = psz;
    return true;
}

CNod *CXTreeStore::NewTokenNodeUtf8(const CLeaf *pTemplate, const char *pszText, DWORD dwFlags)
{
    return NewLeafNode(NewTextLeaf(pTemplate, pszText, dwFlags));
}

namespace {

/* Widens the n bytes at p into units at psz when all are ASCII; false at a byte above (the
 * caller's general path then takes the text; what was written lies in room still free). */
bool bWidenAsciiWord(WCHAR *psz, const char *p, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        const auto b = static_cast<unsigned char>(p[i]);
        if (b >= 0x80)
            return false;
        psz[i] = WCHAR(b);
    }
    return true;
}

#if defined(__SSE2__)
/* Most words have 4 to 8 bytes: those are read as two overlapping groups of four and written as
 * two overlapping groups of four units, instead of a test and a store per byte; no byte beyond
 * the word is read.  The reading and the writing are apart so that the caller writes last: the
 * vector stores may alias anything, so the store's fields read after them would be loaded
 * again. */
struct STWordQuads {
    uint32_t uFirst;
    uint32_t uLast;
};

bool bReadAsciiQuads(const char *p, size_t n, STWordQuads *pQuads)
{
    std::memcpy(&pQuads->uFirst, p, sizeof pQuads->uFirst);
    std::memcpy(&pQuads->uLast, p + n - 4, sizeof pQuads->uLast);
    return ((pQuads->uFirst | pQuads->uLast) & 0x80808080u) == 0;
}

void WidenAsciiQuads(WCHAR *psz, size_t n, const STWordQuads &quads)
{
    const __m128i zero = _mm_setzero_si128();
    _mm_storel_epi64(reinterpret_cast<__m128i *>(psz + n - 4),
                     _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(quads.uLast)), zero));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(psz), _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(quads.uFirst)), zero));
}
#endif

/* NewAsciiTokenNode when the blocks have no room or the text is not ASCII: out of line, reached
 * by a jump, where its calls in the common case's body made every word save and restore more
 * registers. */
[[gnu::noinline]] CNod *NewWordNodeGeneral(CXTreeStore &store, const CLeaf *pTemplate, const char *pszText)
{
    return store.NewTokenNodeUtf8(pTemplate, pszText, 0);
}

} // namespace

CNod *CXTreeStore::NewAsciiTokenNode(const CLeaf *pTemplate, const char *pszText, size_t n)
{
    /* Most identifiers of a source come here, their length known: no strlen, and the leaf, the
     * text and the node taken in one step instead of three calls testing their pools again. */
    const size_t cbRoom = (n + 1) * sizeof(WCHAR);
    if (m_stLeaves.cbFree <= sizeof(CLeaf) || m_stNodes.cbFree <= sizeof(CNod) || !m_pTextBlock ||
        n + 1 > TEXT_BLOCK_LONGEST || m_cbTextUsed + cbRoom > TEXT_BLOCK_BYTES)
        return NewWordNodeGeneral(*this, pTemplate, pszText);
    auto *psz = reinterpret_cast<WCHAR *>(m_pTextBlock + m_cbTextUsed);
#if defined(__SSE2__)
    if (n >= 4 && n <= 8) {
        STWordQuads quads;
        if (!bReadAsciiQuads(pszText, n, &quads))
            return NewWordNodeGeneral(*this, pTemplate, pszText);
        m_cbTextUsed += cbRoom;
        CNod *pNode = pCarveLeafNode(pTemplate, psz, nullptr);
        WidenAsciiQuads(psz, n, quads);
        psz[n] = 0;
        return pNode;
    }
#endif
    if (!bWidenAsciiWord(psz, pszText, n))
        return NewWordNodeGeneral(*this, pTemplate, pszText); /* the room stays free */
    psz[n] = 0;
    m_cbTextUsed += cbRoom;
    return pCarveLeafNode(pTemplate, psz, nullptr);
}

CNod *CXTreeStore::NewNodeWithLeaf2(CLeaf *pLeaf, CNod *p1, CNod *p2)
{
    CNod *pNode = NewNode();
    if (pNode)
        InitNode(pNode, pLeaf, p1, p2, nullptr, nullptr);
    return pNode;
}

CLeaf *CXTreeStore::NewLeafCopy(const CLeaf *pSource, CAny *pValue)
{
    /* A literal's leaf (no text, the leaf block and the records with room): written whole, with
     * none of the saves the text's calls need. */
    if (pSource->pszText || m_stLeaves.cbFree <= sizeof(CLeaf) || m_nHoldingLeaves >= m_nHoldingLeafSlots)
        return NewLeafCopyGeneral(pSource, pValue);
    m_stLeaves.cbFree -= sizeof(CLeaf);
    m_stLeaves.nHandedOut++;
    auto *pLeaf = reinterpret_cast<CLeaf *>(m_stLeaves.pBlock + m_stLeaves.cbFree);
    *pLeaf = CLeaf{pSource->wFirstLine, pSource->wLastLine, pSource->wFirstColumn, pSource->wLastColumn,
                   nullptr, pSource->dwKind, pValue};
    if (pValue) {
        AddValueRef(pValue);
        m_ppHoldingLeaves[m_nHoldingLeaves++] = pLeaf;
    }
    return pLeaf;
}

CLeaf *CXTreeStore::NewLeafCopyGeneral(const CLeaf *pSource, CAny *pValue)
{
    CLeaf *pLeaf = NewLeaf();
    if (!pLeaf)
        return nullptr;
    pLeaf->pValue = pValue;
    AddValueRef(pValue);
    bool bHolds = pValue != nullptr;
    if (pSource->pszText) {
        const size_t n = std::char_traits<char16_t>::length(pSource->pszText) + 1;
        WCHAR *psz = pszTextRoom(n);
        if (!psz) {
            if (bHolds)
                NoteOwnLeaf(pLeaf);
            return nullptr;
        }
        std::memcpy(psz, pSource->pszText, n * sizeof(WCHAR));
        pLeaf->pszText = psz;
        bHolds = bHolds || n > TEXT_BLOCK_LONGEST;
    }
    if (bHolds)
        NoteOwnLeaf(pLeaf);
    pLeaf->dwKind = pSource->dwKind;
    CopyPositions(pLeaf, pSource);
    return pLeaf;
}

CAny *CXTreeStore::NewEmptyValue()
{
    CAny *pValue = pTakeValueRecord();
    if (!pValue) {
        m_stFailed.bStore = true;
        return nullptr;
    }
    CXVmValue::Init(pxValue(pValue));
    return pValue;
}

CAny *CXTreeStore::NewInt32Value(int nValue)
{
    /* The type's operation table depends on the value classes in use (the host may select
     * another build of them): learnt through the general path once for each. */
    if (m_pInt32Classes != gpVmValueClasses) {
        CXVmValue probe;
        CXVmValue::Init(&probe);
        CXVmValue::SetType(&probe, VMTYPE_INT32, 0);
        m_pInt32Ops = probe.wType == VMTYPE_INT32 ? probe.pOps : nullptr;
        m_pInt32Classes = gpVmValueClasses;
        CXVmValue::Clear(&probe);
    }
    if (!m_pInt32Ops) {
        CAny *pValue = NewEmptyValue();
        if (pValue) {
            CXVmValue::SetTypedValue(pxValue(pValue), VMTYPE_INT32, nValue);
            pValue->stValue.wType = static_cast<WORD>(pValue->stValue.wType & ~0x500u);
        }
        return pValue;
    }
    /* A taken record is zeroed: the machine's word, the unused word and the payload beyond the
     * four bytes stay 0, as the general path leaves them. */
    CAny *pValue = pTakeTreeValue();
    if (!pValue)
        return nullptr;
    pValue->stValue.pOps = static_cast<const STVmValueOps *>(m_pInt32Ops);
    pValue->stValue.wType = VMTYPE_INT32;
    std::memcpy(pValue->stValue.abPayload, &nValue, sizeof nValue);
    return pValue;
}

CNod *CXTreeStore::NewInt32LiteralNodeGeneral(const CLeaf *pTemplate, int nValue)
{
    return NewLeafNode(NewLeafCopy(pTemplate, NewInt32Value(nValue)));
}

void CXTreeStore::SetLeafValue(CLeaf *pLeaf, CAny *pValue)
{
    if (!pLeaf || !pValue)
        return;
    AddValueRef(pValue);
    if (CAny *pOld = pLeaf->pValue) {
        ForgetUnrecordedLeaf(pOld, pLeaf);
        ReleaseValue(pOld);
    }
    pLeaf->pValue = pValue;
    /* The parser sets values on the leaves it has just made; another leaf may be another
     * store's, so it goes to the thread's records, where its own store finds it. */
    if (bInNewestLeafBlock(pLeaf))
        NoteOwnLeaf(pLeaf);
    else
        NoteLeafHolding(pLeaf);
}

void CXTreeStore::SetNodeValueGeneral(CNod *pNode, CAny *pValue)
{
    SetLeafValue(GetOrCreateLeaf(pNode), pValue);
}

CAny *CXTreeStore::GetOrCreateNodeValue(CNod *pNode)
{
    /* The node of an operator to fold has no leaf yet (nearly always): its record and leaf are
     * made in one step, as NewTreeValue and SetNodeValue would make them. */
    if (pNode && !pNode->pLeaf && bRoomForValueLeaf() && bRoomForTreeValue()) {
        CAny *pValue = pCarveTreeValue();
        pValue->stValue.pOps = pVmBaseOps();
        pNode->pLeaf = pCarveValueLeaf(pValue);
        return pValue;
    }
    CLeaf *pLeaf = GetOrCreateLeaf(pNode);
    if (!pLeaf)
        return nullptr;
    if (pLeaf->pValue)
        return pLeaf->pValue;
    /* The analysis asks here for the record of each operator it folds: a calloc block, and a
     * release to the heap's chain when the tree went, before it came from the node blocks. */
    CAny *pValue = NewTreeValue();
    if (!pValue)
        return nullptr;
    SetLeafValue(pLeaf, pValue);
    return pLeaf->pValue;
}

CAny *CXTreeStore::NewTreeValue()
{
    CAny *pValue = pTakeTreeValue();
    if (pValue)
        CXVmValue::Init(pxValue(pValue));
    return pValue;
}
