/*
 * Members and qualified names of a path (see MemberResolution.h).
 *
 * Every case walks the previous candidates of the open cycle.  A case that extends a candidate
 * in place changes its current step, so that the cases after it (which test that step's kind)
 * leave it alone; a class member forks the candidate once per lookup that finds the name, so
 * that a name both a property and a field answer stays open until a later element or the
 * choice of the best candidate decides.
 */
#include "analysis/MemberResolution.h"

#include "analysis/ComponentType.h"
#include "session/IdentifierKey.h"
#include "analysis/NameResolution.h"
#include "analysis/TypeStreamContext.h"
#include "session/CodeBufferOps.h"
#include "session/CompileSession.h"
#include "session/CompiledUnit.h"
#include "session/HostClassPayload.h"
#include "frontend/CompileContext.h"
#include "frontend/PlatformCheck.h"
#include "frontend/PooledStrings.h"

#include "vmcompiler.h"

#include <cstring>

namespace {

const WCHAR kszEmpty[] = u"";

// Gives back the same pointer, not a copy, so the result lives only as long as the text passed in.
// Calls in this file put it around names that may be null before handing them on.
const WCHAR *TextOr(const WCHAR *psz) { return psz ? psz : kszEmpty; }

// A null position leaves the step's old one in place. The copy takes the full size of stPosition
// from an untyped pointer; callers pass a WORD[4] as well as a CLeaf, so a leaf has to begin with
// its position words.
void SetPosition(STPathComponent *pStep, const void *pPosition)
{
    if (pStep && pPosition)
        std::memcpy(pStep->stPosition, pPosition, sizeof(pStep->stPosition));
}

/* The position with both columns moved before the first one: nBefore 1 "at the dot" (one
 * column), 2 "at the scope operator" (the two columns). */
void PositionBefore(const void *pPosition, int nBefore, WORD awOut[4])
{
    // Cleared first, so that a caller without a position still gets four defined words, all zero.
    std::memset(awOut, 0, 4 * sizeof(WORD));
    if (!pPosition)
        return;
    std::memcpy(awOut, pPosition, 4 * sizeof(WORD));
    // The first column is saved because the next line overwrites it and both results derive from
    // it. With first column 10, nBefore 1 gives columns 9 and 9, nBefore 2 gives 8 and 9. The two
    // line words stay as copied.
    const WORD wFirst = awOut[2];
    awOut[2] = WORD(wFirst - nBefore);
    awOut[3] = WORD(wFirst - 1);
}

// Creates the message, hands it to the result as the pending error and then drops the local
// reference. The result is told even when no message could be made; the candidates themselves are
// not touched.
void Pending(CXCompileSession *pSession, CXResolutionResult *pResult, DWORD dwNumber, const void *pPosition,
             const WCHAR *pszFirst = nullptr, const WCHAR *pszSecond = nullptr)
{
    IXCompileMessage *pMessage = NewAnalysisMessage(pSession, dwNumber, pPosition, TextOr(pszFirst), TextOr(pszSecond));
    pResult->SetPendingError(pMessage);
    if (pMessage)
        pMessage->Release();
}

// Takes over the caller's reference: a message passed here must not be released again by the
// caller. Null is accepted, so the outcome of a check can be passed on without testing it.
void Attach(CXPathComponentList *pList, IXCompileMessage *pMessage)
{
    AddPendingItem(pList, pMessage);
    if (pMessage)
        pMessage->Release();
}

/* A new step after the current one; null (the unit failed) when the heap refuses. */
STPathComponent *Append(CXPathComponentList *pList, int nKind, const WCHAR *pszName, void *pTarget,
                        const void *pPosition)
{
    // The step is added before its position is set, and a null position leaves whatever the new
    // step started with. Callers only keep a candidate after this has returned a step, so a failed
    // append never counts as a surviving meaning.
    STPathComponent *pStep = pList->AppendComponent(nKind, TextOr(pszName), pTarget);
    if (!pStep) {
        CodeGen_Fail("no memory for a member step");
        return nullptr;
    }
    SetPosition(pStep, pPosition);
    return pStep;
}

/* The step's static type kind with the null flag cleared (a copy of the descriptor in *pType
 * when asked for; the caller releases it). */
WORD StepType(CXCompileSession *pSession, CXPathComponentList *pList, CXTypeDesc *pType = nullptr)
{
    CXTypeDesc type = {0, 0};
    ComponentTypeDescriptor(pList, pList->nCurrent, &type, pSession->IsAnsiStringMode());
    // The kind is taken out before the descriptor may be released below. Only the returned kind is
    // masked; the copy in *pType still carries its flags.
    const WORD wKind = WORD(type.wKind & TYPEKIND_MASK);
    // The plain assignment moves ownership without counting a reference, so exactly one side may
    // release: the caller when it asked for the copy, this method otherwise. A caller that passes
    // pType must release it on every path.
    if (pType)
        *pType = type;
    else
        CXTypeDesc::Release(&type);
    return wKind;
}

// The counterpart of StepType for callers that need only the number: no descriptor is built, so
// there is nothing to release.
WORD StepTypeCode(CXCompileSession *pSession, CXPathComponentList *pList)
{
    return WORD(ComponentTypeCode(pList, pList->nCurrent, pSession->IsAnsiStringMode()) & TYPEKIND_MASK);
}

bool bIn(int n, std::initializer_list<int> kinds)
{
    for (int k : kinds)
        if (n == k)
            return true;
    return false;
}

// The class case and the item case treat these kinds alike: both set flag 2 on the step before
// anything is placed after it. A kind added here therefore changes SearchByKind and
// ResolveItemMember together.
bool bCallResultKind(int nKind) { return bIn(nKind, {16, 18, 19, 21, 23, 79, 81, 94, 101, 158, 160, 188}); }

// Read from the list, not from a step, so the answer holds for the whole path.
bool bWriting(const CXPathComponentList *pList) { return (pList->nListFlags & LIST_FLAG_WRITE) != 0; }

// The start value for the access bytes that the unit lookups take by address: 3 for a path that is
// written, 2 for one that is read.
BYTE AccessMask(const CXPathComponentList *pList) { return bWriting(pList) ? BYTE(3) : BYTE(2); }

/* The first other member of the unit (or of a unit it links) with the role. */
STUnitMember *MemberWithRole(CXCompiledUnit *pUnit, DWORD dwRole)
{
    // The lookup wants an access byte to work on, but its outcome is of no interest here. A null
    // unit answers null, so the result of UnitOfType can be passed in directly.
    BYTE b = 2;
    return pUnit ? pUnit->FindOtherMemberByRole(dwRole, &b) : nullptr;
}

/* A candidate an earlier case already took in this cycle (its list changed) is left alone: a
 * rewritten or extended step must not be taken a second time. */
CXPathComponentList *Open(CXResolutionResult *pResult, int i)
{
    CXPathComponentList *pList = pResult->Candidate(i);
    // One null answer covers a missing candidate, a list without a current step and a list already
    // changed. Code that edits a step's fields directly must therefore set LIST_FLAG_CHANGED
    // itself, or a later case would take the candidate again.
    if (!pList || !pList->Current() || (pList->nListFlags & LIST_FLAG_CHANGED))
        return nullptr;
    return pList;
}

/* A late-bound member step: the member's name at the position, kept (deferred when asked). */
void KeepLateMember(CXResolutionResult *pResult, int i, CXPathComponentList *pList, CXNameKey *pKey,
                    const void *pPosition, BOOL bDeferred)
{
    // The candidate is kept only when the step was really added. The step gets no type here, so
    // later elements see it as the append left it.
    if (Append(pList, PC_LATE_MEMBER, pKey->Text(), nullptr, pPosition))
        pResult->KeepCandidate(i, bDeferred);
}

/* What the class case found out about one candidate. */
struct STMemberSearch {
    // SearchByKind fills this and ResolveClassMember reads it once. A unit has precedence over
    // bTaken, and bTaken counts only in the qualified mode. With neither set, the candidate is
    // left as it is, unless the search already kept it with a late step or reported a message.
    CXCompiledUnit *pUnit = nullptr;  /* searched with the lookups when set */
    bool bTaken = false;              /* the case takes the candidate (a unit or a late step) */
    bool bNeedsObject = true;         /* a kind-75 step goes before the member's */
    bool bObjectBeforeLate = false;   /* mode 1: a kind-75 step before the late one */
    STUnitMember *pLateType = nullptr; /* mode 1: the role-11 member that types the late step */
};

/* A step typed as the member gives (nothing when the member gives no type: undetermined). */
void TypeStepByMember(STPathComponent *pStep, const STUnitMember *pMember)
{
    // A null step skips the type lookup, so the result of a failed Append can be passed straight
    // in.
    if (const CXTypeDesc *pType = pStep ? MemberType(pMember) : nullptr)
        CXTypeDesc::Copy(&pStep->stType, pType);
}

/* Forks candidate i with the member's step; the fork, or null. */
CXPathComponentList *ForkWithMember(CXCompileSession *pSession, CXResolutionResult *pResult, int i,
                                    STUnitMember *pMember, bool bObjectStep, DWORD dwOffset, const void *pPosition)
{
    // The steps go onto the fork and not onto candidate i, so each further lookup of the same name
    // starts from the same unextended path.
    CXPathComponentList *pFork = pResult->ForkCandidate(i);
    if (!pFork) {
        CodeGen_Fail("no memory for a member meaning");
        return nullptr;
    }
    // The object step has to come before the member's step, since steps are only added at the end
    // of the list.
    if (bObjectStep && !Append(pFork, PC_OBJECT_STEP, kszEmpty, nullptr, pPosition))
        return nullptr;
    if (STPathComponent *pStep = AppendUnitMember(pSession, pFork, pMember, FALSE, dwOffset))
        SetPosition(pStep, pPosition);
    return pFork;
}

DWORD OffsetInside(CXCompiledUnit *pSearched, STUnitMember *pMember)
{
    DWORD dwOffset = 0;
    // Finds where the part of the unit that declares the member lies inside the unit that was
    // searched. Without a unit, a member or a base relation between the two the answer is 0.
    if (pSearched && pMember && pMember->pUnit && pSearched->FindBaseOffset(pMember->pUnit, &dwOffset))
        return dwOffset;
    return 0;
}

/* The property, field, method and (when asked) other-member lookups of a unit, one fork per
 * hit; true when one of them hit. */
bool ForkUnitMembers(CXCompileSession *pSession, CXResolutionResult *pResult, int i, CXCompiledUnit *pUnit,
                     CXNameKey *pKey, bool bNeedsObject, bool bOffsets, bool bOtherMembers, const void *pPosition)
{
    CXPathComponentList *pList = pResult->Candidate(i);
    const BYTE bMask = AccessMask(pList);
    bool bHit = false;

    // The lookups receive these bytes by address, so each one starts from the mask again; a value
    // left by the previous lookup would otherwise restrict or widen the next one.
    BYTE bAccess = bMask, bRead = bMask, bWrite = bMask;
    if (STUnitProperty *pProperty = pUnit->FindPropertyRecursive(pKey, &bAccess, &bRead, &bWrite, 1)) {
        // A hit means that the name exists, even if the fork then fails for lack of memory. The
        // caller thus does not report the name as unknown on top of that failure.
        bHit = true;
        const DWORD dwOffset = bOffsets ? OffsetInside(pUnit, pProperty) : 0;
        if (CXPathComponentList *pFork = ForkWithMember(pSession, pResult, i, pProperty, bNeedsObject, dwOffset, pPosition)) {
            // The access check goes first and the platform check runs only when it found nothing,
            // so a fork gets at most one message from here. The message belongs to this fork
            // alone; another meaning of the same name can still win without it.
            IXCompileMessage *pMessage =
                CheckMemberAccess(pSession, bWriting(pList), bMask, bRead, bWrite, pProperty, pPosition);
            if (!pMessage)
                pMessage = PlatformCheckMessage(pSession, PLATFORM_KIND_MEMBER, pProperty->adwAvailability,
                                                pProperty->pszName, pPosition);
            Attach(pFork, pMessage);
        }
    }
    bAccess = bMask;
    // Runs even when a property was found: a name that is both yields two forks.
    if (STUnitMember *pField = pUnit->FindFieldRecursive(pKey, &bAccess, 1)) {
        bHit = true;
        DWORD dwOffset = 0;
        // A field's offset has two parts, the place of the declaring unit inside the searched one
        // and that unit's own nBaseSize. For example, a base at offset 16 with nBaseSize 8 gives
        // 24. A field without a unit adds nothing.
        if (bOffsets)
            dwOffset = OffsetInside(pUnit, pField) + (pField->pUnit ? pField->pUnit->nBaseSize : 0);
        // A field of member kind 20 goes without the object step even when the other members need
        // one.
        ForkWithMember(pSession, pResult, i, pField, bNeedsObject && pField->dwKind != 20, dwOffset, pPosition);
    }
    bAccess = bMask;
    if (STUnitMember *pMethod = pUnit->FindMethodWithAccess(pKey, &bAccess)) {
        bHit = true;
        ForkWithMember(pSession, pResult, i, pMethod, bNeedsObject, bOffsets ? OffsetInside(pUnit, pMethod) : 0,
                       pPosition);
    }
    // The class case asks for the other members, the static case does not.
    if (!bOtherMembers)
        return bHit;
    bAccess = bMask;
    if (STUnitMember *pOther = pUnit->FindOtherMember(pKey, &bAccess)) {
        bHit = true;
        ForkWithMember(pSession, pResult, i, pOther, bNeedsObject, bOffsets ? OffsetInside(pUnit, pOther) : 0,
                       pPosition);
    }
    return bHit;
}

/* --- the class case, per kind of the current step -------------------------------------- */

/* Values (locals, members, properties): by the static type. */
void SearchOfValue(CXCompileSession *pSession, CXResolutionResult *pResult, int i, CXNameKey *pKey,
                   const void *pPosition, int nMode, STMemberSearch *pSearch)
{
    CXPathComponentList *pList = pResult->Candidate(i);
    CXTypeDesc type = {0, 0};
    const WORD wType = StepType(pSession, pList, &type);
    WORD awDot[4];
    PositionBefore(pPosition, 1, awDot);
    // Each case leaves by break and not by return, because the descriptor taken from StepType has
    // to be released after the switch.
    switch (wType) {
    case 72: case 137: case 36: case 37:
        pSearch->pUnit = UnitOfInstanceType(pSession, &type);
        break;
    case 111: case 133:
        // In the step mode the members of the type's unit are searched. Otherwise the name stays
        // open: the unit's role-11 member supplies the type of the step to come, and a unit
        // without such a member does not take the candidate.
        if (nMode == MEMBER_MODE_STEP) {
            pSearch->pUnit = UnitOfType(&type);
        } else {
            pSearch->pLateType = MemberWithRole(UnitOfType(&type), 11);
            pSearch->bTaken = pSearch->pLateType != nullptr;
        }
        break;
    case 32:
        Pending(pSession, pResult, 549, awDot);
        break;
    // Only the qualified mode reports this type; in the step mode the class case does nothing with
    // it.
    case 35:
        if (nMode == MEMBER_MODE_QUALIFIED)
            Pending(pSession, pResult, 539, awDot);
        break;
    case TYPEKIND_UNDETERMINED:
        // The step mode settles the name at once with a late step. The qualified mode only marks
        // the candidate, and ResolveClassMember then adds the qualified member step.
        if (nMode == MEMBER_MODE_STEP)
            KeepLateMember(pResult, i, pList, pKey, pPosition, FALSE);
        else
            pSearch->bTaken = true;
        break;
    default:
        break;
    }
    CXTypeDesc::Release(&type);
}

/* Indexed elements: the element's type decides; no object step is needed. */
void SearchOfIndexed(CXCompileSession *pSession, CXResolutionResult *pResult, int i, CXNameKey *pKey,
                     const void *pPosition, int nMode, STMemberSearch *pSearch)
{
    // Works on the step's own type field instead of a descriptor copy, so there is nothing to
    // release and returning early is fine.
    CXPathComponentList *pList = pResult->Candidate(i);
    STPathComponent *pStep = pList->Current();
    pSearch->bNeedsObject = false;
    const WORD wType = WORD(pStep->stType.wKind & TYPEKIND_MASK);
    // Rewrites the step's kind in place. The change flag is set by hand because assigning nKind
    // does not go through the list. It runs before the unit is searched, so that the forks are
    // made from the rewritten step.
    auto becomeMemberOf = [&]() {
        pStep->nKind = PC_INDEXED_MEMBER_OF;
        pList->nListFlags |= LIST_FLAG_CHANGED;
    };
    if (wType == 36 || wType == 37 || wType == 72 || wType == 137) {
        becomeMemberOf();
        pSearch->pUnit = UnitOfInstanceType(pSession, &pStep->stType);
        return;
    }
    if (wType == 111 && nMode == MEMBER_MODE_STEP) {
        becomeMemberOf();
        pSearch->pUnit = UnitOfType(&pStep->stType);
        return;
    }
    // Only the modes other than the step mode get here with type 111. The object step that was
    // switched off above is asked for again through bObjectBeforeLate. Without a role-11 member
    // the candidate is left alone and no message is set.
    if (wType == 111) {
        if ((pSearch->pLateType = MemberWithRole(UnitOfType(&pStep->stType), 11)) != nullptr) {
            pSearch->bTaken = true;
            pSearch->bObjectBeforeLate = true;
        }
        return;
    }
    if (wType == TYPEKIND_UNDETERMINED && nMode == MEMBER_MODE_QUALIFIED) {
        becomeMemberOf();
        pSearch->bTaken = true;
        return;
    }
    // Reached by all remaining types, and by an undetermined element outside the qualified mode:
    // the name is left to a late step.
    KeepLateMember(pResult, i, pList, pKey, pPosition, FALSE);
}

void SearchByKind(CXCompileSession *pSession, CXResolutionResult *pResult, int i, CXNameKey *pKey,
                  const void *pPosition, int nMode, STMemberSearch *pSearch)
{
    CXPathComponentList *pList = pResult->Candidate(i);
    STPathComponent *pStep = pList->Current();
    const int nKind = pStep->nKind;
    // These steps name a class, and ResolveStaticMember is the case that finds members for the
    // same three kinds. After a dot they are answered with message 1005, which carries the class
    // name and points at the column before the member.
    if (bIn(nKind, {71, 148, 182})) {
        WORD awDot[4];
        PositionBefore(pPosition, 1, awDot);
        Pending(pSession, pResult, 1005, awDot, pStep->pszName);
        return;
    }
    if (bIn(nKind, {8, 9, 10, 11, 48, 51, 52, 95, 129, 137, 149, 150, 151, 156})) {
        SearchOfValue(pSession, pResult, i, pKey, pPosition, nMode, pSearch);
        return;
    }
    // PC_INDEXED and PC_ASSOCIATIVE_INDEX.
    if (nKind == 54 || nKind == 181) {
        SearchOfIndexed(pSession, pResult, i, pKey, pPosition, nMode, pSearch);
        return;
    }
    // These are kinds AppendUnitMember gives to members of kind 4, 6, 17, 19 and 20. Only the
    // types 72 and 137 lead on to a unit; with another type the search stays empty.
    if (bIn(nKind, {102, 103, 107, 108, 183, 184, 185, 186})) {
        CXTypeDesc type = {0, 0};
        const WORD wType = StepType(pSession, pList, &type);
        if (wType == 72 || wType == 137)
            pSearch->pUnit = UnitOfInstanceType(pSession, &type);
        CXTypeDesc::Release(&type);
        return;
    }
    if (nKind == PC_QUALIFIED_MEMBER) {
        // In the qualified mode a further name is simply stacked on the previous one without
        // looking at its type. In the step mode the step needs type 111, which KeepQualifiedMember
        // may have given it through the role-11 member.
        if (nMode == MEMBER_MODE_QUALIFIED) {
            pSearch->bTaken = true;
            return;
        }
        CXTypeDesc type = {0, 0};
        if (StepType(pSession, pList, &type) == 111)
            pSearch->pUnit = UnitOfType(&type);
        CXTypeDesc::Release(&type);
        return;
    }
    if (nKind == PC_LATE_MEMBER) {
        // A late step is continued here only in the qualified mode. An undetermined one takes the
        // name as it is; one of type 111 needs a role-11 member, and then an object step goes in
        // between.
        if (nMode != MEMBER_MODE_QUALIFIED)
            return;
        CXTypeDesc type = {0, 0};
        const WORD wType = StepType(pSession, pList, &type);
        if (wType == TYPEKIND_UNDETERMINED)
            pSearch->bTaken = true;
        else if (wType == 111 && (pSearch->pLateType = MemberWithRole(UnitOfType(&type), 11)) != nullptr)
            pSearch->bTaken = pSearch->bObjectBeforeLate = true;
        CXTypeDesc::Release(&type);
        return;
    }
    if (bCallResultKind(nKind)) {
        pStep->nFlags |= 2;
        pSearch->bTaken = true;
        return;
    }
    // This mark has an effect in the qualified mode only; in the step mode the candidate passes
    // through this case unchanged.
    if (bIn(nKind, {50, 69, 77, 110, 111, 122}))
        pSearch->bTaken = true;
}

/* The member case of a candidate that no unit answers: in mode 1 a qualified member step. */
void KeepQualifiedMember(CXResolutionResult *pResult, int i, CXNameKey *pKey, const void *pPosition,
                         const STMemberSearch &search)
{
    CXPathComponentList *pList = pResult->Candidate(i);
    // The two flags ask for the same single step: when both are set, as after a late step of type
    // 111, there is still one kind-75 step. For an indexed element only bObjectBeforeLate can ask
    // for it.
    if ((search.bNeedsObject || search.bObjectBeforeLate) && !Append(pList, PC_OBJECT_STEP, kszEmpty, nullptr, pPosition))
        return;
    if (STPathComponent *pStep = Append(pList, PC_QUALIFIED_MEMBER, pKey->Text(), nullptr, pPosition)) {
        TypeStepByMember(pStep, search.pLateType);
        pResult->KeepCandidate(i, FALSE);
    }
}

/* The class that a class step names (kinds 71, 148, 182). */
CXCompiledUnit *UnitOfClassStep(const STPathComponent *pStep)
{
    if (!pStep->pTarget)
        return nullptr;
    // The target is an untyped pointer and must be cast back to the type it was stored as, which
    // depends on the kind: a host class interface here, a type payload below. Mixing the two up
    // would give a wrong address.
    if (pStep->nKind == PC_HOST_CLASS) {
        IXCompiledUnit *pUnit = static_cast<IXHostClass *>(pStep->pTarget)->GetUnit();
        return pUnit ? CXCompiledUnit::FromInterface(pUnit) : nullptr;
    }
    // The payload may be something other than a compiled unit; the dynamic cast then answers null
    // and the caller passes over the candidate.
    return dynamic_cast<CXCompiledUnit *>(static_cast<CXTypePayload *>(pStep->pTarget));
}

const WCHAR *UnitName(CXCompiledUnit *pUnit) { return pUnit ? TextOr(pUnit->GetName()) : kszEmpty; }

IXCompileHost *Host(CXCompileSession *pSession)
{
    // A session without a context has no host; RewriteDottedName then reports that no meaning was
    // found.
    return pSession->pContext ? pSession->pContext->m_pHost : nullptr;
}

/* --- dotted host names ------------------------------------------------------------------ */

/* The rewrite of a namespace step by the joined name's meaning; false when the host knows none. */
bool RewriteDottedName(CXCompileSession *pSession, CXResolutionResult *pResult, CXPathComponentList *pList,
                       const WCHAR *pszJoined)
{
    IXCompileHost *pHost = Host(pSession);
    if (!pHost)
        return false;
    // This pointer is used again after ResetCurrent, so it relies on ResetCurrent reusing the
    // current step instead of replacing it.
    STPathComponent *pStep = pList->Current();
    const DWORD nPlatform = TargetPlatformNumber(pSession);
    if (pStep->nKind == PC_ELEMENT_NAMESPACE) {
        const STHostElementRecord *pRecord = pHost->FindElement(pszJoined);
        if (!pRecord)
            return false;
        // The target is the description that fits the target platform, while nMark below keeps the
        // whole record it was chosen from.
        pList->ResetCurrent(PC_HOST_ELEMENT, pszJoined,
                            const_cast<STHostElementDesc *>(HostDescriptionFor(pRecord->apDesc, nPlatform)));
        pStep->nMark = reinterpret_cast<UINT_PTR>(pRecord);
        // An element that is not writable still counts as found: the message is attached to the
        // candidate and the rewrite succeeds, so the choice among the candidates can take it into
        // account.
        if (pResult->bOptionA && (pRecord->dwFlags & HOST_ELEMENT_NOT_WRITABLE))
            Attach(pList, NewAnalysisMessage(pSession, 709, pStep->stPosition, pszJoined));
        return true;
    }
    const STHostEntry *pEntry = pHost->LookupName(pszJoined, 0, 0);
    if (!pEntry)
        return false;
    if (pStep->nKind == PC_FUNCTION_NAMESPACE) {
        // The host may know the joined name as something else; for a function namespace that is no
        // meaning, and the step stays as it was.
        if (!pEntry->pFunction)
            return false;
        pList->ResetCurrent(PC_HOST_FUNCTION, pszJoined,
                            const_cast<STHostFunctionDesc *>(HostDescriptionFor(pEntry->pFunction->apDesc, nPlatform)));
        pStep->nMark = reinterpret_cast<UINT_PTR>(pEntry->pFunction);
        return true;
    }
    // What remains is a constant namespace. The step's kind is not fixed here but comes from
    // HostConstantMeaning, and nothing is rewritten until that call has succeeded.
    CAny *pValue = nullptr;
    const STHostConstantDesc *pDesc = nullptr;
    int nKind = 0;
    if (!HostConstantMeaning(pSession, pEntry, &pValue, &nKind, &pDesc))
        return false;
    pList->ResetCurrent(nKind, pszJoined, pValue); /* a kind-2 step owns the constant's reference */
    pStep->pOperand = const_cast<STHostConstantDesc *>(pDesc);
    pStep->nMark = reinterpret_cast<UINT_PTR>(pEntry->pConstant);
    return true;
}

} // namespace

