/*
 * Expression typing and folding, then the code of typed expressions: watch expressions parsed
 * by the real parser, typed through session slot 25 and compiled, against their type, node kind,
 * folded constant and messages, and against their exact bytes.  Folding goes through the stand-in
 * machine's entries, so "1 / 0" stays unfolded with the machine's division type (12).
 */
#include "DeclarationFixture.h"
#include "ExpressionFixture.h"

#include "analysis/NodeCandidates.h"
#include "codegen/Opcodes.h"
#include "codegen/UnitWriter.h"

#include "UnitVerifier.h"

#include <pthread.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <tuple>
#include <vector>

namespace {

class ExpressionTest : public ExpressionFixture {
protected:
    struct STTyped {
        WORD wType = 0;
        DWORD dwKind = 0;
        DWORD dwNodeKind = 0;
        std::string sConstant;
    };

    STTyped Type(CXDynamicCompileSession &session, CNod *pRoot)
    {
        STTyped t;
        CAny *pConstant = session.EvaluateExpression(pRoot, nullptr, &t.wType, &t.dwKind, 0);
        t.dwNodeKind = KindOfNode(pRoot);
        t.sConstant = DescribeConstant(pConstant);
        return t;
    }

    /* The code of a typed expression alone (no unit around it), and the compiler's answer. */
    std::string Compile(const std::string &sSource, DWORD dwFlags = 0, DWORD *pdwResult = nullptr,
                        std::vector<DWORD> *pMessages = nullptr)
    {
        CXParsedWatch watch(m_pProxy, sSource);
        CNod *pRoot = watch.Root();
        if (!pRoot)
            return "<no parse>";
        auto pSession = NewSession(watch);
        EmptyCodeBuffers();
        const DWORD dwResult = EvaluateAndCompileExpression(pSession.get(), pRoot, dwFlags);
        if (pdwResult)
            *pdwResult = dwResult;
        if (pMessages)
            *pMessages = Numbers();
        if (pSession->bUnitFailed())
            return std::string("<failed: ") + pSession->pszFailReason() + ">";
        return Hex(CodeBytes());
    }
};

const char *const kOne = "A3 01 00 00 00";
const char *const kFalse = "4B 01 00 01 00 00 00 00 00 00 00 00 00 00 00";
const char *const kTrue = "4B 01 00 01 00 01 00 00 00 00 00 00 00 00 00";

std::string Join(std::initializer_list<std::string> parts)
{
    std::string s;
    for (const std::string &part : parts) {
        if (part.empty())
            continue;
        if (!s.empty())
            s += ' ';
        s += part;
    }
    return s;
}

std::string Int(int n)
{
    char sz[32];
    std::snprintf(sz, sizeof(sz), "A3 %02X %02X %02X %02X", n & 255, (n >> 8) & 255, (n >> 16) & 255, (n >> 24) & 255);
    return sz;
}

} // namespace

TEST_F(ExpressionTest, TypesKindsFoldsAndMessagesOfExpressions)
{
    struct STCase {
        const char *pszSource;
        DWORD dwOptions;
        WORD wType;
        DWORD dwNodeKind;
        const char *pszConstant;
        std::vector<DWORD> messages;
    } aCases[] = {
        {"2 + 3", 0, 8, TK_INT_ARITHMETIC, "5", {}},
        {"\"ab\" + \"cd\"", 0, 16, TK_CONCAT, "'abcd'", {}},
        {"1 / 0", 0, 12, TK_INT_ARITHMETIC + 3, "-", {}},
        {"7 modulo 0", 0, 8, TK_INT_ARITHMETIC + 4, "-", {}},
        {"x = Null", 0, 1, TK_EQUALS_NULL, "-", {}},
        {"Null = x", 0, 1, TK_NULL_EQUALS, "-", {}},
        {"x <> Null", 0, 1, TK_DIFFERS_NULL, "-", {}},
        {"Null = Null", 0, 1, 291, "True", {}},
        {"Null <> Null", 0, 1, 286, "False", {}},
        {"x < Null", 0, 50, 289, "-", {537}},
        {"[1, 2] + \"a\"", 0, 16, TK_LIST_PLUS_TEXT, "-", {}},
        {"[1, 2] + \"a\"", SESSION_OPTION_ANSI_STRINGS, 19, TK_LIST_PLUS_TEXT, "-", {}},
        {"x + 1", 0, 50, 292, "-", {}},
        {"1 < 2", 0, 1, TK_INT_COMPARISON + 2, "True", {}},
        {"\"b\" >= \"a\"", 0, 1, TK_TEXT_COMPARISON + 5, "True", {}},
        {"1 < 2 <= 2", 0, 1, 355, "True", {}},
        {"1 < 2 < 2", 0, 1, 355, "False", {}},
        {"1 < 2 > 2", 0, 50, 355, "-", {536}},
        {"\"ab\" [= \"a\"", 0, 1, TK_STARTS_WITH_TEXT, "True", {}},
        {"\"ab\" [= 1", 0, 50, 284, "-", {502}},
        {"PAS 5", 0, 1, 354, "False", {}},
        {"PAS (1 = 1)", 0, 1, TK_NOT_BOOL, "False", {}},
        {"\"a\" ET (1 = 1)", 0, 50, 352, "-", {523}},
        {"(1 = 1) _ET_ (2 = 2)", 0, 1, TK_SHORT_AND_BOOL, "True", {}},
        {"1 OU 0", 0, 1, 353, "True", {}},
        {"-5", 0, 8, 295, "-5", {}},
        {"-\"a\"", 0, 50, 295, "-", {502}},
        {"1 DANS (1, 2, 3)", 0, 1, 406, "-", {}},
        {"1 DANS (1, Null)", 0, 1, TK_IN_WITH_NULL, "-", {}},
        {"1 _DANS_ (1, Null)", 0, 1, TK_SHORT_IN_WITH_NULL, "-", {}},
        {"1 DANS (\"a\", 2)", 0, 1, 406, "-", {502}},
        {"1 est C", 0, 1, 351, "-", {1076}},
        {"1 | 2", 0, 31, 500, "-", {}},
        {"2 ^ 3", 0, 12, 503, "-", {}},
    };
    for (const STCase &c : aCases) {
        SCOPED_TRACE(std::string(c.pszSource) + " options " + std::to_string(c.dwOptions));
        CXParsedWatch watch(m_pProxy, c.pszSource);
        CNod *pRoot = watch.Root();
        ASSERT_NE(pRoot, nullptr);
        auto pSession = NewSession(watch, c.dwOptions);
        m_pFactory->Clear();
        const STTyped first = Type(*pSession, pRoot);
        EXPECT_EQ(first.wType, c.wType);
        EXPECT_EQ(first.dwNodeKind, c.dwNodeKind);
        EXPECT_EQ(first.sConstant, c.pszConstant);
        EXPECT_EQ(Numbers(), c.messages);
        EXPECT_FALSE(pSession->bUnitFailed()) << pSession->pszFailReason();
        /* Typing again (arguments are typed more than once) changes nothing. */
        const STTyped again = Type(*pSession, pRoot);
        EXPECT_EQ(again.wType, first.wType);
        EXPECT_EQ(again.dwNodeKind, first.dwNodeKind);
        EXPECT_EQ(again.sConstant, first.sConstant);
    }
}

