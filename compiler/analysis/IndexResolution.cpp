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
#include "analysis/MemberResolution.h"
#include "analysis/NameResolution.h"
#include "analysis/PathAnalysis.h"
#include "analysis/TreeShape.h"
#include "session/TypeInfo.h"
#include "session/CompiledUnit.h"
#include "session/CodeBufferOps.h"
#include "session/CompileSession.h"

#include "VmValue.h"
#include "vmcompiler.h"

#include <cstring>

namespace {

// Applies one bracketed index list to the candidate paths and keeps those that can be indexed.
// ResolveIndexList opens a cycle on the result, runs four passes over the candidates and closes
// the cycle; a pass calls KeepCandidate for what it takes. The passes handle further brackets on
// an indexed element, then value tables, then named items, and last the static type of what is
// indexed. The last pass skips lists that are already marked as changed, so the order of the
// passes matters. An empty index list ends in message 512, and a cycle without result in 511.
const WCHAR kszEmpty[] = u"";

const CLeaf *FirstLeaf(const CNod *pNode) { return pNode && pNode->pChild1 ? pNode->pChild1->pLeaf : nullptr; }

// Either pointer may be null, and the step then keeps the position it has. The source is untyped
// and must begin with the position words, as a leaf does.
void SetPosition(STPathComponent *pStep, const void *pPosition)
{
    if (pStep && pPosition)
        std::memcpy(pStep->stPosition, pPosition, sizeof(pStep->stPosition));
}

// Takes over the caller's reference to the message, so a freshly made message can be passed
// straight in; null is allowed.
void Attach(CXPathComponentList *pList, IXCompileMessage *pMessage)
{
    AddPendingItem(pList, pMessage);
    if (pMessage)
        pMessage->Release();
}

/* The value of a constant index (its first operand's leaf carries it), when it has one. */
bool bConstantValue(CNod *pNode, DWORD *pdwValue)
{
    // The node itself is tried first and then its second child. The first one whose operand leaf
    // has a value decides: if GetInt32 fails on that value, the answer is false and the other node
    // is not tried.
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
        // Kind 26 accepts a single index only; when SingleArgument gives none, the candidate is
        // not kept. The new kind-27 step repeats the name and target of the table step and holds
        // the index as its operand.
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
            // The position is that of the first index where its leaf is known, otherwise the one
            // the caller passed.
            SetPosition(pNew, FirstLeaf(pIndexes) ? FirstLeaf(pIndexes) : pPosition);
            pResult->KeepCandidate(i, FALSE);
        } else if (pStep->nKind == PC_LATE_PROPERTY || pStep->nKind == 152) {
            // These steps are resolved at run time, so any number of indexes is accepted and only
            // their count is recorded.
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
            // The item step is rewritten in place instead of getting a step behind it: its target
            // becomes the index list and its value the number of indexes.
            pStep->nKind = 86;
            pStep->nValue = CountArguments(pSession, pIndexes);
            pStep->pTarget = pIndexes;
            // The old type must be released before it is overwritten, or the payload it refers to
            // would be lost.
            CXTypeDesc::Release(&pStep->stType);
            pStep->stType = CXTypeDesc{TYPEKIND_UNDETERMINED, 0};
            pList->nListFlags |= LIST_FLAG_CHANGED;
            SetPosition(pStep, pPosition);
            pResult->KeepCandidate(i, FALSE);
        }
    }
}

/* --- further brackets after an indexed array element ------------------------------------ */

/* The static type of the step before the current one: a local's or a member's, else none. */
void PreviousStepType(CXCompileSession *pSession, CXPathComponentList *pList, CXTypeDesc *pOut)
{
    *pOut = CXTypeDesc{TYPEKIND_UNDETERMINED, 0};
    // A current step at position 0 has nothing before it. The type then stays undetermined, which
    // ResolveArrayIndexGroup accepts just as it accepts an array.
    const int nPrevious = pList->nCurrent - 1;
    if (nPrevious < 0)
        return;
    const int nKind = pList->At(nPrevious)->nKind;
    if (nKind == 8 || nKind == 129 || (nKind >= 149 && nKind <= 151))
        ComponentTypeDescriptor(pList, nPrevious, pOut, pSession->IsAnsiStringMode());
}

// Null both for a type without payload and for a payload that is some other sort of type
// information, so callers have one test to make.
CXArrayTypeInfo *ArrayInfo(const CXTypeDesc *pType)
{
    return pType->payload ? dynamic_cast<CXArrayTypeInfo *>(pType->pPayload()) : nullptr;
}

