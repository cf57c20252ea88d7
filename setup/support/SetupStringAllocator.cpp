/*
 * The setup library's string allocator (see SetupStringAllocator.h).
 *
 * Handle slots sit at any alignment inside records, so they are read and written with memcpy.
 * A refused call leaves the slot and the block as they were.
 */
#include "SetupStringAllocator.h"

#include "VmServices.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr size_t kcbHeader = sizeof(STSharedStringHeader);
constexpr size_t kcbTerminator = 2;
/* What the machine's allocator answers for a growth of content that has other holders. */
constexpr int kErrContentShared = 151;

BYTE *pContentOfSlot(const void *pHandleSlot)
{
    BYTE *p = nullptr;
    std::memcpy(&p, pHandleSlot, sizeof(p));
    return p;
}

void StoreSlot(void *pHandleSlot, BYTE *pContent) { std::memcpy(pHandleSlot, &pContent, sizeof(pContent)); }

STSharedStringHeader *pHeaderOf(BYTE *pContent) { return reinterpret_cast<STSharedStringHeader *>(pContent - kcbHeader); }

void Terminate(BYTE *pContent, DWORD cbAt)
{
    pContent[cbAt] = 0;
    pContent[cbAt + 1] = 0;
}

} // namespace

void CXSetupStringAllocator::SetHost(IXStringAllocator *pHost)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pHost = pHost == this ? nullptr : pHost;
}

IXStringAllocator *CXSetupStringAllocator::GetHost() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pHost;
}

size_t CXSetupStringAllocator::nLiveBlocks() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_blocks.size();
}

bool CXSetupStringAllocator::bOwns(const void *pContent) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_blocks.count(pContent) != 0;
}

int CXSetupStringAllocator::nAllocate(void *pHandleSlot, DWORD cb, DWORD dwLimit)
{
    if (IXStringAllocator *pHost = GetHost())
        return pHost->nAllocate(pHandleSlot, cb, dwLimit);
    return nAllocateOwn(pHandleSlot, cb, dwLimit);
}

int CXSetupStringAllocator::nReallocate(void *pHandleSlot, DWORD cb)
{
    if (!pHandleSlot)
        return VMERR_NULL_OPERAND;
    BYTE *pContent = pContentOfSlot(pHandleSlot);
    if (!pContent)
        return VMERR_NULL_OPERAND;
    if (bOwns(pContent))
        return nReallocateOwn(pHandleSlot, pContent, cb);
    IXStringAllocator *pHost = GetHost();
    return pHost ? pHost->nReallocate(pHandleSlot, cb) : VMERR_NOT_AVAILABLE;
}

int CXSetupStringAllocator::nFree(void *pContent)
{
    if (!pContent)
        return 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_blocks.find(pContent);
        if (it != m_blocks.end()) {
            m_blocks.erase(it);
            std::free(static_cast<BYTE *>(pContent) - kcbHeader);
            return 0;
        }
    }
    /* Not ours: only the allocator that made it may free it, and without one it stays. */
    IXStringAllocator *pHost = GetHost();
    return pHost ? pHost->nFree(pContent) : VMERR_NOT_AVAILABLE;
}

int CXSetupStringAllocator::nAllocateOwn(void *pHandleSlot, DWORD cb, DWORD dwLimit)
{
    if (!pHandleSlot)
        return VMERR_NULL_OPERAND;
    if (cb > dwLimit || cb > SHARED_STRING_ALLOC_LIMIT)
        return VMERR_TEXT_TOO_LONG;
    auto *pBlock = static_cast<BYTE *>(std::malloc(kcbHeader + cb + kcbTerminator));
    if (!pBlock)
        return VMERR_OUT_OF_MEMORY;
    const STSharedStringHeader header{0, 1, cb, 0};
    std::memcpy(pBlock, &header, kcbHeader);
    BYTE *pContent = pBlock + kcbHeader;
    Terminate(pContent, 0);
    Terminate(pContent, cb);
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_blocks.insert(pContent);
    } catch (...) {
        std::free(pBlock);
        return VMERR_OUT_OF_MEMORY;
    }
    StoreSlot(pHandleSlot, pContent);
    return 0;
}

/* Content shared by two holders or more would move under the other holder's feet. */
int CXSetupStringAllocator::nReallocateOwn(void *pHandleSlot, void *pv, DWORD cb)
{
    auto *pContent = static_cast<BYTE *>(pv);
    if (cb > SHARED_STRING_ALLOC_LIMIT)
        return VMERR_TEXT_TOO_LONG;
    if (__atomic_load_n(&pHeaderOf(pContent)->nRefCount, __ATOMIC_SEQ_CST) >= 2)
        return kErrContentShared;
    std::lock_guard<std::mutex> lock(m_mutex);
    /* The set's node is taken out and put back with the new address, and room is made first,
     * so that nothing can fail once the block has moved. */
    try {
        m_blocks.reserve(m_blocks.size() + 1);
    } catch (...) {
        return VMERR_OUT_OF_MEMORY;
    }
    auto node = m_blocks.extract(pContent);
    auto *pBlock = static_cast<BYTE *>(std::realloc(pContent - kcbHeader, kcbHeader + cb + kcbTerminator));
    if (pBlock)
        pContent = pBlock + kcbHeader;
    node.value() = pContent;
    m_blocks.insert(std::move(node));
    if (!pBlock)
        return VMERR_OUT_OF_MEMORY;
    STSharedStringHeader *pHeader = pHeaderOf(pContent);
    pHeader->dwCapacity = cb;
    if (pHeader->dwLength > cb)
        pHeader->dwLength = cb;
    Terminate(pContent, cb);
    StoreSlot(pHandleSlot, pContent);
    return 0;
}

namespace {

/* The instance lives in static storage: making it can never be refused. */
alignas(CXSetupStringAllocator) unsigned char gabSetupAllocator[sizeof(CXSetupStringAllocator)];
CXSetupStringAllocator *gpSetupAllocator = nullptr;

} // namespace

CXSetupStringAllocator &GetSetupStringAllocator()
{
    /* Made on first use and kept until process detach finds it empty: a text that a static's
     * destructor releases late still finds it. */
    if (!gpSetupAllocator)
        gpSetupAllocator = new (gabSetupAllocator) CXSetupStringAllocator;
    return *gpSetupAllocator;
}

void ReleaseSetupStringAllocator()
{
    CXSetupStringAllocator *pOwn = gpSetupAllocator;
    if (!pOwn || pOwn->nLiveBlocks() != 0)
        return;
    if (GetStringAllocator() == pOwn)
        SetStringAllocator(pOwn->GetHost());
    gpSetupAllocator = nullptr;
    pOwn->~CXSetupStringAllocator();
}

void RouteSetupStringAllocator()
{
    CXSetupStringAllocator &own = GetSetupStringAllocator();
    IXStringAllocator *pCurrent = GetStringAllocator();
    if (pCurrent == &own)
        return;
    if (pCurrent)
        own.SetHost(pCurrent);
    SetStringAllocator(&own);
}
