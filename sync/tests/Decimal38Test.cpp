/*
 * The decimal's own cases: texts parsed and formatted, rounding in its three modes, limits by
 * bytes, sort keys, parts, and every refusal of an argument out of range.  The generated
 * comparison with Python's decimal module is Decimal38OracleTest.
 */
#include "Decimal38.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Feeds texts, bytes and raw values to CXDecimal38 and compares what comes back with tables of
// literals. A text goes in through Parse, and the result is read as Precision, Scale and Value or
// as a text from Format, with small helpers turning narrow literals into 16-bit texts and back.
// The int answers count as much as the numbers: 2 goes with a refusal, and 1 in parsing, rounding
// and formatting with lost digits. The tests share no number, but inside a test a step may start
// from what the one before it left.
std::u16string Text(const char *psz)
{
    std::u16string s;
    while (*psz)
        s += char16_t(*psz++);
    return s;
}

std::string Narrow(const char16_t *psz)
{
    std::string s;
    while (*psz)
        s += char(*psz++);
    return s;
}

// The flag of Parse is dropped, so a refused text would pass unnoticed as the default number.
// Tests of refusals therefore call Parse themselves.
CXDecimal38 Parsed(const char *psz)
{
    CXDecimal38 d;
    d.Parse(Text(psz).c_str());
    return d;
}

// cch counts characters without the terminator, so at most 199 may be passed for the 200 units of
// sz. A precision of -1 fixes no number of decimals: 2.50 then gives 2.5.
std::string Formatted(const CXDecimal38 &d, char c, WORD wFlags = 0, int nWidth = 0, int nPrecision = -1,
                      int cch = 80, int *pnFlags = nullptr)
{
    STDecimalFormat f{wFlags, WORD(c), nWidth, nPrecision};
    char16_t sz[200];
    int n = d.Format(sz, &f, cch);
    if (pnFlags)
        *pnFlags = n;
    return Narrow(sz);
}

long long Low(const CXDecimal38 &d) { return static_cast<long long>(d.Value()); }

} // namespace

// The value is the number without its decimal point: 1.5E3 is 1500 at scale 0 and 15E-3 is 15 at
// scale 3. The latter has two digits but gets precision 3, to cover its scale. Written zeros count
// too, so 007,50 has precision 5.
TEST(Decimal38Test, ParsesTextsToPrecisionScaleAndValue)
{
    struct Case {
        const char *pszText;
        int nPrecision, nScale;
        long long nValue;
        int nFlags;
    } const kaCases[] = {
        {"  -12,5", 3, 1, -125, 0},
        {"1.5E3", 4, 0, 1500, 0},
        {"15E-3", 3, 3, 15, 0},
        {"+ 7 ", 1, 0, 7, 0},
        {"0.250", 4, 3, 250, 0},
        {"12.5e1", 3, 0, 125, 0},
        {"12.5 D -2", 3, 3, 125, 0},
        /* far past 38 places: rounded to 38, to 0, and inexact */
        {"1e-99999999999999999999", 38, 38, 0, 1},
        /* the shapes read in one pass, and their neighbours that are not */
        {"-0", 1, 0, 0, 0},
        {"1.", 1, 0, 1, 0},
        {"+.5", 1, 1, 5, 0},
        {"007,50", 5, 2, 750, 0},
        {"-1234567890123456.12345678", 24, 8, 0, 0},
        {"12345678901234567", 17, 0, 12345678901234567LL, 0},
        {"1.123456789", 10, 9, 1123456789, 0},
        {"1.5 ", 2, 1, 15, 0},
        {"1.5E3 ", 4, 0, 1500, 0},
    };
    for (const Case &c : kaCases) {
        CXDecimal38 d(5, 2);
        int nFlags = d.Parse(Text(c.pszText).c_str());
        EXPECT_EQ(d.Precision(), c.nPrecision) << c.pszText;
        EXPECT_EQ(d.Scale(), c.nScale) << c.pszText;
        // A long long holds any number of 18 digits, so longer ones are left out. The 0 in the row
        // of 24 digits is no expectation; that text is checked after the loop.
        if (!(c.nFlags & 2) && c.nPrecision < 19) {
            EXPECT_EQ(Low(d), c.nValue) << c.pszText;
        }
        EXPECT_EQ(nFlags, c.nFlags) << c.pszText;
    }
    CXDecimal38 d(5, 2);
    EXPECT_EQ(d.Parse(nullptr), 0);
    EXPECT_EQ(d.Value(), 0);
    EXPECT_EQ(Formatted(Parsed("-1234567890123456.12345678"), 'f'), "-1234567890123456.12345678");
}

