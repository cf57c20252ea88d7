/*
 * Sessions against the messaging stand-in: the logon's exact call and its failures, the store
 * selection by account name, the special folder identifiers, the default folders, and close.
 */
#include "MessFixture.h"
#include "MessagingSession.h"

#include <fstream>

namespace {

// Drives CXMessagingSession against a store laid from fixture text and judges it by three things:
// the return value, the error object it shares with the test, and the log of MAPI calls. A test
// usually lays its store with Fixture, arms failures with FailCall, makes a session with New,
// drives it and ends with Done. Failures have to be armed before the call meant to meet them, and
// Close has to come before the last Release. The text below lists Archive ahead of the default
// store Main, so a selection that simply took the first row would show.
const char kTwoStores[] = R"(
profile name=Outlook
store @archive name=Archive
folder @ainbox name=Inbox role=inbox
store @main name=Main default=1
folder @inbox name=Inbox role=inbox
folder @tasks name=Tasks role=tasks
)";

// The length is passed explicitly because entry identifiers are binary: a zero byte inside one
// would otherwise cut the string short.
std::string Bytes(const CXSharedString &s) { return std::string(reinterpret_cast<const char *>(s.pbGet()), s.cbLength()); }

class MessagingSessionTest : public MessFixture {
protected:
    /* A session as the interface object makes one: one creation reference on top of the
     * views'; Done closes it and drops that reference, which must destroy it. */
    CXMessagingSession *New(const WCHAR *pszAccount)
    {
        // The session reports into the fixture's m_error, so that is the object the tests reset
        // before a call and inspect after it.
        CXMessagingSession *p = new CXMessagingSession(0, &m_error);
        p->AddRef();
        p->SetAccountName(pszAccount);
        return p;
    }
    void Done(CXMessagingSession *p)
    {
        // The views' references are dropped by Close, so the count can only be expected to be 1
        // after it; the Release below then takes away the last one.
        p->Close();
        EXPECT_EQ(p->GetRefCount(), 1);
        p->Release();
    }
    // A null store and a failing EntryId both come back as an empty string, so a test compares
    // with "" for an absent entry and with EntryIdOf for a present one.
    std::string StoreId(CXMsgStore *pStore, EStoreEntry e)
    {
        CXSharedString s;
        return pStore && pStore->EntryId(e, s) ? Bytes(s) : std::string();
    }
};

} // namespace

TEST_F(MessagingSessionTest, LogonCallsAndReadsTheProfileName)
{
    ASSERT_TRUE(Fixture(kMessStandardFixture));
    CXMessagingSession *p = New(u"");
    ASSERT_EQ(p->Logon(), 1);
    EXPECT_EQ(Calls("MAPILogonEx"), std::vector<std::string>{"MAPILogonEx(0x0, null, null, 0x80000032)"});
    EXPECT_EQ(Calls("IMAPISession::OpenProfileSection"),
              std::vector<std::string>{"IMAPISession::OpenProfileSection(13DBB0C8AA05101A9BB000AA002FC45A, null, 0x0)"});
    EXPECT_EQ(std::u16string(p->ProfileName()), u"Outlook");
    EXPECT_EQ(p->Logon(), 1); /* already logged on: no second logon */
    // The log runs on from the start of the test, so a count that stays at 1 after two calls of
    // Logon proves that the second reached no MAPI logon.
    EXPECT_EQ(Calls("MAPILogonEx").size(), 1u);
    Done(p);
}

// The profile name is optional for a logon. One pass fails the opening of the section, the other
// the reading of its properties; in both the logon must succeed, the name stay empty and the error
// object remain clear.
TEST_F(MessagingSessionTest, FailingProfileSectionIsIgnored)
{
    ASSERT_TRUE(Fixture(kMessStandardFixture));
    for (const char *pszOperation : {"IMAPISession::OpenProfileSection", "IProfSect::GetProps"}) {
        m_mapi.FailCall(pszOperation, 1, MAPI_E_NO_ACCESS, nullptr, 0);
        CXMessagingSession *p = New(u"");
        EXPECT_EQ(p->Logon(), 1) << pszOperation;
        EXPECT_EQ(std::u16string(p->ProfileName()), u"") << pszOperation;
        EXPECT_EQ(m_error.GetState(), ERROR_STATE_CLEAR);
        Done(p);
    }
}

