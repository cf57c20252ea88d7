/*
 * Fuzz target: whole compilations.  The first byte picks the compile mode (low two bits) and
 * the request's option flags (the next five bits); the rest, each byte widened to one UTF-16
 * character, is the source.  It is compiled in-process through a compile request and the
 * driver, as the machine would ask.  A unit handed out must pass the independent verifier;
 * when the unit compiler returns, every construct stack of the session is empty, no block is
 * open and the scope depth is back at -1, whether the unit failed or not; and nothing stays
 * allocated in the stand-in machine's string allocator, whose services the compiler uses.
 */
#include "CompilerFakes.h"
#include "CompilerStandIn.h"
#include "FuzzCheck.h"

#include "codegen/DynamicCompileSession.h"
#include "codegen/UnitWriter.h"
#include "frontend/CompileDriver.h"
#include "frontend/CompilerLibrary.h"
#include "frontend/CompilerProxy.h"
#include "frontend/CompileRequest.h"

#include "UnitVerifier.h"

#include <cstdint>
#include <string>

namespace {

/* The driver's unit step with the session's state checked after the unit compiler. */
void CheckedCompileUnitTree(const STUnitCompile *pUnit)
{
    CXDynamicCompileSession session(pUnit->pProxy ? pUnit->pProxy->Context() : nullptr, pUnit->pTreeAccess);
    session.pTargetPlatform = pUnit->pOptions;
    session.pHostContext = pUnit->pFunctionTable;
    session.pHostTypes = pUnit->pTypeReceiver;
    session.nMode = pUnit->dwMode;
    session.nOptions = pUnit->dwSessionOptions;
    session.RoutineKindByte = 1;
    switch (pUnit->eCompiler) {
    case UNIT_COMPILER_UNIT:
        CompileUnit(&session, pUnit->pRoot);
        break;
    case UNIT_COMPILER_BLOCK:
        CompileBlockUnit(&session, pUnit->pRoot);
        break;
    case UNIT_COMPILER_CODE:
        CompileUnitCode(&session, pUnit->pRoot);
        break;
    case UNIT_COMPILER_NONE:
        break;
    }
    KP_FUZZ_CHECK(session.ScopeDepth == -1);
    KP_FUZZ_CHECK(session.nOpenBlocks == 0);
    KP_FUZZ_CHECK(session.OpenScopeCount == 0);
    KP_FUZZ_CHECK(session.ConstructKindStack.GetCount() == 0);
    for (const STRecordStack *pStack : {&session.SwitchExitStack, &session.ConstructEndStack, &session.RoutineExitStack,
                                        &session.LoopExitStack, &session.LoopHeadStack, &session.LoopContinueStack})
        KP_FUZZ_CHECK(pStack->nCount == 0);
}

struct STCompilerSetUp {
    STCompilerSetUp()
    {
        KP_FUZZ_CHECK(bInitCompilerLibrary(nullptr));
        gpfnCompileUnitTree = CheckedCompileUnitTree;
        pService = static_cast<IXCompilerService *>(pQueryCompilerProxy(PROXY_COMPILER_NEW));
        KP_FUZZ_CHECK(pService != nullptr);
    }
    IXCompilerService *pService = nullptr;
    FakeCompileTarget target;
    FakeFunctionTable table;
    FakeTypeReceiver receiver;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 14))
        return 0;
    static KpVmControl *pVm = kpfuzz::LoadStandIn();
    KP_FUZZ_CHECK(pVm != nullptr);
    static STCompilerSetUp *pSetUp = new STCompilerSetUp;
    const uint8_t bFirst = size ? data[0] : 0;
    std::u16string source;
    for (size_t i = 1; i < size; ++i)
        source += char16_t(data[i] ? data[i] : ' ');

    /* A compile call replaces the request before: from the second input on, what lives in the
     * string allocator after it is what lived after the first (tables built, one request). */
    static long nBaseline = -1;
    KP_FUZZ_CHECK(pSetUp->pService->Compile(&pSetUp->table, &pSetUp->target, 0) == 1);
    if (nBaseline < 0)
        nBaseline = pVm->LiveStringBlocks();
    KP_FUZZ_CHECK(pVm->LiveStringBlocks() == nBaseline);
    auto *pRequest = static_cast<IXCompileRequest *>(pSetUp->pService->CreateParserSession(5));
    KP_FUZZ_CHECK(pRequest != nullptr);
    pRequest->SetTypeReceiver(&pSetUp->receiver);
    STCompileDescriptor d{};
    d.pszElementName = u"P";
    d.pszSource = source.c_str();
    d.dwMode = bFirst & 3;
    d.dwSessionOptions = (bFirst >> 2) & 31;
    const int nAnswer = pRequest->Run(&d);
    KP_FUZZ_CHECK(nAnswer == 0 || nAnswer == 1);
    KP_FUZZ_CHECK((nAnswer == 1) == (d.pResult != nullptr));
    if (d.pResult) {
        const STUnitVerdict verdict = VerifyUnit(d.pResult->pbCode, d.pResult->cbCode);
        if (!verdict.bValid)
            std::fprintf(stderr, "unit refused: %s at %zu\n", verdict.strReason.c_str(), verdict.nOffset);
        KP_FUZZ_CHECK(verdict.bValid);
        pRequest->FreeResult(d.pResult);
    }
    return 0;
}
