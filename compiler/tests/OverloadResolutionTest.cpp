/*
 * Conversion classes and overload resolution: a table of argument and parameter types against
 * their class, then calls of host routines whose syntaxes the stand-in machine's host describes
 * (typed as watch or procedure expressions, so the call goes through path analysis), against the
 * syntax chosen, the result type, the messages and the expected-argument context.
 */
#include "ExpressionFixture.h"

#include "analysis/ComponentType.h"
#include "analysis/OverloadResolution.h"
#include "analysis/PathAnalysis.h"
#include "analysis/ResolutionCache.h"
#include "session/SymbolEntry.h"
#include "analysis/VariableSymbol.h"
#include "session/CompiledUnit.h"
#include "analysis/NodeCandidates.h"
#include "frontend/CompileMessage.h"
#include "frontend/CompileRequest.h"

#include <functional>
#include <string>
#include <vector>

namespace {

/* One syntax as the test writes it: parameter words, the result word, flags; bNoBlock: the
 * host gets no parameter block (the count alone), so every parameter reads as kind 0. */
struct STSyntaxRow {
    std::vector<DWORD> params;
    DWORD dwResult = 8;
    BYTE bMore = 0;
    bool bNoBlock = false;
};

class OverloadResolutionTest : public ExpressionFixture {
protected:
    void TearDown() override
    {
        m_Context.ReleaseSymbols();
        ExpressionFixture::TearDown();
    }

    /* A host routine of the family and number with these syntaxes (the host copies them). */
    void Routine(const WCHAR *pszName, BYTE bFamily, WORD wNumber, const std::vector<STSyntaxRow> &rows,
                 DWORD dwAvailability = 0)
    {
        const WCHAR *apszNames[3] = {pszName, pszName, pszName};
        ASSERT_TRUE(m_Host.AddHostEntry(pszName, VMCOMPILE_RECORD_FUNCTION, 0, 0, apszNames));
        std::vector<std::vector<DWORD>> blocks;
        std::vector<STVmHostSyntax> syntaxes;
        for (const STSyntaxRow &row : rows) {
            std::vector<DWORD> block{row.dwResult};
            block.insert(block.end(), row.params.begin(), row.params.end());
            blocks.push_back(block);
        }
        for (size_t i = 0; i < rows.size(); ++i)
            syntaxes.push_back(STVmHostSyntax{BYTE(rows[i].params.size() | rows[i].bMore), 0,
                                              rows[i].bNoBlock ? nullptr : blocks[i].data()});
        STVmHostDescription desc{};
        desc.bSyntaxFlags = 1;
        desc.wResultType = 8;
        desc.wNumber = wNumber;
        desc.bFamily = bFamily;
        desc.nSyntaxes = BYTE(syntaxes.size());
        desc.pSyntaxes = syntaxes.data();
        desc.adwAvailability[0] = dwAvailability;
        ASSERT_TRUE(m_Host.SetHostDescription(pszName, 0, &desc));
    }
    /* A host constant of type 8 carrying the Null mark. */
    void NullMarkedConstant(const WCHAR *pszName)
    {
        ASSERT_TRUE(m_Host.AddHostEntry(pszName, VMCOMPILE_RECORD_CONSTANT, 0, 0, nullptr));
        STVmHostDescription constant{};
        constant.bVmType = 8;
        constant.dwConstantMarks = HOST_CONSTANT_NULL_MARK;
        ASSERT_TRUE(m_Host.SetHostDescription(pszName, 0, &constant));
    }
    void Local(const WCHAR *pszName, WORD wType, UINT_PTR payload = 0)
    {
        const CXTypeDesc type = {wType, payload};
        auto *p = new CXVariableSymbol(pszName, &type, 0);
        p->nFirstLine = -1;
        p->nLastLine = -1;
        CXIdentifierKey key(pszName);
        EXPECT_TRUE(AddSymbolEntry(&m_Context, p, SYMBOL_KIND_VARIABLE, &key));
    }

    /* The reported numbers, a platform check's list read as its messages. */
    std::vector<DWORD> FlatNumbers() const
    {
        std::vector<DWORD> a;
        for (int i = 0; i < m_pFactory->GetCount(); ++i) {
            IXCompileMessage *pMessage = m_pFactory->MessageAt(i);
            if (auto *pList = dynamic_cast<CXCompileMessageList *>(pMessage)) {
                for (int j = 0; j < pList->GetCount(); ++j)
                    a.push_back(pList->GetAt(j)->GetNumber());
                continue;
            }
            a.push_back(pMessage->GetNumber());
        }
        return a;
    }

    struct STCall {
        int nKind = -1;
        int nValue = -1;
        DWORD nFlags = 0;
        WORD wType = 0;
        CXTypeDesc stepType = {0, 0}; /* the resolved step's own, payload read as a word */
        DWORD dwPending = 0;
        std::vector<DWORD> messages;
    };

