/*
 * Reed-Solomon block correction for the QR reader (see ReedSolomonDecoder.h).
 */
#include "qr/ReedSolomonDecoder.h"

#include <utility>
#include <vector>

int CXReedSolomonDecoder::Decode(uint8_t *pCodewords, int n, int nError) const
{
    // GF(256) has 255 non-zero elements, so a longer block could not give each codeword a location
    // of its own.
    if (pCodewords == nullptr || n < 1 || n > 255 || nError < 1 || nError > n)
        return 0;
    const CXGfPoly received(m_field, std::vector<int>(pCodewords, pCodewords + n));

    /* Syndromes S_i = R(2^i), stored with S_i the coefficient of x^i. */
    std::vector<int> syndromes(size_t(nError), 0);
    bool bClean = true;
    for (int i = 0; i < nError; ++i) {
        const int s = received.Evaluate(m_field.Power(i));
        // The polynomial takes its highest coefficient first, so S_0 goes to the last slot.
        syndromes[size_t(nError - 1 - i)] = s;
        if (s != 0)
            bClean = false;
    }
    // All syndromes zero means the block is already a code word, and it is returned untouched.
    if (bClean)
        return 1;

    CXGfPoly sigma = CXGfPoly::One(m_field), omega = CXGfPoly::Zero(m_field);
    if (!RunEuclidean(CXGfPoly::Monomial(m_field, nError, 1), CXGfPoly(m_field, syndromes), nError, &sigma, &omega))
        return 0;
    std::vector<int> locations;
    if (!FindErrorLocations(sigma, &locations))
        return 0;
    const std::vector<int> magnitudes = FindErrorMagnitudes(omega, locations);

    /* Check every position before touching the block, so that a refusal leaves it whole. */
    std::vector<int> positions;
    for (int location : locations) {
        // The last codeword is the coefficient of x^0. With n = 26, a log of 0 gives position 25
        // and a log of 25 gives position 0; a log of 26 would give -1, outside the block.
        const int nPosition = n - 1 - m_field.Log(location);
        if (nPosition < 0)
            return 0;
        positions.push_back(nPosition);
    }
    for (size_t i = 0; i < positions.size(); ++i)
        pCodewords[positions[i]] = uint8_t(pCodewords[positions[i]] ^ magnitudes[i]);
    return 1;
}

// Divides x^nError by the syndrome polynomial step by step. r holds the current remainder and u
// the matching factor of the syndromes; when the loop stops, u is the locator and r the evaluator,
// up to a common scale.
bool CXReedSolomonDecoder::RunEuclidean(const CXGfPoly &a, const CXGfPoly &b, int nError, CXGfPoly *pSigma,
                                        CXGfPoly *pOmega) const
{
    CXGfPoly rPrev = a, r = b;
    if (rPrev.Degree() < r.Degree())
        std::swap(rPrev, r);
    CXGfPoly uPrev = CXGfPoly::Zero(m_field), u = CXGfPoly::One(m_field);

    // Stops at a remainder of degree below half of nError: below 5 for nError = 10, which allows
    // up to 5 errors.
    while (r.Degree() >= nError / 2) {
        if (r.IsZero())
            return false;
        CXGfPoly remainder = rPrev, quotient = CXGfPoly::Zero(m_field);
        const int nLeadInverse = m_field.Inverse(r.Coefficient(r.Degree()));
        while (!remainder.IsZero() && remainder.Degree() >= r.Degree()) {
            const int nDegreeDiff = remainder.Degree() - r.Degree();
            const int c = m_field.Multiply(remainder.Coefficient(remainder.Degree()), nLeadInverse);
            quotient = quotient.Add(CXGfPoly::Monomial(m_field, nDegreeDiff, c));
            // Addition in this field is XOR and equals subtraction, so this cancels the leading
            // term of the remainder.
            remainder = remainder.Add(r.MultiplyMonomial(nDegreeDiff, c));
        }
        CXGfPoly uNext = quotient.Multiply(u).Add(uPrev);
        rPrev = std::move(r);
        r = std::move(remainder);
        uPrev = std::move(u);
        u = std::move(uNext);
        /* The remainder's degree always falls; a guard in case a zero leading term slipped in. */
        if (!r.IsZero() && r.Degree() >= rPrev.Degree())
            return false;
    }

    // The locator must have constant term 1, so a zero here cannot be scaled. Both polynomials
    // take the same factor, which keeps the ratio the magnitudes depend on.
    const int nConstant = u.Coefficient(0);
    if (nConstant == 0)
        return false;
    const int nInverse = m_field.Inverse(nConstant);
    *pSigma = u.MultiplyScalar(nInverse);
    *pOmega = r.MultiplyScalar(nInverse);
    return true;
}

bool CXReedSolomonDecoder::FindErrorLocations(const CXGfPoly &sigma, std::vector<int> *pLocations) const
{
    const int nCount = sigma.Degree();
    pLocations->clear();
    // With one error the locator is 1 + Xx, so its coefficient of x is the location itself and no
    // search is needed.
    if (nCount == 1) {
        pLocations->push_back(sigma.Coefficient(1));
        return true;
    }
    // The roots are the inverses of the locations, hence the Inverse. Zero is left out because it
    // has none.
    for (int i = 1; i < 256 && int(pLocations->size()) < nCount; ++i)
        if (sigma.Evaluate(i) == 0)
            pLocations->push_back(m_field.Inverse(i));
    return int(pLocations->size()) == nCount;
}

std::vector<int> CXReedSolomonDecoder::FindErrorMagnitudes(const CXGfPoly &omega,
                                                          const std::vector<int> &locations) const
{
    std::vector<int> magnitudes(locations.size(), 0);
    for (size_t i = 0; i < locations.size(); ++i) {
        const int y = m_field.Inverse(locations[i]);
        int nDenominator = 1;
        // Multiplies the factors 1 + Xj / Xi over the other locations; the XOR with 1 is the
        // addition. The locations are distinct, so no factor is zero and the inverse below exists.
        for (size_t j = 0; j < locations.size(); ++j)
            if (j != i)
                nDenominator = m_field.Multiply(nDenominator, m_field.Multiply(locations[j], y) ^ 1);
        // No further power of the location is needed, because the generator's first root is 2^0.
        magnitudes[i] = m_field.Multiply(omega.Evaluate(y), m_field.Inverse(nDenominator));
    }
    return magnitudes;
}
