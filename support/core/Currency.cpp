/*
 * CXCurrency (see Currency.h): exact fixed-point arithmetic on 10-byte values.
 *
 * The value's 80 bits fit in a 128-bit integer, so the arithmetic loads them once, works on
 * magnitudes in 128 bits and stores the low 80 bits back: the same results as working word by
 * word, at a fraction of the cost (the compiler and the messaging code multiply and divide
 * currencies in loops).  The word operations are kept for callers that work on longer word
 * strings, the integer conversions among them, and behave as the in-place operations do.
 *
 * Rounding, ceiling, floor and the fractional part go through the text form, as the type has
 * always done: cutting the text after d decimals is the rule that defines them.
 */
#include "Currency.h"

#include "kpcrt.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

typedef __int128 i128;
typedef unsigned __int128 u128;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the 10 bytes load as one little-endian number");

constexpr u128 kLimit = static_cast<u128>(1) << 79;      /* first magnitude out of range */
constexpr u128 kMask80 = (static_cast<u128>(1) << 80) - 1;
constexpr uint64_t kMillion = 1000000;

/* Rounding addends for 0 to 5 decimals, in the type's hexadecimal text form
 * (500000, 50000, 5000, 500, 50 and 5 millionths). */
const char *const kaszRoundAddend[6] = {"7A120", "C350", "1388", "1F4", "32", "5"};
/* One unit of the d-th decimal in millionths, for d = 0 to 5 (ceiling and floor). */
const uint32_t kadwUnit[6] = {1000000, 100000, 10000, 1000, 100, 10};

/* The 80-bit pattern as an unsigned number (little-endian host: the bytes are the number). */
u128 LoadBits(const CXCurrency *p)
{
    uint64_t lo;
    uint16_t hi;
    std::memcpy(&lo, p->m_ab, 8);
    std::memcpy(&hi, p->m_ab + 8, 2);
    return (static_cast<u128>(hi) << 64) | lo;
}

/* Sign-extends an 80-bit pattern. */
i128 Extend(u128 u)
{
    u &= kMask80;
    if (u & kLimit)
        u |= ~kMask80;
    return static_cast<i128>(u);
}

i128 Load(const CXCurrency *p)
{
    return Extend(LoadBits(p));
}

void Store(CXCurrency *p, i128 n)
{
    u128 u = static_cast<u128>(n);
    uint64_t lo = static_cast<uint64_t>(u);
    uint16_t hi = static_cast<uint16_t>(u >> 64);
    std::memcpy(p->m_ab, &lo, 8);
    std::memcpy(p->m_ab + 8, &hi, 2);
}

u128 Magnitude(i128 n)
{
    return n < 0 ? static_cast<u128>(-n) : static_cast<u128>(n);
}

/* n / d and its remainder for a 64-bit divisor: two 128-by-64 steps whose quotients fit 64
 * bits, so the processor's own division does the work instead of a 128-bit library call. */
u128 DivMod64(u128 n, uint64_t d, uint64_t *pRemainder)
{
    uint64_t hi = static_cast<uint64_t>(n >> 64), lo = static_cast<uint64_t>(n);
    uint64_t qHi = hi / d, r = hi % d, qLo;
#if defined(__x86_64__)
    __asm__("divq %[d]" : "=a"(qLo), "=d"(r) : [d] "r"(d), "a"(lo), "d"(r));
#else
    u128 rest = (static_cast<u128>(r) << 64) | lo;
    qLo = static_cast<uint64_t>(rest / d);
    r = static_cast<uint64_t>(rest % d);
#endif
    *pRemainder = r;
    return (static_cast<u128>(qHi) << 64) | qLo;
}

/* q = n / d rounded half away from zero (on magnitudes: half up). */
u128 DivRound(u128 n, u128 d)
{
    if ((d >> 64) == 0) {
        uint64_t r;
        u128 q = DivMod64(n, static_cast<uint64_t>(d), &r);
        if (static_cast<u128>(r) * 2 >= d)
            ++q;
        return q;
    }
    u128 q = n / d;
    u128 r = n % d;
    if (r * 2 >= d)
        ++q;
    return q;
}

bool IsDigit(WCHAR c)
{
    return c >= u'0' && c <= u'9';
}

