/*
 * The paint cycle of headless windows (see kpgdi.h): invalid client areas, WM_PAINT, window
 * contexts, and the client bitmap every window draws into.
 *
 * There are no regions: a window is either wholly valid or wholly invalid, which is all the
 * system's windows need (each repaints its whole client area).  The bitmap is made on first use
 * and made again, cleared, when the client area changes size, so a context handed out always
 * draws into a bitmap of the window's current size.  A destroyed window's bitmap goes with it,
 * after being written as PNG when $KP_WINDOW_PNG_DIR asks, so that tests of other processes and
 * the run script can see what a window showed.
 */
#include "GdiObjects.h"
#include "WindowInternal.h"

#include <kpctldraw.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace {

std::atomic<unsigned> gnPngNumber{0};

/* The client bitmap of a window, made or remade to the client area's size; null when the area
 * is empty or the heap refuses.  Call with the table lock held. */
HBITMAP ClientBitmapLocked(kp::win::Window &w)
{
    int cx = 0, cy = 0;
    kp::win::ClientSizeLocked(w, &cx, &cy);
    if (w.hbmClient) {
        BITMAP bm = {};
        if (GetObjectW(w.hbmClient, sizeof(bm), &bm) && bm.bmWidth == cx && bm.bmHeight == cy)
            return w.hbmClient;
        DeleteWindowBitmap(w.hbmClient);
        w.hbmClient = nullptr;
    }
    if (cx <= 0 || cy <= 0)
        return nullptr;
    BITMAPINFO bmi = {};
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), cx, -cy, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    w.hbmClient = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, nullptr, nullptr, 0);
    return w.hbmClient;
}

/* A context on the window's client bitmap; null with 1400 for a window of another process. */
HDC WindowContext(HWND hwnd)
{
    std::lock_guard<std::recursive_mutex> lock(kp::win::TableLock());
    kp::win::Window *w = kp::win::FindLocal(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return CreateWindowContext(hwnd, ClientBitmapLocked(*w));
}

/* A file name part made only of letters, digits, '-' and '_'. */
std::string SafeName(const std::u16string &name)
{
    std::string out;
    for (char16_t c : name) {
        const bool bPlain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                            c == u'-' || c == u'_';
        out += bPlain ? char(c) : '_';
        if (out.size() == 64)
            break;
    }
    return out.empty() ? std::string("window") : out;
}

} // namespace

namespace kp {
namespace win {

void ClientSizeLocked(const Window &w, int *pcx, int *pcy)
{
    *pcx = w.cx > 0 ? w.cx : 0;
    int cy = w.cy;
    if ((w.dwStyle & WS_CAPTION) == WS_CAPTION)
        cy -= GetSystemMetrics(SM_CYCAPTION);
    *pcy = cy > 0 ? cy : 0;
}

bool InvalidateLocal(HWND hwnd)
{
    DWORD dwThreadId = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(TableLock());
        Window *w = FindLocal(hwnd);
        if (!w)
            return false;
        w->fInvalid = true;
        dwThreadId = w->dwThreadId;
    }
    WakeThread(dwThreadId);
    return true;
}

void ReleaseWindowPaint(HWND hwnd)
{
    HBITMAP hbm = nullptr;
    bool bTopLevel = false;
    std::u16string className;
    {
        std::lock_guard<std::recursive_mutex> lock(TableLock());
        Window *w = FindLocal(hwnd);
        if (!w)
            return;
        hbm = w->hbmClient;
        w->hbmClient = nullptr;
        bTopLevel = (w->dwStyle & WS_CHILD) == 0;
        className = w->className;
    }
    const char *pszDir = std::getenv("KP_WINDOW_PNG_DIR");
    if (hbm && bTopLevel && pszDir && *pszDir) {
        const std::string path = std::string(pszDir) + "/" + SafeName(className) + "-" +
                                 std::to_string(getpid()) + "-" + std::to_string(++gnPngNumber) + ".png";
        KpWriteBitmapPng(hbm, path.c_str());
    }
    if (hbm)
        DeleteWindowBitmap(hbm);
}

} // namespace win
} // namespace kp

