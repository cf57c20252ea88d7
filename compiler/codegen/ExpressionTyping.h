/*
 * Expression typing and constant folding: the pass that runs over an expression before it is
 * compiled (session slot 25).  One recursive walk gives every node its static type, checks the
 * operand types of each operator and reports the numbered type errors, rewrites operator nodes
 * whose operand types allow a specialised instruction into typed node kinds (4096 + a
 * sub-code), and folds operations on constants through the virtual machine's own arithmetic and
 * comparison entries, so that a value computed while compiling is exactly the one the program
 * would compute.  Only a sum, difference or product of two plain 32-bit integers that the
 * machine types as one and whose exact result stays one (where its answer can be no other) is
 * computed here without the call.
 *
 * Folded values live in the tree: a node's value record (its own leaf's constant, made through
 * the parse's tree access).  A record whose type code is 0 is no constant.  A fold the machine
 * refuses (division by zero, overflow) is no error: the operation is left to run time.  A fold
 * whose result has no literal form in the unit (a date, a time, a handle or pointer) is dropped
 * the same way, so such an expression compiles to its run-time computation instead of failing.
 * A literal or constant operand's value is attached to its operand node, except under an
 * arithmetic operator that folds: the folded operator's code is its own constant, and nothing
 * reads its operands again.
 *
 * An error gives the expression type 50, which every rule accepts as dynamic, so one error
 * does not cascade.  Typing is idempotent: a node already rewritten is typed again by the rule
 * of its typed kind; the Null tests (4097-4102) and the list-plus-text kind (4141) give again
 * the type they were given first.
 *
 * The walk recurses once per nesting level; beyond EXPRESSION_DEPTH_LIMIT levels the unit fails
 * (nothing more is typed or compiled) instead of exhausting the thread's stack, with message 5
 * (the statement is too complex) where the bound was crossed.  A tree deeper than
 * EXPRESSION_NODE_DEPTH_LIMIT nodes (a few per level) is refused before the walk starts, so
 * that even a thread with a small stack never recurses that far: message 5 at the expression's
 * start.
 */
#ifndef KP_COMPILER_EXPRESSIONTYPING_H
#define KP_COMPILER_EXPRESSIONTYPING_H

#include "session/TypeDesc.h"

#include "vmtree.h"

#include <string>

class CXCompileSession;

enum : DWORD {
    EXPRESSION_DEPTH_LIMIT = 1000,
    EXPRESSION_NODE_DEPTH_LIMIT = 4 * EXPRESSION_DEPTH_LIMIT,
    /* Option of the typing: the byte-constant form (node 359) is allowed. */
    TYPING_OPTION_BYTE_CONSTANT = 0x1,
    /* Option of the typing (an arithmetic operator's operands): an operand's constant is not
     * attached to its operand node by its own typing; the operator attaches it when it does not
     * fold.  Nothing inside the operand sees it (a path element's typing ignores it). */
    TYPING_OPTION_OPERAND_VALUE_LATER = 0x100,
    /* Option of the typing: the caller compiles the expression next; an integer expression's
     * code is recorded on the way (STRecordedExpression, CompileSession.h). */
    TYPING_OPTION_RECORD_CODE = 0x200,
    /* Kind out of the byte-constant form. */
    TYPED_BYTE_CONSTANT_KIND = 145,
};

