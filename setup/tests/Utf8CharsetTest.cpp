/*
 * The setup build's UTF-8 and character-set routines: stepping (a stray continuation byte
 * takes up to six bytes), measuring, the bounded encoders and decoders with exact bytes and
 * exact room, ill-formed input ("?"), and the language, character-set and text-type tables.
 */
#include "Collation.h"
#include "Utf8Charset.h"

#include "VmServices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The same rows check two functions: one must land exactly n bytes further on, the other must
// return n. The first byte that is not a continuation byte ends the walk early, so E2 82 followed
// by A steps 2, not 3.
TEST(Utf8CharsetTest, Stepping)
{
    const struct {
        // The literals are split before the letter A because a hex escape would otherwise take it
        // in as one more digit.
        const char *p;
        int n;
    } rows[] = {
        {"A", 1},
        {"\xC3\xA9", 2},
        {"\xC3" "A", 1},
        {"\xE2\x82\xAC", 3},
        {"\xE2\x82" "A", 2},
        {"\xF0\x9F\x98\x80", 4},
        {"\xF8\x88\x80\x80\x80", 5},
        {"\xFC\x84\x80\x80\x80\x80", 6},
        {"\x80\x80\x80\x80\x80\x80\x80", 6}, /* a stray continuation byte walks like a six-byte lead */
        {"\x80" "A", 1},
        {"\xFF\x80\x80", 3},
        {"", 1}, /* the NUL is a character of its own */
    };
    for (const auto &r : rows) {
        EXPECT_EQ(kpsetup::pszUtf8Next(r.p), r.p + r.n) << r.p;
        EXPECT_EQ(kpsetup::nUtf8CharLength(r.p), r.n);
    }
}

TEST(Utf8CharsetTest, Measuring)
{
    EXPECT_EQ(kpsetup::nUtf8LengthOfWide(u"\xD83D\xDE00"), 4);
    // A lone surrogate counts three bytes, the same ED A0 80 that EncodeUtf8 writes for it below.
    EXPECT_EQ(kpsetup::nUtf8LengthOfWide(u"\xD800"), 3);
    EXPECT_EQ(kpsetup::nUtf8LengthOfWide(u"a\u00E9\u20AC"), 6);
    EXPECT_EQ(kpsetup::nUtf8LengthOfWide(nullptr), 0);
    /* Code points, not units: the pair is one. */
    EXPECT_EQ(kpsetup::nUtf8LengthOfWideN(u"\xD83D\xDE00" u"a", 1), 4);
    EXPECT_EQ(kpsetup::nUtf8LengthOfWideN(u"\xD83D\xDE00" u"a", 2), 5);
    // The pair and the a take 4 + 1 bytes; the third count meets the NUL, which adds one more.
    EXPECT_EQ(kpsetup::nUtf8LengthOfWideN(u"\xD83D\xDE00" u"a", 3), 6) << "ended first: plus 1";
    EXPECT_EQ(kpsetup::nUtf8LengthOfWideN(u"ab", 0), 0);
    EXPECT_EQ(kpsetup::nUtf8LengthOfWideN(nullptr, 3), 0);
}

