/*
 * Reed-Solomon error correction for Data Matrix symbols: the encoding half only.
 *
 * The field is GF(256) over x^8 + x^5 + x^3 + x^2 + 1 (0x12D) with primitive element 2.  The
 * encoder needs no logarithm table: products are computed by shift and add, and the one table
 * it keeps holds the powers of 2 (the generator's roots).  Reading QR symbols corrects blocks
 * over another field with a decoder of its own; the two share nothing.
 *
 * A block is the data codewords followed by room for the error-correction codewords; the
 * encoder writes the remainder of the data polynomial (times x^n) divided by the generator
 * (x + 2)(x + 2^2)...(x + 2^n) behind the data, highest degree first.
 */
#ifndef KP_BARCODE_REEDSOLOMON_H
#define KP_BARCODE_REEDSOLOMON_H

#include <cstdint>

class CXReedSolomon {
public:
    /* The most error-correction codewords of one block of any Data Matrix size. */
    static constexpr int kMaxErrorCodewords = 68;

    CXReedSolomon();

    /* Writes nError codewords behind the nData codewords of pBlock.  A count outside
     * 0..kMaxErrorCodewords or a negative data count leaves the block as it is. */
    void EncodeBlock(uint8_t *pBlock, int nData, int nError) const;

    /* The generator polynomial for nError codewords, coefficients indexed by degree
     * (pGenerator[nError] = 1); false for a count outside 1..kMaxErrorCodewords. */
    bool BuildGenerator(int nError, uint8_t *pGenerator) const;

    /* The product in the field, by shift and add. */
    static uint8_t Multiply(uint8_t a, uint8_t b);
    /* 2 to the power i (i from 0 to 255; 2^255 = 1). */
    uint8_t Power(int i) const { return m_pPower[i & 0xFF]; }
    int FieldPolynomial() const { return m_nFieldPolynomial; }

private:
    int m_nFieldPolynomial;
    const uint8_t *m_pPower; /* borrowed: the process-wide table */
};

#endif /* KP_BARCODE_REEDSOLOMON_H */
