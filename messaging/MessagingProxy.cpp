/*
 * The messaging component proxy (see MessagingProxy.h).
 */
#include "MessagingProxy.h"

#include "MessagingApi.h"
#include "MessagingDesc.h"

namespace {
LONG gnProxyCounter = 0;
} // namespace

CXMessComponentProxy *CXMessComponentProxy::Create() { return CXComponentProxySlots::Create(&gstComponentDesc); }

DWORD CXMessComponentProxy::ComponentNumber() { return MESS_COMPONENT_NUMBER; }

DWORD CXMessComponentProxy::ElementBound() { return 83; }

INT_PTR CXMessComponentProxy::Info(unsigned uSelector, int nIndex) { return m_pBase->Info(uSelector, nIndex); }

/* The context swap also notes the thread the call came on. */
DWORD CXMessComponentProxy::SwapContext(DWORD dwContext)
{
    m_dwCallThread = GetCurrentThreadId();
    return CXComponentProxySlots::SwapContext(dwContext);
}

INT_PTR CXMessComponentProxy::Slot28(INT_PTR, INT_PTR)
{
    gnProxyCounter++;
    return 1;
}

void CXMessComponentProxy::Slot29(INT_PTR, INT_PTR) { gnProxyCounter--; }

LONG CXMessComponentProxy::Counter() { return gnProxyCounter; }

void *pMessQueryProxy(int nId)
{
    if (nId == PROXY_COMPONENT)
        return static_cast<IXMessComponentProxy *>(CXMessComponentProxy::Create());
    if (nId == PROXY_MESSAGING) {
        /* The caller takes the object with a count of 0 and references it through slot 6. */
        return static_cast<IXMessagingApi *>(CXMessagingApi::Create());
    }
    return nullptr;
}
