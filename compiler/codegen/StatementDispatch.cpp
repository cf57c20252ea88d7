/*
 * Statement lists and the statement dispatch (see StatementDispatch.h).
 */
#include "codegen/StatementDispatch.h"

#include "analysis/VariableSymbol.h"
#include "codegen/Assignments.h"
#include "session/CodeBufferOps.h"
#include "session/CompileSession.h"
#include "codegen/ControlStatements.h"
#include "session/JumpList.h"
#include "codegen/KindIndex.h"
#include "codegen/Opcodes.h"
#include "codegen/PathFinalForms.h"
#include "codegen/SimpleStatements.h"
#include "codegen/VariableDeclarations.h"
#include "frontend/KeywordTables.h"
#include "frontend/NodeElements.h"
#include "frontend/TokenCodes.h"

#include "vmtree.h"

#include <cstdint>

namespace {

enum : DWORD {
    MSG_KEYWORD_UNEXPECTED = 7,
    MSG_ELSE_WITHOUT_IF = 14,
    MSG_ON_STATEMENT = 70,
    MSG_GLOBAL_SECTION_REFUSED = 101,
    NODE_VALUE_DECLARATION = 4142,
    NODE_VALUE_DECLARATION_PLAIN = 4143,
};

CLeaf *KindLeaf(const CNod *pStatement)
{
    return pStatement && pStatement->pChild1 ? pStatement->pChild1->pLeaf : nullptr;
}

DWORD NodeKind(const CNod *pNode)
{
    if (!pNode)
        return 0;
    if (pNode->pLeaf)
        return pNode->pLeaf->dwKind;
    return pNode->pChild1 && pNode->pChild1->pLeaf ? pNode->pChild1->pLeaf->dwKind : 0;
}

/* The member kinds of the routine kind byte, bit 2 aside. */
bool bMemberKind(BYTE bRoutineKind)
{
    switch (bRoutineKind & ~4) {
    case 0x91: case 0xC1: case 0xE1: case 0xD1: case 0x5B:
        return true;
    default:
        return false;
    }
}

void SetSectionBits(CXCompileSession *pSession, DWORD dwClear, DWORD dwSet)
{
    pSession->DeclarationAttributes = (pSession->DeclarationAttributes & ~dwClear) | dwSet;
}

/* ---- Generators written here ------------------------------------------------------------------ */

/* statement := ELSE | ELSE_IF ... (not consumed by an IF) */
void CompileStrayElse(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    pSession->ReportError(MSG_ELSE_WITHOUT_IF, POSITION_FORM_FULL, KindLeaf(pStatement));
}

/* statement := ON target ... */
void CompileOnStatement(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    const CLeaf *pLeaf = pStatement->pChild2 && pStatement->pChild2->pLeaf ? pStatement->pChild2->pLeaf
                                                                           : KindLeaf(pStatement);
    pSession->ReportError(MSG_ON_STATEMENT, POSITION_FORM_FULL, pLeaf);
}

void GlobalSection(CXCompileSession *pSession, CNod *pStatement)
{
    if (!(pSession->RoutineKindByte & 1)) {
        pSession->ReportError(MSG_GLOBAL_SECTION_REFUSED, POSITION_FORM_FULL, KindLeaf(pStatement));
        return;
    }
    pSession->SectionIsLocal = 0;
    SetSectionBits(pSession, SECTION_BIT_GLOBAL | SECTION_BIT_LOCAL, SECTION_BIT_GLOBAL);
}

void LocalSection(CXCompileSession *pSession)
{
    pSession->SectionIsLocal = 1;
    SetSectionBits(pSession, SECTION_BIT_GLOBAL | SECTION_BIT_LOCAL, SECTION_BIT_LOCAL);
}

/* statement := GLOBAL */
void CompileGlobalSection(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    GlobalSection(pSession, pStatement);
}

/* statement := LOCAL */
void CompileLocalSection(CXCompileSession *pSession, CNod *, CNod **)
{
    LocalSection(pSession);
}

/* statement := PUBLIC [CONSTANT ...] */
void CompilePublicSection(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    if (!bMemberKind(pSession->RoutineKindByte)) {
        GlobalSection(pSession, pStatement);
        return;
    }
    if (NodeKind(pStatement->pChild2) == tok::CONSTANT)
        SetSectionBits(pSession, SECTION_BIT_27 | SECTION_BIT_PRIVATE, SECTION_BIT_PUBLIC | SECTION_BIT_PUBLIC_CONSTANT);
    else
        SetSectionBits(pSession, SECTION_BIT_27 | SECTION_BIT_PRIVATE | SECTION_BIT_PUBLIC_CONSTANT, SECTION_BIT_PUBLIC);
}

/* statement := PRIVATE */
void CompilePrivateSection(CXCompileSession *pSession, CNod *, CNod **)
{
    if (!bMemberKind(pSession->RoutineKindByte)) {
        LocalSection(pSession);
        return;
    }
    SetSectionBits(pSession, SECTION_BIT_PUBLIC | SECTION_BIT_27 | SECTION_BIT_PUBLIC_CONSTANT, SECTION_BIT_PRIVATE);
}

/* statement := CONSTANT ... (no constants in this code) */
void CompileConstantStatement(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    pSession->RejectConstantDeclaration(pStatement);
}

/* statement := STOP */
void CompileStop(CXCompileSession *pSession, CNod *, CNod **)
{
    EmitCodeByte(&pSession->pHostContext, OP_STOP);
    EmitCodeByte(&pSession->pHostContext, 0);
}

/* statement := EXCEPTION (raises the current exception again inside a protected section) */
void CompileExceptionStatement(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    if (pSession->ProtectedState == 0) {
        /* Outside a protected block there is no exception to raise again: the statement would
         * compile to nothing. */
        RefuseKeyword(pSession, KindLeaf(pStatement));
        return;
    }
    EmitCodeByte(&pSession->pHostContext, OP_EXCEPTION);
    EmitCodeByte(&pSession->pHostContext, EXC_STATEMENT);
}

/* statement := _DBG_CPL_ | #LINE n | #ExpectedCompilationError = n: the parser has done their
 * work (the line counter, the note for a test run); no code is theirs. */
void CompileNothing(CXCompileSession *, CNod *, CNod **) {}

} // namespace

