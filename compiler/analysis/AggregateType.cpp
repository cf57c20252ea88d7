/*
 * Aggregate type declarations (see DeclarationType.h): the forms whose type has an element type
 * -- fixed and dynamic arrays, associative arrays, the typed containers (list, stack, queue) and
 * the two-word and "de" forms (data source, file, item and link descriptions).
 *
 * Each form analyses its element type with a nested request, builds the payload object of its
 * kind (TypeInfo.h) and stores the result descriptor.  Dimensions and parameters are typed and
 * folded by the session's expression typing (slot 25), which also says what a dimension item
 * names (its component kind): a type word, a type, a size, an omitted item or an expression.
 *
 * Tree shapes read here: an array form's operand is a pair {dimension list, element type}; a
 * list of dimensions or parameters is right-nested {item, rest} and ends with an empty node.
 */
#include "analysis/DeclarationType.h"

#include "analysis/AttributeParser.h"
#include "analysis/HostClassRecord.h"
#include "session/TypeInfo.h"
#include "session/CompileSession.h"
#include "analysis/SessionAttributeReporter.h"
#include "analysis/AttributeGlue.h"
#include "frontend/TokenCodes.h"

#include "VmValue.h"

#include <cstdint>
#include <new>
#include <string>

namespace {

// These numbers go to ReportTypeMessage. Some serve more than one case: 115 reports a fixed
// dimension without a value and also a dynamic dimension outside 0 to 2^31 - 1; 155 reports a
// missing fixed list, a size below 1 and an array with too many bytes.
enum : DWORD {
    MSG_ELEMENT_SIZE = 108,
    MSG_TOO_MANY_DIMENSIONS = 112,
    MSG_NO_DIMENSIONS = 113,
    MSG_DIMENSION_VALUE = 115,
    MSG_DIMENSION_TYPE = 116,
    MSG_DYNAMIC_IN_COMPOSITE = 137,
    MSG_EMPTY_IN_COMPOSITE = 138,
    MSG_OPTIONS_TYPE = 143,
    MSG_KEY_TYPE = 144,
    MSG_FOURTH_TYPE = 145,
    MSG_NOT_CONSTANT = 146,
    MSG_OPEN_NOT_CONSTANT = 149,
    MSG_FIXED_DIMENSION = 155,
};

/* Element request flags of the forms. */
enum : DWORD {
    // Each value is the dwFlags of a nested request on an element node. The two description forms
    // are the plain ones with 0x10 added: 0x29 becomes 0x39, and 0x21 becomes 0x31.
    ELEMENT_FLAGS_DYNAMIC = 0x21,
    ELEMENT_FLAGS_OF = 0x29,
    ELEMENT_FLAGS_OF_DESCRIPTION = 0x39,
    ELEMENT_FLAGS_PATH_CONTAINER = 0x11,
    ELEMENT_FLAGS_PROCEDURE_DESCRIPTION = 0x31,
};

/* The extended attribute that names the element type of a host collection. */
enum : DWORD { ATTRIBUTE_ELEMENT_TYPE_NAME = 24 };

/* Component kinds of a dimension item (what the expression typing says it names). */
enum : DWORD {
    // EvaluateExpression writes these through its kind pointer. CollectArrayDimensions tests them
    // before it looks at any value, because such an item is not a number to be used as a
    // dimension.
    ITEM_TYPE_WORD = 144,
    ITEM_OPEN = 68,
    ITEM_OMITTED = 76,
    ITEM_SIZE = 145,
    ITEM_KEY_TEXT = 171,
};

/* Type word sub-kinds. */
enum : UINT_PTR {
    // The meaning of a number depends on which side of "de" it stands: 7 is a file when
    // DescriptionOf reads the element's word, and a queue when ContainerOfWord reads the
    // container's word.
    WORD_SOURCE = 1,
    WORD_DATA = 2,
    WORD_DATA_EN = 3,
    WORD_DESCRIPTION = 4,
    WORD_FILE = 7,
};

// Inserted in message 112, which is sent once nDimensions has reached ARRAY_MAX_DIMENSIONS, so
// this text has to change together with that constant.
const WCHAR *const kszMaxDimensions = u"10";

// For these kinds the dimension item is itself a type, and CollectArrayDimensions lets it replace
// the element type of the array.
bool bTypeItem(DWORD dwKind)
{
    return dwKind == 71 || dwKind == 135 || dwKind == 148 || dwKind == 182;
}

// A view into the CAny, not a copy: it is valid no longer than the CAny is. There is no null test
// here, so callers go through bHasValue first.
CXVmValue *ValueOf(CAny *pAny)
{
    return static_cast<CXVmValue *>(&pAny->stValue);
}

// A null pointer and a value whose type code is 0 count alike as no value. The callers below take
// a true answer to mean that the expression folded to a constant.
bool bHasValue(CAny *pAny)
{
    return pAny && (pAny->stValue.wType & VMTYPE_MASK) != 0;
}

// Applied both to the code of a folded value and, in CollectArrayDimensions, to the low byte of an
// expression's type kind. Codes 2 to 9 and 14 pass; 10, for instance, does not.
bool bIntegerCode(unsigned nCode)
{
    return (nCode >= 2 && nCode <= 9) || nCode == 14;
}

// Writes *pn on success alone, so a caller's preset 0 survives a refusal.
bool bConstantInteger(CAny *pAny, long long *pn)
{
    if (!bHasValue(pAny))
        return false;
    CXVmValue *pValue = ValueOf(pAny);
    // The code is tested before the conversion, so a constant of another type is refused rather
    // than converted to an integer. An integer flagged Null is refused too, since it has no number
    // to give.
    if (!bIntegerCode(pValue->nCode()) || (pValue->wType & VMTYPE_NULL))
        return false;
    int64_t n = 0;
    if (CXVmValue::GetInt64(pValue, &n) != 0)
        return false;
    *pn = n;
    return true;
}

/* The type word sub-kind of a descriptor, or 0. */
UINT_PTR TypeWord(const CXTypeDesc *pDesc)
{
    // The payload is a sub-kind number for this kind alone. Any other kind gives 0, which callers
    // can compare with the WORD_ values without testing the kind themselves.
    return (pDesc->wKind & TYPEKIND_MASK) == DT_TYPE_WORD ? pDesc->payload : 0;
}

/* The container (1 list, 2 stack, 3 queue) of a type word, or 0. */
DWORD ContainerOfWord(UINT_PTR sub)
{
    // Two words lead to each container, for instance 5 and 6 both to a stack. The 0 for other
    // words makes the callers' last else-if fail, so their answer stays 0.
    switch (sub) {
    case 5: case 6: return CONTAINER_STACK;
    case 7: case 8: return CONTAINER_QUEUE;
    case 9: case 10: return CONTAINER_LIST;
    default: return 0;
    }
}

// The value and its expression share one index in two parallel arrays. A full record drops the
// dimension silently, so the collecting loops test the count first and report message 112. The
// expression node is kept by pointer, not copied.
void AppendDimension(CXArrayTypeInfo *pInfo, int nValue, CNod *pExpression)
{
    if (pInfo->nDimensions >= ARRAY_MAX_DIMENSIONS)
        return;
    pInfo->anDimension[pInfo->nDimensions] = nValue;
    pInfo->apDimensionExpr[pInfo->nDimensions] = pExpression;
    ++pInfo->nDimensions;
}

/* Moves a set's attributes into a holder when the set accepts the type; false on a refusal. */
bool MoveAcceptedAttributes(CXCompileSession *pSession, CXAttributeSet *pSet, const CXTypeDesc *pType,
                            CXAttributeHolder *pTarget, const CLeaf *pPosition)
{
    // Having no set counts as accepted, so callers need no test of their own.
    if (!pSet)
        return true;
    CXSessionAttributeReporter reporter(pSession);
    // The check comes before the move: on a refusal the target has received nothing. In both
    // outcomes the set object stays with the caller, who frees it.
    if (!pSet->CheckForType(pType, &reporter, pPosition))
        return false;
    MoveAttributeEntries(pTarget, pSet->Holder());
    return true;
}

// Clearing the caller's pointer makes a second call harmless, so the exits can free a set without
// tracking whether it was already given up.
void FreeSet(CXAttributeSet **ppSet)
{
    if (*ppSet)
        FreeAttributeSet(*ppSet);
    *ppSet = nullptr;
}

/* The element type of a form analysed into pElement with a nested request. */
int AnalyseElement(CXCompileSession *pSession, CNod *pElementNode, CXTypeDesc *pElement, DWORD dwFlags,
                   STDeclarationRequest *pNested)
{
    // The request is initialised before the null test, so callers can run
    // ReleaseDeclarationRequest on pNested whatever the answer is.
    InitDeclarationRequest(pNested, pElementNode, pElement, dwFlags);
    if (!pElementNode) {
        SetUndetermined(pElement);
        return DECL_REPORTED;
    }
    return AnalyseDeclaration(pSession, pNested);
}

// The common failure exit: the result is left undetermined, so no half-built type reaches the
// declaration, and callers return the answer directly.
int Refused(CXTypeDesc *pResult)
{
    SetUndetermined(pResult);
    return DECL_REPORTED;
}

} // namespace

