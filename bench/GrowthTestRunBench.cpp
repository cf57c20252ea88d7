/*
 * The automated-test component's jobs of the growth benchmark (driven by bench_growth, see
 * GrowthBench.cpp): a test list of N tests, ten a group or one, run by kp180test.dll on the
 * stand-in machine as the machine runs one (the run parameters read from a shared section, the
 * list served by the machine's "VMData", RunTests on a run context), every test's body reporting
 * one step, to the results file, which is then read back and its Test elements counted:
 *   test-results    every test of the list run (Python's ElementTree building the same document,
 *                   a Test element a test with its step's Info and Position, writing it to a
 *                   UTF-16LE file and reading it back, is the peer)
 *   test-selection  the same run, every test named one by one in the section's selection, as a
 *                   test tool that runs a chosen set of tests hands it (the same peer: the
 *                   document does not change)
 *   test-groups     every test run, each in a group of its own (the same peer, naming the
 *                   groups alike)
 * The list's block is written by the preparation; the set-up loads the machine and the
 * component, hands the block to "VMData" and opens the section, alike for every size, so that
 * only the run is timed.  The run context stands for the machine's code: it enters everything,
 * runs no code and, in each body, reports the step through the runner's ReportText.
 */
#include "GrowthJob.h"

#include "Error.h"
#include "RunFixtures.h"
#include "kpctl.h"
#include "kpvmctl.h"
#include "kpvmtest.h"
#include "vmtestevents.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char kListName[] = "Recette";

std::string TestName(long k) { return "Cas" + std::to_string(k); }
std::string GroupName(long g) { return "Groupe" + std::to_string(g); }

/* N tests, nPerGroup a group (the last one shorter), ids that the context can tell apart; the
 * group's size is written beside the block for the peer, which names the groups alike. */
bool bPrepareList(const std::string &dir, long n, long nPerGroup)
{
    ListShape shape = {kListName, 0x10, 0, "FEN_Saisie", {}, {}};
    for (long g = 0; g * nPerGroup < n; ++g) {
        std::vector<CaseShape> tests;
        for (long k = g * nPerGroup; k < n && k < (g + 1) * nPerGroup; ++k)
            tests.emplace_back(TestName(k), uint64_t(0x2000000 + k));
        shape.groups.emplace_back(GroupName(g), uint64_t(0x1000000 + g), tests);
    }
    const std::vector<uint8_t> block = ListBlock(shape);
    std::ofstream out(dir + "/list.bin", std::ios::binary);
    out.write(reinterpret_cast<const char *>(block.data()), std::streamsize(block.size()));
    std::ofstream(dir + "/group-size") << nPerGroup;
    return static_cast<bool>(out);
}

bool bPrepareTens(const std::string &dir, long n) { return bPrepareList(dir, n, 10); }
bool bPrepareOnes(const std::string &dir, long n) { return bPrepareList(dir, n, 1); }

/* A step reported from a test's body: its text and line. */
class CXStep final : public IXTestItem {
public:
    const WCHAR *Text() override { return text.c_str(); }
    int Line() override { return nLine; }
    std::u16string text;
    int nLine = 0;
};

/* The machine's side of the run: every element entered, no code run, a step reported in each
 * body at a position of its own. */
