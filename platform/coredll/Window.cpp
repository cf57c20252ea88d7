/*
 * Headless windows: classes, window creation and destruction, window procedures and
 * subclassing, the window's values (GetWindowLongW/SetWindowLongW), texts, the window tree
 * (GetWindow, FindWindowW) and the calls that bring a window forward.
 *
 * Nothing is drawn: a window is an entry in the process's table with a procedure that
 * receives its messages as the device would deliver them (CreateWindowExW sends WM_NCCREATE and
 * WM_CREATE before it returns, DestroyWindow sends WM_DESTROY and WM_NCDESTROY).  Top-level
 * windows are also entered in the user's shared table (WindowShared.cpp) so that another
 * process can find them, read their class, text, style and process, and bring them forward;
 * SetForegroundWindow, SetWindowPos, ShowWindow and UpdateWindow are recorded there for tests.
 *
 * A window handle carries the creating process's id in its upper bits, so handles of different
 * processes never collide in the shared table.
 */
#include "WindowInternal.h"

#include <kpctl.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <new>

namespace {

// One registered class. CreateWindowExW copies the name and procedure into each new window, so
// replacing a window's procedure later leaves the class and its other windows alone. cWindows
// counts the class's entries in the window table and keeps UnregisterClassW away while it is above
// zero.
struct WindowClass {
    std::u16string name;
    WNDPROC pfnProc;
    UINT style;
    int cbWndExtra;
    HINSTANCE hInstance;
    HBRUSH hbrBackground;
    ATOM atom;
    unsigned cWindows;
};

// Guards the window table, the class list and both counters below. It is recursive because helpers
// lock again under a caller's lock: SetWindowLongW holds it while Exists and Describe take it once
// more.
std::recursive_mutex g_mutexTable;

// The caller holds g_mutexTable. A Window stays at its address until RemoveLocked erases it, so a
// pointer into the table must not outlive the lock; keep the handle and look it up again.
std::map<HWND, std::unique_ptr<kp::win::Window>> &WindowsLocked()
{
    static std::map<HWND, std::unique_ptr<kp::win::Window>> s_windows;
    return s_windows;
}

// The caller holds g_mutexTable. Registering or removing a class can move the elements, so a
// WindowClass pointer is good only until the next such change.
std::vector<WindowClass> &ClassesLocked()
{
    static std::vector<WindowClass> s_classes;
    return s_classes;
}

ATOM g_atomNext = 0xC000; // class atoms, as the device numbers registered classes
// The serial last tried for a handle, kept to 24 bits; zero is skipped.
uint32_t g_serial;

// Compares without case, unit by unit. b must not be null; its terminator is tested before each
// unit is used, so a shorter b ends the loop. The last test rejects a longer b: "Edit" against
// "EditBox" stops at index 4 and finds "B" instead of the end.
bool NamesEqual(const std::u16string &a, LPCWSTR b)
{
    size_t i = 0;
    for (; i < a.size(); ++i) {
        if (b[i] == 0 || towupper(a[i]) != towupper(b[i]))
            return false;
    }
    return b[i] == 0;
}

// Accepts a name or an atom: a pointer value that fits in 16 bits is taken as the atom and is not
// dereferenced. Null would count as atom 0, so the exported callers refuse it first.
WindowClass *FindClassLocked(LPCWSTR pszName)
{
    for (WindowClass &wc : ClassesLocked()) {
        if (IS_INTRESOURCE(pszName) ? wc.atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(pszName))
                                    : NamesEqual(wc.name, pszName))
            return &wc;
    }
    return nullptr;
}

// Puts the process id above a 24-bit serial: process 1000 (0x3E8) with serial 1 gives 0x3E8000001.
// After 0xFFFFFF the serial wraps, zero is passed over, and handles still in the table are
// skipped, so a long-lived window keeps its handle to itself.
HWND NewHandleLocked()
{
    for (;;) {
        g_serial = (g_serial + 1) & 0xFFFFFF;
        if (g_serial == 0)
            continue;
        uint64_t value = (static_cast<uint64_t>(getpid()) << 24) | g_serial;
        HWND hwnd = reinterpret_cast<HWND>(value);
        if (kp::win::FindLocal(hwnd) == nullptr)
            return hwnd;
    }
}

// An owned window counts as top-level too, since CreateWindowExW stores its owner apart from the
// parent. The test does not look at WS_CHILD, so a later style change does not move a window
// between the two kinds.
bool IsTopLevel(const kp::win::Window &w)
{
    return w.hwndParent == nullptr;
}

// Takes a copy, texts included, so the result can be used after the table lock is released. The
// caller holds the lock while w is read.
kp::win::TopLevel TopLevelOf(const kp::win::Window &w)
{
    kp::win::TopLevel e;
    e.hwnd = w.hwnd;
    e.hwndOwner = w.hwndOwner;
    e.dwProcessId = static_cast<DWORD>(getpid());
    e.dwThreadId = w.dwThreadId;
    e.dwStyle = w.dwStyle;
    e.dwExStyle = w.dwExStyle;
    e.z = w.z;
    e.className = w.className;
    e.text = w.text;
    return e;
}

