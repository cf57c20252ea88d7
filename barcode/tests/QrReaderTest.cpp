/*
 * The QR reader's parts on hand-made inputs: field arithmetic and block correction against a
 * bitwise reference encoder, luminance and both binarizers, the finder ratio test, dimension
 * rounding and candidate selection, format and version words, block splitting, segment
 * streams built bit by bit, a degenerate transform, and hostile pictures that must end in a
 * reader code quickly.
 */
#include "qr/Binarizer.h"
#include "qr/FinderPatternFinder.h"
#include "qr/GaloisField.h"
#include "qr/GridSampler.h"
#include "qr/ImageHolder.h"
#include "qr/QrDecoder.h"
#include "qr/QrDetector.h"
#include "qr/QrFormat.h"
#include "qr/QrReader.h"
#include "qr/QrVersion.h"
#include "qr/ReedSolomonDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

/* Product in GF(256) mod 0x11D by shift and add, independent of the reader's tables. */
int BitwiseProduct(int a, int b)
{
    // Bit n of b adds a times 2^n, and adding is XOR in this field. With a = 0x80 and b = 2, the
    // first doubling gives 0x100, reduced to 0x1D, which bit 1 then adds: the product is 0x1D.
    int nProduct = 0;
    for (int nBit = 0; nBit < 8; ++nBit) {
        if (b & (1 << nBit))
            nProduct ^= a;
        a <<= 1;
        // Reducing after each doubling keeps a below 256, so one XOR per step is enough.
        if (a & 0x100)
            a ^= 0x11D;
    }
    return nProduct;
}

/* A systematic block: the data then nError check codewords for the generator with roots
 * 2^0 .. 2^(nError-1), computed by long division with bitwise products. */
std::vector<uint8_t> EncodeBlock(const std::vector<uint8_t> &data, int nError)
{
    // Coefficients are kept highest power first, and each round multiplies by (x + root). For
    // nError = 2 the roots are 1 and 2: {1} becomes {1, 1} and then {1, 3, 2}, that is x^2 + 3x +
    // 2.
    std::vector<int> generator = {1};
    int nRoot = 1;
    for (int i = 0; i < nError; ++i) {
        std::vector<int> next(generator.size() + 1, 0);
        for (size_t k = 0; k < generator.size(); ++k) {
            next[k] ^= generator[k];
            next[k + 1] ^= BitwiseProduct(generator[k], nRoot);
        }
        generator.swap(next);
        nRoot = BitwiseProduct(nRoot, 2);
    }
    std::vector<int> remainder(data.begin(), data.end());
    // The zeros appended here are the places where the division leaves the check codewords.
    remainder.resize(data.size() + size_t(nError), 0);
    for (size_t i = 0; i < data.size(); ++i) {
        // The value is copied because the round with k = 0 overwrites this very element: the
        // generator starts with 1, so the element XORs with itself to 0.
        const int c = remainder[i];
        if (c != 0)
            for (size_t k = 0; k < generator.size(); ++k)
                remainder[i + k] ^= BitwiseProduct(generator[k], c);
    }
    std::vector<uint8_t> block(data);
    // The division has cleared the data part of the remainder, so the data comes from the input
    // and just the tail from here.
    for (size_t i = data.size(); i < remainder.size(); ++i)
        block.push_back(uint8_t(remainder[i]));
    return block;
}

TEST(QrGaloisField, ProductsEqualBitwiseReference)
{
    const CXGaloisField field;
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            ASSERT_EQ(field.Multiply(a, b), BitwiseProduct(a, b)) << a << " x " << b;
    // Zero has no inverse, so the loop starts at 1.
    for (int a = 1; a < 256; ++a)
        ASSERT_EQ(field.Multiply(a, field.Inverse(a)), 1) << a;
}

TEST(QrReedSolomon, CleanBlockIsLeftAlone)
{
    const CXGaloisField field;
    const CXReedSolomonDecoder decoder(field);
    // Sixteen data and ten check codewords make 26, the size of a version 1 symbol.
    std::vector<uint8_t> block = EncodeBlock({32, 91, 11, 120, 209, 114, 220, 77, 67, 64, 236, 17, 236, 17, 236, 17}, 10);
    const std::vector<uint8_t> copy = block;
    // A return of 1 means success, also when there was nothing to correct. The comparison with the
    // copy shows that the buffer, which Decode corrects in place, was not touched.
    EXPECT_EQ(decoder.Decode(block.data(), int(block.size()), 10), 1);
    EXPECT_EQ(block, copy);
}

