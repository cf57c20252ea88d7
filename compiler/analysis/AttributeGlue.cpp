/*
 * Attribute holders of declarations (see AttributeGlue.h).
 */
#include "analysis/AttributeGlue.h"

#include "VmServices.h"
#include "VmValue.h"

#include <new>
#include <string>
#include <vector>

namespace {

// Turns the attribute nodes of a declaration into parsers and values of an attribute set, then
// applies that set to a target. ParseAttributeNodes makes the set if needed and sends each node
// through AddAttributeFromNodes, which gets a parser from ParseAttributeNode and feeds it values
// through PassValue. The parser and its value object join the set before any value is read, so a
// refused value changes the answer but leaves the attribute there. One refusal does not stop the
// nodes after it. ApplyAttributes later walks the same set and gathers its result in the visitor.
const WCHAR *LeafText(CNod *pNode)
{
    return pNode && pNode->pLeaf && pNode->pLeaf->pszText ? pNode->pLeaf->pszText : u"";
}

CAny *LeafValue(CNod *pNode) { return pNode && pNode->pLeaf ? pNode->pLeaf->pValue : nullptr; }

/* Appends the words of a text cut at blanks. */
void CutWords(const WCHAR *psz, std::vector<std::u16string> *pWords)
{
    // Flushed at a blank and at the final zero alike, so the last word is kept; empty runs are
    // dropped, and two blanks in a row do not make an empty word.
    std::u16string word;
    for (;; ++psz) {
        if (*psz == 0 || *psz == u' ' || *psz == u'\t') {
            if (!word.empty())
                pWords->push_back(word);
            word.clear();
            if (*psz == 0)
                return;
        } else {
            word += *psz;
        }
    }
}

/* The written words of a name part: its leaf's text, else its children's leaves in order.
 * The walk is bounded: a name part is a handful of words. */
void NameWords(CNod *pNode, std::vector<std::u16string> *pWords, int nDepth = 0)
{
    // Depth 0 to 16 is read; words below that are dropped without a report.
    if (!pNode || nDepth > 16)
        return;
    // A leaf ends the descent even when it has no text: such a node gives no words and its
    // children are not looked at.
    if (pNode->pLeaf) {
        CutWords(LeafText(pNode), pWords);
        return;
    }
    for (CNod *pChild : {pNode->pChild1, pNode->pChild2, pNode->pChild3, pNode->pChild4})
        NameWords(pChild, pWords, nDepth + 1);
}

const void *ValuePosition(CNod *pRecord)
{
    return pRecord && pRecord->pChild1 ? pRecord->pChild1->pLeaf : nullptr;
}

/* Passes one value on: a constant, or a dotted name of at least one character; an empty name
 * is skipped.  *pnPassed counts the values passed. */
bool PassValue(CXAttributeParser *pParser, CNod *pRecord, bool bList, int *pnPassed, IXAttributeReporter *pSession)
{
    const void *pPosition = ValuePosition(pRecord);
    CXSharedString name;
    // One call settles both cases: either a constant comes back, or name holds the dotted text.
    if (CAny *pConstant = BuildDottedName(&name, pRecord)) {
        CXVmValue *pValue = static_cast<CXVmValue *>(&pConstant->stValue);
        // The count before the increment is the zero-based index of this value in the list.
        const bool bTaken = bList ? pParser->TakeListConstant(*pnPassed, pValue, pSession, pPosition)
                                  : pParser->TakeConstant(pValue, pSession, pPosition);
        ++*pnPassed;
        return bTaken;
    }
    const WCHAR *pszName = name.pszGet();
    // True leaves the attribute's answer alone, and as the count does not move, the next value
    // gets this index.
    if (!pszName || !pszName[0])
        return true;
    const bool bTaken = bList ? pParser->TakeListText(*pnPassed, pszName, pSession, pPosition)
                              : pParser->TakeText(pszName, pSession, pPosition);
    ++*pnPassed;
    return bTaken;
}

} // namespace

CXAttributeSet *EnsureAttributeSet(CXAttributeSet **ppSet)
{
    // Stays null when memory runs out, so callers test the answer before using it.
    if (!*ppSet)
        *ppSet = new (std::nothrow) CXAttributeSet;
    return *ppSet;
}

void FreeAttributeSet(CXAttributeSet *pSet) { delete pSet; }

