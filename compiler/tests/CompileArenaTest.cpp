/*
 * The compile arena: where each allocation lands in its block, when a new block opens, records
 * larger than a block, refusals of the heap, and the session freeing the chain with its cache.
 */
#include "session/CompileArena.h"
#include "session/CompileSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

/* An allocator that refuses once its budget of blocks is spent. */
int gnBlocksAllowed = 0;
void *LimitedAllocate(size_t cb)
{
    if (gnBlocksAllowed <= 0)
        return nullptr;
    --gnBlocksAllowed;
    return std::malloc(cb);
}

uint8_t *DataOf(STArenaBlock *pBlock)
{
    return reinterpret_cast<uint8_t *>(pBlock) + ARENA_HEADER_SIZE;
}

TEST(CompileArenaTest, RecordsFollowEachOtherJustPastTheHeader)
{
    STCompileArena arena;
    auto *p1 = static_cast<uint8_t *>(ArenaAlloc(&arena, 112));
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(ARENA_HEADER_SIZE, 16u);
    EXPECT_EQ(p1, DataOf(arena.pFirst));
    EXPECT_EQ(arena.pFirst, arena.pCurrent);
    EXPECT_EQ(arena.pFirst->pNext, nullptr);
    auto *p2 = static_cast<uint8_t *>(ArenaAlloc(&arena, 112));
    EXPECT_EQ(p2, p1 + 112);
    /* Sizes round up to eight bytes; 0 answers the free pointer without moving it. */
    auto *p3 = static_cast<uint8_t *>(ArenaAlloc(&arena, 13));
    EXPECT_EQ(p3, p2 + 112);
    auto *p4 = static_cast<uint8_t *>(ArenaAlloc(&arena, 0));
    EXPECT_EQ(p4, p3 + 16);
    EXPECT_EQ(ArenaAlloc(&arena, 0), p4);
    EXPECT_EQ(ArenaAlloc(&arena, 8), p4);
    EXPECT_EQ(ArenaBlockCount(&arena), 1u);
    ArenaFree(&arena);
    EXPECT_EQ(arena.pFirst, nullptr);
    EXPECT_EQ(arena.pCurrent, nullptr);
}

TEST(CompileArenaTest, ARecordThatDoesNotFitOpensANewBlock)
{
    STCompileArena arena;
    /* 36 records of 112 bytes fill 4032 of the 4080 data bytes. */
    for (int i = 0; i < 36; ++i)
        ASSERT_NE(ArenaAlloc(&arena, 112), nullptr);
    STArenaBlock *pFirst = arena.pCurrent;
    EXPECT_EQ(pFirst->pFree, DataOf(pFirst) + 4032);
    /* 48 bytes fit exactly; then 8 bytes are missing for one more of 8. */
    EXPECT_EQ(ArenaAlloc(&arena, 48), DataOf(pFirst) + 4032);
    EXPECT_EQ(arena.pCurrent, pFirst);
    void *p = ArenaAlloc(&arena, 8);
    EXPECT_NE(arena.pCurrent, pFirst);
    EXPECT_EQ(p, DataOf(arena.pCurrent));
    EXPECT_EQ(pFirst->pNext, arena.pCurrent);
    EXPECT_EQ(arena.pFirst, pFirst);

    /* Only a few bytes missing still opens a block: the rest stays unused. */
    STCompileArena second;
    ASSERT_NE(ArenaAlloc(&second, 4000), nullptr);
    STArenaBlock *pOld = second.pCurrent;
    void *pNext = ArenaAlloc(&second, 88);
    EXPECT_EQ(pNext, DataOf(second.pCurrent));
    EXPECT_NE(second.pCurrent, pOld);
    EXPECT_EQ(pOld->pFree, DataOf(pOld) + 4000);
    ArenaFree(&second);
    ArenaFree(&arena);
}

TEST(CompileArenaTest, ALargeRecordGetsABlockOfItsOwn)
{
    STCompileArena arena;
    void *pSmall = ArenaAlloc(&arena, 112);
    STArenaBlock *pCurrent = arena.pCurrent;
    auto *pLarge = static_cast<uint8_t *>(ArenaAlloc(&arena, 5000));
    ASSERT_NE(pLarge, nullptr);
    EXPECT_EQ(ArenaBlockCount(&arena), 2u);
    EXPECT_EQ(arena.pCurrent, pCurrent) << "the current block stays current";
    EXPECT_EQ(arena.pFirst->pNext, pCurrent);
    EXPECT_EQ(pLarge, DataOf(arena.pFirst));
    pLarge[4999] = 1; /* the whole record is ours (the sanitizer build checks) */
    EXPECT_EQ(ArenaAlloc(&arena, 112), static_cast<uint8_t *>(pSmall) + 112);
    /* 4080 bytes still fit a fresh ordinary block. */
    void *pFull = ArenaAlloc(&arena, ARENA_BLOCK_DATA);
    EXPECT_EQ(pFull, DataOf(arena.pCurrent));
    EXPECT_EQ(ArenaBlockCount(&arena), 3u);
    ArenaFree(&arena);
    /* A large record into an empty arena, then an ordinary one. */
    ASSERT_NE(ArenaAlloc(&arena, 5000), nullptr);
    EXPECT_EQ(arena.pCurrent, nullptr);
    ASSERT_NE(ArenaAlloc(&arena, 16), nullptr);
    EXPECT_EQ(ArenaBlockCount(&arena), 2u);
    ArenaFree(&arena);
}

