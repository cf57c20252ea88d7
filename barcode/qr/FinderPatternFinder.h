/*
 * Finding the three finder patterns of a QR symbol (the 7 x 7 squares at three corners) in a
 * binarized picture.
 *
 * Rows are scanned for black-white-black-white-black runs in the ratio 1:1:3:1:1; each hit is
 * cross-checked down its column and along its row through the centre, and the centres found
 * are pooled as candidates counted each time they are met again.  Three are then chosen
 * (sizes agreeing, an exact axis-aligned right angle preferred, else the most confirmed) and
 * ordered bottom-left, top-left, top-right: the top-left one sits opposite the longest side.
 */
#ifndef KP_BARCODE_QR_FINDERPATTERNFINDER_H
#define KP_BARCODE_QR_FINDERPATTERNFINDER_H

#include "qr/BitMatrix.h"

#include <vector>

struct STFinderCandidate {
    float x;
    float y;
    float fModuleSize;
    int nCount;
};

class CXFinderPatternFinder {
public:
    explicit CXFinderPatternFinder(const CXBitMatrix &image) : m_image(image) {}

    /* 0 with pPatterns[0..2] = bottom-left, top-left, top-right; or QR_NOT_FOUND. */
    int Find(STFinderCandidate *pPatterns);

    /* The 1:1:3:1:1 test on five run lengths. */
    static bool RatioOk(const int *pRuns);
    /* Picks and orders three of the candidates (Find's last step); 0 or QR_NOT_FOUND. */
    static int SelectBest(std::vector<STFinderCandidate> candidates, STFinderCandidate *pPatterns);
    const std::vector<STFinderCandidate> &Candidates() const { return m_candidates; }

private:
    bool CheckCentre(const int *pRuns, int nRow, int nEndColumn);
    float CrossCheckVertical(int nStartRow, int nColumn, int nLimit, int nTotal) const;
    float CrossCheckHorizontal(int nStartColumn, int nRow, int nLimit, int nTotal) const;
    int RowSkip();
    bool MultiplyConfirmed() const;

    const CXBitMatrix &m_image;
    std::vector<STFinderCandidate> m_candidates;
    bool m_bHasSkipped = false;
};

#endif /* KP_BARCODE_QR_FINDERPATTERNFINDER_H */
