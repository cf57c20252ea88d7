/*
 * CXWideBuffer against std::u16string on texts of 16 to 1024 characters (up to 2 KiB):
 *   Replace - replace every "ab" by "xyz" in a copy of the text (each pass starts from a fresh
 *             copy, in both, so the copy is part of both figures);
 *   ReplaceShorter - the same with "x", a result shorter than the text;
 *   Find    - find a needle that sits near the end of the text.
 * The wide buffer writes a longer result into a new block of its exact size and a shorter one
 * over its own text (then shrinks the block); the standard string is measured with the usual
 * find-and-append loop into a reserved result.
 */
#include "WideBuffer.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

/* Text with an "ab" every 13 characters and the needle "needle!" at the end. */
std::u16string MakeText(int cch)
{
    std::u16string s;
    for (int i = 0; static_cast<int>(s.size()) < cch - 7; ++i)
        s += (i % 13 == 0) ? u'a' : (i % 13 == 1 ? u'b' : static_cast<char16_t>(u'c' + i % 20));
    s += u"needle!";
    s.resize(static_cast<size_t>(cch));
    return s;
}

void BM_WideBufferReplace(benchmark::State &state)
{
    const std::u16string text = MakeText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CXWideBuffer buf(text.c_str());
        buf.Replace(u"ab", u"xyz", 0);
        benchmark::DoNotOptimize(buf.Pointer());
    }
}

/* The standard string's replacement loop, as a program would write it with find and append. */
void ReplaceInU16String(std::u16string &s, const std::u16string &find, const std::u16string &with)
{
    std::u16string out;
    out.reserve(s.size() + s.size() / 2);
    size_t nFrom = 0;
    for (size_t n = s.find(find); n != std::u16string::npos; n = s.find(find, nFrom)) {
        out.append(s, nFrom, n - nFrom);
        out += with;
        nFrom = n + find.size();
    }
    out.append(s, nFrom, std::u16string::npos);
    s.swap(out);
}

void BM_U16StringReplace(benchmark::State &state)
{
    const std::u16string text = MakeText(static_cast<int>(state.range(0)));
    const std::u16string find = u"ab";
    const std::u16string with = u"xyz";
    for (auto _ : state) {
        std::u16string s(text);
        ReplaceInU16String(s, find, with);
        benchmark::DoNotOptimize(s.data());
    }
}

/* The shorter replacement: "ab" by "x". */
void BM_WideBufferReplaceShorter(benchmark::State &state)
{
    const std::u16string text = MakeText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CXWideBuffer buf(text.c_str());
        buf.Replace(u"ab", u"x", 0);
        benchmark::DoNotOptimize(buf.Pointer());
    }
}

void BM_U16StringReplaceShorter(benchmark::State &state)
{
    const std::u16string text = MakeText(static_cast<int>(state.range(0)));
    const std::u16string find = u"ab";
    const std::u16string with = u"x";
    for (auto _ : state) {
        std::u16string s(text);
        ReplaceInU16String(s, find, with);
        benchmark::DoNotOptimize(s.data());
    }
}

void BM_WideBufferFind(benchmark::State &state)
{
    const std::u16string text = MakeText(static_cast<int>(state.range(0)));
    CXWideBuffer buf(text.c_str());
    for (auto _ : state) {
        int n = buf.Find(u"needle", 0);
        benchmark::DoNotOptimize(n);
    }
}

void BM_U16StringFind(benchmark::State &state)
{
    const std::u16string text = MakeText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        size_t n = text.find(u"needle");
        benchmark::DoNotOptimize(n);
    }
}

BENCHMARK(BM_WideBufferReplace)->Arg(16)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_U16StringReplace)->Arg(16)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_WideBufferReplaceShorter)->Arg(16)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_U16StringReplaceShorter)->Arg(16)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_WideBufferFind)->Arg(16)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_U16StringFind)->Arg(16)->Arg(64)->Arg(256)->Arg(1024);

} // namespace

BENCHMARK_MAIN();
