/*
 * The test runner of kp180test.dll as the virtual machine meets it: the library loaded and
 * started through the stand-in machine's driver, the runner obtained from pQueryProxy(1) alone,
 * the run parameters read from a shared section (event 17), a small list served by the
 * machine's "VMData" and run on a recording Zezad context, FinPilotX counted by the machine's
 * module 8, and the results file left in the section's base directory.
 */
#include "Error.h"
#include "../common/FileFaultWalk.h"
#include "../common/PythonOracle.h"
#include "RunFixtures.h"
#include "kpctl.h"
#include "kpvmctl.h"
#include "kpvmtest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <csignal>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

const STComponentDesc *const kNoDesc = nullptr;

/* section := u16 | list | list | list; list := u32 n | n x (u32 key | u32 length | bytes) */
std::vector<uint8_t> Section(DWORD dwRunMode, const std::u16string &baseDirectory, const std::u16string &listToRun = u"")
{
    ChunkWriter w;
    w.U16(0).U32(0).U32(0).U32(listToRun.empty() ? 2 : 3);
    w.U32(4).U32(4).U32(dwRunMode);
    auto text = [&](uint32_t key, const std::u16string &value) {
        w.U32(key).U32(uint32_t((value.size() + 1) * 2));
        for (char16_t c : value)
            w.U16(c);
        w.U16(0);
    };
    text(6, baseDirectory);
    if (!listToRun.empty())
        text(9, listToRun);
    return w.bytes;
}

/* The test process's id as text.  ctest runs each case in a process of its own beside the
 * others, all on the build's device root and in the user's one space of named objects: the
 * results folder and the section's name carry it so that no case removes or maps another's. */
std::u16string ProcessTag()
{
    const std::string digits = std::to_string(getpid());
    return std::u16string(digits.begin(), digits.end());
}

/* A named section holding the bytes, for as long as it lives. */
class SectionFile {
public:
    SectionFile(const std::u16string &name, const std::vector<uint8_t> &bytes)
    {
        m_h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, DWORD(bytes.size()), name.c_str());
        m_pView = m_h ? MapViewOfFile(m_h, FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr;
        if (m_pView)
            memcpy(m_pView, bytes.data(), bytes.size());
    }
    ~SectionFile()
    {
        if (m_pView)
            UnmapViewOfFile(m_pView);
        if (m_h)
            CloseHandle(m_h);
    }
    bool Ok() const { return m_pView != nullptr; }

private:
    HANDLE m_h = nullptr;
    void *m_pView = nullptr;
};

class TestRunnerComponentTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(gVm.Load());
        ASSERT_TRUE(gTest.BindTest(gVm.hVM));
        ASSERT_TRUE(gTest.BindData(gVm.hVM));
    }
    static void TearDownTestSuite() { gVm.Unload(); }

    void SetUp() override
    {
        gVm.Reset();
        gTest.ClearTestObjects();
        gTest.ClearTestData();
        m_folder = u"\\Temp\\kpt_runner_" + ProcessTag();
        CreateDirectoryW(u"\\Temp", nullptr);
        char sz[4096];
        ASSERT_NE(KpCtl_HostPath(m_folder.c_str(), sz, sizeof sz), 0u);
        m_host = sz;
        Remove();
        m_hComp = gVm.LoadComponent(u"kp180test.dll");
        ASSERT_NE(m_hComp, nullptr);
        ASSERT_NE(gVm.Start(m_hComp, 18, 0, 0, TRUE), 0);
        m_pfnQuery =
            reinterpret_cast<PFN_QUERYPROXY_EX>(reinterpret_cast<void (*)()>(GetProcAddressA(m_hComp, "pQueryProxy")));
        ASSERT_NE(m_pfnQuery, nullptr);
    }

    void TearDown() override
    {
        if (m_hComp) {
            gVm.Send(m_hComp, EXECUTION_STOP, 0, 0);
            gVm.FreeComponent(m_hComp);
        }
        gTest.ClearTestData();
        Remove();
    }

    void Remove() const
    {
        const std::string cmd = "rm -rf '" + m_host + "'";
        if (system(cmd.c_str()) != 0)
            ADD_FAILURE() << cmd;
    }

    IXTestRunnerEvents *Runner() { return static_cast<IXTestRunnerEvents *>(m_pfnQuery(PROXY_TEST_RUNNER, 0, 0)); }

    static KpVmControl gVm;
    static KpVmTestControl gTest;
    HMODULE m_hComp = nullptr;
    PFN_QUERYPROXY_EX m_pfnQuery = nullptr;
    std::u16string m_folder;
    std::string m_host;
};