/* ---- helpers ----------------------------------------------------------------------------- */

CXCompiledUnit *UnitOfType(const CXTypeDesc *pType)
{
    // The kind is tested before the payload is used as an object pointer, because only the counted
    // kinds hold one.
    if (!pType || !CXTypeDesc::bCountedKind(pType->wKind) || !pType->payload)
        return nullptr;
    CXTypePayload *pPayload = pType->pPayload();
    if (auto *pUnit = dynamic_cast<CXCompiledUnit *>(pPayload))
        return pUnit;
    // A host class is not a unit itself, so its unit is reached through the class interface; a
    // host class that has none yet answers null.
    if (auto *pClass = dynamic_cast<CXHostClassPayload *>(pPayload)) {
        IXCompiledUnit *pUnit = pClass->HostClass() ? pClass->HostClass()->GetUnit() : nullptr;
        return pUnit ? CXCompiledUnit::FromInterface(pUnit) : nullptr;
    }
    return nullptr;
}

CXCompiledUnit *UnitOfInstanceType(CXCompileSession *pSession, const CXTypeDesc *pType)
{
    const WORD wKind = pType ? WORD(pType->wKind & TYPEKIND_MASK) : 0;
    // A null type gives kind 0 and also goes this way, where UnitOfType answers null. For 72 and
    // 137 the payload is no unit but a handle that only the host's stream context can turn into a
    // name.
    if (wKind != 72 && wKind != 137)
        return UnitOfType(pType);
    // A missing payload and a missing host stream end in the same null, so one test covers both.
    IXTypeStreamContext *pHost = pType->payload ? CXTypeStreamContext::HostStreamOf(pSession->pHostContext) : nullptr;
    if (!pHost)
        return nullptr;
    const WCHAR *pszName = pHost->GetElementName(reinterpret_cast<void *>(pType->payload));
    if (!pszName || !pszName[0])
        return nullptr;
    return CXCompiledUnit::FromInterface(static_cast<IXCompiledUnit *>(pHost->FindClass(pszName)));
}

