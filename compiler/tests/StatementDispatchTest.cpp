/*
 * Statement lists and the dispatch: section statements, the statements refused with a
 * message, STOP and EXCEPTION, kinds outside the table, scope numbering and the construct
 * stack across nested blocks, block locals, line records, the call countdown, and the bound on
 * nested blocks.  Nested blocks are opened by a probe put into a row of the dispatch for the
 * length of a test.
 */
#include "SessionTestSupport.h"

#include "analysis/VariableSymbol.h"
#include "session/CodeBufferOps.h"
#include "session/CompileSession.h"
#include "session/JumpList.h"
#include "codegen/StatementDispatch.h"
#include "frontend/TokenCodes.h"

#include <functional>

namespace {

/* The probe's work for the current test. */
std::function<void(CXCompileSession *, CNod *)> gProbe;
// Stands in the dispatch row that the fixture borrows. With gProbe empty it does nothing, so a
// probe statement then compiles to no code.
void Probe(CXCompileSession *pSession, CNod *pStatement, CNod **)
{
    if (gProbe)
        gProbe(pSession, pStatement);
}

// The row lent to the probe. The test that compiles this kind for real puts the saved generator
// back first.
constexpr DWORD kProbeKind = tok::DBG_CPL;

class StatementDispatchTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // The dispatch table outlives the test, so the generator that was in the row is kept for
        // TearDown to put back.
        m_pfnSaved = ReplaceStatementGenerator(kProbeKind, Probe);
    }
    void TearDown() override
    {
        ReplaceStatementGenerator(kProbeKind, m_pfnSaved);
        // The lambdas capture locals of the test body by reference, and those are gone by now.
        // Clearing gProbe makes sure a later test cannot call into them.
        gProbe = nullptr;
        SessionFixture::TearDown();
    }
    // Copies the scope counters, outermost depth first: {1, 0} is the second block at depth 0 with
    // the first block nested in it.
    std::vector<DWORD> Counters(const CXCompileSession &session) const
    {
        std::vector<DWORD> a;
        for (int i = 0; i < session.ScopeCounters.GetCount(); ++i)
            a.push_back(*static_cast<const DWORD *>(session.ScopeCounters.PtrAt(i)));
        return a;
    }
    std::vector<STLineRecord> Lines(const CXCompileSession &session) const
    {
        std::vector<STLineRecord> a;
        for (int i = 0; i < session.LineRecords.GetCount(); ++i)
            a.push_back(*static_cast<const STLineRecord *>(session.LineRecords.PtrAt(i)));
        return a;
    }
    // The state that must hold when no block is open; -1 stands for no scope and for no end line.
    // ScopeCounters is left out on purpose: the last number given at depth 0 stays there after the
    // block closes, so that the next sibling can count on from it.
    void ExpectAtRest(const CXCompileSession &session) const
    {
        EXPECT_EQ(session.ScopeDepth, -1);
        EXPECT_EQ(session.OpenScopeCount, 0u);
        EXPECT_EQ(session.ConstructKindStack.GetCount(), 0);
        EXPECT_EQ(session.nCurrentBlockKind, 0u);
        EXPECT_EQ(session.nOpenBlocks, 0u);
        EXPECT_EQ(session.BlockLocals.GetCount(), 0);
        EXPECT_EQ(session.BlockEndLine, -1);
    }

    PFN_STATEMENT_GENERATOR m_pfnSaved = nullptr;
};

