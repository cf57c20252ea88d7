/*
 * Attribute holders of declarations (see AttributeGlue.h).
 */
#include "frontend/AttributeGlue.h"

#include "ItemArray.h"
#include "TextCore.h"
#include "VmServices.h"

#include <new>

// Turns the attribute nodes of a declaration into IXAttribute objects kept in a holder, and later
// applies them to a target. ParseAttributeNodes walks the nodes and hands each to
// AddAttributeFromNodes, which has ParseAttribute find the definition row by name, create the
// object and append it, then passes the written values on. AddAttributeById takes a similar route
// from a numeric identifier. Both lookups read the rows through the two globals here, which start
// empty, so nothing is found until they are set.
const STExtendedAttributeDef *gpExtendedAttributeDefs = nullptr;
DWORD gnExtendedAttributeDefs = 0;

namespace {

const WCHAR *LeafText(CNod *pNode)
{
    return pNode && pNode->pLeaf && pNode->pLeaf->pszText ? pNode->pLeaf->pszText : u"";
}

CAny *LeafValue(CNod *pNode) { return pNode && pNode->pLeaf ? pNode->pLeaf->pValue : nullptr; }

// Uses the text services' comparison when they are available and an exact one otherwise, so case
// matters in the second path. A null on either side never matches, so a definition row may leave
// out a name.
bool SameName(const WCHAR *a, const WCHAR *b)
{
    if (!a || !b)
        return false;
    if (GetTextServices())
        return nCompareNoCase(a, b) == 0;
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    // Equal only when both texts ended together: "ab" against "abc" stops with a NUL facing "c"
    // and fails.
    return *a == *b;
}

// The list is made on the first append. On false the attribute is still the caller's, which must
// destroy it.
bool Append(CXAttributeHolder *pHolder, IXAttribute *pAttribute)
{
    if (!pHolder->pList)
        pHolder->pList = new (std::nothrow) CXItemArray(sizeof(void *), 20, 0);
    return pHolder->pList && pHolder->pList->AppendPtr(pAttribute);
}

/* Passes one value on: a constant, or a dotted name of at least one character; an empty name
 * is skipped.  *pnPassed counts the values passed. */
int PassValue(IXAttribute *pAttribute, CNod *pRecord, bool bList, int *pnPassed, void *pSession,
              const STPositionRecord *pPosition)
{
    CXSharedString name;
    CAny *pConstant = BuildDottedName(&name, pRecord);
    if (pConstant) {
        // The index is the count of values passed so far, and it advances even when the attribute
        // refuses the value, so later values keep their places.
        int n = bList ? pAttribute->SetListConstant(*pnPassed, pConstant, pSession, pPosition)
                      : pAttribute->SetFromConstant(pConstant, pSession, pPosition);
        ++*pnPassed;
        return n;
    }
    const WCHAR *pszName = name.pszGet();
    // Success without advancing the count: for the values a, an empty name and b, the attribute
    // receives a at index 0 and b at index 1.
    if (!pszName || !pszName[0])
        return 1;
    int n = bList ? pAttribute->SetListName(*pnPassed, pszName, pSession, pPosition)
                  : pAttribute->SetFromName(pszName, pSession, pPosition);
    ++*pnPassed;
    return n;
}

} // namespace

CXAttributeHolder *EnsureAttributeHolder(CXAttributeHolder **ppHolder)
{
    if (!*ppHolder)
        *ppHolder = new (std::nothrow) CXAttributeHolder;
    return *ppHolder;
}

void FreeAttributeHolder(CXAttributeHolder *pHolder)
{
    if (!pHolder)
        return;
    if (pHolder->pList) {
        // The list holds bare pointers, so each attribute is destroyed before the list goes.
        // Destroy is the way to do it because the interface's destructor is protected.
        for (int i = 0; i < pHolder->pList->GetCount(); ++i)
            static_cast<IXAttribute *>(pHolder->pList->GetPtr(i))->Destroy();
        delete pHolder->pList;
    }
    delete pHolder;
}

IXAttribute *ParseAttribute(CXAttributeHolder *pHolder, CNod *pNamePart, void *, const STPositionRecord *,
                            const STPositionRecord *)
{
    const WCHAR *pszName = LeafText(pNamePart);
    for (DWORD i = 0; i < gnExtendedAttributeDefs; ++i) {
        const STExtendedAttributeDef &row = gpExtendedAttributeDefs[i];
        if (!SameName(pszName, row.pszFrench) && !SameName(pszName, row.pszEnglish) &&
            !SameName(pszName, row.pszChinese))
            continue;
        // The first row whose name matches decides: when it has no factory, or the factory gives
        // null, the search ends there instead of trying later rows.
        IXAttribute *pAttribute = row.pfnNew ? row.pfnNew(&row, 0, row.dwId, pszName) : nullptr;
        if (!pAttribute)
            return nullptr;
        if (!Append(pHolder, pAttribute)) {
            pAttribute->Destroy();
            return nullptr;
        }
        // The holder's list now owns the attribute; the caller gets the pointer only to set its
        // values.
        return pAttribute;
    }
    return nullptr;
}

