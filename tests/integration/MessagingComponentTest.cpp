/*
 * kp180mess.dll as the virtual machine meets it: loaded and started through the stand-in
 * machine, described by InfoComposante, its proxies handed out by pQueryProxy and called slot
 * by slot, its sessions opened on the messaging stand-in of a device root of the test's own.
 * The machine does not link the support library: the test makes its own error objects and mail
 * records to hand in as a caller's.  What a sent message left in the store file is read back
 * with Python's sqlite3.
 */
#include "Error.h"
#include "MessTestRoot.h"
#include "PathSplit.h"
#include "VmServices.h"
#include "../common/PythonOracle.h"
#include "kpmapictl.h"
#include "kpvmctl.h"
#include "vmcomponent.h"
#include "vmmessaging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <unistd.h>
#include <vector>

namespace {

class MessagingComponentTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The root has to exist before the machine is loaded from it; the process id keeps suites
        // that run side by side apart.
        ASSERT_TRUE(MessMakeRoot("itest-vm-" + std::to_string(getpid())));
        ASSERT_TRUE(gVm.Load());
    }

    void SetUp() override
    {
        ASSERT_TRUE(MessMakeRoot("itest-" + MessTestName()));
        // gVm outlives the single test, so what the test before left in it is cleared before the
        // component is loaded.
        gVm.Reset();
        ASSERT_TRUE(m_mapi.Load());
        m_mapi.Reset();
        m_hComp = gVm.LoadComponent(u"\\Windows\\kp180mess.dll");
        ASSERT_NE(m_hComp, nullptr);
        m_pfnInfo = reinterpret_cast<PFN_INFOCOMPOSANTE>(GetProcAddressA(m_hComp, "InfoComposante"));
        m_pfnQuery = reinterpret_cast<PFN_QUERYPROXY>(GetProcAddressA(m_hComp, "pQueryProxy"));
        // The tests call both pointers without a further check, so a missing export has to stop
        // the test here.
        ASSERT_TRUE(m_pfnInfo && m_pfnQuery);
    }

    void TearDown() override
    {
        // Null when SetUp stopped early or when the test freed the component itself; freeing it
        // twice is avoided that way.
        if (m_hComp)
            gVm.FreeComponent(m_hComp);
        // Counted after the component is gone, so references it held are given back by then, and
        // before Unload, since the library has to answer.
        EXPECT_EQ(m_mapi.LiveObjects(), 0);
        EXPECT_EQ(m_mapi.LiveBlocks(), 0);
        m_mapi.Unload();
    }

    std::vector<int> ExecutionCodes()
    {
        STVmExecutionCall calls[64];
        // The returned count may be larger than the array, so the loop stops at 64 as well.
        int n = gVm.GetExecutionLog(calls, 64);
        std::vector<int> codes;
        for (int i = 0; i < n && i < 64; ++i)
            codes.push_back(calls[i].nCode);
        return codes;
    }

    static KpVmControl gVm;
    KpMapiControl m_mapi;
    // Null also means already freed: a test that calls FreeComponent itself must set it back to
    // null for TearDown.
    HMODULE m_hComp = nullptr;
    PFN_INFOCOMPOSANTE m_pfnInfo = nullptr;
    PFN_QUERYPROXY m_pfnQuery = nullptr;
};

KpVmControl MessagingComponentTest::gVm;

const STElementRow *Rows(PFN_INFOCOMPOSANTE pfn, unsigned uSelector)
{
    // The export returns an integer that is the address of the first row here; rows are then
    // indexed from 0.
    return reinterpret_cast<const STElementRow *>(pfn(uSelector, 0));
}

std::vector<DWORD> Codes(const STPrototypeRecord &proto)
{
    std::vector<DWORD> codes;
    // The codes end with a zero, which is not copied. An empty list gives an empty vector, but the
    // pointer itself must not be null.
    for (const DWORD *p = proto.pTypeCodes; *p; ++p)
        codes.push_back(*p);
    return codes;
}

} // namespace