int HexDigit(WCHAR c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

/* ASCII text into a WCHAR buffer. */
void Widen(WCHAR *pszDst, const char *pszSrc)
{
    while ((*pszDst++ = static_cast<BYTE>(*pszSrc++)) != 0) {
    }
}

/* Sum with the type's overflow rule: operands of different signs never overflow; two
 * non-negative operands overflow into a negative sum, two negative ones into a non-negative sum
 * or exactly -2^79.  The wrapped sum is stored either way. */
CXCurrency *AddValues(CXCurrency *pA, i128 a, i128 b)
{
    i128 sum = Extend(static_cast<u128>(a + b));
    Store(pA, sum);
    if ((a < 0) != (b < 0))
        return pA;
    bool bOverflow = a >= 0 ? sum < 0 : (sum >= 0 || sum == -static_cast<i128>(kLimit));
    return bOverflow ? nullptr : pA;
}

/* The text form cut after d decimals (at the point for d = 0), parsed back into the value. */
void CutDecimals(CXCurrency *p, int nDecimals, bool *pbCut)
{
    WCHAR sz[CXCurrency::kTextChars + 4];
    CXCurrency::ToText(sz, p);
    *pbCut = false;
    WCHAR *pDot = nullptr;
    for (WCHAR *q = sz; *q; ++q) {
        if (*q == u'.') {
            pDot = q;
            break;
        }
    }
    if (!pDot || wcslen(pDot + 1) <= static_cast<size_t>(nDecimals))
        return;
    pDot[nDecimals == 0 ? 0 : nDecimals + 1] = 0;
    *pbCut = true;
    CXCurrency::ParseText(p, sz);
}

/* Strict text-to-double for the type's own decimal text (ASCII digits, sign, point). */
double dWideToDouble(const WCHAR *psz)
{
    char sz[CXCurrency::kTextChars + 4];
    size_t i = 0;
    for (; psz[i] && i + 1 < sizeof(sz); ++i)
        sz[i] = static_cast<char>(psz[i]);
    sz[i] = 0;
    return std::strtod(sz, nullptr);
}

} // namespace

/* ---- Words ------------------------------------------------------------------------------- */

void CXCurrency::GetWords(WORD *pw) const
{
    for (int i = 0; i < kWords; ++i)
        pw[i] = static_cast<WORD>(m_ab[2 * i] | (m_ab[2 * i + 1] << 8));
}

void CXCurrency::SetWords(const WORD *pw)
{
    for (int i = 0; i < kWords; ++i) {
        m_ab[2 * i] = static_cast<BYTE>(pw[i]);
        m_ab[2 * i + 1] = static_cast<BYTE>(pw[i] >> 8);
    }
}

void CXCurrency::NegateWords(WORD *pw, int n)
{
    uint32_t carry = 1;
    for (int i = 0; i < n; ++i) {
        uint32_t t = static_cast<WORD>(~pw[i]) + carry;
        pw[i] = static_cast<WORD>(t);
        carry = t >> 16;
    }
}

bool CXCurrency::AddWords(WORD *pwA, int n, const WORD *pwB)
{
    bool bNegA = pwA[n - 1] & 0x8000;
    bool bNegB = pwB[n - 1] & 0x8000;
    uint32_t carry = 0;
    for (int i = 0; i < n; ++i) {
        uint32_t t = static_cast<uint32_t>(pwA[i]) + pwB[i] + carry;
        pwA[i] = static_cast<WORD>(t);
        carry = t >> 16;
    }
    if (bNegA != bNegB)
        return true;
    bool bNegSum = pwA[n - 1] & 0x8000;
    if (!bNegA)
        return !bNegSum;
    if (!bNegSum)
        return false;
    if (pwA[n - 1] != 0x8000)
        return true;
    for (int i = 0; i < n - 1; ++i)
        if (pwA[i] != 0)
            return true;
    return false; /* exactly the most negative pattern */
}

int CXCurrency::ShiftLeftWords(WORD *pw, int nCarryIn, int n)
{
    int carry = nCarryIn & 1;
    for (int i = 0; i < n; ++i) {
        int out = pw[i] >> 15;
        pw[i] = static_cast<WORD>((pw[i] << 1) | carry);
        carry = out;
    }
    return carry;
}

void CXCurrency::IncrementWords(WORD *pw, int n)
{
    for (int i = 0; i < n; ++i)
        if (++pw[i] != 0)
            return;
}