TEST_F(StatementDispatchTest, SectionsSetTheDeclarationWord)
{
    // In these rows SectionIsLocal is 0 exactly where the word is 0x05000000. A section refused
    // with 101 still takes effect as a local one (0x06000000). A CONSTANT child adds the bit
    // 0x40000000, so 0x06000000 becomes 0x46000000.
    struct {
        BYTE bRoutineKind;
        DWORD dwKind;
        bool bConstant;     /* child 2 is a CONSTANT node */
        DWORD dwAttributes;
        DWORD dwSectionIsLocal;
        DWORD dwMessage;    /* 0: none */
    } const aCases[] = {
        {1, tok::GLOBAL, false, 0x05000000u, 0, 0},
        {1, tok::LOCAL, false, 0x06000000u, 1, 0},
        {1, tok::PUBLIC, false, 0x05000000u, 0, 0},  /* outside member kinds: global */
        {1, tok::PRIVATE, false, 0x06000000u, 1, 0}, /* outside member kinds: local */
        {0, tok::GLOBAL, false, 0x06000000u, 1, 101},
        {0x90, tok::PUBLIC, false, 0x06000000u, 1, 101},
        {0, tok::LOCAL, false, 0x06000000u, 1, 0},
        {0x95, tok::PUBLIC, false, 0x06000000u, 1, 0},
        {0x95, tok::PUBLIC, true, 0x46000000u, 1, 0},
        {0x95, tok::PRIVATE, false, 0x12000000u, 1, 0},
        {0x91, tok::PRIVATE, false, 0x12000000u, 1, 0},
        {0x5F, tok::PUBLIC, true, 0x46000000u, 1, 0},
        {0xC5, tok::PRIVATE, false, 0x12000000u, 1, 0},
        {0xE1, tok::GLOBAL, false, 0x05000000u, 0, 0},
    };
    for (const auto &c : aCases) {
        // Numbers() is compared as a whole below, so messages of the previous row must not remain.
        m_pFactory->Clear();
        CXDynamicCompileSession session(&m_Context, nullptr);
        Attach(&session, 0, 0);
        session.RoutineKindByte = c.bRoutineKind;
        CXStatementTree tree;
        CNod *pChild2 = c.bConstant ? tree.Statement(tok::CONSTANT, 3) : nullptr;
        CompileStatementBlock(&session, tree.List({tree.Statement(c.dwKind, 3, pChild2)}), BLOCK_ROUTINE, -1);
        SCOPED_TRACE(testing::Message() << "kind byte 0x" << std::hex << int(c.bRoutineKind) << " statement "
                                        << std::dec << c.dwKind);
        EXPECT_EQ(session.DeclarationAttributes, c.dwAttributes);
        EXPECT_EQ(session.SectionIsLocal, c.dwSectionIsLocal);
        EXPECT_EQ(Numbers(), c.dwMessage ? std::vector<DWORD>{c.dwMessage} : std::vector<DWORD>{});
        // A refused section also leaves 10 bytes of code, while an accepted one emits nothing and
        // only changes the session's state.
        EXPECT_EQ(gpCodeBuffer->nUsed, c.dwMessage ? 10u : 0u);
        EXPECT_FALSE(session.bUnitFailed());
    }
}

// A refusal is a message plus code, not a failure of the unit: the statement is replaced by 10
// bytes that carry the message's text through the constant pool.
TEST_F(StatementDispatchTest, RefusedStatementsReportAtTheirLeafAndRaiseTheErrorAtRunTime)
{
    struct {
        DWORD dwKind;
        DWORD dwMessage;
        int nLine; /* the message's start line */
    } const aCases[] = {
        {tok::ELSE, 14, 4},
        {tok::ELSE_IF, 14, 4},
        {tok::ON, 70, 6}, /* at child 2's leaf */
        {tok::CONSTANT, 102, 4},
    };
    for (const auto &c : aCases) {
        m_pFactory->Clear();
        CXDynamicCompileSession session(&m_Context, nullptr);
        Attach(&session, 0, 0);
        CXStatementTree tree;
        CNod *pList = tree.List({tree.Statement(c.dwKind, 4, tree.Token(0, 6, u"x"))});
        CompileStatementBlock(&session, pList, BLOCK_ROUTINE, -1);
        SCOPED_TRACE(testing::Message() << "statement " << c.dwKind);
        ASSERT_EQ(Numbers(), std::vector<DWORD>{c.dwMessage});
        STMessagePosition position{};
        m_pFactory->MessageAt(0)->GetPosition(&position);
        EXPECT_EQ(position.nStartLine, c.nLine);
        const std::vector<BYTE> code = Code();
        ASSERT_EQ(code.size(), 10u);
        EXPECT_EQ(code[0], 0x07);
        EXPECT_EQ(code[1], 0x22);
        // The text is read from byte 8 of the pool up to its terminating zero. The row therefore
        // relies on its message being the first constant in the pool.
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(gpConstantPool->pData + 8)),
                  m_pFactory->MessageAt(0)->GetText());
        EXPECT_FALSE(session.bUnitFailed());
    }
}

