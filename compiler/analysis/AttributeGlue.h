/*
 * Attribute holders of declarations: the glue that turns the attribute nodes of a declaration
 * (a name between angle brackets with no value, one value or a list of values) into the
 * attribute set of that declaration, adds attributes by identifier, and applies a set's
 * attributes to a target.
 *
 * The definition rows, the parsers and the value objects belong to the analysis
 * (analysis/AttributeParser.h); the glue cuts the written name into words, passes each value to
 * the parser made for the attribute, and reports through the caller's IXAttributeReporter.
 * Source positions are the leaves of the nodes (what the session's reports take).
 *
 * Tree shapes read here:
 *   attribute node    child 1 the name part (its leaf text is the name, or its children's
 *                     leaves are its words), child 2 the first value (or null), child 3 the
 *                     chain of further values (or null)
 *   chain             list nodes {child 1 item, child 2 next list node}
 *   value record      links {child 1 a node, child 2 next link}: a node whose leaf holds a
 *                     constant is a constant value, else the identifiers make a dotted name
 */
#ifndef KP_COMPILER_ATTRIBUTEGLUE_H
#define KP_COMPILER_ATTRIBUTEGLUE_H

#include "analysis/AttributeParser.h"

#include "SharedString.h"
#include "vmtree.h"

/* The constant of a value record's first node, or null after putting the dotted name of its
 * identifiers in the handle. */
CAny *BuildDottedName(CXSharedString *pHandle, CNod *pRecord);
/* The parser of the attribute the name part writes (added to the set), or null after message
 * 1101; pPosition and pValuePosition are where its reports point. */
CXAttributeParser *ParseAttributeNode(CXAttributeSet *pSet, CNod *pNamePart, IXAttributeReporter *pSession,
                                      const void *pPosition, const void *pValuePosition);
int AddAttributeFromNodes(IXAttributeReporter *pSession, CNod *pNamePart, CNod *pValue, CNod *pValueChain,
                          CXAttributeSet *pSet, const void *pPosition);
/* The attribute node and each node of the chain into the set (made when *ppSet is null); 1 when
 * every attribute was recognised and took its values.  *pnFirstPosition, while -1, takes the
 * first column of the first attribute's leaf. */
int ParseAttributeNodes(CXAttributeSet **ppSet, int *pnFirstPosition, CNod *pAttribute, CNod *pChain,
                        IXAttributeReporter *pSession);
/* The attribute of that identifier, its text value given; 0 when no row makes one. */
int AddAttributeById(CXAttributeSet **ppSet, DWORD dwId, const WCHAR *pszValue, IXAttributeReporter *pSession);
/* The list's attributes move into the set's holder (the set made when *ppSet is null). */
int MergeAttributeList(CXAttributeSet **ppSet, CXAttributeHolder *pList);

/* The visitor that applies a set's attributes to a target: success stays 1 while every
 * attribute applies. */
struct STAttributeVisitor {
    IXAttributeReporter *pSession;
    const void *pPosition;
    DWORD bSuccess;
    void *pTarget;
};
int ApplyAttributeVisitor(STAttributeVisitor *pVisitor, CXAttributeParser *pParser);
/* Applies every attribute of the set; the visitor's success flag. */
DWORD ApplyAttributes(CXAttributeSet *pSet, STAttributeVisitor *pVisitor);

/* A set made on first use, and its end (every parser and attribute destroyed). */
CXAttributeSet *EnsureAttributeSet(CXAttributeSet **ppSet);
void FreeAttributeSet(CXAttributeSet *pSet);

#endif /* KP_COMPILER_ATTRIBUTEGLUE_H */
