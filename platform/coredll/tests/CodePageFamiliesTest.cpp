/*
 * The code pages beyond 1252, UTF-8 and 932, one row each: the OEM page behind CP_OEMCP, the
 * Windows and ISO 8859 single-byte pages with their undefined bytes, the Chinese and Korean
 * double-byte pages, and UTF-7 with the flags and arguments it refuses.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

struct Row {
    UINT uCodePage;
    std::string bytes;
    std::u16string text;
};

TEST(CodePageFamiliesTest, BothWays)
{
    const Row rows[] = {
        {CP_OEMCP, "\x80\xE1\xFB", u"\u00C7\u00DF\u221A"},
        {437, "a\xB0", u"a\u2591"},
        {874, "\x80\xA1", u"\u20AC\u0E01"},
        {1250, "\x8A\x81\xE8", u"\u0160\u0081\u010D"},
        {1251, "\xC0\xFF", u"\u0410\u044F"},
        {1253, "\xC1\x98", u"\u0391\u0098"},
        {1255, "\xE0\xFA", u"\u05D0\u05EA"},
        {28592, "\xA1\xB1", u"\u0104\u0105"},
        {28605, "\xA4\xBC", u"\u20AC\u0152"},
        {28601, "\xA1\xFB", u"\u0E01\u0E5B"},
        {936, "\xD6\xD0\x80" "a", u"\u4E2D\u20ACa"},
        {949, "\xC7\xD1\x81\x41", u"\uD55C\uAC02"},
        {950, "\xA4\xA4", u"\u4E2D"},
        {65000, "Hi Mom -+Jjo--!", u"Hi Mom -\u263A-!"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.uCodePage);
        WCHAR wsz[32];
        int cch = MultiByteToWideChar(r.uCodePage, 0, r.bytes.data(), static_cast<int>(r.bytes.size()), wsz, 32);
        EXPECT_EQ(std::u16string(wsz, cch > 0 ? cch : 0), r.text);
        char sz[32];
        int cb = WideCharToMultiByte(r.uCodePage, 0, r.text.data(), static_cast<int>(r.text.size()), sz, 32,
                                     nullptr, nullptr);
        if (r.uCodePage != 65000) { // UTF-7 has more than one spelling; the oracle checks it
            EXPECT_EQ(std::string(sz, cb > 0 ? cb : 0), r.bytes);
        }
    }
}

TEST(CodePageFamiliesTest, UndefinedAndMissing)
{
    // 0xAA is undefined in code page 1253 and outside 0x80-0x9F: ill-formed input.
    WCHAR wsz[8];
    EXPECT_EQ(MultiByteToWideChar(1253, 0, "\xAA", 1, wsz, 8), 1);
    EXPECT_EQ(wsz[0], u'?');
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(1253, MB_ERR_INVALID_CHARS, "\xAA", 1, wsz, 8), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
    // A character the page lacks: the default character and its flag; a pair gives two.
    char sz[8];
    BOOL fUsed = FALSE;
    EXPECT_EQ(WideCharToMultiByte(1251, 0, u"\u00E9\U0001F600", 3, sz, 8, "*", &fUsed), 3);
    EXPECT_EQ(std::string(sz, 3), "***");
    EXPECT_TRUE(fUsed);
    EXPECT_EQ(WideCharToMultiByte(936, 0, u"\u0E01", 1, sz, 8, nullptr, &fUsed), 1);
    EXPECT_EQ(sz[0], '?');
    EXPECT_TRUE(fUsed);
}

TEST(CodePageFamiliesTest, Utf7RefusesFlagsAndDefaults)
{
    WCHAR wsz[8];
    char sz[8];
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(65000, MB_ERR_INVALID_CHARS, "a", 1, wsz, 8), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FLAGS));
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(65000, 0, u"a", 1, sz, 8, "?", nullptr), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // A lone surrogate cannot be spelled in UTF-7: U+FFFD takes its place.
    int cb = WideCharToMultiByte(65000, 0, u"\xD800", 1, sz, 8, nullptr, nullptr);
    EXPECT_EQ(MultiByteToWideChar(65000, 0, sz, cb, wsz, 8), 1);
    EXPECT_EQ(wsz[0], u'\uFFFD');
}

} // namespace
