/*
 * The Zezad parser against Lua's parser on sources of the same shape and line count (about
 * 150,000 lines: loops, assignments, expressions, single-line conditions, comments and strings,
 * French and English keywords on our side):
 *   ScanOnly            - the scanner alone over the whole source (the scanner's share);
 *   ScanAndParse        - scanner and parser into the syntax tree, the tree freed afterwards
 *                         (the parser's share is the difference with ScanOnly);
 *   ScanAndParseWarm    - the same with the thread keeping the tree's blocks from one pass to
 *                         the next (the tree store keeps eight megabytes unless the host sets
 *                         more), so that the fresh pages' share shows;
 *   ScanAndParseMachine - the same on the stand-in machine's text service, whose share is the
 *                         difference with ScanAndParse;
 *   LuacParse           - `luac5.4 -p` on the Lua source (page-cached), which also generates
 *                         code (it only skips writing it).
 * Ours run with a bench-local text service folding Latin-1 case and accents, so that they measure
 * the compiler; all are timed in processor time (luac by the child's usage) and report lines/s.
 * A unit's line records end at line 65,534, so our side parses the lines as five sources of
 * 30,000 lines, group numbers continuing; Lua has no such limit and reads them as one file.
 */
#include "frontend/IdentifierClass.h"
#include "frontend/Parser.h"
#include "frontend/ParserContext.h"
#include "frontend/TokenCodes.h"
#include "frontend/TreeStore.h"
#include "frontend/WordList.h"

#include "SharedString.h"
#include "VmServices.h"
#include "kpvmctl.h"

#include "LuacPeer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kGroups = 25000; /* six lines each */
constexpr int kLines = kGroups * 6;
constexpr int kSources = 5;
constexpr int kGroupsPerSource = kGroups / kSources;

/* Zezad text in UTF-16 (the generator writes only ASCII and Latin-1). */
void Append(std::u16string &w, const std::string &s)
{
    for (size_t i = 0; i < s.size(); i++) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0xC0 && i + 1 < s.size()) {
            w += char16_t(((c & 0x1F) << 6) | (static_cast<unsigned char>(s[++i]) & 0x3F));
        } else {
            w += char16_t(c);
        }
    }
}

std::u16string SourcePart(int nFirstGroup)
{
    std::u16string w;
    for (int n = nFirstGroup; n < nFirstGroup + kGroupsPerSource; n++) {
        const std::string v = std::to_string(n);
        const bool bFrench = n % 2 == 0;
        Append(w, (bFrench ? "// groupe " : "// group ") + v + (bFrench ? " : les sommes\r\n" : ": the sums\r\n"));
        Append(w, (bFrench ? "POUR j" : "FOR j") + v + " = 1 " + (bFrench ? "A" : "TO") + " 20\r\n");
        Append(w, "\tsomme" + v + " = somme" + v + " + j" + v + " * 3 - tarif[j" + v + "] // cumul\r\n");
        Append(w, std::string(bFrench ? "\tSI somme" : "\tIF somme") + v + " > 500 " + (bFrench ? "ALORS" : "THEN") +
                      " texte = \"somme élevée : \" + somme" + v + "\r\n");
        Append(w, std::string(bFrench ? "\tSI nombre" : "\tIF nombre") + v + " <> 0 " + (bFrench ? "ALORS" : "THEN") +
                      " moyenne" + v + " = somme" + v + " / nombre" + v + "\r\n");
        Append(w, bFrench ? "FIN\r\n" : "END\r\n");
    }
    return w;
}

const std::vector<std::u16string> &Sources()
{
    static const std::vector<std::u16string> texts = [] {
        std::vector<std::u16string> parts;
        for (int i = 0; i < kSources; i++)
            parts.push_back(SourcePart(i * kGroupsPerSource));
        return parts;
    }();
    return texts;
}

