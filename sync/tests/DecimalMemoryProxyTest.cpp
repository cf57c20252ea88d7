/*
 * The memory proxy of decimals and its paged pool: pages grow and shrink by whole pages, any
 * byte of a cell gives the cell back, addresses of no page are ignored, cells hold copies or
 * the default decimal, and threads sharing the proxy never share a cell.
 */
#include "DecimalMemoryProxy.h"
#include "SyncComponent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

TEST(PagedBlockPoolTest, GrowsAndShrinksByWholePages)
{
    CXPagedBlockPool pool;
    std::vector<void *> cells;
    for (int i = 0; i < 128; ++i)
        cells.push_back(pool.pvTake());
    EXPECT_EQ(pool.dwPageCount(), 1u);
    std::set<void *> distinct(cells.begin(), cells.end());
    EXPECT_EQ(distinct.size(), 128u);
    for (void *pv : cells)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pv) % 16, 0u);

    void *pv129 = pool.pvTake();
    ASSERT_NE(pv129, nullptr);
    EXPECT_EQ(distinct.count(pv129), 0u);
    EXPECT_EQ(pool.dwPageCount(), 2u);
    EXPECT_TRUE(pool.bGive(pv129));
    EXPECT_EQ(pool.dwPageCount(), 1u) << "the emptied second page goes back at once";

    /* Any byte of a cell gives the whole cell back; the next take finds it again. */
    EXPECT_TRUE(pool.bGive(static_cast<BYTE *>(cells[5]) + 17));
    EXPECT_EQ(pool.pvTake(), cells[5]);

    /* Addresses of no page are ignored. */
    int nOutside = 0;
    EXPECT_FALSE(pool.bGive(&nOutside));
    EXPECT_FALSE(pool.bGive(nullptr));
    EXPECT_FALSE(pool.bGive(static_cast<BYTE *>(cells[0]) + 128 * 32 * 4));

    /* The first page stays even when all is free; a page all free takes nothing more back. */
    for (void *pv : cells)
        EXPECT_TRUE(pool.bGive(pv));
    EXPECT_EQ(pool.dwPageCount(), 1u);
    EXPECT_FALSE(pool.bGive(cells[0]));
}

/* With several pages live, a take still comes from the first page that has a free cell, and
 * emptying a page in the middle of the chain gives back that page only. */
TEST(PagedBlockPoolTest, TakesFromTheFirstPageWithAFreeCell)
{
    CXPagedBlockPool pool;
    std::vector<void *> cells;
    for (int i = 0; i < 3 * 128; ++i)
        cells.push_back(pool.pvTake());
    ASSERT_EQ(pool.dwPageCount(), 3u);

    /* A cell of the last page and then one of the first: the first page's comes back first. */
    EXPECT_TRUE(pool.bGive(cells[300]));
    EXPECT_TRUE(pool.bGive(cells[7]));
    EXPECT_EQ(pool.pvTake(), cells[7]);
    EXPECT_EQ(pool.pvTake(), cells[300]);

    /* Emptying the middle page releases it alone; later takes fill the first page, then the last. */
    for (int i = 128; i < 256; ++i)
        EXPECT_TRUE(pool.bGive(cells[i]));
    EXPECT_EQ(pool.dwPageCount(), 2u);
    EXPECT_TRUE(pool.bGive(cells[300]));
    EXPECT_TRUE(pool.bGive(cells[3]));
    EXPECT_EQ(pool.pvTake(), cells[3]);
    EXPECT_EQ(pool.pvTake(), cells[300]);
    void *pvNew = pool.pvTake();
    EXPECT_EQ(pool.dwPageCount(), 3u) << "a full chain grows by a page at its end";
    EXPECT_TRUE(pool.bGive(pvNew));
    EXPECT_EQ(pool.dwPageCount(), 2u);

    /* Emptying the last page, then the first, keeps only the first. */
    for (int i = 256; i < 384; ++i)
        EXPECT_TRUE(pool.bGive(cells[i]));
    EXPECT_EQ(pool.dwPageCount(), 1u);
    for (int i = 0; i < 128; ++i)
        EXPECT_TRUE(pool.bGive(cells[i]));
    EXPECT_EQ(pool.dwPageCount(), 1u);
    EXPECT_EQ(pool.pvTake(), cells[127]) << "a new take walks from the first page again";
}

