/*
 * The include statement: EXTERN "file" compiles the statements of another source file in
 * place, as a block of the current routine.
 *
 * The file is read and parsed by a parser session of the compiler service (the file kind, which
 * finds the name under the device root).  While its statements compile, an include record
 * (the file name and the statement's position) is the compile context's current one, so the
 * messages made there name the file and its line and point at the statement, and the session's
 * bInInclude keeps line records off: the unit's line table maps only lines of the main source.
 * A syntax error of the file is added to the compilation's messages, and its code is the
 * run-time error of that message (7 34 or 7 35 and its text), as for any prepared message.
 *
 * The included tree lives in the parser session's own store: while it compiles, the session's
 * tree access is that store's, so the values typing attaches to its nodes go with it; the
 * resolution cache, whose meanings may point at its nodes, is flushed before the store goes.
 *
 * Includes are bounded, each refusal reported as a file that cannot be included (message 31,
 * naming the file, at the statement's file name):
 * - a file already open on the inclusion path (it includes itself, directly or through others)
 *   is refused at once, and an include nested deeper than MAX_INCLUDE_DEPTH;
 * - a compilation includes at most MAX_INCLUSIONS times (every include statement met counts,
 *   however often the same file), at most MAX_INCLUDED_LINES lines and MAX_INCLUDED_BYTES bytes
 *   (UTF-8, as the scanner reads them) of included sources in all: a file included eight times
 *   by each of eight files would otherwise be parsed and compiled 8^8 times, and a file of one
 *   long line, counted once per inclusion by the lines, up to a thousand times over.  The
 *   include that spends the budget is refused with the message, and every include after it in
 *   the compilation without one (the unit is lost already).
 */
#include "codegen/ControlStatements.h"

#include "session/CodeBufferOps.h"
#include "session/CompileSession.h"
#include "codegen/StatementDispatch.h"
#include "frontend/CompileContext.h"
#include "frontend/CompileMessageCreate.h"
#include "frontend/Parser.h"
#include "frontend/ParserSession.h"

#include "VmValue.h"
#include "kpcrt.h"
#include "vmcompiler.h"
#include "vmtree.h"

namespace {

enum : DWORD {
    MAX_INCLUDE_DEPTH = 16,
    MAX_INCLUSIONS = 1000,
    MAX_INCLUDED_LINES = 100000,
    MAX_INCLUDED_BYTES = 8000000,
};

/* Whether the file is open on the inclusion path around the statement.  Names are compared as
 * the device's file system compares them, without case; a file named two ways escapes this
 * test, and is then stopped by the depth and the budget. */
bool bOnInclusionPath(const STIncludeRecord *pRecord, const WCHAR *pszName)
{
    for (; pRecord; pRecord = pRecord->pOuter)
        if (pRecord->pszFileName && _wcsicmp(pRecord->pszFileName, pszName) == 0)
            return true;
    return false;
}

/* The lines and bytes the parse of an included source read (0 when its session is not the
 * front end's). */
DWORD ParsedLines(IXParserSession *pParser)
{
    auto *pOwn = dynamic_cast<CXParserSession *>(pParser);
    return pOwn ? pOwn->Context().m_dwLineCounter : 0;
}

uint64_t ParsedBytes(IXParserSession *pParser)
{
    auto *pOwn = dynamic_cast<CXParserSession *>(pParser);
    return pOwn ? pOwn->Context().m_nBytesRead : 0;
}

/* Spends the lines and bytes of a parsed source from the compilation's budget; false when that
 * spends it. */
bool bSpendIncludedSource(CXCompileSession *pSession, DWORD nLines, uint64_t nBytes)
{
    if (nLines > MAX_INCLUDED_LINES - pSession->nIncludedLinesSpent ||
        nBytes > uint64_t(MAX_INCLUDED_BYTES - pSession->nIncludedBytesSpent)) {
        pSession->nIncludedLinesSpent = MAX_INCLUDED_LINES;
        pSession->nIncludedBytesSpent = MAX_INCLUDED_BYTES;
        return false;
    }
    pSession->nIncludedLinesSpent += nLines;
    pSession->nIncludedBytesSpent += DWORD(nBytes);
    return true;
}

/* The file name: the text of the name leaf's constant, or null when it is no text. */
const WCHAR *IncludeFileName(const CLeaf *pNameLeaf)
{
    CAny *pValue = pNameLeaf ? pNameLeaf->pValue : nullptr;
    if (!pValue || !pValue->stValue.pOps || (pValue->stValue.wType & VMTYPE_NULL))
        return nullptr;
    CXVmValue *pText = static_cast<CXVmValue *>(&pValue->stValue);
    const WCHAR *psz = nullptr;
    if (!pText->pOps->GetWideText || pText->pOps->GetWideText(pText, &psz) != 0)
        return nullptr;
    return psz;
}

/* The position of message 32: the statement's lines, the name's columns. */
CLeaf NotATextPosition(const CLeaf *pKindLeaf, const CLeaf *pNameLeaf)
{
    CLeaf at = {};
    if (pKindLeaf) {
        at.wFirstLine = pKindLeaf->wFirstLine;
        at.wLastLine = pKindLeaf->wLastLine;
    }
    if (pNameLeaf) {
        at.wFirstColumn = pNameLeaf->wFirstColumn;
        at.wLastColumn = pNameLeaf->wLastColumn;
    }
    return at;
}

/* A file parser session with the named source open, or null. */
IXParserSession *OpenIncludedSource(CXCompileSession *pSession, const WCHAR *pszName)
{
    if (!pSession->pCompilerService)
        return nullptr;
    auto *pParser = static_cast<IXParserSession *>(pSession->pCompilerService->CreateParserSession(PARSER_SESSION_FILE));
    if (!pParser)
        return nullptr;
    if (pParser->OpenSource(reinterpret_cast<INT_PTR>(pszName), 0, 0) == 0) {
        pParser->Destroy();
        return nullptr;
    }
    return pParser;
}

/* The included statements as a block of the routine, over the included tree's own store. */
void CompileIncludedTree(CXCompileSession *pSession, IXParserSession *pParser)
{
    CNod *pRoot = pParser->GetRoot();
    if (!pRoot)
        return;
    void *pSavedAccess = pSession->pParserData;
    const DWORD bSavedInclude = pSession->bInInclude;
    pSession->pParserData = pParser->GetTreeAccess();
    pSession->bInInclude = 1;
    CompileStatementBlock(pSession, pRoot->pChild3, BLOCK_ROUTINE, -1);
    pSession->bInInclude = bSavedInclude;
    pSession->pParserData = pSavedAccess;
    pSession->ShallowExpressions.Clear();
    pSession->RecordedExpression.Clear();
    pSession->FlushResolutionCache();
}

/* Parse and compile, with the include record current; the parse's message is kept, moved to
 * the statement's place, and becomes the statement's code when it is an error.  False when the
 * source's lines spend the compilation's budget: nothing of it is compiled then. */
bool bParseAndCompile(CXCompileSession *pSession, IXParserSession *pParser)
{
    IXCompileMessage *pMessage = nullptr;
    const INT_PTR nParsed = pParser->Parse(reinterpret_cast<INT_PTR>(&pMessage), 0);
    if (!bSpendIncludedSource(pSession, ParsedLines(pParser), ParsedBytes(pParser))) {
        if (pMessage)
            pMessage->Release();
        pParser->Destroy();
        return false;
    }
    if (!pMessage) {
        /* A parse that failed without a message (no memory) must not pass for an empty file. */
        if (nParsed != PARSE_ACCEPTED)
            CodeGen_Fail("an included source could not be parsed");
        else
            CompileIncludedTree(pSession, pParser);
        pParser->Destroy();
        return true;
    }
    pParser->Destroy();
    RelocateIncludeMessage(pSession->pContext, pMessage);
    pSession->AddPreparedMessage(pMessage);
    pMessage->Release();
    return true;
}

/* The refusal of an include: message 31 with the file's name; once the budget is spent, the
 * first refusal says so and the later ones stay silent. */
void RefuseInclude(CXCompileSession *pSession, const CLeaf *pNameLeaf, const WCHAR *pszName, bool bBudget)
{
    if (bBudget) {
        if (pSession->bIncludeBudgetSpent)
            return;
        pSession->bIncludeBudgetSpent = true;
    }
    pSession->ReportError(MSG_INCLUDE_NOT_OPENED, POSITION_FORM_FULL, pNameLeaf, pszName);
}

} // namespace

