/*
 * Reed-Solomon encoding over GF(256) with field polynomial 0x12D (see ReedSolomon.h).
 */
#include "matrix/ReedSolomon.h"

#include <cstdint>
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

/* Logarithms to the base 2 (log[0] unused) and powers over two periods, so that a product of
 * two non-zero elements is power[log a + log b] without a reduction. */
struct STLogTables {
    uint8_t log[256] = {};
    uint8_t power[510];
    STLogTables()
    {
        const uint8_t *pPower = PowerTable();
        for (int i = 0; i < 255; ++i) {
            log[pPower[i]] = uint8_t(i);
            power[i] = power[i + 255] = pPower[i];
        }
    }
};

const STLogTables &LogTables()
{
    static const STLogTables s_tables;
    return s_tables;
}

/* The generators of every error count, each built once by the first block that needs it, with
 * the logarithms of their coefficients (-1 for a zero coefficient, which has none). */
struct STGenerators {
    uint8_t a[CXReedSolomon::kMaxErrorCodewords + 1][CXReedSolomon::kMaxErrorCodewords + 1];
    int16_t aLog[CXReedSolomon::kMaxErrorCodewords + 1][CXReedSolomon::kMaxErrorCodewords + 1];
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
    std::call_once(generators.aBuilt[nError], [&] {
        BuildGenerator(nError, generators.a[nError]);
        const STLogTables &t = LogTables();
        for (int k = 0; k <= nError; ++k) {
            const uint8_t c = generators.a[nError][k];
            generators.aLog[nError][k] = c == 0 ? int16_t(-1) : int16_t(t.log[c]);
        }
    });
    const STLogTables &t = LogTables();
    const int16_t *pLogG = generators.aLog[nError];
    /* The division register, highest degree at r[nError - 1]. Each step multiplies the
     * generator by the leading term: through logarithms, one addition and one look-up a
     * coefficient (the products are the field's, whatever way they are found). */
    uint8_t r[kMaxErrorCodewords] = {};
    for (int i = 0; i < nData; ++i) {
        const uint8_t f = uint8_t(pBlock[i] ^ r[nError - 1]);
        if (f == 0) {
            for (int k = nError - 1; k > 0; --k)
                r[k] = r[k - 1];
            r[0] = 0;
            continue;
        }
        const int nLogF = t.log[f];
        for (int k = nError - 1; k > 0; --k)
            r[k] = uint8_t(r[k - 1] ^ (pLogG[k] < 0 ? 0 : t.power[nLogF + pLogG[k]]));
        r[0] = pLogG[0] < 0 ? 0 : t.power[nLogF + pLogG[0]];
    }
    for (int k = 0; k < nError; ++k)
        pBlock[nData + k] = r[nError - 1 - k];
}
