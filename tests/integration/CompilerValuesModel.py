#!/usr/bin/env python3
"""A model of the values the compiler writes for literals and constant expressions.

Written from the language's rules for literals and for folding, and from the stand-in machine's
documented arithmetic, apart from the C++ code.  Input lines are

    source <TAB> what the unit holds

where the source is an expression of the test's generator (every operation in parentheses) and
what the unit holds is the compiler's one constant, printed as the model prints it below, "-"
when the unit computes the expression at run time, "x" when the compilation was refused.  It
prints one line per disagreement and a last line "checked N mismatches M".

Constants as printed:
    i4:V  32-bit integer     i8:V  64-bit integer      r:V   real ("%.17g")
    m:U   currency (the value in millionths)          n:U/S numeric (U times 10 to -S)
    b:HH  character bytes    t:0|1 boolean             s:HHHH,... text (UTF-16 units)
"""
import math
import sys
from fractions import Fraction

I32 = (-(1 << 31), (1 << 31) - 1)
I64 = (-(1 << 63), (1 << 63) - 1)
CURRENCY_LIMIT = 1 << 79
MILLION = 10 ** 6


class Refused(Exception):
    """An operation the machine refuses: the unit computes it at run time."""


class BadLiteral(Exception):
    """A literal the compiler refuses with message 1."""


class Unknown(Exception):
    """A case the model does not decide (not compared)."""


# ---- Literals --------------------------------------------------------------------------------

def fold(text):
    """Fullwidth ASCII forms and the ideographic full stop as the ASCII the scanner takes."""
    out = []
    for c in text:
        o = ord(c)
        if 0xFF01 <= o <= 0xFF5E:
            out.append(chr(o - 0xFEE0))
        elif o == 0x3002:
            out.append('.')
        else:
            out.append(c)
    return ''.join(out)


def currency_units(text):
    """The currency of a text of digits with at most one point: six decimals kept, the others
    dropped; None when the value passes the currency's 80 bits."""
    whole, _, decimals = text.partition('.')
    if not whole and not decimals:
        return None
    units = int(whole or '0') * MILLION + int((decimals[:6] or '0').ljust(6, '0'))
    return None if units >= CURRENCY_LIMIT else units


def numeric(text):
    whole, _, decimals = text.partition('.')
    digits = (whole + decimals).lstrip('0')
    if len(digits) > 38 or len(decimals) > 38:
        raise BadLiteral()
    return ('n', int(whole + decimals or '0'), len(decimals))


def integer_literal(t):
    n = len(t)
    if n > 19:
        return numeric(t)
    v = int(t)
    if n < 10:
        return ('i4', v)
    # Ten to nineteen characters give a 64-bit integer; nineteen digits past its range keep
    # their exact value as a numeric.
    return ('i8', v) if v <= I64[1] else numeric(t)


def hex_literal(digits):
    v = int(digits, 16) & ((1 << 64) - 1)
    if v >= 1 << 63:
        v -= 1 << 64
    return ('i4', v) if -0x7FFFFFFF <= v <= 0x7FFFFFFE else ('i8', v)


def real_literal(t):
    n = len(t)
    d = len(t.partition('.')[2])
    if n >= 11 and d <= 6:
        units = currency_units(t)
        if units is not None:
            return ('m', units)
    return ('r', float(t))


def literal(raw):
    t = fold(raw)
    low = t.lower()
    if t.startswith('"'):
        return ('s', t[1:-1].replace('""', '"'))
    if low.startswith('0cx'):
        if len(t) - 3 > 2:
            raise BadLiteral()
        return ('b', bytes([int(t[3:], 16)]))
    if low.startswith('0x'):
        return hex_literal(t[2:])
    if low.startswith('0c'):
        if len(t) - 2 >= 4 or int(t[2:]) >= 256:
            raise BadLiteral()
        return ('b', bytes([int(t[2:])]))
    if low.startswith('0m'):
        units = currency_units(t[2:])
        if units is None:
            raise BadLiteral()
        return ('m', units)
    if low.startswith('0n'):
        return numeric(t[2:])
    if low.startswith('0r'):
        return ('r', float(t[2:]))
    if 'e' in low:
        return ('r', float(t))
    if '.' in t:
        return real_literal(t)
    return integer_literal(t)


