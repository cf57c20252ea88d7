/*
 * Tree shapes and constant helpers: the shape tests over small hand-built trees, the types of
 * the special constants, retagged comparison tokens, iteration options with their message,
 * the value-type test, the declared-element check through the host's element table, the
 * argument helpers (300 arguments: the first 255 described, every one evaluated) and the
 * written form of a host function's name.
 */
#include "SessionTestSupport.h"

#include "analysis/ArgumentHelpers.h"
#include "analysis/TreeShape.h"
#include "frontend/TreeStore.h"

#include "VmValue.h"

#include <string>
#include <vector>

namespace {

// Builds small trees by hand and passes them to the shape tests, type helpers and argument
// helpers, with a session attached where the helper takes one. The fixture's builders all go
// through one tree store, and nest: words and literals go into nodes, and nodes into chains.
// Constant values are allocated apart from the tree, so the fixture records them and releases them
// at the end. A session that counts evaluations instead of doing them shows how many arguments a
// helper visits.
class TreeShapeTest : public SessionFixture {
protected:
    void TearDown() override
    {
        // The leaves only point at these values, so each is released here, once, through the list
        // that Integer fills.
        for (CAny *p : m_values)
            ReleaseValue(p);
        // Takes out the host that the declared-element test puts in the context, before the base
        // teardown runs.
        m_Context.m_pHost = nullptr;
        SessionFixture::TearDown();
    }
    CNod *Node(DWORD dwKind, CNod *p2 = nullptr, CNod *p3 = nullptr)
    {
        // The kind is carried by a token placed as first child, so the operands p2 and p3 become
        // the second and third children.
        return m_Tree.Node(m_Tree.Token(dwKind, 3), p2, p3);
    }
    CNod *Word(const WCHAR *psz, DWORD dwKind = 264) { return m_Tree.Token(dwKind, 3, psz); }
    /* The name node of a path element: 264 over its identifier token. */
    CNod *Name(const WCHAR *psz, DWORD dwKind = 264) { return Node(dwKind, Word(psz, dwKind)); }
    /* An integer literal: an operand node over a constant node whose first operand holds it. */
    CNod *Integer(int n)
    {
        CAny *pValue = NewConstantObject();
        CXVmValue::SetTypedValue(static_cast<CXVmValue *>(&pValue->stValue), 8, n);
        // Recorded at once, so that TearDown releases the value whatever the test does with the
        // node.
        m_values.push_back(pValue);
        // This leaf has kind 0 and matters for its value alone; the kinds 405 and 402 come from
        // the nodes wrapped round it.
        CLeaf *pLeaf = m_Tree.Leaf(0, 3);
        pLeaf->pValue = pValue;
        return Node(402, Node(405, m_Tree.Node(nullptr, nullptr, nullptr, pLeaf)));
    }
    /* A chain of cells over the items. */
    CNod *Chain(const std::vector<CNod *> &items)
    {
        // Built from the back: an empty cell ends the chain, and each item is then put in front.
        // Two items a and b give (a, (b, empty)), and no items give the empty cell alone.
        CNod *p = m_Tree.Node();
        for (auto it = items.rbegin(); it != items.rend(); ++it)
            p = m_Tree.Node(*it, p);
        return p;
    }

    CXStatementTree m_Tree;
    std::vector<CAny *> m_values;
};

/* A session that counts what it evaluates. */
class CXCountingSession : public CXDynamicCompileSession {
public:
    using CXDynamicCompileSession::CXDynamicCompileSession;
    using CXDynamicCompileSession::EvaluateExpression;
    // Counts the call and returns null without writing to any of its arguments, so whatever type a
    // helper reports cannot come from here.
    CAny *EvaluateExpression(CNod *, CXTypeDesc *, WORD *, DWORD *, DWORD) override
    {
        ++nEvaluated;
        return nullptr;
    }
    int nEvaluated = 0;
};

} // namespace