// Compares the answers of InfoComposante with fixed values: plain numbers first, then strings,
// then single rows of the constant, type and function tables.
TEST_F(MessagingComponentTest, InfoComposanteAnswersAndRows)
{
    struct Case {
        unsigned uSelector;
        int nIndex;
        // INT_PTR, because the same export returns numbers for some selectors and addresses for
        // others.
        INT_PTR nExpected;
    };
    // Selector, index and expected answer. The answers to 1, 2 and 34 (52, 83 and 37) come back
    // from the component proxy in the next test; the selectors from 7 on in the last group must
    // answer 0.
    const Case cases[] = {{0, 0, 12},  {1, 0, 52}, {2, 0, 83}, {3, 0, 1},  {24, 0, 16}, {26, 0, 8},
                          {34, 0, 37}, {41, 0, 1798}, {7, 0, 0}, {13, 0, 0}, {29, 0, 0}, {31, 0, 0},
                          {35, 0, 0},  {77, 0, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(m_pfnInfo(c.uSelector, c.nIndex), c.nExpected) << c.uSelector;
    // These selectors must answer an empty string and not null, whatever the index. The null check
    // comes first because the next line reads through the pointer.
    for (unsigned uSelector : {4u, 39u}) {
        for (int i = 0; i < 3; ++i) {
            const WCHAR *psz = reinterpret_cast<const WCHAR *>(m_pfnInfo(uSelector, i));
            ASSERT_NE(psz, nullptr) << uSelector << "/" << i;
            EXPECT_EQ(psz[0], 0);
        }
    }
    ASSERT_NE(m_pfnInfo(40, 0), 0);

    const STElementRow *pConstants = Rows(m_pfnInfo, 23);
    // Constants are not numbered by position: index 4 holds number 0x2A.
    const STElementRow &k2A = pConstants[4];
    EXPECT_EQ(k2A.dwNumber, 0x2Au);
    // Compared as one vector, so a failure prints the whole row and not just the first field that
    // differs.
    EXPECT_EQ(std::vector<DWORD>({k2A.dwValue, k2A.dwZero8, k2A.dwZero12, k2A.dwFlags, k2A.dwWord20, k2A.dwWord24,
                                  static_cast<DWORD>(k2A.uLast)}),
              std::vector<DWORD>({1126, 0, 0, 0x03200610u, 0, 11, 0x834}));
    const STElementRow *pTypes = Rows(m_pfnInfo, 25);
    EXPECT_EQ(pTypes[2].dwFlags, 0x03200211u);
    EXPECT_EQ(pTypes[2].dwWord24, 0x79340003u);

    const STElementRow *pFunctions = Rows(m_pfnInfo, 33);
    // Functions are numbered from 1 without a gap up to here, so function 7 is at index 6.
    const STElementRow &f7 = pFunctions[6];
    EXPECT_EQ(f7.dwNumber, 7u);
    EXPECT_EQ(f7.dwWord24, 0x03340006u);
    EXPECT_EQ(f7.dwWord20, 1u);
    EXPECT_EQ(Codes(f7.pPrototypes[0]), std::vector<DWORD>({31, 8, 131}));
    EXPECT_EQ(Codes(f7.pPrototypes[1]), std::vector<DWORD>({31, 8, 131, 8}));
    EXPECT_EQ(Codes(f7.pPrototypes[2]), std::vector<DWORD>({1, 8, 131, 100}));
    // The count is one less than the number of codes: {1, 8, 131, 100} has four codes and three
    // parameters, and function 35 below has one code and none.
    EXPECT_EQ(f7.pPrototypes[2].dwParameterCount, 3u);
    const STElementRow &f26 = pFunctions[25];
    EXPECT_EQ(f26.dwFlags, 0xC3628601u);
    EXPECT_EQ(f26.dwWord24, 0x01340007u);
    // Compares addresses: functions 26 and 8 must share one prototype array, not have equal
    // copies.
    EXPECT_EQ(f26.pPrototypes, pFunctions[7].pPrototypes);
    // n is the function number, so the rows read are 20, 21 and 36.
    for (int n : {21, 22, 37})
        EXPECT_EQ(pFunctions[n - 1].pPrototypes[0].dwParameterCount, 0x83u) << n;
    EXPECT_EQ(Codes(pFunctions[34].pPrototypes[0]), std::vector<DWORD>({8}));
    EXPECT_EQ(pFunctions[34].pPrototypes[0].dwParameterCount, 0u);
}

// An unknown identifier gives null, PROXY_MESSAGING gives a new object at each query, and
// PROXY_COMPONENT gives an object that repeats the answers of InfoComposante.
TEST_F(MessagingComponentTest, ProxiesByIdentifier)
{
    ASSERT_NE(gVm.Start(m_hComp, 18, 0, 0, TRUE), 0);
    EXPECT_EQ(m_pfnQuery(521), nullptr);
    EXPECT_EQ(m_pfnQuery(0), nullptr);
    auto *pFirst = static_cast<IXMessagingApi *>(m_pfnQuery(PROXY_MESSAGING));
    auto *pSecond = static_cast<IXMessagingApi *>(m_pfnQuery(PROXY_MESSAGING));
    ASSERT_TRUE(pFirst && pSecond);
    // Two queries must not hand out one shared object, which is why each gets its own AddRef and
    // Release.
    EXPECT_NE(pFirst, pSecond);
    pFirst->AddRef();
    pSecond->AddRef();
    EXPECT_EQ(pFirst->ComponentNumber(), 52u);
    pFirst->Release();
    pSecond->Release();

    auto *pProxy = static_cast<IXMessComponentProxy *>(m_pfnQuery(PROXY_COMPONENT));
    ASSERT_NE(pProxy, nullptr);
    // A braced list is evaluated from left to right, so the slots are called in the order written.
    EXPECT_EQ(std::vector<DWORD>({pProxy->Slot0(), pProxy->Slot1(), pProxy->ComponentNumber(),
                                  pProxy->ComponentNumber2(), pProxy->ElementBound(), pProxy->Slot11()}),
              std::vector<DWORD>({7, 2, 52, 52, 83, 1}));
    // The same selectors as in the first test, now asked through the proxy instead of the export.
    EXPECT_EQ(pProxy->Info(34, 0), 37);
    EXPECT_EQ(pProxy->Info(1, 0), 52);
    EXPECT_EQ(pProxy->Slot28(0, 0), 1);
    EXPECT_EQ(pProxy->Forward28(0, 0), 1);
    pProxy->Slot29(0, 0);
    EXPECT_EQ(pProxy->Error()->GetState(), ERROR_STATE_CLEAR);
    // This proxy is ended by Destroy, while the messaging objects above are ended by Release.
    EXPECT_EQ(pProxy->Destroy(), 0);
    gVm.Send(m_hComp, EXECUTION_STOP, 0, 0);
}

// Two starts and one stop leave the component started once, which shows when it is unloaded.
TEST_F(MessagingComponentTest, StartsCountAndTheLastStopEnds)
{
    ASSERT_NE(gVm.Start(m_hComp, 18, 0, 0, TRUE), 0);
    ASSERT_NE(gVm.Start(m_hComp, 18, 0, 0, TRUE), 0);
    EXPECT_EQ(gVm.Send(m_hComp, EXECUTION_STOP, 0, 0), 1);
    /* Still started: unloading now owes the machine its notice, once. */
    gVm.ClearLogs();
    // Freed inside the test, because the notice is sent during the unload and the log has to be
    // read after it.
    ASSERT_TRUE(gVm.FreeComponent(m_hComp));
    m_hComp = nullptr;
    std::vector<int> codes = ExecutionCodes();
    // Exactly one notice is expected, although the component was started twice.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), static_cast<int>(EXECUTION_COMPONENT_UNLOADED)), 1);
}

// The counterpart of the test before: with a second stop the starts are balanced, and the same
// unload must send no notice.
TEST_F(MessagingComponentTest, MatchingStopsOweNoUnloadNotice)
{
    ASSERT_NE(gVm.Start(m_hComp, 18, 0, 0, TRUE), 0);
    ASSERT_NE(gVm.Start(m_hComp, 18, 0, 0, TRUE), 0);
    gVm.Send(m_hComp, EXECUTION_STOP, 0, 0);
    gVm.Send(m_hComp, EXECUTION_STOP, 0, 0);
    // Empties the log after the stops, so that the count below covers the unload alone.
    gVm.ClearLogs();
    ASSERT_TRUE(gVm.FreeComponent(m_hComp));
    m_hComp = nullptr;
    std::vector<int> codes = ExecutionCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), static_cast<int>(EXECUTION_COMPONENT_UNLOADED)), 0);
}

