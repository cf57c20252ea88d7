/*
 * Path analysis (see PathAnalysis.h).
 *
 *   path      := name-node link*
 *   link      := kind-token operand next-link
 *   kind      := 303 member | 304 host property | 271 arguments | 273 index list
 *              | 274 extraction | 511 attributes | 285 items | 399 qualifier
 */
#include "analysis/PathAnalysis.h"

#include "analysis/ArgumentHelpers.h"
#include "analysis/CallResolution.h"
#include "analysis/ComponentType.h"
#include "analysis/ConstantNodeType.h"
#include "analysis/HostPropertyResolution.h"
#include "session/IdentifierKey.h"
#include "analysis/IndexResolution.h"
#include "analysis/MemberResolution.h"
#include "analysis/NameResolution.h"
#include "analysis/OverloadResolution.h"
#include "analysis/ResolutionCache.h"
#include "session/SymbolEntry.h"
#include "session/CodeBufferOps.h"
#include "session/CompileSession.h"
#include "frontend/CompileContext.h"
#include "frontend/CompileMessageDefs.h"

#include "VmValue.h"
#include "vmcompiler.h"

#include <cstring>
#include <string>

namespace {

const WCHAR kszEmpty[] = u"";

enum : DWORD {
    NODE_IDENTIFIER = 264,
    NODE_COLON_NAME = 265,
    NODE_DOUBLE_COLON_NAME = 266,
    NODE_ARGUMENTS = 271,
    NODE_INDEX_LIST = 273,
    NODE_EXTRACTION_BOUNDS = 274,
    NODE_EXTRACTION = 276,
    NODE_ITEMS = 285,
    NODE_MEMBER = 303,
    NODE_HOST_PROPERTY = 304,
    NODE_OBJECT = 306,
    NODE_QUALIFIER = 399,
    NODE_PATH_ELEMENT = 400,
    NODE_CONSTANT_ELEMENT = 401,
    NODE_SPECIAL_SOURCE = 414,
    NODE_SPECIAL_SOURCE_WORD = 509,
    NODE_ATTRIBUTES = 511,
    NODE_QUOTED_NAME = 545,
};

const CLeaf *FirstLeaf(const CNod *pNode)
{
    return pNode && pNode->pChild1 ? pNode->pChild1->pLeaf : nullptr;
}

/* The leaf of a name operand: its own, else its first child's. */
const CLeaf *NameLeaf(const CNod *pNode)
{
    if (!pNode)
        return nullptr;
    return pNode->pLeaf ? pNode->pLeaf : FirstLeaf(pNode);
}

const WCHAR *LeafText(const CLeaf *pLeaf) { return pLeaf && pLeaf->pszText ? pLeaf->pszText : kszEmpty; }

/* Level of a message (1 to 6), 0 for none. */
DWORD LevelOf(IXCompileMessage *pMessage) { return pMessage ? pMessage->GetLevel() : 0; }

/* Records a message made at the position as the result's pending one. */
void Pending(CXCompileSession *pSession, CXResolutionResult *pResult, DWORD dwNumber, const void *pPosition,
             const WCHAR *pszInsert = kszEmpty)
{
    IXCompileMessage *pMessage = NewAnalysisMessage(pSession, dwNumber, pPosition, pszInsert);
    pResult->SetPendingError(pMessage);
    if (pMessage)
        pMessage->Release();
}

/* End of an element step: nonzero when a candidate survived; else the step's message becomes
 * the pending one unless a message already explains the failure. */
int EndStep(CXCompileSession *pSession, CXResolutionResult *pResult, DWORD dwNumber, const void *pPosition,
            const WCHAR *pszInsert = kszEmpty)
{
    pResult->EndCycle();
    if (HasResult(pResult))
        return pResult->CandidateCount() > 0;
    Pending(pSession, pResult, dwNumber, pPosition, pszInsert);
    return 0;
}

/* A step of a path element whose cases keep nothing yet: the cycle closes with what the
 * protocol carries (candidates of kinds 112 and 113). */
int StepWithoutCases(CXCompileSession *pSession, CXResolutionResult *pResult, DWORD dwNumber, const void *pPosition,
                     const WCHAR *pszInsert = kszEmpty)
{
    pResult->BeginCycle();
    return EndStep(pSession, pResult, dwNumber, pPosition, pszInsert);
}

/* The type code of an operand as far as it is known without typing the expression: a literal
 * carries its own; anything else is undetermined (and every rule accepts that). */
DWORD OperandTypeCode(CXCompileSession *pSession, CNod *pNode)
{
    CXTypeDesc type = {0, 0};
    DWORD dwCode = TYPEKIND_UNDETERMINED;
    CNod *pConstant = pNode;
    if (pConstant && InteriorKind(pConstant) == 402 && pConstant->pChild2)
        pConstant = pConstant->pChild2;
    if (pConstant && ConstantNodeType(pSession, pConstant, &type, &dwCode))
        return dwCode & 0xFF;
    return TYPEKIND_UNDETERMINED;
}

bool bExtractablePasses(DWORD dwCode)
{
    switch (dwCode & 0xFF) {
    case 16: case 17: case 18: case 19: case 20: case 21: case 22: case 23:
    case 110: case 81: case 134: case 31: case 73: case 50:
        return true;
    default:
        return false;
    }
}

/* node 276: {value, index} */
void AnalyseExtraction(CXCompileSession *pSession, CXResolutionResult *pResult, CNod *pNode)
{
    CNod *pOperands = pNode->pChild2;
    CNod *pValue = pOperands ? pOperands->pChild1 : nullptr;
    CNod *pIndex = pOperands ? pOperands->pChild2 : nullptr;
    if (pIndex && !pIndex->pChild1)
        pIndex = nullptr;
    const DWORD dwIndexCode = pIndex ? OperandTypeCode(pSession, pIndex) : 0;
    const DWORD dwValueCode = OperandTypeCode(pSession, pValue);
    if (!pIndex)
        pResult->SetPendingError(nullptr);
    const CLeaf *pLeaf = FirstLeaf(pNode);
    if (!bExtractablePasses(dwValueCode) && (!pIndex || dwIndexCode == 8)) {
        Pending(pSession, pResult, 533, pLeaf);
        return;
    }
    CXPathComponentList *pList = pResult->NewCandidate();
    STPathComponent *pStep = pList ? pList->AppendComponent(PC_EXTRACTION, kszEmpty, pValue) : nullptr;
    if (!pStep) {
        CodeGen_Fail("no memory for a candidate meaning");
        return;
    }
    pStep->pOperand = pIndex;
    if (pLeaf)
        std::memcpy(pStep->stPosition, pLeaf, sizeof(pStep->stPosition));
}

bool bStopsTheWalk(const CXResolutionResult *pResult)
{
    const DWORD dwLevel = LevelOf(pResult->pPendingError);
    return dwLevel == 5 || dwLevel == 6;
}

/* The key of a constant element (node 401): the text of its constant. */
std::u16string ConstantText(CNod *pNode)
{
    const CLeaf *pLeaf = NameLeaf(pNode);
    if (!pLeaf || !pLeaf->pValue)
        return std::u16string();
    CXVmValue *pValue = static_cast<CXVmValue *>(&pLeaf->pValue->stValue);
    const WCHAR *psz = nullptr;
    if (CXVmValue::GetWideTextConverted(pValue, &psz, 0) != 0 || !psz)
        return std::u16string();
    return std::u16string(psz);
}

/* --- argument lists (271) ---------------------------------------------------------------- */

int AnalyseCallArguments(CXCompileSession *pSession, CNod *pLink, CXResolutionResult *pResult)
{
    WORD awSaved[4] = {0, 0, 0, 0};
    if (pResult->CandidateCount() > 0)
        if (const STPathComponent *pStep = pResult->Candidate(0)->Current())
            std::memcpy(awSaved, pStep->stPosition, sizeof(awSaved));
    CNod *pArguments = pLink->pChild2;
    /* The arguments are described once for the conversions that need them; only their number
     * is kept, so each description is released as it is made. */
    auto describe = [&]() {
        int n = 0;
        BuildArgumentDescriptors(pSession, pArguments, nullptr, nullptr, &n, 0);
        return n;
    };
    pResult->BeginCycle();
    for (int i = 0; i < pResult->aPrevious.GetCount(); ++i) {
        CXPathComponentList *pList = static_cast<CXPathComponentList *>(pResult->aPrevious.GetPtr(i));
        STPathComponent *pStep = pList ? pList->Current() : nullptr;
        if (!pStep)
            continue;
        switch (pStep->nKind) {
        case 66:
            if (describe() == 1) {
                pStep->nKind = 67;
                pStep->pOperand = pArguments;
                pList->nListFlags |= LIST_FLAG_CHANGED;
                pResult->KeepCandidate(i, FALSE);
            } else {
                Pending(pSession, pResult, 2001, pArguments ? NameLeaf(pArguments) : nullptr);
            }
            break;
        case PC_HOST_FUNCTION:
            /* The syntax the arguments fit best; none that fits and nothing to explain it: 802. */
            if (ResolveOverload(pSession, pList, pLink))
                pResult->KeepCandidate(i, FALSE);
            else
                Pending(pSession, pResult, 802, pStep->stPosition, pStep->pszName ? pStep->pszName : kszEmpty);
            break;
        case PC_HOST_ELEMENT: {
            const auto *pDesc = static_cast<const STHostElementDesc *>(pStep->pTarget);
            if (pDesc && pDesc->bFamily == 0 && pDesc->wNumber == 0)
                pResult->KeepCandidate(i, FALSE);
            break;
        }
        case PC_ITEM:
            describe();
            pStep->nKind = PC_ITEM_CALLED;
            pStep->pOperand = pArguments;
            pList->nListFlags |= LIST_FLAG_CHANGED;
            pResult->KeepCandidate(i, FALSE);
            break;
        case 17: case 20: case 22:
            /* Methods carry no prototypes to check the arguments against: accepted. */
            pStep->nKind += 1;
            pList->nListFlags |= LIST_FLAG_CHANGED;
            pResult->KeepCandidate(i, FALSE);
            break;
        case PC_QUALIFIED_MEMBER:
            describe();
            pStep->nKind = 19;
            pStep->pOperand = pArguments;
            if (!(pList->nListFlags & LIST_FLAG_WRITE))
                pStep->nFlags |= 2;
            pList->nListFlags |= LIST_FLAG_CHANGED;
            pResult->KeepCandidate(i, FALSE);
            break;
        default:
            break; /* left to the call cases below */
        }
    }
    ResolveNamedCall(pSession, pResult, pLink);
    ResolveValueCall(pSession, pResult, pLink);
    pResult->EndCycle();
    if (HasResult(pResult))
        return pResult->CandidateCount() > 0;
    const WCHAR *pszName = kszEmpty;
    if (pResult->CandidateCount() > 0 && pResult->Candidate(0)->Current() && pResult->Candidate(0)->Current()->pszName)
        pszName = pResult->Candidate(0)->Current()->pszName;
    Pending(pSession, pResult, 801, awSaved, pszName);
    return 0;
}

/* --- host properties (304) --------------------------------------------------------------- */

int AnalyseHostProperty(CXCompileSession *pSession, CNod *pLink, CXResolutionResult *pResult)
{
    const CLeaf *pLeaf = FirstLeaf(pLink);
    const WCHAR *pszName = LeafText(NameLeaf(pLink->pChild2));
    IXHostPropertyTable *pTable = nullptr;
    if (pSession->pContext && pSession->pContext->m_pHost)
        pTable = static_cast<IXHostPropertyTable *>(pSession->pContext->m_pHost->GetSubInterface(HOST_SUB_PROPERTY_TABLE));
    IXHostProperty *pProperty = pTable ? pTable->FindProperty(pszName) : nullptr;
    if (!pProperty)
        Pending(pSession, pResult, 703, pLeaf, pszName);
    pResult->BeginCycle();
    for (int i = 0; pProperty && i < pResult->CandidateCount(); ++i)
        if (ResolveHostProperty(pSession, pResult->Candidate(i), pProperty, pResult, pLeaf))
            pResult->KeepCandidate(i, FALSE);
    pResult->EndCycle();
    if (pResult->CandidateCount() > 0) {
        HasResult(pResult);
        return 1;
    }
    /* A refusal of the property explains itself; an unknown property becomes 505. */
    if (pResult->pPendingError && pResult->pPendingError->GetNumber() != 703)
        return 0;
    Pending(pSession, pResult, 505, pLeaf, pszName);
    return 0;
}

/* --- members (303) and qualified elements (399) ------------------------------------------ */

/* "At the scope operator": the member's position over the two columns before it. */
void ScopePosition(const CLeaf *pMember, WORD awOut[4])
{
    std::memset(awOut, 0, 4 * sizeof(WORD));
    if (!pMember)
        return;
    awOut[0] = pMember->wFirstLine;
    awOut[1] = pMember->wLastLine;
    awOut[2] = WORD(pMember->wFirstColumn - 2);
    awOut[3] = WORD(pMember->wFirstColumn - 1);
}

/* The member cases in their order over a dot and a name. */
int AnalyseMember(CXCompileSession *pSession, CNod *pLink, CXResolutionResult *pResult)
{
    const CLeaf *pMember = NameLeaf(pLink->pChild2);
    CXIdentifierKey key(LeafText(pMember));
    WORD awScope[4];
    ScopePosition(pMember, awScope);
    pResult->BeginCycle();
    ResolveHostNamespaceMember(pSession, pResult, pMember);
    ResolveDottedHostName(pSession, pResult, pMember);
    ResolveDynamicMember(pSession, pResult, &key, pMember);
    ResolveClassMember(pSession, pResult, &key, pMember, MEMBER_MODE_STEP);
    ResolveStaticMember(pSession, pResult, &key, awScope, pMember, MEMBER_MODE_STEP);
    ResolveLateBoundMember(pSession, pResult, &key, pMember);
    ResolveItemMember(pSession, pResult, pMember);
    return EndStep(pSession, pResult, 504, FirstLeaf(pLink), LeafText(pMember));
}

/* A qualified element: over a colon name the class case, otherwise the static case, each in
 * its qualified mode with the qualifier's identifier. */
int AnalyseQualifier(CXCompileSession *pSession, CNod *pLink, CXResolutionResult *pResult)
{
    CNod *pQualifier = pLink->pChild2;
    const CLeaf *pMember = pQualifier ? NameLeaf(pQualifier->pChild3) : nullptr;
    CXIdentifierKey key(LeafText(pMember));
    pResult->BeginCycle();
    if (InteriorKind(pQualifier) == NODE_COLON_NAME) {
        const CLeaf *pLeaf = FirstLeaf(pQualifier);
        WORD awPosition[4] = {0, 0, 0, 0};
        if (pLeaf) {
            awPosition[0] = awPosition[1] = pLeaf->wFirstLine;
            awPosition[2] = awPosition[3] = WORD(pLeaf->wFirstColumn - 1);
        }
        ResolveClassMember(pSession, pResult, &key, pMember, MEMBER_MODE_QUALIFIED);
        return EndStep(pSession, pResult, pSession->bCaseValueNames ? 4 : 508, awPosition);
    }
    WORD awScope[4];
    ScopePosition(pMember, awScope);
    ResolveStaticMember(pSession, pResult, &key, awScope, pMember, MEMBER_MODE_QUALIFIED);
    return EndStep(pSession, pResult, 509, FirstLeaf(pQualifier));
}

/* --- extraction and attribute steps (274, 511) -------------------------------------------- */

int AnalyseBoundsStep(CXCompileSession *pSession, CNod *pLink, CXResolutionResult *pResult)
{
    WORD awBefore[4] = {0, 0, 0, 0};
    const bool bHadCandidate = pResult->CandidateCount() > 0 && pResult->Candidate(0)->Current();
    if (bHadCandidate)
        std::memcpy(awBefore, pResult->Candidate(0)->Current()->stPosition, sizeof(awBefore));
    const bool bOperands = pLink->pChild2 && pLink->pChild2->pChild1;
    const bool bExtraction = InteriorKind(pLink) == NODE_EXTRACTION_BOUNDS;
    if (!bOperands)
        return StepWithoutCases(pSession, pResult, 517, bHadCandidate ? awBefore : nullptr);
    pResult->BeginCycle();
    if (bExtraction)
        ResolveExtractionStep(pSession, pResult, pLink->pChild2, FirstLeaf(pLink));
    else
        ResolveDescriptorAttributes(pSession, pResult, pLink->pChild2, FirstLeaf(pLink));
    return EndStep(pSession, pResult, 513, FirstLeaf(pLink));
}

/* The name node (264 or 545) of a lone name or of a lone routine call, alone or wrapped in path
 * elements (as AnalyseNode walks them), found in one walk: *ppLink is the call's argument link
 * (the name's one step, ending the chain), null for a plain name (no step after it); null for
 * any other path.  Kept inline: it is asked of every analysed expression, and a call of its own
 * cost more than its walk. */
[[gnu::always_inline]] inline CNod *LoneNameNode(CNod *pNode, CNod **ppLink)
{
    *ppLink = nullptr;
    DWORD dwKind = InteriorKind(pNode);
    if (dwKind == NODE_IDENTIFIER)
        return pNode;
    while (dwKind == NODE_PATH_ELEMENT) {
        CNod *pInner = pNode->pChild2;
        dwKind = InteriorKind(pInner);
        CNod *pLink = pNode->pChild3;
        if (!pLink || !pLink->pChild1) {
            if (dwKind == NODE_IDENTIFIER || dwKind == NODE_QUOTED_NAME)
                return pInner;
            pNode = pInner;
            continue;
        }
        /* A step follows: only a name's one argument list makes a lone call. */
        if ((dwKind != NODE_IDENTIFIER && dwKind != NODE_QUOTED_NAME) || InteriorKind(pLink) != NODE_ARGUMENTS ||
            (pLink->pChild3 && pLink->pChild3->pChild1))
            return nullptr;
        *ppLink = pLink;
        return pInner;
    }
    return nullptr;
}

/* The name node of a plain name (LoneNameNode without a step), null for any other path. */
[[gnu::always_inline]] inline CNod *PlainNameNode(CNod *pNode)
{
    CNod *pLink = nullptr;
    CNod *pName = LoneNameNode(pNode, &pLink);
    return pLink ? nullptr : pName;
}

/* What the analysis gives a plain name (its name node, PlainNameNode) the cache answers with one
 * fixed step (most names met again: locals, constants, late-bound names), without a resolution
 * result and its cycle, or null when the full analysis must answer. */
CXPathComponentList *AnalyseKnownPlainName(CXCompileSession *pSession, CNod *pName, BOOL bOptionA, BOOL bOptionB)
{
    /* The written text is looked up as it is: a key of the name (a frame of its own to make
     * and drop) is made only when the cache's index cannot answer. */
    const CLeaf *pLeaf = NameLeaf(pName->pChild2);
    const CXResolutionResult *pCached = FindIndexedResolution(pSession, LeafText(pLeaf), bOptionB, bOptionA);
    if (!pCached)
        return nullptr;
    /* Most names: a local within its lines, the list its lone occurrences share, taken here
     * rather than in a call of its own. */
    const void *pLoneSymbol = nullptr;
    CXPathComponentList *pLoneList = CachedLoneList(pCached, &pLoneSymbol);
    if (pLoneList && pCached->bCycleOpen) {
        const auto *pSymbol = static_cast<const CXSymbol *>(pLoneSymbol);
        const DWORD dwMask = pSession->pContext ? pSession->pContext->m_dwConditionalTag : 0;
        if (!pSymbol || pSymbol->bStandsAt(int(pSession->nCurrentLine), dwMask)) {
            pLoneList->AddRef();
            return pLoneList;
        }
    }
    /* The list is of one step, current: the whole analysis's move of a kind-5, 6, 82 or 83
     * step's list to its last step leaves it as it is. */
    return CachedPlainNameMeaning(pSession, pCached, bOptionA, bOptionB, pLeaf);
}

/* The step kinds of a local the cache keeps a record of (a variable, a loop's counter): a cached
 * one met outside its symbol's lines is looked up again (CachedPlainNameMeaning). */
bool bCachedLocalKind(int nKind) { return nKind == PC_LOCAL || nKind == 119 || (nKind >= 137 && nKind <= 140); }

/* AnalyseDeclaredName's answer when the cache holds the name as a local or counter of lines
 * other than these (a counter name reused loop after loop keeps the first loop's symbol there):
 * the analysis of the name would look it up again and meet the symbol just declared, the first
 * entry of its name, visible at the name's line; its answer is the cached step's copy at the
 * name, re-pointed to that symbol (RepointedLocalMeaning), made here without the lookup.  Null
 * for any other case, which the whole analysis answers. */
CXPathComponentList *RepointedDeclaredName(CXCompileSession *pSession, CNod *pNode, CXSymbol *pSymbol, DWORD dwKind,
                                           BOOL bOptionA, BOOL bOptionB)
{
    CNod *pName = PlainNameNode(pNode);
    if (!pName || !pSymbol || !bCachedLocalKind(int(dwKind)) || !pSession->pContext ||
        pSession->pNameTable != pSession->pContext->m_pNameTable)
        return nullptr;
    const CLeaf *pLeaf = NameLeaf(pName->pChild2);
    const CXResolutionResult *pCached = FindIndexedResolution(pSession, LeafText(pLeaf), bOptionB, bOptionA);
    if (!pCached || !pCached->bCycleOpen)
        return nullptr;
    int nCurrent = -1;
    const STPathComponent *pStep = CachedOneStep(pCached, &nCurrent);
    if (!pStep || nCurrent != 0 || !bCachedLocalKind(pStep->nKind))
        return nullptr;
    const DWORD dwMask = pSession->pContext->m_dwConditionalTag;
    const auto *pEarlier = static_cast<const CXSymbol *>(pStep->pTarget);
    if (!pEarlier || pEarlier->bStandsAt(int(pSession->nCurrentLine), dwMask))
        return nullptr;
    if (!pLeaf || !pSymbol->bStandsAt(int(pSession->nCurrentLine), dwMask))
        return nullptr;
    CXPathComponentList *pList = CXPathComponentList::NewOneStepCopy(pStep, pLeaf, bOptionA, bOptionB);
    if (!pList)
        return nullptr; /* the general road meets the refusal again and answers it */
    pList->ResetCurrent(int(dwKind), pSymbol->pszName, pSymbol);
    return pList;
}

/* The one candidate of a result whose lone local the lookup has made the cache's shared list,
 * handed over with the reference the result held. */
CXPathComponentList *TakeLoneLocal(CXResolutionResult &result)
{
    CXPathComponentList *pList = CandidateAt(result.aCurrent, 0);
    result.aCurrent.Empty();
    return pList;
}

/* The chosen list's own pending message reported and dropped (few lists carry one). */
[[gnu::noinline]] void ReportChosenMessage(CXCompileSession *pSession, CXPathComponentList *pChosen, BOOL *pbSaw307)
{
    if (pbSaw307 && pChosen->pPendingError->GetNumber() == 307)
        *pbSaw307 = TRUE;
    pSession->AddPreparedMessage(pChosen->pPendingError);
    pChosen->pPendingError->Release();
    pChosen->pPendingError = nullptr;
}

/* The candidate handed to the caller (who holds a reference of it): a list whose current step
 * is of kind 5, 6, 82 or 83 is moved to its last step, and its own pending message is reported
 * unless messages are handed back.  Inline: every call statement's list passes here. */
[[gnu::always_inline]] inline CXPathComponentList *HandOverChosen(CXCompileSession *pSession,
                                                                  CXPathComponentList *pChosen, DWORD dwFlags,
                                                                  BOOL *pbSaw307)
{
    const int nKind = pChosen->CurrentKind();
    if ((nKind == 5 || nKind == 6 || nKind == 82 || nKind == 83) && pChosen->Count() > 0)
        pChosen->nCurrent = pChosen->Count() - 1;
    if (pChosen->pPendingError && !(dwFlags & ANALYSE_HAND_BACK))
        ReportChosenMessage(pSession, pChosen, pbSaw307);
    return pChosen;
}

/* The second argument of the host routine of family '$' and number 57 is analysed in silence:
 * what its analysis finds wrong is neither reported nor handed back, though an error still ends
 * the analysis.  The call whose arguments are being compiled, and the argument's index, are the
 * session's. */
bool bArgumentIgnoresItsMessages(const CXCompileSession *pSession)
{
    if (pSession->CurrentArgumentIndex != 1 || !pSession->CurrentCallList)
        return false;
    const STPathComponent *pStep = static_cast<const CXPathComponentList *>(pSession->CurrentCallList)->Current();
    if (!pStep || (pStep->nKind != 13 && pStep->nKind != 14))
        return false;
    const auto *pRoutine = static_cast<const STHostFunctionDesc *>(pStep->pTarget);
    return pRoutine && pRoutine->bFamily == '$' && pRoutine->wNumber == 57;
}

/* The end of an analysis: the message that nothing is known when nothing explains an empty
 * result, the result's pending message reported or handed back, then the best candidate (one
 * reference for the caller). */
CXPathComponentList *ChooseCandidate(CXCompileSession *pSession, CXResolutionResult &result, CNod *pNode,
                                     DWORD dwFlags, BOOL *pbSaw307, IXCompileMessage **ppError)
{
    if (result.CandidateCount() == 0 && !result.pPendingError && !(dwFlags & ANALYSE_QUIET_UNKNOWN)) {
        CXIdentifierKey empty(kszEmpty);
        IXCompileMessage *pMessage = pSession->Resolution()->CheckElementAllowed(&empty, FirstLeaf(pNode));
        result.SetPendingError(pMessage);
        if (pMessage)
            pMessage->Release();
    }
    const bool bHandBack = ppError || (dwFlags & ANALYSE_HAND_BACK);
    if (IXCompileMessage *pError = result.pPendingError) {
        if (pbSaw307 && pError->GetNumber() == 307)
            *pbSaw307 = TRUE;
        if (bArgumentIgnoresItsMessages(pSession)) {
            /* neither reported nor handed back; its severity still decides below */
        } else if (!bHandBack) {
            pSession->AddPreparedMessage(pError);
        } else if (ppError) {
            pError->AddRef();
            *ppError = pError;
        }
        const DWORD dwLevel = pError->GetLevel();
        result.SetPendingError(nullptr);
        if (dwLevel == 6)
            return nullptr;
    }
    CXPathComponentList *pChosen = result.BestCandidate();
    if (!pChosen)
        return nullptr;
    pChosen->AddRef();
    return HandOverChosen(pSession, pChosen, dwFlags, pbSaw307);
}

/* A lone call of a name the cache knows to be left to the machine (a routine of the program
 * found by name when it runs), analysed without a resolution result and its cycle: the one
 * step the name resolves to, then the named call case on it, as the general road makes and
 * takes it; nothing else applies to that step, and it is the best candidate.  The lookup that
 * found the name without a meaning has said it is left to the machine.  False (nothing done)
 * when the general road must answer.  Out of line: its frame would otherwise be made for every
 * analysed name. */
[[gnu::noinline]] bool bAnalyseLateBoundCall(CXCompileSession *pSession, CNod *pLink, const CLeaf *pLeaf,
                                             BOOL bOptionA, BOOL bOptionB, DWORD dwFlags, BOOL *pbSaw307,
                                             CXPathComponentList **ppChosen)
{
    if (pSession->IsWatchMode3())
        return false;
    const WCHAR *pszText = LeafText(pLeaf);
    const bool bCall = bOptionB && pSession->nMode == SESSION_MODE_PROCEDURE;
    CXPathComponentList *pList = CXPathComponentList::NewLateBoundStep(
        bCall ? PC_LATE_BOUND_CALL : PC_LATE_BOUND, pszText ? pszText : kszEmpty, pLeaf, bOptionA, bOptionB);
    if (!pList)
        return false; /* the general road meets the refusal again and answers it */
    STPathComponent *pStep = pList->At(0);
    TakeNamedCall(pSession, pList, pStep, pLink, bOptionA);
    *ppChosen = HandOverChosen(pSession, pList, dwFlags, pbSaw307);
    return true;
}

/* A lone call of a host routine whose name the cache answers with one plain step (most calls
 * standing as statements), analysed without a resolution result and its cycle: the step's copy
 * goes straight to overload resolution, as the argument step would send the one candidate.
 * What the general road adds is provably nothing here: the cycle keeps the one candidate, the
 * call cases and the closing step leave a resolved call (kind 14) as it is, and it is the best
 * candidate.  A routine no syntax fits ends as the general road ends it, with message 802 as the
 * pending one.  A name the cache holds no meaning of may be one it knows to be left to the
 * machine (bAnalyseLateBoundCall).  The call's name node and argument link are LoneNameNode's.
 * False (nothing done) when the general road must answer. */
bool bAnalyseLoneHostCall(CXCompileSession *pSession, CNod *pNode, CNod *pName, CNod *pLink, BOOL bOptionA,
                          BOOL bOptionB, DWORD dwFlags, BOOL *pbSaw307, IXCompileMessage **ppError,
                          CXPathComponentList **ppChosen)
{
    if (dwFlags & (ANALYSE_OPTION_BIT0 | ANALYSE_OPTION_BIT1))
        return false;
    const CLeaf *pLeaf = NameLeaf(pName->pChild2);
    bool bLateBound = false;
    const CXResolutionResult *pCached =
        FindCachedResolution(pSession, LeafText(pLeaf), bOptionB, bOptionA, &bLateBound);
    if (!pCached)
        return bLateBound &&
               bAnalyseLateBoundCall(pSession, pLink, pLeaf, bOptionA, bOptionB, dwFlags, pbSaw307, ppChosen);
    if (!pCached->bCycleOpen)
        return false;
    int nCurrent = -1;
    const STPathComponent *pCachedStep = CachedOneStep(pCached, &nCurrent);
    if (!pCachedStep || nCurrent != 0 || pCachedStep->nKind != PC_HOST_FUNCTION || pCachedStep->pPairs ||
        pCachedStep->stAttributes.pList || pSession->IsWatchMode3())
        return false;
    CXPathComponentList *pList = CXPathComponentList::NewOneStepCopy(pCachedStep, pLeaf, bOptionA, bOptionB);
    if (!pList)
        return false; /* the general road meets the refusal again and answers it */
    if (ResolveOverload(pSession, pList, pLink)) {
        *ppChosen = HandOverChosen(pSession, pList, dwFlags, pbSaw307);
        return true;
    }
    CXResolutionResult result;
    result.bOptionA = bOptionA;
    result.bOptionB = bOptionB;
    const STPathComponent *pStep = pList->Current();
    Pending(pSession, &result, 802, pStep->stPosition, pStep->pszName ? pStep->pszName : kszEmpty);
    pList->Release();
    *ppChosen = ChooseCandidate(pSession, result, pNode, dwFlags, pbSaw307, ppError);
    return true;
}

} // namespace

