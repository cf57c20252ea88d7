/*
 * The setup build's Windows-1252 conversions against Python's cp1252 codec: bWideCharTo1252
 * agrees with the strict encoder on every UTF-16 unit outside the surrogates, and
 * n1252ToWideChar with the decoder on every byte (the five bytes the code page leaves
 * undefined, which Python refuses, give "?").
 */
#include "CharacterText.h"
#include "PythonOracle.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

const char kScript[] = R"(
import sys
for c in range(0x10000):
    if 0xD800 <= c <= 0xDFFF:
        continue
    try:
        print(c, chr(c).encode('cp1252')[0])
    except UnicodeEncodeError:
        print(c, -1)
for b in range(256):
    try:
        print(b, ord(bytes([b]).decode('cp1252')))
    except UnicodeDecodeError:
        print(b, -1)
)";

TEST(CharacterTextOracleTest, Cp1252ConversionsAgreeWithPython)
{
    std::string out;
    ASSERT_TRUE(kptest::RunPython(kScript, "", out));
    std::istringstream in(out);
    int nUnits = 0;
    int nMismatches = 0;
    for (long c = 0; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        long nUnit = 0;
        long nExpected = 0;
        ASSERT_TRUE(in >> nUnit >> nExpected);
        ASSERT_EQ(nUnit, c);
        BYTE b = 0;
        const BOOL bOk = kpsetup::bWideCharTo1252(static_cast<WCHAR>(c), &b);
        const long nGot = bOk ? b : -1;
        if (nGot != nExpected && ++nMismatches <= 10)
            ADD_FAILURE() << "U+" << std::hex << c << ": python " << nExpected << ", ours " << nGot;
        EXPECT_EQ(kpsetup::bIs1252Char(static_cast<WCHAR>(c)), bOk);
        ++nUnits;
    }
    EXPECT_EQ(nMismatches, 0);
    EXPECT_EQ(nUnits, 0x10000 - 0x800);
    for (int b = 0; b < 256; ++b) {
        long nByte = 0;
        long nExpected = 0;
        ASSERT_TRUE(in >> nByte >> nExpected);
        EXPECT_EQ(kpsetup::n1252ToWideChar(static_cast<BYTE>(b)), nExpected < 0 ? u'?' : nExpected) << b;
    }
}

} // namespace