/* ---- Fixed arrays ------------------------------------------------------------------------------- */

/* fixed-dimension := expression; no value: 115, not an integer: 116 (the value is 0 then) */
static int EvaluateDimension(CXCompileSession *pSession, CNod *pItem, int *pnValue)
{
    *pnValue = 0;
    // The folded value is what counts here; the expression's type is received because the call
    // delivers it, and is released at once.
    CXTypeDesc desc = {0, 0};
    CAny *pConstant = pSession->EvaluateExpression(pItem, &desc, nullptr, nullptr, 0);
    CXTypeDesc::Release(&desc);
    // Absence is tested before the type, so an expression without a constant gets message 115 and
    // a constant of the wrong type gets 116.
    if (!bHasValue(pConstant)) {
        ReportTypeMessage(pSession, MSG_DIMENSION_VALUE, NodePosition(pItem));
        return 0;
    }
    long long n = 0;
    if (!bConstantInteger(pConstant, &n)) {
        ReportTypeMessage(pSession, MSG_DIMENSION_TYPE, NodePosition(pItem));
        return 0;
    }
    /* A size past what a dimension holds is no size: it was clamped to 2^31 - 1 before, and
     * the array declared was not the one compiled. */
    *pnValue = n > 0x7FFFFFFF || n < -0x7FFFFFFF ? 0 : int(n);
    // The answer 1 says that an integer was found, even when its size was out of range and became
    // 0. Negative sizes also come through, so the caller has to judge the value itself.
    return 1;
}

/* The largest byte size of a fixed array: the largest size a declared buffer may take.  The
 * size is a 32-bit count: an array of more bytes wrapped (2^30 integers took 0 bytes). */
static const uint64_t kLargestFixedArrayBytes = 2147483392;

