/*
 * What a plain name means.  Path analysis resolves the first name of every path through the
 * session's resolution service, which adds every meaning of the name to the result as a
 * candidate of its own, in this order:
 *   1. a valid cached result for the key under the result's options (its local variables
 *      examined again for the current line);
 *   2. a special identifier (MoiMême, Null, ...): nothing else is tried and nothing cached;
 *   3. each meaning the host gives the name (ResolveHostElement);
 *   4. a local symbol in scope, moved in front of the host meanings;
 *   5. a class of the running program that the host context knows;
 *   6. anything found is cached;
 *   7. nothing found: a variable of that name out of scope here is message 318 at once (no
 *      candidate); otherwise the name is left to the machine (kind 79 for a statement in
 *      procedure mode, else 77), which the cache remembers of a name the name table holds no
 *      entry of, so that steps 2 to 5 are not asked again while the table keeps its entries.
 * Analysis never reports here (318 aside): a failure is the pending message of a candidate or
 * of the result, reported once by the path analysis.
 *
 * Host records carry one description per target platform (1 to 7) and a general one (entry
 * 0), which stands in for a missing entry and for a platform number outside 1-7.
 */
#ifndef KP_COMPILER_NAMERESOLUTION_H
#define KP_COMPILER_NAMERESOLUTION_H

#include "analysis/ResolutionResult.h"

#include "vmcompiler.h"

class CXCompileSession;
class CXIdentifierKey;
class CXNameKey;

/* Resolution flags: special identifiers are not looked up; the name is the whole path (nothing
 * follows it), so that a local met for the first time under the options and found within its
 * lines is cached as the list its lone occurrences share, that very list, the result marked
 * (bLoneLocalShared) for the analysis to hand it out as it is. */
enum : DWORD { RESOLVE_NO_SPECIAL = 0x1, RESOLVE_LONE_NAME = 0x100 };

int ResolveName(CXCompileSession *pSession, CXResolutionResult *pResult, CXIdentifierKey *pKey,
                const void *pPosition, DWORD dwFlags);
/* What ResolveName and the closing step give a plain name whose cached result its written text
 * found (FindIndexedResolution: a name the cache's index has never met is left to the full
 * lookup), when that is one meaning of one step that neither the re-examination of cached locals
 * nor the closing step changes (a local in scope, a constant, a late-bound name, ...): a new list
 * holding one reference, its one step (current) copied from the cache and placed at the
 * position; for a local within its lines, one more reference of the list the cache shares among
 * every occurrence (SharedLocalList: its position is zeros, and it must not be written; the
 * analysis takes that case itself before asking here).  Null for any other name, and when the
 * heap refuses: the full lookup answers those. */
CXPathComponentList *CachedPlainNameMeaning(CXCompileSession *pSession, const CXResolutionResult *pCached,
                                            BOOL bOptionA, BOOL bOptionB, const void *pPosition);
/* Asked, and forgotten, right after CachedPlainNameMeaning answered null: whether the name is a
 * cached local met outside its lines where no value of its name is visible, so that the lookup
 * and the closing step would leave no candidate and no message. */
bool bTakeNothingVisible();
/* Names qualified by node kinds 265 and 266, in the watch compile modes only: mode 2 one step
 * of kind 50, other modes a step of kind 68 and one of kind 49 (no position). */
int ResolveQualifiedName(CXCompileSession *pSession, CXResolutionResult *pResult, CXIdentifierKey *pKey,
                         DWORD dwMode, const void *pPosition);
/* One candidate per host meaning of the name (compile host operation 37). */
void ResolveHostElement(CXCompileSession *pSession, CXResolutionResult *pResult, const WCHAR *pszName,
                        const void *pPosition);

/* The host platform number of the session's target (1-7, or 0 when none). */
DWORD TargetPlatformNumber(const CXCompileSession *pSession);

/* A host constant's meaning: 1 and a kind (for kind 2 a new constant object, one reference
 * handed over, and the description) when the entry names a constant; else 0. */
int HostConstantMeaning(CXCompileSession *pSession, const STHostEntry *pEntry, CAny **ppValue, int *pnKind,
                        const STHostConstantDesc **ppDesc);

/* The one meaning of a key that the host's key lookup (operation 50) gives, first by priority:
 * function, function namespace, element, element namespace, constant, constant namespace. */
struct STHostMeaning {
    int nKind;
    const void *pTarget;                 /* the platform's description (13, 91) */
    const void *pRecord;                 /* the function, element or constant record */
    CAny *pValue;                        /* kind 2: one reference for the caller */
    const STHostConstantDesc *pConstant; /* kind 2: the description */
};
int LookupHostMeaning(CXCompileSession *pSession, CXNameKey *pKey, STHostMeaning *pMeaning);

/* The message that explains why a name was not resolved (one reference for the caller), or
 * null when none could be made: 132 for a type name, the removed function's own message, else
 * 301. */
IXCompileMessage *CheckElementAllowed(CXCompileSession *pSession, CXNameKey *pKey, const void *pPosition);

/* The closing step once the path is analysed: a lone host namespace becomes a late-bound name
 * (or carries the element check's message), namespaces beside other meanings go, and a host
 * function that cannot stand without arguments carries message 805. */
void CloseResolution(CXCompileSession *pSession, CXResolutionResult *pResult);

/* Whether some syntax of a host function can stand without an argument list (message 805
 * explains a function that cannot). */
bool bCallableWithoutArguments(const STHostFunctionDesc *pDesc);

/* A new message of severity 2 at the position with text inserts (one reference), or null. */
IXCompileMessage *NewAnalysisMessage(CXCompileSession *pSession, DWORD dwNumber, const void *pPosition, ...);

#endif /* KP_COMPILER_NAMERESOLUTION_H */
