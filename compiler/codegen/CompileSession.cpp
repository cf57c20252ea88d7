/*
 * Construction, destruction, line records and code-generation reporting of the compile
 * session (see CompileSession.h).
 *
 * A level-6 message reported while code is generated also becomes code: opcode 7, the
 * sub-operation 34 (35 for the category 0x20000040) and the message text as a string operand,
 * so that the faulty statement raises the message when it runs.
 */
#include "session/CompileSession.h"

#include "session/CodeBufferOps.h"
#include "codegen/ConstantEmitter.h"
#include "codegen/Opcodes.h"

#include "session/NameTable.h"
#include "session/SymbolEntry.h"
#include "analysis/VariableSymbol.h"
#include "frontend/CompileContext.h"
#include "frontend/CompileMessageCreate.h"
#include "frontend/TreeStore.h"

#include "vmcompiler.h"
#include "vmtree.h"

#include <cstdint>
#include <cstdlib>

namespace {

void DeleteJumpLists(STRecordStack *pStack)
{
    CXJumpList *pList = nullptr;
    while (RecordStack_Pop(pStack, &pList))
        delete pList;
}

void FreeCells(STRecordStack *pStack)
{
    DWORD *pCell = nullptr;
    while (RecordStack_Pop(pStack, &pCell))
        std::free(pCell);
}

} // namespace

CXCompileSession::CXCompileSession(CXCompileContext *pContextIn, void *pParserDataIn)
    : pContext(pContextIn),
      RoutineVariables(sizeof(void *), 20, 30),
      BlockLocals(sizeof(void *), 20, 30),
      UnitVariables(sizeof(void *), 20, 30),
      ScopeCounters(4, 1, 30),
      ConstructKindStack(4, 1, 30),
      ParameterRecords(sizeof(STParameterRecord), 1, 30),
      ValueExitSites(4, 10, 30),
      PlainExitSites(4, 10, 30),
      GotoRecords(sizeof(STGotoRecord), 1, 30),
      ElementRefs(sizeof(void *), 20, 30),
      ExternalRefs(sizeof(void *), 20, 30)
{
    EmptyCodeBuffers();
    CodeGen_ClearFailures();
    ResolutionCache.SetFunctions(WcsCompareIndirect, TextChecksum);
    Reinitialise(pParserDataIn);
}

CXCompileSession::~CXCompileSession()
{
    FlushResolutionCache();
    ReleaseValue(pSharedNull);
    DeleteJumpLists(&RoutineExitStack);
    DeleteJumpLists(&LoopExitStack);
    DeleteJumpLists(&LoopContinueStack);
    DeleteJumpLists(&ConstructEndStack);
    DeleteJumpLists(&SwitchExitStack);
    FreeCells(&LoopHeadStack);
    for (int i = 0; i < GotoRecords.GetCount(); ++i)
        std::free(static_cast<STGotoRecord *>(GotoRecords.PtrAt(i))->pPath);
    /* References the writer did not reach (a unit abandoned half way) would otherwise leak. */
    for (int i = 0; i < ElementRefs.GetCount(); ++i) {
        STElementRef *pRef = SessionItem<STElementRef>(ElementRefs, i);
        if (pRef) {
            std::free(pRef->pszName);
            std::free(pRef->pszSecondName);
            std::free(pRef);
        }
    }
    for (int i = 0; i < ExternalRefs.GetCount(); ++i) {
        STExternalRef *pRef = SessionItem<STExternalRef>(ExternalRefs, i);
        if (pRef) {
            std::free(pRef->pszText1);
            std::free(pRef->pszText2);
            std::free(pRef);
        }
    }
    /* List-2 variables of a unit the writer never finished: the writer deletes those it
     * writes and empties the list, so what remains here is nobody else's. */
    for (int i = 0; i < UnitVariables.GetCount(); ++i)
        delete SessionItem<CXVariableSymbol>(UnitVariables, i);
    UnitVariables.Empty();
    ArenaFree(&Arena);
    delete RoutineAttributes.pList;
    CXTypeDesc::Release(&ResultType);
    CXTypeDesc::Release(&DeclaredResultType);
}

