/*
 * The online-services component proxy (see GglComponentProxy.h).
 */
#include "GglComponentProxy.h"

#include "FrameworkXml.h"

#include "ComponentGlue.h"
#include "GglDesc.h"

#include <cstring>
#include <new>

// A base that could not be made is passed on as null and is no failure here: the proxy then works
// without an error object.
CXGglComponentProxy *CXGglComponentProxy::Create()
{
    return CreateWithBase(CXComponentProxy::Create(&gstComponentDesc));
}

// Takes over the caller's reference whatever happens: the proxy holds it on success, and it is
// released here when the proxy cannot be allocated. The caller must not release it after either
// outcome.
CXGglComponentProxy *CXGglComponentProxy::CreateWithBase(CXComponentProxy *pBase)
{
    CXGglComponentProxy *pProxy = new (std::nothrow) CXGglComponentProxy(pBase);
    if (!pProxy && pBase)
        pBase->Release();
    return pProxy;
}

// The creating thread counts as the owner until SetOwnerThread names another.
CXGglComponentProxy::CXGglComponentProxy(CXComponentProxy *pBase)
    : m_pBase(pBase), m_dwOwnerThread(GetCurrentThreadId())
{
}

CXGglComponentProxy::~CXGglComponentProxy()
{
    /* A kept HTTP object that slot 29 never released would otherwise outlive its owner. */
    if (m_pHttp)
        m_pHttp->Release();
    if (m_pBase)
        m_pBase->Release();
}

INT_PTR CXGglComponentProxy::Destroy()
{
    Delete(1);
    return 0;
}

void *CXGglComponentProxy::Delete(DWORD dwFlags)
{
    // Bit 0 asks for the memory to be freed as well. Without it only the destructor runs, and the
    // storage stays with the caller.
    if (dwFlags & 1)
        delete this;
    else
        this->~CXGglComponentProxy();
    return this;
}

DWORD CXGglComponentProxy::ComponentNumber2() { return GGL_COMPONENT_NUMBER; }
DWORD CXGglComponentProxy::ElementBound() { return GGL_ELEMENT_BOUND; }
DWORD CXGglComponentProxy::Slot11() { return GGL_COMPONENT_CONSTANT; }

INT_PTR CXGglComponentProxy::Info(unsigned uSelector, int nIndex) { return nGglInfoComposante(uSelector, nIndex); }

INT_PTR CXGglComponentProxy::SetOwnerThread(int nSelector, DWORD dwThread)
{
    // Only selector 1 is known; any other leaves the owner unchanged and answers 0.
    if (nSelector != 1)
        return 0;
    m_dwOwnerThread = dwThread;
    return 1;
}

DWORD CXGglComponentProxy::SwapContext(DWORD dwContext)
{
    DWORD dwOld = m_dwContext;
    m_dwContext = dwContext;
    // The calling thread is noted on each swap, also when RunWithRecord swaps the old context
    // back, and it is not restored with the context.
    m_dwCallThread = GetCurrentThreadId();
    return dwOld;
}

// The previous context and record are kept in locals and put back afterwards, so a call made from
// within slot 30 or 31 leaves the outer call's state as it was.
INT_PTR CXGglComponentProxy::RunWithRecord(DWORD dwContext, const INT_PTR *pCallRecord, bool bSecond)
{
    DWORD dwSaved = SwapContext(dwContext);
    STGglCallRecord *pSavedRecord = m_pRecord;
    /* The record is the machine's, lent for this call; slot 34 writes its text. */
    m_pRecord = reinterpret_cast<STGglCallRecord *>(const_cast<INT_PTR *>(pCallRecord));
    // Entries 2 and 3 of the record are the slot's arguments; a null record gives zeros. Slot 30
    // takes only the first.
    INT_PTR p = pCallRecord ? pCallRecord[2] : 0;
    INT_PTR q = pCallRecord ? pCallRecord[3] : 0;
    INT_PTR nResult = 0;
    if (bSecond)
        Slot31(p, q);
    else
        nResult = Slot30(p);
    m_pRecord = pSavedRecord;
    SwapContext(dwSaved);
    // Slot 30 answers for itself. Slot 31 returns nothing, so its success is read from the error
    // object: 1 when it is clear or when there is none. Nothing here clears the error first, so
    // one left from before also gives 0.
    if (!bSecond)
        return nResult;
    CXError *pError = Error();
    return !pError || pError->GetState() == ERROR_STATE_CLEAR ? 1 : 0;
}

