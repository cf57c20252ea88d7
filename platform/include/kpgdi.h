/*
 * The device's drawing interface, headless: memory device contexts, 32-bit DIB sections and the
 * records that describe them, plus the device stand-in's one text renderer and one PNG writer.
 *
 * Nothing is shown anywhere.  A memory device context holds the bitmap selected into it; a DIB
 * section owns its pixels (32 bits each, 0x00RRGGBB in memory order B, G, R, unused), top-down
 * when biHeight is negative, bottom-up otherwise, as on the device.  Text and PNG live in
 * coredll so that every module of a process draws and writes the same way; coredll loads
 * FreeType and libpng only when a process first draws text or writes a picture, so a process that
 * never does pays nothing at start.  Included by windows.h.
 */
#ifndef KP_GDI_H
#define KP_GDI_H

KP_DECLARE_HANDLE(HDC);
KP_DECLARE_HANDLE(HBITMAP);
KP_DECLARE_HANDLE(HFONT);
typedef void *HGDIOBJ;
typedef DWORD COLORREF;

#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)((c) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *LPRECT;

typedef struct tagSIZE {
    LONG cx;
    LONG cy;
} SIZE, *LPSIZE;

#define LF_FACESIZE 32

typedef struct tagLOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *LPLOGFONTW;
static_assert(sizeof(LOGFONTW) == 92, "LOGFONTW is 92 bytes on the device");

#define FW_NORMAL 400
#define FW_BOLD 700

typedef struct tagBITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
} BITMAP, *LPBITMAP;

typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER, *LPBITMAPINFOHEADER;
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");

typedef struct tagRGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
} BITMAPINFO, *LPBITMAPINFO;

typedef struct tagDIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
} DIBSECTION, *LPDIBSECTION;

#ifndef ERROR_WRITE_FAULT
#define ERROR_WRITE_FAULT 29
#endif
#define BI_RGB 0
#define DIB_RGB_COLORS 0
#define OBJ_BITMAP 7
#define OBJ_FONT 6
#define OBJ_DC 3
#define OBJ_MEMDC 10

extern "C" {

/* A memory device context.  hdc is ignored (every context here is a memory one); null with last
 * error 8 when the heap refuses. */
KP_COREDLL_API HDC CreateCompatibleDC(HDC hdc);
/* A 32-bit DIB section, top-down for a negative biHeight.  Other depths, compressions and empty
 * or oversized pictures answer null with 87; *ppvBits gets the pixels (zeroed). */
KP_COREDLL_API HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO *pbmi, UINT uUsage, void **ppvBits,
                                        HANDLE hSection, DWORD dwOffset);
/* Selects a bitmap into a memory context; the previous one (or the context's initial stock
 * object) comes back, null with 6 for an unknown handle. */
KP_COREDLL_API HGDIOBJ SelectObject(HDC hdc, HGDIOBJ hObject);
/* The object of a kind (OBJ_BITMAP) selected into the context, null with 6 when unknown. */
KP_COREDLL_API HGDIOBJ GetCurrentObject(HDC hdc, UINT uType);
/* A bitmap's record: BITMAP (24 bytes of fields, 32 with the pointer) or DIBSECTION; answers the
 * bytes written, 0 with 6 or 87. */
KP_COREDLL_API int GetObjectW(HGDIOBJ hObject, int cb, LPVOID pv);
KP_COREDLL_API BOOL DeleteDC(HDC hdc);
/* Deletes a bitmap; one still selected into a context is refused (FALSE, 87), as the device
 * leaves it. */
KP_COREDLL_API BOOL DeleteObject(HGDIOBJ hObject);

/* ---- The device stand-in's text renderer (FreeType, DejaVu faces) --------------------------
 * Every face name maps to a DejaVu face (monospaced names and "OCR" faces to DejaVu Sans Mono,
 * others to DejaVu Sans, bold from lfWeight >= 600).  A positive lfHeight is a cell height
 * (ascent + descent), a negative one a character (em) height, 0 a default of 12.  lfEscapement
 * 0, 900, 1800 or 2700 turns the text counter-clockwise; other values count as 0.
 * KpMeasureText answers the text's advance width and cell height in pixels.  KpDrawText draws
 * into a 32-bit DIB section with its cell's top-left corner (before turning) at (x, y), anti-
 * aliased in the colour 0x00BBGGRR, clipped to the bitmap and, when given, to pClip.  Both
 * answer FALSE with last error 87 for bad arguments, 6 for an unknown bitmap, 2 when no DejaVu
 * face or no FreeType library can be found. */
KP_COREDLL_API BOOL KpMeasureText(const LOGFONTW *plf, LPCWSTR pszText, int cch, SIZE *pSize);
KP_COREDLL_API BOOL KpDrawText(HBITMAP hbm, const LOGFONTW *plf, LPCWSTR pszText, int cch, int x, int y,
                               COLORREF colour, const RECT *pClip);

/* ---- The device stand-in's PNG writer (libpng) ---------------------------------------------
 * Writes a 32-bit DIB section as an 8-bit RGB PNG at a host path (not a device path: pictures
 * are for people and outside tools to look at), top row first whatever the DIB's order.  FALSE
 * with 6 for an unknown bitmap, 2 when libpng cannot be loaded, 29 when the file cannot be
 * written (a partial file is removed). */
KP_COREDLL_API BOOL KpWriteBitmapPng(HBITMAP hbm, const char *pszHostPath);

} /* extern "C" */

#endif /* KP_GDI_H */
