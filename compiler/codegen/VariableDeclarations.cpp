/*
 * Variable declarations among the statements (see VariableDeclarations.h).
 *
 * The frame size is a u32 sum of type sizes that may each reach 2147483392: a sum past the u32
 * range fails the unit instead of wrapping, so that no frame smaller than its variables is ever
 * written.  Initial values go through the assignment generator once the variables exist: the
 * last name is created without construction and then assigned.
 */
#include "codegen/VariableDeclarations.h"

#include "analysis/AttributeParser.h"
#include "analysis/DeclarationType.h"
#include "analysis/HostClassRecord.h"
#include "session/IdentifierKey.h"
#include "analysis/MemberResolution.h"
#include "session/NameTable.h"
#include "session/SymbolEntry.h"
#include "analysis/TreeAccess.h"
#include "session/TypeInfo.h"
#include "analysis/VariableSymbol.h"
#include "analysis/TreeShape.h"
#include "codegen/Assignments.h"
#include "codegen/CallEmission.h"
#include "session/CompiledUnit.h"
#include "session/CodeBufferOps.h"
#include "session/CompileSession.h"
#include "codegen/ExpressionCompiler.h"
#include "codegen/Opcodes.h"
#include "analysis/AttributeGlue.h"
#include "frontend/CompileContext.h"
#include "frontend/ElementKindPhrases.h"
#include "frontend/KeywordTables.h"
#include "frontend/TokenCodes.h"

#include "TextCore.h"
#include "VmValue.h"
#include "WideBuffer.h"

#include <cstdlib>
#include <new>

