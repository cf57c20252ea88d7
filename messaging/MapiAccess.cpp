/*
 * The CEMAPI holders and the error path (see MapiAccess.h).
 */
#include "MapiAccess.h"

#include "ByteString.h"
#include "MapiTable.h"

#include <vector>

// Records one failed HRESULT in pError: the message first, then hr as the system code, then the
// provider's own text if pMapiError carries one. With dwErrorId 0 the general MAPI message is used
// and hr becomes its insert, which is how SaveAttachmentToBuffer reports MAPI_E_NOT_ENOUGH_MEMORY.
// A null pError makes the call do nothing. pMapiError is only read here; freeing it stays with the
// caller.
void MapiCheckRaise(CXError *pError, HRESULT hr, DWORD dwErrorId, const WCHAR *pszInsert, LPMAPIERROR pMapiError)
{
    if (!pError)
        return;
    if (dwErrorId == 0)
        pError->SetError(&gstComponentDesc, MESS_ERR_MAPI_FAILED, static_cast<DWORD>(hr));
    else if (pszInsert)
        pError->SetError(&gstComponentDesc, dwErrorId, pszInsert);
    else
        pError->SetError(&gstComponentDesc, dwErrorId);
    pError->SetSystemErrorNoArgs(static_cast<DWORD>(hr));
    if (pMapiError && pMapiError->lpszError)
        pError->SetSystemCodeText(static_cast<DWORD>(hr), pMapiError->lpszError);
}

// Replaces what s holds with cb raw bytes. The old string is released first, so a failure does not
// bring it back, and pBytes must not point into it. Zero bytes succeed and leave s released, even
// with a null pBytes; a null pBytes with a count above zero fails. InitRaw answers 0 for success,
// hence the comparison.
int MapiAssignBytes(CXSharedString &s, const void *pBytes, ULONG cb)
{
    s.Release();
    if (cb == 0)
        return 1;
    return pBytes && CXByteString::InitRaw(s, pBytes, static_cast<int>(cb)) == 0;
}

/* ---- CXMapiProp ---------------------------------------------------------------------------- */

CXMapiProp::CXMapiProp(IMAPIProp *pObject, CXError *pError) : m_pError(pError)
{
    // The holder takes its own reference, so the caller may release its pointer straight after
    // construction, as SendMessage does with the root folder.
    m_pProp = pObject;
    if (m_pProp)
        m_pProp->AddRef();
}

CXMapiProp::~CXMapiProp()
{
    FreeValues();
    if (m_pProp)
        m_pProp->Release();
}

// Attaching the object already held leaves its reference count alone but still drops the values
// read from it. The caller must hold a reference to pObject throughout, because the old object is
// released before the new one is referenced.
void CXMapiProp::Attach(IMAPIProp *pObject)
{
    if (pObject != m_pProp) {
        if (m_pProp)
            m_pProp->Release();
        m_pProp = pObject;
        if (m_pProp)
            m_pProp->AddRef();
    }
    FreeValues();
}

// Pointer and count are cleared together, so a later GetProps or the destructor cannot free the
// same block twice.
void CXMapiProp::FreeValues()
{
    MapiFreeBuffer(m_pValues);
    m_pValues = nullptr;
    m_cValues = 0;
}

// Reads properties into the holder, replacing the previous set even when the new read fails.
// Strict mode accepts only S_OK. Otherwise MAPI_W_ERRORS_RETURNED passes too, and a property the
// object lacks then sits in its slot as a PT_ERROR value, which Text and Binary turn away.
int CXMapiProp::GetProps(SPropTagArray *pTags, BOOL bStrict)
{
    FreeValues();
    if (!m_pProp)
        return 0;
    // Unresolved tags are squeezed out in the caller's own array, so later values move down: {A,
    // unresolved, B} becomes {A, B} with cValues 2, and B's value is at index 1 rather than 2. As
    // n never passes i, no tag is overwritten before it is read.
    if (!bStrict && pTags) {
        ULONG n = 0;
        for (ULONG i = 0; i < pTags->cValues; ++i)
            if (pTags->aulPropTag[i] != MAPI_UNRESOLVED_TAG)
                pTags->aulPropTag[n++] = pTags->aulPropTag[i];
        pTags->cValues = n;
    }
    ULONG cValues = 0;
    SPropValue *pValues = nullptr;
    HRESULT hr = m_pProp->GetProps(pTags, MAPI_UNICODE, &cValues, &pValues);
    if (hr == S_OK || (!bStrict && hr == MAPI_W_ERRORS_RETURNED)) {
        m_cValues = cValues;
        m_pValues = pValues;
        return 1;
    }
    // In strict mode a warning can arrive together with a value array; it counts as a failure
    // here, so the array has to be freed.
    MapiFreeBuffer(pValues);
    MapiCheck(m_pError, m_pProp, hr);
    return 0;
}

