/*
 * CXItemArray: the growth steps, the reservation arithmetic, moves, the extensions build's
 * operations, and a long random run against std::vector (appends both copied and through an
 * uncopied slot).
 */
#include "ItemArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Reads every slot as an int, so it suits only arrays with an item size of 4. The result holds the
// items and not the spare slots, so comparisons do not depend on capacity.
std::vector<int> Contents(const CXItemArray &a)
{
    std::vector<int> v;
    for (int i = 0; i < a.GetCount(); ++i)
        v.push_back(*static_cast<int *>(a.PtrAt(i)));
    return v;
}

void AppendInts(CXItemArray &a, std::initializer_list<int> values)
{
    // The address passed is that of the loop's own variable, which is gone after the iteration, so
    // this relies on Append copying the item into the array.
    for (int v : values)
        a.Append(&v);
}

} // namespace

TEST(ItemArray, SmallItemsGrowOneByOneThenByTwenty)
{
    CXItemArray a(4, 1, 30);
    std::vector<int> capacities;
    for (int i = 0; i < 150; ++i) {
        a.Append(&i);
        // A capacity is noted only when it differs from the last one noted, which leaves one entry
        // per growth.
        if (capacities.empty() || capacities.back() != a.GetCapacity())
            capacities.push_back(a.GetCapacity());
    }
    // The step of 1 holds up to a capacity of 101; from there each growth adds 20, giving 121, 141
    // and 161, the first that holds all 150 items.
    std::vector<int> expected;
    for (int c = 1; c <= 101; ++c)
        expected.push_back(c);
    expected.insert(expected.end(), {121, 141, 161});
    EXPECT_EQ(capacities, expected);
    EXPECT_EQ(Contents(a)[149], 149);
}

TEST(ItemArray, LongListsGrowByHalfTheirCapacity)
{
    /* A line table of a long routine: items of 8 bytes with a step of 2.  Small steps would
     * copy the list tens of thousands of times; past 1024 items the growth is geometric. */
    CXItemArray a(8, 2, 30);
    int nGrowths = 0;
    int nLast = 0;
    for (int i = 0; i < 200000; ++i) {
        // The index stays below 2^20, so the two copies of it do not overlap. The value reaches
        // past the low 32 bits from i = 4096 on, so an item copied only in part would show in the
        // final check.
        const int64_t item = int64_t(i) << 20 | i;
        ASSERT_NE(a.Append(&item), nullptr);
        if (a.GetCapacity() != nLast) {
            ++nGrowths;
            // From 1024 on, each new capacity must be at least half as large again: 1024 must
            // become 1536 or more. The first growth starts from 0 and passes by the left-hand
            // test.
            ASSERT_TRUE(nLast < 1024 || a.GetCapacity() >= nLast + nLast / 2) << nLast;
            nLast = a.GetCapacity();
        }
    }
    // Steps of 2 reach 1024 in 512 growths, and growing by half needs 14 more to pass 200000, so
    // the bound leaves a little room.
    EXPECT_LT(nGrowths, 512 + 20);
    for (int i = 0; i < 200000; i += 997)
        ASSERT_EQ(*static_cast<int64_t *>(a.PtrAt(i)), int64_t(i) << 20 | i);
}

TEST(ItemArray, LargeItemsAlwaysGrowByOne)
{
    // The 130 appends go past 101, where 4-byte items change to steps of 20; items of 300 bytes
    // must still grow by exactly one.
    CXItemArray a(300, 1, 30);
    BYTE item[300] = {};
    for (int i = 0; i < 130; ++i) {
        a.Append(item);
        ASSERT_EQ(a.GetCapacity(), i + 1);
    }
}

TEST(ItemArray, ReserveAndEnsureCapacity)
{
    CXItemArray a(4, 4, 30);
    for (int i = 0; i < 10; ++i)
        a.Append(&i);
    // Drops the slack, so that the sums below start from a capacity equal to the count, 10.
    // Requests for zero or fewer items must then change nothing, and Reserve(5) gives 10 + 8 = 18.
    a.Compact();
    ASSERT_EQ(a.GetCapacity(), 10);
    a.Reserve(0);
    a.Reserve(-3);
    EXPECT_EQ(a.GetCapacity(), 10);
    a.Reserve(5); /* need 5, rounded up to two steps of 4 */
    EXPECT_EQ(a.GetCapacity(), 18);
    a.EnsureCapacity(5);
    EXPECT_EQ(a.GetCapacity(), 18);
    // Unlike Reserve, EnsureCapacity takes a total and not an addition, and does not round to the
    // step: 25 stays 25.
    a.EnsureCapacity(25);
    EXPECT_EQ(a.GetCapacity(), 25);
}

