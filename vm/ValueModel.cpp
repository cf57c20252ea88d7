/*
 * Payload reading and writing of the stand-in machine (see ValueModel.h).
 */
#include "ValueModel.h"

#include "Cp1252.h"
#include "MemoryProxy.h"
#include "NumericObject.h"
#include "StringAllocator.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The unsigned twin of vm_i128 carries the bit work: shifts, masks and narrowing of a negative
// value are then plain arithmetic modulo 2 to the 128.
typedef unsigned __int128 vm_u128;

// Currency units are held in 80 bits, sign included. WriteNumber demands that their magnitude stay
// below this bound on both sides, so the lowest 80-bit value is refused too.
constexpr vm_i128 kCurrencyLimit = static_cast<vm_i128>(1) << 79;
// Ten to the 38 is the highest power of ten that a signed 128-bit integer holds, so the same bound
// serves for the digits and for the scale of a parsed number.
constexpr int kMaxScale = 38;

// Atomic because conversions may be counted from several threads. It counts requests, not
// successes: the conversion entry adds one before it looks at its arguments.
std::atomic<long> g_nConversions{0};

// Goes through memcpy because a payload is raw bytes: its address need not be aligned for T, and a
// cast pointer would break the aliasing rules.
template <typename T>
T Get(const void *p)
{
    T x;
    std::memcpy(&x, p, sizeof(T));
    return x;
}

template <typename T>
void Put(void *p, T x)
{
    std::memcpy(p, &x, sizeof(T));
}

void *GetPointer(const void *p)
{
    return Get<void *>(p);
}

// The caller keeps n at 38 or less, since the product is not checked for overflow. Zero or a
// negative n gives 1.
vm_i128 Pow10(int n)
{
    vm_i128 r = 1;
    while (n-- > 0)
        r *= 10;
    return r;
}

// Builds the number from ten little-endian bytes, highest byte first. The result counts
// millionths, as ReadNumber sets the scale to 6.
vm_i128 ReadCurrency(const void *p)
{
    const BYTE *pb = static_cast<const BYTE *>(p);
    vm_u128 u = 0;
    for (int i = 9; i >= 0; --i)
        u = (u << 8) | pb[i];
    // Bit 79 is the sign of the 80-bit form, so it is spread over the upper 48 bits. Ten bytes of
    // FF thus read as -1 and not as a huge positive number.
    if (u & (static_cast<vm_u128>(1) << 79))
        u |= ~((static_cast<vm_u128>(1) << 80) - 1);
    return static_cast<vm_i128>(u);
}

// Stores the low 80 bits in little-endian order. The caller checks the range first, because higher
// bits are dropped without notice. 1.5 is 1500000 units and begins with the bytes 60 E3 16.
void WriteCurrency(void *p, vm_i128 n)
{
    BYTE *pb = static_cast<BYTE *>(p);
    vm_u128 u = static_cast<vm_u128>(n);
    for (int i = 0; i < 10; ++i) {
        pb[i] = static_cast<BYTE>(u);
        u >>= 8;
    }
}

/* Shared-string content of a handle payload: bytes and length from the 16-byte header. */
const BYTE *SharedContent(const void *pPayload, DWORD *pcb)
{
    const BYTE *p = static_cast<const BYTE *>(GetPointer(pPayload));
    *pcb = 0;
    // A null handle is the empty string, with length zero and no header to read. Callers must
    // therefore cope with a null result.
    if (p) {
        STSharedStringHeader header;
        std::memcpy(&header, p - sizeof(header), sizeof(header));
        *pcb = header.dwLength;
    }
    return p;
}

// A fixed field ends at its first zero unit or at nMax units, whichever comes first, so a full
// field needs no terminator to be read.
std::u16string FixedWide(const void *p, size_t nMax)
{
    std::u16string s;
    for (size_t i = 0; i < nMax; ++i) {
        char16_t c = Get<char16_t>(static_cast<const BYTE *>(p) + 2 * i);
        if (!c)
            break;
        s.push_back(c);
    }
    return s;
}

std::u16string FixedNarrow(const void *p, size_t nMax)
{
    const char *psz = static_cast<const char *>(p);
    size_t n = 0;
    while (n < nMax && psz[n])
        ++n;
    return strCp1252Decode(psz, static_cast<int>(n));
}

