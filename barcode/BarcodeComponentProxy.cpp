/*
 * The bar-code component proxy (see BarcodeComponentProxy.h).
 */
#include "BarcodeComponentProxy.h"

#include "BarcodeCodes.h"
#include "BarcodeGlue.h"
#include "BarcodeLanguage.h"

#include <new>

CXBarcodeComponentProxy *CXBarcodeComponentProxy::Create()
{
    CXComponentProxy *pBase = CXComponentProxy::Create(&gstComponentDesc);
    if (!pBase)
        return nullptr;
    CXBarcodeComponentProxy *pProxy = new (std::nothrow) CXBarcodeComponentProxy(pBase);
    if (!pProxy)
        pBase->Release();
    return pProxy;
}

CXBarcodeComponentProxy::CXBarcodeComponentProxy(CXComponentProxy *pBase)
    : m_pBase(pBase), m_dwOwnerThread(GetCurrentThreadId())
{
}

CXBarcodeComponentProxy::~CXBarcodeComponentProxy() { m_pBase->Release(); }

DWORD CXBarcodeComponentProxy::ComponentNumber() { return BARCODE_COMPONENT_NUMBER; }

DWORD CXBarcodeComponentProxy::ElementBound() { return BARCODE_ELEMENT_BOUND; }

INT_PTR CXBarcodeComponentProxy::Info(unsigned uSelector, int nIndex)
{
    return nBarcodeInfoComposante(uSelector, nIndex);
}

INT_PTR CXBarcodeComponentProxy::Destroy()
{
    Delete(1);
    return 0;
}

void *CXBarcodeComponentProxy::Delete(DWORD dwFlags)
{
    if (dwFlags & 1)
        delete this;
    else
        this->~CXBarcodeComponentProxy();
    return this;
}

INT_PTR CXBarcodeComponentProxy::SetOwnerThread(int nSelector, DWORD dwThread)
{
    if (nSelector != 1)
        return 0;
    m_dwOwnerThread = dwThread;
    return 1;
}

DWORD CXBarcodeComponentProxy::SwapContext(DWORD dwContext)
{
    DWORD dwOld = m_dwContext;
    m_dwContext = dwContext;
    return dwOld;
}

INT_PTR CXBarcodeComponentProxy::RunSlot30(DWORD dwContext, const INT_PTR *pCallRecord)
{
    DWORD dwSaved = SwapContext(dwContext);
    INT_PTR nResult = Slot30(pCallRecord ? pCallRecord[2] : 0);
    SwapContext(dwSaved);
    return nResult;
}

INT_PTR CXBarcodeComponentProxy::RunSlot31(DWORD dwContext, const INT_PTR *pCallRecord)
{
    DWORD dwSaved = SwapContext(dwContext);
    Slot31(pCallRecord ? pCallRecord[2] : 0, pCallRecord ? pCallRecord[3] : 0);
    SwapContext(dwSaved);
    return Error()->GetState() == ERROR_STATE_CLEAR ? 1 : 0;
}
