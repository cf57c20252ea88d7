/*
 * The single-byte, double-byte and UTF-7 code pages against Python 3's codecs.
 *
 * Every byte of each single-byte code page and every lead/trail pair of each double-byte one is
 * decoded by Python and by the engine, and each character Python finds is encoded back by
 * both.  Where Python leaves a byte of 0x80-0x9F undefined the device reads the code point of
 * the same value, so the oracle expects that.  UTF-7 has several valid encodings of one text,
 * so it is checked both ways round: the engine decodes what Python encodes, and Python decodes
 * what the engine encodes, back to the same text.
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

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Drives MultiByteToWideChar and WideCharToMultiByte through the wrappers Decode and Encode and
// holds their results against what a Python child process prints. Two kinds of data cross over:
// hex tables with one line per code, which RunTable fetches and the first test parses, and raw
// UTF-16LE or encoded bytes of texts from GenerateText. One test needs no Python and checks that
// the engine agrees with itself. The random generators have fixed seeds, so a failure comes back
// on the next run.
extern char **environ;

namespace {

using kptest::kPython;
using kptest::RunPython;

// Two digits make one byte, so "8140" gives 0x81 0x40. Writing the bound as i + 1 < size keeps an
// empty string from wrapping below zero and drops an odd last digit. A "-" from the table would
// come out empty, so callers test for it first.
std::string FromHex(const std::string &hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The bytes are taken in the host's order while the Python side writes UTF-16LE, so the two match
// on a little-endian host: 41 00 becomes U+0041.
std::u16string Utf16FromBytes(const std::string &bytes)
{
    return std::u16string(reinterpret_cast<const char16_t *>(bytes.data()), bytes.size() / 2);
}

std::string Utf16Bytes(const std::u16string &text)
{
    return std::string(reinterpret_cast<const char *>(text.data()), text.size() * 2);
}

/* Decodes with MB_ERR_INVALID_CHARS (flags 0 for UTF-7); nullopt-like: ok false on failure. */
std::u16string Decode(UINT uCodePage, DWORD dwFlags, const std::string &src, bool &fOk)
{
    // The first call asks for the length and the second fills a buffer of just that size. The
    // source length is passed explicitly, so the byte 00 is converted like the others instead of
    // ending the text.
    int cch = MultiByteToWideChar(uCodePage, dwFlags, src.data(), static_cast<int>(src.size()), nullptr, 0);
    // A length of zero counts as failure, and the result is then empty.
    fOk = cch > 0;
    std::u16string out(cch > 0 ? cch : 0, u'\0');
    if (cch > 0)
        MultiByteToWideChar(uCodePage, dwFlags, src.data(), static_cast<int>(src.size()), &out[0], cch);
    return out;
}

// On failure the result is empty, which cannot equal the non-empty bytes a caller expects. The
// default character stays null because code page 65000 refuses one.
std::string Encode(UINT uCodePage, const std::u16string &src)
{
    int cb = WideCharToMultiByte(uCodePage, 0, src.data(), static_cast<int>(src.size()), nullptr, 0, nullptr, nullptr);
    std::string out(cb > 0 ? cb : 0, '\0');
    if (cb > 0)
        WideCharToMultiByte(uCodePage, 0, src.data(), static_cast<int>(src.size()), &out[0], cb, nullptr, nullptr);
    return out;
}

// One code page under both its names: the engine's number and Python's codec name.
struct Family {
    UINT uCodePage;
    const char *pszPython;
    // Selects the lead/trail pairs in the table script, and turns off the rule that undefined
    // bytes of 0x80-0x9F map to themselves.
    bool fDoubleByte;
};

// Code page 932 is absent because its comparison needs a script of its own, which swaps in the IBM
// duplicates; here it is in the self-checked list.
const Family kFamilies[] = {
    {437, "cp437", false},          {874, "cp874", false},          {1250, "cp1250", false},
    {1251, "cp1251", false},        {1253, "cp1253", false},        {1254, "cp1254", false},
    {1255, "cp1255", false},        {1256, "cp1256", false},        {1257, "cp1257", false},
    {1258, "cp1258", false},        {28592, "iso8859_2", false},    {28593, "iso8859_3", false},
    {28594, "iso8859_4", false},    {28595, "iso8859_5", false},    {28596, "iso8859_6", false},
    {28597, "iso8859_7", false},    {28598, "iso8859_8", false},    {28599, "iso8859_9", false},
    {28600, "iso8859_10", false},   {28601, "iso8859_11", false},   {28603, "iso8859_13", false},
    {28604, "iso8859_14", false},   {28605, "iso8859_15", false},   {28606, "iso8859_16", false},
    {936, "gbk", true},             {949, "cp949", true},           {950, "cp950", true},
    {1361, "johab", true},
};

/* Every double-byte page is also checked to be consistent with itself. */
const Family kSelfChecked[] = {
    {932, "cp932", true},
    {950, "cp950", true},
    {1361, "johab", true},
};