// Takes ASCII digits only, which Number relies on when it subtracts '0'. An empty text passes, so
// the callers test the length first.
bool AllDigits(const std::u16string &s)
{
    for (char16_t c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// Expects digits in the whole range from at to at + n. Its callers read four digits at most, which
// an int holds easily.
int Number(const std::u16string &s, size_t at, size_t n)
{
    int v = 0;
    for (size_t i = at; i < at + n; ++i)
        v = v * 10 + (s[i] - u'0');
    return v;
}

/* YYYYMMDD with the Gregorian calendar's month lengths. */
bool ValidDate(const std::u16string &s)
{
    if (s.size() != 8 || !AllDigits(s))
        return false;
    int y = Number(s, 0, 4), m = Number(s, 4, 2), d = Number(s, 6, 2);
    // February has 29 days here, so the table alone accepts the 29th in every year. The leap test
    // below then refuses 19000229 and keeps 20000229.
    static const int kaDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1 || d > kaDays[m - 1])
        return false;
    bool bLeap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return !(m == 2 && d == 29 && !bLeap);
}

/* HHMMSSmmm. */
bool ValidTime(const std::u16string &s)
{
    if (s.size() != 9 || !AllDigits(s))
        return false;
    // The last three digits need no test, since each value from 000 to 999 is a valid millisecond
    // count. A second of 60 is refused.
    return Number(s, 0, 2) < 24 && Number(s, 2, 2) < 60 && Number(s, 4, 2) < 60;
}

// Clears n + 1 units first, so a shorter text is padded with zeros and a full one is still
// terminated. The destination needs room for the extra unit.
void WriteFixedWide(void *p, const std::u16string &s, size_t n)
{
    BYTE *pb = static_cast<BYTE *>(p);
    std::memset(pb, 0, (n + 1) * 2);
    for (size_t i = 0; i < n && i < s.size(); ++i)
        Put<char16_t>(pb + 2 * i, s[i]);
}

// The text is cut to n units before it is encoded, and the n + 1 bytes are cleared beforehand so
// that a zero follows the content.
void WriteFixedNarrow(void *p, const std::u16string &s, size_t n)
{
    std::string bytes = strCp1252Encode(s.substr(0, n));
    std::memset(p, 0, n + 1);
    std::memcpy(p, bytes.data(), bytes.size());
}

} // namespace

long VmConversionCount()
{
    return g_nConversions.load();
}

void VmCountConversion()
{
    g_nConversions.fetch_add(1);
}

void VmResetConversionCount()
{
    g_nConversions.store(0);
}

// Dates and times count as text because their payloads are digit characters. The Number and Text
// lists must match the cases of ReadNumber and ReadText: the conversion code picks a reader by
// kind and does not test the reader's answer in those branches.
VmKind KindOf(int nType)
{
    switch (nType & VMTYPE_MASK) {
    case VMTYPE_BOOLEAN: case VMTYPE_UINT8: case VMTYPE_UINT16: case VMTYPE_UINT32: case VMTYPE_UINT64:
    case VMTYPE_INT8: case VMTYPE_INT16: case VMTYPE_INT32: case VMTYPE_INT64: case VMTYPE_CURRENCY:
    case VMTYPE_REAL4: case VMTYPE_REAL8: case VMTYPE_VMOBJECT: case VMTYPE_UINT32_NONNEG:
    case VMTYPE_INT32_SYNONYM:
        return VmKind::Number;
    case VMTYPE_TEXT: case VMTYPE_CHAR8: case VMTYPE_OWNED_TEXT8: case VMTYPE_TEXT8: case VMTYPE_DATE:
    case VMTYPE_TIME: case VMTYPE_CHAR16: case VMTYPE_OWNED_TEXT: case VMTYPE_DATE8: case VMTYPE_TIME8:
        return VmKind::Text;
    case VMTYPE_BINARY:
        return VmKind::Binary;
    default:
        return VmKind::Other;
    }
}

// Types that are not text also answer true, so the answer means something only once the type is
// known to be text.
bool IsWideText(int nType)
{
    switch (nType & VMTYPE_MASK) {
    case VMTYPE_CHAR8: case VMTYPE_OWNED_TEXT8: case VMTYPE_TEXT8: case VMTYPE_DATE8: case VMTYPE_TIME8:
        return false;
    default:
        return true;
    }
}

