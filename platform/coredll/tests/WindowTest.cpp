/*
 * Headless windows: classes, creation and destruction with their first and last messages,
 * subclassing, window values, posted and sent messages, timers, the window tree, and the
 * shared table of top-level windows seen from a second process (the single-instance search:
 * walk the top-level windows, find another process's visible "KV7Wnd" and bring it forward).
 */
#include <kpctl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::vector<std::string> g_log; // messages the test procedures saw, on the main thread

std::string Name(UINT uMsg)
{
    switch (uMsg) {
    case WM_NCCREATE:
        return "nccreate";
    case WM_CREATE:
        return "create";
    case WM_DESTROY:
        return "destroy";
    case WM_NCDESTROY:
        return "ncdestroy";
    case WM_SETTEXT:
        return "settext";
    case WM_SHOWWINDOW:
        return "show";
    case WM_TIMER:
        return "timer";
    case WM_CLOSE:
        return "close";
    default:
        return std::to_string(uMsg);
    }
}

LRESULT LoggingProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    g_log.push_back(Name(uMsg));
    if (uMsg == WM_CREATE) {
        const CREATESTRUCTW *pcs = reinterpret_cast<const CREATESTRUCTW *>(lParam);
        if (pcs->lpCreateParams == reinterpret_cast<LPVOID>(-1))
            return -1;
        // The window already answers while WM_CREATE runs.
        EXPECT_TRUE(IsWindow(hwnd));
    }
    if (uMsg == WM_USER)
        return static_cast<LRESULT>(wParam + lParam);
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

WNDPROC g_pfnPrevious;
LRESULT SubclassProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    g_log.push_back("sub:" + Name(uMsg));
    if (uMsg == WM_USER + 1)
        return 77; // answered by the subclass alone
    return CallWindowProcW(g_pfnPrevious, hwnd, uMsg, wParam, lParam);
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log.clear();
        WNDCLASSW wc = {};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = LoggingProc;
        wc.cbWndExtra = 4;
        wc.lpszClassName = u"KptLogging";
        ASSERT_NE(RegisterClassW(&wc), 0) << GetLastError();
    }
    void TearDown() override
    {
        for (HWND hwnd : m_windows)
            DestroyWindow(hwnd);
        UnregisterClassW(u"KptLogging", nullptr);
        /* Bounded: a visible window that a failed case left behind keeps a paint pending for
         * ever, and the case must end with its failure rather than hang. */
        MSG msg;
        for (int i = 0; i < 1000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        }
    }
    HWND Create(LPCWSTR pszText = u"", DWORD dwStyle = WS_POPUP, HWND hwndParent = nullptr, LPVOID pParam = nullptr)
    {
        HWND hwnd = CreateWindowExW(0, u"kptlogging", pszText, dwStyle, 1, 2, 30, 40, hwndParent, nullptr, nullptr,
                                    pParam);
        if (hwnd != nullptr)
            m_windows.push_back(hwnd);
        return hwnd;
    }
    std::vector<HWND> m_windows;
};

TEST_F(WindowTest, ClassesRegisterOnceAndLeaveOnlyWithoutWindows)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"KPTLOGGING";
    SetLastError(0);
    EXPECT_EQ(RegisterClassW(&wc), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_ALREADY_EXISTS));

    WNDCLASSW info = {};
    ASSERT_TRUE(GetClassInfoW(nullptr, u"KptLogging", &info));
    EXPECT_EQ(info.lpfnWndProc, LoggingProc);
    EXPECT_EQ(info.cbWndExtra, 4);
    EXPECT_EQ(info.style, UINT(CS_DBLCLKS));

    struct Case {
        LPCWSTR pszClass;
        DWORD dwError;
    };
    const Case cases[] = {{u"NoSuchClass", ERROR_CLASS_DOES_NOT_EXIST}, {nullptr, ERROR_INVALID_PARAMETER}};
    for (const Case &c : cases) {
        SetLastError(0);
        EXPECT_FALSE(GetClassInfoW(nullptr, c.pszClass, &info));
        EXPECT_EQ(GetLastError(), c.dwError);
        SetLastError(0);
        EXPECT_FALSE(UnregisterClassW(c.pszClass, nullptr));
        EXPECT_EQ(GetLastError(), c.dwError);
    }

    HWND hwnd = Create();
    ASSERT_NE(hwnd, nullptr);
    SetLastError(0);
    EXPECT_FALSE(UnregisterClassW(u"KptLogging", nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_HAS_WINDOWS));
}

