/*
 * The Windows-1252 byte mapping checked against Python's own cp1252 codec, byte by byte.
 *
 * Python leaves the five undefined bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) without a character;
 * the library maps them to the code points of the same value, so the oracle does the same for
 * the bytes its codec refuses.
 */
#include "TextCore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char kszPython[] = "/usr/bin/python3";

/* One line per byte 0..255: the code point in hexadecimal. */
const char kszOracleScript[] =
    "import sys\n"
    "for b in range(256):\n"
    "    try:\n"
    "        c = bytes([b]).decode('cp1252')\n"
    "    except UnicodeDecodeError:\n"
    "        c = chr(b)\n"
    "    print('%04X' % ord(c))\n";

std::vector<unsigned> PythonCp1252()
{
    std::vector<unsigned> codes;
    std::string command = std::string(kszPython) + " -c \"$KP_ORACLE_SCRIPT\"";
    setenv("KP_ORACLE_SCRIPT", kszOracleScript, 1);
    FILE *pPipe = popen(command.c_str(), "r");
    if (!pPipe)
        return codes;
    unsigned code;
    while (std::fscanf(pPipe, "%x", &code) == 1)
        codes.push_back(code);
    pclose(pPipe);
    return codes;
}

} // namespace

TEST(TextCoreOracle, Cp1252MatchesPython)
{
    std::vector<unsigned> expected = PythonCp1252();
    ASSERT_EQ(expected.size(), 256u) << "no answer from " << kszPython;
    for (unsigned b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(static_cast<unsigned>(wcCp1252ToUnicode(static_cast<BYTE>(b))), expected[b]);
    }
}

TEST(TextCoreOracle, UndefinedBytesKeepTheirValue)
{
    for (BYTE b : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_EQ(wcCp1252ToUnicode(b), static_cast<WCHAR>(b));
    EXPECT_EQ(wcCp1252ToUnicode(0x80), u'\u20ac');
    EXPECT_EQ(wcCp1252ToUnicode(0xE9), u'\u00e9');
}
