/*
 * The messaging stand-in itself: its interfaces put every method at the documented slot, its
 * store is a file another process reads, and every failure a test can script leaves the
 * component with its documented error and the stand-in with no object or block alive.
 */
#include "MessFixture.h"
#include "MessagingApi.h"
#include "PythonOracle.h"

#include <cstring>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/* The slot a virtual member function occupies: a pointer to one holds 1 + its byte offset in
 * the table. */
template <class F>
long Slot(F pfn)
{
    // The second word is the adjustment of the this pointer, which the slot does not depend on. A
    // compiler with another layout stops here instead of giving wrong numbers.
    static_assert(sizeof(F) == 2 * sizeof(void *), "a pointer to member is two words here");
    uintptr_t words[2];
    std::memcpy(words, &pfn, sizeof words);
    // For IUnknown::Release with 8-byte pointers the first word is 17, and (17 - 1) / 8 gives slot
    // 2.
    return static_cast<long>((words[0] - 1) / sizeof(void *));
}

// No fixture is loaded here, because the tests differ in what they need: some load the standard
// one, one feeds in broken lines and one needs no store.
class MapiStandInTest : public MessFixture {};

} // namespace

TEST_F(MapiStandInTest, InterfacesPutTheirMethodsAtTheDocumentedSlots)
{
    struct Case {
        const char *pszMethod;
        long nSlot;
        long nExpected;
    };
    // A method added, dropped or moved shifts those declared after it, so a late slot also vouches
    // for the number of methods before it. The inherited part counts as well: IMAPIProp ends at
    // slot 13, which is why IMAPIContainer, IMsgStore and IMessage each go on at 14.
    const Case cases[] = {
        {"IUnknown::QueryInterface", Slot(&IUnknown::QueryInterface), 0},
        {"IUnknown::Release", Slot(&IUnknown::Release), 2},
        {"IMAPIProp::GetLastError", Slot(&IMAPIProp::GetLastError), 3},
        {"IMAPIProp::GetIDsFromNames", Slot(&IMAPIProp::GetIDsFromNames), 13},
        {"IMAPIContainer::GetContentsTable", Slot(&IMAPIContainer::GetContentsTable), 14},
        {"IMAPIContainer::GetSearchCriteria", Slot(&IMAPIContainer::GetSearchCriteria), 18},
        {"IMAPIFolder::CreateMessage", Slot(&IMAPIFolder::CreateMessage), 19},
        {"IMAPIFolder::EmptyFolder", Slot(&IMAPIFolder::EmptyFolder), 29},
        {"IMAPITable::GetLastError", Slot(&IMAPITable::GetLastError), 3},
        {"IMAPITable::SetCollapseState", Slot(&IMAPITable::SetCollapseState), 25},
        {"IMAPISession::GetLastError", Slot(&IMAPISession::GetLastError), 3},
        {"IMAPISession::PrepareForm", Slot(&IMAPISession::PrepareForm), 21},
        {"IMsgStore::Advise", Slot(&IMsgStore::Advise), 14},
        {"IMsgStore::NotifyNewMail", Slot(&IMsgStore::NotifyNewMail), 26},
        {"IProfSect::GetIDsFromNames", Slot(&IProfSect::GetIDsFromNames), 13},
        {"IMessage::GetAttachmentTable", Slot(&IMessage::GetAttachmentTable), 14},
        {"IMessage::SetReadFlag", Slot(&IMessage::SetReadFlag), 21},
        {"IStream::Read", Slot(&IStream::Read), 3},
        {"IStream::Clone", Slot(&IStream::Clone), 13},
        {"IXMessagingApi::InitMapi", Slot(&IXMessagingApi::InitMapi), 9},
        {"IXMessagingApi::RegisterSession", Slot(&IXMessagingApi::RegisterSession), 20},
        {"IXMessagingApi::ProfileName", Slot(&IXMessagingApi::ProfileName), 62},
        {"IXMessagingApi::SearchFirstMessage", Slot(&IXMessagingApi::SearchFirstMessage), 73},
        {"IXMessagingApi::Delete", Slot(&IXMessagingApi::Delete), 86},
        {"IXMessComponentProxy::Info", Slot(&IXMessComponentProxy::Info), 20},
        {"IXMessComponentProxy::Delete", Slot(&IXMessComponentProxy::Delete), 27},
        {"IXMessComponentProxy::Slot32", Slot(&IXMessComponentProxy::Slot32), 32},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.nSlot, c.nExpected) << c.pszMethod;
    // Rows must follow one another without padding, since callers step through aRow by the size of
    // one SRow.
    EXPECT_EQ(sizeof(SRow), offsetof(SRowSet, aRow[1]) - offsetof(SRowSet, aRow[0]));
}

