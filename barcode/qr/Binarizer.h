/*
 * The two ways the QR reader turns luminance into black and white.
 *
 * CXBlockBinarizer thresholds each 8 x 8 block against the mean of the 5 x 5 blocks around it,
 * which copes with uneven lighting; a block of little contrast (at most 24 grey levels) counts
 * as half its minimum, so it joins the background.  Pictures narrower or lower than 40 pixels
 * have too few blocks and take the histogram instead.
 *
 * CXHistogramBinarizer takes one threshold for the whole picture from a 32-bucket histogram of
 * four sampled rows: the valley between the two highest peaks.  Peaks closer than three buckets
 * mean there is no contrast to read (-31).  The reader tries the blocks first and the histogram
 * when that pass fails for any reason.
 */
#ifndef KP_BARCODE_QR_BINARIZER_H
#define KP_BARCODE_QR_BINARIZER_H

#include "qr/BitMatrix.h"
#include "qr/ImageHolder.h"

class CXBinarizer {
public:
    explicit CXBinarizer(const CXImageHolder &source) : m_source(source) {}
    virtual ~CXBinarizer() = default;
    /* Fills the matrix (width x height of the source): 0, or a reader code. */
    virtual int Binarize(CXBitMatrix *pMatrix) = 0;

protected:
    const CXImageHolder &m_source;
};

class CXHistogramBinarizer : public CXBinarizer {
public:
    using CXBinarizer::CXBinarizer;
    int Binarize(CXBitMatrix *pMatrix) override;
    /* The threshold bucket chosen by the last Binarize (pixels below 8 times it are black). */
    int ThresholdBucket() const { return m_nThresholdBucket; }

private:
    int EstimateThresholdBucket();

    int m_aBuckets[32] = {};
    int m_nThresholdBucket = 0;
};

class CXBlockBinarizer : public CXBinarizer {
public:
    using CXBinarizer::CXBinarizer;
    int Binarize(CXBitMatrix *pMatrix) override;
};

#endif /* KP_BARCODE_QR_BINARIZER_H */
