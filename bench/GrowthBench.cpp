/*
 * Growth: each main job at two sizes ten times apart, ours beside a peer in the same run, in
 * time and in peak memory, and the growth exponent of each side (log of the time ratio over log
 * of the size ratio: 1 is linear, 2 the square).  A cost that grows faster than the work shows
 * here as an exponent above the peer's, however fast the job is at one size.
 *
 * Every run is a process of its own, so that its peak resident size (wait4's ru_maxrss) is its
 * own: our side is a job program ("--job NAME N DIR", GrowthJob.h) that times the job itself,
 * after its input is read; a Python peer times itself the same way; a command-line peer (unzip,
 * luac5.4) is timed from outside, less its time on the job's size-1 input, which is the cost of
 * starting it.  The inputs are written before either side runs, by the job program.  Each side
 * runs five times at each size and counts its least time (and its largest peak).
 *
 * The jobs of this program (the others are those of bench_growth_zip, bench_growth_compile,
 * bench_growth_feed, bench_growth_sync, bench_growth_barcode, bench_growth_store and
 * bench_growth_test_run):
 *   ansi-append     8-bit text built 8 bytes at a time (Python bytearray +=)
 *   wide-append     UTF-16 text built one character at a time (Python array('H').append)
 *   split-join      a text of N fields split and joined again (Python str.split, str.join)
 *   mail-headers    a mail's header block with N To recipients (Python email's Message, as_bytes)
 *   mime-read       a mail of N text parts read (Python email.message_from_bytes, walk)
 * (each of the others names its jobs at its top).  Each job prints one line per size and two
 * summary lines that bench/goals.tsv reads:
 *   exponent NAME: ours E peer F
 *   memory NAME: ours M MB peer P MB      (at the larger size)
 * KP_GROWTH_ONLY=NAME runs one job.  Nothing here is a test: the CI runs the small sizes of
 * these jobs as checks of the result only (no time is judged there).
 */
#include "FuzzStringAllocator.h"
#include "GrowthJob.h"
#include "MimeMessage.h"

#include "AnsiBuffer.h"
#include "StringList.h"
#include "WideBuffer.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

/* ---- Our jobs ------------------------------------------------------------------------------ */

bool bRunAnsiAppend(const std::string &, long n)
{
    CXAnsiBuffer text;
    for (long i = 0; i < n / 8; ++i)
        text.Append("01234567");
    return text.Length() == n / 8 * 8 && (n < 8 || std::strcmp(text.Text() + text.Length() - 8, "01234567") == 0);
}

bool bRunWideAppend(const std::string &, long n)
{
    CXWideBuffer text;
    for (long i = 0; i < n; ++i)
        text.AppendChar(static_cast<WCHAR>(u'a' + i % 26));
    return text.Length() == n && (n == 0 || text.CharAt(static_cast<int>(n - 1)) == static_cast<WCHAR>(u'a' + (n - 1) % 26));
}

std::u16string FieldsText(long n)
{
    std::u16string s;
    for (long i = 0; i < n; ++i) {
        if (i)
            s += u';';
        s += u"field";
        s += static_cast<char16_t>(u'a' + i % 26);
    }
    return s;
}

bool bRunSplitJoin(const std::string &, long n)
{
    const std::u16string text = FieldsText(n);
    CXStringList list;
    list.SplitText(reinterpret_cast<const WCHAR *>(text.c_str()), u";");
    CXWideBuffer joined;
    return list.GetCount() == n && list.Join(joined, u";") == 1 && text == joined.Text();
}

kpfuzz::HeapAllocator gAllocator;

std::u16string Address(long i)
{
    const std::string s = "user" + std::to_string(i) + "@example" + std::to_string(i % 100) + ".com";
    return std::u16string(s.begin(), s.end());
}