DWORD InteriorKind(const CNod *pNode)
{
    const CLeaf *pLeaf = FirstLeaf(pNode);
    return pLeaf ? pLeaf->dwKind : 0;
}

int AnalyseCallItems(CXCompileSession *pSession, CXResolutionResult *pResult, const CLeaf *pItemLeaf,
                     const CLeaf *pElementLeaf)
{
    const WCHAR *pszText = LeafText(pItemLeaf);
    const BOOL bAnsi = pSession->IsAnsiStringMode();
    pResult->BeginCycle();
    for (int i = 0; i < pResult->aPrevious.GetCount(); ++i) {
        CXPathComponentList *pList = static_cast<CXPathComponentList *>(pResult->aPrevious.GetPtr(i));
        STPathComponent *pStep = pList ? pList->Current() : nullptr;
        if (!pStep)
            continue;
        bool bHead = false, bItem = false;
        switch (pStep->nKind) {
        case 54: case 77: case 110: case 111: case 122: case 181:
            bHead = bItem = true;
            break;
        case 69: case 86:
            bItem = true;
            break;
        case 88:
            pStep->nKind = 89;
            pList->nListFlags |= LIST_FLAG_CHANGED;
            bItem = true;
            break;
        case 85:
            pStep->nKind = 87;
            pList->nListFlags |= LIST_FLAG_CHANGED;
            bItem = true;
            break;
        case 71: case 148: case 182: {
            /* A class takes no items; the message carries the display flags 2 and 1. */
            IXCompileMessage *pMessage =
                NewAnalysisMessage(pSession, 1005, pElementLeaf, pStep->pszName ? pStep->pszName : kszEmpty);
            if (pMessage) {
                pMessage->SetMessageFlags(2, 1);
                pResult->SetPendingError(pMessage);
                pMessage->Release();
            }
            break;
        }
        case 8: case 9: case 10: case 11: case 48: case 49: case 50: case 51: case 52: case 91: case 95: {
            const WORD wCode = ComponentTypeCode(pList, pList->nCurrent, bAnsi);
            if (wCode == 4128 || wCode == 50 || wCode == 32)
                bHead = bItem = true;
            else if (wCode == 35)
                Pending(pSession, pResult, 539, pElementLeaf);
            else if (wCode == 36 || wCode == 37 || wCode == 4132 || wCode == 4133 || wCode == 16421)
                Pending(pSession, pResult, 540, pElementLeaf);
            break;
        }
        default:
            break;
        }
        if (!bItem)
            continue;
        for (int nStep = bHead ? 0 : 1; nStep < 2; ++nStep) {
            STPathComponent *pNew = pList->AppendComponent(nStep == 0 ? PC_ITEM_HEAD : PC_ITEM,
                                                           nStep == 0 ? kszEmpty : pszText, nullptr);
            if (!pNew) {
                CodeGen_Fail("no memory for an item step");
                break;
            }
            if (pItemLeaf)
                std::memcpy(pNew->stPosition, pItemLeaf, sizeof(pNew->stPosition));
        }
        pResult->KeepCandidate(i, FALSE);
    }
    return EndStep(pSession, pResult, 506, pElementLeaf);
}

