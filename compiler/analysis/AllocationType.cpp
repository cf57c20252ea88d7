/*
 * Allocation type analysis (session slot 1): what an allocation ("allouer"/"new", node 313)
 * creates -- the static type of the new object, its type code and the path-component kind under
 * which code generation emits it.
 *
 * The analysis also re-tags the operand's token in two forms so that the passes after it read
 * the form directly: a named allocation (397) of a structure or class becomes "dynamique" (311),
 * and a "dynamique" operand that only the expression analysis resolves becomes a path element
 * (400) whose candidate list the typing left attached to its operand.
 */
#include "analysis/DeclarationType.h"

#include "analysis/PathComponent.h"
#include "session/TypeInfo.h"
#include "session/CompileSession.h"
#include "analysis/NodeCandidates.h"
#include "frontend/TokenCodes.h"

namespace {

enum : DWORD {
    MSG_NOT_A_STRUCTURE = 104,
    MSG_AUTOMATION_CLASS = 122,
    /* Component kinds of the allocation forms. */
    ALLOC_KIND_ARRAY = 0,
    ALLOC_KIND_OBJECT = 46,
    ALLOC_KIND_STRUCTURE = 47,
    ALLOC_KIND_AUTOMATION = 84,
    /* The step kind of a name that nothing resolved. */
    COMPONENT_UNRESOLVED = 77,
    /* Option of the path typing for an allocation operand. */
    PATH_OPTION_ALLOCATION = 4,
};

/* The kinds an allocation copies as they are: classes and the object kinds of the host. */
bool bObjectKind(WORD wKind)
{
    const WORD w = wKind & TYPEKIND_MASK;
    return w == DT_CLASS || w == DT_HOST_ELEMENT || w == DT_OBJECT_107 || w == DT_HOST_CLASS || w == DT_OBJECT_137;
}

bool bStructureKind(WORD wKind)
{
    return (wKind & TYPEKIND_MASK) == DT_STRUCTURE;
}

void Answer(CXTypeDesc *pResult, WORD *pwTypeCode, DWORD *pdwKind, DWORD dwKind)
{
    if (pwTypeCode)
        *pwTypeCode = pResult->wKind;
    if (pdwKind)
        *pdwKind = dwKind;
}

int Failed(CXTypeDesc *pResult, WORD *pwTypeCode)
{
    SetUndetermined(pResult);
    if (pwTypeCode)
        *pwTypeCode = TYPEKIND_UNDETERMINED;
    return DECL_REPORTED;
}

void Retag(CNod *pOperand, DWORD dwKind)
{
    if (pOperand && pOperand->pChild1 && pOperand->pChild1->pLeaf)
        pOperand->pChild1->pLeaf->dwKind = dwKind;
}

/* The name node of a "dynamique" or named operand: the first operand of its first operand. */
const CNod *NameNodeOf(const CNod *pOperand)
{
    const CNod *pIdentifier = pOperand ? pOperand->pChild2 : nullptr;
    return pIdentifier ? pIdentifier->pChild2 : nullptr;
}

/* allocation := "allouer" name "::" name  (266): only a structure */
int QualifiedAllocation(CXCompileSession *pSession, CNod *pOperand, CXTypeDesc *pResult, WORD *pwTypeCode,
                        DWORD *pdwKind)
{
    CXTypeNameKey key(NodeIdentifierTextOrEmpty(pOperand->pChild3), NodePosition(pOperand->pChild3));
    const CNod *pQualifier = NameNodeOf(pOperand);
    key.m_qualifier = NodeIdentifierTextOrEmpty(pQualifier);
    key.pQualifierPosition = NodePosition(pQualifier);
    /* The session looks qualified names up through slot 5, which gives no type here. */
    CXTypeDesc found = {0, 0};
    const bool bStructure = false;
    CXTypeDesc::Release(&found);
    if (!bStructure) {
        ReportTypeMessage(pSession, MSG_NOT_A_STRUCTURE, key.pQualifierPosition, key.m_qualifier.c_str());
        return Failed(pResult, pwTypeCode);
    }
    Answer(pResult, pwTypeCode, pdwKind, ALLOC_KIND_STRUCTURE);
    return DECL_DONE;
}

/* allocation := "allouer" [object] name [arguments]  (311 "dynamique", 397 a named allocation) */
int NamedAllocation(CXCompileSession *pSession, CNod *pOperand, bool bDynamicForm, CXTypeDesc *pResult,
                    WORD *pwTypeCode, DWORD *pdwKind)
{
    const CNod *pName = NameNodeOf(pOperand);
    CXTypeDesc found = {0, 0};
    ResolveTypeNameNode(pSession, pName, bDynamicForm ? pOperand->pChild4 : nullptr, &found);
    if (bStructureKind(found.wKind) || bObjectKind(found.wKind)) {
        CXTypeDesc::Release(pResult);
        *pResult = found;
        if (!bDynamicForm)
            Retag(pOperand, tok::DYNAMIC);
        Answer(pResult, pwTypeCode, pdwKind, bStructureKind(found.wKind) ? ALLOC_KIND_STRUCTURE : ALLOC_KIND_OBJECT);
        return DECL_DONE;
    }
    CXTypeDesc::Release(&found);
    if (bDynamicForm) {
        /* Anything else must be something the expression analysis resolves. */
        pSession->TypePathElement(pOperand, nullptr, nullptr, nullptr, PATH_OPTION_ALLOCATION);
        const CXPathComponentList *pList = pOperand->pChild2 ? AttachedCandidateList(pOperand->pChild2) : nullptr;
        const STPathComponent *pStep = pList ? pList->Current() : nullptr;
        if (!pStep || pStep->nKind == COMPONENT_UNRESOLVED) {
            CXTypeNameKey key;
            CXTypeNameKey::FromNode(&key, pName, pOperand->pChild4);
            pSession->ReportUnknownType(key.Name(), key.pNamePosition);
            return Failed(pResult, pwTypeCode);
        }
        Retag(pOperand, tok::PATH_ELEMENT);
    }
    SetPlainType(pResult, DT_DYNAMIC_OBJECT);
    Answer(pResult, pwTypeCode, pdwKind, ALLOC_KIND_OBJECT);
    return DECL_DONE;
}

/* allocation := "allouer" "tableau" ...  (345) */
int ArrayAllocation(CXCompileSession *pSession, CNod *pOperand, CXTypeDesc *pResult, WORD *pwTypeCode,
                    DWORD *pdwKind)
{
    CXTypeDesc array = {0, 0};
    STDeclarationRequest nested;
    InitDeclarationRequest(&nested, pOperand, &array, 0);
    const int nAnswer = AnalyseDynamicArray(pSession, &nested, 1);
    ReleaseDeclarationRequest(&nested);
    if (nAnswer != DECL_DONE) {
        CXTypeDesc::Release(&array);
        return Failed(pResult, pwTypeCode);
    }
    /* The allocated array itself goes to the element-type hook (its element went there during
     * the array's analysis). */
    pSession->ElementTypeHook(&array, 0, 0, nullptr, pOperand);
    CXTypeDesc::Release(pResult);
    *pResult = array;
    Answer(pResult, pwTypeCode, pdwKind, ALLOC_KIND_ARRAY);
    return DECL_DONE;
}

/* allocation := "allouer" "Automation" class-name  (376) */
int AutomationAllocation(CXCompileSession *pSession, CNod *pOperand, CXTypeDesc *pResult, WORD *pwTypeCode,
                         DWORD *pdwKind)
{
    CXTypeDesc type = {0, 0};
    pSession->EvaluateExpression(pOperand->pChild2, &type, nullptr, nullptr, 0);
    const WORD wKind = type.wKind & TYPEKIND_MASK;
    const WORD wLow = wKind & 0xFF;
    CXTypeDesc::Release(&type);
    const bool bText = wKind == TYPEKIND_UNDETERMINED || (wLow >= 16 && wLow <= 23) || wLow == 110 || wLow == 81 ||
                       wLow == 134;
    if (!bText) {
        ReportTypeMessage(pSession, MSG_AUTOMATION_CLASS, NodePosition(pOperand->pChild2));
        return Failed(pResult, pwTypeCode);
    }
    SetPlainType(pResult, DT_AUTOMATION, 0);
    Answer(pResult, pwTypeCode, pdwKind, ALLOC_KIND_AUTOMATION);
    return DECL_DONE;
}

} // namespace

