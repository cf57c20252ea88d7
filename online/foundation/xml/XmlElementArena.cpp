/*
 * Load blocks for element objects (see XmlElementArena.h).
 *
 * Every piece of storage starts with a header of 16 bytes: the block it was carved from (null:
 * a heap block of its own) and its size, so that a release knows where to go without a search
 * and the sanitizer build can poison exactly the released piece.
 */
#include "XmlElementArena.h"

#include "KeptMemory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

struct STArenaBlock {
    /* Live pieces, plus one while the load still carves from the block. */
    std::atomic<size_t> nLive;
    size_t cbSize; /* bytes after the block's own header */
    size_t cbUsed;
    size_t nPad;
};
static_assert(sizeof(STArenaBlock) % 16 == 0, "pieces stay 16-byte aligned");

struct STPieceHeader {
    STArenaBlock *pBlock;
    size_t cb;
};
static_assert(sizeof(STPieceHeader) == 16, "pieces stay 16-byte aligned");

/* A load's first block is small (a short answer holds few elements), the next ones double up
 * to the largest, which stays below the size the heap would map on its own. */
constexpr size_t kcbFirstBlock = 4096;
constexpr size_t kcbLargestBlock = 64 * 1024;
/* Larger elements come from the heap on their own. */
constexpr size_t kcbLargestPiece = 1024;

struct STThreadArena {
    STArenaBlock *pBlock = nullptr;
    size_t cbNext = kcbFirstBlock;
    unsigned nDepth = 0;
};
thread_local STThreadArena t_arena;
std::atomic<size_t> g_nBlocksHeld{0};

unsigned char *DataOf(STArenaBlock *pBlock) { return reinterpret_cast<unsigned char *>(pBlock + 1); }

void FreeBlock(STArenaBlock *pBlock)
{
    TakeUnpoisoned(DataOf(pBlock), pBlock->cbSize);
    pBlock->~STArenaBlock();
    std::free(pBlock);
    g_nBlocksHeld.fetch_sub(1, std::memory_order_relaxed);
}

/* Drops one count of the block (a piece's or the carver's); the last frees it. */
void DropBlock(STArenaBlock *pBlock)
{
    if (pBlock->nLive.fetch_sub(1, std::memory_order_acq_rel) == 1)
        FreeBlock(pBlock);
}

/* The thread's load stops carving from its block. */
void LetBlockGo(STThreadArena &arena)
{
    if (arena.pBlock)
        DropBlock(arena.pBlock);
    arena.pBlock = nullptr;
}

STArenaBlock *NewBlock(STThreadArena &arena)
{
    const size_t cbSize = arena.cbNext - sizeof(STArenaBlock);
    void *pv = std::malloc(arena.cbNext);
    if (!pv)
        return nullptr;
    auto *pBlock = new (pv) STArenaBlock{};
    pBlock->nLive.store(1, std::memory_order_relaxed);
    pBlock->cbSize = cbSize;
    pBlock->cbUsed = 0;
    if (arena.cbNext < kcbLargestBlock)
        arena.cbNext *= 2;
    g_nBlocksHeld.fetch_add(1, std::memory_order_relaxed);
    return pBlock;
}

/* A piece of the running load's block, or null (then the heap serves). */
STPieceHeader *CarvePiece(size_t cbPiece)
{
    STThreadArena &arena = t_arena;
    if (arena.nDepth == 0 || cbPiece > kcbLargestPiece)
        return nullptr;
    STArenaBlock *pBlock = arena.pBlock;
    if (!pBlock || pBlock->cbSize - pBlock->cbUsed < cbPiece) {
        LetBlockGo(arena);
        pBlock = NewBlock(arena);
        if (!pBlock)
            return nullptr;
        arena.pBlock = pBlock;
    }
    auto *pHeader = reinterpret_cast<STPieceHeader *>(DataOf(pBlock) + pBlock->cbUsed);
    pBlock->cbUsed += cbPiece;
    pBlock->nLive.fetch_add(1, std::memory_order_relaxed);
    pHeader->pBlock = pBlock;
    return pHeader;
}

} // namespace

CXXmlArenaScope::CXXmlArenaScope()
{
    if (t_arena.nDepth++ == 0)
        t_arena.cbNext = kcbFirstBlock;
}

CXXmlArenaScope::~CXXmlArenaScope()
{
    if (--t_arena.nDepth == 0)
        LetBlockGo(t_arena);
}

void *XmlElementAllocate(size_t cb) noexcept
{
    if (cb > SIZE_MAX - 2 * sizeof(STPieceHeader))
        return nullptr;
    const size_t cbPiece = (cb + 15) / 16 * 16 + sizeof(STPieceHeader);
    STPieceHeader *pHeader = CarvePiece(cbPiece);
    if (!pHeader) {
        pHeader = static_cast<STPieceHeader *>(std::malloc(cbPiece));
        if (!pHeader)
            return nullptr;
        pHeader->pBlock = nullptr;
    }
    pHeader->cb = cbPiece;
    return pHeader + 1;
}

void XmlElementFree(void *pv) noexcept
{
    if (!pv)
        return;
    STPieceHeader *pHeader = static_cast<STPieceHeader *>(pv) - 1;
    STArenaBlock *pBlock = pHeader->pBlock;
    if (!pBlock) {
        std::free(pHeader);
        return;
    }
    /* The piece stays in its block until the block goes: off limits from now. */
    KeepPoisoned(pHeader, pHeader->cb);
    DropBlock(pBlock);
}

size_t XmlArenaBlocksHeld() noexcept { return g_nBlocksHeld.load(std::memory_order_relaxed); }