namespace {

enum : DWORD {
    MSG_NAME_CONFLICT = 126,
    MSG_NAMED_LIKE_CLASS = 151,
    MSG_UNIT_VARIABLE_IN_CONDITIONAL = 136,
    /* The bit of the routine's kind byte that a variadic tail sets. */
    ROUTINE_KIND_VARIADIC = 4,
    /* The request flags of a declaration's analysis. */
    DECLARATION_REQUEST_FLAGS = 64,
    /* Storage bytes of the creation instruction (unit variables add 128). */
    STORAGE_PLAIN = 1,
    STORAGE_CONSTRUCTED = 2,
    STORAGE_DIMENSIONS = 3,
    STORAGE_UNCONSTRUCTED = 6,
    STORAGE_UNIT = 128,
    PERMISSION_COLUMNS = 14,
    PERMISSION_CONFLICT = 3,
    /* The keyword code of the word Null. */
    KEYWORD_NULL = 70,
};

/* Permission rows: 0 a visible name, 11 the name of a compiled unit (columns 0 to 13). */
const BYTE gabPermissionVisible[PERMISSION_COLUMNS] = {3, 3, 3, 3, 3, 0, 0, 1, 1, 1, 1, 1, 1, 1};
const BYTE gabPermissionUnit[PERMISSION_COLUMNS] = {1, 1, 1, 1, 1, 1, 1, 3, 3, 3, 3, 3, 3, 3};

void EmitByte(CXCompileSession *pSession, BYTE b)
{
    EmitCodeByte(&pSession->pHostContext, b);
}

void EmitWord(CXCompileSession *pSession, WORD w)
{
    EmitCodeWord(&pSession->pHostContext, w);
}

bool bObjectLike(WORD wKind)
{
    const WORD w = wKind & TYPEKIND_MASK;
    return w == DT_CLASS || w == DT_HOST_ELEMENT || w == DT_HOST_CLASS || w == DT_OBJECT_137;
}

/* The storage byte of a routine or unit variable. */
BYTE Storage(const CXCompileSession *pSession, BYTE bRoutine)
{
    return pSession->SectionIsLocal ? bRoutine : BYTE(bRoutine | STORAGE_UNIT);
}

void EmitCreate(CXCompileSession *pSession, BYTE bStorage, int nIndex)
{
    EmitByte(pSession, OP_CREATE_VARIABLE);
    EmitByte(pSession, Storage(pSession, bStorage));
    EmitWord(pSession, WORD(nIndex));
}

/* An array with dimension expressions: each compiled by value (a dimension without one is the
 * constant 0), then 84 3 index count; without dimensions 84 1 index. */
void EmitArrayCreation(CXCompileSession *pSession, const CXArrayTypeInfo *pInfo, int nIndex)
{
    if (!pInfo || pInfo->nDimensions == 0) {
        EmitCreate(pSession, STORAGE_PLAIN, nIndex);
        return;
    }
    for (DWORD i = 0; i < pInfo->nDimensions; ++i) {
        CNod *pExpression = static_cast<CNod *>(pInfo->apDimensionExpr[i]);
        if (pExpression) {
            EvaluateAndCompileExpression(pSession, pExpression, 0);
            continue;
        }
        EmitByte(pSession, OP_INT32);
        CodeBuffer_EmitU32(gpCodeBuffer, 0);
    }
    EmitCreate(pSession, STORAGE_DIMENSIONS, nIndex);
    EmitByte(pSession, BYTE(pInfo->nDimensions));
}

/* An associative array: key type, fourth parameter, default value and options, each an
 * expression compiled or "nothing" (a constant given in the declaration is in the type). */
void EmitAssociativeCreation(CXCompileSession *pSession, const CXAssociativeTypeInfo *pInfo, int nIndex)
{
    void *const apExpressions[4] = {pInfo ? pInfo->pKeyTypeExpr : nullptr, pInfo ? pInfo->pFourthExpr : nullptr,
                                    pInfo ? pInfo->pDefaultExpr : nullptr, pInfo ? pInfo->pOptionsExpr : nullptr};
    for (void *pExpression : apExpressions) {
        if (pExpression)
            EvaluateAndCompileExpression(pSession, static_cast<CNod *>(pExpression), 0);
        else
            EmitByte(pSession, OP_NOTHING);
    }
    EmitByte(pSession, OP_EXT);
    EmitByte(pSession, pSession->SectionIsLocal ? EXT_CREATE_ASSOCIATIVE_ROUTINE : EXT_CREATE_ASSOCIATIVE_UNIT);
    EmitWord(pSession, WORD(nIndex));
}

/* A text constant kept as the variable's text (a copy: the constant belongs to the tree). */
void KeepConstantText(CXVariableSymbol *pSymbol, CAny *pConstant)
{
    CXVmValue copy;
    CXVmValue::Init(&copy);
    CXVmValue::Assign(&copy, static_cast<CXVmValue *>(&pConstant->stValue));
    const WCHAR *psz = nullptr;
    if (CXVmValue::GetWideTextConverted(&copy, &psz, 0) == 0 && psz) {
        free(pSymbol->pszSecondText);
        pSymbol->pszSecondText = pszDuplicate(psz);
    }
    CXVmValue::Clear(&copy);
}

/* The construction arguments of an object: their descriptors, then the call frame (0B, the
 * arguments, their count), which the creation instruction takes. */
void EmitConstructionArguments(CXCompileSession *pSession, CNod *pArguments)
{
    EmitDescribedCallArguments(pSession, bAbsent(pArguments) ? nullptr : pArguments);
}

/* An Automation object: the expression naming its class (kept as the variable's text when it is
 * a text constant), then 27 and the storage byte (0 routine, 1 unit) and the index. */
void EmitAutomationCreation(CXCompileSession *pSession, CXVariableSymbol *pSymbol, int nIndex)
{
    CNod *pExpression = reinterpret_cast<CNod *>(pSymbol->Type.payload);
    if (pExpression) {
        WORD wType = 0;
        CAny *pConstant = pSession->EvaluateExpression(pExpression, nullptr, &wType, nullptr, 0);
        const WORD wLow = wType & TYPEKIND_MASK;
        if (pConstant && (wLow == 81 || wLow == 16 || wLow == 20 || wLow == 110))
            KeepConstantText(pSymbol, pConstant);
        CompileExpression(pSession, pExpression, 0);
    }
    EmitByte(pSession, OP_ITEM);
    EmitByte(pSession, pSession->SectionIsLocal ? ITEM_CREATE_ROUTINE : ITEM_CREATE_UNIT);
    EmitWord(pSession, WORD(nIndex));
}

/* An instance of a class: with a constructor, its arguments and 84 2; a class without one is
 * made by the machine with no code at all; a class of which no unit is known, 84 1. */
void EmitClassCreation(CXCompileSession *pSession, CXVariableSymbol *pSymbol, CNod *pArguments, int nIndex)
{
    CXCompiledUnit *pUnit = UnitOfType(&pSymbol->Type);
    if (!pUnit) {
        EmitCreate(pSession, STORAGE_PLAIN, nIndex);
        return;
    }
    if (!pUnit->pConstructor)
        return;
    EmitConstructionArguments(pSession, pArguments);
    EmitCreate(pSession, STORAGE_CONSTRUCTED, nIndex);
}

/* The creation code of a new variable by its type kind. */
void EmitCreationCode(CXCompileSession *pSession, CXVariableSymbol *pSymbol, CNod *pArguments, bool bConstruct)
{
    const WORD wKind = pSymbol->Type.wKind & TYPEKIND_MASK;
    const int nIndex = pSymbol->nIndex;
    if ((wKind == DT_CLASS || wKind == DT_HOST_CLASS) && !bConstruct) {
        EmitCreate(pSession, STORAGE_UNCONSTRUCTED, nIndex);
        return;
    }
    switch (wKind) {
    case DT_AUTOMATION:
        EmitAutomationCreation(pSession, pSymbol, nIndex);
        return;
    case DT_CLASS:
        EmitClassCreation(pSession, pSymbol, pArguments, nIndex);
        return;
    case DT_HOST_CLASS:
        /* An object of the host: its constructor's frame, then 106 and the storage byte (1
         * routine, 0 unit). */
        EmitConstructionArguments(pSession, pArguments);
        EmitByte(pSession, OP_CLASS);
        EmitByte(pSession, pSession->SectionIsLocal ? 1 : 0);
        EmitWord(pSession, WORD(nIndex));
        return;
    case DT_ASSOCIATIVE:
        EmitAssociativeCreation(pSession, static_cast<const CXAssociativeTypeInfo *>(pSymbol->Type.pPayload()), nIndex);
        return;
    case DT_DYNAMIC_ARRAY:
        EmitArrayCreation(pSession, static_cast<const CXArrayTypeInfo *>(pSymbol->Type.pPayload()), nIndex);
        return;
    default:
        EmitCreate(pSession, STORAGE_PLAIN, nIndex);
        return;
    }
}

/* The class-member check: the host decides whether it applies to the name; when it does, a
 * variable of an object type named like its own class (any of the class's three names) is
 * refused with message 151. */
int CheckClassMember(CXCompileSession *pSession, const WCHAR *pszName, const CXTypeDesc *pType, const CLeaf *pPosition)
{
    IXCompileHost *pHost = pSession->pContext ? pSession->pContext->m_pHost : nullptr;
    if (!pHost)
        return 1;
    const WORD *pawPosition = pPosition ? &pPosition->wFirstLine : nullptr;
    if (!pHost->CheckClassMember(pszName, pType, pawPosition))
        return 1;
    if ((pType->wKind & TYPEKIND_MASK) != DT_HOST_CLASS || !bNamedLikeHostClass(pType, pszName))
        return 1;
    pSession->ReportError(MSG_NAMED_LIKE_CLASS, POSITION_FORM_FULL, pPosition, pszName, pszName);
    return 0;
}

/* The symbol's attributes come from the declaration's set. */
void MoveAttributes(CXVariableSymbol *pSymbol, CXAttributeSet *pSet)
{
    if (pSet)
        MoveAttributeEntries(&pSymbol->Attributes, pSet->Holder());
}

const WCHAR *LeafText(const CLeaf *pLeaf)
{
    return pLeaf && pLeaf->pszText ? pLeaf->pszText : u"";
}

/* The elements whose unit variables the machine keeps itself: a declaration there only checks
 * the name (data elements, 25 and 105, under their own column). */
bool bElementKeepsUnitVariablesOut(DWORD dwElement)
{
    switch (dwElement) {
    case 25: case 43: case 91: case 105: case 139: case 145: case 171: case 187: case 193: case 209: case 225:
        return true;
    default:
        return false;
    }
}

} // namespace