TEST_F(MessagingComponentTest, ZeroModuleHandleStillStarts)
{
    // Built by hand and sent as it is, since gVm.Start is given the component's handle and this
    // test needs a null one in the second member.
    STExecutionStart start = {18, nullptr, 0, 0, nullptr};
    EXPECT_EQ(gVm.Send(m_hComp, EXECUTION_START, reinterpret_cast<INT_PTR>(&start), 0), 1);
    EXPECT_EQ(gVm.Send(m_hComp, EXECUTION_STOP, 0, 0), 1);
}

// Opens a session, reads its names, then provokes an error to see how it is reported in the
// caller's own error object.
TEST_F(MessagingComponentTest, SessionsThroughTheInterfaceObject)
{
    char szReason[128];
    ASSERT_TRUE(m_mapi.LoadFixture("profile name=Device\nstore name=Main\nfolder name=Inbox role=inbox\n"
                                   "folder name=Tasks role=tasks\n",
                                   szReason, sizeof szReason))
        << szReason;
    ASSERT_NE(gVm.Start(m_hComp, 18, 0, 0, TRUE), 0);
    auto *pApi = static_cast<IXMessagingApi *>(m_pfnQuery(PROXY_MESSAGING));
    ASSERT_NE(pApi, nullptr);
    pApi->AddRef();
    CXError caller;
    // The identifier doubles as the result: 0 means that no session was opened.
    INT_PTR nId = pApi->OpenSession(u"Main", 0, &caller);
    ASSERT_NE(nId, 0);
    EXPECT_EQ(std::u16string(pApi->ProfileName(static_cast<int>(nId))), u"Device");
    EXPECT_EQ(std::u16string(pApi->AccountName(static_cast<int>(nId))), u"Main");
    // One above the open identifier names no session, so the call must fail on that before it
    // would need the mail record, which is null.
    EXPECT_EQ(pApi->SendMessage(static_cast<int>(nId) + 1, nullptr, &caller), 0);
    EXPECT_EQ(caller.GetErrorId(), 520058u);
    EXPECT_EQ(caller.GetState(), ERROR_STATE_ERROR);
    ASSERT_EQ(caller.GetMessageIdCount(), 1);
    // The failure carries one message number next to the error number, and names the component as
    // its source.
    EXPECT_EQ(caller.GetMessageId(0), 1572u);
    EXPECT_EQ(std::u16string(caller.GetModuleName()), u"KP180MESS.DLL");
    // Closing must work although the error object still holds the failure from above.
    EXPECT_EQ(pApi->CloseSession(static_cast<int>(nId), &caller), 1);
    pApi->Release();
    gVm.Send(m_hComp, EXECUTION_STOP, 0, 0);
}

