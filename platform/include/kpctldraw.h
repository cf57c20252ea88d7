/*
 * Control interface of the device stand-in's drawing, for tests and driver programs only: the
 * screen the device pretends to have, what each window has painted, the texts drawn, and PNG
 * copies of window bitmaps for people and outside tools to look at.
 *
 * When $KP_WINDOW_PNG_DIR names a host directory, each top-level window's client bitmap is
 * also written there as "<class>-<process id>-<number>.png" when the window is destroyed, so
 * that a test or a script can look at what another process painted.
 */
#ifndef KP_KPCTLDRAW_H
#define KP_KPCTLDRAW_H

#include "windows.h"

extern "C" {

/* The screen's size and dots per inch (GetSystemMetrics, GetDeviceCaps); a value of 0 puts
 * that one back to its default ($KP_SCREEN_SIZE / $KP_LOGPIXELS, else 240 x 320 at 96). */
KP_COREDLL_API void KpCtl_SetScreen(int cx, int cy, int nLogPixels);

/* A window's client bitmap (a top-down 32-bit DIB section: GetObjectW gives its size and
 * pixels), made when the window has none yet; null with 1400 for an unknown window, or when its
 * client area is empty.  The handle belongs to the window: do not delete it. */
KP_COREDLL_API HBITMAP KpCtl_GetWindowBitmap(HWND hwnd);
/* Writes a window's client bitmap as a PNG at a host path (see KpWriteBitmapPng). */
KP_COREDLL_API BOOL KpCtl_WriteWindowPng(HWND hwnd, const char *pszHostPath);
/* Writes a 24- or 32-bit uncompressed DIB of either row order as a PNG at a host path. */
KP_COREDLL_API BOOL KpCtl_WriteDibPng(const BITMAPINFO *pbmi, const void *pBits, const char *pszHostPath);

/* Bytes the text renderer's glyph cache holds now (bounded: it starts again when full). */
KP_COREDLL_API size_t KpCtl_GetGlyphCacheBytes(void);

/* Whether text is blended eight pixels at a time (where the processor can) or four: both give
 * the same pixels, and tests check each.  Answers whether the wide way is now in use. */
KP_COREDLL_API BOOL KpCtl_SetWideTextBlend(BOOL bAllow);

/* One DrawTextW call: the text (cut to 255 characters), the rectangle and format as given, the
 * selected font's face, height and weight, and the text colour. */
typedef struct KPCTL_DRAWTEXT {
    HWND hwnd; /* the window of the context, null for a memory context */
    WCHAR szText[256];
    RECT rc;
    UINT uFormat;
    WCHAR szFace[LF_FACESIZE];
    LONG lHeight;
    LONG lWeight;
    COLORREF colour;
} KPCTL_DRAWTEXT;
/* The last 64 calls of this process, oldest first; answers how many are kept. */
KP_COREDLL_API size_t KpCtl_GetDrawTexts(KPCTL_DRAWTEXT *pCalls, size_t cMax);
KP_COREDLL_API void KpCtl_ClearDrawTexts(void);

} /* extern "C" */

#endif /* KP_KPCTLDRAW_H */
