/*
 * Core text functions: the two text-service calls (with the locale and flags the stand-in
 * machine records), heap copies, the bounded append, unaligned texts, the code-page
 * conversions (1252 runs to UTF-8 with the zero-filled rest) and the hexadecimal reader.
 */
#include "TextCore.h"

#include "VmFixture.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Feeds fixed inputs to the low-level text functions and checks the results, the bytes around them
// and, for the service functions, the recorded calls. Several targets are filled beforehand with a
// marker, so that a write past the end or a missing zero fill shows up. Heap results belong to the
// caller and are released with free. The first two tests read the fixture's call record; the
// others work on local buffers alone.
class TextCoreTest : public VmFixture {};

TEST_F(TextCoreTest, CompareNoCaseAsksTheServiceWithLocale1024AndFlags3)
{
    EXPECT_EQ(nCompareNoCase(u"\u00C9t\u00E9", u"ete"), 0);
    EXPECT_LT(nCompareNoCase(u"a", u"B"), 0);
    std::vector<STVmTextCall> calls = TextCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].nEntry, 8);
    EXPECT_EQ(calls[0].dwLocale, 1024u);
    EXPECT_EQ(calls[0].dwFlags, 3u);
}

TEST_F(TextCoreTest, MapStringUsesLocale1036OrTheCurrentOne)
{
    WCHAR sz[16];
    // Flags 3 join upper case (1) and accent removal (2). The -1 stands for a zero-terminated
    // source, and the answer leaves the terminator out.
    int n = nMapString(3, sz, 16, u"\u00E9t\u00E9", -1);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(std::u16string(sz), u"ETE");
    nMapString(1 | TEXT_FLAG_CURRENT_LOCALE, sz, 16, u"abc", -1);
    EXPECT_EQ(std::u16string(sz), u"ABC");

    std::vector<STVmTextCall> calls = TextCalls();
    ASSERT_EQ(calls.size(), 3u); /* map, current locale, map */
    EXPECT_EQ(calls[0].nEntry, 14);
    EXPECT_EQ(calls[0].dwLocale, 1036u);
    EXPECT_EQ(calls[0].dwFlags, 3u);
    EXPECT_EQ(calls[1].nEntry, 5);
    EXPECT_EQ(calls[2].nEntry, 14);
    EXPECT_EQ(calls[2].dwFlags, 1u); /* the library's flag is never passed on */
    EXPECT_NE(calls[2].dwLocale, 0u);
}

TEST_F(TextCoreTest, HeapCopies)
{
    WCHAR *p = pszDuplicate(u"abc");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::u16string(p), u"abc");
    free(p);
    EXPECT_EQ(pszDuplicate(nullptr), nullptr);

    // The count comes first and the block holds one character more. A short text is followed by
    // zeros: 2 letters and 4 zeros make the 6 read here. A longer text is cut at the count and
    // still terminated.
    p = pszDuplicateN(5, u"ab");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::u16string(p, 6), std::u16string(u"ab\0\0\0\0", 6));
    free(p);
    p = pszDuplicateN(2, u"abcdef");
    EXPECT_EQ(std::u16string(p), u"ab");
    free(p);
}

TEST_F(TextCoreTest, AppendBoundedTable)
{
    struct Row {
        const char16_t *pszContent;
        int cchCapacity;
        const char16_t *pszText;
        int nExpected;
        const char16_t *pszResult;
    };
    // The capacity covers the whole buffer, terminator included, and the answer is the number of
    // characters added. "abcde" in 8 leaves 8 - 5 - 1 = 2, so only "xy" goes in; in 6 nothing is
    // left. A null text adds nothing.
    const Row rows[] = {
        {u"abcde", 8, u"xyz123", 2, u"abcdexy"},
        {u"abcde", 6, u"xyz", 0, u"abcde"},
        {u"abc", 10, u"xy", 2, u"abcxy"},
        {u"", 1, u"xy", 0, u""},
        {u"ab", 5, nullptr, 0, u"ab"},
    };
    for (const Row &row : rows) {
        // Zero-filled because the copy below brings no terminator of its own.
        WCHAR sz[16] = {};
        std::u16string content(row.pszContent);
        std::copy(content.begin(), content.end(), sz);
        EXPECT_EQ(nAppendBounded(sz, row.cchCapacity, row.pszText), row.nExpected);
        EXPECT_EQ(std::u16string(sz), row.pszResult);
    }
}