/* The keyword is named as the program's language writes it (AVEC, #ACTION); a token that no
 * reserved word gives keeps its token's name. */
void RefuseKeyword(CXCompileSession *pSession, const CLeaf *pLeaf)
{
    if (!pLeaf)
        return;
    WCHAR szName[40] = {};
    const WCHAR *pszWord = TokenKeywordText(pSession->pContext, pLeaf->dwKind);
    const char *pszToken = pszWord ? nullptr : pszTokenName(int(pLeaf->dwKind));
    for (size_t i = 0; i + 1 < sizeof szName / sizeof szName[0]; ++i) {
        const WCHAR c = pszWord ? pszWord[i] : pszToken ? WCHAR(static_cast<unsigned char>(pszToken[i])) : WCHAR(0);
        if (!c)
            break;
        szName[i] = c;
    }
    pSession->ReportError(MSG_KEYWORD_UNEXPECTED, POSITION_FORM_FULL, pLeaf, szName);
}

namespace {

/* A statement the grammar builds but no generator compiles (AVEC ... FIN, #ACTION ... #FIN):
 * its block would vanish from the unit while the compilation answered success, so the keyword
 * is refused where it stands and no unit is handed out. */
void RefuseUncompiledStatement(CXCompileSession *pSession, const CLeaf *pLeaf) { RefuseKeyword(pSession, pLeaf); }

/* The dispatch, by kind.  Every row has its generator; one replaced by null (a test's seam)
 * fails the unit. */
STStatementRow gaStatementRows[] = {
    {tok::LBRACKET, "CompileBracketStatement", CompileBracketStatement},
    {tok::PLUS_ASSIGN, "CompileCompoundAssignment", CompileCompoundAssignmentStatement},
    {tok::MINUS_ASSIGN, "CompileCompoundAssignment", CompileCompoundAssignmentStatement},
    {tok::INCREMENT, "CompileIncrementStatement", CompileIncrementStatement},
    {tok::DECREMENT, "CompileIncrementStatement", CompileIncrementStatement},
    {tok::LESS_EQUAL, "CompileAssignLessEqual", CompileAssignLessEqualStatement},
    {tok::LESS, "CompileAttributeStatement", CompileAttributeStatement},
    {tok::ASSIGN, "CompileAssignment", CompileAssignmentStatement},
    {tok::DELETE, "CompileDeleteStatement", CompileDeleteStatement},
    {tok::END, "CompileEndSection", CompileEndSectionStatement},
    {tok::ELSE, "CompileStrayElse", CompileStrayElse},
    {tok::IF, "CompileIf", CompileIfStatement},
    {tok::LOOP, "CompileLoop", CompileLoop},
    {tok::WHILE, "CompileWhile", CompileWhile},
    {tok::FOR, "CompileForStatement", CompileForStatement},
    {tok::BREAK, "CompileBreak", CompileBreakStatement},
    {tok::CONTINUE, "CompileContinue", CompileContinueStatement},
    {tok::GOTO, "CompileGoto", CompileGotoStatement},
    {tok::ON, "CompileOnStatement", CompileOnStatement},
    {tok::IS, "CompileLocalDeclarations", CompileLocalDeclarations},
    {tok::GLOBAL, "CompileGlobalSection", CompileGlobalSection},
    {tok::LOCAL, "CompileLocalSection", CompileLocalSection},
    {tok::PUBLIC, "CompilePublicSection", CompilePublicSection},
    {tok::PRIVATE, "CompilePrivateSection", CompilePrivateSection},
    {tok::CONSTANT, "RejectConstantDeclaration", CompileConstantStatement},
    {tok::RESULT, "CompileResultStatement", CompileResultStatement},
    {tok::RESULT_STATEMENT, "CompileReturnValue", CompileReturnValue},
    {tok::RETURN_STATEMENT, "CompileReturn", CompileReturn},
    {tok::SWITCH, "CompileSwitch", CompileSwitch},
    {tok::STOP, "CompileStop", CompileStop},
    {tok::STOP_IF, "CompileConditionalStop", CompileConditionalStop},
    {tok::WHEN, "CompileWhenException", CompileWhenException},
    {tok::EXCEPTION, "CompileExceptionStatement", CompileExceptionStatement},
    {tok::EXTERN_DEFINITION, "CompileDeclarationItems", CompileDeclarationItems},
    {tok::EXTERN_CODE, "CompileIncludeStatement", CompileIncludeStatement},
    {tok::LABEL, "CompileLabel", CompileLabelStatement},
    {tok::PATH_ELEMENT, "CompilePathStatement", CompilePathStatement},
    {tok::ELSE_IF, "CompileStrayElse", CompileStrayElse},
    {tok::ALL, "CompileForAllStatement", CompileForAllStatement},
    {tok::DBG_CPL, "CompileNothing", CompileNothing},
    {tok::PP_LINE, "CompileNothing", CompileNothing},
    {tok::PP_EXPECTED_COMPILATION_ERROR, "CompileNothing", CompileNothing},
    {tok::COMPARE3, "CompilePathPairStatement", CompilePathPairStatement},
    {tok::BREAK_SWITCH, "CompileLeaveCase", CompileLeaveCase},
    {tok::PP_IF, "CompileTargetConditional", CompileTargetConditional},
    {tok::ERROR, "CompileErrorSection", CompileErrorSection},
    {tok::EXCEPTION_CLAUSE, "CompileExceptionSection", CompileExceptionSection},
    {tok::LEFT_ARROW, "CompileAssignArrow", CompileAssignArrowStatement},
    {NODE_VALUE_DECLARATION, "CompileValueDeclaration", CompileValueDeclaration},
    {NODE_VALUE_DECLARATION_PLAIN, "CompileValueDeclaration", CompileValueDeclaration},
};

bool bScopedOrCounter(DWORD dwKind)
{
    return bScopedBlockKind(dwKind) || dwKind == BLOCK_NAMED_COUNTER;
}

} // namespace

