/*
 * Routine signatures (see RoutineSignature.h).
 *
 * A parameter written without a type takes kind 50, the type that holds any value: the type
 * every later use of the parameter accepts.  Its attributes come from the default part as a
 * typed parameter's do.
 */
#include "codegen/RoutineSignature.h"

#include "analysis/AttributeParser.h"
#include "analysis/DeclarationType.h"
#include "session/TypeDesc.h"
#include "analysis/VariableSymbol.h"
#include "session/CodeBufferOps.h"
#include "session/CompileSession.h"
#include "codegen/ExpressionCompiler.h"
#include "session/JumpList.h"
#include "codegen/Opcodes.h"
#include "codegen/StatementDispatch.h"
#include "analysis/SessionAttributeReporter.h"
#include "codegen/VariableDeclarations.h"
#include "frontend/TokenCodes.h"

namespace {

enum : DWORD {
    /* Request flags of a parameter's type and of the result type. */
    PARAMETER_REQUEST_FLAGS = 130,
    RESULT_REQUEST_FLAGS = 0x100,
    /* The bit a parameter of a dynamic or reference type gets. */
    PARAMETER_REFERENCE_BIT = 0x1000,
};

DWORD LeafKind(const CNod *pNode)
{
    if (!pNode)
        return 0;
    if (pNode->pLeaf)
        return pNode->pLeaf->dwKind;
    return pNode->pChild1 && pNode->pChild1->pLeaf ? pNode->pChild1->pLeaf->dwKind : 0;
}

bool bPresent(const CNod *pNode)
{
    return pNode && (pNode->pLeaf || pNode->pChild1);
}

bool bVariadicTail(const CNod *pParameter)
{
    return pParameter && pParameter->pChild3 && LeafKind(pParameter->pChild3->pChild1) == tok::STAR;
}

/* The mode and modifier flags of a modifier node. */
BYTE ParameterFlags(CXCompileSession *pSession, const CNod *pModifier)
{
    if (!pModifier)
        return 0;
    BYTE bFlags = 0;
    switch (LeafKind(pModifier->pChild1)) {
    case tok::SCOPE_LOCAL:
        bFlags = PARAMETER_MODE_LOCAL;
        break;
    case tok::SCOPE_DEFAULT:
        bFlags = PARAMETER_MODE_DEFAULT;
        ++pSession->nMode2Count;
        break;
    default:
        break;
    }
    switch (LeafKind(pModifier->pChild2)) {
    case tok::VALUE_VARIABLE:
        bFlags |= PARAMETER_FLAG_VARIABLE;
        break;
    case tok::VALUE_CONSTANT:
        bFlags |= PARAMETER_FLAG_CONSTANT;
        break;
    default:
        break;
    }
    return bFlags;
}

bool bTextKind(WORD wKind)
{
    const WORD w = wKind & TYPEKIND_MASK;
    return w == 16 || w == 19 || w == 28;
}

/* A parameter's declaration word: the position its type's analysis handed back (form 3), else
 * the column after the leaf that stands for its type, the type's or the name's (form 2). */
STDeclarationWord ParameterWord(int nPosition, const CLeaf *pLeaf)
{
    if (nPosition != -1)
        return {DECLARATION_WORD_PARAMETER_ANALYSED, nPosition};
    return {DECLARATION_WORD_PARAMETER_COLUMN, pLeaf ? int(pLeaf->wLastColumn) + 1 : -1};
}

/* The parameter's type and attributes: its written type, or kind 50 without one; and its
 * declaration word. */
void ParameterType(CXCompileSession *pSession, const CLeaf *pNameLeaf, CNod *pTypeNode, CNod *pAttributes,
                   CXTypeDesc *pType, CXAttributeSet **ppSet, STDeclarationWord *pWord)
{
    if (!bPresent(pTypeNode)) {
        int nPosition = -1;
        pSession->ParseAttributeNode(ppSet, &nPosition, nullptr, pAttributes);
        *pWord = ParameterWord(nPosition, pNameLeaf);
        SetPlainType(pType, TYPEKIND_UNDETERMINED);
        if (*ppSet) {
            CXSessionAttributeReporter reporter(pSession);
            (*ppSet)->CheckForType(pType, &reporter, pNameLeaf);
        }
        return;
    }
    STDeclarationRequest request;
    InitDeclarationRequest(&request, pTypeNode, pType, PARAMETER_REQUEST_FLAGS);
    request.pAttributeNode = pAttributes;
    request.pNameLeaf = pNameLeaf;
    AnalyseDeclaration(pSession, &request);
    *pWord = ParameterWord(request.nPositionWord, request.pPosition);
    *ppSet = request.pAttributes;
    request.pAttributes = nullptr;
    ReleaseDeclarationRequest(&request);
    if (bTextKind(pType->wKind) && pType->payload) {
        pSession->ReportError(MSG_TEXT_PARAMETER_SIZE, POSITION_FORM_FULL, NodePosition(pTypeNode));
        delete *ppSet;
        *ppSet = nullptr;
    }
    const WORD w = pType->wKind & TYPEKIND_MASK;
    if (w == 72 || w == 137)
        pType->wKind = WORD(pType->wKind | PARAMETER_REFERENCE_BIT);
}

/* The result types a routine may declare; 0 accepted, else the message. */
DWORD ResultTypeMessage(const CXTypeDesc *pType, int nSecondaryPosition)
{
    const WORD w = pType->wKind & TYPEKIND_MASK;
    switch (w) {
    case 1: case 4: case 5: case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 17: case 24: case 25:
    case 26: case 27: case 36: case 37: case 61: case 62: case 65: case 72: case 81: case 111: case 113: case 128:
    case 129: case 137:
        return 0;
    case 16: case 19: case 28:
        return pType->payload ? DWORD(MSG_RESULT_TYPE) : 0;
    case 135: case 136:
        return pType->payload ? 0 : DWORD(MSG_RESULT_TYPE);
    case 4130: case 4133: case 4168: case 4207: case 4233:
        if (nSecondaryPosition != -1)
            return MSG_RESULT_TYPE_AT;
        return w == 4130 ? 0 : DWORD(MSG_RESULT_TYPE);
    default:
        return MSG_RESULT_TYPE;
    }
}

void DeclareResultType(CXCompileSession *pSession, CNod *pRoutine)
{
    CNod *pResultPart = pRoutine->pChild4;
    CNod *pTypeNode = pResultPart ? pResultPart->pChild2 : nullptr;
    if (!bPresent(pTypeNode))
        return;
    CXTypeDesc::Release(&pSession->DeclaredResultType);
    SetPlainType(&pSession->DeclaredResultType, 0);
    STDeclarationRequest request;
    InitDeclarationRequest(&request, pTypeNode, &pSession->DeclaredResultType, RESULT_REQUEST_FLAGS);
    request.pNameLeaf = NodePosition(pRoutine->pChild2);
    const CLeaf *pTypeLeaf = NodePosition(pTypeNode);
    request.pPosition = pTypeLeaf;
    AnalyseDeclaration(pSession, &request);
    const DWORD nMessage = ResultTypeMessage(&pSession->DeclaredResultType, request.nPositionWord);
    if (nMessage == MSG_RESULT_TYPE_AT && pTypeLeaf) {
        /* The position the analysis handed back: a column of the type's line. */
        CLeaf at = *pTypeLeaf;
        at.wFirstColumn = WORD(request.nPositionWord);
        pSession->ReportError(nMessage, POSITION_FORM_FULL, &at);
    } else if (nMessage) {
        pSession->ReportError(nMessage, POSITION_FORM_FULL, pTypeLeaf);
    }
    pSession->pReturnTypeLeaf = pTypeLeaf;
    ReleaseDeclarationRequest(&request);
}

/* One annotation of the routine's header (before or after its result type): each attribute
 * is read (an unknown name gives 1101), asked whether a routine may carry it (1102 and the
 * others for those that may not), and, when all may, kept with the routine's attributes, which
 * the unit carries in its descriptor block. */
void DeclareRoutineAnnotation(CXCompileSession *pSession, CNod *pAnnotation)
{
    if (!bPresent(pAnnotation))
        return;
    CXAttributeSet *pSet = nullptr;
    int nPosition = -1;
    const int bParsed = pSession->ParseAttributeNode(&pSet, &nPosition, nullptr, pAnnotation);
    if (bParsed && pSet) {
        CXSessionAttributeReporter reporter(pSession);
        if (pSet->CheckForRoutine(&pSession->DeclaredResultType, &reporter, NodePosition(pAnnotation)) &&
            !MoveAttributeEntries(&pSession->RoutineAttributes, pSet->Holder()))
            CodeGen_Fail("no memory for the routine's attributes");
    }
    delete pSet;
}

/* The modifiers before the routine's name (PUBLIC, PRIVATE, GLOBAL, LOCAL, VIRTUAL...): a
 * routine compiled on its own belongs to no class or project whose access or overriding they
 * could set, and the unit has no place for them, so they would vanish from it.  The first is
 * refused naming its keyword; the expected-error note among them is the parser's. */
void RefuseRoutineModifiers(CXCompileSession *pSession, const CNod *pModifiers)
{
    for (const CNod *pLink = pModifiers; pLink; pLink = pLink->pChild2) {
        const CLeaf *pLeaf = pLink->pChild1 ? pLink->pChild1->pLeaf : nullptr;
        if (!pLeaf)
            continue;
        if (pLeaf->dwKind == tok::PP_EXPECTED_COMPILATION_ERROR)
            continue;
        RefuseKeyword(pSession, pLeaf);
        return;
    }
}

} // namespace

