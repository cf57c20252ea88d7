/*
 * The string allocator (see StringAllocator.h).
 *
 * The capacity is exactly what was asked for, never rounded: the string code grows its texts
 * by exact byte counts, and tests check that growth through the header.  Handle slots may sit
 * at any alignment inside a caller's record, so they are read and written with memcpy, a
 * pointer's width in native byte order.  A refused call leaves the slot and the block as they
 * were.
 */
#include "StringAllocator.h"

#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KP_SPARE_POISON(p, cb) ASAN_POISON_MEMORY_REGION(p, cb)
#define KP_SPARE_UNPOISON(p, cb) ASAN_UNPOISON_MEMORY_REGION(p, cb)
#else
#define KP_SPARE_POISON(p, cb) ((void)(p), (void)(cb))
#define KP_SPARE_UNPOISON(p, cb) ((void)(p), (void)(cb))
#endif

namespace {

constexpr size_t kHeaderSize = sizeof(STSharedStringHeader);
constexpr size_t kTerminatorSize = 2;

unsigned char *pContentOfSlot(const void *pHandleSlot)
{
    unsigned char *pContent = nullptr;
    std::memcpy(&pContent, pHandleSlot, sizeof(pContent));
    return pContent;
}

void StoreSlot(void *pHandleSlot, unsigned char *pContent)
{
    std::memcpy(pHandleSlot, &pContent, sizeof(pContent));
}

STSharedStringHeader *pHeaderOf(unsigned char *pContent)
{
    return reinterpret_cast<STSharedStringHeader *>(pContent - kHeaderSize);
}

void ZeroTerminatorAt(unsigned char *pContent, DWORD cbAt)
{
    pContent[cbAt] = 0;
    pContent[cbAt + 1] = 0;
}

} // namespace

CXVmStringAllocator &CXVmStringAllocator::Instance()
{
    static CXVmStringAllocator s_allocator;
    return s_allocator;
}

void CXVmStringAllocator::FailAfter(int nAfter, int nCode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    bool bArm = nAfter >= 0 && nCode != 0;
    m_nRemaining = bArm ? nAfter : 0;
    m_nFailCode = bArm ? nCode : 0;
    m_bArmed.store(bArm);
}

int CXVmStringAllocator::nTakeInjectedFailure()
{
    if (!m_bArmed.load())
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bArmed.load() || m_nRemaining > 0)
        return 0;
    int nCode = m_nFailCode;
    m_nFailCode = 0;
    m_bArmed.store(false);
    return nCode;
}

void CXVmStringAllocator::NoteSuccess()
{
    if (!m_bArmed.load())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bArmed.load() && m_nRemaining > 0)
        --m_nRemaining;
}

CXVmStringAllocator::~CXVmStringAllocator()
{
    KP_SPARE_UNPOISON(m_pSpare, m_cbSpare);
    std::free(m_pSpare);
}

/* The spare block when it holds cbBlock bytes and is not more than twice that: a small string
 * never pins a large block.  Under the address sanitizer the spare stays poisoned while it
 * waits, so a string used after it was freed is still caught. */
unsigned char *CXVmStringAllocator::pTakeSpare(size_t cbBlock)
{
    std::lock_guard<std::mutex> lock(m_spareMutex);
    if (!m_pSpare || m_cbSpare < cbBlock || m_cbSpare / 2 > cbBlock)
        return nullptr;
    unsigned char *pBlock = m_pSpare;
    KP_SPARE_UNPOISON(pBlock, m_cbSpare);
    m_pSpare = nullptr;
    m_cbSpare = 0;
    return pBlock;
}

