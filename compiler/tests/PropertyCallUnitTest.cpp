/*
 * Shared properties of a class, called through the unit's external references: a source naming
 * Palette.Couleur compiles through a compile request and the driver on the stand-in machine, whose
 * host knows the class by a unit the test made.  Reading the property is 7 62, writing it 7 63,
 * each with the external reference's index and the call flags; the units equal the Python
 * model's goldens and pass the verifier.
 */
#include "ScannerHarness.h"
#include "SessionTestSupport.h"

#include "analysis/IdentifierKey.h"
#include "codegen/CodeBufferOps.h"
#include "codegen/CompiledUnit.h"

#include "UnitVerifier.h"
#include "VmCalc.h"

#include <fstream>
#include <iterator>
#include <string>

namespace {

class PropertyCallUnitTest : public SessionFixture {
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
        /* The class: one shared integer property, numbered 7 and 9 by its machine. */
        m_pClass = new CXCompiledUnit(u"Palette");
        m_pClass->AddRef();
        CXIdentifierKey key(u"Couleur");
        const CXTypeDesc integer = {8, 0};
        STUnitProperty *pProperty = m_pClass->AddProperty(&key, 7, 9, &integer);
        ASSERT_NE(pProperty, nullptr);
        pProperty->bAccess |= ACCESS_SHARED;
        ASSERT_TRUE(m_Host.AddHostUnit(u"Palette", m_pClass));
    }
    void TearDown() override
    {
        m_pService->Release();
        ForgetCompilerObjects();
        SessionFixture::TearDown();
        m_pClass->ReleaseRef();
    }

    /* Run's answer; the unit, verified, when one was handed out. */
    int Run(const std::u16string &source, DWORD dwMode, std::vector<BYTE> *pUnit)
    {
        STCompileDescriptor d{};
        d.pszSource = source.c_str();
        d.dwMode = dwMode;
        d.pFunctionTable = HostContext();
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

    std::string ErrorText() const
    {
        return kptest::Utf8(m_pRequest->FirstErrorText() ? m_pRequest->FirstErrorText() : u"");
    }

    IXCompilerService *m_pService = nullptr;
    IXCompileRequest *m_pRequest = nullptr;
    CXCompiledUnit *m_pClass = nullptr;
};

} // namespace

TEST_F(PropertyCallUnitTest, ReadAndWriteMatchTheModelByteForByte)
{
    /* A watch reads the property (7 62, reference 0); a statement reads it, adds 1 and writes it
     * back (7 63), the write through a second reference of the same numbers. */
    const struct {
        const char *pszName;
        const char16_t *pszSource;
        DWORD dwMode;
    } aRows[] = {
        {"property_call_watch", u"Palette::Couleur", 3},
        {"property_call_statement", u"Palette::Couleur = Palette::Couleur + 1", 0},
    };
    for (const auto &row : aRows) {
        SCOPED_TRACE(row.pszName);
        std::vector<BYTE> unit;
        ASSERT_EQ(Run(row.pszSource, row.dwMode, &unit), 1) << ErrorText();
        const std::vector<BYTE> golden = Golden(row.pszName);
        ASSERT_FALSE(golden.empty());
        EXPECT_EQ(Hex(unit), Hex(golden));
    }
}

TEST_F(PropertyCallUnitTest, TheVerifierChecksTheReferenceIndex)
{
    /* The unit's only reference is 0: the same unit naming reference 1 is refused. */
    std::vector<BYTE> unit = Golden("property_call_watch");
    ASSERT_TRUE(VerifyUnit(unit.data(), unit.size()).bValid);
    const std::string sHex = Hex(unit);
    const size_t nAt = sHex.find("07 3E 00 00 00 00");
    ASSERT_NE(nAt, std::string::npos);
    unit[nAt / 3 + 2] = 1;
    EXPECT_FALSE(VerifyUnit(unit.data(), unit.size()).bValid);
}
