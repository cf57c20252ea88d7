/*
 * Number texts checked against Python's standard library, where its rules and ours coincide:
 *   - ExpandExponentText against Decimal.quantize with ROUND_HALF_UP (decimals >= 0) and
 *     Decimal.normalize (decimals -1), on '.' inputs with and without exponents whose results
 *     stay within 49 characters (a leading zero, which we keep and Decimal drops, is not
 *     generated; an all-zero result loses its sign in both);
 *   - the radix texts against format() in bases 2, 8, 10 and 16;
 *   - text to double on well-formed decimal input against float().
 * Python generates the cases from a fixed seed, so a failure reproduces.
 */
#include "ExponentText.h"
#include "NumbersAndText.h"

#include "VmFixture.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Runs a Python script that prints test cases with their expected answers, then feeds each input
// to the library and compares. PythonCases starts the interpreter through a shell and parses its
// output into STCase records, and the test picks the routine to call by each record's kind letter.
// The script's print formats and the scanning code must change together, since the fields are told
// apart only by position.
const char kszPython[] = "/usr/bin/python3";

// Lines are "E text decimals result", "R n radix text", "S n radix text" for signed values, and "D
// text hexfloat". S lines are printed only for n below 2**63, so that -n fits a signed 64-bit
// integer. The precision of 200 keeps the decimal arithmetic from rounding before quantize does.
const char kszOracleScript[] = R"PY(
import random
from decimal import Decimal, ROUND_HALF_UP, getcontext
getcontext().prec = 200
rnd = random.Random(20261214)

def digits(n, first_nonzero):
    s = ''.join(rnd.choice('0123456789') for _ in range(n))
    if first_nonzero and n > 0:
        s = rnd.choice('123456789') + s[1:]
    return s

def plain(d):
    s = format(d, 'f')
    if s.lstrip('-').replace('.', '').strip('0') == '':
        s = s.lstrip('-')
    return s

for _ in range(3000):
    whole = rnd.choice(['0', digits(rnd.randint(1, 12), True)])
    frac = digits(rnd.randint(0, 14), False)
    text = whole + ('.' + frac if frac or rnd.random() < 0.5 else '.')
    if rnd.random() < 0.3:
        text = '-' + text
    if whole != '0' and rnd.random() < 0.4:
        text += rnd.choice('eE') + rnd.choice(['', '+', '-']) + str(rnd.randint(0, 9))
    decimals = rnd.choice([-1, 0, 1, 2, 3, 5, 8, 12])
    value = Decimal(text)
    if decimals < 0:
        result = plain(value.normalize()) if value != 0 else '0'
    else:
        result = plain(value.quantize(Decimal(1).scaleb(-decimals), rounding=ROUND_HALF_UP))
    if len(result) > 49 or len(plain(value)) > 49:
        continue
    print('E', text, decimals, result)

for _ in range(500):
    n = rnd.getrandbits(rnd.choice([8, 32, 63, 64]))
    for radix, code in ((2, 'b'), (8, 'o'), (10, 'd'), (16, 'x')):
        print('R', n, radix, format(n, code))
        if n < 2**63:
            print('S', -n, radix, format(-n, code))

for _ in range(1000):
    text = rnd.choice(['', '-', '+']) + digits(rnd.randint(1, 17), True)
    if rnd.random() < 0.7:
        text += '.' + digits(rnd.randint(0, 17), False)
    if rnd.random() < 0.5:
        text += 'e' + rnd.choice(['', '-', '+']) + str(rnd.randint(0, 300))
    print('D', text, float(text).hex())
)PY";

// The field a is the input and b the decimals, the radix or, for kind D, the expected value. The
// field c holds the expected text and stays empty for D.
struct STCase {
    std::string strKind, a, b, c;
};

