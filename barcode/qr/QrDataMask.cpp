/*
 * QR data masks (see QrDataMask.h).
 */
#include "qr/QrDataMask.h"

// Evaluates the mask condition for one module, and Unmask inverts the modules where it holds.
bool CXQrDataMask::IsMasked(int i, int j) const
{
    switch (m_nMask) {
    case 0:
        return (i + j) % 2 == 0;
    case 1:
        return i % 2 == 0;
    case 2:
        return j % 3 == 0;
    case 3:
        return (i + j) % 3 == 0;
    case 4:
        return (i / 2 + j / 3) % 2 == 0;
    case 5:
        // Both remainders must be 0, so i * j must be a multiple of 6.
        return (i * j) % 2 + (i * j) % 3 == 0;
    case 6:
        return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
    case 7:
        return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
    default:
        return false;
    }
}

// Knows no reserved areas: function patterns are inverted too.
void CXQrDataMask::Unmask(CXBitMatrix *pModules, int nDimension) const
{
    for (int i = 0; i < nDimension; ++i)
        for (int j = 0; j < nDimension; ++j)
            if (IsMasked(i, j))
                pModules->Flip(j, i);
}
