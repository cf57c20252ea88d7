/*
 * What the whole-unit tests share: a compiler service from the component's proxy, bound to the
 * stand-in machine's compile host and its target, and a compile-request session on it; Run
 * compiles a source through the driver and verifies the unit it hands out, Golden reads the unit
 * the Python model wrote from its recipe, Hex shows units side by side in a failure.
 */
#ifndef KP_COMPILER_TESTS_DRIVERUNITFIXTURE_H
#define KP_COMPILER_TESTS_DRIVERUNITFIXTURE_H

#include "ScannerHarness.h"
#include "SessionTestSupport.h"

#include "UnitVerifier.h"
#include "VmCalc.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class DriverUnitFixture : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        ASSERT_TRUE(bBindVmCalculation(Vm().hVM, 2, 2));
        m_pService = static_cast<IXCompilerService *>(pQueryCompilerProxy(PROXY_COMPILER_NEW));
        ASSERT_NE(m_pService, nullptr);
        if (m_bChineseKeywords)
            m_pService->EnableChineseKeywords(); /* before the first compile builds the tables */
        ASSERT_EQ(m_pService->BindHost(static_cast<IXCompileHost *>(m_Host.Object(VMCOMPILE_OBJECT_HOST))), 1);
        auto *pTarget = static_cast<IXCompileTarget *>(m_Host.Object(VMCOMPILE_OBJECT_TARGET));
        ASSERT_EQ(m_pService->Compile(HostContext(), pTarget, 0), 1);
        m_pRequest = static_cast<IXCompileRequest *>(m_pService->CreateParserSession(5));
        ASSERT_NE(m_pRequest, nullptr);
    }
    void TearDown() override
    {
        if (m_pService)
            m_pService->Release();
        ForgetCompilerObjects();
        SessionFixture::TearDown();
    }

    /* The host routine "f": routine 5 of the core library, one prototype without parameter,
     * integer result. */
    void AddHostRoutineF()
    {
        static const DWORD adwResult[] = {8};
        static const STVmHostSyntax syntax = {0, 0, adwResult};
        AddOneSyntaxRoutine(u"f", 5, 8, &syntax);
    }

    /* A host routine of one syntax (the host copies it), known by one name in every language,
     * of the given number and result type. */
    void AddOneSyntaxRoutine(const WCHAR *pszName, WORD wNumber, WORD wResultType, const STVmHostSyntax *pSyntax)
    {
        const WCHAR *apszNames[] = {pszName, pszName, pszName};
        ASSERT_TRUE(m_Host.AddHostEntry(pszName, VMCOMPILE_RECORD_FUNCTION, 0, 0, apszNames));
        STVmHostDescription desc{};
        desc.wResultType = wResultType;
        desc.wNumber = wNumber;
        desc.nSyntaxes = 1;
        desc.pSyntaxes = pSyntax;
        ASSERT_TRUE(m_Host.SetHostDescription(pszName, 0, &desc));
    }

    /* Run's answer; the unit, verified, when one was handed out.  With bHostTable the request
     * carries the host context as its function table (class units are found through it). */
    int Run(const std::u16string &source, DWORD dwMode, std::vector<BYTE> *pUnit, bool bHostTable = false)
    {
        STCompileDescriptor d{};
        d.pszSource = source.c_str();
        d.dwMode = dwMode;
        if (bHostTable)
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

    /* The unit's instructions as the disassembler prints them, joined by "; ", without their
     * code offsets and jump targets (so that a fragment can be searched where it stands). */
    static std::string Code(const std::vector<BYTE> &unit)
    {
        const std::string text = DisassembleUnit(unit.data(), unit.size());
        std::string s;
        size_t nAt = 0;
        while (nAt < text.size()) {
            size_t nEnd = text.find('\n', nAt);
            if (nEnd == std::string::npos)
                nEnd = text.size();
            std::string line = text.substr(nAt, nEnd - nAt);
            nAt = nEnd + 1;
            const size_t nSpace = line.find(' ');
            if (line.empty() || nSpace == std::string::npos)
                continue;
            line = line.substr(nSpace + 1);
            const size_t nArrow = line.find(" -> ");
            if (nArrow != std::string::npos)
                line = line.substr(0, nArrow);
            s += s.empty() ? line : "; " + line;
        }
        return s;
    }

    std::string ErrorText() const
    {
        return kptest::Utf8(m_pRequest->FirstErrorText() ? m_pRequest->FirstErrorText() : u"");
    }

    bool m_bChineseKeywords = false; /* set by a fixture before SetUp */
    IXCompilerService *m_pService = nullptr;
    IXCompileRequest *m_pRequest = nullptr;
};

#endif /* KP_COMPILER_TESTS_DRIVERUNITFIXTURE_H */