void CXCompileSession::Reinitialise(void *pParserDataIn)
{
    pParserData = pParserDataIn;
    ScopeDepth = -1;
    CurrentArgumentIndex = -1;
    BlockEndLine = -1;
    SectionIsLocal = 1;
    DeclarationAttributes = 0x06000000;
    nPlatformWord = 0;
    nFrameSize = 0;
    bInInclude = 0;
    ProtectedState = CaseValueMode = bCaseValueNames = 0;
    ProtectedModeOffset = 0;
    bErrorSectionSeen = bErrorSectionOpen = bExceptionSectionSeen = bExceptionSectionOpen = 0;
    nParameterCount = nDefaultCount = nMode2Count = nMode2CountSaved = 0;
    nCurrentBlockKind = 0;
    OpenScopeCount = 0;
    bElementVariables = 0;
    EndSectionSeen = 0;
    nCallCountdown = nCallFlagsOffset = nCallFlagsValue = 0;
    nCodeSectionStart = CodeSectionBase = nCodeLengthSlot = 0;
    ResultState = 0;
    ArgumentIndexUsed = 0;
    nCurrentLine = nLineBase = 0;
    ShallowExpressions.Clear();
    RecordedExpression.Clear();
    OperatorRules.Clear();
    nDeclarationContext = 0;
    EmptyCodeBuffers();
    CodeGen_ClearFailures();
    FlushResolutionCache();
    for (UINT_PTR &word : ResolutionKeyWords)
        word = 0;
}

void CXCompileSession::RefuseTooComplex(const void *pPosition, const char *pszReason)
{
    if (!CodeGen_Failed()) {
        CLeaf line = {};
        if (!pPosition) {
            /* The current line (counted from 1) as a position (from 0), lines only. */
            line.wFirstLine = line.wLastLine = WORD(nCurrentLine > 0 ? nCurrentLine - 1 : 0);
            ReportError(MSG_STATEMENT_TOO_COMPLEX, POSITION_FORM_LINES, &line);
        } else {
            ReportError(MSG_STATEMENT_TOO_COMPLEX, POSITION_FORM_FULL, pPosition);
        }
    }
    CodeGen_Fail(pszReason);
}

void CXCompileSession::ReportUnitFailure()
{
    if (!CodeGen_Failed())
        return;
    IXMessageFactory *pFactory = pContext ? pContext->m_pMessageFactory : nullptr;
    if (!pFactory || pFactory->HasError())
        return;
    const DWORD nLine = CodeGen_FailLine();
    CLeaf line = {};
    line.wFirstLine = line.wLastLine = WORD(nLine > 0 ? nLine - 1 : 0);
    const DWORD nNumber = CodeGen_FailClass() == CODEGEN_FAIL_NO_FORM ? MSG_UNSUPPORTED_TYPE : MSG_STATEMENT_TOO_COMPLEX;
    ReportWithoutCode(nNumber, POSITION_FORM_LINES, &line);
}

bool CXCompileSession::bUnitFailed() const
{
    return CodeGen_Failed();
}

const char *CXCompileSession::pszFailReason() const
{
    return CodeGen_FailReason();
}

/* ---- Lines --------------------------------------------------------------------------------- */

bool CXLineRecordArray::Grow()
{
    /* The step becomes the capacity: the array doubles.  A larger step asked for (GrowBy) is
     * kept. */
    const DWORD nCapacity = DWORD(GetCapacity());
    if (m_nGrowBy < nCapacity && nCapacity <= DWORD(INT32_MAX / 2))
        m_nGrowBy = nCapacity;
    return CXItemArray::Grow();
}

namespace {

/* The record's two words are stored into its slot one by one: built on the stack and copied
 * as one 8-byte item, the copy's load waited on the two 4-byte stores it could not be served
 * from (a stall at every statement's line, about half of the line records' time). */
[[gnu::always_inline]] inline void AppendLineRecord(CXLineRecordArray *pRecords, DWORD nLine, DWORD nOffset)
{
    auto *pRecord = static_cast<STLineRecord *>(pRecords->AppendSlot());
    if (!pRecord) {
        CodeGen_Fail("no memory for a line record");
        return;
    }
    pRecord->dwLine = nLine;
    pRecord->dwOffset = nOffset;
}

} // namespace

void CXCompileSession::RecordSourceLine(const CLeaf *pLeaf)
{
    if (!pLeaf || bInIncludedSource())
        return;
    const DWORD nLine = DWORD(pLeaf->wFirstLine) + 1;
    if (nLine == nCurrentLine)
        return;
    for (UINT_PTR &word : ResolutionKeyWords)
        word = 0;
    nCurrentLine = nLine;
    AppendLineRecord(&LineRecords, nLine, (gpCodeBuffer ? gpCodeBuffer->nUsed : 0) - nLineBase);
}

void CXCompileSession::RecordLineGap()
{
    if (bInIncludedSource())
        return;
    AppendLineRecord(&LineRecords, LINE_NONE, (gpCodeBuffer ? gpCodeBuffer->nUsed : 0) - nLineBase);
}

/* ---- Reporting ----------------------------------------------------------------------------- */

IXCompileMessage *CXCompileSession::CreateMessage(DWORD nNumber, const WCHAR *pszElementText, int nForm,
                                                  const void *pPosition, va_list *pArgs)
{
    if (!pContext || !pArgs)
        return nullptr;
    /* A position is a leaf or a record of its four position words: both start with them. */
    return CreateCompileMessage(pContext, nNumber, pszElementText, 0, DWORD(nForm),
                                static_cast<const STPositionRecord *>(pPosition), *pArgs);
}

