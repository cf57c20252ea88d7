/*
 * Thread-local slots: TlsAlloc, TlsFree, TlsGetValue and TlsSetValue.
 *
 * The window code of the launcher hands the object being created to its window procedure
 * through such a slot, because the first messages of a window arrive inside CreateWindowExW,
 * before the creator knows the window's handle.  The device offers 64 slots per process.  A
 * freed slot must read as null in every thread when it is allocated again, so each slot
 * carries a generation and a thread's value counts only when it was stored under the slot's
 * current generation.
 */
#include <windows.h>

#include <atomic>
#include <mutex>

namespace {

const DWORD kSlots = 64;

struct ThreadValue {
    uint64_t generation;
    LPVOID pv;
};

std::mutex g_mutexSlots;
bool g_fUsed[kSlots];                         // guarded by g_mutexSlots
std::atomic<uint64_t> g_generation[kSlots];   // bumped at every allocation
thread_local ThreadValue tls_values[kSlots];

bool IsAllocated(DWORD dwIndex)
{
    if (dwIndex >= kSlots)
        return false;
    std::lock_guard<std::mutex> lock(g_mutexSlots);
    return g_fUsed[dwIndex];
}

} // namespace

extern "C" DWORD TlsAlloc(void)
{
    std::lock_guard<std::mutex> lock(g_mutexSlots);
    for (DWORD i = 0; i < kSlots; ++i) {
        if (!g_fUsed[i]) {
            g_fUsed[i] = true;
            ++g_generation[i];
            return i;
        }
    }
    SetLastError(ERROR_NO_MORE_ITEMS);
    return TLS_OUT_OF_INDEXES;
}

extern "C" BOOL TlsFree(DWORD dwTlsIndex)
{
    std::lock_guard<std::mutex> lock(g_mutexSlots);
    if (dwTlsIndex >= kSlots || !g_fUsed[dwTlsIndex]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    g_fUsed[dwTlsIndex] = false;
    return TRUE;
}

/* A null answer is ambiguous, so success clears the last error, as on the device. */
extern "C" LPVOID TlsGetValue(DWORD dwTlsIndex)
{
    if (!IsAllocated(dwTlsIndex)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    const ThreadValue &value = tls_values[dwTlsIndex];
    return value.generation == g_generation[dwTlsIndex].load() ? value.pv : nullptr;
}

extern "C" BOOL TlsSetValue(DWORD dwTlsIndex, LPVOID pvValue)
{
    if (!IsAllocated(dwTlsIndex)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    tls_values[dwTlsIndex] = ThreadValue{g_generation[dwTlsIndex].load(), pvValue};
    return TRUE;
}
