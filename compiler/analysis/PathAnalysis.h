/*
 * Path analysis: one expression node that names something (an identifier, a dotted path with
 * calls, indexes and items, the keyword objet, an extraction) becomes the one candidate list
 * the code generator emits.  The first name goes through the session's resolution service;
 * then each element of the path opens a cycle on the working result, lets the resolution
 * cases extend every surviving candidate, closes the cycle, and the walk stops at the first
 * element that leaves no candidate, with that element's message as the result's pending one.
 * At the end the best candidate is chosen and the one pending message is reported once (or
 * handed back to the caller).
 *
 * Nodes: the kind of an interior node is the kind of its first child's leaf; its operands are
 * its further children.  A path is a chain of links: the link's first child gives the element's
 * kind (its leaf is the element's position), the second is the element's operand, the third the
 * next link; a link without a first child ends the chain.
 *
 * The argument conversions, the call cases (CallResolution.h), the extraction between bounds,
 * the item steps, the index cases on value tables, items and scalar types (IndexResolution.h)
 * and the host properties (HostPropertyResolution.h) are whole; a host function called with
 * arguments takes the syntax overload resolution chooses (OverloadResolution.h), or 802 when
 * none fits and nothing else explains it.
 */
#ifndef KP_COMPILER_PATHANALYSIS_H
#define KP_COMPILER_PATHANALYSIS_H

#include "analysis/ResolutionResult.h"

#include "vmtree.h"

class CXCompileSession;
class CXSymbol;

/* Analysis flags. */
enum : DWORD {
    ANALYSE_OPTION_BIT0 = 0x1,
    ANALYSE_OPTION_BIT1 = 0x2,
    ANALYSE_HAND_BACK = 0x4,   /* errors are handed back, never reported */
    ANALYSE_NODE_FLAG = 0x8,
    /* The caller drops the message that nothing of the name is known: when no candidate at all
     * is found, none is made (its formatted text is the dearest part of a probe for a name that
     * is about to be declared).  The result is the same null list. */
    ANALYSE_QUIET_UNKNOWN = 0x10,
};

/* The chosen candidate list (one reference for the caller), or null.  a: the path is written
 * or taken as a reference; b: the path stands as a statement.  pbSaw307 (may be null) is set
 * when a message 307 was met; ppError (may be null) receives the pending message (one
 * reference) instead of its being reported. */
CXPathComponentList *AnalyseExpression(CXCompileSession *pSession, CNod *pNode, BOOL bOptionA, BOOL bOptionB,
                                       DWORD dwFlags, BOOL *pbSaw307, IXCompileMessage **ppError);
/* What AnalyseExpression(pNode, a, b, ANALYSE_NODE_FLAG) answers for a plain name just declared
 * as pSymbol of the kind (AddSymbolEntry, so the first entry of its name in the session's
 * table): a loop's own counter, whose name the loop has just found unknown.  A name the cache
 * holds as a local of other lines is answered from that record without a second lookup. */
CXPathComponentList *AnalyseDeclaredName(CXCompileSession *pSession, CNod *pNode, CXSymbol *pSymbol, DWORD dwKind,
                                         BOOL bOptionA, BOOL bOptionB);
void AnalyseNode(CXCompileSession *pSession, CXResolutionResult *pResult, CNod *pNode, BOOL bFlag);
void AnalyseNameNode(CXCompileSession *pSession, CNod *pNode, CXResolutionResult *pResult, DWORD dwFlags);
/* Nonzero when the path was analysed to its end. */
int AnalysePathElements(CXCompileSession *pSession, CNod *pFirstLink, CXResolutionResult *pResult);
/* The item step after a path element: the first item's leaf (its position and text) and the
 * element's own leaf.  Nonzero when a candidate survived. */
int AnalyseCallItems(CXCompileSession *pSession, CXResolutionResult *pResult, const CLeaf *pItemLeaf,
                     const CLeaf *pElementLeaf);

/* The kind of an interior node: its first child's leaf kind (0 without one). */
DWORD InteriorKind(const CNod *pNode);

#endif /* KP_COMPILER_PATHANALYSIS_H */
