/*
 * Whole compilations against luac: 100,000 lines of STOP statements compiled in-process through
 * a compile request and the driver (parse, session, dispatch, unit writer), the same source
 * parsed only (the unit step writes nothing), and luac5.4 -p on 100,000 lines of "do end".
 * Every side is timed in processor time (luac by the child's usage, as the LZW benchmark times
 * ncompress) and reports lines per second; the share of the code generation is 1 - parse-only
 * time / whole time.  A flat routine stops near 50,000 statements (the parser's stack) and a
 * unit's line records end at line 65,534, so the STOP, call and declaration sources are four
 * routines of 25,000 lines each (fewer lines with KP_BENCH_LINES), compiled one after the other.
 *
 * Calls: 100,000 lines of call statements, compiled and parsed only the same way, on
 * the stand-in machine's compile host, which knows three routines of one to three parameters;
 * their arguments are literals and arithmetic, and every fourth line calls one of 300 routines
 * the program resolves by name (so the external-reference table stays within its u16 count).
 * The peer is luac5.4 -p on 100,000 lines "f(a, b + 1)".  Analysis and code generation
 * together are 1 - parse-only time / whole time of the calls.
 *
 * Declarations: 100,000 lines of integer declarations and assignments with arithmetic, as four
 * routines of 25,000 lines (a flat routine stops near 50,000 lines at the parser's stack limit),
 * against luac5.4 -p on the same lines in functions of 100.  Mixed statements: two routines of
 * 50,000 lines mixing declarations, assignments, SI/SINON, TANTQUE, POUR, SELON and host calls,
 * against luac5.4 -p on Lua of the same line count and shape; the scanner alone and scanner and
 * parser alone run over the same routines as the driver sets them up, so that each stage's share
 * shows.  Run with --benchmark_repetitions=5 on a loaded machine: the least time is reported.
 * With KP_BENCH_DIGEST set, each benchmark on the call host first prints to stderr a digest of
 * the code its sources compile to, which a change made for speed must leave as it was.
 *
 * Long text and inclusions: one quoted text of 512 KiB and of 1 MiB, and routines of 40 and 80
 * inclusions of a file of 1,000 call lines, each shape at two sizes so that its linearity shows,
 * against luac5.4 -p on the same text and on as many call lines.
 */
#include "CompilerFakes.h"
#include "CompilerStandIn.h"

#include "codegen/UnitCompile.h"
#include "frontend/CompileDriver.h"
#include "frontend/CompilerLibrary.h"
#include "frontend/CompilerProxy.h"
#include "frontend/KeywordTables.h"
#include "frontend/Parser.h"
#include "frontend/ParserContext.h"
#include "frontend/ReservedWordCode.h"
#include "frontend/TreeStore.h"

#include "VmCalc.h"
#include "kpvmcompile.h"

#include "LuacPeer.h"

#include <kpctl.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

const int kLines = std::getenv("KP_BENCH_LINES") ? std::atoi(std::getenv("KP_BENCH_LINES")) : 100000;

/* Sources longer than one routine can be are cut into routines of 25,000 lines whose lines
 * (and the names drawn from them) continue from one to the next. */
const int kPieceLines = kLines < 25000 ? kLines : 25000;
const int kPieces = kLines < 25000 ? 1 : kLines / 25000;
const int kPiecedLines = kPieces * kPieceLines;

/* The routines of kPiecedLines lines, line i (counted over all of them) written by line(i). */
template <class FLine> std::vector<std::u16string> Pieces(FLine line)
{
    std::vector<std::u16string> v;
    for (int p = 0; p < kPieces; ++p) {
        std::string s;
        for (int i = 0; i < kPieceLines; ++i) {
            s += line(p * kPieceLines + i);
            if (i + 1 < kPieceLines)
                s += "\r\n";
        }
        v.emplace_back(s.begin(), s.end());
    }
    return v;
}

