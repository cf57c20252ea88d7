/*
 * The chained block pool (see ChainedBlockPool.h).
 *
 * A page hands out its blocks in order until its free list has blocks: while the free list is
 * empty every block carved so far is in use, so the block at index "used" is always a fresh
 * one.  Free-list links are read and written with memcpy: a block has no alignment promise.
 */
#include "ChainedBlockPool.h"

#include <cstdlib>
#include <cstring>

namespace {

// Hands out fixed-size blocks from a chain of malloc'ed pages, each a header followed directly by
// its block area. The first page is the pool's handle and stays at its address until Destroy,
// while later pages are added when all are full and released when they empty. Freed blocks are
// linked through their own first bytes, so the list needs no extra memory.
BYTE *BlockArea(STBlockPage *pPage) { return reinterpret_cast<BYTE *>(pPage + 1); }

STBlockPage *NewPage(DWORD cbBlock, DWORD cbPage, WORD wGrowth)
{
    // At least one block must fit, or the capacity would be 0 and Alloc would hand out memory past
    // the page.
    if (cbPage < cbBlock)
        cbPage = cbBlock;
    if (cbPage > BLOCKPOOL_MAX_AREA)
        cbPage = BLOCKPOOL_MAX_AREA;
    // Rounds down: 100 bytes asked for blocks of 24 give 4 blocks, and only 96 bytes are allocated
    // for them.
    DWORD nCapacity = cbPage / cbBlock;
    auto *pPage = static_cast<STBlockPage *>(std::malloc(sizeof(STBlockPage) + nCapacity * cbBlock));
    if (!pPage)
        return nullptr;
    pPage->pNext = nullptr;
    pPage->wGrowth = wGrowth;
    pPage->wBlockSize = static_cast<WORD>(cbBlock);
    pPage->wUsed = 0;
    pPage->wCapacity = static_cast<WORD>(nCapacity);
    pPage->pFree = nullptr;
    pPage->pEnd = BlockArea(pPage) + nCapacity * cbBlock;
    return pPage;
}

void *NextFree(void *pBlock)
{
    void *pNext;
    std::memcpy(&pNext, pBlock, sizeof(pNext));
    return pNext;
}

} // namespace

STBlockPage *CXChainedBlockPool::Create(DWORD cbBlock, DWORD cbPage, WORD wGrowth)
{
    if (cbBlock > BLOCKPOOL_MAX_AREA)
        return nullptr;
    // A free block stores the link to the next one, so it must be at least as large as a pointer.
    if (cbBlock < sizeof(void *))
        cbBlock = sizeof(void *);
    return NewPage(cbBlock, cbPage, wGrowth);
}

void *CXChainedBlockPool::Alloc(STBlockPage *pPool)
{
    if (!pPool)
        return nullptr;
    STBlockPage *pPage = pPool, *pLast = pPool;
    // wUsed counts live blocks, so a page with freed blocks has room again and is chosen before
    // any later page. If none has room, pLast ends on the page to extend.
    while (pPage && pPage->wUsed >= pPage->wCapacity) {
        pLast = pPage;
        pPage = pPage->pNext;
    }
    if (!pPage) {
        // wGrowth is either a size in bytes, when above the threshold, or a multiplier of the last
        // page's area: 10 blocks of 16 bytes with growth 2 ask for 320 bytes, or 20 blocks.
        DWORD cbNext = pLast->wGrowth > BLOCKPOOL_GROWTH_BYTES
                           ? pLast->wGrowth
                           : static_cast<DWORD>(pLast->wCapacity) * pLast->wBlockSize * pLast->wGrowth;
        if (cbNext > BLOCKPOOL_MAX_PAGE)
            cbNext = BLOCKPOOL_MAX_PAGE;
        pPage = NewPage(pLast->wBlockSize, cbNext, pLast->wGrowth);
        if (!pPage)
            return nullptr;
        pLast->pNext = pPage;
    }
    void *pBlock = pPage->pFree;
    if (pBlock)
        pPage->pFree = NextFree(pBlock);
    else
        pBlock = BlockArea(pPage) + static_cast<DWORD>(pPage->wUsed) * pPage->wBlockSize;
    ++pPage->wUsed;
    return pBlock;
}

void CXChainedBlockPool::Free(STBlockPage *pPool, void *pBlock)
{
    if (!pPool || !pBlock)
        return;
    auto *pb = static_cast<BYTE *>(pBlock);
    STBlockPage *pPrev = nullptr;
    for (STBlockPage *pPage = pPool; pPage; pPrev = pPage, pPage = pPage->pNext) {
        BYTE *pArea = BlockArea(pPage);
        if (pb < pArea || pb >= pPage->pEnd)
            continue;
        // A pointer into the middle of a block is ignored, since linking it would make later
        // blocks overlap.
        if ((pb - pArea) % pPage->wBlockSize != 0 || pPage->wUsed == 0)
            return;
        std::memcpy(pBlock, &pPage->pFree, sizeof(void *));
        pPage->pFree = pBlock;
        // The first page has no predecessor and is kept even when empty, because callers hold its
        // address.
        if (--pPage->wUsed == 0 && pPrev) {
            pPrev->pNext = pPage->pNext;
            std::free(pPage);
        }
        return;
    }
}

// Ordinals follow the chain: with pages using 4 and 3 blocks, 5 is index 1 of the second page, 7
// allocates a new block and 8 gives null. They match allocation order as long as nothing was
// freed.
void *CXChainedBlockPool::BlockAt(STBlockPage *pPool, DWORD nOrdinal)
{
    DWORD nBefore = 0;
    for (STBlockPage *pPage = pPool; pPage; pPage = pPage->pNext) {
        if (nOrdinal < nBefore + pPage->wUsed)
            return BlockArea(pPage) + (nOrdinal - nBefore) * pPage->wBlockSize;
        nBefore += pPage->wUsed;
    }
    return pPool && nOrdinal == nBefore ? Alloc(pPool) : nullptr;
}

DWORD CXChainedBlockPool::UsedCount(const STBlockPage *pPool)
{
    DWORD n = 0;
    for (const STBlockPage *pPage = pPool; pPage; pPage = pPage->pNext)
        n += pPage->wUsed;
    return n;
}

DWORD CXChainedBlockPool::TotalBytes(const STBlockPage *pPool)
{
    DWORD n = 0;
    for (const STBlockPage *pPage = pPool; pPage; pPage = pPage->pNext)
        n += (sizeof(STBlockPage) + static_cast<DWORD>(pPage->wCapacity) * pPage->wBlockSize) % 65536;
    return n;
}

void CXChainedBlockPool::Reset(STBlockPage *pPool)
{
    if (!pPool)
        return;
    // Every block handed out before becomes invalid, and the first page is carved again from index
    // 0. The free list must go with the count, or its old links would be handed out alongside the
    // same blocks carved afresh.
    Destroy(pPool->pNext);
    pPool->pNext = nullptr;
    pPool->wUsed = 0;
    pPool->pFree = nullptr;
}

void CXChainedBlockPool::Destroy(STBlockPage *pPool)
{
    while (pPool) {
        // The link is read before the page holding it is freed.
        STBlockPage *pNext = pPool->pNext;
        std::free(pPool);
        pPool = pNext;
    }
}