TEST_F(ExpressionTest, ABufferStartsWithATextAndTheModeGoesToTheMachine)
{
    CXParsedWatch watch(m_pProxy, "\"ab\" [= \"a\"");
    CNod *pRoot = watch.Root();
    ASSERT_NE(pRoot, nullptr);
    /* The left literal becomes a buffer: accepted, no typed kind, nothing folded. */
    CAny *pLeft = pRoot->pChild2->pChild2->pChild2->pLeaf->pValue;
    CXVmValue *pBuffer = static_cast<CXVmValue *>(&pLeft->stValue);
    CXVmValue::SetType(pBuffer, VMTYPE_BINARY, 0);
    ASSERT_LT(pBuffer->pOps->AssignBuffer(pBuffer, "ab", 2, 0), 100);
    ASSERT_EQ(pLeft->stValue.wType & VMTYPE_MASK, VMTYPE_BINARY);
    auto pSession = NewSession(watch, SESSION_OPTION_ANSI_STRINGS);
    const STTyped t = Type(*pSession, pRoot);
    EXPECT_EQ(t.wType, 1);
    EXPECT_EQ(t.dwNodeKind, 284u);
    EXPECT_TRUE(Numbers().empty());

    /* The 8-bit mode reaches the result-type entry as its third argument. */
    auto pfnLastMode = reinterpret_cast<int (*)()>(GetProcAddressA(Vm().hVM, "KpVm_LastResultTypeMode"));
    ASSERT_NE(pfnLastMode, nullptr);
    CXParsedWatch sum(m_pProxy, "\"a\" + \"b\"");
    for (DWORD dwOptions : {DWORD(SESSION_OPTION_ANSI_STRINGS), DWORD(0)}) {
        auto pSum = NewSession(sum, dwOptions);
        Type(*pSum, sum.Root());
        EXPECT_EQ(pfnLastMode(), dwOptions ? VMRESULT_MODE_ANSI : 0);
    }
}

TEST_F(ExpressionTest, ASessionAsksTheMachineForAnOperatorsResultTypeOncePerPairAndMode)
{
    /* The stand-in rule answers the right operand's type and counts what it is asked, so that a
     * pair answered with another pair's answer shows in the type of the chain. */
    static std::map<std::tuple<int, int, int>, int> asked;
    asked.clear();
    PFN_VMRESULTTYPE pfnCounting = [](int a, int b, int nMode) {
        ++asked[{a, b, nMode}];
        return b;
    };
    struct STRuleSwap {
        void *pfnMachine = gVmCalculation.apfnEntry[VMCALC_TYPE_ADD];
        ~STRuleSwap() { gVmCalculation.apfnEntry[VMCALC_TYPE_ADD] = pfnMachine; }
    } swap;
    gVmCalculation.apfnEntry[VMCALC_TYPE_ADD] = reinterpret_cast<void *>(pfnCounting);
    CXParsedWatch watch(m_pProxy, "1 + 2.5 + 1 + 2.5 + 1");
    CNod *pRoot = watch.Root();
    ASSERT_NE(pRoot, nullptr);
    /* Each session asks each pair once, typing twice; a later session asks again. */
    for (DWORD dwOptions : {DWORD(0), DWORD(SESSION_OPTION_ANSI_STRINGS), DWORD(0)}) {
        auto pSession = NewSession(watch, dwOptions);
        EXPECT_EQ(Type(*pSession, pRoot).wType, 8);
        EXPECT_EQ(Type(*pSession, pRoot).wType, 8);
    }
    const std::map<std::tuple<int, int, int>, int> expected = {
        {{8, 12, 0}, 2}, {{12, 8, 0}, 2}, {{8, 12, VMRESULT_MODE_ANSI}, 1}, {{12, 8, VMRESULT_MODE_ANSI}, 1}};
    EXPECT_EQ(asked, expected);
}

