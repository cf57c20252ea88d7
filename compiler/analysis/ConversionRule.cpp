/*
 * Type-conversion rules (see OverloadResolution.h): how well an argument fits a parameter of a
 * host routine's syntax.  The rules are tried in a fixed order and the first that matches gives
 * the class; the order matters as much as the rules (a number for a text parameter is first
 * looked at as a free conversion, then as a counted one).
 *
 * Notation: p is the low byte of the normalised parameter type and a the low byte of the
 * argument's type, both after the adjustments of the string mode and the target class; the
 * first rule alone compares them before those adjustments.  A is the argument's whole type
 * (flag 0x100 removed), K its component kind, Pf the parameter's whole type word.
 */
#include "analysis/OverloadResolution.h"

#include <initializer_list>

namespace {

bool bIn(unsigned n, std::initializer_list<unsigned> set)
{
    for (unsigned m : set)
        if (m == n)
            return true;
    return false;
}

bool bRange(unsigned n, unsigned lo, unsigned hi)
{
    return n >= lo && n <= hi;
}

/* S: simple values. */
bool bSimple(unsigned n)
{
    return bRange(n, 1, 31) || bIn(n, {73, 81, 110, 128, 129, 134});
}

/* X: texts, dates and times. */
bool bTextOrDate(unsigned n)
{
    return bRange(n, 16, 25) || bIn(n, {81, 110, 128, 129, 134});
}

/* D: values whose type is known when the program runs. */
bool bDynamic(unsigned n)
{
    return n == 31 || n == 73;
}

bool bText8(unsigned n)
{
    return bIn(n, {17, 18, 19, 21, 22, 23, 134});
}

bool bText16(unsigned n)
{
    return bIn(n, {16, 20, 81, 110});
}

/* E1 and E2: parameter kinds naming elements of the program. */
bool bElementKind1(unsigned n)
{
    return bIn(n, {43, 44, 45, 46, 57, 123});
}

bool bElementKind2(unsigned n)
{
    return bIn(n, {39, 41, 42, 43, 44, 57, 91, 102, 123});
}

/* L3: parameter kinds that take texts at class 3. */
bool bTakesTextsSecond(unsigned n)
{
    return n == 15 || bRange(n, 39, 49) || bIn(n, {56, 57, 59, 66, 67, 69, 70, 84, 85, 91, 95, 98, 101, 102, 105,
                                                   106, 114, 117, 118, 120, 123});
}

/* KE: component kinds of objects that stand for elements. */
bool bElementObjectKind(int k)
{
    return k == 35 || k == 37 || k == 167 || k == 57;
}

bool bKindIn(int k, std::initializer_list<unsigned> set)
{
    return k >= 0 && bIn(unsigned(k), set);
}

/* The rules from 5 on, over the adjusted p and a. */
struct STRuleInput {
    DWORD dwFull;  /* Pf */
    DWORD dwParam; /* P, flags byte kept */
    unsigned p;
    unsigned A;    /* the adjusted argument type */
    unsigned a;
    int k;
    bool bAnsi;
    bool bFlagged; /* bit 15 of P */
    bool ModeText(unsigned n) const { return bAnsi ? bText8(n) : bText16(n); }
    unsigned ModeDataSource() const { return bAnsi ? 134 : 20; }
};

/* Rules 5 to 7: typed objects, lists and fixed arrays; -1 when none applies. */
int StructuredRules(const STRuleInput &in)
{
    const unsigned p = in.p, a = in.a;
    if (in.dwFull == 0x20084 && in.A == 135 && in.k == 173)
        return 1;
    if (in.dwFull == 0x30084 && in.A == 136 && in.k == 175)
        return 1;
    if (p == 83)
        return a == 50 ? 2 : 0;
    if (a == 83) {
        const DWORD dwUnflagged = in.dwParam & ~DWORD(PARAM_FLAG_EXTRA_CONVERSION);
        if (bIn(p, {58, 125, 64, 82, 34}) || dwUnflagged == 36 || dwUnflagged == 37)
            return 1;
        return p == 50 ? 2 : 0;
    }
    if (a == 34 && bIn(p, {58, 125, 64, 82}))
        return 1;
    if (a == 34 && p == 112)
        return 2;
    return -1;
}

/* Rule 8: free conversions (one of its lines answers 2); -1 when none applies. */
int FreeConversions(const STRuleInput &in)
{
    const unsigned p = in.p, a = in.a, A = in.A;
    const int k = in.k;
    if (p == 125 && in.bFlagged && (bTextOrDate(a) || a == 28))
        return 1;
    if (bTextOrDate(p) && bTextOrDate(a))
        return 1;
    if (p == 78 && bIn(a, {17, 18, 19, 21, 22, 23, 28, 128, 129, 134}))
        return 1;
    if (p == 79 && bIn(a, {16, 20, 24, 25, 28, 81, 110}))
        return 1;
    if (p == 80 && bTextOrDate(a))
        return 1;
    if ((p == 88 || p == 100) && bKindIn(k, {8, 9, 10, 11, 106}))
        return 1;
    if (p == 89) {
        if (bKindIn(k, {8, 9, 10, 11, 106}) || bTextOrDate(a))
            return 1;
        if (bDynamic(a))
            return 2;
    }
    if (p == 103 && (a == 34 || a == 62))
        return 1;
    if ((p == 101 && k == 118) || (p == 114 && k == 162) || (p == 120 && k == 168))
        return 1;
    if ((bElementKind1(p) || p == 66 || p == 15 || p == 123) && bElementObjectKind(k))
        return 1;
    if (p == 47 && bKindIn(k, {24, 125, 45}))
        return 1;
    if ((p == 48 && k == 45) || (p == 49 && k == 28) || (p == 56 && k == 29) || (p == 69 && k == 30) ||
        (p == 70 && k == 34))
        return 1;
    if ((p == 69 || p == 70) && (A == 69 || A == 70))
        return 1;
    if ((p == 105 && k == 124) || (p == 106 && k == 125))
        return 1;
    if (p == 84 && (k == 24 || k == 30 || A == 70))
        return 1;
    if ((p == 40 || p == 63) && k == 43)
        return 1;
    if (p == 115 && k == 35)
        return 1;
    if (bElementKind2(p) && k == 41)
        return 1;
    if ((p == 85 && k == 99) || (p == 53 && k == 31) || (p == 54 && k == 32) || (p == 55 && k == 33))
        return 1;
    if (p == 30 && (k == 26 || k == 27))
        return 1;
    if (p == 67 && (a == 61 || bKindIn(k, {15, 17, 20, 22, 93})))
        return 1;
    return -1;
}

/* Rules 9 to 11: conversions counted second; -1 when none applies. */
int SecondCountRules(const STRuleInput &in)
{
    const unsigned p = in.p, a = in.a;
    const bool bNumberP = bRange(p, 2, 15), bNumberA = bRange(a, 2, 15);
    if ((bNumberP && bNumberA) || (p == 1 && bNumberA) || (bNumberP && a == 1) || (p == 123 && bNumberA))
        return 3;
    if (a == 28) {
        if (in.bAnsi && bIn(p, {17, 18, 19, 21, 22, 23, 128, 129, 134}))
            return 3;
        if (!in.bAnsi && bIn(p, {16, 20, 24, 25, 81, 110}))
            return 3;
    }
    if ((bTakesTextsSecond(p) || in.dwFull == 0x10084) && in.ModeText(a))
        return 3;
    if (p == 48 && in.A == in.ModeDataSource())
        return 3;
    if (p == 47 && (bRange(a, 2, 9) || a == 14))
        return 3;
    if ((p == 63 || p == 115) && bDynamic(a))
        return 3;
    return -1;
}

/* Rule 12: dynamic arguments and parameters; -1 when none applies. */
int DynamicRules(const STRuleInput &in)
{
    const unsigned p = in.p, a = in.a, A = in.A;
    if ((p == 111 || p == 133) && bDynamic(a))
        return 2;
    if (bDynamic(p) && (a == 34 || A == 62 || A == 113 || bSimple(a) || a == 37 || a == 36))
        return 2;
    if (bSimple(p) && bDynamic(a))
        return 2;
    if ((bIn(p, {38, 59, 67, 68, 78, 79, 80, 95, 98, 117, 118}) || in.dwFull == 0x10084) && bDynamic(a))
        return 2;
    return -1;
}

/* Rule 13: with the extra-conversion flag, a simple argument that none of the exceptions names
 * is a counted conversion. */
int ExtraConversionRule(const STRuleInput &in)
{
    const unsigned p = in.p, a = in.a;
    if (!in.bFlagged || !bSimple(a))
        return -1;
    const bool bException = (p == 78 && bIn(a, {16, 20, 24, 25, 81, 110})) ||
                            (p == 79 && (bText8(a) || a == 128 || a == 129)) || (p == 80 && in.A == 28);
    if (bException)
        return -1;
    return p == 50 ? 6 : 2;
}

/* Rules 14 to 23: the remaining counted conversions; -1 when none applies. */
int LateRules(const STRuleInput &in)
{
    const unsigned p = in.p, a = in.a, A = in.A;
    const int k = in.k;
    const bool bModeP = in.ModeText(p), bModeA = in.ModeText(a);
    const unsigned nSource = in.ModeDataSource();
    if (A == 35 && (bText8(p) || p == 28 || bDynamic(p)))
        return 2;
    if (p == 95 && bSimple(a))
        return 2;
    if ((bRange(p, 16, 23) || bIn(p, {81, 110, 134, 8})) && bIn(a, {24, 25, 26, 128, 129}))
        return 2;
    if (p == 38 && (bModeA || bKindIn(k, {15, 35, 37, 41, 42, 57, 93, 167})))
        return 2;
    if (p == 116 && (bModeA || a == nSource || bRange(a, 2, 9) || a == 14 || bDynamic(a) || bKindIn(k, {24, 45, 125})))
        return 2;
    if ((p == 59 && k == 121) || (p == 117 && k == 165) || (p == 118 && k == 166) || (in.dwFull == 0x10084 && k == 179))
        return 2;
    if ((p == 98 || p == 95) && bKindIn(k, {15, 17, 20, 22, 93}))
        return 2;
    if (p == 68 && (bKindIn(k, {15, 17, 20, 22, 41, 42, 93}) || bModeA))
        return 2;
    if ((bIn(p, {101, 114, 120}) || bElementKind1(p)) && bDynamic(a))
        return 2;
    if (p == 47 && (a == nSource || bDynamic(a)))
        return 2;
    if (bIn(p, {40, 48, 49, 56, 69, 70, 84, 105, 106}) && bDynamic(a))
        return 2;
    if (p == 84 && a == nSource)
        return 2;
    if (bModeP && bIn(a, {30, 69, 70, 105, 106}))
        return 2;
    if ((p == 30 || p == 63 || p == 115) && bModeA)
        return 2;
    if ((bElementKind2(p) || p == 85) && bDynamic(a))
        return 2;
    if (p == 30 && a == 28)
        return 2;
    return -1;
}

} // namespace