/* Every block shape of the version table: up to t errors are corrected; t + 1 are refused or
 * mis-corrected, and a mis-correction stays inside the block. */
TEST(QrReedSolomon, CorrectsUpToHalfTheCheckWordsForEveryBlockShape)
{
    const CXGaloisField field;
    const CXReedSolomonDecoder decoder(field);
    std::mt19937 random(36);
    // Pairs of data words and check words, each kept once, since many versions share a shape. A
    // group with a count of 0 is an unused slot and is passed over.
    std::vector<std::pair<int, int>> shapes;
    for (int v = 1; v <= 40; ++v)
        for (const STQrLevelBlocks &level : CXQrVersion::ForNumber(v)->aLevels)
            for (const STQrBlockGroup &g : level.aGroups)
                if (g.nCount != 0 && std::find(shapes.begin(), shapes.end(), std::make_pair(int(g.nDataWords), int(level.nErrorWords))) == shapes.end())
                    shapes.emplace_back(g.nDataWords, level.nErrorWords);
    for (const auto &shape : shapes) {
        std::vector<uint8_t> data(size_t(shape.first));
        for (uint8_t &b : data)
            b = uint8_t(random());
        const std::vector<uint8_t> good = EncodeBlock(data, shape.second);
        // Each error costs two check codewords, one to find its place and one for its value, so 18
        // check codewords correct t = 9 errors.
        const int n = int(good.size()), t = shape.second / 2;
        for (int nErrors : {1, t, t + 1}) {
            std::vector<uint8_t> block = good;
            std::vector<int> positions(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                positions[size_t(i)] = i;
            // Taking the first entries of a shuffled list gives distinct places. Places drawn
            // independently could coincide, and the block would then hold fewer errors than the
            // test counts.
            std::shuffle(positions.begin(), positions.end(), random);
            // The XOR value lies in 1 to 255 and is never 0, so every chosen codeword really
            // changes.
            for (int i = 0; i < nErrors; ++i)
                block[size_t(positions[size_t(i)])] ^= uint8_t(1 + random() % 255);
            const int nResult = decoder.Decode(block.data(), n, shape.second);
            if (nErrors <= t) {
                EXPECT_EQ(nResult, 1) << shape.first << "+" << shape.second << " errors " << nErrors;
                EXPECT_EQ(block, good) << shape.first << "+" << shape.second << " errors " << nErrors;
            } else if (nResult == 1) {
                // A decoder that changes at most t codewords cannot undo t + 1 errors, so success
                // here can mean just that it reached some other valid block.
                EXPECT_NE(block, good) << "too many errors cannot restore the block";
            }
        }
    }
}

TEST(QrReedSolomon, ErrorLocatedBeforeTheBlockFails)
{
    const CXGaloisField field;
    const CXReedSolomonDecoder decoder(field);
    /* A longer code word whose first 10 codewords are zero but one: its last 20 codewords read
     * as a block with one error, located in the cut-off head, before the block's start. */
    std::vector<uint8_t> data(20, 0);
    for (size_t i = 10; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    // With this codeword at 0 the last 20 codewords would be a valid block of their own, because
    // leading zeros do not affect the check. The value 0x33 leaves them looking like a block with
    // one error at power 24, while a block of 20 has powers 0 to 19.
    data[5] = 0x33;
    const std::vector<uint8_t> full = EncodeBlock(data, 10);
    std::vector<uint8_t> tail(full.begin() + 10, full.end());
    const std::vector<uint8_t> copy = tail;
    // The decoder must answer 0 and leave the bytes alone, and not write at the index before the
    // buffer that the error's place works out to.
    EXPECT_EQ(decoder.Decode(tail.data(), int(tail.size()), 10), 0);
    EXPECT_EQ(tail, copy);
}

TEST(QrImageHolder, LuminanceOfPrimaries)
{
    // The three primaries add up to 255, so white keeps the full level. The values are the usual
    // shares 0.299, 0.587 and 0.114 of 255, rounded: 76.2, 149.7 and 29.1.
    const struct {
        uint32_t dwColour;
        int nLuminance;
    } kaRows[] = {{0xFFFFFF, 255}, {0x000000, 0}, {0xFF0000, 76}, {0x00FF00, 150}, {0x0000FF, 29}};
    for (const auto &r : kaRows)
        EXPECT_EQ(CXImageHolder::Luminance(r.dwColour), r.nLuminance) << std::hex << r.dwColour;
}

TEST(QrImageHolder, SizesOutsideAnIntAreRefusedBeforeAllocation)
{
    // One byte is all the source there is, so each size has to be refused before any pixel is
    // read. 65536 x 65536 is 2^32, which would wrap to 0 in 32 bits.
    const uint8_t b = 0;
    CXImageHolder holder;
    EXPECT_EQ(holder.LoadLuminanceBytes(&b, 0, 1), 0);
    EXPECT_EQ(holder.LoadLuminanceBytes(&b, 1, -1), 0);
    EXPECT_EQ(holder.LoadLuminanceBytes(&b, 65536, 65536), 0);
    EXPECT_EQ(holder.Width(), 0);
    // 46340 squared is 2147395600, just within a 32-bit int; 46341 squared is 2147488281, just
    // beyond its maximum of 2147483647.
    EXPECT_TRUE(CXImageHolder::SizeAllowed(46340, 46340));
    EXPECT_FALSE(CXImageHolder::SizeAllowed(46341, 46341));
}

CXImageHolder Uniform(int nWidth, int nHeight, uint8_t v)
{
    std::vector<uint8_t> pixels(size_t(nWidth) * size_t(nHeight), v);
    CXImageHolder holder;
    holder.LoadLuminanceBytes(pixels.data(), nWidth, nHeight);
    return holder;
}

TEST(QrBinarizer, NarrowPictureTakesTheHistogramOnTheFirstPass)
{
    /* Left half dark, right half light: the histogram splits it; so must the block pass at 39. */
    std::vector<uint8_t> pixels(39 * 60);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 39; ++x)
            pixels[size_t(y * 39 + x)] = x < 20 ? 30 : 220;
    CXImageHolder holder;
    ASSERT_EQ(holder.LoadLuminanceBytes(pixels.data(), 39, 60), 1);
    CXBitMatrix fromBlocks, fromHistogram;
    CXBlockBinarizer blocks(holder);
    CXHistogramBinarizer histogram(holder);
    ASSERT_EQ(blocks.Binarize(&fromBlocks), 0);
    ASSERT_EQ(histogram.Binarize(&fromHistogram), 0);
    // Comparing whole matrices shows that the block binarizer makes the same decision as the
    // histogram for every pixel. A set bit stands for a dark pixel, as the two checks after it
    // show.
    EXPECT_TRUE(fromBlocks == fromHistogram);
    EXPECT_TRUE(fromBlocks.Get(0, 0));
    EXPECT_FALSE(fromBlocks.Get(38, 0));
}

TEST(QrBinarizer, FlatBlockJoinsTheBackground)
{
    /* A 48 x 48 picture of 200 with one 8 x 8 block spanning 180..204 (24 levels): its own
     * average counts as 90, yet every pixel of it stays above the 5 x 5 mean and is white. */
    std::vector<uint8_t> pixels(48 * 48, 200);
    for (int y = 16; y < 24; ++y)
        for (int x = 16; x < 24; ++x)
            pixels[size_t(y * 48 + x)] = uint8_t(180 + (x + y) % 25);
    CXImageHolder holder;
    ASSERT_EQ(holder.LoadLuminanceBytes(pixels.data(), 48, 48), 1);
    CXBitMatrix bits;
    CXBlockBinarizer blocks(holder);
    ASSERT_EQ(blocks.Binarize(&bits), 0);
    // A set bit is dark, so the whole picture has to come out light. ASSERT stops at the first
    // dark pixel and names its place.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            ASSERT_FALSE(bits.Get(x, y)) << x << "," << y;
}

TEST(QrBinarizer, UniformPicturesAndTheirReaderCodes)
{
    // Levels 23 and 24 lie on either side of the limit for a uniform picture. From 24 on the
    // histogram binarizer succeeds, but the picture holds no symbol, so the reader still ends in
    // an error, 47 in place of 46.
    const struct {
        uint8_t v;
        int nHistogram; /* the histogram binarizer's code */
        int nError;     /* the error number of both passes */
    } kaRows[] = {{0, QR_NO_CONTRAST, 46}, {23, QR_NO_CONTRAST, 46}, {24, 0, 47}, {128, 0, 47}, {255, 0, 47}};
    for (const auto &r : kaRows) {
        CXImageHolder holder = Uniform(120, 120, r.v);
        CXBitMatrix bits;
        CXHistogramBinarizer histogram(holder);
        EXPECT_EQ(histogram.Binarize(&bits), r.nHistogram) << int(r.v);
        CXQrDecodeResult result;
        EXPECT_EQ(ReadErrorToErrorNumber(CXQrReader().ReadQrCode(holder, &result)), r.nError) << int(r.v);
    }
}

TEST(QrReader, ErrorNumbersOfReaderCodes)
{
    // Known codes have numbers of their own, and the rest fall back to 44. The success code 0 is
    // among the latter, so the number tells something just after the reader has failed.
    const struct {
        int nCode, nError;
    } kaRows[] = {{-1, 34}, {-2, 35}, {-3, 36}, {-4, 37}, {-5, 38}, {-10, 43}, {-30, 45}, {-31, 46},
                  {-32, 47}, {-33, 48}, {-34, 49}, {0, 44}, {-11, 44}, {-35, 44}, {7, 44}};
    for (const auto &r : kaRows)
        EXPECT_EQ(ReadErrorToErrorNumber(r.nCode), r.nError) << r.nCode;
}

TEST(QrDetector, FinderRatioTest)
{
    // A run is judged against a seventh of the total. {2, 2, 6, 2, 2} has a module of 2 and fits
    // exactly; in {2, 2, 6, 2, 4} the module is 16 / 7, about 2.3, and the last run is far off.
    // {3, 3, 3, 3, 3} fails at the centre, which should be near 6.4, and an empty run is refused.
    const struct {
        int runs[5];
        bool bOk;
    } kaRows[] = {{{2, 2, 6, 2, 2}, true}, {{2, 2, 6, 2, 4}, false}, {{1, 1, 3, 1, 1}, true},
                  {{0, 2, 6, 2, 2}, false}, {{3, 3, 9, 3, 3}, true}, {{3, 3, 3, 3, 3}, false}};
    for (const auto &r : kaRows)
        EXPECT_EQ(CXFinderPatternFinder::RatioOk(r.runs), r.bOk) << r.runs[0] << r.runs[1] << r.runs[2] << r.runs[3] << r.runs[4];
}

TEST(QrDetector, DimensionRounding)
{
    // The sides are finder centre distances in modules; adding 7, for 3.5 modules at either end,
    // gives the dimension. It must be one more than a multiple of 4: 28 goes up to 29, 30 goes
    // down to 29, and 31 lies midway and is refused. Results outside 21 to 177 are bad dimensions:
    // 10 gives 17 and 174 gives 181.
    const struct {
        float fTop, fLeft;
        int nCode, nDimension;
    } kaRows[] = {{21, 21, 0, 29}, {23, 23, 0, 29}, {22, 22, 0, 29}, {24, 24, QR_NOT_FOUND, 0},
                  {14, 14, 0, 21}, {10, 10, QR_BAD_DIMENSION, 0}, {170, 170, 0, 177}, {171, 171, 0, 177}, {174, 174, QR_BAD_DIMENSION, 0}, {172, 172, QR_NOT_FOUND, 0}};
    for (const auto &r : kaRows) {
        int nDimension = 0;
        EXPECT_EQ(CXQrDetector::ComputeDimension(r.fTop, r.fLeft, &nDimension), r.nCode) << r.fTop;
        // The dimension is compared just for the rows that succeed; after a failure it is not
        // looked at.
        if (r.nCode == 0) {
            EXPECT_EQ(nDimension, r.nDimension) << r.fTop;
        }
    }
}

TEST(QrDetector, FourEqualCandidatesGiveTheRightAngle)
{
    /* Same size and count; (100,100), (100,300), (300,100) form the right angle, (310,290) not. */
    std::vector<STFinderCandidate> candidates = {
        {310, 290, 4, 2}, {100, 100, 4, 2}, {100, 300, 4, 2}, {300, 100, 4, 2}};
    STFinderCandidate patterns[3];
    ASSERT_EQ(CXFinderPatternFinder::SelectBest(candidates, patterns), 0);
    // The order of the result is fixed: bottom-left, top-left, top-right. As y grows downwards,
    // the point with y = 300 is the bottom one.
    EXPECT_EQ(patterns[0].x, 100); /* bottom-left */
    EXPECT_EQ(patterns[0].y, 300);
    EXPECT_EQ(patterns[1].x, 100); /* top-left */
    EXPECT_EQ(patterns[1].y, 100);
    EXPECT_EQ(patterns[2].x, 300); /* top-right */
    EXPECT_EQ(patterns[2].y, 100);
}

TEST(QrDetector, DegenerateTransformFailsTheSampling)
{
    /* Four picture points on one line: the denominator is 0 and every point is NaN or infinite. */
    CXBitMatrix picture(100, 100);
    // The values are x, y pairs. In a symbol of 21 modules the finder centres lie at 3.5 and 21 -
    // 3.5 = 17.5; the fourth point completes the square.
    const float aModules[8] = {3.5f, 3.5f, 17.5f, 3.5f, 17.5f, 17.5f, 3.5f, 17.5f};
    const float aPicture[8] = {10, 10, 20, 20, 30, 30, 40, 40};
    const CXProjectiveTransform transform = CXProjectiveTransform::QuadrilateralToQuadrilateral(aModules, aPicture);
    CXBitMatrix modules;
    // Sampling has to notice that the points are not finite before they become pixel indexes,
    // since converting NaN to an int is undefined in C++.
    EXPECT_EQ(CXGridSampler::Sample(picture, 21, transform, &modules), 0);
}

TEST(QrFormat, WordsAndBestMatch)
{
    // The check bits of data 0 are all 0, so what remains is the fixed pattern that is XORed over
    // every format word.
    EXPECT_EQ(CXQrFormat::Word(0), 0x5412);
    CXQrFormat format;
    const int nData = CXQrFormat::DataBits(2, 5); /* Q, mask 5 */
    const uint32_t dwWord = CXQrFormat::Word(nData);
    // The first copy has three wrong bits. The second has two, and a third if bit 0 was clear.
    // Format words differ from one another in at least seven bits, so up to three errors still
    // leave one nearest word.
    ASSERT_TRUE(CXQrFormat::BestMatch(dwWord ^ 0x0111u, (dwWord ^ 0x4008u) | 0x0001u, &format));
    EXPECT_EQ(format.nLevel, 2);
    EXPECT_EQ(format.bMask, 5);
    /* An exact copy wins over a copy one bit from another word. */
    const uint32_t dwOther = CXQrFormat::Word(CXQrFormat::DataBits(0, 3));
    // The first copy is at distance 0 and the second at distance 1 from another word, so the
    // choice has to compare distances over both copies.
    ASSERT_TRUE(CXQrFormat::BestMatch(dwWord, dwOther ^ 1u, &format));
    EXPECT_EQ(format.nLevel, 2);
    EXPECT_EQ(format.bMask, 5);
    /* Level bits: 01 L, 00 M, 11 Q, 10 H. */
    EXPECT_EQ(CXQrFormat::FromData(0x08).nLevel, 0);
    EXPECT_EQ(CXQrFormat::FromData(0x00).nLevel, 1);
    EXPECT_EQ(CXQrFormat::FromData(0x18).nLevel, 2);
    EXPECT_EQ(CXQrFormat::FromData(0x10).nLevel, 3);
    /* Far from every word: nothing. */
    EXPECT_FALSE(CXQrFormat::BestMatch(dwWord ^ 0x7C00u, dwWord ^ 0x7C00u, &format));
}

TEST(QrVersion, InformationWordsAndTables)
{
    // The version number sits above twelve check bits: 7 << 12 is 0x7000, and 0xC94 is its check.
    EXPECT_EQ(CXQrVersion::VersionWord(7), 0x07C94u);
    EXPECT_EQ(CXQrVersion::VersionWord(40), 0x28C69u);
    // Three wrong bits (0x7) are still corrected; four (0xF) are refused with -1.
    EXPECT_EQ(CXQrVersion::InfoWord(0x07C94u ^ 0x7u), 7);
    EXPECT_EQ(CXQrVersion::InfoWord(0x07C94u ^ 0xFu), -1);
    EXPECT_EQ(CXQrVersion::InfoWord(0x28C69u), 40);
    /* Every level of a version holds the same codewords, and they fill the data modules. */
    const int kaTotals[] = {26, 44, 70, 100, 134, 172, 196, 242, 292, 346, 404, 466, 532, 581, 655, 733, 815, 901,
                            991, 1085, 1156, 1258, 1364, 1474, 1588, 1706, 1828, 1921, 2051, 2185, 2323, 2465, 2611,
                            2761, 2876, 3034, 3196, 3362, 3532, 3706};
    for (int v = 1; v <= 40; ++v) {
        const CXQrVersion &version = *CXQrVersion::ForNumber(v);
        EXPECT_EQ(version.TotalCodewords(), kaTotals[v - 1]) << v;
        for (const STQrLevelBlocks &level : version.aLevels) {
            // The sum counts data and check codewords of both groups. Version 5 at level Q has 2 *
            // (15 + 18) + 2 * (16 + 18) = 134, the fifth entry of the totals.
            int nTotal = 0;
            for (const STQrBlockGroup &g : level.aGroups)
                nTotal += g.nCount * (g.nDataWords + level.nErrorWords);
            EXPECT_EQ(nTotal, kaTotals[v - 1]) << v;
        }
        // A set cell belongs to a function pattern and an unset one carries data, so this checks
        // the mask independently of the block table.
        const CXBitMatrix mask = version.FunctionPatternMask();
        int nFree = 0;
        for (int y = 0; y < mask.Height(); ++y)
            for (int x = 0; x < mask.Width(); ++x)
                nFree += mask.Get(x, y) ? 0 : 1;
        // The division drops the remainder bits that do not fill a codeword: version 2 has 359
        // free modules, which make 44 codewords with 7 left over.
        EXPECT_EQ(nFree / 8, kaTotals[v - 1]) << v;
    }
}

TEST(QrDecoder, BlocksOfVersion5Q)
{
    // Each codeword holds its own position in the stream, so a value found in a block tells where
    // it was taken from. 133 is the largest, so nothing wraps in a byte.
    std::vector<uint8_t> codewords(134);
    for (size_t i = 0; i < codewords.size(); ++i)
        codewords[i] = uint8_t(i);
    const std::vector<STQrDataBlock> blocks = CXQrDecoder::SplitBlocks(codewords, *CXQrVersion::ForNumber(5), 2);
    ASSERT_EQ(blocks.size(), 4u);
    const int kaData[] = {15, 15, 16, 16};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(blocks[k].nDataWords, kaData[k]);
        EXPECT_EQ(blocks[k].codewords.size(), size_t(kaData[k] + 18));
        EXPECT_EQ(blocks[k].codewords[0], k);
    }
    // The first 15 rounds deal one data codeword to each of the four blocks and use up 0 to 59.
    // The 16th round serves just the two longer blocks, hence 60 and 61.
    EXPECT_EQ(blocks[2].codewords[15], 60);
    EXPECT_EQ(blocks[3].codewords[15], 61);
    // Check codewords start at 62 and are dealt to all four blocks. They begin at index 15 in a
    // short block and at 16 in a long one, and the last is 62 + 17 * 4 + 3 = 133.
    EXPECT_EQ(blocks[0].codewords[15], 62); /* first error codeword */
    EXPECT_EQ(blocks[2].codewords[16], 64);
    EXPECT_EQ(blocks[3].codewords[33], 133);
    // One codeword too few for the version is answered with no blocks at all.
    EXPECT_TRUE(CXQrDecoder::SplitBlocks(std::vector<uint8_t>(133), *CXQrVersion::ForNumber(5), 2).empty());
}

