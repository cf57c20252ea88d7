/*
 * Reed-Solomon encoding over GF(256) with field polynomial 0x12D (see ReedSolomon.h).
 */
#include "matrix/ReedSolomon.h"

#include <cstring>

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
    uint8_t g[kMaxErrorCodewords + 1];
    if (!pBlock || nData < 0 || !BuildGenerator(nError, g))
        return;
    /* The division register, highest degree at r[nError - 1]. */
    uint8_t r[kMaxErrorCodewords] = {};
    for (int i = 0; i < nData; ++i) {
        const uint8_t f = uint8_t(pBlock[i] ^ r[nError - 1]);
        for (int k = nError - 1; k > 0; --k)
            r[k] = uint8_t(r[k - 1] ^ Multiply(f, g[k]));
        r[0] = Multiply(f, g[0]);
    }
    for (int k = 0; k < nError; ++k)
        pBlock[nData + k] = r[nError - 1 - k];
}
