/*
 * The setup library's MD5 against Debian's md5sum on 100 MB:
 *   Md5Update   - CXMd5::Update over the bytes in memory, then Final;
 *   Md5sum      - `md5sum` of the same bytes from a page-cached file, output to /dev/null;
 *   HashFile    - bHashFile on that file through the device stand-in (1,024-byte reads);
 *   Md5Names    - 10^6 digests of 40-byte names, as the archive reader keys its entries.
 * Both sides of the peer comparison are timed in processor time (ours by the library,
 * md5sum by the child's usage), so other load on the machine favours neither.  The bytes are
 * generated here, so every run measures the same input.  The goal: Md5Update at least 0.8x
 * md5sum's throughput.
 */
#include "Md5.h"

#include <kpctl.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr size_t kDataSize = 100u << 20;

const std::vector<BYTE> &Data()
{
    static const std::vector<BYTE> data = [] {
        std::vector<BYTE> out(kDataSize);
        uint32_t x = 20261214;
        for (auto &b : out) {
            x = x * 1103515245u + 12345u;
            b = static_cast<BYTE>(x >> 24);
        }
        return out;
    }();
    return data;
}

/* A scratch device root holding the data as \data.bin; its host path. */
const std::string &DataFile()
{
    static const std::string path = [] {
        char szTemplate[] = "/tmp/kp_md5_bench_XXXXXX";
        const char *pszDir = mkdtemp(szTemplate);
        if (pszDir == nullptr || !KpCtl_SetDeviceRoot(pszDir))
            return std::string();
        std::string file = std::string(pszDir) + "/data.bin";
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char *>(Data().data()), std::streamsize(Data().size()));
        return out ? file : std::string();
    }();
    return path;
}

double ChildrenCpuSeconds()
{
    struct rusage ru;
    getrusage(RUSAGE_CHILDREN, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void BM_Md5Update(benchmark::State &state)
{
    const std::vector<BYTE> &data = Data();
    CXMd5 md5;
    BYTE ab[16];
    for (auto _ : state) {
        md5.Update(data.data(), data.size());
        md5.Final(ab);
        benchmark::DoNotOptimize(ab);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataSize));
}

void BM_Md5sum(benchmark::State &state)
{
    const std::string &file = DataFile();
    if (file.empty()) {
        state.SkipWithError("cannot write the data file");
        return;
    }
    const std::string command = "md5sum " + file + " > /dev/null";
    std::system(command.c_str()); /* warms the page cache */
    for (auto _ : state) {
        const double dStart = ChildrenCpuSeconds();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("md5sum failed");
            return;
        }
        state.SetIterationTime(ChildrenCpuSeconds() - dStart);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataSize));
}

void BM_HashFile(benchmark::State &state)
{
    if (DataFile().empty()) {
        state.SkipWithError("cannot write the data file");
        return;
    }
    CXMd5 md5;
    BYTE ab[16];
    for (auto _ : state) {
        if (!bHashFile(&md5, u"\\data.bin", ab, nullptr))
            state.SkipWithError("bHashFile failed");
        benchmark::DoNotOptimize(ab);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataSize));
}

void BM_Md5Names(benchmark::State &state)
{
    char szName[41];
    CXMd5 md5;
    BYTE ab[16];
    for (auto _ : state) {
        for (int i = 0; i < 1000000; ++i) {
            snprintf(szName, sizeof szName, "\\Program Files\\App\\file%017d", i);
            md5.Update(szName, 40);
            md5.Final(ab);
            benchmark::DoNotOptimize(ab);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000000);
}

} // namespace

BENCHMARK(BM_Md5Update)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Md5sum)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_HashFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Md5Names)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!DataFile().empty()) {
        std::remove(DataFile().c_str());
        rmdir(DataFile().substr(0, DataFile().rfind('/')).c_str());
    }
    return 0;
}