// Brings each numeric payload to one form: an integer with a decimal scale, or a double marked by
// bReal. The output is written only on success.
bool ReadNumber(const void *p, int nType, VmNumber *pOut)
{
    VmNumber v;
    switch (nType & VMTYPE_MASK) {
    // A boolean fills 32 bits, and any nonzero pattern reads as 1.
    case VMTYPE_BOOLEAN: v.n = Get<uint32_t>(p) != 0; break;
    case VMTYPE_UINT8: v.n = Get<uint8_t>(p); break;
    case VMTYPE_UINT16: v.n = Get<uint16_t>(p); break;
    case VMTYPE_UINT32: v.n = Get<uint32_t>(p); break;
    case VMTYPE_UINT64: v.n = Get<uint64_t>(p); break;
    case VMTYPE_INT8: v.n = Get<int8_t>(p); break;
    case VMTYPE_INT16: v.n = Get<int16_t>(p); break;
    case VMTYPE_INT32: case VMTYPE_INT32_SYNONYM: case VMTYPE_UINT32_NONNEG: v.n = Get<int32_t>(p); break;
    case VMTYPE_INT64: v.n = Get<int64_t>(p); break;
    case VMTYPE_CURRENCY: v.n = ReadCurrency(p); v.nScale = 6; break;
    case VMTYPE_REAL4: v.bReal = true; v.d = Get<float>(p); break;
    case VMTYPE_REAL8: v.bReal = true; v.d = Get<double>(p); break;
    case VMTYPE_VMOBJECT: {
        auto *pObject = static_cast<CXVmNumeric *>(GetPointer(p));
        // A null object is no error: the number keeps its default state.
        if (pObject) {
            v.n = pObject->nUnits();
            v.nScale = pObject->nScale();
        }
        break;
    }
    default:
        return false;
    }
    *pOut = v;
    return true;
}

// Shared strings take their length from the header, so zeros inside them survive. Owned texts end
// at their first zero, and fixed fields at their first zero or their full width.
bool ReadText(const void *p, int nType, std::u16string *pOut)
{
    DWORD cb;
    switch (nType & VMTYPE_MASK) {
    case VMTYPE_TEXT: {
        const BYTE *pb = SharedContent(p, &cb);
        // The header counts bytes, hence the division by two. For a null handle cb is zero, and
        // the literal only supplies a valid address.
        pOut->assign(reinterpret_cast<const char16_t *>(pb ? pb : reinterpret_cast<const BYTE *>(u"")), cb / 2);
        return true;
    }
    case VMTYPE_TEXT8: {
        const BYTE *pb = SharedContent(p, &cb);
        *pOut = strCp1252Decode(reinterpret_cast<const char *>(pb ? pb : reinterpret_cast<const BYTE *>("")), static_cast<int>(cb));
        return true;
    }
    case VMTYPE_OWNED_TEXT8: {
        const char *psz = static_cast<const char *>(GetPointer(p));
        *pOut = strCp1252Decode(psz ? psz : "", -1);
        return true;
    }
    case VMTYPE_OWNED_TEXT: {
        const char16_t *psz = static_cast<const char16_t *>(GetPointer(p));
        pOut->assign(psz ? psz : u"");
        return true;
    }
    case VMTYPE_CHAR8: *pOut = FixedNarrow(p, 1); return true;
    case VMTYPE_CHAR16: *pOut = FixedWide(p, 1); return true;
    case VMTYPE_DATE: *pOut = FixedWide(p, 8); return true;
    case VMTYPE_TIME: *pOut = FixedWide(p, 9); return true;
    case VMTYPE_DATE8: *pOut = FixedNarrow(p, 8); return true;
    case VMTYPE_TIME8: *pOut = FixedNarrow(p, 9); return true;
    default:
        return false;
    }
}