// The value lands at index 0. The read is not strict, so 1 does not prove that the property
// exists: a missing one is a PT_ERROR value there.
int CXMapiProp::GetProp(ULONG ulTag)
{
    SizedSPropTagArray(1, tags) = {1, {ulTag}};
    return GetProps(reinterpret_cast<SPropTagArray *>(&tags), FALSE);
}

// The pointer leads into the held values and dies with the next GetProps, GetProp or Attach, or
// with the holder. Any type but PT_UNICODE gives null.
const WCHAR *CXMapiProp::Text(ULONG i) const
{
    const SPropValue *p = Value(i);
    return p && PROP_TYPE(p->ulPropTag) == PT_UNICODE ? p->Value.lpszW : nullptr;
}

// A PT_ERROR value empties s, while a missing value or another type leaves s as it was; all of
// these return 0. A binary of zero length returns 1 with s released.
int CXMapiProp::Binary(ULONG i, CXSharedString &s) const
{
    const SPropValue *p = Value(i);
    if (!p)
        return 0;
    if (PROP_TYPE(p->ulPropTag) == PT_ERROR) {
        s.Release();
        return 0;
    }
    if (PROP_TYPE(p->ulPropTag) != PT_BINARY)
        return 0;
    return MapiAssignBytes(s, p->Value.bin.lpb, p->Value.bin.cb);
}

int CXMapiProp::OpenProperty(ULONG ulTag, const IID &iid, ULONG ulFlags, IUnknown **ppObject)
{
    *ppObject = nullptr;
    if (!m_pProp)
        return 0;
    HRESULT hr = m_pProp->OpenProperty(ulTag, &iid, 0, ulFlags, ppObject);
    if (!FAILED(hr))
        return 1;
    MapiCheck(m_pError, m_pProp, hr);
    return 0;
}

// MAPI can answer S_OK and still list single properties it did not set. A caller that must know
// passes ppProblems and then owns the array; otherwise it is freed here. Without an object the
// call returns before writing *ppProblems, so the caller should set it to null beforehand.
int CXMapiProp::SetProps(ULONG cValues, SPropValue *pValues, SPropProblemArray **ppProblems)
{
    if (!m_pProp)
        return 0;
    SPropProblemArray *pProblems = nullptr;
    HRESULT hr = m_pProp->SetProps(cValues, pValues, &pProblems);
    if (ppProblems)
        *ppProblems = pProblems;
    else
        MapiFreeBuffer(pProblems);
    if (hr != S_OK)
        MapiCheck(m_pError, m_pProp, hr);
    return hr == S_OK;
}

int CXMapiProp::DeleteProps(SPropTagArray *pTags)
{
    if (!m_pProp)
        return 0;
    SPropProblemArray *pProblems = nullptr;
    HRESULT hr = m_pProp->DeleteProps(pTags, &pProblems);
    MapiFreeBuffer(pProblems);
    if (FAILED(hr))
        MapiCheck(m_pError, m_pProp, hr);
    return !FAILED(hr);
}

/* ---- CXMapiObject ------------------------------------------------------------------------- */

CXMapiObject::CXMapiObject(IMAPIContainer *pObject, CXError *pError) : CXMapiProp(pObject, pError)
{
    // The same object is held a second time under its container type, with a reference of its own
    // that the destructor gives back separately from the base's.
    m_pContainer = pObject;
    if (m_pContainer)
        m_pContainer->AddRef();
}

CXMapiObject::~CXMapiObject()
{
    if (m_pContainer)
        m_pContainer->Release();
}

void CXMapiObject::Attach(IMAPIContainer *pObject)
{
    if (pObject != m_pContainer) {
        if (m_pContainer)
            m_pContainer->Release();
        m_pContainer = pObject;
        if (m_pContainer)
            m_pContainer->AddRef();
    }
    // Called even for an unchanged object, so that the base pointer follows this one and the old
    // values are dropped.
    CXMapiProp::Attach(pObject);
}

