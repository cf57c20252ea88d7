/*
 * The Data Matrix Reed-Solomon encoder against rules stated independently here: products from
 * a carry-less multiplication reduced by long division, and codewords checked by evaluating the
 * whole block at every root of the generator (a block of a Reed-Solomon code vanishes there).
 */
#include "matrix/ReedSolomon.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

/* a times b as polynomials over GF(2), then the remainder modulo x^8 + x^5 + x^3 + x^2 + 1. */
int SlowProduct(int a, int b)
{
    int p = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i))
            p ^= a << i;
    for (int nBit = 14; nBit >= 8; --nBit)
        if (p & (1 << nBit))
            p ^= 0x12D << (nBit - 8);
    return p;
}

/* The block read as a polynomial, first codeword highest, at x. */
int Evaluate(const std::vector<uint8_t> &block, int x)
{
    int v = 0;
    for (uint8_t c : block)
        v = SlowProduct(v, x) ^ c;
    return v;
}

} // namespace

TEST(ReedSolomon, FieldProductsAndPowers)
{
    const CXReedSolomon rs;
    EXPECT_EQ(rs.FieldPolynomial(), 0x12D);
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            ASSERT_EQ(CXReedSolomon::Multiply(uint8_t(a), uint8_t(b)), SlowProduct(a, b)) << a << " x " << b;
    /* 2 generates the field: 255 distinct powers, then back to 1. */
    std::vector<bool> seen(256, false);
    int v = 1;
    for (int i = 0; i < 255; ++i) {
        EXPECT_EQ(rs.Power(i), v) << i;
        EXPECT_FALSE(seen[size_t(v)]) << i;
        seen[size_t(v)] = true;
        v = SlowProduct(v, 2);
    }
    EXPECT_EQ(rs.Power(255), 1);
}

TEST(ReedSolomon, PublishedGeneratorAndBlock)
{
    const CXReedSolomon rs;
    uint8_t g[CXReedSolomon::kMaxErrorCodewords + 1] = {};
    ASSERT_TRUE(rs.BuildGenerator(5, g));
    const uint8_t kExpected[] = {228, 48, 15, 111, 62, 1}; /* x^0 first */
    EXPECT_TRUE(std::equal(std::begin(kExpected), std::end(kExpected), g));

    /* "123456" in ASCII encodation, 10 x 10: three data codewords, five for correction. */
    uint8_t block[8] = {142, 164, 186};
    rs.EncodeBlock(block, 3, 5);
    const uint8_t kBlock[] = {142, 164, 186, 114, 25, 5, 88, 102};
    EXPECT_TRUE(std::equal(std::begin(kBlock), std::end(kBlock), block));

    /* Counts the encoder does not take leave the block alone. */
    for (int nError : {0, -1, CXReedSolomon::kMaxErrorCodewords + 1}) {
        uint8_t same[4] = {1, 2, 3, 4};
        rs.EncodeBlock(same, 2, nError);
        EXPECT_EQ(same[2], 3) << nError;
        EXPECT_FALSE(rs.BuildGenerator(nError, g)) << nError;
    }
}

/* Every block shape of the Data Matrix sizes (data, error codewords per block): the block
 * vanishes at 2^1 .. 2^n, and a changed data codeword changes the correction codewords. */
TEST(ReedSolomon, BlocksOfEverySizeVanishAtTheRoots)
{
    const struct {
        int nData, nError;
    } kaShapes[] = {{3, 5},    {5, 7},    {8, 10},   {12, 12},  {18, 14},  {22, 18},  {30, 20},  {36, 24},
                    {44, 28},  {62, 36},  {86, 42},  {114, 48}, {144, 56}, {174, 68}, {102, 42}, {140, 56},
                    {92, 36},  {136, 56}, {175, 68}, {163, 62}, {156, 62}, {155, 62}, {10, 11}, {16, 14},
                    {32, 24},  {49, 28}};
    const CXReedSolomon rs;
    std::mt19937 random(20261214);
    for (const auto &shape : kaShapes) {
        SCOPED_TRACE(testing::Message() << shape.nData << "+" << shape.nError);
        std::vector<uint8_t> block(size_t(shape.nData + shape.nError));
        for (int i = 0; i < shape.nData; ++i)
            block[size_t(i)] = uint8_t(random());
        rs.EncodeBlock(block.data(), shape.nData, shape.nError);
        for (int i = 1; i <= shape.nError; ++i)
            EXPECT_EQ(Evaluate(block, rs.Power(i)), 0) << "root 2^" << i;
        std::vector<uint8_t> changed = block;
        changed[0] ^= 1;
        rs.EncodeBlock(changed.data(), shape.nData, shape.nError);
        EXPECT_FALSE(std::equal(block.begin() + shape.nData, block.end(), changed.begin() + shape.nData));
    }
}
