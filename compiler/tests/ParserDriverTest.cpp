/*
 * The compile driver parsing for real through a service object: a clean source of each mode
 * answers the empty unit, a source that does not parse fails the request, and the mode's marker
 * decides what parses (a watch expression is no statement of a unit).
 */
#include "CompilerFakes.h"
#include "CompilerFixture.h"

#include "frontend/CompileRequest.h"
#include "ScannerHarness.h"

namespace {

class ParserDriverTest : public CompilerFixture {
protected:
    void SetUp() override
    {
        CompilerFixture::SetUp();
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
        {u"x + 1", 1, 1},       /* a watch is an expression */
        {u"x = 1", 1, 1},       /* in a watch, a comparison */
        {u"SI x ALORS", 1, 0},
        {u"x + 1", 3, 1},
        {u"x +", 1, 0},
        {u"", 0, 1},            /* the marker line alone */
    };
    for (const auto &c : kCases)
        EXPECT_EQ(Run(c.pszSource, c.dwMode), c.nAnswer) << kptest::Utf8(c.pszSource) << " mode " << c.dwMode;
}
