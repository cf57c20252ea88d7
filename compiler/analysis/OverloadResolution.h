/*
 * Overload resolution and the conversion rules it scores with.
 *
 * A routine of the host's library (a built-in function, the method of a framework class) may
 * have several syntaxes.  When a call of one has arguments, ResolveOverload types every
 * argument, scores each syntax by the conversions its parameters would need, chooses one and
 * rewrites the call's step into a kind-14 step that names the chosen syntax (nValue, 255 when
 * the choice is ambiguous or forced) and carries the result type.  While an argument is typed,
 * the parameter kinds tell name resolution what the argument is expected to name (the session's
 * expected-argument context, four words).
 *
 * Conversion classes (ConversionRule, ConversionClass):
 *   0 the argument cannot be passed: the syntax is dropped
 *   1 it fits as it stands, or through a free conversion
 *   2 a conversion counted first (the count that decides)
 *   3 a conversion counted second (the tie-break)
 *   6 a conversion involving the undetermined type 50, counted like 2
 *
 * A parameter type word (STHostSyntax::pdwTypes): bits 0-7 the parameter kind, 8-15 flags,
 * 16-31 a sub-identifier (the interface of kind 124, the variant of kind 132).
 */
#ifndef KP_COMPILER_OVERLOADRESOLUTION_H
#define KP_COMPILER_OVERLOADRESOLUTION_H

#include "session/TypeDesc.h"

#include "vmtree.h"
#include "windows.h"

class CXCompileSession;
class CXPathComponentList;
class CXResolutionResult;
struct STHostFunctionDesc;

enum : DWORD {
    PARAM_FLAG_EXTRA_CONVERSION = 0x8000, /* the argument counts as simple (rule 13) */
    PARAM_FLAG_REFUSES_MARKED = 0x200,    /* refuses the host constants marked as null constants */
};

enum : int {
    CONVERSION_NONE = 0,
    CONVERSION_FREE = 1,
    CONVERSION_FIRST = 2,
    CONVERSION_SECOND = 3,
    CONVERSION_UNDETERMINED = 6,
};

/* The session's expected-argument context words (CXCompileSession::ExpectedArgumentContext). */
enum : int {
    ARG_CONTEXT_KIND = 0,
    ARG_CONTEXT_SUBKIND = 1,
    ARG_CONTEXT_TEXT = 2,  /* a text the session does not own (a step's name), or null */
    ARG_CONTEXT_LIST = 3,  /* a candidate list the session does not own, or null */
};

/* Score of one syntax during one resolution. */
struct STPrototypeScore {
    BYTE bActive;
    int nFirst;   /* conversions of class 2 and 6 */
    int nSecond;  /* conversions of class 3 */
};

/* How well an argument fits a parameter.  dwFull: the parameter's whole type word; dwParam: its
 * kind normalised by the string mode's map (MapParamType), flags byte kept; wArg: the argument's
 * type kind (flag 0x100 ignored); nArgKind: its component kind as typing reports it.  Pure. */
int ConversionRule(DWORD dwFull, DWORD dwParam, WORD wArg, int nArgKind, BOOL bAnsiMode, int nTargetClass);

/* ConversionRule behind the object parameters (124, 111, 133) and the host-class arguments,
 * which need the session (host class descriptors, the string mode, the target class). */
int ConversionClass(CXCompileSession *pSession, BYTE bFamily, DWORD dwParamType, const CXTypeDesc *pArgType,
                    int nArgKind);

/* Fills an empty descriptor from a syntax's type word (the map's kind with the flags byte);
 * host-class kinds are completed by the host's class descriptor (session slot 37).  A
 * descriptor that already has a kind is left alone. */
void NormaliseTypeCode(CXCompileSession *pSession, CXTypeDesc *pDesc, DWORD dwType, BOOL bAnsiMode, BYTE bFamily);

/* After the last argument: drops the syntaxes that need more arguments, then chooses among the
 * active ones with the fewest first-count conversions, the second count breaking ties.  *pnBest
 * is the chosen syntax (255 when two tie), *pnIndex the first one chosen; the result
 * descriptor receives the chosen syntax's result type unless bKeepResult.  1 when some syntax
 * remained. */
int ChooseBestPrototype(CXCompileSession *pSession, const STHostFunctionDesc *pSet, STPrototypeScore *pScores,
                        int nArguments, int *pnBest, int *pnIndex, CXTypeDesc *pResult, BOOL bAnsiMode,
                        BOOL bKeepResult);

/* Sets the session's expected-argument context for argument n from the first active syntax
 * whose parameter n has a kind of the context table; drops the syntaxes too short for it
 * (unless they accept further arguments). */
void SetArgumentContext(CXCompileSession *pSession, const STHostFunctionDesc *pSet, int nArgument,
                        STPrototypeScore *pScores, int nPreviousKind, CXPathComponentList *pPreviousList);

/* The candidate list of the element of a one-element path (a path whose body is a path
 * element) when it holds a step; else null. */
CXPathComponentList *ResolvedElementOfPath(CNod *pNode);

/* The list's current step becomes the kind, changed, called (flag 2) unless written, with the
 * argument list's first cell as its operand.  Answers 1. */
int SetCurrentComponentKind(CXResolutionResult *pResult, CXPathComponentList *pList, CNod *pArguments, int nKind);

/* Resolves the call whose step is the list's current one (a host routine, kind 13) against the
 * argument list node (its operand 1: the first cell of the argument chain).  1 when the step was
 * rewritten (resolved, ambiguous, or marked unresolved with its messages); 0 when no syntax
 * takes the arguments and no message explains why, the step left for the caller to report. */
int ResolveOverload(CXCompileSession *pSession, CXPathComponentList *pList, CNod *pArguments);

/* By sub-identifier of a kind-132 result: bit 0 set when a single-syntax routine returns its
 * first argument's type.  A sub-identifier past the table reads as 0. */
enum : DWORD { RESULT_FROM_FIRST_ARGUMENT_ENTRIES = 7 };
extern const DWORD gResultFromFirstArgument[RESULT_FROM_FIRST_ARGUMENT_ENTRIES];

#endif /* KP_COMPILER_OVERLOADRESOLUTION_H */
