/*
 * Name resolution and path analysis through the stand-in machine's compile host: what each
 * kind of first name resolves to (locals, special identifiers, host functions, constants,
 * elements and namespaces, classes of the running program, late-bound names), the closing
 * step, the element check, the cache, and whole paths analysed into one chosen list with the
 * one message each failure reports.  Expectations are written with a small printer of the
 * chosen list: per step "kind:name", the current step marked with '*', a pending message as
 * "!number".
 */
#include "CodegenFixture.h"
#include "HostDescription.h"
#include "ScannerHarness.h"
#include "SessionTestSupport.h"

#include "analysis/ArgumentHelpers.h"
#include "analysis/CallResolution.h"
#include "analysis/ComponentType.h"
#include "analysis/NameResolution.h"
#include "analysis/PathAnalysis.h"
#include "analysis/ResolutionCache.h"
#include "session/SymbolEntry.h"
#include "session/TypeInfo.h"
#include "analysis/TypeStreamContext.h"
#include "analysis/VariableSymbol.h"
#include "frontend/CompileMessage.h"
#include "frontend/ElementKindPhrases.h"
#include "frontend/PlatformCheck.h"
#include "analysis/HostPropertyResolution.h"
#include "session/IdentifierKey.h"
#include "analysis/IndexResolution.h"
#include "analysis/MemberResolution.h"
#include "session/CompiledUnit.h"
#include "frontend/CompilerProxy.h"
#include "frontend/Parser.h"
#include "frontend/ParserContext.h"
#include "frontend/TreeStore.h"

#include "VmValue.h"

#include <string>
#include <tuple>
#include <vector>

namespace {

// Non-ASCII units each become one '?', so "MoiMême" prints as "MoiM?me", which is how the
// expectations below spell it. Two names that differ only in such a unit print alike, so a test
// that must tell them apart compares pointers or keys instead.
std::string Narrow(const WCHAR *psz)
{
    std::string s;
    // The pointer is tested along with the unit it points to, so a null name prints as an empty
    // string. Steps without a name therefore come out as a bare "84:" or "54:".
    for (; psz && *psz; ++psz)
        s += *psz < 128 ? char(*psz) : '?';
    return s;
}

/* "kind:name kind:name*" with "!n" after a step list whose pending message is n. */
std::string Describe(const CXPathComponentList *pList)
{
    if (!pList)
        return "<none>";
    std::string s;
    for (int i = 0; i < pList->Count(); ++i) {
        const STPathComponent *p = pList->At(i);
        if (i)
            s += ' ';
        s += std::to_string(p->nKind) + ':' + Narrow(p->pszName);
        // The mark follows nCurrent, not the end of the list. A list current on its first step
        // prints "5:K* 48:m", and after the choice has moved it to the last step it prints "5:K
        // 48:m*".
        if (i == pList->nCurrent)
            s += '*';
    }
    // Only the message attached to the list itself is printed here. A message pending on the whole
    // result, or one already reported, does not show and has to be checked separately through
    // pPendingError or Numbers().
    if (pList->pPendingError)
        s += " !" + std::to_string(pList->pPendingError->GetNumber());
    return s;
}

std::vector<std::string> DescribeAll(const CXResolutionResult &result)
{
    std::vector<std::string> a;
    for (int i = 0; i < result.CandidateCount(); ++i)
        a.push_back(Describe(result.Candidate(i)));
    return a;
}

const STVmHostDescription kFunctionBare = Described(0, 8);    /* callable without arguments */
// Differs from the bare function in its first figure alone. Naming such a function without
// arguments is still a resolution, but its list carries message 805.
const STVmHostDescription kFunctionNeedsArgs = Described(1, 8);
const STVmHostDescription kElement = Described(0, 0, 0, 0, nullptr, 0, {12, 3, 'R', 0});

class NameResolutionTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        m_pProxy = NewProxyWithTables();
        // A failed assertion leaves SetUp here, yet the framework still runs TearDown. That is why
        // TearDown tests the proxy pointer before releasing it.
        ASSERT_NE(m_pProxy, nullptr);
        // The two tables stay the proxy's: the context merely points at them. They are needed for
        // "Null" and "MoiMême" to resolve as special identifiers, and the proxy has to live as
        // long as a session uses this context.
        m_Context.m_pSpecialIdentifiers1 = m_pProxy->Context()->m_pSpecialIdentifiers1;
        m_Context.m_pSpecialIdentifiers2 = m_pProxy->Context()->m_pSpecialIdentifiers2;
        m_Context.m_pHost = static_cast<IXCompileHost *>(m_Host.Object(VMCOMPILE_OBJECT_HOST));
        // The platform most expectations are written for. Tests that try another platform set this
        // field again before the call concerned.
        m_Target.dwModeCode = 2;
    }
    void TearDown() override
    {
        // The borrowed pointers are taken out of the context before the proxy goes and before the
        // base class tears the context down, so that neither is left with tables that are not its
        // own.
        m_Context.m_pSpecialIdentifiers1 = m_Context.m_pSpecialIdentifiers2 = nullptr;
        m_Context.m_pHost = nullptr;
        // Entries before symbols: the name table's entries were made for the symbols that the next
        // call releases, so the table is emptied first and keeps no entry for a symbol already
        // gone.
        m_Context.m_pNameTable->Clear();
        m_Context.ReleaseSymbols();
        if (m_pProxy)
            m_pProxy->Release();
        SessionFixture::TearDown();
    }

    // Brings a session to the state the lookups expect: attached in a mode, reading the context's
    // names, standing on a line. A test that needs another line sets nCurrentLine after this call,
    // since the call overwrites it.
    void Start(CXDynamicCompileSession *pSession, DWORD dwMode = SESSION_MODE_PROCEDURE)
    {
        Attach(pSession, dwMode, 0);
        // The session reads the very table that Local fills through the context. A local declared
        // after Start is therefore met by the next lookup, which the test of names left to the
        // machine relies on.
        pSession->pNameTable = m_Context.m_pNameTable;
        pSession->nCurrentLine = 15;
    }
    // Declares a variable in the context's name table. Both lines at -1 make it visible at
    // whatever line the tests ask; otherwise it is visible from nFirst to nLast, the last line
    // included. The symbol passes to the context, whose ReleaseSymbols disposes of it, so the
    // returned pointer is for setting further fields or comparing, not for deleting.
    CXVariableSymbol *Local(const WCHAR *pszName, int nFirst, int nLast, WORD wType = 8)
    {
        const CXTypeDesc type = {wType, 0};
        auto *p = new CXVariableSymbol(pszName, &type, 0);
        p->nFirstLine = nFirst;
        p->nLastLine = nLast;
        CXIdentifierKey key(pszName);
        // An expectation, not an assertion: the fatal form returns without a value and so cannot
        // be used in a function that returns the symbol. A failure is recorded and the test goes
        // on.
        EXPECT_TRUE(AddSymbolEntry(&m_Context, p, SYMBOL_KIND_VARIABLE, &key));
        return p;
    }
    /* A host entry with one description in entry 0 (and optionally in the target's entry). */
    void HostEntry(const WCHAR *pszName, DWORD dwRecords, DWORD dwNamespaces, const STVmHostDescription &desc,
                   DWORD dwElementFlags = 0)
    {
        const WCHAR *apszNames[3] = {u"Fonction", u"Function", u"函数"};
        // A fatal failure in this helper leaves the helper alone, not the test that called it.
        // Callers for whom the entry is vital wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(m_Host.AddHostEntry(pszName, dwRecords, dwNamespaces, dwElementFlags, apszNames));
        // The description is attached by name, so the entry has to exist first. Entry 0 serves the
        // platforms that have no description of their own.
        ASSERT_TRUE(m_Host.SetHostDescription(pszName, 0, &desc));
    }
    /* A name of each kind a first name can be: host routines without and with required
     * arguments ("Trace", "Requis"), a host element ("Champ"), a host class ("Client") and a
     * local text ("Texte"). */
    void AddFirstNamesOfEveryKind()
    {
        HostEntry(u"Trace", VMCOMPILE_RECORD_FUNCTION, 0, kFunctionBare);
        HostEntry(u"Champ", VMCOMPILE_RECORD_ELEMENT, 0, kElement);
        HostEntry(u"Requis", VMCOMPILE_RECORD_FUNCTION, 0, kFunctionNeedsArgs);
        // The class is registered as a bare host name with no host entry behind it, and this alone
        // is enough for the lookup to answer kind 71.
        ASSERT_TRUE(m_Host.AddHostName(u"Client", HOST_NAME_CLASS));
        Local(u"Texte", -1, -1, 4128);
    }
    // Runs the name lookup by itself, without a tree and without choosing, and prints all the
    // candidates it leaves. The closing step is run on request, because it changes the answer:
    // "Trace" gives its namespace and its function before closing and the function alone after it.
    std::vector<std::string> Resolve(CXDynamicCompileSession &session, const WCHAR *pszName, BOOL bA = FALSE,
                                     BOOL bB = FALSE, bool bClose = false)
    {
        CXResolutionResult result;
        // The options travel in the result, not in the call. Option A is the written use of the
        // name (it brings 709 on an element that cannot be written), and option B turns an unknown
        // name's kind from 77 into 79.
        result.bOptionA = bA;
        result.bOptionB = bB;
        CXIdentifierKey key(pszName);
        const WORD awWhere[4] = {14, 14, 2, 6};
        session.Resolution()->ResolveName(&result, &key, awWhere, 0);
        if (bClose)
            CloseResolution(&session, &result);
        // The candidates are turned into text while the result still holds them; it drops them
        // when this function returns.
        return DescribeAll(result);
    }

    /* Caches a result of one local step named so, through the lookup's probe when one is given:
     * the cached copy, or null when refused. */
    CXResolutionResult *CacheLocal(CXCompileSession *pSession, const WCHAR *pszName, const STNameProbe *pProbe = nullptr)
    {
        CXResolutionResult result;
        // The result starts without a candidate, and a local's meaning is one list holding one
        // step, so this is the smallest result that the cache can be given.
        CXPathComponentList *pList = result.NewCandidate();
        EXPECT_NE(pList, nullptr);
        if (pList)
            pList->AppendComponent(PC_LOCAL, pszName, nullptr);
        CXIdentifierKey key(pszName);
        // What comes back is the cache's own copy, so it stays usable after this local result is
        // gone and can be compared with what later lookups return, until the cache is flushed.
        return CacheResolution(pSession, &result, &key, pProbe);
    }

    /* Hand-built paths: a name node, links, a path element. */
    CNod *Name(const WCHAR *pszName, WORD wLine = 14, DWORD dwKind = 264)
    {
        // The shape the analysis expects of a name: an operator token, the leaf with the text, and
        // an empty node where further links would stand. The token and the leaf share one kind and
        // one line, so changing dwKind changes both.
        return m_Tree.Node(m_Tree.Token(dwKind, wLine), m_Tree.Token(dwKind, wLine, pszName), m_Tree.Node());
    }
    // One link of a path: what is applied, its operand, and the rest of the path. A path "x.y[1]"
    // is thus Link(303, y, Link(273, arguments, End())), innermost link last.
    CNod *Link(DWORD dwKind, CNod *pOperand, CNod *pNext) { return m_Tree.Node(m_Tree.Token(dwKind, 14), pOperand, pNext); }
    // An empty node closes a chain. Links and argument lists both end with one, not with a null
    // child.
    CNod *End() { return m_Tree.Node(); }
    CNod *Path(CNod *pName, CNod *pLinks) { return m_Tree.Node(m_Tree.Token(400, 14), pName, pLinks); }
    /* An argument chain of n arguments. */
    CNod *Arguments(int n)
    {
        // The chain is built from its end: the empty node comes first and each round puts one
        // argument before it, so two arguments give (a, (a, empty)). The arguments are names, not
        // literals, hence without a known type, which is why a host function answers them with 843
        // where typed literals bring 802.
        CNod *p = m_Tree.Node();
        for (int i = 0; i < n; ++i)
            p = m_Tree.Node(Name(u"a"), p);
        return p;
    }

    // Null until SetUp has made it, so that TearDown can tell a failed set-up from a complete one.
    CXCompilerProxy *m_pProxy = nullptr;
    // Owns the nodes and leaves that the helpers above make. They live as long as the fixture, so
    // a table of paths may be built once and analysed in several sessions without freeing
    // anything.
    CXStatementTree m_Tree;
};

/* A parsed unit "z = <expression>"; the expression is the second path node met in preorder. */
class CXParsedExpression {
public:
    // The text is wrapped in an assignment because the parser takes statements, not bare
    // expressions. "Texte" is parsed as "z = Texte" with its line end, all on the unit's first
    // line, whatever line the session is later said to stand on.
    explicit CXParsedExpression(const std::string &sExpression)
    {
        m_context.SetKeywordTable(this, kptest::TestReservedCode);
        const std::u16string w = kptest::Utf16("z = " + sExpression + "\n");
        // The parse runs within this constructor while the converted text is still alive; the text
        // is a local and goes at the closing brace.
        m_context.SetSourceText(w.c_str(), int(w.size()), u"_K_V_C_O_M_P_I_L_A_T_I_O_N_D_Y_N_A_M_I_Q_U_E_");
        // The outcome is kept, not checked here. A refused text shows as a null Expression(),
        // which the tests assert on with the source as the message.
        m_nResult = ParseZezad(&m_context);
    }
    // The nodes belong to the parser's store and go with this object. A node obtained from
    // Expression() must not be used after it, so the tests keep the parsed object alive around
    // each analysis.
    ~CXParsedExpression() { m_context.Store().Free(); }
    CNod *Expression()
    {
        // The count starts anew at each call, so asking twice gives the same node twice.
        int nSeen = 0;
        return m_nResult == PARSE_ACCEPTED ? Find(m_context.pRoot(), &nSeen) : nullptr;
    }

private:
    // Depth-first search that counts path nodes and stops at the second. The counter is passed by
    // pointer since the count must run on from one subtree into the next; a copy for each subtree
    // would start again and miss the second node.
    static CNod *Find(CNod *p, int *pnSeen)
    {
        if (!p)
            return nullptr;
        const DWORD dwKind = InteriorKind(p);
        // The first node of these kinds is the assigned "z", the second the expression's own root.
        // In "Inconnu(1)" the root is met before anything inside its arguments because a node is
        // counted before its children. The counter moves just for a matching kind, thanks to the
        // order of the two tests.
        if ((dwKind == 400 || dwKind == 306 || dwKind == 276) && ++*pnSeen == 2)
            return p;
        // The children are tried in their stored order, left operand before right, which makes the
        // target of the assignment come first. The first find is passed straight up, so later
        // siblings are not counted.
        for (CNod *pChild : {p->pChild1, p->pChild2, p->pChild3, p->pChild4})
            if (CNod *pFound = Find(pChild, pnSeen))
                return pFound;
        return nullptr;
    }
    CXParserContext m_context;
    // Stays different from an accepted parse until the parser has answered.
    int m_nResult = -1;
};

} // namespace

TEST_F(NameResolutionTest, APlainNameMetAgainIsChosenAsTheWholeAnalysisChoosesIt)
{
    /* A plain name the cache knows is answered without a resolution result and its closing
     * step: the chosen list (steps, flags, position) and its message are those that the whole
     * analysis (the lookup with its cache, the closing step, the choice) gives at that moment,
     * also for a local met after its last line, a host routine and under every option.  A local
     * within its lines is the one list the cache shares among the name's lone occurrences: its
     * step is placed nowhere (no reader asks a lone local's position) and the cache keeps a
     * reference of it besides the caller's. */
    ASSERT_NO_FATAL_FAILURE(AddFirstNamesOfEveryKind());
    Local(u"Court", 10, 20);
    // Prints all that must agree between the two ways of analysing: steps, flags, position and
    // message number. With bPlaced false the four position words are printed as zeros, to match a
    // shared list, which carries no position.
    auto describe = [](const CXPathComponentList *pList, DWORD dwMessage, bool bPlaced = true) {
        std::string s = Describe(pList);
        s = s.substr(0, s.find(" !")); /* the message is compared as reported */
        if (const STPathComponent *pStep = pList ? pList->Current() : nullptr) {
            // The changed flag is left out of the comparison, as the two routes may differ in it
            // without differing in meaning.
            s += " flags " + std::to_string(pList->nListFlags & ~DWORD(LIST_FLAG_CHANGED));
            // The position is read as its four raw words: first line, last line, first column,
            // last column.
            for (int i = 0; i < 4; ++i)
                s += ' ' + std::to_string(bPlaced ? reinterpret_cast<const WORD *>(pStep->stPosition)[i] : 0);
        }
        return s + " msg " + std::to_string(dwMessage);
    };
    CXDynamicCompileSession session(&m_Context, nullptr);
    Start(&session);
    for (int nLine : {15, 15, 25, 15})
        for (BOOL bA : {FALSE, TRUE})
            for (BOOL bB : {FALSE, TRUE})
                for (const char *pszSource : {"Texte", "TEXTE", "Court", "Trace", "Champ", "Client", "Null", "Inconnu", "Requis"}) {
                    session.nCurrentLine = nLine;
                    CXParsedExpression parsed(pszSource);
                    CNod *pNode = parsed.Expression();
                    ASSERT_NE(pNode, nullptr) << pszSource;
                    std::string expected;
                    bool bShared = false;
                    {
                        // The result is confined to this block, so that its candidates are gone
                        // before the reference count of the chosen list is checked. What is kept
                        // of it is text, a number and a flag.
                        CXResolutionResult result;
                        result.bOptionA = bA;
                        result.bOptionB = bB;
                        // The whole analysis runs first, and deliberately so: it leaves the name
                        // in the session's cache, which makes the AnalyseExpression below meet a
                        // name already known.
                        AnalyseNode(&session, &result, pNode, FALSE);
                        const CXPathComponentList *pBest = result.BestCandidate();
                        const DWORD dwMessage = pBest && pBest->pPendingError ? pBest->pPendingError->GetNumber() : 0;
                        // A lone local is one list of a single step of kind PC_LOCAL. This
                        // condition decides both what position to expect and how many references
                        // to expect.
                        bShared = pBest && pBest->Count() == 1 && pBest->CurrentKind() == PC_LOCAL;
                        expected = describe(pBest, dwMessage, !bShared);
                    }
                    // Messages reported by the whole analysis are forgotten here, so that
                    // Numbers() holds those of the quick answer alone.
                    m_pFactory->Clear();
                    CXPathComponentList *pChosen = AnalyseExpression(&session, pNode, bA, bB, 0, nullptr, nullptr);
                    const std::vector<DWORD> reported = Numbers();
                    if (!pChosen) {
                        /* Nothing chosen (a local after its last line): the local is named as out
                         * of its lines (318), as the lookup without the cache names it. */
                        EXPECT_EQ(expected, "<none> msg 0") << pszSource << " line " << nLine;
                        EXPECT_EQ(reported, std::vector<DWORD>{318}) << pszSource << " line " << nLine;
                        continue;
                    }
                    EXPECT_EQ(describe(pChosen, reported.empty() ? 0 : reported.front()), expected)
                        << pszSource << " line " << nLine << " options " << bA << bB;
                    // Two references for a shared local, the caller's and the cache's, and one for
                    // a list made for this caller. Either way the caller gives back exactly one.
                    EXPECT_EQ(pChosen->nRefCount, bShared ? 2 : 1) << pszSource << " line " << nLine;
                    pChosen->Release();
                }
    // Guards the test itself: with an empty cache the quick route would not have been taken, and
    // the comparisons above would hold without proving anything.
    EXPECT_GT(session.ResolutionCache.GetCount(), 0u);
}

