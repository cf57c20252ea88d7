/*
 * The object handler (see ReplObjHandler.h).
 */
#include "ReplObjHandler.h"

HRESULT CXReplObjHandler::QueryInterface(REFIID, void **ppvObject)
{
    if (!ppvObject)
        return E_INVALIDARG;
    *ppvObject = nullptr;
    // No interface id is matched, so the reference count stays as it was and the caller has
    // nothing to release.
    return E_NOINTERFACE;
}

ULONG CXReplObjHandler::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_nRefCount));
}

ULONG CXReplObjHandler::Release()
{
    // The result is kept in a local because another thread may delete the object once this count
    // is given up. From 2, two racing releases get 1 and 0, and only the one that gets 0 deletes.
    LONG n = InterlockedDecrement(&m_nRefCount);
    if (n == 0) {
        DeleteThis();
        return 0;
    }
    return static_cast<ULONG>(n);
}

HRESULT CXReplObjHandler::Setup(STReplSetup *pSetup)
{
    if (!pSetup)
        return E_INVALIDARG;
    // The pointer is kept, not a copy; a later setup of the same direction replaces it.
    if (pSetup->fRead)
        m_pReadSetup = pSetup;
    else
        m_pWriteSetup = pSetup;
    return S_OK;
}

HRESULT CXReplObjHandler::Reset(STReplSetup *pSetup)
{
    return pSetup ? S_OK : E_INVALIDARG;
}

HRESULT CXReplObjHandler::GetPacket(const void **ppData, DWORD *pcbData, DWORD)
{
    if (!ppData || !pcbData)
        return E_INVALIDARG;
    *ppData = nullptr;
    *pcbData = 0;
    // Both outputs are already cleared, so the failure leaves no stale packet behind.
    return E_UNEXPECTED;
}

HRESULT CXReplObjHandler::SetPacket(const void *pData, DWORD)
{
    return pData ? S_OK : E_INVALIDARG;
}

HRESULT CXReplObjHandler::DeleteObj(STReplSetup *pSetup)
{
    return pSetup ? S_OK : E_INVALIDARG;
}

void CXReplObjHandler::DeleteThis()
{
    // Requires an object made with new; no member may be touched afterwards.
    delete this;
}