TEST(CompileArenaTest, ARefusedBlockLeavesTheArenaAsItWas)
{
    STCompileArena arena;
    arena.pfnAllocate = LimitedAllocate;
    gnBlocksAllowed = 0;
    EXPECT_EQ(ArenaAlloc(&arena, 112), nullptr);
    EXPECT_EQ(arena.pFirst, nullptr);
    EXPECT_EQ(arena.pCurrent, nullptr);

    gnBlocksAllowed = 1;
    void *p = ArenaAlloc(&arena, 4000);
    ASSERT_NE(p, nullptr);
    STArenaBlock *pBlock = arena.pCurrent;
    uint8_t *pFree = pBlock->pFree;
    for (size_t cb : {size_t(200), size_t(5000), SIZE_MAX - 8}) {
        EXPECT_EQ(ArenaAlloc(&arena, cb), nullptr) << cb;
        EXPECT_EQ(arena.pCurrent, pBlock);
        EXPECT_EQ(arena.pFirst, pBlock);
        EXPECT_EQ(pBlock->pNext, nullptr);
        EXPECT_EQ(pBlock->pFree, pFree);
    }
    /* What still fits needs no block. */
    EXPECT_EQ(ArenaAlloc(&arena, 80), pFree);
    ArenaFree(&arena);
}

/* n ordinary blocks, each filled by one record of a block's whole data; answers them in order. */
std::vector<STArenaBlock *> FillBlocks(STCompileArena *pArena, size_t n)
{
    std::vector<STArenaBlock *> blocks;
    while (blocks.size() < n && ArenaAlloc(pArena, ARENA_BLOCK_DATA))
        blocks.push_back(pArena->pCurrent);
    return blocks;
}

TEST(CompileArenaTest, FreedBlocksServeTheNextArenaUpToABound)
{
    /* Start from no spares: an arena takes every spare there is, then frees none of them. */
    {
        STCompileArena drain;
        FillBlocks(&drain, ArenaSpareBlockCount());
        drain.pfnAllocate = LimitedAllocate; /* freed, not kept */
        ArenaFree(&drain);
    }
    ASSERT_EQ(ArenaSpareBlockCount(), 0u);

    STCompileArena first;
    const std::vector<STArenaBlock *> blocks = FillBlocks(&first, 3);
    ASSERT_EQ(blocks.size(), 3u);
    ASSERT_NE(ArenaAlloc(&first, 5000), nullptr);
    ArenaFree(&first);
    EXPECT_EQ(ArenaSpareBlockCount(), 3u) << "ordinary blocks are kept, a record's own block is not";

    /* The next arena gets a kept block, laid out as a new one. */
    STCompileArena second;
    auto *p = static_cast<uint8_t *>(ArenaAlloc(&second, 112));
    ASSERT_NE(p, nullptr);
    EXPECT_NE(std::find(blocks.begin(), blocks.end(), second.pCurrent), blocks.end());
    EXPECT_EQ(p, DataOf(second.pCurrent));
    EXPECT_EQ(second.pCurrent->pNext, nullptr);
    EXPECT_EQ(ArenaSpareBlockCount(), 2u);
    std::memset(p, 0x5A, 112);
    ArenaFree(&second);

    /* An arena with its own allocator neither takes spares nor leaves any. */
    STCompileArena own;
    own.pfnAllocate = LimitedAllocate;
    gnBlocksAllowed = 2;
    EXPECT_EQ(FillBlocks(&own, 2).size(), 2u);
    EXPECT_EQ(gnBlocksAllowed, 0);
    EXPECT_EQ(ArenaSpareBlockCount(), 3u);
    ArenaFree(&own);
    EXPECT_EQ(ArenaSpareBlockCount(), 3u);

    /* A large compilation leaves at most 512 spares (2 MB); the next one uses them all. */
    STCompileArena large;
    ASSERT_EQ(FillBlocks(&large, 600).size(), 600u);
    EXPECT_EQ(ArenaSpareBlockCount(), 0u);
    ArenaFree(&large);
    EXPECT_EQ(ArenaSpareBlockCount(), 512u);
    ASSERT_EQ(FillBlocks(&large, 520).size(), 520u);
    EXPECT_EQ(ArenaSpareBlockCount(), 0u);
    ArenaFree(&large);
    EXPECT_EQ(ArenaSpareBlockCount(), 512u);
}

TEST(CompileArenaTest, TheSessionFreesItsArenaWithTheCacheAndAtTheEnd)
{
    CXCompileSession session(nullptr, nullptr);
    const DWORD nFlushes = session.nCacheFlushes;
    ASSERT_NE(session.ArenaAlloc(112), nullptr);
    ASSERT_NE(session.ArenaAlloc(5000), nullptr);
    session.FlushResolutionCache();
    EXPECT_EQ(session.nCacheFlushes, nFlushes + 1);
    EXPECT_EQ(session.Arena.pFirst, nullptr);
    /* Records left at the end go with the session (the sanitizer build sees no leak). */
    ASSERT_NE(session.ArenaAlloc(112), nullptr);
}

} // namespace