TEST_F(NameResolutionTest, ALoneLocalFirstMetIsTheListItsLaterOccurrencesShare)
{
    /* A local met alone for the first time under the options is cached as the very list its
     * lookup made and handed out as its later lone occurrences are: one list for all, unmarked
     * and placed nowhere, the cache's reference beside the callers'.  Any other first name (a
     * local after its last line, a host name, a special or an unknown one) is chosen and reported
     * as the whole analysis chooses and reports it, and its next occurrence is a list of its own. */
    ASSERT_NO_FATAL_FAILURE(AddFirstNamesOfEveryKind());
    Local(u"Court", 10, 20);
    // Unlike the printer of the previous test, this one includes the position as it stands,
    // because here the absence of a position on a shared list is part of what is checked.
    auto describe = [](const CXPathComponentList *pList) {
        std::string s = Describe(pList);
        if (!pList)
            return s;
        s += " flags " + std::to_string(pList->nListFlags & ~DWORD(LIST_FLAG_CHANGED));
        // The current step is asked for in the loop condition, so a list without one prints its
        // flags and no position.
        for (int i = 0; i < 4 && pList->Current(); ++i)
            s += ' ' + std::to_string(reinterpret_cast<const WORD *>(pList->Current()->stPosition)[i]);
        return s;
    };
    const struct {
        const char *pszSource;
        int nLine;
        bool bShared;
    } kCases[] = {
        {"Texte", 15, true},    {"TEXTE", 15, true},  {"Court", 15, true}, {"Court", 25, false},
        {"Trace", 15, false},   {"Champ", 15, false}, {"Client", 15, false}, {"Null", 15, false},
        {"Inconnu", 15, false},
    };
    for (const auto &c : kCases)
        for (BOOL bA : {FALSE, TRUE})
            for (BOOL bB : {FALSE, TRUE}) {
                const std::string where = std::string(c.pszSource) + " options " + std::to_string(bA) + std::to_string(bB);
                // Two separate parses of one source stand for two occurrences of the name in a
                // program: equal text, different nodes.
                CXParsedExpression first(c.pszSource), again(c.pszSource);
                ASSERT_NE(first.Expression(), nullptr) << where;
                ASSERT_NE(again.Expression(), nullptr) << where;
                /* The whole analysis of the first occurrence, in a session of its own. */
                std::string expected;
                std::vector<DWORD> expectedReported;
                {
                    // The reference answer comes from a session of its own. Had it shared the
                    // session tested below, it would have put the name into that cache and the
                    // first occurrence there would no longer be the first.
                    CXDynamicCompileSession whole(&m_Context, nullptr);
                    Start(&whole);
                    whole.nCurrentLine = c.nLine;
                    m_pFactory->Clear();
                    CXResolutionResult result;
                    result.bOptionA = bA;
                    result.bOptionB = bB;
                    AnalyseNode(&whole, &result, first.Expression(), FALSE);
                    CXPathComponentList *pBest = result.BestCandidate();
                    if (pBest) {
                        // The whole analysis places its list at the name, while a shared list is
                        // placed nowhere. The position is therefore erased from the expected
                        // answer for shared names; for the others it must be set, or the
                        // comparison could not show that it was lost.
                        if (c.bShared)
                            std::memset(pBest->Current()->stPosition, 0, sizeof(pBest->Current()->stPosition));
                        else
                            EXPECT_NE(pBest->Current()->stPosition[3], 0) << where; /* a position to lose */
                    }
                    expected = describe(pBest);
                    expectedReported = Numbers();
                    if (!pBest)
                        expectedReported.push_back(301); /* the choice's element check */
                }
                // Fresh for each name and option pair, so the first call below does meet the name
                // for the first time.
                CXDynamicCompileSession session(&m_Context, nullptr);
                Start(&session);
                session.nCurrentLine = c.nLine;
                m_pFactory->Clear();
                CXPathComponentList *pFirst = AnalyseExpression(&session, first.Expression(), bA, bB, 0, nullptr, nullptr);
                // Checked before the second occurrence is analysed, which would add its own
                // messages to the same factory.
                EXPECT_EQ(Numbers(), expectedReported) << where;
                CXPathComponentList *pAgain = AnalyseExpression(&session, again.Expression(), bA, bB, 0, nullptr, nullptr);
                EXPECT_EQ(describe(pFirst), expected) << where;
                EXPECT_EQ(describe(pAgain), expected) << where;
                if (!pFirst || !pAgain)
                    continue;
                // Comparing the addresses is the point: equal contents would also be found in two
                // separate copies.
                EXPECT_EQ(pFirst == pAgain, c.bShared) << where;
                // Three references for a shared list: one held by the cache and one for each of
                // the two occurrences. A list that is not shared has its caller's alone.
                EXPECT_EQ(pFirst->nRefCount, c.bShared ? 3 : 1) << where;
                if (c.bShared) {
                    EXPECT_EQ(pFirst->nListFlags & LIST_FLAG_CHANGED, 0u) << where; /* as a copy is made */
                }
                // The flush takes away the cache's reference while both occurrences still hold
                // theirs, so the lists must read as before. They are released just afterwards, one
                // reference for each occurrence.
                session.FlushResolutionCache();
                EXPECT_EQ(describe(pFirst), expected) << where;
                pFirst->Release();
                pAgain->Release();
            }
}

// The same kinds of first name as elsewhere, but coming from parsed text, so the shapes the parser
// really builds are tested and not the hand-built ones. Each row states the chosen list and all
// messages reported, in order.
TEST_F(NameResolutionTest, ParsedSourcesOfEveryKindOfFirstName)
{
    ASSERT_NO_FATAL_FAILURE(AddFirstNamesOfEveryKind());
    const struct {
        const char *pszSource;
        std::string chosen;
        std::vector<DWORD> reported;
    } kCases[] = {
        {"Texte", "8:Texte*", {}},
        {"Trace", "13:Trace*", {}},
        {"Champ", "91:Champ*", {}},
        {"Client", "71:Client*", {}},
        {"MoiMême", "57:MoiM?me*", {}},
        {"Null", "70:Null*", {}},
        {"Inconnu", "77:Inconnu*", {}},
        {"Requis", "13:Requis*", {805}}, /* the chosen list's own message, reported once */
        {"Inconnu.Membre", "77:Inconnu.Membre*", {}}, /* left to the machine under the joined name */
        {"Inconnu[1]", "77:Inconnu 54:*", {}}, /* a late-bound name indexed */
        {"Inconnu(1)", "81:Inconnu*", {}}, /* a late-bound name called */
        {"Trace(1, 2)", "<none>", {802}},
    };
    // Messages are cleared and the session is new for each row, so no row is answered from what an
    // earlier one cached. The parsed object stays in scope until the end of the round because the
    // analysis reads its nodes.
    for (const auto &c : kCases) {
        m_pFactory->Clear();
        CXParsedExpression parsed(c.pszSource);
        CNod *pNode = parsed.Expression();
        ASSERT_NE(pNode, nullptr) << c.pszSource;
        CXDynamicCompileSession session(&m_Context, nullptr);
        Start(&session);
        CXPathComponentList *pChosen = AnalyseExpression(&session, pNode, FALSE, FALSE, 0, nullptr, nullptr);
        // "Requis" shows that a list and a message do not exclude each other: the list is still
        // chosen while its 805 is reported. "Trace(1, 2)" goes the other way, with 802 and no
        // list.
        EXPECT_EQ(Describe(pChosen), c.chosen) << c.pszSource;
        EXPECT_EQ(Numbers(), c.reported) << c.pszSource;
        if (pChosen)
            pChosen->Release();
    }
}

TEST_F(NameResolutionTest, EachKindOfFirstNameResolvesToItsCandidates)
{
    // "Compteur" is a host function here and a local further down. Both meanings are expected, the
    // local first, since the lookup gathers candidates and leaves the preference to their order.
    HostEntry(u"Compteur", VMCOMPILE_RECORD_FUNCTION, 0, kFunctionBare);
    HostEntry(u"Trace", VMCOMPILE_RECORD_FUNCTION, HOST_NAMESPACE_FUNCTION, kFunctionBare);
    // The element is marked as not writable, which shows under option A alone: the read gives a
    // clean "91:Champ*" and the write the same step with 709 attached.
    HostEntry(u"Champ", VMCOMPILE_RECORD_ELEMENT, 0, kElement, HOST_ELEMENT_NOT_WRITABLE);
    // No record at all, just a namespace, so the closing step has nothing but the namespace to
    // keep and turns it into the late-bound kind 77.
    HostEntry(u"Espace", 0, HOST_NAMESPACE_ELEMENT, kElement);
    HostEntry(u"Requis", VMCOMPILE_RECORD_FUNCTION, 0, kFunctionNeedsArgs);
    ASSERT_TRUE(m_Host.AddHostName(u"Client", HOST_NAME_CLASS));
    Local(u"Compteur", 10, 20);
    Local(u"Ailleurs", 30, 40);

    CXDynamicCompileSession session(&m_Context, nullptr);
    Start(&session);
    // The rows share one session, so the order also runs names through the cache: "Trace" is first
    // looked up without the closing step and then with it, and "Inconnu" is asked under both
    // values of option B.
    const struct {
        const WCHAR *pszName;
        BOOL bA, bB;
        bool bClose;
        std::vector<std::string> expected;
    } kCases[] = {
        {u"Compteur", FALSE, FALSE, false, {"8:Compteur*", "13:Compteur*"}},
        {u"MoiMême", FALSE, FALSE, false, {"57:MoiM?me*"}},
        {u"Null", FALSE, FALSE, false, {"70:Null*"}},
        {u"Inconnu", FALSE, FALSE, false, {"77:Inconnu*"}},
        {u"Inconnu", FALSE, TRUE, false, {"79:Inconnu*"}},
        {u"Trace", FALSE, FALSE, false, {"169:Trace*", "13:Trace*"}},
        {u"Trace", FALSE, FALSE, true, {"13:Trace*"}},
        {u"Espace", FALSE, FALSE, true, {"77:Espace*"}}, /* a lone namespace is left to the machine */
        {u"Champ", FALSE, FALSE, false, {"91:Champ*"}},
        {u"Champ", TRUE, FALSE, false, {"91:Champ* !709"}},
        {u"Requis", FALSE, FALSE, true, {"13:Requis* !805"}},
        {u"Client", FALSE, FALSE, false, {"71:Client*"}},
        {u"Ailleurs", FALSE, FALSE, false, {}}, /* out of scope here: 318 at once */
    };
    for (const auto &c : kCases)
        EXPECT_EQ(Resolve(session, c.pszName, c.bA, c.bB, c.bClose), c.expected) << Narrow(c.pszName);
    // One message for the whole table, that of "Ailleurs". The 709 and 805 of other rows stay
    // attached to their lists: the lookup does not report them, the choice would.
    EXPECT_EQ(Numbers(), std::vector<DWORD>{318});

    /* The lone namespace's step is marked changed; the special identifiers were never cached. */
    CXIdentifierKey moi(u"MoiMême"), espace(u"Espace");
    EXPECT_EQ(FindCachedResolution(&session, &moi, FALSE, FALSE), nullptr);
    // The cached record of "Espace" comes from before the closing step. That is why the closing
    // step below has to be run again on what the cache gives.
    EXPECT_NE(FindCachedResolution(&session, &espace, FALSE, FALSE), nullptr);
    CXResolutionResult result;
    // Answered from the cache, and without a position: the lookup accepts null for a caller that
    // has no place to give.
    session.Resolution()->ResolveName(&result, &espace, nullptr, 0);
    CloseResolution(&session, &result);
    ASSERT_EQ(result.CandidateCount(), 1);
    EXPECT_EQ(result.Candidate(0)->nListFlags & LIST_FLAG_CHANGED, LIST_FLAG_CHANGED);
    // Even the 318 reported on the way does not mark the unit as failed; a name lookup by itself
    // leaves that decision to others.
    EXPECT_FALSE(session.bUnitFailed());
}

TEST_F(NameResolutionTest, ACachedLocalIsDroppedAfterItsLastLine)
{
    Local(u"Court", 10, 20);
    CXDynamicCompileSession session(&m_Context, nullptr);
    Start(&session);
    // This first lookup finds the local through the name table and leaves one record in the cache,
    // on which the rest of the test depends.
    EXPECT_EQ(Resolve(session, u"Court"), std::vector<std::string>{"8:Court*"});
    EXPECT_EQ(session.ResolutionCache.GetCount(), 1u);
    /* The copy from the cache is checked again at the current line, the one the symbol's lines
     * are counted in (not the position's, counted from 0): in range, it stays. */
    session.nCurrentLine = 20;
    EXPECT_EQ(Resolve(session, u"Court"), std::vector<std::string>{"8:Court*"});

    /* After the last line the cached candidate goes, and the path has none. */
    session.nCurrentLine = 25;
    CXResolutionResult result;
    CXIdentifierKey key(u"Court");
    const WORD awLater[4] = {30, 30, 0, 5};
    session.Resolution()->ResolveName(&result, &key, awLater, 0);
    EXPECT_EQ(result.CandidateCount(), 0);
    CNod *pPath = Path(Name(u"Court", 30), End());
    IXCompileMessage *pError = nullptr;
    // With a place given for the error, the message is handed back to the caller, who then owns it
    // and has to release it.
    EXPECT_EQ(AnalyseExpression(&session, pPath, FALSE, FALSE, 0, nullptr, &pError), nullptr);
    ASSERT_NE(pError, nullptr);
    EXPECT_EQ(pError->GetNumber(), 318u); /* the local out of its lines, named */
    pError->Release();
}

TEST_F(NameResolutionTest, ACounterReusedLoopAfterLoopIsEachLoopsOwnWhereverItIsMet)
{
    /* The cache keeps the first loop's counter; every later loop's uses must still mean that
     * loop's own counter (its kind and its symbol), a use between or after the
     * loops none, and the cached meaning stays the first loop's for a use back in its lines:
     * the chosen list is what the whole analysis gives at that moment, under every option. */
    CXVariableSymbol *apLoops[3] = {};
    const int anFirst[3] = {10, 30, 50};
    // The third declaration is an ordinary variable, so the test also catches a cached kind that
    // is kept when the symbol is exchanged: the step's kind has to change together with its
    // target.
    const DWORD adwKind[3] = {SYMBOL_KIND_COUNTER, SYMBOL_KIND_COUNTER, SYMBOL_KIND_VARIABLE};
    for (int i = 0; i < 3; ++i) {
        const CXTypeDesc type = {8, 0};
        apLoops[i] = new CXVariableSymbol(i == 1 ? u"Idx" : u"idx", &type, 0);
        apLoops[i]->nFirstLine = anFirst[i];
        apLoops[i]->nLastLine = anFirst[i] + 10;
        // All three are entered under equal keys though the second symbol is spelled "Idx"; one
        // name in the table thus leads to three symbols, told apart by their lines.
        CXIdentifierKey key(u"idx");
        ASSERT_TRUE(AddSymbolEntry(&m_Context, apLoops[i], adwKind[i], &key));
    }
    CXDynamicCompileSession session(&m_Context, nullptr);
    Start(&session);
    // The uses jump back and forth on purpose. After loops 0, 1 and 2 come a line in no loop, a
    // return to loop 1 and then to loop 0, so an answer that merely remembered the last loop met
    // would be wrong.
    const struct {
        WORD wLine;
        int nLoop; /* -1: none visible there */
    } aUses[] = {{15, 0}, {35, 1}, {36, 1}, {55, 2}, {25, -1}, {35, 1}, {15, 0}, {45, -1}, {65, -1}, {56, 2}};
    for (BOOL bA : {TRUE, FALSE})
        for (BOOL bB : {FALSE, TRUE})
            for (const auto &use : aUses) {
                session.nCurrentLine = use.wLine;
                CNod *pPath = Path(Name(u"IDX", use.wLine), End());
                std::string expected = "<none>";
                // The target's address is kept beyond the result it came from. That holds because
                // the symbols belong to the context, which outlives the analysis.
                const void *pExpectedTarget = nullptr;
                {
                    CXResolutionResult result;
                    result.bOptionA = bA;
                    result.bOptionB = bB;
                    AnalyseNode(&session, &result, pPath, FALSE);
                    if (const CXPathComponentList *pBest = result.BestCandidate()) {
                        expected = Describe(pBest) + " flags " +
                                   std::to_string(pBest->nListFlags & ~DWORD(LIST_FLAG_CHANGED));
                        pExpectedTarget = pBest->Current()->pTarget;
                    }
                }
                m_pFactory->Clear();
                IXCompileMessage *pError = nullptr;
                // The path is analysed by the whole route first and by this call second, in the
                // same session, so this one may be served by the cache while being held to the
                // other's answer.
                CXPathComponentList *pChosen = AnalyseExpression(&session, pPath, bA, bB, 0, nullptr, &pError);
                const std::string where = "line " + std::to_string(use.wLine) + " options " + std::to_string(bA) +
                                          std::to_string(bB);
                if (use.nLoop < 0) {
                    EXPECT_EQ(pChosen, nullptr) << where;
                    EXPECT_EQ(expected, "<none>") << where;
                    ASSERT_NE(pError, nullptr) << where;
                    /* The counter out of its lines is named (318): handed back when the cache knew
                     * the name under these options, else reported at once by the lookup, the
                     * element check's 301 then handed back. */
                    if (pError->GetNumber() != 318u) {
                        EXPECT_EQ(pError->GetNumber(), 301u) << where;
                        EXPECT_EQ(Numbers(), std::vector<DWORD>{318}) << where;
                    }
                    pError->Release();
                    continue;
                }
                ASSERT_NE(pChosen, nullptr) << where;
                EXPECT_EQ(pError, nullptr) << where;
                const std::string sKind = std::to_string(adwKind[use.nLoop]) + ':';
                EXPECT_EQ(Describe(pChosen).substr(0, sKind.size()), sKind) << where;
                EXPECT_EQ(Describe(pChosen) + " flags " +
                              std::to_string(pChosen->nListFlags & ~DWORD(LIST_FLAG_CHANGED)),
                          expected)
                    << where;
                // Compared with the declared symbol itself, not just with the other route's
                // answer, so that both routes being wrong in the same way would still show.
                EXPECT_EQ(pChosen->Current()->pTarget, static_cast<void *>(apLoops[use.nLoop])) << where;
                EXPECT_EQ(pChosen->Current()->pTarget, pExpectedTarget) << where;
                pChosen->Release();
            }
    // One record for each of the four option pairs. Three loops under one name do not add records:
    // a later loop's meaning does not replace or multiply the first one's.
    EXPECT_EQ(session.ResolutionCache.GetCount(), 4u);
}

TEST_F(NameResolutionTest, ALoopsOwnCounterJustDeclaredIsWhatTheWholeAnalysisGivesIt)
{
    /* Each loop declares its counter just before the counter's name is analysed; the entry for
     * a name just declared must answer what the whole analysis answers then (kind, name, symbol,
     * position, list flags), whether the cache holds nothing of the name yet, an earlier loop's
     * counter, or a local of other lines, and under every option. */
    const struct {
        const WCHAR *pszDeclared; /* as the loop writes it */
        DWORD dwKind;
        int nFirst;
    } aLoops[] = {
        {u"idx", SYMBOL_KIND_COUNTER, 10}, {u"Idx", SYMBOL_KIND_COUNTER, 30}, {u"idx", SYMBOL_KIND_VARIABLE, 50},
        {u"IDX", SYMBOL_KIND_COUNTER, 70}, {u"idx", SYMBOL_KIND_COUNTER_FIRST, 90},
    };
    auto describe = [](const CXPathComponentList *pList) {
        std::string s = Describe(pList);
        if (!pList || !pList->Current())
            return s;
        // A list without a current step has returned above, so the step can be read here without a
        // further test.
        const STPathComponent *pStep = pList->Current();
        s += " flags " + std::to_string(pList->nListFlags & ~DWORD(LIST_FLAG_CHANGED)) + " name " +
             Narrow(pStep->pszName) + " count " + std::to_string(pList->Count());
        for (int i = 0; i < 4; ++i)
            s += ' ' + std::to_string(reinterpret_cast<const WORD *>(pStep->stPosition)[i]);
        return s;
    };
    CXDynamicCompileSession session(&m_Context, nullptr);
    Start(&session);
    for (const auto &loop : aLoops) {
        const CXTypeDesc type = {8, 0};
        auto *pSymbol = new CXVariableSymbol(loop.pszDeclared, &type, 0);
        pSymbol->nFirstLine = loop.nFirst;
        pSymbol->nLastLine = loop.nFirst + 10;
        CXIdentifierKey key(loop.pszDeclared);
        // Declared inside the loop and not beforehand: while one loop is analysed, the later ones
        // do not exist yet, as in a compilation that moves forward through the lines.
        ASSERT_TRUE(AddSymbolEntry(&m_Context, pSymbol, loop.dwKind, &key));
        // The session stands on the line of the declaration itself, the first line on which the
        // counter is visible.
        session.nCurrentLine = DWORD(loop.nFirst);
        for (BOOL bA : {TRUE, FALSE})
            for (BOOL bB : {FALSE, TRUE}) {
                const std::string where = "line " + std::to_string(loop.nFirst) + " options " + std::to_string(bA) +
                                          std::to_string(bB);
                // The use is spelled "iDX", unlike any of the declarations, so the printed name
                // shows whose spelling the answer takes, and both routes must agree on it.
                CNod *pPath = Path(Name(u"iDX", WORD(loop.nFirst)), End());
                m_pFactory->Clear();
                // This call is given the symbol and its kind. It runs before the whole analysis so
                // that it meets the cache as the earlier loops and options left it, not as the
                // whole analysis of this very name would leave it.
                CXPathComponentList *pDeclared = AnalyseDeclaredName(&session, pPath, pSymbol, loop.dwKind, bA, bB);
                // The numbers are copied before the factory is cleared for the second route; the
                // two sets are compared further down.
                const std::vector<DWORD> declaredMessages = Numbers();
                m_pFactory->Clear();
                CXPathComponentList *pWhole =
                    AnalyseExpression(&session, pPath, bA, bB, ANALYSE_NODE_FLAG, nullptr, nullptr);
                ASSERT_NE(pWhole, nullptr) << where;
                ASSERT_NE(pDeclared, nullptr) << where;
                EXPECT_EQ(describe(pDeclared), describe(pWhole)) << where;
                // Both answers must name this loop's symbol. Comparing the printed texts would not
                // notice an earlier counter of the same name, flags and kind.
                EXPECT_EQ(pDeclared->Current()->pTarget, static_cast<void *>(pSymbol)) << where;
                EXPECT_EQ(pWhole->Current()->pTarget, static_cast<void *>(pSymbol)) << where;
                EXPECT_EQ(pDeclared->CurrentKind(), int(loop.dwKind)) << where;
                EXPECT_EQ(declaredMessages, Numbers()) << where;
                pDeclared->Release();
                pWhole->Release();
            }
    }
}

