/*
 * What the window files of coredll share: the process's table of windows and classes
 * (Window.cpp), the per-user table of top-level windows that other processes read
 * (WindowShared.cpp), and the message delivery (Message.cpp).
 *
 * One recursive lock guards the process's tables.  It is never held while a window procedure
 * runs: a procedure may create, destroy or message any window, on any thread, so the callers
 * copy what they need under the lock and call the procedure after releasing it.
 */
#ifndef KP_COREDLL_WINDOWINTERNAL_H
#define KP_COREDLL_WINDOWINTERNAL_H

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kp {
namespace win {

struct Window {
    HWND hwnd;
    HWND hwndParent; // the parent of a child window (WS_CHILD), else null
    HWND hwndOwner;  // the owner of a top-level window, else null
    std::u16string className;
    WNDPROC pfnProc;
    DWORD dwStyle;
    DWORD dwExStyle;
    std::u16string text;
    LONG_PTR userData;
    LONG_PTR id;
    std::vector<LONG_PTR> extra; // window bytes, one pointer-sized value per 4-byte index
    HINSTANCE hInstance;
    DWORD dwThreadId;
    DWORD dwProcessId; // a forked child inherits the table but not the windows
    int x, y, cx, cy;
    uint64_t z; // stacking order among siblings: higher is nearer the top
    bool fDestroying;
    bool fInvalid;      // the client area waits for a WM_PAINT
    HBITMAP hbmClient;  // the client bitmap (WindowPaint.cpp), null until first drawn on
};

std::recursive_mutex &TableLock();

/* The window of this process with that handle, or null.  Call with TableLock held. */
Window *FindLocal(HWND hwnd);
/* The top-level windows of this process, oldest handle first (HWND_BROADCAST). */
std::vector<HWND> LocalTopLevels();

/* The calling thread's id, as GetCurrentThreadId answers it. */
DWORD CurrentThreadId();

/* Calls the window's procedure without holding the lock; 0 with 1400 when the window is gone. */
LRESULT CallProcedure(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

/* The message side forgets the timers and queued messages of a destroyed window. */
void ForgetWindowMessages(HWND hwnd);

/* Wakes a thread waiting in GetMessageW, so that it looks at its windows again. */
void WakeThread(DWORD dwThreadId);

/* Painting (WindowPaint.cpp).  Marks a window of this process invalid; true when it is one. */
bool InvalidateLocal(HWND hwnd);
/* A visible, invalid window of the thread that matches the filter, or null. */
HWND FindPaintWindow(DWORD dwThreadId, HWND hwndFilter);
/* The client area's size: the window's, less the caption of a WS_CAPTION window. */
void ClientSizeLocked(const Window &w, int *pcx, int *pcy);
/* A destroyed window lets its bitmap go (written as PNG first when $KP_WINDOW_PNG_DIR asks). */
void ReleaseWindowPaint(HWND hwnd);

/* One top-level window as the shared table lists it. */
struct TopLevel {
    HWND hwnd;
    HWND hwndOwner;
    DWORD dwProcessId;
    DWORD dwThreadId;
    DWORD dwStyle;
    DWORD dwExStyle;
    uint64_t z;
    std::u16string className;
    std::u16string text;
};

/* The shared table: entries of dead processes are skipped and their slots reused.  Without a
 * usable shared table (no /dev/shm, a foreign owner) every call answers false and the process
 * sees only its own windows. */
bool SharedAdd(const TopLevel &entry);
void SharedRemove(HWND hwnd);
bool SharedUpdate(HWND hwnd, const DWORD *pdwStyle, const std::u16string *pText, const uint64_t *pz);
bool SharedFind(HWND hwnd, TopLevel &entry);
bool SharedList(std::vector<TopLevel> &entries); // top first
uint64_t SharedNextZ();                          // a stacking value above every listed window
void SharedSetForeground(HWND hwnd);
HWND SharedForeground();
void SharedRecordCall(DWORD dwCall, HWND hwnd, LONG_PTR a, LONG_PTR b);

} // namespace win
} // namespace kp

#endif