IXCompileMessage *PlatformCheckMessage(CXCompileSession *pSession, DWORD dwKind, const DWORD adwAvailability[2],
                                       const WCHAR *pszName, const void *pPosition)
{
    // Two zero words mean that there is nothing to check. The context is needed because it goes
    // into the settings below.
    if (!adwAvailability || (!adwAvailability[0] && !adwAvailability[1]) || !pSession->pContext)
        return nullptr;
    const STPlatformSettings settings = {pSession->pContext, 0, TargetPlatformNumber(pSession), 0, 0, nullptr};
    // Stays null when the check has no complaint. A message that comes back belongs to the caller,
    // who passes it to Attach.
    IXCompileMessage *pMessage = nullptr;
    CheckElementPlatform(&settings, dwKind, 0, 0, 0, adwAvailability[0], adwAvailability[1], 0, TextOr(pszName),
                         static_cast<const STPositionRecord *>(pPosition), &pMessage);
    return pMessage;
}

STPathComponent *AppendUnitMember(CXCompileSession *, CXPathComponentList *pList, STUnitMember *pMember, BOOL bFlag,
                                  DWORD dwOffset)
{
    if (!pList || !pMember)
        return nullptr;
    // Selects the second kind of each pair below; the kinds 3 and 11 have a single step kind for
    // both.
    const bool bShared = (pMember->bAccess & ACCESS_SHARED) != 0;
    int nKind = 0;
    // bRewrite lets the step replace a rewritable unit reference, bOffset stores dwOffset, and
    // bValue stores the member's dwWord. Callers pass an offset for other members as well, but
    // only the kinds 1 and 12 keep it.
    bool bRewrite = false, bOffset = false, bValue = false;
    switch (pMember->dwKind) {
    case 1: nKind = bShared ? 52 : 48; bRewrite = bShared; bOffset = true; break;
    case 2: nKind = bShared ? 22 : 17; bRewrite = bShared; break;
    case 3: nKind = 82; break;
    case 4: nKind = bShared ? 103 : 102; bValue = true; break;
    case 5: nKind = bShared ? 104 : 100; break;
    case 6: nKind = bShared ? 108 : 107; bValue = true; break;
    case 8: nKind = bShared ? 130 : 129; bValue = true; break;
    case 11: nKind = 143; bValue = true; break;
    case 12: nKind = bShared ? 150 : 149; bRewrite = bShared; bOffset = true; break;
    case 17: case 20: nKind = bShared ? 184 : 183; bValue = true; break;
    case 18: nKind = bShared ? 189 : 187; break;
    case 19: nKind = bShared ? 186 : 185; bValue = true; break;
    default: return nullptr; /* 7, 9, 10, 13-16: members that make no step */
    }
    STPathComponent *pStep = nullptr;
    // A shared member can take the place of the class reference before it, so the path does not
    // grow. For example, a shared member of kind 2 turns the current step into kind 22, while an
    // unshared one is appended as kind 17. After another kind of step the shared member is
    // appended too.
    if (bRewrite && pList->CurrentKind() == PC_UNIT_REFERENCE_REWRITABLE) {
        pList->ResetCurrent(nKind, TextOr(pMember->pszName), pMember);
        pStep = pList->Current();
    } else {
        pStep = pList->AppendComponent(nKind, TextOr(pMember->pszName), pMember);
        if (!pStep) {
            CodeGen_Fail("no memory for a member step");
            return nullptr;
        }
    }
    if (bOffset)
        pStep->nOffsetBase = dwOffset;
    if (bValue)
        pStep->nValue = int(pMember->dwWord);
    if (bFlag)
        pStep->nFlags = 1;
    // This is the declaring unit, which for an inherited member differs from the unit that was
    // searched.
    pStep->pOperand = pMember->pUnit;
    return pStep;
}

