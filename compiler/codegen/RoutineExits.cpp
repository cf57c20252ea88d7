/*
 * The routine's exits and results (RESULT, RETURN with and without a value), the sections that
 * follow its main code (the closing section opened by END:, the error-handler and exception-
 * handler sections) and WHEN EXCEPTION.
 *
 * An exit compiled before the closing section cannot know yet whether there will be one, so it
 * is written in a form that serves both: 5 20 u32 0 (return the value; the jump is dead) or
 * 6 u32 0.  When the closing section begins, every such exit is rewritten to run it first:
 * 85 20 rel (set the result, jump to the section) or 20 rel.  Exits inside the section return
 * at once (5, 6).  The sections' starts go into the unit header (slots 60, 64, 68) as offsets
 * from the first code byte.
 *
 * The result type follows the statements: the first RESULT or RETURN with a value fixes it,
 * and a later one of another type makes it dynamic (50), so the caller takes what comes.
 *
 * WHEN EXCEPTION in its three shapes (H is a code-section offset, not a relative jump):
 *   protected:        30 0 H ; protected ; 30 3 ; 20 End ; H: 30 4 ; handler ; 30 5 ; End:
 *   with completion:  30 0 H ; protected ; 30 3 ; 20 C ; H: 30 4 ; handler ; 30 5 ; 20 End ;
 *                     C: completion ; End:
 *   routine-wide:     30 m End ; 30 4 ; handler ; 30 5 ; End:   (m 1, or 2 for routines with
 *                     bit 3 of their kind byte)
 * The mode byte after the first 30 is kept in ProtectedModeOffset while the construct compiles:
 * a call of the built-in routine 223 of family 0 inside rewrites it (0, 1, 2 -> 9, 10, 11).
 */
#include "codegen/ControlStatements.h"

#include "session/CodeBufferOps.h"
#include "session/CompileSession.h"
#include "codegen/ExpressionCompiler.h"
#include "codegen/Opcodes.h"
#include "codegen/ResultTypeCheck.h"
#include "codegen/StatementDispatch.h"
#include "codegen/UnitFormat.h"
#include "frontend/CompileContext.h"
#include "frontend/KeywordTables.h"
#include "frontend/TokenCodes.h"

#include "vmtree.h"

#include <string>

