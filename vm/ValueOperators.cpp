/*
 * The machine's 24 operator entries on value payloads: result types, arithmetic, comparison,
 * text matching and logic.
 *
 * Result types of arithmetic (wAjouteEx and its twins answer them without computing):
 *   - a real (11, 12) or a numeric object (13) among the operands: an 8-byte real (12);
 *   - else a currency among them: currency (10), exact, products and quotients rounded half
 *     away from zero to six decimals;
 *   - else integers (booleans count as 0 and 1): division gives a real (12); the other
 *     operators give a signed 32-bit integer (8), or a signed 64-bit one (9) when an operand is
 *     64 bits wide or the result needs it;
 *   - addition of texts concatenates: UTF-16 text (16), or 8-bit text (19) when both operands
 *     are 8-bit; a number added to a text joins as its text; binary strings join as binary (28).
 * Division and modulo by zero answer VMERR_DIVISION_BY_ZERO, a result outside its type's range
 * VMERR_OVERFLOW, an operator a type has no use for 102, operands that do not combine 104.
 *
 * Comparisons order numbers by value (exactly unless a real is involved), texts by UTF-16 code
 * unit (8-bit texts widened through code page 1252; option bit 0 ignores case), binary strings
 * by byte.  The "souple" (flexible) forms ignore case, the "très souple" forms also blanks; the
 * "presque" (almost) equality allows a relative difference of 1e-9 between numbers and ignores
 * case and trailing blanks in texts.  Logic takes numbers as true when they are not 0.
 */
#include "ValueModel.h"

#include <unicode/uchar.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

