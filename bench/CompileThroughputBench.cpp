/*
 * Whole compilations against luac: a 100,000-line routine of STOP statements compiled
 * in-process through a compile request and the driver (parse, session, dispatch, unit writer),
 * the same source parsed only (the unit step writes nothing), and luac5.4 -p on 100,000 lines
 * of "do end".  Every side is timed in processor time (luac by the child's usage, as the LZW
 * benchmark times ncompress) and reports lines per second; the share of the code generation is
 * 1 - parse-only time / whole time.
 *
 * Calls: a 100,000-line routine of call statements, compiled and parsed only the same way, on
 * the stand-in machine's compile host, which knows three routines of one to three parameters;
 * their arguments are literals and arithmetic, and every fourth line calls one of 300 routines
 * the program resolves by name (so the external-reference table stays within its u16 count).
 * The peer is luac5.4 -p on 100,000 lines "f(a, b + 1)".  Analysis and code generation
 * together are 1 - parse-only time / whole time of the calls.
 */
#include "CompilerFakes.h"
#include "CompilerStandIn.h"

#include "codegen/UnitCompile.h"
#include "frontend/CompileDriver.h"
#include "frontend/CompilerLibrary.h"
#include "frontend/CompilerProxy.h"

#include "VmCalc.h"
#include "kpvmcompile.h"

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

const std::u16string &CallSource()
{
    static const std::u16string text = [] {
        std::string s;
        for (int i = 0; i < kLines; ++i) {
            const int k = i % 1000;
            switch (i % 4) {
            case 0: s += "Calcule(" + std::to_string(k) + ")"; break;
            case 1: s += "Combine(" + std::to_string(k) + ", " + std::to_string(k) + " + 1)"; break;
            case 2: s += "Trois(\"a\", 2 * " + std::to_string(k) + ", 4)"; break;
            default: s += "proc" + std::to_string(k % 300) + "(1, " + std::to_string(k) + " - 2)"; break;
            }
            if (i + 1 < kLines)
                s += "\r\n";
        }
        return std::u16string(s.begin(), s.end());
    }();
    return text;
}

/* Whole compilations of the call source on the stand-in machine's compile host. */
struct STCallCompiler {
    STCallCompiler()
    {
        KpVmControl *pVm = kpfuzz::LoadStandIn();
        /* The machine binds its calculation entries when it loads a component: typing folds and
         * checks arithmetic through them. */
        bReady = pVm && bInitCompilerLibrary(nullptr) && host.Bind(pVm->hVM) && bBindVmCalculation(pVm->hVM, 2, 2) &&
                 (pService = static_cast<IXCompilerService *>(pQueryCompilerProxy(PROXY_COMPILER_NEW))) != nullptr;
        if (!bReady)
            return;
        host.Reset();
        static const DWORD adwOne[] = {8, 8}, adwTwo[] = {8, 8, 8}, adwThree[] = {8, 16, 8, 8};
        static const STVmHostSyntax aSyntax[] = {{1, 0, adwOne}, {2, 0, adwTwo}, {3, 0, adwThree}};
        const WCHAR *const apszNames[] = {u"Calcule", u"Combine", u"Trois"};
        for (WORD i = 0; i < 3; ++i) {
            const WCHAR *apszColumns[] = {apszNames[i], apszNames[i], apszNames[i]};
            STVmHostDescription desc{};
            desc.wResultType = 8;
            desc.wNumber = WORD(20 + i);
            desc.nSyntaxes = 1;
            desc.pSyntaxes = &aSyntax[i];
            bReady = bReady && host.AddHostEntry(apszNames[i], VMCOMPILE_RECORD_FUNCTION, 0, 0, apszColumns) &&
                     host.SetHostDescription(apszNames[i], 0, &desc);
        }
        bReady = bReady && pService->BindHost(static_cast<IXCompileHost *>(host.Object(VMCOMPILE_OBJECT_HOST))) == 1;
    }
    DWORD Compile(PFN_COMPILE_UNIT_TREE pfnUnit)
    {
        gpfnCompileUnitTree = pfnUnit;
        auto *pTarget = static_cast<IXCompileTarget *>(host.Object(VMCOMPILE_OBJECT_TARGET));
        auto *pTable = static_cast<IXHostFunctionTable *>(host.Object(VMCOMPILE_OBJECT_FUNCTIONS));
        if (pService->Compile(pTable, pTarget, 0) != 1)
            return 0;
        auto *pRequest = static_cast<IXCompileRequest *>(pService->CreateParserSession(5));
        STCompileDescriptor d{};
        d.pszSource = CallSource().c_str();
        DWORD cb = 0;
        if (pRequest && pRequest->Run(&d) == 1 && d.pResult) {
            cb = d.pResult->cbCode ? d.pResult->cbCode : 1;
            pRequest->FreeResult(d.pResult);
        } else if (pRequest && pRequest->FirstErrorText()) {
            const WCHAR *psz = pRequest->FirstErrorText();
            strError.assign(psz, psz + std::char_traits<char16_t>::length(psz));
        }
        return cb;
    }
    bool bReady = false;
    std::string strError; /* the first message of a source that did not compile */
    KpVmCompileControl host;
    IXCompilerService *pService = nullptr;
};

STCallCompiler &CallCompiler()
{
    static STCallCompiler compiler;
    return compiler;
}

void RunCalls(benchmark::State &state, PFN_COMPILE_UNIT_TREE pfnUnit)
{
    STCallCompiler &compiler = CallCompiler();
    if (!compiler.bReady) {
        state.SkipWithError("the compiler library or the stand-in host did not start");
        return;
    }
    for (auto _ : state) {
        if (!compiler.Compile(pfnUnit)) {
            state.SkipWithError(("the call source did not compile: " + compiler.strError).c_str());
            break;
        }
    }
    state.counters["lines/s"] = benchmark::Counter(double(kLines) * state.iterations(), benchmark::Counter::kIsRate);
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

void BM_CompileCallRoutine(benchmark::State &state)
{
    RunCalls(state, CompileUnitTree);
}
BENCHMARK(BM_CompileCallRoutine)->Unit(benchmark::kMillisecond);

void BM_ParseOnlyCallRoutine(benchmark::State &state)
{
    RunCalls(state, CompileUnitTreeInterim);
}
BENCHMARK(BM_ParseOnlyCallRoutine)->Unit(benchmark::kMillisecond);

void BM_LuacCalls(benchmark::State &state)
{
    std::string source;
    for (int i = 0; i < kLines; ++i)
        source += "f(a, b + 1)\n";
    kpbench::RunLuacParse(state, source, double(kLines));
}
BENCHMARK(BM_LuacCalls)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
