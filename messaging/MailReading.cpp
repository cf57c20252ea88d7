/*
 * Reading mail: the walk over the session's mail view (first, next, previous, last, by
 * identifier) and the filling of the machine's mail record from an opened message -- its
 * recipients, subject, bodies, delivery time, sender, attachment list and identifiers.
 *
 * Fields are filled, never cleared: a property the message lacks leaves the record's field as
 * it was, and the arrays are appended to.  Opening the view or a message is reported, and so are
 * a body the message has but that cannot be read whole and a recipient or attachment table
 * that cannot be read: half a message would pass for the whole of it.  A message kept as
 * MIME text is read by the MIME reader, which is the one reader of that outside input.
 */
#include "MessagingSession.h"

#include "ByteString.h"
#include "MailRecord.h"
#include "MessItemHelpers.h"
#include "mime/MimeMessage.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

enum : ULONG {
    BODY_BLOCK = 512, /* the text or MIME stream is read in blocks of this size */
    HTML_BLOCK = 256,
};

/* 9999-12-31 23:59:59.999 UTC in 100-nanosecond steps since 1601. */
const unsigned long long kLastFileTimeOfYear9999 = 2650467743999990000ull;

/* One property of an opened message as the holder read it; null when it came back under
 * another tag (missing, or an error value). */
const SPropValue *ReadOne(CXMapiProp &message, ULONG ulTag)
{
    if (!message.GetProp(ulTag))
        return nullptr;
    const SPropValue *p = message.Value(0);
    return p && p->ulPropTag == ulTag ? p : nullptr;
}

void ReadText(CXMapiProp &message, ULONG ulTag, void *&slot)
{
    const SPropValue *p = ReadOne(message, ulTag);
    if (p && p->Value.lpszW)
        MailHandle(slot).SetText(p->Value.lpszW);
    message.FreeValues();
}

/* Opens a property as a stream, as the store's own interface (none asked).  S_OK with the
 * stream; MAPI_E_NOT_FOUND when the message has no such property; else the failure. */
HRESULT OpenStream(IMessage *pMessage, ULONG ulTag, IStream **ppStream)
{
    *ppStream = nullptr;
    IUnknown *pObject = nullptr;
    HRESULT hr = pMessage->OpenProperty(ulTag, nullptr, 0, 0, &pObject);
    if (FAILED(hr))
        return hr;
    if (!pObject)
        return MAPI_E_CALL_FAILED;
    *ppStream = static_cast<IStream *>(pObject);
    return S_OK;
}

/* Every byte of a stream in blocks of cbBlock, until a read comes back short; S_OK, or the
 * failure of a read that broke off. */
HRESULT ReadStream(IStream *pStream, ULONG cbBlock, std::string &bytes)
{
    STATSTG stat{};
    pStream->Stat(&stat, STATFLAG_NONAME);
    char buffer[BODY_BLOCK + 2];
    for (;;) {
        ULONG cbRead = 0;
        std::memset(buffer, 0, sizeof(buffer));
        HRESULT hr = pStream->Read(buffer, cbBlock, &cbRead);
        if (FAILED(hr))
            return hr;
        bytes.append(buffer, cbRead);
        if (cbRead < cbBlock)
            return S_OK;
    }
}

/* The bytes of one stream property: S_OK, MAPI_E_NOT_FOUND when the message lacks it, or the
 * failure of opening or reading it. */
HRESULT ReadStreamProperty(IMessage *pMessage, ULONG ulTag, ULONG cbBlock, std::string &bytes)
{
    IStream *pStream = nullptr;
    HRESULT hr = OpenStream(pMessage, ulTag, &pStream);
    if (FAILED(hr))
        return hr;
    hr = ReadStream(pStream, cbBlock, bytes);
    pStream->Release();
    return hr;
}

/* The 17 digits of a UTC moment: year, month, day, hours, minutes, seconds, milliseconds. */
void DeliveryText(const SYSTEMTIME &st, CXSharedString &slot)
{
    char sz[48];
    std::snprintf(sz, sizeof(sz), "%04u%02u%02u%02u%02u%02u%03u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                  st.wSecond, st.wMilliseconds);
    WCHAR wsz[48];
    size_t i = 0;
    for (; sz[i]; ++i)
        wsz[i] = static_cast<WCHAR>(sz[i]);
    wsz[i] = 0;
    slot.SetText(wsz);
}

} // namespace

/* ---- Walking the mail view ------------------------------------------------------------------ */