/* One line per code: "<bytes hex> <UTF-16LE hex or -> <Python's encoding of it, hex or ->". */
const char kTableScript[] =
    "import sys\n"
    "name, dbcs = sys.argv[2], sys.argv[3] == '1'\n"
    "codes = [bytes([b]) for b in range(256)]\n"
    "if dbcs: codes += [bytes([l, t]) for l in range(0x81, 0xFF) for t in range(0x30, 0xFF)]\n"
    "out = []\n"
    "for c in codes:\n"
    "    try:\n"
    "        u = c.decode(name)\n"
    "    except UnicodeDecodeError:\n"
    "        out.append('%s - -' % c.hex())\n"
    "        continue\n"
    "    if len(u) != 1 and len(c) == 2: continue\n"
    "    try: e = u.encode(name).hex()\n"
    "    except UnicodeEncodeError: e = '-'\n"
    "    out.append('%s %s %s' % (c.hex(), u.encode('utf-16-le').hex(), e))\n"
    "print('\\n'.join(out))\n";

// The two extra arguments must be appended before the table script runs, since its second line
// reads them as argv[2] and argv[3]. The input is empty because the script builds its codes
// itself.
bool RunTable(const Family &f, std::string &table)
{
    std::string script = std::string(kTableScript);
    // The codec name and the kind travel as arguments after the input file.
    std::string wrapped = "import sys\nsys.argv += ['" + std::string(f.pszPython) + "', '" +
                          (f.fDoubleByte ? "1" : "0") + "']\n" + script;
    return RunPython(wrapped, "", table);
}

TEST(CodePageFamiliesOracleTest, EveryCodeAgreesWithPython)
{
    for (const Family &f : kFamilies) {
        SCOPED_TRACE(::testing::Message() << "code page " << f.uCodePage);
        std::string table;
        ASSERT_TRUE(RunTable(f, table));
        std::istringstream lines(table);
        std::string codeHex, wideHex, encodedHex;
        int cCodes = 0, cDiffers = 0;
        // The script prints "-" for a missing field, so each line has three words and the reading
        // stays in step.
        while (lines >> codeHex >> wideHex >> encodedHex) {
            ++cCodes;
            std::string code = FromHex(codeHex);
            bool fOk = false;
            std::u16string mine = Decode(f.uCodePage, MB_ERR_INVALID_CHARS, code, fOk);
            if (wideHex == "-") {
                uint8_t b = static_cast<uint8_t>(code[0]);
                // For example, byte 0x81 of code page 1250 must decode to U+0081, and U+0081 must
                // encode back to 0x81.
                if (code.size() == 1 && !f.fDoubleByte && b >= 0x80 && b <= 0x9F) {
                    // Undefined in 0x80-0x9F: the code point of the same value, both ways.
                    if ((!fOk || mine != std::u16string(1, static_cast<char16_t>(b)) ||
                         Encode(f.uCodePage, mine) != code) &&
                        cDiffers++ < 10)
                        ADD_FAILURE() << "undefined byte " << codeHex;
                    continue;
                }
                // The counter stands last in the condition, so it grows at real differences alone.
                // The first ten are printed and the rest still counted for the check after the
                // loop.
                if (code.size() == 2 && fOk && cDiffers++ < 10)
                    ADD_FAILURE() << "Python leaves " << codeHex << " undefined";
                // A single byte that Python rejects on a double-byte page is not judged: it may be
                // a bare lead byte, or one the engine defines, as 0x80 on 936.
                if (code.size() == 1 && !f.fDoubleByte && fOk && cDiffers++ < 10)
                    ADD_FAILURE() << "Python leaves byte " << codeHex << " undefined";
                continue;
            }
            std::u16string wide = Utf16FromBytes(FromHex(wideHex));
            if ((!fOk || mine != wide) && cDiffers++ < 10)
                ADD_FAILURE() << "decoding " << codeHex;
            // The expected bytes are Python's encoding, not the code just decoded, because two
            // codes may share one character.
            if (encodedHex != "-" && Encode(f.uCodePage, wide) != FromHex(encodedHex) && cDiffers++ < 10)
                ADD_FAILURE() << "encoding the character of " << codeHex << ": Python gives " << encodedHex;
        }
        // The script prints a line for each of the 256 single bytes, defined or not, so fewer
        // means a truncated table.
        EXPECT_GE(cCodes, 256);
        EXPECT_EQ(cDiffers, 0);
    }
}

// Surrogates are added as whole pairs, so the text has no lone one, which UTF-7 could not carry
// back. The length may pass n by up to eight units, when the nine-unit run of punctuation is added
// at n - 1. That run holds "+" and "-", which open and close UTF-7's encoded stretches.
std::u16string GenerateText(std::mt19937 &rng, size_t n)
{
    std::u16string text;
    while (text.size() < n) {
        switch (rng() % 5) {
        case 0: text.push_back(static_cast<char16_t>(0x20 + rng() % 0x5F)); break;
        case 1: text.push_back(static_cast<char16_t>(0xA0 + rng() % 0x3000)); break;
        case 2: text.push_back(static_cast<char16_t>(0x4E00 + rng() % 0x5000)); break;
        case 3: text.append(u"+-\r\n\t ~\\!"); break;
        default:
            text.push_back(static_cast<char16_t>(0xD800 + rng() % 0x400));
            text.push_back(static_cast<char16_t>(0xDC00 + rng() % 0x400));
            break;
        }
    }
    return text;
}