TEST_F(ExpressionTest, AMultilineTextOfMoreThanAThousandLinesIsEmptyWithMessage79)
{
    CXStatementTree tree;
    std::vector<CAny *> values;
    auto chain = [&](int nLines) {
        CNod *pChain = nullptr;
        for (int i = 0; i < nLines; ++i) {
            CAny *pAny = NewConstantObject();
            CXVmValue *pValue = static_cast<CXVmValue *>(&pAny->stValue);
            SetText(pValue, i % 2 ? u"b" : u"a");
            values.push_back(pAny);
            CNod *pLine = tree.Node(nullptr, nullptr, nullptr, tree.Leaf(0));
            pLine->pLeaf->pValue = pAny;
            pChain = tree.Node(pLine, pChain);
        }
        return tree.Node(tree.Token(tok::OPERAND), tree.Node(tree.Token(tok::TEXT_BLOCK_LINE), pChain));
    };
    struct STCase {
        int nLines;
        const char *pszText;
        std::vector<DWORD> messages;
    } aCases[] = {
        {3, "'a\r\nb\r\na'", {}},
        {2, "'a\r\nb'", {}},
        {1000, nullptr, {}},
        {1001, "''", {79}},
    };
    for (const STCase &c : aCases) {
        SCOPED_TRACE(c.nLines);
        CXTreeStore store;
        CXStoreTreeAccess access(store);
        CXDynamicCompileSession session(&m_Context, &access);
        Attach(&session, SESSION_MODE_WATCH, 0);
        m_pFactory->Clear();
        CNod *pRoot = chain(c.nLines);
        WORD wType = 0;
        CAny *pConstant = session.EvaluateExpression(pRoot, nullptr, &wType, nullptr, 0);
        EXPECT_EQ(wType, 16);
        if (c.pszText) {
            EXPECT_EQ(DescribeConstant(pConstant), c.pszText);
        } else {
            EXPECT_EQ(DescribeConstant(pConstant).size(), 2u + 1000u + 999u * 2u);
        }
        EXPECT_EQ(Numbers(), c.messages);
        store.Free();
    }
    for (CAny *pAny : values)
        ReleaseValue(pAny);
}

TEST_F(ExpressionTest, CodeOfTypedExpressions)
{
    const std::string kDivide = Join({kOne, "A3 00 00 00 00 89"});
    const std::string kModulo = Join({Int(7), "A3 00 00 00 00 49"});
    struct STCase {
        const char *pszSource;
        DWORD dwFlags;
        std::string sCode;
        DWORD dwResult;
    } aCases[] = {
        {"1 + 2", 0, Int(3), 0},
        {"1 / 0", 0, kDivide, 0},
        {"1 DANS (1, 2, 3)", 0, Join({"07 3D 03 00 00 00", kOne, kOne, Int(2), Int(3), "F7 03 00 00 00"}), 0},
        {"1 DANS (1, Null)", 0,
         Join({kOne, kFalse, "F6 01", kOne, "34 A5", "F6 01 16 A5", "9C 15 00 00 00 46", kTrue, "14 10 00 00 00 46", kFalse}), 0},
        {"1 _DANS_ (1, Null)", 0,
         Join({kOne, "F6 00", kOne, "CC 1C 00 00 00", "F6 00 42 15 00 00 00", "46", kFalse, "14 10 00 00 00", "46", kTrue}), 0},
        {"1/0 _ET_ 7 modulo 0", 0, Join({kDivide, "B2 14 00 00 00", kFalse, "14 0E 00 00 00", kModulo, "62 01 00"}), 0},
        {"1/0 _OU_ 7 modulo 0", 0, Join({kDivide, "15 14 00 00 00", kTrue, "14 0E 00 00 00", kModulo, "62 01 00"}), 0},
        {"1/0 _ET_ 7 modulo 0", CEF_CONDITION, Join({kDivide, "B2 14 00 00 00", kFalse, "14 0E 00 00 00", kModulo, "62 01 00"}), 0},
        {"SWITCH(1/0, 10, 20)", 0,
         Join({kDivide, "07 32 02 00 00 00", "0C 00 00 00 16 00 00 00 00 00 00 00", Int(10), "14 0A 00 00 00", Int(20), "14 00 00 00 00"}), 0},
        {"SWITCH(1/0, 10 ELSE 20)", 0,
         Join({kDivide, "07 32 01 00 00 00", "08 00 00 00 12 00 00 00", Int(10), "14 05 00 00 00", Int(20)}), 0},
        {"1/0 ? 1 ELSE 2", 0, Join({kDivide, "15 0A 00 00 00", kOne, "14 05 00 00 00", Int(2)}), 0},
        {"1 = 1/0 ? 1 ELSE 2", 0, Join({kOne, kDivide, "CF 0A 00 00 00", kOne, "14 05 00 00 00", Int(2)}), 0},
        {"(1 = 1/0) ? 1 ELSE 2", 0, Join({kOne, kDivide, "34 9C 0A 00 00 00", kOne, "14 05 00 00 00", Int(2)}), 0},
        {"1/0 < 7 modulo 0 <= 1/0", 0, Join({kDivide, kModulo, kDivide, "F1 32 33"}), 0},
        {"1/0 < 1/0 <= 1/0", 0, Join({kDivide, kDivide, kDivide, "F1 95 96"}), 0},
        {"7 modulo 0 < 7 modulo 0 <= 7 modulo 0", 0, Join({kModulo, kModulo, kModulo, "F1 8F 90"}), 0},
        {"1/0 + 1", CEF_CONDITION, Join({kDivide, kOne, "2D"}), 0},
        {"1/0 = 1", CEF_CONDITION, Join({kDivide, kOne, "CF"}), 1},
        {"1/0 = 1", 0, Join({kDivide, kOne, "34"}), 0},
        {"PAS (1/0 = 1)", CEF_CONDITION, Join({kDivide, kOne, "34 B5"}), 1},
        {"PAS 1/0", CEF_CONDITION, Join({kDivide, "B2"}), 1},
        {"PAS 1/0", 0, Join({kDivide, "39"}), 0},
        {"1/0 [~ \"a\"", CEF_CONDITION, "", 1},
        {"-(1/0)", 0, Join({kDivide, "2C"}), 0},
        {"~(7 modulo 0)", 0, Join({kModulo, "53 03"}), 0},
        {"(7 modulo 0) | 1", 0, Join({kModulo, kOne, "53 00"}), 0},
    };
    for (const STCase &c : aCases) {
        SCOPED_TRACE(c.pszSource);
        DWORD dwResult = 99;
        const std::string sCode = Compile(c.pszSource, c.dwFlags, &dwResult);
        if (!c.sCode.empty()) {
            EXPECT_EQ(sCode, c.sCode);
        }
        EXPECT_EQ(dwResult, c.dwResult);
    }
}

