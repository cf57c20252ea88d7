/*
 * The extended build of the value operations (see VmValueExt.h).
 *
 * Readers and setters work on the record through its class table, so they behave the same for
 * either build's classes; what goes through the machine (ConvertTo, the text readers' fallback)
 * uses the conversion binding that bBindVmConversionExt keeps.  MakeList copies the caller's
 * records, as SetFromData does: the list class's Destroy frees its array, so a list that only
 * borrowed the caller's array would free memory it does not own.
 */
#include "VmValueExt.h"

#include "Currency.h"
#include "SharedString.h"
#include "VmServices.h"
#include "VmValueClasses.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

/* ---- The extended class set -------------------------------------------------------------- */

namespace {

// Adds Delta in unsigned arithmetic, where overflow wraps instead of being undefined, and answers
// 1 when the result has its top bit set. From 0, a step of -1 stores -1 and answers 1; from -1, a
// step of +1 stores 0 and answers 0. The largest positive value plus one wraps to the smallest
// negative and also answers 1, so the answer tells the sign, not an overflow.
template <int Delta>
int StepInt64Signalled(CXVmValue *v)
{
    uint64_t u;
    std::memcpy(&u, v->abPayload, 8);
    u += static_cast<uint64_t>(static_cast<int64_t>(Delta));
    std::memcpy(v->abPayload, &u, 8);
    return (u >> 63) != 0;
}

const STVmValueOps kExtBase = MakeBaseOps();

// Copies the core table on the first call and replaces two entries in the copy, so the core
// build's own table stays as it is. The static keeps one address for the life of the program,
// which matters because records hold a pointer to their table.
const STVmValueOps &ExtInt64()
{
    static const STVmValueOps s = [] {
        STVmValueOps t = VmInt64Ops();
        t.Increment = StepInt64Signalled<1>;
        t.Decrement = StepInt64Signalled<-1>;
        return t;
    }();
    return s;
}

// Codes without a case here fall through to the core set, so a class added there is found by this
// build too.
const STVmValueOps *ExtClass(unsigned nCode)
{
    switch (nCode) {
    case VMTYPE_INT64:
        return &ExtInt64();
    case VMTYPE_PAIR26:
    case VMTYPE_PAIR27:
        return &VmPairOps();
    default:
        return gVmValueClassesCore.pfnClass(nCode);
    }
}

} // namespace

const STVmValueClassSet gVmValueClassesExt = {&kExtBase, sizeof(kExtBase), ExtClass};

// Changes the global pointer and nothing else: a record that already has its pOps keeps that table
// until it is typed again.
void SelectVmValueBuild(bool bExtended)
{
    gpVmValueClasses = bExtended ? &gVmValueClassesExt : &gVmValueClassesCore;
}

/* ---- Binding ----------------------------------------------------------------------------- */

BOOL bBindVmConversionExt(HMODULE hVM, int nVersion, int nMinVersion)
{
    if (!bBindVmConversion(hVM, nVersion, nMinVersion, FALSE))
        return FALSE;
    auto pfnQuery = reinterpret_cast<PFN_QUERYPROXY>(GetProcAddressA(hVM, "pQueryProxy"));
    if (!pfnQuery)
        return FALSE;
    gpVmMemoryProxy = static_cast<IXMemoryProxy *>(pfnQuery(PROXY_MEMORY));
    return gpVmMemoryProxy != nullptr;
}

// Must run after a successful binding, because it passes on whatever gVmConversion holds at that
// moment. The other library receives the address of this state, not a copy of it.
BOOL bForwardConvInit(HMODULE hLibrary)
{
    auto pfn = reinterpret_cast<PFN_FORWARDCONVINIT>(GetProcAddressA(hLibrary, "bInitVRConvFromVM"));
    if (!pfn)
        return TRUE;
    return pfn(gVmConversion.hVM, gVmConversion.nVersion, gVmConversion.nMinVersion, &gVmConversion);
}

/* ---- Setters ----------------------------------------------------------------------------- */

