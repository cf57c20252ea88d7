/*
 * CXBlockPool: chunk creation at the 101st block, chunk release, heap pass-through for large
 * requests, and a random run that checks that no two live blocks share memory.
 */
#include "BlockPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

struct PoolDeleter {
    void operator()(CXBlockPool *p) const { DeleteBlockPool(p); }
};
using PoolPtr = std::unique_ptr<CXBlockPool, PoolDeleter>;

} // namespace

TEST(BlockPool, TheHundredAndFirstBlockOpensASecondChunk)
{
    PoolPtr pool(NewBlockPool(20, 100));
    ASSERT_TRUE(pool);
    std::vector<void *> blocks;
    for (int i = 0; i < 100; ++i)
        blocks.push_back(PoolAlloc(pool.get(), 20));
    EXPECT_EQ(PoolChunkCount(pool.get()), 1u);
    blocks.push_back(PoolAlloc(pool.get(), 1));
    EXPECT_EQ(PoolChunkCount(pool.get()), 2u);
    /* Giving back the second chunk's only block frees that chunk. */
    PoolFree(pool.get(), blocks.back());
    blocks.pop_back();
    EXPECT_EQ(PoolChunkCount(pool.get()), 1u);
    /* Freeing every block of the only chunk keeps it. */
    for (void *p : blocks)
        PoolFree(pool.get(), p);
    EXPECT_EQ(PoolChunkCount(pool.get()), 1u);
    EXPECT_EQ(pool->pFirst->nFree, 100u);
}

TEST(BlockPool, LargeRequestsPassThroughTheHeap)
{
    PoolPtr pool(NewBlockPool(20, 100));
    void *p = PoolAlloc(pool.get(), 21);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(static_cast<STPoolBlockHeader *>(p)[-1].pChunk, nullptr);
    std::memset(p, 0xAB, 21);
    EXPECT_EQ(pool->pFirst->nFree, 100u);
    PoolFree(pool.get(), p); /* back to the heap: LeakSanitizer would see it otherwise */
    PoolFree(pool.get(), nullptr);
}

TEST(BlockPool, RandomAllocationsNeverOverlap)
{
    PoolPtr pool(NewBlockPool(20, 100));
    std::mt19937 rng(99);
    std::vector<std::pair<BYTE *, BYTE>> live;
    for (int step = 0; step < 100000; ++step) {
        if (live.empty() || rng() % 100 < 55) {
            size_t cb = rng() % 24 + 1;
            BYTE *p = static_cast<BYTE *>(PoolAlloc(pool.get(), cb));
            ASSERT_NE(p, nullptr);
            BYTE tag = static_cast<BYTE>(rng());
            std::memset(p, tag, cb < 20 ? cb : 20);
            live.push_back({p, tag});
        } else {
            size_t i = rng() % live.size();
            ASSERT_EQ(live[i].first[0], live[i].second);
            PoolFree(pool.get(), live[i].first);
            live[i] = live.back();
            live.pop_back();
        }
    }
    for (auto &b : live) {
        ASSERT_EQ(b.first[0], b.second);
        PoolFree(pool.get(), b.first);
    }
    EXPECT_EQ(PoolChunkCount(pool.get()), 1u);
}

TEST(BlockPool, SharedByThreads)
{
    PoolPtr pool(NewBlockPool(20, 100));
    auto work = [&pool]() {
        std::vector<void *> v;
        for (int round = 0; round < 50; ++round) {
            for (int i = 0; i < 150; ++i)
                v.push_back(PoolAlloc(pool.get(), 16));
            for (void *p : v)
                PoolFree(pool.get(), p);
            v.clear();
        }
    };
    std::thread a(work), b(work), c(work);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(PoolChunkCount(pool.get()), 1u);
}
