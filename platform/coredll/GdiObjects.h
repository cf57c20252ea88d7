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

/* A font: the record it was made from. */
struct STGdiFont {
    LOGFONTW lf;
};

/* What a context draws with.  hwnd is the window whose client bitmap it draws into (GetDC,
 * BeginPaint), null for a memory context. */
struct STGdiContext {
    STGdiBitmap *pSelected;
    STGdiFont *pFont;
    COLORREF textColour;
    COLORREF bkColour;
    int nBkMode;
    HWND hwnd;
};

/* The context of a handle with the GDI lock held, or null with 6 (lock not held). */
STGdiContext *LockContext(HDC hdc);
void UnlockContext();
/* The colour of a brush handle (solid, stock or system colour); false for an unknown handle or
 * the null brush (pbNull set). */
bool BrushColourLocked(HGDIOBJ hbr, COLORREF *pColour, bool *pbNull);
/* A font handle's record, or null.  Call with the GDI lock held. */
STGdiFont *FindFontLocked(HGDIOBJ h);
/* The font a context starts with. */
STGdiFont *StockFont();

/* A context drawing into a window's client bitmap (null for none). */
HDC CreateWindowContext(HWND hwnd, HBITMAP hbmClient);
/* Frees a window's bitmap even while contexts still hold it: those fall back to the stock
 * bitmap, so a context kept past its window draws nowhere instead of into freed memory. */
void DeleteWindowBitmap(HBITMAP hbm);
/* 0x00RRGGBB as a DIB pixel holds it, from a COLORREF (0x00BBGGRR). */
inline uint32_t PixelOfColour(COLORREF c)
{
    return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

#endif /* KP_COREDLL_GDIOBJECTS_H */
