/*
 * Compilations through the compiler component as the machine makes them: the component loaded
 * and bound to the stand-in's compile host, one compile request, and descriptors run through
 * it.  Every unit handed out is checked by the independent unit verifier; the simplest ones
 * are compared byte for byte with the golden units the writer's model produced.  Refused
 * constructs answer 0 with their message as the first error, constructs whose generator is
 * not written yet answer 0 without a result or a message, and the next request succeeds.
 */
#include "kpctl.h"
#include "kpvmcompile.h"
#include "kpvmctl.h"

#include "UnitVerifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

template <typename T>
T Entry(HMODULE h, const char *pszName)
{
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddressA(h, pszName)));
}

std::vector<uint8_t> Golden(const char *pszName)
{
    std::ifstream in(std::string(KP_UNIT_GOLDEN_DIR) + "/" + pszName + ".unit", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

DWORD U32(const std::vector<uint8_t> &a, size_t n)
{
    return a[n] | DWORD(a[n + 1]) << 8 | DWORD(a[n + 2]) << 16 | DWORD(a[n + 3]) << 24;
}

struct STLine {
    DWORD dwLine, dwOffset;
    bool operator==(const STLine &o) const { return dwLine == o.dwLine && dwOffset == o.dwOffset; }
};

/* The line records of a unit (header slot 16 points at the table's tag). */
std::vector<STLine> LineRecords(const std::vector<uint8_t> &unit)
{
    std::vector<STLine> a;
    size_t n = U32(unit, 16) + 2;
    while (n + 4 <= unit.size() && U32(unit, n) != 0xFFFFFFFFu) {
        a.push_back({U32(unit, n), U32(unit, n + 4)});
        n += 8;
    }
    return a;
}

/* The code bytes of a unit: after the code tag and its length word, up to the length. */
std::vector<uint8_t> CodeOf(const std::vector<uint8_t> &unit)
{
    const size_t nTag = U32(unit, 4);
    const size_t nEnd = nTag + U32(unit, nTag + 2);
    return std::vector<uint8_t>(unit.begin() + nTag + 6, unit.begin() + nEnd);
}

class CompileSessionComponentTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(gVm.Load());
        ASSERT_TRUE(gCompile.Bind(gVm.hVM));
        ASSERT_TRUE(gVm.BindMessages());
    }
    static void TearDownTestSuite() { gVm.Unload(); }

    void SetUp() override
    {
        gVm.Reset();
        gCompile.Reset();
        KpCtl_ClearMessageBoxes();
        m_nLiveBefore = gVm.LiveStringBlocks();
        gVm.SetLanguage(12);
        gVm.SetService(VMSERVICE_MAX_SIZE, 19);
        m_hComp = gVm.LoadComponent(u"kp180cpl.dll");
        ASSERT_NE(m_hComp, nullptr);
        ASSERT_NE(gVm.Start(m_hComp, 18, 0, 0, TRUE), 0);
        auto pfnQuery = Entry<PFN_QUERYPROXY>(m_hComp, "pQueryProxy");
        ASSERT_NE(pfnQuery, nullptr);
        m_pService = static_cast<IXCompilerService *>(pfnQuery(PROXY_COMPILER_NEW));
        ASSERT_NE(m_pService, nullptr);
        ASSERT_EQ(m_pService->BindHost(static_cast<IXCompileHost *>(gCompile.Object(VMCOMPILE_OBJECT_HOST))), 1);
        ASSERT_EQ(m_pService->Compile(nullptr, static_cast<IXCompileTarget *>(gCompile.Object(VMCOMPILE_OBJECT_TARGET)),
                                      0),
                  1);
        m_pRequest = static_cast<IXCompileRequest *>(m_pService->CreateParserSession(5));
        ASSERT_NE(m_pRequest, nullptr);
        m_pRequest->SetTypeReceiver(static_cast<IXTypeReceiver *>(gCompile.Object(VMCOMPILE_OBJECT_RECEIVER)));
    }
    void TearDown() override
    {
        if (m_pService)
            m_pService->Release();
        if (m_hComp) {
            gVm.Send(m_hComp, EXECUTION_STOP, 0, 0);
            gVm.FreeComponent(m_hComp);
        }
        EXPECT_EQ(gVm.LiveStringBlocks(), m_nLiveBefore);
        STVmCompileHostRecord record{};
        gCompile.GetHostRecord(&record);
        EXPECT_EQ(record.nClassReferences, 0);
    }

    /* Runs one descriptor: the answer, and the unit (verified) when one was handed out. */
    int Run(STCompileDescriptor *pDescriptor, std::vector<uint8_t> *pUnit)
    {
        pDescriptor->pResult = nullptr;
        const int nAnswer = m_pRequest->Run(pDescriptor);
        pUnit->clear();
        if (pDescriptor->pResult) {
            pUnit->assign(pDescriptor->pResult->pbCode, pDescriptor->pResult->pbCode + pDescriptor->pResult->cbCode);
            m_pRequest->FreeResult(pDescriptor->pResult);
            pDescriptor->pResult = nullptr;
            const STUnitVerdict verdict = VerifyUnit(pUnit->data(), pUnit->size());
            EXPECT_TRUE(verdict.bValid) << verdict.strReason << " at " << verdict.nOffset;
        }
        return nAnswer;
    }
    int Run(const WCHAR *pszSource, DWORD dwMode, std::vector<uint8_t> *pUnit, DWORD dwOptions = 0)
    {
        STCompileDescriptor d{};
        d.pszSource = pszSource;
        d.dwMode = dwMode;
        d.dwSessionOptions = dwOptions;
        return Run(&d, pUnit);
    }
    std::u16string FirstError()
    {
        const WCHAR *psz = m_pRequest->FirstErrorText();
        return psz ? std::u16string(psz) : std::u16string(u"<none>");
    }
    std::u16string MessageText(DWORD dwId)
    {
        WCHAR szText[256] = {};
        int nStored = 0;
        gVm.ClearMessageTexts();
        gVm.GetComponentMessage(m_hComp, dwId, szText, 256, &nStored);
        return szText;
    }

    static KpVmControl gVm;
    static KpVmCompileControl gCompile;
    HMODULE m_hComp = nullptr;
    IXCompilerService *m_pService = nullptr;
    IXCompileRequest *m_pRequest = nullptr;
    long m_nLiveBefore = 0;
};

