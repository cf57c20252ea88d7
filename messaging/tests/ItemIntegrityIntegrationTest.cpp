/*
 * What a program's calls leave in the store, driven as a program drives them: kp180mess.dll
 * loaded and started by the stand-in machine, its interface object from pQueryProxy, the records
 * laid out as the machine lends them, on the messaging stand-in of a device root of the test's
 * own.  Values another program would write are written into the store file with Python's
 * sqlite3, and what the component stored is read back the same way:
 *   - a by-identifier call refuses the identifier of a folder, of the store or of an item of
 *     another family (520039), and leaves that object as it was;
 *   - read, change one field, write back: the fields not changed store unchanged;
 *   - the store's task status codes are read and written as the store defines them;
 *   - a list written empty reads back empty;
 *   - lists of lists expand each list once, within bounds;
 *   - the store's own folders are neither deleted nor moved;
 *   - a read or a send that fails in part answers its error, and a damaged value names its item;
 *   - another program moving, deleting or holding the store gets no answer of success for what
 *     did not happen.
 */
#include "MachineRecords.h"
#include "MessTestRoot.h"
#include "NamedRegistrations.h"
#include "VmServices.h"
#include "../../tests/common/PythonOracle.h"
#include "kpmapictl.h"
#include "kpvmctl.h"
#include "vmcomponent.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using messtest::FixtureText;
using messtest::MachineRecord;

enum : DWORD { BAD_ID = 520039, MAPI_FAILED = 520034 };

std::string Narrow(const std::u16string &s)
{
    std::string out;
    for (char16_t c : s)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

std::string Narrow(const WCHAR *psz) { return Narrow(std::u16string(psz ? psz : u"")); }

/* The rows of the standard store, in the order its lines lay them. */
struct Rows {
    long long store, top, inbox, m1, m2, m3, outbox, waste, sent, drafts, other, contacts, c1, c2, l1, calendar, e1,
        e2, tasks, t1;
};

/* The standard store; extra lines go into the contacts folder after its own items. */
FixtureText StandardStore(Rows &r, const std::string &contactsExtra = std::string(),
                          std::vector<long long> *pExtraRows = nullptr, int nExtra = 0)
{
    FixtureText f;
    char szEmail[32];
    std::snprintf(szEmail, sizeof szEmail, "0x%04X001F", messtest::NamedId(2));
    f.Line("profile name=P");
    r.store = f.Add(MAPI_STORE, "store @S name=S default=1");
    f.Line(messtest::NamedLines());
    r.top = f.Add(MAPI_FOLDER, "folder @top name=Top role=subtree");
    /* The inbox's stored flags say "read", as a message's would. */
    r.inbox = f.Add(MAPI_FOLDER, "folder @inbox in=@top name=Inbox class=IPF.Note role=inbox 0x0E070003=1");
    r.m1 = f.Add(MAPI_MESSAGE, "message @m1 class=IPM.Note subject=Hi 0x0E070003=1");
    f.Add(MAPI_MAILUSER, "recipient 0x0C150003=1 0x3003001F=a@x.org");
    f.Add(MAPI_MAILUSER, "recipient 0x0C150003=1 0x3003001F=b@x.org");
    f.Add(MAPI_MAILUSER, "recipient 0x0C150003=2 0x3003001F=c@x.org");
    f.Add(MAPI_ATTACH, "attachment 0x3704001F=a.txt 0x37010102=61");
    f.Add(MAPI_ATTACH, "attachment 0x3704001F=b.txt 0x37010102=6262");
    f.Add(MAPI_ATTACH, "attachment 0x3704001F=c.txt 0x37010102=636363");
    /* Delivered after the year 9999 (about 14276). */
    r.m2 = f.Add(MAPI_MESSAGE, "message @m2 class=IPM.Note subject=Second 0x0E060040=4000000000000000000");
    r.m3 = f.Add(MAPI_MESSAGE, "message @m3 class=IPM.Note subject=Third");
    r.outbox = f.Add(MAPI_FOLDER, "folder @outbox in=@top name=Outbox role=outbox");
    r.waste = f.Add(MAPI_FOLDER, "folder @waste in=@top name=Deleted role=wastebasket");
    r.sent = f.Add(MAPI_FOLDER, "folder @sent in=@top name=Sent role=sent");
    r.drafts = f.Add(MAPI_FOLDER, "folder @drafts in=@top name=Drafts role=drafts");
    r.other = f.Add(MAPI_FOLDER, "folder @other in=@top name=Other class=IPF.Note");
    r.contacts = f.Add(MAPI_FOLDER, "folder @contacts in=@top name=Contacts class=IPF.Contact role=contacts");
    r.c1 = f.Add(MAPI_MESSAGE, std::string("message @c1 class=IPM.Contact 0x3A11001F=Lee 0x3A06001F=Ann "
                                           "0x3001001F=\"Ann Lee\" ") + szEmail + "=ann@x.org");
    r.c2 = f.Add(MAPI_MESSAGE, std::string("message @c2 class=IPM.Contact 0x3A11001F=Day 0x3A06001F=Bo "
                                           "0x3001001F=\"Bo Day\" ") + szEmail + "=bo@x.org");
    r.l1 = f.Add(MAPI_MESSAGE, "message @l1 class=IPM.DistList name=Team");
    if (!contactsExtra.empty()) {
        size_t start = 0;
        for (int i = 0; i < nExtra; ++i) {
            size_t end = contactsExtra.find('\n', start);
            long long nRow = f.Add(MAPI_MESSAGE, contactsExtra.substr(start, end - start));
            if (pExtraRows)
                pExtraRows->push_back(nRow);
            start = end + 1;
        }
    }
    r.calendar = f.Add(MAPI_FOLDER, "folder @calendar in=@top name=Calendar class=IPF.Appointment role=calendar");
    r.e1 = f.Add(MAPI_MESSAGE, "message @e1 class=IPM.Appointment subject=Meet");
    r.e2 = f.Add(MAPI_MESSAGE, "message @e2 class=IPM.Appointment subject=Later");
    r.tasks = f.Add(MAPI_FOLDER, "folder @tasks in=@top name=Tasks class=IPF.Task role=tasks");
    r.t1 = f.Add(MAPI_MESSAGE, "message @t1 class=IPM.Task subject=Do");
    return f;
}

/* Python's sqlite3 on the store file: each input line after the path is one statement with its
 * integer and blob arguments ("sql|arg|arg", a blob written x'hex'); every row a statement
 * answers is printed, values separated by blanks. */
const char kStoreScript[] = R"(
import sqlite3, sys
lines = open(sys.argv[1]).read().split("\n")
db = sqlite3.connect(lines[0])
for line in lines[1:]:
    if not line:
        continue
    parts = line.split("|")
    args = []
    for a in parts[1:]:
        args.append(bytes.fromhex(a[2:-1]) if a.startswith("x'") else int(a))
    for row in db.execute(parts[0], args):
        print(" ".join(v.hex() if isinstance(v, bytes) else str(v) for v in row))
db.commit()
)";