KpVmControl TestRunnerComponentTest::gVm;
KpVmTestControl TestRunnerComponentTest::gTest;

TEST_F(TestRunnerComponentTest, ProxyOneAnswersOneRunnerThatLivesUntilItsLastRelease)
{
    IXTestRunnerEvents *pFirst = Runner();
    IXTestRunnerEvents *pSecond = Runner();
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(pSecond, pFirst);
    /* The component's reference and the two just taken. */
    EXPECT_EQ(pFirst->AddRef(), 4);
    EXPECT_EQ(pFirst->Release(), 3);
    EXPECT_EQ(pFirst->GetKind(), 3);
    EXPECT_EQ(pFirst->GetComponent(), 54);
    /* A second start keeps the runner. */
    ASSERT_NE(gVm.Start(m_hComp, 18, 0, 0, TRUE), 0);
    EXPECT_EQ(Runner(), pFirst);
    EXPECT_EQ(pFirst->Release(), 3);
    /* The component's release (after as many stops as starts) drops its reference; the
     * machine's last release ends the runner. */
    gVm.Send(m_hComp, EXECUTION_STOP, 0, 0);
    EXPECT_EQ(pFirst->AddRef(), 4);
    EXPECT_EQ(pFirst->Release(), 3);
    gVm.Send(m_hComp, EXECUTION_STOP, 0, 0);
    EXPECT_EQ(pFirst->Release(), 1);
    EXPECT_EQ(pFirst->Release(), 0);
    EXPECT_EQ(Runner(), nullptr);
}

