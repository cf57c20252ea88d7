/*
 * Tests of the LZW block codec.
 *
 * The golden blocks come from an independent Python model of the compressor
 * (tools/lzw_model.py); this file rebuilds the same inputs with the same generators and
 * compares size, CRC-32 and, for the small ones, every byte.  Expansion is tested by round
 * trips and by a table of damaged blocks, each with its exact answer.
 */
#include "LzwCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

/* ---- Input generators: the mirror of tools/lzw_model.py ---------------------------------- */

struct Lcg {
    // The state keeps 31 bits; the seed is used as it stands, so equal seeds give equal sequences.
    uint32_t x;
    // Steps the state, then returns its bits 16 to 30, a value from 0 to 32767. The unsigned
    // product may wrap, which is harmless because the mask keeps only low bits. Seed 1 gives x =
    // 1103527590 and returns 16838.
    uint32_t Next()
    {
        x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
        return x >> 16;
    }
};

// The stream extraction skips any run of white space, so no empty word is ever added.
std::vector<std::string> Split(const char *psz)
{
    std::vector<std::string> words;
    std::istringstream in(psz);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

const std::vector<std::string> &WordsA()
{
    // The two literals are joined by the compiler: without the space after "lake" the list would
    // hold "lakeunder". Order and number of the words matter too, since GenText picks them by
    // index modulo the size.
    static const std::vector<std::string> w = Split(
        "the quick brown fox jumps over lazy dog while seven herons fish in misty lake "
        "under pale morning light and river stones glitter beside old mill");
    return w;
}

const std::vector<std::string> &WordsB()
{
    static const std::vector<std::string> w = Split(
        "compile parse token symbol grammar reduce shift state table entry value record "
        "buffer stream block header code width limit probe hash slot");
    return w;
}

// Appends whole words, each with a separator, until n bytes are reached, then cuts the surplus, so
// the last word may be incomplete. With n = 0 the loop does not run and the result is empty.
Bytes GenText(size_t n, uint32_t seed, const std::vector<std::string> &words)
{
    Bytes out;
    Lcg r{seed};
    size_t count = 0;
    while (out.size() < n) {
        const std::string &w = words[r.Next() % words.size()];
        out.insert(out.end(), w.begin(), w.end());
        // Counting before the test puts the first line break after the twelfth word, not after the
        // first.
        ++count;
        out.push_back(count % 12 == 0 ? '\n' : ' ');
    }
    out.resize(n);
    return out;
}

// Depends on nothing but its arguments, so a golden line needs only kind, size and seed to rebuild
// its input.
Bytes Generate(const std::string &kind, size_t n, uint32_t seed)
{
    Lcg r{seed};
    Bytes out;
    if (kind == "text")
        return GenText(n, seed, WordsA());
    if (kind == "shift") {
        // The vocabulary changes halfway, so strings learnt from the first half help little in the
        // second. The second part takes the odd byte: n = 5 gives 2 and 3.
        out = GenText(n / 2, seed, WordsA());
        Bytes b = GenText(n - n / 2, seed, WordsB());
        out.insert(out.end(), b.begin(), b.end());
        return out;
    }
    if (kind == "random") {
        for (size_t i = 0; i < n; ++i)
            out.push_back(BYTE(r.Next()));
        return out;
    }
    if (kind == "acgt") {
        for (size_t i = 0; i < n; ++i)
            out.push_back("ACGT"[r.Next() & 3]);
        return out;
    }
    if (kind == "run")
        return Bytes(n, 'A');
    if (kind == "coin") {
        // The first four fifths are A or B, the rest C or D: n = 100 gives 80 and 20. The tail has
        // its own generator, started from the next seed.
        const size_t m = n - n / 5;
        Lcg r2{seed + 1};
        for (size_t i = 0; i < m; ++i)
            out.push_back(BYTE(65 + (r.Next() & 1)));
        for (size_t i = m; i < n; ++i)
            out.push_back(BYTE(67 + (r2.Next() & 1)));
        return out;
    }
    // This marks the test as failed but does not stop it; the caller goes on with an empty input.
    ADD_FAILURE() << "unknown generator " << kind;
    return out;
}

// Bitwise CRC-32 with the reflected polynomial. The subtraction turns the low bit into a mask of
// all ones or all zeros, so the polynomial is applied without a branch. Empty input gives 0.
uint32_t Crc32(const Bytes &b)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (BYTE v : b) {
        crc ^= v;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Two lower-case digits for each byte, high half first; the golden text must use the same form, as
// the comparison is between strings.
std::string Hex(const Bytes &b)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (BYTE v : b) {
        s += digits[v >> 4];
        s += digits[v & 15];
    }
    return s;
}

/* ---- The codec, as a buffer calls it ------------------------------------------------------ */

Bytes Compress(const Bytes &in)
{
    CXBlockCompressor compressor;
    // Sized for the worst case, so input that does not shrink still fits.
    Bytes out(GetGlobalLzwCodec().MaxPackedSize(DWORD(in.size())));
    compressor.SetInput(in.data(), DWORD(in.size()));
    compressor.SetOutput(out.data(), DWORD(out.size()));
    const int n = compressor.Compress();
    EXPECT_GE(n, 0);
    // A negative result has already failed the test; mapping it to 0 keeps it from becoming a huge
    // size_t.
    out.resize(n < 0 ? 0 : size_t(n));
    return out;
}

// Hands back the codec's raw answer, because the tests tell a length, 0 and -1 apart. When pOut is
// given it receives exactly the reported bytes, and is emptied for 0 or -1.
int Expand(const Bytes &block, DWORD capacity, Bytes *pOut = nullptr)
{
    Bytes out(capacity);
    CXBlockCompressor compressor;
    compressor.SetInput(block.data(), DWORD(block.size()));
    compressor.SetOutput(out.data(), capacity);
    const int n = compressor.Expand();
    if (pOut) {
        out.resize(n > 0 ? size_t(n) : 0);
        *pOut = out;
    }
    return n;
}

// The assertions here leave only this helper, so a caller's loop continues with its next input
// after a failure.
void ExpectRoundTrip(const Bytes &in, const std::string &what)
{
    const Bytes block = Compress(in);
    ASSERT_LE(block.size(), in.size() + 7) << what;
    CXLzwCodec &codec = GetGlobalLzwCodec();
    // The header must be present before the two size functions read it through a bare pointer.
    ASSERT_GE(block.size(), 5u) << what;
    EXPECT_EQ(codec.BlockSize(block.data()), int(block.size())) << what;
    EXPECT_EQ(codec.UnpackedSize(block.data()), int(in.size())) << what;
    Bytes back;
    // The capacity is exactly the original size, so the expander gets no spare room.
    EXPECT_EQ(Expand(block, DWORD(in.size()), &back), int(in.size())) << what;
    EXPECT_TRUE(back == in) << what;
}

/* ---- A code stream written by hand, for damaged blocks ------------------------------------ */

struct CodeWriter {
    Bytes body;
    // Bits not yet written, the oldest in the lowest place; between calls fewer than 8 of them are
    // counted.
    uint32_t buffer = 0;
    int count = 0;
    // Packs codes low bit first. Put(98) emits 0x62 and keeps one bit; Put(99) is then shifted by
    // one and emits 0xC6, keeping two. A width of 0 leaves the count alone, so the code's bits are
    // merged but not counted, which is how a cut code is made.
    CodeWriter &Put(uint32_t code, int width = 9)
    {
        buffer |= code << count;
        count += width;
        while (count >= 8) {
            body.push_back(BYTE(buffer));
            buffer >>= 8;
            count -= 8;
        }
        return *this;
    }
    // Builds the 11-byte header, with both lengths little-endian, in front of the codes. The total
    // is taken unchecked and packedAdjust falsifies the packed length, so a header can contradict
    // its stream. It works on a copy of body.
    Bytes Block(uint32_t total, int packedAdjust = 0)
    {
        Bytes b = body;
        // The last byte is padded with zero bits: four 9-bit codes are 36 bits and take 5 bytes.
        if (count)
            b.push_back(BYTE(buffer));
        const uint32_t packed = uint32_t(int(b.size()) + packedAdjust);
        Bytes block = {4, BYTE(packed), BYTE(packed >> 8), BYTE(packed >> 16), BYTE(packed >> 24),
                       BYTE(total), BYTE(total >> 8), BYTE(total >> 16), BYTE(total >> 24), 0, 0};
        block.insert(block.end(), b.begin(), b.end());
        return block;
    }
};

// The declared size is independent of the body, so it can claim more than is there. Byte 0 is left
// at 0 by the vector, which is the stored type.
Bytes Stored(uint32_t declared, const Bytes &body)
{
    Bytes b(5 + body.size());
    for (int i = 0; i < 4; ++i)
        b[1 + i] = BYTE(declared >> (8 * i));
    std::copy(body.begin(), body.end(), b.begin() + 5);
    return b;
}

std::string GoldenPath()
{
    // KP_SOURCE_DIR must be a string literal from the build, since it is joined to the path by the
    // compiler.
    return KP_SOURCE_DIR "/golden/lzw_golden.txt";
}

} // namespace