namespace {

// Views the payload bytes as the string handle stored in them. It checks no type, so the caller
// must know that the value is of a handle class.
CXSharedString &H(CXVmValue *v)
{
    return *reinterpret_cast<CXSharedString *>(v->abPayload);
}

void ClearFlags(CXVmValue *v)
{
    v->wType = static_cast<WORD>(v->wType & ~(VMTYPE_NULL | VMTYPE_FLAG400));
}

} // namespace

// The variable arguments must match nCode exactly. Integers narrower than int arrive as int and a
// float arrives as double, hence the narrowing into a local of the native width, whose address
// goes to the class. The 64-bit cases need a 64-bit argument, and VMTYPE_MEMORY takes a pointer
// followed by a DWORD size.
int CXVmValue::SetTypedValue(CXVmValue *v, unsigned nCode, ...)
{
    va_list ap;
    va_start(ap, nCode);
    // Typing comes first because the calls below go through v->pOps, which must already be the
    // table of the new class.
    SetType(v, nCode, 0);
    int n = 0;
    // The synonym is folded for the choice of argument only; the record was typed with the code as
    // given.
    switch (nCode == VMTYPE_INT32_SYNONYM ? static_cast<unsigned>(VMTYPE_INT32) : nCode) {
    case VMTYPE_BOOLEAN: case VMTYPE_UINT32: case VMTYPE_INT32: case VMTYPE_UINT32_NONNEG: {
        uint32_t x = static_cast<uint32_t>(va_arg(ap, int));
        n = v->pOps->SetFromNative(v, &x);
        break;
    }
    case VMTYPE_UINT8: case VMTYPE_INT8: case VMTYPE_CHAR8: {
        uint8_t x = static_cast<uint8_t>(va_arg(ap, int));
        n = v->pOps->SetFromNative(v, &x);
        break;
    }
    case VMTYPE_UINT16: case VMTYPE_INT16: case VMTYPE_CHAR16: {
        uint16_t x = static_cast<uint16_t>(va_arg(ap, int));
        n = v->pOps->SetFromNative(v, &x);
        break;
    }
    case VMTYPE_UINT64: case VMTYPE_INT64: {
        uint64_t x = va_arg(ap, uint64_t);
        n = v->pOps->SetFromNative(v, &x);
        break;
    }
    case VMTYPE_CURRENCY: {
        CXCurrency x = va_arg(ap, CXCurrency);
        n = v->pOps->SetFromNative(v, &x);
        break;
    }
    case VMTYPE_REAL4: {
        float x = static_cast<float>(va_arg(ap, double));
        n = v->pOps->SetFromNative(v, &x);
        break;
    }
    case VMTYPE_REAL8: {
        double x = va_arg(ap, double);
        n = v->pOps->SetFromNative(v, &x);
        break;
    }
    case VMTYPE_MEMORY: {
        const void *p = va_arg(ap, const void *);
        DWORD cb = va_arg(ap, DWORD);
        n = v->pOps->SetFromData(v, p, cb);
        break;
    }
    // Other classes take a pointer to their native form, passed on untouched.
    default:
        n = v->pOps->SetFromNative(v, va_arg(ap, const void *));
        break;
    }
    va_end(ap);
    // Runs whatever n is, so the null flag is gone even when the class reported an error.
    ClearFlags(v);
    return n;
}

int CXVmValue::SetType28(CXVmValue *v, const void *pHandle)
{
    return SetTypedValue(v, VMTYPE_BINARY, pHandle);
}

// A negative count is stored as an empty list instead of turning into a huge DWORD.
int CXVmValue::MakeList(CXVmValue *v, CXVmValue *pArray, int nCount)
{
    SetType(v, VMTYPE_LIST, 0);
    int n = v->pOps->SetFromData(v, pArray, nCount > 0 ? static_cast<DWORD>(nCount) : 0);
    ClearFlags(v);
    return n;
}

// Writes the payload without setting a type, so the record must already be a character value. A
// null pointer or zero length stores the NUL character; the memset clears the unit behind it, so
// "AB" leaves 'A' followed by a zero unit.
int CXVmValue::SetCharacter(CXVmValue *v, const WCHAR *pszText, int nLength)
{
    WCHAR wc = (pszText && nLength != 0) ? pszText[0] : 0;
    std::memcpy(v->abPayload, &wc, sizeof(wc));
    std::memset(v->abPayload + sizeof(wc), 0, sizeof(wc));
    return 0;
}

