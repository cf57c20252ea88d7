/*
 * Name lookups of the analysis against the standard hash containers over the same texts.
 *   - Symbols: 5,000 local variables in a compile context's symbol table (53 buckets at the
 *     start, doubled as it fills), 10^5 FindNameInScope lookups of keys whose normalised text is
 *     already made; the peer is std::unordered_multimap<std::u16string, void *> (equal_range).
 *   - Cache: 5,000 resolved names in a session's resolution cache, 10^5 FindCachedResolution
 *     lookups (each builds its 12-character prefix and the name into the key); the peer is
 *     std::unordered_map<std::u16string, void *> over the finished key texts.
 * Each iteration is 10^5 lookups; names cycle through the 5,000.
 */
#include "session/IdentifierKey.h"
#include "session/NameTable.h"
#include "analysis/ResolutionCache.h"
#include "session/SymbolEntry.h"
#include "analysis/VariableSymbol.h"
#include "session/CompileSession.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kNames = 5000;
constexpr int kLookups = 100000;

std::u16string Name(int i)
{
    const std::string s = "VARIABLE" + std::to_string(i);
    return std::u16string(s.begin(), s.end());
}

/* A key whose normalised text is the (already upper-case) text itself. */
struct STKey : CXNameKey {
    explicit STKey(const std::u16string &s) : CXNameKey(s.c_str()) { m_pszNormalised = s.c_str(); }
};

struct STSymbols {
    STSymbols()
    {
        pTable = CXNameTable::New(53);
        for (int i = 0; i < kNames; ++i) {
            names.push_back(Name(i));
            auto *pSymbol = new CXVariableSymbol(names.back().c_str(), nullptr, 0);
            symbols.push_back(pSymbol);
            STKey key(names.back());
            CXNameEntry *pEntry = pTable->Insert(&key);
            pEntry->dwKind = SYMBOL_KIND_VARIABLE;
            pEntry->uPayload = reinterpret_cast<UINT_PTR>(pSymbol);
            peer.emplace(names.back(), pSymbol);
        }
    }
    ~STSymbols()
    {
        CXNameTable::Delete(pTable);
        for (CXVariableSymbol *p : symbols)
            delete p;
    }
    CXNameTable *pTable;
    std::vector<std::u16string> names;
    std::vector<CXVariableSymbol *> symbols;
    std::unordered_multimap<std::u16string, void *> peer;
};

STSymbols &Symbols()
{
    static STSymbols fixture;
    return fixture;
}

void BM_FindNameInScope(benchmark::State &state)
{
    STSymbols &f = Symbols();
    std::vector<STKey> keys;
    keys.reserve(f.names.size());
    for (const auto &name : f.names)
        keys.emplace_back(name);
    for (auto _ : state) {
        for (int n = 0; n < kLookups; ++n)
            benchmark::DoNotOptimize(FindNameInScope(f.pTable, 0, &keys[size_t(n) % keys.size()], 10, 0));
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_FindNameInScope);

void BM_PeerSymbolMultimap(benchmark::State &state)
{
    STSymbols &f = Symbols();
    for (auto _ : state) {
        for (int n = 0; n < kLookups; ++n) {
            auto range = f.peer.equal_range(f.names[size_t(n) % f.names.size()]);
            benchmark::DoNotOptimize(range.first == range.second ? nullptr : range.first->second);
        }
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_PeerSymbolMultimap);

struct STCache {
    STCache() : session(nullptr, nullptr)
    {
        for (int i = 0; i < kNames; ++i) {
            names.push_back(Name(i));
            CXResolutionResult result;
            CXPathComponentList *pList = result.NewCandidate();
            pList->AppendComponent(8, names.back().c_str(), nullptr);
            CXIdentifierKey key(names.back().c_str());
            CacheResolution(&session, &result, &key);
            const std::u16string full = ResolutionCacheKey(&session, &key, FALSE, FALSE);
            keys.push_back(full);
            peer.emplace(full, FindCachedResolution(&session, &key, FALSE, FALSE));
        }
    }
    CXCompileSession session;
    std::vector<std::u16string> names, keys;
    std::unordered_map<std::u16string, void *> peer;
};

STCache &Cache()
{
    static STCache fixture;
    return fixture;
}

void BM_FindCachedResolution(benchmark::State &state)
{
    STCache &f = Cache();
    std::vector<STKey> keys;
    keys.reserve(f.names.size());
    for (const auto &name : f.names)
        keys.emplace_back(name);
    for (auto _ : state) {
        for (int n = 0; n < kLookups; ++n)
            benchmark::DoNotOptimize(FindCachedResolution(&f.session, &keys[size_t(n) % keys.size()], FALSE, FALSE));
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_FindCachedResolution);

void BM_PeerCacheMap(benchmark::State &state)
{
    STCache &f = Cache();
    for (auto _ : state) {
        for (int n = 0; n < kLookups; ++n) {
            auto it = f.peer.find(f.keys[size_t(n) % f.keys.size()]);
            benchmark::DoNotOptimize(it == f.peer.end() ? nullptr : it->second);
        }
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_PeerCacheMap);

} // namespace

BENCHMARK_MAIN();
