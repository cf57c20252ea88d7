/*
 * Structure types and composite variables (see StructureDeclarations.h).
 *
 * The two differ only in their name step: a structure refuses an empty name quietly and a member
 * of its own type (1066) before looking for a duplicate (1037), then warns about a reference
 * type (148); a composite warns about a reference type first and refuses a duplicate with 1050.
 */
#include "codegen/StructureDeclarations.h"

#include "analysis/AttributeParser.h"
#include "analysis/DeclarationType.h"
#include "session/IdentifierKey.h"
#include "session/CodeBufferOps.h"
#include "session/CompileSession.h"
#include "session/CompiledUnit.h"
#include "codegen/VariableDeclarations.h"
#include "frontend/CompileContext.h"
#include "frontend/TokenCodes.h"

#include <new>

namespace {

enum : DWORD {
    /* Request flags of a member's type. */
    MEMBER_REQUEST_FLAGS = 0x240,
    MEMBER_ACCESS = 2,
    STRUCTURE_NAME_COLUMN = 7,
};

/* What tells the two kinds of declaration apart. */
struct STAggregateForm {
    bool bStructure;
    DWORD nConstant;
    DWORD nInheritance;
    DWORD nQualifier;
};

const STAggregateForm kStructure = {true, MSG_STRUCTURE_CONSTANT, MSG_STRUCTURE_INHERITANCE, MSG_STRUCTURE_QUALIFIER};
const STAggregateForm kComposite = {false, MSG_COMPOSITE_CONSTANT, MSG_COMPOSITE_INHERITANCE,
                                    MSG_COMPOSITE_QUALIFIER};

const WCHAR *TextOf(const CLeaf *pLeaf)
{
    return pLeaf && pLeaf->pszText ? pLeaf->pszText : u"";
}

const WCHAR *UnitName(CXCompiledUnit *pUnit)
{
    return pUnit->GetName() ? pUnit->GetName() : u"";
}

bool bReferenceKind(WORD wKind)
{
    const WORD w = wKind & TYPEKIND_MASK;
    return w == 72 || w == 137;
}

/* The member at the running offset; the offset grows by the member's size whether or not the
 * member was made. */
void AddMember(CXCompileSession *pSession, CXCompiledUnit *pUnit, CXIdentifierKey *pKey, const CXTypeDesc *pType,
               CXAttributeSet *pAttributes)
{
    pUnit->nUnitFlags |= UNIT_FLAG_DECLARED;
    STUnitField *pField = pUnit->AddMember(pKey, MEMBER_ACCESS, pUnit->nMemberOffset, pType);
    const DWORD nSize = CXTypeDesc::Size(pType);
    if (pUnit->nMemberOffset > 0xFFFFFFFFu - nSize) {
        CodeGen_Fail("structure members outgrow 32 bits", CODEGEN_FAIL_TOO_LARGE);
        return;
    }
    pUnit->nMemberOffset += nSize;
    if (!pField) {
        CodeGen_Fail("no memory for a structure member");
        return;
    }
    if (pAttributes)
        MoveAttributeEntries(&pField->Attributes, pAttributes->Holder());
    (void)pSession;
}

void DeclareMemberName(CXCompileSession *pSession, const STAggregateForm &form, CXCompiledUnit *pUnit,
                       const CLeaf *pName, const CXTypeDesc *pType, CXAttributeSet *pAttributes)
{
    const WCHAR *pszName = TextOf(pName);
    CXIdentifierKey key(pszName);
    if (form.bStructure) {
        if (!pszName[0]) {
            pSession->EmptyNameHook();
            return;
        }
        if ((pType->wKind & TYPEKIND_MASK) == DT_STRUCTURE && pType->pPayload() == pUnit) {
            pSession->ReportError(MSG_MEMBER_OF_OWN_TYPE, POSITION_FORM_FULL, pName, pszName, UnitName(pUnit));
            return;
        }
    } else if (bReferenceKind(pType->wKind)) {
        pSession->ReportError(MSG_MEMBER_REFERENCE_TYPE, POSITION_FORM_FULL, pName);
    }
    if (pUnit->FindElement(key.Normalised(), nullptr)) {
        pSession->ReportError(form.bStructure ? MSG_STRUCTURE_DUPLICATE : MSG_COMPOSITE_DUPLICATE, POSITION_FORM_FULL,
                              pName, pszName, UnitName(pUnit));
        return;
    }
    if (form.bStructure && bReferenceKind(pType->wKind))
        pSession->ReportError(MSG_MEMBER_REFERENCE_TYPE, POSITION_FORM_FULL, pName);
    AddMember(pSession, pUnit, &key, pType, pAttributes);
}

/* A member declaration "a, b est <type>": the type analysed once for all its names. */
void DeclareMember(CXCompileSession *pSession, const STAggregateForm &form, CXCompiledUnit *pUnit, CNod *pNames,
                   CNod *pPart)
{
    if (!pPart)
        return;
    const CLeaf *pFirstName = pNames ? NodePosition(pNames->pChild2) : nullptr;
    CXTypeDesc type = {0, 0};
    STDeclarationRequest request;
    InitDeclarationRequest(&request, pPart->pChild1, &type, MEMBER_REQUEST_FLAGS);
    request.pAttributeNode = pPart->pChild4 ? pPart->pChild4->pChild1 : nullptr;
    request.pNameLeaf = pFirstName;
    if (AnalyseDeclaration(pSession, &request) != DECL_DONE) {
        ReleaseDeclarationRequest(&request);
        CXTypeDesc::Release(&type);
        return;
    }
    pSession->ElementTypeHook(&type, 0, MSG_MEMBER_TYPE_HOOK, pPart->pChild3, pPart->pChild1);
    CNod *pValue = pPart->pChild2;
    if (pValue && (pValue->pLeaf || pValue->pChild1))
        pSession->ReportError(MSG_MEMBER_INITIAL_VALUE, POSITION_FORM_FULL, NodePosition(pValue));
    for (CNod *pLink = pNames; pLink && pLink->pChild1 && !pSession->bUnitFailed(); pLink = pLink->pChild3)
        DeclareMemberName(pSession, form, pUnit, NodePosition(pLink->pChild2), &type, request.pAttributes);
    ReleaseDeclarationRequest(&request);
    CXTypeDesc::Release(&type);
}

void DeclareMembers(CXCompileSession *pSession, const STAggregateForm &form, CXCompiledUnit *pUnit, CNod *pList)
{
    for (CNod *pLink = pList; pLink && pLink->pChild1 && !pSession->bUnitFailed(); pLink = pLink->pChild2) {
        CNod *pMember = pLink->pChild1;
        switch (TypeNodeKind(pMember)) {
        case tok::CONSTANT:
            pSession->ReportError(form.nConstant, POSITION_FORM_FULL, NodePosition(pMember));
            break;
        case tok::INHERITS:
            pSession->ReportError(form.nInheritance, POSITION_FORM_FULL, NodePosition(pMember));
            break;
        case tok::QUALIFIER:
            pSession->ReportError(form.nQualifier, POSITION_FORM_FULL, NodePosition(pMember));
            break;
        case tok::VARIABLE:
            DeclareMember(pSession, form, pUnit, pMember->pChild2, pMember->pChild3);
            break;
        default:
            break;
        }
    }
}

/* The annotation after the keyword (S est une structure, utile): a structure type or composite
 * variable has no place for attributes of its own (its unit keeps its members' only), so they
 * would vanish from the unit.  The first attribute's name is refused where it stands; the
 * members are declared all the same, for their own messages. */
void RefuseDeclarationAnnotation(CXCompileSession *pSession, const CNod *pDeclaration)
{
    const CNod *pNode = pDeclaration && pDeclaration->pChild4 ? pDeclaration->pChild4->pChild1 : nullptr;
    while (pNode && !pNode->pLeaf)
        pNode = pNode->pChild1;
    if (!pNode)
        return;
    pSession->ReportError(MSG_UNEXPECTED, POSITION_FORM_FULL, pNode->pLeaf,
                          pNode->pLeaf->pszText ? pNode->pLeaf->pszText : u"");
}

} // namespace

