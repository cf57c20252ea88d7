/*
 * Mail folders addressed by paths through the interface object's slots 46 to 51: selecting,
 * listing, creating and deleting folders, the current folder's path and its message count.
 */
#include "MessFixture.h"
#include "MessagingApi.h"

#include "PythonOracle.h"
#include "SharedString.h"

#include <algorithm>

namespace {

const char kFolderFixture[] = R"(
profile name=Outlook
store @S name=S default=1
folder @top name="Top of Information Store" role=subtree
folder @inbox in=@top name=Inbox class=IPF.Note role=inbox
message class=IPM.Note subject=n1
message class=IPM.Note subject=n2
message class=IPM.Schedule.Meeting.Request subject=m1
message class=IPM.Note subject=n3
message class=IPM.Schedule.Meeting.Request subject=m2
folder @outbox in=@top name=Outbox class=IPF.Note role=outbox
folder @waste in=@top name="Deleted Items" class=IPF.Note role=wastebasket
folder @old in=@waste name=Old class=IPF.Note
folder @sent in=@top name="Sent Items" class=IPF.Note role=sent
folder @drafts in=@top name=Drafts class=IPF.Note role=drafts
folder @tasks in=@top name=Tasks class=IPF.Task role=tasks
folder @calendar in=@top name=Calendar class=IPF.Appointment role=calendar
folder @contacts in=@top name=Contacts class=IPF.Contact role=contacts
folder @journal in=@top name=Journal class=IPF.Journal role=journal
folder @notes in=@top name=Notes class=IPF.StickyNote role=notes
folder @a in=@top name=a
folder @b in=@a name=b
folder @ete in=@top name=Été
folder @x1 in=@top name=x
folder @x2 in=@top name=x class=IPF.Note
store @T name=T
folder @ttop name=Top role=subtree
folder @tin in=@ttop name=Inbox class=IPF.Note role=inbox
)";

std::u16string Text(const CXSharedString &s) { return s.pszGet() ? std::u16string(s.pszGet()) : std::u16string(); }

