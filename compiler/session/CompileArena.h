/*
 * The compile arena: a bump allocator for the short-lived records of name resolution (cached
 * resolution results and their key texts), freed all at once and never piece by piece.
 *
 * The arena is two words, the first block and the current block (both null when empty).  A
 * block is 4096 bytes from the C heap: a link to the next block, a pointer to its first free
 * byte, then 4080 bytes of data.  Every answer is 8-byte aligned and the free pointer moves by
 * whole eight-byte units.  A request that does not fit in the rest of the current block opens a
 * new block even when only a few bytes are missing (the rest of the old block stays unused).
 * A request larger than a block's data gets a block of its own, of the size it needs, linked
 * at the front of the chain so that the current block stays current; it is freed with the rest.
 *
 * Freed blocks of the ordinary size are kept (a bounded number, for the whole process) and
 * handed to the next arena that needs a block, before the heap is asked.  An arena with its own
 * allocator (tests) neither takes nor leaves spares through it.
 *
 * A failed allocation answers null and leaves the arena as it was: a block is linked only once
 * the heap has given it.
 */
#ifndef KP_COMPILER_COMPILEARENA_H
#define KP_COMPILER_COMPILEARENA_H

#include <cstddef>
#include <cstdint>

struct STArenaBlock {
    STArenaBlock *pNext;
    uint8_t *pFree;
    /* data follow */
};

enum : size_t {
    ARENA_BLOCK_SIZE = 4096,
    ARENA_HEADER_SIZE = sizeof(STArenaBlock),
    ARENA_BLOCK_DATA = ARENA_BLOCK_SIZE - ARENA_HEADER_SIZE,
};

struct STCompileArena {
    STArenaBlock *pFirst = nullptr;
    STArenaBlock *pCurrent = nullptr;
    /* Where blocks come from (the C heap; tests put a refusing allocator here). */
    void *(*pfnAllocate)(size_t) = nullptr;
};

/* What ArenaAlloc does when the record does not fit the current block. */
void *ArenaAllocInNewBlock(STCompileArena *pArena, size_t cb);

/* size bytes (rounded up to 8) from the arena, or null when the heap refuses.  Size 0 answers
 * the current free pointer without moving it (an empty arena takes its first block for it).
 * The common case, a record that fits the rest of the current block, is inline. */
inline void *ArenaAlloc(STCompileArena *pArena, size_t cb)
{
    if (STArenaBlock *pCurrent = pArena->pCurrent) {
        uint8_t *pFree = pCurrent->pFree;
        const size_t cbLeft = static_cast<size_t>(reinterpret_cast<uint8_t *>(pCurrent) + ARENA_BLOCK_SIZE - pFree);
        if (cb <= cbLeft) {
            pCurrent->pFree = pFree + ((cb + 7) & ~size_t(7));
            return pFree;
        }
    }
    return ArenaAllocInNewBlock(pArena, cb);
}
/* Frees every block of the chain (keeping ordinary blocks as spares) and empties the arena. */
void ArenaFree(STCompileArena *pArena);
/* Spare blocks waiting for the next arena. */
size_t ArenaSpareBlockCount();
/* Blocks in the chain (for tests and statistics). */
size_t ArenaBlockCount(const STCompileArena *pArena);

#endif /* KP_COMPILER_COMPILEARENA_H */
