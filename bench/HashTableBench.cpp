/*
 * CXHashTable (extensions build) against std::unordered_map, 10^6 operations each:
 *   Insert - 10^6 distinct keys into a new table (growth through the prime sizes included);
 *   Find   - 10^6 lookups of present keys in a table of 10^6 entries.
 * Keys are a fixed pseudo-random sequence of 32-bit words; both sides hash the word itself
 * (the table by its identity hash modulo a prime, the map by std::hash's identity).
 */
#include "HashTable.h"

#include <benchmark/benchmark.h>

#include <random>
#include <unordered_map>
#include <vector>

namespace {

constexpr size_t kOperations = 1000000;

const std::vector<UINT_PTR> &Keys()
{
    static const std::vector<UINT_PTR> keys = [] {
        std::mt19937 rng(42);
        std::vector<UINT_PTR> v;
        std::unordered_map<UINT_PTR, int> seen;
        while (v.size() < kOperations) {
            UINT_PTR k = rng();
            if (seen.emplace(k, 0).second)
                v.push_back(k);
        }
        return v;
    }();
    return keys;
}

void BM_HashTableInsert(benchmark::State &state)
{
    const auto &keys = Keys();
    for (auto _ : state) {
        CXHashTable t;
        for (UINT_PTR k : keys)
            t.Insert(k, k);
        benchmark::DoNotOptimize(t.GetCount());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}

void BM_UnorderedMapInsert(benchmark::State &state)
{
    const auto &keys = Keys();
    for (auto _ : state) {
        std::unordered_map<UINT_PTR, UINT_PTR> m;
        for (UINT_PTR k : keys)
            m.emplace(k, k);
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}

void BM_HashTableFind(benchmark::State &state)
{
    const auto &keys = Keys();
    CXHashTable t;
    for (UINT_PTR k : keys)
        t.Insert(k, k);
    for (auto _ : state) {
        UINT_PTR sum = 0;
        for (UINT_PTR k : keys) {
            UINT_PTR v = 0;
            t.Find(k, &v, nullptr);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}

void BM_UnorderedMapFind(benchmark::State &state)
{
    const auto &keys = Keys();
    std::unordered_map<UINT_PTR, UINT_PTR> m;
    for (UINT_PTR k : keys)
        m.emplace(k, k);
    for (auto _ : state) {
        UINT_PTR sum = 0;
        for (UINT_PTR k : keys)
            sum += m.find(k)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}

} // namespace

BENCHMARK(BM_HashTableInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashTableFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapFind)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
