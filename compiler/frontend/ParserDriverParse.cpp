/*
 * The compile driver's parse: a parser context bound to the service object, over the service's
 * reserved-word table and word lists, its syntax errors reported to the request's message
 * factory (the context keeps no message slot).
 */
#include "frontend/CompileDriver.h"

#include "frontend/CompilerProxy.h"
#include "frontend/Parser.h"
#include "frontend/ParserSession.h"
#include "frontend/ReservedWordCode.h"

#include <new>

namespace {

class CXParserDriverParse final : public IXDriverParse {
public:
    explicit CXParserDriverParse(CXCompilerProxy *pProxy)
        : m_context(static_cast<IXCompilerService *>(pProxy)), m_access(m_context.Store())
    {
        m_context.SetKeywordTable(pProxy->Context()->m_pKeywordTable, ReservedWordCode);
        m_context.SetStoredWordLookup(ReservedWordStored);
        m_context.SetWordLists(pProxy->GetWordLists());
    }
    virtual ~CXParserDriverParse() = default;

    void Parse(const WCHAR *pszSource, int cch, const WCHAR *pszMarker, BOOL bStringsSpanLines, bool bAppendLineEnd) override
    {
        m_context.m_bStringsSpanLines = bStringsSpanLines != FALSE;
        m_nResult = m_context.SetSourceText(pszSource, cch, pszMarker, bAppendLineEnd) ? m_context.Parse() : PARSE_ABANDONED;
    }
    /* Only an accepted parse has a tree to compile: an abandoned one may hold a partial root. */
    CNod *Root() override { return m_nResult == PARSE_ACCEPTED && !m_context.bFailed() ? m_context.pRoot() : nullptr; }
    IXTreeAccess *TreeAccess() override { return &m_access; }
    bool bShallowExpressions() override { return !m_context.m_bMayHoldTallExpression; }
    void FreeTree() override
    {
        m_context.Store().Free();
        m_context.SetRoot(nullptr);
    }
    void Destroy() override { delete this; }

private:
    CXParserContext m_context;
    CXStoreTreeAccess m_access;
    int m_nResult = PARSE_ABANDONED;
};

} // namespace

IXDriverParse *NewParserDriverParse(CXCompilerProxy *pProxy)
{
    return pProxy ? new (std::nothrow) CXParserDriverParse(pProxy) : nullptr;
}