TEST(DecimalMemoryProxyTest, CellsHoldCopiesOrTheDefaultDecimal)
{
    CXDecimalMemoryProxy proxy;
    IXDecimal38 *pDefault = proxy.Allocate(nullptr, 0, 0);
    ASSERT_NE(pDefault, nullptr);
    EXPECT_EQ(pDefault->Precision(), 38);
    EXPECT_EQ(pDefault->Scale(), 0);
    BYTE ab[16];
    pDefault->GetValue(ab);
    for (BYTE b : ab)
        EXPECT_EQ(b, 0);

    IXDecimal38 *pSource = proxy.Allocate(nullptr, 0, 0);
    ASSERT_NE(pSource, nullptr);
    pSource->Parse(u"-123.45");
    IXDecimal38 *pCopy = proxy.Allocate(pSource, 7, 9);
    ASSERT_NE(pCopy, nullptr);
    EXPECT_EQ(pCopy->Precision(), 5);
    EXPECT_EQ(pCopy->Scale(), 2);
    EXPECT_TRUE(pCopy->IsNegative());
    BYTE abStored[18], abSource[18];
    pCopy->WriteStored(abStored);
    pSource->WriteStored(abSource);
    EXPECT_EQ(std::memcmp(abStored, abSource, 18), 0);
    EXPECT_EQ(proxy.Third(), 1);

    proxy.Free(pCopy);
    proxy.Free(pSource);
    proxy.Free(pDefault);
    proxy.Free(nullptr);
    EXPECT_EQ(proxy.dwPageCount(), 1u);
}

/* An object with a table of three slots, as the machine's other objects have. */
struct STThreeSlots {
    virtual int One() { return 1; }
    virtual int Two() { return 2; }
    virtual int Three() { return 3; }
    virtual ~STThreeSlots() = default;
};

TEST(DecimalMemoryProxyTest, ASourceThatIsNotOneOfItsLiveDecimalsGetsNoCell)
{
    /* Each source is handed over as the machine would hand it: an address it holds as a
     * decimal.  None is read; each gets null and takes no cell. */
    CXDecimalMemoryProxy proxy, other;
    IXDecimal38 *pLive = proxy.Allocate(nullptr, 0, 0);
    IXDecimal38 *pFreed = proxy.Allocate(nullptr, 0, 0);
    IXDecimal38 *pOthers = other.Allocate(nullptr, 0, 0);
    ASSERT_TRUE(pLive && pFreed && pOthers);
    proxy.Free(pFreed);
    CXDecimal38 onTheStack;
    STThreeSlots three;
    struct Case {
        const char *pszName;
        const IXDecimal38 *pSource;
    } cases[] = {
        {"a decimal of no proxy", &onTheStack},
        {"a freed decimal", pFreed},
        {"another proxy's decimal", pOthers},
        {"the inside of a live decimal", reinterpret_cast<const IXDecimal38 *>(reinterpret_cast<const BYTE *>(pLive) + 8)},
        {"an object of another kind", reinterpret_cast<const IXDecimal38 *>(&three)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(proxy.Allocate(c.pSource, 0, 0), nullptr) << c.pszName;
    }
    /* Nothing was taken: the one live decimal and the freed cell are all the pool ever gave. */
    IXDecimal38 *pNext = proxy.Allocate(nullptr, 0, 0);
    EXPECT_EQ(static_cast<void *>(pNext), static_cast<void *>(pFreed)) << "the freed cell is the next one given";
    IXDecimal38 *pCopy = proxy.Allocate(pLive, 0, 0);
    ASSERT_NE(pCopy, nullptr) << "a live decimal of its own is copied";
    EXPECT_EQ(pCopy->Precision(), 38);
    proxy.Free(pCopy);
    proxy.Free(pNext);
    proxy.Free(pLive);
    other.Free(pOthers);
    EXPECT_EQ(proxy.dwPageCount(), 1u);
}

TEST(DecimalMemoryProxyTest, ThreadsNeverShareACell)
{
    CXDecimalMemoryProxy proxy;
    std::atomic<int> nClashes{0}, nFailures{0};
    auto worker = [&](int nThread) {
        std::vector<IXDecimal38 *> live;
        for (int i = 0; i < 100000; ++i) {
            IXDecimal38 *p = proxy.Allocate(nullptr, 0, 0);
            if (!p) {
                ++nFailures;
                continue;
            }
            static_cast<CXDecimal38 *>(p)->SetValue(nThread * 1000000 + i);
            live.push_back(p);
            /* Keep up to 200 cells alive (pages come and go), then check each still holds
             * what this thread wrote before giving it back. */
            if (live.size() == 200 || i == 99999) {
                for (IXDecimal38 *q : live) {
                    __int128 v = static_cast<CXDecimal38 *>(q)->Value();
                    if (v / 1000000 != nThread)
                        ++nClashes;
                    proxy.Free(q);
                }
                live.clear();
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 1; t <= 4; ++t)
        threads.emplace_back(worker, t);
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(nClashes.load(), 0);
    EXPECT_EQ(nFailures.load(), 0);
    EXPECT_EQ(proxy.dwPageCount(), 1u);
}

TEST(DecimalMemoryProxyTest, QueryProxyAnswersTheProxyForMemoryOnly)
{
    void *pv = pSyncQueryProxy(SYNC_PROXY_MEMORY);
    ASSERT_NE(pv, nullptr);
    EXPECT_EQ(pSyncQueryProxy(SYNC_PROXY_MEMORY), pv);
    EXPECT_EQ(pv, static_cast<IXDecimalProxy *>(&SyncDecimalProxy()));
    for (int nId : {0, 1, 101, 103, -1})
        EXPECT_EQ(pSyncQueryProxy(nId), nullptr) << nId;
}