TEST_F(StatementDispatchTest, StatementsWithoutGeneratorsAndOutsideTheTable)
{
    struct {
        DWORD dwKind;
        DWORD dwProtected;
        std::vector<BYTE> code;
        bool bFails;
    } const aCases[] = {
        {tok::STOP, 0, {0xF0, 0x00}, false},
        {tok::EXCEPTION, 0, {}, false},   /* outside a protected block: refused (7) */
        {tok::EXCEPTION, 1, {0x1E, 0x06}, false},
        {tok::DBG_CPL, 0, {}, false},
        {tok::IDENTIFIER, 0, {}, false},   /* outside the table: refused with message 7 */
        {999, 0, {}, false},
        {0, 0, {}, false},
        {tok::PATH_ELEMENT, 0, {}, false}, /* a statement without a path compiles to nothing */
        {tok::FOR, 0, {}, false},          /* nor a FOR without counter and bounds */
        {tok::ALL, 0, {}, false},           /* a FOR ALL without header is refused (7): its body would vanish */
    };
    // The saved generator goes back in for the loop, since the DBG_CPL row of the cases must meet
    // the real one and not the probe.
    ReplaceStatementGenerator(kProbeKind, m_pfnSaved); /* the real row of _DBG_CPL_ here */
    // The message factory is not cleared between these rows, so messages pile up and the count is
    // carried along. It goes to 1 at the unprotected EXCEPTION, then 2, 3 and 4 at IDENTIFIER, 999
    // and 0, and ends at 5 with ALL.
    size_t nRefused = 0;
    for (const auto &c : aCases) {
        CXDynamicCompileSession session(&m_Context, nullptr);
        Attach(&session, 0, 0);
        session.ProtectedState = c.dwProtected;
        CXStatementTree tree;
        CompileStatementBlock(&session, tree.List({tree.Statement(c.dwKind)}), BLOCK_ROUTINE, -1);
        SCOPED_TRACE(testing::Message() << "statement " << c.dwKind);
        EXPECT_EQ(session.bUnitFailed(), c.bFails);
        const std::vector<DWORD> numbers = Numbers();
        // For the refused rows the code column is not compared, because a refusal emits code of
        // its own. What is checked is that exactly one new message came and that it is number 7.
        if (c.dwKind == tok::IDENTIFIER || c.dwKind == 999 || c.dwKind == 0 || c.dwKind == tok::ALL ||
            (c.dwKind == tok::EXCEPTION && c.dwProtected == 0)) {
            /* (the refusal's message, and the code that raises it when the statement runs) */
            ASSERT_EQ(numbers.size(), nRefused + 1);
            EXPECT_EQ(numbers.back(), 7u);
            ++nRefused;
        } else {
            EXPECT_EQ(Code(), c.code);
            EXPECT_EQ(numbers.size(), nRefused);
        }
        ExpectAtRest(session);
    }
    // Returns to the state SetUp left. If an assertion leaves the loop early this line is skipped,
    // which does no harm, as TearDown installs the saved generator in either case.
    ReplaceStatementGenerator(kProbeKind, Probe);
}

