/*
 * CXSharedString against std::u16string, for a short text (12 characters, beyond the standard
 * string's in-place buffer) and a 1 KiB text (512 characters):
 *   Copy    - take a copy and drop it: one reference against a heap copy;
 *   Append  - copy, append one character (copy on write), drop;
 *   Release - drop the last reference of a text / destroy a string, in batches of 64.
 * The shared strings use the stand-in virtual machine's string allocator, loaded as a
 * component meets it, so the figures include the allocator's own bookkeeping.
 */
#include "SharedString.h"
#include "VmServices.h"
#include "kpvmctl.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kBatch = 64; /* 64 KiB of 1 KiB texts stays below the C heap's trim threshold */

std::u16string MakeText(int cch)
{
    std::u16string s;
    for (int i = 0; i < cch; ++i)
        s.push_back(static_cast<char16_t>(u'a' + i % 26));
    return s;
}

CXSharedString MakeShared(const std::u16string &text)
{
    CXSharedString s;
    if (s.AssignN(text.data(), static_cast<int>(text.size())) != 0)
        std::fprintf(stderr, "allocation failed\n");
    return s;
}

void BM_SharedCopy(benchmark::State &state)
{
    CXSharedString source = MakeShared(MakeText(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        CXSharedString copy;
        copy.Assign(source);
        benchmark::DoNotOptimize(copy.pvHandle());
    }
}

void BM_U16Copy(benchmark::State &state)
{
    std::u16string source = MakeText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::u16string copy = source;
        benchmark::DoNotOptimize(copy.data());
    }
}

void BM_SharedAppend(benchmark::State &state)
{
    CXSharedString source = MakeShared(MakeText(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        CXSharedString copy(source);
        copy.AppendN(u"!", 1);
        benchmark::DoNotOptimize(copy.pvHandle());
    }
}

void BM_U16Append(benchmark::State &state)
{
    std::u16string source = MakeText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::u16string copy = source;
        copy.push_back(u'!');
        benchmark::DoNotOptimize(copy.data());
    }
}

void BM_SharedRelease(benchmark::State &state)
{
    std::u16string text = MakeText(static_cast<int>(state.range(0)));
    std::vector<CXSharedString> batch(kBatch);
    for (auto _ : state) {
        state.PauseTiming();
        for (CXSharedString &s : batch)
            s.AssignN(text.data(), static_cast<int>(text.size()));
        state.ResumeTiming();
        for (CXSharedString &s : batch)
            s.Release();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_U16Release(benchmark::State &state)
{
    std::u16string text = MakeText(static_cast<int>(state.range(0)));
    std::vector<std::u16string> batch;
    batch.reserve(kBatch);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kBatch; ++i)
            batch.push_back(text);
        state.ResumeTiming();
        batch.clear();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

} // namespace

BENCHMARK(BM_SharedCopy)->Arg(12)->Arg(512);
BENCHMARK(BM_U16Copy)->Arg(12)->Arg(512);
BENCHMARK(BM_SharedAppend)->Arg(12)->Arg(512);
BENCHMARK(BM_U16Append)->Arg(12)->Arg(512);
BENCHMARK(BM_SharedRelease)->Arg(12)->Arg(512);
BENCHMARK(BM_U16Release)->Arg(12)->Arg(512);

int main(int argc, char **argv)
{
    KpVmControl vm;
    if (!vm.Load()) {
        std::fprintf(stderr, "kp180vm.dll did not load\n");
        return 1;
    }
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
    vm.Unload();
    return 0;
}
