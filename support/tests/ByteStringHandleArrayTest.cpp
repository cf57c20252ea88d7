/*
 * Adding texts to an array of string handles only when they are not there yet: equality is
 * the virtual machine's, ignoring case and accents (the stand-in compares with ICU), and the
 * test runs only when asked for.
 */
#include "PathSplit.h"

#include "VmFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ByteStringHandleArrayTest : public VmFixture {};

TEST_F(ByteStringHandleArrayTest, AddUnique)
{
    struct Case {
        const char16_t *pszText;
        DWORD dwFlags;
        int nExpected;
        int nCount; // elements afterwards
    };
    const Case kCases[] = {
        {u"Dupont", 1, 1, 1},
        {u"DUPONT", 1, 0, 1},       // case ignored
        {u"Dupont", 0, 1, 2},       // without the flag every text is added
        {u"H\u00E9l\u00E8ne", 1, 1, 3},
        {u"helene", 1, 0, 3},       // accents ignored
        {u"Helena", 1, 1, 4},
        {u"", 1, 1, 5},
        {nullptr, 1, 0, 5},         // null reads as the empty text, which is there now
    };
    CXStringHandleArray array(2);
    for (const Case &c : kCases) {
        EXPECT_EQ(array.AddUnique(c.pszText, c.dwFlags), c.nExpected) << (&c - kCases);
        EXPECT_EQ(array.GetCount(), c.nCount) << (&c - kCases);
    }
    EXPECT_EQ(std::u16string(array.GetData()[3].pszText()), u"Helena");
}

TEST_F(ByteStringHandleArrayTest, AddUniqueSearchesFromTheLastElement)
{
    CXStringHandleArray array(4);
    ASSERT_EQ(array.AppendText(u"a"), 1);
    ASSERT_EQ(array.AppendText(u"b"), 1);
    ASSERT_EQ(array.AppendText(u"c"), 1);
    Vm().ClearLogs();
    EXPECT_EQ(array.AddUnique(u"C", 1), 0);
    std::vector<STVmTextCall> calls = TextCalls();
    ASSERT_EQ(calls.size(), 1u) << "the last element matches at once";
    EXPECT_EQ(calls[0].dwLocale, 1024u);
    EXPECT_EQ(calls[0].dwFlags, 3u);
}

} // namespace
