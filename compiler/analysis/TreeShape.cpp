/*
 * Syntax-tree shapes and constant helpers (see TreeShape.h).
 */
#include "analysis/TreeShape.h"

#include "analysis/PathAnalysis.h"
#include "session/CompileSession.h"
#include "frontend/CompileContext.h"

#include "TextCore.h"
#include "vmcompiler.h"

namespace {

enum : DWORD {
    NODE_IDENTIFIER = 264,
    NODE_ARGUMENTS = 271,
    NODE_STAR = 297,
    NODE_NOT = 354,
    NODE_PATH_ELEMENT = 400,
    NODE_PATH = 402,
    NODE_SPECIAL_SOURCE = 414,
    NODE_SELECTED = 485,
    NODE_SPECIAL_SOURCE_WORD = 509,
    NODE_QUOTED_NAME = 545,
    MESSAGE_BAD_OPTION = 1108,
};

/* A node's kind: its first child's leaf, or, for a bare token, its own. */
DWORD KindOf(const CNod *pNode)
{
    // Null answers 0, which is none of the kinds above, so callers can test KindOf(p->pChild2)
    // without checking the child first.
    if (!pNode)
        return 0;
    if (DWORD dwKind = InteriorKind(pNode))
        return dwKind;
    return pNode->pLeaf ? pNode->pLeaf->dwKind : 0;
}

bool bEmpty(const CNod *pNode) { return !pNode || (!pNode->pChild1 && !pNode->pLeaf); }

/* No arguments: no operation at all, or one argument list that is empty and ends the path. */
bool bNoArguments(const CNod *pOperations)
{
    if (!pOperations || !pOperations->pChild1)
        return true;
    // A third child without a first child of its own still counts as the end of the chain; one
    // with a first child means that another operation follows, and the path is no plain name.
    return InteriorKind(pOperations) == NODE_ARGUMENTS && bEmpty(pOperations->pChild2) &&
           (!pOperations->pChild3 || !pOperations->pChild3->pChild1);
}

CNod *NameOfElement(CNod *pElement, bool bQuotedToo)
{
    if (KindOf(pElement) != NODE_PATH_ELEMENT)
        return nullptr;
    // The name is itself a small subtree: its kind is tested on the node, while the token handed
    // back is that node's second child.
    CNod *pName = pElement->pChild2;
    const DWORD dwKind = KindOf(pName);
    if (dwKind != NODE_IDENTIFIER && !(bQuotedToo && dwKind == NODE_QUOTED_NAME))
        return nullptr;
    if (!bNoArguments(pElement->pChild3))
        return nullptr;
    return pName->pChild2;
}

bool bWord(const CNod *pNode, const WCHAR *pszFrench, const WCHAR *pszEnglish)
{
    if (!pNode || !pNode->pLeaf || !pNode->pLeaf->pszText)
        return false;
    const WCHAR *psz = pNode->pLeaf->pszText;
    return nCompareNoCase(psz, pszFrench) == 0 || (pszEnglish && nCompareNoCase(psz, pszEnglish) == 0);
}

const CLeaf *LeafOf(const CNod *pNode)
{
    if (!pNode)
        return nullptr;
    // Looks one level down at most: the node's own leaf, else that of its first child. The result
    // can be null.
    return pNode->pLeaf ? pNode->pLeaf : (pNode->pChild1 ? pNode->pChild1->pLeaf : nullptr);
}

bool bTextCode(WORD w)
{
    // Only the low byte counts, so 272 (0x110) is text just as 16 is.
    const BYTE b = BYTE(w & 0xFF);
    return b == 16 || b == 18 || b == 19 || b == 110;
}

} // namespace

CNod *SimpleNameOfPath(CNod *pNode)
{
    // The path wrapper is optional; a bare path element is accepted as well.
    if (KindOf(pNode) == NODE_PATH)
        pNode = pNode->pChild2;
    return NameOfElement(pNode, true);
}

CNod *SimpleIdentifierOfPath(CNod *pNode)
{
    if (KindOf(pNode) == NODE_PATH)
        pNode = pNode->pChild2;
    // One nested level is entered and no more; a second nesting leaves NameOfElement with a child
    // that is no identifier, and the answer is null.
    if (KindOf(pNode) == NODE_PATH_ELEMENT && KindOf(pNode->pChild2) == NODE_PATH_ELEMENT)
        pNode = pNode->pChild2;
    return NameOfElement(pNode, false);
}