/* A text that is no number, or whose value overflows, is refused with flag 2 and the number
 * keeps what it held: never a part of the text ("1.2.3" as 1.2), never a wrapped value. */
TEST(Decimal38Test, RefusesTextsThatAreNoNumberAndKeepsTheNumber)
{
    const char *const kaTexts[] = {
        "1.2.3", "NaN", "", "   ", "abc", "3x", "-", ".", "+.", "1.5.", "12 34", "1e", "1e+", "1E5x",
        "1e39",                                      /* past 2^127 by its exponent */
        "1e99999999999999999999",                    /* read no further than 77 */
        "999999999999999999999999999999999999999",   /* 39 nines: past 2^127 by its digits */
        "170141183460469231731687303715884105728",   /* 2^127 */
        "-170141183460469231731687303715884105729",  /* -(2^127 + 1) */
        "-1e39",
    };
    for (const char *pszText : kaTexts) {
        CXDecimal38 d = Parsed("-7.25");
        EXPECT_EQ(d.Parse(Text(pszText).c_str()), 2) << pszText;
        EXPECT_EQ(d.Precision(), 3) << pszText;
        EXPECT_EQ(d.Scale(), 2) << pszText;
        EXPECT_EQ(Low(d), -725) << pszText;
    }
    /* The largest magnitude the 127 bits hold, each way, is a number. */
    CXDecimal38 d;
    EXPECT_EQ(d.Parse(u"170141183460469231731687303715884105727"), 0);
    // C++ has no 128-bit literals, so the limit is built from bits: inverting a lone bit 127 sets
    // the 127 bits below it, which is 2^127 - 1.
    EXPECT_EQ(d.Value(), ~(__int128(1) << 127));
    EXPECT_EQ(d.Parse(u"-170141183460469231731687303715884105727"), 0);
    EXPECT_EQ(d.Value(), -~(__int128(1) << 127));
    // 10^38 has 39 digits but lies below 2^127, so it is accepted and its precision stops at 38.
    EXPECT_EQ(d.Parse(u"1e38"), 0);
    EXPECT_EQ(d.Precision(), 38);
}

/* Texts that end right before a page the process may not read: the reading may look past a
 * text's end only within the page that holds it. */
TEST(Decimal38Test, ParsesTextsThatEndAtAPageBoundary)
{
    const size_t cbPage = size_t(sysconf(_SC_PAGESIZE));
    void *pv = mmap(nullptr, 2 * cbPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pv, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<BYTE *>(pv) + cbPage, cbPage, PROT_NONE), 0);
    WCHAR *pEnd = reinterpret_cast<WCHAR *>(static_cast<BYTE *>(pv) + cbPage);
    const std::u16string text = u"-12345678.25";
    for (size_t nExtra = 0; nExtra < 40; ++nExtra) {
        // The text has 12 units, so with nExtra 0 its terminator is the last unit before the
        // closed page. Each further round starts one unit earlier, which varies alignment and
        // distance to the boundary.
        WCHAR *p = pEnd - (text.size() + 1 + nExtra);
        std::copy(text.begin(), text.end(), p);
        // Besides ending the text, the zeros wipe the last digit of the previous round, which lay
        // one unit further on and would otherwise continue this text.
        std::fill(p + text.size(), pEnd, WCHAR(0));
        CXDecimal38 d;
        EXPECT_EQ(d.Parse(p), 0);
        EXPECT_EQ(Low(d), -1234567825LL) << nExtra;
        EXPECT_EQ(d.Scale(), 2);
    }
    munmap(pv, 2 * cbPage);
}

