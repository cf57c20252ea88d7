/*
 * The containers the setup library's archive reader and error object rely on, against
 * standard-library models over long random sequences (the chained map, the hash table), and
 * the edges of the hash table's unlinking and compaction and of the item array's growth with a
 * filler.
 */
#include "ChainedMap.h"
#include "HashTable.h"
#include "ItemArray.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

namespace {

TEST(ContainersTest, ChainedMapFollowsAStandardMap)
{
    std::mt19937 rng(105);
    CXChainedMap map(7);
    std::map<UINT_PTR, UINT_PTR> model;
    for (int step = 0; step < 20000; ++step) {
        const UINT_PTR key = rng() % 500;
        switch (rng() % 4) {
        case 0:
        case 1:
            if (model.count(key) == 0) { /* the map keeps one entry a key, as the archive reader uses it */
                const UINT_PTR value = rng();
                ASSERT_TRUE(step % 2 ? map.Insert(key, value) : map.InsertNoGrow(key, value));
                model[key] = value;
            }
            break;
        case 2:
            EXPECT_EQ(map.Remove(key) != 0, model.erase(key) != 0) << step;
            break;
        default: {
            UINT_PTR value = 0, stored = 0;
            const bool bFound = map.FindConst(key, &value, &stored) != 0;
            ASSERT_EQ(bFound, model.count(key) != 0) << step;
            if (bFound) {
                EXPECT_EQ(value, model[key]);
                EXPECT_EQ(stored, key);
            }
        }
        }
        ASSERT_EQ(map.GetCount(), static_cast<int>(model.size())) << step;
    }
    /* Popping empties the map in some order, each entry once. */
    std::set<UINT_PTR> popped;
    int nBucket = 0;
    while (map.GetCount() > 0) {
        UINT_PTR value = 0, key = 0;
        map.PopNext(&nBucket, &value, &key);
        ASSERT_EQ(model.at(key), value);
        ASSERT_TRUE(popped.insert(key).second);
    }
    EXPECT_EQ(popped.size(), model.size());
}

/* The table with its unlinking and compaction in reach of the test. */
struct OpenTable : CXHashTable {
    using CXHashTable::CXHashTable;
    void UnlinkEntry(DWORD nPosition, DWORD nBucket) { Unlink(nPosition, nBucket); }
    void CompactBelow(DWORD n) { Compact(n); }
    DWORD Bucket(UINT_PTR key) const { return BucketOf(HashWord(key)); }
};

TEST(ContainersTest, HashTableFollowsAStandardMap)
{
    std::mt19937 rng(1051);
    OpenTable table;
    std::map<UINT_PTR, UINT_PTR> model;
    for (int step = 0; step < 30000; ++step) {
        const UINT_PTR key = rng() % 2000 + 1;
        if (rng() % 3 != 0) {
            if (model.count(key) == 0) {
                const UINT_PTR value = rng();
                ASSERT_TRUE(table.Insert(key, value));
                model[key] = value;
            }
        } else {
            UINT_PTR value = 0, stored = 0;
            const bool bRemoved = table.Remove(key, &value, &stored) != 0;
            ASSERT_EQ(bRemoved, model.count(key) != 0) << step;
            if (bRemoved) {
                EXPECT_EQ(value, model[key]);
                model.erase(key);
            }
        }
        ASSERT_EQ(table.GetCount(), model.size()) << step;
    }
    for (const auto &kv : model) {
        UINT_PTR value = 0;
        ASSERT_TRUE(table.Find(kv.first, &value, nullptr));
        EXPECT_EQ(value, kv.second);
    }
}

TEST(ContainersTest, HashTableUnlinkAndCompact)
{
    OpenTable table(40);
    for (UINT_PTR key = 1; key <= 30; ++key)
        ASSERT_TRUE(table.Insert(key, key * 10));
    /* Unlinking puts the entry at the free list's head, marked free. */
    const STHashEntry *pEntries = table.GetEntries();
    DWORD nPosition = 0;
    while (pEntries[nPosition].key != 17)
        ++nPosition;
    table.UnlinkEntry(nPosition, table.Bucket(17));
    EXPECT_EQ(table.GetEntries()[nPosition].dwPrev, HASH_ENTRY_FREE);
    EXPECT_EQ(table.GetFreeHead(), nPosition + 1);
    EXPECT_EQ(table.GetCount(), 29u);
    EXPECT_FALSE(table.Find(17, nullptr, nullptr));

    for (UINT_PTR key = 1; key <= 30; key += 2) {
        if (key != 17) {
            ASSERT_TRUE(table.Remove(key, nullptr, nullptr));
        }
    }
    const DWORD nBelow = table.GetCount() + 2;
    table.CompactBelow(nBelow);
    for (DWORD i = nBelow; i < table.GetEntryCapacity(); ++i)
        EXPECT_EQ(table.GetEntries()[i].dwPrev, HASH_ENTRY_FREE) << "entry " << i << " is used";
    for (UINT_PTR key = 2; key <= 30; key += 2) {
        UINT_PTR value = 0;
        ASSERT_TRUE(table.Find(key, &value, nullptr)) << key;
        EXPECT_EQ(value, key * 10);
    }
    ASSERT_TRUE(table.Insert(99, 990)) << "the free list is whole again";
}

TEST(ContainersTest, SetAtGrowFillsWithTheFiller)
{
    CXItemArray items(sizeof(DWORD), 4, 2);
    const DWORD dwFiller = 0xFFFF, dwOne = 1, dwTwo = 2, dwThree = 3;
    ASSERT_TRUE(items.SetAtGrow(0, &dwOne, &dwFiller)); /* index = count: appended */
    ASSERT_TRUE(items.SetAtGrow(5, &dwTwo, &dwFiller));
    ASSERT_EQ(items.GetCount(), 6);
    const DWORD expected[] = {1, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 2};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(*static_cast<DWORD *>(items.PtrAt(i)), expected[i]) << i;
    ASSERT_TRUE(items.SetAtGrow(2, &dwThree, &dwFiller)); /* inside: replaced in place */
    EXPECT_EQ(items.GetCount(), 6);
    EXPECT_EQ(*static_cast<DWORD *>(items.PtrAt(2)), 3u);
}

} // namespace