TEST_F(NameResolutionTest, TheCacheKeysOnOptionsAndDataSourceWordsAndKeepsCopies)
{
    Local(u"Total", -1, -1);
    CXDynamicCompileSession session(&m_Context, nullptr);
    Start(&session);
    CXIdentifierKey key(u"Total");
    // The key begins with the two data-source words and the two options in decimal, then zeros up
    // to twelve characters in these cases, then the name in capitals. Words 1 and 123 with the
    // second option set give "1", "123", "0", "1" and six zeros.
    EXPECT_EQ(ResolutionCacheKey(&session, &key, FALSE, FALSE), u"000000000000TOTAL");
    EXPECT_EQ(ResolutionCacheKey(&session, &key, TRUE, FALSE), u"001000000000TOTAL");
    session.ResolutionKeyWords[0] = 1;
    session.ResolutionKeyWords[1] = 123;
    EXPECT_EQ(ResolutionCacheKey(&session, &key, FALSE, TRUE), u"112301000000TOTAL");
    session.ResolutionKeyWords[0] = 3;
    session.ResolutionKeyWords[1] = 7;
    EXPECT_EQ(ResolutionCacheKey(&session, &key, TRUE, TRUE), u"371100000000TOTAL");
    // The words are put back to 0, because the lookups below count their records from the plain
    // state.
    session.ResolutionKeyWords[0] = session.ResolutionKeyWords[1] = 0;

    Resolve(session, u"Total");
    Resolve(session, u"Total", FALSE, TRUE);
    Resolve(session, u"Total", FALSE, TRUE); /* found, not stored again */
    session.ResolutionKeyWords[1] = 7;
    Resolve(session, u"Total");
    // Three records from four lookups: plain, with option B, and plain under data-source word 7.
    // The repeated lookup under option B adds nothing.
    EXPECT_EQ(session.ResolutionCache.GetCount(), 3u);

    /* A chosen list is a copy: releasing it leaves the cached one whole. */
    session.ResolutionKeyWords[1] = 0;
    CXPathComponentList *pChosen = AnalyseExpression(&session, Path(Name(u"Total"), End()), FALSE, FALSE, 0, nullptr,
                                                     nullptr);
    ASSERT_NE(pChosen, nullptr);
    EXPECT_EQ(Describe(pChosen), "8:Total*");
    pChosen->Release();
    // Looked up again after the release, under the same words and options as the analysis, to
    // reach the record that the chosen list came from.
    CXResolutionResult *pCached = FindCachedResolution(&session, &key, FALSE, FALSE);
    ASSERT_NE(pCached, nullptr);
    ASSERT_EQ(pCached->aCurrent.GetCount(), 1); /* a cached copy's cycle flag marks it valid */
    EXPECT_EQ(Describe(static_cast<CXPathComponentList *>(pCached->aCurrent.GetPtr(0))), "8:Total*");

    // The counter is compared with its earlier value, not with a fixed number, as attaching the
    // session may have flushed the cache already.
    const DWORD nFlushes = session.nCacheFlushes;
    session.FlushResolutionCache();
    EXPECT_EQ(session.nCacheFlushes, nFlushes + 1);
    EXPECT_EQ(session.ResolutionCache.GetCount(), 0u);
    // The flush gives back the arena as well as emptying the table, so pointers to cached records
    // taken before it are no longer valid afterwards.
    EXPECT_EQ(session.Arena.pFirst, nullptr);
    EXPECT_EQ(FindCachedResolution(&session, &key, FALSE, FALSE), nullptr);
}

TEST_F(NameResolutionTest, TheCacheAnswersEverySpellingOfANameAsItsKeyDoes)
{
    /* Names shorter than, as long as and longer than what an index slot holds itself. */
    for (const WCHAR *psz : {u"Total", u"Ete", u"Quantite", u"Pourcentage"})
        Local(psz, -1, -1);
    CXDynamicCompileSession session(&m_Context, nullptr);
    Start(&session);
    // The records are kept in the order of the names, and the pointers below are taken from it by
    // position; the two lists of names must stay in the same order.
    std::vector<CXResolutionResult *> cached;
    for (const WCHAR *psz : {u"Total", u"Ete", u"Quantite", u"Pourcentage"}) {
        Resolve(session, psz);
        CXIdentifierKey key(psz);
        cached.push_back(FindCachedResolution(&session, &key, FALSE, FALSE));
        ASSERT_NE(cached.back(), nullptr);
    }
    CXIdentifierKey total(u"Total");
    // Each spelling is compared with one particular record, not merely with "found", so a lookup
    // that returned a neighbour's record would fail.
    CXResolutionResult *const pTotal = cached[0], *const pEte = cached[1], *const pQuantite = cached[2],
                              *const pPourcentage = cached[3];
    /* Each spelling is found twice: once through the whole key, then by the name as written;
     * other options, other data-source words and other names are not this entry. */
    const struct {
        const WCHAR *pszSpelling;
        CXResolutionResult *pExpected;
    } kCases[] = {
        {u"Total", pTotal},         {u"TOTAL", pTotal},          {u"total", pTotal},
        {u"toTal", pTotal},         {u"été", pEte},              {u"ÉTÉ", pEte},
        {u"ete", pEte},             {u"Tota", nullptr},          {u"Totals", nullptr},
        {u"Totam", nullptr},        {u"QUANTITE", pQuantite},    {u"quantité", pQuantite},
        {u"Quantitf", nullptr},     {u"Quantites", nullptr},     {u"POURCENTAGE", pPourcentage},
        {u"pourcentage", pPourcentage}, {u"Pourcentagf", nullptr}, {u"Pourcentag", nullptr},
    };
    for (const auto &c : kCases) {
        for (int nPass = 0; nPass < 2; ++nPass) {
            // A new key for each pass, so the second pass cannot profit from anything the first
            // one left in the key object.
            CXIdentifierKey key(c.pszSpelling);
            EXPECT_EQ(FindCachedResolution(&session, &key, FALSE, FALSE), c.pExpected) << Narrow(c.pszSpelling);
            EXPECT_EQ(FindCachedResolution(&session, &key, TRUE, FALSE), nullptr) << Narrow(c.pszSpelling);
            EXPECT_EQ(FindCachedResolution(&session, &key, FALSE, TRUE), nullptr) << Narrow(c.pszSpelling);
            // Changing the word must hide the record even though the same spelling has just been
            // found. It is set back at once, since the next spelling is looked up under word 0.
            session.ResolutionKeyWords[0] = 1;
            EXPECT_EQ(FindCachedResolution(&session, &key, FALSE, FALSE), nullptr) << Narrow(c.pszSpelling);
            session.ResolutionKeyWords[0] = 0;
        }
    }

    /* A flush forgets the written names with the results; the name cached again is found. */
    session.FlushResolutionCache();
    // The index is dropped together with the table. Were it kept, a spelling already learnt would
    // still lead to a record the flush has freed.
    EXPECT_EQ(session.pResolutionIndex, nullptr);
    EXPECT_EQ(FindCachedResolution(&session, &total, FALSE, FALSE), nullptr);
    // This spelling was found before the flush, so a leftover of the index would show here.
    CXIdentifierKey upper(u"TOTAL");
    EXPECT_EQ(FindCachedResolution(&session, &upper, FALSE, FALSE), nullptr);
    Resolve(session, u"Total");
    // The name was cached again as "Total" and is asked for as "TOTAL" first, then in both
    // spellings, and all of them must lead to the one new record.
    CXResolutionResult *pAgain = FindCachedResolution(&session, &upper, FALSE, FALSE);
    ASSERT_NE(pAgain, nullptr);
    EXPECT_EQ(FindCachedResolution(&session, &upper, FALSE, FALSE), pAgain);
    EXPECT_EQ(FindCachedResolution(&session, &total, FALSE, FALSE), pAgain);
}

TEST_F(NameResolutionTest, ACopyHandedOutOfTheCacheIsItsOwnWhateverIsDoneToIt)
{
    /* A one-step meaning is copied out of the cached record's own words: rewriting, extending
     * or releasing a copy leaves the next copy as the first was. */
    Local(u"Somme", -1, -1);
    CXDynamicCompileSession session(&m_Context, nullptr);
    Start(&session);
    // Puts the one record into the cache that the three rounds below copy from.
    EXPECT_EQ(Resolve(session, u"Somme"), std::vector<std::string>{"8:Somme*"});
    // The middle round asks by another spelling and still expects "8:Somme*": the step keeps the
    // name it was cached with, not the one it was asked by.
    for (int nRound = 0; nRound < 3; ++nRound) {
        CXResolutionResult result;
        CXIdentifierKey key(nRound == 1 ? u"SOMME" : u"Somme");
        const WORD awWhere[4] = {WORD(14 + nRound), WORD(14 + nRound), 2, 6};
        session.Resolution()->ResolveName(&result, &key, awWhere, 0);
        ASSERT_EQ(result.CandidateCount(), 1) << nRound;
        CXPathComponentList *pCopy = result.Candidate(0);
        EXPECT_EQ(Describe(pCopy), "8:Somme*") << nRound;
        EXPECT_EQ(pCopy->Current()->stPosition[0], 14 + nRound);
        // A reference of the test's own keeps the copy alive when the result is cleared below;
        // without it the list would be gone before it is printed.
        pCopy->AddRef();
        // The copy is changed in the ways later steps change a list: the current step is
        // rewritten, a step is appended (which becomes the current one), and a type is written.
        // Words shared with the cached record would show in the next round.
        pCopy->ResetCurrent(PC_LATE_BOUND, u"Autre", nullptr);
        pCopy->AppendComponent(PC_PROPERTY, u"Champ", nullptr);
        pCopy->Current()->stType = CXTypeDesc{TYPEKIND_UNDETERMINED, 0};
        // The result drops its candidates here, and the changed copy must survive on the reference
        // taken above.
        result.Clear();
        EXPECT_EQ(Describe(pCopy), "77:Autre 39:Champ*");
        pCopy->Release();
    }
    EXPECT_EQ(Resolve(session, u"Somme"), std::vector<std::string>{"8:Somme*"});
    EXPECT_EQ(session.ResolutionCache.GetCount(), 1u);
}

TEST_F(NameResolutionTest, ALoneLocalIsOneListPerOptionsSharedByItsOccurrencesAndOutlivingTheCache)
{
    /* Every lone occurrence of a cached local is handed the one list the cache keeps for it
     * under the options (one more reference each); another option pair has a list of its own
     * with its flags.  A flush drops only the cache's reference: the lists handed out stay
     * whole, and the name analysed again is a new list. */
    Local(u"Somme", -1, -1);
    CXDynamicCompileSession session(&m_Context, nullptr);
    Start(&session);
    EXPECT_EQ(Resolve(session, u"Somme"), std::vector<std::string>{"8:Somme*"});
    // Three parses, so that the lists compared below come from different nodes; only the name and
    // the options can make them the same.
    CXParsedExpression first("Somme"), second("Somme"), written("Somme");
    ASSERT_NE(first.Expression(), nullptr);
    ASSERT_NE(second.Expression(), nullptr);
    ASSERT_NE(written.Expression(), nullptr);
    /* The first analysis under each option pair caches the name under it. */
    for (BOOL bA : {FALSE, TRUE}) {
        CXPathComponentList *p = AnalyseExpression(&session, written.Expression(), bA, FALSE, 0, nullptr, nullptr);
        ASSERT_NE(p, nullptr);
        p->Release();
    }
    CXPathComponentList *pRead = AnalyseExpression(&session, first.Expression(), FALSE, FALSE, 0, nullptr, nullptr);
    CXPathComponentList *pAgain = AnalyseExpression(&session, second.Expression(), FALSE, FALSE, 0, nullptr, nullptr);
    CXPathComponentList *pWrite = AnalyseExpression(&session, written.Expression(), TRUE, FALSE, 0, nullptr, nullptr);
    ASSERT_NE(pRead, nullptr);
    ASSERT_NE(pWrite, nullptr);
    // The same address for both reads, and another one for the write, which has to carry its own
    // flag.
    EXPECT_EQ(pAgain, pRead);
    EXPECT_NE(pWrite, pRead);
    // One reference of the cache, one of each reading occurrence.
    EXPECT_EQ(pRead->nRefCount, 3);
    EXPECT_EQ(pWrite->nRefCount, 2);
    // The write flag sits in the list itself, which is why reading and writing occurrences cannot
    // share one: setting it for the one would set it for the other.
    EXPECT_EQ(pRead->nListFlags & LIST_FLAG_WRITE, 0u);
    EXPECT_EQ(pWrite->nListFlags & LIST_FLAG_WRITE, DWORD(LIST_FLAG_WRITE));
    session.FlushResolutionCache();
    // Each count falls by exactly one, the cache's share. What remains are the references of the
    // occurrences, two for the read list and one for the written one.
    EXPECT_EQ(pRead->nRefCount, 2);
    EXPECT_EQ(pWrite->nRefCount, 1);
    EXPECT_EQ(Describe(pRead), "8:Somme*");
    EXPECT_EQ(Describe(pWrite), "8:Somme*");
    CXPathComponentList *pAfter = AnalyseExpression(&session, first.Expression(), FALSE, FALSE, 0, nullptr, nullptr);
    ASSERT_NE(pAfter, nullptr);
    // The old list is still held at this point, so its address cannot have been reused, and a
    // different address does mean a new list.
    EXPECT_NE(pAfter, pRead);
    EXPECT_EQ(Describe(pAfter), "8:Somme*");
    // pRead and pAgain are the same list, released twice because two references of it were handed
    // out.
    for (CXPathComponentList *p : {pRead, pAgain, pWrite, pAfter})
        p->Release();
}

TEST_F(NameResolutionTest, ANameWhoseRecordTheLookupReplacedIsMetAgainAsTheNewRecordSays)
{
    /* A lone local cached under the options, whose record the lookup later replaces (the record
     * no longer valid, the name now another local of its name, or a host routine where the local
     * has ended), is answered from the new record wherever the name comes back, at the old
     * local's lines too: the analysis of a name met again gives what the whole analysis gives in
     * the same session, never the old record's list. */
    ASSERT_NO_FATAL_FAILURE(AddFirstNamesOfEveryKind());
    Local(u"Bis", 10, 20);
    Local(u"Bis", 30, 40);
    Local(u"Double", 10, 20);
    const struct {
        const char *pszSource;
        const WCHAR *pszName;
        int nFirstLine; /* where the lone local is cached */
        int nLaterLine; /* where the lookup replaces its record */
        bool bHostLater;
    } kCases[] = {
        {"Bis", u"Bis", 15, 35, false},
        {"Double", u"Double", 15, 25, true},
    };
    // The target's address is printed too. The two locals "Bis" give the same kind, name and
    // flags, so only the symbol tells the old answer from the new one.
    auto describe = [](const CXPathComponentList *pList) {
        std::string s = Describe(pList);
        if (const STPathComponent *pStep = pList ? pList->Current() : nullptr)
            s += " flags " + std::to_string(pList->nListFlags & ~DWORD(LIST_FLAG_CHANGED)) + " target " +
                 std::to_string(reinterpret_cast<UINT_PTR>(pStep->pTarget));
        return s;
    };
    // Each pair is option A, then option B. The cache lookups below take them the other way round,
    // B before A, so the members are passed swapped.
    const std::pair<BOOL, BOOL> kOptions[] = {{FALSE, FALSE}, {FALSE, TRUE}, {TRUE, FALSE}, {TRUE, TRUE}};
    for (const auto &c : kCases) {
        CXParsedExpression parsed(c.pszSource);
        CNod *pNode = parsed.Expression();
        ASSERT_NE(pNode, nullptr) << c.pszSource;
        // One session for all the phases of a case, since what is tested is how the cache behaves
        // after its own record has been replaced.
        CXDynamicCompileSession session(&m_Context, nullptr);
        Start(&session);
        session.nCurrentLine = c.nFirstLine;
        /* The old lists are kept alive, so that an answer still taken from them shows. */
        std::vector<CXPathComponentList *> old;
        for (const auto &o : kOptions) {
            CXPathComponentList *p = AnalyseExpression(&session, pNode, o.first, o.second, 0, nullptr, nullptr);
            ASSERT_NE(p, nullptr) << c.pszSource;
            // Two references prove that the list is the shared one kept by the cache, and so that
            // there is an old list that a stale answer could come from.
            ASSERT_EQ(p->nRefCount, 2) << c.pszSource << " is cached as a lone local";
            old.push_back(p);
        }
        // The routine is added after the local has been cached. Added earlier, it would have been
        // a second candidate from the start, and the name would not have been a lone local.
        if (c.bHostLater) {
            ASSERT_NO_FATAL_FAILURE(HostEntry(c.pszName, VMCOMPILE_RECORD_FUNCTION, 0, kFunctionBare));
        }
        session.nCurrentLine = c.nLaterLine;
        for (const auto &o : kOptions) {
            // Done for all four option pairs, because each has its own record with its own shared
            // list.
            CXResolutionResult *pCached = FindCachedResolution(&session, c.pszName, o.second, o.first);
            ASSERT_NE(pCached, nullptr) << c.pszSource;
            // Clearing the flag marks the record as no longer valid, which makes the lookup on the
            // next line build a new one for the later line.
            pCached->bCycleOpen = FALSE;
            Resolve(session, c.pszName, o.first, o.second);
            // The flag is set again, which shows that the lookup really did replace the record and
            // the rest of the case tests what it means to.
            ASSERT_TRUE(FindCachedResolution(&session, c.pszName, o.second, o.first)->bCycleOpen) << c.pszSource;
        }
        // The first line is tried too: the name comes back within the old local's lines, where an
        // answer from the old list would look right but come from a record no longer there.
        for (int nLine : {c.nFirstLine, c.nLaterLine})
            for (const auto &o : kOptions) {
                const std::string where =
                    std::string(c.pszSource) + " line " + std::to_string(nLine) + " options " +
                    std::to_string(o.first) + std::to_string(o.second);
                session.nCurrentLine = nLine;
                std::string expected;
                {
                    CXResolutionResult result;
                    result.bOptionA = o.first;
                    result.bOptionB = o.second;
                    AnalyseNode(&session, &result, pNode, FALSE);
                    expected = describe(result.BestCandidate());
                }
                m_pFactory->Clear();
                /* (Nothing chosen: a name whose meanings are of no line here.) */
                CXPathComponentList *pChosen = AnalyseExpression(&session, pNode, o.first, o.second, 0, nullptr, nullptr);
                EXPECT_EQ(describe(pChosen), expected) << where;
                // No old list may be handed out, whatever the option pair. All of them are still
                // referenced, so a new list cannot have one of their addresses by chance.
                for (const CXPathComponentList *pOld : old)
                    EXPECT_NE(pChosen, pOld) << where;
                if (pChosen)
                    pChosen->Release();
            }
        // Gives back the references taken in the first phase; until here they kept the old lists
        // readable and their addresses occupied.
        for (CXPathComponentList *p : old)
            p->Release();
    }
}

