#!/usr/bin/env python3
"""A model of the compiler's type-conversion rules, written apart from the C++ code.

It transcribes the 24 rules that classify how an argument fits a parameter of a host routine's
syntax, in their order, and the parameter-kind maps of the two string modes.  Given lines

    Pf A K M T class

(Pf the parameter's whole type word, A the argument's type kind, K its component kind, M 1 in
the 8-bit string mode, T the target class, class the compiler's answer; all decimal), it prints
one line per disagreement and a last line "checked N mismatches M".  Exit status 0 either way;
the caller reads the summary.
"""
import sys

S = set(range(1, 32)) | {73, 81, 110, 128, 129, 134}
X = set(range(16, 26)) | {81, 110, 128, 129, 134}
D = {31, 73}
M8 = {17, 18, 19, 21, 22, 23, 134}
M16 = {16, 20, 81, 110}
E1 = {43, 44, 45, 46, 57, 123}
E2 = {39, 41, 42, 43, 44, 57, 91, 102, 123}
L3 = {15, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 56, 57, 59, 66, 67, 69, 70, 84, 85, 91, 95, 98, 101,
      102, 105, 106, 114, 117, 118, 120, 123}
KE = {35, 37, 167, 57}


def param_map(kind, ansi):
    """The normalisation of a parameter kind (one table per string mode)."""
    if kind in (21, 22, 23, 33, 51, 52, 60, 87, 90, 107, 108, 109):
        return 0
    if kind in (32, 62, 74, 93, 96, 119):
        return 50
    if kind in (73, 75):
        return 31
    fixed = {86: 80, 94: 78, 97: 38, 99: 77, 104: 9}
    if kind in fixed:
        return fixed[kind]
    if kind == 76:
        return 19 if ansi else 76
    if kind in (121, 126, 130):
        return 19 if ansi else 16
    if kind in (122, 127, 131):
        return 18 if ansi else 110
    return kind


def normalised(pf, ansi):
    low = pf & 0xFF
    flags = pf & 0xFF00
    if low >= 138:
        return pf & 0xFFFF
    return flags | param_map(low, ansi)


