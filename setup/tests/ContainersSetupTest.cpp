/*
 * The setup build's container operations against standard-library models: the linked list and
 * its cursor (with StepBack and DetachRun) against a std::list and an index over long random
 * sequences, the table keyed by shared texts against a std::map (every key reference given
 * back), a constant lookup that leaves the bucket cursor where it was, FreeBuckets, and the
 * compaction after a removal.
 */
#include "ByteString.h"
#include "ContainersSetup.h"
#include "SetupStringAllocator.h"
#include "VmServices.h"

#include <gtest/gtest.h>

#include <iterator>
#include <list>
#include <map>
#include <random>
#include <type_traits>
#include <string>
#include <vector>

namespace {

using namespace kpsetup;

// Valid for lists created with an item size of sizeof(int), whose nodes carry the integer itself
// as payload.
int PayloadInt(STListNode *pNode) { return *static_cast<int *>(CXLinkedList::PayloadOf(pNode)); }

/* The list, walked both ways through its links, holds the model's items; the cursor is on the
 * model's index. */
void ExpectSameList(const CXLinkedList &list, const std::list<int> &model, int nIndex, int nStep)
{
    // A failed ASSERT leaves this helper but not the test that called it, so later steps still
    // run; the step number in the message tells the first failure from those it causes.
    ASSERT_EQ(list.GetCount(), static_cast<int>(model.size())) << "step " << nStep;
    ASSERT_EQ(IsEmpty(list), model.empty()) << "step " << nStep;
    std::vector<int> forward, backward;
    for (STListNode *p = list.GetHead(); p; p = p->pNext)
        forward.push_back(PayloadInt(p));
    // Walking from the tail and inserting at the front gives the items in forward order again, so
    // a broken pPrev link shows up against the same expected vector.
    for (STListNode *p = list.GetTail(); p; p = p->pPrev)
        backward.insert(backward.begin(), PayloadInt(p));
    const std::vector<int> expected(model.begin(), model.end());
    ASSERT_EQ(forward, expected) << "step " << nStep;
    ASSERT_EQ(backward, expected) << "step " << nStep;
    ASSERT_EQ(list.GetIndex(), nIndex) << "step " << nStep;
    // Two positions are off the list, -1 before the head and the count past the tail, and both
    // must have no current node.
    if (nIndex >= 0 && nIndex < static_cast<int>(model.size())) {
        ASSERT_NE(list.GetCurrentNode(), nullptr) << "step " << nStep;
        ASSERT_EQ(PayloadInt(list.GetCurrentNode()), *std::next(model.begin(), nIndex)) << "step " << nStep;
    } else {
        ASSERT_EQ(list.GetCurrentNode(), nullptr) << "step " << nStep;
    }
}

/* A cursor copy of the list on index i (i equal to the count: past the tail). */
void PlaceCursor(CXLinkedList &cursor, CXLinkedList &list, int i)
{
    InitCursor(cursor, list);
    if (i < list.GetCount()) {
        cursor.Seek(i);
    } else {
        // The place past the tail is reached by one step from the last node. This needs a list
        // that is not empty, which the caller ensures by skipping the detach case when there is
        // nothing in it.
        cursor.Seek(list.GetCount() - 1);
        cursor.MoveNext();
    }
}

TEST(ContainersSetupTest, LinkedListFollowsAStdListModel)
{
    // The fixed seed repeats the same sequence in each run, so a failing step number can be
    // reproduced.
    std::mt19937 rng(105);
    CXLinkedList list(sizeof(int));
    std::list<int> model;
    int nIndex = -1;
    // Each step takes a new value, so no two items are equal and a node in the wrong place cannot
    // go unnoticed.
    int nNext = 0;
    for (int nStep = 0; nStep < 20000; ++nStep) {
        const int nCount = static_cast<int>(model.size());
        // Taken before the operation, like nCount, because the cases below adjust the model by
        // where the cursor stood beforehand.
        const bool bCurrent = nIndex >= 0 && nIndex < nCount;
        const int value = nNext++;
        switch (rng() % 10) {
        case 0:
        case 1: { /* insert before (at the head or tail when the cursor is off the list) */
            ASSERT_NE(InsertBefore(list, &value), nullptr);
            if (nCount == 0) {
                model.push_back(value);
                nIndex = 0;
            } else if (!bCurrent) {
                if (nIndex >= nCount) {
                    model.push_back(value);
                    nIndex = nCount;
                } else {
                    model.push_front(value);
                    nIndex = 0;
                }
            } else {
                // The model's index stays as it is, which puts the cursor on the new item: it has
                // taken the place of the old one, now one further along.
                model.insert(std::next(model.begin(), nIndex), value);
            }
            break;
        }
        case 2: { /* insert after */
            ASSERT_NE(list.Insert(&value, FALSE), nullptr);
            if (nCount == 0) {
                model.push_back(value);
                nIndex = 0;
            } else if (!bCurrent) {
                if (nIndex >= nCount) {
                    model.push_back(value);
                    nIndex = nCount;
                } else {
                    model.push_front(value);
                    nIndex = 0;
                }
            } else {
                model.insert(std::next(model.begin(), nIndex + 1), value);
                // The cursor follows the inserted item, so repeated inserts after the cursor build
                // the list in the order of the calls.
                ++nIndex;
            }
            break;
        }
        case 3:
            list.RemoveCurrent();
            if (bCurrent) {
                model.erase(std::next(model.begin(), nIndex));
                // After a removal the cursor is on the previous item: in a list 7, 8, 9 with the
                // cursor on 8, it ends on 7 at index 0. When the head goes, the index stays 0 on
                // the new head, or becomes -1 if that was the last item.
                if (nIndex > 0)
                    --nIndex;
                else if (model.empty())
                    nIndex = -1;
            }
            break;
        case 4:
            list.MoveNext();
            // A cursor that is off the list does not move, so stepping forward from -1 does not
            // reach the head; Seek or an insert brings it back.
            if (bCurrent)
                ++nIndex;
            break;
        case 5: {
            STListNode *pBack = StepBack(list);
            // StepBack stops at the head, answering null and leaving the cursor there, while
            // MovePrevious in a later case steps from index 0 to -1.
            if (bCurrent && nIndex > 0) {
                --nIndex;
                ASSERT_EQ(pBack, list.GetCurrentNode());
            } else {
                ASSERT_EQ(pBack, nullptr);
            }
            break;
        }
        case 6:
            if (nCount > 0) {
                nIndex = static_cast<int>(rng() % nCount);
                list.Seek(nIndex);
            }
            break;
        case 7:
            list.MovePrevious();
            if (bCurrent)
                --nIndex;
            break;
        default: { /* detach a run [a, b) */
            if (nCount == 0)
                break;
            const int a = static_cast<int>(rng() % nCount);
            // b is at least a + 1 and at most the count, so the run has one node or more and may
            // reach the tail: with 5 items and a = 3, b is 4 or 5.
            const int b = a + 1 + static_cast<int>(rng() % (nCount - a));
            CXLinkedList first, end;
            PlaceCursor(first, list, a);
            PlaceCursor(end, list, b);
            // The run is given by two cursors over the list, the second on the first node that
            // stays, and DetachRun updates the list and both cursors together.
            STListRun run = DetachRun(list, first, end);
            ASSERT_EQ(run.nCount, b - a);
            std::vector<int> got;
            // The walk relies on the last detached node having a null pNext; a link left to the
            // remaining list would add items and fail the comparison.
            for (STListNode *p = run.pFirst; p; p = p->pNext)
                got.push_back(PayloadInt(p));
            const std::vector<int> expected(std::next(model.begin(), a), std::next(model.begin(), b));
            ASSERT_EQ(got, expected);
            ASSERT_EQ(PayloadInt(run.pLast), expected.back());
            model.erase(std::next(model.begin(), a), std::next(model.begin(), b));
            // The list's own cursor is carried along. For a run from 2 up to 5, index 3 was inside
            // and becomes 2, the node after the run; index 6 was behind it and becomes 3. The
            // place past the tail shifts the same way, and positions before the run stay.
            if (nIndex >= a && nIndex < b)
                nIndex = a;
            else if (nIndex >= b)
                nIndex -= b - a;
            /* Both cursors now stand on the end node, at its new index. */
            ASSERT_EQ(first.GetIndex(), a);
            ASSERT_EQ(end.GetIndex(), a);
            ASSERT_EQ(first.GetCurrentNode(), end.GetCurrentNode());
            ASSERT_EQ(AtEnd(end), b == nCount);
            ASSERT_EQ(first.GetCount(), static_cast<int>(model.size()));
            // The nodes these two headers point to belong to the list, so the headers are reset
            // before they go out of scope.
            ResetCursor(first);
            ResetCursor(end);
            EXPECT_EQ(first.GetIndex(), -1);
            // Once detached, the nodes are no longer in the list and have to be freed by whoever
            // holds the run. This comes last because the checks above read them.
            FreeRun(run);
            break;
        }
        }
        ExpectSameList(list, model, nIndex, nStep);
        if (model.size() > 60) { /* keep the walk cheap */
            list.RemoveAll();
            model.clear();
            nIndex = -1;
        }
    }
}

TEST(ContainersSetupTest, VectorIteratorsRunInTheirOrder)
{
    // Static because the callbacks are lambdas without captures and could not reach a local
    // otherwise. It keeps its contents if the test is repeated in one process, hence the clear
    // below.
    static std::vector<int> order;
    int a[4] = {1, 2, 3, 4};
    order.clear();
    VectorConstructIterator(a, sizeof(int), 4, [](void *p) { order.push_back(*static_cast<int *>(p)); });
    VectorDestructIterator(a, sizeof(int), 4, [](void *p) { order.push_back(*static_cast<int *>(p)); });
    // Construction runs upwards and destruction downwards, as C++ does for arrays.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 4, 3, 2, 1}));
}

/* One bucket, so that every key shares the cursor a lookup moves. */
TEST(ContainersSetupTest, FindConstKeepsTheBucketCursorAndFreeBucketsEmptiesTheMap)
{
    CXChainedMap map(1);
    ASSERT_EQ(map.GetBucketCount(), 1);
    for (UINT_PTR k = 1; k <= 5; ++k) {
        ASSERT_EQ(map.InsertNoGrow(k, k * 10), 1);
    }
    UINT_PTR value = 0;
    // Puts the bucket's cursor on key 3, in the middle of the five, so that a move in either
    // direction would show.
    ASSERT_EQ(map.Find(3, &value, nullptr), 1);
    const CXLinkedList &bucket = map.GetBucket(0);
    STListNode *pBefore = bucket.GetCurrentNode();
    const int nBefore = bucket.GetIndex();
    ASSERT_EQ(static_cast<const STMapPair *>(CXLinkedList::PayloadOf(pBefore))->key, 3u);
    // Tries another present key on each side of the cursor and an absent one, which has to search
    // the whole bucket.
    for (UINT_PTR k : {5u, 1u, 42u}) {
        map.FindConst(k, &value, nullptr);
        EXPECT_EQ(bucket.GetCurrentNode(), pBefore) << k;
        EXPECT_EQ(bucket.GetIndex(), nBefore) << k;
    }
    EXPECT_EQ(map.FindConst(5, &value, nullptr), 1);
    EXPECT_EQ(value, 50u);
    /* The non-constant lookup does move it: the check above can fail. */
    ASSERT_EQ(map.Find(5, &value, nullptr), 1);
    EXPECT_NE(bucket.GetCurrentNode(), pBefore);

    /* A cursor over the bucket walks it without moving the bucket's own. */
    CXLinkedList cursor;
    InitCursor(cursor, bucket);
    cursor.Seek(0);
    int nWalked = 0;
    for (; !AtEnd(cursor); cursor.MoveNext())
        ++nWalked;
    EXPECT_EQ(nWalked, 5);
    ResetCursor(cursor);

    // The buckets are gone after this, so the reference named bucket must not be used any more.
    FreeBuckets(map);
    EXPECT_EQ(map.GetBucketCount(), 0);
    EXPECT_EQ(map.GetCount(), 0);
    EXPECT_EQ(map.FindConst(3, &value, nullptr), 0);
    // InsertNoGrow has no bucket to put the pair in and answers 0; the plain Insert below succeeds
    // on the same map, so it creates buckets when there are none.
    EXPECT_EQ(map.InsertNoGrow(7, 70), 0);
    FreeBuckets(map); /* nothing left to free */
    EXPECT_EQ(map.Insert(7, 70), 1);
    EXPECT_EQ(map.FindConst(7, &value, nullptr), 1);
}

TEST(ContainersSetupTest, CopiedHeadersAndPointerArrays)
{
    CXLinkedList list(sizeof(int));
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(list.Insert(&i, FALSE), nullptr);
    }
    list.Seek(1);
    CXLinkedList copy;
    // Copies the links, index and count but no nodes, so both headers look at the same three items
    // while each has its own cursor.
    CopyHeader(copy, list);
    EXPECT_EQ(copy.GetHead(), list.GetHead());
    EXPECT_EQ(copy.GetTail(), list.GetTail());
    EXPECT_EQ(copy.GetCurrentNode(), list.GetCurrentNode());
    EXPECT_EQ(copy.GetIndex(), 1);
    EXPECT_EQ(copy.GetCount(), 3);
    copy.MoveNext();
    EXPECT_EQ(list.GetIndex(), 1) << "the copy moves on its own";
    ResetCursor(copy);

