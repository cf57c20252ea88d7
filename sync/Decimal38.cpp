/*
 * The 38-digit decimal (see Decimal38.h).
 *
 * The value lives as 16 little-endian bytes and is worked on as a 128-bit integer.  Divisions
 * by powers of ten round toward minus infinity; the sort key and its reverse need 256 bits and
 * use a long division over 32-bit words, which starts a negative dividend with the remainder
 * d - 1 so that the unsigned division of its two's-complement words is the floor division.
 */
#include "Decimal38.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

typedef __int128 i128;
typedef unsigned __int128 u128;

/* Bytes of a two's-complement integer holding every number of that many digits. */
const BYTE kabByteLength[39] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 4, 5, 5, 6, 6, 6, 7, 7, 8, 8, 9,
                                9, 9, 10, 10, 11, 11, 11, 12, 12, 13, 13, 13, 14, 14, 15, 15, 16, 16, 16};

/* Digits that every number of n significant bytes can carry (n = 0 to 16): Add's common scale. */
const BYTE kabDigitsForBytes[17] = {0, 2, 4, 6, 9, 11, 14, 16, 18, 21, 23, 26, 28, 31, 33, 35, 38};

const double kadPow10[9] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};

struct Pow10Table {
    u128 a[39];
    Pow10Table()
    {
        a[0] = 1;
        for (int i = 1; i < 39; ++i)
            a[i] = a[i - 1] * 10;
    }
};
const Pow10Table kPow10;

inline bool bValidDigits(int n) { return n >= 0 && n <= DECIMAL_MAX_DIGITS; }

/* |v| through the sign mask rather than a branch: signs of stored amounts are as likely either
 * way, so a branch on them is mispredicted half the time. */
inline u128 SignMask(i128 v) { return u128(v >> 127); }
inline u128 Magnitude(i128 v) { return (u128(v) ^ SignMask(v)) - SignMask(v); }

const uint64_t kaqwPow10[20] = {1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull, 10000000ull,
                                100000000ull, 1000000000ull, 10000000000ull, 100000000000ull,
                                1000000000000ull, 10000000000000ull, 100000000000000ull,
                                1000000000000000ull, 10000000000000000ull, 100000000000000000ull,
                                1000000000000000000ull, 10000000000000000000ull};

/* Bits up to the highest set one; 0 for zero. */
inline int BitLength(u128 m)
{
    const uint64_t hi = uint64_t(m >> 64), lo = uint64_t(m);
    if (hi)
        return 128 - __builtin_clzll(hi);
    return lo ? 64 - __builtin_clzll(lo) : 0;
}

inline bool bFits64(i128 v) { return v >= INT64_MIN && v <= INT64_MAX; }

/* Floor division by 10^k; true when a remainder was dropped.  Values of 64 bits divide in
 * 64 bits: the 128-bit division is a library call. */
bool FloorDivPow10(i128 &v, int k)
{
    if (k <= 0)
        return false;
    if (k <= 18 && bFits64(v)) {
        int64_t x = int64_t(v), d = int64_t(kaqwPow10[k]);
        int64_t q = x / d, r = x % d;
        if (r != 0 && x < 0)
            --q;
        v = q;
        return r != 0;
    }
    if (k > 38) {
        bool bInexact = v != 0;
        v = v < 0 ? -1 : 0;
        return bInexact;
    }
    i128 d = i128(kPow10.a[k]);
    i128 q = v / d;
    i128 r = v % d;
    if (r != 0 && v < 0)
        --q;
    v = q;
    return r != 0;
}

/* Floor remainder of one division by a small divisor. */
int FloorDivSmall(i128 &v, int d)
{
    if (bFits64(v)) {
        int64_t x = int64_t(v), q = x / d, r = x % d;
        if (r < 0) {
            --q;
            r += d;
        }
        v = q;
        return int(r);
    }
    i128 q = v / d;
    i128 r = v % d;
    if (r < 0) {
        --q;
        r += d;
    }
    v = q;
    return int(r);
}

/* Multiplies the magnitude by 10^k and restores the sign: DECIMAL_OVERFLOW on a carry out of
 * the 128 bits (the low bits are kept). */
int MulPow10(i128 &v, int k)
{
    if (k <= 0)
        return 0;
    bool bNegative = v < 0;
    u128 m = Magnitude(v);
    int nFlags = 0;
    if (k <= 19 && (m >> 64) == 0) {
        /* 64 x 64 bits cannot carry out of 128. */
        m = u128(uint64_t(m)) * kaqwPow10[k];
        v = bNegative ? i128(u128(0) - m) : i128(m);
        return 0;
    }
    while (k > 0) {
        int step = k > 38 ? 38 : k;
        u128 p;
        if (__builtin_mul_overflow(m, kPow10.a[step], &p))
            nFlags |= DECIMAL_OVERFLOW;
        m = p;
        k -= step;
    }
    v = bNegative ? i128(u128(0) - m) : i128(m);
    return nFlags;
}

/* v x p for p below 2^63 when the product fits the 128 bits: the signed high word and the low
 * word times p meet at bit 64, so that no branch depends on the sign. */
inline bool bMultiplySmall(i128 &v, uint64_t p)
{
    const u128 lo = u128(uint64_t(v)) * p;
    const i128 hi = i128(int64_t(uint64_t(u128(v) >> 64))) * i128(p) + i128(lo >> 64);
    if (hi != i128(int64_t(hi)))
        return false;
    v = i128((u128(hi) << 64) | uint64_t(lo));
    return true;
}

/* Fewest bytes of the two's-complement form; 0 for zero. */
int SignificantBytes(i128 v)
{
    if (v == 0)
        return 0;
    for (int n = 1; n < 16; ++n) {
        i128 lim = i128(u128(1) << (8 * n - 1));
        if (v >= -lim && v < lim)
            return n;
    }
    return 16;
}

/* Long division of n little-endian 32-bit words (two's complement) by d <= 10^9, rounding
 * toward minus infinity; answers the remainder. */
uint32_t DivWords(uint32_t *pw, int n, uint32_t d)
{
    bool bNegative = (pw[n - 1] & 0x80000000u) != 0;
    uint64_t r = bNegative ? d - 1 : 0;
    for (int i = n - 1; i >= 0; --i) {
        uint64_t cur = (r << 32) | pw[i];
        pw[i] = uint32_t(cur / d);
        r = cur % d;
    }
    /* (d - 1) x 2^(32n) + (v + 2^(32n)) = d x 2^(32n) + v: the words take floor(v / d) and r
     * is the floor remainder. */
    return uint32_t(r);
}