bool bRunMailHeaders(const std::string &, long n)
{
    SetStringAllocator(&gAllocator);
    CXMimeMessage m;
    if (!m.NewMessage())
        return false;
    m.SetFrom(u"sender@example.com");
    m.SetSubject(u"hello");
    m.SetTextBody(u"body");
    for (long i = 0; i < n; ++i)
        m.AddTo(reinterpret_cast<const WCHAR *>(Address(i).c_str()));
    m.FinishHeaders(TRUE);
    std::string out;
    m.WriteTo(out, nullptr);
    long nFound = 0;
    for (size_t at = out.find("@example"); at != std::string::npos; at = out.find("@example", at + 1))
        ++nFound;
    return nFound >= n;
}

bool bPrepareMime(const std::string &dir, long n)
{
    std::ofstream out(dir + "/message.eml", std::ios::binary);
    out << "From: a@example.com\r\nTo: b@example.com\r\nSubject: parts\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"=_growth_=\"\r\n\r\n";
    for (long i = 0; i < n; ++i)
        out << "--=_growth_=\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\npart " << i << " of the message\r\n";
    out << "--=_growth_=--\r\n";
    return static_cast<bool>(out);
}

bool bRunMimeRead(const std::string &dir, long n)
{
    SetStringAllocator(&gAllocator);
    std::ifstream in(dir + "/message.eml", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CXMimeMessage m;
    if (!m.SetRawText(static_cast<DWORD>(raw.size())))
        return false;
    std::memcpy(m.RawText(), raw.data(), raw.size());
    m.Parse("\r\n.\r\n", nullptr, TRUE, 0);
    const std::string last = "part " + std::to_string(n - 1) + " of";
    const std::u16string wanted(last.begin(), last.end());
    return n == 0 || std::u16string(m.GetTextBody().Text()).find(wanted) != std::u16string::npos;
}

const kpgrowth::STJob kJobs[] = {
    {"ansi-append", kpgrowth::bPrepareNothing, bRunAnsiAppend},
    {"wide-append", kpgrowth::bPrepareNothing, bRunWideAppend},
    {"split-join", kpgrowth::bPrepareNothing, bRunSplitJoin},
    {"mail-headers", kpgrowth::bPrepareNothing, bRunMailHeaders},
    {"mime-read", bPrepareMime, bRunMimeRead},
};

/* ---- The peers and the table --------------------------------------------------------------- */

const char kPyAnsiAppend[] = R"(import sys,time
n=int(sys.argv[1]);t=time.perf_counter();b=bytearray()
for i in range(n//8): b+=b'01234567'
d=time.perf_counter()-t;assert len(b)==n//8*8;print('seconds',d))";

const char kPyWideAppend[] = R"(import sys,time,array
n=int(sys.argv[1]);t=time.perf_counter();a=array.array('H')
for i in range(n): a.append(97+i%26)
d=time.perf_counter()-t;assert len(a)==n;print('seconds',d))";

const char kPySplitJoin[] = R"(import sys,time
n=int(sys.argv[1]);text=';'.join('field'+chr(97+i%26) for i in range(n))
t=time.perf_counter();parts=text.split(';');out=';'.join(parts)
d=time.perf_counter()-t;assert len(parts)==n and out==text;print('seconds',d))";

const char kPyMailHeaders[] = R"(import sys,time
from email.message import Message
n=int(sys.argv[1]);t=time.perf_counter()
m=Message();m['From']='sender@example.com';m['Subject']='hello'
m['To']=', '.join('user%d@example%d.com'%(i,i%100) for i in range(n));m.set_payload('body')
b=m.as_bytes();d=time.perf_counter()-t;assert b.count(b'@example')>=n;print('seconds',d))";

const char kPyMimeRead[] = R"(import sys,time,email
n=int(sys.argv[1]);data=open(sys.argv[2]+'/message.eml','rb').read()
t=time.perf_counter();m=email.message_from_bytes(data);parts=list(m.walk())
d=time.perf_counter()-t;assert len(parts)==n+1;print('seconds',d))";