class ItemIntegrityComponent : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(MessMakeRoot("integrity-vm-" + std::to_string(getpid())));
        ASSERT_TRUE(gVm.Load());
    }

    void SetUp() override
    {
        ASSERT_TRUE(MessMakeRoot("integrity-" + MessTestName()));
        gVm.Reset();
        ASSERT_TRUE(m_mapi.Load());
        m_mapi.Reset();
    }

    /* Lays the store and opens a session of the mode on it. */
    void Open(const FixtureText &fixture, DWORD dwMode = 0)
    {
        char szReason[256] = "";
        ASSERT_TRUE(m_mapi.LoadFixture(fixture.Text().c_str(), szReason, sizeof szReason)) << szReason;
        m_hComp = gVm.LoadComponent(u"\\Windows\\kp180mess.dll");
        ASSERT_NE(m_hComp, nullptr);
        auto pfnQuery = reinterpret_cast<PFN_QUERYPROXY>(GetProcAddressA(m_hComp, "pQueryProxy"));
        ASSERT_NE(pfnQuery, nullptr);
        ASSERT_NE(gVm.Start(m_hComp, 18, 0, 0, TRUE), 0);
        m_bStarted = true;
        SetStringAllocator(reinterpret_cast<IXStringAllocator *>(
            gVm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_STRING_ALLOCATOR, 0)));
        m_pApi = static_cast<IXMessagingApi *>(pfnQuery(PROXY_MESSAGING));
        ASSERT_NE(m_pApi, nullptr);
        m_pApi->AddRef();
        m_nId = static_cast<int>(m_pApi->OpenSession(u"", dwMode, &m_caller));
        ASSERT_NE(m_nId, 0);
    }

    void TearDown() override
    {
        if (m_pApi) {
            if (m_nId)
                m_pApi->CloseSession(m_nId, &m_caller);
            m_pApi->Release();
        }
        if (m_bStarted)
            gVm.Send(m_hComp, EXECUTION_STOP, 0, 0);
        if (m_hComp)
            gVm.FreeComponent(m_hComp);
        EXPECT_EQ(m_mapi.LiveObjects(), 0);
        EXPECT_EQ(m_mapi.LiveBlocks(), 0);
        m_mapi.Unload();
    }

    CXError *Own() { return m_pApi->OwnError(); }
    std::string OwnText() { return Narrow(Own()->GetMessageText()) + " / " + Narrow(Own()->GetSystemText()); }

    /* Runs statements on the store file with Python's sqlite3; what they answered. */
    std::string Sql(const std::vector<std::string> &statements)
    {
        std::string input = MessHostPath(u"\\Windows\\CeMapi.db");
        for (const std::string &s : statements)
            input += "\n" + s;
        std::string output;
        EXPECT_TRUE(kptest::RunPython(kStoreScript, input, output)) << output;
        return output;
    }
    static std::string Row(long long n) { return std::to_string(n); }
    static std::string Tag(int nRow, unsigned uType)
    {
        return std::to_string((static_cast<unsigned long long>(messtest::NamedId(nRow)) << 16) | uType);
    }

    static KpVmControl gVm;
    KpMapiControl m_mapi;
    HMODULE m_hComp = nullptr;
    bool m_bStarted = false;
    IXMessagingApi *m_pApi = nullptr;
    int m_nId = 0;
    CXError m_caller;
};

KpVmControl ItemIntegrityComponent::gVm;

} // namespace

/* ---- Identifiers of another kind ---------------------------------------------------------- */

TEST_F(ItemIntegrityComponent, EveryByIdCallRefusesAnIdOfAnotherKind)
{
    Rows r;
    FixtureText f = StandardStore(r);
    Open(f);
    enum EKind { MAIL, CONTACT, LIST, APPOINTMENT, TASK, NONE };
    struct Id {
        const char *pszWhat;
        long long nRow;
        EKind eKind;
    } ids[] = {{"inbox folder", r.inbox, NONE}, {"calendar folder", r.calendar, NONE}, {"store", r.store, NONE},
               {"mail", r.m1, MAIL},            {"contact", r.c1, CONTACT},           {"list", r.l1, LIST},
               {"appointment", r.e1, APPOINTMENT}, {"task", r.t1, TASK}};
    /* Each call, with the kind it reads; the answer and the error the program gets. */
    struct Call {
        const char *pszName;
        EKind eKind;
        bool bChanges; /* run on its own kind only where nothing is changed */
        std::function<int(const std::u16string &, DWORD *)> run;
    };
    auto own = [&](int n, DWORD *pdwError) {
        *pdwError = Own()->GetErrorId();
        return n;
    };
    std::vector<Call> calls = {
        {"MessageByIdFull", MAIL, false,
         [&](const std::u16string &id, DWORD *pdw) {
             MachineRecord<STMailRecord> m;
             return own(m_pApi->MessageByIdFull(m_nId, id.c_str(), &m.rec, 0), pdw);
         }},
        {"MessageByIdHeaders", MAIL, false,
         [&](const std::u16string &id, DWORD *pdw) {
             MachineRecord<STMailRecord> m;
             return own(m_pApi->MessageByIdHeaders(m_nId, id.c_str(), &m.rec, 0), pdw);
         }},
        {"ContactById", CONTACT, false,
         [&](const std::u16string &id, DWORD *pdw) {
             MachineRecord<CXContactRecord> c;
             return own(m_pApi->ContactById(m_nId, id.c_str(), &c.rec), pdw);
         }},
        {"ListById", LIST, false,
         [&](const std::u16string &id, DWORD *pdw) {
             MachineRecord<CXDistListRecord> l;
             return own(m_pApi->ListById(m_nId, id.c_str(), &l.rec), pdw);
         }},
        {"AppointmentById", APPOINTMENT, false,
         [&](const std::u16string &id, DWORD *pdw) {
             MachineRecord<CXAppointmentRecord> a;
             return own(m_pApi->AppointmentById(m_nId, id.c_str(), &a.rec), pdw);
         }},
        {"TaskById", TASK, false,
         [&](const std::u16string &id, DWORD *pdw) {
             MachineRecord<CXTaskRecord> t;
             return own(m_pApi->TaskById(m_nId, id.c_str(), &t.rec), pdw);
         }},
        {"SetReadState unread", MAIL, true,
         [&](const std::u16string &id, DWORD *pdw) { return own(m_pApi->SetReadState(m_nId, id.c_str(), 0), pdw); }},
        {"SetReadState read", MAIL, true,
         [&](const std::u16string &id, DWORD *pdw) { return own(m_pApi->SetReadState(m_nId, id.c_str(), 2), pdw); }},
        {"DeleteMessageById", MAIL, true,
         [&](const std::u16string &id, DWORD *pdw) {
             return own(m_pApi->DeleteMessageById(m_nId, id.c_str(), 0), pdw);
         }},
        {"SaveAttachmentToBuffer", MAIL, false,
         [&](const std::u16string &id, DWORD *pdw) {
             MachineRecord<STMailRecord> m;
             m.rec.nSessionId = m_nId;
             m.Set(m.rec.hEntryIdText, id.c_str());
             CXSharedString buffer;
             CXError caller;
             int n = m_pApi->SaveAttachmentToBuffer(&m.rec, u"a.txt", &buffer, 0, &caller);
             *pdw = caller.GetErrorId();
             return n;
         }},
        {"SaveAttachmentToFile", MAIL, false,
         [&](const std::u16string &id, DWORD *pdw) {
             MachineRecord<STMailRecord> m;
             m.rec.nSessionId = m_nId;
             m.Set(m.rec.hEntryIdText, id.c_str());
             CXError caller;
             int n = m_pApi->SaveAttachmentToFile(&m.rec, u"a.txt", u"\\saved.txt", 0, &caller);
             *pdw = caller.GetErrorId();
             return n;
         }},
    };
    for (const Call &call : calls) {
        for (const Id &id : ids) {
            if (id.eKind == call.eKind && call.bChanges)
                continue;
            SCOPED_TRACE(std::string(call.pszName) + " of the " + id.pszWhat);
            Own()->Reset();
            DWORD dwError = 0;
            int n = call.run(FixtureText::Wide(f.Hex(id.nRow)), &dwError);
            if (id.eKind == call.eKind) {
                EXPECT_EQ(n, 1) << OwnText();
            } else {
                EXPECT_EQ(n, 0);
                EXPECT_EQ(dwError, BAD_ID) << OwnText();
            }
        }
    }
    /* Nothing refused changed: the folders, the store and the items are all where they were. */
    CXSharedString folders;
    ASSERT_EQ(m_pApi->ListFolders(m_nId, &folders, 2), 1);
    EXPECT_EQ(Narrow(folders.pszGet()), "S\r\nS\\Inbox\r\nS\\Outbox\r\nS\\Deleted\r\nS\\Sent\r\nS\\Drafts\r\n"
                                        "S\\Other\r\nS\\Contacts\r\nS\\Calendar\r\nS\\Tasks");
    EXPECT_EQ(Sql({"SELECT count(*) FROM object WHERE kind = 5 AND parent = ?|" + Row(r.inbox),
                   "SELECT value FROM prop WHERE object = ? AND tag = 235339779|" + Row(r.inbox)}),
              "3\n1\n");
    /* And a message of its own kind is still taken. */
    EXPECT_EQ(m_pApi->SetReadState(m_nId, FixtureText::Wide(f.Hex(r.m1)).c_str(), 0), 1);
    EXPECT_EQ(m_pApi->DeleteMessageById(m_nId, FixtureText::Wide(f.Hex(r.m1)).c_str(), 0), 1) << OwnText();
    EXPECT_EQ(Sql({"SELECT parent FROM object WHERE id = ?|" + Row(r.m1)}), Row(r.waste) + "\n");
}

