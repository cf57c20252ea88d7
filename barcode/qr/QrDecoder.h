/*
 * CXQrDecoder: from a sampled QR module matrix to text.
 *
 *   Decode          version and format, codewords, de-interleaving into the blocks of the
 *                   version and level, Reed-Solomon correction of each block, then segments
 *   DecodeSegments  the segment stream of the data codewords: numeric, alphanumeric, byte and
 *                   kanji segments, ECI designators, FNC1 markers, structured append headers
 *   GuessCodePage   the character set of a byte segment that no ECI designator names
 *
 * Byte segments without ECI fall back to the application's code page, given at construction.
 * Every failure is a reader code (QrReader.h): QR_FORMAT_ERROR for anything unreadable,
 * QR_CHECKSUM_ERROR for a block beyond correction; the result then holds nothing useful.
 */
#ifndef KP_BARCODE_QR_QRDECODER_H
#define KP_BARCODE_QR_QRDECODER_H

#include "qr/BitMatrix.h"
#include "qr/QrReader.h"
#include "qr/QrVersion.h"

#include <cstdint>
#include <vector>

/* One error-correction block: its data codeword count and its codewords (data, then error). */
struct STQrDataBlock {
    int nDataWords;
    std::vector<uint8_t> codewords;
};

class CXQrDecoder {
public:
    explicit CXQrDecoder(int nApplicationCodePage = 1252) : m_nApplicationCodePage(nApplicationCodePage) {}

    /* 0, QR_FORMAT_ERROR or QR_CHECKSUM_ERROR. */
    int Decode(const CXBitMatrix &modules, CXQrDecodeResult *pResult) const;
    /* 0 or QR_FORMAT_ERROR; fills the text, the bytes and the level. */
    int DecodeSegments(const std::vector<uint8_t> &data, const CXQrVersion &version, int nLevel,
                       CXQrDecodeResult *pResult) const;
    int GuessCodePage(const uint8_t *pBytes, int n) const;

    /* The blocks of a version and level, filled from the interleaved codewords; empty when
     * the count does not fit the version. */
    static std::vector<STQrDataBlock> SplitBlocks(const std::vector<uint8_t> &codewords, const CXQrVersion &version,
                                                  int nLevel);
    /* The code page of an ECI designator, or 0 when the reader does not know it. */
    static int EciCodePage(int nEci);
    /* The code page of a Windows character-set id as the text service reports it (127 is 0). */
    static int CodePageFromCharset(int nCharset);

private:
    int m_nApplicationCodePage;
};

#endif /* KP_BARCODE_QR_QRDECODER_H */
