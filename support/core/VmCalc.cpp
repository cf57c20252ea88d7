/*
 * Binding of the machine's conversion and operator entries, the calculation wrappers and the
 * in-place conversion to an integer (see VmCalc.h).
 *
 * Results of 100 and above are the machine's own codes and pass through unchanged; an entry
 * that was never bound answers 102, so a library that runs before its binding fails cleanly
 * instead of calling through a null pointer.
 */
#include "VmCalc.h"

#include "VmValueClasses.h"

#include <cstring>

// Looks the machine's conversion and operator entries up by name, keeps them in process-wide
// state, and calls them on values. Binding comes first: until it has run, the calls below find
// null entries and return an error code. Each calculation wrapper picks an index into the entry
// table and goes through one of two shared helpers, which pass raw payloads and type words to the
// machine and store its answer through CXVmValue's own setters. The in-place integer conversion
// uses the separate conversion state in the same way.
STVmConversionState gVmConversion = {};
STVmCalculationState gVmCalculation = {};
IXMemoryProxy *gpVmMemoryProxy = nullptr;

/* Lookup order of the operator entries. */
const char *const gapszVmCalcEntries[VMCALC_ENTRY_COUNT] = {
    "bCanCompareEx",   "wAjouteEx",       "wSoustraitEx",         "wMultiplieEx",
    "wDiviseEx",       "wModuloEx",       "nComparaisonEx",       "nEgaliteEx",
    "nSuperieurEx",    "nInferieurEx",    "nPresqueEgalEx",       "nSoupleEgalEx",
    "nCommencePar",    "nCommenceParSoupleEx", "nCommenceParTresSoupleEx", "nETLogiqueEx",
    "nOULogiqueEx",    "nNONLogiqueEx",   "nNegationEx",          "nAdditionEx",
    "nSoustractionEx", "nMultiplicationEx", "nDivisionEx",        "nModuloEx",
};

namespace {

// Both ends of the range are tested: version 3 with minimum 1 passes, version 1 fails the first
// test, and version 3 with minimum 3 fails the second.
bool VersionAccepted(int nVersion, int nMinVersion)
{
    return nVersion >= 2 && nMinVersion <= 2;
}

} // namespace

BOOL bBindVmConversion(HMODULE hVM, int nVersion, int nMinVersion, BOOL bWithMemoryProxy)
{
    if (!VersionAccepted(nVersion, nMinVersion))
        return FALSE;
    auto pfnConvert = reinterpret_cast<PFN_VMCONVERT>(GetProcAddressA(hVM, "nConversionDepassementExt"));
    if (!pfnConvert)
        return FALSE;
    auto pfnFinish = reinterpret_cast<PFN_VMFINCONVERT>(GetProcAddressA(hVM, "FinConversion"));
    if (!pfnFinish)
        return FALSE;
    // Stored only once both entries are found, so a missing one leaves the earlier binding
    // untouched. The proxy lookup comes later, so a FALSE from there leaves these entries in
    // place.
    gVmConversion = {pfnConvert, pfnFinish, hVM, nVersion, nMinVersion};
    if (!bWithMemoryProxy)
        return TRUE;
    auto pfnQuery = reinterpret_cast<PFN_QUERYPROXY>(GetProcAddressA(hVM, "pQueryProxy"));
    if (!pfnQuery)
        return FALSE;
    // SetType and SetPayload use this proxy to allocate and release the payloads of
    // VMTYPE_VMOBJECT values.
    gpVmMemoryProxy = static_cast<IXMemoryProxy *>(pfnQuery(PROXY_MEMORY));
    return TRUE;
}

BOOL bBindVmCalculation(HMODULE hVM, int nVersion, int nMinVersion)
{
    if (!VersionAccepted(nVersion, nMinVersion))
        return FALSE;
    // The loop index is also the VMCALC_ position, so the name table and that enum must keep the
    // same order.
    for (int i = 0; i < VMCALC_ENTRY_COUNT; ++i) {
        void *pfn = reinterpret_cast<void *>(GetProcAddressA(hVM, gapszVmCalcEntries[i]));
        if (!pfn)
            return FALSE;
        gVmCalculation.apfnEntry[i] = pfn;
    }
    gVmCalculation.hVM = hVM;
    gVmCalculation.nVersion = nVersion;
    gVmCalculation.nMinVersion = nMinVersion;
    return TRUE;
}

void UnbindVmConversion()
{
    gVmConversion = {};
    gVmCalculation = {};
    // Without the proxy, SetPayload only clears the pointer of a VMTYPE_VMOBJECT value and
    // releases nothing.
    gpVmMemoryProxy = nullptr;
}

/* ---- Calculation wrappers ---------------------------------------------------------------- */

