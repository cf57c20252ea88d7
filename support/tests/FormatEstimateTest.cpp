/*
 * Format length estimation: the documented estimates, and over a generated table of formats
 * (every flag, width, precision and conversion with typical arguments) an estimate never below
 * the length actually written.  The known shortfalls (a null %S, %hs or %ls; %.400f of 1e308)
 * are shown to be written whole by the bounded formatting of the buffers.
 */
#include "FormatEstimate.h"

#include "AnsiBuffer.h"
#include "WideBuffer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace {

unsigned Estimate(const WCHAR *pszFormat, ...)
{
    va_list ap;
    va_start(ap, pszFormat);
    unsigned n = nEstimateFormatLength(pszFormat, ap);
    va_end(ap);
    return n;
}

unsigned EstimateA(const char *pszFormat, ...)
{
    va_list ap;
    va_start(ap, pszFormat);
    unsigned n = nEstimateFormatLengthA(pszFormat, ap);
    va_end(ap);
    return n;
}

/* Processor time of this process, user and system, in seconds.  The bounds below hold the
 * work itself: wall time stretches with whatever else the machine runs. */
double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

TEST(FormatEstimateTest, DocumentedEstimates)
{
    EXPECT_EQ(Estimate(u"abc"), 6u);
    EXPECT_EQ(EstimateA("abc"), 3u);
    EXPECT_EQ(Estimate(u""), 0u);
    EXPECT_EQ(Estimate(nullptr), 0u);
    EXPECT_EQ(Estimate(u"%d", 123456), 32u);
    EXPECT_EQ(Estimate(u"%40d", 1), 40u);
    EXPECT_EQ(Estimate(u"%f", 1.0), 512u);
    EXPECT_EQ(Estimate(u"%600.2f", 1.0), 602u);
    EXPECT_EQ(Estimate(u"%s", static_cast<const WCHAR *>(nullptr)), 6u);
    EXPECT_EQ(Estimate(u"%s", u""), 1u);
    EXPECT_EQ(Estimate(u"%s", u"abcd"), 4u);
    EXPECT_EQ(Estimate(u"%-10.3s", u"abcdefghijklmnopqrst"), 10u);
    EXPECT_EQ(Estimate(u"%%"), 2u);
    EXPECT_EQ(Estimate(u"%S", "abc"), 3u);
    EXPECT_EQ(EstimateA("%s", static_cast<const char *>(nullptr)), 6u);
    EXPECT_EQ(EstimateA("%S", u"abcd"), 4u);
    EXPECT_EQ(Estimate(u"%#x", 1), 34u);
    EXPECT_EQ(Estimate(u"%c", u'x'), 2u);
    EXPECT_EQ(Estimate(u"%n", static_cast<int *>(nullptr)), 0u);
    EXPECT_EQ(Estimate(u"ab%"), 4u + 512u);
    /* 64-bit and double arguments are read whole: the text after them is measured right. */
    const WCHAR *psz40 = u"0123456789012345678901234567890123456789";
    EXPECT_EQ(Estimate(u"%I64d%s", int64_t{5}, psz40), 72u);
    EXPECT_EQ(Estimate(u"%lld%s", int64_t{-1}, psz40), 72u);
    EXPECT_EQ(Estimate(u"%e%s", 2.5, psz40), 552u);
    EXPECT_EQ(Estimate(u"%*d%s", 50, 1, psz40), 90u);
    /* A precision gives that many digits and a negative number its sign besides. */
    EXPECT_EQ(Estimate(u"%.40d", -1), 41u);
    CXWideBuffer buf;
    buf.Format(u"%.40d", -1);
    EXPECT_EQ(buf.Length(), 41);
}

TEST(FormatEstimateTest, BoundedFormattingEndsAtN)
{
    WCHAR sz[8];
    std::fill(sz, sz + 8, u'#');
    EXPECT_EQ(nFormatBounded(sz, 4, u"%s", u"abcdef"), -1);
    EXPECT_EQ(std::u16string(sz, 6), std::u16string(u"abcd\0#", 6));
    EXPECT_EQ(nFormatBounded(sz, 7, u"%d", 42), 2);
    EXPECT_EQ(std::u16string(sz), u"42");
}

/* Estimate against the written length for one format and its arguments. */
struct STCheck {
    std::vector<std::string> failures;
    int nChecked = 0;

    void operator()(const std::u16string &strFormat, ...)
    {
        va_list ap;
        va_start(ap, strFormat);
        va_list apCopy;
        va_copy(apCopy, ap);
        unsigned nEstimate = nEstimateFormatLength(strFormat.c_str(), ap);
        int nWritten = _vscwprintf(strFormat.c_str(), apCopy);
        va_end(apCopy);
        va_end(ap);
        ++nChecked;
        if (nWritten < 0 || static_cast<unsigned>(nWritten) > nEstimate)
            failures.push_back(std::string(strFormat.begin(), strFormat.end()));
    }
};