    /* Types the call and reads its resolved step. */
    STCall TypeCall(const char *pszSource, DWORD dwMode = SESSION_MODE_WATCH, DWORD dwOptions = 0,
                    const std::function<void(CNod *)> &prepare = nullptr,
                    const std::function<void(CXDynamicCompileSession &)> &inspect = nullptr)
    {
        STCall call;
        CXParsedWatch watch(m_pProxy, pszSource);
        CNod *pRoot = watch.Root();
        EXPECT_NE(pRoot, nullptr) << pszSource;
        if (!pRoot)
            return call;
        if (prepare)
            prepare(pRoot);
        auto pSession = NewSession(watch, dwOptions);
        pSession->nMode = dwMode;
        m_pFactory->Clear();
        pSession->EvaluateExpression(pRoot, nullptr, &call.wType, nullptr, 0);
        call.messages = FlatNumbers();
        if (inspect)
            inspect(*pSession);
        const CXPathComponentList *pList = AttachedCandidateList(pRoot->pChild2 ? pRoot->pChild2->pChild2 : nullptr);
        if (const STPathComponent *pStep = pList ? pList->Current() : nullptr) {
            call.nKind = pStep->nKind;
            call.nValue = pStep->nValue;
            call.nFlags = pStep->nFlags;
            call.stepType = pStep->stType;
        }
        if (pList && pList->pPendingError)
            call.dwPending = pList->pPendingError->GetNumber();
        return call;
    }
};

/* The first argument cell of a call: the cell chain under the call's bracket link. */
CNod *FirstArgumentCell(CNod *pNode)
{
    if (!pNode)
        return nullptr;
    if (KindOfNode(pNode) == DWORD(tok::LPAREN) && pNode->pChild2 && pNode->pChild2->pChild1 && !pNode->pChild2->pLeaf)
        return pNode->pChild2;
    for (CNod *pChild : {pNode->pChild2, pNode->pChild3, pNode->pChild4})
        if (CNod *pFound = FirstArgumentCell(pChild))
            return pFound;
    return nullptr;
}

/* A preparation that makes the call's first argument a bare identifier node, which typing has no
 * rule for (type 0); the node is the given tree's. */
std::function<void(CNod *)> UntypedFirstArgument(CXStatementTree &tree)
{
    return [&tree](CNod *pRoot) {
        if (CNod *pCell = FirstArgumentCell(pRoot))
            pCell->pChild1 = tree.Node(tree.Token(tok::IDENTIFIER));
    };
}

} // namespace

/* Classes of one argument for one parameter. */
TEST_F(OverloadResolutionTest, ConversionClassesOfArgumentsForParameters)
{
    const struct {
        const char *pszWhat;
        DWORD dwParam;
        WORD wArg;
        int nKind;
        BOOL bAnsi;
        int nClass;
    } aCases[] = {
        {"real for integer", 8, 12, 0, FALSE, 3},
        {"boolean for integer", 8, 1, 0, FALSE, 3},
        {"variant for integer", 8, 31, 0, FALSE, 2},
        {"undetermined for an element parameter", 40, 50, 0, FALSE, 6},
        {"UTF-16 string for date", 24, 16, 0, FALSE, 1},
        {"date for string", 16, 24, 0, FALSE, 1},
        {"date-time for string", 16, 26, 0, FALSE, 2},
        {"host object for text", 16, 111, 0, FALSE, 2},
        {"list for integer", 8, 83, 0, FALSE, 0},
        {"kind 64 for integer (read as 8 after rule 1)", 8, 64, 0, FALSE, 3},
        {"8-bit string for kind 77 in 8-bit mode", 77, 19, 0, TRUE, 1},
        {"UTF-16 string for kind 77 in UTF-16 mode", 77, 16, 0, FALSE, 1},
        {"list for a list", 83, 83, 0, FALSE, 1},
        {"undetermined for a list", 83, 50, 0, FALSE, 2},
        {"flagged simple parameter", 0x8000 | 50, 8, 0, FALSE, 6},
        {"element object for an element parameter", 43, 0, 37, FALSE, 1},
    };
    for (const auto &c : aCases) {
        SCOPED_TRACE(c.pszWhat);
        EXPECT_EQ(ConversionRule(c.dwParam, MapParamType(WORD(c.dwParam), c.bAnsi), c.wArg, c.nKind, c.bAnsi, 0),
                  c.nClass);
    }
}

/* Host-class arguments: a class that may stand for a simple value goes on to the rules; one
 * that may not is refused for plain parameters; interfaces are looked up by their id. */
