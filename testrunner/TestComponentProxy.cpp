/*
 * The automated-test component proxy (see TestComponentProxy.h) and the library's pQueryProxy.
 */
#include "TestComponentProxy.h"

#include "TestComponentInfo.h"
#include "TestRunner.h"
#include "TestRunnerDesc.h"

#include <new>

CXTestComponentProxy *CXTestComponentProxy::Create()
{
    CXComponentProxy *pBase = CXComponentProxy::Create(&gstComponentDesc);
    if (!pBase)
        return nullptr;
    CXTestComponentProxy *pProxy = new (std::nothrow) CXTestComponentProxy(pBase);
    if (!pProxy)
        pBase->Release();
    return pProxy;
}

CXTestComponentProxy::CXTestComponentProxy(CXComponentProxy *pBase)
    : m_pBase(pBase), m_dwOwnerThread(GetCurrentThreadId())
{
}

CXTestComponentProxy::~CXTestComponentProxy() { m_pBase->Release(); }

DWORD CXTestComponentProxy::ComponentNumber() { return TEST_COMPONENT_NUMBER; }

DWORD CXTestComponentProxy::ElementBound() { return TEST_ELEMENT_BOUND; }

INT_PTR CXTestComponentProxy::Info(unsigned uSelector, int nIndex) { return nTestInfoComposante(uSelector, nIndex); }

INT_PTR CXTestComponentProxy::Destroy()
{
    Delete(1);
    return 0;
}

void *CXTestComponentProxy::Delete(DWORD dwFlags)
{
    if (dwFlags & 1)
        delete this;
    else
        this->~CXTestComponentProxy();
    return this;
}

INT_PTR CXTestComponentProxy::SetOwnerThread(int nSelector, DWORD dwThread)
{
    if (nSelector != 1)
        return 0;
    m_dwOwnerThread = dwThread;
    return 1;
}

DWORD CXTestComponentProxy::SwapContext(DWORD dwContext)
{
    DWORD dwOld = m_dwContext;
    m_dwContext = dwContext;
    return dwOld;
}

INT_PTR CXTestComponentProxy::RunSlot30(DWORD dwContext, const INT_PTR *pCallRecord)
{
    DWORD dwSaved = SwapContext(dwContext);
    INT_PTR nResult = Slot30(pCallRecord ? pCallRecord[2] : 0);
    SwapContext(dwSaved);
    return nResult;
}

INT_PTR CXTestComponentProxy::RunSlot31(DWORD dwContext, const INT_PTR *pCallRecord)
{
    DWORD dwSaved = SwapContext(dwContext);
    Slot31(pCallRecord ? pCallRecord[2] : 0, pCallRecord ? pCallRecord[3] : 0);
    SwapContext(dwSaved);
    return Error()->GetState() == ERROR_STATE_CLEAR ? 1 : 0;
}

void *pTestQueryProxy(int nId, INT_PTR a, INT_PTR b)
{
    /* 1: the test runner, with a reference more; 60: a new proxy; anything else null. */
    if (nId == PROXY_TEST_RUNNER)
        return CXTestRunner::QueryProxy(a, b);
    if (nId == PROXY_COMPONENT)
        return static_cast<IXMessComponentProxy *>(CXTestComponentProxy::Create());
    return nullptr;
}
