/*
 * CXCurrency against Python: printing, addition, subtraction, multiplication, division and
 * rounding agree with the decimal module (ROUND_HALF_UP is half away from zero) and with
 * int.to_bytes(10, 'little', signed=True) on ten thousand generated cases, out-of-range
 * results included.  Parsing is checked against a Python model of the type's own text rules
 * (leading spaces only, one sign of four spellings, truncation after six decimals, a stop at
 * any other character), not against Decimal(text), which reads a different language.
 *
 * Two rules of the type are modelled on the Python side as they stand: rounding fails when
 * adding its half-unit overflows, even where the rounded value would fit, and a quotient
 * fails when it leaves the range, as a product does.
 */
#include "Currency.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

const char kszPython[] = "/usr/bin/python3";

// Reads one request per line and prints one answer per line, in the same order. Arithmetic
// operands are whole millionths; parse requests carry comma-separated hexadecimal code units. With
// 120 digits of precision a product of two amounts, at most 48 digits, is exact before it is
// quantized, so it is rounded once. The pattern for exactly -2^79 counts as FAIL, since the range
// test is strict at both ends.
const char kszOracle[] = R"PY(
import sys, decimal
from decimal import Decimal, ROUND_HALF_UP
decimal.setcontext(decimal.Context(prec=120, rounding=ROUND_HALF_UP, Emax=10**6, Emin=-10**6))
LIM = 2**79
Q = Decimal('0.000001')
ADDEND = [500000, 50000, 5000, 500, 50, 5]

def dec(n):
    return Decimal(n).scaleb(-6)

def out(d):
    n = int((d * 1000000).to_integral_value())
    if not (-LIM < n < LIM):
        return 'FAIL'
    return n.to_bytes(10, 'little', signed=True).hex()

def text(n):
    s = format(dec(n), 'f')
    if '.' in s:
        s = s.rstrip('0').rstrip('.')
    return s

def parse(s):
    i = 0
    while i < len(s) and s[i] == ' ':
        i += 1
    neg = False
    if i < len(s) and s[i] in '+\uff0b':
        i += 1
    elif i < len(s) and s[i] in '-\uff0d':
        neg = True
        i += 1
    m, d, indec = 0, 0, False
    while i < len(s):
        c = s[i]
        if c in '0123456789':
            m = m * 10 + int(c)
            if m >= LIM:
                return 'FAIL'
            if indec:
                d += 1
                if d == 6:
                    break
        elif c == '.' and not indec:
            indec = True
        else:
            break
        i += 1
    while d < 6:
        m *= 10
        d += 1
        if m >= LIM:
            return 'FAIL'
    return (-m if neg else m).to_bytes(10, 'little', signed=True).hex()

for line in open(sys.argv[1]):
    f = line.split()
    op = f[0]
    if op == 'T':
        s = ''.join(chr(int(u, 16)) for u in f[1].split(',')) if len(f) > 1 and f[1] != '-' else ''
        print(parse(s))
        continue
    a, b = int(f[1]), int(f[2])
    if op == 'P':
        print(text(a))
    elif op == 'A':
        print(out(dec(a) + dec(b)))
    elif op == 'S':
        print(out(dec(a) - dec(b)))
    elif op == 'M':
        print(out((dec(a) * dec(b)).quantize(Q)))
    elif op == 'D':
        print('FAIL' if b == 0 else out((dec(a) / dec(b)).quantize(Q)))
    elif op == 'R':
        if abs(a) + ADDEND[b] >= LIM:
            print('FAIL')
        else:
            print(out(dec(a).quantize(Decimal(1).scaleb(-b))))
)PY";

typedef __int128 i128;

// Amounts are counted in millionths in 80 bits, so the largest is 2^79 - 1 units, or
// 604462909807314587.353087. A 64-bit integer can't hold that, hence the 128-bit type.
const i128 kLimit = static_cast<i128>(1) << 79;

// Writes the number in base ten for the request line. Digits come out lowest first and are put in
// front; the do loop runs at least once, so 0 gives "0" and not an empty field that would break
// the script's split.
std::string Decimal(i128 n)
{
    bool bNeg = n < 0;
    unsigned __int128 m = bNeg ? static_cast<unsigned __int128>(-n) : static_cast<unsigned __int128>(n);
    std::string s;
    do {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    } while (m);
    return bNeg ? "-" + s : s;
}

