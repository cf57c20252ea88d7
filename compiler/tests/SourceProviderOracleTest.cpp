/*
 * The file provider against Python's codecs: generated UTF-16 and code-page-1252 files, with
 * surrogate pairs straddling the provider's 4096-byte reads and lone surrogates, read through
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
    const std::string sDecode = std::string(pszCodec) == "kp-cp1252"
                                    ? "''.join(chr(c) if c in (0x81, 0x8D, 0x8F, 0x90, 0x9D) else bytes([c]).decode('cp1252') for c in b)"
                                    : std::string("b.decode('") + pszCodec + "', errors='replace')";
    const std::string sScript = "import sys\nb = open(sys.argv[1], 'rb').read()\n"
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
    }
}