TEST(LzwCodec, MatchesTheModelsGoldenBlocks)
{
    std::ifstream in(GoldenPath());
    ASSERT_TRUE(in) << GoldenPath();
    int nCases = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string kind, crc, hex;
        size_t n = 0, size = 0;
        uint32_t seed = 0;
        // The hex field comes last and may be absent; the extraction then fails, hex stays empty
        // and only size and CRC are compared.
        fields >> kind >> n >> seed >> size >> crc >> hex;
        SCOPED_TRACE(kind + " " + std::to_string(n));
        const Bytes input = Generate(kind, n, seed);
        const Bytes block = Compress(input);
        EXPECT_EQ(block.size(), size);
        EXPECT_EQ(Crc32(block), std::stoul(crc, nullptr, 16));
        if (!hex.empty()) {
            EXPECT_EQ(Hex(block), hex);
        }
        Bytes back;
        EXPECT_EQ(Expand(block, DWORD(n), &back), int(n));
        EXPECT_TRUE(back == input);
        ++nCases;
    }
    // Without this minimum, a golden file holding nothing but comments would pass.
    EXPECT_GE(nCases, 12);
}

TEST(LzwCodec, ShortInputsAreStoredAndTheLargestBlockIsSevenMore)
{
    CXLzwCodec &codec = GetGlobalLzwCodec();
    // Even a run of one letter, the easiest input to shrink, is stored below 20 bytes. The size is
    // asserted before byte 0 is read.
    for (DWORD n = 0; n < 20; ++n) {
        const Bytes in = Generate("run", n, 0);
        const Bytes block = Compress(in);
        ASSERT_EQ(block.size(), n + 5) << n;
        EXPECT_EQ(block[0], LZW_BLOCK_STORED);
        EXPECT_EQ(codec.UnpackedSize(block.data()), int(n));
    }
    EXPECT_EQ(codec.MaxPackedSize(0), 7u);
    EXPECT_EQ(codec.MaxPackedSize(1000), 1007u);
    /* Input that does not shrink is stored: n + 5, never more than n + 7. */
    const Bytes noise = Generate("random", 5000, 11);
    EXPECT_EQ(Compress(noise).size(), noise.size() + 5);
}