/* Typed node kinds (4096 + sub-code). */
enum : DWORD {
    TK_IN_WITH_NULL = 4097,
    TK_SHORT_IN_WITH_NULL = 4098,
    TK_NULL_EQUALS = 4099,      /* Null = x */
    TK_EQUALS_NULL = 4100,      /* x = Null */
    TK_NULL_DIFFERS = 4101,     /* Null <> x */
    TK_DIFFERS_NULL = 4102,     /* x <> Null */
    TK_AND_BOOL = 4103,
    TK_SHORT_AND_BOOL = 4104,
    TK_OR_BOOL = 4105,
    TK_SHORT_OR_BOOL = 4106,
    TK_NOT_BOOL = 4107,
    TK_INT_ARITHMETIC = 4108,   /* + - * / modulo: 4108 to 4112 */
    TK_INT_COMPARISON = 4113,   /* = <> < <= > >=: 4113 to 4118 */
    TK_REAL_ARITHMETIC = 4119,  /* + - * /: 4119 to 4122 */
    TK_REAL_COMPARISON = 4123,  /* 4123 to 4128 */
    TK_CONCAT = 4129,
    TK_TEXT_COMPARISON = 4130,  /* 4130 to 4135 */
    TK_ALMOST_EQUAL_TEXT = 4136,
    TK_FLEXIBLE_EQUAL_TEXT = 4137,
    TK_STARTS_WITH_TEXT = 4138,
    TK_STARTS_WITH_FLEXIBLE_TEXT = 4139,
    TK_STARTS_WITH_VERY_FLEXIBLE_TEXT = 4140,
    TK_LIST_PLUS_TEXT = 4141,
};

/* Messages of the typing. */
enum : DWORD {
    MSG_OPERAND_TYPES = 502,
    MSG_NOT_BOOLEAN = 523,
    MSG_RANGE_OPERATOR = 536,
    MSG_NULL_ORDERED = 537,
    MSG_RANGE_NOT_EQUALS = 544,
    MSG_LIST_IN_TEXT_OPERATOR = 556,
    MSG_NOT_A_CLASS = 1076,
    MSG_TOO_MANY_LINES = 79,
    MULTILINE_TEXT_LINE_LIMIT = 1000,
};

/* Slot 25: the static type of the expression into the outputs that are not null; answers the
 * folded constant (a value record of the tree, not referenced) or null. */
CAny *TypeExpression(CXCompileSession *pSession, CNod *pNode, CXTypeDesc *pDesc, WORD *pwType, DWORD *pdwKind,
                     DWORD dwOptions);
/* Slot 26: a path element (node 400).  Its operand is analysed once (the candidate list stays
 * attached to it); the type, descriptor and kind come from the list's current step, the
 * constant from a constant step (kind 2) or the Null step (kind 70). */
CAny *TypePathElementNode(CXCompileSession *pSession, CNod *pNode, CXTypeDesc *pDesc, WORD *pwType,
                          DWORD *pdwKind, DWORD dwOptions);
/* Slot 12: a constant element (node 401) and the constant its operand carries. */
CAny *TypeConstantElement(CXCompileSession *pSession, CNod *pNode, CXTypeDesc *pDesc, WORD *pwType);

/* Whether the tree under the node is deeper than EXPRESSION_NODE_DEPTH_LIMIT nodes (also when
 * the heap refuses the walk's stack). */
bool bExpressionTooDeep(const CNod *pNode);

/* The leaf of the expression's first position (its least line, then column): where a message
 * about the expression as a whole points. */
const CLeaf *ExpressionStartLeaf(const CNod *pNode);
/* The refusal of an expression the walks cannot take (nested past EXPRESSION_DEPTH_LIMIT, or
 * a tree too deep): message 5 at the start of the expression (the part of it met at the bound),
 * and the unit fails. */
void RefuseTooComplexExpression(CXCompileSession *pSession, const CNod *pNode);

/* Whether two types compare: always when a is dynamic or b is variant or dynamic, else when the
 * machine says so, else (unordered only) the equality-only types against the same type. */
int bCanCompareTypes(WORD wTypeA, WORD wTypeB, BOOL bOrdered);

/* The text of a multi-line text node (476): its lines from the last cell to the first joined
 * with CR LF.  More than MULTILINE_TEXT_LINE_LIMIT lines: message 79, the chain is cut after
 * one line past the limit and the text is empty. */
void JoinMultilineText(CXCompileSession *pSession, CNod *pNode, std::u16string *pText);

#endif /* KP_COMPILER_EXPRESSIONTYPING_H */
