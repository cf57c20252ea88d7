/*
 * What the expression tests share: a watch expression parsed by the real parser with the real
 * keyword tables, a compile-request session over the parse's tree store (so that folded values
 * land in the tree as they do in a compilation), the machine's calculation entries bound as a
 * component binds them, and readers for a folded constant.
 */
#ifndef KP_COMPILER_TESTS_EXPRESSIONFIXTURE_H
#define KP_COMPILER_TESTS_EXPRESSIONFIXTURE_H

#include "CodegenFixture.h"
#include "ScannerHarness.h"
#include "SessionTestSupport.h"

#include "analysis/PathAnalysis.h"
#include "session/DynamicCompileSession.h"
#include "codegen/ExpressionCompiler.h"
#include "codegen/ExpressionTyping.h"
#include "frontend/CompilerProxy.h"
#include "frontend/Parser.h"
#include "frontend/ParserContext.h"
#include "frontend/ParserSession.h"
#include "frontend/ReservedWordCode.h"
#include "frontend/TreeStore.h"

#include "VmCalc.h"
#include "VmValue.h"

#include <memory>
#include <string>

/* One parsed watch expression and its tree store. */
class CXParsedWatch {
public:
    CXParsedWatch(CXCompilerProxy *pProxy, const std::string &sExpression)
        : m_context(static_cast<IXCompilerService *>(pProxy)), m_access(m_context.Store())
    {
        m_context.SetKeywordTable(pProxy->Context()->m_pKeywordTable, ReservedWordCode);
        m_context.SetStoredWordLookup(ReservedWordStored);
        m_context.SetWordLists(pProxy->GetWordLists());
        const std::u16string w = kptest::Utf16(sExpression);
        m_context.SetSourceText(w.c_str(), int(w.size()), pszSessionMarker(1));
        m_nResult = ParseZezad(&m_context);
    }
    ~CXParsedWatch() { m_context.Store().Free(); }
    CNod *Root() { return m_nResult == PARSE_ACCEPTED && !m_context.bFailed() ? m_context.pRoot() : nullptr; }
    IXTreeAccess *Access() { return &m_access; }

private:
    CXParserContext m_context;
    CXStoreTreeAccess m_access;
    int m_nResult = -1;
};

class ExpressionFixture : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        m_pProxy = NewProxyWithTables();
        ASSERT_NE(m_pProxy, nullptr);
        m_Context.m_pSpecialIdentifiers1 = m_pProxy->Context()->m_pSpecialIdentifiers1;
        m_Context.m_pSpecialIdentifiers2 = m_pProxy->Context()->m_pSpecialIdentifiers2;
        m_Context.m_pHost = static_cast<IXCompileHost *>(m_Host.Object(VMCOMPILE_OBJECT_HOST));
        m_Target.dwModeCode = 2;
        ASSERT_TRUE(bBindVmCalculation(Vm().hVM, 2, 2));
    }
    void TearDown() override
    {
        m_Context.m_pSpecialIdentifiers1 = m_Context.m_pSpecialIdentifiers2 = nullptr;
        m_Context.m_pHost = nullptr;
        m_Context.m_pNameTable->Clear();
        if (m_pProxy)
            m_pProxy->Release();
        SessionFixture::TearDown();
    }

    /* A watch-mode session over the parse's tree. */
    std::unique_ptr<CXDynamicCompileSession> NewSession(CXParsedWatch &watch, DWORD dwOptions = 0)
    {
        auto pSession = std::make_unique<CXDynamicCompileSession>(&m_Context, watch.Access());
        Attach(pSession.get(), SESSION_MODE_WATCH, dwOptions);
        pSession->pNameTable = m_Context.m_pNameTable;
        pSession->nCurrentLine = 1;
        return pSession;
    }

    CXCompilerProxy *m_pProxy = nullptr;
};

/* The node kind of an interior node (its token's kind). */
inline DWORD KindOfNode(const CNod *pNode)
{
    return pNode && pNode->pChild1 && pNode->pChild1->pLeaf ? pNode->pChild1->pLeaf->dwKind : 0;
}

/* A folded constant as text: "-" for none, "True"/"False", the integer, the real, the text. */
inline std::string DescribeConstant(CAny *pAny)
{
    if (!pAny || (pAny->stValue.wType & VMTYPE_MASK) == 0)
        return "-";
    CXVmValue *pValue = static_cast<CXVmValue *>(&pAny->stValue);
    const unsigned nCode = pValue->nCode();
    if (pValue->wType & VMTYPE_NULL)
        return "Null";
    if (nCode == VMTYPE_BOOLEAN) {
        DWORD dw = 0;
        CXVmValue::GetInt32(pValue, &dw);
        return dw ? "True" : "False";
    }
    if (nCode == VMTYPE_TEXT || nCode == VMTYPE_OWNED_TEXT) {
        const WCHAR *psz = nullptr;
        pValue->pOps->GetWideText(pValue, &psz);
        return "'" + kptest::Utf8(psz) + "'";
    }
    if (nCode == VMTYPE_REAL8 || nCode == VMTYPE_REAL4) {
        double d = 0;
        CXVmValue::GetDouble(pValue, &d);
        char sz[64];
        std::snprintf(sz, sizeof(sz), "%.17g", d);
        return sz;
    }
    int64_t n = 0;
    if (CXVmValue::GetInt64(pValue, &n) == 0)
        return std::to_string(n);
    return "type " + std::to_string(nCode);
}

#endif /* KP_COMPILER_TESTS_EXPRESSIONFIXTURE_H */
