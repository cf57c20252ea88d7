/*
 * The static type of a resolved path step, by its component kind: as a 16-bit type code
 * (ComponentTypeCode) and as a full descriptor (ComponentTypeDescriptor).  Type codes that come
 * from the host (constant type bytes, function result types, element type characters) and from
 * member records are normalised through the two parameter maps: the 8-bit one in the session's
 * 8-bit string mode, the UTF-16 one otherwise; the low byte is mapped, the high byte kept, and
 * the null flag (0x100) always cleared.
 *
 * The maps have 138 entries; a host code whose low byte lies past them is kept as it stands
 * rather than read out of bounds.
 */
#ifndef KP_COMPILER_COMPONENTTYPE_H
#define KP_COMPILER_COMPONENTTYPE_H

#include "analysis/PathComponent.h"
#include "session/SymbolEntry.h"

class CXCompiledUnit;
class CXNameKey;
struct STUnitMember;

enum : int { PARAM_TYPE_MAP_ENTRIES = 138 };

/* PARAM_TYPE_MAP_ENTRIES entries each. */
extern const WORD *const gParamTypeMap8;
extern const WORD *const gParamTypeMap16;

/* The code through the map of the mode: low byte mapped (when the map has it), high byte kept.
 * Inline: scoring, result types and step types map a code at nearly every call. */
inline WORD MapParamType(WORD wCode, BOOL bAnsiMode)
{
    const BYTE bLow = BYTE(wCode & 0xFF);
    if (bLow >= PARAM_TYPE_MAP_ENTRIES)
        return wCode;
    const WORD *pMap = bAnsiMode ? gParamTypeMap8 : gParamTypeMap16;
    return WORD((wCode & 0xFF00) | (pMap[bLow] & 0xFF));
}

/* The special property type the host's type receiver filled for the request, used for host
 * elements of family 10 number 175 (null: none known, the kind-50 type stands in). */
void SetHostSpecialPropertyType(const CXTypeDesc *pDesc);

WORD ComponentTypeCode(const CXPathComponentList *pList, int nIndex, BOOL bAnsiMode);
/* ComponentTypeCode of a local variable's step (kind 8): its symbol's type kind, the null flag
 * cleared; undetermined without a symbol or a type.  Always inline: every read of a local asks
 * it, and left to itself the compiler made it a call where a caller inlines much besides. */
[[gnu::always_inline]] inline WORD LocalTypeCode(const STPathComponent *pStep)
{
    auto *pSymbol = static_cast<CXSymbol *>(pStep->pTarget);
    const CXTypeDesc *pType = pSymbol ? pSymbol->TypeDescriptor() : nullptr;
    return WORD((pType ? pType->wKind : WORD(TYPEKIND_UNDETERMINED)) & TYPEKIND_MASK);
}
/* Fills *pOut (released first) with the step's type; nothing when pOut is null. */
void ComponentTypeDescriptor(const CXPathComponentList *pList, int nIndex, CXTypeDesc *pOut, BOOL bAnsiMode);

/* The first other-member record of the unit whose role word equals the role, or null. */
STUnitMember *FindMemberByRole(CXCompiledUnit *pUnit, DWORD dwRole);
/* A field of the unit, or of one of its linked units, by the key's normalised name; null when
 * absent. */
STUnitMember *FindElementByKey(CXCompiledUnit *pUnit, CXNameKey *pKey);

#endif /* KP_COMPILER_COMPONENTTYPE_H */
