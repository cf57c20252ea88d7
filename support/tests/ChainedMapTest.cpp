/*
 * CXLinkedList and CXChainedMap: cursor rules, prime bucket counts on growth and shrinking,
 * and random runs against std::list and std::unordered_multimap.
 */
#include "ChainedMap.h"
#include "SystemHelpers.h"

#include <gtest/gtest.h>

#include <list>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

// Follows the pNext links from the head instead of seeking, so the cursor under test stays where
// it is. Payloads are read as int, so the list must have been built with sizeof(int).
std::vector<int> Order(const CXLinkedList &l)
{
    std::vector<int> v;
    for (STListNode *p = l.GetHead(); p; p = p->pNext)
        v.push_back(*static_cast<int *>(CXLinkedList::PayloadOf(p)));
    return v;
}

// Needs a current node, since the payload pointer is dereferenced unchecked; where none is
// expected, tests compare Current() with nullptr instead.
int Cur(const CXLinkedList &l) { return *static_cast<int *>(l.Current()); }

} // namespace

TEST(LinkedList, InsertBeforeAndAfterTheCursor)
{
    CXLinkedList l(sizeof(int));
    int a = 'A', b = 'B', c = 'C', d = 'D';
    // TRUE inserts before the cursor and the new node becomes current, so each insertion lands in
    // front of the last one and the order comes out reversed.
    l.Insert(&a, TRUE);
    l.Insert(&b, TRUE);
    l.Insert(&c, TRUE);
    EXPECT_EQ(Order(l), (std::vector<int>{'C', 'B', 'A'}));
    EXPECT_EQ(Cur(l), 'C');
    EXPECT_EQ(l.GetIndex(), 0);
    // FALSE inserts after the cursor: D follows C, becomes current and has index 1.
    l.Insert(&d, FALSE);
    EXPECT_EQ(Order(l), (std::vector<int>{'C', 'D', 'B', 'A'}));
    EXPECT_EQ(l.GetIndex(), 1);
    /* Removing the head when it is current leaves the new head current at 0. */
    l.Seek(0);
    l.RemoveCurrent();
    EXPECT_EQ(Cur(l), 'D');
    EXPECT_EQ(l.GetIndex(), 0);
    /* Next at the tail stays; MoveNext at the tail leaves no current node. */
    l.Seek(2);
    EXPECT_EQ(l.Next(), nullptr);
    EXPECT_EQ(Cur(l), 'A');
    l.MoveNext();
    EXPECT_EQ(l.Current(), nullptr);
    // Three nodes are left, so index 3 is one past the tail; an emptied list reports -1 instead.
    EXPECT_EQ(l.GetIndex(), 3);
    l.RemoveAll();
    EXPECT_EQ(l.GetIndex(), -1);
    l.RemoveAll();
    EXPECT_EQ(l.GetCount(), 0);
}

TEST(LinkedList, SpliceOutMovesARun)
{
    CXLinkedList l(sizeof(int));
    // Inserting after the cursor, which then moves to the new node, appends: the list reads 0 to
    // 5.
    for (int i = 0; i < 6; ++i)
        l.Insert(&i, FALSE);
    CXLinkedList from(sizeof(int)), to(sizeof(int)), dest(sizeof(int));
    l.Seek(1);
    from.CopyCursorFrom(l);
    l.Seek(4);
    to.CopyCursorFrom(l);
    l.Seek(5);
    // The run starts at the node of from and stops before the node of to, so 1, 2 and 3 move and 4
    // stays.
    CXLinkedList::SpliceOut(dest, l, from, to);
    EXPECT_EQ(Order(dest), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Order(l), (std::vector<int>{0, 4, 5}));
    // The cursor stood on 5, behind the run. It keeps its node while its index drops by the three
    // nodes taken out: 5 - 3 = 2.
    EXPECT_EQ(l.GetIndex(), 2);
    EXPECT_EQ(Cur(l), 5);
    // from and to took their positions from l, and those nodes now belong to dest and l. Both must
    // let go of them before they are destroyed.
    from.Detach();
    to.Detach();
}

TEST(LinkedList, RandomOperationsMatchAStdList)
{
    // The fixed seed makes a failing step come up again in the next run.
    std::mt19937 rng(5);
    CXLinkedList l(sizeof(int));
    std::vector<int> model;
    // Mirrors GetIndex(), which is -1 for an empty list.
    int cursor = -1;
    for (int step = 0; step < 50000; ++step) {
        int op = static_cast<int>(rng() % 5);
        int v = static_cast<int>(rng() % 1000);
        int n = static_cast<int>(model.size());
        // An empty list gets an insertion whatever was drawn: removing needs a current node, and
        // the seek below would compute rng() % 0. Two draws in five insert and one removes, so the
        // list tends to grow.
        if (op < 2 || n == 0) {
            bool bBefore = rng() % 2;
            l.Insert(&v, bBefore);
            if (n == 0) {
                model.push_back(v);
                cursor = 0;
            } else if (bBefore) {
                // The new node takes over the cursor's index, so the model's cursor stays; in the
                // branch below it moves up by one.
                model.insert(model.begin() + cursor, v);
            } else {
                model.insert(model.begin() + cursor + 1, v);
                ++cursor;
            }
        } else if (op == 2) {
            l.RemoveCurrent();
            model.erase(model.begin() + cursor);
            // Removal steps back to the node before. At the head the index stays 0 and means the
            // new head, until the last node goes and it becomes -1.
            if (cursor > 0)
                --cursor;
            else if (model.empty())
                cursor = -1;
        } else {
            int i = static_cast<int>(rng() % n);
            ASSERT_EQ(*static_cast<int *>(l.Seek(i)), model[i]);
            cursor = i;
        }
        ASSERT_EQ(l.GetCount(), static_cast<int>(model.size()));
        ASSERT_EQ(l.GetIndex(), cursor);
    }
    EXPECT_EQ(Order(l), model);
}