TEST(LzwCodec, RoundTripsFromEmptyToSeveralMegabytes)
{
    // 19 and 20 lie on either side of the limit below which input is stored; the other small sizes
    // sit around powers of two.
    for (size_t n : {0, 1, 19, 20, 21, 255, 256, 511, 512, 513, 4096, 65536, 200000})
        for (const char *kind : {"text", "random", "run", "acgt"})
            ExpectRoundTrip(Generate(kind, n, uint32_t(n) + 1), std::string(kind) + " " + std::to_string(n));
    ExpectRoundTrip(Generate("text", 5u << 20, 77), "text 5 MB");
    ExpectRoundTrip(Generate("random", 3u << 20, 78), "random 3 MB");
    ExpectRoundTrip(Generate("acgt", 3u << 20, 79), "acgt 3 MB");
}

TEST(LzwCodec, WritesNothingPastTheDeclaredTotal)
{
    /* Strings are copied in whole 16-byte pieces where there is room: the room is the declared
     * total, never the caller's capacity, whatever the string lengths near the end. */
    for (const char *kind : {"text", "run", "acgt"})
        for (size_t n : {20, 33, 100, 4097}) {
            const Bytes in = Generate(kind, n, 5);
            const Bytes block = Compress(in);
            // The 64 extra bytes are offered as capacity, so the codec could write there, and
            // their pattern shows whether it did. Sizes such as 33 = 2 * 16 + 1 would overrun by
            // 15 if the last piece were copied whole.
            Bytes out(n + 64, 0xA5);
            CXBlockCompressor compressor;
            compressor.SetInput(block.data(), DWORD(block.size()));
            compressor.SetOutput(out.data(), DWORD(out.size()));
            ASSERT_EQ(compressor.Expand(), int(n)) << kind << " " << n;
            EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin())) << kind << " " << n;
            EXPECT_EQ(std::count(out.begin() + n, out.end(), 0xA5), 64) << kind << " " << n;
        }
}

