/*
 * Call and argument emission.  The path emitter hands every call step of a resolved path to
 * these emitters: they compile the argument list with per-parameter expression flags, write
 * the call opcode with its operands, and end each call with a 32-bit call-flags word that the
 * expression compiler may still revise (the session's last-call record).  Calls that the
 * program resolves by name when it runs refer to external-reference records kept here, one
 * per distinct target, which the unit writer puts into the unit's table.
 *
 * The routine descriptor of kinds 13 and 14 is the host's STHostFunctionDesc (vmcompiler.h):
 * routine number, family, overload count and the overload records with their parameter blocks.
 */
#ifndef KP_COMPILER_CALLEMISSION_H
#define KP_COMPILER_CALLEMISSION_H

#include "windows.h"

class CXCompileSession;
class CXPathComponentList;
struct CNod;
struct STHostFunctionDesc;
struct STPathComponent;

/* Reference classes of the external references made by numbers (properties read and written). */
enum : DWORD {
    EXTERNAL_CLASS_PROPERTY_READ = 0x1E0000,
    EXTERNAL_CLASS_PROPERTY_WRITE = 0x1F0000,
};

enum : DWORD { MSG_ARGUMENT_AFTER_INDEX_USE = 212 };

/* Expression flags of an argument for a parameter type word (low byte the parameter kind; the
 * high 16 bits the sub-type, read for kind 132).  Kinds and sub-types past the tables give 0. */
DWORD ArgumentFlagsByType(DWORD dwTypeWord);

/* Compiles the arguments of the chain (links: argument, next link) and answers how many were
 * compiled.  pdwDescriptors: the parameter type words (null: every argument by reference);
 * nDescriptors -1 never limits.  bByValue 0 adds the reference bit to every described
 * argument.  bEmitCount writes 163 and the count after them, unless an operand used the
 * argument index. */
WORD EmitArgumentList(CXCompileSession *pSession, CNod *pChain, const DWORD *pdwDescriptors, int nDescriptors,
                      BOOL bByValue, BOOL bEmitCount);
/* Opcode 11, then every argument of the chain by reference, then the count. */
WORD EmitCallWithArguments(CXCompileSession *pSession, CNod *pChain);
/* The arguments described on the side first (typed, up to 255 descriptors, not handed on),
 * then EmitCallWithArguments: the frame of a constructor or of a host function called by name. */
WORD EmitDescribedCallArguments(CXCompileSession *pSession, CNod *pChain);
/* The argument frame of a routine step (kind 14): opcode 11 and its arguments typed by the
 * chosen overload's parameters, then the count. */
WORD EmitRoutineArguments(CXCompileSession *pSession, CXPathComponentList *pList, CNod *pChain);

/* The call of a routine whose arguments are already on the stack (overload 255: not chosen). */
void EmitMethodCall(CXCompileSession *pSession, const STHostFunctionDesc *pRoutine, int nOverload, BOOL bDynamic,
                    DWORD dwFlags);
/* A routine step's whole call, the list's current step of kind 14: EmitRoutineArguments with
 * the step's argument chain, then EmitMethodCall as the step reads after them (its chosen
 * syntax, dynamic unless the path is written). */
void EmitHostCall(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags);
/* A routine step (kind 13) used without argument list: its overload without parameters. */
void EmitRoutineCall(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags);
/* Kind 19: a member reached by name when the program runs. */
void EmitNamedCall(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags);
/* Kind 89: a called item of an element. */
void EmitScopedNameCall(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags);
/* Kind 158: a method called on a value (only a by-name method emits anything). */
void EmitValueMethodCall(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags);
/* Kind 23: a class method of member flag 64. */
void EmitStaticMethodCall(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags);
/* Kinds 18 and 21: a class method called on an instance. */
void EmitInstanceMethodCall(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags);

/* Kinds 79, 81 and 147, the call of a routine the program finds by name when it runs (its
 * arguments already on the stack): opcode 90 with the external reference of the step's name in
 * the scope its kind asks for (147 a scope of its own), then the call-flags word. */
void EmitNamedExternalCall(CXCompileSession *pSession, const STPathComponent *pStep, DWORD dwFlags);

/* A late-bound call standing alone, the list's current step of kind 79 or 81 with its argument
 * chain: the frame EmitCallWithArguments writes, then EmitNamedExternalCall's call, in one
 * frame (the count and opcode 90 as one run, the reference and the call-flags word as another). */
void EmitLoneNamedExternalCall(CXCompileSession *pSession, CXPathComponentList *pList, CNod *pChain, DWORD dwFlags);

/* The call-flags word: marked tested (value | 4) under CEF_MARK_CALL_TESTED, else recorded as
 * the session's last call so that a later comparison with False can still mark it. */
void EmitCallFlags(CXCompileSession *pSession, DWORD dwValue, DWORD dwFlags);

/* The index of the external reference by numbers {0, class, number 1, number 2, texts}: an
 * equal record (texts not compared) is reused.  A record the heap refuses fails the unit and
 * answers 0, so the caller can still write its operand. */
DWORD FindOrAddExternalRef(CXCompileSession *pSession, DWORD dwNumber1, DWORD dwNumber2, DWORD dwClass,
                           const WCHAR *pszText1, const WCHAR *pszText2);
/* The index of the external reference by name {scope, FFFFFFFF x3, name}: the same scope and
 * name (case and accents ignored) share one record; a missing name matches nothing. */
DWORD FindOrAddExternalRefByName(CXCompileSession *pSession, DWORD dwScope, const WCHAR *pszName);

#endif /* KP_COMPILER_CALLEMISSION_H */