DWORD EmitParameterDefault(CXCompileSession *pSession, int nLocalIndex, CNod *pDefaultNode)
{
    if (!bPresent(pDefaultNode))
        return 0;
    EmitCodeByte(&pSession->pHostContext, OP_SKIP_DEFAULT);
    CXJumpList skip;
    if (!AddJumpPlaceholder(pSession, &skip))
        return 0;
    CompileExpression(pSession, pDefaultNode, 0);
    EmitCodeByte(&pSession->pHostContext, OP_STORE_PARAM_DEFAULT);
    EmitCodeWord(&pSession->pHostContext, WORD(nLocalIndex));
    PatchJumpList(pSession, &skip);
    return gpCodeBuffer->nUsed;
}

int DeclareParameter(CXCompileSession *pSession, int, const CLeaf *pNameLeaf, CNod *pTypeNode, CNod *pModifierNode,
                     CNod *pDefaultNode)
{
    if (pSession->RoutineKindByte & ROUTINE_KIND_UNIT_PARAMETERS)
        pSession->nMode2Count = pSession->nMode2CountSaved;
    BYTE bFlags = ParameterFlags(pSession, pModifierNode);

    CXTypeDesc type = {0, 0};
    CXAttributeSet *pSet = nullptr;
    STDeclarationWord word = {0, -1};
    ParameterType(pSession, pNameLeaf, pTypeNode, pDefaultNode ? pDefaultNode->pChild2 : nullptr, &type, &pSet, &word);

    CNod *pDefault = pDefaultNode && bPresent(pDefaultNode->pChild1) ? pDefaultNode->pChild1 : nullptr;
    if (pDefault) {
        bFlags |= PARAMETER_FLAG_DEFAULT;
        ++pSession->nDefaultCount;
        pSession->EvaluateExpression(pDefault);
    }

    const bool bUnit = (pSession->RoutineKindByte & ROUTINE_KIND_UNIT_PARAMETERS) != 0;
    CXVariableSymbol *pSymbol =
        bUnit ? DeclareUnitVariable(pSession, pNameLeaf, &type) : DeclareRoutineVariable(pSession, pNameLeaf, &type, &word);
    if (pSymbol) {
        pSymbol->bMode = bFlags;
        AttributeList_Transfer(&pSymbol->Attributes, pSet);
        const DWORD nEnd = EmitParameterDefault(pSession, pSymbol->nIndex, pDefault);
        STParameterRecord record = {bFlags, DWORD(pSession->RoutineKindByte & ROUTINE_KIND_UNIT_PARAMETERS),
                                    DWORD(pSymbol->nIndex), nEnd ? nEnd - pSession->nCodeLengthSlot - 5 : 0};
        if (!pSession->ParameterRecords.Append(&record))
            CodeGen_Fail("no memory for a parameter record");
    }
    delete pSet;
    CXTypeDesc::Release(&type);
    return pDefault ? 1 : 0;
}

