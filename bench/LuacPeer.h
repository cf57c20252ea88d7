/*
 * The peer of the compiler's benchmarks: luac5.4 -p over a Lua source of the same line count,
 * timed by the child's processor time so that it compares with the in-process figures.  The
 * source is written once to a temporary file and checked by one untimed run, which also warms
 * the cache; the benchmark is skipped when luac5.4 is missing or refuses the source.
 */
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace kpbench {

inline double ChildrenCpuSeconds()
{
    struct rusage ru;
    getrusage(RUSAGE_CHILDREN, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

/* Runs luac5.4 -p on the source once per iteration; register the benchmark with UseManualTime. */
inline void RunLuacParse(benchmark::State &state, const std::string &source, double dLines)
{
    const char *pszDir = std::getenv("TMPDIR");
    const std::string path =
        std::string(pszDir ? pszDir : "/tmp") + "/kp_luac_peer_" + std::to_string(getpid()) + ".lua";
    {
        std::ofstream out(path, std::ios::binary);
        out << source;
    }
    const std::string command = "luac5.4 -p " + path;
    if (std::system(command.c_str()) != 0) {
        state.SkipWithError("luac5.4 -p failed (is lua5.4 installed?)");
        std::remove(path.c_str());
        return;
    }
    for (auto _ : state) {
        const double dStart = ChildrenCpuSeconds();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("luac5.4 -p failed");
            break;
        }
        state.SetIterationTime(ChildrenCpuSeconds() - dStart);
    }
    state.counters["lines/s"] = benchmark::Counter(dLines * double(state.iterations()), benchmark::Counter::kIsRate);
    std::remove(path.c_str());
}

} // namespace kpbench
