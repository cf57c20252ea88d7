/*
 * GOTO and labels.
 *
 * A label may stand after the GOTO that names it, so every GOTO is written with two zero
 * operands and a record; ResolveGotos, run once the routine body is compiled, fills them in.
 * Where a jump may go is decided by the scope numbering of the statement blocks
 * (StatementDispatch.h): a GOTO may leave blocks but never enter one, so the label's scope path
 * must be a prefix of the GOTO's.  A GOTO that leaves scoped blocks becomes 121 with the number
 * of blocks to close, so the machine releases what they hold:
 *     120 | u32 0 | u32 rel      (rel counted from the end of the operands)
 *     121 | u32 scoped blocks left | u32 rel
 * Labels are symbols of kind 53 in the session's name table; they never hide a variable.
 */
#include "codegen/ControlStatements.h"

#include "session/SymbolEntry.h"
#include "analysis/TreeAccess.h"
#include "session/CodeBufferOps.h"
#include "session/CompileSession.h"
#include "codegen/Opcodes.h"
#include "codegen/StatementDispatch.h"

#include "vmtree.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

/* The record's own copy of the label name: the GOTO may stand in an included source, whose
 * tree is gone by the time the routine's GOTOs are resolved.  Null for no name; the unit
 * fails when the heap refuses. */
const WCHAR *CopyLabelName(const WCHAR *pszName)
{
    if (!pszName)
        return nullptr;
    const size_t cb = (std::char_traits<WCHAR>::length(pszName) + 1) * sizeof(WCHAR);
    WCHAR *psz = static_cast<WCHAR *>(std::malloc(cb));
    if (!psz) {
        CodeGen_Fail("no memory for a GOTO's label name");
        return nullptr;
    }
    std::memcpy(psz, pszName, cb);
    return psz;
}

void FreeGotoRecord(STGotoRecord *pGoto)
{
    std::free(pGoto->pPath);
    pGoto->pPath = nullptr;
    std::free(const_cast<WCHAR *>(pGoto->pszName));
    pGoto->pszName = nullptr;
}

/* A heap copy of the scope counters from depth 0 to the current depth (nCount entries), or
 * null for none; the unit fails when the heap refuses. */
DWORD *CopyScopePath(const CXCompileSession *pSession, DWORD nCount)
{
    if (nCount == 0)
        return nullptr;
    DWORD *pPath = static_cast<DWORD *>(std::calloc(nCount, sizeof(DWORD)));
    if (!pPath) {
        CodeGen_Fail("no memory for a scope path");
        return nullptr;
    }
    const int nKnown = pSession->ScopeCounters.GetCount();
    for (DWORD i = 0; i < nCount && int(i) < nKnown; ++i)
        pPath[i] = *static_cast<const DWORD *>(pSession->ScopeCounters.PtrAt(int(i)));
    return pPath;
}

DWORD DepthCount(const CXCompileSession *pSession)
{
    return pSession->ScopeDepth + 1 > 0 ? DWORD(pSession->ScopeDepth + 1) : 0;
}

void CopyPosition(const CLeaf *pLeaf, WORD awPosition[4])
{
    awPosition[0] = pLeaf ? pLeaf->wFirstLine : 0;
    awPosition[1] = pLeaf ? pLeaf->wLastLine : 0;
    awPosition[2] = pLeaf ? pLeaf->wFirstColumn : 0;
    awPosition[3] = pLeaf ? pLeaf->wLastColumn : 0;
}

/* A position record as the reporting reads it: a leaf's four words. */
struct STPositionLeaf {
    CLeaf leaf{};
    explicit STPositionLeaf(const WORD awPosition[4])
    {
        leaf.wFirstLine = awPosition[0];
        leaf.wLastLine = awPosition[1];
        leaf.wFirstColumn = awPosition[2];
        leaf.wLastColumn = awPosition[3];
    }
};

/* The label does not lie in a block that encloses the GOTO. */
bool bLabelOutsideGotoPath(const CXLabelSymbol *pLabel, const STGotoRecord *pGoto)
{
    if (pLabel->nDepthCount > pGoto->nDepthCount)
        return true;
    for (DWORD i = 0; i < pLabel->nDepthCount; ++i)
        if (!pLabel->pPath || !pGoto->pPath || pLabel->pPath[i] != pGoto->pPath[i])
            return true;
    return false;
}

} // namespace