int CXMapiObject::GetContentsTable(CXMapiTable &table)
{
    if (!m_pContainer)
        return 0;
    IMAPITable *pTable = nullptr;
    HRESULT hr = m_pContainer->GetContentsTable(MAPI_UNICODE, &pTable);
    if (FAILED(hr) || !pTable) {
        // A success code without a table is also a failure; MAPI_E_CALL_FAILED stands in, so that
        // no success code is recorded as the error.
        MapiCheck(m_pError, m_pContainer, FAILED(hr) ? hr : MAPI_E_CALL_FAILED);
        return 0;
    }
    table.Attach(pTable, 1);
    pTable->Release();
    return 1;
}

int CXMapiObject::OpenEntry(const SBinary &entry, const IID *pIid, ULONG *pulType, IUnknown **ppObject)
{
    *ppObject = nullptr;
    if (!m_pContainer)
        return 0;
    ULONG ulType = 0;
    // MAPI_BEST_ACCESS settles for read-only where writing is not allowed, so a successful open
    // does not promise that changes can be saved.
    HRESULT hr = m_pContainer->OpenEntry(entry.cb, reinterpret_cast<LPENTRYID>(entry.lpb), pIid, MAPI_BEST_ACCESS,
                                         &ulType, ppObject);
    if (pulType)
        *pulType = ulType;
    if (!FAILED(hr))
        return 1;
    MapiCheck(m_pError, m_pContainer, hr);
    return 0;
}

int CXMapiObject::DeleteMessage(const SBinary &entry)
{
    if (!m_pContainer)
        return 0;
    IMAPIFolder *pFolder = nullptr;
    // A container need not be a folder, and only folders delete messages, so the interface is
    // asked for; the reference it brings is released below.
    HRESULT hr = m_pContainer->QueryInterface(IID_IMAPIFolder, reinterpret_cast<void **>(&pFolder));
    if (FAILED(hr) || !pFolder) {
        MapiCheck(m_pError, m_pContainer, FAILED(hr) ? hr : MAPI_E_CALL_FAILED);
        return 0;
    }
    // ENTRYLIST wants a non-const SBinary. The copy is shallow: the id's bytes remain the
    // caller's.
    SBinary one = entry;
    ENTRYLIST list = {1, &one};
    hr = pFolder->DeleteMessages(&list, 0, nullptr, 0);
    if (FAILED(hr))
        MapiCheck(m_pError, pFolder, hr);
    pFolder->Release();
    return !FAILED(hr);
}

/* ---- CXMapiContainer ---------------------------------------------------------------------- */

CXMapiContainer::CXMapiContainer(IMAPIFolder *pFolder, CXError *pError) : CXMapiObject(pFolder, pError)
{
    m_pFolder = pFolder;
    if (m_pFolder)
        m_pFolder->AddRef();
}

CXMapiContainer::~CXMapiContainer()
{
    if (m_pFolder)
        m_pFolder->Release();
}

void CXMapiContainer::Attach(IMAPIFolder *pFolder)
{
    if (pFolder != m_pFolder) {
        if (m_pFolder)
            m_pFolder->Release();
        m_pFolder = pFolder;
        if (m_pFolder)
            m_pFolder->AddRef();
    }
    CXMapiObject::Attach(pFolder);
}

// The caller receives a reference of its own and must release it; null when no folder is attached.
IMAPIFolder *CXMapiContainer::Folder() const
{
    if (m_pFolder)
        m_pFolder->AddRef();
    return m_pFolder;
}

IMessage *CXMapiContainer::OpenMessage(const SBinary &entry)
{
    IUnknown *pObject = nullptr;
    if (!OpenEntry(entry, &IID_IMessage, nullptr, &pObject))
        return nullptr;
    // The cast relies on IID_IMessage having been requested above. The reference passes to the
    // caller.
    return static_cast<IMessage *>(pObject);
}

int CXMapiContainer::DeleteMessages(const SBinary &entry, ULONG ulFlags)
{
    if (!m_pFolder)
        return 0;
    SBinary one = entry;
    ENTRYLIST list = {1, &one};
    HRESULT hr = m_pFolder->DeleteMessages(&list, 0, nullptr, ulFlags);
    /* Of one message, a partial completion is none: the folder no longer held it (another
     * program moved or deleted it), and this call did nothing. */
    if (hr == S_OK)
        return 1;
    MapiCheck(m_pError, m_pFolder, hr);
    return 0;
}

