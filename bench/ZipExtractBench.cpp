/*
 * The setup library's archive object against Info-ZIP's unzip 6.0, 7-Zip and Python's zipfile
 * on one archive of about 200 MB (made by bench/make_zip_bench.py: about 6,000 small files in
 * nested folders, 60 medium and 4 large; text, records and random data, deflated and stored)
 * and on one archive of a single 100 MB deflated entry (what the framework expansion does):
 *   OurExtract / UnzipExtract / SevenZipExtract / PythonExtract - one CXZipArchive opened
 *                               once, ExtractToFile of every listed entry into a fresh tree
 *                               (its folders made as they come), against `unzip -o -q`,
 *                               `7z x -y` and Python's ZipFile.extractall of the same archive
 *                               into another fresh tree;
 *   OurExtractOne / UnzipExtractOne / SevenZipExtractOne / PythonExtractOne - the same on the
 *                               one-entry archive;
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
        /* KP_ZIP_BENCH_KEEP names a directory whose archives are kept from run to run (they take
         * minutes to make); without it a fresh directory is made and removed. */
        const char *keep = std::getenv("KP_ZIP_BENCH_KEEP");
        if (keep != nullptr && keep[0] != 0) {
            const std::string k = keep;
            if (std::system(("test -s '" + k + "/bench.zip' && test -s '" + k + "/one.zip' && test -s '" + k +
                             "/many.zip'")
                                .c_str()) == 0) {
                std::system(("cat '" + k + "/bench.zip' '" + k + "/one.zip' '" + k + "/many.zip' > /dev/null").c_str());
                KpCtl_SetDeviceRoot(k.c_str());
                RouteSetupStringAllocator();
                return k;
            }
        }
        const char *dir = std::getenv("TMPDIR");
        std::string r = keep != nullptr && keep[0] != 0
                            ? std::string(keep)
                            : std::string(dir ? dir : "/tmp") + "/kp_zip_bench_" + std::to_string(getpid());
        std::string script = std::string(KP_BENCH_DIR) + "/make_zip_bench.py";
        if (std::system(("mkdir -p '" + r + "' && /usr/bin/python3 '" + script + "' '" + r + "/bench.zip'").c_str()) !=
                0 ||
            std::system(("/usr/bin/python3 '" + script + "' --one '" + r + "/one.zip'").c_str()) != 0 ||
            std::system(("/usr/bin/python3 -c \"import zipfile\nwith zipfile.ZipFile('" + r +
                         "/many.zip', 'w') as z:\n    [z.writestr('d%02d/f%05d.txt' % (i % 50, i), b'%d' % i) "
                         "for i in range(70000)]\"")
                            .c_str()) != 0)
            std::abort();
        std::system(("cat '" + r + "/bench.zip' '" + r + "/one.zip' '" + r + "/many.zip' > /dev/null").c_str());
        KpCtl_SetDeviceRoot(r.c_str());
        RouteSetupStringAllocator();
        static char szRemove[512];
        std::snprintf(szRemove, sizeof szRemove, "rm -rf '%s'", r.c_str());
        if (keep == nullptr || keep[0] == 0)
            std::atexit([] { std::system(szRemove); });
        return r;
    }();
    return root;
}

void Fresh(const std::string &name) { std::system(("rm -rf '" + Root() + "/" + name + "'").c_str()); }

/* Every listed entry of the archive into a fresh tree. */
void OurExtract(benchmark::State &state, const char *pszArchive)
{
    Root();
    size_t nFiles = 0;
    std::u16string archivePath = u"\\";
    for (const char *p = pszArchive; *p != 0; ++p)
        archivePath += static_cast<char16_t>(*p);
    for (auto _ : state) {
        state.PauseTiming();
        Fresh("ours");
        state.ResumeTiming();
        const double dCpu = CpuSeconds(RUSAGE_SELF), dWall = WallSeconds();
        CXZipArchive archive;
        if (archive.Open(archivePath.c_str(), 0, 0) != 0) {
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

/* A peer's command, run in a child whose processor time is counted; %A is the archive's host
 * path, %D the fresh tree's. */
void PeerExtract(benchmark::State &state, const char *pszArchive, const std::string &command)
{
    Root();
    std::string line = command;
    for (const char *pszKey : {"%A", "%D"}) {
        const std::string value = pszKey[1] == 'A' ? Root() + "/" + pszArchive : Root() + "/theirs";
        for (size_t at = line.find(pszKey); at != std::string::npos; at = line.find(pszKey))
            line.replace(at, 2, "'" + value + "'");
    }
    for (auto _ : state) {
        Fresh("theirs");
        const double dCpu = CpuSeconds(RUSAGE_CHILDREN), dWall = WallSeconds();
        if (std::system(line.c_str()) != 0) {
            state.SkipWithError("the peer failed");
            return;
        }
        state.counters["wall_s"] = WallSeconds() - dWall;
        state.SetIterationTime(CpuSeconds(RUSAGE_CHILDREN) - dCpu);
    }
    Fresh("theirs");
}

const char kUnzip[] = "unzip -o -q %A -d %D";
const char kSevenZip[] = "7z x -y -bd %A -o%D > /dev/null";
const char kPython[] = "/usr/bin/python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' %A %D";

void BM_OurExtract(benchmark::State &state) { OurExtract(state, "bench.zip"); }
void BM_UnzipExtract(benchmark::State &state) { PeerExtract(state, "bench.zip", kUnzip); }
void BM_SevenZipExtract(benchmark::State &state) { PeerExtract(state, "bench.zip", kSevenZip); }
void BM_PythonExtract(benchmark::State &state) { PeerExtract(state, "bench.zip", kPython); }
void BM_OurExtractOne(benchmark::State &state) { OurExtract(state, "one.zip"); }
void BM_UnzipExtractOne(benchmark::State &state) { PeerExtract(state, "one.zip", kUnzip); }
void BM_SevenZipExtractOne(benchmark::State &state) { PeerExtract(state, "one.zip", kSevenZip); }
void BM_PythonExtractOne(benchmark::State &state) { PeerExtract(state, "one.zip", kPython); }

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
BENCHMARK(BM_SevenZipExtract)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_PythonExtract)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_OurExtractOne)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_UnzipExtractOne)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_SevenZipExtractOne)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_PythonExtractOne)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_OurOpen70000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_UnzipList70000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK_MAIN();
