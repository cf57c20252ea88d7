/*
 * The table-driven parser over real scanner output: accepted units and their root shapes, the
 * statement list's recovery from a syntax error, abandoning at the end of the input during
 * recovery, the stack limit on a deep nesting, the reduction order the trace shows, the value
 * classes a string literal's constant is typed under, and an empty rule's entry written at the
 * stack's end as it grows.
 */
#include "frontend/Parser.h"
#include "frontend/ParserContext.h"
#include "frontend/TokenCodes.h"
#include "ScannerHarness.h"
#include "VmFixture.h"
#include "VmValue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <pthread.h>
#include <string>
#include <utility>
#include <vector>

namespace {

bool bEmpty(const CNod *p)
{
    return p && !p->pLeaf && !p->pChild1 && !p->pChild2 && !p->pChild3 && !p->pChild4;
}

/* A context over a UTF-8 source behind the dynamic unit marker, with the rules it reduced. */
class CXParseHarness {
public:
    explicit CXParseHarness(const std::string &sSource, PFN_RESERVED_CODE pfnReserved = kptest::TestReservedCode)
    {
        m_context.SetKeywordTable(this, pfnReserved);
        const std::u16string w = kptest::Utf16(sSource);
        m_context.SetSourceText(w.c_str(), int(w.size()), u"_K_V_C_O_M_P_I_L_A_T_I_O_N_D_Y_N_A_M_I_Q_U_E_");
    }
    ~CXParseHarness() { m_context.Store().Free(); }

    int Parse() { return ParseZezad(&m_context, &CXParseHarness::Trace, this); }
    /* Without the trace, as the compiler parses: runs of chain rules then end in the state
     * the thread remembers for them. */
    int ParseUntraced() { return ParseZezad(&m_context); }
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
    /* On a thread with a 256 KB stack: the parse stacks live on the heap. */
    struct STRun {
        int nResult = -1;
        std::string sError;
        static void *Main(void *p)
        {
            auto *pRun = static_cast<STRun *>(p);
            CXParseHarness h("x = " + std::string(100000, '('));
            pRun->nResult = h.Parse();
            pRun->sError = h.FirstError();
            return nullptr;
        }
    } run;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, &STRun::Main, &run), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(run.nResult, PARSE_STACK_OVERFLOW);
    EXPECT_EQ(run.sError, "parser stack overflow");
}

/* A flat run of binary operators holds at most OPERATOR_CHAIN_LIMIT operands: one more stops the
 * parse as an overflow, with the run's own error text, in every operator and in a mixed run
 * (counted whole across its precedence levels), traced or not.  The count belongs to the run,
 * not to the parse: a run inside brackets starts its own, and so does the next statement, and a
 * parse after a refused one (on the stacks it left) counts afresh. */
