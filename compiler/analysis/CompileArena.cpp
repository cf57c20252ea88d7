/*
 * The compile arena (see CompileArena.h).
 */
#include "analysis/CompileArena.h"

#include <cstdlib>

namespace {

// Header and data come from a single allocation, with pFree starting just past the header. The
// block is returned unlinked, and the caller decides its place in the chain.
STArenaBlock *NewBlock(STCompileArena *pArena, size_t cbData)
{
    if (cbData > SIZE_MAX - ARENA_HEADER_SIZE)
        return nullptr;
    // ArenaFree gives every block back through std::free, so an allocator set here must return
    // memory that std::free accepts.
    void *(*pfnAllocate)(size_t) = pArena->pfnAllocate ? pArena->pfnAllocate : std::malloc;
    auto *pBlock = static_cast<STArenaBlock *>(pfnAllocate(ARENA_HEADER_SIZE + cbData));
    if (!pBlock)
        return nullptr;
    pBlock->pNext = nullptr;
    pBlock->pFree = reinterpret_cast<uint8_t *>(pBlock) + ARENA_HEADER_SIZE;
    return pBlock;
}

size_t Rounded(size_t cb)
{
    // Rounds up to a multiple of 8, so each record starts 8 bytes or a multiple of it after the
    // last: 1 gives 8, 8 stays 8, 9 gives 16.
    return cb ? ((cb - 1) / 8 + 1) * 8 : 0;
}

size_t UsedBytes(const STArenaBlock *pBlock)
{
    return static_cast<size_t>(pBlock->pFree - reinterpret_cast<const uint8_t *>(pBlock));
}

} // namespace

void *ArenaAlloc(STCompileArena *pArena, size_t cb)
{
    if (cb > ARENA_BLOCK_DATA) {
        /* A record larger than a block: a block of its own at the front of the chain. */
        STArenaBlock *pBlock = NewBlock(pArena, Rounded(cb));
        if (!pBlock)
            return nullptr;
        void *pAnswer = pBlock->pFree;
        pBlock->pFree += Rounded(cb);
        // pCurrent is left alone, so the room remaining in the current block still serves later
        // small records.
        pBlock->pNext = pArena->pFirst;
        pArena->pFirst = pBlock;
        return pAnswer;
    }
    // UsedBytes counts the header too, hence the comparison with the whole block size and not with
    // ARENA_BLOCK_DATA.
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
    STArenaBlock *pBlock = pArena->pFirst;
    while (pBlock) {
        // The link lives inside the block, so it has to be read before the block is freed.
        STArenaBlock *pNext = pBlock->pNext;
        std::free(pBlock);
        pBlock = pNext;
    }
    pArena->pFirst = nullptr;
    pArena->pCurrent = nullptr;
}

size_t ArenaBlockCount(const STCompileArena *pArena)
{
    size_t n = 0;
    for (const STArenaBlock *pBlock = pArena->pFirst; pBlock; pBlock = pBlock->pNext)
        ++n;
    return n;
}