template <class T>
void CheckWithStars(STCheck &check, const std::u16string &strFormat, int nStars, T value)
{
    if (nStars == 0)
        check(strFormat, value);
    else if (nStars == 1)
        check(strFormat, 37, value);
    else
        check(strFormat, 37, 45, value);
}

/* The text the engine writes for a format and its arguments. */
std::u16string Formatted(const std::u16string &strFormat, ...)
{
    va_list ap;
    va_start(ap, strFormat);
    WCHAR sz[1024];
    int n = _vsnwprintf(sz, 1024, strFormat.c_str(), ap);
    va_end(ap);
    return n < 0 ? std::u16string(u"<failed>") : std::u16string(sz, static_cast<size_t>(n));
}

/* Checks the estimate of a format ending in "<%s>" and answers its text: an optional '*'
 * value, the conversion's own argument (if any), then the text "tail". */
template <class... T>
std::u16string CheckAndFormat(STCheck &check, const std::u16string &strFormat, bool fStar, T... value)
{
    const WCHAR *pszTail = u"tail";
    if (fStar) {
        check(strFormat, 7, value..., pszTail);
        return Formatted(strFormat, 7, value..., pszTail);
    }
    check(strFormat, value..., pszTail);
    return Formatted(strFormat, value..., pszTail);
}

TEST(FormatEstimateTest, NeverBelowTheWrittenLength)
{
    const char16_t *apszFlags[] = {u"", u"-", u"+", u"0", u" ", u"#", u"-#0+ "};
    const char16_t *apszWidths[] = {u"", u"5", u"40", u"*", u"700"};
    const char16_t *apszPrecisions[] = {u"", u".0", u".3", u".40", u".*"};
    const char16_t *apszConversions[] = {u"d", u"i", u"ld", u"I64d", u"lld", u"u", u"x", u"X", u"o", u"hd", u"c", u"C",
                                         u"s", u"S", u"hs", u"ls", u"f", u"e", u"E", u"g", u"G", u"p", u"I64x"};
    const WCHAR *apszTexts[] = {u"", u"x", u"0123456789012345678901234567890123456789012345678901234567890123456789"};
    const char *apszBytes[] = {"", "y", "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz"};
    const double adValues[] = {0.0, -1.5, 123456789.125, 1e300, -DBL_MAX, 1e-300};
    const int64_t anValues[] = {0, -1, INT32_MIN, INT64_MIN, INT64_MAX};

    STCheck check;
    for (const char16_t *pszFlags : apszFlags)
        for (const char16_t *pszWidth : apszWidths)
            for (const char16_t *pszPrecision : apszPrecisions)
                for (const char16_t *pszConversion : apszConversions) {
                    std::u16string strFormat = std::u16string(u"<%") + pszFlags + pszWidth + pszPrecision + pszConversion + u">";
                    const int nStars = (pszWidth[0] == u'*') + (pszPrecision[0] == u'.' && pszPrecision[1] == u'*');
                    const std::u16string strConversion(pszConversion);
                    const char16_t c = strConversion.back();
                    if (strConversion == u"s" || strConversion == u"ls") {
                        for (const WCHAR *psz : apszTexts)
                            CheckWithStars(check, strFormat, nStars, psz);
                    } else if (strConversion == u"S" || strConversion == u"hs") {
                        for (const char *psz : apszBytes)
                            CheckWithStars(check, strFormat, nStars, psz);
                    } else if (c == u'c' || c == u'C') {
                        CheckWithStars(check, strFormat, nStars, 0xE9);
                    } else if (c == u'f' || c == u'e' || c == u'E' || c == u'g' || c == u'G') {
                        for (double d : adValues)
                            CheckWithStars(check, strFormat, nStars, d);
                    } else if (c == u'p') {
                        CheckWithStars(check, strFormat, nStars, static_cast<const void *>(&check));
                    } else if (strConversion.find(u"64") != std::u16string::npos || strConversion == u"lld") {
                        for (int64_t n : anValues)
                            CheckWithStars(check, strFormat, nStars, n);
                    } else {
                        for (int64_t n : anValues)
                            CheckWithStars(check, strFormat, nStars, static_cast<int>(n));
                    }
                }
    EXPECT_GT(check.nChecked, 10000);
    EXPECT_TRUE(check.failures.empty()) << check.failures.size() << " formats, first " << check.failures.front();
}