/* Builds segment streams bit by bit. */
class BitWriter {
public:
    // Appends the low n bits of v, highest bit first, as the segment fields are read. Returning
    // the writer lets a row of the table chain its fields.
    BitWriter &Put(uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            m_bits.push_back((v >> i) & 1);
        return *this;
    }
    std::vector<uint8_t> Bytes() const
    {
        // Rounding up pads the last byte with zero bits; the first bit written becomes the top bit
        // of the first byte.
        std::vector<uint8_t> bytes((m_bits.size() + 7) / 8, 0);
        for (size_t i = 0; i < m_bits.size(); ++i)
            if (m_bits[i])
                bytes[i / 8] |= uint8_t(0x80 >> (i % 8));
        return bytes;
    }

private:
    std::vector<int> m_bits;
};

// Writes a byte segment with the 8-bit count of version 1, so at most 255 bytes. With nEci given,
// a mode 7 header with a one-byte designator goes first, which can carry 0 to 127.
BitWriter Bytes(std::initializer_list<int> bytes, int nEci = -1)
{
    BitWriter w;
    if (nEci >= 0)
        w.Put(7, 4).Put(uint32_t(nEci), 8);
    w.Put(4, 4).Put(uint32_t(bytes.size()), 8);
    for (int b : bytes)
        w.Put(uint32_t(b), 8);
    return w;
}

