/*
 * Compile requests and the compile driver, with a fake parse and a fake unit compiler behind
 * the driver's two seams: the copy and the marker the parse receives, errors and warnings,
 * the result record, the mode's unit compiler, the descriptor's per-run words, the element
 * record, the type receiver and the variable descriptions.  One run goes through the interims.
 */
#include "CompilerFakes.h"
#include "CompilerFixture.h"

#include "analysis/ComponentType.h"
#include "analysis/PathComponent.h"
#include "session/CodeBuffer.h"
#include "frontend/CompileMessageCreate.h"
#include "frontend/CompileRequest.h"
#include "frontend/KeywordTables.h"
#include "frontend/MessageFactory.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

/* What the fakes saw and what they are told to do. */
struct Script {
    std::u16string source;
    int cch = 0;
    std::u16string marker;
    bool bMarker = false;
    BOOL bSpanLines = FALSE;
    DWORD dwReportNumber = 0; /* a message the parse reports (0: none) */
    bool bNoRoot = false;
    std::vector<BYTE> code;   /* what the unit compiler writes */
    std::vector<EUnitCompiler> compilers;
    DWORD dwOptionsSeen = 0;
    IXHostFunctionTable *pTableSeen = nullptr;
    DWORD dwElementTagSeen = 0;
    IXCompileMessage *pMessageMadeInRun = nullptr;
    int nParses = 0;

    /* Releases the message the last unit compiler made, before a next run makes another. */
    void ForgetMessageMadeInRun()
    {
        if (pMessageMadeInRun)
            pMessageMadeInRun->Release();
        pMessageMadeInRun = nullptr;
    }
};
Script gScript;

class FakeParse final : public IXDriverParse {
public:
    explicit FakeParse(CXCompilerProxy *pProxy) : m_pProxy(pProxy) {}
    virtual ~FakeParse() = default;
    /* What it records is the text a parse reads: the source, and the line end it is told to
     * append. */
    void Parse(const WCHAR *pszSource, int cch, const WCHAR *pszMarker, BOOL bSpanLines, bool bAppendLineEnd) override
    {
        ++gScript.nParses;
        gScript.source = pszSource;
        gScript.cch = cch;
        if (bAppendLineEnd) {
            gScript.source += u"\r\n";
            gScript.cch += 2;
        }
        gScript.bMarker = pszMarker != nullptr;
        gScript.marker = pszMarker ? pszMarker : u"";
        gScript.bSpanLines = bSpanLines;
        if (gScript.dwReportNumber) {
            STPositionRecord pos{0, 0, 0, 1};
            CreateCompileErrorAndSeverityV(m_pProxy->Context(), nullptr, gScript.dwReportNumber, 2, &pos, u"tok");
        }
        if (!gScript.bNoRoot)
            m_pRoot = &m_Root;
    }
    CNod *Root() override { return m_pRoot; }
    IXTreeAccess *TreeAccess() override { return nullptr; }
    void FreeTree() override { m_pRoot = nullptr; }
    void Destroy() override { delete this; }

private:
    CXCompilerProxy *m_pProxy;
    CNod m_Root{};
    CNod *m_pRoot = nullptr;
};

IXDriverParse *NewFakeParse(CXCompilerProxy *pProxy) { return new FakeParse(pProxy); }

void FakeCompileUnit(const STUnitCompile *pUnit)
{
    EmptyCodeBuffers();
    gScript.compilers.push_back(pUnit->eCompiler);
    gScript.dwOptionsSeen = pUnit->pOptions->dwOptions;
    gScript.pTableSeen = pUnit->pFunctionTable;
    CXCompileContext *pContext = pUnit->pProxy->Context();
    gScript.dwElementTagSeen = pContext->m_pElement ? pContext->m_pElement->dwTag : 0xFFFFFFFFu;
    STPositionRecord pos{0, 0, 0, 0};
    gScript.ForgetMessageMadeInRun();
    gScript.pMessageMadeInRun = CreateCompileError(pContext, 12, 2, &pos);
    if (!gScript.code.empty())
        std::memcpy(gpCodeBuffer->pData, gScript.code.data(), gScript.code.size());
    gpCodeBuffer->nUsed = static_cast<DWORD>(gScript.code.size());
}