void CXCurrency::BitLength(int *pnBytes, int *pnBits, const WORD *pw, int n)
{
    int nBits = 0;
    for (int i = n - 1; i >= 0 && nBits == 0; --i) {
        for (int b = 15; b >= 0; --b) {
            if (pw[i] & (1u << b)) {
                nBits = i * 16 + b + 1;
                break;
            }
        }
    }
    *pnBits = nBits;
    *pnBytes = (nBits + 7) / 8;
}

bool CXCurrency::MultiplyWords(WORD *pwA, int n, const WORD *pwB, bool bScale)
{
    if (n < 1 || n > 10)
        return false;
    WORD a[10], b[5];
    std::memcpy(a, pwA, n * sizeof(WORD));
    std::memcpy(b, pwB, sizeof(b));
    bool bNegA = a[n - 1] & 0x8000, bNegB = b[4] & 0x8000;
    if (bNegA)
        NegateWords(a, n);
    if (bNegB)
        NegateWords(b, 5);
    WORD prod[15] = {0};
    for (int i = 0; i < n; ++i) {
        uint32_t carry = 0;
        for (int j = 0; j < 5; ++j) {
            uint32_t t = static_cast<uint32_t>(a[i]) * b[j] + prod[i + j] + carry;
            prod[i + j] = static_cast<WORD>(t);
            carry = t >> 16;
        }
        for (int k = i + 5; carry != 0; ++k) {
            if (k >= 10)
                return false; /* the product passes word 9 */
            uint32_t t = prod[k] + carry;
            prod[k] = static_cast<WORD>(t);
            carry = t >> 16;
        }
    }
    for (int k = 10; k < 15; ++k)
        if (prod[k] != 0)
            return false;
    if (bScale) {
        static const WORD kMillionWords[5] = {0x4240, 0x000F, 0, 0, 0};
        if (prod[9] & 0x8000)
            return false; /* too large to be taken as a non-negative dividend */
        if (!DivideWords(prod, 10, kMillionWords, nullptr))
            return false;
    }
    for (int k = n; k < 10; ++k)
        if (prod[k] != 0)
            return false;
    if (prod[n - 1] & 0x8000)
        return false;
    if (bNegA != bNegB)
        NegateWords(prod, n);
    std::memcpy(pwA, prod, n * sizeof(WORD));
    return true;
}

bool CXCurrency::DivideWords(WORD *pwA, int n, const WORD *pwB, const WORD *pwFactor)
{
    if (n < 1 || n > 10)
        return false;
    WORD b[5];
    std::memcpy(b, pwB, sizeof(b));
    if ((b[0] | b[1] | b[2] | b[3] | b[4]) == 0)
        return false;
    WORD q[10] = {0};
    std::memcpy(q, pwA, n * sizeof(WORD));
    bool bNegA = q[n - 1] & 0x8000, bNegB = b[4] & 0x8000;
    if (bNegA)
        NegateWords(q, n);
    if (bNegB)
        NegateWords(b, 5);
    if (pwFactor && !MultiplyWords(q, 10, pwFactor, false))
        return false;
    u128 divisor = 0;
    for (int i = 4; i >= 0; --i)
        divisor = (divisor << 16) | b[i];
    /* Binary long division: the dividend's bits shift out of the top of q into the remainder
     * while the quotient's bits shift in at the bottom. */
    int nBytes, nBits;
    BitLength(&nBytes, &nBits, q, 10);
    if (nBits == 0) {
        std::memset(pwA, 0, n * sizeof(WORD));
        return true;
    }
    for (int i = 0; i < 160 - nBits; ++i)
        ShiftLeftWords(q, 0, 10);
    u128 rem = 0;
    for (int i = 0; i < nBits; ++i) {
        int bit = ShiftLeftWords(q, 0, 10);
        rem = (rem << 1) | static_cast<unsigned>(bit);
        if (rem >= divisor) {
            rem -= divisor;
            q[0] |= 1;
        }
    }
    if (rem * 2 >= divisor)
        IncrementWords(q, 10);
    if (bNegA != bNegB)
        NegateWords(q, n);
    std::memcpy(pwA, q, n * sizeof(WORD));
    return true;
}

