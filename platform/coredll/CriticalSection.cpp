/*
 * Critical sections: the device's recursive lock.  A recursive pthread mutex lives inside the
 * caller's CRITICAL_SECTION storage, so a critical section needs no allocation and cannot fail
 * to initialise, as the callers expect.
 */
#include <windows.h>

#include <pthread.h>

#include <new>

namespace {

static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::opaque),
              "a pthread mutex must fit the storage of CRITICAL_SECTION");
static_assert(alignof(pthread_mutex_t) <= alignof(CRITICAL_SECTION),
              "CRITICAL_SECTION must be aligned for a pthread mutex");

pthread_mutex_t *MutexOf(LPCRITICAL_SECTION pcs)
{
    return reinterpret_cast<pthread_mutex_t *>(pcs->opaque);
}

} // namespace

extern "C" void InitializeCriticalSection(LPCRITICAL_SECTION pcs)
{
    if (pcs == nullptr)
        return;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_t *pMutex = new (pcs->opaque) pthread_mutex_t;
    pthread_mutex_init(pMutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

extern "C" void DeleteCriticalSection(LPCRITICAL_SECTION pcs)
{
    if (pcs == nullptr)
        return;
    pthread_mutex_destroy(MutexOf(pcs));
}

extern "C" void EnterCriticalSection(LPCRITICAL_SECTION pcs)
{
    if (pcs == nullptr)
        return;
    pthread_mutex_lock(MutexOf(pcs));
}

extern "C" void LeaveCriticalSection(LPCRITICAL_SECTION pcs)
{
    if (pcs == nullptr)
        return;
    pthread_mutex_unlock(MutexOf(pcs));
}

extern "C" BOOL TryEnterCriticalSection(LPCRITICAL_SECTION pcs)
{
    if (pcs == nullptr)
        return FALSE;
    return pthread_mutex_trylock(MutexOf(pcs)) == 0 ? TRUE : FALSE;
}
