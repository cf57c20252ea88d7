/*
 * Messages named by the text form of their entry identifiers: the list of the current folder's
 * identifiers, the read state, and deletion (into deleted items, or for good from there).
 *
 * A message is deleted or moved by the folder that holds it, found from the message itself:
 * asking another folder would leave the message where it is while the store answers with a
 * mere warning.
 */
#include "MessagingSession.h"

#include "FamilyItems.h"
#include "MapiTable.h"
#include "MessItemHelpers.h"

namespace {

enum : DWORD {
    MESS_ERR_NO_CURRENT_MESSAGE = 520044, /* delete current message with the cursor on no row */
    MESS_ERR_BAD_ENTRY_ID = 520039,       /* an identifier that names no item of the kind asked for */
};

/* PR_MESSAGE_FLAGS of an opened message; false when it cannot be read. */
bool ReadMessageFlags(IMessage *pMessage, CXError *pError, ULONG *pulFlags)
{
    CXMapiProp message(pMessage, pError);
    if (!message.GetProp(PR_MESSAGE_FLAGS))
        return false;
    const SPropValue *p = message.Value(0);
    *pulFlags = p && p->ulPropTag == PR_MESSAGE_FLAGS ? static_cast<ULONG>(p->Value.l) : 0;
    return true;
}

} // namespace

IUnknown *CXMessagingSession::OpenEntryByHex(const WCHAR *pszText, CXSharedString *pEntryId)
{
    CXSharedString entry;
    if (!EntryIdFromHex(pszText ? pszText : u"", entry, m_pError))
        return nullptr;
    if (pEntryId)
        pEntryId->Assign(entry);
    CXMsgStore *pStore = DefaultStore();
    IUnknown *pObject = nullptr;
    ULONG ulType = 0;
    if (!pStore || !pStore->OpenEntry(BinaryOf(entry), nullptr, &ulType, &pObject))
        return nullptr;
    return pObject;
}

IMessage *CXMessagingSession::OpenMessageByHex(const WCHAR *pszText, CXItemView &view, CXSharedString *pEntryId,
                                               const WCHAR *pszClass)
{
    if (!SelectStore())
        return nullptr;
    IMAPIFolder *pFolder = view.Container().Folder();
    if (!pFolder)
        return nullptr;
    IUnknown *pObject = OpenEntryByHex(pszText, pEntryId);
    pFolder->Release();
    if (!pObject)
        return nullptr;
    IMessage *pMessage = AsItemOfClass(pObject, pszClass);
    pObject->Release();
    return pMessage;
}

/* An identifier names any object of the store: a folder, the store itself, or an item of
 * another family.  Taken for the item a call reads or changes, a folder would be driven
 * through the message's interface, so only a message of the call's class is handed on. */
IMessage *CXMessagingSession::AsItemOfClass(IUnknown *pObject, const WCHAR *pszClass)
{
    void *pv = nullptr;
    if (FAILED(pObject->QueryInterface(IID_IMessage, &pv)) || !pv) {
        m_pError->SetError(&gstComponentDesc, MESS_ERR_BAD_ENTRY_ID);
        return nullptr;
    }
    IMessage *pMessage = static_cast<IMessage *>(pv);
    CXMapiProp item(pMessage, m_pError);
    SizedSPropTagArray(2, tags) = {2, {PR_OBJECT_TYPE, PR_MESSAGE_CLASS_W}};
    if (!item.GetProps(reinterpret_cast<SPropTagArray *>(&tags), FALSE)) {
        item.Attach(nullptr);
        pMessage->Release();
        return nullptr;
    }
    const SPropValue *pType = FindTag(item, PR_OBJECT_TYPE);
    const SPropValue *pClass = FindTag(item, PR_MESSAGE_CLASS_W);
    bool bOk = pType && pType->Value.l == MAPI_MESSAGE && pClass && bIsOfClass(pClass->Value.lpszW, pszClass);
    item.Attach(nullptr);
    if (!bOk) {
        pMessage->Release();
        m_pError->SetError(&gstComponentDesc, MESS_ERR_BAD_ENTRY_ID);
        return nullptr;
    }
    return pMessage;
}

/* A class is its name or one below it ("IPM.Note.Receipt" is a note), compared without case. */
bool CXMessagingSession::bIsOfClass(const WCHAR *pszItemClass, const WCHAR *pszClass)
{
    if (!pszItemClass || !pszClass)
        return false;
    size_t i = 0;
    for (; pszClass[i]; ++i)
        if (!pszItemClass[i] || towupper(pszItemClass[i]) != towupper(pszClass[i]))
            return false;
    return pszItemClass[i] == 0 || pszItemClass[i] == u'.';
}

