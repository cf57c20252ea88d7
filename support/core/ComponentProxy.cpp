/*
 * Component proxies, message commands and the component description (see ComponentProxy.h).
 * None of these entries raises an error: unknown commands, ids and selectors answer 0, null
 * or (for the message type) -1.
 */
#include "ComponentProxy.h"

#include "MessageText.h"

#include <new>

// The meaning of p depends on the command: the callback itself, a pointer to a request record, or
// a message id carried in the word. Only the record pointer is tested for null.
INT_PTR nCommandeComposante(const STComponentDesc *pDesc, int nCommand, INT_PTR p)
{
    switch (nCommand) {
    case COMMANDE_SET_MESSAGE_CALLBACK:
        SetMessageCallback(reinterpret_cast<PFN_MESSAGE_CALLBACK>(p));
        return 1;
    case COMMANDE_GET_MESSAGE_TEXT: {
        STMessageTextRequest *pRequest = reinterpret_cast<STMessageTextRequest *>(p);
        if (!pRequest)
            return 0;
        int n = nCopyMessageText(pDesc, pRequest->dwMessageId, pRequest->pBuffer, pRequest->cchBuffer);
        pRequest->nResult = n;
        return n;
    }
    case COMMANDE_GET_MESSAGE_TYPE:
        return nGetMessageType(pDesc, static_cast<DWORD>(p));
    default:
        return 0;
    }
}

void DeclareProxyTables(void *pFirst, void *pSecond, void **ppFirst, WORD *pnFirst, void **ppSecond, WORD *pnSecond)
{
    // Each output is tested on its own, so a caller may pass null for any it does not want.
    if (ppFirst)
        *ppFirst = pFirst;
    if (pnFirst)
        *pnFirst = 0;
    if (ppSecond)
        *ppSecond = pSecond;
    if (pnSecond)
        *pnSecond = 0;
}

// Two references are taken here: the proxy's own on its error, which the destructor gives back,
// and the caller's on the proxy.
CXComponentProxy *CXComponentProxy::Create(const STComponentDesc *pDesc)
{
    CXComponentProxy *pProxy = new (std::nothrow) CXComponentProxy(pDesc);
    if (!pProxy)
        return nullptr;
    pProxy->m_pError = new (std::nothrow) CXError(pDesc);
    if (!pProxy->m_pError) {
        // Deleted directly because no reference has been taken yet; the destructor skips the null
        // m_pError.
        delete pProxy;
        return nullptr;
    }
    pProxy->m_pError->AddRef();
    pProxy->m_dwThread = GetCurrentThreadId();
    pProxy->AddRef();
    return pProxy;
}

CXComponentProxy::~CXComponentProxy()
{
    if (m_pError)
        m_pError->Release();
}

int CXComponentProxy::Dispatch(void *pCallRecord, int (*pfnCall)(CXComponentProxy *, void *), void *pContext)
{
    // The previous record is kept in this frame, so calls may nest: if a call on record A
    // dispatches record B, A is current again once B returns.
    void *pSaved = m_pCallRecord;
    m_pCallRecord = pCallRecord;
    m_dwThread = GetCurrentThreadId();
    int n = pfnCall ? pfnCall(this, pContext) : 0;
    m_pCallRecord = pSaved;
    // The thread id is not put back to its earlier value: after the call the proxy still names the
    // thread that ran it.
    m_dwThread = GetCurrentThreadId();
    return n;
}

void CXComponentProxy::SetError(DWORD dwErrorId, ...)
{
    // m_pError needs no null test, since Create never hands out a proxy without one.
    m_pError->Reset();
    va_list args;
    va_start(args, dwErrorId);
    m_pError->SetErrorV(m_pDesc, dwErrorId, args);
    va_end(args);
}

INT_PTR CXComponentProxy::Info(unsigned uSelector, int nIndex) const
{
    if (!m_pDesc || !m_pDesc->pfnInfoComposante)
        return 0;
    return m_pDesc->pfnInfoComposante(uSelector, nIndex);
}

// Null means either another id or a refused allocation; otherwise the caller receives the proxy's
// one reference.
void *pQueryComponentProxy(const STComponentDesc *pDesc, int nId)
{
    if (nId != PROXY_COMPONENT)
        return nullptr;
    return CXComponentProxy::Create(pDesc);
}

namespace {

INT_PTR nAddress(const void *p) { return reinterpret_cast<INT_PTR>(p); }

INT_PTR nExtensionEntry(const STComponentInfo *pInfo, int nIndex)
{
    // The index is signed, so both ends are tested before the table is read: 0 to 5 are valid.
    if (!pInfo->ppExtension || nIndex < 0 || nIndex >= COMPONENT_EXTENSION_ENTRIES)
        return 0;
    return nAddress(pInfo->ppExtension[nIndex]);
}

} // namespace

// Counts and addresses share one return type, and the selector tells the caller which it got.
// Tables are answered by address, not copied, so they must outlive their use.
INT_PTR nInfoComposante(const STComponentInfo *pInfo, unsigned uSelector, int nIndex)
{
    if (!pInfo)
        return 0;
    switch (uSelector) {
    case INFO_FORMAT_VERSION:
        return COMPONENT_DESCRIPTION_VERSION;
    case INFO_COMPONENT_NUMBER:
        return pInfo->dwComponentNumber;
    case INFO_ELEMENT_COUNT:
        return pInfo->nElementBound;
    case INFO_COMPONENT_CONSTANT:
        return pInfo->dwConstant;
    case INFO_EXTENSION_ENTRY3:
        // Here nIndex counts from entry 3: 0 gives entry 3, 2 gives entry 5, and 3 is refused as
        // entry 6. Without the sign test, -1 would reach entry 2.
        return nIndex < 0 ? 0 : nExtensionEntry(pInfo, 3 + nIndex);
    case INFO_CONSTANTS:
        return nAddress(pInfo->pConstants);
    case INFO_CONSTANT_COUNT:
        return pInfo->nConstants;
    case INFO_TYPES:
        return nAddress(pInfo->pTypes);
    case INFO_TYPE_COUNT:
        return pInfo->nTypes;
    case INFO_TYPE_REGISTRY:
        return nAddress(pInfo->ppTypeRegistry);
    case INFO_TYPE_REGISTRY_COUNT:
        return pInfo->nTypeRegistry;
    case INFO_TYPE_NAMES:
        return nAddress(pInfo->ppTypeNames);
    case INFO_TYPE_NAME_COUNT:
        return pInfo->nTypeNames;
    case INFO_FUNCTIONS:
        return nAddress(pInfo->pFunctions);
    case INFO_FUNCTION_COUNT:
        return pInfo->nFunctions;
    case INFO_EXTENSION_ENTRY:
        return nExtensionEntry(pInfo, nIndex);
    case INFO_DESCRIPTION_BLOCK:
        return nAddress(pInfo->pDescription);
    case INFO_DESCRIPTION_SIZE:
        return pInfo->cbDescription;
    default: /* 13, 35 and every other selector: 0 */
        return 0;
    }
}