namespace {

/* The mode word of the last result-type or comparability question (-1: none yet).  The
 * machine's answers do not depend on it; tests read it to see what a compiler asked with. */
std::atomic<int> g_nLastResultTypeMode{-1};

int RecordResultTypeMode(int nMode)
{
    g_nLastResultTypeMode.store(nMode);
    return nMode;
}

typedef unsigned __int128 vm_u128;

constexpr vm_i128 kCurrencyLimit = static_cast<vm_i128>(1) << 79;
constexpr vm_i128 kMillion = 1000000;

int Code(int nType)
{
    int n = nType & VMTYPE_MASK;
    return n == VMTYPE_INT32_SYNONYM ? VMTYPE_INT32 : n;
}

bool IsRealLike(int nCode)
{
    return nCode == VMTYPE_REAL4 || nCode == VMTYPE_REAL8 || nCode == VMTYPE_VMOBJECT;
}

bool IsWide64(int nCode)
{
    return nCode == VMTYPE_INT64 || nCode == VMTYPE_UINT64;
}

/* The result type of a binary arithmetic operator, 0 when the operands do not combine. */
int ResultType(char op, int a, int b)
{
    VmKind ka = KindOf(a), kb = KindOf(b);
    if (op == '+' && ka == VmKind::Binary && kb == VmKind::Binary)
        return VMTYPE_BINARY;
    if (op == '+' && (ka == VmKind::Text || kb == VmKind::Text)) {
        if ((ka != VmKind::Text && ka != VmKind::Number) || (kb != VmKind::Text && kb != VmKind::Number))
            return 0;
        bool bNarrow = ka == VmKind::Text && kb == VmKind::Text && !IsWideText(a) && !IsWideText(b);
        return bNarrow ? VMTYPE_TEXT8 : VMTYPE_TEXT;
    }
    if (ka != VmKind::Number || kb != VmKind::Number)
        return 0;
    if (IsRealLike(a) || IsRealLike(b))
        return VMTYPE_REAL8;
    if (a == VMTYPE_CURRENCY || b == VMTYPE_CURRENCY)
        return VMTYPE_CURRENCY;
    if (op == '/')
        return VMTYPE_REAL8;
    return IsWide64(a) || IsWide64(b) ? VMTYPE_INT64 : VMTYPE_INT32;
}

/* Why two operands do not combine: 102 when both are of one family that has no such
 * operator (texts, binary strings), 104 otherwise. */
int Refusal(int a, int b)
{
    VmKind ka = KindOf(a), kb = KindOf(b);
    return ka == kb && ka != VmKind::Other ? VMERR_NOT_AVAILABLE : VMERR_NO_CONVERSION;
}

std::u16string AsText(const void *p, int nCode)
{
    std::u16string s;
    if (!ReadText(p, nCode, &s)) {
        VmNumber v;
        ReadNumber(p, nCode, &v);
        s = FormatNumber(v);
    }
    return s;
}

vm_i128 DivRoundAway(vm_i128 n, vm_i128 d)
{
    vm_i128 q = n / d, r = n % d;
    if (r < 0)
        r = -r;
    vm_i128 ad = d < 0 ? -d : d;
    if (r * 2 >= ad)
        q += ((n < 0) != (d < 0)) ? -1 : 1;
    return q;
}

int RealArithmetic(char op, double a, double b, void *pResult)
{
    double r = 0;
    switch (op) {
    case '+': r = a + b; break;
    case '-': r = a - b; break;
    case '*': r = a * b; break;
    case '/':
        if (b == 0.0)
            return VMERR_DIVISION_BY_ZERO;
        r = a / b;
        break;
    default:
        if (b == 0.0)
            return VMERR_DIVISION_BY_ZERO;
        r = std::fmod(a, b);
        break;
    }
    std::memcpy(pResult, &r, sizeof(r));
    return 0;
}

int CurrencyArithmetic(char op, vm_i128 a, vm_i128 b, vm_i128 *pr)
{
    vm_i128 r = 0;
    switch (op) {
    case '+': r = a + b; break;
    case '-': r = a - b; break;
    case '*': {
        vm_i128 p;
        if (__builtin_mul_overflow(a, b, &p))
            return VMERR_OVERFLOW;
        r = DivRoundAway(p, kMillion);
        break;
    }
    case '/':
        if (b == 0)
            return VMERR_DIVISION_BY_ZERO;
        r = DivRoundAway(a * kMillion, b);
        break;
    default:
        if (b == 0)
            return VMERR_DIVISION_BY_ZERO;
        r = a % b;
        break;
    }
    if (r >= kCurrencyLimit || r <= -kCurrencyLimit)
        return VMERR_OVERFLOW;
    *pr = r;
    return 0;
}

int IntegerArithmetic(char op, vm_i128 a, vm_i128 b, vm_i128 *pr)
{
    switch (op) {
    case '+': *pr = a + b; return 0;
    case '-': *pr = a - b; return 0;
    case '*': return __builtin_mul_overflow(a, b, pr) ? VMERR_OVERFLOW : 0;
    default:
        if (b == 0)
            return VMERR_DIVISION_BY_ZERO;
        *pr = a % b;
        return 0;
    }
}

int Arithmetic(char op, const void *pA, int nTypeA, const void *pB, int nTypeB, void *pResult, WORD *pwType)
{
    int a = Code(nTypeA), b = Code(nTypeB);
    std::memset(pResult, 0, VMVALUE_PAYLOAD_SIZE);
    int nResult = ResultType(op, a, b);
    if (nResult == 0)
        return Refusal(a, b);
    int n = 0;
    if (nResult == VMTYPE_BINARY) {
        std::string x, y;
        ReadBinary(pA, &x);
        ReadBinary(pB, &y);
        n = WriteBinary(x + y, pResult);
    } else if (nResult == VMTYPE_TEXT || nResult == VMTYPE_TEXT8) {
        n = WriteText(AsText(pA, a) + AsText(pB, b), nResult, pResult);
    } else {
        VmNumber x, y;
        ReadNumber(pA, a, &x);
        ReadNumber(pB, b, &y);
        if (nResult == VMTYPE_REAL8) {
            n = RealArithmetic(op, ToDouble(x), ToDouble(y), pResult);
        } else if (nResult == VMTYPE_CURRENCY) {
            vm_i128 na, nb, r = 0;
            Rescale(x, 6, &na);
            Rescale(y, 6, &nb);
            n = CurrencyArithmetic(op, na, nb, &r);
            if (n == 0) {
                VmNumber v;
                v.n = r;
                v.nScale = 6;
                n = WriteNumber(v, VMTYPE_CURRENCY, pResult, true);
            }
        } else {
            vm_i128 r = 0;
            n = IntegerArithmetic(op, x.n, y.n, &r);
            if (n == 0) {
                if (nResult == VMTYPE_INT32 && (r < INT32_MIN || r > INT32_MAX))
                    nResult = VMTYPE_INT64;
                if (r < INT64_MIN || r > INT64_MAX)
                    n = VMERR_OVERFLOW;
                VmNumber v;
                v.n = r;
                if (n == 0)
                    n = WriteNumber(v, nResult, pResult, true);
            }
        }
    }
    if (n == 0 && pwType)
        *pwType = static_cast<WORD>(nResult);
    return n;
}

/* ---- Comparison -------------------------------------------------------------------------- */

char16_t Fold(char16_t c)
{
    return static_cast<char16_t>(u_foldCase(c, U_FOLD_CASE_DEFAULT));
}

std::u16string Folded(const std::u16string &s, bool bCase, bool bBlanks)
{
    std::u16string r;
    for (char16_t c : s) {
        if (bBlanks && (c == u' ' || c == u'\t'))
            continue;
        r.push_back(bCase ? Fold(c) : c);
    }
    return r;
}

/* Orders two values: -1, 0, 1, or 2 for numbers that do not order (NaN).  0 or an error. */
int Order(const void *pA, int nTypeA, const void *pB, int nTypeB, int nOption, int *pnOrder)
{
    int a = Code(nTypeA), b = Code(nTypeB);
    VmKind ka = KindOf(a), kb = KindOf(b);
    if (ka != kb || ka == VmKind::Other)
        return VMERR_NO_CONVERSION;
    if (ka == VmKind::Number) {
        VmNumber x, y;
        ReadNumber(pA, a, &x);
        ReadNumber(pB, b, &y);
        vm_i128 nx, ny;
        int nScale = x.nScale > y.nScale ? x.nScale : y.nScale;
        if (!x.bReal && !y.bReal && Rescale(x, nScale, &nx) && Rescale(y, nScale, &ny)) {
            *pnOrder = nx == ny ? 0 : (nx < ny ? -1 : 1);
            return 0;
        }
        double dx = ToDouble(x), dy = ToDouble(y);
        *pnOrder = dx == dy ? 0 : (dx < dy ? -1 : (dx > dy ? 1 : 2));
        return 0;
    }
    if (ka == VmKind::Binary) {
        std::string x, y;
        ReadBinary(pA, &x);
        ReadBinary(pB, &y);
        int c = x.compare(y);
        *pnOrder = c == 0 ? 0 : (c < 0 ? -1 : 1);
        return 0;
    }
    std::u16string x, y;
    ReadText(pA, a, &x);
    ReadText(pB, b, &y);
    if (nOption & 1) {
        x = Folded(x, true, false);
        y = Folded(y, true, false);
    }
    int c = x.compare(y);
    *pnOrder = c == 0 ? 0 : (c < 0 ? -1 : 1);
    return 0;
}

enum class Test { Equal, Greater, Less, Compare };

int Comparison(Test test, const void *pA, int nTypeA, const void *pB, int nTypeB, int *pnAnswer, int nOption)
{
    int nOrder = 0;
    int n = Order(pA, nTypeA, pB, nTypeB, nOption, &nOrder);
    if (n != 0)
        return n;
    int nAnswer = 0;
    switch (test) {
    case Test::Equal: nAnswer = nOrder == 0; break;
    case Test::Greater: nAnswer = nOrder == 1; break;
    case Test::Less: nAnswer = nOrder == -1; break;
    case Test::Compare: nAnswer = nOrder == 2 ? 0 : nOrder; break;
    }
    if (pnAnswer)
        *pnAnswer = nAnswer;
    return 0;
}

/* Text matching: equality or prefix, with case and blanks ignored as asked. */
int TextMatch(bool bPrefix, bool bCase, bool bBlanks, const void *pA, int nTypeA, const void *pB, int nTypeB,
              int *pnAnswer)
{
    int a = Code(nTypeA), b = Code(nTypeB);
    if (KindOf(a) != VmKind::Text || KindOf(b) != VmKind::Text)
        return KindOf(a) == KindOf(b) && KindOf(a) != VmKind::Other && !bPrefix ? -1 : VMERR_NO_CONVERSION;
    std::u16string x, y;
    ReadText(pA, a, &x);
    ReadText(pB, b, &y);
    x = Folded(x, bCase, bBlanks);
    y = Folded(y, bCase, bBlanks);
    bool bMatch = bPrefix ? x.compare(0, y.size(), y) == 0 : x == y;
    if (pnAnswer)
        *pnAnswer = bMatch;
    return 0;
}

int Truth(const void *p, int nType, bool *pb)
{
    VmNumber v;
    if (!ReadNumber(p, Code(nType), &v))
        return VMERR_NO_CONVERSION;
    *pb = v.bReal ? v.d != 0.0 : v.n != 0;
    return 0;
}

template <typename F>
int Guard(F f)
{
    try {
        return f();
    } catch (const std::bad_alloc &) {
        return VMERR_OUT_OF_MEMORY;
    }
}

} // namespace

