/*
 * The test clock (see TestClock.h).  $KP_CLOCK holds "<ticks>" or "<ticks>,<Unix seconds>"
 * and pins the clock from the process's first reading; a malformed value is ignored.
 */
#include "TestClock.h"

#include "kpctl.h"

#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

// One lock guards every field, so a reader never sees the ticks moved on without the Unix time,
// which a pause advances by the same amount.
struct TestClock {
    std::mutex lock;
    bool bPinned = false;
    DWORD dwTicks = 0;
    INT64 nUnixMs = 0;
    std::vector<DWORD> sleeps;
};

TestClock &Clock()
{
    // Initialised once, even with threads racing here, so a later change to KP_CLOCK has no
    // effect.
    static TestClock *pClock = [] {
        TestClock *p = new TestClock; // never freed: other modules may read the clock at exit
        const char *psz = getenv("KP_CLOCK");
        if (psz != nullptr && *psz != 0) {
            char *pEnd = nullptr;
            const unsigned long long ticks = strtoull(psz, &pEnd, 10);
            long long seconds = 0;
            bool bOk = pEnd != psz;
            if (bOk && *pEnd == ',') {
                const char *pStart = pEnd + 1;
                seconds = strtoll(pStart, &pEnd, 10);
                bOk = pEnd != pStart;
            }
            // Anything left over rejects the whole value: "500,7" pins 500 ticks and 7000 ms,
            // while "500,7x" and "500," leave the clock unpinned.
            if (bOk && *pEnd == 0) {
                p->bPinned = true;
                p->dwTicks = static_cast<DWORD>(ticks);
                p->nUnixMs = seconds * 1000;
            }
        }
        return p;
    }();
    return *pClock;
}

} // namespace

namespace kp {

bool TestClockTicks(DWORD *pdwTicks)
{
    TestClock &c = Clock();
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.bPinned)
        *pdwTicks = c.dwTicks;
    return c.bPinned;
}

bool TestClockNow(struct timespec *pts)
{
    TestClock &c = Clock();
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.bPinned) {
        INT64 ms = c.nUnixMs;
        // Rounds down, not toward zero, so that tv_nsec stays non-negative before 1970: -1 ms
        // gives (-1 - 999) / 1000 = -1 second and 999000000 ns.
        pts->tv_sec = static_cast<time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
        pts->tv_nsec = static_cast<long>((ms - static_cast<INT64>(pts->tv_sec) * 1000) * 1000000);
    }
    return c.bPinned;
}

bool TestClockSleep(DWORD dwMilliseconds)
{
    TestClock &c = Clock();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!c.bPinned)
        return false;
    c.dwTicks += dwMilliseconds; // wraps as the device's tick count does
    c.nUnixMs += dwMilliseconds;
    // Bounds the record: past 4096 pauses the clock still advances, but the list and the count
    // from KpCtl_GetSleeps stop growing.
    if (c.sleeps.size() < 4096)
        c.sleeps.push_back(dwMilliseconds);
    return true;
}

} // namespace kp

extern "C" void KpCtl_SetTestClock(DWORD dwTicks, INT64 nUnixSeconds)
{
    TestClock &c = Clock();
    std::lock_guard<std::mutex> guard(c.lock);
    c.bPinned = true;
    c.dwTicks = dwTicks;
    c.nUnixMs = nUnixSeconds * 1000;
    c.sleeps.clear();
}

// Clears the flag but leaves the ticks and time in place; they go unread until KpCtl_SetTestClock
// overwrites them.
extern "C" void KpCtl_ReleaseTestClock(void)
{
    TestClock &c = Clock();
    std::lock_guard<std::mutex> guard(c.lock);
    c.bPinned = false;
    c.sleeps.clear();
}

extern "C" size_t KpCtl_GetSleeps(DWORD *pdwSleeps, size_t cMax)
{
    TestClock &c = Clock();
    std::lock_guard<std::mutex> guard(c.lock);
    // A null buffer copies nothing, and the result is the full count even when cMax is smaller, so
    // a caller can ask for the size first.
    for (size_t i = 0; i < cMax && i < c.sleeps.size() && pdwSleeps != nullptr; ++i)
        pdwSleeps[i] = c.sleeps[i];
    return c.sleeps.size();
}

extern "C" void KpCtl_ClearSleeps(void)
{
    TestClock &c = Clock();
    std::lock_guard<std::mutex> guard(c.lock);
    c.sleeps.clear();
}
