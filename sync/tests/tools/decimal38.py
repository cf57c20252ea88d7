#!/usr/bin/python3
"""A model of the provider's 38-digit decimal, built on Python's decimal module.

A number is (precision, scale, value): value is the signed 128-bit integer that holds the
number times 10**scale.  Rounding, rescaling, addition, subtraction and comparison are done by
Python's Decimal with exact intermediates (ROUND_HALF_UP, ROUND_FLOOR and ROUND_CEILING as the
modes say); only what is about bits (wrapping on overflow, sort keys, the radix texts, the
accumulation of a double) is modelled on integers.

Used as a checker: `decimal38.py check FILE` reads one case per line, as the C++ side wrote
them with its own answers after "=", recomputes each and prints every line that differs,
followed by a count.  Exit status 0 when all agree.

Case lines (numbers are "p:s:v" with v in decimal, texts are UTF-16 code units in hex):
  parse TEXT = NUM FLAGS
  format NUM CONV FLAGS WIDTH PREC N = TEXT RESULT
  round NUM DECIMALS MODE = NUM FLAGS
  floor NUM = NUM FLAGS
  setscale NUM SCALE = NUM FLAGS
  frac NUM = NUM
  add NUM NUM = NUM FLAGS        sub NUM NUM = NUM FLAGS
  cmp NUM NUM = SIGN
  key NUM = KEYHEX               fromkey KEYHEX SCALE = NUM FLAGS
  double NUM = HEX8
  stored HEX18 = NUM FLAGS       (ReadStored into 38:0:0)
  storeas NUM PREC SCALE = HEXBYTES NUM FLAGS
"""
import re
import struct
import sys
from decimal import Decimal, Context, localcontext, ROUND_HALF_UP, ROUND_FLOOR, ROUND_CEILING, ROUND_DOWN

CTX = Context(prec=400, Emax=10**6, Emin=-10**6)
MOD = 1 << 128
BYTE_LENGTH = [0, 1, 1, 2, 2, 3, 3, 4, 4, 4, 5, 5, 6, 6, 6, 7, 7, 8, 8, 9, 9, 9, 10, 10, 11,
               11, 11, 12, 12, 13, 13, 13, 14, 14, 15, 15, 16, 16, 16]
DIGITS_FOR_BYTES = [0, 2, 4, 6, 9, 11, 14, 16, 18, 21, 23, 26, 28, 31, 33, 35, 38]
INEXACT, OVERFLOW = 1, 2
# Texts that both the provider and Decimal read whole (with "," for "." and "D" for "E").
CROSS = {'Decimal(text)': 0, 'format()': 0, 'float()': 0}
GRAMMAR = re.compile(r'^ *[+-]? *(\d+[.,]?\d*|[.,]\d+) *([EeDd] *[+-]? *\d+)?$')


def wrap(n):
    n %= MOD
    return n - MOD if n >> 127 else n


def dec(v, s):
    return CTX.scaleb(Decimal(v), -s)


def units(d, s):
    """The integer of an exact Decimal at scale s."""
    return int(CTX.scaleb(d, s))


def quantize(d, s, rounding):
    """Decimal d at s decimals with the rounding; (units, inexact)."""
    q = d.quantize(Decimal(1).scaleb(-s), rounding=rounding, context=CTX)
    return units(q, s), q != d


def mul_pow10(v, k):
    """The magnitude times 10**k, sign restored, 128 bits kept; overflow on a carry out."""
    neg = v < 0
    m = (-v) % MOD if neg else v % MOD
    p = m * 10 ** k
    flags = OVERFLOW if p >= MOD else 0
    p %= MOD
    return wrap(-p if neg else p), flags


def sig_bytes(v):
    if v == 0:
        return 0
    for n in range(1, 17):
        if -(1 << (8 * n - 1)) <= v < (1 << (8 * n - 1)):
            return n
    return 16


