/*
 * The compile driver's unit step (see UnitCompile.h).
 */
#include "codegen/UnitCompile.h"

#include "session/CodeBufferOps.h"
#include "session/DynamicCompileSession.h"
#include "codegen/UnitWriter.h"
#include "frontend/CompilerProxy.h"

// Runs one compile request from start to end: a session living on this stack frame takes the
// request's interfaces and modes, the compiler chosen by eCompiler walks pRoot, and failure
// reporting follows on every path past the null check.
void CompileUnitTree(const STUnitCompile *pUnit)
{
    if (!pUnit)
        return;
    // A request without a proxy still gets a session, with a null context.
    CXDynamicCompileSession session(pUnit->pProxy ? pUnit->pProxy->Context() : nullptr, pUnit->pTreeAccess);
    session.pTargetPlatform = pUnit->pOptions;
    session.pHostContext = pUnit->pFunctionTable;
    session.pHostTypes = pUnit->pTypeReceiver;
    session.pCompilerService = pUnit->pProxy;
    session.nMode = pUnit->dwMode;
    session.nOptions = pUnit->dwSessionOptions;
    session.RoutineKindByte = 1;
    session.pShallowTree = pUnit->bShallowExpressions ? pUnit->pTreeAccess : nullptr;
    /* A failure anywhere below keeps the line being compiled, where its message points. */
    CodeGen_SetLineSource(&session.nCurrentLine);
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
    // No tree is compiled, yet the two closing steps below still run.
    case UNIT_COMPILER_NONE:
        break;
    }
    session.ReportUnitFailure();
    // The registered pointer aims into the local session, so it must be cleared before the return
    // destroys that session, or it would dangle.
    CodeGen_SetLineSource(nullptr);
}