CXLabelSymbol *FindLabel(CXCompileSession *pSession, const WCHAR *pszName)
{
    auto *pTable = static_cast<CXNameTable *>(pSession->pNameTable);
    if (!pTable || !pszName)
        return nullptr;
    CXIdentifierKey key(pszName);
    CXNameEntry **ppLink = nullptr;
    for (CXNameEntry *pEntry = pTable->Find(&key, &ppLink); pEntry; pEntry = pTable->Next(&ppLink))
        if (pEntry->dwKind == SYMBOL_KIND_LABEL)
            return reinterpret_cast<CXLabelSymbol *>(pEntry->uPayload);
    return nullptr;
}

/* goto := GOTO name ; 120 u32 0 u32 0 (resolved at the routine's end) */
void CompileGotoStatement(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    CNod *pName = pStatement->pChild2;
    EmitCodeByte(nullptr, OP_GOTO);
    STGotoRecord record{};
    record.pszName = CopyLabelName(pName ? NodeIdentifierText(pName) : nullptr);
    CopyPosition(PositionLeaf(pName), record.awPosition);
    record.nOperandOffset = CodeOffset();
    EmitCodeU32(0);
    EmitCodeU32(0);
    record.nDepthCount = DepthCount(pSession);
    record.nOpenScopes = pSession->OpenScopeCount;
    record.pPath = CopyScopePath(pSession, record.nDepthCount);
    if (!pSession->GotoRecords.Append(&record)) {
        FreeGotoRecord(&record);
        CodeGen_Fail("no memory for a GOTO record");
    }
}

/* label := name : statements */
void CompileLabelStatement(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    CNod *pName = pStatement->pChild2;
    const WCHAR *pszName = pName ? NodeIdentifierText(pName) : nullptr;
    if (!pszName || !*pszName) {
        pSession->EmptyNameHook();
        return;
    }
    if (FindLabel(pSession, pszName)) {
        pSession->ReportError(MSG_LABEL_TWICE, POSITION_FORM_FULL, PositionLeaf(pName), pszName);
    } else {
        CXLabelSymbol *pLabel = CXLabelSymbol::New(pszName);
        if (!pLabel) {
            CodeGen_Fail("no memory for a label");
            return;
        }
        pLabel->nCodeOffset = CodeOffset();
        pLabel->nDepthCount = DepthCount(pSession);
        pLabel->nOpenScopes = pSession->OpenScopeCount;
        pLabel->pPath = CopyScopePath(pSession, pLabel->nDepthCount);
        CXIdentifierKey key(pszName);
        if (!AddSymbolEntry(pSession->pContext, pLabel, SYMBOL_KIND_LABEL, &key))
            CodeGen_Fail("no memory for a label's entry");
    }
    CompileStatementBlock(pSession, pStatement->pChild3, BLOCK_ROUTINE, -1);
}

void ResolveGotos(CXCompileSession *pSession)
{
    for (int i = 0; i < pSession->GotoRecords.GetCount(); ++i) {
        auto *pGoto = static_cast<STGotoRecord *>(pSession->GotoRecords.PtrAt(i));
        const STPositionLeaf where(pGoto->awPosition);
        CXLabelSymbol *pLabel = FindLabel(pSession, pGoto->pszName);
        if (!pLabel) {
            pSession->ReportError(MSG_LABEL_UNKNOWN, POSITION_FORM_FULL, &where.leaf,
                                  pGoto->pszName ? pGoto->pszName : EmptyText());
        } else {
            pLabel->bUsed = 1;
            if (bLabelOutsideGotoPath(pLabel, pGoto)) {
                pSession->ReportError(MSG_GOTO_INTO_BLOCK, POSITION_FORM_FULL, &where.leaf, pGoto->pszName);
            } else {
                const DWORD nRelative = pLabel->nCodeOffset - pGoto->nOperandOffset - 8;
                if (pLabel->nOpenScopes != pGoto->nOpenScopes) {
                    PatchCodeByte(pGoto->nOperandOffset - 1, OP_GOTO_OUT);
                    CodeBuffer_PatchU32(gpCodeBuffer, pGoto->nOperandOffset, pGoto->nOpenScopes - pLabel->nOpenScopes);
                }
                CodeBuffer_PatchU32(gpCodeBuffer, pGoto->nOperandOffset + 4, nRelative);
            }
        }
        FreeGotoRecord(pGoto);
    }
    pSession->GotoRecords.Empty();
}

void FreeGotoRecords(CXCompileSession *pSession)
{
    for (int i = 0; i < pSession->GotoRecords.GetCount(); ++i) {
        FreeGotoRecord(static_cast<STGotoRecord *>(pSession->GotoRecords.PtrAt(i)));
    }
    pSession->GotoRecords.Empty();
}
