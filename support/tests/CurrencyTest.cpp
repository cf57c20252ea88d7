/*
 * CXCurrency: bytes, text in and out, arithmetic and rounding on the cases that pin the type's
 * rules (truncating parse, blank after the sign, the -2^79 pattern, the scaled integer part),
 * and the run time's _fcvt that the conversion from a double goes through.
 */
#include "Currency.h"

#include "kpcrt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Text(const CXCurrency &value)
{
    WCHAR sz[CXCurrency::kTextChars + 4];
    CXCurrency::ToText(sz, &value);
    std::string s;
    for (const WCHAR *p = sz; *p; ++p)
        s += static_cast<char>(*p);
    return s;
}

// The step through unsigned char keeps bytes above 127 from being sign-extended into 0xFFxx units.
std::u16string Wide(const char *psz)
{
    std::u16string s;
    while (*psz)
        s += static_cast<char16_t>(static_cast<unsigned char>(*psz++));
    return s;
}

// The value comes back even when parsing fails, so a caller that expects a failure must pass pbOk
// and look at it first.
CXCurrency Parse(const char16_t *psz, bool *pbOk = nullptr)
{
    CXCurrency value;
    bool bOk = CXCurrency::ParseText(&value, psz) != nullptr;
    if (pbOk)
        *pbOk = bOk;
    return value;
}

CXCurrency Parse(const char *psz, bool *pbOk = nullptr)
{
    return Parse(Wide(psz).c_str(), pbOk);
}

} // namespace

TEST(Currency, MinusTwelveAndAHalfBytes)
{
    CXCurrency value = Parse("  -12.5");
    // -12.5 is -12500000 millionths. 12500000 is 0xBEBC20, whose two's complement ends in
    // 0x4143E0; stored low byte first, that is e0 43 41 followed by ff for the sign.
    const BYTE expected[10] = {0xe0, 0x43, 0x41, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    EXPECT_EQ(0, std::memcmp(value.m_ab, expected, 10));
    EXPECT_EQ(Text(value), "-12.5");
}

TEST(Currency, ParseRules)
{
    // The last four rows stand on both sides of the limit of 2^79 - 1 millionths.
    // 604462909807314588 has few enough digits, but fails once it is scaled to millionths.
    struct Case {
        const char16_t *pszText;
        bool bOk;
        const char *pszExpected;
    } cases[] = {
        {u"- 12.5", true, "0"},           /* a blank after the sign ends the number */
        {u"1.1234567", true, "1.123456"}, /* truncation after six decimals */
        {u"12abc", true, "12"},
        {u"", true, "0"},
        {u"-", true, "0"},
        {u".", true, "0"},
        {u"1.", true, "1"},
        {u".5", true, "0.5"},
        {u"\uFF0D3.25", true, "-3.25"},
        {u"\uFF0B3.25", true, "3.25"},
        {u"+7", true, "7"},
        {u"\t7", true, "0"}, /* only U+0020 is skipped */
        {u"1.2.3", true, "1.2"},
        {u"604462909807314587.353087", true, "604462909807314587.353087"},
        {u"-604462909807314587.353087", true, "-604462909807314587.353087"},
        {u"604462909807314587.353088", false, nullptr},
        {u"604462909807314588", false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pszExpected ? c.pszExpected : "fail"));
        bool bOk;
        CXCurrency value = Parse(c.pszText, &bOk);
        EXPECT_EQ(bOk, c.bOk);
        // Failing rows have a null expected text, so the comparison must be skipped for them.
        if (c.bOk) {
            EXPECT_EQ(Text(value), c.pszExpected);
        }
    }
}

