/*
 * Messages by identifier through the interface object's slots: the identifiers of the current
 * folder under the read filters, the read state, and deletion of the current message or of a
 * message named by its identifier.
 */
#include "MessFixture.h"
#include "MessItemHelpers.h"
#include "MessagingApi.h"

#include "PathSplit.h"

namespace {

const char kMessagesFixture[] = R"(
profile name=Outlook
store @S name=S default=1
folder @top name=Top role=subtree
folder @inbox in=@top name=Inbox class=IPF.Note role=inbox
message @r1 class=IPM.Note subject=r1 0x0E070003=1
message @u1 class=IPM.Note subject=u1 0x0E070003=0
message @r2 class=IPM.Note subject=r2 0x0E070003=9
message @meet class=IPM.Schedule.Meeting.Request subject=meet 0x0E070003=1
message @u2 class=IPM.Note subject=u2
folder @waste in=@top name="Deleted Items" class=IPF.Note role=wastebasket
message @w1 class=IPM.Note subject=w1
folder @sent in=@top name="Sent Items" class=IPF.Note role=sent
message @s1 class=IPM.Note subject=s1
)";

const char *const kLabels[] = {"r1", "u1", "r2", "meet", "u2", "w1", "s1"};

class MailMessagesTest : public MessFixture {
protected:
    void SetUp() override
    {
        MessFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenOn(kMessagesFixture));
        m_mapi.ClearCallLog();
    }
    /* Lays the store out afresh and opens a session on it through a new interface object. */
    void OpenOn(const char *pszFixture)
    {
        if (m_pApi)
            m_pApi->Release();
        m_pApi = nullptr;
        ASSERT_TRUE(Fixture(pszFixture));
        m_pApi = CXMessagingApi::Create();
        ASSERT_NE(m_pApi, nullptr);
        m_pApi->AddRef();
        m_nId = static_cast<int>(m_pApi->OpenSession(u"", 0, &m_caller));
        ASSERT_NE(m_nId, 0);
    }
    void TearDown() override
    {
        if (m_pApi)
            m_pApi->Release();
        MessFixture::TearDown();
    }
    std::string LabelOfHex(const std::u16string &hex)
    {
        for (const char *psz : kLabels)
            if (EntryIdHexOf(psz) == hex)
                return psz;
        return "?";
    }
    std::string LabelOfBytes(const std::string &bytes)
    {
        for (const char *psz : kLabels)
            if (EntryIdOf(psz) == bytes)
                return psz;
        return "?";
    }
    /* The labels of the session's mail rows. */
    std::vector<std::string> MailRows()
    {
        CXMapiTable &table = Session()->MailView().Table();
        std::vector<std::string> out;
        for (ULONG i = 0; i < table.RowCount(); ++i) {
            const SPropValue *p = table.FindProp(static_cast<LONG>(i), PR_ENTRYID);
            out.push_back(p ? LabelOfBytes(std::string(reinterpret_cast<const char *>(p->Value.bin.lpb), p->Value.bin.cb))
                            : "?");
        }
        return out;
    }
    std::string CurrentRow()
    {
        CXSharedString id;
        CXMapiTable &table = Session()->MailView().Table();
        if (table.AtEnd() || !table.CurrentEntryId(id))
            return "";
        return LabelOfBytes(std::string(reinterpret_cast<const char *>(id.pbGet()), id.cbLength()));
    }
    /* The folder a message lies in now, by label; empty when it is gone. */
    std::string FolderOf(const char *pszLabel)
    {
        IMAPISession *pSession = Session()->MapiSession();
        IUnknown *pObject = OpenLabel(pSession, pszLabel);
        if (!pObject)
            return "";
        CXMapiProp message(static_cast<IMessage *>(pObject), &m_error);
        pObject->Release();
        CXSharedString parent;
        if (!message.GetProp(PR_PARENT_ENTRYID) || !message.Binary(0, parent))
            return "?";
        message.FreeValues();
        std::string bytes(reinterpret_cast<const char *>(parent.pbGet()), parent.cbLength());
        for (const char *psz : {"inbox", "waste", "sent", "outbox"})
            if (EntryIdOf(psz) == bytes)
                return psz;
        return "?";
    }
    CXMessagingSession *Session() { return m_pApi->FindSession(m_nId); }
    CXError *Own() { return m_pApi->OwnError(); }

    CXMessagingApi *m_pApi = nullptr;
    int m_nId = 0;
    CXError m_caller{&gstComponentDesc};
};

} // namespace

