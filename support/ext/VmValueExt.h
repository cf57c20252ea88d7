/*
 * The extended build of the value operations: the value classes as the extended support
 * library carries them, its own conversion binding, and the readers, setters and in-place
 * conversion that the components use on CXVmValue records (declared with the record in
 * VmValue.h, defined in VmValueExt.cpp).
 *
 * The extended classes are the core ones except where that build behaves differently: the
 * signed 64-bit integer reports a result with its top bit set from Increment and Decrement,
 * the two 8-byte classes share one table, and the base table has no 28th operation.  A
 * library that carries this build selects it once at its start.
 */
#ifndef KP_VMVALUEEXT_H
#define KP_VMVALUEEXT_H

#include "VmCalc.h"
#include "VmValue.h"

extern const STVmValueClassSet gVmValueClassesExt;

/* Makes SetType install the extended build's tables (bExtended) or the core build's again. */
void SelectVmValueBuild(bool bExtended);

/* The handle record of GetStringHandle: the handle (no reference added), the type word and four
 * zero bytes. */
struct STVmStringHandle {
    void *pHandle;
    WORD wType;
    BYTE abZero[4];
};

/* The extended build's bInitVRConvFromVM: as bBindVmConversion, and the answer is whether the
 * machine's pQueryProxy gave a memory proxy. */
BOOL bBindVmConversionExt(HMODULE hVM, int nVersion, int nMinVersion);

/* Hands the kept binding to another library's "bInitVRConvFromVM" (module handle, version,
 * minimum version, the conversion state); 1 when it has none. */
BOOL bForwardConvInit(HMODULE hLibrary);
typedef BOOL (*PFN_FORWARDCONVINIT)(HMODULE hVM, int nVersion, int nMinVersion, STVmConversionState *pState);

#endif /* KP_VMVALUEEXT_H */
