/*
 * Stores, folders, messages and the profile section of the stand-in (see MapiObject.h).
 *
 * A store answers its receive folder and opens any object of the file by entry identifier; a
 * folder lists its messages and deletes them; a message and the profile section are property
 * objects only.  Operations whose work belongs to later features answer MAPI_E_NO_SUPPORT.
 */
#include "MapiObject.h"

namespace {

std::string EntryArg(ULONG cb, const void *p) { return std::to_string(cb) + ", " + (p ? MapiHex(p, cb) : "null"); }

HRESULT CompareIds(ULONG cb1, LPENTRYID p1, ULONG cb2, LPENTRYID p2, ULONG *pResult)
{
    if (!pResult)
        return MAPI_E_INVALID_PARAMETER;
    LONGLONG n1 = CMapiDb::DecodeEntryId(p1, cb1), n2 = CMapiDb::DecodeEntryId(p2, cb2);
    if (!n1 || !n2)
        return MAPI_E_UNKNOWN_ENTRYID;
    *pResult = n1 == n2;
    return S_OK;
}

/* The columns a contents table starts with. */
const std::vector<ULONG> kContentsColumns = {PR_ENTRYID, PR_OBJECT_TYPE, PR_MESSAGE_CLASS_W, PR_SUBJECT_W};

class CMapiMessage : public CMapiPropObject<IMessage> {
public:
    CMapiMessage(MapiDbRef db, LONGLONG nId) : CMapiPropObject<IMessage>("IMessage", std::move(db), nId) {}

    HRESULT GetAttachmentTable(ULONG, IMAPITable **) override { return NoSupport("GetAttachmentTable"); }
    HRESULT OpenAttach(ULONG, const IID *, ULONG, IAttach **) override { return NoSupport("OpenAttach"); }
    HRESULT CreateAttach(const IID *, ULONG, ULONG *, IAttach **) override { return NoSupport("CreateAttach"); }
    HRESULT DeleteAttach(ULONG, ULONG_PTR, LPMAPIPROGRESS, ULONG) override { return NoSupport("DeleteAttach"); }
    HRESULT GetRecipientTable(ULONG, IMAPITable **) override { return NoSupport("GetRecipientTable"); }
    HRESULT ModifyRecipients(ULONG, LPADRLIST) override { return NoSupport("ModifyRecipients"); }
    HRESULT SubmitMessage(ULONG) override { return NoSupport("SubmitMessage"); }
    HRESULT SetReadFlag(ULONG) override { return NoSupport("SetReadFlag"); }

protected:
    bool bAnswers(REFIID riid) override { return riid == IID_IUnknown || riid == IID_IMAPIProp || riid == IID_IMessage; }
};

class CMapiFolder : public CMapiPropObject<IMAPIFolder> {
public:
    CMapiFolder(MapiDbRef db, LONGLONG nId) : CMapiPropObject<IMAPIFolder>("IMAPIFolder", std::move(db), nId) {}