TEST_F(MailMessagesTest, ListingIdsUnderTheReadFilters)
{
    struct Case {
        DWORD dwFilter;
        std::vector<std::string> labels;
        const char *pszRestrict; /* the restriction sent, or null for none */
    };
    const Case cases[] = {
        {12, {"r1", "u1", "r2", "u2"}, nullptr},
        {0, {"r1", "u1", "r2", "u2"}, nullptr},
        {4, {"r1", "r2"}, "IMAPITable::Restrict(bitmask(0x0E070003, 1, 0x00000001), 0x0)"},
        {1, {"r1", "r2"}, nullptr},
        {8, {"u1", "u2"}, "IMAPITable::Restrict(not(bitmask(0x0E070003, 1, 0x00000001)), 0x0)"},
    };
    for (const Case &c : cases) {
        CXStringHandleArray list;
        list.AppendText(u"kept");
        m_mapi.ClearCallLog();
        ASSERT_EQ(m_pApi->MessageIds(m_nId, &list, c.dwFilter), 1) << c.dwFilter;
        ASSERT_EQ(list.GetCount(), static_cast<int>(c.labels.size()) + 1) << c.dwFilter;
        EXPECT_EQ(std::u16string(list.ElementAt(0)->pszGet()), u"kept");
        for (size_t i = 0; i < c.labels.size(); ++i)
            EXPECT_EQ(LabelOfHex(list.ElementAt(static_cast<int>(i) + 1)->pszGet()), c.labels[i]) << c.dwFilter;
        if (c.pszRestrict)
            EXPECT_EQ(Calls("IMAPITable::Restrict"), std::vector<std::string>{c.pszRestrict}) << c.dwFilter;
        else
            EXPECT_TRUE(Calls("IMAPITable::Restrict").empty()) << c.dwFilter;
    }
    /* A message the store cannot open (not one it no longer holds) fails the listing. */
    CXStringHandleArray list;
    m_mapi.FailCall("IMsgStore::OpenEntry", 2, MAPI_E_BUSY, nullptr, 0);
    EXPECT_EQ(m_pApi->MessageIds(m_nId, &list, 12), 0);
    EXPECT_EQ(Own()->GetErrorId(), 520034u);
}

TEST_F(MailMessagesTest, AMessageThatCannotBeReadFailsTheListing)
{
    /* Each message is asked first for its flags, then (when the filter takes it) for its
     * identifier: either failing leaves the listing unfinished, so it answers 0 with 520034
     * rather than a list that looks whole without that message. */
    struct Case {
        const char *pszWhat;
        int nCall;
    } cases[] = {{"the first message's flags", 1}, {"the first message's identifier", 2},
                 {"the last message's flags", 7}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszWhat);
        CXStringHandleArray list;
        m_mapi.Reset();
        Own()->Reset();
        m_mapi.FailCall("IMessage::GetProps", c.nCall, MAPI_E_NO_ACCESS, nullptr, 0);
        EXPECT_EQ(m_pApi->MessageIds(m_nId, &list, 12), 0);
        EXPECT_EQ(Own()->GetErrorId(), 520034u);
        EXPECT_LT(list.GetCount(), 4);
    }
}

