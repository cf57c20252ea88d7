/*
 * Reed-Solomon encoding over GF(256) with field polynomial 0x12D (see ReedSolomon.h).
 */
#include "matrix/ReedSolomon.h"

#include <cstring>
#include <mutex>

namespace {

constexpr int kFieldPolynomial = 0x12D;

/* power[i] = 2^i for i = 0..254, and power[255] = 1, made once. */
struct STPowerTable {
    uint8_t a[256];
    STPowerTable()
    {
        int v = 1;
        for (int i = 0; i < 255; ++i) {
            a[i] = uint8_t(v);
            v <<= 1;
            if (v & 0x100)
                v ^= kFieldPolynomial;
        }
        a[255] = 1;
    }
};

const uint8_t *PowerTable()
{
    static const STPowerTable s_table;
    return s_table.a;
}

/* The generators of every error count, each built once by the first block that needs it. */
struct STGenerators {
    uint8_t a[CXReedSolomon::kMaxErrorCodewords + 1][CXReedSolomon::kMaxErrorCodewords + 1];
    std::once_flag aBuilt[CXReedSolomon::kMaxErrorCodewords + 1];
};

STGenerators &Generators()
{
    static STGenerators s_generators;
    return s_generators;
}

} // namespace

CXReedSolomon::CXReedSolomon() : m_nFieldPolynomial(kFieldPolynomial), m_pPower(PowerTable()) {}

uint8_t CXReedSolomon::Multiply(uint8_t a, uint8_t b)
{
    /* Each set bit of b adds a times that power of x, a doubled (and reduced) per bit. */
    int v = a, product = 0;
    for (int nBit = 0; nBit < 8; ++nBit) {
        if (nBit > 0) {
            v <<= 1;
            if (v & 0x100)
                v ^= kFieldPolynomial;
        }
        if (b & (1 << nBit))
            product ^= v;
    }
    return uint8_t(product);
}

bool CXReedSolomon::BuildGenerator(int nError, uint8_t *pGenerator) const
{
    if (nError < 1 || nError > kMaxErrorCodewords || !pGenerator)
        return false;
    /* Multiply in (x + 2^i) one factor at a time: g'(x) = x g(x) + 2^i g(x). */
    std::memset(pGenerator, 0, size_t(nError) + 1);
    pGenerator[0] = 1;
    for (int i = 1; i <= nError; ++i) {
        const uint8_t root = m_pPower[i];
        for (int k = i; k > 0; --k)
            pGenerator[k] = uint8_t(pGenerator[k - 1] ^ Multiply(pGenerator[k], root));
        pGenerator[0] = Multiply(pGenerator[0], root);
    }
    return true;
}

void CXReedSolomon::EncodeBlock(uint8_t *pBlock, int nData, int nError) const
{
    if (!pBlock || nData < 0 || nError < 1 || nError > kMaxErrorCodewords)
        return;
    STGenerators &generators = Generators();
    std::call_once(generators.aBuilt[nError], [&] { BuildGenerator(nError, generators.a[nError]); });
    const uint8_t *g = generators.a[nError];
    /* The division register, highest degree at r[nError - 1]. */
    uint8_t r[kMaxErrorCodewords] = {};
    for (int i = 0; i < nData; ++i) {
        const uint8_t f = uint8_t(pBlock[i] ^ r[nError - 1]);
        /* Still shift and add, but once per data codeword: the sums of f x^0 .. f x^3 for
         * every low nibble and of f x^4 .. f x^7 for every high one, so that each product
         * with a coefficient is two of them added. */
        uint8_t aShifted[8];
        int v = f;
        for (int nBit = 0; nBit < 8; ++nBit) {
            aShifted[nBit] = uint8_t(v);
            v <<= 1;
            if (v & 0x100)
                v ^= kFieldPolynomial;
        }
        uint8_t aLow[16], aHigh[16];
        aLow[0] = aHigh[0] = 0;
        for (int n = 1; n < 16; ++n) {
            const int nLowest = n & -n, nBit = nLowest == 1 ? 0 : nLowest == 2 ? 1 : nLowest == 4 ? 2 : 3;
            aLow[n] = uint8_t(aLow[n ^ nLowest] ^ aShifted[nBit]);
            aHigh[n] = uint8_t(aHigh[n ^ nLowest] ^ aShifted[nBit + 4]);
        }
        for (int k = nError - 1; k > 0; --k)
            r[k] = uint8_t(r[k - 1] ^ aLow[g[k] & 15] ^ aHigh[g[k] >> 4]);
        r[0] = uint8_t(aLow[g[0] & 15] ^ aHigh[g[0] >> 4]);
    }
    for (int k = 0; k < nError; ++k)
        pBlock[nData + k] = r[nError - 1 - k];
}
