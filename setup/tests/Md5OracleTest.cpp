/*
 * CXMd5 against Python's hashlib.md5 on every length from 0 to 1,000 (the 55-, 56- and 64-byte
 * padding edges among them), each message fed to Update in random pieces.
 */
#include "Md5.h"
#include "PythonOracle.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Two lower-case digits a byte, high half first, so 0xA7 gives "a7", the form hexdigest prints.
std::string Hex(const BYTE *pb, size_t n)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s.push_back(kDigits[pb[i] >> 4]);
        s.push_back(kDigits[pb[i] & 15]);
    }
    return s;
}

const char kScript[] = R"(
import hashlib, sys
for line in open(sys.argv[1]):
    h = line.strip()
    print(hashlib.md5(bytes.fromhex('' if h == '-' else h)).hexdigest())
)";

TEST(Md5OracleTest, EveryLengthUpTo1000InRandomPieces)
{
    // The fixed seed makes mt19937 draw the same numbers on each run, so a failing length fails
    // again.
    std::mt19937 rng(1321);
    std::vector<std::vector<BYTE>> messages;
    std::string input;
    for (size_t n = 0; n <= 1000; ++n) {
        std::vector<BYTE> v(n);
        for (auto &b : v)
            b = static_cast<BYTE>(rng());
        input += (n == 0 ? std::string("-") : Hex(v.data(), n)) + "\n";
        messages.push_back(std::move(v));
    }
    std::string output;
    ASSERT_TRUE(kptest::RunPython(kScript, input, output));
    std::istringstream lines(output);
    // One object serves every message in turn, so each Final must leave it ready for the next.
    CXMd5 md5;
    for (const auto &v : messages) {
        std::string expected;
        std::getline(lines, expected);
        size_t at = 0;
        while (at < v.size()) {
            // A piece is 0 to 129 bytes, cut to what is left. A 0 feeds an empty Update and the
            // loop draws again; 129 bytes can complete more than one 64-byte block in a single
            // call. The message of length 0 skips the loop and goes straight to Final.
            const size_t piece = std::min<size_t>(v.size() - at, rng() % 130);
            md5.Update(v.data() + at, piece);
            at += piece;
        }
        BYTE ab[16];
        md5.Final(ab);
        ASSERT_EQ(Hex(ab, 16), expected) << "length " << v.size();
    }
}

} // namespace
