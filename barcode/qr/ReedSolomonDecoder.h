/*
 * Reed-Solomon correction of one QR block over GF(256) with polynomial 0x11D.
 *
 * A block is its data codewords followed by its error-correction codewords; the first codeword
 * is the highest coefficient of the received polynomial and the generator's first root is 2^0.
 * The decoder finds the error locator and evaluator with the extended Euclidean algorithm,
 * the locations by trying every non-zero element (Chien search) and the magnitudes by Forney's
 * formula, then corrects the block in place.  It refuses, leaving the block as it was, when the
 * algorithm breaks down, when fewer roots than the locator's degree exist, and when a root
 * points before the first codeword of the block (more errors than the code can correct).
 */
#ifndef KP_BARCODE_QR_REEDSOLOMONDECODER_H
#define KP_BARCODE_QR_REEDSOLOMONDECODER_H

#include "qr/GaloisField.h"

#include <cstdint>

class CXReedSolomonDecoder {
public:
    explicit CXReedSolomonDecoder(const CXGaloisField &field) : m_field(field) {}

    /* 1 when the n codewords are (now) a code word with nError error-correction codewords,
     * 0 when they cannot be corrected (the block is then unchanged). */
    int Decode(uint8_t *pCodewords, int n, int nError) const;

private:
    bool RunEuclidean(const CXGfPoly &a, const CXGfPoly &b, int nError, CXGfPoly *pSigma, CXGfPoly *pOmega) const;
    bool FindErrorLocations(const CXGfPoly &sigma, std::vector<int> *pLocations) const;
    std::vector<int> FindErrorMagnitudes(const CXGfPoly &omega, const std::vector<int> &locations) const;

    const CXGaloisField &m_field;
};

#endif /* KP_BARCODE_QR_REEDSOLOMONDECODER_H */
