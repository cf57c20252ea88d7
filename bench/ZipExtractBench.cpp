/*
 * The setup library's archive object against Info-ZIP's unzip 6.0 on one archive of about
 * 200 MB (made by bench/make_zip_bench.py: about 6,000 small files in nested folders, 60
 * medium and 4 large; text, records and random data, deflated and stored):
 *   OurExtract / UnzipExtract - one CXZipArchive opened once, ExtractToFile of every listed
 *                               entry into a fresh tree (its folders made as they come), against
 *                               `unzip -o -q` of the same archive into another fresh tree;
 *   OurOpen70000 / UnzipList70000 - the open of a 70,000-entry archive (directory read, table
 *                               of contents built) against `unzip -l` of it, output to /dev/null.
 * Both sides are timed in processor time, user and system (ours by getrusage of this process,
 * unzip by the children's usage), so that other load on the machine favours neither; the
 * archive is read once before the timing so that both find it in the page cache.  Wall-clock
 * seconds are reported as a counter beside.  The fresh trees are removed outside the timing.
 */
#include "FileSystem.h"
#include "SetupStreamUtil.h"
#include "SetupStringAllocator.h"
#include "ZipArchive.h"

#include <kpctl.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {

double Seconds(const timeval &tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; }

double CpuSeconds(int who)
{
    struct rusage ru;
    getrusage(who, &ru);
    return Seconds(ru.ru_utime) + Seconds(ru.ru_stime);
}

double WallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/* The device root of the run, with the two archives in it. */
const std::string &Root()
{
    static const std::string root = [] {
        const char *dir = std::getenv("TMPDIR");
        std::string r = std::string(dir ? dir : "/tmp") + "/kp_zip_bench_" + std::to_string(getpid());
        std::string script = std::string(KP_BENCH_DIR) + "/make_zip_bench.py";
        if (std::system(("mkdir -p '" + r + "' && /usr/bin/python3 '" + script + "' '" + r + "/bench.zip'").c_str()) !=
                0 ||
            std::system(("/usr/bin/python3 -c \"import zipfile\nwith zipfile.ZipFile('" + r +
                         "/many.zip', 'w') as z:\n    [z.writestr('d%02d/f%05d.txt' % (i % 50, i), b'%d' % i) "
                         "for i in range(70000)]\"")
                            .c_str()) != 0)
            std::abort();
        std::system(("cat '" + r + "/bench.zip' '" + r + "/many.zip' > /dev/null").c_str());
        KpCtl_SetDeviceRoot(r.c_str());
        RouteSetupStringAllocator();
        static char szRemove[512];
        std::snprintf(szRemove, sizeof szRemove, "rm -rf '%s'", r.c_str());
        std::atexit([] { std::system(szRemove); });
        return r;
    }();
    return root;
}

void Fresh(const std::string &name) { std::system(("rm -rf '" + Root() + "/" + name + "'").c_str()); }

void BM_OurExtract(benchmark::State &state)
{
    Root();
    size_t nFiles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Fresh("ours");
        state.ResumeTiming();
        const double dCpu = CpuSeconds(RUSAGE_SELF), dWall = WallSeconds();
        CXZipArchive archive;
        if (archive.Open(u"\\bench.zip", 0, 0) != 0) {
            state.SkipWithError("open failed");
            return;
        }
        nFiles = 0;
        WCHAR szDest[MAX_PATH + 1];
        WCHAR szFolder[MAX_PATH + 1];
        WCHAR szLastFolder[MAX_PATH + 1] = u"";
        for (DWORD i = 0; i < archive.GetFileCount(); ++i) {
            const WCHAR *pszName = archive.GetEntryName(static_cast<int>(i));
            wcscpy(szDest, u"\\ours\\");
            wcscat(szDest, pszName);
            AppendPathDirectory(szDest, szFolder, nullptr);
            if (wcscmp(szFolder, szLastFolder) != 0) {
                kpsetup::bCreateDirectoryTree(szFolder, nullptr);
                wcscpy(szLastFolder, szFolder);
            }
            if (archive.ExtractToFile(pszName, szDest, 0, nullptr, 0, 0) != 0) {
                state.SkipWithError("extraction failed");
                return;
            }
            ++nFiles;
        }
        state.counters["wall_s"] = WallSeconds() - dWall;
        state.SetIterationTime(CpuSeconds(RUSAGE_SELF) - dCpu);
    }
    state.counters["files"] = double(nFiles);
    Fresh("ours");
}

void BM_UnzipExtract(benchmark::State &state)
{
    Root();
    for (auto _ : state) {
        Fresh("theirs");
        const double dCpu = CpuSeconds(RUSAGE_CHILDREN), dWall = WallSeconds();
        if (std::system(("unzip -o -q '" + Root() + "/bench.zip' -d '" + Root() + "/theirs'").c_str()) != 0) {
            state.SkipWithError("unzip failed");
            return;
        }
        state.counters["wall_s"] = WallSeconds() - dWall;
        state.SetIterationTime(CpuSeconds(RUSAGE_CHILDREN) - dCpu);
    }
    Fresh("theirs");
}

void BM_OurOpen70000(benchmark::State &state)
{
    Root();
    DWORD nFiles = 0;
    for (auto _ : state) {
        const double dCpu = CpuSeconds(RUSAGE_SELF), dWall = WallSeconds();
        CXZipArchive archive;
        if (archive.Open(u"\\many.zip", 0, 0) != 0) {
            state.SkipWithError("open failed");
            return;
        }
        nFiles = archive.GetFileCount();
        state.counters["wall_s"] = WallSeconds() - dWall;
        state.SetIterationTime(CpuSeconds(RUSAGE_SELF) - dCpu);
    }
    state.counters["files"] = double(nFiles);
}

void BM_UnzipList70000(benchmark::State &state)
{
    Root();
    for (auto _ : state) {
        const double dCpu = CpuSeconds(RUSAGE_CHILDREN), dWall = WallSeconds();
        if (std::system(("unzip -l '" + Root() + "/many.zip' > /dev/null").c_str()) != 0) {
            state.SkipWithError("unzip failed");
            return;
        }
        state.counters["wall_s"] = WallSeconds() - dWall;
        state.SetIterationTime(CpuSeconds(RUSAGE_CHILDREN) - dCpu);
    }
}

} // namespace

BENCHMARK(BM_OurExtract)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_UnzipExtract)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_OurOpen70000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_UnzipList70000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK_MAIN();
