/*
 * Sending mail from the machine's record, and attachments both ways: files attached to a new
 * message, and a received attachment saved into a file or a byte buffer.
 *
 * The message is made in the drafts folder, filled, then submitted; the device's transports
 * do the rest.  A failed build leaves no draft behind: the message is released unsaved.
 *
 * Saving is all or nothing: the attachment's bytes are read whole first, and only then reach
 * the target -- a file through a temporary file beside it, renamed over it, or the buffer --
 * so a stream that breaks off midway leaves the target as it was.
 */
#include "MessagingSession.h"

#include "ByteString.h"
#include "FileOps.h"
#include "FileStream.h"
#include "MailRecord.h"
#include "MessItemHelpers.h"
#include "MessageText.h"

#include <cstring>
#include <new>
#include <string>

namespace {

enum : DWORD {
    MESS_ERR_OPEN_ATTACHMENT = 520166, /* an attachment whose name matched cannot be opened */
    MESS_ERR_SUBMIT = 520168,      /* the store refused to submit the message */
    MESS_ERR_BUILD = 520169,       /* a part of the message could not be set (the parts as insert) */
    MESS_MSG_RECIPIENTS = 3826,
    MESS_MSG_SUBJECT = 3827,
    MESS_MSG_RECEIPTS = 3828,
    MESS_MSG_BODY = 3829,
    MESS_MSG_ATTACHMENTS = 3830,
    ATTACHMENT_BLOCK = 4096,
    SENT_STATUS = 0x20000,
};

int SetOneProp(IMAPIProp *pObject, SPropValue &value)
{
    return pObject->SetProps(1, &value, nullptr) == S_OK;
}

IStream *OpenWriteStream(IMAPIProp *pObject, ULONG ulTag)
{
    IUnknown *pObject2 = nullptr;
    if (FAILED(pObject->OpenProperty(ulTag, nullptr, 0, MAPI_CREATE | MAPI_MODIFY, &pObject2)) || !pObject2)
        return nullptr;
    return static_cast<IStream *>(pObject2);
}

int TextLength(const WCHAR *psz)
{
    int n = 0;
    while (psz && psz[n])
        ++n;
    return n;
}

/* Writes bytes to a new file at pszPath; 0 with the stream's error copied into pError. */
/* Writes the data into a file of that name that does not exist yet (CREATE_NEW).  *pbExists
 * tells a name already taken from other failures; a file this made and could not fill is
 * deleted again. */
int WriteNewFile(const WCHAR *pszPath, const std::string &data, CXError *pError, bool *pbExists)
{
    *pbExists = false;
    IXStream file;
    if (!file.Open(pszPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_NEW,
                   FILE_FLAG_RANDOM_ACCESS)) {
        if (file.GetError()) {
            DWORD dwCode = file.GetError()->GetSystemCode();
            *pbExists = dwCode == ERROR_FILE_EXISTS || dwCode == ERROR_ALREADY_EXISTS;
            pError->Assign(*file.GetError());
        }
        return 0;
    }
    DWORD cbWritten = 0;
    bool ok = data.empty() || (file.Write(data.data(), static_cast<DWORD>(data.size()), &cbWritten) &&
                               cbWritten == data.size());
    if (!ok && file.GetError())
        pError->Assign(*file.GetError());
    ok = file.Close() && ok;
    if (!ok)
        DeleteFileW(pszPath);
    return ok ? 1 : 0;
}

/* The data in a new temporary file beside the target, named after it: a file that already
 * holds one of those names (the user's own, or one a killed save left) is passed over, never
 * written over or moved onto the target. */
int WriteTemporaryBeside(const WCHAR *pszPath, const std::string &data, CXWideBuffer &temporary, CXError *pError)
{
    for (int k = 0; k < 100; ++k) {
        std::u16string name = std::u16string(pszPath) + u".kptmp";
        for (char c : k ? std::to_string(k) : std::string())
            name += static_cast<char16_t>(c);
        temporary.Assign(name.c_str());
        bool bExists = false;
        if (WriteNewFile(temporary.Text(), data, pError, &bExists))
            return 1;
        if (!bExists)
            return 0;
        pError->Reset();
    }
    pError->SetSystemErrorNoArgs(ERROR_FILE_EXISTS);
    return 0;
}

} // namespace

