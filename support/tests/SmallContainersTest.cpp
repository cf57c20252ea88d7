/*
 * Small containers and holders, the string list, the named flag list and the shared-string
 * helpers of the extensions build.
 */
#include "NamedFlagList.h"
#include "PayloadHolder.h"
#include "SmallContainers.h"
#include "StringList.h"
#include "VmFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A null pointer becomes the empty string, so a null text and an empty one look the same through
// this helper.
std::u16string S(const WCHAR *p) { return p ? std::u16string(p) : std::u16string(); }

class Source : public IXStatusSource {
public:
    explicit Source(int n) : m_n(n) {}
    int GetStatus(INT_PTR) override { return m_n; }

private:
    int m_n;
};

// The count is shared by the whole program and nothing else resets it, so a test sets it to 0
// before relying on it.
int gnDeleted = 0;
class Owned : public CXOwnedObject {
public:
    ~Owned() override { ++gnDeleted; }
};

using ContainersTest = VmFixture;

} // namespace

TEST(SmallContainers, ExactArrayKeepsCapacityEqualToCount)
{
    CXExactArray a(4, 0);
    EXPECT_FALSE(a.bHasStorage());
    ASSERT_TRUE(a.SetCount(3, true));
    *static_cast<int *>(a.PtrAt(1)) = 7;
    // Growing from 3 to 5 elements must keep the 7 at index 1 and leave the added element at index
    // 4 zeroed.
    ASSERT_TRUE(a.SetCount(5, true));
    EXPECT_EQ(a.GetCapacity(), 5u);
    EXPECT_EQ(*static_cast<int *>(a.PtrAt(1)), 7);
    EXPECT_EQ(*static_cast<int *>(a.PtrAt(4)), 0);
    // The elements behind the removed one move down, so the 7 goes from index 1 to index 0.
    a.RemoveAt(0);
    EXPECT_EQ(a.GetCount(), 4u);
    EXPECT_EQ(*static_cast<int *>(a.PtrAt(0)), 7);
    CXExactArray one(4, 1);
    // Removing the last remaining element gives the storage back instead of keeping an empty
    // block.
    one.RemoveAt(0);
    EXPECT_FALSE(one.bHasStorage());
}

TEST(SmallContainers, ByteBlockAndOwnedPointers)
{
    CXByteBlock b("abc", 3);
    b.Resize(3); /* same size: content kept */
    EXPECT_EQ(std::string(reinterpret_cast<char *>(b.GetBytes()), 3), "abc");
    CXByteBlock copy(b);
    EXPECT_EQ(copy.GetBytes()[2], 'c');
    b.Resize(0);
    EXPECT_EQ(b.GetBytes(), nullptr);

    gnDeleted = 0;
    {
        CXOwnedPtrArray owned;
        for (int i = 0; i < 25; ++i)
            owned.Add(new Owned);
        // 25 pointers round up to two steps of 20, hence 40.
        EXPECT_EQ(owned.GetCapacity(), 40); /* steps of 20 */
    }
    // The inner block has ended, so the array's destructor has already deleted its 25 objects.
    EXPECT_EQ(gnDeleted, 25);
    CXItemArray plain(sizeof(void *), 1, 30);
    plain.AppendPtr(new Owned);
    plain.AppendPtr(nullptr);
    // The null entry is passed over: only one object dies, taking the count from 25 to 26, and the
    // array ends up empty.
    DeleteOwnedObjects0(plain);
    EXPECT_EQ(gnDeleted, 26);
    EXPECT_EQ(plain.GetCount(), 0);
}

TEST(SmallContainers, StatusAccumulator)
{
    const struct {
        std::vector<int> results;
        // A 4 wins whether it comes before or after a 1, a 3 is not lowered by a later 1, and a 0
        // stays even when a 3 follows.
        int expected;
    } cases[] = {{{1, 3, 4}, 4}, {{1, 0, 3}, 0}, {{3}, 3}, {{4, 1}, 4}, {{1, 4}, 4}, {{3, 1}, 3}};
    for (const auto &c : cases) {
        CXStatusAccumulator acc(1, 2, 3, 4);
        // A null source must leave the result alone; otherwise the single-result case {3} would
        // not give 3.
        acc.Merge(nullptr, 0);
        for (int r : c.results) {
            Source s(r);
            acc.Merge(&s, 0);
        }
        EXPECT_EQ(acc.GetStatus(), c.expected);
        // 1 + 3 + 4 = 8: merging leaves these three constructor values as they were.
        EXPECT_EQ(acc.GetFirst() + acc.GetThird() + acc.GetFourth(), 8u);
    }
}

TEST(SmallContainers, PayloadHolder)
{
    CXPayloadHolder *p = new CXPayloadHolder;
    // One AddRef matched by one Release ends at 0, so a new holder starts with a count of zero and
    // the creator must take the first reference.
    p->AddRef();
    EXPECT_EQ(p->GetWord(2), -1);
    p->SizeField() = 77;
    EXPECT_EQ(*p->GetSize(1, 2), 77u); /* neither callback nor stream: unchanged */
    // The lambda captures nothing, so it can serve as a plain function pointer; it delivers its
    // result by writing the size field, here 1 + 2 = 3.
    p->SetSizeCallback([](CXPayloadHolder *h, INT_PTR a, INT_PTR b) { h->SizeField() = static_cast<UINT_PTR>(a + b); });
    EXPECT_EQ(*p->GetSize(1, 2), 3u);
    p->SetFlags(1);
    // With the flag set the callback is not run again, or the size would become 10 + 20 = 30.
    EXPECT_EQ(*p->GetSize(10, 20), 3u); /* the size is known */
    p->SetText1(u"name");
    p->SetText1(u"other");
    EXPECT_EQ(S(p->GetText(0)), u"other");
    EXPECT_EQ(p->Release(), 0);
}

