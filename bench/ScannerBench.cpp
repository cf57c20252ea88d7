/*
 * The Zezad scanner against Lua's parser on sources of the same shape and line count
 * (about 150,000 lines of loops, assignments, expressions, conditions, comments and strings,
 * with French and English keywords on our side):
 *   ScanZezad             - our scanner over the whole source to its end, from the UTF-16 text
 *                           (its UTF-8 conversion included), with a bench-local text service
 *                           (Latin-1 case and accent folding) so that it measures the compiler;
 *   ScanZezadMachineText  - the same on the stand-in machine's text service (ICU), whose share
 *                           is the difference between the two;
 *   LuacParse             - `luac5.4 -p` on the Lua source (page-cached), which parses without
 *                           writing byte code.
 * Both sides are timed in processor time (ours by the library, luac by the child's usage) and
 * report lines per second.  The reserved words are looked up as the keyword table does: the
 * word mapped through the text service (case and accents folded), then a hash lookup.
 */
#include "frontend/IdentifierClass.h"
#include "frontend/ParserContext.h"
#include "frontend/TokenCodes.h"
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

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kBlocks = 25000; /* 6 lines each */
constexpr int kLines = kBlocks * 6;

std::u16string Widen(const std::string &s)
{
    std::u16string w;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            w += char16_t(c);
            i++;
        } else { /* the sources hold only 2-byte characters beyond ASCII */
            w += char16_t(((c & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F));
            i += 2;
        }
    }
    return w;
}

const std::u16string &ZezadSource()
{
    static const std::u16string text = [] {
        std::string s;
        for (int n = 0; n < kBlocks; n++) {
            const std::string k = std::to_string(n);
            if (n % 2 == 0) {
                s += "// bloc " + k + " : calcul des totaux\n";
                s += "POUR i" + k + " = 1 A 10\n";
                s += "\ttotal" + k + " = total" + k + " + i" + k + " * 2 + prix[i" + k + "] // cumul\n";
                s += "\tSI total" + k + " > 100 ALORS message = \"valeur trop élevée : \" + total" + k + "\n";
                s += "\tSI compte" + k + " <> 0 ALORS ratio" + k + " = total" + k + " / compte" + k + "\n";
                s += "FIN\n";
            } else {
                s += "// block " + k + ": compute the totals\n";
                s += "FOR i" + k + " = 1 TO 10\n";
                s += "\ttotal" + k + " = total" + k + " + i" + k + " * 2 + price[i" + k + "] // sum\n";
                s += "\tIF total" + k + " > 100 THEN message = \"value too large: \" + total" + k + "\n";
                s += "\tIF count" + k + " <> 0 THEN ratio" + k + " = total" + k + " / count" + k + "\n";
                s += "END\n";
            }
        }
        return Widen(s);
    }();
    return text;
}

std::string LuaSource()
{
    std::string s;
    for (int n = 0; n < kBlocks; n++) {
        const std::string k = std::to_string(n);
        /* Lua limits the local variables of one function (loop counters included), so every
         * 1000 blocks make a function; its first and last lines double as a block's lines. */
        if (n % 1000 == 0)
            s += "function part" + k + "() -- block " + k + ": compute the totals\n";
        else
            s += "-- block " + k + ": compute the totals\n";
        s += "for i" + k + " = 1, 10 do\n";
        s += "\ttotal" + k + " = total" + k + " + i" + k + " * 2 + price[i" + k + "] -- sum\n";
        s += "\tif total" + k + " > 100 then message = \"value too large: \" .. total" + k + " end\n";
        s += "\tif count" + k + " ~= 0 then ratio" + k + " = total" + k + " / count" + k + " end\n";
        s += n % 1000 == 999 ? "end end\n" : "end\n";
    }
    return s;
}

/* Latin-1 folding: upper case, accents off (the classification's own fallback). */
WCHAR Fold(WCHAR c)
{
    return wcFoldLatin1(c);
}