# ---- The machine's arithmetic ----------------------------------------------------------------

def as_fraction(v):
    k = v[0]
    if k in ('i4', 'i8'):
        return Fraction(v[1])
    if k == 'm':
        return Fraction(v[1], MILLION)
    if k == 'n':
        return Fraction(v[1], 10 ** v[2])
    raise Unknown()


def as_real(v):
    return v[1] if v[0] in ('r', 'r~') else float(as_fraction(v))


def round_half_away(f):
    q = math.floor(abs(f) + Fraction(1, 2))
    return q if f >= 0 else -q


def integer(v, wide):
    if I32[0] <= v <= I32[1] and not wide:
        return ('i4', v)
    if I64[0] <= v <= I64[1]:
        return ('i8', v)
    raise Refused()


def arithmetic(op, a, b):
    ka, kb = a[0], b[0]
    if ka == 's' and kb == 's':
        if op != '+':
            raise Unknown()
        return ('s', a[1] + b[1])
    if ka in ('s', 'b', 't') or kb in ('s', 'b', 't'):
        raise Unknown()
    if {'r', 'r~', 'n'} & {ka, kb}:
        x, y = as_real(a), as_real(b)
        if op in '/%' and y == 0.0:
            raise Refused()
        try:
            r = {'+': lambda: x + y, '-': lambda: x - y, '*': lambda: x * y, '/': lambda: x / y,
                 '%': lambda: math.fmod(x, y)}[op]()
        except ValueError:  # an infinite literal's remainder
            raise Refused()
        if not math.isfinite(r):
            raise Refused()
        # A numeric or currency operand reaches the real through the machine's own conversion.
        exact = all(k in ('r', 'i4', 'i8') for k in (ka, kb))
        return ('r', r) if exact else ('r~', r)
    if 'm' in (ka, kb):
        if op == '%':
            raise Unknown()
        x, y = as_fraction(a) * MILLION, as_fraction(b) * MILLION
        if op == '+':
            u = x + y
        elif op == '-':
            u = x - y
        elif op == '*':
            u = round_half_away(x * y / MILLION)
        else:
            if y == 0:
                raise Refused()
            u = round_half_away(x * MILLION / y)
        if abs(u) >= CURRENCY_LIMIT:
            raise Refused()
        return ('m', int(u))
    x, y = a[1], b[1]
    wide = 'i8' in (ka, kb)
    if op == '/':
        if y == 0:
            raise Refused()
        return ('r', float(x) / float(y))
    if op == '%':
        if y == 0:
            raise Refused()
        r = abs(x) % abs(y)
        return integer(-r if x < 0 else r, wide)
    return integer({'+': x + y, '-': x - y, '*': x * y}[op], wide)


def negate(a):
    k = a[0]
    if k == 'n':
        return ('n', -a[1], a[2])
    if k in ('r', 'r~'):
        return (k, 0.0 - a[1])
    if k == 'm':
        if abs(a[1]) >= CURRENCY_LIMIT:
            raise Refused()
        return ('m', -a[1])
    if k in ('i4', 'i8'):
        return integer(-a[1], k == 'i8')
    raise Unknown()


def compare(op, a, b):
    if a[0] == 's' and b[0] == 's':
        x, y = [ord(c) for c in a[1]], [ord(c) for c in b[1]]
    elif a[0] in ('r', 'r~') or b[0] in ('r', 'r~'):
        if 'r~' in (a[0], b[0]) or a[0] not in ('r', 'i4', 'i8') or b[0] not in ('r', 'i4', 'i8'):
            raise Unknown()
        x, y = as_real(a), as_real(b)
    else:
        x, y = as_fraction(a), as_fraction(b)
    return ('t', int({'=': x == y, '<>': x != y, '<': x < y, '<=': x <= y, '>': x > y, '>=': x >= y}[op]))


