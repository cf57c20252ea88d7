/*
 * GF(256) tables and polynomial arithmetic for the QR reader (see GaloisField.h).
 */
#include "qr/GaloisField.h"

#include <utility>

// Builds the power and logarithm tables, then does polynomial arithmetic on them, with XOR as
// addition. Operations return new polynomials, and those built from computed coefficients pass
// through the constructor, which keeps the leading one non-zero so that Degree holds. Each
// polynomial keeps only a pointer to its field, which must outlive it.
CXGaloisField::CXGaloisField(int nPolynomial)
{
    int v = 1;
    for (int i = 0; i < 256; ++i) {
        m_aPower[i] = v;
        v <<= 1;
        if (v >= 256)
            v ^= nPolynomial;
    }
    m_aLog[0] = 0;
    // Stops at 254 because power[255] is 1 again and would overwrite log[1] = 0 with 255.
    for (int i = 0; i < 255; ++i)
        m_aLog[m_aPower[i]] = i;
}

CXGfPoly::CXGfPoly(const CXGaloisField &field, std::vector<int> coefficients) : m_pField(&field)
{
    size_t nFirst = 0;
    // The last coefficient is kept even when it is 0, so {0, 0} becomes {0}.
    while (nFirst + 1 < coefficients.size() && coefficients[nFirst] == 0)
        ++nFirst;
    if (coefficients.empty())
        coefficients.push_back(0);
    m_coefficients.assign(coefficients.begin() + long(nFirst), coefficients.end());
}

CXGfPoly CXGfPoly::Monomial(const CXGaloisField &field, int nDegree, int c)
{
    if (c == 0)
        return Zero(field);
    std::vector<int> coefficients(size_t(nDegree) + 1, 0);
    coefficients[0] = c;
    return CXGfPoly(field, std::move(coefficients));
}

int CXGfPoly::Evaluate(int a) const
{
    if (a == 0)
        return Coefficient(0);
    int nResult = 0;
    if (a == 1) {
        for (int c : m_coefficients)
            nResult ^= c;
        return nResult;
    }
    // Horner's rule: {2, 3} at 2 gives 2, then 2 * 2 XOR 3 = 7.
    for (int c : m_coefficients)
        nResult = m_pField->Multiply(a, nResult) ^ c;
    return nResult;
}

CXGfPoly CXGfPoly::Add(const CXGfPoly &other) const
{
    if (IsZero())
        return other;
    if (other.IsZero())
        return *this;
    const std::vector<int> &longer = m_coefficients.size() >= other.m_coefficients.size() ? m_coefficients
                                                                                          : other.m_coefficients;
    const std::vector<int> &shorter = &longer == &m_coefficients ? other.m_coefficients : m_coefficients;
    std::vector<int> sum(longer);
    // Constant terms sit at the end, so the shorter list is shifted to line them up: {1, 0, 1}
    // plus {1, 1} gives {1, 1, 0}.
    const size_t nShift = longer.size() - shorter.size();
    for (size_t i = 0; i < shorter.size(); ++i)
        sum[nShift + i] ^= shorter[i];
    // Leading terms of equal degree can cancel; the constructor strips them.
    return CXGfPoly(*m_pField, std::move(sum));
}

CXGfPoly CXGfPoly::Multiply(const CXGfPoly &other) const
{
    if (IsZero() || other.IsZero())
        return Zero(*m_pField);
    std::vector<int> product(m_coefficients.size() + other.m_coefficients.size() - 1, 0);
    for (size_t i = 0; i < m_coefficients.size(); ++i)
        for (size_t j = 0; j < other.m_coefficients.size(); ++j)
            product[i + j] ^= m_pField->Multiply(m_coefficients[i], other.m_coefficients[j]);
    return CXGfPoly(*m_pField, std::move(product));
}

CXGfPoly CXGfPoly::MultiplyScalar(int c) const
{
    if (c == 0)
        return Zero(*m_pField);
    if (c == 1)
        return *this;
    std::vector<int> product(m_coefficients);
    for (int &v : product)
        v = m_pField->Multiply(v, c);
    return CXGfPoly(*m_pField, std::move(product));
}

CXGfPoly CXGfPoly::MultiplyMonomial(int nDegree, int c) const
{
    if (c == 0)
        return Zero(*m_pField);
    // The added zeros at the end raise the degree: {1, 3} times x^2 is {1, 3, 0, 0}.
    std::vector<int> product(m_coefficients.size() + size_t(nDegree), 0);
    for (size_t i = 0; i < m_coefficients.size(); ++i)
        product[i] = m_pField->Multiply(m_coefficients[i], c);
    return CXGfPoly(*m_pField, std::move(product));
}
