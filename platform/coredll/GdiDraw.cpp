/*
 * Drawing into a context's bitmap, headless (see kpgdi.h): rectangles, DIB copies, text, and the
 * screen the device pretends to have.
 *
 * Every routine clips to the bitmap selected into the context, so a rectangle or a picture that
 * reaches past it, however far, writes only inside.  Text goes through coredll's one renderer
 * (TextRender.cpp); the GDI lock is never held across it, because the renderer takes its own lock
 * first and the bitmap's after.
 */
#include "GdiObjects.h"

#include <kpctldraw.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace {

/* The largest source picture StretchDIBits reads: 2^26 pixels, as a decoder here accepts. */
constexpr uint64_t kcMaxDibPixels = uint64_t(1) << 26;
/* Heights past this many pixels are drawn at it: the renderer refuses larger ems. */
constexpr LONG knMaxTextHeight = 2048;
constexpr size_t kcDrawTextLog = 64;

std::mutex gScreenLock;
int gnScreenCx = 0, gnScreenCy = 0, gnLogPixels = 0;

std::mutex gLogLock;
std::deque<KPCTL_DRAWTEXT> gDrawTexts;

int EnvInt(const char *pszName, int nDefault)
{
    const char *psz = std::getenv(pszName);
    if (!psz || !*psz)
        return nDefault;
    char *pEnd = nullptr;
    const long n = std::strtol(psz, &pEnd, 10);
    return (*pEnd == 0 && n > 0 && n <= 65536) ? int(n) : nDefault;
}

/* $KP_SCREEN_SIZE "WxH"; the default when absent or malformed. */
void EnvScreen(int *pcx, int *pcy)
{
    *pcx = 240;
    *pcy = 320;
    const char *psz = std::getenv("KP_SCREEN_SIZE");
    if (!psz)
        return;
    char *pEnd = nullptr;
    const long cx = std::strtol(psz, &pEnd, 10);
    if (*pEnd != 'x' && *pEnd != 'X')
        return;
    const long cy = std::strtol(pEnd + 1, &pEnd, 10);
    if (*pEnd == 0 && cx > 0 && cy > 0 && cx <= 65536 && cy <= 65536) {
        *pcx = int(cx);
        *pcy = int(cy);
    }
}

void ScreenValues(int *pcx, int *pcy, int *pnLogPixels)
{
    int cx, cy;
    EnvScreen(&cx, &cy);
    std::lock_guard<std::mutex> lock(gScreenLock);
    *pcx = gnScreenCx ? gnScreenCx : cx;
    *pcy = gnScreenCy ? gnScreenCy : cy;
    *pnLogPixels = gnLogPixels ? gnLogPixels : EnvInt("KP_LOGPIXELS", 96);
}

/* The intersection of a rectangle with the bitmap. */
RECT ClipToBitmap(const STGdiBitmap &bm, LONG left, LONG top, LONG right, LONG bottom)
{
    RECT rc = {std::max<LONG>(left, 0), std::max<LONG>(top, 0), std::min(right, bm.nWidth),
               std::min(bottom, bm.nHeight)};
    if (rc.right < rc.left)
        rc.right = rc.left;
    if (rc.bottom < rc.top)
        rc.bottom = rc.top;
    return rc;
}

void FillLocked(STGdiBitmap &bm, const RECT &rcIn, COLORREF colour)
{
    const RECT rc = ClipToBitmap(bm, rcIn.left, rcIn.top, rcIn.right, rcIn.bottom);
    const uint32_t px = PixelOfColour(colour);
    for (LONG y = rc.top; y < rc.bottom; ++y) {
        uint32_t *p = GdiPixel(bm, rc.left, y);
        std::fill(p, p + (rc.right - rc.left), px);
    }
}

/* What DrawTextW needs from a context, copied out under the lock. */
struct STTextState {
    HBITMAP hbm;
    LOGFONTW lf;
    COLORREF textColour;
    COLORREF bkColour;
    int nBkMode;
    HWND hwnd;
};

bool TextStateOf(HDC hdc, STTextState *pState)
{
    STGdiContext *pdc = LockContext(hdc);
    if (!pdc)
        return false;
    pState->hbm = reinterpret_cast<HBITMAP>(pdc->pSelected);
    pState->lf = pdc->pFont->lf;
    pState->textColour = pdc->textColour;
    pState->bkColour = pdc->bkColour;
    pState->nBkMode = pdc->nBkMode;
    pState->hwnd = pdc->hwnd;
    UnlockContext();
    return true;
}

