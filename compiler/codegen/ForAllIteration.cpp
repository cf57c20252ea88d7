/*
 * The iteration statement (FOR ALL / POUR TOUT) in its six forms, told apart by the kind of
 * the header's first child:
 *   409  records of a data source         source [key] 244 sub exit ; head: body 244 7 head
 *   482  elements of a collection         collection-ref key 129 5 ... exit ; head: stores body 130 1 head
 *   483  a value of the undetermined type value-ref 129 4 flags names exit ; ...
 *   485  the same, mode 3
 *   487  the parts of a string            string separator 129 2 flags names exit ; ...
 *   488  two operands and an optional third  first second third 129 3 flags names exit ; ...
 *
 * The loop variables may exist (locals) or be declared by the loop as loop-owned symbols
 * (ResolveLoopVariable).  A declared one reaches the machine by its name, which binds it; an
 * existing one is stored by code at the top of every turn from the value the machine pushes,
 * and its flag bit in the start instruction says so.  After a failure the body still compiles
 * inside the loop's stacks, for its own messages.
 */
#include "codegen/ControlStatements.h"

#include "analysis/ComponentType.h"
#include "analysis/PathAnalysis.h"
#include "analysis/PathComponent.h"
#include "analysis/SymbolEntry.h"
#include "analysis/TreeAccess.h"
#include "analysis/TreeShape.h"
#include "analysis/TypeDesc.h"
#include "analysis/TypeDescText.h"
#include "analysis/TypeInfo.h"
#include "analysis/VariableSymbol.h"
#include "codegen/CodeBufferOps.h"
#include "codegen/CompileSession.h"
#include "codegen/ConstantEmitter.h"
#include "codegen/ExpressionCompiler.h"
#include "codegen/Opcodes.h"
#include "codegen/PathEmission.h"
#include "codegen/PathFinalForms.h"
#include "codegen/StatementDispatch.h"
#include "frontend/TokenCodes.h"

#include "WideBuffer.h"
#include "vmtree.h"