bool DivWordsPow10(uint32_t *pw, int n, int k)
{
    bool bInexact = false;
    while (k > 0) {
        int step = k > 9 ? 9 : k;
        if (DivWords(pw, n, uint32_t(kPow10.a[step])) != 0)
            bInexact = true;
        k -= step;
    }
    return bInexact;
}

/* The value bytes are little-endian, as this machine's integers: a copy moves them. */
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "value bytes are copied as a native integer");

void StoreLe(BYTE *pb, u128 v) { std::memcpy(pb, &v, 16); }

u128 LoadLe(const BYTE *pb)
{
    u128 v;
    std::memcpy(&v, pb, 16);
    return v;
}

} // namespace

int nDecimalByteLength(int nPrecision)
{
    return bValidDigits(nPrecision) ? kabByteLength[nPrecision] : 16;
}

/* ---- Construction and the bytes --------------------------------------------------------- */

CXDecimal38::CXDecimal38(int nPrecision, int nScale)
{
    if (!bValidDigits(nScale))
        nScale = 0;
    if (!bValidDigits(nPrecision))
        nPrecision = DECIMAL_MAX_DIGITS;
    m_nPrecision = nPrecision > nScale ? nPrecision : nScale;
    m_nScale = nScale;
    std::memset(m_abValue, 0, sizeof m_abValue);
}

__int128 CXDecimal38::Value() const { return i128(LoadLe(m_abValue)); }

void CXDecimal38::SetValue(__int128 v) { StoreLe(m_abValue, u128(v)); }

void CXDecimal38::SetRaw(int nPrecision, int nScale, __int128 v)
{
    m_nPrecision = nPrecision;
    m_nScale = nScale;
    SetValue(v);
}

int CXDecimal38::ByteLength() const { return nDecimalByteLength(m_nPrecision); }

int CXDecimal38::SetFromBytes(int nPrecision, int nScale, const BYTE *pb)
{
    if (nPrecision == 0)
        return ReadStored(pb);
    if (!pb || nPrecision > DECIMAL_MAX_DIGITS || !bValidDigits(nScale))
        return DECIMAL_OVERFLOW;
    if (nPrecision < 0) {
        SetRaw(0, 0, 0);
        return 0;
    }
    int nP = nPrecision > nScale ? nPrecision : nScale;
    int n = kabByteLength[nP];
    BYTE ab[16];
    std::memcpy(ab, pb, n);
    BYTE bFill = (ab[n - 1] & 0x80) ? 0xFF : 0x00;
    for (int i = n; i < 16; ++i)
        ab[i] = bFill;
    m_nPrecision = nP;
    m_nScale = nScale;
    std::memcpy(m_abValue, ab, 16);
    return 0;
}

void CXDecimal38::GetBytes(BYTE *pb) const { std::memcpy(pb, m_abValue, ByteLength()); }

void CXDecimal38::GetValue(BYTE *pb) const { std::memcpy(pb, m_abValue, 16); }

void CXDecimal38::WriteStored(BYTE *pb) const
{
    pb[0] = BYTE(m_nPrecision);
    pb[1] = BYTE(m_nScale);
    std::memcpy(pb + 2, m_abValue, 16);
}

/* A stored form comes from outside (a record, a data file): its value must fit the precision it
 * names, by the byte lengths, or the number would carry digits its precision says it has not.
 * A precision of 0 names no digit, so only zero fits it. */
int CXDecimal38::ReadStored(const BYTE *pb)
{
    if (!pb || pb[0] > DECIMAL_MAX_DIGITS || pb[1] > DECIMAL_MAX_DIGITS)
        return DECIMAL_OVERFLOW;
    const int nPrecision = pb[0] > pb[1] ? pb[0] : pb[1];
    if (SignificantBytes(i128(LoadLe(pb + 2))) > kabByteLength[nPrecision])
        return DECIMAL_OVERFLOW;
    m_nPrecision = nPrecision;
    m_nScale = pb[1];
    std::memcpy(m_abValue, pb + 2, 16);
    return 0;
}

int CXDecimal38::StoreAs(BYTE *pb, int nPrecision, int nScale)
{
    if (nPrecision == 0) {
        WriteStored(pb);
        return 0;
    }
    if (!bValidDigits(nPrecision) || !bValidDigits(nScale))
        return DECIMAL_OVERFLOW;
    int nFlags = SetPrecisionScale(nPrecision, nScale);
    GetBytes(pb);
    return nFlags;
}

int CXDecimal38::LoadAs(const BYTE *pb, int nPrecision, int nScale)
{
    return nPrecision == 0 ? ReadStored(pb) : SetFromBytes(nPrecision, nScale, pb);
}

void CXDecimal38::Assign(const IXDecimal38 *pOther)
{
    if (!pOther || pOther == this)
        return;
    int p = pOther->Precision(), s = pOther->Scale();
    if (!bValidDigits(p) || !bValidDigits(s))
        return;
    m_nPrecision = p > s ? p : s;
    m_nScale = s;
    pOther->GetValue(m_abValue);
}

/* ---- Sort keys ---------------------------------------------------------------------------- */

/* key := (value x 10^(38 - scale)) as 256 bits, top bit flipped, most significant byte first */
int CXDecimal38::ToSortKey(BYTE *pbKey) const
{
    i128 v = Value();
    u128 m = Magnitude(v);
    u128 f = kPow10.a[DECIMAL_MAX_DIGITS - m_nScale];
    /* 128 x 128 -> 256 bits over 64-bit halves. */
    uint64_t a[2] = {uint64_t(m), uint64_t(m >> 64)};
    uint64_t b[2] = {uint64_t(f), uint64_t(f >> 64)};
    uint64_t r[4] = {0, 0, 0, 0};
    for (int i = 0; i < 2; ++i) {
        u128 carry = 0;
        for (int j = 0; j < 2; ++j) {
            u128 t = u128(a[i]) * b[j] + r[i + j] + carry;
            r[i + j] = uint64_t(t);
            carry = t >> 64;
        }
        r[i + 2] = uint64_t(carry);
    }
    if (v < 0) {
        uint64_t c = 1;
        for (int i = 0; i < 4; ++i) {
            u128 t = u128(~r[i]) + c;
            r[i] = uint64_t(t);
            c = uint64_t(t >> 64);
        }
    }
    r[3] ^= 0x8000000000000000ull;
    for (int i = 0; i < 32; ++i)
        pbKey[i] = BYTE(r[3 - i / 8] >> (8 * (7 - i % 8)));
    return 0;
}

