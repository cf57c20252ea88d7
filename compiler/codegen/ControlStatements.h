/*
 * The statements that steer control: conditionals and SWITCH, the loops without a counter,
 * BREAK, CONTINUE, leaving a CASE, GOTO and labels, the routine's exits, its closing, error and
 * exception sections, WHEN EXCEPTION, and included sources.
 *
 * Every one of them is a forward-written construct: a jump whose target is not known yet is
 * its opcode and a u32 placeholder kept in a jump list (JumpList.h) until the target is
 * reached.  The session's record stacks say where BREAK, CONTINUE and the end of a branch go:
 *   ConstructEndStack   the end of the innermost IF or SWITCH (every branch leaves through it)
 *   SwitchExitStack     the end of the innermost SWITCH (statement 461 "leave the CASE")
 *   LoopExitStack       the exit of the innermost loop (BREAK, an exhausted counted loop)
 *   LoopHeadStack       a cell holding the code offset of the innermost loop's head
 *   LoopContinueStack   the test of the innermost end-tested LOOP (CONTINUE lands there)
 * Each construct pops exactly what it pushed, so a statement that fails half-way still leaves
 * the stacks as it found them.
 *
 * The generators have the dispatch's signature (StatementDispatch.h) and are its rows.
 */
#ifndef KP_COMPILER_CONTROLSTATEMENTS_H
#define KP_COMPILER_CONTROLSTATEMENTS_H

#include "session/JumpList.h"

#include "windows.h"

class CXCompileSession;
class CXPathComponentList;
class CXCompiledUnit;
struct CXTypeDesc;
struct CLeaf;
struct CNod;

/* ---- Messages of these statements --------------------------------------------------------- */
enum : DWORD {
    MSG_LABEL_UNKNOWN = 11,
    MSG_LABEL_TWICE = 13,
    MSG_CASE_AFTER_OTHER = 17,
    MSG_STEP_NOT_CONSTANT = 19,
    MSG_REAL_STEP_ON_INTEGER = 20,
    MSG_NESTED_EXCEPTION = 30,
    MSG_INCLUDE_NOT_OPENED = 31,
    MSG_INCLUDE_NAME_NOT_TEXT = 32,
    MSG_ROUTINE_HANDLER_IN_LOOP = 33,
    MSG_BREAK_OUTSIDE_LOOP = 34,
    MSG_CONTINUE_OUTSIDE_LOOP = 35,
    MSG_GOTO_INTO_BLOCK = 42,
    MSG_LOOP_COUNT_AND_CONDITION = 43,
    MSG_LOOP_COUNT_NOT_NUMERIC = 44,
    MSG_LEAVE_CASE_OUTSIDE_CASE = 45,
    MSG_SECTION_AFTER_END = 47,
    MSG_NOT_A_VARIABLE = 1,
    MSG_ITERATED_NOT_UNDETERMINED = 53,
    MSG_NOT_ITERABLE = 54,
    MSG_ELEMENT_TYPE_MISMATCH = 56,
    MSG_LOOP_VARIABLE_REUSED = 62,
    MSG_LOOP_VARIABLE_NOT_LOCAL = 63,
    MSG_COUNTER_NOT_OPTIMISED = 67,
    MSG_END_NOT_OPTIMISED = 68,
    MSG_STEP_NOT_OPTIMISED = 69,
    MSG_SOURCE_NOT_BROWSABLE = 404,
    MSG_KEY_VALUE_TYPE = 407,
    MSG_KEY_ITEM_BESIDE_RANGE = 414,
    MSG_INTERVAL_MARKERS = 543,
    MSG_RANGE_NOT_291 = 544,
    MSG_ELEMENT_FORM_555 = 555,
    MSG_VALUE_UNSUITABLE = 502,
    MSG_CONDITION_TYPE = 523,
    MSG_NO_TYPE = 524,
    MSG_DOUBLE_COMPARISON_PAIR = 536,
    MSG_SECOND_NULL_CASE = 538,
    MSG_DUPLICATE_CASE = 558,
    MSG_RESULT_STATE = 803,
    MSG_RESULT_WITHOUT_VALUE = 808,
    MSG_RETURN_GIVEN_VALUE = 811,
    MSG_RETURN_VALUE_UNTYPED = 843,
};

/* ---- Shared steps ---------------------------------------------------------------------------- */

/* The code size: the offset the next byte lands on. */
DWORD CodeOffset();
/* A u32 into the code. */
void EmitCodeU32(DWORD dw);
/* Rewrites one byte already written (nothing past the used bytes or in a failed buffer). */
void PatchCodeByte(DWORD nOffset, BYTE b);
/* The leaf that gives a node's position: its own, else down its first children. */
const CLeaf *PositionLeaf(const CNod *pNode);
/* The leaf of a statement's kind node (its child 1). */
const CLeaf *StatementLeaf(const CNod *pStatement);
/* The line of a node's position leaf, or -1. */
int NodeLine(const CNod *pNode);
/* Asks for the cache lines of a construct's own nodes (its parts and blocks) ahead of its walks;
 * see StatementDispatch.cpp.  A span out of order or too long asks for nothing. */
