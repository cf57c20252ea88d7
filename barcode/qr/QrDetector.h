/*
 * CXQrDetector: from a binarized picture to the symbol's module grid.
 *
 * The three finder patterns give the module size (from black-white-black runs between their
 * centres) and the dimension (their distances in modules, plus 7, corrected to 1 mod 4); for
 * version 2 and up the bottom-right alignment pattern is searched in growing regions around
 * its expected place.  A perspective transform from module space to the picture then samples
 * one bit per module.  Mirrored symbols are not recognised as such.
 */
#ifndef KP_BARCODE_QR_QRDETECTOR_H
#define KP_BARCODE_QR_QRDETECTOR_H

#include "qr/BitMatrix.h"
#include "qr/FinderPatternFinder.h"

#include <vector>

struct STResultPoint {
    float x;
    float y;
};

class CXQrDetector {
public:
    explicit CXQrDetector(const CXBitMatrix &image) : m_image(image) {}

    /* 0 with the sampled modules and the points (bottom-left, top-left, top-right finder
     * centres, then the alignment centre when found); QR_NOT_FOUND or QR_BAD_DIMENSION. */
    int Detect(CXBitMatrix *pModules, std::vector<STResultPoint> *pPoints = nullptr);

    /* Dimension from the two distances in modules (before rounding): 0 with *pnDimension,
     * QR_NOT_FOUND (3 mod 4) or QR_BAD_DIMENSION (no version 1 to 40). */
    static int ComputeDimension(float fTopRightModules, float fBottomLeftModules, int *pnDimension);

private:
    float ModuleSize(const STFinderCandidate &topLeft, const STFinderCandidate &topRight,
                     const STFinderCandidate &bottomLeft) const;
    float PairModuleSize(const STFinderCandidate &a, const STFinderCandidate &b) const;
    float RunBothWays(float x0, float y0, float x1, float y1) const;
    float BlackWhiteBlackRun(int x0, int y0, int x1, int y1) const;

    const CXBitMatrix &m_image;
};

#endif /* KP_BARCODE_QR_QRDETECTOR_H */