void Record(const STTextState &state, LPCWSTR psz, int cch, const RECT &rc, UINT uFormat)
{
    KPCTL_DRAWTEXT entry = {};
    entry.hwnd = state.hwnd;
    const int cchKept = std::min(cch, 255);
    for (int i = 0; i < cchKept; ++i)
        entry.szText[i] = psz[i];
    entry.rc = rc;
    entry.uFormat = uFormat;
    std::memcpy(entry.szFace, state.lf.lfFaceName, sizeof(entry.szFace));
    entry.lHeight = state.lf.lfHeight;
    entry.lWeight = state.lf.lfWeight;
    entry.colour = state.textColour;
    std::lock_guard<std::mutex> lock(gLogLock);
    try {
        if (gDrawTexts.size() == kcDrawTextLog)
            gDrawTexts.pop_front();
        gDrawTexts.push_back(entry);
    } catch (...) {
        /* The log is for tests; a full heap loses an entry, not the drawing. */
    }
}

/* One laid-out line: a piece of the text and its width. */
struct STLine {
    int nStart;
    int cch;
    LONG cx;
};

LONG Width(const LOGFONTW &lf, LPCWSTR psz, int cch)
{
    SIZE size = {0, 0};
    return KpMeasureText(&lf, psz, cch, &size) ? size.cx : 0;
}

/* Breaks the text into lines: at line feeds (a carriage return before one is dropped) unless
 * single-line, and, with DT_WORDBREAK, at spaces so that each line fits the width.  A word wider
 * than the rectangle stays whole on its own line. */
std::vector<STLine> LayOut(const LOGFONTW &lf, LPCWSTR psz, int cch, UINT uFormat, LONG cxMax)
{
    std::vector<STLine> lines;
    std::vector<std::pair<int, int>> paragraphs;
    if (uFormat & DT_SINGLELINE) {
        paragraphs.emplace_back(0, cch);
    } else {
        int nStart = 0;
        for (int i = 0; i <= cch; ++i) {
            if (i == cch || psz[i] == u'\n') {
                int nEnd = i;
                if (nEnd > nStart && psz[nEnd - 1] == u'\r')
                    --nEnd;
                paragraphs.emplace_back(nStart, nEnd - nStart);
                nStart = i + 1;
            }
        }
    }
    for (const auto &para : paragraphs) {
        const int nEnd = para.first + para.second;
        if (!(uFormat & DT_WORDBREAK)) {
            lines.push_back({para.first, para.second, Width(lf, psz + para.first, para.second)});
            continue;
        }
        int nLine = para.first;
        while (true) {
            /* Greedy: take words while the line fits. */
            int nFit = -1;
            int i = nLine;
            while (i <= nEnd) {
                int nWordEnd = i;
                while (nWordEnd < nEnd && psz[nWordEnd] != u' ')
                    ++nWordEnd;
                if (nFit >= 0 && Width(lf, psz + nLine, nWordEnd - nLine) > cxMax)
                    break;
                nFit = nWordEnd;
                i = nWordEnd + 1;
            }
            if (nFit < 0)
                nFit = nEnd;
            lines.push_back({nLine, nFit - nLine, Width(lf, psz + nLine, nFit - nLine)});
            int nNext = nFit;
            while (nNext < nEnd && psz[nNext] == u' ')
                ++nNext;
            if (nNext >= nEnd)
                break;
            nLine = nNext;
        }
    }
    return lines;
}

} // namespace

extern "C" int GetSystemMetrics(int nIndex)
{
    int cx, cy, nLogPixels;
    ScreenValues(&cx, &cy, &nLogPixels);
    switch (nIndex) {
    case SM_CXSCREEN:
        return cx;
    case SM_CYSCREEN:
        return cy;
    case SM_CYCAPTION:
        /* A caption bar of a quarter inch, as the device's is. */
        return nLogPixels / 4;
    default:
        return 0;
    }
}

extern "C" int GetDeviceCaps(HDC, int nIndex)
{
    int cx, cy, nLogPixels;
    ScreenValues(&cx, &cy, &nLogPixels);
    switch (nIndex) {
    case HORZRES:
        return cx;
    case VERTRES:
        return cy;
    case BITSPIXEL:
        return 32;
    case LOGPIXELSX:
    case LOGPIXELSY:
        return nLogPixels;
    default:
        return 0;
    }
}

extern "C" void KpCtl_SetScreen(int cx, int cy, int nLogPixels)
{
    std::lock_guard<std::mutex> lock(gScreenLock);
    gnScreenCx = cx > 0 ? cx : 0;
    gnScreenCy = cy > 0 ? cy : 0;
    gnLogPixels = nLogPixels > 0 ? nLogPixels : 0;
}

