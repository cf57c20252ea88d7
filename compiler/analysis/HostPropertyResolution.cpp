/*
 * Host properties of path steps (see HostPropertyResolution.h).
 */
#include "analysis/HostPropertyResolution.h"

#include "analysis/CallResolution.h"
#include "analysis/ComponentType.h"
#include "session/IdentifierKey.h"
#include "analysis/MemberResolution.h"
#include "analysis/NameResolution.h"
#include "session/CompiledUnit.h"
#include "analysis/TypeDescText.h"
#include "session/CodeBufferOps.h"
#include "session/CompileSession.h"
#include "frontend/ElementKindPhrases.h"

#include "WideBuffer.h"
#include "vmcompiler.h"

#include <cstring>

namespace {

// Decides for one candidate path whether a host property can follow its last step, and changes the
// path to take it. ResolveHostProperty packs its arguments into one STPropertyCase that the
// helpers share and picks a helper by the kind of the last step; some kinds are then sorted
// further by the step's static type. A helper gives 1 when the property is taken and 0 when it is
// not. Errors travel in two ways: as the result's pending error when the candidate is refused, or
// attached to the list when the candidate goes on with its error.
const WCHAR kszEmpty[] = u"";
/* Message 836 is the platform check's refusal of an element in a mode of the web product (its
 * second insert the product's name); the late-bound property check gives it with the same
 * inserts. */
const WCHAR kszWebProduct[] = u"Nelvor";

// The two special values are negative so that they cannot meet a real family number, which starts
// at 0.
enum : int {
    FAMILY_KIND_TYPE = 1,
    FAMILY_KIND_VALUE = 2,
    FAMILY_KIND_OBJECT = 6,
    FAMILY_ANY = -1,      /* the value family follows from the step's type */
    NO_FAMILY = -2,       /* the step's type names no family: late-bound */
};

// Borrowed pointers for the length of one ResolveHostProperty call; nothing here is owned or
// released. The name is never null, because the empty string stands in for a missing one.
struct STPropertyCase {
    CXCompileSession *pSession;
    CXPathComponentList *pList;
    IXHostProperty *pProperty;
    CXResolutionResult *pResult;
    const CLeaf *pPosition;
    const WCHAR *pszName;
};

/* Message 704's second insert: the phrase naming the kind of the step that has no such
 * property, with its article, in the language the compilation is written in. */
void PendingNoDescriptor(const STPropertyCase &c)
{
    CXWideBuffer phrase;
    CXCompileContext *pContext = c.pSession->pContext;
    const DWORD dwKind = DWORD(c.pList->Current()->nKind);
    // Kinds from ELEMENT_KIND_COUNT upwards have no phrase, and the insert is then the empty
    // string. The conversion to DWORD makes a negative kind very large, so the same test catches
    // it.
    if (dwKind < ELEMENT_KIND_COUNT)
        ElementKindPhrase(dwKind, c.pSession->IsWatchMode3() ? 3 : 0, &phrase, FALSE,
                          pContext ? pContext->m_dwLanguageColumn : 1, pContext);
    IXCompileMessage *pMessage =
        NewAnalysisMessage(c.pSession, 704, c.pPosition, c.pszName, phrase.Text() ? phrase.Text() : kszEmpty);
    c.pResult->SetPendingError(pMessage);
    if (pMessage)
        pMessage->Release();
}

// Refuses the candidate through the result. The property's name is the first insert of the
// message, and the second insert is passed only when the message has one.
void Pending(const STPropertyCase &c, DWORD dwNumber, const WCHAR *pszSecond = nullptr)
{
    IXCompileMessage *pMessage = pszSecond ? NewAnalysisMessage(c.pSession, dwNumber, c.pPosition, c.pszName, pszSecond)
                                           : NewAnalysisMessage(c.pSession, dwNumber, c.pPosition, c.pszName);
    c.pResult->SetPendingError(pMessage);
    if (pMessage)
        pMessage->Release();
}

// Unlike Pending, this hangs the message on the candidate's own list and leaves the result alone,
// so the caller can go on building the path.
void Attach(const STPropertyCase &c, DWORD dwNumber)
{
    IXCompileMessage *pMessage = NewAnalysisMessage(c.pSession, dwNumber, c.pPosition, c.pszName);
    AddPendingItem(c.pList, pMessage);
    if (pMessage)
        pMessage->Release();
}

/* A new step named after the property, at the position. */
STPathComponent *AppendNamed(const STPropertyCase &c, int nKind, void *pTarget)
{
    STPathComponent *pStep = c.pList->AppendComponent(nKind, c.pszName, pTarget);
    if (!pStep) {
        CodeGen_Fail("no memory for a property step");
        return nullptr;
    }
    // The copy takes sizeof(stPosition) bytes from the start of the leaf, so the leaf has to begin
    // with its position words.
    if (c.pPosition)
        std::memcpy(pStep->stPosition, c.pPosition, sizeof(pStep->stPosition));
    return pStep;
}

/* The property step of a descriptor: its number, type and the property as mark. */
int AppendPropertyStep(const STPropertyCase &c, const STHostPropertyDesc *pDesc)
{
    STPathComponent *pStep = AppendNamed(c, PC_PROPERTY, const_cast<STHostPropertyDesc *>(pDesc));
    if (!pStep)
        return 0;
    pStep->nValue = int(pDesc->dwNumber);
    // The type is a bare code without payload, since the descriptor holds no more than that.
    pStep->stType = CXTypeDesc{pDesc->wType, 0};
    // The pointer is stored as a plain number and no reference is taken here; the property must be
    // kept alive by the caller for as long as the step uses it.
    pStep->nMark = reinterpret_cast<UINT_PTR>(c.pProperty);
    return 1;
}

/* The platform check of a descriptor (check kind 3): null when available. */
IXCompileMessage *PlatformRefusal(const STPropertyCase &c, const STHostPropertyDesc *pDesc)
{
    // Without a descriptor there is no availability to check, which counts as no refusal.
    return pDesc ? PlatformCheckMessage(c.pSession, 3, pDesc->adwAvailability, c.pszName, c.pPosition) : nullptr;
}

/* Whether a property may be named late-bound on a target of class 2: it must be one of the
 * two value properties (numbers 23, 24) or answer for objects. */
bool bLateBoundOnClass2(const STPropertyCase &c)
{
    const STHostPropertyDesc *pValue = c.pProperty->GetDescriptor(FAMILY_KIND_VALUE, 0);
    if (pValue && (pValue->dwNumber == 23 || pValue->dwNumber == 24))
        return true;
    return c.pProperty->GetDescriptor(FAMILY_KIND_OBJECT, 0) != nullptr;
}

/* late-bound (kinds 40 and 152): the machine finds the property at run time */
int LateBound(const STPropertyCase &c, int nKind)
{
    IXCompileMessage *pMessage = PlatformRefusal(c, c.pProperty->GetDescriptor(FAMILY_KIND_VALUE, 0));
    // The class-2 test runs only when the platform check had nothing to say, so at most one
    // message is attached.
    if (!pMessage && c.pSession->TargetClassIs2() && !bLateBoundOnClass2(c))
        pMessage = NewAnalysisMessage(c.pSession, 836, c.pPosition, c.pszName, kszWebProduct);
    if (pMessage) {
        AddPendingItem(c.pList, pMessage);
        pMessage->Release();
    }
    // The step is appended even after a message was attached: the property counts as taken and the
    // error stays with the list. Only a failed append gives 0.
    return AppendNamed(c, nKind, c.pProperty) ? 1 : 0;
}

/* A member step of the class (an object step first) at the position. */
bool AppendClassMember(const STPropertyCase &c, CXCompiledUnit *pUnit, STUnitMember *pMember)
{
    STPathComponent *pObject = c.pList->AppendComponent(PC_OBJECT_STEP, kszEmpty, nullptr);
    if (!pObject) {
        CodeGen_Fail("no memory for a property step");
        return false;
    }
    if (c.pPosition)
        std::memcpy(pObject->stPosition, c.pPosition, sizeof(pObject->stPosition));
    // A member inherited from a base lies at that base's offset within the class; a member that
    // names no unit keeps offset 0.
    DWORD dwOffset = 0;
    if (pMember->pUnit)
        pUnit->FindBaseOffset(pMember->pUnit, &dwOffset);
    STPathComponent *pStep = AppendUnitMember(c.pSession, c.pList, pMember, FALSE, dwOffset);
    if (pStep && c.pPosition)
        std::memcpy(pStep->stPosition, c.pPosition, sizeof(pStep->stPosition));
    return pStep != nullptr;
}

/* A class's own property of that name, else its other member of that name; without a unit to
 * ask, late-bound. */
int ClassProperty(const STPropertyCase &c)
{
    CXTypeDesc type = {0, 0};
    ComponentTypeDescriptor(c.pList, c.pList->nCurrent, &type, c.pSession->IsAnsiStringMode());
    CXCompiledUnit *pUnit = UnitOfType(&type);
    CXTypeDesc::Release(&type);
    if (!pUnit)
        return LateBound(c, PC_LATE_PROPERTY);
    CXIdentifierKey key(c.pszName);
    BYTE bAccess = 2, bRead = 2, bWrite = 2;
    bool bHit = false;
    if (STUnitProperty *pProperty = pUnit->FindPropertyRecursive(&key, &bAccess, &bRead, &bWrite, 1)) {
        bHit = true;
        if (!AppendClassMember(c, pUnit, pProperty))
            return 0;
        const BOOL bWriting = (c.pList->nListFlags & LIST_FLAG_WRITE) != 0;
        // A write is tested against the write access and a read against the read access. The
        // platform check follows only when access was granted, so the property gets one message at
        // most.
        IXCompileMessage *pMessage = CheckMemberAccess(c.pSession, bWriting, 2, bRead, bWrite, pProperty, c.pPosition);
        if (!pMessage)
            pMessage = PlatformCheckMessage(c.pSession, PLATFORM_KIND_MEMBER, pProperty->adwAvailability, c.pszName,
                                            c.pPosition);
        // A property without objection ends the search here. With one, its step and message stay
        // on the list and the members of other sorts are searched as well.
        if (!pMessage)
            return 1;
        AddPendingItem(c.pList, pMessage);
        pMessage->Release();
    }
    bAccess = 2;
    if (STUnitMember *pOther = pUnit->FindOtherMember(&key, &bAccess)) {
        bHit = true;
        if (!AppendClassMember(c, pUnit, pOther))
            return 0;
        if (IXCompileMessage *pMessage =
                PlatformCheckMessage(c.pSession, PLATFORM_KIND_MEMBER, pOther->adwAvailability, c.pszName, c.pPosition)) {
            AddPendingItem(c.pList, pMessage);
            pMessage->Release();
        }
    }
    // A hit counts even when it carries a message, since the refusal is already on the list. A
    // name found nowhere gives 0 with no message from here.
    return bHit ? 1 : 0;
}

/* The value family of a type code (FAMILY_ANY's rule). */
int ValueFamilyOfType(WORD wCode)
{
    switch (wCode) {
    case 24: case 128: return 0;
    case 25: case 129: return 1;
    case 26: return 2;
    case 27: return 3;
    case 65: return 4;
    case 31: case 73: return 5;
    case 62: return 7;
    case 34: case 112: return 10;
    case 135: return 15;
    case 136: return 16;
    case 113: return NO_FAMILY; /* the object's own family is asked at run time */
    default: return 6;
    }
}

// Only the direction in use is tested: a write asks for bWritable, a read for bReadable. The
// pending error is already set when this gives true, so the caller just returns 0.
bool bAccessRefused(const STPropertyCase &c, const STHostPropertyDesc *pDesc)
{
    if (c.pList->nListFlags & LIST_FLAG_WRITE) {
        if (!pDesc->bWritable) {
            Pending(c, 701);
            return true;
        }
        return false;
    }
    if (!pDesc->bReadable) {
        Pending(c, 702);
        return true;
    }
    return false;
}

/* value and type families */
int ByFamily(const STPropertyCase &c, int nFamilyKind, int nFamily)
{
    const BOOL bAnsi = c.pSession->IsAnsiStringMode();
    const WORD wCode = WORD(ComponentTypeCode(c.pList, c.pList->nCurrent, bAnsi) & TYPEKIND_MASK);
    // The family is worked out from the step's type only on request. A step of type 25 asks for
    // family 1, while type 113 gives NO_FAMILY and leaves through the late-bound branch below.
    if (nFamily == FAMILY_ANY)
        nFamily = ValueFamilyOfType(wCode);
    if (nFamily == NO_FAMILY)
        return LateBound(c, PC_LATE_PROPERTY);
    const STHostPropertyDesc *pDesc = c.pProperty->GetDescriptor(nFamilyKind, 0);
    // For a type family, a descriptor that does not serve the family is treated like a missing one
    // and gives 704. For a value family the two differ: missing gives 704, not serving gives 705
    // with the type's text.
    if (!pDesc || (nFamilyKind == FAMILY_KIND_TYPE && !HostPropertyServes(pDesc, DWORD(nFamily)))) {
        PendingNoDescriptor(c);
        return 0;
    }
    if (nFamilyKind == FAMILY_KIND_VALUE && !HostPropertyServes(pDesc, DWORD(nFamily))) {
        CXWideBuffer text;
        // The descriptor is built from the masked code without payload, so the text names the kind
        // of type alone.
        const CXTypeDesc type = {wCode, 0};
        GetTypeDescText(&text, &type);
        Pending(c, 705, text.Text() ? text.Text() : kszEmpty);
        return 0;
    }
    if (IXCompileMessage *pMessage = PlatformRefusal(c, pDesc)) {
        c.pResult->SetPendingError(pMessage);
        pMessage->Release();
        return 0;
    }
    if (bAccessRefused(c, pDesc))
        return 0;
    // Families 8 and 9 append nothing: the current step is turned into the property's value and
    // its flags take the property number. The list has to be marked as changed here because the
    // step is altered in place. A kind-122 step with value 0 asks for family 8 and ends up here.
    if (nFamilyKind == FAMILY_KIND_VALUE && (nFamily == 8 || nFamily == 9)) {
        STPathComponent *pStep = c.pList->Current();
        pStep->nKind = PC_PROPERTY_VALUE;
        pStep->nFlags = pDesc->dwNumber;
        c.pList->nListFlags |= LIST_FLAG_CHANGED;
        return 1;
    }
    return AppendPropertyStep(c, pDesc);
}

/* fixed families: the descriptor must serve the code */
int Fixed(const STPropertyCase &c, int nFamilyKind, DWORD dwCode)
{
    const STHostPropertyDesc *pDesc = c.pProperty->GetDescriptor(nFamilyKind, 0);
    if (!pDesc) {
        PendingNoDescriptor(c);
        return 0;
    }
    if (!HostPropertyServes(pDesc, dwCode)) {
        Pending(c, 706);
        return 0;
    }
    if (IXCompileMessage *pMessage = PlatformRefusal(c, pDesc)) {
        c.pResult->SetPendingError(pMessage);
        pMessage->Release();
        return 0;
    }
    if (c.pList->nListFlags & LIST_FLAG_WRITE) {
        if (!pDesc->bWritable)
            Attach(c, 701); /* the path may still be chosen and explain itself */
    } else if (!pDesc->bReadable) {
        Pending(c, 702);
        return 0;
    }
    // The prefix step must come before the property step. All refusals are settled above, so a
    // refused candidate is left without a stray prefix.
    if (!AppendNamed(c, PC_EXTRACT_PREFIX, nullptr))
        return 0;
    return AppendPropertyStep(c, pDesc);
}

// Types with a row of their own ask a type family, such as 53 for family 3, or go to the class or
// to late binding. The rest ask the value family that their code gives.
int ByType(const STPropertyCase &c)
{
    const WORD wCode = WORD(ComponentTypeCode(c.pList, c.pList->nCurrent, c.pSession->IsAnsiStringMode()) & TYPEKIND_MASK);
    switch (wCode) {
    case 70: return ByFamily(c, FAMILY_KIND_TYPE, 6);
    case 20: case 134: return ByFamily(c, FAMILY_KIND_TYPE, 0);
    case 53: return ByFamily(c, FAMILY_KIND_TYPE, 3);
    case 54: return ByFamily(c, FAMILY_KIND_TYPE, 4);
    case 55: return ByFamily(c, FAMILY_KIND_TYPE, 5);
    case 50: return LateBound(c, PC_LATE_PROPERTY);
    case 111: case 133: case 4207:
        return ClassProperty(c);
    default: return ByFamily(c, FAMILY_KIND_VALUE, FAMILY_ANY);
    }
}

} // namespace