const CLeaf *SpecialSourceLeaf(CNod *pNode)
{
    if (KindOf(pNode) != NODE_PATH)
        return nullptr;
    CNod *pSource = pNode->pChild2;
    if (KindOf(pSource) != NODE_SPECIAL_SOURCE || KindOf(pSource->pChild2) != NODE_SPECIAL_SOURCE_WORD)
        return nullptr;
    // An interior source has no leaf of its own, so this yields the leaf of its first child, the
    // one carrying kind 414, and not the leaf of the 509 word.
    return LeafOf(pSource);
}

CNod *LoopSourceNode(CNod *pNode, BOOL *pbNested)
{
    // Cleared before any shape is tested, so a null answer leaves FALSE and the caller need not
    // initialise the flag.
    if (pbNested)
        *pbNested = FALSE;
    switch (KindOf(pNode)) {
    case NODE_ARGUMENTS:
        if (pbNested)
            *pbNested = TRUE;
        return pNode->pChild2;
    case NODE_PATH_ELEMENT:
        return pNode->pChild2;
    case NODE_PATH: {
        CNod *pInner = pNode->pChild2;
        if (KindOf(pInner) == NODE_PATH_ELEMENT)
            return pInner->pChild2;
        // The tests run from the outside in, and KindOf gives 0 for null, so a missing level ends
        // the chain before it is dereferenced. The three pChild2 steps then go from the argument
        // list to the inner path, to its element, to that element's first operand.
        if (KindOf(pInner) == NODE_ARGUMENTS && KindOf(pInner->pChild2) == NODE_PATH &&
            KindOf(pInner->pChild2->pChild2) == NODE_PATH_ELEMENT) {
            if (pbNested)
                *pbNested = TRUE;
            return pInner->pChild2->pChild2->pChild2;
        }
        return nullptr;
    }
    default:
        return nullptr;
    }
}

int IsEmptyArgumentPath(CNod *pNode)
{
    if (KindOf(pNode) != NODE_PATH)
        return 0;
    const CNod *pStar = pNode->pChild2;
    return KindOf(pStar) == NODE_STAR && !pStar->pChild2 && !pStar->pChild3 ? 1 : 0;
}

void TypeOfSpecialConstant(CXCompileSession *pSession, CNod *pNode, CXTypeDesc *pDesc, DWORD *pdwCode,
                           DWORD *pdwCategory)
{
    WORD wKind = 0;
    DWORD dwCategory = 0;
    switch (KindOf(pNode)) {
    case 415:
    case 416:
        // Without a session the wide kind 16 is chosen.
        wKind = pSession && pSession->IsAnsiStringMode() ? 19 : 16;
        dwCategory = 6;
        break;
    case 479:
        wKind = 92;
        break;
    case NODE_SPECIAL_SOURCE_WORD:
        wKind = TYPEKIND_UNDETERMINED;
        break;
    default:
        return;
    }
    // The old payload reference is dropped before the descriptor is overwritten, otherwise it
    // would be lost. The descriptor must therefore be initialised on entry. Each of the three
    // outputs may be null.
    if (pDesc) {
        CXTypeDesc::Release(pDesc);
        *pDesc = CXTypeDesc{wKind, 0};
    }
    if (pdwCode)
        *pdwCode = wKind;
    if (pdwCategory)
        *pdwCategory = dwCategory;
}

void RetagComparisonToken(CXCompileSession *, WORD wFirst, WORD wSecond, CLeaf *pToken, DWORD dwIntegerKind,
                          DWORD dwRealKind, DWORD dwTextKind)
{
    if (!pToken)
        return;
    // The numeric tests compare the whole kind word, the text test only its low byte. Kinds 16 and
    // 19 together give the text kind; 8 with 12 matches no branch and keeps the token's kind.
    if (wFirst == 8 && wSecond == 8)
        pToken->dwKind = dwIntegerKind;
    else if (wFirst == 12 && wSecond == 12)
        pToken->dwKind = dwRealKind;
    else if (bTextCode(wFirst) && bTextCode(wSecond))
        pToken->dwKind = dwTextKind;
}

