/*
 * Number texts: exponent expansion with rounding to a count of decimals, the digit increment
 * with carry, numbers to and from text in any radix, the searches, natural-order entry points
 * and unaligned UTF-16 texts.
 */
#include "ExponentText.h"
#include "NumbersAndText.h"

#include "VmFixture.h"

#include <cstring>
#include <string>

namespace {

// Checks the number and text routines against fixed tables and hand-worked values, on a fixture
// that also records the text calls made to the machine. Routines that edit in place get
// zero-filled buffers larger than their input, because rounding and carries can lengthen the text.
// Texts that a routine allocates are released with free by the test. The search test counts
// comparisons in a global, which is reset before the counts that matter.
class NumberTextTest : public VmFixture {};

std::u16string Expand(const char16_t *psz, int nDecimals)
{
    WCHAR sz[128] = {};
    std::u16string str(psz);
    std::copy(str.begin(), str.end(), sz);
    ExpandExponentText(sz, nDecimals);
    return sz;
}

TEST_F(NumberTextTest, ExpandExponentTextTable)
{
    struct Row {
        const char16_t *psz;
        int nDecimals;
        const char16_t *pszExpected;
    };
    // With -1 decimals trailing zeros are dropped; otherwise the text is rounded half up or
    // padded. For "9.996" with 2 decimals the dropped 6 rounds up and the carry runs through the
    // nines to "10.00". A result that rounds to zero loses its sign. A comma also works as the
    // separator, but "2,5" at 0 decimals keeps it as "3,". The limit is 49 characters: 1E+48 just
    // fits, and 1E+49 gives "*E*".
    const Row rows[] = {
        {u"1.5E+3", -1, u"1500"},   {u"1.5E+3", 2, u"1500.00"}, {u"5E-1", -1, u"0.5"},
        {u"15e-1", -1, u"1.5"},     {u"25E-3", -1, u"0.025"},   {u"9.996", 2, u"10.00"},
        {u"2.5", 0, u"3"},          {u"-2.5", 0, u"-3"},        {u"1.2300", -1, u"1.23"},
        {u"4.000", -1, u"4"},       {u"4,000", -1, u"4"},       {u"2,5", 0, u"3,"},
        {u"-0.000", -1, u"0"},      {u"1E+60", -1, u"*E*"},     {u"1E-60", -1, u"*E*"},
        {u"  +7.25  ", 1, u"7.3"},  {u"7", 3, u"7.000"},        {u"7.", 0, u"7"},
        {u"7.", 2, u"7.00"},        {u"1.5", 3, u"1.500"},      {u"-5E-1", -1, u"-0.5"},
        {u".5E1", -1, u"5"},        {u"-0.004", 2, u"0.00"},    {u"0.995", 2, u"1.00"},
        {u"123", -1, u"123"},       {u"1E+48", -1, u"1000000000000000000000000000000000000000000000000"},
        {u"1E+49", -1, u"*E*"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(Expand(row.psz, row.nDecimals), row.pszExpected) << std::string(row.psz, row.psz + 6);

    // The overflow mark does not need an exponent; 81 plain digits are too long as well.
    std::u16string strLong(81, u'1');
    EXPECT_EQ(Expand(strLong.c_str(), -1), u"*E*");
}

TEST_F(NumberTextTest, IncrementDigitText)
{
    struct Row {
        const char16_t *psz;
        const char16_t *pszExpected;
    };
    // In "199" both nines turn to 0 and the 1 becomes 2. In "-99" the carry runs out of digits, so
    // a 1 goes in after the sign, giving "-100". Separators are stepped over, as in "9,".
    const Row rows[] = {{u"199", u"200"}, {u"9.9", u"10.0"}, {u"-99", u"-100"}, {u"12", u"13"}, {u"9,", u"10,"}};
    for (const Row &row : rows) {
        WCHAR sz[16] = {};
        std::u16string str(row.psz);
        std::copy(str.begin(), str.end(), sz);
        // The second pointer is the last character itself, not the position after it. The buffer
        // needs a spare place for a new leading digit.
        IncrementDigitText(sz, sz + str.size() - 1);
        EXPECT_EQ(std::u16string(sz), row.pszExpected);
    }
    WCHAR sz[4] = u"5";
    IncrementDigitText(sz + 1, sz); /* end before start: nothing */
    EXPECT_EQ(std::u16string(sz), u"5");
}

TEST_F(NumberTextTest, NumbersToAndFromText)
{
    WCHAR sz[80];
    char sb[80];
    EXPECT_EQ(std::u16string(pszU64ToTextW(255, sz, 16)), u"ff");
    EXPECT_EQ(std::u16string(pszU64ToTextW(0, sz, 7)), u"0");
    EXPECT_EQ(std::u16string(pszU64ToTextW(UINT64_MAX, sz, 2)), std::u16string(64, u'1'));
    EXPECT_STREQ(pszI64ToTextA(-10, sb, 10), "-10");
    // Negative numbers are written as a sign and a magnitude in radix 16 too, not as two's
    // complement. The magnitude here, 2 to the 63rd, does not fit a positive int64_t.
    EXPECT_STREQ(pszI64ToTextA(INT64_MIN, sb, 16), "-8000000000000000");
    EXPECT_EQ(std::u16string(pszI64ToTextW(-35, sz, 36)), u"-z");
    // 1.5e10 at 3 digits takes the exponent form with a three-digit exponent, while 100 at 5
    // digits stays plain and keeps its point.
    EXPECT_EQ(std::u16string(pszDoubleToTextW(1.5e10, 3, sz)), u"1.5e+010");
    EXPECT_EQ(std::u16string(pszDoubleToTextW(100, 5, sz)), u"100.");

    EXPECT_EQ(dWideToDouble(u" -2.5e3"), -2500.0);
    // Hex is not recognized: reading stops at the x and leaves the 0 before it.
    EXPECT_EQ(dWideToDouble(u"0x10"), 0.0);
    EXPECT_EQ(nWideToInt64(u"-9223372036854775808"), INT64_MIN);
    // Of these 151 characters the first 99 are a 1 and 98 zeros, hence 1e98 and not 1e150.
    std::u16string strLong = u"1" + std::u16string(150, u'0');
    EXPECT_EQ(dWideToDouble(strLong.c_str()), 1e98); /* cut to 99 digits */

    // Nine bytes let the eight-byte value start at offset 1, so it is read from an unaligned
    // place. 2147483648 is the first value past the 32-bit range.
    BYTE ab[9];
    const int64_t an[] = {2147483647, 2147483648LL, -5};
    const BOOL abExpected[] = {TRUE, FALSE, TRUE};
    for (int i = 0; i < 3; ++i) {
        memcpy(ab + 1, &an[i], 8);
        EXPECT_EQ(FitsInInt32(ab + 1), abExpected[i]);
    }

    char *p = pszWideToAnsi1252(u"\u00E9t\u00E9", -1);
    EXPECT_STREQ(p, "\xE9t\xE9");
    free(p);
    p = pszWideToAnsi1252(u"abc", 1);
    EXPECT_STREQ(p, "a");
    free(p);
    WCHAR *pw = pszCopyWideN(u"abcdef", 2);
    EXPECT_EQ(std::u16string(pw), u"ab");
    free(pw);
    // For pszCopyWideN2 a count of 0 means the whole text, not an empty one.
    pw = pszCopyWideN2(u"abc", 0);
    EXPECT_EQ(std::u16string(pw), u"abc");
    free(pw);
}

TEST_F(NumberTextTest, UnalignedTexts)
{
    alignas(4) BYTE ab[32] = {};
    // Twelve bytes are five characters and the terminator at two bytes each. The array is aligned
    // to 4, so offset 1 is certain to be an odd address.
    memcpy(ab + 1, u"h\u00E9llo", 12);
    const WCHAR *pOdd = reinterpret_cast<const WCHAR *>(ab + 1);
    EXPECT_EQ(nWideLengthUnaligned(pOdd), 5u);
    EXPECT_EQ(nWideLengthUnaligned(u"h\u00E9llo"), 5u);
    alignas(4) BYTE abDst[32] = {};
    // Source and destination sit at different odd offsets, 1 and 3. The 12 bytes compared below
    // include the terminator.
    pszCopyWideUnaligned(reinterpret_cast<WCHAR *>(abDst + 3), pOdd);
    EXPECT_EQ(memcmp(abDst + 3, ab + 1, 12), 0);
}

int gnCompares = 0;
int CompareInts(const void *pKey, const void *pElement)
{
    ++gnCompares;
    int a = *static_cast<const int *>(pKey);
    int b = *static_cast<const int *>(pElement);
    return a < b ? -1 : (a > b ? 1 : 0);
}

TEST_F(NumberTextTest, Searches)
{
    const int an[] = {1, 3, 5, 7, 9, 11, 13, 15};
    // Every length up to 8 is tried with each key from 0 to 16. Even keys fall between elements or
    // outside them, and an odd key past the count must not be found: 15 is absent at count 7. The
    // plain loop below supplies the expected answer.
    for (size_t nCount = 0; nCount <= 8; ++nCount)
        for (int nKey = 0; nKey <= 16; ++nKey) {
            void *p = pBinarySearch(&nKey, an, nCount, sizeof(int), CompareInts);
            const int *pExpected = nullptr;
            for (size_t i = 0; i < nCount; ++i)
                if (an[i] == nKey)
                    pExpected = &an[i];
            EXPECT_EQ(p, pExpected) << nCount << " " << nKey;
        }
    gnCompares = 0;
    int nKey = 1;
    EXPECT_EQ(pBinarySearch(&nKey, an, 0, sizeof(int), CompareInts), nullptr);
    // An empty array must not reach the comparer at all, and a single element takes exactly one
    // comparison.
    EXPECT_EQ(gnCompares, 0);
    EXPECT_EQ(pBinarySearch(&nKey, an, 1, sizeof(int), CompareInts), &an[0]);
    EXPECT_EQ(gnCompares, 1);

    size_t nCount = 8;
    nKey = 13;
    // The count is passed by address here, unlike in pBinarySearch.
    EXPECT_EQ(pLinearFind(&nKey, an, &nCount, sizeof(int), CompareInts), &an[6]);
    nKey = 4;
    EXPECT_EQ(pLinearFind(&nKey, an, &nCount, sizeof(int), CompareInts), nullptr);
}

TEST_F(NumberTextTest, NaturalEntryPoints)
{
    // Digit runs compare as numbers, so 2 comes before 10, although as characters "1" sorts before
    // "2".
    EXPECT_LT(nCompareNaturalTextW(u"file2", u"file10"), 0);
    EXPECT_LT(nCompareNaturalTextA("file2", "file10"), 0);
    EXPECT_GT(nCompareNaturalText(u"file10", u"file9", 0), 0);
    /* The text between digit runs goes to the machine. */
    Vm().Reset();
    // Both operands should pass the same flags, so the first recorded call carries 0x20000000
    // whichever of them is evaluated first.
    EXPECT_EQ(nCompareNaturalTextW(u"File2", u"file2"), nCompareNaturalText(u"File2", u"file2", 0x20000000));
    std::vector<STVmTextCall> calls = TextCalls();
    // This has to stop the test on an empty list, since the next line reads its first element.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].dwFlags, 0x20000000u);
}

} // namespace