KpVmControl CompileSessionComponentTest::gVm;
KpVmCompileControl CompileSessionComponentTest::gCompile;

TEST_F(CompileSessionComponentTest, WatchLiteralsAndTheEmptyRoutineGiveTheGoldenUnits)
{
    struct {
        const WCHAR *pszSource;
        DWORD dwMode;
        const char *pszGolden;
        size_t cbUnit;
    } const aCases[] = {
        {u"1", 1, "watch_literal_1", 196},
        {u"\"abc\"", 3, "watch_literal_abc", 216},
        {u"", 0, "empty_routine", 236},
    };
    for (const auto &c : aCases) {
        std::vector<uint8_t> unit;
        ASSERT_EQ(Run(c.pszSource, c.dwMode, &unit), 1) << c.pszGolden << ": " << std::string(FirstError().begin(), FirstError().end());
        EXPECT_EQ(unit.size(), c.cbUnit) << c.pszGolden;
        EXPECT_EQ(unit, Golden(c.pszGolden)) << c.pszGolden;
    }
}

TEST_F(CompileSessionComponentTest, An8BitWatchLiteral)
{
    std::vector<uint8_t> unit;
    ASSERT_EQ(Run(u"\"abc\"", 1, &unit, 4), 1);
    EXPECT_EQ(unit.size(), 212u);
    const std::vector<uint8_t> code = CodeOf(unit);
    ASSERT_EQ(code.size(), 10u);
    EXPECT_EQ(code[0], 0x1F);
    EXPECT_EQ(code[9], 0x00);
    /* The pool entry: 8-bit flag, the text and its terminator. */
    const std::vector<uint8_t> entry = {0x04, 0, 0, 0x10, 0x5B, 0, 0, 0, 'a', 'b', 'c', 0};
    EXPECT_NE(std::search(unit.begin(), unit.end(), entry.begin(), entry.end()), unit.end());
}