/* ---- Sending -------------------------------------------------------------------------------- */

int CXMessagingSession::SendMessage(STMailRecord &record)
{
    m_pError->Reset();
    if (!SelectStore())
        return 0;
    CXMsgStore *pStore = &m_current;
    CXMsgStore profileDefault(m_pError);
    CXSharedString drafts;
    if (!m_current.EntryId(STORE_ENTRY_DRAFTS, drafts)) {
        /* A store without drafts (an account's own, say) composes in the profile's default
         * store, whatever store the session chose. */
        if (!OpenProfileDefaultStore(profileDefault))
            return 0;
        pStore = &profileDefault;
        pStore->EntryId(STORE_ENTRY_DRAFTS, drafts);
    }
    IMAPIFolder *pRoot = OpenStoreRoot(pStore, nullptr);
    if (!pRoot)
        return 0;
    CXMapiContainer root(pRoot, m_pError);
    pRoot->Release();
    IUnknown *pObject = nullptr;
    ULONG ulType = 0;
    if (!root.OpenEntry(BinaryOf(drafts), &IID_IMAPIFolder, &ulType, &pObject))
        return 0;
    CXMapiContainer folder(static_cast<IMAPIFolder *>(pObject), m_pError);
    pObject->Release();

    IMessage *pMessage = nullptr;
    if (!folder.CreateMessage(&pMessage))
        return 0;
    if (!BuildMessage(record, pMessage)) {
        pMessage->Release();
        return 0;
    }
    ReadMessageIds(pMessage, record);
    HRESULT hr = pMessage->SubmitMessage(0);
    if (FAILED(hr))
        MapiCheck(m_pError, pMessage, hr, MESS_ERR_SUBMIT);
    pMessage->Release();
    return FAILED(hr) ? 0 : 1;
}

void CXMessagingSession::AppendFailedPart(bool bFirst, DWORD dwMessageId, CXWideBuffer &text)
{
    CXWideBuffer part;
    bGetMessageText(&gstComponentDesc, dwMessageId, &part);
    if (!bFirst)
        text.Append(u", ");
    text.Append(part.Text() ? part.Text() : u"");
}

int CXMessagingSession::BuildMessage(STMailRecord &record, IMessage *pMessage)
{
    CXWideBuffer failed;
    bool bAllSet = true;
    auto step = [&](int nResult, DWORD dwMessageId) {
        if (nResult)
            return;
        AppendFailedPart(bAllSet, dwMessageId, failed);
        bAllSet = false;
    };
    step(AddRecipients(record, pMessage), MESS_MSG_RECIPIENTS);
    step(SetSubject(record, pMessage), MESS_MSG_SUBJECT);
    step(WriteBody(record, pMessage), MESS_MSG_BODY);
    step(AddAttachments(record, pMessage), MESS_MSG_ATTACHMENTS);
    /* A receipt the caller asked for is part of the message: sent without it, the caller would
     * wait for a report that never comes. */
    step(SetDeliveryReceipt(record, pMessage) && SetReadReceipt(record, pMessage), MESS_MSG_RECEIPTS);

    if (bAllSet) {
        CXSharedString sent;
        if (!m_current.EntryId(STORE_ENTRY_SENT, sent) && DefaultStore())
            DefaultStore()->EntryId(STORE_ENTRY_SENT, sent);
        SPropValue values[4] = {};
        values[0].ulPropTag = PR_MESSAGE_CLASS_W;
        values[0].Value.lpszW = const_cast<WCHAR *>(u"IPM.Note");
        values[1].ulPropTag = PR_MESSAGE_FLAGS;
        values[1].Value.l = MSGFLAG_UNSENT | MSGFLAG_FROMME;
        values[2].ulPropTag = PR_MSG_STATUS;
        values[2].Value.l = SENT_STATUS;
        values[3].ulPropTag = PR_SENTMAIL_ENTRYID;
        values[3].Value.bin = BinaryOf(sent);
        if (pMessage->SetProps(4, values, nullptr) == S_OK)
            return 1;
    }
    CXError line(&gstComponentDesc);
    line.SetError(&gstComponentDesc, MESS_ERR_BUILD, failed.Text() ? failed.Text() : u"");
    if (m_pError->GetState() == ERROR_STATE_CLEAR)
        m_pError->Assign(line);
    else
        m_pError->AddErrorLine(line);
    return 0;
}

