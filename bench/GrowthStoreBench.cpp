/*
 * The message-store jobs of the growth benchmark (driven by bench_growth, see GrowthBench.cpp),
 * the messaging component's main store work through its own calls:
 *   mail-store      N mails, each with a To recipient, a subject and a body, sent through the
 *                   component's SendMessage (each made in the drafts folder of the stand-in's
 *                   store file and submitted into its outbox), then the outbox selected and
 *                   walked with FirstMessageFull and NextMessageFull, each mail read whole and
 *                   checked against what was sent (Python's mailbox.Maildir adding the same N
 *                   mails to a folder and reading each back through email's parser is the peer)
 *   mail-read       the inbox of a store laid beforehand with N such mails, walked and read whole
 *                   in the same way (the peer reads a Maildir of the same N mails)
 * Each job's input folder is a device root of its own: \Windows holds copies of the stand-in
 * machine and the messaging stand-in of the device image (the device's loader opens no link),
 * and the store file laid (untimed) with the folders a user's store has.  The timed run loads
 * the machine, opens a session and does the job, as a program on the device does.  Sending is
 * the slower job by far (every step of a send is a change the store file commits to disk), so
 * its sizes are the smaller ones.
 */
#include "GrowthJob.h"

#include "MachineRecords.h"
#include "MailRecord.h"
#include "MessagingApi.h"
#include "MessagingDesc.h"
#include "VmServices.h"
#include "kpctl.h"
#include "kpmapictl.h"
#include "kpvmctl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

namespace {

const char kStoreFixture[] = R"(
profile name=Outlook
store @S name=S default=1
folder @top name=Top role=subtree
folder @outbox in=@top name=Outbox class=IPF.Note role=outbox
folder @sent in=@top name="Sent Items" class=IPF.Note role=sent
folder @drafts in=@top name=Drafts class=IPF.Note role=drafts
folder @waste in=@top name="Deleted Items" class=IPF.Note role=wastebasket
folder @inbox in=@top name=Inbox class=IPF.Note role=inbox
)";

std::u16string Wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

std::string Address(long i) { return "user" + std::to_string(i) + "@example" + std::to_string(i % 100) + ".com"; }
std::string Subject(long i) { return "mail " + std::to_string(i); }
std::string Body(long i) { return "This is the body of mail " + std::to_string(i) + "."; }

/* A mail record as the machine lends one. */
using CXRecord = messtest::MachineRecord<STMailRecord>;

bool bLoadStore(const std::string &dir, const std::string &mails);

/* Untimed: the folder becomes a device root whose \Windows holds the device image's machine
 * and messaging stand-in, and a store file with the special folders and the mails given. */
bool bLayStore(const std::string &dir, const std::string &mails)
{
    char szImageMapi[4096];
    const size_t cch = KpCtl_HostPath(u"\\Windows\\CeMapi.dll", szImageMapi, sizeof szImageMapi);
    if (cch == 0 || cch >= sizeof szImageMapi)
        return false;
    const std::filesystem::path image = std::filesystem::path(std::string(szImageMapi, cch)).parent_path();
    const std::filesystem::path windows = std::filesystem::path(dir) / "Windows";
    std::error_code ec;
    std::filesystem::create_directories(windows, ec);
    for (const char *pszModule : {"kp180vm.dll", "CeMapi.dll"})
        if (!std::filesystem::copy_file(image / pszModule, windows / pszModule, ec))
            return false;
    return bLoadStore(dir, mails);
}

/* Untimed: the device root's store file replaced by a fresh one holding the special folders and
 * the mails given. */
bool bLoadStore(const std::string &dir, const std::string &mails)
{
    KpMapiControl mapi;
    char szReason[256] = "";
    const std::string fixture = kStoreFixture + mails;
    const bool bOk = KpCtl_SetDeviceRoot(dir.c_str()) && mapi.Load() &&
                     mapi.LoadFixture(fixture.c_str(), szReason, sizeof szReason);
    if (!bOk)
        std::fprintf(stderr, "store not laid: %s\n", szReason);
    mapi.Unload();
    return bOk;
}

bool bPrepareStore(const std::string &dir, long) { return bLayStore(dir, ""); }
/* Before each run of mail-store: the store empty again, as the preparation left it, so that
 * every run sends into an empty Outbox. */
bool bSetUpStore(const std::string &dir, long) { return bLoadStore(dir, ""); }

/* The store's inbox holds the N mails as a send leaves them (a To recipient of SMTP type with
 * the address as its name, a subject, a body); the peer's Maildir holds the same mails. */