class CXRunContext final : public IXZezadRunContext {
public:
    INT_PTR QueryPosition(int, int nItem) override
    {
        switch (nItem) {
        case ZPOS_ITEM_LABEL:
            return reinterpret_cast<INT_PTR>(u"Clic sur BTN_Valider");
        case ZPOS_ITEM_OBJECT_NAME:
            return reinterpret_cast<INT_PTR>(u"FEN_Saisie");
        case ZPOS_ITEM_FILE_ID:
            return 1;
        case ZPOS_ITEM_BLOCK_ID:
            return 7;
        case ZPOS_ITEM_OBJECT_ID:
            return reinterpret_cast<INT_PTR>(&m_nObjectId);
        default:
            return 0;
        }
    }
    LONG AddRef() override { return ++nRefs; }
    LONG Release() override { return --nRefs; }
    INT_PTR EnterCode(int, uint64_t nId) override { return INT_PTR(nId + 1); }
    void LeaveCode(int, uint64_t, INT_PTR) override {}
    void PushFrame(const INT_PTR *, int) override {}
    void PopFrame() override {}
    INT_PTR ExecuteBlock(uint64_t nId, DWORD dwEvent, INT_PTR, CXError *, BOOL) override
    {
        if (dwEvent != ZEVENT_TEST_BODY || !pRunner)
            return 1;
        const std::string text = "etape " + std::to_string(nBodies) + " reussie";
        m_step.text.assign(text.begin(), text.end());
        m_step.nLine = int(nId & 0xFFFF) + 1;
        pRunner->ReportText(&m_step, this);
        ++nBodies;
        return 1;
    }
    BOOL HasBlock(uint64_t, DWORD) override { return FALSE; }
    INT_PTR SwitchCurrentObject(uint64_t) override { return 1; }
    void RestoreCurrentObject(INT_PTR) override {}
    void SetCurrentTest(uint64_t, uint64_t) override {}
    void SetElementToOpen(const WCHAR *) override {}
    void PushValue(const STVmValue *) override {}
    void PushNull() override {}
    void PushInteger(int) override {}
    int CallFunction(int, int, int, int, CXError *) override { return 0; }

    IXTestRunnerEvents *pRunner = nullptr;
    LONG nRefs = 0;
    long nBodies = 0;

private:
    uint64_t m_nObjectId = 0x0000000100000002ull;
    CXStep m_step;
};

/* section := u16 | list | list | list; list := u32 n | n x (u32 key | u32 length | bytes), the
 * third list holding the run mode (key 4: 1, the default), the base directory (6) and the
 * selection (3, lines "group.test" parted by CR LF). */
std::vector<uint8_t> Section(const std::u16string &baseDirectory, const std::u16string &selection)
{
    ChunkWriter w;
    w.U16(0).U32(0).U32(0).U32(selection.empty() ? 2 : 3);
    w.U32(4).U32(4).U32(1);
    auto text = [&](uint32_t key, const std::u16string &value) {
        w.U32(key).U32(uint32_t((value.size() + 1) * 2));
        for (char16_t c : value)
            w.U16(c);
        w.U16(0);
    };
    text(6, baseDirectory);
    if (!selection.empty())
        text(3, selection);
    return w.bytes;
}

KpVmControl gVm;
KpVmTestControl gTest;
IXTestRunnerEvents *gpRunner = nullptr;
std::string gResultsHost; /* the results folder, removed when the program ends */

void RemoveResults()
{
    if (!gResultsHost.empty())
        std::system(("rm -rf '" + gResultsHost + "'").c_str());
}

/* The machine and the component loaded and started, the list's block given to "VMData", the
 * runner asked for and its run parameters read from a section naming the results folder (and,
 * when bSelect, every test as "group.test"). */
