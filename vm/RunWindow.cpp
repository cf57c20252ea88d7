/*
 * The application window and the hold (see RunWindow.h).  The class is registered for the
 * machine's own module and unregistered with the window, so that no window procedure of an
 * unloaded machine stays behind in the process's class table.
 */
#include "RunWindow.h"

#include "VmState.h"

#include <sys/stat.h>

namespace {

// Registers a window class, opens one window of it, and keeps the calling thread serving that
// window's messages until the run may end. Open and Close are a pair working on the object's
// handle and registration flag, and Close can be repeated because it clears both. The hold touches
// no window object: it polls, and dispatches whatever is queued for its own thread, so it serves
// the window only on the thread that opened it.
const WCHAR kClassName[] = u"KV7Wnd";
constexpr DWORD kPollMs = 2;

LRESULT CALLBACK RunWindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

bool bHostFileExists(const char *pszPath)
{
    struct stat st;
    return pszPath[0] != '\0' && stat(pszPath, &st) == 0;
}

void DispatchPending()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

} // namespace

HWND CXRunWindow::Open(int nWindow, LPCWSTR pszTitle)
{
    if (nWindow == VMWINDOW_NONE)
        return nullptr;
    HINSTANCE hInstance = CXVmState::Instance().GetModule();
    WNDCLASSW wc{};
    wc.lpfnWndProc = RunWindowProc;
    wc.hInstance = hInstance;
    wc.lpszClassName = kClassName;
    // A class that already exists is usable too, but the flag then stays false, so Close leaves it
    // registered.
    if (RegisterClassW(&wc))
        m_bRegistered = true;
    else if (GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        m_dwError = GetLastError();
        return nullptr;
    }
    DWORD dwStyle = WS_OVERLAPPED | WS_CAPTION | (nWindow == VMWINDOW_VISIBLE ? WS_VISIBLE : 0);
    m_hwnd = CreateWindowExW(0, kClassName, pszTitle ? pszTitle : u"", dwStyle, 0, 0, 240, 320, nullptr, nullptr,
                             hInstance, nullptr);
    if (!m_hwnd)
        m_dwError = GetLastError();
    return m_hwnd;
}

void CXRunWindow::Close()
{
    // The window goes first, since a class cannot be unregistered while a window of it exists.
    if (m_hwnd)
        DestroyWindow(m_hwnd);
    m_hwnd = nullptr;
    if (m_bRegistered)
        UnregisterClassW(kClassName, CXVmState::Instance().GetModule());
    m_bRegistered = false;
}

const char *pszHoldRun(const STVmLaunchScript &script, const std::atomic<bool> &bReleased)
{
    // A hold file name alone is enough to ask for a hold, even with bHold unset.
    bool bFile = script.szHoldFile[0] != '\0';
    if (!script.bHold && !bFile)
        return "none";
    DWORD dwStart = GetTickCount();
    for (;;) {
        DispatchPending();
        if (bReleased.load())
            return "released";
        if (bFile && bHostFileExists(script.szHoldFile))
            return "file";
        // The unsigned difference survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 it
        // gives 32 ms. A time-out of 0 still gets one pass of messages and checks.
        if (GetTickCount() - dwStart >= script.dwHoldTimeoutMs)
            return "timeout";
        Sleep(kPollMs);
    }
}
