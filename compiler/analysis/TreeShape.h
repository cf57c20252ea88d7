/*
 * Shapes of syntax-tree fragments that the loop, declaration and expression code recognise,
 * the types of the special constants, the retagging of typed comparison tokens, the options of
 * an iteration and the value-type test.  A node's kind is its first child's leaf kind and its
 * operands are its second, third and fourth children.  None of the shape tests reports.
 *
 * Node kinds: 264 identifier, 271 argument list, 297 "*" (an omitted argument), 354 "PAS",
 * 400 path element, 402 path, 414 special source, 415 416 479 509 special constants, 485 the
 * word "SELECTIONNE", 545 a quoted name.
 */
#ifndef KP_COMPILER_TREESHAPE_H
#define KP_COMPILER_TREESHAPE_H

#include "session/TypeDesc.h"

#include "vmtree.h"

class CXCompileSession;

/* The token of a path that is one plain name (264 or 545) with no arguments (an empty
 * argument list counts as none), else null. */
CNod *SimpleNameOfPath(CNod *pNode);
/* As SimpleNameOfPath, entering a nested path element once, and only for identifiers (264). */
CNod *SimpleIdentifierOfPath(CNod *pNode);
/* The leaf of a path's special source (414 over a 509 token), else null. */
const CLeaf *SpecialSourceLeaf(CNod *pNode);
/* The source of a loop: 271 its first operand (nested); 400 its first operand; 402 over 400
 * that one's; 402 over 271 over 402 over 400 the last one's (nested).  Else null and flag 0. */
CNod *LoopSourceNode(CNod *pNode, BOOL *pbNested);
/* 1 for a path whose first operand is a "*" with neither operand; else 0. */
int IsEmptyArgumentPath(CNod *pNode);

/* The type of a special constant node: 415 and 416 text (19 in 8-bit string mode, else 16),
 * category 6; 479 kind 92 and 509 kind 50, category 0; any other node leaves all untouched. */
void TypeOfSpecialConstant(CXCompileSession *pSession, CNod *pNode, CXTypeDesc *pDesc, DWORD *pdwCode,
                           DWORD *pdwCategory);
/* Gives the operator token the node kind of its typed form by its operands' types: both 8 the
 * integer kind, both 12 the real kind, both texts (low byte 16, 18, 19, 110) the text kind;
 * otherwise the token is left alone. */
void RetagComparisonToken(CXCompileSession *pSession, WORD wFirst, WORD wSecond, CLeaf *pToken, DWORD dwIntegerKind,
                          DWORD dwRealKind, DWORD dwTextKind);

/* Iteration option bits. */
enum : DWORD {
    ITERATION_SELECTED = 0x1,
    ITERATION_NOT_SELECTED = 0x2,
    ITERATION_READ = 0x4,
    ITERATION_NOT_READ = 0x8,
};
/* Reads the option words (a chain of cells: word, next) and adds one bit; a word that does not
 * belong is message 1108 and 0.  "non" with nothing after it is message 1108 and still 1. */
int ParseIterationOptions(CXCompileSession *pSession, CNod *pOptions, DWORD *pdwFlags);

/* Whether a type code is a value type (with bTextOnly: one of the text-like types). */
int IsValueTypeCode(DWORD dwCode, BOOL bTextOnly);

/* False when the declaration names an element of the running program whose kind refuses a
 * declaration (145); true otherwise, and for a null declaration. */
int CheckDeclaredElement(CXCompileSession *pSession, CNod *pDeclaration);

#endif /* KP_COMPILER_TREESHAPE_H */