static bool bFixedArrayFits(const CXArrayTypeInfo *pInfo)
{
    // Reads the element size from the record, so the element type must be set before this runs.
    // The product is kept in 64 bits: 4-byte elements in 10 by 20 go 4, 40, 800.
    uint64_t n = pInfo->nElementSize;
    for (DWORD i = 0; i < pInfo->nDimensions && i < DWORD(ARRAY_MAX_DIMENSIONS); ++i) {
        // Dividing the limit avoids forming a product that could itself overflow. With 4-byte
        // elements and a dimension of 2^30, the limit divided by 2^30 is 1, and 4 is greater than
        // 1, so the array is refused.
        if (pInfo->anDimension[i] > 0 && n > kLargestFixedArrayBytes / uint64_t(pInfo->anDimension[i]))
            return false;
        // A size below 1 is multiplied as 0; converted directly to unsigned, a negative one would
        // become a huge count.
        n *= uint64_t(pInfo->anDimension[i] > 0 ? pInfo->anDimension[i] : 0);
    }
    // With at least one dimension the loop has already kept the product within the limit. This
    // last test decides when there are no dimensions and the element size stands alone.
    return n <= kLargestFixedArrayBytes;
}

void CollectFixedDimensions(CXCompileSession *pSession, CNod *pList, CXArrayTypeInfo *pInfo, const CLeaf *pPosition)
{
    // A fixed array needs at least one dimension, unlike the dynamic form, where an absent list
    // means one open dimension.
    if (bAbsent(pList) || bAbsent(pList->pChild1)) {
        ReportTypeMessage(pSession, MSG_FIXED_DIMENSION, pPosition);
        return;
    }
    for (; !bAbsent(pList) && pList->pChild1; pList = pList->pChild2) {
        // Tested before the item is evaluated, so a dimension beyond the maximum gives message 112
        // and is not evaluated at all.
        if (pInfo->nDimensions >= ARRAY_MAX_DIMENSIONS) {
            ReportTypeMessage(pSession, MSG_TOO_MANY_DIMENSIONS, NodePosition(pList->pChild1), kszMaxDimensions);
            return;
        }
        int nValue = 0;
        EvaluateDimension(pSession, pList->pChild1, &nValue);
        // The size is stored before it is judged, so a refused dimension still counts in
        // nDimensions with its bad value. Nothing is returned: the outcome shows in the messages.
        AppendDimension(pInfo, nValue, nullptr);
        // Catches the 0 left by a failed evaluation as well as a written 0 or negative size, so a
        // failed one gets 155 after its own 115 or 116. The rest of the list is then left unread.
        if (nValue < 1) {
            ReportTypeMessage(pSession, MSG_FIXED_DIMENSION, NodePosition(pList->pChild1));
            return;
        }
    }
    // Reached only when all the listed dimensions are 1 or more, so the byte count is that of the
    // whole array.
    if (!bFixedArrayFits(pInfo))
        ReportTypeMessage(pSession, MSG_FIXED_DIMENSION, pPosition);
}

/* fixed-array := "tableau fixe" dimensions element  (node 347) */
int AnalyseFixedArray(CXCompileSession *pSession, STDeclarationRequest *pRequest)
{
    CXTypeDesc *pResult = pRequest->pResult;
    // Set first, so the early returns below leave a defined result.
    SetUndetermined(pResult);
    CNod *pPair = pRequest->pTypeNode->pChild2;
    if (bAbsent(pPair)) {
        ReportTypeMessage(pSession, MSG_NO_DIMENSIONS, pRequest->pPosition);
        return DECL_REPORTED;
    }
    CXTypeDesc element = {0, 0};
    STDeclarationRequest nested;
    // The element is analysed before the dimensions for two reasons: its size is needed for the
    // byte limit, and its request may carry the dimension list.
    const int nAnswer = AnalyseElement(pSession, pPair->pChild2, &element, DECL_FLAG_FIXED_ELEMENT, &nested);
    if (nAnswer == DECL_DONE) {
        pSession->ElementTypeHook(&element, 0, 0, nullptr, pRequest->pTypeNode);
        CXArrayTypeInfo *pInfo = new (std::nothrow) CXArrayTypeInfo;
        if (!pInfo) {
            CXTypeDesc::Release(&element);
            ReleaseDeclarationRequest(&nested);
            return DECL_REPORTED;
        }
        pInfo->SetElementType(&element);
        // When the form has no list of its own, the dimensions come from the nested element
        // request. That request must therefore stay unreleased until they have been collected.
        CNod *pList = bAbsent(pPair->pChild1) ? nested.pCarriedDimensions : pPair->pChild1;
        CollectFixedDimensions(pSession, pList, pInfo, NodePosition(pPair));
        // The kind is written first and the payload attached after it. From then on the record
        // belongs to the result and is not deleted here, even when a dimension was refused.
        SetPlainType(pResult, DT_FIXED_ARRAY);
        CXTypeDesc::Assign(pResult, pInfo);
    }
    CXTypeDesc::Release(&element);
    /* A fixed array keeps no attributes of its element. */
    ReleaseDeclarationRequest(&nested);
    return nAnswer == DECL_DONE ? DECL_DONE : nAnswer;
}

/* ---- Dynamic arrays ----------------------------------------------------------------------------- */