TEST(QrDecoder, SegmentStreams)
{
    // Version 1 field widths apply: a count of 10 bits for numeric, 9 for alphanumeric, 8 for
    // bytes and kanji. Eight digits are written as 012, 345 and 67 in 10, 10 and 7 bits, and the
    // leading zero has to survive.
    const struct {
        const char *pszName;
        // In alphanumeric mode a pair is 45 * first + second: A and C give 10 * 45 + 12. In the
        // FNC1 row the characters are 01%10%%, where a single % turns into the separator 0x1D and
        // a doubled one into a plain %.
        BitWriter bits;
        // Used when the stream names no character set: the same four bytes come out as Japanese
        // under 932 and as Western text under 1252. An ECI header overrides it, so "eci 3" reads
        // 0xE9 as an accented e although 932 is set.
        int nCodePage; /* the application's */
        int nCode;
        // For kanji, 0x0D9F divided by 0xC0 gives 0x12 with remainder 0x1F; 0x121F + 0x8140 is
        // Shift-JIS 0x935F, the first character expected.
        std::u16string text;
    } kaRows[] = {
        {"numeric", BitWriter().Put(1, 4).Put(8, 10).Put(12, 10).Put(345, 10).Put(67, 7).Put(0, 4), 1252, 0, u"01234567"},
        {"alphanumeric", BitWriter().Put(2, 4).Put(5, 9).Put(10 * 45 + 12, 11).Put(41 * 45 + 4, 11).Put(2, 6), 1252, 0, u"AC-42"},
        {"fnc1 first", BitWriter().Put(5, 4).Put(2, 4).Put(7, 9).Put(0 * 45 + 1, 11).Put(38 * 45 + 1, 11).Put(0 * 45 + 38, 11).Put(38, 6), 1252, 0, u"01\x001d" u"10%"},
        {"utf-8 bytes", Bytes({0xC3, 0xA9}), 1252, 0, u"\u00e9"},
        {"shift-jis on 1252", Bytes({0x93, 0xFA, 0x96, 0x7B}), 1252, 0, u"\u201c\u00fa\u2013{"},
        {"shift-jis on 932", Bytes({0x93, 0xFA, 0x96, 0x7B}), 932, 0, u"\u65e5\u672c"},
        {"eci 3", Bytes({0xE9, 0x41}, 3), 932, 0, u"\u00e9A"},
        {"eci 20", Bytes({0x93, 0xFA}, 20), 1252, 0, u"\u65e5"},
        {"eci 26", Bytes({0xC3, 0xA9}, 26), 1252, QR_FORMAT_ERROR, u""},
        {"kanji", BitWriter().Put(8, 4).Put(2, 8).Put(0x0D9F, 13).Put(0x1AAA, 13), 1252, 0, u"\u70b9\u8317"},
        {"structured append", BitWriter().Put(3, 4).Put(0x0123, 16).Put(2, 4).Put(1, 9).Put(10, 6), 1252, 0, u"A"},
        {"indicator 6", BitWriter().Put(6, 4).Put(0, 12), 1252, QR_FORMAT_ERROR, u""},
        {"byte count beyond the data", BitWriter().Put(4, 4).Put(3, 8).Put(0x41, 8), 1252, QR_FORMAT_ERROR, u""},
        {"numeric above 999", BitWriter().Put(1, 4).Put(3, 10).Put(1000, 10), 1252, QR_FORMAT_ERROR, u""},
        {"terminator only", BitWriter().Put(0, 4), 1252, 0, u""},
        {"three bits left", BitWriter().Put(1, 4).Put(1, 10).Put(7, 4).Put(0, 3), 1252, 0, u"7"},
    };
    for (const auto &r : kaRows) {
        CXQrDecodeResult result;
        const int nCode = CXQrDecoder(r.nCodePage).DecodeSegments(r.bits.Bytes(), *CXQrVersion::ForNumber(1), 1, &result);
        EXPECT_EQ(nCode, r.nCode) << r.pszName;
        // If the code is wrong, the check above has already reported it, and comparing the fields
        // of a failed decode would just add noise.
        if (nCode == 0 && r.nCode == 0) {
            EXPECT_EQ(result.text, r.text) << r.pszName;
            EXPECT_EQ(result.nLevel, 1) << r.pszName;
            EXPECT_EQ(result.bytes, r.bits.Bytes()) << r.pszName;
        }
    }
}

