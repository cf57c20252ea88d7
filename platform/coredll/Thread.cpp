/*
 * Threads (CreateThread, ResumeThread, GetExitCodeThread, and WaitForSingleObject through the
 * waitable handle kind) and the system's random generator (CeGenRandom).
 *
 * A thread created suspended parks on a condition until it is resumed; when its last handle
 * goes before that, it is told to leave without running its routine, so a job that was never
 * started costs nothing.  The thread holds its own reference to the shared state, so closing
 * the handle of a running thread lets it run to its end.
 */
#include "HandleTable.h"
#include "NamedObjects.h"

#include <sys/random.h>

#include <cerrno>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace {

// State shared by a thread's handle object and the thread itself, each through its own shared_ptr,
// so it lasts until both are gone. Once the thread has started, the flags, exit code and suspend
// count are touched only under the lock.
struct ThreadState {
    std::mutex lock;
    // Serves both the parked thread, waiting to be resumed, and callers waiting for the end, so
    // changes use notify_all; notify_one could wake the wrong one.
    std::condition_variable changed;
    bool bResumed = false;
    bool bAbandoned = false;
    bool bDone = false;
    DWORD dwExitCode = STILL_ACTIVE;
    DWORD dwSuspendCount = 0;
    LPTHREAD_START_ROUTINE pfnStart = nullptr;
    LPVOID pvParameter = nullptr;
};

class ThreadObject : public kp::WaitableObject {
public:
    explicit ThreadObject(std::shared_ptr<ThreadState> state) : m_state(std::move(state)) {}
    ~ThreadObject() override
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        if (!m_state->bResumed) {
            m_state->bAbandoned = true;
            m_state->changed.notify_all();
        }
    }
    DWORD Wait(DWORD dwMilliseconds) override
    {
        std::unique_lock<std::mutex> guard(m_state->lock);
        auto done = [this] { return m_state->bDone; };
        // INFINITE is 0xFFFFFFFF, which wait_for would take as a finite timeout of about 49.7
        // days.
        if (dwMilliseconds == INFINITE) {
            m_state->changed.wait(guard, done);
            return WAIT_OBJECT_0;
        }
        // A timeout of 0 just polls. bDone is never cleared, so waits after the end succeed at
        // once.
        return m_state->changed.wait_for(guard, std::chrono::milliseconds(dwMilliseconds), done) ? WAIT_OBJECT_0
                                                                                                 : WAIT_TIMEOUT;
    }
    std::shared_ptr<ThreadState> State() const { return m_state; }

private:
    std::shared_ptr<ThreadState> m_state;
};

void RunThread(std::shared_ptr<ThreadState> state)
{
    {
        std::unique_lock<std::mutex> guard(state->lock);
        state->changed.wait(guard, [&] { return state->bResumed || state->bAbandoned; });
        if (!state->bResumed) {
            state->bDone = true;
            state->changed.notify_all();
            return;
        }
    }
    // Runs without the lock; otherwise a routine querying its own handle would deadlock, and timed
    // waits could not return on time.
    DWORD dwExit = state->pfnStart(state->pvParameter);
    std::lock_guard<std::mutex> guard(state->lock);
    // Stored under the same lock as bDone, so whoever sees the thread finished also reads its
    // final code.
    state->dwExitCode = dwExit;
    state->bDone = true;
    state->changed.notify_all();
}

std::shared_ptr<ThreadObject> LookupThread(HANDLE h)
{
    auto waitable = kp::LookupAs<kp::WaitableObject>(h, kp::kHandleWaitable);
    // Other kinds of object can share the waitable handle kind, so the cast picks out threads. A
    // null lookup stays null and ends in the same error.
    auto thread = std::dynamic_pointer_cast<ThreadObject>(waitable);
    if (!thread)
        SetLastError(ERROR_INVALID_HANDLE);
    return thread;
}

} // namespace

extern "C" HANDLE CreateThread(LPSECURITY_ATTRIBUTES psa, SIZE_T cbStack, LPTHREAD_START_ROUTINE pfnStart,
                               LPVOID pvParameter, DWORD dwCreationFlags, LPDWORD pdwThreadId)
{
    (void)psa;
    (void)cbStack;
    if (!pfnStart) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<ThreadState> state;
    std::shared_ptr<ThreadObject> object;
    try {
        state = std::make_shared<ThreadState>();
        object = std::make_shared<ThreadObject>(state);
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // No lock is needed here: the thread starts further down, and its start makes these writes
    // visible to it.
    state->pfnStart = pfnStart;
    state->pvParameter = pvParameter;
    state->bResumed = (dwCreationFlags & CREATE_SUSPENDED) == 0;
    state->dwSuspendCount = state->bResumed ? 0 : 1;
    HANDLE h = kp::AddHandle(object);
    if (!h)
        return nullptr;
    try {
        // Detached because nobody joins; waiters rely on bDone. A suspended thread is also started
        // here and parks inside RunThread.
        std::thread(RunThread, state).detach();
    } catch (const std::exception &) {
        object.reset();
        kp::RemoveHandle(h, nullptr);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (pdwThreadId)
        *pdwThreadId = static_cast<DWORD>(reinterpret_cast<uintptr_t>(h));
    return h;
}

extern "C" DWORD ResumeThread(HANDLE hThread)
{
    auto thread = LookupThread(hThread);
    if (!thread)
        return 0xFFFFFFFFu;
    auto state = thread->State();
    // Declared after thread and state, so it unlocks first. If thread holds the last reference,
    // its destructor takes this same lock.
    std::lock_guard<std::mutex> guard(state->lock);
    DWORD dwPrevious = state->dwSuspendCount;
    // A thread created suspended has count 1: the first call returns 1 and releases it, a second
    // returns 0 and changes nothing.
    if (dwPrevious > 0 && --state->dwSuspendCount == 0) {
        state->bResumed = true;
        state->changed.notify_all();
    }
    return dwPrevious;
}

extern "C" BOOL GetExitCodeThread(HANDLE hThread, LPDWORD pdwExitCode)
{
    auto thread = LookupThread(hThread);
    if (!thread)
        return FALSE;
    if (!pdwExitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto state = thread->State();
    // Until the routine returns, the code read here is STILL_ACTIVE.
    std::lock_guard<std::mutex> guard(state->lock);
    *pdwExitCode = state->dwExitCode;
    return TRUE;
}

extern "C" BOOL CeGenRandom(DWORD cbLength, LPBYTE pbBuffer)
{
    // A null buffer is accepted with length 0; the loop is then skipped and the call succeeds.
    if (!pbBuffer && cbLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    size_t done = 0;
    while (done < cbLength) {
        // getrandom may deliver less than asked: if 256 of 1000 bytes arrive, the next pass
        // requests 744 at offset 256.
        ssize_t n = getrandom(pbBuffer + done, cbLength - done, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            SetLastError(ERROR_GEN_FAILURE);
            return FALSE;
        }
        done += static_cast<size_t>(n);
    }
    return TRUE;
}