    HRESULT GetContentsTable(ULONG ulFlags, IMAPITable **lppTable) override
    {
        HRESULT hr;
        if (Enter("GetContentsTable", MapiArgU(ulFlags), &hr))
            return hr;
        if (!lppTable)
            return MAPI_E_INVALID_PARAMETER;
        *lppTable = MapiNewTable(m_db, m_db->Objects(MAPI_MESSAGE, m_nId), kContentsColumns);
        return *lppTable ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
    }
    HRESULT GetHierarchyTable(ULONG, IMAPITable **) override { return NoSupport("GetHierarchyTable"); }
    HRESULT OpenEntry(ULONG cb, LPENTRYID lpEntryID, const IID *lpInterface, ULONG ulFlags, ULONG *lpulObjType,
                      IUnknown **lppUnk) override
    {
        HRESULT hr;
        if (Enter("OpenEntry", EntryArg(cb, lpEntryID) + ", " + MapiArgPtr(lpInterface) + ", " + MapiArgU(ulFlags),
                  &hr))
            return hr;
        return MapiOpenEntry(m_db, cb, lpEntryID, lpInterface, lpulObjType, lppUnk);
    }
    HRESULT SetSearchCriteria(LPSRestriction, LPENTRYLIST, ULONG) override { return NoSupport("SetSearchCriteria"); }
    HRESULT GetSearchCriteria(ULONG, LPSRestriction *, LPENTRYLIST *, ULONG *) override
    {
        return NoSupport("GetSearchCriteria");
    }
    HRESULT CreateMessage(const IID *, ULONG, IMessage **) override { return NoSupport("CreateMessage"); }
    HRESULT CopyMessages(LPENTRYLIST, const IID *, void *, ULONG_PTR, LPMAPIPROGRESS, ULONG) override
    {
        return NoSupport("CopyMessages");
    }
    HRESULT DeleteMessages(LPENTRYLIST lpList, ULONG_PTR, LPMAPIPROGRESS, ULONG ulFlags) override
    {
        HRESULT hr;
        std::string args = lpList ? std::to_string(lpList->cValues) : "null";
        for (ULONG i = 0; lpList && lpList->lpbin && i < lpList->cValues; ++i)
            args += " " + MapiHex(lpList->lpbin[i].lpb, lpList->lpbin[i].cb);
        if (Enter("DeleteMessages", args + ", " + MapiArgU(ulFlags), &hr))
            return hr;
        if (!lpList || (lpList->cValues && !lpList->lpbin))
            return MAPI_E_INVALID_PARAMETER;
        bool bAllFound = true;
        for (ULONG i = 0; i < lpList->cValues; ++i) {
            LONGLONG nId = CMapiDb::DecodeEntryId(lpList->lpbin[i].lpb, lpList->lpbin[i].cb);
            bool bOurs = nId && m_db->Kind(nId) == MAPI_MESSAGE && m_db->Parent(nId) == m_nId;
            if (!bOurs || !m_db->DeleteObject(nId))
                bAllFound = false;
        }
        return bAllFound ? S_OK : MAPI_E_NOT_FOUND;
    }
    HRESULT CreateFolder(ULONG, LPWSTR, LPWSTR, const IID *, ULONG, IMAPIFolder **) override
    {
        return NoSupport("CreateFolder");
    }
    HRESULT CopyFolder(ULONG, LPENTRYID, const IID *, void *, LPWSTR, ULONG_PTR, LPMAPIPROGRESS, ULONG) override
    {
        return NoSupport("CopyFolder");
    }
    HRESULT DeleteFolder(ULONG, LPENTRYID, ULONG_PTR, LPMAPIPROGRESS, ULONG) override { return NoSupport("DeleteFolder"); }
    HRESULT SetReadFlags(LPENTRYLIST, ULONG_PTR, LPMAPIPROGRESS, ULONG) override { return NoSupport("SetReadFlags"); }
    HRESULT GetMessageStatus(ULONG, LPENTRYID, ULONG, ULONG *) override { return NoSupport("GetMessageStatus"); }
    HRESULT SetMessageStatus(ULONG, LPENTRYID, ULONG, ULONG, ULONG *) override { return NoSupport("SetMessageStatus"); }
    HRESULT SaveContentsSort(LPSSortOrderSet, ULONG) override { return NoSupport("SaveContentsSort"); }
    HRESULT EmptyFolder(ULONG_PTR, LPMAPIPROGRESS, ULONG) override { return NoSupport("EmptyFolder"); }

protected:
    bool bAnswers(REFIID riid) override
    {
        return riid == IID_IUnknown || riid == IID_IMAPIProp || riid == IID_IMAPIContainer || riid == IID_IMAPIFolder;
    }
};

class CMapiStore : public CMapiPropObject<IMsgStore> {
public:
    CMapiStore(MapiDbRef db, LONGLONG nId) : CMapiPropObject<IMsgStore>("IMsgStore", std::move(db), nId) {}