/* ---- Read, change one field, write back ---------------------------------------------------- */

TEST_F(ItemIntegrityComponent, AnAllDayAppointmentKeepsItsDaysThroughReadAndWrite)
{
    Rows r;
    Open(StandardStore(r));
    {
        MachineRecord<CXAppointmentRecord> a;
        ASSERT_EQ(m_pApi->AppointmentFirst(m_nId, &a.rec), 1);
        a.Set(a.rec.hStart, u"20240229");
        a.Set(a.rec.hEnd, u"20240229");
        a.rec.dwAllDay = 1;
        ASSERT_EQ(m_pApi->AppointmentWrite(m_nId, &a.rec), 1) << OwnText();
    }
    std::string endQuery = "SELECT value FROM prop WHERE object = ? AND tag = ?|" + Row(r.e1) + "|" + Tag(22, 0x40);
    std::string stored = Sql({endQuery});
    ASSERT_FALSE(stored.empty());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        MachineRecord<CXAppointmentRecord> a;
        ASSERT_EQ(m_pApi->AppointmentFirst(m_nId, &a.rec), 1);
        EXPECT_EQ(a.rec.dwAllDay, 1u);
        EXPECT_EQ(Narrow(a.Text(a.rec.hStart)), "20240229000000");
        EXPECT_EQ(Narrow(a.Text(a.rec.hEnd)), "20240229000000");
        a.Set(a.rec.hSubject, i % 2 ? u"Odd" : u"Even");
        ASSERT_EQ(m_pApi->AppointmentWrite(m_nId, &a.rec), 1) << OwnText();
        EXPECT_EQ(Sql({endQuery}), stored);
    }
    /* Two whole days read back as the two days written. */
    MachineRecord<CXAppointmentRecord> a;
    ASSERT_EQ(m_pApi->AppointmentFirst(m_nId, &a.rec), 1);
    a.Set(a.rec.hEnd, u"20240301");
    ASSERT_EQ(m_pApi->AppointmentWrite(m_nId, &a.rec), 1) << OwnText();
    MachineRecord<CXAppointmentRecord> back;
    ASSERT_EQ(m_pApi->AppointmentFirst(m_nId, &back.rec), 1);
    EXPECT_EQ(Narrow(back.Text(back.rec.hStart)), "20240229000000");
    EXPECT_EQ(Narrow(back.Text(back.rec.hEnd)), "20240301000000");
}

TEST_F(ItemIntegrityComponent, TaskStatusIsReadAndWrittenInTheStoresCodes)
{
    Rows r;
    FixtureText f = StandardStore(r);
    Open(f);
    std::string tag = Tag(43, 0x0003);
    std::u16string id = FixtureText::Wide(f.Hex(r.t1));
    /* Stored 0 not started, 1 in progress, 2 complete, 3 waiting, 4 deferred; the record's
     * complete is 5 and waiting 3. */
    const int kRecordOf[] = {0, 1, 5, 3, 4};
    for (int nStored = 0; nStored <= 4; ++nStored) {
        SCOPED_TRACE(nStored);
        Sql({"INSERT OR REPLACE INTO prop(object, tag, value) VALUES(?, ?, ?)|" + Row(r.t1) + "|" + tag + "|" +
             std::to_string(nStored)});
        MachineRecord<CXTaskRecord> t;
        ASSERT_EQ(m_pApi->TaskById(m_nId, id.c_str(), &t.rec), 1) << OwnText();
        EXPECT_EQ(t.rec.nStatus, kRecordOf[nStored]);
    }
    struct Case {
        int nRecord, nStored;
    } cases[] = {{0, 0}, {1, 1}, {5, 2}, {3, 3}, {4, 4}, {2, 0}, {6, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nRecord);
        MachineRecord<CXTaskRecord> t;
        ASSERT_EQ(m_pApi->TaskFirst(m_nId, &t.rec), 1);
        t.rec.nStatus = c.nRecord;
        ASSERT_EQ(m_pApi->TaskWrite(m_nId, &t.rec), 1) << OwnText();
        EXPECT_EQ(Sql({"SELECT value FROM prop WHERE object = ? AND tag = ?|" + Row(r.t1) + "|" + tag}),
                  std::to_string(c.nStored) + "\n");
    }
}

/* ---- Lists written empty --------------------------------------------------------------------- */

