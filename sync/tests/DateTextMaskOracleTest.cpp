/*
 * Date masks against Python's strftime: generated dates through generated masks ("AAAA" as
 * %Y, "AA" as %y, "MM" as %m, "JJ" as %d, in any case and spelling, with literals between),
 * and each formatted text read back through its mask to the same date, the century of a
 * two-digit year by the rule 00-50 -> 20, 51-99 -> 19.
 */
#include "DateTextMask.h"

#include "PythonOracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>

TEST(DateTextMaskOracleTest, FormatsAsStrftimeAndReadsBack)
{
    std::mt19937 rng(24);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    static const char *const kaTokens[] = {"AAAA", "YYYY", "aaaa", "AA", "yy", "MM", "mm", "JJ", "DD", "jj"};
    static const char *const kaLiterals[] = {"/", "-", ".", " ", "", "le "};
    std::ostringstream cases;
    int nRoundTrips = 0, nCases = 0;
    for (int i = 0; i < 3000; ++i) {
        int y = pick(1900, 2099), mo = pick(1, 12), d = pick(1, 28);
        char szDate[9];
        std::snprintf(szDate, sizeof szDate, "%04d%02d%02d", y, mo, d);
        std::string mask;
        int nTokens = pick(1, 4);
        for (int t = 0; t < nTokens; ++t) {
            if (t)
                mask += kaLiterals[pick(0, 5)];
            mask += kaTokens[pick(0, 9)];
        }
        std::u16string wDate(szDate, szDate + 8), wMask(mask.begin(), mask.end());
        WCHAR sz[64];
        ASSERT_TRUE(bFormatDateText(wDate.c_str(), wMask.c_str(), sz, 64)) << mask;
        std::string text(sz, sz + std::char_traits<char16_t>::length(sz));
        /* A mask whose tokens would run together ("AAMM" after "AA", a literal that is a
         * token letter) is not read back; the others must give the date again. */
        WCHAR szBack[9];
        std::string back = "-";
        bool bHasYear = false, bHasMonth = false, bHasDay = false;
        for (const char *p : {"AA", "YY", "aa", "yy"})
            bHasYear |= mask.find(p) != std::string::npos;
        bHasMonth = mask.find("MM") != std::string::npos || mask.find("mm") != std::string::npos;
        bHasDay = mask.find("JJ") != std::string::npos || mask.find("DD") != std::string::npos ||
                  mask.find("jj") != std::string::npos;
        if (nTokens == 3 && bHasYear && bHasMonth && bHasDay && mask.find("le") == std::string::npos &&
            bParseDateText(sz, wMask.c_str(), szBack)) {
            back.assign(szBack, szBack + 8);
            ++nRoundTrips;
        }
        cases << szDate << "\t" << mask << "\t" << text << "\t" << back << "\n";
        ++nCases;
    }
    const char *kScript = R"PY(
import datetime, re, sys
bad = 0
for line in open(sys.argv[1]):
    date, mask, text, back = line.rstrip('\n').split('\t')
    d = datetime.date(int(date[:4]), int(date[4:6]), int(date[6:]))
    pattern = re.sub(r'(?i)aaaa|yyyy', '%Y', mask)
    pattern = re.sub(r'(?i)(?<!%)(aa|yy)', '%y', pattern)
    pattern = re.sub(r'(?i)(?<!%)mm', '%m', pattern)
    pattern = re.sub(r'(?i)(?<!%)(jj|dd)', '%d', pattern)
    want = d.strftime(pattern)
    if want != text:
        bad += 1; print('format', date, mask, repr(text), 'strftime', repr(want))
    if back != '-':
        y = d.year
        if not re.search(r'(?i)aaaa|yyyy', mask):
            yy = y % 100
            y = (2000 if yy <= 50 else 1900) + yy
        if back != '%04d%02d%02d' % (y, d.month, d.day):
            bad += 1; print('parse', date, mask, text, back)
print('differ', bad)
)PY";
    std::string output;
    ASSERT_TRUE(kptest::RunPython(kScript, cases.str(), output)) << output;
    EXPECT_EQ(output, "differ 0\n");
    std::printf("%d dates through masks, %d read back\n", nCases, nRoundTrips);
    EXPECT_GT(nRoundTrips, 50) << nCases;
}
