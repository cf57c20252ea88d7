/*
 * Elements attached to tree nodes (the analysis's candidate lists, through their holders).
 *
 * A tree store releases the elements on its nodes when it frees its tree.  Attached through
 * AttachNodeElement, a node is recorded in its thread's list of attached nodes, so that freeing
 * a tree visits only those nodes instead of reading every node of the tree back from memory
 * (a large routine's tree is out of cache by then).  An element written straight into a node
 * is not recorded; the stores still release it only if a recording failed on the thread.
 */
#ifndef KP_COMPILER_NODEELEMENTS_H
#define KP_COMPILER_NODEELEMENTS_H

#include "vmtree.h"

/* Puts the element on the node (which must hold none) and records the node for its store's
 * Free on this thread.  A node outside any store (a test's own) may be attached too: its
 * element is then its owner's to release. */
void AttachNodeElement(CNod *pNode, IXNodeElement *pElement);

/* Nodes recorded on the calling thread and not yet visited by a store's Free; also the mark that
 * ReleaseNodeElementsSince takes. */
size_t nRecordedNodeElements();

/* Releases the elements of the nodes recorded on this thread since the mark (an earlier answer of
 * nRecordedNodeElements), clears their element slots and forgets those records, so that a
 * compiler done with a statement gives its elements back while they are still in cache rather
 * than when the whole tree is freed.  The nodes must still be alive: a store freed since the mark
 * has already taken its own records away.  Does nothing once recordings are unreliable on the
 * thread (the stores' Free then walks every node, as without records). */
void ReleaseNodeElementsSince(size_t nMark);

#endif /* KP_COMPILER_NODEELEMENTS_H */