TEST_F(ParserTest, AFlatRunOfOperatorsIsBoundedByItsOperands)
{
    auto run = [](const std::vector<const char *> &operators, unsigned nOperands) {
        std::string s = "y";
        for (unsigned i = 1; i < nOperands; ++i)
            s += std::string(" ") + operators[i % operators.size()] + " y";
        return s;
    };
    const unsigned nLimit = OPERATOR_CHAIN_LIMIT;
    const struct {
        const char *pszName;
        std::string sSource;
        bool bTraced;
        int nResult;
    } aRows[] = {
        {"+ at the limit", "x = " + run({"+"}, nLimit) + "\n", false, PARSE_ACCEPTED},
        {"+ past it", "x = " + run({"+"}, nLimit + 1) + "\n", false, PARSE_STACK_OVERFLOW},
        {"- past it", "x = " + run({"-"}, nLimit + 1) + "\n", false, PARSE_STACK_OVERFLOW},
        {"* at the limit", "x = " + run({"*"}, nLimit) + "\n", false, PARSE_ACCEPTED},
        {"* past it", "x = " + run({"*"}, nLimit + 1) + "\n", false, PARSE_STACK_OVERFLOW},
        {"/ past it", "x = " + run({"/"}, nLimit + 1) + "\n", false, PARSE_STACK_OVERFLOW},
        {"^ past it", "x = " + run({"^"}, nLimit + 1) + "\n", false, PARSE_STACK_OVERFLOW},
        {"& past it", "x = " + run({"&"}, nLimit + 1) + "\n", false, PARSE_STACK_OVERFLOW},
        {"mixed at the limit, traced", "x = " + run({"+", "*", "-", "/", "^"}, nLimit) + "\n", true, PARSE_ACCEPTED},
        {"mixed past it, traced", "x = " + run({"+", "*", "-", "/", "^"}, nLimit + 1) + "\n", true,
         PARSE_STACK_OVERFLOW},
        /* the sum's operands and the products' all count */
        {"a sum of products at the limit", "x = y * y" + [&] {
             std::string s;
             for (unsigned i = 2; i < nLimit; i += 2)
                 s += " + y * y";
             return s;
         }() + "\n", false, PARSE_ACCEPTED},
        {"a sum of products past it", "x = y" + [&] {
             std::string s;
             for (unsigned i = 1; i < nLimit + 1; i += 2)
                 s += " + y * y";
             return s;
         }() + "\n", false, PARSE_STACK_OVERFLOW},
        {"a product of long sums in brackets", "x = (" + run({"+"}, nLimit) + ") * (" + run({"-"}, nLimit) + ")\n",
         false, PARSE_ACCEPTED},
        {"two bracketed runs at the limit", "x = (" + run({"+"}, nLimit) + ") + (" + run({"-"}, nLimit) + ")\n", false,
         PARSE_ACCEPTED},
        {"two statements at the limit", "x = " + run({"+"}, nLimit) + "\nx = " + run({"*"}, nLimit) + "\n", false,
         PARSE_ACCEPTED},
    };
    for (const auto &row : aRows) {
        SCOPED_TRACE(row.pszName);
        for (int nPass = 0; nPass < 2; nPass++) {
            CXParseHarness h(row.sSource);
            EXPECT_EQ(row.bTraced ? h.Parse() : h.ParseUntraced(), row.nResult) << "pass " << nPass;
            EXPECT_EQ(h.FirstError(), row.nResult == PARSE_ACCEPTED ? "" : PARSE_ERROR_OPERATOR_CHAIN);
        }
    }
}

namespace {

/* A tree written out: kind, text and first position of each leaf, children in brackets. */
std::string TreeText(const CNod *p)
{
    if (!p)
        return "-";
    std::string s = "(";
    if (p->pLeaf) {
        s += std::to_string(p->pLeaf->dwKind) + "@" + std::to_string(p->pLeaf->wFirstLine) + ":" +
             std::to_string(p->pLeaf->wFirstColumn);
        if (p->pLeaf->pszText)
            s += "'" + kptest::Utf8(p->pLeaf->pszText) + "'";
    }
    for (const CNod *c : {p->pChild1, p->pChild2, p->pChild3, p->pChild4})
        s += " " + TreeText(c);
    return s + ")";
}

} // namespace

TEST_F(ParserTest, StacksKeptFromTheLastParseServeTheNextOneAndANestedParseGetsItsOwn)
{
    /* A parse right after one that filled the stacks to their limit meets the same limit. */
    const std::string sDeep = "x = " + std::string(100000, '(');
    for (int nPass = 0; nPass < 2; nPass++) {
        CXParseHarness deep(sDeep);
        EXPECT_EQ(deep.Parse(), PARSE_STACK_OVERFLOW) << "pass " << nPass;
        CXParseHarness plain("x = (1 + 2) * 3\ny = x\n");
        EXPECT_EQ(plain.Parse(), PARSE_ACCEPTED) << "pass " << nPass;
    }
    /* A parse started while another runs (from its trace) has stacks of its own: both trees
     * come out whole. */
    struct STNested {
        int nCalls = 0;
        int nInnerResult = -1;
        std::string sInner;
        static void Trace(void *p, int)
        {
            auto *pNested = static_cast<STNested *>(p);
            if (pNested->nCalls++ != 5)
                return;
            CXParseHarness inner("x = 1\ny = 2\nz = 3\n");
            pNested->nInnerResult = inner.Parse();
            pNested->sInner = TreeText(inner.Context().pRoot());
        }
    } nested;
    CXParseHarness alone("x = 1\ny = 2\nz = 3\n");
    ASSERT_EQ(alone.Parse(), PARSE_ACCEPTED);
    CXParseHarness outer("x = (1 + (2 + (3 + 4)))\n");
    const int nOuter = ParseZezad(&outer.Context(), &STNested::Trace, &nested);
    EXPECT_EQ(nOuter, PARSE_ACCEPTED);
    EXPECT_EQ(nested.nInnerResult, PARSE_ACCEPTED);
    EXPECT_EQ(nested.sInner, TreeText(alone.Context().pRoot()));
    CXParseHarness outerAlone("x = (1 + (2 + (3 + 4)))\n");
    ASSERT_EQ(outerAlone.Parse(), PARSE_ACCEPTED);
    EXPECT_EQ(TreeText(outer.Context().pRoot()), TreeText(outerAlone.Context().pRoot()));
}