TEST_F(MailMessagesTest, ReadStateByIdentifier)
{
    struct Case {
        const char *pszLabel;
        DWORD dwMode;
        const char *pszCall; /* the SetReadFlag call, or null for none */
        ULONG ulFlagsAfter;
    };
    const Case cases[] = {
        {"r1", 2, nullptr, 1},
        {"u1", 2, "IMessage::SetReadFlag(0x0)", 1},
        {"r2", 0, "IMessage::SetReadFlag(0x4)", 8},
        {"u2", 0, nullptr, 0},
        {"u1", 7, "IMessage::SetReadFlag(0x4)", 0},
    };
    for (const Case &c : cases) {
        m_mapi.ClearCallLog();
        m_caller.Reset();
        EXPECT_EQ(m_pApi->SetReadState(m_nId, EntryIdHexOf(c.pszLabel).c_str(), c.dwMode), 1) << c.pszLabel;
        std::vector<std::string> calls = Calls("IMessage::SetReadFlag");
        EXPECT_EQ(calls, c.pszCall ? std::vector<std::string>{c.pszCall} : std::vector<std::string>{}) << c.pszLabel;
        EXPECT_TRUE(Calls("IMessage::SaveChanges").empty());
        CXStringHandleArray list;
        ASSERT_EQ(m_pApi->MessageIds(m_nId, &list, c.ulFlagsAfter & 1 ? 4 : 8), 1);
        bool bFound = false;
        for (int i = 0; i < list.GetCount(); ++i)
            bFound = bFound || LabelOfHex(list.ElementAt(i)->pszGet()) == c.pszLabel;
        EXPECT_TRUE(bFound) << c.pszLabel;
    }
    /* A failing SetReadFlag: 0 and no error of its own. */
    m_mapi.FailCall("IMessage::SetReadFlag", 1, MAPI_E_NO_ACCESS, nullptr, 0);
    Own()->Reset();
    EXPECT_EQ(m_pApi->SetReadState(m_nId, EntryIdHexOf("u2").c_str(), 2), 0);
    EXPECT_EQ(Own()->GetState(), ERROR_STATE_CLEAR);
    /* Text that is not an identifier. */
    EXPECT_EQ(m_pApi->SetReadState(m_nId, u"00GB10", 2), 0);
    EXPECT_EQ(Own()->GetErrorId(), 520039u);
}

TEST_F(MailMessagesTest, DeletingTheCurrentMessageKeepsThePlace)
{
    /* No current row yet. */
    EXPECT_EQ(m_pApi->DeleteCurrentMessage(m_nId, &m_caller), 0);
    EXPECT_EQ(m_caller.GetErrorId(), 520044u);

    CXMailView &view = Session()->MailView();
    ASSERT_EQ(view.Open(u"IPM.Note", nullptr), 1);
    EXPECT_EQ(MailRows(), (std::vector<std::string>{"r1", "u1", "r2", "u2"}));
    view.Table().First();
    view.Table().Next(); /* on u1 */
    m_mapi.ClearCallLog();
    ASSERT_EQ(m_pApi->DeleteCurrentMessage(m_nId, &m_caller), 1);
    ASSERT_EQ(Calls("IMAPIFolder::CopyMessages").size(), 1u);
    EXPECT_NE(Calls("IMAPIFolder::CopyMessages")[0].find(", 0x1)"), std::string::npos);
    EXPECT_EQ(FolderOf("u1"), "waste");
    EXPECT_EQ(MailRows(), (std::vector<std::string>{"r1", "r2", "u2"}));
    view.Table().Next();
    EXPECT_EQ(CurrentRow(), "r2"); /* the follower */

    /* Deleting at r2 then going back reads the predecessor. */
    ASSERT_EQ(m_pApi->DeleteCurrentMessage(m_nId, &m_caller), 1);
    view.Table().Previous();
    EXPECT_EQ(CurrentRow(), "r1");

    /* A row removed before the cursor moves it back one: it stays on its message. */
    view.Table().Next(); /* on u2 */
    ASSERT_EQ(m_pApi->DeleteMessageById(m_nId, EntryIdHexOf("r1").c_str(), 0), 1);
    EXPECT_EQ(CurrentRow(), "u2");

    /* A failed deletion keeps the row. */
    m_mapi.FailCall("IMAPIFolder::CopyMessages", 1, MAPI_E_NO_ACCESS, nullptr, 0);
    EXPECT_EQ(m_pApi->DeleteCurrentMessage(m_nId, &m_caller), 0);
    EXPECT_EQ(m_caller.GetErrorId(), 520034u);
    EXPECT_EQ(MailRows(), std::vector<std::string>{"u2"});
    EXPECT_EQ(FolderOf("u2"), "inbox");
}

