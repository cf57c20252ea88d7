/*
 * Critical sections: the device's recursive lock, kept inside the caller's CRITICAL_SECTION
 * storage, so that a critical section needs no allocation and cannot fail to initialise, as
 * the callers expect.
 *
 * The state is the lock word, the owner's thread tag and the owner's entry count, laid out in
 * windows.h, where the uncontended enter and the owner's last leave also run inline in the
 * caller; these functions are the complete lock (callers that reach them by name get every
 * case) and the inline paths' fallback for the rest: recursion, contention, waking a sleeper.
 * Both sides take a free section through KpTakeFreeSection and record the owner with
 * KpThreadTag, so an entry made on one side is recognised on the other.
 *
 * The lock word follows the classic three-state futex mutex: 0 free, 1 taken, 2 taken with
 * sleepers (so that leaving wakes one only when somebody may sleep).  While the process has a
 * single thread (the C library's own flag says so, and only this thread could change that by
 * starting another), nobody else can look at the lock word, so it is set and cleared with plain
 * stores, as the C library does for its own locks; a thread started later sees those stores
 * through the thread start.  A thread that finds the section taken spins briefly, then sleeps
 * on the lock word until the owner leaves.  Only the owner reads its own tag back from the
 * owner field, so a relaxed owner field is enough to recognise a recursive entry.  A leave by a
 * thread that does not own the section changes nothing, as with an error-checking recursive
 * mutex.
 */
#include <windows.h>

#include <linux/futex.h>
#include <sys/single_threaded.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace {

enum : int {
    kFree = 0,
    kTaken = 1,
    kTakenWithSleepers = 2,
};

/* How often a thread that finds the section taken looks again before it sleeps: long enough
 * for a short section on another core to end, short enough not to waste a shared machine. */
constexpr int kSpins = 100;

static_assert(sizeof(CRITICAL_SECTION) == 64 && alignof(CRITICAL_SECTION) == 16,
              "the storage of a critical section keeps its size and alignment");
static_assert(__atomic_always_lock_free(sizeof(int), 0) && __atomic_always_lock_free(sizeof(UINT_PTR), 0),
              "the lock word and the owner must be plain machine words");

/* A hint to the processor that this is a spin-wait loop. */
inline void Pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

int LoadWord(LPCRITICAL_SECTION pcs) { return __atomic_load_n(&pcs->nLockWord, __ATOMIC_RELAXED); }

UINT_PTR OwnerOf(LPCRITICAL_SECTION pcs) { return __atomic_load_n(&pcs->uOwner, __ATOMIC_RELAXED); }

void FutexWait(LPCRITICAL_SECTION pcs, int nExpected)
{
    syscall(SYS_futex, &pcs->nLockWord, FUTEX_WAIT_PRIVATE, nExpected, nullptr, nullptr, 0);
}

void FutexWakeOne(LPCRITICAL_SECTION pcs)
{
    syscall(SYS_futex, &pcs->nLockWord, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

/* The contended path: spin a little, then mark the word as having sleepers and sleep until a
 * leave sets it free; a thread that wakes takes it in the marked state, since others may still
 * sleep. */
void TakeContended(LPCRITICAL_SECTION pcs)
{
    for (int i = 0; i < kSpins; ++i) {
        if (LoadWord(pcs) == kFree && KpTakeFreeSection(pcs))
            return;
        Pause();
    }
    while (__atomic_exchange_n(&pcs->nLockWord, kTakenWithSleepers, __ATOMIC_ACQUIRE) != kFree)
        FutexWait(pcs, kTakenWithSleepers);
}

void BecomeOwner(LPCRITICAL_SECTION pcs, UINT_PTR uSelf)
{
    __atomic_store_n(&pcs->uOwner, uSelf, __ATOMIC_RELAXED);
    pcs->nRecursion = 1;
}

/* Kept out of line, so that the common enter needs no stack frame. */
__attribute__((noinline)) void EnterContended(LPCRITICAL_SECTION pcs, UINT_PTR uSelf)
{
    TakeContended(pcs);
    BecomeOwner(pcs, uSelf);
}

/* Frees the lock word where other threads may look at it, waking one sleeper if any may wait. */
__attribute__((noinline)) void ReleaseShared(LPCRITICAL_SECTION pcs)
{
    if (__atomic_exchange_n(&pcs->nLockWord, kFree, __ATOMIC_RELEASE) == kTakenWithSleepers)
        FutexWakeOne(pcs);
}

} // namespace

extern "C" void InitializeCriticalSection(LPCRITICAL_SECTION pcs)
{
    if (pcs == nullptr)
        return;
    __atomic_store_n(&pcs->nLockWord, kFree, __ATOMIC_RELAXED);
    pcs->nRecursion = 0;
    __atomic_store_n(&pcs->uOwner, 0, __ATOMIC_RELAXED);
}

/* Nothing to release: the state lives in the caller's storage and holds no kernel object. */
extern "C" void DeleteCriticalSection(LPCRITICAL_SECTION pcs) { (void)pcs; }

/* A recursive entry is recognised first: the inline path comes here when the word is taken,
 * and the owner field holds this thread's tag only while this thread owns the section. */
extern "C" void CoreEnterCriticalSection(LPCRITICAL_SECTION pcs)
{
    if (pcs == nullptr)
        return;
    const UINT_PTR uSelf = KpThreadTag();
    if (OwnerOf(pcs) == uSelf) {
        ++pcs->nRecursion;
        return;
    }
    if (KpTakeFreeSection(pcs)) {
        BecomeOwner(pcs, uSelf);
        return;
    }
    EnterContended(pcs, uSelf);
}

extern "C" void CoreLeaveCriticalSection(LPCRITICAL_SECTION pcs)
{
    if (pcs == nullptr)
        return;
    if (OwnerOf(pcs) != KpThreadTag())
        return;
    if (--pcs->nRecursion > 0)
        return;
    __atomic_store_n(&pcs->uOwner, 0, __ATOMIC_RELAXED);
    if (__libc_single_threaded) {
        __atomic_store_n(&pcs->nLockWord, kFree, __ATOMIC_RELEASE);
        return;
    }
    ReleaseShared(pcs);
}

extern "C" BOOL TryEnterCriticalSection(LPCRITICAL_SECTION pcs)
{
    if (pcs == nullptr)
        return FALSE;
    const UINT_PTR uSelf = KpThreadTag();
    if (OwnerOf(pcs) == uSelf) {
        ++pcs->nRecursion;
        return TRUE;
    }
    if (!KpTakeFreeSection(pcs))
        return FALSE;
    BecomeOwner(pcs, uSelf);
    return TRUE;
}
