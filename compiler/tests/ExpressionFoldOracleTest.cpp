/*
 * Constant folding against Python: generated expressions of integer and real literals (+, -,
 * *, /, modulo, unary minus) are typed by the compiler, which folds them through the stand-in
 * machine's entries, and evaluated by Python under the same machine's rules: integers widen to
 * 64 bits and an int64 overflow is refused, division always gives a real, modulo truncates
 * toward zero (fmod for reals), division or modulo by zero is refused.  A refused operation is
 * left unfolded, and so is every expression that contains it.
 */
#include "ExpressionFixture.h"
#include "PythonOracle.h"

#include <random>
#include <sstream>

namespace {

const char *const kModel = R"PY(
import json, math, sys

I64 = (-(1 << 63), (1 << 63) - 1)

class Refused(Exception):
    pass

def ev(e):
    if e[0] == 'i':
        return ('i', e[1])
    if e[0] == 'r':
        return ('r', float(e[1]))
    if e[0] == 'neg':
        k, v = ev(e[1])
        return ('r', 0.0 - v) if k == 'r' else ('i', check(0 - v))
    op, (ka, a), (kb, b) = e[0], ev(e[1]), ev(e[2])
    if ka == 'r' or kb == 'r' or op == '/':
        a, b = float(a), float(b)
        if op in '/%' and b == 0.0:
            raise Refused()
        return ('r', {'+': a + b, '-': a - b, '*': a * b, '/': a / b if b else 0,
                      '%': math.fmod(a, b) if b else 0}[op])
    if op == '%':
        if b == 0:
            raise Refused()
        r = abs(a) % abs(b)
        return ('i', -r if a < 0 else r)
    return ('i', check({'+': a + b, '-': a - b, '*': a * b}[op]))

def check(n):
    if n < I64[0] or n > I64[1]:
        raise Refused()
    return n

for line in open(sys.argv[1]):
    try:
        k, v = ev(json.loads(line))
        print(('%.17g' % v) if k == 'r' else str(v))
    except Refused:
        print('-')
)PY";

struct STGenerated {
    std::string sSource;
    std::string sJson;
};

class CXExpressionGenerator {
public:
    explicit CXExpressionGenerator(unsigned nSeed) : m_random(nSeed) {}

    STGenerated Next(int nDepth)
    {
        const int nPick = Pick(0, nDepth > 0 ? 9 : 2);
        if (nPick == 0 || nDepth == 0) {
            const int n = Pick(-3, 2000);
            if (n < 0) /* the limits of the 32-bit range, to widen */
                return {std::to_string(n == -1 ? 2147483647 : 2000000000), "[\"i\"," + std::to_string(n == -1 ? 2147483647 : 2000000000) + "]"};
            return {std::to_string(n), "[\"i\"," + std::to_string(n) + "]"};
        }
        if (nPick == 1) {
            const std::string sReal = std::to_string(Pick(0, 999)) + "." + std::to_string(Pick(0, 99)) + "e" +
                                      std::to_string(Pick(-2, 2));
            return {sReal, "[\"r\",\"" + sReal + "\"]"};
        }
        if (nPick == 2) {
            const STGenerated inner = Next(nDepth - 1);
            return {"-(" + inner.sSource + ")", "[\"neg\"," + inner.sJson + "]"};
        }
        static const char *const kOps[] = {"+", "-", "*", "/", "%"};
        static const char *const kWords[] = {"+", "-", "*", "/", "modulo"};
        const int nOp = Pick(0, 4);
        const STGenerated a = Next(nDepth - 1);
        const STGenerated b = Next(nDepth - 1);
        return {"(" + a.sSource + ") " + kWords[nOp] + " (" + b.sSource + ")",
                std::string("[\"") + kOps[nOp] + "\"," + a.sJson + "," + b.sJson + "]"};
    }

private:
    int Pick(int nLow, int nHigh) { return std::uniform_int_distribution<int>(nLow, nHigh)(m_random); }
    std::mt19937 m_random;
};

class ExpressionFoldOracleTest : public ExpressionFixture {};

} // namespace

TEST_F(ExpressionFoldOracleTest, LiteralExpressionsFoldToWhatPythonComputes)
{
    CXExpressionGenerator generator(2126);
    std::vector<STGenerated> expressions;
    std::string sInput;
    for (int i = 0; i < 400; ++i) {
        expressions.push_back(generator.Next(1 + i % 4));
        sInput += expressions.back().sJson + "\n";
    }
    std::string sOutput;
    ASSERT_TRUE(kptest::RunPython(kModel, sInput, sOutput));
    std::istringstream expected(sOutput);
    int nFolded = 0;
    for (const STGenerated &g : expressions) {
        SCOPED_TRACE(g.sSource);
        std::string sExpected;
        ASSERT_TRUE(std::getline(expected, sExpected));
        CXParsedWatch watch(m_pProxy, g.sSource);
        ASSERT_NE(watch.Root(), nullptr);
        auto pSession = NewSession(watch);
        CAny *pConstant = pSession->EvaluateExpression(watch.Root(), nullptr, nullptr, nullptr, 0);
        EXPECT_EQ(DescribeConstant(pConstant), sExpected);
        EXPECT_TRUE(Numbers().empty());
        nFolded += sExpected != "-";
    }
    /* Most rows fold; the refusals are the exception the rows are there to reach. */
    EXPECT_GT(nFolded, 300);
}