void CollectArrayDimensions(CXCompileSession *pSession, CNod *pList, CXArrayTypeInfo *pInfo, CXTypeDesc *pElement,
                            BOOL bConstantsOnly, BOOL bOpenMinusOne)
{
    // The stored marker of an open dimension: -1 when the request carries
    // DECL_FLAG_OPEN_MINUS_ONE, otherwise 0.
    const int nOpen = bOpenMinusOne ? -1 : 0;
    // With no list the array still gets one dimension, an open one.
    if (bAbsent(pList) || bAbsent(pList->pChild1)) {
        AppendDimension(pInfo, nOpen, nullptr);
        return;
    }
    for (; !bAbsent(pList) && pList->pChild1; pList = pList->pChild2) {
        CNod *pItem = pList->pChild1;
        if (pInfo->nDimensions >= ARRAY_MAX_DIMENSIONS) {
            ReportTypeMessage(pSession, MSG_TOO_MANY_DIMENSIONS, NodePosition(pItem), kszMaxDimensions);
            return;
        }
        CXTypeDesc type = {0, 0};
        WORD wType = 0;
        DWORD dwKind = 0;
        CAny *pConstant = pSession->EvaluateExpression(pItem, &type, &wType, &dwKind, 0);
        // Kept aside because the descriptor is released or handed over before the kind is used
        // below.
        const WORD wKind = type.wKind & TYPEKIND_MASK;
        // A type word ends the list. It is combined with the element type, and the old element is
        // released only once the combination succeeded; on a failure the element stays as it was.
        if (dwKind == ITEM_TYPE_WORD) {
            AppendDimension(pInfo, nOpen, nullptr);
            CXTypeDesc combined = {0, 0};
            if (CombineTypeWords(pSession, &type, pElement, &combined)) {
                CXTypeDesc::Release(pElement);
                *pElement = combined;
            }
            CXTypeDesc::Release(&type);
            return;
        }
        if (dwKind == ITEM_OPEN) {
            AppendDimension(pInfo, nOpen, nullptr);
            CXTypeDesc::Release(&type);
            return;
        }
        if (bTypeItem(dwKind)) {
            AppendDimension(pInfo, nOpen, nullptr);
            // Read before the element is released: the old element's dynamic marks are about to be
            // lost and have to be put on its replacement.
            const bool bDynamic = (pElement->wKind & (0x1000 | 0x4000)) != 0;
            CXTypeDesc::Release(pElement);
            *pElement = type;
            // The item's descriptor was handed to pElement by plain assignment, so it is not
            // released on this path; doing so would release the new element type.
            if (bDynamic)
                pElement->wKind = WORD(pElement->wKind | DT_DYNAMIC_BIT);
            return;
        }
        // An omitted item leaves its own dimension open and the list goes on, unlike the open item
        // above, which ends it. An omitted item followed by 5 gives an open dimension and then 5.
        if (dwKind == ITEM_OMITTED) {
            AppendDimension(pInfo, nOpen, nullptr);
            CXTypeDesc::Release(&type);
            continue;
        }
        if (dwKind == ITEM_SIZE) {
            AppendDimension(pInfo, nOpen, nullptr);
            CXTypeDesc::Release(&type);
            // A size is meaningful for three element kinds: signed integer, unsigned integer and
            // real. The element is retyped in place, the BOOL telling signed from unsigned, and
            // any other kind gets message 108.
            const WORD wElement = pElement->wKind & TYPEKIND_MASK;
            if (wElement == DT_INT4)
                IntegerTypeBySize(pSession, pItem, nullptr, pElement, TRUE);
            else if (wElement == DT_INT4_UNSIGNED)
                IntegerTypeBySize(pSession, pItem, nullptr, pElement, FALSE);
            else if (wElement == DT_REAL8)
                RealTypeBySize(pSession, pItem, nullptr, pElement);
            else
                ReportTypeMessage(pSession, MSG_ELEMENT_SIZE, NodePosition(pItem));
            return;
        }
        CXTypeDesc::Release(&type);
        long long n = 0;
        const bool bConstant = bHasValue(pConstant);
        // Here a dimension may be an expression: the node is stored beside the value. With
        // constants only, the lower half of the loop applies and no node is stored.
        if (!bConstantsOnly) {
            // Types that are unset or undetermined pass along with the integers, so a dimension
            // whose type is not known yet is not refused.
            if (!(bIntegerCode(wKind & 0xFF) || wKind == 0 || wKind == TYPEKIND_UNDETERMINED)) {
                ReportTypeMessage(pSession, MSG_DIMENSION_TYPE, NodePosition(pItem));
                return;
            }
            // Under the -1 convention a dimension that is not open must be a constant.
            if (!bConstant && bOpenMinusOne) {
                ReportTypeMessage(pSession, MSG_OPEN_NOT_CONSTANT, NodePosition(pItem));
                return;
            }
            /* (A constant past 2^31 - 1 was clamped to it: the array declared was not the one
             * compiled.) */
            if (bConstant && bConstantInteger(pConstant, &n) && (n < 0 || n > 0x7FFFFFFF)) {
                ReportTypeMessage(pSession, MSG_DIMENSION_VALUE, NodePosition(pItem));
                return;
            }
            // The constant 12 is stored as 12 with its node; a variable is stored as 0 with its
            // node, so the node is what tells it from a written 0 without one.
            const int nValue = bConstant && bConstantInteger(pConstant, &n) ? int(n) : 0;
            AppendDimension(pInfo, nValue, pItem);
            continue;
        }
        // An undetermined type takes a dimension of 0 with no message, and the rest of the list is
        // still read.
        if (wKind == TYPEKIND_UNDETERMINED) {
            AppendDimension(pInfo, 0, nullptr);
            continue;
        }
        if (!bConstantInteger(pConstant, &n)) {
            ReportTypeMessage(pSession, MSG_DIMENSION_TYPE, NodePosition(pItem));
            return;
        }
        // Zero is accepted here, whereas a fixed array needs at least 1. A larger constant is
        // refused because a dimension is stored as an int.
        if (n < 0 || n > 0x7FFFFFFF) {
            ReportTypeMessage(pSession, MSG_DIMENSION_VALUE, NodePosition(pItem));
            return;
        }
        AppendDimension(pInfo, int(n), nullptr);
    }
}