TEST_F(WindowTest, CreationDeliversItsFirstMessagesBeforeReturning)
{
    HWND hwnd = Create(u"Titre");
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"nccreate", "create"}));

    WCHAR sz[32];
    EXPECT_EQ(GetWindowTextW(hwnd, sz, 32), 5);
    EXPECT_EQ(std::u16string(sz), u"Titre");
    EXPECT_EQ(GetClassNameW(hwnd, sz, 32), 10);
    EXPECT_EQ(std::u16string(sz), u"KptLogging"); // the registered spelling
    EXPECT_EQ(GetClassNameW(hwnd, sz, 4), 3);
    EXPECT_EQ(std::u16string(sz), u"Kpt");
    DWORD dwPid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(hwnd, &dwPid), DWORD(syscall(SYS_gettid)));
    EXPECT_EQ(dwPid, DWORD(getpid()));

    g_log.clear();
    HWND hwndRefused = Create(u"", WS_POPUP, nullptr, reinterpret_cast<LPVOID>(-1));
    EXPECT_EQ(hwndRefused, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"nccreate", "create", "destroy", "ncdestroy"}));

    struct Case {
        LPCWSTR pszClass;
        DWORD dwStyle;
        HWND hwndParent;
        DWORD dwError;
    };
    const Case cases[] = {
        {u"NoSuchClass", WS_POPUP, nullptr, ERROR_CANNOT_FIND_WND_CLASS},
        {u"KptLogging", WS_CHILD, nullptr, ERROR_TLW_WITH_WSCHILD},
        {u"KptLogging", WS_POPUP, reinterpret_cast<HWND>(0x1234), ERROR_INVALID_WINDOW_HANDLE},
        {nullptr, WS_POPUP, nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const Case &c : cases) {
        SetLastError(0);
        EXPECT_EQ(CreateWindowExW(0, c.pszClass, u"", c.dwStyle, 0, 0, 1, 1, c.hwndParent, nullptr, nullptr, nullptr),
                  nullptr);
        EXPECT_EQ(GetLastError(), c.dwError);
    }
}

TEST_F(WindowTest, SubclassingChainsTheProcedures)
{
    HWND hwnd = Create();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(GetWindowLongW(hwnd, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(LoggingProc));
    g_pfnPrevious = reinterpret_cast<WNDPROC>(
        SetWindowLongW(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc)));
    EXPECT_EQ(g_pfnPrevious, LoggingProc);

    g_log.clear();
    EXPECT_EQ(SendMessageW(hwnd, WM_USER, 2, 3), 5);
    EXPECT_EQ(SendMessageW(hwnd, WM_USER + 1, 0, 0), 77);
    EXPECT_TRUE(SetWindowTextW(hwnd, u"Nouveau"));
    EXPECT_EQ(g_log, (std::vector<std::string>{"sub:1024", "1024", "sub:1025", "sub:settext", "settext"}));
    WCHAR sz[16];
    EXPECT_EQ(GetWindowTextW(hwnd, sz, 16), 7);
    EXPECT_EQ(GetWindowTextLengthW(hwnd), 7);

    // Pointer-sized values survive in every slot.
    LONG_PTR lValue = static_cast<LONG_PTR>(0x123456789ABCll);
    EXPECT_EQ(SetWindowLongW(hwnd, GWL_USERDATA, lValue), 0);
    EXPECT_EQ(GetWindowLongW(hwnd, GWL_USERDATA), lValue);
    EXPECT_EQ(SetWindowLongW(hwnd, 0, lValue), 0);
    EXPECT_EQ(GetWindowLongW(hwnd, 0), lValue);
    EXPECT_EQ(GetWindowLongW(hwnd, GWL_STYLE), LONG(WS_POPUP));
    SetWindowLongW(hwnd, GWL_EXSTYLE, WS_EX_TOOLWINDOW);
    EXPECT_EQ(GetWindowLongW(hwnd, GWL_EXSTYLE), LONG(WS_EX_TOOLWINDOW));

    struct Case {
        HWND hwnd;
        int nIndex;
        DWORD dwError;
    };
    const Case cases[] = {
        {hwnd, 4, ERROR_INVALID_INDEX},
        {hwnd, 2, ERROR_INVALID_INDEX},
        {hwnd, -100, ERROR_INVALID_INDEX},
        {reinterpret_cast<HWND>(0x999), GWL_USERDATA, ERROR_INVALID_WINDOW_HANDLE},
    };
    for (const Case &c : cases) {
        SetLastError(0);
        EXPECT_EQ(SetWindowLongW(c.hwnd, c.nIndex, 1), 0);
        EXPECT_EQ(GetLastError(), c.dwError);
        SetLastError(0);
        EXPECT_EQ(GetWindowLongW(c.hwnd, c.nIndex), 0);
        EXPECT_EQ(GetLastError(), c.dwError);
    }
}