TEST_F(OverloadResolutionTest, HostClassArgumentsByTheirClassWords)
{
    CXParsedWatch watch(m_pProxy, "1");
    auto pSession = NewSession(watch);
    CXCompiledUnit *pUnit = new CXCompiledUnit(u"Objet");
    pUnit->AddRef();
    const DWORD adwInterfaces[] = {7, 9};
    STHostClassWords words{};
    words.pdwInterfaces = adwInterfaces;
    words.nInterfaces = 2;
    pUnit->pHostClassWords = &words;
    CXTypeDesc object = {111, 0};
    CXTypeDesc::Assign(&object, pUnit);
    EXPECT_EQ(ConversionClass(pSession.get(), 0, 16, &object, 0), CONVERSION_NONE);
    words.dwSimpleValue = 1;
    EXPECT_EQ(ConversionClass(pSession.get(), 0, 16, &object, 0), CONVERSION_FIRST);
    EXPECT_EQ(ConversionClass(pSession.get(), 0, 49, &object, 0), CONVERSION_NONE);
    EXPECT_EQ(ConversionClass(pSession.get(), 0, 124 | (9u << 16), &object, 0), CONVERSION_FREE);
    EXPECT_EQ(ConversionClass(pSession.get(), 0, 124 | (8u << 16), &object, 0), CONVERSION_NONE);
    const CXTypeDesc text = {16, 0}, variant = {31, 0};
    EXPECT_EQ(ConversionClass(pSession.get(), 0, 124, &text, 0), CONVERSION_SECOND);
    EXPECT_EQ(ConversionClass(pSession.get(), 0, 124, &variant, 0), CONVERSION_FIRST);
    EXPECT_EQ(ConversionClass(pSession.get(), 0, 111, &variant, 0), CONVERSION_FIRST);
    /* No class descriptor for the parameter: a host object does not fit. */
    EXPECT_EQ(ConversionClass(pSession.get(), 3, 111, &object, 0), CONVERSION_NONE);
    CXTypeDesc::Release(&object);
    pUnit->ReleaseRef();
}

/* Scored conversions are kept between calls: whatever was asked before, under whichever
 * string mode and target class, ConversionClass answers as the rules for the current ones. */
TEST_F(OverloadResolutionTest, ConversionClassAnswersAsTheRulesWhateverWasAskedBefore)
{
    CXParsedWatch watch(m_pProxy, "1");
    auto pSession = NewSession(watch);
    const STRequestOptions targets[] = {{nullptr, 0, 3, 0, 0}, {nullptr, 0, 0, 0x400, 0}, {nullptr, 0, 0, 0x401, 0}};
    const WORD awArguments[] = {0, 1, 8, 16, 19, 20, 24, 31, 34, 50, 62, 64, 73, 83, 110, 128, 0x108};
    const int anKinds[] = {0, 8, 37, 76, 173, 300};
    void *pSavedTarget = pSession->pTargetPlatform;
    const DWORD nSavedOptions = pSession->nOptions;
    /* Each pair is asked under every mode in turn, twice, so that a kept answer is the next
     * question's to misuse. */
    auto check = [&](DWORD dwParam, WORD wArgument, int nKind) {
        if (HasFatalFailure())
            return; /* one failure told is enough */
        for (int nPass = 0; nPass < 2; ++nPass) {
            for (int nTarget = -1; nTarget < 3; ++nTarget) {
                pSession->pTargetPlatform = nTarget < 0 ? nullptr : const_cast<STRequestOptions *>(&targets[nTarget]);
                for (BOOL bAnsi : {FALSE, TRUE}) {
                    pSession->nOptions = bAnsi ? DWORD(SESSION_OPTION_ANSI_STRINGS) : 0u;
                    const int nClass = pSession->TargetClass();
                    const CXTypeDesc type = {wArgument, 0};
                    const int nExpected =
                        ConversionRule(dwParam, MapParamType(WORD(dwParam), bAnsi), wArgument, nKind, bAnsi, nClass);
                    ASSERT_EQ(ConversionClass(pSession.get(), 0, dwParam, &type, nKind), nExpected)
                        << "parameter " << dwParam << " argument " << wArgument << " kind " << nKind << " ansi "
                        << bAnsi << " target class " << nClass;
                }
            }
        }
    };
    for (DWORD p = 0; p < 138; ++p) {
        if (p == 111 || p == 124 || p == 133)
            continue; /* decided by the classes themselves */
        for (DWORD dwParam : {p, p | 0x8000, p | 0x20000})
            for (WORD wArgument : awArguments)
                for (int nKind : anKinds)
                    check(dwParam, wArgument, nKind);
    }
    pSession->pTargetPlatform = pSavedTarget;
    pSession->nOptions = nSavedOptions;
}

/* The choice among syntaxes: by the first count, then the second; ties; too many and too few
 * arguments; the result taken from the first argument; omitted arguments. */
