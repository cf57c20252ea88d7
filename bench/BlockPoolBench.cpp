/*
 * CXBlockPool against malloc/free, 10^6 allocate+free pairs of 20-byte blocks:
 *   Pairs  - allocate one block and free it at once (the pool's best case, the heap's too);
 *   Window - keep a window of 1000 live blocks, freeing the oldest as each new one comes, so
 *            that the pool cycles through chunks and the heap through its bins.
 * The pool takes its critical section on every call, as the compiler's pool does.
 */
#include "BlockPool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr int kPairs = 1000000;
constexpr size_t kWindow = 1000;

void BM_PoolPairs(benchmark::State &state)
{
    CXBlockPool *pPool = NewBlockPool(20, 100);
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            void *p = PoolAlloc(pPool, 20);
            benchmark::DoNotOptimize(p);
            PoolFree(pPool, p);
        }
    }
    DeleteBlockPool(pPool);
    state.SetItemsProcessed(state.iterations() * kPairs);
}

void BM_MallocPairs(benchmark::State &state)
{
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            void *p = std::malloc(20);
            benchmark::DoNotOptimize(p);
            std::free(p);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

void BM_PoolWindow(benchmark::State &state)
{
    CXBlockPool *pPool = NewBlockPool(20, 100);
    std::vector<void *> ring(kWindow, nullptr);
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            void *&slot = ring[static_cast<size_t>(i) % kWindow];
            PoolFree(pPool, slot);
            slot = PoolAlloc(pPool, 20);
            benchmark::DoNotOptimize(slot);
        }
    }
    for (void *&p : ring)
        PoolFree(pPool, p);
    DeleteBlockPool(pPool);
    state.SetItemsProcessed(state.iterations() * kPairs);
}

void BM_MallocWindow(benchmark::State &state)
{
    std::vector<void *> ring(kWindow, nullptr);
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            void *&slot = ring[static_cast<size_t>(i) % kWindow];
            std::free(slot);
            slot = std::malloc(20);
            benchmark::DoNotOptimize(slot);
        }
    }
    for (void *&p : ring)
        std::free(p);
    state.SetItemsProcessed(state.iterations() * kPairs);
}

} // namespace

BENCHMARK(BM_PoolPairs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MallocPairs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PoolWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MallocWindow)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