int CXDecimal38::FromSortKey(const BYTE *pbKey)
{
    uint32_t w[8];
    for (int i = 0; i < 8; ++i) {
        const BYTE *p = pbKey + 28 - 4 * i;
        w[i] = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    w[7] ^= 0x80000000u;
    int nFlags = DivWordsPow10(w, 8, DECIMAL_MAX_DIGITS - m_nScale) ? DECIMAL_INEXACT : 0;
    u128 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 32) | w[i];
    SetValue(i128(v));
    return nFlags;
}

/* ---- Sign and rounding -------------------------------------------------------------------- */

int CXDecimal38::Abs()
{
    i128 v = Value();
    if (v >= 0)
        return 0;
    v = i128(u128(0) - u128(v));
    SetValue(v);
    return v < 0 ? DECIMAL_OVERFLOW : 0;
}

int CXDecimal38::Negate()
{
    i128 v = Value();
    i128 n = i128(u128(0) - u128(v));
    SetValue(n);
    return v < 0 && n < 0 ? DECIMAL_OVERFLOW : 0;
}

int CXDecimal38::SetScale(int nScale)
{
    if (!bValidDigits(nScale))
        return DECIMAL_OVERFLOW;
    i128 v = Value();
    bool bWasNegative = v < 0;
    int nFlags = 0;
    if (nScale < m_nScale) {
        if (FloorDivPow10(v, m_nScale - nScale))
            nFlags |= DECIMAL_INEXACT;
    } else if (nScale > m_nScale) {
        nFlags |= MulPow10(v, nScale - m_nScale);
    }
    if ((v < 0) != bWasNegative)
        nFlags |= DECIMAL_OVERFLOW;
    SetValue(v);
    m_nScale = nScale;
    if (m_nPrecision < nScale)
        m_nPrecision = nScale;
    return nFlags;
}

int CXDecimal38::Floor() { return SetScale(0); }

/* Mode 0 rounds half away from zero, 1 toward minus infinity, 2 toward plus infinity; the
 * work is done on the magnitude, with modes 1 and 2 exchanged for a negative number. */
int CXDecimal38::RoundMode(int nDecimals, int nMode)
{
    if (nDecimals < 0 || nMode < 0 || nMode > 2)
        return DECIMAL_OVERFLOW;
    if (nDecimals >= m_nScale)
        return 0;
    int k = m_nScale - nDecimals;
    i128 v = Value();
    bool bNegative = v < 0;
    if (bNegative) {
        v = i128(u128(0) - u128(v));
        if (nMode != 0)
            nMode = 3 - nMode;
    }
    int nFlags = 0;
    if (nMode != 2) {
        if (k >= 2 && FloorDivPow10(v, k - 1))
            nFlags |= DECIMAL_INEXACT;
        int nDigit = FloorDivSmall(v, 10);
        if (nDigit != 0)
            nFlags |= DECIMAL_INEXACT;
        if (nMode == 0 && nDigit >= 5)
            v = i128(u128(v) + 1);
    } else if (FloorDivPow10(v, k)) {
        v = i128(u128(v) + 1);
        nFlags |= DECIMAL_INEXACT;
    }
    if (bNegative)
        v = i128(u128(0) - u128(v));
    SetValue(v);
    m_nScale = nDecimals;
    if (m_nPrecision < m_nScale)
        m_nPrecision = m_nScale;
    return nFlags;
}

int CXDecimal38::SetPrecisionScale(int nPrecision, int nScale)
{
    if (!bValidDigits(nPrecision) || !bValidDigits(nScale))
        return DECIMAL_OVERFLOW;
    m_nPrecision = nPrecision;
    int nFlags = 0;
    int nLimit = nPrecision == 0 ? 18 : kabByteLength[nPrecision];
    if (SignificantBytes(Value()) > nLimit)
        nFlags |= DECIMAL_OVERFLOW;
    return nFlags | SetScale(nScale);
}

void CXDecimal38::SetMaximum()
{
    int n = ByteLength();
    SetValue(n == 0 ? 0 : i128((u128(1) << (8 * n - 1)) - 1));
}

void CXDecimal38::SetMinimum()
{
    int n = ByteLength();
    SetValue(n == 0 ? 0 : -i128((u128(1) << (8 * n - 1)) - 1));
}

/* ---- Comparison and arithmetic ------------------------------------------------------------ */

int CXDecimal38::Compare(const CXDecimal38 &a, const CXDecimal38 &b)
{
    bool na = a.IsNegative(), nb = b.IsNegative();
    if (na && !nb)
        return -1;
    if (!na && nb)
        return 1;
    if (a.m_nScale == b.m_nScale) {
        i128 d = a.Value() - b.Value(); /* same signs: no overflow */
        return d < 0 ? -1 : d == 0 ? 0 : 1;
    }
    BYTE ka[32], kb[32];
    a.ToSortKey(ka);
    b.ToSortKey(kb);
    int c = std::memcmp(ka, kb, 32);
    return c < 0 ? -1 : c == 0 ? 0 : 1;
}

int CXDecimal38::AddOrSubtract(const CXDecimal38 &a, const CXDecimal38 &b, bool bSubtract, CXDecimal38 &result)
{
    if (!bValidDigits(a.m_nScale) || !bValidDigits(b.m_nScale))
        return DECIMAL_OVERFLOW;
    /* The common case first: the smaller scale rises by up to 18 digits within the 128 bits
     * (both sides are multiplied, one of them by 1, so that nothing branches on which), and
     * the processor's overflow flag says whether the sum stayed within them. */
    const int k = a.m_nScale - b.m_nScale;
    i128 xq = a.Value(), yq = b.Value(), rq;
    if (k >= -18 && k <= 18 && bMultiplySmall(xq, kaqwPow10[k < 0 ? -k : 0]) &&
        bMultiplySmall(yq, kaqwPow10[k > 0 ? k : 0]) &&
        !(bSubtract ? __builtin_sub_overflow(xq, yq, &rq) : __builtin_add_overflow(xq, yq, &rq))) {
        result.SetRaw(DECIMAL_MAX_DIGITS, a.m_nScale >= b.m_nScale ? a.m_nScale : b.m_nScale, rq);
        return 0;
    }
    return AddOrSubtractWide(a, b, bSubtract, result);
}

