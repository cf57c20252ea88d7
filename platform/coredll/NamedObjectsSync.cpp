/*
 * Mutexes (CreateMutexW, ReleaseMutex), WaitForSingleObject and GetCurrentThreadId.
 *
 * A mutex's state lives in the header of its object (NamedObjects.h), so that every process
 * of the user sees the same owner: one word holding the owner's process and thread id, taken by
 * compare-and-swap, and a recursion count that only the owner touches.  A waiter polls with a
 * short sleep; when the owner's thread or process has ended, the waiter takes the mutex over
 * and is told WAIT_ABANDONED, as the device tells it, so a crashed application never leaves its
 * mutex locked.
 */
#include "NamedObjects.h"

#include <time.h>
#include <unistd.h>

#include <new>

namespace {

using kp::NamedHeader;

class MutexObject : public kp::WaitableObject {
public:
    explicit MutexObject(std::shared_ptr<kp::NamedObject> object) : m_object(std::move(object)) {}

    DWORD Wait(DWORD dwMilliseconds) override;
    bool Release();

private:
    std::shared_ptr<kp::NamedObject> m_object;
};

uint64_t NowMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

void Pause(long &nsDelay)
{
    struct timespec ts = {0, nsDelay};
    nanosleep(&ts, nullptr);
    if (nsDelay < 2000000)
        nsDelay *= 2;
}

bool OwnerGone(uint64_t owner)
{
    int32_t pid = static_cast<int32_t>(owner >> 32);
    int32_t tid = static_cast<int32_t>(owner & 0xFFFFFFFFu);
    return !kp::ThreadAlive(pid, tid);
}

DWORD MutexObject::Wait(DWORD dwMilliseconds)
{
    NamedHeader *pHeader = m_object->Header();
    const uint64_t me = kp::OwnerWord(static_cast<int32_t>(getpid()), kp::CurrentThreadId());
    const uint64_t start = NowMs();
    long nsDelay = 50000;
    for (;;) {
        uint64_t owner = pHeader->owner.load();
        if (owner == me) {
            ++pHeader->recursion;
            return WAIT_OBJECT_0;
        }
        if (owner == 0 && pHeader->owner.compare_exchange_strong(owner, me)) {
            pHeader->recursion = 1;
            return WAIT_OBJECT_0;
        }
        if (owner != 0 && OwnerGone(owner) && pHeader->owner.compare_exchange_strong(owner, me)) {
            pHeader->recursion = 1;
            return WAIT_ABANDONED;
        }
        if (dwMilliseconds != INFINITE && NowMs() - start >= dwMilliseconds)
            return WAIT_TIMEOUT;
        Pause(nsDelay);
    }
}

bool MutexObject::Release()
{
    NamedHeader *pHeader = m_object->Header();
    const uint64_t me = kp::OwnerWord(static_cast<int32_t>(getpid()), kp::CurrentThreadId());
    if (pHeader->owner.load() != me) {
        SetLastError(ERROR_NOT_OWNER);
        return false;
    }
    if (--pHeader->recursion == 0)
        pHeader->owner.store(0);
    return true;
}

} // namespace

extern "C" HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR pszName)
{
    bool fExisted = false;
    DWORD dwError = ERROR_SUCCESS;
    auto object = kp::AttachNamedObject(kp::NamedKind::Mutex, pszName, 0, &fExisted, &dwError);
    if (object == nullptr) {
        SetLastError(dwError);
        return nullptr;
    }
    auto mutex = std::shared_ptr<MutexObject>(new (std::nothrow) MutexObject(std::move(object)));
    if (mutex == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // An existing mutex is opened as it is: the initial-owner request only applies to a new one.
    if (bInitialOwner && !fExisted)
        mutex->Wait(INFINITE);
    HANDLE h = kp::AddHandle(mutex);
    if (h != nullptr)
        SetLastError(fExisted ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

extern "C" BOOL ReleaseMutex(HANDLE hMutex)
{
    auto waitable = kp::LookupAs<kp::WaitableObject>(hMutex, kp::kHandleWaitable);
    auto *pMutex = dynamic_cast<MutexObject *>(waitable.get());
    if (pMutex == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return pMutex->Release() ? TRUE : FALSE;
}

extern "C" DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    auto waitable = kp::LookupAs<kp::WaitableObject>(hHandle, kp::kHandleWaitable);
    if (waitable == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return waitable->Wait(dwMilliseconds);
}

extern "C" DWORD GetCurrentThreadId(void)
{
    return kp::CurrentThreadId();
}