TEST_F(ContainersTest, StringListJoinSplitSortFind)
{
    CXStringList l;
    l.Add(u"a");
    l.Add(u"b");
    l.Add(u"");
    CXWideBuffer r;
    ASSERT_EQ(l.Join(r, u";"), 1);
    // Separators go only between entries; the final one is there because the third entry is empty.
    EXPECT_EQ(S(r.Text()), u"a;b;");
    CXStringList one;
    one.Add(u"solo");
    one.Join(r, u", ");
    EXPECT_EQ(S(r.Text()), u"solo");
    CXStringList empty;
    EXPECT_EQ(empty.Join(r, u","), 1);
    // Joining an empty list reports success yet leaves the target's earlier text in place.
    EXPECT_EQ(S(r.Text()), u"solo");
    ASSERT_EQ(nSortFieldsNoCase(r, u"b;A;c", u";"), 1);
    EXPECT_EQ(S(r.Text()), u"A;b;c");
    EXPECT_EQ(l.Find(u"B", FALSE, 0), 1);
    EXPECT_EQ(l.Find(u"B", TRUE, 0), -1);
    // A null search text matches the empty entry at index 2.
    EXPECT_EQ(l.Find(nullptr, TRUE, 0), 2);
    // Start index 3 equals the count and 4 lies beyond it; both simply find nothing.
    EXPECT_EQ(l.Find(u"a", TRUE, 3), -1);
    EXPECT_EQ(l.Find(u"a", TRUE, 4), -1);
    // The list becomes b, a, empty; the edits below then give b, a, z, next y, b, a, z, and
    // finally y, a, z.
    l.SortDescending();
    EXPECT_EQ(S(l.GetText(0)), u"b");
    l.SetAt(u"z", 2);
    l.InsertAt(u"y", 0);
    l.RemoveAt(1);
    CXStringList split;
    split.SplitText(u"no separator", u";");
    EXPECT_EQ(split.GetCount(), 1);
    // Splitting replaces the earlier entry, so the count is 3 and not 4.
    split.SplitText(u"x;y;z", u";");
    EXPECT_EQ(split.GetCount(), 3);
    split.AddAll(l);
    split.AddFormat(u"%d-%s", 5, u"q");
    EXPECT_EQ(S(split.GetText(split.GetCount() - 1)), u"5-q");
    split.AddFormatMessage(u"%1 and %2", u"p", u"q");
    EXPECT_EQ(S(split.GetText(split.GetCount() - 1)), u"p and q");
}

TEST_F(ContainersTest, NamedFlagListFindsWithoutCaseOrAccents)
{
    CXNamedFlagList l;
    l.Add(u"Élément", 1);
    l.Add(u"second", 2);
    l.Add(u"third", 3);
    ASSERT_NE(l.Find(u"element"), nullptr);
    EXPECT_EQ(l.Find(u"ELEMENT")->wValue, 1);
    EXPECT_EQ(l.Find(u"none"), nullptr);
    l.SetFlags(u"THIRD", 1, 7, 8);
    // The index counts enabled entries only, so 0 reaches the third entry added.
    EXPECT_EQ(l.GetEnabledAt(0)->wValue, 3);
    EXPECT_EQ(l.GetEnabledAt(0)->bFlagB, 8);
    EXPECT_EQ(l.GetEnabledAt(1), nullptr);
    EXPECT_EQ(l.GetAt(3), nullptr);
    EXPECT_EQ(l.GetAt(-1), nullptr);
}

TEST_F(ContainersTest, SharedStringCompareTextAndEnsureBytes)
{
    CXSharedString ab;
    ab.AssignN(u"ab", -1);
    // A text that is a prefix of the other sorts before it.
    EXPECT_EQ(ab.CompareText(u"abc"), -1);
    EXPECT_EQ(ab.CompareText(u"a"), 1);
    EXPECT_EQ(ab.CompareText(u"ab"), 0);
    EXPECT_EQ(ab.CompareText(u"b"), -1);
    CXSharedString empty;
    EXPECT_EQ(empty.CompareText(nullptr), 0);
    EXPECT_EQ(empty.CompareText(u""), 0);

    CXSharedString bytes;
    EXPECT_EQ(bytes.EnsureBytes(0), 0);
    EXPECT_TRUE(bytes.bIsNull());
    EXPECT_EQ(bytes.EnsureBytes(0x7FFFFF00), VMERR_TEXT_TOO_LONG);
    ASSERT_EQ(bytes.AssignAnsiN("hello", -1), 0);
    CXSharedString other(bytes); /* shared now */
    // The string is shared and holds 5 bytes; making it private copies only the 3 requested, while
    // the other owner keeps all of "hello".
    ASSERT_EQ(bytes.EnsureBytes(3), 0);
    EXPECT_NE(bytes.pvHandle(), other.pvHandle()); /* detached */
    EXPECT_EQ(bytes.cbLength(), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes.pbGet()), 3), "hel");
    EXPECT_EQ(other.nRefCount(), 1);
    void *pBefore = other.pvHandle();
    EXPECT_EQ(other.EnsureBytes(2), 0); /* unique and large enough: untouched */
    EXPECT_EQ(other.pvHandle(), pBefore);
    EXPECT_EQ(other.EnsureBytes(100), 0);
    EXPECT_GE(other.cbCapacity(), 100u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(other.pbGet()), 5), "hello");
    EXPECT_EQ(other.EnsureBytes(0x7FFFFEFF), VMERR_TEXT_TOO_LONG);
}