TEST_F(TestRunnerComponentTest, ASmallRunFromTheSectionToTheResultsFile)
{
    const ListShape shape = {"Recette", 0x10, 0, "FEN", {{"Clients", 0x20, {{"Creer", 0x31}, {"Plus tard", 0x32, 1}}}},
                           {}};
    const std::vector<uint8_t> block = ListBlock(shape);
    gTest.AddTestBlock(u"Recette", u"Recette", block.data(), DWORD(block.size()));
    const std::u16string base = m_folder + u"\\resultats";
    const std::vector<uint8_t> section = Section(1, base);
    const std::u16string name = u"kpt_runner_section_" + ProcessTag();
    HANDLE hSection = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, DWORD(section.size()),
                                         name.c_str());
    ASSERT_NE(hSection, nullptr);
    void *pView = MapViewOfFile(hSection, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    ASSERT_NE(pView, nullptr);
    memcpy(pView, section.data(), section.size());

    IXTestRunnerEvents *pRunner = Runner();
    ASSERT_NE(pRunner, nullptr);
    EXPECT_EQ(pRunner->OpenParamBlock(name.c_str()), 1);
    EXPECT_EQ(pRunner->IsRunMode1(), 1);
    std::vector<std::string> log;
    RecordingContext context(log);
    int nAnswer = 0;
    context.onBlock = [&](uint64_t nId, DWORD dwEvent) {
        if (nId == 0x31 && dwEvent == ZEVENT_TEST_BODY) {
            EXPECT_EQ(pRunner->AnswerMessageBox(4, &nAnswer), 1);
        }
    };
    CXError error(kNoDesc);
    HMODULE hPilot = LoadLibraryW(PILOT_MODULE_PATH);
    ASSERT_NE(hPilot, nullptr);
    auto pfnCalls = reinterpret_cast<PFN_KPSTD_PILOTCALLS>(
        reinterpret_cast<void (*)()>(GetProcAddressW(hPilot, u"KpStd_PilotCalls")));
    ASSERT_NE(pfnCalls, nullptr);
    pfnCalls(TRUE);
    EXPECT_EQ(pRunner->RunTests(u"Recette", &context, &error), 1);
    EXPECT_EQ(pfnCalls(FALSE), 4);
    FreeLibrary(hPilot);
    EXPECT_EQ(nAnswer, 6);
    EXPECT_EQ(context.refs, 0);
    EXPECT_EQ(log.front(), "enter list 10");
    EXPECT_EQ(log.back(), "leave list 10 1010");
    EXPECT_NE(std::find(log.begin(), log.end(), "block 31 1d000c last=1"), log.end());
    EXPECT_EQ(std::find(log.begin(), log.end(), "enter test 32"), log.end());
    pRunner->Release();
    UnmapViewOfFile(pView);
    CloseHandle(hSection);

    std::ifstream in(m_host + "/resultats/Recette/Recette.kxres", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += bytes[i + 1] == 0 ? bytes[i] : '?';
    EXPECT_NE(text.find("<Nom>Creer</Nom>\r\n<NomGroupe>Clients</NomGroupe>\r\n<NomListe>Recette</NomListe>"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.substr(text.size() < 8 ? 0 : text.size() - 8), "\r\n</DOC>");
}

TEST_F(TestRunnerComponentTest, ASectionNamingAListToRunRunsItByFileAndThenIsDone)
{
    const std::vector<uint8_t> block = ListBlock({"Lot", 0x10, 0, "FEN", {{"G", 0x20, {{"T", 0x21}}}}, {}});
    gTest.AddTestBlock(nullptr, u"Lot", block.data(), DWORD(block.size()));
    const std::u16string name = u"kpt_runner_lot_" + ProcessTag();
    SectionFile section(name, Section(2, m_folder + u"\\resultats", u"Lot"));
    ASSERT_TRUE(section.Ok());
    IXTestRunnerEvents *pRunner = Runner();
    ASSERT_NE(pRunner, nullptr);
    EXPECT_EQ(pRunner->OpenParamBlock(name.c_str()), 1);
    EXPECT_EQ(pRunner->IsRunMode2(), 1);
    EXPECT_EQ(pRunner->HasPendingList(), 1);
    EXPECT_EQ(pRunner->IsRunDone(), 0);
    std::vector<std::string> log;
    RecordingContext context(log);
    CXError error(kNoDesc);
    EXPECT_EQ(pRunner->RunTests(u"Unused", &context, &error), 1);
    EXPECT_EQ(pRunner->HasPendingList(), 0);
    EXPECT_EQ(pRunner->IsRunDone(), 1);
    STVmDataCall calls[4];
    ASSERT_EQ(gTest.GetVmDataLog(calls, 4), 1);
    EXPECT_FALSE(calls[0].bDesignation);
    EXPECT_EQ(calls[0].dwOption, 1024u);
    EXPECT_NE(std::find(log.begin(), log.end(), "block 21 1d000c last=1"), log.end());
    pRunner->Release();
    std::ifstream in(m_host + "/resultats/Lot/Lot.kxres", std::ios::binary);
    EXPECT_TRUE(in.good());
}

/* A test body that asks for a run while the run is going on (event 18 inside event 18), of the
 * same list or of another one: the inner run is refused with 540009 before it loads anything,
 * and the outer run goes on over lists that are still its own, to the end of its results file.
 * Under the sanitizer a run that freed the outer lists stops at the next row of the test. */
TEST_F(TestRunnerComponentTest, ARunAskedForInsideARunIsRefusedAndTheOuterRunEndsWhole)
{
    const ListShape outer = {"Recette", 0x10, 0, "FEN", {{"Clients", 0x20, {{"Creer", 0x31}, {"Modifier", 0x33}}}},
                             {}};
    const ListShape other = {"Autre", 0x50, 0, "FEN", {{"G", 0x60, {{"T", 0x71}}}}, {}};
    for (const ListShape &shape : {outer, other}) {
        const std::vector<uint8_t> block = ListBlock(shape);
        const std::u16string name(shape.name.begin(), shape.name.end());
        gTest.AddTestBlock(name.c_str(), name.c_str(), block.data(), DWORD(block.size()));
    }
    const std::u16string kInner[] = {u"Recette", u"Autre"};
    for (const std::u16string &inner : kInner) {
        const std::string label(inner.begin(), inner.end());
        Remove();
        const std::u16string name = u"kpt_runner_nested_" + ProcessTag();
        SectionFile section(name, Section(1, m_folder + u"\\resultats"));
        ASSERT_TRUE(section.Ok());
        IXTestRunnerEvents *pRunner = Runner();
        ASSERT_NE(pRunner, nullptr);
        ASSERT_EQ(pRunner->OpenParamBlock(name.c_str()), 1);
        std::vector<std::string> log;
        RecordingContext context(log);
        int nInner = -1;
        CXError innerError(kNoDesc);
        /* Asked once, as a program would from one body: a run let in would meet the body
         * again and ask without end. */
        bool bAsked = false;
        context.onBlock = [&](uint64_t nId, DWORD dwEvent) {
            if (nId != 0x31 || dwEvent != ZEVENT_TEST_BODY || bAsked)
                return;
            bAsked = true;
            nInner = pRunner->RunTests(inner.c_str(), &context, &innerError);
        };
        CXError error(kNoDesc);
        EXPECT_EQ(pRunner->RunTests(u"Recette", &context, &error), 1) << label;
        EXPECT_EQ(nInner, 0) << label;
        EXPECT_EQ(innerError.GetErrorId(), 540009u) << label;
        /* Nothing of the inner list was entered; the outer run went on to its second test. */
        EXPECT_EQ(std::count(log.begin(), log.end(), "enter list 10"), 1) << label;
        EXPECT_EQ(std::find(log.begin(), log.end(), "enter list 50"), log.end()) << label;
        EXPECT_NE(std::find(log.begin(), log.end(), "block 33 1d000c last=1"), log.end()) << label;
        EXPECT_EQ(log.back(), "leave list 10 1010") << label;
        EXPECT_EQ(context.refs, 0) << label;
        pRunner->Release();

        const std::string path = m_host + "/resultats/Recette/Recette.kxres";
        EXPECT_EQ(PythonVerdict(path), "ok") << label;
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string text;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            text += bytes[i + 1] == 0 ? bytes[i] : '?';
        for (const char *piece : {"<Nom>Creer</Nom>", "<Nom>Modifier</Nom>"})
            EXPECT_NE(text.find(piece), std::string::npos) << label << ": " << text;
        EXPECT_EQ(text.find("<DOC>"), text.rfind("<DOC>")) << label << ": one document";
        EXPECT_EQ(text.substr(text.size() < 8 ? 0 : text.size() - 8), "\r\n</DOC>") << label;
        EXPECT_FALSE(std::ifstream(m_host + "/resultats/Autre/Autre.kxres").good()) << label;
    }
}

/* A results file another run holds open: the run answers 0 with the sharing violation and the
 * stream's error, and the other run's file keeps what it holds. */
TEST_F(TestRunnerComponentTest, ARunIntoAResultsFileAnotherRunHoldsIsRefused)
{
    const std::vector<uint8_t> block = ListBlock({"Recette", 0x10, 0, "FEN", {{"G", 0x20, {{"T", 0x21}}}}, {}});
    gTest.AddTestBlock(u"Recette", u"Recette", block.data(), DWORD(block.size()));
    const std::u16string base = m_folder + u"\\resultats";
    ASSERT_TRUE(CreateDirectoryW(m_folder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(base.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((base + u"\\Recette").c_str(), nullptr));
    HANDLE hOther = CreateFileW((base + u"\\Recette\\Recette.kxres").c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(hOther, INVALID_HANDLE_VALUE);
    const char kOther[] = "the other run";
    DWORD cbWritten = 0;
    ASSERT_TRUE(WriteFile(hOther, kOther, DWORD(sizeof kOther - 1), &cbWritten, nullptr));

    const std::u16string name = u"kpt_runner_held_" + ProcessTag();
    SectionFile section(name, Section(1, base));
    ASSERT_TRUE(section.Ok());
    IXTestRunnerEvents *pRunner = Runner();
    ASSERT_NE(pRunner, nullptr);
    ASSERT_EQ(pRunner->OpenParamBlock(name.c_str()), 1);
    std::vector<std::string> log;
    RecordingContext context(log);
    CXError error(kNoDesc);
    EXPECT_EQ(pRunner->RunTests(u"Recette", &context, &error), 0);
    EXPECT_EQ(error.GetSystemCode(), 32u);
    EXPECT_EQ(error.GetMessageIdCount() > 0 ? error.GetMessageId(0) : 0u, 28140u);
    EXPECT_TRUE(log.empty());
    pRunner->Release();
    CloseHandle(hOther);
    std::ifstream in(m_host + "/resultats/Recette/Recette.kxres", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, kOther);
}

/* A results file that stops taking bytes in the middle of a run (the process's file size limit
 * stands for a full disk): the run goes on to its end as a run without a writer does, the file
 * keeps what was written up to the failed write, and the run answers 0 with the stream's write
 * error (28008, the disk full) instead of success. */
TEST_F(TestRunnerComponentTest, ARunWhoseResultsCannotAllBeWrittenAnswersTheFailure)
{
    /* Sixty-four tests write some 17 KB of results, past the limit below. */
    std::vector<CaseShape> tests;
    for (uint64_t i = 0; i < 64; ++i)
        tests.emplace_back("Cas" + std::to_string(i), 0x100 + i);
    const ListShape shape = {"Recette", 0x10, 0, "FEN", {{"Clients", 0x20, tests}}, {}};
    const std::vector<uint8_t> block = ListBlock(shape);
    gTest.AddTestBlock(u"Recette", u"Recette", block.data(), DWORD(block.size()));
    const std::u16string name = u"kpt_runner_full_" + ProcessTag();
    SectionFile section(name, Section(1, m_folder + u"\\resultats"));
    ASSERT_TRUE(section.Ok());
    IXTestRunnerEvents *pRunner = Runner();
    ASSERT_NE(pRunner, nullptr);
    ASSERT_EQ(pRunner->OpenParamBlock(name.c_str()), 1);
    std::vector<std::string> log;
    RecordingContext context(log);
    CXError error(kNoDesc);

    /* The header and some thirty tests; a page of named-object space (the results file's
     * claim) still fits. */
    const rlim_t kLimit = 8192;
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = kLimit;
    void (*pfnSaved)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int nRun = pRunner->RunTests(u"Recette", &context, &error);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, pfnSaved);

    EXPECT_EQ(nRun, 0);
    EXPECT_EQ(error.GetMessageIdCount() > 0 ? error.GetMessageId(0) : 0u, 28008u);
    EXPECT_EQ(error.GetSystemCode(), 112u);
    /* The run itself went to its end: every test ran and the list was left. */
    EXPECT_NE(std::find(log.begin(), log.end(), "block 13f 1d000c last=1"), log.end());
    EXPECT_EQ(log.back(), "leave list 10 1010");
    EXPECT_EQ(context.refs, 0);
    pRunner->Release();

    std::ifstream in(m_host + "/resultats/Recette/Recette.kxres", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.size(), size_t(kLimit));
    std::string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += bytes[i + 1] == 0 ? bytes[i] : '?';
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-16LE\"?>\r\n<DOC>", 0), 0u) << text;
}

/* ---- The results file under I/O errors and kills -----------------------------------------
 * A run of eight tests in a child process of this program whose calls under the results folder
 * fail (ENOSPC, EIO) or kill it at the n-th mkdir, create, write, fsync, truncate or close.  A run
 * that answers 1 left a whole results file (Python's xml.etree reads as many elements as a
 * clean run's); one that answers 0 says why; and a clean run after any point answers 1 with a
 * whole file (no claim or half file in its way). */

const char kElementCount[] = R"PY(
import sys, xml.etree.ElementTree as ET
try:
    print(len(list(ET.parse(open(sys.argv[1]).read().strip()).iter())))
except Exception as e:
    print('unreadable', type(e).__name__)
)PY";

std::string ResultsElements(const std::string &path)
{
    std::string out;
    if (!kptest::RunPython(kElementCount, path, out))
        return "python failed: " + out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

TEST_F(TestRunnerComponentTest, IoWalkDriver)
{
    const char *pszAnswer = std::getenv("KP_RUNNER_WALK_ANSWER");
    if (!pszAnswer)
        GTEST_SKIP() << "run by the walk";
    std::vector<CaseShape> tests;
    for (uint64_t i = 0; i < 8; ++i)
        tests.emplace_back("Cas" + std::to_string(i), 0x100 + i);
    const ListShape shape = {"Recette", 0x10, 0, "FEN", {{"Clients", 0x20, tests}}, {}};
    const std::vector<uint8_t> block = ListBlock(shape);
    gTest.AddTestBlock(u"Recette", u"Recette", block.data(), DWORD(block.size()));
    const std::string base = std::getenv("KP_RUNNER_WALK_BASE");
    const std::u16string name = u"kpt_runner_walk_" + ProcessTag();
    SectionFile section(name, Section(1, std::u16string(base.begin(), base.end())));
    ASSERT_TRUE(section.Ok());
    IXTestRunnerEvents *pRunner = Runner();
    ASSERT_NE(pRunner, nullptr);
    ASSERT_EQ(pRunner->OpenParamBlock(name.c_str()), 1);
    std::vector<std::string> log;
    RecordingContext context(log);
    CXError error(kNoDesc);
    const int nRun = pRunner->RunTests(u"Recette", &context, &error);
    pRunner->Release();
    std::ofstream(pszAnswer) << nRun << " " << (error.GetMessageIdCount() > 0 ? error.GetMessageId(0) : 0u) << " "
                             << error.GetSystemCode() << "\n";
}

TEST_F(TestRunnerComponentTest, AResultsFileCutAtAnyCallIsAnsweredAndTheNextRunIsWhole)
{
    if (std::getenv("KP_RUNNER_WALK_ANSWER"))
        GTEST_SKIP();
    const std::string base = "\\Temp\\kpt_runner_" + std::to_string(getpid()) + "\\resultats";
    const std::string hostBase = m_host + "/resultats";
    const std::string file = hostBase + "/Recette/Recette.kxres";
    const std::string answerPath = m_host + ".answer";
    auto drive = [&](const kptest::FaultPoint *pPoint, const std::string &calls) {
        unlink(answerPath.c_str());
        kptest::RunDriver("TestRunnerComponentTest.IoWalkDriver",
                          {"KP_RUNNER_WALK_ANSWER=" + answerPath, "KP_RUNNER_WALK_BASE=" + base}, hostBase, pPoint,
                          KP_FAULT_LIBRARY, calls);
        std::ifstream in(answerPath);
        std::string nRun, nMessage, nSystem;
        in >> nRun >> nMessage >> nSystem;
        return std::vector<std::string>{nRun, nMessage, nSystem};
    };
    CreateDirectoryW(m_folder.c_str(), nullptr);
    const std::string calls = m_host + ".calls";
    unlink(calls.c_str());
    ASSERT_EQ(drive(nullptr, calls)[0], "1") << "the clean run";
    const std::string clean = ResultsElements(file);
    ASSERT_GT(std::atoi(clean.c_str()), 10) << clean;
    const std::vector<kptest::FaultPoint> points = kptest::FaultWalkPoints(
        kptest::FaultWalkCounts(calls), {"mkdir", "create", "write", "fsync", "truncate", "close"}, 8);
    ASSERT_FALSE(points.empty());
    std::map<std::pair<std::string, long>, std::string> paths = kptest::FaultWalkPaths(calls);
    std::cout << "[ walk     ] results file: " << points.size() << " points (" << kptest::FaultWalkSizes(points) << ")"
              << std::endl;
    for (const kptest::FaultPoint &point : points) {
        SCOPED_TRACE(point.Name());
        ASSERT_EQ(system(("rm -rf '" + hostBase + "'").c_str()), 0);
        const std::vector<std::string> answer = drive(&point, "");
        /* A call on the results file or a folder made for it, refused, leaves results not
         * known to be whole: the run answers 0 with its error.  (The file layer's looks at a
         * folder, opened and closed to find names in it, hold no result.) */
        const std::string path = paths[{point.kind, point.n}];
        const bool bResults = path.size() >= 7 && (path.compare(path.size() - 6, 6, ".kxres") == 0 ||
                                                   point.kind == "mkdir" || point.kind == "create");
        if (point.action == "fail" && !bResults) {
            EXPECT_FALSE(answer[0].empty()) << "no answer";
        } else if (point.action == "fail") {
            EXPECT_EQ(answer[0], "0") << "a refused " << point.kind << " answered " << answer[0];
            EXPECT_NE(answer[1], "0") << "a failed run without its error";
            EXPECT_NE(answer[1], "") << "a failed run without its error";
        }
        const std::vector<std::string> rerun = drive(nullptr, "");
        EXPECT_EQ(rerun[0], "1") << "the clean run after it: " << rerun[1] << " " << rerun[2];
        EXPECT_EQ(ResultsElements(file), clean) << "the clean run after it";
    }
}

} // namespace