void DeclareParameterList(CXCompileSession *pSession, int nFirstIndex, CNod *pLink, int bSeenDefault)
{
    int nIndex = nFirstIndex;
    for (; pLink && pLink->pChild1; pLink = pLink->pChild2, ++nIndex) {
        CNod *pParameter = pLink->pChild1;
        if (bVariadicTail(pParameter)) {
            const bool bLast = !pLink->pChild2 || !pLink->pChild2->pChild1;
            if (bLast)
                pSession->RoutineKindByte = BYTE(pSession->RoutineKindByte | ROUTINE_KIND_VARIADIC);
            else
                pSession->ReportError(MSG_VARIADIC_NOT_LAST, POSITION_FORM_FULL,
                                      NodePosition(pParameter->pChild3->pChild1));
            return;
        }
        const CLeaf *pNameLeaf = NodePosition(pParameter->pChild1);
        CNod *pTypeNode = bPresent(pParameter->pChild2) ? pParameter->pChild2 : nullptr;
        if (DeclareParameter(pSession, nIndex, pNameLeaf, pTypeNode, pParameter->pChild3, pParameter->pChild4)) {
            bSeenDefault = 1;
        } else if (bSeenDefault) {
            pSession->ReportError(MSG_PARAMETER_WITHOUT_DEFAULT, POSITION_FORM_FULL, pNameLeaf);
        }
        if (pSession->bUnitFailed())
            return;
    }
}

void DeclareRoutineSignature(CXCompileSession *pSession, CNod *pRoutineNode)
{
    if (!pRoutineNode || !pRoutineNode->pChild1)
        return;
    pSession->nParameterCount = 0;
    pSession->nDefaultCount = 0;
    pSession->nMode2Count = 0;
    pSession->nMode2CountSaved = 0;
    pSession->ParameterRecords.Empty();
    RefuseRoutineModifiers(pSession, pRoutineNode->pChild1);
    CNod *pFirst = pRoutineNode->pChild3;
    for (CNod *pLink = pFirst; pLink && pLink->pChild1; pLink = pLink->pChild2)
        if (!bVariadicTail(pLink->pChild1))
            ++pSession->nParameterCount;
    DeclareParameterList(pSession, 0, pFirst, 0);
    DeclareResultType(pSession, pRoutineNode);
    if (CNod *pResultPart = pRoutineNode->pChild4) {
        DeclareRoutineAnnotation(pSession, pResultPart->pChild1);
        DeclareRoutineAnnotation(pSession, pResultPart->pChild3);
    }
}