def truth(v):
    if v[0] != 't':
        raise Unknown()
    return v[1]


# ---- The generator's expressions -------------------------------------------------------------

class Parser:
    """E := literal | '(' E ')' op '(' E ')' | '-(' E ')' | 'PAS (' E ')'"""

    def __init__(self, text):
        self.t = text
        self.i = 0

    def expect(self, s):
        if not self.t.startswith(s, self.i):
            raise ValueError('expected %r at %d in %r' % (s, self.i, self.t))
        self.i += len(s)

    def group(self):
        self.expect('(')
        v = self.expr()
        self.expect(')')
        return v

    def expr(self):
        t = self.t
        if t.startswith('-(', self.i):
            self.i += 1
            return ('neg', self.group())
        if t.startswith('PAS (', self.i):
            self.i += 4
            return ('not', self.group())
        if t.startswith('(', self.i):
            a = self.group()
            self.expect(' ')
            j = t.index(' ', self.i)
            op = t[self.i:j]
            self.i = j + 1
            b = self.group()
            return ('op', op, a, b)
        if t.startswith('"', self.i):
            j = self.i + 1
            while True:
                j = t.index('"', j)
                if t.startswith('""', j):
                    j += 2
                    continue
                break
            raw = t[self.i:j + 1]
            self.i = j + 1
            return ('lit', raw)
        j = self.i
        while j < len(t) and t[j] not in ' ()':
            j += 1
        raw = t[self.i:j]
        self.i = j
        return ('lit', raw)


def evaluate(e):
    kind = e[0]
    if kind == 'lit':
        return literal(e[1])
    if kind == 'neg':
        return negate(evaluate(e[1]))
    if kind == 'not':
        return ('t', int(not truth(evaluate(e[1]))))
    op, a, b = e[1], evaluate(e[2]), evaluate(e[3])
    if op in ('ET', 'OU'):
        x, y = truth(a), truth(b)
        return ('t', int(x and y) if op == 'ET' else int(x or y))
    if op in ('=', '<>', '<', '<=', '>', '>='):
        return compare(op, a, b)
    return arithmetic('%' if op == 'modulo' else op, a, b)


def show(v):
    k = v[0]
    if k in ('i4', 'i8'):
        return '%s:%d' % (k, v[1])
    if k in ('r', 'r~'):
        return 'r:%.17g' % v[1]
    if k == 'm':
        return 'm:%d' % v[1]
    if k == 'n':
        return 'n:%d/%d' % (v[1], v[2])
    if k == 'b':
        return 'b:' + v[1].hex().upper()
    if k == 't':
        return 't:%d' % v[1]
    if k == 's':
        units = v[1].encode('utf-16-le')
        return 's:' + ','.join('%02X%02X' % (units[i + 1], units[i]) for i in range(0, len(units), 2))
    raise Unknown()


def agrees(expected, got):
    if expected[0] == 'r~' and got.startswith('r:'):
        x = float(got[2:])
        return math.isclose(x, expected[1], rel_tol=1e-12, abs_tol=1e-300)
    return show(expected) == got


def main():
    checked = mismatches = skipped = 0
    for line in open(sys.argv[1], encoding='utf-8'):
        line = line.rstrip('\n')
        if not line:
            continue
        source, got = line.split('\t')
        try:
            expected = evaluate(Parser(source).expr())
            ok = agrees(expected, got)
            wanted = show(expected)
        except Refused:
            ok, wanted = got == '-', '-'
        except BadLiteral:
            ok, wanted = got == 'x', 'x'
        except Unknown:
            skipped += 1
            continue
        checked += 1
        if not ok:
            mismatches += 1
            if mismatches <= 20:
                print('%s: expected %s, the unit holds %s' % (source, wanted, got))
    print('checked %d mismatches %d skipped %d' % (checked, mismatches, skipped))


main()