namespace {

/* Rows are replaced in place, never added or moved: the index of their places stays true.  Built
 * when the library loads (the rows are constants by then), so that the lookup of every
 * statement, inline in CompileStatement, tests no guard of a first use. */
const CXKindIndex gStatementRowIndex = [] {
    CXKindIndex built;
    for (WORD wRow = 0; wRow < sizeof(gaStatementRows) / sizeof(gaStatementRows[0]); ++wRow)
        built.Add(gaStatementRows[wRow].dwKind, wRow);
    return built;
}();

inline const STStatementRow *IndexedStatementRow(DWORD dwKind)
{
    const WORD wRow = gStatementRowIndex.Row(dwKind);
    return wRow == CXKindIndex::NO_ROW ? nullptr : &gaStatementRows[wRow];
}

} // namespace

const STStatementRow *FindStatementRow(DWORD dwKind)
{
    if (CXKindIndex::bCovers(dwKind))
        return IndexedStatementRow(dwKind);
    for (const STStatementRow &row : gaStatementRows)
        if (row.dwKind == dwKind)
            return &row;
    return nullptr;
}

PFN_STATEMENT_GENERATOR ReplaceStatementGenerator(DWORD dwKind, PFN_STATEMENT_GENERATOR pfnGenerator)
{
    for (STStatementRow &row : gaStatementRows) {
        if (row.dwKind == dwKind) {
            PFN_STATEMENT_GENERATOR pfnOld = row.pfnGenerator;
            row.pfnGenerator = pfnGenerator;
            return pfnOld;
        }
    }
    return nullptr;
}