const WCHAR *NodeIdentifierTextOrEmpty(const CNod *pNode)
{
    if (!pNode)
        return u"";
    if (pNode->pLeaf)
        return pNode->pLeaf->pszText ? pNode->pLeaf->pszText : u"";
    if (pNode->pChild2 && pNode->pChild2->pLeaf && pNode->pChild2->pLeaf->pszText)
        return pNode->pChild2->pLeaf->pszText;
    return u"";
}

int AnalyseAllocation(CXCompileSession *pSession, CNod *pNode, CXTypeDesc *pResult, WORD *pwTypeCode,
                      DWORD *pdwComponentKind)
{
    if (!pSession || !pResult)
        return DECL_NOT_A_TYPE;
    CNod *pOperand = pNode ? pNode->pChild2 : nullptr;
    switch (TypeNodeKind(pOperand)) {
    case tok::DOUBLE_COLON_NAME:
        return QualifiedAllocation(pSession, pOperand, pResult, pwTypeCode, pdwComponentKind);
    case tok::DYNAMIC:
        return NamedAllocation(pSession, pOperand, true, pResult, pwTypeCode, pdwComponentKind);
    case tok::NAMED_ALLOCATION:
        return NamedAllocation(pSession, pOperand, false, pResult, pwTypeCode, pdwComponentKind);
    case tok::ARRAY:
        return ArrayAllocation(pSession, pOperand, pResult, pwTypeCode, pdwComponentKind);
    case tok::AUTOMATION:
        return AutomationAllocation(pSession, pOperand, pResult, pwTypeCode, pdwComponentKind);
    default:
        return Failed(pResult, pwTypeCode);
    }
}