TEST_F(ExpressionTest, ParenthesisedListsAndTheFirstItemForm)
{
    auto list = [](int n) {
        std::string s = "[";
        for (int i = 1; i <= n; ++i)
            s += (i > 1 ? ", " : "") + std::to_string(i);
        return s + "]";
    };
    for (int n : {40, 41}) {
        SCOPED_TRACE(n);
        const std::string sCode = Compile(list(n));
        const std::string sHead = "07 3D " + Hex({BYTE(n), 0, 0, 0});
        EXPECT_EQ(sCode.rfind(sHead, 0) == 0, n > 40) << sCode.substr(0, 40);
        EXPECT_EQ(sCode.substr(sCode.size() - 17), "07 04 " + Hex({BYTE(n), 0, 0, 0}));
    }
    /* The first item only, and the empty text for an empty list. */
    CXParsedWatch watch(m_pProxy, "[7, 8]");
    auto pSession = NewSession(watch);
    EmptyCodeBuffers();
    EvaluateAndCompileExpression(pSession.get(), watch.Root(), CEF_FIRST_ITEM);
    EXPECT_EQ(Hex(CodeBytes()), Int(7));
    CXStatementTree tree;
    CNod *pEmpty = tree.Node(tree.Token(tok::OPERAND), tree.Node(tree.Token(tok::RPAREN), tree.Node()));
    EmptyCodeBuffers();
    CompileExpression(pSession.get(), pEmpty, CEF_FIRST_ITEM);
    EXPECT_EQ(Hex(CodeBytes()), "09 00 00 00 00 00 00 00 00");
}

TEST_F(ExpressionTest, IsTestNamesAClassOfTheHostContext)
{
    ASSERT_TRUE(m_Host.AddHostName(u"C", HOST_NAME_CLASS));
    std::vector<DWORD> messages;
    const std::string sCode = Compile("1 est C", 0, nullptr, &messages);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(sCode.substr(0, 23), "A3 01 00 00 00 6F 25 00");
    EXPECT_EQ(sCode.size(), std::string("A3 01 00 00 00 6F 25 00 00 00 00 00 00 00 00 00").size());
}

/* An unknown name is an element found by name when the program runs: a reference record (one
 * per use), then its value, or the record alone where the operator takes a reference (Null
 * tests). */
TEST_F(ExpressionTest, PathsInExpressionsCompileThroughPathEmission)
{
    struct STCase {
        const char *pszSource;
        const char *pszCode;
    };
    const STCase aCases[] = {
        {"x = Null", "50 00 00 16"},
        {"x + 1", "50 00 00 24 A3 01 00 00 00 2D"},
        {"x + x", "50 00 00 24 50 01 00 24 2D"},
        {"1 DANS (x, 2)", "07 3D 02 00 00 00 A3 01 00 00 00 50 00 00 24 A3 02 00 00 00 F7 02 00 00 00"},
    };
    for (const STCase &c : aCases) {
        SCOPED_TRACE(c.pszSource);
        EXPECT_EQ(Compile(c.pszSource), c.pszCode);
    }
}

/* The constant operands of an arithmetic operator keep their values on their operand nodes for
 * the code of the operator, unless it folds (its code is then its own constant). */
