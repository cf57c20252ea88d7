/*
 * CXBlockPool against malloc/free, 10^6 allocate+free pairs of 20-byte blocks:
 *   Pairs  - allocate one block and free it at once (the pool's best case, the heap's too);
 *   Window - keep a window of 1000 live blocks, freeing the oldest as each new one comes, so
 *            that the pool cycles through chunks and the heap through its bins;
 *   EnterLeave - the pool's share of the cost: 10^6 enter+leave pairs of a critical section
 *            (a pool pair makes two; uncontended, both run inline in the caller), against a
 *            recursive pthread mutex locked and unlocked directly (what the critical section
 *            was built on before).
 * The pool takes its critical section on every call, as the compiler's pool does.
 *
 * With KP_BENCH_THREADED=1 in the environment a thread is started (and joined) before the
 * measurements: the process then counts as multi-threaded for good, and both the critical
 * section and the C heap take their locks with atomic instructions, as in a program with threads.
 */
#include "BlockPool.h"

#include <benchmark/benchmark.h>

#include <pthread.h>

#include <cstdlib>
#include <thread>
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

void BM_CriticalSectionEnterLeave(benchmark::State &state)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            EnterCriticalSection(&cs);
            benchmark::ClobberMemory();
            LeaveCriticalSection(&cs);
        }
    }
    DeleteCriticalSection(&cs);
    state.SetItemsProcessed(state.iterations() * kPairs);
}

void BM_PthreadRecursiveLockUnlock(benchmark::State &state)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_t mutex;
    pthread_mutex_init(&mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            pthread_mutex_lock(&mutex);
            benchmark::ClobberMemory();
            pthread_mutex_unlock(&mutex);
        }
    }
    pthread_mutex_destroy(&mutex);
    state.SetItemsProcessed(state.iterations() * kPairs);
}

} // namespace

BENCHMARK(BM_PoolPairs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MallocPairs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PoolWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MallocWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CriticalSectionEnterLeave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PthreadRecursiveLockUnlock)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    const char *pszThreaded = std::getenv("KP_BENCH_THREADED");
    if (pszThreaded && pszThreaded[0] == '1')
        std::thread([] {}).join();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