int CXMessagingSession::AddRecipients(STMailRecord &record, IMessage *pMessage)
{
    struct STGroup {
        STVmHandleArray *pArray;
        int nCount;
        ULONG ulType;
    } groups[3] = {{&record.to, record.nTo, MAPI_TO}, {&record.cc, record.nCc, MAPI_CC}, {&record.bcc, record.nBcc, MAPI_BCC}};
    /* A count past its list names entries that are not there, which read as empty texts and
     * fail the step; it is refused before anything is sized by it, as a count near 2^31 would
     * size the address list past what memory or a 32-bit size holds. */
    for (const STGroup &g : groups)
        if (g.nCount > MailArray(*g.pArray).GetCount())
            return 0;
    ULONG cEntries = 0;
    size_t cbTexts = 0;
    for (const STGroup &g : groups) {
        for (int i = 0; i < g.nCount; ++i)
            cbTexts += (TextLength(MailArrayText(*g.pArray, i)) + 1) * sizeof(WCHAR);
        cEntries += g.nCount > 0 ? static_cast<ULONG>(g.nCount) : 0;
    }
    size_t cbList = CbNewADRLIST(cEntries);
    void *pv = nullptr;
    if (!gMapi.pfnAllocateBuffer || gMapi.pfnAllocateBuffer(static_cast<ULONG>(cbList + cbTexts), &pv) != S_OK || !pv)
        return 0;
    std::memset(pv, 0, cbList + cbTexts);
    ADRLIST *pList = static_cast<ADRLIST *>(pv);
    WCHAR *pCursor = reinterpret_cast<WCHAR *>(static_cast<BYTE *>(pv) + cbList);

    std::vector<void *> blocks;
    bool bAll = true, bAllocated = true;
    for (const STGroup &g : groups) {
        for (int i = 0; bAllocated && i < g.nCount; ++i) {
            void *pValues = nullptr;
            if (gMapi.pfnAllocateBuffer(5 * sizeof(SPropValue), &pValues) != S_OK || !pValues) {
                bAllocated = false;
                break;
            }
            blocks.push_back(pValues);
            /* An empty text is left out, and the step fails once every other entry is in. */
            if (!BuildSmtpRecipient(MailArrayText(*g.pArray, i), pList, &pCursor, static_cast<SPropValue *>(pValues),
                                    g.ulType, 0))
                bAll = false;
        }
    }
    HRESULT hr = MAPI_E_NOT_ENOUGH_MEMORY;
    if (bAllocated && (m_pSession || Logon()))
        hr = pMessage->ModifyRecipients(MODRECIP_ADD, pList);
    gMapi.pfnFreeBuffer(pList);
    for (size_t i = blocks.size(); i-- > 0;)
        gMapi.pfnFreeBuffer(blocks[i]);
    return bAllocated && bAll && !FAILED(hr);
}

int CXMessagingSession::SetSubject(STMailRecord &record, IMessage *pMessage)
{
    const WCHAR *pszSubject = MailHandle(record.hSubject).pszGet();
    if (!pszSubject || !pszSubject[0])
        return 1;
    SPropValue value{};
    value.ulPropTag = PR_SUBJECT_W;
    value.Value.lpszW = const_cast<WCHAR *>(pszSubject);
    return SetOneProp(pMessage, value);
}

