/*
 * The library's UTF-8 converters against outside oracles on generated texts: Python's codec
 * with "surrogatepass" (which, like the library, gives a lone surrogate its 3-byte form), and
 * iconv on texts without lone surrogates (which iconv refuses).  Decoding is checked on
 * Python's well-formed output and on damaged input, where every ill-formed sequence must give
 * "?" and no byte of a well-formed neighbour may be lost.
 */
#include "Utf8Text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

/* Runs a shell command with a file as its input and answers its output. */
bool RunWithInput(const std::string &command, const std::string &input, std::string &output)
{
    char szIn[] = "/tmp/kpt_utf8_inXXXXXX";
    int fd = mkstemp(szIn);
    if (fd < 0)
        return false;
    bool fOk = write(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size());
    close(fd);
    std::string full = command + " < " + szIn;
    FILE *pPipe = fOk ? popen(full.c_str(), "r") : nullptr;
    if (pPipe != nullptr) {
        char buffer[65536];
        size_t cb;
        while ((cb = fread(buffer, 1, sizeof buffer, pPipe)) > 0)
            output.append(buffer, cb);
        fOk = pclose(pPipe) == 0;
    }
    unlink(szIn);
    return fOk && pPipe != nullptr;
}

std::u16string Generate(std::mt19937 &rng, size_t n, bool fLone)
{
    std::u16string text;
    while (text.size() < n) {
        switch (rng() % 6) {
        case 0: text.push_back(static_cast<char16_t>(1 + rng() % 0x7F)); break;
        case 1: text.push_back(static_cast<char16_t>(0x80 + rng() % 0x780)); break;
        case 2: text.push_back(static_cast<char16_t>(0x800 + rng() % 0xD000)); break;
        case 3: text.push_back(static_cast<char16_t>(0xE000 + rng() % 0x2000)); break;
        case 4:
            text.push_back(static_cast<char16_t>(0xD800 + rng() % 0x400));
            text.push_back(static_cast<char16_t>(0xDC00 + rng() % 0x400));
            break;
        default:
            if (fLone)
                text.push_back(static_cast<char16_t>(0xD800 + rng() % 0x800));
            break;
        }
    }
    return text;
}

std::string Encode(const std::u16string &text)
{
    std::string out(text.size() * 3 + 1, '\0');
    Utf16ToUtf8(&out[0], text.c_str());
    out.resize(strlen(out.c_str()));
    return out;
}

std::u16string Decode(const std::string &bytes)
{
    std::u16string out(bytes.size() + 2, u'\0');
    out.resize(Utf8ToUtf16Bytes(&out[0], static_cast<int>(out.size()), bytes.data(), static_cast<int>(bytes.size())));
    return out;
}

std::string Bytes(const std::u16string &text)
{
    return std::string(reinterpret_cast<const char *>(text.data()), text.size() * 2);
}

const char kPython[] = "/usr/bin/python3 -c \"$KP_ORACLE_SCRIPT\"";

TEST(Utf8TextOracle, EncodingAgreesWithPythonSurrogatepass)
{
    std::mt19937 rng(2142);
    std::u16string text = Generate(rng, 50000, true);
    setenv("KP_ORACLE_SCRIPT",
           "import sys\n"
           "sys.stdout.buffer.write(sys.stdin.buffer.read().decode('utf-16-le', 'surrogatepass')"
           ".encode('utf-8', 'surrogatepass'))\n",
           1);
    std::string expected;
    ASSERT_TRUE(RunWithInput(kPython, Bytes(text), expected));
    EXPECT_EQ(Encode(text), expected);
    EXPECT_EQ(Decode(expected), text);
    EXPECT_EQ(nUtf8SizeOfWide(text.c_str()), static_cast<int>(expected.size()));
    EXPECT_EQ(nWideSizeOfUtf8(expected.c_str()), static_cast<int>(text.size()));
}

TEST(Utf8TextOracle, EncodingAgreesWithIconv)
{
    std::mt19937 rng(65001);
    std::u16string text = Generate(rng, 50000, false);
    std::string expected;
    ASSERT_TRUE(RunWithInput("iconv -f UTF-16LE -t UTF-8", Bytes(text), expected));
    EXPECT_EQ(Encode(text), expected);
    std::string back;
    ASSERT_TRUE(RunWithInput("iconv -f UTF-8 -t UTF-16LE", expected, back));
    EXPECT_EQ(Bytes(Decode(expected)), back);
}

/* Damaged UTF-8: Python decodes with a handler that gives "?" for each ill-formed piece as
 * the library cuts it: a stray or surplus continuation byte alone, a sequence cut short up to
 * the byte that cuts it, 5- and 6-byte forms, overlong forms and values beyond U+10FFFF whole. */
TEST(Utf8TextOracle, DamagedInputAgreesWithAModel)
{
    std::mt19937 rng(8);
    std::string valid = Encode(Generate(rng, 20000, false));
    std::string damaged;
    const char *const kJunk[] = {"\x80", "\xC0\xAF", "\xF8\x88\x80\x80\x80", "\xF5\x80", "\xF4\x90\x80\x80", "\xE2\x82",
                                 "\xFF", "\xED\xA0\x80"};
    for (char c : valid) {
        if (rng() % 50 == 0)
            damaged += kJunk[rng() % (sizeof kJunk / sizeof kJunk[0])];
        damaged.push_back(c);
    }
    setenv("KP_ORACLE_SCRIPT",
           "import sys\n"
           "data = sys.stdin.buffer.read()\n"
           "out, i = [], 0\n"
           "LEN = [1]*128 + [0]*64 + [2]*32 + [3]*16 + [4]*8 + [5]*4 + [6]*4\n"
           "MIN = {2: 0x80, 3: 0x800, 4: 0x10000}\n"
           "while i < len(data):\n"
           "    b = data[i]; n = LEN[b]\n"
           "    if n == 0: out.append('?'); i += 1; continue\n"
           "    c = b & (0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01)[n - 1]; j = 1\n"
           "    while j < n and i + j < len(data) and data[i + j] & 0xC0 == 0x80:\n"
           "        c = (c << 6) | (data[i + j] & 0x3F); j += 1\n"
           "    i += j\n"
           "    if j < n or n > 4 or c < MIN.get(n, 0) or c > 0x10FFFF: out.append('?')\n"
           "    else: out.append(chr(c))\n"
           "sys.stdout.buffer.write(''.join(out).encode('utf-16-le', 'surrogatepass'))\n",
           1);
    std::string expected;
    ASSERT_TRUE(RunWithInput(kPython, damaged, expected));
    EXPECT_EQ(Bytes(Decode(damaged)), expected);
    // The well-formed neighbours of the junk survive: Python's own strict decoder agrees on
    // the valid text.
    setenv("KP_ORACLE_SCRIPT", "import sys\nsys.stdout.buffer.write(sys.stdin.buffer.read().decode('utf-8').encode('utf-16-le'))\n", 1);
    std::string clean;
    ASSERT_TRUE(RunWithInput(kPython, valid, clean));
    EXPECT_EQ(Bytes(Decode(valid)), clean);
}

} // namespace
