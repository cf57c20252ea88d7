/*
 * Sending and send/receive under a store file that fails or is killed at each of its file calls
 * (the walk of tests/common/FileFaultWalk.h): a send, and a send/receive that hands a submitted
 * message over and delivers a received one, each run by a child process of this program whose
 * store calls fail (ENOSPC, EIO) or kill it at the n-th create, write, fsync, truncate, unlink or
 * close.  After each point Python's sqlite3 judges the file: it passes its integrity check,
 * every object there before is still there, an answer of 1 has its effect and an answer of 0
 * none; then a clean run of the job finishes it: the message sent once, no draft or pending
 * message left, the outbox emptied, the received message in the inbox.
 */
#include "FileFaultWalk.h"
#include "MailRecord.h"
#include "MessFixture.h"
#include "MessItemHelpers.h"
#include "MessagingApi.h"
#include "PythonOracle.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <new>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

const char kWalkFixture[] = R"(
profile name=Outlook
store @S name=S default=1
folder @top name=Top role=subtree
folder @inbox in=@top name=Inbox class=IPF.Note role=inbox
message @m1 class=IPM.Note subject=kept
folder @outbox in=@top name=Outbox class=IPF.Note role=outbox
folder @sent in=@top name="Sent Items" class=IPF.Note role=sent
folder @drafts in=@top name=Drafts class=IPF.Note role=drafts
folder @queue in=@top name=Queue class=IPF.KpIncoming
message @in1 class=IPM.Note subject=incoming
status @spooler 0x3E030003=37
)";

/* The store as the judge sees it, one "key value" a line: the integrity check, the objects'
 * ids, the messages of each folder, the messages of subject "walk" in the outbox, those still
 * marked unsent, and the pending marks. */
const char kJudge[] = R"PY(
import sqlite3, sys
db = sqlite3.connect(open(sys.argv[1]).read().strip())
q = lambda sql, *a: db.execute(sql, a).fetchall()
print('integrity', q('PRAGMA integrity_check')[0][0])
print('ids', ','.join(str(r[0]) for r in q('SELECT id FROM object ORDER BY id')))
def folder(label):
    return q('SELECT id FROM object WHERE label = ?', label)[0][0]
for label in ('inbox', 'outbox', 'sent', 'drafts', 'queue'):
    print(label, q('SELECT count(*) FROM object WHERE kind = 5 AND parent = ?', folder(label))[0][0])
print('walk', q("SELECT count(*) FROM object o JOIN prop p ON p.object = o.id WHERE o.parent = ? AND "
                "p.tag = 3604511 AND p.value = 'walk'", folder('outbox'))[0][0])
print('unsent', q('SELECT count(*) FROM object o JOIN prop p ON p.object = o.id WHERE o.kind = 5 AND '
                  'p.tag = 235339779 AND (p.value & 8) != 0')[0][0])
has = q("SELECT count(*) FROM sqlite_master WHERE name = 'pending'")[0][0]
print('pending', q('SELECT count(*) FROM pending')[0][0] if has else 0)
)PY";

class MailFaultWalkTest : public MessFixture {
protected:
    /* One send or send/receive through the component on the store of the walk's root; its
     * answer goes to the answer file. */
    static bool bDriver() { return std::getenv("KP_MESS_WALK_ANSWER") != nullptr; }

    /* The two walks run their drivers at once under a parallel test run, and many a driver is
     * killed before it can sweep its roots: each walk's drivers lay their fixtures' roots under
     * names of the walk's own, laid again by the next driver (they then work on the walk's root). */
    static std::string DriverRootName(const std::string &name)
    {
        const char *pszOp = std::getenv("KP_MESS_WALK_OP");
        return name + "-walk-" + (pszOp ? pszOp : "");
    }
    static void SetUpTestSuite()
    {
        if (!bDriver()) {
            MessFixture::SetUpTestSuite();
            return;
        }
        ASSERT_TRUE(MessMakeRoot(DriverRootName("vm")));
        VmFixture::SetUpTestSuite();
    }
    std::string RootName() const override
    {
        return bDriver() ? DriverRootName(MessTestName()) : MessTestName();
    }