TEST_F(StatementDispatchTest, EmptyListsCompileToNothingInEveryKind)
{
    for (DWORD dwKind = 0; dwKind <= 25; ++dwKind) {
        CXDynamicCompileSession session(&m_Context, nullptr);
        Attach(&session, 0, 0);
        CXStatementTree tree;
        /* A kind-24 block closes the depth its caller raised. */
        const int nRaise = dwKind == BLOCK_NAMED_COUNTER ? 1 : 0;
        // Needed again before each of the three calls: closing a kind-24 block lowers the depth by
        // one, so a single raise would leave the later calls one level too low.
        session.ScopeDepth += nRaise;
        CompileStatementBlock(&session, tree.List({}), dwKind, 7);
        session.ScopeDepth += nRaise;
        CompileStatementBlock(&session, nullptr, dwKind, 7);
        /* An empty statement (no kind node) is skipped without a line record. */
        session.ScopeDepth += nRaise;
        CompileStatementBlock(&session, tree.List({tree.Node()}), dwKind, 7);
        EXPECT_EQ(gpCodeBuffer->nUsed, 0u) << dwKind;
        EXPECT_EQ(session.LineRecords.GetCount(), 0) << dwKind;
        ExpectAtRest(session);
    }
}

TEST_F(StatementDispatchTest, ScopeNumberingAcrossSiblingAndNestedBlocks)
{
    CXDynamicCompileSession session(&m_Context, nullptr);
    Attach(&session, 0, 0);
    CXStatementTree tree;
    std::vector<std::vector<DWORD>> seen;
    std::vector<int> depths;
    std::vector<DWORD> kinds;
    gProbe = [&](CXCompileSession *pSession, CNod *) {
        seen.push_back(Counters(*pSession));
        depths.push_back(pSession->ScopeDepth);
        kinds.push_back(pSession->nCurrentBlockKind);
    };
    CNod *pProbe = tree.List({tree.Statement(kProbeKind)});

    // The first sibling at depth 0 takes number 0, and the number remains readable after the block
    // has closed.
    CompileStatementBlock(&session, tree.List({}), BLOCK_COUNTED_INT, 3);
    EXPECT_EQ(Counters(session), std::vector<DWORD>{0});
    /* The second sibling, with a block nested in it: the probe's first call opens the nested
     * block, its second looks inside. */
    int nCalls = 0;
    gProbe = [&](CXCompileSession *pSession, CNod *) {
        // Both levels compile the same list, so the probe runs again inside the block it opens.
        // Without the call count it would go on nesting until the bound on blocks stopped it.
        if (nCalls++ == 0) {
            CompileStatementBlock(pSession, pProbe, BLOCK_LOOP_N, 5);
            // Looked at after the nested block has closed: the kind and the construct stack must
            // again be those of the enclosing block, or its remaining statements would compile in
            // the wrong construct.
            EXPECT_EQ(pSession->nCurrentBlockKind, DWORD(BLOCK_COUNTED_INT));
            EXPECT_EQ(pSession->ConstructKindStack.GetCount(), 1);
            return;
        }
        seen.push_back(Counters(*pSession));
        depths.push_back(pSession->ScopeDepth);
        kinds.push_back(pSession->nCurrentBlockKind);
    };
    CompileStatementBlock(&session, pProbe, BLOCK_COUNTED_INT, 6);
    ASSERT_EQ(seen.size(), 1u);
    // The outer block is the second at depth 0 and so has number 1; the nested one is the first at
    // depth 1 and has number 0.
    EXPECT_EQ(seen[0], (std::vector<DWORD>{1, 0}));
    EXPECT_EQ(depths[0], 1);
    EXPECT_EQ(kinds[0], DWORD(BLOCK_LOOP_N));
    // Closing the nested block drops its counter but leaves the one at depth 0.
    EXPECT_EQ(Counters(session), std::vector<DWORD>{1});
    ExpectAtRest(session);
    EXPECT_TRUE(session.SwitchExitStack.nCount == 0 && session.LoopExitStack.nCount == 0);

    /* Kind 24 numbers at the depth its caller raised, without raising it. */
    seen.clear();
    depths.clear();
    gProbe = [&](CXCompileSession *pSession, CNod *) {
        seen.push_back(Counters(*pSession));
        depths.push_back(pSession->ScopeDepth);
    };
    // Plays the caller's part by raising the depth from -1 to 0. The block then takes the next
    // number at that depth, 2, after the siblings 0 and 1.
    session.ScopeDepth = 0;
    CompileStatementBlock(&session, pProbe, BLOCK_NAMED_COUNTER, -1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::vector<DWORD>{2});
    EXPECT_EQ(depths[0], 0);
    EXPECT_EQ(session.ScopeDepth, -1) << "the closing lowers the depth its caller raised";
    EXPECT_EQ(session.OpenScopeCount, 0u);
    EXPECT_FALSE(session.bUnitFailed());
}