int AppendUnitReference(CXCompileSession *pSession, CXResolutionResult *pResult, CXPathComponentList *pList,
                        int nReferenceKind, BOOL bNeedsObject, CXCompiledUnit *pUnit, BYTE bKindByte,
                        const void *pPosition)
{
    // Bit 32 refuses the unit, and bit 8 selects which of the two messages says so. This is tested
    // before a candidate is created, so a refusal leaves none behind. The answer 0 tells callers
    // not to keep the path.
    if (bKindByte & 32) {
        Pending(pSession, pResult, (bKindByte & 8) ? 1030 : 1029, pPosition, UnitName(pUnit));
        return 0;
    }
    // Without a list the reference begins a path of its own, so a new candidate is opened for it.
    if (!pList)
        pList = pResult->NewCandidate();
    if (!pList) {
        CodeGen_Fail("no memory for a unit reference");
        return 0;
    }
    static const int kanKinds[3] = {PC_UNIT_REFERENCE_PLAIN, PC_UNIT_REFERENCE, PC_UNIT_REFERENCE_REWRITABLE};
    // An index outside 0 to 2 falls back to the plain reference: 1 gives PC_UNIT_REFERENCE, 7
    // gives PC_UNIT_REFERENCE_PLAIN.
    const int nKind = kanKinds[nReferenceKind >= 0 && nReferenceKind <= 2 ? nReferenceKind : 0];
    // The unit is cast to its payload base before it becomes an untyped pointer, because
    // UnitOfClassStep casts back to that base.
    STPathComponent *pStep = Append(pList, nKind, UnitName(pUnit), static_cast<CXTypePayload *>(pUnit), pPosition);
    if (!pStep)
        return 0;
    pStep->nFlags = bKindByte;
    // The mark has the opposite sense of the argument: 1 says that no object is needed.
    pStep->nMark = bNeedsObject ? 0 : 1;
    return nKind;
}