TEST_F(WindowTest, DestructionTakesChildrenAndOwnedWindows)
{
    HWND hwnd = Create(u"parent");
    HWND hwndChild = Create(u"child", WS_CHILD | WS_VISIBLE, hwnd);
    HWND hwndOwned = Create(u"owned", WS_POPUP, hwnd);
    ASSERT_NE(hwndChild, nullptr);
    ASSERT_NE(hwndOwned, nullptr);
    EXPECT_EQ(GetWindow(hwnd, GW_CHILD), hwndChild);
    EXPECT_EQ(GetWindow(hwndOwned, GW_OWNER), hwnd);
    EXPECT_EQ(GetParent(hwndChild), hwnd);
    EXPECT_FALSE(IsWindowVisible(hwndChild)); // its parent is hidden
    ShowWindow(hwnd, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(hwndChild));

    g_log.clear();
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"destroy", "ncdestroy", "destroy", "destroy", "ncdestroy", "ncdestroy"}));
    for (HWND h : {hwnd, hwndChild, hwndOwned})
        EXPECT_FALSE(IsWindow(h));
    SetLastError(0);
    EXPECT_FALSE(DestroyWindow(hwnd));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));

    // WM_CLOSE's default is to destroy the window.
    HWND hwndClosed = Create();
    g_log.clear();
    SendMessageW(hwndClosed, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(hwndClosed));
    EXPECT_EQ(g_log, (std::vector<std::string>{"close", "destroy", "ncdestroy"}));
}

void CALLBACK CountingTimer(HWND, UINT uMsg, UINT_PTR, DWORD)
{
    g_log.push_back("timerproc");
}

TEST_F(WindowTest, PostedMessagesTimersAndQuitGoThroughTheQueue)
{
    HWND hwnd = Create();
    ASSERT_TRUE(PostMessageW(hwnd, WM_USER, 1, 2));
    ASSERT_TRUE(PostMessageW(nullptr, WM_USER + 5, 3, 4));
    ASSERT_TRUE(PostMessageW(hwnd, WM_USER + 2, 0, 0));

    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, UINT(WM_USER));
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 1, WM_USER + 10, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_USER + 5)); // the filter skips the first
    EXPECT_EQ(msg.hwnd, nullptr);
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.hwnd, hwnd);
    EXPECT_EQ(msg.wParam, WPARAM(1));
    g_log.clear();
    EXPECT_EQ(DispatchMessageW(&msg), 3);
    EXPECT_EQ(g_log, std::vector<std::string>{"1024"});
    ASSERT_EQ(GetMessageW(&msg, hwnd, 0, 0), TRUE);
    EXPECT_EQ(msg.message, UINT(WM_USER + 2));

    // A timer is a message once due; its procedure, when it has one, takes the dispatch.
    EXPECT_EQ(SetTimer(hwnd, 5, 10, nullptr), UINT_PTR(5));
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, UINT(WM_TIMER));
    EXPECT_EQ(msg.wParam, WPARAM(5));
    EXPECT_TRUE(KillTimer(hwnd, 5));
    SetLastError(0);
    EXPECT_FALSE(KillTimer(hwnd, 5));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    UINT_PTR id = SetTimer(nullptr, 0, 1, CountingTimer);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    g_log.clear();
    DispatchMessageW(&msg);
    EXPECT_EQ(g_log, std::vector<std::string>{"timerproc"});
    EXPECT_TRUE(KillTimer(nullptr, id));

    // WM_QUIT comes after what was posted before it.
    PostQuitMessage(9);
    PostMessageW(hwnd, WM_USER + 3, 0, 0);
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, UINT(WM_USER + 3));
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, UINT(WM_QUIT));
    EXPECT_EQ(msg.wParam, WPARAM(9));
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));

    // A destroyed window's timers stop.
    SetTimer(hwnd, 6, 1, nullptr);
    DestroyWindow(hwnd);
    usleep(5000);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

