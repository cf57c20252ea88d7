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
    /* The source is copied only when it is one of this proxy's live decimals, found by its
     * cell: anything else the machine hands over (its own numeric object, a decimal already
     * freed, an object of another kind) has a table of unknown shape, and a copy made through
     * it would read another object's words as a number.  Such a source gets no cell, as a
     * failed allocation does, rather than a number it does not hold. */
    if (pSource && !m_pool.bIsTaken(pSource)) {
        LeaveCriticalSection(&m_cs);
        return nullptr;
    }
    void *pv = m_pool.pvTake();
    CXDecimal38 *p = nullptr;
    if (pv)
        p = pSource ? new (pv) CXDecimal38(*static_cast<const CXDecimal38 *>(pSource)) : new (pv) CXDecimal38(def);
    LeaveCriticalSection(&m_cs);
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