void WarmConstructNodes(const CNod *pStatement);

/* A new empty jump list pushed on the stack, or null (the unit then fails). */
CXJumpList *PushJumpList(STRecordStack *pStack);
/* The stack's top list popped, patched to the current code offset and destroyed. */
void PopPatchJumpList(CXCompileSession *pSession, STRecordStack *pStack);
/* The top list of a stack, or null. */
CXJumpList *TopJumpList(const STRecordStack *pStack);
/* 20 and a placeholder into the stack's top list. */
void EmitJumpInto(CXCompileSession *pSession, BYTE bOpcode, const STRecordStack *pStack);

/* The condition of IF, WHILE and the end-tested LOOP: typed (523 for a type that is no
 * condition), compiled with the flags, and ended by a test whose placeholder goes into the
 * list (taken when the condition is false), or is IF's single jump past its then-part. */
void EmitConditionTest(CXCompileSession *pSession, CNod *pCondition, DWORD dwFlags, CXJumpList *pFalseList);
void EmitConditionTest(CXCompileSession *pSession, CNod *pCondition, DWORD dwFlags, STSingleJump *pFalseJump);

/* ---- Conditionals (ConditionalStatements.cpp) ------------------------------------------- */
void CompileIfStatement(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);
void CompileIf(CXCompileSession *pSession, CNod *pIf, CNod **ppNext);
void CompileTargetConditional(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);
void CompileSwitch(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);

/* ---- Loops, BREAK, CONTINUE, leaving a CASE (LoopStatements.cpp) ---------------------- */
void CompileWhile(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);
void CompileLoop(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);
void CompileBreakStatement(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);
void CompileContinueStatement(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);
void CompileLeaveCase(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);
/* A cell with the current code offset pushed on LoopHeadStack (false when the heap refused:
 * the unit fails); the top cell's offset; the top cell popped and freed. */
bool PushLoopHead(CXCompileSession *pSession);
DWORD TopLoopHead(CXCompileSession *pSession);
void PopLoopHead(CXCompileSession *pSession);
/* The jump of CONTINUE to the innermost loop's next turn; false when no loop encloses. */
bool EmitContinue(CXCompileSession *pSession);

/* ---- Counted loops (CountedLoops.cpp) ----------------------------------------------------- */
/* for := FOR counter = start TO end [STEP step] body END */
void CompileForStatement(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);
/* A loop variable analysed; an unknown plain name is declared as a loop-owned symbol of the
 * kind (119, 137 to 140) with the type, visible over the lines, and its name handed back in
 * *ppszDeclared (null when the name was already a variable).  Null after a message (62 for a
 * loop-owned variable of an enclosing loop) or when the name is empty.  One reference for the
 * caller. */
CXPathComponentList *ResolveLoopVariable(CXCompileSession *pSession, CNod *pPath, DWORD dwKind,
                                         const CXTypeDesc *pType, int nFirstLine, int nLastLine,
                                         const CLeaf *pPosition, const WCHAR **ppszDeclared);

/* ---- FOR ALL (ForAllIteration.cpp) -------------------------------------------------------- */
void CompileForAllStatement(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);
/* The element and index types of a collection type (an element left kind 0 when it gives
 * none) and, for a class or structure instance, its unit (the class information); false
 * after message 54 at the position when the type cannot be walked. */
bool CollectionElementType(CXCompileSession *pSession, const CXTypeDesc *pCollection, CXTypeDesc *pElement,
                           CXCompiledUnit **ppClass, CXTypeDesc *pIndex, const CLeaf *pPosition);
/* Whether a loop variable of the type may take elements of the expected type. */
bool IsElementTypeCompatible(const CXTypeDesc *pVariable, const CXTypeDesc *pExpected);

/* ---- GOTO and labels (GotoLabels.cpp) ------------------------------------------------------ */
void CompileGotoStatement(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);
void CompileLabelStatement(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);
/* Every GOTO of the routine to its label; called after the routine body's statements. */
void ResolveGotos(CXCompileSession *pSession);
/* Frees what the GOTO records still hold (a unit that ended before ResolveGotos). */
void FreeGotoRecords(CXCompileSession *pSession);

/* ---- Exits, sections, exceptions (RoutineExits.cpp) ------------------------------------ */
void CompileResultStatement(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);
void CompileReturnValue(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);
void CompileReturn(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);
void CompileEndSectionStatement(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);
void CompileErrorSection(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);
void CompileExceptionSection(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);
void CompileWhenException(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);
/* The exit of RETURN (with or without the value on the stack) and of a handler section's start. */
void EmitRoutineExit(CXCompileSession *pSession, bool bWithValue);

/* ---- Included sources (IncludedSource.cpp) ---------------------------------------------- */
void CompileIncludeStatement(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);

#endif /* KP_COMPILER_CONTROLSTATEMENTS_H */