// Copies at most cchMax units and returns how many were copied. It adds no terminator, so the
// caller must use the count. A type that is not text gives 0.
size_t nCopyTextHead(const void *p, int nType, WCHAR *pOut, size_t cchMax)
{
    // UTF-16 shared text is copied straight from its block, without the temporary string that the
    // other forms need.
    if ((nType & VMTYPE_MASK) == VMTYPE_TEXT) {
        DWORD cb;
        const BYTE *pb = SharedContent(p, &cb);
        const size_t n = pb ? std::min(size_t(cb / 2), cchMax) : 0;
        if (n)
            std::memcpy(pOut, pb, n * sizeof(WCHAR));
        return n;
    }
    std::u16string text;
    if (!ReadText(p, nType, &text))
        return 0;
    const size_t n = std::min(text.size(), cchMax);
    std::memcpy(pOut, text.data(), n * sizeof(WCHAR));
    return n;
}

bool ReadBinary(const void *p, std::string *pOut)
{
    DWORD cb;
    const BYTE *pb = SharedContent(p, &cb);
    // Copies by the header's byte count, so zero bytes inside the content are kept.
    pOut->assign(reinterpret_cast<const char *>(pb ? pb : reinterpret_cast<const BYTE *>("")), cb);
    return true;
}

// Trims spaces at both ends, then gathers the digits as one integer and counts those after the
// point: "12.50" becomes 1250 with scale 2. Only an exponent turns the number into a real. On
// failure the output is untouched.
bool ParseNumber(const std::u16string &text, VmNumber *pOut)
{
    size_t i = 0, n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    while (n > i && text[n - 1] == u' ')
        --n;
    std::string ascii;
    for (size_t k = i; k < n; ++k) {
        if (text[k] > 0x7F)
            return false;
        ascii.push_back(static_cast<char>(text[k]));
    }
    size_t k = 0;
    bool bNeg = false;
    if (k < ascii.size() && (ascii[k] == '+' || ascii[k] == '-'))
        bNeg = ascii[k++] == '-';
    vm_i128 units = 0;
    int nDigits = 0, nScale = 0;
    bool bPoint = false;
    for (; k < ascii.size(); ++k) {
        char c = ascii[k];
        if (c >= '0' && c <= '9') {
            // Counting starts at the first nonzero digit, so leading zeros use none of the 38
            // places. The largest sum, 38 nines, still fits vm_i128.
            if (nDigits >= kMaxScale)
                return false;
            units = units * 10 + (c - '0');
            if (units != 0)
                ++nDigits;
            if (bPoint)
                ++nScale;
        } else if (c == '.' && !bPoint) {
            bPoint = true;
        } else {
            break;
        }
    }
    // A digit must stand before the place where the scan stopped. This refuses an empty text, a
    // lone sign or point, and ".e5", whose only digit belongs to the exponent.
    bool bAnyDigit = k > 0 && ascii.find_first_of("0123456789") < k;
    if (!bAnyDigit)
        return false;
    VmNumber v;
    if (k < ascii.size()) {
        /* Only an exponent may follow: the number is then a real. */
        if (ascii[k] != 'e' && ascii[k] != 'E')
            return false;
        char *pEnd = nullptr;
        v.bReal = true;
        // Parses the text again from its start, sign included, so units and bNeg play no part
        // here. "1e" is refused because the parse stops at the e.
        v.d = std::strtod(ascii.c_str(), &pEnd);
        if (*pEnd != 0)
            return false;
        *pOut = v;
        return true;
    }
    // Zeros after the point raise the scale without using up digits, so the scale needs its own
    // limit. Beyond it, Pow10 would overflow in later steps.
    if (nScale > kMaxScale)
        return false;
    v.n = bNeg ? -units : units;
    v.nScale = nScale;
    *pOut = v;
    return true;
}

// The text has no exponent and no trailing zeros after the point when the number is an integer
// with a scale. Reals take the form that printf's g format gives.
std::u16string FormatNumber(const VmNumber &v)
{
    std::string s;
    if (v.bReal) {
        char sz[40];
        std::snprintf(sz, sizeof(sz), "%.15g", v.d);
        // Fifteen digits give the short form, and 17 are used only when it does not read back as
        // the same double. 0.1 stays "0.1", while 0.1 + 0.2 needs "0.30000000000000004".
        if (std::strtod(sz, nullptr) != v.d)
            std::snprintf(sz, sizeof(sz), "%.17g", v.d);
        s = sz;
    } else {
        vm_u128 m = v.n < 0 ? static_cast<vm_u128>(-v.n) : static_cast<vm_u128>(v.n);
        std::string digits;
        // Runs at least once, so zero gives "0" and not an empty text.
        do {
            digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
            m /= 10;
        } while (m != 0);
        if (v.nScale > 0) {
            // Pads until a digit is left before the point: 5 with scale 2 becomes "005", then
            // "0.05". The loops below cut 1500 with scale 2 from "15.00" to "15".
            while (digits.size() <= static_cast<size_t>(v.nScale))
                digits.insert(digits.begin(), '0');
            digits.insert(digits.size() - v.nScale, ".");
            while (digits.back() == '0')
                digits.pop_back();
            if (digits.back() == '.')
                digits.pop_back();
        }
        s = (v.n < 0 ? "-" : "") + digits;
    }
    return std::u16string(s.begin(), s.end());
}