TEST_F(CompileSessionComponentTest, RoutinesOfStopAndSectionStatements)
{
    std::vector<uint8_t> unit;
    ASSERT_EQ(Run(u"STOP", 0, &unit), 1) << std::string(FirstError().begin(), FirstError().end());
    EXPECT_EQ(unit.size(), 244u);
    EXPECT_EQ(CodeOf(unit), (std::vector<uint8_t>{0xF0, 0x00, 0x00}));
    EXPECT_EQ(LineRecords(unit), (std::vector<STLine>{{1, 0}, {65535, 2}}));

    ASSERT_EQ(Run(u"GLOBAL\r\nSTOP", 0, &unit), 1);
    EXPECT_EQ(unit.size(), 252u);
    EXPECT_EQ(CodeOf(unit), (std::vector<uint8_t>{0xF0, 0x00, 0x00}));
    EXPECT_EQ(LineRecords(unit), (std::vector<STLine>{{1, 0}, {2, 0}, {65535, 2}}));
}

TEST_F(CompileSessionComponentTest, TheElementDescribedByTheDescriptor)
{
    STCompileDescriptor d{};
    d.pszElementName = u"P";
    d.pszSource = u"1";
    d.dwMode = 1;
    d.qwElementId = 0x5566778811223344ull;
    d.dwHeaderValue = 0x99;
    std::vector<uint8_t> unit;
    ASSERT_EQ(Run(&d, &unit), 1);
    const std::vector<uint8_t> header(unit.begin() + 36, unit.begin() + 48);
    EXPECT_EQ(header, (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0x99, 0, 0, 0}));
    /* One "P" entry in the pool (UTF-16 flag, length 4, the last reference, "P" and its
     * terminator), its chain of references running through three operands back to 0. */
    size_t nEntries = 0;
    DWORD dwLastReference = 0;
    for (size_t n = U32(unit, 12); n + 12 <= unit.size(); ++n) {
        if (U32(unit, n) == 0x20000004u && U32(unit, n + 8) == 0x00000050u) {
            ++nEntries;
            dwLastReference = U32(unit, n + 4);
        }
    }
    EXPECT_EQ(nEntries, 1u);
    int nReferences = 0;
    for (DWORD dwAt = dwLastReference; dwAt && dwAt + 4 <= unit.size() && nReferences < 10; dwAt = U32(unit, dwAt))
        ++nReferences;
    EXPECT_EQ(nReferences, 3);
    /* The line table repeats the identifier, the header value and kind 0. */
    const size_t nTable = U32(unit, 16) + 2 + 4; /* no line records in a watch unit: the end mark */
    EXPECT_EQ(U32(unit, nTable), 0x11223344u);
    EXPECT_EQ(U32(unit, nTable + 4), 0x55667788u);
    EXPECT_EQ(U32(unit, nTable + 8), 0x99u);
    EXPECT_EQ(U32(unit, nTable + 12), 0u);
}

/* The machine binds the compiler's calculation and conversion when it loads it: operators on
 * constants fold through the machine's own arithmetic into the unit of the literal they equal,
 * in a watch, an expression request and a routine, and numeric literals and integers of 20
 * digits are the machine's numeric objects.  Nothing here binds the compiler but the machine. */