TEST_F(NameResolutionTest, TheCacheFindsEachOfManyKeysThatDifferOnlyInLengthOrTheirLastUnits)
{
    CXDynamicCompileSession session(&m_Context, nullptr);
    Start(&session);
    /* Names that are prefixes of one another, differ in one unit at every position of a word
     * of four, and the same names under a two-digit data-source word (a longer prefix). */
    std::vector<std::u16string> names;
    // Gives "A", "B", "AA", "AB" and so on up to nine units: 18 names in which each is a prefix of
    // a longer one or differs from its neighbour in the last unit alone.
    for (int n = 1; n <= 9; ++n) {
        names.push_back(std::u16string(size_t(n), u'A'));
        names.push_back(std::u16string(size_t(n - 1), u'A') + u"B");
    }
    std::vector<CXResolutionResult *> cached;
    // The second round enters the same 18 names under data-source word 12, so the keys of the two
    // halves end alike and differ in front.
    for (int nWord : {0, 12}) {
        session.ResolutionKeyWords[1] = DWORD(nWord);
        for (const std::u16string &name : names) {
            // The records are made by hand and cached directly, without declaring locals, since
            // the table's keys are tested here and not the lookup of names.
            CXResolutionResult result;
            CXPathComponentList *pList = result.NewCandidate();
            ASSERT_NE(pList, nullptr);
            pList->AppendComponent(PC_LOCAL, name.c_str(), nullptr);
            CXIdentifierKey key(name.c_str());
            // Asserted before each caching: a hit at this point would mean that another key had
            // been taken for this one.
            ASSERT_EQ(FindCachedResolution(&session, &key, FALSE, FALSE), nullptr) << nWord;
            CXResolutionResult *pCopy = CacheResolution(&session, &result, &key);
            ASSERT_NE(pCopy, nullptr);
            cached.push_back(pCopy);
        }
    }
    // 18 names under two words make 36 records; fewer would mean that two keys fell together.
    EXPECT_EQ(session.ResolutionCache.GetCount(), cached.size());
    size_t i = 0;
    // Walks through the names in the order they were cached, so the running index pairs each key
    // with its own record across both words.
    for (int nWord : {0, 12}) {
        session.ResolutionKeyWords[1] = DWORD(nWord);
        for (const std::u16string &name : names) {
            CXIdentifierKey key(name.c_str());
            EXPECT_EQ(FindCachedResolution(&session, &key, FALSE, FALSE), cached[i++]) << nWord;
            EXPECT_EQ(FindCachedResolution(&session, &key, TRUE, FALSE), nullptr);
        }
    }
    session.ResolutionKeyWords[1] = 0;
    session.FlushResolutionCache();
}

TEST_F(NameResolutionTest, ANameFoundMissingIsFoundOnceItIsCached)
{
    /* The index remembers a name the table does not hold while the table keeps its count: asked
     * again it is still missing, under each spelling; once cached (by any spelling) it is found,
     * under the cached options only (the spelling cached was missing under both). */
    CXDynamicCompileSession session(&m_Context, nullptr);
    Start(&session);
    // Another name is cached first, so the searches below run against a table that holds
    // something, not against an empty one.
    CXResolutionResult *pOther = CacheLocal(&session, u"Autre");
    ASSERT_NE(pOther, nullptr);
    // Three passes, since the first learns that the names are missing and the later ones answer
    // from what was learnt.
    for (int nPass = 0; nPass < 3; ++nPass) {
        for (const WCHAR *psz : {u"Absent", u"ABSENT", u"absent", u"Autre"}) {
            CXIdentifierKey key(psz);
            // The second unit tells the names apart: 'u' occurs there in "Autre" alone, the
            // spellings of "Absent" having 'b' or 'B'.
            EXPECT_EQ(FindCachedResolution(&session, &key, FALSE, FALSE), psz[1] == u'u' ? pOther : nullptr)
                << nPass << " " << Narrow(psz);
            EXPECT_EQ(FindCachedResolution(&session, &key, TRUE, FALSE), nullptr) << nPass << " " << Narrow(psz);
        }
    }
    // Cached in lower case after all three spellings were found missing. What the index remembered
    // of each of them has to give way, not just the entry of the spelling used here.
    CXResolutionResult *pAbsent = CacheLocal(&session, u"absent");
    ASSERT_NE(pAbsent, nullptr);
    for (const WCHAR *psz : {u"Absent", u"ABSENT", u"absent"}) {
        CXIdentifierKey key(psz);
        // Asked twice, as the first search may correct the remembered miss and the second is then
        // answered from the corrected entry.
        EXPECT_EQ(FindCachedResolution(&session, &key, FALSE, FALSE), pAbsent) << Narrow(psz);
        EXPECT_EQ(FindCachedResolution(&session, &key, FALSE, FALSE), pAbsent) << Narrow(psz);
        EXPECT_EQ(FindCachedResolution(&session, &key, TRUE, FALSE), nullptr) << Narrow(psz);
    }
    session.FlushResolutionCache();
}

TEST_F(NameResolutionTest, ACachingAfterItsNamesLookupAnswersWhateverHappenedBetween)
{
    /* The caching of a name its lookup found missing takes the lookup's index slot and key while
     * they stand.  Whatever came between (another name looked up or cached, the index grown, a
     * lookup of another name or under other options than the result's), the name is then found
     * under each spelling with its result's options, and no other name or option finds it. */
    static const WCHAR kszAbsent[] = u"Absent";
    enum EBetween { NOTHING, OTHER_LOOKED_UP, OTHER_CACHED, INDEX_GROWN };
    // The last two cases hand over a probe that does not belong to the caching: one was taken for
    // "Ailleurs", the other for the right name under the other option. Using its slot unchecked
    // would file the record under the wrong name or option.
    const struct {
        const char *pszWhat;
        const WCHAR *pszProbed;
        BOOL bProbedB;
        EBetween between;
    } kCases[] = {
        {"right after its lookup", kszAbsent, FALSE, NOTHING},
        {"after another name's lookup", kszAbsent, FALSE, OTHER_LOOKED_UP},
        {"after another name's caching", kszAbsent, FALSE, OTHER_CACHED},
        {"after the index grew", kszAbsent, FALSE, INDEX_GROWN},
        {"after another name's lookup alone", u"Ailleurs", FALSE, NOTHING},
        {"after its lookup under other options", kszAbsent, TRUE, NOTHING},
    };
    for (const auto &c : kCases) {
        CXDynamicCompileSession session(&m_Context, nullptr);
        Start(&session);
        // Leaves the session with one record before the probe is taken, and accounts for one of
        // the records counted at the end.
        ASSERT_NE(CacheLocal(&session, u"Autre"), nullptr) << c.pszWhat;
        CXIdentifierKey probed(c.pszProbed);
        // Starts as true so that the expectation below shows that the lookup wrote an answer and
        // did not merely leave the flag alone.
        bool bLateBound = true;
        STNameProbe probe;
        // The probe records where the search for the missing name ended. It is filled by this call
        // and handed to CacheLocal further down, with the case's events in between.
        ASSERT_EQ(FindCachedResolution(&session, &probed, c.bProbedB, FALSE, &bLateBound, &probe), nullptr) << c.pszWhat;
        EXPECT_FALSE(bLateBound) << c.pszWhat;
        // Names that are looked up between the two, one of them or 200. A letter and a run of 'z'
        // keep them distinct: number 0 is "InconnuA", number 27 "InconnuBz", number 199 "InconnuR"
        // with seven 'z'.
        std::vector<std::u16string> others;
        if (c.between == OTHER_LOOKED_UP || c.between == INDEX_GROWN)
            for (int i = 0; i < (c.between == INDEX_GROWN ? 200 : 1); ++i)
                others.push_back(u"Inconnu" + std::u16string(1, char16_t(u'A' + i % 26)) +
                                 std::u16string(size_t(i / 26), u'z'));
        for (const std::u16string &other : others) {
            CXIdentifierKey key(other.c_str());
            EXPECT_EQ(FindCachedResolution(&session, &key, FALSE, FALSE), nullptr) << c.pszWhat;
        }
        // Caching, unlike looking up, changes the number of records in the table, so this is a
        // different way for the probe to have become out of date.
        if (c.between == OTHER_CACHED) {
            ASSERT_NE(CacheLocal(&session, u"Encore"), nullptr) << c.pszWhat;
        }
        // The same probe is passed in every case, fit for use or not. It is for the caching to
        // notice whether it still stands and to search anew if it does not.
        CXResolutionResult *pAbsent = CacheLocal(&session, kszAbsent, &probe);
        ASSERT_NE(pAbsent, nullptr) << c.pszWhat;
        for (const WCHAR *psz : {kszAbsent, u"ABSENT", u"absent"}) {
            for (int nPass = 0; nPass < 2; ++nPass) {
                CXIdentifierKey key(psz);
                EXPECT_EQ(FindCachedResolution(&session, &key, FALSE, FALSE), pAbsent) << c.pszWhat << " " << Narrow(psz);
                // The search by written text must agree with the search by key, on the first pass
                // and on the second.
                EXPECT_EQ(FindCachedResolution(&session, psz, FALSE, FALSE), pAbsent) << c.pszWhat << " " << Narrow(psz);
                EXPECT_EQ(FindCachedResolution(&session, &key, TRUE, FALSE), nullptr) << c.pszWhat << " " << Narrow(psz);
            }
        }
        // Matters most where "Ailleurs" was the name probed: the record of "Absent" must not
        // answer to it.
        for (const WCHAR *psz : {u"Ailleurs", u"AILLEURS"}) {
            CXIdentifierKey key(psz);
            EXPECT_EQ(FindCachedResolution(&session, &key, FALSE, FALSE), nullptr) << c.pszWhat << " " << Narrow(psz);
        }
        for (const std::u16string &other : others) {
            CXIdentifierKey key(other.c_str());
            EXPECT_EQ(FindCachedResolution(&session, &key, FALSE, FALSE), nullptr) << c.pszWhat;
        }
        // "Autre" and "Absent" make two records, and "Encore" a third in its case. The names
        // merely looked up leave none, even 200 of them.
        EXPECT_EQ(session.ResolutionCache.GetCount(), c.between == OTHER_CACHED ? 3u : 2u) << c.pszWhat;
        session.FlushResolutionCache();
    }
}

TEST_F(NameResolutionTest, ANameLeftToTheMachineIsLeftAgainUntilTheNameTableChanges)
{
    /* The cache remembers a name that nothing gave a meaning, under each spelling and option met,
     * while the name table keeps its entries; a name with an entry (out of scope here), one whose
     * special identifiers were not asked, and one declared since are each asked again. */
    Local(u"Total", -1, -1);
    Local(u"Ailleurs", 1, 5);
    CXDynamicCompileSession session(&m_Context, nullptr);
    Start(&session);
    EXPECT_EQ(Resolve(session, u"Total"), std::vector<std::string>{"8:Total*"}); /* the index's first name */
    // Tells whether the index knows a name as late-bound. In both forms of the lookup the result
    // must be null, because what is remembered is a mark and not a cached record.
    auto bKnownLateBound = [&](const WCHAR *pszName, BOOL bB) {
        /* The lookup by the written text answers as the one by key. */
        bool bByText = true;
        EXPECT_EQ(FindCachedResolution(&session, pszName, bB, FALSE, &bByText), nullptr);
        CXIdentifierKey key(pszName);
        bool bLateBound = false;
        EXPECT_EQ(FindCachedResolution(&session, &key, bB, FALSE, &bLateBound), nullptr);
        EXPECT_EQ(bByText, bLateBound) << Narrow(pszName);
        return bLateBound;
    };
    // Before the first resolution nothing is known, so the marks found later do come from
    // resolving the name and not from asking about it.
    EXPECT_FALSE(bKnownLateBound(u"Inconnu", FALSE));
    // The second pass repeats all of it once the marks are set; the answers, with the spelling and
    // the option of each occurrence, must not change.
    for (int nPass = 0; nPass < 2; ++nPass) {
        EXPECT_EQ(Resolve(session, u"Inconnu"), std::vector<std::string>{"77:Inconnu*"}) << nPass;
        EXPECT_EQ(Resolve(session, u"INCONNU"), std::vector<std::string>{"77:INCONNU*"}) << nPass;
        EXPECT_EQ(Resolve(session, u"Inconnu", FALSE, TRUE), std::vector<std::string>{"79:Inconnu*"}) << nPass;
        EXPECT_TRUE(bKnownLateBound(u"Inconnu", FALSE)) << nPass;
        EXPECT_TRUE(bKnownLateBound(u"INCONNU", FALSE)) << nPass;
        EXPECT_TRUE(bKnownLateBound(u"Inconnu", TRUE)) << nPass;
        // Refused on each pass and not remembered as late-bound: were it remembered, it would come
        // out as "77:Ailleurs*" the second time instead of being refused.
        EXPECT_TRUE(Resolve(session, u"Ailleurs").empty()) << nPass;
        EXPECT_FALSE(bKnownLateBound(u"Ailleurs", FALSE)) << nPass;
    }
    // One 318 for each pass. The refusal is worked out and reported again each time, not silently
    // remembered.
    EXPECT_EQ(Numbers(), (std::vector<DWORD>{318, 318}));

    /* Left to the machine without its special identifiers asked: not remembered. */
    CXResolutionResult quoted;
    CXIdentifierKey null(u"Null");
    const WORD awWhere[4] = {14, 14, 2, 6};
    // The flag keeps the lookup from asking the special identifiers, so "Null" comes out as an
    // ordinary unknown name. Remembering that would be wrong for the next plain "Null", which must
    // still be kind 70.
    session.Resolution()->ResolveName(&quoted, &null, awWhere, RESOLVE_NO_SPECIAL);
    EXPECT_EQ(DescribeAll(quoted), std::vector<std::string>{"77:Null*"});
    EXPECT_FALSE(bKnownLateBound(u"Null", FALSE));
    EXPECT_EQ(Resolve(session, u"Null"), std::vector<std::string>{"70:Null*"});

    /* Declared since: the name is a local from now on. */
    Local(u"Inconnu", -1, -1);
    EXPECT_FALSE(bKnownLateBound(u"Inconnu", FALSE));
    // Asked under both values of option B, as each had a mark of its own; a local is kind 8 under
    // either.
    EXPECT_EQ(Resolve(session, u"Inconnu"), std::vector<std::string>{"8:Inconnu*"});
    EXPECT_EQ(Resolve(session, u"Inconnu", FALSE, TRUE), std::vector<std::string>{"8:Inconnu*"});
    session.FlushResolutionCache();
}

TEST_F(NameResolutionTest, HostConstantsTakeTheirKindAndValueByTypeByte)
{
    // These two are static because the descriptions below store their addresses as plain numbers;
    // they have to be there whenever the value is made.
    static const WCHAR szText[] = u"abc";
    static const double dReal = 2.5;
    // The first four type bytes give a kind of their own and no value. The others are ordinary
    // constants of kind 2 with a value, whose code follows the type byte, an unlisted byte such as
    // 99 giving code 0. For byte 8 the value is held directly, for 12 and the text types it is an
    // address.
    const struct {
        BYTE bType;
        UINT_PTR value;
        int nKind;
        unsigned nValueCode;
    } kCases[] = {
        {17, 0, 172, 0}, {'3', 0, 127, 0}, {'4', 0, 4, 0}, {'K', 0, 171, 0},
        {0, 0, 2, 0}, {1, 1, 2, 1}, {8, UINT_PTR(-5), 2, 8}, {12, reinterpret_cast<UINT_PTR>(&dReal), 2, 12},
        {'n', reinterpret_cast<UINT_PTR>(szText), 2, 110}, {'z', reinterpret_cast<UINT_PTR>(szText), 2, 110},
        {99, 0, 2, 0},
    };
    CXDynamicCompileSession session(&m_Context, nullptr);
    Start(&session);
    for (const auto &c : kCases) {
        // Built on the stack for each row. The meaning points back at this description, so it has
        // to outlive the checks below.
        STHostConstantDesc desc = {c.bType, c.value, 0};
        STHostConstantRecord record{};
        record.apDesc[0] = &desc;
        STHostEntry entry{nullptr, &record, nullptr, 0};
        CAny *pValue = nullptr;
        int nKind = 0;
        const STHostConstantDesc *pDesc = nullptr;
        // The three outputs start as empty, so the checks on the rows without a value see what the
        // function leaves when there is none.
        ASSERT_EQ(HostConstantMeaning(&session, &entry, &pValue, &nKind, &pDesc), 1) << int(c.bType);
        EXPECT_EQ(nKind, c.nKind) << int(c.bType);
        EXPECT_EQ(pValue != nullptr, c.nKind == 2) << int(c.bType);
        EXPECT_EQ(pDesc, c.nKind == 2 ? &desc : nullptr);
        if (pValue) {
            CXVmValue *p = static_cast<CXVmValue *>(&pValue->stValue);
            EXPECT_EQ(p->nCode(), c.nValueCode) << int(c.bType);
            EXPECT_EQ(p->wType & 0x500, 0) << int(c.bType);
            // The value comes with one reference, the caller's, which is given back right after;
            // nothing else keeps it.
            EXPECT_EQ(pValue->nRefCount, 1u);
            ReleaseValue(pValue);
        }
    }
    /* A platform without its own description, and a number outside 1-7, take entry 0. */
    STHostConstantDesc general = {'4', 0, 0}, own = {'K', 0, 0};
    STHostConstantRecord record{};
    record.apDesc[0] = &general;
    record.apDesc[3] = &own;
    // The entry is filled once and asked for four platforms, so only the target's platform number
    // can change the answer.
    STHostEntry entry{nullptr, &record, nullptr, 0};
    // Platform 5 is in range but has no description, 3 has its own, 9 and 0 are out of range. Just
    // the second gives 171, the others fall back to entry 0 and give 4.
    for (DWORD nPlatform : {5u, 3u, 9u, 0u}) {
        m_Target.dwModeCode = nPlatform;
        int nKind = 0;
        // The value and the description are not asked for: the function accepts null for the
        // outputs a caller does not want.
        ASSERT_EQ(HostConstantMeaning(&session, &entry, nullptr, &nKind, nullptr), 1);
        EXPECT_EQ(nKind, nPlatform == 3 ? 171 : 4) << nPlatform;
    }
}

TEST_F(NameResolutionTest, TheKeyLookupGivesOneMeaningByPriority)
{
    // The names are made so that each lacks the meanings that won before. Read in order, the rows
    // give the priority: function, function namespace, element, element namespace, constant,
    // constant namespace. "SansFonction" thus shows a function namespace winning over an element
    // record.
    HostEntry(u"Tout", VMCOMPILE_RECORD_FUNCTION | VMCOMPILE_RECORD_ELEMENT | VMCOMPILE_RECORD_CONSTANT,
              HOST_NAMESPACE_FUNCTION, kFunctionBare);
    HostEntry(u"SansFonction", VMCOMPILE_RECORD_ELEMENT | VMCOMPILE_RECORD_CONSTANT, HOST_NAMESPACE_FUNCTION,
              kElement);
    HostEntry(u"ElementSeul", VMCOMPILE_RECORD_ELEMENT | VMCOMPILE_RECORD_CONSTANT, HOST_NAMESPACE_ELEMENT, kElement);
    HostEntry(u"EspaceSeul", VMCOMPILE_RECORD_CONSTANT, HOST_NAMESPACE_ELEMENT | HOST_NAMESPACE_CONSTANT, kElement);
    HostEntry(u"Constante", VMCOMPILE_RECORD_CONSTANT, HOST_NAMESPACE_CONSTANT, Described(0, 0, 8, 3));
    HostEntry(u"Rien", 0, HOST_NAMESPACE_CONSTANT, kElement);
    CXDynamicCompileSession session(&m_Context, nullptr);
    Start(&session);
    const struct {
        const WCHAR *pszName;
        int nKind;
    } kCases[] = {
        {u"Tout", 13}, {u"SansFonction", 169}, {u"ElementSeul", 91}, {u"EspaceSeul", 92},
        {u"Constante", 2}, {u"Rien", 170}, {u"Personne", 0},
    };
    for (const auto &c : kCases) {
        CXIdentifierKey key(c.pszName);
        STHostMeaning meaning;
        EXPECT_EQ(LookupHostMeaning(&session, &key, &meaning), c.nKind ? 1 : 0) << Narrow(c.pszName);
        // A name that nothing knows leaves kind 0 along with the return value 0, so either may be
        // tested by a caller.
        EXPECT_EQ(meaning.nKind, c.nKind) << Narrow(c.pszName);
        ReleaseValue(meaning.pValue);
    }
}

