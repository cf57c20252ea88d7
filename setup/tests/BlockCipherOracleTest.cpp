/*
 * The block cipher's key derivation against a Python model of its padding and of SHA-0
 * (Python's hashlib has no SHA-0, so the model writes it out; its compression differs from
 * SHA-1's only in the schedule's missing rotation).
 */
#include "BlockCipher.h"
#include "PythonOracle.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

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

/* SHA-0 written out in Python over the derivation's own padding: the bytes, a 1, zeros to a
 * whole number of blocks with four bytes left, the count as a little-endian u32 at the end,
 * words read little-endian; the key is the first four state words, little-endian. */
const char kDeriveScript[] = R"(
import struct, sys
def rol(x, n): return ((x << n) | (x >> (32 - n))) & 0xffffffff
def derive(data):
    n = len(data)
    size = (n + 4 + 63) // 64 * 64
    buf = bytearray(size)
    buf[:n] = data
    buf[n] = 1
    buf[size - 4:] = struct.pack('<I', n & 0xffffffff)
    h = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0]
    for off in range(0, size, 64):
        w = list(struct.unpack('<16I', bytes(buf[off:off + 64])))
        for t in range(16, 80): w.append(w[t-3] ^ w[t-8] ^ w[t-14] ^ w[t-16])
        a, b, c, d, e = h
        for t in range(80):
            if t < 20: f, k = (b & c) | (~b & d), 0x5A827999
            elif t < 40: f, k = b ^ c ^ d, 0x6ED9EBA1
            elif t < 60: f, k = (b & c) | (b & d) | (c & d), 0x8F1BBCDC
            else: f, k = b ^ c ^ d, 0xCA62C1D6
            a, b, c, d, e = (rol(a, 5) + (f & 0xffffffff) + e + k + w[t]) & 0xffffffff, a, rol(b, 30), c, d
        h = [(x + y) & 0xffffffff for x, y in zip(h, [a, b, c, d, e])]
    return struct.pack('<5I', *h)[:16].hex()
for line in open(sys.argv[1]):
    h = line.strip()
    print(derive(bytes.fromhex('' if h == '-' else h)))
)";

TEST(BlockCipherOracleTest, DeriveKeyAgreesWithAPythonModel)
{
    std::mt19937 rng(28);
    std::vector<std::vector<BYTE>> inputs;
    for (size_t n : {0, 1, 3, 55, 56, 59, 60, 61, 63, 64, 65, 123, 124, 125, 200}) {
        std::vector<BYTE> v(n);
        for (auto &b : v)
            b = static_cast<BYTE>(rng());
        inputs.push_back(v);
    }
    std::string script = kDeriveScript, input;
    for (const auto &v : inputs)
        input += (v.empty() ? std::string("-") : Hex(v.data(), v.size())) + "\n";
    std::string output;
    ASSERT_TRUE(kptest::RunPython(script, input, output));
    std::istringstream lines(output);
    CXBlockCipher cipher;
    for (const auto &v : inputs) {
        std::string expected;
        std::getline(lines, expected);
        BYTE ab[16];
        cipher.DeriveKey(ab, v.data(), v.size());
        EXPECT_EQ(Hex(ab, 16), expected) << "length " << v.size();
    }
}

} // namespace