double ToDouble(const VmNumber &v)
{
    if (v.bReal)
        return v.d;
    // Dividing in long double keeps precision where that type is wider than double, before the
    // single narrowing at the end.
    return static_cast<double>(static_cast<long double>(v.n) / static_cast<long double>(Pow10(v.nScale)));
}

// Expresses the number in units of the given scale, rounding halves away from zero. It returns
// false when the result does not fit, and for a real that is infinite or not a number.
bool Rescale(const VmNumber &v, int nScale, vm_i128 *pOut)
{
    if (v.bReal) {
        if (!std::isfinite(v.d))
            return false;
        long double x = std::roundl(static_cast<long double>(v.d) * static_cast<long double>(Pow10(nScale)));
        // Tested before the cast, because casting a floating value that is too large for the
        // integer type is undefined. The limit lies well inside 128 bits.
        if (std::fabs(x) >= 1.0e37L)
            return false;
        *pOut = static_cast<vm_i128>(x);
        return true;
    }
    if (nScale >= v.nScale) {
        vm_i128 r;
        if (__builtin_mul_overflow(v.n, Pow10(nScale - v.nScale), &r))
            return false;
        *pOut = r;
        return true;
    }
    vm_i128 div = Pow10(v.nScale - nScale);
    vm_i128 q = v.n / div, rem = v.n % div;
    if (rem < 0)
        rem = -rem;
    // The division truncates, so half a unit or more moves the result one step away from zero.
    // From scale 3 to 2, 2345 gives 235 and -2345 gives -235.
    if (rem * 2 >= div)
        q += v.n < 0 ? -1 : 1;
    *pOut = q;
    return true;
}

namespace {

/* The integer part (truncated toward zero); false when it does not fit 128 bits. */
bool IntegerPart(const VmNumber &v, vm_i128 *pOut)
{
    if (v.bReal) {
        if (!std::isfinite(v.d) || std::fabs(v.d) >= 1.0e38)
            return false;
        *pOut = static_cast<vm_i128>(std::trunc(static_cast<long double>(v.d)));
        return true;
    }
    *pOut = v.n / Pow10(v.nScale);
    return true;
}

template <typename T>
int StoreInteger(void *p, vm_i128 n, vm_i128 lo, vm_i128 hi, bool bCheck)
{
    // Without the check the value wraps to the width of T: 300 stored as uint8_t becomes 44, and
    // with the check it is refused.
    if (bCheck && (n < lo || n > hi))
        return VMERR_NOT_CONVERTIBLE;
    Put<T>(p, static_cast<T>(static_cast<vm_u128>(n)));
    return 0;
}

} // namespace

