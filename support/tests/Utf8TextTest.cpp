/*
 * The library's UTF-8 helpers and code-page text conversions, case by case: surrogate pairs
 * and lone surrogates, every kind of ill-formed UTF-8 decoding to "?", bounded conversions
 * that never split a character, the Windows-1252 table and the round-trip tests.  The oracle
 * test compares the converters with Python's codecs on generated texts.
 */
#include "CodePageText.h"
#include "Utf8Text.h"

#include "VmFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Returns the zero-terminated output of Utf16ToUtf8 as a std::string. The length comes from
// strlen, so a NUL inside the text would end the result early.
std::string ToUtf8(const std::u16string &text)
{
    // Three bytes per unit is the worst case: a unit up to U+FFFF takes at most 3, and a surrogate
    // pair takes 4 bytes for its 2 units. The extra byte is for the terminator.
    std::string out(text.size() * 3 + 1, '\0');
    Utf16ToUtf8(&out[0], text.c_str());
    out.resize(strlen(out.c_str()));
    return out;
}

// Decodes an explicit number of bytes and trims the buffer to the count the converter returns.
// UTF-8 never yields more UTF-16 units than it has bytes, so size() + 2 leaves room to spare.
std::u16string FromUtf8(const std::string &bytes)
{
    std::u16string out(bytes.size() + 2, u'\0');
    int cch = Utf8ToUtf16Bytes(&out[0], static_cast<int>(out.size()), bytes.data(), static_cast<int>(bytes.size()));
    out.resize(cch);
    return out;
}