/* The element type of an array (a dynamic one without dimensions: undetermined). */
void ArrayElementType(const CXTypeDesc *pArray, CXTypeDesc *pOut)
{
    CXArrayTypeInfo *pInfo = ArrayInfo(pArray);
    // Only the dynamic kind 4130 is tied to its dimension count: with 0 dimensions its element is
    // undetermined, while kind 34 gives its element type whenever it has type information.
    const bool bDynamic = (pArray->wKind & TYPEKIND_MASK) == 4130;
    if (!pInfo || (bDynamic && pInfo->nDimensions == 0)) {
        CXTypeDesc::Release(pOut);
        *pOut = CXTypeDesc{TYPEKIND_UNDETERMINED, 0};
        return;
    }
    CXTypeDesc::Copy(pOut, &pInfo->ElementType);
}

/* A further bracket after an indexed element adds its indexes to the element: the pair {list,
 * index total} and, for an array, the element type. */
void ResolveArrayIndexGroup(CXCompileSession *pSession, CXResolutionResult *pResult, CNod *pIndexes,
                            const CLeaf *pElement)
{
    for (int i = 0; i < pResult->CandidateCount(); ++i) {
        CXPathComponentList *pList = pResult->Candidate(i);
        STPathComponent *pStep = pList ? pList->Current() : nullptr;
        if (!pStep || (pStep->nKind != PC_INDEXED && pStep->nKind != 181))
            continue;
        CXTypeDesc previous = {0, 0};
        PreviousStepType(pSession, pList, &previous);
        const WORD wType = WORD(previous.wKind & TYPEKIND_MASK);
        /* Any other type (54, 58, 64, 82 among them) leaves this candidate to the other cases;
         * the next candidates are examined all the same. */
        if (wType != 34 && wType != 4130 && wType != TYPEKIND_UNDETERMINED) {
            CXTypeDesc::Release(&previous);
            continue;
        }
        const int nCount = CountArguments(pSession, pIndexes);
        // The totals are cumulative. For brackets with 1, then 2, then 1 indexes, the step's value
        // is 1, the first pair added holds 1 + 2 = 3, and the next starts from that pair and holds
        // 3 + 1 = 4.
        DWORD dwTotal = DWORD(pStep->nValue);
        if (pStep->pPairs && pStep->pPairs->GetCount() > 0)
            dwTotal = static_cast<const STComponentPair *>(pStep->pPairs->PtrAt(pStep->pPairs->GetCount() - 1))->dwValue;
        if (!pList->AddPair(dwTotal + DWORD(nCount), pIndexes)) {
            CodeGen_Fail("no memory for an index group");
            CXTypeDesc::Release(&previous);
            continue;
        }
        // Only the end line and end column move, so the step's position still starts at the
        // element and now reaches over the further bracket.
        if (pElement) {
            pStep->stPosition[1] = pElement->wLastLine;
            pStep->stPosition[3] = pElement->wLastColumn;
        }
        // When the previous step's type is unknown, the type that the indexed step already has is
        // left as it is.
        if (wType != TYPEKIND_UNDETERMINED)
            ArrayElementType(&previous, &pStep->stType);
        // The mark also keeps ResolveIndexByType from applying the same brackets to this candidate
        // a second time.
        pList->nListFlags |= LIST_FLAG_CHANGED;
        CXTypeDesc::Release(&previous);
        pResult->KeepCandidate(i, FALSE);
    }
}

/* --- by the indexed type ------------------------------------------------------------------ */

/* What the by-type case reads of the current step: the indexed type T and the element type E
 * that some rows give. */
struct STIndexedType {
    // False means that the current step cannot be indexed by its type; the by-type pass then
    // passes the candidate over without keeping it.
    bool bTaken = true;
    CXTypeDesc type = {TYPEKIND_UNDETERMINED, 0};
    CXTypeDesc element = {TYPEKIND_UNDETERMINED, 0};
    // Releasing here covers the many early exits of the by-type loop, so a case there can copy a
    // type in and leave at any point.
    ~STIndexedType()
    {
        CXTypeDesc::Release(&type);
        CXTypeDesc::Release(&element);
    }
};

// Holds the one-index roles 4, 8, 13 and 14 together with the two-index roles 5 and 9.
// ClassIndexer splits the same roles by count, so a new role has to be added in both places.
bool bIndexerRole(DWORD dwRole) { return dwRole == 4 || dwRole == 5 || dwRole == 8 || dwRole == 9 || dwRole == 13 || dwRole == 14; }