TEST_F(ExpressionTest, ConstantOperandsKeepTheirValuesUnlessTheirOperatorFolds)
{
    const struct {
        const char *pszSource;
        const char *pszLeft, *pszRight, *pszRoot;
    } kRows[] = {
        {"2 + 3", "-", "-", "5"},
        {"1 / 0", "1", "0", "-"},
        {"7 modulo 0", "7", "0", "-"},
        {"x + 1", "-", "1", "-"},
        {"1 + x", "1", "-", "-"},
    };
    auto valueOf = [](const CNod *pNode) {
        return DescribeConstant(pNode && pNode->pLeaf ? pNode->pLeaf->pValue : nullptr);
    };
    for (const auto &row : kRows) {
        SCOPED_TRACE(row.pszSource);
        CXParsedWatch watch(m_pProxy, row.pszSource);
        CNod *pRoot = watch.Root();
        ASSERT_NE(pRoot, nullptr);
        auto pSession = NewSession(watch);
        Type(*pSession, pRoot);
        EXPECT_EQ(valueOf(pRoot->pChild2), row.pszLeft);
        EXPECT_EQ(valueOf(pRoot->pChild3), row.pszRight);
        EXPECT_EQ(valueOf(pRoot), row.pszRoot);
    }
}

/* Integer folds agree with the machine's own arithmetic, value record for value record (type
 * word, class table and payload), on both sides of the 32-bit range: a sum, difference or
 * product of two 32-bit integers that stays one is computed and written by the typing itself;
 * one that leaves the range (widened or refused by the machine), other operand types, quotients
 * and remainders are the machine's.  Each row's expectation is the machine's entries applied to
 * the literals as the parser made them, left to right (a row's operators bind left to right).
 * A tree typed again writes the same records over the ones it holds. */
TEST_F(ExpressionTest, IntegerFoldsAgreeWithTheMachine)
{
    using PFN_CALC = int (*)(CXVmValue *, CXVmValue *, CXVmValue *, int);
    const struct {
        const char *pszSource;
        std::vector<PFN_CALC> steps;
    } kRows[] = {
        {"2 + 3", {nCalcAdd}},
        {"7 - 9", {nCalcSubtract}},
        {"0 * 5", {nCalcMultiply}},
        {"999999999 + 999999999", {nCalcAdd}},
        {"999999999 * 3", {nCalcMultiply}},
        {"999999999 * 2 + 147483649", {nCalcMultiply, nCalcAdd}},
        {"999999999 * 2 + 147483650", {nCalcMultiply, nCalcAdd}},
        {"0 - 999999999 - 999999999 - 147483650", {nCalcSubtract, nCalcSubtract, nCalcSubtract}},
        {"0 - 999999999 - 999999999 - 147483651", {nCalcSubtract, nCalcSubtract, nCalcSubtract}},
        {"46340 * 46340", {nCalcMultiply}},
        {"46341 * 46341", {nCalcMultiply}},
        {"65536 * 32768", {nCalcMultiply}},
        {"65536 * 32768 - 1", {nCalcMultiply, nCalcSubtract}},
        {"2147483647 + 1", {nCalcAdd}},
        {"2147483646 + 1", {nCalcAdd}},
        {"7 / 2", {nCalcDivide}},
        {"7 modulo 3", {nCalcModulo}},
        {"7 modulo 0", {nCalcModulo}},
    };
    /* The literals' values in source order (each a copy). */
    std::function<void(const CNod *, std::vector<CXVmValue> *)> literals = [&](const CNod *p, std::vector<CXVmValue> *pv) {
        if (!p)
            return;
        if (KindOfNode(p) == tok::CONSTANT_ELEMENT && p->pChild2 && p->pChild2->pLeaf && p->pChild2->pLeaf->pValue) {
            CXVmValue v = {};
            CXVmValue::Init(&v);
            CXVmValue::Assign(&v, static_cast<CXVmValue *>(&p->pChild2->pLeaf->pValue->stValue));
            pv->push_back(v);
            return;
        }
        for (const CNod *c : {p->pChild1, p->pChild2, p->pChild3, p->pChild4})
            literals(c, pv);
    };
    /* The value record as type word, class table and payload bytes. */
    auto record = [](const CXVmValue *p) {
        if (!p || (p->wType & VMTYPE_MASK) == 0)
            return std::string("-");
        return std::to_string(p->wType) + " " + std::to_string(reinterpret_cast<uintptr_t>(p->pOps)) + ": " +
               Hex(std::vector<BYTE>(p->abPayload, p->abPayload + VMVALUE_PAYLOAD_SIZE));
    };
    for (const auto &row : kRows) {
        SCOPED_TRACE(row.pszSource);
        CXParsedWatch watch(m_pProxy, row.pszSource);
        ASSERT_NE(watch.Root(), nullptr);
        std::vector<CXVmValue> values;
        literals(watch.Root(), &values);
        ASSERT_EQ(values.size(), row.steps.size() + 1);
        bool bFolds = true;
        for (size_t i = 0; i < row.steps.size(); ++i) {
            CXVmValue result = {};
            CXVmValue::Init(&result);
            bFolds = bFolds && row.steps[i](&values[0], &values[i + 1], &result, 0) < 100;
            CXVmValue::Assign(&values[0], &result);
            CXVmValue::Clear(&result);
        }
        const std::string sExpected = bFolds ? record(&values[0]) : "-";
        for (CXVmValue &v : values)
            CXVmValue::Clear(&v);
        auto pSession = NewSession(watch);
        for (int nPass = 1; nPass <= 2; ++nPass) {
            CAny *pConstant = pSession->EvaluateExpression(watch.Root(), nullptr, nullptr, nullptr, 0);
            EXPECT_EQ(record(pConstant ? static_cast<CXVmValue *>(&pConstant->stValue) : nullptr), sExpected)
                << "typing " << nPass;
        }
    }
}

