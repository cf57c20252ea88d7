/*
 * The machine's string allocator (VMSERVICE_STRING_ALLOCATOR): the memory of every shared
 * string that a library builds.  A block is the 16-byte header, the content and two
 * terminator bytes, on the C heap.  The allocator counts the blocks it has handed out and not
 * yet freed, so that tests can prove a library releases every text it creates, and it can be
 * told to fail one future call, so that tests can drive a library's out-of-memory paths.
 */
#ifndef KP_VM_STRINGALLOCATOR_H
#define KP_VM_STRINGALLOCATOR_H

#include "vmapi.h"

#include <atomic>
#include <mutex>

/* Reallocation refused because the content is still shared by two handles or more: growing it
 * in place would change text that other holders rely on. */
enum : int { VMERR_CONTENT_SHARED = 151 };

class CXVmStringAllocator final : public IXStringAllocator {
public:
    static CXVmStringAllocator &Instance();

    int Slot1() override;
    int nAllocate(void *pHandleSlot, DWORD cb, DWORD dwLimit) override;
    int nReallocate(void *pHandleSlot, DWORD cb) override;
    int nFree(void *pContent) override;

    long nLiveBlocks() const { return m_nLive.load(); }

    /* The call after nAfter further successful allocations or reallocations answers nCode,
     * once, and changes nothing.  A negative nAfter or a code of 0 clears the failure. */
    void FailAfter(int nAfter, int nCode);
    void ClearFailure() { FailAfter(-1, 0); }

private:
    CXVmStringAllocator() = default;

    int nTakeInjectedFailure();
    void NoteSuccess();

    std::atomic<long> m_nLive{0};
    std::atomic<bool> m_bArmed{false}; /* read without the lock on every call */
    std::mutex m_mutex;                /* guards the two fields below */
    int m_nRemaining = 0;
    int m_nFailCode = 0;
};

#endif /* KP_VM_STRINGALLOCATOR_H */
