/*
 * Stores, folders, messages and the profile section of the stand-in (see MapiObject.h).
 *
 * A store answers its receive folder and opens any object of the file by entry identifier; a
 * folder lists, creates, moves and deletes its messages; a message keeps recipients and
 * attachments and is submitted into its store's outbox; an attachment and the profile section
 * are property objects only.  Operations whose work belongs to later features answer
 * MAPI_E_NO_SUPPORT.
 *
 * A message made by CreateMessage exists in the file from the start, so that its properties,
 * recipients and attachments have somewhere to go, but it is kept only once SaveChanges or
 * SubmitMessage has been called on it: released before that, it is removed again, as an
 * unsaved message vanishes on the device.  Until then the file marks it pending with the
 * process making it, so that one whose process was killed, or whose removal the file refused,
 * is removed by the next session.
 */
#include "MapiObject.h"

#include "windows.h"

#include <cstring>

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

/* The columns a contents, recipient or attachment table starts with. */
const std::vector<ULONG> kContentsColumns = {PR_ENTRYID, PR_OBJECT_TYPE, PR_MESSAGE_CLASS_W, PR_SUBJECT_W};
const std::vector<ULONG> kRecipientColumns = {PR_ROWID,           PR_RECIPIENT_TYPE,  PR_DISPLAY_NAME_W, PR_ADDRTYPE_W,
                                              PR_EMAIL_ADDRESS_W, PR_EMAIL_ADDRESS_A, PR_RECIPIENT_FLAGS};
const std::vector<ULONG> kAttachmentColumns = {PR_ATTACH_NUM, PR_ATTACH_FILENAME_W, PR_ATTACH_SIZE};
const std::vector<ULONG> kHierarchyColumns = {PR_ENTRYID, PR_DEPTH, PR_DISPLAY_NAME_W, PR_DISPLAY_TYPE,
                                              PR_SUBFOLDERS, PR_CONTAINER_CLASS_W};

class CMapiAttach : public CMapiPropObject<IAttach> {
public:
    CMapiAttach(MapiDbRef db, LONGLONG nId) : CMapiPropObject<IAttach>("IAttach", std::move(db), nId) {}

protected:
    bool bAnswers(REFIID riid) override { return riid == IID_IUnknown || riid == IID_IMAPIProp || riid == IID_IAttach; }
};

/* Hands out an object of ours under the interface asked for (its own when none). */
template <class T>
HRESULT HandOut(T *pObject, const IID *lpInterface, void **ppv)
{
    if (!pObject)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    if (!lpInterface) {
        *ppv = pObject;
        return S_OK;
    }
    HRESULT hr = pObject->QueryInterface(*lpInterface, ppv);
    pObject->Release();
    return hr;
}

class CMapiMessage : public CMapiPropObject<IMessage> {
public:
    CMapiMessage(MapiDbRef db, LONGLONG nId, bool bPending = false)
        : CMapiPropObject<IMessage>("IMessage", std::move(db), nId), m_bPending(bPending)
    {
    }
    /* Released unsaved, the message goes with its mark; a removal the file refuses leaves both,
     * and the next session (or the next message made) removes it. */
    ~CMapiMessage() override
    {
        if (!m_bPending)
            return;
        m_db->DeleteTree(m_nId);
        m_db->LetGo(m_nId);
    }