LRESULT ThreadProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_USER)
        return static_cast<LRESULT>(syscall(SYS_gettid));
    if (uMsg == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

TEST_F(WindowTest, MessagesSentToAnotherThreadRunOnIt)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ThreadProc;
    wc.lpszClassName = u"KptThreadWnd";
    ASSERT_NE(RegisterClassW(&wc), 0);
    std::atomic<HWND> hwnd{nullptr};
    std::atomic<DWORD> dwTid{0};
    std::thread worker([&] {
        dwTid = static_cast<DWORD>(syscall(SYS_gettid));
        hwnd = CreateWindowExW(0, u"KptThreadWnd", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0)
            DispatchMessageW(&msg);
    });
    while (hwnd.load() == nullptr)
        usleep(1000);
    EXPECT_EQ(SendMessageW(hwnd, WM_USER, 0, 0), LRESULT(dwTid.load()));
    SetLastError(0);
    EXPECT_FALSE(DestroyWindow(hwnd)); // only the owner thread destroys a window
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    SendMessageW(hwnd, WM_CLOSE, 0, 0); // runs DestroyWindow on the worker, which then quits
    worker.join();
    EXPECT_FALSE(IsWindow(hwnd));
    UnregisterClassW(u"KptThreadWnd", nullptr);
}

/* The top-level windows of every process, top first, as a walk with GetWindow finds them.
 * Other processes' windows come and go and change places during the walk (tests run side by
 * side): a walk that stands on a window as it is destroyed ends there, and one that meets a
 * window brought to the top again sees it twice or misses another.  The walk is taken again
 * until two in a row agree without a repeated window. */
std::vector<HWND> TopLevelWalk()
{
    std::vector<HWND> previous, walk;
    for (int nWalk = 0; nWalk < 100; ++nWalk) {
        walk.clear();
        for (HWND hwnd = GetWindow(nullptr, GW_HWNDFIRST); hwnd != nullptr && walk.size() < 4096;
             hwnd = GetWindow(hwnd, GW_HWNDNEXT))
            walk.push_back(hwnd);
        std::vector<HWND> sorted = walk;
        std::sort(sorted.begin(), sorted.end());
        const bool fRepeats = std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
        const bool fCut = !walk.empty() && !IsWindow(walk.back());
        if (!fRepeats && !fCut && walk == previous)
            break;
        previous = walk;
    }
    return walk;
}

/* The top-level windows of this process, top first. */
std::vector<HWND> OwnTopLevelWindows()
{
    std::vector<HWND> result;
    for (HWND hwnd : TopLevelWalk()) {
        DWORD dwPid = 0;
        GetWindowThreadProcessId(hwnd, &dwPid);
        if (dwPid == DWORD(getpid()))
            result.push_back(hwnd);
    }
    return result;
}