TEST_F(ItemIntegrityComponent, AListWrittenEmptyReadsBackEmpty)
{
    Rows r;
    FixtureText f = StandardStore(r);
    Open(f);
    const std::vector<std::u16string> two = {u"ann@x.org", u"bo@x.org"};
    for (size_t nNames : {2u, 0u}) {
        SCOPED_TRACE(nNames);
        {
            MachineRecord<CXAppointmentRecord> a;
            ASSERT_EQ(m_pApi->AppointmentFirst(m_nId, &a.rec), 1);
            MailArray(a.rec.required).ReleaseAll(); /* the program empties what the read gave */
            for (size_t i = 0; i < nNames; ++i)
                MailArray(a.rec.required).AppendText(two[i].c_str());
            a.rec.nRequired = static_cast<int>(nNames);
            ASSERT_EQ(m_pApi->AppointmentWrite(m_nId, &a.rec), 1) << OwnText();
            MachineRecord<CXAppointmentRecord> back;
            ASSERT_EQ(m_pApi->AppointmentById(m_nId, FixtureText::Wide(f.Hex(r.e1)).c_str(), &back.rec), 1);
            EXPECT_EQ(back.rec.nRequired, static_cast<int>(nNames));
        }
        {
            MachineRecord<CXTaskRecord> t;
            ASSERT_EQ(m_pApi->TaskFirst(m_nId, &t.rec), 1);
            MailArray(t.rec.contacts).ReleaseAll();
            for (size_t i = 0; i < nNames; ++i)
                MailArray(t.rec.contacts).AppendText(two[i].c_str());
            ASSERT_EQ(m_pApi->TaskWrite(m_nId, &t.rec), 1) << OwnText();
            MachineRecord<CXTaskRecord> back;
            ASSERT_EQ(m_pApi->TaskById(m_nId, FixtureText::Wide(f.Hex(r.t1)).c_str(), &back.rec), 1);
            EXPECT_EQ(back.rec.nContacts, static_cast<int>(nNames));
        }
        {
            MachineRecord<CXDistListRecord> l;
            ASSERT_EQ(m_pApi->ListFirst(m_nId, &l.rec), 1);
            MailArray(l.rec.members).ReleaseAll();
            for (size_t i = 0; i < nNames; ++i)
                MailArray(l.rec.members).AppendText(two[i].c_str());
            ASSERT_EQ(m_pApi->ListWrite(m_nId, &l.rec), 1) << OwnText();
            MachineRecord<CXDistListRecord> back;
            ASSERT_EQ(m_pApi->ListById(m_nId, FixtureText::Wide(f.Hex(r.l1)).c_str(), &back.rec), 1);
            EXPECT_EQ(back.Texts(back.rec.members),
                      nNames ? std::vector<std::u16string>({u"Ann Lee", u"Bo Day"}) : std::vector<std::u16string>());
        }
    }
    /* With attendees kept as recipients, as well. */
    m_pApi->CloseSession(m_nId, &m_caller);
    m_nId = static_cast<int>(m_pApi->OpenSession(u"", 2, &m_caller));
    ASSERT_NE(m_nId, 0);
    for (int nNames : {2, 0}) {
        MachineRecord<CXAppointmentRecord> a;
        ASSERT_EQ(m_pApi->AppointmentFirst(m_nId, &a.rec), 1);
        MailArray(a.rec.required).ReleaseAll();
        for (int i = 0; i < nNames; ++i)
            MailArray(a.rec.required).AppendText(two[static_cast<size_t>(i)].c_str());
        a.rec.nRequired = nNames;
        ASSERT_EQ(m_pApi->AppointmentWrite(m_nId, &a.rec), 1) << OwnText();
        MachineRecord<CXAppointmentRecord> back;
        ASSERT_EQ(m_pApi->AppointmentById(m_nId, FixtureText::Wide(f.Hex(r.e1)).c_str(), &back.rec), 1);
        EXPECT_EQ(back.rec.nRequired, nNames);
    }
}

/* ---- Lists of lists ---------------------------------------------------------------------------- */

namespace {

/* A member entry: the 21-byte header, then the member's entry identifier. */
std::string Member(const std::string &hexId) { return std::string(40, '0') + "04" + hexId; }

} // namespace

TEST_F(ItemIntegrityComponent, NestedListsExpandEachListOnceWithinBounds)
{
    struct Case {
        int nLists;
        int nCopies;          /* each list holds the next this many times */
        int nResult;
        std::vector<std::u16string> members;
    } cases[] = {
        {16, 2, 1, {u"Ann Lee", u"Bo Day"}},
        {3, 3, 1, {u"Ann Lee", u"Bo Day"}},
        {40, 1, 0, {}}, /* nested past the bound */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nLists);
        if (m_pApi) {
            TearDown();
            m_pApi = nullptr;
            m_hComp = nullptr;
            m_bStarted = false;
            m_nId = 0;
            SetUp();
        }
        /* Rows are known before the lines are written: the lists follow the standard items. */
        Rows r;
        FixtureText probe = StandardStore(r);
        char szMembers[16];
        std::snprintf(szMembers, sizeof szMembers, "0x%04X1102", messtest::NamedId(0));
        long long nFirst = r.l1 + 1;
        std::string lines;
        for (int i = 0; i < c.nLists; ++i) {
            std::string value;
            if (i + 1 < c.nLists) {
                for (int k = 0; k < c.nCopies; ++k)
                    value += (k ? "," : "") + Member(FixtureText::HexOf(MAPI_MESSAGE, nFirst + i + 1));
            } else {
                value = Member(probe.Hex(r.c1)) + "," + Member(probe.Hex(r.c2));
            }
            lines += "message class=IPM.DistList name=L" + std::to_string(i) + " " + szMembers + "=" + value + "\n";
        }
        std::vector<long long> listRows;
        FixtureText f = StandardStore(r, lines, &listRows, c.nLists);
        ASSERT_EQ(listRows.front(), nFirst);
        /* Members name lists by rows computed before the lists were laid: check the layout. */
        ASSERT_EQ(f.Hex(nFirst + 1).substr(14, 2), "05");
        Open(f);
        std::clock_t start = std::clock();
        MachineRecord<CXDistListRecord> l;
        Own()->Reset();
        EXPECT_EQ(m_pApi->ListById(m_nId, FixtureText::Wide(f.Hex(nFirst)).c_str(), &l.rec), c.nResult) << OwnText();
        double dCpu = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        EXPECT_LT(dCpu, 20.0);
        if (c.nResult) {
            EXPECT_EQ(l.Texts(l.rec.members), c.members);
            EXPECT_EQ(l.rec.nMembers, static_cast<int>(c.members.size()));
        } else {
            EXPECT_EQ(Own()->GetErrorId(), MAPI_FAILED) << OwnText();
        }
    }
}

/* ---- The store's own folders --------------------------------------------------------------- */

TEST_F(ItemIntegrityComponent, TheStoresOwnFoldersAreNeitherDeletedNorMoved)
{
    Rows r;
    Open(StandardStore(r));
    struct Case {
        const char16_t *pszPath;
        int nResult;
    } cases[] = {
        {u"S\\Deleted", 0}, {u"S\\Inbox", 0},  {u"S\\Outbox", 0},  {u"S\\Sent", 0},          {u"S\\Drafts", 0},
        {u"S\\Contacts", 0}, {u"S\\Calendar", 0}, {u"S\\Tasks", 0}, {u"S\\Other", 1},      /* into Deleted */
        {u"S\\Deleted\\Other", 1},                                                             /* for good */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Narrow(c.pszPath));
        Own()->Reset();
        EXPECT_EQ(m_pApi->DeleteFolder(m_nId, c.pszPath, 0), c.nResult) << OwnText();
        if (!c.nResult) {
            EXPECT_EQ(Own()->GetErrorId(), MAPI_FAILED);
        }
    }
    CXSharedString folders;
    ASSERT_EQ(m_pApi->ListFolders(m_nId, &folders, 2), 1);
    EXPECT_EQ(Narrow(folders.pszGet()), "S\r\nS\\Inbox\r\nS\\Outbox\r\nS\\Deleted\r\nS\\Sent\r\nS\\Drafts\r\n"
                                        "S\\Contacts\r\nS\\Calendar\r\nS\\Tasks");
}

/* ---- Failing in part ------------------------------------------------------------------------ */

