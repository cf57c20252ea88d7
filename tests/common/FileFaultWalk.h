/*
 * The I/O-error and kill walk of a job, for the tests that drive one: the job runs in a child
 * process (the test program itself, started again on a driver test that skips itself unless the
 * walk's variables are set), with the fault switch (kp_fault_at_file_call) preloaded.  A clean
 * run with only the switch's log tells how many calls of each kind the job makes under its
 * folder; the walk then runs the job once per point, failing (ENOSPC or EIO) or killing at the
 * n-th call of a kind, and the test judges each point: the answer, the store or file left, and
 * a clean run after it.
 *
 * CI walks a sample of the points (every step-th of each kind, the first and the last among
 * them); KP_IO_WALK=whole walks them all (the tests' label "iowalk").
 */
#ifndef KP_TESTS_COMMON_FILEFAULTWALK_H
#define KP_TESTS_COMMON_FILEFAULTWALK_H

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace kptest {

/* One point of a walk: the n-th call of a kind, failed with an error or killed on entry. */
struct FaultPoint {
    std::string kind;
    long n = 0;
    std::string action; /* "fail" or "kill" */
    std::string error;  /* for "fail": ENOSPC or EIO */
    std::string Name() const { return kind + " " + std::to_string(n) + " " + action + (error.empty() ? "" : " " + error); }
};

/* The sanitizer run time the test program runs on, which must come first in a preload list
 * (read from the process's maps: the loader's own header would bring its program-header names
 * in beside the platform's). */
inline std::string FaultWalkSanitizerRuntime()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const size_t at = line.find('/');
        if (at != std::string::npos && line.find("/libasan.so", at) != std::string::npos)
            return line.substr(at);
    }
    return std::string();
}

/* Whether the whole walk was asked for, not CI's sample. */
inline bool FaultWalkWhole()
{
    const char *psz = std::getenv("KP_IO_WALK");
    return psz && std::strcmp(psz, "whole") == 0;
}

/* Runs this test program again on one test (gtest filter), with the variables added to the
 * environment and, when point is given, the fault switch set for it; the wait status. */
inline int RunDriver(const std::string &filter, const std::vector<std::string> &settings, const std::string &faultRoot,
                     const FaultPoint *pPoint, const std::string &library, const std::string &log = "")
{
    std::vector<std::string> env;
    for (char **pp = environ; *pp; ++pp) {
        const std::string entry = *pp;
        if (entry.rfind("KP_FAULT_", 0) == 0 || entry.rfind("LD_PRELOAD=", 0) == 0 ||
            entry.rfind("GTEST_", 0) == 0 || entry.rfind("ASAN_OPTIONS=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.insert(env.end(), settings.begin(), settings.end());
    const std::string runtime = FaultWalkSanitizerRuntime();
    env.push_back("LD_PRELOAD=" + (runtime.empty() ? "" : runtime + ":") + library);
    /* The preload list puts the switch beside the run time; no leak report either from a
     * process killed or cut short by design. */
    env.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0:abort_on_error=1");
    env.push_back("KP_FAULT_ROOT=" + faultRoot);
    env.push_back("KP_FAULT_THIS_PROCESS=1");
    if (!log.empty())
        env.push_back("KP_FAULT_LOG=" + log);
    if (pPoint) {
        env.push_back("KP_FAULT_KIND=" + pPoint->kind);
        env.push_back("KP_FAULT_AT=" + std::to_string(pPoint->n));
        env.push_back("KP_FAULT_ACTION=" + pPoint->action);
        if (!pPoint->error.empty())
            env.push_back("KP_FAULT_ERRNO=" + pPoint->error);
    }
    std::vector<char *> envp;
    for (std::string &s : env)
        envp.push_back(&s[0]);
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    char szSelf[4096];
    const ssize_t cch = readlink("/proc/self/exe", szSelf, sizeof szSelf - 1);
    if (cch > 0)
        self.assign(szSelf, size_t(cch));
    std::string filterArg = "--gtest_filter=" + filter;
    char *argv[] = {&self[0], &filterArg[0], nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    /* KP_IO_WALK_OUTPUT keeps the drivers' output, for a point that needs looking into. */
    const char *pszOutput = std::getenv("KP_IO_WALK_OUTPUT");
    posix_spawn_file_actions_addopen(&actions, 1, pszOutput ? pszOutput : "/dev/null",
                                     pszOutput ? O_WRONLY | O_CREAT | O_APPEND : O_WRONLY, 0644);
    if (pszOutput)
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int nSpawn = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (nSpawn != 0)
        return -1;
    int nStatus = -1;
    waitpid(pid, &nStatus, 0);
    return nStatus;
}

/* How many calls of each kind a clean run's log holds ("<kind> <n> <path>" a line). */
inline std::map<std::string, long> FaultWalkCounts(const std::string &log)
{
    std::map<std::string, long> counts;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        long n = 0;
        if (words >> kind >> n && n > counts[kind])
            counts[kind] = n;
    }
    return counts;
}

/* The path of each counted call of a clean run's log, by kind and number. */
inline std::map<std::pair<std::string, long>, std::string> FaultWalkPaths(const std::string &log)
{
    std::map<std::pair<std::string, long>, std::string> paths;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind, path;
        long n = 0;
        if (words >> kind >> n) {
            std::getline(words >> std::ws, path);
            paths[{kind, n}] = path;
        }
    }
    return paths;
}

/* The points of a walk over the counted calls of the given kinds: each call failed with each
 * error, and killed.  Without KP_IO_WALK=whole, every step-th call of a kind, with its first
 * and last. */
inline std::vector<FaultPoint> FaultWalkPoints(const std::map<std::string, long> &counts,
                                               const std::vector<std::string> &kinds, long nStep)
{
    std::vector<FaultPoint> points;
    const bool bWhole = FaultWalkWhole();
    for (const std::string &kind : kinds) {
        auto it = counts.find(kind);
        const long nCalls = it == counts.end() ? 0 : it->second;
        for (long n = 1; n <= nCalls; ++n) {
            if (!bWhole && n != 1 && n != nCalls && (n - 1) % nStep != 0)
                continue;
            for (const char *pszError : {"ENOSPC", "EIO"})
                points.push_back({kind, n, "fail", pszError});
            points.push_back({kind, n, "kill", ""});
        }
    }
    return points;
}

/* Points per kind and action, for a walk's report ("write fail 24, write kill 12, ..."). */
inline std::string FaultWalkSizes(const std::vector<FaultPoint> &points)
{
    std::map<std::string, int> sizes;
    for (const FaultPoint &p : points)
        ++sizes[p.kind + " " + p.action];
    std::string text;
    for (const auto &entry : sizes)
        text += (text.empty() ? "" : ", ") + entry.first + " " + std::to_string(entry.second);
    return text;
}

} // namespace kptest

#endif /* KP_TESTS_COMMON_FILEFAULTWALK_H */
