/*
 * Call and extraction cases of path analysis (see CallResolution.h).
 */
#include "analysis/CallResolution.h"

#include "analysis/ArgumentHelpers.h"
#include "analysis/ComponentType.h"
#include "analysis/MemberResolution.h"
#include "session/CompiledUnit.h"
#include "analysis/SessionAttributeReporter.h"
#include "analysis/AttributeParser.h"
#include "analysis/NameResolution.h"
#include "analysis/TreeShape.h"
#include "session/CodeBufferOps.h"
#include "session/CompileSession.h"

#include "vmcompiler.h"

#include <cstring>

namespace {

const WCHAR kszEmpty[] = u"";

enum : DWORD {
    NODE_BOUNDS_LENGTH = 349, /* "sur": a start and a length */
    NODE_BOUNDS_RANGE = 357,  /* "à": a start and an end */
    NODE_BOUNDS_AT = 408,     /* one position */
};

const CLeaf *FirstLeaf(const CNod *pNode) { return pNode && pNode->pChild1 ? pNode->pChild1->pLeaf : nullptr; }

/* The leaf a message about an operand points at: the operand's own, else the first one down
 * its first children. */
const CLeaf *OperandLeaf(const CNod *pNode)
{
    for (int nDepth = 0; pNode && nDepth < 64; pNode = pNode->pChild1, ++nDepth)
        if (pNode->pLeaf)
            return pNode->pLeaf;
    return nullptr;
}

DWORD InteriorKindOf(const CNod *pNode)
{
    const CLeaf *pLeaf = FirstLeaf(pNode);
    return pLeaf ? pLeaf->dwKind : 0;
}

bool bPresent(const CNod *pNode) { return pNode && (pNode->pChild1 || pNode->pLeaf); }

const WCHAR *StepName(const STPathComponent *pStep) { return pStep && pStep->pszName ? pStep->pszName : kszEmpty; }

void SetPosition(STPathComponent *pStep, const CLeaf *pLeaf)
{
    if (pStep && pLeaf)
        std::memcpy(pStep->stPosition, pLeaf, sizeof(pStep->stPosition));
}

/* Attaches a message to the candidate (it keeps its first). */
void Attach(CXPathComponentList *pList, IXCompileMessage *pMessage)
{
    AddPendingItem(pList, pMessage);
    if (pMessage)
        pMessage->Release();
}

void Pending(CXResolutionResult *pResult, IXCompileMessage *pMessage)
{
    pResult->SetPendingError(pMessage);
    if (pMessage)
        pMessage->Release();
}

bool bBoundTypePasses(DWORD dwCode)
{
    const DWORD dwLow = dwCode & 0xFF;
    return (dwLow >= 2 && dwLow <= 9) || dwLow == 14 || dwLow == 31 || dwLow == 73 || dwLow == 50;
}

/* The call's argument list goes with the step that takes it; a call read (not written)
 * hands its result back. */
void TakeArguments(CXPathComponentList *pList, STPathComponent *pStep, CNod *pArguments)
{
    pStep->pOperand = pArguments;
    if (!(pList->nListFlags & LIST_FLAG_WRITE))
        pStep->nFlags |= 2;
    pList->nListFlags |= LIST_FLAG_CHANGED;
}

/* Kinds whose own type decides whether they can be extracted from. */
bool bTypedExtractionKind(int nKind)
{
    return (nKind >= 8 && nKind <= 11) || nKind == 39 || nKind == 40 || (nKind >= 48 && nKind <= 52) || nKind == 91 ||
           nKind == 95 || (nKind >= 149 && nKind <= 152);
}

/* Kinds that extract between bounds whatever their type. */
bool bBoundedKind(int nKind)
{
    switch (nKind) {
    case 26: case 27: case 35: case 37: case 57: case 80: case 167:
        return true;
    default:
        return false;
    }
}

/* One candidate of an extraction: the bounds are analysed (their message travels with the
 * candidate), the extraction step appended, the candidate kept. */
void AppendExtraction(CXCompileSession *pSession, CXResolutionResult *pResult, int i, CNod *pNode,
                      const CLeaf *pPosition, bool bPrefix)
{
    CXPathComponentList *pList = pResult->Candidate(i);
    int nForm = 0;
    CNod *pFirst = nullptr;
    CNod *pSecond = nullptr;
    Attach(pList, AnalyseExtractionBounds(pSession, pNode, &nForm, &pFirst, &pSecond));
    if (bPrefix) {
        STPathComponent *pPrefix = pList->AppendComponent(PC_EXTRACT_PREFIX, kszEmpty, nullptr);
        if (!pPrefix) {
            CodeGen_Fail("no memory for an extraction step");
            return;
        }
        SetPosition(pPrefix, pPosition);
    }
    STPathComponent *pStep = pList->AppendComponent(PC_EXTRACT, kszEmpty, pFirst);
    if (!pStep) {
        CodeGen_Fail("no memory for an extraction step");
        return;
    }
    pStep->nValue = nForm;
    pStep->pOperand = pSecond;
    SetPosition(pStep, pPosition);
    pResult->KeepCandidate(i, FALSE);
}

/* What is left when the step's kind does not decide: an array keeps the candidate with 548,
 * a written path cannot be extracted from (514), a value type is, anything else is 515. */
void ExtractByType(CXCompileSession *pSession, CXResolutionResult *pResult, int i, CNod *pNode,
                   const CLeaf *pPosition, DWORD dwCode)
{
    CXPathComponentList *pList = pResult->Candidate(i);
    const STPathComponent *pStep = pList->Current();
    const CLeaf *pNodeLeaf = FirstLeaf(pNode) ? FirstLeaf(pNode) : pPosition;
    const WCHAR *pszLeaf = pNodeLeaf && pNodeLeaf->pszText ? pNodeLeaf->pszText : kszEmpty;
    if ((dwCode & 0xFF) == 34) {
        Attach(pList, NewAnalysisMessage(pSession, 548, pPosition));
        pResult->KeepCandidate(i, FALSE);
        return;
    }
    if (pResult->bOptionA) {
        Pending(pResult, NewAnalysisMessage(pSession, 514, pNodeLeaf, pszLeaf, StepName(pStep)));
        return;
    }
    if (IsValueTypeCode(dwCode, FALSE)) {
        AppendExtraction(pSession, pResult, i, pNode, pPosition, false);
        return;
    }
    Pending(pResult, NewAnalysisMessage(pSession, 515, pNodeLeaf, pszLeaf, StepName(pStep)));
}

} // namespace

