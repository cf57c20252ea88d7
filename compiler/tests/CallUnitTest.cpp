/*
 * Calls in whole units: sources compiled through a compile request and the driver on the
 * stand-in machine, whose host context knows a routine by its rows.  A statement calling a host
 * routine, a call of a routine the program resolves by name, and calls inside conditions, each
 * against the unit the Python model writes from its recipe, and every unit verified.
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

class CallUnitTest : public SessionFixture {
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

TEST_F(CallUnitTest, StatementCallsMatchTheModelByteForByte)
{
    const struct {
        const char *pszName;
        const char16_t *pszSource;
    } aRows[] = {
        {"routine_call_statement", u"f()"},
        {"routine_late_calls", u"maProc\r\nMAPROC"},
    };
    for (const auto &row : aRows) {
        SCOPED_TRACE(row.pszName);
        std::vector<BYTE> unit;
        ASSERT_EQ(Run(row.pszSource, 0, &unit), 1) << kptest::Utf8(m_pRequest->FirstErrorText() ? m_pRequest->FirstErrorText() : u"");
        const std::vector<BYTE> golden = Golden(row.pszName);
        ASSERT_FALSE(golden.empty());
        EXPECT_EQ(Hex(unit), Hex(golden));
    }
}

TEST_F(CallUnitTest, ACallInAConditionIsDynamicWhereTheStatementIsNot)
{
    /* The condition's typing analyses the path without option a: the call's scope byte is 1. */
    std::vector<BYTE> unit;
    ASSERT_EQ(Run(u"SI f() = 1 ALORS\r\nFIN", 0, &unit), 1) << kptest::Utf8(m_pRequest->FirstErrorText() ? m_pRequest->FirstErrorText() : u"");
    EXPECT_NE(Hex(unit).find("0B A3 00 00 00 00 20 00 05 00 00 01"), std::string::npos) << Hex(unit);
    ASSERT_EQ(Run(u"f()", 0, &unit), 1);
    EXPECT_NE(Hex(unit).find("0B A3 00 00 00 00 20 00 05 00 00 00"), std::string::npos) << Hex(unit);
}

TEST_F(CallUnitTest, ArgumentsBeyondTheParametersAndAfterTheArgumentIndexUse)
{
    /* g: one integer parameter, further arguments accepted. */
    const WCHAR *apszNames[] = {u"g", u"g", u"g"};
    ASSERT_TRUE(m_Host.AddHostEntry(u"g", VMCOMPILE_RECORD_FUNCTION, 0, 0, apszNames));
    static const DWORD adwTypes[] = {8, 8};
    static const STVmHostSyntax syntax = {1 | HOST_SYNTAX_MORE_ARGUMENTS, 0, adwTypes};
    STVmHostDescription desc{};
    desc.wResultType = 8;
    desc.wNumber = 6;
    desc.nSyntaxes = 1;
    desc.pSyntaxes = &syntax;
    ASSERT_TRUE(m_Host.SetHostDescription(u"g", 0, &desc));

    std::vector<BYTE> unit;
    /* An unknown name is an element reference: read for the integer parameter (50 index, then
     * 24 for its value), taken by reference beyond it (50 and its own index alone). */
    ASSERT_EQ(Run(u"g(x, x)", 0, &unit), 1) << kptest::Utf8(m_pRequest->FirstErrorText() ? m_pRequest->FirstErrorText() : u"");
    EXPECT_NE(Hex(unit).find("0B 50 00 00 24 50 01 00 A3 02 00 00 00 20 00 06 00 00"), std::string::npos) << Hex(unit);

    /* The argument index read by the last argument: no count, no message. */
    ASSERT_EQ(Run(u"g(1, MyParameters)", 0, &unit), 1) << kptest::Utf8(m_pRequest->FirstErrorText() ? m_pRequest->FirstErrorText() : u"");
    EXPECT_NE(Hex(unit).find("0B A3 01 00 00 00 07 2B 01 00 20 00 06 00 00"), std::string::npos) << Hex(unit);

    /* An argument after it: message 212, and the unit is refused. */
    EXPECT_EQ(Run(u"g(MyParameters, 1)", 0, &unit), 0);
    EXPECT_TRUE(unit.empty());
    ASSERT_NE(m_pRequest->FirstErrorText(), nullptr);
    EXPECT_EQ(kptest::Utf8(m_pRequest->FirstErrorText()), "Erreur de compilation n\u00b0 212.");
}

TEST_F(CallUnitTest, ConditionsMarkTheCallWhoseResultTheyTest)
{
    /* b: like f, of boolean result. */
    const WCHAR *apszNames[] = {u"b", u"b", u"b"};
    ASSERT_TRUE(m_Host.AddHostEntry(u"b", VMCOMPILE_RECORD_FUNCTION, 0, 0, apszNames));
    static const DWORD adwResult[] = {1};
    static const STVmHostSyntax syntax = {0, 0, adwResult};
    STVmHostDescription desc{};
    desc.wResultType = 1;
    desc.wNumber = 7;
    desc.nSyntaxes = 1;
    desc.pSyntaxes = &syntax;
    ASSERT_TRUE(m_Host.SetHostDescription(u"b", 0, &desc));
    /* The machine's constant False. */
    ASSERT_TRUE(m_Host.AddHostEntry(u"Faux", VMCOMPILE_RECORD_CONSTANT, 0, 0, nullptr));
    STVmHostDescription falseConstant{};
    falseConstant.bVmType = 1;
    ASSERT_TRUE(m_Host.SetHostDescription(u"Faux", 0, &falseConstant));
    const std::string kFalse = "4B 01 00 01 00 00 00 00 00 00 00 00 00 00 00";
    const struct {
        const char16_t *pszSource;
        std::string sCode;
    } aRows[] = {
        /* compared with False: bit 4 in the flags word, then False and the conditional "=" */
        {u"SI f() = Faux ALORS\r\nFIN", "20 00 05 00 00 01 04 00 00 00 " + kFalse + " CF"},
        /* PAS of an integer call: the call marked, then the generic negated test */
        {u"SI PAS f() ALORS\r\nFIN", "20 00 05 00 00 01 04 00 00 00 B2"},
        /* PAS of a boolean call: the boolean form */
        {u"SI PAS b() ALORS\r\nFIN", "20 00 07 00 00 01 04 00 00 00 B5"},
    };
    for (const auto &row : aRows) {
        SCOPED_TRACE(kptest::Utf8(row.pszSource));
        std::vector<BYTE> unit;
        ASSERT_EQ(Run(row.pszSource, 0, &unit), 1);
        EXPECT_NE(Hex(unit).find(row.sCode), std::string::npos) << Hex(unit);
    }
}