    std::map<std::string, std::string> Judge()
    {
        std::string out;
        EXPECT_TRUE(kptest::RunPython(kJudge, MessHostPath(u"\\Windows\\CeMapi.db"), out)) << out;
        std::map<std::string, std::string> state;
        std::istringstream lines(out);
        std::string key, value;
        while (lines >> key >> value)
            state[key] = value;
        return state;
    }

    /* The store of a fresh point: the fixture, and for a send/receive a message submitted. */
    void Prepare(const std::string &op)
    {
        ASSERT_TRUE(Fixture(kWalkFixture));
        if (op != "flush")
            return;
        CXMessagingApi *pApi = CXMessagingApi::Create();
        ASSERT_NE(pApi, nullptr);
        pApi->AddRef();
        CXError caller(&gstComponentDesc);
        int nId = static_cast<int>(pApi->OpenSession(u"", 0, &caller));
        ASSERT_NE(nId, 0);
        ASSERT_EQ(Send(pApi, nId, u"queued", &caller), 1);
        EXPECT_EQ(pApi->CloseSession(nId, &caller), 1);
        pApi->Release();
    }

    static int Send(CXMessagingApi *pApi, int nId, const WCHAR *pszSubject, CXError *pCaller)
    {
        STMailRecord rec;
        std::memset(&rec, 0, sizeof(rec));
        for (STVmHandleArray *p : {&rec.attachmentNames, &rec.contentIds, &rec.to, &rec.cc, &rec.bcc})
            new (p) CXStringHandleArray();
        MailArray(rec.to).AppendText(u"a@x.org");
        rec.nTo = 1;
        MailHandle(rec.hSubject).SetText(pszSubject);
        MailHandle(rec.hBody).SetText(u"body");
        int nResult = pApi->SendMessage(nId, &rec, pCaller);
        for (STVmHandleArray *p : {&rec.attachmentNames, &rec.contentIds, &rec.to, &rec.cc, &rec.bcc})
            MailArray(*p).~CXStringHandleArray();
        for (void **pp : {&rec.hSenderName, &rec.hSenderAddress, &rec.hDeliveryText, &rec.hSubject, &rec.hBody,
                          &rec.hHtmlBody, &rec.hInternetId, &rec.hBody8, &rec.hEntryIdText})
            MailHandle(*pp).Release();
        return nResult;
    }

    /* The driver's run on this test's root: its answer ("1", "0", or "" when it was killed). */
    std::string Drive(const std::string &op, const kptest::FaultPoint *pPoint, const std::string &log = "")
    {
        const std::string answer = m_root + ".answer";
        unlink(answer.c_str());
        kptest::RunDriver("MailFaultWalkTest.WalkDriver",
                          {"KP_MESS_WALK_ANSWER=" + answer, "KP_MESS_WALK_ROOT=" + m_root, "KP_MESS_WALK_OP=" + op},
                          m_root + "/Windows", pPoint, KP_FAULT_LIBRARY, log);
        std::ifstream in(answer);
        std::string text;
        in >> text;
        return text;
    }