/* The windows a walk with GetWindow sees beside hwnd: top-level windows of every process
 * (the shared table, or this process's alone without one), or the children of one parent. */
std::vector<HWND> SiblingsOf(HWND hwndParent)
{
    std::vector<std::pair<uint64_t, HWND>> order;
    if (hwndParent == nullptr) {
        std::vector<kp::win::TopLevel> entries;
        // The shared list is read first; if it cannot be had, the loop over the local table below
        // still supplies this process's windows.
        if (kp::win::SharedList(entries)) {
            for (const kp::win::TopLevel &e : entries)
                order.emplace_back(e.z, e.hwnd);
        }
    }
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutexTable);
        for (const auto &item : WindowsLocked()) {
            const kp::win::Window &w = *item.second;
            // FindLocal also drops entries a forked child inherited from its parent process,
            // because their process id is not the child's.
            if (w.hwndParent != hwndParent || kp::win::FindLocal(w.hwnd) == nullptr)
                continue;
            // A top-level window of this process is usually in the shared list already; adding it
            // again would make a walk with GW_HWNDNEXT stick, since the search by handle stops at
            // the first copy.
            bool fListed = std::any_of(order.begin(), order.end(),
                                       [&](const std::pair<uint64_t, HWND> &o) { return o.second == w.hwnd; });
            if (!fListed)
                order.emplace_back(w.z, w.hwnd);
        }
    }
    // The highest z comes first, so the front of the result is the top window. Equal values, such
    // as the zeros SetWindowPos gives for HWND_BOTTOM, keep the order in which they were
    // collected.
    std::stable_sort(order.begin(), order.end(),
                     [](const std::pair<uint64_t, HWND> &a, const std::pair<uint64_t, HWND> &b) {
                         return a.first > b.first;
                     });
    std::vector<HWND> result;
    for (const auto &o : order)
        result.push_back(o.second);
    return result;
}

/* What any process knows of a window: this process's own entry, or the shared table's. */
bool Describe(HWND hwnd, kp::win::TopLevel &e, HWND *phwndParent = nullptr)
{
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutexTable);
        // The local entry is asked first: children are not entered in the shared table, so only
        // this lookup can describe them and name their parent.
        if (const kp::win::Window *w = kp::win::FindLocal(hwnd)) {
            e = TopLevelOf(*w);
            if (phwndParent != nullptr)
                *phwndParent = w->hwndParent;
            return true;
        }
    }
    // What the shared table holds is top-level, so there is no parent to report.
    if (phwndParent != nullptr)
        *phwndParent = nullptr;
    return kp::win::SharedFind(hwnd, e);
}

// cchMax counts the terminator, the result does not: "Hello" into 4 units stores "Hel" and a null
// and answers 3. Without a buffer or room it writes nothing and answers 0.
int CopyText(const std::u16string &text, LPWSTR psz, int cchMax)
{
    if (psz == nullptr || cchMax <= 0)
        return 0;
    int cch = std::min<int>(static_cast<int>(text.size()), cchMax - 1);
    std::copy(text.begin(), text.begin() + cch, psz);
    psz[cch] = 0;
    return cch;
}

// Replaces the whole style word, so callers pass the old bits they want to keep. Style changes go
// through here so that other processes see a top-level window's new style; the caller holds the
// table lock.
void SetStyleLocked(kp::win::Window &w, DWORD dwStyle)
{
    w.dwStyle = dwStyle;
    if (IsTopLevel(w))
        kp::win::SharedUpdate(w.hwnd, &dwStyle, nullptr, nullptr);
}

/* Visibility changes of a window, local or in another process; the previous visibility. */
bool SetVisible(HWND hwnd, bool fVisible, bool fNotify)
{
    bool fWas = false;
    bool fLocal = false;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutexTable);
        if (kp::win::Window *w = kp::win::FindLocal(hwnd)) {
            fLocal = true;
            fWas = (w->dwStyle & WS_VISIBLE) != 0;
            SetStyleLocked(*w, fVisible ? (w->dwStyle | WS_VISIBLE) : (w->dwStyle & ~WS_VISIBLE));
        }
    }
    // The lock is released by now, so the procedure can take its time or call back into this API
    // without holding up other threads. WM_SHOWWINDOW goes out only when the visibility really
    // changed.
    if (fLocal) {
        if (fNotify && fWas != fVisible)
            kp::win::CallProcedure(hwnd, WM_SHOWWINDOW, fVisible ? 1 : 0, 0);
        return fWas;
    }
    // For another process's window only the style in the shared table changes; no message is sent
    // from here.
    kp::win::TopLevel e;
    if (!kp::win::SharedFind(hwnd, e))
        return false;
    fWas = (e.dwStyle & WS_VISIBLE) != 0;
    DWORD dwStyle = fVisible ? (e.dwStyle | WS_VISIBLE) : (e.dwStyle & ~WS_VISIBLE);
    kp::win::SharedUpdate(hwnd, &dwStyle, nullptr, nullptr);
    return fWas;
}