/* A unit variable of such an element: the name checked, refused inside a #IF block (136), the
 * class-member check; when the name passes, name resolution and path emission learn that the
 * element has variables of its own. */
static void CheckElementVariable(CXCompileSession *pSession, CXIdentifierKey *pKey, DWORD dwElement, const CXTypeDesc *pType,
                          const CLeaf *pName)
{
    const bool bData = dwElement == 25 || dwElement == 105;
    const int bNameFree = CheckDeclaredName(pSession, pKey, bData ? 2 : 1,
                                            bData ? DECLARED_UNIT_VARIABLE_OWN : DECLARED_UNIT_VARIABLE, pName);
    if (pSession->pContext && pSession->pContext->m_dwConditionalTag != 0)
        pSession->ReportError(MSG_UNIT_VARIABLE_IN_CONDITIONAL, POSITION_FORM_FULL, pName);
    const int bMemberFree = CheckClassMember(pSession, pKey->Text(), pType, pName);
    if (bNameFree && bMemberFree)
        pSession->bElementVariables = 1;
}

int CheckDeclaredName(CXCompileSession *pSession, CXIdentifierKey *pKey, DWORD dwColumn, DWORD dwNewKind,
                      const CLeaf *pPosition)
{
    if (dwColumn >= PERMISSION_COLUMNS)
        return 0;
    CXCompileContext *pContext = pSession->pContext;
    const DWORD dwMask = pContext ? pContext->m_dwConditionalTag : 0;
    DWORD dwExisting = 0;
    const BYTE *pRow = nullptr;
    if (CXNameEntry *pEntry = FindNameInScope(static_cast<CXNameTable *>(pSession->pNameTable), dwMask, pKey,
                                              int(pSession->nCurrentLine), SCOPE_MODE_VISIBLE)) {
        dwExisting = pEntry->dwKind;
        pRow = gabPermissionVisible;
    } else if (pContext && FindUnitByName(&pContext->m_aUnits, pKey)) {
        dwExisting = DECLARED_UNIT;
        pRow = gabPermissionUnit;
    } else {
        return 1;
    }
    if (pRow[dwColumn] != PERMISSION_CONFLICT)
        return 1;
    if (dwNewKind == DECLARED_NAME && dwExisting == DECLARED_NAME)
        return 0;
    CXWideBuffer newPhrase, existingPhrase;
    ElementKindPhraseDefinite(dwNewKind, &newPhrase, FALSE);
    ElementKindPhraseIndefinite(dwExisting, &existingPhrase, FALSE);
    pSession->ReportError(MSG_NAME_CONFLICT, POSITION_FORM_FULL, pPosition, pKey->Text() ? pKey->Text() : u"",
                          newPhrase.Text() ? newPhrase.Text() : u"", existingPhrase.Text() ? existingPhrase.Text() : u"");
    return 0;
}