namespace {

enum : DWORD {
    FORM_COLLECTION = 5,
    FORM_ANY_VALUE = 4,
    FORM_SUBSTRING = 2,
    FORM_TWO_OPERANDS = 3,
    FLAG_DIRECTION = 0x1,
    FLAG_SECOND_STORED = 0x10,
    FLAG_COUNTER_STORED = 0x20,
    FLAG_FIRST_STORED = 0x40,
    FOR_ALL_BOTTOM = 1,
    SOURCE_BOTTOM = 7,
    SOURCE_FORWARD = 0,
    SOURCE_BACKWARD = 8,
    KIND_ELEMENT = 137,
    KIND_INDEX = 138,
    KIND_COUNTER = 139,
    KIND_SUBSTRING = 140,
    TYPE_UNDETERMINED = 50,
    TYPE_INT32 = 8,
    TYPE_TEXT = 16,
    TYPE_ANSI_TEXT = 19,
    NO_LOCAL = 0xFFFF,
};

/* One loop variable: its node, what it became, and how it reaches the loop. */
struct STLoopVariable {
    CNod *pNode = nullptr;
    CXPathComponentList *pList = nullptr; /* an existing variable's path (stored by code) */
    const WCHAR *pszDeclared = nullptr;   /* the name of one the loop declared */
    WORD wIndex = NO_LOCAL;
};

/* The parts of one iteration statement. */
struct STIteration {
    CNod *pHeader = nullptr;
    CNod *pBody = nullptr;
    int nFirstLine = -1;
    int nLastLine = -1;
    bool bFailed = false;
    STLoopVariable aVariables[3];
};

CNod *BodyStatements(const CNod *pBody) { return pBody ? pBody->pChild1 : nullptr; }
CNod *BodyClosing(const CNod *pBody) { return pBody ? pBody->pChild2 : nullptr; }

DWORD HeadKind(const CNod *pNode)
{
    return pNode && pNode->pChild1 && pNode->pChild1->pLeaf ? pNode->pChild1->pLeaf->dwKind
                                                            : pNode && pNode->pLeaf ? pNode->pLeaf->dwKind : 0;
}

bool bPresent(const CNod *pNode) { return pNode && (pNode->pChild1 || pNode->pLeaf); }

/* The direction flag: 1 unless the option clause names an element that refuses it. */
DWORD DirectionFlag(CXCompileSession *pSession, CNod *pOption)
{
    if (!pOption)
        return FLAG_DIRECTION;
    if (pOption->pChild2)
        pSession->EvaluateExpression(pOption->pChild2);
    return pOption->pChild1 && !CheckDeclaredElement(pSession, pOption->pChild1) ? DWORD(0) : DWORD(FLAG_DIRECTION);
}

/* The path of a variable written as an expression (an operand over a path element). */
CNod *VariablePath(CNod *pNode)
{
    if (HeadKind(pNode) == tok::OPERAND && HeadKind(pNode->pChild2) == tok::PATH_ELEMENT)
        return pNode->pChild2->pChild2;
    return pNode;
}

/* A variable resolved (declared when unknown); a failure marks the statement. */
void ResolveVariable(CXCompileSession *pSession, STIteration *pIt, int i, DWORD dwKind, const CXTypeDesc *pType)
{
    STLoopVariable &v = pIt->aVariables[i];
    if (!v.pNode)
        return;
    const CXTypeDesc undetermined = {TYPE_UNDETERMINED, 0};
    CXPathComponentList *pList =
        ResolveLoopVariable(pSession, VariablePath(v.pNode), dwKind, pType ? pType : &undetermined, pIt->nFirstLine, pIt->nLastLine,
                            PositionLeaf(v.pNode), &v.pszDeclared);
    if (!pList) {
        pIt->bFailed = true;
        return;
    }
    if (v.pszDeclared) {
        pList->Release();
        return;
    }
    const int nKind = pList->CurrentKind();
    if (nKind != 8) {
        pSession->ReportError(MSG_LOOP_VARIABLE_NOT_LOCAL, POSITION_FORM_FULL, PositionLeaf(v.pNode));
        pList->Release();
        pIt->bFailed = true;
        return;
    }
    v.wIndex = LocalIndexOf(pList->Current());
    v.pList = pList;
}

/* Expected 37, 111/4207, 4133 and 16421 accept their relatives; the rest must be equal. */
bool IsElementTypeCompatible(const CXTypeDesc *pVariable, const CXTypeDesc *pExpected)
{
    const WORD v = pVariable->wKind & ~0x100, e = pExpected->wKind & ~0x100;
    const bool bSamePayload = pVariable->payload == pExpected->payload;
    switch (e) {
    case 37: return (v == 37 || v == 4133) ? bSamePayload : v == 16421;
    case 111: case 4207: return (v == 111 || v == 4207) && bSamePayload;
    case 4133: return v == 16421 || (v == 4133 && bSamePayload);
    case 16421: return v == 4133 || v == 16421;
    default: return CXTypeDesc::Equal(pVariable, pExpected) != 0;
    }
}

/* An existing element variable must take the collection's elements: message 56 otherwise. */
void CheckElementVariable(CXCompileSession *pSession, STIteration *pIt, const CXTypeDesc *pExpected)
{
    STLoopVariable &v = pIt->aVariables[0];
    if (!v.pList || !pExpected || (pExpected->wKind & ~0x100) == TYPE_UNDETERMINED)
        return;
    CXTypeDesc variable = {0, 0};
    ComponentTypeDescriptor(v.pList, v.pList->nCurrent, &variable, pSession->IsAnsiStringMode());
    const bool bFits = IsElementTypeCompatible(&variable, pExpected);
    CXTypeDesc::Release(&variable);
    if (bFits)
        return;
    CXWideBuffer text;
    GetTypeDescText(&text, pExpected);
    std::u16string sInsert = u" (";
    sInsert += text.Text() ? text.Text() : u"";
    sInsert += u")";
    pSession->ReportError(MSG_ELEMENT_TYPE_MISMATCH, POSITION_FORM_FULL, PositionLeaf(v.pNode), sInsert.c_str());
    pIt->bFailed = true;
}

void ReleaseVariables(STIteration *pIt)
{
    for (STLoopVariable &v : pIt->aVariables)
        if (v.pList) {
            v.pList->Release();
            v.pList = nullptr;
        }
}

WORD StoredFlags(const STIteration &it, DWORD dwFirstFlag, DWORD dwSecondFlag, DWORD dwCounterFlag)
{
    WORD w = 0;
    if (it.aVariables[0].pList) w |= WORD(dwFirstFlag);
    if (it.aVariables[1].pList) w |= WORD(dwSecondFlag);
    if (it.aVariables[2].pList) w |= WORD(dwCounterFlag);
    return w;
}

void EmitDeclaredName(CXCompileSession *pSession, const STLoopVariable &v)
{
    EmitStringOperand(pSession, v.pszDeclared ? v.pszDeclared : u"", 0);
}

/* After the start instruction: exit, head, stores, body, the bottom and its jump back. */
void EmitIterationBody(CXCompileSession *pSession, STIteration *pIt, DWORD dwBlockKind, BYTE bBottom, BYTE bSub)
{
    OpenForwardJump(pSession, TopJumpList(&pSession->LoopExitStack));
    if (!PushLoopHead(pSession))
        return;
    for (STLoopVariable &v : pIt->aVariables)
        if (v.pList)
            EmitPathReference(pSession, v.pList, 0);
    CNod *pClosing = BodyClosing(pIt->pBody);
    CompileStatementBlock(pSession, BodyStatements(pIt->pBody), dwBlockKind, NodeLine(pClosing));
    pSession->RecordSourceLine(PositionLeaf(pClosing));
    EmitCodeByte(nullptr, bBottom);
    EmitCodeByte(nullptr, bSub);
    EmitBackwardJump(TopLoopHead(pSession));
    PopLoopHead(pSession);
}

/* The body alone, inside the loop's stacks, for its messages. */
void CompileBodyForMessages(CXCompileSession *pSession, STIteration *pIt, DWORD dwBlockKind)
{
    if (!PushLoopHead(pSession))
        return;
    CompileStatementBlock(pSession, BodyStatements(pIt->pBody), dwBlockKind, NodeLine(BodyClosing(pIt->pBody)));
    PopLoopHead(pSession);
}

/* 129 form: operands by the emitter, then the header words, exit, stores, body, 130 1. */
template <typename FnOperands>
void EmitForAll(CXCompileSession *pSession, STIteration *pIt, DWORD dwBlockKind, FnOperands fnOperands)
{
    if (!PushJumpList(&pSession->LoopExitStack))
        return;
    if (pIt->bFailed) {
        CompileBodyForMessages(pSession, pIt, dwBlockKind);
    } else {
        fnOperands();
        EmitIterationBody(pSession, pIt, dwBlockKind, OP_FOR_ALL_STEP, FOR_ALL_BOTTOM);
    }
    PopPatchJumpList(pSession, &pSession->LoopExitStack);
}

void EmitHeader(BYTE bForm, WORD wFlags)
{
    EmitCodeByte(nullptr, OP_FOR_ALL);
    EmitCodeByte(nullptr, bForm);
    EmitCodeWord(nullptr, wFlags);
}

/* ---- The forms ------------------------------------------------------------------------------- */

/* 487: the parts of a string cut at a separator (a tab without one). */
void EmitSubstringIteration(CXCompileSession *pSession, STIteration *pIt)
{
    CNod *pVariables = pIt->pHeader->pChild2;
    CNod *pSource = pIt->pHeader->pChild3;
    CNod *pString = pSource ? pSource->pChild1 : nullptr;
    CNod *pSeparator = pSource ? pSource->pChild2 : nullptr;
    const DWORD dwDirection = DirectionFlag(pSession, pIt->pHeader->pChild4);
    const CXTypeDesc text = {WORD(pSession->IsAnsiStringMode() ? TYPE_ANSI_TEXT : TYPE_TEXT), 0};
    const CXTypeDesc integer = {TYPE_INT32, 0};
    pIt->aVariables[0].pNode = pVariables ? pVariables->pChild1 : nullptr;
    pIt->aVariables[1].pNode = pVariables ? pVariables->pChild2 : nullptr;
    pIt->aVariables[2].pNode = pVariables ? pVariables->pChild3 : nullptr;
    ResolveVariable(pSession, pIt, 0, KIND_SUBSTRING, &text);
    ResolveVariable(pSession, pIt, 1, KIND_INDEX, &integer);
    ResolveVariable(pSession, pIt, 2, KIND_COUNTER, &integer);
    pSession->EvaluateExpression(pString);
    if (pSeparator)
        pSession->EvaluateExpression(pSeparator);
    EmitForAll(pSession, pIt, BLOCK_FOR_ALL_21, [&] {
        CompileExpression(pSession, pString, 0);
        if (pSeparator)
            CompileExpression(pSession, pSeparator, 0);
        else
            EmitStringConstant(pSession, u"\t", nullptr);
        EmitCodeByte(nullptr, OP_NOTHING);
        EmitHeader(FORM_SUBSTRING, WORD(dwDirection | StoredFlags(*pIt, FLAG_FIRST_STORED, FLAG_SECOND_STORED,
                                                                            FLAG_COUNTER_STORED)));
        for (const STLoopVariable &v : pIt->aVariables)
            EmitDeclaredName(pSession, v);
    });
}

/* 488: two operands and an optional third, with an integer variable and a counter. */
void EmitTwoOperandIteration(CXCompileSession *pSession, STIteration *pIt)
{
    CNod *pVariables = pIt->pHeader->pChild2;
    CNod *pSource = pIt->pHeader->pChild3;
    CNod *pOption = pIt->pHeader->pChild4;
    CNod *pThird = pOption ? pOption->pChild2 : nullptr;
    const DWORD dwDirection = DirectionFlag(pSession, pOption);
    const CXTypeDesc integer = {TYPE_INT32, 0};
    pIt->aVariables[0].pNode = pVariables ? pVariables->pChild1 : nullptr;
    pIt->aVariables[2].pNode = pVariables ? pVariables->pChild2 : nullptr;
    ResolveVariable(pSession, pIt, 0, SYMBOL_KIND_COUNTER, &integer);
    ResolveVariable(pSession, pIt, 2, KIND_COUNTER, &integer);
    pSession->EvaluateExpression(pSource ? pSource->pChild1 : nullptr);
    pSession->EvaluateExpression(pSource ? pSource->pChild2 : nullptr);
    EmitForAll(pSession, pIt, BLOCK_FOR_ALL_22, [&] {
        CompileExpression(pSession, pSource ? pSource->pChild1 : nullptr, 0);
        CompileExpression(pSession, pSource ? pSource->pChild2 : nullptr, 0);
        if (pThird)
            CompileExpression(pSession, pThird, 0);
        else
            EmitCodeByte(nullptr, OP_NOTHING);
        EmitHeader(FORM_TWO_OPERANDS, WORD(dwDirection | StoredFlags(*pIt, FLAG_FIRST_STORED, 0, FLAG_COUNTER_STORED)));
        EmitDeclaredName(pSession, pIt->aVariables[0]);
        EmitDeclaredName(pSession, pIt->aVariables[2]);
    });
}

/* 483 (mode 0) and 485 (mode 1): a value of the undetermined type. */
void EmitAnyValueIteration(CXCompileSession *pSession, STIteration *pIt, DWORD dwMode)
{
    CNod *pVariables = pIt->pHeader->pChild2;
    CNod *pSource = pIt->pHeader->pChild3;
    const CXTypeDesc integer = {TYPE_INT32, 0};
    pIt->aVariables[0].pNode = pVariables ? pVariables->pChild1 : nullptr;
    pIt->aVariables[2].pNode = pVariables ? pVariables->pChild2 : nullptr;
    ResolveVariable(pSession, pIt, 0, SYMBOL_KIND_COUNTER, &integer);
    ResolveVariable(pSession, pIt, 2, KIND_COUNTER, &integer);
    WORD wType = 0;
    pSession->EvaluateExpression(pSource, nullptr, &wType, nullptr, 0);
    if ((wType & ~0x100) != TYPE_UNDETERMINED) {
        pSession->ReportError(MSG_ITERATED_NOT_UNDETERMINED, POSITION_FORM_FULL, PositionLeaf(pSource));
        pIt->bFailed = true;
    }
    EmitForAll(pSession, pIt, BLOCK_FOR_ALL_20, [&] {
        CompileExpression(pSession, pSource, CEF_REFERENCE);
        /* the integer variable's stored bit is 0x10 in this form */
        EmitHeader(FORM_ANY_VALUE,
                   WORD((dwMode ? 3 : 1) | StoredFlags(*pIt, FLAG_SECOND_STORED, 0, FLAG_COUNTER_STORED)));
        EmitDeclaredName(pSession, pIt->aVariables[0]);
        EmitDeclaredName(pSession, pIt->aVariables[2]);
    });
}

/* The element and index types of a collection; false (message 54) when it cannot be walked. */
bool CollectionElementType(CXCompileSession *pSession, const CXTypeDesc *pCollection, CXTypeDesc *pElement,
                           CXTypeDesc *pIndex, const CLeaf *pPosition)
{
    pIndex->wKind = TYPE_UNDETERMINED;
    switch (pCollection->wKind & ~0x100) {
    case 34: case 4130: {
        const auto *pInfo = reinterpret_cast<const CXArrayTypeInfo *>(pCollection->pPayload());
        if (pInfo && pInfo->nDimensions > 0)
            CXTypeDesc::Copy(pElement, &pInfo->ElementType);
        pIndex->wKind = TYPE_INT32;
        return true;
    }
    case 62: {
        const auto *pInfo = reinterpret_cast<const CXAssociativeTypeInfo *>(pCollection->pPayload());
        if (pInfo) {
            CXTypeDesc::Copy(pElement, &pInfo->ElementType);
            pIndex->wKind = WORD(pInfo->dwKeyType);
        }
        return true;
    }
    case 50: case 72: case 112: case 113: case 137: case 4168: case 4233:
        return true;
    default:
        pSession->ReportError(MSG_NOT_ITERABLE, POSITION_FORM_FULL, pPosition);
        return false;
    }
}

/* The element variable's node in the variable part.  A variable written as a path inside a
 * path (nested, stored by code) is not told apart here: every element variable is taken as
 * written. */
CNod *ElementVariableNode(CNod *pVariable, bool *pbNested)
{
    *pbNested = false;
    return pVariable;
}

/* 482: the elements of a collection. */
void CompileCollectionIteration(CXCompileSession *pSession, STIteration *pIt)
{
    CNod *pVariables = pIt->pHeader->pChild2;
    CNod *pSource = pIt->pHeader->pChild3;
    CNod *pOption = pIt->pHeader->pChild4;
    CNod *pCollection = pSource ? pSource->pChild1 : nullptr;
    bool bNested = false;
    pIt->aVariables[0].pNode = ElementVariableNode(pVariables ? pVariables->pChild1 : nullptr, &bNested);
    pIt->aVariables[1].pNode = pVariables ? pVariables->pChild2 : nullptr;
    pIt->aVariables[2].pNode = pVariables ? pVariables->pChild3 : nullptr;
    DWORD dwAccess = 0;
    if (pSource && bPresent(pSource->pChild2) && !ParseIterationOptions(pSession, pSource->pChild2, &dwAccess))
        pIt->bFailed = true;
    const DWORD dwDirection = DirectionFlag(pSession, pOption);
    CXTypeDesc collection = {0, 0}, element = {0, 0}, index = {0, 0};
    pSession->EvaluateExpression(pCollection, &collection, nullptr, nullptr, 0);
    if (!CollectionElementType(pSession, &collection, &element, &index, PositionLeaf(pCollection)))
        pIt->bFailed = true;
    const bool bElementType = element.wKind != 0;
    const CXTypeDesc counterType = {TYPE_UNDETERMINED, 0};
    ResolveVariable(pSession, pIt, 0, KIND_ELEMENT, bElementType ? &element : nullptr);
    CheckElementVariable(pSession, pIt, bElementType ? &element : nullptr);
    /* An existing element variable is bound by its local index, stored by code only when nested. */
    if (!bNested && pIt->aVariables[0].pList) {
        pIt->aVariables[0].pList->Release();
        pIt->aVariables[0].pList = nullptr;
    }
    ResolveVariable(pSession, pIt, 1, KIND_INDEX, &index);
    ResolveVariable(pSession, pIt, 2, KIND_COUNTER, &counterType);
    const WCHAR *pszKey = pOption && pOption->pChild3 ? NodeIdentifierText(pOption->pChild3) : nullptr;
    EmitForAll(pSession, pIt, BLOCK_FOR_ALL_25, [&] {
        CompileExpression(pSession, pCollection, CEF_REFERENCE);
        if (pszKey)
            EmitStringConstant(pSession, pszKey, PositionLeaf(pOption->pChild3));
        else
            EmitCodeByte(nullptr, OP_NOTHING);
        EmitHeader(FORM_COLLECTION, WORD(dwDirection | (bNested ? DWORD(FLAG_FIRST_STORED) : DWORD(0)) |
                                         StoredFlags(*pIt, 0, FLAG_SECOND_STORED, FLAG_COUNTER_STORED)));
        EmitCodeU32(dwAccess);
        EmitCodeWord(nullptr, pIt->aVariables[0].wIndex);
        EmitCodeWord(nullptr, pIt->aVariables[1].wIndex);
        for (const STLoopVariable &v : pIt->aVariables)
            EmitDeclaredName(pSession, v);
    });
    CXTypeDesc::Release(&collection);
    CXTypeDesc::Release(&element);
    CXTypeDesc::Release(&index);
}

/* ---- Data sources (409) ---------------------------------------------------------------------- */

/* The source compiled as the path emitter pushes a source (by name where it has one). */
bool ResolveIterationSource(CXCompileSession *pSession, CNod *pSource)
{
    WORD wType = 0;
    DWORD dwKind = 97;
    pSession->EvaluateExpression(pSource, nullptr, &wType, &dwKind, 0);
    if (dwKind == 77 || dwKind == 110 || dwKind == 111) {
        CompileExpression(pSession, pSource, 129);
        return true;
    }
    switch (wType & 0xFF) {
    case 8: case 16: case 20: case 24: case 45: case 50: case 110: case 134:
        CompileExpression(pSession, pSource, 128);
        return true;
    case 18: case 19:
        if (pSession->IsAnsiStringMode()) {
            CompileExpression(pSession, pSource, 128);
            return true;
        }
        break;
    default:
        break;
    }
    CXWideBuffer text;
    const CXTypeDesc type = {wType, 0};
    GetTypeDescText(&text, &type);
    pSession->ReportError(MSG_SOURCE_NOT_BROWSABLE, POSITION_FORM_FULL, PositionLeaf(pSource), text.Text() ? text.Text() : u"");
    return false;
}

bool EmitSourceKeyItem(CXCompileSession *pSession, CNod *pItem)
{
    WORD wType = 0;
    DWORD dwKind = 97;
    pSession->EvaluateExpression(pItem, nullptr, &wType, &dwKind, 0);
    if (dwKind == 77 || dwKind == 110 || dwKind == 111) {
        CompileExpression(pSession, pItem, 17);
        return true;
    }
    const BYTE b = BYTE(wType & 0xFF);
    if (b == 16 || b == 50 || b == 110 || ((b == 18 || b == 19) && pSession->IsAnsiStringMode())) {
        CompileExpression(pSession, pItem, 16);
        return true;
    }
    CXWideBuffer text;
    const CXTypeDesc type = {wType, 0};
    GetTypeDescText(&text, &type);
    pSession->ReportError(MSG_SOURCE_NOT_BROWSABLE, POSITION_FORM_FULL, PositionLeaf(pItem), text.Text() ? text.Text() : u"");
    return false;
}

void CompileDataSourceLoop(CXCompileSession *pSession, STIteration *pIt)
{
    CNod *pSource = pIt->pHeader->pChild2;
    CNod *pFilter = pIt->pHeader->pChild3;
    CNod *pItem = pFilter && bPresent(pFilter->pChild1) ? pFilter->pChild1 : nullptr;
    CNod *pRange = pFilter && bPresent(pFilter->pChild2) ? pFilter->pChild2 : nullptr;
    CNod *pOption = pIt->pHeader->pChild4;
    const bool bForward = !pOption || !pOption->pChild1 || CheckDeclaredElement(pSession, pOption->pChild1);
    if (!PushJumpList(&pSession->LoopExitStack))
        return;
    bool bCompiled = ResolveIterationSource(pSession, pSource);
    BYTE bSub = bForward ? SOURCE_FORWARD : SOURCE_BACKWARD;
    if (bCompiled && !pRange) {
        if (!pItem)
            EmitStringConstant(pSession, u"", nullptr);
        else
            bCompiled = EmitSourceKeyItem(pSession, pItem);
    } else if (bCompiled) {
        const DWORD dwRange = HeadKind(pRange);
        const bool bBound = dwRange == tok::LBRACKET_EQUAL || dwRange == tok::LESS_EQUAL ||
                            dwRange == tok::GREATER_EQUAL || dwRange == tok::EQUAL;
        if (bBound && pItem)
            pSession->ReportError(MSG_KEY_ITEM_BESIDE_RANGE, POSITION_FORM_FULL, PositionLeaf(pItem));
        if (bBound) {
            bCompiled = EmitSourceKeyItem(pSession, pRange->pChild2);
            CompileExpression(pSession, pRange->pChild3, 0);
            static const BYTE abSub[][2] = {{37, 38}, {4, 32}, {3, 31}, {6, 9}};
            const int i = dwRange == tok::LBRACKET_EQUAL ? 0 : dwRange == tok::LESS_EQUAL ? 1
                                                            : dwRange == tok::GREATER_EQUAL ? 2 : 3;
            bSub = abSub[i][bForward ? 0 : 1];
        } else {
            if (pItem)
                bCompiled = EmitSourceKeyItem(pSession, pItem);
            WORD wType = 0;
            pSession->EvaluateExpression(pRange, nullptr, &wType, nullptr, 0);
            const BYTE b = BYTE(wType & 0xFF);
            if (!(b == 50 || b == 31 || b == 18 || b == 19 || b == 110 || b == 16)) {
                CXWideBuffer text;
                const CXTypeDesc type = {wType, 0};
                GetTypeDescText(&text, &type);
                pSession->ReportError(MSG_KEY_VALUE_TYPE, POSITION_FORM_FULL, PositionLeaf(pRange),
                                      text.Text() ? text.Text() : u"");
                bCompiled = false;
            } else {
                CompileExpression(pSession, pRange, 0);
            }
            bSub = pItem ? (bForward ? 2 : 30) : (bForward ? 1 : 29);
        }
    }
    if (!bCompiled) {
        CompileBodyForMessages(pSession, pIt, BLOCK_SOURCE_ITERATION);
    } else {
        EmitCodeByte(nullptr, OP_SOURCE_ITERATION);
        EmitCodeByte(nullptr, bSub);
        EmitIterationBody(pSession, pIt, BLOCK_SOURCE_ITERATION, OP_SOURCE_ITERATION, SOURCE_BOTTOM);
    }
    PopPatchJumpList(pSession, &pSession->LoopExitStack);
}

} // namespace

/* for-all := FOR ALL header body END */
void CompileForAllStatement(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    STIteration it;
    it.pHeader = pStatement->pChild2;
    it.pBody = pStatement->pChild3;
    if (!it.pHeader)
        return;
    it.nFirstLine = NodeLine(pStatement->pChild1);
    it.nLastLine = it.pBody ? NodeLine(BodyClosing(it.pBody)) : it.nFirstLine;
    if (it.nLastLine < 0)
        it.nLastLine = it.nFirstLine;
    switch (HeadKind(it.pHeader)) {
    case tok::ALL: CompileDataSourceLoop(pSession, &it); break;
    case tok::ELEMENT: CompileCollectionIteration(pSession, &it); break;
    case tok::LIGNE: EmitAnyValueIteration(pSession, &it, 0); break;
    case tok::SELECTIONNE: EmitAnyValueIteration(pSession, &it, 1); break;
    case tok::SEPAREE: EmitSubstringIteration(pSession, &it); break;
    case tok::POSITION: EmitTwoOperandIteration(pSession, &it); break;
    default: break;
    }
    ReleaseVariables(&it);
}
