/*
 * Declaration type analysis (see DeclarationType.h): the dispatcher over the node kinds of a
 * type part, the scalar, text and numeric types by size, type names and type paths.
 *
 * Sizes and digit counts are read from the folded constants of the expression typing (slot 25),
 * so "chaîne sur 2 * 5" is the same type as "chaîne sur 10"; a size that does not fold is a
 * message, never a guess.
 */
#include "analysis/DeclarationType.h"

#include "analysis/AttributeParser.h"
#include "analysis/HostClassRecord.h"
#include "analysis/TreeAccess.h"
#include "session/TypeInfo.h"
#include "session/CompileSession.h"
#include "analysis/SessionAttributeReporter.h"
#include "analysis/AttributeGlue.h"
#include "frontend/KeywordTables.h"
#include "frontend/TokenCodes.h"

#include "TextCore.h"
#include "VmValue.h"

#include <string>

namespace {

// Message numbers for ReportTypeMessage, plus the two limits of the numeric type. The numbers are
// the only link between a case refused here and the text the user reads, so changing one changes
// what is said without any build error.
enum : DWORD {
    MSG_FORM = 1,
    MSG_KEYWORD_UNEXPECTED = 7,
    MSG_DYNAMIC_REFUSED = 104,
    MSG_SIZE = 108,
    MSG_FIXED_TOO_LONG = 109,
    MSG_ASCIIZ_TOO_LONG = 110,
    MSG_PASCAL_TOO_LONG = 111,
    MSG_AUTOMATION_CLASS = 122,
    MSG_TEXT_TOO_LONG = 135,
    MSG_TEXT_SIZE_MISSING = 141,
    MSG_AUTOMATION_TARGET = 142,
    MSG_NUMERIC_DIGITS = 147,
    MSG_ANSI_REFUSED = 156,
    MSG_SHORT_WORD = 2101,
    MSG_LONG_WORD = 2102,
    MSG_DOUBLE_WORD = 2103,
    MSG_PASCAL_FIXED = 2112,
    // With nothing written after the word, NumericTypeByDigits packs these two as 38 << 8 | 6,
    // that is 9734. The maximum is checked against whole digits and decimals together, not against
    // each of them.
    NUMERIC_MAX_DIGITS = 38,
    NUMERIC_DEFAULT_DECIMALS = 6,
};

/* Node kinds of the grammar this file reads that have no token name of their own here. */
enum : DWORD {
    NODE_UNSIGNED_WORD = 320,
    NODE_SYSTEM_WORD = 492,
    NODE_LENGTH_CLAUSE = 525,
    NODE_PAD_WORD = 526,
    NODE_QUOTED_NAME = 545,
};

/* The character that ends Chinese type names ("整数型"); a name written without it is the same. */
const WCHAR TYPE_SUFFIX = u'\u578B';

// std::to_string yields only ASCII characters here (digits and perhaps a minus sign), so widening
// them one by one gives correct UTF-16. Callers that pass c_str() of the result must use it within
// the same full expression, because the string is a temporary.
std::u16string Decimal(long long n)
{
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

/* The folded constant of an operand: the leaf's own value, else what the typing folds. */
CAny *ConstantOf(CXCompileSession *pSession, CNod *pNode, CXTypeDesc *pDesc = nullptr)
{
    // A null node is a normal input, since optional operands reach this point unfiltered; the
    // answer is then simply "no constant".
    if (!pNode)
        return nullptr;
    // The shortcut is taken only when the caller does not ask for a type: a leaf's own value says
    // nothing about the descriptor, so a request with pDesc must go through EvaluateExpression to
    // have it filled.
    if (pNode->pLeaf && pNode->pLeaf->pValue && (pNode->pLeaf->pValue->stValue.wType & VMTYPE_MASK) != 0 &&
        !pDesc)
        return pNode->pLeaf->pValue;
    CAny *pConstant = pSession->EvaluateExpression(pNode, pDesc, nullptr, nullptr, 0);
    // A value whose masked type is 0 carries nothing, so it counts as not folded. Callers
    // therefore need only one null test to cover both "no answer" and "empty answer".
    return pConstant && (pConstant->stValue.wType & VMTYPE_MASK) != 0 ? pConstant : nullptr;
}

// The value is viewed in place, not copied, so the returned pointer is good only as long as the
// CAny it came from.
CXVmValue *ValueOf(CAny *pAny)
{
    return static_cast<CXVmValue *>(&pAny->stValue);
}

/* An integer constant of type 2 to 9 or 14 (the integer codes) into *pn. */
bool bIntegerConstant(CAny *pConstant, long long *pn)
{
    if (!pConstant)
        return false;
    CXVmValue *pValue = ValueOf(pConstant);
    // The code range is tested before GetInt64, so a real or a text constant is refused instead of
    // being converted: a size written 2.5 gives false. On every false answer *pn keeps its former
    // value, which is why callers start it at 0.
    const unsigned nCode = pValue->nCode();
    if ((pValue->wType & VMTYPE_NULL) || !((nCode >= 2 && nCode <= 9) || nCode == 14))
        return false;
    int64_t n = 0;
    if (CXVmValue::GetInt64(pValue, &n) != 0)
        return false;
    *pn = n;
    return true;
}

const WCHAR *TextOr(const WCHAR *psz)
{
    return psz ? psz : u"";
}

/* The text of a name operand: its own leaf's text, else its first operand's. */
const WCHAR *NameText(const CNod *pNode)
{
    // At most one level is looked into: a leaf, or a node whose second child is a leaf. Anything
    // nested deeper gives null, and the path parsers turn that null into MSG_FORM.
    if (!pNode)
        return nullptr;
    if (pNode->pLeaf)
        return NodeIdentifierText(pNode);
    if (pNode->pChild2 && pNode->pChild2->pLeaf)
        return NodeIdentifierText(pNode->pChild2);
    return nullptr;
}

} // namespace

/* ---- Shared helpers ----------------------------------------------------------------------------- */

DWORD TypeNodeKind(const CNod *pNode)
{
    // By the convention used throughout this file, a node says what it is through the leaf of its
    // first child, and its operands follow from pChild2 on. 0 covers a null node as well as a node
    // that does not begin with a leaf, so a switch on the result can treat "nothing written" as
    // case 0.
    if (!pNode)
        return 0;
    if (pNode->pChild1 && pNode->pChild1->pLeaf)
        return pNode->pChild1->pLeaf->dwKind;
    return 0;
}

const CLeaf *NodePosition(const CNod *pNode)
{
    // Walks down to the first leaf it meets, preferring pChild1 and taking pChild2 only when there
    // is no first child. The bound of 64 levels ends the walk on a very deep or looping tree; the
    // caller then gets null, as it does for an empty node.
    for (int nDepth = 0; pNode && nDepth < 64; ++nDepth) {
        if (pNode->pLeaf)
            return pNode->pLeaf;
        if (pNode->pChild1)
            pNode = pNode->pChild1;
        else
            pNode = pNode->pChild2;
    }
    return nullptr;
}

bool bAbsent(const CNod *pNode)
{
    // An optional part that was not written may be a null pointer or a node with neither leaf nor
    // first child. Both must be tested, otherwise an empty clause would be taken for a written
    // one, for example an unsized text for one with a bad size.
    return !pNode || (!pNode->pLeaf && !pNode->pChild1);
}

void ReportTypeMessage(CXCompileSession *pSession, DWORD nNumber, const CLeaf *pPosition, const WCHAR *pszInsert,
                       const WCHAR *pszInsert2)
{
    // Both inserts go through TextOr, so callers may pass null for an insert they do not have and
    // ReportError still receives a terminated string.
    pSession->ReportError(nNumber, POSITION_FORM_FULL, pPosition, TextOr(pszInsert), TextOr(pszInsert2));
}

void SetUndetermined(CXTypeDesc *pDesc)
{
    SetPlainType(pDesc, TYPEKIND_UNDETERMINED);
}

void SetPlainType(CXTypeDesc *pDesc, WORD wKind, UINT_PTR payload)
{
    if (!pDesc)
        return;
    // The old content is released before the fields are overwritten, since a descriptor may own
    // what its payload refers to. For the same reason pDesc must be initialised, at least to {0,
    // 0}, before its first use here.
    CXTypeDesc::Release(pDesc);
    pDesc->wKind = wKind;
    pDesc->payload = payload;
}

void InitDeclarationRequest(STDeclarationRequest *pRequest, CNod *pTypeNode, CXTypeDesc *pResult, DWORD dwFlags)
{
    *pRequest = STDeclarationRequest{};
    // The request has just been overwritten as a whole, which frees nothing: a request that is
    // used again must pass through ReleaseDeclarationRequest first, or its attribute set is lost.
    // pResult is only borrowed and stays the caller's.
    pRequest->pTypeNode = pTypeNode;
    pRequest->pPosition = NodePosition(pTypeNode);
    pRequest->dwFlags = dwFlags;
    pRequest->pResult = pResult;
    // -1 marks that no position word has been read, because 0 left by the value initialisation
    // could not be told from a real one.
    pRequest->nPositionWord = -1;
}

void ReleaseDeclarationRequest(STDeclarationRequest *pRequest)
{
    if (pRequest->pAttributes)
        FreeAttributeSet(pRequest->pAttributes);
    // Clearing the pointer lets this be called twice. AnalyseTypePath does release early, on a
    // refused second attribute list, while the owner of the request may still release it at the
    // end.
    pRequest->pAttributes = nullptr;
}

/* ---- Type name keys ----------------------------------------------------------------------------- */

void CXTypeNameKey::SetName(const WCHAR *pszText, const CLeaf *pPosition)
{
    // m_pszText points into the buffer of m_name, so the two must change together and in this
    // order. Writing to m_name directly would leave the pointer on freed or stale text. The
    // normalised form belongs to the previous name and is dropped.
    m_name = TextOr(pszText);
    m_pszText = m_name.c_str();
    m_pszNormalised = nullptr;
    pNamePosition = pPosition;
}

void CXTypeNameKey::FromNode(CXTypeNameKey *pKey, const CNod *pIdentifier, const CNod *pQualifier)
{
    // Either node may be null: the missing text becomes an empty string, and an empty qualifier is
    // how the key says that none was written.
    pKey->SetName(NameText(pIdentifier), NodePosition(pIdentifier));
    pKey->m_qualifier = TextOr(NameText(pQualifier));
    pKey->pQualifierPosition = pQualifier ? NodePosition(pQualifier) : nullptr;
}

/* ---- Sizes --------------------------------------------------------------------------------------- */

int EvaluateTypeSize(CXCompileSession *pSession, CNod *pSize, const int *pValue)
{
    // A size the caller already knows wins over the node and is returned unchecked; the callers
    // test its range.
    if (pValue)
        return *pValue;
    // 0 means "no size written", which the integer and real types read as their default width. A
    // size that fails to fold also answers 0, after its message, so the analysis goes on with the
    // default width and does not pile up further messages.
    if (bAbsent(pSize))
        return 0;
    CXTypeDesc desc = {0, 0};
    // Passing a descriptor makes ConstantOf evaluate the expression even for a plain leaf. The
    // descriptor itself is not used, but it must be released because the evaluation may have put
    // owned data in it.
    CAny *pConstant = ConstantOf(pSession, pSize, &desc);
    CXTypeDesc::Release(&desc);
    long long n = 0;
    // Stricter than bIntegerConstant alone: only a 32-bit integer constant is accepted, so the
    // narrowing to int at the end loses nothing.
    if (!pConstant || ValueOf(pConstant)->nCode() != VMTYPE_INT32 || !bIntegerConstant(pConstant, &n)) {
        ReportTypeMessage(pSession, MSG_SIZE, NodePosition(pSize));
        return 0;
    }
    return int(n);
}

int IntegerTypeBySize(CXCompileSession *pSession, CNod *pSize, const int *pValue, CXTypeDesc *pResult, BOOL bSigned)
{
    const int nSize = EvaluateTypeSize(pSession, pSize, pValue);
    WORD wKind = 0;
    // Signed and unsigned kinds run in parallel, four apart: a size of 2 gives 7 when signed and 3
    // when not. No size at all is the same as 4, giving 8 or 4. Sizes such as 3 or 16 are reported
    // and leave the result undetermined.
    switch (nSize) {
    case 1: wKind = bSigned ? 6 : 2; break;
    case 2: wKind = bSigned ? 7 : 3; break;
    case 0:
    case 4: wKind = bSigned ? 8 : 4; break;
    case 8: wKind = bSigned ? 9 : 5; break;
    default:
        ReportTypeMessage(pSession, MSG_SIZE, NodePosition(pSize));
        SetUndetermined(pResult);
        return DECL_REPORTED;
    }
    SetPlainType(pResult, wKind);
    return DECL_DONE;
}

int RealTypeBySize(CXCompileSession *pSession, CNod *pSize, const int *pValue, CXTypeDesc *pResult)
{
    const int nSize = EvaluateTypeSize(pSession, pSize, pValue);
    if (nSize == 4) {
        SetPlainType(pResult, DT_REAL4);
        return DECL_DONE;
    }
    // Without a size the real type is the 8-byte one, whereas the integer default is 4 bytes. A
    // size that did not fold also arrives here as 0.
    if (nSize == 8 || nSize == 0) {
        SetPlainType(pResult, DT_REAL8);
        return DECL_DONE;
    }
    ReportTypeMessage(pSession, MSG_SIZE, NodePosition(pSize));
    SetUndetermined(pResult);
    return DECL_REPORTED;
}

/* numeric := "numérique" [ "(" digits [ "," decimals ] ")" ]; payload: digits << 8 | decimals */
int NumericTypeByDigits(CXCompileSession *pSession, CNod *pNode, CXTypeDesc *pResult)
{
    // The kind is set first, with payload 0, so each path below only has to fill in the payload.
    // The result pointer is used directly afterwards and must not be null.
    SetPlainType(pResult, DT_NUMERIC, 0);
    CNod *pOperands = pNode ? pNode->pChild2 : nullptr;
    if (bAbsent(pOperands)) {
        pResult->payload = NUMERIC_MAX_DIGITS << 8 | NUMERIC_DEFAULT_DECIMALS;
        return DECL_DONE;
    }
    long long nDigits = 0, nDecimals = 0;
    // Each operand is folded on its own, so an absent part and one that is not an integer constant
    // both leave the flag false.
    const bool bDigits = !bAbsent(pOperands->pChild1) && bIntegerConstant(ConstantOf(pSession, pOperands->pChild1), &nDigits);
    const bool bDecimals =
        !bAbsent(pOperands->pChild2) && bIntegerConstant(ConstantOf(pSession, pOperands->pChild2), &nDecimals);
    const CLeaf *pPosition = NodePosition(pOperands);
    if (bDigits && !bDecimals) {
        if (nDigits > NUMERIC_MAX_DIGITS || nDigits < 0)
            ReportTypeMessage(pSession, MSG_NUMERIC_DIGITS, pPosition);
        else
            pResult->payload = UINT_PTR(nDigits) << 8;
        return DECL_DONE;
    }
    if (bDigits && bDecimals) {
        // The first number counts the digits before the decimal point, so the stored total is the
        // sum. For (10, 2) the payload is 12 << 8 | 2, that is 3074; for (30, 10) the sum 40
        // passes 38 and the message is given.
        if (nDigits < 0 || nDecimals < 0 || nDigits + nDecimals > NUMERIC_MAX_DIGITS)
            ReportTypeMessage(pSession, MSG_NUMERIC_DIGITS, pPosition);
        else
            pResult->payload = UINT_PTR(nDigits + nDecimals) << 8 | UINT_PTR(nDecimals);
    }
    return DECL_DONE;
}

namespace {

// One row per text kind that may carry a size. StringTypeBySize refuses a kind that has no row, so
// a new sized text needs a row here before the dispatcher can use it.
struct STTextSizeRule {
    WORD wKind;
    bool bSizeRequired;
    DWORD nLargest;
    DWORD nTooLong;
};

/* Sized texts: whether a size must be written, the largest size and the message past it. */
const STTextSizeRule gaTextSizeRules[] = {
    {DT_TEXT, false, TEXT_SIZE_LIMIT_WIDE, MSG_TEXT_TOO_LONG},
    {DT_ANSI_TEXT, false, TEXT_SIZE_LIMIT, MSG_TEXT_TOO_LONG},
    {DT_PASCAL, true, TEXT_SIZE_LIMIT_PASCAL, MSG_PASCAL_TOO_LONG},
    {DT_FIXED_TEXT, true, TEXT_SIZE_LIMIT, MSG_FIXED_TOO_LONG},
    {DT_ASCIIZ, true, TEXT_SIZE_LIMIT, MSG_ASCIIZ_TOO_LONG},
    {DT_BUFFER, false, TEXT_SIZE_LIMIT, MSG_TEXT_TOO_LONG},
};

const STTextSizeRule *TextSizeRule(WORD wKind)
{
    // The kind is compared as a whole, without a mask, so callers must pass the bare DT_ value
    // with no flag bits set.
    for (const STTextSizeRule &rule : gaTextSizeRules)
        if (rule.wKind == wKind)
            return &rule;
    return nullptr;
}

int Reported(CXTypeDesc *pResult)
{
    // Pairs the answer DECL_REPORTED with an undetermined result, so no half-built type remains
    // after a refusal. The message itself must already have been given by the caller.
    SetUndetermined(pResult);
    return DECL_REPORTED;
}

} // namespace

int StringTypeBySize(CXCompileSession *pSession, STDeclarationRequest *pRequest, CNod *pSize, WORD wKind,
                     BOOL bFromString)
{
    CXTypeDesc *pResult = pRequest->pResult;
    const STTextSizeRule *pRule = TextSizeRule(wKind);
    if (!pRule) {
        ReportTypeMessage(pSession, MSG_FORM, pRequest->pPosition);
        return Reported(pResult);
    }
    // bFromString tells the general string word, which merely becomes ANSI text in this mode, from
    // the ANSI type asked for by name. Only the latter is refused; without the flag every plain
    // string would be refused for such a target.
    if (wKind == DT_ANSI_TEXT && pSession->IsAnsiStringMode() && pSession->TargetKindIs3() && !bFromString) {
        ReportTypeMessage(pSession, MSG_ANSI_REFUSED, pRequest->pPosition);
        return Reported(pResult);
    }
    /* Pascal and fixed texts are kept for old code only: said at every use. */
    if (wKind == DT_PASCAL || (wKind == DT_FIXED_TEXT && !pSession->IsAnsiStringMode()))
        ReportTypeMessage(pSession, MSG_PASCAL_FIXED, pRequest->pPosition);
    // An unsized text is stored with payload 0. Written sizes start at 1, so 0 in the payload
    // always means "no size given" and cannot be confused with a real one.
    if (bAbsent(pSize)) {
        if (pRule->bSizeRequired) {
            ReportTypeMessage(pSession, MSG_TEXT_SIZE_MISSING, pRequest->pPosition);
            return Reported(pResult);
        }
        SetPlainType(pResult, wKind, 0);
        return DECL_DONE;
    }
    long long nSize = 0;
    // Any integer code is accepted here, unlike in EvaluateTypeSize, and a literal leaf is read
    // directly without evaluation. A size that does not fold ends the analysis, since there is no
    // default to fall back on once something was written.
    if (!bIntegerConstant(ConstantOf(pSession, pSize), &nSize)) {
        ReportTypeMessage(pSession, MSG_TEXT_SIZE_MISSING, NodePosition(pSize));
        return Reported(pResult);
    }
    // The comparison is made in 64 bits, before the size is stored, so a huge constant cannot wrap
    // into the valid range. Sizes below 1 share the message of the oversized ones, and its insert
    // names the largest size allowed.
    if (nSize < 1 || nSize > (long long)pRule->nLargest) {
        ReportTypeMessage(pSession, pRule->nTooLong, NodePosition(pSize), Decimal(pRule->nLargest).c_str());
        return Reported(pResult);
    }
    SetPlainType(pResult, wKind, UINT_PTR(nSize));
    return DECL_DONE;
}

/* The fixed-size scalar words that older code writes ("court", "long", "double"...). */
int LegacyScalarType(CXCompileSession *pSession, CNod *pNode, CXTypeDesc *pResult)
{
    struct STLegacyRow {
        DWORD dwNode;
        WORD wKind;
        DWORD nMessage;
    };
    // A row with message 0 is accepted in silence; the others give the type and also report the
    // old word. The type is set in both cases, so the declaration remains usable after the
    // message.
    static const STLegacyRow aRows[] = {
        {tok::INT_55_TYPE, 7, 0},      {tok::UNSIGNED_INT_55_TYPE, 3, 0}, {tok::REAL_55, 11, 0},
        {tok::LONG, 8, MSG_LONG_WORD}, {tok::UNSIGNED_LONG_TYPE, 4, MSG_LONG_WORD},
        {tok::COURT, 2, MSG_SHORT_WORD}, {tok::DOUBLE, 12, MSG_DOUBLE_WORD},
    };
    const DWORD dwKind = TypeNodeKind(pNode);
    for (const STLegacyRow &row : aRows) {
        if (row.dwNode != dwKind)
            continue;
        SetPlainType(pResult, row.wKind);
        if (row.nMessage)
            ReportTypeMessage(pSession, row.nMessage, NodePosition(pNode));
        return DECL_DONE;
    }
    ReportTypeMessage(pSession, MSG_FORM, NodePosition(pNode));
    return DECL_DONE;
}

namespace {

/* The text-like types an Automation class name may have. */
bool bTextClassType(WORD wKind)
{
    // The low byte is enough for the text codes, which ignores flags kept in the higher bits. An
    // undetermined type is let through: its operand may have been reported already, and a second
    // message about the class name would add nothing.
    const WORD wLow = wKind & 0xFF;
    return (wKind & TYPEKIND_MASK) == TYPEKIND_UNDETERMINED || (wLow >= 16 && wLow <= 23) || wLow == 110 ||
           wLow == 81 || wLow == 134;
}

} // namespace

int AutomationType(CXCompileSession *pSession, CNod *pOperand, CXTypeDesc *pResult)
{
    // The operand is evaluated only for its type; the constant it may fold to is ignored. The kind
    // is tested before the release, which may clear the descriptor.
    CXTypeDesc type = {0, 0};
    pSession->EvaluateExpression(pOperand, &type, nullptr, nullptr, 0);
    const bool bText = bTextClassType(type.wKind);
    CXTypeDesc::Release(&type);
    if (!bText) {
        ReportTypeMessage(pSession, MSG_AUTOMATION_CLASS, NodePosition(pOperand));
        return Reported(pResult);
    }
    // The payload is the address of the operand node itself, not of a copy, so this type can be
    // read only while the syntax tree exists. Code that handles the payload must not treat it as a
    // size or as owned data.
    SetPlainType(pResult, DT_AUTOMATION, reinterpret_cast<UINT_PTR>(pOperand));
    return DECL_DONE;
}

int CombineTypeWords(CXCompileSession *pSession, const CXTypeDesc *pFirst, const CXTypeDesc *pSecond,
                     CXTypeDesc *pResult)
{
    const WORD wFirst = pFirst->wKind & TYPEKIND_MASK;
    const WORD wSecond = pSecond->wKind & TYPEKIND_MASK;
    // The payload is a word number only when the kind is DT_TYPE_WORD; for other kinds it may be a
    // pointer or a size. Forcing 0 there keeps such a value from matching one of the pairs below
    // by chance.
    const UINT_PTR subFirst = wFirst == DT_TYPE_WORD ? pFirst->payload : 0;
    const UINT_PTR subSecond = wSecond == DT_TYPE_WORD ? pSecond->payload : 0;
    // The descriptor is copied with CXTypeDesc::Copy before the dynamic bit is added, so pFirst
    // stays unchanged and the caller can still release both inputs.
    if (wFirst == DT_STRUCTURE && wSecond == DT_DYNAMIC_OBJECT) {
        CXTypeDesc::Copy(pResult, pFirst);
        pResult->wKind = WORD(pResult->wKind | DT_DYNAMIC_BIT);
        return 1;
    }
    if (wFirst == DT_TYPE_WORD && wSecond == DT_TYPE_WORD) {
        // The order of the two words counts: (1, 2) and (3, 1) are accepted, (2, 1) and (1, 3) are
        // not. A pair that matches nothing ends in 0 with pResult untouched, and the caller gives
        // the message.
        if ((subFirst == 1 && subSecond == 2) || (subFirst == 3 && subSecond == 1)) {
            SetPlainType(pResult, pSession->IsAnsiStringMode() ? DT_ANSI_DATA_SOURCE : DT_DATA_SOURCE);
            return 1;
        }
        if (subFirst == 7 && subSecond == 4) {
            SetPlainType(pResult, DT_FILE_DESCRIPTION);
            return 1;
        }
    }
    if ((wFirst == DT_ITEM_DESCRIPTION || wFirst == DT_LINK_DESCRIPTION) && wSecond == DT_TYPE_WORD && subSecond == 4) {
        SetPlainType(pResult, wFirst);
        return 1;
    }
    if (wFirst == DT_HOST_CLASS && bDescriptionHostClass(pFirst) && wSecond == DT_TYPE_WORD && subSecond == 4) {
        CXTypeDesc::Copy(pResult, pFirst);
        return 1;
    }
    return 0;
}

/* ---- Type names ---------------------------------------------------------------------------------- */

int ResolveTypeName(CXCompileSession *pSession, CXTypeNameKey *pKey, CXTypeDesc *pResult, void *, BOOL bReport)
{
    /* 1. "整数型" and "整数" name the same type. */
    CXTypeNameKey shortKey;
    const std::u16string &name = pKey->m_name;
    // The length test keeps a name made of the suffix character alone from being shortened to an
    // empty name.
    const bool bSuffix = name.size() > 1 && name.back() == TYPE_SUFFIX;
    if (bSuffix)
        shortKey.SetName(name.substr(0, name.size() - 1).c_str(), pKey->pNamePosition);

    /* 2. A structure of this compilation. */
    if (!pKey->bHasQualifier()) {
        // Structures are searched before built-in types, so a structure of the program hides a
        // built-in type of the same name. At each stage the full spelling comes before the
        // shortened one. For "整数型" the order is: structure "整数型", structure "整数", built-in "整数型",
        // built-in "整数". A qualified name skips the structures altogether.
        if (pSession->FindStructureUnit(pKey, pResult))
            return DECL_DONE;
        if (bSuffix && pSession->FindStructureUnit(&shortKey, pResult))
            return DECL_DONE;
    }
    /* 3. A built-in or host type. */
    const DWORD dwOptions = pSession->IsAnsiStringMode() ? 1 : 0;
    if (pSession->TypeNameToCode(pKey, pResult, dwOptions))
        return DECL_DONE;
    if (bSuffix && pSession->TypeNameToCode(&shortKey, pResult, dwOptions))
        return DECL_DONE;
    /* 4. Nobody knows it. */
    if (bReport)
        pSession->ReportUnknownType(pKey->Name(), pKey->pNamePosition);
    // The result is made undetermined even when bReport is false. A caller that passes FALSE gets
    // DECL_REPORTED with no message given, and has to decide itself whether to say something or
    // try another name.
    SetUndetermined(pResult);
    return DECL_REPORTED;
}

int ResolveTypeNameNode(CXCompileSession *pSession, const CNod *pIdentifier, const CNod *pQualifier,
                        CXTypeDesc *pResult)
{
    CXTypeNameKey key;
    CXTypeNameKey::FromNode(&key, pIdentifier, pQualifier);
    const int nAnswer = ResolveTypeName(pSession, &key, pResult, nullptr, FALSE);
    pSession->Nothing6();
    return nAnswer;
}

/* ---- Type paths ---------------------------------------------------------------------------------- */

/* tail := { "." name | ":" name } [ "(" arguments ")" | "[" arguments "]" ] */
int ParseTypePathTail(CXCompileSession *pSession, const CNod *pTail, CXTypeNameKey *pKey)
{
    for (int nSteps = 0; !bAbsent(pTail); pTail = pTail->pChild3) {
        // The count bounds the walk along pChild3, so a tail chain that loops or grows without end
        // finishes with a message instead of hanging the compiler.
        if (++nSteps > 1000) {
            ReportTypeMessage(pSession, MSG_FORM, NodePosition(pTail));
            return 0;
        }
        const DWORD dwKind = TypeNodeKind(pTail);
        switch (dwKind) {
        case tok::LPAREN:
        case tok::LBRACKET:
            // The arguments are only recorded here, their meaning depends on the type found later.
            // They must close the path, so anything after them is refused.
            pKey->pArgumentNode = pTail->pChild2;
            if (!bAbsent(pTail->pChild3)) {
                ReportTypeMessage(pSession, MSG_FORM, NodePosition(pTail->pChild3));
                return 0;
            }
            return 1;
        case tok::DOT: {
            const WCHAR *pszName = NameText(pTail->pChild2);
            if (!pszName) {
                ReportTypeMessage(pSession, MSG_FORM, NodePosition(pTail));
                return 0;
            }
            // The name read so far moves into the qualifier before SetName replaces it; the other
            // order would lose it. For a.b.c the key goes from name a, to qualifier a with name b,
            // to qualifier a.b with name c.
            pKey->m_qualifier = pKey->m_qualifier.empty() ? pKey->m_name : pKey->m_qualifier + u"." + pKey->m_name;
            pKey->pQualifierPosition = pKey->pNamePosition;
            pKey->SetName(pszName, NodePosition(pTail->pChild2));
            break;
        }
        case tok::QUALIFIER: {
            // A colon is accepted only as the first separator: a:b gives qualifier a and name b,
            // while a.b:c is refused. The reverse mix a:b.c passes, since the dot just extends the
            // qualifier to a.b.
            if (pKey->bHasQualifier()) {
                ReportTypeMessage(pSession, MSG_FORM, NodePosition(pTail), u":");
                return 0;
            }
            // The name after a colon sits one level deeper than the one after a dot, in the third
            // child of the operand.
            const CNod *pName = pTail->pChild2 ? pTail->pChild2->pChild3 : nullptr;
            const WCHAR *pszName = NameText(pName);
            if (!pszName) {
                ReportTypeMessage(pSession, MSG_FORM, NodePosition(pTail));
                return 0;
            }
            pKey->m_qualifier = pKey->m_name;
            pKey->pQualifierPosition = pKey->pNamePosition;
            pKey->SetName(pszName, NodePosition(pName));
            break;
        }
        default:
            ReportTypeMessage(pSession, MSG_FORM, NodePosition(pTail));
            return 0;
        }
    }
    return 1;
}

int ParseTypePath(CXCompileSession *pSession, const CNod *pPath, CXTypeNameKey *pKey)
{
    const CNod *pOperand = pPath ? pPath->pChild2 : nullptr;
    // A path with nothing in it succeeds and leaves the key empty. AnalyseTypePath relies on this
    // for the dynamic word written alone, which it recognises by the empty name.
    if (!pOperand)
        return 1;
    if (!pOperand->pChild1) {
        ReportTypeMessage(pSession, MSG_FORM, NodePosition(pPath));
        return 0;
    }
    /* Enter the path and the path elements that only wrap another. */
    const CNod *pElement = pOperand;
    // A path element is entered only when it wraps another one, so the walk stops on the innermost
    // element. That element holds the name in pChild2 and the tail in pChild3, and stepping once
    // too far would lose the tail.
    for (int nDepth = 0; nDepth < 64; ++nDepth) {
        const DWORD dwKind = TypeNodeKind(pElement);
        if (dwKind == tok::OPERAND && pElement->pChild2)
            pElement = pElement->pChild2;
        else if (dwKind == tok::PATH_ELEMENT && TypeNodeKind(pElement->pChild2) == tok::PATH_ELEMENT)
            pElement = pElement->pChild2;
        else
            break;
    }
    const CNod *pName = pElement->pChild2;
    const WCHAR *pszName = nullptr;
    // The name's place depends on its form: second child for plain and quoted names, third child
    // for those introduced by a colon. A null pName has kind 0 and falls to the default, which
    // leads to the message below.
    switch (TypeNodeKind(pName)) {
    case tok::IDENTIFIER:
    case NODE_QUOTED_NAME:
        pszName = NameText(pName->pChild2);
        break;
    case tok::COLON_NAME:
    case tok::DOUBLE_COLON_NAME:
        pszName = NameText(pName->pChild3);
        break;
    default:
        break;
    }
    if (!pszName) {
        ReportTypeMessage(pSession, MSG_FORM, NodePosition(pElement));
        return 0;
    }
    pKey->SetName(pszName, NodePosition(pName));
    return ParseTypePathTail(pSession, pElement->pChild3, pKey);
}

namespace {

/* type-path := path [ follower ]  (node 400) */
int AnalyseTypePath(CXCompileSession *pSession, STDeclarationRequest *pRequest)
{
    CNod *pType = pRequest->pTypeNode;
    CXTypeDesc *pResult = pRequest->pResult;
    CXTypeNameKey key;
    if (!ParseTypePath(pSession, pType, &key))
        return Reported(pResult);
    pRequest->pArgumentNode = key.pArgumentNode;
    // From here on, messages point at the type's name, which is more precise than the start of the
    // node. An empty path has no name position and keeps the one set by InitDeclarationRequest.
    if (key.pNamePosition)
        pRequest->pPosition = key.pNamePosition;

    CNod *pFollower = pType->pChild3;
    switch (TypeNodeKind(pFollower)) {
    case 0: {
        const int nAnswer = ResolveTypeName(pSession, &key, pResult, nullptr, TRUE);
        /* A description class of the host is written by its own name, not by another type
         * name that stands for it. */
        if (nAnswer == DECL_DONE && !(pRequest->dwFlags & DECL_FLAG_NO_HOST_NAME_CHECK) &&
            bDescriptionHostClass(pResult) && bHostClassNameDiffers(pResult, key.Name())) {
            pSession->ReportUnknownType(key.Name(), key.pNamePosition);
            return Reported(pResult);
        }
        return nAnswer;
    }
    case tok::IDENTIFIER: {
        CXTypeDesc first = {0, 0}, second = {0, 0};
        // Two words in a row are looked up directly with TypeNameToCode, not through
        // ResolveTypeName. Structures of the program therefore take no part in such pairs, and a
        // failed lookup stays silent so that a single MSG_FORM covers every cause.
        CXTypeNameKey secondKey(NameText(pFollower->pChild2), NodePosition(pFollower->pChild2));
        const DWORD dwOptions = pSession->IsAnsiStringMode() ? 1 : 0;
        const bool bDone = pSession->TypeNameToCode(&key, &first, dwOptions) &&
                           pSession->TypeNameToCode(&secondKey, &second, dwOptions) &&
                           CombineTypeWords(pSession, &first, &second, pResult);
        // Both are released whatever the outcome: the && chain may stop after filling only the
        // first, and the second is then still {0, 0}.
        CXTypeDesc::Release(&first);
        CXTypeDesc::Release(&second);
        if (bDone)
            return DECL_DONE;
        ReportTypeMessage(pSession, MSG_FORM, NodePosition(pType));
        return Reported(pResult);
    }
    case tok::DYNAMIC: {
        if (key.m_name.empty()) {
            SetPlainType(pResult, DT_DYNAMIC_OBJECT);
            return DECL_DONE;
        }
        // ResolveTypeName has already reported the name and made the result undetermined, so only
        // the answer is passed on.
        if (ResolveTypeName(pSession, &key, pResult, nullptr, TRUE) != DECL_DONE)
            return DECL_REPORTED;
        const WORD wKind = pResult->wKind & TYPEKIND_MASK;
        const WORD wLow = wKind & 0xFF;
        // These kinds keep what the lookup stored and merely gain the dynamic bit. Adding a kind
        // here makes "dynamic" legal for it everywhere a type path is read.
        if (wLow == 35 || wLow == 36 || wLow == 37 || wKind == DT_HOST_ELEMENT || wKind == DT_OBJECT_107 ||
            wKind == DT_HOST_CLASS || wKind == DT_OBJECT_137) {
            pResult->wKind = WORD(pResult->wKind | DT_DYNAMIC_BIT);
            return DECL_DONE;
        }
        if (wKind == DT_DYNAMIC_ARRAY) {
            if (!bAbsent(key.pArgumentNode)) {
                ReportTypeMessage(pSession, MSG_FORM, NodePosition(key.pArgumentNode));
                return Reported(pResult);
            }
            CXArrayTypeInfo *pInfo = new (std::nothrow) CXArrayTypeInfo;
            if (!pInfo)
                return Reported(pResult);
            // SetPlainType comes first because it releases what the lookup left in the descriptor.
            // The new array description is attached afterwards; in the other order it would be
            // released at once.
            SetPlainType(pResult, DT_DYNAMIC_ARRAY);
            CXTypeDesc::Assign(pResult, pInfo);
            return DECL_DONE;
        }
        ReportTypeMessage(pSession, MSG_DYNAMIC_REFUSED, key.pNamePosition, key.Name());
        return Reported(pResult);
    }
    case tok::OF:
        if (AnalyseOfTypeForm(pSession, pRequest, &key, pFollower))
            return DECL_DONE;
        ReportTypeMessage(pSession, MSG_FORM, NodePosition(pType));
        return Reported(pResult);
    case tok::ON: {
        CXTypeDesc buffer = {0, 0};
        // The name is resolved only to check that it means a buffer; the descriptor is then
        // dropped, and StringTypeBySize builds the result with the size taken from the follower.
        const bool bBuffer = pSession->TypeNameToCode(&key, &buffer, pSession->IsAnsiStringMode() ? 1 : 0) &&
                             (buffer.wKind & TYPEKIND_MASK) == DT_BUFFER;
        CXTypeDesc::Release(&buffer);
        if (!bBuffer) {
            ReportTypeMessage(pSession, MSG_FORM, NodePosition(pType), key.Name());
            return Reported(pResult);
        }
        return StringTypeBySize(pSession, pRequest, pFollower->pChild2, DT_BUFFER, FALSE);
    }
    case tok::PATH_ELEMENT: {
        const int nAnswer = ResolveTypeName(pSession, &key, pResult, nullptr, TRUE);
        // AnalyseDeclaration has parsed the attributes written before the type by this time, so a
        // second list after the name would land in the same pAttributes. It is refused, and the
        // first set is freed with it.
        if (pRequest->pAttributeNode) {
            ReportTypeMessage(pSession, MSG_FORM, NodePosition(pFollower), u"<");
            ReleaseDeclarationRequest(pRequest);
            return Reported(pResult);
        }
        // The attributes are parsed even if the name was unknown, so errors in both are reported
        // in one pass. The answer about the name is returned only after that.
        if (!pSession->ParseAttributeNode(&pRequest->pAttributes, &pRequest->nPositionWord, nullptr,
                                          pFollower->pChild2))
            return Reported(pResult);
        return nAnswer;
    }
    default:
        ReportTypeMessage(pSession, MSG_FORM, NodePosition(pFollower));
        return Reported(pResult);
    }
}

/* Type names with extra words (node 264): name, optional second word, optional size clause. */
bool bByteUnitClause(const CNod *pClause)
{
    if (TypeNodeKind(pClause) != tok::IDENTIFIER)
        return false;
    // The unit word is the third child of the clause and the number the second. "字节" (byte) is the
    // only unit accepted; without a unit the clause is refused as well.
    const WCHAR *pszUnit = NameText(pClause->pChild3);
    return pszUnit && nCompareNoCase(pszUnit, u"字节") == 0;
}

int SizeOfUnitClause(CXCompileSession *pSession, const CNod *pClause, int *pnSize)
{
    if (!bByteUnitClause(pClause)) {
        const WCHAR *pszUnit = TypeNodeKind(pClause) == tok::IDENTIFIER ? NameText(pClause->pChild3) : nullptr;
        ReportTypeMessage(pSession, MSG_FORM, NodePosition(pClause), pszUnit);
        return 0;
    }
    *pnSize = EvaluateTypeSize(pSession, pClause->pChild2, nullptr);
    // 1 means that the clause had the right form, not that the size is good: if the number did not
    // fold, *pnSize is 0 and the message has been given.
    return 1;
}

/* answers -1 when the analysis ends here without the epilogue (the answer in *pnAnswer) */
int AnalyseNamedType(CXCompileSession *pSession, STDeclarationRequest *pRequest, bool *pbSkipEpilogue)
{
    CNod *pType = pRequest->pTypeNode;
    CXTypeDesc *pResult = pRequest->pResult;
    CXTypeNameKey key(NameText(pType->pChild2), NodePosition(pType->pChild2));
    CXTypeDesc found = {0, 0};
    if (ResolveTypeName(pSession, &key, &found, nullptr, TRUE) != DECL_DONE) {
        ReportTypeMessage(pSession, MSG_FORM, key.pNamePosition, key.Name());
        return Reported(pResult);
    }
    const WORD wKind = found.wKind & TYPEKIND_MASK;
    const CNod *pWord = bAbsent(pType->pChild3) ? nullptr : pType->pChild3;
    const CNod *pClause = bAbsent(pType->pChild4) ? nullptr : pType->pChild4;
    // The extra word may come as a bare leaf or as a node that begins with one, so both shapes are
    // read. 0 stands for no word, which the text case below uses as a case of its own.
    const DWORD dwWord = pWord ? (pWord->pLeaf ? pWord->pLeaf->dwKind : TypeNodeKind(pWord)) : 0;
    // Both lambdas release the looked-up descriptor, so each path through the switch must use
    // exactly one of them or handle `found` itself. They also set the skip flag on failure, which
    // keeps the epilogue from adding messages to a declaration already refused.
    auto fail = [&](const CNod *pAt, const WCHAR *pszInsert) {
        *pbSkipEpilogue = true;
        CXTypeDesc::Release(&found);
        ReportTypeMessage(pSession, MSG_FORM, pAt ? NodePosition(pAt) : key.pNamePosition, pszInsert);
        return Reported(pResult);
    };
    auto done = [&](int nAnswer) {
        CXTypeDesc::Release(&found);
        if (nAnswer != DECL_DONE)
            *pbSkipEpilogue = true;
        return nAnswer;
    };
    int nSize = 0;
    switch (wKind) {
    // Only the 4-byte integer name takes a sign or system word and a byte count. With the unsigned
    // word and a clause of 2 bytes, bSigned is FALSE and nSize is 2, so IntegerTypeBySize gives
    // kind 3. The system integer has a width of its own and refuses any clause.
    case DT_INT4: {
        BOOL bSigned = TRUE;
        if (dwWord == NODE_UNSIGNED_WORD) {
            bSigned = FALSE;
        } else if (dwWord == NODE_SYSTEM_WORD) {
            if (pClause)
                return fail(pClause, nullptr);
            CXTypeDesc::Release(&found);
            SetPlainType(pResult, DT_SYSTEM_INT);
            *pbSkipEpilogue = true;
            return DECL_DONE;
        } else if (pWord) {
            return fail(pWord, nullptr);
        }
        if (!pClause)
            return done(IntegerTypeBySize(pSession, nullptr, nullptr, pResult, bSigned));
        if (!SizeOfUnitClause(pSession, pClause, &nSize))
            return done(Reported(pResult));
        return done(IntegerTypeBySize(pSession, nullptr, &nSize, pResult, bSigned));
    }
    case DT_REAL8:
        if (pWord)
            return fail(pWord, nullptr);
        if (!pClause)
            return done(RealTypeBySize(pSession, nullptr, nullptr, pResult));
        if (!SizeOfUnitClause(pSession, pClause, &nSize))
            return done(Reported(pResult));
        return done(RealTypeBySize(pSession, nullptr, &nSize, pResult));
    case DT_TEXT: {
        WORD wText = 0;
        BOOL bFromString = FALSE;
        switch (dwWord) {
        case tok::ASCIIZ: wText = DT_ASCIIZ; break;
        case tok::PASCAL: wText = DT_PASCAL; break;
        case tok::UNICODE: wText = DT_TEXT; break;
        case tok::ANSI: wText = DT_ANSI_TEXT; break;
        case NODE_PAD_WORD: wText = DT_FIXED_TEXT; break;
        case 0:
            wText = pSession->IsAnsiStringMode() ? DT_ANSI_TEXT : DT_TEXT;
            // The flag marks text that is ANSI only because of the mode, so StringTypeBySize does
            // not refuse it. With the ANSI word written out the flag stays FALSE and the refusal
            // can apply.
            bFromString = pSession->IsAnsiStringMode();
            break;
        default:
            return fail(pWord, nullptr);
        }
        CNod *pSize = nullptr;
        if (pClause) {
            // Texts take a length clause and not the byte clause of the numbers and buffers; the
            // size node is handed on unevaluated, because StringTypeBySize folds it and checks the
            // limit of the chosen kind.
            if (TypeNodeKind(pClause) != NODE_LENGTH_CLAUSE)
                return fail(pClause, nullptr);
            pSize = pClause->pChild2;
        }
        return done(StringTypeBySize(pSession, pRequest, pSize, wText, bFromString));
    }
    case DT_BUFFER: {
        if (pWord)
            return fail(pWord, nullptr);
        if (!pClause)
            return done(StringTypeBySize(pSession, pRequest, nullptr, DT_BUFFER, FALSE));
        if (!SizeOfUnitClause(pSession, pClause, &nSize))
            return done(Reported(pResult));
        /* The size was read from the clause: a sized buffer of exactly that many bytes. */
        if (nSize < 1 || DWORD(nSize) > TEXT_SIZE_LIMIT) {
            ReportTypeMessage(pSession, MSG_TEXT_TOO_LONG, NodePosition(pClause), Decimal(TEXT_SIZE_LIMIT).c_str());
            return done(Reported(pResult));
        }
        CXTypeDesc::Release(&found);
        SetPlainType(pResult, DT_BUFFER, UINT_PTR(nSize));
        return DECL_DONE;
    }
    default:
        if (pWord || pClause) {
            ReportTypeMessage(pSession, MSG_FORM, NodePosition(pWord ? pWord : pClause));
            CXTypeDesc::Release(&found);
            return Reported(pResult);
        }
        /* A name alone is the type it names. */
        CXTypeDesc::Release(pResult);
        *pResult = found;
        return DECL_DONE;
    }
}

/* Message 7 naming a declaring keyword as the program's language writes it (its token's name
 * when no reserved word gives it). */
void RefuseTypeKeyword(CXCompileSession *pSession, const CLeaf *pPosition, DWORD dwKind)
{
    WCHAR szName[40] = {};
    const WCHAR *pszWord = TokenKeywordText(pSession->pContext, dwKind);
    const char *pszToken = pszWord ? nullptr : pszTokenName(int(dwKind));
    // At most 39 characters are copied, and the zeroed array supplies the terminator. The token
    // name is narrow, so each byte goes through unsigned char first; otherwise a byte above 127
    // would be sign-extended into a wrong character.
    for (size_t i = 0; i + 1 < sizeof szName / sizeof szName[0]; ++i) {
        const WCHAR c = pszWord ? pszWord[i] : pszToken ? WCHAR(static_cast<unsigned char>(pszToken[i])) : WCHAR(0);
        if (!c)
            break;
        szName[i] = c;
    }
    ReportTypeMessage(pSession, MSG_KEYWORD_UNEXPECTED, pPosition, szName);
}

int DeclaringForm(CXCompileSession *pSession, STDeclarationRequest *pRequest, DWORD dwKind)
{
    const CLeaf *pName = pRequest->pNameLeaf;
    // A null name leaf and an empty name are different cases: null means the request carries no
    // name, while a leaf with no text goes to EmptyNameHook.
    const bool bEmptyName = pName && (!pName->pszText || !pName->pszText[0]);
    switch (dwKind) {
    case tok::STRUCTURE:
        if (bEmptyName)
            pSession->EmptyNameHook();
        else
            pSession->DeclareStructureType(pName, pRequest->pTypeNode);
        // A structure declaration yields no type for a variable, so the answer is DECL_NOT_A_TYPE
        // whether or not the name was empty, and pResult is left alone.
        return DECL_NOT_A_TYPE;
    case tok::CLASS:
        pSession->RejectClassDeclaration(pRequest->pPosition);
        return DECL_NOT_A_TYPE;
    case tok::COMPOSED:
        if (bEmptyName) {
            pSession->EmptyNameHook();
            return DECL_REPORTED;
        }
        // Without a name the composite is still analysed to fill pResult, and its answer is not
        // consulted. With a name, a zero answer becomes DECL_REPORTED.
        if (!pName) {
            pSession->DeclareCompositeVariable(pName, pRequest->pTypeNode, pRequest->pResult);
            return DECL_DONE;
        }
        return pSession->DeclareCompositeVariable(pName, pRequest->pTypeNode, pRequest->pResult) ? DECL_DONE
                                                                                                   : DECL_REPORTED;
    case tok::ENUMERATION:
    case tok::COMBINATION:
        if (bEmptyName) {
            pSession->EmptyNameHook();
            return DECL_NOT_A_TYPE;
        }
        if (!pName)
            return DECL_NOT_A_TYPE;
        /* A session that keeps no enumeration or combination (the dynamic one) answers 0: the
         * declaration would vanish from the unit, and every use of its values fail as unknown,
         * so the keyword is refused where it stands. */
        if (!(dwKind == tok::ENUMERATION ? pSession->DeclareEnumeration(pRequest->pTypeNode)
                                         : pSession->DeclareCombination(pRequest->pTypeNode))) {
            RefuseTypeKeyword(pSession, NodePosition(pRequest->pTypeNode), dwKind);
            return DECL_REPORTED;
        }
        return DECL_NOT_A_TYPE;
    default:
        return DECL_NOT_A_TYPE;
    }
}

int ProcedureType(CXCompileSession *pSession, STDeclarationRequest *pRequest)
{
    if (!(pRequest->dwFlags & DECL_FLAG_PROCEDURE_BY_NAME)) {
        SetPlainType(pRequest->pResult, DT_PROCEDURE);
        return DECL_DONE;
    }
    CXTypeNameKey key(u"procedure", pRequest->pPosition);
    // The first lookup is silent, because a failure only means trying the Chinese name. The second
    // one reports, so an unknown type gives one message and not two.
    if (ResolveTypeName(pSession, &key, pRequest->pResult, nullptr, FALSE) == DECL_DONE)
        return DECL_DONE;
    CXTypeNameKey chinese(u"过程型", pRequest->pPosition);
    return ResolveTypeName(pSession, &chinese, pRequest->pResult, nullptr, TRUE);
}

/* The dispatch over the node kind of the type part; *pbSkipEpilogue for the forms that end the
 * analysis at once. */
int DispatchTypeNode(CXCompileSession *pSession, STDeclarationRequest *pRequest, bool *pbSkipEpilogue)
{
    CNod *pType = pRequest->pTypeNode;
    CXTypeDesc *pResult = pRequest->pResult;
    // A null type part has kind 0 and reaches the default case, where LegacyScalarType finds no
    // row and reports it. Every node kind without a case of its own takes the same way.
    const DWORD dwKind = TypeNodeKind(pType);
    CNod *pOperand = pType ? pType->pChild2 : nullptr;
    const bool bAnsi = pSession->IsAnsiStringMode() != 0;
    switch (dwKind) {
    case tok::STRUCTURE:
    case tok::CLASS:
    case tok::COMPOSED:
    case tok::ENUMERATION:
    case tok::COMBINATION:
        *pbSkipEpilogue = true;
        return DeclaringForm(pSession, pRequest, dwKind);
    case tok::PROCEDURE:
        return ProcedureType(pSession, pRequest);
    case tok::BOOLEAN:
        SetPlainType(pResult, DT_BOOLEAN);
        return DECL_DONE;
    case tok::INT:
        return IntegerTypeBySize(pSession, pOperand, nullptr, pResult, FALSE);
    case tok::INTEGER_TYPE:
        return IntegerTypeBySize(pSession, pOperand, nullptr, pResult, TRUE);
    case tok::REAL_KW:
        return RealTypeBySize(pSession, pOperand, nullptr, pResult);
    case tok::CURRENCY:
        SetPlainType(pResult, DT_CURRENCY);
        return DECL_DONE;
    case tok::FIXED:
        return StringTypeBySize(pSession, pRequest, pOperand, DT_FIXED_TEXT, FALSE);
    case tok::ASCIIZ:
        return StringTypeBySize(pSession, pRequest, pOperand, DT_ASCIIZ, FALSE);
    case tok::PASCAL:
        return StringTypeBySize(pSession, pRequest, pOperand, DT_PASCAL, FALSE);
    case tok::STRING_KW:
        // The plain string word follows the session's mode. TRUE marks ANSI text chosen by the
        // mode, which StringTypeBySize exempts from its refusal.
        if (bAnsi)
            return StringTypeBySize(pSession, pRequest, pOperand, DT_ANSI_TEXT, TRUE);
        return StringTypeBySize(pSession, pRequest, pOperand, DT_TEXT, FALSE);
    case tok::CHARACTER:
        SetPlainType(pResult, bAnsi ? DT_CHAR : DT_WIDE_CHAR);
        return DECL_DONE;
    case tok::ARRAY:
        return AnalyseDynamicArray(pSession, pRequest, 0);
    case tok::DYNAMIC_ARRAY_TYPE:
        return AnalyseDynamicArray(pSession, pRequest, 1);
    case tok::LOCAL:
        return AnalyseDynamicArray(pSession, pRequest, 2);
    case tok::FIXED_ARRAY_TYPE:
        return AnalyseFixedArray(pSession, pRequest);
    case tok::OF_CJK: {
        CXTypeNameKey key;
        if (!ParseTypePath(pSession, pType, &key))
            return Reported(pResult);
        if (AnalyseTypePathForm(pSession, pRequest, &key))
            return DECL_DONE;
        ReportTypeMessage(pSession, MSG_FORM, NodePosition(pType));
        return Reported(pResult);
    }
    case tok::BYTE:
        SetPlainType(pResult, DT_BYTE);
        // The operand is not looked at here; it is left in the request for the caller, who has to
        // deal with it.
        pRequest->pByteNode = pOperand;
        return DECL_DONE;
    case tok::AUTOMATION:
        // The target message does not stop the analysis: the type is still built, so later uses of
        // the variable are not reported as unknown.
        if (pSession->TargetKindIn456())
            ReportTypeMessage(pSession, MSG_AUTOMATION_TARGET, pRequest->pPosition);
        if (!pOperand) {
            SetPlainType(pResult, DT_AUTOMATION_DYNAMIC);
            return DECL_DONE;
        }
        return AutomationType(pSession, pOperand, pResult);
    case tok::PATH_ELEMENT:
        return AnalyseTypePath(pSession, pRequest);
    case tok::UNICODE:
        return StringTypeBySize(pSession, pRequest, pOperand, DT_TEXT, FALSE);
    case tok::ANSI:
        return StringTypeBySize(pSession, pRequest, pOperand, DT_ANSI_TEXT, FALSE);
    case tok::NUMERIC:
        return NumericTypeByDigits(pSession, pType, pResult);
    case tok::SYSTEME:
        SetPlainType(pResult, DT_SYSTEM_INT);
        return DECL_DONE;
    case tok::ASSOCIATIF:
        return AnalyseAssociativeArray(pSession, pRequest);
    case tok::EXTRA_TYPE_WORD:
        return StringTypeBySize(pSession, pRequest, pOperand, DT_BUFFER, FALSE);
    case tok::IDENTIFIER:
        return AnalyseNamedType(pSession, pRequest, pbSkipEpilogue);
    default:
        return LegacyScalarType(pSession, pType, pResult);
    }
}

} // namespace

/* declaration-type := attributes type-part */
int AnalyseDeclaration(CXCompileSession *pSession, STDeclarationRequest *pRequest)
{
    if (!pSession || !pRequest || !pRequest->pResult)
        return DECL_NOT_A_TYPE;
    /* 1. The declaration's attributes. */
    bool bParsed = true;
    // Attributes come first because AnalyseTypePath may meet a second list and checks
    // pAttributeNode for it. A failed parse is only remembered: the type part is still analysed,
    // so its own errors appear in the same run, and the answer is lowered at the end.
    if (pRequest->pAttributeNode)
        bParsed = pSession->ParseAttributeNode(&pRequest->pAttributes, &pRequest->nPositionWord, nullptr,
                                               pRequest->pAttributeNode) != 0;
    /* 2. The type part. */
    bool bSkipEpilogue = false;
    int nAnswer = DispatchTypeNode(pSession, pRequest, &bSkipEpilogue);
    if (bSkipEpilogue)
        return nAnswer;
    /* 3. Epilogue. */
    CXTypeDesc *pResult = pRequest->pResult;
    // A word that is only half of a two-word type resolves on its own to DT_TYPE_WORD. It is not a
    // type for a variable, so it is refused unless the caller asked for such words with
    // DECL_FLAG_TYPE_WORD.
    if (nAnswer == DECL_DONE && !(pRequest->dwFlags & DECL_FLAG_TYPE_WORD) &&
        (pResult->wKind & TYPEKIND_MASK) == DT_TYPE_WORD) {
        ReportTypeMessage(pSession, MSG_FORM, NodePosition(pRequest->pTypeNode));
        nAnswer = DECL_REPORTED;
    }
    // Whether an attribute suits the declaration depends on the final type, so this check has to
    // follow the dispatch. The set stays in the request afterwards, and the caller frees it with
    // ReleaseDeclarationRequest.
    if (nAnswer == DECL_DONE && !(pRequest->dwFlags & DECL_FLAG_NO_ATTRIBUTE_CHECK) && pRequest->pAttributes) {
        CXSessionAttributeReporter reporter(pSession);
        if (!pRequest->pAttributes->CheckForType(pResult, &reporter, pRequest->pPosition))
            nAnswer = DECL_REPORTED;
    }
    if (!bParsed && nAnswer == DECL_DONE)
        nAnswer = DECL_REPORTED;
    // The steps above may have lowered a successful answer after the type was built. Clearing the
    // result here keeps the rule that DECL_REPORTED goes with an undetermined type.
    if (nAnswer == DECL_REPORTED)
        SetUndetermined(pResult);
    else if (nAnswer == DECL_DONE)
        pSession->Nothing6();
    return nAnswer;
}
