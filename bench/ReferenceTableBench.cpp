/*
 * The unit's reference tables against std::unordered_map over the same names.
 *   - By-name calls: 10^4 distinct routine names, each used twice (the first use appends the
 *     external-reference record, the second finds it), through FindOrAddExternalRefByName of a
 *     compile session; the records go between iterations as the unit writer lets them go.  The
 *     peer maps the same texts (case folded the same way beforehand, so both sides compare
 *     folded names) to their index in a std::unordered_map<std::u16string, DWORD>.
 *   - Pair references: 10^4 distinct object texts, each with its own step name, each used twice,
 *     through EmitPairReference (the text folded, its half record found or added under the name,
 *     then the pair record, and opcode 80 with the pair's index written to the code buffer).  The
 *     peer maps the pre-folded text and the name, joined, to an index the same way.
 * Each iteration is 2 x 10^4 lookups.  The compiler's text service is the stand-in machine's.
 */
#include "CompilerStandIn.h"

#include "codegen/CallEmission.h"
#include "session/CodeBufferOps.h"
#include "session/CompileSession.h"
#include "codegen/PathEmission.h"
#include "frontend/CompilerLibrary.h"

#include "TextCore.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kNames = 10000;

std::u16string Text(const char *pszStem, int i)
{
    const std::string s = pszStem + std::to_string(i);
    return std::u16string(s.begin(), s.end());
}

std::u16string Folded(const std::u16string &text)
{
    std::u16string folded(text.size() * 2 + 1, u'\0');
    const int n = nMapString(3, folded.data(), int(folded.size()), text.c_str(), int(text.size()));
    folded.resize(n > 0 ? size_t(n) : 0);
    return folded;
}

/* The names, and the same names folded as the compiler compares them. */
struct STNames {
    STNames()
    {
        bReady = kpfuzz::LoadStandIn() && bInitCompilerLibrary(nullptr);
        bReady = bReady && CreateCodeBuffers();
        for (int i = 0; i < kNames; ++i) {
            names.push_back(Text("maProcedure", i));
            foldedNames.push_back(Folded(names.back()));
            objects.push_back(Text("Fenetre.Objet", i));
            steps.push_back(Text("champ", i));
            foldedPairs.push_back(Folded(objects.back()) + u'\0' + steps.back());
        }
    }
    bool bReady = false;
    std::vector<std::u16string> names;
    std::vector<std::u16string> foldedNames;
    std::vector<std::u16string> objects;     /* pair references: the object's text */
    std::vector<std::u16string> steps;       /* and the step's name */
    std::vector<std::u16string> foldedPairs; /* the peer's keys */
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

void FreeElementRecords(CXCompileSession *pSession)
{
    for (int i = 0; i < pSession->ElementRefs.GetCount(); ++i) {
        auto *pRef = SessionItem<STElementRef>(pSession->ElementRefs, i);
        free(pRef->pszName);
        free(pRef->pszSecondName);
        free(pRef);
    }
    pSession->ElementRefs.Empty();
}

void BM_PairReferences(benchmark::State &state)
{
    STNames &f = Names();
    if (!f.bReady) {
        state.SkipWithError("the stand-in machine did not load");
        return;
    }
    CXCompileSession session(nullptr, nullptr);
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < kNames; ++i)
                EmitPairReference(&session, f.objects[size_t(i)].c_str(), f.steps[size_t(i)].c_str());
        state.PauseTiming();
        if (session.bUnitFailed() || gpCodeBuffer->bFailed)
            state.SkipWithError("a pair reference failed the unit");
        FreeElementRecords(&session);
        EmptyCodeBuffers();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kNames);
}

void BM_PairPeerUnorderedMap(benchmark::State &state)
{
    STNames &f = Names();
    DWORD dwSum = 0;
    for (auto _ : state) {
        std::unordered_map<std::u16string, DWORD> map;
        for (int pass = 0; pass < 2; ++pass)
            for (const std::u16string &key : f.foldedPairs)
                dwSum += map.emplace(key, DWORD(map.size())).first->second;
        benchmark::DoNotOptimize(map);
    }
    benchmark::DoNotOptimize(dwSum);
    state.SetItemsProcessed(state.iterations() * 2 * kNames);
}

} // namespace

BENCHMARK(BM_ExternalRefsByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerUnorderedMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairReferences)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairPeerUnorderedMap)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
