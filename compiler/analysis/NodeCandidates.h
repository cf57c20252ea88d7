/*
 * Candidate lists attached to syntax-tree nodes.  Typing a path element analyses it once and
 * leaves the chosen candidate list on the element's operand, so that typing the same node again
 * and compiling it later read the same list instead of resolving the names a second time; "est"
 * does the same with its class operand.
 *
 * The attachment is the node's element slot, which holds the list itself (a list is a node
 * element) with one reference of it, given back when the tree store frees the tree.  A node
 * carries at most one list; attaching another replaces it.
 */
#ifndef KP_COMPILER_NODECANDIDATES_H
#define KP_COMPILER_NODECANDIDATES_H

#include "analysis/PathComponent.h"
#include "frontend/NodeElements.h"

#include "vmtree.h"

/* Attaches the list (a reference is taken; null attaches an empty holder, which reads as "an
 * analysis ran and found nothing").  False when the heap refuses or the node already carries an
 * element of another kind. */
bool AttachCandidateList(CNod *pNode, CXPathComponentList *pList);
/* bAdoptCandidateList for a null node or list, or a node that carries an element already. */
bool bAdoptCandidateListGeneral(CNod *pNode, CXPathComponentList *pList);
/* As AttachCandidateList, the node taking over the caller's reference of the list instead of a
 * new one (the analysis's own list, which the caller would drop at once).  False, the reference
 * still the caller's, when the node already carries an element of another kind.  Inline: typing
 * adopts the list of nearly every name it meets, each for a bare node, and the call cost as
 * much as the attachment. */
inline bool bAdoptCandidateList(CNod *pNode, CXPathComponentList *pList)
{
    if (!pNode || !pList || pNode->pElement)
        return bAdoptCandidateListGeneral(pNode, pList);
    AttachNodeElement(pNode, pList);
    return true;
}
/* Whether an analysis left a holder on the node, and the list it holds (null for none or an
 * empty holder; no reference is handed out). */
bool bHasCandidateHolder(const CNod *pNode);
CXPathComponentList *AttachedCandidateList(const CNod *pNode);

#endif /* KP_COMPILER_NODECANDIDATES_H */
