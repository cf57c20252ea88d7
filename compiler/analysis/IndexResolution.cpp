/*
 * Index-list cases of path analysis (see IndexResolution.h).
 *
 *   index-list := cell
 *   cell       := expression next-cell | (end)
 */
#include "analysis/IndexResolution.h"

#include "analysis/ArgumentHelpers.h"
#include "analysis/CallResolution.h"
#include "analysis/ComponentType.h"
#include "analysis/NameResolution.h"
#include "analysis/PathAnalysis.h"
#include "codegen/CodeBufferOps.h"
#include "codegen/CompileSession.h"

#include "VmValue.h"
#include "vmcompiler.h"

#include <cstring>

namespace {

const WCHAR kszEmpty[] = u"";

const CLeaf *FirstLeaf(const CNod *pNode) { return pNode && pNode->pChild1 ? pNode->pChild1->pLeaf : nullptr; }

void SetPosition(STPathComponent *pStep, const void *pPosition)
{
    if (pStep && pPosition)
        std::memcpy(pStep->stPosition, pPosition, sizeof(pStep->stPosition));
}

void Attach(CXPathComponentList *pList, IXCompileMessage *pMessage)
{
    AddPendingItem(pList, pMessage);
    if (pMessage)
        pMessage->Release();
}

/* The value of a constant index (its first operand's leaf carries it), when it has one. */
bool bConstantValue(CNod *pNode, DWORD *pdwValue)
{
    for (CNod *p : {pNode, pNode ? pNode->pChild2 : nullptr})
        if (p && p->pChild2 && p->pChild2->pLeaf && p->pChild2->pLeaf->pValue)
            return CXVmValue::GetInt32(static_cast<CXVmValue *>(&p->pChild2->pLeaf->pValue->stValue), pdwValue) == 0;
    return false;
}

/* A new indexing step after the current one, at the position; null (the unit failed) when the
 * heap refuses. */
STPathComponent *AppendIndexStep(CXPathComponentList *pList, int nKind, int nValue, CNod *pIndexes, const void *pPosition)
{
    STPathComponent *pStep = pList->AppendComponentEx(nKind, nValue, pIndexes);
    if (!pStep) {
        CodeGen_Fail("no memory for an index step");
        return nullptr;
    }
    SetPosition(pStep, pPosition);
    return pStep;
}

/* value table (26 one index; 40, 152 any) */
void ResolveValueTableIndex(CXCompileSession *pSession, CXResolutionResult *pResult, CNod *pIndexes,
                            const void *pPosition)
{
    for (int i = 0; i < pResult->CandidateCount(); ++i) {
        CXPathComponentList *pList = pResult->Candidate(i);
        STPathComponent *pStep = pList ? pList->Current() : nullptr;
        if (!pStep)
            continue;
        if (pStep->nKind == 26) {
            CNod *pIndex = SingleArgument(pSession, pIndexes);
            if (!pIndex)
                continue;
            STPathComponent *pNew = pList->AppendComponent(27, pStep->pszName ? pStep->pszName : kszEmpty, pStep->pTarget);
            if (!pNew) {
                CodeGen_Fail("no memory for an index step");
                continue;
            }
            pNew->pOperand = pIndex;
            SetPosition(pNew, FirstLeaf(pIndexes) ? FirstLeaf(pIndexes) : pPosition);
            pResult->KeepCandidate(i, FALSE);
        } else if (pStep->nKind == PC_LATE_PROPERTY || pStep->nKind == 152) {
            if (AppendIndexStep(pList, PC_INDEXED, CountArguments(pSession, pIndexes), pIndexes, pPosition))
                pResult->KeepCandidate(i, FALSE);
        }
    }
}

/* named items (57; 85 becomes 86) */
void ResolveItemIndex(CXCompileSession *pSession, CXResolutionResult *pResult, CNod *pIndexes, const void *pPosition)
{
    for (int i = 0; i < pResult->CandidateCount(); ++i) {
        CXPathComponentList *pList = pResult->Candidate(i);
        STPathComponent *pStep = pList ? pList->Current() : nullptr;
        if (!pStep)
            continue;
        if (pStep->nKind == 57) {
            if (AppendIndexStep(pList, PC_INDEXED, CountArguments(pSession, pIndexes), pIndexes, pPosition))
                pResult->KeepCandidate(i, FALSE);
        } else if (pStep->nKind == PC_ITEM) {
            pStep->nKind = 86;
            pStep->nValue = CountArguments(pSession, pIndexes);
            pStep->pTarget = pIndexes;
            CXTypeDesc::Release(&pStep->stType);
            pStep->stType = CXTypeDesc{TYPEKIND_UNDETERMINED, 0};
            pList->nListFlags |= LIST_FLAG_CHANGED;
            SetPosition(pStep, pPosition);
            pResult->KeepCandidate(i, FALSE);
        }
    }
}

/* The indexed type of the current step, or 0 when this case does not take the step. */
WORD IndexedType(CXCompileSession *pSession, CXPathComponentList *pList)
{
    const STPathComponent *pStep = pList->Current();
    switch (pStep->nKind) {
    case 9: case 10: case 11: case 95:
    case 49: case 50: case 69: case 77: case 110: case 111: case 112: case 137:
        return TYPEKIND_UNDETERMINED;
    case 91: {
        /* A host element is indexed by its type character. */
        const auto *pDesc = static_cast<const STHostElementDesc *>(pStep->pTarget);
        return pDesc ? WORD(pDesc->bTypeChar) : WORD(TYPEKIND_UNDETERMINED);
    }
    case 8: case 48: case 51: case 52: case 55:
    case 102: case 103: case 107: case 108: case 149: case 150: case 151:
    case 183: case 184: case 185: case 186: {
        CXTypeDesc type = {0, 0};
        ComponentTypeDescriptor(pList, pList->nCurrent, &type, pSession->IsAnsiStringMode());
        const WORD wKind = WORD(type.wKind & TYPEKIND_MASK);
        CXTypeDesc::Release(&type);
        return wKind ? wKind : WORD(TYPEKIND_UNDETERMINED);
    }
    default:
        return 0; /* the others (value tables, classes' members, ...) come with their own rules */
    }
}

/* by the indexed type: undetermined and item-like types, integers and texts */
void ResolveIndexByType(CXCompileSession *pSession, CXResolutionResult *pResult, CNod *pIndexes, const void *pPosition)
{
    for (int i = 0; i < pResult->CandidateCount(); ++i) {
        CXPathComponentList *pList = pResult->Candidate(i);
        if (!pList || !pList->Current())
            continue;
        const WORD wType = IndexedType(pSession, pList);
        switch (wType) {
        case 58: case 50: case 54: case 64: case 82:
            if (AppendIndexStep(pList, PC_INDEXED, CountArguments(pSession, pIndexes), pIndexes, pPosition))
                pResult->KeepCandidate(i, FALSE);
            break;
        case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 14: {
            STPathComponent *pStep = AppendIndexStep(pList, PC_INDEXED_TEXT, 0, pIndexes, pPosition);
            if (!pStep)
                break;
            pStep->pTarget = nullptr;
            if (ClassifyIndexForm(pSession, pList, pIndexes, static_cast<const CLeaf *>(pPosition)) == 7) {
                /* The second index names the part of the value: 6, 7 or 8. */
                CNod *pSecond = pIndexes->pChild2 ? pIndexes->pChild2->pChild1 : nullptr;
                DWORD dwPart = 0;
                if (!bConstantValue(pSecond, &dwPart) || dwPart < 6 || dwPart > 8) {
                    const CLeaf *pLeaf = pSecond && pSecond->pChild1 ? pSecond->pChild1->pLeaf : nullptr;
                    Attach(pList, NewAnalysisMessage(pSession, 554, pLeaf ? pLeaf : pPosition));
                }
            }
            pResult->KeepCandidate(i, FALSE);
            break;
        }
        case 16: case 19: {
            IXCompileMessage *pMessage = NewAnalysisMessage(pSession, 547, pPosition);
            pResult->SetPendingError(pMessage);
            if (pMessage)
                pMessage->Release();
            break;
        }
        default:
            break; /* arrays, associative arrays and classes come with their type information */
        }
    }
}

} // namespace