// Gives the local and the shared entry the same z, so that SiblingsOf sorts the window alike
// whichever of the two it reads.
void RaiseToTop(HWND hwnd)
{
    uint64_t z = kp::win::SharedNextZ();
    std::lock_guard<std::recursive_mutex> lock(g_mutexTable);
    if (kp::win::Window *w = kp::win::FindLocal(hwnd))
        w->z = z;
    kp::win::SharedUpdate(hwnd, nullptr, nullptr, &z);
}

// A window still exists while it is being destroyed; it stops existing when DestroyWindow takes it
// out of the tables after WM_NCDESTROY.
bool Exists(HWND hwnd)
{
    kp::win::TopLevel e;
    return hwnd != nullptr && Describe(hwnd, e);
}

// Frees the Window and gives back its place in the class count. An unknown handle is ignored,
// which CreateWindowExW relies on when a procedure destroys its window during WM_NCCREATE and then
// answers 0.
void RemoveLocked(HWND hwnd)
{
    auto &windows = WindowsLocked();
    auto it = windows.find(hwnd);
    if (it == windows.end())
        return;
    // The count is lowered before the erase because the class name is read from the entry that the
    // erase frees.
    if (WindowClass *wc = FindClassLocked(it->second->className.c_str()))
        --wc->cWindows;
    windows.erase(it);
}

/* The windows of this process whose owner or parent is hwnd. */
std::vector<HWND> DependentsOf(HWND hwnd, bool fChildren)
{
    // Handles are collected rather than pointers, so the caller can destroy windows while it goes
    // through the list, and a handle already gone is simply not found.
    std::vector<HWND> result;
    std::lock_guard<std::recursive_mutex> lock(g_mutexTable);
    for (const auto &item : WindowsLocked()) {
        if ((fChildren ? item.second->hwndParent : item.second->hwndOwner) == hwnd && kp::win::FindLocal(item.first))
            result.push_back(item.first);
    }
    return result;
}

// Finds the storage behind an index, or null for one that does not exist. Extra values are
// addressed by byte offset in steps of 4, yet each step has a full LONG_PTR, so a pointer fits.
// With 8 extra bytes there are two slots, at 0 and 4; offset 6 is not a multiple of 4 and 8 is
// past the end.
LONG_PTR *ValueSlotLocked(kp::win::Window &w, int nIndex)
{
    switch (nIndex) {
    case GWL_USERDATA:
        return &w.userData;
    case GWL_ID:
        return &w.id;
    default:
        break;
    }
    if (nIndex < 0 || nIndex % 4 != 0 || static_cast<size_t>(nIndex / 4) >= w.extra.size())
        return nullptr;
    return &w.extra[static_cast<size_t>(nIndex / 4)];
}

} // namespace

namespace kp {
namespace win {

// The same mutex for the other parts of the window code: hold it around FindLocal and for as long
// as the returned pointer is used.
std::recursive_mutex &TableLock()
{
    return g_mutexTable;
}

// The caller holds the table lock. The process id is compared on every lookup because a forked
// child starts with a copy of the table, and those windows still belong to the parent process.
Window *FindLocal(HWND hwnd)
{
    auto &windows = WindowsLocked();
    auto it = windows.find(hwnd);
    if (it == windows.end() || it->second->dwProcessId != static_cast<DWORD>(getpid()))
        return nullptr;
    return it->second.get();
}

// The kernel's thread id, which is unique across processes, unlike a pthread_t; that lets it stand
// in the shared table.
DWORD CurrentThreadId()
{
    return static_cast<DWORD>(syscall(SYS_gettid));
}

// Finds a window of the thread that is due for WM_PAINT: invalid, visible by its own style and not
// being destroyed. A null filter admits any window. The invalid mark is only read here, so the
// same window is found again until something validates it.
HWND FindPaintWindow(DWORD dwThreadId, HWND hwndFilter)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutexTable);
    /* The table is ordered by handle, so the oldest window of the thread paints first. */
    for (const auto &item : WindowsLocked()) {
        const Window &w = *item.second;
        if ((hwndFilter == nullptr || item.first == hwndFilter) && w.dwThreadId == dwThreadId && w.fInvalid &&
            (w.dwStyle & WS_VISIBLE) && !w.fDestroying && FindLocal(item.first))
            return item.first;
    }
    return nullptr;
}

