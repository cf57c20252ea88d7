/*
 * Static types of path steps (see ComponentType.h).
 */
#include "analysis/ComponentType.h"

#include "session/IdentifierKey.h"
#include "session/CompiledUnit.h"
#include "session/HostClassPayload.h"
#include "session/SymbolEntry.h"

#include "vmcompiler.h"

#include <array>

namespace {

/* The parameter maps: every kind to itself except the rows below.
 *   both maps:  21 22 23 33 51 52 60 87 90 107 108 109 -> 0;  32 62 74 93 96 119 -> 50;
 *               73 75 -> 31;  86 -> 80;  94 -> 78;  97 -> 38;  99 -> 77;  104 -> 9
 *   8-bit:      76 -> 19;  121 126 130 -> 19;  122 127 131 -> 18
 *   UTF-16:     76 -> 76;  121 126 130 -> 16;  122 127 131 -> 110 */
std::array<WORD, PARAM_TYPE_MAP_ENTRIES> BuildMap(bool bAnsi)
{
    // Starts as the identity, so a code named by no row below maps to itself.
    std::array<WORD, PARAM_TYPE_MAP_ENTRIES> a{};
    for (int i = 0; i < PARAM_TYPE_MAP_ENTRIES; ++i)
        a[i] = WORD(i);
    for (int k : {21, 22, 23, 33, 51, 52, 60, 87, 90, 107, 108, 109})
        a[k] = 0;
    for (int k : {32, 62, 74, 93, 96, 119})
        a[k] = 50;
    a[73] = a[75] = 31;
    a[86] = 80;
    a[94] = 78;
    a[97] = 38;
    a[99] = 77;
    a[104] = 9;
    // The two maps differ only from here on, in the text codes: 121 becomes 19 in the 8-bit map
    // and 16 in the UTF-16 one.
    a[76] = bAnsi ? 19 : 76;
    for (int k : {121, 126, 130})
        a[k] = bAnsi ? 19 : 16;
    for (int k : {122, 127, 131})
        a[k] = bAnsi ? 18 : 110;
    return a;
}

const std::array<WORD, PARAM_TYPE_MAP_ENTRIES> kMap8 = BuildMap(true);
const std::array<WORD, PARAM_TYPE_MAP_ENTRIES> kMap16 = BuildMap(false);

// One descriptor shared by all callers: SetHostSpecialPropertyType replaces it, and
// ComponentTypeDescriptor copies it out for the host element of family 10 number 175.
CXTypeDesc gHostSpecialPropertyType = {TYPEKIND_UNDETERMINED, 0};

WORD Unflagged(WORD w) { return WORD(w & TYPEKIND_MASK); }

// Only fields and properties carry a type here; another member, such as a constant, answers null.
// The untyped target is first cast to STUnitMember, the base that dynamic_cast needs to tell the
// records apart.
const CXTypeDesc *MemberType(void *pTarget)
{
    auto *pMember = static_cast<STUnitMember *>(pTarget);
    if (!pMember)
        return nullptr;
    if (auto *pField = dynamic_cast<STUnitField *>(pMember))
        return &pField->Type;
    if (auto *pProperty = dynamic_cast<STUnitProperty *>(pMember))
        return &pProperty->Type;
    return nullptr;
}

const CXTypeDesc *SymbolType(void *pTarget)
{
    auto *pSymbol = static_cast<CXSymbol *>(pTarget);
    return pSymbol ? pSymbol->TypeDescriptor() : nullptr;
}

// Three type characters are answered before the map, which would leave 58, 82 and 64 unchanged.
// ConversionRule reads argument types 58, 82 and 64 as the same 16, 31 and 8.
WORD ElementTypeCode(const STHostElementDesc *pDesc, BOOL bAnsiMode)
{
    if (!pDesc)
        return TYPEKIND_UNDETERMINED;
    switch (pDesc->bTypeChar) {
    case 58:
        return 16;
    case 82:
        return 31;
    case 64:
        return 8;
    default:
        return MapParamType(pDesc->bTypeChar, bAnsiMode);
    }
}

/* A late-bound property step's type: the one value its table holds for every entry, when the
 * property says the step has a static type; anything else has none. */
WORD PropertyTableTypeCode(const STPathComponent *pStep, int nIndex)
{
    auto *pProperty = static_cast<IXHostProperty *>(pStep->pTarget);
    if (!pProperty || !pProperty->HasStaticType(nIndex, pStep->nKind - 2))
        return TYPEKIND_UNDETERMINED;
    // The cursor is shared by FirstValue and NextValue, so both must be given the same variable,
    // starting at 0.
    DWORD dwCursor = 0;
    STHostValueEntry entry{};
    if (!pProperty->FirstValue(&dwCursor, &entry))
        return TYPEKIND_UNDETERMINED;
    const WORD wFirst = entry.wValue;
    // A single differing entry makes the type undetermined: values 8, 8, 8 answer 8, while 8, 8,
    // 16 answer undetermined.
    while (pProperty->NextValue(&dwCursor, &entry))
        if (entry.wValue != wFirst)
            return TYPEKIND_UNDETERMINED;
    return wFirst;
}

WORD FunctionTypeCode(const STHostFunctionDesc *pDesc, BOOL bAnsiMode)
{
    if (!pDesc || !pDesc->pSyntaxes)
        return TYPEKIND_UNDETERMINED;
    // The first syntax with nonzero flags decides alone; later ones are not compared, even if
    // their result type differs. With no such syntax the type is undetermined.
    for (int i = 0; i < pDesc->nSyntaxes; ++i)
        if (pDesc->pSyntaxes[i].bFlags)
            return MapParamType(pDesc->pSyntaxes[i].wResultType, bAnsiMode);
    return TYPEKIND_UNDETERMINED;
}

} // namespace