TEST_F(ItemIntegrityComponent, AReadThatFailsInPartAnswersTheReadError)
{
    Rows r;
    FixtureText f = StandardStore(r);
    Open(f);
    std::u16string id = FixtureText::Wide(f.Hex(r.m1));
    {
        MachineRecord<STMailRecord> m;
        ASSERT_EQ(m_pApi->MessageByIdFull(m_nId, id.c_str(), &m.rec, 0), 1) << OwnText();
        EXPECT_EQ(m.rec.nAttachments, 3);
        EXPECT_EQ(m.rec.nTo, 2);
        EXPECT_EQ(m.rec.nCc, 1);
    }
    for (const char *pszCall : {"IMessage::GetAttachmentTable", "IMessage::GetRecipientTable", "IMAPITable::SetColumns",
                                "IMAPITable::QueryRows"}) {
        SCOPED_TRACE(pszCall);
        for (int nWalk = 0; nWalk < 2; ++nWalk) {
            m_mapi.Reset();
            m_mapi.FailCall(pszCall, 1, MAPI_E_CALL_FAILED, nullptr, 0);
            Own()->Reset();
            MachineRecord<STMailRecord> m;
            CXError caller;
            int n = nWalk ? m_pApi->FirstMessageFull(m_nId, 0, &m.rec, 0, &caller)
                          : m_pApi->MessageByIdFull(m_nId, id.c_str(), &m.rec, 0);
            EXPECT_EQ(n, 0);
            EXPECT_EQ(nWalk ? caller.GetErrorId() : Own()->GetErrorId(), MAPI_FAILED) << OwnText();
        }
    }
    m_mapi.Reset();

    /* A keywords value whose first item says 1000 bytes over the 2 there are. */
    Sql({"INSERT OR REPLACE INTO prop(object, tag, value) VALUES(?, ?, ?)|" + Row(r.e2) + "|" + Tag(30, 0x101F) +
         "|x'e80300006162'"});
    std::string e2 = f.Hex(r.e2);
    MachineRecord<CXAppointmentRecord> a;
    ASSERT_EQ(m_pApi->AppointmentFirst(m_nId, &a.rec), 1);
    Own()->Reset();
    EXPECT_EQ(m_pApi->AppointmentNext(m_nId, &a.rec), 0);
    EXPECT_EQ(Own()->GetErrorId(), MAPI_FAILED);
    EXPECT_EQ(Own()->GetSystemCode(), static_cast<DWORD>(MAPI_E_CORRUPT_DATA)) << OwnText();
    EXPECT_NE(OwnText().find(e2), std::string::npos) << OwnText();
    Own()->Reset();
    EXPECT_EQ(m_pApi->AppointmentById(m_nId, FixtureText::Wide(e2).c_str(), &a.rec), 0);
    EXPECT_EQ(Own()->GetSystemCode(), static_cast<DWORD>(MAPI_E_CORRUPT_DATA)) << OwnText();
    EXPECT_NE(OwnText().find(e2), std::string::npos) << OwnText();
}

TEST_F(ItemIntegrityComponent, ASendChecksEveryAttachmentWriteAndLeavesNothingHalfBuilt)
{
    Rows r;
    Open(StandardStore(r));
    std::ofstream(MessHostPath(u"\\r.txt"), std::ios::binary) << "report";
    std::string messages = "SELECT count(*) FROM object WHERE kind = 5";
    std::string before = Sql({messages});
    auto send = [&](const char16_t *pszFile) {
        MachineRecord<STMailRecord> out;
        MailArray(out.rec.to).AppendText(u"a@x.org");
        out.rec.nTo = 1;
        out.Set(out.rec.hSubject, u"Report");
        MailArray(out.rec.attachmentNames).AppendText(pszFile);
        out.rec.nAttachments = 1;
        CXError caller;
        int n = m_pApi->SendMessage(m_nId, &out.rec, &caller);
        return std::make_pair(n, Narrow(out.Text(out.rec.hEntryIdText)));
    };
    /* The method, the name and the size of the attachment, refused in turn. */
    for (int nCall = 1; nCall <= 3; ++nCall) {
        SCOPED_TRACE(nCall);
        m_mapi.Reset();
        m_mapi.FailCall("IAttach::SetProps", nCall, MAPI_E_DISK_ERROR, nullptr, 0);
        EXPECT_EQ(send(u"\\r.txt").first, 0);
        EXPECT_EQ(Sql({messages}), before);
    }
    m_mapi.Reset();
    auto sent = send(u"\\r.txt");
    ASSERT_EQ(sent.first, 1);
    long long nRow = std::stoll(sent.second.substr(16), nullptr, 16);
    /* PR_ATTACH_SIZE, then PR_ATTACH_METHOD. */
    EXPECT_EQ(Sql({"SELECT p.tag, p.value FROM prop p JOIN object o ON o.id = p.object WHERE o.parent = ? AND "
                   "p.tag IN (923074563, 236978179) ORDER BY p.tag|" + Row(nRow)}),
              "236978179 6\n923074563 1\n");

    /* An empty file is an attachment of no bytes. */
    std::ofstream(MessHostPath(u"\\empty.txt"), std::ios::binary).close();
    sent = send(u"\\empty.txt");
    ASSERT_EQ(sent.first, 1) << OwnText();
    nRow = std::stoll(sent.second.substr(16), nullptr, 16);
    /* Its size, its data (as bytes) and its name, from the file. */
    EXPECT_EQ(Sql({"SELECT p.tag, CASE typeof(p.value) WHEN 'integer' THEN p.value ELSE printf('%s%d', "
                   "typeof(p.value), length(p.value)) END FROM prop p JOIN object o ON o.id = p.object WHERE o.parent = ? AND p.tag IN "
                   "(236978179, 922812674, 923009055) ORDER BY p.tag|" + Row(nRow)}),
              "236978179 0\n922812674 blob0\n923009055 text9\n");
}

TEST_F(ItemIntegrityComponent, SmallerOnes)
{
    Rows r;
    FixtureText f = StandardStore(r);
    Open(f);
    /* A delivery time past the year 9999 reads as its last moment, in 17 digits. */
    {
        MachineRecord<STMailRecord> m;
        ASSERT_EQ(m_pApi->MessageByIdHeaders(m_nId, FixtureText::Wide(f.Hex(r.m2)).c_str(), &m.rec, 0), 1);
        EXPECT_EQ(Narrow(m.Text(m.rec.hDeliveryText)), "99991231235959999");
    }
    /* Saving into a buffer replaces what it held, each time. */
    {
        MachineRecord<STMailRecord> m;
        ASSERT_EQ(m_pApi->MessageByIdFull(m_nId, FixtureText::Wide(f.Hex(r.m1)).c_str(), &m.rec, 0), 1);
        CXSharedString buffer;
        buffer.AssignRaw("held before", 11);
        ASSERT_EQ(buffer.cbLength(), 11u);
        for (int i = 0; i < 2; ++i) {
            CXError caller;
            ASSERT_EQ(m_pApi->SaveAttachmentToBuffer(&m.rec, u"b.txt", &buffer, 0, &caller), 1);
            ASSERT_EQ(buffer.cbLength(), 2u);
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(buffer.pbGet()), 2), "bb");
        }
        buffer.Release();
    }
    /* A text holding half a surrogate pair is refused whole, not stored as another text. */
    {
        MachineRecord<CXContactRecord> c;
        ASSERT_EQ(m_pApi->ContactFirst(m_nId, reinterpret_cast<DWORD *>(&c.rec)), 1);
        const char16_t szBroken[] = {u'L', 0xD800, u'e', 0};
        c.Set(c.rec.hSurname, szBroken);
        Own()->Reset();
        EXPECT_EQ(m_pApi->ContactWrite(m_nId, &c.rec), 0);
        EXPECT_EQ(Own()->GetErrorId(), MAPI_FAILED);
        MachineRecord<CXContactRecord> back;
        ASSERT_EQ(m_pApi->ContactById(m_nId, FixtureText::Wide(f.Hex(r.c1)).c_str(), &back.rec), 1);
        EXPECT_EQ(Narrow(back.Text(back.rec.hSurname)), "Lee");
        /* A whole pair is kept as written. */
        const char16_t szPair[] = {u'L', 0xD83D, 0xDE00, 0};
        c.Set(c.rec.hSurname, szPair);
        ASSERT_EQ(m_pApi->ContactWrite(m_nId, &c.rec), 1) << OwnText();
        ASSERT_EQ(m_pApi->ContactById(m_nId, FixtureText::Wide(f.Hex(r.c1)).c_str(), &back.rec), 1);
        EXPECT_EQ(back.Text(back.rec.hSurname), std::u16string(szPair));
    }
}

