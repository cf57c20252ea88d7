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
#include "analysis/MemberResolution.h"
#include "analysis/PathAnalysis.h"
#include "analysis/PathComponent.h"
#include "session/SymbolEntry.h"
#include "analysis/TreeAccess.h"
#include "analysis/TreeShape.h"
#include "session/TypeDesc.h"
#include "analysis/TypeDescText.h"
#include "session/TypeInfo.h"
#include "analysis/VariableSymbol.h"
#include "session/CodeBufferOps.h"
#include "session/CompiledUnit.h"
#include "session/CompileSession.h"
#include "codegen/ConstantEmitter.h"
#include "codegen/ExpressionCompiler.h"
#include "analysis/NodeCandidates.h"
#include "codegen/Opcodes.h"
#include "codegen/PathEmission.h"
#include "codegen/PathFinalForms.h"
#include "codegen/StatementDispatch.h"
#include "frontend/TokenCodes.h"

#include "VmValue.h"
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

const CLeaf *NodeLeafOf(const CNod *pNode) { return pNode ? pNode->pLeaf : nullptr; }

/* The direction flag: 1 unless the option clause names an element that refuses it. */
DWORD DirectionFlag(CXCompileSession *pSession, CNod *pOption)
{
    if (!pOption)
        return FLAG_DIRECTION;
    if (pOption->pChild2)
        pSession->EvaluateExpression(pOption->pChild2);
    return pOption->pChild1 && !CheckDeclaredElement(pSession, pOption->pChild1) ? DWORD(0) : DWORD(FLAG_DIRECTION);
}

/* A filter (AVEC / WHERE and its condition: the option clause's child 2 under the keyword
 * node its child 4 keeps) on a form whose start instruction has no operand for one: the
 * machine would run the body for every element, so the keyword is refused and the statement
 * fails.  The condition has been evaluated for its messages with the direction flag. */
void RefuseFilter(CXCompileSession *pSession, STIteration *pIt, const CNod *pOption)
{
    if (!pOption || !pOption->pChild2 || !pOption->pChild4 || !pOption->pChild4->pLeaf)
        return;
    RefuseKeyword(pSession, pOption->pChild4->pLeaf);
    pIt->bFailed = true;
}

/* The CJK from-the-end word (从尾部) on any form: the option clause keeps it under its child 4,
 * where no form reads it (the direction comes from the clause's first child alone), so the loop
 * would walk forwards while the program asks for the other way.  The word is refused and the
 * statement fails. */
