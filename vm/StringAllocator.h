/*
 * The machine's string allocator (VMSERVICE_STRING_ALLOCATOR): the memory of every shared
 * string that a library builds.  A block is the 16-byte header, the content and two
 * terminator bytes, on the C heap.  The allocator counts the blocks it has handed out and not
 * yet freed, so that tests can prove a library releases every text it creates, and it can be
 * told to fail one future call, so that tests can drive a library's out-of-memory paths.
 *
 * One freed large block (1 MB to 256 MB) is kept for the next allocation of about its size.
 * A large string is often freed just before the next one of that size is made (an answer body,
 * then the next answer's), and a block handed back to the system comes back as fresh pages
 * that must be faulted in again, which costs far more than filling warm ones.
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

    /* Bounds of the one freed large block kept for the next allocation of about its size. */
    static constexpr size_t kSpareMin = size_t(1) << 20;
    static constexpr size_t kSpareMax = size_t(256) << 20;

private:
    CXVmStringAllocator() = default;
    ~CXVmStringAllocator();

    int nTakeInjectedFailure();
    void NoteSuccess();
    unsigned char *pTakeSpare(size_t cbBlock);
    bool bKeepSpare(unsigned char *pBlock, size_t cbBlock);

    std::atomic<long> m_nLive{0};
    std::atomic<bool> m_bArmed{false}; /* read without the lock on every call */
    std::mutex m_mutex;                /* guards the two fields below */
    int m_nRemaining = 0;
    int m_nFailCode = 0;
    std::mutex m_spareMutex;           /* guards the spare block */
    unsigned char *m_pSpare = nullptr;
    size_t m_cbSpare = 0;              /* bytes of the spare block known to be usable */
};

#endif /* KP_VM_STRINGALLOCATOR_H */
