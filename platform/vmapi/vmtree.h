/*
 * The syntax-tree records of the compiler: nodes (CNod), leaves (CLeaf) and reference-counted
 * constants (CAny).
 *
 * The parser builds the tree, the analysis and code generation walk it and attach their own
 * element objects to nodes, and the editor's parser sessions hand it to the virtual machine
 * through the tree-access interface.  The records stay in memory only: they keep their field
 * order with native width (links and texts are pointers).  Nodes and leaves come from the pools
 * of the compiler's tree store and are freed together, never one by one.
 */
#ifndef KP_VMTREE_H
#define KP_VMTREE_H

#include "vmvalue.h"

struct CLeaf;

/* An object that the analysis attaches to a node; the tree store releases it when the tree is
 * freed. */
class IXNodeElement {
public:
    virtual void Release() = 0;
protected:
    ~IXNodeElement() = default;
};

/* A constant carried by a leaf: its reference count (0 at creation; each leaf holding it adds
 * one), then the value record.  A new empty constant has type 0. */
struct CAny {
    DWORD nRefCount;
    STVmValue stValue;
};

/* A tree node: up to four children (null when absent) and at most one leaf.  A token node has
 * a leaf; an interior node has none; a node with neither is an explicit empty placeholder. */
struct CNod {
    CNod *pChild1;
    CNod *pChild2;
    CNod *pChild3;
    CNod *pChild4;
    CLeaf *pLeaf;
    IXNodeElement *pElement; /* null from the parser */
};

/* A leaf: the token's source span (0-based lines and columns), its text (null when none;
 * owned by the tree store, either in its text blocks or as a heap copy, so it is replaced and
 * freed only through the store's leaf-text functions, never with free()), its kind (the token code; 0 for a position-only leaf) and its constant (one reference
 * held, null when none). */
struct CLeaf {
    WORD wFirstLine;
    WORD wLastLine;
    WORD wFirstColumn;
    WORD wLastColumn;
    WCHAR *pszText;
    DWORD dwKind;
    CAny *pValue;
};

#endif /* KP_VMTREE_H */