const char kPyCalendarFeed[] = R"(import sys,time,datetime,xml.etree.ElementTree as ET
n=int(sys.argv[1]);data=open(sys.argv[2]+'/feed.xml','rb').read()
A='{http://www.w3.org/2005/Atom}';G='{http://schemas.google.com/g/2005}'
t=time.perf_counter();root=ET.fromstring(data);k=0
for e in root.iter(A+'entry'):
    e.find(A+'title').text;w=e.find(G+'when')
    datetime.datetime.fromisoformat(w.get('startTime'));datetime.datetime.fromisoformat(w.get('endTime'));k+=3
    for p in e.findall(G+'who'): p.get('email');k+=1
d=time.perf_counter()-t;assert k==5*n;print('seconds',d))";

/* Python's own compiler, which like ours keeps the whole syntax tree of a source until its code
 * is made (luac makes code as it reads); the recursion bound raised so that it takes a flat run
 * of 10,000 operands, as ours does. */
const char kPyCompile[] = R"(import sys,time
sys.setrecursionlimit(1000000);text=open(sys.argv[2]+'/source.py').read()
t=time.perf_counter();code=compile(text,'source','exec')
d=time.perf_counter()-t;assert code.co_code;print('seconds',d))";

/* The provider commits each record it acknowledges: the peer takes the same rows one
 * transaction a record, with the key looked for, the next identifier and the uniqueness check,
 * each run in a file of its own. */
const char kPySyncApply[] = R"(import sys,os,time,sqlite3
n=int(sys.argv[1]);c=sqlite3.connect(sys.argv[2]+'/peer%d.db'%os.getpid(),isolation_level=None)
c.execute('CREATE TABLE records ("_position" INTEGER,"Id" INTEGER,"Name" TEXT,"Age" INTEGER,"Total" REAL,"Phone" TEXT)')
c.execute('CREATE INDEX "_key_Id" ON records ("Id")')
rows=[(65536+i,'name%d'%i,18+i%70,i+0.25,'555-%d'%(100000+i)) for i in range(1,n+1)]
t=time.perf_counter()
for p,name,age,total,phone in rows:
    c.execute('BEGIN IMMEDIATE');assert c.execute('SELECT rowid FROM records WHERE "Id"=0').fetchone() is None
    k=c.execute('SELECT coalesce(max("Id"),0)+1 FROM records').fetchone()[0]
    assert c.execute('SELECT rowid FROM records WHERE "Id"=?',(k,)).fetchone() is None
    c.execute('INSERT INTO records VALUES (?,?,?,?,?,?)',(p,k,name,age,total,phone));c.execute('COMMIT')
d=time.perf_counter()-t;assert c.execute('SELECT count(*) FROM records').fetchone()[0]==n;print('seconds',d))";

/* The keys in key order, then each record by its key, as the provider sends them. */
const char kPySyncSend[] = R"(import sys,time,sqlite3
n=int(sys.argv[1]);c=sqlite3.connect(sys.argv[2]+'/device/Data/People.db')
t=time.perf_counter();keys=c.execute('SELECT "_position","Id" FROM records ORDER BY "Id"').fetchall()
rows=[c.execute('SELECT "Id","Name","Age","Total","Phone","_position" FROM records WHERE "Id"=?',(k,)).fetchone() for p,k in keys]
d=time.perf_counter()-t;assert len(keys)==n and rows[-1][0]==n;print('seconds',d))";
/* The message store's peers: a Maildir (a folder of one file per mail, the standard library's
 * own mail store) filled with the same mails and read back through email's parser, in the
 * order of its keys; each mail's To and body are checked against its subject's number.  The
 * Maildir's folders are made before the clock starts, as our store file and its folders are
 * laid before our job's; each run of the filling peer fills a folder of its own. */
