/*
 * CXWindow and CXWindowMap (see LauncherWindow.h).
 *
 * An object is never left in the map after it is gone: destroying its window removes the entry
 * (WM_DESTROY), and an object deleted while its window lives on in another thread gives the
 * window back its previous procedure, so no message can reach a deleted object.
 */
#include "LauncherWindow.h"

#include "LauncherApp.h"

#include <kpcrt.h>

#include <new>

// Creates platform windows for C++ objects and routes each message back to its object. Create
// either leaves a record in thread-local storage, which HandOverWindowProc picks up on the first
// message and passes to Subclass, or attaches the object itself once CreateWindowExW returns. Both
// ways enter the handle in gpWindowMap and install CXWindow::WindowProc, which tries MessageHook,
// then the handler from FindHandler, then DefaultProc. WM_DESTROY undoes the binding.
// RegisterLauncherWindowClass has to run before the first hand-over creation: it makes both the
// class and the map, without which messages go straight to DefWindowProcW.
const WCHAR kszHandOverClass[] = u"KVEXEWnd";
const WCHAR kszObjectWindowClass[] = u"CorvanObject";
CXWindowMap *gpWindowMap = nullptr;

namespace {

/* The record a creating thread leaves in its hand-over slot while CreateWindowExW runs. */
struct STHandOverRecord {
    // Set to null by HandOverWindowProc once the object is bound, so the same record cannot bind a
    // second window.
    CXWindow *pWindow;
    DWORD dwPending;
    DWORD dwDone;
};

DWORD gdwHandOverSlot = TLS_OUT_OF_INDEXES;

// The index is shared by the process, the value behind it belongs to each thread. When TlsAlloc
// fails the index stays TLS_OUT_OF_INDEXES, which Create checks for, and the next call tries
// again.
DWORD HandOverSlot()
{
    if (gdwHandOverSlot == TLS_OUT_OF_INDEXES)
        gdwHandOverSlot = TlsAlloc();
    return gdwHandOverSlot;
}

bool bIsOwnProcessWindow(HWND hwnd)
{
    // Stays 0 for a handle that no longer exists, so such a window does not count as the process's
    // own.
    DWORD dwProcess = 0;
    GetWindowThreadProcessId(hwnd, &dwProcess);
    return dwProcess == GetCurrentProcessId();
}

/* The window class both registrations fill alike. */
WNDCLASSW LauncherClass(HINSTANCE hInstance, const WCHAR *pszName, WNDPROC pfnProc)
{
    WNDCLASSW wc = {};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = pfnProc;
    wc.cbWndExtra = 4;
    wc.hInstance = hInstance;
    wc.lpszClassName = pszName;
    return wc;
}

} // namespace

/* ---- The map ---------------------------------------------------------------------------------- */

void CXWindowMap::Set(HWND hwnd, CXWindow *pWindow)
{
    UINT_PTR key = reinterpret_cast<UINT_PTR>(hwnd);
    Remove(key);
    if (pWindow)
        Insert(key, reinterpret_cast<UINT_PTR>(pWindow));
}

CXWindow *CXWindowMap::Get(HWND hwnd)
{
    UINT_PTR value = 0;
    if (!Find(reinterpret_cast<UINT_PTR>(hwnd), &value, nullptr))
        return nullptr;
    return reinterpret_cast<CXWindow *>(value);
}

/* ---- The object --------------------------------------------------------------------------------- */

CXWindow::~CXWindow()
{
    if (!m_hwnd || !IsWindow(m_hwnd))
        return;
    m_dwReleaseOnDestroy = 0; // the object is already going: its window must not release it again
    // DestroyWindow works only on windows of the calling thread, so another thread's window gets
    // WM_CLOSE instead. The derived part is already gone here: messages arriving now reach the
    // base FindHandler, not the derived class's handlers.
    if (GetWindowThreadProcessId(m_hwnd, nullptr) == GetCurrentThreadId())
        DestroyWindow(m_hwnd);
    else
        SendMessageW(m_hwnd, WM_CLOSE, 0, 0);
    // A completed WM_DESTROY has set m_hwnd to null, so this is reached with a window that
    // survived.
    if (m_hwnd && IsWindow(m_hwnd))
        Detach();
}

DWORD CXWindow::Acquire(INT_PTR a, INT_PTR b)
{
    if (m_dwAcquireWord == 0)
        Unnamed5(a, b);
    // The reference is added even when the word is still 0, so a result of 0 needs its Release
    // too.
    AddRef();
    return m_dwAcquireWord;
}

LONG CXWindow::Release()
{
    LONG n = --m_nRefCount;
    if (n <= 0) {
        delete this;
        return 0;
    }
    return n;
}

