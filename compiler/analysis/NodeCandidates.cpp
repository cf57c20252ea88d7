/*
 * Candidate lists attached to nodes (see NodeCandidates.h).
 *
 * A list is its own node element (PathComponent.h): attaching it takes one reference and puts
 * the list itself in the node's element slot, and the tree store's release of the element
 * drops that reference.  Typing attaches a list to nearly every path node, and a holder object
 * between node and list was one more block taken and given back, and one more call, for every
 * name of a routine.  An analysis that found nothing leaves one shared empty element instead.
 */
#include "analysis/NodeCandidates.h"

#include <typeinfo>

namespace {

/* The element of a node whose analysis found nothing: shared by every such node, it holds
 * nothing and has nothing to give back. */
class CXEmptyCandidates final : public IXNodeElement {
public:
    void Release() override {}
};

CXEmptyCandidates gEmptyCandidates;

IXNodeElement *ElementOf(CXPathComponentList *pList)
{
    if (!pList)
        return &gEmptyCandidates;
    pList->AddRef();
    return pList;
}

/* Whether the element is one this file attaches.  Both classes are final, so comparing the
 * exact type answers as a dynamic_cast would, without walking the class hierarchy. */
bool bCandidateElement(const IXNodeElement *pElement)
{
    return pElement == &gEmptyCandidates || typeid(*pElement) == typeid(CXPathComponentList);
}

/* A node that carries an element already: its list replaced when the element is one of ours.
 * The node is recorded already; the new reference is taken before the old one is dropped, which
 * may be the same list's.  Out of line, so that a first attachment (nearly every one) keeps a
 * small frame. */
[[gnu::noinline]] bool bReplaceCandidates(CNod *pNode, CXPathComponentList *pList)
{
    IXNodeElement *pOld = pNode->pElement;
    if (!bCandidateElement(pOld))
        return false;
    pNode->pElement = ElementOf(pList);
    pOld->Release();
    return true;
}

} // namespace

bool AttachCandidateList(CNod *pNode, CXPathComponentList *pList)
{
    if (!pNode)
        return false;
    if (pNode->pElement)
        return bReplaceCandidates(pNode, pList);
    AttachNodeElement(pNode, ElementOf(pList));
    return true;
}

bool bAdoptCandidateListGeneral(CNod *pNode, CXPathComponentList *pList)
{
    if (!pNode)
        return false;
    if (pNode->pElement) {
        if (!bReplaceCandidates(pNode, pList))
            return false;
        if (pList)
            pList->Release(); /* the replacement took a reference of its own */
        return true;
    }
    AttachNodeElement(pNode, pList ? static_cast<IXNodeElement *>(pList) : &gEmptyCandidates);
    return true;
}

bool bHasCandidateHolder(const CNod *pNode)
{
    return pNode && pNode->pElement && bCandidateElement(pNode->pElement);
}

CXPathComponentList *AttachedCandidateList(const CNod *pNode)
{
    IXNodeElement *pElement = pNode ? pNode->pElement : nullptr;
    if (!pElement || pElement == &gEmptyCandidates || typeid(*pElement) != typeid(CXPathComponentList))
        return nullptr;
    return static_cast<CXPathComponentList *>(pElement);
}