    // The array is built in raw storage, which must be aligned for it. Nothing destroys such an
    // object automatically, so its destructor is called by hand at the end.
    alignas(CXItemArray) unsigned char abStorage[sizeof(CXItemArray)];
    CXItemArray *pArray = InitPtrItems(abStorage, 2, 4);
    EXPECT_EQ(pArray->GetItemSize(), sizeof(void *));
    EXPECT_EQ(pArray->GetGrowBy(), 2u);
    int x = 0;
    ASSERT_NE(pArray->AppendPtr(&x), nullptr);
    EXPECT_EQ(pArray->GetPtr(0), &x);
    pArray->~CXItemArray();
}

TEST(ContainersSetupTest, RemoveAtCompactGivesBackSpareRoom)
{
    CXItemArray array(sizeof(int), 4, 0);
    for (int i = 0; i < 24; ++i) {
        ASSERT_NE(array.Append(&i), nullptr);
    }
    std::vector<int> model(24);
    for (int i = 0; i < 24; ++i)
        model[i] = i;
    std::mt19937 rng(1050);
    int nCompactions = 0;
    while (!model.empty()) {
        const int i = static_cast<int>(rng() % model.size());
        // Read before the removal, since a changed capacity is how a compaction is recognised and
        // counted.
        const int nCapacity = array.GetCapacity();
        RemoveAtCompact(array, i);
        model.erase(model.begin() + i);
        nCompactions += array.GetCapacity() != nCapacity;
        // Checked after each removal, so spare room may not build up beyond four items even for
        // one step.
        ASSERT_LE(array.GetCapacity() - array.GetCount(), 4);
        ASSERT_EQ(array.GetCount(), static_cast<int>(model.size()));
        for (size_t k = 0; k < model.size(); ++k) {
            ASSERT_EQ(*static_cast<int *>(array.PtrAt(static_cast<int>(k))), model[k]);
        }
    }
    // Shows that the array really shrank several times on its way from 24 items to none.
    EXPECT_GT(nCompactions, 2);
}