TEST_F(TextCoreTest, UnalignedTextsAreReadBytePairByBytePair)
{
    // The alignment guarantees that ab + 1 is odd; a plain byte array might itself start at an odd
    // address.
    alignas(4) BYTE ab[16] = {};
    const char16_t sz[] = u"h\u00E9!";
    memcpy(ab + 1, sz, sizeof(sz)); /* at an odd address */
    const WCHAR *pOdd = reinterpret_cast<const WCHAR *>(ab + 1);
    WCHAR *p = pszDuplicateUnaligned(pOdd);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::u16string(p), u"h\u00E9!");
    free(p);

    alignas(4) BYTE abDst[16];
    memset(abDst, 0x55, sizeof(abDst));
    // Five units from offset 1 cover bytes 1 to 10: three characters and two zeros. Byte 11 must
    // therefore keep its marker.
    wcsncpyUnaligned(reinterpret_cast<WCHAR *>(abDst + 1), pOdd, 5);
    char16_t szBack[5];
    // Copied out because abDst + 1 is not aligned for reading 16-bit units directly.
    memcpy(szBack, abDst + 1, sizeof(szBack));
    EXPECT_EQ(std::u16string(szBack, 5), std::u16string(u"h\u00E9!\0\0", 5));
    EXPECT_EQ(abDst[11], 0x55);
}

TEST_F(TextCoreTest, CodePageCopies)
{
    char *p = pszWideToAnsi(u"\u00E9\u20AC");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "\xE9\x80");
    free(p);
    p = pszWideToAnsi(u"");
    EXPECT_STREQ(p, "");
    free(p);

    // Five bytes become three characters, so the terminator belongs after the third and not at the
    // source length.
    WCHAR *pw = pszAnsiToWide("\xC3\xA9t\xC3\xA9", -1, CP_UTF8);
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(std::u16string(pw), u"\u00E9t\u00E9"); /* ends after the converted characters */
    free(pw);
    // A length of 0 gives an empty heap text that still has to be freed; only the null source
    // below gives null.
    pw = pszAnsiToWide("abc", 0, 1252);
    EXPECT_EQ(std::u16string(pw), u"");
    free(pw);
    EXPECT_EQ(pszAnsiToWide(nullptr, -1, 1252), nullptr);
}

TEST_F(TextCoreTest, Cp1252ToUtf8)
{
    const BYTE abIn[] = {0x41, 0xE9, 0x42};
    char abOut[8];
    memset(abOut, 0x7F, sizeof(abOut));
    // The answer counts bytes written, 1 + 2 + 1 = 4, and the rest of the destination is cleared.
    EXPECT_EQ(nCp1252ToUtf8(abIn, 3, abOut, 8), 4);
    EXPECT_EQ(std::string(abOut, 8), std::string("\x41\xC3\xA9\x42\0\0\0\0", 8));

    /* The destination fills up: the function stops and answers its size. */
    const BYTE abAscii[] = {'a', 'b', 'c', 'd', 'e'};
    EXPECT_EQ(nCp1252ToUtf8(abAscii, 5, abOut, 3), 3);
    EXPECT_EQ(std::string(abOut, 3), "abc");

    /* A run that no longer fits answers 0. */
    const BYTE abEuro[] = {'a', 0x80};
    // The letter needs 1 byte and the euro sign 3, so 4 bytes face a room of 3.
    EXPECT_EQ(nCp1252ToUtf8(abEuro, 2, abOut, 3), 0);

    /* A run longer than the stack temporary goes through the heap. */
    std::string strIn(3000, '\xE9');
    // 3000 characters of two bytes fill 6000, which leaves two bytes to show the zero fill.
    std::string strOut(6002, '\x7F');
    EXPECT_EQ(nCp1252ToUtf8(reinterpret_cast<const BYTE *>(strIn.data()), 3000, &strOut[0], 6002), 6000);
    EXPECT_EQ(strOut.substr(5998), std::string("\xC3\xA9\0\0", 4));
}

TEST_F(TextCoreTest, HexReader)
{
    struct Row {
        const char16_t *psz;
        uint64_t u;
        int nCount;
    };
    // Reading stops at the first character that is not a hexadecimal digit: "1aZ" gives 0x1A = 26
    // after two digits, and "0x1" ends at the x. Sixteen digits fill the 64 bits, and a full-width
    // A does not count as a digit.
    const Row rows[] = {
        {u"1aZ", 26, 2}, {u"", 0, 0}, {u"FFFFffffFFFFffff", UINT64_MAX, 16}, {u"0x1", 0, 1}, {u"\uFF21", 0, 0},
    };
    for (const Row &row : rows) {
        // Starts at a value no row expects, so a count left unwritten is noticed.
        int n = -1;
        EXPECT_EQ(n64FromHex(row.psz, &n), row.u);
        EXPECT_EQ(n, row.nCount);
    }
    EXPECT_EQ(wcCp1252ToUnicode(0x80), u'\u20AC');
    EXPECT_EQ(wcCp1252ToUnicode(0x8D), u'\u008D');
    EXPECT_EQ(wcCp1252ToUnicode(0xE9), u'\u00E9');
}

} // namespace