CXVariableSymbol *DeclareRoutineVariable(CXCompileSession *pSession, const CLeaf *pName, const CXTypeDesc *pType,
                                         const STDeclarationWord *pWord)
{
    CXIdentifierKey key(LeafText(pName));
    if (!CheckDeclaredName(pSession, &key, 0, DECLARED_ROUTINE_VARIABLE, pName) ||
        !CheckClassMember(pSession, key.Text(), pType, pName))
        return nullptr;
    const DWORD nSize = CXTypeDesc::Size(pType);
    if (pSession->nFrameSize > 0xFFFFFFFFu - nSize) {
        CodeGen_Fail("the frame of the routine outgrows 32 bits", CODEGEN_FAIL_TOO_LARGE);
        return nullptr;
    }
    CXVariableSymbol *pSymbol = new (std::nothrow) CXVariableSymbol(key.Text(), pType, 0);
    if (!pSymbol || !pSymbol->bValid()) {
        delete pSymbol;
        CodeGen_Fail("no memory for a variable");
        return nullptr;
    }
    pSymbol->nIndex = pSession->RoutineVariables.GetCount();
    if (pWord) {
        pSymbol->dwDeclarationForm = pWord->dwForm;
        pSymbol->nDeclarationPosition = pWord->nPosition;
    }
    if (pSession->KeepsDebugRecords()) {
        pSymbol->SetScopeLines(int(pSession->nCurrentLine), pSession->BlockEndLine);
        pSymbol->dwPlatformMask = pSession->pContext ? pSession->pContext->m_dwConditionalTag : 0;
    }
    if (!pSession->pContext || !AddSymbolEntry(pSession->pContext, pSymbol, DECLARED_ROUTINE_VARIABLE, &key)) {
        CodeGen_Fail("no memory for a variable's symbol");
        return nullptr;
    }
    if (!pSession->RoutineVariables.AppendPtr(pSymbol)) {
        CodeGen_Fail("no memory for the frame list");
        return nullptr;
    }
    if (pSession->KeepsDebugRecords() && !pSession->BlockLocals.AppendPtr(pSymbol))
        CodeGen_Fail("no memory for the block's locals");
    pSession->nFrameSize += nSize;
    return pSymbol;
}

