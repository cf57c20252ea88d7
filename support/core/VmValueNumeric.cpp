/*
 * The numeric value classes: boolean (1), the integers of every width (2 to 9, 14), currency
 * (10) and the two reals (11, 12).
 *
 * All of them keep their number at the start of the payload, read and written through memcpy
 * (the payload has no alignment guarantee).  They differ in width, in what IsNonNegative tests,
 * and in when Increment and Decrement report leaving the type's range: the stored value always
 * wraps (or rounds) and the answer is 1 exactly when the result left it.  The currency steps
 * by one with its own exact addition, so no digit is lost on the way.
 */
#include "VmValueClasses.h"

#include "Currency.h"

#include <cstdint>
#include <cstring>

namespace {

template <typename T>
T Get(const CXVmValue *v)
{
    T x;
    std::memcpy(&x, v->abPayload, sizeof(T));
    return x;
}

template <typename T>
void Put(CXVmValue *v, T x)
{
    std::memcpy(v->abPayload, &x, sizeof(T));
}

/* ---- Operations shared by every width ---------------------------------------------------- */

template <size_t N>
int GetSize(CXVmValue *, DWORD *pcb)
{
    *pcb = N;
    return 0;
}

int GetAddress(CXVmValue *v, void **ppv)
{
    *ppv = v->abPayload;
    return 0;
}

int GetPointer(CXVmValue *v, const void **ppv)
{
    *ppv = v->abPayload;
    return 0;
}

template <size_t N>
int CopyOut(CXVmValue *v, void *p)
{
    if (p)
        std::memcpy(p, v->abPayload, N);
    return 0;
}

template <size_t N>
int SetNative(CXVmValue *v, const void *p)
{
    if (p)
        std::memcpy(v->abPayload, p, N);
    else
        std::memset(v->abPayload, 0, N);
    return 0;
}

template <size_t N>
STVmValueOps MakeScalar()
{
    STVmValueOps t = MakeBaseOps();
    t.Destroy = VmDestroyPlain;
    t.CopyTo = VmCopyByPayload;
    t.GetNativeSize = GetSize<N>;
    t.GetNativeAddress = GetAddress;
    t.GetNative = CopyOut<N>;
    t.GetDataSize = GetSize<N>;
    t.GetDataPointer = GetPointer;
    t.GetData = CopyOut<N>;
    t.GetByteLength = GetSize<N>;
    t.GetBytes = CopyOut<N>;
    t.SetFromNative = SetNative<N>;
    return t;
}

/* ---- Increment and decrement ------------------------------------------------------------- */

/* Integers up to 32 bits: computed in 64 bits, the low bits stored. */
template <typename T, int64_t Lo, int64_t Hi, int Delta>
int StepSmall(CXVmValue *v)
{
    int64_t r = static_cast<int64_t>(Get<T>(v)) + Delta;
    Put<T>(v, static_cast<T>(r));
    return r < Lo || r > Hi;
}

/* The 64-bit integers wrap; the unsigned one reports a result with its top bit set. */
template <int Delta>
int StepUInt64(CXVmValue *v)
{
    uint64_t r = Get<uint64_t>(v) + static_cast<uint64_t>(static_cast<int64_t>(Delta));
    Put<uint64_t>(v, r);
    return (r >> 63) != 0;
}

template <int Delta>
int StepInt64Silent(CXVmValue *v)
{
    Put<uint64_t>(v, Get<uint64_t>(v) + static_cast<uint64_t>(static_cast<int64_t>(Delta)));
    return 0;
}

template <int Delta>
int StepReal4(CXVmValue *v)
{
    /* The sum in double precision decides: the float itself would saturate to infinity.  The
     * largest float counts as reached: a step from it answers 1 (adding 1 cannot move it). */
    double r = static_cast<double>(Get<float>(v)) + Delta;
    Put<float>(v, static_cast<float>(r));
    return r >= 3.4028234663852886e38 || r <= -3.4028234663852886e38;
}

template <int Delta>
int StepReal8(CXVmValue *v)
{
    Put<double>(v, Get<double>(v) + Delta);
    return 0;
}

template <int Delta>
int StepCurrency(CXVmValue *v)
{
    CXCurrency *p = reinterpret_cast<CXCurrency *>(v->abPayload);
    CXCurrency *pResult = Delta > 0 ? CXCurrency::Increment(p) : CXCurrency::Decrement(p);
    return pResult ? 0 : 1;
}

/* ---- IsNonNegative ----------------------------------------------------------------------- */

template <typename T>
int NonNegativeSigned(CXVmValue *v)
{
    return Get<T>(v) >= 0;
}

int NonNegativeCurrency(CXVmValue *v)
{
    return (v->abPayload[9] & 0x80) == 0;
}

/* ---- Boolean ----------------------------------------------------------------------------- */

int BooleanSetFromData(CXVmValue *v, const void *p, DWORD cb)
{
    std::memset(v->abPayload, 0, 4);
    if (p)
        std::memcpy(v->abPayload, p, cb < 4 ? cb : 4);
    return 0;
}

int BooleanCopyTo(CXVmValue *v, CXVmValue *t)
{
    CXVmValue::SetBoolean(t, static_cast<int>(v->dwPayloadWord(0)));
    return 0;
}

template <typename T, size_t N, int64_t Lo, int64_t Hi>
STVmValueOps MakeInteger()
{
    STVmValueOps t = MakeScalar<N>();
    t.Increment = StepSmall<T, Lo, Hi, 1>;
    t.Decrement = StepSmall<T, Lo, Hi, -1>;
    return t;
}

} // namespace

