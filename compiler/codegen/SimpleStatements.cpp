/*
 * Simple statements that need no path written: STOP with a condition (375), the declarations
 * typed by their value ("soit x = 5", 4142 and 4143), "libérer" (314) and the attribute
 * statement opened by "<" (289).
 *
 * A declaration typed by a dynamic array's value gets its own copy of the array information
 * before the local-array flag is set: the value's type shares that information, and a
 * descriptor's information is not changed once a descriptor holds it.
 */
#include "codegen/SimpleStatements.h"

#include "analysis/DeclarationType.h"
#include "analysis/PathComponent.h"
#include "session/TypeInfo.h"
#include "analysis/VariableSymbol.h"
#include "session/CodeBufferOps.h"
#include "session/CompileSession.h"
#include "codegen/ExpressionCompiler.h"
#include "session/JumpList.h"
#include "analysis/NodeCandidates.h"
#include "codegen/Opcodes.h"
#include "codegen/PathFinalForms.h"
#include "codegen/VariableDeclarations.h"
#include "frontend/TokenCodes.h"

#include <new>

namespace {

enum : DWORD {
    MSG_NOT_AN_OBJECT = 130,
    MSG_DYNAMIC_VALUE_DECLARATION = 501,
    MSG_UNSUPPORTED_VALUE_TYPE = 502,
    MSG_STOP_CONDITION = 523,
    MSG_NO_ATTRIBUTE_OWNER = 1109,
    OP_DELETE_OBJECT = 63,
    /* Operation bytes of the value declarations: form 1, form 0; unit forms add 128. */
    VALUE_DECLARATION_FORM1 = 4,
    VALUE_DECLARATION_FORM0 = 5,
};

const CLeaf *LeafOf(const CNod *pNode)
{
    return NodePosition(pNode);
}

void EmitByte(CXCompileSession *pSession, BYTE b)
{
    EmitCodeByte(&pSession->pHostContext, b);
}

/* A copy of an array information that the new descriptor alone holds. */
CXArrayTypeInfo *CopyArrayInfo(const CXArrayTypeInfo *pSource)
{
    // The allocation does not throw: null goes back to the caller, which fails the unit.
    CXArrayTypeInfo *pCopy = new (std::nothrow) CXArrayTypeInfo;
    if (!pCopy)
        return nullptr;
    pCopy->SetElementType(&pSource->ElementType);
    pCopy->nDimensions = pSource->nDimensions;
    // The second bound keeps the loop inside the fixed dimension tables, whatever count the source
    // carries.
    for (DWORD i = 0; i < pSource->nDimensions && i < DWORD(ARRAY_MAX_DIMENSIONS); ++i) {
        pCopy->anDimension[i] = pSource->anDimension[i];
        pCopy->apDimensionExpr[i] = pSource->apDimensionExpr[i];
    }
    pCopy->dwFlags = pSource->dwFlags;
    pCopy->Attributes.CopyFrom(&pSource->Attributes);
    return pCopy;
}

/* The declared type of a value's type (t without the 0x100 bit); false after a message. */
bool DeclaredTypeOfValue(CXCompileSession *pSession, int nForm, const CXTypeDesc *pValue, CXTypeDesc *pDeclared,
                         const CLeaf *pPosition)
{
    const WORD t = pValue->wKind & TYPEKIND_MASK;
    const bool bAnsi = pSession->IsAnsiStringMode() != 0;
    switch (t) {
    // The declared variable may be of another kind than its value: a value of kind 3 declares a
    // variable of kind 8, as does one of kind 8 itself further down.
    case 2: case 3: case 6: case 7:
        SetPlainType(pDeclared, 8);
        return true;
    case 16: case 110:
        SetPlainType(pDeclared, 16);
        return true;
    case 18: case 19: case 21: case 22: case 23:
        SetPlainType(pDeclared, 19);
        return true;
    case 28:
        SetPlainType(pDeclared, 28);
        return true;
    // These values do not settle the variable's type: it is declared undetermined, which is no
    // error here, so no message is given.
    case 31: case 50: case 73: case DT_DYNAMIC_OBJECT:
        SetPlainType(pDeclared, TYPEKIND_UNDETERMINED);
        return true;
    // Copied whole, because a plain type set from the kind alone would lose whatever else the
    // value's descriptor holds.
    case 36: case 37: case 62: case 111: case 113: case 133: case 135: case 136: case DT_AUTOMATION_DYNAMIC:
        CXTypeDesc::Copy(pDeclared, pValue);
        return true;
    case 1: case 4: case 5: case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 17:
    case 24: case 25: case 26: case 27: case 61: case 65: case 81: case 128: case 129:
        SetPlainType(pDeclared, t);
        return true;
    // The session's string mode decides here: the same value declares kind 19 in ANSI mode and
    // kind 16 otherwise.
    case 75: case 121: case 122: case 126: case 127: case 130: case 131:
        SetPlainType(pDeclared, bAnsi ? 19 : 16);
        return true;
    case 72: case 137: case 4168: case 4233:
        // Only form 0 may declare from these values. Form 1 gets the message and an undetermined
        // type, while form 0 keeps the value's type less its dynamic bit.
        if (nForm == 1) {
            pSession->ReportError(MSG_DYNAMIC_VALUE_DECLARATION, POSITION_FORM_FULL, pPosition);
            SetUndetermined(pDeclared);
            return false;
        }
        CXTypeDesc::Copy(pDeclared, pValue);
        pDeclared->wKind = WORD(pDeclared->wKind & ~DT_DYNAMIC_BIT);
        return true;
    // Unlike the group above, these are accepted in both forms.
    case 4207: case DT_DYNAMIC_STRUCTURE: case 4133:
        CXTypeDesc::Copy(pDeclared, pValue);
        pDeclared->wKind = WORD(pDeclared->wKind & ~DT_DYNAMIC_BIT);
        return true;
    case DT_DYNAMIC_ARRAY: {
        const auto *pSource = static_cast<const CXArrayTypeInfo *>(pValue->pPayload());
        // An array value without information still gets a fresh one, so that the local flag below
        // has a place to be set.
        CXArrayTypeInfo *pCopy = pSource ? CopyArrayInfo(pSource) : new (std::nothrow) CXArrayTypeInfo;
        if (!pCopy) {
            CodeGen_Fail("no memory for an array type");
            return false;
        }
        pCopy->dwFlags |= ARRAY_FLAG_LOCAL;
        SetPlainType(pDeclared, DT_DYNAMIC_ARRAY);
        CXTypeDesc::Assign(pDeclared, pCopy);
        return true;
    }
    // Kind 0 ends here too, which is how a value whose type was cleared by the caller gets its
    // message. The type is left undetermined rather than unset, since the caller ignores the
    // result and goes on to declare the name with it.
    default:
        pSession->ReportError(MSG_UNSUPPORTED_VALUE_TYPE, POSITION_FORM_FULL, pPosition);
        SetUndetermined(pDeclared);
        return false;
    }
}

// Component kinds whose value cannot type a declaration: CompileValueDeclaration clears the
// value's type to 0 for them, and DeclaredTypeOfValue then refuses it.
bool bTypeComponent(DWORD dwKind)
{
    return dwKind == 71 || dwKind == 135 || dwKind == 148 || dwKind == 182;
}

// Expects a kind already masked with TYPEKIND_MASK, as the list holds no variants with the masked
// bits.
bool bDeletableKind(WORD wKind)
{
    switch (wKind) {
    case 37: case 50: case 72: case 111: case 137: case 4128: case 4130: case 4132: case 4133: case 4168: case 4207:
    case 4233: case 16419: case 16421:
        return true;
    default:
        return false;
    }
}

} // namespace