void RefuseFromEnd(CXCompileSession *pSession, STIteration *pIt, const CNod *pOption)
{
    const CNod *pWord = pOption ? pOption->pChild4 : nullptr;
    const CLeaf *pLeaf = pWord && pWord->pChild1 ? pWord->pChild1->pLeaf : nullptr;
    if (!pLeaf || pLeaf->dwKind != tok::FROM_END_CJK)
        return;
    RefuseKeyword(pSession, pLeaf);
    pIt->bFailed = true;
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

/* The type an iteration member of a class gives: its own, or undetermined when the host gave
 * it none. */
CXTypeDesc IterationMemberType(const STUnitMember *pMember)
{
    const CXTypeDesc *pType = MemberType(pMember);
    return pType ? *pType : CXTypeDesc{TYPE_UNDETERMINED, 0};
}

/* With class information, the expected type is that of the class's first iteration member
 * (roles 2, 4, 5, 8, 9, 13, 14) whose type fits the variable (a member without a type of its
 * own reads as undetermined and takes any variable). */
void ClassElementType(CXCompiledUnit *pClass, const CXTypeDesc *pVariable, CXTypeDesc *pExpected)
{
    static const DWORD adwRoles[] = {2, 4, 5, 8, 9, 13, 14};
    for (DWORD dwRole : adwRoles) {
        BYTE bAccess = 2;
        const STUnitMember *pMember = pClass->FindOtherMemberByRole(dwRole, &bAccess);
        if (!pMember)
            continue;
        const CXTypeDesc type = IterationMemberType(pMember);
        if ((type.wKind & ~0x100) != TYPE_UNDETERMINED && !CXTypeDesc::Compatible(&type, pVariable))
            continue;
        CXTypeDesc::Copy(pExpected, &type);
        return;
    }
}

/* An existing element variable must take the collection's elements: message 56 otherwise. */
void CheckElementVariable(CXCompileSession *pSession, STIteration *pIt, const CXTypeDesc *pElement,
                          CXCompiledUnit *pClass)
{
    STLoopVariable &v = pIt->aVariables[0];
    if (!v.pList || !pElement || !pElement->wKind)
        return;
    CXTypeDesc expected = {0, 0};
    CXTypeDesc::Copy(&expected, pElement);
    CXTypeDesc variable = {0, 0};
    ComponentTypeDescriptor(v.pList, v.pList->nCurrent, &variable, pSession->IsAnsiStringMode());
    if (pClass)
        ClassElementType(pClass, &variable, &expected);
    const bool bFits = (expected.wKind & ~0x100) == TYPE_UNDETERMINED || IsElementTypeCompatible(&variable, &expected);
    CXTypeDesc::Release(&variable);
    if (!bFits) {
        CXWideBuffer text;
        GetTypeDescText(&text, &expected);
        std::u16string sInsert = u" (";
        sInsert += text.Text() ? text.Text() : u"";
        sInsert += u")";
        pSession->ReportError(MSG_ELEMENT_TYPE_MISMATCH, POSITION_FORM_FULL, PositionLeaf(v.pNode), sInsert.c_str());
        pIt->bFailed = true;
    }
    CXTypeDesc::Release(&expected);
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

} // namespace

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

namespace {

/* The element type of a class or structure instance: that of its first iteration member
 * (roles 2, 4, 8, 13, 14), undetermined when the host gave that member no type; no such member
 * (or no unit) makes the instance no collection. */
bool ClassCollection(const CXTypeDesc *pCollection, CXTypeDesc *pElement, CXCompiledUnit **ppClass)
{
    CXCompiledUnit *pUnit = UnitOfType(pCollection);
    if (!pUnit)
        return false;
    static const DWORD adwRoles[] = {2, 4, 8, 13, 14};
    for (DWORD dwRole : adwRoles) {
        BYTE bAccess = 2;
        if (const STUnitMember *pMember = pUnit->FindOtherMemberByRole(dwRole, &bAccess)) {
            const CXTypeDesc type = IterationMemberType(pMember);
            CXTypeDesc::Copy(pElement, &type);
            *ppClass = pUnit;
            return true;
        }
    }
    return false;
}

} // namespace

bool CollectionElementType(CXCompileSession *pSession, const CXTypeDesc *pCollection, CXTypeDesc *pElement,
                           CXCompiledUnit **ppClass, CXTypeDesc *pIndex, const CLeaf *pPosition)
{
    pIndex->wKind = TYPE_UNDETERMINED;
    *ppClass = nullptr;
    switch (pCollection->wKind & ~0x100) {
    case 34: case 4130: {
        const auto *pInfo = dynamic_cast<const CXArrayTypeInfo *>(pCollection->pPayload());
        if (pInfo && pInfo->nDimensions > 0)
            CXTypeDesc::Copy(pElement, &pInfo->ElementType);
        pIndex->wKind = TYPE_INT32;
        return true;
    }
    case 62: {
        const auto *pInfo = dynamic_cast<const CXAssociativeTypeInfo *>(pCollection->pPayload());
        if (pInfo) {
            CXTypeDesc::Copy(pElement, &pInfo->ElementType);
            pIndex->wKind = WORD(pInfo->dwKeyType);
        }
        return true;
    }
    case 109:
        /* an indexer member of a class: its record carries no type here, so no element type */
        return true;
    case 111: case 4207:
        if (ClassCollection(pCollection, pElement, ppClass))
            return true;
        break;
    case 50: case 72: case 112: case 113: case 137: case 4168: case 4233:
        return true;
    default:
        break;
    }
    pSession->ReportError(MSG_NOT_ITERABLE, POSITION_FORM_FULL, pPosition);
    return false;
}

namespace {

/* A name in the option clause that the form's start instruction has no operand for: the key
 * name after the rows' forms (POUR TOUTE LIGNE DE v nom, the clause's child 1), and the key
 * (SUR nom, child 3) on the substring and position forms.  It would vanish from the unit, so it
 * is refused where it stands and the statement fails. */
void RefuseUnreadName(CXCompileSession *pSession, STIteration *pIt, const CNod *pName)
{
    if (!pName || !pName->pLeaf)
        return;
    pSession->ReportError(MSG_NOT_A_VARIABLE, POSITION_FORM_FULL, pName->pLeaf, NodeIdentifierText(pName));
    pIt->bFailed = true;
}

CNod *OptionChild1(const STIteration *pIt) { return pIt->pHeader->pChild4 ? pIt->pHeader->pChild4->pChild1 : nullptr; }
CNod *OptionChild3(const STIteration *pIt) { return pIt->pHeader->pChild4 ? pIt->pHeader->pChild4->pChild3 : nullptr; }

/* ---- The forms ------------------------------------------------------------------------------- */

/* 487: the parts of a string cut at a separator (a tab without one). */
void EmitSubstringIteration(CXCompileSession *pSession, STIteration *pIt)
{
    CNod *pVariables = pIt->pHeader->pChild2;
    CNod *pSource = pIt->pHeader->pChild3;
    CNod *pString = pSource ? pSource->pChild1 : nullptr;
    CNod *pSeparator = pSource ? pSource->pChild2 : nullptr;
    const DWORD dwDirection = DirectionFlag(pSession, pIt->pHeader->pChild4);
    RefuseFilter(pSession, pIt, pIt->pHeader->pChild4);
    RefuseUnreadName(pSession, pIt, OptionChild3(pIt));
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
    RefuseUnreadName(pSession, pIt, OptionChild3(pIt));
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
    RefuseUnreadName(pSession, pIt, OptionChild1(pIt));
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

/* The element variable in the variable part: a name, a path of a name, or either inside
 * parentheses (nested: stored by code at every turn).  Null after message 555 (an element
 * written as an embedded special source) or 1 (anything else). */
CNod *ElementVariableNode(CXCompileSession *pSession, CNod *pVariable, bool *pbNested)
{
    BOOL bNested = FALSE;
    CNod *pName = LoopSourceNode(pVariable, &bNested);
    *pbNested = bNested != FALSE;
    if (pName)
        return pName;
    if (const CLeaf *pSpecial = SpecialSourceLeaf(pVariable))
        pSession->ReportError(MSG_ELEMENT_FORM_555, POSITION_FORM_FULL, pSpecial);
    else
        pSession->ReportError(MSG_NOT_A_VARIABLE, POSITION_FORM_FULL, PositionLeaf(pVariable), u"");
    return nullptr;
}

/* 482: the elements of a collection. */
void CompileCollectionIteration(CXCompileSession *pSession, STIteration *pIt)
{
    CNod *pVariables = pIt->pHeader->pChild2;
    CNod *pSource = pIt->pHeader->pChild3;
    CNod *pOption = pIt->pHeader->pChild4;
    CNod *pCollection = pSource ? pSource->pChild1 : nullptr;
    CNod *pExtra = nullptr;
    if (pCollection && HeadKind(pCollection) == tok::EQUAL) {
        pExtra = pCollection->pChild3;
        pCollection = pCollection->pChild2;
    } else if (pSource) {
        pExtra = pSource->pChild3; /* the CJK form keeps it beside the collection */
    }
    bool bNested = false;
    pIt->aVariables[0].pNode = ElementVariableNode(pSession, pVariables ? pVariables->pChild1 : nullptr, &bNested);
    if (!pIt->aVariables[0].pNode)
        pIt->bFailed = true;
    pIt->aVariables[1].pNode = pVariables ? pVariables->pChild2 : nullptr;
    pIt->aVariables[2].pNode = pVariables ? pVariables->pChild3 : nullptr;
    DWORD dwAccess = 0;
    if (pSource && bPresent(pSource->pChild2) && !ParseIterationOptions(pSession, pSource->pChild2, &dwAccess))
        pIt->bFailed = true;
    const DWORD dwDirection = DirectionFlag(pSession, pOption);
    RefuseFilter(pSession, pIt, pOption);
    CXTypeDesc collection = {0, 0}, element = {0, 0}, index = {0, 0};
    CXCompiledUnit *pClass = nullptr;
    pSession->EvaluateExpression(pCollection, &collection, nullptr, nullptr, 0);
    if (!CollectionElementType(pSession, &collection, &element, &pClass, &index, PositionLeaf(pCollection))) {
        pIt->bFailed = true;
        index.wKind = TYPE_UNDETERMINED;
    }
    if (pExtra)
        pSession->EvaluateExpression(pExtra);
    const bool bElementType = element.wKind != 0;
    const CXTypeDesc counterType = {TYPE_UNDETERMINED, 0};
    ResolveVariable(pSession, pIt, 0, KIND_ELEMENT, bElementType ? &element : nullptr);
    CheckElementVariable(pSession, pIt, bElementType ? &element : nullptr, pClass);
    STLoopVariable &e = pIt->aVariables[0];
    if (bNested && e.pszDeclared) {
        /* a nested path is stored by code: the loop cannot declare it */
        pSession->ReportError(MSG_LOOP_VARIABLE_NOT_LOCAL, POSITION_FORM_FULL, PositionLeaf(e.pNode));
        pIt->bFailed = true;
    }
    /* An existing element variable is bound by its local index, stored by code only when nested. */
    if (!bNested && e.pList) {
        e.pList->Release();
        e.pList = nullptr;
    }
    ResolveVariable(pSession, pIt, 1, KIND_INDEX, &index);
    ResolveVariable(pSession, pIt, 2, KIND_COUNTER, &counterType);
    const WCHAR *pszKey = pOption && pOption->pChild3 ? NodeIdentifierText(pOption->pChild3) : nullptr;
    EmitForAll(pSession, pIt, BLOCK_FOR_ALL_25, [&] {
        CompileExpression(pSession, pCollection, CEF_REFERENCE);
        if (pszKey)
            EmitStringConstant(pSession, pszKey, PositionLeaf(pOption->pChild3));
        else if (pExtra)
            CompileExpression(pSession, pExtra, 0);
        else
            EmitCodeByte(nullptr, OP_NOTHING);
        EmitHeader(FORM_COLLECTION, WORD(dwDirection | (bNested ? DWORD(FLAG_FIRST_STORED) : DWORD(0)) |
                                         StoredFlags(*pIt, 0, FLAG_SECOND_STORED, FLAG_COUNTER_STORED)));
        EmitCodeU32(dwAccess);
        EmitCodeWord(nullptr, e.wIndex);
        EmitCodeWord(nullptr, pIt->aVariables[1].wIndex);
        for (const STLoopVariable &v : pIt->aVariables)
            EmitDeclaredName(pSession, v);
    });
    CXTypeDesc::Release(&collection);
    CXTypeDesc::Release(&element);
    CXTypeDesc::Release(&index);
}

/* ---- Data sources (409) ---------------------------------------------------------------------- */

/* What the source of a data-source loop gave: its name (empty when it has none) and kind. */
struct STSource {
    const WCHAR *pszName = u"";
    DWORD dwKind = 0;
};

/* Flags of the path emitter: 16/128 push a by-name source or item as its name text, 1 asks
 * for a reference. */
enum : DWORD {
    SOURCE_BY_NAME = 128,
    SOURCE_REFERENCE = 129,
    ITEM_BY_NAME = 16,
    ITEM_REFERENCE = 17,
    SOURCE_KIND_OBJECT = 5,
    SOURCE_KIND_DATA = 8,
};

bool bObjectComponent(DWORD dwKind) { return dwKind == 77 || dwKind == 110 || dwKind == 111; }

/* The text of a folded text constant, else null. */
const WCHAR *FoldedText(CAny *pConstant)
{
    if (!pConstant || !pConstant->stValue.pOps || (pConstant->stValue.wType & VMTYPE_NULL))
        return nullptr;
    CXVmValue *pValue = static_cast<CXVmValue *>(&pConstant->stValue);
    const WCHAR *psz = nullptr;
    if (!pValue->pOps->GetWideText || pValue->pOps->GetWideText(pValue, &psz) != 0)
        return nullptr;
    return psz;
}

/* The name of the step behind a one-variable path (typing left its analysis on the element). */
const WCHAR *OneStepName(const CNod *pNode)
{
    const CNod *pElement = HeadKind(pNode) == tok::OPERAND ? pNode->pChild2 : nullptr;
    if (!pElement || HeadKind(pElement) != tok::PATH_ELEMENT)
        return u"";
    const CXPathComponentList *pList = AttachedCandidateList(pElement->pChild2);
    const STPathComponent *pStep = pList ? pList->Current() : nullptr;
    return pStep && pStep->pszName ? pStep->pszName : u"";
}

/* The data-source context of name resolution: a flag, the source kind and the source name,
 * which the resolution cache keys its names by (ResolutionKeyWords). */
void SetSourceContext(CXCompileSession *pSession, DWORD dwFlag, const STSource *pSource)
{
    pSession->ResolutionKeyWords[0] = dwFlag;
    pSession->ResolutionKeyWords[1] = pSource ? pSource->dwKind : 0;
    pSession->ResolutionKeyWords[2] = pSource ? reinterpret_cast<UINT_PTR>(pSource->pszName) : 0;
    pSession->ResolutionKeyWords[3] = 0;
}

void ClearSourceContext(CXCompileSession *pSession) { SetSourceContext(pSession, 0, nullptr); }

/* The context of a key item: the whole of it only for a source with a name. */
void SetItemContext(CXCompileSession *pSession, const STSource *pSource)
{
    if (pSource->pszName && *pSource->pszName)
        SetSourceContext(pSession, 1, pSource);
}

void ReportTypeText(CXCompileSession *pSession, DWORD nMessage, WORD wType, CNod *pAt)
{
    CXWideBuffer text;
    const CXTypeDesc type = {wType, 0};
    GetTypeDescText(&text, &type);
    pSession->ReportError(nMessage, POSITION_FORM_FULL, PositionLeaf(pAt), text.Text() ? text.Text() : u"");
}

/* The source compiled as the path emitter pushes a source: by its name where it has one, as a
 * reference for an object.  False after message 404 (a type that cannot be browsed). */
bool ResolveIterationSource(CXCompileSession *pSession, CNod *pSource, STSource *pOut)
{
    WORD wType = 0;
    DWORD dwKind = 0;
    CAny *pConstant = pSession->EvaluateExpression(pSource, nullptr, &wType, &dwKind, 0);
    if (dwKind == 24 || dwKind == 45) {
        pOut->pszName = OneStepName(pSource);
        CompileExpression(pSession, pSource, SOURCE_BY_NAME);
        return true;
    }
    if (bObjectComponent(dwKind)) {
        pOut->dwKind = SOURCE_KIND_OBJECT;
        CompileExpression(pSession, pSource, SOURCE_REFERENCE);
        return true;
    }
    switch (wType & 0xFF) {
    case 16: case 110:
        if (const WCHAR *psz = FoldedText(pConstant))
            pOut->pszName = psz;
        break;
    case 20: case 134:
        pOut->pszName = OneStepName(pSource);
        pOut->dwKind = SOURCE_KIND_DATA;
        break;
    case 8: case 50:
        break;
    case 18: case 19:
        if (pSession->IsAnsiStringMode())
            break;
        ReportTypeText(pSession, MSG_SOURCE_NOT_BROWSABLE, wType, pSource);
        return false;
    default:
        ReportTypeText(pSession, MSG_SOURCE_NOT_BROWSABLE, wType, pSource);
        return false;
    }
    CompileExpression(pSession, pSource, SOURCE_BY_NAME);
    return true;
}

/* A key item evaluated in the source's context and pushed by name (an object's as a
 * reference).  False after message 404. */
bool EmitSourceKeyItem(CXCompileSession *pSession, const STSource *pSource, CNod *pItem)
{
    SetSourceContext(pSession, 1, pSource);
    WORD wType = 0;
    DWORD dwKind = 0;
    pSession->EvaluateExpression(pItem, nullptr, &wType, &dwKind, 0);
    ClearSourceContext(pSession);
    if (bObjectComponent(dwKind)) {
        CompileExpression(pSession, pItem, ITEM_REFERENCE);
        return true;
    }
    const BYTE b = BYTE(wType & 0xFF);
    if (b == 16 || b == 50 || b == 110 || ((b == 18 || b == 19) && pSession->IsAnsiStringMode())) {
        CompileExpression(pSession, pItem, ITEM_BY_NAME);
        return true;
    }
    ReportTypeText(pSession, MSG_SOURCE_NOT_BROWSABLE, wType, pItem);
    return false;
}

/* A key item already evaluated, pushed by name (an object's as a reference). */
void CompileKeyItem(CXCompileSession *pSession, CNod *pItem, DWORD dwKind)
{
    CompileExpression(pSession, pItem, bObjectComponent(dwKind) ? ITEM_REFERENCE : ITEM_BY_NAME);
}

/* 284, 287, 288, 291: the key item (child 2) in the source context, then the bound (child 3). */
bool EmitKeyValueBound(CXCompileSession *pSession, CNod *pRange, const STSource *pSource)
{
    SetItemContext(pSession, pSource);
    DWORD dwKind = 0;
    pSession->EvaluateExpression(pRange->pChild2, nullptr, nullptr, &dwKind, 0);
    ClearSourceContext(pSession);
    pSession->EvaluateExpression(pRange->pChild3);
    CompileKeyItem(pSession, pRange->pChild2, dwKind);
    CompileExpression(pSession, pRange->pChild3, 0);
    return true;
}

/* lower <= item <= upper: the item, then both bounds.  Both comparisons must be "<=":
 * message 543 otherwise, and nothing compiled. */
bool EmitKeyIntervalBounds(CXCompileSession *pSession, CNod *pInterval, const STSource *pSource)
{
    CNod *pBrackets = pInterval->pChild2;
    CNod *pOperands = pInterval->pChild3;
    if (!pOperands)
        return false;
    CNod *pLower = pOperands->pChild1, *pItem = pOperands->pChild2, *pUpper = pOperands->pChild3;
    pSession->EvaluateExpression(pLower);
    SetItemContext(pSession, pSource);
    DWORD dwKind = 0;
    pSession->EvaluateExpression(pItem, nullptr, nullptr, &dwKind, 0);
    ClearSourceContext(pSession);
    pSession->EvaluateExpression(pUpper);
    if (!pBrackets || HeadKind(pBrackets->pChild1) != tok::LESS_EQUAL ||
        HeadKind(pBrackets->pChild2) != tok::LESS_EQUAL) {
        pSession->ReportError(MSG_INTERVAL_MARKERS, POSITION_FORM_FULL, PositionLeaf(pInterval->pChild1));
        return false;
    }
    CompileKeyItem(pSession, pItem, dwKind);
    CompileExpression(pSession, pLower, 0);
    CompileExpression(pSession, pUpper, 0);
    return true;
}

/* The operands of a keyed loop and its start instruction 244 with the sub-operation of the
 * range's kind and direction.  False when an operand failed (no start instruction then). */
bool EmitKeyedIterationStart(CXCompileSession *pSession, CNod *pRange, const STSource *pSource, CNod *pItem,
                             bool bForward)
{
    const DWORD dwRange = HeadKind(pRange);
    BYTE bSub = 0;
    bool bCompiled = false;
    const bool bRangeKind = dwRange == tok::LBRACKET_EQUAL || dwRange == tok::LESS_EQUAL ||
                            dwRange == tok::GREATER_EQUAL || dwRange == tok::EQUAL ||
                            dwRange == tok::CHAINED_COMPARISON || dwRange == tok::CHAINED_COMPARISON_OP;
    if (bRangeKind && pItem)
        pSession->ReportError(MSG_KEY_ITEM_BESIDE_RANGE, POSITION_FORM_FULL, PositionLeaf(pItem));
    switch (dwRange) {
    case tok::LBRACKET_EQUAL: case tok::LESS_EQUAL: case tok::GREATER_EQUAL: case tok::EQUAL: {
        static const BYTE abSub[][2] = {{37, 38}, {4, 32}, {3, 31}, {6, 9}};
        const int i = dwRange == tok::LBRACKET_EQUAL ? 0 : dwRange == tok::LESS_EQUAL ? 1
                                                        : dwRange == tok::GREATER_EQUAL ? 2 : 3;
        bCompiled = EmitKeyValueBound(pSession, pRange, pSource);
        bSub = abSub[i][bForward ? 0 : 1];
        break;
    }
    case tok::CHAINED_COMPARISON:
        bCompiled = EmitKeyIntervalBounds(pSession, pRange, pSource);
        bSub = bForward ? 5 : 33;
        break;
    case tok::CHAINED_COMPARISON_OP:
        if (HeadKind(pRange->pChild2) != tok::EQUAL) {
            pSession->ReportError(MSG_RANGE_NOT_291, POSITION_FORM_FULL, PositionLeaf(pRange->pChild2));
            return false;
        }
        bCompiled = pRange->pChild3 && EmitKeyIntervalBounds(pSession, pRange->pChild3, pSource);
        bSub = bForward ? 5 : 33;
        break;
    default: {
        if (pItem && !EmitSourceKeyItem(pSession, pSource, pItem))
            return false;
        WORD wType = 0;
        pSession->EvaluateExpression(pRange, nullptr, &wType, nullptr, 0);
        const BYTE b = BYTE(wType & 0xFF);
        if (!(b == 50 || b == 31 || b == 18 || b == 19 || b == 110 || b == 16)) {
            ReportTypeText(pSession, MSG_KEY_VALUE_TYPE, wType, pRange);
            return false;
        }
        CompileExpression(pSession, pRange, 0);
        bCompiled = true;
        bSub = pItem ? (bForward ? 2 : 30) : (bForward ? 1 : 29);
        break;
    }
    }
    if (!bCompiled)
        return false;
    EmitCodeByte(nullptr, OP_SOURCE_ITERATION);
    EmitCodeByte(nullptr, bSub);
    return true;
}

/* Records of a data source: without a range, all of them (from a key item's order when one
 * is given); with a range, those the key bounds admit. */
void CompileDataSourceLoop(CXCompileSession *pSession, STIteration *pIt)
{
    CNod *pSource = pIt->pHeader->pChild2;
    CNod *pFilter = pIt->pHeader->pChild3;
    CNod *pItem = pFilter && bPresent(pFilter->pChild1) ? pFilter->pChild1 : nullptr;
    CNod *pRange = pFilter && bPresent(pFilter->pChild2) ? pFilter->pChild2 : nullptr;
    const bool bForward = DirectionFlag(pSession, pIt->pHeader->pChild4) != 0;
    if (!PushJumpList(&pSession->LoopExitStack))
        return;
    STSource source;
    SetSourceContext(pSession, 1, nullptr);
    bool bCompiled = ResolveIterationSource(pSession, pSource, &source) && !pIt->bFailed;
    ClearSourceContext(pSession);
    if (bCompiled && pRange) {
        bCompiled = EmitKeyedIterationStart(pSession, pRange, &source, pItem, bForward);
    } else if (bCompiled) {
        if (pItem)
            bCompiled = EmitSourceKeyItem(pSession, &source, pItem);
        else
            EmitStringConstant(pSession, u"", nullptr);
        if (bCompiled) {
            EmitCodeByte(nullptr, OP_SOURCE_ITERATION);
            EmitCodeByte(nullptr, bForward ? SOURCE_FORWARD : SOURCE_BACKWARD);
        }
    }
    ClearSourceContext(pSession);
    if (bCompiled)
        EmitIterationBody(pSession, pIt, BLOCK_SOURCE_ITERATION, OP_SOURCE_ITERATION, SOURCE_BOTTOM);
    else
        CompileBodyForMessages(pSession, pIt, BLOCK_SOURCE_ITERATION);
    PopPatchJumpList(pSession, &pSession->LoopExitStack);
}

} // namespace

/* for-all := FOR ALL header body END */
void CompileForAllStatement(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    STIteration it;
    it.pHeader = pStatement->pChild2;
    it.pBody = pStatement->pChild3;
    if (!it.pHeader) {
        /* A CJK loop with an empty clause: nothing says what it walks. */
        if (const CLeaf *pLeaf = NodeLeafOf(pStatement->pChild1)) {
            CLeaf keyword = *pLeaf;
            keyword.dwKind = tok::FOR_CJK;
            RefuseKeyword(pSession, &keyword);
        }
        return;
    }
    RefuseFromEnd(pSession, &it, it.pHeader->pChild4);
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
    default:
        /* No form of the six: the body would vanish from the unit. */
        RefuseKeyword(pSession, NodeLeafOf(pStatement->pChild1));
        break;
    }
    ReleaseVariables(&it);
}