TEST(ChainedMap, GrowsAtTheNinetyFourthPairAndShrinksToAtLeast43)
{
    CXChainedMap m(31);
    // 93 pairs are three for each of the 31 buckets and still fit. The next one makes the map grow
    // to 67, the first prime from 2 * 31 = 62.
    for (UINT_PTR k = 0; k < 93; ++k)
        m.Insert(k, k);
    EXPECT_EQ(m.GetBucketCount(), 31);
    m.Insert(93, 93);
    EXPECT_EQ(m.GetBucketCount(), 67);

    CXChainedMap s(31);
    for (UINT_PTR k = 0; k < 31; ++k)
        s.Insert(k, k);
    s.Remove(0); /* 30 pairs in 31 buckets */
    // Having fewer pairs than buckets triggers the resize, but half of 31 lies under the minimum
    // of 43, so the count goes up here.
    EXPECT_EQ(s.GetBucketCount(), 43);

    CXChainedMap t(97);
    for (UINT_PTR k = 0; k < 96; ++k)
        t.Insert(k, k);
    EXPECT_EQ(t.GetBucketCount(), 97); /* only a removal shrinks */
    t.Remove(0);
    EXPECT_EQ(t.GetBucketCount(), 53); /* the first prime from 48 */
    // Every remaining pair must still be found after being spread over the new buckets; key 0 is
    // the one removed.
    for (UINT_PTR k = 1; k < 96; ++k)
        ASSERT_EQ(t.FindConst(k, nullptr, nullptr), 1);
}

TEST(ChainedMap, DuplicatesAndConstLookup)
{
    CXChainedMap m(0);
    EXPECT_EQ(m.Insert(7, 1), 1); /* grows to one bucket first */
    EXPECT_EQ(m.GetBucketCount(), 1);
    // An equal key is added beside the old pair rather than replacing it, and Find meets the newer
    // value first.
    m.Insert(7, 2);
    UINT_PTR v = 0;
    m.Find(7, &v, nullptr);
    EXPECT_EQ(v, 2u);
    m.FindConst(8, &v, nullptr); /* does not move the bucket's cursor */
    // Takes out one pair, not all with this key: the newer value 2 goes and 1 is left. Keys 7 and
    // 8 share the only bucket, so a lookup of 8 that moved the cursor could disturb this.
    EXPECT_EQ(m.RemoveNoShrink(7), 1);
    m.FindConst(7, &v, nullptr);
    EXPECT_EQ(v, 1u);
}

TEST(ChainedMap, RandomOperationsMatchAMultimap)
{
    std::mt19937 rng(77);
    CXChainedMap m(31);
    std::unordered_map<UINT_PTR, UINT_PTR> model;
    for (int step = 0; step < 100000; ++step) {
        // Alternates every 10000 steps between filling, with six draws in ten inserting and two
        // removing, and draining, with these shares swapped, so that bucket counts change in both
        // directions.
        bool bFilling = (step / 10000) % 2 == 0;
        UINT_PTR key = rng() % 2000;
        int op = static_cast<int>(rng() % 10);
        if (op < (bFilling ? 6 : 2)) {
            // Keys are kept unique because the model holds one value for each key; a duplicate in
            // the map would make the counts differ.
            if (!model.count(key)) {
                m.Insert(key, key + 1);
                model[key] = key + 1;
            }
        } else if (op < 8) {
            // Both sides remove the key as they are evaluated, so map and model stay in step and
            // must agree on whether it was there.
            ASSERT_EQ(m.Remove(key) != 0, model.erase(key) != 0);
        } else {
            UINT_PTR v = 0;
            ASSERT_EQ(m.Find(key, &v, nullptr) != 0, model.count(key) != 0);
        }
        ASSERT_EQ(m.GetCount(), static_cast<int>(model.size()));
        // The map starts with 31 buckets and a shrink stops at 43, so the count cannot fall below
        // its start.
        ASSERT_GE(m.GetBucketCount(), 31);
    }
    for (const auto &kv : model) {
        UINT_PTR v = 0;
        ASSERT_EQ(m.FindConst(kv.first, &v, nullptr), 1);
        ASSERT_EQ(v, kv.second);
    }
}

TEST(ChainedMap, TextHashes)
{
    EXPECT_EQ(nHashSumW(nullptr), 0u);
    // The hash is the plain sum of the units, here 97 + 98 = 195.
    EXPECT_EQ(nHashSumW(u"ab"), static_cast<DWORD>('a' + 'b'));
    EXPECT_EQ(nHashSumNoCaseW(u"ab"), nHashSumNoCaseW(u"AB"));
    // Bytes are added as signed values: 0xE9 is 233 - 256 = -23, which wraps around in the DWORD.
    // Reading them as unsigned would give another hash for accented text.
    EXPECT_EQ(nHashSumA("\xE9"), static_cast<DWORD>(-23));
    EXPECT_EQ(nHashSumNoCaseA("ab"), nHashSumNoCaseA("AB"));
}