    void Walk(const std::string &op, long nStep)
    {
        char sz[4096];
        ASSERT_NE(KpCtl_GetDeviceRoot(sz, sizeof sz), 0u);
        m_root = sz;
        Prepare(op);
        const std::string log = m_root + ".calls";
        unlink(log.c_str());
        ASSERT_EQ(Drive(op, nullptr, log), "1") << "the clean run";
        const std::vector<kptest::FaultPoint> points = kptest::FaultWalkPoints(
            kptest::FaultWalkCounts(log), {"create", "write", "fsync", "truncate", "unlink", "close"}, nStep);
        ASSERT_FALSE(points.empty());
        std::cout << "[ walk     ] " << op << ": " << points.size() << " points (" << kptest::FaultWalkSizes(points)
                  << ")" << std::endl;
        for (const kptest::FaultPoint &point : points) {
            SCOPED_TRACE(op + ": " + point.Name());
            Prepare(op);
            std::map<std::string, std::string> before = Judge();
            const std::string answer = Drive(op, &point);
            std::map<std::string, std::string> after = Judge();
            EXPECT_EQ(after["integrity"], "ok");
            EXPECT_TRUE(bKeeps(before["ids"], after["ids"])) << before["ids"] << " / " << after["ids"];
            if (point.action == "fail") {
                EXPECT_TRUE(answer == "0" || answer == "1") << "no answer from a run that was not killed";
            }
            if (op == "send") {
                /* A run killed after its message went in never learnt it; one that answered
                 * did, and said so. */
                if (!answer.empty()) {
                    EXPECT_EQ(after["walk"], answer == "1" ? "1" : "0") << "answered " << answer;
                }
                if (after["walk"] == "0") {
                    EXPECT_EQ(Drive(op, nullptr), "1") << "the clean rerun";
                }
            } else {
                if (answer == "1") {
                    EXPECT_EQ(after["outbox"], "0") << "a send/receive answered done";
                }
                EXPECT_EQ(Drive(op, nullptr), "1") << "the clean rerun";
            }
            /* The job is finished: one message sent, nothing half made left. */
            after = Judge();
            EXPECT_EQ(after["integrity"], "ok");
            EXPECT_EQ(after["drafts"], "0");
            EXPECT_EQ(after["pending"], "0");
            EXPECT_EQ(after["unsent"], op == "send" ? "1" : "0");
            if (op == "send") {
                EXPECT_EQ(after["walk"], "1");
            } else {
                EXPECT_EQ(after["outbox"], "0") << "a message left in the outbox";
                EXPECT_EQ(after["sent"], "1");
                EXPECT_EQ(after["queue"], "0");
                EXPECT_EQ(after["inbox"], "2");
            }
        }
    }

    /* Whether every id of the first list is in the second. */
    static bool bKeeps(const std::string &before, const std::string &after)
    {
        std::set<std::string> kept;
        std::istringstream a(after), b(before);
        std::string id;
        while (std::getline(a, id, ','))
            kept.insert(id);
        while (std::getline(b, id, ','))
            if (!kept.count(id))
                return false;
        return true;
    }

    std::string m_root;
};

} // namespace

TEST_F(MailFaultWalkTest, WalkDriver)
{
    if (!bDriver())
        GTEST_SKIP() << "run by the walks";
    ASSERT_TRUE(KpCtl_SetDeviceRoot(std::getenv("KP_MESS_WALK_ROOT")));
    const std::string op = std::getenv("KP_MESS_WALK_OP") ? std::getenv("KP_MESS_WALK_OP") : "";
    CXMessagingApi *pApi = CXMessagingApi::Create();
    ASSERT_NE(pApi, nullptr);
    pApi->AddRef();
    CXError caller(&gstComponentDesc);
    int nId = static_cast<int>(pApi->OpenSession(u"", 0, &caller));
    int nResult = 0;
    if (nId && op == "send")
        nResult = Send(pApi, nId, u"walk", &caller);
    else if (nId && op == "flush")
        nResult = pApi->SendReceive(nId);
    if (nId)
        pApi->CloseSession(nId, &caller);
    pApi->Release();
    std::ofstream(std::getenv("KP_MESS_WALK_ANSWER")) << nResult << "\n";
}

/* CI walks every tenth call of each kind (and the first and last); KP_IO_WALK=whole every one. */
TEST_F(MailFaultWalkTest, ASendCutAtAnyStoreCallIsAnsweredAndFinishedByARerun)
{
    if (bDriver())
        GTEST_SKIP();
    Walk("send", 10);
}

TEST_F(MailFaultWalkTest, ASendReceiveCutAtAnyStoreCallLeavesNoMailInTheOutboxForGood)
{
    if (bDriver())
        GTEST_SKIP();
    Walk("flush", 10);
}
