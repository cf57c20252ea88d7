/*
 * Sources at the edges that outside review found, compiled whole through the request and the
 * driver: the scope of locals kept under option 8 (a local is seen exactly over its block, on
 * the lines every lookup counts), a long quoted text (its columns as before, its time linear),
 * constructs nested past what the walks take (refused with message 5 where the bound was
 * crossed, never in silence), and long flat expressions and wide ones (they compile).
 */
#include "DriverUnitFixture.h"

#include "codegen/ExpressionTyping.h"
#include "codegen/StatementDispatch.h"
#include "frontend/CompileRequest.h"
#include "frontend/CompilerProxy.h"
#include "frontend/MessageFactory.h"
#include "session/CodeBufferOps.h"

#include <ctime>
#include <string>
#include <vector>

namespace {

/* CPU time of the process: the bound is on the work, which a loaded machine does not
 * stretch as it stretches the wall clock. */
double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

/* The first error of a compilation: its number and where it points (lines and columns from 0). */
struct STFirstError {
    DWORD nNumber = 0;
    int nLine = -1;
    int nColumn = -1;
    bool operator==(const STFirstError &o) const
    {
        return nNumber == o.nNumber && nLine == o.nLine && nColumn == o.nColumn;
    }
};

std::ostream &operator<<(std::ostream &os, const STFirstError &e)
{
    return os << "message " << e.nNumber << " at line " << e.nLine << ", column " << e.nColumn;
}

std::u16string U16(const std::string &s) { return std::u16string(s.begin(), s.end()); }

class SourceEdgesTest : public DriverUnitFixture {
protected:
    /* The answer of a compilation with the session options; its first error, if any. */
    int Compile(const std::u16string &source, DWORD dwMode, DWORD dwOptions, STFirstError *pError)
    {
        STCompileDescriptor d{};
        d.pszSource = source.c_str();
        d.dwMode = dwMode;
        d.dwSessionOptions = dwOptions;
        const int n = m_pRequest->Run(&d);
        if (d.pResult) {
            const STUnitVerdict verdict = VerifyUnit(d.pResult->pbCode, d.pResult->cbCode);
            EXPECT_TRUE(verdict.bValid) << verdict.strReason << " at " << verdict.nOffset;
            m_pRequest->FreeResult(d.pResult);
        }
        *pError = STFirstError{};
        if (IXCompileMessage *pFirst = Factory()->GetFirstError()) {
            STMessagePosition pos{};
            pFirst->GetPosition(&pos);
            *pError = STFirstError{pFirst->GetNumber(), pos.nStartLine, pos.nStartColumn};
            const WCHAR *pszText = pFirst->GetText();
            m_strFirstText = pszText ? kptest::Utf8(pszText) : std::string();
        }
        return n;
    }
    std::string m_strFirstText; /* the first error's text, of the last compilation */
    CXMessageFactory *Factory() const
    {
        auto *pRequest = static_cast<CXCompileRequest *>(m_pRequest);
        return static_cast<CXMessageFactory *>(pRequest->GetProxy()->Context()->m_pMessageFactory);
    }
};

const DWORD kDebugLocals = 8; /* the session option that keeps the scopes of locals */

} // namespace

/* Under option 8 a local is seen from its declaration to the end of its block, and nowhere else:
 * each source compiles with and without the option, or gives the same message with both
 * (without the option no scope is kept, so those only fail with it). */