TEST_F(OverloadResolutionTest, SyntaxesChosenByConversionCounts)
{
    Routine(u"fParType", 0, 40, {{{8}, 8}, {{16}, 16}});
    Routine(u"fEgal", 0, 41, {{{8}, 8}, {{9}, 8}});
    Routine(u"fCourt", 0, 42, {{{8, 8}, 8}, {{12}, 12}});
    Routine(u"fPremier", 0, 43, {{{50}, 132 | (4u << 16)}});
    Routine(u"fUne", 0, 44, {{{8}, 8}});
    Routine(u"fDeux", 0, 45, {{{8}, 8}, {{8}, 16}});
    Routine(u"fPaire", 0, 46, {{{8, 8}, 8}});
    Routine(u"fSuite", 0, 47, {{{8}, 16, HOST_SYNTAX_MORE_ARGUMENTS}});
    const struct {
        const char *pszSource;
        int nKind;
        int nValue;
        DWORD nFlags;
        WORD wType;
        std::vector<DWORD> messages;
    } aCases[] = {
        {"fParType(1)", 14, 0, 0, 8, {}},
        {"fParType(\"a\")", 14, 1, 1, 16, {}},
        {"fEgal(1.5)", 14, 255, 0, 50, {}},
        {"fUne(1, 2)", -1, 0, 0, 50, {802}},
        {"fCourt(1)", 14, 1, 1, 12, {}},
        {"fPremier(\"a\")", 14, 0, 0, 110, {}},
        {"fDeux(*)", 14, 1, 1, 16, {}},
        {"fUne(*)", 14, 255, 0, 50, {809}},
        {"fPaire(1)", -1, 0, 0, 50, {802}},
        {"fPaire(1, 2)", 14, 0, 0, 8, {}},
        {"fPaire(1, \"a\")", -1, 0, 0, 50, {802}},
        {"fSuite(1, 2, 3)", 14, 0, 0, 16, {}},
        {"fSuite(\"a\", 2)", -1, 0, 0, 50, {802}},
    };
    for (const auto &c : aCases) {
        SCOPED_TRACE(c.pszSource);
        const STCall call = TypeCall(c.pszSource);
        EXPECT_EQ(call.nKind, c.nKind);
        if (c.nKind == 14) {
            EXPECT_EQ(call.nValue, c.nValue);
            EXPECT_EQ(call.nFlags, c.nFlags);
        }
        EXPECT_EQ(call.wType, c.wType);
        EXPECT_EQ(call.messages, c.messages);
    }
}

/* The messages of an unmatched call and of certain routines, each over its trigger. */
TEST_F(OverloadResolutionTest, MessagesOverTheirTriggers)
{
    Routine(u"fTableau", 0, 50, {{{34}, 8}});
    Routine(u"fTableau102", 0, 102, {{{34}, 8}});
    Routine(u"fRoutine310", 0, 310, {{{8}, 8}});
    Routine(u"fRoutine132", 0, 132, {{{31}, 8}});
    Routine(u"fRefuse", 0, 51, {{{8 | PARAM_FLAG_REFUSES_MARKED, 8}, 8}});
    Routine(u"fAccepte", 0, 52, {{{8, 8}, 8}});
    NullMarkedConstant(u"cstAucun");
    Local(u"Assoc", 62);

    CXCompiledUnit *pUnit = new CXCompiledUnit(u"Objet");
    pUnit->AddRef();
    STHostClassWords words{};
    words.dwSimpleValue = 1;
    words.apszName[0] = words.apszName[1] = words.apszName[2] = u"Objet";
    pUnit->pHostClassWords = &words;
    /* The argument's element resolved beforehand to a step of the given kind and type. */
    auto argumentAs = [](int nKind, CXTypeDesc type) {
        return [nKind, type](CNod *pRoot) {
            CNod *pCell = FirstArgumentCell(pRoot);
            CNod *pPath = pCell ? pCell->pChild1 : nullptr;
            CNod *pOperand = pPath && pPath->pChild2 ? pPath->pChild2->pChild2 : nullptr;
            CXPathComponentList *pList = CXPathComponentList::New(FALSE, FALSE, FALSE);
            STPathComponent *pStep = pList->AppendComponent(nKind, u"arg", nullptr);
            CXTypeDesc::Copy(&pStep->stType, &type);
            AttachCandidateList(pOperand, pList);
            pList->Release();
        };
    };
    CXTypeDesc object = {111, 0};
    CXTypeDesc::Assign(&object, pUnit);
    /* An argument typing has no rule for (type 0). */
    CXStatementTree tree;
    const auto untyped = UntypedFirstArgument(tree);

    const struct {
        const char *pszSource;
        std::function<void(CNod *)> prepare;
        int nKind;
        std::vector<DWORD> messages;
    } aCases[] = {
        {"fTableau(Assoc)", nullptr, 14, {866}},
        {"fTableau102(Assoc)", nullptr, 14, {865}},
        {"fUne(x)", untyped, 14, {843}},
        {"fRoutine310(x)", argumentAs(15, CXTypeDesc{8, 0}), 14, {561}},
        {"fRoutine132(x)", argumentAs(14, object), 14, {875}},
        {"fRefuse(cstAucun, 1)", nullptr, 14, {820}},
        {"fRefuse(1, cstAucun)", nullptr, 14, {}},
        {"fAccepte(cstAucun, 1)", nullptr, 14, {}},
    };
    Routine(u"fUne", 0, 44, {{{8}, 8}});
    for (const auto &c : aCases) {
        SCOPED_TRACE(c.pszSource);
        const STCall call = TypeCall(c.pszSource, SESSION_MODE_PROCEDURE, 0, c.prepare);
        EXPECT_EQ(call.nKind, c.nKind);
        EXPECT_EQ(call.messages, c.messages);
    }
    words.dwRoutine132 = 1;
    EXPECT_EQ(TypeCall("fRoutine132(x)", SESSION_MODE_PROCEDURE, 0, argumentAs(14, object)).messages,
              std::vector<DWORD>{});
    CXTypeDesc::Release(&object);
    pUnit->ReleaseRef();
}

/* The second argument of the host routine of family '$' and number 57 is analysed in silence: the
 * message its analysis leaves pending ("objet" outside a class method, 1057) is not reported.
 * The first argument's is, and so is the second argument's of a routine of another family or
 * number. */