TEST(Utf8TextTest, SurrogatesBothWays)
{
    // The pair stands for 0x10000 + (0x3D << 10) + 0x200 = U+1F600, which takes four bytes.
    EXPECT_EQ(ToUtf8(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(FromUtf8("\xF0\x9F\x98\x80"), u"\xD83D\xDE00");
    // A lone surrogate keeps its 3-byte form, and comes back.
    EXPECT_EQ(ToUtf8(u"a\xD800" "b"), "a\xED\xA0\x80" "b");
    EXPECT_EQ(FromUtf8("a\xED\xA0\x80" "b"), u"a\xD800" "b");
    // A low surrogate followed by a high one is not a pair, so each unit is encoded alone in three
    // bytes.
    EXPECT_EQ(ToUtf8(u"\xDC00\xD800"), "\xED\xB0\x80\xED\xA0\x80");
    EXPECT_EQ(FromUtf8("\xEF\xBF\xBF"), u"\xFFFF");
    // 4 bytes for the pair, 2 for U+00E9 and 1 for "a". The terminator is not counted here, nor in
    // the count of 3 units below.
    EXPECT_EQ(nUtf8SizeOfWide(u"\xD83D\xDE00\xE9" "a"), 7);
    EXPECT_EQ(nWideSizeOfUtf8("\xF0\x9F\x98\x80\xC3\xA9"), 3);
}

// Runs each ill-formed sequence through both the counted and the zero-terminated converter, then
// checks the single-character decoders. A multi-byte form that is wrong as a whole gives one "?",
// while bytes that cannot start a sequence, such as FE FF, give one each. An ASCII byte that cuts
// a sequence short is kept. Literals are split after an escape because \x would otherwise swallow
// a following "a" or "b" as a hex digit.
TEST(Utf8TextTest, IllFormedInputDecodesToQuestionMarks)
{
    struct Case {
        const char *pszWhat;
        std::string bytes;
        std::u16string wanted;
    } const cases[] = {
        {"stray continuation byte", "a\x80" "b", u"a?b"},
        {"5-byte form", "\xF8\x88\x80\x80\x80" "a", u"?a"},
        {"6-byte form", "\xFC\x84\x80\x80\x80\x80" "a", u"?a"},
        {"overlong slash", "\xC0\xAF" "a", u"?a"},
        {"overlong 3-byte", "\xE0\x80\xAF", u"?"},
        {"overlong 4-byte", "\xF0\x8F\xBF\xBF", u"?"},
        {"lead byte F5", "\xF5\x80\x80\x80", u"?"},
        {"lead byte F7", "\xF7\xBF\xBF\xBF", u"?"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"?"},
        {"cut short by ASCII", "\xE2\x82" "a", u"?a"},
        {"FE and FF", "\xFE\xFF", u"??"},
        {"largest code point", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FromUtf8(c.bytes), c.wanted) << c.pszWhat;
        // The "x" filling exposes a missing terminator: the comparison below reads up to the first
        // NUL and would pick up the leftover letters.
        std::u16string viaN(16, u'x');
        Utf8ToUtf16N(&viaN[0], 16, c.bytes.c_str());
        EXPECT_EQ(std::u16string(viaN.c_str()), c.wanted) << c.pszWhat;
    }
    // The decoder moves the pointer past what it consumed. The first call steps over the stray
    // byte, so the second starts at C3 and yields (3 << 6) | 0x29 = 0xE9.
    const char *p = "\x80\xC3\xA9";
    EXPECT_EQ(nUtf8DecodeChar(&p), DWORD('?'));
    EXPECT_EQ(nUtf8DecodeChar(&p), 0xE9u);
    const char *q = "\xE2\x82\xAC";
    // Only two of the three bytes are offered. The cut sequence is used up as one "?", leaving
    // nothing to decode.
    int nLeft = 2;
    EXPECT_EQ(nUtf8DecodeCharN(&q, &nLeft), DWORD('?'));
    EXPECT_EQ(nLeft, 0);
    // Neither expected answer is 4, so both outcomes show: the sequence length 3 after success,
    // and a length of 0 together with a result of 0 for ill-formed input.
    int n = 4;
    EXPECT_EQ(nUtf8DecodeStrict("\xE2\x82\xAC", &n), 0x20ACu);
    EXPECT_EQ(n, 3);
    n = 4;
    EXPECT_EQ(nUtf8DecodeStrict("\xC0\xAF", &n), 0u);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(bIsValidUtf8("a\xC3\xA9\xF0\x9F\x98\x80", -1));
    EXPECT_FALSE(bIsValidUtf8("\xF8\x88\x80\x80\x80", -1));
    // A lead byte whose continuation lies beyond the count is invalid. A null pointer is accepted
    // only with a count of 0.
    EXPECT_FALSE(bIsValidUtf8("\xC3", 1));
    EXPECT_TRUE(bIsValidUtf8(nullptr, 0));
    EXPECT_FALSE(bIsValidUtf8(nullptr, 1));
}

TEST(Utf8TextTest, BoundedConversionsKeepCharactersWhole)
{
    char sz[8] = "xxxxxxx";
    // The limit includes the terminator: U+00E9 needs 2 bytes plus the NUL, exactly 3. With a
    // limit of 2 the character is left out whole and the result is empty.
    Utf16ToUtf8N(sz, 3, u"\u00E9");
    EXPECT_EQ(std::string(sz, 3), std::string("\xC3\xA9\0", 3));
    Utf16ToUtf8N(sz, 2, u"\u00E9");
    EXPECT_EQ(sz[0], 0);
    // "a" and the euro sign take 1 + 3 = 4 bytes and fill the buffer, with no room for a
    // terminator. With 3 bytes the euro sign does not fit, so only "a" is written.
    EXPECT_EQ(nUtf16ToUtf8Count(sz, 4, u"a\u20AC", -1), 4);
    EXPECT_EQ(nUtf16ToUtf8Count(sz, 3, u"a\u20AC", 2), 1);
    WCHAR wsz[4];
    // A pair needs 3 units left (with the terminator): with 3 units only "a" and the NUL fit.
    Utf8ToUtf16N(wsz, 3, "a\xF0\x9F\x98\x80");
    EXPECT_EQ(std::u16string(wsz), u"a");
    // With -1 the terminator is converted and counted as well: 2 units for the pair, "b" and the
    // NUL make 4.
    EXPECT_EQ(nUtf8ToUtf16Count(wsz, 4, "\xF0\x9F\x98\x80" "b", -1), 4);
    EXPECT_EQ(nUtf8CharCount("a\xC3\xA9\xE2\x82\xAC"), 3);
    EXPECT_EQ(nUtf8CharBytes("\xE2\x82\xAC"), 3);
    // Counting stops after the terminator even if the limit is larger: "ab" and its NUL give 3. A
    // limit of 2 ends before the NUL.
    EXPECT_EQ(nUtf8SizeOfWideN(u"ab", 5), 3);
    EXPECT_EQ(nUtf8SizeOfWideN(u"ab", 2), 2);
    // A null destination with size 0 asks for the size needed, terminator included.
    EXPECT_EQ(nCopyWideChars(nullptr, 0, u"abc", -1), 4);
    WidenCopy(wsz, 4, "a\x80");
    // The byte is widened as a signed char, so 0x80 becomes 0xFF80 and not a code-page character.
    EXPECT_EQ(wsz[1], 0xFF80);
    NarrowCopy(sz, 3, u"\u0141bc");
    // Narrowing keeps the low byte: U+0141 becomes 0x41, "A". The limit of 3 covers the
    // terminator, so "c" is dropped.
    EXPECT_STREQ(sz, "\x41" "b");
    DWORD ucs[4];
    EXPECT_EQ(nWidenTo32(ucs, 4, u"ab", -1), 3);
    EXPECT_EQ(nNarrowFrom32(wsz, 4, ucs, -1), 3);
    EXPECT_EQ(std::u16string(wsz), u"ab");
    EXPECT_EQ(nUtf8SequenceLength(0xC3), 2);
    EXPECT_EQ(nUtf8SequenceLength(0xE2), 3);
    EXPECT_EQ(nUtf8SequenceLength(0xFF), 1);
    // Only the first two units are compared, so the differing third one does not matter.
    EXPECT_EQ(nCompareNoCaseN(u"ABc", u"abD", 2), 0);
    const WCHAR *pszText = u"xAbcab";
    EXPECT_EQ(pFindNoCaseN(pszText, u"ab", 6), pszText + 1);
    EXPECT_EQ(pFindNoCaseN(u"abc", u"ab", 3), nullptr); // never at the first unit
}

TEST(Utf8TextTest, Utf8AndCodePageRuns)
{
    char sz[16];
    // Four characters become four bytes. The terminator is not in the count although -1 was
    // passed, but it is written, as the five-byte comparison below shows.
    EXPECT_EQ(nUtf8ToCodePage(1252, "a\xC3\xA9\xE2\x82\xAC" "b", -1, sz, 16, 0, nullptr, nullptr), 4);
    EXPECT_EQ(std::string(sz, 5), std::string("a\xE9\x80" "b\0", 5));
    EXPECT_EQ(nCodePageToUtf8(1252, "a\xE9\x80" "b", -1, sz, 16, 0), 7);
    EXPECT_EQ(std::string(sz), "a\xC3\xA9\xE2\x82\xAC" "b");
    // The size of 4 includes the terminator, so three characters fit.
    EXPECT_EQ(nUtf8ToCodePage(CP_UTF8, "abcdef", -1, sz, 4, 0, nullptr, nullptr), 3);
    EXPECT_STREQ(sz, "abc");
    BOOL bUsed = FALSE;
    // U+4E2D has no Windows-1252 byte, so the caller's default "#" takes its place and the flag
    // reports the substitution.
    EXPECT_EQ(nUtf8ToCodePage(1252, "\xE4\xB8\xAD", -1, sz, 16, 0, "#", &bUsed), 1);
    EXPECT_EQ(sz[0], '#');
    EXPECT_TRUE(bUsed);
    const DWORD ucs[] = {0x41, 0x20AC, 0};
    // Unlike the UTF-8 runs above, -1 counts the terminator here: two characters and the zero make
    // 3.
    EXPECT_EQ(nUcs4ToCodePage(1252, 0, ucs, -1, sz, 16, nullptr, nullptr), 3);
    EXPECT_EQ(std::string(sz, 2), "A\x80");
    // Output at an odd address.
    alignas(2) char buffer[16];
    EXPECT_EQ(nMultiByteToWideUnaligned(1252, 0, "\x80z", 2, buffer + 1, 4), 2);
    WCHAR wc[2];
    // The units lie at an odd address, so they are copied out before being read as WCHAR; a direct
    // access would be misaligned.
    memcpy(wc, buffer + 1, 4);
    EXPECT_EQ(wc[0], 0x20AC);
    EXPECT_EQ(nWideToMultiByteUnaligned(1252, 0, buffer + 1, 2, sz, 16, nullptr, nullptr), 2);
    EXPECT_EQ(std::string(sz, 2), "\x80z");
}

TEST(CodePageTextTest, Cp1252Table)
{
    BYTE b = 0;
    EXPECT_TRUE(bUnicodeToCp1252(0x20AC, &b));
    EXPECT_EQ(b, 0x80);
    // The table has no character at byte 0x81, so U+0081 is refused here. The opposite direction
    // is lenient: nAnsi1252ToWide below turns byte 0x81 into U+0081.
    EXPECT_FALSE(bUnicodeToCp1252(0x0081, &b));
    EXPECT_TRUE(bUnicodeToCp1252(0x00E9, &b));
    EXPECT_EQ(b, 0xE9);
    EXPECT_FALSE(bUnicodeToCp1252(0x0100, &b));
    EXPECT_TRUE(bUnicodeToCp1252(0x0178, &b));
    EXPECT_EQ(b, 0x9F);
    int nInRow = 0;
    // The loop ends when the 16-bit counter wraps from 0xFFFF to 0. The 27 hits are the 32
    // positions 0x80 to 0x9F less the five unassigned ones: 81, 8D, 8F, 90 and 9D.
    for (WCHAR c = 0x100; c != 0; ++c)
        nInRow += bCharInCp1252(c) ? 1 : 0;
    EXPECT_EQ(nInRow, 27);
    BOOL bUsed = FALSE;
    EXPECT_EQ(cUnicodeToCp1252Or(0x4E2D, '?', &bUsed), '?');
    EXPECT_TRUE(bUsed);
    EXPECT_TRUE(bTextInCp1252(u"caf\u00E9 \u20AC"));
    EXPECT_FALSE(bTextInCp1252(u"\u0151"));
    EXPECT_EQ(cUnicodeToAsciiOr(0xE9, '_'), u'_');
    EXPECT_EQ(cByteToAsciiOr(0x41, '_'), 'A');
    EXPECT_TRUE(bIsAsciiText(u"abc"));
    EXPECT_FALSE(bIsAsciiRun(u"ab\u00E9", 3));
    EXPECT_TRUE(bIsAsciiRun(u"ab\u00E9", 2));
    // A null output with size 0 asks for the length, terminator included.
    EXPECT_EQ(nAnsi1252ToWide("abc", -1, nullptr, 0), 4);
    WCHAR wsz[4];
    EXPECT_EQ(nAnsi1252ToWide("\x80\x81", 2, wsz, 4), 2);
    EXPECT_EQ(wsz[0], 0x20AC);
    EXPECT_EQ(wsz[1], 0x0081);
}

TEST(CodePageTextTest, HeapConversionsAndRoundTrips)
{
    WCHAR *psz = nullptr;
    int n = 0;
    ASSERT_TRUE(bAnsiToWideAlloc("caf\xE9", -1, 1252, &psz, &n, 0));
    EXPECT_EQ(n, 5); // -1 counts the terminator
    EXPECT_EQ(std::u16string(psz), u"caf\u00E9");
    free(psz);
    char *pb = nullptr;
    // With an explicit count, n holds only the text, 2 + 3 = 5 bytes, yet a terminator follows at
    // pb[n]. The caller releases the result with free.
    ASSERT_TRUE(bWideToAnsiAlloc(u"\u00E9\u20AC", 2, &pb, &n, CP_UTF8));
    EXPECT_EQ(std::string(pb, n), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(pb[n], 0);
    free(pb);
    // An unknown code page fails and resets both outputs, so psz no longer holds the pointer freed
    // above.
    EXPECT_FALSE(bAnsiToWideAlloc("x", 1, 12345, &psz, &n, 0));
    EXPECT_EQ(psz, nullptr);
    EXPECT_EQ(n, 0);
    // Source and target code page are the same, and the caller still gets a block of its own to
    // free. Here n is 3: the terminator is left out although -1 was passed, unlike in
    // bAnsiToWideAlloc.
    ASSERT_TRUE(bConvertCodePage("ab\xE9", -1, 1252, &pb, &n, 1252));
    EXPECT_EQ(std::string(pb, n), "ab\xE9");
    free(pb);
    ASSERT_TRUE(bConvertCodePage("ab\xE9", 3, 1252, &pb, &n, CP_UTF8));
    EXPECT_EQ(std::string(pb, n), "ab\xC3\xA9");
    free(pb);
    ASSERT_TRUE(bCp1252ToWideAlloc(&psz, "\x80"));
    EXPECT_EQ(psz[0], 0x20AC);
    free(psz);
    EXPECT_EQ(wcAnsiCharToWide('\x9F', 0, 1252), 0x0178);
    EXPECT_EQ(cWideCharToAnsi(0x0160, 0, 1252), '\x8A');
    EXPECT_TRUE(bRoundTripsInCp1252(u"\u0152uvre"));
    EXPECT_FALSE(bRoundTripsInCp1252(u"\u0151"));
    EXPECT_TRUE(bRoundTripsInCp1252(nullptr));
    // Code page 932 holds these kanji but not the Thai letter, which therefore does not come back.
    EXPECT_TRUE(bRoundTripsInCodePage(u"\u65E5\u672C", 932));
    EXPECT_FALSE(bRoundTripsInCodePage(u"\u0E01", 932));
}

class CodePageTextVmTest : public VmFixture {};

// These calls take no code page, so the fixture must have the machine running. Byte 0x80 turning
// into the euro sign shows that Windows-1252 is in use.
TEST_F(CodePageTextVmTest, AutoFormsUseTheTextServiceCodePage)
{
    WCHAR *psz = nullptr;
    ASSERT_TRUE(bAnsiToWideAllocAuto(&psz, "\x80", 0, 1));
    EXPECT_EQ(psz[0], 0x20AC);
    free(psz);
    // A null text succeeds with a null result, so there is nothing to free.
    EXPECT_TRUE(bAnsiToWideAllocAuto(&psz, nullptr, 0, 1));
    EXPECT_EQ(psz, nullptr);
    char *pb = nullptr;
    ASSERT_TRUE(bWideToAnsiAllocAuto(&pb, u"\u20AC", 1));
    EXPECT_EQ(pb[0], '\x80');
    free(pb);
    EXPECT_EQ(wcAnsiCharToWideAuto('\x80', 0), 0x20AC);
    char sz[8];
    EXPECT_EQ(nVmCodePageToUtf8("\x80", 1, sz, 8), 3);
    EXPECT_EQ(nUtf8ToVmCodePage("\xE2\x82\xAC", 3, sz, 8), 1);
    WCHAR wsz[4];
    EXPECT_EQ(nMultiByteToWideVm("\x80", 1, wsz, 4), 1);
    EXPECT_EQ(wsz[0], 0x20AC);
}

} // namespace
