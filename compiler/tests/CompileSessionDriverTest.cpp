/*
 * Whole compilations in-process, through a compile request and the driver, on the stand-in
 * machine's compile target: a unit too large for a code buffer that may not grow fails its
 * request without a result, with its message, and the next request, with growth back, succeeds on emptied
 * buffers.  Every unit handed out passes the independent verifier.  A service that compiles
 * one unit after another keeps the symbols of the last compilation only.
 */
#include "CodegenFixture.h"
#include "ScannerHarness.h"
#include "SessionTestSupport.h"

#include "session/CodeBufferOps.h"

#include "UnitVerifier.h"
#include "VmCalc.h"

#include <string>

namespace {
class CompileSessionDriverTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        m_pService = static_cast<IXCompilerService *>(pQueryCompilerProxy(PROXY_COMPILER_NEW));
        ASSERT_NE(m_pService, nullptr);
        auto *pTarget = static_cast<IXCompileTarget *>(m_Host.Object(VMCOMPILE_OBJECT_TARGET));
        ASSERT_EQ(m_pService->Compile(HostContext(), pTarget, 0), 1);
        m_pRequest = static_cast<IXCompileRequest *>(m_pService->CreateParserSession(5));
        ASSERT_NE(m_pRequest, nullptr);
    }
    void TearDown() override
    {
        gpCodeBuffer->bGrow = 1;
        m_pService->Release();
        ForgetCompilerObjects();
        SessionFixture::TearDown();
    }

    /* Run's answer; the unit, verified, when one was handed out. */
    int Run(const std::u16string &source, DWORD dwMode, std::vector<BYTE> *pUnit)
    {
        STCompileDescriptor d{};
        d.pszSource = source.c_str();
        d.dwMode = dwMode;
        const int n = m_pRequest->Run(&d);
        pUnit->clear();
        if (d.pResult) {
            pUnit->assign(d.pResult->pbCode, d.pResult->pbCode + d.pResult->cbCode);
            m_pRequest->FreeResult(d.pResult);
            const STUnitVerdict verdict = VerifyUnit(pUnit->data(), pUnit->size());
            EXPECT_TRUE(verdict.bValid) << verdict.strReason << " at " << verdict.nOffset;
        }
        return n;
    }

    IXCompilerService *m_pService = nullptr;
    IXCompileRequest *m_pRequest = nullptr;
};

TEST_F(CompileSessionDriverTest, AUnitLargerThanABufferThatMayNotGrowFailsItsRequestOnly)
{
    const std::u16string literal = u"\"" + std::u16string(20000, u'a') + u"\"";
    ASSERT_EQ(gpCodeBuffer->nCapacity, 32768u);
    gpCodeBuffer->bGrow = 0;
    std::vector<BYTE> unit;
    EXPECT_EQ(Run(literal, 1, &unit), 0);
    EXPECT_TRUE(unit.empty());
    /* The failed unit says why: the statement is too complex for the compiler (message 5). */
    ASSERT_NE(m_pRequest->FirstErrorText(), nullptr) << "a failed unit has a message";
    EXPECT_EQ(kptest::Utf8(m_pRequest->FirstErrorText()), "L'instruction est trop complexe pour être analysée.");

    gpCodeBuffer->bGrow = 1;
    ASSERT_EQ(Run(literal, 1, &unit), 1);
    EXPECT_GT(unit.size(), 40000u);
    ASSERT_EQ(Run(u"1", 1, &unit), 1);
    EXPECT_EQ(unit.size(), 196u);
}

