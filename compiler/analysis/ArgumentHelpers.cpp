/*
 * Argument helpers and step names (see ArgumentHelpers.h).
 */
#include "analysis/ArgumentHelpers.h"

#include "analysis/ConstantNodeType.h"
#include "session/CompileSession.h"

#include "TextCore.h"
#include "VmValue.h"
#include "vmcompiler.h"

namespace {

/* The constant node of a literal (its first operand's leaf carries the value), looked for in
 * the node itself and in an operand node's first operand; null for anything else. */
CNod *ConstantOf(CNod *pNode)
{
    for (CNod *p : {pNode, pNode ? pNode->pChild2 : nullptr})
        if (p && p->pChild2 && p->pChild2->pLeaf && p->pChild2->pLeaf->pValue)
            return p;
    return nullptr;
}

} // namespace

int IsNonPositiveConstant(CNod *pNode)
{
    CNod *pConstant = ConstantOf(pNode);
    if (!pConstant)
        return 0;
    DWORD dwValue = 0;
    if (CXVmValue::GetInt32(static_cast<CXVmValue *>(&pConstant->pChild2->pLeaf->pValue->stValue), &dwValue) != 0)
        return 0;
    return int(dwValue) < 1 ? 1 : 0;
}

int CountArguments(CXCompileSession *pSession, CNod *pList)
{
    int n = 0;
    for (CNod *p = pList; p && p->pChild1; p = p->pChild2) {
        pSession->EvaluateExpression(p->pChild1);
        ++n;
    }
    return n;
}

CNod *SingleArgument(CXCompileSession *pSession, CNod *pList)
{
    if (!pList || !pList->pChild1 || (pList->pChild2 && pList->pChild2->pChild1))
        return nullptr;
    pSession->EvaluateExpression(pList->pChild1);
    return pList->pChild1;
}

CNod *BuildArgumentDescriptors(CXCompileSession *pSession, CNod *pList, CXTypeDesc *pTypes, DWORD *pWords,
                               int *pnCount, DWORD)
{
    CNod *pLast = nullptr;
    for (CNod *p = pList; p && p->pChild1; p = p->pChild2) {
        pLast = p->pChild1;
        pSession->EvaluateExpression(pLast);
        if (*pnCount >= ARGUMENT_DESCRIPTOR_LIMIT)
            continue; /* evaluated, not described */
        if (!pTypes) {
            /* Only counted: a description nobody keeps is not made (reading a constant's type
             * changes nothing). */
            if (pWords)
                pWords[*pnCount] = 0;
            ++*pnCount;
            continue;
        }
        CXTypeDesc type = {TYPEKIND_UNDETERMINED, 0};
        DWORD dwCode = 0;
        CNod *pConstant = ConstantOf(pLast);
        if (!pConstant || !ConstantNodeType(pSession, pConstant, &type, &dwCode))
            type = CXTypeDesc{TYPEKIND_UNDETERMINED, 0};
        CXTypeDesc::Release(&pTypes[*pnCount]);
        pTypes[*pnCount] = type;
        if (pWords)
            pWords[*pnCount] = 0;
        ++*pnCount;
    }
    return pLast;
}

DWORD EvaluatedTypeCode(CXCompileSession *pSession, CNod *pNode)
{
    if (!pNode)
        return TYPEKIND_UNDETERMINED;
    WORD wType = TYPEKIND_UNDETERMINED;
    pSession->EvaluateExpression(pNode, nullptr, &wType, nullptr, 0);
    return wType;
}

void EvaluateCallArguments(CXCompileSession *pSession, CNod *pCall)
{
    /* The descriptions are dropped at once: without arrays each one is released as it is made
     * (the same evaluations and constant typings), and a late-bound call no longer clears and
     * frees two arrays of ARGUMENT_DESCRIPTOR_LIMIT entries. */
    int n = 0;
    BuildArgumentDescriptors(pSession, pCall ? pCall->pChild2 : nullptr, nullptr, nullptr, &n, 0);
}

const WCHAR *ItemElementName(const CXPathComponentList *pList, DWORD dwColumn)
{
    const STPathComponent *pStep = pList ? pList->Current() : nullptr;
    if (!pStep)
        return u"";
    const WCHAR *pszOwn = pStep->pszName ? pStep->pszName : u"";
    /* The three language columns of the step's host record: a host function's record, or the
     * value table of a late-bound property step. */
    const STHostFunctionRecord *pRecord = nullptr;
    IXHostProperty *pProperty = nullptr;
    if (pStep->nKind == PC_HOST_FUNCTION || pStep->nKind == PC_HOST_CALL)
        pRecord = reinterpret_cast<const STHostFunctionRecord *>(pStep->nMark);
    else if (pStep->nKind == PC_LATE_PROPERTY)
        pProperty = static_cast<IXHostProperty *>(pStep->pTarget);
    if (!pRecord && !pProperty)
        return pszOwn;
    auto column = [&](DWORD i) { return pRecord ? pRecord->apszName[i] : pProperty->GetColumnName(int(i)); };
    auto matches = [&](DWORD i) {
        const WCHAR *psz = column(i);
        return psz && nCompareNoCase(psz, pszOwn) == 0;
    };
    if (dwColumn < 3 && matches(dwColumn))
        return column(dwColumn);
    for (DWORD i = 0; i < 3; ++i)
        if (matches(i))
            return column(i);
    return pszOwn;
}