/* ---- Statement lists ------------------------------------------------------------------------- */

/* block := { statement } */
int CompileStatementBlock(CXCompileSession *pSession, CNod *pList, DWORD dwBlockKind, int nEndLine)
{
    if (pSession->nOpenBlocks >= MAX_BLOCK_NESTING) {
        /* (At the block's first statement, the one past the bound; an empty block at the
         * line of the statement that opens it.) */
        const CNod *pFirst = pList ? pList->pChild1 : nullptr;
        pSession->RefuseTooComplex(pFirst && pFirst->pChild1 ? StatementLeaf(pFirst) : nullptr,
                                   "blocks nested too deeply");
        return 1;
    }
    ++pSession->nOpenBlocks;

    /* 1. The block's own locals (kinds 0 and 5 share those of the enclosing block).  A block
     * appends its locals after those of the blocks around it and drops them at its end, so the
     * list's count on entry marks where its own begin. */
    const bool bOwnLocals = dwBlockKind != BLOCK_ROUTINE && dwBlockKind != BLOCK_PROTECTED;
    const int nEnclosingLocals = pSession->BlockLocals.GetCount();
    const int nSavedEndLine = pSession->BlockEndLine;
    if (bOwnLocals)
        pSession->BlockEndLine = nEndLine;

    /* 2. Scope numbering. */
    const bool bScoped = bScopedOrCounter(dwBlockKind);
    if (bScoped) {
        if (bScopedBlockKind(dwBlockKind))
            ++pSession->ScopeDepth;
        const int nDepth = pSession->ScopeDepth;
        if (nDepth >= 0 && pSession->ScopeCounters.GetCount() == nDepth) {
            const DWORD dwZero = 0;
            if (!pSession->ScopeCounters.Append(&dwZero))
                CodeGen_Fail("no memory for a scope counter");
        } else if (nDepth >= 0 && nDepth < pSession->ScopeCounters.GetCount()) {
            ++*static_cast<DWORD *>(pSession->ScopeCounters.PtrAt(nDepth));
        }
        ++pSession->OpenScopeCount;
    }

    /* 3. The construct kind (a typed store into the new slot: a call copying four bytes cost
     * more than the store, once per block). */
    if (DWORD *pKind = static_cast<DWORD *>(pSession->ConstructKindStack.AppendSlot()))
        *pKind = dwBlockKind;
    else
        CodeGen_Fail("no memory for the construct stack");
    pSession->nCurrentBlockKind = dwBlockKind;

    /* 4. The statements.  Each statement of the routine's own block gives back the candidate
     * lists that typing left on its nodes once it is compiled: nothing after it reads them
     * (statements read only their own nodes' lists), and lists given back while still in cache
     * are what the next statements take again, where keeping them all until the tree is freed
     * brought every one back from memory twice (at the free and at the next compilation). */
    const bool bReleaseEach =
        dwBlockKind == BLOCK_ROUTINE && pSession->nOpenBlocks == 1 && !pSession->bInIncludedSource();
    while (pList && pList->pChild1 && !CodeGen_Failed()) {
        const size_t nMark = nRecordedNodeElements();
        pList = CompileStatement(pSession, pList);
        if (bReleaseEach)
            ReleaseNodeElementsSince(nMark);
    }

    /* 5. Back to the enclosing kind. */
    const int nKinds = pSession->ConstructKindStack.GetCount();
    if (nKinds > 0)
        pSession->ConstructKindStack.DropLast(1);
    pSession->nCurrentBlockKind =
        nKinds > 1 ? *static_cast<const DWORD *>(pSession->ConstructKindStack.PtrAt(nKinds - 2)) : 0;

    /* 6. Scope numbering. */
    if (bScoped) {
        --pSession->OpenScopeCount;
        if (pSession->ScopeDepth < pSession->ScopeCounters.GetCount() - 1)
            pSession->ScopeCounters.DropLast(1);
        --pSession->ScopeDepth;
    }

    /* 7, 8. The block's locals are released in declaration order, and their scope ends here. */
    pSession->BlockEndLine = nSavedEndLine;
    if (bOwnLocals) {
        const int nLocals = pSession->BlockLocals.GetCount();
        for (int i = nEnclosingLocals; i < nLocals; ++i) {
            CXVariableSymbol *pSymbol = SessionItem<CXVariableSymbol>(pSession->BlockLocals, i);
            if (pSymbol)
                pSymbol->CloseScope();
            EmitCodeByte(&pSession->pHostContext, OP_RELEASE_LOCAL);
            EmitCodeWord(&pSession->pHostContext, WORD(pSymbol ? pSymbol->nIndex : 0));
        }
        pSession->BlockLocals.DropLast(nLocals - nEnclosingLocals);
    }
    --pSession->nOpenBlocks;
    return 1;
}