TEST_F(MailMessagesTest, DeletingByIdentifier)
{
    /* In deleted items: removed for good, with flags 0. */
    ASSERT_EQ(m_pApi->DeleteMessageById(m_nId, EntryIdHexOf("w1").c_str(), 0), 1);
    EXPECT_EQ(Calls("IMAPIFolder::DeleteMessages").size(), 1u);
    EXPECT_NE(Calls("IMAPIFolder::DeleteMessages")[0].find(", 0x0)"), std::string::npos);
    EXPECT_EQ(FolderOf("w1"), "");

    /* A message of another folder than the current one leaves its own folder. */
    m_mapi.ClearCallLog();
    ASSERT_EQ(m_pApi->DeleteMessageById(m_nId, EntryIdHexOf("s1").c_str(), 0), 1);
    EXPECT_EQ(FolderOf("s1"), "waste");
    EXPECT_TRUE(Calls("IMAPIFolder::CopyMessages")[0].find("MAPI_W") == std::string::npos);

    /* Bad texts and unknown messages. */
    Own()->Reset();
    EXPECT_EQ(m_pApi->DeleteMessageById(m_nId, u"00AB1", 0), 0);
    EXPECT_EQ(Own()->GetErrorId(), 520039u);
    Own()->Reset();
    std::string gone = EntryIdOf("w1");
    CXWideBuffer hex;
    EntryIdToHex(reinterpret_cast<const BYTE *>(gone.data()), static_cast<ULONG>(gone.size()), hex);
    EXPECT_EQ(m_pApi->DeleteMessageById(m_nId, hex.Text(), 0), 0);
    EXPECT_EQ(Own()->GetErrorId(), 520034u);
}

