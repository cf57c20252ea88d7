/*
 * Projective maps of the QR detector (see ProjectiveTransform.h).
 */
#include "qr/ProjectiveTransform.h"

// Builds the projective map between two quadrilaterals by way of the unit square, and applies it
// to point lists. QuadrilateralToQuadrilateral takes the source corners to the square through an
// adjoint, the square to the destination corners, and multiplies both into one map. The nine
// coefficients matter only up to a common factor, because TransformPoints divides both coordinates
// by the same d.
CXProjectiveTransform::CXProjectiveTransform(float a11, float a21, float a31, float a12, float a22, float a32,
                                               float a13, float a23, float a33)
    : m_a11(a11), m_a21(a21), m_a31(a31), m_a12(a12), m_a22(a22), m_a32(a32), m_a13(a13), m_a23(a23), m_a33(a33)
{
}

// Corners (0, 0), (1, 0), (1, 1), (0, 1) go to points 0, 1, 2, 3, so the points must run round the
// outline, not row by row.
CXProjectiveTransform CXProjectiveTransform::SquareToQuadrilateral(float x0, float y0, float x1, float y1,
                                                                     float x2, float y2, float x3, float y3)
{
    const float dx3 = x0 - x1 + x2 - x3, dy3 = y0 - y1 + y2 - y3;
    // Both sums are zero for a parallelogram: the map is then affine, d stays 1 and nothing is
    // divided by den.
    if (dx3 == 0.0f && dy3 == 0.0f)
        return CXProjectiveTransform(x1 - x0, x2 - x1, x0, y1 - y0, y2 - y1, y0, 0.0f, 0.0f, 1.0f);
    const float dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
    const float den = dx1 * dy2 - dx2 * dy1;
    // For (0, 0), (2, 0), (1, 1), (0, 1): dx3 = -1, dy3 = 0, den = -1, a13 = 0, a23 = 1, so d = y
    // + 1 and corner (1, 1) lands on (2 / 2, 2 / 2).
    const float a13 = (dx3 * dy2 - dx2 * dy3) / den;
    const float a23 = (dx1 * dy3 - dx3 * dy1) / den;
    return CXProjectiveTransform(x1 - x0 + a13 * x1, x3 - x0 + a23 * x3, x0, y1 - y0 + a13 * y1,
                                  y3 - y0 + a23 * y3, y0, a13, a23, 1.0f);
}

CXProjectiveTransform CXProjectiveTransform::QuadrilateralToSquare(float x0, float y0, float x1, float y1,
                                                                     float x2, float y2, float x3, float y3)
{
    // The adjoint is the inverse times the determinant; that factor cancels in the division by d.
    return SquareToQuadrilateral(x0, y0, x1, y1, x2, y2, x3, y3).Adjoint();
}

CXProjectiveTransform CXProjectiveTransform::QuadrilateralToQuadrilateral(const float *s, const float *d)
{
    const CXProjectiveTransform toSquare = QuadrilateralToSquare(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]);
    const CXProjectiveTransform fromSquare = SquareToQuadrilateral(d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
    // The right-hand map acts first, so swapping the two would give a different map.
    return fromSquare.Times(toSquare);
}

void CXProjectiveTransform::TransformPoints(float *pPoints, int n) const
{
    for (int i = 0; i + 1 < n * 2; i += 2) {
        // Both inputs are copied because pPoints[i] is overwritten before the new y is computed.
        const float x = pPoints[i], y = pPoints[i + 1];
        const float d = m_a13 * x + m_a23 * y + m_a33;
        pPoints[i] = (m_a11 * x + m_a21 * y + m_a31) / d;
        pPoints[i + 1] = (m_a12 * x + m_a22 * y + m_a32) / d;
    }
}

CXProjectiveTransform CXProjectiveTransform::Adjoint() const
{
    return CXProjectiveTransform(m_a22 * m_a33 - m_a23 * m_a32, m_a23 * m_a31 - m_a21 * m_a33,
                                  m_a21 * m_a32 - m_a22 * m_a31, m_a13 * m_a32 - m_a12 * m_a33,
                                  m_a11 * m_a33 - m_a13 * m_a31, m_a12 * m_a31 - m_a11 * m_a32,
                                  m_a12 * m_a23 - m_a13 * m_a22, m_a13 * m_a21 - m_a11 * m_a23,
                                  m_a11 * m_a22 - m_a12 * m_a21);
}

CXProjectiveTransform CXProjectiveTransform::Times(const CXProjectiveTransform &o) const
{
    return CXProjectiveTransform(
        m_a11 * o.m_a11 + m_a21 * o.m_a12 + m_a31 * o.m_a13, m_a11 * o.m_a21 + m_a21 * o.m_a22 + m_a31 * o.m_a23,
        m_a11 * o.m_a31 + m_a21 * o.m_a32 + m_a31 * o.m_a33, m_a12 * o.m_a11 + m_a22 * o.m_a12 + m_a32 * o.m_a13,
        m_a12 * o.m_a21 + m_a22 * o.m_a22 + m_a32 * o.m_a23, m_a12 * o.m_a31 + m_a22 * o.m_a32 + m_a32 * o.m_a33,
        m_a13 * o.m_a11 + m_a23 * o.m_a12 + m_a33 * o.m_a13, m_a13 * o.m_a21 + m_a23 * o.m_a22 + m_a33 * o.m_a23,
        m_a13 * o.m_a31 + m_a23 * o.m_a32 + m_a33 * o.m_a33);
}
