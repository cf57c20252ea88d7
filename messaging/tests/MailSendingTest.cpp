/*
 * Sending mail and saving attachments through the interface object's slots (13, 15, 53, 59):
 * what the built message holds in the store, the failed-part texts, files attached (a read-only
 * one included), and saving by exact name into files and buffers, all or nothing.
 */
#include "MailRecord.h"
#include "MessFixture.h"
#include "MessItemHelpers.h"
#include "MessagingApi.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// The first store is the default one and holds the working folders; T has nothing but its top
// folder, so a session on T finds neither drafts nor outbox there. The attachments of @m1 are
// order-sensitive: two share the name a.txt with different bytes, a third differs by case alone,
// and nodata.bin carries no data property.
const char kSendingFixture[] = R"(
profile name=Outlook
store @S name=S default=1
folder @top name=Top role=subtree
folder @inbox in=@top name=Inbox class=IPF.Note role=inbox
message @m1 class=IPM.Note subject=with-files
attachment 0x3704001F=a.txt 0x37010102=616263
attachment 0x3704001F=a.txt 0x37010102=7A7A
attachment 0x3704001F=A.TXT 0x37010102=4142
attachment 0x3704001F=nodata.bin
folder @outbox in=@top name=Outbox class=IPF.Note role=outbox
folder @sent in=@top name="Sent Items" class=IPF.Note role=sent
folder @drafts in=@top name=Drafts class=IPF.Note role=drafts
folder @queue in=@top name=Queue class=IPF.KpIncoming
message class=IPM.Note subject=incoming
status @spooler 0x3E030003=37
folder in=@top name=Files class=IPF.Note
message @m2 class=IPM.Note subject=data-from-a-file
attachment 0x3704001F=pattern.bin 0x37010102=file:\Docs\pattern.bin
store @T name=T
folder @ttop name=TTop role=subtree
)";

// Owns a record for the length of a test. STMailRecord is plain storage, so the string arrays in
// it have to be built and destroyed by hand, and the text handles released one by one.
class MailRecordHolder {
public:
    MailRecordHolder()
    {
        // Zeroing has to come before the placement new below; done afterwards it would wipe the
        // arrays just constructed. It also leaves the text handles null and the counts at 0.
        std::memset(&rec, 0, sizeof(rec));
        for (STVmHandleArray *p : {&rec.attachmentNames, &rec.contentIds, &rec.to, &rec.cc, &rec.bcc})
            new (p) CXStringHandleArray();
    }
    ~MailRecordHolder()
    {
        // Objects made by placement new are not destroyed along with the storage they sit in, so
        // this list must name the same five arrays as the constructor does.
        for (STVmHandleArray *p : {&rec.attachmentNames, &rec.contentIds, &rec.to, &rec.cc, &rec.bcc})
            MailArray(*p).~CXStringHandleArray();
        // A handle field added to the record and filled by a call needs a place in this list too,
        // since nothing else here releases it.
        for (void **pp : {&rec.hSenderName, &rec.hSenderAddress, &rec.hDeliveryText, &rec.hSubject, &rec.hBody,
                          &rec.hHtmlBody, &rec.hInternetId, &rec.hBody8, &rec.hEntryIdText})
            MailHandle(*pp).Release();
    }
    // Takes the count from the array after appending, so the record's separate counter stays in
    // step with it. An empty text is appended like another and is expected to count as an entry.
    void Add(STVmHandleArray &a, int &nCount, const char16_t *psz)
    {
        MailArray(a).AppendText(psz);
        nCount = MailArray(a).GetCount();
    }
    STMailRecord rec;
};

/* Every byte value, NUL included, several times over. */
std::string PatternBytes()
{
    // As 7 and 256 share no factor, i * 7 % 256 runs through all 256 values before it repeats: 0,
    // 7, 14, and at i = 37 it wraps to 259 - 256 = 3. The 3,000 bytes are 11 full rounds (2,816)
    // and 184 bytes more.
    std::string bytes;
    for (int i = 0; i < 3000; ++i)
        bytes += static_cast<char>(i * 7 % 256);
    return bytes;
}