extern "C" HDC GetDC(HWND hwnd)
{
    if (!hwnd)
        return CreateWindowContext(nullptr, nullptr);
    return WindowContext(hwnd);
}

extern "C" int ReleaseDC(HWND, HDC hdc)
{
    return DeleteDC(hdc) ? 1 : 0;
}

extern "C" HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT pps)
{
    if (!pps) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    *pps = PAINTSTRUCT{};
    RECT rc = {};
    {
        std::lock_guard<std::recursive_mutex> lock(kp::win::TableLock());
        kp::win::Window *w = kp::win::FindLocal(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        pps->fErase = w->fInvalid ? TRUE : FALSE;
        w->fInvalid = false;
        int cx = 0, cy = 0;
        kp::win::ClientSizeLocked(*w, &cx, &cy);
        rc = {0, 0, cx, cy};
    }
    pps->rcPaint = rc;
    pps->hdc = WindowContext(hwnd);
    return pps->hdc;
}

extern "C" BOOL EndPaint(HWND, const PAINTSTRUCT *pps)
{
    if (!pps) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (pps->hdc)
        DeleteDC(pps->hdc);
    return TRUE;
}

extern "C" BOOL InvalidateRect(HWND hwnd, const RECT *, BOOL)
{
    if (!kp::win::InvalidateLocal(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

extern "C" BOOL ValidateRect(HWND hwnd, const RECT *)
{
    std::lock_guard<std::recursive_mutex> lock(kp::win::TableLock());
    kp::win::Window *w = kp::win::FindLocal(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    w->fInvalid = false;
    return TRUE;
}

extern "C" BOOL GetClientRect(HWND hwnd, LPRECT prc)
{
    if (!prc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> lock(kp::win::TableLock());
    kp::win::Window *w = kp::win::FindLocal(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    int cx = 0, cy = 0;
    kp::win::ClientSizeLocked(*w, &cx, &cy);
    *prc = {0, 0, cx, cy};
    return TRUE;
}

extern "C" BOOL GetWindowRect(HWND hwnd, LPRECT prc)
{
    if (!prc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> lock(kp::win::TableLock());
    kp::win::Window *w = kp::win::FindLocal(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *prc = {w->x, w->y, w->x + w->cx, w->y + w->cy};
    return TRUE;
}

extern "C" HBITMAP KpCtl_GetWindowBitmap(HWND hwnd)
{
    std::lock_guard<std::recursive_mutex> lock(kp::win::TableLock());
    kp::win::Window *w = kp::win::FindLocal(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return ClientBitmapLocked(*w);
}

extern "C" BOOL KpCtl_WriteWindowPng(HWND hwnd, const char *pszHostPath)
{
    std::lock_guard<std::recursive_mutex> lock(kp::win::TableLock());
    HBITMAP hbm = KpCtl_GetWindowBitmap(hwnd);
    return hbm ? KpWriteBitmapPng(hbm, pszHostPath) : FALSE;
}

extern "C" BOOL KpCtl_WriteDibPng(const BITMAPINFO *pbmi, const void *pBits, const char *pszHostPath)
{
    if (!pbmi || !pBits || pbmi->bmiHeader.biWidth < 1 || pbmi->bmiHeader.biHeight == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const LONG cx = pbmi->bmiHeader.biWidth;
    const LONG cy = pbmi->bmiHeader.biHeight < 0 ? -pbmi->bmiHeader.biHeight : pbmi->bmiHeader.biHeight;
    BITMAPINFO bmi = {};
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), cx, -cy, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HBITMAP hbm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, nullptr, nullptr, 0);
    if (!hbm)
        return FALSE;
    HDC hdc = CreateCompatibleDC(nullptr);
    BOOL bDone = FALSE;
    if (hdc && SelectObject(hdc, hbm)) {
        if (StretchDIBits(hdc, 0, 0, cx, cy, 0, 0, cx, cy, pBits, pbmi, DIB_RGB_COLORS, SRCCOPY) == cy)
            bDone = KpWriteBitmapPng(hbm, pszHostPath);
    }
    if (hdc)
        DeleteDC(hdc);
    DeleteObject(hbm);
    return bDone;
}