namespace {

/* value x radix + digit on the 80-bit pattern taken unsigned; fails past 2^79 - 1. */
CXCurrency *MulAddUnsigned(CXCurrency *pValue, u128 u, int nRadix, WCHAR wcDigit, bool bNegateBack)
{
    u128 r = u * static_cast<u128>(nRadix) + static_cast<u128>(static_cast<int>(wcDigit) - u'0');
    bool bOk = r < kLimit;
    Store(pValue, bNegateBack ? -static_cast<i128>(r) : static_cast<i128>(r));
    return bOk ? pValue : nullptr;
}

} // namespace

CXCurrency *CXCurrency::MulAddDigit(CXCurrency *pValue, WCHAR wcDigit)
{
    /* The pattern is taken unsigned: a negative value always fails. */
    return MulAddUnsigned(pValue, LoadBits(pValue), 10, wcDigit, false);
}

CXCurrency *CXCurrency::MulAddDigitRadix(CXCurrency *pValue, int nRadix, WCHAR wcDigit)
{
    /* Works on the magnitude of a negative value and puts the sign back. */
    i128 n = Load(pValue);
    return MulAddUnsigned(pValue, Magnitude(n), nRadix, wcDigit, n < 0);
}

/* ---- Text -------------------------------------------------------------------------------- */

CXCurrency *CXCurrency::ParseText(CXCurrency *pValue, const WCHAR *pszText)
{
    Store(pValue, 0);
    const WCHAR *s = pszText ? pszText : u"";
    while (*s == u' ')
        ++s;
    bool bNeg = false;
    if (*s == u'+' || *s == 0xFF0B) {
        ++s;
    } else if (*s == u'-' || *s == 0xFF0D) {
        bNeg = true;
        ++s;
    }
    u128 m = 0;
    int nDecimals = 0;
    bool bInDecimals = false;
    bool bOk = true;
    for (; bOk; ++s) {
        WCHAR c = *s;
        if (IsDigit(c)) {
            m = m * 10 + (c - u'0');
            bOk = m < kLimit;
            if (bInDecimals && ++nDecimals == 6)
                break; /* further digits are ignored: truncation */
        } else if (c == u'.' && !bInDecimals) {
            bInDecimals = true;
        } else {
            break;
        }
    }
    for (; bOk && nDecimals < 6; ++nDecimals) {
        m *= 10;
        bOk = m < kLimit;
    }
    Store(pValue, static_cast<i128>(m & kMask80));
    if (!bOk)
        return nullptr;
    if (bNeg)
        Store(pValue, -static_cast<i128>(m));
    return pValue;
}

WCHAR *CXCurrency::ToText(WCHAR *pszBuffer, const CXCurrency *pValue)
{
    i128 n = Load(pValue);
    u128 m = Magnitude(n);
    uint64_t nInteger = static_cast<uint64_t>(m / kMillion);
    uint32_t nFraction = static_cast<uint32_t>(m % kMillion);
    char sz[32];
    char *p = sz + sizeof(sz);
    *--p = 0;
    if (nFraction != 0) {
        int nDigits = 6;
        while (nFraction % 10 == 0) {
            nFraction /= 10;
            --nDigits;
        }
        for (int i = 0; i < nDigits; ++i) {
            *--p = static_cast<char>('0' + nFraction % 10);
            nFraction /= 10;
        }
        *--p = '.';
    }
    do {
        *--p = static_cast<char>('0' + nInteger % 10);
        nInteger /= 10;
    } while (nInteger != 0);
    if (n < 0)
        *--p = '-';
    Widen(pszBuffer, p);
    return pszBuffer;
}

double CXCurrency::ToDouble(const CXCurrency *pValue)
{
    WCHAR sz[kTextChars + 4];
    return dWideToDouble(ToText(sz, pValue));
}

