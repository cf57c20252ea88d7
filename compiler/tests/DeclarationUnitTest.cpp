/*
 * Declarations and assignments in whole units: a routine of local variables, an initial value,
 * assignments, "+=", "++" and a host call compiled through a compile request and the driver on
 * the stand-in machine, against the unit the Python model writes from its recipe, every unit
 * verified.
 */
#include "ScannerHarness.h"
#include "SessionTestSupport.h"

#include "codegen/CodeBufferOps.h"

#include "UnitVerifier.h"
#include "VmCalc.h"

#include <fstream>
#include <iterator>
#include <string>

namespace {

class DeclarationUnitTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        ASSERT_TRUE(bBindVmCalculation(Vm().hVM, 2, 2));
        m_pService = static_cast<IXCompilerService *>(pQueryCompilerProxy(PROXY_COMPILER_NEW));
        ASSERT_NE(m_pService, nullptr);
        ASSERT_EQ(m_pService->BindHost(static_cast<IXCompileHost *>(m_Host.Object(VMCOMPILE_OBJECT_HOST))), 1);
        auto *pTarget = static_cast<IXCompileTarget *>(m_Host.Object(VMCOMPILE_OBJECT_TARGET));
        ASSERT_EQ(m_pService->Compile(HostContext(), pTarget, 0), 1);
        m_pRequest = static_cast<IXCompileRequest *>(m_pService->CreateParserSession(5));
        ASSERT_NE(m_pRequest, nullptr);
        /* Routine 5 of the core library, one prototype without parameter, integer result. */
        const WCHAR *apszNames[] = {u"f", u"f", u"f"};
        ASSERT_TRUE(m_Host.AddHostEntry(u"f", VMCOMPILE_RECORD_FUNCTION, 0, 0, apszNames));
        static const DWORD adwResult[] = {8};
        static const STVmHostSyntax syntax = {0, 0, adwResult};
        STVmHostDescription desc{};
        desc.wResultType = 8;
        desc.wNumber = 5;
        desc.nSyntaxes = 1;
        desc.pSyntaxes = &syntax;
        ASSERT_TRUE(m_Host.SetHostDescription(u"f", 0, &desc));
    }
    void TearDown() override
    {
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

    static std::vector<BYTE> Golden(const char *pszName)
    {
        std::ifstream file(std::string(KP_UNIT_GOLDEN_DIR) + "/" + pszName + ".unit", std::ios::binary);
        return std::vector<BYTE>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    static std::string Hex(const std::vector<BYTE> &ab)
    {
        static const char kDigits[] = "0123456789ABCDEF";
        std::string s;
        for (size_t i = 0; i < ab.size(); ++i) {
            if (i)
                s += ' ';
            s += kDigits[ab[i] >> 4];
            s += kDigits[ab[i] & 15];
        }
        return s;
    }

    IXCompilerService *m_pService = nullptr;
    IXCompileRequest *m_pRequest = nullptr;
};

} // namespace

/* Two integer locals, one with an initial value; a local copied into another, "+=" and "++" on a
 * local, and a host call's result added to a local and stored. */
TEST_F(DeclarationUnitTest, ARoutineOfDeclarationsAndAssignmentsMatchesTheModel)
{
    std::vector<BYTE> unit;
    ASSERT_EQ(Run(u"x est entier\r\ny est entier = 2\r\nx = y\r\nx += 3\r\nx++\r\ny = f() + x", 0, &unit), 1)
        << kptest::Utf8(m_pRequest->FirstErrorText() ? m_pRequest->FirstErrorText() : u"");
    const std::vector<BYTE> golden = Golden("routine_declarations_assignments");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(Hex(unit), Hex(golden));
}

/* A value that does not suit its variable refuses the unit; "++" on a text too. */
TEST_F(DeclarationUnitTest, RefusedAssignmentsHandOutNoUnit)
{
    const struct {
        const char16_t *pszSource;
        const char *pszMessage;
    } aRows[] = {
        {u"x est chaîne\r\nx++", "Erreur de compilation n\u00b0 507."},
        {u"x est chaîne\r\nx--", "Erreur de compilation n\u00b0 530."},
    };
    for (const auto &row : aRows) {
        SCOPED_TRACE(kptest::Utf8(row.pszSource));
        std::vector<BYTE> unit;
        EXPECT_EQ(Run(row.pszSource, 0, &unit), 0);
        EXPECT_TRUE(unit.empty());
        ASSERT_NE(m_pRequest->FirstErrorText(), nullptr);
        EXPECT_EQ(kptest::Utf8(m_pRequest->FirstErrorText()), row.pszMessage);
    }
}
