/*
 * CXWindow: the base of the launcher's window objects, and CXWindowMap, which finds the object
 * of a window.
 *
 * Every message of an object's window goes through one window procedure, which finds the
 * object in the process-wide map and lets the derived class answer through the handler that
 * FindHandler returns for the message's number.  The first messages of a window arrive inside
 * CreateWindowExW, before the creator has the handle, so a window of the hand-over class
 * "KVEXEWnd" receives its object through a thread-local slot during its creation and binds it
 * on its very first message.
 */
#ifndef KP_LAUNCHER_LAUNCHERWINDOW_H
#define KP_LAUNCHER_LAUNCHERWINDOW_H

#include "ChainedMap.h"

#include <windows.h>

class CXWindow;

/* A message handler: (object, first parameter, second parameter) -> the message's result. */
typedef LRESULT (*PFN_WINDOW_HANDLER)(CXWindow *pWindow, WPARAM wParam, LPARAM lParam);

/* The private message that answers a window's object, before any other dispatch. */
enum : UINT { WM_KP_GET_OBJECT = 2035 };

extern const WCHAR kszHandOverClass[];    /* "KVEXEWnd" */
extern const WCHAR kszObjectWindowClass[]; /* "CorvanObject" */

class CXWindow {
public:
    CXWindow() = default;
    /* A window that still exists is destroyed (by its own thread) or asked to close. */
    virtual ~CXWindow();

    /* The operations, in their slot order. */
    virtual void Unnamed1() {}
    virtual DWORD Acquire(INT_PTR a, INT_PTR b);
    virtual LONG AddRef() { return ++m_nRefCount; }
    virtual LONG Release();
    virtual void Unnamed5(INT_PTR a, INT_PTR b) {}
    virtual void Attach(HWND hwnd);
    virtual void Detach();
    virtual const WCHAR *GetClassName() const { return kszObjectWindowClass; }
    virtual int UsesHandOverClass(int nWidth, int nHeight) { return 1; }
    virtual void OnCreated(DWORD *pdwOne, INT_PTR a, INT_PTR b) {}
    virtual void OnAttached() {}
    virtual void PreCreate(DWORD *pdwStyle, DWORD *pdwExStyle) {}
    virtual LPVOID GetCreateParam() { return nullptr; }
    /* Fills the client rectangle shrunk by the margin on every side with the window colour. */
    virtual void DrawInset(HDC hdc, int nMargin);
    /* InvalidateRect with bit 0 of the erase flag. */
    virtual void Invalidate(const RECT *prc, DWORD dwErase);
    virtual void MessageHook(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT *plResult, BOOL *pbHandled) {}
    virtual INT_PTR Unnamed17() { return 0; }
    virtual INT_PTR Unnamed18() { return 0; }
    virtual LRESULT DefaultProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    virtual INT_PTR Unnamed20() { return 0; }
    virtual PFN_WINDOW_HANDLER FindHandler(UINT uMsg) { return nullptr; }

    /* Creates the platform window; answers the last error that CreateWindowExW left. */
    DWORD Create(const WCHAR *pszName, DWORD dwStyle, int nLeft, int nTop, int nRight, int nBottom, HWND hwndParent,
                 HMENU hMenu, HINSTANCE hInstance);
    static LRESULT WindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    static void Subclass(HWND hwnd, CXWindow *pWindow);

    HWND GetHandle() const { return m_hwnd; }
    WNDPROC GetPreviousProc() const { return m_pfnPrevious; }
    LONG GetRefCount() const { return m_nRefCount; }
    void SetReleaseOnDestroy(DWORD dw) { m_dwReleaseOnDestroy = dw; }
    void SetAcquireWord(DWORD dw) { m_dwAcquireWord = dw; }
    DWORD IsCreating() const { return m_dwCreating; }

    CXWindow(const CXWindow &) = delete;
    CXWindow &operator=(const CXWindow &) = delete;

private:
    LONG m_nRefCount = 1;
    DWORD m_dwAcquireWord = 0;
    DWORD m_dwReleaseOnDestroy = 0;
    HWND m_hwnd = nullptr;
    WNDPROC m_pfnPrevious = nullptr;
    DWORD m_dwCreating = 0;
};

/* Window handle -> object: the chained map with 31 buckets, keyed by the handle's value. */
class CXWindowMap : public CXChainedMap {
public:
    CXWindowMap() : CXChainedMap(31) {}
    DWORD Hash(UINT_PTR key) const override { return static_cast<DWORD>(key % 31); }
    /* Replaces the window's entry; a null object only removes it. */
    void Set(HWND hwnd, CXWindow *pWindow);
    CXWindow *Get(HWND hwnd);
};

/* Creates the window map and registers "KVEXEWnd" (unless it exists). */
void RegisterLauncherWindowClass(HINSTANCE hInstance);
/* Registers "CorvanObject" with the object window procedure; 1 when it is registered now or
 * already was with that procedure. */
BOOL RegisterObjectWindowClass(HINSTANCE hInstance);
/* Frees the thread-local hand-over slot (a window that was handed over no longer needs it); the
 * next creation allocates it again. */
void FreeHandOverSlot();
/* The procedure of "KVEXEWnd" and the launcher's wrapper of the default procedure. */
LRESULT HandOverWindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
LRESULT LauncherDefWindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

#endif /* KP_LAUNCHER_LAUNCHERWINDOW_H */