namespace {

bool IsNull(const CXVmValue *v)
{
    return (v->wType & VMTYPE_NULL) != 0;
}

int Arithmetic(int nEntry, CXVmValue *a, CXVmValue *b, CXVmValue *pResult, int nOption)
{
    auto pfn = reinterpret_cast<PFN_VMARITHMETIC>(gVmCalculation.apfnEntry[nEntry]);
    if (!pfn)
        return VMERR_NOT_AVAILABLE;
    // The entry writes into a local buffer, so a code of 100 or above leaves pResult as it was.
    BYTE abResult[VMVALUE_PAYLOAD_SIZE] = {0};
    WORD wResultType = 0;
    int n = pfn(a->abPayload, a->nCode(), b->abPayload, b->nCode(), abResult, &wResultType, nOption, 0);
    if (n >= 100)
        return n;
    CXVmValue::SetPayload(pResult, wResultType, abResult);
    // The flag is added last because SetType, called by SetPayload, masks flags off the type it
    // installs.
    if (IsNull(a) || IsNull(b))
        pResult->wType = static_cast<WORD>(pResult->wType | VMTYPE_NULL);
    return n;
}

// Unlike Arithmetic, refuses NULL operands before calling the machine, and passes the whole type
// word rather than the bare code.
int Compare(int nEntry, CXVmValue *a, CXVmValue *b, CXVmValue *pResult, int nOption, bool bNegate)
{
    if (IsNull(a) || IsNull(b))
        return VMERR_NULL_OPERAND;
    auto pfn = reinterpret_cast<PFN_VMCOMPARE>(gVmCalculation.apfnEntry[nEntry]);
    if (!pfn)
        return VMERR_NOT_AVAILABLE;
    int nAnswer = 0;
    int n = pfn(a->abPayload, a->wType, b->abPayload, b->wType, &nAnswer, nOption, 0);
    // Negation turns zero into 1 and any other answer into 0.
    CXVmValue::SetBoolean(pResult, bNegate ? !nAnswer : nAnswer);
    return n;
}

} // namespace

int nCalcAdd(CXVmValue *a, CXVmValue *b, CXVmValue *r, int o) { return Arithmetic(VMCALC_ADDITION, a, b, r, o); }
int nCalcSubtract(CXVmValue *a, CXVmValue *b, CXVmValue *r, int o) { return Arithmetic(VMCALC_SOUSTRACTION, a, b, r, o); }
int nCalcMultiply(CXVmValue *a, CXVmValue *b, CXVmValue *r, int o) { return Arithmetic(VMCALC_MULTIPLICATION, a, b, r, o); }
int nCalcDivide(CXVmValue *a, CXVmValue *b, CXVmValue *r, int o) { return Arithmetic(VMCALC_DIVISION, a, b, r, o); }
int nCalcModulo(CXVmValue *a, CXVmValue *b, CXVmValue *r, int o) { return Arithmetic(VMCALC_MODULO, a, b, r, o); }

int nCalcEqual(CXVmValue *a, CXVmValue *b, CXVmValue *r, int o) { return Compare(VMCALC_EGALITE, a, b, r, o, false); }
int nCalcNotEqual(CXVmValue *a, CXVmValue *b, CXVmValue *r, int o) { return Compare(VMCALC_EGALITE, a, b, r, o, true); }
int nCalcGreater(CXVmValue *a, CXVmValue *b, CXVmValue *r, int o) { return Compare(VMCALC_SUPERIEUR, a, b, r, o, false); }
// There is no entry for this operator, so "less than" is asked and inverted: for 3 and 5 an answer
// of 1 becomes 0.
int nCalcGreaterOrEqual(CXVmValue *a, CXVmValue *b, CXVmValue *r, int o) { return Compare(VMCALC_INFERIEUR, a, b, r, o, true); }
int nCalcLess(CXVmValue *a, CXVmValue *b, CXVmValue *r, int o) { return Compare(VMCALC_INFERIEUR, a, b, r, o, false); }
int nCalcLessOrEqual(CXVmValue *a, CXVmValue *b, CXVmValue *r, int o) { return Compare(VMCALC_SUPERIEUR, a, b, r, o, true); }
int nCalcAnd(CXVmValue *a, CXVmValue *b, CXVmValue *r, int o) { return Compare(VMCALC_ET, a, b, r, o, false); }
int nCalcOr(CXVmValue *a, CXVmValue *b, CXVmValue *r, int o) { return Compare(VMCALC_OU, a, b, r, o, false); }

// Hands back the machine's answer as it stands, without building a boolean value; on the two early
// returns *pnAnswer is not written.
int nCalcEqualRaw(CXVmValue *a, CXVmValue *b, int *pnAnswer)
{
    if (IsNull(a) || IsNull(b))
        return VMERR_NULL_OPERAND;
    auto pfn = reinterpret_cast<PFN_VMCOMPARE>(gVmCalculation.apfnEntry[VMCALC_EGALITE]);
    if (!pfn)
        return VMERR_NOT_AVAILABLE;
    return pfn(a->abPayload, a->wType, b->abPayload, b->wType, pnAnswer, 0, 0);
}

/* ---- In-place conversion to an integer --------------------------------------------------- */

int CXVmValue::ConvertToInteger(CXVmValue *v)
{
    // Compares the code without flags, so an integer flagged NULL also returns here, unchanged.
    if (v->nCode() == VMTYPE_INT32)
        return 0;
    if (!gVmConversion.pfnConvert)
        return VMERR_NOT_AVAILABLE;
    // Converting into a temporary keeps the source payload intact if the machine refuses.
    BYTE abTemp[VMVALUE_PAYLOAD_SIZE] = {0};
    int n = gVmConversion.pfnConvert(v->abPayload, v->nCode(), abTemp, VMTYPE_INT32, 3, 0);
    if (n >= 100)
        return n;
    // Saved now because SetType overwrites the type word.
    WORD wFlags = static_cast<WORD>(v->wType & (VMTYPE_NULL | VMTYPE_FLAG400));
    SetType(v, VMTYPE_INT32, 0);
    v->pOps->SetFromNative(v, abTemp);
    v->wType = static_cast<WORD>((v->wType & ~(VMTYPE_NULL | VMTYPE_FLAG400)) | wFlags);
    // Called after SetFromNative has read the buffer, and only when the conversion succeeded.
    gVmConversion.pfnFinish(abTemp, VMTYPE_INT32);
    return n;
}