TEST_F(SourceEdgesTest, LocalsAreSeenExactlyOverTheirBlocks)
{
    const struct {
        const char *pszName;
        const char *pszSource;
        STFirstError error; /* with option 8; number 0: compiles */
        const char *pszNamed = nullptr; /* " j ": the message names the local */
    } aRows[] = {
        {"the source of the report",
         "i est un entier\nSI i = 0 ALORS\nj est un entier; j = 1\nSINON\ni = 2\nFIN", {}},
        {"a then-block's last line, before the ELSE",
         "i est un entier\nSI i = 0 ALORS\nj est un entier\ni = 1\nj = i\nSINON\ni = 2\nFIN", {}},
        {"one line: THEN and ELSE parts",
         "i est un entier\nSI i = 0 ALORS j est un entier; j = 1 SINON i = 2", {}},
        /* (A name met again after its local's scope, whose meaning the resolution cache holds
         * from inside it, answers 318 with its name as the lookup without the cache does.) */
        {"one line: the ELSE part does not see the THEN part's local",
         "i est un entier\nSI i = 0 ALORS j est un entier; j = 1 SINON j = 2", {318, 1, 44}, " j "},
        {"the ELSE block does not see the THEN block's local",
         "i est un entier\nSI i = 0 ALORS\nj est un entier\nSINON\nj = 2\nFIN", {318, 4, 0}},
        {"the ELSE block's own local, on its last line",
         "i est un entier\nSI i = 0 ALORS\ni = 1\nSINON\nj est un entier\nj = 2\nFIN", {}},
        {"after the block's END",
         "i est un entier\nSI i = 0 ALORS\nj est un entier\nj = 1\nFIN\nj = 2", {318, 5, 0}, " j "},
        {"after the block's END on the same line",
         "i est un entier\nSI i = 0 ALORS\nj est un entier\nFIN; j = 2", {318, 3, 5}},
        {"nested blocks see the locals around them",
         "i est un entier\nSI i = 0 ALORS\nj est un entier\nSI i = 1 ALORS\nk est un entier\nk = j\nj = k\nFIN\n"
         "j = 3\nFIN",
         {}},
        {"a nested block's local is gone after its END",
         "i est un entier\nSI i = 0 ALORS\nj est un entier\nSI i = 1 ALORS\nk est un entier\nFIN\nk = j\nFIN",
         {318, 6, 0}},
        {"a local of a loop body, on the loop's last line",
         "i est un entier\nTANTQUE i < 3\nj est un entier\ni = i + 1; j = i\nFIN", {}},
        {"a local of a loop body after the loop",
         "i est un entier\nTANTQUE i < 3\nj est un entier\ni++\nFIN\nj = 1", {318, 5, 0}},
        {"a counted loop's counter in its body", "i est un entier\nPOUR k = 1 A 3\ni = k\nFIN", {}},
        {"a one-line counted loop's counter", "i est un entier\nPOUR k = 1 A 3; i = k; FIN", {}},
        {"a local declared in a one-line loop body", "i est un entier\nTANTQUE i < 3; j est un entier; j = i; i++; FIN", {}},
        {"a counted loop's counter declared again by the next loop",
         "i est un entier\nPOUR k = 1 A 3\ni = k\nFIN\nPOUR k = 1 A 2\ni = k\nFIN\nPOUR k = 2 A 4; i = k; FIN", {}},
        {"a counted loop's counter after its loop",
         "i est un entier\nPOUR k = 1 A 3\ni = k\nFIN\ni = k", {318, 4, 4}, " k "},
        {"a local used inside its block, then after it", "i est un entier\nSI i = 0 ALORS\nj est un entier\nj = 1\nFIN\ni = j + 1",
         {318, 5, 4}, " j "},
    };
    for (const auto &row : aRows) {
        SCOPED_TRACE(row.pszName);
        const std::u16string source = U16(row.pszSource);
        STFirstError error;
        const int nWith = Compile(source, COMPILE_MODE_UNIT, kDebugLocals, &error);
        EXPECT_EQ(nWith, row.error.nNumber == 0 ? 1 : 0);
        EXPECT_EQ(error, row.error);
        /* An out-of-scope local is named, the way the lookup without the cache names it. */
        if (row.pszNamed) {
            EXPECT_NE(m_strFirstText.find(row.pszNamed), std::string::npos) << m_strFirstText;
        }
        if (row.error.nNumber == 0) {
            EXPECT_EQ(Compile(source, COMPILE_MODE_UNIT, 0, &error), 1) << error;
        }
    }
}

/* A quoted text is measured as it grows, once: its positions are those the scanner counted
 * (UTF-16 units; the token after a closed text at its column), and a text of a megabyte takes
 * time linear in its length, closed (message 81: a text constant stops at 65,535 bytes) or left
 * open at the end of the input. */
