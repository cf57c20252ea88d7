/*
 * The second proxy class and the slot-13 calls (see MessagingApiProxy.h).
 */
#include "MessagingApiProxy.h"

#include "MessagingDesc.h"

#include <new>

CXMessApiProxy *CXMessApiProxy::Create(IXMessagingApi *pApi) { return new (std::nothrow) CXMessApiProxy(pApi); }

CXMessApiProxy::CXMessApiProxy(IXMessagingApi *pApi) : m_error(&gstComponentDesc), m_pApi(pApi) {}

CXMessApiProxy::~CXMessApiProxy()
{
    if (m_pApi)
        m_pApi->Delete(1);
    m_pApi = nullptr;
}

LONG CXMessApiProxy::Release()
{
    // The count is kept in a local because Delete(1) frees this object, so the member can't be
    // read afterwards. A new proxy starts at 1, so one unmatched Release returns 0 and destroys
    // it.
    LONG n = --m_nRefCount;
    if (n == 0)
        Delete(1);
    return n;
}

void *CXMessApiProxy::Delete(DWORD dwFlags)
{
    // Bit 0 chooses whether the storage is freed too; without it only the destructor runs and the
    // memory stays with the caller.
    if (dwFlags & 1)
        delete this;
    else
        this->~CXMessApiProxy();
    return this;
}

namespace {
// A null target answers 0 without a call.
INT_PTR CallSlot13(IXSlot13Target *pTarget, int n) { return pTarget ? pTarget->Call(13, n) : 0; }
} // namespace

INT_PTR nProxyCallSlot13First(IXSlot13Target *pTarget) { return CallSlot13(pTarget, 1); }
INT_PTR nProxyCallSlot13Second(IXSlot13Target *pTarget) { return CallSlot13(pTarget, 2); }
INT_PTR nProxyCallSlot13Third(IXSlot13Target *pTarget) { return CallSlot13(pTarget, 3); }