INT_PTR CXGglComponentProxy::RunSlot30(DWORD dwContext, const INT_PTR *pCallRecord)
{
    return RunWithRecord(dwContext, pCallRecord, false);
}

INT_PTR CXGglComponentProxy::RunSlot31(DWORD dwContext, const INT_PTR *pCallRecord)
{
    return RunWithRecord(dwContext, pCallRecord, true);
}

INT_PTR CXGglComponentProxy::Slot28(INT_PTR, INT_PTR)
{
    CXError *pError = Error();
    // Without an error object the factory is not asked, and an HTTP object already kept stays in
    // place.
    if (!pError)
        return 0;
    IXFrameworkHttp *pHttp = CreateHttpObject(pError);
    // The old object goes even when no new one came, which leaves m_pHttp null. The answer depends
    // on the error's state and not on the pointer.
    if (m_pHttp)
        m_pHttp->Release();
    m_pHttp = pHttp;
    return pError->GetState() == ERROR_STATE_CLEAR ? 1 : 0;
}

void CXGglComponentProxy::Slot29(INT_PTR, INT_PTR)
{
    if (m_pHttp) {
        m_pHttp->Release();
        // Clearing the pointer keeps a second call, or the destructor, from releasing the object
        // again.
        m_pHttp = nullptr;
    }
    /* The component's end: the XML manager goes too; a later parse makes a new one. */
    ShutdownXmlManager();
}

// Works only while RunWithRecord has a record current; at other times there is no buffer to write
// to and the answer is 0.
INT_PTR CXGglComponentProxy::SetCallText(const char *pText, int cbText)
{
    STGglCallRecord *pRecord = m_pRecord;
    if (!pRecord || cbText < 0 || (cbText > 0 && !pText) || !pRecord->pTextBuffer)
        return 0;
    // One byte is kept for the terminator, so a 16-byte buffer takes at most 15 bytes of text.
    // Longer text is refused whole, not cut, and the record stays untouched. The cast relies on
    // the negative check above.
    if (static_cast<DWORD>(cbText) >= pRecord->cbTextBuffer)
        return 0;
    if (cbText > 0)
        std::memcpy(pRecord->pTextBuffer, pText, static_cast<size_t>(cbText));
    pRecord->pTextBuffer[cbText] = 0;
    // The stored length leaves out the terminator.
    pRecord->cbText = static_cast<DWORD>(cbText);
    return 1;
}

IXFrameworkHttp *CreateHttpObject(CXError *pError)
{
    IXLibShop *pFactory = GetGlueObjectFactory();
    void *pObject = nullptr;
    // With no factory the object stays null and takes the same error path as a refused request.
    if (pFactory)
        pObject = pFactory->CreateObjectEx(GGL_HTTP_CLASS, GGL_HTTP_MODULE, GGL_HTTP_VERSION, 1, u"HTTP",
                                           GGL_COMPONENT_NUMBER, pError);
    /* The factory may have said why itself; otherwise the caller learns that none came. */
    if (!pObject && pError && pError->GetState() == ERROR_STATE_CLEAR)
        pError->SetError(&gstComponentDesc, ERR_GGL_NO_HTTP_OBJECT);
    return static_cast<IXFrameworkHttp *>(pObject);
}

void *pGglQueryProxy(int nId)
{
    if (nId != PROXY_COMPONENT)
        return nullptr;
    // The cast fixes which base the untyped pointer stands for; whoever receives it must turn it
    // back into IXGglComponentProxy and no other type.
    return static_cast<IXGglComponentProxy *>(CXGglComponentProxy::Create());
}
