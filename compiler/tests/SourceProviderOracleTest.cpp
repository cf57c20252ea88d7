/*
 * The file provider against Python's codecs: generated UTF-16, UTF-8 (behind its byte-order
 * mark) and code-page-1252 files, with surrogate pairs and multi-byte characters straddling the
 * provider's 4096-byte reads, lone surrogates and malformed UTF-8, read through
 * reads of varying capacity, give the UTF-8 that Python's decoders give (errors replaced by
 * U+FFFD), behind the marker line and before the final CR LF.
 */
#include "frontend/SourceProvider.h"

#include "FileFixture.h"
#include "PythonOracle.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

std::string ReadAll(IXTextProvider &provider, std::mt19937 &rng)
{
    std::string s;
    char buffer[9000];
    std::uniform_int_distribution<int> capacity(4, 8192);
    for (int i = 0; i < 100000; i++) {
        const int nCapacity = capacity(rng);
        const int n = provider.Read(buffer, nCapacity);
        EXPECT_LE(n, nCapacity);
        if (n <= 0)
            break;
        s.append(buffer, size_t(n));
    }
    return s;
}

/* Python's decoding of the file (without its mark), as UTF-8.  "kp-cp1252" is code page 1252
 * with its five undefined bytes mapped to the code points of the same value, as the platform
 * maps them. */
std::string Decoded(const std::string &sBytes, const char *pszCodec)
{
    /* "kp-utf-8": UTF-8 whose every byte of a malformed sequence is one U+FFFD (resumed one
     * byte on), as the scanner's decoder takes them. */
    const std::string sCodec = pszCodec;
    const std::string sDecode = sCodec == "kp-cp1252"
                                    ? "''.join(chr(c) if c in (0x81, 0x8D, 0x8F, 0x90, 0x9D) else bytes([c]).decode('cp1252') for c in b)"
                                : sCodec == "kp-utf-8" ? "b.decode('utf-8', errors='kp_per_byte')"
                                                       : "b.decode('" + sCodec + "', errors='replace')";
    const std::string sScript = "import codecs, sys\n"
                                "codecs.register_error('kp_per_byte', lambda e: ('\\ufffd', e.start + 1))\n"
                                "b = open(sys.argv[1], 'rb').read()\n"
                                "sys.stdout.buffer.write((" + sDecode + ").encode('utf-8'))\n";
    std::string sOut;
    EXPECT_TRUE(kptest::RunPython(sScript, sBytes, sOut));
    return sOut;
}

using SourceProviderOracleTest = FileFixture;

} // namespace

TEST_F(SourceProviderOracleTest, Utf16AndCp1252FilesDecodeAsPythonDoes)
{
    std::mt19937 rng(15);
    for (int nRound = 0; nRound < 6; nRound++) {
        /* UTF-16: BMP letters, pairs placed across the 4096-byte read boundary, lone halves. */
        std::u16string text;
        std::uniform_int_distribution<int> kind(0, 9);
        std::uniform_int_distribution<int> bmp(0x20, 0xD7FF);
        const size_t nUnits = 3000 + size_t(nRound) * 1500;
        while (text.size() < nUnits) {
            const int k = kind(rng);
            if (text.size() == 2046 || text.size() == 4094 || k == 0) {
                text += char16_t(0xD83D);
                text += char16_t(0xDE00 + (k & 0x3F));
            } else if (k == 1 && nRound % 2 == 1) {
                text += char16_t(0xDC00 + k); /* a lone low half */
            } else if (k == 2 && nRound % 3 == 2) {
                text += char16_t(0xD800);     /* a lone high half */
                text += u'x';
            } else {
                text += char16_t(bmp(rng));
            }
        }
        std::string sBytes;
        for (char16_t u : text) {
            sBytes += char(u & 0xFF);
            sBytes += char(u >> 8);
        }
        if (nRound == 5)
            sBytes += 'z'; /* an odd final byte */
        Put("u16.zz", std::string("\xFF\xFE", 2) + sBytes);
        CXFileTextProvider provider;
        ASSERT_TRUE(provider.SetMarker(u"MARK"));
        ASSERT_EQ(provider.Open(Dev(u"u16.zz").c_str(), nullptr, nullptr), 1);
        EXPECT_EQ(ReadAll(provider, rng), "MARK\r\n" + Decoded(sBytes, "utf-16-le") + "\r\n") << "round " << nRound;

        /* 1252: every byte value but NUL, the undefined ones included. */
        std::string s1252;
        std::uniform_int_distribution<int> byte(1, 255);
        for (size_t i = 0; i < nUnits; i++)
            s1252 += char(byte(rng));
        Put("cp.zz", s1252);
        CXFileTextProvider cp;
        ASSERT_EQ(cp.Open(Dev(u"cp.zz").c_str(), nullptr, nullptr), 1);
        EXPECT_EQ(ReadAll(cp, rng), Decoded(s1252, "kp-cp1252") + "\r\n") << "round " << nRound;

        /* UTF-8 behind its byte-order mark: characters of one to four bytes, some across the
         * 4096-byte reads, and malformed bytes (lone continuations, bytes no sequence starts
         * with, surrogates, overlong forms, a sequence cut short, at the very end too). */
        std::string sUtf8;
        static const char *const kapszBad[] = {"\x80", "\xBF", "\xF8", "\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xE2\x82x", "\xF0\x9F"};
        std::uniform_int_distribution<int> size(1, 4);
        while (sUtf8.size() < nUnits * 2) {
            const int k = kind(rng);
            if (k == 0 && nRound > 0) {
                sUtf8 += kapszBad[size_t(bmp(rng)) % 8];
                continue;
            }
            switch (size(rng)) {
            case 1: sUtf8 += char(0x20 + bmp(rng) % 0x5F); break;
            case 2: sUtf8 += "\xC3\xA9"; break;
            case 3: sUtf8 += "\xE2\x82\xAC"; break;
            default: sUtf8 += "\xF0\x9F\x98\x80"; break;
            }
        }
        if (nRound == 5)
            sUtf8 += "\xE2\x82"; /* cut short by the end of the file */
        Put("u8.zz", "\xEF\xBB\xBF" + sUtf8);
        CXFileTextProvider u8;
        ASSERT_EQ(u8.Open(Dev(u"u8.zz").c_str(), nullptr, nullptr), 1);
        EXPECT_TRUE(u8.bUtf8());
        EXPECT_EQ(ReadAll(u8, rng), Decoded(sUtf8, "kp-utf-8") + "\r\n") << "round " << nRound;
    }
}
