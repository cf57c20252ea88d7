/*
 * The chained block pool: block and page sizes, page growth, pages given back when their last
 * block returns, BlockAt at and beyond the count, and a random model run against a vector of
 * the blocks that should be live, each block carrying its own tag.
 */
#include "ChainedBlockPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace {

using Pool = CXChainedBlockPool;

// Follows pNext from the first page, so null gives 0 and a fresh pool gives 1. The tests use it to
// see when a page is added or given back.
int PageCount(const STBlockPage *p)
{
    int n = 0;
    for (; p; p = p->pNext)
        ++n;
    return n;
}

TEST(ChainedBlockPool, SizesAndGrowth)
{
    struct Case {
        DWORD cbBlock, cbPage;
        WORD wGrowth;
        // An nSecond of -2 leaves the second page unchecked.
        int nBlockSize, nFirst, nSecond; /* -1: no pool */
    };
    // The figures follow from the division: 1000 / 100 gives 10 blocks, and growth 2 doubles that
    // to 20. Growth 150 is read as bytes, so the second page holds 150 / 100 = 1 block. For
    // 1000-byte blocks the cap of 65,500 gives 65, and growth 2 cannot raise it. A 1-byte block is
    // raised to the size of a pointer.
    const Case cases[] = {
        {1, 100, 1, static_cast<int>(sizeof(void *)), 100 / static_cast<int>(sizeof(void *)), -2},
        {100, 1000, 2, 100, 10, 20},
        {100, 1000, 1, 100, 10, 10},
        {100, 1000, 150, 100, 10, 1},      /* growth above 100: the page bytes themselves */
        {100, 50, 2, 100, 1, 2},           /* a page holds at least one block */
        {1000, 200000, 2, 1000, 65, 65},   /* areas stay within 65,500 bytes */
        {70000, 100000, 1, -1, 0, 0},
        {65500, 1, 1, 65500, 1, 1},
    };
    for (const Case &c : cases) {
        STBlockPage *pPool = Pool::Create(c.cbBlock, c.cbPage, c.wGrowth);
        if (c.nBlockSize < 0) {
            EXPECT_EQ(pPool, nullptr) << c.cbBlock;
            continue;
        }
        ASSERT_NE(pPool, nullptr) << c.cbBlock;
        EXPECT_EQ(pPool->wBlockSize, c.nBlockSize) << c.cbBlock;
        EXPECT_EQ(pPool->wCapacity, c.nFirst) << c.cbBlock << "/" << c.cbPage;
        if (c.nSecond != -2) {
            // The loop runs to nFirst inclusive, one block more than the first page holds, which
            // forces the second page.
            for (int i = 0; i <= c.nFirst; ++i)
                ASSERT_NE(Pool::Alloc(pPool), nullptr);
            ASSERT_NE(pPool->pNext, nullptr);
            EXPECT_EQ(pPool->pNext->wCapacity, c.nSecond) << c.cbBlock << "/" << c.wGrowth;
            // The total counts both page headers besides the block areas: for 100-byte blocks in
            // pages of 10 and 20 that is two headers plus 3000 bytes.
            EXPECT_EQ(Pool::TotalBytes(pPool),
                      2 * sizeof(STBlockPage) + static_cast<DWORD>(c.nFirst + c.nSecond) * c.nBlockSize);
        }
        Pool::Destroy(pPool);
    }
}

TEST(ChainedBlockPool, PagesComeBackWithTheirLastBlock)
{
    STBlockPage *pPool = Pool::Create(100, 1000, 2);
    ASSERT_NE(pPool, nullptr);
    std::vector<void *> blocks;
    // The first page holds 1000 / 100 = 10 blocks, so blocks[10] is alone on the second page.
    for (int i = 0; i < 11; ++i)
        blocks.push_back(Pool::Alloc(pPool));
    EXPECT_EQ(PageCount(pPool), 2);
    Pool::Free(pPool, blocks[10]);
    EXPECT_EQ(PageCount(pPool), 1) << "the second page's last block frees the page";
    for (int i = 0; i < 10; ++i)
        Pool::Free(pPool, blocks[i]);
    // Unlike the second page, the first one stays in the chain when its last block returns, so
    // pPool remains valid.
    EXPECT_EQ(PageCount(pPool), 1);
    EXPECT_EQ(Pool::UsedCount(pPool), 0u);
    int nOutside = 0;
    // Both calls come while the count is 0, so a wrongly accepted pointer would show as a changed
    // count.
    Pool::Free(pPool, &nOutside);                        /* no block of the pool */
    Pool::Free(pPool, static_cast<BYTE *>(blocks[0]) + 1); /* inside a block */
    EXPECT_EQ(Pool::UsedCount(pPool), 0u);
    /* Freed blocks are handed out again before the page grows. */
    std::set<void *> again;
    for (int i = 0; i < 10; ++i)
        again.insert(Pool::Alloc(pPool));
    // Sets are compared because only reuse of the same ten addresses matters here, not their
    // order.
    EXPECT_EQ(again, std::set<void *>(blocks.begin(), blocks.begin() + 10));
    Pool::Reset(pPool);
    EXPECT_EQ(Pool::UsedCount(pPool), 0u);
    EXPECT_EQ(Pool::Alloc(pPool), blocks[0]) << "an emptied first page starts again at its first block";
    Pool::Destroy(pPool);
}