    HRESULT SaveChanges(ULONG ulFlags) override
    {
        HRESULT hr = CMapiPropObject<IMessage>::SaveChanges(ulFlags);
        if (hr != S_OK || !m_bPending)
            return hr;
        if (!m_db->ClearPending(m_nId))
            return CMapiDb::Busy() ? MAPI_E_BUSY : MAPI_E_DISK_ERROR;
        m_bPending = false;
        m_db->LetGo(m_nId);
        return S_OK;
    }
    HRESULT GetAttachmentTable(ULONG ulFlags, IMAPITable **lppTable) override
    {
        return ChildTable("GetAttachmentTable", ulFlags, MAPI_ATTACH, kAttachmentColumns, lppTable);
    }
    HRESULT OpenAttach(ULONG ulNum, const IID *lpInterface, ULONG ulFlags, IAttach **lppAttach) override
    {
        HRESULT hr;
        if (Enter("OpenAttach", MapiArgU(ulNum) + ", " + MapiArgPtr(lpInterface) + ", " + MapiArgU(ulFlags), &hr))
            return hr;
        if (!lppAttach)
            return MAPI_E_INVALID_PARAMETER;
        *lppAttach = nullptr;
        LONGLONG nAttach = AttachmentNumbered(ulNum);
        if (CMapiDb::Failed())
            return MAPI_E_BUSY;
        if (!nAttach)
            return MAPI_E_NOT_FOUND;
        return HandOut(new (std::nothrow) CMapiAttach(m_db, nAttach), lpInterface, reinterpret_cast<void **>(lppAttach));
    }
    HRESULT CreateAttach(const IID *lpInterface, ULONG ulFlags, ULONG *lpulNum, IAttach **lppAttach) override
    {
        HRESULT hr;
        if (Enter("CreateAttach", MapiArgPtr(lpInterface) + ", " + MapiArgU(ulFlags), &hr))
            return hr;
        if (!lppAttach)
            return MAPI_E_INVALID_PARAMETER;
        *lppAttach = nullptr;
        STStoredValue num;
        num.ulTag = PR_ATTACH_NUM;
        LONGLONG nAttach = 0;
        /* The number and the attachment that takes it as one change: another process numbering
         * between them would give two attachments one number. */
        bool ok = m_db->Atomically([&] {
            num.nInt = NextChildNumber(MAPI_ATTACH, PR_ATTACH_NUM);
            if (CMapiDb::Failed())
                return false;
            nAttach = m_db->AddObject(MAPI_ATTACH, m_nId);
            return nAttach && m_db->SetProp(nAttach, num);
        });
        if (!ok)
            return CMapiDb::Busy() ? MAPI_E_BUSY : MAPI_E_DISK_ERROR;
        if (lpulNum)
            *lpulNum = static_cast<ULONG>(num.nInt);
        return HandOut(new (std::nothrow) CMapiAttach(m_db, nAttach), lpInterface, reinterpret_cast<void **>(lppAttach));
    }
    HRESULT DeleteAttach(ULONG, ULONG_PTR, LPMAPIPROGRESS, ULONG) override { return NoSupport("DeleteAttach"); }
    HRESULT GetRecipientTable(ULONG ulFlags, IMAPITable **lppTable) override
    {
        return ChildTable("GetRecipientTable", ulFlags, MAPI_MAILUSER, kRecipientColumns, lppTable);
    }
    /* Additions, and removals of the rows named by their PR_ROWID; changing a recipient in
     * place is not kept. */
    HRESULT ModifyRecipients(ULONG ulFlags, LPADRLIST lpMods) override
    {
        HRESULT hr;
        if (Enter("ModifyRecipients", MapiArgU(ulFlags) + ", " + (lpMods ? std::to_string(lpMods->cEntries) : "null"),
                  &hr))
            return hr;
        if (ulFlags != MODRECIP_ADD && ulFlags != MODRECIP_REMOVE)
            return MAPI_E_NO_SUPPORT;
        if (!lpMods)
            return MAPI_E_INVALID_PARAMETER;
        for (ULONG i = 0; i < lpMods->cEntries; ++i) {
            const ADRENTRY &entry = lpMods->aEntries[i];
            if (entry.cValues && !entry.rgPropVals)
                return MAPI_E_INVALID_PARAMETER;
            for (ULONG v = 0; v < entry.cValues; ++v)
                if (MapiValueHasLoneSurrogate(entry.rgPropVals[v]))
                    return MAPI_E_INVALID_PARAMETER;
        }
        /* The whole list or none of it: a list the store refused in part would leave the
         * message with recipients nobody asked for. */
        HRESULT hrChange = S_OK;
        bool ok = m_db->Atomically([&] {
            return ulFlags == MODRECIP_REMOVE ? (hrChange = RemoveRecipients(*lpMods)) == S_OK
                                              : (hrChange = AddRecipients(*lpMods)) == S_OK;
        });
        if (ok)
            return S_OK;
        if (CMapiDb::Busy())
            return MAPI_E_BUSY;
        return hrChange == S_OK || hrChange == MAPI_E_BUSY ? MAPI_E_DISK_ERROR : hrChange;
    }
    HRESULT AddRecipients(const ADRLIST &list)
    {
        for (ULONG i = 0; i < list.cEntries; ++i) {
            const ADRENTRY &entry = list.aEntries[i];
            STStoredValue row;
            row.ulTag = PR_ROWID;
            row.nInt = NextChildNumber(MAPI_MAILUSER, PR_ROWID);
            if (CMapiDb::Failed())
                return MAPI_E_BUSY;
            LONGLONG nRecipient = m_db->AddObject(MAPI_MAILUSER, m_nId);
            if (!nRecipient || !m_db->SetProp(nRecipient, row))
                return MAPI_E_DISK_ERROR;
            for (ULONG v = 0; v < entry.cValues; ++v) {
                STStoredValue stored;
                ULONG ulType = PROP_TYPE(entry.rgPropVals[v].ulPropTag);
                if (ulType == PT_NULL || ulType == PT_ERROR || !MapiStoredFrom(entry.rgPropVals[v], &stored))
                    continue;
                if (!m_db->SetProp(nRecipient, stored))
                    return MAPI_E_DISK_ERROR;
            }
        }
        return S_OK;
    }
    /* Every entry must name a recipient row of this message by PR_ROWID; nothing is removed
     * otherwise. */
    HRESULT RemoveRecipients(const ADRLIST &list)
    {
        std::vector<LONGLONG> doomed;
        for (ULONG i = 0; i < list.cEntries; ++i) {
            const ADRENTRY &entry = list.aEntries[i];
            const SPropValue *pRow = nullptr;
            for (ULONG v = 0; v < entry.cValues && !pRow; ++v)
                if (entry.rgPropVals[v].ulPropTag == PR_ROWID)
                    pRow = &entry.rgPropVals[v];
            if (!pRow)
                return MAPI_E_INVALID_PARAMETER;
            LONGLONG nFound = 0;
            for (LONGLONG nChild : m_db->Objects(MAPI_MAILUSER, m_nId)) {
                STStoredValue row;
                if (m_db->GetProp(nChild, PR_ROWID, &row) && row.nInt == pRow->Value.l)
                    nFound = nChild;
            }
            if (CMapiDb::Failed())
                return MAPI_E_BUSY;
            if (!nFound)
                return MAPI_E_NOT_FOUND;
            doomed.push_back(nFound);
        }
        for (LONGLONG nChild : doomed)
            if (!m_db->DeleteObject(nChild))
                return MAPI_E_DISK_ERROR;
        return S_OK;
    }