class SharedKeyTableTest : public testing::Test {
protected:
    void SetUp() override
    {
        SetStringAllocator(nullptr);
        GetSetupStringAllocator().SetHost(nullptr);
        RouteSetupStringAllocator();
        // The baseline is taken last, once the setup allocator is the one in use, so blocks that
        // were live before do not count against the test.
        m_nStart = GetSetupStringAllocator().nLiveBlocks();
    }
    void TearDown() override
    {
        // The test body's tables and keys have been destroyed by now, so any block above the
        // baseline is a key reference that was not given back.
        EXPECT_EQ(GetSetupStringAllocator().nLiveBlocks(), m_nStart) << "a key reference was kept";
        SetStringAllocator(nullptr);
    }
    size_t m_nStart = 0;
};

CXSharedString Key(const std::u16string &text)
{
    CXSharedString s;
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(s.AssignN(text.c_str(), static_cast<int>(text.size())), 0);
    return s;
}

TEST_F(SharedKeyTableTest, FollowsAStandardMapAndGivesBackEveryKey)
{
    std::mt19937 rng(2105);
    {
        CXSharedKeyTable table;
        std::map<std::u16string, UINT_PTR> model;
        // The texts are made from 26 letters, 0 to 2 accents and an optional ending, 26 * 3 * 2 =
        // 156 in all, so over 20000 steps most keys are met again and replacing, removing and
        // finding hit existing entries.
        for (int nStep = 0; nStep < 20000; ++nStep) {
            /* A fresh handle every time: keys match by text, never by handle. */
            const std::u16string text = u"f" + std::u16string(1, static_cast<char16_t>(u'a' + rng() % 26)) +
                                        std::u16string(rng() % 3, u'\u00E9') + (rng() % 2 ? u"" : u"\\x");
            CXSharedString key = Key(text);
            UINT_PTR value = 0;
            switch (rng() % 4) {
            case 0:
            case 1:
                // The answer is 1 for a new key and for a replaced value alike; the count compared
                // below shows that replacing adds no entry.
                ASSERT_EQ(table.Set(key, static_cast<UINT_PTR>(nStep)), 1);
                model[text] = static_cast<UINT_PTR>(nStep);
                break;
            case 2:
                ASSERT_EQ(table.Remove(key), static_cast<int>(model.erase(text))) << nStep;
                break;
            default: {
                const auto it = model.find(text);
                ASSERT_EQ(table.Find(key, &value), it != model.end() ? 1 : 0) << nStep;
                if (it != model.end()) {
                    ASSERT_EQ(value, it->second);
                }
            }
            }
            ASSERT_EQ(table.GetCount(), model.size()) << nStep;
            if (nStep == 10000) {
                table.RemoveAll();
                model.clear();
                // RemoveAll has to release the table's reference to each key at once. The handle
                // made for this step is still in scope and accounts for the one extra block.
                ASSERT_EQ(GetSetupStringAllocator().nLiveBlocks(), m_nStart + 1); /* the key of this step */
            }
        }
        EXPECT_GT(table.GetCount(), 0u);
        /* The empty text is a key like any other. */
        ASSERT_EQ(table.Set(CXSharedString(), 7), 1);
        UINT_PTR value = 0;
        EXPECT_EQ(table.Find(CXSharedString(), &value), 1);
        EXPECT_EQ(value, 7u);
    } /* the table's destructor drops the keys it still holds */
}