TEST(Currency, TextForms)
{
    struct Case {
        const char *pszIn;
        const char *pszOut;
    } cases[] = {
        {"0.1", "0.1"}, {"0.000001", "0.000001"}, {"100", "100"}, {"-0.5", "-0.5"},
        {"0.000005", "0.000005"}, {"1.500000", "1.5"}, {"-0.25", "-0.25"}, {"0", "0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Text(Parse(c.pszIn)), c.pszOut);
    // The minimum is one millionth below the lowest amount that the parser accepts. Its magnitude,
    // 2^79, has no positive counterpart in 80 bits, and it must print all the same.
    CXCurrency min;
    CXCurrency::SetMin(&min);
    EXPECT_EQ(Text(min), "-604462909807314587.353088");
}

TEST(Currency, ArithmeticCases)
{
    // Products and quotients are rounded at the sixth decimal: 2 / 3 gives 0.666667, and -0.000001
    // * 0.5 is minus half a millionth, which becomes -0.000001.
    struct Case {
        char op;
        const char *a, *b;
        const char *pszResult; /* null: fails */
    } cases[] = {
        {'*', "1.5", "1.5", "2.25"},
        {'/', "1", "3", "0.333333"},
        {'/', "2", "3", "0.666667"},
        {'/', "-2", "3", "-0.666667"},
        {'/', "1", "0", nullptr},
        {'/', "604462909807314587", "0.5", nullptr}, /* quotient out of range */
        {'/', "0", "7", "0"},
        {'*', "604462909807314587", "2", nullptr},
        {'*', "-0.000001", "0.5", "-0.000001"}, /* half away from zero */
        {'+', "1", "-1", "0"},
        {'+', "604462909807314587.353087", "0.000001", nullptr},
        {'-', "-604462909807314587.353087", "0.000001", nullptr}, /* exactly -2^79 */
        {'-', "5", "7.25", "-2.25"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + c.op + c.b);
        // The operations overwrite their first operand, so the result is read from a, and both are
        // parsed afresh for each case.
        CXCurrency a = Parse(c.a), b = Parse(c.b);
        CXCurrency *p = nullptr;
        switch (c.op) {
        case '+': p = CXCurrency::Add(&a, &b); break;
        case '-': p = CXCurrency::Subtract(&a, &b); break;
        case '*': p = CXCurrency::Multiply(&a, &b); break;
        default: p = CXCurrency::Divide(&a, &b); break;
        }
        EXPECT_EQ(p != nullptr, c.pszResult != nullptr);
        if (c.pszResult) {
            EXPECT_EQ(Text(a), c.pszResult);
        }
    }
}

TEST(Currency, AddToItself)
{
    // Both operands are the same object, so the addition must not read a part of the operand that
    // it has already overwritten.
    CXCurrency a = Parse("2.5");
    ASSERT_TRUE(CXCurrency::Add(&a, &a));
    EXPECT_EQ(Text(a), "5");
}

TEST(Currency, IncrementAnswersTheAddition)
{
    CXCurrency max;
    CXCurrency::SetMax(&max);
    // Adding 1 to the maximum leaves the range, so the answer is null; on success the answer is
    // the object itself.
    EXPECT_EQ(CXCurrency::Increment(&max), nullptr);
    CXCurrency one = Parse("1");
    EXPECT_EQ(CXCurrency::Increment(&one), &one);
    EXPECT_EQ(Text(one), "2");
    EXPECT_EQ(CXCurrency::Decrement(&one), &one);
    EXPECT_EQ(Text(one), "1");
}

TEST(Currency, Rounding)
{
    // Floor and ceiling go by value, not by magnitude: -1.21 at one decimal gives -1.3 and -1.2.
    // Rounding 0.000004 to five decimals adds 5 millionths and drops the last digit of 9, leaving
    // 0. The fractional part of -12.34 is 0.34, the decimals without their sign, not the 0.66 that
    // separates it from its floor -13.
    struct Case {
        char op; /* r round, c ceiling, f floor, i integer floor, p fractional part */
        const char *pszIn;
        int d;
        const char *pszOut;
    } cases[] = {
        {'r', "2.345", 2, "2.35"}, {'r', "-2.345", 2, "-2.35"}, {'r', "0.000004", 5, "0"},
        {'r', "2.5", 0, "3"},      {'r', "1.234567", 6, "1.234567"},
        {'c', "1.21", 1, "1.3"},   {'c', "-1.21", 1, "-1.2"}, {'f', "1.21", 1, "1.2"},
        {'f', "-1.21", 1, "-1.3"}, {'c', "1.5", 1, "1.5"},
        {'i', "-12.34", 0, "-13"}, {'i', "-12", 0, "-12"},    {'i', "12.99", 0, "12"},
        {'p', "-12.34", 0, "0.34"}, {'p', "7", 0, "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(1, c.op) + c.pszIn);
        CXCurrency v = Parse(c.pszIn);
        CXCurrency *p = nullptr;
        switch (c.op) {
        case 'r': p = CXCurrency::Round(&v, c.d); break;
        case 'c': p = CXCurrency::Ceiling(&v, c.d); break;
        case 'f': p = CXCurrency::Floor(&v, c.d); break;
        case 'i': p = CXCurrency::FloorInteger(&v); break;
        default: p = CXCurrency::FractionalPart(&v); break;
        }
        EXPECT_NE(p, nullptr);
        EXPECT_EQ(Text(v), c.pszOut);
    }
    CXCurrency max;
    CXCurrency::SetMax(&max);
    // Adding half a unit (500000 millionths) to the maximum overflows, although the rounded value,
    // 604462909807314587, would fit.
    EXPECT_EQ(CXCurrency::Round(&max, 0), nullptr);
}

TEST(Currency, IntegerConversions)
{
    int32_t n = 0;
    // ToInt32 truncates toward zero except just below a whole number: 1.999993 gives 2, while
    // 1.999992 gives 1. -7.5 therefore gives -7 here and -8 from ToInt32Rounded, which takes
    // halves away from zero.
    CXCurrency v = Parse("1.999993");
    EXPECT_EQ(CXCurrency::ToInt32(&v, &n), 1);
    EXPECT_EQ(n, 2);
    v = Parse("1.999992");
    EXPECT_EQ(CXCurrency::ToInt32(&v, &n), 1);
    EXPECT_EQ(n, 1);
    v = Parse("-7.5");
    EXPECT_EQ(CXCurrency::ToInt32(&v, &n), 1);
    EXPECT_EQ(n, -7);
    EXPECT_EQ(CXCurrency::ToInt32Rounded(&v), -8);
    // 2^32 is too large for 32 bits, which is reported as 0, but the 64-bit conversion takes it.
    v = Parse("4294967296");
    EXPECT_EQ(CXCurrency::ToInt32(&v, &n), 0);
    int64_t n64 = 0;
    EXPECT_EQ(CXCurrency::ToInt64Checked(&v, &n64), 1);
    EXPECT_EQ(n64, 4294967296LL);

    ASSERT_TRUE(CXCurrency::FromInt32(&v, -42));
    EXPECT_EQ(Text(v), "-42");
    // The low half comes first, then the high one; all ones in both is -1 when read as signed.
    ASSERT_TRUE(CXCurrency::FromInt64(&v, 0xFFFFFFFF, 0xFFFFFFFF, TRUE));
    EXPECT_EQ(Text(v), "-1");
    ASSERT_TRUE(CXCurrency::FromInt64(&v, 0x5AF6C69B, 0x08637BD0, TRUE)); /* the largest that fits */
    EXPECT_EQ(Text(v), "604462909807314587");
    // One more than the largest whole amount, 604462909807314587, already fails.
    EXPECT_EQ(CXCurrency::FromInt64(&v, 0x5AF6C69C, 0x08637BD0, TRUE), nullptr);
    EXPECT_EQ(CXCurrency::FromInt64(&v, 0xFFFFFFFF, 0x7FFFFFFF, TRUE), nullptr);
    // Read as unsigned, the same bits that gave -1 above are 2^64 - 1, which is out of range.
    EXPECT_EQ(CXCurrency::FromUInt64(&v, 0xFFFFFFFF, 0xFFFFFFFF, TRUE), nullptr);
}

TEST(Currency, CompareAndKeys)
{
    CXCurrency one = Parse("1"), minusOne = Parse("-1"), minusTwo = Parse("-2");
    EXPECT_EQ(CXCurrency::Compare(&one, &minusOne), 1);
    EXPECT_EQ(CXCurrency::Compare(&minusOne, &minusTwo), 1);
    EXPECT_EQ(CXCurrency::Compare(&one, &one), 0);
    // A null operand sorts after an amount, whichever side it is on.
    EXPECT_EQ(CXCurrency::Compare(nullptr, &one), 1);
    EXPECT_EQ(CXCurrency::Compare(&one, nullptr), -1);
    EXPECT_EQ(CXCurrency::CompareInt32(&minusTwo, -2), 0);
    // The keys must order correctly under memcmp. The stored bytes don't: -2 begins with 80 and 1
    // with 40, so a plain byte comparison would put -2 after 1.
    BYTE k1[10], k2[10];
    CXCurrency::ToSortKey(k1, &minusTwo);
    CXCurrency::ToSortKey(k2, &one);
    EXPECT_LT(std::memcmp(k1, k2, 10), 0);
    CXCurrency ten = Parse("1");
    ASSERT_TRUE(CXCurrency::MulTen(&ten));
    EXPECT_EQ(Text(ten), "10");
    // A negative amount is refused even though -10 is well within the range.
    EXPECT_EQ(CXCurrency::MulTen(&minusOne), nullptr);
}

TEST(Currency, HexAndOctal)
{
    WCHAR sz[40];
    CXCurrency v = Parse("-0.000001");
    CXCurrency::ToHexText(sz, &v);
    EXPECT_EQ(std::u16string(sz), u"FFFFFFFFFFFFFFFFFFFF");
    CXCurrency::ToOctalText(sz, &v);
    // Twenty-seven octal digits cover 81 bits, one more than the value has. The top digit is 7 and
    // not 3 because the sign fills the extra bit.
    EXPECT_EQ(std::u16string(sz), std::u16string(27, u'7'));
    v = Parse("0");
    CXCurrency::ToHexText(sz, &v);
    EXPECT_EQ(std::u16string(sz), u"0");
    // The array must be writable, since the reader upper-cases it in place, even past the z where
    // the number stops. f4240 is 1000000 millionths, hence 1.
    WCHAR szIn[] = u"  f4240zz";
    CXCurrency::FromHexText(&v, szIn);
    EXPECT_EQ(Text(v), "1");
    EXPECT_EQ(std::u16string(szIn), u"  F4240ZZ");
}

TEST(Currency, WordOperationsAgreeWithTheValueOperations)
{
    /* The generic word routines and the in-place operations compute the same quotient. */
    CXCurrency a = Parse("-1234.567891"), b = Parse("3.3");
    // wm holds the scale, 1000000 (0x000F4240), low word first. Both operands are in millionths,
    // so a plain quotient would lose the scale: -1234567891 / 3300000 is only about -374 units,
    // where -374.111482 is wanted.
    WORD wa[5], wb[5], wm[5] = {0x4240, 0x000F, 0, 0, 0};
    a.GetWords(wa);
    b.GetWords(wb);
    ASSERT_TRUE(CXCurrency::DivideWords(wa, 5, wb, wm));
    CXCurrency viaWords;
    viaWords.SetWords(wa);
    ASSERT_TRUE(CXCurrency::Divide(&a, &b));
    EXPECT_EQ(Text(viaWords), Text(a));
    // Divide left its quotient in a, so the dividend is parsed again before the product is
    // compared.
    a = Parse("-1234.567891");
    a.GetWords(wa);
    ASSERT_TRUE(CXCurrency::MultiplyWords(wa, 5, wb, true));
    viaWords.SetWords(wa);
    ASSERT_TRUE(CXCurrency::Multiply(&a, &b));
    EXPECT_EQ(Text(viaWords), Text(a));
}

TEST(Currency, FromDoubleThroughFcvt)
{
    // 0.0078125 is exact in binary, a true tie of 7812.5 millionths, and goes away from zero to
    // 0.007813. 1e-7 is under half a millionth and vanishes.
    struct Case {
        double d;
        const char *pszOut;
    } cases[] = {
        {0.1, "0.1"}, {-12.5, "-12.5"}, {1e-7, "0"}, {0.0078125, "0.007813"}, {123456.0000004, "123456"},
        {-0.0000015, "-0.000002"}, {0.0, "0"},
    };
    for (const Case &c : cases) {
        CXCurrency v;
        ASSERT_TRUE(CXCurrency::FromDouble(&v, c.d)) << c.d;
        EXPECT_EQ(Text(v), c.pszOut) << c.d;
    }
    CXCurrency v;
    // Both a finite amount beyond the range and an infinity must be refused.
    EXPECT_EQ(CXCurrency::FromDouble(&v, 1e30), nullptr);
    EXPECT_EQ(CXCurrency::FromDouble(&v, 1.0 / 0.0), nullptr);
    EXPECT_DOUBLE_EQ(CXCurrency::ToDouble(&(v = Parse("-12.5"))), -12.5);
}

TEST(Currency, FcvtShape)
{
    // The digits come without a point, and nPoint says where it stands relative to the first one:
    // 31415927 with 1 is 3.1415927, and 123 with -3 is 0.000123. A carry can lengthen the text, as
    // 9.9999996 becomes 10.000000 with the point at 2. A nonzero value that rounds away leaves no
    // digits and a point of minus the decimals asked for, while 0.0 gives its zeros.
    struct Case {
        double d;
        int n;
        const char *pszDigits;
        int nPoint, nSign;
    } cases[] = {
        {3.1415926535, 7, "31415927", 1, 0}, {-0.000123, 6, "123", -3, 1}, {0.0, 3, "000", 0, 0},
        {1e-10, 6, "", -6, 0},               {9.9999996, 6, "10000000", 2, 0}, {0.5, 0, "1", 1, 0},
    };
    for (const Case &c : cases) {
        // The preset 99 matches no expected value, so an output that the call fails to set shows
        // up.
        int nPoint = 99, nSign = 99;
        EXPECT_STREQ(_fcvt(c.d, c.n, &nPoint, &nSign), c.pszDigits) << c.d;
        EXPECT_EQ(nPoint, c.nPoint) << c.d;
        EXPECT_EQ(nSign, c.nSign) << c.d;
    }
}