// Mode 0 rounds to the nearest and takes a half away from zero, mode 1 goes toward minus infinity
// and mode 2 toward plus infinity. At two decimals -2.345 thus gives -2.35, -2.35 and -2.34.
TEST(Decimal38Test, RoundsInItsThreeModes)
{
    struct Case {
        const char *pszText;
        int nDecimals, nMode;
        const char *pszExpected;
    } const kaCases[] = {
        {"2.345", 2, 0, "2.35"},   {"2.345", 2, 1, "2.34"},   {"2.345", 2, 2, "2.35"},
        {"-2.345", 2, 0, "-2.35"}, {"-2.345", 2, 1, "-2.35"}, {"-2.345", 2, 2, "-2.34"},
        {"2.3449", 2, 0, "2.34"},  {"-0.001", 0, 2, "0"},     {"-0.001", 0, 1, "-1"},
        {"9.99", 1, 0, "10"},      {"1.5", 3, 0, "1.5"},
    };
    for (const Case &c : kaCases) {
        CXDecimal38 d = Parsed(c.pszText);
        d.RoundMode(c.nDecimals, c.nMode);
        EXPECT_EQ(Formatted(d, 'f'), c.pszExpected) << c.pszText << " mode " << c.nMode;
        EXPECT_EQ(d.Scale(), c.nDecimals > Parsed(c.pszText).Scale() ? Parsed(c.pszText).Scale() : c.nDecimals);
    }
    CXDecimal38 d = Parsed("-1.5");
    EXPECT_EQ(d.Floor(), 1);
    EXPECT_EQ(Formatted(d, 'f'), "-2");
    d = Parsed("-1.25");
    // The sign goes with the whole part: -1.25 leaves 0.25, not -0.25 and not its distance of 0.75
    // from the floor.
    EXPECT_EQ(d.FractionalPart(), 0);
    EXPECT_EQ(Formatted(d, 'f'), "0.25");
    d = Parsed("7.75");
    d.FractionalPart();
    EXPECT_EQ(Formatted(d, 'f'), "0.75");
}