namespace {

/* ---- Warming the next statement -------------------------------------------------------------
 * By the time a large routine is compiled its tree (tens of megabytes) has long left the
 * processor's caches, and the walks over a statement (the nesting check, typing, analysis,
 * emission) reach its nodes one pointer after the other: each first visit waits for memory on
 * its own.  The parser hands nodes and leaves out downwards in their pools, a statement's own
 * node last, so the next statement's items lie between its node and this statement's.  Asking
 * for every cache line of that span while this statement compiles lets those loads overlap.
 * The spans are asked for a statement ahead of their use and their ends come from items already
 * read: the nodes of the statement after next (their ends are in the list cells, which lie
 * together), the leaves of the next one (their ends are in its nodes, asked for one statement
 * earlier).  Asking the next statement's nodes for its leaves' end, as soon as its nodes were
 * asked for, waited for two loads in a row before the leaves' loads could start.
 * The lines are asked for by prefetch hints, not loads: a load of a line still on its way holds
 * back every instruction after it from completing, so each statement stalled at its read-ahead
 * for about one trip to memory (a tenth of the compile's time in a profile), while a hint
 * completes at once and the line arrives beside the statement's own work.  A hint never faults,
 * so a span need not lie in mapped memory: nothing depends on what the hints fetch. */

enum : uintptr_t {
    WARM_LINE_BYTES = 64,
    WARM_SPAN_LIMIT = 16384,
};

/* Hints for the cache lines of [pLow, pHigh), when pLow lies a little below, from the top line
 * down.  Downwards is the way the compile goes through the pools (the next statements lie
 * lower), and the processor's own read-ahead appears to follow the order it is shown: from the
 * bottom up, the same hints left the compile about a tenth slower.  Four lines a turn: a span
 * is some twenty lines, whose count and test would otherwise cost three times the hints
 * themselves; the last turn may ask for up to three lines below the span, the next items'. */
void WarmSpan(const void *pLow, const void *pHigh)
{
    const uintptr_t nLow = reinterpret_cast<uintptr_t>(pLow), nHigh = reinterpret_cast<uintptr_t>(pHigh);
    if (!pLow || nHigh <= nLow || nHigh - nLow > WARM_SPAN_LIMIT)
        return;
    const uintptr_t nFirstLine = nLow & ~uintptr_t(WARM_LINE_BYTES - 1);
    for (uintptr_t n = (nHigh - 1) & ~uintptr_t(WARM_LINE_BYTES - 1);; n -= 4 * WARM_LINE_BYTES) {
        __builtin_prefetch(reinterpret_cast<const void *>(n));
        __builtin_prefetch(reinterpret_cast<const void *>(n - WARM_LINE_BYTES));
        __builtin_prefetch(reinterpret_cast<const void *>(n - 2 * WARM_LINE_BYTES));
        __builtin_prefetch(reinterpret_cast<const void *>(n - 3 * WARM_LINE_BYTES));
        /* The compiler counts a hint as no effect and would drop a loop of nothing else. */
        __asm__ volatile("" : : "r"(n));
        if (n < nFirstLine + 4 * WARM_LINE_BYTES)
            return;
    }
}

/* The nodes of the statement after the next one, the leaves of the next one.  A block's first
 * two statements have none two before them: their nodes are warmed with the statement around
 * the block, whose span holds them. */
void WarmNextStatement(const CNod *pStatement, const CNod *pNextCell)
{
    const CNod *pNext = pNextCell ? pNextCell->pChild1 : nullptr;
    if (!pNext)
        return;
    const CNod *pAfterCell = pNextCell->pChild2;
    const CNod *pAfter = pAfterCell ? pAfterCell->pChild1 : nullptr;
    if (pAfter)
        WarmSpan(pAfter, pNext);
    WarmSpan(KindLeaf(pNext), KindLeaf(pStatement));
}

} // namespace

