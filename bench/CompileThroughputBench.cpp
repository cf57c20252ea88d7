/*
 * Whole compilations against luac: a 100,000-line routine of STOP statements compiled
 * in-process through a compile request and the driver (parse, session, dispatch, unit writer),
 * the same source parsed only (the unit step writes nothing), and luac5.4 -p on 100,000 lines
 * of "do end".  Every side is timed in processor time (luac by the child's usage, as the LZW
 * benchmark times ncompress) and reports lines per second; the share of the code generation is
 * 1 - parse-only time / whole time.
 */
#include "CompilerFakes.h"
#include "CompilerStandIn.h"

#include "codegen/UnitCompile.h"
#include "frontend/CompileDriver.h"
#include "frontend/CompilerLibrary.h"
#include "frontend/CompilerProxy.h"

#include "LuacPeer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {

const int kLines = std::getenv("KP_BENCH_LINES") ? std::atoi(std::getenv("KP_BENCH_LINES")) : 100000;

const std::u16string &StopSource()
{
    static const std::u16string text = [] {
        std::u16string s;
        for (int i = 0; i < kLines; ++i)
            s += i + 1 < kLines ? u"STOP\r\n" : u"STOP";
        return s;
    }();
    return text;
}

struct STCompiler {
    STCompiler()
    {
        bReady = kpfuzz::LoadStandIn() && bInitCompilerLibrary(nullptr) &&
                 (pService = static_cast<IXCompilerService *>(pQueryCompilerProxy(PROXY_COMPILER_NEW))) != nullptr;
    }
    /* One compilation of the source: the unit's size, or 0. */
    DWORD Compile(PFN_COMPILE_UNIT_TREE pfnUnit)
    {
        gpfnCompileUnitTree = pfnUnit;
        if (pService->Compile(&table, &target, 0) != 1)
            return 0;
        auto *pRequest = static_cast<IXCompileRequest *>(pService->CreateParserSession(5));
        STCompileDescriptor d{};
        d.pszSource = StopSource().c_str();
        DWORD cb = 0;
        if (pRequest && pRequest->Run(&d) == 1 && d.pResult) {
            cb = d.pResult->cbCode ? d.pResult->cbCode : 1;
            pRequest->FreeResult(d.pResult);
        }
        return cb;
    }
    bool bReady = false;
    IXCompilerService *pService = nullptr;
    FakeCompileTarget target;
    FakeFunctionTable table;
};

STCompiler &Compiler()
{
    static STCompiler compiler;
    return compiler;
}

void Run(benchmark::State &state, PFN_COMPILE_UNIT_TREE pfnUnit)
{
    STCompiler &compiler = Compiler();
    if (!compiler.bReady) {
        state.SkipWithError("the compiler library did not start");
        return;
    }
    for (auto _ : state) {
        if (!compiler.Compile(pfnUnit)) {
            state.SkipWithError("the source did not compile");
            break;
        }
    }
    state.counters["lines/s"] = benchmark::Counter(double(kLines) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_CompileStopRoutine(benchmark::State &state)
{
    Run(state, CompileUnitTree);
}
BENCHMARK(BM_CompileStopRoutine)->Unit(benchmark::kMillisecond);

void BM_ParseOnlyStopRoutine(benchmark::State &state)
{
    Run(state, CompileUnitTreeInterim);
}
BENCHMARK(BM_ParseOnlyStopRoutine)->Unit(benchmark::kMillisecond);

void BM_LuacDoEnd(benchmark::State &state)
{
    std::string source;
    for (int i = 0; i < kLines; ++i)
        source += "do end\n";
    kpbench::RunLuacParse(state, source, double(kLines));
}
BENCHMARK(BM_LuacDoEnd)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
