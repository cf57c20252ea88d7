/*
 * Character classes (UTF-16 through Unicode's properties, 8-bit in the C locale), the 8-bit
 * case-blind comparisons, the set functions and wcstok, and the locale-aware comparison and
 * case mapping over ICU (CompareStringW, CharUpperW and friends).
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Membership here follows Unicode, with one exception: fullwidth U+FF21 looks like an A but is not
// a hex digit. Likewise _BLANK takes the tab and refuses the newline.
TEST(TextClassTest, WideClasses)
{
    struct Row {
        char16_t c;
        unsigned short wType;
        bool fIn;
    };
    const Row rows[] = {
        {u'a', _LOWER, true},         {u'\u00C9', _UPPER, true},  {u'\u00E9', _ALPHA, true},
        {u'\u4E2D', _ALPHA, true},    {u'5', _DIGIT, true},       {u'x', _DIGIT, false},
        {u'\u00A0', _SPACE, true},    {u'\v', _SPACE, true},      {u'\u3000', _SPACE, true},
        {u'G', _HEX, false},          {u'f', _HEX, true},         {u'\uFF21', _HEX, false},
        {u'$', _PUNCT, true},         {u'_', _PUNCT, true},       {u'a', _PUNCT, false},
        {u'\x01', _CONTROL, true},    {u'\t', _BLANK, true},      {u'\n', _BLANK, false},
    };
    // A member may answer any non-zero value, so the result is reduced to a bool before it is
    // compared.
    for (const Row &row : rows)
        EXPECT_EQ(iswctype(row.c, row.wType) != 0, row.fIn) << int(row.c) << " " << row.wType;
    EXPECT_TRUE(iswspace(u' '));
    EXPECT_TRUE(iswalnum(u'7'));
    EXPECT_FALSE(iswupper(u'a'));
}

TEST(TextClassTest, ByteClassesAreTheCLocales)
{
    EXPECT_TRUE(_isctype(' ', _SPACE));
    EXPECT_TRUE(_isctype('\v', _SPACE));
    EXPECT_FALSE(_isctype(0xE9, _ALPHA));
    // This is the byte 0xE9 again, as it arrives sign-extended from a signed char: 233 - 256 =
    // -23.
    EXPECT_FALSE(_isctype(-23, _ALPHA));
    // The no-break space counts as space in the wide table above, but not in the C locale.
    EXPECT_FALSE(_isctype(0xA0, _SPACE));
    EXPECT_TRUE(_isctype('Q', _UPPER));
    EXPECT_EQ(_stricmp("ABC", "abc"), 0);
    // Raw bytes would order these the other way, since 'a' is 97 and 'B' is 66; the result is
    // negative only once case is folded.
    EXPECT_LT(_stricmp("a", "B"), 0);
    EXPECT_GT(_stricmp("abc", "AB"), 0);
    EXPECT_NE(_stricmp("\xC9", "\xE9"), 0); /* no case outside ASCII */
    EXPECT_EQ(_strnicmp("abX", "ABy", 2), 0);
}

TEST(TextClassTest, SetsAndTokens)
{
    const char16_t *psz = u"key = value";
    // Position in the text decides, not order in the set: the space at 3 comes before the '=' at
    // 4.
    EXPECT_EQ(wcspbrk(psz, u"= "), psz + 3);
    EXPECT_EQ(wcspbrk(psz, u"#"), nullptr);
    EXPECT_EQ(wcsspn(psz, u"eky"), 3u);
    EXPECT_EQ(wcscspn(psz, u"="), 4u);
    char16_t sz[16] = u"ab";
    wcsncat(sz, u"cdef", 2);
    EXPECT_EQ(std::u16string(sz), u"abcd");

    // The text must be writable, because wcstok puts terminators into it. The leading comma, the
    // doubled comma and the final semicolon yield no empty tokens.
    char16_t szTokens[] = u",a,,b;c;";
    const char16_t *apExpected[] = {u"a", u"b", u"c"};
    char16_t *pToken = wcstok(szTokens, u",;");
    for (const char16_t *pExpected : apExpected) {
        ASSERT_NE(pToken, nullptr);
        EXPECT_EQ(std::u16string(pToken), pExpected);
        // Null continues from the position kept by the previous call, so the loop must not start
        // on another string meanwhile.
        pToken = wcstok(nullptr, u",;");
    }
    EXPECT_EQ(pToken, nullptr);
    EXPECT_EQ(wcstok(nullptr, u",;"), nullptr);
}

TEST(TextClassTest, CompareStringFollowsTheFlags)
{
    struct Row {
        DWORD dwFlags;
        const char16_t *a;
        int cchA;
        const char16_t *b;
        int cchB;
        int nExpected;
    };
    // A length of -1 means terminated text; with 2, "abc" and "abd" both compare as "ab". Lower
    // case sorts before upper case, the reverse of the code units (U+00C9 is below U+00E9).
    // Ignoring accents still leaves case to decide, so both flags are needed to equate U+00C9 with
    // "e".
    const Row rows[] = {
        {0, u"a", -1, u"b", -1, CSTR_LESS_THAN},
        {0, u"\u00C9", -1, u"\u00E9", -1, CSTR_GREATER_THAN},
        {NORM_IGNORECASE, u"\u00C9t\u00E9", -1, u"\u00E9T\u00C9", -1, CSTR_EQUAL},
        {NORM_IGNORECASE, u"\u00E9", -1, u"e", -1, CSTR_GREATER_THAN},
        {NORM_IGNORENONSPACE, u"\u00E9", -1, u"e", -1, CSTR_EQUAL},
        {NORM_IGNORENONSPACE, u"\u00C9", -1, u"e", -1, CSTR_GREATER_THAN},
        {NORM_IGNORECASE | NORM_IGNORENONSPACE, u"\u00C9", -1, u"e", -1, CSTR_EQUAL},
        {0, u"abc", 2, u"abd", 2, CSTR_EQUAL},
        {0, u"e\u0301", -1, u"\u00E9", -1, CSTR_EQUAL},
        {0, u"", -1, u"a", -1, CSTR_LESS_THAN},
    };
    for (const Row &row : rows)
        EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, row.dwFlags, row.a, row.cchA, row.b, row.cchB), row.nExpected);
    SetLastError(0);
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, nullptr, -1, u"a", -1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(TextClassTest, CaseMappingInPlaceAndOfOneCharacter)
{
    char16_t sz[] = u"\u00E0bc\u00DF\u03C3";
    EXPECT_EQ(CharUpperW(sz), sz);
    EXPECT_EQ(std::u16string(sz), u"\u00C0BC\u00DF\u03A3"); /* simple mapping: sharp s stays */
    // Only the first two units change, so the capital C at index 2 stays.
    EXPECT_EQ(CharLowerBuffW(sz, 2), 2u);
    EXPECT_EQ(std::u16string(sz), u"\u00E0bC\u00DF\u03A3");
    CharLowerW(sz);
    EXPECT_EQ(std::u16string(sz), u"\u00E0bc\u00DF\u03C3");
    EXPECT_EQ(CharUpperBuffW(sz, 1), 1u);
    EXPECT_EQ(sz[0], u'\u00C0');

    // A value this small in place of a pointer is taken as the character itself, and the mapped
    // character comes back in the same form.
    LPWSTR pc = CharUpperW(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(u'\u00E9')));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pc), static_cast<uintptr_t>(u'\u00C9'));
    pc = CharLowerW(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(u'Q')));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pc), static_cast<uintptr_t>(u'q'));
}

} // namespace