    /* Submitting hands the message to the spooler: it goes to its store's outbox and is kept. */
    HRESULT SubmitMessage(ULONG ulFlags) override
    {
        HRESULT hr;
        if (Enter("SubmitMessage", MapiArgU(ulFlags), &hr))
            return hr;
        STStoredValue outbox;
        LONGLONG nStore = m_db->StoreOf(m_nId);
        LONGLONG nOutbox = nStore && m_db->GetProp(nStore, PR_IPM_OUTBOX_ENTRYID, &outbox)
                               ? CMapiDb::DecodeEntryId(outbox.bytes.data(), static_cast<ULONG>(outbox.bytes.size()))
                               : 0;
        bool bOutbox = nOutbox && m_db->Kind(nOutbox) == MAPI_FOLDER;
        if (CMapiDb::Failed())
            return MAPI_E_BUSY;
        if (!bOutbox)
            return MAPI_E_NOT_FOUND;
        /* In the outbox and no longer pending as one change: a cut between the two must not
         * leave a submitted message for the next session to remove. */
        if (!m_db->Atomically([&] { return m_db->SetParent(m_nId, nOutbox) && m_db->ClearPending(m_nId); }))
            return CMapiDb::Busy() ? MAPI_E_BUSY : MAPI_E_DISK_ERROR;
        if (m_bPending)
            m_db->LetGo(m_nId);
        m_bPending = false;
        return S_OK;
    }
    HRESULT SetReadFlag(ULONG ulFlags) override
    {
        HRESULT hr;
        if (Enter("SetReadFlag", MapiArgU(ulFlags), &hr))
            return hr;
        STStoredValue flags;
        if (!m_db->GetProp(m_nId, PR_MESSAGE_FLAGS, &flags))
            flags.nInt = 0;
        /* Flags that could not be read are not known to be none: writing them would lose them. */
        if (CMapiDb::Failed())
            return MAPI_E_BUSY;
        flags.ulTag = PR_MESSAGE_FLAGS;
        if (ulFlags & CLEAR_READ_FLAG)
            flags.nInt &= ~static_cast<LONGLONG>(MSGFLAG_READ);
        else
            flags.nInt |= MSGFLAG_READ;
        return m_db->SetProp(m_nId, flags) ? S_OK : MAPI_E_CALL_FAILED;
    }

protected:
    HRESULT ChildTable(const char *pszMethod, ULONG ulFlags, ULONG ulKind, const std::vector<ULONG> &columns,
                       IMAPITable **lppTable)
    {
        HRESULT hr;
        if (Enter(pszMethod, MapiArgU(ulFlags), &hr))
            return hr;
        if (!lppTable)
            return MAPI_E_INVALID_PARAMETER;
        std::vector<LONGLONG> rows = m_db->Objects(ulKind, m_nId);
        if (CMapiDb::Failed())
            return MAPI_E_BUSY;
        *lppTable = MapiNewTable(m_db, std::move(rows), columns);
        return *lppTable ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
    }