TEST_F(NameResolutionTest, QualifiedNamesOnlyInWatchModesAndTheElementCheck)
{
    for (DWORD dwMode : {SESSION_MODE_PROCEDURE, SESSION_MODE_WATCH}) {
        CXDynamicCompileSession session(&m_Context, nullptr);
        Start(&session, dwMode);
        CXIdentifierKey key(u"Membre");
        for (DWORD dwQualifier : {1u, 2u}) {
            CXResolutionResult result;
            session.Resolution()->ResolveQualifiedName(&result, &key, dwQualifier, nullptr);
            // Outside watch mode a qualified name gets no candidate at all, and the list of
            // expectations stays empty. In watch mode qualifier 2 gives one step of kind 50, while
            // qualifier 1 puts a step of kind 68 before its 49.
            std::vector<std::string> expected;
            if (dwMode == SESSION_MODE_WATCH)
                expected = {dwQualifier == 2 ? "50:Membre*" : "68: 49:Membre*"};
            EXPECT_EQ(DescribeAll(result), expected) << dwMode << ' ' << dwQualifier;
        }
    }
    CXDynamicCompileSession session(&m_Context, nullptr);
    Start(&session);
    const struct {
        const WCHAR *pszName;
        // "calldll" and "CallDLL" both give 2107, so the removed functions are recognised whatever
        // the case; any other name is refused with the general 301.
        DWORD dwNumber;
    } kCases[] = {{u"Quelconque", 301}, {u"calldll", 2107}, {u"CallDLL", 2107}, {u"Autre", 301}};
    /* Twice over: a name once found to be no removed function is answered from memory the
     * second time, with the same message; a removed one is still found. */
    std::vector<std::string> first;
    // The second round goes through the same session, as the memory in question is the session's.
    // An inner loop by index is used so that the texts of the two rounds can be paired.
    for (int nRound = 0; nRound < 2; ++nRound)
        for (size_t i = 0; i < sizeof(kCases) / sizeof(kCases[0]); ++i) {
            const auto &c = kCases[i];
            CXIdentifierKey key(c.pszName);
            // The call always answers with a message for these names and hands it over, so it is
            // released at the end of each turn.
            IXCompileMessage *pMessage = session.Resolution()->CheckElementAllowed(&key, nullptr);
            ASSERT_NE(pMessage, nullptr);
            EXPECT_EQ(pMessage->GetNumber(), c.dwNumber) << Narrow(c.pszName);
            // Text and level are compared as well as the number, since a message rebuilt from
            // memory could keep its number and lose the rest.
            const std::string text = Narrow(pMessage->GetText()) + '|' + std::to_string(pMessage->GetLevel());
            if (nRound == 0)
                first.push_back(text);
            else
                EXPECT_EQ(text, first[i]) << Narrow(c.pszName);
            pMessage->Release();
        }
}

TEST_F(NameResolutionTest, PathsAreAnalysedIntoOneChosenListOrOneMessage)
{
    HostEntry(u"Trace", VMCOMPILE_RECORD_FUNCTION, 0, kFunctionBare);
    Local(u"Texte", -1, -1, 4128);
    // One row is one analysis: the mode, the two options, the flags, the tree, then the list and
    // the messages expected. A null tree does not occur, so each row does reach the analysis.
    struct Row {
        const char *pszCase;
        DWORD dwMode;
        BOOL bA, bB;
        DWORD dwFlags;
        CNod *pNode;
        std::string chosen;
        std::vector<DWORD> reported;
    };
    // Rows are best read in pairs. The member of a text local gives 549, and the same path with
    // flag 4 gives none, the message being kept from the report. "Objet" is refused with 1057 in
    // mode 0, accepted as 68 with flag 1, and is 115 in watch mode.
    const std::vector<Row> rows = {
        {"a local", 0, FALSE, FALSE, 0, Path(Name(u"Texte"), End()), "8:Texte*", {}},
        {"x.y with x unknown", 0, FALSE, FALSE, 0, Path(Name(u"x"), Link(303, m_Tree.Token(264, 14, u"y"), End())), "77:x.y*", {}},
        {"a member of a type-4128 local", 0, FALSE, FALSE, 0, Path(Name(u"Texte"), Link(303, m_Tree.Token(264, 14, u"y"), End())),
         "<none>", {549}},
        {"x[1]", 0, FALSE, FALSE, 0, Path(Name(u"x"), Link(273, Arguments(1), End())), "77:x 54:*", {}},
        {"f(1) with f unknown", 0, FALSE, TRUE, 0, Path(Name(u"f"), Link(271, Arguments(1), End())), "79:f*", {}},
        {"a host function with untyped arguments no syntax takes", 0, FALSE, FALSE, 0,
         Path(Name(u"Trace"), Link(271, Arguments(2), End())), "14:Trace*", {843}},
        {"f(x) in mode 3 ends at f", SESSION_MODE_WATCH3, FALSE, FALSE, 0,
         Path(Name(u"f"), Link(271, Arguments(1), End())), "77:f*", {}},
        {"objet in mode 0", 0, FALSE, FALSE, 0, m_Tree.Node(m_Tree.Token(306, 14)), "<none>", {1057}},
        {"objet with option bit 0", 0, FALSE, FALSE, 1, m_Tree.Node(m_Tree.Token(306, 14)), "68:*", {}},
        {"objet in watch mode 1", SESSION_MODE_WATCH, FALSE, FALSE, 0, m_Tree.Node(m_Tree.Token(306, 14)), "115:*",
         {}},
        {"a special source of 509", 0, FALSE, FALSE, 0, m_Tree.Node(m_Tree.Token(414, 14), m_Tree.Token(509, 14)),
         "<none>", {555}},
        {"errors handed back", 0, FALSE, FALSE, 4, Path(Name(u"Texte"), Link(303, m_Tree.Token(264, 14, u"y"), End())), "<none>", {}},
        {"items after a text local", 0, FALSE, FALSE, 0, Path(Name(u"Texte"), Link(285, m_Tree.Token(264, 14, u"Nom"), End())),
         "8:Texte 84: 85:Nom*", {}},
        {"unknown routine before a member", 0, FALSE, TRUE, 0,
         Path(Name(u"g"), Link(285, m_Tree.Token(264, 14, u"Nom"), End())), "77:g 84: 85:Nom*", {}},
    };
    for (const Row &r : rows) {
        m_pFactory->Clear();
        // A session for each row, because the mode is fixed when it is attached and because names
        // such as "x" and "f" recur under different options.
        CXDynamicCompileSession session(&m_Context, nullptr);
        Start(&session, r.dwMode);
        CXPathComponentList *pChosen = AnalyseExpression(&session, r.pNode, r.bA, r.bB, r.dwFlags, nullptr, nullptr);
        EXPECT_EQ(Describe(pChosen), r.chosen) << r.pszCase;
        EXPECT_EQ(Numbers(), r.reported) << r.pszCase;
        if (pChosen)
            pChosen->Release();
        /* A call or an index evaluates its arguments (names among them: the expression typing
         * decides about those); nothing else fails the unit. */
        const bool bNameArgument = std::string(r.pszCase) == "f(1) with f unknown" || std::string(r.pszCase) == "x[1]";
        if (!bNameArgument) {
            EXPECT_FALSE(session.bUnitFailed()) << r.pszCase;
        }
    }
}

TEST_F(NameResolutionTest, ItemStepsByTheKindOfTheCurrentStep)
{
    CXDynamicCompileSession session(&m_Context, nullptr);
    Start(&session);
    const CXTypeDesc t35 = {35, 0}, t36 = {36, 0}, t4128 = {4128, 0}, t8 = {8, 0};
    // The symbols live on the stack and are never entered in the name table: the steps point at
    // them directly, so the kind and the type of the current step are all that decides.
    CXVariableSymbol v35(u"a", &t35, 0), v36(u"b", &t36, 0), v4128(u"c", &t4128, 0), v8(u"d", &t8, 0);
    // Depending on the current step, items are added in one of four ways: through an inserted step
    // 84, directly, by first changing the current step's kind (88 to 89, 85 to 87), or not at all,
    // with the candidate dropped and a message left. For a local, its type decides between these.
    const struct {
        int nKind;
        void *pTarget;
        std::string after; /* the candidate afterwards, "<none>" when dropped */
        DWORD dwMessage;   /* the result's message, 0 none */
    } kCases[] = {
        {77, nullptr, "77:s 84: 85:Nom*", 0},
        {69, nullptr, "69:s 85:Nom*", 0},
        {88, nullptr, "89:s 85:Nom*", 0},
        {85, nullptr, "87:s 85:Nom*", 0},
        {71, nullptr, "<none>", 1005},
        {8, &v4128, "8:s 84: 85:Nom*", 0},
        {8, &v35, "<none>", 539},
        {8, &v36, "<none>", 540},
        {8, &v8, "<none>", 506},
        {13, nullptr, "<none>", 506},
    };
    const CLeaf *pItem = m_Tree.Leaf(264, 14, u"Nom");
    const CLeaf *pElement = m_Tree.Leaf(285, 14);
    for (const auto &c : kCases) {
        CXResolutionResult result;
        CXPathComponentList *pList = result.NewCandidate();
        pList->AppendComponent(c.nKind, u"s", c.pTarget);
        // Called on the bare result, with no BeginCycle and EndCycle around it as the single
        // resolvers elsewhere need.
        AnalyseCallItems(&session, &result, pItem, pElement);
        EXPECT_EQ(result.CandidateCount() ? Describe(result.Candidate(0)) : "<none>", c.after) << c.nKind;
        // When the candidate is dropped its message is left on the result, since there is no list
        // any more to attach it to.
        EXPECT_EQ(result.pPendingError ? result.pPendingError->GetNumber() : 0u, c.dwMessage) << c.nKind;
    }
}

namespace {

/* A session whose name lookups are scripted: a plain name is a named constant followed by a
 * member step, current on the constant; a qualified name fails in mode 2. */
class CXScriptedSession : public CXDynamicCompileSession {
public:
    using CXDynamicCompileSession::CXDynamicCompileSession;
    int ResolveName(void *pResult, CXIdentifierKey *, const void *, DWORD) override
    {
        CXPathComponentList *pList = static_cast<CXResolutionResult *>(pResult)->NewCandidate();
        pList->AppendComponent(5, u"K", nullptr);
        pList->AppendComponent(48, u"m", nullptr);
        // Appending makes the new step the current one, so the position is put back to the
        // constant by hand. This is the state the choice has to correct.
        pList->nCurrent = 0;
        return 0;
    }
    int ResolveQualifiedName(void *pResult, CXIdentifierKey *, DWORD dwMode, const void *) override
    {
        // Records each request in order, so the test can see that a second one was made and with
        // which mode.
        modes.push_back(dwMode);
        CXPathComponentList *pList = static_cast<CXResolutionResult *>(pResult)->NewCandidate();
        pList->AppendComponent(dwMode == 2 ? 50 : 49, u"M", nullptr);
        if (dwMode == 2) {
            IXCompileMessage *pMessage = NewAnalysisMessage(this, 504, nullptr, u"M");
            // The list takes a reference of its own to the message; the one from its creation is
            // given back just below. Releasing without attaching, or attaching without releasing,
            // would upset the count.
            AddPendingItem(pList, pMessage);
            if (pMessage)
                pMessage->Release();
        }
        return 0;
    }
    std::vector<DWORD> modes;
};

} // namespace

TEST_F(NameResolutionTest, AChosenConstantPointsAtItsLastStepAndAFailingDoubleQualifierIsAskedAgain)
{
    CXScriptedSession session(&m_Context, nullptr);
    Start(&session, SESSION_MODE_WATCH);
    CXPathComponentList *pChosen = AnalyseExpression(&session, Path(Name(u"K"), End()), FALSE, FALSE, 0, nullptr,
                                                     nullptr);
    ASSERT_NE(pChosen, nullptr);
    // The lookup left the list current on "K"; after the choice the mark stands on the last step.
    // Without this move a user of the list would work on the constant instead of its member.
    EXPECT_EQ(Describe(pChosen), "5:K 48:m*");
    pChosen->Release();

    CXResolutionResult result;
    // Built by hand from kind 266, an empty left side and the member's name, which is the form in
    // which a qualified name reaches the analysis.
    CNod *pQualified = m_Tree.Node(m_Tree.Token(266, 14), m_Tree.Node(), m_Tree.Token(264, 14, u"M"));
    AnalyseNameNode(&session, pQualified, &result, 0);
    // Mode 2 is asked first and fails with 504, then mode 1. The failed candidate and its message
    // are gone afterwards: the result holds the 49 step alone.
    EXPECT_EQ(session.modes, (std::vector<DWORD>{2, 1}));
    EXPECT_EQ(DescribeAll(result), std::vector<std::string>{"49:M*"});
}

TEST_F(NameResolutionTest, AClassTakesNoItemsAndItsMessageCarriesTheDisplayFlags)
{
    // The plain test session is used because its messages are recorded objects, whose flags can be
    // read; the cast below depends on that.
    CXTestSession session;
    CXResolutionResult result;
    result.NewCandidate()->AppendComponent(PC_HOST_CLASS, u"Client", nullptr);
    AnalyseCallItems(&session, &result, m_Tree.Leaf(264, 14, u"Nom"), m_Tree.Leaf(285, 14));
    EXPECT_EQ(result.CandidateCount(), 0);
    auto *pMessage = static_cast<CXRecordedMessage *>(result.pPendingError);
    ASSERT_NE(pMessage, nullptr);
    EXPECT_EQ(pMessage->m_dwNumber, 1005u);
    // The two display flags are set on the message by the analysis itself, so they are checked on
    // the recorded message and not on any printed text.
    EXPECT_EQ(pMessage->m_adwFlags[0], 2u);
    EXPECT_EQ(pMessage->m_adwFlags[1], 1u);
}

TEST_F(NameResolutionTest, PropertyStepsTakeTheirTypesAndNamesFromTheProperty)
{
    const STHostPropertyDesc value = {23, TRUE, FALSE, {0x7F, 0}, 31, nullptr, 0};
    // Described for platform 2 alone, the platform the fixture's target is set to.
    ASSERT_TRUE(m_Host.AddProperty(u"Hauteur", 2, &value));
    auto *pTable = static_cast<IXHostPropertyTable *>(
        static_cast<IXCompileHost *>(m_Host.Object(VMCOMPILE_OBJECT_HOST))->GetSubInterface(HOST_SUB_PROPERTY_TABLE));
    ASSERT_NE(pTable, nullptr);
    IXHostProperty *pProperty = pTable->FindProperty(u"Hauteur");
    ASSERT_NE(pProperty, nullptr);

    /* A late-bound property step (kind 40) is typed only when the property says so and every
     * entry of its value table holds one type. */
    const STHostValueEntry same[] = {{0, 8}, {3, 8}, {8, 8}}, mixed[] = {{0, 8}, {3, 16}};
    const struct {
        const char *pszCase;
        const STHostValueEntry *pEntries;
        DWORD nEntries;
        BOOL bTyped;
        WORD wExpected;
    } kCases[] = {
        {"one type", same, 3, TRUE, 8},
        {"a later entry differs", mixed, 2, TRUE, 50},
        {"untyped", same, 3, FALSE, 50},
        {"an empty table", nullptr, 0, TRUE, 50},
    };
    // Made directly, not as a candidate of a result, so the test holds the one reference and
    // releases the list itself. The same list serves all the rows while the property's table is
    // exchanged under it.
    CXPathComponentList *pList = CXPathComponentList::New(FALSE, FALSE, FALSE);
    pList->AppendComponent(PC_LATE_BOUND, u"x", nullptr);
    // The name is written "height", in lower case, on a property called "Hauteur": the later
    // checks on the emitted name depend on this spelling.
    pList->AppendComponent(PC_LATE_PROPERTY, u"height", pProperty);
    for (const auto &c : kCases) {
        const STVmPropertyTable table = {{u"Hauteur", u"Height", nullptr}, c.pEntries, c.nEntries, c.bTyped, FALSE};
        ASSERT_TRUE(m_Host.SetPropertyTable(u"Hauteur", &table));
        // The two ways to ask for a type must agree: the bare code and the filled descriptor.
        // Where the type is not certain, both give 50, the undetermined one.
        EXPECT_EQ(ComponentTypeCode(pList, 1, FALSE), c.wExpected) << c.pszCase;
        CXTypeDesc desc = {0, 0};
        ComponentTypeDescriptor(pList, 1, &desc, FALSE);
        EXPECT_EQ(desc.wKind, c.wExpected) << c.pszCase;
    }
    STVmCompileHostRecord record{};
    // The host keeps the last question it was asked about a type, which here is that of the last
    // row: step 1, and the step's kind less 2.
    m_Host.GetHostRecord(&record);
    EXPECT_EQ(record.anLastTypeQuestion[0], 1) << "the step's index";
    EXPECT_EQ(record.anLastTypeQuestion[1], PC_LATE_PROPERTY - 2);

    /* Its emitted name comes from the property's three columns: the written form's column,
     * or the asked column's name when that one matches too. */
    EXPECT_EQ(std::u16string(ItemElementName(pList, 0)), u"Height");
    EXPECT_EQ(std::u16string(ItemElementName(pList, 2)), u"Height");
    // Replaces the three names by one that "height" cannot match, to reach the case where no
    // column decides.
    STVmPropertyTable none = {{u"Largeur", nullptr, nullptr}, nullptr, 0, FALSE, FALSE};
    ASSERT_TRUE(m_Host.SetPropertyTable(u"Hauteur", &none));
    EXPECT_EQ(std::u16string(ItemElementName(pList, 0)), u"height") << "no column matches: the step's own name";
    // The property is the host's object and no reference was taken for the step, so the pointer is
    // removed before the list goes.
    pList->Current()->pTarget = nullptr;
    pList->Release();

    /* A property step (kind 39) has its descriptor's type; its code stays the undetermined one. */
    CXPathComponentList *pProperty39 = CXPathComponentList::New(FALSE, FALSE, FALSE);
    // The step holds an untyped, non-constant pointer, hence the cast; the descriptor asked for is
    // that of platform 2.
    pProperty39->AppendComponent(PC_PROPERTY, u"Hauteur", const_cast<STHostPropertyDesc *>(pProperty->GetDescriptor(2, 0)));
    CXTypeDesc desc = {0, 0};
    ComponentTypeDescriptor(pProperty39, 0, &desc, FALSE);
    // 31 is the type given in the property's own descriptor above. The code stays at 50 all the
    // same, so a caller who needs this type has to ask for the descriptor.
    EXPECT_EQ(desc.wKind, 31);
    EXPECT_EQ(ComponentTypeCode(pProperty39, 0, FALSE), 50);
    pProperty39->Current()->pTarget = nullptr;
    pProperty39->Release();
}

TEST_F(NameResolutionTest, TheClauseTargetValueIsThePlatformMaskOfTheScope)
{
    CXVariableSymbol *pLocal = Local(u"Plat", 10, 20);
    // Set after the symbol has been entered, which works because the table refers to the symbol
    // and holds no copy of its mask.
    pLocal->dwPlatformMask = 4;
    // Target value 0 means no restriction, so any mask passes. The last row shows that one bit in
    // common is not enough: 6 contains the local's 4, but also a 2 that the local was not declared
    // for.
    const struct {
        DWORD dwTargetValue;
        std::vector<std::string> expected;
        std::vector<DWORD> reported;
    } kCases[] = {
        {0, {"8:Plat*"}, {}},
        {4, {"8:Plat*"}, {}},
        {6, {}, {318}}, /* declared for platform 4 only: out of scope in a clause for 6 */
    };
    for (const auto &c : kCases) {
        m_pFactory->Clear();
        // Written to the context before the session is made and attached, so the whole row runs
        // under it. A new session for each row also keeps a cached "Plat" from answering for
        // another target.
        m_Context.m_dwConditionalTag = c.dwTargetValue;
        CXDynamicCompileSession session(&m_Context, nullptr);
        Start(&session);
        EXPECT_EQ(Resolve(session, u"Plat"), c.expected) << c.dwTargetValue;
        EXPECT_EQ(Numbers(), c.reported) << c.dwTargetValue;
    }
    // Put back to no restriction once the rows are done.
    m_Context.m_dwConditionalTag = 0;
}

TEST_F(NameResolutionTest, TheUnitsOfTheLastCompilationAreReleasedWhenTheNextOneStarts)
{
    CXCompiledUnit *pGone = new CXCompiledUnit(u"Adresse");
    CXCompiledUnit *pKept = new CXCompiledUnit(u"Commande");
    for (CXCompiledUnit *p : {pGone, pKept}) {
        // A new unit starts without references. This one stands for the unit list's own, which is
        // the reference given up when the list is emptied.
        p->AddRef();
        ASSERT_TRUE(m_Context.m_aUnits.AppendPtr(p));
    }
    pKept->AddRef(); /* held by a descriptor elsewhere */
    CXIdentifierKey key(u"adresse");
    // The key is in lower case and finds "Adresse", so units too are found whatever the case of
    // the name.
    EXPECT_EQ(FindUnitByName(&m_Context.m_aUnits, &key), pGone);

    CXDynamicCompileSession session(&m_Context, nullptr);
    session.ResetContextForUnit(); /* the first step of a unit's compilation (ASan sees the first go) */
    EXPECT_EQ(m_Context.m_aUnits.GetCount(), 0);
    EXPECT_EQ(FindUnitByName(&m_Context.m_aUnits, &key), nullptr);
    // One of the two references has gone with the list, and the other still keeps the unit alive.
    // The first unit must not be touched any more: its only reference was the list's.
    EXPECT_EQ(pKept->m_nRefCount, 1u);
    // Gives up the last reference, the one taken to stand for the other holder.
    pKept->ReleaseRef();
}