/* The indexer of a class (or of a unit it links) for a count of indexes, as the by-type case
 * takes it. */
const STUnitOtherMember *ClassIndexer(CXCompiledUnit *pUnit, int nIndexes)
{
    if (!pUnit)
        return nullptr;
    const STUnitOtherMember *pFirst = nullptr;
    for (const STUnitOtherMember *p : pUnit->OtherMembers) {
        // Only a count of exactly 2 selects roles 5 and 9. Any other count, such as 3, is looked
        // up among the one-index roles.
        const bool bWanted = nIndexes == 2 ? (p->dwRole == 5 || p->dwRole == 9)
                                           : (p->dwRole == 4 || p->dwRole == 8 || p->dwRole == 13 || p->dwRole == 14);
        if (!bWanted)
            continue;
        // With two indexes the first match wins. Otherwise a default indexer wins wherever it
        // stands: a plain role-4 member followed by a default role-8 member gives the role-8 one.
        // The first plain match is remembered for the case that no default exists.
        if (nIndexes == 2 || p->bDefaultIndexer)
            return p;
        if (!pFirst)
            pFirst = p;
    }
    if (pFirst)
        return pFirst;
    // The unit's own indexers come before those of linked units, which are searched depth first in
    // the order of the links. No record of visited units is kept, so the links must not form a
    // circle.
    for (const STUnitLink *pLink : pUnit->Links)
        if (const STUnitOtherMember *p = ClassIndexer(pLink->pUnit, nIndexes))
            return p;
    return nullptr;
}

const CXTypeDesc *RecordType(const STPathComponent *pStep)
{
    // The target is an untyped pointer, so it must first be cast to the member base class; only
    // then can the dynamic casts tell a field from a property. Any other member has no type to
    // give.
    auto *pMember = static_cast<STUnitMember *>(pStep->pTarget);
    if (auto *pField = dynamic_cast<STUnitField *>(pMember))
        return &pField->Type;
    if (auto *pProperty = dynamic_cast<STUnitProperty *>(pMember))
        return &pProperty->Type;
    return nullptr;
}

// Fills in T, or clears bTaken when the step cannot be indexed. The caller must pass a fresh
// STIndexedType, because the branches that return early rely on its defaults of taken and
// undetermined.
void ReadIndexedType(CXCompileSession *pSession, CXPathComponentList *pList, STIndexedType *pOut)
{
    const STPathComponent *pStep = pList->Current();
    switch (pStep->nKind) {
    case 9: case 10: case 11: case 95:
    case 49: case 50: case 69: case 77: case 110: case 111: case 112: case 137:
        return; /* undetermined */
    case 91: {
        /* A host element is indexed by its type character. */
        const auto *pDesc = static_cast<const STHostElementDesc *>(pStep->pTarget);
        pOut->type.wKind = pDesc ? WORD(pDesc->bTypeChar) : WORD(TYPEKIND_UNDETERMINED);
        return;
    }
    case 129: {
        const CXTypeDesc *pType = RecordType(pStep);
        const WORD wKind = pType ? WORD(pType->wKind & TYPEKIND_MASK) : 0;
        // The member's type is used only to accept or refuse the step: kinds 111 and 112 pass. The
        // type itself is not handed on, so T stays undetermined.
        pOut->bTaken = wKind == 111 || wKind == 112;
        return;
    }
    case 143: {
        auto *pMember = static_cast<STUnitMember *>(pStep->pTarget);
        auto *pOther = dynamic_cast<STUnitOtherMember *>(pMember);
        pOut->bTaken = pOther && bIndexerRole(pOther->dwRole);
        /* T stays undetermined; the element is what the indexer gives. */
        if (pOut->bTaken && pOther->Type.wKind)
            CXTypeDesc::Copy(&pOut->element, &pOther->Type);
        return;
    }
    case 8: case 48: case 51: case 52: case 55:
    case 102: case 103: case 107: case 108: case 149: case 150: case 151:
    case 183: case 184: case 185: case 186:
        ComponentTypeDescriptor(pList, pList->nCurrent, &pOut->type, pSession->IsAnsiStringMode());
        // A kind of 0 means that no type was found, and it is turned into the undetermined kind
        // that the caller's switch works with.
        if (!pOut->type.wKind)
            pOut->type.wKind = TYPEKIND_UNDETERMINED;
        return;
    case PC_PROPERTY: {
        const auto *pDesc = static_cast<const STHostPropertyDesc *>(pStep->pTarget);
        pOut->type.wKind = pDesc ? pDesc->wType : WORD(TYPEKIND_UNDETERMINED);
        return;
    }
    default:
        pOut->bTaken = false;
        return;
    }
}