bool bPrepareRead(const std::string &dir, long n)
{
    std::string mails;
    for (long i = 0; i < n; ++i) {
        const std::string address = Address(i);
        mails += "message class=IPM.Note 0x0E070003=40 \"subject=" + Subject(i) + "\" 0x1000001F=\"" + Body(i) + "\"\n";
        mails += "recipient 0x0C150003=1 0x3003001F=" + address + " 0x3002001F=SMTP 0x3001001F=" + address + "\n";
    }
    const std::string peer = "import sys,mailbox,email.message\n"
                             "md=mailbox.Maildir(sys.argv[1]+'/peer',create=True)\n"
                             "for i in range(int(sys.argv[2])):\n"
                             "    m=email.message.Message();m['To']='user%d@example%d.com'%(i,i%100)\n"
                             "    m['Subject']='mail %d'%i;m.set_payload('This is the body of mail %d.'%i);md.add(m)\n";
    return bLayStore(dir, mails) &&
           std::system(("/usr/bin/python3 -c \"" + peer + "\" '" + dir + "' " + std::to_string(n)).c_str()) == 0;
}

/* The machine's services installed in the library's globals, as binding a component does. */
bool bBindMachine(KpVmControl &vm)
{
    if (!vm.Load())
        return false;
    auto service = [&](int n) { return vm.Execution(EXECUTION_GET_SERVICE, n, 0); };
    SetStringAllocator(reinterpret_cast<IXStringAllocator *>(service(VMSERVICE_STRING_ALLOCATOR)));
    SetTextServices(reinterpret_cast<IXTextService *>(service(VMSERVICE_TEXT)));
    gpVmObjectFactory = reinterpret_cast<IXLibShop *>(service(VMSERVICE_OBJECT_FACTORY));
    gnVmLanguage = service(VMSERVICE_LANGUAGE);
    return true;
}

bool bSendAll(CXMessagingApi *pApi, int nId, long n, CXError &caller)
{
    for (long i = 0; i < n; ++i) {
        CXRecord r;
        MailArray(r.rec.to).AppendText(Wide(Address(i)).c_str());
        r.rec.nTo = 1;
        MailHandle(r.rec.hSubject).SetText(Wide(Subject(i)).c_str());
        MailHandle(r.rec.hBody).SetText(Wide(Body(i)).c_str());
        if (pApi->SendMessage(nId, &r.rec, &caller) != 1)
            return false;
    }
    return true;
}

/* Walks the folder: every mail once, in the order sent, each read whole and as it was sent. */
long nReadAll(CXMessagingApi *pApi, int nId, const WCHAR *pszFolder, CXError &caller)
{
    if (pApi->SelectFolder(nId, pszFolder) != 1)
        return -1;
    CXRecord r;
    long nRead = 0;
    int nResult = pApi->FirstMessageFull(nId, 0, &r.rec, 0, &caller);
    for (; nResult == 1 && r.rec.dwNoMessage == 0; ++nRead) {
        const bool bSame = r.Text(r.rec.hSubject) == Wide(Subject(nRead)) && r.Text(r.rec.hBody) == Wide(Body(nRead)) &&
                           r.rec.nTo == 1 && MailArrayText(r.rec.to, 0) == Wide(Address(nRead));
        if (!bSame)
            return -1;
        r.ClearArrays();
        nResult = pApi->NextMessageFull(nId, 0, &r.rec, 0, &caller);
    }
    return nResult == 1 ? nRead : -1;
}

/* Opens a session on the store of the device root and does the job; the machine is loaded
 * and let go around it, as a program's run does. */
bool bWithSession(const std::string &dir, bool (*pfnJob)(CXMessagingApi *, int, long, CXError &), long n)
{
    if (!KpCtl_SetDeviceRoot(dir.c_str()))
        return false;
    KpVmControl vm;
    if (!bBindMachine(vm))
        return false;
    bool bOk = false;
    {
        CXError caller(&gstComponentDesc);
        CXMessagingApi *pApi = CXMessagingApi::Create();
        if (!pApi)
            return false;
        pApi->AddRef();
        const int nId = static_cast<int>(pApi->OpenSession(u"", 0, &caller));
        bOk = nId != 0 && pfnJob(pApi, nId, n, caller);
        pApi->Release();
    }
    SetStringAllocator(nullptr);
    vm.Unload();
    return bOk;
}

bool bSendAndRead(CXMessagingApi *pApi, int nId, long n, CXError &caller)
{
    return bSendAll(pApi, nId, n, caller) && nReadAll(pApi, nId, u"S\\Outbox", caller) == n;
}

bool bReadInbox(CXMessagingApi *pApi, int nId, long n, CXError &caller)
{
    return nReadAll(pApi, nId, u"S\\Inbox", caller) == n;
}

bool bRunStore(const std::string &dir, long n) { return bWithSession(dir, bSendAndRead, n); }
bool bRunRead(const std::string &dir, long n) { return bWithSession(dir, bReadInbox, n); }

const kpgrowth::STJob kJobs[] = {
    {"mail-store", bPrepareStore, bRunStore, bSetUpStore},
    {"mail-read", bPrepareRead, bRunRead},
};

} // namespace

int main(int argc, char **argv) { return kpgrowth::nJobMain(argc, argv, kJobs, sizeof kJobs / sizeof kJobs[0]); }