// Clears the whole payload first, so p needs its full size and any handle in it must have been
// released before. A failed write leaves zeros, with nothing to release.
int WriteNumber(const VmNumber &v, int nType, void *p, bool bCheck)
{
    std::memset(p, 0, VMVALUE_PAYLOAD_SIZE);
    vm_i128 n = 0;
    int nCode = nType & VMTYPE_MASK;
    switch (nCode) {
    case VMTYPE_REAL4: {
        double d = ToDouble(v);
        // Only finite values are measured against the float range, so an infinity or a NaN in the
        // source passes even with the check on.
        if (bCheck && std::isfinite(d) && std::fabs(d) > FLT_MAX)
            return VMERR_NOT_CONVERTIBLE;
        Put<float>(p, static_cast<float>(d));
        return 0;
    }
    case VMTYPE_REAL8:
        Put<double>(p, ToDouble(v));
        return 0;
    case VMTYPE_CURRENCY:
        // The range is tested whatever bCheck says, and fractions beyond six places are rounded.
        if (!Rescale(v, 6, &n) || n >= kCurrencyLimit || n <= -kCurrencyLimit)
            return VMERR_NOT_CONVERTIBLE;
        WriteCurrency(p, n);
        return 0;
    case VMTYPE_VMOBJECT: {
        // A real has no decimal scale of its own and is rounded to nine places. An exact number
        // keeps its scale, so its units do not change.
        int nScale = v.bReal ? 9 : v.nScale;
        // Comes before the allocation, so a refused number leaves no object behind.
        if (!Rescale(v, nScale, &n))
            return VMERR_NOT_CONVERTIBLE;
        auto *pObject = static_cast<CXVmNumeric *>(CXVmMemoryProxy::Instance().pAllocate(0));
        if (!pObject)
            return VMERR_OUT_OF_MEMORY;
        pObject->Set(n, nScale);
        Put<void *>(p, pObject);
        return 0;
    }
    case VMTYPE_BOOLEAN:
        // Tests the number before any truncation, so 0.5 is true although its integer part is 0.
        Put<uint32_t>(p, v.bReal ? v.d != 0.0 : v.n != 0);
        return 0;
    default:
        break;
    }
    if (KindOf(nCode) != VmKind::Number)
        return VMERR_NO_CONVERSION;
    // Can fail even when bCheck is off: an infinity, a NaN or a real of 1.0e38 or more has no
    // integer part to wrap.
    if (!IntegerPart(v, &n))
        return VMERR_NOT_CONVERTIBLE;
    switch (nCode) {
    case VMTYPE_UINT8: return StoreInteger<uint8_t>(p, n, 0, 255, bCheck);
    case VMTYPE_UINT16: return StoreInteger<uint16_t>(p, n, 0, 65535, bCheck);
    case VMTYPE_UINT32: return StoreInteger<uint32_t>(p, n, 0, 0xFFFFFFFFll, bCheck);
    case VMTYPE_UINT64: return StoreInteger<uint64_t>(p, n, 0, static_cast<vm_i128>(UINT64_MAX), bCheck);
    case VMTYPE_INT8: return StoreInteger<int8_t>(p, n, -128, 127, bCheck);
    case VMTYPE_INT16: return StoreInteger<int16_t>(p, n, -32768, 32767, bCheck);
    case VMTYPE_INT64: return StoreInteger<int64_t>(p, n, INT64_MIN, INT64_MAX, bCheck);
    default: return StoreInteger<int32_t>(p, n, INT32_MIN, INT32_MAX, bCheck);
    }
}

// Leaves a new block's handle in the slot, or null for empty content. The slot's former handle is
// overwritten and not released, which is the caller's task.
int NewSharedString(void *pSlot, const void *pBytes, size_t cb, bool bWide)
{
    std::memset(pSlot, 0, sizeof(void *));
    if (cb == 0)
        return 0;
    // The limit counts characters, so the same number of bytes weighs half as much for wide text.
    if (cb / (bWide ? 2 : 1) >= SHARED_STRING_MAX_COUNT)
        return VMERR_TEXT_TOO_LONG;
    int n = CXVmStringAllocator::Instance().nAllocate(pSlot, static_cast<DWORD>(cb), SHARED_STRING_ALLOC_LIMIT);
    if (n != 0)
        return n;
    BYTE *pContent = static_cast<BYTE *>(GetPointer(pSlot));
    std::memcpy(pContent, pBytes, cb);
    // Two zeros end the content for either width, so the block must reach two bytes past cb. The
    // stored length leaves them out.
    pContent[cb] = 0;
    pContent[cb + 1] = 0;
    STSharedStringHeader header;
    // The header is read, changed and written back so that its other fields stay as the allocator
    // set them.
    std::memcpy(&header, pContent - sizeof(header), sizeof(header));
    header.dwLength = static_cast<DWORD>(cb);
    std::memcpy(pContent - sizeof(header), &header, sizeof(header));
    return 0;
}