TEST(ChainedBlockPool, BlockAtTheCountIsNewAndBeyondItNull)
{
    // A page holds 64 / 16 = 4 blocks, so the nine indices below run over more than one page.
    STBlockPage *pPool = Pool::Create(16, 64, 1);
    ASSERT_NE(pPool, nullptr);
    std::vector<void *> blocks;
    for (DWORD i = 0; i < 9; ++i) {
        // An index equal to the current count takes a new block and raises the count by one, so i
        // must rise without gaps.
        void *p = Pool::BlockAt(pPool, i);
        ASSERT_NE(p, nullptr) << i;
        blocks.push_back(p);
    }
    EXPECT_EQ(Pool::UsedCount(pPool), 9u);
    for (DWORD i = 0; i < 9; ++i)
        EXPECT_EQ(Pool::BlockAt(pPool, i), blocks[i]) << i;
    // With nine blocks in use, index 9 would be the next new one. Index 10 lies past it and must
    // neither give a block nor add one.
    EXPECT_EQ(Pool::BlockAt(pPool, 10), nullptr);
    EXPECT_EQ(Pool::UsedCount(pPool), 9u);
    Pool::Destroy(pPool);
}

TEST(ChainedBlockPool, RandomRunAgainstAVector)
{
    // The fixed seed makes a failing run repeat exactly.
    std::mt19937 rng(7);
    for (DWORD cbBlock : {1u, 12u, 100u, 3000u}) {
        // Growth 300 is above 100, so the 12-byte run covers the byte form of growth and the
        // others the factor. Blocks of 3000 bytes exceed the 500-byte page and so get one block on
        // the first page.
        STBlockPage *pPool = Pool::Create(cbBlock, 500, static_cast<WORD>(cbBlock == 12 ? 300 : 2));
        ASSERT_NE(pPool, nullptr);
        struct Live {
            void *p;
            uint64_t tag;
        };
        std::vector<Live> live;
        uint64_t nTag = 0;
        for (int step = 0; step < 20000; ++step) {
            // An empty list must allocate, since rng() % 0 is undefined. At 55 in 100 the list
            // gains about 0.1 block a step, near 2000 by the end, while frees stay frequent.
            if (live.empty() || rng() % 100 < 55) {
                void *p = Pool::Alloc(pPool);
                ASSERT_NE(p, nullptr);
                ++nTag;
                // The 8-byte tag fits a block asked for as 1 byte only because the pool raises it
                // to pointer size, so this needs 8-byte pointers.
                std::memcpy(p, &nTag, sizeof nTag);
                live.push_back({p, nTag});
            } else {
                size_t i = rng() % live.size();
                uint64_t tag;
                // The tag is read before Free, because a returned block's bytes belong to the pool
                // again.
                std::memcpy(&tag, live[i].p, sizeof tag);
                ASSERT_EQ(tag, live[i].tag) << "a live block was overwritten";
                Pool::Free(pPool, live[i].p);
                // The last entry fills the gap, which removes in constant time; the order of the
                // list carries no meaning.
                live[i] = live.back();
                live.pop_back();
            }
            ASSERT_EQ(Pool::UsedCount(pPool), live.size());
        }
        std::set<void *> distinct;
        for (const Live &l : live) {
            uint64_t tag;
            std::memcpy(&tag, l.p, sizeof tag);
            EXPECT_EQ(tag, l.tag);
            distinct.insert(l.p);
        }
        // A block handed out twice would collapse to one entry in the set and make it smaller than
        // the list.
        EXPECT_EQ(distinct.size(), live.size());
        for (const Live &l : live)
            Pool::Free(pPool, l.p);
        EXPECT_EQ(PageCount(pPool), 1);
        Pool::Destroy(pPool);
    }
}

} // namespace