TEST_F(MessagingComponentTest, DecoyInTheProgramFolderIsNotLoaded)
{
    /* A file named like the messaging library, in the running program's folder, must not be
     * what the component loads: it is not even a library. */
    std::string decoy = MessHostPath(u"\\Program Files\\App\\CeMapi.dll");
    // The new device root does not have the App folder yet, and fopen does not create folders.
    std::filesystem::create_directories(std::filesystem::path(decoy).parent_path());
    {
        FILE *f = fopen(decoy.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs("not a library", f);
        // Closed here so that the text is on disk before the component looks for its library.
        fclose(f);
    }
    // Makes App the running program's folder, which puts the decoy next to the program. It has to
    // be set before the component starts and loads the messaging library.
    ASSERT_TRUE(KpCtl_SetProgramPath(u"\\Program Files\\App\\App.exe"));
    char szReason[128];
    ASSERT_TRUE(m_mapi.LoadFixture("store name=Main\nfolder name=Inbox role=inbox\n", szReason, sizeof szReason));
    ASSERT_NE(gVm.Start(m_hComp, 18, 0, 0, TRUE), 0);
    auto *pApi = static_cast<IXMessagingApi *>(m_pfnQuery(PROXY_MESSAGING));
    ASSERT_NE(pApi, nullptr);
    pApi->AddRef();
    CXError caller;
    EXPECT_EQ(pApi->InitMapi(&caller), 1);
    EXPECT_EQ(caller.GetState(), ERROR_STATE_CLEAR);
    /* The stand-in that answered is the one whose log the test reads. */
    char szLog[256] = "";
    m_mapi.GetCallLog(szLog, sizeof szLog);
    EXPECT_NE(std::string(szLog).find("MAPIInitialize(null)"), std::string::npos);
    pApi->Release();
    gVm.Send(m_hComp, EXECUTION_STOP, 0, 0);
    // Takes the path back, so that App does not remain the program folder for later tests in this
    // process.
    KpCtl_SetProgramPath(nullptr);
}

// Follows one current folder through counting, creating, selecting and deleting; the calls build
// on each other, so their order matters.
TEST_F(MessagingComponentTest, FolderSlotsWorkOnTheStandInStore)
{
    char szReason[128];
    // The inbox gets two notes and an appointment. An @ name labels a folder so that a later in=
    // can place another one below it.
    ASSERT_TRUE(m_mapi.LoadFixture("profile name=Device\nstore name=Main\nfolder @top name=Top role=subtree\n"
                                   "folder @inbox in=@top name=Inbox role=inbox\nmessage class=IPM.Note\n"
                                   "message class=IPM.Note\nmessage class=IPM.Appointment\n"
                                   "folder @waste in=@top name=Deleted role=wastebasket\n",
                                   szReason, sizeof szReason))
        << szReason;
    ASSERT_NE(gVm.Start(m_hComp, 18, 0, 0, TRUE), 0);
    auto *pApi = static_cast<IXMessagingApi *>(m_pfnQuery(PROXY_MESSAGING));
    ASSERT_NE(pApi, nullptr);
    pApi->AddRef();
    CXError caller;
    int nId = static_cast<int>(pApi->OpenSession(u"Main", 0, &caller));
    ASSERT_NE(nId, 0);
    DWORD dwCount = 0;
    EXPECT_EQ(pApi->CountMessages(nId, &dwCount), 1); /* slot 51 on the inbox */
    // Three messages are in the inbox, but the appointment is not counted.
    EXPECT_EQ(dwCount, 2u);
    // Neither Work nor 2026 exists yet, so one call has to create both levels.
    EXPECT_EQ(pApi->CreateFolderPath(nId, u"Main\\Work\\2026"), 1); /* slot 48 */
    // Finds the folder in spite of the different case and the trailing backslash.
    EXPECT_EQ(pApi->SelectFolder(nId, u"main\\WORK\\2026\\"), 1);  /* slot 46 */
    EXPECT_EQ(pApi->CountMessages(nId, &dwCount), 1);
    // The variable still held 2, so this also shows that the count is written when it is zero.
    EXPECT_EQ(dwCount, 0u);
    EXPECT_EQ(pApi->SelectFolder(nId, u"Main\\Nowhere"), 0);
    // SelectFolder takes no error object from the caller, so its failure is read from the
    // interface's own one.
    EXPECT_EQ(pApi->OwnError()->GetErrorId(), 520040u);
    EXPECT_EQ(pApi->DeleteFolder(nId, u"Main\\Work", 0), 1);               /* slot 49: into Deleted */
    // The subfolder is still found below Work, so the folder was moved with its contents and not
    // erased.
    EXPECT_EQ(pApi->SelectFolder(nId, u"Main\\Deleted\\Work\\2026"), 1);
    EXPECT_EQ(pApi->SendReceive(nId), 0); /* slot 53: this store has no spooler */
    EXPECT_EQ(pApi->CloseSession(nId, &caller), 1);
    pApi->Release();
    gVm.Send(m_hComp, EXECUTION_STOP, 0, 0);
}

namespace {

/* The record as the machine lays it out: zeroed, its arrays made in place. */
struct MachineMailRecord {
    MachineMailRecord()
    {
        // Must come before the arrays are made; clearing afterwards would wipe the objects just
        // constructed.
        std::memset(&rec, 0, sizeof(rec));
        // The record has plain STVmHandleArray fields, so the string arrays are built in their
        // storage by placement new. This needs both types to have the same size and layout.
        for (STVmHandleArray *p : {&rec.attachmentNames, &rec.contentIds, &rec.to, &rec.cc, &rec.bcc})
            new (p) CXStringHandleArray();
    }
    ~MachineMailRecord()
    {
        // What was made by placement new is not destroyed automatically, so the destructors are
        // called by hand for the same five arrays.
        for (STVmHandleArray *p : {&rec.attachmentNames, &rec.contentIds, &rec.to, &rec.cc, &rec.bcc})
            reinterpret_cast<CXStringHandleArray *>(p)->~CXStringHandleArray();
        // The string fields are bare pointers, released one by one here. A string field added to
        // the record has to be added to this list too, or its text leaks.
        for (void **pp : {&rec.hSenderName, &rec.hSenderAddress, &rec.hDeliveryText, &rec.hSubject, &rec.hBody,
                          &rec.hHtmlBody, &rec.hInternetId, &rec.hBody8, &rec.hEntryIdText})
            Slot(*pp).Release();
    }
    // Treats the pointer field itself as a string object, which holds only while CXSharedString
    // consists of exactly one pointer.
    static CXSharedString &Slot(void *&p) { return *reinterpret_cast<CXSharedString *>(&p); }
    CXStringHandleArray &Array(STVmHandleArray &a) { return *reinterpret_cast<CXStringHandleArray *>(&a); }
    // A string that was not set gives a null pointer, which a std::u16string must not be built
    // from.
    std::u16string Text(void *&p) { return Slot(p).pszGet() ? Slot(p).pszGet() : u""; }
    // Owns the strings and arrays in it. Do not copy this struct: both copies would release the
    // same handles.
    STMailRecord rec;
};

std::string Narrow(const WCHAR *psz)
{
    std::string out;
    // Characters outside ASCII become "?", which is enough for the failure message this is used
    // in. A null pointer gives an empty string.
    for (; psz && *psz; ++psz)
        out += static_cast<char>(*psz < 128 ? *psz : '?');
    return out;
}

/* What Python's sqlite3 finds in the store file (input: its path, then the message's row
 * number): the message's class, flags, status, subject and body, then each recipient and
 * attachment. */
const char kStoreReader[] = R"(
import sqlite3, sys
path, row = open(sys.argv[1]).read().split("\n")
db = sqlite3.connect(path)
mid = int(row)
def props(o):
    return {(t & 0xFFFFFFFF): v for t, v in db.execute("SELECT tag, value FROM prop WHERE object=?", (mid if o is None else o,))}
p = props(None)
print(p.get(0x001A001F), p.get(0x0E070003), hex(p.get(0x0E170003) or 0), p.get(0x0037001F), p.get(0x1000001F))
for (r,) in db.execute("SELECT id FROM object WHERE parent=? AND kind=6 ORDER BY id", (mid,)):
    q = props(r)
    print("to", q.get(0x0C150003), q.get(0x3002001F), q.get(0x3003001F), q.get(0x3001001F))
for (a,) in db.execute("SELECT id FROM object WHERE parent=? AND kind=7 ORDER BY id", (mid,)):
    q = props(a)
    print("att", q.get(0x37050003), q.get(0x3704001F), q.get(0x0E200003), bytes(q.get(0x37010102)).decode())
)";

} // namespace