class MailFoldersTest : public MessFixture {
protected:
    void SetUp() override
    {
        MessFixture::SetUp();
        ASSERT_TRUE(Fixture(kFolderFixture));
        m_pApi = CXMessagingApi::Create();
        ASSERT_NE(m_pApi, nullptr);
        m_pApi->AddRef();
        m_nId = static_cast<int>(m_pApi->OpenSession(u"", 0, &m_caller));
        ASSERT_NE(m_nId, 0);
        m_mapi.ClearCallLog();
    }
    void TearDown() override
    {
        if (m_pApi)
            m_pApi->Release();
        MessFixture::TearDown();
    }
    std::u16string CurrentPath()
    {
        CXSharedString text;
        return m_pApi->CurrentFolderPath(m_nId, &text) ? Text(text) : u"<failed>";
    }
    /* The label of the current folder, by its entry identifier. */
    std::string CurrentLabel()
    {
        CXMessagingSession *p = Session();
        IMAPIFolder *pFolder = p ? p->MailView().Container().Folder() : nullptr;
        if (!pFolder)
            return "";
        CXMapiProp folder(pFolder, &m_error);
        pFolder->Release();
        CXSharedString id;
        if (!folder.GetProp(PR_ENTRYID) || !folder.Binary(0, id))
            return "";
        folder.FreeValues();
        std::string bytes(reinterpret_cast<const char *>(id.pbGet()), id.cbLength());
        for (const char *psz : {"top", "inbox", "ete", "x1", "x2", "a", "b", "ttop", "tin", "old"})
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

TEST_F(MailFoldersTest, SelectingByPath)
{
    EXPECT_EQ(CurrentPath(), u"S\\Inbox"); /* the default store's inbox to start with */
    struct Case {
        const WCHAR *pszPath;
        int nResult;
        const char *pszLabel;   /* the current folder afterwards */
        const WCHAR *pszInsert; /* the 520040 insert when it fails */
    };
    const Case cases[] = {
        {u"S", 1, "top", nullptr},
        {u"S\\", 1, "top", nullptr},
        {u"s\\INBOX", 1, "inbox", nullptr},
        {u"s\\ete", 1, "ete", nullptr},
        {u"S\\x", 1, "x1", nullptr},
        {u"S\\a\\B", 1, "b", nullptr},
        {u"S\\nope", 0, "b", u"nope"},
        {u"S\\a\\nope\\deeper", 0, "b", u"nope"},
        {u"U\\a", 0, "b", u"U"},
        /* The session holds its own store only: T beside it is not among its stores. */
        {u"t\\inbox\\", 0, "b", u"t"},
    };
    for (const Case &c : cases) {
        Own()->Reset();
        EXPECT_EQ(m_pApi->SelectFolder(m_nId, c.pszPath), c.nResult) << c.pszLabel;
        EXPECT_EQ(CurrentLabel(), c.pszLabel);
        if (c.pszInsert) {
            EXPECT_EQ(Own()->GetErrorId(), 520040u);
            EXPECT_NE(std::u16string(Own()->GetMessageText()).find(std::u16string(u"\"") + c.pszInsert + u"\""),
                      std::u16string::npos)
                << std::u16string(Own()->GetMessageText()).size();
        }
    }
    ASSERT_EQ(m_pApi->SelectFolder(m_nId, u"S\\a\\b"), 1);
    EXPECT_EQ(CurrentPath(), u"S\\a\\b");
    ASSERT_EQ(m_pApi->SelectFolder(m_nId, u"S"), 1);
    EXPECT_EQ(CurrentPath(), u"S");
}

TEST_F(MailFoldersTest, ListingInWalkOrderAndSorted)
{
    CXSharedString text;
    text.SetText(u"old text");
    ASSERT_EQ(m_pApi->ListFolders(m_nId, &text, 0), 1);
    /* Walk order; store lines and mail folders (no class or IPF.Note) only. */
    EXPECT_EQ(Text(text), u"S\r\nS\\Inbox\r\nS\\Outbox\r\nS\\Deleted Items\r\nS\\Deleted Items\\Old\r\nS\\Sent Items\r\n"
                          u"S\\Drafts\r\nS\\a\r\nS\\a\\b\r\nS\\Été\r\nS\\x\r\nS\\x");

    ASSERT_EQ(m_pApi->ListFolders(m_nId, &text, 7), 1);
    EXPECT_EQ(Text(text), u"S\t1\r\nS\\a\t2\r\nS\\a\\b\t2\r\nS\\Calendar\t8\r\nS\\Contacts\t9\r\nS\\Deleted Items\t5\r\n"
                          u"S\\Deleted Items\\Old\t2\r\nS\\Drafts\t6\r\nS\\Été\t2\r\nS\\Inbox\t3\r\nS\\Journal\t2\r\n"
                          u"S\\Notes\t2\r\nS\\Outbox\t4\r\nS\\Sent Items\t10\r\nS\\Tasks\t7\r\nS\\x\t2\r\nS\\x\t2");

    /* Every folder in walk order with kinds, unsorted (flags 6). */
    ASSERT_EQ(m_pApi->ListFolders(m_nId, &text, 6), 1);
    EXPECT_EQ(Text(text).substr(0, 28), u"S\t1\r\nS\\Inbox\t3\r\nS\\Outbox\t4\r\n");
}

TEST_F(MailFoldersTest, ListingFailures)
{
    CXSharedString text;
    text.SetText(u"old text");
    /* No store root opens: nothing to list, and that is a success. */
    m_mapi.FailCall("IMsgStore::OpenEntry", 1, MAPI_E_NOT_FOUND, nullptr, 0);
    m_mapi.FailCall("IMsgStore::OpenEntry", 2, MAPI_E_NOT_FOUND, nullptr, 0);
    EXPECT_EQ(m_pApi->ListFolders(m_nId, &text, 0), 1);
    EXPECT_EQ(Text(text), u"");

    /* A nested walk that fails makes the whole listing fail, with the text emptied. */
    text.SetText(u"old text");
    m_mapi.Reset();
    m_mapi.FailCall("IMAPIFolder::GetHierarchyTable", 3, MAPI_E_CALL_FAILED, nullptr, 0);
    EXPECT_EQ(m_pApi->ListFolders(m_nId, &text, 0), 0);
    EXPECT_EQ(Text(text), u"");
    EXPECT_EQ(Own()->GetErrorId(), 520034u);
}

TEST_F(MailFoldersTest, CreatingPaths)
{
    /* Existing path: 1, nothing created. */
    EXPECT_EQ(m_pApi->CreateFolderPath(m_nId, u"S\\a\\b"), 1);
    EXPECT_TRUE(Calls("IMAPIFolder::CreateFolder").empty());

    /* Missing levels are created, an empty level skipped; the probe's error does not stay. */
    EXPECT_EQ(m_pApi->CreateFolderPath(m_nId, u"S\\c\\\\d"), 1);
    EXPECT_EQ(Calls("IMAPIFolder::CreateFolder"),
              (std::vector<std::string>{"IMAPIFolder::CreateFolder(0x1, \"c\", 0x80000000)",
                                        "IMAPIFolder::CreateFolder(0x1, \"d\", 0x80000000)"}));
    EXPECT_EQ(Own()->GetState(), ERROR_STATE_CLEAR);
    EXPECT_EQ(m_pApi->SelectFolder(m_nId, u"S\\C\\D"), 1);
    EXPECT_EQ(CurrentPath(), u"S\\c\\d");

    /* A failing creation: 0 with the CEMAPI error. */
    m_mapi.FailCall("IMAPIFolder::CreateFolder", 1, MAPI_E_NO_ACCESS, nullptr, 0);
    EXPECT_EQ(m_pApi->CreateFolderPath(m_nId, u"S\\e"), 0);
    EXPECT_EQ(Own()->GetErrorId(), 520034u);
    EXPECT_EQ(Own()->GetSystemCode(), static_cast<DWORD>(MAPI_E_NO_ACCESS));
    Own()->Reset();
    EXPECT_EQ(m_pApi->CreateFolderPath(m_nId, u"V\\e"), 0);
    EXPECT_EQ(Own()->GetErrorId(), 520040u);
}

TEST_F(MailFoldersTest, NamesAListingCannotShowAreRefused)
{
    /* A listing is lines of names with a tab before the kind: a name holding a line break or a
     * tab would be made and never shown.  Each is refused (520034, the store's invalid
     * parameter) before any level is made, in the first level or a deeper one. */
    const char16_t *paths[] = {u"S\\x\ry",  u"S\\x\ny",    u"S\\x\ty",   u"S\\\r\n",
                               u"S\\a\\b\\new\\x\ty", u"S\\fresh\\x\ny", u"S\\\t"};
    CXSharedString before, after;
    ASSERT_EQ(m_pApi->ListFolders(m_nId, &before, 2), 1);
    for (const char16_t *pszPath : paths) {
        SCOPED_TRACE(std::string(pszPath, pszPath + std::char_traits<char16_t>::length(pszPath)));
        m_mapi.ClearCallLog();
        Own()->Reset();
        EXPECT_EQ(m_pApi->CreateFolderPath(m_nId, pszPath), 0);
        EXPECT_EQ(Own()->GetErrorId(), 520034u);
        EXPECT_EQ(Own()->GetSystemCode(), static_cast<DWORD>(MAPI_E_INVALID_PARAMETER));
        EXPECT_TRUE(Calls("IMAPIFolder::CreateFolder").empty());
    }
    ASSERT_EQ(m_pApi->ListFolders(m_nId, &after, 2), 1);
    EXPECT_EQ(Text(after), Text(before));
    /* A name with other marks of a path or a text is a name like any. */
    Own()->Reset();
    EXPECT_EQ(m_pApi->CreateFolderPath(m_nId, u"S\\q\"'%0D; DROP TABLE object;--"), 1);
    EXPECT_EQ(m_pApi->SelectFolder(m_nId, u"S\\q\"'%0D; DROP TABLE object;--"), 1);
}

/* The UTF-8 bytes of a text, in hexadecimal: how the store's reader below reports each name. */
std::string Utf8Hex(const std::u16string &text)
{
    std::string utf8;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            utf8 += char(c);
        } else if (c < 0x800) {
            utf8 += {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
        } else if (c < 0x10000) {
            utf8 += {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
        } else {
            utf8 += {char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)), char(0x80 | ((c >> 6) & 0x3F)),
                     char(0x80 | (c & 0x3F))};
        }
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : utf8)
        hex += {kDigits[b >> 4], kDigits[b & 15]};
    return hex;
}

