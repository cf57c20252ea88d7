/*
 * The setup build's buffer members, in tables: deleting past the length, replacing a field,
 * counting non-overlapping occurrences, reversing, parsing unsigned numbers in a radix,
 * padding to a length, and replacing every occurrence in an 8-bit buffer (an empty pattern
 * leaves the buffer as it is instead of searching for ever).
 */
#include "TextBuffers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string Of(const CXWideBuffer &b) { return b.Pointer() ? std::u16string(b.Pointer()) : u"<null>"; }

TEST(TextBuffersTest, WideBufferEdits)
{
    const struct {
        const char16_t *pszText;
        int nIndex, n;
        const char16_t *pszAfter;
    } kDeletes[] = {
        {u"abcdef", 9, 2, u"abcdef"}, /* past the length: nothing */
        {u"abcdef", 4, 9, u"abcd"},   /* passes the end: cut at the index */
        {u"abcdef", 1, 2, u"adef"},
        {u"abcdef", 6, 1, u"abcdef"},
    };
    for (const auto &c : kDeletes) {
        CXWideBuffer b(c.pszText);
        b.Delete(c.nIndex, c.n);
        EXPECT_EQ(Of(b), c.pszAfter) << c.nIndex << "," << c.n;
    }

    const struct {
        const char16_t *pszText;
        int nField;
        const char16_t *pszWith;
        BOOL bOk;
        const char16_t *pszAfter;
    } kFields[] = {
        {u"a;b;c", 1, u"X", TRUE, u"a;X;c"},
        {u"a;b;c", 0, u"", TRUE, u";b;c"},
        {u"a;b;c", 2, u"long", TRUE, u"a;b;long"},
        {u"a;b;c", 5, u"X", FALSE, u"a;b;c"},
    };
    for (const auto &c : kFields) {
        CXWideBuffer b(c.pszText);
        EXPECT_EQ(b.ReplaceField(c.nField, u";", c.pszWith), c.bOk) << c.nField;
        EXPECT_EQ(Of(b), c.pszAfter) << c.nField;
    }

    CXWideBuffer aaaa(u"aaaa");
    EXPECT_EQ(kpsetup::CountOccurrences(aaaa, u"aa"), 2);
    EXPECT_EQ(kpsetup::CountOccurrences(aaaa, u"b"), 0);
    EXPECT_EQ(kpsetup::CountOccurrences(CXAnsiBuffer("a-b-c"), "-"), 2);

    CXWideBuffer r(u"abc\u00e9");
    r.Reverse();
    EXPECT_EQ(Of(r), u"\u00e9cba");

    CXWideBuffer pad(u"ab");
    pad.SetLengthFill(5, u'.');
    EXPECT_EQ(Of(pad), u"ab...");
    pad.SetLengthFill(1, u'.');
    EXPECT_EQ(Of(pad), u"a");
}

TEST(TextBuffersTest, ParseUnsigned)
{
    const struct {
        const char16_t *pszText;
        int nRadix, nStart, n;
        UINT64 value;
    } kCases[] = {
        {u"1fG", 16, 0, -1, 31},
        {u"zz", 36, 0, -1, 36 * 35 + 35},
        {u"x123", 10, 1, -1, 123},
        {u"x123", 10, 1, 2, 12},
        {u"123", 10, 3, -1, 0},
        {u"123", 10, 4, -1, 0},
        {u"-5", 10, 0, -1, 0}, /* no sign */
        {u"102", 2, 0, -1, 2},  /* stops at the first digit the radix lacks */
        {u"18446744073709551615", 10, 0, -1, 18446744073709551615ull},
        {u"ff", 1, 0, -1, 0},
    };
    for (const auto &c : kCases) {
        CXWideBuffer b(c.pszText);
        EXPECT_EQ(kpsetup::ParseUnsigned(b, c.nRadix, c.nStart, c.n), c.value)
            << c.nRadix << " " << c.nStart;
    }
}

TEST(TextBuffersTest, ReplaceAll)
{
    const struct {
        const char *pszText, *pszFrom, *pszTo, *pszAfter;
    } kCases[] = {
        {"a.b.c", ".", "::", "a::b::c"},
        {"aaaa", "aa", "b", "bb"},
        {"abc", "x", "y", "abc"},
        {"abc", "", "y", "abc"}, /* an empty pattern ends at once */
        {"abcabc", "abc", "", ""},
        {"xabcx", "abc", nullptr, "xx"},
    };
    for (const auto &c : kCases) {
        CXAnsiBuffer b(c.pszText);
        kpsetup::ReplaceAll(b, c.pszFrom, c.pszTo);
        EXPECT_STREQ(b.Text(), c.pszAfter) << c.pszText << " / " << c.pszFrom;
    }
    CXAnsiBuffer empty;
    kpsetup::ReplaceAll(empty, "a", "b");
    EXPECT_TRUE(empty.IsEmpty());
}

} // namespace
