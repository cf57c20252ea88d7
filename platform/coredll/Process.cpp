/*
 * Processes, time and memory probes: OpenProcess (a handle on a running process, which the
 * process-status library reads through GetProcessId), GetCurrentProcessId, Sleep,
 * GetTickCount and IsBadReadPtr.
 */
#include "HandleTable.h"
#include "TestClock.h"
#include "kpctl.h"

#include <sched.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <new>

namespace {

struct ProcessObject : kp::KernelObject {
    explicit ProcessObject(DWORD dwPid) : KernelObject(kp::HandleKind::Process), pid(dwPid) {}
    DWORD pid;
};

} // namespace

extern "C" HANDLE OpenProcess(DWORD, BOOL, DWORD dwProcessId)
{
    char szProc[32];
    snprintf(szProc, sizeof szProc, "/proc/%u", dwProcessId);
    struct stat st;
    if (dwProcessId == 0 || stat(szProc, &st) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER); // the device's answer for an id that runs nothing
        return nullptr;
    }
    try {
        return kp::AddHandle(std::make_shared<ProcessObject>(dwProcessId));
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

extern "C" DWORD GetProcessId(HANDLE hProcess)
{
    auto process = kp::LookupAs<ProcessObject>(hProcess, kp::HandleKind::Process);
    return process == nullptr ? 0 : process->pid;
}

extern "C" DWORD GetCurrentProcessId(void)
{
    return static_cast<DWORD>(getpid());
}

extern "C" void Sleep(DWORD dwMilliseconds)
{
    if (kp::TestClockSleep(dwMilliseconds)) {
        // A pause that no longer waits leaves a trace, so a test of another process sees it.
        char16_t szLine[32];
        _snwprintf(szLine, 32, u"Sleep(%u)\r\n", static_cast<unsigned>(dwMilliseconds));
        OutputDebugStringW(szLine);
        return;
    }
    if (dwMilliseconds == 0) { // the rest of the time slice goes to another thread
        sched_yield();
        return;
    }
    struct timespec ts;
    ts.tv_sec = dwMilliseconds / 1000;
    ts.tv_nsec = static_cast<long>(dwMilliseconds % 1000) * 1000000;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

namespace {
std::atomic<bool> g_fTicksPinned{false};
std::atomic<DWORD> g_dwPinnedTicks{0};
} // namespace

extern "C" void KpCtl_SetTickCount(DWORD dwTicks)
{
    g_dwPinnedTicks = dwTicks;
    g_fTicksPinned = true;
}

extern "C" void KpCtl_ReleaseTickCount(void) { g_fTicksPinned = false; }

extern "C" DWORD GetTickCount(void)
{
    DWORD dwTestTicks = 0;
    if (kp::TestClockTicks(&dwTestTicks))
        return dwTestTicks;
    if (g_fTicksPinned)
        return g_dwPinnedTicks;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
    return static_cast<DWORD>(ms); // wraps after 49.7 days, as on the device
}

extern "C" BOOL IsBadReadPtr(const void *pv, UINT_PTR cb)
{
    // The kernel reads one byte of every page of the range on our behalf: an unmapped or
    // unreadable page fails with EFAULT instead of faulting the caller.
    if (cb == 0)
        return FALSE;
    if (pv == nullptr)
        return TRUE;
    const uintptr_t uPage = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    uintptr_t uStart = reinterpret_cast<uintptr_t>(pv);
    uintptr_t uLast = uStart + (cb - 1);
    if (uLast < uStart)
        return TRUE;
    for (uintptr_t u = uStart;; u = (u | (uPage - 1)) + 1) {
        char b;
        struct iovec local = {&b, 1};
        struct iovec remote = {reinterpret_cast<void *>(u), 1};
        if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != 1)
            return TRUE;
        if ((u | (uPage - 1)) >= uLast)
            break;
    }
    return FALSE;
}