/* The rare case: scales far apart or a sum that leaves the 128 bits. */
int CXDecimal38::AddOrSubtractWide(const CXDecimal38 &a, const CXDecimal38 &b, bool bSubtract, CXDecimal38 &result)
{
    CXDecimal38 x(a), y(b);
    CXDecimal38 &hi = x.m_nScale >= y.m_nScale ? x : y;
    CXDecimal38 &lo = x.m_nScale >= y.m_nScale ? y : x;
    int nFlags = 0;
    int nCommon = hi.m_nScale;
    if (lo.m_nScale < nCommon) {
        CXDecimal38 t(lo);
        if (t.SetScale(nCommon) & DECIMAL_OVERFLOW) {
            /* The smaller scale cannot rise that far: meet at the highest scale that keeps its
             * digits within 38. */
            int h = lo.m_nScale - kabDigitsForBytes[SignificantBytes(lo.Value())] + 37;
            if (h < lo.m_nScale)
                h = lo.m_nScale;
            if (h > nCommon - 1)
                h = nCommon - 1;
            nFlags |= lo.SetScale(h);
            nFlags |= hi.SetScale(h);
            nCommon = h;
        } else {
            lo = t;
        }
    }
    i128 av = x.Value(), bv = y.Value();
    u128 r = bSubtract ? u128(av) - u128(bv) : u128(av) + u128(bv);
    bool bSignA = av < 0, bSignB = bv < 0, bSignR = i128(r) < 0;
    bool bOverflow = (bSubtract ? bSignA != bSignB : bSignA == bSignB) && bSignR != bSignA;
    if (bOverflow) {
        if (nCommon > 0) {
            /* The true result has 129 bits: divide it by ten with its lost top word. */
            uint32_t w[5] = {uint32_t(r), uint32_t(r >> 32), uint32_t(r >> 64), uint32_t(r >> 96),
                             bSignA ? 0xFFFFFFFFu : 0u};
            if (DivWords(w, 5, 10) != 0)
                nFlags |= DECIMAL_INEXACT;
            r = (u128(w[3]) << 96) | (u128(w[2]) << 64) | (u128(w[1]) << 32) | w[0];
            --nCommon;
        } else {
            nFlags |= DECIMAL_OVERFLOW;
        }
    }
    result.SetRaw(DECIMAL_MAX_DIGITS, nCommon, i128(r));
    return nFlags;
}

/* The absolute value of the part after the decimal point. */
int CXDecimal38::FractionalPart()
{
    CXDecimal38 t(*this);
    bool bFraction = (t.SetScale(0) & DECIMAL_INEXACT) != 0;
    if (bFraction && t.IsNegative())
        t.SetValue(t.Value() + 1);
    Subtract(*this, t, *this);
    Abs();
    return 0;
}

int CXDecimal38::ToParts96(DWORD *pdwLow, DWORD *pdwMid, DWORD *pdwHigh, BOOL *pbNegative, BYTE *pbScale) const
{
    i128 v = Value();
    u128 m = Magnitude(v);
    *pdwLow = DWORD(m);
    *pdwMid = DWORD(m >> 32);
    *pdwHigh = DWORD(m >> 64);
    *pbNegative = v < 0;
    *pbScale = BYTE(m_nScale);
    return (m >> 96) != 0 ? DECIMAL_OVERFLOW : 0;
}

int CXDecimal38::ToDouble(BYTE *pbDouble) const
{
    i128 v = Value();
    u128 m = Magnitude(v);
    double d = 0;
    for (int i = 3; i >= 0; --i)
        d = d * 4294967296.0 + double(uint32_t(m >> (32 * i)));
    int s = m_nScale;
    for (; s >= 9; s -= 9)
        d *= 1e-9;
    d /= kadPow10[s];
    if (v < 0)
        d = -d;
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    for (int i = 0; i < 8; ++i)
        pbDouble[i] = BYTE(bits >> (8 * i));
    return 1;
}

/* ---- Text --------------------------------------------------------------------------------- */

/* number := blanks [sign] blanks digits* [("." | ",") digits*] blanks
 *           [("E" | "e" | "D" | "d") blanks [sign] blanks digits+ blanks]
 * with at least one digit before the exponent and nothing after the number.  Digits and
 * decimals count at most 38; an exponent is read no further than 77, where every non-zero
 * number has overflowed, so that a long one can neither wrap nor take long.  A text that is no
 * number, or whose value overflows, answers 2 and leaves the number as it was. */
