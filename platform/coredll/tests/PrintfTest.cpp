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

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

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

/* Processor time of this process, user and system, in seconds.  The bounds below hold the
 * work itself: wall time stretches with whatever else the machine runs. */
double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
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
    const double dStart = ProcessCpuSeconds();
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.pszFormat, row.pszFormat + std::char_traits<char16_t>::length(row.pszFormat)));
        char16_t sz[16];
        std::fill(sz, sz + 16, u'#');
        /* Every row is given a text in the first integer slot and 1.0 in the first floating
         * one, so that each conversion reads an argument of its own kind now that a cut
         * conversion is formatted (a %s reading an absent pointer would crash the run). */
        const char16_t *pszText = u"text";
        int n = row.nStar != 0 ? _snwprintf(sz, 8, row.pszFormat, row.nStar, pszText, 1.0)
                               : _snwprintf(sz, 8, row.pszFormat, pszText, 1.0);
        EXPECT_EQ(n, -1);
        EXPECT_EQ(sz[8], u'#'); /* nothing beyond the capacity */
        EXPECT_NE(sz[0], 0);    /* and the capacity full of what fits */
        n = row.nStar != 0 ? Counted(row.pszFormat, row.nStar, pszText, 1.0) : Counted(row.pszFormat, pszText, 1.0);
        EXPECT_EQ(n, -1);
    }
    EXPECT_LT(ProcessCpuSeconds() - dStart, 20.0);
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

/* A bounded call that runs out of room leaves the buffer full of the first units of the whole
 * text, whatever the conversion that was cut: for every capacity from 0 to the text's length
 * (and one more), the answer is -1 below the length, the length at and above it, the units
 * written are the text's first ones, a NUL follows only where there is room for it, and
 * nothing is written beyond the capacity. */
template <class C>
struct STCutRow {
    const char *pszName;
    std::function<int(C *, size_t)> call;
    std::basic_string<C> strWhole;
};

template <class C>
void CheckEveryCapacity(const STCutRow<C> &row)
{
    SCOPED_TRACE(row.pszName);
    const size_t cch = row.strWhole.size();
    for (size_t cCapacity = 0; cCapacity <= cch + 1; ++cCapacity) {
        std::vector<C> buffer(cCapacity + 4, static_cast<C>('#'));
        const int n = row.call(buffer.data(), cCapacity);
        const size_t cKept = cCapacity < cch ? cCapacity : cch;
        ASSERT_EQ(n, cCapacity < cch ? -1 : static_cast<int>(cch)) << "capacity " << cCapacity;
        ASSERT_EQ(std::basic_string<C>(buffer.data(), cKept), row.strWhole.substr(0, cKept)) << "capacity " << cCapacity;
        size_t iGuard = cKept;
        if (cCapacity > cch) {
            ASSERT_EQ(buffer[cch], 0) << "capacity " << cCapacity;
            iGuard = cch + 1;
        }
        for (size_t i = iGuard; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], static_cast<C>('#')) << "capacity " << cCapacity << ", unit " << i;
    }
}

std::u16string U16(const std::string &s) { return std::u16string(s.begin(), s.end()); }

/* The C library's own text of one conversion (no device conventions involved). */
template <class T>
std::string Glibc(const char *pszFormat, T value)
{
    int n = snprintf(nullptr, 0, pszFormat, value);
    std::string s(static_cast<size_t>(n) + 1, '\0');
    snprintf(&s[0], s.size(), pszFormat, value);
    s.resize(static_cast<size_t>(n));
    return s;
}