namespace {

/* The first leaf holding a constant, depth first. */
const CLeaf *pFirstConstant(const CNod *p, int nDepth = 0)
{
    if (!p || nDepth > 200)
        return nullptr;
    if (p->pLeaf && p->pLeaf->pValue)
        return p->pLeaf;
    for (const CNod *c : {p->pChild1, p->pChild2, p->pChild3, p->pChild4})
        if (const CLeaf *l = pFirstConstant(c, nDepth + 1))
            return l;
    return nullptr;
}

} // namespace

TEST_F(ParserTest, LiteralsBecomeConstantsOfTheirTypes)
{
    static const struct {
        const char *pszLiteral;
        unsigned nType;
        long long nValue; /* integers */
        double dValue;    /* reals */
        int nKind;        /* 0: the literal's own token code */
    } astCases[] = {
        {"123456789", 8, 123456789, 0, 0},
        {"1234567890", 9, 1234567890, 0, 0},
        {"0x7FFFFFFE", 8, 0x7FFFFFFE, 0, 0},
        {"0x7FFFFFFF", 9, 0x7FFFFFFF, 0, 0},
        {"0x1F", 8, 31, 0, 0},
        {"１２", 8, 12, 0, 0},
        {"０ｘ１Ｆ", 8, 31, 0, 0},
        {"0.3", 12, 0, 0.3, tok::REAL},
        {"0.12345678901234567890", 12, 0, 0.12345678901234567890, tok::INEXACT_REAL},
        {"1e3", 12, 0, 1000.0, 0},
    };
    for (const auto &c : astCases) {
        CXParseHarness h(std::string("x = ") + c.pszLiteral + "\n");
        ASSERT_EQ(h.Parse(), PARSE_ACCEPTED) << c.pszLiteral;
        const CLeaf *pLeaf = pFirstConstant(h.Context().pRoot());
        ASSERT_NE(pLeaf, nullptr) << c.pszLiteral;
        const STVmValue &v = pLeaf->pValue->stValue;
        EXPECT_EQ(v.wType & 0xFFu, c.nType) << c.pszLiteral;
        EXPECT_EQ(v.wType & 0x500u, 0u) << c.pszLiteral;
        if (c.nType == 8) {
            int32_t n = 0;
            std::memcpy(&n, v.abPayload, sizeof n);
            EXPECT_EQ(n, c.nValue) << c.pszLiteral;
        } else if (c.nType == 9) {
            int64_t n = 0;
            std::memcpy(&n, v.abPayload, sizeof n);
            EXPECT_EQ(n, c.nValue) << c.pszLiteral;
        } else {
            double d = 0;
            std::memcpy(&d, v.abPayload, sizeof d);
            EXPECT_DOUBLE_EQ(d, c.dValue) << c.pszLiteral;
        }
        if (c.nKind) {
            EXPECT_EQ(pLeaf->dwKind, DWORD(c.nKind)) << c.pszLiteral;
        }
    }
}