// Takes one message through reading and saving, then another through sending, a look into the
// store file, and delivery.
TEST_F(MessagingComponentTest, MailIsReadSavedSentAndDelivered)
{
    char szReason[128];
    // The attachment's bytes 6E6F7465 spell "note", which the saved file must contain. The status
    // line is missing from the folder test's fixture, where SendReceive answers 0.
    ASSERT_TRUE(m_mapi.LoadFixture("profile name=Device\nstore name=Main\nfolder @top name=Top role=subtree\n"
                                   "folder @inbox in=@top name=Inbox class=IPF.Note role=inbox\n"
                                   "message class=IPM.Note subject=Hi 0x0C1A001F=Ann\n"
                                   "attachment 0x3704001F=n.txt 0x37010102=6E6F7465\n"
                                   "folder @outbox in=@top name=Outbox role=outbox\n"
                                   "folder @sent in=@top name=\"Sent Items\" role=sent\n"
                                   "folder @drafts in=@top name=Drafts role=drafts\n"
                                   "status 0x3E030003=37\n",
                                   szReason, sizeof szReason))
        << szReason;
    ASSERT_NE(gVm.Start(m_hComp, 18, 0, 0, TRUE), 0);
    /* The test stands for the machine: its strings come from the machine's allocator. */
    SetStringAllocator(reinterpret_cast<IXStringAllocator *>(gVm.Execution(EXECUTION_GET_SERVICE,
                                                                            VMSERVICE_STRING_ALLOCATOR, 0)));
    auto *pApi = static_cast<IXMessagingApi *>(m_pfnQuery(PROXY_MESSAGING));
    ASSERT_NE(pApi, nullptr);
    pApi->AddRef();
    CXError caller;
    int nId = static_cast<int>(pApi->OpenSession(u"Main", 0, &caller));
    ASSERT_NE(nId, 0);
    {
        // The inner scope releases the record's strings while the component is still started.
        MachineMailRecord read;
        ASSERT_EQ(pApi->FirstMessageFull(nId, 0, &read.rec, 0, &caller), 1); /* slot 63 */
        EXPECT_EQ(read.rec.dwNoMessage, 0u);
        EXPECT_EQ(read.Text(read.rec.hSubject), u"Hi");
        EXPECT_EQ(read.Text(read.rec.hSenderName), u"Ann");
        ASSERT_EQ(read.rec.nAttachments, 1);
        // Picks the attachment by its name in the record just read. The target is the device path
        // \n.txt; the doubled backslash is not a line break.
        ASSERT_EQ(pApi->SaveAttachmentToFile(&read.rec, u"n.txt", u"\\n.txt", 0, &caller), 1); /* slot 15 */
        std::ifstream saved(MessHostPath(u"\\n.txt"), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "note");
    }
    {
        // The temporary stream is destroyed at the end of this statement, so the file is complete
        // before SendMessage reads it.
        std::ofstream(MessHostPath(u"\\r.txt"), std::ios::binary) << "report";
        MachineMailRecord out;
        out.Array(out.rec.to).AppendText(u"a@x.org");
        // The count is a field of its own beside the array, so the test has to set both, as the
        // machine would.
        out.rec.nTo = 1;
        out.Array(out.rec.bcc).AppendText(u"c@x.org");
        out.rec.nBcc = 1;
        MachineMailRecord::Slot(out.rec.hSubject).SetText(u"Report");
        MachineMailRecord::Slot(out.rec.hBody).SetText(u"See attached");
        // Given as a full device path; the store is expected to keep just the file name, r.txt.
        out.Array(out.rec.attachmentNames).AppendText(u"\\r.txt");
        out.rec.nAttachments = 1;
        // On success the call also fills hEntryIdText in the same record, which leads to the
        // stored message below.
        ASSERT_EQ(pApi->SendMessage(nId, &out.rec, &caller), 1) << Narrow(caller.GetMessageText()); /* slot 13 */
        std::u16string hex = out.Text(out.rec.hEntryIdText);
        // Sixteen bytes as hex digits. The size is asserted first because the next step starts
        // reading at digit 16.
        ASSERT_EQ(hex.size(), 32u);
        /* The row number is the identifier's last eight bytes. */
        long long nRow = std::stoll(std::string(hex.begin() + 16, hex.end()), nullptr, 16);
        std::string output;
        // Exactly one line break and none at the end, since the script splits the input into two
        // parts and a third would make it fail.
        std::string input = MessHostPath(u"\\Windows\\CeMapi.db") + "\n" + std::to_string(nRow);
        EXPECT_TRUE(kptest::RunPython(kStoreReader, input, output));
        // The script prints "to" for any recipient, and the number after it tells the kind: 1 for
        // the address put in to, 3 for the one in bcc. The attachment's 6 is the length of
        // "report".
        EXPECT_EQ(output, "IPM.Note 40 0x20000 Report See attached\n"
                          "to 1 SMTP a@x.org a@x.org\n"
                          "to 3 SMTP c@x.org c@x.org\n"
                          "att 1 r.txt 6 report\n");
    }
    EXPECT_EQ(pApi->SendReceive(nId), 1); /* slot 53: the spooler moves it into Sent Items */
    DWORD dwCount = 0;
    // Counting works on the selected folder, so Sent Items has to be selected first. It started
    // empty, so the one message in it is the one just sent.
    EXPECT_EQ(pApi->SelectFolder(nId, u"Main\\Sent Items"), 1);
    EXPECT_EQ(pApi->CountMessages(nId, &dwCount), 1);
    EXPECT_EQ(dwCount, 1u);
    EXPECT_EQ(pApi->CloseSession(nId, &caller), 1);
    pApi->Release();
    gVm.Send(m_hComp, EXECUTION_STOP, 0, 0);
}

