/*
 * The service object as the machine meets it through pQueryProxy: the shared and the new
 * objects, the lookup object and its reference, the fixed answers, the language column, host
 * binding and the compile call's bookkeeping.
 */
#include "CompilerFakes.h"
#include "CompilerFixture.h"
#include "frontend/ParserSession.h"
#include "frontend/TokenCodes.h"
#include "frontend/WordList.h"
#include "kpvmcompile.h"

#include "frontend/CompileRequest.h"
#include "frontend/MessageFactory.h"

namespace {

// The query answers with an untyped pointer whose real interface depends on the id. The lookup id
// yields another interface, so through this helper its result may only be compared with null.
IXCompilerService *Query(int nId) { return static_cast<IXCompilerService *>(pQueryCompilerProxy(nId)); }
CXCompilerProxy *Proxy(IXCompilerService *p) { return static_cast<CXCompilerProxy *>(p); }

} // namespace

TEST_F(CompilerFixture, SharedObjectIsCountedAndNewObjectsAreDistinct)
{
    IXCompilerService *a = Query(PROXY_COMPILER);
    IXCompilerService *b = Query(PROXY_COMPILER);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    // Two queries gave one object, and each caller owes it one Release.
    EXPECT_EQ(Proxy(a)->GetRefCount(), 2);

    IXCompilerService *c = Query(PROXY_COMPILER_NEW);
    IXCompilerService *d = Query(PROXY_COMPILER_NEW);
    EXPECT_NE(c, d);
    EXPECT_NE(c, a);
    // Ids that name no object give null rather than some default service.
    EXPECT_EQ(Query(7), nullptr);
    EXPECT_EQ(Query(0), nullptr);

    a->Release();
    b->Release(); /* the shared object is gone: the next request makes a new one */
    IXCompilerService *e = Query(PROXY_COMPILER);
    ASSERT_NE(e, nullptr);
    // The count shows that the object is new; its address proves nothing, because the allocator
    // may hand the old one out again.
    EXPECT_EQ(Proxy(e)->GetRefCount(), 1);
    e->Release();
    c->Release();
    d->Release();
}

// These answers need neither a bound host nor a compile call, so the object is used just as the
// query returns it.
TEST_F(CompilerFixture, FixedAnswersOfTheServiceObject)
{
    IXCompilerService *p = Query(PROXY_COMPILER_NEW);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->InterfaceId(), 0xD0006u);
    EXPECT_EQ(p->InterfaceVersion(), 0x20004u);
    EXPECT_EQ(p->ComponentNumber(), 26u);
    EXPECT_EQ(p->ByteCodeVersion(), 521u);
    EXPECT_EQ(p->Op25(), 15u);
    EXPECT_EQ(p->Op17(), 0);
    EXPECT_EQ(p->Op19(), 0);
    p->Release();
}

TEST_F(CompilerFixture, LanguageColumnFollowsTheMachineLanguage)
{
    // Two languages have a column of their own, 12 with column 0 and 4 with column 2; the other
    // values tried here, 0 included, share column 1.
    const struct {
        INT_PTR nLanguage;
        DWORD dwColumn;
    } kCases[] = {{12, 0}, {4, 2}, {9, 1}, {7, 1}, {0, 1}};
    for (const auto &c : kCases) {
        // The language is set before the object is created. The fixture's TearDown puts French
        // back, so the loop may leave any value behind.
        gnVmLanguage = c.nLanguage;
        IXCompilerService *p = Query(PROXY_COMPILER_NEW);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Proxy(p)->GetLanguageColumn(), c.dwColumn) << c.nLanguage;
        p->Release();
    }
}