TEST(PrintfTest, ACutTextFillsTheBufferForEveryConversion)
{
#define KP_WROW(name, whole, ...) \
    STCutRow<char16_t>{name, [](char16_t *b, size_t n) { return _snwprintf(b, n, __VA_ARGS__); }, whole}
    const std::vector<STCutRow<char16_t>> wide = {
        KP_WROW("%.5d", u"00016", u"%.5d", 16),
        KP_WROW("%.5i negative", u"-00016", u"%.5i", -16),
        KP_WROW("%+8.5d", u"  +00016", u"%+8.5d", 16),
        KP_WROW("%-8.5d|", u"00016   |", u"%-8.5d|", 16),
        KP_WROW("%.6o", u"000017", u"%.6o", 15),
        KP_WROW("%#.6o", u"000017", u"%#.6o", 15),
        KP_WROW("%.4u", u"0042", u"%.4u", 42u),
        KP_WROW("%#.6x", u"0x00001a", u"%#.6x", 26),
        KP_WROW("%.6X", u"00001A", u"%.6X", 26),
        KP_WROW("%.15I64d", u"-001099511627776", u"%.15I64d", -(int64_t{1} << 40)),
        KP_WROW("%.3e", u"1.500e+004", u"%.3e", 15000.0),
        KP_WROW("%.3E", u"-1.500E-100", u"%.3E", -1.5e-100),
        KP_WROW("%.4f", u"3.1416", u"%.4f", 3.14159265),
        KP_WROW("%010.3f", u"-00002.500", u"%010.3f", -2.5),
        KP_WROW("%#.6g", u"0.500000", u"%#.6g", 0.5),
        KP_WROW("%.6g", u"0.5", u"%.6g", 0.5),
        KP_WROW("%.3G", u"1.5E-005", u"%.3G", 1.5e-5),
        KP_WROW("%.4a", u"0x1.8000p+0", u"%.4a", 1.5),
        KP_WROW("%.2A", u"0X1.80P+1", u"%.2A", 3.0),
        KP_WROW("%f infinite", u"-1.#INF", u"%f", -INFINITY),
        KP_WROW("%8f nan", u" 1.#QNAN", u"%8f", NAN),
        KP_WROW("%p", u"00000000000012AB", u"%p", reinterpret_cast<void *>(0x12ab)),
        KP_WROW("%5c", u"    x", u"%5c", u'x'),
        KP_WROW("%C", u"\u00E9", u"%C", '\xE9'),
        KP_WROW("%s", u"abcdef", u"%s", u"abcdef"),
        KP_WROW("%8.3s|", u"     abc|", u"%8.3s|", u"abcdef"),
        KP_WROW("%-6S|", u"\u00E9t\u00E9   |", u"%-6S|", "\xE9t\xE9"),
        KP_WROW("%hs", u"narrow", u"%hs", "narrow"),
        KP_WROW("%s null", u"(null)", u"%s", static_cast<const char16_t *>(nullptr)),
        KP_WROW("%% and text", u"50% off", u"50%% off"),
        KP_WROW("unknown letter", u"qabc", u"%q%s", u"abc"),
        KP_WROW("%*.*d", u"   007", u"%*.*d", 6, 3, 7),
        KP_WROW("mixed", u"[00042|2.50|ab]", u"[%.5d|%.2f|%s]", 42, 2.5, u"ab"),
        /* Precisions beyond the digits a number can have: the engine adds the zeros itself. */
        KP_WROW("%.100d", u"-" + std::u16string(98, u'0') + u"42", u"%.100d", -42),
        KP_WROW("%#.80x", u"0x" + std::u16string(78, u'0') + u"ff", u"%#.80x", 255),
        KP_WROW("%.1200f", U16(Glibc("%.1200f", 0.1)), u"%.1200f", 0.1),
        KP_WROW("%.1200f subnormal", U16(Glibc("%.1200f", 5e-324)), u"%.1200f", 5e-324),
        KP_WROW("%.1200e", U16(Glibc("%.1200e", 5e-324)), u"%.1200e", 5e-324),
        KP_WROW("%.900e", u"1.5" + std::u16string(899, u'0') + u"e+000", u"%.900e", 1.5),
        KP_WROW("%#.900g", u"0.5" + std::u16string(899, u'0'), u"%#.900g", 0.5),
        KP_WROW("%#.900G", U16(Glibc("%#.900G", 1.5e-300)), u"%#.900G", 1.5e-300),
        KP_WROW("%.900a", u"0x1.8" + std::u16string(899, u'0') + u"p+0", u"%.900a", 1.5),
        KP_WROW("%1205.1200f", u"   1." + std::u16string(1200, u'0'), u"%1205.1200f", 1.0),
    };
#undef KP_WROW
    for (const STCutRow<char16_t> &row : wide)
        CheckEveryCapacity(row);

#define KP_NROW(name, whole, ...) \
    STCutRow<char>{name, [](char *b, size_t n) { return _snprintf(b, n, __VA_ARGS__); }, whole}
    const std::vector<STCutRow<char>> narrow = {
        KP_NROW("%.5d", "00016", "%.5d", 16),
        KP_NROW("%.4x", "00ff", "%.4x", 255),
        KP_NROW("%.3e", "1.500e+004", "%.3e", 15000.0),
        KP_NROW("%.4f", "0.1250", "%.4f", 0.125),
        KP_NROW("%c%C", "a\xE9", "%c%C", 'a', u'\u00E9'),
        KP_NROW("%s", "abcdef", "%s", "abcdef"),
        KP_NROW("%S", "\xE9t\xE9 \x80", "%S", u"\u00E9t\u00E9 \u20AC"),
        KP_NROW("%8S|", "     abc|", "%8S|", u"abc"),
        KP_NROW("%-5ls|", "ab   |", "%-5ls|", u"ab"),
        KP_NROW("%.2S", "ab", "%.2S", u"abcdef"),
        KP_NROW("%S long", std::string(300, 'w'), "%S", std::u16string(300, u'w').c_str()),
        KP_NROW("%.100u", std::string(99, '0') + "7", "%.100u", 7u),
        KP_NROW("%.1200f", Glibc("%.1200f", 2.0 / 3.0), "%.1200f", 2.0 / 3.0),
    };
#undef KP_NROW
    for (const STCutRow<char> &row : narrow)
        CheckEveryCapacity(row);
}

/* The device's example: the number that no longer fits is written as far as there is room. */
TEST(PrintfTest, ANumberCutByTheRoomLeftKeepsItsFirstDigits)
{
    char16_t sz[6];
    std::fill(sz, sz + 6, u'#');
    EXPECT_EQ(_snwprintf(sz, 4, u"%.5d", 16), -1);
    EXPECT_EQ(std::u16string(sz, 6), u"0001##");
    char sb[6];
    std::fill(sb, sb + 6, '#');
    EXPECT_EQ(_snprintf(sb, 5, "ab%.4f", 0.5), -1);
    EXPECT_EQ(std::string(sb, 6), "ab0.5#");
}

} // namespace