/* ---- Entries ----------------------------------------------------------------------------- */

/* Control entry for tests: the mode of the last result-type or comparability question. */
KP_EXPORT int KpVm_LastResultTypeMode()
{
    return g_nLastResultTypeMode.load();
}

KP_EXPORT int bCanCompareEx(int nTypeA, int nTypeB, int nMode)
{
    RecordResultTypeMode(nMode);
    VmKind a = KindOf(Code(nTypeA)), b = KindOf(Code(nTypeB));
    return a == b && a != VmKind::Other;
}

KP_EXPORT int wAjouteEx(int a, int b, int m) { return RecordResultTypeMode(m), ResultType('+', Code(a), Code(b)); }
KP_EXPORT int wSoustraitEx(int a, int b, int m) { return RecordResultTypeMode(m), ResultType('-', Code(a), Code(b)); }
KP_EXPORT int wMultiplieEx(int a, int b, int m) { return RecordResultTypeMode(m), ResultType('*', Code(a), Code(b)); }
KP_EXPORT int wDiviseEx(int a, int b, int m) { return RecordResultTypeMode(m), ResultType('/', Code(a), Code(b)); }
KP_EXPORT int wModuloEx(int a, int b, int m) { return RecordResultTypeMode(m), ResultType('%', Code(a), Code(b)); }

