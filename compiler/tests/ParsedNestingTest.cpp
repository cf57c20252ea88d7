/*
 * The nesting limit of expressions when the parse vouches for them (Parser.cpp): the parse says
 * whether any expression of its tree may hold more nodes than SHALLOW_EXPRESSION_NODES, and the
 * compile walks each expression for the limit only when it may.  A routine far longer than that
 * (its statement list is one chain) is vouched for; an expression too deep anywhere (nested to
 * the left or the right, in an argument list, in nested calls, inside a statement of a deep
 * block) is not, and its compilation still fails as before, unless it is a flat chain of
 * arithmetic operators, which the compile walks without a level per link; a deep tree the parse
 * never saw fails too, even while the session compiles a tree that was vouched for.
 */
#include "CompilerFakes.h"
#include "CompilerFixture.h"
#include "DriverUnitFixture.h"
#include "SessionTestSupport.h"

#include "session/CodeBufferOps.h"
#include "session/DynamicCompileSession.h"
#include "codegen/ExpressionCompiler.h"
#include "codegen/ExpressionTyping.h"
#include "frontend/CompileDriver.h"
#include "frontend/Parser.h"
#include "ScannerHarness.h"

#include "VmCalc.h"

#include <deque>
#include <string>
#include <vector>

namespace {

/* n copies of the text. */
std::u16string Times(const std::u16string &s, int n)
{
    std::u16string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

/* Lines joined into a routine's source. */
std::u16string Routine(const std::vector<std::u16string> &lines)
{
    std::u16string s;
    for (const std::u16string &line : lines)
        s += line + u"\r\n";
    return s;
}

/* Sources whose expressions pass the nesting limit (4 * 1000 levels), each in its own way.  A
 * flat chain of arithmetic operators (bFlat) is as deep in the tree, but the compile walks it
 * without a level per link: it compiles. */
struct STDeepCase {
    const char *pszWhat;
    std::u16string source;
    bool bFlat;
};
std::vector<STDeepCase> DeepCases()
{
    const int n = int(EXPRESSION_NODE_DEPTH_LIMIT) + 100;
    return {
        {"left-nested", u"x = 1" + Times(u" + 1", n), true},
        {"right-nested", u"x = " + Times(u"(1 + ", n) + u"1" + Times(u")", n), false},
        {"in an argument list", u"Tracer(1, 2" + Times(u" * 2", n) + u")", true},
        {"in nested calls", Times(u"Tracer(", n) + u"1" + Times(u")", n), false},
        {"inside a deep block",
         Routine({Times(u"SI x ALORS\r\n", 40) + u"x = 1" + Times(u" - 1", n) + u"\r\n" + Times(u"FIN\r\n", 40)}), true},
    };
}

/* What the driver's parse told the unit step last. */
int gnShallow = -1;
void NoteShallowUnit(const STUnitCompile *pUnit)
{
    gnShallow = pUnit->bShallowExpressions ? 1 : 0;
    CompileUnitTreeInterim(pUnit);
}

class ParsedNestingTest : public CompilerFixture {
protected:
    void SetUp() override
    {
        CompilerFixture::SetUp();
        gpfnCompileUnitTree = NoteShallowUnit;
        m_pService = static_cast<IXCompilerService *>(pQueryCompilerProxy(PROXY_COMPILER_NEW));
        ASSERT_NE(m_pService, nullptr);
    }
    void TearDown() override
    {
        gpfnCompileUnitTree = CompileUnitTree;
        m_pService->Release();
        ForgetCompilerObjects();
        CompilerFixture::TearDown();
    }

    /* Whether the parse of a clean unit vouched for its expressions (1) or not (0); -1 when the
     * unit step was not reached. */
    int Shallow(const std::u16string &source, DWORD dwMode = 0)
    {
        gnShallow = -1;
        if (m_pService->Compile(nullptr, &m_Target, dwMode) != 1)
            return -2;
        IXCompileRequest *pRequest = static_cast<IXCompileRequest *>(m_pService->CreateParserSession(5));
        if (!pRequest)
            return -2;
        STCompileDescriptor d{};
        d.pszSource = source.c_str();
        d.dwMode = dwMode;
        pRequest->Run(&d);
        if (d.pResult)
            pRequest->FreeResult(d.pResult);
        return gnShallow;
    }

    IXCompilerService *m_pService = nullptr;
    FakeCompileTarget m_Target;
};

/* The whole-unit fixture, with the host name the deep calls use. */
class DeepExpressionCompileTest : public DriverUnitFixture {
protected:
    void SetUp() override
    {
        DriverUnitFixture::SetUp();
        ASSERT_TRUE(m_Host.AddHostName(u"Tracer", HOST_NAME_FUNCTION));
    }

    int Run(const std::u16string &source)
    {
        std::vector<BYTE> unit;
        return DriverUnitFixture::Run(source, 0, &unit);
    }
};

} // namespace

TEST_F(ParsedNestingTest, TheParseVouchesOnlyForExpressionsWithinItsBound)
{
    const int nBound = int(SHALLOW_EXPRESSION_NODES);
    /* Statement lists, runs of line ends and long blocks are chains far longer than the bound;
     * only expressions count. */
    std::vector<std::u16string> many;
    for (int i = 0; i < nBound; ++i)
        many.push_back(u"x = y + " + kptest::Utf16(std::to_string(i)) + u" * z");
    EXPECT_EQ(Shallow(u"x = y + 1"), 1);
    EXPECT_EQ(Shallow(Routine(many)), 1);
    EXPECT_EQ(Shallow(u"x = 1" + Times(u"\r\n", 2 * nBound) + u"y = 2"), 1);
    EXPECT_EQ(Shallow(Routine({u"SI x ALORS", Routine(many) + u"FIN"})), 1);
    EXPECT_EQ(Shallow(u"x + 1", 1), 1); /* a watch: the expression is the unit */
    /* An expression of more nodes than the bound, though not deeper than the limit. */
    EXPECT_EQ(Shallow(u"x = 1" + Times(u" + 1", nBound)), 0);
    EXPECT_EQ(Shallow(u"Tracer(1" + Times(u", 1", nBound) + u")"), 0);
    EXPECT_EQ(Shallow(u"x" + Times(u" + 1", nBound), 1), 0);
    for (const STDeepCase &c : DeepCases())
        EXPECT_EQ(Shallow(c.source), 0) << c.pszWhat;
}

TEST_F(DeepExpressionCompileTest, AnExpressionDeeperThanTheLimitStillFailsItsUnit)
{
    EXPECT_EQ(Run(u"x est entier\r\nx = 1" + Times(u" + 1", 100)), 1);
    for (const STDeepCase &c : DeepCases()) {
        EXPECT_EQ(Run(u"x est entier\r\n" + c.source), c.bFlat ? 1 : 0) << c.pszWhat;
        EXPECT_EQ(Run(u"x est entier\r\nx = 2"), 1) << "after " << c.pszWhat;
    }
}

/* A tree the parse never vouched for (one made by hand, an included source's) is walked for the
 * limit even while the session compiles a tree that was vouched for. */
TEST_F(DeepExpressionCompileTest, ATreeNotVouchedForIsStillChecked)
{
    std::deque<CNod> nodes;
    CNod *pTop = &nodes.emplace_back(CNod{});
    CNod *p = pTop;
    for (DWORD i = 0; i <= EXPRESSION_NODE_DEPTH_LIMIT; ++i)
        p = p->pChild2 = &nodes.emplace_back(CNod{});
    int nVouchedAccess = 0, nOtherAccess = 0;
    const struct {
        const char *pszWhat;
        const void *pShallowTree;
        void *pParserData;
    } kCases[] = {
        {"no tree vouched for", nullptr, nullptr},
        {"another tree vouched for", &nVouchedAccess, &nOtherAccess},
    };
    for (const auto &c : kCases) {
        CXDynamicCompileSession session(&m_Context, c.pParserData);
        Attach(&session, 0, 0);
        session.pShallowTree = c.pShallowTree;
        CodeGen_ClearFailures();
        WORD wType = 0;
        TypeExpression(&session, pTop, nullptr, &wType, nullptr, 0);
        EXPECT_TRUE(CodeGen_Failed()) << c.pszWhat;
        CodeGen_ClearFailures();
        CompileExpression(&session, pTop, 0);
        EXPECT_TRUE(CodeGen_Failed()) << c.pszWhat;
        CodeGen_ClearFailures();
    }
}
