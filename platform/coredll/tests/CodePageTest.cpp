/*
 * Code-page conversions, case by case: -1 lengths that count the NUL, size queries, 122 for a
 * short destination, the five undefined Windows-1252 bytes both ways, the default character and
 * its flag, UTF-8 replacement and its errors, Japanese through code page 932, and the argument
 * errors.  The oracle test compares the same engine with Python on generated texts.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of the table below. A nonzero dwError makes the row a failure case, and wanted is then
// not looked at. A zero dwError means that the call must succeed and produce exactly wanted.
struct ToWideCase {
    UINT uCodePage;
    DWORD dwFlags;
    std::string src;
    bool fMinusOne;        // pass -1 instead of the length
    std::u16string wanted; // the NUL included when -1 counts it
    DWORD dwError;         // when the call must fail
};

TEST(CodePageTest, MultiByteToWideChar)
{
    // Literals such as "a\xFF" "b" are split because a hex escape takes in every hex digit that
    // follows, so an unsplit b would become part of the number. Wanted texts that end in a NUL are
    // built with an explicit length, since construction from a bare pointer would stop before it.
    // The UTF-8 rows also fix how many U+FFFD appear: the cut-off sequence E2 82 gives one, while
    // ED A0 80 gives three, because A0 cannot follow ED and each byte is rejected separately.
    const ToWideCase cases[] = {
        {1252, 0, "A\x80\x81\x8D\x8F\x90\x9D\x9F\xE9", false,
         u"A\u20AC\u0081\u008D\u008F\u0090\u009D\u0178\u00E9", 0},
        {CP_ACP, 0, "\x80\x82\x99", false, u"\u20AC\u201A\u2122", 0},
        {1252, MB_ERR_INVALID_CHARS, "\x81", false, u"\u0081", 0},
        {1252, 0, "abc", true, std::u16string(u"abc\0", 4), 0},
        {CP_UTF8, 0, "\xC3\xA9\xF0\x9F\x98\x80", false, u"\u00E9\U0001F600", 0},
        {CP_UTF8, 0, "\xC3\xA9", true, std::u16string(u"\u00E9\0", 2), 0},
        {CP_UTF8, 0, "a\xFF" "b\xE2\x82", false, u"a\uFFFDb\uFFFD", 0},
        {CP_UTF8, 0, "\xED\xA0\x80", false, u"\uFFFD\uFFFD\uFFFD", 0},
        {CP_UTF8, 0, "\xC0\xAF", false, u"\uFFFD\uFFFD", 0},
        {CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF" "b", false, u"", ERROR_NO_UNICODE_TRANSLATION},
        {CP_UTF8, MB_PRECOMPOSED, "a", false, u"", ERROR_INVALID_FLAGS},
        {932, 0, "\x82\xA0\x83\x41\x5C\xB1\x81\x5F", false, u"\u3042\u30A2\\\uFF71\uFF3C", 0},
        {932, 0, "\x87\x40\xFA\x40", false, u"\u2460\u2170", 0},
        {932, 0, "\x85\x40" "a", false, u"\u30FBa", 0},
        {932, MB_ERR_INVALID_CHARS, "\x85\x40", false, u"", ERROR_NO_UNICODE_TRANSLATION},
        {1200, 0, "a", false, u"", ERROR_INVALID_PARAMETER},
        {12345, 0, "a", false, u"", ERROR_INVALID_PARAMETER},
        {1252, 0, "", false, u"", ERROR_INVALID_PARAMETER},
    };
    for (const ToWideCase &c : cases) {
        SCOPED_TRACE(::testing::Message() << "code page " << c.uCodePage << ", source " << ::testing::PrintToString(c.src));
        int cbSrc = c.fMinusOne ? -1 : static_cast<int>(c.src.size());
        // Clearing the last error first keeps a code left by an earlier row from satisfying the
        // check below.
        SetLastError(0);
        int cchNeeded = MultiByteToWideChar(c.uCodePage, c.dwFlags, c.src.c_str(), cbSrc, nullptr, 0);
        // Failure rows end here, so a bad code page, flag or source must already be reported by
        // the size query, with no destination buffer involved.
        if (c.dwError != 0) {
            EXPECT_EQ(cchNeeded, 0);
            EXPECT_EQ(GetLastError(), c.dwError);
            continue;
        }
        // This has to be an ASSERT: cchNeeded is used below as the length to read from sz. A
        // mismatch ends the whole test, so later rows do not run. A new row must also fit in the
        // 64 units of sz.
        ASSERT_EQ(cchNeeded, static_cast<int>(c.wanted.size()));
        WCHAR sz[64];
        EXPECT_EQ(MultiByteToWideChar(c.uCodePage, c.dwFlags, c.src.c_str(), cbSrc, sz, 64), cchNeeded);
        EXPECT_EQ(std::u16string(sz, cchNeeded), c.wanted);
        if (cchNeeded == 1)
            continue; // one unit short would be a size query
        SetLastError(0);
        // A short buffer must give 0, not a truncated count. For "abc" passed with -1, four units
        // are needed, so room for three fails even though the letters alone would fit.
        EXPECT_EQ(MultiByteToWideChar(c.uCodePage, c.dwFlags, c.src.c_str(), cbSrc, sz, cchNeeded - 1), 0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    }
}

// The reverse direction, with the same dwError convention. A null pszDefault leaves the choice of
// replacement to the call, which the rows expect to be "?". fUsedDefault is not compared for
// CP_UTF8 rows.
struct ToMultiByteCase {
    UINT uCodePage;
    DWORD dwFlags;
    std::u16string src;
    bool fMinusOne;
    const char *pszDefault;
    std::string wanted;
    BOOL fUsedDefault;
    DWORD dwError;
};

TEST(CodePageTest, WideCharToMultiByte)
{
    const ToMultiByteCase cases[] = {
        {1252, 0, u"\u20AC\u0081\u008D\u008F\u0090\u009D\u00E9\u0178", false, nullptr,
         "\x80\x81\x8D\x8F\x90\x9D\xE9\x9F", FALSE, 0},
        {CP_ACP, 0, u"a\u0100b\u0080", false, nullptr, "a?b?", TRUE, 0},
        {1252, 0, u"a\u0100b", false, "#!", "a#b", TRUE, 0},
        {1252, 0, u"\U0001F600", false, nullptr, "??", TRUE, 0},
        {1252, 0, u"ab", true, nullptr, std::string("ab\0", 3), FALSE, 0},
        {CP_UTF8, 0, u"\u00E9\xD800x\xDC00", false, nullptr, "\xC3\xA9\xEF\xBF\xBDx\xEF\xBF\xBD", FALSE, 0},
        {CP_UTF8, 0, u"\U0001F600", true, nullptr, std::string("\xF0\x9F\x98\x80\0", 5), FALSE, 0},
        {CP_UTF8, WC_ERR_INVALID_CHARS, u"a\xDBFF", false, nullptr, "", FALSE, ERROR_NO_UNICODE_TRANSLATION},
        {CP_UTF8, WC_NO_BEST_FIT_CHARS, u"a", false, nullptr, "", FALSE, ERROR_INVALID_FLAGS},
        {932, 0, u"\u3042\\\uFF71\u2460", false, nullptr, "\x82\xA0\x5C\xB1\x87\x40", FALSE, 0},
        {932, 0, u"\u00E9a\xD800", false, nullptr, "?a?", TRUE, 0},
        {932, 0, u"\u00E9", false, "\x81\x45", "\x81\x45", TRUE, 0},
        {1200, 0, u"a", false, nullptr, "", FALSE, ERROR_INVALID_PARAMETER},
        {1252, 0, u"", false, nullptr, "", FALSE, ERROR_INVALID_PARAMETER},
    };
    for (const ToMultiByteCase &c : cases) {
        SCOPED_TRACE(::testing::Message() << "code page " << c.uCodePage << ", wanted " << ::testing::PrintToString(c.wanted));
        int cchSrc = c.fMinusOne ? -1 : static_cast<int>(c.src.size());
        // 2 is neither TRUE nor FALSE, so the later comparison fails if the call never writes the
        // flag. It is set again before the real conversion, so that the size query's answer cannot
        // stand in for it.
        BOOL fUsed = 2;
        SetLastError(0);
        // UTF-8 rows pass null for the flag pointer, since a non-null one makes the call fail with
        // ERROR_INVALID_PARAMETER.
        int cbNeeded = WideCharToMultiByte(c.uCodePage, c.dwFlags, c.src.c_str(), cchSrc, nullptr, 0,
                                           c.pszDefault, c.uCodePage == CP_UTF8 ? nullptr : &fUsed);
        if (c.dwError != 0) {
            EXPECT_EQ(cbNeeded, 0);
            EXPECT_EQ(GetLastError(), c.dwError);
            continue;
        }
        ASSERT_EQ(cbNeeded, static_cast<int>(c.wanted.size()));
        char sz[64];
        fUsed = 2;
        EXPECT_EQ(WideCharToMultiByte(c.uCodePage, c.dwFlags, c.src.c_str(), cchSrc, sz, 64, c.pszDefault,
                                      c.uCodePage == CP_UTF8 ? nullptr : &fUsed),
                  cbNeeded);
        EXPECT_EQ(std::string(sz, cbNeeded), c.wanted);
        if (c.uCodePage != CP_UTF8) {
            EXPECT_EQ(fUsed, c.fUsedDefault);
        }
        if (cbNeeded == 1)
            continue; // one byte short would be a size query
        SetLastError(0);
        // In the first 932 row six bytes are needed, so five would cut the final pair 87 40 in
        // half; the call must fail instead.
        EXPECT_EQ(WideCharToMultiByte(c.uCodePage, c.dwFlags, c.src.c_str(), cchSrc, sz, cbNeeded - 1, c.pszDefault,
                                      nullptr),
                  0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    }
}

/* Characters the Japanese, traditional Chinese and Korean (Johab) pages lack are never replaced
 * by a look-alike: U+00A5 given the backslash's byte would turn "..\u00A5..\u00A5x" into a path that
 * climbs two levels in any 8-bit consumer.  Each becomes the default character and raises the
 * flag; a character the page has keeps its own code and leaves the flag down. */