IXCompileMessage *CheckMemberAccess(CXCompileSession *pSession, BOOL bWriting, BYTE, BYTE bReadAccess,
                                    BYTE bWriteAccess, STUnitMember *pMember, const void *pPosition)
{
    if (!pMember)
        return nullptr;
    const BYTE bAccess = bWriting ? bWriteAccess : bReadAccess;
    const DWORD dwAccessorBit = bWriting ? 2 : 1;
    // Only a property has an accessor word; for the other members it stays 0, and the access bits
    // alone decide.
    DWORD dwAccessor = 0;
    if (pMember->dwKind == UNIT_MEMBER_PROPERTY)
        dwAccessor = static_cast<STUnitProperty *>(pMember)->dwPropertyWord;
    // Either reason is enough for the message: a protected or private access, or the accessor bit
    // of the direction in use. With dwPropertyWord 2 and open access, writing gives message 701
    // and reading gives none.
    if (!(bAccess & (ACCESS_PROTECTED | ACCESS_PRIVATE)) && !(dwAccessor & dwAccessorBit))
        return nullptr;
    return NewAnalysisMessage(pSession, bWriting ? 701 : 708, pPosition, TextOr(pMember->pszName));
}

/* ---- the cases --------------------------------------------------------------------------- */

void ResolveHostNamespaceMember(CXCompileSession *pSession, CXResolutionResult *pResult, const CLeaf *pMember)
{
    const WCHAR *pszText = TextOr(pMember ? pMember->pszText : nullptr);
    for (int i = 0; i < pResult->CandidateCount(); ++i) {
        CXPathComponentList *pList = Open(pResult, i);
        if (!pList || pList->CurrentKind() != PC_HOST_NAMESPACE_VR)
            continue;
        CXIdentifierKey key(pszText);
        STHostMeaning meaning;
        // An unknown name leaves the candidate unchanged and sets no message, so the cases after
        // this one can still take it.
        if (!LookupHostMeaning(pSession, &key, &meaning))
            continue;
        // A constant's step holds its value as target and its description as operand. The other
        // meanings have just one pointer, which goes into both places.
        void *pTarget = meaning.nKind == PC_CONSTANT ? static_cast<void *>(meaning.pValue) : const_cast<void *>(meaning.pTarget);
        pList->ResetCurrent(meaning.nKind, pszText, pTarget);
        STPathComponent *pStep = pList->Current();
        pStep->pOperand = meaning.nKind == PC_CONSTANT ? const_cast<STHostConstantDesc *>(meaning.pConstant)
                                                       : const_cast<void *>(meaning.pTarget);
        pStep->nMark = reinterpret_cast<UINT_PTR>(meaning.pRecord);
        SetPosition(pStep, pMember);
        pResult->KeepCandidate(i, FALSE);
    }
}

