/*
 * A stand-in for the framework's module 8 as the test runner meets it: "FinPilotX", called
 * before every test event and as a test finishes, only counts its calls; "KpStd_PilotCalls"
 * answers the count (and resets it when asked).  The variant built without KP_PILOT_EXPORT
 * lacks "FinPilotX", as an older module would.
 */
#include "windows.h"

#include <atomic>

namespace {

std::atomic<long> g_nCalls{0};

} // namespace

#ifdef KP_PILOT_EXPORT
KP_EXPORT void FinPilotX() { ++g_nCalls; }
#endif

KP_EXPORT long KpStd_PilotCalls(BOOL bReset)
{
    return bReset ? g_nCalls.exchange(0) : g_nCalls.load();
}

KP_EXPORT BOOL DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