// Stores the low 80 bits, lowest byte first. Going through the unsigned type keeps the two's
// complement pattern: 1000000 (0xF4240) becomes 40 42 0f and seven zero bytes, and -1 becomes ten
// ff bytes.
CXCurrency FromUnits(i128 n)
{
    CXCurrency c;
    unsigned __int128 u = static_cast<unsigned __int128>(n);
    for (int i = 0; i < 10; ++i) {
        c.m_ab[i] = static_cast<unsigned char>(u);
        u >>= 8;
    }
    return c;
}

// Spells the bytes as the script's to_bytes(...).hex() does, low byte first in lower case, so that
// answers compare as plain strings.
std::string Hex(const CXCurrency &c)
{
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (unsigned char b : c.m_ab) {
        s += kHex[b >> 4];
        s += kHex[b & 15];
    }
    return s;
}

/* Values of every size: small amounts, mid-range, any in range, and near both limits. */
i128 RandomUnits(std::mt19937_64 &rng)
{
    i128 n = 0;
    switch (rng() % 6) {
    case 0: n = static_cast<i128>(rng() % 2000000000ull); break;
    case 1: n = static_cast<i128>(rng() % 100000) * 1000000; break;
    case 2: n = static_cast<i128>(rng() >> 20); break;
    // The shifted value may be negative; the remainder then keeps its sign, and its magnitude
    // stays below the limit either way.
    case 3: n = ((static_cast<i128>(rng()) << 64) | rng()) % kLimit; break;
    // Within three whole units of the limit, so that even a small addition can leave the range.
    case 4: n = kLimit - 1 - static_cast<i128>(rng() % 3000000); break;
    default: n = static_cast<i128>(rng() % 1000); break;
    }
    return (rng() & 1) ? -n : n;
}

struct Case {
    std::string line;
    std::string ours;
};

// Sends all the requests to one interpreter through a temporary file and returns its answers
// without line ends. Failure shows only as a vector that is empty or too short, so callers must
// compare its size with the number of cases before indexing.
std::vector<std::string> RunPython(const std::vector<Case> &cases)
{
    std::vector<std::string> answers;
    // mkstemp writes the chosen name over the X's, so this has to be a writable array.
    char szPath[] = "/tmp/kp_currency_oracle_XXXXXX";
    int fd = mkstemp(szPath);
    if (fd < 0)
        return answers;
    FILE *pFile = fdopen(fd, "w");
    for (const Case &c : cases)
        std::fprintf(pFile, "%s\n", c.line.c_str());
    // Closing flushes the requests and releases the descriptor; the interpreter, started
    // afterwards, then finds the whole file.
    std::fclose(pFile);
    // The script travels in an environment variable because the shell doesn't parse the quotes
    // inside an expanded variable, whereas the script's own quotes would end a literal -c
    // argument.
    setenv("KP_ORACLE_SCRIPT", kszOracle, 1);
    std::string command = std::string(kszPython) + " -c \"$KP_ORACLE_SCRIPT\" " + szPath;
    FILE *pPipe = popen(command.c_str(), "r");
    if (pPipe) {
        char sz[256];
        while (std::fgets(sz, sizeof(sz), pPipe)) {
            std::string s(sz);
            while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
                s.pop_back();
            answers.push_back(s);
        }
        pclose(pPipe);
    }
    std::remove(szPath);
    return answers;
}

// Runs one operation and gives its answer in the script's spelling. The operations leave their
// result in x and return null on failure, so the pointer decides between Hex(x) and FAIL. For R, b
// is the number of decimals; for P it is unused.
std::string Ours(char op, i128 a, i128 b)
{
    CXCurrency x = FromUnits(a), y = FromUnits(b);
    CXCurrency *p = nullptr;
    switch (op) {
    case 'P': {
        WCHAR sz[CXCurrency::kTextChars + 4];
        CXCurrency::ToText(sz, &x);
        std::string s;
        for (const WCHAR *q = sz; *q; ++q)
            s += static_cast<char>(*q);
        return s;
    }
    case 'A': p = CXCurrency::Add(&x, &y); break;
    case 'S': p = CXCurrency::Subtract(&x, &y); break;
    case 'M': p = CXCurrency::Multiply(&x, &y); break;
    case 'D': p = CXCurrency::Divide(&x, &y); break;
    default: p = CXCurrency::Round(&x, static_cast<int>(b)); break;
    }
    return p ? Hex(x) : "FAIL";
}

} // namespace

