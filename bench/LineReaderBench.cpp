/*
 * The stream's text-line reader against the C library:
 *   TextLine - IXStream::ReadTextLine over a 100 MB UTF-16 text (64 KB blocks, CR LF lines);
 *   Fgets    - fgets over the same lines as 100 MB of 8-bit text.
 * Both files hold lines of 1 to 120 characters; the figures are bytes and lines per second.
 *   CopyFile - CopyFileW of a 100 MB file inside the device root;
 *   Cp       - cp(1) of the same file, started from the same run.
 * The files are written once into \Temp\kpbench of the device image and removed at the end.
 */
#include "FileStream.h"
#include "WideBuffer.h"

#include <kpctl.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr size_t kFileBytes = 100u << 20;

std::string Host(const char16_t *pszDevice)
{
    char sz[4096];
    return KpCtl_HostPath(pszDevice, sz, sizeof sz) != 0 ? std::string(sz) : std::string();
}

size_t g_cLines = 0;

void MakeFiles()
{
    static bool s_bDone = false;
    if (s_bDone)
        return;
    s_bDone = true;
    CreateDirectoryW(u"\\Temp", nullptr);
    CreateDirectoryW(u"\\Temp\\kpbench", nullptr);
    FILE *pNarrow = fopen(Host(u"\\Temp\\kpbench\\lines8.txt").c_str(), "wb");
    FILE *pWide = fopen(Host(u"\\Temp\\kpbench\\lines16.txt").c_str(), "wb");
    if (pNarrow == nullptr || pWide == nullptr)
        std::abort();
    std::string line;
    std::u16string wide;
    size_t cbWide = 0;
    unsigned u = 12345;
    while (cbWide < kFileBytes) {
        u = u * 1103515245u + 12345u;
        size_t cch = 1 + (u >> 16) % 120;
        line.assign(cch, static_cast<char>('a' + (u >> 8) % 26));
        line += "\r\n";
        wide.assign(line.begin(), line.end());
        fwrite(line.data(), 1, line.size(), pNarrow);
        fwrite(wide.data(), 2, wide.size(), pWide);
        cbWide += wide.size() * 2;
        ++g_cLines;
    }
    // The 8-bit file is filled to the same size with more lines of the same kind.
    for (size_t cb = static_cast<size_t>(ftell(pNarrow)); cb < kFileBytes; cb += 62)
        fwrite("zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz\r\n", 1, 62, pNarrow);
    fclose(pNarrow);
    fclose(pWide);
}

void BM_TextLine(benchmark::State &state)
{
    MakeFiles();
    size_t cLines = 0;
    for (auto _ : state) {
        IXStream stream;
        if (!stream.Open(u"\\Temp\\kpbench\\lines16.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN))
            state.SkipWithError("open failed");
        WCHAR sz[256];
        CXWideBuffer overflow;
        cLines = 0;
        while (const WCHAR *psz = stream.ReadTextLine(sz, 256, &overflow, nullptr)) {
            benchmark::DoNotOptimize(psz);
            ++cLines;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFileBytes));
    state.counters["lines"] = static_cast<double>(cLines);
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(cLines), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Fgets(benchmark::State &state)
{
    MakeFiles();
    size_t cLines = 0;
    for (auto _ : state) {
        FILE *pFile = fopen(Host(u"\\Temp\\kpbench\\lines8.txt").c_str(), "rb");
        if (pFile == nullptr)
            state.SkipWithError("open failed");
        char sz[256];
        cLines = 0;
        while (fgets(sz, sizeof sz, pFile) != nullptr) {
            benchmark::DoNotOptimize(sz);
            ++cLines;
        }
        fclose(pFile);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFileBytes));
    state.counters["lines"] = static_cast<double>(cLines);
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(cLines), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CopyFile(benchmark::State &state)
{
    MakeFiles();
    for (auto _ : state) {
        if (!CopyFileW(u"\\Temp\\kpbench\\lines8.txt", u"\\Temp\\kpbench\\copy.txt", FALSE))
            state.SkipWithError("copy failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFileBytes));
}

void BM_Cp(benchmark::State &state)
{
    MakeFiles();
    std::string command = "cp '" + Host(u"\\Temp\\kpbench\\lines8.txt") + "' '" + Host(u"\\Temp\\kpbench\\copy.txt") + "'";
    for (auto _ : state) {
        if (system(command.c_str()) != 0)
            state.SkipWithError("cp failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFileBytes));
}

BENCHMARK(BM_TextLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fgets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cp)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::string cmd = "rm -rf '" + Host(u"\\Temp\\kpbench") + "'";
    return system(cmd.c_str()) == 0 ? 0 : 1;
}
