/*
 * CXProjectiveTransform: the projective map from a symbol's module coordinates to picture
 * pixels, built from four point pairs (the three finder centres and the alignment centre, or
 * the fourth corner estimated from the other three).
 *
 * A point (x, y) maps to ((a11 x + a21 y + a31) / d, (a12 x + a22 y + a32) / d) with
 * d = a13 x + a23 y + a33.  Four points on a line give a zero denominator and infinite or NaN
 * results; the sampler refuses every point that is not finite.
 */
#ifndef KP_BARCODE_QR_PROJECTIVETRANSFORM_H
#define KP_BARCODE_QR_PROJECTIVETRANSFORM_H

class CXProjectiveTransform {
public:
    CXProjectiveTransform(float a11, float a21, float a31, float a12, float a22, float a32, float a13, float a23,
                           float a33);

    static CXProjectiveTransform SquareToQuadrilateral(float x0, float y0, float x1, float y1, float x2, float y2,
                                                        float x3, float y3);
    static CXProjectiveTransform QuadrilateralToSquare(float x0, float y0, float x1, float y1, float x2, float y2,
                                                        float x3, float y3);
    /* The map taking the four source points onto the four destination points, in order. */
    static CXProjectiveTransform QuadrilateralToQuadrilateral(const float *pSource, const float *pDestination);

    /* Maps n points in place, stored x, y, x, y, ... */
    void TransformPoints(float *pPoints, int n) const;

    CXProjectiveTransform Times(const CXProjectiveTransform &other) const;
    CXProjectiveTransform Adjoint() const;

private:
    float m_a11, m_a21, m_a31, m_a12, m_a22, m_a32, m_a13, m_a23, m_a33;
};

#endif /* KP_BARCODE_QR_PROJECTIVETRANSFORM_H */
