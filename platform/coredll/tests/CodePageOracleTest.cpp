/*
 * The code-page engine against an outside oracle: Python 3's codecs, on generated texts.
 * Python's cp1252 leaves the five undefined bytes undefined, so the oracle maps them to the
 * code points of the same value itself (as the device does); UTF-8 replacement follows the
 * same rule in both (one U+FFFD per maximal ill-formed subpart; a lone surrogate becomes
 * U+FFFD); code page 932 is compared over every single- and double-byte code.
 */
#include <windows.h>

#include "PythonOracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using kptest::kPython;
using kptest::RunPython;

std::string Utf16Bytes(const std::u16string &text)
{
    return std::string(reinterpret_cast<const char *>(text.data()), text.size() * 2);
}

std::u16string Utf16FromBytes(const std::string &bytes)
{
    return std::u16string(reinterpret_cast<const char16_t *>(bytes.data()), bytes.size() / 2);
}

std::u16string ToWide(UINT uCodePage, DWORD dwFlags, const std::string &src)
{
    int cch = MultiByteToWideChar(uCodePage, dwFlags, src.data(), static_cast<int>(src.size()), nullptr, 0);
    std::u16string out(cch, u'\0');
    if (cch > 0)
        MultiByteToWideChar(uCodePage, dwFlags, src.data(), static_cast<int>(src.size()), &out[0], cch);
    return out;
}

std::string ToBytes(UINT uCodePage, const std::u16string &src)
{
    int cb = WideCharToMultiByte(uCodePage, 0, src.data(), static_cast<int>(src.size()), nullptr, 0, nullptr, nullptr);
    std::string out(cb, '\0');
    if (cb > 0)
        WideCharToMultiByte(uCodePage, 0, src.data(), static_cast<int>(src.size()), &out[0], cb, nullptr, nullptr);
    return out;
}

/* A text mixing ASCII, Latin-1, the 0x80-0x9F row and its undefined code points, other BMP
 * characters, surrogate pairs and (when asked) lone surrogates. */
std::u16string GenerateText(std::mt19937 &rng, size_t n, bool fLoneSurrogates)
{
    const char16_t row[] = {0x20AC, 0x201A, 0x0192, 0x2026, 0x0160, 0x0178, 0x0081, 0x008D, 0x008F, 0x0090, 0x009D, 0x0080};
    std::u16string text;
    while (text.size() < n) {
        switch (rng() % 7) {
        case 0: text.push_back(static_cast<char16_t>(0x20 + rng() % 0x5F)); break;
        case 1: text.push_back(static_cast<char16_t>(0xA0 + rng() % 0x60)); break;
        case 2: text.push_back(row[rng() % (sizeof row / sizeof row[0])]); break;
        case 3: text.push_back(static_cast<char16_t>(0x100 + rng() % 0xD700)); break;
        case 4: text.push_back(static_cast<char16_t>(0xE000 + rng() % 0x2000)); break;
        case 5:
            text.push_back(static_cast<char16_t>(0xD800 + rng() % 0x400));
            text.push_back(static_cast<char16_t>(0xDC00 + rng() % 0x400));
            break;
        default:
            if (fLoneSurrogates)
                text.push_back(static_cast<char16_t>(0xD800 + rng() % 0x800));
            break;
        }
    }
    return text;
}

const char kPreamble[] =
    "import sys, codecs\n"
    "UNDEFINED = {0x81, 0x8D, 0x8F, 0x90, 0x9D}\n"
    "codecs.register_error('kp_same', lambda e: (chr(e.object[e.start]), e.start + 1))\n"
    "def kp_default(e):\n"
    "    c = e.object[e.start]\n"
    "    return (bytes([ord(c)]) if ord(c) in UNDEFINED else b'?', e.start + 1)\n"
    "codecs.register_error('kp_default', kp_default)\n"
    "codecs.register_error('kp_fffd', lambda e: (b'\\xef\\xbf\\xbd' * (e.end - e.start), e.end))\n"
    "data = open(sys.argv[1], 'rb').read()\n"
    "out = sys.stdout.buffer\n";

TEST(CodePageOracleTest, Cp1252DecodesEveryByteAsPython)
{
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes.push_back(static_cast<char>(b));
    std::string expected;
    ASSERT_TRUE(RunPython(std::string(kPreamble) +
                              "out.write(data.decode('cp1252', 'kp_same').encode('utf-16-le'))\n",
                          bytes, expected));
    EXPECT_EQ(ToWide(1252, 0, bytes), Utf16FromBytes(expected));
}

TEST(CodePageOracleTest, Cp1252EncodesAsPython)
{
    std::mt19937 rng(1252);
    std::u16string text = GenerateText(rng, 20000, true);
    std::string expected;
    // Python would give one '?' for a surrogate pair; the device replaces each unit.
    ASSERT_TRUE(RunPython(std::string(kPreamble) +
                              "text = data.decode('utf-16-le', 'surrogatepass')\n"
                              "out.write(b''.join(c.encode('cp1252', 'kp_default') if c < '\\U00010000' else b'?' b'?'"
                              " for c in text))\n",
                          Utf16Bytes(text), expected));
    EXPECT_EQ(ToBytes(1252, text), expected);
}

