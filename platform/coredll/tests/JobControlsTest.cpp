/*
 * What a modal job window leans on: threads created suspended (never run when closed first,
 * exit code 259 while running), the progress bar's range, position and position log, window
 * enabling, and the shell's hand-over of package files to the package installer.
 */
#include "helpers/ChildProcess.h"

#include <gtest/gtest.h>
#include <kpctl.h>
#include <windows.h>

#include <atomic>
#include <fstream>
#include <vector>

namespace {

// Exercises thread creation and resumption, the progress bar, window enabling, the shell's file
// launch and random bytes. The thread test shares two atomics with its worker: gnRuns tells the
// test that the worker has started, and gbRelease holds the worker in its loop until the test lets
// it go. The progress and shell tests clear a KpCtl log first, make their calls, then read the log
// back. The shell test also swaps the device root and must put the old one back.
std::atomic<int> gnRuns{0};
std::atomic<bool> gbRelease{false};

// Counts its start, then stays alive until gbRelease is set, so the test can look at a running
// thread. Its parameter comes back as the exit code.
DWORD Worker(LPVOID pv)
{
    ++gnRuns;
    while (!gbRelease)
        Sleep(1);
    return static_cast<DWORD>(reinterpret_cast<uintptr_t>(pv));
}

TEST(JobControls, ThreadsCreatedSuspended)
{
    gnRuns = 0;
    gbRelease = false;
    // The exit code expected at the end is this parameter, a value with its top bit set.
    HANDLE h = CreateThread(nullptr, 0, Worker, reinterpret_cast<LPVOID>(uintptr_t{0x80010001u}), CREATE_SUSPENDED,
                            nullptr);
    ASSERT_NE(h, nullptr);
    // The timeout shows the thread has not ended; the zero in gnRuns shows it has not even begun.
    EXPECT_EQ(WaitForSingleObject(h, 30), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(gnRuns.load(), 0);
    DWORD dwCode = 0;
    EXPECT_TRUE(GetExitCodeThread(h, &dwCode));
    EXPECT_EQ(dwCode, static_cast<DWORD>(STILL_ACTIVE));
    // ResumeThread returns the suspend count from before the call: 1 for the suspended thread,
    // then 0 once it is running.
    EXPECT_EQ(ResumeThread(h), 1u);
    EXPECT_EQ(ResumeThread(h), 0u);
    // Without this wait, the next exit code query could still meet a thread that has not entered
    // Worker.
    while (gnRuns.load() == 0)
        Sleep(1);
    EXPECT_TRUE(GetExitCodeThread(h, &dwCode));
    EXPECT_EQ(dwCode, static_cast<DWORD>(STILL_ACTIVE));
    // Must come before the infinite wait, which would otherwise never return.
    gbRelease = true;
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(GetExitCodeThread(h, &dwCode));
    EXPECT_EQ(dwCode, 0x80010001u);
    EXPECT_TRUE(CloseHandle(h));

    /* Closed before it was resumed: it never runs. */
    gnRuns = 0;
    // gbRelease is still true here, so a worker started by mistake would count itself and return
    // at once.
    HANDLE hNever = CreateThread(nullptr, 0, Worker, nullptr, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(hNever, nullptr);
    EXPECT_TRUE(CloseHandle(hNever));
    Sleep(50);
    EXPECT_EQ(gnRuns.load(), 0);
    EXPECT_EQ(ResumeThread(hNever), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(JobControls, ProgressBarAndEnabling)
{
    InitCommonControls();
    KpCtl_ClearProgressPositions();
    HWND hwnd = CreateWindowExW(0, PROGRESS_CLASSW, u"", WS_VISIBLE | PBS_SMOOTH, 0, 0, 100, 20, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    // The low word is the lower limit and the high word the upper one: 10 and 50.
    SendMessageW(hwnd, PBM_SETRANGE, 0, static_cast<LPARAM>(10 | (50 << 16)));
    const UINT uGetRange = WM_USER + 7; /* the low end with wParam TRUE, the high end with FALSE */
    EXPECT_EQ(SendMessageW(hwnd, uGetRange, TRUE, 0), 10);
    EXPECT_EQ(SendMessageW(hwnd, uGetRange, FALSE, 0), 50);
    // Positions outside the range are clamped when read back: 1 gives 10 and 80 gives 50.
    struct {
        int nSet, nGot;
    } rows[] = {{1, 10}, {20, 20}, {80, 50}, {50, 50}};
    for (const auto &r : rows) {
        SendMessageW(hwnd, PBM_SETPOS, static_cast<WPARAM>(r.nSet), 0);
        EXPECT_EQ(SendMessageW(hwnd, PBM_GETPOS, 0, 0), r.nGot) << r.nSet;
    }
    int positions[8];
    // The log holds the values as sent, one for each of the four rows: entry 2 is 80, though the
    // bar itself reported 50.
    ASSERT_EQ(KpCtl_GetProgressPositions(positions, 8), 4u);
    EXPECT_EQ(positions[2], 80);
    EXPECT_TRUE(IsWindowEnabled(hwnd));
    // EnableWindow answers whether the window was disabled before the call, hence FALSE here and
    // TRUE on enabling it again.
    EXPECT_FALSE(EnableWindow(hwnd, FALSE));
    EXPECT_FALSE(IsWindowEnabled(hwnd));
    EXPECT_TRUE(EnableWindow(hwnd, TRUE));
    EXPECT_TRUE(IsWindowEnabled(hwnd));
    HWND hButton = CreateWindowExW(0, u"BUTTON", u"OK", WS_CHILD, 0, 0, 80, 20, hwnd, nullptr, nullptr, nullptr);
    EXPECT_NE(hButton, nullptr);
    DestroyWindow(hwnd);
}

TEST(JobControls, ShellHandsPackagesToTheInstaller)
{
    std::string dir = kpt::MakeTempDir("kpt_shell");
    char szOld[4096];
    KpCtl_GetDeviceRoot(szOld, sizeof szOld);
    ASSERT_TRUE(KpCtl_SetDeviceRoot(dir.c_str()));
    std::ofstream(dir + "/pkg.CAB") << "x";
    std::ofstream(dir + "/notes.txt") << "x";
    KpCtl_ClearProcesses();
    struct {
        const char16_t *pszFile;
        DWORD dwError;
    } rows[] = {{u"\\missing.cab", ERROR_FILE_NOT_FOUND}, {u"\\notes.txt", ERROR_NO_ASSOCIATION}};
    // Both rows fail before any process start is logged, so the count below stays 0.
    for (const auto &r : rows) {
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.lpVerb = u"open";
        info.lpFile = r.pszFile;
        EXPECT_FALSE(ShellExecuteExW(&info));
        EXPECT_EQ(GetLastError(), r.dwError);
    }
    EXPECT_EQ(KpCtl_GetProcessCount(), 0u);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.lpVerb = u"open";
    // The upper-case extension is still recognised as a package.
    info.lpFile = u"\\pkg.CAB";
    ShellExecuteExW(&info); /* no installer in this device image: the start is logged all the same */
    ASSERT_EQ(KpCtl_GetProcessCount(), 1u);
    WCHAR szProgram[MAX_PATH], szCommand[512];
    DWORD dwPid = 0, dwError = 0;
    ASSERT_TRUE(KpCtl_GetProcess(0, szProgram, MAX_PATH, szCommand, 512, &dwPid, &dwError));
    EXPECT_EQ(std::u16string(szProgram), u"\\Windows\\pkginstall.exe");
    EXPECT_EQ(std::u16string(szCommand), u"install \"\\pkg.CAB\"");
    KpCtl_ClearProcesses();
    KpCtl_SetDeviceRoot(szOld);
    kpt::RemoveTree(dir);
}

TEST(JobControls, RandomBytes)
{
    uint8_t a[32] = {}, b[32] = {};
    ASSERT_TRUE(CeGenRandom(sizeof a, a));
    ASSERT_TRUE(CeGenRandom(sizeof b, b));
    // Buffers left at zero would compare equal and fail here; two equal random draws of 32 bytes
    // are not a practical concern.
    EXPECT_NE(memcmp(a, b, sizeof a), 0);
}

} // namespace
