/*
 * The provider's 38-digit decimal against Python's decimal module (its C implementation) on
 * the same 4096 numbers: parsing their texts, formatting them with grouped digits and two
 * decimals, rounding them half away from zero to two decimals, and adding them in pairs.  The
 * C++ side runs under Google Benchmark; then the program writes the texts to a file, has
 * bench/decimal38_peer.py time the same operations in the same run, and prints both figures
 * per operation with their ratio (processor time on both sides).
 */
#include "Decimal38.h"
#include "PeerInput.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kNumbers = 4096;

struct Numbers {
    std::vector<std::string> texts;
    std::vector<std::u16string> wide;
    std::vector<CXDecimal38> values;
};

/* Amounts of up to 15 integer digits and up to 6 decimals, both signs. */
const Numbers &Data()
{
    static const Numbers s = [] {
        std::mt19937_64 rng(38);
        Numbers n;
        for (int i = 0; i < kNumbers; ++i) {
            char sz[64];
            int nDecimals = int(rng() % 7);
            unsigned long long nInt = rng() % 1000000000000000ull;
            unsigned long long nFrac = rng() % 1000000;
            if (nDecimals)
                std::snprintf(sz, sizeof sz, "%s%llu.%0*llu", (rng() & 1) ? "-" : "", nInt, nDecimals,
                              nFrac % (unsigned long long)(std::pow(10, nDecimals)));
            else
                std::snprintf(sz, sizeof sz, "%s%llu", (rng() & 1) ? "-" : "", nInt);
            n.texts.push_back(sz);
            n.wide.emplace_back(sz, sz + std::char_traits<char>::length(sz));
            CXDecimal38 d;
            d.Parse(n.wide.back().c_str());
            n.values.push_back(d);
        }
        return n;
    }();
    return s;
}

void BM_Parse(benchmark::State &state)
{
    const Numbers &n = Data();
    for (auto _ : state) {
        for (const std::u16string &w : n.wide) {
            CXDecimal38 d;
            benchmark::DoNotOptimize(d.Parse(w.c_str()));
            benchmark::DoNotOptimize(d);
        }
    }
    state.SetItemsProcessed(state.iterations() * kNumbers);
}
BENCHMARK(BM_Parse);

void BM_Format(benchmark::State &state)
{
    const Numbers &n = Data();
    const STDecimalFormat f{DECFMT_GROUP, u'f', 0, 2};
    WCHAR sz[64];
    for (auto _ : state) {
        for (const CXDecimal38 &d : n.values) {
            benchmark::DoNotOptimize(d.Format(sz, &f, 60));
            benchmark::DoNotOptimize(sz);
        }
    }
    state.SetItemsProcessed(state.iterations() * kNumbers);
}
BENCHMARK(BM_Format);

void BM_RoundMode(benchmark::State &state)
{
    const Numbers &n = Data();
    for (auto _ : state) {
        for (const CXDecimal38 &d : n.values) {
            CXDecimal38 r(d);
            benchmark::DoNotOptimize(r.RoundMode(2, 0));
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * kNumbers);
}
BENCHMARK(BM_RoundMode);

void BM_Add(benchmark::State &state)
{
    const Numbers &n = Data();
    for (auto _ : state) {
        for (int i = 0; i < kNumbers; ++i) {
            CXDecimal38 r;
            benchmark::DoNotOptimize(CXDecimal38::Add(n.values[i], n.values[(i + 1) % kNumbers], r));
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * kNumbers);
}
BENCHMARK(BM_Add);

class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration)
                m_results.push_back({run.benchmark_name(), run.GetAdjustedCPUTime() / kNumbers});
    }
    double PerOperation(const std::string &name) const
    {
        for (const auto &r : m_results)
            if (r.first == name)
                return r.second;
        return 0;
    }

private:
    std::vector<std::pair<std::string, double>> m_results;
};

/* Times the same texts with Python's decimal and prints both figures a line each; a peer that
 * cannot run is said so, and its column stays empty rather than reading as 0 ns. */
void RunPeer(const Collector &ours)
{
    std::string input;
    for (const std::string &t : Data().texts)
        input += t + "\n";
    kpbench::CXPeerInputFile file(input);
    std::vector<std::string> lines;
    std::string reason = "the peer's input file could not be written";
    bool bPeer = file.Path()[0] && kpbench::bRunPeerScript(KP_SOURCE_DIR "/decimal38_peer.py", file.Path(), lines, reason);
    double adPeer[4] = {};
    static const char *const kaNames[4] = {"parse", "format", "round", "add"};
    static const char *const kaOurs[4] = {"BM_Parse", "BM_Format", "BM_RoundMode", "BM_Add"};
    for (const std::string &line : lines) {
        std::printf("peer: %s", line.c_str());
        for (int i = 0; i < 4; ++i)
            std::sscanf(line.c_str(), (std::string(kaNames[i]) + " %lf").c_str(), &adPeer[i]);
    }
    for (int i = 0; bPeer && i < 4; ++i)
        if (adPeer[i] <= 0) {
            bPeer = false;
            reason = std::string("the peer printed no figure for ") + kaNames[i];
        }
    if (!bPeer)
        std::printf("peer failed: %s\n", reason.c_str());
    std::printf("\nper operation     CXDecimal38   Python decimal   ratio\n");
    for (int i = 0; i < 4; ++i) {
        const double d = ours.PerOperation(kaOurs[i]);
        if (!bPeer)
            std::printf("%-12s  %9.1f ns   %14s\n", kaNames[i], d, "-");
        else
            std::printf("%-12s  %9.1f ns   %11.1f ns   %5.1fx\n", kaNames[i], d, adPeer[i], d > 0 ? adPeer[i] / d : 0);
    }
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    RunPeer(collector);
    benchmark::Shutdown();
    return 0;
}
