/*
 * The framework painter at the virtual-machine boundary: the painter object that the object
 * factory makes for the class name "MainPnt", the drawing surface it hands out for a device
 * context, the fonts a surface makes, the two records a caller fills for them, and the pictures
 * (with their pixel accessors and formats) that the QR reader loads.  The
 * stand-in machine (vm/Painter.cpp) implements the interfaces; the bar-code library calls them.
 *
 * As in vmapi.h, operations stand in their slot order (slot 0 first) and slots that nothing
 * calls keep neutral names so that later slots stay put.  Every operation answers non-zero for
 * success; a refused call draws nothing.
 */
#ifndef KP_VMPAINT_H
#define KP_VMPAINT_H

#include "windows.h"
#include "vmvalue.h"

/* The factory's arguments for a painter. */
enum : DWORD {
    PAINTER_CLASS = 47,
    PAINTER_MODULE = 61,
};
#define PAINTER_NAME u"MainPnt"

/* A rectangle as the surface takes it: origin and extent. */
struct STPaintRect {
    LONG x;
    LONG y;
    LONG cx;
    LONG cy;
};

/* Fill descriptor: a caller's object whose only operation is its destructor.  cbSize is the
 * record's sizeof on this side of the boundary (24 on the device); the other words are fixed. */
struct STPaintFill {
    virtual ~STPaintFill() = default;
    DWORD cbSize = sizeof(STPaintFill);
    DWORD dwZero = 0;
    DWORD dwKind = 6;      /* solid */
    COLORREF colour = 0;   /* 0x00BBGGRR */
    BYTE bAlpha = 255;
};

/* Text format record: 72 bytes of 32-bit words.  Alignment 0 = top or left, 2 = bottom or
 * right; every other word has the one value that InitPaintTextFormat gives it. */
struct STPaintTextFormat {
    DWORD cbSize;
    DWORD dwVAlign;
    DWORD dwHAlign;
    DWORD adwFixed1[5];  /* 1, 0, 1, 0, 0 */
    COLORREF colour;
    DWORD adwFixed2[9];  /* 255, 0, 0, -1, 0, 0, -1, -1, 0 */
};
static_assert(sizeof(STPaintTextFormat) == 72, "text format record is 72 bytes");

inline void InitPaintTextFormat(STPaintTextFormat *p, DWORD dwVAlign, DWORD dwHAlign, COLORREF colour)
{
    *p = {72, dwVAlign, dwHAlign, {1, 0, 1, 0, 0}, colour, {255, 0, 0, DWORD(-1), 0, 0, DWORD(-1), DWORD(-1), 0}};
}

class IXPaintFont {
public:
    virtual void Slot0() = 0;
    virtual void Release() = 0;                              /* slot 1 */
    virtual BOOL SetLogFont(const LOGFONTW *plf) = 0;        /* slot 2: last error set on failure */
protected:
    ~IXPaintFont() = default;
};

class IXPaintSurface {
public:
    virtual void Slot0() = 0;
    virtual void Release() = 0;                              /* slot 1 */
    virtual void Slot2() = 0;
    virtual void Slot3() = 0;
    virtual void Slot4() = 0;
    virtual void Slot5() = 0;
    /* slot 6: fills the rectangle, clipped to the surface. */
    virtual BOOL Fill(const STPaintFill *pFill, INT_PTR nZero, const STPaintRect *pRect) = 0;
    virtual void Slot7() = 0;
    virtual void Slot8() = 0;
    virtual void Slot9() = 0;
    virtual void Slot10() = 0;
    virtual void Slot11() = 0;
    virtual void Slot12() = 0;
    virtual void Slot13() = 0;
    virtual void Slot14() = 0;
    virtual void Slot15() = 0;
    virtual void Slot16() = 0;
    virtual void Slot17() = 0;
    virtual void Slot18() = 0;
    /* slot 19: draws the text with its reference point at pt, aligned as the record says. */
    virtual BOOL DrawText(IXPaintFont *pFont, const STPaintTextFormat *pFormat, LPCWSTR pszText, const POINT *pt,
                          INT_PTR nZero) = 0;
    virtual void Slot20() = 0;
    virtual void Slot21() = 0;
    virtual void Slot22() = 0;
    virtual void Slot23() = 0;
    /* slot 24: the text's extent in pixels. */
    virtual BOOL MeasureText(IXPaintFont *pFont, LPCWSTR pszText, SIZE *pSize) = 0;
    virtual void Slot25() = 0;
    /* slot 26: a new font (set it with its slot 2), or null with the last error set. */
    virtual IXPaintFont *CreateFont() = 0;
    virtual void Slot27() = 0;
    virtual void Slot28() = 0;
    virtual void Slot29() = 0;
    virtual void Slot30() = 0;
    virtual void Slot31() = 0;
    virtual void Slot32() = 0;
    virtual void Slot33() = 0;
    virtual void Slot34() = 0;
    virtual void Slot35() = 0;
    virtual void Slot36() = 0;
    virtual void Slot37() = 0;
    virtual void Slot38() = 0;
    virtual void Slot39() = 0;
    virtual void Slot40() = 0;
    virtual void Slot41() = 0;
    virtual void Slot42() = 0;
    /* slot 43: non-zero when a font of that face exists. */
    virtual int FontAvailable(LPCWSTR pszFace) = 0;
protected:
    ~IXPaintSurface() = default;
};