TEST(Utf8CharsetTest, EncodingWithExactRoom)
{
    char out[16];
    memset(out, 0x5A, sizeof out);
    // Room 2 holds U+00E9 whole. The a no longer fits and no NUL is added, so the third byte keeps
    // its filler.
    EXPECT_EQ(kpsetup::nEncodeUtf8N(out, 2, u"\u00E9a", 2), 2);
    EXPECT_EQ(std::string(out, 3), "\xC3\xA9\x5A") << "C3 A9 and nothing more";
    EXPECT_EQ(kpsetup::nEncodeUtf8N(out, 16, u"ab", -1), 3) << "-1: the NUL too";
    EXPECT_EQ(kpsetup::nEncodeUtf8N(out, 16, u"ab", 1), 1);
    EXPECT_EQ(kpsetup::nEncodeUtf8N(out, 16, u"ab", static_cast<int>(0x80000001u)), 1) << "the sign bit dropped";
    EXPECT_EQ(kpsetup::nEncodeUtf8N(out, 16, nullptr, 2), 0);
    /* A count below -1 read without its sign bit is near 2^31: the work stops at the text's
     * NUL (encoded, as for -1) instead of reading past the text. */
    for (const int n : {-2, static_cast<int>(0xFFFFFF00u)}) {
        // The vector holds exactly three units, so a read past the NUL would leave its allocation.
        // The expected 4 is one byte for a, two for U+00E9 and one for the NUL.
        const std::vector<WCHAR> text = {u'a', 0xE9, 0};
        char sz[16] = {};
        EXPECT_EQ(kpsetup::nEncodeUtf8N(sz, 16, text.data(), n), 4) << n;
        EXPECT_EQ(std::string(sz, 4), std::string("a\xC3\xA9", 4)) << n;
    }
    EXPECT_EQ(kpsetup::nEncodeUtf8N(out, 16, u"ab", static_cast<int>(0x80000000u)), 0) << "no units left";
    EXPECT_EQ(kpsetup::nEncodeUtf8N(out, 3, u"\xD83D\xDE00", 2), 0) << "a sequence that does not fit ends the work";

    memset(out, 0x5A, sizeof out);
    // The bounded form keeps a byte for the NUL: 2 + 1 fill the room of 3, so the a is dropped and
    // the fourth byte stays as it was.
    kpsetup::EncodeUtf8Bounded(out, 3, u"\u00E9a");
    EXPECT_EQ(std::string(out, 4), std::string("\xC3\xA9\0\x5A", 4));
    kpsetup::EncodeUtf8Bounded(out, 2, u"\u00E9a");
    EXPECT_EQ(out[0], 0) << "no room for e-acute and the NUL";
    memset(out, 0x5A, sizeof out);
    kpsetup::EncodeUtf8(out, u"a\xD800");
    EXPECT_EQ(std::string(out), "a\xED\xA0\x80");
}

TEST(Utf8CharsetTest, DecodingWithExactRoom)
{
    std::vector<WCHAR> out(8, 0x5A5A);
    kpsetup::DecodeUtf8(out.data(), 8, "\xEF\xBF\xBF");
    EXPECT_EQ(out[0], 0xFFFF);
    EXPECT_EQ(out[1], 0);

    const char *kSmile = "\xF0\x9F\x98\x80";
    std::fill(out.begin(), out.end(), 0x5A5A);
    kpsetup::DecodeUtf8(out.data(), 3, kSmile);
    EXPECT_EQ(std::vector<WCHAR>(out.begin(), out.begin() + 4), (std::vector<WCHAR>{0xD83D, 0xDE00, 0, 0x5A5A}));
    std::fill(out.begin(), out.end(), 0x5A5A);
    kpsetup::DecodeUtf8(out.data(), 2, kSmile);
    EXPECT_EQ(out[0], 0) << "no three units of room: decoding stops";
    EXPECT_EQ(out[1], 0x5A5A);
    // With room 0 nothing may be written: the NUL that follows the a would show up in the second
    // unit.
    kpsetup::DecodeUtf8(out.data(), 0, "a");
    EXPECT_EQ(out[1], 0x5A5A);

    /* Ill-formed input reads "?": overlong, five-byte, F5, above U+10FFFF, stray, cut short. */
    std::fill(out.begin(), out.end(), 0x5A5A);
    // Each ill-formed group gives one mark, not one per byte. F5 takes its three continuation
    // bytes along, so the 80 after them is the stray one, and the end of the string cuts E2 82
    // short.
    kpsetup::DecodeUtf8(out.data(), 8, "\xC0\xAF" "\xF8\x88\x80\x80\x80" "\xF5\x80\x80\x80" "\x80" "\xE2\x82");
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(out.data())), u"?????");

    std::fill(out.begin(), out.end(), 0x5A5A);
    EXPECT_EQ(kpsetup::nDecodeUtf8N(out.data(), 2, kSmile, 4), 2) << "a pair needs two units";
    EXPECT_EQ(kpsetup::nDecodeUtf8N(out.data(), 1, kSmile, 4), 0);
    EXPECT_EQ(kpsetup::nDecodeUtf8N(out.data(), 8, "ab", -1), 3) << "-1: the NUL too";
    EXPECT_EQ(kpsetup::nDecodeUtf8N(out.data(), 0, "ab", -1), 0);
    std::fill(out.begin(), out.end(), 0x5A5A);
    EXPECT_EQ(kpsetup::DecodeUtf8Counted(out.data(), 2, kSmile, 4), 0) << "pairs need three units here";
    EXPECT_EQ(kpsetup::DecodeUtf8Counted(out.data(), 3, kSmile, 4), 2);
    EXPECT_EQ(kpsetup::DecodeUtf8Counted(out.data(), 8, "\xE2\x82\xAC", 2), 1);
    EXPECT_EQ(out[0], u'?') << "a sequence longer than the bytes left";
    // This is still the low surrogate from the call before: one unit was written and no NUL after
    // it.
    EXPECT_EQ(out[1], 0xDE00);

    const char *p = "\xC3\xA9x";
    // The call moves p past both bytes of U+00E9, so the next decode starts at the x.
    EXPECT_EQ(kpsetup::nUtf8DecodeChar(&p), 0xE9u);
    int nLeft = 1;
    EXPECT_EQ(kpsetup::nUtf8DecodeCharN(&p, &nLeft), static_cast<DWORD>('x'));
}