std::vector<STCase> PythonCases()
{
    std::vector<STCase> cases;
    // The script contains quotes of its own, so it travels in the environment. The quoted variable
    // expands to a single argument that the shell does not parse again. It must be set before
    // popen, as the child inherits the environment at that point.
    setenv("KP_ORACLE_SCRIPT", kszOracleScript, 1);
    std::string command = std::string(kszPython) + " -c \"$KP_ORACLE_SCRIPT\"";
    FILE *pPipe = popen(command.c_str(), "r");
    if (!pPipe)
        return cases;
    // Each scan width is one less than its buffer, leaving room for the terminator. The longest
    // radix text is 64 binary digits, well within 127.
    char szKind[4], szA[128], szB[128], szC[128];
    while (fscanf(pPipe, "%3s %127s %127s", szKind, szA, szB) == 3) {
        STCase one{szKind, szA, szB, ""};
        // D lines have only three fields. Because %s skips line ends, reading a fourth would
        // swallow the next line's kind and shift every later case.
        if (one.strKind != "D" && fscanf(pPipe, "%127s", szC) == 1)
            one.c = szC;
        cases.push_back(one);
    }
    pclose(pPipe);
    return cases;
}

std::u16string Widen(const std::string &str) { return std::u16string(str.begin(), str.end()); }

class NumberOracleTest : public VmFixture {};

TEST_F(NumberOracleTest, AgreesWithPython)
{
    std::vector<STCase> cases = PythonCases();
    // If the interpreter is missing, popen still starts the shell, so the failure shows only as an
    // empty list. R and D lines alone come to 3000, hence the strict comparison.
    ASSERT_GT(cases.size(), 3000u) << "no answer from " << kszPython;
    int nExpand = 0, nRadix = 0, nDouble = 0;
    for (const STCase &one : cases) {
        if (one.strKind == "E") {
            // ExpandExponentText rewrites the text in place, so it gets a writable, zero-filled
            // copy with room to grow.
            WCHAR sz[128] = {};
            std::u16string strIn = Widen(one.a);
            std::copy(strIn.begin(), strIn.end(), sz);
            ExpandExponentText(sz, atoi(one.b.c_str()));
            EXPECT_EQ(std::u16string(sz), Widen(one.c)) << one.a << " with " << one.b << " decimals";
            ++nExpand;
        } else if (one.strKind == "R" || one.strKind == "S") {
            // Radix 2 needs the most room: 64 digits, a sign and the terminator make 66.
            char sb[80];
            WCHAR sz[80];
            const int nRadixValue = atoi(one.b.c_str());
            if (one.strKind == "R") {
                // R values reach 2**64 - 1 and need the unsigned parser; strtoll would clamp the
                // upper half.
                const uint64_t u = strtoull(one.a.c_str(), nullptr, 10);
                EXPECT_STREQ(pszU64ToTextA(u, sb, nRadixValue), one.c.c_str());
                EXPECT_EQ(std::u16string(pszU64ToTextW(u, sz, nRadixValue)), Widen(one.c));
            } else {
                const int64_t n = strtoll(one.a.c_str(), nullptr, 10);
                EXPECT_STREQ(pszI64ToTextA(n, sb, nRadixValue), one.c.c_str());
                EXPECT_EQ(std::u16string(pszI64ToTextW(n, sz, nRadixValue)), Widen(one.c));
            }
            ++nRadix;
        } else if (one.strKind == "D") {
            // A hex float carries the exact bits of the double, so the comparison below can demand
            // equality without a tolerance.
            const double dExpected = strtod(one.b.c_str(), nullptr); /* Python's float as a hex text */
            EXPECT_EQ(dWideToDouble(Widen(one.a).c_str()), dExpected) << one.a;
            ++nDouble;
        }
    }
    // These floors keep the test from passing when a kind is absent or the output was cut short.
    // The E floor lies well below 3000 because the script skips results that are too long.
    EXPECT_GT(nExpand, 2000);
    EXPECT_GT(nRadix, 1000);
    EXPECT_GT(nDouble, 900);
}

} // namespace
