/*
 * The compile arena against the C heap: 500 and 10^4 records of 112 bytes (the size of a cached
 * resolution result) allocated and then all freed, per iteration.  The arena gives its blocks
 * back at once (they wait as spares for the next arena, as they do between compilations); the
 * heap frees each record.  Both touch every record once so neither allocation is
 * left unused.
 */
#include "session/CompileArena.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kRecordSize = 112;

void BM_ArenaRecords(benchmark::State &state)
{
    const int kRecords = int(state.range(0));
    for (auto _ : state) {
        STCompileArena arena;
        for (int i = 0; i < kRecords; ++i) {
            void *p = ArenaAlloc(&arena, kRecordSize);
            if (!p) {
                state.SkipWithError("arena refused");
                break;
            }
            std::memset(p, i, 8);
            benchmark::DoNotOptimize(p);
        }
        ArenaFree(&arena);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ArenaRecords)->Arg(500)->Arg(10000);

void BM_HeapRecords(benchmark::State &state)
{
    const int kRecords = int(state.range(0));
    std::vector<void *> records(kRecords);
    for (auto _ : state) {
        for (int i = 0; i < kRecords; ++i) {
            records[i] = std::malloc(kRecordSize);
            if (!records[i]) {
                state.SkipWithError("heap refused");
                break;
            }
            std::memset(records[i], i, 8);
            benchmark::DoNotOptimize(records[i]);
        }
        for (void *p : records)
            std::free(p);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_HeapRecords)->Arg(500)->Arg(10000);

} // namespace

BENCHMARK_MAIN();
