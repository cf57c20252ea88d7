/*
 * The decimal memory proxy (see DecimalMemoryProxy.h).
 */
#include "DecimalMemoryProxy.h"

#include <new>

namespace {

const CXDecimal38 &DefaultDecimal()
{
    static const CXDecimal38 kDefault(DECIMAL_MAX_DIGITS, 0);
    return kDefault;
}

} // namespace

CXDecimalMemoryProxy::CXDecimalMemoryProxy() { InitializeCriticalSection(&m_cs); }

CXDecimalMemoryProxy::~CXDecimalMemoryProxy() { DeleteCriticalSection(&m_cs); }

IXDecimal38 *CXDecimalMemoryProxy::Allocate(const IXDecimal38 *pSource, INT_PTR, INT_PTR)
{
    const CXDecimal38 &def = DefaultDecimal();
    EnterCriticalSection(&m_cs);
    void *pv = m_pool.pvTake();
    LeaveCriticalSection(&m_cs);
    if (!pv)
        return nullptr;
    CXDecimal38 *p = new (pv) CXDecimal38(def);
    if (pSource)
        p->Assign(pSource);
    return p;
}

void CXDecimalMemoryProxy::Free(void *pCell)
{
    if (!pCell)
        return;
    EnterCriticalSection(&m_cs);
    m_pool.bGive(pCell);
    LeaveCriticalSection(&m_cs);
}

DWORD CXDecimalMemoryProxy::dwPageCount()
{
    EnterCriticalSection(&m_cs);
    DWORD n = m_pool.dwPageCount();
    LeaveCriticalSection(&m_cs);
    return n;
}

CXDecimalMemoryProxy &SyncDecimalProxy()
{
    static CXDecimalMemoryProxy proxy;
    return proxy;
}
