/*
 * One job of the growth benchmark, run in a process of its own so that its peak memory is its
 * own: "PROGRAM --job NAME N DIR" prepares its input in DIR (untimed), does the job once at size
 * N, checks the result and prints "seconds S" (the job's own wall time) and "check ok".  A job
 * with a set-up (loading what every size needs alike, as a command-line peer's start-up is) runs
 * it before the clock starts, so that a fixed cost does not pass for slow growth.  The driver
 * runs a job five times on one prepared input: a job that changes its input (a store it fills)
 * puts it back in its set-up.  The
 * program answers 1 when the job is unknown or its result is wrong.  Run without "--job" (as
 * scripts/bench runs every program), a job program says that bench_growth drives it and ends.
 */
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kpgrowth {

struct STJob {
    const char *pszName;
    /* Untimed: writes what the job reads into the directory; false when it cannot. */
    bool (*pfnPrepare)(const std::string &dir, long n);
    /* Timed: the job itself, checked; false when its result is wrong. */
    bool (*pfnRun)(const std::string &dir, long n);
    /* Untimed, before the job: what any size needs alike; null when nothing. */
    bool (*pfnSetUp)(const std::string &dir, long n) = nullptr;
};

inline bool bPrepareNothing(const std::string &, long) { return true; }

inline int nJobMain(int argc, char **argv, const STJob *pJobs, size_t nJobs)
{
    if (argc < 5 || std::strcmp(argv[1], "--job") != 0) {
        std::printf("%s runs single growth jobs for bench_growth (see bench/GrowthBench.cpp)\n", argv[0]);
        return 0;
    }
    const long n = std::atol(argv[3]);
    const std::string dir = argv[4];
    for (size_t i = 0; i < nJobs; ++i) {
        if (std::strcmp(pJobs[i].pszName, argv[2]) != 0)
            continue;
        const bool bPrepare = argc > 5 && std::strcmp(argv[5], "--prepare") == 0;
        if (bPrepare)
            return pJobs[i].pfnPrepare(dir, n) ? 0 : 1;
        if (pJobs[i].pfnSetUp && !pJobs[i].pfnSetUp(dir, n)) {
            std::printf("check FAILED (set-up)\n");
            return 1;
        }
        const auto start = std::chrono::steady_clock::now();
        const bool bOk = pJobs[i].pfnRun(dir, n);
        const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("seconds %.6f\n%s\n", dSeconds, bOk ? "check ok" : "check FAILED");
        return bOk ? 0 : 1;
    }
    std::fprintf(stderr, "no job %s\n", argv[2]);
    return 1;
}

} // namespace kpgrowth