void AnalyseNameNode(CXCompileSession *pSession, CNod *pNode, CXResolutionResult *pResult, DWORD dwFlags)
{
    IXResolutionInterface *pResolution = pSession->Resolution();
    switch (InteriorKind(pNode)) {
    case NODE_IDENTIFIER:
    case NODE_QUOTED_NAME: {
        const CLeaf *pLeaf = NameLeaf(pNode->pChild2);
        CXIdentifierKey key(LeafText(pLeaf));
        if (InteriorKind(pNode) == NODE_QUOTED_NAME)
            dwFlags |= RESOLVE_NO_SPECIAL;
        pResolution->ResolveName(pResult, &key, pLeaf, dwFlags);
        break;
    }
    case NODE_COLON_NAME:
    case NODE_DOUBLE_COLON_NAME: {
        const CLeaf *pLeaf = NameLeaf(pNode->pChild3);
        CXIdentifierKey key(LeafText(pLeaf));
        const bool bDouble = InteriorKind(pNode) == NODE_DOUBLE_COLON_NAME;
        pResolution->ResolveQualifiedName(pResult, &key, bDouble ? 2 : 1, pLeaf);
        if (bDouble && pResult->CandidateCount() == 1 && pResult->Candidate(0)->pPendingError) {
            pResult->Clear();
            pResolution->ResolveQualifiedName(pResult, &key, 1, pLeaf);
        }
        break;
    }
    default:
        break;
    }
}