namespace {

/* A class set like the core one except for owned text, whose table is a copy at an address of
 * its own: a string literal's constant shows which set it was typed under. */
const STVmValueOps *CoreOwnedTextOps()
{
    return gVmValueClassesCore.pfnClass(VMTYPE_OWNED_TEXT);
}

const STVmValueOps &CopiedOwnedTextOps()
{
    static const STVmValueOps s = *CoreOwnedTextOps();
    return s;
}

const STVmValueOps *CopiedOwnedTextClass(unsigned nCode)
{
    return nCode == VMTYPE_OWNED_TEXT ? &CopiedOwnedTextOps() : gVmValueClassesCore.pfnClass(nCode);
}

const STVmValueOps *StringLiteralOps()
{
    CXParseHarness h("x = \"ab\"\n");
    EXPECT_EQ(h.Parse(), PARSE_ACCEPTED);
    const CLeaf *pLeaf = pFirstConstant(h.Context().pRoot());
    if (!pLeaf)
        return nullptr;
    EXPECT_EQ(pLeaf->pValue->stValue.wType, unsigned(VMTYPE_OWNED_TEXT));
    return pLeaf->pValue->stValue.pOps;
}

} // namespace

/* The parser remembers the owned text table per class set: a set selected between two parses
 * (and the core one selected back) must show in the next literal, not the table of the last. */
TEST_F(ParserTest, StringLiteralsTakeTheOwnedTextTableOfTheClassSetInUse)
{
    const STVmValueClassSet *pSaved = gpVmValueClasses;
    const STVmValueClassSet copied = {gVmValueClassesCore.pBase, gVmValueClassesCore.cbBaseTable, CopiedOwnedTextClass};
    gpVmValueClasses = &gVmValueClassesCore;
    EXPECT_EQ(StringLiteralOps(), CoreOwnedTextOps());
    gpVmValueClasses = &copied;
    EXPECT_EQ(StringLiteralOps(), &CopiedOwnedTextOps());
    gpVmValueClasses = &gVmValueClassesCore;
    EXPECT_EQ(StringLiteralOps(), CoreOwnedTextOps());
    gpVmValueClasses = pSaved;
}

TEST(ChineseNumbers, UnitsCombineAsWritten)
{
    static const struct {
        const char *pszText;
        unsigned long long nValue;
    } astCases[] = {
        {"零", 0}, {"五", 5}, {"十五", 15}, {"十万", 100000}, {"三千万", 30000000},
        {"一亿二千万", 120000000}, {"一万二千三百四十五", 12345}, {"三百零五", 305},
        {"五十亿", 5000000000ULL},
    };
    for (const auto &c : astCases)
        EXPECT_EQ(ChineseNumberValue(c.pszText, std::strlen(c.pszText)), c.nValue) << c.pszText;
}

namespace {

DWORD KindOf(const CNod *p)
{
    return p && p->pLeaf ? p->pLeaf->dwKind : 0;
}

/* The first node, depth first, whose first child is a token node of the kind. */
const CNod *pFirstHeaded(const CNod *p, DWORD dwKind, int nDepth = 0)
{
    if (!p || nDepth > 200)
        return nullptr;
    if (KindOf(p->pChild1) == dwKind)
        return p;
    for (const CNod *c : {p->pChild1, p->pChild2, p->pChild3, p->pChild4})
        if (const CNod *q = pFirstHeaded(c, dwKind, nDepth + 1))
            return q;
    return nullptr;
}

} // namespace

