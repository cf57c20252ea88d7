/*
 * Tests of CXBinaryBuffer: exact byte forms of numbers and framed strings, the string modes
 * and capacities of ReadString, storage growth, block encoding with compression and
 * scrambling, and the answers to damaged or hostile content (every read bounded, a sticky
 * error, the cursor at the end of the data).
 */
#include "BinaryBuffer.h"
#include "Currency.h"
#include "LzwCodec.h"
#include "Scrambler.h"
#include "ScramblerSettings.h"
#include "WideBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// Copies the used bytes and leaves out spare storage, so two buffers that grew differently still
// compare equal.
Bytes Content(const CXBinaryBuffer &b) { return Bytes(b.pbData(), b.pbData() + b.dwUsedSize()); }

// ASSERT_TRUE returns from this helper only; the calling test goes on after a failed Load. FALSE
// marks the bytes as plain, so no decoding is tried on them.
void LoadPlain(CXBinaryBuffer &b, const Bytes &bytes) { ASSERT_TRUE(b.Load(bytes.data(), DWORD(bytes.size()), FALSE)); }

// The result counts the terminating NUL, so an empty string gives 1 and no string gives -1. Both
// come back here as empty text, and pResult is what tells them apart.
std::u16string ReadText(CXBinaryBuffer &b, DWORD mode, int *pResult = nullptr)
{
    WCHAR buf[256];
    const int n = b.ReadString(buf, 256, mode);
    if (pResult)
        *pResult = n;
    return n > 0 ? std::u16string(buf) : std::u16string();
}

/* Text of words: long enough to compress, varied enough to exercise the dictionary. */
Bytes SomeText(size_t n)
{
    static const char *const words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta ", "eta "};
    Bytes out;
    // A fixed seed makes the text the same on every run, which the twin-buffer and size checks
    // rely on. The word is picked from the upper bits because the low bits of such a generator
    // repeat after few steps.
    uint32_t x = 12345;
    while (out.size() < n) {
        x = x * 1103515245u + 12345u;
        for (const char *p = words[(x >> 16) % 7]; *p; ++p)
            out.push_back(BYTE(*p));
    }
    // The last word may run past n and is cut, so the size is exact.
    out.resize(n);
    return out;
}

// Bytes with little for a compressor to find, yet repeatable from the seed.
Bytes Noise(size_t n, uint32_t seed)
{
    Bytes out(n);
    for (BYTE &v : out) {
        seed = seed * 1103515245u + 12345u;
        v = BYTE(seed >> 16);
    }
    return out;
}

} // namespace

TEST(BinaryBuffer, WritesNumbersLittleEndianFieldByField)
{
    CXBinaryBuffer b;
    // The two-argument WriteU64 puts its first argument in the lower four bytes, so 7 and 9 come
    // out as 7 0 0 0 9 0 0 0. The total is 1 + 2 + 4 + 8 + 8 = 23 bytes, with no padding between
    // fields.
    b.WriteU8(0x12).WriteU16(0x3456).WriteU32(0x789ABCDE).WriteU64(0x0102030405060708ull).WriteU64(7u, 9u);
    const Bytes expected = {0x12, 0x56, 0x34, 0xDE, 0xBC, 0x9A, 0x78, 8, 7, 6, 5, 4, 3, 2, 1,
                            7,    0,    0,    0,    9,    0,    0,    0};
    EXPECT_EQ(Content(b), expected);
    // Starting at offset 1 puts the reads that follow on odd addresses, so they must not depend on
    // alignment.
    ASSERT_TRUE(b.Seek(1));
    WORD w = 0;
    DWORD d = 0;
    uint64_t q = 0;
    b.ReadU16(w).ReadU32(d).ReadU64(q);
    EXPECT_EQ(w, 0x3456);
    EXPECT_EQ(d, 0x789ABCDEu);
    EXPECT_EQ(q, 0x0102030405060708ull);
    EXPECT_FALSE(b.bFailed());
}

TEST(BinaryBuffer, FramesTextExactly)
{
    CXBinaryBuffer b;
    b.WriteString(u"abc");
    // The length word counts the whole frame: 4 bytes of opening mark, 4 of length, "abc" with its
    // NUL and 4 of closing mark make 16, or 0x10.
    const Bytes expected = {0xFF, 0xCE, 0x88, 0xF1, 0x10, 0, 0, 0, 'a', 'b', 'c', 0, 0xFE, 0xED, 0x98, 0xE1};
    EXPECT_EQ(Content(b), expected);
    for (DWORD mode : {0u, 1u, 3u}) {
        b.Seek(0);
        int n = 0;
        EXPECT_EQ(ReadText(b, mode, &n), u"abc") << mode;
        EXPECT_EQ(n, 4);
        EXPECT_EQ(b.dwTell(), 16u);
    }
    /* Non-ASCII text is stored as UTF-8 and comes back whole. */
    CXBinaryBuffer c;
    c.WriteString(u"\u00e9t\u00e9 \u65e5\u672c");
    // A frame costs 13 bytes besides its text. The text takes 12: two accented letters of 2 bytes,
    // a plain letter and a space of 1, and two ideographs of 3.
    EXPECT_EQ(c.dwUsedSize(), 13u + 12u);
    c.Seek(0);
    EXPECT_EQ(ReadText(c, 0), u"\u00e9t\u00e9 \u65e5\u672c");
}