/* options := word [word] */
int ParseIterationOptions(CXCompileSession *pSession, CNod *pOptions, DWORD *pdwFlags)
{
    // Each cell holds a word in pChild1 and the next cell in pChild2. For "not read", pFirst is
    // "not", pSecond is "read" and pThird is null, which adds ITERATION_NOT_READ (0x8).
    CNod *pFirst = pOptions ? pOptions->pChild1 : nullptr;
    CNod *pRest = pOptions ? pOptions->pChild2 : nullptr;
    CNod *pSecond = pRest ? pRest->pChild1 : nullptr;
    // Always answers 0, so a caller can report and fail in one return statement.
    auto refuse = [&](const CNod *pAt) {
        pSession->ReportError(MESSAGE_BAD_OPTION, POSITION_FORM_FULL, LeafOf(pAt));
        return 0;
    };
    /* A bare word in place of the list (the CJK read words) is no option this reads: taken as
     * none, it would vanish from the loop. */
    if (!pFirst && pOptions && pOptions->pLeaf)
        return refuse(pOptions);
    if (!pFirst)
        return 1;
    const bool bRead = bWord(pFirst, u"lu", u"read");
    if (bRead || KindOf(pFirst) == NODE_SELECTED) {
        // Both words stand alone. The check comes before the flags are touched, so a refused list
        // adds no bit. Bits are or-ed in, so the caller must have initialised the flags.
        if (pSecond)
            return refuse(pSecond);
        *pdwFlags |= bRead ? ITERATION_READ : ITERATION_SELECTED;
        return 1;
    }
    if (!bWord(pFirst, u"non", u"not") && KindOf(pFirst) != NODE_NOT)
        return refuse(pFirst);
    // The message is reported but its 0 is dropped: the result is 1 with no bit added, so success
    // here does not mean that nothing was reported.
    if (!pSecond) {
        refuse(pFirst);
        return 1;
    }
    CNod *pThird = pRest->pChild2 ? pRest->pChild2->pChild1 : nullptr;
    if (pThird)
        return refuse(pThird);
    if (bWord(pSecond, u"lu", u"read")) {
        *pdwFlags |= ITERATION_NOT_READ;
        return 1;
    }
    if (KindOf(pSecond) == NODE_SELECTED) {
        *pdwFlags |= ITERATION_NOT_SELECTED;
        return 1;
    }
    return refuse(pSecond);
}

int IsValueTypeCode(DWORD dwCode, BOOL bTextOnly)
{
    // Most tests use the low byte, but 28 in text mode and 50 in general mode are compared as
    // whole codes. So 306 (0x132, low byte 50) is accepted with bTextOnly and refused without it.
    const DWORD b = dwCode & 0xFF;
    if (bTextOnly) {
        if (dwCode == 28)
            return 1;
        return (b >= 16 && b <= 23) || b == 31 || b == 50 || b == 73 || b == 81 || b == 110 || b == 134;
    }
    if (dwCode == 50)
        return 1;
    return (b >= 1 && b <= 31) || b == 73 || b == 81 || b == 110 || b == 128 || b == 129 || b == 134;
}

int CheckDeclaredElement(CXCompileSession *pSession, CNod *pDeclaration)
{
    // Whatever prevents the lookup (no context, no host, no name, no element table) answers 1;
    // only an element that is found and has the refusing kind gives 0. The session itself must not
    // be null when a declaration is given.
    if (!pDeclaration || !pSession->pContext || !pSession->pContext->m_pHost)
        return 1;
    // The name is taken from the second child when there is one, otherwise from the declaration
    // node itself.
    const CLeaf *pLeaf = LeafOf(pDeclaration->pChild2 ? pDeclaration->pChild2 : pDeclaration);
    if (!pLeaf || !pLeaf->pszText)
        return 1;
    auto *pTable = static_cast<IXHostElementTable *>(pSession->pContext->m_pHost->GetSubInterface(HOST_SUB_ELEMENT_TABLE));
    if (!pTable)
        return 1;
    const STHostElementDesc *pDesc = pTable->FindElementByName(pLeaf->pszText);
    return pDesc && pDesc->dwKind == HOST_ELEMENT_KIND_REFUSES_DECLARATION ? 0 : 1;
}
