/*
 * The compile arena (see CompileArena.h).
 */
#include "session/CompileArena.h"
#include "KeptMemory.h"

#include <cstdlib>
#include <mutex>

namespace {

/* Blocks of the ordinary size that ArenaFree gives back wait here for the next arena.  A
 * compilation frees hundreds of them at once; handed straight to the C heap they would let it
 * return its top pages to the system, and the next compilation would fault every page in
 * again.  The spares are bounded (2 MB), shared by every arena of the process, and freed when
 * the module goes.  Under the address sanitizer a spare is poisoned until it is taken again,
 * so a record used after its arena was freed is still caught. */
constexpr size_t kSpareLimit = 512;

struct STSpareBlocks {
    std::mutex lock;
    STArenaBlock *pFirst = nullptr;
    size_t nCount = 0;
    bool bClosed = false; /* the module is going: blocks go straight back to the heap */

    STArenaBlock *Take()
    {
        std::lock_guard<std::mutex> guard(lock);
        STArenaBlock *pBlock = pFirst;
        if (pBlock) {
            TakeUnpoisoned(pBlock, ARENA_BLOCK_SIZE);
            pFirst = pBlock->pNext;
            --nCount;
        }
        return pBlock;
    }
    /* Keeps what room there is of a chain of ordinary blocks; answers the rest of the chain,
     * which the caller frees. */
    STArenaBlock *Keep(STArenaBlock *pChain)
    {
        std::lock_guard<std::mutex> guard(lock);
        while (pChain && !bClosed && nCount < kSpareLimit) {
            STArenaBlock *pNext = pChain->pNext;
            pChain->pNext = pFirst;
            pFirst = pChain;
            ++nCount;
            KeepPoisoned(pChain, ARENA_BLOCK_SIZE);
            pChain = pNext;
        }
        return pChain;
    }
    ~STSpareBlocks()
    {
        std::lock_guard<std::mutex> guard(lock);
        bClosed = true;
        while (STArenaBlock *pBlock = pFirst) {
            TakeUnpoisoned(pBlock, ARENA_BLOCK_SIZE);
            pFirst = pBlock->pNext;
            std::free(pBlock);
        }
        nCount = 0;
    }
};

STSpareBlocks &Spares()
{
    static STSpareBlocks spares;
    return spares;
}

STArenaBlock *NewBlock(STCompileArena *pArena, size_t cbData)
{
    if (cbData > SIZE_MAX - ARENA_HEADER_SIZE)
        return nullptr;
    STArenaBlock *pBlock = nullptr;
    if (pArena->pfnAllocate) {
        pBlock = static_cast<STArenaBlock *>(pArena->pfnAllocate(ARENA_HEADER_SIZE + cbData));
    } else {
        if (cbData == ARENA_BLOCK_DATA)
            pBlock = Spares().Take();
        if (!pBlock)
            pBlock = static_cast<STArenaBlock *>(std::malloc(ARENA_HEADER_SIZE + cbData));
    }
    if (!pBlock)
        return nullptr;
    pBlock->pNext = nullptr;
    pBlock->pFree = reinterpret_cast<uint8_t *>(pBlock) + ARENA_HEADER_SIZE;
    return pBlock;
}

inline size_t Rounded(size_t cb)
{
    return cb ? ((cb - 1) / 8 + 1) * 8 : 0;
}

size_t UsedBytes(const STArenaBlock *pBlock)
{
    return static_cast<size_t>(pBlock->pFree - reinterpret_cast<const uint8_t *>(pBlock));
}

} // namespace

void *ArenaAllocInNewBlock(STCompileArena *pArena, size_t cb)
{
    if (cb > ARENA_BLOCK_DATA) {
        /* A record larger than a block: a block of its own at the front of the chain. */
        STArenaBlock *pBlock = NewBlock(pArena, Rounded(cb));
        if (!pBlock)
            return nullptr;
        void *pAnswer = pBlock->pFree;
        pBlock->pFree += Rounded(cb);
        pBlock->pNext = pArena->pFirst;
        pArena->pFirst = pBlock;
        return pAnswer;
    }
    if (!pArena->pCurrent || UsedBytes(pArena->pCurrent) + cb > ARENA_BLOCK_SIZE) {
        STArenaBlock *pBlock = NewBlock(pArena, ARENA_BLOCK_DATA);
        if (!pBlock)
            return nullptr;
        if (pArena->pCurrent) {
            pBlock->pNext = pArena->pCurrent->pNext;
            pArena->pCurrent->pNext = pBlock;
        } else {
            pBlock->pNext = pArena->pFirst;
            pArena->pFirst = pBlock;
        }
        pArena->pCurrent = pBlock;
    }
    void *pAnswer = pArena->pCurrent->pFree;
    pArena->pCurrent->pFree += Rounded(cb);
    return pAnswer;
}

void ArenaFree(STCompileArena *pArena)
{
    /* Ordinary blocks go to the spares in one chain.  A block of the ordinary size never has
     * its free pointer past its end; a record's own block does (it holds more than a block's
     * data). */
    STArenaBlock *pOrdinary = nullptr;
    STArenaBlock *pBlock = pArena->pFirst;
    while (pBlock) {
        STArenaBlock *pNext = pBlock->pNext;
        if (pArena->pfnAllocate || UsedBytes(pBlock) > ARENA_BLOCK_SIZE) {
            std::free(pBlock);
        } else {
            pBlock->pNext = pOrdinary;
            pOrdinary = pBlock;
        }
        pBlock = pNext;
    }
    if (pOrdinary)
        pOrdinary = Spares().Keep(pOrdinary);
    while (pOrdinary) {
        STArenaBlock *pNext = pOrdinary->pNext;
        std::free(pOrdinary);
        pOrdinary = pNext;
    }
    pArena->pFirst = nullptr;
    pArena->pCurrent = nullptr;
}

size_t ArenaSpareBlockCount()
{
    STSpareBlocks &spares = Spares();
    std::lock_guard<std::mutex> guard(spares.lock);
    return spares.nCount;
}

size_t ArenaBlockCount(const STCompileArena *pArena)
{
    size_t n = 0;
    for (const STArenaBlock *pBlock = pArena->pFirst; pBlock; pBlock = pBlock->pNext)
        ++n;
    return n;
}
