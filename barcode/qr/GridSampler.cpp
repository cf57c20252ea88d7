/*
 * Module sampling of the QR detector (see GridSampler.h).
 */
#include "qr/GridSampler.h"

#include <cmath>
#include <vector>

namespace {

/* Nudges a point at -1 or at the side inside; false when it is further out or not finite. */
bool Nudge(float *pCoordinate, int nSide, bool *pbNudged)
{
    float &v = *pCoordinate;
    if (!std::isfinite(v) || v < -1.0f || v > float(nSide))
        return false;
    *pbNudged = false;
    if (int(v) == -1 || v < 0.0f) {
        v = 0.0f;
        *pbNudged = true;
    } else if (int(v) == nSide) {
        v = float(nSide - 1);
        *pbNudged = true;
    }
    return true;
}

/* Checks points from the start of the row and from its end while they need nudging. */
bool CheckAndNudge(std::vector<float> &points, int nWidth, int nHeight)
{
    const size_t n = points.size();
    bool bNudged = true;
    for (size_t i = 0; i < n && bNudged; i += 2) {
        bool bX = false, bY = false;
        if (!Nudge(&points[i], nWidth, &bX) || !Nudge(&points[i + 1], nHeight, &bY))
            return false;
        bNudged = bX || bY;
    }
    bNudged = true;
    for (size_t i = n; i >= 2 && bNudged; i -= 2) {
        bool bX = false, bY = false;
        if (!Nudge(&points[i - 2], nWidth, &bX) || !Nudge(&points[i - 1], nHeight, &bY))
            return false;
        bNudged = bX || bY;
    }
    return true;
}

} // namespace

int CXGridSampler::Sample(const CXBitMatrix &image, int nDimension, const CXProjectiveTransform &transform,
                          CXBitMatrix *pModules)
{
    if (nDimension < 1 || !pModules->Resize(nDimension, nDimension))
        return 0;
    std::vector<float> points(size_t(nDimension) * 2);
    for (int y = 0; y < nDimension; ++y) {
        for (int x = 0; x < nDimension; ++x) {
            points[size_t(x) * 2] = float(x) + 0.5f;
            points[size_t(x) * 2 + 1] = float(y) + 0.5f;
        }
        transform.TransformPoints(points.data(), nDimension);
        if (!CheckAndNudge(points, image.Width(), image.Height()))
            return 0;
        for (int x = 0; x < nDimension; ++x) {
            const float px = points[size_t(x) * 2], py = points[size_t(x) * 2 + 1];
            /* Every point must be finite and near the picture before it may become an int. */
            if (!std::isfinite(px) || !std::isfinite(py) || px <= -1.0f || py <= -1.0f ||
                px >= float(image.Width()) + 1.0f || py >= float(image.Height()) + 1.0f)
                return 0;
            const int ix = int(px), iy = int(py);
            if (!image.Inside(ix, iy))
                return 0;
            if (image.Get(ix, iy))
                pModules->Set(x, y);
        }
    }
    return 1;
}