int CXMessagingSession::WriteBody(STMailRecord &record, IMessage *pMessage)
{
    const WCHAR *pszBody = MailHandle(record.hBody).pszGet();
    if (!pszBody || !pszBody[0])
        return 1;
    IStream *pStream = OpenWriteStream(pMessage, PR_BODY_W);
    if (!pStream)
        return 0;
    ULONG cb = static_cast<ULONG>((TextLength(pszBody) + 1) * sizeof(WCHAR));
    ULONG cbWritten = 0;
    HRESULT hr = pStream->Write(pszBody, cb, &cbWritten);
    /* The store keeps a stream's bytes only once they are committed. */
    bool ok = !FAILED(hr) && cbWritten == cb && pStream->Commit(0) == S_OK;
    pStream->Release();
    return ok;
}

int CXMessagingSession::SetDeliveryReceipt(STMailRecord &record, IMessage *pMessage)
{
    if (!record.dwDeliveryReceipt)
        return 1;
    SPropValue value{};
    value.ulPropTag = PR_ORIGINATOR_DELIVERY_REPORT_REQUESTED;
    value.Value.b = 1;
    return SetOneProp(pMessage, value);
}

int CXMessagingSession::SetReadReceipt(STMailRecord &record, IMessage *pMessage)
{
    if (!record.dwReadReceipt)
        return 1;
    SPropValue value{};
    value.ulPropTag = PR_READ_RECEIPT_REQUESTED;
    value.Value.b = 1;
    return SetOneProp(pMessage, value);
}

/* ---- Attaching files ------------------------------------------------------------------------ */

int CXMessagingSession::AddAttachments(STMailRecord &record, IMessage *pMessage)
{
    for (int i = 0; i < record.nAttachments; ++i)
        if (!AddAttachmentFromFile(MailArrayText(record.attachmentNames, i), pMessage))
            return 0;
    return 1;
}

int CXMessagingSession::AddAttachmentFromFile(const WCHAR *pszPath, IMessage *pMessage)
{
    IAttach *pAttach = nullptr;
    ULONG ulNum = 0;
    if (FAILED(pMessage->CreateAttach(nullptr, 0, &ulNum, &pAttach)) || !pAttach)
        return 0;
    /* Every value is part of the attachment: one the store refused would leave a file whose
     * method or size a reader cannot know, so each refusal fails the attachment and the send. */
    SPropValue value{};
    value.ulPropTag = PR_ATTACH_METHOD;
    value.Value.l = ATTACH_BY_VALUE;
    int nResult = SetOneProp(pAttach, value);

    DWORD dwSize = 0;
    if (nResult && CopyFileToAttachment(pszPath, pAttach, &dwSize)) {
        WCHAR szName[MAX_PATH], szExt[MAX_PATH];
        szName[0] = szExt[0] = 0;
        SplitPathW(pszPath, nullptr, nullptr, szName, szExt);
        CXWideBuffer name(szName);
        name.Append(szExt);
        value.ulPropTag = PR_ATTACH_FILENAME_W;
        value.Value.lpszW = const_cast<WCHAR *>(name.Text());
        nResult = SetOneProp(pAttach, value);
        value.ulPropTag = PR_ATTACH_SIZE;
        value.Value.l = static_cast<LONG>(dwSize);
        nResult = nResult && SetOneProp(pAttach, value);
    } else {
        nResult = 0;
    }
    /* Saved whatever happened before, so that a failed copy leaves no half-made attachment
     * open; an attachment the store did not save is not in the message. */
    if (FAILED(pAttach->SaveChanges(FORCE_SAVE)))
        nResult = 0;
    pAttach->Release();
    return nResult;
}