namespace {

/* A contact record as the machine lays it out, with one e-mail array made in place. */
struct MachineContactRecord {
    MachineContactRecord()
    {
        std::memset(&rec, 0, sizeof(rec));
        // Built after the clearing, as in MachineMailRecord. The returned pointer is kept to reach
        // the array and to destroy it later.
        pEmails = new (&rec.emails) CXStringHandleArray();
    }
    ~MachineContactRecord()
    {
        pEmails->~CXStringHandleArray();
        // Walks the fields from hSurname to hWebPage like an array, so these must be adjacent
        // string pointers. A field of another type put between them would be released as a string.
        for (void **pp = &rec.hSurname; pp <= &rec.hWebPage; ++pp)
            MachineMailRecord::Slot(*pp).Release();
        // Lies outside the range walked above and needs its own release.
        MachineMailRecord::Slot(rec.hIdentifier).Release();
    }
    std::u16string Text(void *&p)
    {
        const WCHAR *psz = MachineMailRecord::Slot(p).pszGet();
        return psz ? psz : u"";
    }
    CXContactRecord rec;
    CXStringHandleArray *pEmails; /* the array made in place over rec.emails */
};

} // namespace

// Walks the contacts, changes the second one, then reads the change back by identifier and finds
// the first one by name.
TEST_F(MessagingComponentTest, ContactsAreWalkedWrittenAndFoundById)
{
    char szReason[128];
    // The distribution list sits between two contacts on purpose: the walk has to step over it.
    ASSERT_TRUE(m_mapi.LoadFixture("profile name=Device\nstore name=Main\nnamed set=Address id=0x8083\n"
                                   "folder @top name=Top role=subtree\n"
                                   "folder @inbox in=@top name=Inbox class=IPF.Note role=inbox\n"
                                   "folder @contacts in=@top name=Contacts class=IPF.Contact role=contacts\n"
                                   "message class=IPM.Contact 0x3A11001F=Lee 0x3A06001F=Ann\n"
                                   "message class=IPM.DistList name=Team\n"
                                   "message class=IPM.Contact 0x3A11001F=Day 0x3A06001F=Cy\n",
                                   szReason, sizeof szReason))
        << szReason;
    ASSERT_NE(gVm.Start(m_hComp, 18, 0, 0, TRUE), 0);
    // Done before the first record is made, because strings pass in both directions between the
    // test and the component and both sides must use one allocator.
    SetStringAllocator(reinterpret_cast<IXStringAllocator *>(gVm.Execution(EXECUTION_GET_SERVICE,
                                                                            VMSERVICE_STRING_ALLOCATOR, 0)));
    auto *pApi = static_cast<IXMessagingApi *>(m_pfnQuery(PROXY_MESSAGING));
    ASSERT_NE(pApi, nullptr);
    pApi->AddRef();
    CXError caller;
    int nId = static_cast<int>(pApi->OpenSession(u"Main", 0, &caller));
    ASSERT_NE(nId, 0);
    // Declared outside the blocks, as it has to outlive the record it is copied from.
    std::u16string idOfDay;
    {
        MachineContactRecord r;
        // The walking slots take a DWORD pointer but fill a whole contact record, hence the cast.
        ASSERT_EQ(pApi->ContactFirst(nId, reinterpret_cast<DWORD *>(&r.rec)), 1); /* slot 16 */
        EXPECT_EQ(r.Text(r.rec.hSurname), u"Lee");
        ASSERT_EQ(pApi->ContactNext(nId, reinterpret_cast<DWORD *>(&r.rec)), 1); /* slot 18: the list is passed */
        EXPECT_EQ(r.Text(r.rec.hSurname), u"Day");
        // The test does not set nEmails, yet the record read back below must report one address.
        r.pEmails->AppendText(u"cy@x.org");
        MachineMailRecord::Slot(r.rec.hTitle).SetText(u"Dr");
        // Writes through the record that the walk has just filled, so the contact Day is changed.
        ASSERT_EQ(pApi->ContactWrite(nId, &r.rec), 1); /* slot 24 */
        idOfDay = r.Text(r.rec.hIdentifier);
        EXPECT_EQ(pApi->ContactNext(nId, reinterpret_cast<DWORD *>(&r.rec)), 0);
        // After the last contact the walk answers 0 and also marks the end in the record.
        EXPECT_EQ(r.rec.dwEnd, 1u);
    }
    {
        // A fresh, empty record, so the title and the address found in it must come from the
        // store.
        MachineContactRecord r;
        ASSERT_EQ(pApi->ContactById(nId, idOfDay.c_str(), &r.rec), 1); /* slot 55 */
        EXPECT_EQ(r.Text(r.rec.hTitle), u"Dr");
        ASSERT_EQ(r.rec.nEmails, 1);
        EXPECT_EQ(std::u16string(r.pEmails->GetData()[0].pszGet()),
                  u"cy@x.org");
        // Written in lower case, the name must still find Lee. The record is reused, so Ann also
        // proves that the data of Day was replaced.
        ASSERT_EQ(pApi->ContactSearch(nId, u"lee", 1, nullptr, 0, 0, &r.rec), 1); /* slot 21 */
        EXPECT_EQ(r.Text(r.rec.hGivenName), u"Ann");
    }
    EXPECT_EQ(pApi->CloseSession(nId, &caller), 1);
    pApi->Release();
    gVm.Send(m_hComp, EXECUTION_STOP, 0, 0);
}