TEST(QrDecoder, GuessCodePage)
{
    // A byte order mark or valid UTF-8 wins over the application's code page, while 0x41 0xE9
    // breaks off inside a sequence and falls back to it. Two double-byte characters are too little
    // evidence to leave 1252; with three the guess becomes 932. Empty input gives the
    // application's own page.
    const struct {
        std::vector<uint8_t> bytes;
        int nApplication, nExpected;
    } kaRows[] = {
        {{0xEF, 0xBB, 0xBF, 0x41}, 1252, 65001}, {{0xC3, 0xA9}, 1252, 65001}, {{0x41, 0xE9}, 1252, 1252},
        {{0x93, 0xFA, 0x96, 0x7B}, 1252, 1252},  {{0x93, 0xFA, 0x96, 0x7B}, 932, 932},
        {{0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA}, 1252, 932}, {{}, 932, 932}, {{}, 1252, 1252},
    };
    // For the empty rows data() may be null, so the length of 0 has to be respected before the
    // pointer is used.
    for (const auto &r : kaRows)
        EXPECT_EQ(CXQrDecoder(r.nApplication).GuessCodePage(r.bytes.data(), int(r.bytes.size())), r.nExpected);
}

/* Hostile pictures: each ends in a reader code, quickly. */
/* Processor time of this process, user and system, in seconds.  The bounds below hold the
 * work itself: wall time stretches with whatever else the machine runs. */