// Zero padding goes between sign and digits (-00003.5), and a width is a minimum that does not cut
// a longer text. The d conversion rounds, so -2.5 gives -3. Negative numbers in x and o appear in
// two's complement with few digits: -16 is f0, and -17 at width 6 is ffffef, filled with f where
// 255 is filled with spaces.
TEST(Decimal38Test, FormatsEachConversion)
{
    struct Case {
        const char *pszText;
        char c;
        WORD wFlags;
        int nWidth, nPrecision;
        const char *pszExpected;
    } const kaCases[] = {
        {"1234567.891", 'f', DECFMT_GROUP, 0, 2, "1 234 567.89"},
        {"0.5", 'f', 0, 0, -1, "0.5"},
        {"12", 'e', 0, 0, -1, "1.2e+01"},
        {"0.00123", 'E', 0, 0, -1, "1.23E-03"},
        {"0", 'e', 0, 0, -1, "0e+00"},
        {"-3.5", 'f', 0, 8, -1, "    -3.5"},
        {"-3.5", 'f', DECFMT_ZERO_PAD, 8, -1, "-00003.5"},
        {"3.5", 'f', DECFMT_SIGN | DECFMT_LEFT, 8, -1, "+3.5    "},
        {"2.50", 'f', 0, 0, -1, "2.5"},
        {"2.5", 'f', 0, 0, 3, "2.500"},
        {"-2.5", 'd', 0, 0, -1, "-3"},
        {"255", 'x', 0, 0, -1, "ff"},
        {"255", 'X', 0, 6, -1, "    FF"},
        {"-1", 'x', 0, 0, -1, "f"},
        {"-16", 'x', 0, 0, -1, "f0"},
        {"-17", 'x', 0, 6, -1, "ffffef"},
        {"8", 'o', 0, 0, -1, "10"},
        {"-1", 'o', 0, 4, -1, "7777"},
        {"0", 'f', 0, 0, -1, "0"},
        {"0.00", 'f', 0, 0, 2, "0.00"},
        {"1000", 'f', DECFMT_GROUP, 0, -1, "1 000"},
        /* Around the quick route for fixed texts: rounding that carries into a new digit, a
         * negative number rounding to zero, magnitudes on either side of 64 bits, widths. */
        {"9.995", 'f', 0, 0, 2, "10.00"},
        {"-999999.995", 'f', DECFMT_GROUP, 0, 2, "-1 000 000.00"},
        {"-0.004", 'f', 0, 0, 2, "0.00"},
        {"-0.005", 'f', DECFMT_SIGN, 0, 2, "-0.01"},
        {"0.004", 'f', DECFMT_SIGN, 0, 2, "+0.00"},
        {"18446744073709551615", 'f', DECFMT_GROUP, 0, 0, "18 446 744 073 709 551 615"},
        {"18446744073709551616", 'f', 0, 0, 0, "18446744073709551616"},
        {"1844674407370955161.65", 'f', 0, 0, 1, "1844674407370955161.7"},
        {"-18446744073709551615.5", 'f', 0, 0, 0, "-18446744073709551616"},
        {"123456789012345678901234.5678", 'f', 0, 0, 2, "123456789012345678901234.57"},
        {"1.5", 'f', 0, 0, 19, "1.5000000000000000000"},
        {"1.5", 'f', 0, 0, 20, "1.50000000000000000000"},
        {"12.5", 'f', 0, 5, 1, " 12.5"},
        {"12.5", 'f', 0, 4, 1, "12.5"},
        {"0.123", 'f', DECFMT_GROUP, 0, 0, "0"},
    };
    for (const Case &c : kaCases)
        EXPECT_EQ(Formatted(Parsed(c.pszText), c.c, c.wFlags, c.nWidth, c.nPrecision), c.pszExpected)
            << c.pszText << " " << c.c;
}

TEST(Decimal38Test, FormatWritesAtMostItsCharactersAndATerminator)
{
    CXDecimal38 d = Parsed("-1234.5");
    char16_t sz[12];
    for (char16_t &c : sz)
        c = u'#';
    STDecimalFormat f{0, u'f', 0, -1};
    // The text has 7 characters and just fits: its terminator takes sz[7], beyond the count, and
    // sz[8] keeps its mark.
    EXPECT_EQ(d.Format(sz, &f, 7), 0);
    EXPECT_EQ(Narrow(sz), "-1234.5");
    EXPECT_EQ(sz[8], u'#');
    for (char16_t &c : sz)
        c = u'#';
    // One character too few refuses the whole text instead of cutting it, and leaves an empty one.
    EXPECT_EQ(d.Format(sz, &f, 6), 2);
    EXPECT_EQ(sz[0], 0);
    EXPECT_EQ(sz[7], u'#');
    int nFlags = 0;
    EXPECT_EQ(Formatted(d, 'f', 0, 1000000, -1, 20, &nFlags), "");
    EXPECT_EQ(nFlags, 2);
    // Left-aligned, the number comes first and only the spaces after it are cut: 7 characters and
    // 3 spaces fill the limit of 10. Right-aligned, the spaces would push the number out, hence
    // the refusal above.
    EXPECT_EQ(Formatted(d, 'f', DECFMT_LEFT, 1000000, -1, 10, &nFlags), "-1234.5   ");
    EXPECT_EQ(nFlags, 0);
    EXPECT_EQ(Formatted(d, 'f', 0, 0, 1000000, 50, &nFlags), "");
    EXPECT_EQ(nFlags, 2);
    Formatted(Parsed("1.25"), 'f', 0, 0, 1, 20, &nFlags);
    EXPECT_EQ(nFlags, 1);
}

