/*
 * Path-component emission: the chosen candidate list of a path becomes byte code.  First the
 * operands the machine expects on its stack before the path (argument lists, one-operand
 * prefixes), emitted from the last step down to the first; then each step's own code from the
 * first step to the last.  The last step is usually left to the final forms (PathFinalForms.h),
 * which decide it by what the statement or expression does with the path.
 *
 * Besides the walk this file owns what the steps share: the early-exit jumps after certain
 * built-in calls (patched to the end of the path's code), the session's element-reference
 * records (by name, by number, pairs), the index lists, the value tables and the six property
 * emitters.
 *
 * Records: an element reference is named in the code by its index in the session's list.  A
 * record the heap refuses fails the unit (the writer never meets a hole in the list).
 */
#ifndef KP_COMPILER_PATHEMISSION_H
#define KP_COMPILER_PATHEMISSION_H

#include "analysis/PathComponent.h"
#include "analysis/VariableSymbol.h"
#include "session/CodeBufferOps.h"
#include "codegen/Opcodes.h"

#include "vmcompiler.h"
#include "vmtree.h"
#include "windows.h"

class CXCompileSession;
class CXJumpList;
class CXSymbol;
struct STPathComponent;

/* Flags of EmitPathComponents (the final forms pass theirs through). */
enum : DWORD {
    PATH_FLAG_ELEMENT = 0x1,        /* the element itself: no indexed-member shortcut, no typed loads */
    PATH_FLAG_NO_CALL = 0x8,        /* routine steps of kind 13 are not called */
    PATH_FLAG_NAME_16 = 0x10,       /* 16, 64, 128: the last by-name step may be pushed as its name */
    PATH_FLAG_NAME_64 = 0x40,
    PATH_FLAG_NAME_128 = 0x80,
    PATH_FLAG_RESULT_TESTED = 0x20000,
    PATH_FLAG_ROUTINE_TEXT = 0x400000, /* a routine named as a value becomes its ":name" text */
};

/* Element-reference forms and the categories the steps use. */
enum : DWORD {
    ELEMENT_REF_BY_NAME = 0,
    ELEMENT_REF_BY_NUMBER = 1,
    ELEMENT_REF_PAIR = 2,
    ELEMENT_REF_CATEGORY_NAMED = 0,
    ELEMENT_REF_CATEGORY_1 = 1,
    ELEMENT_REF_CATEGORY_4 = 4,
    ELEMENT_REF_CATEGORY_LATE = 6,
    ELEMENT_REF_CATEGORY_LOCAL = 8,
    ELEMENT_REF_CATEGORY_NUMBERED = 13,
    ELEMENT_REF_CATEGORY_PAIR = 18,
};

/* Messages of the path steps. */
enum : DWORD {
    MSG_PATH_NOT_A_VALUE = 1,
    MSG_LOOP_BOUND_READS_COUNTER = 78,
    MSG_INDEX_COUNT = 117,
    MSG_CONSTANT_WITHOUT_VALUE = 131,
    MSG_REJECTED_FORM = 524,
};

/* The two passes of EmitPathComponents over a list of at least one step. */
void EmitPathSteps(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags);

/* Emits the path; leaves the list's current index on the last step.  A null or empty list
 * emits nothing.  A lone local variable (every operand and target of a plain assignment) has
 * no operands, and being the last step no code before the final form: neither pass writes
 * anything for it, so it is answered here, inline, before the passes' call. */
inline void EmitPathComponents(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags)
{
    if (!pList || pList->Count() == 0)
        return;
    if (pList->Count() == 1 && pList->At(0)->nKind == PC_LOCAL) {
        pList->nCurrent = 0;
        return;
    }
    EmitPathSteps(pSession, pList, dwFlags);
}

/* A path of one call step (a call standing as a statement, most of them): a routine's call
 * (kind 14) that cannot leave the path early, or the call of a routine the program finds by
 * name (79, 81), emitted as the walk would (operands, then the step's code; the final forms
 * add nothing for these kinds) without the walk and the final form's switch.  False, with
 * nothing emitted, for any other path.  Defined beside the call emitters (CallEmission.cpp),
 * whose work it takes inline. */
bool bEmitLoneCall(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags);

/* Whether the routine is one of those EmitEarlyExitJump acts on: asked first, inline, since a
 * routine call is most statements' step and nearly no routine is one of them. */
[[gnu::always_inline]] inline bool bMayLeaveEarly(const STPathComponent *pStep)
{
    const auto *pRoutine = static_cast<const STHostFunctionDesc *>(pStep->pTarget);
    if (!pRoutine)
        return false;
    if (pRoutine->bFamily != 0)
        return pRoutine->bFamily == '6';
    /* Nearly every routine's number lies outside the span of the ones below. */
    const WORD wNumber = pRoutine->wNumber;
    if (wNumber < 133 || wNumber > 303)
        return false;
    return wNumber == 133 || wNumber == 223 || (wNumber >= 268 && wNumber <= 273) || wNumber == 303;
}