int AnalysePathElements(CXCompileSession *pSession, CNod *pFirstLink, CXResolutionResult *pResult)
{
    for (CNod *pLink = pFirstLink; pLink && pLink->pChild1; pLink = pLink->pChild3) {
        const DWORD dwKind = InteriorKind(pLink);
        if (dwKind != NODE_ARGUMENTS) {
            /* A routine named without arguments is a call without them. */
            for (int i = 0; i < pResult->CandidateCount(); ++i) {
                CXPathComponentList *pList = pResult->Candidate(i);
                if (pList->CurrentKind() == PC_LATE_BOUND_CALL) {
                    pList->Current()->nKind = PC_LATE_BOUND;
                    pList->nListFlags |= LIST_FLAG_CHANGED;
                }
            }
        }
        const CLeaf *pLeaf = FirstLeaf(pLink);
        int nGoOn = 0;
        switch (dwKind) {
        case NODE_MEMBER:
            nGoOn = AnalyseMember(pSession, pLink, pResult);
            break;
        case NODE_HOST_PROPERTY:
            nGoOn = AnalyseHostProperty(pSession, pLink, pResult);
            break;
        case NODE_ARGUMENTS:
            if (pSession->IsWatchMode3())
                return 1;
            nGoOn = AnalyseCallArguments(pSession, pLink, pResult);
            break;
        case NODE_INDEX_LIST:
            nGoOn = ResolveIndexList(pSession, pLink, pResult);
            break;
        case NODE_EXTRACTION_BOUNDS:
        case NODE_ATTRIBUTES:
            nGoOn = AnalyseBoundsStep(pSession, pLink, pResult);
            break;
        case NODE_ITEMS:
            nGoOn = AnalyseCallItems(pSession, pResult, NameLeaf(pLink->pChild2), pLeaf);
            break;
        case NODE_QUALIFIER:
            nGoOn = AnalyseQualifier(pSession, pLink, pResult);
            break;
        default:
            return 1;
        }
        if (!nGoOn)
            return 0;
    }
    return 1;
}