namespace {

enum : DWORD {
    RESULT_UNKNOWN = 0,
    RESULT_NOTHING = 1,
    RESULT_BY_RETURN = 2,
    RESULT_BY_RESULT = 3,
    TYPE_FLAG_BIT = 0x100,
    TYPE_TEXT8 = 18,
    TYPE_TEXT8_VALUE = 19,
    TYPE_TEXT_ANY = 110,
    TYPE_TEXT = 16,
    TYPE_DYNAMIC = 50,
    ROUTINE_KIND_BIT3 = 8,
};

void EmitException(BYTE bSub)
{
    EmitCodeByte(nullptr, OP_EXCEPTION);
    EmitCodeByte(nullptr, bSub);
}

DWORD SectionOffset(const CXCompileSession *pSession)
{
    return CodeOffset() - pSession->CodeSectionBase;
}

bool bValuePresent(const CNod *pValue)
{
    return pValue && (pValue->pChild1 || pValue->pLeaf);
}

/* The value of RESULT and RETURN: typed, compiled, its type adjusted. */
struct STExitValue {
    CXTypeDesc stType = {0, 0};
    DWORD dwComponentKind = 0;
    CAny *pConstant = nullptr;
    ~STExitValue() { CXTypeDesc::Release(&stType); }
};

void CompileExitValue(CXCompileSession *pSession, CNod *pValue, STExitValue *pOut)
{
    WORD wType = 0;
    pOut->pConstant = pSession->EvaluateExpression(pValue, &pOut->stType, &wType, &pOut->dwComponentKind, 0);
    CompileExpression(pSession, pValue, 0);
    const WORD wPlain = WORD(pOut->stType.wKind & ~TYPE_FLAG_BIT);
    if (wPlain == TYPE_TEXT8 || wPlain == TYPE_TEXT_ANY) {
        CXTypeDesc::Release(&pOut->stType);
        pOut->stType.payload = 0;
        pOut->stType.wKind = wPlain == TYPE_TEXT8 ? TYPE_TEXT8_VALUE : TYPE_TEXT;
    }
}

/* The value against the routine's declared result (502 when it does not suit). */
void CheckAgainstDeclaredResult(CXCompileSession *pSession, const STExitValue &value, const CLeaf *pValueLeaf)
{
    CheckResultType(pSession, TRUE, &pSession->DeclaredResultType, &value.stType, value.dwComponentKind,
                    value.pConstant, pValueLeaf);
}

/* The result-state rule of RESULT and of RETURN with a value (state 0 becomes bySetting). */
void UpdateResultState(CXCompileSession *pSession, const STExitValue &value, DWORD dwSetting,
                       const CLeaf *pStatementLeaf, const CLeaf *pValueLeaf)
{
    switch (pSession->ResultState) {
    case RESULT_UNKNOWN:
        pSession->ResultState = dwSetting;
        CXTypeDesc::Copy(&pSession->ResultType, &value.stType);
        CheckAgainstDeclaredResult(pSession, value, pValueLeaf);
        return;
    case RESULT_NOTHING:
        pSession->ReportError(MSG_RESULT_STATE, POSITION_FORM_FULL, pStatementLeaf);
        return;
    default:
        CheckAgainstDeclaredResult(pSession, value, pValueLeaf);
        if (!CXTypeDesc::Equal(&pSession->ResultType, &value.stType)) {
            CXTypeDesc::Release(&pSession->ResultType);
            pSession->ResultType.wKind = TYPE_DYNAMIC;
            pSession->ResultType.payload = 0;
        }
        return;
    }
}

/* A section label written twice: its statements would join the first section's, so the
 * second label is refused as a label defined twice (13), named as written (FIN:, CAS ERREUR:,
 * CAS EXCEPTION: in the program's language). */
void RefuseSecondSection(CXCompileSession *pSession, CNod *pStatement)
{
    const CLeaf *pLeaf = StatementLeaf(pStatement);
    if (!pLeaf)
        return;
    auto word = [&](DWORD dwToken, const WCHAR *pszDefault) {
        const WCHAR *psz = TokenKeywordText(pSession->pContext, dwToken);
        return std::u16string(psz ? psz : pszDefault);
    };
    const bool bFrench = pSession->pContext && pSession->pContext->m_dwLanguageColumn == 0;
    std::u16string label;
    switch (pLeaf->dwKind) {
    case tok::ERROR: label = word(tok::CASE, u"CASE") + u" " + (bFrench ? u"ERREUR" : u"ERROR"); break;
    case tok::EXCEPTION_CLAUSE: label = word(tok::CASE, u"CASE") + u" " + word(tok::EXCEPTION, u"EXCEPTION"); break;
    default: label = word(tok::END, u"END"); break;
    }
    label += u":";
    pSession->ReportError(MSG_LABEL_TWICE, POSITION_FORM_FULL, pLeaf, label.c_str());
}

/* The second section opened before the closing one: 13; after it: 47. */
bool bOpenSection(CXCompileSession *pSession, CNod *pStatement, DWORD *pbSeen)
{
    if (pSession->EndSectionSeen) {
        pSession->ReportError(MSG_SECTION_AFTER_END, POSITION_FORM_FULL, StatementLeaf(pStatement));
        return false;
    }
    if (*pbSeen) {
        RefuseSecondSection(pSession, pStatement);
        return false;
    }
    *pbSeen = 1;
    EmitRoutineExit(pSession, false);
    return true;
}

/* The parts of a WHEN EXCEPTION inside another one: compiled without exception code. */
void CompileBareParts(CXCompileSession *pSession, CNod *pConstruct, int nHandlerLine, int nCompletionLine,
                      int nEndLine)
{
    CNod *pCompletion = pConstruct->pChild3;
    const bool bCompletion = pCompletion && pCompletion->pChild1;
    if (!pConstruct->pChild1) {
        CompileStatementBlock(pSession, pConstruct->pChild2, BLOCK_ROUTINE_HANDLER, nEndLine);
        return;
    }
    CompileStatementBlock(pSession, pConstruct->pChild1, BLOCK_PROTECTED, nHandlerLine - 1);
    if (bCompletion) {
        CompileStatementBlock(pSession, pConstruct->pChild2, BLOCK_HANDLER, nCompletionLine - 1);
        CompileStatementBlock(pSession, pCompletion, BLOCK_COMPLETION, nEndLine);
    } else {
        CompileStatementBlock(pSession, pConstruct->pChild2, BLOCK_HANDLER, nEndLine);
    }
}

} // namespace

