/*
 * The cost of one message's store work against the size of the store: sending a mail, walking
 * a folder and reading a mail by identifier, deleting one, each beside a folder of thousands of
 * mails, must not read the whole store file.  The stand-in's SQLite connection is watched from
 * inside this process (an automatic extension puts a profile hook on every connection made),
 * and the steps its statements take through whole tables are counted: no time is judged.  A
 * look-up of a message's recipients or a folder's messages that reads every object of the file
 * makes the count grow with the store, and the square of it over a folder filled or read.
 * The stand-in's call log, a line for every call, is kept only for a test that asks for it: a
 * program's memory would otherwise grow with every mail it sends or reads.
 */
#include "MachineRecords.h"
#include "MailRecord.h"
#include "MessFixture.h"
#include "MessItemHelpers.h"
#include "MessagingApi.h"

#include <dlfcn.h>
#include <sqlite3.h>

#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace {

/* The SQLite library the stand-in uses, found in the process once the stand-in is loaded (a
 * link of this program's own would change the order in which the process maps its modules'
 * thread-local storage, which the leak checker then misreads at exit). */
struct STSqlite {
    void *hLibrary = nullptr;
    decltype(&sqlite3_auto_extension) pfnAutoExtension = nullptr;
    decltype(&sqlite3_cancel_auto_extension) pfnCancelAutoExtension = nullptr;
    decltype(&sqlite3_trace_v2) pfnTrace = nullptr;
    decltype(&sqlite3_stmt_status) pfnStatementStatus = nullptr;
    decltype(&sqlite3_db_handle) pfnDbHandle = nullptr;
    decltype(&sqlite3_db_filename) pfnDbFilename = nullptr;

    bool Bind()
    {
        hLibrary = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD);
        auto bind = [&](auto &pfn, const char *pszName) {
            using Pointer = std::remove_reference_t<decltype(pfn)>;
            pfn = hLibrary ? reinterpret_cast<Pointer>(dlsym(hLibrary, pszName)) : nullptr;
            return pfn != nullptr;
        };
        return bind(pfnAutoExtension, "sqlite3_auto_extension") &&
               bind(pfnCancelAutoExtension, "sqlite3_cancel_auto_extension") && bind(pfnTrace, "sqlite3_trace_v2") &&
               bind(pfnStatementStatus, "sqlite3_stmt_status") && bind(pfnDbHandle, "sqlite3_db_handle") &&
               bind(pfnDbFilename, "sqlite3_db_filename");
    }
    void Release()
    {
        if (hLibrary)
            dlclose(hLibrary);
        hLibrary = nullptr;
    }
};
STSqlite gSqlite;

/* Full-scan steps of the statements run on the device's store file since the last reset. */
long gnStoreScanSteps = 0;

int CountScanSteps(unsigned, void *, void *pStatement, void *)
{
    sqlite3_stmt *p = static_cast<sqlite3_stmt *>(pStatement);
    const char *pszFile = gSqlite.pfnDbFilename(gSqlite.pfnDbHandle(p), "main");
    const std::string file = pszFile ? pszFile : "";
    const std::string kStore = "/CeMapi.db";
    if (file.size() >= kStore.size() && file.compare(file.size() - kStore.size(), kStore.size(), kStore) == 0)
        gnStoreScanSteps += gSqlite.pfnStatementStatus(p, SQLITE_STMTSTATUS_FULLSCAN_STEP, 1);
    return 0;
}

int WatchConnection(sqlite3 *pDb, const char **, const sqlite3_api_routines *)
{
    gSqlite.pfnTrace(pDb, SQLITE_TRACE_PROFILE, CountScanSteps, nullptr);
    return SQLITE_OK;
}

constexpr int kBigFolder = 3000;

/* A user's store with a folder of kBigFolder mails, each with a To recipient. */
std::string BigStoreFixture()
{
    std::string text = R"(
profile name=Outlook
store @S name=S default=1
folder @top name=Top role=subtree
folder @inbox in=@top name=Inbox class=IPF.Note role=inbox
folder @outbox in=@top name=Outbox class=IPF.Note role=outbox
folder @sent in=@top name="Sent Items" class=IPF.Note role=sent
folder @drafts in=@top name=Drafts class=IPF.Note role=drafts
folder @waste in=@top name="Deleted Items" class=IPF.Note role=wastebasket
folder @big in=@top name=Big class=IPF.Note
)";
    for (int i = 0; i < kBigFolder; ++i) {
        const std::string n = std::to_string(i);
        text += "message @b" + n + " class=IPM.Note subject=big" + n + " 0x1000001F=body" + n + "\n";
        text += "recipient 0x0C150003=1 0x3003001F=user" + n + "@x.org 0x3002001F=SMTP\n";
    }
    return text;
}

/* A mail record as the machine lends one. */
using CXRecord = messtest::MachineRecord<STMailRecord>;

class MailStoreGrowthTest : public MessFixture {
protected:
    void SetUp() override
    {
        MessFixture::SetUp();
        ASSERT_TRUE(gSqlite.Bind()) << "the stand-in's SQLite library is not in the process";
        gSqlite.pfnAutoExtension(reinterpret_cast<void (*)()>(WatchConnection));
    }
    void TearDown() override
    {
        if (m_pApi)
            m_pApi->Release();
        if (gSqlite.hLibrary)
            gSqlite.pfnCancelAutoExtension(reinterpret_cast<void (*)()>(WatchConnection));
        gSqlite.Release();
        MessFixture::TearDown();
    }
    void Open()
    {
        m_pApi = CXMessagingApi::Create();
        ASSERT_NE(m_pApi, nullptr);
        m_pApi->AddRef();
        m_nId = static_cast<int>(m_pApi->OpenSession(u"", 0, &m_caller));
        ASSERT_NE(m_nId, 0);
    }