void AnalyseNode(CXCompileSession *pSession, CXResolutionResult *pResult, CNod *pNode, BOOL bFlag)
{
    const DWORD dwNameFlags = bFlag ? 2 : 0;
    switch (InteriorKind(pNode)) {
    case NODE_IDENTIFIER:
        AnalyseNameNode(pSession, pNode, pResult, dwNameFlags);
        break;
    case NODE_PATH_ELEMENT:
        /* An expression's operand wraps the path in an element of its own. */
        if (InteriorKind(pNode->pChild2) == NODE_PATH_ELEMENT && (!pNode->pChild3 || !pNode->pChild3->pChild1)) {
            AnalyseNode(pSession, pResult, pNode->pChild2, bFlag);
            return;
        }
        AnalyseNameNode(pSession, pNode->pChild2, pResult, dwNameFlags);
        if (!bStopsTheWalk(pResult))
            AnalysePathElements(pSession, pNode->pChild3, pResult);
        break;
    case NODE_EXTRACTION:
        AnalyseExtraction(pSession, pResult, pNode);
        if (!bStopsTheWalk(pResult))
            AnalysePathElements(pSession, pNode->pChild3, pResult);
        break;
    case NODE_CONSTANT_ELEMENT: {
        const std::u16string text = ConstantText(pNode->pChild2);
        CXIdentifierKey key(text.c_str());
        pSession->Resolution()->ResolveName(pResult, &key, NameLeaf(pNode->pChild2), RESOLVE_NO_SPECIAL);
        if (!bStopsTheWalk(pResult))
            AnalysePathElements(pSession, pNode->pChild3, pResult);
        break;
    }
    case NODE_OBJECT: {
        const CLeaf *pLeaf = FirstLeaf(pNode);
        int nKind = 0;
        if (pResult->bOptionBit0)
            nKind = PC_OBJECT_KEYWORD;
        else if (pSession->IsWatchMode())
            nKind = PC_OBJECT_WATCH;
        if (!nKind) {
            Pending(pSession, pResult, 1057, pLeaf);
            break;
        }
        CXPathComponentList *pList = pResult->NewCandidate();
        STPathComponent *pStep = pList ? pList->AppendComponent(nKind, kszEmpty, nullptr) : nullptr;
        if (!pStep) {
            CodeGen_Fail("no memory for a candidate meaning");
            break;
        }
        if (pLeaf)
            std::memcpy(pStep->stPosition, pLeaf, sizeof(pStep->stPosition));
        break;
    }
    case NODE_SPECIAL_SOURCE:
        if (InteriorKind(pNode->pChild2) == NODE_SPECIAL_SOURCE_WORD ||
            (NameLeaf(pNode->pChild2) && NameLeaf(pNode->pChild2)->dwKind == NODE_SPECIAL_SOURCE_WORD))
            Pending(pSession, pResult, 555, FirstLeaf(pNode));
        else
            Pending(pSession, pResult, 1, FirstLeaf(pNode));
        break;
    default:
        return;
    }
    CloseResolution(pSession, pResult);
}

