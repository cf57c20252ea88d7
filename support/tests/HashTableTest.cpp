/*
 * CXHashTable and CXHashTableCore: the prime sizes on growth and shrinking, duplicate keys,
 * enumeration with removal, the structural invariants of the entry array, and long random
 * runs against std::unordered_map.
 */
#include "HashTable.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

namespace {

/* Every entry is either in use and reachable from its bucket or on the free list, once. */
void ExpectConsistent(const CXHashTableBase &t)
{
    const STHashEntry *p = t.GetEntries();
    DWORD nCap = t.GetEntryCapacity();
    ASSERT_EQ(nCap, t.GetBucketCount() / 2);
    std::vector<int> seen(nCap, 0);
    DWORD nInUse = 0;
    for (DWORD b = 0; b < t.GetBucketCount(); ++b) {
        DWORD prev = 0;
        for (DWORD n = t.GetBuckets()[b]; n; n = p[n - 1].dwNext) {
            ASSERT_LE(n, nCap);
            ASSERT_EQ(p[n - 1].dwPrev, prev);
            ASSERT_EQ(seen[n - 1]++, 0);
            prev = n;
            ++nInUse;
        }
    }
    ASSERT_EQ(nInUse, t.GetCount());
    DWORD nFree = 0;
    for (DWORD n = t.GetFreeHead(); n; n = p[n - 1].dwNext) {
        ASSERT_EQ(p[n - 1].dwPrev, HASH_ENTRY_FREE);
        ASSERT_EQ(seen[n - 1]++, 0);
        ++nFree;
    }
    ASSERT_EQ(nFree + nInUse, nCap);
}

int gnHashCalls = 0;
DWORD CountingHash(UINT_PTR key)
{
    ++gnHashCalls;
    return static_cast<DWORD>(key * 7);
}

} // namespace

TEST(HashTable, NinthInsertionGrowsTo53Buckets)
{
    CXHashTable t;
    EXPECT_EQ(t.GetBucketCount(), 17u);
    EXPECT_EQ(t.GetEntryCapacity(), 8u);
    for (UINT_PTR k = 1; k <= 8; ++k)
        ASSERT_EQ(t.Insert(k * 100, k), 1);
    EXPECT_EQ(t.GetBucketCount(), 17u);
    t.Insert(900, 9);
    EXPECT_EQ(t.GetBucketCount(), 53u);
    EXPECT_EQ(t.GetEntryCapacity(), 26u);
    for (UINT_PTR k = 1; k <= 9; ++k) {
        UINT_PTR v = 0;
        ASSERT_EQ(t.Find(k * 100, &v, nullptr), 1);
        EXPECT_EQ(v, k);
    }
    /* 27th and 49th insertions: the next two sizes. */
    const DWORD expected[][2] = {{27, 97}, {49, 193}};
    CXHashTable u;
    for (UINT_PTR k = 1; k <= 49; ++k) {
        u.Insert(k, k);
        for (const auto &e : expected)
            if (k == e[0])
                EXPECT_EQ(u.GetBucketCount(), e[1]);
    }
    ExpectConsistent(u);
}

TEST(HashTable, DuplicateKeysAreKeptAndTheLaterIsFoundFirst)
{
    CXHashTable t;
    t.Insert(5, 1);
    t.Insert(5, 2);
    EXPECT_EQ(t.GetCount(), 2u);
    UINT_PTR v = 0;
    t.Find(5, &v, nullptr);
    EXPECT_EQ(v, 2u);
    EXPECT_EQ(t.Remove(5, &v, nullptr), 1);
    EXPECT_EQ(v, 2u);
    t.Find(5, &v, nullptr);
    EXPECT_EQ(v, 1u);
}

TEST(HashTable, EmptyTableAnswersWithoutHashing)
{
    CXHashTable t;
    t.SetHashFunction(CountingHash);
    gnHashCalls = 0;
    EXPECT_EQ(t.Find(1, nullptr, nullptr), 0);
    EXPECT_EQ(t.Lookup(1), nullptr);
    EXPECT_EQ(t.Remove(1, nullptr, nullptr), 0);
    EXPECT_EQ(gnHashCalls, 0);
}

TEST(HashTable, ShrinksAt12And3From97Buckets)
{
    CXHashTable t;
    for (UINT_PTR k = 0; k < 40; ++k)
        t.Insert(k, k);
    ASSERT_EQ(t.GetBucketCount(), 97u);
    UINT_PTR k = 0;
    while (t.GetCount() > 13) {
        t.Remove(k++, nullptr, nullptr);
        ASSERT_EQ(t.GetBucketCount(), 97u);
    }
    t.Remove(k++, nullptr, nullptr); /* 12 left */
    EXPECT_EQ(t.GetBucketCount(), 53u);
    ExpectConsistent(t);
    while (t.GetCount() > 4)
        t.Remove(k++, nullptr, nullptr);
    EXPECT_EQ(t.GetBucketCount(), 53u);
    t.Remove(k++, nullptr, nullptr); /* 3 left */
    EXPECT_EQ(t.GetBucketCount(), 17u);
    ExpectConsistent(t);
    for (UINT_PTR r = k; r < 40; ++r)
        EXPECT_EQ(t.Find(r, nullptr, nullptr), 1) << r;
}