def classify(pf, A, K, ansi, T):
    P = normalised(pf, ansi)
    A = A & 0xFEFF
    p = P & 0xFF
    # 1
    if p == (A & 0xFF):
        return 1
    # 2
    if A in (58, 125):
        A = 16
    elif A == 82:
        A = 31
    elif A == 64:
        A = 8
    # 3
    if not ansi:
        if p in (77, 99):
            p = 16
    else:
        if T == 1 and p == 79:
            p = 16
        if p in (80, 86):
            p = 19
        if p in (77, 99):
            p = 19
    # 4
    if A in (111, 4207, 133) and p not in E1:
        A = 31
    a = A & 0xFF
    flagged = (P & 0x8000) != 0
    modetexts = M8 if ansi else M16
    source = 134 if ansi else 20
    # 5
    if pf == 0x20084 and A == 135 and K == 173:
        return 1
    if pf == 0x30084 and A == 136 and K == 175:
        return 1
    # 6
    if p == 83:
        return 2 if a == 50 else 0
    if a == 83:
        if p in (58, 125, 64, 82, 34) or (P & ~0x8000) in (36, 37):
            return 1
        if p == 50:
            return 2
        return 0
    # 7
    if a == 34 and p in (58, 125, 64, 82):
        return 1
    if a == 34 and p == 112:
        return 2
    # 8
    if p == 125 and flagged and (a in X or a == 28):
        return 1
    if p in X and a in X:
        return 1
    if p == 78 and a in (17, 18, 19, 21, 22, 23, 28, 128, 129, 134):
        return 1
    if p == 79 and a in (16, 20, 24, 25, 28, 81, 110):
        return 1
    if p == 80 and a in X:
        return 1
    if p in (88, 100) and K in (8, 9, 10, 11, 106):
        return 1
    if p == 89:
        if K in (8, 9, 10, 11, 106):
            return 1
        if a in X:
            return 1
        if a in D:
            return 2
    if p == 103 and a in (34, 62):
        return 1
    if (p, K) in ((101, 118), (114, 162), (120, 168)):
        return 1
    if (p in E1 or p in (66, 15, 123)) and K in KE:
        return 1
    if p == 47 and K in (24, 125, 45):
        return 1
    if (p, K) in ((48, 45), (49, 28), (56, 29), (69, 30), (70, 34)):
        return 1
    if p in (69, 70) and A in (69, 70):
        return 1
    if (p, K) in ((105, 124), (106, 125)):
        return 1
    if p == 84 and (K in (24, 30) or A == 70):
        return 1
    if p in (40, 63) and K == 43:
        return 1
    if p == 115 and K == 35:
        return 1
    if p in E2 and K == 41:
        return 1
    if (p, K) in ((85, 99), (53, 31), (54, 32), (55, 33)):
        return 1
    if p == 30 and K in (26, 27):
        return 1
    if p == 67 and (a == 61 or K in (15, 17, 20, 22, 93)):
        return 1
    # 9
    if 2 <= p <= 15 and 2 <= a <= 15:
        return 3
    if p == 1 and 2 <= a <= 15:
        return 3
    if 2 <= p <= 15 and a == 1:
        return 3
    if p == 123 and 2 <= a <= 15:
        return 3
    # 10
    if ansi and p in (17, 18, 19, 21, 22, 23, 128, 129, 134) and a == 28:
        return 3
    if not ansi and p in (16, 20, 24, 25, 81, 110) and a == 28:
        return 3
    if (p in L3 or pf == 0x10084) and a in modetexts:
        return 3
    # 11
    if p == 48 and A == source:
        return 3
    if p == 47 and (2 <= a <= 9 or a == 14):
        return 3
    if p in (63, 115) and a in D:
        return 3
    # 12
    if p in (111, 133) and a in D:
        return 2
    if p in D and (a == 34 or A == 62 or A == 113 or a in S or a == 37 or a == 36):
        return 2
    if p in S and a in D:
        return 2
    if (p in (38, 59, 67, 68, 78, 79, 80, 95, 98, 117, 118) or pf == 0x10084) and a in D:
        return 2
    # 13
    if flagged:
        exception = ((p == 78 and a in (16, 20, 24, 25, 81, 110)) or
                     (p == 79 and (a in M8 or a in (128, 129))) or
                     (p == 80 and A == 28))
        if not exception and a in S:
            return 6 if p == 50 else 2
    # 14
    if A == 35 and (p in M8 or p == 28 or p in D):
        return 2
    # 15
    if p == 95 and a in S:
        return 2
    # 16
    if (16 <= p <= 23 or p in (81, 110, 134) or p == 8) and a in (24, 25, 26, 128, 129):
        return 2
    # 17
    if p == 38 and (a in modetexts or K in (15, 35, 37, 41, 42, 57, 93, 167)):
        return 2
    # 18
    if p == 116 and (a in modetexts or a == source or 2 <= a <= 9 or a == 14 or a in D or K in (24, 45, 125)):
        return 2
    # 19
    if (p, K) in ((59, 121), (117, 165), (118, 166)) or (pf == 0x10084 and K == 179):
        return 2
    # 20
    if p in (98, 95) and K in (15, 17, 20, 22, 93):
        return 2
    if p == 68 and (K in (15, 17, 20, 22, 41, 42, 93) or a in modetexts):
        return 2
    # 21
    if (p in (101, 114, 120) or p in E1) and a in D:
        return 2
    if p == 47 and (a == source or a in D):
        return 2
    if p in (40, 48, 49, 56, 69, 70, 84, 105, 106) and a in D:
        return 2
    if p == 84 and a == source:
        return 2
    # 22
    if p in modetexts and a in (30, 69, 70, 105, 106):
        return 2
    if p in (30, 63, 115) and a in modetexts:
        return 2
    # 23
    if (p in E2 or p == 85) and a in D:
        return 2
    if p == 30 and a == 28:
        return 2
    # 24
    if a == 50 or p == 50:
        return 6
    return 0


def main():
    checked = 0
    mismatches = 0
    with open(sys.argv[1]) as f:
        for line in f:
            parts = line.split()
            if len(parts) != 6:
                continue
            pf, A, K, M, T, got = (int(x) for x in parts)
            want = classify(pf, A, K, M == 1, T)
            checked += 1
            if want != got:
                mismatches += 1
                if mismatches <= 20:
                    print("Pf=%#x A=%d K=%d M=%d T=%d compiler=%d model=%d" % (pf, A, K, M, T, got, want))
    print("checked %d mismatches %d" % (checked, mismatches))


if __name__ == "__main__":
    main()