/* dynamic-array := "tableau" [attributes] [dimensions element]  (nodes 345, 346, 362) */
int AnalyseDynamicArray(CXCompileSession *pSession, STDeclarationRequest *pRequest, int nMode)
{
    // nMode decides whether the array is marked local: 2 marks it outright, 0 leaves it to the
    // session's UsesLocalArrays, and other values leave the mark off.
    CNod *pType = pRequest->pTypeNode;
    CXTypeDesc *pResult = pRequest->pResult;
    /* 2. The array's own attributes go into the request's set; the declaration's wait aside. */
    CXAttributeSet *pAside = pRequest->pAttributes;
    // Cleared so that parsing starts a new set for the array itself. The declaration's set now
    // belongs to this function, and each exit has to free it.
    pRequest->pAttributes = nullptr;
    // A failed attribute parse does not stop the analysis: dimensions and element are still read,
    // so their messages appear too, and the type is refused at the end.
    bool bParsed = true;
    if (pType->pChild3)
        bParsed = pSession->ParseAttributeNode(&pRequest->pAttributes, &pRequest->nPositionWord, nullptr,
                                               pType->pChild3) != 0;

    CXArrayTypeInfo *pInfo = new (std::nothrow) CXArrayTypeInfo;
    if (!pInfo) {
        FreeSet(&pAside);
        return Refused(pResult);
    }
    CNod *pPair = pType->pChild2;
    int nAnswer = DECL_DONE;
    if (bAbsent(pPair)) {
        /* 3. A bare array word. */
        if (pSession->IsDeclaringComposite())
            ReportTypeMessage(pSession, MSG_EMPTY_IN_COMPOSITE, pRequest->pPosition);
    } else {
        /* 4. Dimensions and element. */
        if (pSession->IsDeclaringComposite())
            ReportTypeMessage(pSession, MSG_DYNAMIC_IN_COMPOSITE, pRequest->pPosition);
        CXTypeDesc element = {0, 0};
        STDeclarationRequest nested;
        const int nElement = AnalyseElement(pSession, pPair->pChild2, &element, ELEMENT_FLAGS_DYNAMIC, &nested);
        if (nElement != DECL_DONE) {
            CXTypeDesc::Release(&element);
            ReleaseDeclarationRequest(&nested);
            FreeSet(&pAside);
            // The record has not been attached to a result yet, so this exit has to delete it.
            pInfo->DeleteThis(1);
            SetUndetermined(pResult);
            return nElement;
        }
        CNod *pList = bAbsent(pPair->pChild1) ? nested.pCarriedDimensions : pPair->pChild1;
        // The element is passed by pointer because an item in the list may replace it. That is why
        // it is stored in the record only after this call.
        CollectArrayDimensions(pSession, pList, pInfo, &element, pSession->IsDeclaringMembers(),
                               (pRequest->dwFlags & DECL_FLAG_OPEN_MINUS_ONE) != 0);
        /* The hook sees the element as the dimensions left it (a type word or a type item in the
         * dimension list replaces it). */
        pSession->ElementTypeHook(&element, 0, 0, nullptr, pRequest->pTypeNode);
        // An element without a kind is not stored, and no attributes are moved for it.
        if ((element.wKind & TYPEKIND_MASK) != 0) {
            pInfo->SetElementType(&element);
            // The attributes set aside from the declaration win; those found with the element are
            // used only when the declaration had none. The two sets are not merged.
            CXAttributeSet **ppSet = pAside ? &pAside : &nested.pAttributes;
            if (!MoveAcceptedAttributes(pSession, *ppSet, &element, &pInfo->Attributes, pRequest->pPosition))
                nAnswer = DECL_REPORTED;
        }
        CXTypeDesc::Release(&element);
        ReleaseDeclarationRequest(&nested);
    }
    FreeSet(&pAside);
    /* 5. The result. */
    if (nMode == 2 || (nMode == 0 && pSession->UsesLocalArrays()))
        pInfo->dwFlags |= ARRAY_FLAG_LOCAL;
    // The type is attached even when a step failed, which leaves the record with the result;
    // Refused then turns that result undetermined.
    SetPlainType(pResult, DT_DYNAMIC_ARRAY);
    CXTypeDesc::Assign(pResult, pInfo);
    if (!bParsed || nAnswer != DECL_DONE)
        return Refused(pResult);
    return DECL_DONE;
}

/* ---- Containers and the "de" forms ------------------------------------------------------------- */

namespace {

/* A container type (kind 113) of one element, its attributes from the set when it accepts. */
int BuildContainer(CXCompileSession *pSession, DWORD dwContainer, const CXTypeDesc *pElement, CXAttributeSet *pSet,
                   CXTypeDesc *pResult, const CLeaf *pPosition)
{
    CXTypeInfo *pInfo = CXTypeInfo::New(dwContainer);
    if (!pInfo)
        return 0;
    // The element is copied, so the caller still owns its own descriptor and releases it.
    CXTypeDesc::Copy(&pInfo->ElementType, pElement);
    if (pSet) {
        CXSessionAttributeReporter reporter(pSession);
        // A refusal does not fail the form here: the container is built without the attributes.
        // The array forms, which use MoveAcceptedAttributes, give up the type instead.
        if (pSet->CheckForType(pElement, &reporter, pPosition))
            MoveAttributeEntries(&pInfo->Attributes, pSet->Holder());
    }
    SetPlainType(pResult, DT_CONTAINER);
    CXTypeDesc::Assign(pResult, pInfo);
    return 1;
}

void MoveSet(CXAttributeSet **ppTarget, CXAttributeSet **ppSource)
{
    if (!*ppSource)
        return;
    // With no target yet, the whole set changes hands. Otherwise its entries are merged into the
    // target and the source is freed. Either way the source pointer ends null, so releasing its
    // request cannot free a set now owned elsewhere.
    if (!*ppTarget) {
        *ppTarget = *ppSource;
        *ppSource = nullptr;
        return;
    }
    MoveAttributeEntries((*ppTarget)->Holder(), (*ppSource)->Holder());
    FreeSet(ppSource);
}

/* The description forms: a file, item or link description, or a host class meeting the rule. */
bool DescriptionOf(const CXTypeDesc *pElement, CXTypeDesc *pResult)
{
    // On a false answer pResult has not been written.
    const WORD wKind = pElement->wKind & TYPEKIND_MASK;
    if (TypeWord(pElement) == WORD_FILE) {
        SetPlainType(pResult, DT_FILE_DESCRIPTION);
        return true;
    }
    if (wKind == DT_FILE_DESCRIPTION || wKind == DT_ITEM_DESCRIPTION || wKind == DT_LINK_DESCRIPTION) {
        SetPlainType(pResult, wKind);
        return true;
    }
    // A host class is copied with its payload, which says which class it is; setting the plain
    // kind alone would lose that.
    if (wKind == DT_HOST_CLASS && bDescriptionHostClass(pElement)) {
        CXTypeDesc::Copy(pResult, pElement);
        return true;
    }
    return false;
}

/* A collection class of the host "de" a type path: the path is not analysed as a type but
 * named, through extended attribute 24, and the type is the collection's. */
int CollectionOfNamedType(CXCompileSession *pSession, STDeclarationRequest *pRequest, const CXTypeDesc *pContainer,
                          CNod *pElement)
{
    CXTypeNameKey key;
    if (!ParseTypePath(pSession, pElement, &key))
        return 0;
    // Joins qualifier and name with a dot: qualifier "A" and name "B" give "A.B", and an empty
    // qualifier gives "B".
    std::u16string name = key.m_qualifier;
    if (!name.empty())
        name += u".";
    name += key.m_name;
    // The attribute goes into the request's set, beside the result. It is created first, so a
    // failure leaves the result unwritten.
    if (!pSession->CreateAttributeById(&pRequest->pAttributes, ATTRIBUTE_ELEMENT_TYPE_NAME, name.c_str()))
        return 0;
    CXTypeDesc::Copy(pRequest->pResult, pContainer);
    return 1;
}

} // namespace