TEST(CurrencyOracle, ArithmeticAgreesWithPythonDecimal)
{
    // A fixed seed gives the same cases on each run, so a reported line can be reproduced.
    std::mt19937_64 rng(20261214);
    std::vector<Case> cases;
    const char kOps[] = "PASMDR";
    for (int i = 0; i < 10000; ++i) {
        char op = kOps[i % 6];
        i128 a = RandomUnits(rng), b = RandomUnits(rng);
        // Zero to five decimals, matching the six entries of ADDEND in the script.
        if (op == 'R')
            b = static_cast<i128>(rng() % 6);
        // A random divisor is hardly ever zero, so about one division in fifty is made to be.
        if (op == 'D' && rng() % 50 == 0)
            b = 0;
        if (op == 'M' && rng() % 3 == 0)
            b = static_cast<i128>(rng() % 100000000); /* products that mostly stay in range */
        cases.push_back({std::string(1, op) + " " + Decimal(a) + " " + Decimal(b), Ours(op, a, b)});
    }
    std::vector<std::string> expected = RunPython(cases);
    // A missing interpreter or a script that stops early gives fewer answers; going on would index
    // past the end of expected.
    ASSERT_EQ(expected.size(), cases.size()) << "no answer from " << kszPython;
    int nFailures = 0, nOverflows = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        nOverflows += expected[i] == "FAIL";
        // Mismatches past the tenth are still counted, only no longer printed.
        if (cases[i].ours != expected[i] && ++nFailures <= 10)
            ADD_FAILURE() << cases[i].line << ": ours " << cases[i].ours << ", Python " << expected[i];
    }
    EXPECT_EQ(nFailures, 0);
    EXPECT_GT(nOverflows, 100); /* the generated cases do reach the range's limits */
}

TEST(CurrencyOracle, ParsingAgreesWithTheTextRules)
{
    std::mt19937_64 rng(7);
    // Forty of the fifty characters are digits, so that many texts grow long enough to overflow,
    // while the rest exercise blanks, signs, points and stops.
    static const char16_t kAlphabet[] = u"  0123456789012345678901234567890123456789..+-\uFF0B\uFF0Dx\t";
    // Leaves out the terminator, which would otherwise end some texts early.
    const size_t nAlphabet = sizeof(kAlphabet) / sizeof(kAlphabet[0]) - 1;
    std::vector<Case> cases;
    for (int i = 0; i < 10000; ++i) {
        std::u16string text;
        size_t n = rng() % 30;
        for (size_t k = 0; k < n; ++k)
            text += kAlphabet[rng() % nAlphabet];
        // Characters go as hexadecimal because the script splits its line on blanks: " 7" is sent
        // as "T 20,37". A lone "-" marks the empty text and can't be mistaken for a minus sign,
        // which is sent as 2d.
        std::string line = "T ";
        for (size_t k = 0; k < text.size(); ++k) {
            char sz[8];
            std::snprintf(sz, sizeof(sz), "%s%x", k ? "," : "", static_cast<unsigned>(text[k]));
            line += sz;
        }
        if (text.empty())
            line += "-";
        CXCurrency value;
        CXCurrency *p = CXCurrency::ParseText(&value, text.c_str());
        cases.push_back({line, p ? Hex(value) : "FAIL"});
    }
    std::vector<std::string> expected = RunPython(cases);
    ASSERT_EQ(expected.size(), cases.size()) << "no answer from " << kszPython;
    int nFailures = 0;
    for (size_t i = 0; i < cases.size(); ++i)
        if (cases[i].ours != expected[i] && ++nFailures <= 10)
            ADD_FAILURE() << cases[i].line << ": ours " << cases[i].ours << ", Python " << expected[i];
    EXPECT_EQ(nFailures, 0);
}