TEST_F(CompileSessionComponentTest, ConstantExpressionsFoldThroughTheMachinesBinding)
{
    const struct {
        const WCHAR *pszFolded;
        const WCHAR *pszLiteral;
    } aCases[] = {
        {u"1 + 2", u"3"},
        {u"7 - 10", u"-3"},
        {u"\"a\" + \"b\"", u"\"ab\""},
        {u"2 * 3.5", u"7.0"},
        {u"1 = 1", u"2 = 2"},
        {u"1 <> 1", u"3 < 2"},
        {u"(1 + 2) * 4", u"12"},
        /* The machine computes on numeric objects in reals. */
        {u"0n1.5 + 0n1.5", u"3.0"},
        {u"12345678901234567890 + 0", u"12345678901234567890.0"},
    };
    for (DWORD dwMode : {1u, 3u}) {
        for (const auto &c : aCases) {
            SCOPED_TRACE(std::string(c.pszFolded, c.pszFolded + std::u16string(c.pszFolded).size()) + " mode " +
                         std::to_string(dwMode));
            std::vector<uint8_t> folded, literal;
            ASSERT_EQ(Run(c.pszFolded, dwMode, &folded), 1) << std::string(FirstError().begin(), FirstError().end());
            ASSERT_EQ(Run(c.pszLiteral, dwMode, &literal), 1) << std::string(FirstError().begin(), FirstError().end());
            EXPECT_EQ(CodeOf(folded), CodeOf(literal));
        }
    }
    /* The numeric literals alone are the machine's numeric objects (type 13 after the opcode). */
    for (const WCHAR *psz : {u"0n1.5", u"12345678901234567890"}) {
        std::vector<uint8_t> unit;
        ASSERT_EQ(Run(psz, 1, &unit), 1) << std::string(FirstError().begin(), FirstError().end());
        const std::vector<uint8_t> code = CodeOf(unit);
        ASSERT_GE(code.size(), 2u);
        EXPECT_EQ(code[1], 13);
    }
    /* A real sum or product past the double range is left to run time, as integer and currency
     * overflows are: the unit computes it, no infinity is written into it. */
    for (const WCHAR *psz : {u"1e308 * 10", u"1e308 + 1e308", u"-1e308 - 1e308", u"9223372036854775807 + 1",
                             u"0m500000000000 * 0m2000000"}) {
        SCOPED_TRACE(std::string(psz, psz + std::u16string(psz).size()));
        std::vector<uint8_t> unit;
        ASSERT_EQ(Run(psz, 1, &unit), 1) << std::string(FirstError().begin(), FirstError().end());
        const std::vector<uint8_t> code = CodeOf(unit);
        EXPECT_GT(code.size(), 17u); /* more than one literal and the end */
        const std::vector<uint8_t> inf = {0, 0, 0, 0, 0, 0, 0xF0, 0x7F};
        EXPECT_EQ(std::search(code.begin(), code.end(), inf.begin(), inf.end()), code.end());
    }
    /* The negation of a numeric constant stays exact: -9223372036854775808 (a numeric, its
     * digits passing the 64-bit range) is the numeric of that value, not a real. */
    {
        std::vector<uint8_t> unit;
        ASSERT_EQ(Run(u"-9223372036854775808", 1, &unit), 1);
        std::vector<uint8_t> expected = {75, 13, 0, 0, 0, 38, 0, 0, 0, 0, 0, 0, 0, 0, 0x80};
        expected.insert(expected.end(), 8, 0xFF);
        expected.push_back(0);
        EXPECT_EQ(CodeOf(unit), expected);
        ASSERT_EQ(Run(u"-(0n12.5)", 1, &unit), 1);
        expected = {75, 13, 0, 0, 0, 38, 1, BYTE(-125), 0xFF};
        expected.insert(expected.end(), 14, 0xFF);
        expected.push_back(0);
        EXPECT_EQ(CodeOf(unit), expected);
    }
    /* In a routine: the assignment of the folded sum is the assignment of its value. */
    std::vector<uint8_t> folded, literal;
    ASSERT_EQ(Run(u"x est un entier\r\nx = 1 + 2", 0, &folded), 1) << std::string(FirstError().begin(), FirstError().end());
    ASSERT_EQ(Run(u"x est un entier\r\nx = 3", 0, &literal), 1);
    EXPECT_EQ(folded, literal);
}