int ConversionRule(DWORD dwFull, DWORD dwParam, WORD wArg, int nArgKind, BOOL bAnsiMode, int nTargetClass)
{
    const unsigned wA = wArg & TYPEKIND_MASK;
    /* 1. Same type as given. */
    if ((dwParam & 0xFF) == (wA & 0xFF))
        return CONVERSION_FREE;
    STRuleInput in;
    in.dwFull = dwFull;
    in.dwParam = dwParam;
    in.k = nArgKind;
    in.bAnsi = bAnsiMode != 0;
    in.bFlagged = (dwParam & PARAM_FLAG_EXTRA_CONVERSION) != 0;
    /* 2. Arguments read as the type they convert to. */
    unsigned A = wA;
    if (A == 58 || A == 125)
        A = 16;
    else if (A == 82)
        A = 31;
    else if (A == 64)
        A = 8;
    /* 3. Parameters of the string mode and target class. */
    unsigned p = dwParam & 0xFF;
    if (!in.bAnsi) {
        if (p == 77 || p == 99)
            p = 16;
    } else {
        if (nTargetClass == 1 && p == 79)
            p = 16;
        if (p == 80 || p == 86 || p == 77 || p == 99)
            p = 19;
    }
    /* 4. Host objects are variants except where an element is expected. */
    if ((A == 111 || A == 4207 || A == 133) && !bElementKind1(p))
        A = 31;
    in.p = p;
    in.A = A;
    in.a = A & 0xFF;
    for (int (*pfnRules)(const STRuleInput &) :
         {StructuredRules, FreeConversions, SecondCountRules, DynamicRules, ExtraConversionRule, LateRules}) {
        const int nClass = pfnRules(in);
        if (nClass >= 0)
            return nClass;
    }
    /* 24. */
    return in.a == 50 || p == 50 ? CONVERSION_UNDETERMINED : CONVERSION_NONE;
}