const char kPyMailStore[] = R"(import sys,os,time,mailbox,email.message
n=int(sys.argv[1]);md=mailbox.Maildir(sys.argv[2]+'/peer%d'%os.getpid(),create=True);t=time.perf_counter()
for i in range(n):
    m=email.message.Message();m['To']='user%d@example%d.com'%(i,i%100);m['Subject']='mail %d'%i
    m.set_payload('This is the body of mail %d.'%i);md.add(m)
k=0
for key in md.iterkeys():
    m=md[key];i=int(m['Subject'][5:]);k+=1
    assert m['To']=='user%d@example%d.com'%(i,i%100) and m.get_payload()=='This is the body of mail %d.'%i
d=time.perf_counter()-t;assert k==n;print('seconds',d))";

const char kPyMailRead[] = R"(import sys,time,mailbox
n=int(sys.argv[1]);t=time.perf_counter();md=mailbox.Maildir(sys.argv[2]+'/peer',create=False);k=0
for key in md.iterkeys():
    m=md[key];i=int(m['Subject'][5:]);k+=1
    assert m['To']=='user%d@example%d.com'%(i,i%100) and m.get_payload()=='This is the body of mail %d.'%i
d=time.perf_counter()-t;assert k==n;print('seconds',d))";
/* The results document of a run of N tests, ten a group or one, each reporting one step: built by
 * ElementTree, written in UTF-16LE (as ours) and read back a megabyte at a time, its Test
 * elements counted and its end checked, as our job reads its results file. */
