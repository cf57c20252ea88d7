/*
 * QR symbol detection and sampling (see QrDetector.h).
 */
#include "qr/QrDetector.h"

#include "qr/AlignmentPatternFinder.h"
#include "qr/GridSampler.h"
#include "qr/ProjectiveTransform.h"
#include "qr/QrReader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Locates a symbol in the binarized picture and samples its modules. Detect gets three finder
// centres, derives the module size from runs measured between them, and from that the dimension.
// It then looks for the alignment pattern, whose centre, or else an estimated fourth corner,
// completes the four point pairs for the transform given to the sampler. Lengths are in pixels
// until they are divided by the module size.
float Distance(float x0, float y0, float x1, float y1)
{
    const double dx = double(x0) - double(x1), dy = double(y0) - double(y1);
    return float(std::sqrt(dx * dx + dy * dy));
}

/* A float that can safely become an int for pixel work. */
bool Representable(float v)
{
    // Converting a float outside int's range is undefined; this bound leaves ample room for the
    // sums made afterwards.
    return std::isfinite(v) && v > -1.0e8f && v < 1.0e8f;
}

} // namespace

/* Walks the Bresenham line from (x0, y0) to (x1, y1) through black, white, black: the length
 * up to where the second black run ends. */
float CXQrDetector::BlackWhiteBlackRun(int x0, int y0, int x1, int y1) const
{
    // Swapping the axes makes x the longer direction, so each step advances x by one and y by at
    // most one. Pixel reads swap back through rx and ry, and distances are unaffected.
    const bool bSteep = std::abs(y1 - y0) > std::abs(x1 - x0);
    if (bSteep) {
        std::swap(x0, y0);
        std::swap(x1, y1);
    }
    const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    // Starting at minus half of dx puts the y steps midway: for dx = 4 and dy = 2, y runs 0, 0, 1,
    // 1, 2.
    int nError = -dx / 2;
    const int xStep = x0 < x1 ? 1 : -1, yStep = y0 < y1 ? 1 : -1;
    int nState = 0;
    // One step past the end, so that the end pixel itself is examined.
    const int xLimit = x1 + xStep;
    for (int x = x0, y = y0; x != xLimit; x += xStep) {
        const int rx = bSteep ? y : x, ry = bSteep ? x : y;
        /* States 0 and 2 count black, 1 counts white: a change of colour moves on. */
        if ((nState == 1) == m_image.Get(rx, ry)) {
            // This is the first white pixel after the second black run, so the length covers that
            // run entirely.
            if (nState == 2)
                return Distance(float(x), float(y), float(x0), float(y0));
            ++nState;
        }
        nError += dy;
        if (nError > 0) {
            if (y == y1)
                break;
            y += yStep;
            nError -= dx;
        }
    }
    return Distance(float(x1), float(y1), float(x0), float(y0));
}

float CXQrDetector::RunBothWays(float fx0, float fy0, float fx1, float fy1) const
{
    const int x0 = int(fx0), y0 = int(fy0), x1 = int(fx1), y1 = int(fy1);
    float fResult = BlackWhiteBlackRun(x0, y0, x1, y1);

    /* Then from the centre away from the other one, up to the picture's edge. */
    float fScale = 1.0f;
    // The mirror image of the other centre. When it falls outside the picture it is pulled to the
    // edge and the other coordinate shrinks in proportion, which keeps the direction. With x0 =
    // 10, x1 = 30, y0 = 20, y1 = 28, xOther is -10, fScale 0.5, and the end point becomes (0, 16).
    int xOther = x0 - (x1 - x0);
    if (xOther < 0) {
        fScale = float(x0) / float(x0 - xOther);
        xOther = 0;
    } else if (xOther >= m_image.Width()) {
        fScale = float(m_image.Width() - 1 - x0) / float(xOther - x0);
        xOther = m_image.Width() - 1;
    }
    int yOther = int(float(y0) - float(y1 - y0) * fScale);
    // From here fScale is the correction that clipping y imposes on x.
    fScale = 1.0f;
    if (yOther < 0) {
        fScale = float(y0) / float(y0 - yOther);
        yOther = 0;
    } else if (yOther >= m_image.Height()) {
        fScale = float(m_image.Height() - 1 - y0) / float(yOther - y0);
        yOther = m_image.Height() - 1;
    }
    xOther = int(float(x0) + float(xOther - x0) * fScale);
    const float fOther = BlackWhiteBlackRun(x0, y0, xOther, yOther);
    if (std::isnan(fResult) || std::isnan(fOther))
        return NAN;
    /* Both walks start on the centre pixel: it was counted twice. */
    return fResult + fOther - 1.0f;
}

/* The module size along one pair of centres: 7 modules measured across each pattern. */
float CXQrDetector::PairModuleSize(const STFinderCandidate &a, const STFinderCandidate &b) const
{
    const float fOne = RunBothWays(a.x, a.y, b.x, b.y);
    const float fOther = RunBothWays(b.x, b.y, a.x, a.y);
    if (std::isnan(fOne))
        return std::isnan(fOther) ? NAN : fOther / 7.0f;
    if (std::isnan(fOther))
        return fOne / 7.0f;
    // Two spans of 7 modules each: runs of 28 and 30 pixels give 58 / 14, about 4.14 pixels a
    // module.
    return (fOne + fOther) / 14.0f;
}

