/*
 * Text utilities on plain strings: trimming and padding, bounded copies that never pass their
 * capacity, heap texts, searches forward and backward, and the character tests.
 */
#include "TextUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Calls the utilities directly, without a fixture or a machine, and checks buffers, answers and
// returned positions. The in-place functions change the caller's array, and later lines often work
// on what earlier ones left there, so their order matters. A capacity includes the terminator: 4
// leaves room for three characters. Searches answer a pointer into the text itself, compared here
// as an offset, while the functions that build a new text hand the caller a block to free.
TEST(TextUtilTest, TrimmingAndPadding)
{
    // The no-break space counts as a blank at the ends. Trimming keeps the inner blank, which
    // RemoveSpacesW then takes out.
    WCHAR sz[32] = u" \t\u00A0ab c\r\n";
    TrimSpacesW(sz);
    EXPECT_EQ(std::u16string(sz), u"ab c");
    RemoveSpacesW(sz);
    EXPECT_EQ(std::u16string(sz), u"abc");
    char sa[32] = "\v x \f";
    TrimSpacesA(sa);
    EXPECT_STREQ(sa, "x");
    char sa2[16] = "  a b  ";
    RemoveSpacesA(sa2);
    EXPECT_STREQ(sa2, "ab");

    WCHAR szC[8] = u"ccc";
    EXPECT_EQ(TrimRightCharW(szC, u'c'), 3);
    EXPECT_EQ(std::u16string(szC), u"");
    EXPECT_EQ(TrimRightCharW(szC, u'c'), 0);
    WCHAR szT[8] = u"--a--";
    TrimCharW(szT, u'-');
    EXPECT_EQ(std::u16string(szT), u"a");
    char saT[8] = "xxyx";
    TrimLeftCharA(saT, 'x');
    EXPECT_STREQ(saT, "yx");
    // The answer is the length before trimming, not the number removed: "yx" gives 2 although a
    // single x goes.
    EXPECT_EQ(TrimRightCharA(saT, 'x'), 2);

    WCHAR szPad[8] = u"ab";
    PadRightW(szPad, 5, u'*');
    EXPECT_EQ(std::u16string(szPad), u"ab**");
    char saPad[8] = "abcdef";
    // A text longer than the capacity allows is cut to three characters and a terminator, not left
    // alone.
    PadRightA(saPad, 4, '*');
    EXPECT_STREQ(saPad, "abc");

    WCHAR szAbbr[16];
    // Here 10 is the length of the result without its terminator. Mode 1 drops the middle, 3 + 3
    // dots + 4 = 10; mode 2 drops the beginning, 3 dots + 7 = 10. A text that already fits is
    // copied unchanged.
    AbbreviateW(szAbbr, u"abcdefghijkl", 10, 1);
    EXPECT_EQ(std::u16string(szAbbr), u"abc...ijkl");
    AbbreviateW(szAbbr, u"abcdefghijkl", 10, 2);
    EXPECT_EQ(std::u16string(szAbbr), u"...fghijkl");
    AbbreviateW(szAbbr, u"short", 10, 0);
    EXPECT_EQ(std::u16string(szAbbr), u"short");
}

TEST(TextUtilTest, BoundedCopies)
{
    WCHAR sz[8];
    // The marker shows where writing stops: capacity 4 takes "012" and a terminator, and the fifth
    // unit must still be '#'.
    std::fill(sz, sz + 8, u'#');
    EXPECT_EQ(nCopyStringW(sz, 4, u"0123456789", -1), 3);
    EXPECT_EQ(std::u16string(sz, 5), std::u16string(u"012\0#", 5));
    // With capacity 0 not even a terminator is written, so the first character survives.
    EXPECT_EQ(nCopyStringW(sz, 0, u"x", -1), 0);
    EXPECT_EQ(sz[0], u'0');
    EXPECT_EQ(nCopyStringW(sz, 8, u"abcdef", 2), 2);
    EXPECT_EQ(nAppendStringW(sz, 8, u"XYZ", -1), 3);
    EXPECT_EQ(std::u16string(sz), u"abXYZ");
    // Five characters in a capacity of 8 leave 8 - 5 - 1 = 2, so "12345" is cut to "12".
    EXPECT_EQ(nAppendTruncateW(sz, 8, u"12345"), 2);
    EXPECT_EQ(std::u16string(sz), u"abXYZ12");

    char sa[4] = "abc";
    EXPECT_EQ(nAppendStringA(sa, 4, "d", -1), 0); /* full: nothing, terminator kept */
    EXPECT_STREQ(sa, "abc");
    EXPECT_EQ(nCopyTruncateA(sa, 4, "wxyz"), 3);
    EXPECT_STREQ(sa, "wxy");
    EXPECT_EQ(nCopyTruncateW(sz, 8, u"fits"), 4);

    EXPECT_EQ(nStrLenMaxW(u"abcdef", 4), 4);
    EXPECT_EQ(nStrLenMaxA("ab", 4), 2);
    EXPECT_EQ(nStrLenSafeW(nullptr), 0);
    EXPECT_EQ(nStrLenSafeA("abc"), 3);
}