/* Kind 39 after a value table (or a value of type 54): one index makes a kind-27 step before
 * the property.  1 taken, 0 refused, -1 the rule does not apply. */
int PropertyOfValueTable(CXCompileSession *pSession, CXResolutionResult *pResult, int i, CNod *pIndexes)
{
    CXPathComponentList *pList = pResult->Candidate(i);
    const int nPrevious = pList->nCurrent - 1;
    if (nPrevious < 0)
        return -1;
    const int nKind = pList->At(nPrevious)->nKind;
    // A kind-26 step is a value table by itself. Steps of kind 8 to 11 or 95 count as one only
    // when their static type is 54.
    const bool bValueTable = nKind == 26 || ((nKind == 95 || (nKind >= 8 && nKind <= 11)) &&
                                             (ComponentTypeCode(pList, nPrevious, pSession->IsAnsiStringMode()) &
                                              TYPEKIND_MASK) == 54);
    if (!bValueTable)
        return -1;
    CNod *pIndex = SingleArgument(pSession, pIndexes);
    if (!pIndex)
        return 0;
    STPathComponent *pStep = pList->Current();
    // The index belongs to the table and not to the property, which is already the current step.
    // The new step therefore has to go in before it, giving the order table, kind 27, property.
    const int nAt = pList->InsertComponentBefore(27, pStep->pszName ? pStep->pszName : kszEmpty, pStep->pTarget);
    if (nAt < 0) {
        CodeGen_Fail("no memory for an index step");
        return 0;
    }
    STPathComponent *pInserted = pList->At(nAt);
    pInserted->pOperand = pIndex;
    SetPosition(pInserted, FirstLeaf(pIndexes));
    return 1;
}

void AppendTypedIndex(CXResolutionResult *pResult, int i, CXPathComponentList *pList, int nKind, int nCount,
                      CNod *pIndexes, const void *pPosition, const CXTypeDesc *pType, DWORD dwFlags)
{
    STPathComponent *pStep = AppendIndexStep(pList, nKind, nCount, pIndexes, pPosition);
    if (!pStep)
        return;
    // For arrays the flags carry the number of dimensions; the other callers pass 0.
    pStep->nFlags = dwFlags;
    const WORD wElement = WORD(pType->wKind & TYPEKIND_MASK);
    // Three element kinds are stored under another code: 58 becomes 16, 64 becomes 8 and 82
    // becomes 31. Any other type is copied whole, payload included.
    if (wElement == 58)
        pStep->stType = CXTypeDesc{16, 0};
    else if (wElement == 64)
        pStep->stType = CXTypeDesc{8, 0};
    else if (wElement == 82)
        pStep->stType = CXTypeDesc{31, 0};
    else
        CXTypeDesc::Copy(&pStep->stType, pType);
    pResult->KeepCandidate(i, FALSE);
}