class CXLocalTextService : public IXTextService {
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
        for (;; a++, b++) {
            if (Fold(*a) != Fold(*b))
                return Fold(*a) < Fold(*b) ? -1 : 1;
            if (!*a)
                return 0;
        }
    }
    int nCompareA(DWORD, DWORD, const char *, int, const char *, int) override { return 0; }
    INT_PTR MakeSortKeyDefaultA(char *, int, const char *, int) override { return 0; }
    INT_PTR nLocaleQuery(DWORD, INT_PTR, INT_PTR, INT_PTR, INT_PTR) override { return 0; }
    int nMapForCompare(DWORD, WCHAR *, int, const WCHAR *, int) override { return 0; }
    int nMapForCompareA(DWORD, char *, int, const char *, int) override { return 0; }
    int nMap(DWORD, DWORD, WCHAR *pDst, int cchDst, const WCHAR *pSrc, int cchSrc) override
    {
        int n = 0;
        for (; (cchSrc < 0 ? pSrc[n] != 0 : n < cchSrc) && n < cchDst; n++)
            pDst[n] = Fold(pSrc[n]);
        return n;
    }
    int nMapA(DWORD, DWORD, char *, int, const char *, int) override { return 0; }
    INT_PTR nQuery2(INT_PTR, INT_PTR) override { return 0; }
};

/* The reserved words of the source, keyed by their folded form. */
int ReservedCode(const void *pTable, const WCHAR *pszWord)
{
    const auto &table = *static_cast<const std::unordered_map<std::u16string, int> *>(pTable);
    WCHAR szFolded[64];
    const int n = GetTextServices()->nMap(1036, 3, szFolded, 63, pszWord, -1);
    if (n <= 0)
        return 0;
    const auto it = table.find(std::u16string(szFolded, size_t(n)));
    return it == table.end() ? 0 : it->second;
}

const std::unordered_map<std::u16string, int> &ReservedTable()
{
    static const std::unordered_map<std::u16string, int> table = {
        {u"_K_V_C_O_M_P_I_L_A_T_I_O_N_D_Y_N_A_M_I_Q_U_E_", tok::UNIT_DYNAMIC},
        {u"POUR", tok::FOR}, {u"FOR", tok::FOR}, {u"A", tok::TO}, {u"TO", tok::TO}, {u"SI", tok::IF},
        {u"IF", tok::IF}, {u"ALORS", tok::THEN}, {u"THEN", tok::THEN}, {u"FIN", tok::END}, {u"END", tok::END},
        {u"SINON", tok::ELSE}, {u"ELSE", tok::ELSE}, {u"TANTQUE", tok::WHILE}, {u"WHILE", tok::WHILE},
        {u"ENTIER", tok::ENTIER}, {u"CHAINE", tok::STRING_KW}, {u"STRING", tok::STRING_KW},
    };
    return table;
}

/* Scans the whole source once; answers the tokens. */
long ScanOnce(CXWordLists &lists)
{
    CXParserContext context;
    context.SetKeywordTable(&ReservedTable(), ReservedCode);
    context.SetWordLists(&lists);
    const std::u16string &text = ZezadSource();
    context.SetSourceText(text.c_str(), int(text.size()), u"_K_V_C_O_M_P_I_L_A_T_I_O_N_D_Y_N_A_M_I_Q_U_E_");
    long nTokens = 0;
    while (context.Scan() != 0)
        nTokens++;
    return context.bFailed() ? -1 : nTokens;
}

void RunScan(benchmark::State &state, IXTextService *pService)
{
    IXTextService *pBefore = GetTextServices();
    SetTextServices(pService);
    CXWordLists lists;
    lists.Build(true);
    ZezadSource();
    long nTokens = 0;
    for (auto _ : state) {
        nTokens = ScanOnce(lists);
        benchmark::DoNotOptimize(nTokens);
    }
    if (nTokens < kLines)
        state.SkipWithError("the scan failed");
    state.counters["lines/s"] = benchmark::Counter(double(kLines) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    state.counters["tokens"] = double(nTokens);
    SetTextServices(pBefore);
}

KpVmControl *gpVm = nullptr;

void BM_ScanZezad(benchmark::State &state)
{
    static CXLocalTextService service;
    RunScan(state, &service);
}

void BM_ScanZezadMachineText(benchmark::State &state)
{
    auto *pService = reinterpret_cast<IXTextService *>(gpVm->Execution(EXECUTION_GET_SERVICE, VMSERVICE_TEXT, 0));
    if (!pService) {
        state.SkipWithError("no text service");
        return;
    }
    RunScan(state, pService);
}

void BM_LuacParse(benchmark::State &state) { kpbench::RunLuacParse(state, LuaSource(), double(kLines)); }

} // namespace

BENCHMARK(BM_ScanZezad)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ScanZezadMachineText)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LuacParse)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

int main(int argc, char **argv)
{
    KpVmControl vm;
    if (!vm.Load()) {
        std::fprintf(stderr, "kp180vm.dll did not load\n");
        return 1;
    }
    gpVm = &vm;
    auto *pAllocator = reinterpret_cast<IXStringAllocator *>(
        vm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_STRING_ALLOCATOR, 0));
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
