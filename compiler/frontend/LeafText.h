/*
 * Small routines of the parser's actions and the tree access: copying a leaf's text, kind and
 * positions into another leaf, giving a leaf a copy of a text or a heap text of its own (each
 * recorded for the tree store's Free, TreeStore.h), and making a 64-bit integer constant from
 * its two halves.
 */
#ifndef KP_COMPILER_LEAFTEXT_H
#define KP_COMPILER_LEAFTEXT_H

#include "vmtree.h"

struct CXVmValue;

/* Frees the target's text (a tree store's own text stays with its store), gives it a copy of the source's (null stays null), the source's kind
 * and positions; answers the kind.  When the heap refuses the copy the target has no text. */
DWORD TextBuffer_Set(CLeaf *pTarget, const CLeaf *pSource);

/* Gives the leaf a heap copy of the text (null for a null text or a refused copy) and answers
 * it; the leaf's earlier text is freed once the copy is made (the leaf owns its text; a tree
 * store's own text stays with its store, which frees it with the tree). */
WCHAR *TextBuffer_Copy(CLeaf *pLeaf, const WCHAR *pszText);

/* Gives the leaf a heap text (malloc'd; it owns it from now on) in place of its text, which the
 * caller has already let go, and records the leaf so that its tree store frees the text with the
 * tree. */
void SetLeafHeapText(CLeaf *pLeaf, WCHAR *pszHeap);

/* The value becomes a signed 64-bit integer (type 9) of high:low, without the null flag and
 * flag 0x400; its machine word is 0. */
void InitInt64Value(CXVmValue *pValue, DWORD dwLow, DWORD dwHigh);

#endif /* KP_COMPILER_LEAFTEXT_H */