TEST_F(MessagingSessionTest, FailedLogonRaises520045WithTheResult)
{
    ASSERT_TRUE(Fixture(kMessStandardFixture));
    struct Case {
        HRESULT hr;
        DWORD dwFlags;
    };
    // The middle case returns S_OK but hands out no session object, so a check of the result alone
    // would take it for a logon. It must raise the same error, with a system code of 0.
    const Case cases[] = {{MAPI_E_LOGON_FAILED, 0}, {S_OK, KPMAPI_FAIL_NO_OBJECT}, {MAPI_E_USER_CANCEL, KPMAPI_FAIL_NO_OBJECT}};
    for (const Case &c : cases) {
        m_mapi.FailCall("MAPILogonEx", 1, c.hr, nullptr, c.dwFlags);
        CXMessagingSession *p = New(u"");
        // The error object outlives the sessions of this loop; without the reset, the identifiers
        // checked below could be left over from the case before.
        m_error.Reset();
        EXPECT_EQ(p->Logon(), 0);
        EXPECT_EQ(p->MapiSession(), nullptr);
        EXPECT_EQ(m_error.GetErrorId(), 520045u);
        EXPECT_EQ(m_error.GetState(), ERROR_STATE_ERROR);
        EXPECT_EQ(m_error.GetSystemCode(), static_cast<DWORD>(c.hr));
        EXPECT_EQ(m_error.GetMessageIdCount(), 1);
        EXPECT_EQ(m_error.GetMessageId(0), 5198u);
        Done(p);
    }
}

// A failed initialisation must not be remembered as final. The first Logon raises the error and
// leaves bMapiReady false; the second calls MAPIInitialize again, which is why the log holds two
// calls, and succeeds.
TEST_F(MessagingSessionTest, FailingInitialisationRaises520165AndALaterTrySucceeds)
{
    ASSERT_TRUE(Fixture(kMessStandardFixture));
    m_mapi.FailCall("MAPIInitialize", 1, MAPI_E_NOT_ENOUGH_MEMORY, nullptr, 0);
    CXMessagingSession *p = New(u"");
    EXPECT_EQ(p->Logon(), 0);
    EXPECT_EQ(m_error.GetErrorId(), 520165u);
    EXPECT_EQ(m_error.GetSystemCode(), static_cast<DWORD>(MAPI_E_NOT_ENOUGH_MEMORY));
    EXPECT_FALSE(bMapiReady());
    m_error.Reset();
    EXPECT_EQ(p->Logon(), 1);
    EXPECT_EQ(Calls("MAPIInitialize").size(), 2u);
    Done(p);
}

// The name must match a whole store name, case included. "Main" finds the second row of the table
// although Archive stands first, while "main" finds nothing and raises an error whose text repeats
// the name as it was given.
TEST_F(MessagingSessionTest, AccountNameSelectsItsStoreExactly)
{
    ASSERT_TRUE(Fixture(kTwoStores));
    CXMessagingSession *p = New(u"Main");
    ASSERT_EQ(p->SelectStore(), 1);
    EXPECT_EQ(p->StoreCount(), 1);
    EXPECT_EQ(StoreId(p->DefaultStore(), STORE_ENTRY_STORE), EntryIdOf("main"));
    EXPECT_EQ(std::u16string(p->CurrentStore().DisplayName()), u"Main");
    EXPECT_EQ(StoreId(&p->CurrentStore(), STORE_ENTRY_INBOX), EntryIdOf("inbox"));
    /* A second selection asks nothing. */
    m_mapi.ClearCallLog();
    EXPECT_EQ(p->SelectStore(), 1);
    EXPECT_EQ(Log(), "");
    Done(p);

    p = New(u"main");
    m_error.Reset();
    EXPECT_EQ(p->SelectStore(), 0);
    EXPECT_EQ(m_error.GetErrorId(), 520172u);
    EXPECT_EQ(std::u16string(m_error.GetMessageText()), u"The message store of the account main cannot be opened.");
    EXPECT_EQ(p->StoreCount(), 0);
    Done(p);
}

