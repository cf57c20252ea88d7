/*
 * The device's printf family: the Windows meanings of %s/%S/%hs/%ls in the UTF-16 and 8-bit
 * forms, the size marks (l is 32 bits, I64 and ll 64), "(null)" for null texts, three-digit
 * exponents, %p in capitals, and the bounded forms' answers (-1 on truncation, no NUL when the
 * text fills the buffer exactly).
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

std::u16string Wide(const char16_t *pszFormat, ...)
{
    char16_t sz[1024];
    va_list ap;
    va_start(ap, pszFormat);
    int n = _vsnwprintf(sz, 1024, pszFormat, ap);
    va_end(ap);
    return n < 0 ? u"<truncated>" : std::u16string(sz, static_cast<size_t>(n));
}

std::string Narrow(const char *pszFormat, ...)
{
    char sz[512];
    va_list ap;
    va_start(ap, pszFormat);
    int n = _vsnprintf(sz, 512, pszFormat, ap);
    va_end(ap);
    return n < 0 ? "<truncated>" : std::string(sz, static_cast<size_t>(n));
}

TEST(PrintfTest, TextKindsFollowTheFunctionsWidth)
{
    EXPECT_EQ(Wide(u"%s|%S|%hs|%ls|%ws", u"w", "n", "h", u"l", u"w2"), u"w|n|h|l|w2");
    EXPECT_EQ(Wide(u"%c%C%hc%lc", u'\u00E9', '\xE9', 'h', u'\u20AC'), u"\u00E9\u00E9h\u20AC");
    EXPECT_EQ(Narrow("%s|%S|%hs|%ls", "n", u"\u00E9\u20AC", "h", u"l"), "n|\xE9\x80|h|l");
    EXPECT_EQ(Narrow("%c%C", 'a', u'\u00E9'), "a\xE9");
    EXPECT_EQ(Wide(u"%s|%S|%ls", static_cast<const char16_t *>(nullptr), static_cast<const char *>(nullptr),
                   static_cast<const char16_t *>(nullptr)),
              u"(null)|(null)|(null)");
    EXPECT_EQ(Narrow("%s", static_cast<const char *>(nullptr)), "(null)");
    EXPECT_EQ(Wide(u"[%-5s|%5.2s|%.1S]", u"ab", u"xyz", "qr"), u"[ab   |   xy|q]");
}

TEST(PrintfTest, IntegersAreReadWithTheirSizeMark)
{
    /* Each argument has the width the mark names; a wrong reading would shift the rest. */
    EXPECT_EQ(Wide(u"%d %ld %I64d %lld %I32d %u", -5, int32_t{7}, int64_t{1} << 40, int64_t{-1}, 9, 4000000000u),
              u"-5 7 1099511627776 -1 9 4000000000");
    EXPECT_EQ(Wide(u"%hd %hu %hhd", 65537, 65535 + 2, 0x181), u"1 1 -127");
    EXPECT_EQ(Wide(u"%x %X %#x %o %I64X", 255, 255, 255, 8, uint64_t{0xABCDEF0123}), u"ff FF 0xff 10 ABCDEF0123");
    EXPECT_EQ(Wide(u"[%5d|%-5d|%05d|%+d|% d|%.3d|%05.3d]", 42, 42, -42, 42, 42, 7, 7),
              u"[   42|42   |-0042|+42| 42|007|  007]");
    EXPECT_EQ(Wide(u"%*d|%-*d|%.*s", 5, 42, 4, 7, 2, u"abc"), u"   42|7   |ab");
    EXPECT_EQ(Wide(u"%*d|", -4, 1), u"1   |");
    EXPECT_EQ(Wide(u"%p", reinterpret_cast<void *>(0x12ab)), u"00000000000012AB");
    EXPECT_EQ(Wide(u"100%%"), u"100%");
}

