/*
 * CXGridSampler: one bit per module, read from the binarized picture at each module's centre
 * through the perspective transform.
 *
 * Points just outside the picture (a coordinate of -1, or equal to the side) at the ends of a
 * row are nudged inside, as finder centres measured at the edge land there; any point further
 * out, or not finite (a degenerate transform), fails the sampling.
 */
#ifndef KP_BARCODE_QR_GRIDSAMPLER_H
#define KP_BARCODE_QR_GRIDSAMPLER_H

#include "qr/BitMatrix.h"
#include "qr/ProjectiveTransform.h"

class CXGridSampler {
public:
    /* 1 sampled into pModules (dimension x dimension), 0 a point fell outside or was not finite. */
    static int Sample(const CXBitMatrix &image, int nDimension, const CXProjectiveTransform &transform,
                      CXBitMatrix *pModules);
};

#endif /* KP_BARCODE_QR_GRIDSAMPLER_H */