/* The walks of the two call cases (CallResolution.h asks first whether they apply). */

void TakeNamedCall(CXCompileSession *pSession, CXPathComponentList *pList, STPathComponent *pStep, CNod *pCall,
                   BOOL bOptionA)
{
    const int nNewKind = NamedCallKind(pStep->nKind);
    CNod *pArguments = pCall ? pCall->pChild2 : nullptr;
    EvaluateCallArguments(pSession, pCall);
    if (pStep->nKind == 154) {
        /* A call of this kind hands a result back only when it is read. */
        pStep->nFlags = bOptionA ? 0 : 1;
        pStep->pOperand = pArguments;
        pList->nListFlags |= LIST_FLAG_CHANGED;
    } else {
        TakeArguments(pList, pStep, pArguments);
    }
    pStep->nKind = nNewKind;
}

void ResolveNamedCalls(CXCompileSession *pSession, CXResolutionResult *pResult, CNod *pCall)
{
    for (int i = 0; i < pResult->CandidateCount(); ++i) {
        CXPathComponentList *pList = pResult->Candidate(i);
        STPathComponent *pStep = pList ? pList->Current() : nullptr;
        if (!pStep || !NamedCallKind(pStep->nKind))
            continue;
        TakeNamedCall(pSession, pList, pStep, pCall, pResult->bOptionA);
        pResult->KeepCandidate(i, FALSE);
    }
}

void ResolveValueCalls(CXCompileSession *pSession, CXResolutionResult *pResult, CNod *pCall)
{
    CNod *pArguments = pCall ? pCall->pChild2 : nullptr;
    for (int i = 0; i < pResult->CandidateCount(); ++i) {
        CXPathComponentList *pList = pResult->Candidate(i);
        const STPathComponent *pCurrent = pList ? pList->Current() : nullptr;
        if (!pCurrent || !bValueKind(pCurrent->nKind))
            continue;
        /* The string mode is asked only of a value step: every call comes here after its own
         * case, and nearly none is a value's. */
        CXTypeDesc type = {0, 0};
        ComponentTypeDescriptor(pList, pList->nCurrent, &type, pSession->IsAnsiStringMode());
        const WORD wKind = WORD(type.wKind & TYPEKIND_MASK);
        /* A routine value is called; so is an instance of a host class whose calls go to the
         * method the machine finds by name (an object step, then the call on its class). */
        CXCompiledUnit *pClass = wKind == 111 ? UnitOfType(&type) : nullptr;
        CXTypeDesc::Release(&type);
        const bool bByName = pClass && (pClass->nUnitFlags & HOST_UNIT_CALLED_BY_NAME);
        if (wKind != 61 && !bByName)
            continue;
        EvaluateCallArguments(pSession, pCall);
        if (bByName && !pList->AppendComponent(PC_OBJECT_STEP, kszEmpty, nullptr)) {
            CodeGen_Fail("no memory for a call step");
            continue;
        }
        STPathComponent *pStep = bByName ? pList->AppendComponent(PC_METHOD_BY_NAME_CALL, kszEmpty,
                                                                  static_cast<CXTypePayload *>(pClass))
                                         : pList->AppendComponent(PC_VALUE_CALL, kszEmpty, nullptr);
        if (!pStep) {
            CodeGen_Fail("no memory for a call step");
            continue;
        }
        SetPosition(pStep, FirstLeaf(pCall));
        TakeArguments(pList, pStep, pArguments);
        pResult->KeepCandidate(i, FALSE);
    }
}