TEST(PrintfTest, FloatingPointHasThreeDigitExponents)
{
    struct Row {
        const char16_t *pszFormat;
        double d;
        const char16_t *pszExpected;
    };
    const Row rows[] = {
        {u"%f", 2.5, u"2.500000"},
        {u"%.2f", 9.996, u"10.00"},
        {u"%8.3f|", -1.5, u"  -1.500|"},
        {u"%08.2f", -1.5, u"-0001.50"},
        {u"%e", 15000.0, u"1.500000e+004"},
        {u"%.3E", 1.5e-100, u"1.500E-100"},
        {u"%g", 1e10, u"1e+010"},
        {u"%g", 0.0001, u"0.0001"},
        {u"%G", 1e-5, u"1E-005"},
        {u"%12e|", 1.0, u"1.000000e+000|"},
        {u"%14e|", 1.0, u" 1.000000e+000|"},
        {u"%f", INFINITY, u"1.#INF"},
        {u"%f", -INFINITY, u"-1.#INF"},
        {u"%7f|", NAN, u"1.#QNAN|"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(Wide(row.pszFormat, row.d), row.pszExpected);
    EXPECT_EQ(Wide(u"%600.2f", 1.0).size(), 600u);
    EXPECT_EQ(Wide(u"%.1f %d", 0.25, 3), u"0.2 3"); /* the double takes one argument, the int the next */
}

TEST(PrintfTest, BoundedFormsAnswerMinusOneOnTruncation)
{
    char16_t sz[8];
    std::fill(sz, sz + 8, u'#');
    EXPECT_EQ(_snwprintf(sz, 4, u"%s", u"abcdef"), -1);
    EXPECT_EQ(std::u16string(sz, 5), u"abcd#"); /* full, not terminated */

    std::fill(sz, sz + 8, u'#');
    EXPECT_EQ(_snwprintf(sz, 6, u"abc%s", u"def"), 6);
    EXPECT_EQ(std::u16string(sz, 7), u"abcdef#"); /* exactly full: no NUL */

    std::fill(sz, sz + 8, u'#');
    EXPECT_EQ(_snwprintf(sz, 7, u"abcdef"), 6);
    EXPECT_EQ(sz[6], 0);

    char sb[4];
    EXPECT_EQ(_snprintf(sb, 4, "%d", 12345), -1);
    EXPECT_EQ(std::string(sb, 4), "1234");
    EXPECT_EQ(_snprintf(sb, 0, ""), 0);
    EXPECT_EQ(_snwprintf(nullptr, 0, u"x"), -1);
}

int Counted(const char16_t *pszFormat, ...)
{
    va_list ap;
    va_start(ap, pszFormat);
    int n = _vscwprintf(pszFormat, ap);
    va_end(ap);
    return n;
}

TEST(PrintfTest, UnboundedAndCountingForms)
{
    char16_t sz[32];
    EXPECT_EQ(swprintf(sz, u"%s=%d", u"n", 12), 4);
    EXPECT_EQ(std::u16string(sz), u"n=12");
    EXPECT_EQ(Counted(u"%s=%05d", u"abc", 1), 9);
    EXPECT_EQ(Counted(nullptr), -1);

    // %n would write through an argument: a format from data could write anywhere, so it is
    // refused and the call fails, as the device's run time does by default.
    int n = 0;
    char16_t szOut[16];
    EXPECT_EQ(_snwprintf(szOut, 16, u"abc%nde", &n), -1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(Counted(u"abc%nde", &n), -1);
    EXPECT_EQ(n, 0);
}

/* Widths and precisions that come from data: a bounded output stops at its capacity, a counted
 * (growing) one fails past the ceiling of 16 Mi units, and neither spins or allocates for the
 * units it will never keep. */
TEST(PrintfTest, HugeWidthsAndPrecisionsEndAtOnce)
{
    struct Row {
        const char16_t *pszFormat;
        int nStar;
    } rows[] = {
        {u"%999999999d", 0}, {u"%.999999999d", 0}, {u"%-999999999s", 0}, {u"%999999999.3f", 0},
        {u"%.999999999f", 0}, {u"%.999999999e", 0}, {u"%#.999999999g", 0}, {u"%*d", INT32_MAX},
        {u"%*d", INT32_MIN}, {u"%.*f", INT32_MAX}, {u"%.*x", INT32_MAX}, {u"%999999999c", 0},
    };
    auto start = std::chrono::steady_clock::now();
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.pszFormat, row.pszFormat + std::char_traits<char16_t>::length(row.pszFormat)));
        char16_t sz[16];
        std::fill(sz, sz + 16, u'#');
        int n = row.nStar != 0 ? _snwprintf(sz, 8, row.pszFormat, row.nStar, 1.0) : _snwprintf(sz, 8, row.pszFormat, 1.0);
        EXPECT_EQ(n, -1);
        EXPECT_EQ(sz[8], u'#'); /* nothing beyond the capacity */
        n = row.nStar != 0 ? Counted(row.pszFormat, row.nStar, 1.0) : Counted(row.pszFormat, 1.0);
        EXPECT_EQ(n, -1);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    /* Below the ceiling the length is still the whole text; %g drops its zeros whatever the
     * precision. */
    EXPECT_EQ(Counted(u"%1000000d", 1), 1000000);
    EXPECT_EQ(Wide(u"%.999999999g", 0.5), u"0.5");
    EXPECT_EQ(Narrow("%.999999999g|%.3g", 0.25, 0.125), "0.25|0.125");
}

/* An unknown conversion letter is printed as itself and takes no argument: the text after it
 * reads its own argument.  A '*' after the flags is the width, and what follows it ends the
 * conversion. */
TEST(PrintfTest, UnknownConversionsTakeNoArgument)
{
    EXPECT_EQ(Wide(u"%q%s", u"abc"), u"qabc");
    EXPECT_EQ(Narrow("%y%s", "abc"), "yabc");
    EXPECT_EQ(Narrow("%5k|%d", 7), "k|7");
    EXPECT_EQ(Wide(u"%*-d|%s", 3, u"x"), u"-d|x");
}

/* %.2S into 8-bit output reads no more of the UTF-16 text than the two bytes it keeps: the text
 * here ends at the end of a readable page, unterminated. */
TEST(PrintfTest, PrecisionBoundsTheReadOfAnOtherWidthText)
{
    long cbPage = sysconf(_SC_PAGESIZE);
    void *pv = mmap(nullptr, static_cast<size_t>(2 * cbPage), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pv, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<char *>(pv) + cbPage, static_cast<size_t>(cbPage), PROT_NONE), 0);
    char16_t *pText = reinterpret_cast<char16_t *>(static_cast<char *>(pv) + cbPage) - 2;
    pText[0] = u'a';
    pText[1] = u'\u00E9';
    EXPECT_EQ(Narrow("%.2S|", pText), "a\xE9|");
    EXPECT_EQ(Narrow("%.1ls|", pText), "a|");
    EXPECT_EQ(Narrow("%.0S|", pText), "|");
    munmap(pv, static_cast<size_t>(2 * cbPage));
}

} // namespace