TEST_F(CompilerFixture, LookupObjectReadsTheNewestObjectAndOutlivesTheCallersReference)
{
    // An object remembered from earlier would give the lookup something to read, so it is dropped
    // first to get the null answer.
    ForgetCompilerObjects();
    EXPECT_EQ(Query(PROXY_COMPILER_LOOKUP), nullptr);

    IXCompilerService *p = Query(PROXY_COMPILER_NEW);
    ASSERT_NE(p, nullptr);
    IXCompilerLookup *pLookup = static_cast<IXCompilerLookup *>(pQueryCompilerProxy(PROXY_COMPILER_LOOKUP));
    ASSERT_NE(pLookup, nullptr);
    EXPECT_EQ(pLookup->Op0(), 1u);
    EXPECT_EQ(pLookup->Op1(), 1u);
    EXPECT_EQ(pLookup->ComponentNumber(), 26u);

    /* Tables not built yet: nothing is found. */
    const WCHAR *pszStored = u"x";
    // The stored pointer starts out non-null so that its clearing on a miss can be seen.
    EXPECT_EQ(pLookup->LookupReservedWord(u"SI", &pszStored), -1);
    EXPECT_EQ(pszStored, nullptr);

    FakeCompileTarget target;
    target.dwHostValue = 0xBEEF;
    // This call supplies the target and also builds the word tables: the same word that gave -1
    // above is found as 322 below.
    ASSERT_EQ(p->Compile(nullptr, &target, 0), 1);
    EXPECT_EQ(pLookup->GetHostValue(), 0xBEEFu);
    EXPECT_EQ(pLookup->GetCompileTarget(), &target);

    /* The caller lets go of its object; the lookup keeps working on it. */
    p->Release();
    // After this the lookup's own reference is the one that keeps the service alive.
    ForgetCompilerObjects();
    EXPECT_EQ(pLookup->LookupReservedWord(u"SI", &pszStored), 322);
    EXPECT_EQ(Text(pszStored), u"SI");
    // Case does not matter for a reserved word, and the output pointer may be null.
    EXPECT_EQ(pLookup->LookupReservedWord(u"si", nullptr), 322);
    EXPECT_EQ(pLookup->LookupReservedWord(u"", &pszStored), -1);
    EXPECT_EQ(pszStored, nullptr);
    EXPECT_EQ(pLookup->LookupReservedWord(u"Fenetre", &pszStored), -1);
    EXPECT_EQ(pLookup->LookupSpecialIdentifier(u"MyWindow", &pszStored), 58);
    EXPECT_EQ(Text(pszStored), u"MyWindow");
    // A miss here is 0, unlike the -1 of the reserved words, so the two results cannot be tested
    // the same way.
    EXPECT_EQ(pLookup->LookupSpecialIdentifier(u"Inconnu", &pszStored), 0);
    pLookup->Delete(); /* the last reference: the object goes with it (LSan checks) */
}

TEST_F(CompilerFixture, BindHostAsksTheSubInterfacesInOrderAndDeclaresEditeAction)
{
    IXCompilerService *p = Query(PROXY_COMPILER_NEW);
    ASSERT_NE(p, nullptr);
    FakeCompileHost host;
    // The factory stays the property of the test: the service only points to it, and the test
    // deletes it once the service is gone.
    CXMessageFactory *pHostFactory = CXMessageFactory::New();
    host.pFactory = pHostFactory;
    ASSERT_EQ(p->BindHost(&host), 1);
    EXPECT_EQ(Proxy(p)->Context()->m_pMessageFactory, pHostFactory);
    // The order is part of the contract, since binding stops at the first interface that is
    // missing.
    EXPECT_EQ(host.asked, (std::vector<int>{16, 17, 9, 6}));
    ASSERT_EQ(host.table.calls.size(), 1u);
    // The first four numbers are the declaration's leading arguments; the final 26 is the
    // component number that the service itself reports.
    EXPECT_EQ(host.table.calls[0], (std::vector<DWORD>{19, 53, 1, 1, 26}));
    EXPECT_EQ(host.table.names[0], u"EditeAction");
    EXPECT_TRUE(host.table.bErrorGiven);
    // The value comes from the host, not from its compile target, which would have given 0x1234.
    EXPECT_EQ(Proxy(p)->Context()->m_dwHostValue, 0x77u);

    // Binding does not freeze the level: RefreshLevel asks the host again and picks up the change.
    host.dwLevel = 1;
    EXPECT_EQ(p->RefreshLevel(), 1);
    EXPECT_EQ(Proxy(p)->Context()->m_dwExtendedLevel, 1u);

    // The service holds the declared function and the target for its whole life, so neither may be
    // released before it goes.
    EXPECT_EQ(host.table.declared.nReleases, 0);
    EXPECT_EQ(host.target.nReleases, 0);
    // The release counts are read only after both calls, when neither the test nor the library
    // holds the service any longer.
    p->Release();
    ForgetCompilerObjects();
    EXPECT_EQ(host.table.declared.nReleases, 1);
    EXPECT_EQ(host.target.nReleases, 1);
    CXMessageFactory::Delete(pHostFactory);
}