TEST_F(SourceEdgesTest, LongQuotedTextsAreScannedInLinearTime)
{
    /* é is two bytes of UTF-8 and one unit, 😀 four bytes and two units: the scanner keeps the
     * text a byte at a time, so a count carried over cuts their sequences everywhere. */
    std::u16string text;
    for (int i = 0; i < 3000; ++i)
        text += i % 3 == 0 ? u"é" : (i % 3 == 1 ? u"a" : u"\U0001F600");
    const int nUnits = int(text.size());
    STFirstError error;
    EXPECT_EQ(Compile(u"i est une chaîne\ni = \"" + text + u"\" )", COMPILE_MODE_UNIT, 0, &error), 0);
    EXPECT_NE(error.nNumber, 0u);
    EXPECT_EQ(error.nLine, 1) << error;
    EXPECT_EQ(error.nColumn, 4 + 1 + nUnits + 1 + 1) << error;

    std::u16string big(1 << 20, u'a');
    for (size_t i = 0; i < big.size(); i += 1000)
        big[i] = u'é';
    const double dStart = ProcessCpuSeconds();
    /* closed: a text constant stops at 65,535 bytes (message 81) */
    EXPECT_EQ(Compile(u"i est une chaîne\ni = \"" + big + u"\"", COMPILE_MODE_UNIT, 0, &error), 0);
    EXPECT_EQ(error.nNumber, 81u) << error;
    /* open to the end of the input */
    EXPECT_EQ(Compile(u"i est une chaîne\ni = \"" + big, COMPILE_MODE_UNIT, 0, &error), 0);
    EXPECT_NE(error.nNumber, 0u);
    EXPECT_EQ(error.nLine, 1) << error;
    const double dSeconds = ProcessCpuSeconds() - dStart;
    /* Measured afresh at every byte, the open one took minutes. */
    EXPECT_LT(dSeconds, 20.0);
}

/* Constructs nested past what the compile walks take are refused with message 5 (the statement
 * is too complex) at the place where the bound was crossed, never with a bare 0. */
TEST_F(SourceEdgesTest, NestingPastTheWalksIsRefusedWithAMessage)
{
    const int nBlocks = int(MAX_BLOCK_NESTING) + 5;
    std::string ifs = "i est un entier";
    for (int n = 0; n < nBlocks; ++n)
        ifs += "\nSI i = " + std::to_string(n) + " ALORS";
    ifs += "\ni = 1";
    for (int n = 0; n < nBlocks; ++n)
        ifs += "\nFIN";
    STFirstError error;
    EXPECT_EQ(Compile(U16(ifs), COMPILE_MODE_UNIT, 0, &error), 0);
    /* the routine's own block and 999 IF blocks open: the 1,000th IF's block is refused at its
     * first statement, the 1,001st IF, on line 1,001 */
    EXPECT_EQ(error, (STFirstError{5, int(MAX_BLOCK_NESTING) + 1, 0}));

    /* a watch expression in a thousand brackets */
    const std::string sBrackets = std::string(1000, '(') + "1" + std::string(1000, ')');
    EXPECT_EQ(Compile(U16(sBrackets), COMPILE_MODE_WATCH, 0, &error), 0);
    EXPECT_EQ(error.nNumber, 5u) << error;
    EXPECT_EQ(error.nLine, 0) << error;
    /* and one within the bound compiles */
    const std::string sFewer = std::string(200, '(') + "1" + std::string(200, ')');
    EXPECT_EQ(Compile(U16(sFewer), COMPILE_MODE_WATCH, 0, &error), 1) << error;
}

/* A flat chain of one operator is no nesting in the source: a sum of a thousand terms and more
 * compiles, and so does an ordinary expression of more than 4,000 nodes. */
