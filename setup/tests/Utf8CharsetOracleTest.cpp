/*
 * The setup build's UTF-8 encoders and decoders against Python's UTF-8 codec (surrogatepass, so
 * lone surrogates travel as their three-byte forms) on generated well-formed texts: ASCII, two-
 * and three-byte characters, pairs and lone surrogates mixed, of many lengths.
 */
#include "PythonOracle.h"
#include "Utf8Charset.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks the UTF-8 encoders and decoders against Python on random UTF-16 texts, lone surrogates
// included. The generator builds the texts, the test sends them to Python as one batch of hex
// lines, and each answer is then compared with the plain encoder's output. That output is the
// reference for the length and counted forms and the input of the three decoders, which must give
// the first text back.
std::u16string GenerateText(std::mt19937 &rng)
{
    std::u16string s;
    // May be 0, so the empty text is tested as well.
    const int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) {
        switch (rng() % 6) {
        case 0: s.push_back(static_cast<char16_t>(0x20 + rng() % 0x5F)); break;
        case 1: s.push_back(static_cast<char16_t>(0x80 + rng() % 0x780)); break;
        case 2: s.push_back(static_cast<char16_t>(0x800 + rng() % (0xD800 - 0x800))); break;
        case 3: s.push_back(static_cast<char16_t>(0xE000 + rng() % 0x2000)); break;
        case 4: {
            const char32_t c = 0x10000 + rng() % 0x100000;
            s.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            s.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            break;
        }
        default: s.push_back(static_cast<char16_t>(0xD800 + rng() % 0x800)); break; /* lone surrogate */
        }
    }
    /* Two lone surrogates side by side must not form a pair the encoder would join. */
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        // Any high surrogate followed by a low one is considered, the pairs of case 4 included.
        // About half lose their low unit to 'x', which leaves a lone high one; the others stay and
        // are encoded as one four-byte character.
        if (s[i] >= 0xD800 && s[i] <= 0xDBFF && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF && rng() % 2)
            s[i + 1] = u'x';
    }
    return s;
}

std::string Hex(const std::string &bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    // An empty text needs a visible mark: the answers are read word by word, so a blank line would
    // be skipped and shift all later ones.
    return out.empty() ? "-" : out;
}

/* Python reads lines of UTF-16LE hex and prints the UTF-8 hex of each. */
const char kScript[] = R"(
import sys
for line in open(sys.argv[1]):
    h = line.strip()
    units = bytes.fromhex('' if h == '-' else h)
    text = units.decode('utf-16-le', 'surrogatepass')
    out = text.encode('utf-8', 'surrogatepass').hex()
    print(out if out else '-')
)";

TEST(Utf8CharsetOracleTest, EncodersAndDecodersAgreeWithPython)
{
    std::mt19937 rng(27);
    std::vector<std::u16string> texts;
    std::string input;
    for (int i = 0; i < 400; ++i) {
        texts.push_back(GenerateText(rng));
        std::string le;
        for (char16_t c : texts.back()) {
            le.push_back(static_cast<char>(c & 0xFF));
            le.push_back(static_cast<char>(c >> 8));
        }
        input += Hex(le) + "\n";
    }
    std::string out;
    ASSERT_TRUE(kptest::RunPython(kScript, input, out));
    std::istringstream in(out);
    for (const std::u16string &text : texts) {
        std::string expectedHex;
        ASSERT_TRUE(in >> expectedHex);

        // Three bytes per unit is the worst case, as a pair takes four bytes for two units; one
        // more holds the terminator. The non-zero fill would expose a missing terminator.
        std::vector<char> buf(text.size() * 3 + 1, '\x5A');
        kpsetup::EncodeUtf8(buf.data(), text.c_str());
        const std::string encoded(buf.data());
        EXPECT_EQ(Hex(encoded), expectedHex);
        EXPECT_EQ(kpsetup::nUtf8LengthOfWide(text.c_str()), static_cast<int>(encoded.size()));
        std::vector<char> counted(encoded.size() + 4, '\x5A');
        EXPECT_EQ(kpsetup::nEncodeUtf8N(counted.data(), static_cast<int>(counted.size()), text.c_str(),
                                        static_cast<int>(text.size())),
                  static_cast<int>(encoded.size()));
        // Compared by count, because the bytes behind the counted output may still be fill.
        EXPECT_EQ(std::string(counted.data(), encoded.size()), encoded);

        /* Decoding gives the text back: the lone surrogates too, as their three-byte forms. */
        std::vector<WCHAR> wide(text.size() + 1, 0x5A5A);
        kpsetup::DecodeUtf8(wide.data(), static_cast<int>(wide.size()), encoded.c_str());
        EXPECT_TRUE(std::u16string(reinterpret_cast<char16_t *>(wide.data())) == text);
        std::vector<WCHAR> wideN(text.size() + 2, 0x5A5A);
        EXPECT_EQ(kpsetup::nDecodeUtf8N(wideN.data(), static_cast<int>(wideN.size()), encoded.c_str(),
                                        static_cast<int>(encoded.size())),
                  static_cast<int>(text.size()));
        // Writes over the buffer of the call before, so the comparison below sees the text as both
        // calls leave it. Neither count includes a terminator.
        EXPECT_EQ(kpsetup::DecodeUtf8Counted(wideN.data(), static_cast<int>(text.size()) + 1, encoded.c_str(),
                                             static_cast<int>(encoded.size())),
                  static_cast<int>(text.size()));
        EXPECT_TRUE(std::u16string(reinterpret_cast<char16_t *>(wideN.data()), text.size()) == text);
    }
}

} // namespace