/* A machine whose addition answers a date, and one whose answers a handle: such folds are not
 * kept, the expression compiles to its run-time code and the unit stays whole. */
TEST_F(ExpressionTest, FoldsWithoutALiteralFormAreLeftToRunTime)
{
    static WORD s_wAnswer = 0;
    auto resultType = [](int, int, int) -> int { return s_wAnswer; };
    auto addition = [](const void *, int, const void *, int, void *pResult, WORD *pwType, int, int) -> int {
        std::memset(pResult, 0, VMVALUE_PAYLOAD_SIZE);
        *pwType = s_wAnswer;
        return 0;
    };
    void *const pfnTypeKept = gVmCalculation.apfnEntry[VMCALC_TYPE_ADD];
    void *const pfnAddKept = gVmCalculation.apfnEntry[VMCALC_ADDITION];
    gVmCalculation.apfnEntry[VMCALC_TYPE_ADD] = reinterpret_cast<void *>(+resultType);
    gVmCalculation.apfnEntry[VMCALC_ADDITION] = reinterpret_cast<void *>(+addition);
    for (WORD wType : {WORD(24), WORD(25), WORD(30)}) {
        SCOPED_TRACE(wType);
        s_wAnswer = wType;
        CXParsedWatch watch(m_pProxy, "2 + 3");
        auto pSession = NewSession(watch);
        EmptyCodeBuffers();
        WORD wTyped = 0;
        EXPECT_EQ(pSession->EvaluateExpression(watch.Root(), nullptr, &wTyped, nullptr, 0), nullptr);
        EXPECT_EQ(wTyped, wType);
        CompileExpression(pSession.get(), watch.Root(), 0);
        EXPECT_FALSE(pSession->bUnitFailed());
        const std::vector<BYTE> code = CodeBytes();
        ASSERT_FALSE(code.empty());
        EXPECT_EQ(code.back(), OP_ADD_INT);
    }
    gVmCalculation.apfnEntry[VMCALC_TYPE_ADD] = pfnTypeKept;
    gVmCalculation.apfnEntry[VMCALC_ADDITION] = pfnAddKept;
}

namespace {

struct STDeepRun {
    ExpressionFixture *pFixture;
    std::function<void()> run;
};

void *RunDeep(void *pArgument)
{
    static_cast<STDeepRun *>(pArgument)->run();
    return nullptr;
}

} // namespace

/* 10,000 nested parentheses, which the parser accepts, fail the unit on a 256 KB stack instead
 * of overflowing it; 900 levels compile. */
TEST_F(ExpressionTest, DeepNestingFailsTheUnitCleanly)
{
    for (int nLevels : {900, 10000}) {
        SCOPED_TRACE(nLevels);
        const std::string sSource = std::string(size_t(nLevels), '(') + "1" + std::string(size_t(nLevels), ')');
        CXParsedWatch watch(m_pProxy, sSource);
        ASSERT_NE(watch.Root(), nullptr);
        auto pSession = NewSession(watch);
        EmptyCodeBuffers();
        STDeepRun run{this, [&] { EvaluateAndCompileExpression(pSession.get(), watch.Root(), 0); }};
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, nLevels > 1000 ? 256 * 1024 : 16 * 1024 * 1024);
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, &attr, RunDeep, &run), 0);
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attr);
        EXPECT_EQ(pSession->bUnitFailed(), nLevels > 1000);
        if (nLevels < 1000) {
            EXPECT_EQ(Hex(CodeBytes()), kOne);
        }
    }
}

/* A whole watch unit of a typed expression passes the verifier. */
TEST_F(ExpressionTest, AnIntegerConstantWrittenBeforeTheCompileWalkIsWhatTheWalkWrites)
{
    /* bCompileInt32Constant writes a node folded to a plain 32-bit integer ahead of
     * CompileExpression; asked first and CompileExpression taking what it refuses, the code must
     * be CompileExpression's alone, at every nesting an expression may be compiled at
     * (CompileExpression checks an outermost expression's nesting unless the parse vouched for
     * the tree, and refuses past the limit), and for the constants beside the plain integer. */
    const char *const apszSources[] = {"1", "-5", "2 * 3 + 1", "2147483647", "4000000000", "\"a\"", "Vrai", "1.5"};
    struct {
        const char *pszRow;
        DWORD nDepth;
        bool bVouched;
    } const aRows[] = {
        {"outermost, the tree vouched for", 0, true},
        {"outermost, its nesting checked", 0, false},
        {"nested", 3, false},
        {"at the last level", EXPRESSION_DEPTH_LIMIT - 1, false},
        {"past the limit", EXPRESSION_DEPTH_LIMIT, true},
    };
    int nWrittenFirst = 0;
    for (const char *pszSource : apszSources) {
        CXParsedWatch watch(m_pProxy, pszSource);
        ASSERT_NE(watch.Root(), nullptr) << pszSource;
        for (const auto &row : aRows) {
            for (bool bFlagged : {false, true}) {
                std::string asCode[2];
                bool abFailed[2] = {};
                for (int bGeneral = 0; bGeneral < 2; ++bGeneral) {
                    auto pSession = NewSession(watch);
                    CNod *pRoot = watch.Root();
                    pSession->EvaluateExpression(pRoot);
                    EmptyCodeBuffers();
                    CAny *pValue = pRoot->pLeaf ? pRoot->pLeaf->pValue : nullptr;
                    const WORD wType = pValue ? pValue->stValue.wType : 0;
                    if (pValue && bFlagged)
                        pValue->stValue.wType = WORD(wType | VMTYPE_FLAG400);
                    pSession->pShallowTree = row.bVouched ? pSession->pParserData : nullptr;
                    pSession->nExpressionDepth = row.nDepth;
                    if (bGeneral) {
                        CompileExpression(pSession.get(), pRoot, 0);
                    } else if (bCompileInt32Constant(pSession.get(), pRoot)) {
                        ++nWrittenFirst;
                    } else {
                        CompileExpression(pSession.get(), pRoot, 0);
                    }
                    EXPECT_EQ(pSession->nExpressionDepth, row.nDepth) << pszSource << ", " << row.pszRow;
                    if (pValue)
                        pValue->stValue.wType = wType;
                    asCode[bGeneral] = Hex(CodeBytes());
                    abFailed[bGeneral] = pSession->bUnitFailed();
                }
                EXPECT_EQ(asCode[0], asCode[1]) << pszSource << ", " << row.pszRow << (bFlagged ? ", flagged" : "");
                EXPECT_EQ(abFailed[0], abFailed[1]) << pszSource << ", " << row.pszRow;
            }
        }
    }
    EXPECT_GT(nWrittenFirst, 0) << "no row reached the constant's own road";
}