double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

TEST(QrReader, HostilePicturesEndInAReaderCode)
{
    std::mt19937 random(7);
    std::vector<uint8_t> noise(300 * 300);
    for (uint8_t &b : noise)
        b = uint8_t(random());
    /* 64 finder-like squares (7 x 7 modules of 3 pixels) tiled 8 x 8. */
    const int nTileSide = 8 * 24;
    std::vector<uint8_t> tiles(static_cast<size_t>(nTileSide * nTileSide), 255);
    for (int ty = 0; ty < 8; ++ty)
        for (int tx = 0; tx < 8; ++tx)
            for (int my = 0; my < 7; ++my)
                for (int mx = 0; mx < 7; ++mx) {
                    // The ring is dark, then a light gap, then the 3 x 3 centre, so a line through
                    // the middle has dark and light runs in the ratio 1:1:3:1:1.
                    const bool bDark = mx == 0 || my == 0 || mx == 6 || my == 6 || (mx >= 2 && mx <= 4 && my >= 2 && my <= 4);
                    // Each module is painted as 3 x 3 pixels, and the offset of 1 keeps the
                    // outermost rows and columns of the picture light.
                    for (int py = 0; py < 3; ++py)
                        for (int px = 0; px < 3; ++px)
                            tiles[size_t((ty * 24 + 1 + my * 3 + py) * nTileSide + tx * 24 + 1 + mx * 3 + px)] = bDark ? 0 : 255;
                }
    const struct {
        const char *pszName;
        int nWidth, nHeight;
        std::vector<uint8_t> pixels;
    } kaRows[] = {
        {"1 x 1", 1, 1, {0}},
        {"1 x 400", 1, 400, std::vector<uint8_t>(400, 0)},
        {"400 x 1", 400, 1, std::vector<uint8_t>(400, 255)},
        {"black", 200, 200, std::vector<uint8_t>(200 * 200, 0)},
        {"white", 200, 200, std::vector<uint8_t>(200 * 200, 255)},
        {"noise", 300, 300, noise},
        {"finder tiles", nTileSide, nTileSide, tiles},
    };
    for (const auto &r : kaRows) {
        CXImageHolder holder;
        // Loading must succeed for every row, even 1 x 1, so that the picture reaches the reader.
        // It happens before the clock is read and is not timed.
        ASSERT_EQ(holder.LoadLuminanceBytes(r.pixels.data(), r.nWidth, r.nHeight), 1) << r.pszName;
        const double dStart = ProcessCpuSeconds();
        CXQrDecodeResult result;
        const int nError = ReadErrorToErrorNumber(CXQrReader().ReadQrCode(holder, &result));
        const double dSeconds = ProcessCpuSeconds() - dStart;
        // The numbers 44 to 49 are accepted as a range, because the stage at which noise or tiles
        // fail is not fixed here.
        EXPECT_GE(nError, 44) << r.pszName;
        EXPECT_LE(nError, 49) << r.pszName;
        EXPECT_LT(dSeconds, 2.0) << r.pszName; /* 0.2 s in the normal build; sanitizers are slower */
    }
}

} // namespace
