/*
 * LCMapStringW's removal of non-spacing marks against a Python model, on every BMP unit
 * outside the surrogates: unicodedata.normalize('NFD', c) with the category-Mn characters
 * dropped, the unit kept whole when more than one character would remain or when the one left
 * lies outside the BMP (a few compatibility ideographs), so the text never grows.  Units that Python's
 * Unicode data does not know yet (category Cn: ICU's data may be newer) are left out.
 */
#include <windows.h>

#include "PythonOracle.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

const char kScript[] = R"(
import unicodedata, sys
out = []
for c in range(1, 0x10000):
    if 0xD800 <= c <= 0xDFFF:
        continue
    ch = chr(c)
    if unicodedata.category(ch) == 'Cn':
        out.append('-')
        continue
    kept = [x for x in unicodedata.normalize('NFD', ch) if unicodedata.category(x) != 'Mn']
    if len(kept) == 0:
        out.append('')
    elif len(kept) == 1 and ord(kept[0]) <= 0xFFFF:
        out.append('%x' % ord(kept[0]))
    else:
        out.append('%x' % c)
sys.stdout.write('\n'.join(out) + '\n')
)";

TEST(LCMapStringOracleTest, MarkRemovalAgreesWithPython)
{
    std::string out;
    ASSERT_TRUE(kptest::RunPython(kScript, "", out));
    std::istringstream in(out);
    std::string line;
    int nCompared = 0;
    int nMismatches = 0;
    for (char32_t c = 1; c <= 0xFFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        ASSERT_TRUE(std::getline(in, line)) << "python stopped at " << std::hex << c;
        if (line == "-")
            continue;
        const char16_t src = static_cast<char16_t>(c);
        char16_t dst[2] = {0xFFFF, 0xFFFF};
        const int n = LCMapStringW(1036, NORM_IGNORENONSPACE, &src, 1, dst, 2);
        const std::u16string got(dst, n > 0 ? static_cast<size_t>(n) : 0);
        std::u16string expected;
        if (!line.empty())
            expected.push_back(static_cast<char16_t>(std::stoul(line, nullptr, 16)));
        ++nCompared;
        if (got != expected && ++nMismatches <= 20)
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c) << ": python " << line;
    }
    EXPECT_EQ(nMismatches, 0);
    EXPECT_GT(nCompared, 50000);
}

} // namespace