void CXCompileSession::KeepMessage(IXCompileMessage *pMessage)
{
    if (pContext)
        StampAndAddMessage(pContext, pMessage);
}

void CXCompileSession::ResetContextForUnit()
{
    if (!pContext)
        return;
    /* The structure types and the symbols of the last compilation go with it; the name table
     * that indexes the symbols is cleared first. */
    UnitList_Release(&pContext->m_aUnits);
    if (pContext->m_pNameTable)
        pContext->m_pNameTable->Clear();
    pContext->ReleaseSymbols();
    pNameTable = pContext->m_pNameTable;
}

const STUnitElement *CXCompileSession::UnitElement(STUnitElement *pScratch) const
{
    if (pUnitElement)
        return pUnitElement;
    const STElementRecord *pRecord = pContext ? pContext->m_pElement : nullptr;
    if (!pRecord)
        return nullptr;
    *pScratch = {pRecord->pszName,
                 pRecord->pszName2,
                 static_cast<DWORD>(pRecord->qwId),
                 static_cast<DWORD>(pRecord->qwId >> 32),
                 pRecord->dwHeaderValue,
                 pRecord->dwKind};
    return pScratch;
}

void CXCompileSession::EmitRuntimeError(BYTE bSub, IXCompileMessage *pMessage)
{
    EmitCodeByte(&pHostContext, OP_EXT);
    EmitCodeByte(&pHostContext, bSub);
    EmitStringOperand(this, pMessage->GetText(), 0);
}

IXCompileMessage *CXCompileSession::Report(DWORD nNumber, const WCHAR *pszElementText, int nForm,
                                           const void *pPosition, va_list *pArgs, bool bSecondOpcode)
{
    IXCompileMessage *pMessage = CreateMessage(nNumber, pszElementText, nForm, pPosition, pArgs);
    if (!pMessage)
        return nullptr;
    if (bSecondOpcode)
        pMessage->SetCategory(MESSAGE_CATEGORY_RUNTIME2);
    KeepMessage(pMessage);
    if (pMessage->GetLevel() == MESSAGE_LEVEL_ERROR)
        EmitRuntimeError(bSecondOpcode ? EXT_RUNTIME_ERROR_AT : EXT_RUNTIME_ERROR, pMessage);
    /* The compilation's messages hold their own reference; the creation's goes back.  The
     * answer only tells that a message was made: it may be gone once released. */
    pMessage->Release();
    return pMessage;
}

IXCompileMessage *CXCompileSession::AddMessage(DWORD nNumber, int nForm, const void *pPosition, va_list *pArgs)
{
    return Report(nNumber, nullptr, nForm, pPosition, pArgs, false);
}

IXCompileMessage *CXCompileSession::ReportError(DWORD nNumber, int nForm, const void *pPosition, ...)
{
    va_list args;
    va_start(args, pPosition);
    IXCompileMessage *pMessage = Report(nNumber, nullptr, nForm, pPosition, &args, false);
    va_end(args);
    return pMessage;
}

IXCompileMessage *CXCompileSession::ReportErrorForm2(DWORD nNumber, const void *pPosition, ...)
{
    va_list args;
    va_start(args, pPosition);
    IXCompileMessage *pMessage = Report(nNumber, nullptr, POSITION_FORM_FULL, pPosition, &args, false);
    va_end(args);
    return pMessage;
}

IXCompileMessage *CXCompileSession::ReportErrorAt(DWORD nNumber, int nForm, const void *pPosition, ...)
{
    va_list args;
    va_start(args, pPosition);
    IXCompileMessage *pMessage = Report(nNumber, nullptr, nForm, pPosition, &args, true);
    va_end(args);
    return pMessage;
}

IXCompileMessage *CXCompileSession::ReportHostError(DWORD nNumber, const WCHAR *pszElementText, int nForm,
                                                    const void *pPosition, ...)
{
    va_list args;
    va_start(args, pPosition);
    IXCompileMessage *pMessage = Report(nNumber, pszElementText, nForm, pPosition, &args, false);
    va_end(args);
    return pMessage;
}

void CXCompileSession::AddPreparedMessage(IXCompileMessage *pMessage)
{
    if (!pMessage)
        return;
    KeepMessage(pMessage);
    if (pMessage->GetLevel() != MESSAGE_LEVEL_ERROR)
        return;
    EmitRuntimeError(pMessage->GetCategory() == MESSAGE_CATEGORY_RUNTIME2 ? EXT_RUNTIME_ERROR_AT : EXT_RUNTIME_ERROR,
                     pMessage);
}