/* Keeps a freed block as the spare, in place of the older one, which goes back to the heap. */
bool CXVmStringAllocator::bKeepSpare(unsigned char *pBlock, size_t cbBlock)
{
    if (cbBlock < kSpareMin || cbBlock > kSpareMax)
        return false;
    unsigned char *pOlder;
    {
        std::lock_guard<std::mutex> lock(m_spareMutex);
        pOlder = m_pSpare;
        KP_SPARE_UNPOISON(pOlder, m_cbSpare);
        KP_SPARE_POISON(pBlock, cbBlock);
        m_pSpare = pBlock;
        m_cbSpare = cbBlock;
    }
    std::free(pOlder);
    return true;
}

int CXVmStringAllocator::Slot1()
{
    return 0;
}

int CXVmStringAllocator::nAllocate(void *pHandleSlot, DWORD cb, DWORD dwLimit)
{
    int nInjected = nTakeInjectedFailure();
    if (nInjected)
        return nInjected;
    if (!pHandleSlot)
        return VMERR_NULL_OPERAND;
    if (cb > dwLimit)
        return VMERR_TEXT_TOO_LONG;
    const size_t cbBlock = kHeaderSize + cb + kTerminatorSize;
    unsigned char *pBlock = cbBlock >= kSpareMin ? pTakeSpare(cbBlock) : nullptr;
    if (!pBlock)
        pBlock = static_cast<unsigned char *>(std::malloc(cbBlock));
    if (!pBlock)
        return VMERR_OUT_OF_MEMORY;
    const STSharedStringHeader header{0, 1, cb, 0};
    std::memcpy(pBlock, &header, kHeaderSize);
    unsigned char *pContent = pBlock + kHeaderSize;
    ZeroTerminatorAt(pContent, 0);
    ZeroTerminatorAt(pContent, cb);
    StoreSlot(pHandleSlot, pContent);
    m_nLive.fetch_add(1);
    NoteSuccess();
    return 0;
}

/* Answers VMERR_CONTENT_SHARED (151) for content whose count is 2 or more, VMERR_NULL_OPERAND
 * for a null slot or handle, VMERR_TEXT_TOO_LONG beyond the strings' byte limit and
 * VMERR_OUT_OF_MEMORY when the heap refuses; the slot and the block are then unchanged.  A
 * block shrunk below its length keeps only what fits: the length is cut to the capacity. */
int CXVmStringAllocator::nReallocate(void *pHandleSlot, DWORD cb)
{
    int nInjected = nTakeInjectedFailure();
    if (nInjected)
        return nInjected;
    if (!pHandleSlot)
        return VMERR_NULL_OPERAND;
    unsigned char *pContent = pContentOfSlot(pHandleSlot);
    if (!pContent)
        return VMERR_NULL_OPERAND;
    if (cb > SHARED_STRING_ALLOC_LIMIT)
        return VMERR_TEXT_TOO_LONG;
    if (__atomic_load_n(&pHeaderOf(pContent)->nRefCount, __ATOMIC_SEQ_CST) >= 2)
        return VMERR_CONTENT_SHARED;
    auto *pBlock = static_cast<unsigned char *>(std::realloc(pContent - kHeaderSize, kHeaderSize + cb + kTerminatorSize));
    if (!pBlock)
        return VMERR_OUT_OF_MEMORY;
    pContent = pBlock + kHeaderSize;
    STSharedStringHeader *pHeader = pHeaderOf(pContent);
    pHeader->dwCapacity = cb;
    if (pHeader->dwLength > cb)
        pHeader->dwLength = cb;
    ZeroTerminatorAt(pContent, cb);
    StoreSlot(pHandleSlot, pContent);
    NoteSuccess();
    return 0;
}

int CXVmStringAllocator::nFree(void *pContent)
{
    if (!pContent)
        return 0;
    unsigned char *pBlock = static_cast<unsigned char *>(pContent) - kHeaderSize;
    const size_t cbBlock = kHeaderSize + size_t(pHeaderOf(static_cast<unsigned char *>(pContent))->dwCapacity) +
                           kTerminatorSize;
    if (!bKeepSpare(pBlock, cbBlock))
        std::free(pBlock);
    m_nLive.fetch_sub(1);
    return 0;
}