/* A unit step that only asks the type of a host element of family 10, number 175 (the host's
 * special property) while the unit compiles. */
WORD gwSpecialKindSeen = 0;
void SpecialTypeUnit(const STUnitCompile *)
{
    static STHostElementDesc special = {175, 10, 'X', 0};
    CXPathComponentList *pList = CXPathComponentList::New(FALSE, FALSE, FALSE);
    pList->AppendComponent(PC_HOST_ELEMENT, u"Spécial", &special);
    CXTypeDesc desc = {0, 0};
    ComponentTypeDescriptor(pList, 0, &desc, FALSE);
    gwSpecialKindSeen = desc.wKind;
    CXTypeDesc::Release(&desc);
    pList->Current()->pTarget = nullptr;
    pList->Release();
}

class CompileDriverTest : public CompilerFixture {
protected:
    void SetUp() override
    {
        CompilerFixture::SetUp();
        gScript = Script{};
        gpfnNewDriverParse = NewFakeParse;
        gpfnCompileUnitTree = FakeCompileUnit;
        m_pService = static_cast<IXCompilerService *>(pQueryCompilerProxy(PROXY_COMPILER_NEW));
        ASSERT_NE(m_pService, nullptr);
        m_pProxy = static_cast<CXCompilerProxy *>(m_pService);
    }
    void TearDown() override
    {
        gScript.ForgetMessageMadeInRun();
        m_pService->Release();
        CompilerFixture::TearDown();
    }

    IXCompileRequest *NewRequest(DWORD dwMode = 0)
    {
        if (m_pService->Compile(&m_Table, &m_Target, dwMode) != 1)
            return nullptr;
        return static_cast<IXCompileRequest *>(m_pService->CreateParserSession(5));
    }
    STCompileDescriptor Descriptor(const WCHAR *pszSource, DWORD dwMode)
    {
        STCompileDescriptor d{};
        d.pszElementName = u"Bouton1";
        d.pszSource = pszSource;
        d.dwMode = dwMode;
        return d;
    }

    IXCompilerService *m_pService = nullptr;
    CXCompilerProxy *m_pProxy = nullptr;
    FakeCompileTarget m_Target;
    FakeFunctionTable m_Table;
};

} // namespace

TEST_F(CompileDriverTest, RequestedModesGiveTheirCodesAndOptionBits)
{
    const struct {
        DWORD dwMode, dwCode, dwOptions;
    } kCases[] = {{0, 1, 0}, {6, 3, 0}, {20, 1, 1}, {30, 4, 0}, {9, 1, 0}};
    for (const auto &c : kCases) {
        ASSERT_NE(NewRequest(c.dwMode), nullptr);
        STRequestOptions *p = m_pProxy->GetRequest()->GetOptions();
        EXPECT_EQ(p->dwModeCode, c.dwCode) << c.dwMode;
        EXPECT_EQ(p->dwOptions, c.dwOptions) << c.dwMode;
        EXPECT_EQ(p->pContext, m_pProxy->Context());
    }
    EXPECT_EQ(Text(m_pProxy->GetRequest()->GetElementName()), u"KVEtat Utilisateur");
    ASSERT_EQ(m_pService->CompileMode6(nullptr, &m_Target), 1);
    EXPECT_EQ(m_pProxy->GetRequest()->GetOptions()->dwModeCode, 3u);
}

