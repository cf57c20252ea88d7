/*
 * Start-up time of the launcher: from the moment the bundled sample application's launcher
 * process is started to the moment the stand-in virtual machine enters VR_Run_Res_Cmd_W, the
 * whole of the launcher's own work (loader, description, update check, single instance, module
 * list, machine search, loading, binding and hand-over).  The machine notes the monotonic clock
 * on entry in its report; the benchmark notes it just before posix_spawn.  Peers for scale: the
 * same process to its end, and a bare /bin/true.
 *
 * Runs on the build's own device image (the release build under scripts/bench); the report goes
 * to /dev/shm so that its rewrites cost as little as the machine's bookkeeping allows.
 */
#include "kpvmreport.h"

#include <benchmark/benchmark.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

unsigned long long MonotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<unsigned long long>(ts.tv_sec) * 1000000000ull + static_cast<unsigned long long>(ts.tv_nsec);
}

/* <build>/bench/bench_launcher_start -> <build>/device */
std::string DeviceDir()
{
    char sz[PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", sz, sizeof sz - 1);
    std::string exe(sz, n > 0 ? static_cast<size_t>(n) : 0);
    std::string bench = exe.substr(0, exe.rfind('/'));
    return bench.substr(0, bench.rfind('/')) + "/device";
}

std::string ReportFile()
{
    std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return dir + "/kp-bench-launcher-" + std::to_string(getpid()) + ".report";
}

/* Starts a program with the device's variables set; answers its pid, or -1. */
pid_t Start(const std::string &program, const std::string &report)
{
    std::vector<std::string> env;
    for (char **pp = environ; pp && *pp; ++pp)
        if (std::string(*pp).rfind("KP_", 0) != 0)
            env.push_back(*pp);
    env.push_back("KP_DEVICE_ROOT=" + DeviceDir());
    env.push_back("KP_VM_REPORT=" + report);
    env.push_back("KP_COMMAND_LINE=");
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::string arg0 = program;
    char *argv[] = {&arg0[0], nullptr};
    pid_t pid = -1;
    return posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) == 0 ? pid : -1;
}

/* The monotonic time the machine entered its run entry, or 0. */
unsigned long long RunEntered(const std::string &report)
{
    std::ifstream in(report);
    std::stringstream ss;
    ss << in.rdbuf();
    for (const KpVmReportLine &line : KpVmParseReport(ss.str()))
        if (line.what == "VR_Run_Res_Cmd_W")
            return strtoull(line.Get("monotonic_ns").c_str(), nullptr, 10);
    return 0;
}

void BM_LauncherStartToRunEntry(benchmark::State &state)
{
    const std::string sample = DeviceDir() + "/Program Files/Sample/Sample.exe";
    const std::string report = ReportFile();
    double cpuMs = 0;
    for (auto _ : state) {
        unlink(report.c_str());
        unsigned long long t0 = MonotonicNs();
        pid_t pid = Start(sample, report);
        int status = 0;
        rusage usage{};
        if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the sample application did not run (is the device image built?)");
            break;
        }
        unsigned long long tRun = RunEntered(report);
        if (tRun <= t0) {
            state.SkipWithError("no VR_Run_Res_Cmd_W in the machine's report");
            break;
        }
        state.SetIterationTime(static_cast<double>(tRun - t0) / 1e9);
        cpuMs += (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                 (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    }
    /* The launcher's own processor time for its whole run, against the wall-clock time above:
     * on a busy machine the difference is time spent waiting to be scheduled. */
    state.counters["launcher_cpu_ms"] = benchmark::Counter(cpuMs, benchmark::Counter::kAvgIterations);
    unlink(report.c_str());
}

void BM_LauncherWholeRun(benchmark::State &state)
{
    const std::string sample = DeviceDir() + "/Program Files/Sample/Sample.exe";
    const std::string report = ReportFile();
    for (auto _ : state) {
        unsigned long long t0 = MonotonicNs();
        pid_t pid = Start(sample, report);
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid) {
            state.SkipWithError("the sample application did not start");
            break;
        }
        state.SetIterationTime(static_cast<double>(MonotonicNs() - t0) / 1e9);
    }
    unlink(report.c_str());
}

void BM_BareProcess(benchmark::State &state)
{
    for (auto _ : state) {
        unsigned long long t0 = MonotonicNs();
        pid_t pid = Start("/bin/true", "/dev/null");
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid) {
            state.SkipWithError("/bin/true did not start");
            break;
        }
        state.SetIterationTime(static_cast<double>(MonotonicNs() - t0) / 1e9);
    }
}

} // namespace

BENCHMARK(BM_LauncherStartToRunEntry)
    ->UseManualTime()->Iterations(1)->Repetitions(50)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LauncherWholeRun)
    ->UseManualTime()->Iterations(1)->Repetitions(50)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareProcess)
    ->UseManualTime()->Iterations(1)->Repetitions(50)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