const char kPyTestResults[] = R"(import sys,time,xml.etree.ElementTree as ET
n=int(sys.argv[1]);path=sys.argv[2]+'/Recette.kxres';S=ET.SubElement;tick=lambda:str(time.monotonic_ns()//1000000)
g=int(open(sys.argv[2]+'/group-size').read())
t=time.perf_counter();root=ET.Element('DOC')
for k in range(n):
    e=S(root,'Test');S(e,'Tic').text=tick()
    S(e,'Nom').text='Cas%d'%k;S(e,'NomGroupe').text='Groupe%d'%(k//g);S(e,'NomListe').text='Recette'
    i=S(e,'Info');S(i,'Libelle').text='etape %d reussie'%k;p=S(i,'Position')
    S(p,'Libelle').text='Clic sur BTN_Valider';S(p,'NomObjet').text='FEN_Saisie';S(p,'Ligne').text=str(k%10+1)
    S(p,'IdFichier').text='00000001';S(p,'IdTrt').text='00000007';S(p,'IdObjet').text='0000000100000002'
    S(e,'Tac').text=tick()
ET.ElementTree(root).write(path,encoding='utf-16-le',xml_declaration=True)
T='<Test>'.encode('utf-16-le');E='</DOC>'.encode('utf-16-le');k=0;w=b'';last=b''
with open(path,'rb') as f:
    for c in iter(lambda:f.read(1<<20),b''):
        w+=c;k+=w.count(T);w=w[-(len(T)-1):];last=(last+c)[-len(E):]
d=time.perf_counter()-t;assert k==n and last==E;print('seconds',d))";

struct STRow {
    const char *pszJob;
    const char *pszProgram; /* the job program beside this one */
    const char *pszWhat;
    long nSmall;
    const char *pszPython; /* a Python peer that times itself, or null */
    const char *pszCommand; /* else a command-line peer: "{DIR}" stands for the input's folder */
    /* The name printed and chosen by KP_GROWTH_ONLY, when a job is measured against two peers
     * (null: the job's own). */
    const char *pszName = nullptr;
};

const char *Name(const STRow &row) { return row.pszName ? row.pszName : row.pszJob; }

const STRow kRows[] = {
    {"ansi-append", "bench_growth", "8-bit text, 8 bytes an append", 4000000, kPyAnsiAppend, nullptr},
    {"wide-append", "bench_growth", "UTF-16 text, a character an append", 1000000, kPyWideAppend, nullptr},
    {"split-join", "bench_growth", "fields split and joined", 100000, kPySplitJoin, nullptr},
    {"mail-headers", "bench_growth", "mail header, To recipients", 20000, kPyMailHeaders, nullptr},
    {"mime-read", "bench_growth", "mail read, text parts", 5000, kPyMimeRead, nullptr},
    {"zip-one-entry", "bench_growth_zip", "one entry taken out, entries", 20000, nullptr,
     "unzip -p {DIR}/archive.zip last.dll"},
    {"calendar-feed", "bench_growth_feed", "calendar feed loaded and read, events", 5000, kPyCalendarFeed, nullptr},
    /* 1,000 and 10,000 operands: the compiler refuses a longer flat run (OPERATOR_CHAIN_LIMIT). */
    {"flat-expression", "bench_growth_compile", "x = y + y + ..., operands", 1000, nullptr,
     "luac5.4 -p {DIR}/source.lua"},
    {"flat-expression", "bench_growth_compile", "x = y + y + ..., operands, beside Python", 1000, kPyCompile, nullptr,
     "flat-expression-python"},
    /* 4,000 and 40,000 lines: one statement list of more than about 50,000 is refused. */
    {"statement-lines", "bench_growth_compile", "assignment lines in one routine", 4000, nullptr,
     "luac5.4 -p {DIR}/source.lua"},
    {"statement-lines", "bench_growth_compile", "assignment lines in one routine, beside Python", 4000, kPyCompile,
     nullptr, "statement-lines-python"},
    /* 100 and 1,000: each record's commit waits for the disk, on both sides. */
    {"sync-apply", "bench_growth_sync", "records from the desktop written", 100, kPySyncApply, nullptr},
    {"sync-send", "bench_growth_sync", "keys listed and records sent", 500, kPySyncSend, nullptr},
    /* 150 and 1,500 characters of mixed text: a 44 x 44 symbol and a 132 x 132 one, from about a
     * tenth of the largest square's room to most of it.  The read: 2 and 20 million pixels. */
    {"barcode-make", "bench_growth_barcode", "300 Data Matrix symbols made and painted, characters each", 150,
     nullptr, "zint -b 71 --fast --scale=2 --filetype=bmp --batch --direct -i {DIR}/symbols.txt"},
    {"barcode-read", "bench_growth_barcode", "a QR symbol read from a picture, pixels", 2000000, nullptr,
     "ZXingReader -format QRCode {DIR}/qr.png"},
    /* Each mail sent is several changes the store file commits to disk: 30 and 300 mails. */
    {"mail-store", "bench_growth_store", "mails sent and read back", 30, kPyMailStore, nullptr},
    {"mail-read", "bench_growth_store", "mails of a folder read", 400, kPyMailRead, nullptr},
    {"test-results", "bench_growth_test_run", "test list run to its results file, tests", 2000, kPyTestResults,
     nullptr},
    {"test-selection", "bench_growth_test_run", "test list run, every test named in the selection, tests", 2000,
     kPyTestResults, nullptr},
    {"test-groups", "bench_growth_test_run", "test list run, a group a test, tests", 2000, kPyTestResults, nullptr},
};

struct STRun {
    int nExit = -1;
    double dWall = 0;
    double dSeconds = -1; /* what the process printed, when it did */
    double dPeakMb = 0;
    std::string out;
};

/* Runs the command (argv form) with its standard output captured. */
STRun Run(const std::vector<std::string> &args, bool bDiscardOutput)
{
    STRun r;
    int fds[2];
    if (pipe(fds) != 0)
        return r;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(bDiscardOutput ? open("/dev/null", O_WRONLY) : fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    char ab[4096];
    for (ssize_t cb; (cb = read(fds[0], ab, sizeof ab)) > 0;)
        r.out.append(ab, static_cast<size_t>(cb));
    close(fds[0]);
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    r.dWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.nExit = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    r.dPeakMb = static_cast<double>(ru.ru_maxrss) / 1024.0;
    const size_t at = r.out.find("seconds ");
    if (at != std::string::npos)
        r.dSeconds = std::atof(r.out.c_str() + at + 8);
    return r;
}

std::string Replaced(std::string s, const std::string &dir)
{
    for (size_t at; (at = s.find("{DIR}")) != std::string::npos;)
        s.replace(at, 5, dir);
    return s;
}

struct STSide {
    double dSeconds = -1;
    double dPeakMb = 0;
    std::string failure;
};

/* Runs of one side at one size: the least time of them and the largest peak.  One run at a
 * size can be slowed by whatever else the machine does at that moment, which would pass for
 * growth; the least of five is what the job itself costs. */
enum { RUNS_PER_SIZE = 5 };

STSide Timed(const std::vector<std::string> &args, const char *pszSide, bool bCheck, int nRuns)
{
    STSide side;
    for (int i = 0; i < nRuns; ++i) {
        const STRun r = Run(args, false);
        if (r.nExit != 0 || (bCheck && r.out.find("check ok") == std::string::npos) || r.dSeconds < 0) {
            side.failure = std::string(pszSide) + " failed (exit " + std::to_string(r.nExit) + ")";
            return side;
        }
        side.dSeconds = i == 0 ? r.dSeconds : std::min(side.dSeconds, r.dSeconds);
        side.dPeakMb = std::max(side.dPeakMb, r.dPeakMb);
    }
    return side;
}

STSide Ours(const std::string &program, const STRow &row, long n, const std::string &dir, int nRuns)
{
    return Timed({program, "--job", row.pszJob, std::to_string(n), dir}, "ours", true, nRuns);
}

STSide Peer(const STRow &row, long n, const std::string &dir, const std::string &baseDir)
{
    if (row.pszPython)
        return Timed({"python3", "-c", row.pszPython, std::to_string(n), dir}, "peer", false, RUNS_PER_SIZE);
    STSide side;
    const std::string command = "exec " + Replaced(row.pszCommand, dir);
    const std::string baseline = "exec " + Replaced(row.pszCommand, baseDir);
    double dBest = 1e30, dBase = 1e30;
    STRun r;
    for (int i = 0; i < RUNS_PER_SIZE; ++i) {
        const STRun b = Run({"sh", "-c", baseline}, true);
        r = Run({"sh", "-c", command}, true);
        if (r.nExit != 0 || b.nExit != 0) {
            side.failure = "peer failed (exit " + std::to_string(r.nExit) + ")";
            return side;
        }
        dBest = std::min(dBest, r.dWall);
        dBase = std::min(dBase, b.dWall);
        side.dPeakMb = std::max(side.dPeakMb, r.dPeakMb);
    }
    side.dSeconds = std::max(dBest - dBase, 1e-4);
    return side;
}

bool bPrepare(const std::string &program, const STRow &row, long n, const std::string &dir)
{
    mkdir(dir.c_str(), 0700);
    return Run({program, "--job", row.pszJob, std::to_string(n), dir, "--prepare"}, false).nExit == 0;
}

double Exponent(double dSmall, double dLarge)
{
    return std::log(std::max(dLarge, 1e-4) / std::max(dSmall, 1e-4)) / std::log(10.0);
}

/* The folder of this program, where the job programs are. */
std::string Here(const char *pszSelf)
{
    char szSelf[4096];
    const ssize_t cchSelf = readlink("/proc/self/exe", szSelf, sizeof szSelf - 1);
    std::string here = cchSelf > 0 ? std::string(szSelf, static_cast<size_t>(cchSelf)) : std::string(pszSelf);
    return here.substr(0, here.rfind('/') + 1);
}

std::string FreshTop()
{
    const char *pszTmp = std::getenv("TMPDIR");
    std::string top = std::string(pszTmp ? pszTmp : "/tmp") + "/kp_growth_" + std::to_string(getpid());
    mkdir(top.c_str(), 0700);
    return top;
}

/* Every job once at a hundredth of its smaller size, its result checked and no time judged:
 * what the CI runs. */
int RunChecks(const char *pszSelf)
{
    const std::string here = Here(pszSelf), top = FreshTop();
    int nFailed = 0;
    for (const STRow &row : kRows) {
        if (row.pszName) /* the same job beside another peer */
            continue;
        const long n = std::max(10L, row.nSmall / 100);
        const std::string program = here + row.pszProgram, dir = top + "/" + Name(row);
        const bool bOk = bPrepare(program, row, n, dir) &&
                         Ours(program, row, n, dir, 1).failure.empty();
        std::printf("%s n=%ld: %s\n", Name(row), n, bOk ? "check ok" : "FAILED");
        nFailed += bOk ? 0 : 1;
    }
    std::system(("rm -rf '" + top + "'").c_str());
    return nFailed == 0 ? 0 : 1;
}

int RunTable(const char *pszSelf)
{
    const std::string here = Here(pszSelf), top = FreshTop();
    const char *pszOnly = std::getenv("KP_GROWTH_ONLY");
    for (const STRow &row : kRows) {
        if (pszOnly && std::strcmp(pszOnly, Name(row)) != 0)
            continue;
        const std::string program = here + row.pszProgram;
        if (access(program.c_str(), X_OK) != 0) {
            std::printf("%s: not measured: %s is not built\n", Name(row), row.pszProgram);
            continue;
        }
        const std::string baseDir = top + "/" + Name(row) + "-1";
        bPrepare(program, row, 1, baseDir);
        STSide ours[2], peer[2];
        long an[2] = {row.nSmall, row.nSmall * 10};
        std::ostringstream line;
        line << Name(row) << " (" << row.pszWhat << "):";
        for (int k = 0; k < 2; ++k) {
            const std::string dir = top + "/" + Name(row) + "-" + std::to_string(an[k]);
            if (!bPrepare(program, row, an[k], dir)) {
                ours[k].failure = "input not prepared";
                continue;
            }
            ours[k] = Ours(program, row, an[k], dir, RUNS_PER_SIZE);
            peer[k] = Peer(row, an[k], dir, baseDir);
            char sz[256];
            std::snprintf(sz, sizeof sz, "%s n=%ld ours %.4f s %.1f MB, peer %.4f s %.1f MB", k ? ";" : "", an[k],
                          ours[k].dSeconds, ours[k].dPeakMb, peer[k].dSeconds, peer[k].dPeakMb);
            line << sz;
            std::system(("rm -rf '" + dir + "'").c_str());
        }
        std::printf("%s\n", line.str().c_str());
        for (const STSide *p : {&ours[0], &ours[1], &peer[0], &peer[1]})
            if (!p->failure.empty())
                std::printf("%s: %s\n", Name(row), p->failure.c_str());
        if (ours[0].failure.empty() && ours[1].failure.empty())
            std::printf("exponent %s: ours %.2f peer %.2f\n", Name(row), Exponent(ours[0].dSeconds, ours[1].dSeconds),
                        peer[0].failure.empty() && peer[1].failure.empty() ? Exponent(peer[0].dSeconds, peer[1].dSeconds)
                                                                            : 0.0);
        if (ours[1].failure.empty() && peer[1].failure.empty())
            std::printf("memory %s: ours %.1f MB peer %.1f MB\n", Name(row), ours[1].dPeakMb, peer[1].dPeakMb);
        std::fflush(stdout);
    }
    std::system(("rm -rf '" + top + "'").c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--job") == 0)
        return kpgrowth::nJobMain(argc, argv, kJobs, sizeof kJobs / sizeof kJobs[0]);
    if (argc >= 2 && std::strcmp(argv[1], "--check") == 0)
        return RunChecks(argv[0]);
    return RunTable(argv[0]);
}
