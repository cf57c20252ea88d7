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
            if (k == e[0]) {
                EXPECT_EQ(u.GetBucketCount(), e[1]);
            }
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
            if (model.count(key)) {
                ASSERT_EQ(v, model[key]);
            }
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

namespace {

/* Opens the bucket computation to the tests. */
class CXBucketProbe : public CXHashTable {
public:
    DWORD Bucket(DWORD nBuckets, DWORD dwHash)
    {
        SetBucketCount(nBuckets);
        return BucketOf(dwHash);
    }
};

DWORD SpreadHash(UINT_PTR key) { return static_cast<DWORD>(key * 2654435761u); }
DWORD LowByteHash(UINT_PTR key) { return static_cast<DWORD>(key & 0xFF); }
int LowByteCompare(UINT_PTR a, UINT_PTR b) { return (a & 0xFF) != (b & 0xFF); }

} // namespace

/* The bucket is the hash modulo the bucket count for every size of the table, at the edges of
 * the 32-bit range, around multiples of the count and for random hashes. */
TEST(HashTable, BucketIsTheHashModuloTheBucketCount)
{
    CXBucketProbe probe;
    std::mt19937 rng(99);
    std::vector<DWORD> counts(gadwHashPrimes, gadwHashPrimes + HASH_PRIME_COUNT);
    counts.insert(counts.end(), {1u, 2u, 3u, 7u, 1024u, 65536u, 0x80000000u, 0xFFFFFFFFu});
    for (DWORD nBuckets : counts) {
        std::vector<DWORD> hashes = {0u, 1u, nBuckets - 1, nBuckets, nBuckets + 1, 0x7FFFFFFFu, 0x80000000u,
                                     0xFFFFFFFEu, 0xFFFFFFFFu};
        const DWORD nMultiples = 0xFFFFFFFFu / nBuckets;
        for (DWORD k : {2u, 3u, nMultiples / 2, nMultiples}) {
            if (k == 0 || k > nMultiples)
                continue;
            hashes.push_back(k * nBuckets);
            hashes.push_back(k * nBuckets - 1);
            if (k * nBuckets < 0xFFFFFFFFu)
                hashes.push_back(k * nBuckets + 1);
        }
        for (int i = 0; i < 2000; ++i)
            hashes.push_back(static_cast<DWORD>(rng()));
        for (DWORD dwHash : hashes)
            ASSERT_EQ(probe.Bucket(nBuckets, dwHash), dwHash % nBuckets) << dwHash << " % " << nBuckets;
    }
}

/* With hashes that use all 32 bits, every entry lies in the chain of its hash modulo the bucket
 * count, through growth, shrinking and removal during an enumeration. */
TEST(HashTable, EntriesLieInTheBucketOfTheirHash)
{
    auto expectPlaced = [](const CXHashTable &t) {
        const STHashEntry *p = t.GetEntries();
        for (DWORD b = 0; b < t.GetBucketCount(); ++b)
            for (DWORD n = t.GetBuckets()[b]; n; n = p[n - 1].dwNext)
                ASSERT_EQ(t.GetHashFunction()(p[n - 1].key) % t.GetBucketCount(), b);
    };
    for (auto pfnHash : {CXHashTable::HashWord, SpreadHash}) {
        CXHashTable t;
        t.SetHashFunction(pfnHash);
        std::mt19937 rng(7);
        std::vector<UINT_PTR> keys;
        for (int i = 0; i < 5000; ++i) {
            keys.push_back(static_cast<UINT_PTR>(rng()) | (static_cast<UINT_PTR>(i) << 32));
            ASSERT_EQ(t.Insert(keys.back(), static_cast<UINT_PTR>(i)), 1);
        }
        expectPlaced(t);
        for (size_t i = 0; i < keys.size(); ++i) {
            UINT_PTR v = 0, k = 0;
            ASSERT_EQ(t.Find(keys[i], &v, &k), 1);
            ASSERT_EQ(v, i);
            ASSERT_EQ(k, keys[i]);
        }
        for (size_t i = 0; i + 40 < keys.size(); ++i)
            ASSERT_EQ(t.Remove(keys[i], nullptr, nullptr), 1);
        EXPECT_LT(t.GetBucketCount(), 1000u);
        expectPlaced(t);
        DWORD cursor = 0;
        while (t.NextEntry(&cursor, true, nullptr, nullptr))
            ;
        EXPECT_EQ(t.GetCount(), 0u);
        ExpectConsistent(t);
    }
}

/* Lookups use the table's functions whenever either one is not the table's own.  0x2201 lies in
 * the bucket of 0x1101 under the word hash (17 buckets), 0x2301 does not; both share its low
 * byte.  A low-byte compare finds what its bucket holds, a low-byte hash puts all three in one
 * bucket, a counting hash is called on every lookup; with both defaults back, keys are compared
 * whole again. */
TEST(HashTable, LookupsFollowTheTablesFunctions)
{
    struct {
        const char *pszName;
        CXHashTable::PFN_HASH pfnHash;
        CXHashTable::PFN_COMPARE pfnCompare;
        bool bFinds2201;
        bool bFinds2301;
    } const cases[] = {
        {"own functions", CXHashTable::HashWord, CXHashTable::CompareWord, false, false},
        {"own hash, low-byte compare", CXHashTable::HashWord, LowByteCompare, true, false},
        {"low-byte hash, own compare", LowByteHash, CXHashTable::CompareWord, false, false},
        {"low-byte hash and compare", LowByteHash, LowByteCompare, true, true},
        {"counting hash, own compare", CountingHash, CXHashTable::CompareWord, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pszName);
        CXHashTable t;
        t.SetHashFunction(c.pfnHash);
        t.SetCompareFunction(c.pfnCompare);
        ASSERT_EQ(t.GetBucketCount(), 17u);
        ASSERT_EQ(t.Insert(0x1101, 7), 1);
        UINT_PTR v = 0, k = 0;
        EXPECT_EQ(t.Find(0x1101, &v, &k), 1);
        EXPECT_EQ(v, 7u);
        EXPECT_EQ(k, 0x1101u);
        gnHashCalls = 0;
        const std::pair<UINT_PTR, bool> probes[] = {{0x2201, c.bFinds2201}, {0x2301, c.bFinds2301}};
        for (const auto &probe : probes) {
            k = 0;
            EXPECT_EQ(t.Find(probe.first, &v, &k) == 1, probe.second) << probe.first;
            EXPECT_EQ(t.Lookup(probe.first) != nullptr, probe.second) << probe.first;
            if (probe.second) {
                EXPECT_EQ(k, 0x1101u) << "the stored key is answered";
            }
        }
        if (c.pfnHash == CountingHash) {
            EXPECT_EQ(gnHashCalls, 4);
        }
        if (c.bFinds2201) {
            *t.Lookup(0x2201) = 8;
            EXPECT_EQ(t.Find(0x1101, &v, nullptr), 1);
            EXPECT_EQ(v, 8u);
        }
        t.SetHashFunction(CXHashTable::HashWord);
        t.SetCompareFunction(CXHashTable::CompareWord);
        t.Rehash();
        EXPECT_EQ(t.Find(0x2201, nullptr, nullptr), 0);
        EXPECT_EQ(t.Lookup(0x2301), nullptr);
        EXPECT_NE(t.Lookup(0x1101), nullptr);
    }
}