// Writes to the host file behind a device path, going round the device's file calls. Old contents
// are cut off first, so a shorter text leaves no tail of a longer one.
void WriteHostFile(const char16_t *pszDevicePath, const std::string &bytes)
{
    std::ofstream out(MessHostPath(pszDevicePath), std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A file that cannot be opened reads as an empty string, so a caller for whom absence matters must
// check for that itself.
std::string ReadHostFile(const char16_t *pszDevicePath)
{
    std::ifstream in(MessHostPath(pszDevicePath), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class MailSendingTest : public MessFixture {
protected:
    void SetUp() override
    {
        MessFixture::SetUp();
        CreateDirectoryW(u"\\Docs", nullptr);
        // This has to be on disk before the fixture is loaded: message @m2 names it as the source
        // of its attachment's data.
        WriteHostFile(u"\\Docs\\pattern.bin", PatternBytes());
        ASSERT_TRUE(Fixture(kSendingFixture));
        m_pApi = CXMessagingApi::Create();
        ASSERT_NE(m_pApi, nullptr);
        // This reference is the one TearDown gives back.
        m_pApi->AddRef();
        // The session id is 0 on failure, hence the check below.
        m_nId = static_cast<int>(m_pApi->OpenSession(u"", 0, &m_caller));
        ASSERT_NE(m_nId, 0);
        CreateDirectoryW(u"\\Docs", nullptr);
        WriteHostFile(u"\\Docs\\r.txt", "report");
        WriteHostFile(u"\\Docs\\big.bin", std::string(8192, 'b'));
        WriteHostFile(u"\\Docs\\empty.txt", "");
        // Forgets the calls made while setting up, so the call counts in the tests start at the
        // test's own first action.
        m_mapi.ClearCallLog();
    }
    // Also runs when an assertion in SetUp stopped it halfway, so both pointers may still be null.
    // They are released before the base class takes its environment down.
    void TearDown() override
    {
        if (m_pSession)
            m_pSession->Release();
        if (m_pApi)
            m_pApi->Release();
        MessFixture::TearDown();
    }
    // Logs on at the first request and keeps the session for the rest of the test. Callers borrow
    // the pointer and must not release it; TearDown does.
    IMAPISession *Raw()
    {
        if (!m_pSession)
            m_pSession = RawLogon();
        return m_pSession;
    }
    /* The message an entry-id text names, opened through a session of the test's own. */
    IMessage *OpenByHex(const char16_t *pszHex)
    {
        // Null text, text that does not convert, a failed logon and a refused open all come back
        // as null. On success the caller owns the reference returned.
        CXSharedString bytes;
        if (!pszHex || !EntryIdFromHex(pszHex, bytes, &m_error) || !Raw())
            return nullptr;
        IUnknown *pObject = nullptr;
        ULONG ulType = 0;
        if (Raw()->OpenEntry(bytes.cbLength(), reinterpret_cast<LPENTRYID>(const_cast<BYTE *>(bytes.pbGet())), nullptr,
                             MAPI_BEST_ACCESS, &ulType, &pObject) != S_OK)
            return nullptr;
        return static_cast<IMessage *>(pObject);
    }
    // Counts the rows of the contents table of the folder with this fixture label. 999 stands for
    // a folder or table that could not be opened; it matches no count the tests expect, so such a
    // failure cannot pass for an empty folder, not even where two counts are added and compared
    // with 0.
    ULONG MessagesIn(const char *pszLabel)
    {
        IUnknown *pObject = OpenLabel(Raw(), pszLabel);
        if (!pObject)
            return 999;
        IMAPITable *pTable = nullptr;
        ULONG n = 999;
        if (static_cast<IMAPIFolder *>(pObject)->GetContentsTable(0, &pTable) == S_OK) {
            pTable->GetRowCount(0, &n);
            pTable->Release();
        }
        pObject->Release();
        return n;
    }
    // Fills one address into each recipient list, a subject, a body, two files and both receipts.
    // Other tests lean on this: recipient rows follow the order to, cc, bcc, attachment numbers
    // follow the order of the names, and the subject and receipts decide which SetProps call is
    // which.
    void FullRecord(MailRecordHolder &r)
    {
        r.Add(r.rec.to, r.rec.nTo, u"a@x.org");
        r.Add(r.rec.cc, r.rec.nCc, u"b@x.org");
        r.Add(r.rec.bcc, r.rec.nBcc, u"c@x.org");
        MailHandle(r.rec.hSubject).SetText(u"Hello");
        MailHandle(r.rec.hBody).SetText(u"Body text");
        r.Add(r.rec.attachmentNames, r.rec.nAttachments, u"\\Docs\\r.txt");
        r.Add(r.rec.attachmentNames, r.rec.nAttachments, u"\\Docs\\big.bin");
        r.rec.dwDeliveryReceipt = 1;
        r.rec.dwReadReceipt = 1;
    }
    // Reads the text from the session's own error object, not from m_caller, which is checked for
    // its id and system code. No session, no error object and no text all give an empty string.
    std::u16string ErrorText() const
    {
        CXMessagingSession *pSession = m_pApi->FindSession(m_nId);
        const WCHAR *psz = pSession && pSession->Error() ? pSession->Error()->GetMessageText() : nullptr;
        return psz ? psz : u"";
    }

    CXMessagingApi *m_pApi = nullptr;
    IMAPISession *m_pSession = nullptr;
    int m_nId = 0;
    // Handed to the calls under test to receive their error. Loops reset it before a call, so that
    // an id left by one case is not taken for the next one's.
    CXError m_caller{&gstComponentDesc};
};

TEST_F(MailSendingTest, SentMessageHoldsWhatTheRecordSaid)
{
    MailRecordHolder r;
    FullRecord(r);
    ASSERT_EQ(m_pApi->SendMessage(m_nId, &r.rec, &m_caller), 1);
    const WCHAR *pszHex = MailHandle(r.rec.hEntryIdText).pszGet();
    ASSERT_NE(pszHex, nullptr);
    EXPECT_FALSE(MailHandle(r.rec.hInternetId).bIsNull());
    // Sending by itself goes as far as the outbox; delivery waits for SendReceive further down.
    EXPECT_EQ(MessagesIn("outbox"), 1u);
    EXPECT_EQ(MessagesIn("drafts"), 0u);

    IMessage *pMessage = OpenByHex(pszHex);
    ASSERT_NE(pMessage, nullptr);
    // The wrapper has to hold a reference of its own: the test's is dropped on the next line, yet
    // pMessage is used again for the recipient table and the attachments. The wrapper must
    // therefore outlive those uses.
    CXMapiProp message(pMessage, &m_error);
    pMessage->Release();
    // Frees the values of the previous read before fetching again. The tag is compared because
    // MAPI can answer for a missing property with the same id and an error type, and the value is
    // then a code, not a string pointer.
    auto text = [&](ULONG tag) {
        message.FreeValues();
        return message.GetProp(tag) && message.Value(0)->ulPropTag == tag ? std::u16string(message.Value(0)->Value.lpszW)
                                                                            : std::u16string(u"<none>");
    };
    auto number = [&](ULONG tag) {
        message.FreeValues();
        return message.GetProp(tag) && message.Value(0)->ulPropTag == tag ? static_cast<long>(message.Value(0)->Value.l)
                                                                            : -1L;
    };
    EXPECT_EQ(text(PR_MESSAGE_CLASS_W), u"IPM.Note");
    EXPECT_EQ(text(PR_SUBJECT_W), u"Hello");
    EXPECT_EQ(text(PR_BODY_W), u"Body text");
    // Compared as a whole, not bit by bit: 40 is 0x28, the bits 0x20 and 0x08, and one further
    // flag would fail the check.
    EXPECT_EQ(number(PR_MESSAGE_FLAGS), 40);
    EXPECT_EQ(number(PR_MSG_STATUS), 0x20000);
    EXPECT_EQ(number(PR_ORIGINATOR_DELIVERY_REPORT_REQUESTED) & 1, 1);
    EXPECT_EQ(number(PR_READ_RECEIPT_REQUESTED) & 1, 1);
    message.FreeValues();
    CXSharedString sent;
    ASSERT_TRUE(message.GetProp(PR_SENTMAIL_ENTRYID) && message.Binary(0, sent));
    // Compared with explicit lengths, as an entry id is binary and may contain zero bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(sent.pbGet()), sent.cbLength()), EntryIdOf("sent"));
    message.FreeValues();

    /* Recipients: types 1, 2, 3, SMTP, the address as the name. */
    IMAPITable *pTable = nullptr;
    ASSERT_EQ(pMessage->GetRecipientTable(0, &pTable), S_OK);
    CXMapiTable recipients(pTable, 0, &m_error);
    pTable->Release();
    ASSERT_TRUE(recipients.Fetch(0));
    ASSERT_EQ(recipients.RowCount(), 3u);
    const char16_t *apszAddresses[] = {u"a@x.org", u"b@x.org", u"c@x.org"};
    for (ULONG i = 0; i < 3; ++i) {
        EXPECT_EQ(recipients.FindProp(static_cast<LONG>(i), PR_RECIPIENT_TYPE)->Value.l, static_cast<LONG>(i + 1));
        EXPECT_EQ(std::u16string(recipients.FindProp(static_cast<LONG>(i), PR_ADDRTYPE_W)->Value.lpszW), u"SMTP");
        EXPECT_EQ(std::u16string(recipients.FindProp(static_cast<LONG>(i), PR_EMAIL_ADDRESS_W)->Value.lpszW),
                  apszAddresses[i]);
        EXPECT_EQ(std::u16string(recipients.FindProp(static_cast<LONG>(i), PR_DISPLAY_NAME_W)->Value.lpszW),
                  apszAddresses[i]);
    }

    /* Two attachments by value, named with their extension, with size and bytes. */
    struct Expect {
        const char16_t *pszName;
        std::string bytes;
    } expected[] = {{u"r.txt", "report"}, {u"big.bin", std::string(8192, 'b')}};
    for (ULONG n = 0; n < 2; ++n) {
        IAttach *pAttach = nullptr;
        ASSERT_EQ(pMessage->OpenAttach(n, nullptr, 0, &pAttach), S_OK);
        CXMapiProp attach(pAttach, &m_error);
        pAttach->Release();
        ASSERT_TRUE(attach.GetProp(PR_ATTACH_METHOD));
        EXPECT_EQ(attach.Value(0)->Value.l, 1);
        attach.FreeValues();
        ASSERT_TRUE(attach.GetProp(PR_ATTACH_FILENAME_W));
        EXPECT_EQ(std::u16string(attach.Value(0)->Value.lpszW), expected[n].pszName);
        attach.FreeValues();
        ASSERT_TRUE(attach.GetProp(PR_ATTACH_SIZE));
        // The stored size is held against the source file's length, and the data below against its
        // bytes, so a size that disagrees with the data shows up.
        EXPECT_EQ(static_cast<size_t>(attach.Value(0)->Value.l), expected[n].bytes.size());
        attach.FreeValues();
        CXSharedString data;
        ASSERT_TRUE(attach.GetProp(PR_ATTACH_DATA_BIN) && attach.Binary(0, data));
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(data.pbGet()), data.cbLength()), expected[n].bytes);
    }
    // One attachment is created and saved per file, with no retries or extras.
    EXPECT_EQ(Calls("IMessage::CreateAttach").size(), 2u);
    EXPECT_EQ(Calls("IAttach::SaveChanges").size(), 2u);

    /* Send/receive hands it to the transport: it lands in Sent Items, sent; and what waited
     * for delivery arrives in the inbox. */
    EXPECT_EQ(MessagesIn("inbox"), 1u);
    ASSERT_EQ(m_pApi->SendReceive(m_nId), 1);
    EXPECT_EQ(MessagesIn("outbox"), 0u);
    EXPECT_EQ(MessagesIn("sent"), 1u);
    EXPECT_EQ(MessagesIn("queue"), 0u);
    EXPECT_EQ(MessagesIn("inbox"), 2u);
    EXPECT_EQ(Calls("IMAPIStatus::FlushQueues").size(), 1u);
    EXPECT_NE(Log().find("IMAPIStatus::FlushQueues(0, null, 0x16)"), std::string::npos) << Log();
}

TEST_F(MailSendingTest, FailedPartsAreNamedAndLeaveNoDraft)
{
    // Two operations can be made to fail in one send, to show that composing goes on after a
    // failed part and that the text lists the parts in order, joined by a comma. A refused
    // submission has an id of its own, 520168, and names no part.
    struct Case {
        const char *pszWhat;
        const char *pszFail;  /* operation made to fail, or null */
        const char *pszFail2;
        bool bEmptyTo;
        bool bMissingFile;
        int nResult;
        DWORD dwError;
        std::u16string text;
    } cases[] = {
        {"an empty To text", nullptr, nullptr, true, false, 0, 520169, u"its recipients could not be set"},
        {"recipients and body", "IMessage::ModifyRecipients", "IMessage::OpenProperty", false, false, 0, 520169,
         u"its recipients could not be set, its body could not be written"},
        {"a file that is not there", nullptr, nullptr, false, true, 0, 520169, u"its attachments could not be added"},
        {"submission refused", "IMessage::SubmitMessage", nullptr, false, false, 0, 520168, u""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszWhat);
        MailRecordHolder r;
        // An empty text is still one To entry, and that fails the send. A record without entries
        // is a different matter and does send, as a later test shows.
        r.Add(r.rec.to, r.rec.nTo, c.bEmptyTo ? u"" : u"a@x.org");
        MailHandle(r.rec.hBody).SetText(u"text");
        if (c.bMissingFile)
            r.Add(r.rec.attachmentNames, r.rec.nAttachments, u"\\Docs\\missing.txt");
        // Clears what the previous case armed; the fixture's messages and folders stay. The new
        // failures must be armed after it.
        m_mapi.Reset();
        if (c.pszFail)
            m_mapi.FailCall(c.pszFail, 1, MAPI_E_NO_ACCESS, nullptr, 0);
        if (c.pszFail2)
            m_mapi.FailCall(c.pszFail2, 1, MAPI_E_NO_ACCESS, nullptr, 0);
        m_caller.Reset();
        EXPECT_EQ(m_pApi->SendMessage(m_nId, &r.rec, &m_caller), c.nResult);
        EXPECT_EQ(m_caller.GetErrorId(), c.dwError);
        if (!c.text.empty()) {
            // A search, not a full comparison: the part names are embedded in a longer message.
            EXPECT_NE(ErrorText().find(c.text), std::u16string::npos);
        }
        bool bSubmitFailed = c.dwError == 520168;
        /* Ids are written back before submission, so they are there when it fails. */
        EXPECT_EQ(MailHandle(r.rec.hEntryIdText).bIsNull(), !bSubmitFailed);
        EXPECT_EQ(MessagesIn("outbox"), 0u);
        EXPECT_EQ(MessagesIn("drafts"), 0u);
    }
}

TEST_F(MailSendingTest, ReceiptRequestsThatCannotBeSetFailTheSend)
{
    /* With the full record the message's property writes come in this order: the subject, the
     * delivery receipt, the read receipt, then the sending state. */
    struct Case {
        const char *pszWhat;
        int nCall;
    } cases[] = {{"the delivery receipt", 2}, {"the read receipt", 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszWhat);
        MailRecordHolder r;
        FullRecord(r);
        m_mapi.Reset();
        // Fails the nCall-th property write of this send. With 2 the subject goes through and the
        // delivery receipt is refused; with 3 the delivery receipt goes through as well and the
        // read receipt is refused. Both give the same part name.
        m_mapi.FailCall("IMessage::SetProps", c.nCall, MAPI_E_NO_ACCESS, nullptr, 0);
        m_caller.Reset();
        EXPECT_EQ(m_pApi->SendMessage(m_nId, &r.rec, &m_caller), 0);
        EXPECT_EQ(m_caller.GetErrorId(), 520169u);
        const std::u16string text = ErrorText();
        EXPECT_NE(text.find(u"its receipt requests could not be set"), std::u16string::npos)
            << std::string(text.begin(), text.end());
        EXPECT_EQ(MessagesIn("outbox") + MessagesIn("drafts"), 0u);
    }
    /* A receipt not asked for is no part to set. */
    MailRecordHolder plain;
    plain.Add(plain.rec.to, plain.rec.nTo, u"a@x.org");
    m_mapi.Reset();
    m_caller.Reset();
    EXPECT_EQ(m_pApi->SendMessage(m_nId, &plain.rec, &m_caller), 1);
    // With no subject and no receipts, the sending state is the one write left. A subject or
    // receipt set needlessly would raise the count.
    EXPECT_EQ(Calls("IMessage::SetProps").size(), 1u);
}

TEST_F(MailSendingTest, NoRecipientsAndReadOnlyFilesStillSend)
{
    MailRecordHolder r;
    // The file is made read-only both on the host and through the device's attributes, so
    // attaching it has to manage with read access.
    ASSERT_EQ(chmod(MessHostPath(u"\\Docs\\r.txt").c_str(), 0444), 0);
    SetFileAttributesW(u"\\Docs\\r.txt", FILE_ATTRIBUTE_READONLY);
    r.Add(r.rec.attachmentNames, r.rec.nAttachments, u"\\Docs\\r.txt");
    EXPECT_EQ(m_pApi->SendMessage(m_nId, &r.rec, &m_caller), 1);
    EXPECT_EQ(MessagesIn("outbox"), 1u);
    // Having no recipients does not skip the step: the call is still made, with a count of 0.
    EXPECT_NE(Log().find("IMessage::ModifyRecipients(0x2, 0)"), std::string::npos) << Log();
    IMessage *pMessage = OpenByHex(MailHandle(r.rec.hEntryIdText).pszGet());
    ASSERT_NE(pMessage, nullptr);
    CXMapiProp message(pMessage, &m_error);
    pMessage->Release();
    bool bSubject = message.GetProp(PR_SUBJECT_W) && message.Value(0)->ulPropTag == PR_SUBJECT_W;
    EXPECT_FALSE(bSubject) << "an empty subject sets no property";
}

TEST_F(MailSendingTest, SavingFindsTheExactNameFirstInTableOrder)
{
    MailRecordHolder r;
    std::string id = EntryIdOf("m1");
    CXWideBuffer hex;
    EntryIdToHex(reinterpret_cast<const BYTE *>(id.data()), static_cast<ULONG>(id.size()), hex);
    // The save functions find the message from two fields of the record, the id text and the
    // session id. The rest of the record can stay empty.
    MailHandle(r.rec.hEntryIdText).SetText(hex.Text());
    r.rec.nSessionId = m_nId;

    // Names match with case: a.txt gives the first of the two attachments so called, A.TXT its own
    // bytes, and a.TXT nothing. Asking for a.txt twice shows that a save leaves no position
    // behind. A name not found returns 0 without setting an error and leaves the file alone.
    struct Case {
        const char16_t *pszName;
        int nResult;
        std::string file;
    } cases[] = {
        {u"a.txt", 1, "abc"},  {u"a.txt", 1, "abc"}, {u"A.TXT", 1, "AB"},
        {u"a.TXT", 0, "keep"}, {u"none", 0, "keep"},
    };
    for (const Case &c : cases) {
        // Known contents before each save tell a replaced file from an untouched one. They are
        // also longer than the results: saving AB over keep without cutting the file would leave
        // ABep.
        WriteHostFile(u"\\Docs\\out.bin", "keep");
        m_caller.Reset();
        EXPECT_EQ(m_pApi->SaveAttachmentToFile(&r.rec, c.pszName, u"\\Docs\\out.bin", 0, &m_caller), c.nResult);
        EXPECT_EQ(ReadHostFile(u"\\Docs\\out.bin"), c.file);
        EXPECT_EQ(m_caller.GetErrorId(), 0u);
    }

    /* An attachment whose data the store took from a file saves byte for byte. */
    MailRecordHolder fromFile;
    std::string id2 = EntryIdOf("m2");
    CXWideBuffer hex2;
    EntryIdToHex(reinterpret_cast<const BYTE *>(id2.data()), static_cast<ULONG>(id2.size()), hex2);
    MailHandle(fromFile.rec.hEntryIdText).SetText(hex2.Text());
    fromFile.rec.nSessionId = m_nId;
    // The pattern contains zero bytes and all other values, so a copy that stopped at a NUL or
    // translated line ends would differ.
    EXPECT_EQ(m_pApi->SaveAttachmentToFile(&fromFile.rec, u"pattern.bin", u"\\Docs\\copy.bin", 0, &m_caller), 1);
    EXPECT_EQ(ReadHostFile(u"\\Docs\\copy.bin"), PatternBytes());

    CXSharedString buffer;
    EXPECT_EQ(m_pApi->SaveAttachmentToBuffer(&r.rec, u"a.txt", &buffer, 0, &m_caller), 1);
    EXPECT_EQ(m_pApi->SaveAttachmentToBuffer(&r.rec, u"a.txt", &buffer, 0, &m_caller), 1);
    /* The second save replaces the first, as a file's would. */
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(buffer.pbGet()), buffer.cbLength()), "abc");
    buffer.Release();
}