const STVmValueOps &VmInt64Ops()
{
    static const STVmValueOps s = [] {
        STVmValueOps t = MakeScalar<8>();
        t.IsNonNegative = NonNegativeSigned<int64_t>;
        t.Increment = StepInt64Silent<1>;
        t.Decrement = StepInt64Silent<-1>;
        return t;
    }();
    return s;
}

const STVmValueOps *pVmNumericClass(unsigned nCode)
{
    static const STVmValueOps sBoolean = [] {
        STVmValueOps t = MakeScalar<4>();
        t.SetFromData = BooleanSetFromData;
        t.CopyTo = BooleanCopyTo;
        return t;
    }();
    static const STVmValueOps sUInt8 = MakeInteger<uint8_t, 1, 0, 255>();
    static const STVmValueOps sUInt16 = MakeInteger<uint16_t, 2, 0, 65535>();
    static const STVmValueOps sUInt32 = MakeInteger<uint32_t, 4, 0, 0xFFFFFFFFLL>();
    static const STVmValueOps sUInt64 = [] {
        STVmValueOps t = MakeScalar<8>();
        t.Increment = StepUInt64<1>;
        t.Decrement = StepUInt64<-1>;
        return t;
    }();
    static const STVmValueOps sInt8 = [] {
        STVmValueOps t = MakeInteger<int8_t, 1, -128, 127>();
        t.IsNonNegative = NonNegativeSigned<int8_t>;
        return t;
    }();
    static const STVmValueOps sInt16 = [] {
        STVmValueOps t = MakeInteger<int16_t, 2, -32768, 32767>();
        t.IsNonNegative = NonNegativeSigned<int16_t>;
        return t;
    }();
    static const STVmValueOps sInt32 = [] {
        STVmValueOps t = MakeInteger<int32_t, 4, INT32_MIN, INT32_MAX>();
        t.IsNonNegative = NonNegativeSigned<int32_t>;
        return t;
    }();
    /* Type 14 computes as a signed 32-bit integer but never counts as negative. */
    static const STVmValueOps sUInt32NonNeg = MakeInteger<int32_t, 4, INT32_MIN, INT32_MAX>();
    static const STVmValueOps sCurrency = [] {
        STVmValueOps t = MakeScalar<10>();
        t.IsNonNegative = NonNegativeCurrency;
        t.Increment = StepCurrency<1>;
        t.Decrement = StepCurrency<-1>;
        return t;
    }();
    static const STVmValueOps sReal4 = [] {
        STVmValueOps t = MakeScalar<4>();
        t.IsNonNegative = NonNegativeSigned<float>;
        t.Increment = StepReal4<1>;
        t.Decrement = StepReal4<-1>;
        return t;
    }();
    static const STVmValueOps sReal8 = [] {
        STVmValueOps t = MakeScalar<8>();
        t.IsNonNegative = NonNegativeSigned<double>;
        t.Increment = StepReal8<1>;
        t.Decrement = StepReal8<-1>;
        return t;
    }();

    switch (nCode) {
    case VMTYPE_BOOLEAN: return &sBoolean;
    case VMTYPE_UINT8: return &sUInt8;
    case VMTYPE_UINT16: return &sUInt16;
    case VMTYPE_UINT32: return &sUInt32;
    case VMTYPE_UINT64: return &sUInt64;
    case VMTYPE_INT8: return &sInt8;
    case VMTYPE_INT16: return &sInt16;
    case VMTYPE_INT32: return &sInt32;
    case VMTYPE_INT64: return &VmInt64Ops();
    case VMTYPE_CURRENCY: return &sCurrency;
    case VMTYPE_REAL4: return &sReal4;
    case VMTYPE_REAL8: return &sReal8;
    case VMTYPE_UINT32_NONNEG: return &sUInt32NonNeg;
    default: return nullptr;
    }
}
