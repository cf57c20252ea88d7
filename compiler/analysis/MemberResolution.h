/*
 * Members and qualified names of a path.  After the first name, a member element (a dot and a
 * name) and the two qualified forms are resolved by the cases below, run by path analysis in
 * this order over every candidate of the open cycle.  Each case looks at the kind of the
 * candidate's current step and at its static type and then extends the candidate, forks it
 * (one fork per meaning a class offers), rewrites it, or leaves it to die:
 *   1. ResolveHostNamespaceMember  "VR" followed by a name: the host's meaning of the name
 *   2. ResolveDottedHostName       a host namespace, a dot and a name: the joined name
 *   3. ResolveDynamicMember        members of values of dynamic or unknown type
 *   4. ResolveClassMember          instance and structure members (mode 0) and the qualified
 *                                  element over a colon name (mode 1)
 *   5. ResolveStaticMember         a class name, the scope operator and a member
 *   6. ResolveLateBoundMember      names the machine resolves at run time
 *   7. ResolveItemMember           members of call results
 * Classes and structures answer from their compiled units; host namespaces from the host's
 * tables.  A case never reports: a refusal is the result's pending message, or a message
 * attached to the candidate it concerns (a member that may not be read travels with its fork
 * and fails the path only when that fork is chosen).
 *
 * Positions are the four words of a leaf (first line, last line, first column, last column).
 * "At the dot" is the member's position with both columns one before its first column; "at
 * the scope operator" the two columns before it.
 */
#ifndef KP_COMPILER_MEMBERRESOLUTION_H
#define KP_COMPILER_MEMBERRESOLUTION_H

#include "analysis/ResolutionResult.h"

#include "vmtree.h"

class CXCompileSession;
class CXCompiledUnit;
class CXNameKey;
class IXCompileMessage;
struct STUnitMember;

/* Qualified-element mode of the class and static cases. */
enum : int {
    MEMBER_MODE_STEP = 0,
    MEMBER_MODE_QUALIFIED = 1,
};

/* The row of the platform messages a member of a unit is checked under. */
enum : DWORD { PLATFORM_KIND_MEMBER = 6 };

/* Step kinds of the member cases. */
enum : int {
    PC_LATE_MEMBER = 55,       /* a member the machine looks up by name */
    PC_INDEXED_MEMBER_OF = 56, /* an indexed element whose member follows */
    PC_UNIT_REFERENCE = 72,
    PC_UNIT_REFERENCE_REWRITABLE = 73,
    PC_UNIT_REFERENCE_PLAIN = 74,
    PC_OBJECT_STEP = 75,       /* the object a member is read from */
    PC_HOST_NAMESPACE_VR = 98,
};

void ResolveHostNamespaceMember(CXCompileSession *pSession, CXResolutionResult *pResult, const CLeaf *pMember);
void ResolveDottedHostName(CXCompileSession *pSession, CXResolutionResult *pResult, const CLeaf *pMember);
void ResolveDynamicMember(CXCompileSession *pSession, CXResolutionResult *pResult, CXNameKey *pKey,
                          const void *pPosition);
void ResolveClassMember(CXCompileSession *pSession, CXResolutionResult *pResult, CXNameKey *pKey,
                        const void *pPosition, int nMode);
void ResolveStaticMember(CXCompileSession *pSession, CXResolutionResult *pResult, CXNameKey *pKey,
                         const void *pScopePosition, const void *pMemberPosition, int nMode);
void ResolveLateBoundMember(CXCompileSession *pSession, CXResolutionResult *pResult, CXNameKey *pKey,
                            const void *pPosition);
void ResolveItemMember(CXCompileSession *pSession, CXResolutionResult *pResult, const CLeaf *pMember);

/* Appends the step of a unit member (or rewrites a current kind-73 step where the member's kind
 * allows), named after the member and targeting its record, pOperand its owning unit; nFlags 1
 * when bFlag is set.  The step, or null for a member kind that makes none (or when the heap
 * refused: the unit then fails). */
STPathComponent *AppendUnitMember(CXCompileSession *pSession, CXPathComponentList *pList, STUnitMember *pMember,
                                  BOOL bFlag, DWORD dwOffset);
/* A nested unit reached as a member: a step of kind 74, 72 or 73 (reference kind 0, 1, 2) on the
 * list (a new candidate when null); its kind, or 0 when the kind byte says the unit cannot be
 * reached from here (1029, or 1030 when reachable only from inside, as pending message). */
int AppendUnitReference(CXCompileSession *pSession, CXResolutionResult *pResult, CXPathComponentList *pList,
                        int nReferenceKind, BOOL bNeedsObject, CXCompiledUnit *pUnit, BYTE bKindByte,
                        const void *pPosition);
/* Null when the member may be read (written); otherwise message 708 (701 for writing) at the
 * position with the member's name, one reference for the caller. */
IXCompileMessage *CheckMemberAccess(CXCompileSession *pSession, BOOL bWriting, BYTE bMask, BYTE bReadAccess,
                                    BYTE bWriteAccess, STUnitMember *pMember, const void *pPosition);

/* The unit that a static type's payload describes: a structure's own unit, a host class's unit,
 * or null (no payload, a class known by name only, a kind without one). */
CXCompiledUnit *UnitOfType(const CXTypeDesc *pType);
/* The unit of a class instance named through the running program (kinds 72 and 137): the
 * element's payload is the host's own; the program knows the element's unit under the
 * element's name.  Other kinds as UnitOfType. */
CXCompiledUnit *UnitOfInstanceType(CXCompileSession *pSession, const CXTypeDesc *pType);

/* The platform check of an element, property or member (its kind and two availability words)
 * for the session's target: null when available, else the message (one reference). */
IXCompileMessage *PlatformCheckMessage(CXCompileSession *pSession, DWORD dwKind, const DWORD adwAvailability[2],
                                       const WCHAR *pszName, const void *pPosition);

#endif /* KP_COMPILER_MEMBERRESOLUTION_H */