TEST_F(OverloadResolutionTest, TheSecondArgumentOfRoutineDollar57IsAnalysedInSilence)
{
    Routine(u"fDollar57", '$', 57, {{{50, 50}, 8}});
    Routine(u"fDollar52", '$', 52, {{{50, 50}, 8}});
    Routine(u"fAutre57", 0, 57, {{{50, 50}, 8}});
    const struct {
        const char *pszSource;
        std::vector<DWORD> messages;
    } aCases[] = {
        {"fDollar57(1, objet)", {}},
        {"fDollar57(objet, 1)", {1057}},
        {"fDollar57(objet, objet)", {1057}},
        {"fDollar52(1, objet)", {1057}},
        {"fAutre57(1, objet)", {1057}},
    };
    for (const auto &c : aCases) {
        SCOPED_TRACE(c.pszSource);
        EXPECT_EQ(TypeCall(c.pszSource, SESSION_MODE_PROCEDURE).messages, c.messages);
    }
}

/* The platform check first: a routine the target refuses is marked unresolved with the check's
 * message pending; the host's own check of routines reports 816 itself and attaches nothing. */
TEST_F(OverloadResolutionTest, PlatformAndHostChecksOfTheRoutine)
{
    Routine(u"fMobile", 0, 60, {{{8}, 8}}, 0x200);
    m_Target.dwModeCode = 3;
    const STCall refused = TypeCall("fMobile(1)");
    EXPECT_EQ(refused.nKind, 14);
    EXPECT_EQ(refused.nValue, 255);
    EXPECT_EQ(refused.wType, 50);
    EXPECT_EQ(refused.messages, std::vector<DWORD>{816});
    m_Target.dwModeCode = 2;
    const STCall accepted = TypeCall("fMobile(1)");
    EXPECT_EQ(accepted.nValue, 0);
    EXPECT_TRUE(accepted.messages.empty());

    Routine(u"fNeuf", 0, 9, {{{8}, 8}});
    Routine(u"fSept", 7, 3, {{{8}, 8}});
    const struct {
        const char *pszSource;
        DWORD dwOptions;
        std::vector<DWORD> messages;
    } aCases[] = {
        {"fNeuf(1)", SESSION_OPTION_REFUSE_2, {816}},
        {"fNeuf(1)", SESSION_OPTION_REFUSE_1, {}},
        {"fSept(1)", SESSION_OPTION_REFUSE_1, {816}},
    };
    for (const auto &c : aCases) {
        SCOPED_TRACE(c.pszSource);
        const STCall call = TypeCall(c.pszSource, SESSION_MODE_WATCH, c.dwOptions);
        EXPECT_EQ(call.nKind, 14);
        EXPECT_EQ(call.nValue, 0);
        EXPECT_EQ(call.dwPending, 0u);
        EXPECT_EQ(call.messages, c.messages);
    }
}

/* A routine of one syntax is resolved on a road of its own unless the platform check, a rule of
 * the routine's own or a result taken from an argument needs the general one.  Each twin below
 * differs from its routine only by an availability the target accepts, which sends it down the
 * general road: both give the same step, type and messages, whether the syntax is chosen or
 * refused, and whatever message explains it. */