/* statement := "soit" name "=" value | "soit" name "<-" value  (4142 form 1, 4143 form 0) */
void CompileValueDeclaration(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    const int nForm = TypeNodeKind(pStatement) == tok::LET_ASSIGN ? 1 : 0;
    CNod *pName = pStatement->pChild2;
    CNod *pValue = pStatement->pChild3;
    const CLeaf *pPosition = LeafOf(pStatement);
    CXTypeDesc value = {0, 0};
    DWORD dwKind = 0;
    // Typing comes first, as the declared type is derived from it. Both the typing and the code of
    // the value precede the declaration of the name, so in "soit x = x + 1" the x on the right
    // cannot be the new variable.
    pSession->EvaluateExpression(pValue, &value, nullptr, &dwKind, 0);
    if (bTypeComponent(dwKind))
        SetPlainType(&value, 0);
    CXTypeDesc declared = {0, 0};
    DeclaredTypeOfValue(pSession, nForm, &value, &declared, pPosition);
    CXTypeDesc::Release(&value);
    CompileExpression(pSession, pValue, 0);
    const CLeaf *pNameLeaf = pName ? LeafOf(pName) : nullptr;
    // The value's code has already been emitted at this point; only the declaration is given up,
    // and the declared type must be released on this path as well.
    if (!pNameLeaf || !pNameLeaf->pszText || !pNameLeaf->pszText[0]) {
        CXTypeDesc::Release(&declared);
        pSession->EmptyNameHook();
        return;
    }
    CXVariableSymbol *pSymbol = nullptr;
    BYTE bOperation = nForm == 1 ? VALUE_DECLARATION_FORM1 : VALUE_DECLARATION_FORM0;
    // The section statements (GLOBAL, LOCAL) set this flag, so the same declaration makes a
    // routine variable or a unit variable according to the section it stands in.
    if (pSession->SectionIsLocal) {
        pSymbol = DeclareRoutineVariable(pSession, pNameLeaf, &declared);
    } else {
        pSymbol = DeclareUnitVariable(pSession, pNameLeaf, &declared);
        // The unit form sets the top bit of the operation byte: 4 becomes 132 and 5 becomes 133.
        bOperation = BYTE(bOperation | 128);
    }
    // Released before the symbol is tested, so that both ways out give the type back.
    CXTypeDesc::Release(&declared);
    if (!pSymbol)
        return;
    // The value's code stands just before this instruction. In a local section "soit x = 5" ends
    // with the opcode, the byte 4 and the variable's index as a word.
    EmitByte(pSession, OP_CREATE_VARIABLE);
    EmitByte(pSession, bOperation);
    EmitCodeWord(&pSession->pHostContext, WORD(pSymbol->nIndex));
}