TEST(HashTable, EnumerationThatRemovesVisitsEachOnceAndNeverShrinks)
{
    CXHashTable t;
    for (UINT_PTR k = 1; k <= 60; ++k)
        t.Insert(k, k * 10);
    DWORD nBuckets = t.GetBucketCount();
    DWORD cursor = 0;
    UINT_PTR key = 0, value = 0;
    std::vector<int> visits(61, 0);
    int n = 0;
    while (t.NextEntry(&cursor, (n % 2) == 0, &value, &key)) {
        ASSERT_EQ(value, key * 10);
        ++visits[key];
        if (n % 2)
            t.Remove(key, nullptr, nullptr); /* removal by key inside the enumeration */
        ++n;
    }
    EXPECT_EQ(n, 60);
    for (UINT_PTR k = 1; k <= 60; ++k)
        EXPECT_EQ(visits[k], 1);
    EXPECT_EQ(t.GetCount(), 0u);
    EXPECT_EQ(t.GetBucketCount(), nBuckets);
    /* Once the enumeration has ended, removals shrink again. */
    t.Insert(1, 1);
    t.Insert(2, 2);
    t.Remove(1, nullptr, nullptr);
    EXPECT_EQ(t.GetBucketCount(), 17u);
}

TEST(HashTable, RemoveAllAndReplaceInPlace)
{
    CXHashTable t;
    for (UINT_PTR k = 0; k < 60; ++k)
        t.Insert(k, k);
    ASSERT_EQ(t.GetBucketCount(), 193u);
    t.RemoveAll(0);
    EXPECT_EQ(t.GetBucketCount(), 17u);
    EXPECT_EQ(t.GetEntryCapacity(), 8u);
    EXPECT_EQ(t.GetCount(), 0u);
    t.RemoveAll(100); /* an empty table is not touched */
    EXPECT_EQ(t.GetBucketCount(), 17u);

    t.Insert(3, 30);
    UINT_PTR old = 0;
    EXPECT_EQ(t.SetValueAt(0, 1, &old), 0);
    EXPECT_EQ(t.SetValueAt(9, 1, &old), 0);
    EXPECT_EQ(t.SetValueAt(1, 31, &old), 1);
    EXPECT_EQ(old, 30u);
    EXPECT_EQ(*t.Lookup(3), 31u);
    EXPECT_EQ(t.SetKeyAt(1, 4, &old), 1);
    EXPECT_EQ(old, 3u);
}

TEST(HashTable, CoreBuildWith16BitKeys)
{
    CXHashTableCore t;
    EXPECT_EQ(t.GetBucketCount(), 17u);
    for (UINT_PTR k = 0; k < 30; ++k) {
        UINT_PTR key = 0x10000u * k + k; /* only the low 16 bits count */
        UINT_PTR v = k + 100;
        ASSERT_EQ(t.Insert(&key, &v), 1);
    }
    EXPECT_EQ(t.GetBucketCount(), 97u);
    for (UINT_PTR k = 0; k < 30; ++k) {
        UINT_PTR v = 0;
        ASSERT_EQ(t.Find(&k, &v), 1);
        EXPECT_EQ(v, k + 100);
    }
    UINT_PTR missing = 31;
    EXPECT_EQ(t.Find(&missing, nullptr), 0);
    ExpectConsistent(t);
}

TEST(HashTable, RandomOperationsMatchAnUnorderedMap)
{
    std::mt19937 rng(4711);
    CXHashTable t;
    std::unordered_map<UINT_PTR, UINT_PTR> model;
    for (int step = 0; step < 300000; ++step) {
        /* Phases that fill and drain the table so that it grows and shrinks many times. */
        bool bFilling = (step / 20000) % 2 == 0;
        UINT_PTR key = rng() % 3000;
        int op = static_cast<int>(rng() % 10);
        if (op < (bFilling ? 6 : 3)) {
            if (!model.count(key)) {
                ASSERT_EQ(t.Insert(key, key ^ 0x5555), 1);
                model[key] = key ^ 0x5555;
            }
        } else if (op < 8) {
            UINT_PTR v = 0;
            int n = t.Remove(key, &v, nullptr);
            ASSERT_EQ(n != 0, model.erase(key) != 0);
        } else {
            UINT_PTR v = 0;
            ASSERT_EQ(t.Find(key, &v, nullptr) != 0, model.count(key) != 0);
            if (model.count(key))
                ASSERT_EQ(v, model[key]);
        }
        ASSERT_EQ(t.GetCount(), model.size());
        if (step % 5000 == 0)
            ExpectConsistent(t);
    }
    ExpectConsistent(t);
    for (const auto &kv : model) {
        UINT_PTR v = 0;
        ASSERT_EQ(t.Find(kv.first, &v, nullptr), 1);
        ASSERT_EQ(v, kv.second);
    }
}