TEST_F(CompileSessionDriverTest, TheSymbolsOfAUnitGoWhenTheNextUnitCompiles)
{
    /* The variables that a compilation declares are released when the next unit's compilation
     * starts, which declares its own and compiles the same unit: the service holds the symbols
     * of one compilation, however many it has run. */
    const std::u16string source = u"x est entier\r\ny est entier\r\nx = y\r\n";
    const CXCompileContext *pContext = static_cast<CXCompilerProxy *>(m_pService)->Context();
    std::vector<BYTE> first, unit;
    ASSERT_EQ(Run(source, 0, &first), 1);
    ASSERT_EQ(pContext->m_aSymbols.GetCount(), 2);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Run(source, 0, &unit), 1);
        EXPECT_EQ(pContext->m_aSymbols.GetCount(), 2);
        EXPECT_EQ(unit, first);
    }
}

TEST_F(CompileSessionDriverTest, AHostFunctionCallStandingAsAStatementCompiles)
{
    /* A path standing as a statement is emitted as a value with the element flag; the unit is
     * handed out, verified, and nothing is reported or stays referenced. */
    ASSERT_TRUE(m_Host.AddHostName(u"Tracer", HOST_NAME_FUNCTION));
    std::vector<BYTE> unit;
    EXPECT_EQ(Run(u"Tracer()", 0, &unit), 1);
    EXPECT_FALSE(unit.empty());
    EXPECT_EQ(m_pRequest->FirstErrorText(), nullptr);
    ASSERT_EQ(Run(u"STOP", 0, &unit), 1);
    EXPECT_EQ(unit.size(), 244u);
}

TEST_F(CompileSessionDriverTest, WatchExpressionsOfOperatorsAndPathsCompile)
{
    std::vector<BYTE> unit;
    /* The machine binds its calculation entries when it loads the library. */
    ASSERT_TRUE(bBindVmCalculation(Vm().hVM, 2, 2));
    ASSERT_EQ(Run(u"1 DANS (1, 2, 3)", 1, &unit), 1);
    EXPECT_EQ(unit.size(), 224u);
    ASSERT_TRUE(m_Host.AddHostName(u"Tracer", HOST_NAME_FUNCTION));
    EXPECT_EQ(Run(u"Tracer", 1, &unit), 1);
    EXPECT_FALSE(unit.empty());
    /* Nesting far deeper than the compiler recurses fails the request, and the next one runs. */
    const std::u16string deep = std::u16string(10000, u'(') + u"1" + std::u16string(10000, u')');
    EXPECT_EQ(Run(deep, 1, &unit), 0);
    EXPECT_TRUE(unit.empty());
    ASSERT_EQ(Run(u"1", 1, &unit), 1);
    EXPECT_EQ(unit.size(), 196u);
}

/* A watch of a name nobody knows: mode 1 wants the element (its reference record alone), mode 3
 * its value (36 after the record); each use of the name makes its own record. */
TEST_F(CompileSessionDriverTest, AWatchOfAnUnknownNameRefersToItByName)
{
    ASSERT_TRUE(bBindVmCalculation(Vm().hVM, 2, 2));
    struct STCase {
        const char16_t *pszSource;
        DWORD dwMode;
        const char *pszCode;
        const char *pszReferences;
    };
    const STCase aCases[] = {
        {u"x", 1, "0000 op80 0\n0003 END\n", "CA D1 01 00 06 00 00 00"},
        {u"x", 3, "0000 op80 0\n0003 op36\n0004 END\n", "CA D1 01 00 06 00 00 00"},
        {u"x + x", 3, "0000 op80 0\n0003 op36\n0004 op80 1\n0007 op36\n0008 op45\n0009 END\n",
         "CA D1 02 00 06 00 00 00"},
    };
    for (const STCase &c : aCases) {
        SCOPED_TRACE(c.pszCode);
        std::vector<BYTE> unit;
        ASSERT_EQ(Run(c.pszSource, c.dwMode, &unit), 1);
        EXPECT_EQ(DisassembleUnit(unit.data(), unit.size()), c.pszCode);
        /* The element-reference section: its tag, the count, the first record's category. */
        EXPECT_NE(Hex(unit).find(c.pszReferences), std::string::npos);
    }
}

} // namespace