/* ---- Another program on the same store ----------------------------------------------------- */

TEST_F(ItemIntegrityComponent, AnotherProgramMovingOrDeletingGetsNoFalseSuccess)
{
    Rows r;
    FixtureText f = StandardStore(r);
    Open(f);
    /* The contact at the cursor moved away by another program is not "deleted" here. */
    MachineRecord<CXContactRecord> c;
    ASSERT_EQ(m_pApi->ContactFirst(m_nId, reinterpret_cast<DWORD *>(&c.rec)), 1);
    Sql({"UPDATE object SET parent = ? WHERE id = ?|" + Row(r.other) + "|" + Row(r.c1)});
    Own()->Reset();
    EXPECT_EQ(m_pApi->ContactDelete(m_nId, 0), 0);
    EXPECT_EQ(Own()->GetErrorId(), MAPI_FAILED);
    EXPECT_EQ(Sql({"SELECT parent FROM object WHERE id = ?|" + Row(r.c1)}), Row(r.other) + "\n");

    /* A message another program deleted between two steps of a walk is passed over. */
    MachineRecord<STMailRecord> m;
    ASSERT_EQ(m_pApi->FirstMessageHeaders(m_nId, 0, &m.rec, 0), 1);
    EXPECT_EQ(Narrow(m.Text(m.rec.hSubject)), "Hi");
    Sql({"DELETE FROM prop WHERE object = ?|" + Row(r.m2), "DELETE FROM object WHERE id = ?|" + Row(r.m2)});
    MachineRecord<STMailRecord> next;
    EXPECT_EQ(m_pApi->NextMessageHeaders(m_nId, 0, &next.rec, 0), 1) << OwnText();
    EXPECT_EQ(Narrow(next.Text(next.rec.hSubject)), "Third");
}

namespace {

/* Another program holding the store file: Python takes its write lock, says so in a file, and
 * keeps it until the test's release file appears. */
const char kLocker[] = R"(
import sqlite3, sys, os, time
db_path, ready, release = open(sys.argv[1]).read().split("\n")[:3]
db = sqlite3.connect(db_path, isolation_level=None)
db.execute("BEGIN EXCLUSIVE")
open(ready, "w").close()
while not os.path.exists(release):
    time.sleep(0.02)
db.execute("COMMIT")
)";

} // namespace

TEST_F(ItemIntegrityComponent, AStoreAnotherProgramHoldsAnswersAnErrorNotEmptiness)
{
    Rows r;
    Open(StandardStore(r));
    /* The mail view has its folder before the other program takes the file. */
    DWORD dwCount = 99;
    ASSERT_EQ(m_pApi->CountMessages(m_nId, &dwCount), 1);
    ASSERT_EQ(dwCount, 3u);
    std::string dir = MessHostPath(u"\\");
    std::string ready = dir + "/locked", release = dir + "/release", script = dir + "/locker.py",
                input = dir + "/locker.in";
    std::ofstream(script) << kLocker;
    std::ofstream(input) << MessHostPath(u"\\Windows\\CeMapi.db") << "\n" << ready << "\n" << release << "\n";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(kptest::kPython, kptest::kPython, script.c_str(), input.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 500 && access(ready.c_str(), F_OK) != 0; ++i)
        usleep(20000);
    ASSERT_EQ(access(ready.c_str(), F_OK), 0);
    /* While it holds the file, nothing can be read: no empty list, no count of 0. */
    CXStringHandleArray ids;
    Own()->Reset();
    EXPECT_EQ(m_pApi->MessageIds(m_nId, &ids, 0), 0);
    EXPECT_EQ(Own()->GetErrorId(), MAPI_FAILED) << OwnText();
    EXPECT_EQ(ids.GetCount(), 0);
    Own()->Reset();
    EXPECT_EQ(m_pApi->CountMessages(m_nId, &dwCount), 0);
    EXPECT_EQ(Own()->GetErrorId(), MAPI_FAILED) << OwnText();
    std::ofstream(release).close();
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
    /* Once it lets go, the same calls answer. */
    dwCount = 99;
    EXPECT_EQ(m_pApi->MessageIds(m_nId, &ids, 0), 1) << OwnText();
    EXPECT_EQ(ids.GetCount(), 3);
    EXPECT_EQ(m_pApi->CountMessages(m_nId, &dwCount), 1);
    EXPECT_EQ(dwCount, 3u);
}

/* ---- Dates written empty ------------------------------------------------------------------- */

TEST_F(ItemIntegrityComponent, ADateWrittenEmptyClearsTheOneTheItemHeld)
{
    Rows r;
    FixtureText f = StandardStore(r);
    Open(f);
    std::u16string contactId = FixtureText::Wide(f.Hex(r.c1)), taskId = FixtureText::Wide(f.Hex(r.t1));
    for (const char16_t *pszDate : {u"20240102", u""}) {
        SCOPED_TRACE(Narrow(pszDate));
        MachineRecord<CXContactRecord> c;
        ASSERT_EQ(m_pApi->ContactFirst(m_nId, reinterpret_cast<DWORD *>(&c.rec)), 1);
        c.Set(c.rec.hBirthday, pszDate);
        c.Set(c.rec.hAnniversary, pszDate);
        ASSERT_EQ(m_pApi->ContactWrite(m_nId, &c.rec), 1) << OwnText();
        MachineRecord<CXContactRecord> cBack;
        ASSERT_EQ(m_pApi->ContactById(m_nId, contactId.c_str(), &cBack.rec), 1) << OwnText();
        EXPECT_EQ(cBack.Text(cBack.rec.hBirthday), std::u16string(pszDate));
        EXPECT_EQ(cBack.Text(cBack.rec.hAnniversary), std::u16string(pszDate));

        MachineRecord<CXTaskRecord> t;
        ASSERT_EQ(m_pApi->TaskFirst(m_nId, &t.rec), 1);
        for (void **pp : {&t.rec.hStartDate, &t.rec.hEndDate, &t.rec.hDueDate, &t.rec.hReminderTime})
            t.Set(*pp, pszDate);
        ASSERT_EQ(m_pApi->TaskWrite(m_nId, &t.rec), 1) << OwnText();
        MachineRecord<CXTaskRecord> tBack;
        ASSERT_EQ(m_pApi->TaskById(m_nId, taskId.c_str(), &tBack.rec), 1) << OwnText();
        std::u16string expected = pszDate[0] ? std::u16string(pszDate) + u"000000" : std::u16string();
        for (void **pp : {&tBack.rec.hStartDate, &tBack.rec.hEndDate, &tBack.rec.hDueDate, &tBack.rec.hReminderTime})
            EXPECT_EQ(tBack.Text(*pp), expected);
    }
    /* Nothing of the dates is left in the store. */
    EXPECT_EQ(Sql({"SELECT count(*) FROM prop WHERE object IN (?, ?) AND (tag & 65535) = 64|" + Row(r.c1) + "|" +
                   Row(r.t1)}),
              "0\n");
}

/* ---- A named property the store cannot look up ---------------------------------------------- */