// Lists the handles in table order, not from top to bottom, and leaves out windows whose
// destruction has begun.
std::vector<HWND> LocalTopLevels()
{
    std::lock_guard<std::recursive_mutex> lock(g_mutexTable);
    std::vector<HWND> result;
    for (const auto &item : WindowsLocked())
        if (IsTopLevel(*item.second) && !item.second->fDestroying && FindLocal(item.first))
            result.push_back(item.first);
    return result;
}

} // namespace win
} // namespace kp

extern "C" ATOM RegisterClassW(const WNDCLASSW *pwc)
{
    // An atom cannot serve as the name of a new class, and an empty name is refused like a missing
    // one.
    if (pwc == nullptr || pwc->lpszClassName == nullptr || pwc->lpfnWndProc == nullptr || pwc->cbWndExtra < 0 ||
        IS_INTRESOURCE(pwc->lpszClassName) || pwc->lpszClassName[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    try {
        std::lock_guard<std::recursive_mutex> lock(g_mutexTable);
        // Names are unique in the whole process without regard to case; the instance handle plays
        // no part in the comparison.
        if (FindClassLocked(pwc->lpszClassName) != nullptr) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
        // The name is copied, so the caller's text may go away after the call. The first class
        // gets atom 0xC000, and an atom is not handed back when its class is unregistered.
        WindowClass wc{pwc->lpszClassName, pwc->lpfnWndProc, pwc->style, pwc->cbWndExtra, pwc->hInstance,
                       pwc->hbrBackground, g_atomNext++, 0};
        ClassesLocked().push_back(wc);
        return wc.atom;
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

extern "C" BOOL UnregisterClassW(LPCWSTR pszClassName, HINSTANCE)
{
    if (pszClassName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> lock(g_mutexTable);
    WindowClass *wc = FindClassLocked(pszClassName);
    if (wc == nullptr) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // A window being destroyed still counts until its entry is removed, so this refuses even from
    // within its WM_NCDESTROY.
    if (wc->cWindows > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    std::vector<WindowClass> &classes = ClassesLocked();
    // The pointer's distance from the start of the vector is the element's index. The erase moves
    // the later classes down, so wc must not be used afterwards.
    classes.erase(classes.begin() + (wc - classes.data()));
    return TRUE;
}

/* The class's registration; lpszClassName points at the caller's own text, as on the device. */
extern "C" BOOL GetClassInfoW(HINSTANCE, LPCWSTR pszClassName, LPWNDCLASSW pwc)
{
    if (pszClassName == nullptr || pwc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The lock is held until the fields have been copied out, since another thread could
    // unregister the class. Members that WindowClass does not keep are answered as zero or null.
    std::lock_guard<std::recursive_mutex> lock(g_mutexTable);
    const WindowClass *wc = FindClassLocked(pszClassName);
    if (wc == nullptr) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *pwc = WNDCLASSW{wc->style, wc->pfnProc, 0, wc->cbWndExtra, wc->hInstance, nullptr, nullptr,
                     wc->hbrBackground, nullptr, pszClassName};
    return TRUE;
}

// Works in two steps: under the lock the window is built and entered in the tables, then, with the
// lock released, its procedure is sent the creation messages and can still refuse the window.
extern "C" HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR pszClassName, LPCWSTR pszWindowName, DWORD dwStyle, int x,
                                int y, int nWidth, int nHeight, HWND hwndParent, HMENU hMenu, HINSTANCE hInstance,
                                LPVOID pParam)
{
    if (pszClassName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool fChild = (dwStyle & WS_CHILD) != 0;
    if (fChild && hwndParent == nullptr) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
    }
    // A window of another process passes here, since it may own a top-level window; only a child
    // needs a local parent.
    if (hwndParent != nullptr && !IsWindow(hwndParent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    HWND hwnd = nullptr;
    try {
        // Until it is moved into the table the window belongs to this pointer, so the early
        // returns below free it.
        std::unique_ptr<kp::win::Window> w(new kp::win::Window());
        std::lock_guard<std::recursive_mutex> lock(g_mutexTable);
        WindowClass *wc = FindClassLocked(pszClassName);
        if (wc == nullptr) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        if (fChild && kp::win::FindLocal(hwndParent) == nullptr) {
            SetLastError(ERROR_ACCESS_DENIED); // a child window lives in its parent's process
            return nullptr;
        }
        w->hwnd = NewHandleLocked();
        // One parameter has two meanings: with WS_CHILD it is the parent, otherwise the owner. At
        // most one of the two fields is set.
        w->hwndParent = fChild ? hwndParent : nullptr;
        w->hwndOwner = fChild ? nullptr : hwndParent;
        w->className = wc->name;
        w->pfnProc = wc->pfnProc;
        w->dwStyle = dwStyle;
        w->dwExStyle = dwExStyle;
        w->text = pszWindowName != nullptr ? pszWindowName : u"";
        // For a child the menu parameter carries the control id that GetDlgItem looks for.
        w->id = fChild ? reinterpret_cast<LONG_PTR>(hMenu) : 0;
        // Rounds the byte count up to whole slots: 5 bytes give (5 + 3) / 4 = 2 slots, and 0 bytes
        // give none.
        w->extra.assign(static_cast<size_t>(wc->cbWndExtra + 3) / 4, 0);
        w->hInstance = hInstance;
        w->dwThreadId = kp::win::CurrentThreadId();
        w->dwProcessId = static_cast<DWORD>(getpid());
        w->x = x == CW_USEDEFAULT ? 0 : x;
        w->y = y == CW_USEDEFAULT ? 0 : y;
        w->cx = nWidth == CW_USEDEFAULT ? 0 : nWidth;
        w->cy = nHeight == CW_USEDEFAULT ? 0 : nHeight;
        w->z = kp::win::SharedNextZ();
        w->fInvalid = true; // nothing painted yet: the first WM_PAINT comes once it is visible
        hwnd = w->hwnd;
        if (IsTopLevel(*w))
            kp::win::SharedAdd(TopLevelOf(*w));
        ++wc->cWindows;
        // The entry must be in place before WM_NCCREATE, because a procedure commonly stores its
        // object with SetWindowLongW on that very message.
        WindowsLocked()[hwnd] = std::move(w);
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }

    // The procedure gets the caller's own arguments, so a position of CW_USEDEFAULT shows up here
    // unchanged although the window stores 0.
    CREATESTRUCTW cs{pParam,  hInstance, hMenu,          hwndParent,      nHeight, nWidth,
                     y,       x,         LONG(dwStyle), pszWindowName, pszClassName, dwExStyle};
    // A window refused at this stage leaves without WM_DESTROY or WM_NCDESTROY.
    if (kp::win::CallProcedure(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) == 0) {
        std::lock_guard<std::recursive_mutex> lock(g_mutexTable);
        kp::win::SharedRemove(hwnd);
        RemoveLocked(hwnd);
        return nullptr;
    }
    // By now the window counts as created, so a refusal takes the full way through DestroyWindow
    // and the procedure can release what it set up. Only -1 refuses; 0 is success, the reverse of
    // WM_NCCREATE.
    if (kp::win::CallProcedure(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    // The procedure may have destroyed the window during WM_CREATE without answering -1; the
    // caller must not get a dead handle.
    return IsWindow(hwnd) ? hwnd : nullptr;
}

/* Owned windows go first, then the window receives WM_DESTROY, then its children are
 * destroyed, then it receives WM_NCDESTROY and leaves the tables. */
extern "C" BOOL DestroyWindow(HWND hwnd)
{
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutexTable);
        kp::win::Window *w = kp::win::FindLocal(hwnd);
        if (w == nullptr) {
            SetLastError(Exists(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // Only the thread that created a window may destroy it.
        if (w->dwThreadId != kp::win::CurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // A procedure that calls DestroyWindow again while handling WM_DESTROY ends here, so the
        // messages are not sent twice.
        if (w->fDestroying)
            return TRUE;
        w->fDestroying = true;
        // Hides the window without WM_SHOWWINDOW, and together with the mark above keeps
        // FindPaintWindow from choosing it.
        SetStyleLocked(*w, w->dwStyle & ~WS_VISIBLE);
    }
    try {
        for (HWND hwndOwned : DependentsOf(hwnd, false))
            DestroyWindow(hwndOwned);
        kp::win::CallProcedure(hwnd, WM_DESTROY, 0, 0);
        // The children are listed only after WM_DESTROY, so those the procedure has destroyed
        // itself are no longer among them.
        for (HWND hwndChild : DependentsOf(hwnd, true))
            DestroyWindow(hwndChild);
    } catch (const std::bad_alloc &) {
        // The window itself still goes: its dependents keep their entries.
    }
    // The entry is still in the table, so the procedure can fetch its stored values one last time
    // and free what they point to.
    kp::win::CallProcedure(hwnd, WM_NCDESTROY, 0, 0);
    kp::win::ForgetWindowMessages(hwnd);
    kp::win::ReleaseWindowPaint(hwnd);
    std::lock_guard<std::recursive_mutex> lock(g_mutexTable);
    kp::win::SharedRemove(hwnd);
    RemoveLocked(hwnd);
    return TRUE;
}

// Supplies the answers the rest of this API depends on: WM_NCCREATE must not give 0 or creation
// fails, while WM_CREATE falls to the default, whose 0 lets creation go on.
extern "C" LRESULT DefWindowProcW(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_NCCREATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_PAINT:
        /* A window that does not paint is validated, or WM_PAINT would come forever. */
        ValidateRect(hwnd, nullptr);
        return 0;
    // SetWindowTextW only sends this message; the text is stored here. A procedure that handles
    // WM_SETTEXT without passing it on therefore leaves the stored text as it was.
    case WM_SETTEXT: {
        std::lock_guard<std::recursive_mutex> lock(g_mutexTable);
        kp::win::Window *w = kp::win::FindLocal(hwnd);
        if (w == nullptr)
            return FALSE;
        try {
            const WCHAR *psz = reinterpret_cast<const WCHAR *>(lParam);
            w->text = psz != nullptr ? psz : u"";
        } catch (const std::bad_alloc &) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        // Keeps the shared copy in step, which FindWindowW and GetWindowTextW read in other
        // processes.
        if (IsTopLevel(*w))
            kp::win::SharedUpdate(hwnd, nullptr, &w->text, nullptr);
        return TRUE;
    }
    case WM_GETTEXT: {
        std::lock_guard<std::recursive_mutex> lock(g_mutexTable);
        kp::win::Window *w = kp::win::FindLocal(hwnd);
        return w == nullptr ? 0 : CopyText(w->text, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
    }
    case WM_GETTEXTLENGTH: {
        std::lock_guard<std::recursive_mutex> lock(g_mutexTable);
        kp::win::Window *w = kp::win::FindLocal(hwnd);
        return w == nullptr ? 0 : static_cast<LRESULT>(w->text.size());
    }
    default:
        return 0;
    }
}

// Used by a subclassing procedure to pass a message on to the one SetWindowLongW returned. A null
// procedure means the default handling.
extern "C" LRESULT CallWindowProcW(WNDPROC pfnPrev, HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (pfnPrev == nullptr)
        return DefWindowProcW(hwnd, uMsg, wParam, lParam);
    return pfnPrev(hwnd, uMsg, wParam, lParam);
}

extern "C" LONG_PTR GetWindowLongW(HWND hwnd, int nIndex)
{
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutexTable);
        if (kp::win::Window *w = kp::win::FindLocal(hwnd)) {
            switch (nIndex) {
            case GWL_WNDPROC:
                return reinterpret_cast<LONG_PTR>(w->pfnProc);
            case GWL_STYLE:
                // Going through the 32-bit signed type extends the sign: WS_POPUP alone,
                // 0x80000000, comes back as a negative number, so callers should cast to DWORD
                // before comparing.
                return static_cast<LONG_PTR>(static_cast<LONG>(w->dwStyle));
            case GWL_EXSTYLE:
                return static_cast<LONG_PTR>(static_cast<LONG>(w->dwExStyle));
            default:
                break;
            }
            // A stored value may itself be 0, and success does not clear the last error, so 0
            // alone does not show a failure.
            if (LONG_PTR *p = ValueSlotLocked(*w, nIndex))
                return *p;
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
    }
    // Another process's window: only what the shared table knows.
    kp::win::TopLevel e;
    if (!kp::win::SharedFind(hwnd, e)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (nIndex == GWL_STYLE)
        return static_cast<LONG>(e.dwStyle);
    if (nIndex == GWL_EXSTYLE)
        return static_cast<LONG>(e.dwExStyle);
    // The procedure, id and extra values exist only in the owning process's table, so they are
    // refused rather than answered as 0 without an error.
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
}

// Swaps one value and answers the old one. The lock covers reading and writing, so two threads
// that subclass the same window each get the procedure they really replaced. Windows of other
// processes cannot be changed.
extern "C" LONG_PTR SetWindowLongW(HWND hwnd, int nIndex, LONG_PTR lNewLong)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutexTable);
    kp::win::Window *w = kp::win::FindLocal(hwnd);
    if (w == nullptr) {
        SetLastError(Exists(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR lOld = 0;
    switch (nIndex) {
    case GWL_WNDPROC:
        if (lNewLong == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        lOld = reinterpret_cast<LONG_PTR>(w->pfnProc);
        w->pfnProc = reinterpret_cast<WNDPROC>(lNewLong);
        return lOld;
    case GWL_STYLE:
        lOld = static_cast<LONG>(w->dwStyle);
        // Changing WS_VISIBLE this way reaches the shared table but sends no WM_SHOWWINDOW;
        // ShowWindow does both.
        SetStyleLocked(*w, static_cast<DWORD>(lNewLong));
        return lOld;
    case GWL_EXSTYLE:
        lOld = static_cast<LONG>(w->dwExStyle);
        w->dwExStyle = static_cast<DWORD>(lNewLong);
        return lOld;
    default:
        break;
    }
    LONG_PTR *p = ValueSlotLocked(*w, nIndex);
    if (p == nullptr) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    lOld = *p;
    *p = lNewLong;
    return lOld;
}

extern "C" BOOL IsWindow(HWND hwnd)
{
    return Exists(hwnd) ? TRUE : FALSE;
}

/* Visible when the window and every parent carry WS_VISIBLE. */
extern "C" BOOL IsWindowVisible(HWND hwnd)
{
    // The walk follows parents, not owners, so an owned window can be visible while its owner is
    // hidden. The depth limit bounds the loop.
    for (int depth = 0; hwnd != nullptr && depth < 1000; ++depth) {
        kp::win::TopLevel e;
        HWND hwndParent = nullptr;
        if (!Describe(hwnd, e, &hwndParent) || (e.dwStyle & WS_VISIBLE) == 0)
            return FALSE;
        hwnd = hwndParent;
    }
    return TRUE;
}

// Answers the parent of a child and the owner of a top-level window. Null is also the regular
// answer for a top-level window without an owner; only an unknown handle sets the last error.
extern "C" HWND GetParent(HWND hwnd)
{
    kp::win::TopLevel e;
    HWND hwndParent = nullptr;
    if (!Describe(hwnd, e, &hwndParent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return hwndParent != nullptr ? hwndParent : e.hwndOwner;
}

// Looks at direct children only, topmost first, so the upper one wins when two share an id. A bad
// dialog handle also ends with ERROR_CONTROL_ID_NOT_FOUND, which replaces the error GetWindow set.
extern "C" HWND GetDlgItem(HWND hDlg, int nIdDlgItem)
{
    for (HWND h = GetWindow(hDlg, GW_CHILD); h != nullptr; h = GetWindow(h, GW_HWNDNEXT)) {
        if (GetWindowLongW(h, GWL_ID) == nIdDlgItem)
            return h;
    }
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

/* GW_HWNDFIRST and GW_HWNDLAST also accept a null window: the top-level windows. */
extern "C" HWND GetWindow(HWND hwnd, UINT uCmd)
{
    try {
        kp::win::TopLevel e;
        HWND hwndParent = nullptr;
        bool fKnown = hwnd != nullptr && Describe(hwnd, e, &hwndParent);
        // With a null window hwndParent stays null, which makes SiblingsOf below list the
        // top-level windows.
        if (!fKnown && !(hwnd == nullptr && (uCmd == GW_HWNDFIRST || uCmd == GW_HWNDLAST))) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if (uCmd == GW_OWNER)
            return fKnown ? e.hwndOwner : nullptr;
        if (uCmd == GW_CHILD) {
            // Children are taken from this process's table alone, so a window of another process
            // appears to have none.
            std::vector<HWND> children = SiblingsOf(hwnd);
            return children.empty() ? nullptr : children.front();
        }
        std::vector<HWND> siblings = SiblingsOf(hwndParent);
        if (siblings.empty())
            return nullptr;
        if (uCmd == GW_HWNDFIRST)
            return siblings.front();
        if (uCmd == GW_HWNDLAST)
            return siblings.back();
        // The list is newly built on each call. The window may have gone since Describe saw it,
        // and then there is no neighbour to answer. The next window lies below this one, the
        // previous one above it.
        auto it = std::find(siblings.begin(), siblings.end(), hwnd);
        if (it == siblings.end())
            return nullptr;
        if (uCmd == GW_HWNDNEXT)
            return it + 1 == siblings.end() ? nullptr : *(it + 1);
        if (uCmd == GW_HWNDPREV)
            return it == siblings.begin() ? nullptr : *(it - 1);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

/* The first top-level window, top first, whose class and text match (without case); a null
 * class or text matches any. */
extern "C" HWND FindWindowW(LPCWSTR pszClassName, LPCWSTR pszWindowName)
{
    try {
        for (HWND hwnd : SiblingsOf(nullptr)) {
            kp::win::TopLevel e;
            // A window can vanish between the listing and this look; it is passed over.
            if (!Describe(hwnd, e))
                continue;
            if (pszClassName != nullptr && !NamesEqual(e.className, pszClassName))
                continue;
            if (pszWindowName != nullptr && !NamesEqual(e.text, pszWindowName))
                continue;
            return hwnd;
        }
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

extern "C" int GetClassNameW(HWND hwnd, LPWSTR pszClassName, int nMaxCount)
{
    kp::win::TopLevel e;
    if (!Describe(hwnd, e)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (pszClassName == nullptr || nMaxCount <= 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Answers the units copied without the terminator; a name too long for the buffer is cut
    // without an error.
    return CopyText(e.className, pszClassName, nMaxCount);
}

/* The stored text, read directly for this process's windows and other processes' alike. */
extern "C" int GetWindowTextW(HWND hwnd, LPWSTR pszString, int nMaxCount)
{
    kp::win::TopLevel e;
    if (!Describe(hwnd, e)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        // Leaves an empty string behind, so a caller that ignores the result does not read an
        // unset buffer.
        if (pszString != nullptr && nMaxCount > 0)
            pszString[0] = 0;
        return 0;
    }
    return CopyText(e.text, pszString, nMaxCount);
}

// The terminator is not counted, so a buffer for GetWindowTextW needs one unit more. The text may
// change between the two calls.
extern "C" int GetWindowTextLengthW(HWND hwnd)
{
    kp::win::TopLevel e;
    if (!Describe(hwnd, e)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(e.text.size());
}

extern "C" BOOL SetWindowTextW(HWND hwnd, LPCWSTR pszString)
{
    bool fLocal;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutexTable);
        // Only the answer is kept, not the pointer: the lock must be free before the message is
        // sent, since the procedure runs the program's own code.
        fLocal = kp::win::FindLocal(hwnd) != nullptr;
    }
    if (!fLocal) {
        SetLastError(Exists(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(pszString)) != 0 ? TRUE : FALSE;
}

extern "C" DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD pdwProcessId)
{
    kp::win::TopLevel e;
    if (!Describe(hwnd, e)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (pdwProcessId != nullptr)
        *pdwProcessId = e.dwProcessId;
    return e.dwThreadId;
}

extern "C" BOOL SetForegroundWindow(HWND hwnd)
{
    // Recorded before the handle is checked, so calls with a bad handle are seen too;
    // SetWindowPos, ShowWindow and UpdateWindow do the same.
    kp::win::SharedRecordCall(KPCTL_CALL_SETFOREGROUNDWINDOW, hwnd, 0, 0);
    if (!Exists(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    RaiseToTop(hwnd);
    kp::win::SharedSetForeground(hwnd);
    return TRUE;
}

extern "C" HWND GetForegroundWindow(void)
{
    return kp::win::SharedForeground();
}

extern "C" BOOL SetWindowPos(HWND hwnd, HWND hwndInsertAfter, int x, int y, int cx, int cy, UINT uFlags)
{
    kp::win::SharedRecordCall(KPCTL_CALL_SETWINDOWPOS, hwnd, reinterpret_cast<LONG_PTR>(hwndInsertAfter),
                              static_cast<LONG_PTR>(uFlags));
    if (!Exists(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if ((uFlags & SWP_NOZORDER) == 0) {
        if (hwndInsertAfter == HWND_BOTTOM) {
            // Zero sorts behind the windows that have a higher z. Windows sent to the bottom one
            // after another share it, so their order among themselves does not follow the calls.
            uint64_t z = 0;
            std::lock_guard<std::recursive_mutex> lock(g_mutexTable);
            if (kp::win::Window *w = kp::win::FindLocal(hwnd))
                w->z = z;
            kp::win::SharedUpdate(hwnd, nullptr, nullptr, &z);
        } else {
            RaiseToTop(hwnd); // the top, or above the window named: nearest the top is enough here
        }
    }
    bool bResized = false;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutexTable);
        if (kp::win::Window *w = kp::win::FindLocal(hwnd)) {
            if ((uFlags & SWP_NOMOVE) == 0) {
                w->x = x;
                w->y = y;
            }
            if ((uFlags & SWP_NOSIZE) == 0) {
                // Compared before the new size is stored. The flag stays false for a window of
                // another process, whose size is not kept here.
                bResized = w->cx != cx || w->cy != cy;
                w->cx = cx;
                w->cy = cy;
            }
        }
    }
    if (bResized || (uFlags & SWP_SHOWWINDOW))
        kp::win::InvalidateLocal(hwnd);
    // Showing wins when both flags are given. This runs outside the lock because SetVisible may
    // call the window procedure.
    if (uFlags & SWP_SHOWWINDOW)
        SetVisible(hwnd, true, true);
    else if (uFlags & SWP_HIDEWINDOW)
        SetVisible(hwnd, false, true);
    return TRUE;
}

/* Answers whether the window was visible before. */
extern "C" BOOL ShowWindow(HWND hwnd, int nCmdShow)
{
    kp::win::SharedRecordCall(KPCTL_CALL_SHOWWINDOW, hwnd, nCmdShow, 0);
    if (!Exists(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Only SW_HIDE hides; all other commands, minimizing and maximizing among them, just make the
    // window visible.
    const BOOL bWas = SetVisible(hwnd, nCmdShow != SW_HIDE, true) ? TRUE : FALSE;
    // Done even when the window was visible already, so showing it again asks for another paint.
    if (nCmdShow != SW_HIDE)
        kp::win::InvalidateLocal(hwnd);
    return bWas;
}

/* Paints at once, through the window procedure, a window of this thread that waits for it;
 * the call is recorded either way. */
extern "C" BOOL UpdateWindow(HWND hwnd)
{
    kp::win::SharedRecordCall(KPCTL_CALL_UPDATEWINDOW, hwnd, 0, 0);
    if (!Exists(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Calls the procedure directly instead of waiting for the message loop. A window that is
    // hidden, valid or of another thread is left alone, and the call still succeeds.
    if (kp::win::FindPaintWindow(kp::win::CurrentThreadId(), hwnd))
        kp::win::CallProcedure(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}