TEST_F(TreeShapeTest, ShapesOfPathsAndLoopSources)
{
    CNod *pToken = Word(u"x");
    CNod *pPlain = Node(400, Node(264, pToken), m_Tree.Node());
    // The argument list is present but holds just the ending cell, so f() still passes as a simple
    // name; pCall, with one argument in the same place, does not.
    CNod *pEmptyCall = Node(400, Node(264, Word(u"f")), Node(271, m_Tree.Node(), m_Tree.Node()));
    CNod *pCall = Node(400, Node(264, Word(u"f")), Node(271, Chain({Integer(1)}), m_Tree.Node()));
    CNod *pQuoted = Node(400, Node(545, Word(u"q", 545)), m_Tree.Node());
    CNod *pNested = Node(400, Node(400, Node(264, pToken), m_Tree.Node()), m_Tree.Node());
    CNod *pSource = Node(402, Node(414, Word(u"", 509)));
    CNod *pOtherSource = Node(402, Node(414, Word(u"", 479)));
    CNod *pStar = Node(402, Node(297));
    CNod *pStarWithOperand = Node(402, Node(297, Integer(1)));

    // Neither test implies the other: a quoted name passes the name test alone, and an element
    // nested in another passes the identifier test alone.
    const struct {
        const char *pszCase;
        CNod *pNode;
        bool bName, bIdentifier;
    } kShapes[] = {
        {"plain", pPlain, true, true},
        {"plain under a path", Node(402, pPlain), true, true},
        {"empty argument list", pEmptyCall, true, true},
        {"an argument", pCall, false, false},
        {"quoted name", pQuoted, true, false},
        {"nested element", pNested, false, true},
        {"not a path", pToken, false, false},
    };
    for (const auto &c : kShapes) {
        EXPECT_EQ(SimpleNameOfPath(c.pNode) != nullptr, c.bName) << c.pszCase;
        EXPECT_EQ(SimpleIdentifierOfPath(c.pNode) != nullptr, c.bIdentifier) << c.pszCase;
    }
    // The result is the word's own token, not the 264 node above it.
    EXPECT_EQ(SimpleNameOfPath(pPlain), pToken);
    // The leaf returned is that of the 414 token, the first child, and not that of the 509 word
    // which decides the match.
    EXPECT_EQ(SpecialSourceLeaf(pSource), pSource->pChild2->pChild1->pLeaf);
    EXPECT_EQ(SpecialSourceLeaf(pOtherSource), nullptr);
    EXPECT_EQ(IsEmptyArgumentPath(pStar), 1);
    EXPECT_EQ(IsEmptyArgumentPath(pStarWithOperand), 0);
    EXPECT_EQ(IsEmptyArgumentPath(pPlain), 0);

    // Four levels to unwrap: 402, 271, 402, then the 400 whose second child is the answer. Passing
    // through the 271 is what sets the nested flag.
    CNod *pDeep = Node(402, Node(271, Node(402, pPlain)));
    const struct {
        const char *pszCase;
        CNod *pNode;
        CNod *pExpected;
        BOOL bNested;
    } kLoops[] = {
        {"bare identifier", Node(264, pToken), nullptr, FALSE},
        {"271", Node(271, pToken), pToken, TRUE},
        {"400", pPlain, pPlain->pChild2, FALSE},
        {"402 over 400", Node(402, pPlain), pPlain->pChild2, FALSE},
        {"402 271 402 400", pDeep, pPlain->pChild2, TRUE},
    };
    for (const auto &c : kLoops) {
        // 2 is neither TRUE nor FALSE, so the call must write the flag even when it returns null.
        BOOL bNested = 2;
        EXPECT_EQ(LoopSourceNode(c.pNode, &bNested), c.pExpected) << c.pszCase;
        EXPECT_EQ(bNested, c.bNested) << c.pszCase;
    }
}