TEST_F(WindowTest, StackingForegroundAndRecordedCalls)
{
    HWND a = Create(u"a");
    HWND b = Create(u"b", WS_POPUP | WS_VISIBLE);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(OwnTopLevelWindows(), (std::vector<HWND>{b, a}));
    EXPECT_FALSE(IsWindowVisible(a));
    EXPECT_TRUE(IsWindowVisible(b));

    /* The ring of recorded calls is shared by every process on the device root, and ctest runs
     * the other cases meanwhile: it is not cleared here (that would take the calls another case
     * is about to look for), and this window's calls are picked out of all it keeps. */
    EXPECT_TRUE(SetForegroundWindow(a));
    /* The foreground is one for the whole device: another case's process may have brought its
     * own window forward since, but no other window of this process is. */
    HWND hwndForeground = GetForegroundWindow();
    DWORD dwForegroundPid = 0;
    GetWindowThreadProcessId(hwndForeground, &dwForegroundPid);
    EXPECT_TRUE(hwndForeground == a || dwForegroundPid != DWORD(getpid())) << hwndForeground;
    EXPECT_EQ(OwnTopLevelWindows(), (std::vector<HWND>{a, b}));
    EXPECT_TRUE(SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_EQ(OwnTopLevelWindows(), (std::vector<HWND>{b, a}));
    EXPECT_FALSE(ShowWindow(a, 13));
    EXPECT_TRUE(IsWindowVisible(a));
    EXPECT_TRUE(UpdateWindow(a));
    EXPECT_EQ(FindWindowW(u"KPTLOGGING", u"A"), a);
    EXPECT_EQ(FindWindowW(nullptr, u"b"), b);
    SetLastError(0);
    EXPECT_EQ(FindWindowW(u"KptLogging", u"c"), nullptr);

    KPCTL_WINDOWCALL calls[64];
    size_t n = KpCtl_GetWindowCalls(calls, 64);
    std::vector<std::pair<DWORD, LONG_PTR>> mine;
    for (size_t i = 0; i < n && i < 64; ++i) {
        if (calls[i].dwProcessId == DWORD(getpid()) && calls[i].hwnd == a)
            mine.emplace_back(calls[i].dwCall, calls[i].a);
    }
    EXPECT_EQ(mine, (std::vector<std::pair<DWORD, LONG_PTR>>{
                        {KPCTL_CALL_SETFOREGROUNDWINDOW, 0},
                        {KPCTL_CALL_SETWINDOWPOS, reinterpret_cast<LONG_PTR>(HWND_BOTTOM)},
                        {KPCTL_CALL_SHOWWINDOW, 13},
                        {KPCTL_CALL_UPDATEWINDOW, 0}}));

    // The shared table as a test inspects it.
    std::vector<KPCTL_WINDOWINFO> infos(KpCtl_GetTopLevelWindows(nullptr, 0) + 8);
    infos.resize(std::min(infos.size(), KpCtl_GetTopLevelWindows(infos.data(), infos.size())));
    auto it = std::find_if(infos.begin(), infos.end(), [&](const KPCTL_WINDOWINFO &i) { return i.hwnd == a; });
    ASSERT_NE(it, infos.end());
    EXPECT_EQ(it->dwProcessId, DWORD(getpid()));
    EXPECT_EQ(it->dwStyle, DWORD(WS_POPUP | WS_VISIBLE));
    EXPECT_EQ(std::u16string(it->szClass), u"KptLogging");
    EXPECT_EQ(std::u16string(it->szText), u"a");

    DestroyWindow(a);
    EXPECT_EQ(OwnTopLevelWindows(), std::vector<HWND>{b});
}

/* The single-instance search of a second process: the first visible "KV7Wnd" of that process,
 * through its owner when it has one, on a walk that other tests' processes do not disturb. */
HWND FindInstanceWindow(DWORD dwPid)
{
    for (HWND hwnd : TopLevelWalk()) {
        DWORD dwOwnerPid = 0;
        GetWindowThreadProcessId(hwnd, &dwOwnerPid);
        if (dwOwnerPid != dwPid)
            continue;
        HWND hwndMain = GetWindow(hwnd, GW_OWNER) != nullptr ? GetWindow(hwnd, GW_OWNER) : hwnd;
        WCHAR sz[262];
        if (IsWindowVisible(hwndMain) && GetClassNameW(hwndMain, sz, 262) > 0 && _wcsicmp(sz, u"kv7wnd") == 0)
            return hwndMain;
    }
    return nullptr;
}

TEST_F(WindowTest, TwoProcessesSeeEachOthersTopLevelWindows)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"KV7Wnd";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND hwndMine = CreateWindowExW(0, u"KV7Wnd", u"Premier", WS_POPUP | WS_VISIBLE, 0, 0, 1, 1, nullptr, nullptr,
                                    nullptr, nullptr);
    ASSERT_NE(hwndMine, nullptr);

    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The second process: it finds the first one's window, and shows its own.  Only the
        // first process holds the pipes' other ends, so that this one ends when that one does,
        // even after a failed case, and leaves no visible window of a live process behind.
        close(toChild[1]);
        close(toParent[0]);
        int status = FindInstanceWindow(DWORD(getppid())) == hwndMine ? 0 : 1;
        HWND hwndHidden = CreateWindowExW(0, u"KV7Wnd", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        HWND hwndOwner = CreateWindowExW(0, u"KV7Wnd", u"Second", WS_POPUP | WS_VISIBLE, 0, 0, 1, 1, nullptr, nullptr,
                                         nullptr, nullptr);
        HWND hwndOwned = CreateWindowExW(0, u"KV7Wnd", u"", WS_POPUP, 0, 0, 1, 1, hwndOwner, nullptr, nullptr,
                                         nullptr);
        if (hwndHidden == nullptr || hwndOwner == nullptr || hwndOwned == nullptr)
            status |= 2;
        SetForegroundWindow(hwndMine);
        char c = static_cast<char>(status);
        ssize_t n = write(toParent[1], &c, 1);
        n = read(toChild[0], &c, 1); // held until the first process has looked
        _exit(n == 1 ? 0 : 3); // its windows are never destroyed: the table must drop them
    }
    close(toParent[1]);
    close(toChild[0]);
    char c = 9;
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    EXPECT_EQ(c, 0);

    // The second process brought this one's window forward.
    KPCTL_WINDOWCALL calls[64];
    size_t cCalls = KpCtl_GetWindowCalls(calls, 64);
    bool fBroughtForward = false;
    for (size_t i = 0; i < cCalls && i < 64; ++i)
        fBroughtForward |= calls[i].dwProcessId == DWORD(pid) && calls[i].hwnd == hwndMine &&
                           calls[i].dwCall == KPCTL_CALL_SETFOREGROUNDWINDOW;
    EXPECT_TRUE(fBroughtForward);
    HWND hwndOther = FindInstanceWindow(DWORD(pid));
    ASSERT_NE(hwndOther, nullptr);
    WCHAR sz[32];
    EXPECT_EQ(GetWindowTextW(hwndOther, sz, 32), 6);
    EXPECT_EQ(std::u16string(sz), u"Second");
    EXPECT_EQ(GetWindowLongW(hwndOther, GWL_STYLE), LONG(WS_POPUP | WS_VISIBLE));
    EXPECT_EQ(FindWindowW(u"kv7wnd", u"second"), hwndOther);
    SetLastError(0);
    EXPECT_EQ(SendMessageW(hwndOther, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    SetLastError(0);
    EXPECT_FALSE(DestroyWindow(hwndOther));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(SetForegroundWindow(hwndOther));
    EXPECT_TRUE(SetWindowPos(hwndOther, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_TRUE(ShowWindow(hwndOther, 13));
    bool fMineSeen = false;
    for (HWND hwnd = GetWindow(nullptr, GW_HWNDFIRST); hwnd != nullptr && hwnd != hwndOther;
         hwnd = GetWindow(hwnd, GW_HWNDNEXT))
        fMineSeen |= hwnd == hwndMine;
    EXPECT_FALSE(fMineSeen); // the other window now lies above this one

    ASSERT_EQ(write(toChild[1], &c, 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(toParent[0]);
    close(toChild[1]);

    // The dead process's windows are gone for everyone.
    EXPECT_FALSE(IsWindow(hwndOther));
    EXPECT_EQ(FindInstanceWindow(DWORD(pid)), nullptr);
    EXPECT_EQ(FindWindowW(u"KV7Wnd", u"Second"), nullptr);
    EXPECT_EQ(FindWindowW(u"KV7Wnd", u"Premier"), hwndMine);
    DestroyWindow(hwndMine);
    UnregisterClassW(u"KV7Wnd", nullptr);
}

/* The window table's name in /dev/shm for the current device root: FNV-1a of the root. */
std::string WindowTablePath()
{
    char szRoot[4096] = {};
    KpCtl_GetDeviceRoot(szRoot, sizeof szRoot);
    uint64_t hash = 1469598103934665603ull;
    for (const char *p = szRoot; *p != 0; ++p)
        hash = (hash ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
    char sz[128];
    snprintf(sz, sizeof sz, "/dev/shm/kp-windows-%u-%016llx", static_cast<unsigned>(getuid()),
             static_cast<unsigned long long>(hash));
    return sz;
}

/* Whether the table lists a top-level window of the process (that window, if hwnd is given). */
bool ListsWindowOf(DWORD dwPid, HWND hwnd)
{
    KPCTL_WINDOWINFO info[64];
    size_t c = KpCtl_GetTopLevelWindows(info, 64);
    for (size_t i = 0; i < c && i < 64; ++i) {
        if (info[i].dwProcessId == dwPid && (hwnd == nullptr || info[i].hwnd == hwnd))
            return true;
    }
    return false;
}

/* The first process on a fresh device root: it and a second process share one table while both
 * live; the second one's ending leaves the table in place.  Answers 0 when all held, and sends
 * the table's path on fd. */
int FirstOnFreshRoot(const char *pszRoot, int fd)
{
    if (!KpCtl_SetDeviceRoot(pszRoot))
        return 1;
    std::string path = WindowTablePath();
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"KptTable";
    RegisterClassW(&wc);
    HWND hwndFirst = CreateWindowExW(0, u"KptTable", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (hwndFirst == nullptr || access(path.c_str(), F_OK) != 0)
        return 2;
    int toSecond[2], toFirst[2];
    if (pipe(toSecond) != 0 || pipe(toFirst) != 0)
        return 3;
    pid_t pid = fork();
    if (pid < 0)
        return 3;
    if (pid == 0) {
        close(toSecond[1]);
        close(toFirst[0]);
        char c = ListsWindowOf(DWORD(getppid()), hwndFirst) ? 0 : 1;
        if (CreateWindowExW(0, u"KptTable", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr) == nullptr)
            c |= 2;
        if (write(toFirst[1], &c, 1) != 1 || read(toSecond[0], &c, 1) != 1)
            _exit(4);
        exit(0); // the normal ending, with its exit handlers: not the last user, so no unlinking
    }
    close(toSecond[0]);
    close(toFirst[1]);
    char c = 9;
    int status = read(toFirst[0], &c, 1) == 1 ? c : 9;
    if (!ListsWindowOf(DWORD(pid), nullptr))
        status |= 16; // the second process's window is seen while it lives
    if (write(toSecond[1], &c, 1) != 1)
        status |= 32;
    int childStatus = 0;
    if (waitpid(pid, &childStatus, 0) != pid || !WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0)
        status |= 64;
    if (access(path.c_str(), F_OK) != 0 || !ListsWindowOf(GetCurrentProcessId(), hwndFirst))
        status |= 128; // still here for the first process
    std::string line = path + "\n";
    if (write(fd, line.data(), line.size()) != ssize_t(line.size()))
        status |= 256;
    DestroyWindow(hwndFirst);
    return status;
}

/* Every device root has its table; the last process that used one removes it, so that roots
 * made per test do not fill /dev/shm. */
TEST(WindowTableTest, SharedWhileTwoProcessesLiveAndGoneAfterTheLast)
{
    char szRoot[] = "/tmp/kpt_wtable_XXXXXX";
    ASSERT_NE(mkdtemp(szRoot), nullptr);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        int status = FirstOnFreshRoot(szRoot, fds[1]);
        exit(status > 255 ? 255 : status); // exit handlers run: this is the table's last user
    }
    close(fds[1]);
    std::string path;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        path += c;
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_FALSE(path.empty());
    EXPECT_NE(access(path.c_str(), F_OK), 0) << path;
    rmdir(szRoot);
}

/* The hand-over slot of window creation: a value per thread, null again after reallocation. */
TEST(ThreadSlotTest, ValuesPerThreadAndFreshAfterReallocation)
{
    DWORD dwIndex = TlsAlloc();
    ASSERT_NE(dwIndex, TLS_OUT_OF_INDEXES);
    int a = 0, b = 0;
    SetLastError(5);
    EXPECT_EQ(TlsGetValue(dwIndex), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    ASSERT_TRUE(TlsSetValue(dwIndex, &a));
    std::thread other([&] {
        EXPECT_EQ(TlsGetValue(dwIndex), nullptr);
        TlsSetValue(dwIndex, &b);
        EXPECT_EQ(TlsGetValue(dwIndex), &b);
    });
    other.join();
    EXPECT_EQ(TlsGetValue(dwIndex), &a);
    ASSERT_TRUE(TlsFree(dwIndex));
    for (DWORD dwBad : {dwIndex, DWORD(64), TLS_OUT_OF_INDEXES}) {
        SetLastError(0);
        EXPECT_FALSE(TlsFree(dwBad));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        SetLastError(0);
        EXPECT_FALSE(TlsSetValue(dwBad, &a));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
    DWORD dwAgain = TlsAlloc();
    ASSERT_NE(dwAgain, TLS_OUT_OF_INDEXES);
    if (dwAgain == dwIndex) {
        EXPECT_EQ(TlsGetValue(dwAgain), nullptr);
    }
    TlsFree(dwAgain);
}

} // namespace