TEST_F(CompilerFixture, BindHostStopsAtTheFirstMissingSubInterface)
{
    // The ids stand in the order in which binding asks for them, so each pass stops one step
    // further on.
    for (int nMissing : {16, 17, 9, 6}) {
        IXCompilerService *p = Query(PROXY_COMPILER_NEW);
        ASSERT_NE(p, nullptr);
        FakeCompileHost host;
        CXMessageFactory *pHostFactory = CXMessageFactory::New();
        host.pFactory = pHostFactory;
        host.withheld = nMissing;
        EXPECT_EQ(p->BindHost(&host), 0) << nMissing;
        EXPECT_EQ(host.asked.back(), nMissing);
        // The declaration needs all four interfaces, so it is not made even when only the last one
        // is missing.
        EXPECT_TRUE(host.table.calls.empty());
        p->ReleaseRequestFactory(); /* forget the fake's target before it goes */
        p->Release();
        CXMessageFactory::Delete(pHostFactory);
    }
    IXCompilerService *p = Query(PROXY_COMPILER_NEW);
    EXPECT_EQ(p->BindHost(nullptr), 0);
    p->Release();
}

TEST_F(CompilerFixture, CompileCallTakesLevelAndHostValueAndKeepsOneRequestAndFactory)
{
    IXCompilerService *p = Query(PROXY_COMPILER_NEW);
    ASSERT_NE(p, nullptr);
    FakeCompileTarget target;
    // Two tables are needed to show that the second compile call does not replace the first one's
    // table.
    FakeFunctionTable table, other;

    // The level depends on this global at the time of the call: 18 gives level 0 and 19 gives
    // level 1.
    gdwVmMaxSize = 18;
    ASSERT_EQ(p->Compile(&table, &target, 0), 1);
    EXPECT_EQ(Proxy(p)->Context()->m_dwExtendedLevel, 0u);
    EXPECT_EQ(Proxy(p)->Context()->m_dwHostValue, 0x1234u);
    EXPECT_EQ(Proxy(p)->Context()->m_pFunctionTable, &table);
    // Session id 5 creates nothing here; it returns the request that the compile call made. The
    // cast matters because the untyped answer has to be the address of the request interface.
    EXPECT_EQ(p->CreateParserSession(5), static_cast<IXCompileRequest *>(Proxy(p)->GetRequest()));

    gdwVmMaxSize = 19;
    ASSERT_EQ(p->Compile(&other, &target, 0), 1);
    EXPECT_EQ(Proxy(p)->Context()->m_dwExtendedLevel, 1u);
    EXPECT_EQ(Proxy(p)->Context()->m_pFunctionTable, &table); /* set only while null */
    // The global outlives this object, so it is put back by hand.
    gdwVmMaxSize = 18;

    /* A thousand compile calls: the object owns only the current request and factory (the
     * sanitizer build checks that the replaced ones are freed). */
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(p->Compile(nullptr, &target, 0), 1);
    // With no host bound, the context uses the service's own factory, and after many replacements
    // it must point to the current one.
    EXPECT_EQ(Proxy(p)->Context()->m_pMessageFactory, Proxy(p)->GetFactory());

    /* A null target is refused and changes nothing. */
    CXCompileRequest *pRequest = Proxy(p)->GetRequest();
    EXPECT_EQ(p->Compile(nullptr, nullptr, 0), 0);
    // The request is the same object as before, so the refusal comes before anything is replaced.
    EXPECT_EQ(Proxy(p)->GetRequest(), pRequest);

    // Releasing the pair also clears the context's pointers to the factory and to the target,
    // which is a local of this test.
    p->ReleaseRequestFactory();
    EXPECT_EQ(Proxy(p)->GetFactory(), nullptr);
    EXPECT_EQ(Proxy(p)->Context()->m_pMessageFactory, nullptr);
    EXPECT_EQ(Proxy(p)->Context()->m_pCompileTarget, nullptr);
    p->Release();
}