/* ---- Pictures (the QR reader's input) ----------------------------------------------------- */

/* The pixel layout a reader asks an accessor for: byte positions of blue, green, red and the
 * fourth byte within a pixel.  The one layout pictures are read in is {1, 2, 0, 3}. */
struct STPixelLayout {
    DWORD adw[4];
};

/* The size record of a pixel format (slot 9 of the painter). */
struct STPaintSize {
    LONG cx;
    LONG cy;
};

/* A picture value (type 30) holds this counted object: the bytes of a PNG or JPEG file. */
class IXVmPictureData : public IXVmCountedObject {
public:
    virtual const BYTE *Bytes() = 0;
    virtual DWORD Size() = 0;

protected:
    ~IXVmPictureData() = default;
};

class IXPaintPixelFormat {
public:
    virtual void Slot0() = 0;
    virtual void Release() = 0;                              /* slot 1 */
protected:
    ~IXPaintPixelFormat() = default;
};

/* Read access to a picture's pixels in one layout. */
class IXPaintPixels {
public:
    virtual void Slot0() = 0;
    virtual void Release() = 0;                              /* slot 1 */
    virtual void Slot2() = 0;
    virtual void Slot3() = 0;
    virtual void Slot4() = 0;
    virtual void Slot5() = 0;
    virtual void Slot6() = 0;
    virtual void Slot7() = 0;
    virtual void Slot8() = 0;
    virtual void Slot9() = 0;
    virtual void Slot10() = 0;
    virtual void Slot11() = 0;
    virtual void Slot12() = 0;
    virtual void Slot13() = 0;
    virtual BOOL Ready() = 0;                                /* slot 14 */
    virtual void End() = 0;                                  /* slot 15 */
    /* slot 16: one pixel's blue, green and red; FALSE outside the picture or after End. */
    virtual BOOL GetPixel(int x, int y, BYTE *pbBlue, BYTE *pbGreen, BYTE *pbRed) = 0;
protected:
    ~IXPaintPixels() = default;
};

class IXPaintPicture {
public:
    virtual void Slot0() = 0;
    virtual void Release() = 0;                              /* slot 1 */
    virtual void Slot2() = 0;
    virtual void Slot3() = 0;
    virtual void Slot4() = 0;
    virtual void Slot5() = 0;
    /* slot 6: loads a PNG or JPEG file of the device; FALSE with the error's text on failure. */
    virtual BOOL LoadFile(LPCWSTR pszDevicePath, void *pError) = 0;
    virtual void Slot7() = 0;
    virtual void Slot8() = 0;
    virtual void Slot9() = 0;
    virtual void Slot10() = 0;
    virtual void Slot11() = 0;
    virtual void Slot12() = 0;
    /* slot 13: loads the picture a value of type 30 holds. */
    virtual BOOL LoadValue(const STVmValue *pValue, void *pError) = 0;
    virtual void Slot14() = 0;
    virtual int Width() = 0;                                 /* slot 15 */
    virtual int Height() = 0;                                /* slot 16 */
    virtual void Slot17() = 0;
    virtual void Slot18() = 0;
    virtual void Slot19() = 0;
    virtual void Slot20() = 0;
    virtual void Slot21() = 0;
    virtual void Slot22() = 0;
    virtual void Slot23() = 0;
    virtual void Slot24() = 0;
    virtual void Slot25() = 0;
    virtual void Slot26() = 0;
    virtual void Slot27() = 0;
    virtual void Slot28() = 0;
    /* slot 29: a new picture converted to the format (32-bit colour), or null. */
    virtual IXPaintPicture *Convert(IXPaintPixelFormat *pFormat) = 0;
    /* slot 30: an accessor in that layout, or null when the picture's own pixels are not in it
     * (grey and palette pictures, which take the conversion). */
    virtual IXPaintPixels *Pixels(const STPixelLayout *pLayout) = 0;
protected:
    ~IXPaintPicture() = default;
};

class IXPainter {
public:
    virtual void Slot0() = 0;
    virtual void Slot1() = 0;
    virtual void Slot2() = 0;
    virtual void Slot3() = 0;
    virtual void Slot4() = 0;
    virtual void Slot5() = 0;
    virtual void Release() = 0;                                       /* slot 6 */
    /* slot 7: the surface of a device context's 32-bit bitmap, or null. */
    virtual IXPaintSurface *GetSurface(HDC hdc, INT_PTR nZero) = 0;
    virtual void Slot8() = 0;
    /* slot 9: the pixel format of a size record with nFour bytes a pixel, or null. */
    virtual IXPaintPixelFormat *GetPixelFormat(const STPaintSize *pSize, INT_PTR nFour, INT_PTR nZero) = 0;
    virtual void Slot10() = 0;
    virtual void Slot11() = 0;
    virtual void Slot12() = 0;
    virtual void Slot13() = 0;
    virtual void Slot14() = 0;
    virtual void Slot15() = 0;
    virtual void Slot16() = 0;
    virtual void Slot17() = 0;
    virtual void Slot18() = 0;
    virtual void Slot19() = 0;
    /* slot 20: a new, empty picture, or null with the error's text. */
    virtual IXPaintPicture *CreatePicture(INT_PTR nZero, INT_PTR nOne, void *pError) = 0;
protected:
    ~IXPainter() = default;
};

#endif /* KP_VMPAINT_H */