enum : int { ARGUMENT_COUNT_PREFIX_ABOVE = 40 /* longer argument chains announce their count first */ };

/* A routine's argument chain (links: argument, next link) longer than the limit announces its
 * count ahead of its frame. */
[[gnu::always_inline]] inline void EmitArgumentCountPrefix(const CNod *pChain)
{
    int n = 0;
    for (const CNod *p = pChain; p && p->pChild1; p = p->pChild2)
        ++n;
    if (n <= ARGUMENT_COUNT_PREFIX_ABOVE)
        return;
    EmitCodeByte(nullptr, OP_EXT);
    EmitCodeByte(nullptr, EXT_IN_TEST_START);
    CodeBuffer_EmitU32(gpCodeBuffer, DWORD(n));
}

/* The early-exit rule of the current routine step (kinds 13 and 14). */
void EmitEarlyExitJump(CXCompileSession *pSession, CXPathComponentList *pList, CXJumpList *pJumps);

/* 0, or 1 (a member step) or 2 (the first member of a class type) with *ppMember set, when the
 * steps around the current one index a member of the element (see the .cpp). */
int MatchIndexedMemberPattern(CXCompileSession *pSession, CXPathComponentList *pList, void **ppMember);

/* The record index of an element reference (found again or added). */
int FindOrAddNamedRef(CXCompileSession *pSession, DWORD dwCategory, const WCHAR *pszName, const WCHAR *pszSecondName);
int FindOrAddNumberedRef(CXCompileSession *pSession, DWORD dwCategory, int64_t nNumber, const WCHAR *pszName);
/* Opcode 80 with a pair record made of the text's two halves (each folded) and the name. */
void EmitPairReference(CXCompileSession *pSession, const WCHAR *pszText, const WCHAR *pszName);

/* The value table of the current step (kinds 40, 152). */
void EmitValueTable(CXCompileSession *pSession, CXPathComponentList *pList);
/* Compiles the index expressions of the current step; the value of its last pair, or nValue
 * when it has none. */
int EmitIndexLists(CXCompileSession *pSession, CXPathComponentList *pList);
/* Compiles each node of a chain {node, next} until a link without node. */
void CompileExpressionChain(CXCompileSession *pSession, CNod *pFirst);

/* The property steps (the descriptor is the current step's pTarget). */
void EmitPropertyName(CXCompileSession *pSession, CXPathComponentList *pList);
void EmitPropertyRead(CXCompileSession *pSession, CXPathComponentList *pList);
void EmitPropertyReadForWrite(CXCompileSession *pSession, CXPathComponentList *pList);
void EmitPropertyObjectName(CXCompileSession *pSession, CXPathComponentList *pList);
void EmitPropertyCall(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags);
void EmitPropertyCallForWrite(CXCompileSession *pSession, CXPathComponentList *pList);

/* ---- Shared with the final forms ---------------------------------------------------------- */

/* The step's name, or the empty text. */
const WCHAR *StepName(const STPathComponent *pStep);
/* Frame distance of a loop-owned symbol: the session's depth less the symbol's recorded depth
 * (its head word) less 1. */
DWORD FrameDistance(const CXCompileSession *pSession, const void *pTarget);
/* The typed load of a local variable: the opcode by its type code (50 under variable flag 2). */
BYTE TypedLoadOpcode(CXCompileSession *pSession, unsigned nTypeCode);
/* The local index of the step's variable (0 without one).  Inline, with the next one: every
 * read or write of a local asks them. */
inline WORD LocalIndexOf(const STPathComponent *pStep)
{
    const auto *pSymbol = pStep ? static_cast<const CXVariableSymbol *>(pStep->pTarget) : nullptr;
    return pSymbol ? WORD(pSymbol->nIndex) : 0;
}
/* The variable's flags byte has flag 2 (untyped access). */
inline bool bUntypedLocal(const STPathComponent *pStep)
{
    const auto *pSymbol = pStep ? static_cast<const CXVariableSymbol *>(pStep->pTarget) : nullptr;
    return pSymbol && (pSymbol->bMode & 2);
}
/* Writes the distance from the placeholder a local variable left for this step (its nMark) to
 * the current end of code; nothing when the step before is not a local variable. */
void PatchLocalPlaceholder(CXPathComponentList *pList);
/* The member words the indexed-member instructions carry: its number (the low half of its
 * word) and its entry word. */
WORD MemberNumber(const void *pMember);
DWORD MemberEntryWord(const void *pMember);

#endif /* KP_COMPILER_PATHEMISSION_H */
