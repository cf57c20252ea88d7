/*
 * The fixture of the control-statement tests: a procedure parsed by the real parser and
 * compiled into a unit, its code section as hex (from the first code byte through the
 * routine's final 0), its messages and header labels; the record stacks must be at rest and
 * every unit written without a message must pass the independent verifier.
 */
#ifndef KP_COMPILER_TESTS_CONTROLSTATEMENTFIXTURE_H
#define KP_COMPILER_TESTS_CONTROLSTATEMENTFIXTURE_H

#include "ExpressionFixture.h"

#include "codegen/ControlStatements.h"
#include "codegen/UnitFormat.h"
#include "codegen/UnitWriter.h"

#include "UnitVerifier.h"

#include <cstdio>
#include <sstream>

namespace {

/* One parsed procedure and its tree store. */
class CXParsedProcedure {
public:
    CXParsedProcedure(CXCompilerProxy *pProxy, const std::string &sSource)
        : m_context(static_cast<IXCompilerService *>(pProxy)), m_access(m_context.Store())
    {
        m_context.SetKeywordTable(pProxy->Context()->m_pKeywordTable, ReservedWordCode);
        m_context.SetStoredWordLookup(ReservedWordStored);
        m_context.SetWordLists(pProxy->GetWordLists());
        const std::u16string w = kptest::Utf16(sSource);
        m_context.SetSourceText(w.c_str(), int(w.size()), pszSessionMarker(0));
        m_nResult = ParseZezad(&m_context);
    }
    ~CXParsedProcedure() { m_context.Store().Free(); }
    CNod *Root() { return m_nResult == PARSE_ACCEPTED && !m_context.bFailed() ? m_context.pRoot() : nullptr; }
    IXTreeAccess *Access() { return &m_access; }

private:
    CXParserContext m_context;
    CXStoreTreeAccess m_access;
    int m_nResult = -1;
};

std::string Hex(const std::vector<BYTE> &a)
{
    std::string s;
    char sz[4];
    for (size_t i = 0; i < a.size(); ++i) {
        std::snprintf(sz, sizeof(sz), i ? " %02X" : "%02X", a[i]);
        s += sz;
    }
    return s;
}

DWORD U32At(const BYTE *p)
{
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

/* What one compilation left: the code bytes, the unit, the messages, the header's labels. */
struct STCompiled {
    bool bParsed = false;
    bool bFailed = false;
    std::string strCode;
    std::vector<BYTE> unit;
    std::vector<DWORD> messages;
    std::vector<std::u16string> texts; /* the messages' texts */
    std::vector<DWORD> lines;          /* the line records' lines (line + 1) */
    DWORD adwLabels[3] = {};
    DWORD nResultState = 0;
    WORD wResultKind = 0;
};

class ControlStatementTest : public ExpressionFixture {
protected:
    /* The symbols the compilation declared (labels), released as the compiler service does. */
    void ReleaseSymbols()
    {
        for (int i = 0; i < m_Context.m_aSymbols.GetCount(); ++i)
            static_cast<CXRefCounted *>(m_Context.m_aSymbols.GetPtr(i))->Release();
        m_Context.m_aSymbols.Empty();
    }
    /* A procedure's source as the editor hands it over: CR LF line ends, the last line ended. */
    static std::string ProcedureText(const std::string &sSource)
    {
        std::string s = sSource;
        for (size_t i = 0; (i = s.find('\n', i)) != std::string::npos; i += 2)
            s.replace(i, 1, "\r\n");
        return s + "\r\n";
    }
    /* A procedure's session on this fixture's context and compiler service. */
    void PrepareProcedureSession(CXDynamicCompileSession &session, BYTE bRoutineKind)
    {
        Attach(&session, SESSION_MODE_PROCEDURE, 0);
        session.RoutineKindByte = bRoutineKind;
        session.pCompilerService = m_pProxy;
    }
    STCompiled Compile(const std::string &sSource, BYTE bRoutineKind = 1)
    {
        STCompiled out;
        m_pFactory->Clear();
        CXParsedProcedure parsed(m_pProxy, ProcedureText(sSource));
        CNod *pRoot = parsed.Root();
        if (!pRoot)
            return out;
        out.bParsed = true;
        CXDynamicCompileSession session(&m_Context, parsed.Access());
        PrepareProcedureSession(session, bRoutineKind);
        CompileUnit(&session, pRoot);
        ReleaseSymbols();
        out.bFailed = session.bUnitFailed();
        out.messages = Numbers();
        for (int i = 0; i < m_pFactory->GetCount(); ++i)
            out.texts.push_back(m_pFactory->MessageAt(i)->GetText() ? m_pFactory->MessageAt(i)->GetText() : u"");
        out.nResultState = session.ResultState;
        out.wResultKind = session.ResultType.wKind;
        out.unit = Code();
        if (out.bFailed || out.unit.size() < HEADER_SIZE)
            return out;
        const BYTE *p = out.unit.data();
        for (int i = 0; i < 3; ++i)
            out.adwLabels[i] = U32At(p + HEADER_END_LABEL + 4 * i);
        /* line table: tag, {u32 line, u32 offset}* up to the end mark */
        for (size_t n = size_t(U32At(p + HEADER_LINE_TABLE)) + 2; n + 8 <= out.unit.size() && U32At(p + n) != 0xFFFFFFFFu;
             n += 8)
            out.lines.push_back(U32At(p + n));
        const DWORD nEnd = session.nCodeSectionStart + U32At(p + session.nCodeLengthSlot);
        out.strCode = Hex(std::vector<BYTE>(p + session.CodeSectionBase, p + nEnd));
        EXPECT_EQ(session.ConstructEndStack.nCount + session.SwitchExitStack.nCount + session.LoopExitStack.nCount +
                      session.LoopHeadStack.nCount + session.LoopContinueStack.nCount,
                  0u)
            << "a construct left a record on a stack";
        EXPECT_EQ(session.ScopeDepth, -1);
        EXPECT_EQ(session.ProtectedState, 0u);
        if (out.messages.empty()) {
            const STUnitVerdict verdict = VerifyUnit(out.unit.data(), out.unit.size());
            EXPECT_TRUE(verdict.bValid) << verdict.strReason << " at " << verdict.nOffset << "\n"
                                        << out.strCode;
        }
        return out;
    }
};

struct STCodeCase {
    const char *pszSource;
    const char *pszCode;
};

class ControlStatementCodes : public ControlStatementTest {
public:
    STCompiled Run(const std::string &s, BYTE b) { return Compile(s, b); }
    void ExpectCodes(const STCodeCase *pCases, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            SCOPED_TRACE(pCases[i].pszSource);
            const STCompiled c = Run(pCases[i].pszSource, 1);
            ASSERT_TRUE(c.bParsed);
            EXPECT_FALSE(c.bFailed);
            EXPECT_EQ(c.messages, std::vector<DWORD>{});
            EXPECT_EQ(c.strCode, pCases[i].pszCode);
        }
    }
};

} // namespace

#endif /* KP_COMPILER_TESTS_CONTROLSTATEMENTFIXTURE_H */