/* by the indexed type */
void ResolveIndexByType(CXCompileSession *pSession, CXResolutionResult *pResult, CNod *pIndexes, const void *pPosition)
{
    for (int i = 0; i < pResult->CandidateCount(); ++i) {
        CXPathComponentList *pList = pResult->Candidate(i);
        STPathComponent *pCurrent = pList ? pList->Current() : nullptr;
        // A list changed by an earlier pass of this cycle already has these indexes.
        if (!pCurrent || (pList->nListFlags & LIST_FLAG_CHANGED))
            continue;
        if (pCurrent->nKind == PC_PROPERTY) {
            const int nTaken = PropertyOfValueTable(pSession, pResult, i, pIndexes);
            if (nTaken == 1)
                pResult->KeepCandidate(i, FALSE);
            // Both 1 and 0 settle the candidate. Only -1, meaning that no value table stands
            // before the property, goes on to index the property by its own type.
            if (nTaken >= 0)
                continue;
        }
        if (pCurrent->nKind == 122 && pCurrent->nValue == 0) {
            // The current step takes the index form itself, so no new step is appended.
            if (ClassifyIndexForm(pSession, pList, pIndexes, static_cast<const CLeaf *>(pPosition)))
                pResult->KeepCandidate(i, FALSE);
            continue;
        }
        STIndexedType indexed;
        // A kind-122 step with a value other than 0 is not read, and so goes on with the defaults:
        // taken, with an undetermined type.
        if (pCurrent->nKind != 122)
            ReadIndexedType(pSession, pList, &indexed);
        if (!indexed.bTaken)
            continue;
        const WORD wType = WORD(indexed.type.wKind & TYPEKIND_MASK);
        switch (wType) {
        case 58: case 50: case 54: case 64: case 82:
            AppendTypedIndex(pResult, i, pList, PC_INDEXED, CountArguments(pSession, pIndexes), pIndexes, pPosition,
                             &indexed.element, 0);
            break;
        case 34: case 4130: {
            CXArrayTypeInfo *pInfo = ArrayInfo(&indexed.type);
            if (wType == 4130) {
                // A dynamic array with no dimensions known leaves the candidate unkept. The test
                // comes before DropAccessError, so such a candidate also keeps its access error.
                if (!pInfo || pInfo->nDimensions == 0)
                    break;
                DropAccessError(pList);
            }
            // The local element type is a copy of its own. AppendTypedIndex copies it again into
            // the step, so it is released here whether or not the step could be made.
            CXTypeDesc element = {TYPEKIND_UNDETERMINED, 0};
            ArrayElementType(&indexed.type, &element);
            AppendTypedIndex(pResult, i, pList, PC_INDEXED, CountArguments(pSession, pIndexes), pIndexes, pPosition,
                             &element, pInfo ? pInfo->nDimensions : 0);
            CXTypeDesc::Release(&element);
            break;
        }
        case 111: case 4207: {
            /* The class's indexer gives E: with one index the member of role 4, 8, 13 or 14 marked
             * as the default indexer, else the first such member; with two indexes the first
             * member of role 5 or 9.  Without one, or one that gives no type, E is undetermined. */
            DropAccessError(pList);
            const int nCount = CountArguments(pSession, pIndexes);
            if (const STUnitOtherMember *pIndexer = ClassIndexer(UnitOfType(&indexed.type), nCount))
                if (pIndexer->Type.wKind)
                    CXTypeDesc::Copy(&indexed.element, &pIndexer->Type);
            AppendTypedIndex(pResult, i, pList, PC_INDEXED, nCount, pIndexes, pPosition, &indexed.element, 0);
            break;
        }
        case 62: {
            DropAccessError(pList);
            auto *pInfo = indexed.type.payload ? dynamic_cast<CXAssociativeTypeInfo *>(indexed.type.pPayload()) : nullptr;
            const CXTypeDesc none = {TYPEKIND_UNDETERMINED, 0};
            const int nCount = CountArguments(pSession, pIndexes);
            STPathComponent *pStep = AppendIndexStep(pList, PC_ASSOCIATIVE_INDEX, nCount, pIndexes, pPosition);
            if (!pStep)
                break;
            /* The value family that a property after the element reads. */
            pStep->nMark = 17;
            pStep->nFlags = 0;
            // Without type information for the associative array, the element type is undetermined
            // and the index is accepted all the same.
            CXTypeDesc::Copy(&pStep->stType, pInfo ? &pInfo->ElementType : &none);
            pResult->KeepCandidate(i, FALSE);
            break;
        }
        case 136: {
            // Only the expression of the first cell is evaluated, and that expression, not the
            // index list, becomes the target of the new step.
            CNod *pFirst = pIndexes ? pIndexes->pChild1 : nullptr;
            pSession->EvaluateExpression(pFirst);
            STPathComponent *pStep = AppendIndexStep(pList, 177, 0, pFirst, pPosition);
            if (pStep)
                pResult->KeepCandidate(i, FALSE);
            break;
        }
        case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 14: {
            STPathComponent *pStep = AppendIndexStep(pList, PC_INDEXED_TEXT, 0, pIndexes, pPosition);
            if (!pStep)
                break;
            pStep->pTarget = nullptr;
            // ClassifyIndexForm works on the list's current step, so it has to run after the
            // append. It sets the target and value of the new step, and form 7 tells that a second
            // index was given.
            if (ClassifyIndexForm(pSession, pList, pIndexes, static_cast<const CLeaf *>(pPosition)) == 7) {
                /* The second index names the part of the value: 6, 7 or 8. */
                CNod *pSecond = pIndexes->pChild2 ? pIndexes->pChild2->pChild1 : nullptr;
                DWORD dwPart = 0;
                // The part must be known while compiling: a constant 7 passes, while a constant 5
                // or a variable gets message 554. The message is attached to the list, and the
                // candidate is still kept.
                if (!bConstantValue(pSecond, &dwPart) || dwPart < 6 || dwPart > 8) {
                    // The message points at the second index where its leaf can be found,
                    // otherwise at the position of the whole index list.
                    const CLeaf *pLeaf = pSecond && pSecond->pChild1 ? pSecond->pChild1->pLeaf : nullptr;
                    Attach(pList, NewAnalysisMessage(pSession, 554, pLeaf ? pLeaf : pPosition));
                }
            }
            pResult->KeepCandidate(i, FALSE);
            break;
        }
        case 16: case 19: {
            // Types 16 and 19 are refused with a message of their own. It goes to the result, and
            // the candidate is not kept.
            IXCompileMessage *pMessage = NewAnalysisMessage(pSession, 547, pPosition);
            pResult->SetPendingError(pMessage);
            if (pMessage)
                pMessage->Release();
            break;
        }
        default:
            break;
        }
    }
}

} // namespace