TEST_F(MapiStandInTest, SetPropsValueIsReadByASecondProcess)
{
    ASSERT_TRUE(Fixture(kMessStandardFixture));
    IMAPISession *pSession = RawLogon();
    ASSERT_NE(pSession, nullptr);
    IUnknown *pObject = OpenLabel(pSession, "m1");
    ASSERT_NE(pObject, nullptr);
    SPropValue value{};
    value.ulPropTag = PR_SUBJECT_W;
    // The accented letters make the check cover text outside ASCII on its way into the file and
    // back.
    value.Value.lpszW = const_cast<WCHAR *>(u"Written by the first process: éà");
    // No save follows, so SetProps itself has to bring the value into the file.
    ASSERT_EQ(static_cast<IMessage *>(pObject)->SetProps(1, &value, nullptr), S_OK);
    // Message and session are released before the fork, because an SQLite connection must not be
    // carried into a child process.
    pObject->Release();
    pSession->Release();

    // The identifier is fetched before the fork, so the child has its own copy and needs no label
    // look-up.
    std::string id = EntryIdOf("m1");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        /* The second process opens the store anew and reads the value back. */
        IMAPISession *pOther = nullptr;
        // Failure is the default: the code turns 0 only when logon, open and read have all
        // succeeded and the text matches.
        int nExit = 1;
        if (gMapi.pfnLogonEx(0, nullptr, nullptr, MAPI_UNICODE, &pOther) == S_OK && pOther) {
            IUnknown *pMessage = nullptr;
            ULONG ulType = 0;
            if (pOther->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(&id[0]), nullptr, 0,
                                  &ulType, &pMessage) == S_OK) {
                SizedSPropTagArray(1, tags) = {1, {PR_SUBJECT_W}};
                ULONG c = 0;
                SPropValue *pValues = nullptr;
                if (static_cast<IMessage *>(pMessage)->GetProps(reinterpret_cast<SPropTagArray *>(&tags), 0, &c,
                                                                &pValues) == S_OK &&
                    std::u16string(pValues[0].Value.lpszW) == u"Written by the first process: éà")
                    nExit = 0;
            }
        }
        // _exit ends the child without running the test framework's or the fixture's clean-up,
        // which belongs to the parent.
        _exit(nExit);
    }
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    // A child killed by a signal has no exit code, so this is settled before the code is read.
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
}