TEST(Utf8CharsetTest, CharsetsOfLanguages)
{
    const struct {
        // The sublanguage counts: 0x0C1A gives 204 but 0x041A gives 238. Bits above the low word
        // do not: 0x10419 gives 204 like 0x0419.
        DWORD dwLanguage;
        int nCharset;
    } rows[] = {
        {0x0419, 204}, {0x0404, 136}, {0x0804, 134}, {0x0C1A, 204}, {0x041A, 238}, {0x0843, 204}, {0x0443, 238},
        {0, 0},        {0x0044, 0},   {0x042B, 233}, {0x0437, 233}, {0x0411, 128}, {0x0401, 178}, {0x1040C, 0},
        {0x10419, 204},
    };
    for (const auto &r : rows)
        EXPECT_EQ(kpsetup::nCharsetFromLanguage(r.dwLanguage), r.nCharset) << std::hex << r.dwLanguage;
    EXPECT_EQ(kpsetup::nCharsetFromLanguageFull(0x042B), 65001);
    EXPECT_EQ(kpsetup::nLanguageFromCharset2(204), 1049);
    EXPECT_EQ(kpsetup::nLanguageFromCharset2(0), 0);
}

TEST(Utf8CharsetTest, CodePagesOfTextTypes)
{
    // The service in force is swapped for a local object and has to be put back before coll goes
    // out of scope. The checks in between are EXPECT, not ASSERT, because an early return would
    // skip that.
    IXTextService *pSaved = GetTextServices();
    CXCollation coll;
    coll.SetCharset(204, 1049);
    SetTextServices(&coll);
    const struct {
        int nType;
        BOOL bKnown;
        UINT uCodePage;
    } rows[] = {
        {121, TRUE, 1252}, {122, TRUE, 1252}, {126, TRUE, 0},     {127, TRUE, 0},        {130, TRUE, 1251},
        {131, TRUE, 1251}, {0x10079, TRUE, 1252}, {16, FALSE, 77}, {123, FALSE, 77}, {-1, FALSE, 77},
    };
    for (const auto &r : rows) {
        // 77 is a marker: an unknown type must leave the output untouched. 0x10079 has the low
        // word 0x79, which is 121, and so gets 1252 as 121 does.
        UINT u = 77;
        EXPECT_EQ(kpsetup::bCodePageOfTextType(r.nType, &u), r.bKnown) << r.nType;
        EXPECT_EQ(u, r.uCodePage) << r.nType;
    }
    SetTextServices(pSaved);
}

} // namespace