float CXQrDetector::ModuleSize(const STFinderCandidate &topLeft, const STFinderCandidate &topRight,
                               const STFinderCandidate &bottomLeft) const
{
    const float a = PairModuleSize(topLeft, topRight);
    const float b = PairModuleSize(topLeft, bottomLeft);
    if (std::isnan(a))
        return std::isnan(b) ? 0.0f : b;
    if (std::isnan(b))
        return a;
    return (a + b) / 2.0f;
}

int CXQrDetector::ComputeDimension(float fTopRightModules, float fBottomLeftModules, int *pnDimension)
{
    if (!Representable(fTopRightModules) || !Representable(fBottomLeftModules))
        return QR_NOT_FOUND;
    // Finder centres lie 3.5 modules inside the symbol's edges, hence the 7 added to the mean
    // distance: 14.3 and 13.6 both round to 14 and give 21.
    const int nTop = int(fTopRightModules + 0.5f), nLeft = int(fBottomLeftModules + 0.5f);
    int nDimension = ((nTop + nLeft) >> 1) + 7;
    // Dimensions are 17 + 4 * version, so 24 and 26 both become 25, while 27 is equally far from
    // 25 and 29 and is refused.
    switch (nDimension & 3) {
    case 0:
        ++nDimension;
        break;
    case 2:
        --nDimension;
        break;
    case 3:
        return QR_NOT_FOUND;
    default:
        break;
    }
    if (nDimension < 21 || nDimension > 177)
        return QR_BAD_DIMENSION;
    *pnDimension = nDimension;
    return 0;
}

int CXQrDetector::Detect(CXBitMatrix *pModules, std::vector<STResultPoint> *pPoints)
{
    STFinderCandidate patterns[3];
    CXFinderPatternFinder finder(m_image);
    int nCode = finder.Find(patterns);
    if (nCode != 0)
        return nCode;
    const STFinderCandidate &bl = patterns[0], &tl = patterns[1], &tr = patterns[2];

    const float fModule = ModuleSize(tl, tr, bl);
    // Written as a negation so that NaN is refused as well as sizes under one pixel.
    if (!(fModule >= 1.0f))
        return QR_NOT_FOUND;
    int nDimension = 0;
    nCode = ComputeDimension(Distance(tl.x, tl.y, tr.x, tr.y) / fModule,
                             Distance(tl.x, tl.y, bl.x, bl.y) / fModule, &nDimension);
    if (nCode != 0)
        return nCode;

    const int nVersion = (nDimension - 17) / 4;
    bool bAlignment = false;
    STAlignmentCandidate alignment = {0.0f, 0.0f, 0.0f};
    if (nVersion >= 2) {
        // Finder centres are 4 * version + 10 modules apart and the alignment centre lies 3
        // modules short of the fourth corner on both axes. For version 2 that is 15 of 18 modules,
        // k = 0.833.
        const float k = 1.0f - 3.0f / float(4 * nVersion + 10);
        const float fCornerX = tr.x - tl.x + bl.x, fCornerY = tr.y - tl.y + bl.y;
        const float fPointX = tl.x + k * (fCornerX - tl.x), fPointY = tl.y + k * (fCornerY - tl.y);
        if (Representable(fPointX) && Representable(fPointY)) {
            const int px = int(fPointX), py = int(fPointY);
            // The search reaches 4, then 8, then 16 modules each way and stops at the first hit.
            // Finding nothing is no error: the estimated corner is used below.
            for (int nFactor = 4; nFactor <= 16 && !bAlignment; nFactor <<= 1) {
                const int nAllowance = int(float(nFactor) * fModule);
                const int nLeft = std::max(0, px - nAllowance);
                const int nRight = std::min(m_image.Width() - 1, px + nAllowance);
                const int nTop = std::max(0, py - nAllowance);
                const int nBottom = std::min(m_image.Height() - 1, py + nAllowance);
                // The picture's edge may leave too narrow a strip; a larger allowance can still
                // pass.
                if (float(nRight - nLeft) < 3.0f * fModule || float(nBottom - nTop) < 3.0f * fModule)
                    continue;
                CXAlignmentPatternFinder search(m_image, nLeft, nTop, nRight - nLeft, nBottom - nTop, fModule);
                bAlignment = search.Find(&alignment);
            }
        }
    }

    // The far finder centres in module coordinates: 21.5 for dimension 25.
    const float m = float(nDimension) - 3.5f;
    float fBottomRightX, fBottomRightY, b;
    if (bAlignment) {
        fBottomRightX = alignment.x;
        fBottomRightY = alignment.y;
        b = m - 3.0f;
    } else {
        fBottomRightX = tr.x - tl.x + bl.x;
        fBottomRightY = tr.y - tl.y + bl.y;
        b = m;
    }
    // Both arrays must list the points in the same order round the outline: top left, top right,
    // bottom right, bottom left. The third pair must also match in kind, so b is 3 less than m
    // exactly when the alignment centre is used.
    const float aModules[8] = {3.5f, 3.5f, m, 3.5f, b, b, 3.5f, m};
    const float aPicture[8] = {tl.x, tl.y, tr.x, tr.y, fBottomRightX, fBottomRightY, bl.x, bl.y};
    const CXProjectiveTransform transform = CXProjectiveTransform::QuadrilateralToQuadrilateral(aModules, aPicture);
    if (!CXGridSampler::Sample(m_image, nDimension, transform, pModules))
        return QR_NOT_FOUND;
    if (pPoints != nullptr) {
        *pPoints = {{bl.x, bl.y}, {tl.x, tl.y}, {tr.x, tr.y}};
        if (bAlignment)
            pPoints->push_back({alignment.x, alignment.y});
    }
    return 0;
}