    CXMessagingApi *m_pApi = nullptr;
    int m_nId = 0;
    CXError m_caller{&gstComponentDesc};
};

} // namespace

TEST_F(MailStoreGrowthTest, OneMessagesWorkDoesNotReadTheWholeStore)
{
    struct Case {
        const char *pszWhat;
        const char *pszBefore; /* SQL run on the file first, by another process */
    } cases[] = {
        {"a store laid by this version", nullptr},
        {"a store file made before its object indexes", "DROP INDEX object_parent; DROP INDEX object_kind;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszWhat);
        if (m_pApi)
            m_pApi->Release();
        m_pApi = nullptr;
        ASSERT_TRUE(Fixture(BigStoreFixture().c_str()));
        if (c.pszBefore) {
            ASSERT_TRUE(StoreSql(c.pszBefore));
        }
        ASSERT_NO_FATAL_FAILURE(Open());
        /* Found by label through the stand-in's test entry, which does read the whole table. */
        const std::u16string read = EntryIdHexOf("b1234"), deleted = EntryIdHexOf("b77");
        gnStoreScanSteps = 0;

        CXRecord sent;
        MailArray(sent.rec.to).AppendText(u"someone@x.org");
        sent.rec.nTo = 1;
        MailHandle(sent.rec.hSubject).SetText(u"hello");
        MailHandle(sent.rec.hBody).SetText(u"the body");
        ASSERT_EQ(m_pApi->SendMessage(m_nId, &sent.rec, &m_caller), 1);
        const long nSend = gnStoreScanSteps;

        ASSERT_EQ(m_pApi->SelectFolder(m_nId, u"S\\Outbox"), 1);
        CXRecord walked;
        ASSERT_EQ(m_pApi->FirstMessageFull(m_nId, 0, &walked.rec, 0, &m_caller), 1);
        EXPECT_EQ(walked.Text(walked.rec.hSubject), u"hello");
        EXPECT_EQ(MailArrayText(walked.rec.to, 0), std::u16string(u"someone@x.org"));
        ASSERT_EQ(m_pApi->NextMessageFull(m_nId, 0, &walked.rec, 0, &m_caller), 1);
        EXPECT_EQ(walked.rec.dwNoMessage, 1u);

        ASSERT_EQ(m_pApi->SelectFolder(m_nId, u"S\\Big"), 1);
        CXRecord byId;
        ASSERT_EQ(m_pApi->MessageByIdFull(m_nId, read.c_str(), &byId.rec, 0), 1);
        EXPECT_EQ(byId.Text(byId.rec.hSubject), u"big1234");
        EXPECT_EQ(MailArrayText(byId.rec.to, 0), std::u16string(u"user1234@x.org"));
        ASSERT_EQ(m_pApi->DeleteMessageById(m_nId, deleted.c_str(), 0), 1);

        /* A whole read of the object table alone takes twice kBigFolder steps (each mail and
         * its recipient); the few small tables (profile, names, pending marks) take a handful. */
        EXPECT_LT(nSend, kBigFolder / 10) << "sending one mail";
        EXPECT_LT(gnStoreScanSteps, kBigFolder / 10) << "send, walk, read by identifier and delete";
        /* The file made before is given its indexes when the store is opened. */
        EXPECT_TRUE(StoreCountsNone("SELECT 2 - count(*) FROM sqlite_master WHERE type = 'index'"
                                    " AND name IN ('object_parent', 'object_kind')"));
    }
}

TEST_F(MailStoreGrowthTest, AProgramThatNeverAsksForTheCallLogKeepsNone)
{
    ASSERT_TRUE(Fixture(BigStoreFixture().c_str()));
    /* The stand-in loaded afresh, as a program on the device loads it: no control entry called. */
    if (gSqlite.hLibrary)
        gSqlite.pfnCancelAutoExtension(reinterpret_cast<void (*)()>(WatchConnection));
    m_mapi.Unload();
    ASSERT_EQ(GetModuleHandleW(u"\\Windows\\CeMapi.dll"), nullptr);
    ASSERT_TRUE(m_mapi.Load());
    ASSERT_NO_FATAL_FAILURE(Open());
    CXRecord sent;
    MailArray(sent.rec.to).AppendText(u"someone@x.org");
    sent.rec.nTo = 1;
    MailHandle(sent.rec.hSubject).SetText(u"hello");
    ASSERT_EQ(m_pApi->SendMessage(m_nId, &sent.rec, &m_caller), 1);
    ASSERT_EQ(m_pApi->SelectFolder(m_nId, u"S\\Big"), 1);
    CXRecord walked;
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(i ? m_pApi->NextMessageFull(m_nId, 0, &walked.rec, 0, &m_caller)
                    : m_pApi->FirstMessageFull(m_nId, 0, &walked.rec, 0, &m_caller),
                  1);
        MailArray(walked.rec.to).ReleaseAll();
    }
    EXPECT_EQ(walked.Text(walked.rec.hSubject), u"big99");
    EXPECT_EQ(Log(), "");
    /* Asked for, the log is kept from then on. */
    m_mapi.ClearCallLog();
    DWORD dwCount = 0;
    ASSERT_EQ(m_pApi->CountMessages(m_nId, &dwCount), 1);
    EXPECT_EQ(dwCount, static_cast<DWORD>(kBigFolder));
    EXPECT_NE(Log(), "");
}
