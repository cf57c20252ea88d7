/*
 * The common controls the system uses (the progress bar) and the window calls that go with a
 * modal job window: enabling, the enabled state, and bringing a window to the top.
 *
 * A progress bar keeps its range and position in its window's extra words; every position set
 * is also logged for tests, which cannot see the bar otherwise on a headless device.  "BUTTON"
 * is a system class on the device: it is registered here, with the behaviour of a window that
 * paints nothing, when nobody registered it before.
 */
#include "WindowInternal.h"

#include <kpctl.h>
#include <kpgdi.h>

#include <mutex>
#include <vector>

namespace {

/* A range travels as two 16-bit halves of the LPARAM. */
LPARAM PackRange(LONG_PTR lo, LONG_PTR hi)
{
    return static_cast<LPARAM>((static_cast<DWORD>(lo) & 0xFFFF) | ((static_cast<DWORD>(hi) & 0xFFFF) << 16));
}
int LowHalf(LPARAM l) { return static_cast<int>(static_cast<DWORD>(l) & 0xFFFF); }
int HighHalf(LPARAM l) { return static_cast<int>((static_cast<DWORD>(l) >> 16) & 0xFFFF); }

#ifndef PBM_GETRANGE
#define PBM_GETRANGE (WM_USER + 7)
#endif

enum { kOffsetLow = 0, kOffsetHigh = 4, kOffsetPos = 8, kcbExtra = 12 };

std::mutex gPositionsLock;
std::vector<int> gPositions;
constexpr size_t kMaxPositions = 65536;

void LogPosition(int n)
{
    std::lock_guard<std::mutex> guard(gPositionsLock);
    if (gPositions.size() < kMaxPositions)
        gPositions.push_back(n);
}

int Clamp(HWND hwnd, int n)
{
    int lo = static_cast<int>(GetWindowLongW(hwnd, kOffsetLow)), hi = static_cast<int>(GetWindowLongW(hwnd, kOffsetHigh));
    if (n < lo)
        return lo;
    return n > hi ? hi : n;
}

LRESULT ProgressProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_CREATE:
        SetWindowLongW(hwnd, kOffsetLow, 0);
        SetWindowLongW(hwnd, kOffsetHigh, 100);
        SetWindowLongW(hwnd, kOffsetPos, 0);
        return 0;
    case PBM_SETRANGE: {
        LRESULT previous = PackRange(GetWindowLongW(hwnd, kOffsetLow), GetWindowLongW(hwnd, kOffsetHigh));
        SetWindowLongW(hwnd, kOffsetLow, LowHalf(lParam));
        SetWindowLongW(hwnd, kOffsetHigh, HighHalf(lParam));
        SetWindowLongW(hwnd, kOffsetPos, Clamp(hwnd, static_cast<int>(GetWindowLongW(hwnd, kOffsetPos))));
        return previous;
    }
    case PBM_SETPOS: {
        LRESULT previous = GetWindowLongW(hwnd, kOffsetPos);
        int n = Clamp(hwnd, static_cast<int>(wParam));
        SetWindowLongW(hwnd, kOffsetPos, n);
        LogPosition(static_cast<int>(wParam));
        return previous;
    }
    case PBM_GETPOS:
        return GetWindowLongW(hwnd, kOffsetPos);
    case PBM_GETRANGE: /* wParam TRUE: the low end, FALSE: the high end */
        return GetWindowLongW(hwnd, wParam ? kOffsetLow : kOffsetHigh);
    default:
        return DefWindowProcW(hwnd, uMsg, wParam, lParam);
    }
}

LRESULT ButtonProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

void RegisterIfMissing(LPCWSTR pszName, WNDPROC pfnProc, int cbExtra)
{
    WNDCLASSW existing;
    if (GetClassInfoW(nullptr, pszName, &existing))
        return;
    WNDCLASSW wc{};
    wc.lpfnWndProc = pfnProc;
    wc.cbWndExtra = cbExtra;
    wc.lpszClassName = pszName;
    RegisterClassW(&wc);
}

} // namespace

extern "C" void InitCommonControls(void)
{
    RegisterIfMissing(PROGRESS_CLASSW, ProgressProc, kcbExtra);
    RegisterIfMissing(u"BUTTON", ButtonProc, 0);
}

extern "C" BOOL EnableWindow(HWND hwnd, BOOL bEnable)
{
    LONG_PTR style = GetWindowLongW(hwnd, GWL_STYLE);
    BOOL bWasDisabled = (style & WS_DISABLED) != 0;
    if (!IsWindow(hwnd))
        return FALSE;
    SetWindowLongW(hwnd, GWL_STYLE, bEnable ? (style & ~static_cast<LONG_PTR>(WS_DISABLED)) : (style | WS_DISABLED));
    return bWasDisabled;
}

extern "C" BOOL IsWindowEnabled(HWND hwnd)
{
    if (!IsWindow(hwnd))
        return FALSE;
    return (GetWindowLongW(hwnd, GWL_STYLE) & WS_DISABLED) == 0;
}

extern "C" BOOL BringWindowToTop(HWND hwnd)
{
    kp::win::SharedRecordCall(KPCTL_CALL_BRINGWINDOWTOTOP, hwnd, 0, 0);
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

extern "C" size_t KpCtl_GetProgressPositions(int *pnPositions, size_t cMax)
{
    std::lock_guard<std::mutex> guard(gPositionsLock);
    for (size_t i = 0; i < cMax && i < gPositions.size(); ++i)
        pnPositions[i] = gPositions[i];
    return gPositions.size();
}

extern "C" void KpCtl_ClearProgressPositions(void)
{
    std::lock_guard<std::mutex> guard(gPositionsLock);
    gPositions.clear();
}