    bool bAnswers(REFIID riid) override { return riid == IID_IUnknown || riid == IID_IMAPIProp || riid == IID_IMessage; }

private:
    /* Recipient rows and attachments are numbered per message, one past the highest in use. */
    LONGLONG NextChildNumber(ULONG ulKind, ULONG ulTag)
    {
        LONGLONG nNext = 0;
        for (LONGLONG nChild : m_db->Objects(ulKind, m_nId)) {
            STStoredValue num;
            if (m_db->GetProp(nChild, ulTag, &num) && num.nInt >= nNext)
                nNext = num.nInt + 1;
        }
        return nNext;
    }
    LONGLONG AttachmentNumbered(ULONG ulNum)
    {
        for (LONGLONG nChild : m_db->Objects(MAPI_ATTACH, m_nId)) {
            STStoredValue num;
            if (m_db->GetProp(nChild, PR_ATTACH_NUM, &num) && num.nInt == static_cast<LONGLONG>(ulNum))
                return nChild;
        }
        return 0;
    }

    bool m_bPending;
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
        std::vector<LONGLONG> rows = m_db->Objects(MAPI_MESSAGE, m_nId);
        if (CMapiDb::Failed())
            return MAPI_E_BUSY;
        *lppTable = MapiNewTable(m_db, std::move(rows), kContentsColumns);
        return *lppTable ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
    }
    HRESULT GetHierarchyTable(ULONG ulFlags, IMAPITable **lppTable) override
    {
        HRESULT hr;
        if (Enter("GetHierarchyTable", MapiArgU(ulFlags), &hr))
            return hr;
        if (!lppTable)
            return MAPI_E_INVALID_PARAMETER;
        std::vector<std::pair<LONGLONG, LONG>> rows;
        Descendants(m_nId, 1, (ulFlags & CONVENIENT_DEPTH) ? 64 : 1, &rows);
        if (CMapiDb::Failed())
            return MAPI_E_BUSY;
        *lppTable = MapiNewHierarchyTable(m_db, rows, kHierarchyColumns);
        return *lppTable ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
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
    HRESULT SetSearchCriteria(LPSRestriction, LPENTRYLIST, ULONG) override { return NoSupport("SetSearchCriteria"); }
    HRESULT GetSearchCriteria(ULONG, LPSRestriction *, LPENTRYLIST *, ULONG *) override
    {
        return NoSupport("GetSearchCriteria");
    }
    HRESULT CreateMessage(const IID *lpInterface, ULONG ulFlags, IMessage **lppMessage) override
    {
        HRESULT hr;
        if (Enter("CreateMessage", MapiArgPtr(lpInterface) + ", " + MapiArgU(ulFlags), &hr))
            return hr;
        if (!lppMessage)
            return MAPI_E_INVALID_PARAMETER;
        *lppMessage = nullptr;
        /* What earlier makers left half built goes first, so that a retried send does not
         * leave its failed attempt beside it. */
        m_db->RemoveAbandoned();
        CMapiDb::ClearFailure();
        /* The message, its Internet message id (every message the store makes carries one of
         * its own) and its pending mark as one change: a cut leaves none of them. */
        LONGLONG nId = 0;
        bool ok = m_db->Atomically([&] {
            nId = m_db->AddObject(MAPI_MESSAGE, m_nId);
            if (!nId)
                return false;
            STStoredValue internetId;
            internetId.ulTag = PR_INTERNET_MESSAGE_ID_W;
            std::string text = "<" + std::to_string(nId) + ".kpm@device.invalid>";
            internetId.text.assign(text.begin(), text.end());
            return m_db->SetProp(nId, internetId) && m_db->MarkPending(nId);
        });
        if (!ok && CMapiDb::Busy())
            return MAPI_E_BUSY; /* a folder the file could not be asked about is not a deleted one */
        if (!ok)
            return !nId && !m_db->Kind(m_nId) && !CMapiDb::Failed() ? MAPI_E_OBJECT_DELETED : MAPI_E_DISK_ERROR;
        CMapiMessage *pMessage = new (std::nothrow) CMapiMessage(m_db, nId, true);
        if (!pMessage) {
            m_db->DeleteTree(nId);
            m_db->LetGo(nId);
            return MAPI_E_NOT_ENOUGH_MEMORY;
        }
        return HandOut(pMessage, lpInterface, reinterpret_cast<void **>(lppMessage));
    }
    HRESULT CopyMessages(LPENTRYLIST lpList, const IID *, void *lpDest, ULONG_PTR, LPMAPIPROGRESS,
                         ULONG ulFlags) override
    {
        HRESULT hr;
        if (Enter("CopyMessages", ListArg(lpList) + ", " + MapiArgU(ulFlags), &hr))
            return hr;
        LONGLONG nDest = FolderOf(lpDest);
        if (!lpList || (lpList->cValues && !lpList->lpbin) || !nDest)
            return MAPI_E_INVALID_PARAMETER;
        bool bAll = true;
        for (ULONG i = 0; i < lpList->cValues; ++i) {
            LONGLONG nId = HeldMessage(lpList->lpbin[i]);
            bool ok = nId && ((ulFlags & MESSAGE_MOVE) ? m_db->SetParent(nId, nDest) : m_db->CopyTree(nId, nDest) != 0);
            bAll = bAll && ok;
        }
        if (CMapiDb::Failed())
            return MAPI_E_BUSY;
        return bAll ? S_OK : MAPI_W_PARTIAL_COMPLETION;
    }
    HRESULT DeleteMessages(LPENTRYLIST lpList, ULONG_PTR, LPMAPIPROGRESS, ULONG ulFlags) override
    {
        HRESULT hr;
        if (Enter("DeleteMessages", ListArg(lpList) + ", " + MapiArgU(ulFlags), &hr))
            return hr;
        if (!lpList || (lpList->cValues && !lpList->lpbin))
            return MAPI_E_INVALID_PARAMETER;
        /* An entry the folder does not hold is skipped, and the answer says so. */
        bool bAllFound = true;
        for (ULONG i = 0; i < lpList->cValues; ++i) {
            LONGLONG nId = HeldMessage(lpList->lpbin[i]);
            if (!nId || !m_db->DeleteTree(nId))
                bAllFound = false;
        }
        if (CMapiDb::Failed())
            return MAPI_E_BUSY;
        return bAllFound ? S_OK : MAPI_W_PARTIAL_COMPLETION;
    }
    HRESULT CreateFolder(ULONG ulType, LPWSTR lpszName, LPWSTR, const IID *lpInterface, ULONG ulFlags,
                         IMAPIFolder **lppFolder) override
    {
        HRESULT hr;
        if (Enter("CreateFolder", MapiArgU(ulType) + ", " + MapiArgUtf8(lpszName) + ", " + MapiArgU(ulFlags), &hr))
            return hr;
        if (!lppFolder || !lpszName || !lpszName[0] ||
            MapiHasLoneSurrogate(lpszName, std::char_traits<char16_t>::length(lpszName)))
            return MAPI_E_INVALID_PARAMETER;
        *lppFolder = nullptr;
        /* The check for a sibling of that name, the folder and its name as one change, so that
         * two processes making one name at once get one folder and one collision, and a
         * folder never stands without its name. */
        bool bClash = false;
        LONGLONG nId = 0;
        bool ok = m_db->Atomically([&] {
            bClash = ChildNamed(lpszName);
            if (bClash || CMapiDb::Failed())
                return false;
            STStoredValue name;
            name.ulTag = PR_DISPLAY_NAME_W;
            name.text = lpszName;
            nId = m_db->AddObject(MAPI_FOLDER, m_nId);
            return nId && m_db->SetProp(nId, name);
        });
        if (CMapiDb::Busy())
            return MAPI_E_BUSY;
        if (bClash)
            return MAPI_E_COLLISION;
        if (!ok)
            return m_db->Kind(m_nId) ? MAPI_E_CALL_FAILED : MAPI_E_OBJECT_DELETED;
        std::string id = CMapiDb::EntryId(MAPI_FOLDER, nId);
        IUnknown *pObject = nullptr;
        hr = MapiOpenEntry(m_db, static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(&id[0]),
                           lpInterface ? lpInterface : &IID_IMAPIFolder, nullptr, &pObject);
        *lppFolder = static_cast<IMAPIFolder *>(pObject);
        return hr;
    }
    HRESULT CopyFolder(ULONG cb, LPENTRYID lpEntryID, const IID *, void *lpDest, LPWSTR, ULONG_PTR, LPMAPIPROGRESS,
                       ULONG ulFlags) override
    {
        HRESULT hr;
        if (Enter("CopyFolder", EntryArg(cb, lpEntryID) + ", " + MapiArgU(ulFlags), &hr))
            return hr;
        LONGLONG nId = CMapiDb::DecodeEntryId(lpEntryID, cb);
        LONGLONG nDest = FolderOf(lpDest);
        if (!nId || !nDest)
            return MAPI_E_INVALID_PARAMETER;
        bool bHeld = m_db->Kind(nId) == MAPI_FOLDER && m_db->Parent(nId) == m_nId;
        if (CMapiDb::Failed())
            return MAPI_E_BUSY;
        if (!bHeld)
            return MAPI_E_NOT_FOUND;
        /* The store's own folders stay where the store and its programs look for them. */
        bool bSpecial = (ulFlags & FOLDER_MOVE) && m_db->HoldsSpecialFolder(nId);
        if (CMapiDb::Failed())
            return MAPI_E_BUSY;
        if (bSpecial)
            return MAPI_E_NO_ACCESS;
        /* A folder cannot go below itself. */
        for (LONGLONG n = nDest; n; n = m_db->Parent(n))
            if (n == nId)
                return MAPI_E_NO_ACCESS;
        if (ulFlags & FOLDER_MOVE)
            return m_db->SetParent(nId, nDest) ? S_OK : MAPI_E_CALL_FAILED;
        return m_db->CopyTree(nId, nDest) ? S_OK : MAPI_E_CALL_FAILED;
    }
    HRESULT DeleteFolder(ULONG cb, LPENTRYID lpEntryID, ULONG_PTR, LPMAPIPROGRESS, ULONG ulFlags) override
    {
        HRESULT hr;
        if (Enter("DeleteFolder", EntryArg(cb, lpEntryID) + ", " + MapiArgU(ulFlags), &hr))
            return hr;
        LONGLONG nId = CMapiDb::DecodeEntryId(lpEntryID, cb);
        bool bHeld = nId && m_db->Kind(nId) == MAPI_FOLDER && m_db->Parent(nId) == m_nId;
        bool bHasFolders = bHeld && !m_db->Objects(MAPI_FOLDER, nId).empty();
        /* Deleting one of the store's own folders, or a folder holding one, would leave the
         * store naming a folder that is gone (every later deletion then fails). */
        bool bSpecial = bHeld && m_db->HoldsSpecialFolder(nId);
        if (CMapiDb::Failed())
            return MAPI_E_BUSY;
        if (!bHeld)
            return MAPI_E_NOT_FOUND;
        if (!(ulFlags & DEL_FOLDERS) && bHasFolders)
            return MAPI_E_HAS_FOLDERS;
        if (bSpecial)
            return MAPI_E_NO_ACCESS;
        return m_db->DeleteTree(nId) ? S_OK : MAPI_E_CALL_FAILED;
    }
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

private:
    static std::string ListArg(LPENTRYLIST lpList)
    {
        std::string args = lpList ? std::to_string(lpList->cValues) : "null";
        for (ULONG i = 0; lpList && lpList->lpbin && i < lpList->cValues; ++i)
            args += " " + MapiHex(lpList->lpbin[i].lpb, lpList->lpbin[i].cb);
        return args;
    }
    /* The message an entry names when this folder holds it, else 0. */
    LONGLONG HeldMessage(const SBinary &entry)
    {
        LONGLONG nId = CMapiDb::DecodeEntryId(entry.lpb, entry.cb);
        return nId && m_db->Kind(nId) == MAPI_MESSAGE && m_db->Parent(nId) == m_nId ? nId : 0;
    }
    /* The store-file folder behind a destination folder object of ours (asked without a call,
     * so that the log and scripted failures see only the caller's own calls). */
    LONGLONG FolderOf(void *lpDest)
    {
        CMapiFolder *pDest = lpDest ? dynamic_cast<CMapiFolder *>(static_cast<IMAPIFolder *>(lpDest)) : nullptr;
        return pDest && m_db->Kind(pDest->m_nId) == MAPI_FOLDER ? pDest->m_nId : 0;
    }
    bool ChildNamed(const char16_t *pszName)
    {
        std::u16string wanted = FoldCase(pszName);
        for (LONGLONG nChild : m_db->Objects(MAPI_FOLDER, m_nId)) {
            STStoredValue name;
            if (m_db->GetProp(nChild, PR_DISPLAY_NAME_W, &name) && FoldCase(name.text) == wanted)
                return true;
        }
        return false;
    }
    static std::u16string FoldCase(std::u16string text)
    {
        if (!text.empty())
            CharUpperBuffW(&text[0], static_cast<DWORD>(text.size()));
        return text;
    }
    /* Folders below nParent, depth first, each before its subfolders. */
    void Descendants(LONGLONG nParent, LONG nDepth, LONG nMaxDepth, std::vector<std::pair<LONGLONG, LONG>> *pRows)
    {
        for (LONGLONG nChild : m_db->Objects(MAPI_FOLDER, nParent)) {
            pRows->push_back({nChild, nDepth});
            if (nDepth < nMaxDepth)
                Descendants(nChild, nDepth + 1, nMaxDepth, pRows);
        }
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
        if (CMapiDb::Failed())
            return MAPI_E_BUSY;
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

/* A status row's object: the spooler's flushes its queues.  Uploading hands every unsent
 * message of a store's outbox to the transport, which here means: the message loses
 * MSGFLAG_UNSENT and moves to the folder its PR_SENTMAIL_ENTRYID names, or is deleted when it
 * names none.  Downloading delivers what a test queued for the store: the messages of its
 * folders of class "IPF.KpIncoming" move to its receive folder.  A step the store refuses
 * fails the flush with MAPI_E_DISK_ERROR and leaves its message where it waited. */
class CMapiStatus : public CMapiPropObject<IMAPIStatus> {
public:
    CMapiStatus(MapiDbRef db, LONGLONG nId) : CMapiPropObject<IMAPIStatus>("IMAPIStatus", std::move(db), nId) {}

    HRESULT ValidateState(ULONG_PTR, ULONG) override { return NoSupport("ValidateState"); }
    HRESULT SettingsDialog(ULONG_PTR, ULONG) override { return NoSupport("SettingsDialog"); }
    HRESULT ChangePassword(LPWSTR, LPWSTR, ULONG) override { return NoSupport("ChangePassword"); }
    HRESULT FlushQueues(ULONG_PTR, ULONG cbTarget, LPENTRYID lpTarget, ULONG ulFlags) override
    {
        HRESULT hr;
        if (Enter("FlushQueues", EntryArg(cbTarget, lpTarget) + ", " + MapiArgU(ulFlags), &hr))
            return hr;
        /* A queue the file could not be read for is not an empty one: the flush is not done. */
        STStoredValue type;
        bool bSpooler = m_db->GetProp(m_nId, PR_RESOURCE_TYPE, &type) && type.nInt == MAPI_SPOOLER;
        if (CMapiDb::Failed())
            return MAPI_E_BUSY;
        if (!bSpooler)
            return MAPI_E_NO_SUPPORT;
        if ((ulFlags & FLUSH_DOWNLOAD) && !Download())
            return CMapiDb::Busy() ? MAPI_E_BUSY : MAPI_E_DISK_ERROR;
        if (!(ulFlags & FLUSH_UPLOAD))
            return CMapiDb::Failed() ? MAPI_E_BUSY : S_OK;
        for (LONGLONG nStore : m_db->Objects(MAPI_STORE, -1)) {
            STStoredValue outbox;
            LONGLONG nOutbox = m_db->GetProp(nStore, PR_IPM_OUTBOX_ENTRYID, &outbox)
                                   ? CMapiDb::DecodeEntryId(outbox.bytes.data(), static_cast<ULONG>(outbox.bytes.size()))
                                   : 0;
            if (!nOutbox)
                continue;
            for (LONGLONG nMessage : m_db->Objects(MAPI_MESSAGE, nOutbox))
                if (!Upload(nMessage))
                    return CMapiDb::Busy() ? MAPI_E_BUSY : MAPI_E_DISK_ERROR;
        }
        return CMapiDb::Failed() ? MAPI_E_BUSY : S_OK;
    }

protected:
    bool bAnswers(REFIID riid) override { return riid == IID_IUnknown || riid == IID_IMAPIProp || riid == IID_IMAPIStatus; }

private:
    /* Hands one outbox message to the transport; false when the store refused a step, and the
     * message then waits, unsent, for the next flush. */
    bool Upload(LONGLONG nMessage)
    {
        /* The flag and the move (or the deletion) are one change: a process killed or a file
         * failing between them would leave in the outbox a message no longer marked unsent,
         * which no later flush would hand over. */
        return m_db->Atomically([&] {
            STStoredValue flags, sent;
            if (!m_db->GetProp(nMessage, PR_MESSAGE_FLAGS, &flags) || !(flags.nInt & MSGFLAG_UNSENT))
                return !CMapiDb::Failed();
            STStoredValue gone = flags;
            gone.nInt &= ~static_cast<LONGLONG>(MSGFLAG_UNSENT);
            if (!m_db->SetProp(nMessage, gone))
                return false;
            LONGLONG nSent = m_db->GetProp(nMessage, PR_SENTMAIL_ENTRYID, &sent)
                                 ? CMapiDb::DecodeEntryId(sent.bytes.data(), static_cast<ULONG>(sent.bytes.size()))
                                 : 0;
            if (CMapiDb::Failed())
                return false;
            return nSent && m_db->Kind(nSent) == MAPI_FOLDER ? m_db->SetParent(nMessage, nSent)
                                                             : m_db->DeleteTree(nMessage);
        });
    }

    /* Delivers the queued messages; false when the store refused a move (the message stays
     * queued for the next flush). */
    bool Download()
    {
        for (LONGLONG nFolder : m_db->Objects(MAPI_FOLDER, -1)) {
            STStoredValue cls;
            if (!m_db->GetProp(nFolder, PR_CONTAINER_CLASS_W, &cls) || cls.text != u"IPF.KpIncoming")
                continue;
            LONGLONG nInbox = m_db->ReceiveFolder(m_db->StoreOf(nFolder));
            if (!nInbox)
                continue;
            for (LONGLONG nMessage : m_db->Objects(MAPI_MESSAGE, nFolder))
                if (!m_db->SetParent(nMessage, nInbox))
                    return false;
        }
        return true;
    }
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
    if (CMapiDb::Failed())
        return MAPI_E_BUSY;
    IUnknown *pObject = nullptr;
    if (ulKind == MAPI_FOLDER)
        pObject = new (std::nothrow) CMapiFolder(db, nId);
    else if (ulKind == MAPI_MESSAGE)
        pObject = new (std::nothrow) CMapiMessage(db, nId);
    else if (ulKind == MAPI_STORE)
        pObject = new (std::nothrow) CMapiStore(db, nId);
    else if (ulKind == MAPI_STATUS)
        pObject = new (std::nothrow) CMapiStatus(db, nId);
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