TEST_F(OverloadResolutionTest, ARoutineOfOneSyntaxResolvesAsOnTheGeneralRoad)
{
    m_Target.dwModeCode = 2;
    const std::vector<STSyntaxRow> marked = {{{8 | PARAM_FLAG_REFUSES_MARKED, 8}, 16}};
    /* The second parameter refuses: a mark left over from the first argument would be its. */
    const std::vector<STSyntaxRow> markedSecond = {{{8, 8 | PARAM_FLAG_REFUSES_MARKED}, 16}};
    const std::vector<STSyntaxRow> array = {{{34}, 8}};
    const std::vector<STSyntaxRow> element = {{{47, 8}, 12, HOST_SYNTAX_MORE_ARGUMENTS}};
    /* Refused at its first argument, then a parameter that would choose a context and one that
     * would explain an associative array: the arguments after the refusal are only typed. */
    const std::vector<STSyntaxRow> refusedFirst = {{{34, 47, 34}, 8}};
    const std::vector<STSyntaxRow> noBlock = {{{8, 8}, 8, 0, true}};
    Routine(u"fMarque", 0, 70, marked);
    Routine(u"fMarqueJumelle", 0, 71, marked, 0x200);
    Routine(u"fSecond", 0, 76, markedSecond);
    Routine(u"fSecondJumelle", 0, 77, markedSecond, 0x200);
    Routine(u"fTable", 0, 72, array);
    Routine(u"fTableJumelle", 0, 73, array, 0x200);
    Routine(u"fElement", 0, 74, element);
    Routine(u"fElementJumelle", 0, 75, element, 0x200);
    Routine(u"fRefus", 0, 78, refusedFirst);
    Routine(u"fRefusJumelle", 0, 79, refusedFirst, 0x200);
    Routine(u"fSansBloc", 0, 80, noBlock);
    Routine(u"fSansBlocJumelle", 0, 81, noBlock, 0x200);
    NullMarkedConstant(u"cstAucun");
    Local(u"Assoc", 62);
    CXStatementTree tree;
    const auto untyped = UntypedFirstArgument(tree);

    const struct {
        const char *pszRoutine;
        const char *pszArguments;
        std::function<void(CNod *)> prepare;
    } aCases[] = {
        {"fMarque", "(1, 2)", nullptr},          {"fMarque", "(\"a\", 2)", nullptr},
        {"fMarque", "(1)", nullptr},             {"fMarque", "(1, 2, 3)", nullptr},
        {"fMarque", "(*, 2)", nullptr},          {"fMarque", "(x, 2)", untyped},
        {"fMarque", "(cstAucun, 1)", nullptr},   {"fMarque", "(1, cstAucun)", nullptr},
        {"fMarque", "(cstAucun, \"a\")", nullptr}, {"fSecond", "(cstAucun, 1)", nullptr},
        {"fSecond", "(1, cstAucun)", nullptr},   {"fTable", "(Assoc)", nullptr},
        {"fTable", "(1)", nullptr},              {"fElement", "(1, 2)", nullptr},
        {"fElement", "(1, 2, 3)", nullptr},      {"fElement", "(1)", nullptr},
        {"fRefus", "(1, Nom, Assoc)", nullptr},  {"fRefus", "(Assoc, Nom, cstAucun)", nullptr},
        {"fRefus", "(1, Nom)", nullptr},         {"fRefus", "(1, *, Assoc)", nullptr},
        {"fSansBloc", "(1, 2)", nullptr},        {"fSansBloc", "(\"a\", cstAucun)", nullptr},
        {"fSansBloc", "(1)", nullptr},           {"fSansBloc", "(1, 2, 3)", nullptr},
    };
    for (const auto &c : aCases) {
        const std::string own = std::string(c.pszRoutine) + c.pszArguments;
        const std::string twin = std::string(c.pszRoutine) + "Jumelle" + c.pszArguments;
        SCOPED_TRACE(own);
        /* The context words the call leaves (kind and sub-kind: the other two point at the
         * session's own lists). */
        std::vector<UINT_PTR> ownWords, twinWords;
        auto keepWords = [](std::vector<UINT_PTR> &words) {
            return [&words](CXDynamicCompileSession &session) {
                words = {session.ExpectedArgumentContext[ARG_CONTEXT_KIND],
                         session.ExpectedArgumentContext[ARG_CONTEXT_SUBKIND]};
            };
        };
        const STCall ownCall = TypeCall(own.c_str(), SESSION_MODE_PROCEDURE, 0, c.prepare, keepWords(ownWords));
        const STCall twinCall = TypeCall(twin.c_str(), SESSION_MODE_PROCEDURE, 0, c.prepare, keepWords(twinWords));
        EXPECT_EQ(ownWords, twinWords);
        EXPECT_EQ(ownCall.nKind, twinCall.nKind);
        EXPECT_EQ(ownCall.nValue, twinCall.nValue);
        EXPECT_EQ(ownCall.nFlags, twinCall.nFlags);
        EXPECT_EQ(ownCall.wType, twinCall.wType);
        EXPECT_EQ(ownCall.dwPending, twinCall.dwPending);
        EXPECT_EQ(ownCall.messages, twinCall.messages);
    }
}

/* The result type a routine of one syntax gives its step is the general road's, under both
 * string modes: an empty word, a plain kind, a text the mode maps, and host classes that the
 * host describes as a plain kind with a payload, as a kind 0, or not at all. */
TEST_F(OverloadResolutionTest, ARoutineOfOneSyntaxTypesItsResultAsTheGeneralRoad)
{
    m_Target.dwModeCode = 2;
    /* The host finds a class by the family and the result word's low half. */
    m_Host.AddClassDescriptor(3, 111, 90, 4);
    m_Host.AddClassDescriptor(3, 133, 0, 0);
    m_Host.AddClassDescriptor(4, 4207, 91, 6);
    const struct {
        DWORD dwResult;
        BYTE bFamily;
    } aCases[] = {
        {0, 3}, {8, 3}, {16, 3}, {19, 3}, {111, 3}, {111 | (7u << 16), 3}, {133, 3}, {4207, 4}, {111, 5}, {50, 3},
    };
    for (size_t i = 0; i < sizeof(aCases) / sizeof(aCases[0]); ++i) {
        const std::string own = "fResultat" + std::to_string(i);
        const std::string twin = own + "Jumelle";
        const std::vector<STSyntaxRow> rows = {{{8}, aCases[i].dwResult}};
        const std::u16string ownName(own.begin(), own.end()), twinName(twin.begin(), twin.end());
        Routine(ownName.c_str(), aCases[i].bFamily, WORD(80 + i), rows);
        Routine(twinName.c_str(), aCases[i].bFamily, WORD(80 + i), rows, 0x200);
        for (DWORD dwOptions : {0u, DWORD(SESSION_OPTION_ANSI_STRINGS)}) {
            SCOPED_TRACE(own + " options " + std::to_string(dwOptions));
            const STCall ownCall = TypeCall((own + "(1)").c_str(), SESSION_MODE_PROCEDURE, dwOptions);
            const STCall twinCall = TypeCall((twin + "(1)").c_str(), SESSION_MODE_PROCEDURE, dwOptions);
            EXPECT_EQ(ownCall.nKind, 14);
            EXPECT_EQ(ownCall.nKind, twinCall.nKind);
            EXPECT_EQ(ownCall.wType, twinCall.wType);
            EXPECT_EQ(ownCall.stepType.wKind, twinCall.stepType.wKind);
            EXPECT_EQ(ownCall.stepType.payload, twinCall.stepType.payload);
            EXPECT_EQ(ownCall.messages, twinCall.messages);
        }
    }
}

