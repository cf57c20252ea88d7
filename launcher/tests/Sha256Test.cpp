/*
 * SHA-256 against Python's hashlib: every length from 0 to 300 bytes (each padding case around
 * the 56- and 64-byte boundaries), a file of several MB read through the device's file
 * functions, and the reader of published digest texts.
 */
#include "LauncherFixture.h"
#include "Sha256.h"

#include "PythonOracle.h"

#include <random>
#include <sstream>

namespace {

// Writes two lower-case digits for each byte, high half first, so 0x9F becomes "9f". This is the
// form hexdigest prints, which lets the tests compare plain strings.
std::string Hex(const uint8_t ab[32])
{
    static const char k[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 32; ++i) {
        s += k[ab[i] >> 4];
        s += k[ab[i] & 15];
    }
    return s;
}

// A fixed seed gives the same bytes on every run, so a failing length can be reproduced.
std::string RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = static_cast<char>(rng());
    return s;
}

TEST(Sha256, AgreesWithHashlibForEveryShortLength)
{
    std::string data = RandomBytes(300, 11);
    std::string out;
    // One Python run prints 301 digests, one line per length from 0 to 300. The loop below has to
    // read them in that order to stay in step.
    ASSERT_TRUE(kptest::RunPython("import hashlib,sys\nd=open(sys.argv[1],'rb').read()\n"
                                  "for n in range(301): print(hashlib.sha256(d[:n]).hexdigest())\n",
                                  data, out));
    std::istringstream lines(out);
    for (size_t n = 0; n <= 300; ++n) {
        std::string expected;
        std::getline(lines, expected);
        uint8_t ab[32];
        CXSha256 sha;
        /* Fed in two uneven pieces, so that the buffering is crossed too. */
        sha.Update(data.data(), n / 3);
        // For n = 100 the pieces are 33 and 67 bytes: the second fills the 64-byte block begun by
        // the first and leaves 36 over. For n below 3 the first piece is empty.
        sha.Update(data.data() + n / 3, n - n / 3);
        sha.Final(ab);
        EXPECT_EQ(Hex(ab), expected) << n;
    }
}

class Sha256FileTest : public LauncherFixture {};

TEST_F(Sha256FileTest, AFileOfSeveralMegabytes)
{
    // The 17 bytes beyond 5 MB leave a partial block at the end, as 5 MB is a multiple of 64.
    std::string data = RandomBytes(5 * 1024 * 1024 + 17, 12);
    PutFile("\\App\\big.cab", data);
    std::string expected;
    ASSERT_TRUE(kptest::RunPython("import hashlib,sys\nprint(hashlib.sha256(open(sys.argv[1],'rb').read()).hexdigest())\n",
                                  data, expected));
    uint8_t ab[32];
    ASSERT_TRUE(bSha256File(u"\\App\\big.cab", ab));
    // Python's print ends the digest with a newline, so one is added here.
    EXPECT_EQ(Hex(ab) + "\n", expected);
    EXPECT_FALSE(bSha256File(u"\\App\\missing.cab", ab));
}

TEST(Sha256, DigestTexts)
{
    const std::string kHex = "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08";
    struct {
        std::string text;
        bool bOk;
    } rows[] = {{kHex, true},
                {kHex + "  InstallFramework_ARM.cab\n", true},
                {kHex + "\n", true},
                {kHex + "\r\n", true},
                {kHex + "0", false},
                {kHex.substr(0, 63), false},
                {kHex.substr(0, 63) + "g", false},
                {"", false},
                {" " + kHex, false}};
    // The text must begin with 64 hexadecimal digits of either case. A line end, or blanks and a
    // file name, may follow; a 65th digit, a leading blank, a short text or the letter g is
    // refused.
    for (const auto &row : rows) {
        uint8_t ab[32];
        bool bOk = bParseDigestText(row.text.data(), row.text.size(), ab);
        EXPECT_EQ(bOk, row.bOk) << row.text;
        // The bytes are looked at only after success, since ab is not initialised.
        if (bOk) {
            EXPECT_EQ(Hex(ab), "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
        }
    }
    uint8_t ab[32];
    EXPECT_TRUE(bParseDigestTextW(kpt::U16(kHex).c_str(), ab));
    // The wide-character reader is stricter: one blank after the digits is refused, while the byte
    // reader above accepts blanks followed by a file name.
    EXPECT_FALSE(bParseDigestTextW(kpt::U16(kHex + " ").c_str(), ab));
    EXPECT_FALSE(bParseDigestTextW(u"abc", ab));
}

} // namespace