void CXWindow::Attach(HWND hwnd)
{
    m_hwnd = hwnd;
    // Read before the replacement below, because DefaultProc forwards to it and Detach puts it
    // back.
    m_pfnPrevious = reinterpret_cast<WNDPROC>(GetWindowLongW(hwnd, GWL_WNDPROC));
    if (gpWindowMap)
        gpWindowMap->Set(hwnd, this);
    SetWindowLongW(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&CXWindow::WindowProc));
}

void CXWindow::Detach()
{
    if (gpWindowMap && m_hwnd)
        gpWindowMap->Set(m_hwnd, nullptr);
    if (m_hwnd) {
        // Subclass may have left no previous procedure; the window then continues with the default
        // one.
        WNDPROC pfn = m_pfnPrevious ? m_pfnPrevious : DefWindowProcW;
        SetWindowLongW(m_hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(pfn));
    }
    m_hwnd = nullptr;
    m_pfnPrevious = nullptr;
}

void CXWindow::DrawInset(HDC hdc, int nMargin)
{
    RECT rc = {};
    if (!m_hwnd || !GetClientRect(m_hwnd, &rc))
        return;
    // A 200 x 100 client area with margin 10 gives (10, 10, 190, 90); with margin 50 top and
    // bottom are both 50 and nothing is drawn.
    rc = {rc.left + nMargin, rc.top + nMargin, rc.right - nMargin, rc.bottom - nMargin};
    if (rc.right > rc.left && rc.bottom > rc.top)
        FillRect(hdc, &rc, reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(COLOR_WINDOW + 1)));
}

void CXWindow::Invalidate(const RECT *prc, DWORD dwErase)
{
    InvalidateRect(m_hwnd, prc, dwErase & 1);
}

LRESULT CXWindow::DefaultProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (m_pfnPrevious)
        return CallWindowProcW(m_pfnPrevious, hwnd, uMsg, wParam, lParam);
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

DWORD CXWindow::Create(const WCHAR *pszName, DWORD dwStyle, int nLeft, int nTop, int nRight, int nBottom,
                       HWND hwndParent, HMENU hMenu, HINSTANCE hInstance)
{
    (void)pszName;
    (void)dwStyle;
    DWORD dwUsedStyle = WS_POPUP, dwExStyle = 0;
    PreCreate(&dwUsedStyle, &dwExStyle);
    int nWidth = nRight - nLeft, nHeight = nBottom - nTop;
    bool bHandOver = UsesHandOverClass(nWidth, nHeight) != 0;
    const WCHAR *pszClass = bHandOver ? kszHandOverClass : GetClassName();

    STHandOverRecord record = {this, 0, 0};
    DWORD dwSlot = HandOverSlot();
    void *pKept = nullptr;
    if (bHandOver && dwSlot != TLS_OUT_OF_INDEXES) {
        // Creations can nest on one thread when a handler opens another window, so the outer value
        // is kept and put back afterwards. Restoring it also keeps the slot from pointing at this
        // stack record after the return.
        pKept = TlsGetValue(dwSlot);
        record.dwPending = 1;
        TlsSetValue(dwSlot, &record);
    }

    SetLastError(0);
    m_dwCreating = 1;
    HWND hwnd = CreateWindowExW(dwExStyle, pszClass, u"", dwUsedStyle, nLeft, nTop, nWidth, nHeight, hwndParent, hMenu,
                                hInstance, GetCreateParam());
    m_dwCreating = 0;
    // Taken before the slot and binding calls below, which can change the last error.
    DWORD dwResult = GetLastError();

    if (bHandOver) {
        if (dwSlot != TLS_OUT_OF_INDEXES)
            TlsSetValue(dwSlot, pKept);
    } else if (hwnd) {
        // A hand-over window was already bound by Subclass during creation, so OnAttached and
        // OnCreated run just for windows of other classes.
        Attach(hwnd);
        OnAttached();
        DWORD dwOne = 1;
        OnCreated(&dwOne, 0, 0);
    }
    return dwResult;
}

void CXWindow::Subclass(HWND hwnd, CXWindow *pWindow)
{
    pWindow->m_hwnd = hwnd;
    WNDPROC pfnPrevious = nullptr;
    if (wcscmp(pWindow->GetClassName(), kszObjectWindowClass) != 0) {
        WCHAR szClass[262] = {};
        WNDCLASSW wc = {};
        if (GetClassNameW(hwnd, szClass, 261) > 0 && GetClassInfoW(nullptr, szClass, &wc))
            pfnPrevious = wc.lpfnWndProc;
        // With WindowProc as the previous procedure, DefaultProc would call back into it without
        // end. Null makes DefaultProc use DefWindowProcW.
        if (pfnPrevious == &CXWindow::WindowProc || pfnPrevious == &LauncherDefWindowProc ||
            pfnPrevious == &HandOverWindowProc)
            pfnPrevious = nullptr;
    }
    // The map entry comes before the new procedure, so WindowProc finds the object from its first
    // message on.
    if (gpWindowMap)
        gpWindowMap->Set(hwnd, pWindow);
    pWindow->m_pfnPrevious = pfnPrevious;
    SetWindowLongW(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&CXWindow::WindowProc));
}

