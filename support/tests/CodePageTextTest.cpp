/*
 * The heap conversions that take an empty text as a success: an empty text in any spelling
 * (null, a count of 0, or "" with the count -1) gives 1 with no block, anything else is the
 * plain conversion's answer, failures included.
 */
#include "CodePageText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(CodePageTextTest, AnsiToWideOrEmpty)
{
    struct Case {
        const char *pBytes;
        int n;
        UINT uCodePage;
        BOOL bExpected;
        const char16_t *pszExpected; // null: no block
        int nCount;
    };
    const Case kCases[] = {
        {nullptr, 5, 1252, TRUE, nullptr, 0},
        {"abc", 0, 1252, TRUE, nullptr, 0},
        {"", -1, 1252, TRUE, nullptr, 0},
        {"\x80", 1, 1252, TRUE, u"\u20AC", 1},
        {"ab", -1, 1252, TRUE, u"ab", 3}, // -1: the count includes the terminator
        {"x", 1, 12345, FALSE, nullptr, 0},
    };
    for (const Case &c : kCases) {
        WCHAR *psz = reinterpret_cast<WCHAR *>(1);
        int n = -7;
        EXPECT_EQ(bAnsiToWideAllocOrEmpty(c.pBytes, c.n, c.uCodePage, &psz, &n, 0), c.bExpected) << (&c - kCases);
        if (c.pszExpected == nullptr) {
            EXPECT_EQ(psz, nullptr) << (&c - kCases);
        } else {
            ASSERT_NE(psz, nullptr);
            EXPECT_EQ(std::u16string(psz), c.pszExpected) << (&c - kCases);
        }
        EXPECT_EQ(n, c.nCount) << (&c - kCases);
        free(psz);
    }
}

TEST(CodePageTextTest, WideToAnsiOrEmpty)
{
    struct Case {
        const char16_t *pszText;
        int n;
        UINT uCodePage;
        BOOL bExpected;
        const char *pszExpected;
        int nCount;
    };
    const Case kCases[] = {
        {nullptr, -1, 1252, TRUE, nullptr, 0},
        {u"abc", 0, 1252, TRUE, nullptr, 0},
        {u"", -1, 1252, TRUE, nullptr, 0},
        {u"\u20ACx", 2, 1252, TRUE, "\x80x", 2},
        {u"\u3042", 1, 932, TRUE, "\x82\xA0", 2},
        {u"x", 1, 12345, FALSE, nullptr, 0},
    };
    for (const Case &c : kCases) {
        char *psz = reinterpret_cast<char *>(1);
        int n = -7;
        EXPECT_EQ(bWideToAnsiAllocOrEmpty(c.pszText, c.n, &psz, &n, c.uCodePage), c.bExpected) << (&c - kCases);
        if (c.pszExpected == nullptr) {
            EXPECT_EQ(psz, nullptr) << (&c - kCases);
        } else {
            ASSERT_NE(psz, nullptr);
            EXPECT_EQ(std::string(psz), c.pszExpected) << (&c - kCases);
        }
        EXPECT_EQ(n, c.nCount) << (&c - kCases);
        free(psz);
    }
}

} // namespace