// Two stores named Main stand on either side of one named Other. The list keeps table order and
// leaves Other out, so index 0 is "first", index 1 is "second" and index 2 is past the end and
// gives null. No store is marked as default here, and DefaultStore gives the first one listed.
TEST_F(MessagingSessionTest, EveryStoreOfTheNameIsListedAndTheLastIsCurrent)
{
    ASSERT_TRUE(Fixture("store @first name=Main\nfolder name=I1 role=inbox\nstore @other name=Other\n"
                        "store @second name=Main\nfolder name=I2 role=inbox\n"));
    CXMessagingSession *p = New(u"Main");
    ASSERT_EQ(p->SelectStore(), 1);
    ASSERT_EQ(p->StoreCount(), 2);
    EXPECT_EQ(StoreId(p->StoreAt(0), STORE_ENTRY_STORE), EntryIdOf("first"));
    EXPECT_EQ(StoreId(p->StoreAt(1), STORE_ENTRY_STORE), EntryIdOf("second"));
    EXPECT_EQ(p->StoreAt(2), nullptr);
    EXPECT_EQ(StoreId(&p->CurrentStore(), STORE_ENTRY_STORE), EntryIdOf("second"));
    EXPECT_EQ(p->DefaultStore(), p->StoreAt(0));
    Done(p);
}

TEST_F(MessagingSessionTest, StoreThatFailsToOpenRaises520172AndTheNextRowIsTried)
{
    ASSERT_TRUE(Fixture(kTwoStores));
    m_mapi.FailCall("IMAPISession::OpenMsgStore", 1, MAPI_E_NO_ACCESS, u"Archive is locked", 0);
    CXMessagingSession *p = New(u"Main");
    ASSERT_EQ(p->SelectStore(), 1);
    // Two openings for the account Main show that the Archive row was opened as well, whatever its
    // name. Its failure is passed over, and the walk goes on to the row that matches.
    EXPECT_EQ(Calls("IMAPISession::OpenMsgStore").size(), 2u);
    EXPECT_EQ(StoreId(&p->CurrentStore(), STORE_ENTRY_STORE), EntryIdOf("main"));
    Done(p);

    /* Only store named so fails: the last error is the account's. */
    m_mapi.FailCall("IMAPISession::OpenMsgStore", 2, MAPI_E_NO_ACCESS, u"Main is locked", 0);
    // The failure is armed for the second opening: Archive opens but has the wrong name, Main has
    // the right name but does not open, so no store is left to select.
    p = New(u"Main");
    m_error.Reset();
    EXPECT_EQ(p->SelectStore(), 0);
    EXPECT_EQ(m_error.GetErrorId(), 520172u);
    Done(p);
}

// With no account name the default store is asked for by a null identifier of length 0, and the
// table of stores is not read. A failure here raises 520166, not the 520172 of a named account.
TEST_F(MessagingSessionTest, EmptyAccountOpensTheDefaultStoreWithoutTheTable)
{
    ASSERT_TRUE(Fixture(kTwoStores));
    CXMessagingSession *p = New(u"");
    ASSERT_EQ(p->SelectStore(), 1);
    EXPECT_EQ(Calls("IMAPISession::OpenMsgStore"),
              std::vector<std::string>{"IMAPISession::OpenMsgStore(0x0, 0, null, null, 0x10)"});
    EXPECT_TRUE(Calls("IMAPISession::GetMsgStoresTable").empty());
    EXPECT_EQ(StoreId(&p->CurrentStore(), STORE_ENTRY_STORE), EntryIdOf("main"));
    Done(p);

    m_mapi.FailCall("IMAPISession::OpenMsgStore", 1, MAPI_E_NOT_FOUND, nullptr, 0);
    p = New(u"");
    EXPECT_EQ(p->SelectStore(), 0);
    EXPECT_EQ(m_error.GetErrorId(), 520166u);
    Done(p);
}