TEST(ItemArray, MoveKeepsTheOthersInOrder)
{
    struct Case {
        int nFrom, nTo;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {2, 2, {0, 1, 2, 3, 4}},
        {0, 3, {1, 2, 3, 0, 4}},
        {3, 0, {3, 0, 1, 2, 4}},
        {4, 4, {0, 1, 2, 3, 4}},
    };
    for (const Case &c : cases) {
        // A fresh array per case keeps one move from affecting the next. The target is the item's
        // index in the finished list: moving 0 to 3 takes it out, shifts 1, 2 and 3 down, and
        // leaves it at index 3.
        CXItemArray a(4, 1, 30);
        AppendInts(a, {0, 1, 2, 3, 4});
        a.Move(c.nFrom, c.nTo);
        EXPECT_EQ(Contents(a), c.expected) << c.nFrom << " -> " << c.nTo;
    }
}

TEST(ItemArray, CompactOfAnEmptyArrayGivesTheBlockBack)
{
    CXItemArray a(4, 1, 30);
    AppendInts(a, {1, 2});
    a.RemoveAt(1, 1); /* the last item: nothing moves */
    EXPECT_EQ(Contents(a), std::vector<int>{1});
    a.Empty();
    a.Compact();
    EXPECT_FALSE(a.bHasStorage());
    EXPECT_EQ(a.GetCapacity(), 0);
    AppendInts(a, {7});
    EXPECT_TRUE(a.bHasStorage());
    EXPECT_EQ(Contents(a), std::vector<int>{7});
}

TEST(ItemArray, SetAtGrowFillsTheGap)
{
    CXItemArray a(4, 4, 30);
    AppendInts(a, {1, 2});
    ASSERT_EQ(a.GetCapacity(), 4);
    int x = 9, f = -1;
    // Index 5 lies past the count of 2, so slots 2, 3 and 4 receive the filler before the item
    // goes in. The expected capacity of 9 equals the index plus one step of 4, not a multiple of
    // the step.
    ASSERT_TRUE(a.SetAtGrow(5, &x, &f));
    EXPECT_EQ(a.GetCapacity(), 9);
    EXPECT_EQ(Contents(a), (std::vector<int>{1, 2, -1, -1, -1, 9}));
    int y = 3;
    a.SetAtGrow(6, &y, &f); /* at the count: appended */
    a.SetAtGrow(0, &y, &f); /* below: replaced */
    EXPECT_EQ(Contents(a), (std::vector<int>{3, 2, -1, -1, -1, 9, 3}));
}

TEST(ItemArray, ExtensionOperations)
{
    CXItemArray a(sizeof(void *), 1, 30);
    int calls = 0;
    // Zero means a match, as with a comparison function. For this array of pointers, pItem is the
    // stored pointer itself and not the address of its slot.
    auto pred = [](const void *pValue, void *pItem) -> int { return pValue == pItem ? 0 : 1; };
    EXPECT_EQ(a.IndexOfIf(&calls, pred), -1);
    // Only the addresses of these ints are used, as distinct pointers to store and find; their
    // values are never read.
    int values[3];
    for (int &v : values)
        a.AppendPtr(&v);
    EXPECT_EQ(a.IndexOfIf(&values[2], pred), 2);
    EXPECT_EQ(a.FindIf(&values[1], pred), &values[1]);
    EXPECT_EQ(a.FindIf(&calls, pred), nullptr);

    /* RemoveOne compacts once the slack exceeds the hint. */
    CXItemArray b(4, 40, 30);
    AppendInts(b, {1, 2, 3});
    ASSERT_EQ(b.GetCapacity(), 40);
    // Two items left in 40 slots make a slack of 38, above the hint of 30, so the capacity falls
    // to the count.
    b.RemoveOne(0);
    EXPECT_EQ(b.GetCapacity(), 2);
    EXPECT_EQ(Contents(b), (std::vector<int>{2, 3}));

    CXItemArray c(4, 1, 30);
    AppendInts(c, {5});
    c.SwapWith(b);
    EXPECT_EQ(Contents(c), (std::vector<int>{2, 3}));
    EXPECT_EQ(Contents(b), (std::vector<int>{5}));
    // The receiver's former items, 2 and 3, are dropped, and the source ends up with neither items
    // nor storage.
    c.TakeFrom(b);
    EXPECT_EQ(Contents(c), (std::vector<int>{5}));
    EXPECT_EQ(b.GetCount(), 0);
    EXPECT_FALSE(b.bHasStorage());
}

