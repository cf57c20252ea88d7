# Peer timing for bench/Decimal38Bench.cpp: the same numbers with Python's decimal module (its
# C implementation): Decimal(text), format with grouping and two decimals, quantize to two
# decimals half away from zero, and the sum of neighbours.  Reads one text a line from the
# file named on the command line; prints the processor time per operation in nanoseconds.
import sys, time, decimal
from decimal import Decimal, ROUND_HALF_UP

decimal.setcontext(decimal.Context(prec=38, rounding=ROUND_HALF_UP))
texts = [line.strip() for line in open(sys.argv[1])]
values = [Decimal(t) for t in texts]
pairs = list(zip(values, values[1:] + values[:1]))
Q = Decimal('0.01')


def best(fn, rounds=7):
    times = []
    for _ in range(rounds):
        t0 = time.process_time()
        fn()
        times.append(time.process_time() - t0)
    return min(times) / len(texts) * 1e9


def parse():
    for t in texts:
        Decimal(t)


def fmt():
    for v in values:
        format(v, ',.2f')


def round2():
    for v in values:
        v.quantize(Q)


def add():
    for a, b in pairs:
        a + b


print('decimal', decimal.__version__, 'C' if hasattr(decimal, '__libmpdec_version__') else 'Python')
print('parse', best(parse))
print('format', best(fmt))
print('round', best(round2))
print('add', best(add))
