/*
 * The value classes by type code, as the files that build them share them.
 *
 * Every class table starts as a copy of the base behaviour (MakeBaseOps) and overrides what its
 * type does differently; the families live in VmValueNumeric.cpp, VmValueText.cpp and
 * VmValueObjects.cpp, the core build's lookup by type code in VmValueClasses.cpp.  The extended
 * build (support/ext) reuses these tables and replaces the few that behave differently there.
 */
#ifndef KP_VMVALUECLASSES_H
#define KP_VMVALUECLASSES_H

#include "VmValue.h"

/* The base behaviour of the 27 operations (what an untyped value answers; the forwarding
 * defaults every class starts from). */
STVmValueOps MakeBaseOps();

/* The base table of the set in force (every Destroy resets a value to it). */
inline const STVmValueOps *pVmBaseOps()
{
    return gpVmValueClasses->pBase;
}

/* CopyTo as most classes run it: the target becomes this type, is set from this value's
 * native form (the payload's address, or the pointer the payload holds) and takes its flags. */
int VmCopyByPayload(CXVmValue *pValue, CXVmValue *pTarget);
int VmCopyByPointer(CXVmValue *pValue, CXVmValue *pTarget);
/* Destroy of a class that owns nothing. */
int VmDestroyPlain(CXVmValue *pValue, int nOne);

/* Gives a freshly typed value its type's empty form. */
void VmSetEmptyPayload(CXVmValue *pValue, unsigned nCode);

/* Tables of the core build, by family. */
const STVmValueOps *pVmNumericClass(unsigned nCode);   /* 1 to 12, 14 */
const STVmValueOps *pVmTextClass(unsigned nCode);      /* 16 to 19, 24, 25, 28, 81, 110, 128, 129 */
const STVmValueOps *pVmObjectClass(unsigned nCode);    /* 13, 26, 27, 29, 30, 50, 65, 83, 108, 111 */

/* The signed 64-bit class's increment rule, for the build that changes it. */
const STVmValueOps &VmInt64Ops();

/* The one implementation of the two 8-byte classes 26 and 27. */
const STVmValueOps &VmPairOps();

/* The owned-text view of a table, or null for other classes. */
const STVmOwnedTextOps *pVmOwnedTextOps(const CXVmValue *pValue);

/* The memory proxy kept by the conversion binding (VmCalc.cpp): type 13's objects. */
extern IXMemoryProxy *gpVmMemoryProxy;

#endif /* KP_VMVALUECLASSES_H */