const WORD *const gParamTypeMap8 = kMap8.data();
const WORD *const gParamTypeMap16 = kMap16.data();

void SetHostSpecialPropertyType(const CXTypeDesc *pDesc)
{
    if (pDesc)
        CXTypeDesc::Copy(&gHostSpecialPropertyType, pDesc);
    else {
        // The payload must be released before the assignment below overwrites the pointer to it.
        CXTypeDesc::Release(&gHostSpecialPropertyType);
        gHostSpecialPropertyType = {TYPEKIND_UNDETERMINED, 0};
    }
}

// Each kind finds its code in its own place: the host's description, the step's own stType, the
// member or symbol it targets, or a fixed number. A bad index, a missing target or a kind not
// listed answers undetermined. pTarget is untyped, so a case's cast is right only while steps of
// that kind store that record.
WORD ComponentTypeCode(const CXPathComponentList *pList, int nIndex, BOOL bAnsiMode)
{
    if (!pList || nIndex < 0 || nIndex >= pList->Count())
        return TYPEKIND_UNDETERMINED;
    const STPathComponent *p = pList->At(nIndex);
    WORD wCode = TYPEKIND_UNDETERMINED;
    switch (p->nKind) {
    case 2: {
        const auto *pDesc = static_cast<const STHostConstantDesc *>(p->pOperand);
        wCode = pDesc ? MapParamType(pDesc->bVmType, bAnsiMode) : WORD(TYPEKIND_UNDETERMINED);
        break;
    }
    case 8:
        // Returns directly because LocalTypeCode has already cleared the null flag.
        return LocalTypeCode(p);
    case 13:
        wCode = FunctionTypeCode(static_cast<const STHostFunctionDesc *>(p->pTarget), bAnsiMode);
        break;
    case 14: case 49: case 54: case 55: case 80: case 144: case 153: case 156: case 181:
        wCode = p->stType.wKind;
        break;
    case 24: wCode = 47; break;
    case 28: wCode = 49; break;
    case 30: wCode = 70; break;
    case 36: case 41: case 42: case 43: wCode = 31; break;
    case PC_LATE_PROPERTY:
        wCode = PropertyTableTypeCode(p, nIndex);
        break;
    case 45: wCode = 48; break;
    case 48: case 51: case 52: case 149: case 150: case 151:
        if (const CXTypeDesc *pType = MemberType(p->pTarget))
            wCode = pType->wKind;
        break;
    case 129:
        // Unlike the member kinds above, this one goes through the parameter map: a member of type
        // 86 answers 80 here but 86 for kind 48.
        if (const CXTypeDesc *pType = MemberType(p->pTarget))
            wCode = MapParamType(pType->wKind, bAnsiMode);
        break;
    case 82:
        if (auto *pConstant = dynamic_cast<STUnitConstant *>(static_cast<STUnitMember *>(p->pTarget))) {
            wCode = pConstant->Value.nCode();
            // The same reading of texts as ConstantTextCode: in 8-bit mode 110 becomes 18 and 16
            // becomes 19.
            if (bAnsiMode && wCode == 110)
                wCode = 18;
            else if (bAnsiMode && wCode == 16)
                wCode = 19;
        }
        break;
    case 91:
        wCode = ElementTypeCode(static_cast<const STHostElementDesc *>(p->pTarget), bAnsiMode);
        break;
    case 119: case 139: wCode = 8; break;
    case 124: wCode = 105; break;
    case 125: wCode = 106; break;
    case 137: case 138: case 140: wCode = 31; break;
    case 143: wCode = 109; break;
    case 173: case 174: wCode = 135; break;
    case 175: case 176: wCode = 136; break;
    default: break;
    }
    // MapParamType keeps the high byte, so the null flag can survive until here: 0x156 maps to
    // 0x150 and leaves as 0x50, that is 80.
    return Unflagged(wCode);
}

