# Peer timing for bench/CurrencyBench.cpp: the same currency products and quotients with
# Python's decimal module (its C implementation), rounded half away from zero to six decimals
# as the currency type rounds.  Reads "a b" pairs (decimal texts) from the file named on the
# command line; prints the processor time "multiply <ns per op>" and "divide <ns per op>".
import sys, time, decimal
from decimal import Decimal, ROUND_HALF_UP

decimal.setcontext(decimal.Context(prec=40, rounding=ROUND_HALF_UP))
Q = Decimal('0.000001')
pairs = [tuple(Decimal(x) for x in line.split()) for line in open(sys.argv[1])]

def best(fn, rounds=7):
    times = []
    for _ in range(rounds):
        t0 = time.process_time()
        fn()
        times.append(time.process_time() - t0)
    return min(times) / len(pairs) * 1e9

def multiply():
    for a, b in pairs:
        (a * b).quantize(Q)

def divide():
    for a, b in pairs:
        (a / b).quantize(Q)

print('decimal', decimal.__version__, 'C' if hasattr(decimal, '__libmpdec_version__') else 'Python')
print('multiply', best(multiply))
print('divide', best(divide))