TEST(CodePageTest, MissingCharactersBecomeTheDefaultCharacter)
{
    // The character is a single UTF-16 unit without a terminator, so it is passed by address with
    // a count of 1.
    struct Case {
        UINT uCodePage;
        char16_t c;
        const char *pszWanted; // null: the default character and the flag
    } const cases[] = {
        {932, 0x00A5, nullptr}, {932, 0x203E, nullptr}, {932, 0x2014, nullptr}, {932, 0x2016, nullptr},
        {932, 0x00A2, nullptr}, {932, 0x00A3, nullptr}, {932, 0x00AC, nullptr}, {932, 0x2015, "\x81\x5C"},
        {932, 0xFFE5, "\x81\x8F"}, {932, 0x2225, "\x81\x61"}, {932, 0x2170, "\xFA\x40"}, {932, u'\\', "\\"},
        {950, 0x00A5, nullptr}, {950, 0x4E00, "\xA4\x40"},   {1361, 0x00A5, nullptr}, {1361, 0xAC00, "\x88\x61"},
        {1361, u'\\', "\\"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "code page " << c.uCodePage << ", U+" << std::hex << unsigned(c.c));
        char sz[8] = {};
        BOOL bUsed = FALSE;
        int cb = WideCharToMultiByte(c.uCodePage, 0, &c.c, 1, sz, sizeof sz, nullptr, &bUsed);
        if (c.pszWanted == nullptr) {
            // A result of zero or less is turned into an empty string, so a failed call shows up
            // as a mismatch and a negative value never becomes a huge length.
            EXPECT_EQ(std::string(sz, cb > 0 ? cb : 0), "?");
            EXPECT_TRUE(bUsed);
        } else {
            EXPECT_EQ(std::string(sz, cb > 0 ? cb : 0), c.pszWanted);
            EXPECT_FALSE(bUsed);
        }
    }
    char sz[32];
    BOOL bUsed = FALSE;
    // The count 7 leaves out the terminator, so no NUL is written and the result is read by cb.
    int cb = WideCharToMultiByte(932, 0, u"..\u00A5..\u00A5x", 7, sz, sizeof sz, nullptr, &bUsed);
    EXPECT_EQ(std::string(sz, cb > 0 ? cb : 0), "..?..?x");
    EXPECT_TRUE(bUsed);
}

// Each call passes just one of the two arguments, with everything else valid, so each is shown to
// be refused by itself.
TEST(CodePageTest, Utf8RefusesDefaultCharacterArguments)
{
    BOOL fUsed = FALSE;
    char sz[8];
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, sz, 8, nullptr, &fUsed), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, sz, 8, "?", nullptr), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

// Each failing call has one bad argument: a null source, a negative length other than -1, a null
// destination with a nonzero size, or a negative destination size.
TEST(CodePageTest, BadArguments)
{
    WCHAR wsz[4];
    char sz[4];
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, nullptr, 3, wsz, 4), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", -2, wsz, 4), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", 3, nullptr, 4), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"abc", 3, sz, -1, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // The CP_ACP rows in both tables expect Windows-1252 results and so depend on this value.
    EXPECT_EQ(GetACP(), 1252u);
    EXPECT_EQ(GetOEMCP(), 437u);
}

} // namespace