/* of-form := container-word [attributes] "de" element */
int AnalyseOfTypeForm(CXCompileSession *pSession, STDeclarationRequest *pRequest, CXTypeNameKey *pContainer,
                      CNod *pOfNode)
{
    // The answer is 1 for a type and 0 otherwise, not one of the DECL_ codes.
    CXTypeDesc container = {0, 0};
    if (!pSession->TypeNameToCode(pContainer, &container, pSession->IsAnsiStringMode() ? 1 : 0))
        return 0;
    // Tested before the type word: a host collection has no sub-kind, and its element must be
    // taken as a name rather than analysed as a type.
    if (bCollectionHostClass(&container)) {
        const int nAnswer = CollectionOfNamedType(pSession, pRequest, &container, pOfNode->pChild2);
        CXTypeDesc::Release(&container);
        return nAnswer;
    }
    // Read before the release, since the sub-kind is held in the descriptor's payload.
    const UINT_PTR sub = TypeWord(&container);
    CXTypeDesc::Release(&container);
    if (!sub)
        return 0;
    CXTypeDesc element = {0, 0};
    STDeclarationRequest nested;
    const DWORD dwFlags = sub == WORD_DESCRIPTION ? ELEMENT_FLAGS_OF_DESCRIPTION : ELEMENT_FLAGS_OF;
    if (AnalyseElement(pSession, pOfNode->pChild2, &element, dwFlags, &nested) != DECL_DONE) {
        CXTypeDesc::Release(&element);
        ReleaseDeclarationRequest(&nested);
        return 0;
    }
    int nAnswer = 0;
    CXTypeDesc *pResult = pRequest->pResult;
    if (sub == WORD_SOURCE) {
        // The element's attributes join the declaration's before the element is checked, so they
        // have moved even if the answer turns out to be 0.
        MoveSet(&pRequest->pAttributes, &nested.pAttributes);
        const UINT_PTR elementWord = TypeWord(&element);
        if (elementWord == WORD_DATA || elementWord == WORD_DATA_EN) {
            SetPlainType(pResult, pSession->IsAnsiStringMode() ? DT_ANSI_DATA_SOURCE : DT_DATA_SOURCE);
            nAnswer = 1;
        }
    } else if (sub == WORD_DESCRIPTION) {
        MoveSet(&pRequest->pAttributes, &nested.pAttributes);
        const WORD wKind = element.wKind & TYPEKIND_MASK;
        if (wKind == DT_FILE_DESCRIPTION || wKind == DT_ITEM_DESCRIPTION || wKind == DT_LINK_DESCRIPTION) {
            SetPlainType(pResult, wKind);
            nAnswer = 1;
        } else if (wKind == DT_HOST_CLASS && bDescriptionHostClass(&element)) {
            CXTypeDesc::Copy(pResult, &element);
            nAnswer = 1;
        }
    } else if (const DWORD dwContainer = ContainerOfWord(sub)) {
        // The declaration's attributes apply to the container's elements, while those written in
        // the form itself go into the request's set. BuildContainer moves the accepted ones, and
        // what remains is freed here.
        CXAttributeSet *pAside = pRequest->pAttributes;
        pRequest->pAttributes = nullptr;
        if (pOfNode->pChild3)
            pSession->ParseAttributeNode(&pRequest->pAttributes, &pRequest->nPositionWord, nullptr, pOfNode->pChild3);
        nAnswer = BuildContainer(pSession, dwContainer, &element, pAside, pResult, pRequest->pPosition);
        FreeSet(&pAside);
    }
    CXTypeDesc::Release(&element);
    ReleaseDeclarationRequest(&nested);
    return nAnswer;
}