TEST(LzwCodec, AnswersEveryDamagedBlockExactly)
{
    // Byte values are shifted up by one because code 0 is the reset; 257 ends the stream and 258
    // is the first string code.
    const uint32_t a = 'a' + 1, b = 'b' + 1;
    struct Case {
        const char *name;
        Bytes block;
        DWORD capacity;
        // The length for a good block, -1 for a damaged one, 0 for a total above the capacity or a
        // type that is not expanded.
        int expected;
    };
    // In the first row 98 and 99 give "a" and "b" and define 258 as "ab", so 258 brings the total
    // to 4. In the second, 258 arrives while still being defined: it means the previous string
    // plus its own first byte, "aa", total 3.
    const Case cases[] = {
        /* well-formed streams first, so that the damaged ones differ by one thing */
        {"a b ab", CodeWriter().Put(a).Put(b).Put(258).Put(257).Block(4), 100, 4},
        {"a, then the code being defined", CodeWriter().Put(a).Put(258).Put(257).Block(3), 100, 3},
        {"reset, then a byte", CodeWriter().Put(a).Put(0).Put(b).Put(257).Block(2), 100, 2},
        {"first code 0", CodeWriter().Put(0).Put(a).Put(257).Block(1), 100, -1},
        {"first code 257", CodeWriter().Put(257).Block(1), 100, -1},
        {"first code 300", CodeWriter().Put(300).Put(257).Block(2), 100, -1},
        {"code above the next free code", CodeWriter().Put(a).Put(259).Put(257).Block(3), 100, -1},
        {"end code before the total", CodeWriter().Put(a).Put(257).Block(5), 100, -1},
        {"more bytes than the total", CodeWriter().Put(a).Put(b).Put(258).Put(257).Block(3), 100, -1},
        {"reset, then a code it does not hold", CodeWriter().Put(a).Put(0).Put(258).Put(257).Block(2), 100, -1},
        {"stream cut inside a code", CodeWriter().Put(a).Put(b).Put(258, 0).Block(4), 100, -1},
        {"packed length past the data", CodeWriter().Put(a).Put(257).Block(1, 5), 100, -1},
        {"declared total far above the data", CodeWriter().Put(a).Put(257).Block(1000000000), 100, -1},
        {"total above the capacity", CodeWriter().Put(a).Put(b).Put(258).Put(257).Block(4), 3, 0},
        {"packed header cut short", Bytes{4, 0, 0, 0, 0, 1, 0, 0, 0, 0}, 100, -1},
        {"stored", Stored(3, {'x', 'y', 'z'}), 3, 3},
        {"stored, larger than the capacity", Stored(3, {'x', 'y', 'z'}), 2, 0},
        {"stored, declared size past the data", Stored(10, {'x', 'y', 'z'}), 100, -1},
        {"stored header cut short", Bytes{0, 3, 0}, 100, -1},
        {"type 2 is never expanded", Bytes{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 100, 0},
        {"unknown type", Bytes{7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 100, 0},
        {"no bytes at all", Bytes{}, 100, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Expand(c.block, c.capacity), c.expected) << c.name;
}

TEST(LzwCodec, DecodesTheHandWrittenStreams)
{
    Bytes out;
    ASSERT_EQ(Expand(CodeWriter().Put('a' + 1).Put('b' + 1).Put(258).Put(257).Block(4), 4, &out), 4);
    EXPECT_EQ(std::string(out.begin(), out.end()), "abab");
    // Each code is used while being defined: "a", then 258 = "aa", then 259 = "aaa", which makes 1
    // + 2 + 3 = 6 bytes.
    ASSERT_EQ(Expand(CodeWriter().Put('a' + 1).Put(258).Put(259).Put(257).Block(6), 6, &out), 6);
    EXPECT_EQ(std::string(out.begin(), out.end()), "aaaaaa");
}

TEST(LzwCodec, ReadsSizesFromEveryKnownHeader)
{
    CXLzwCodec &codec = GetGlobalLzwCodec();
    const BYTE stored[] = {0, 3, 0, 0, 0, 'x', 'y', 'z'};
    // Only the header is given, without the 9 packed bytes it announces, as the sizes come from
    // the header alone: 11 + 9 = 20.
    const BYTE packed[] = {4, 9, 0, 0, 0, 40, 0, 0, 0, 0, 0};
    // Type 2 has the same header layout, so its sizes can be read although Expand answers 0 for
    // it.
    const BYTE old[] = {2, 9, 0, 0, 0, 40, 0, 0, 0, 0, 0};
    const BYTE unknown[] = {9, 9, 0, 0, 0, 40, 0, 0, 0, 0, 0};
    EXPECT_EQ(codec.BlockSize(stored), 8);
    EXPECT_EQ(codec.UnpackedSize(stored), 3);
    EXPECT_EQ(codec.BlockSize(packed), 20);
    EXPECT_EQ(codec.UnpackedSize(packed), 40);
    EXPECT_EQ(codec.BlockSize(old), 20);
    EXPECT_EQ(codec.UnpackedSize(old), 40);
    EXPECT_EQ(codec.BlockSize(unknown), -1);
    EXPECT_EQ(codec.UnpackedSize(unknown), -1);
}