namespace {

/* Appends a run of decimal digits to v (v = v * 10^n + run), nineteen digits at a time in 64
 * bits, so that the 128-bit work is once a run rather than once a digit.  The value wraps
 * like a digit-by-digit accumulation would; DECIMAL_OVERFLOW marks a value that left 127 bits.
 * Answers the digits read; p is left on the first character that is not a digit. */
int ReadDigitRun(const WCHAR *&pRun, u128 &v, int &nFlags)
{
    const WCHAR *p = pRun;
    int nTotal = 0;
    for (bool bEnded = false; !bEnded;) {
        uint64_t chunk = 0;
        int k = 0;
        /* Two digits a step: a digit is never the terminator, so the character after it is
         * there to be read. */
        unsigned d0, d1;
        while (k < 18 && (d0 = unsigned(p[0]) - u'0') <= 9) {
            if ((d1 = unsigned(p[1]) - u'0') > 9) {
                chunk = chunk * 10 + d0;
                ++p;
                ++k;
                bEnded = true;
                break;
            }
            chunk = chunk * 100 + d0 * 10 + d1;
            p += 2;
            k += 2;
        }
        if (!bEnded) {
            if (k == 18 && (d0 = unsigned(p[0]) - u'0') <= 9) {
                chunk = chunk * 10 + d0;
                ++p;
                ++k;
            } else {
                bEnded = true;
            }
        }
        if (k == 0)
            break;
        nTotal += k;
        if ((v >> 64) == 0) {
            /* Below 2^64 times 10^19 plus a chunk: no carry out of 128 bits. */
            v = u128(uint64_t(v)) * uint64_t(kPow10.a[k]) + chunk;
            if ((v >> 127) != 0)
                nFlags |= DECIMAL_OVERFLOW;
        } else {
            u128 t;
            bool bCarry = __builtin_mul_overflow(v, kPow10.a[k], &t);
            bCarry |= __builtin_add_overflow(t, u128(chunk), &v);
            if (bCarry || (v >> 127) != 0)
                nFlags |= DECIMAL_OVERFLOW;
        }
    }
    pRun = p;
    return nTotal;
}

/* The digits of the integer run and of the fraction run as one number of nPlaces decimal
 * places, brought to at most 38 places: digits past the 38th place are dropped with rounding
 * half away from zero (flag 1 when one of them was not 0), and a number with fewer places than
 * 0 is multiplied out.  Its magnitude into v, its places into nScale; flag 2 when it leaves 127
 * bits. */
int ReadRounded(const WCHAR *pInteger, int nInteger, const WCHAR *pFraction, int nFraction, long long nPlaces,
                u128 &v, int &nScale)
{
    const long long nTotal = (long long)nInteger + nFraction;
    long long nDrop = nPlaces > DECIMAL_MAX_DIGITS ? nPlaces - DECIMAL_MAX_DIGITS : 0;
    const long long nKeep = nTotal > nDrop ? nTotal - nDrop : 0;
    auto digit = [&](long long i) { return unsigned(i < nInteger ? pInteger[i] : pFraction[i - nInteger]) - u'0'; };
    int nFlags = 0;
    v = 0;
    for (long long i = 0; i < nKeep; ++i) {
        u128 t;
        if (__builtin_mul_overflow(v, u128(10), &t) || __builtin_add_overflow(t, u128(digit(i)), &v) || (v >> 127) != 0)
            nFlags |= DECIMAL_OVERFLOW;
    }
    /* The first dropped digit decides the rounding; one dropped before the first digit is 0. */
    const bool bRoundUp = nDrop > 0 && nDrop <= nTotal && digit(nKeep) >= 5;
    for (long long i = nKeep; i < nTotal; ++i)
        if (digit(i) != 0)
            nFlags |= DECIMAL_INEXACT;
    if (bRoundUp && (++v >> 127) != 0)
        nFlags |= DECIMAL_OVERFLOW;
    if (nPlaces < 0) {
        i128 s = i128(v);
        nFlags |= MulPow10(s, int(-nPlaces > 77 ? 77 : -nPlaces));
        if (s < 0)
            nFlags |= DECIMAL_OVERFLOW;
        v = u128(s);
    }
    nScale = nPlaces > DECIMAL_MAX_DIGITS ? DECIMAL_MAX_DIGITS : nPlaces < 0 ? 0 : int(nPlaces);
    return nFlags;
}

#if defined(__SSE2__)
/* Inverses of 5^k modulo 2^64 (k = 0 to 16): a multiple of 10^k divides exactly as a shift by k
 * and a product by the inverse. */
constexpr uint64_t InverseModulo64(uint64_t x)
{
    uint64_t y = x; /* right to 3 bits for an odd x; each step doubles them */
    for (int i = 0; i < 5; ++i)
        y *= 2 - x * y;
    return y;
}
constexpr uint64_t Pow5(int k) { return k == 0 ? 1 : 5 * Pow5(k - 1); }
constexpr uint64_t kaqwInverse5[17] = {
    InverseModulo64(Pow5(0)),  InverseModulo64(Pow5(1)),  InverseModulo64(Pow5(2)),  InverseModulo64(Pow5(3)),
    InverseModulo64(Pow5(4)),  InverseModulo64(Pow5(5)),  InverseModulo64(Pow5(6)),  InverseModulo64(Pow5(7)),
    InverseModulo64(Pow5(8)),  InverseModulo64(Pow5(9)),  InverseModulo64(Pow5(10)), InverseModulo64(Pow5(11)),
    InverseModulo64(Pow5(12)), InverseModulo64(Pow5(13)), InverseModulo64(Pow5(14)), InverseModulo64(Pow5(15)),
    InverseModulo64(Pow5(16))};

/* The eight characters at p less '0', the lanes from n on set to zero, read as an eight-digit
 * number: pairs, then fours, through multiply-adds. */
__attribute__((no_sanitize_address)) inline uint32_t EightDigitLanes(const WCHAR *p, int n)
{
    const __m128i d = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), _mm_set1_epi16('0'));
    const __m128i keep = _mm_cmpgt_epi16(_mm_set1_epi16(short(n)), _mm_set_epi16(7, 6, 5, 4, 3, 2, 1, 0));
    const __m128i pairs = _mm_madd_epi16(_mm_and_si128(d, keep), _mm_set_epi16(1, 10, 1, 10, 1, 10, 1, 10));
    const __m128i fours = _mm_madd_epi16(_mm_packs_epi32(pairs, pairs), _mm_set_epi16(1, 100, 1, 100, 1, 100, 1, 100));
    return uint32_t(_mm_cvtsi128_si32(fours)) * 10000 + uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(fours, 4)));
}

/* Two bits a character for the digits among the 24 characters at p. */
__attribute__((no_sanitize_address)) inline uint64_t DigitMask24(const WCHAR *p)
{
    uint64_t mask = 0;
    for (int i = 0; i < 3; ++i) {
        const __m128i d = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8 * i)), _mm_set1_epi16('0'));
        const __m128i digit = _mm_cmpeq_epi16(_mm_subs_epu16(d, _mm_set1_epi16(9)), _mm_setzero_si128());
        mask |= uint64_t(uint32_t(_mm_movemask_epi8(digit))) << (16 * i);
    }
    return mask;
}
#endif

/* The usual number read in one pass, without a branch on its lengths or sign: [sign] at most 16
 * digits [("." | ",") at most 8 digits] and the end of the text, at least one digit.  The
 * characters are looked at 24 at once: the runs' lengths come from the mask of digits, their
 * values from the digits read as 16- and 8-digit numbers with the places past the run set to
 * zero, then divided out exactly.  Those reads may pass the terminator; they are kept within
 * one page, so that they never touch a page the text does not, and the address sanitizer is
 * told that they are meant (nothing past the terminator is used).  False, having set nothing,
 * for any other text: the general reading takes it. */
__attribute__((no_sanitize_address)) bool bParseQuickly(const WCHAR *p, u128 &v, int &nDigits, int &nDecimals,
                                                       bool &bNegative)
{
#if defined(__SSE2__)
    if ((reinterpret_cast<uintptr_t>(p) & 4095) > 4096 - 64)
        return false;
    const uint64_t nonDigits = ~DigitMask24(p);
    const int s = (p[0] == u'-') | (p[0] == u'+');
    const int nInteger = __builtin_ctzll(nonDigits >> (2 * s)) >> 1;
    if (nInteger > 16)
        return false;
    const WCHAR chAfter = p[s + nInteger];
    const int nPoint = (chAfter == u'.') | (chAfter == u',');
    const int r = s + nInteger + nPoint;
    const int nFraction = (__builtin_ctzll(nonDigits >> (2 * r)) >> 1) & -nPoint;
    if (nFraction > 8 || nInteger + nFraction == 0 || p[r + nFraction] != 0)
        return false;
    const uint64_t qwSixteen = uint64_t(EightDigitLanes(p + s, nInteger)) * 100000000 +
                               EightDigitLanes(p + s + 8, nInteger - 8);
    const uint64_t qwInteger = (qwSixteen >> (16 - nInteger)) * kaqwInverse5[16 - nInteger];
    const uint64_t qwFraction = (uint64_t(EightDigitLanes(p + r, nFraction)) >> (8 - nFraction)) *
                                kaqwInverse5[8 - nFraction];
    v = u128(qwInteger) * kaqwPow10[nFraction] + qwFraction;
    nDigits = nInteger + nFraction;
    nDecimals = nFraction;
    bNegative = p[0] == u'-';
    return true;
#else
    (void)p, (void)v, (void)nDigits, (void)nDecimals, (void)bNegative;
    return false;
#endif
}

} // namespace

