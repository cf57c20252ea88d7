/*
 * Block and histogram binarizers of the QR reader (see Binarizer.h).
 */
#include "qr/Binarizer.h"

#include "qr/QrReader.h"

#include <algorithm>
#include <vector>

namespace {

// BlockAverage divides by shifting 6 bits, which holds only for 8 x 8 = 64 pixels; the two must
// change together.
constexpr int kBlockSize = 8;
constexpr int kMinimumContrast = 24;
// Five blocks of 8, the least that holds the 5 x 5 window of averages used for each threshold.
constexpr int kBlockMinimumSide = 40;

/* The average a block contributes to its neighbours' thresholds. */
int BlockAverage(const CXImageHolder &source, int nLeft, int nTop)
{
    int nMin = 255, nMax = 0, nSum = 0;
    for (int y = nTop; y < nTop + kBlockSize; ++y) {
        const uint8_t *pRow = source.Row(y) + nLeft;
        for (int x = 0; x < kBlockSize; ++x) {
            nMin = std::min<int>(nMin, pRow[x]);
            nMax = std::max<int>(nMax, pRow[x]);
            nSum += pRow[x];
        }
    }
    if (nMax - nMin > kMinimumContrast)
        return nSum >> 6;
    // A nearly flat block is taken as light: half its minimum puts the threshold below its pixels,
    // so a flat 200 gives 100. An all-black block gives 1 instead of 0, because pixels must be
    // strictly below the threshold to be set.
    return nMax != 0 ? nMin >> 1 : 1;
}

/* A block's start: blocks at the right or bottom edge move back to end at it. */
int BlockStart(int nBlock, int nSide)
{
    // With a side of 45 the sixth block starts at 37, not 40, and overlaps its neighbour. The side
    // must be at least one block or the start turns negative.
    return std::min(nBlock * kBlockSize, nSide - kBlockSize);
}

} // namespace

int CXHistogramBinarizer::EstimateThresholdBucket()
{
    /* The first peak: the first bucket with the largest count. */
    int nFirstPeak = 0, nMaximum = 0;
    for (int i = 0; i < 32; ++i)
        if (m_aBuckets[i] > nMaximum) {
            nMaximum = m_aBuckets[i];
            nFirstPeak = i;
        }
    /* The second peak: far from the first and high. */
    int nSecondPeak = 0;
    long long nBestScore = 0;
    for (int i = 0; i < 32; ++i) {
        const long long nDistance = i - nFirstPeak;
        // Squared distance lets a smaller far peak beat the first peak's shoulder: 10 pixels 10
        // buckets away score 1000, 100 pixels 2 away only 400.
        const long long nScore = m_aBuckets[i] * nDistance * nDistance;
        if (nScore > nBestScore) {
            nBestScore = nScore;
            nSecondPeak = i;
        }
    }
    int nDark = std::min(nFirstPeak, nSecondPeak), nLight = std::max(nFirstPeak, nSecondPeak);
    // Peaks this close leave no usable valley; Binarize turns the -1 into QR_NO_CONTRAST.
    if (nLight - nDark <= 2)
        return -1;
    /* The valley: deep, and nearer the light peak than the dark one. */
    int nBest = nLight - 1;
    long long nBestValley = -1;
    for (int x = nLight - 1; x > nDark; --x) {
        const long long nFromDark = x - nDark;
        // Squaring the distance from the dark peak pulls the choice towards the light one: between
        // peaks 2 and 12 with empty buckets, 9 wins with 49 * 3 = 147 over 8 with 36 * 4 = 144,
        // each times the same nMaximum.
        const long long nScore = nFromDark * nFromDark * (nLight - x) * (nMaximum - m_aBuckets[x]);
        if (nScore > nBestValley) {
            nBestValley = nScore;
            nBest = x;
        }
    }
    return nBest;
}

int CXHistogramBinarizer::Binarize(CXBitMatrix *pMatrix)
{
    const int nWidth = m_source.Width(), nHeight = m_source.Height();
    std::fill(std::begin(m_aBuckets), std::end(m_aBuckets), 0);
    // Four rows, at one to four fifths of the height, are sampled over their middle three fifths,
    // so the margins do not weigh in.
    for (int i = 1; i < 5; ++i) {
        const int y = int(static_cast<long long>(nHeight) * i / 5);
        if (y >= nHeight)
            continue;
        const uint8_t *pRow = m_source.Row(y);
        const int nRight = int(4LL * nWidth / 5);
        for (int x = nWidth / 5; x < nRight; ++x)
            ++m_aBuckets[pRow[x] >> 3];
    }
    m_nThresholdBucket = EstimateThresholdBucket();
    if (m_nThresholdBucket < 0)
        return QR_NO_CONTRAST;
    if (!pMatrix->Resize(nWidth, nHeight))
        return QR_NOT_FOUND;
    // This is the lower edge of the valley bucket: bucket 9 gives 72, so greys 0 to 71 become dark
    // and the bucket itself stays light.
    const int nThreshold = m_nThresholdBucket * 8;
    for (int y = 0; y < nHeight; ++y) {
        const uint8_t *pRow = m_source.Row(y);
        for (int x = 0; x < nWidth; ++x)
            if (pRow[x] < nThreshold)
                pMatrix->Set(x, y);
    }
    return 0;
}

int CXBlockBinarizer::Binarize(CXBitMatrix *pMatrix)
{
    const int nWidth = m_source.Width(), nHeight = m_source.Height();
    if (nWidth < kBlockMinimumSide || nHeight < kBlockMinimumSide) {
        CXHistogramBinarizer histogram(m_source);
        return histogram.Binarize(pMatrix);
    }
    const int nBlocksAcross = (nWidth + kBlockSize - 1) / kBlockSize;
    const int nBlocksDown = (nHeight + kBlockSize - 1) / kBlockSize;
    std::vector<int> averages(size_t(nBlocksAcross) * size_t(nBlocksDown));
    for (int by = 0; by < nBlocksDown; ++by)
        for (int bx = 0; bx < nBlocksAcross; ++bx)
            averages[size_t(by) * size_t(nBlocksAcross) + size_t(bx)] =
                BlockAverage(m_source, BlockStart(bx, nWidth), BlockStart(by, nHeight));

    if (!pMatrix->Resize(nWidth, nHeight))
        return QR_NOT_FOUND;
    for (int by = 0; by < nBlocksDown; ++by) {
        // The window's centre is clamped so that all 25 blocks exist: with 10 blocks down, rows 0
        // and 1 use centre 2, and rows 8 and 9 use centre 7.
        const int cy = std::min(std::max(by, 2), nBlocksDown - 3);
        const int nTop = BlockStart(by, nHeight);
        for (int bx = 0; bx < nBlocksAcross; ++bx) {
            const int cx = std::min(std::max(bx, 2), nBlocksAcross - 3);
            int nSum = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    nSum += averages[size_t(cy + dy) * size_t(nBlocksAcross) + size_t(cx + dx)];
            const int nThreshold = nSum / 25;
            const int nLeft = BlockStart(bx, nWidth);
            for (int y = nTop; y < nTop + kBlockSize; ++y) {
                const uint8_t *pRow = m_source.Row(y);
                // Where edge blocks overlap, a pixel ends up dark if either block's threshold says
                // so, since nothing here clears one.
                for (int x = nLeft; x < nLeft + kBlockSize; ++x)
                    if (pRow[x] < nThreshold)
                        pMatrix->Set(x, y);
            }
        }
    }
    return 0;
}