// Limits follow the bytes a precision takes, not its digits: precisions 1 and 2 take one byte,
// hence 127 and not 9 or 99, 3 takes two bytes and 9 takes four.
TEST(Decimal38Test, LimitsGoByBytes)
{
    struct Case {
        int nPrecision;
        long long nMax;
    } const kaCases[] = {{1, 127}, {2, 127}, {3, 32767}, {9, 2147483647}, {0, 0}};
    for (const Case &c : kaCases) {
        CXDecimal38 d;
        d.SetRaw(c.nPrecision, 0, 5);
        d.SetMaximum();
        EXPECT_EQ(Low(d), c.nMax) << c.nPrecision;
        d.SetMinimum();
        // The minimum is the negated maximum, -127 for one byte, although SetPrecisionScale below
        // accepts -128 there.
        EXPECT_EQ(Low(d), -c.nMax) << c.nPrecision;
    }
    CXDecimal38 d;
    d.SetMaximum();
    EXPECT_EQ(d.Value(), static_cast<__int128>((static_cast<unsigned __int128>(1) << 127) - 1));
    d = Parsed("128");
    EXPECT_EQ(d.SetPrecisionScale(2, 0), 2);
    d = Parsed("127");
    EXPECT_EQ(d.SetPrecisionScale(2, 0), 0);
    d = Parsed("-128");
    EXPECT_EQ(d.SetPrecisionScale(2, 0), 0);
}

// memcmp must order the 32-byte keys as Compare orders the numbers, across signs and scales.
// Neighbours of equal value, such as 1 and 1.00, need equal keys.
TEST(Decimal38Test, SortKeysOrderTheNumbers)
{
    const char *const kapszAscending[] = {"-1E30", "-1", "-0.5", "-0.00000000000000000000000000000000000001",
                                          "0", "0.000", "1E-38", "0.9999", "1", "1.00", "12", "1E37"};
    for (size_t i = 0; i + 1 < sizeof kapszAscending / sizeof *kapszAscending; ++i) {
        CXDecimal38 a = Parsed(kapszAscending[i]), b = Parsed(kapszAscending[i + 1]);
        BYTE ka[32], kb[32];
        EXPECT_EQ(a.ToSortKey(ka), 0);
        b.ToSortKey(kb);
        int c = std::memcmp(ka, kb, 32);
        int nExpected = CXDecimal38::Compare(a, b);
        EXPECT_LE(c, 0) << kapszAscending[i];
        EXPECT_EQ(c < 0 ? -1 : c > 0 ? 1 : 0, nExpected) << kapszAscending[i];
        /* Back from the key at the number's own scale. */
        CXDecimal38 r(38, a.Scale());
        EXPECT_EQ(r.FromSortKey(ka), 0);
        EXPECT_EQ(r.Value(), a.Value()) << kapszAscending[i];
    }
    /* A key read at a smaller scale drops digits toward minus infinity. */
    CXDecimal38 r(38, 0);
    BYTE k[32];
    Parsed("-1.5").ToSortKey(k);
    EXPECT_EQ(r.FromSortKey(k), 1);
    EXPECT_EQ(Low(r), -2);
}