int CXDecimal38::Parse(const WCHAR *pszText)
{
    if (!pszText) {
        SetRaw(0, 0, 0);
        return 0;
    }
    u128 qv;
    int nQuickDigits, nQuickDecimals;
    bool bQuickNegative;
    if (bParseQuickly(pszText, qv, nQuickDigits, nQuickDecimals, bQuickNegative)) {
        /* Below 10^24: neither the value nor its negation leaves 127 bits.  The sign is put on
         * through its mask, as either is as likely. */
        const u128 sign = u128(0) - u128(bQuickNegative);
        SetRaw(nQuickDigits, nQuickDecimals, i128((qv ^ sign) - sign));
        return 0;
    }
    const WCHAR *p = pszText;
    auto skipBlanks = [&p] {
        while (*p == u' ')
            ++p;
    };
    auto isDigit = [](WCHAR c) { return c >= u'0' && c <= u'9'; };
    int nFlags = 0;
    u128 v = 0;
    skipBlanks();
    bool bNegative = false;
    if (*p == u'+' || *p == u'-') {
        bNegative = *p == u'-';
        ++p;
    }
    skipBlanks();
    const WCHAR *pInteger = p;
    int nDigits = ReadDigitRun(p, v, nFlags);
    const int nIntegerDigits = nDigits;
    const WCHAR *pFraction = p;
    int nDecimals = 0;
    if (*p == u'.' || *p == u',') {
        ++p;
        pFraction = p;
        nDecimals = ReadDigitRun(p, v, nFlags);
        nDigits += nDecimals;
    }
    const int nFractionDigits = nDecimals;
    long long nExponent = 0; /* as written, bounded far beyond any use */
    /* A text without a digit ("", "NaN", "-", ".") is no number. */
    bool bRefused = nDigits == 0;
    skipBlanks();
    if (nDigits > DECIMAL_MAX_DIGITS)
        nDigits = DECIMAL_MAX_DIGITS;
    if (nDecimals > DECIMAL_MAX_DIGITS)
        nDecimals = DECIMAL_MAX_DIGITS;
    if (*p == u'E' || *p == u'e' || *p == u'D' || *p == u'd') {
        ++p;
        skipBlanks();
        bool bNegativeExponent = false;
        if (*p == u'+' || *p == u'-') {
            bNegativeExponent = *p == u'-';
            ++p;
        }
        skipBlanks();
        if (!isDigit(*p))
            bRefused = true; /* an exponent letter without its digits */
        int x = 0;
        for (; isDigit(*p); ++p) {
            x = x * 10 + (*p - u'0');
            nExponent = nExponent * 10 + (*p - u'0');
            if (nExponent > 1000000)
                nExponent = 1000000;
            if (x > 77)
                x = 77;
        }
        if (bNegativeExponent)
            nExponent = -nExponent;
        skipBlanks();
        if (bNegativeExponent) {
            nDecimals += x;
            if (nDecimals > DECIMAL_MAX_DIGITS)
                nDecimals = DECIMAL_MAX_DIGITS;
            if (nDigits < nDecimals)
                nDigits = nDecimals;
        } else if (x > nDecimals) {
            i128 s = i128(v);
            bool bWasNegative = s < 0;
            nFlags |= MulPow10(s, x - nDecimals);
            if ((s < 0) != bWasNegative)
                nFlags |= DECIMAL_OVERFLOW;
            v = u128(s);
            nDigits += x - nDecimals;
            if (nDigits > DECIMAL_MAX_DIGITS)
                nDigits = DECIMAL_MAX_DIGITS;
            nDecimals = 0;
        } else {
            nDecimals -= x;
        }
    }
    /* Whatever follows the number ("1.2.3", "12abc") makes the text no number; a value that
     * left the 127 bits would be a wrapped one.  Either way the number stays as it was: the
     * caller learns of the refusal from the flag, and never holds a number the text did not
     * say. */
    /* More decimal places than the number keeps (a long fraction, a negative exponent past 38
     * places): the digits are read again and rounded, half away from zero, to 38 places with
     * the inexact flag when a dropped digit was not 0, so that the number is the text's
     * rounded, never one clipped to another value. */
    const long long nPlaces = nFractionDigits - nExponent;
    if (!bRefused && *p == 0 && (nFractionDigits > DECIMAL_MAX_DIGITS || nPlaces > DECIMAL_MAX_DIGITS)) {
        nFlags = ReadRounded(pInteger, nIntegerDigits, pFraction, nFractionDigits, nPlaces, v, nDecimals);
        if (nDigits < nDecimals)
            nDigits = nDecimals;
    }
    if (bRefused || *p != 0 || (nFlags & DECIMAL_OVERFLOW))
        return DECIMAL_OVERFLOW;
    /* Below 2^127 here, so the negation cannot overflow. */
    SetRaw(nDigits > nDecimals ? nDigits : nDecimals, nDecimals, bNegative ? -i128(v) : i128(v));
    return nFlags;
}

