/*
 * Looking for the bottom-right alignment pattern (a 5 x 5 square with a centre dot) of a QR
 * symbol of version 2 or above, in a region around where the three finder patterns put it.
 *
 * Rows are walked from the middle of the region outwards for white-black-white runs of about
 * one module each; each hit is cross-checked down its column.  A centre met twice is answered
 * at once; otherwise the first one seen.  Finding none is not an error: the detector then
 * works from the finder patterns alone.
 */
#ifndef KP_BARCODE_QR_ALIGNMENTPATTERNFINDER_H
#define KP_BARCODE_QR_ALIGNMENTPATTERNFINDER_H

#include "qr/BitMatrix.h"

#include <vector>

struct STAlignmentCandidate {
    float x;
    float y;
    float fModuleSize;
};

class CXAlignmentPatternFinder {
public:
    CXAlignmentPatternFinder(const CXBitMatrix &image, int nLeft, int nTop, int nWidth, int nHeight,
                             float fModuleSize)
        : m_image(image), m_nLeft(nLeft), m_nTop(nTop), m_nWidth(nWidth), m_nHeight(nHeight),
          m_fModuleSize(fModuleSize)
    {
    }

    /* True with the pattern's centre. */
    bool Find(STAlignmentCandidate *pFound);

private:
    bool RunsOk(const int *pRuns) const;
    float CrossCheckVertical(int nStartRow, int nColumn, int nLimit, int nTotal) const;
    bool CheckCentre(const int *pRuns, int nRow, int nEnd, STAlignmentCandidate *pFound);

    const CXBitMatrix &m_image;
    int m_nLeft, m_nTop, m_nWidth, m_nHeight;
    float m_fModuleSize;
    std::vector<STAlignmentCandidate> m_candidates;
};

#endif /* KP_BARCODE_QR_ALIGNMENTPATTERNFINDER_H */
