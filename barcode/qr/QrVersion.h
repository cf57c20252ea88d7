/*
 * CXQrVersion: the 40 QR versions (ISO/IEC 18004 model 2) with their alignment-pattern centres
 * and error-correction blocks, the 34 version information words, and the map of the modules
 * that carry no data.
 *
 * The tables are built once, at load, and only read afterwards, so concurrent reads share them
 * safely.  Levels are indexed 0 L, 1 M, 2 Q, 3 H throughout the reader.
 */
#ifndef KP_BARCODE_QR_QRVERSION_H
#define KP_BARCODE_QR_QRVERSION_H

#include "qr/BitMatrix.h"

#include <cstdint>

struct STQrBlockGroup {
    uint8_t nCount;      /* blocks in this group (0: none) */
    uint8_t nDataWords;  /* data codewords of each */
};

struct STQrLevelBlocks {
    uint8_t nErrorWords; /* error-correction codewords per block */
    STQrBlockGroup aGroups[2];
};

class CXQrVersion {
public:
    int nVersion;
    uint8_t abAlignment[7];     /* centres, ending at the first 0 */
    STQrLevelBlocks aLevels[4]; /* L, M, Q, H */

    /* Version 1 to 40, or null. */
    static const CXQrVersion *ForNumber(int nVersion);
    /* The version of a dimension (4 v + 17), or null. */
    static const CXQrVersion *ForDimension(int nDimension);
    /* The version whose information word is nearest to 18 bits read: an exact word, else the
     * closest (first on ties) when at most 3 bits differ; -1 otherwise. */
    static int InfoWord(uint32_t dwBits);
    /* The information word of version 7 to 40, or 0. */
    static uint32_t VersionWord(int nVersion);

    int Dimension() const { return 4 * nVersion + 17; }
    int AlignmentCount() const;
    /* Data plus error-correction codewords of the whole symbol. */
    int TotalCodewords() const;
    /* Modules that carry no data: finder, separator, format, timing, alignment, version. */
    CXBitMatrix FunctionPatternMask() const;
};

#endif /* KP_BARCODE_QR_QRVERSION_H */