TEST_F(NameResolutionTest, ArgumentsAfterANameOrARoutineValueMakeItsCall)
{
    CXTestSession session;
    const CXTypeDesc routine = {61, 0}, integer = {8, 0};
    CXVariableSymbol vRoutine(u"r", &routine, 0), vInteger(u"n", &integer, 0);
    // A step that is already a name is turned into its call by changing its kind in place, as 77
    // to 81. A value of routine type keeps its step and gets a call step 160 behind it. A local of
    // type 8 or an element is taken by neither.
    const struct {
        int nKind;
        void *pTarget;
        BOOL bWrite;
        std::string after; /* "<none>" when no call case takes it */
        DWORD dwFlags;     /* the call step's flags */
    } kCases[] = {
        {55, nullptr, FALSE, "147:s*", 2},
        {77, nullptr, FALSE, "81:s*", 2},
        {110, nullptr, FALSE, "81:s*", 2},
        {111, nullptr, TRUE, "81:s*", 0}, /* written: no result handed back */
        {122, nullptr, FALSE, "81:s*", 2},
        {79, nullptr, FALSE, "79:s*", 2},
        {120, nullptr, FALSE, "120:s*", 2},
        {154, nullptr, FALSE, "155:s*", 1},
        {154, nullptr, TRUE, "155:s*", 0},
        {8, &vRoutine, FALSE, "8:s 160:*", 2},
        {8, &vInteger, FALSE, "<none>", 0},
        {91, nullptr, FALSE, "<none>", 0},
    };
    CXStatementTree tree;
    // A call link with one argument and nothing after it. The argument chain is child 2, the one
    // the call step is expected to point at.
    CNod *pCall = tree.Node(tree.Token(271, 14), tree.Node(tree.Token(264, 14, u"a"), tree.Node()), nullptr);
    for (const auto &c : kCases) {
        CXResolutionResult result;
        result.bOptionA = c.bWrite;
        result.NewCandidate()->AppendComponent(c.nKind, u"s", c.pTarget);
        result.BeginCycle();
        // Both resolvers run in one cycle, as the call link does not say which sort of callee it
        // follows. Candidates that neither takes are gone when the cycle ends, which is how the
        // last two rows end without one.
        ResolveNamedCall(&session, &result, pCall);
        ResolveValueCall(&session, &result, pCall);
        result.EndCycle();
        const std::string after = result.CandidateCount() ? Describe(result.Candidate(0)) : "<none>";
        EXPECT_EQ(after, c.after) << c.nKind;
        if (!result.CandidateCount())
            continue;
        const STPathComponent *pStep = result.Candidate(0)->Current();
        // The flags tell whether the call hands back a result: 2 for most reads, 1 for the kind
        // that becomes 155, and 0 when the call is written to.
        EXPECT_EQ(pStep->nFlags, c.dwFlags) << c.nKind;
        EXPECT_EQ(pStep->pOperand, pCall->pChild2) << c.nKind;
        // The targets are variables on this function's stack, so they are taken out of all the
        // steps before the result disposes of the list.
        for (int i = 0; i < result.Candidate(0)->Count(); ++i)
            result.Candidate(0)->At(i)->pTarget = nullptr;
    }
}

TEST_F(NameResolutionTest, ExtractionBoundsGiveTheirFormAndTheFirstBadBound)
{
    CXTestSession session;
    CXTreeBuilder tree;
    // The tree builder returns the literal's node and hands out its value through the pointer,
    // which is then filled. Without that second step the literal would have no type to check.
    auto integer = [&](int n) {
        CXVmValue *pValue = nullptr;
        CNod *pLiteral = tree.Literal(&pValue);
        CXVmValue::SetTypedValue(pValue, VMTYPE_INT32, n);
        return pLiteral;
    };
    auto text = [&]() {
        CXVmValue *pValue = nullptr;
        CNod *pLiteral = tree.Literal(&pValue);
        SetText(pValue, u"x");
        return pLiteral;
    };
    // These two are made once and given a name because the table compares bounds by address, and
    // the message is meant to point at one of them.
    CNod *pZero = integer(0);
    CNod *pText = text();
    // The form is a number for the pattern of bounds: under kind 357 both bounds give 5, an end
    // alone 3, a start alone 2, none 0. Kind 408 gives 1 and kind 349 gives 4. It is set even when
    // a bound is wrong.
    const struct {
        const char *pszCase;
        DWORD dwKind;
        CNod *pFirst, *pSecond;
        int nForm;
        DWORD dwMessage;
        CNod *pAt; /* where the message points */
    } kCases[] = {
        {"sur 2 length 0", 349, integer(2), pZero, 4, 532, pZero},
        {"a from 0 to 3", 357, pZero, integer(3), 5, 531, pZero},
        {"an end alone", 357, nullptr, integer(3), 3, 0, nullptr},
        {"a start alone", 357, integer(1), nullptr, 2, 0, nullptr},
        {"neither", 357, nullptr, nullptr, 0, 0, nullptr},
        {"one position", 408, integer(4), nullptr, 1, 0, nullptr},
        {"a text bound", 349, pText, pZero, 4, 516, pText}, /* a bad type hides the 532 */
    };
    for (const auto &c : kCases) {
        CNod *pNode = tree.Node(tree.Token(c.dwKind), c.pFirst, c.pSecond);
        // Starts at -1, a value no form has, so a form of 0 in the row without bounds is known to
        // have been written.
        int nForm = -1;
        CNod *pFirst = nullptr, *pSecond = nullptr;
        IXCompileMessage *pMessage = AnalyseExtractionBounds(&session, pNode, &nForm, &pFirst, &pSecond);
        EXPECT_EQ(nForm, c.nForm) << c.pszCase;
        EXPECT_EQ(pFirst, c.pFirst) << c.pszCase;
        EXPECT_EQ(pSecond, c.pSecond) << c.pszCase;
        EXPECT_EQ(pMessage ? pMessage->GetNumber() : 0u, c.dwMessage) << c.pszCase;
        if (pMessage) {
            // The message is returned and not reported: the caller decides what to do with it and
            // must release it.
            EXPECT_EQ(session.m_aReported.size(), 0u);
            pMessage->Release();
        }
        (void)c.pAt;
    }

    /* The extraction step: a text local takes it (kind 80, the form in its value), a written
     * integer cannot (514), an array keeps its candidate with 548. */
    const CXTypeDesc textType = {16, 0}, integerType = {8, 0}, arrayType = {34, 0};
    CXVariableSymbol vText(u"t", &textType, 0), vInteger(u"i", &integerType, 0), vArray(u"a", &arrayType, 0);
    // A refusal can end in two places. For the integer the candidate is dropped and 514 waits on
    // the result; for the array the candidate stays and carries 548 itself.
    const struct {
        CXVariableSymbol *pLocal;
        BOOL bWrite;
        std::string after;
        DWORD dwPending; /* the result's */
        DWORD dwAttached; /* the candidate's */
    } kSteps[] = {
        {&vText, FALSE, "8:s 80:*", 0, 0},
        {&vInteger, TRUE, "<none>", 514, 0},
        {&vArray, FALSE, "8:s*", 0, 548},
    };
    // An end without a start, thus form 3, the figure the extraction step is later expected to
    // hold.
    CNod *pBounds = tree.Node(tree.Token(357), nullptr, integer(3));
    for (const auto &c : kSteps) {
        CXResolutionResult result;
        result.bOptionA = c.bWrite;
        CXPathComponentList *pList = result.NewCandidate();
        pList->AppendComponent(8, u"s", c.pLocal); /* written: only text-like types extract */
        result.BeginCycle();
        ResolveExtractionStep(&session, &result, pBounds, tree.Leaf(274, 3));
        result.EndCycle();
        const std::string after = result.CandidateCount() ? Describe(result.Candidate(0)) : "<none>";
        // The pending message is cut from the printed list because its number is compared
        // separately, two lines below.
        EXPECT_EQ(after.substr(0, after.find(" !")), c.after) << c.after;
        EXPECT_EQ(result.pPendingError ? result.pPendingError->GetNumber() : 0u, c.dwPending) << c.after;
        if (!result.CandidateCount())
            continue;
        CXPathComponentList *pKept = result.Candidate(0);
        EXPECT_EQ(pKept->pPendingError ? pKept->pPendingError->GetNumber() : 0u, c.dwAttached) << c.after;
        if (pKept->CurrentKind() == PC_EXTRACT) {
            EXPECT_EQ(pKept->Current()->nValue, 3) << "an end alone";
        }
        // The local belongs to this test, so the step must not keep it when the list is disposed
        // of.
        pKept->At(0)->pTarget = nullptr;
    }
}

TEST_F(NameResolutionTest, IndexListsByTheKindAndTypeOfTheIndexedStep)
{
    CXTestSession session;
    CXTreeBuilder tree;
    auto integer = [&](int n) {
        CXVmValue *pValue = nullptr;
        CNod *pLiteral = tree.Literal(&pValue);
        CXVmValue::SetTypedValue(pValue, VMTYPE_INT32, n);
        return pLiteral;
    };
    // The chain is built from the last item to the first, so that the list reads in the written
    // order: {1, 9} becomes (1, (9, empty)). Built the other way, the check on the second index
    // would look at the first.
    auto indexes = [&](std::initializer_list<CNod *> items) {
        CNod *pEnd = tree.Node();
        std::vector<CNod *> a(items);
        for (auto it = a.rbegin(); it != a.rend(); ++it)
            pEnd = tree.Node(*it, pEnd);
        return pEnd;
    };
    const CXTypeDesc textType = {16, 0}, integerType = {8, 0}, undetermined = {50, 0};
    CXVariableSymbol vText(u"t", &textType, 0), vInteger(u"i", &integerType, 0), vAny(u"v", &undetermined, 0);
    // What an index does depends on the step it follows: it adds an element step (54, or 141 for
    // an integer), changes an item's kind in place from 85 to 86, or is refused. The two integer
    // rows differ in the second index alone, 6 being accepted and 9 bringing 554 on the kept list.
    const struct {
        const char *pszCase;
        int nKind;
        void *pTarget;
        CNod *pIndexes;
        std::string after;
        DWORD dwPending;
        DWORD dwAttached;
    } kCases[] = {
        {"an empty list", 8, &vText, indexes({}), "<none>", 512, 0},
        {"a text", 8, &vText, indexes({integer(1)}), "<none>", 547, 0},
        {"an integer, second index 9", 8, &vInteger, indexes({integer(1), integer(9)}), "8:s 141:*", 0, 554},
        {"an integer, second index 6", 8, &vInteger, indexes({integer(1), integer(6)}), "8:s 141:*", 0, 0},
        {"an undetermined value", 8, &vAny, indexes({integer(1), integer(2)}), "8:s 54:*", 0, 0},
        {"named items", 57, nullptr, indexes({integer(1)}), "57:s 54:*", 0, 0},
        {"an item", 85, nullptr, indexes({integer(1)}), "86:s*", 0, 0},
        {"a host function", 13, nullptr, indexes({integer(1)}), "<none>", 511, 0},
    };
    for (const auto &c : kCases) {
        CXResolutionResult result;
        CXPathComponentList *pList = result.NewCandidate();
        STPathComponent *pStep = pList->AppendComponent(c.nKind, u"s", c.pTarget);
        // The step is given a position as a real name would have, two equal lines and two columns;
        // the four words fill the step's position.
        const WORD awName[4] = {7, 7, 2, 3};
        std::memcpy(pStep->stPosition, awName, sizeof(awName));
        CNod *pLink = tree.Node(tree.Token(273), c.pIndexes);
        const int nGoOn = ResolveIndexList(&session, pLink, &result);
        // The return value says whether the path goes on: 0 when no candidate is left, 1
        // otherwise, even when the one left carries a message as in the row with 554.
        EXPECT_EQ(nGoOn, c.after == "<none>" ? 0 : 1) << c.pszCase;
        const std::string after = result.CandidateCount() ? Describe(result.Candidate(0)) : "<none>";
        EXPECT_EQ(after.substr(0, after.find(" !")), c.after) << c.pszCase;
        EXPECT_EQ(result.pPendingError ? result.pPendingError->GetNumber() : 0u, c.dwPending) << c.pszCase;
        if (!result.CandidateCount())
            continue;
        CXPathComponentList *pKept = result.Candidate(0);
        EXPECT_EQ(pKept->pPendingError ? pKept->pPendingError->GetNumber() : 0u, c.dwAttached) << c.pszCase;
        pKept->At(0)->pTarget = nullptr;
    }
}

TEST_F(NameResolutionTest, AHostPropertyIsTakenByFamilyOrLateBound)
{
    static const WORD kValueFamilies[] = {6};
    static const WORD kFixedCodes[] = {1};
    // One property with two descriptions, for entries 2 and 3. The first serves values of the type
    // family listed, the second belongs to a fixed family of steps, so the kind of the current
    // step decides which applies.
    const STHostPropertyDesc value = {23, TRUE, FALSE, {0, 0}, 8, kValueFamilies, 1};
    const STHostPropertyDesc fixed = {30, TRUE, FALSE, {0, 0}, 16, kFixedCodes, 1};
    ASSERT_TRUE(m_Host.AddProperty(u"Hauteur", 2, &value));
    ASSERT_TRUE(m_Host.AddProperty(u"Hauteur", 3, &fixed));
    auto *pTable = static_cast<IXHostPropertyTable *>(
        static_cast<IXCompileHost *>(m_Host.Object(VMCOMPILE_OBJECT_HOST))->GetSubInterface(HOST_SUB_PROPERTY_TABLE));
    IXHostProperty *pProperty = pTable->FindProperty(u"Hauteur");
    ASSERT_NE(pProperty, nullptr);
    const CXTypeDesc integerType = {8, 0}, dateType = {24, 0};
    CXVariableSymbol vInteger(u"i", &integerType, 0), vDate(u"d", &dateType, 0);
    CXDynamicCompileSession session(&m_Context, nullptr);
    Start(&session);
    // A local's type must be among the families served: 8 is, 24 is not and gives 705. On a
    // late-bound name nothing can be checked, so the step 40 is simply added. Steps 41 and 43 use
    // the fixed family, and 43 has no description there, hence 704.
    const struct {
        const char *pszCase;
        int nKind;
        void *pTarget;
        BOOL bWrite;
        std::string after;   /* "<none>" when not taken */
        DWORD dwPending;
        DWORD dwAttached;
    } kCases[] = {
        {"an integer read", 8, &vInteger, FALSE, "8:s 39:Hauteur*", 0, 0},
        {"an integer written", 8, &vInteger, TRUE, "<none>", 701, 0},
        {"a date: a family not served", 8, &vDate, FALSE, "<none>", 705, 0},
        {"a late-bound name", 77, nullptr, FALSE, "77:s 40:Hauteur*", 0, 0},
        {"a fixed family read", 41, nullptr, FALSE, "41:s 96:Hauteur 39:Hauteur*", 0, 0},
        {"a fixed family written", 41, nullptr, TRUE, "41:s 96:Hauteur 39:Hauteur*", 0, 701},
        {"a fixed family without descriptor", 43, nullptr, FALSE, "<none>", 704, 0},
        {"a host function", 13, nullptr, FALSE, "<none>", 0, 0},
    };
    const CLeaf *pAt = m_Tree.Leaf(304, 14);
    for (const auto &c : kCases) {
        CXResolutionResult result;
        result.bOptionA = c.bWrite;
        result.NewCandidate()->AppendComponent(c.nKind, u"s", c.pTarget);
        result.BeginCycle();
        // The resolver answers whether it took the property, and the caller has to keep the
        // candidate in that case. One that is not kept is dropped by EndCycle, which is how the
        // refused rows come to have none.
        if (ResolveHostProperty(&session, result.Candidate(0), pProperty, &result, pAt))
            result.KeepCandidate(0, FALSE);
        result.EndCycle();
        const std::string after = result.CandidateCount() ? Describe(result.Candidate(0)) : "<none>";
        EXPECT_EQ(after.substr(0, after.find(" !")), c.after) << c.pszCase;
        EXPECT_EQ(result.pPendingError ? result.pPendingError->GetNumber() : 0u, c.dwPending) << c.pszCase;
        if (!result.CandidateCount())
            continue;
        CXPathComponentList *pKept = result.Candidate(0);
        // The write refused on a local waits on the result, while the same 701 in the fixed family
        // stays attached to a candidate that is kept.
        EXPECT_EQ(pKept->pPendingError ? pKept->pPendingError->GetNumber() : 0u, c.dwAttached) << c.pszCase;
        if (pKept->CurrentKind() == PC_PROPERTY) {
            // The step's target is not the property itself, so the mark is where later stages find
            // which property the step stands for.
            EXPECT_EQ(pKept->Current()->nMark, reinterpret_cast<UINT_PTR>(pProperty)) << c.pszCase;
        }
        pKept->At(0)->pTarget = nullptr;
    }
}

/* The two property messages whose second insert says what refused the property: 704 names the
 * kind of step that has no such property (its phrase, with article, in the compilation's
 * language), 836 the web product in one of whose modes the late-bound property is unknown. */
TEST_F(NameResolutionTest, PropertyMessagesCarryTheirSecondInserts)
{
    static const WORD kValueFamilies[] = {6};
    const STHostPropertyDesc value = {23, TRUE, FALSE, {0, 0}, 8, kValueFamilies, 1};
    // The two descriptions differ in their third field, and the late-bound test with class word 2
    // accepts just one of them.
    const STHostPropertyDesc other = {30, TRUE, TRUE, {0, 0}, 8, nullptr, 0};
    ASSERT_TRUE(m_Host.AddProperty(u"Hauteur", 2, &value));
    ASSERT_TRUE(m_Host.AddProperty(u"Largeur", 2, &other));
    auto *pTable = static_cast<IXHostPropertyTable *>(
        static_cast<IXCompileHost *>(m_Host.Object(VMCOMPILE_OBJECT_HOST))->GetSubInterface(HOST_SUB_PROPERTY_TABLE));
    const CLeaf *pAt = m_Tree.Leaf(304, 14);
    // Kept so that the language can be put back at the end: the column is set twice in the loop
    // below.
    const DWORD dwOwnColumn = m_Context.m_dwLanguageColumn;
    m_Target.dwModeCode = 2;
    for (DWORD dwColumn : {0u, 1u}) {
        SCOPED_TRACE(dwColumn);
        m_Context.m_dwLanguageColumn = dwColumn;
        // The expected insert is asked from the same source the message uses, so the test follows
        // the wording of each language and checks that this phrase is the one put in.
        CXWideBuffer phrase;
        ElementKindPhrase(43, 0, &phrase, FALSE, dwColumn, &m_Context);
        ASSERT_NE(phrase.Text(), nullptr);
        // An empty phrase would let the comparison pass on a message that had lost its insert.
        ASSERT_NE(phrase.Text()[0], 0);
        // Both numbers are tried in each language column. bAttached says where the message has to
        // be looked for: a refused property leaves it on the result, an accepted one that is
        // unknown in the mode on its candidate.
        const struct {
            const WCHAR *pszProperty;
            int nKind;
            DWORD dwClassWord;
            bool bAttached;
            std::string text;
        } kCases[] = {
            {u"Hauteur", 43, 0, false, "La propriété Hauteur n'existe pas pour " + kptest::Utf8(phrase.Text()) + "."},
            {u"Largeur", 77, 2, true, "L'élément Largeur n'est pas disponible dans ce mode de Nelvor."},
        };
        for (const auto &c : kCases) {
            SCOPED_TRACE(c.nKind);
            // Set before the session is made. With word 2 the late-bound property is checked
            // against the modes; with 0 it is not.
            m_Target.dwWord4 = c.dwClassWord;
            CXDynamicCompileSession session(&m_Context, nullptr);
            Start(&session);
            IXHostProperty *pProperty = pTable->FindProperty(c.pszProperty);
            ASSERT_NE(pProperty, nullptr);
            CXResolutionResult result;
            result.NewCandidate()->AppendComponent(c.nKind, u"s", nullptr);
            result.BeginCycle();
            if (ResolveHostProperty(&session, result.Candidate(0), pProperty, &result, pAt))
                result.KeepCandidate(0, FALSE);
            result.EndCycle();
            // The result's message is the default, replaced by the candidate's when the row says
            // so. If that candidate is missing the pointer becomes null and the assertion below
            // stops the test.
            IXCompileMessage *pMessage = result.pPendingError;
            if (c.bAttached)
                pMessage = result.CandidateCount() ? result.Candidate(0)->pPendingError : nullptr;
            ASSERT_NE(pMessage, nullptr);
            EXPECT_EQ(kptest::Utf8(pMessage->GetText()), c.text);
        }
    }
    m_Context.m_dwLanguageColumn = dwOwnColumn;
}