/* path-form := container-path "的" element  (node 528) */
int AnalyseTypePathForm(CXCompileSession *pSession, STDeclarationRequest *pRequest, CXTypeNameKey *pContainer)
{
    // The result serves first as the resolved container: its kind and sub-kind choose the branch
    // below, and the branch then overwrites it with the final type.
    CXTypeDesc *pResult = pRequest->pResult;
    if (ResolveTypeName(pSession, pContainer, pResult, nullptr, TRUE) != DECL_DONE)
        return 0;
    CXTypeDesc element = {0, 0};
    STDeclarationRequest nested;
    CNod *pElementNode = pRequest->pTypeNode->pChild3;
    if (AnalyseElement(pSession, pElementNode, &element, ELEMENT_FLAGS_PATH_CONTAINER, &nested) != DECL_DONE) {
        CXTypeDesc::Release(&element);
        ReleaseDeclarationRequest(&nested);
        return 0;
    }
    int nAnswer = 0;
    const WORD wKind = pResult->wKind & TYPEKIND_MASK;
    const UINT_PTR sub = TypeWord(pResult);
    if (wKind == DT_FIXED_ARRAY || wKind == DT_DYNAMIC_ARRAY) {
        // A fixed array must have an argument list in its path. The dimensions themselves go
        // through the dynamic collector, so the rules for open and omitted items apply to it too.
        if (wKind == DT_FIXED_ARRAY && bAbsent(pContainer->pArgumentNode)) {
            ReportTypeMessage(pSession, MSG_NO_DIMENSIONS, pContainer->pNamePosition);
        } else if (CXArrayTypeInfo *pInfo = new (std::nothrow) CXArrayTypeInfo) {
            CollectArrayDimensions(pSession, pContainer->pArgumentNode, pInfo, &element, pSession->IsDeclaringMembers(),
                                   (pRequest->dwFlags & DECL_FLAG_OPEN_MINUS_ONE) != 0);
            // Stored after the dimensions, because an item of the list may have replaced the
            // element.
            pInfo->SetElementType(&element);
            // Saved before the result is rewritten, so that the array stays fixed or dynamic as
            // its path named it.
            const WORD wKeep = pResult->wKind;
            SetPlainType(pResult, wKeep);
            CXTypeDesc::Assign(pResult, pInfo);
            nAnswer = 1;
        }
    } else if (wKind == DT_ASSOCIATIVE) {
        nAnswer = BuildAssociativeType(pSession, pRequest, &element, &pRequest->pAttributes);
    } else if (sub == WORD_DESCRIPTION) {
        // A procedure's description is obtained by analysing the same node again with other flags,
        // this time straight into the result. The first analysis served to recognise the kind.
        if ((element.wKind & TYPEKIND_MASK) == DT_PROCEDURE) {
            STDeclarationRequest again;
            InitDeclarationRequest(&again, pElementNode, pResult, ELEMENT_FLAGS_PROCEDURE_DESCRIPTION);
            nAnswer = AnalyseDeclaration(pSession, &again) == DECL_DONE;
            ReleaseDeclarationRequest(&again);
        } else {
            nAnswer = DescriptionOf(&element, pResult);
        }
    } else if (const DWORD dwContainer = ContainerOfWord(sub)) {
        // No attribute set is passed: this form attaches none to the container.
        nAnswer = BuildContainer(pSession, dwContainer, &element, nullptr, pResult, pRequest->pPosition);
    }
    CXTypeDesc::Release(&element);
    ReleaseDeclarationRequest(&nested);
    return nAnswer;
}

/* ---- Associative arrays ------------------------------------------------------------------------- */

/* associative := "tableau associatif" [parameters] [attributes] "de" element  (node 495) */
int AnalyseAssociativeArray(CXCompileSession *pSession, STDeclarationRequest *pRequest)
{
    CXTypeDesc *pResult = pRequest->pResult;
    CNod *pClause = pRequest->pTypeNode->pChild2;
    // Without its clause there is neither key nor element to read, so the type is refused.
    if (bAbsent(pClause))
        return Refused(pResult);
    CXAttributeSet *pAside = pRequest->pAttributes;
    pRequest->pAttributes = nullptr;
    bool bParsed = true;
    if (pClause->pChild3)
        bParsed = pSession->ParseAttributeNode(&pRequest->pAttributes, &pRequest->nPositionWord, nullptr,
                                               pClause->pChild3) != 0;
    CXTypeDesc element = {0, 0};
    // This call returns just the element type, with no nested request, so the attributes offered
    // to the element are the declaration's, set aside above.
    const int nElement = pSession->AnalyseDeclarationType(pClause->pChild2, &element, 0);
    int nAnswer = nElement;
    if (nElement == DECL_DONE)
        nAnswer = BuildAssociativeType(pSession, pRequest, &element, &pAside) ? DECL_DONE : DECL_REPORTED;
    CXTypeDesc::Release(&element);
    FreeSet(&pAside);
    if (!bParsed || nAnswer != DECL_DONE)
        return Refused(pResult);
    return DECL_DONE;
}

int BuildAssociativeType(CXCompileSession *pSession, STDeclarationRequest *pRequest, const CXTypeDesc *pElement,
                         CXAttributeSet **ppAttributes)
{
    // Placed here so that both callers, the "tableau associatif" form and the path form, run the
    // hook on their element.
    pSession->ElementTypeHook(pElement, 0, 0, nullptr, pRequest->pTypeNode);
    CXAssociativeTypeInfo *pInfo = new (std::nothrow) CXAssociativeTypeInfo;
    if (!pInfo)
        return 0;
    CXTypeDesc::Copy(&pInfo->ElementType, pElement);
    // Text is the key type unless the third parameter names another one.
    pInfo->dwKeyType = pSession->IsAnsiStringMode() ? DT_ANSI_TEXT : DT_TEXT;
    // The attributes are checked before the result is touched, so a refusal has only the record to
    // delete.
    if (ppAttributes && *ppAttributes &&
        !MoveAcceptedAttributes(pSession, *ppAttributes, pElement, &pInfo->Attributes, pRequest->pPosition)) {
        pInfo->DeleteThis(1);
        return 0;
    }
    CXTypeDesc *pResult = pRequest->pResult;
    SetPlainType(pResult, DT_ASSOCIATIVE);
    CXTypeDesc::Assign(pResult, pInfo);
    CNod *pClause = pRequest->pTypeNode ? pRequest->pTypeNode->pChild2 : nullptr;
    // The parameters are written through pInfo after it was attached, so they land in the result's
    // own record. A bad parameter is reported but does not change the answer.
    ParseAssociativeParameters(pSession, pInfo, pClause ? pClause->pChild1 : nullptr, pSession->IsDeclaringMembers());
    return 1;
}

