/*
 * Numbers and text in the device's C run time: integer texts in any radix (a '-' only in radix
 * 10), the integer readers (white space, sign, wrap on overflow), _gcvt's spelling (kept point,
 * three-digit exponents) and atof's accepted spellings (no hexadecimal, infinity or NaN; d and D
 * mark an exponent).  The tables pin the device's answers.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace {

TEST(NumberTextTest, IntegerTextsInEveryRadix)
{
    char16_t sz[80];
    EXPECT_EQ(std::u16string(_itow(-42, sz, 10)), u"-42");
    EXPECT_EQ(std::u16string(_itow(-1, sz, 16)), u"ffffffff");
    EXPECT_EQ(std::u16string(_ltow(INT32_MIN, sz, 10)), u"-2147483648");
    EXPECT_EQ(std::u16string(_ultow(255, sz, 2)), u"11111111");
    EXPECT_EQ(std::u16string(_itow(0, sz, 36)), u"0");
    EXPECT_EQ(std::u16string(_i64tow(-1, sz, 16)), u"ffffffffffffffff");
    EXPECT_EQ(std::u16string(_i64tow(INT64_MIN, sz, 10)), u"-9223372036854775808");
    EXPECT_EQ(std::u16string(_ui64tow(UINT64_MAX, sz, 36)), u"3w5e11264sgsf");
    EXPECT_EQ(std::u16string(_itow(5, sz, 1)), u"");
}

TEST(NumberTextTest, IntegerReaders)
{
    EXPECT_EQ(_wtol(u"  -123abc"), -123);
    EXPECT_EQ(_wtol(u"\u00A0\t+7"), 7);
    EXPECT_EQ(_wtol(u"x1"), 0);
    EXPECT_EQ(_wtol(nullptr), 0);
    EXPECT_EQ(_wtol(u"4294967297"), 1); /* wraps */
    EXPECT_EQ(_wtoi(u"12 34"), 12);
    EXPECT_EQ(_wtoi64(u"9223372036854775807"), INT64_MAX);
    EXPECT_EQ(_atoi64("  +42x"), 42);
    EXPECT_EQ(_atoi64("0x10"), 0);
    EXPECT_EQ(_atoi64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(_atoi64("- 5"), 0);
}

TEST(NumberTextTest, AtofReadsOnlyDecimalTexts)
{
    struct Row {
        const char *psz;
        double d;
    };
    const Row rows[] = {
        {"1.5", 1.5},     {"  -2.5e3", -2500}, {"1d2", 100},  {"1D-2", 0.01}, {"0x10", 0},   {"inf", 0},
        {"nan", 0},       {".5", 0.5},         {"5.", 5},     {"1e", 1},      {"1e+", 1},    {"e5", 0},
        {"+.e1", 0},      {"12abc", 12},       {"", 0},       {"\t\n 3", 3},  {"1,5", 1},    {"-0", 0},
        {"1.5e+308", 1.5e308},
    };
    for (const Row &row : rows)
        EXPECT_EQ(atof(row.psz), row.d) << row.psz;
    EXPECT_TRUE(std::isinf(atof("1e400")));
    std::string strLong(600, '1'); // 1.1e599: far beyond the largest double
    EXPECT_TRUE(std::isinf(atof(strLong.c_str())));
}

TEST(NumberTextTest, GcvtSpelling)
{
    struct Row {
        double d;
        int nDigits;
        const char *pszExpected;
    };
    const Row rows[] = {
        {100, 5, "100."},          {-314150, 7, "-314150."},   {1.5e10, 3, "1.5e+010"},
        {1e10, 5, "1.e+010"},      {0.5, 5, "0.5"},            {3.14159, 3, "3.14"},
        {0.0001, 2, "0.0001"},     {0, 3, "0."},               {9.9999, 3, "10."},
        {-0.00001234, 3, "-1.23e-005"}, {1e-300, 2, "1.e-300"}, {123456, 3, "1.23e+005"},
    };
    char sz[64];
    for (const Row &row : rows)
        EXPECT_STREQ(_gcvt(row.d, row.nDigits, sz), row.pszExpected) << row.d;
}

} // namespace