TEST_F(MailMessagesTest, SendReceiveFlushesTheSpoolerQueues)
{
    ASSERT_NO_FATAL_FAILURE(OpenOn(R"(
profile name=Outlook
status @transport name=SMTP 0x3E030003=35
status @spooler name=Spooler 0x3E030003=37
store @S name=S default=1
folder @top name=Top role=subtree
folder @inbox in=@top name=Inbox role=inbox
folder @sent in=@top name="Sent Items" role=sent
folder @outbox in=@top name=Outbox role=outbox
message @out1 class=IPM.Note subject=out1 0x0E070003=8 0x0E0A0102=000000004B504D030000000000000006
message @out2 class=IPM.Note subject=out2 0x0E070003=8
message @held class=IPM.Note subject=held 0x0E070003=0
)"));
    m_mapi.ClearCallLog();
    ASSERT_EQ(m_pApi->SendReceive(m_nId), 1);
    ASSERT_EQ(Calls("IMAPIStatus::FlushQueues").size(), 1u);
    EXPECT_NE(Calls("IMAPIStatus::FlushQueues")[0].find(", 0x16)"), std::string::npos);
    /* Opened as the spooler's row, not the transport's. */
    std::string spooler = EntryIdOf("spooler");
    CXWideBuffer hex;
    EntryIdToHex(reinterpret_cast<const BYTE *>(spooler.data()), static_cast<ULONG>(spooler.size()), hex);
    ASSERT_EQ(Calls("IMAPISession::OpenEntry").size(), 1u);
    std::u16string wide = hex.Text();
    EXPECT_NE(Calls("IMAPISession::OpenEntry")[0].find(std::string(wide.begin(), wide.end())), std::string::npos);
    /* Uploading: the unsent messages leave the outbox for their sent-items folder, or go. */
    ASSERT_EQ(EntryIdOf("sent"), std::string("\0\0\0\0KPM\3\0\0\0\0\0\0\0\6", 16)); /* as written above */
    EXPECT_EQ(FolderOf("out1"), "sent");
    EXPECT_EQ(FolderOf("out2"), "");
    EXPECT_EQ(FolderOf("held"), "outbox");

    struct Case {
        HRESULT hr;
        const char *pszOperation;
    };
    const Case failures[] = {{MAPI_E_NO_ACCESS, "IMAPISession::GetStatusTable"},
                             {MAPI_E_NOT_FOUND, "IMAPISession::OpenEntry"},
                             {MAPI_E_NETWORK_ERROR, "IMAPIStatus::FlushQueues"}};
    for (const Case &c : failures) {
        Own()->Reset();
        m_mapi.FailCall(c.pszOperation, 1, c.hr, nullptr, 0);
        EXPECT_EQ(m_pApi->SendReceive(m_nId), 0) << c.pszOperation;
        EXPECT_EQ(Own()->GetErrorId(), 520034u) << c.pszOperation;
        EXPECT_EQ(Own()->GetSystemCode(), static_cast<DWORD>(c.hr)) << c.pszOperation;
    }
}

TEST_F(MailMessagesTest, SendReceiveTheStoreRefusesLeavesTheMessagesWaiting)
{
    ASSERT_NO_FATAL_FAILURE(OpenOn(R"(
profile name=Outlook
status @spooler name=Spooler 0x3E030003=37
store @S name=S default=1
folder @top name=Top role=subtree
folder @inbox in=@top name=Inbox role=inbox
folder @sent in=@top name="Sent Items" role=sent
folder @outbox in=@top name=Outbox role=outbox
message @out1 class=IPM.Note subject=out1 0x0E070003=8 0x0E0A0102=000000004B504D030000000000000005
)"));
    ASSERT_EQ(EntryIdOf("sent"), std::string("\0\0\0\0KPM\3\0\0\0\0\0\0\0\5", 16)); /* as written above */

    /* The transport cannot file the message in its sent items: the send is a failure, and the
     * message still waits in the outbox, unsent, for the next one. */
    ASSERT_TRUE(StoreSql("CREATE TRIGGER refuse_move BEFORE UPDATE OF parent ON object "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_EQ(m_pApi->SendReceive(m_nId), 0);
    EXPECT_EQ(Own()->GetErrorId(), 520034u);
    EXPECT_EQ(Own()->GetSystemCode(), static_cast<DWORD>(MAPI_E_DISK_ERROR));
    EXPECT_EQ(FolderOf("out1"), "outbox");
    {
        IUnknown *pObject = OpenLabel(Session()->MapiSession(), "out1");
        ASSERT_NE(pObject, nullptr);
        CXMapiProp message(static_cast<IMessage *>(pObject), &m_error);
        pObject->Release();
        ASSERT_TRUE(message.GetProp(PR_MESSAGE_FLAGS));
        EXPECT_EQ(message.Value(0)->Value.l & MSGFLAG_UNSENT, MSGFLAG_UNSENT);
        message.FreeValues();
    }

    ASSERT_TRUE(StoreSql("DROP TRIGGER refuse_move"));
    Own()->Reset();
    EXPECT_EQ(m_pApi->SendReceive(m_nId), 1);
    EXPECT_EQ(FolderOf("out1"), "sent");
}

TEST_F(MailMessagesTest, SendReceiveWithoutASpoolerRow)
{
    /* The standard fixture has no status rows at all. */
    Own()->Reset();
    EXPECT_EQ(m_pApi->SendReceive(m_nId), 0);
    EXPECT_TRUE(Calls("IMAPIStatus::FlushQueues").empty());
}