TEST_F(MapiStandInTest, EveryScriptedFailureGivesItsErrorAndLeavesNothingAlive)
{
    ASSERT_TRUE(Fixture(kMessStandardFixture));
    struct Case {
        const char *pszOperation;
        int nCall;
        const WCHAR *pszAccount;
        // Compared only as zero or not zero, since the session number itself is not fixed.
        int nResult;   /* of opening the session */
        DWORD dwError; /* in the caller's error (0: none) */
    };
    // The cases fall into two groups. Where a session cannot do without the call, opening gives 0
    // and an error; where it can, the session opens and the caller's error stays empty. The
    // account decides the path: a failing OpenMsgStore gives 520166 with an empty name, but 520172
    // with "Main", where the store is first looked up in the stores table.
    const Case cases[] = {
        {"MAPIInitialize", 1, u"", 0, 520165},
        {"MAPILogonEx", 1, u"", 0, 520045},
        {"IMAPISession::OpenProfileSection", 1, u"", 1, 0},
        {"IProfSect::GetProps", 1, u"", 1, 0},
        {"IMAPISession::OpenMsgStore", 1, u"", 0, 520166},
        {"IMAPISession::GetMsgStoresTable", 1, u"Main", 0, 520166},
        {"IMAPITable::QueryRows", 1, u"Main", 0, 520172},
        {"IMAPISession::OpenMsgStore", 1, u"Main", 0, 520172},
        {"IMsgStore::GetReceiveFolder", 1, u"", 1, 0},
        {"IMsgStore::GetProps", 1, u"", 1, 0},
        {"IMsgStore::OpenEntry", 1, u"", 1, 0},
        {"IMAPIFolder::GetProps", 2, u"", 1, 0},
        {"IMAPISession::OpenEntry", 1, u"", 1, 0},
        {"MAPIAllocateBuffer", 1, u"Main", 1, 0},
    };
    for (const Case &c : cases) {
        // A fresh object for each case, so that no session or state of an earlier failure takes
        // part in the next.
        CXMessagingApi *pApi = CXMessagingApi::Create();
        ASSERT_NE(pApi, nullptr);
        IXMessagingApi *p = pApi;
        p->AddRef();
        CXError caller(&gstComponentDesc);
        // Reset comes before FailCall, so that the new script starts from a clean state and nCall
        // is not mixed up with the calls of the case before.
        m_mapi.Reset();
        m_mapi.FailCall(c.pszOperation, c.nCall, MAPI_E_CALL_FAILED, u"scripted", 0);
        INT_PTR nId = p->OpenSession(c.pszAccount, 0, &caller);
        EXPECT_EQ(nId != 0, c.nResult != 0) << c.pszOperation;
        EXPECT_EQ(caller.GetErrorId(), c.dwError) << c.pszOperation;
        if (c.dwError) {
            EXPECT_EQ(caller.GetState(), ERROR_STATE_ERROR) << c.pszOperation;
        }
        // The session is not closed first, even where it opened. Dropping the reference has to
        // free everything, which the two counts below then check.
        p->Release();
        EXPECT_EQ(m_mapi.LiveObjects(), 0) << c.pszOperation;
        EXPECT_EQ(m_mapi.LiveBlocks(), 0) << c.pszOperation;
    }
}

TEST_F(MapiStandInTest, FixtureLinesThatCannotBeReadAreRefused)
{
    struct Case {
        const char *pszFixture;
        const char *pszReason;
    };
    const Case cases[] = {
        {"folder name=Orphan", "line 1: folder without a store"},
        {"store name=S\nmessage subject=Lost", "line 2: message without a folder"},
        {"store name=\"Unclosed", "line 1: unterminated quote"},
        {"store name=S\nfolder role=attic", "line 2: unknown role attic"},
        {"store name=S\nfolder role=tasks", "role tasks needs an inbox"},
        {"store 0x0FFF0102=ABC", "line 1: bad value for 0x0FFF0102: ABC"},
        {"store colour=red", "line 1: unknown key colour"},
        {"shelf name=S", "line 1: unknown kind shelf"},
    };
    for (const Case &c : cases) {
        // Emptied for each case, so a refusal that writes no reason cannot pass with the text of
        // the one before.
        char szReason[128] = "";
        EXPECT_FALSE(m_mapi.LoadFixture(c.pszFixture, szReason, sizeof szReason)) << c.pszFixture;
        EXPECT_STREQ(szReason, c.pszReason) << c.pszFixture;
    }
    /* Quoted values keep their spaces; comments and blank lines are skipped. */
    ASSERT_TRUE(Fixture("# a store\n\nstore @s name=\"Main store\"\n"));
    IMAPISession *pSession = RawLogon();
    ASSERT_NE(pSession, nullptr);
    IUnknown *pStore = OpenLabel(pSession, "s");
    ASSERT_NE(pStore, nullptr);
    SizedSPropTagArray(1, tags) = {1, {PR_DISPLAY_NAME_W}};
    ULONG c = 0;
    SPropValue *pValues = nullptr;
    ASSERT_EQ(static_cast<IMsgStore *>(pStore)->GetProps(reinterpret_cast<SPropTagArray *>(&tags), 0, &c, &pValues), S_OK);
    EXPECT_EQ(std::u16string(pValues[0].Value.lpszW), u"Main store");
    MapiFreeBuffer(pValues);
    pStore->Release();
    pSession->Release();
}