TEST_F(CompileDriverTest, TheParseGetsTheCopyAndTheMarkerOfTheMode)
{
    IXCompileRequest *pRequest = NewRequest();
    ASSERT_NE(pRequest, nullptr);
    const struct {
        DWORD dwMode;
        const WCHAR *pszSource;
        int cch;
        const WCHAR *pszMarker;
        BOOL bSpan;
        EUnitCompiler eCompiler;
    } kCases[] = {
        {0, u"x = 1\r\n", 7, gszMarkerDynamic, FALSE, UNIT_COMPILER_UNIT},
        {1, u"x = 1", 5, gszMarkerWatch, FALSE, UNIT_COMPILER_BLOCK},
        {2, u"x = 1", 5, gszMarkerExternal, TRUE, UNIT_COMPILER_CODE},
        {3, u"x = 1", 5, gszMarkerWatch, FALSE, UNIT_COMPILER_BLOCK},
    };
    for (const auto &c : kCases) {
        gScript.compilers.clear();
        STCompileDescriptor d = Descriptor(u"x = 1", c.dwMode);
        ASSERT_EQ(pRequest->Run(&d), 1) << c.dwMode;
        EXPECT_EQ(gScript.source, c.pszSource);
        EXPECT_EQ(gScript.cch, c.cch);
        EXPECT_EQ(gScript.bMarker, c.pszMarker != nullptr);
        if (c.pszMarker) {
            EXPECT_EQ(gScript.marker, c.pszMarker);
        }
        EXPECT_EQ(gScript.bSpanLines, c.bSpan);
        ASSERT_EQ(gScript.compilers.size(), 1u);
        EXPECT_EQ(gScript.compilers[0], c.eCompiler);
        pRequest->FreeResult(d.pResult);
        gScript.ForgetMessageMadeInRun();
    }
}

/* A mode no unit compiler takes is refused before the parse: no unit (an empty one verified as
 * nothing), and message 1 naming the mode. */