TEST_F(ParserTest, ExpressionsGroupAsTheConflictsResolve)
{
    {
        CXParseHarness h("x = p + q + r\n"); /* "a" is a reserved word of the test table */
        ASSERT_EQ(h.Parse(), PARSE_ACCEPTED);
        const CNod *pOuter = pFirstHeaded(h.Context().pRoot(), tok::PLUS);
        ASSERT_NE(pOuter, nullptr);
        EXPECT_EQ(KindOf(pOuter->pChild2 ? pOuter->pChild2->pChild1 : nullptr), DWORD(tok::PLUS)); /* (a + b) + c */
        ASSERT_NE(pOuter->pChild3, nullptr);
        EXPECT_EQ(KindOf(pOuter->pChild3->pChild1), DWORD(tok::OPERAND));
    }
    {
        /* rule 982 waits for the ^: the sign applies to x ^ y */
        CXParseHarness h("x = -y ^ z\n");
        ASSERT_EQ(h.Parse(), PARSE_ACCEPTED);
        const CNod *pPower = pFirstHeaded(h.Context().pRoot(), tok::CARET);
        ASSERT_NE(pPower, nullptr);
        EXPECT_EQ(KindOf(pPower->pChild2 ? pPower->pChild2->pChild1 : nullptr), DWORD(tok::OPERAND)); /* y, unsigned */
        bool bRule982 = false;
        for (int r : h.Rules())
            bRule982 |= r == 982;
        EXPECT_TRUE(bRule982);
    }
    {
        /* p + [q] is the concatenation form of rule 974, not + followed by an array literal */
        CXParseHarness h("x = p + [q]\n");
        ASSERT_EQ(h.Parse(), PARSE_ACCEPTED);
        EXPECT_NE(pFirstHeaded(h.Context().pRoot(), tok::RBRACKET), nullptr);
        bool bRule974 = false;
        for (int r : h.Rules())
            bRule974 |= r == 974;
        EXPECT_TRUE(bRule974);
    }
}

namespace {

/* The test table and the two words of a dynamic array type. */
int ArrayWordsCode(const void *pTable, const WCHAR *pszWord)
{
    if (_wcsicmp(pszWord, u"tableau") == 0)
        return tok::ARRAY;
    if (_wcsicmp(pszWord, u"dynamique") == 0)
        return tok::DYNAMIC;
    return kptest::TestReservedCode(pTable, pszWord);
}

} // namespace

TEST_F(ParserTest, RecoveryRunsTheReductionOfAnErrorEntry)
{
    {
        CXParseHarness h("x est tableau dynamique\n", ArrayWordsCode);
        EXPECT_EQ(h.Parse(), PARSE_ACCEPTED);
        EXPECT_FALSE(h.Context().m_bErrorReported);
    }
    /* The state after `tableau dynamique` reduces rule 443 on `error`; the goto state has no
     * error entry, so recovery then pops on and, with no statement list to resume, gives up. */
    CXParseHarness h("x est tableau dynamique ]", ArrayWordsCode);
    EXPECT_EQ(h.Parse(), PARSE_ABANDONED);
    EXPECT_EQ(h.FirstError(), "parse error");
    ASSERT_FALSE(h.Rules().empty());
    EXPECT_EQ(h.Rules().back(), 443);
}

namespace {

/* The tree as text: each node's leaf (kind, text, positions) and its four children. */
void DumpTree(const CNod *p, std::string &s)
{
    if (!p) {
        s += '-';
        return;
    }
    s += '(';
    if (const CLeaf *pLeaf = p->pLeaf) {
        s += std::to_string(pLeaf->dwKind) + ':' + (pLeaf->pszText ? kptest::Utf8(pLeaf->pszText) : std::string("~")) + '@' +
             std::to_string(pLeaf->wFirstLine) + ',' + std::to_string(pLeaf->wFirstColumn) + '-' +
             std::to_string(pLeaf->wLastLine) + ',' + std::to_string(pLeaf->wLastColumn) + (pLeaf->pValue ? "=v" : "");
    }
    for (const CNod *pChild : {p->pChild1, p->pChild2, p->pChild3, p->pChild4})
        DumpTree(pChild, s);
    s += ')';
}

struct STParseOutcome {
    int nResult;
    std::string sError;
    std::string sTree;
};

STParseOutcome ParseOnce(const std::string &sSource, bool bTraced)
{
    CXParseHarness h(sSource);
    STParseOutcome outcome{bTraced ? h.Parse() : h.ParseUntraced(), h.FirstError(), std::string()};
    DumpTree(h.Context().pRoot(), outcome.sTree);
    return outcome;
}

} // namespace