void ResolveDottedHostName(CXCompileSession *pSession, CXResolutionResult *pResult, const CLeaf *pMember)
{
    for (int i = 0; i < pResult->CandidateCount(); ++i) {
        CXPathComponentList *pList = Open(pResult, i);
        // Kind 0 stands for a candidate that is not open and matches none of the three namespace
        // kinds.
        const int nKind = pList ? pList->CurrentKind() : 0;
        if (nKind != PC_ELEMENT_NAMESPACE && nKind != PC_FUNCTION_NAMESPACE && nKind != PC_CONSTANT_NAMESPACE)
            continue;
        STPathComponent *pStep = pList->Current();
        WCHAR *pszJoined = PoolStrJoin(TextOr(pStep->pszName), TextOr(pMember ? pMember->pszText : nullptr));
        if (!pszJoined) {
            CodeGen_Fail("no memory for a dotted name");
            // Ends the whole case and not just this candidate, since the unit has already failed.
            return;
        }
        /* The joined name spans from the namespace's first character to the member's last. */
        WORD awSpan[4];
        std::memcpy(awSpan, pStep->stPosition, sizeof(awSpan));
        if (pMember) {
            awSpan[1] = pMember->wLastLine;
            awSpan[3] = pMember->wLastColumn;
        }
        WORD awOld[4];
        // Saved so that a name the host does not know leaves the candidate as it was, with the
        // namespace's own position.
        std::memcpy(awOld, pStep->stPosition, sizeof(awOld));
        // Must come before the rewrite, because message 709 takes its position from the step and
        // should cover the whole joined name.
        SetPosition(pStep, awSpan);
        if (RewriteDottedName(pSession, pResult, pList, pszJoined))
            pResult->KeepCandidate(i, TRUE);
        else
            SetPosition(pStep, awOld);
        // Freed whether or not the rewrite succeeded, so a step must hold its own copy of the text
        // and never this pointer.
        PoolStrFree(pszJoined);
    }
}