TEST_F(MapiStandInTest, DeletePropsTheStoreRefusesIsAFailureAndTheValueStays)
{
    ASSERT_TRUE(Fixture(kMessStandardFixture));
    IMAPISession *pSession = RawLogon();
    ASSERT_NE(pSession, nullptr);
    IUnknown *pObject = OpenLabel(pSession, "m1");
    ASSERT_NE(pObject, nullptr);
    IMessage *pMessage = static_cast<IMessage *>(pObject);
    SPropValue value{};
    value.ulPropTag = PR_SUBJECT_W;
    value.Value.lpszW = const_cast<WCHAR *>(u"kept");
    ASSERT_EQ(pMessage->SetProps(1, &value, nullptr), S_OK);
    // Switched on only after the value is stored, so that DeleteProps is the call that meets the
    // refusal.
    ASSERT_TRUE(RefuseStoreDeletes());

    SizedSPropTagArray(1, tags) = {1, {PR_SUBJECT_W}};
    SPropProblemArray *pProblems = nullptr;
    // A store that refuses fails the whole call. It is not reported as a problem with one
    // property, so no problem array is handed out.
    EXPECT_EQ(pMessage->DeleteProps(reinterpret_cast<SPropTagArray *>(&tags), &pProblems), MAPI_E_DISK_ERROR);
    EXPECT_EQ(pProblems, nullptr);
    ULONG c = 0;
    SPropValue *pValues = nullptr;
    ASSERT_EQ(pMessage->GetProps(reinterpret_cast<SPropTagArray *>(&tags), 0, &c, &pValues), S_OK);
    ASSERT_EQ(c, 1u);
    // A missing value would come back under a tag of type PT_ERROR, so the tag is settled before
    // lpszW is read as a string.
    ASSERT_EQ(pValues[0].ulPropTag, PR_SUBJECT_W) << "the value the caller was told is gone is still there";
    EXPECT_EQ(std::u16string(pValues[0].Value.lpszW), u"kept");
    MapiFreeBuffer(pValues);
    pObject->Release();
    pSession->Release();
}

TEST_F(MapiStandInTest, SetPropsOnAMessageAnotherProcessDeletedIsRefused)
{
    ASSERT_TRUE(Fixture(kMessStandardFixture));
    IMAPISession *pSession = RawLogon();
    ASSERT_NE(pSession, nullptr);
    IUnknown *pObject = OpenLabel(pSession, "m1");
    ASSERT_NE(pObject, nullptr);
    // The message is deleted while pObject is still open, which leaves this process holding an
    // object whose row is gone.
    ASSERT_TRUE(DeleteElsewhere("m1"));

    /* The values would belong to no message: the caller must not count them stored. */
    SPropValue value{};
    value.ulPropTag = PR_SUBJECT_W;
    value.Value.lpszW = const_cast<WCHAR *>(u"written to nothing");
    EXPECT_EQ(static_cast<IMessage *>(pObject)->SetProps(1, &value, nullptr), MAPI_E_OBJECT_DELETED);
    pObject->Release();
    pSession->Release();
    // The result code alone would not show values written before the refusal, so the file is
    // searched for rows without an owner.
    EXPECT_TRUE(StoreCountsNone("SELECT count(*) FROM prop WHERE object NOT IN (SELECT id FROM object)"))
        << "no value was left without its object";
}

TEST_F(MapiStandInTest, AMessageMadeOrMovedIntoAFolderAnotherProcessDeletedIsRefused)
{
    ASSERT_TRUE(Fixture(kMessStandardFixture));
    IMAPISession *pSession = RawLogon();
    ASSERT_NE(pSession, nullptr);
    // Both folders are opened before the deletion, because the deleted one could no longer be
    // found by its label.
    IUnknown *pFolder = OpenLabel(pSession, "drafts");
    ASSERT_NE(pFolder, nullptr);
    IUnknown *pInbox = OpenLabel(pSession, "inbox");
    ASSERT_NE(pInbox, nullptr);
    ASSERT_TRUE(DeleteElsewhere("drafts"));

    /* A message made in it, or moved to it, would sit below no folder: no table lists it. */
    IMessage *pMessage = nullptr;
    EXPECT_EQ(static_cast<IMAPIFolder *>(pFolder)->CreateMessage(nullptr, 0, &pMessage), MAPI_E_OBJECT_DELETED);
    EXPECT_EQ(pMessage, nullptr);
    std::string id = EntryIdOf("m1");
    SBinary entry = Binary(id);
    // The list points at entry, and entry at the bytes of id, so both must outlive the call.
    ENTRYLIST list{1, &entry};
    // Any result but S_OK will do, since a move may also report that it was completed only in
    // part.
    EXPECT_NE(static_cast<IMAPIFolder *>(pInbox)->CopyMessages(&list, nullptr, pFolder, 0, nullptr, MESSAGE_MOVE),
              S_OK);
    pFolder->Release();
    pInbox->Release();
    pSession->Release();
    // Rows whose parent is not above 0 have no parent to look up and are left out of the count.
    EXPECT_TRUE(
        StoreCountsNone("SELECT count(*) FROM object WHERE parent > 0 AND parent NOT IN (SELECT id FROM object)"))
        << "no object was left below a folder that is gone";
}

