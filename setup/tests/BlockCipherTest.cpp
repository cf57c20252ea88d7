/*
 * CXBlockCipher against published values: the RC5-32/12/16 test vectors (with the block's two
 * words exchanged, as the cipher reads them), SHA-0 of "abc" through the compression function
 * fed the standard padding and big-endian words, the chaining worked out from the primitives,
 * and round trips of every length (the key derivation: BlockCipherOracleTest.cpp).
 */
#include "BlockCipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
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

TEST(BlockCipherTest, PublishedRc5VectorsWithTheWordsExchanged)
{
    const struct {
        BYTE abKey[16];
        BYTE abPlain[8];
        const char *pszCipher;
    } kCases[] = {
        {{0}, {0}, "154b8f6d21a5dbee"},
        {{0x91, 0x5F, 0x46, 0x19, 0xBE, 0x41, 0xB2, 0x51, 0x63, 0x55, 0xA5, 0x01, 0x10, 0xA9, 0xCE, 0x91},
         {0x15, 0x4B, 0x8F, 0x6D, 0x21, 0xA5, 0xDB, 0xEE},
         "5b2b8952f7c013ac"},
    };
    for (const auto &c : kCases) {
        STCipherSchedule s;
        BuildCipherSchedule(c.abKey, &s);
        BYTE ab[8];
        memcpy(ab, c.abPlain, 8);
        EncryptCipherBlock(s, ab);
        EXPECT_EQ(Hex(ab, 8), c.pszCipher);
        DecryptCipherBlock(s, ab);
        EXPECT_EQ(Hex(ab, 8), Hex(c.abPlain, 8));
    }
}

TEST(BlockCipherTest, Sha0CompressionOfAbc)
{
    BYTE ab[64] = {'a', 'b', 'c', 0x80};
    ab[63] = 24; /* the bit count, big-endian */
    DWORD state[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    Sha0Compress(state, ab, TRUE);
    char sz[41];
    snprintf(sz, sizeof sz, "%08x%08x%08x%08x%08x", state[0], state[1], state[2], state[3], state[4]);
    EXPECT_STREQ(sz, "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880");
}

TEST(BlockCipherTest, RoundTripsEveryLengthAndAMegabyte)
{
    CXBlockCipher cipher;
    ASSERT_TRUE(cipher.SetOwnKeyFromAnsi("pass phrase"));
    std::mt19937 rng(7);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 40; ++n)
        lengths.push_back(n);
    lengths.push_back(1 << 20);
    for (size_t n : lengths) {
        std::vector<BYTE> plain(n);
        for (auto &b : plain)
            b = static_cast<BYTE>(rng());
        std::vector<BYTE> data = plain;
        cipher.Scramble(data.data(), n);
        if (n >= 4) {
            EXPECT_NE(data, plain) << n;
        }
        cipher.Unscramble(data.data(), n);
        EXPECT_EQ(data, plain) << n;
    }
}

TEST(BlockCipherTest, ChainingAndTailFollowTheBlockAndByteCiphers)
{
    BYTE abKey[16];
    for (int i = 0; i < 16; ++i)
        abKey[i] = static_cast<BYTE>(i * 17);
    STCipherSchedule s;
    BuildCipherSchedule(abKey, &s);
    /* Two equal blocks and two tail bytes, worked out from the primitives. */
    BYTE plain[18];
    for (int i = 0; i < 18; ++i)
        plain[i] = static_cast<BYTE>(i % 8);
    BYTE expected[18];
    memcpy(expected, plain, 18);
    EncryptCipherBlock(s, expected);
    for (int i = 0; i < 8; ++i)
        expected[8 + i] ^= expected[i];
    EncryptCipherBlock(s, expected + 8);
    expected[16] = EncryptCipherByte(s, static_cast<BYTE>(expected[16] ^ expected[8]));
    expected[17] = EncryptCipherByte(s, static_cast<BYTE>(expected[17] ^ expected[16]));

    CXBlockCipher cipher;
    BYTE data[18];
    memcpy(data, plain, 18);
    cipher.Scramble(data, 18, abKey);
    EXPECT_EQ(Hex(data, 18), Hex(expected, 18));
    EXPECT_FALSE(cipher.bHasRoundKeys()) << "a key given to one call does not key the object";
    cipher.Unscramble(data, 18, abKey);
    EXPECT_EQ(Hex(data, 18), Hex(plain, 18));

    for (int b = 0; b < 256; ++b) /* the 4-bit cipher is a permutation of the bytes */
        EXPECT_EQ(DecryptCipherByte(s, EncryptCipherByte(s, static_cast<BYTE>(b))), b);
}

TEST(BlockCipherTest, WithoutRoundKeysDataStaysAndKeysFollowTheInterface)
{
    CXBlockCipher cipher;
    BYTE data[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    cipher.Scramble(data, sizeof data);
    EXPECT_EQ(Hex(data, 11), "0102030405060708090a0b");

    /* SetKey pads to 16 bytes; SetKey16 with the padded key makes the same cipher. */
    const BYTE abShort[3] = {0xAA, 0xBB, 0xCC};
    BYTE abPadded[16] = {0xAA, 0xBB, 0xCC};
    CXBlockCipher a, b;
    ASSERT_TRUE(a.SetKey(abShort, 3));
    ASSERT_TRUE(b.SetKey16(abPadded));
    BYTE x[11], y[11];
    memcpy(x, data, 11);
    memcpy(y, data, 11);
    a.Scramble(x, 11);
    b.Scramble(y, 11);
    EXPECT_EQ(Hex(x, 11), Hex(y, 11));

    /* A text that 1252 carries keys from its 8-bit bytes, so the wide and 8-bit forms agree. */
    CXBlockCipher c, d;
    ASSERT_TRUE(c.SetOwnKeyFromText(u"cl\u00e9"));
    ASSERT_TRUE(d.SetOwnKeyFromAnsi("cl\xe9"));
    EXPECT_EQ(Hex(c.pbKey(), 16), Hex(d.pbKey(), 16));
    EXPECT_TRUE(c.bHasRoundKeys());
}

} // namespace