class Num:
    def __init__(self, p, s, v):
        self.p, self.s, self.v = p, s, wrap(v)

    @staticmethod
    def read(text):
        p, s, v = text.split(':')
        return Num(int(p), int(s), int(v))

    def __str__(self):
        return '%d:%d:%d' % (self.p, self.s, self.v)

    def copy(self):
        return Num(self.p, self.s, self.v)

    def value(self):
        return dec(self.v, self.s)


def set_scale(n, s):
    flags = 0
    was_neg = n.v < 0
    if s < n.s:
        v, inexact = quantize(n.value(), s, ROUND_FLOOR)
        flags |= INEXACT if inexact else 0
    else:
        v, f = mul_pow10(n.v, s - n.s)
        flags |= f
    if (v < 0) != was_neg:
        flags |= OVERFLOW
    return Num(max(n.p, s), s, v), flags


def round_mode(n, decimals, mode):
    if decimals < 0 or mode not in (0, 1, 2):
        return n.copy(), OVERFLOW
    if decimals >= n.s:
        return n.copy(), 0
    rounding = (ROUND_HALF_UP, ROUND_FLOOR, ROUND_CEILING)[mode]
    v, inexact = quantize(n.value(), decimals, rounding)
    return Num(max(n.p, decimals), decimals, v), INEXACT if inexact else 0


def add_sub(a, b, subtract):
    x, y = a.copy(), b.copy()
    hi, lo = (x, y) if x.s >= y.s else (y, x)
    flags = 0
    common = hi.s
    if lo.s < common:
        t, f = set_scale(lo, common)
        if f & OVERFLOW:
            h = lo.s - DIGITS_FOR_BYTES[sig_bytes(lo.v)] + 37
            h = min(max(h, lo.s), common - 1)
            nlo, f1 = set_scale(lo, h)
            nhi, f2 = set_scale(hi, h)
            flags |= f1 | f2
            lo.p, lo.s, lo.v = nlo.p, nlo.s, nlo.v
            hi.p, hi.s, hi.v = nhi.p, nhi.s, nhi.v
            common = h
        else:
            lo.p, lo.s, lo.v = t.p, t.s, t.v
    exact = CTX.subtract(x.value(), y.value()) if subtract else CTX.add(x.value(), y.value())
    r = units(exact, common)
    if -(1 << 127) <= r < (1 << 127):
        return Num(38, common, r), flags
    if common > 0:
        v, inexact = quantize(exact, common - 1, ROUND_FLOOR)
        return Num(38, common - 1, v), flags | (INEXACT if inexact else 0)
    return Num(38, common, wrap(r)), flags | OVERFLOW


def compare(a, b):
    c = a.value().compare(b.value())
    return int(c)


def sort_key(n):
    k = (n.v * 10 ** (38 - n.s)) % (1 << 256)
    k ^= 1 << 255
    return k.to_bytes(32, 'big')


def from_sort_key(key, scale):
    k = int.from_bytes(key, 'big') ^ (1 << 255)
    if k >> 255:
        k -= 1 << 256
    d = 10 ** (38 - scale)
    q, r = divmod(k, d)  # Python's divmod floors
    return Num(38, scale, wrap(q)), INEXACT if r else 0


def fractional_part(n):
    d = n.value()
    t = d.to_integral_value(rounding=ROUND_DOWN, context=CTX)
    f = CTX.abs(CTX.subtract(d, t))
    # Subtract meets at the number's scale; 0 - t at scale 0 never overflows there.
    return Num(38, n.s, units(f, n.s))


def to_double(n):
    m = abs(n.v)
    d = 0.0
    for i in (3, 2, 1, 0):
        d = d * 4294967296.0 + float((m >> (32 * i)) & 0xFFFFFFFF)
    s = n.s
    while s >= 9:
        d *= 1e-9
        s -= 9
    d /= float(10 ** s)
    if n.v < 0:
        d = -d
    return d