TEST_F(CompileDriverTest, AModeOutsideZeroToThreeIsRefusedBeforeTheParse)
{
    IXCompileRequest *pRequest = NewRequest();
    ASSERT_NE(pRequest, nullptr);
    for (DWORD dwMode : {4u, 5u, 7u, 20u, 30u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(dwMode);
        gScript.compilers.clear();
        gScript.nParses = 0;
        STCompileDescriptor d = Descriptor(u"x = 1", dwMode);
        EXPECT_EQ(pRequest->Run(&d), 0);
        EXPECT_EQ(d.pResult, nullptr);
        EXPECT_EQ(gScript.nParses, 0);
        EXPECT_TRUE(gScript.compilers.empty());
        const std::string digits = std::to_string(dwMode);
        EXPECT_EQ(Text(pRequest->FirstErrorText()),
                  u"« " + std::u16string(digits.begin(), digits.end()) + u" » est inattendu à cet endroit.");
    }
    /* The next compile in a known mode clears the message. */
    STCompileDescriptor d = Descriptor(u"x = 1", 0);
    EXPECT_EQ(pRequest->Run(&d), 1);
    EXPECT_EQ(pRequest->FirstErrorText(), nullptr);
    pRequest->FreeResult(d.pResult);
    gScript.ForgetMessageMadeInRun();
}

TEST_F(CompileDriverTest, AnErrorFailsTheCompileUntilTheNextOneClearsIt)
{
    IXCompileRequest *pRequest = NewRequest();
    gScript.dwReportNumber = 1;
    STCompileDescriptor d = Descriptor(u"SI", 0);
    EXPECT_EQ(pRequest->Run(&d), 0);
    EXPECT_EQ(d.pResult, nullptr);
    EXPECT_TRUE(gScript.compilers.empty()); /* no session, no unit compiler */
    EXPECT_EQ(Text(pRequest->FirstErrorText()), u"« tok » est inattendu à cet endroit.");

    gScript.dwReportNumber = 12; /* a warning alone */
    STCompileDescriptor d2 = Descriptor(u"SI", 0);
    EXPECT_EQ(pRequest->Run(&d2), 1);
    EXPECT_EQ(pRequest->FirstErrorText(), nullptr);
    ASSERT_NE(d2.pResult, nullptr);
    pRequest->FreeResult(d2.pResult);

    gScript.dwReportNumber = 0;
    gScript.bNoRoot = true;
    STCompileDescriptor d3 = Descriptor(u"", 0);
    EXPECT_EQ(pRequest->Run(&d3), 0);
}

TEST_F(CompileDriverTest, TheUnitCompilersBytesComeBackInTheResult)
{
    IXCompileRequest *pRequest = NewRequest();
    gScript.code = {1, 2, 3};
    STCompileDescriptor d = Descriptor(u"x", 0);
    ASSERT_EQ(pRequest->Run(&d), 1);
    ASSERT_NE(d.pResult, nullptr);
    ASSERT_EQ(d.pResult->cbCode, 3u);
    EXPECT_EQ(std::vector<BYTE>(d.pResult->pbCode, d.pResult->pbCode + 3), gScript.code);
    EXPECT_EQ(gScript.dwElementTagSeen, 0u);
    ASSERT_NE(gScript.pMessageMadeInRun, nullptr);
    EXPECT_EQ(gScript.pMessageMadeInRun->GetElementTag(), 0u);
    EXPECT_EQ(m_pProxy->Context()->m_pElement, nullptr);
    pRequest->FreeResult(d.pResult);
    pRequest->FreeResult(nullptr);
    pRequest->FreeText(nullptr);
}

/* The source is measured eight characters at a time from an aligned block: every length across
 * a few blocks, starting at every character position within one, reaches the parse whole and no
 * further. */
TEST_F(CompileDriverTest, TheParseGetsTheSourcesLengthWhereverItStartsAndEnds)
{
    IXCompileRequest *pRequest = NewRequest();
    alignas(16) char ab[2 + 64 * sizeof(WCHAR)];
    for (size_t nByteOffset = 0; nByteOffset < 18; nByteOffset += 2) {
        auto *psz = reinterpret_cast<WCHAR *>(ab + nByteOffset);
        for (size_t n = 0; n + 1 + nByteOffset / 2 < 64; n++) {
            std::memset(ab, 0x41, sizeof ab);
            std::memset(ab + nByteOffset + n * sizeof(WCHAR), 0, sizeof(WCHAR));
            STCompileDescriptor d = Descriptor(psz, 1);
            ASSERT_EQ(pRequest->Run(&d), 1);
            EXPECT_EQ(gScript.cch, int(n)) << nByteOffset << " " << n;
            EXPECT_EQ(gScript.source.size(), n);
            pRequest->FreeResult(d.pResult);
            gScript.ForgetMessageMadeInRun();
        }
    }
}

/* The code goes out in a buffer the thread keeps between results: a result still held keeps its
 * bytes while the next is made, one given back is lent to the next, and bytes the caller put in
 * the record in its place are freed with it. */
TEST_F(CompileDriverTest, AHeldResultKeepsItsBytesAndAFreedOnesBufferIsLentAgain)
{
    IXCompileRequest *pRequest = NewRequest();
    auto run = [&](std::vector<BYTE> code) {
        gScript.code = code;
        STCompileDescriptor d = Descriptor(u"x", 0);
        EXPECT_EQ(pRequest->Run(&d), 1);
        return d.pResult;
    };
    auto bytes = [](const STCompileResult *p) { return std::vector<BYTE>(p->pbCode, p->pbCode + p->cbCode); };
    STCompileResult *pHeld = run({1, 2, 3});
    STCompileResult *pSecond = run({4, 5, 6, 7});
    ASSERT_TRUE(pHeld && pSecond);
    EXPECT_NE(pHeld->pbCode, pSecond->pbCode);
    EXPECT_EQ(bytes(pHeld), (std::vector<BYTE>{1, 2, 3}));
    EXPECT_EQ(bytes(pSecond), (std::vector<BYTE>{4, 5, 6, 7}));
    const BYTE *pbGivenBack = pSecond->pbCode;
    pRequest->FreeResult(pSecond);
    /* Larger than the last: lent the same buffer, not a new block the heap might place there. */
    const std::vector<BYTE> third(300, 8);
    STCompileResult *pThird = run(third);
    ASSERT_NE(pThird, nullptr);
    EXPECT_EQ(pThird->pbCode, pbGivenBack);
    EXPECT_EQ(bytes(pThird), third);
    EXPECT_EQ(bytes(pHeld), (std::vector<BYTE>{1, 2, 3}));
    pRequest->FreeResult(pHeld);
    /* The caller takes the bytes and leaves a heap block of its own in their place. */
    std::free(pThird->pbCode);
    pThird->pbCode = static_cast<BYTE *>(std::malloc(16));
    pRequest->FreeResult(pThird);
}

TEST_F(CompileDriverTest, DescriptorWordsTwelveAndFiveHoldForOneRunOnly)
{
    IXCompileRequest *pRequest = NewRequest();
    FakeFunctionTable own, forRun;
    pRequest->SetHostFunctionTable(&own);
    STCompileDescriptor d = Descriptor(u"x", 1);
    d.pFunctionTable = &forRun;
    d.dwOption1 = 1;
    ASSERT_EQ(pRequest->Run(&d), 1);
    EXPECT_EQ(gScript.pTableSeen, &forRun);
    EXPECT_EQ(gScript.dwOptionsSeen & 2u, 2u);
    EXPECT_EQ(m_pProxy->GetRequest()->GetFunctionTable(), &own);
    EXPECT_EQ(m_pProxy->GetRequest()->GetOptions()->dwOptions & 2u, 0u);
    pRequest->FreeResult(d.pResult);

    STCompileDescriptor d2 = Descriptor(u"x", 1);
    ASSERT_EQ(pRequest->Run(&d2), 1);
    EXPECT_EQ(gScript.pTableSeen, &own);
    pRequest->FreeResult(d2.pResult);
}

/* A run without a source fails, and the request's messages are no longer those of the run
 * before it. */
TEST_F(CompileDriverTest, ARunWithoutASourceLeavesNoMessageOfTheRunBefore)
{
    IXCompileRequest *pRequest = NewRequest();
    gScript.dwReportNumber = 1;
    STCompileDescriptor d = Descriptor(u"SI", 0);
    ASSERT_EQ(pRequest->Run(&d), 0);
    ASSERT_NE(pRequest->FirstErrorText(), nullptr);
    STCompileDescriptor dNone = Descriptor(nullptr, 0);
    EXPECT_EQ(pRequest->Run(&dNone), 0);
    EXPECT_EQ(pRequest->FirstErrorText(), nullptr);
}

TEST_F(CompileDriverTest, MissingInterfacesAnswerZero)
{
    IXCompileRequest *pRequest = NewRequest();
    STCompileDescriptor d = Descriptor(nullptr, 0);
    EXPECT_EQ(pRequest->Run(&d), 0);
    EXPECT_EQ(pRequest->Run(nullptr), 0);
    EXPECT_EQ(gScript.nParses, 0);
    STVariableQuery q{};
    q.pszName = u"x";
    m_pService->ReleaseRequestFactory();
    STCompileDescriptor d2 = Descriptor(u"x", 0);
    EXPECT_EQ(pRequest->Run(&d2), 0);
    EXPECT_EQ(pRequest->DescribeVariable(&q, 0), 0);
    EXPECT_EQ(q.pszError, nullptr);
}

TEST_F(CompileDriverTest, TypeReceiverGetsTheResultDescriptor)
{
    IXCompileRequest *pRequest = NewRequest();
    FakeTypeReceiver receiver;
    pRequest->SetTypeReceiver(&receiver);
    EXPECT_EQ(receiver.pReceived, m_pProxy->GetRequest()->GetResultType());
    EXPECT_EQ(receiver.dwA, 8u);
    EXPECT_EQ(receiver.dwB, 2u);
    pRequest->SetTypeReceiver(nullptr);
}

TEST_F(CompileDriverTest, TheHostSpecialPropertyTypeIsTheReceiversForTheUnitOnly)
{
    gpfnCompileUnitTree = SpecialTypeUnit;
    const struct {
        bool bReceiver;
        WORD wWritten; /* what the host writes into the descriptor it received (0: nothing) */
        WORD wSeen;
    } kCases[] = {{true, 16, 16}, {true, 0, 50}, {false, 0, 50}};
    for (const auto &c : kCases) {
        IXCompileRequest *pRequest = NewRequest();
        ASSERT_NE(pRequest, nullptr);
        FakeTypeReceiver receiver;
        if (c.bReceiver) {
            pRequest->SetTypeReceiver(&receiver);
            static_cast<CXTypeDesc *>(receiver.pReceived)->wKind = c.wWritten;
        }
        gwSpecialKindSeen = 0;
        STCompileDescriptor d = Descriptor(u"x", 0);
        pRequest->Run(&d);
        EXPECT_EQ(gwSpecialKindSeen, c.wSeen) << c.wWritten;
        if (d.pResult)
            pRequest->FreeResult(d.pResult);
        pRequest->SetTypeReceiver(nullptr);
    }
    /* Outside a compilation the host's type is gone. */
    SpecialTypeUnit(nullptr);
    EXPECT_EQ(gwSpecialKindSeen, 50);
}

TEST_F(CompileDriverTest, DescribeVariableMapsTypeCodesThroughBothTables)
{
    IXCompileRequest *pRequest = NewRequest();
    static DWORD dwCode = 0;
    static const STHostTypeInfo info{{0, 0, 0, 0}, &dwCode};
    STHostTypeBlock block{};
    block.wValue24 = 0x1234;
    block.bValue26 = 0x56;
    block.pTypeInfo = &info;
    m_Target.variables[u"v"] = STHostVariable{HOST_VARIABLE_FLAG40000, 0, 0, nullptr, &block};
    m_Target.variables[u"hidden"] = STHostVariable{HOST_VARIABLE_HIDDEN, 0, 0, nullptr, &block};
    m_Target.variables[u"refused"] = STHostVariable{HOST_VARIABLE_REFUSED, 0, 0, &block, nullptr};

    const struct {
        DWORD dwSelector;
        WORD wIn, wOut;
    } kCases[] = {{1, 60, 0},   {1, 121, 19}, {1, 126, 19},  {1, 130, 19}, {1, 122, 18}, {1, 127, 18},
                  {1, 131, 18}, {1, 86, 86},  {0, 60, 0},    {0, 86, 80},  {0, 99, 77},  {0, 121, 16},
                  {0, 126, 16}, {0, 130, 16}, {0, 122, 110}, {0, 127, 110}, {0, 131, 110}, {0, 8, 8},
                  {0, 0x0379, 0x0310}};
    for (const auto &c : kCases) {
        dwCode = 0xABCD0000u | c.wIn;
        STVariableQuery q{};
        q.pszName = u"v";
        q.dwWord8 = 0x7777;
        q.dwWord14 = c.dwSelector;
        ASSERT_EQ(pRequest->DescribeVariable(&q, 0), 1);
        EXPECT_EQ(q.dwWord8, 0x7777u | (static_cast<DWORD>(c.wOut) << 16)) << c.wIn << " " << c.dwSelector;
        EXPECT_EQ(q.dwWord9, 0x56u);
        EXPECT_EQ(q.dwWord10, 0x1234u);
        EXPECT_EQ(q.dwWord11, 255u);
        EXPECT_EQ(q.dwWord13 & 1u, 1u);
    }

    const struct {
        const WCHAR *pszName, *pszText;
    } kRefusals[] = {{u"absent", u"« absent » est inconnu ou inaccessible."},
                     {u"hidden", u"La variable hidden n'est pas accessible au débogueur."},
                     {u"refused", u"La variable refused n'est pas accessible au débogueur."}};
    for (const auto &c : kRefusals) {
        STVariableQuery q{};
        q.pszName = c.pszName;
        EXPECT_EQ(pRequest->DescribeVariable(&q, 0), 0);
        EXPECT_EQ(Text(q.pszError), c.pszText);
        pRequest->FreeText(q.pszError);
    }
}

TEST_F(CompilerFixture, OneCompileThroughTheInterimsAnswersAnEmptyResult)
{
    gpfnCompileUnitTree = CompileUnitTreeInterim;
    IXCompilerService *p = static_cast<IXCompilerService *>(pQueryCompilerProxy(PROXY_COMPILER_NEW));
    FakeCompileTarget target;
    ASSERT_EQ(p->Compile(nullptr, &target, 0), 1);
    IXCompileRequest *pRequest = static_cast<IXCompileRequest *>(p->CreateParserSession(5));
    gpCodeBuffer->nUsed = 40; /* left over from an earlier unit: the session empties it */
    STCompileDescriptor d{};
    d.pszSource = u"Trace(1)";
    ASSERT_EQ(pRequest->Run(&d), 1);
    ASSERT_NE(d.pResult, nullptr);
    EXPECT_EQ(d.pResult->cbCode, 0u);
    pRequest->FreeResult(d.pResult);
    p->Release();
    ForgetCompilerObjects(); /* the kept lookup reference goes before the target does */
    EXPECT_EQ(target.nReleases, 1);
}

namespace {

/* A unit compiler that calls back into the service as a host callback might. */
IXCompilerService *gpReentered = nullptr;
int gnNestedRun = -1, gnNestedCompile = -1;
void ReenteringCompileUnit(const STUnitCompile *pUnit)
{
    CXCompilerProxy *pProxy = pUnit->pProxy;
    STCompileDescriptor nested{};
    nested.pszSource = u"y";
    gnNestedRun = static_cast<IXCompileRequest *>(pProxy->GetRequest())->Run(&nested);
    gnNestedCompile = pProxy->Compile(nullptr, pProxy->Context()->m_pCompileTarget, 0);
    /* The host lets go of its last reference mid-compilation. */
    if (gpReentered)
        gpReentered->Release();
    gpReentered = nullptr;
}

} // namespace

TEST_F(CompilerFixture, ARunHoldsItsObjectAndRefusesNestedCompilations)
{
    gpfnCompileUnitTree = ReenteringCompileUnit;
    IXCompilerService *p = static_cast<IXCompilerService *>(pQueryCompilerProxy(PROXY_COMPILER_NEW));
    ForgetCompilerObjects(); /* the caller's reference is the only one */
    FakeCompileTarget target;
    ASSERT_EQ(p->Compile(nullptr, &target, 0), 1);
    IXCompileRequest *pRequest = static_cast<IXCompileRequest *>(p->CreateParserSession(5));
    CXCompileRequest *pBefore = static_cast<CXCompilerProxy *>(p)->GetRequest();
    gpReentered = p;
    STCompileDescriptor d{};
    d.pszSource = u"x";
    EXPECT_EQ(pRequest->Run(&d), 1); /* the object lives to the end of the run, then goes */
    EXPECT_EQ(gnNestedRun, 0);
    EXPECT_EQ(gnNestedCompile, 0);
    EXPECT_EQ(static_cast<void *>(pBefore), static_cast<void *>(pRequest));
    EXPECT_EQ(target.nReleases, 1); /* released with the object */
    std::free(d.pResult ? d.pResult->pbCode : nullptr);
    std::free(d.pResult);
}