TEST_F(CompileSessionComponentTest, RefusedConstructsAnswer0AndUnknownNamesBindLate)
{
    struct {
        const WCHAR *pszSource;
        DWORD dwMode;
        DWORD dwMessageId; /* 0: no message */
    } const aCases[] = {
        {u"CONSTANT N = 1", 0, 1238},
        {u"SINON STOP", 0, 386},        /* an ELSE no IF consumed (alone it is a syntax error) */
    };
    for (const auto &c : aCases) {
        std::vector<uint8_t> unit;
        SCOPED_TRACE(std::string(c.pszSource, c.pszSource + std::u16string(c.pszSource).size()));
        EXPECT_EQ(Run(c.pszSource, c.dwMode, &unit), 0);
        EXPECT_TRUE(unit.empty());
        if (c.dwMessageId)
            EXPECT_EQ(FirstError(), MessageText(c.dwMessageId));
        else
            EXPECT_EQ(FirstError(), u"<none>");
        /* The next request succeeds on emptied buffers. */
        ASSERT_EQ(Run(u"1", 1, &unit), 1);
        EXPECT_EQ(unit, Golden("watch_literal_1"));
    }
    /* A watch of a name the session does not know compiles, and so does an assignment to one, in
     * a routine and in a statement request: the name is looked up at run time. */
    const struct {
        const WCHAR *pszSource;
        DWORD dwMode;
    } aLateBound[] = {{u"x + 1", 1}, {u"x = 1", 0}, {u"x = 1", 2}};
    for (const auto &c : aLateBound) {
        SCOPED_TRACE(std::string(c.pszSource, c.pszSource + std::u16string(c.pszSource).size()));
        std::vector<uint8_t> unit;
        EXPECT_EQ(Run(c.pszSource, c.dwMode, &unit), 1);
        EXPECT_FALSE(unit.empty());
        EXPECT_EQ(FirstError(), u"<none>");
    }
}

} // namespace
namespace {

/* The nesting bounds the README states, at the bound and one past it: 1,000 blocks nested in a
 * routine compile and 1,001 do not; a value in 999 pairs of parentheses compiles (each pair is
 * an expression level, the value one more) and in 1,000 it does not, with message 5. */
TEST_F(CompileSessionComponentTest, NestingBoundsAreThoseTheReadmeStates)
{
    auto nested = [&](int n, const char16_t *pszOpen, const char16_t *pszMiddle, const char16_t *pszClose,
                      const char16_t *pszBefore, DWORD dwMode) {
        std::u16string s = pszBefore;
        for (int i = 0; i < n; ++i)
            s += pszOpen;
        s += pszMiddle;
        for (int i = 0; i < n; ++i)
            s += pszClose;
        std::vector<uint8_t> unit;
        return Run(s.c_str(), dwMode, &unit);
    };
    const struct {
        int n;
        int nBlocks, nParentheses; /* the answers */
    } aCases[] = {{999, 1, 1}, {1000, 1, 0}, {1001, 0, 0}};
    for (const auto &c : aCases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(nested(c.n, u"SI x = 1 ALORS\r\n", u"x = 2\r\n", u"FIN\r\n", u"x est un entier\r\n", 0), c.nBlocks);
        EXPECT_EQ(nested(c.n, u"(", u"1", u")", u"", 1), c.nParentheses);
        EXPECT_EQ(nested(c.n, u"(", u"1", u")", u"x est un entier\r\nx = ", 0), c.nParentheses);
        if (!c.nParentheses) {
            EXPECT_EQ(FirstError(), MessageText(3316)); /* message 5 */
        }
    }
}

/* The bound on a flat run of operators the README states: 10,000 operands of `+ - * /` or
 * modulo compile, 10,001 do not, with message 5, in a routine and in a watch. */
TEST_F(CompileSessionComponentTest, AFlatRunOfOperatorsIsBoundedAsTheReadmeStates)
{
    for (const char16_t *pszOperator : {u" + ", u" - ", u" * ", u" / ", u" modulo "}) {
        for (const int nOperands : {10000, 10001}) {
            SCOPED_TRACE(nOperands);
            SCOPED_TRACE(std::string(pszOperator, pszOperator + std::u16string(pszOperator).size()));
            std::u16string sRun = u"x";
            for (int i = 1; i < nOperands; ++i)
                sRun += pszOperator + std::u16string(u"x");
            const int nExpected = nOperands <= 10000 ? 1 : 0;
            std::vector<uint8_t> unit;
            EXPECT_EQ(Run((u"x est un entier\r\nx = " + sRun).c_str(), 0, &unit), nExpected);
            if (!nExpected) {
                EXPECT_EQ(FirstError(), MessageText(3316)); /* message 5 */
            }
            EXPECT_EQ(Run(sRun.c_str(), 1, &unit), nExpected);
        }
    }
}

/* A statement of bracketed runs, each under the bound of a flat run, is bound by the tree's
 * limit instead (README): refused with message 5 once its tree passes 256 MB, about 330,000
 * operands in, rather than taking gigabytes; the next compilation starts from an empty tree. */
TEST_F(CompileSessionComponentTest, AStatementWhoseTreePassesItsLimitIsRefused)
{
    std::u16string sGroup = u"(x";
    for (int i = 1; i < 9999; ++i)
        sGroup += u" + x";
    sGroup += u")";
    std::u16string sSource = u"x est un entier\r\nx = " + sGroup;
    for (int i = 1; i < 40; ++i)
        sSource += u" + " + sGroup;
    std::vector<uint8_t> unit;
    EXPECT_EQ(Run(sSource.c_str(), 0, &unit), 0);
    EXPECT_EQ(FirstError(), MessageText(3316)); /* message 5 */
    EXPECT_EQ(Run(u"x est un entier\r\nx = (x + x) + (x + x)", 0, &unit), 1);
}

} // namespace