int CXMessagingSession::PassesReadFilter(ULONG ulMessageFlags, DWORD dwFilter)
{
    bool bRead = (ulMessageFlags & MSGFLAG_READ) != 0;
    if (dwFilter == 0 || dwFilter == 12)
        return 1;
    return dwFilter == 8 ? !bRead : bRead;
}

int CXMessagingSession::ListMessageIds(CXStringHandleArray &list, DWORD dwFilter)
{
    if (!SelectStore() || !m_mail.EnsureFolder())
        return 0;
    IMAPIFolder *pFolder = m_mail.Container().Folder();
    if (!pFolder)
        return 0;
    CXMailView view(m_pError);
    view.SetOwner(this);
    view.Container().Attach(pFolder);
    pFolder->Release();

    SRestriction read{};
    read.rt = RES_BITMASK;
    read.res.resBitMask.relBMR = BMR_NEZ;
    read.res.resBitMask.ulPropTag = PR_MESSAGE_FLAGS;
    read.res.resBitMask.ulMask = MSGFLAG_READ;
    SRestriction unread{};
    unread.rt = RES_NOT;
    unread.res.resNot.lpRes = &read;
    SRestriction *pRestriction = dwFilter == 4 ? &read : dwFilter == 8 ? &unread : nullptr;

    int nResult = view.Open(u"IPM.Note", pRestriction);
    CXMsgStore *pStore = DefaultStore();
    CXMapiTable &table = view.Table();
    for (ULONG i = 0; nResult && i < table.RowCount(); ++i) {
        const SPropValue *pEntry = table.FindProp(static_cast<LONG>(i), PR_ENTRYID);
        IUnknown *pObject = nullptr;
        ULONG ulType = 0;
        if (!pEntry || PROP_TYPE(pEntry->ulPropTag) != PT_BINARY || !pStore) {
            nResult = 0;
            break;
        }
        m_pError->Reset();
        if (!pStore->OpenEntry(pEntry->Value.bin, nullptr, &ulType, &pObject)) {
            /* A message another program deleted since the rows were read is no longer in the
             * folder, so the list is whole without it; any other failure (a busy store) is not
             * known to mean that, and fails the listing. */
            if (m_pError->GetSystemCode() == static_cast<DWORD>(MAPI_E_NOT_FOUND)) {
                m_pError->Reset();
                continue;
            }
            nResult = 0;
            break;
        }
        IMessage *pMessage = static_cast<IMessage *>(pObject);
        ULONG ulFlags = 0;
        CXMapiProp message(pMessage, m_pError);
        CXWideBuffer hex;
        /* A message whose state or identifier cannot be read is not known to be outside the
         * list: leaving it out would hand back a list that looks whole. */
        bool bHandled = ReadMessageFlags(pMessage, m_pError, &ulFlags);
        if (bHandled && PassesReadFilter(ulFlags, dwFilter)) {
            bHandled = ObjectEntryIdHex(message, hex) && list.AppendText(hex.Text());
            if (!bHandled && m_pError->GetState() == ERROR_STATE_CLEAR)
                MapiCheck(m_pError, pMessage, MAPI_E_NOT_FOUND);
        }
        message.Attach(nullptr);
        pMessage->Release();
        if (!bHandled)
            nResult = 0;
    }
    view.Close();
    return nResult;
}

int CXMessagingSession::SetReadState(IMessage *pMessage, DWORD dwMode)
{
    ULONG ulFlags = 0;
    if (!ReadMessageFlags(pMessage, m_pError, &ulFlags))
        return 0;
    bool bRead = (ulFlags & MSGFLAG_READ) != 0;
    ULONG ulCall;
    if (dwMode == 2 && !bRead)
        ulCall = 0;
    else if (dwMode != 2 && bRead)
        ulCall = CLEAR_READ_FLAG;
    else
        return 1;
    return pMessage->SetReadFlag(ulCall) == S_OK;
}

int CXMessagingSession::SetMessageFlagsById(const WCHAR *pszText, DWORD dwMode)
{
    IMessage *pMessage = OpenMessageByHex(pszText, m_mail, nullptr, u"IPM.Note");
    if (!pMessage)
        return 0;
    int nResult = SetReadState(pMessage, dwMode);
    pMessage->Release();
    return nResult;
}

int CXMessagingSession::DeleteMessageById(const WCHAR *pszText)
{
    CXSharedString entry;
    IMessage *pMessage = OpenMessageByHex(pszText, m_mail, &entry, u"IPM.Note");
    if (!pMessage)
        return 0;
    pMessage->Release();
    return DeleteMessageByEntryId(BinaryOf(entry));
}

int CXMessagingSession::DeleteCurrentMessage()
{
    CXMapiTable &table = m_mail.Table();
    CXSharedString entry;
    if (table.AtEnd() || !table.CurrentEntryId(entry)) {
        m_pError->SetError(&gstComponentDesc, MESS_ERR_NO_CURRENT_MESSAGE);
        return 0;
    }
    return DeleteMessageByEntryId(BinaryOf(entry));
}