bool bSetUp(const std::string &dir, long n, bool bSelect)
{
    std::ifstream in(dir + "/list.bin", std::ios::binary);
    const std::vector<uint8_t> block((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (block.empty() || !gVm.Load() || !gTest.BindTest(gVm.hVM) || !gTest.BindData(gVm.hVM))
        return false;
    gVm.Reset();
    gTest.ClearTestObjects();
    gTest.ClearTestData();
    /* The stand-in's record of the calls made to it (three factory calls a test) is the
     * stand-in's, not the component's: the device's machine keeps none. */
    if (auto pfnLogging = reinterpret_cast<PFN_KPVM_SETCALLLOGGING>(GetProcAddressA(gVm.hVM, "KpVm_SetCallLogging")))
        pfnLogging(FALSE);
    const std::u16string list(kListName, kListName + sizeof kListName - 1);
    gTest.AddTestBlock(list.c_str(), list.c_str(), block.data(), DWORD(block.size()));
    HMODULE hComponent = gVm.LoadComponent(u"kp180test.dll");
    if (!hComponent || !gVm.Start(hComponent, 18, 0, 0, TRUE))
        return false;
    auto pfnQuery = reinterpret_cast<PFN_QUERYPROXY_EX>(
        reinterpret_cast<void (*)()>(GetProcAddressA(hComponent, "pQueryProxy")));
    gpRunner = pfnQuery ? static_cast<IXTestRunnerEvents *>(pfnQuery(PROXY_TEST_RUNNER, 0, 0)) : nullptr;
    if (!gpRunner)
        return false;

    const std::string tag = std::to_string(getpid());
    const std::u16string folder = u"\\Temp\\kp_growth_test_" + std::u16string(tag.begin(), tag.end());
    CreateDirectoryW(u"\\Temp", nullptr);
    char sz[4096];
    if (KpCtl_HostPath(folder.c_str(), sz, sizeof sz) == 0)
        return false;
    gResultsHost = sz;
    std::atexit(RemoveResults);
    long nPerGroup = 0;
    std::ifstream(dir + "/group-size") >> nPerGroup;
    std::u16string selection;
    for (long k = 0; bSelect && nPerGroup > 0 && k < n; ++k) {
        const std::string line = GroupName(k / nPerGroup) + "." + TestName(k) + (k + 1 < n ? "\r\n" : "");
        selection.append(line.begin(), line.end());
    }
    const std::vector<uint8_t> section = Section(folder, selection);
    const std::u16string name = u"kp_growth_test_section_" + std::u16string(tag.begin(), tag.end());
    HANDLE hSection =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, DWORD(section.size()), name.c_str());
    void *pView = hSection ? MapViewOfFile(hSection, FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr;
    if (!pView)
        return false;
    memcpy(pView, section.data(), section.size());
    return gpRunner->OpenParamBlock(name.c_str()) == 1;
}

bool bSetUpAll(const std::string &dir, long n) { return bSetUp(dir, n, false); }
bool bSetUpSelected(const std::string &dir, long n) { return bSetUp(dir, n, true); }

/* The Test elements of a results file and whether it ends the document, read a megabyte at a
 * time: the last bytes of one piece, too few to hold a whole tag, go before the next, so that a
 * tag cut by the reads is counted once. */
long CountTests(const std::string &path, bool &bEnded)
{
    const std::u16string tag = u"<Test>", end = u"\r\n</DOC>";
    const std::string tagBytes(reinterpret_cast<const char *>(tag.data()), tag.size() * 2);
    const std::string endBytes(reinterpret_cast<const char *>(end.data()), end.size() * 2);
    std::ifstream in(path, std::ios::binary);
    std::vector<char> piece(1 << 20);
    std::string window, last;
    long nTests = 0;
    while (in.read(piece.data(), std::streamsize(piece.size())) || in.gcount() > 0) {
        const size_t cbRead = size_t(in.gcount());
        window.append(piece.data(), cbRead);
        for (size_t at = window.find(tagBytes); at != std::string::npos; at = window.find(tagBytes, at + 1))
            ++nTests;
        window.erase(0, window.size() - std::min(window.size(), tagBytes.size() - 1));
        const size_t cbLast = std::min(cbRead, endBytes.size());
        last.append(piece.data() + cbRead - cbLast, cbLast);
        last.erase(0, last.size() - std::min(last.size(), endBytes.size()));
    }
    bEnded = last == endBytes;
    return nTests;
}

/* The run, then its results file read back: a Test element a test, and the document's end. */
bool bRunList(const std::string &, long n)
{
    CXRunContext context;
    context.pRunner = gpRunner;
    CXError error(static_cast<const STComponentDesc *>(nullptr));
    const std::u16string list(kListName, kListName + sizeof kListName - 1);
    if (gpRunner->RunTests(list.c_str(), &context, &error) != 1 || context.nBodies != n || context.nRefs != 0)
        return false;
    bool bEnded = false;
    return CountTests(gResultsHost + "/" + kListName + "/" + kListName + ".kxres", bEnded) == n && bEnded;
}

const kpgrowth::STJob kJobs[] = {
    {"test-results", bPrepareTens, bRunList, bSetUpAll},
    {"test-selection", bPrepareTens, bRunList, bSetUpSelected},
    {"test-groups", bPrepareOnes, bRunList, bSetUpAll},
};

} // namespace

int main(int argc, char **argv) { return kpgrowth::nJobMain(argc, argv, kJobs, sizeof kJobs / sizeof kJobs[0]); }