namespace {

/* Another process holding the store file: Python takes its exclusive lock, says so in a file,
 * and keeps it until the release file appears. */
class CStoreLocker {
public:
    // Returns once the lock is reported or the wait has run out, so a test must ask bHolding()
    // before it relies on the lock.
    explicit CStoreLocker(const std::string &dbPath)
    {
        // The script and both signal files are put in the directory of the store file.
        std::string dir = dbPath.substr(0, dbPath.rfind('/'));
        m_ready = dir + "/locked";
        m_release = dir + "/release";
        std::string script = dir + "/locker.py";
        // The temporary stream is closed at the end of this statement, so the script is complete
        // before Python starts. With isolation_level None the Python module opens no transactions
        // of its own, and the explicit BEGIN and COMMIT decide how long the lock lasts.
        std::ofstream(script) << "import sqlite3, sys, os, time\n"
                                 "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                 "db.execute('BEGIN EXCLUSIVE')\n"
                                 "open(sys.argv[2], 'w').close()\n"
                                 "while not os.path.exists(sys.argv[3]):\n"
                                 "    time.sleep(0.02)\n"
                                 "db.execute('COMMIT')\n";
        m_pid = fork();
        if (m_pid == 0) {
            execl(kptest::kPython, kptest::kPython, script.c_str(), dbPath.c_str(), m_ready.c_str(),
                  m_release.c_str(), static_cast<char *>(nullptr));
            // Reached only if Python could not be started. The ready file then does not appear,
            // and bHolding() answers false.
            _exit(127);
        }
        // Up to 500 waits of 20 ms, about ten seconds. A failed fork skips the loop.
        for (int i = 0; m_pid > 0 && i < 500 && access(m_ready.c_str(), F_OK) != 0; ++i)
            usleep(20000);
    }
    ~CStoreLocker() { Release(); }
    bool bHolding() const { return m_pid > 0 && access(m_ready.c_str(), F_OK) == 0; }
    void Release()
    {
        // Makes a second call harmless: a test releases the lock itself, and the destructor calls
        // again.
        if (m_pid <= 0)
            return;
        // Creating the file is the signal; its content does not matter.
        std::ofstream(m_release).close();
        int nStatus = 0;
        // Python commits before it ends, so the store is free again once this returns.
        waitpid(m_pid, &nStatus, 0);
        m_pid = -1;
        // A ready file left behind would let the next locker in this directory seem to hold the
        // lock too early.
        unlink(m_ready.c_str());
        unlink(m_release.c_str());
    }

private:
    pid_t m_pid = -1;
    std::string m_ready, m_release;
};

// Added to the standard fixture for the status object on which FlushQueues is called.
const char kSpoolerFixture[] = "status @spooler 0x3E030003=37\n";

} // namespace

