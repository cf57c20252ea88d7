/*
 * The compiler's unit-test fixture: the stand-in machine loaded as the support library's tests
 * load it, and the compiler library started (code buffers, pool) for each test and ended after
 * it, with the machine language back to French and the driver's seams back to their defaults.
 */
#ifndef KP_COMPILER_TESTS_COMPILERFIXTURE_H
#define KP_COMPILER_TESTS_COMPILERFIXTURE_H

#include "VmFixture.h"

#include "codegen/UnitCompile.h"
#include "frontend/CompileDriver.h"
#include "frontend/CompilerLibrary.h"
#include "frontend/CompilerProxy.h"

#include "VmServices.h"

#include <string>

class CompilerFixture : public VmFixture {
protected:
    void SetUp() override
    {
        VmFixture::SetUp();
        gnVmLanguage = VMLANG_FRENCH;
        ASSERT_TRUE(bInitCompilerLibrary(nullptr));
    }
    void TearDown() override
    {
        gpfnNewDriverParse = NewParserDriverParse;
        gpfnCompileUnitTree = CompileUnitTree;
        TermCompilerLibrary();
        gnVmLanguage = VMLANG_FRENCH;
        VmFixture::TearDown();
    }

    /* A new id-15 service object with its tables built. */
    static CXCompilerProxy *NewProxyWithTables()
    {
        CXCompilerProxy *p = static_cast<CXCompilerProxy *>(static_cast<IXCompilerService *>(
            pQueryCompilerProxy(PROXY_COMPILER_NEW)));
        if (p)
            p->RefreshLevel();
        return p;
    }

    static std::u16string Text(const WCHAR *psz) { return psz ? std::u16string(psz) : std::u16string(u"<null>"); }
};

/* The fixture with a service object of its own, tables built, for the tests that read the
 * keyword, phrase and reserved-word tables it holds. */
class CompilerProxyFixture : public CompilerFixture {
protected:
    void SetUp() override
    {
        CompilerFixture::SetUp();
        m_pProxy = NewProxyWithTables();
        ASSERT_NE(m_pProxy, nullptr);
    }
    void TearDown() override
    {
        if (m_pProxy)
            m_pProxy->Release();
        CompilerFixture::TearDown();
    }
    CXCompilerProxy *m_pProxy = nullptr;
};

#endif /* KP_COMPILER_TESTS_COMPILERFIXTURE_H */