TEST(CodePageOracleTest, Utf8DecodesAsPython)
{
    std::mt19937 rng(65001);
    std::string bytes;
    std::u16string sample = GenerateText(rng, 4000, false);
    std::string valid = ToBytes(CP_UTF8, sample);
    // Valid text with damage: random bytes, dropped bytes, truncations.
    for (size_t i = 0; i < valid.size(); ++i) {
        unsigned r = rng() % 40;
        if (r == 0)
            bytes.push_back(static_cast<char>(0x80 + rng() % 0x80));
        else if (r == 1)
            continue;
        bytes.push_back(valid[i]);
    }
    std::string expected;
    ASSERT_TRUE(RunPython(std::string(kPreamble) +
                              "out.write(data.decode('utf-8', 'replace').encode('utf-16-le', 'surrogatepass'))\n",
                          bytes, expected));
    EXPECT_EQ(ToWide(CP_UTF8, 0, bytes), Utf16FromBytes(expected));
}

TEST(CodePageOracleTest, Utf8EncodesAsPython)
{
    std::mt19937 rng(8);
    std::u16string text = GenerateText(rng, 20000, true);
    std::string expected;
    ASSERT_TRUE(RunPython(std::string(kPreamble) +
                              "out.write(data.decode('utf-16-le', 'surrogatepass').encode('utf-8', 'kp_fffd'))\n",
                          Utf16Bytes(text), expected));
    EXPECT_EQ(ToBytes(CP_UTF8, text), expected);
}

/* Every code of code page 932 against Python's: one line per single byte and per lead/trail
 * pair, "<bytes hex> <UTF-16LE hex or -> <expected encoding of the character, hex or ->".
 * Characters with two codes, a NEC-selected one (lead ED/EE) and an IBM one (lead FA-FC), are
 * encoded to the IBM code by the device (and by iconv's CP932); Python's codec picks the NEC
 * code, so the oracle swaps in the IBM duplicate. */
TEST(CodePageOracleTest, Cp932AgreesWithPythonOnEveryCode)
{
    std::string table;
    ASSERT_TRUE(RunPython(std::string(kPreamble) +
                              "codes = [bytes([b]) for b in range(256)]\n"
                              "codes += [bytes([l, t]) for l in list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))"
                              " for t in range(0x40, 0xFD) if t != 0x7F]\n"
                              "ibm = {}\n"
                              "for c in codes:\n"
                              "    if len(c) == 2 and c[0] >= 0xFA:\n"
                              "        try: ibm.setdefault(c.decode('cp932'), c.hex())\n"
                              "        except UnicodeDecodeError: pass\n"
                              "for c in codes:\n"
                              "    try:\n"
                              "        u = c.decode('cp932')\n"
                              "    except UnicodeDecodeError:\n"
                              "        if len(c) == 2: out.write(('%s - -\\n' % c.hex()).encode())\n"
                              "        continue\n"
                              "    try: e = u.encode('cp932').hex()\n"
                              "    except UnicodeEncodeError: e = '-'\n"
                              "    if e[:2] in ('ed', 'ee') and u in ibm: e = ibm[u]\n"
                              "    out.write(('%s %s %s\\n' % (c.hex(), u.encode('utf-16-le').hex(), e)).encode())\n",
                          "", table));
    std::istringstream lines(table);
    std::string codeHex, wideHex, encodedHex;
    int cCodes = 0, cDecodeDiffers = 0, cEncodeDiffers = 0;
    auto fromHex = [](const std::string &hex) {
        std::string bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        return bytes;
    };
    while (lines >> codeHex >> wideHex >> encodedHex) {
        ++cCodes;
        std::string code = fromHex(codeHex);
        int cch = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, code.data(), static_cast<int>(code.size()), nullptr, 0);
        if (wideHex == "-") {
            if (cch != 0 && cDecodeDiffers++ < 10)
                ADD_FAILURE() << "Python leaves " << codeHex << " undefined";
            continue;
        }
        std::u16string wide = Utf16FromBytes(fromHex(wideHex));
        if (ToWide(932, MB_ERR_INVALID_CHARS, code) != wide && cDecodeDiffers++ < 10)
            ADD_FAILURE() << "decoding " << codeHex;
        if (encodedHex != "-" && ToBytes(932, wide) != fromHex(encodedHex) && cEncodeDiffers++ < 10)
            ADD_FAILURE() << "encoding the character of " << codeHex << ": Python gives " << encodedHex;
    }
    EXPECT_GT(cCodes, 10000);
    EXPECT_EQ(cDecodeDiffers, 0);
    EXPECT_EQ(cEncodeDiffers, 0);
}

} // namespace