TEST_F(MapiStandInTest, EveryCallOnAStoreAnotherProcessHoldsAnswersBusyNotNothing)
{
    ASSERT_TRUE(Fixture((std::string(kMessStandardFixture) + kSpoolerFixture).c_str()));
    IMAPISession *pSession = RawLogon();
    ASSERT_NE(pSession, nullptr);
    // Everything is opened before the lock is taken, because these look-ups need the store
    // themselves.
    IUnknown *pStore = OpenLabel(pSession, "main");
    IUnknown *pInbox = OpenLabel(pSession, "inbox");
    IUnknown *pMessage = OpenLabel(pSession, "m1");
    IUnknown *pStatus = OpenLabel(pSession, "spooler");
    ASSERT_TRUE(pStore && pInbox && pMessage && pStatus);
    IMessage *pMsg = static_cast<IMessage *>(pMessage);
    MAPINAMEID name{};
    name.lpguid = const_cast<GUID *>(&PSETID_Common);
    name.ulKind = MNID_STRING;
    name.Kind.lpwstrName = const_cast<WCHAR *>(u"Known");
    MAPINAMEID *pName = &name;
    SPropTagArray *pTags = nullptr;
    /* The name registered while the file is free, so that it is known. */
    ASSERT_EQ(pMsg->GetIDsFromNames(1, &pName, MAPI_CREATE, &pTags), S_OK);
    MapiFreeBuffer(pTags);
    SPropValue body{};
    body.ulPropTag = PR_BODY_W;
    body.Value.lpszW = const_cast<WCHAR *>(u"stored body");
    // The body exists before the lock, so a stream on it can fail only because the file is held,
    // not because the value is missing.
    ASSERT_EQ(pMsg->SetProps(1, &body, nullptr), S_OK);

    CStoreLocker locker(MessHostPath(u"\\Windows\\CeMapi.db"));
    ASSERT_TRUE(locker.bHolding());
    /* Each answer is MAPI_E_BUSY: not an empty table, no store, no folder, an unknown name, no
     * value, a folder made or a flush done. */
    IMAPITable *pTable = nullptr;
    // The pointer is released if one comes back after all, so a failed expectation does not also
    // leave an object alive. The calls below follow the same pattern.
    EXPECT_EQ(pSession->GetMsgStoresTable(MAPI_UNICODE, &pTable), MAPI_E_BUSY);
    if (pTable)
        pTable->Release();
    pTable = nullptr;
    EXPECT_EQ(pSession->GetStatusTable(MAPI_UNICODE, &pTable), MAPI_E_BUSY);
    if (pTable)
        pTable->Release();
    IMsgStore *pDefault = nullptr;
    EXPECT_EQ(pSession->OpenMsgStore(0, 0, nullptr, nullptr, MAPI_BEST_ACCESS, &pDefault), MAPI_E_BUSY);
    if (pDefault)
        pDefault->Release();
    ULONG cb = 0;
    ENTRYID *pEntry = nullptr;
    EXPECT_EQ(static_cast<IMsgStore *>(pStore)->GetReceiveFolder(nullptr, MAPI_UNICODE, &cb, &pEntry, nullptr),
              MAPI_E_BUSY);
    MapiFreeBuffer(pEntry);
    pTags = nullptr;
    // This time without MAPI_CREATE: a pure look-up of a name known to exist, for which "not
    // found" would be a false answer.
    EXPECT_EQ(pMsg->GetIDsFromNames(1, &pName, 0, &pTags), MAPI_E_BUSY);
    MapiFreeBuffer(pTags);
    pTags = nullptr;
    EXPECT_EQ(pMsg->GetPropList(0, &pTags), MAPI_E_BUSY);
    MapiFreeBuffer(pTags);
    IUnknown *pStream = nullptr;
    EXPECT_EQ(pMsg->OpenProperty(PR_BODY_W, nullptr, 0, 0, &pStream), MAPI_E_BUSY);
    if (pStream)
        pStream->Release();
    IMAPIFolder *pNew = nullptr;
    // From here on the calls would change the store or send its mail. Success would tell the
    // caller of work that was not done.
    EXPECT_EQ(static_cast<IMAPIFolder *>(pInbox)->CreateFolder(FOLDER_GENERIC, const_cast<WCHAR *>(u"New"), nullptr,
                                                               nullptr, MAPI_UNICODE, &pNew),
              MAPI_E_BUSY);
    if (pNew)
        pNew->Release();
    IMessage *pMade = nullptr;
    EXPECT_EQ(static_cast<IMAPIFolder *>(pInbox)->CreateMessage(nullptr, 0, &pMade), MAPI_E_BUSY);
    if (pMade)
        pMade->Release();
    EXPECT_EQ(static_cast<IMAPIStatus *>(pStatus)->FlushQueues(0, 0, nullptr, FLUSH_UPLOAD | FLUSH_DOWNLOAD),
              MAPI_E_BUSY);
    // The lock is given up before the objects are released, so that their clean-up does not meet a
    // held file.
    locker.Release();

    pStore->Release();
    pInbox->Release();
    pMessage->Release();
    pStatus->Release();
    pSession->Release();
}