TEST(BinaryBuffer, EmptyAndNullTextAreOneZeroByte)
{
    CXBinaryBuffer b;
    b.WriteString(u"").WriteString(nullptr);
    // No frame is written for empty text, and a null pointer is stored just like it, so a reader
    // cannot tell the two apart.
    EXPECT_EQ(Content(b), (Bytes{0, 0}));
    b.Seek(0);
    int n = 0;
    EXPECT_EQ(ReadText(b, 0, &n), u"");
    EXPECT_EQ(n, 1);
    EXPECT_EQ(b.dwTell(), 1u);
    /* Mode 3 wants a frame and refuses the empty byte; mode 1 takes it. */
    WCHAR buf[4] = {'x', 'x', 'x', 0};
    // The refusal must leave the cursor at 1, or the mode 1 read after it would miss the second
    // zero byte.
    EXPECT_EQ(b.ReadString(buf, 4, 3), -1);
    EXPECT_EQ(b.dwTell(), 1u);
    EXPECT_EQ(b.ReadString(buf, 4, 1), 1);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(b.dwTell(), 2u);
}

TEST(BinaryBuffer, ReadsEachStringMode)
{
    struct Case {
        const char *name;
        Bytes bytes;
        DWORD mode;
        std::u16string text;
        int result;
        DWORD consumed;
    };
    // The same 16 bytes that WriteString makes for "abc", used under modes that treat them
    // differently.
    const Bytes frame = {0xFF, 0xCE, 0x88, 0xF1, 0x10, 0, 0, 0, 'a', 'b', 'c', 0, 0xFE, 0xED, 0x98, 0xE1};
    /* The length word says 17 but the NUL sits two bytes early: not a frame. */
    const Bytes misframed = {0xFF, 0xCE, 0x88, 0xF1, 0x11, 0, 0, 0, 'a', 'b', 0, 'c', 0, 0xFE, 0xED, 0x98, 0xE1};
    // The result counts UTF-16 units with the NUL, while consumed counts bytes, so the UTF-8 row
    // gives 5 and 6. Read as 8-bit text, a frame ends at the first zero of its length word: five
    // bytes become characters and six are consumed. Code page 1252 turns 0x88 into U+02C6, which
    // shows that bytes are converted and not just widened.
    const Case cases[] = {
        {"frame, default mode", frame, 0, u"abc", 4, 16},
        {"frame with a wrong NUL, read as 1252", misframed, 0, u"\u00ff\u00ce\u02c6\u00f1\u0011", 6, 6},
        {"frame with a wrong NUL, mode 1", misframed, 1, u"", -1, 0},
        {"frame with a wrong NUL, mode 3", misframed, 3, u"", -1, 0},
        {"8-bit text in the default mode", {'c', 'a', 'f', 0xE9, 0}, 0, u"caf\u00e9", 5, 5},
        {"8-bit text, mode 2", {'c', 'a', 'f', 0xE9, 0}, 2, u"caf\u00e9", 5, 5},
        {"a frame in mode 2 is 8-bit text", frame, 2, u"\u00ff\u00ce\u02c6\u00f1\u0010", 6, 6},
        {"UTF-8 text, mode 4", {'c', 'a', 'f', 0xC3, 0xA9, 0}, 4, u"caf\u00e9", 5, 6},
        {"empty byte, mode 4", {0, 'x'}, 4, u"", 1, 1},
        {"8-bit text, mode 3", {'a', 0}, 3, u"", -1, 0},
    };
    for (const Case &c : cases) {
        CXBinaryBuffer b;
        LoadPlain(b, c.bytes);
        int n = 0;
        EXPECT_EQ(ReadText(b, c.mode, &n), c.text) << c.name;
        EXPECT_EQ(n, c.result) << c.name;
        EXPECT_EQ(b.dwTell(), c.consumed) << c.name;
        // Content of the wrong shape is a refusal, not a failure: -1 leaves the cursor in place
        // and the buffer usable, so a caller can try another mode.
        EXPECT_FALSE(b.bFailed()) << c.name;
    }
}