TEST(ItemArray, GatherRuns)
{
    CXItemArray a(4, 1, 30);
    AppendInts(a, {0, 1, 2, 3, 4, 5, 6, 7});
    const int single[] = {2, 3}; /* continues the first run: one run, nothing moves */
    // Runs are pairs of start and length, and the last argument counts pairs, not ints. The first
    // argument is where the gathered items go: here items 2 to 4 land on themselves.
    ASSERT_TRUE(a.GatherRuns(2, single, 1));
    EXPECT_EQ(Contents(a), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    const int runs[] = {4, 2, 6, 1}; /* items 0, then 4 5 6, then the untouched tail */
    ASSERT_TRUE(a.GatherRuns(1, runs, 2));
    EXPECT_EQ(Contents(a), (std::vector<int>{0, 4, 5, 6, 4, 5, 6, 7}));
}

TEST(ItemArray, RandomOperationsMatchAVector)
{
    // The fixed seed repeats the same sequence of operations on each run, so a failure can be
    // reproduced.
    std::mt19937 rng(12345);
    CXItemArray a(4, 1, 30);
    std::vector<int> model;
    for (int step = 0; step < 200000; ++step) {
        int op = static_cast<int>(rng() % 7);
        int n = static_cast<int>(model.size());
        int v = static_cast<int>(rng());
        // An empty model forces an append, which keeps the later branches from taking a remainder
        // by zero.
        if (op == 0 || n == 0) {
            a.Append(&v);
            model.push_back(v);
        } else if (op == 1) {
            void *pSlot = a.AppendSlot();
            ASSERT_NE(pSlot, nullptr);
            std::memcpy(pSlot, &v, sizeof(v));
            model.push_back(v);
        } else if (op == 2) {
            // The range includes n itself, so inserting at the end is tried as well.
            int i = static_cast<int>(rng() % (n + 1));
            a.InsertAt(&v, i);
            model.insert(model.begin() + i, v);
        } else if (op == 3) {
            int i = static_cast<int>(rng() % n);
            // The count runs from 0 to n - i, covering both a removal of nothing and one that
            // reaches the end.
            int k = static_cast<int>(rng() % (n - i + 1));
            a.RemoveAt(i, k);
            model.erase(model.begin() + i, model.begin() + i + k);
        } else if (op == 4) {
            int i = static_cast<int>(rng() % n), j = static_cast<int>(rng() % n);
            a.Swap(i, j);
            std::swap(model[i], model[j]);
        } else if (op == 5) {
            int i = static_cast<int>(rng() % n), j = static_cast<int>(rng() % n);
            a.Move(i, j);
            int x = model[i];
            // After the erase the model has n - 1 items and j is at most n - 1, so the insert
            // position is valid, at the furthest the end.
            model.erase(model.begin() + i);
            model.insert(model.begin() + j, x);
        } else {
            int i = static_cast<int>(rng() % n);
            a.SetAt(&v, i);
            model[i] = v;
        }
        if (model.size() > 400 && rng() % 2) {
            a.RemoveAt(0, 200);
            model.erase(model.begin(), model.begin() + 200);
            a.Compact();
        }
        ASSERT_EQ(a.GetCount(), static_cast<int>(model.size()));
        ASSERT_LE(a.GetCount(), a.GetCapacity());
    }
    EXPECT_EQ(Contents(a), model);
}
