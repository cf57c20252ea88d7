/*
 * The compatibility of a value type with a target type (see ResultTypeCheck.h), rule by rule
 * on the target's kind.
 */
#include "codegen/ResultTypeCheck.h"

#include "analysis/DeclarationType.h"
#include "session/TypeInfo.h"
#include "session/CompileSession.h"
#include "session/CompiledUnit.h"

#include "VmValue.h"

namespace {

// Judges whether a value may be written to a target. The two public entries differ only in how
// they name the message's position, and both lead to bCheck. It asks Judge for a verdict from the
// two descriptors alone, and turns ZERO_TEST into acceptance or refusal by looking at the value
// itself. Only a refusal reaches ReportError, and no state is kept between calls.
enum : WORD {
    K_STRUCTURE = 36,
    K_CLASS = 37,
    K_PROCEDURE = 61,
    K_ASSOCIATIVE = 62,
    K_FONT = 65,
    K_HOST_ELEMENT = 72,
    K_HOST_CLASS = 111,
    K_CONTAINER = 113,
    K_OBJECT_137 = 137,
    K_VARIANT = 31,
    K_DYNAMIC_ARRAY = 4130,
    K_DYNAMIC_CLASS = 4133,
    K_DYNAMIC_HOST_ELEMENT = 4168,
    K_DYNAMIC_HOST_CLASS = 4207,
    K_DYNAMIC_137 = 4233,
};

// A null descriptor reads as kind 0, which Judge accepts as a target. The mask has to keep bit
// 0x1000, since the dynamic kinds are a base kind plus 4096: 4133 is 37 + 4096.
WORD Kind(const CXTypeDesc *pDesc)
{
    return pDesc ? WORD(pDesc->wKind & TYPEKIND_MASK) : 0;
}

// The bound on the whole kind keeps dynamic kinds out: 4112 has low byte 16 but is no scalar. Kind
// 0 is none either.
bool bScalar(WORD wKind)
{
    const WORD wLow = wKind & 0xFF;
    return (wKind <= 0xFF && wLow >= 1 && wLow <= 31) || wKind == 73 || wKind == 81 || wKind == 110 ||
           wKind == 128 || wKind == 129 || wKind == 134;
}

/* A value that stands for "no object": the Null literal or a constant 0. */
bool bZeroValue(DWORD dwComponentKind, CAny *pConstant)
{
    if (dwComponentKind == COMPONENT_NULL_LITERAL)
        return true;
    if (!pConstant || (pConstant->stValue.wType & VMTYPE_MASK) == 0)
        return false;
    // Starts at 1 so that a conversion that leaves it untouched is not taken for a zero.
    DWORD dw = 1;
    return CXVmValue::GetInt32(static_cast<CXVmValue *>(&pConstant->stValue), &dw) == 0 && dw == 0;
}

// Gives null when the payload is absent or is not a compiled unit, so callers must test the
// result.
CXCompiledUnit *UnitOf(const CXTypeDesc *pDesc)
{
    return dynamic_cast<CXCompiledUnit *>(pDesc->pPayload());
}

// Relation counts in both directions: a base value suits a derived target as well as the reverse.
// If either side has no unit, the answer is no.
bool bDerived(const CXTypeDesc *pTarget, const CXTypeDesc *pValue)
{
    CXCompiledUnit *pA = UnitOf(pTarget);
    CXCompiledUnit *pB = UnitOf(pValue);
    if (!pA || !pB)
        return false;
    return pA == pB || pA->DerivationDistance(pB) != 0 || pB->DerivationDistance(pA) != 0;
}

bool bSameElements(const CXTypeDesc *pA, const CXTypeDesc *pB)
{
    return CXTypeDesc::Equal(pA, pB) != 0;
}

// ZERO_TEST means the types do not match, but a value standing for "no object" would still do.
enum EVerdict { ACCEPT, REFUSE, ZERO_TEST };

EVerdict Judge(BOOL bStrict, const CXTypeDesc *pTarget, const CXTypeDesc *pValue)
{
    const WORD t = Kind(pTarget);
    const WORD v = Kind(pValue);
    if (t == 0 || t == K_VARIANT || t == TYPEKIND_UNDETERMINED)
        return ACCEPT;
    switch (t) {
    case K_STRUCTURE: case K_CLASS: case K_PROCEDURE: case K_ASSOCIATIVE: case K_FONT: case K_HOST_ELEMENT:
    case K_HOST_CLASS: case K_CONTAINER: case K_OBJECT_137: case K_DYNAMIC_ARRAY:
        // Has to come before the rules below, which read payloads: CheckAssignedValue passes a
        // target holding only a kind, with payload 0.
        if (!bStrict)
            return ACCEPT;
        break;
    default:
        break;
    }
    switch (t) {
    case K_STRUCTURE:
    case K_PROCEDURE:
    case K_FONT:
        return CXTypeDesc::Equal(pTarget, pValue) ? ACCEPT : REFUSE;
    case K_CLASS:
        return (v == K_CLASS || v == K_DYNAMIC_CLASS) && bDerived(pTarget, pValue) ? ACCEPT : ZERO_TEST;
    case K_ASSOCIATIVE: {
        if (v != K_ASSOCIATIVE)
            return REFUSE;
        auto *pA = static_cast<CXAssociativeTypeInfo *>(pTarget->pPayload());
        auto *pB = static_cast<CXAssociativeTypeInfo *>(pValue->pPayload());
        // Only the element types are compared, and a missing description on either side accepts.
        return !pA || !pB || bSameElements(&pA->ElementType, &pB->ElementType) ? ACCEPT : REFUSE;
    }
    case K_HOST_ELEMENT:
        return v == K_HOST_ELEMENT || v == K_DYNAMIC_HOST_ELEMENT ? ACCEPT : ZERO_TEST;
    case K_OBJECT_137:
        return v == K_OBJECT_137 || v == K_DYNAMIC_137 ? ACCEPT : ZERO_TEST;
    case K_HOST_CLASS:
        // The payloads must be identical, not merely equal in content.
        return (v == K_HOST_CLASS || v == K_DYNAMIC_HOST_CLASS) && pTarget->payload == pValue->payload ? ACCEPT
                                                                                                     : ZERO_TEST;
    case K_CONTAINER: {
        if (v != K_CONTAINER)
            return REFUSE;
        auto *pA = static_cast<CXTypeInfo *>(pTarget->pPayload());
        auto *pB = static_cast<CXTypeInfo *>(pValue->pPayload());
        if (!pA || !pB)
            return ACCEPT;
        return pA->dwContainer == pB->dwContainer && pB->Compare(pA) ? ACCEPT : REFUSE;
    }
    case K_DYNAMIC_ARRAY: {
        if (v != K_DYNAMIC_ARRAY)
            return ZERO_TEST;
        auto *pA = static_cast<CXArrayTypeInfo *>(pTarget->pPayload());
        auto *pB = static_cast<CXArrayTypeInfo *>(pValue->pPayload());
        if (!pA || !pB)
            return ACCEPT;
        // A count of 0 matches any other: 2 against 3 is refused, 0 against 3 goes on to the
        // element types.
        if (pA->nDimensions && pB->nDimensions && pA->nDimensions != pB->nDimensions)
            return REFUSE;
        return bSameElements(&pA->ElementType, &pB->ElementType) ? ACCEPT : ZERO_TEST;
    }
    default:
        if (v == TYPEKIND_UNDETERMINED)
            return ACCEPT;
        // The only refusal without strictness. CheckAssignedValue skips the call for all other
        // value kinds, so a new non-strict refusal must be added to its test too.
        if (v == 135 || v == 136)
            return REFUSE;
        if (!bStrict)
            return ACCEPT;
        // Under strictness any two scalar kinds suit each other, so 1 against 31 passes; a value
        // of kind 0 is refused.
        return bScalar(t) && bScalar(v) ? ACCEPT : REFUSE;
    }
}

/* The check behind both entries.  The message's leaf is the given one, or else the first leaf of
 * the given node, looked for only here.  One body out of line, which the rules are inlined into
 * once (copied into each entry, the rules were left as a call of their own). */
[[gnu::noinline]] bool bCheck(CXCompileSession *pSession, BOOL bStrict, const CXTypeDesc *pTarget, const CXTypeDesc *pValue,
            DWORD dwComponentKind, CAny *pConstant, const CLeaf *pPosition, const CNod *pValueNode)
{
    EVerdict verdict = Judge(bStrict, pTarget, pValue);
    if (verdict == ZERO_TEST)
        verdict = bZeroValue(dwComponentKind, pConstant) ? ACCEPT : REFUSE;
    if (verdict == ACCEPT)
        return true;
    /* An undetermined value was reported where it came from; the Null literal was not. */
    if (Kind(pValue) == TYPEKIND_UNDETERMINED && dwComponentKind != COMPONENT_NULL_LITERAL)
        return false;
    // A given leaf takes precedence; the node is searched only without one.
    pSession->ReportError(MSG_UNSUITABLE_VALUE, POSITION_FORM_FULL, pPosition ? pPosition : NodePosition(pValueNode));
    return false;
}

} // namespace

bool CheckResultType(CXCompileSession *pSession, BOOL bStrict, const CXTypeDesc *pTarget, const CXTypeDesc *pValue,
                     DWORD dwComponentKind, CAny *pConstant, const CLeaf *pPosition)
{
    return bCheck(pSession, bStrict, pTarget, pValue, dwComponentKind, pConstant, pPosition, nullptr);
}

bool CheckResultTypeOfNode(CXCompileSession *pSession, BOOL bStrict, const CXTypeDesc *pTarget,
                           const CXTypeDesc *pValue, DWORD dwComponentKind, CAny *pConstant, const CNod *pValueNode)
{
    return bCheck(pSession, bStrict, pTarget, pValue, dwComponentKind, pConstant, nullptr, pValueNode);
}