CXVariableSymbol *DeclareUnitVariable(CXCompileSession *pSession, const CLeaf *pName, const CXTypeDesc *pType)
{
    CXIdentifierKey key(LeafText(pName));
    const DWORD dwElement = pSession->RoutineKindByte & ~DWORD(ROUTINE_KIND_VARIADIC);
    if (bElementKeepsUnitVariablesOut(dwElement)) {
        CheckElementVariable(pSession, &key, dwElement, pType, pName);
        return nullptr;
    }
    if (!pSession->AcceptsUnitVariables())
        return nullptr;
    if (!CheckDeclaredName(pSession, &key, 1, DECLARED_UNIT_VARIABLE, pName) ||
        !CheckClassMember(pSession, key.Text(), pType, pName))
        return nullptr;
    CXVariableSymbol *pSymbol = new (std::nothrow) CXVariableSymbol(key.Text(), pType, 0);
    if (!pSymbol || !pSymbol->bValid()) {
        delete pSymbol;
        CodeGen_Fail("no memory for a variable");
        return nullptr;
    }
    pSymbol->nIndex = pSession->UnitVariables.GetCount();
    if (!pSession->UnitVariables.AppendPtr(pSymbol)) {
        delete pSymbol;
        CodeGen_Fail("no memory for the unit's variables");
        return nullptr;
    }
    return pSymbol;
}

namespace {

/* The declaration word of an analysed declaration: the position the analysis handed back under
 * the form after dwColumnForm, else the column after the type's leaf under dwColumnForm. */
STDeclarationWord DeclarationWordOf(const STDeclarationRequest &request, DWORD dwColumnForm)
{
    if (request.nPositionWord != -1)
        return {dwColumnForm + 1, request.nPositionWord};
    return {dwColumnForm, request.pPosition ? int(request.pPosition->wLastColumn) + 1 : -1};
}

/* One name: its type analysed, its variable declared and created.  Answers 1 for a created
 * variable of an object-like type. */
int DeclareOneName(CXCompileSession *pSession, CNod *pListNode, CNod *pPart, bool bConstruct)
{
    const CLeaf *pName = pListNode->pChild2 ? pListNode->pChild2->pLeaf : nullptr;
    CXTypeDesc type = {0, 0};
    STDeclarationRequest request;
    InitDeclarationRequest(&request, pPart->pChild1, &type, DECLARATION_REQUEST_FLAGS);
    request.pAttributeNode = pPart->pChild4 ? pPart->pChild4->pChild1 : nullptr;
    request.pNameLeaf = pName;
    if (AnalyseDeclaration(pSession, &request) != DECL_DONE) {
        ReleaseDeclarationRequest(&request);
        CXTypeDesc::Release(&type);
        return 0;
    }
    const STDeclarationWord word = DeclarationWordOf(request, DECLARATION_WORD_COLUMN);
    int nAnswer = 0;
    if (!pName || !pName->pszText || !pName->pszText[0]) {
        pSession->EmptyNameHook();
    } else {
        CXVariableSymbol *pSymbol = nullptr;
        if (pSession->SectionIsLocal == 1)
            pSymbol = DeclareRoutineVariable(pSession, pName, &type, &word);
        else if (pSession->SectionIsLocal == 0)
            pSymbol = DeclareUnitVariable(pSession, pName, &type);
        if (pSymbol) {
            MoveAttributes(pSymbol, request.pAttributes);
            pSymbol->bMode = 0;
            EmitCreationCode(pSession, pSymbol, request.pArgumentNode, bConstruct);
            nAnswer = bObjectLike(type.wKind) ? 1 : 0;
        }
    }
    ReleaseDeclarationRequest(&request);
    CXTypeDesc::Release(&type);
    return nAnswer;
}

bool bPresent(const CNod *pNode)
{
    return pNode && !bAbsent(pNode);
}

enum InitialValueMode { INITIAL_NONE, INITIAL_VALUE, INITIAL_NULL };

/* A value that is the bare word Null (keyword code 70). */
bool bBareNull(CXCompileSession *pSession, CNod *pValue)
{
    CNod *pName = pValue ? SimpleIdentifierOfPath(pValue) : nullptr;
    const CLeaf *pLeaf = pName ? NodePosition(pName) : nullptr;
    if (!pLeaf || !pLeaf->pszText || !pSession->pContext)
        return false;
    CXIdentifierKey key(pLeaf->pszText);
    const WCHAR *pszStored = nullptr;
    return KeywordTable_Lookup(pSession->pContext, &key, &pszStored) == KEYWORD_NULL;
}

InitialValueMode InitialValueModeOf(CXCompileSession *pSession, CNod *pFirstValue, CNod *pArrow)
{
    if (pArrow)
        return bBareNull(pSession, pArrow->pChild2) ? INITIAL_NULL : INITIAL_VALUE;
    if (pFirstValue)
        return bBareNull(pSession, pFirstValue) ? INITIAL_NULL : INITIAL_VALUE;
    return INITIAL_NONE;
}

} // namespace

