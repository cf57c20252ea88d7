/*
 * The QR reader's entry: one pass of picture -> bits -> finder patterns -> module grid -> text.
 *
 *   binarize (Binarizer.h)   luminance to black and white, with the binarizer the caller picked
 *   detect   (QrDetector.h)  three finder patterns, module size, dimension, alignment pattern,
 *                            and one bit sampled per module
 *   decode   (QrDecoder.h)   version, format, mask, codewords, blocks, Reed-Solomon, segments
 *
 * A pass answers 0 with the result filled, or a negative reader code; ReadErrorToErrorNumber
 * gives the component's error number for a code.  The caller runs the block binarizer first
 * and the histogram one when that pass fails (ReadQrCode does both, then a last block pass over
 * the picture cleared of isolated pixels by a 3 x 3 median).  Nothing is thrown and no
 * partial text is kept on failure.  Reads share only constant tables, so reads on different
 * threads do not meet.
 */
#ifndef KP_BARCODE_QR_QRREADER_H
#define KP_BARCODE_QR_QRREADER_H

#include "windows.h"

#include <cstdint>
#include <string>
#include <vector>

class CXBinarizer;
class CXImageHolder;

/* Reader codes. */
enum : int {
    QR_BAD_DIMENSION = -3,  /* the measured dimension gives no version 1 to 40 */
    QR_NO_CONTRAST = -31,   /* too little contrast for the histogram binarizer */
    QR_NOT_FOUND = -32,     /* finder patterns, module size, dimension or sampling */
    QR_FORMAT_ERROR = -33,  /* version, format, mask, codeword count or segments */
    QR_CHECKSUM_ERROR = -34 /* a block could not be corrected */
};

/* What a successful read hands back. */
struct CXQrDecodeResult {
    std::u16string text;
    std::vector<uint8_t> bytes; /* the corrected data codewords of the symbol */
    int nLevel = 0;             /* 0 L, 1 M, 2 Q, 3 H */
};

class CXQrReader {
public:
    /* The code page byte segments without ECI fall back to (the application's); see
     * CXQrDecoder::GuessCodePage. */
    explicit CXQrReader(int nApplicationCodePage = 1252) : m_nApplicationCodePage(nApplicationCodePage) {}

    /* One pass with that binarizer: 0 or a reader code.  pnNotFound, when given, is 1 until
     * the detection has succeeded. */
    int DecodeImage(CXQrDecodeResult *pResult, CXBinarizer &binarizer, int *pnNotFound = nullptr) const;

    /* The passes over a loaded picture, as the language function runs them: the block
     * binarizer, then the histogram one when the first pass failed; when both failed (short of
     * a picture without contrast), the block binarizer again over the picture's 3 x 3 median,
     * whose failure leaves the histogram pass's code as the answer. */
    int ReadQrCode(const CXImageHolder &picture, CXQrDecodeResult *pResult) const;

private:
    int m_nApplicationCodePage;
};

/* The component error number of a reader code. */
int ReadErrorToErrorNumber(int nCode);

#endif /* KP_BARCODE_QR_QRREADER_H */
