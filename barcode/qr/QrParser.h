/*
 * CXQrParser: reads what a sampled QR module matrix says about itself (its version from the
 * dimension or the two version blocks, its level and mask from the two format copies) and
 * then its codewords in the placement order of ISO/IEC 18004.
 *
 * The matrix is addressed (column, row).  Version and format are read once per symbol and
 * kept.  The codeword reader unmasks the matrix in place and never writes past the version's
 * total: a matrix that would give more, or fewer, codewords is a format error.
 */
#ifndef KP_BARCODE_QR_QRPARSER_H
#define KP_BARCODE_QR_QRPARSER_H

#include "qr/BitMatrix.h"
#include "qr/QrFormat.h"
#include "qr/QrVersion.h"

#include <cstdint>
#include <vector>

class CXQrParser {
public:
    explicit CXQrParser(const CXBitMatrix &modules) : m_modules(modules) {}

    /* The version of the symbol, or null. */
    const CXQrVersion *ReadVersion();
    /* True with the format. */
    bool ReadFormat(CXQrFormat *pFormat);
    /* The codewords (the parser's copy of the matrix is unmasked); 0 or QR_FORMAT_ERROR. */
    int ReadCodewords(std::vector<uint8_t> *pCodewords);

private:
    uint32_t ReadVersionBlock(bool bTopRight) const;

    CXBitMatrix m_modules;
    const CXQrVersion *m_pVersion = nullptr;
    bool m_bHaveFormat = false;
    CXQrFormat m_format;
};

#endif /* KP_BARCODE_QR_QRPARSER_H */