namespace {

/* A structure "Fiche" deriving from "Base" (linked at offset 16, base size 8): a field and a
 * property both named "nom", a property "secret" only readable from inside, and an inherited
 * field "herite". */
struct CXMemberUnits {
    CXMemberUnits()
    {
        // The descriptors are local, yet the units go on being used: what is added to a unit takes
        // its type at the time of the call.
        const CXTypeDesc text = {16, 0}, integer = {8, 0};
        CXIdentifierKey inherited(u"herite"), name(u"nom"), secret(u"secret");
        // Units start without references, so each gets one for this object at once. The destructor
        // gives back exactly these.
        pBase->AddRef();
        pBase->AddMember(&inherited, ACCESS_PUBLIC, 4, &integer);
        // Taken into account for members reached through a link: the inherited field's base offset
        // comes to 16 for the link plus this 8, thus 24.
        pBase->nBaseSize = 8;
        pUnit->AddRef();
        pUnit->AddMember(&name, ACCESS_PUBLIC, 0, &text);
        // The same key as the field just added. A lookup of "nom" therefore has two answers, which
        // is what makes the candidates fork.
        pUnit->AddProperty(&name, 1, 2, &text);
        // Restricts reading alone, so a write to the same property passes without the access
        // message.
        pUnit->AddProperty(&secret, 3, 4, &text)->bReadAccess = ACCESS_PRIVATE;
        pUnit->AddLink(pBase, ACCESS_PUBLIC, 16);
        type = {36, 0};
        // Gives the descriptor its unit with a reference of its own, which is why the destructor
        // releases the descriptor and not just the unit.
        CXTypeDesc::Assign(&type, pUnit);
    }
    ~CXMemberUnits()
    {
        // The descriptor's reference goes first, then the two taken in the constructor. The
        // derived unit goes before its base, since it is the one that links to the other.
        CXTypeDesc::Release(&type);
        pUnit->ReleaseRef();
        pBase->ReleaseRef();
    }
    // Both are created before the constructor's body runs, though they are written after it, so
    // the body may use them straight away.
    CXCompiledUnit *pBase = new CXCompiledUnit(u"Base");
    CXCompiledUnit *pUnit = new CXCompiledUnit(u"Fiche");
    CXTypeDesc type;
};

/* The message's position as the factory reports it, next to one made at the expected words. */
bool bSamePosition(CXCompileSession *pSession, IXCompileMessage *pMessage, DWORD dwNumber, const WORD awExpected[4])
{
    // A missing message counts as a wrong position, so a caller may pass a pending message without
    // testing it.
    if (!pMessage)
        return false;
    // The expected position goes through the same factory as the real one, so whatever the factory
    // does to the four words is done to both sides and need not be known here.
    IXCompileMessage *pExpected = NewAnalysisMessage(pSession, dwNumber, awExpected);
    STMessagePosition a{}, b{};
    pMessage->GetPosition(&a);
    pExpected->GetPosition(&b);
    pExpected->Release();
    return a.nStartLine == b.nStartLine && a.nEndLine == b.nEndLine && a.nStartColumn == b.nStartColumn &&
           a.nEndColumn == b.nEndColumn;
}

} // namespace

/* A class instance named through the program (72, 137) has the unit the program knows under the
 * element's name: its members fork as a structure's do, also behind an index; an element the
 * program knows no unit for, or a type without its element, gives none (the path then ends in
 * 504). */
TEST_F(NameResolutionTest, ElementInstancesGiveTheUnitTheProgramKnowsThemBy)
{
    CXMemberUnits units;
    const STHostElementDesc fiche = {1, 0, 'X', 0}, other = {2, 0, 'X', 0};
    ASSERT_TRUE(m_Host.AddElementDesc(u"FEN_Fiche", &fiche));
    ASSERT_TRUE(m_Host.AddElementDesc(u"FEN_Autre", &other));
    // Only one of the two elements gets a unit. The other is known to the program as an element
    // but has no members to offer.
    ASSERT_TRUE(m_Host.AddHostUnit(u"FEN_Fiche", static_cast<IXCompiledUnit *>(units.pUnit)));
    CXDynamicCompileSession session(&m_Context, nullptr);
    Start(&session);
    IXTypeStreamContext *pStream = CXTypeStreamContext::HostStreamOf(session.pHostContext);
    // The element pointers below come from the session's host stream, so without it there would be
    // nothing to put into the types.
    ASSERT_NE(pStream, nullptr);
    void *pFiche = pStream->FindElement(u"FEN_Fiche");
    void *pOther = pStream->FindElement(u"FEN_Autre");
    ASSERT_NE(pFiche, nullptr);
    ASSERT_NE(pOther, nullptr);
    const WORD awMember[4] = {14, 14, 5, 7};
    // The type reaches the resolver in two ways: through the symbol for a step of kind 8, through
    // the step's own type for the indexed one. The object step 75 is put in for the first; the
    // second changes kind from 54 to 56 instead.
    const struct {
        const char *pszCase;
        WORD wKind;
        void *pElement;
        int nStep;
        std::vector<std::string> after;
    } kCases[] = {
        {"an instance (72)", 72, pFiche, 8, {"8:v 75: 149:nom*", "8:v 75: 48:nom*"}},
        {"an instance (137)", 137, pFiche, 8, {"8:v 75: 149:nom*", "8:v 75: 48:nom*"}},
        {"an indexed instance", 72, pFiche, 54, {"56:v 149:nom*", "56:v 48:nom*"}},
        {"an element without a unit", 72, pOther, 8, {}},
        {"no element", 72, nullptr, 8, {}},
    };
    for (const auto &c : kCases) {
        // For these kinds the descriptor's second word is the element's address itself and no
        // counted payload.
        const CXTypeDesc type = {c.wKind, reinterpret_cast<UINT_PTR>(c.pElement)};
        CXVariableSymbol v(u"v", &type, 0);
        CXResolutionResult result;
        STPathComponent *pStep = result.NewCandidate()->AppendComponent(c.nStep, u"v", c.nStep == 8 ? &v : nullptr);
        if (c.nStep != 8)
            pStep->stType = type;
        CXIdentifierKey key(u"nom");
        result.BeginCycle();
        ResolveClassMember(&session, &result, &key, awMember, 0);
        result.EndCycle();
        EXPECT_EQ(DescribeAll(result), c.after) << c.pszCase;
        // An unknown unit leaves neither a candidate nor a message here; the message for that is
        // added at the end of the whole path, not by this resolver.
        EXPECT_EQ(result.pPendingError ? result.pPendingError->GetNumber() : 0u, 0u) << c.pszCase;
        // The types written into the steps hold a bare address, and the forks took it over. They
        // are emptied before the lists go, so that nothing tries to release what was not counted.
        if (c.nStep != 8 && result.CandidateCount())
            for (int i = 0; i < result.CandidateCount(); ++i)
                result.Candidate(i)->At(0)->stType = CXTypeDesc{0, 0};
        if (c.nStep != 8)
            pStep->stType = CXTypeDesc{0, 0};
    }
}

TEST_F(NameResolutionTest, ClassAndStructureMembersForkPerLookupWithTheirOffsetsAndAccess)
{
    CXMemberUnits units;
    const CXTypeDesc undetermined = {50, 0}, t32 = {32, 0}, t35 = {35, 0};
    CXVariableSymbol vFiche(u"f", &units.type, 0), vAny(u"v", &undetermined, 0), v32(u"p", &t32, 0),
        v35(u"q", &t35, 0);
    CXDynamicCompileSession session(&m_Context, nullptr);
    Start(&session);
    // Three different places, for the member, the dot and the scope operator. Since the columns
    // differ, the position of a message shows which of them it was made for.
    const WORD awMember[4] = {14, 14, 5, 7}, awDot[4] = {14, 14, 4, 4}, awScope[4] = {14, 14, 3, 4};
    enum { CLASS, STATIC };
    // With two members of one name the property's fork comes before the field's, and the choice
    // later takes the first. Messages about the member point at its name, those about the value
    // before it at the operator.
    const struct {
        const char *pszCase;
        int nKind;
        void *pTarget;
        const WCHAR *pszMember;
        int nCase, nMode;
        BOOL bWrite;
        std::vector<std::string> after;
        DWORD dwPending;
        const WORD *pawAt; /* the pending message's position */
    } kCases[] = {
        {"property and field of one name", 8, &vFiche, u"nom", CLASS, 0, FALSE,
         {"8:f 75: 149:nom*", "8:f 75: 48:nom*"}, 0, nullptr},
        {"an inherited field", 8, &vFiche, u"herite", CLASS, 0, FALSE, {"8:f 75: 48:herite*"}, 0, nullptr},
        {"a private property read", 8, &vFiche, u"secret", CLASS, 0, FALSE, {"8:f 75: 149:secret* !708"}, 0, nullptr},
        {"a private property written", 8, &vFiche, u"secret", CLASS, 0, TRUE, {"8:f 75: 149:secret*"}, 0, nullptr},
        {"an unknown member", 8, &vFiche, u"absent", CLASS, 0, FALSE, {}, 1003, awMember},
        {"an undetermined value", 8, &vAny, u"m", CLASS, 0, FALSE, {"8:v 55:m*"}, 0, nullptr},
        {"an undetermined value, qualified", 8, &vAny, u"m", CLASS, 1, FALSE, {"8:v 75: 49:m*"}, 0, nullptr},
        {"type 32", 8, &v32, u"m", CLASS, 0, FALSE, {}, 549, awDot},
        {"type 35, qualified", 8, &v35, u"m", CLASS, 1, FALSE, {}, 539, awDot},
        {"the class itself", 148, units.pUnit, u"nom", CLASS, 0, FALSE, {}, 1005, awDot},
        {"a class's unknown member", 148, units.pUnit, u"absent", STATIC, 1, FALSE, {}, 1003, awMember},
        {"a class's member", 148, units.pUnit, u"nom", STATIC, 1, FALSE, {"148:s 149:nom*", "148:s 48:nom*"}, 0,
         nullptr},
        {"a structure value, scope operator", 8, &vFiche, u"nom", STATIC, 1, FALSE, {}, 540, awScope},
    };
    for (const auto &c : kCases) {
        CXResolutionResult result;
        result.bOptionA = c.bWrite;
        // For kind 8 the step takes its symbol's own name, which the expectations then show. A
        // class step holds the unit as a type payload: the pointer is converted to that base
        // before it loses its type, as converting it directly could give another address.
        result.NewCandidate()->AppendComponent(c.nKind, c.nKind == 8 ? static_cast<CXSymbol *>(c.pTarget)->pszName : u"s",
                                               c.nKind == 148 ? static_cast<void *>(static_cast<CXTypePayload *>(units.pUnit))
                                                              : c.pTarget);
        CXIdentifierKey key(c.pszMember);
        result.BeginCycle();
        // The two resolvers differ in one argument: the static form also takes the operator's
        // position, to place the messages that concern the value in front of it.
        if (c.nCase == CLASS)
            ResolveClassMember(&session, &result, &key, awMember, c.nMode);
        else
            ResolveStaticMember(&session, &result, &key, awScope, awMember, c.nMode);
        result.EndCycle();
        EXPECT_EQ(DescribeAll(result), c.after) << c.pszCase;
        EXPECT_EQ(result.pPendingError ? result.pPendingError->GetNumber() : 0u, c.dwPending) << c.pszCase;
        // Checked just for the rows that name a place; the others either have no message or attach
        // it to the candidate.
        if (c.pawAt) {
            EXPECT_TRUE(bSamePosition(&session, result.pPendingError, c.dwPending, c.pawAt)) << c.pszCase;
        }
        if (std::string(c.pszCase) == "an inherited field") {
            // Of the candidate's data only this offset tells an inherited field from one of the
            // class's own; the printed list looks the same for both.
            EXPECT_EQ(result.Candidate(0)->Current()->nOffsetBase, 16u + 8u); /* its unit inside, plus the base size */
        }
        if (std::string(c.pszCase) == "property and field of one name") {
            EXPECT_EQ(result.Candidate(0)->Current()->pOperand, units.pUnit);
        }
    }

    /* Nested units: reachable, not reachable, reachable only from inside. */
    const struct {
        BYTE bKindByte;
        int nKind;
        DWORD dwPending;
    } kReferences[] = {{2, 72, 0}, {32, 0, 1029}, {32 | 8, 0, 1030}};
    for (const auto &r : kReferences) {
        CXResolutionResult result;
        CXPathComponentList *pList = result.NewCandidate();
        EXPECT_EQ(AppendUnitReference(&session, &result, pList, 1, TRUE, units.pBase, r.bKindByte, awMember), r.nKind);
        EXPECT_EQ(result.pPendingError ? result.pPendingError->GetNumber() : 0u, r.dwPending);
        if (r.nKind) {
            EXPECT_EQ(Describe(pList), "72:Base*");
        }
    }

    /* Whole paths: the private property fails the path when it is the one chosen. */
    {
        // Entered in the name table this time, since the paths below begin with the name and not
        // with a ready-made step.
        auto *pLocal = new CXVariableSymbol(u"fiche", &units.type, 0);
        CXIdentifierKey key(u"fiche");
        ASSERT_TRUE(AddSymbolEntry(&m_Context, pLocal, SYMBOL_KIND_VARIABLE, &key));
    }
    // "secret" shows that a refused access does not unmake the choice: the list is still returned
    // and its 708 reported. For "nom" the property is chosen over the field of the same name,
    // without a message.
    for (const auto &[pszMember, chosen, reported] :
         std::vector<std::tuple<const WCHAR *, std::string, std::vector<DWORD>>>{
             {u"secret", "8:fiche 75: 149:secret*", {708}},
             {u"nom", "8:fiche 75: 149:nom*", {}},
         }) {
        m_pFactory->Clear();
        CNod *pPath = Path(Name(u"fiche"), Link(303, m_Tree.Token(264, 14, pszMember), End()));
        CXPathComponentList *pChosen = AnalyseExpression(&session, pPath, FALSE, FALSE, 0, nullptr, nullptr);
        EXPECT_EQ(Describe(pChosen), chosen);
        EXPECT_EQ(Numbers(), reported);
        if (pChosen)
            pChosen->Release();
    }
}

TEST_F(NameResolutionTest, HostNamesAfterADotAndLateBoundMembers)
{
    HostEntry(u"Trace", VMCOMPILE_RECORD_FUNCTION, 0, kFunctionBare);
    HostEntry(u"Espace", 0, HOST_NAMESPACE_ELEMENT, kElement);
    // The dotted name is an entry of its own. The element is found under the joined text, not by
    // looking for "Champ" within "Espace".
    HostEntry(u"Espace.Champ", VMCOMPILE_RECORD_ELEMENT, 0, kElement);
    /* A member written in columns 8 to 12. */
    auto member = [&](const WCHAR *pszText) {
        // The builder gives no useful columns to this leaf, so they are written by hand; the
        // joined position checked below needs an end to reach.
        CNod *p = m_Tree.Token(264, 14, pszText);
        p->pLeaf->wFirstColumn = 8;
        p->pLeaf->wLastColumn = 12;
        return p;
    };
    // Both modes must give the same answers here, so the expectations stand once for the two. The
    // paths are rebuilt for each mode in the fixture's tree.
    for (DWORD dwMode : {DWORD(SESSION_MODE_PROCEDURE), DWORD(SESSION_MODE_WATCH)}) {
        // An unknown name followed by members is joined into one late-bound name as far as the
        // members go: "x.y.z" is one step, not three. The first two rows show that a known host
        // name ends in its own kind instead, the prefix having left no step behind.
        const struct {
            const char *pszCase;
            CNod *pPath;
            std::string chosen;
        } kPaths[] = {
            {"VR and a host function", Path(Name(u"VR"), Link(303, m_Tree.Token(264, 14, u"Trace"), End())), "13:Trace*"},
            {"a dotted element name", Path(Name(u"Espace"), Link(303, member(u"Champ"), End())),
             "91:Espace.Champ*"},
            {"x.y with x unknown", Path(Name(u"x"), Link(303, m_Tree.Token(264, 14, u"y"), End())), "77:x.y*"},
            {"x.y.z with x unknown",
             Path(Name(u"x"), Link(303, m_Tree.Token(264, 14, u"y"), Link(303, m_Tree.Token(264, 14, u"z"), End()))),
             "77:x.y.z*"},
        };
        for (const auto &p : kPaths) {
            m_pFactory->Clear();
            CXDynamicCompileSession session(&m_Context, nullptr);
            Start(&session, dwMode);
            CXPathComponentList *pChosen = AnalyseExpression(&session, p.pPath, FALSE, FALSE, 0, nullptr, nullptr);
            EXPECT_EQ(Describe(pChosen), p.chosen) << p.pszCase;
            EXPECT_EQ(Numbers(), std::vector<DWORD>{}) << p.pszCase;
            if (pChosen && std::string(p.pszCase) == "a dotted element name") {
                /* The joined name spans the namespace and the member. */
                const STPathComponent *pStep = pChosen->Current();
                // The first column comes from "Espace" and the last from the member's 12, so a
                // message about the joined name covers all of it.
                EXPECT_EQ(pStep->stPosition[2], 1);
                EXPECT_EQ(pStep->stPosition[3], 12);
                EXPECT_NE(pStep->nMark, 0u);
            }
            if (pChosen)
                pChosen->Release();
        }
    }
}