int CXMessagingSession::PassesReadFilter(IMessage *pMessage, DWORD dwFilter)
{
    if (dwFilter == 0 || dwFilter == 12)
        return 1;
    CXMapiProp message(pMessage, m_pError);
    const SPropValue *p = ReadOne(message, PR_MESSAGE_FLAGS);
    if (!p)
        return 1;
    return PassesReadFilter(static_cast<ULONG>(p->Value.l), dwFilter);
}

int CXMessagingSession::WalkMessages(int nStep, DWORD dwFilter, STMailRecord &record, bool bHeadersOnly)
{
    CXMapiTable &table = m_mail.Table();
    CXMsgStore *pStore = DefaultStore();
    for (;;) {
        if (table.AtEnd())
            return 1;
        CXSharedString entry;
        if (!table.CurrentEntryId(entry))
            return 0;
        IUnknown *pObject = nullptr;
        ULONG ulType = 0;
        if (!pStore)
            return 0;
        m_pError->Reset();
        if (!pStore->OpenEntry(BinaryOf(entry), &IID_IMessage, &ulType, &pObject)) {
            /* A message another program deleted since the rows were read is passed over. */
            if (m_pError->GetSystemCode() != static_cast<DWORD>(MAPI_E_NOT_FOUND))
                return 0;
            m_pError->Reset();
            if (nStep > 0)
                table.Next();
            else
                table.Previous();
            continue;
        }
        IMessage *pMessage = static_cast<IMessage *>(pObject);
        if (PassesReadFilter(pMessage, dwFilter)) {
            int nResult = ReadMessage(pMessage, record, bHeadersOnly);
            pMessage->Release();
            return nResult;
        }
        pMessage->Release();
        if (nStep > 0)
            table.Next();
        else
            table.Previous();
    }
}

int CXMessagingSession::FirstMessage(DWORD dwFilter, STMailRecord &record, bool bHeadersOnly)
{
    record.dwNoMessage = 1;
    if (!m_mail.Open(u"IPM.Note", nullptr))
        return 0;
    if (m_mail.Table().RowCount() == 0)
        return 1;
    m_mail.Table().First();
    return WalkMessages(1, dwFilter, record, bHeadersOnly);
}

int CXMessagingSession::LastMessage(DWORD dwFilter, STMailRecord &record, bool bHeadersOnly)
{
    record.dwNoMessage = 1;
    if (!m_mail.Open(u"IPM.Note", nullptr))
        return 0;
    if (m_mail.Table().RowCount() == 0)
        return 1;
    m_mail.Table().Last();
    return WalkMessages(-1, dwFilter, record, bHeadersOnly);
}

int CXMessagingSession::NextMessage(DWORD dwFilter, STMailRecord &record, bool bHeadersOnly)
{
    record.dwNoMessage = 1;
    m_mail.Table().Next();
    return WalkMessages(1, dwFilter, record, bHeadersOnly);
}

int CXMessagingSession::PreviousMessage(DWORD dwFilter, STMailRecord &record, bool bHeadersOnly)
{
    record.dwNoMessage = 1;
    m_mail.Table().Previous();
    return WalkMessages(-1, dwFilter, record, bHeadersOnly);
}

int CXMessagingSession::MessageById(const WCHAR *pszText, STMailRecord &record, bool bHeadersOnly)
{
    if (!SelectStore())
        return 0;
    if (!m_mail.Container().bHasFolder() && !m_mail.Open(u"IPM.Note", nullptr))
        return 0;
    IMessage *pMessage = OpenMessageByHex(pszText, m_mail, nullptr, u"IPM.Note");
    if (!pMessage)
        return 0;
    int nResult = ReadMessage(pMessage, record, bHeadersOnly);
    pMessage->Release();
    return nResult;
}

/* ---- Filling the record --------------------------------------------------------------------- */

int CXMessagingSession::ReadMessage(IMessage *pMessage, STMailRecord &record, bool bHeadersOnly)
{
    CXMapiProp message(pMessage, m_pError);
    if (!ReadRecipients(pMessage, record))
        return 0;
    ReadText(message, PR_SUBJECT_W, record.hSubject);
    if (!bHeadersOnly && !ReadMessageBody(pMessage, record))
        return 0;
    ReadDeliveryTime(pMessage, record);
    ReadText(message, PR_SENDER_NAME_W, record.hSenderName);
    ReadText(message, PR_SENDER_EMAIL_ADDRESS_W, record.hSenderAddress);
    if (!bHeadersOnly && !ReadAttachmentList(pMessage, record))
        return 0;
    ReadMessageIds(pMessage, record);
    record.dwNoMessage = 0;
    record.nSessionId = m_nId;
    return 1;
}