TEST_F(MapiStandInTest, AWriteOfSeveralStepsTheStoreRefusesInPartLeavesNothingOfIt)
{
    ASSERT_TRUE(Fixture(kMessStandardFixture));
    IMAPISession *pSession = RawLogon();
    ASSERT_NE(pSession, nullptr);
    IUnknown *pInbox = OpenLabel(pSession, "inbox");
    IUnknown *pMessage = OpenLabel(pSession, "m1");
    ASSERT_TRUE(pInbox && pMessage);
    IMessage *pMsg = static_cast<IMessage *>(pMessage);
    /* The store refuses a body, a folder's name and one recipient's address. */
    ASSERT_TRUE(StoreSql("CREATE TRIGGER refuse BEFORE INSERT ON prop WHEN NEW.tag IN (268435487, 805371935) OR "
                         "NEW.value = 'refused@x.org' BEGIN SELECT RAISE(ABORT, 'refused'); END"));

    /* SetProps: the subject does not change when the body beside it is refused. */
    SPropValue values[2] = {};
    // The accepted value comes first, so a store that writes in order has already changed the
    // subject when the body is refused.
    values[0].ulPropTag = PR_SUBJECT_W;
    values[0].Value.lpszW = const_cast<WCHAR *>(u"Changed");
    values[1].ulPropTag = PR_BODY_W;
    values[1].Value.lpszW = const_cast<WCHAR *>(u"refused");
    EXPECT_TRUE(FAILED(pMsg->SetProps(2, values, nullptr)));
    EXPECT_TRUE(StoreCountsNone("SELECT count(*) FROM prop WHERE value = 'Changed'")) << "half of a refused SetProps";

    /* CreateFolder: a folder whose name the store refused is not left without one. */
    IMAPIFolder *pNew = nullptr;
    EXPECT_TRUE(FAILED(static_cast<IMAPIFolder *>(pInbox)->CreateFolder(
        FOLDER_GENERIC, const_cast<WCHAR *>(u"Named"), nullptr, nullptr, MAPI_UNICODE, &pNew)));
    EXPECT_EQ(pNew, nullptr);
    // Kind 3 marks a folder. The fixture's own folders are counted too, so each of them needs a
    // name for this to hold.
    EXPECT_TRUE(StoreCountsNone("SELECT count(*) FROM object WHERE kind = 3 AND id NOT IN "
                                "(SELECT object FROM prop WHERE tag = 805371935)"))
        << "a folder without a name";

    /* ModifyRecipients: no recipient is added when one of them is refused. */
    SPropValue first[2] = {}, second[2] = {};
    // Both recipients have the same form and differ only in their address, so the trigger lets the
    // first through and stops the second.
    first[0].ulPropTag = second[0].ulPropTag = PR_RECIPIENT_TYPE;
    first[0].Value.l = second[0].Value.l = MAPI_TO;
    first[1].ulPropTag = second[1].ulPropTag = PR_EMAIL_ADDRESS_W;
    first[1].Value.lpszW = const_cast<WCHAR *>(u"kept@x.org");
    second[1].Value.lpszW = const_cast<WCHAR *>(u"refused@x.org");
    // ADRLIST ends in an array of variable length. CbNewADRLIST(2) gives the bytes for two
    // entries, and alignas makes the plain byte buffer fit to be used as the structure.
    alignas(ADRLIST) BYTE abList[CbNewADRLIST(2)] = {};
    ADRLIST *pList = reinterpret_cast<ADRLIST *>(abList);
    pList->cEntries = 2;
    pList->aEntries[0].cValues = 2;
    pList->aEntries[0].rgPropVals = first;
    pList->aEntries[1].cValues = 2;
    pList->aEntries[1].rgPropVals = second;
    EXPECT_TRUE(FAILED(pMsg->ModifyRecipients(MODRECIP_ADD, pList)));
    // Kind 6 marks a recipient. The count covers the whole store, so it holds only as long as the
    // standard fixture has no recipients of its own.
    EXPECT_TRUE(StoreCountsNone("SELECT count(*) FROM object WHERE kind = 6")) << "half of a refused recipient list";

    pInbox->Release();
    pMessage->Release();
    pSession->Release();
}