int ResolveHostProperty(CXCompileSession *pSession, CXPathComponentList *pList, IXHostProperty *pProperty,
                        CXResolutionResult *pResult, const CLeaf *pPosition)
{
    STPathComponent *pStep = pList ? pList->Current() : nullptr;
    if (!pStep || !pProperty)
        return 0;
    const WCHAR *pszName = pProperty->GetName(2, 2);
    const STPropertyCase c = {pSession, pList, pProperty, pResult, pPosition, pszName ? pszName : kszEmpty};
    // This comes before the switch on the step's kind, so such a property is taken even after a
    // kind that the switch would refuse.
    if (pProperty->AppliesToAnyObject())
        return LateBound(c, PC_LATE_PROPERTY);
    switch (pStep->nKind) {
    case 8: case 9: case 10: case 11: case 39: case 48: case 51: case 52: case 91: case 95: case 129:
    case 149: case 150: case 151:
        return ByType(c);
    case PC_LATE_PROPERTY: case PC_LATE_PROPERTY_ON_LATE:
        return LateBound(c, PC_LATE_PROPERTY_ON_LATE);
    case 41: case 58: return Fixed(c, 3, 1);
    case 43: case 60: return Fixed(c, 4, 0);
    case 178: return Fixed(c, 3, 104);
    case 55: case 57: case 61: case 62: case 63: case 69: case 77: case 110: case 111: case 128: case 137:
        return LateBound(c, PC_LATE_PROPERTY);
    case 68:
        pStep->nValue = 1;
        return ByFamily(c, FAMILY_KIND_VALUE, FAMILY_ANY);
    // The step's value decides: 0 asks value family 8, 1 is late-bound, and any other value is
    // refused without a message.
    case 122:
        if (pStep->nValue == 0)
            return ByFamily(c, FAMILY_KIND_VALUE, 8);
        return pStep->nValue == 1 ? LateBound(c, PC_LATE_PROPERTY) : 0;
    case 143: return ByFamily(c, FAMILY_KIND_VALUE, 11);
    case 181:
        // The step's mark is itself the number of the value family to ask. If that fails, the
        // property is still taken late-bound.
        if (ByFamily(c, FAMILY_KIND_VALUE, int(pStep->nMark)))
            return 1;
        return LateBound(c, PC_LATE_PROPERTY);
    case 49: case 54: case 153: case 156: {
        const WORD wCode = WORD(ComponentTypeCode(pList, pList->nCurrent, pSession->IsAnsiStringMode()) & TYPEKIND_MASK);
        // With an undetermined type there is no family to check against, so the decision is left
        // to run time.
        return wCode == TYPEKIND_UNDETERMINED ? LateBound(c, PC_LATE_PROPERTY) : ByType(c);
    }
    default:
        // Kinds not listed take no property, and no message is set for them here.
        return 0;
    }
}
