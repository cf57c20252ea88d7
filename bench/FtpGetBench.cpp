/*
 * The launcher's FTP get against curl on one 100 MB file served over loopback by the test
 * fixture's server (tests/common/FtpFixture.h, pyftpdlib):
 *   OurGet  - CXFtpSessions: connect and log in, Get the file into a local file in binary,
 *             disconnect;
 *   OurGetFile - the same with the framework download's get: GetFile with a progress callback,
 *             a ceiling and an overall time limit, so the watch thread runs beside the transfer;
 *   CurlGet - `curl -s -o FILE ftp://127.0.0.1:PORT/big.bin` of the same file (the account from
 *             a netrc file, so no password is on a command line).
 * Both sides include the connection, the login and the close, and are timed on the wall clock
 * (the server is a third process either way, and curl is a child); the median of the
 * repetitions is the figure.  The file is read once before the timing so that the server finds
 * it in the page cache; the received copies are removed and checked for size outside the timing.
 */
#include "FtpClient.h"
#include "LauncherGlue.h"

#include "FtpFixture.h"

#include <kpctl.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr long long kcbFile = 100LL * 1024 * 1024;

double WallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/* The run's device root: the served directory with the file, the netrc file, the copies. */
struct World {
    std::string root;
    std::unique_ptr<kptest::FtpServer> server;
};

World &TheWorld()
{
    static World world = [] {
        World w;
        const char *dir = std::getenv("TMPDIR");
        w.root = std::string(dir ? dir : "/tmp") + "/kp_ftp_bench_" + std::to_string(getpid());
        mkdir(w.root.c_str(), 0700);
        mkdir((w.root + "/Srv").c_str(), 0700);
        {
            std::ofstream out(w.root + "/Srv/big.bin", std::ios::binary);
            std::string block(1 << 20, '\0');
            for (long long i = 0; i < kcbFile / static_cast<long long>(block.size()); ++i) {
                for (size_t j = 0; j < block.size(); j += 64)
                    block[j] = static_cast<char>(i * 31 + j);
                out.write(block.data(), static_cast<std::streamsize>(block.size()));
            }
        }
        std::ofstream(w.root + "/netrc") << "machine 127.0.0.1 login quindleop password quindleop\n";
        chmod((w.root + "/netrc").c_str(), 0600);
        std::system(("cat '" + w.root + "/Srv/big.bin' > /dev/null").c_str());
        KpCtl_SetDeviceRoot(w.root.c_str());
        w.server.reset(new kptest::FtpServer(w.root + "/Srv"));
        static char szRemove[512];
        std::snprintf(szRemove, sizeof szRemove, "rm -rf '%s'", w.root.c_str());
        std::atexit([] { std::system(szRemove); });
        return w;
    }();
    return world;
}

long long SizeOf(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

/* Times one get of ours per iteration: connect and log in, get the file with the given call,
 * disconnect.  The received copy is checked for size and removed outside the timing. */
template <typename GetCall>
void TimeOurGets(benchmark::State &state, GetCall get)
{
    World &w = TheWorld();
    if (w.server->Port() == 0) {
        state.SkipWithError("the FTP server did not start");
        return;
    }
    for (auto _ : state) {
        unlink((w.root + "/ours.bin").c_str());
        const double dStart = WallSeconds();
        CXFtpSessions sessions;
        CXError error(&gstComponentDesc);
        int nIndex = sessions.Connect(u"127.0.0.1", u"quindleop", u"quindleop",
                                      static_cast<INTERNET_PORT>(w.server->Port()), TRUE, 5000, error);
        BOOL bOk = nIndex >= 0 && get(sessions, nIndex, error);
        sessions.DisconnectAll(error);
        state.SetIterationTime(WallSeconds() - dStart);
        if (!bOk || SizeOf(w.root + "/ours.bin") != kcbFile) {
            state.SkipWithError("the get failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kcbFile);
    unlink((w.root + "/ours.bin").c_str());
}

void BM_OurGet(benchmark::State &state)
{
    TimeOurGets(state, [](CXFtpSessions &sessions, int nIndex, CXError &error) {
        return sessions.Get(nIndex, u"/big.bin", u"\\ours.bin", nullptr, 2, nullptr, error);
    });
}

int GoOn(DWORD, DWORD, void *) { return 1; }

void BM_OurGetFile(benchmark::State &state)
{
    STFtpFileLimits limits;
    limits.cbMax = kcbFile;
    limits.dwTimeLimitMs = 15 * 60 * 1000;
    TimeOurGets(state, [&limits](CXFtpSessions &sessions, int nIndex, CXError &error) {
        return sessions.GetFile(nIndex, u"/big.bin", u"\\ours.bin", GoOn, 2, nullptr, limits, error);
    });
}

void BM_CurlGet(benchmark::State &state)
{
    World &w = TheWorld();
    if (w.server->Port() == 0) {
        state.SkipWithError("the FTP server did not start");
        return;
    }
    const std::string url = "ftp://127.0.0.1:" + std::to_string(w.server->Port()) + "/big.bin";
    const std::string netrc = w.root + "/netrc", output = w.root + "/theirs.bin";
    const char *argv[] = {"/usr/bin/curl", "-s", "--netrc-file", netrc.c_str(), "-o", output.c_str(), url.c_str(),
                          nullptr};
    for (auto _ : state) {
        unlink(output.c_str());
        const double dStart = WallSeconds();
        pid_t pid = -1;
        int status = -1;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char **>(argv), environ) == 0)
            waitpid(pid, &status, 0);
        state.SetIterationTime(WallSeconds() - dStart);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || SizeOf(output) != kcbFile) {
            state.SkipWithError("curl failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kcbFile);
    unlink(output.c_str());
}

BENCHMARK(BM_OurGet)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);
BENCHMARK(BM_OurGetFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);
BENCHMARK(BM_CurlGet)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);

} // namespace

BENCHMARK_MAIN();
