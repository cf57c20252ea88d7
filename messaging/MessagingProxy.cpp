/*
 * The messaging component proxy (see MessagingProxy.h).
 */
#include "MessagingProxy.h"

#include "MessagingApi.h"
#include "MessagingDesc.h"

#include <new>

namespace {
LONG gnProxyCounter = 0;
} // namespace

CXMessComponentProxy *CXMessComponentProxy::Create()
{
    CXComponentProxy *pBase = CXComponentProxy::Create(&gstComponentDesc);
    if (!pBase)
        return nullptr;
    CXMessComponentProxy *pProxy = new (std::nothrow) CXMessComponentProxy(pBase);
    if (!pProxy)
        pBase->Release();
    return pProxy;
}

CXMessComponentProxy::CXMessComponentProxy(CXComponentProxy *pBase)
    : m_pBase(pBase), m_dwOwnerThread(GetCurrentThreadId())
{
}

CXMessComponentProxy::~CXMessComponentProxy() { m_pBase->Release(); }

DWORD CXMessComponentProxy::ComponentNumber() { return MESS_COMPONENT_NUMBER; }

INT_PTR CXMessComponentProxy::Destroy()
{
    Delete(1);
    return 0;
}

void *CXMessComponentProxy::Delete(DWORD dwFlags)
{
    if (dwFlags & 1)
        delete this;
    else
        this->~CXMessComponentProxy();
    return this;
}

INT_PTR CXMessComponentProxy::SetOwnerThread(int nSelector, DWORD dwThread)
{
    if (nSelector != 1)
        return 0;
    m_dwOwnerThread = dwThread;
    return 1;
}

DWORD CXMessComponentProxy::SwapContext(DWORD dwContext)
{
    DWORD dwOld = m_dwContext;
    m_dwContext = dwContext;
    m_dwCallThread = GetCurrentThreadId();
    return dwOld;
}

INT_PTR CXMessComponentProxy::RunSlot30(DWORD dwContext, const INT_PTR *pCallRecord)
{
    DWORD dwSaved = SwapContext(dwContext);
    INT_PTR nResult = Slot30(pCallRecord ? pCallRecord[2] : 0);
    SwapContext(dwSaved);
    return nResult;
}

INT_PTR CXMessComponentProxy::RunSlot31(DWORD dwContext, const INT_PTR *pCallRecord)
{
    DWORD dwSaved = SwapContext(dwContext);
    Slot31(pCallRecord ? pCallRecord[2] : 0, pCallRecord ? pCallRecord[3] : 0);
    SwapContext(dwSaved);
    return Error()->GetState() == ERROR_STATE_CLEAR ? 1 : 0;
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