int WriteText(const std::u16string &s, int nType, void *p)
{
    std::memset(p, 0, VMVALUE_PAYLOAD_SIZE);
    switch (nType & VMTYPE_MASK) {
    case VMTYPE_TEXT:
        return NewSharedString(p, s.data(), s.size() * 2, true);
    case VMTYPE_TEXT8: {
        std::string bytes = strCp1252Encode(s);
        return NewSharedString(p, bytes.data(), bytes.size(), false);
    }
    case VMTYPE_BINARY:
        // The UTF-16 units are stored as plain bytes, and the length limit then counts bytes.
        return NewSharedString(p, s.data(), s.size() * 2, false);
    case VMTYPE_OWNED_TEXT: {
        // Allocated with malloc because ReleasePayload hands owned texts to free.
        auto *psz = static_cast<char16_t *>(std::malloc((s.size() + 1) * 2));
        if (!psz)
            return VMERR_OUT_OF_MEMORY;
        std::memcpy(psz, s.c_str(), (s.size() + 1) * 2);
        Put<void *>(p, psz);
        return 0;
    }
    case VMTYPE_OWNED_TEXT8: {
        std::string bytes = strCp1252Encode(s);
        char *psz = static_cast<char *>(std::malloc(bytes.size() + 1));
        if (!psz)
            return VMERR_OUT_OF_MEMORY;
        std::memcpy(psz, bytes.c_str(), bytes.size() + 1);
        Put<void *>(p, psz);
        return 0;
    }
    case VMTYPE_CHAR8: WriteFixedNarrow(p, s, 1); return 0;
    case VMTYPE_CHAR16: WriteFixedWide(p, s, 1); return 0;
    case VMTYPE_DATE:
    case VMTYPE_DATE8:
        // An empty text is accepted as an empty date and stored as zeros. An empty time is
        // refused, since ValidTime demands nine digits.
        if (!s.empty() && !ValidDate(s))
            return VMERR_INVALID_DATE;
        if ((nType & VMTYPE_MASK) == VMTYPE_DATE)
            WriteFixedWide(p, s, 8);
        else
            WriteFixedNarrow(p, s, 8);
        return 0;
    case VMTYPE_TIME:
    case VMTYPE_TIME8:
        if (!ValidTime(s))
            return VMERR_INVALID_TIME;
        if ((nType & VMTYPE_MASK) == VMTYPE_TIME)
            WriteFixedWide(p, s, 9);
        else
            WriteFixedNarrow(p, s, 9);
        return 0;
    default:
        break;
    }
    if (KindOf(nType) != VmKind::Number)
        return VMERR_NO_CONVERSION;
    VmNumber v;
    if (!ParseNumber(s, &v))
        return VMERR_NOT_CONVERTIBLE;
    // Text is range-checked whatever flags the conversion was given: "300" for an 8-bit integer
    // fails, while "2.75" is stored as 2.
    return WriteNumber(v, nType, p, true);
}

int WriteBinary(const std::string &bytes, void *p)
{
    std::memset(p, 0, VMVALUE_PAYLOAD_SIZE);
    return NewSharedString(p, bytes.data(), bytes.size(), false);
}

// Must be given the type the payload was written with, since the type alone decides how the
// pointer is released.
void ReleasePayload(void *p, int nType)
{
    switch (nType & VMTYPE_MASK) {
    case VMTYPE_TEXT:
    case VMTYPE_TEXT8:
    case VMTYPE_BINARY: {
        BYTE *pContent = static_cast<BYTE *>(GetPointer(p));
        if (!pContent)
            break;
        auto *pHeader = reinterpret_cast<STSharedStringHeader *>(pContent - sizeof(STSharedStringHeader));
        // The holder that brings the count to zero frees the block. The acquire-release order
        // makes other threads' earlier use of the content complete before it is freed.
        if (__atomic_sub_fetch(&pHeader->nRefCount, 1, __ATOMIC_ACQ_REL) <= 0)
            CXVmStringAllocator::Instance().nFree(pContent);
        break;
    }
    case VMTYPE_OWNED_TEXT:
    case VMTYPE_OWNED_TEXT8:
        std::free(GetPointer(p));
        break;
    case VMTYPE_VMOBJECT:
        CXVmMemoryProxy::Instance().Release(GetPointer(p));
        break;
    default:
        // Fixed types own no memory, and their payload is left as it is.
        return;
    }
    // Clearing the handle makes a second release of a shared or owned text harmless.
    std::memset(p, 0, sizeof(void *));
}