TEST_F(SharedKeyTableTest, IsABuildOfItsOwnWithUnlinkAndCompact)
{
    static_assert(std::is_base_of<CXHashTableBase, CXSharedKeyTable>::value, "a build on the shared base");
    static_assert(!std::is_base_of<CXHashTable, CXSharedKeyTable>::value, "not the extensions build");
    CXSharedKeyTable table;
    const std::u16string texts[] = {u"alpha", u"beta", u"gamma"};
    for (UINT_PTR i = 0; i < 3; ++i)
        ASSERT_EQ(table.Set(Key(texts[i]), i + 1), 1);
    /* The entry of "beta" (value 2) leaves its chain for the head of the free list. */
    DWORD nIndex = 0;
    // Free entries are skipped because their value may be a leftover. Entry numbers start at 1, so
    // the position is raised by one and 0 can mean that nothing was found.
    for (DWORD p = 0; p < table.GetEntryCapacity(); ++p)
        if (table.GetEntries()[p].dwPrev != HASH_ENTRY_FREE && table.GetEntries()[p].value == 2)
            nIndex = p + 1;
    ASSERT_NE(nIndex, 0u);
    // The key is stored as a text pointer in a plain word and is saved while the entry is still in
    // use. UnlinkEntry does not release it, so without the release further down the fixture would
    // report a key that was kept.
    const UINT_PTR keyWord = table.GetEntries()[nIndex - 1].key;
    table.UnlinkEntry(nIndex, table.BucketOfKey(Key(u"beta")));
    EXPECT_EQ(table.GetCount(), 2u);
    EXPECT_EQ(table.GetFreeHead(), nIndex);
    EXPECT_EQ(table.GetEntries()[nIndex - 1].dwPrev, HASH_ENTRY_FREE);
    UINT_PTR value = 0;
    EXPECT_EQ(table.Find(Key(u"beta"), &value), 0);
    EXPECT_EQ(table.Find(Key(u"alpha"), &value), 1);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(table.Find(Key(u"gamma"), &value), 1);
    EXPECT_EQ(value, 3u);
    CXByteString::ReleaseText(reinterpret_cast<void *>(keyWord)); /* the unlinked key is ours */

    /* Compacting below the count leaves no used entry at or above it, every key still found. */
    for (UINT_PTR i = 0; i < 40; ++i)
        ASSERT_EQ(table.Set(Key(u"k" + std::u16string(1, static_cast<char16_t>(u'A' + i))), 100 + i), 1);
    // Removes i = 0, 3 and so on up to 39, which is 14 keys. With "alpha" and "gamma" still there,
    // 2 + 40 - 14 = 28 entries remain, with gaps among them for the compaction to close.
    for (UINT_PTR i = 0; i < 40; i += 3)
        ASSERT_EQ(table.Remove(Key(u"k" + std::u16string(1, static_cast<char16_t>(u'A' + i)))), 1);
    const DWORD nCount = table.GetCount();
    table.CompactBelow(nCount);
    // Positions start at 0, so the used entries must now fill 0 to nCount - 1 and all from nCount
    // on must be free.
    for (DWORD p = nCount; p < table.GetEntryCapacity(); ++p)
        EXPECT_EQ(table.GetEntries()[p].dwPrev, HASH_ENTRY_FREE) << p;
    // The lookups that follow go through chains built anew from the moved entries, so they check
    // that keys and values stayed together.
    table.Rehash();
    for (UINT_PTR i = 0; i < 40; ++i) {
        const int nFound = table.Find(Key(u"k" + std::u16string(1, static_cast<char16_t>(u'A' + i))), &value);
        EXPECT_EQ(nFound, i % 3 == 0 ? 0 : 1) << i;
        if (nFound) {
            EXPECT_EQ(value, 100 + i);
        }
    }
}

} // namespace