CXCurrency *CXCurrency::FromDouble(CXCurrency *pValue, double d)
{
    /* _fcvt answers device texts for infinities and not-a-number that would parse as 1; such
     * doubles are outside the range, so they fail here. */
    if (!std::isfinite(d)) {
        Store(pValue, 0);
        return nullptr;
    }
    int nPoint = 0, nSign = 0;
    const char *pszDigits = _fcvt(d, 6, &nPoint, &nSign);
    if (!pszDigits) {
        Store(pValue, 0);
        return nullptr;
    }
    /* A digit string longer than the text buffer keeps its last 198 characters. */
    size_t nLength = std::strlen(pszDigits);
    if (nLength > 198) {
        nPoint -= static_cast<int>(nLength - 198);
        pszDigits += nLength - 198;
        nLength = 198;
    }
    char sz[210];
    size_t i = 0;
    if (nSign)
        sz[i++] = '-';
    if (nPoint > 0) {
        size_t nInteger = static_cast<size_t>(nPoint) < nLength ? nPoint : nLength;
        std::memcpy(sz + i, pszDigits, nInteger);
        i += nInteger;
        sz[i++] = '.';
        std::memcpy(sz + i, pszDigits + nInteger, nLength - nInteger);
        i += nLength - nInteger;
    } else {
        sz[i++] = '0';
        sz[i++] = '.';
        for (int z = 0; z < -nPoint && i < 200 - nLength; ++z)
            sz[i++] = '0';
        std::memcpy(sz + i, pszDigits, nLength);
        i += nLength;
    }
    sz[i] = 0;
    WCHAR szWide[202];
    sz[sizeof(szWide) / sizeof(WCHAR) - 1] = 0; /* at most 201 characters */
    Widen(szWide, sz);
    return ParseText(pValue, szWide);
}

WCHAR *CXCurrency::ToHexText(WCHAR *pszBuffer, const CXCurrency *pValue)
{
    static const char kszHex[] = "0123456789ABCDEF";
    u128 u = LoadBits(pValue);
    WCHAR *p = pszBuffer;
    bool bStarted = false;
    for (int nDigit = 19; nDigit >= 0; --nDigit) {
        int v = static_cast<int>((u >> (nDigit * 4)) & 0xF);
        if (v == 0 && !bStarted && nDigit != 0)
            continue;
        bStarted = true;
        *p++ = static_cast<WCHAR>(kszHex[v]);
    }
    *p = 0;
    return pszBuffer;
}

CXCurrency *CXCurrency::FromHexText(CXCurrency *pValue, WCHAR *pszText)
{
    Store(pValue, 0);
    if (!pszText)
        return pValue;
    while (*pszText == u' ')
        ++pszText;
    for (WCHAR *q = pszText; *q; ++q)
        if (*q >= u'a' && *q <= u'z')
            *q = static_cast<WCHAR>(*q - u'a' + u'A');
    u128 u = 0;
    for (int nCount = 0; nCount < 20 && HexDigit(pszText[nCount]) >= 0; ++nCount)
        u = (u << 4) | static_cast<unsigned>(HexDigit(pszText[nCount]));
    Store(pValue, static_cast<i128>(u));
    return pValue;
}

WCHAR *CXCurrency::ToOctalText(WCHAR *pszBuffer, const CXCurrency *pValue)
{
    /* 81 bits, sign-extended: 27 digits of three bits. */
    u128 u = LoadBits(pValue);
    if (u & kLimit)
        u |= static_cast<u128>(1) << 80;
    WCHAR *p = pszBuffer;
    bool bStarted = false;
    for (int nDigit = 26; nDigit >= 0; --nDigit) {
        int v = static_cast<int>((u >> (nDigit * 3)) & 7);
        if (v == 0 && !bStarted && nDigit != 0)
            continue;
        bStarted = true;
        *p++ = static_cast<WCHAR>(u'0' + v);
    }
    *p = 0;
    return pszBuffer;
}

/* ---- Integers ---------------------------------------------------------------------------- */

namespace {

CXCurrency *FromInteger(CXCurrency *pValue, i128 n)
{
    i128 product = n * static_cast<i128>(kMillion);
    if (Magnitude(product) >= kLimit)
        return nullptr;
    Store(pValue, product);
    return pValue;
}

/* The value divided by one million, rounded half away from zero. */
i128 RoundedUnits(const CXCurrency *pValue)
{
    i128 n = Load(pValue);
    i128 q = static_cast<i128>(DivRound(Magnitude(n), kMillion));
    return n < 0 ? -q : q;
}

/* The integer part through the scaled division: magnitude x 65536 / one million, rounded,
 * bits 16 and above.  A fraction of 0.999993 or more therefore counts as the next integer. */
u128 ScaledInteger(const CXCurrency *pValue)
{
    return DivRound(Magnitude(Load(pValue)) << 16, kMillion) >> 16;
}

} // namespace

CXCurrency *CXCurrency::FromInt32(CXCurrency *pValue, int32_t n)
{
    return FromInteger(pValue, n);
}