// Expects a record that already holds a text handle. With nothing to copy it answers 0 and leaves
// the present text; otherwise the space is reserved first, and a failed reservation skips the
// copy.
int CXVmValue::SetTextChars(CXVmValue *v, const WCHAR *pszText, int n)
{
    if (n <= 0 || !pszText)
        return 0;
    int nResult = H(v).Reserve(n);
    if (nResult == 0)
        nResult = H(v).CopyAt(pszText, n, 0);
    return nResult;
}

// The code page is the caller's if given, else the text service's answer when positive, else 1252.
// The record is retyped only at the end, so a failed conversion or allocation leaves the old value
// in place.
int CXVmValue::SetFromWideText(CXVmValue *v, const WCHAR *pszText, int n, const UINT *puCodePage)
{
    UINT uCodePage = 1252;
    if (puCodePage) {
        uCodePage = *puCodePage;
    } else if (IXTextService *pService = GetTextServices()) {
        int nAnswer = pService->nGetCodePageA(nullptr, 0);
        if (nAnswer > 0)
            uCodePage = static_cast<UINT>(nAnswer);
    }
    if (n < 0)
        n = pszText ? static_cast<int>(wcslen(pszText)) : 0;
    CXSharedString temp;
    int nResult = 0;
    if (n > 0) {
        // The first call measures and the second fills. With an explicit n the count has no
        // terminating NUL, which is why AssignAnsiN is given cb.
        int cb = WideCharToMultiByte(uCodePage, 0, pszText, n, nullptr, 0, nullptr, nullptr);
        if (cb <= 0)
            return VMERR_NOT_CONVERTIBLE;
        char *pBytes = static_cast<char *>(std::malloc(static_cast<size_t>(cb)));
        if (!pBytes)
            return VMERR_OUT_OF_MEMORY;
        WideCharToMultiByte(uCodePage, 0, pszText, n, pBytes, cb, nullptr, nullptr);
        nResult = temp.AssignAnsiN(pBytes, cb);
        std::free(pBytes);
    }
    // Results below 100 are not errors, here as in the conversions below.
    if (nResult < 100) {
        SetType(v, VMTYPE_TEXT8, 0);
        v->pOps->SetFromNative(v, &temp);
    }
    return nResult;
}

int CXVmValue::SetFromBuffer(CXVmValue *v, const void *pData, int nLength)
{
    if (nLength <= 0)
        return 0;
    const STVmOwnedTextOps *pOwned = pVmOwnedTextOps(v);
    if (!pOwned)
        return VMERR_NOT_AVAILABLE;
    return pOwned->CopyBuffer(v, pData, static_cast<DWORD>(nLength));
}

namespace {

// The whole type word is compared, so a binary value carrying a flag is refused, as is one whose
// length is not 8.
int BinaryToPair(CXVmValue *v, unsigned nCode)
{
    if (v->wType != VMTYPE_BINARY || H(v).cbLength() != 8)
        return VMERR_NO_CONVERSION;
    // The bytes are taken out before SetType, since the payload that leads to them is about to be
    // replaced.
    BYTE ab[8];
    std::memcpy(ab, H(v).pbGet(), 8);
    CXVmValue::SetType(v, nCode, 0);
    v->pOps->SetFromNative(v, ab);
    return 0;
}

} // namespace

int CXVmValue::BinaryToPair26(CXVmValue *v)
{
    return BinaryToPair(v, VMTYPE_PAIR26);
}

int CXVmValue::BinaryToPair27(CXVmValue *v)
{
    return BinaryToPair(v, VMTYPE_PAIR27);
}

/* ---- Readers ----------------------------------------------------------------------------- */