IXCompileMessage *AnalyseExtractionBounds(CXCompileSession *pSession, CNod *pNode, int *pnForm, CNod **ppFirst,
                                          CNod **ppSecond)
{
    *pnForm = 0;
    *ppFirst = *ppSecond = nullptr;
    if (!pNode)
        return nullptr;
    const DWORD dwKind = InteriorKindOf(pNode);
    CNod *pFirst = bPresent(pNode->pChild2) ? pNode->pChild2 : nullptr;
    CNod *pSecond = bPresent(pNode->pChild3) ? pNode->pChild3 : nullptr;
    IXCompileMessage *pMessage = nullptr;
    auto keep = [&](DWORD dwNumber, CNod *pOperand) {
        if (!pMessage)
            pMessage = NewAnalysisMessage(pSession, dwNumber, OperandLeaf(pOperand));
    };
    bool bBadType = false;
    for (CNod *pOperand : {pFirst, pSecond})
        if (pOperand && !bBoundTypePasses(EvaluatedTypeCode(pSession, pOperand))) {
            keep(516, pOperand);
            bBadType = true;
        }
    if (!bBadType)
        for (CNod *pOperand : {pFirst, pSecond})
            if (pOperand && IsNonPositiveConstant(pOperand))
                keep(dwKind == NODE_BOUNDS_LENGTH && pOperand == pSecond ? 532 : 531, pOperand);
    switch (dwKind) {
    case NODE_BOUNDS_LENGTH:
        *pnForm = 4;
        break;
    case NODE_BOUNDS_RANGE:
        *pnForm = pFirst && pSecond ? 5 : pFirst ? 2 : pSecond ? 3 : 0;
        break;
    case NODE_BOUNDS_AT:
        *pnForm = 1;
        break;
    default:
        return pMessage;
    }
    *ppFirst = pFirst;
    *ppSecond = pSecond;
    return pMessage;
}

void ResolveExtractionStep(CXCompileSession *pSession, CXResolutionResult *pResult, CNod *pNode,
                           const CLeaf *pPosition)
{
    const BOOL bAnsi = pSession->IsAnsiStringMode();
    for (int i = 0; i < pResult->CandidateCount(); ++i) {
        CXPathComponentList *pList = pResult->Candidate(i);
        STPathComponent *pStep = pList ? pList->Current() : nullptr;
        if (!pStep)
            continue;
        const int nKind = pStep->nKind;
        if (bBoundedKind(nKind)) {
            AppendExtraction(pSession, pResult, i, pNode, pPosition, nKind == 35 || nKind == 37);
            continue;
        }
        const DWORD dwCode = ComponentTypeCode(pList, pList->nCurrent, bAnsi);
        if (bTypedExtractionKind(nKind) && IsValueTypeCode(dwCode, (pList->nListFlags & LIST_FLAG_WRITE) != 0)) {
            AppendExtraction(pSession, pResult, i, pNode, pPosition, false);
            continue;
        }
        if (nKind == PC_HOST_FUNCTION && !bCallableWithoutArguments(static_cast<const STHostFunctionDesc *>(pStep->pTarget)))
            Attach(pList, NewAnalysisMessage(pSession, 805, pStep->stPosition, StepName(pStep)));
        ExtractByType(pSession, pResult, i, pNode, pPosition, dwCode);
    }
}

void ResolveDescriptorAttributes(CXCompileSession *pSession, CXResolutionResult *pResult, CNod *pNode,
                                 const CLeaf *pPosition)
{
    for (int i = 0; i < pResult->CandidateCount(); ++i) {
        CXPathComponentList *pList = pResult->Candidate(i);
        STPathComponent *pStep = pList ? pList->Current() : nullptr;
        if (!pStep || pStep->nKind != 135 || !pNode)
            continue;
        CXAttributeSet *pSet = nullptr;
        int nFirst = -1;
        if (!pSession->ParseAttributeNode(&pSet, &nFirst, pNode->pChild1, pNode->pChild2)) {
            delete pSet;
            continue;
        }
        /* The descriptor's class becomes the step's type; attributes that fit that type go
         * with the step. */
        CXTypeDesc::Release(&pStep->stType);
        pStep->stType = CXTypeDesc{111, 0};
        CXTypeDesc::Assign(&pStep->stType, static_cast<CXTypePayload *>(pStep->pTarget));
        CXSessionAttributeReporter reporter(pSession);
        if (pSet && pSet->CheckForType(&pStep->stType, &reporter, pPosition))
            AttributeList_Transfer(&pStep->stAttributes, pSet);
        delete pSet;
        pStep->nKind = 153;
        pList->nListFlags |= LIST_FLAG_CHANGED;
        pResult->KeepCandidate(i, FALSE);
    }
}