    HRESULT Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG_PTR *) override { return NoSupport("Advise"); }
    HRESULT Unadvise(ULONG_PTR) override { return NoSupport("Unadvise"); }
    HRESULT CompareEntryIDs(ULONG cb1, LPENTRYID p1, ULONG cb2, LPENTRYID p2, ULONG, ULONG *pResult) override
    {
        HRESULT hr;
        if (Enter("CompareEntryIDs", EntryArg(cb1, p1) + ", " + EntryArg(cb2, p2), &hr))
            return hr;
        return CompareIds(cb1, p1, cb2, p2, pResult);
    }
    HRESULT OpenEntry(ULONG cb, LPENTRYID lpEntryID, const IID *lpInterface, ULONG ulFlags, ULONG *lpulObjType,
                      IUnknown **lppUnk) override
    {
        HRESULT hr;
        if (Enter("OpenEntry", EntryArg(cb, lpEntryID) + ", " + MapiArgPtr(lpInterface) + ", " + MapiArgU(ulFlags),
                  &hr))
            return hr;
        return MapiOpenEntry(m_db, cb, lpEntryID, lpInterface, lpulObjType, lppUnk);
    }
    HRESULT SetReceiveFolder(LPWSTR, ULONG, ULONG, LPENTRYID) override { return NoSupport("SetReceiveFolder"); }
    HRESULT GetReceiveFolder(LPWSTR lpszClass, ULONG ulFlags, ULONG *lpcb, LPENTRYID *lppEntryID,
                             LPWSTR *lppszExplicitClass) override
    {
        HRESULT hr;
        if (Enter("GetReceiveFolder", MapiArgUtf8(lpszClass) + ", " + MapiArgU(ulFlags), &hr))
            return hr;
        if (!lpcb || !lppEntryID)
            return MAPI_E_INVALID_PARAMETER;
        *lpcb = 0;
        *lppEntryID = nullptr;
        if (lppszExplicitClass)
            *lppszExplicitClass = nullptr;
        LONGLONG nFolder = m_db->ReceiveFolder(m_nId);
        if (!nFolder)
            return MAPI_E_NOT_FOUND;
        std::string id = CMapiDb::EntryId(MAPI_FOLDER, nFolder);
        void *p = nullptr;
        if (MapiAllocate(static_cast<ULONG>(id.size()), &p) != S_OK)
            return MAPI_E_NOT_ENOUGH_MEMORY;
        std::memcpy(p, id.data(), id.size());
        *lpcb = static_cast<ULONG>(id.size());
        *lppEntryID = static_cast<LPENTRYID>(p);
        return S_OK;
    }
    HRESULT GetReceiveFolderTable(ULONG, IMAPITable **) override { return NoSupport("GetReceiveFolderTable"); }
    HRESULT StoreLogoff(ULONG *) override
    {
        HRESULT hr;
        return Enter("StoreLogoff", "", &hr) ? hr : S_OK;
    }
    HRESULT AbortSubmit(ULONG, LPENTRYID, ULONG) override { return NoSupport("AbortSubmit"); }
    HRESULT GetOutgoingQueue(ULONG, IMAPITable **) override { return NoSupport("GetOutgoingQueue"); }
    HRESULT SetLockState(IMessage *, ULONG) override { return NoSupport("SetLockState"); }
    HRESULT FinishedMsg(ULONG, ULONG, LPENTRYID) override { return NoSupport("FinishedMsg"); }
    HRESULT NotifyNewMail(void *) override { return NoSupport("NotifyNewMail"); }

protected:
    bool bAnswers(REFIID riid) override { return riid == IID_IUnknown || riid == IID_IMAPIProp || riid == IID_IMsgStore; }
};

/* The profile section: the profile's name, read-only. */
class CMapiProfileSection : public CMapiPropObject<IProfSect> {
public:
    explicit CMapiProfileSection(MapiDbRef db) : CMapiPropObject<IProfSect>("IProfSect", std::move(db), 0) {}

protected:
    bool Lookup(ULONG ulTag, STStoredValue *pValue) override
    {
        if (ulTag != PR_PROFILE_NAME_W)
            return false;
        pValue->ulTag = ulTag;
        pValue->text = m_db->ProfileName();
        return !pValue->text.empty();
    }
    bool bWritable() const override { return false; }
    bool bAnswers(REFIID riid) override { return riid == IID_IUnknown || riid == IID_IMAPIProp || riid == IID_IProfSect; }
};

} // namespace

HRESULT MapiOpenEntry(const MapiDbRef &db, ULONG cbEntryID, LPENTRYID lpEntryID, const IID *lpInterface,
                      ULONG *lpulObjType, IUnknown **lppUnk)
{
    if (!lppUnk)
        return MAPI_E_INVALID_PARAMETER;
    *lppUnk = nullptr;
    LONGLONG nId = CMapiDb::DecodeEntryId(lpEntryID, cbEntryID);
    if (!nId)
        return MAPI_E_INVALID_ENTRYID;
    ULONG ulKind = db->Kind(nId);
    IUnknown *pObject = nullptr;
    if (ulKind == MAPI_FOLDER)
        pObject = new (std::nothrow) CMapiFolder(db, nId);
    else if (ulKind == MAPI_MESSAGE)
        pObject = new (std::nothrow) CMapiMessage(db, nId);
    else if (ulKind == MAPI_STORE)
        pObject = new (std::nothrow) CMapiStore(db, nId);
    else
        return MAPI_E_NOT_FOUND;
    if (!pObject)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    if (lpInterface) {
        void *pv = nullptr;
        HRESULT hr = pObject->QueryInterface(*lpInterface, &pv);
        pObject->Release();
        if (FAILED(hr))
            return hr;
        pObject = static_cast<IUnknown *>(pv);
    }
    if (lpulObjType)
        *lpulObjType = ulKind;
    *lppUnk = pObject;
    return S_OK;
}

IMsgStore *MapiNewStore(const MapiDbRef &db, LONGLONG nId) { return new (std::nothrow) CMapiStore(db, nId); }

IProfSect *MapiNewProfileSection(const MapiDbRef &db) { return new (std::nothrow) CMapiProfileSection(db); }