int CXVmValue::GetInt64(CXVmValue *v, int64_t *pnOut)
{
    *pnOut = 0;
    const BYTE *p = v->abPayload;
    switch (v->wType) {
    case VMTYPE_BOOLEAN: case VMTYPE_INT32: {
        int32_t x;
        std::memcpy(&x, p, 4);
        *pnOut = x;
        return 0;
    }
    case VMTYPE_UINT8: *pnOut = p[0]; return 0;
    case VMTYPE_UINT16: *pnOut = p[0] | (p[1] << 8); return 0;
    case VMTYPE_UINT32: {
        uint32_t x;
        std::memcpy(&x, p, 4);
        *pnOut = x;
        return 0;
    }
    case VMTYPE_UINT64: case VMTYPE_INT64: std::memcpy(pnOut, p, 8); return 0;
    case VMTYPE_INT8: *pnOut = static_cast<int8_t>(p[0]); return 0;
    case VMTYPE_INT16: *pnOut = static_cast<int16_t>(p[0] | (p[1] << 8)); return 0;
    default: return VMERR_NOT_CONVERTIBLE;
    }
}

int CXVmValue::GetDouble(CXVmValue *v, double *pdOut)
{
    *pdOut = 0.0;
    if (v->wType == VMTYPE_REAL4) {
        float f;
        std::memcpy(&f, v->abPayload, 4);
        *pdOut = f;
        return 0;
    }
    if (v->wType == VMTYPE_REAL8) {
        std::memcpy(pdOut, v->abPayload, 8);
        return 0;
    }
    return VMERR_NOT_CONVERTIBLE;
}

// The handle is valid only as long as the value keeps it. On an error pOut is not written, unlike
// the outputs of the numeric readers.
int CXVmValue::GetStringHandle(CXVmValue *v, STVmStringHandle *pOut)
{
    if (v->wType != VMTYPE_TEXT && v->wType != VMTYPE_TEXT8 && v->wType != VMTYPE_BINARY)
        return VMERR_NOT_CONVERTIBLE;
    pOut->pHandle = v->pvPayloadPointer();
    pOut->wType = v->wType;
    std::memset(pOut->abZero, 0, sizeof(pOut->abZero));
    return 0;
}

int CXVmValue::MakeTextUnique(CXVmValue *v)
{
    if (v->wType == VMTYPE_TEXT)
        return H(v).MakeUnique();
    if (v->wType == VMTYPE_TEXT8 && !H(v).bIsNull())
        return H(v).ReserveBytes(static_cast<int>(H(v).cbLength()));
    return 0;
}

namespace {

/* The value's text as a handle of the wanted type, through the machine when the value has no
 * text of its own. */
int TextHandle(CXVmValue *v, CXSharedString *pOut, int nOption, unsigned nWanted)
{
    if (v->wType == nWanted)
        return v->pOps->GetNative(v, pOut);
    if (nWanted == VMTYPE_TEXT) {
        const WCHAR *psz = nullptr;
        if (v->pOps->GetWideText(v, &psz) == 0)
            return pOut->AssignN(psz, -1);
    } else {
        const char *psz = nullptr;
        if (v->pOps->GetAnsiText(v, &psz) == 0)
            return pOut->AssignAnsiN(psz, -1);
    }
    if (!gVmConversion.pfnConvert)
        return VMERR_NOT_AVAILABLE;
    BYTE abTemp[VMVALUE_PAYLOAD_SIZE] = {0};
    int n = gVmConversion.pfnConvert(v->abPayload, v->nCode(), abTemp, static_cast<int>(nWanted), 0, nOption);
    if (n >= 100)
        return n;
    // The caller's handle takes the text before pfnFinish is given the temporary; the other order
    // would read a handle already finished with.
    pOut->Assign(*reinterpret_cast<CXSharedString *>(abTemp));
    gVmConversion.pfnFinish(abTemp, static_cast<int>(nWanted));
    return n;
}

} // namespace

int CXVmValue::GetText(CXVmValue *v, CXSharedString *pOut, int nOption)
{
    return TextHandle(v, pOut, nOption, VMTYPE_TEXT);
}

int CXVmValue::GetAnsiTextHandle(CXVmValue *v, CXSharedString *pOut, int nOption)
{
    return TextHandle(v, pOut, nOption, VMTYPE_TEXT8);
}

