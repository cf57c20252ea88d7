/*
 * The memory proxy (see MemoryProxy.h).  A request for 0 bytes asks for "a new empty object":
 * it still gets a distinct block, small and zeroed, so that it can be told apart from failure
 * and released like any other.
 */
#include "MemoryProxy.h"
#include "NumericObject.h"

#include <cstdlib>

namespace {

/* Size of the block that stands for an empty object. */
constexpr size_t kEmptyObjectSize = 16;

} // namespace

CXVmMemoryProxy &CXVmMemoryProxy::Instance()
{
    static CXVmMemoryProxy s_proxy;
    return s_proxy;
}

void *CXVmMemoryProxy::pAllocate(DWORD cb)
{
    /* The empty object is the machine's numeric object (type 13), holding 0; it lives in a
     * calloc block like the others, so Release frees it the same way. */
    if (cb == 0) {
        void *pObject = pNewNumericObject();
        if (pObject)
            m_nLive.fetch_add(1);
        return pObject;
    }
    void *pBlock = std::calloc(cb ? cb : kEmptyObjectSize, 1);
    if (pBlock)
        m_nLive.fetch_add(1);
    return pBlock;
}

void CXVmMemoryProxy::Release(void *pBlock)
{
    if (!pBlock)
        return;
    std::free(pBlock);
    m_nLive.fetch_sub(1);
}