TEST_F(ItemIntegrityComponent, ANameLookupThatFailsFailsTheCallInsteadOfDroppingTheValue)
{
    Rows r;
    FixtureText f = StandardStore(r);
    Open(f);
    std::u16string taskId = FixtureText::Wide(f.Hex(r.t1));
    MachineRecord<CXTaskRecord> t;
    ASSERT_EQ(m_pApi->TaskFirst(m_nId, &t.rec), 1);
    t.Set(t.rec.hStartDate, u"20240102");
    ASSERT_EQ(m_pApi->TaskWrite(m_nId, &t.rec), 1) << OwnText();
    std::string before = Sql({"SELECT tag, value FROM prop WHERE object = ? ORDER BY tag|" + Row(r.t1)});

    /* The store answers the lookup with an error of its own, not "no such name". */
    t.Set(t.rec.hSubject, u"Changed");
    t.Set(t.rec.hStartDate, u"20250304");
    m_mapi.FailCall("IMAPIProp::GetIDsFromNames", 1, MAPI_E_NOT_ENOUGH_MEMORY, nullptr, 0);
    Own()->Reset();
    EXPECT_EQ(m_pApi->TaskWrite(m_nId, &t.rec), 0);
    EXPECT_EQ(Own()->GetErrorId(), MAPI_FAILED) << OwnText();
    EXPECT_EQ(Sql({"SELECT tag, value FROM prop WHERE object = ? ORDER BY tag|" + Row(r.t1)}), before);

    /* A read gives no record with the start missing. */
    m_mapi.Reset();
    m_mapi.FailCall("IMAPIProp::GetIDsFromNames", 1, MAPI_E_NOT_ENOUGH_MEMORY, nullptr, 0);
    MachineRecord<CXTaskRecord> back;
    Own()->Reset();
    EXPECT_EQ(m_pApi->TaskById(m_nId, taskId.c_str(), &back.rec), 0);
    EXPECT_EQ(Own()->GetErrorId(), MAPI_FAILED) << OwnText();
    m_mapi.Reset();
    ASSERT_EQ(m_pApi->TaskById(m_nId, taskId.c_str(), &back.rec), 1) << OwnText();
    EXPECT_EQ(back.Text(back.rec.hStartDate), u"20240102000000");
}

/* ---- Counts past their lists ---------------------------------------------------------------- */

TEST_F(ItemIntegrityComponent, ARecipientCountPastItsListIsRefusedWithoutBuildingIt)
{
    Rows r;
    Open(StandardStore(r), 2);
    std::string messages = "SELECT count(*) FROM object WHERE kind = 5";
    std::string before = Sql({messages});
    for (int nCount : {2, 0x7FFFFFFF}) {
        SCOPED_TRACE(nCount);
        MachineRecord<STMailRecord> out;
        MailArray(out.rec.to).AppendText(u"a@x.org");
        out.rec.nTo = nCount;
        out.rec.nCc = nCount;
        CXError caller;
        EXPECT_EQ(m_pApi->SendMessage(m_nId, &out.rec, &caller), 0);
        EXPECT_EQ(caller.GetErrorId(), 520169u);
        EXPECT_EQ(Sql({messages}), before);

        MachineRecord<CXAppointmentRecord> a;
        ASSERT_EQ(m_pApi->AppointmentFirst(m_nId, &a.rec), 1);
        MailArray(a.rec.required).AppendText(u"a@x.org");
        a.rec.nRequired = nCount;
        a.rec.nOptional = nCount;
        Own()->Reset();
        EXPECT_EQ(m_pApi->AppointmentWrite(m_nId, &a.rec), 0);
        EXPECT_EQ(Own()->GetErrorId(), 520065u) << OwnText();
    }
}

/* ---- Other programs on the same store, continued --------------------------------------------- */

TEST_F(ItemIntegrityComponent, AMessageGoneDuringTheIdListingIsLeftOutButABusyOneFailsIt)
{
    Rows r;
    FixtureText f = StandardStore(r);
    Open(f);
    /* The second message, opened by its row, is no longer there. */
    m_mapi.FailCall("IMsgStore::OpenEntry", 2, MAPI_E_NOT_FOUND, nullptr, 0);
    CXStringHandleArray ids;
    Own()->Reset();
    EXPECT_EQ(m_pApi->MessageIds(m_nId, &ids, 0), 1) << OwnText();
    std::vector<std::string> listed;
    for (int i = 0; i < ids.GetCount(); ++i)
        listed.push_back(Narrow(ids.GetData()[i].pszGet()));
    EXPECT_EQ(listed, (std::vector<std::string>{f.Hex(r.m1), f.Hex(r.m3)}));
    ids.ReleaseAll();
    /* One the store cannot answer for is not known to be gone. */
    m_mapi.Reset();
    m_mapi.FailCall("IMsgStore::OpenEntry", 2, MAPI_E_BUSY, nullptr, 0);
    Own()->Reset();
    EXPECT_EQ(m_pApi->MessageIds(m_nId, &ids, 0), 0);
    EXPECT_EQ(Own()->GetErrorId(), MAPI_FAILED) << OwnText();
    ids.ReleaseAll();
}

TEST_F(ItemIntegrityComponent, ProgramsCreatingOnePathAtOnceAllSucceedWithOneFolderEach)
{
    Rows r;
    Open(StandardStore(r));
    /* The children open their own sessions on the file; this process holds none meanwhile. */
    ASSERT_EQ(m_pApi->CloseSession(m_nId, &m_caller), 1);
    m_nId = 0;
    std::string go = MessHostPath(u"\\") + "/go";
    const int kChildren = 8, kPaths = 4;
    std::vector<pid_t> children;
    for (int i = 0; i < kChildren; ++i) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            CXError caller;
            int nId = static_cast<int>(m_pApi->OpenSession(u"", 0, &caller));
            while (access(go.c_str(), F_OK) != 0)
                usleep(1000);
            int nMade = 0;
            for (int k = 0; nId && k < kPaths; ++k) {
                std::u16string path = u"S\\Race" + std::u16string(1, static_cast<char16_t>(u'0' + k)) + u"\\Leaf";
                nMade += m_pApi->CreateFolderPath(nId, path.c_str()) == 1;
            }
            _exit(nMade == kPaths ? 0 : 1);
        }
        children.push_back(pid);
    }
    usleep(300000);
    std::ofstream(go).close();
    int nFailed = 0;
    for (pid_t pid : children) {
        int nStatus = 0;
        ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
        nFailed += !(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
    }
    EXPECT_EQ(nFailed, 0);
    EXPECT_EQ(Sql({"SELECT p.value, count(*) FROM object o JOIN prop p ON p.object = o.id WHERE o.kind = 3 AND "
                   "p.tag = 805371935 AND (p.value LIKE 'Race_' OR p.value = 'Leaf') GROUP BY p.value ORDER BY p.value"}),
              "Leaf 4\nRace0 1\nRace1 1\nRace2 1\nRace3 1\n");
}

/* ---- A list read and written back ------------------------------------------------------------ */