int CXMapiContainer::GetHierarchyTable(CXMapiTable &table, bool bConvenientDepth)
{
    if (!m_pFolder)
        return 0;
    IMAPITable *pTable = nullptr;
    // CONVENIENT_DEPTH lists folders below the direct children as well; without it only the direct
    // children appear.
    HRESULT hr = m_pFolder->GetHierarchyTable(MAPI_UNICODE | (bConvenientDepth ? CONVENIENT_DEPTH : 0), &pTable);
    if (FAILED(hr) || !pTable) {
        MapiCheck(m_pError, m_pFolder, FAILED(hr) ? hr : MAPI_E_CALL_FAILED);
        return 0;
    }
    table.Attach(pTable, 1);
    pTable->Release();
    return 1;
}

int CXMapiContainer::CreateFolder(const WCHAR *pszName, IMAPIFolder **ppFolder)
{
    *ppFolder = nullptr;
    if (!m_pFolder)
        return 0;
    // OPEN_IF_EXISTS is not passed, so a name already taken is an error rather than a way to open
    // that folder.
    HRESULT hr = m_pFolder->CreateFolder(FOLDER_GENERIC, const_cast<WCHAR *>(pszName), nullptr, nullptr, MAPI_UNICODE,
                                         ppFolder);
    if (!FAILED(hr) && *ppFolder)
        return 1;
    if (*ppFolder)
        (*ppFolder)->Release();
    *ppFolder = nullptr;
    MapiCheck(m_pError, m_pFolder, FAILED(hr) ? hr : MAPI_E_CALL_FAILED);
    return 0;
}

int CXMapiContainer::DeleteFolder(const SBinary &entry, ULONG ulFlags)
{
    if (!m_pFolder)
        return 0;
    HRESULT hr = m_pFolder->DeleteFolder(entry.cb, reinterpret_cast<LPENTRYID>(entry.lpb), 0, nullptr, ulFlags);
    if (!FAILED(hr))
        return 1;
    MapiCheck(m_pError, m_pFolder, hr);
    return 0;
}

int CXMapiContainer::CopyFolder(const SBinary &entry, IMAPIFolder *pDestination, bool bMove, bool bSubfolders)
{
    if (!m_pFolder)
        return 0;
    ULONG ulFlags = MAPI_UNICODE | (bSubfolders ? COPY_SUBFOLDERS : 0) | (bMove ? FOLDER_MOVE : 0);
    // The null name keeps the folder's present name at the destination.
    HRESULT hr = m_pFolder->CopyFolder(entry.cb, reinterpret_cast<LPENTRYID>(entry.lpb), nullptr, pDestination, nullptr,
                                       0, nullptr, ulFlags);
    if (!FAILED(hr))
        return 1;
    MapiCheck(m_pError, m_pFolder, hr);
    return 0;
}

// Copies the message unless bMove is set. Partial completion is a success code that FAILED would
// let through, so only S_OK counts.
int CXMapiContainer::MoveMessages(const SBinary &entry, IMAPIFolder *pDestination, bool bMove)
{
    if (!m_pFolder)
        return 0;
    SBinary one = entry;
    ENTRYLIST list = {1, &one};
    HRESULT hr = m_pFolder->CopyMessages(&list, nullptr, pDestination, 0, nullptr, bMove ? MESSAGE_MOVE : 0);
    if (hr == S_OK)
        return 1;
    MapiCheck(m_pError, m_pFolder, hr);
    return 0;
}

// The new message is not kept in the folder until it is saved or submitted, so releasing it before
// then discards it; SendMessage relies on this when BuildMessage fails.
int CXMapiContainer::CreateMessage(IMessage **ppMessage)
{
    *ppMessage = nullptr;
    if (!m_pFolder)
        return 0;
    HRESULT hr = m_pFolder->CreateMessage(nullptr, 0, ppMessage);
    if (!FAILED(hr) && *ppMessage)
        return 1;
    if (*ppMessage) {
        (*ppMessage)->Release();
        *ppMessage = nullptr;
    }
    MapiCheck(m_pError, m_pFolder, FAILED(hr) ? hr : MAPI_E_CALL_FAILED);
    return 0;
}