TEST_F(TreeShapeTest, SpecialConstantsComparisonTokensAndValueTypes)
{
    for (DWORD dwOptions : {0u, DWORD(SESSION_OPTION_ANSI_STRINGS)}) {
        CXDynamicCompileSession session(&m_Context, nullptr);
        Attach(&session, 0, dwOptions);
        const bool bAnsi = dwOptions != 0;
        // The text kinds 415 and 416 follow the session's option, 19 with ANSI strings and 16
        // without. The 264 row expects 77 throughout, the value set before the call: a kind that
        // is no special constant leaves the outputs alone.
        const struct {
            DWORD dwKind;
            DWORD dwCode, dwCategory;
        } kCases[] = {{415, bAnsi ? 19u : 16u, 6}, {416, bAnsi ? 19u : 16u, 6}, {479, 92, 0}, {509, 50, 0}, {264, 77, 77}};
        for (const auto &c : kCases) {
            CXTypeDesc desc = {77, 0};
            DWORD dwCode = 77, dwCategory = 77;
            TypeOfSpecialConstant(&session, Node(c.dwKind), &desc, &dwCode, &dwCategory);
            EXPECT_EQ(dwCode, c.dwCode) << c.dwKind;
            EXPECT_EQ(desc.wKind, c.dwCode) << c.dwKind;
            EXPECT_EQ(dwCategory, c.dwCategory) << c.dwKind;
        }
    }
    // The token starts as 354 and changes only when both sides belong to one group: 8 with 8 gives
    // the first code, 12 with 12 the second, two text types the third. 0x110 is 16 with the 0x100
    // bit added and still counts as text. A mixed pair such as 8 and 12 keeps 354.
    const struct {
        WORD a, b;
        DWORD dwExpected;
    } kRetag[] = {{8, 12, 354}, {8, 8, 1}, {12, 12, 2}, {16, 19, 3}, {0x110, 18, 3}, {16, 8, 354}};
    for (const auto &c : kRetag) {
        CLeaf *pToken = m_Tree.Leaf(354, 3);
        RetagComparisonToken(nullptr, c.a, c.b, pToken, 1, 2, 3);
        EXPECT_EQ(pToken->dwKind, c.dwExpected) << c.a << ' ' << c.b;
    }
    // The 0x100 bit counts here: 28 passes both ways but 0x11C (28 with the bit) only the plain
    // test, while 50 passes both and 0x132 (50 with the bit) only the text one.
    const struct {
        DWORD dwCode;
        int nPlain, nTextOnly;
    } kTypes[] = {{28, 1, 1}, {0x11C, 1, 0}, {50, 1, 1}, {0x132, 0, 1}, {8, 1, 0}, {110, 1, 1}, {40, 0, 0}};
    for (const auto &c : kTypes) {
        EXPECT_EQ(IsValueTypeCode(c.dwCode, FALSE), c.nPlain) << c.dwCode;
        EXPECT_EQ(IsValueTypeCode(c.dwCode, TRUE), c.nTextOnly) << c.dwCode;
    }
}

TEST_F(TreeShapeTest, IterationOptionsAddOneBitOrMessage1108)
{
    // Token 354 negates just as the word "non" does, and token 485 needs no text. A second option
    // is refused, so "lu lu" leaves the flags at 0. A lone "non" is the odd case: it gives the
    // message yet returns 1, so the result alone does not tell whether a message was given.
    const struct {
        const char *pszCase;
        std::vector<CNod *> words;
        DWORD dwFlags;
        int nResult;
        bool bMessage;
    } kCases[] = {
        {"lu", {Word(u"lu")}, ITERATION_READ, 1, false},
        {"READ", {Word(u"READ")}, ITERATION_READ, 1, false},
        {"485", {Word(nullptr, 485)}, ITERATION_SELECTED, 1, false},
        {"non lu", {Word(u"non"), Word(u"lu")}, ITERATION_NOT_READ, 1, false},
        {"PAS read", {Word(nullptr, 354), Word(u"read")}, ITERATION_NOT_READ, 1, false},
        {"non 485", {Word(u"non"), Word(nullptr, 485)}, ITERATION_NOT_SELECTED, 1, false},
        {"lu lu", {Word(u"lu"), Word(u"lu")}, 0, 0, true},
        {"485 lu", {Word(nullptr, 485), Word(u"lu")}, 0, 0, true},
        {"non alone", {Word(u"non")}, 0, 1, true},
        {"other", {Word(u"autre")}, 0, 0, true},
        {"non other", {Word(u"non"), Word(u"autre")}, 0, 0, true},
    };
    for (const auto &c : kCases) {
        // Without this the messages of earlier rows would still be in the factory and be counted
        // for this one.
        m_pFactory->Clear();
        CXDynamicCompileSession session(&m_Context, nullptr);
        Attach(&session, 0, 0);
        DWORD dwFlags = 0;
        EXPECT_EQ(ParseIterationOptions(&session, Chain(c.words), &dwFlags), c.nResult) << c.pszCase;
        EXPECT_EQ(dwFlags, c.dwFlags) << c.pszCase;
        EXPECT_EQ(Numbers(), c.bMessage ? std::vector<DWORD>{1108} : std::vector<DWORD>{}) << c.pszCase;
    }
}