std::string LuaSource()
{
    std::string s;
    for (int n = 0; n < kGroups; n++) {
        const std::string v = std::to_string(n);
        /* One function per 1000 groups keeps within Lua's limit of locals per function; its
         * first and last lines are a group's first and last. */
        s += (n % 1000 == 0 ? "function part" + v + "() -- group " : "-- group ") + v + ": the sums\n";
        s += "for j" + v + " = 1, 20 do\n";
        s += "\tsomme" + v + " = somme" + v + " + j" + v + " * 3 - tarif[j" + v + "] -- cumul\n";
        s += "\tif somme" + v + " > 500 then texte = \"somme elevee : \" .. somme" + v + " end\n";
        s += "\tif nombre" + v + " ~= 0 then moyenne" + v + " = somme" + v + " / nombre" + v + " end\n";
        s += n % 1000 == 999 ? "end end\n" : "end\n";
    }
    return s;
}

/* Case and Latin-1 accents folded, the classification's own fallback. */
class CXFoldingService : public IXTextService {
public:
    INT_PTR Slot1(INT_PTR, INT_PTR) override { return 0; }
    INT_PTR Slot2(INT_PTR, INT_PTR) override { return 0; }
    INT_PTR nQuery(INT_PTR, INT_PTR) override { return 0; }
    int nGetCodePageA(const char *, int) override { return 1252; }
    int nGetLocale() override { return 1036; }
    int nCompareCurrent(DWORD f, const WCHAR *a, int na, const WCHAR *b, int nb) override
    {
        return nCompare(0, f, a, na, b, nb);
    }
    int nCompareCurrentA(DWORD, const char *, int, const char *, int) override { return 0; }
    int nCompare(DWORD, DWORD, const WCHAR *a, int, const WCHAR *b, int) override
    {
        while (wcFoldLatin1(*a) == wcFoldLatin1(*b) && *a) {
            a++;
            b++;
        }
        return wcFoldLatin1(*a) == wcFoldLatin1(*b) ? 0 : wcFoldLatin1(*a) < wcFoldLatin1(*b) ? -1 : 1;
    }
    int nCompareA(DWORD, DWORD, const char *, int, const char *, int) override { return 0; }
    INT_PTR MakeSortKeyDefaultA(char *, int, const char *, int) override { return 0; }
    INT_PTR nLocaleQuery(DWORD, INT_PTR, INT_PTR, INT_PTR, INT_PTR) override { return 0; }
    int nMapForCompare(DWORD, WCHAR *, int, const WCHAR *, int) override { return 0; }
    int nMapForCompareA(DWORD, char *, int, const char *, int) override { return 0; }
    int nMap(DWORD, DWORD, WCHAR *pOut, int cchOut, const WCHAR *pIn, int cchIn) override
    {
        int i = 0;
        while (i < cchOut && (cchIn < 0 ? pIn[i] != 0 : i < cchIn)) {
            pOut[i] = wcFoldLatin1(pIn[i]);
            i++;
        }
        return i;
    }
    int nMapA(DWORD, DWORD, char *, int, const char *, int) override { return 0; }
    INT_PTR nQuery2(INT_PTR, INT_PTR) override { return 0; }
};

using Words = std::unordered_map<std::u16string, int>;

const Words &ReservedWords()
{
    static const Words words = {
        {u"_K_V_C_O_M_P_I_L_A_T_I_O_N_D_Y_N_A_M_I_Q_U_E_", tok::UNIT_DYNAMIC},
        {u"POUR", tok::FOR}, {u"FOR", tok::FOR}, {u"A", tok::TO}, {u"TO", tok::TO}, {u"SI", tok::IF},
        {u"IF", tok::IF}, {u"ALORS", tok::THEN}, {u"THEN", tok::THEN}, {u"FIN", tok::END}, {u"END", tok::END},
        {u"SINON", tok::ELSE}, {u"ELSE", tok::ELSE}, {u"TANTQUE", tok::WHILE}, {u"WHILE", tok::WHILE},
    };
    return words;
}

/* As the keyword table looks a word up: mapped through the text service, then hashed. */
int WordCode(const void *pTable, const WCHAR *pszWord)
{
    WCHAR szKey[64];
    const int n = GetTextServices()->nMap(1036, 3, szKey, 63, pszWord, -1);
    if (n <= 0)
        return 0;
    const Words &words = *static_cast<const Words *>(pTable);
    const auto it = words.find(std::u16string(szKey, size_t(n)));
    return it == words.end() ? 0 : it->second;
}

long gnNodes = 0;