CXCurrency *CXCurrency::FromInt64(CXCurrency *pValue, DWORD dwLow, DWORD dwHigh, BOOL bSigned)
{
    uint64_t u = (static_cast<uint64_t>(dwHigh) << 32) | dwLow;
    return FromInteger(pValue, bSigned ? static_cast<i128>(static_cast<int64_t>(u)) : static_cast<i128>(u));
}

CXCurrency *CXCurrency::FromUInt64(CXCurrency *pValue, DWORD dwLow, DWORD dwHigh, BOOL bUnsigned)
{
    return FromInt64(pValue, dwLow, dwHigh, !bUnsigned);
}

int32_t CXCurrency::ToInt32Rounded(const CXCurrency *pValue)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<u128>(RoundedUnits(pValue))));
}

int64_t CXCurrency::ToInt64Rounded(const CXCurrency *pValue)
{
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<u128>(RoundedUnits(pValue))));
}

int CXCurrency::ToInt64Checked(const CXCurrency *pValue, int64_t *pnOut)
{
    u128 q = static_cast<u128>(RoundedUnits(pValue));
    *pnOut = static_cast<int64_t>(static_cast<uint64_t>(q));
    unsigned nWord4 = static_cast<unsigned>((q >> 64) & 0xFFFF);
    return nWord4 == 0 || nWord4 == 0xFFFF;
}

int CXCurrency::ToInt32(const CXCurrency *pValue, int32_t *pnOut)
{
    u128 m = ScaledInteger(pValue);
    if (m >> 32)
        return 0;
    uint32_t u = static_cast<uint32_t>(m);
    if (Load(pValue) < 0)
        u = 0u - u;
    *pnOut = static_cast<int32_t>(u);
    return 1;
}

int CXCurrency::ToInt64(const CXCurrency *pValue, int64_t *pnOut)
{
    uint64_t u = static_cast<uint64_t>(ScaledInteger(pValue));
    if (Load(pValue) < 0)
        u = 0u - u;
    *pnOut = static_cast<int64_t>(u);
    return 1;
}

/* ---- Arithmetic -------------------------------------------------------------------------- */

CXCurrency *CXCurrency::Add(CXCurrency *pA, const CXCurrency *pB)
{
    return AddValues(pA, Load(pA), Load(pB));
}

CXCurrency *CXCurrency::Subtract(CXCurrency *pA, const CXCurrency *pB)
{
    return AddValues(pA, Load(pA), Extend(static_cast<u128>(-Load(pB))));
}

CXCurrency *CXCurrency::Multiply(CXCurrency *pA, const CXCurrency *pB)
{
    i128 a = Load(pA), b = Load(pB);
    u128 product;
    /* A product past 128 bits is past 2^107 after scaling: far out of range. */
    if (__builtin_mul_overflow(Magnitude(a), Magnitude(b), &product))
        return nullptr;
    u128 q = DivRound(product, kMillion);
    if (q >= kLimit)
        return nullptr;
    Store(pA, ((a < 0) != (b < 0)) ? -static_cast<i128>(q) : static_cast<i128>(q));
    return pA;
}

CXCurrency *CXCurrency::Divide(CXCurrency *pA, const CXCurrency *pB)
{
    i128 a = Load(pA), b = Load(pB);
    if (b == 0)
        return nullptr;
    /* |a| x 10^6 stays below 2^100.  A quotient out of range fails as a product does. */
    u128 q = DivRound(Magnitude(a) * kMillion, Magnitude(b));
    if (q >= kLimit)
        return nullptr;
    Store(pA, ((a < 0) != (b < 0)) ? -static_cast<i128>(q) : static_cast<i128>(q));
    return pA;
}

CXCurrency *CXCurrency::Negate(CXCurrency *pValue)
{
    Store(pValue, -Load(pValue));
    return pValue;
}

CXCurrency *CXCurrency::Abs(CXCurrency *pValue)
{
    return Load(pValue) < 0 ? Negate(pValue) : pValue;
}

CXCurrency *CXCurrency::Increment(CXCurrency *pValue)
{
    return AddValues(pValue, Load(pValue), static_cast<i128>(kMillion));
}

CXCurrency *CXCurrency::Decrement(CXCurrency *pValue)
{
    return AddValues(pValue, Load(pValue), -static_cast<i128>(kMillion));
}