/* A routine's call met again, its name now cached, is analysed as it was when first met: the same
 * step, list and messages, whether the call is resolved, refused by the target, unmatched (802)
 * or forced, or left to the machine (a call the program finds by name); a path element over the
 * call and a call followed by a further step likewise. */
TEST_F(OverloadResolutionTest, ACallMetAgainIsAnalysedAsWhenFirstMet)
{
    Routine(u"fUne", 0, 44, {{{8}, 8}});
    Routine(u"fPaire", 0, 46, {{{8, 8}, 8}});
    Routine(u"fMobile", 0, 60, {{{8}, 8}}, 0x200);
    Routine(u"fRefuse", 0, 51, {{{8 | PARAM_FLAG_REFUSES_MARKED, 8}, 8}});
    NullMarkedConstant(u"cstAucun");
    m_Target.dwModeCode = 3;
    Local(u"x", 8); /* a routine's name table holds entries: what the cache remembers is under them */
    /* What one analysis gives: the chosen list's step and words, and the messages reported. */
    auto analyse = [this](CXDynamicCompileSession &session, CNod *pPath, BOOL bA, BOOL bB, DWORD dwFlags) {
        m_pFactory->Clear();
        IXCompileMessage *pError = nullptr;
        IXCompileMessage **ppError = (dwFlags & ANALYSE_HAND_BACK) ? &pError : nullptr;
        CXPathComponentList *pList = AnalyseExpression(&session, pPath, bA, bB, dwFlags, nullptr, ppError);
        std::string s = "<none>";
        if (pList) {
            const STPathComponent *pStep = pList->Current();
            s = std::to_string(pList->Count()) + "/" + std::to_string(pList->nCurrent) + " kind " +
                std::to_string(pStep->nKind) + " value " + std::to_string(pStep->nValue) + " flags " +
                std::to_string(pStep->nFlags) + " type " + std::to_string(pStep->stType.wKind) + " at " +
                std::to_string(pStep->stPosition[0]) + "," + std::to_string(pStep->stPosition[2]) + " list " +
                std::to_string(pList->nListFlags) + " refs " + std::to_string(pList->nRefCount) + " operand " +
                (pStep->pOperand ? "set" : "none") + " pending " +
                std::to_string(pList->pPendingError ? pList->pPendingError->GetNumber() : 0);
            pList->Release();
        }
        if (pError) {
            s += " handed back " + std::to_string(pError->GetNumber());
            pError->Release();
        }
        for (DWORD n : FlatNumbers())
            s += " msg " + std::to_string(n);
        return s;
    };
    const char *apszSources[] = {"fUne(1)",    "fUne(*)",    "fUne(1, 2)", "fPaire(1)",  "fMobile(1)",
                                 "fRefuse(cstAucun, 1)", "fUne(1)[1]", "maProc(1, 2 + 3)", "maProc()", "maProc(1).y"};
    for (const char *pszSource : apszSources)
        for (DWORD dwFlags : {0u, DWORD(ANALYSE_HAND_BACK)})
            for (BOOL bStatement : {FALSE, TRUE}) {
                SCOPED_TRACE(std::string(pszSource) + " flags " + std::to_string(dwFlags) + " statement " +
                             std::to_string(bStatement));
                CXParsedWatch watch(m_pProxy, pszSource);
                CNod *pRoot = watch.Root();
                ASSERT_NE(pRoot, nullptr);
                CNod *pPath = pRoot->pChild2;
                auto pSession = NewSession(watch);
                pSession->nMode = SESSION_MODE_PROCEDURE;
                /* A name met before, as in any routine: the cache's index of written names is made. */
                CXParsedWatch before(m_pProxy, "fPaire(1, 2)");
                ASSERT_NE(before.Root(), nullptr);
                analyse(*pSession, before.Root()->pChild2, bStatement, bStatement, 0);
                const std::string first = analyse(*pSession, pPath, bStatement, bStatement, dwFlags);
                /* The name's meaning, or that it is left to the machine, is cached by the first
                 * analysis: the second meets it there. */
                const std::string source(pszSource);
                const std::u16string name(source.begin(), source.begin() + long(source.find('(')));
                CXIdentifierKey key(name.c_str());
                bool bLateBound = false;
                const bool bCached =
                    FindCachedResolution(pSession.get(), &key, bStatement, bStatement, &bLateBound) != nullptr;
                EXPECT_TRUE(bCached || bLateBound);
                EXPECT_EQ(analyse(*pSession, pPath, bStatement, bStatement, dwFlags), first);
            }
}

/* The expected-argument context: a kind-49 parameter after a kind-47 one given a data-source
 * variable names the variable and its list. */
