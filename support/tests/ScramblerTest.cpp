/*
 * Tests of CXScrambler: exact inversion for every length, the documented dependencies of the
 * one-byte block and of key derivation, and known answers from an independent transcription
 * of the steps (tools/scrambler_model.py) that pin the scheme and its constants.
 */
#include "Scrambler.h"
#include "ScramblerSettings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

Bytes FromHex(const char *psz)
{
    Bytes out;
    for (; psz[0] && psz[1]; psz += 2)
        out.push_back(BYTE(std::stoul(std::string(psz, 2), nullptr, 16)));
    return out;
}

Bytes Key(const CXScrambler &s) { return Bytes(s.pbKey(), s.pbKey() + 16); }

Bytes Derive(const Bytes &in)
{
    CXScrambler s;
    BYTE key[16];
    s.DeriveKey(key, in.data(), in.size());
    return Bytes(key, key + 16);
}

} // namespace

TEST(Scrambler, UnscrambleUndoesScrambleForEveryLength)
{
    CXScrambler s;
    const BYTE keys[][16] = {{0}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
                             {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    uint32_t x = 1;
    for (const BYTE *key : keys)
        for (size_t n = 0; n < 300; ++n) {
            Bytes data(n);
            for (BYTE &v : data)
                v = BYTE((x = x * 1103515245u + 12345u) >> 16);
            Bytes work = data;
            s.Scramble(work.data(), n, key);
            if (n > 1) {
                EXPECT_NE(work, data) << n;
            }
            s.Unscramble(work.data(), n, key);
            ASSERT_EQ(work, data) << n;
        }
    Bytes big(1 << 20, 0x5A);
    s.SetOwnKeyFromAnsi("a key");
    s.Scramble(big.data(), big.size());
    s.Unscramble(big.data(), big.size());
    EXPECT_EQ(big, Bytes(1 << 20, 0x5A));
}

TEST(Scrambler, OneByteBlockSeesOnlyTheSumOfTheKeyWords)
{
    /* Two keys whose four little-endian words add up to the same sum. */
    const BYTE k1[16] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
    const BYTE k2[16] = {10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const BYTE k3[16] = {11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    CXScrambler s;
    BYTE a = 0x33, b = 0x33, c = 0x33;
    s.Scramble(&a, 1, k1);
    s.Scramble(&b, 1, k2);
    s.Scramble(&c, 1, k3);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST(Scrambler, DerivesKeys)
{
    /* An empty input leaves the mixing table. */
    EXPECT_EQ(Derive({}), Bytes(gstScramblerSettings.abMixTable, gstScramblerSettings.abMixTable + 16));
    CXScrambler s;
    BYTE fromText[16], fromAnsi[16], fromUtf16[16];
    s.SetKeyFromText(fromText, u"abc");
    s.SetKeyFromAnsi(fromAnsi, "abc");
    EXPECT_EQ(Bytes(fromText, fromText + 16), Bytes(fromAnsi, fromAnsi + 16));
    /* A character outside Windows-1252 makes the key come from the UTF-16 bytes. */
    s.SetKeyFromText(fromUtf16, u"a\u0101");
    EXPECT_EQ(Bytes(fromUtf16, fromUtf16 + 16), Derive({'a', 0, 0x01, 0x01}));
    /* A character of the 0x80 row converts both ways: its 1252 byte is used. */
    s.SetKeyFromText(fromText, u"\u20ac5");
    EXPECT_EQ(Bytes(fromText, fromText + 16), Derive({0x80, '5'}));
    /* Null texts give no bytes. */
    s.SetKeyFromText(fromText, nullptr);
    EXPECT_EQ(Bytes(fromText, fromText + 16), Derive({}));
    /* Long texts take the heap path and agree with their 8-bit form. */
    std::u16string wide(3000, u'q');
    std::string narrow(3000, 'q');
    s.SetKeyFromText(fromText, wide.c_str());
    s.SetKeyFromAnsi(fromAnsi, narrow.c_str());
    EXPECT_EQ(Bytes(fromText, fromText + 16), Bytes(fromAnsi, fromAnsi + 16));
}

TEST(Scrambler, SetsItsOwnKey)
{
    CXScrambler s;
    EXPECT_EQ(Key(s), Bytes(16, 0));
    const BYTE k[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    EXPECT_EQ(s.SetKey(k, 3), 1);
    EXPECT_EQ(Key(s), (Bytes{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(s.SetKey(k, 20), 1);
    EXPECT_EQ(Key(s), Bytes(k, k + 16));
    EXPECT_EQ(s.SetKey16(k + 4), 1);
    EXPECT_EQ(Key(s), Bytes(k + 4, k + 20));
    EXPECT_EQ(s.SetOwnKeyFromText(u"abc"), 1);
    EXPECT_EQ(Key(s), Derive({'a', 'b', 'c'}));
}

TEST(Scrambler, MatchesTheKnownAnswers)
{
    EXPECT_EQ(Derive({'a', 'b', 'c'}), FromHex("7165966b0b481031caeb55893ddc6d29"));
    EXPECT_EQ(Derive({0xC8, 'x', 'y', 'z'}), FromHex("b98c762f2c2f97ae2b59f5a685e3cd15"));
    Bytes forty(40);
    for (size_t i = 0; i < 40; ++i)
        forty[i] = BYTE(i);
    EXPECT_EQ(Derive(forty), FromHex("7ddc8b782a294b029eba385d7656fcc3"));
    const Bytes key = Derive({'a', 'b', 'c'});
    CXScrambler s;
    Bytes data(21);
    for (size_t i = 0; i < 21; ++i)
        data[i] = BYTE(i);
    s.Scramble(data.data(), data.size(), key.data());
    EXPECT_EQ(data, FromHex("4a96a6307522ab473f68240dc96793b25c18e288e4"));
    BYTE one = 0x7F;
    s.Scramble(&one, 1, key.data());
    EXPECT_EQ(one, 0x34);
}

TEST(Scrambler, PassPhraseHasItsLength)
{
    size_t n = 0;
    while (gszBufferPassPhrase[n])
        ++n;
    EXPECT_EQ(n, 39u);
}