CXCurrency *CXCurrency::MulTen(CXCurrency *pValue)
{
    return MulAddDigit(pValue, u'0');
}

int CXCurrency::Compare(const CXCurrency *pA, const CXCurrency *pB)
{
    if (!pA)
        return 1;
    if (!pB)
        return -1;
    i128 a = Load(pA), b = Load(pB);
    return a == b ? 0 : (a > b ? 1 : -1);
}

int CXCurrency::CompareInt32(const CXCurrency *pA, int32_t n)
{
    CXCurrency other;
    FromInt32(&other, n);
    return Compare(pA, &other);
}

int CXCurrency::IsZero(const CXCurrency *pValue)
{
    return LoadBits(pValue) == 0;
}

void CXCurrency::ToSortKey(BYTE *pbKey, const CXCurrency *pValue)
{
    pbKey[0] = static_cast<BYTE>(pValue->m_ab[9] ^ 0x80);
    for (int i = 1; i < kBytes; ++i)
        pbKey[i] = pValue->m_ab[9 - i];
}

CXCurrency *CXCurrency::SetMin(CXCurrency *pValue)
{
    std::memset(pValue->m_ab, 0, 9);
    pValue->m_ab[9] = 0x80;
    return pValue;
}

CXCurrency *CXCurrency::SetMax(CXCurrency *pValue)
{
    std::memset(pValue->m_ab, 0xFF, 9);
    pValue->m_ab[9] = 0x7F;
    return pValue;
}

/* ---- Rounding ---------------------------------------------------------------------------- */

CXCurrency *CXCurrency::Round(CXCurrency *pValue, int nDecimals)
{
    if (nDecimals < 0 || nDecimals >= 6)
        return pValue;
    WCHAR szAddend[8];
    Widen(szAddend, kaszRoundAddend[nDecimals]);
    CXCurrency addend;
    FromHexText(&addend, szAddend);
    bool bNeg = Load(pValue) < 0;
    if (bNeg)
        Negate(pValue);
    if (!Add(pValue, &addend))
        return nullptr;
    if (bNeg)
        Negate(pValue);
    bool bCut;
    CutDecimals(pValue, nDecimals, &bCut);
    return pValue;
}

namespace {

/* Ceiling (bUp) or floor to d decimals: the magnitude is cut toward zero, and one unit of the
 * d-th decimal added when the cut moved the value the wrong way. */
CXCurrency *CeilingOrFloor(CXCurrency *pValue, int nDecimals, bool bUp)
{
    if (nDecimals < 0 || nDecimals >= 6)
        return pValue;
    bool bNeg = Load(pValue) < 0;
    if (bNeg)
        CXCurrency::Negate(pValue);
    bool bCut;
    CutDecimals(pValue, nDecimals, &bCut);
    CXCurrency *pResult = pValue;
    if (bCut && bUp != bNeg)
        pResult = AddValues(pValue, Load(pValue), kadwUnit[nDecimals]);
    if (bNeg)
        CXCurrency::Negate(pValue);
    return pResult;
}

} // namespace

CXCurrency *CXCurrency::Ceiling(CXCurrency *pValue, int nDecimals)
{
    return CeilingOrFloor(pValue, nDecimals, true);
}

CXCurrency *CXCurrency::Floor(CXCurrency *pValue, int nDecimals)
{
    return CeilingOrFloor(pValue, nDecimals, false);
}

CXCurrency *CXCurrency::FloorInteger(CXCurrency *pValue)
{
    i128 n = Load(pValue);
    if (n < 0 && Magnitude(n) % kMillion != 0) {
        CXCurrency fraction = *pValue;
        FractionalPart(&fraction);
        Add(pValue, &fraction);
        return AddValues(pValue, Load(pValue), -static_cast<i128>(kMillion));
    }
    bool bCut;
    CutDecimals(pValue, 0, &bCut);
    return pValue;
}

CXCurrency *CXCurrency::FractionalPart(CXCurrency *pValue)
{
    WCHAR sz[kTextChars + 4];
    ToText(sz, pValue);
    WCHAR *pDot = nullptr;
    for (WCHAR *q = sz; *q; ++q)
        if (*q == u'.') {
            pDot = q;
            break;
        }
    if (!pDot || pDot == sz)
        return ParseText(pValue, u"0");
    pDot[-1] = u'0';
    return ParseText(pValue, pDot - 1);
}