TEST_F(CompilerFixture, EditorOperationsHandOutSessionsAndWordServices)
{
    IXCompilerService *p = Query(PROXY_COMPILER_NEW);
    ASSERT_NE(p, nullptr);
    p->EnableChineseKeywords();
    EXPECT_EQ(Proxy(p)->GetChineseKeywords(), 1u);
    // The count is taken before any session exists, so the checks below measure the sessions
    // alone.
    const LONG nRefs = Proxy(p)->GetRefCount();
    // There are two ways to each kind of session: id 51 and NewFileSession give file sessions, id
    // 52 and NewTextSession do not.
    IXParserSession *apSessions[4] = {static_cast<IXParserSession *>(p->CreateParserSession(51)),
                                      static_cast<IXParserSession *>(p->CreateParserSession(52)),
                                      p->NewFileSession(), p->NewTextSession()};
    const bool abFileKind[4] = {true, false, true, false};
    for (int i = 0; i < 4; i++) {
        ASSERT_NE(apSessions[i], nullptr) << i;
        EXPECT_EQ(static_cast<CXParserSession *>(apSessions[i])->Kind() == PARSER_SESSION_FILE, abFileKind[i]) << i;
    }
    EXPECT_EQ(Proxy(p)->GetRefCount(), nRefs + 4); /* each session holds the service */
    EXPECT_EQ(p->CreateParserSession(3), nullptr);
    int nToken = 7;
    // The length is 2 because the keyword has two characters and the x after it does not count.
    // The token starts at 7, so a write to it can be seen.
    EXPECT_EQ(p->KeywordLengthAt(u"如果x", &nToken), 2);
    EXPECT_EQ(nToken, tok::IF_CJK);
    EXPECT_EQ(p->SegmentLine(nullptr), 0);
    EXPECT_EQ(p->RegisterWordService(nullptr), 0);
    KpVmCompileControl compile;
    ASSERT_TRUE(compile.Bind(Vm().hVM));
    // Resetting the record first is what makes the later count of 1 belong to this registration
    // alone.
    compile.Reset();
    p->RegisterWordService(static_cast<IXWordServiceHost *>(compile.Object(VMCOMPILE_OBJECT_WORD_HOST)));
    STVmCompileRecord record = {};
    compile.GetRecord(&record);
    EXPECT_EQ(record.nWordServiceCalls, 1);
    // The machine must receive the service's own word lists, not a copy, hence the comparison of
    // addresses.
    EXPECT_EQ(record.pWordService, static_cast<IXWordService *>(Proxy(p)->GetWordLists()));
    EXPECT_EQ(record.dwWordServiceArgument, 2u);

    /* A text session scans with the service's reserved words. */
    CXParserSession *pText = static_cast<CXParserSession *>(apSessions[1]);
    ASSERT_EQ(pText->SetSourceWithMode(u"SI x ALORS", 1), 1);
    // Two tokens come before the text itself, a unit mark and an end of line; then SI, x and ALORS
    // follow, and 0 ends the source.
    const int anExpected[] = {tok::UNIT_WATCH, tok::EOL, tok::IF, tok::IDENTIFIER, tok::THEN, 0};
    for (int nCode : anExpected)
        EXPECT_EQ(pText->Context().Scan(), nCode);
    // Destroying a session gives back its hold on the service, so the count returns to its
    // starting value before the last Release.
    for (IXParserSession *pSession : apSessions)
        pSession->Destroy();
    EXPECT_EQ(Proxy(p)->GetRefCount(), nRefs);
    p->Release();
}