void ResolveDynamicMember(CXCompileSession *pSession, CXResolutionResult *pResult, CXNameKey *pKey,
                          const void *pPosition)
{
    for (int i = 0; i < pResult->CandidateCount(); ++i) {
        CXPathComponentList *pList = Open(pResult, i);
        const int nKind = pList ? pList->CurrentKind() : 0;
        // Takes the late step whatever its type is, so it is handled before the type is worked
        // out.
        if (nKind == 122) {
            KeepLateMember(pResult, i, pList, pKey, pPosition, TRUE);
            continue;
        }
        if (!bIn(nKind, {8, 9, 10, 11, 40, 48, 49, 50, 51, 52, 54, 55, 91, 95, 137, 152, 153, 156, 181}))
            continue;
        CXTypeDesc type = {0, 0};
        const WORD wType = StepType(pSession, pList, &type);
        // Inside the switch only break may be used: a continue would skip the release of the
        // descriptor at the end of the loop.
        switch (wType) {
        case 20: case 50: case 107: case 134: case 4203: case 16421:
            KeepLateMember(pResult, i, pList, pKey, pPosition, TRUE);
            break;
        // 4128 is 32 plus 4096, and 4207 further down is 111 plus 4096; both forms are listed so
        // that they are treated alike. The message points at the member here, not at the dot as in
        // SearchOfValue.
        case 32: case 4128:
            Pending(pSession, pResult, 549, pPosition);
            break;
        case 35: {
            CXCompiledUnit *pUnit = UnitOfType(&type);
            // This type has a fixed set of elements, so a name that is not among them is an error
            // and not a late step.
            STUnitMember *pField = FindElementByKey(pUnit, pKey);
            if (!pField) {
                Pending(pSession, pResult, 1003, pPosition, pKey->Text(), UnitName(pUnit));
                break;
            }
            // The candidate is extended in place, not forked, because the name can only mean this
            // one element.
            if (!Append(pList, PC_OBJECT_STEP, kszEmpty, nullptr, pPosition))
                break;
            if (STPathComponent *pStep = AppendUnitMember(pSession, pList, pField, FALSE, 0)) {
                SetPosition(pStep, pPosition);
                pResult->KeepCandidate(i, TRUE);
            }
            break;
        }
        case 111: case 4207: {
            /* A class that answers members by name: typed by its by-name reader (role 6) when it
             * has one, else undetermined (roles 10 and 12). */
            CXCompiledUnit *pUnit = UnitOfType(&type);
            STUnitMember *pReader = MemberWithRole(pUnit, 6);
            // A class with none of the roles 6, 10 and 12 cannot answer a name this way and is
            // left to the other cases.
            if (!pReader && !MemberWithRole(pUnit, 10) && !MemberWithRole(pUnit, 12))
                break;
            // Forked, so the late meaning stands beside the original path and does not rule out a
            // declared member of the same name.
            CXPathComponentList *pFork = pResult->ForkCandidate(i);
            if (!pFork) {
                CodeGen_Fail("no memory for a member meaning");
                break;
            }
            TypeStepByMember(Append(pFork, PC_LATE_MEMBER, pKey->Text(), nullptr, pPosition), pReader);
            break;
        }
        default:
            break;
        }
        CXTypeDesc::Release(&type);
    }
}

void ResolveClassMember(CXCompileSession *pSession, CXResolutionResult *pResult, CXNameKey *pKey,
                        const void *pPosition, int nMode)
{
    for (int i = 0; i < pResult->CandidateCount(); ++i) {
        CXPathComponentList *pList = Open(pResult, i);
        if (!pList)
            continue;
        STMemberSearch search;
        // The search may itself extend and keep the candidate or set a message. It then leaves the
        // unit and bTaken unset, and nothing more happens below.
        SearchByKind(pSession, pResult, i, pKey, pPosition, nMode, &search);
        if (search.pUnit) {
            // A member goes before a nested unit of the same name: once a lookup has hit, the
            // nested units are not asked.
            if (ForkUnitMembers(pSession, pResult, i, search.pUnit, pKey, search.bNeedsObject, true, true, pPosition))
                continue;
            // This byte goes in as the access mask and comes back as the found unit's kind byte,
            // which AppendUnitReference tests for refusal and stores in the step.
            BYTE bKind = AccessMask(pList);
            CXCompiledUnit *pNested = search.pUnit->FindMemberRecursive(pKey, &bKind);
            if (!pNested) {
                // Set only after the member lookups and the nested units have both failed.
                Pending(pSession, pResult, 1003, pPosition, pKey->Text(), UnitName(search.pUnit));
                continue;
            }
            if (search.bNeedsObject && !Append(pList, PC_OBJECT_STEP, kszEmpty, nullptr, pPosition))
                continue;
            if (AppendUnitReference(pSession, pResult, pList, 1, search.bNeedsObject, pNested, bKind, pPosition))
                pResult->KeepCandidate(i, FALSE);
            continue;
        }
        if (search.bTaken && nMode == MEMBER_MODE_QUALIFIED)
            KeepQualifiedMember(pResult, i, pKey, pPosition, search);
    }
}