TEST_F(SourceEdgesTest, LongFlatExpressionsCompile)
{
    const struct {
        const char *pszName;
        std::string sSource;
    } aRows[] = {
        {"1,001 terms", [] {
             std::string s = "i est un entier\ni = i";
             for (int n = 0; n < 1000; ++n)
                 s += " + i";
             return s;
         }()},
        {"10,000 constants", [] {
             std::string s = "i est un entier\ni = 1";
             for (int n = 0; n < 9999; ++n)
                 s += " + " + std::to_string(n % 7);
             return s;
         }()},
        {"a mixed chain of 3,000 terms", [] {
             std::string s = "i est un entier\ni = i";
             for (int n = 0; n < 3000; ++n)
                 s += n % 3 == 0 ? " + i" : (n % 3 == 1 ? " - 2 * i" : " + (i - 1)");
             return s;
         }()},
        {"a comparison of two long sums", [] {
             std::string s = "i est un entier\nSI i";
             for (int n = 0; n < 2000; ++n)
                 s += " + i";
             s += " = 1";
             for (int n = 0; n < 2000; ++n)
                 s += " + i";
             return s + " ALORS\ni = 0\nFIN";
         }()},
        {"more than 4,000 nodes, balanced", [] {
             std::string s = "i est un entier\ni = ";
             std::string sTerm = "i";
             for (int n = 0; n < 10; ++n)
                 sTerm = "(" + sTerm + " + " + sTerm + ")";
             return s + sTerm;
         }()},
    };
    for (const auto &row : aRows) {
        SCOPED_TRACE(row.pszName);
        STFirstError error;
        EXPECT_EQ(Compile(U16(row.sSource), COMPILE_MODE_UNIT, 0, &error), 1) << error << " " << ErrorText();
    }
}

/* A unit that fails (a size past its field, a buffer that may not grow, memory refused, a
 * value the unit has no form for) hands nothing out and always says why: one message, at the
 * line being compiled when it failed, 5 (the statement is too complex for the compiler) for
 * sizes and resources, 502 (a type not supported there) for a value without a form.  Rows
 * that no source reaches on this machine go through a seam, named in the row. */
TEST_F(SourceEdgesTest, AFailedUnitAlwaysCarriesItsMessage)
{
    std::string sParameters = "PROCEDURE P(";
    for (int i = 0; i < 256; ++i)
        sParameters += (i ? ", a" : "a") + std::to_string(i);
    sParameters += ")\nRENVOYER a0";
    static const WCHAR kszBadDate[] = u"2026121\u00e9";
    const struct {
        const char *pszName;
        std::string strSource;
        DWORD dwMode;
        void (*pfnSeam)(KpVmCompileControl &); /* null: none */
        STFirstError error;
        const char *pszReason;
    } aRows[] = {
        {"256 parameters", sParameters, COMPILE_MODE_UNIT, nullptr, {5, 1, -1},
         "parameter count does not fit its byte"},
        {"seam: a code buffer that may not grow", "i est une chaîne\ni = 1\ni = \"" + std::string(20000, 'a') + "\"",
         COMPILE_MODE_UNIT, [](KpVmCompileControl &) { gpCodeBuffer->bGrow = 0; }, {5, 2, -1}, "buffer may not grow"},
        {"seam: a statement kind without its generator", "i est un entier\ni = 1\nSTOP\ni = 2", COMPILE_MODE_UNIT,
         [](KpVmCompileControl &) { ReplaceStatementGenerator(tok::STOP, nullptr); }, {5, 2, -1},
         "statement kind without a generator"},
        {"seam: a host's date constant whose text the unit cannot hold", "d est une date\nd = cstJour",
         COMPILE_MODE_UNIT,
         [](KpVmCompileControl &host) {
             ASSERT_TRUE(host.AddHostEntry(u"cstJour", VMCOMPILE_RECORD_CONSTANT, 0, 0, nullptr));
             STVmHostDescription desc{};
             desc.bVmType = VMTYPE_DATE;
             desc.value = reinterpret_cast<UINT_PTR>(kszBadDate);
             ASSERT_TRUE(host.SetHostDescription(u"cstJour", 0, &desc));
         },
         {502, 1, -1}, "date or time constant whose text the 8-bit form cannot hold"},
    };
    for (const auto &row : aRows) {
        SCOPED_TRACE(row.pszName);
        const PFN_STATEMENT_GENERATOR pfnStop = FindStatementRow(tok::STOP)->pfnGenerator;
        if (row.pfnSeam)
            row.pfnSeam(m_Host);
        STFirstError error;
        CodeGen_ClearFailures();
        EXPECT_EQ(Compile(kptest::Utf16(row.strSource), row.dwMode, 0, &error), 0);
        const char *pszReason = CodeGen_FailReason();
        EXPECT_STREQ(pszReason ? pszReason : "(none)", row.pszReason);
        gpCodeBuffer->bGrow = 1;
        ReplaceStatementGenerator(tok::STOP, pfnStop);
        EXPECT_EQ(error, row.error) << m_strFirstText;
        /* the same source compiles without its seam */
        if (row.pfnSeam && row.error.nNumber == 5) {
            EXPECT_EQ(Compile(kptest::Utf16(row.strSource), row.dwMode, 0, &error), 1) << error;
        }
    }
}