TEST_F(StatementDispatchTest, BlockLocalsAreReleasedInDeclarationOrderByTheirOwnBlock)
{
    CXDynamicCompileSession session(&m_Context, nullptr);
    Attach(&session, 0, 0);
    CXTypeDesc type = {8, 0};
    CXVariableSymbol first(u"i", &type, 0), second(u"j", &type, 0);
    // The two indexes show how the operand is written, low byte first after the byte 78: 3 gives
    // 78, 3, 0 and 0x0102 gives 78, 2, 1.
    first.nIndex = 3;
    second.nIndex = 0x0102;
    int nEndLineSeen = 0;
    gProbe = [&](CXCompileSession *pSession, CNod *) {
        // The list holds pointers to the test's own symbols, which must live until the block that
        // releases them has closed.
        pSession->BlockLocals.AppendPtr(&first);
        pSession->BlockLocals.AppendPtr(&second);
        nEndLineSeen = pSession->BlockEndLine;
    };
    CXStatementTree tree;
    CNod *pProbe = tree.List({tree.Statement(kProbeKind)});
    CompileStatementBlock(&session, pProbe, BLOCK_THEN, 9);
    EXPECT_EQ(nEndLineSeen, 9);
    EXPECT_EQ(Code(), (std::vector<BYTE>{78, 3, 0, 78, 2, 1}));
    ExpectAtRest(session);

    /* In a kind-5 block they belong to the enclosing block, which releases them. */
    EmptyCodeBuffers();
    int nCalls = 0;
    gProbe = [&](CXCompileSession *pSession, CNod *) {
        if (nCalls++ == 0) {
            CompileStatementBlock(pSession, pProbe, BLOCK_PROTECTED, 20);
            EXPECT_EQ(gpCodeBuffer->nUsed, 0u) << "nothing released when the kind-5 block closes";
            return;
        }
        pSession->BlockLocals.AppendPtr(&first);
        pSession->BlockLocals.AppendPtr(&second);
        nEndLineSeen = pSession->BlockEndLine;
    };
    CompileStatementBlock(&session, pProbe, BLOCK_ELSE, 12);
    EXPECT_EQ(nEndLineSeen, 12) << "a kind-5 block keeps the enclosing end line";
    EXPECT_EQ(Code(), (std::vector<BYTE>{78, 3, 0, 78, 2, 1}));
    ExpectAtRest(session);

    /* A block inside one with locals of its own releases its own only, and the outer block
     * then releases its own, which the inner one left alone. */
    EmptyCodeBuffers();
    nCalls = 0;
    gProbe = [&](CXCompileSession *pSession, CNod *) {
        if (nCalls++ == 0) {
            pSession->BlockLocals.AppendPtr(&first);
            CompileStatementBlock(pSession, pProbe, BLOCK_THEN, 20);
            EXPECT_EQ(Code(), (std::vector<BYTE>{78, 2, 1})) << "the inner block releases its local only";
            EXPECT_EQ(pSession->BlockLocals.GetCount(), 1);
            return;
        }
        pSession->BlockLocals.AppendPtr(&second);
    };
    CompileStatementBlock(&session, pProbe, BLOCK_ELSE, 30);
    // The inner block closes first, so its local (0x0102) comes before the outer one (3), although
    // the outer one was declared earlier.
    EXPECT_EQ(Code(), (std::vector<BYTE>{78, 2, 1, 78, 3, 0}));
    ExpectAtRest(session);
}