TEST_F(ItemIntegrityComponent, AListReadAndWrittenBackKeepsItsMembers)
{
    Rows r;
    FixtureText probe = StandardStore(r);
    char szMembers[16];
    std::snprintf(szMembers, sizeof szMembers, "0x%04X1102", messtest::NamedId(0));
    long long nOuter = r.l1 + 1, nInner = r.l1 + 2;
    /* The outer list holds a contact and the inner list, which holds the other contact. */
    std::string lines = "message class=IPM.DistList name=Outer " + std::string(szMembers) + "=" +
                        Member(probe.Hex(r.c1)) + "," + Member(FixtureText::HexOf(MAPI_MESSAGE, nInner)) + "\n" +
                        "message class=IPM.DistList name=Inner " + szMembers + "=" + Member(probe.Hex(r.c2)) + "\n";
    std::vector<long long> listRows;
    FixtureText f = StandardStore(r, lines, &listRows, 2);
    ASSERT_EQ(listRows, (std::vector<long long>{nOuter, nInner}));
    Open(f);
    std::string query = "SELECT hex(value) FROM prop WHERE object = ? AND tag = ?|" + Row(nOuter) + "|" + Tag(0, 0x1102);
    std::string stored = Sql({query});
    ASSERT_NE(stored, "");

    MachineRecord<CXDistListRecord> l;
    ASSERT_EQ(m_pApi->ListFirst(m_nId, &l.rec), 1);
    ASSERT_EQ(m_pApi->ListNext(m_nId, &l.rec), 1);
    ASSERT_EQ(l.Text(l.rec.hDisplayName), u"Outer");
    ASSERT_EQ(l.Texts(l.rec.members), (std::vector<std::u16string>{u"Ann Lee", u"Bo Day"}));
    /* Only the notes change: the members stay as stored, nested list included. */
    l.Set(l.rec.hNotes, u"changed");
    Own()->Reset();
    EXPECT_EQ(m_pApi->ListWrite(m_nId, &l.rec), 1) << OwnText();
    EXPECT_EQ(Sql({query}), stored);
    /* A name added that no contact answers to: nothing of the members is lost. */
    MailArray(l.rec.members).AppendText(u"nobody@x.org");
    Own()->Reset();
    EXPECT_EQ(m_pApi->ListWrite(m_nId, &l.rec), 0);
    EXPECT_EQ(Own()->GetErrorId(), MAPI_FAILED) << OwnText();
    EXPECT_EQ(Sql({query}), stored);
    MachineRecord<CXDistListRecord> back;
    ASSERT_EQ(m_pApi->ListById(m_nId, FixtureText::Wide(f.Hex(nOuter)).c_str(), &back.rec), 1) << OwnText();
    EXPECT_EQ(back.Texts(back.rec.members), (std::vector<std::u16string>{u"Ann Lee", u"Bo Day"}));
    EXPECT_EQ(back.Text(back.rec.hNotes), u"changed");
}

/* ---- Saving an attachment -------------------------------------------------------------------- */

TEST_F(ItemIntegrityComponent, ASavedAttachmentNeverTakesTheUsersFileAndAFailedOneSaysWhy)
{
    Rows r;
    FixtureText f = StandardStore(r);
    Open(f);
    MachineRecord<STMailRecord> m;
    ASSERT_EQ(m_pApi->MessageByIdFull(m_nId, FixtureText::Wide(f.Hex(r.m1)).c_str(), &m.rec, 0), 1);
    auto content = [](const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return in ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) : "<none>";
    };
    /* The user keeps files under the names a save would use for its temporary. */
    std::ofstream(MessHostPath(u"\\out.txt.kptmp"), std::ios::binary) << "mine";
    std::ofstream(MessHostPath(u"\\out.txt.kptmp1"), std::ios::binary) << "mine too";
    CXError caller;
    ASSERT_EQ(m_pApi->SaveAttachmentToFile(&m.rec, u"b.txt", u"\\out.txt", 0, &caller), 1);
    EXPECT_EQ(content(MessHostPath(u"\\out.txt")), "bb");
    EXPECT_EQ(content(MessHostPath(u"\\out.txt.kptmp")), "mine");
    EXPECT_EQ(content(MessHostPath(u"\\out.txt.kptmp1")), "mine too");
    EXPECT_EQ(content(MessHostPath(u"\\out.txt.kptmp2")), "<none>");

    /* The attachment's data that cannot be opened or read: 0, with the store's error. */
    for (const char *pszCall : {"IAttach::OpenProperty", "IStream::Read"}) {
        SCOPED_TRACE(pszCall);
        m_mapi.Reset();
        m_mapi.FailCall(pszCall, 1, MAPI_E_NOT_ENOUGH_MEMORY, nullptr, 0);
        CXSharedString buffer;
        CXError failed;
        EXPECT_EQ(m_pApi->SaveAttachmentToBuffer(&m.rec, u"b.txt", &buffer, 0, &failed), 0);
        EXPECT_EQ(failed.GetErrorId(), MAPI_FAILED);
        EXPECT_EQ(failed.GetSystemCode(), static_cast<DWORD>(MAPI_E_NOT_ENOUGH_MEMORY));
        buffer.Release();
    }
}

/* ---- Folder names the listing cannot carry ---------------------------------------------------- */

TEST_F(ItemIntegrityComponent, AFolderNameThatWouldReadAsAnotherPathIsLeftOutOfTheListing)
{
    Rows r;
    Open(StandardStore(r));
    /* Another program names the folder Other so that its line would read as other lines, other
     * kinds or another folder's path. */
    const std::string kListed = "S\t1\r\nS\\Inbox\t3\r\nS\\Outbox\t4\r\nS\\Deleted\t5\r\nS\\Sent\t10\r\nS\\Drafts\t6\r\n"
                                "S\\Contacts\t9\r\nS\\Calendar\t8\r\nS\\Tasks\t7";
    struct Case {
        const char *pszSqlName; /* an SQL expression */
    } cases[] = {
        {"printf('x%sS\\Inbox', char(13, 10))"}, {"printf('Inbox%s3', char(9))"}, {"'Inbox\\Sub'"}, {"''"},
        {"printf('a%sb', char(10))"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszSqlName);
        Sql({std::string("UPDATE prop SET value = ") + c.pszSqlName + " WHERE object = ? AND tag = 805371935|" +
             Row(r.other)});
        CXSharedString folders;
        Own()->Reset();
        ASSERT_EQ(m_pApi->ListFolders(m_nId, &folders, 6), 1) << OwnText();
        EXPECT_EQ(Narrow(folders.pszGet()), kListed);
        folders.Release();
    }
}

/* ---- Deleting a message whose place cannot be read ------------------------------------------- */

TEST_F(ItemIntegrityComponent, ADeletionThatCannotTellWhereTheMessageLiesFails)
{
    Rows r;
    FixtureText f = StandardStore(r);
    Open(f);
    /* The message lies in deleted items, which is the current folder: a deletion is for good. */
    Sql({"UPDATE object SET parent = ? WHERE id = ?|" + Row(r.waste) + "|" + Row(r.m1)});
    ASSERT_EQ(m_pApi->SelectFolder(m_nId, u"S\\Deleted"), 1) << OwnText();
    /* The store cannot give the message's folder (its second GetProps, after the class check). */
    m_mapi.FailCall("IMessage::GetProps", 2, MAPI_E_BUSY, nullptr, 0);
    Own()->Reset();
    EXPECT_EQ(m_pApi->DeleteMessageById(m_nId, FixtureText::Wide(f.Hex(r.m1)).c_str(), 0), 0);
    EXPECT_EQ(Own()->GetErrorId(), MAPI_FAILED) << OwnText();
    EXPECT_EQ(Own()->GetSystemCode(), static_cast<DWORD>(MAPI_E_BUSY)) << OwnText();
    EXPECT_EQ(Sql({"SELECT parent FROM object WHERE id = ?|" + Row(r.m1)}), Row(r.waste) + "\n");
    /* Once it can, the message goes for good. */
    m_mapi.Reset();
    EXPECT_EQ(m_pApi->DeleteMessageById(m_nId, FixtureText::Wide(f.Hex(r.m1)).c_str(), 0), 1) << OwnText();
    EXPECT_EQ(Sql({"SELECT count(*) FROM object WHERE id = ?|" + Row(r.m1)}), "0\n");
}