/* A construct with blocks (IF, WHILE, FOR, SWITCH) is warmed again as it starts.  The parser
 * makes its nodes downwards, its first part (child 2: the condition, the counter, the value)
 * before the rest and its own node last, so its parts and blocks lie in [statement, child 2).
 * The warming two statements ahead has not kept these: the first walks of a construct (the
 * case list, the condition's typing) still waited on each node, and asking for the span here
 * took those waits away (the compile of the mixed routine a few per cent faster). */
void WarmConstructNodes(const CNod *pStatement)
{
    if (pStatement)
        WarmSpan(pStatement, pStatement->pChild2);
}

CNod *CompileStatement(CXCompileSession *pSession, CNod *pListNode)
{
    if (!pListNode)
        return nullptr;
    CNod *pStatement = pListNode->pChild1;
    CNod *pNext = pListNode->pChild2;
    if (!pStatement || !pStatement->pChild1)
        return pNext;
    WarmNextStatement(pStatement, pNext);
    pSession->ShallowExpressions.Clear();
    pSession->RecordedExpression.Clear();

    CLeaf *pLeaf = KindLeaf(pStatement);
    pSession->RecordSourceLine(pLeaf);
    if (pSession->nCallCountdown > 0)
        --pSession->nCallCountdown;

    const DWORD dwKind = pLeaf ? pLeaf->dwKind : 0;
    const STStatementRow *pRow = CXKindIndex::bCovers(dwKind) ? IndexedStatementRow(dwKind) : FindStatementRow(dwKind);
    if (pRow) {
        if (pRow->pfnGenerator)
            pRow->pfnGenerator(pSession, pStatement, &pNext);
        else
            CodeGen_Fail("statement kind without a generator");
    } else if (pLeaf) {
        RefuseUncompiledStatement(pSession, pLeaf);
    }
    pSession->StatementAttributeOwner = nullptr;
    return pNext;
}