int CXMessagingSession::CopyFileToAttachment(const WCHAR *pszPath, IAttach *pAttach, DWORD *pdwSize)
{
    *pdwSize = 0;
    CXError probe(&gstComponentDesc);
    if (!bFileExists(pszPath, &probe))
        return 0;
    /* An empty file is a file like any other: it attaches with no bytes. */
    *pdwSize = static_cast<DWORD>(nGetFileSize(pszPath, &probe));
    /* Read access is all that attaching needs, so a read-only file attaches too. */
    IXStream file;
    if (!file.Open(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                   FILE_FLAG_RANDOM_ACCESS)) {
        if (file.GetError())
            m_pError->Assign(*file.GetError());
        return 0;
    }
    IStream *pStream = OpenWriteStream(pAttach, PR_ATTACH_DATA_BIN);
    if (!pStream) {
        file.Close();
        return 0;
    }
    BYTE buffer[ATTACHMENT_BLOCK];
    bool ok = true;
    DWORD cbAttached = 0;
    for (;;) {
        DWORD cbRead = 0;
        if (!file.Read(buffer, sizeof(buffer), &cbRead)) {
            ok = false;
            break;
        }
        ULONG cbWritten = 0;
        if (cbRead && (FAILED(pStream->Write(buffer, cbRead, &cbWritten)) || cbWritten != cbRead)) {
            ok = false;
            break;
        }
        cbAttached += cbRead;
        if (cbRead < sizeof(buffer))
            break;
    }
    /* A write that failed must not pass for an attached file. */
    ok = ok && pStream->Commit(0) == S_OK;
    /* The size the attachment states is that of the bytes it holds: a file another writer
     * changed after its size was taken holds another count. */
    if (ok)
        *pdwSize = cbAttached;
    pStream->Release();
    file.Close();
    return ok;
}

/* ---- Saving attachments --------------------------------------------------------------------- */

int CXMessagingSession::SaveAttachment(STMailRecord &record, const WCHAR *pszName, const WCHAR *pszPath,
                                       CXSharedString *pBuffer)
{
    if (!m_current.Store())
        return 0;
    const WCHAR *pszId = MailHandle(record.hEntryIdText).pszGet();
    IMessage *pMessage = OpenMessageByHex(pszId ? pszId : u"", m_mail, nullptr, u"IPM.Note");
    if (!pMessage)
        return 0;
    int nResult = FindAndSaveAttachment(pMessage, pszName, pszPath, pBuffer);
    pMessage->Release();
    return nResult;
}

int CXMessagingSession::FindAndSaveAttachment(IMessage *pMessage, const WCHAR *pszName, const WCHAR *pszPath,
                                              CXSharedString *pBuffer)
{
    IMAPITable *pTable = nullptr;
    HRESULT hr = pMessage->GetAttachmentTable(0, &pTable);
    if (FAILED(hr) || !pTable) {
        MapiCheck(m_pError, pMessage, FAILED(hr) ? hr : MAPI_E_CALL_FAILED);
        return 0;
    }
    CXMapiTable table(pTable, 0, m_pError);
    pTable->Release();
    SizedSPropTagArray(5, columns) = {
        5, {PR_ROWID, PR_ATTACH_FILENAME_W, PR_ATTACH_NUM, PR_ATTACH_SIZE, PR_ATTACH_FILENAME_W}};
    if (!table.SetColumns(reinterpret_cast<SPropTagArray *>(&columns)) || !table.Fetch(0))
        return 0;
    for (ULONG i = 0; i < table.RowCount(); ++i) {
        int bMatched = 0;
        int nResult = pszPath ? SaveAttachmentToFile(pMessage, *table.Row(i), pszName, pszPath, &bMatched)
                      : pBuffer ? SaveAttachmentToBuffer(pMessage, *table.Row(i), pszName, *pBuffer, &bMatched)
                                : 0;
        if (nResult)
            return 1;
        /* The first attachment of that name is the one: a failure there ends the search. */
        if (bMatched)
            return 0;
    }
    return 0;
}