extern "C" int FillRect(HDC hdc, const RECT *prc, HBRUSH hbr)
{
    if (!prc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    STGdiContext *pdc = LockContext(hdc);
    if (!pdc)
        return FALSE;
    COLORREF colour = 0;
    bool bNull = false;
    if (!BrushColourLocked(hbr, &colour, &bNull)) {
        UnlockContext();
        if (bNull)
            return TRUE;
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (pdc->pSelected->pBits)
        FillLocked(*pdc->pSelected, *prc, colour);
    UnlockContext();
    return TRUE;
}

extern "C" int StretchDIBits(HDC hdc, int xDest, int yDest, int cxDest, int cyDest, int xSrc, int ySrc, int cxSrc,
                             int cySrc, const void *pBits, const BITMAPINFO *pbmi, UINT uUsage, DWORD dwRop)
{
    if (!pBits || !pbmi || uUsage != DIB_RGB_COLORS || dwRop != SRCCOPY ||
        pbmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) || pbmi->bmiHeader.biCompression != BI_RGB ||
        (pbmi->bmiHeader.biBitCount != 24 && pbmi->bmiHeader.biBitCount != 32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int64_t nWidth = pbmi->bmiHeader.biWidth;
    const int64_t nHeightSigned = pbmi->bmiHeader.biHeight;
    const int64_t nHeight = nHeightSigned < 0 ? -nHeightSigned : nHeightSigned;
    if (nWidth < 1 || nHeight < 1 || uint64_t(nWidth) * uint64_t(nHeight) > kcMaxDibPixels || cxSrc <= 0 ||
        cySrc <= 0 || cxDest == 0 || cyDest == 0 || xSrc < 0 || ySrc < 0 || int64_t(xSrc) + cxSrc > nWidth ||
        int64_t(ySrc) + cySrc > nHeight) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int nBytes = pbmi->bmiHeader.biBitCount / 8;
    const int64_t cbStride = (nWidth * nBytes + 3) & ~int64_t(3);
    const bool bTopDown = nHeightSigned < 0;
    const auto *pbSrc = static_cast<const uint8_t *>(pBits);
    /* The source rectangle's top row, counted from the picture's top: a bottom-up DIB counts its
     * source origin from its bottom row, as on the device. */
    const int64_t nSrcTop = bTopDown ? ySrc : nHeight - ySrc - cySrc;
    STGdiContext *pdc = LockContext(hdc);
    if (!pdc)
        return 0;
    STGdiBitmap &bm = *pdc->pSelected;
    if (bm.pBits) {
        /* A negative extent mirrors: walk the destination from its far edge. */
        const int64_t x0 = cxDest > 0 ? xDest : int64_t(xDest) + cxDest + 1;
        const int64_t y0 = cyDest > 0 ? yDest : int64_t(yDest) + cyDest + 1;
        const int64_t ncx = std::abs(int64_t(cxDest)), ncy = std::abs(int64_t(cyDest));
        const int64_t dxFrom = std::max<int64_t>(0, -x0), dxTo = std::min<int64_t>(ncx, bm.nWidth - x0);
        const int64_t dyFrom = std::max<int64_t>(0, -y0), dyTo = std::min<int64_t>(ncy, bm.nHeight - y0);
        for (int64_t dy = dyFrom; dy < dyTo; ++dy) {
            const int64_t sy = cyDest > 0 ? dy : ncy - 1 - dy;
            /* Nearest pixel: the source pixel under the centre of the destination pixel. */
            const int64_t nRow = nSrcTop + (2 * sy + 1) * cySrc / (2 * ncy);
            const int64_t nMemRow = bTopDown ? nRow : nHeight - 1 - nRow;
            const uint8_t *pRow = pbSrc + nMemRow * cbStride;
            uint32_t *pDst = GdiPixel(bm, LONG(x0 + dxFrom), LONG(y0 + dy));
            for (int64_t dx = dxFrom; dx < dxTo; ++dx) {
                const int64_t sx = cxDest > 0 ? dx : ncx - 1 - dx;
                const uint8_t *p = pRow + (xSrc + (2 * sx + 1) * cxSrc / (2 * ncx)) * nBytes;
                *pDst++ = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
            }
        }
    }
    UnlockContext();
    return cySrc;
}

extern "C" COLORREF SetTextColor(HDC hdc, COLORREF colour)
{
    STGdiContext *pdc = LockContext(hdc);
    if (!pdc)
        return CLR_INVALID;
    const COLORREF old = pdc->textColour;
    pdc->textColour = colour & 0x00FFFFFF;
    UnlockContext();
    return old;
}

extern "C" COLORREF SetBkColor(HDC hdc, COLORREF colour)
{
    STGdiContext *pdc = LockContext(hdc);
    if (!pdc)
        return CLR_INVALID;
    const COLORREF old = pdc->bkColour;
    pdc->bkColour = colour & 0x00FFFFFF;
    UnlockContext();
    return old;
}

extern "C" int SetBkMode(HDC hdc, int nMode)
{
    if (nMode != TRANSPARENT && nMode != OPAQUE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    STGdiContext *pdc = LockContext(hdc);
    if (!pdc)
        return 0;
    const int nOld = pdc->nBkMode;
    pdc->nBkMode = nMode;
    UnlockContext();
    return nOld;
}

extern "C" int DrawTextW(HDC hdc, LPCWSTR pszText, int cch, LPRECT prc, UINT uFormat)
{
    STTextState state;
    if (!prc || (!pszText && cch != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!TextStateOf(hdc, &state))
        return 0;
    if (cch < 0) {
        cch = 0;
        while (pszText[cch])
            ++cch;
    }
    Record(state, pszText, cch, *prc, uFormat);
    /* The renderer refuses what it cannot size; draw those at the largest height it can. */
    LOGFONTW lf = state.lf;
    lf.lfHeight = std::max(-knMaxTextHeight, std::min(knMaxTextHeight, lf.lfHeight));
    SIZE cell = {0, 0};
    if (!KpMeasureText(&lf, u" ", 1, &cell))
        return 0;
    const RECT rc = *prc;
    const std::vector<STLine> lines = LayOut(lf, pszText, cch, uFormat, rc.right - rc.left);
    const LONG cyTotal = LONG(lines.size()) * cell.cy;
    if (uFormat & DT_CALCRECT) {
        LONG cxMax = 0;
        for (const STLine &line : lines)
            cxMax = std::max(cxMax, line.cx);
        prc->right = prc->left + cxMax;
        prc->bottom = prc->top + cyTotal;
        return cyTotal;
    }
    LONG y = rc.top;
    if (uFormat & DT_SINGLELINE) {
        if (uFormat & DT_BOTTOM)
            y = rc.bottom - cell.cy;
        else if (uFormat & DT_VCENTER)
            y = rc.top + (rc.bottom - rc.top - cell.cy) / 2;
    }
    const RECT *pClip = (uFormat & DT_NOCLIP) ? nullptr : &rc;
    for (const STLine &line : lines) {
        LONG x = rc.left;
        if (uFormat & DT_RIGHT)
            x = rc.right - line.cx;
        else if (uFormat & DT_CENTER)
            x = rc.left + (rc.right - rc.left - line.cx) / 2;
        if (state.nBkMode == OPAQUE && line.cx > 0) {
            STGdiContext *pdc = LockContext(hdc);
            if (pdc) {
                RECT rcBack = {x, y, x + line.cx, y + cell.cy};
                if (pClip)
                    rcBack = {std::max(rcBack.left, rc.left), std::max(rcBack.top, rc.top),
                              std::min(rcBack.right, rc.right), std::min(rcBack.bottom, rc.bottom)};
                if (pdc->pSelected->pBits && rcBack.right > rcBack.left && rcBack.bottom > rcBack.top)
                    FillLocked(*pdc->pSelected, rcBack, state.bkColour);
                UnlockContext();
            }
        }
        /* On a context without a bitmap of its own the renderer refuses the stock one: the text
         * is measured and recorded all the same. */
        if (line.cch > 0)
            KpDrawText(state.hbm, &lf, pszText + line.nStart, line.cch, x, y, state.textColour, pClip);
        y += cell.cy;
    }
    return cyTotal > 0 ? cyTotal : cell.cy;
}

extern "C" size_t KpCtl_GetDrawTexts(KPCTL_DRAWTEXT *pCalls, size_t cMax)
{
    std::lock_guard<std::mutex> lock(gLogLock);
    for (size_t i = 0; pCalls && i < cMax && i < gDrawTexts.size(); ++i)
        pCalls[i] = gDrawTexts[i];
    return gDrawTexts.size();
}

extern "C" void KpCtl_ClearDrawTexts(void)
{
    std::lock_guard<std::mutex> lock(gLogLock);
    gDrawTexts.clear();
}
