/*
 * The test clock: a clock that tests pin (KpCtl_SetTestClock, or $KP_CLOCK for a child
 * process) so that time-outs and retries run at once and repeatably.  While it is pinned,
 * GetTickCount and the time-of-day functions answer from it, and Sleep advances it instead of
 * waiting and records each pause.
 */
#ifndef KP_COREDLL_TESTCLOCK_H
#define KP_COREDLL_TESTCLOCK_H

#include <windows.h>

#include <ctime>

namespace kp {

/* True while the test clock is pinned; then the out value is its reading. */
bool TestClockTicks(DWORD *pdwTicks);
bool TestClockNow(struct timespec *pts);
/* True when the clock is pinned: the pause is recorded and the clock advanced. */
bool TestClockSleep(DWORD dwMilliseconds);

} // namespace kp

#endif /* KP_COREDLL_TESTCLOCK_H */