int DeclareStructureType(CXCompileSession *pSession, const CLeaf *pName, CNod *pDeclaration)
{
    const WCHAR *pszName = TextOf(pName);
    CXIdentifierKey key(pszName);
    if (!CheckDeclaredName(pSession, &key, STRUCTURE_NAME_COLUMN, DECLARED_UNIT, NodePosition(pDeclaration)))
        return 1;
    if (!pSession->pContext)
        return 1;
    CXCompiledUnit *pUnit = new (std::nothrow) CXCompiledUnit(pszName);
    if (!pUnit) {
        CodeGen_Fail("no memory for a structure type");
        return 1;
    }
    pUnit->AddRef();
    if (!pSession->pContext->m_aUnits.Append(&pUnit)) {
        pUnit->ReleaseRef();
        CodeGen_Fail("no memory for a structure type");
        return 1;
    }
    RefuseDeclarationAnnotation(pSession, pDeclaration);
    pSession->nDeclarationContext = DECLARING_STRUCTURE;
    DeclareMembers(pSession, kStructure, pUnit, pDeclaration ? pDeclaration->pChild2 : nullptr);
    pSession->nDeclarationContext = 0;
    return 1;
}

int DeclareCompositeVariable(CXCompileSession *pSession, const CLeaf *pName, CNod *pDeclaration, CXTypeDesc *pDesc)
{
    CXCompiledUnit *pUnit = new (std::nothrow) CXCompiledUnit(TextOf(pName));
    if (!pUnit) {
        CodeGen_Fail("no memory for a composite variable");
        return 1;
    }
    /* The descriptor holds the unit from the start, so that it is freed with it on any path. */
    CXTypeDesc unitType = {0, 0};
    SetPlainType(&unitType, DT_COMPOSITE);
    CXTypeDesc::Assign(&unitType, pUnit);
    RefuseDeclarationAnnotation(pSession, pDeclaration);
    pSession->nDeclarationContext = DECLARING_COMPOSITE;
    DeclareMembers(pSession, kComposite, pUnit, pDeclaration ? pDeclaration->pChild2 : nullptr);
    pSession->nDeclarationContext = 0;
    if (pDesc)
        CXTypeDesc::Copy(pDesc, &unitType);
    CXTypeDesc::Release(&unitType);
    return 1;
}