TEST(BinaryBuffer, MeasuresWithoutMovingAndReadsIntoShortBuffers)
{
    CXBinaryBuffer b;
    b.WriteString(u"hello");
    b.Seek(0);
    // With a null output the size selects the behaviour: -1 leaves the cursor alone, 0 moves it
    // past the string. The 18 bytes are 13 of framing and 5 of text.
    EXPECT_EQ(b.ReadString(nullptr, -1, 0), 6); /* measure only */
    EXPECT_EQ(b.dwTell(), 0u);
    EXPECT_EQ(b.ReadString(nullptr, 0, 0), 6); /* measure, but move */
    EXPECT_EQ(b.dwTell(), 18u);
    b.Seek(0);
    WCHAR buf[3] = {'x', 'x', 'x'};
    // Three units cannot hold the six of "hello" with its NUL. The text is cut, yet the cursor
    // passes the whole frame, so the next read starts at the next item.
    b.ReadString(buf, 3, 0);
    EXPECT_EQ(buf[2], 0); /* the last character is always a NUL */
    EXPECT_EQ(b.dwTell(), 18u);
}

TEST(BinaryBuffer, ReadsStringsIntoWideBuffersSizedToThem)
{
    CXBinaryBuffer b;
    /* Longer than any small default, so the wide buffer must really be grown to fit. */
    const std::u16string longText(300, u'\u00E9');
    b.WriteString(u"hello").WriteString(u"").WriteString(longText.c_str());
    b.Seek(0);
    // Starts with other text so that each read has something to replace; the empty string in the
    // middle must clear "hello" and not leave it standing.
    CXWideBuffer text(u"old");
    EXPECT_EQ(b.ReadStringToBuffer(text), 6);
    EXPECT_EQ(std::u16string(text.Text()), u"hello");
    EXPECT_EQ(b.dwTell(), 18u);
    EXPECT_EQ(b.ReadStringToBuffer(text), 1);
    EXPECT_EQ(std::u16string(text.Text()), u"");
    EXPECT_EQ(b.dwTell(), 19u);
    // The result is 300 characters and the NUL. In the buffer the text takes 600 bytes, as each
    // character needs two in UTF-8.
    EXPECT_EQ(b.ReadStringToBuffer(text), 301);
    EXPECT_EQ(std::u16string(text.Text()), longText);
    EXPECT_EQ(b.dwTell(), b.dwUsedSize());
}

TEST(BinaryBuffer, ReadingNoStringIntoAWideBufferChangesNothing)
{
    CXBinaryBuffer b;
    LoadPlain(b, {'a', 'b', 0});
    // ReadStringToBuffer takes no mode argument and goes by the mode set on the buffer, which is
    // why the mode is changed between the two reads.
    b.SetStringMode(BINBUF_STRING_FRAME_ONLY); /* plain text is no frame */
    CXWideBuffer text(u"kept");
    EXPECT_EQ(b.ReadStringToBuffer(text), -1);
    EXPECT_EQ(std::u16string(text.Text()), u"kept");
    EXPECT_EQ(b.dwTell(), 0u);
    b.SetStringMode(BINBUF_STRING_ANSI); /* the same bytes in a mode that reads them */
    EXPECT_EQ(b.ReadStringToBuffer(text), 3);
    EXPECT_EQ(std::u16string(text.Text()), u"ab");
    EXPECT_EQ(b.dwTell(), 3u);
}