TEST(TextUtilTest, HeapTexts)
{
    // A null part counts as empty.
    WCHAR *p = pszConcat3W(u"a", nullptr, u"c");
    EXPECT_EQ(std::u16string(p), u"ac");
    free(p);
    p = pszJoinWithDotW(u"name", u"txt");
    EXPECT_EQ(std::u16string(p), u"name.txt");
    free(p);
    // The replacement contains the pattern, so the search has to go on behind the inserted text;
    // otherwise it would find its own output again.
    p = pszReplaceAllW(u"a-b-c", u"-", u"--");
    EXPECT_EQ(std::u16string(p), u"a--b--c");
    free(p);
    p = pszReplaceAllW(u"abc", u"x", u"y");
    EXPECT_EQ(std::u16string(p), u"abc");
    free(p);
    // An empty pattern or an empty source gives null, whereas a pattern that is not found gives a
    // copy.
    EXPECT_EQ(pszReplaceAllW(u"abc", u"", u"y"), nullptr);
    EXPECT_EQ(pszReplaceAllW(u"", u"a", u"y"), nullptr);
    char *pa = pszConcatA("x", "y");
    EXPECT_STREQ(pa, "xy");
    free(pa);
    pa = pszDuplicateNA(4, "ab");
    EXPECT_EQ(std::string(pa, 5), std::string("ab\0\0\0", 5));
    free(pa);

    WCHAR *pOwned = nullptr;
    EXPECT_TRUE(bSetToCopy(&pOwned, u"one"));
    EXPECT_TRUE(bSetToCopy(&pOwned, u"two"));
    EXPECT_EQ(std::u16string(pOwned), u"two");
    // Passed by address because resizing may move the block; afterwards only the updated pointer
    // may be freed.
    EXPECT_TRUE(bReallocWide(&pOwned, 10));
    FreeIfNotNull(pOwned);
    FreeIfNotNull(nullptr);
    FreeMemory(pszAllocWide(3));
}

TEST(TextUtilTest, Searches)
{
    const WCHAR *psz = u"Hello \u00C9t\u00E9 hello";
    EXPECT_EQ(pszFindNoCaseW(psz, u"\u00E9T\u00C9"), psz + 6);
    EXPECT_EQ(pszFindNoCaseW2(psz, u"HELLO"), psz);
    EXPECT_EQ(pszFindNoCaseW2(psz, u""), psz);
    const char *pa = "abcABC";
    EXPECT_EQ(pszFindNoCaseNA(pa, "cab", 6), pa + 2);
    // The match must lie wholly within the count: "abc" needs three characters and only two may be
    // read.
    EXPECT_EQ(pszFindNoCaseNA(pa, "abc", 2), nullptr);
    EXPECT_EQ(pszFindInW(u"abcdef", u"de", 4), nullptr);
    const WCHAR *pw = u"abcdef";
    EXPECT_EQ(pszFindInW(pw, u"de", 6), pw + 3);
    // An empty pattern matches at the start, even with a count of 0.
    EXPECT_EQ(pszFindNA(pa, "", 0), pa);
    const WCHAR *pr = u"a.b.c";
    // The search runs backwards from the given index: from 4 it meets the dot at 3, from 2 the dot
    // at 1. A negative index gives null, and the 99 further down is taken as the end of the text.
    EXPECT_EQ(pszReverseFindW(pr, 4, u"."), pr + 3);
    EXPECT_EQ(pszReverseFindW(pr, 2, u"."), pr + 1);
    EXPECT_EQ(pszReverseFindW(pr, -1, u"."), nullptr);
    EXPECT_EQ(pszReverseFindCharA("a.b", -1, '.'), nullptr);
    EXPECT_EQ(pszReverseFindCharW(pr, 99, u'.'), pr + 3);
    EXPECT_EQ(pszReverseFindOneOfW(pr, u".c"), pr + 4);
    EXPECT_EQ(pszReverseFindOneOfW(pr, u""), nullptr);
}

TEST(TextUtilTest, CharacterTests)
{
    EXPECT_TRUE(bIsDigitsW(u"0123"));
    // An empty text holds no character that breaks the rule, so it passes.
    EXPECT_TRUE(bIsDigitsW(u""));
    EXPECT_FALSE(bIsDigitsW(u"1a"));
    EXPECT_EQ(nDigitValue(u'7'), 7);
    EXPECT_TRUE(bIsAsciiPunct(u'!'));
    EXPECT_TRUE(bIsAsciiPunct(u'_'));
    EXPECT_FALSE(bIsAsciiPunct(u'`'));
    EXPECT_FALSE(bIsAsciiPunct(u'~'));
    EXPECT_TRUE(bIsBlankTextA(" \t\r\n"));
    // The vertical tab is not blank for this test, although TrimSpacesA strips it.
    EXPECT_FALSE(bIsBlankTextA("\v"));
    EXPECT_TRUE(bIsBlankTextW(u""));
    EXPECT_TRUE(bIsRtfA("{\\RTF1\\ansi"));
    EXPECT_TRUE(bIsRtfW(u"{\\rtf{"));
    // The five characters of the opening are not enough; another must follow, such as the 1 or the
    // brace above. Letter case does not matter.
    EXPECT_FALSE(bIsRtfA("{\\rtf"));
    EXPECT_FALSE(bIsRtfA(nullptr));
    EXPECT_TRUE(bHasBlankW(u"a b"));
    EXPECT_TRUE(bIsAbove127(u'\u0080'));
    EXPECT_TRUE(bIsControlChar(u'\x1F'));
    EXPECT_EQ(nWtol(u" 42"), 42);
    EXPECT_EQ(nAtoi("-3"), -3);
}

} // namespace