void EmitRoutineExit(CXCompileSession *pSession, bool bWithValue)
{
    if (pSession->bErrorSectionOpen) {
        EmitException(EXC_ERROR_SECTION_CLOSE);
        pSession->bErrorSectionOpen = 0;
    }
    if (pSession->bExceptionSectionOpen) {
        EmitException(EXC_HANDLER_END);
        pSession->bExceptionSectionOpen = 0;
    }
    if (pSession->EndSectionSeen) {
        EmitCodeByte(nullptr, bWithValue ? OP_RETURN_VALUE : OP_RETURN);
        return;
    }
    const DWORD nSite = CodeOffset();
    if (bWithValue) {
        EmitCodeByte(nullptr, OP_RETURN_VALUE);
        EmitCodeByte(nullptr, OP_JUMP);
    } else {
        EmitCodeByte(nullptr, OP_RETURN);
    }
    EmitCodeU32(0);
    if (!(bWithValue ? pSession->ValueExitSites : pSession->PlainExitSites).Append(&nSite))
        CodeGen_Fail("no memory for an exit site");
}

/* result := RESULT = value ; value 85 */
void CompileResultStatement(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    CNod *pValue = pStatement->pChild2;
    if (!bValuePresent(pValue)) {
        pSession->ReportError(MSG_RESULT_WITHOUT_VALUE, POSITION_FORM_FULL, StatementLeaf(pStatement));
        return;
    }
    STExitValue value;
    CompileExitValue(pSession, pValue, &value);
    EmitCodeByte(nullptr, OP_SET_RESULT);
    UpdateResultState(pSession, value, RESULT_BY_RESULT, StatementLeaf(pStatement), PositionLeaf(pValue));
}

/* return-value := RESULT value ; value exit */
void CompileReturnValue(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    CNod *pValue = pStatement->pChild2;
    if (!bValuePresent(pValue)) {
        pSession->ReportError(MSG_RESULT_WITHOUT_VALUE, POSITION_FORM_FULL, StatementLeaf(pStatement));
        return;
    }
    STExitValue value;
    CompileExitValue(pSession, pValue, &value);
    if ((value.stType.wKind & 0xFF) == 0)
        pSession->ReportError(MSG_RETURN_VALUE_UNTYPED, POSITION_FORM_FULL, PositionLeaf(pValue));
    EmitRoutineExit(pSession, true);
    UpdateResultState(pSession, value, RESULT_BY_RETURN, StatementLeaf(pStatement), PositionLeaf(pValue));
}

/* return := RETURN ; exit */
void CompileReturn(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    if (bValuePresent(pStatement->pChild2)) {
        pSession->ReportError(MSG_RETURN_GIVEN_VALUE, POSITION_FORM_FULL, StatementLeaf(pStatement));
        return;
    }
    if (pSession->ResultState == RESULT_UNKNOWN) {
        pSession->ResultState = RESULT_NOTHING;
        CXTypeDesc::Release(&pSession->ResultType);
        pSession->ResultType.wKind = 0;
        pSession->ResultType.payload = 0;
    } else if (pSession->ResultState == RESULT_BY_RETURN) {
        pSession->ReportError(MSG_RESULT_STATE, POSITION_FORM_FULL, StatementLeaf(pStatement));
    }
    EmitRoutineExit(pSession, false);
}

/* end-section := END : ; the exits before it now run it */
void CompileEndSectionStatement(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    if (pSession->EndSectionSeen) {
        RefuseSecondSection(pSession, pStatement);
        return;
    }
    pSession->EndSectionSeen = 1;
    const DWORD nHere = CodeOffset();
    CodeBuffer_PatchU32(gpCodeBuffer, HEADER_END_LABEL, SectionOffset(pSession));
    for (int i = 0; i < pSession->ValueExitSites.GetCount(); ++i) {
        const DWORD nSite = *static_cast<const DWORD *>(pSession->ValueExitSites.PtrAt(i));
        PatchCodeByte(nSite, OP_SET_RESULT);
        CodeBuffer_PatchU32(gpCodeBuffer, nSite + 2, nHere - nSite - 6);
    }
    for (int i = 0; i < pSession->PlainExitSites.GetCount(); ++i) {
        const DWORD nSite = *static_cast<const DWORD *>(pSession->PlainExitSites.PtrAt(i));
        PatchCodeByte(nSite, OP_JUMP);
        CodeBuffer_PatchU32(gpCodeBuffer, nSite + 1, nHere - nSite - 5);
    }
    pSession->ValueExitSites.Empty();
    pSession->PlainExitSites.Empty();
}

/* error-section := CASE ERROR : ; exit 30 7 */
void CompileErrorSection(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    if (!bOpenSection(pSession, pStatement, &pSession->bErrorSectionSeen))
        return;
    CodeBuffer_PatchU32(gpCodeBuffer, HEADER_ERROR_LABEL, SectionOffset(pSession));
    EmitException(EXC_ERROR_SECTION_START);
    pSession->bErrorSectionOpen = 1;
}