/* statement := "STOP" "SI" condition  (375): 240 1 skip; condition; 240 2; skip lands here */
void CompileConditionalStop(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    CNod *pCondition = pStatement->pChild2;
    EmitByte(pSession, OP_STOP);
    EmitByte(pSession, STOP_CONDITIONAL);
    CXJumpList skip;
    // The skip distance is not known until the condition is compiled, so a placeholder stands
    // right after the first two bytes and is patched at the end.
    if (!AddJumpPlaceholder(pSession, &skip))
        return;
    CXTypeDesc type = {0, 0};
    WORD wType = 0;
    pSession->EvaluateExpression(pCondition, &type, &wType, nullptr, 0);
    CXTypeDesc::Release(&type);
    CompileExpression(pSession, pCondition, 0);
    // Only the low byte counts. Kinds 1 to 15 pass, as do 31, 73 and the undetermined kind; 0 and
    // other kinds from 16 up are refused. For example, 0x108 gives 8 and passes, while 16 gets the
    // message.
    const WORD wLow = wType & 0xFF;
    if ((wLow == 0 || wLow >= 16) && wLow != 31 && wLow != 73 && wLow != TYPEKIND_UNDETERMINED) {
        pSession->ReportError(MSG_STOP_CONDITION, POSITION_FORM_FULL, LeafOf(pCondition));
        // The jump is patched on the refusal path too, so that no placeholder stays unfilled in
        // the code.
        PatchJumpList(pSession, &skip);
        return;
    }
    EmitByte(pSession, OP_STOP);
    EmitByte(pSession, STOP_AFTER_CONDITION);
    PatchJumpList(pSession, &skip);
}

/* statement := "libérer" object  (314) */
void CompileDeleteStatement(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    CNod *pObject = pStatement->pChild2;
    // One pair of parentheses around the object is looked through; the messages still point at the
    // object as written.
    CNod *pPath = TypeNodeKind(pObject) == tok::LPAREN ? pObject->pChild2 : pObject;
    CNod *pElement = TypeNodeKind(pPath) == tok::OPERAND ? pPath->pChild2 : nullptr;
    if (TypeNodeKind(pElement) != tok::PATH_ELEMENT) {
        pSession->ReportError(MSG_NOT_AN_OBJECT, POSITION_FORM_FULL, LeafOf(pObject));
        return;
    }
    CXTypeDesc type = {0, 0};
    // Typing has to come before the candidate list is read below, since it is typing that leaves
    // those lists on the nodes.
    pSession->TypePathElement(pElement, &type, nullptr, nullptr, 0);
    const WORD wKind = type.wKind & TYPEKIND_MASK;
    CXTypeDesc::Release(&type);
    if (!bDeletableKind(wKind)) {
        pSession->ReportError(MSG_NOT_AN_OBJECT, POSITION_FORM_FULL, LeafOf(pObject));
        return;
    }
    CXPathComponentList *pList = pElement->pChild2 ? AttachedCandidateList(pElement->pChild2) : nullptr;
    // The path's value is emitted ahead of the delete opcode, which carries no operand of its own
    // to name the object.
    if (pList && pList->Current())
        EmitPathValue(pSession, pList, 1);
    EmitByte(pSession, OP_DELETE_OBJECT);
}

/* statement := "<" attributes ">"  (289): attributes of the element or of the statement's owner */
void CompileAttributeStatement(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    CNod *pTarget = pStatement->pChild2;
    /* The owners are set by the compile host; a session of this system starts without them. */
    void *pOwner = TypeNodeKind(pTarget) == tok::LESS ? pSession->StatementAttributeOwner : nullptr;
    // The dispatch clears the owner after each statement, so one set for an earlier statement
    // cannot be taken here. The message stands at the child when there is one, otherwise at the
    // statement.
    if (!pOwner) {
        pSession->ReportError(MSG_NO_ATTRIBUTE_OWNER, POSITION_FORM_FULL, LeafOf(pTarget ? pTarget : pStatement));
        return;
    }
    // With an owner the unit is failed, so the attributes are not dropped silently from a
    // compilation that looks successful.
    CodeGen_Fail("attribute statement for an owner of the compile host", CODEGEN_FAIL_NO_FORM);
}