// Sets the form of an index on the current step and returns it. One plain expression gives 1, two
// give 7, a lone star gives 6, and a node of kind 349 or 357 gets its form from
// AnalyseExtractionBounds. In each branch the step's target is replaced, so whatever it held
// before is gone.
int ClassifyIndexForm(CXCompileSession *pSession, CXPathComponentList *pList, CNod *pIndexes, const CLeaf *)
{
    STPathComponent *pStep = pList->Current();
    CNod *pFirst = pIndexes ? pIndexes->pChild1 : nullptr;
    int nForm = 1;
    const DWORD dwKind = InteriorKind(pFirst);
    if (IsEmptyArgumentPath(pFirst)) {
        /* "*" alone: the whole value, nothing to evaluate. */
        pStep->pTarget = pIndexes;
        nForm = 6;
    } else if (dwKind == 349 || dwKind == 357) {
        CNod *pA = nullptr, *pB = nullptr;
        Attach(pList, AnalyseExtractionBounds(pSession, pFirst, &nForm, &pA, &pB));
        // An extraction is stored as its two bounds, one in the target and one in the operand,
        // instead of the index list.
        pStep->pTarget = pA;
        pStep->pOperand = pB;
    } else {
        pStep->pTarget = pIndexes;
        // The first index is evaluated before the second, and both before the caller looks at the
        // second index for a constant.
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
    // The position of the first candidate's step is copied out before the cycle begins, because
    // message 512 is reported there when the brackets are empty.
    WORD awBefore[4] = {0, 0, 0, 0};
    const bool bHadCandidate = pResult->CandidateCount() > 0 && pResult->Candidate(0)->Current();
    if (bHadCandidate)
        std::memcpy(awBefore, pResult->Candidate(0)->Current()->stPosition, sizeof(awBefore));
    pResult->BeginCycle();
    if (!pIndexes || !pIndexes->pChild1) {
        IXCompileMessage *pMessage = NewAnalysisMessage(pSession, 512, bHadCandidate ? awBefore : nullptr);
        // The cycle is closed on this way out too, and before the pending error is set, as at the
        // end of the function.
        pResult->EndCycle();
        pResult->SetPendingError(pMessage);
        if (pMessage)
            pMessage->Release();
        return 0;
    }
    // This pass must come first. The next two append PC_INDEXED steps, for instance behind a
    // late-bound property; run after them, this pass would take such a new step for an element
    // indexed earlier and add the same indexes to it again as a further group.
    ResolveArrayIndexGroup(pSession, pResult, pIndexes, pLeaf);
    ResolveValueTableIndex(pSession, pResult, pIndexes, pLeaf);
    ResolveItemIndex(pSession, pResult, pIndexes, pLeaf);
    ResolveIndexByType(pSession, pResult, pIndexes, pLeaf);
    pResult->EndCycle();
    // Message 511 is added only when HasResult finds nothing. Otherwise the return value just
    // tells whether a candidate is left, so 0 from here comes without a new message.
    if (HasResult(pResult))
        return pResult->CandidateCount() > 0;
    IXCompileMessage *pMessage = NewAnalysisMessage(pSession, 511, pLeaf);
    pResult->SetPendingError(pMessage);
    if (pMessage)
        pMessage->Release();
    return 0;
}
