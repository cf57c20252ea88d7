/*
 * Natural and option-driven comparison: digit runs by value with the leading-zero tie, the
 * Windows-1252 fold table, the mapping flags of the options, trimming, and which text-service
 * entries the option comparisons use.
 */
#include "NaturalCompare.h"

#include "VmFixture.h"

#include <string>

namespace {

// Checks how texts with numbers are ordered and how the option bits steer a comparison. The order
// table runs each row through the wide and the 8-bit function, which must agree. Smaller tests
// cover the digit runs, the fold table and the translation of options into mapping flags. Where
// the service matters, the call record is cleared, one comparison is run, and the entry and flags
// it reached are read back.
class TextNaturalCompareTest : public VmFixture {};

// The -1 lengths mark both texts as zero-terminated.
int Natural(const char16_t *a, const char16_t *b, DWORD dwFlags = 0) { return nCompareNatural(a, -1, b, -1, dwFlags); }
int NaturalA(const char *a, const char *b, DWORD dwFlags = 0) { return nCompareNaturalA(a, -1, b, -1, dwFlags); }

TEST_F(TextNaturalCompareTest, NaturalOrderTable)
{
    struct Row {
        const char16_t *a;
        const char16_t *b;
        int nExpected;
    };
    // Digit runs compare by value, so 2 sorts before 10. At equal value the run with more leading
    // zeros sorts first, but only if nothing later decides: for "2x" and "02y" the zeros alone
    // would give 1, yet x before y makes it -1.
    const Row rows[] = {
        {u"file2", u"file10", -1}, {u"file10", u"file2", 1},  {u"file010", u"file10", -1},
        {u"file10", u"file010", 1}, {u"file10", u"file10", 0}, {u"", u"a", -1},
        {u"", u"", 0},              {u"a", u"", 1},            {u"a1b", u"a1c", -1},
        {u"abc", u"ab", 1},         {u"10", u"9a", 1},         {u"a", u"1", 1},
        {u"x007y", u"x7z", -1},     {u"x007", u"x7", -1},      {u"2x", u"02y", -1},
    };
    for (const Row &row : rows) {
        // Narrows unit by unit, which loses nothing because the rows hold ASCII only.
        std::string strA(row.a, row.a + std::u16string(row.a).size());
        std::string strB(row.b, row.b + std::u16string(row.b).size());
        EXPECT_EQ(Natural(row.a, row.b) > 0 ? 1 : (Natural(row.a, row.b) < 0 ? -1 : 0), row.nExpected) << strA << " " << strB;
        int nA = NaturalA(strA.c_str(), strB.c_str());
        EXPECT_EQ(nA > 0 ? 1 : (nA < 0 ? -1 : 0), row.nExpected) << strA << " " << strB;
    }
    int nTie = 0;
    // Equal values answer 0, and the difference in leading zeros goes to nTie instead, for the
    // caller to use if the rest of the texts is equal.
    EXPECT_EQ(nCompareDigitRuns(u"0012", 4, u"12", 2, &nTie), 0);
    EXPECT_EQ(nTie, -1);
    nTie = 1;
    EXPECT_EQ(nCompareDigitRunsA("12", 2, "012", 3, &nTie), 0);
    EXPECT_EQ(nTie, 1); /* an earlier tie is kept */
    // A caller without interest in the tie may pass null.
    EXPECT_EQ(nCompareDigitRunsA("112", 3, "12", 2, nullptr), 1);
}

TEST_F(TextNaturalCompareTest, ServiceComparesTheTextBetweenDigits)
{
    // Flag 0x20000000 hands the text between digits to the service, where 3 ignores case and
    // accents. Without flags the accents count.
    EXPECT_EQ(Natural(u"\u00C9t\u00E9 2", u"ete 2", 0x20000000 | 3), 0);
    EXPECT_NE(Natural(u"\u00C9t\u00E9 2", u"ete 2"), 0);
    EXPECT_EQ(NaturalA("\xC9t\xC9 2", "ete 2", 0x20000000 | 3), 0);
}

TEST_F(TextNaturalCompareTest, FoldTable)
{
    EXPECT_EQ(nCompareFoldA("\xE9", "E"), 0);
    EXPECT_EQ(nCompareFoldA("e", "\xC9"), 0);
    EXPECT_EQ(nCompareFoldA("\x9C", "\x8C"), 0); /* oe ligature */
    EXPECT_EQ(nCompareFoldA("\xFF", "y"), 0);
    EXPECT_EQ(nCompareFoldA("\xDF", "s"), 1);   /* sharp s stays itself */
    EXPECT_EQ(nCompareFoldA("ab", "A"), 1);
    EXPECT_EQ(nCompareFoldA("a", "AB"), -1);
    EXPECT_EQ(nCompareFoldA("a", "b"), -1);
    for (int c = 'a'; c <= 'z'; ++c)
        EXPECT_EQ(gabFoldCp1252[c], c - 32);
    // The division and multiplication signs lie 32 apart among the accented letters, but are not a
    // case pair and must map to themselves.
    EXPECT_EQ(gabFoldCp1252[0xF7], 0xF7);
    EXPECT_EQ(gabFoldCp1252[0xD7], 0xD7);
}

TEST_F(TextNaturalCompareTest, OptionsToMapFlags)
{
    // The numbers do not carry over: option 2 becomes flag 4 and option 4 becomes flag 2. Option
    // 64 turns the upper case of 16 into lower case, so 64 | 16 gives 0x100 without the 1, and
    // adding 2 and 4 makes 0x106.
    EXPECT_EQ(nCompareOptionsToMapFlags(0), 0u);
    EXPECT_EQ(nCompareOptionsToMapFlags(2), 4u);
    EXPECT_EQ(nCompareOptionsToMapFlags(4), 2u);
    EXPECT_EQ(nCompareOptionsToMapFlags(16), 1u);
    EXPECT_EQ(nCompareOptionsToMapFlags(32 | 4), 3u);
    EXPECT_EQ(nCompareOptionsToMapFlags(64 | 16), 0x100u);
    EXPECT_EQ(nCompareOptionsToMapFlags(64 | 16 | 2 | 4), 0x106u);
}

TEST_F(TextNaturalCompareTest, ComparisonUnderOptions)
{
    const std::u16string a = u" text\t";
    // Option 1 trims blanks, tabs and line ends from the ends before comparing.
    EXPECT_EQ(nCompareWithOptions(a.c_str(), static_cast<int>(a.size()), u"text", 4, 1), 0);
    EXPECT_NE(nCompareWithOptions(a.c_str(), static_cast<int>(a.size()), u"text", 4, 0), 0);
    EXPECT_EQ(nCompareWithOptionsA(" x\n", 3, "x", 1, 1), 0);
    EXPECT_EQ(nCompareWithOptions(u"ABC", 3, u"abc", 3, 16), 0);     /* folded to upper case */
    EXPECT_EQ(nCompareWithOptionsA("\xE9", 1, "e", 1, 4), 0);       /* accents removed */
    // Option 128 compares digit runs by value. Without it the characters decide, and '2' sorts
    // after '1'.
    EXPECT_LT(nCompareWithOptions(u"file2", 5, u"file10", 6, 128), 0);
    EXPECT_GT(nCompareWithOptions(u"file2", 5, u"file10", 6, 0), 0);

    Vm().Reset();
    EXPECT_LT(nCompareWithOptions(u"a", 1, u"B", 1, 8), 0); /* language-aware */
    std::vector<STVmTextCall> calls = TextCalls();
    ASSERT_EQ(calls.size(), 2u); /* the current locale, then the counted comparison */
    EXPECT_EQ(calls[1].nEntry, 8);
    EXPECT_EQ(calls[1].dwFlags, 0x20000000u);

    Vm().Reset();
    // The top bit is not consumed as an option but reaches the service beside the counted flag:
    // 0x80000000 + 0x20000000 = 0xA0000000.
    nCompareWithOptions(u"a", 1, u"b", 1, 8 | 0x80000000u);
    calls = TextCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().dwFlags, 0xA0000000u);

    Vm().Reset();
    EXPECT_LT(nCompareWithOptionsA("a2", 2, "A10", 3, 8 | 128), 0);
    calls = TextCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().nEntry, 9);
    EXPECT_EQ(calls.back().dwFlags, 0x20000000u);

    Vm().Reset();
    EXPECT_EQ(nCompareWithOptionsA("ab", 2, "AB", 2, 8 | 16), 0);
    calls = TextCalls();
    // Looks at the first record, because the texts are mapped before the comparison is asked for.
    EXPECT_EQ(calls.front().nEntry, 13); /* mapping for comparison */
}

} // namespace
