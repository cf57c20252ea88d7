/*
 * The provider's memory proxy of decimals against malloc(32) and free in the same run:
 * allocate-and-free pairs with nothing else live, and with 1000 cells (or blocks) live, so
 * that the proxy walks past full pages and malloc has a populated heap.
 */
#include "DecimalMemoryProxy.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

void BM_ProxyPair(benchmark::State &state)
{
    CXDecimalMemoryProxy proxy;
    std::vector<IXDecimal38 *> live;
    for (int i = 0; i < state.range(0); ++i)
        live.push_back(proxy.Allocate(nullptr, 0, 0));
    for (auto _ : state) {
        IXDecimal38 *p = proxy.Allocate(nullptr, 0, 0);
        benchmark::DoNotOptimize(p);
        proxy.Free(p);
    }
    for (IXDecimal38 *p : live)
        proxy.Free(p);
}
BENCHMARK(BM_ProxyPair)->Arg(0)->Arg(1000);

void BM_MallocPair(benchmark::State &state)
{
    std::vector<void *> live;
    for (int i = 0; i < state.range(0); ++i)
        live.push_back(std::malloc(32));
    for (auto _ : state) {
        void *p = std::malloc(32);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
    for (void *p : live)
        std::free(p);
}
BENCHMARK(BM_MallocPair)->Arg(0)->Arg(1000);

} // namespace

BENCHMARK_MAIN();