TEST_F(OverloadResolutionTest, TheContextTableSetsTheExpectedArgumentWords)
{
    Routine(u"fRubrique", 0, 70, {{{47, 49}, 8}});
    Routine(u"fFichier", 0, 71, {{{40}, 8}});
    Local(u"Source", 20);
    std::vector<UINT_PTR> words;
    std::string sText;
    auto keep = [&](CXDynamicCompileSession &session) {
        words.assign(session.ExpectedArgumentContext, session.ExpectedArgumentContext + 4);
        const auto *psz = reinterpret_cast<const WCHAR *>(session.ExpectedArgumentContext[ARG_CONTEXT_TEXT]);
        sText = psz ? kptest::Utf8(psz) : "-";
    };
    TypeCall("fRubrique(Source, Nom)", SESSION_MODE_PROCEDURE, 0, nullptr, keep);
    ASSERT_EQ(words.size(), 4u);
    EXPECT_EQ(words[ARG_CONTEXT_KIND], 1u);
    EXPECT_EQ(words[ARG_CONTEXT_SUBKIND], 8u);
    EXPECT_EQ(sText, "Source");
    EXPECT_NE(words[ARG_CONTEXT_LIST], 0u);

    /* A parameter of kind 40 sets (3, 3); an argument that is no path clears the words. */
    TypeCall("fFichier(Nom)", SESSION_MODE_PROCEDURE, 0, nullptr, keep);
    EXPECT_EQ(words[ARG_CONTEXT_KIND], 3u);
    EXPECT_EQ(words[ARG_CONTEXT_SUBKIND], 3u);
    TypeCall("fFichier(1 + 1)", SESSION_MODE_PROCEDURE, 0, nullptr, keep);
    EXPECT_EQ(words[ARG_CONTEXT_KIND], 0u);
}

/* A routine of one syntax asks the context table only for the words it holds (39 to 123): the
 * table's two ends set their words, the words just outside them set none. */
TEST_F(OverloadResolutionTest, TheContextTableEndsSetTheirWordsForOneSyntax)
{
    const struct {
        const WCHAR *pszName;
        DWORD dwParameter;
        UINT_PTR nKind, nSubKind;
    } rows[] = {
        {u"fAvant", 38, 0, 0},
        {u"fPremier", 39, 2, 2},
        {u"fDernier", 123, 2, 0},
        {u"fApres", 125, 0, 0},
    };
    WORD wNumber = 80;
    for (const auto &row : rows)
        Routine(row.pszName, 0, wNumber++, {{{row.dwParameter}, 8}});
    for (const auto &row : rows) {
        std::vector<UINT_PTR> words;
        const std::string sSource = kptest::Utf8(row.pszName) + "(Nom)";
        TypeCall(sSource.c_str(), SESSION_MODE_PROCEDURE, 0, nullptr, [&](CXDynamicCompileSession &session) {
            words.assign(session.ExpectedArgumentContext, session.ExpectedArgumentContext + 4);
        });
        ASSERT_EQ(words.size(), 4u) << sSource;
        EXPECT_EQ(words[ARG_CONTEXT_KIND], row.nKind) << sSource;
        EXPECT_EQ(words[ARG_CONTEXT_SUBKIND], row.nSubKind) << sSource;
    }
}

/* The choice itself, on scores made by hand: the fewest first-count conversions, then the
 * fewest second-count ones; a tie keeps the first index and answers 255 with type 50. */
TEST_F(OverloadResolutionTest, ChooseBestPrototypeOnScores)
{
    const DWORD adwA[] = {8, 8}, adwB[] = {16, 8}, adwC[] = {12, 8, 8};
    const STHostSyntax aSyntaxes[] = {{1, 8, adwA, 0}, {1, 16, adwB, 0}, {2, 12, adwC, 0}};
    const STHostFunctionDesc set = {3, aSyntaxes, 1, 0};
    const struct {
        STPrototypeScore scores[3];
        int nBest;
        int nIndex;
        WORD wResult;
    } aCases[] = {
        {{{1, 1, 0}, {1, 0, 5}, {1, 0, 0}}, 1, 1, 16},
        {{{1, 0, 1}, {1, 0, 0}, {1, 0, 0}}, 1, 1, 16},
        {{{1, 0, 1}, {1, 0, 1}, {1, 0, 0}}, 255, 0, 50},
        {{{1, 0, 2}, {1, 0, 1}, {1, 0, 1}}, 1, 1, 16},
    };
    CXParsedWatch watch(m_pProxy, "1");
    auto pSession = NewSession(watch);
    for (const auto &c : aCases) {
        STPrototypeScore scores[3] = {c.scores[0], c.scores[1], c.scores[2]};
        int nBest = -1, nIndex = -1;
        CXTypeDesc result = {0, 0};
        EXPECT_EQ(ChooseBestPrototype(pSession.get(), &set, scores, 1, &nBest, &nIndex, &result, FALSE, FALSE), 1);
        EXPECT_EQ(nBest, c.nBest);
        EXPECT_EQ(nIndex, c.nIndex);
        EXPECT_EQ(result.wKind, c.wResult);
        EXPECT_EQ(scores[2].bActive, 0); /* two parameters, one argument */
        CXTypeDesc::Release(&result);
    }
}