// Each case runs twice, into a file and into a buffer, both holding old contents that must
// survive. The failures strike at successive stages: opening the attachment, opening its data, and
// reading it.
TEST_F(MailSendingTest, FailedSavesLeaveTheTargetUntouched)
{
    MailRecordHolder r;
    std::string id = EntryIdOf("m1");
    CXWideBuffer hex;
    EntryIdToHex(reinterpret_cast<const BYTE *>(id.data()), static_cast<ULONG>(id.size()), hex);
    MailHandle(r.rec.hEntryIdText).SetText(hex.Text());
    r.rec.nSessionId = m_nId;

    struct Case {
        const char *pszWhat;
        const char *pszFail;
        const char16_t *pszName;
        DWORD dwError;
    } cases[] = {
        {"the attachment will not open", "IMessage::OpenAttach", u"a.txt", 520166},
        {"the data will not open", "IAttach::OpenProperty", u"a.txt", 520034},
        {"a read breaks off", "IStream::Read", u"a.txt", 0},
        {"no data at all", nullptr, u"nodata.bin", 520034},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszWhat);
        WriteHostFile(u"\\Docs\\out.bin", "keep");
        m_mapi.Reset();
        if (c.pszFail)
            m_mapi.FailCall(c.pszFail, 1, MAPI_E_NO_ACCESS, nullptr, 0);
        m_caller.Reset();
        EXPECT_EQ(m_pApi->SaveAttachmentToFile(&r.rec, c.pszName, u"\\Docs\\out.bin", 0, &m_caller), 0);
        EXPECT_EQ(ReadHostFile(u"\\Docs\\out.bin"), "keep");
        if (c.dwError == 520166) {
            EXPECT_EQ(m_caller.GetErrorId(), 520166u);
            // The MAPI code that caused the failure is passed on as the system code beside the
            // module's own id.
            EXPECT_EQ(m_caller.GetSystemCode(), static_cast<DWORD>(MAPI_E_NO_ACCESS));
        }
        CXSharedString buffer;
        MapiAssignBytes(buffer, "old", 3);
        // The save into the file has already met the armed failure, so it is armed afresh for the
        // buffer.
        m_mapi.Reset();
        if (c.pszFail)
            m_mapi.FailCall(c.pszFail, 1, MAPI_E_NO_ACCESS, nullptr, 0);
        EXPECT_EQ(m_pApi->SaveAttachmentToBuffer(&r.rec, c.pszName, &buffer, 0, &m_caller), 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(buffer.pbGet()), buffer.cbLength()), "old");
        buffer.Release();
    }
}