TEST(CodePageFamiliesOracleTest, SelfCheckedCodePagesRoundTrip)
{
    for (const Family &f : kSelfChecked) {
        SCOPED_TRACE(::testing::Message() << "code page " << f.uCodePage);
        int cCodes = 0, cDiffers = 0;
        for (int l = 0x81; l < 0xFF; ++l) {
            for (int t = 0x30; t < 0xFF; ++t) {
                std::string code{static_cast<char>(l), static_cast<char>(t)};
                bool fOk = false;
                std::u16string wide = Decode(f.uCodePage, MB_ERR_INVALID_CHARS, code, fOk);
                // Pairs that read as two characters are skipped: on 932, A1 41 is a half-width
                // mark followed by "A".
                if (!fOk || wide.size() != 1)
                    continue;
                ++cCodes;
                // Characters are compared rather than bytes, since a duplicate code may encode
                // back to its twin. If encoding fails, the second decoding is empty and counts as
                // a difference.
                std::u16string again = Decode(f.uCodePage, MB_ERR_INVALID_CHARS, Encode(f.uCodePage, wide), fOk);
                if (again != wide && cDiffers++ < 10)
                    ADD_FAILURE() << "round trip of " << std::hex << l << t;
            }
        }
        // Without this floor a page that decoded nothing would pass with no differences.
        EXPECT_GT(cCodes, 7000);
        EXPECT_EQ(cDiffers, 0);
    }
}

TEST(CodePageFamiliesOracleTest, Utf7BothWaysWithPython)
{
    std::mt19937 rng(65000);
    std::u16string text = GenerateText(rng, 20000);
    std::string pythonUtf7;
    ASSERT_TRUE(RunPython("import sys\n"
                          "data = open(sys.argv[1], 'rb').read().decode('utf-16-le', 'surrogatepass')\n"
                          "sys.stdout.buffer.write(data.encode('utf-7'))\n",
                          Utf16Bytes(text), pythonUtf7));
    bool fOk = false;
    // The flags are 0 because 65000 refuses MB_ERR_INVALID_CHARS.
    EXPECT_EQ(Decode(65000, 0, pythonUtf7, fOk), text);
    std::string mine = Encode(65000, text);
    std::string decoded;
    ASSERT_TRUE(RunPython("import sys\n"
                          "data = open(sys.argv[1], 'rb').read().decode('utf-7')\n"
                          "sys.stdout.buffer.write(data.encode('utf-16-le', 'surrogatepass'))\n",
                          mine, decoded));
    EXPECT_EQ(Utf16FromBytes(decoded), text);
}

/* Random texts through each code page: what the engine writes is what Python writes, with "?"
 * for a character the code page lacks (one for each UTF-16 unit, as the device counts them). */
TEST(CodePageFamiliesOracleTest, GeneratedTextsEncodeAsPython)
{
    // One generator serves the whole loop, so each page gets a different text, and reordering
    // kFamilies changes which text a page gets.
    std::mt19937 rng(2112);
    for (const Family &f : kFamilies) {
        SCOPED_TRACE(::testing::Message() << "code page " << f.uCodePage);
        std::u16string text = GenerateText(rng, 3000);
        std::string expected;
        // Python encodes one character at a time and accepts the bytes if they decode back to the
        // same character, so a one-way mapping becomes "?". A character above U+FFFF is one step
        // in Python but two UTF-16 units, hence two question marks.
        ASSERT_TRUE(RunPython("import sys, codecs\n"
                              "name = '" + std::string(f.pszPython) + "'\n"
                              "def enc(c):\n"
                              "    try:\n"
                              "        b = c.encode(name)\n"
                              "        if b.decode(name, 'replace') == c: return b\n"
                              "    except UnicodeEncodeError: pass\n"
                              "    o = ord(c)\n"
                              "    if " + std::string(f.fDoubleByte ? "False" : "True") + " and 0x80 <= o < 0xA0:\n"
                              "        try: bytes([o]).decode(name)\n"
                              "        except UnicodeDecodeError: return bytes([o])\n"
                              "    return b'?' * (2 if o > 0xFFFF else 1)\n"
                              "text = open(sys.argv[1], 'rb').read().decode('utf-16-le', 'surrogatepass')\n"
                              "sys.stdout.buffer.write(b''.join(enc(c) for c in text))\n",
                              Utf16Bytes(text), expected));
        std::string mine = Encode(f.uCodePage, text);
        size_t i = 0;
        while (i < mine.size() && i < expected.size() && mine[i] == expected[i])
            ++i;
        // The sizes need their own check: if the engine's output were a mere prefix of Python's, i
        // would reach mine.size() and the next check would pass.
        EXPECT_EQ(mine.size(), expected.size());
        EXPECT_EQ(i, mine.size()) << "first difference at byte " << i;
    }
}

} // namespace
