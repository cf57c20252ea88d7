/*
 * The wide run time on char16_t: copies with the device's zero fill, searches, comparisons
 * that answer the difference of units, and case-blind comparison through Unicode's simple case
 * mapping (beyond ASCII: accented letters, Greek, Cyrillic).
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WideCrtTest, CopiesAndSearches)
{
    EXPECT_EQ(wcslen(u"h\u00E9llo"), 5u);
    EXPECT_EQ(wcslen(u""), 0u);

    char16_t sz[8];
    std::fill(sz, sz + 8, u'#');
    EXPECT_EQ(wcsncpy(sz, u"ab", 5), sz);
    EXPECT_EQ(std::u16string(sz, 6), std::u16string(u"ab\0\0\0#", 6));
    wcsncpy(sz, u"abcdef", 3);
    EXPECT_EQ(std::u16string(sz, 4), std::u16string(u"abc\0", 4));
    wcscpy(sz, u"ab");
    wcscat(sz, u"cd");
    EXPECT_EQ(std::u16string(sz), u"abcd");

    const char16_t *psz = u"a\\b\\c";
    EXPECT_EQ(wcschr(psz, u'\\'), psz + 1);
    EXPECT_EQ(wcsrchr(psz, u'\\'), psz + 3);
    EXPECT_EQ(wcschr(psz, u'x'), nullptr);
    EXPECT_EQ(wcschr(psz, 0), psz + 5);
    EXPECT_EQ(wcsstr(psz, u"b\\c"), psz + 2);
    EXPECT_EQ(wcsstr(psz, u""), psz);
    EXPECT_EQ(wcsstr(psz, u"cd"), nullptr);
}

TEST(WideCrtTest, LengthsAtEveryAlignmentStopAtTheFirstTerminator)
{
    /* Texts of 0 to 40 units starting at each of eight places, with units after the
     * terminator (more text, or high units whose bytes hold a zero byte each). */
    for (char16_t after : {u'x', u'\u0100', u'\u00FF'}) {
        for (size_t offset = 0; offset < 8; ++offset) {
            for (size_t length = 0; length <= 40; ++length) {
                std::u16string buffer(offset + length + 24, after);
                for (size_t i = 0; i < length; ++i)
                    buffer[offset + i] = char16_t(i % 3 == 0 ? 0x100 : i % 3 == 1 ? 0xFF00 : u'a' + i);
                buffer[offset + length] = 0;
                EXPECT_EQ(wcslen(buffer.data() + offset), length) << offset << " " << length;
            }
        }
    }
    EXPECT_EQ(wcslen(static_cast<const char16_t *>(nullptr)), 0u);
}

TEST(WideCrtTest, Comparisons)
{
    struct Case {
        const char16_t *a;
        const char16_t *b;
        int nCmp;  // sign of wcscmp
        int nICmp; // sign of _wcsicmp
    } cases[] = {
        {u"abc", u"abc", 0, 0},
        {u"abc", u"ABC", 1, 0},
        {u"ab", u"abc", -1, -1},
        {u"\u00E9T\u00C9", u"\u00C9t\u00E9", 1, 0},
        {u"\u03A3\u0391", u"\u03C3\u03B1", -1, 0},
        {u"\u0416", u"\u0436", -1, 0},
        {u"a", u"\u00E0", -1, -1},
        {u"_", u"A", 1, -1}, // '_' sorts after 'A' but before 'a'
    };
    auto sign = [](int n) { return n < 0 ? -1 : n > 0 ? 1 : 0; };
    for (const Case &c : cases) {
        EXPECT_EQ(sign(wcscmp(c.a, c.b)), c.nCmp);
        EXPECT_EQ(sign(_wcsicmp(c.a, c.b)), c.nICmp);
    }
    EXPECT_EQ(_wcsicmp(u"a", u"C"), u'a' - u'c');
    EXPECT_EQ(wcsncmp(u"abX", u"abY", 2), 0);
    EXPECT_EQ(_wcsnicmp(u"ABx", u"aby", 2), 0);
    EXPECT_LT(_wcsnicmp(u"ABx", u"aby", 3), 0);
}

TEST(WideCrtTest, SimpleCaseMapping)
{
    EXPECT_EQ(towupper(u'a'), u'A');
    EXPECT_EQ(towupper(u'\u00E9'), u'\u00C9');
    EXPECT_EQ(towupper(u'\u00FF'), u'\u0178');
    EXPECT_EQ(towupper(u'\u00DF'), u'\u00DF'); // no single-unit capital: unchanged
    EXPECT_EQ(towlower(u'\u0130'), u'i');
    EXPECT_EQ(towlower(u'\u03A3'), u'\u03C3');
    EXPECT_EQ(towlower(char16_t(0xD801)), char16_t(0xD801));
    EXPECT_EQ(towupper(u'1'), u'1');
}

} // namespace
