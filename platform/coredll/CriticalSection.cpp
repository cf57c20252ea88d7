/*
 * Critical sections: the device's recursive lock, kept inside the caller's CRITICAL_SECTION
 * storage, so that a critical section needs no allocation and cannot fail to initialise, as
 * the callers expect.
 *
 * Callers such as the block pool take their critical section on every call, nearly always
 * without contention, so the uncontended path is what counts: entering is one compare-and-swap
 * on a lock word and leaving one exchange, with the owner and the recursion count kept next to
 * it.  While the process has a single thread (the C library's own flag says so, and only this
 * thread could change that by starting another), nobody else can look at the lock word, so it
 * is set and cleared with plain stores, as the C library does for its own locks; a thread
 * started later sees those stores through the thread start.  Only a thread that finds the
 * section taken goes further: it spins briefly, then sleeps on the lock word (a futex) until
 * the owner leaves.
 *
 * The lock word follows the classic three-state futex mutex: 0 free, 1 taken, 2 taken with
 * sleepers (so that leaving wakes one only when somebody may sleep).  The owner is the
 * identity of the entering thread; only the owner reads its own identity back, so a
 * relaxed owner field is enough to recognise a recursive entry.  A leave by a thread that does
 * not own the section changes nothing, as with an error-checking recursive mutex.
 */
#include <windows.h>

#include <linux/futex.h>
#include <pthread.h>
#include <sys/single_threaded.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <new>

namespace {

enum : int {
    kFree = 0,
    kTaken = 1,
    kTakenWithSleepers = 2,
};

/* How often a thread that finds the section taken looks again before it sleeps: long enough
 * for a short section on another core to end, short enough not to waste a shared machine. */
constexpr int kSpins = 100;

struct CXSectionState {
    std::atomic<int> nLock;
    int nRecursion;                /* entries of the owner; touched by the owner only */
    std::atomic<uintptr_t> uOwner; /* 0 when free */
};

static_assert(sizeof(CXSectionState) <= sizeof(CRITICAL_SECTION::opaque),
              "the section's state must fit the storage of CRITICAL_SECTION");
static_assert(alignof(CXSectionState) <= alignof(CRITICAL_SECTION),
              "CRITICAL_SECTION must be aligned for the section's state");
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<uintptr_t>::is_always_lock_free,
              "the lock word must be a plain machine word");

CXSectionState *StateOf(LPCRITICAL_SECTION pcs)
{
    return std::launder(reinterpret_cast<CXSectionState *>(pcs->opaque));
}

/* A hint to the processor that this is a spin-wait loop. */
inline void Pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

/* The calling thread's identity: its thread control block, which is what pthread_self answers
 * on this platform, read from the thread register without a call. */
uintptr_t SelfTag()
{
#if defined(__x86_64__) && defined(__GNUC__) && __GNUC__ >= 11
    return reinterpret_cast<uintptr_t>(__builtin_thread_pointer());
#else
    return static_cast<uintptr_t>(pthread_self());
#endif
}

void FutexWait(std::atomic<int> *pWord, int nExpected)
{
    syscall(SYS_futex, reinterpret_cast<int *>(pWord), FUTEX_WAIT_PRIVATE, nExpected, nullptr, nullptr, 0);
}

void FutexWakeOne(std::atomic<int> *pWord)
{
    syscall(SYS_futex, reinterpret_cast<int *>(pWord), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

bool TryTake(CXSectionState *pState)
{
    if (__libc_single_threaded) {
        if (pState->nLock.load(std::memory_order_relaxed) != kFree)
            return false;
        pState->nLock.store(kTaken, std::memory_order_relaxed);
        return true;
    }
    int nExpected = kFree;
    return pState->nLock.compare_exchange_strong(nExpected, kTaken, std::memory_order_acquire, std::memory_order_relaxed);
}

/* The contended path: spin a little, then mark the word as having sleepers and sleep until a
 * leave sets it free; a thread that wakes takes it in the marked state, since others may still
 * sleep. */
void TakeContended(CXSectionState *pState)
{
    for (int i = 0; i < kSpins; ++i) {
        if (pState->nLock.load(std::memory_order_relaxed) == kFree && TryTake(pState))
            return;
        Pause();
    }
    while (pState->nLock.exchange(kTakenWithSleepers, std::memory_order_acquire) != kFree)
        FutexWait(&pState->nLock, kTakenWithSleepers);
}

void BecomeOwner(CXSectionState *pState, uintptr_t uSelf)
{
    pState->uOwner.store(uSelf, std::memory_order_relaxed);
    pState->nRecursion = 1;
}

/* Kept out of line, so that the uncontended enter needs no stack frame. */
__attribute__((noinline)) void EnterContended(CXSectionState *pState, uintptr_t uSelf)
{
    TakeContended(pState);
    BecomeOwner(pState, uSelf);
}

/* Frees the lock word where other threads may look at it, waking one sleeper if any may wait. */
__attribute__((noinline)) void ReleaseShared(CXSectionState *pState)
{
    if (pState->nLock.exchange(kFree, std::memory_order_release) == kTakenWithSleepers)
        FutexWakeOne(&pState->nLock);
}

} // namespace

extern "C" void InitializeCriticalSection(LPCRITICAL_SECTION pcs)
{
    if (pcs == nullptr)
        return;
    CXSectionState *pState = new (pcs->opaque) CXSectionState;
    pState->nLock.store(kFree, std::memory_order_relaxed);
    pState->nRecursion = 0;
    pState->uOwner.store(0, std::memory_order_relaxed);
}

/* Nothing to release: the state lives in the caller's storage and holds no kernel object. */
extern "C" void DeleteCriticalSection(LPCRITICAL_SECTION pcs)
{
    if (pcs == nullptr)
        return;
    StateOf(pcs)->~CXSectionState();
}

extern "C" void EnterCriticalSection(LPCRITICAL_SECTION pcs)
{
    if (pcs == nullptr)
        return;
    CXSectionState *pState = StateOf(pcs);
    const uintptr_t uSelf = SelfTag();
    if (TryTake(pState)) {
        BecomeOwner(pState, uSelf);
        return;
    }
    /* Taken: by this thread (a recursive entry) or by another. */
    if (pState->uOwner.load(std::memory_order_relaxed) == uSelf) {
        ++pState->nRecursion;
        return;
    }
    EnterContended(pState, uSelf);
}

extern "C" void LeaveCriticalSection(LPCRITICAL_SECTION pcs)
{
    if (pcs == nullptr)
        return;
    CXSectionState *pState = StateOf(pcs);
    if (pState->uOwner.load(std::memory_order_relaxed) != SelfTag())
        return;
    if (--pState->nRecursion > 0)
        return;
    pState->uOwner.store(0, std::memory_order_relaxed);
    if (__libc_single_threaded) {
        pState->nLock.store(kFree, std::memory_order_relaxed);
        return;
    }
    ReleaseShared(pState);
}

extern "C" BOOL TryEnterCriticalSection(LPCRITICAL_SECTION pcs)
{
    if (pcs == nullptr)
        return FALSE;
    CXSectionState *pState = StateOf(pcs);
    const uintptr_t uSelf = SelfTag();
    if (TryTake(pState)) {
        BecomeOwner(pState, uSelf);
        return TRUE;
    }
    if (pState->uOwner.load(std::memory_order_relaxed) != uSelf)
        return FALSE;
    ++pState->nRecursion;
    return TRUE;
}