/* exception-section := CASE EXCEPTION : ; exit 30 4 */
void CompileExceptionSection(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    if (!bOpenSection(pSession, pStatement, &pSession->bExceptionSectionSeen))
        return;
    CodeBuffer_PatchU32(gpCodeBuffer, HEADER_EXCEPTION_LABEL, SectionOffset(pSession));
    EmitException(EXC_HANDLER_START);
    pSession->bExceptionSectionOpen = 1;
}

/* when := WHEN EXCEPTION [IN protected DO] handler [ELSE completion] END */
void CompileWhenException(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    CNod *pConstruct = pStatement->pChild2;
    if (!pConstruct || !PushJumpList(&pSession->ConstructEndStack))
        return;
    pSession->ProtectedModeOffset = 0;
    CNod *pKeywords = pConstruct->pChild4;
    const int nHandlerLine = pKeywords ? NodeLine(pKeywords->pChild1) : -1;
    const int nCompletionLine = pKeywords ? NodeLine(pKeywords->pChild2) : -1;
    const int nEndLine = pKeywords ? NodeLine(pKeywords->pChild3) : -1;
    CNod *pCompletion = pConstruct->pChild3;
    const bool bCompletion = pCompletion && pCompletion->pChild1;

    if (pSession->ProtectedState != 0) {
        pSession->ReportError(MSG_NESTED_EXCEPTION, POSITION_FORM_FULL, StatementLeaf(pStatement));
        CompileBareParts(pSession, pConstruct, nHandlerLine, nCompletionLine, nEndLine);
    } else if (!pConstruct->pChild1) {
        if (pSession->LoopExitStack.nCount != 0) {
            pSession->ReportError(MSG_ROUTINE_HANDLER_IN_LOOP, POSITION_FORM_FULL, StatementLeaf(pStatement));
            CompileStatementBlock(pSession, pConstruct->pChild2, BLOCK_ROUTINE_HANDLER, nEndLine);
        } else {
            const bool bBit3 = (pSession->RoutineKindByte & ROUTINE_KIND_BIT3) != 0;
            EmitCodeByte(nullptr, OP_EXCEPTION);
            pSession->ProtectedModeOffset = CodeOffset();
            EmitCodeByte(nullptr, bBit3 ? EXC_ROUTINE_HANDLER_2 : EXC_ROUTINE_HANDLER_1);
            pSession->ProtectedState = bBit3 ? 1 : 2;
            OpenForwardJump(pSession, TopJumpList(&pSession->ConstructEndStack));
            EmitException(EXC_HANDLER_START);
            CompileStatementBlock(pSession, pConstruct->pChild2, BLOCK_ROUTINE_HANDLER,
                                  nEndLine >= 0 ? nEndLine : NodeLine(pStatement));
            EmitException(EXC_HANDLER_END);
            pSession->ProtectedState = 0;
        }
    } else {
        pSession->ProtectedState = 3;
        EmitCodeByte(nullptr, OP_EXCEPTION);
        pSession->ProtectedModeOffset = CodeOffset();
        EmitCodeByte(nullptr, EXC_PROTECTED_START);
        const DWORD nHandlerSlot = CodeOffset();
        EmitCodeU32(0);
        CompileStatementBlock(pSession, pConstruct->pChild1, BLOCK_PROTECTED, nHandlerLine - 1);
        pSession->RecordLineGap();
        EmitException(EXC_PROTECTED_END);
        EmitCodeByte(nullptr, OP_JUMP);
        CXJumpList toCompletion;
        if (bCompletion)
            AddJumpPlaceholder(pSession, &toCompletion);
        else
            OpenForwardJump(pSession, TopJumpList(&pSession->ConstructEndStack));
        CodeBuffer_PatchU32(gpCodeBuffer, nHandlerSlot, SectionOffset(pSession));
        EmitException(EXC_HANDLER_START);
        CompileStatementBlock(pSession, pConstruct->pChild2, BLOCK_HANDLER,
                              bCompletion ? nCompletionLine - 1 : nEndLine);
        pSession->RecordLineGap();
        EmitException(EXC_HANDLER_END);
        if (bCompletion) {
            EmitJumpInto(pSession, OP_JUMP, &pSession->ConstructEndStack);
            PatchJumpList(pSession, &toCompletion);
            CompileStatementBlock(pSession, pCompletion, BLOCK_COMPLETION, nEndLine);
        }
        pSession->ProtectedState = 0;
    }
    pSession->ProtectedModeOffset = 0;
    PopPatchJumpList(pSession, &pSession->ConstructEndStack);
}
