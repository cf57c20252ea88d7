/*
 * The constant pool's de-duplication against std::unordered_map<std::u16string, uint32_t>:
 * 10^5 distinct texts, then the same 10^5 texts again (each a repeat that must find its entry
 * and join its chain), through EmitStringOperand, against the same 2 x 10^5 insertions into
 * the map.  Each iteration starts from empty buffers (a new compile session) and an empty map.
 * Texts are 6 to 17 characters from a fixed pseudo-random sequence.
 */
#include "session/CodeBufferOps.h"
#include "session/CompileSession.h"
#include "codegen/ConstantEmitter.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr size_t kTexts = 100000;

const std::vector<std::u16string> &Texts()
{
    static const std::vector<std::u16string> texts = [] {
        std::mt19937 rng(7);
        std::vector<std::u16string> v;
        std::unordered_map<std::u16string, int> seen;
        while (v.size() < kTexts) {
            std::u16string s;
            for (size_t n = 6 + rng() % 12; n; --n)
                s += char16_t(u'a' + rng() % 26);
            if (seen.emplace(s, 0).second)
                v.push_back(s);
        }
        return v;
    }();
    return texts;
}

void BM_PoolEmitStringOperand(benchmark::State &state)
{
    const auto &texts = Texts();
    if (!CreateCodeBuffers()) {
        state.SkipWithError("no code buffers");
        return;
    }
    for (auto _ : state) {
        CXCompileSession session(nullptr, nullptr);
        for (int nPass = 0; nPass < 2; ++nPass)
            for (const std::u16string &s : texts)
                EmitStringOperand(&session, s.c_str(), 0);
        benchmark::DoNotOptimize(gpConstantPool->nUsed);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2 * kTexts);
}

void BM_PoolUnorderedMap(benchmark::State &state)
{
    const auto &texts = Texts();
    for (auto _ : state) {
        std::unordered_map<std::u16string, uint32_t> map;
        uint32_t nPosition = 84;
        for (int nPass = 0; nPass < 2; ++nPass)
            for (const std::u16string &s : texts) {
                auto result = map.emplace(s, nPosition);
                if (!result.second)
                    result.first->second = nPosition;
                nPosition += 8;
            }
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2 * kTexts);
}

} // namespace

BENCHMARK(BM_PoolEmitStringOperand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PoolUnorderedMap)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
