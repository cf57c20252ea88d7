/*
 * The build-time packer (platform/tools/msgpack.py, Python) against the library's unpacker:
 * thousands of random byte strings, French texts and edge cases packed by the tool must
 * unpack to exactly the same bytes.  Two independent implementations of the two directions
 * catch a misread digit rule on either side.
 */
#include "MessageText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string Hex(const std::string &s)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string h;
    for (unsigned char c : s) {
        h += kDigits[c >> 4];
        h += kDigits[c & 15];
    }
    return h;
}

std::vector<BYTE> FromHex(const std::string &h)
{
    std::vector<BYTE> v;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        v.push_back(static_cast<BYTE>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return v;
}

std::vector<std::string> Samples()
{
    std::vector<std::string> v = {
        "", "a", "ab", "abc", "abcd", "Bonjour, le fichier %1 est introuvable.",
        "Texte accentué : « déjà vu » à 10 € — c’est ça, Œuvre ÉTÉ, naïve, où, bûche.",
        "yz yz Zz zy", "\x01\x02\x03", std::string(300, '\x05'), "x\x7fy", "%1!d! %2!s!\r\n\t",
        "日本語のテキスト", "}}~~\xc3\xa9yyzz",
    };
    std::mt19937 rng(2024);
    const std::string kFrench = "aeiouéèàçêôùîâ ,.'-ABCÉ0123456789%!()<>€«»’";
    for (int i = 0; i < 3000; ++i) {
        std::string s;
        int n = static_cast<int>(rng() % 80);
        int mode = i % 3;
        for (int k = 0; k < n; ++k) {
            if (mode == 0)
                s += static_cast<char>(rng() % 256); /* any byte */
            else if (mode == 1)
                s += static_cast<char>(32 + rng() % 95); /* printable ASCII */
            else
                s += kFrench[rng() % kFrench.size()]; /* pieces of UTF-8 text */
        }
        v.push_back(s);
    }
    return v;
}

} // namespace

TEST(MessagePackOracle, PythonPackedPayloadsUnpackToTheSameBytes)
{
    std::vector<std::string> samples = Samples();
    char szIn[] = "/tmp/kp_msgpack_inXXXXXX";
    char szOut[] = "/tmp/kp_msgpack_outXXXXXX";
    int fdIn = mkstemp(szIn), fdOut = mkstemp(szOut);
    ASSERT_GE(fdIn, 0);
    ASSERT_GE(fdOut, 0);
    close(fdIn);
    close(fdOut);
    {
        std::ofstream in(szIn);
        for (const std::string &s : samples)
            in << Hex(s) << "\n";
    }
    std::string command = std::string(KP_PYTHON) + " " + KP_MSGPACK + " --pack-hex-file " + szIn + " " + szOut;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream out(szOut);
    std::string line;
    size_t i = 0;
    for (; std::getline(out, line) && i < samples.size(); ++i) {
        std::vector<BYTE> payload = FromHex(line);
        const std::string &expected = samples[i];
        std::vector<BYTE> buffer(expected.size() + 2, 0xEE);
        STUnpackState state;
        INT n = static_cast<INT>(buffer.size());
        ASSERT_EQ(nUnpackMessageCore(&state, buffer.data(), &n, payload.data(), static_cast<DWORD>(payload.size())), 0)
            << "sample " << i;
        ASSERT_EQ(n, static_cast<INT>(expected.size())) << "sample " << i;
        ASSERT_EQ(std::string(reinterpret_cast<const char *>(buffer.data()), static_cast<size_t>(n)), expected)
            << "sample " << i;
        /* The unpacked text never needs more than 1.5 times the payload plus two bytes. */
        ASSERT_LE(expected.size(), payload.size() * 3 / 2 + 2) << "sample " << i;
    }
    EXPECT_EQ(i, samples.size());
    unlink(szIn);
    unlink(szOut);
}
