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


/* ---- Window painting, brushes, fonts and text ---------------------------------------------- */
typedef struct tagPAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
} PAINTSTRUCT, *LPPAINTSTRUCT;

/* GetSystemMetrics */
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CYCAPTION 4
/* GetDeviceCaps */
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define LOGPIXELSX 88
#define LOGPIXELSY 90
/* GetStockObject */
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define SYSTEM_FONT 13
/* System colours: a brush handle of value (COLOR_... + 1) fills with that colour. */
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_BTNFACE 15
#define COLOR_BTNTEXT 18
#define COLOR_COUNT 25
/* SetBkMode */
#define TRANSPARENT 1
#define OPAQUE 2
/* StretchDIBits */
#define SRCCOPY 0x00CC0020
#define GDI_ERROR 0xFFFFFFFFL
/* DrawTextW */
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_NOCLIP 0x00000100
#define DT_CALCRECT 0x00000400
#define CLR_INVALID 0xFFFFFFFF


/* ---- Pictures, icons and menus among a module's resources ---------------------------------- */
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define LR_DEFAULTCOLOR 0x0000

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


/* ---- Window painting (headless) --------------------------------------------------------------
 * Each window owns a 32-bit client bitmap (top-down, cleared to black when made or resized).
 * ShowWindow (showing), InvalidateRect and a change of size make the client area invalid; while
 * a visible window is invalid, GetMessageW and PeekMessageW hand out one WM_PAINT for it, after
 * the posted messages and before the timers.  BeginPaint validates the window and gives a
 * context that draws into its bitmap, clipped to it; EndPaint and ReleaseDC let it go.  The
 * client area has no borders; a WS_CAPTION window loses a caption of SM_CYCAPTION pixels at its
 * top. */
KP_COREDLL_API HDC GetDC(HWND hwnd);
KP_COREDLL_API int ReleaseDC(HWND hwnd, HDC hdc);
KP_COREDLL_API HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT pps);
KP_COREDLL_API BOOL EndPaint(HWND hwnd, const PAINTSTRUCT *pps);
/* The whole client area becomes invalid whatever the rectangle: nothing here tracks regions. */
KP_COREDLL_API BOOL InvalidateRect(HWND hwnd, const RECT *prc, BOOL fErase);
KP_COREDLL_API BOOL ValidateRect(HWND hwnd, const RECT *prc);
KP_COREDLL_API BOOL GetClientRect(HWND hwnd, LPRECT prc);
KP_COREDLL_API BOOL GetWindowRect(HWND hwnd, LPRECT prc);

/* The screen: 240 x 320 at 96 dots per inch, unless $KP_SCREEN_SIZE ("480x640") and
 * $KP_LOGPIXELS ("192") or the control interface say otherwise. */
KP_COREDLL_API int GetSystemMetrics(int nIndex);
KP_COREDLL_API int GetDeviceCaps(HDC hdc, int nIndex);

/* Brushes: solid ones, the stock ones and the system colours' (the values COLOR_... + 1). */
KP_COREDLL_API HBRUSH CreateSolidBrush(COLORREF colour);
KP_COREDLL_API HGDIOBJ GetStockObject(int nObject);
KP_COREDLL_API DWORD GetSysColor(int nIndex);
KP_COREDLL_API HBRUSH GetSysColorBrush(int nIndex);
/* Fills the rectangle, clipped to the context's bitmap; FALSE with 6 for an unknown brush. */
KP_COREDLL_API int FillRect(HDC hdc, const RECT *prc, HBRUSH hbr);
/* Copies a 24- or 32-bit uncompressed DIB (either row order) into the context's bitmap, scaled
 * to the destination by nearest pixel, SRCCOPY only; answers the source rows, 0 on failure. */
KP_COREDLL_API int StretchDIBits(HDC hdc, int xDest, int yDest, int cxDest, int cyDest, int xSrc, int ySrc, int cxSrc,
                                 int cySrc, const void *pBits, const BITMAPINFO *pbmi, UINT uUsage, DWORD dwRop);

/* Fonts: a LOGFONTW kept as given; drawing maps it as the text renderer above does. */
KP_COREDLL_API HFONT CreateFontIndirectW(const LOGFONTW *plf);
KP_COREDLL_API COLORREF SetTextColor(HDC hdc, COLORREF colour);
KP_COREDLL_API COLORREF SetBkColor(HDC hdc, COLORREF colour);
KP_COREDLL_API int SetBkMode(HDC hdc, int nMode);
/* Draws the text in the selected font and text colour: hard line breaks unless DT_SINGLELINE,
 * DT_WORDBREAK wraps at spaces inside the rectangle, DT_CENTER / DT_RIGHT place each line,
 * DT_CALCRECT only measures.  Answers the height drawn, 0 on failure.  Every call is recorded
 * for the control interface (kpctldraw.h). */
KP_COREDLL_API int DrawTextW(HDC hdc, LPCWSTR pszText, int cch, LPRECT prc, UINT uFormat);


/* A DIB resource of type RT_BITMAP (24 or 32 bits, uncompressed, either row order) as a new
 * 32-bit DIB section (GetObjectW gives its size; DeleteObject frees it).  A missing type answers
 * null with 1813 and a missing name with 1814, as FindResourceW does; a header that does not fit
 * its resource, or a kind of DIB not handled here, answers null with 13. */
KP_COREDLL_API HBITMAP LoadBitmapW(HINSTANCE hInstance, LPCWSTR pszName);
/* An icon (RT_GROUP_ICON) or a menu (RT_MENU) of the module: a handle that stays valid as long
 * as the module is loaded (nothing here draws icons or shows menus); null with 1813 or 1814. */
KP_COREDLL_API HICON LoadIconW(HINSTANCE hInstance, LPCWSTR pszName);
KP_COREDLL_API HMENU LoadMenuW(HINSTANCE hInstance, LPCWSTR pszName);
/* IMAGE_BITMAP as LoadBitmapW, IMAGE_ICON as LoadIconW; the size and flags are not used.  Any
 * other type answers null with 87. */
KP_COREDLL_API HANDLE LoadImageW(HINSTANCE hInstance, LPCWSTR pszName, UINT uType, int cx, int cy, UINT fuLoad);

} /* extern "C" */

#endif /* KP_GDI_H */