int CXMessagingSession::ReadRecipients(IMessage *pMessage, STMailRecord &record)
{
    CXStringHandleArray &to = MailArray(record.to);
    CXStringHandleArray &cc = MailArray(record.cc);
    IMAPITable *pTable = nullptr;
    HRESULT hr = pMessage->GetRecipientTable(0, &pTable);
    int nResult = 0;
    if (FAILED(hr) || !pTable) {
        MapiCheck(m_pError, pMessage, FAILED(hr) ? hr : MAPI_E_CALL_FAILED);
    } else {
        CXMapiTable table(pTable, 0, m_pError);
        pTable->Release();
        nResult = table.Fetch(0);
        for (ULONG i = 0; nResult && i < table.RowCount(); ++i) {
            ULONG ulType = 0;
            CXWideBuffer address;
            if (!RecipientTypeAndAddress(*table.Row(i), &ulType, address))
                continue;
            /* Blind copies of a received message are nobody's business. */
            if (ulType == MAPI_TO)
                to.AppendText(address.Text());
            else if (ulType == MAPI_CC)
                cc.AppendText(address.Text());
        }
    }
    record.nTo = to.GetCount();
    record.nCc = cc.GetCount();
    return nResult;
}

void CXMessagingSession::ReadDeliveryTime(IMessage *pMessage, STMailRecord &record)
{
    CXMapiProp message(pMessage, m_pError);
    const SPropValue *p = ReadOne(message, PR_MESSAGE_DELIVERY_TIME);
    if (!p)
        return;
    /* The record's text holds a year of four digits: a later time (another writer's, or a
     * damaged one) reads as the last moment of year 9999, in both fields. */
    FILETIME ft = p->Value.ft;
    const unsigned long long ullLast = kLastFileTimeOfYear9999;
    if (((static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) > ullLast) {
        ft.dwLowDateTime = static_cast<DWORD>(ullLast & 0xFFFFFFFFu);
        ft.dwHighDateTime = static_cast<DWORD>(ullLast >> 32);
    }
    SYSTEMTIME utc;
    if (!FileTimeToSystemTime(&ft, &utc))
        return;
    DeliveryText(utc, MailHandle(record.hDeliveryText));
    CXDateTime local;
    if (FileTimeToLocalDateTime(ft, local)) {
        if (local.Date().nYear() > 9999)
            local.Set(9999, 12, 31, 23, 59, 59, 999);
        std::memcpy(record.abDeliveryLocal, &local, sizeof(local));
    }
}

void CXMessagingSession::ReadMessageIds(IMessage *pMessage, STMailRecord &record)
{
    CXMapiProp message(pMessage, m_pError);
    CXWideBuffer hex;
    if (ObjectEntryIdHex(message, hex))
        MailHandle(record.hEntryIdText).SetText(hex.Text());
    const SPropValue *p = ReadOne(message, PR_INTERNET_MESSAGE_ID_W);
    if (p && p->Value.lpszW) {
        int n = 0;
        while (p->Value.lpszW[n])
            ++n;
        CXByteString::AssignToCodePageN(MailHandle(record.hInternetId), p->Value.lpszW, n, 1252, 0, nullptr);
    }
}

int CXMessagingSession::ReadMessageBody(IMessage *pMessage, STMailRecord &record)
{
    CXSharedString &body = MailHandle(record.hBody);
    CXSharedString &html = MailHandle(record.hHtmlBody);
    body.Release();
    html.Release();

    CXMapiProp message(pMessage, m_pError);
    const SPropValue *pStatus = ReadOne(message, PR_MSG_STATUS);
    ULONG ulStatus = pStatus ? static_cast<ULONG>(pStatus->Value.l) : 0;
    message.FreeValues();
    bool bMime = pStatus && !(ulStatus & MSGSTATUS_CE_PLAIN) && (ulStatus & MSGSTATUS_CE_MIME);

    /* A message without a body (the store finds no such property) reads with an empty one. */
    bool bHtmlFromMime = false;
    std::string bytes;
    HRESULT hr = ReadStreamProperty(pMessage, bMime ? PR_CE_MIME_TEXT : PR_BODY_W, BODY_BLOCK, bytes);
    if (FAILED(hr) && hr != MAPI_E_NOT_FOUND) {
        MapiCheck(m_pError, pMessage, hr);
        return 0;
    }
    if (hr == S_OK && !bMime) {
        size_t nUnits = bytes.size() / 2;
        /* A body written with its terminating NUL ends in one that is not text. */
        if (nUnits && bytes[2 * nUnits - 2] == 0 && bytes[2 * nUnits - 1] == 0)
            --nUnits;
        std::u16string text(nUnits, u'\0');
        if (nUnits)
            std::memcpy(&text[0], bytes.data(), nUnits * 2);
        if (nUnits)
            body.AssignN(text.data(), static_cast<int>(nUnits));
    } else if (hr == S_OK) {
        CXMimeMessage mime;
        if (!mime.SetRawText(static_cast<DWORD>(bytes.size()))) {
            MapiCheck(m_pError, pMessage, MAPI_E_NOT_ENOUGH_MEMORY);
            return 0;
        }
        if (!bytes.empty())
            std::memcpy(mime.RawText(), bytes.data(), bytes.size());
        mime.Parse("\r\n.\r\n", nullptr, TRUE, 0);
        const CXWideBuffer &text = mime.GetTextBody();
        if (text.Length() > 0)
            body.AssignN(text.Text(), text.Length());
        const CXAnsiBuffer &plain8 = mime.GetPlainBody8();
        MapiAssignBytes(MailHandle(record.hBody8), plain8.Text(), static_cast<ULONG>(plain8.Length()));
        const CXAnsiBuffer &mimeHtml = mime.GetHtmlBody();
        MapiAssignBytes(html, mimeHtml.Text(), static_cast<ULONG>(mimeHtml.Length()));
        bHtmlFromMime = mimeHtml.Length() > 0;
    }
    /* The store's HTML copy serves only when the MIME text gave none: both would be the same
     * HTML twice. */
    if (bHtmlFromMime)
        return 1;
    bytes.clear();
    hr = ReadStreamProperty(pMessage, PR_BODY_HTML_A, HTML_BLOCK, bytes);
    if (FAILED(hr) && hr != MAPI_E_NOT_FOUND) {
        MapiCheck(m_pError, pMessage, hr);
        return 0;
    }
    if (!bytes.empty())
        CXByteString::AppendRaw(html, bytes.data(), static_cast<int>(bytes.size()));
    return 1;
}

int CXMessagingSession::ReadAttachmentList(IMessage *pMessage, STMailRecord &record)
{
    IMAPITable *pTable = nullptr;
    HRESULT hr = pMessage->GetAttachmentTable(0, &pTable);
    int nResult = 0;
    if (FAILED(hr) || !pTable) {
        MapiCheck(m_pError, pMessage, FAILED(hr) ? hr : MAPI_E_CALL_FAILED);
    } else {
        CXMapiTable table(pTable, 0, m_pError);
        pTable->Release();
        /* The file name stands twice, as the device's own listing asks for it. */
        SizedSPropTagArray(6, columns) = {6,
                                          {PR_ROWID, PR_ATTACH_FILENAME_W, PR_ATTACH_NUM, PR_ATTACH_SIZE,
                                           PR_ATTACH_FILENAME_W, PR_ATTACH_CONTENT_ID_W}};
        nResult = table.SetColumns(reinterpret_cast<SPropTagArray *>(&columns)) && table.Fetch(0);
        for (ULONG i = 0; nResult && i < table.RowCount(); ++i)
            AddAttachmentRow(*table.Row(i), record);
    }
    record.nAttachments = MailArray(record.attachmentNames).GetCount();
    return nResult;
}

void CXMessagingSession::AddAttachmentRow(const SRow &row, STMailRecord &record)
{
    const SPropValue *pName = nullptr, *pContentId = nullptr;
    for (ULONG i = 0; i < row.cValues; ++i) {
        if (!pName && row.lpProps[i].ulPropTag == PR_ATTACH_FILENAME_W)
            pName = &row.lpProps[i];
        if (!pContentId && row.lpProps[i].ulPropTag == PR_ATTACH_CONTENT_ID_W)
            pContentId = &row.lpProps[i];
    }
    if (!pName || !pName->Value.lpszW)
        return;
    CXStringHandleArray &names = MailArray(record.attachmentNames);
    if (names.AppendText(pName->Value.lpszW) != 1)
        return;
    if (!pContentId || !pContentId->Value.lpszW)
        return;
    CXSharedString *pSlot = MailArray(record.contentIds).ElementAt(names.GetCount() - 1);
    if (pSlot)
        pSlot->SetText(pContentId->Value.lpszW);
}