#define KP_VM_COMPARE_ARGS const void *pA, int nTypeA, const void *pB, int nTypeB, int *pnAnswer, int nOption, int
#define KP_VM_ARITH_ARGS const void *pA, int nTypeA, const void *pB, int nTypeB, void *pResult, WORD *pwType, int, int

KP_EXPORT int nComparaisonEx(KP_VM_COMPARE_ARGS)
{
    return Guard([&] { return Comparison(Test::Compare, pA, nTypeA, pB, nTypeB, pnAnswer, nOption); });
}

KP_EXPORT int nEgaliteEx(KP_VM_COMPARE_ARGS)
{
    return Guard([&] { return Comparison(Test::Equal, pA, nTypeA, pB, nTypeB, pnAnswer, nOption); });
}

KP_EXPORT int nSuperieurEx(KP_VM_COMPARE_ARGS)
{
    return Guard([&] { return Comparison(Test::Greater, pA, nTypeA, pB, nTypeB, pnAnswer, nOption); });
}

KP_EXPORT int nInferieurEx(KP_VM_COMPARE_ARGS)
{
    return Guard([&] { return Comparison(Test::Less, pA, nTypeA, pB, nTypeB, pnAnswer, nOption); });
}

KP_EXPORT int nPresqueEgalEx(KP_VM_COMPARE_ARGS)
{
    (void)nOption;
    return Guard([&] {
        int a = Code(nTypeA), b = Code(nTypeB);
        if (KindOf(a) == VmKind::Number && KindOf(b) == VmKind::Number) {
            VmNumber x, y;
            ReadNumber(pA, a, &x);
            ReadNumber(pB, b, &y);
            double dx = ToDouble(x), dy = ToDouble(y);
            double scale = std::fmax(1.0, std::fmax(std::fabs(dx), std::fabs(dy)));
            if (pnAnswer)
                *pnAnswer = std::fabs(dx - dy) <= 1e-9 * scale;
            return 0;
        }
        std::u16string x, y;
        if (!ReadText(pA, a, &x) || !ReadText(pB, b, &y))
            return static_cast<int>(VMERR_NO_CONVERSION);
        while (!x.empty() && x.back() == u' ')
            x.pop_back();
        while (!y.empty() && y.back() == u' ')
            y.pop_back();
        if (pnAnswer)
            *pnAnswer = Folded(x, true, false) == Folded(y, true, false);
        return 0;
    });
}