TEST(Decimal38Test, PartsDoublesAndStoredForms)
{
    DWORD lo, mid, hi;
    BOOL bNeg;
    BYTE bScale;
    // Three 32-bit words hold at most 2^96 - 1, about 7.9 * 10^28, so this number of 30 digits is
    // refused. The next one has exactly that limit as its digits.
    EXPECT_EQ(Parsed("123456789012345678901234567890").ToParts96(&lo, &mid, &hi, &bNeg, &bScale), 2);
    EXPECT_EQ(Parsed("-79228162514264337593543950.335").ToParts96(&lo, &mid, &hi, &bNeg, &bScale), 0);
    EXPECT_EQ(lo, 0xFFFFFFFFu);
    EXPECT_EQ(hi, 0xFFFFFFFFu);
    EXPECT_TRUE(bNeg);
    EXPECT_EQ(bScale, 3);

    BYTE ab[8];
    EXPECT_EQ(Parsed("-2.5").ToDouble(ab), 1);
    double dv;
    std::memcpy(&dv, ab, 8);
    EXPECT_EQ(dv, -2.5);

    /* 123.45 at precision 5: 05 02 39 30 and fourteen 00. */
    CXDecimal38 d = Parsed("123.45");
    BYTE abStored[18];
    d.WriteStored(abStored);
    const BYTE kabExpected[18] = {5, 2, 0x39, 0x30};
    EXPECT_EQ(std::memcmp(abStored, kabExpected, 18), 0);
    CXDecimal38 e(1, 0);
    EXPECT_EQ(e.ReadStored(abStored), 0);
    EXPECT_EQ(e.Precision(), 5);
    EXPECT_EQ(e.Value(), 12345);

    /* A stored value must fit the precision its form names, by the byte lengths: precision 2
     * holds one byte (127 but not 128), precision 0 no byte at all.  A form that does not fit
     * is refused with flag 2 and the number keeps what it held. */
    struct Stored {
        BYTE bPrecision, bScale;
        __int128 v;
        int nFlags;
    } const kaStored[] = {
        {2, 0, 127, 0},  {2, 0, -128, 0}, {2, 0, 128, 2}, {2, 0, -129, 2},
        {0, 0, 0, 0},    {0, 0, 5, 2},    {0, 0, -1, 2},  {0, 2, 127, 0}, /* scale 2: precision 2 */
        {1, 0, ~(__int128(1) << 127), 2},                                 /* 2^127 - 1 at precision 1 */
        {38, 0, ~(__int128(1) << 127), 0}, {38, 0, __int128(1) << 127, 0},
        {36, 0, __int128(1) << 120, 0},    {35, 0, __int128(1) << 120, 2},
    };
    for (const Stored &c : kaStored) {
        BYTE ab[18] = {c.bPrecision, c.bScale};
        // The value follows the two lead bytes, lowest byte first, so copying the __int128 as it
        // lies in memory needs a little-endian host. Precision 35 refuses 2^120 and 36 takes it,
        // since 15 bytes reach only 2^119 - 1.
        std::memcpy(ab + 2, &c.v, 16);
        CXDecimal38 f = Parsed("-7.25");
        EXPECT_EQ(f.ReadStored(ab), c.nFlags) << int(c.bPrecision) << " " << static_cast<long long>(c.v);
        if (c.nFlags) {
            EXPECT_EQ(f.Precision(), 3);
            EXPECT_EQ(Low(f), -725);
        } else {
            EXPECT_EQ(f.Value(), c.v);
        }
        CXDecimal38 g = Parsed("-7.25");
        EXPECT_EQ(g.LoadAs(ab, 0, 0), c.nFlags) << "LoadAs with precision 0 reads the stored form";
    }

    /* Short byte forms extend the sign of their last byte. */
    const BYTE kabShort[2] = {0x80, 0xFF};
    EXPECT_EQ(e.SetFromBytes(4, 1, kabShort), 0);
    EXPECT_EQ(Low(e), -128);
    EXPECT_EQ(e.ByteLength(), 2);
    BYTE abOut[16] = {};
    // Going from scale 1 to 2 turns -128 into -1280, and the number itself keeps the new form. In
    // four bytes that is FFFFFB00, stored as 00 FB FF FF, and byte 4 stays as the zeroed buffer
    // had it.
    EXPECT_EQ(e.StoreAs(abOut, 9, 2), 0);
    EXPECT_EQ(Low(e), -1280);
    EXPECT_EQ(abOut[0], 0x00);
    EXPECT_EQ(abOut[1], 0xFB);
    EXPECT_EQ(abOut[4], 0x00); /* precision 9: four bytes */
}