LRESULT CXWindow::WindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    CXWindow *pWindow = gpWindowMap && bIsOwnProcessWindow(hwnd) ? gpWindowMap->Get(hwnd) : nullptr;
    if (uMsg == WM_KP_GET_OBJECT)
        return reinterpret_cast<LRESULT>(pWindow);
    if (!pWindow)
        return DefWindowProcW(hwnd, uMsg, wParam, lParam);

    LRESULT lResult = 0;
    BOOL bHandled = FALSE;
    // A hook that sets bHandled ends the dispatch here, so it must leave WM_DESTROY alone or the
    // unbinding below is skipped.
    pWindow->MessageHook(uMsg, wParam, lParam, &lResult, &bHandled);
    if (bHandled)
        return lResult;

    PFN_WINDOW_HANDLER pfnHandler = pWindow->FindHandler(uMsg);
    lResult = pfnHandler ? pfnHandler(pWindow, wParam, lParam) : pWindow->DefaultProc(hwnd, uMsg, wParam, lParam);
    if (uMsg == WM_DESTROY) {
        if (gpWindowMap)
            gpWindowMap->Set(hwnd, nullptr);
        // Cleared after the handler, which could still use the handle, and before Release, whose
        // destructor would otherwise find a window to destroy. Release may delete the object, so
        // nothing touches it afterwards.
        pWindow->m_hwnd = nullptr;
        pWindow->m_pfnPrevious = nullptr;
        if (pWindow->m_dwReleaseOnDestroy)
            pWindow->Release();
    }
    return lResult;
}

/* ---- Classes ------------------------------------------------------------------------------------ */

LRESULT LauncherDefWindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

void FreeHandOverSlot()
{
    if (gdwHandOverSlot == TLS_OUT_OF_INDEXES)
        return;
    TlsFree(gdwHandOverSlot);
    gdwHandOverSlot = TLS_OUT_OF_INDEXES;
}

LRESULT HandOverWindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    DWORD dwSlot = gdwHandOverSlot;
    STHandOverRecord *pRecord =
        dwSlot == TLS_OUT_OF_INDEXES ? nullptr : static_cast<STHandOverRecord *>(TlsGetValue(dwSlot));
    if (!pRecord || !pRecord->pWindow)
        return DefWindowProcW(hwnd, uMsg, wParam, lParam);
    CXWindow::Subclass(hwnd, pRecord->pWindow);
    pRecord->dwDone = 1;
    pRecord->dwPending = 0;
    pRecord->pWindow = nullptr;
    // Subclass has just replaced the procedure, so sending the same message through the new one
    // lets the object see its window's very first message.
    WNDPROC pfn = reinterpret_cast<WNDPROC>(GetWindowLongW(hwnd, GWL_WNDPROC));
    return CallWindowProcW(pfn, hwnd, uMsg, wParam, lParam);
}

void RegisterLauncherWindowClass(HINSTANCE hInstance)
{
    // A repeated call keeps the existing map and its entries.
    if (!gpWindowMap)
        gpWindowMap = new (std::nothrow) CXWindowMap;
    WNDCLASSW wc = {};
    if (GetClassInfoW(hInstance, kszHandOverClass, &wc))
        return;
    wc = LauncherClass(hInstance, kszHandOverClass, HandOverWindowProc);
    RegisterClassW(&wc);
}

BOOL RegisterObjectWindowClass(HINSTANCE hInstance)
{
    HandOverSlot();
    // A windowless object made just to ask the virtual GetClassName; its count starts at 1, so the
    // single Release below deletes it.
    CXWindow *pProbe = new (std::nothrow) CXWindow;
    if (!pProbe)
        return FALSE;
    const WCHAR *pszClass = pProbe->GetClassName();
    WNDCLASSW wc = {};
    BOOL bResult;
    if (GetClassInfoW(hInstance, pszClass, &wc)) {
        bResult = wc.lpfnWndProc == &CXWindow::WindowProc;
    } else {
        wc = LauncherClass(hInstance, pszClass, &CXWindow::WindowProc);
        bResult = RegisterClassW(&wc) != 0;
    }
    pProbe->Release();
    return bResult;
}