int CXMessagingSession::IsMessageInWastebasket(const SBinary &entry, IMAPIFolder **ppFolder)
{
    if (ppFolder)
        *ppFolder = nullptr;
    CXMsgStore *pStore = DefaultStore();
    IUnknown *pObject = nullptr;
    ULONG ulType = 0;
    if (!pStore || !pStore->OpenEntry(entry, &IID_IMessage, &ulType, &pObject))
        return -1;
    CXMapiProp message(static_cast<IMessage *>(pObject), m_pError);
    pObject->Release();
    CXSharedString parent;
    if (!message.GetProp(PR_PARENT_ENTRYID) || !message.Binary(0, parent))
        return -1;
    message.FreeValues();
    IUnknown *pParent = nullptr;
    if (!pStore->OpenEntry(BinaryOf(parent), &IID_IMAPIFolder, &ulType, &pParent))
        return -1;
    IMAPIFolder *pFolder = static_cast<IMAPIFolder *>(pParent);
    int bInside = IsInWastebasket(pFolder);
    if (ppFolder)
        *ppFolder = pFolder;
    else
        pFolder->Release();
    return bInside;
}

int CXMessagingSession::DeleteMessageByEntryId(const SBinary &entry)
{
    IMAPIFolder *pWaste = OpenStoreFolder(PR_IPM_WASTEBASKET_ENTRYID);
    if (!pWaste)
        return 0;
    /* Probing may leave errors of its own behind; only the deletion's own failure counts. */
    IMAPIFolder *pOwn = nullptr;
    int bInside = IsMessageInWastebasket(entry, &pOwn);
    /* Where the message lies decides between a move and a deletion for good: a message whose
     * folder could not be found is not known to lie outside deleted items (moving one that
     * lies there would answer 1 and delete nothing). */
    if (bInside < 0) {
        pWaste->Release();
        return 0;
    }
    m_pError->Reset();
    CXMapiContainer folder(m_pError);
    if (pOwn) {
        folder.Attach(pOwn);
        pOwn->Release();
    } else {
        IMAPIFolder *pCurrent = m_mail.Container().Folder();
        folder.Attach(pCurrent);
        if (pCurrent)
            pCurrent->Release();
    }
    int nResult = bInside ? folder.DeleteMessages(entry, 0) : folder.MoveMessages(entry, pWaste, true);
    pWaste->Release();
    if (nResult)
        m_mail.Table().RemoveRowByEntryId(entry);
    return nResult;
}

int CXMessagingSession::SendReceive()
{
    if (!SelectStore())
        return 0;
    IMAPITable *pTable = nullptr;
    HRESULT hr = m_pSession->GetStatusTable(MAPI_UNICODE, &pTable);
    if (FAILED(hr) || !pTable) {
        MapiCheck(m_pError, m_pSession, FAILED(hr) ? hr : MAPI_E_CALL_FAILED);
        return 0;
    }
    CXMapiTable table(pTable, 0, m_pError);
    pTable->Release();
    SizedSPropTagArray(2, columns) = {2, {PR_ENTRYID, PR_RESOURCE_TYPE}};
    SPropValue spooler{};
    spooler.ulPropTag = PR_RESOURCE_TYPE;
    spooler.Value.l = MAPI_SPOOLER;
    if (!table.SetColumns(reinterpret_cast<SPropTagArray *>(&columns)) || !table.AddFilterValue(spooler) ||
        !table.Fetch(0))
        return 0;
    const SPropValue *pEntry = table.RowCount() ? table.FindProp(0, PR_ENTRYID) : nullptr;
    if (!pEntry || PROP_TYPE(pEntry->ulPropTag) != PT_BINARY)
        return 0;
    IUnknown *pObject = nullptr;
    ULONG ulType = 0;
    hr = m_pSession->OpenEntry(pEntry->Value.bin.cb, reinterpret_cast<LPENTRYID>(pEntry->Value.bin.lpb), &IID_IMAPIStatus,
                               MAPI_BEST_ACCESS, &ulType, &pObject);
    if (FAILED(hr) || !pObject) {
        MapiCheck(m_pError, m_pSession, FAILED(hr) ? hr : MAPI_E_CALL_FAILED);
        return 0;
    }
    IMAPIStatus *pStatus = static_cast<IMAPIStatus *>(pObject);
    hr = pStatus->FlushQueues(0, 0, nullptr, FLUSH_UPLOAD | FLUSH_DOWNLOAD | FLUSH_NO_UI);
    if (FAILED(hr))
        MapiCheck(m_pError, pStatus, hr);
    pStatus->Release();
    return !FAILED(hr);
}
