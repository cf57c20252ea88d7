/*
 * The compiler's jobs of the growth benchmark (driven by bench_growth, see GrowthBench.cpp),
 * whole compilations through a compile request on the stand-in machine's compile host:
 *   flat-expression  "x = y + y + ... + y" with N operands on one line, after the two
 *                    declarations (luac5.4 -p on the same line is a peer, Python's compile()
 *                    the other)
 *   statement-lines  N lines "xK = xJ * 2 + xI" in one routine over 20 declared integers
 *                    (luac5.4 -p on the same lines over 20 locals, and Python's compile() over
 *                    20 assigned names)
 * The sources are written by the preparation, ours in UTF-8 and the peers' beside it.
 */
#include "GrowthJob.h"

#include "CompilerStandIn.h"

#include "codegen/UnitCompile.h"
#include "frontend/CompileDriver.h"
#include "frontend/CompilerLibrary.h"
#include "frontend/CompilerProxy.h"

#include "VmCalc.h"
#include "kpvmcompile.h"

#include <fstream>
#include <string>

namespace {

bool bWrite(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

std::string Read(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool bPrepareFlat(const std::string &dir, long n)
{
    std::string ours = "x est entier\r\ny est entier\r\nx = y", lua = "local y = 1\nx = y", python = "y = 1\nx = y";
    for (long i = 1; i < n; ++i) {
        ours += " + y";
        lua += " + y";
        python += " + y";
    }
    return bWrite(dir + "/source.txt", ours) && bWrite(dir + "/source.lua", lua + "\n") &&
           bWrite(dir + "/source.py", python + "\n");
}

bool bPrepareLines(const std::string &dir, long n)
{
    std::string ours, lua, python;
    for (int i = 0; i < 20; ++i) {
        ours += "x" + std::to_string(i) + " est entier\r\n";
        lua += "local x" + std::to_string(i) + " = 0\n";
        python += "x" + std::to_string(i) + " = 0\n";
    }
    for (long j = 0; j < n; ++j) {
        const std::string line = "x" + std::to_string(j * 7 % 20) + " = x" + std::to_string((j * 3 + 1) % 20) +
                                 " * 2 + x" + std::to_string((j * 5 + 2) % 20);
        ours += line + (j + 1 < n ? "\r\n" : "");
        lua += line + "\n";
        python += line + "\n";
    }
    return bWrite(dir + "/source.txt", ours) && bWrite(dir + "/source.lua", lua) && bWrite(dir + "/source.py", python);
}

/* The compiler service, bound once to the stand-in machine's compile host by the set-up: the
 * machine and the compiler library load alike for every size (as luac's start-up, which the
 * driver subtracts from the peer), so they stay out of the job's time. */
KpVmCompileControl gHost;
IXCompilerService *gpService = nullptr;

bool bSetUpCompiler(const std::string &, long)
{
    KpVmControl *pVm = kpfuzz::LoadStandIn();
    if (!pVm || !bInitCompilerLibrary(nullptr) || !gHost.Bind(pVm->hVM) || !bBindVmCalculation(pVm->hVM, 2, 2) ||
        (gpService = static_cast<IXCompilerService *>(pQueryCompilerProxy(PROXY_COMPILER_NEW))) == nullptr)
        return false;
    gHost.Reset();
    if (gpService->BindHost(static_cast<IXCompileHost *>(gHost.Object(VMCOMPILE_OBJECT_HOST))) != 1)
        return false;
    gpfnCompileUnitTree = CompileUnitTree;
    auto *pTarget = static_cast<IXCompileTarget *>(gHost.Object(VMCOMPILE_OBJECT_TARGET));
    auto *pTable = static_cast<IXHostFunctionTable *>(gHost.Object(VMCOMPILE_OBJECT_FUNCTIONS));
    return gpService->Compile(pTable, pTarget, 0) == 1;
}

/* One compilation of the prepared source, read from its file: whether it gave a unit. */
bool bRunCompile(const std::string &dir, long)
{
    const std::string bytes = Read(dir + "/source.txt");
    const std::u16string source(bytes.begin(), bytes.end());
    auto *pRequest = static_cast<IXCompileRequest *>(gpService->CreateParserSession(5));
    STCompileDescriptor d{};
    d.pszSource = source.c_str();
    bool bOk = false;
    if (pRequest && pRequest->Run(&d) == 1 && d.pResult) {
        bOk = d.pResult->cbCode > 0;
        pRequest->FreeResult(d.pResult);
    } else if (pRequest && pRequest->FirstErrorText()) {
        const WCHAR *psz = pRequest->FirstErrorText();
        std::fprintf(stderr, "refused: %s\n", std::string(psz, psz + std::char_traits<char16_t>::length(psz)).c_str());
    }
    return bOk;
}

const kpgrowth::STJob kJobs[] = {
    {"flat-expression", bPrepareFlat, bRunCompile, bSetUpCompiler},
    {"statement-lines", bPrepareLines, bRunCompile, bSetUpCompiler},
};

} // namespace

int main(int argc, char **argv) { return kpgrowth::nJobMain(argc, argv, kJobs, sizeof kJobs / sizeof kJobs[0]); }