// Drafts is the entry to watch: the inbox and the store each name a different drafts folder, and
// the store's, read later, must win. The fixture has no tasks folder, so that entry must come back
// empty without an error.
TEST_F(MessagingSessionTest, SpecialIdentifiersComeFromStoreAndInbox)
{
    ASSERT_TRUE(Fixture(R"(
store @main name=Main
folder @root name=Root role=subtree
folder @inbox name=Inbox role=inbox
folder @idrafts name=InboxDrafts role=inboxdrafts
folder @sdrafts name=StoreDrafts role=drafts
folder @calendar name=Calendar role=calendar
folder @contacts name=Contacts role=contacts
folder @journal name=Journal role=journal
folder @notes name=Notes role=notes
folder @outbox name=Outbox role=outbox
folder @sent name=Sent role=sent
folder @waste name=Deleted role=wastebasket
)"));
    CXMessagingSession *p = New(u"");
    ASSERT_EQ(p->SelectStore(), 1);
    CXMsgStore &store = p->CurrentStore();
    struct Case {
        EStoreEntry e;
        const char *pszLabel;
    };
    const Case cases[] = {
        {STORE_ENTRY_STORE, "main"},       {STORE_ENTRY_SUBTREE, "root"},   {STORE_ENTRY_INBOX, "inbox"},
        {STORE_ENTRY_OUTBOX, "outbox"},    {STORE_ENTRY_WASTEBASKET, "waste"}, {STORE_ENTRY_DRAFTS, "sdrafts"},
        {STORE_ENTRY_SENT, "sent"},        {STORE_ENTRY_CALENDAR, "calendar"}, {STORE_ENTRY_CONTACTS, "contacts"},
        {STORE_ENTRY_JOURNAL, "journal"},  {STORE_ENTRY_NOTES, "notes"},    {STORE_ENTRY_TASKS, nullptr},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StoreId(&store, c.e), c.pszLabel ? EntryIdOf(c.pszLabel) : "") << c.e;
    /* The inbox is read in its order, then the store. */
    std::vector<std::string> props = Calls("IMAPIFolder::GetProps");
    ASSERT_EQ(props.size(), 2u); /* the holder's attach and the current store's */
    EXPECT_EQ(props[0], "IMAPIFolder::GetProps({81040102 36D00102 36D10102 36D40102 36D20102 36D30102}, 0x80000000)");
    EXPECT_EQ(Calls("IMsgStore::GetProps")[0],
              "IMsgStore::GetProps({0FFF0102 35E00102 35E20102 35E40102 35E30102 3001001F 81040102}, 0x80000000)");
    EXPECT_EQ(m_error.GetState(), ERROR_STATE_CLEAR);
    Done(p);
}

TEST_F(MessagingSessionTest, FailingReceiveFolderEmptiesTheInboxFieldsSilently)
{
    ASSERT_TRUE(Fixture(kMessStandardFixture));
    m_mapi.FailCall("IMsgStore::GetReceiveFolder", 1, MAPI_E_NOT_FOUND, nullptr, 0);
    CXMessagingSession *p = New(u"");
    ASSERT_EQ(p->SelectStore(), 1);
    // The holder is examined rather than the current store because the armed failure hits the
    // first GetReceiveFolder call, which belongs to the holder's attach; the current store asks
    // again later.
    CXMsgStore *pHolder = p->StoreAt(0);
    for (EStoreEntry e : {STORE_ENTRY_INBOX, STORE_ENTRY_CALENDAR, STORE_ENTRY_CONTACTS, STORE_ENTRY_TASKS})
        EXPECT_EQ(StoreId(pHolder, e), "") << e;
    EXPECT_EQ(StoreId(pHolder, STORE_ENTRY_DRAFTS), EntryIdOf("drafts")); /* the store's own */
    EXPECT_EQ(StoreId(pHolder, STORE_ENTRY_WASTEBASKET), EntryIdOf("waste"));
    EXPECT_EQ(m_error.GetState(), ERROR_STATE_CLEAR);
    Done(p);
}

// Classes are compared without regard to case, as "ipf.task" and "IPF.APPOINTMENT" show. An
// unknown or empty class gives null and leaves the error clear. No Logon or SelectStore comes
// first, so OpenDefaultFolder has to bring the session that far itself.
TEST_F(MessagingSessionTest, DefaultFoldersByClass)
{
    ASSERT_TRUE(Fixture(kMessStandardFixture));
    CXMessagingSession *p = New(u"");
    struct Case {
        const WCHAR *pszClass;
        const char *pszLabel;
    };
    const Case cases[] = {
        {u"ipf.task", "tasks"},      {u"IPF.Note", "inbox"},       {u"IPF.Contact", "contacts"},
        {u"IPF.APPOINTMENT", "calendar"}, {u"IPF.Journal", "journal"}, {u"IPF.StickyNote", "notes"},
        {u"IPF.Unknown", nullptr},   {u"", nullptr},
    };
    for (const Case &c : cases) {
        m_error.Reset();
        IMAPIFolder *pFolder = p->OpenDefaultFolder(c.pszClass);
        EXPECT_EQ(m_error.GetState(), ERROR_STATE_CLEAR);
        if (!c.pszLabel) {
            EXPECT_EQ(pFolder, nullptr);
            continue;
        }
        ASSERT_NE(pFolder, nullptr);
        CXMapiProp holder(pFolder, &m_error);
        // The folder arrives with a reference that belongs to the caller. The holder keeps its
        // own, so this one can go at once and the property reads below still have a live object.
        pFolder->Release();
        ASSERT_EQ(holder.GetProp(PR_ENTRYID), 1);
        CXSharedString id;
        ASSERT_EQ(holder.Binary(0, id), 1);
        EXPECT_EQ(Bytes(id), EntryIdOf(c.pszLabel));
    }
    /* The mail view got its folder when the store was selected. */
    EXPECT_TRUE(p->MailView().Container().bHasFolder());
    Done(p);
}

// Close must work from either state. On a session that never logged on it makes no MAPI call; on a
// logged-on one it logs off once and empties the session pointer, the stores and the profile name.
// The same object must then be able to log on and select a store again.
TEST_F(MessagingSessionTest, CloseEndsTheLogonAndASessionLogsOnAgain)
{
    ASSERT_TRUE(Fixture(kMessStandardFixture));
    CXMessagingSession *p = New(u"");
    p->Close(); /* never logged on: fields only, and the views' references go */
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(p->GetRefCount(), 1);

    CXMessagingSession *q = New(u"");
    ASSERT_EQ(q->SelectStore(), 1);
    q->Close();
    EXPECT_EQ(Calls("IMAPISession::Logoff"), std::vector<std::string>{"IMAPISession::Logoff(0x0, 0x0, 0x0)"});
    EXPECT_EQ(q->MapiSession(), nullptr);
    EXPECT_EQ(q->StoreCount(), 0);
    EXPECT_EQ(std::u16string(q->ProfileName()), u"");
    EXPECT_EQ(q->Logon(), 1);
    EXPECT_EQ(std::u16string(q->ProfileName()), u"Outlook");
    EXPECT_EQ(q->SelectStore(), 1);
    q->Close();
    // Released by hand and not through Done, as both sessions have been closed already and hold
    // only their creation references.
    q->Release();
    p->Release();
}

// Each folder returned carries a reference that the test must release. The first routine is called
// on a session that has not logged on, so it has to do that itself.
TEST_F(MessagingSessionTest, RoutinesNothingCallsYet)
{
    ASSERT_TRUE(Fixture(std::string(kMessStandardFixture).append("store name=Other\n").c_str()));
    CXMessagingSession *p = New(u"");
    IMAPIFolder *pContacts = p->OpenContactsFolderLoggedOn();
    ASSERT_NE(pContacts, nullptr);
    pContacts->Release();
    IMAPIFolder *pWaste = p->OpenWastebasket();
    ASSERT_NE(pWaste, nullptr);
    pWaste->Release();
    EXPECT_EQ(p->SelectStoreLoggedOn(), 1);
    CXSharedString id;
    DWORD dwEmpty = 9;
    /* The store has no 0x81060102 folder: 520166. */
    m_error.Reset();
    EXPECT_EQ(p->EntryIdOfRow(0, id, &dwEmpty), 0);
    EXPECT_EQ(m_error.GetErrorId(), 520166u);
    Done(p);
}

// EntryIdOfRow reads the folder that the store's 0x81060102 property points to. Rows 0 and 1 give
// the two messages; a row past the end, whether 2 or 5, is no failure: the result is 1, the
// identifier stays empty and dwEmpty becomes 1.
TEST_F(MessagingSessionTest, RowRoutineStepsToRowN)
{
    ASSERT_TRUE(Fixture(R"(
store @main name=Main 0x81060102=00
folder @inbox name=Inbox role=inbox
message @m0 subject=A
message @m1 subject=B
)"));
    /* Point the store's property at the inbox: the fixture cannot know the identifier first. */
    CXMessagingSession *p = New(u"");
    ASSERT_EQ(p->SelectStore(), 1);
    SPropValue value{};
    value.ulPropTag = PROP_TAG(PT_BINARY, 0x8106);
    // An SBinary holds a pointer, not the bytes, so the identifier is kept in a named string that
    // is still alive when SetProps reads it.
    std::string inbox = EntryIdOf("inbox");
    value.Value.bin = Binary(inbox);
    ASSERT_EQ(p->CurrentStore().SetProps(1, &value, nullptr), 1);
    struct Case {
        ULONG n;
        const char *pszLabel;
        DWORD dwEmpty;
    };
    const Case cases[] = {{0, "m0", 0}, {1, "m1", 0}, {2, nullptr, 1}, {5, nullptr, 1}};
    for (const Case &c : cases) {
        CXSharedString id;
        // The start value 9 is neither of the two answers, so a routine that left dwEmpty
        // unwritten would fail the check.
        DWORD dwEmpty = 9;
        EXPECT_EQ(p->EntryIdOfRow(c.n, id, &dwEmpty), 1) << c.n;
        EXPECT_EQ(dwEmpty, c.dwEmpty) << c.n;
        EXPECT_EQ(Bytes(id), c.pszLabel ? EntryIdOf(c.pszLabel) : "") << c.n;
    }
    Done(p);
}

// A file that is no store must be refused with MAPI_E_CORRUPT_DATA as the system code, and must
// not be replaced by a fresh store: its bytes are compared once the session is gone.
TEST_F(MessagingSessionTest, DamagedStoreFailsTheLogonAndStaysAsItWas)
{
    std::string path = MessHostPath(u"\\Windows\\CeMapi.db");
    {
        // The inner block ends the stream's life, so the text is flushed and the file closed
        // before Logon opens it.
        std::ofstream out(path, std::ios::binary);
        out << "this is not a message store, whatever it once was";
    }
    CXMessagingSession *p = New(u"");
    EXPECT_EQ(p->Logon(), 0);
    EXPECT_EQ(m_error.GetErrorId(), 520045u);
    EXPECT_EQ(m_error.GetSystemCode(), static_cast<DWORD>(MAPI_E_CORRUPT_DATA));
    Done(p);
    std::ifstream in(path, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "this is not a message store, whatever it once was");
}

TEST_F(MessagingSessionTest, ErrorTableRowsShareAndShadowMessages)
{
    struct Case {
        DWORD dwError;
        DWORD dwMessage;
        DWORD dwState;
    };
    // 520044 and 520171 share message 3836 but differ in state, 2 against 3, so the state has to
    // come from the error's own row and not from its message.
    const Case cases[] = {{520058, 1572, 2}, {520044, 3836, 2}, {520171, 3836, 3}, {520034, 5023, 2},
                          {520001, 4884, 3}, {520063, 6659, 2}};
    for (const Case &c : cases) {
        // A new error object for each row makes message 0 the one this SetError added.
        CXError error(&gstComponentDesc);
        error.SetError(&gstComponentDesc, c.dwError, 0u);
        EXPECT_EQ(error.GetMessageId(0), c.dwMessage) << c.dwError;
        EXPECT_EQ(error.GetState(), c.dwState) << c.dwError;
        EXPECT_EQ(std::u16string(error.GetModuleName()), u"KP180MESS.DLL");
    }
    EXPECT_EQ(gstComponentDesc.nErrorDefs, 77u);
    for (DWORD i = 0; i < 77; ++i)
        EXPECT_EQ(gstErrorDef[i].dwDefinitionWord, 0u);
}

namespace {

/* A root whose CeMapi.dll lacks one entry, or has no CeMapi.dll at all. */
class MissingEntryTest : public MessFixture, public testing::WithParamInterface<const char *> {
protected:
    // The parameter names the CEMAPI library variant the base fixture is to provide, so each
    // instance of the test runs against a different missing piece.
    const char *MapiVariant() const override { return GetParam(); }
};

} // namespace

TEST_P(MissingEntryTest, MissingLibraryOrEntryRaises520165WithCodeOne)
{
    CXMessagingSession *p = new CXMessagingSession(0, &m_error);
    p->AddRef();
    EXPECT_EQ(p->Logon(), 0);
    EXPECT_EQ(m_error.GetErrorId(), 520165u);
    EXPECT_EQ(m_error.GetSystemCode(), 1u);
    EXPECT_FALSE(bMapiReady());
    // For the "none" variant there is no library loaded and so no call log to ask.
    if (m_mapi.hMapi) {
        /* Binding stopped at the missing entry: CEMAPI was never initialised. */
        size_t n = m_mapi.GetCallLog(nullptr, 0);
        EXPECT_EQ(n, 0u);
    }
    // The failed logon does not release the views' references; Close still has to do that before
    // the creation reference goes.
    p->Close();
    p->Release();
}

INSTANTIATE_TEST_SUITE_P(Variants, MissingEntryTest,
                         testing::Values("none", "CeMapiNoMAPIInitialize", "CeMapiNoMAPIUninitialize",
                                         "CeMapiNoMAPILogonEx", "CeMapiNoFreeProws", "CeMapiNoMAPIFreeBuffer",
                                         "CeMapiNoMAPIAllocateBuffer"));
