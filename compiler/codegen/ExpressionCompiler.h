/*
 * The expression compiler: one expression node of the typed syntax tree (ExpressionTyping.h
 * has run on it) becomes postfix byte code in the code buffer.  Operands come first, then the
 * operator's opcode; a node that typing folded is its constant alone, and a node that typing
 * rewrote into a typed kind gets its specialised opcode.
 *
 * Value form leaves the value on the stack.  Condition form (CEF_CONDITION), asked by a
 * statement that needs a test, may instead end with a conditional jump taken when the
 * expression is false: the result is then 1 and the caller appends the jump's u32 target.
 *
 * Paths inside an expression are emitted by the path emitter; until it exists (see
 * CodegenInterims.h) such an expression fails the unit cleanly.  Nesting is bounded as in the
 * typing: beyond EXPRESSION_DEPTH_LIMIT levels the unit fails.
 */
#ifndef KP_COMPILER_EXPRESSIONCOMPILER_H
#define KP_COMPILER_EXPRESSIONCOMPILER_H

#include "session/CompileSession.h"
#include "codegen/ConstantEmitter.h"
#include "codegen/ExpressionTyping.h"
#include "codegen/Opcodes.h"

#include "vmtree.h"
#include "windows.h"

/* Flags of CompileExpression (combinable). */
enum : DWORD {
    CEF_REFERENCE = 0x1,                /* a path operand as a reference, not read */
    CEF_CONDITION = 0x100,              /* condition form requested */
    CEF_STATEMENT_CONDITION = 0x10000,  /* the whole condition of an IF statement */
    CEF_MARK_CALL_TESTED = 0x20000,     /* a routine call emitted for the operand is marked tested */
    CEF_FIRST_ITEM = 0x100000,          /* a parenthesised list contributes its first item only */
    CEF_FALSE_AFTER_CALL = 0x800000,    /* right-hand side of "=" at the top of a statement condition */
};

/* Bit set in a call's flags word when its result is tested against False. */
enum : DWORD { CALL_FLAG_TESTED_FALSE = 0x4 };

/* 1 when condition form was asked and the code ends with a jump-if-false awaiting its target;
 * else 0 (the value is on the stack). */
DWORD CompileExpression(CXCompileSession *pSession, CNod *pNode, DWORD dwFlags);
/* An expression typing folded to a plain 32-bit integer: its constant written as CompileExpression
 * writes it, and true; false, with nothing written, for any other node (not null) and where
 * CompileExpression would first check the expression's nesting.  Inline, asked before
 * CompileExpression where such constants are most of the expressions (a call's arguments): the
 * call and its checks cost more than the five bytes. */
inline bool bCompileInt32Constant(CXCompileSession *pSession, const CNod *pNode)
{
    CLeaf *pLeaf = pNode->pLeaf;
    CAny *pAny = pLeaf ? pLeaf->pValue : nullptr;
    if (!pAny || pAny->stValue.wType != VMTYPE_INT32)
        return false;
    if (pSession->nExpressionDepth == 0 ? pSession->bExpressionsMayBeDeep()
                                        : pSession->nExpressionDepth >= EXPRESSION_DEPTH_LIMIT)
        return false;
    EmitConstantValue(pSession, static_cast<CXVmValue *>(&pAny->stValue), pLeaf);
    return true;
}
/* The integer operators' opcodes (+ - * / modulo) by their typed kind less TK_INT_ARITHMETIC
 * (ExpressionTyping.h): the compile's operator table takes them from here, and so does the
 * code that typing records for an integer expression. */
inline constexpr BYTE kIntegerOperatorOpcodes[] = {OP_ADD_INT, OP_SUB_INT, OP_MUL_INT, OP_DIV_INT, OP_MOD_INT};
/* An outermost expression whose code typing has just recorded (CompileSession.h), written as
 * CompileExpression writes it under any flags; false, with nothing written, for any other. */
bool bCompileRecordedExpression(CXCompileSession *pSession, CNod *pNode);
/* Types the expression (session slot 25, no outputs), then compiles it with the flags. */
DWORD EvaluateAndCompileExpression(CXCompileSession *pSession, CNod *pNode, DWORD dwFlags);
/* A parenthesised list (node 272): its first item only under CEF_FIRST_ITEM (the empty text
 * for an empty list); else every item, then 7 4 and the count, with 7 61 and the count first
 * beyond 40 items. */
void CompileValueList(CXCompileSession *pSession, CNod *pListNode, DWORD dwFlags);

#endif /* KP_COMPILER_EXPRESSIONCOMPILER_H */
