/*
 * CXCurrency multiply and divide against Python's decimal module (the C implementation) on
 * the same 4096 operand pairs, both rounded half away from zero to six decimals.  The C++
 * side runs under Google Benchmark; then the program writes the pairs to a file, has
 * bench/currency_peer.py time the same operations in the same run, and prints both figures
 * per operation with their ratio.
 */
#include "Currency.h"
#include "PeerInput.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kPairs = 4096;

struct Pair {
    CXCurrency a, b;
    std::string textA, textB;
};

std::string Text(const CXCurrency &c)
{
    WCHAR sz[CXCurrency::kTextChars + 4];
    CXCurrency::ToText(sz, &c);
    std::string s;
    for (const WCHAR *p = sz; *p; ++p)
        s += static_cast<char>(*p);
    return s;
}

CXCurrency Random(std::mt19937_64 &rng, uint64_t nIntegerLimit)
{
    char sz[64];
    std::snprintf(sz, sizeof(sz), "%s%llu.%06llu", (rng() & 1) ? "-" : "",
                  static_cast<unsigned long long>(rng() % nIntegerLimit),
                  static_cast<unsigned long long>(rng() % 1000000));
    std::u16string w(sz, sz + std::char_traits<char>::length(sz));
    CXCurrency c;
    CXCurrency::ParseText(&c, w.c_str());
    return c;
}

/* Amounts up to a million by factors up to a thousand: products and quotients in range. */
const std::vector<Pair> &Pairs()
{
    static const std::vector<Pair> s = [] {
        std::mt19937_64 rng(42);
        std::vector<Pair> v(kPairs);
        for (Pair &p : v) {
            p.a = Random(rng, 1000000);
            do {
                p.b = Random(rng, 1000);
            } while (CXCurrency::IsZero(&p.b));
            p.textA = Text(p.a);
            p.textB = Text(p.b);
        }
        return v;
    }();
    return s;
}

void BM_CurrencyMultiply(benchmark::State &state)
{
    const std::vector<Pair> &pairs = Pairs();
    for (auto _ : state) {
        for (const Pair &p : pairs) {
            CXCurrency r = p.a;
            benchmark::DoNotOptimize(CXCurrency::Multiply(&r, &p.b));
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_CurrencyMultiply);

void BM_CurrencyDivide(benchmark::State &state)
{
    const std::vector<Pair> &pairs = Pairs();
    for (auto _ : state) {
        for (const Pair &p : pairs) {
            CXCurrency r = p.a;
            benchmark::DoNotOptimize(CXCurrency::Divide(&r, &p.b));
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_CurrencyDivide);

/* Collects the processor time per operation, in nanoseconds: both sides count processor
 * time, so a busy machine does not tilt the comparison. */
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration)
                m_results.push_back({run.benchmark_name(), run.GetAdjustedCPUTime() / kPairs});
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

/* Times the same pairs with Python's decimal and prints both figures a line each; a peer that
 * cannot run is said so, and its column stays empty rather than reading as 0 ns. */
void RunPeer(const Collector &ours)
{
    std::string input;
    for (const Pair &p : Pairs())
        input += p.textA + " " + p.textB + "\n";
    kpbench::CXPeerInputFile file(input);
    std::vector<std::string> lines;
    std::string reason = "the peer's input file could not be written";
    double dMultiply = 0, dDivide = 0;
    bool bPeer = file.Path()[0] && kpbench::bRunPeerScript(KP_SOURCE_DIR "/currency_peer.py", file.Path(), lines, reason);
    for (const std::string &line : lines) {
        std::printf("peer: %s", line.c_str());
        std::sscanf(line.c_str(), "multiply %lf", &dMultiply);
        std::sscanf(line.c_str(), "divide %lf", &dDivide);
    }
    if (bPeer && (dMultiply <= 0 || dDivide <= 0)) {
        bPeer = false;
        reason = "the peer printed no figures";
    }
    if (!bPeer)
        std::printf("peer failed: %s\n", reason.c_str());
    const double m = ours.PerOperation("BM_CurrencyMultiply"), d = ours.PerOperation("BM_CurrencyDivide");
    std::printf("\nper operation      CXCurrency   Python decimal   ratio\n");
    if (!bPeer) {
        std::printf("multiply        %9.1f ns   %14s\ndivide          %9.1f ns   %14s\n", m, "-", d, "-");
        return;
    }
    std::printf("multiply        %9.1f ns   %11.1f ns   %5.1fx\n", m, dMultiply, m > 0 ? dMultiply / m : 0);
    std::printf("divide          %9.1f ns   %11.1f ns   %5.1fx\n", d, dDivide, d > 0 ? dDivide / d : 0);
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