/* declaration := name { "," name } "est" type [ "=" value | "<-" value ] */
void CompileLocalDeclarations(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    CNod *pNames = pStatement->pChild2;
    CNod *pPart = pStatement->pChild3;
    if (!pNames || !pPart)
        return;
    CNod *pFirstValue = bPresent(pPart->pChild2) ? pPart->pChild2 : nullptr;
    CNod *pArrow = bPresent(pPart->pChild3) ? pPart->pChild3 : nullptr;
    const InitialValueMode mode = InitialValueModeOf(pSession, pFirstValue, pArrow);
    CNod *pLastName = nullptr;
    int nLast = 0;
    for (CNod *pList = pNames; pList && pList->pChild1; pList = pList->pChild3) {
        const bool bLastName = !pList->pChild3 || !pList->pChild3->pChild1;
        nLast = DeclareOneName(pSession, pList, pPart, !(bLastName && mode != INITIAL_NONE));
        pLastName = pList;
        if (pSession->bUnitFailed())
            return;
    }
    /* An object given Null stays as its creation left it (84 6): nothing is assigned. */
    if (mode == INITIAL_NONE || !pLastName || (nLast == 1 && mode == INITIAL_NULL))
        return;
    if (pFirstValue)
        CompileAssignment(pSession, pLastName, pFirstValue, STORE_FLAG_INITIAL_VALUE);
    if (pArrow)
        CompileAssignArrow(pSession, pLastName, pArrow->pChild2,
                           pArrow->pChild1 ? pArrow->pChild1->pLeaf : NodePosition(pArrow));
}

/* declaration-list := { name }  (394): names that the data-source iteration accepts */
void CompileDeclarationItems(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    for (CNod *pItem = pStatement->pChild2; pItem && pItem->pChild1; pItem = pItem->pChild2) {
        const CLeaf *pName = pItem->pChild1->pLeaf ? pItem->pChild1->pLeaf
                                                   : (pItem->pChild1->pChild1 ? pItem->pChild1->pChild1->pLeaf : nullptr);
        if (!pName || !pName->pszText || !pName->pszText[0]) {
            pSession->EmptyNameHook();
            return;
        }
        CXIdentifierKey key(pName->pszText);
        if (!CheckDeclaredName(pSession, &key, 0, DECLARED_NAME, pName))
            continue;
        CXSymbolEntry *pSymbol = CXSymbolEntry::New(pName->pszText, nullptr, nullptr, DECLARED_NAME);
        if (!pSymbol || !pSession->pContext || !AddSymbolEntry(pSession->pContext, pSymbol, DECLARED_NAME, &key)) {
            CodeGen_Fail("no memory for a declared name");
            return;
        }
    }
}
