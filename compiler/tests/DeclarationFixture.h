/*
 * Fixtures of the declaration and assignment tests: a source parsed by the real parser, its
 * type part analysed through the session's slot 2, or its statements compiled in a routine
 * block, with the code and the messages they gave.
 */
#ifndef KP_COMPILER_TESTS_DECLARATIONFIXTURE_H
#define KP_COMPILER_TESTS_DECLARATIONFIXTURE_H

#include "ExpressionFixture.h"

#include "analysis/DeclarationType.h"
#include "session/TypeInfo.h"
#include "analysis/VariableSymbol.h"
#include "codegen/StatementDispatch.h"
#include "codegen/VariableDeclarations.h"
#include "session/NameTable.h"
#include "session/SymbolEntry.h"

class CXParsedCode {
public:
    CXParsedCode(CXCompilerProxy *pProxy, const std::string &sSource, int nMode = 0)
        : m_context(static_cast<IXCompilerService *>(pProxy)), m_access(m_context.Store())
    {
        m_context.SetKeywordTable(pProxy->Context()->m_pKeywordTable, ReservedWordCode);
        m_context.SetStoredWordLookup(ReservedWordStored);
        m_context.SetWordLists(pProxy->GetWordLists());
        const std::u16string w = kptest::Utf16(sSource);
        m_context.SetSourceText(w.c_str(), int(w.size()), pszSessionMarker(nMode));
        m_nResult = ParseZezad(&m_context);
    }
    ~CXParsedCode() { m_context.Store().Free(); }
    int Result() const { return m_nResult; }
    std::string Error() const { return m_context.m_szFirstError; }
    CNod *Root() { return m_nResult == PARSE_ACCEPTED && !m_context.bFailed() ? m_context.pRoot() : nullptr; }
    IXTreeAccess *Access() { return &m_access; }
private:
    CXParserContext m_context;
    CXStoreTreeAccess m_access;
    int m_nResult = -1;
};
inline std::string TreeText(const CNod *p, int d = 0)
{
    if (!p) return "-";
    if (d > 40) return "...";
    std::string s = "(";
    if (p->pLeaf) {
        s += std::to_string(p->pLeaf->dwKind);
        if (p->pLeaf->pszText) s += "'" + kptest::Utf8(p->pLeaf->pszText) + "'";
        if (p->pLeaf->pValue) s += "=" + DescribeConstant(p->pLeaf->pValue);
    }
    for (const CNod *c : {p->pChild1, p->pChild2, p->pChild3, p->pChild4})
        s += " " + TreeText(c, d + 1);
    return s + ")";
}


/* The first node below whose token has the kind (depth first), or null. */
inline CNod *FindKind(CNod *p, DWORD dwKind, int nDepth = 0)
{
    if (!p || nDepth > 200)
        return nullptr;
    if (p->pChild1 && p->pChild1->pLeaf && p->pChild1->pLeaf->dwKind == dwKind)
        return p;
    for (CNod *c : {p->pChild1, p->pChild2, p->pChild3, p->pChild4})
        if (CNod *pFound = FindKind(c, dwKind, nDepth + 1))
            return pFound;
    return nullptr;
}

/* The type node of the first declaration statement of a source. */
inline CNod *DeclaredType(CNod *pRoot)
{
    CNod *pStatement = FindKind(pRoot, tok::IS);
    return pStatement && pStatement->pChild3 ? pStatement->pChild3->pChild1 : nullptr;
}

struct STTypeOutcome {
    int nResult = -1;
    CXTypeDesc desc = {0, 0};
    std::vector<DWORD> messages;
};

class DeclarationTypeTest : public ExpressionFixture {
protected:
    /* "x est <type>" in a procedure, its type part through slot 2. */
    STTypeOutcome Analyse(const std::string &sType, DWORD dwOptions = 0, DWORD dwFlags = 0)
    {
        m_pCode = std::make_unique<CXParsedCode>(m_pProxy, "x est " + sType + "\n");
        STTypeOutcome outcome;
        CNod *pType = DeclaredType(m_pCode->Root());
        EXPECT_NE(pType, nullptr) << sType;
        if (!pType)
            return outcome;
        m_pSession = std::make_unique<CXDynamicCompileSession>(&m_Context, m_pCode->Access());
        Attach(m_pSession.get(), SESSION_MODE_PROCEDURE, dwOptions);
        m_pSession->pNameTable = m_Context.m_pNameTable;
        m_pSession->nCurrentLine = 1;
        const size_t nBefore = Numbers().size();
        outcome.nResult = m_pSession->AnalyseDeclarationType(pType, &outcome.desc, dwFlags);
        const std::vector<DWORD> all = Numbers();
        outcome.messages.assign(all.begin() + long(nBefore), all.end());
        return outcome;
    }
    void TearDown() override
    {
        m_pSession.reset();
        m_pCode.reset();
        ReleaseSymbols();
        ExpressionFixture::TearDown();
    }
    /* The symbols the declarations gave the context, as the end of a compilation releases them. */
    void ReleaseSymbols()
    {
        for (int i = 0; i < m_Context.m_aSymbols.GetCount(); ++i)
            static_cast<CXSymbol *>(m_Context.m_aSymbols.GetPtr(i))->Release();
        m_Context.m_aSymbols.Empty();
        m_Context.m_pNameTable->Clear();
    }
    std::unique_ptr<CXParsedCode> m_pCode;
    std::unique_ptr<CXDynamicCompileSession> m_pSession;
};

inline std::string Messages(const std::vector<DWORD> &a)
{
    std::string s;
    for (DWORD n : a)
        s += (s.empty() ? "" : " ") + std::to_string(n);
    return s;
}

/* A procedure's statements compiled in a routine block; the code and the messages. */
class VariableDeclarationTest : public DeclarationTypeTest {
protected:
    std::string Compile(const std::string &sSource, DWORD dwOptions = 0)
    {
        m_pCode = std::make_unique<CXParsedCode>(m_pProxy, sSource);
        CNod *pRoot = m_pCode->Root();
        EXPECT_NE(pRoot, nullptr) << sSource;
        m_pSession = std::make_unique<CXDynamicCompileSession>(&m_Context, m_pCode->Access());
        Attach(m_pSession.get(), SESSION_MODE_PROCEDURE, dwOptions);
        m_pSession->pNameTable = m_Context.m_pNameTable;
        m_pSession->nCurrentLine = 1;
        if (pRoot)
            CompileStatementBlock(m_pSession.get(), pRoot->pChild3, BLOCK_ROUTINE, -1);
        return Hex(Code());
    }
};


#endif /* KP_COMPILER_TESTS_DECLARATIONFIXTURE_H */
