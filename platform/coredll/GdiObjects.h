/*
 * The GDI objects behind the drawing handles (see kpgdi.h), for the files of coredll that draw
 * into them: the device-context and bitmap tables live in Gdi.cpp; the text renderer and the
 * PNG writer reach a bitmap's pixels through LockBitmap, which keeps the bitmap alive (and its
 * table locked) until UnlockBitmap.
 */
#ifndef KP_COREDLL_GDIOBJECTS_H
#define KP_COREDLL_GDIOBJECTS_H

#include <windows.h>

#include <cstdint>

/* A 32-bit DIB section: rows of width pixels, stride bytes apart in memory; row 0 in memory is
 * the top row when bTopDown, the bottom row otherwise. */
struct STGdiBitmap {
    LONG nWidth;
    LONG nHeight;
    LONG cbStride;
    bool bTopDown;
    uint8_t *pBits;
    int nSelected; /* contexts it is selected into */
};

/* The pixel of picture row y (0 = top), column x. */
inline uint32_t *GdiPixel(const STGdiBitmap &bm, LONG x, LONG y)
{
    const LONG nRow = bm.bTopDown ? y : bm.nHeight - 1 - y;
    return reinterpret_cast<uint32_t *>(bm.pBits + static_cast<size_t>(nRow) * bm.cbStride) + x;
}

/* The bitmap of a handle, locked for drawing; null with last error 6 when unknown. */
STGdiBitmap *LockBitmap(HBITMAP hbm);
void UnlockBitmap();

#endif /* KP_COREDLL_GDIOBJECTS_H */