namespace {

/* n blanks, four characters a store: every text starts from a blanked buffer, and a loop of
 * single characters was a quarter of the time of a typical format. */
void FillBlanks(WCHAR *psz, int n)
{
    const uint64_t kBlanks = 0x0020002000200020ull;
    int i = 0;
    for (; i + 4 <= n; i += 4)
        std::memcpy(psz + i, &kBlanks, sizeof kBlanks);
    for (; i < n; ++i)
        psz[i] = u' ';
}

/* Text built from the right end of the caller's buffer leftwards. */
struct RightText {
    WCHAR *psz;
    int nPos;
    bool bRoom = true;
    void Put(WCHAR c)
    {
        if (nPos == 0) {
            bRoom = false;
            return;
        }
        psz[--nPos] = c;
    }
};

/* Digit pairs "00" to "99", two characters an entry. */
struct DigitPairs {
    WCHAR a[200];
    DigitPairs()
    {
        for (int i = 0; i < 100; ++i) {
            a[2 * i] = WCHAR(u'0' + i / 10);
            a[2 * i + 1] = WCHAR(u'0' + i % 10);
        }
    }
};
const DigitPairs kDigitPairs;

/* The eight digits of x (below 10^8) at p: four pairs, each divided out of x independently. */
inline void PutEightDigits(WCHAR *p, uint32_t x)
{
    const uint32_t hi = x / 10000, lo = x % 10000;
    std::memcpy(p, kDigitPairs.a + 2 * (hi / 100), 2 * sizeof(WCHAR));
    std::memcpy(p + 2, kDigitPairs.a + 2 * (hi % 100), 2 * sizeof(WCHAR));
    std::memcpy(p + 4, kDigitPairs.a + 2 * (lo / 100), 2 * sizeof(WCHAR));
    std::memcpy(p + 6, kDigitPairs.a + 2 * (lo % 100), 2 * sizeof(WCHAR));
}

/* Decimal digits of q, 1 to 20. */
inline int DigitCount(uint64_t q)
{
    const int n = ((64 - __builtin_clzll(q | 1)) * 1233) >> 12;
    return n + (n < 20 && q >= kaqwPow10[n]);
}

/* Division of 64-bit numbers by 10^k (k = 1 to 19) through a multiplication, as a compiler
 * divides by a constant: m is the low 64 bits of the 65-bit reciprocal 2^(64 + l) / 10^k,
 * l the bits of 10^k.  A divide instruction would take as long as the rest of a format. */
struct Pow10Divisors {
    uint64_t m[20];
    int l[20];
    Pow10Divisors()
    {
        for (int k = 1; k < 20; ++k) {
            const uint64_t d = kaqwPow10[k];
            l[k] = 64 - __builtin_clzll(d - 1);
            m[k] = uint64_t(((u128(1) << 64) * ((u128(1) << l[k]) - d)) / d + 1);
        }
    }
    uint64_t Divide(uint64_t q, int k) const
    {
        const uint64_t t = uint64_t((u128(m[k]) * q) >> 64);
        return (t + ((q - t) >> 1)) >> (l[k] - 1);
    }
};
const Pow10Divisors kPow10Divisors;

/* m / 10^k rounded half away from zero, when that fits 64 bits (k = 1 to 19); DECIMAL_INEXACT
 * in nFlags when digits were dropped.  A magnitude of one word divides through the reciprocal;
 * one of two words, whose quotient fits a word, through the processor's 128-by-64-bit divide. */
inline bool bDivideToWord(u128 m, int k, uint64_t &q, int &nFlags)
{
    const uint64_t p = kaqwPow10[k], hi = uint64_t(m >> 64), lo = uint64_t(m);
    uint64_t quotient, r;
    if (hi == 0) {
        quotient = kPow10Divisors.Divide(lo, k);
        r = lo - quotient * p;
    } else if (hi < p) {
#if defined(__x86_64__)
        __asm__("divq %4" : "=a"(quotient), "=d"(r) : "a"(lo), "d"(hi), "r"(p));
#else
        quotient = uint64_t(m / p);
        r = uint64_t(m % p);
#endif
    } else {
        return false;
    }
    if (quotient == UINT64_MAX && r >= p / 2)
        return false;
    q = quotient + (r >= p / 2);
    nFlags = r != 0 ? DECIMAL_INEXACT : 0;
    return true;
}

/* Copies n characters two at a time (a library call would cost more than these short runs):
 * the character after them may be read and written too; the callers write there next. */
inline void CopyShort(WCHAR *pTo, const WCHAR *pFrom, int n)
{
    for (int i = 0; i < n; i += 2) {
        uint32_t two;
        std::memcpy(&two, pFrom + i, sizeof two);
        std::memcpy(pTo + i, &two, sizeof two);
    }
}

/* The usual fixed-point text written straight to its place: base ten, a precision of 0 to 19,
 * a magnitude within 64 bits at that precision and a text at least as wide as the width, so
 * that it needs no padding.  The same text as the general route: [sign] integer digits (in
 * groups of three when asked) ["." precision decimals], rounded half away from zero.  Answers
 * the flags, or -1, having written nothing, for any other case. */
int FormatFixedQuickly(WCHAR *pszOut, i128 w, int d, const STDecimalFormat &f, int cchText)
{
    const int P = f.nPrecision;
    if (P < 0 || P > 19 || d - P > 19 || cchText < 48)
        return -1;
    const u128 m = Magnitude(w);
    uint64_t q;
    int nFlags = 0;
    if (P >= d) {
        if ((m >> 64) != 0)
            return -1;
        q = uint64_t(m);
    } else {
        if (!bDivideToWord(m, d - P, q, nFlags))
            return -1;
        d = P;
    }
    /* All twenty digit places, the number's own at the right end, and a stop for CopyShort. */
    WCHAR aw[25];
    aw[24] = 0;
    PutEightDigits(aw, uint32_t(q / 10000000000000000ull));
    PutEightDigits(aw + 8, uint32_t(q / 100000000 % 100000000));
    PutEightDigits(aw + 16, uint32_t(q % 100000000));
    int nDigits = DigitCount(q);
    if (nDigits < d + 1)
        nDigits = d + 1; /* zeros before the point and a 0 of integer part */
    const int nInteger = nDigits - d;
    const bool bGroup = (f.wFlags & DECFMT_GROUP) != 0;
    const WCHAR chSign = (w < 0 && q != 0) ? u'-' : (f.wFlags & DECFMT_SIGN) ? u'+' : 0;
    const int nLength = (chSign ? 1 : 0) + nInteger + (bGroup ? (nInteger - 1) / 3 : 0) + (P > 0 ? 1 + P : 0);
    if (nLength < f.nWidth)
        return -1;
    WCHAR *pOut = pszOut;
    if (chSign)
        *pOut++ = chSign;
    const WCHAR *pDigit = aw + 24 - nDigits;
    const int nFirst = bGroup ? (nInteger - 1) % 3 + 1 : nInteger;
    CopyShort(pOut, pDigit, nFirst);
    pOut += nFirst;
    pDigit += nFirst;
    for (int nLeft = nInteger - nFirst; nLeft > 0; nLeft -= 3) {
        *pOut = u' ';
        std::memcpy(pOut + 1, pDigit, 3 * sizeof(WCHAR));
        pOut += 4;
        pDigit += 3;
    }
    if (P > 0) {
        *pOut++ = u'.';
        CopyShort(pOut, pDigit, d);
        pOut += d;
        for (int i = d; i < P; ++i)
            *pOut++ = u'0';
    }
    *pOut = 0;
    return nFlags;
}

} // namespace