int CXMessagingSession::ReadAttachmentData(IMessage *pMessage, const SRow &row, const WCHAR *pszName,
                                           std::string &data, int *pbMatched)
{
    *pbMatched = 0;
    const SPropValue *pName = nullptr, *pNum = nullptr;
    for (ULONG i = 0; i < row.cValues; ++i) {
        if (!pName && row.lpProps[i].ulPropTag == PR_ATTACH_FILENAME_W)
            pName = &row.lpProps[i];
        if (!pNum && row.lpProps[i].ulPropTag == PR_ATTACH_NUM)
            pNum = &row.lpProps[i];
    }
    /* Names compare exactly, case included. */
    const WCHAR *pszWanted = pszName ? pszName : u"";
    if (!pName || !pName->Value.lpszW || std::u16string(pName->Value.lpszW) != pszWanted)
        return 0;
    *pbMatched = 1;
    IAttach *pAttach = nullptr;
    HRESULT hr = pMessage->OpenAttach(pNum ? static_cast<ULONG>(pNum->Value.l) : 0, nullptr, 0, &pAttach);
    if (FAILED(hr) || !pAttach) {
        if (pAttach)
            pAttach->Release();
        m_pError->SetError(&gstComponentDesc, MESS_ERR_OPEN_ATTACHMENT);
        m_pError->SetSystemErrorNoArgs(static_cast<DWORD>(FAILED(hr) ? hr : MAPI_E_CALL_FAILED));
        return 0;
    }
    IUnknown *pObject = nullptr;
    hr = pAttach->OpenProperty(PR_ATTACH_DATA_BIN, nullptr, 0, 0, &pObject);
    bool ok = !FAILED(hr) && pObject;
    /* A failure answers 0 with the store's error, so that the program learns why. */
    if (!ok)
        MapiCheck(m_pError, pAttach, FAILED(hr) ? hr : MAPI_E_CALL_FAILED);
    if (ok) {
        IStream *pStream = static_cast<IStream *>(pObject);
        BYTE buffer[ATTACHMENT_BLOCK];
        for (;;) {
            ULONG cbRead = 0;
            HRESULT hrRead = pStream->Read(buffer, sizeof(buffer), &cbRead);
            if (FAILED(hrRead)) {
                ok = false; /* a read breaking off midway is no attachment */
                MapiCheck(m_pError, pAttach, hrRead);
                break;
            }
            data.append(reinterpret_cast<const char *>(buffer), cbRead);
            if (cbRead < sizeof(buffer))
                break;
        }
        pStream->Release();
    }
    pAttach->Release();
    return ok;
}

int CXMessagingSession::SaveAttachmentToFile(IMessage *pMessage, const SRow &row, const WCHAR *pszName,
                                             const WCHAR *pszPath, int *pbMatched)
{
    std::string data;
    if (!ReadAttachmentData(pMessage, row, pszName, data, pbMatched))
        return 0;
    CXWideBuffer temporary;
    if (!WriteTemporaryBeside(pszPath ? pszPath : u"", data, temporary, m_pError))
        return 0;
    if (!MoveFileExW(temporary.Text(), pszPath, MOVEFILE_REPLACE_EXISTING)) {
        m_pError->SetSystemErrorNoArgs(GetLastError());
        DeleteFileW(temporary.Text());
        return 0;
    }
    return 1;
}

int CXMessagingSession::SaveAttachmentToBuffer(IMessage *pMessage, const SRow &row, const WCHAR *pszName,
                                               CXSharedString &buffer, int *pbMatched)
{
    std::string data;
    if (!ReadAttachmentData(pMessage, row, pszName, data, pbMatched))
        return 0;
    /* The buffer holds the attachment afterwards, as a saved file does: what it held before
     * is replaced, not appended to. */
    CXSharedString saved;
    if (!MapiAssignBytes(saved, data.data(), static_cast<ULONG>(data.size()))) {
        MapiCheckRaise(m_pError, MAPI_E_NOT_ENOUGH_MEMORY, 0, nullptr, nullptr);
        return 0;
    }
    buffer.Assign(saved);
    return 1;
}
