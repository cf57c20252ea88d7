/*
 * CXQrDataMask: the eight data masks of ISO/IEC 18004 (the data mask pattern conditions); a
 * module at row i, column j is inverted where its mask's condition holds.
 */
#ifndef KP_BARCODE_QR_QRDATAMASK_H
#define KP_BARCODE_QR_QRDATAMASK_H

#include "qr/BitMatrix.h"

class CXQrDataMask {
public:
    /* Mask 0 to 7; any other number answers false for every module. */
    explicit CXQrDataMask(int nMask) : m_nMask(nMask) {}
    static bool Valid(int nMask) { return nMask >= 0 && nMask <= 7; }

    bool IsMasked(int i, int j) const;
    /* Inverts every masked module of a dimension x dimension matrix (x = column j, y = row i). */
    void Unmask(CXBitMatrix *pModules, int nDimension) const;

private:
    int m_nMask;
};

#endif /* KP_BARCODE_QR_QRDATAMASK_H */