TEST_F(ParserTest, RememberedChainRunsGiveTheTreeOfTheTracedParse)
{
    /* Sources whose operands climb many expression levels, in statements, conditions, calls,
     * blocks and after errors; each parsed traced (every reduction taken one by one), then
     * untraced twice (the second finds the runs remembered by the first). */
    const char *const apszSources[] = {
        "x = a * 2 + b - (c / 3) % 4\ny = -x\n",
        "x = a\ny = a + 1\nz = a * 2\nw = a < 3\nv = a\n",
        "x = 1\ny = x + 2\nz = 1 + 2\nw = 1 * 3\nv = 1 < 2\n",
        "SI x > 10 ET y < 3 OU PAS z ALORS\n\tx = y - 1\nSINON\n\ty += 1\nFIN\n",
        "TANTQUE a > 100\n\ta = a / 2\nFIN\nPOUR i = 1 A 10\n\tb += i\nFIN\n",
        "SELON y\nCAS 1\n\tf(a)\nCAS 2, 3\n\tg(a, b + 1)\nAUTRE CAS\n\th(\"a\", 2 * b, 4)\nFIN\n",
        "x = p + [q]\nz = t[1][2].m(3)\n",
        "x y\nz = 3 + 4 * 5\n",
        "x = = 1",
        "a = (((((b)))))\nc = d = e\n",
    };
    for (const char *pszSource : apszSources) {
        const STParseOutcome traced = ParseOnce(pszSource, true);
        for (int nPass = 0; nPass < 2; nPass++) {
            const STParseOutcome untraced = ParseOnce(pszSource, false);
            EXPECT_EQ(untraced.nResult, traced.nResult) << pszSource;
            EXPECT_EQ(untraced.sError, traced.sError) << pszSource;
            EXPECT_EQ(untraced.sTree, traced.sTree) << pszSource;
        }
    }
}

namespace {

size_t nLeavesOfKind(const CNod *p, DWORD dwKind)
{
    if (!p)
        return 0;
    size_t n = p->pLeaf && p->pLeaf->dwKind == dwKind ? 1 : 0;
    for (const CNod *c : {p->pChild1, p->pChild2, p->pChild3, p->pChild4})
        n += nLeavesOfKind(c, dwKind);
    return n;
}

} // namespace

TEST_F(ParserTest, AnEmptyRulesEntryAtTheEndOfTheStackIsKeptAsTheStackGrows)
{
    /* Each level of `1 + (...)` pushes four entries, one of them an empty rule's (the optional
     * line break after the operator), and up to three parentheses before them shift the levels
     * by one entry each, so that such an entry falls on each place around the first growths
     * (200 and 400 entries).  Each source on a thread of its own, whose stacks start at the
     * initial capacity, traced and untraced. */
    std::vector<std::pair<int, int>> vCases;
    for (int nOpen = 0; nOpen < 4; nOpen++) {
        for (int nDepth = 44; nDepth <= 106; nDepth += nDepth == 56 ? 38 : 1)
            vCases.emplace_back(nOpen, nDepth);
    }
    for (const auto &[nOpen, nDepth] : vCases) {
        std::string sSource = "x = " + std::string(size_t(nOpen), '(');
        for (int i = 0; i < nDepth; i++)
            sSource += "1 + (";
        sSource += "1" + std::string(size_t(nDepth + nOpen), ')') + "\n";
        struct STRun {
            const std::string *pSource;
            STParseOutcome traced, untraced;
            size_t nParentheses = 0;
            static void *Main(void *p)
            {
                auto *pRun = static_cast<STRun *>(p);
                pRun->traced = ParseOnce(*pRun->pSource, true);
                CXParseHarness h(*pRun->pSource);
                pRun->untraced = STParseOutcome{h.ParseUntraced(), h.FirstError(), std::string()};
                DumpTree(h.Context().pRoot(), pRun->untraced.sTree);
                pRun->nParentheses = nLeavesOfKind(h.Context().pRoot(), tok::LPAREN);
                return nullptr;
            }
        } run{&sSource, {}, {}};
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, nullptr, &STRun::Main, &run), 0);
        pthread_join(thread, nullptr);
        EXPECT_EQ(run.traced.nResult, PARSE_ACCEPTED) << sSource;
        EXPECT_EQ(run.untraced.nResult, PARSE_ACCEPTED) << sSource;
        EXPECT_EQ(run.untraced.sTree, run.traced.sTree) << sSource;
        EXPECT_EQ(run.nParentheses, size_t(nDepth + nOpen)) << sSource;
    }
}
