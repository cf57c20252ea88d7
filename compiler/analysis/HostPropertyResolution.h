/*
 * The host-property case of path analysis (node 304): whether a candidate takes a property of
 * the running program, and as what.  A property answers per family (value families by the
 * step's type, type families, the fixed families of some steps); its descriptor says whether
 * it serves the family, whether it reads and writes, its number and type.  A step the machine
 * resolves at run time takes any property late-bound, carrying the property itself (its value
 * table).  Every refusal is the result's pending message (704, 705, 706, 702; 701 when
 * written) unless said otherwise.
 */
#ifndef KP_COMPILER_HOSTPROPERTYRESOLUTION_H
#define KP_COMPILER_HOSTPROPERTYRESOLUTION_H

#include "analysis/ResolutionResult.h"

#include "vmtree.h"

class CXCompileSession;
class IXHostProperty;

enum : int {
    PC_PROPERTY_VALUE = 123,  /* value families 8 and 9: the step itself carries the number */
    PC_LATE_PROPERTY_ON_LATE = 152,
};

/* 1 when the candidate takes the property (the caller keeps it), else 0. */
int ResolveHostProperty(CXCompileSession *pSession, CXPathComponentList *pList, IXHostProperty *pProperty,
                        CXResolutionResult *pResult, const CLeaf *pPosition);

#endif /* KP_COMPILER_HOSTPROPERTYRESOLUTION_H */