TEST(BinaryBuffer, ReadsWideBuffersInEveryStringMode)
{
    struct Case {
        const char *name;
        DWORD mode;
        Bytes content;
        int expected;
        std::u16string text; /* what the wide buffer holds afterwards */
        DWORD cursor;
        bool failed;
    };
    // Byte 0x80 tells code page 1252 from plain widening, as it must become U+20AC. The last two
    // rows differ from a refusal: the missing NUL sets the failed state, though the wide buffer
    // and the cursor stay as they were.
    const Case cases[] = {
        {"UTF-8 text", BINBUF_STRING_UTF8, {'h', 0xC3, 0xA9, 0}, 3, u"h\u00E9", 4, false},
        {"8-bit text", BINBUF_STRING_ANSI, {'h', 0xE9, 0x80, 0}, 4, u"h\u00E9\u20AC", 4, false},
        {"8-bit text where no frame is", BINBUF_STRING_DEFAULT, {'h', 0xE9, 0}, 3, u"h\u00E9", 3, false},
        {"empty byte", BINBUF_STRING_FRAME, {0, 'x'}, 1, u"", 1, false},
        {"empty byte, frames only", BINBUF_STRING_FRAME_ONLY, {0, 'x'}, -1, u"kept", 0, false},
        {"UTF-8 without its NUL", BINBUF_STRING_UTF8, {'a', 'b'}, -1, u"kept", 0, true},
        {"8-bit text without its NUL", BINBUF_STRING_ANSI, {'a', 'b'}, -1, u"kept", 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CXBinaryBuffer b;
        LoadPlain(b, c.content);
        b.SetStringMode(c.mode);
        CXWideBuffer text(u"kept");
        EXPECT_EQ(b.ReadStringToBuffer(text), c.expected);
        EXPECT_EQ(std::u16string(text.Text()), c.text);
        EXPECT_EQ(b.dwTell(), c.cursor);
        EXPECT_EQ(b.bFailed(), c.failed);
    }
}

TEST(BinaryBuffer, ReadsWideBuffersFromAnEncodedBlock)
{
    const std::u16string longText(5000, u'w');
    CXBinaryBuffer w;
    // The modes are set before EncodeBlock, and the reader below sets the same ones before its
    // first read, since that read is what decodes the block.
    ASSERT_TRUE(w.SetCompressionMode(1));
    ASSERT_TRUE(w.SetScrambleMode(1));
    w.WriteString(u"first").WriteString(longText.c_str());
    ASSERT_TRUE(w.EncodeBlock());
    const Bytes encoded = Content(w);
    ASSERT_LT(encoded.size(), 1000u); /* really compressed */

    CXBinaryBuffer r;
    ASSERT_TRUE(r.SetCompressionMode(1));
    ASSERT_TRUE(r.SetScrambleMode(1));
    ASSERT_TRUE(r.Load(encoded.data(), DWORD(encoded.size()), TRUE));
    CXWideBuffer text;
    // The reader was loaded as encoded, so this call first decodes the block. The cleared bEncoded
    // shows that it happened once, before the second string is read.
    EXPECT_EQ(r.ReadStringToBuffer(text), 6);
    EXPECT_FALSE(r.bEncoded());
    EXPECT_EQ(std::u16string(text.Text()), u"first");
    EXPECT_EQ(r.ReadStringToBuffer(text), 5001);
    EXPECT_EQ(std::u16string(text.Text()), longText);

    /* A block that does not decode: nothing is read, the buffer is failed. */
    Bytes damaged = encoded;
    // One flipped bit near the start of the block is enough. Load still succeeds because it does
    // not decode; the damage shows at the first read.
    damaged[5] ^= 0x40;
    CXBinaryBuffer bad;
    ASSERT_TRUE(bad.SetCompressionMode(1));
    ASSERT_TRUE(bad.SetScrambleMode(1));
    ASSERT_TRUE(bad.Load(damaged.data(), DWORD(damaged.size()), TRUE));
    CXWideBuffer kept(u"kept");
    EXPECT_EQ(bad.ReadStringToBuffer(kept), -1);
    EXPECT_EQ(std::u16string(kept.Text()), u"kept");
    EXPECT_TRUE(bad.bFailed());
}

TEST(BinaryBuffer, SkipsFramesAndPlainText)
{
    CXBinaryBuffer b;
    // The count of 6 takes in the NUL of "plain". The three strings end at 18, 19 and 25, and the
    // byte 0x42 behind them shows that the last skip landed exactly on the next item.
    b.WriteString(u"first").WriteString(u"").Write("plain", 6).WriteU8(0x42);
    b.Seek(0);
    EXPECT_EQ(b.SkipString(), 1);
    EXPECT_EQ(b.dwTell(), 18u);
    b.SkipString();
    EXPECT_EQ(b.dwTell(), 19u);
    b.SkipString();
    EXPECT_EQ(b.dwTell(), 25u);
    BYTE v = 0;
    b.ReadU8(v);
    EXPECT_EQ(v, 0x42);
    EXPECT_FALSE(b.bFailed());
}

TEST(BinaryBuffer, RefusesReadsPastTheData)
{
    struct Case {
        const char *name;
        Bytes bytes;
        int (*read)(CXBinaryBuffer &);
        int expected;
    };
    // The outputs start with nonzero values so that a refused read is seen to set them to 0. In
    // the chained row ReadU16 gives 1 and ReadU32 finds one byte left; ReadU8 could still have
    // taken that byte, but the sticky error refuses it, so the sum is 1. The row with the
    // oversized frame length has no zero byte anywhere, so reading it as 8-bit text finds no end
    // either.
    const Case cases[] = {
        {"u32 from 2 bytes", {1, 2}, [](CXBinaryBuffer &b) { DWORD v = 9; b.ReadU32(v); return int(v); }, 0},
        {"u64 from 7 bytes", {1, 2, 3, 4, 5, 6, 7}, [](CXBinaryBuffer &b) { uint64_t v = 9; b.ReadU64(v); return int(v); }, 0},
        {"chained reads stop at the first short one", {1, 0, 2},
         [](CXBinaryBuffer &b) { WORD w = 0; DWORD d = 5; BYTE c = 5; b.ReadU16(w).ReadU32(d).ReadU8(c); return int(w + d + c); }, 1},
        {"UTF-8 text without its NUL", {'a', 'b'}, [](CXBinaryBuffer &b) { return b.ReadString(nullptr, 0, 4); }, -1},
        {"8-bit text without its NUL", {'a', 'b'}, [](CXBinaryBuffer &b) { return b.ReadString(nullptr, 0, 2); }, -1},
        {"default mode, no frame and no NUL", {0xFF, 0xCE, 0x88}, [](CXBinaryBuffer &b) { return b.ReadString(nullptr, 0, 0); }, -1},
        {"frame length past the end, no NUL", {0xFF, 0xCE, 0x88, 0xF1, 0x40, 1, 1, 1, 'a', 1, 0xFE, 0xED, 0x98, 0xE1},
         [](CXBinaryBuffer &b) { return b.ReadString(nullptr, 0, 0); }, -1},
        {"skip without a NUL", {'a', 'b'}, [](CXBinaryBuffer &b) { return b.SkipString(); }, 1},
    };
    for (const Case &c : cases) {
        CXBinaryBuffer b;
        LoadPlain(b, c.bytes);
        EXPECT_EQ(c.read(b), c.expected) << c.name;
        EXPECT_TRUE(b.bFailed()) << c.name;
        // Parking the cursor at the end keeps a caller that ignores the error from reading the
        // same bytes again.
        EXPECT_EQ(b.dwTell(), b.dwUsedSize()) << c.name;
    }
}

TEST(BinaryBuffer, RefusesBadFrameMarksWithoutFailing)
{
    const Bytes good = {0xFF, 0xCE, 0x88, 0xF1, 0x10, 0, 0, 0, 'a', 'b', 'c', 0, 0xFE, 0xED, 0x98, 0xE1};
    // Positions 0 and 3 lie in the opening mark, 4 in the length word, 12 and 15 in the closing
    // mark. Mode 3 accepts frames alone, so no fallback to plain text can hide the refusal.
    for (size_t at : {0, 3, 4, 12, 15}) {
        Bytes bad = good;
        bad[at] ^= 0x01;
        CXBinaryBuffer b;
        LoadPlain(b, bad);
        EXPECT_EQ(b.ReadString(nullptr, 0, 3), -1) << at;
        EXPECT_EQ(b.dwTell(), 0u) << at;
        EXPECT_FALSE(b.bFailed()) << at;
    }
}

TEST(BinaryBuffer, ReadsCurrencyAndShortTails)
{
    CXBinaryBuffer b;
    LoadPlain(b, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    BYTE ab[10] = {};
    // Read10 takes ten bytes or none, while ReadUpTo4 below takes what is left and answers the
    // count: 2 of the 12 bytes, then 0.
    EXPECT_TRUE(b.Read10(ab));
    EXPECT_EQ(ab[9], 10);
    EXPECT_FALSE(b.Read10(ab)); /* only 2 left: nothing moves */
    EXPECT_EQ(b.dwTell(), 10u);
    BYTE tail[4] = {};
    EXPECT_EQ(b.ReadUpTo4(tail), 2u);
    EXPECT_EQ(tail[1], 12);
    EXPECT_EQ(b.ReadUpTo4(tail), 0u);

    /* A currency value goes through as its 10 bytes. */
    CXCurrency written, read;
    ASSERT_NE(CXCurrency::FromInt32(&written, -123456), nullptr);
    CXBinaryBuffer c;
    // The leading byte puts the currency at offset 1, so it is written and read at an odd address;
    // the end is then at 11.
    c.WriteU8(7).Write(written.m_ab, 10);
    c.Seek(1);
    ASSERT_TRUE(c.Read10(read));
    EXPECT_EQ(Bytes(read.m_ab, read.m_ab + 10), Bytes(written.m_ab, written.m_ab + 10));
    int32_t n = 0;
    CXCurrency::ToInt32(&read, &n);
    EXPECT_EQ(n, -123456);
    EXPECT_FALSE(c.Read10(read)); /* nothing left */
    EXPECT_EQ(c.dwTell(), 11u);
}

TEST(BinaryBuffer, GrowsInStepsAndShrinksOnlyByWholeSteps)
{
    CXBinaryBuffer b;
    b.WriteU8(1);
    EXPECT_EQ(b.dwUsedSize(), 1u);
    EXPECT_EQ(b.dwAllocatedSize(), 100u);
    // Half as much again on top of 100 would be 150, too little for 251 bytes, so the storage
    // becomes what the write needs.
    b.Write(SomeText(250).data(), 250);
    EXPECT_EQ(b.dwUsedSize(), 251u); /* a write at the end grows by exactly its bytes */
    EXPECT_EQ(b.dwAllocatedSize(), 251u);
    /* Shrinking by less than a step keeps the storage; a cursor past the new end moves home. */
    EXPECT_TRUE(b.SetSize(200));
    EXPECT_EQ(b.dwAllocatedSize(), 251u);
    EXPECT_EQ(b.dwTell(), 0u);
    b.Seek(50);
    EXPECT_TRUE(b.SetSize(100));
    EXPECT_EQ(b.dwAllocatedSize(), 100u);
    EXPECT_EQ(b.dwTell(), 50u);
    EXPECT_TRUE(b.SetSize(0));
    EXPECT_EQ(b.dwUsedSize(), 0u);
}

/* A stream written in small pieces reallocates its storage a logarithmic number of times (each
 * growth takes at least half the storage again), not once per 100-byte step: where the C
 * library copies on growth, building a long answer would otherwise take time quadratic in its
 * length.  The count of reallocations is exact arithmetic, not a timing. */
TEST(BinaryBuffer, GrowsGeometricallyUnderManySmallWrites)
{
    struct STCountingBuffer : CXBinaryBuffer {
        int nReallocs = 0;
        // Overrides the virtual call through which the buffer grows, counts it and lets the base
        // do the work, so the growth itself is the real one.
        BOOL Realloc(DWORD n) override
        {
            ++nReallocs;
            return CXBinaryBuffer::Realloc(n);
        }
    } b;
    const Bytes piece = SomeText(10);
    const int nPieces = 100000;
    for (int i = 0; i < nPieces; ++i)
        b.Write(piece.data(), static_cast<DWORD>(piece.size()));
    ASSERT_EQ(b.dwUsedSize(), 1000000u);
    EXPECT_LE(b.nReallocs, 40); /* 100 * 1.5^24 passes a million; 10,000 steps of 100 before */
    // The last growth starts from less than a million bytes, and half of that again stays under
    // this limit, so waste is bounded as well as the number of calls.
    EXPECT_LE(b.dwAllocatedSize(), 1500000u);
    // Samples pieces far apart, since comparing each of the 100,000 would add little. Piece i
    // starts at i * 10 because the pieces are ten bytes long.
    for (int i = 0; i < nPieces; i += 9973)
        ASSERT_EQ(std::memcmp(b.pbData() + i * 10, piece.data(), 10), 0) << "piece " << i;
}

/* Rewind leaves what Reset leaves, checked on a twin buffer given the same past; only a plain
 * buffer keeps its storage (no free, allocation and growth again at the next write). */
TEST(BinaryBuffer, RewindLeavesResetsStateAndKeepsOnlyPlainStorage)
{
    // pfnApply gives a buffer its history and is run on both twins. bKeepsStorage says whether
    // Rewind may hold on to the memory, which the last two rows rule out.
    struct STPast {
        const char *pszName;
        void (*pfnApply)(CXBinaryBuffer &);
        bool bKeepsStorage;
    };
    const STPast aPasts[] = {
        {"fresh", [](CXBinaryBuffer &) {}, true},
        {"written past a step", [](CXBinaryBuffer &b) { b.Write(SomeText(250).data(), 250); }, true},
        {"failed on a read", [](CXBinaryBuffer &b) { BYTE v = 0; b.WriteU8(1).Seek(0); b.ReadU8(v).ReadU8(v); }, true},
        {"header and string mode", [](CXBinaryBuffer &b) { b.SetHeaderLength(6); b.SetStringMode(BINBUF_STRING_UTF8); b.WriteU32(7); }, true},
        {"scrambled", [](CXBinaryBuffer &b) { b.SetScrambleMode(1); b.WriteU32(7); }, false},
        {"compressed and encoded", [](CXBinaryBuffer &b) {
             b.SetCompressionMode(1);
             b.Write(SomeText(1000).data(), 1000);
             b.EncodeBlock();
         }, false},
    };
    for (const STPast &past : aPasts) {
        SCOPED_TRACE(past.pszName);
        CXBinaryBuffer rewound, reset;
        past.pfnApply(rewound);
        past.pfnApply(reset);
        // Taken before Rewind, because the proof of kept storage is that the same address and size
        // come back afterwards.
        const BYTE *pbBefore = rewound.pbData();
        const DWORD nAllocatedBefore = rewound.dwAllocatedSize();
        rewound.Rewind();
        reset.Reset();
        EXPECT_EQ(rewound.dwUsedSize(), 0u);
        EXPECT_EQ(rewound.dwTell(), reset.dwTell());
        EXPECT_EQ(rewound.bFailed(), reset.bFailed());
        EXPECT_EQ(rewound.bEncoded(), reset.bEncoded());
        EXPECT_EQ(rewound.bCompressed(), reset.bCompressed());
        EXPECT_EQ(rewound.bScrambled(), reset.bScrambled());
        // The header length and string mode must go back as well, or the next user of a rewound
        // buffer would inherit the settings of the last one.
        EXPECT_EQ(rewound.dwHeaderLength(), reset.dwHeaderLength());
        EXPECT_EQ(rewound.dwStringMode(), reset.dwStringMode());
        EXPECT_EQ(Bytes(rewound.pbKey(), rewound.pbKey() + 16), Bytes(reset.pbKey(), reset.pbKey() + 16));
        if (past.bKeepsStorage) {
            EXPECT_EQ(rewound.pbData(), pbBefore);
            EXPECT_EQ(rewound.dwAllocatedSize(), nAllocatedBefore);
        } else {
            EXPECT_EQ(rewound.dwAllocatedSize(), reset.dwAllocatedSize());
        }
        /* The next writes are all there is, in both, and grow alike past the kept storage. */
        for (CXBinaryBuffer *pBuffer : {&rewound, &reset})
            pBuffer->WriteU16(0xBEEF).Write(SomeText(300).data(), 300);
        EXPECT_EQ(Content(rewound), Content(reset));
        EXPECT_EQ(rewound.dwTell(), 302u);
        EXPECT_FALSE(rewound.bFailed());
    }
}

TEST(BinaryBuffer, DerivesItsKeyFromThePassPhrase)
{
    CXBinaryBuffer b;
    ASSERT_TRUE(b.SetScrambleMode(1));
    CXScrambler s;
    BYTE key[16];
    // The expected key is computed here independently from the same phrase, so a change to the
    // phrase or the derivation on one side alone is noticed.
    s.SetKeyFromText(key, gszBufferPassPhrase);
    EXPECT_EQ(Bytes(b.pbKey(), b.pbKey() + 16), Bytes(key, key + 16));
    // Modes outside the known range are refused: scrambling has 0 and 1, compression 0 to 2.
    EXPECT_FALSE(b.SetScrambleMode(2));
    EXPECT_FALSE(b.SetCompressionMode(3));
}

/* Every combination of the modes: encode, hand the bytes to a fresh buffer, read them back. */
TEST(BinaryBuffer, EncodedBlocksRoundTripUnderEveryMode)
{
    for (DWORD compression : {0u, 1u, 2u})
        for (DWORD scramble : {0u, 1u})
            for (size_t n : {0u, 1u, 19u, 20u, 1000u, 70000u, 3u << 20})
                for (bool text : {true, false}) {
                    SCOPED_TRACE(testing::Message() << "compression " << compression << " scramble " << scramble
                                                    << " n " << n << (text ? " text" : " noise"));
                    const Bytes payload = text ? SomeText(n) : Noise(n, uint32_t(n));
                    CXBinaryBuffer w;
                    ASSERT_TRUE(w.SetCompressionMode(compression));
                    ASSERT_TRUE(w.SetScrambleMode(scramble));
                    // Six bytes cover the WORD and the DWORD written next. EncodeBlock leaves them
                    // readable, so a reader can learn the size before anything is decoded.
                    w.SetHeaderLength(6);
                    w.WriteU16(0xBEEF).WriteU32(DWORD(n)).Write(payload.data(), DWORD(n));
                    ASSERT_TRUE(w.EncodeBlock());
                    EXPECT_TRUE(w.bEncoded());
                    EXPECT_EQ(w.bCompressed(), compression != 0);
                    // With no payload there is nothing to scramble, and the flag stays off
                    // although the mode is on.
                    EXPECT_EQ(w.bScrambled(), scramble != 0 && n > 0);
                    // Shrinking is demanded of longer text only. Noise need not get smaller, and
                    // short text may not make up for the block's own header.
                    if (compression && text && n >= 1000) {
                        EXPECT_LT(w.dwUsedSize(), 6 + n / 2);
                    }
                    const Bytes encoded = Content(w);
                    EXPECT_EQ(encoded[0], 0xEF); /* the protected header stays as written */

                    CXBinaryBuffer r;
                    ASSERT_TRUE(r.SetCompressionMode(compression));
                    ASSERT_TRUE(r.SetScrambleMode(scramble));
                    r.SetHeaderLength(6);
                    ASSERT_TRUE(r.Load(encoded.data(), DWORD(encoded.size()), TRUE));
                    WORD magic = 0;
                    DWORD size = 0;
                    r.ReadU16(magic);
                    EXPECT_TRUE(r.bEncoded()); /* reads inside the header never decode */
                    r.ReadU32(size);
                    EXPECT_EQ(magic, 0xBEEF);
                    EXPECT_EQ(size, n);
                    Bytes back(n);
                    r.Read(back.data(), DWORD(n));
                    // Asking for zero bytes at the header's end does not trigger decoding, so the
                    // empty payload leaves the buffer encoded.
                    EXPECT_EQ(r.bEncoded(), n == 0); /* nothing beyond the header was read */
                    EXPECT_FALSE(r.bFailed());
                    EXPECT_TRUE(back == payload);
                    // Decoding replaces the block in place: the used size is again that of the
                    // plain content, header included.
                    EXPECT_EQ(r.dwUsedSize(), 6 + n);
                }
}

TEST(BinaryBuffer, RefusesDamagedEncodedBlocks)
{
    struct Case {
        const char *name;
        Bytes block; /* after a 2-byte protected header */
    };
    // Each row breaks one thing a decoder might trust. The stored row declares 0x7FFFFFFF bytes
    // and supplies two; the large total is 0x40000000 for two packed bytes, so sizes have to be
    // checked against the data and not simply allocated.
    const Case cases[] = {
        {"shorter than the stored header", {0, 4, 0}},
        {"shorter than the packed header", {4, 1, 0, 0, 0, 40, 0, 0, 0, 0}},
        {"stored size far above the data", {0, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b'}},
        {"packed size above the data", {4, 9, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0x62, 0x00}},
        {"declared total far above the data", {4, 2, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0x62, 0x02}},
        {"first code 0", {4, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00}},
        {"end code before the total", {4, 3, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0x62, 0x02, 0x04}},
        {"type 2", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"unknown type", {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (DWORD scramble : {0u, 1u})
    for (const Case &c : cases) {
        CXBinaryBuffer b;
        ASSERT_TRUE(b.SetCompressionMode(2));
        ASSERT_TRUE(b.SetScrambleMode(scramble));
        b.SetHeaderLength(2);
        Bytes block = c.block;
        // The damaged block is scrambled with the buffer's own key, so that unscrambling brings
        // back exactly this damage. Without this step the decoder would meet arbitrary bytes and
        // the row would test something else.
        if (scramble)
            CXScrambler().Scramble(block.data(), block.size(), b.pbKey());
        Bytes content = {0xAA, 0xBB};
        content.insert(content.end(), block.begin(), block.end());
        ASSERT_TRUE(b.Load(content.data(), DWORD(content.size()), TRUE));
        BYTE v = 0;
        // Both reads stay inside the 2-byte header and must succeed. The third is the first to
        // need the block, so the failure belongs to decoding.
        b.ReadU8(v).ReadU8(v);
        EXPECT_FALSE(b.bFailed()) << c.name;
        b.ReadU8(v);
        EXPECT_TRUE(b.bFailed()) << c.name;
        EXPECT_TRUE(b.bEncoded()) << c.name;
        // Holds for the scrambled round too, so a failed attempt must not leave half-unscrambled
        // bytes behind.
        EXPECT_EQ(Content(b), content) << c.name; /* the content is left as it was */
        EXPECT_FALSE(b.DecodeBlock()) << c.name;
    }
}

/* Found by fuzzing: a damaged block followed by more than a growth step of other bytes.  The
 * buffer used to shrink to the block's declared size before expanding and lost those bytes. */
TEST(BinaryBuffer, KeepsBytesBehindADamagedBlock)
{
    Bytes content = {0x48, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Leaves 288 bytes of filler behind the first 12. That is more than the 100-byte step, so a
    // premature shrink would really give up storage.
    content.resize(300, 0xFC);
    CXBinaryBuffer b;
    ASSERT_TRUE(b.SetCompressionMode(2));
    b.SetHeaderLength(1);
    ASSERT_TRUE(b.Load(content.data(), DWORD(content.size()), TRUE));
    EXPECT_FALSE(b.DecodeBlock());
    EXPECT_EQ(Content(b), content);
}

namespace {

/* Counts the destructions that reach the derived form's destructor chain. */
int gnDerivedGone = 0;

struct CountedBuffer : CXDerivedBinaryBuffer {
    // Reached only if deleting through a base pointer runs the most derived destructor, which is
    // what the count checks at the end.
    ~CountedBuffer() override { ++gnDerivedGone; }
};

} // namespace

TEST(BinaryBuffer, TheDerivedFormWritesTheSameBytesAndFreesEverything)
{
    const Bytes payload = SomeText(5000);
    Bytes forms[2];
    for (int derived = 0; derived < 2; ++derived) {
        CXDerivedBinaryBuffer d;
        CXBinaryBuffer plain;
        // Both objects exist in each round and the reference picks one, so the same calls run on
        // either form.
        CXBinaryBuffer &b = derived ? static_cast<CXBinaryBuffer &>(d) : plain;
        ASSERT_TRUE(b.SetCompressionMode(2));
        ASSERT_TRUE(b.SetScrambleMode(1));
        b.SetHeaderLength(4);
        b.WriteU32(0xFEEDC0DE).WriteString(u"framed").Write(payload.data(), DWORD(payload.size()));
        ASSERT_TRUE(b.EncodeBlock());
        forms[derived] = Content(b);
    }
    EXPECT_TRUE(forms[0] == forms[1]);

    /* Read back through the derived form, then dropped through the base's Release with every
     * part allocated: the sanitizer build reports anything left behind. */
    gnDerivedGone = 0;
    CountedBuffer *p = new CountedBuffer;
    ASSERT_TRUE(p->SetCompressionMode(2));
    ASSERT_TRUE(p->SetScrambleMode(1));
    p->SetHeaderLength(4);
    ASSERT_TRUE(p->Load(forms[1].data(), DWORD(forms[1].size()), TRUE));
    DWORD magic = 0;
    WCHAR text[16];
    p->ReadU32(magic);
    EXPECT_EQ(magic, 0xFEEDC0DEu);
    // The first read beyond the 4-byte header, so it is the one that decodes; 7 is "framed" with
    // its NUL.
    EXPECT_EQ(p->ReadString(text, 16), 7);
    EXPECT_EQ(std::u16string(text), u"framed");
    Bytes back(payload.size());
    p->Read(back.data(), DWORD(back.size()));
    EXPECT_TRUE(back == payload);
    EXPECT_FALSE(p->bFailed());
    CXRefCounted *pBase = p;
    // One AddRef followed by a Release that answers 0 shows that a new object starts without a
    // reference. That Release deletes it, so p must not be used afterwards.
    pBase->AddRef();
    EXPECT_EQ(pBase->Release(), 0);
    EXPECT_EQ(gnDerivedGone, 1);
}