def parse(text):
    """The provider's own number grammar; values checked against Decimal(text) by the caller."""
    i, flags, v = 0, 0, 0
    n = len(text)

    def at(j):
        return text[j] if j < n else '\0'

    def skip(j):
        while at(j) == ' ':
            j += 1
        return j

    def acc(v, c):
        t = v * 10 + int(c)
        f = OVERFLOW if t >= (1 << 127) else 0
        return t % MOD, f

    i = skip(i)
    neg = False
    if at(i) in ('+', '-'):
        neg = at(i) == '-'
        i += 1
    i = skip(i)
    digits = decimals = 0
    start = i
    while at(i) in '0123456789':
        v, f = acc(v, at(i))
        flags |= f
        digits += 1
        i += 1
    all_digits = text[start:i]
    if at(i) in ('.', ','):
        i += 1
        start = i
        while at(i) in '0123456789':
            v, f = acc(v, at(i))
            flags |= f
            digits += 1
            decimals += 1
            i += 1
        all_digits += text[start:i]
    fraction = decimals
    exponent = 0
    refused = digits == 0  # no digit: no number
    i = skip(i)
    digits, decimals = min(digits, 38), min(decimals, 38)
    if at(i) in 'EeDd':
        i = skip(i + 1)
        eneg = False
        if at(i) in ('+', '-'):
            eneg = at(i) == '-'
            i += 1
        i = skip(i)
        if at(i) not in '0123456789':
            refused = True  # an exponent letter without digits
        x = 0
        while at(i) in '0123456789':
            x = min(x * 10 + int(at(i)), 77)
            exponent = min(exponent * 10 + int(at(i)), 1000000)
            i += 1
        if eneg:
            exponent = -exponent
        i = skip(i)
        if eneg:
            decimals = min(decimals + x, 38)
            digits = max(digits, decimals)
        elif x > decimals:
            sv = wrap(v)
            nv, f = mul_pow10(sv, x - decimals)
            flags |= f
            if (nv < 0) != (sv < 0):
                flags |= OVERFLOW
            v = nv % MOD
            digits = min(digits + x - decimals, 38)
            decimals = 0
        else:
            decimals -= x
    # More places than 38: the text's number rounded half away from zero to 38 places.
    places = fraction - exponent
    if not refused and i >= n and (fraction > 38 or places > 38):
        flags, m = 0, int(all_digits or '0')
        if places > 38:
            drop = places - 38
            q, r = (0, m) if drop > len(all_digits) + 1 else divmod(m, 10 ** drop)
            if r:
                flags |= INEXACT
            if drop <= len(all_digits) + 1 and r * 2 >= 10 ** drop:
                q += 1
            m, decimals = q, 38
        elif places < 0:
            m, decimals = (m * 10 ** (-places) if m else 0), 0
        else:
            decimals = places
        if m >= 1 << 127:
            flags |= OVERFLOW
        v = m % MOD
        digits = max(digits, decimals)
    # Anything after the number, or a value that overflowed: refused, nothing taken.
    if refused or i < n or flags & OVERFLOW:
        return None, OVERFLOW
    num = Num(max(digits, decimals), decimals, v)
    if neg:
        before = num.v
        num.v = wrap(-num.v)
        if before < 0 and num.v < 0:
            flags |= OVERFLOW
    return num, flags