TEST(Decimal38Test, RefusesArgumentsOutOfRangeAndKeepsTheNumber)
{
    // All the calls work on this one number, and the braces of kaCases run them in row order
    // before anything is checked. A refusal that changed the number would show in the checks after
    // the loop.
    CXDecimal38 d = Parsed("-12.5");
    const BYTE kabStored[18] = {39, 2, 1};
    const BYTE kabScale[18] = {5, 39, 1};
    BYTE abOut[18] = {0xAA};
    struct Case {
        const char *pszWhat;
        int nFlags;
    } const kaCases[] = {
        {"SetFromBytes precision 39", d.SetFromBytes(39, 1, kabStored)},
        {"SetFromBytes scale 39", d.SetFromBytes(5, 39, kabStored)},
        {"ReadStored precision 39", d.ReadStored(kabStored)},
        {"ReadStored scale 39", d.ReadStored(kabScale)},
        {"LoadAs precision 39", d.LoadAs(kabStored, 39, 0)},
        {"LoadAs stored scale 39", d.LoadAs(kabScale, 0, 0)},
        {"StoreAs scale 40", d.StoreAs(abOut, 5, 40)},
        {"SetPrecisionScale 39", d.SetPrecisionScale(39, 0)},
        {"SetPrecisionScale -1", d.SetPrecisionScale(5, -1)},
        {"Round -1", d.Round(-1)},
        {"RoundMode mode 3", d.RoundMode(0, 3)},
        {"RoundMode mode -1", d.RoundMode(0, -1)},
        {"SetScale 39", d.SetScale(39)},
    };
    for (const Case &c : kaCases)
        EXPECT_EQ(c.nFlags, 2) << c.pszWhat;
    EXPECT_EQ(d.Precision(), 3);
    EXPECT_EQ(d.Scale(), 1);
    EXPECT_EQ(Low(d), -125);
    EXPECT_EQ(abOut[0], 0xAA);
    EXPECT_EQ(d.TypeClass(), 6);
}

// Operands meet at the larger scale: 1.25 and 2.5 become 125 and 250, giving 375 at scale 2. Where
// that would overflow, the scale drops and the answer is 1. In the last row the .7 is cut, not
// rounded: the sum ends in 573, not 574.
TEST(Decimal38Test, AddsAndSubtractsAtTheCommonScale)
{
    struct Case {
        const char *pszA;
        const char *pszB;
        bool bSubtract;
        const char *pszExpected;
        int nScale, nFlags;
    } const kaCases[] = {
        {"1.25", "2.5", false, "3.75", 2, 0},
        {"1.25", "2.5", true, "-1.25", 2, 0},
        {"-0.001", "0.001", false, "0", 3, 0},
        /* scales 18 apart meet through one product, 19 apart by the general route */
        {"-1", "0.000000000000000001", false, "-0.999999999999999999", 18, 0},
        {"1", "0.0000000000000000001", true, "0.9999999999999999999", 19, 0},
        {"170141183460469231731687303715884105727", "0", false, "170141183460469231731687303715884105727", 0, 0},
        /* 10^37 cannot take 5 decimals: they meet at the scale that keeps 38 digits. */
        {"10000000000000000000000000000000000000", "0.12345", false, "10000000000000000000000000000000000000", 0, 1},
        /* a sum beyond 127 bits at scale 1 loses its last decimal instead */
        {"17014118346046923173168730371588410572.7", "1", false, "17014118346046923173168730371588410573", 0, 1},
    };
    for (const Case &c : kaCases) {
        CXDecimal38 r;
        int nFlags = c.bSubtract ? CXDecimal38::Subtract(Parsed(c.pszA), Parsed(c.pszB), r)
                                 : CXDecimal38::Add(Parsed(c.pszA), Parsed(c.pszB), r);
        EXPECT_EQ(Formatted(r, 'f', 0, 0, -1, 80), c.pszExpected) << c.pszA;
        EXPECT_EQ(r.Scale(), c.nScale) << c.pszA;
        EXPECT_EQ(r.Precision(), 38) << c.pszA;
        EXPECT_EQ(nFlags, c.nFlags) << c.pszA;
    }
}