void ResolveStaticMember(CXCompileSession *pSession, CXResolutionResult *pResult, CXNameKey *pKey,
                         const void *pScopePosition, const void *pMemberPosition, int nMode)
{
    for (int i = 0; i < pResult->CandidateCount(); ++i) {
        CXPathComponentList *pList = Open(pResult, i);
        STPathComponent *pStep = pList ? pList->Current() : nullptr;
        if (!pStep)
            continue;
        if (pStep->nKind == PC_QUALIFIED_MEMBER) {
            if (nMode != MEMBER_MODE_QUALIFIED)
                continue;
            // The name before the scope operator is now known to be a qualifier. In A.B::C the
            // step for B becomes a unit reference, and C follows as the new qualified member with
            // flag 1. The change flag is set by hand, as the kind is assigned directly.
            pStep->nKind = PC_UNIT_REFERENCE;
            pStep->nFlags = 0;
            pList->nListFlags |= LIST_FLAG_CHANGED;
            if (STPathComponent *pNew = Append(pList, PC_QUALIFIED_MEMBER, pKey->Text(), nullptr, pScopePosition)) {
                pNew->nFlags = 1;
                pResult->KeepCandidate(i, FALSE);
            }
            continue;
        }
        if (bIn(pStep->nKind, {71, 148, 182})) {
            CXCompiledUnit *pUnit = UnitOfClassStep(pStep);
            // Members reached through a class name are looked up without object step, offsets or
            // other members.
            if (pUnit && ForkUnitMembers(pSession, pResult, i, pUnit, pKey, false, false, false, pMemberPosition))
                continue;
            // A class step whose unit cannot be reached sets no message, since nothing is known
            // about its members.
            if (pUnit)
                Pending(pSession, pResult, 1003, pMemberPosition, pKey->Text(), UnitName(pUnit));
            continue;
        }
        // From here on there are only messages for values that cannot stand before a scope
        // operator, and only the qualified mode gives them.
        if (nMode != MEMBER_MODE_QUALIFIED)
            continue;
        WORD awScope[4];
        PositionBefore(pMemberPosition, 2, awScope);
        switch (StepTypeCode(pSession, pList)) {
        case 32: Pending(pSession, pResult, 549, awScope); break;
        case 35: Pending(pSession, pResult, 539, awScope); break;
        case 36: case 37: Pending(pSession, pResult, 540, awScope); break;
        default: break;
        }
    }
}

void ResolveLateBoundMember(CXCompileSession *pSession, CXResolutionResult *pResult, CXNameKey *pKey,
                            const void *pPosition)
{
    // Asked once, as the answer applies to all candidates of the call.
    const bool bDynamic = pSession->AcceptsUnitVariables() == 1;
    for (int i = 0; i < pResult->CandidateCount(); ++i) {
        CXPathComponentList *pList = Open(pResult, i);
        STPathComponent *pStep = pList ? pList->Current() : nullptr;
        if (!pStep)
            continue;
        // These kinds get a separate late step in either setting; the steps below get the name
        // joined to their own text instead.
        if (bIn(pStep->nKind, {63, 128, 142, 147})) {
            KeepLateMember(pResult, i, pList, pKey, pPosition, FALSE);
            continue;
        }
        const bool bEmpty = !pStep->pszName || !pStep->pszName[0];
        // The two lists work in opposite directions: with dynamic names nearly every named step is
        // joined and the list holds the exceptions, without them only the three listed kinds are
        // joined.
        if (bDynamic) {
            if (bEmpty || bIn(pStep->nKind, {169, 2, 170, 91, 92, 55, 8}))
                continue;
        } else if (!bIn(pStep->nKind, {77, 110, 111})) {
            continue;
        }
        WCHAR *pszJoined = PoolStrJoin(TextOr(pStep->pszName), TextOr(pKey->Text()));
        /* Without the joined text the step's own is dropped all the same (a null name). */
        pStep->pszName = CXPathComponentList::ReplaceStepText(pStep->pszName, pszJoined);
        // Evaluated before the joined text is freed, so that the failure test below does not
        // depend on a pointer that is no longer valid.
        const bool bJoined = pszJoined && pStep->pszName;
        PoolStrFree(pszJoined);
        if (!bJoined) {
            CodeGen_Fail("no memory for a late-bound name");
            continue;
        }
        // Only the step's text changed, so the flag has to be set by hand to keep later cases from
        // joining the name a second time.
        pList->nListFlags |= LIST_FLAG_CHANGED;
        pResult->KeepCandidate(i, bDynamic ? TRUE : FALSE);
    }
}

void ResolveItemMember(CXCompileSession *, CXResolutionResult *pResult, const CLeaf *pMember)
{
    for (int i = 0; i < pResult->CandidateCount(); ++i) {
        CXPathComponentList *pList = Open(pResult, i);
        STPathComponent *pStep = pList ? pList->Current() : nullptr;
        if (!pStep || !bCallResultKind(pStep->nKind))
            continue;
        // Set before the late step is added, because afterwards the current step is a different
        // one. The static type plays no part: each of these kinds accepts the name.
        pStep->nFlags |= 2;
        if (Append(pList, PC_LATE_MEMBER, TextOr(pMember ? pMember->pszText : nullptr), nullptr, pMember))
            pResult->KeepCandidate(i, FALSE);
    }
}