TEST_F(ExpressionTest, WatchUnitsOfOperatorsPassTheVerifier)
{
    for (const char *pszSource : {"1 DANS (1, 2, 3)", "1 DANS (1, Null)", "1 _DANS_ (1, Null)", "SWITCH(1/0, 10, 20)",
                                  "1/0 _ET_ 7 modulo 0", "1/0 ? 1 ELSE 2", "1/0 < 7 modulo 0 <= 1/0", "[1, 2] + \"a\""}) {
        SCOPED_TRACE(pszSource);
        CXParsedWatch watch(m_pProxy, pszSource);
        auto pSession = NewSession(watch);
        EmptyCodeBuffers();
        CompileBlockUnit(pSession.get(), watch.Root());
        ASSERT_FALSE(pSession->bUnitFailed()) << pSession->pszFailReason();
        const std::vector<BYTE> unit = UnitBytes();
        const STUnitVerdict verdict = VerifyUnit(unit.data(), unit.size());
        EXPECT_TRUE(verdict.bValid) << verdict.strReason << " at " << verdict.nOffset;
    }
}

/* Watch units of typed expressions against the units the Python model of the writer makes from
 * the same recipes (golden/recipes.json, the rows with a "source"). */
TEST_F(ExpressionTest, WatchUnitsOfExpressionsMatchTheModelByteForByte)
{
    const struct {
        const char *pszName;
        const char *pszSource;
        DWORD dwMode;
    } aRows[] = {
        {"watch_in_list", "1 DANS (1, 2, 3)", SESSION_MODE_WATCH},
        {"watch_in_with_null", "1 DANS (1, Null)", SESSION_MODE_WATCH},
        {"watch_switch", "SWITCH(1/0, 10, 20 ELSE 30)", SESSION_MODE_WATCH},
        {"watch_switch_without_default", "SWITCH(1/0, 10, 20)", SESSION_MODE_WATCH},
        {"watch_range", "1/0 < 7 modulo 0 <= 1/0", SESSION_MODE_WATCH},
        {"watch_unknown_name", "x", SESSION_MODE_WATCH},
        {"watch_unknown_name_value", "x", SESSION_MODE_WATCH3},
        {"watch_unknown_name_twice", "x + x", SESSION_MODE_WATCH3},
    };
    for (const auto &row : aRows) {
        SCOPED_TRACE(row.pszName);
        std::ifstream file(std::string(KP_UNIT_GOLDEN_DIR) + "/" + row.pszName + ".unit", std::ios::binary);
        const std::vector<BYTE> golden((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(golden.empty());
        CXParsedWatch watch(m_pProxy, row.pszSource);
        ASSERT_NE(watch.Root(), nullptr);
        auto pSession = NewSession(watch);
        pSession->nMode = row.dwMode;
        EmptyCodeBuffers();
        CompileBlockUnit(pSession.get(), watch.Root());
        ASSERT_FALSE(pSession->bUnitFailed()) << pSession->pszFailReason();
        EXPECT_EQ(Hex(UnitBytes()), Hex(golden));
        const std::vector<BYTE> unit = UnitBytes();
        const STUnitVerdict verdict = VerifyUnit(unit.data(), unit.size());
        EXPECT_TRUE(verdict.bValid) << verdict.strReason << " at " << verdict.nOffset;
    }
}

/* The verifier reads an inline SWITCH's table: every entry must land on an instruction start,
 * and the table must lie inside the code. */
TEST_F(ExpressionTest, TheVerifierChecksSwitchTables)
{
    std::ifstream file(std::string(KP_UNIT_GOLDEN_DIR) + "/watch_switch.unit", std::ios::binary);
    const std::vector<BYTE> golden((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t nCount = 84 + 6 + 11 + 2; /* header, code tag and length, 1/0, 7 50 */
    ASSERT_GT(golden.size(), nCount + 8);
    ASSERT_EQ(U32At(golden, nCount), 2u);
    ASSERT_TRUE(VerifyUnit(golden.data(), golden.size()).bValid);
    struct STRow {
        size_t nAt;
        DWORD dwValue;
        const char *pszReason;
    } aRows[] = {
        {nCount + 4, U32At(golden, nCount + 4) + 1, "jump target not an instruction start"},
        {nCount + 12, 3, "jump target not an instruction start"},
        {nCount, 0x00FFFFFF, "switch table past the code"},
    };
    for (const STRow &row : aRows) {
        std::vector<BYTE> unit = golden;
        for (int i = 0; i < 4; ++i)
            unit[row.nAt + i] = BYTE(row.dwValue >> (8 * i));
        const STUnitVerdict verdict = VerifyUnit(unit.data(), unit.size());
        EXPECT_FALSE(verdict.bValid) << row.nAt;
        EXPECT_EQ(verdict.strReason, row.pszReason) << row.nAt;
    }
}

/* False compared with the call just emitted marks the call's flags word (bit 0x4); True, or
 * False without the flag, leaves it alone. */
TEST_F(ExpressionTest, FalseAfterACallMarksTheCallsFlagsWord)
{
    for (const char *pszSource : {"1 = 2", "1 = 1"}) {
        for (DWORD dwFlags : {DWORD(CEF_FALSE_AFTER_CALL), DWORD(0)}) {
            SCOPED_TRACE(std::string(pszSource) + " flags " + std::to_string(dwFlags));
            CXParsedWatch watch(m_pProxy, pszSource);
            auto pSession = NewSession(watch);
            pSession->EvaluateExpression(watch.Root());
            EmptyCodeBuffers();
            CodeBuffer_EmitU32(gpCodeBuffer, 0x10);
            pSession->nCallCountdown = 2;
            pSession->nCallFlagsOffset = 0;
            pSession->nCallFlagsValue = 0x10;
            CompileExpression(pSession.get(), watch.Root(), dwFlags);
            const bool bMarked = dwFlags && std::string(pszSource) == "1 = 2";
            EXPECT_EQ(U32At(CodeBytes(), 0), bMarked ? 0x14u : 0x10u);
        }
    }
}

namespace {

/* An assignment's value typed with its code recorded, then compiled from that code; the same
 * value between brackets, whose outermost node is no operator, goes the compile walk. */
class RecordedExpressionTest : public VariableDeclarationTest {
protected:
    struct STRoad {
        std::string sCode;
        std::string sMessages;
        bool bRecorded = false;
    };
    STRoad Road(const std::string &sSource)
    {
        STRoad road;
        const size_t nBefore = Numbers().size();
        road.sCode = Compile(sSource);
        const std::vector<DWORD> all = Numbers();
        road.sMessages = Messages(std::vector<DWORD>(all.begin() + long(nBefore), all.end()));
        road.bRecorded = m_pSession->RecordedExpression.pNode != nullptr;
        ReleaseSymbols();
        return road;
    }
};

} // namespace

/* The code typing records for an integer expression of locals and literals is, byte for byte,
 * the compile walk's, and every other shape is left to the walk: a division's real result under
 * another operator, a unary minus, a fold that leaves the 32 bits (the machine widens it), a
 * literal past them, a real operand or literal, a text, an unknown name, an element of an
 * array, a global, a fold of two literals (its constant), brackets nested past the record's
 * depth and an expression longer than the record. */
TEST_F(RecordedExpressionTest, RecordedCodeIsTheCompileWalksCode)
{
    const std::string sDeclarations =
        "x est entier\ny est entier\nz est entier\nr est réel\nc est chaîne\nt est tableau de 3 entiers\n"
        "GLOBAL\ng est entier\n";
    struct STCase {
        const char *pszValue;
        bool bRecorded;
    };
    const STCase aCases[] = {
        {"y * 2 + z", true},
        {"y + z * 2", true},
        {"2 * y - 7", true},
        {"(y + 1) * (z - 2)", true},
        {"y - (2 * 3) + (4)", true},
        {"y / 2", true},
        {"y modulo 3 + z", true},
        {"y / 2 + z", false},
        {"-5 + y", false},
        {"y + 1000000 * 1000", true},
        {"y + 65536 * 65536", false},
        {"y + 2147483648", false},
        {"r * 2", false},
        {"y + 1.5", false},
        {"y + c", false},
        {"y + u", false},
        {"y + t[1]", false},
        {"g * 2 + y", false},
        {"1 + 2", false},
        {"y + ((((((((((((((((((z))))))))))))))))))", false},
        {"y + y + y + y + y + y + y + y + y + y + y + y", true},
        {"y + y + y + y + y + y + y + y + y + y + y + y + y", false},
    };
    for (const STCase &c : aCases) {
        SCOPED_TRACE(c.pszValue);
        const STRoad recorded = Road(sDeclarations + "x = " + c.pszValue + "\n");
        const STRoad walked = Road(sDeclarations + "x = (" + c.pszValue + ")\n");
        EXPECT_EQ(recorded.bRecorded, c.bRecorded);
        EXPECT_FALSE(walked.bRecorded);
        EXPECT_EQ(recorded.sCode, walked.sCode);
        EXPECT_EQ(recorded.sMessages, walked.sMessages);
    }
}