TEST_F(StatementDispatchTest, LineRecordsAndTheCallCountdown)
{
    CXDynamicCompileSession session(&m_Context, nullptr);
    Attach(&session, 0, 0);
    session.nCallCountdown = 2;
    std::vector<DWORD> countdowns;
    gProbe = [&](CXCompileSession *pSession, CNod *) {
        countdowns.push_back(pSession->nCallCountdown);
        // One byte per statement makes a record's code offset equal to the number of statements
        // compiled before it.
        EmitCodeByte(nullptr, 0xF0);
    };
    CXStatementTree tree;
    /* Lines 0, 0 (same line), gap, 0 again, 2; then an empty statement. */
    CompileStatementBlock(&session, tree.List({tree.Statement(kProbeKind, 0), tree.Statement(kProbeKind, 0)}),
                          BLOCK_ROUTINE, -1);
    session.RecordLineGap();
    CompileStatementBlock(&session,
                          tree.List({tree.Statement(kProbeKind, 0), tree.Statement(kProbeKind, 2), tree.Node()}),
                          BLOCK_ROUTINE, -1);
    const std::vector<STLineRecord> lines = Lines(session);
    // Records hold the tree's line plus one, and 0 marks a gap. The first two statements share the
    // record {1, 0}, and the gap adds {0, 2}. The third statement is on the same line as before
    // and adds none, the fourth gives {3, 3}, and the empty one adds nothing.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].dwLine, 1u);
    EXPECT_EQ(lines[0].dwOffset, 0u);
    EXPECT_EQ(lines[1].dwLine, 0u);
    EXPECT_EQ(lines[1].dwOffset, 2u);
    EXPECT_EQ(lines[2].dwLine, 3u);
    EXPECT_EQ(lines[2].dwOffset, 3u);
    EXPECT_EQ(session.nCurrentLine, 3u);
    // The countdown is lowered before the generator runs, so a start of 2 is first seen as 1. It
    // stops at 0; being unsigned, it would otherwise wrap to a huge value.
    EXPECT_EQ(countdowns, (std::vector<DWORD>{1, 0, 0, 0}));

    /* None while an included source compiles. */
    session.bInInclude = 1;
    CompileStatementBlock(&session, tree.List({tree.Statement(kProbeKind, 8)}), BLOCK_ROUTINE, -1);
    session.RecordLineGap();
    EXPECT_EQ(session.LineRecords.GetCount(), 3);
}

TEST_F(StatementDispatchTest, BlocksNestedBeyondTheBoundFailTheUnit)
{
    CXDynamicCompileSession session(&m_Context, nullptr);
    Attach(&session, 0, 0);
    CXStatementTree tree;
    // The probe compiles the very list it stands in, so nothing but the bound ends the recursion.
    CNod *pSelf = tree.List({tree.Statement(kProbeKind)});
    DWORD nDeepest = 0;
    gProbe = [&](CXCompileSession *pSession, CNod *) {
        nDeepest = std::max(nDeepest, pSession->nOpenBlocks);
        CompileStatementBlock(pSession, pSelf, BLOCK_COUNTED_INT, -1);
    };
    CompileStatementBlock(&session, pSelf, BLOCK_COUNTED_INT, -1);
    // The probe ran at the full bound and not beyond it: the block that would pass the bound is
    // refused before its statements are compiled.
    EXPECT_EQ(nDeepest, DWORD(MAX_BLOCK_NESTING));
    EXPECT_TRUE(session.bUnitFailed());
    // Failing the unit does not skip the closing of the blocks already open; all of them unwind
    // and the session's block state is back at rest.
    ExpectAtRest(session);
    EXPECT_EQ(Counters(session), std::vector<DWORD>{0});
}

} // namespace