CXPathComponentList *AnalyseExpression(CXCompileSession *pSession, CNod *pNode, BOOL bOptionA, BOOL bOptionB,
                                       DWORD dwFlags, BOOL *pbSaw307, IXCompileMessage **ppError)
{
    if (ppError)
        *ppError = nullptr;
    if (!pNode)
        return nullptr;
    CNod *pLink = nullptr;
    CNod *pName = LoneNameNode(pNode, &pLink);
    if (pLink) {
        CXPathComponentList *pCall = nullptr;
        if (bAnalyseLoneHostCall(pSession, pNode, pName, pLink, bOptionA, bOptionB, dwFlags, pbSaw307, ppError, &pCall))
            return pCall;
        pName = nullptr; /* the general road walks the call */
    }
    bool bNone = false;
    if (pName) {
        if (CXPathComponentList *pKnown = AnalyseKnownPlainName(pSession, pName, bOptionA, bOptionB))
            return pKnown;
        /* Nothing visible: the lookup would add no candidate.  An analysis that explains an
         * empty result takes the whole road all the same, whose lookup finds the local out of
         * its lines and says so (318 with its name). */
        bNone = bTakeNothingVisible() && (dwFlags & ANALYSE_QUIET_UNKNOWN);
    }
    CXResolutionResult result;
    result.bOptionA = bOptionA;
    result.bOptionB = bOptionB;
    result.bOptionBit0 = (dwFlags & ANALYSE_OPTION_BIT0) != 0;
    result.bOptionBit1 = (dwFlags & ANALYSE_OPTION_BIT1) != 0;

    if (!pName) {
        AnalyseNode(pSession, &result, pNode, (dwFlags & ANALYSE_NODE_FLAG) != 0);
    } else if (!bNone) {
        /* AnalyseNode's walk of a lone name: its lookup, then the closing step.  A local the lookup
         * has made the cache's shared list (first met under the options) is chosen as it is. */
        AnalyseNameNode(pSession, pName, &result, ((dwFlags & ANALYSE_NODE_FLAG) ? 2 : 0) | RESOLVE_LONE_NAME);
        if (result.bLoneLocalShared)
            return TakeLoneLocal(result);
        CloseResolution(pSession, &result);
    }
    /* A name whose lookup is known to leave no candidate and no message (bNone) has only the
     * choice's end to meet. */
    return ChooseCandidate(pSession, result, pNode, dwFlags, pbSaw307, ppError);
}

CXPathComponentList *AnalyseDeclaredName(CXCompileSession *pSession, CNod *pNode, CXSymbol *pSymbol, DWORD dwKind,
                                         BOOL bOptionA, BOOL bOptionB)
{
    if (CXPathComponentList *pList = RepointedDeclaredName(pSession, pNode, pSymbol, dwKind, bOptionA, bOptionB))
        return pList;
    return AnalyseExpression(pSession, pNode, bOptionA, bOptionB, ANALYSE_NODE_FLAG, nullptr, nullptr);
}