// Kinds that have a full descriptor or a payload are answered by the switch; the rest fall through
// to ComponentTypeCode and get a kind with payload 0. The output is reset before the arguments are
// checked, so a bad list or index leaves it undetermined and never stale. pOut must hold a valid
// descriptor on entry, since it is released first.
void ComponentTypeDescriptor(const CXPathComponentList *pList, int nIndex, CXTypeDesc *pOut, BOOL bAnsiMode)
{
    if (!pOut)
        return;
    CXTypeDesc::Release(pOut);
    *pOut = CXTypeDesc{TYPEKIND_UNDETERMINED, 0};
    if (!pList || nIndex < 0 || nIndex >= pList->Count())
        return;
    const STPathComponent *p = pList->At(nIndex);
    /* A local variable (most typed steps) is answered before the kinds' table. */
    if (p->nKind == PC_LOCAL) {
        if (const CXTypeDesc *pType = SymbolType(p->pTarget))
            CXTypeDesc::Copy(pOut, pType);
        return;
    }
    /* The object as payload, with a reference where the kind counts its payload. */
    auto counted = [&](WORD wKind) {
        pOut->wKind = wKind;
        auto *pPayload = static_cast<CXTypePayload *>(p->pTarget);
        // A null payload takes the plain store even for a counted kind, leaving payload 0.
        if (pPayload && CXTypeDesc::bCountedKind(wKind))
            CXTypeDesc::Assign(pOut, pPayload);
        else
            pOut->payload = reinterpret_cast<UINT_PTR>(pPayload);
    };
    switch (p->nKind) {
    case 14: case 49: case 54: case 55: case 80: case 144: case 153: case 156:
    case 173: case 174: case 175: case 176: case 181:
        // For kinds 173 to 176 this copies the step's own descriptor, payload included, where
        // ComponentTypeCode answers a fixed 135 or 136.
        CXTypeDesc::Copy(pOut, &p->stType);
        return;
    case 16: case 17: case 18: case 20: case 21: case 22: case 23: case 94:
        return;
    case 8: case 137: case 138: case 140:
        // For 137, 138 and 140 the symbol's declared type is given, although ComponentTypeCode
        // answers 31 for them; callers of the two functions can see different kinds for one step.
        if (const CXTypeDesc *pType = SymbolType(p->pTarget))
            CXTypeDesc::Copy(pOut, pType);
        return;
    case 48: case 51: case 52: case 129: case 149: case 150: case 151:
        // The member's type is copied as declared, so kind 129 is not mapped here as it is in
        // ComponentTypeCode.
        if (const CXTypeDesc *pType = MemberType(p->pTarget))
            CXTypeDesc::Copy(pOut, pType);
        return;
    case PC_PROPERTY:
        if (const auto *pDesc = static_cast<const STHostPropertyDesc *>(p->pTarget))
            pOut->wKind = pDesc->wType;
        return;
    case 71: {
        /* A class of the running program: the descriptor holds the class through a payload
         * of its own (one reference on the class while the payload lives). */
        auto *pClass = static_cast<IXHostClass *>(p->pTarget);
        // The kind is set first, so a step without a class, or whose payload could not be made,
        // still answers 37, with payload 0.
        pOut->wKind = 37;
        if (pClass)
            if (CXHostClassPayload *pPayload = CXHostClassPayload::New(pClass))
                CXTypeDesc::Assign(pOut, pPayload);
        return;
    }
    case 135: counted(111); return;
    case 148: counted(72); return;
    case 182: counted(137); return;
    case 143:
        pOut->wKind = 109;
        // Stored as a bare pointer with no reference taken, so the descriptor does not keep the
        // target alive.
        pOut->payload = reinterpret_cast<UINT_PTR>(p->pTarget);
        return;
    case 91: {
        const auto *pDesc = static_cast<const STHostElementDesc *>(p->pTarget);
        // Only this one element uses the shared descriptor; any other leaves the switch and gets
        // its kind from its type character.
        if (pDesc && pDesc->bFamily == 10 && pDesc->wNumber == 175) {
            CXTypeDesc::Copy(pOut, &gHostSpecialPropertyType);
            return;
        }
        break;
    }
    default:
        break;
    }
    pOut->wKind = ComponentTypeCode(pList, nIndex, bAnsiMode);
}

STUnitMember *FindMemberByRole(CXCompiledUnit *pUnit, DWORD dwRole)
{
    if (!pUnit)
        return nullptr;
    // Null entries are skipped, and where several members share a role the earliest in the list
    // wins.
    for (STUnitOtherMember *p : pUnit->OtherMembers)
        if (p && p->dwRole == dwRole)
            return p;
    return nullptr;
}

STUnitMember *FindElementByKey(CXCompiledUnit *pUnit, CXNameKey *pKey)
{
    if (!pUnit || !pKey)
        return nullptr;
    const WCHAR *pszNorm = pKey->Normalised();
    // The unit's own field is looked for first, so it wins over a field of the same name in a
    // linked unit; the recursive search runs only when this one finds nothing.
    if (STUnitField *p = pUnit->FindElement(pszNorm, pKey->Text()))
        return p;
    return pUnit->FindElementRecursive(pszNorm);
}