CAny *BuildDottedName(CXSharedString *pHandle, CNod *pRecord)
{
    if (!pRecord || !pRecord->pChild1)
        return nullptr;
    // Only the first node is examined for a constant. When it has one, the handle is left
    // untouched and the non-null result tells the caller to ignore it.
    CAny *pConstant = LeafValue(pRecord->pChild1);
    if (pConstant)
        return pConstant;
    pHandle->SetText(LeafText(pRecord->pChild1));
    // Each further link adds a point and its text, so links a, b and c give "a.b.c".
    for (CNod *pLink = pRecord->pChild2; pLink; pLink = pLink->pChild2) {
        pHandle->Append(u".");
        pHandle->Append(LeafText(pLink->pChild1));
    }
    return nullptr;
}

int AddAttributeFromNodes(void *pSession, CNod *pNamePart, CNod *pValue, CNod *pValueChain,
                          CXAttributeHolder *pHolder, const STPositionRecord *pPosition)
{
    // The attribute is already in the holder before any value is set, so a value refused below
    // gives 0 but leaves the attribute in the list.
    IXAttribute *pAttribute = ParseAttribute(pHolder, pNamePart, pSession, pPosition, nullptr);
    if (!pAttribute)
        return 0;
    if (!pValue)
        return pAttribute->SetNoValue(pSession) ? 1 : 0;
    int nPassed = 0;
    // The presence of a chain chooses the operations: a lone value goes through the SetFrom pair,
    // while with a chain even the first value goes through the SetList pair, at index 0.
    if (!pValueChain)
        return PassValue(pAttribute, pValue, false, &nPassed, pSession, pPosition) ? 1 : 0;
    int nAnswer = PassValue(pAttribute, pValue, true, &nPassed, pSession, pPosition) ? 1 : 0;
    for (CNod *pList = pValueChain; pList; pList = pList->pChild2) {
        // A refusal is remembered but does not stop the loop, so the remaining values still reach
        // the attribute.
        if (!PassValue(pAttribute, pList->pChild1, true, &nPassed, pSession, pPosition))
            nAnswer = 0;
    }
    return nAnswer;
}

int ParseAttributeNodes(CXAttributeHolder **ppHolder, int *pnFirstPosition, CNod *pAttribute, CNod *pChain,
                        void *pSession)
{
    CXAttributeHolder *pHolder = EnsureAttributeHolder(ppHolder);
    if (!pHolder)
        return 0;
    int nAnswer = 1;
    auto one = [&](CNod *pNode) {
        if (!pNode)
            return;
        const STPositionRecord *pPosition = pNode->pLeaf ? PositionOf(pNode->pLeaf) : nullptr;
        // A node without a leaf of its own takes its position from the name part.
        if (!pPosition && pNode->pChild1 && pNode->pChild1->pLeaf)
            pPosition = PositionOf(pNode->pChild1->pLeaf);
        // -1 means not yet set, so the caller must start with -1 to receive the column of the
        // first attribute that has a position.
        if (pnFirstPosition && *pnFirstPosition == -1 && pPosition)
            *pnFirstPosition = pPosition->wFirstColumn;
        if (!AddAttributeFromNodes(pSession, pNode->pChild1, pNode->pChild2, pNode->pChild3, pHolder, pPosition))
            nAnswer = 0;
    };
    one(pAttribute);
    for (CNod *pList = pChain; pList; pList = pList->pChild2)
        one(pList->pChild1);
    return nAnswer;
}

int AddAttributeById(CXAttributeHolder **ppHolder, DWORD dwId, const WCHAR *pszValue, void *pSession)
{
    CXAttributeHolder *pHolder = EnsureAttributeHolder(ppHolder);
    if (!pHolder)
        return 0;
    for (DWORD i = 0; i < gnExtendedAttributeDefs; ++i) {
        const STExtendedAttributeDef &row = gpExtendedAttributeDefs[i];
        // Unlike the search by name, a row without a factory, or one whose factory gives null, is
        // passed over and the search goes on.
        if (row.dwId != dwId || !row.pfnNew)
            continue;
        const WCHAR *pszName = gnVmLanguage == VMLANG_FRENCH    ? row.pszFrench
                               : gnVmLanguage == VMLANG_CHINESE ? row.pszChinese
                                                                : row.pszEnglish;
        IXAttribute *pAttribute = row.pfnNew(&row, 0, dwId, pszName);
        if (!pAttribute)
            continue;
        if (!Append(pHolder, pAttribute)) {
            pAttribute->Destroy();
            return 0;
        }
        pAttribute->SetFromName(pszValue, pSession, nullptr);
        return 1;
    }
    return 0;
}

// Always answers 1; a failure is reported only by clearing the visitor's flag.
int ApplyAttributeVisitor(STAttributeVisitor *pVisitor, IXAttribute *pAttribute)
{
    if (!pAttribute->Apply(pVisitor->pTarget, pVisitor->pSession, pVisitor->pPosition))
        pVisitor->bSuccess = 0;
    return 1;
}

// The flag is only ever cleared here, so the caller must set it to 1 beforehand. With no holder or
// no list it comes back as it was given, and one failure does not keep the later attributes from
// being applied.
DWORD ApplyAttributes(CXAttributeHolder *pHolder, STAttributeVisitor *pVisitor)
{
    if (pHolder && pHolder->pList) {
        for (int i = 0; i < pHolder->pList->GetCount(); ++i)
            ApplyAttributeVisitor(pVisitor, static_cast<IXAttribute *>(pHolder->pList->GetPtr(i)));
    }
    return pVisitor->bSuccess;
}