KP_EXPORT int nSoupleEgalEx(KP_VM_COMPARE_ARGS)
{
    return Guard([&] {
        int n = TextMatch(false, true, false, pA, nTypeA, pB, nTypeB, pnAnswer);
        return n == -1 ? Comparison(Test::Equal, pA, nTypeA, pB, nTypeB, pnAnswer, nOption) : n;
    });
}

KP_EXPORT int nCommencePar(KP_VM_COMPARE_ARGS)
{
    (void)nOption;
    return Guard([&] { return TextMatch(true, false, false, pA, nTypeA, pB, nTypeB, pnAnswer); });
}

KP_EXPORT int nCommenceParSoupleEx(KP_VM_COMPARE_ARGS)
{
    (void)nOption;
    return Guard([&] { return TextMatch(true, true, false, pA, nTypeA, pB, nTypeB, pnAnswer); });
}

KP_EXPORT int nCommenceParTresSoupleEx(KP_VM_COMPARE_ARGS)
{
    (void)nOption;
    return Guard([&] { return TextMatch(true, true, true, pA, nTypeA, pB, nTypeB, pnAnswer); });
}

KP_EXPORT int nETLogiqueEx(KP_VM_COMPARE_ARGS)
{
    (void)nOption;
    bool a = false, b = false;
    int n = Truth(pA, nTypeA, &a);
    if (n == 0)
        n = Truth(pB, nTypeB, &b);
    if (n == 0 && pnAnswer)
        *pnAnswer = a && b;
    return n;
}

KP_EXPORT int nOULogiqueEx(KP_VM_COMPARE_ARGS)
{
    (void)nOption;
    bool a = false, b = false;
    int n = Truth(pA, nTypeA, &a);
    if (n == 0)
        n = Truth(pB, nTypeB, &b);
    if (n == 0 && pnAnswer)
        *pnAnswer = a || b;
    return n;
}

KP_EXPORT int nNONLogiqueEx(const void *pA, int nTypeA, int *pnAnswer, int, int)
{
    bool a = false;
    int n = Truth(pA, nTypeA, &a);
    if (n == 0 && pnAnswer)
        *pnAnswer = !a;
    return n;
}

KP_EXPORT int nNegationEx(const void *pA, int nTypeA, void *pResult, WORD *pwType, int, int)
{
    /* 0 - a, with the operand's own family deciding the result type. */
    static const BYTE kZero[VMVALUE_PAYLOAD_SIZE] = {0};
    int a = Code(nTypeA);
    if (KindOf(a) != VmKind::Number)
        return KindOf(a) == VmKind::Other ? VMERR_NO_CONVERSION : VMERR_NOT_AVAILABLE;
    return Guard([&] { return Arithmetic('-', kZero, VMTYPE_INT32, pA, a, pResult, pwType); });
}

KP_EXPORT int nAdditionEx(KP_VM_ARITH_ARGS)
{
    return Guard([&] { return Arithmetic('+', pA, nTypeA, pB, nTypeB, pResult, pwType); });
}

KP_EXPORT int nSoustractionEx(KP_VM_ARITH_ARGS)
{
    return Guard([&] { return Arithmetic('-', pA, nTypeA, pB, nTypeB, pResult, pwType); });
}

KP_EXPORT int nMultiplicationEx(KP_VM_ARITH_ARGS)
{
    return Guard([&] { return Arithmetic('*', pA, nTypeA, pB, nTypeB, pResult, pwType); });
}

KP_EXPORT int nDivisionEx(KP_VM_ARITH_ARGS)
{
    return Guard([&] { return Arithmetic('/', pA, nTypeA, pB, nTypeB, pResult, pwType); });
}

KP_EXPORT int nModuloEx(KP_VM_ARITH_ARGS)
{
    return Guard([&] { return Arithmetic('%', pA, nTypeA, pB, nTypeB, pResult, pwType); });
}
