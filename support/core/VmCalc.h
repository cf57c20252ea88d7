/*
 * Value conversion and calculation through the virtual machine.
 *
 * A library does not convert or compare values itself: the machine's conversion entry and its
 * 24 operator entries know every type.  Binding looks them up by name in the machine's module;
 * each library exports the binding under the machine's names as a one-line function:
 *
 *     KP_EXPORT BOOL bInitVRConvFromVM(HMODULE h, int v, int m) { return bBindVmConversion(h, v, m, TRUE); }
 *     KP_EXPORT BOOL bInitVRCalcFromVM(HMODULE h, int v, int m) { return bBindVmCalculation(h, v, m); }
 *
 * The online-services and bar-code libraries keep no memory proxy (bWithMemoryProxy FALSE);
 * the extended build binds through its own form (VmValueExt.h).  The calculation wrappers apply
 * one operator to two values and store the result in a third.
 */
#ifndef KP_VMCALC_H
#define KP_VMCALC_H

#include "VmValue.h"

/* What the conversion binding keeps (process-wide). */
struct STVmConversionState {
    PFN_VMCONVERT pfnConvert;
    PFN_VMFINCONVERT pfnFinish;
    HMODULE hVM;
    int nVersion;
    int nMinVersion;
};
extern STVmConversionState gVmConversion;

/* The 24 operator entries, in the order they are looked up. */
enum : int { VMCALC_ENTRY_COUNT = 24 };
extern const char *const gapszVmCalcEntries[VMCALC_ENTRY_COUNT];

struct STVmCalculationState {
    void *apfnEntry[VMCALC_ENTRY_COUNT];
    HMODULE hVM;
    int nVersion;
    int nMinVersion;
};
extern STVmCalculationState gVmCalculation;

/* Positions in gapszVmCalcEntries.  The compiler calls the result-type entries, the
 * comparability entry, the text comparisons, logical NOT and negation directly, through the
 * forms vmvalue.h declares for them (PFN_VMRESULTTYPE, PFN_VMCANCOMPARE, PFN_VMCOMPARE,
 * PFN_VMLOGICALNOT, PFN_VMNEGATE); the wrappers below use the rest. */
enum : int {
    VMCALC_CAN_COMPARE = 0,
    VMCALC_TYPE_ADD = 1,
    VMCALC_TYPE_SUBTRACT = 2,
    VMCALC_TYPE_MULTIPLY = 3,
    VMCALC_TYPE_DIVIDE = 4,
    VMCALC_TYPE_MODULO = 5,
    VMCALC_COMPARAISON = 6,
    VMCALC_EGALITE = 7,
    VMCALC_SUPERIEUR = 8,
    VMCALC_INFERIEUR = 9,
    VMCALC_PRESQUE_EGAL = 10,
    VMCALC_SOUPLE_EGAL = 11,
    VMCALC_COMMENCE_PAR = 12,
    VMCALC_COMMENCE_PAR_SOUPLE = 13,
    VMCALC_COMMENCE_PAR_TRES_SOUPLE = 14,
    VMCALC_ET = 15,
    VMCALC_OU = 16,
    VMCALC_NON = 17,
    VMCALC_NEGATION = 18,
    VMCALC_ADDITION = 19,
    VMCALC_SOUSTRACTION = 20,
    VMCALC_MULTIPLICATION = 21,
    VMCALC_DIVISION = 22,
    VMCALC_MODULO = 23,
};

/* A bound entry in its declared form (null when unbound). */
template <typename PFN> inline PFN VmCalcEntry(int nEntry)
{
    return reinterpret_cast<PFN>(gVmCalculation.apfnEntry[nEntry]);
}

/* Version 2 or above, minimum 2 or below; both conversion entries, then (bWithMemoryProxy) the
 * memory proxy of the module's own pQueryProxy, which must exist.  1 when bound. */
BOOL bBindVmConversion(HMODULE hVM, int nVersion, int nMinVersion, BOOL bWithMemoryProxy);
/* The same version test, then the 24 entries in order: 0 at the first one missing (those found
 * before it stay kept). */
BOOL bBindVmCalculation(HMODULE hVM, int nVersion, int nMinVersion);
/* Forgets every binding (library end, tests). */
void UnbindVmConversion();

/* Arithmetic: the machine's result in pResult; NULL operands give a NULL result. */
int nCalcAdd(CXVmValue *pA, CXVmValue *pB, CXVmValue *pResult, int nOption);
int nCalcSubtract(CXVmValue *pA, CXVmValue *pB, CXVmValue *pResult, int nOption);
int nCalcMultiply(CXVmValue *pA, CXVmValue *pB, CXVmValue *pResult, int nOption);
int nCalcDivide(CXVmValue *pA, CXVmValue *pB, CXVmValue *pResult, int nOption);
int nCalcModulo(CXVmValue *pA, CXVmValue *pB, CXVmValue *pResult, int nOption);
/* Comparison and logic: a boolean result; a NULL operand answers 103 and leaves it alone. */
int nCalcEqual(CXVmValue *pA, CXVmValue *pB, CXVmValue *pResult, int nOption);
int nCalcNotEqual(CXVmValue *pA, CXVmValue *pB, CXVmValue *pResult, int nOption);
int nCalcGreater(CXVmValue *pA, CXVmValue *pB, CXVmValue *pResult, int nOption);
int nCalcGreaterOrEqual(CXVmValue *pA, CXVmValue *pB, CXVmValue *pResult, int nOption);
int nCalcLess(CXVmValue *pA, CXVmValue *pB, CXVmValue *pResult, int nOption);
int nCalcLessOrEqual(CXVmValue *pA, CXVmValue *pB, CXVmValue *pResult, int nOption);
int nCalcEqualRaw(CXVmValue *pA, CXVmValue *pB, int *pnAnswer);
int nCalcAnd(CXVmValue *pA, CXVmValue *pB, CXVmValue *pResult, int nOption);
int nCalcOr(CXVmValue *pA, CXVmValue *pB, CXVmValue *pResult, int nOption);

#endif /* KP_VMCALC_H */