CXAttributeParser *ParseAttributeNode(CXAttributeSet *pSet, CNod *pNamePart, IXAttributeReporter *pSession,
                                      const void *pPosition, const void *pValuePosition)
{
    std::vector<std::u16string> words;
    std::vector<const WCHAR *> apWords;
    try {
        NameWords(pNamePart, &words);
        // Pointers are taken only once words is complete: a later push_back could move the strings
        // and leave them dangling.
        for (const std::u16string &w : words)
            apWords.push_back(w.c_str());
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    // An empty vector may give a null data(), so a name without words passes one empty string and
    // a count of 0, which matches no row.
    const WCHAR *pszNone = u"";
    return ParseAttribute(pSet, apWords.empty() ? &pszNone : apWords.data(), int(apWords.size()), pSession,
                          pPosition, pValuePosition, int(gnVmLanguage));
}

CAny *BuildDottedName(CXSharedString *pHandle, CNod *pRecord)
{
    if (!pRecord || !pRecord->pChild1)
        return nullptr;
    // Only the first node can make the record a constant; the handle is then left untouched.
    CAny *pConstant = LeafValue(pRecord->pChild1);
    if (pConstant)
        return pConstant;
    pHandle->SetText(LeafText(pRecord->pChild1));
    // Links a, b, c give "a.b.c". A link without text still adds its dot.
    for (CNod *pLink = pRecord->pChild2; pLink; pLink = pLink->pChild2) {
        pHandle->Append(u".");
        pHandle->Append(LeafText(pLink->pChild1));
    }
    return nullptr;
}

int AddAttributeFromNodes(IXAttributeReporter *pSession, CNod *pNamePart, CNod *pValue, CNod *pValueChain,
                          CXAttributeSet *pSet, const void *pPosition)
{
    CXAttributeParser *pParser = ParseAttributeNode(pSet, pNamePart, pSession, pPosition, ValuePosition(pValue));
    if (!pParser)
        return 0;
    if (!pValue)
        return pParser->TakeNoValue(pSession) ? 1 : 0;
    int nPassed = 0;
    // A lone value goes to TakeText or TakeConstant; once there is a chain, the first value too
    // goes to the list methods.
    if (!pValueChain)
        return PassValue(pParser, pValue, false, &nPassed, pSession) ? 1 : 0;
    int nAnswer = PassValue(pParser, pValue, true, &nPassed, pSession) ? 1 : 0;
    for (CNod *pList = pValueChain; pList; pList = pList->pChild2) {
        if (!PassValue(pParser, pList->pChild1, true, &nPassed, pSession))
            nAnswer = 0;
    }
    return nAnswer;
}

namespace {

/* The leaf of the first word under an attribute node (its first children, a few levels down). */
const CLeaf *FirstWordLeaf(const CNod *pNode)
{
    for (int nDepth = 0; pNode && nDepth < 8; ++nDepth, pNode = pNode->pChild1)
        if (pNode->pLeaf)
            return pNode->pLeaf;
    return nullptr;
}

} // namespace

int ParseAttributeNodes(CXAttributeSet **ppSet, int *pnFirstPosition, CNod *pAttribute, CNod *pChain,
                        IXAttributeReporter *pSession)
{
    CXAttributeSet *pSet = EnsureAttributeSet(ppSet);
    if (!pSet)
        return 0;
    int nAnswer = 1;
    auto one = [&](CNod *pNode) {
        if (!pNode)
            return;
        // Only the node's own leaf or its name part's leaf may set the first column. A word found
        // deeper serves the reports alone and leaves *pnFirstPosition at -1.
        const CLeaf *pLeaf = pNode->pLeaf ? pNode->pLeaf : pNode->pChild1 ? pNode->pChild1->pLeaf : nullptr;
        if (pnFirstPosition && *pnFirstPosition == -1 && pLeaf)
            *pnFirstPosition = pLeaf->wFirstColumn;
        /* An attribute written as words carries its position on its first word: the parser's
         * refusals (1102 to 1106) are reported only where it has one. */
        const CLeaf *pAt = pLeaf ? pLeaf : FirstWordLeaf(pNode);
        if (!AddAttributeFromNodes(pSession, pNode->pChild1, pNode->pChild2, pNode->pChild3, pSet, pAt))
            nAnswer = 0;
    };
    one(pAttribute);
    for (CNod *pList = pChain; pList; pList = pList->pChild2)
        one(pList->pChild1);
    return nAnswer;
}

int AddAttributeById(CXAttributeSet **ppSet, DWORD dwId, const WCHAR *pszValue, IXAttributeReporter *pSession)
{
    CXAttributeSet *pSet = EnsureAttributeSet(ppSet);
    if (!pSet)
        return 0;
    CXAttributeParser *pParser = CreateAttributeById(pSet, dwId, int(gnVmLanguage));
    if (!pParser)
        return 0;
    // Made without positions, the parser refuses silently. The answer 1 says that the attribute
    // was added, not that its text was accepted.
    pParser->TakeText(pszValue, pSession, nullptr);
    return 1;
}

int MergeAttributeList(CXAttributeSet **ppSet, CXAttributeHolder *pList)
{
    CXAttributeSet *pSet = EnsureAttributeSet(ppSet);
    if (!pSet)
        return 0;
    return MoveAttributeEntries(pSet->Holder(), pList) ? 1 : 0;
}

// The answer is 1 in either case; a refusal shows only as bSuccess set to 0. Nothing here sets it
// to 1, so the caller must do that before the first parser is applied.
int ApplyAttributeVisitor(STAttributeVisitor *pVisitor, CXAttributeParser *pParser)
{
    if (!pParser->AllowOnUnit(pVisitor->pTarget, pVisitor->pSession, pVisitor->pPosition))
        pVisitor->bSuccess = 0;
    return 1;
}

DWORD ApplyAttributes(CXAttributeSet *pSet, STAttributeVisitor *pVisitor)
{
    if (pSet) {
        for (int i = 0; i < pSet->ParserCount(); ++i)
            ApplyAttributeVisitor(pVisitor, pSet->Parser(i));
    }
    return pVisitor->bSuccess;
}