/* include := EXTERN "file" */
void CompileIncludeStatement(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    const CLeaf *pKindLeaf = StatementLeaf(pStatement);
    const CLeaf *pNameLeaf = PositionLeaf(pStatement->pChild2);
    const WCHAR *pszName = IncludeFileName(pNameLeaf);
    if (!pszName) {
        const CLeaf at = NotATextPosition(pKindLeaf, pNameLeaf);
        pSession->ReportError(MSG_INCLUDE_NAME_NOT_TEXT, POSITION_FORM_FULL, &at);
        return;
    }
    CXCompileContext *pContext = pSession->pContext;
    STIncludeRecord *pPrevious = pContext ? pContext->m_pInclude : nullptr;
    if (pSession->bIncludeBudgetSpent || pSession->nIncludesSpent >= MAX_INCLUSIONS) {
        RefuseInclude(pSession, pNameLeaf, pszName, true);
        return;
    }
    ++pSession->nIncludesSpent;
    IXParserSession *pParser = pSession->nIncludeDepth < MAX_INCLUDE_DEPTH && !bOnInclusionPath(pPrevious, pszName)
                                   ? OpenIncludedSource(pSession, pszName)
                                   : nullptr;
    if (!pParser) {
        RefuseInclude(pSession, pNameLeaf, pszName, false);
        return;
    }
    STIncludeRecord record = {pszName, {}, pPrevious};
    if (pNameLeaf) {
        record.awPosition[0] = pNameLeaf->wFirstLine;
        record.awPosition[1] = pNameLeaf->wLastLine;
        record.awPosition[2] = pNameLeaf->wFirstColumn;
        record.awPosition[3] = pNameLeaf->wLastColumn;
    }
    if (pContext)
        pContext->m_pInclude = &record;
    ++pSession->nIncludeDepth;
    const bool bWithinBudget = bParseAndCompile(pSession, pParser);
    --pSession->nIncludeDepth;
    if (pContext)
        pContext->m_pInclude = pPrevious;
    /* (Reported at the statement, outside the refused file's own record.) */
    if (!bWithinBudget)
        RefuseInclude(pSession, pNameLeaf, pszName, true);
}