TEST(FormatEstimateTest, KnownShortfallsAreStillWrittenWhole)
{
    /* A null 8-bit or explicitly sized text counts 1 but prints "(null)". */
    EXPECT_EQ(Estimate(u"%S", static_cast<const char *>(nullptr)), 1u);
    EXPECT_EQ(Estimate(u"%hs", static_cast<const char *>(nullptr)), 1u);
    EXPECT_EQ(Estimate(u"%ls", static_cast<const WCHAR *>(nullptr)), 1u);
    CXWideBuffer buf;
    buf.Format(u"%S|%hs|%ls", static_cast<const char *>(nullptr), static_cast<const char *>(nullptr),
               static_cast<const WCHAR *>(nullptr));
    EXPECT_EQ(std::u16string(buf.Text()), u"(null)|(null)|(null)");
    EXPECT_EQ(buf.Length(), 20);

    /* 1e308 with 400 decimals has 309 + 1 + 400 characters, beyond the estimate of 512. */
    EXPECT_EQ(Estimate(u"%.400f", 1e308), 512u);
    buf.Format(u"%.400f", 1e308);
    EXPECT_EQ(buf.Length(), 710);
    EXPECT_EQ(buf.CharAt(309), u'.');

    CXAnsiBuffer ansi;
    ansi.Format("%.400f|%S", 1e308, static_cast<const WCHAR *>(nullptr));
    EXPECT_EQ(ansi.Length(), 710 + 1 + 6);
}

/* The estimate reads conversions with the engine's grammar: a letter the engine prints as
 * itself takes no argument, a '*' after the flags is the width, and the text after either is
 * measured and formatted from its own argument.  Every printable letter, with and without size
 * marks, widths and precisions, is driven through both. */
TEST(FormatEstimateTest, EstimateAndEngineReadTheSameArguments)
{
    CXWideBuffer wide;
    wide.Format(u"%q%s", u"abc");
    EXPECT_EQ(std::u16string(wide.Text()), u"qabc");
    CXAnsiBuffer ansi;
    ansi.Format("%y%s", "abc");
    EXPECT_EQ(std::string(ansi.Text()), "yabc");
    wide.Format(u"%*-d|%s", 3, u"x");
    EXPECT_EQ(std::u16string(wide.Text()), u"-d|x");

    const char16_t *apszPrefixes[] = {u"", u"-5", u"#08.3", u"*", u".*", u"ll", u"I64", u"h", u"l", u"w", u"hh", u"z"};
    static const char16_t kszBoth[] = u"ab"; /* "ab" as UTF-16, "a" as 8-bit text */
    STCheck check;
    for (char16_t c = 0x21; c < 0x7F; ++c) {
        if (c == u'%' || c == u'n' || c == u'*' || c == u'.' || (c >= u'0' && c <= u'9'))
            continue;
        for (const char16_t *pszPrefix : apszPrefixes) {
            std::u16string strFormat = std::u16string(u"%") + pszPrefix + c + u"<%s>";
            std::u16string strPrefix(pszPrefix);
            const bool fStar = strPrefix.find(u'*') != std::u16string::npos;
            const bool fSized64 = strPrefix == u"ll" || strPrefix == u"I64" || strPrefix == u"z";
            std::u16string strOut;
            if (std::u16string(u"diouxX").find(c) != std::u16string::npos) {
                if (fSized64)
                    strOut = CheckAndFormat(check, strFormat, fStar, int64_t{-5});
                else
                    strOut = CheckAndFormat(check, strFormat, fStar, -5);
            } else if (std::u16string(u"eEfgGaA").find(c) != std::u16string::npos) {
                strOut = CheckAndFormat(check, strFormat, fStar, 2.5);
            } else if (c == u'p' || c == u's' || c == u'S') {
                strOut = CheckAndFormat(check, strFormat, fStar, static_cast<const void *>(kszBoth));
            } else if (c == u'c' || c == u'C') {
                strOut = CheckAndFormat(check, strFormat, fStar, 0x41);
            } else {
                strOut = CheckAndFormat(check, strFormat, fStar); /* no argument of its own */
            }
            EXPECT_NE(strOut.find(u"<tail>"), std::u16string::npos)
                << std::string(strFormat.begin(), strFormat.end()) << " -> " << std::string(strOut.begin(), strOut.end());
        }
    }
    EXPECT_GT(check.nChecked, 500);
    EXPECT_TRUE(check.failures.empty()) << check.failures.size() << " formats, first " << check.failures.front();
}

/* A growing output has a ceiling: formats whose text would pass it fail at once and leave the
 * buffer as it was, instead of allocating gigabytes. */
TEST(FormatEstimateTest, GrowingOutputsStopAtTheCeiling)
{
    const double dStart = ProcessCpuSeconds();
    CXWideBuffer wide;
    wide.Format(u"kept");
    wide.Format(u"%999999999d", 1);
    EXPECT_EQ(std::u16string(wide.Text()), u"kept");
    wide.Format(u"%*s", INT32_MAX, u"x");
    EXPECT_EQ(std::u16string(wide.Text()), u"kept");
    CXAnsiBuffer ansi;
    ansi.Format("kept");
    ansi.Format("%.999999999f", 1.0);
    EXPECT_EQ(std::string(ansi.Text()), "kept");
    EXPECT_LE(Estimate(u"%999999999d%999999999d%999999999d%999999999d%999999999d", 1, 2, 3, 4, 5), (16u << 20) + 1);
    EXPECT_LT(ProcessCpuSeconds() - dStart, 30.0); // gigabytes would take far longer
}

} // namespace
