/*
 * The machine's URL-encoding built-in (297) against Python's urllib.parse.quote with nothing
 * kept safe, on a thousand random byte texts: each byte travels as one 16-bit unit (never NUL,
 * which ends the text the machine is handed).
 */
#include "VmTestEnvironment.h"
#include "kpvmlang.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// The fixed seed repeats the same texts on every run, and "-" stands in for an empty field so that
// each line still splits into two words.
const char *const kOracleScript = R"PY(
import random, urllib.parse
rng = random.Random(297)
for _ in range(1000):
    data = bytes(rng.randrange(1, 256) for _ in range(rng.randrange(0, 48)))
    print(data.hex() or '-', urllib.parse.quote(data, safe='') or '-')
)PY";

std::string RunOracle()
{
    // The script travels in the environment because the shell does not parse an expanded
    // "$KP_ORACLE" again, so its quotes and line breaks need no escaping.
    setenv("KP_ORACLE", kOracleScript, 1);
    FILE *pPipe = popen("/usr/bin/python3 -c \"$KP_ORACLE\"", "r");
    if (!pPipe)
        return {};
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pPipe)) > 0)
        output.append(buffer, n);
    pclose(pPipe);
    return output;
}

class BuiltinOracleTest : public VmTest {};

TEST_F(BuiltinOracleTest, UrlEncodingAgreesWithPython)
{
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "no /usr/bin/python3";
    KpVmLangControl lang;
    ASSERT_TRUE(lang.Bind(Vm().hVM));
    std::istringstream lines(RunOracle());
    std::string hex, expected;
    int nCases = 0;
    while (lines >> hex >> expected) {
        std::u16string text;
        // Two hex digits make one unit: "e9" becomes the single unit 0x00E9.
        if (hex != "-")
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                text.push_back(char16_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
        if (expected == "-")
            expected.clear();
        // The longest text is 47 bytes, at most 141 units once each becomes "%XX", so 512 leaves
        // room for the terminator.
        WCHAR answer[512] = {};
        ASSERT_EQ(1, lang.RunBuiltin(297, text.c_str(), answer, 512)) << hex;
        EXPECT_EQ(std::u16string(expected.begin(), expected.end()), std::u16string(answer)) << hex;
        ++nCases;
    }
    // Without this count, an oracle that printed nothing or stopped early would pass, since the
    // loop would simply compare fewer cases.
    EXPECT_EQ(1000, nCases);
}

} // namespace