namespace {

/* A 32-bit parameter: an integer (the low 32 bits of an 8-byte one, 0 for its Null). */
int IntegerParameterValue(CXCompileSession *pSession, CAny *pValue, DWORD *pdwOut, DWORD nMessage, const CLeaf *pAt)
{
    CXVmValue *pVm = ValueOf(pValue);
    // An 8-byte integer skips the range test: 0x100000005 gives 5. Its Null gives 0, while the
    // Null of another integer type is refused below.
    if (pVm->nCode() == VMTYPE_INT64) {
        int64_t n = 0;
        if (!(pVm->wType & VMTYPE_NULL))
            CXVmValue::GetInt64(pVm, &n);
        *pdwOut = DWORD(uint64_t(n));
        return 1;
    }
    long long n = 0;
    // The range covers signed and unsigned 32-bit values, so -1 is accepted and stored as
    // 0xFFFFFFFF. On a refusal *pdwOut keeps what it held.
    if (bConstantInteger(pValue, &n) && n >= INT32_MIN && n <= UINT32_MAX) {
        *pdwOut = DWORD(n);
        return 1;
    }
    ReportTypeMessage(pSession, nMessage, pAt);
    return 0;
}

/* The parameter items of a call-argument list: the list itself, or the argument node's. */
CNod *ParameterItems(CNod *pList)
{
    if (bAbsent(pList))
        return nullptr;
    // An argument node opens with a parenthesis token and holds the items as its second child; a
    // bare list is used as it is.
    if (TypeNodeKind(pList) == tok::LPAREN)
        return pList->pChild2;
    return pList;
}

} // namespace

void ParseAssociativeParameters(CXCompileSession *pSession, CXAssociativeTypeInfo *pInfo, CNod *pList,
                                BOOL bConstantsOnly)
{
    CNod *pItems = ParameterItems(pList);
    // The position decides the meaning: options, default value, key type, then a fourth value.
    // Reading stops after four items.
    for (int nIndex = 0; nIndex < 4 && !bAbsent(pItems) && pItems->pChild1; ++nIndex, pItems = pItems->pChild2) {
        CNod *pItem = pItems->pChild1;
        const CLeaf *pAt = NodePosition(pItem);
        CXTypeDesc type = {0, 0};
        DWORD dwKind = 0;
        CAny *pConstant = pSession->EvaluateExpression(pItem, &type, nullptr, &dwKind, 0);
        CXTypeDesc::Release(&type);
        // The field keeps its initial value, but the position still advances: with the first item
        // omitted, the next one is read as the default value.
        if (dwKind == ITEM_OMITTED)
            continue;
        const bool bConstant = bHasValue(pConstant);
        switch (nIndex) {
        case 0:
            // The pattern of all four parameters: a constant is stored at once; otherwise the node
            // is kept as an expression, unless constants are required, which gives message 146.
            if (bConstant)
                IntegerParameterValue(pSession, pConstant, &pInfo->dwOptions, MSG_OPTIONS_TYPE, pAt);
            else if (bConstantsOnly)
                ReportTypeMessage(pSession, MSG_NOT_CONSTANT, pAt);
            else
                pInfo->pOptionsExpr = pItem;
            break;
        case 1:
            if (bConstant)
                CXVmValue::Assign(&pInfo->Default, ValueOf(pConstant));
            else if (bConstantsOnly)
                ReportTypeMessage(pSession, MSG_NOT_CONSTANT, pAt);
            else
                pInfo->pDefaultExpr = pItem;
            break;
        case 2:
            if (bConstant) {
                // Read into a local, so a refused key type leaves the default text key in place.
                DWORD dwKey = 0;
                if (IntegerParameterValue(pSession, pConstant, &dwKey, MSG_KEY_TYPE, pAt)) {
                    // In ANSI mode three key types are replaced by their counterparts: 20 by 134,
                    // 24 by 128 and 25 by 129. Other numbers pass unchanged.
                    if (pSession->IsAnsiStringMode())
                        dwKey = dwKey == 20 ? 134 : dwKey == 24 ? 128 : dwKey == 25 ? 129 : dwKey;
                    pInfo->dwKeyType = dwKey;
                }
            } else if (dwKind == ITEM_KEY_TEXT) {
                pInfo->dwKeyType = pSession->IsAnsiStringMode() ? DT_ANSI_TEXT : DT_TEXT;
            } else if (bConstantsOnly) {
                ReportTypeMessage(pSession, MSG_NOT_CONSTANT, pAt);
            } else {
                // The text default set earlier must not stand when the key type comes from an
                // expression, so it is marked undetermined beside the kept node.
                pInfo->dwKeyType = TYPEKIND_UNDETERMINED;
                pInfo->pKeyTypeExpr = pItem;
            }
            break;
        default:
            if (bConstant)
                IntegerParameterValue(pSession, pConstant, &pInfo->dwFourth, MSG_FOURTH_TYPE, pAt);
            else if (bConstantsOnly)
                ReportTypeMessage(pSession, MSG_NOT_CONSTANT, pAt);
            else
                pInfo->pFourthExpr = pItem;
            break;
        }
    }
}
