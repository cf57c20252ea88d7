/*
 * GF(256) for reading QR symbols: the field over x^8 + x^4 + x^3 + x^2 + 1 (0x11D, 285) with
 * primitive element 2, and the small polynomial class the Reed-Solomon decoder works with.
 *
 * Products are two table look-ups and an addition: power[] holds 2^i for i = 0..255 (2^255 = 1,
 * so an exponent sum up to 508 needs only one reduction) and log[] its inverse.  The Data
 * Matrix encoder uses another field (0x12D) and shares nothing with this one.
 *
 * Polynomials hold their coefficients highest degree first.  Construction strips leading zeros;
 * an all-zero polynomial becomes the single coefficient 0.  They are small values, copied
 * freely: a block has at most 255 codewords.
 */
#ifndef KP_BARCODE_QR_GALOISFIELD_H
#define KP_BARCODE_QR_GALOISFIELD_H

#include <cstddef>
#include <vector>

class CXGaloisField {
public:
    static constexpr int kQrPolynomial = 285;

    /* Fills the tables for the field polynomial (285 for QR symbols). */
    explicit CXGaloisField(int nPolynomial = kQrPolynomial);

    int Power(int i) const { return m_aPower[i]; }
    /* The logarithm of a non-zero element (0 for 0, which no caller asks for). */
    int Log(int a) const { return m_aLog[a & 0xFF]; }
    int Multiply(int a, int b) const
    {
        if (a == 0 || b == 0)
            return 0;
        const int s = m_aLog[a] + m_aLog[b];
        return m_aPower[s / 256 + s % 256];
    }
    /* The inverse of a non-zero element; 0 for 0. */
    int Inverse(int a) const { return a == 0 ? 0 : m_aPower[255 - m_aLog[a]]; }

private:
    int m_aPower[256];
    int m_aLog[256];
};

class CXGfPoly {
public:
    /* Coefficients highest degree first; leading zeros are stripped. */
    CXGfPoly(const CXGaloisField &field, std::vector<int> coefficients);
    static CXGfPoly Zero(const CXGaloisField &field) { return CXGfPoly(field, {0}); }
    static CXGfPoly One(const CXGaloisField &field) { return CXGfPoly(field, {1}); }
    /* c x^d; the zero polynomial when c is 0. */
    static CXGfPoly Monomial(const CXGaloisField &field, int nDegree, int c);

    int Degree() const { return int(m_coefficients.size()) - 1; }
    bool IsZero() const { return m_coefficients[0] == 0; }
    /* The coefficient of x^k. */
    int Coefficient(int k) const { return m_coefficients[m_coefficients.size() - 1 - size_t(k)]; }
    int Evaluate(int a) const;

    CXGfPoly Add(const CXGfPoly &other) const;
    CXGfPoly Multiply(const CXGfPoly &other) const;
    CXGfPoly MultiplyScalar(int c) const;
    CXGfPoly MultiplyMonomial(int nDegree, int c) const;

private:
    const CXGaloisField *m_pField;
    std::vector<int> m_coefficients;
};

#endif /* KP_BARCODE_QR_GALOISFIELD_H */