TEST_F(MailSendingTest, ASaveOntoTheDevicesOwnFilesFailsAndLeavesThemWhole)
{
    /* The store the session has open and the registry are the device's own files: a save onto
     * either fails with the sharing error, as on the device, and neither changes by a byte. */
    MailRecordHolder r;
    std::string id = EntryIdOf("m2");
    CXWideBuffer hex;
    EntryIdToHex(reinterpret_cast<const BYTE *>(id.data()), static_cast<ULONG>(id.size()), hex);
    MailHandle(r.rec.hEntryIdText).SetText(hex.Text());
    r.rec.nSessionId = m_nId;
    HKEY hKey = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Kept", 0, nullptr, 0, 0, nullptr, &hKey, nullptr), 0);
    // Gives the registry a known value, which is read back at the end to show that the registry
    // still works after the refused saves.
    DWORD dw = 7;
    ASSERT_EQ(RegSetValueExW(hKey, u"Value", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&dw), 4), 0);
    RegCloseKey(hKey);
    // The third path is the first in other letter case. Device paths ignore case, so the
    // protection must hold however the name is spelt.
    const char16_t *targets[] = {u"\\Windows\\CeMapi.db", u"\\Windows\\registry.txt", u"\\windows\\CEMAPI.DB"};
    for (const char16_t *pszTarget : targets) {
        SCOPED_TRACE(std::string(pszTarget, pszTarget + std::char_traits<char16_t>::length(pszTarget)));
        const std::string before = ReadHostFile(pszTarget);
        // A missing file reads as empty, and comparing empty with empty below would prove nothing.
        ASSERT_FALSE(before.empty());
        m_caller.Reset();
        EXPECT_EQ(m_pApi->SaveAttachmentToFile(&r.rec, u"pattern.bin", pszTarget, 0, &m_caller), 0);
        EXPECT_EQ(m_caller.GetSystemCode(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_TRUE(ReadHostFile(pszTarget) == before);
        // A refused save must not leave a temporary file in the target's folder either; such files
        // are known by kptmp in their name.
        for (const auto &entry : std::filesystem::directory_iterator(MessHostPath(u"\\Windows")))
            EXPECT_EQ(entry.path().filename().string().find("kptmp"), std::string::npos) << entry.path();
    }
    /* The session goes on with its store: the same attachment saves where it may. */
    m_caller.Reset();
    EXPECT_EQ(m_pApi->SaveAttachmentToFile(&r.rec, u"pattern.bin", u"\\Docs\\copy.bin", 0, &m_caller), 1);
    EXPECT_EQ(ReadHostFile(u"\\Docs\\copy.bin"), PatternBytes());
    DWORD dwRead = 0, cb = 4;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Kept", 0, 0, &hKey), 0);
    EXPECT_EQ(RegQueryValueExW(hKey, u"Value", nullptr, nullptr, reinterpret_cast<BYTE *>(&dwRead), &cb), 0);
    RegCloseKey(hKey);
    EXPECT_EQ(dwRead, 7u);
}

TEST_F(MailSendingTest, AnAttachedFileShortenedAfterItsSizeWasTakenCarriesTheSizeItsBytesHave)
{
    /* Another writer cuts the file to 5,000 bytes between the size query and the copy. */
    MailRecordHolder r;
    r.Add(r.rec.to, r.rec.nTo, u"a@x.org");
    r.Add(r.rec.attachmentNames, r.rec.nAttachments, u"\\Docs\\big.bin");
    // Makes reads of the file end at 5,000 bytes although 8,192 were written, so the size taken
    // beforehand and the bytes copied disagree.
    ASSERT_TRUE(KpCtl_SetReadEnd(u"\\Docs\\big.bin", 5000));
    const int nResult = m_pApi->SendMessage(m_nId, &r.rec, &m_caller);
    // Lifted before the result is asserted: a failing ASSERT returns from the test at once and
    // would leave the limit in place.
    KpCtl_SetReadEnd(nullptr, 0);
    ASSERT_EQ(nResult, 1);

    IMessage *pMessage = OpenByHex(MailHandle(r.rec.hEntryIdText).pszGet());
    ASSERT_NE(pMessage, nullptr);
    IAttach *pAttach = nullptr;
    ASSERT_EQ(pMessage->OpenAttach(0, nullptr, 0, &pAttach), S_OK);
    pMessage->Release();
    CXMapiProp attach(pAttach, &m_error);
    pAttach->Release();
    CXSharedString data;
    ASSERT_TRUE(attach.GetProp(PR_ATTACH_DATA_BIN) && attach.Binary(0, data));
    // The data is measured first, then the size property, and both must say 5,000. A size of 8,192
    // would mean the figure from before the copy was kept.
    EXPECT_EQ(data.cbLength(), 5000u);
    attach.FreeValues();
    ASSERT_TRUE(attach.GetProp(PR_ATTACH_SIZE));
    EXPECT_EQ(attach.Value(0)->Value.l, 5000) << "the size a reader is told is the size of the bytes it gets";
    attach.FreeValues();
}

TEST_F(MailSendingTest, ASaveCutByAFullStoreKeepsTheFileThatWasThere)
{
    MailRecordHolder r;
    std::string id = EntryIdOf("m2");
    CXWideBuffer hex;
    EntryIdToHex(reinterpret_cast<const BYTE *>(id.data()), static_cast<ULONG>(id.size()), hex);
    MailHandle(r.rec.hEntryIdText).SetText(hex.Text());
    r.rec.nSessionId = m_nId;
    // Its length and contents differ from the pattern, so both a partial overwrite and a
    // truncation would be noticed.
    const std::string old(200, 'k');
    WriteHostFile(u"\\Docs\\copy.bin", old);

    /* 3,000 bytes to save, room for 1,000: the save fails and the old file stays whole. */
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // Lowers the soft limit alone. The hard limit stays as it was, which is what allows the
    // process to raise the soft one again afterwards.
    small.rlim_cur = 1000;
    // Writing past the limit raises SIGXFSZ, which by default ends the process. It has to be
    // ignored before the limit is set; the write then fails with an error instead.
    void (*pfnSaved)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    m_caller.Reset();
    // The limit holds for the whole process, so the result is stored and checked after limit and
    // signal handler are restored.
    const int nResult = m_pApi->SaveAttachmentToFile(&r.rec, u"pattern.bin", u"\\Docs\\copy.bin", 0, &m_caller);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, pfnSaved);
    EXPECT_EQ(nResult, 0);
    EXPECT_NE(m_caller.GetState(), ERROR_STATE_CLEAR);
    // The host's refusal to let the file grow must reach the caller as the device's disk-full
    // error.
    EXPECT_EQ(m_caller.GetSystemCode(), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_TRUE(ReadHostFile(u"\\Docs\\copy.bin") == old);
    for (const auto &entry : std::filesystem::directory_iterator(MessHostPath(u"\\Docs")))
        EXPECT_EQ(entry.path().filename().string().find("kptmp"), std::string::npos) << entry.path();
}

/* A session on a store without drafts falls back on the first store of its own list, which is
 * that same store: the empty identifier is handed on, and opening it fails. */
TEST_F(MailSendingTest, StoreWithoutDraftsComposesInTheProfileDefault)
{
    /* T has no drafts: the message is composed in S, the profile's default store, and goes to
     * S's outbox; a failing stores table leaves nothing behind. */
    CXError caller(&gstComponentDesc);
    // A second session beside m_nId, opened on the store by its name. It is closed at the end of
    // the test, as TearDown does not know of it.
    int nOther = static_cast<int>(m_pApi->OpenSession(u"T", 0, &caller));
    ASSERT_NE(nOther, 0);
    MailRecordHolder r;
    r.Add(r.rec.to, r.rec.nTo, u"a@x.org");
    m_mapi.ClearCallLog();
    EXPECT_EQ(m_pApi->SendMessage(nOther, &r.rec, &caller), 1) << Log();
    // The stores table is how the send gets from T to the default store, and so the call to fail
    // in the second half.
    EXPECT_NE(Log().find("IMAPISession::GetMsgStoresTable("), std::string::npos) << Log();
    EXPECT_EQ(MessagesIn("outbox"), 1u);
    EXPECT_EQ(MessagesIn("drafts"), 0u);

    // Counts from here on: the earlier send has read the table once already, and the next one
    // reads it again.
    m_mapi.FailCall("IMAPISession::GetMsgStoresTable", 1, MAPI_E_NO_ACCESS, nullptr, 0);
    caller.Reset();
    EXPECT_EQ(m_pApi->SendMessage(nOther, &r.rec, &caller), 0);
    EXPECT_NE(caller.GetState(), ERROR_STATE_CLEAR);
    // Still the message from the first send; the failed one added nothing.
    EXPECT_EQ(MessagesIn("outbox"), 1u);
    EXPECT_EQ(m_pApi->CloseSession(nOther, &caller), 1);
}

TEST_F(MailSendingTest, InjectedFailuresGiveTheirErrors)
{
    // Without a message there are no parts to report, so a failed CreateMessage gives 520034 and
    // no text is checked. The others fail one part of a message that exists and give 520169 with
    // that part's name. The first SetProps is the subject's, as FullRecord sets one.
    struct Case {
        const char *pszFail;
        int nResult;
        DWORD dwError;
        const char16_t *pszText;
    } cases[] = {
        {"IMAPIFolder::CreateMessage", 0, 520034, nullptr},
        {"IMessage::CreateAttach", 0, 520169, u"its attachments could not be added"},
        {"IMessage::SetProps", 0, 520169, u"its subject could not be set"},
        {"IAttach::SaveChanges", 0, 520169, u"its attachments could not be added"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszFail);
        MailRecordHolder r;
        FullRecord(r);
        m_mapi.Reset();
        m_mapi.FailCall(c.pszFail, 1, MAPI_E_NO_ACCESS, nullptr, 0);
        m_caller.Reset();
        EXPECT_EQ(m_pApi->SendMessage(m_nId, &r.rec, &m_caller), c.nResult);
        EXPECT_EQ(m_caller.GetErrorId(), c.dwError);
        if (c.pszText) {
            EXPECT_NE(ErrorText().find(c.pszText), std::u16string::npos);
        }
        EXPECT_EQ(MessagesIn("outbox") + MessagesIn("drafts"), 0u);
    }
    /* Reading: a recipient or attachment table that will not open fails the read. */
    MailRecordHolder read;
    std::string id = EntryIdOf("m1");
    CXWideBuffer hex;
    EntryIdToHex(reinterpret_cast<const BYTE *>(id.data()), static_cast<ULONG>(id.size()), hex);
    for (const char *pszTable : {"IMessage::GetRecipientTable", "IMessage::GetAttachmentTable"}) {
        m_mapi.Reset();
        m_mapi.FailCall(pszTable, 1, MAPI_E_NO_ACCESS, nullptr, 0);
        // MessageByIdFull takes no error object from its caller, so its failure is read from the
        // interface object's own.
        m_pApi->OwnError()->Reset();
        EXPECT_EQ(m_pApi->MessageByIdFull(m_nId, hex.Text(), &read.rec, 0), 0) << pszTable;
        EXPECT_EQ(m_pApi->OwnError()->GetErrorId(), 520034u) << pszTable;
    }
    MailHandle(read.rec.hEntryIdText).SetText(hex.Text());
    read.rec.nSessionId = m_nId;
    // Saving looks the name up in the attachment table too. Although a.txt exists, a table that
    // will not open is an error with an id, unlike a name that is merely not found, and this time
    // it arrives in the caller's object.
    m_mapi.FailCall("IMessage::GetAttachmentTable", 1, MAPI_E_NO_ACCESS, nullptr, 0);
    m_caller.Reset();
    EXPECT_EQ(m_pApi->SaveAttachmentToFile(&read.rec, u"a.txt", u"\\Docs\\out.bin", 0, &m_caller), 0);
    EXPECT_EQ(m_caller.GetErrorId(), 520034u);
}

} // namespace
