/*
 * The unit's reference tables against std::unordered_map over the same names.
 *   - By-name calls: 10^4 distinct routine names, each used twice (the first use appends the
 *     external-reference record, the second finds it), through FindOrAddExternalRefByName of a
 *     compile session; the records go between iterations as the unit writer lets them go.  The
 *     peer maps the same texts (case folded the same way beforehand, so both sides compare
 *     folded names) to their index in a std::unordered_map<std::u16string, DWORD>.
 * Each iteration is 2 x 10^4 lookups.  The compiler's text service is the stand-in machine's.
 */
#include "CompilerStandIn.h"

#include "codegen/CallEmission.h"
#include "codegen/CodeBufferOps.h"
#include "codegen/CompileSession.h"
#include "frontend/CompilerLibrary.h"

#include "TextCore.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kNames = 10000;

std::u16string Name(int i)
{
    const std::string s = "maProcedure" + std::to_string(i);
    return std::u16string(s.begin(), s.end());
}

/* The names, and the same names folded as the compiler compares them. */
struct STNames {
    STNames()
    {
        bReady = kpfuzz::LoadStandIn() && bInitCompilerLibrary(nullptr);
        for (int i = 0; i < kNames; ++i) {
            names.push_back(Name(i));
            std::u16string folded(names.back().size() * 2 + 1, u'\0');
            const int n = nMapString(3, folded.data(), int(folded.size()), names.back().c_str(),
                                     int(names.back().size()));
            folded.resize(n > 0 ? size_t(n) : 0);
            foldedNames.push_back(folded);
        }
    }
    bool bReady = false;
    std::vector<std::u16string> names;
    std::vector<std::u16string> foldedNames;
};

STNames &Names()
{
    static STNames fixture;
    return fixture;
}

void FreeRecords(CXCompileSession *pSession)
{
    for (int i = 0; i < pSession->ExternalRefs.GetCount(); ++i) {
        auto *pRef = SessionItem<STExternalRef>(pSession->ExternalRefs, i);
        free(pRef->pszText1);
        free(pRef->pszText2);
        free(pRef);
    }
    pSession->ExternalRefs.Empty();
}

void BM_ExternalRefsByName(benchmark::State &state)
{
    STNames &f = Names();
    if (!f.bReady) {
        state.SkipWithError("the stand-in machine did not load");
        return;
    }
    CXCompileSession session(nullptr, nullptr);
    const DWORD dwScope = CXCompileSession::ScopeCode(43, FALSE);
    DWORD dwSum = 0;
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass)
            for (const std::u16string &name : f.names)
                dwSum += FindOrAddExternalRefByName(&session, dwScope, name.c_str());
        state.PauseTiming();
        FreeRecords(&session);
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(dwSum);
    state.SetItemsProcessed(state.iterations() * 2 * kNames);
}

void BM_PeerUnorderedMap(benchmark::State &state)
{
    STNames &f = Names();
    DWORD dwSum = 0;
    for (auto _ : state) {
        std::unordered_map<std::u16string, DWORD> map;
        for (int pass = 0; pass < 2; ++pass)
            for (const std::u16string &name : f.foldedNames)
                dwSum += map.emplace(name, DWORD(map.size())).first->second;
        benchmark::DoNotOptimize(map);
    }
    benchmark::DoNotOptimize(dwSum);
    state.SetItemsProcessed(state.iterations() * 2 * kNames);
}

} // namespace

BENCHMARK(BM_ExternalRefsByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerUnorderedMap)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
