/*
 * The provider's build of the value classes (see SyncValueClasses.h).
 */
#include "SyncValueClasses.h"

#include "VmValueClasses.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace {

/* ---- 32-bit integers from text ----------------------------------------------------------- */

/* Leading blanks, a sign, then decimal digits up to the first other character; no digit
 * gives 0.  The number is read in 32 bits, as the class stores it: a longer one wraps, as it
 * would in a 32-bit register, and never overflows a wider type. */
template <typename C>
int32_t ReadDecimalInteger(const C *p, size_t n)
{
    size_t i = 0;
    while (i < n && (p[i] == ' ' || p[i] == '\t'))
        ++i;
    bool bNegative = false;
    if (i < n && (p[i] == '-' || p[i] == '+')) {
        bNegative = p[i] == '-';
        ++i;
    }
    uint32_t u = 0;
    for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i)
        u = u * 10u + static_cast<uint32_t>(p[i] - '0');
    if (bNegative)
        u = 0u - u;
    return static_cast<int32_t>(u);
}

template <typename C>
size_t TextLength(const C *p, size_t nMax)
{
    size_t n = 0;
    while (p && n < nMax && p[n])
        ++n;
    return n;
}

template <typename C>
int SetInt32FromText(CXVmValue *v, const C *p, size_t n)
{
    int32_t nValue = p ? ReadDecimalInteger(p, n) : 0;
    return v->pOps->SetFromNative(v, &nValue);
}

int Int32SetFromAnsi(CXVmValue *v, const char *psz, DWORD cb)
{
    return SetInt32FromText(v, psz, TextLength(psz, cb));
}

int Int32SetFromAnsiZ(CXVmValue *v, const char *psz)
{
    return SetInt32FromText(v, psz, TextLength(psz, SIZE_MAX));
}

int Int32SetFromWide(CXVmValue *v, const WCHAR *psz, DWORD cch)
{
    return SetInt32FromText(v, psz, TextLength(psz, cch));
}

int Int32SetFromWideZ(CXVmValue *v, const WCHAR *psz)
{
    return SetInt32FromText(v, psz, TextLength(psz, SIZE_MAX));
}

const STVmValueOps *Int32FromText(unsigned nCode)
{
    STVmValueOps t = *gVmValueClassesCore.pfnClass(nCode);
    t.SetFromAnsi = Int32SetFromAnsi;
    t.SetFromAnsiZ = Int32SetFromAnsiZ;
    t.SetFromWide = Int32SetFromWide;
    t.SetFromWideZ = Int32SetFromWideZ;
    static STVmValueOps s[3];
    unsigned i = nCode == VMTYPE_UINT32 ? 0 : nCode == VMTYPE_INT32 ? 1 : 2;
    s[i] = t;
    return &s[i];
}

/* ---- Date and time texts across widths --------------------------------------------------- */

/* Copies at most N characters of a text of nMax (up to a NUL) into the payload as characters
 * of type D, a time (bTime) completed with '0' to N, then terminated.  8-bit characters are
 * the digits and separators of dates and times: they cross as their code unit. */
template <typename D, size_t N, bool bTime, typename S>
int SetDateText(CXVmValue *v, const S *p, size_t nMax)
{
    static_assert((N + 1) * sizeof(D) <= sizeof(v->abPayload), "the text fits the payload");
    D sz[N + 1];
    size_t i = 0;
    for (; p && i < N && i < nMax && p[i]; ++i)
        sz[i] = static_cast<D>(static_cast<std::make_unsigned_t<S>>(p[i]));
    if (bTime)
        for (; i < N; ++i)
            sz[i] = '0';
    sz[i] = 0;
    std::memcpy(v->abPayload, sz, (i + 1) * sizeof(D));
    return 0;
}

template <typename D, size_t N, bool bTime>
int DateSetFromAnsi(CXVmValue *v, const char *psz, DWORD cb)
{
    return SetDateText<D, N, bTime>(v, psz, cb);
}

template <typename D, size_t N, bool bTime>
int DateSetFromAnsiZ(CXVmValue *v, const char *psz)
{
    return SetDateText<D, N, bTime>(v, psz, SIZE_MAX);
}

template <typename D, size_t N, bool bTime>
int DateSetFromWide(CXVmValue *v, const WCHAR *psz, DWORD cch)
{
    return SetDateText<D, N, bTime>(v, psz, cch);
}

template <typename D, size_t N, bool bTime>
int DateSetFromWideZ(CXVmValue *v, const WCHAR *psz)
{
    return SetDateText<D, N, bTime>(v, psz, SIZE_MAX);
}

/* The class of 24 and 25 (D = WCHAR) takes 8-bit texts, 128 and 129 (D = char) UTF-16 ones. */
template <typename D, size_t N, bool bTime>
STVmValueOps DateAcrossWidths(unsigned nCode)
{
    STVmValueOps t = *gVmValueClassesCore.pfnClass(nCode);
    if (sizeof(D) == 2) {
        t.SetFromAnsi = DateSetFromAnsi<D, N, bTime>;
        t.SetFromAnsiZ = DateSetFromAnsiZ<D, N, bTime>;
    } else {
        t.SetFromWide = DateSetFromWide<D, N, bTime>;
        t.SetFromWideZ = DateSetFromWideZ<D, N, bTime>;
    }
    return t;
}

const STVmValueOps *SyncClass(unsigned nCode)
{
    static const STVmValueOps *const pUInt32 = Int32FromText(VMTYPE_UINT32);
    static const STVmValueOps *const pInt32 = Int32FromText(VMTYPE_INT32);
    static const STVmValueOps *const pNonNeg = Int32FromText(VMTYPE_UINT32_NONNEG);
    static const STVmValueOps sDate16 = DateAcrossWidths<WCHAR, 8, false>(VMTYPE_DATE);
    static const STVmValueOps sTime16 = DateAcrossWidths<WCHAR, 9, true>(VMTYPE_TIME);
    static const STVmValueOps sDate8 = DateAcrossWidths<char, 8, false>(VMTYPE_DATE8);
    static const STVmValueOps sTime8 = DateAcrossWidths<char, 9, true>(VMTYPE_TIME8);
    switch (nCode) {
    case VMTYPE_UINT32: return pUInt32;
    case VMTYPE_INT32: return pInt32;
    case VMTYPE_UINT32_NONNEG: return pNonNeg;
    case VMTYPE_DATE: return &sDate16;
    case VMTYPE_TIME: return &sTime16;
    case VMTYPE_DATE8: return &sDate8;
    case VMTYPE_TIME8: return &sTime8;
    default: return gVmValueClassesCore.pfnClass(nCode);
    }
}

} // namespace

const STVmValueClassSet gVmValueClassesSync = {gVmValueClassesCore.pBase, gVmValueClassesCore.cbBaseTable,
                                               SyncClass};

void SelectSyncValueBuild(bool bSync)
{
    gpVmValueClasses = bSync ? &gVmValueClassesSync : &gVmValueClassesCore;
}