TEST_F(TreeShapeTest, DeclaredElementsRefusedByTheirKind)
{
    m_Context.m_pHost = static_cast<IXCompileHost *>(m_Host.Object(VMCOMPILE_OBJECT_HOST));
    // The two descriptions differ in their last field alone, so that field decides the answer.
    const STHostElementDesc refusing = {1, 2, 'X', HOST_ELEMENT_KIND_REFUSES_DECLARATION}, other = {1, 2, 'X', 12};
    ASSERT_TRUE(m_Host.AddElementDesc(u"Fenetre", &refusing));
    ASSERT_TRUE(m_Host.AddElementDesc(u"Bouton", &other));
    CXDynamicCompileSession session(&m_Context, nullptr);
    Attach(&session, 0, 0);
    EXPECT_EQ(CheckDeclaredElement(&session, Node(110, Word(u"Fenetre"))), 0);
    EXPECT_EQ(CheckDeclaredElement(&session, Node(110, Word(u"Bouton"))), 1);
    // A name absent from the host's table is accepted, and so is a null node; 0 is kept for an
    // element found with the refusing kind.
    EXPECT_EQ(CheckDeclaredElement(&session, Node(110, Word(u"Inconnu"))), 1);
    EXPECT_EQ(CheckDeclaredElement(&session, nullptr), 1);
}

TEST_F(TreeShapeTest, ArgumentHelpersDescribeAtMost255AndEvaluateEvery)
{
    CXCountingSession session(&m_Context, nullptr);
    Attach(&session, 0, 0);
    std::vector<CNod *> args;
    for (int i = 0; i < 300; ++i)
        args.push_back(Integer(i));
    CNod *pList = Chain(args);
    // Both arrays have exactly as many slots as the limit, so describing one argument more would
    // write past their end. The words start at 7 to show that the last slot really was written.
    std::vector<CXTypeDesc> types(ARGUMENT_DESCRIPTOR_LIMIT, CXTypeDesc{0, 0});
    std::vector<DWORD> words(ARGUMENT_DESCRIPTOR_LIMIT, 7);
    int n = 0;
    // The answer is the last argument of all, number 300, and not the last one described.
    EXPECT_EQ(BuildArgumentDescriptors(&session, pList, types.data(), words.data(), &n, 0), args.back());
    EXPECT_EQ(n, ARGUMENT_DESCRIPTOR_LIMIT);
    EXPECT_EQ(session.nEvaluated, 300);
    EXPECT_EQ(types[0].wKind, 8);
    EXPECT_EQ(types[254].wKind, 8);
    EXPECT_EQ(words[254], 0u);
    EXPECT_EQ(CountArguments(&session, pList), 300);
    EXPECT_EQ(SingleArgument(&session, pList), nullptr);
    EXPECT_EQ(SingleArgument(&session, Chain({args[4]})), args[4]);
    // Reset, since the first helper has already counted 300.
    session.nEvaluated = 0;
    EvaluateCallArguments(&session, Node(271, pList));
    EXPECT_EQ(session.nEvaluated, 300);
    // Zero is included, and a node that is not a constant answers 0 rather than failing.
    const struct {
        CNod *pNode;
        int nExpected;
    } kConstants[] = {{Integer(0), 1}, {Integer(-3), 1}, {Integer(1), 0}, {Word(u"x"), 0}};
    for (const auto &c : kConstants)
        EXPECT_EQ(IsNonPositiveConstant(c.pNode), c.nExpected);
}

TEST_F(TreeShapeTest, AHostFunctionIsNamedInTheColumnItWasWrittenIn)
{
    STHostFunctionRecord record{};
    record.apszName[0] = u"Majuscule";
    record.apszName[1] = u"Upper";
    record.apszName[2] = u"大写";
    // The written name is matched against the record without regard to case, and the matching
    // column gives the spelling: "upper" gives "Upper" although column 0 was asked for. A name
    // matching no column, or a component of kind 91, keeps its text as written.
    const struct {
        const WCHAR *pszWritten;
        int nKind;
        DWORD dwColumn;
        std::u16string expected;
    } kCases[] = {
        {u"upper", 13, 0, u"Upper"},     /* English written, French asked: the English form */
        {u"MAJUSCULE", 13, 1, u"Majuscule"},
        {u"Upper", 14, 1, u"Upper"},
        {u"Autre", 13, 0, u"Autre"},
        {u"upper", 91, 0, u"upper"},     /* other kinds: their own name */
    };
    for (const auto &c : kCases) {
        CXPathComponentList *pList = CXPathComponentList::New(FALSE, FALSE, FALSE);
        // The mark holds the bare address of the record, which lives on this test's stack and so
        // must outlast the list.
        pList->AppendComponent(c.nKind, c.pszWritten, nullptr)->nMark = reinterpret_cast<UINT_PTR>(&record);
        EXPECT_EQ(std::u16string(ItemElementName(pList, c.dwColumn)), c.expected);
        pList->Release();
    }
}
