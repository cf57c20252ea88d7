/*
 * The compile driver parsing for real through a service object: a clean source of each mode
 * answers the empty unit, a source that does not parse fails the request, and the mode's marker
 * decides what parses (a watch expression is no statement of a unit).
 */
#include "CompilerFakes.h"
#include "CompilerFixture.h"

#include "frontend/CompileRequest.h"
#include "frontend/MessageFactory.h"
#include "frontend/ParserSession.h"
#include "ScannerHarness.h"

namespace {

class ParserDriverTest : public CompilerFixture {
protected:
    void SetUp() override
    {
        CompilerFixture::SetUp();
        gpfnCompileUnitTree = CompileUnitTreeInterim; /* the parse alone: no unit is written */
        m_pService = static_cast<IXCompilerService *>(pQueryCompilerProxy(PROXY_COMPILER_NEW));
        ASSERT_NE(m_pService, nullptr);
    }
    void TearDown() override
    {
        m_pService->Release();
        ForgetCompilerObjects();
        CompilerFixture::TearDown();
    }

    /* Runs one request of the mode over the source: Run's answer; the first error's text. */
    int Run(const WCHAR *pszSource, DWORD dwMode, std::u16string *pError = nullptr)
    {
        if (m_pService->Compile(nullptr, &m_Target, dwMode) != 1)
            return -1;
        IXCompileRequest *pRequest = static_cast<IXCompileRequest *>(m_pService->CreateParserSession(5));
        if (!pRequest)
            return -1;
        STCompileDescriptor d{};
        d.pszSource = pszSource;
        d.dwMode = dwMode;
        const int n = pRequest->Run(&d);
        if (d.pResult) {
            EXPECT_EQ(d.pResult->cbCode, 0u); /* the unit compilers write nothing yet */
            pRequest->FreeResult(d.pResult);
        }
        if (pError)
            *pError = Text(pRequest->FirstErrorText());
        return n;
    }

    IXCompilerService *m_pService = nullptr;
    FakeCompileTarget m_Target;
};

} // namespace

TEST_F(ParserDriverTest, EachModeParsesBehindItsOwnMarker)
{
    const struct {
        const WCHAR *pszSource;
        DWORD dwMode;
        int nAnswer;
    } kCases[] = {
        {u"x = 1", 0, 1},
        {u"x = 1\r\ny = x + 2", 0, 1},
        {u"x = = 1", 0, 0},
        {u"x + 1", 1, 1},       /* a watch is an expression ... */
        {u"x + 1", 0, 0},       /* ... which is no statement (the list recovers, the message fails it) */
        {u"x = 1", 1, 1},       /* in a watch, a comparison */
        {u"SI x ALORS", 1, 0},
        {u"x + 1", 3, 1},
        {u"x +", 1, 0},
        {u"", 0, 1},            /* the marker line alone */
    };
    for (const auto &c : kCases)
        EXPECT_EQ(Run(c.pszSource, c.dwMode), c.nAnswer) << kptest::Utf8(c.pszSource) << " mode " << c.dwMode;
}

TEST_F(ParserDriverTest, ASyntaxErrorFailsTheRequestWithItsMessage)
{
    std::u16string sError;
    EXPECT_EQ(Run(u"x = = 1", 0, &sError), 0);
    EXPECT_EQ(sError, u"« = » est inattendu à cet endroit.");
    EXPECT_EQ(Run(u"x = 1", 0, &sError), 1);
    EXPECT_EQ(sError, u"<null>");
}

TEST_F(ParserDriverTest, AnEditorSessionKeepsTheFirstErrorInItsSlot)
{
    /* A compile request gives the service its message factory; the session's messages must not
     * reach it. */
    ASSERT_EQ(m_pService->Compile(nullptr, &m_Target, 0), 1);
    CXCompilerProxy *pProxy = static_cast<CXCompilerProxy *>(m_pService);
    IXParserSession *pSession = m_pService->NewTextSession();
    ASSERT_NE(pSession, nullptr);
    ASSERT_EQ(pSession->OpenSource(reinterpret_cast<INT_PTR>(u"x = = 1\r\ny ="), 0, 0), 1);
    IXCompileMessage *pSlot = nullptr;
    EXPECT_EQ(pSession->Parse(reinterpret_cast<INT_PTR>(&pSlot), 0), 1);
    ASSERT_NE(pSlot, nullptr);
    EXPECT_EQ(pSlot->GetNumber(), 1u);
    STMessagePosition pos{};
    pSlot->GetPosition(&pos);
    EXPECT_EQ(pos.nStartLine, 0);
    EXPECT_EQ(pos.nStartColumn, 4);
    EXPECT_EQ(pProxy->GetFactory()->GetCount(), 0);
    pSlot->Release();

    /* A clean source: a root, and the tree-access interface builds on its store. */
    ASSERT_EQ(pSession->OpenSource(reinterpret_cast<INT_PTR>(u"x = 1\r\n"), 0, 0), 1);
    pSlot = nullptr;
    EXPECT_EQ(pSession->Parse(reinterpret_cast<INT_PTR>(&pSlot), 0), 0);
    EXPECT_EQ(pSlot, nullptr);
    CNod *pRoot = pSession->GetRoot();
    ASSERT_NE(pRoot, nullptr);
    IXTreeAccess *pAccess = pSession->GetTreeAccess();
    CLeaf *pLeaf = pAccess->GetOrCreateLeaf(pRoot);
    ASSERT_NE(pLeaf, nullptr);
    EXPECT_EQ(pAccess->GetOrCreateLeaf(pRoot), pLeaf);
    EXPECT_NE(pAccess->GetOrCreateNodeValue(pRoot), nullptr);
    pSession->Destroy();
}
