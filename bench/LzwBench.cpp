/*
 * The library's LZW block codec against Debian's ncompress on 100 MB of text:
 *   LzwCompress / LzwExpand          - our codec on the whole file as one block, in memory;
 *   NcompressCompress / NcompressExpand - `compress -b16 -c` and `compress -d -c` on the same
 *                                    file (page-cached), output to /dev/null.
 * Both sides are timed in processor time (ours by the library, ncompress by the child's usage),
 * so that other load on the machine does not favour either.  Our output buffers are allocated
 * once, before the timing, as a buffer that keeps its codec buffer does; ncompress's timing
 * includes its own buffers, which are small and reused.
 * Each reports its throughput in MB/s of uncompressed text and the compression ratio
 * (uncompressed / compressed).  The text is generated here (words of a fixed vocabulary in a
 * pseudo-random order, newline every 12 words), so every run measures the same bytes.  ncompress
 * gets the file from the page cache and writes to /dev/null; ours reads and writes memory, so
 * the comparison favours us by the cost of one pipe copy, which is small at these rates.
 */
#include "LzwCodec.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kTextSize = 100u << 20;

const std::vector<BYTE> &Text()
{
    static const std::vector<BYTE> text = [] {
        static const char *const words[] = {
            "the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "while", "seven", "herons",
            "fish", "in", "misty", "lake", "under", "pale", "morning", "light", "and", "river", "stones",
            "glitter", "beside", "old", "mill", "compile", "parse", "token", "symbol", "grammar", "reduce",
            "shift", "state", "table", "entry", "value", "record", "buffer", "stream", "block", "header"};
        const size_t nWords = sizeof(words) / sizeof(words[0]);
        std::vector<BYTE> out;
        out.reserve(kTextSize + 16);
        uint32_t x = 20261214;
        size_t count = 0;
        while (out.size() < kTextSize) {
            x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
            for (const char *p = words[(x >> 16) % nWords]; *p; ++p)
                out.push_back(BYTE(*p));
            out.push_back(++count % 12 == 0 ? '\n' : ' ');
        }
        out.resize(kTextSize);
        return out;
    }();
    return text;
}

/* Compresses into a block that the caller keeps (as the binary buffer keeps its codec buffer),
 * so that the timed loop measures the codec and not the zeroing of a fresh 100 MB vector. */
int Compress(const std::vector<BYTE> &in, std::vector<BYTE> &block)
{
    block.resize(GetGlobalLzwCodec().MaxPackedSize(DWORD(in.size())));
    CXBlockCompressor compressor;
    compressor.SetInput(in.data(), DWORD(in.size()));
    compressor.SetOutput(block.data(), DWORD(block.size()));
    return compressor.Compress();
}

std::string TempPath(const char *suffix)
{
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/kp_lzw_bench_" + std::to_string(getpid()) + suffix;
}

bool WriteFile(const std::string &path, const std::vector<BYTE> &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

long FileSize(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

void Report(benchmark::State &state, double dCompressed)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTextSize));
    state.counters["ratio"] = double(kTextSize) / dCompressed;
}

void BM_LzwCompress(benchmark::State &state)
{
    const std::vector<BYTE> &text = Text();
    std::vector<BYTE> block;
    int cb = Compress(text, block); /* sizes and touches the block before the timing */
    for (auto _ : state) {
        cb = Compress(text, block);
        benchmark::DoNotOptimize(block.data());
    }
    if (cb <= 0)
        state.SkipWithError("compression failed");
    Report(state, double(cb));
}

void BM_LzwExpand(benchmark::State &state)
{
    const std::vector<BYTE> &text = Text();
    std::vector<BYTE> block;
    const int cb = Compress(text, block);
    if (cb <= 0) {
        state.SkipWithError("compression failed");
        return;
    }
    block.resize(size_t(cb));
    std::vector<BYTE> out(text.size());
    for (auto _ : state) {
        CXBlockCompressor compressor;
        compressor.SetInput(block.data(), DWORD(block.size()));
        compressor.SetOutput(out.data(), DWORD(out.size()));
        if (compressor.Expand() != int(text.size()))
            state.SkipWithError("expansion failed");
        benchmark::DoNotOptimize(out.data());
    }
    if (out != text)
        state.SkipWithError("expansion differs");
    Report(state, double(block.size()));
}

double ChildrenCpuSeconds()
{
    struct rusage ru;
    getrusage(RUSAGE_CHILDREN, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

/* Times one shell command by the processor time of the programs it ran (the shell's share is
 * a few milliseconds), so that a busy machine slows both sides alike: our side is measured in
 * processor time too. */
bool TimeCommand(benchmark::State &state, const std::string &command)
{
    for (auto _ : state) {
        const double dStart = ChildrenCpuSeconds();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            return false;
        }
        state.SetIterationTime(ChildrenCpuSeconds() - dStart);
    }
    return true;
}

void BM_NcompressCompress(benchmark::State &state)
{
    const std::string text = TempPath(".txt"), packed = TempPath(".txt.Z");
    if (!WriteFile(text, Text())) {
        state.SkipWithError("cannot write the text file");
        return;
    }
    std::system(("compress -b16 -c " + text + " > " + packed).c_str()); /* size, and warm cache */
    const long cb = FileSize(packed);
    if (TimeCommand(state, "compress -b16 -c " + text + " > /dev/null") && cb > 0)
        Report(state, double(cb));
    std::remove(text.c_str());
    std::remove(packed.c_str());
}

void BM_NcompressExpand(benchmark::State &state)
{
    const std::string text = TempPath(".txt"), packed = TempPath(".txt.Z");
    if (!WriteFile(text, Text()) || std::system(("compress -b16 -c " + text + " > " + packed).c_str()) != 0) {
        state.SkipWithError("cannot prepare the compressed file (is ncompress installed?)");
        return;
    }
    const long cb = FileSize(packed);
    if (TimeCommand(state, "compress -d -c " + packed + " > /dev/null") && cb > 0)
        Report(state, double(cb));
    std::remove(text.c_str());
    std::remove(packed.c_str());
}

} // namespace

BENCHMARK(BM_LzwCompress)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NcompressCompress)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_LzwExpand)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NcompressExpand)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

BENCHMARK_MAIN();