/* text := [sign | fill] integer digits (grouped) ["." decimals] [c sign two-digit exponent]
 * In the radix forms (x, X, o, O) the digits are those of the two's complement, without sign:
 * a negative number ends its digits once the rest is all ones and the last digit written
 * already carries the sign (at least half the base). */
int CXDecimal38::Format(WCHAR *pszOut, const STDecimalFormat *pFormat, int cchText) const
{
    if (!pszOut || !pFormat || cchText < 0)
        return DECIMAL_OVERFLOW;
    const WCHAR c = pFormat->wConversion;
    if (c != u'e' && c != u'E' && c != u'd' && c != u'D' && c != u'x' && c != u'X' && c != u'o' && c != u'O') {
        const int nFlags = FormatFixedQuickly(pszOut, Value(), m_nScale, *pFormat, cchText);
        if (nFlags >= 0)
            return nFlags;
    }
    FillBlanks(pszOut, cchText);
    pszOut[cchText] = 0;
    RightText t{pszOut, cchText};
    const WORD wFlags = pFormat->wFlags;
    const int W = pFormat->nWidth;
    const int P = pFormat->nPrecision < 0 ? -1 : pFormat->nPrecision;
    const int nBase = (c == u'x' || c == u'X') ? 16 : (c == u'o' || c == u'O') ? 8 : 10;
    const bool bRadix = nBase != 10;
    int nFlags = 0;
    i128 w = Value();
    int d = m_nScale;

    if (c == u'e' || c == u'E') {
        if (w != 0) {
            u128 m = Magnitude(w);
            int nDigits = 1;
            while (nDigits < 39 && m >= kPow10.a[nDigits])
                ++nDigits;
            int e = nDigits - 1;
            int x = e - m_nScale;
            int ax = x < 0 ? -x : x;
            t.Put(WCHAR(u'0' + ax % 10));
            t.Put(WCHAR(u'0' + ax / 10 % 10));
            t.Put(x < 0 ? u'-' : u'+');
            t.Put(c);
            d = e;
        } else {
            t.Put(u'0');
            t.Put(u'0');
            t.Put(u'+');
            t.Put(c);
        }
    } else if (c == u'd' || c == u'D' || bRadix) {
        if (FloorDivPow10(w, m_nScale))
            nFlags |= DECIMAL_INEXACT;
        d = 0;
    }
    if (P >= 0 && P < d) {
        CXDecimal38 r;
        r.SetRaw(DECIMAL_MAX_DIGITS, d, w);
        nFlags |= r.RoundMode(P, 0);
        w = r.Value();
        d = P;
    }
    const bool bNegative = w < 0;
    u128 m = bRadix ? u128(w) : Magnitude(w);

    bool bRight = false; /* anything written right of the point */
    bool bTrailing = true;
    if (P >= 0 && !bRadix) {
        for (int i = 0; i < P - d && t.bRoom; ++i)
            t.Put(u'0');
        bRight = P > d;
        bTrailing = false;
    }
    bool bInteger = false;
    int nIntegerDigits = 0;
    for (int i = 0; t.bRoom; ++i) {
        if (i == d) {
            if (bRight && (d > 0 || P > 0))
                t.Put(u'.');
        } else {
            int nDigit;
            if (bRadix && bNegative) {
                i128 s = i128(m);
                nDigit = FloorDivSmall(s, nBase);
                m = u128(s);
            } else if ((m >> 64) == 0) {
                /* Constant divisors become multiplications. */
                uint64_t q = uint64_t(m);
                if (nBase == 10) {
                    nDigit = int(q % 10);
                    m = q / 10;
                } else {
                    nDigit = int(q % unsigned(nBase));
                    m = q / unsigned(nBase);
                }
            } else {
                nDigit = int(m % unsigned(nBase));
                m /= unsigned(nBase);
            }
            WCHAR ch = nDigit < 10 ? WCHAR(u'0' + nDigit) : WCHAR(c - 23 + (nDigit - 10));
            if (i < d) {
                if (!(bTrailing && nDigit == 0)) {
                    bTrailing = false;
                    t.Put(ch);
                    bRight = true;
                }
            } else {
                if (nBase == 10 && (wFlags & DECFMT_GROUP) && nIntegerDigits > 0 && nIntegerDigits % 3 == 0)
                    t.Put(u' ');
                t.Put(ch);
                bInteger = true;
                ++nIntegerDigits;
            }
            if (bRadix && bNegative) {
                if (i128(m) == -1 && nDigit >= nBase / 2)
                    break;
                continue;
            }
        }
        if (!(i + 1 <= d || m != 0))
            break;
    }
    if (!bInteger)
        t.Put(u'0');

    WCHAR chSign = 0;
    if (!bRadix) {
        if (bNegative)
            chSign = u'-';
        else if (wFlags & DECFMT_SIGN)
            chSign = u'+';
    }
    const bool bLeft = (wFlags & DECFMT_LEFT) && !(bRadix && bNegative) && !(wFlags & DECFMT_ZERO_PAD);
    if (P < W && !bLeft) {
        auto length = [&t, cchText] { return cchText - t.nPos; };
        if (bRadix && bNegative) {
            WCHAR chFill = nBase == 16 ? u'f' : u'7';
            while (t.bRoom && length() < W)
                t.Put(chFill);
        } else if (wFlags & DECFMT_ZERO_PAD) {
            int nSign = chSign ? 1 : 0;
            while (t.bRoom && length() + nSign < W)
                t.Put(u'0');
            if (chSign)
                t.Put(chSign);
        } else {
            if (chSign)
                t.Put(chSign);
            while (t.bRoom && length() < W)
                t.Put(u' ');
        }
    } else if (chSign) {
        t.Put(chSign);
    }
    if (!t.bRoom) {
        pszOut[0] = 0;
        return nFlags | DECIMAL_OVERFLOW;
    }
    int nLength = cchText - t.nPos;
    std::memmove(pszOut, pszOut + t.nPos, nLength * sizeof(WCHAR));
    if (bLeft)
        while (nLength < W && nLength < cchText)
            pszOut[nLength++] = u' ';
    pszOut[nLength] = 0;
    return nFlags;
}
