/*
 * The table-driven parser over real scanner output: accepted units and their root shapes, the
 * statement list's recovery from a syntax error, abandoning at the end of the input during
 * recovery, the stack limit on a deep nesting, and the reduction order the trace shows.
 */
#include "frontend/Parser.h"
#include "frontend/ParserContext.h"
#include "frontend/TokenCodes.h"
#include "ScannerHarness.h"
#include "VmFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

bool bEmpty(const CNod *p)
{
    return p && !p->pLeaf && !p->pChild1 && !p->pChild2 && !p->pChild3 && !p->pChild4;
}

/* A context over a UTF-8 source behind the dynamic unit marker, with the rules it reduced. */
class CXParseHarness {
public:
    explicit CXParseHarness(const std::string &sSource)
    {
        m_context.SetKeywordTable(this, kptest::TestReservedCode);
        const std::u16string w = kptest::Utf16(sSource);
        m_context.SetSourceText(w.c_str(), int(w.size()), u"_K_V_C_O_M_P_I_L_A_T_I_O_N_D_Y_N_A_M_I_Q_U_E_");
    }
    ~CXParseHarness() { m_context.Store().Free(); }

    int Parse() { return ParseZezad(&m_context, &CXParseHarness::Trace, this); }
    CXParserContext &Context() { return m_context; }
    const std::vector<int> &Rules() const { return m_rules; }
    std::string FirstError() const { return m_context.m_szFirstError; }

private:
    static void Trace(void *p, int nRule) { static_cast<CXParseHarness *>(p)->m_rules.push_back(nRule); }

    CXParserContext m_context;
    std::vector<int> m_rules;
};

using ParserTest = VmFixture;

} // namespace

TEST_F(ParserTest, AMarkerLineAloneIsAnEmptyProcessingUnit)
{
    CXParseHarness h("");
    ASSERT_EQ(h.Parse(), PARSE_ACCEPTED);
    const CNod *pRoot = h.Context().pRoot();
    ASSERT_NE(pRoot, nullptr);
    EXPECT_TRUE(bEmpty(pRoot->pChild1)); /* no header */
    EXPECT_TRUE(bEmpty(pRoot->pChild2)); /* no constructor calls */
    EXPECT_TRUE(bEmpty(pRoot->pChild3)); /* no statements */
    EXPECT_EQ(pRoot->pChild4, nullptr);  /* no opening line ends */
    EXPECT_FALSE(h.Context().m_bErrorReported);
    /* The mid-rule action after the marker line comes first; the accepting rule is never reduced. */
    ASSERT_FALSE(h.Rules().empty());
    EXPECT_EQ(h.Rules().front(), 1);
    EXPECT_EQ(h.Rules().back(), 2);
}

TEST_F(ParserTest, StatementsAreListedWithTheirSeparators)
{
    CXParseHarness h("x = 1\ny = 2\n");
    ASSERT_EQ(h.Parse(), PARSE_ACCEPTED);
    EXPECT_FALSE(h.Context().m_bErrorReported);
    const CNod *pList = h.Context().pRoot()->pChild3;
    ASSERT_NE(pList, nullptr);
    ASSERT_NE(pList->pChild1, nullptr); /* x = 1 */
    ASSERT_NE(pList->pChild2, nullptr); /* the rest: y = 2 */
    EXPECT_NE(pList->pChild2->pChild1, nullptr);
    EXPECT_TRUE(bEmpty(pList->pChild2->pChild2)); /* the end of the list */
    /* rule 472 (a unit statement, its separator, the rest) reduced once per statement */
    int n472 = 0;
    for (int r : h.Rules())
        n472 += r == 472;
    EXPECT_EQ(n472, 2);
}

TEST_F(ParserTest, AnErrorInAStatementIsReportedOnceAndTheListGoesOn)
{
    CXParseHarness h("x y\nz = 3\n");
    EXPECT_EQ(h.Parse(), PARSE_ACCEPTED);
    EXPECT_TRUE(h.Context().m_bErrorReported);
    EXPECT_EQ(h.FirstError(), "parse error");
    const CNod *pList = h.Context().pRoot()->pChild3;
    ASSERT_NE(pList, nullptr);
    EXPECT_TRUE(bEmpty(pList->pChild1));   /* the statement in error: an empty node */
    ASSERT_NE(pList->pChild2, nullptr);    /* z = 3 still parsed */
    EXPECT_NE(pList->pChild2->pChild1, nullptr);
    EXPECT_NE(pList->pChild3, nullptr);    /* the separator after the error */
    bool bErrorRule = false;
    for (int r : h.Rules())
        bErrorRule |= r == 473;
    EXPECT_TRUE(bErrorRule);
}

TEST_F(ParserTest, AnErrorRunningIntoTheEndOfTheInputAbandonsTheParse)
{
    CXParseHarness h("x = = 1");
    EXPECT_EQ(h.Parse(), PARSE_ABANDONED);
    EXPECT_EQ(h.FirstError(), "parse error");
}

TEST_F(ParserTest, NestingBeyondTheStackLimitIsAnOverflow)
{
    std::string s = "x = " + std::string(100000, '(');
    CXParseHarness h(s);
    EXPECT_EQ(h.Parse(), PARSE_STACK_OVERFLOW);
    EXPECT_EQ(h.FirstError(), "parser stack overflow");
}