int ClassifyIndexForm(CXCompileSession *pSession, CXPathComponentList *pList, CNod *pIndexes, const CLeaf *)
{
    STPathComponent *pStep = pList->Current();
    CNod *pFirst = pIndexes ? pIndexes->pChild1 : nullptr;
    int nForm = 1;
    const DWORD dwKind = InteriorKind(pFirst);
    if (dwKind == 349 || dwKind == 357) {
        CNod *pA = nullptr, *pB = nullptr;
        Attach(pList, AnalyseExtractionBounds(pSession, pFirst, &nForm, &pA, &pB));
        pStep->pTarget = pA;
        pStep->pOperand = pB;
    } else {
        pStep->pTarget = pIndexes;
        pSession->EvaluateExpression(pFirst);
        CNod *pSecond = pIndexes && pIndexes->pChild2 ? pIndexes->pChild2->pChild1 : nullptr;
        if (pSecond) {
            pSession->EvaluateExpression(pSecond);
            nForm = 7;
        }
    }
    pStep->nValue = nForm;
    return nForm;
}

int ResolveIndexList(CXCompileSession *pSession, CNod *pLink, CXResolutionResult *pResult)
{
    CNod *pIndexes = pLink->pChild2;
    const CLeaf *pLeaf = pLink->pChild1 ? pLink->pChild1->pLeaf : nullptr;
    WORD awBefore[4] = {0, 0, 0, 0};
    const bool bHadCandidate = pResult->CandidateCount() > 0 && pResult->Candidate(0)->Current();
    if (bHadCandidate)
        std::memcpy(awBefore, pResult->Candidate(0)->Current()->stPosition, sizeof(awBefore));
    pResult->BeginCycle();
    if (!pIndexes || !pIndexes->pChild1) {
        IXCompileMessage *pMessage = NewAnalysisMessage(pSession, 512, bHadCandidate ? awBefore : nullptr);
        pResult->EndCycle();
        pResult->SetPendingError(pMessage);
        if (pMessage)
            pMessage->Release();
        return 0;
    }
    ResolveValueTableIndex(pSession, pResult, pIndexes, pLeaf);
    ResolveItemIndex(pSession, pResult, pIndexes, pLeaf);
    ResolveIndexByType(pSession, pResult, pIndexes, pLeaf);
    pResult->EndCycle();
    if (HasResult(pResult))
        return pResult->CandidateCount() > 0;
    IXCompileMessage *pMessage = NewAnalysisMessage(pSession, 511, pLeaf);
    pResult->SetPendingError(pMessage);
    if (pMessage)
        pMessage->Release();
    return 0;
}