/* One pass over one source: the scanner alone, or scanner and parser.  Answers the tokens
 * scanned or the leaves built; -1 when the source did not parse cleanly. */
long OneSource(CXWordLists &lists, bool bParse, const std::u16string &text)
{
    CXParserContext context;
    context.SetKeywordTable(&ReservedWords(), WordCode);
    context.SetWordLists(&lists);
    context.SetSourceText(text.c_str(), int(text.size()), u"_K_V_C_O_M_P_I_L_A_T_I_O_N_D_Y_N_A_M_I_Q_U_E_");
    long nCount = 0;
    if (!bParse) {
        while (context.Scan() != 0)
            nCount++;
        return context.bFailed() ? -1 : nCount;
    }
    if (ParseZezad(&context) != PARSE_ACCEPTED || context.m_bErrorReported || !context.pRoot())
        return -1;
    nCount = long(context.Store().nLeavesHandedOut());
    gnNodes += long(context.Store().nNodesHandedOut());
    context.Store().Free();
    return nCount;
}

/* One pass over every source; the counts are summed, -1 when any source failed. */
long OnePass(CXWordLists &lists, bool bParse)
{
    gnNodes = 0;
    long nCount = 0;
    for (const std::u16string &text : Sources()) {
        const long n = OneSource(lists, bParse, text);
        if (n < 0)
            return -1;
        nCount += n;
    }
    return nCount;
}

void Run(benchmark::State &state, IXTextService *pService, bool bParse, size_t cbSpareLimit = CXTreeStore::SPARE_BLOCK_BYTES)
{
    SetSpareTreeBlockLimit(cbSpareLimit);
    IXTextService *pBefore = GetTextServices();
    SetTextServices(pService);
    CXWordLists lists;
    lists.Build(true);
    Sources();
    long nCount = 0;
    for (auto _ : state) {
        nCount = OnePass(lists, bParse);
        benchmark::DoNotOptimize(nCount);
    }
    if (nCount <= 0)
        state.SkipWithError(bParse ? "the source did not parse" : "the scan failed");
    SetSpareTreeBlockLimit(CXTreeStore::SPARE_BLOCK_BYTES);
    ReleaseSpareTreeBlocks();
    state.counters["lines/s"] = benchmark::Counter(double(kLines) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    state.counters[bParse ? "leaves" : "tokens"] = double(nCount);
    if (bParse)
        state.counters["nodes"] = double(gnNodes);
    SetTextServices(pBefore);
}

KpVmControl *gpVm = nullptr;
CXFoldingService gService;

void BM_ScanOnly(benchmark::State &state) { Run(state, &gService, false); }
void BM_ScanAndParse(benchmark::State &state) { Run(state, &gService, true); }
/* The same with the thread keeping room for the whole tree between passes, as a host that
 * compiles large sources one after another may set it: no pass faults in fresh pages. */
void BM_ScanAndParseWarm(benchmark::State &state) { Run(state, &gService, true, size_t(1) << 30); }

void BM_ScanAndParseMachine(benchmark::State &state)
{
    auto *pService = reinterpret_cast<IXTextService *>(gpVm->Execution(EXECUTION_GET_SERVICE, VMSERVICE_TEXT, 0));
    if (!pService) {
        state.SkipWithError("no text service");
        return;
    }
    Run(state, pService, true);
}

void BM_LuacParse(benchmark::State &state) { kpbench::RunLuacParse(state, LuaSource(), double(kLines)); }

} // namespace

BENCHMARK(BM_ScanOnly)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ScanAndParse)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ScanAndParseWarm)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ScanAndParseMachine)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LuacParse)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

int main(int argc, char **argv)
{
    KpVmControl vm;
    if (!vm.Load()) {
        std::fprintf(stderr, "kp180vm.dll did not load\n");
        return 1;
    }
    gpVm = &vm;
    auto *pAllocator =
        reinterpret_cast<IXStringAllocator *>(vm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_STRING_ALLOCATOR, 0));
    if (!pAllocator) {
        std::fprintf(stderr, "no string allocator\n");
        vm.Unload();
        return 1;
    }
    SetStringAllocator(pAllocator);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SetStringAllocator(nullptr);
    SetTextServices(nullptr);
    vm.Unload();
    return 0;
}