const std::vector<std::u16string> &StopSources()
{
    static const std::vector<std::u16string> pieces = Pieces([](int) { return std::string("STOP"); });
    return pieces;
}

struct STCompiler {
    STCompiler()
    {
        bReady = kpfuzz::LoadStandIn() && bInitCompilerLibrary(nullptr) &&
                 (pService = static_cast<IXCompilerService *>(pQueryCompilerProxy(PROXY_COMPILER_NEW))) != nullptr;
    }
    /* One compilation of the source: the unit's size, or 0. */
    DWORD Compile(PFN_COMPILE_UNIT_TREE pfnUnit, const std::u16string &source)
    {
        gpfnCompileUnitTree = pfnUnit;
        if (pService->Compile(&table, &target, 0) != 1)
            return 0;
        auto *pRequest = static_cast<IXCompileRequest *>(pService->CreateParserSession(5));
        STCompileDescriptor d{};
        d.pszSource = source.c_str();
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

std::string CallLine(int i)
{
    const std::string k = std::to_string(i % 1000);
    switch (i % 4) {
    case 0: return "Calcule(" + k + ")";
    case 1: return "Combine(" + k + ", " + k + " + 1)";
    case 2: return "Trois(\"a\", 2 * " + k + ", 4)";
    default: return "proc" + std::to_string(i % 1000 % 300) + "(1, " + k + " - 2)";
    }
}

const std::vector<std::u16string> &CallSources()
{
    static const std::vector<std::u16string> pieces = Pieces(CallLine);
    return pieces;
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
    /* FNV-1a over the code of every unit compiled while bDigest is set: a change meant to make
     * the compiler faster shows with it that the units stayed byte for byte the same.  The fold
     * takes a dependent multiply a byte, so it runs only when asked, outside the timed loop. */
    void FoldDigest(const BYTE *pb, DWORD cb)
    {
        for (DWORD i = 0; i < cb; ++i)
            qwDigest = (qwDigest ^ pb[i]) * 0x100000001B3ull;
    }
    DWORD Compile(PFN_COMPILE_UNIT_TREE pfnUnit, const std::u16string &source)
    {
        gpfnCompileUnitTree = pfnUnit;
        auto *pTarget = static_cast<IXCompileTarget *>(host.Object(VMCOMPILE_OBJECT_TARGET));
        auto *pTable = static_cast<IXHostFunctionTable *>(host.Object(VMCOMPILE_OBJECT_FUNCTIONS));
        if (pService->Compile(pTable, pTarget, 0) != 1)
            return 0;
        auto *pRequest = static_cast<IXCompileRequest *>(pService->CreateParserSession(5));
        STCompileDescriptor d{};
        d.pszSource = source.c_str();
        DWORD cb = 0;
        if (pRequest && pRequest->Run(&d) == 1 && d.pResult) {
            cb = d.pResult->cbCode ? d.pResult->cbCode : 1;
            if (bDigest)
                FoldDigest(d.pResult->pbCode, d.pResult->cbCode);
            pRequest->FreeResult(d.pResult);
        } else if (pRequest && pRequest->FirstErrorText()) {
            const WCHAR *psz = pRequest->FirstErrorText();
            strError.assign(psz, psz + std::char_traits<char16_t>::length(psz));
        }
        return cb;
    }
    bool bReady = false;
    std::string strError; /* the first message of a source that did not compile */
    bool bDigest = false;
    uint64_t qwDigest = 0xCBF29CE484222325ull;
    KpVmCompileControl host;
    IXCompilerService *pService = nullptr;
};

STCallCompiler &CallCompiler()
{
    static STCallCompiler compiler;
    return compiler;
}


/* ---- Declarations and assignments ------------------------------------------------------------
 * The statement list is one right-recursive rule, so a routine keeps about two parser stack
 * entries per top-level statement until its end, and the stack stops at 100,000 entries: a flat
 * routine parses up to about 50,000 lines.  The 100,000 lines are therefore four compilations of
 * 25,000 (fewer lines with KP_BENCH_LINES), whose names continue from one to the next.  Every
 * block of 100 lines declares five integers ("xN est entier", 5,000 in all) and assigns
 * "xA = xB * 2 + xC" on the others, the operands drawn from the block's names declared so far;
 * luac compiles the same blocks as functions of 100 lines ("local xN = 0", locals as operands). */

const int kDeclarationPieceLines = kPieceLines;
const int kDeclarationPieces = kPieces;

/* The operands of line j of a block whose names first..first+count-1 are declared. */
struct STOperands {
    int a, b, c;
};
STOperands OperandsOf(int j, int first, int count)
{
    return {first + (j * 7) % count, first + (j * 3 + 1) % count, first + (j * 5 + 2) % count};
}

/* Line j of a 100-line block (declarations at 0, 20, ...), names numbered from first. */
std::string DeclarationLine(int j, int first, const char *pszDeclare, const char *pszInitial)
{
    if (j % 20 == 0)
        return pszDeclare + std::to_string(first + j / 20) + pszInitial;
    const STOperands o = OperandsOf(j, first, j / 20 + 1);
    return "x" + std::to_string(o.a) + " = x" + std::to_string(o.b) + " * 2 + x" + std::to_string(o.c);
}

const std::vector<std::u16string> &DeclarationSources()
{
    static const std::vector<std::u16string> pieces =
        Pieces([](int line) { return DeclarationLine(line % 100, line / 100 * 5, "x", " est entier"); });
    return pieces;
}

std::string LuaDeclarationSource()
{
    std::string s;
    for (int line = 0; line < kDeclarationPieces * kDeclarationPieceLines; ++line) {
        const int j = line % 100;
        if (j == 0)
            s += "function part" + std::to_string(line / 100) + "() ";
        s += DeclarationLine(j, line / 100 * 5, "local x", " = 0");
        s += j == 99 ? " end\n" : "\n";
    }
    return s;
}

/* ---- A routine of mixed statements -------------------------------------------------------------
 * Routines of groups of 25 lines: a declaration ("yG est entier", one per group, 4,000 in
 * 100,000 lines), assignments with arithmetic, SI/SINON, TANTQUE, a counted POUR on its own
 * variable, SELON with CAS, a list and AUTRE CAS, and calls of the host's three routines.  A group
 * holds ten top-level statements (the blocks' statements are reduced at their FIN), so 100,000
 * lines would keep about 80,000 parser stack entries; but the tree records lines in 16 bits, and
 * past line 65,535 a counted loop's variable is refused as reused (62).  The 100,000 lines are
 * therefore two routines of 50,000 (one with fewer KP_BENCH_LINES), names continuing.  The
 * operands are the names of the group's block of four groups declared so far.  luac compiles the
 * same groups in functions of 100 lines, the SELON as a local holding the value and an if/elseif
 * chain. */

constexpr int kGroupLines = 25;
const int kGroups = kLines / kGroupLines;

std::string Y(int n) { return "y" + std::to_string(n); }

std::vector<std::string> MixedGroup(int g, bool bLua)
{
    const int first = g / 4 * 4, count = g - first + 1;
    const std::string y = Y(g), a = Y(first + (g * 7) % count), b = Y(first + (g * 3 + 1) % count);
    if (!bLua)
        return {y + " est entier", y + " = " + a + " * 2 + " + b, "SI " + y + " > 10 ALORS", "\t" + a + " = " + y + " - 1",
                "SINON", "\t" + b + " = " + b + " + 1", "FIN", "TANTQUE " + a + " > 100", "\t" + a + " = " + a + " / 2",
                "FIN", "POUR i = 1 A 10", "\t" + b + " += i", "FIN", "SELON " + y, "CAS 1", "\tCalcule(" + a + ")",
                "CAS 2, 3", "\tCombine(" + a + ", " + b + " + 1)", "AUTRE CAS", "\tTrois(\"a\", 2 * " + b + ", 4)",
                "FIN", a + " = " + a + " + " + b + " * " + y, "Calcule(" + y + " * 2)",
                "Combine(" + y + ", " + a + " - 1)", b + " = (" + a + " + 1) * (" + y + " - 2)"};
    return {"local " + y + " = 0", y + " = " + a + " * 2 + " + b, "if " + y + " > 10 then", "\t" + a + " = " + y + " - 1",
            "else", "\t" + b + " = " + b + " + 1", "end", "while " + a + " > 100 do", "\t" + a + " = " + a + " / 2",
            "end", "for i = 1, 10 do", "\t" + b + " = " + b + " + i", "end", "local s = " + y, "if s == 1 then",
            "\tcalcule(" + a + ")", "elseif s == 2 or s == 3 then", "\tcombine(" + a + ", " + b + " + 1)", "else",
            "\ttrois(\"a\", 2 * " + b + ", 4)", "end", a + " = " + a + " + " + b + " * " + y,
            "calcule(" + y + " * 2)", "combine(" + y + ", " + a + " - 1)",
            b + " = (" + a + " + 1) * (" + y + " - 2)"};
}

const int kMixedPieceGroups = kGroups < 2000 ? kGroups : 2000;
const int kMixedPieces = kGroups < 2000 ? 1 : kGroups / 2000;
const int kMixedLines = kMixedPieces * kMixedPieceGroups * kGroupLines;

const std::vector<std::u16string> &MixedSources()
{
    static const std::vector<std::u16string> pieces = [] {
        std::vector<std::u16string> v;
        for (int p = 0; p < kMixedPieces; ++p) {
            std::string s;
            for (int g = p * kMixedPieceGroups; g < (p + 1) * kMixedPieceGroups; ++g) {
                for (const std::string &line : MixedGroup(g, false))
                    s += line + "\r\n";
            }
            s.resize(s.size() - 2);
            v.emplace_back(s.begin(), s.end());
        }
        return v;
    }();
    return pieces;
}

std::string LuaMixedSource()
{
    std::string s;
    const int nGroups = kMixedPieces * kMixedPieceGroups;
    for (int g = 0; g < nGroups; ++g) {
        const std::vector<std::string> lines = MixedGroup(g, true);
        for (size_t i = 0; i < lines.size(); ++i) {
            if (g % 4 == 0 && i == 0)
                s += "function part" + std::to_string(g / 4) + "() ";
            s += lines[i];
            s += g % 4 == 3 && i + 1 == lines.size() ? " end\n" : "\n";
        }
    }
    if (nGroups % 4)
        s += "end\n";
    return s;
}

/* Compiles every source once per iteration on the host of the call benchmarks.  One untimed
 * compilation of the first source comes first: the process's first compilation of a large
 * routine costs several times a later one (fresh heap pages, the service's tables), as luac's
 * first run would without its untimed check run. */
void RunSources(benchmark::State &state, PFN_COMPILE_UNIT_TREE pfnUnit, const std::vector<const std::u16string *> &sources,
                int nLines)
{
    STCallCompiler &compiler = CallCompiler();
    if (!compiler.bReady) {
        state.SkipWithError("the compiler library or the stand-in host did not start");
        return;
    }
    if (!sources.empty() && !compiler.Compile(pfnUnit, *sources.front())) {
        state.SkipWithError(("the source did not compile: " + compiler.strError).c_str());
        return;
    }
    if (std::getenv("KP_BENCH_DIGEST")) {
        compiler.qwDigest = 0xCBF29CE484222325ull;
        compiler.bDigest = true;
        for (const std::u16string *pSource : sources)
            compiler.Compile(pfnUnit, *pSource);
        compiler.bDigest = false;
        std::fprintf(stderr, "code digest of %zu sources, %d lines: %016llx\n", sources.size(), nLines,
                     static_cast<unsigned long long>(compiler.qwDigest));
    }
    for (auto _ : state) {
        for (const std::u16string *pSource : sources) {
            if (!compiler.Compile(pfnUnit, *pSource)) {
                state.SkipWithError(("the source did not compile: " + compiler.strError).c_str());
                return;
            }
        }
    }
    state.counters["lines/s"] = benchmark::Counter(double(nLines) * state.iterations(), benchmark::Counter::kIsRate);
}

std::vector<const std::u16string *> Pointers(const std::vector<std::u16string> &pieces)
{
    std::vector<const std::u16string *> v;
    for (const std::u16string &piece : pieces)
        v.push_back(&piece);
    return v;
}

/* The STOP routines on the fake compile target (no host), one untimed compilation first as
 * RunSources does. */
void RunStop(benchmark::State &state, PFN_COMPILE_UNIT_TREE pfnUnit)
{
    STCompiler &compiler = Compiler();
    if (!compiler.bReady || !compiler.Compile(pfnUnit, StopSources().front())) {
        state.SkipWithError("the compiler library did not start or the source did not compile");
        return;
    }
    for (auto _ : state) {
        for (const std::u16string &source : StopSources()) {
            if (!compiler.Compile(pfnUnit, source)) {
                state.SkipWithError("the source did not compile");
                return;
            }
        }
    }
    state.counters["lines/s"] = benchmark::Counter(double(kPiecedLines) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_CompileStopRoutine(benchmark::State &state) { RunStop(state, CompileUnitTree); }
void BM_ParseOnlyStopRoutine(benchmark::State &state) { RunStop(state, CompileUnitTreeInterim); }

void BM_LuacDoEnd(benchmark::State &state)
{
    std::string source;
    for (int i = 0; i < kPiecedLines; ++i)
        source += "do end\n";
    kpbench::RunLuacParse(state, source, double(kPiecedLines));
}

void BM_CompileCallRoutine(benchmark::State &state)
{
    RunSources(state, CompileUnitTree, Pointers(CallSources()), kPiecedLines);
}

void BM_ParseOnlyCallRoutine(benchmark::State &state)
{
    RunSources(state, CompileUnitTreeInterim, Pointers(CallSources()), kPiecedLines);
}

void BM_LuacCalls(benchmark::State &state)
{
    std::string source;
    for (int i = 0; i < kPiecedLines; ++i)
        source += "f(a, b + 1)\n";
    kpbench::RunLuacParse(state, source, double(kPiecedLines));
}

void BM_CompileDeclarations(benchmark::State &state)
{
    RunSources(state, CompileUnitTree, Pointers(DeclarationSources()), kDeclarationPieces * kDeclarationPieceLines);
}

void BM_ParseOnlyDeclarations(benchmark::State &state)
{
    RunSources(state, CompileUnitTreeInterim, Pointers(DeclarationSources()), kDeclarationPieces * kDeclarationPieceLines);
}

void BM_LuacDeclarations(benchmark::State &state)
{
    kpbench::RunLuacParse(state, LuaDeclarationSource(), double(kDeclarationPieces * kDeclarationPieceLines));
}

void BM_CompileMixedRoutine(benchmark::State &state)
{
    RunSources(state, CompileUnitTree, Pointers(MixedSources()), kMixedLines);
}

void BM_ParseOnlyMixedRoutine(benchmark::State &state)
{
    RunSources(state, CompileUnitTreeInterim, Pointers(MixedSources()), kMixedLines);
}

/* The scanner alone, or scanner and parser into the tree, over the mixed routines as the driver
 * sets them up: the service's reserved words and word lists, the source behind the unit marker
 * with the line end the driver appends.  Answers false when a source did not scan or parse. */
bool FrontEndPass(CXCompilerProxy *pProxy, const std::u16string &text, bool bParse)
{
    CXParserContext context(static_cast<IXCompilerService *>(pProxy));
    context.SetKeywordTable(pProxy->Context()->m_pKeywordTable, ReservedWordCode);
    context.SetStoredWordLookup(ReservedWordStored);
    context.SetWordLists(pProxy->GetWordLists());
    if (!context.SetSourceText(text.c_str(), int(text.size()), gszMarkerDynamic))
        return false;
    if (bParse) {
        const bool bAccepted = ParseZezad(&context) == PARSE_ACCEPTED && !context.bFailed();
        context.Store().Free();
        return bAccepted;
    }
    long nTokens = 0;
    while (context.Scan() != 0)
        nTokens++;
    benchmark::DoNotOptimize(nTokens);
    return !context.bFailed();
}

void RunFrontEnd(benchmark::State &state, bool bParse)
{
    STCallCompiler &compiler = CallCompiler();
    /* One compilation first, so that the service's keyword tables and word lists are built. */
    if (!compiler.bReady || !compiler.Compile(CompileUnitTreeInterim, MixedSources().front())) {
        state.SkipWithError("the compiler library or the stand-in host did not start");
        return;
    }
    auto *pProxy = static_cast<CXCompilerProxy *>(compiler.pService);
    std::vector<std::u16string> texts;
    for (const std::u16string &piece : MixedSources())
        texts.push_back(piece + u"\r\n");
    for (auto _ : state) {
        for (const std::u16string &text : texts) {
            if (!FrontEndPass(pProxy, text, bParse)) {
                state.SkipWithError(bParse ? "the routine did not parse" : "the scan failed");
                return;
            }
        }
    }
    state.counters["lines/s"] = benchmark::Counter(double(kMixedLines) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_ScanOnlyMixedRoutine(benchmark::State &state) { RunFrontEnd(state, false); }
void BM_ScanAndParseMixedRoutine(benchmark::State &state) { RunFrontEnd(state, true); }

void BM_LuacMixed(benchmark::State &state)
{
    kpbench::RunLuacParse(state, LuaMixedSource(), double(kMixedLines));
}

/* ---- One long quoted text, and included sources ----------------------------------------------
 * A quoted text of 512 KiB, then 1 MiB, assigned to a string (its bytes ASCII but one in a
 * thousand, two-byte UTF-8): the scanner keeps such a text a byte at a time, and its time must
 * double, not quadruple, with the length; the compilation ends with message 81 (a text constant
 * stops at 65,535 bytes).  luac5.4 -p reads the same assignment in Lua.
 * Included sources: a routine of 40, then 80 include statements of one file of 1,000 call lines
 * (the call benchmark's lines: no declaration, so the file may come again), 40,000 and 80,000
 * included lines, within the compilation's budget of 100,000; the time must double with the
 * count.  luac5.4 -p reads as many lines "f(a, b + 1)". */

std::string LongText(size_t nBytes)
{
    std::string s(nBytes, 'a');
    for (size_t i = 0; i + 1 < s.size(); i += 1000) {
        s[i] = '\xC3';
        s[i + 1] = '\xA9';
    }
    return s;
}

void BM_CompileLongText(benchmark::State &state)
{
    const std::string text = "t est une cha\xC3\xAEne\r\nt = \"" + LongText(size_t(state.range(0))) + "\"";
    std::u16string source;
    source.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            source += char16_t(c);
        } else {
            source += char16_t(((c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F));
            ++i;
        }
    }
    /* A text constant stops at 65,535 bytes (message 81): the compilation is timed to that
     * answer, which it gives only once the whole text is read. */
    STCallCompiler &compiler = CallCompiler();
    if (!compiler.bReady) {
        state.SkipWithError("the compiler library or the stand-in host did not start");
        return;
    }
    for (auto _ : state) {
        compiler.strError.clear();
        if (compiler.Compile(CompileUnitTree, source) || compiler.strError.find(" 81") == std::string::npos) {
            state.SkipWithError(("not the long text's message: " + compiler.strError).c_str());
            return;
        }
    }
    state.counters["bytes/s"] = benchmark::Counter(double(state.range(0)) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_LuacLongText(benchmark::State &state)
{
    kpbench::RunLuacParse(state, "t = \"" + LongText(size_t(state.range(0))) + "\"\n", 1.0);
    state.counters["bytes/s"] = benchmark::Counter(double(state.range(0)) * state.iterations(), benchmark::Counter::kIsRate);
}

/* The included file, written once under the device root (\Temp\kp_bench_include_<pid>), and
 * removed at the process's end. */
struct STIncludedFile {
    STIncludedFile()
    {
        const std::string folder = "\\Temp\\kp_bench_include_" + std::to_string(getpid());
        strDevice = folder + "\\calls.txt";
        const std::u16string wide(folder.begin(), folder.end());
        CreateDirectoryW(u"\\Temp", nullptr);
        CreateDirectoryW(wide.c_str(), nullptr);
        char sz[4096];
        if (KpCtl_HostPath(wide.c_str(), sz, sizeof sz) == 0)
            return;
        strHostFolder = sz;
        std::ofstream out(strHostFolder + "/calls.txt", std::ios::binary);
        for (int i = 0; i < kIncludedLines; ++i)
            out << CallLine(i) << "\r\n";
        bReady = bool(out);
    }
    ~STIncludedFile()
    {
        if (!strHostFolder.empty()) {
            std::remove((strHostFolder + "/calls.txt").c_str());
            rmdir(strHostFolder.c_str());
        }
    }
    static constexpr int kIncludedLines = 1000;
    bool bReady = false;
    std::string strDevice;
    std::string strHostFolder;
};

void BM_CompileInclusions(benchmark::State &state)
{
    static STIncludedFile file;
    if (!file.bReady) {
        state.SkipWithError("the included file could not be written under the device root");
        return;
    }
    std::string s;
    for (int64_t i = 0; i < state.range(0); ++i)
        s += "EXTERNE \"" + file.strDevice + "\"\r\n";
    const std::u16string source(s.begin(), s.end());
    RunSources(state, CompileUnitTree, {&source}, int(state.range(0)) * STIncludedFile::kIncludedLines);
}

void BM_LuacInclusionLines(benchmark::State &state)
{
    std::string source;
    for (int64_t i = 0; i < state.range(0) * STIncludedFile::kIncludedLines; ++i)
        source += "f(a, b + 1)\n";
    kpbench::RunLuacParse(state, source, double(state.range(0) * STIncludedFile::kIncludedLines));
}

/* A loaded machine slows some runs: with --benchmark_repetitions the least time is reported too
 * (its lines/s counter is the least rate, the slowest pass's: take the rate from the time). */
double Least(const std::vector<double> &v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_CompileStopRoutine)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);
BENCHMARK(BM_ParseOnlyStopRoutine)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);
BENCHMARK(BM_LuacDoEnd)->UseManualTime()->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);
BENCHMARK(BM_CompileCallRoutine)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);
BENCHMARK(BM_ParseOnlyCallRoutine)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);
BENCHMARK(BM_LuacCalls)->UseManualTime()->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);
BENCHMARK(BM_CompileDeclarations)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);
BENCHMARK(BM_ParseOnlyDeclarations)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);
BENCHMARK(BM_LuacDeclarations)->UseManualTime()->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);
BENCHMARK(BM_CompileMixedRoutine)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);
BENCHMARK(BM_ParseOnlyMixedRoutine)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);
BENCHMARK(BM_ScanOnlyMixedRoutine)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);
BENCHMARK(BM_ScanAndParseMixedRoutine)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);
BENCHMARK(BM_LuacMixed)->UseManualTime()->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);
BENCHMARK(BM_CompileLongText)->Arg(1 << 19)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);
BENCHMARK(BM_LuacLongText)->Arg(1 << 19)->Arg(1 << 20)->UseManualTime()->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);
BENCHMARK(BM_CompileInclusions)->Arg(40)->Arg(80)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);
BENCHMARK(BM_LuacInclusionLines)->Arg(40)->Arg(80)->UseManualTime()->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);

} // namespace

BENCHMARK_MAIN();