// May change the value itself: without 8-bit text of its own, v is converted in place and the
// pointer then refers to its new content. A null ppsz asks for the conversion alone, and a result
// from 1 to 99 is reported as 0.
int CXVmValue::GetAnsiTextConverted(CXVmValue *v, const char **ppsz, int nOption)
{
    const char *psz = nullptr;
    if (v->pOps->GetAnsiText(v, &psz) == 0) {
        if (ppsz)
            *ppsz = psz;
        return 0;
    }
    int n = ConvertTo(v, VMTYPE_TEXT8, nOption, 1);
    if (n >= 100)
        return n;
    if (ppsz)
        v->pOps->GetAnsiText(v, ppsz);
    return 0;
}

int CXVmValue::GetWideTextConverted(CXVmValue *v, const WCHAR **ppsz, int nOption)
{
    const WCHAR *psz = nullptr;
    if (v->pOps->GetWideText(v, &psz) == 0) {
        if (ppsz)
            *ppsz = psz;
        return 0;
    }
    int n = ConvertTo(v, VMTYPE_TEXT, nOption, 1);
    if (n >= 100)
        return n;
    if (ppsz)
        v->pOps->GetWideText(v, ppsz);
    return 0;
}

/* ---- Conversion in place ----------------------------------------------------------------- */

namespace {

/* Sets the value from a conversion's temporary: pointer-producing types hand over the
 * pointer, the others the temporary's address. */
void SetFromTemporary(CXVmValue *v, unsigned nCode, BYTE *pTemp)
{
    CXVmValue::SetType(v, nCode, 0);
    if (nCode == VMTYPE_VMOBJECT || nCode == VMTYPE_OWNED_TEXT8 || nCode == VMTYPE_OWNED_TEXT) {
        void *p;
        std::memcpy(&p, pTemp, sizeof(p));
        v->pOps->SetFromNative(v, p);
    } else {
        v->pOps->SetFromNative(v, pTemp);
    }
}

} // namespace

// An equal code returns at once, before the binding is checked, so that case works without the
// machine. The result goes to a temporary, so on an error this function has not changed v.
int CXVmValue::ConvertTo(CXVmValue *v, unsigned nCode, int nOption, int nFlags)
{
    if (v->nCode() == nCode)
        return 0;
    if (!gVmConversion.pfnConvert)
        return VMERR_NOT_AVAILABLE;
    BYTE abTemp[VMVALUE_PAYLOAD_SIZE] = {0};
    int n = gVmConversion.pfnConvert(v->abPayload, v->nCode(), abTemp, static_cast<int>(nCode), nFlags | 2, nOption);
    if (n >= 100)
        return n;
    // Saved now because SetFromTemporary types the record again and its old flags would be lost to
    // wCarryFlags.
    WORD wOld = v->wType;
    SetFromTemporary(v, nCode, abTemp);
    v->wType = wCarryFlags(v->wType, wOld);
    gVmConversion.pfnFinish(abTemp, static_cast<int>(nCode));
    return n;
}

// The source class keeps a pointer as its payload, so the pointer itself is copied into abSource,
// not the text. Unlike ConvertTo, no flags of the destination's earlier value are carried over.
int CXVmValue::ConvertWideText(CXVmValue *pDestination, const WCHAR *pszText, unsigned nType, int nOption)
{
    if (!gVmConversion.pfnConvert)
        return VMERR_NOT_AVAILABLE;
    BYTE abSource[VMVALUE_PAYLOAD_SIZE] = {0};
    std::memcpy(abSource, &pszText, sizeof(pszText));
    BYTE abTemp[VMVALUE_PAYLOAD_SIZE] = {0};
    int n = gVmConversion.pfnConvert(abSource, VMTYPE_OWNED_TEXT, abTemp, static_cast<int>(nType), 1, nOption);
    if (n >= 100)
        return n;
    SetFromTemporary(pDestination, nType, abTemp);
    gVmConversion.pfnFinish(abTemp, static_cast<int>(nType));
    return n;
}