TEST_F(MailFoldersTest, HostileNamesReachTheStoreAsData)
{
    /* Each name is made, reached again by its path, and read back from the store file by
     * Python's sqlite3: stored exactly as given, once, and the store's tables as they were.  Half
     * a surrogate pair is refused by the store and leaves nothing. */
    const struct {
        std::u16string name;
        int nResult;
    } cases[] = {
        {u"Robert'); DROP TABLE prop;--", 1},
        {u"x' OR '1'='1", 1},
        {u"\"quoted\" and 'single'", 1},
        {u"]]><entry/>&amp;&#13;", 1},
        {u"%0D%0AX-Injected: 1%00", 1},
        {u"../../Windows", 1},
        {u"CON", 1},
        {u"NUL.txt", 1},
        {u"--=_boundary_0", 1},
        {u"Subject: forged", 1},
        {u"\xD83D\xDE00 pair", 1},
        {u"\xFFFE\xFFFF", 1},
        {std::u16string(u"half") + char16_t(0xD800), 0},
        {std::u16string(1, char16_t(0xDC00)) + u"low", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Utf8Hex(c.name));
        const std::u16string path = u"S\\" + c.name;
        Own()->Reset();
        EXPECT_EQ(m_pApi->CreateFolderPath(m_nId, path.c_str()), c.nResult);
        if (c.nResult == 0) {
            EXPECT_EQ(Own()->GetErrorId(), 520034u);
            continue;
        }
        EXPECT_EQ(m_pApi->SelectFolder(m_nId, path.c_str()), 1);
        EXPECT_EQ(CurrentPath(), path);
    }
    const char kScript[] = R"PY(
import sqlite3, sys
db = sqlite3.connect(open(sys.argv[1]).read())
db.text_factory = bytes
print(",".join(sorted(r[0].decode() for r in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'"))))
for (v,) in db.execute("SELECT value FROM prop WHERE tag = ?", (0x3001001F,)):
    print(v.hex())
)PY";
    std::string output;
    ASSERT_TRUE(kptest::RunPython(kScript, MessHostPath(u"\\Windows\\CeMapi.db"), output)) << output;
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < output.size(); at = end + 1) {
        end = output.find('\n', at);
        if (end == std::string::npos)
            end = output.size();
        lines.push_back(output.substr(at, end - at));
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "named,object,profile,prop,receive");
    for (const auto &c : cases) {
        SCOPED_TRACE(Utf8Hex(c.name));
        EXPECT_EQ(std::count(lines.begin() + 1, lines.end(), Utf8Hex(c.name)), c.nResult);
    }
}

TEST_F(MailFoldersTest, DeletingMovesOrRemoves)
{
    struct Case {
        const WCHAR *pszPath;
        int nResult;
        DWORD dwError;
        const char *pszCall; /* the call made, or empty */
    };
    const Case cases[] = {
        {u"S", 0, 520041, ""},
        {u"S\\", 0, 520041, ""},
        {u"\\x", 0, 520041, ""},
        {u"S\\nope", 0, 520040, ""},
        {u"S\\a", 1, 0, "IMAPIFolder::CopyFolder"},                  /* a moves with b below it */
        {u"S\\Deleted Items\\a\\b", 1, 0, "IMAPIFolder::DeleteFolder"}, /* now in deleted items */
        /* The store's own folders are neither deleted nor moved, and deleting goes on working. */
        {u"S\\Deleted Items", 0, 520034, "IMAPIFolder::DeleteFolder"},
        {u"S\\Inbox", 0, 520034, "IMAPIFolder::CopyFolder"},
        {u"S\\Deleted Items\\Old", 1, 0, "IMAPIFolder::DeleteFolder"},
    };
    for (const Case &c : cases) {
        Own()->Reset();
        m_mapi.ClearCallLog();
        EXPECT_EQ(m_pApi->DeleteFolder(m_nId, c.pszPath, 0), c.nResult);
        EXPECT_EQ(Own()->GetErrorId(), c.dwError);
        if (std::string(c.pszCall) == "IMAPIFolder::CopyFolder") {
            ASSERT_EQ(Calls(c.pszCall).size(), 1u);
            EXPECT_NE(Calls(c.pszCall)[0].find(", 0x80000011)"), std::string::npos);
        } else if (*c.pszCall) {
            ASSERT_EQ(Calls(c.pszCall).size(), 1u);
            EXPECT_NE(Calls(c.pszCall)[0].find(", 0x5)"), std::string::npos);
        } else {
            EXPECT_TRUE(Calls("IMAPIFolder::CopyFolder").empty());
            EXPECT_TRUE(Calls("IMAPIFolder::DeleteFolder").empty());
        }
    }
    CXSharedString text;
    ASSERT_EQ(m_pApi->ListFolders(m_nId, &text, 2), 1);
    EXPECT_NE(Text(text).find(u"S\\Deleted Items\r\n"), std::u16string::npos);
    EXPECT_NE(Text(text).find(u"S\\Inbox\r\n"), std::u16string::npos);
    EXPECT_EQ(Text(text).find(u"Old"), std::u16string::npos);
    EXPECT_EQ(Text(text).find(u"S\\a"), std::u16string::npos);
}

TEST_F(MailFoldersTest, CountingKeepsTheNotes)
{
    DWORD dwCount = 99;
    ASSERT_EQ(m_pApi->CountMessages(m_nId, &dwCount), 1);
    EXPECT_EQ(dwCount, 3u); /* three notes; the two meeting requests are not walked */
    ASSERT_EQ(m_pApi->SelectFolder(m_nId, u"S\\a"), 1);
    ASSERT_EQ(m_pApi->CountMessages(m_nId, &dwCount), 1);
    EXPECT_EQ(dwCount, 0u);
    m_mapi.FailCall("IMAPIFolder::GetContentsTable", 1, MAPI_E_CALL_FAILED, nullptr, 0);
    EXPECT_EQ(m_pApi->CountMessages(m_nId, &dwCount), 0);
    EXPECT_EQ(Own()->GetErrorId(), 520034u);
}

TEST_F(MailFoldersTest, PathOfAFolderWhoseParentsLoop)
{
    m_pApi->Release();
    m_pApi = nullptr;
    ASSERT_TRUE(Fixture(R"(
profile name=Outlook
store @S name=S default=1
folder @top name=Top role=subtree
folder @inbox in=@top name=Inbox role=inbox
folder @p1 in=@top name=p1
folder @p2 in=@p1 name=p2
reparent @p1 in=@p2
)"));
    m_pApi = CXMessagingApi::Create();
    ASSERT_NE(m_pApi, nullptr);
    m_pApi->AddRef();
    m_nId = static_cast<int>(m_pApi->OpenSession(u"", 0, &m_caller));
    ASSERT_NE(m_nId, 0);
    CXMessagingSession *p = Session();
    ASSERT_NE(p, nullptr);
    CXSharedString text;
    EXPECT_EQ(m_pApi->CurrentFolderPath(m_nId, &text), 1);
    EXPECT_EQ(Text(text), u"S\\Inbox");

    /* p2 is reachable by its identifier only; its parents name each other. */
    std::string id = EntryIdOf("p2");
    IUnknown *pObject = nullptr;
    ASSERT_EQ(p->CurrentStore().OpenEntry(Binary(id), &IID_IMAPIFolder, nullptr, &pObject), 1);
    CXWideBuffer path(u"kept");
    EXPECT_EQ(p->GetFolderPath(static_cast<IMAPIFolder *>(pObject), path, nullptr), 0);
    EXPECT_EQ(p->IsInWastebasket(static_cast<IMAPIFolder *>(pObject)), 0);
    pObject->Release();
}

TEST_F(MailFoldersTest, FolderKindsByIdentifier)
{
    CXMessagingSession *p = Session();
    ASSERT_NE(p, nullptr);
    CXMsgStore &store = p->CurrentStore();
    std::string inbox = EntryIdOf("inbox"), sent = EntryIdOf("sent"), a = EntryIdOf("a");
    /* Another front with the inbox's last four bytes, as stores that rewrite identifiers give. */
    std::string rewritten = "XYZ" + inbox.substr(inbox.size() - 4);
    std::string shortest = "Q" + inbox.substr(inbox.size() - 4);
    struct Case {
        std::string id;
        int nKind;
    };
    const Case cases[] = {
        {EntryIdOf("top"), 1},
        {inbox, 3},
        {EntryIdOf("outbox"), 4},
        {EntryIdOf("waste"), 5},
        {EntryIdOf("drafts"), 6},
        {EntryIdOf("tasks"), 7},
        {EntryIdOf("calendar"), 8},
        {EntryIdOf("contacts"), 9},
        {sent, 10},
        {EntryIdOf("journal"), 2},
        {EntryIdOf("notes"), 2},
        {a, 2},
        {rewritten, 3},
        {shortest, 3},
        {inbox.substr(inbox.size() - 4), 2}, /* four bytes are too few to compare */
        {"", 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(store.FolderKindFromEntryId(Binary(c.id)), c.nKind) << &c - cases;
}