def fmt(n, conv, fl, width, prec, size):
    """The text form, built right to left as the provider does; (text, flags)."""
    P = prec if prec >= 0 else -1
    base = 16 if conv in 'xX' else 8 if conv in 'oO' else 10
    radix = base != 10
    flags = 0
    out = []  # reversed text
    w, d = n.v, n.s
    if conv in 'eE':
        if w != 0:
            e = len(str(abs(w))) - 1
            x = e - n.s
            out += [str(abs(x) % 10), str(abs(x) // 10 % 10), '-' if x < 0 else '+', conv]
            d = e
        else:
            out += ['0', '0', '+', conv]
    elif conv in 'dD' or radix:
        q, inexact = quantize(dec(w, n.s), 0, ROUND_FLOOR)
        w = q
        flags |= INEXACT if inexact else 0
        d = 0
    if 0 <= P < d:
        r, f = round_mode(Num(38, d, w), P, 0)
        flags |= f
        w, d = r.v, P
    neg = w < 0
    right = False
    trailing = True
    if P >= 0 and not radix:
        out += ['0'] * (P - d)
        right = P > d
        trailing = False
    m = w if radix else abs(w)
    integer_digits = 0
    i = 0
    while True:
        if i == d:
            if right and (d > 0 or P > 0):
                out.append('.')
        else:
            m, digit = divmod(m, base)  # floors, as the provider's division
            ch = str(digit) if digit < 10 else chr(ord(conv) - 23 + digit - 10)
            if i < d:
                if not (trailing and digit == 0):
                    trailing = False
                    out.append(ch)
                    right = True
            else:
                if base == 10 and fl & 0x10 and integer_digits and integer_digits % 3 == 0:
                    out.append(' ')
                out.append(ch)
                integer_digits += 1
            if radix and neg:
                if m == -1 and digit >= base // 2:
                    break
                i += 1
                continue
        if not (i + 1 <= d or m != 0):
            break
        i += 1
    if not integer_digits:
        out.append('0')
    sign = ''
    if not radix:
        sign = '-' if neg else '+' if fl & 0x08 else ''
    left = bool(fl & 0x01) and not (radix and neg) and not fl & 0x02
    if P < width and not left:
        if radix and neg:
            out += ['f' if base == 16 else '7'] * max(0, width - len(out))
        elif fl & 0x02:
            out += ['0'] * max(0, width - len(out) - len(sign))
            out += list(sign)
        else:
            out += list(sign)
            out += [' '] * max(0, width - len(out))
    else:
        out += list(sign)
    if len(out) > size:
        return '', flags | OVERFLOW
    text = ''.join(reversed(out))
    if left:
        while len(text) < width and len(text) < size:
            text += ' '
    return text, flags


def check_line(tokens):
    """Expected answer tokens for one case, plus extra problems found against Python."""
    op, args = tokens[0], tokens[1:tokens.index('=')]
    problems = []
    if op == 'parse':
        text = bytes.fromhex(args[0]).decode('utf-16-le') if args[0] != '-' else ''
        num, f = parse(text)
        if num is None:
            num = Num(7, 3, 0)  # refused: the number the case started from stays
        # Python's own reading of the same text, where the grammar and Decimal agree.
        clean = text.replace(' ', '').replace(',', '.').replace('D', 'E').replace('d', 'E')
        want = None
        if GRAMMAR.match(text):
            want = Decimal(clean)
        if want is not None:
            CROSS['Decimal(text)'] += 1
        if want is not None and f == 0 and want.is_finite() and abs(want.as_tuple().exponent) <= 38 \
                and len(want.as_tuple().digits) <= 38 and num.p <= 38:
            got = num.value()
            if got.compare(want) != 0 and -want.as_tuple().exponent <= 38:
                problems.append('Decimal reads %s' % want)
        return [str(num), str(f)], problems
    if op == 'format':
        n = Num.read(args[0])
        text, f = fmt(n, args[1], int(args[2]), int(args[3]), int(args[4]), int(args[5]))
        # Python's formatting of the same number where the two languages meet.
        fl, W, P = int(args[2]), int(args[3]), int(args[4])
        if args[1] == 'f' and P >= 0 and W == 0 and not fl & ~0x10 and not f & OVERFLOW:
            pattern = (',' if fl & 0x10 else '') + '.%df' % P
            with localcontext(Context(prec=400, rounding=ROUND_HALF_UP)):
                py = format(n.value(), pattern).replace(',', ' ')
            CROSS['format()'] += 1
            if py.startswith('-') and set(py[1:]) <= set('0. '):
                py = py[1:]
            if py != text:
                problems.append('Python formats %r' % py)
        return [text.encode('utf-16-le').hex() or '-', str(f)], problems
    if op == 'round':
        r, f = round_mode(Num.read(args[0]), int(args[1]), int(args[2]))
        return [str(r), str(f)], problems
    if op == 'floor':
        r, f = set_scale(Num.read(args[0]), 0)
        return [str(r), str(f)], problems
    if op == 'setscale':
        s = int(args[1])
        if not 0 <= s <= 38:
            return [args[0], str(OVERFLOW)], problems
        r, f = set_scale(Num.read(args[0]), s)
        return [str(r), str(f)], problems
    if op == 'frac':
        return [str(fractional_part(Num.read(args[0])))], problems
    if op in ('add', 'sub'):
        r, f = add_sub(Num.read(args[0]), Num.read(args[1]), op == 'sub')
        return [str(r), str(f)], problems
    if op == 'cmp':
        a, b = Num.read(args[0]), Num.read(args[1])
        c = compare(a, b)
        ka, kb = sort_key(a), sort_key(b)
        kc = (ka > kb) - (ka < kb)
        if kc != c:
            problems.append('sort keys order %d' % kc)
        return [str(c)], problems
    if op == 'key':
        return [sort_key(Num.read(args[0])).hex()], problems
    if op == 'fromkey':
        r, f = from_sort_key(bytes.fromhex(args[0]), int(args[1]))
        return [str(r), str(f)], problems
    if op == 'double':
        n = Num.read(args[0])
        d = to_double(n)
        ref = float(n.value())
        CROSS['float()'] += 1
        if abs(d - ref) > 1e-15 * abs(ref) or (ref == 0) != (d == 0):
            problems.append('float(Decimal) %r' % ref)
        return [struct.pack('<d', d).hex()], problems
    if op == 'stored':
        b = bytes.fromhex(args[0])
        v = int.from_bytes(b[2:], 'little', signed=True)
        # A value that does not fit the precision the form names is refused as well.
        if b[0] > 38 or b[1] > 38 or sig_bytes(v) > BYTE_LENGTH[max(b[0], b[1])]:
            return ['38:0:0', str(OVERFLOW)], problems
        return [str(Num(max(b[0], b[1]), b[1], v)), '0'], problems
    if op == 'storeas':
        n, p, s = Num.read(args[0]), int(args[1]), int(args[2])
        if not (0 <= p <= 38 and 0 <= s <= 38):
            return ['-', str(n), str(OVERFLOW)], problems
        if p == 0:
            raw = bytes([n.p, n.s]) + (n.v % MOD).to_bytes(16, 'little')
            return [raw.hex(), str(n), '0'], problems
        f = OVERFLOW if sig_bytes(n.v) > BYTE_LENGTH[p] else 0
        n.p = p
        r, f2 = set_scale(n, s)
        raw = (r.v % MOD).to_bytes(16, 'little')[:BYTE_LENGTH[r.p]]
        return [raw.hex() or '-', str(r), str(f | f2)], problems
    return ['?'], ['unknown operation']


def check(path):
    bad = 0
    total = 0
    with open(path) as f:
        for line in f:
            tokens = line.split()
            if not tokens:
                continue
            total += 1
            want, problems = check_line(tokens)
            got = tokens[tokens.index('=') + 1:]
            if got != want or problems:
                bad += 1
                if bad <= 40:
                    print('%s\n  model: %s %s' % (line.rstrip(), ' '.join(want), '; '.join(problems)))
    print('%d of %d cases differ; held against Python: %s' % (
        bad, total, ', '.join('%s %d' % kv for kv in sorted(CROSS.items()))))
    return bad == 0


if __name__ == '__main__':
    if len(sys.argv) == 3 and sys.argv[1] == 'check':
        sys.exit(0 if check(sys.argv[2]) else 1)
    print(__doc__)
    sys.exit(2)