TEST_F(NameResolutionTest, IndexesByArrayClassAssociativeAndObjectTypes)
{
    CXTestSession session;
    CXTreeBuilder tree;
    auto integer = [&](int n) {
        CXVmValue *pValue = nullptr;
        CNod *pLiteral = tree.Literal(&pValue);
        CXVmValue::SetTypedValue(pValue, VMTYPE_INT32, n);
        return pLiteral;
    };
    auto link = [&](std::initializer_list<CNod *> items) {
        CNod *pEnd = tree.Node();
        std::vector<CNod *> a(items);
        for (auto it = a.rbegin(); it != a.rend(); ++it)
            pEnd = tree.Node(*it, pEnd);
        return tree.Node(tree.Token(273), pEnd);
    };
    const CXTypeDesc integerType = {8, 0}, textType = {16, 0};
    // A two-dimensional array of integers. The types are made with new and owned through their
    // descriptors from the Assign calls on, hence the releases at the end of the test.
    auto *pArray = new CXArrayTypeInfo();
    pArray->SetElementType(&integerType);
    pArray->nDimensions = 2;
    CXTypeDesc arrayType = {34, 0};
    CXTypeDesc::Assign(&arrayType, pArray);
    auto *pAssociative = new CXAssociativeTypeInfo();
    CXTypeDesc::Copy(&pAssociative->ElementType, &textType);
    CXTypeDesc associativeType = {62, 0};
    CXTypeDesc::Assign(&associativeType, pAssociative);
    CXMemberUnits units;
    CXTypeDesc classType = {111, 0};
    CXTypeDesc::Assign(&classType, units.pUnit);
    const CXTypeDesc objectType = {136, 0};
    CXVariableSymbol vArray(u"a", &arrayType, 0), vAssociative(u"h", &associativeType, 0), vClass(u"c", &classType, 0),
        vObject(u"o", &objectType, 0);

    /* Two brackets after a two-dimensional array: the first indexes it, the second adds its
     * indexes to the element, {list, 2}, typed by the element type. */
    {
        CXResolutionResult result;
        result.NewCandidate()->AppendComponent(8, u"a", &vArray);
        // Two separate links, as "a[1][2]" is written, not one link with two indexes. Both results
        // of parsing must lead to an element of the same array.
        CNod *pFirst = link({integer(1)}), *pSecond = link({integer(2)});
        ASSERT_EQ(ResolveIndexList(&session, pFirst, &result), 1);
        EXPECT_EQ(Describe(result.Candidate(0)), "8:a 54:*");
        // The number of dimensions is noted on the step, which lets the second bracket know that
        // it still belongs to this array.
        EXPECT_EQ(result.Candidate(0)->Current()->nFlags, 2u); /* the dimensions */
        ASSERT_EQ(ResolveIndexList(&session, pSecond, &result), 1);
        ASSERT_EQ(result.CandidateCount(), 1);
        const STPathComponent *pStep = result.Candidate(0)->Current();
        // Unchanged after the second bracket: its indexes are added to the step already there and
        // no further step appears.
        EXPECT_EQ(Describe(result.Candidate(0)), "8:a 54:*");
        ASSERT_NE(pStep->pPairs, nullptr);
        ASSERT_EQ(pStep->pPairs->GetCount(), 1);
        const auto *pPair = static_cast<const STComponentPair *>(pStep->pPairs->PtrAt(0));
        EXPECT_EQ(pPair->dwValue, 2u);
        // The pair refers to the list of the second link, not to a copy, so the tree has to live
        // as long as the step does.
        EXPECT_EQ(pPair->p, pSecond->pChild2);
        EXPECT_EQ(pStep->stType.wKind, 8);
    }
    // Each kind of target has its own index step: 181 for an associative array, typed by its
    // element type with mark 17, 54 for a class, 177 for an object. A pending call keeps its step
    // and counts the index in its value.
    const struct {
        const char *pszCase;
        int nKind;
        void *pTarget;
        std::string after;
        WORD wType;     /* the new step's */
        UINT_PTR nMark;
    } kCases[] = {
        {"an associative array", 8, &vAssociative, "8:s 181:*", 16, 17},
        {"a class's default indexer", 8, &vClass, "8:s 54:*", 50, 0},
        {"an object", 8, &vObject, "8:s 177:*", 50, 0},
        {"a pending call", 122, nullptr, "122:s*", 50, 0},
    };
    for (const auto &c : kCases) {
        CXResolutionResult result;
        result.NewCandidate()->AppendComponent(c.nKind, u"s", c.pTarget);
        EXPECT_EQ(ResolveIndexList(&session, link({integer(3)}), &result), 1) << c.pszCase;
        ASSERT_EQ(result.CandidateCount(), 1) << c.pszCase;
        EXPECT_EQ(Describe(result.Candidate(0)), c.after) << c.pszCase;
        const STPathComponent *pStep = result.Candidate(0)->Current();
        EXPECT_EQ(pStep->stType.wKind, c.wType) << c.pszCase;
        EXPECT_EQ(pStep->nMark, c.nMark) << c.pszCase;
        if (c.nKind == 122) {
            EXPECT_EQ(pStep->nValue, 1) << "one index";
        }
    }
    /* A dynamic array is indexed once it has dimensions; without them no case takes it. */
    for (DWORD nDimensions : {0u, 1u}) {
        auto *pDynamic = new CXArrayTypeInfo();
        pDynamic->SetElementType(&textType);
        pDynamic->nDimensions = nDimensions;
        CXTypeDesc dynamicType = {4130, 0};
        CXTypeDesc::Assign(&dynamicType, pDynamic);
        CXVariableSymbol vDynamic(u"d", &dynamicType, 0);
        CXResolutionResult result;
        result.NewCandidate()->AppendComponent(8, u"d", &vDynamic);
        EXPECT_EQ(ResolveIndexList(&session, link({integer(1)}), &result), int(nDimensions)) << nDimensions;
        if (nDimensions) {
            EXPECT_EQ(Describe(result.Candidate(0)), "8:d 54:*");
            EXPECT_EQ(result.Candidate(0)->Current()->stType.wKind, 16);
        } else {
            EXPECT_EQ(result.pPendingError ? result.pPendingError->GetNumber() : 0u, 511u);
        }
        // The result is emptied before the type is released, because its step was typed from the
        // array and should not outlive it.
        result.Clear();
        CXTypeDesc::Release(&dynamicType);
    }
    /* A property after a value table takes one index through a step inserted before it. */
    {
        CXResolutionResult result;
        CXPathComponentList *pList = result.NewCandidate();
        // The current step is the property, and the table comes before it. The index concerns the
        // table, so step 27 has to go between the two and the property stays current.
        pList->AppendComponent(26, u"t", nullptr);
        pList->AppendComponent(PC_PROPERTY, u"p", nullptr);
        EXPECT_EQ(ResolveIndexList(&session, link({integer(1)}), &result), 1);
        EXPECT_EQ(Describe(result.Candidate(0)), "26:t 27:p 39:p*");
    }
    /* A class whose instances are called by name: an object step and the call on the class. */
    {
        // Changes the unit that vClass shares, so this block comes last: the class rows above were
        // meant to see the unit without the flag.
        units.pUnit->nUnitFlags |= HOST_UNIT_CALLED_BY_NAME;
        CXStatementTree calls;
        CNod *pCall = calls.Node(calls.Token(271, 14), calls.Node(calls.Token(264, 14, u"a"), calls.Node()), nullptr);
        CXResolutionResult result;
        result.NewCandidate()->AppendComponent(8, u"c", &vClass);
        result.BeginCycle();
        ResolveValueCall(&session, &result, pCall);
        result.EndCycle();
        ASSERT_EQ(result.CandidateCount(), 1);
        EXPECT_EQ(Describe(result.Candidate(0)), "8:c 75: 158:*");
        // The call step points at the class, through its payload base; this is the same address
        // that the class's type descriptor holds.
        EXPECT_EQ(result.Candidate(0)->Current()->pTarget, static_cast<CXTypePayload *>(units.pUnit));
    }
    CXTypeDesc::Release(&arrayType);
    CXTypeDesc::Release(&associativeType);
    CXTypeDesc::Release(&classType);
}

/* The further members a host gives its classes carry their types and availability: a class's
 * indexer types its element (the default indexer first for one index, roles 5 and 9 for two),
 * an indexer step (143) types its element, the by-name reader (role 6) types a member read by
 * name, the role-11 member types a qualified member; and a member whose availability refuses
 * the target gets the platform message on its fork. */
TEST_F(NameResolutionTest, FurtherMembersCarryTheirTypesAndAvailability)
{
    CXTestSession session;
    CXTreeBuilder tree;
    auto integer = [&](int n) {
        CXVmValue *pValue = nullptr;
        CNod *pLiteral = tree.Literal(&pValue);
        CXVmValue::SetTypedValue(pValue, VMTYPE_INT32, n);
        return pLiteral;
    };
    auto link = [&](std::initializer_list<CNod *> items) {
        CNod *pEnd = tree.Node();
        std::vector<CNod *> a(items);
        for (auto it = a.rbegin(); it != a.rend(); ++it)
            pEnd = tree.Node(*it, pEnd);
        return tree.Node(tree.Token(273), pEnd);
    };
    const CXTypeDesc text = {16, 0}, integer8 = {8, 0}, real = {12, 0}, date = {24, 0};
    // Adds a further member with a role and then its type, which is a call of its own. The member
    // is returned so that the default mark or the availability can be set on it, as some of the
    // lines below do.
    auto addOther = [](CXCompiledUnit *pUnit, const WCHAR *pszName, DWORD dwRole, const CXTypeDesc *pType) {
        CXIdentifierKey key(pszName);
        STUnitOtherMember *p = pUnit->AddOtherMember(&key, 8, ACCESS_PUBLIC, dwRole);
        pUnit->SetOtherMemberType(p, pType);
        return p;
    };
    /* "Liste": a first indexer, a default one, a two-index one, a by-name reader, a role-11 member. */
    auto *pList = new CXCompiledUnit(u"Liste");
    pList->AddRef();
    // Kept for the test of step 143 further down, which needs the member itself as its target.
    STUnitOtherMember *pIndexer = addOther(pList, u"Element", 4, &text);
    // Added after "Element" and yet preferred for one index, because of its mark. Had the order
    // alone counted, one index would give the text type 16 instead of 8.
    addOther(pList, u"Ligne", 8, &integer8)->bDefaultIndexer = true;
    addOther(pList, u"Case", 5, &real);
    addOther(pList, u"Lecteur", 6, &date);
    addOther(pList, u"Qualifie", 11, &real);
    /* "Pile": indexers without a default mark: the first one counts. */
    auto *pStack = new CXCompiledUnit(u"Pile");
    pStack->AddRef();
    addOther(pStack, u"Haut", 13, &date);
    addOther(pStack, u"Bas", 4, &text);
    CXTypeDesc listType = {111, 0}, stackType = {111, 0};
    CXTypeDesc::Assign(&listType, pList);
    CXTypeDesc::Assign(&stackType, pStack);
    CXVariableSymbol vList(u"l", &listType, 0), vStack(u"p", &stackType, 0);

    // The expected kinds are all different from each other, so each row shows which member gave
    // the type: 8 "Ligne", 12 "Case", 24 "Haut".
    const struct {
        const char *pszCase;
        CXVariableSymbol *pVariable;
        int nIndexes;
        WORD wElement;
    } kIndexes[] = {
        {"one index: the default indexer", &vList, 1, 8},
        {"two indexes: role 5", &vList, 2, 12},
        {"no default: the first indexer", &vStack, 1, 24},
    };
    for (const auto &c : kIndexes) {
        CXResolutionResult result;
        result.NewCandidate()->AppendComponent(8, u"s", c.pVariable);
        CNod *pLink = c.nIndexes == 2 ? link({integer(1), integer(2)}) : link({integer(1)});
        EXPECT_EQ(ResolveIndexList(&session, pLink, &result), 1) << c.pszCase;
        ASSERT_EQ(result.CandidateCount(), 1) << c.pszCase;
        EXPECT_EQ(Describe(result.Candidate(0)), "8:s 54:*") << c.pszCase;
        EXPECT_EQ(result.Candidate(0)->Current()->stType.wKind, c.wElement) << c.pszCase;
    }
    {   /* An indexer step (143): its element is the indexer's type. */
        CXResolutionResult result;
        CXPathComponentList *pSteps = result.NewCandidate();
        pSteps->AppendComponent(8, u"l", &vList);
        // The indexer is already the current step here, so the default mark of "Ligne" has no part
        // in it: the element takes the type of "Element", 16.
        pSteps->AppendComponent(143, u"Element", static_cast<STUnitMember *>(pIndexer));
        EXPECT_EQ(ResolveIndexList(&session, link({integer(1)}), &result), 1);
        ASSERT_EQ(result.CandidateCount(), 1);
        EXPECT_EQ(Describe(result.Candidate(0)), "8:l 143:Element 54:*");
        EXPECT_EQ(result.Candidate(0)->Current()->stType.wKind, 16);
        // The member belongs to its unit and is taken out of the step before the list goes.
        result.Candidate(0)->At(1)->pTarget = nullptr;
    }
    // The parts from here on depend on the context and the target's platform, so they need a
    // session attached to the fixture's context instead of the plain test session.
    CXDynamicCompileSession dynamic(&m_Context, nullptr);
    Start(&dynamic);
    const WORD awMember[4] = {14, 14, 5, 7};
    {   /* A member read by name through the role-6 reader. */
        CXResolutionResult result;
        result.NewCandidate()->AppendComponent(8, u"l", &vList);
        CXIdentifierKey key(u"x");
        result.BeginCycle();
        ResolveDynamicMember(&dynamic, &result, &key, awMember);
        result.EndCycle();
        ASSERT_EQ(result.CandidateCount(), 1);
        EXPECT_EQ(Describe(result.Candidate(0)), "8:l 55:x*");
        // 24 is the type of "Lecteur". A dynamic member of a class without such a reader could not
        // be given a type from its name alone.
        EXPECT_EQ(result.Candidate(0)->Current()->stType.wKind, 24);
    }
    {   /* A qualified member of the class typed by its role-11 member. */
        CXResolutionResult result;
        result.NewCandidate()->AppendComponent(8, u"l", &vList);
        CXIdentifierKey key(u"x");
        result.BeginCycle();
        ResolveClassMember(&dynamic, &result, &key, awMember, MEMBER_MODE_QUALIFIED);
        result.EndCycle();
        ASSERT_EQ(result.CandidateCount(), 1);
        EXPECT_EQ(Describe(result.Candidate(0)), "8:l 75: 49:x*");
        // 12 is the type of "Qualifie", the one member with role 11; the name "x" itself is not a
        // member of the class.
        EXPECT_EQ(result.Candidate(0)->Current()->stType.wKind, 12);
    }
    {   /* A property refused on the target's platform: its fork carries the platform message. */
        CXMemberUnits units;
        CXIdentifierKey name(u"bureau");
        // The mask 0x4 admits platform 2 and refuses platform 1, as the two rounds below show. The
        // other availability word is left as it was.
        units.pUnit->AddProperty(&name, 5, 6, &text)->adwAvailability[0] = 0x4;
        CXVariableSymbol vFiche(u"f", &units.type, 0);
        for (DWORD dwPlatform : {1u, 2u}) {
            m_Target.dwModeCode = dwPlatform;
            CXResolutionResult result;
            result.NewCandidate()->AppendComponent(8, u"f", &vFiche);
            result.BeginCycle();
            ResolveClassMember(&dynamic, &result, &name, awMember, MEMBER_MODE_STEP);
            result.EndCycle();
            // The fork is kept in both rounds: a member that the platform refuses is still found,
            // and the refusal travels on it as a message.
            ASSERT_EQ(result.CandidateCount(), 1) << dwPlatform;
            IXCompileMessage *pAttached = result.Candidate(0)->pPendingError;
            // The platform check may answer with a list of messages in one; its first entry is the
            // one whose number counts. A single message is taken as it is.
            if (auto *pMessages = dynamic_cast<CXCompileMessageList *>(pAttached))
                pAttached = pMessages->GetCount() ? pMessages->GetAt(0) : nullptr;
            EXPECT_EQ(pAttached ? pAttached->GetNumber() : 0u, dwPlatform == 1 ? PlatformMessageNumber(6, 0) : 0u)
                << dwPlatform;
        }
        // Back to the usual platform before the next block, which shares the session and the
        // target.
        m_Target.dwModeCode = 2;
    }
    {   /* A host property that the class answers with a further member refused on the platform. */
        const STHostPropertyDesc any = {30, TRUE, TRUE, {0, 0}, 8, nullptr, 0};
        ASSERT_TRUE(m_Host.AddProperty(u"Ecran", 2, &any));
        auto *pTable = static_cast<IXHostPropertyTable *>(
            static_cast<IXCompileHost *>(m_Host.Object(VMCOMPILE_OBJECT_HOST))->GetSubInterface(HOST_SUB_PROPERTY_TABLE));
        IXHostProperty *pProperty = pTable->FindProperty(u"Ecran");
        ASSERT_NE(pProperty, nullptr);
        // Added now and not with the others, under the same name as the host property. The class's
        // own member is to be taken before the host's, which shows as step 129 behind the object
        // step and not as 39.
        addOther(pList, u"Ecran", 3, &integer8)->adwAvailability[0] = 0x4;
        const CLeaf *pAt = m_Tree.Leaf(304, 14);
        for (DWORD dwPlatform : {1u, 2u}) {
            m_Target.dwModeCode = dwPlatform;
            CXResolutionResult result;
            result.NewCandidate()->AppendComponent(8, u"l", &vList);
            result.BeginCycle();
            if (ResolveHostProperty(&dynamic, result.Candidate(0), pProperty, &result, pAt))
                result.KeepCandidate(0, FALSE);
            result.EndCycle();
            ASSERT_EQ(result.CandidateCount(), 1) << dwPlatform;
            const std::string after = Describe(result.Candidate(0));
            // Expected in both rounds: the platform changes the message, not the steps.
            EXPECT_EQ(after.substr(0, after.find(" !")), "8:l 75: 129:Ecran*") << dwPlatform;
            IXCompileMessage *pAttached = result.Candidate(0)->pPendingError;
            if (auto *pMessages = dynamic_cast<CXCompileMessageList *>(pAttached))
                pAttached = pMessages->GetCount() ? pMessages->GetAt(0) : nullptr;
            EXPECT_EQ(pAttached ? pAttached->GetNumber() : 0u, dwPlatform == 1 ? PlatformMessageNumber(6, 0) : 0u)
                << dwPlatform;
        }
        m_Target.dwModeCode = 2;
    }
    // The descriptors give back their references first, then the test its own, the last ones on
    // the two classes.
    CXTypeDesc::Release(&listType);
    CXTypeDesc::Release(&stackType);
    pList->ReleaseRef();
    pStack->ReleaseRef();
}

TEST_F(NameResolutionTest, ClassPropertiesPlatformChecksAndLateBoundPropertiesOnClass2)
{
    static const WORD kValueFamilies[] = {6};
    // "nom" is also the name of a property of the unit "Fiche", so the first row can show the
    // class's own property, step 149, winning over the host's.
    const STHostPropertyDesc value = {23, TRUE, FALSE, {0, 0}, 8, kValueFamilies, 1};
    const STHostPropertyDesc other = {30, TRUE, TRUE, {0, 0}, 8, nullptr, 0};
    // The same mask as above: available on platform 2, refused on platform 1. The last two rows
    // differ in the platform alone.
    const STHostPropertyDesc desktopOnly = {31, TRUE, TRUE, {0x4, 0}, 8, nullptr, 0};
    ASSERT_TRUE(m_Host.AddProperty(u"nom", 2, &value));
    ASSERT_TRUE(m_Host.AddProperty(u"Largeur", 2, &other));
    ASSERT_TRUE(m_Host.AddProperty(u"Bureau", 2, &desktopOnly));
    auto *pTable = static_cast<IXHostPropertyTable *>(
        static_cast<IXCompileHost *>(m_Host.Object(VMCOMPILE_OBJECT_HOST))->GetSubInterface(HOST_SUB_PROPERTY_TABLE));
    CXMemberUnits units;
    CXTypeDesc classType = {111, 0};
    CXTypeDesc::Assign(&classType, units.pUnit);
    const CXTypeDesc integerType = {8, 0};
    CXVariableSymbol vClass(u"c", &classType, 0), vInteger(u"i", &integerType, 0);
    // The second and third rows differ in the property's description: both get step 40, but with
    // class word 2 the second kind of property also gets 836 attached. With word 0 the same
    // property passes without a message.
    const struct {
        const char *pszCase;
        const WCHAR *pszProperty;
        DWORD dwPlatform, dwClassWord;
        int nKind;
        void *pTarget;
        std::string after;
        DWORD dwPending, dwAttached;
    } kCases[] = {
        {"a class's own property", u"nom", 2, 0, 8, &vClass, "8:s 75: 149:nom*", 0, 0},
        {"late-bound, class 2, a value property", u"nom", 2, 2, 77, nullptr, "77:s 40:nom*", 0, 0},
        {"late-bound, class 2, another property", u"Largeur", 2, 2, 77, nullptr, "77:s 40:Largeur*", 0, 836},
        {"late-bound, another class", u"Largeur", 2, 0, 77, nullptr, "77:s 40:Largeur*", 0, 0},
        {"a value family off its platform", u"Bureau", 1, 0, 8, &vInteger, "<none>", PlatformMessageNumber(3, 0), 0},
        {"the same on its platform", u"Bureau", 2, 0, 8, &vInteger, "8:s 39:Bureau*", 0, 0},
    };
    const CLeaf *pAt = m_Tree.Leaf(304, 14);
    for (const auto &c : kCases) {
        IXHostProperty *pProperty = pTable->FindProperty(c.pszProperty);
        ASSERT_NE(pProperty, nullptr) << c.pszCase;
        // Platform and class word are set before the session is attached, and a new session is
        // made for each row, so none works with the target of the row before.
        m_Target.dwModeCode = c.dwPlatform;
        m_Target.dwWord4 = c.dwClassWord;
        CXDynamicCompileSession session(&m_Context, nullptr);
        Start(&session);
        CXResolutionResult result;
        result.NewCandidate()->AppendComponent(c.nKind, u"s", c.pTarget);
        result.BeginCycle();
        // A property refused for its platform is not taken, so nothing is kept and its message is
        // found on the result; one taken with a reservation keeps its candidate, and the message
        // is found there.
        if (ResolveHostProperty(&session, result.Candidate(0), pProperty, &result, pAt))
            result.KeepCandidate(0, FALSE);
        result.EndCycle();
        const std::string after = result.CandidateCount() ? Describe(result.Candidate(0)) : "<none>";
        EXPECT_EQ(after.substr(0, after.find(" !")), c.after) << c.pszCase;
        /* The platform check answers its messages as a list. */
        IXCompileMessage *pPending = result.pPendingError;
        if (auto *pMessages = dynamic_cast<CXCompileMessageList *>(pPending))
            pPending = pMessages->GetCount() ? pMessages->GetAt(0) : nullptr;
        EXPECT_EQ(pPending ? pPending->GetNumber() : 0u, c.dwPending) << c.pszCase;
        if (result.CandidateCount()) {
            CXPathComponentList *pKept = result.Candidate(0);
            EXPECT_EQ(pKept->pPendingError ? pKept->pPendingError->GetNumber() : 0u, c.dwAttached) << c.pszCase;
        }
    }
    // Gives back the descriptor's reference to the unit; the unit's remaining ones are those that
    // the helper object releases when the test ends.
    CXTypeDesc::Release(&classType);
}