/* Memory refused anywhere in a compilation: every share of the machine's string allocator that
 * a compilation of texts takes is refused in turn; a compilation that then hands nothing out
 * has a message to show, and one of them is a text that could not be made (message 5). */
TEST_F(SourceEdgesTest, MemoryRefusedDuringACompilationLeavesAMessage)
{
    const std::u16string source =
        u"t est une chaîne\nt = [\nune ligne\nune autre\n]\nt = t + \"fin\" + [\nencore\n]\nSI t = \"x\" ALORS t = \"y\"";
    STFirstError error;
    ASSERT_EQ(Compile(source, COMPILE_MODE_UNIT, 0, &error), 1) << error;
    int nRefused = 0;
    bool bMemoryReason = false;
    for (int nAfter = 0; nAfter < 400; ++nAfter) {
        Vm().FailStringAllocation(nAfter, 4242);
        const int n = Compile(source, COMPILE_MODE_UNIT, 0, &error);
        Vm().FailStringAllocation(-1, 0);
        if (n == 1)
            continue;
        ++nRefused;
        EXPECT_NE(error.nNumber, 0u) << "share " << nAfter << ": " << (CodeGen_FailReason() ? CodeGen_FailReason() : "");
        const char *pszReason = CodeGen_FailReason();
        if (pszReason && std::string(pszReason) == "no memory for a multi-line text") {
            bMemoryReason = true;
            EXPECT_EQ(error.nNumber, 5u) << error;
        }
    }
    EXPECT_GT(nRefused, 0);
    EXPECT_TRUE(bMemoryReason);
}

/* An unknown character right after a long quoted text, where the scanner refills its buffer
 * (moving the bytes the text was read from to the buffer's start) between the text and the
 * character: the message names the character itself, never the moved text, at the end of the
 * input and in the middle, for texts on either side of the buffer's sizes. */
TEST_F(SourceEdgesTest, AnUnknownCharacterAfterALongTextNamesItself)
{
    std::vector<int> lengths;
    for (int n = 8120; n <= 8220; ++n)
        lengths.push_back(n);
    for (int n = 16300; n <= 16420; ++n)
        lengths.push_back(n);
    for (int n : {24560, 32740, 32768, 40000, 65600, 100000})
        lengths.push_back(n);
    for (const bool bAtEnd : {true, false}) {
        for (const int n : lengths) {
            SCOPED_TRACE(std::to_string(n) + (bAtEnd ? " at the end" : " in the middle"));
            const std::u16string source = u"i est une chaîne\ni = \"" + std::u16string(size_t(n), u'a') + u"\"\u00a7" +
                                          (bAtEnd ? u"" : u"\ni = \"b\"\ni = i + \"c\"");
            STFirstError error;
            EXPECT_EQ(Compile(source, COMPILE_MODE_UNIT, 0, &error), 0);
            EXPECT_EQ(error.nNumber, 1u) << error;
            EXPECT_NE(m_strFirstText.find("\u00a7"), std::string::npos) << m_strFirstText.substr(0, 80);
            EXPECT_LT(m_strFirstText.size(), 200u);
            if (::testing::Test::HasFailure())
                return;
        }
    }
}
