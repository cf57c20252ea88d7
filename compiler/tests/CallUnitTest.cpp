/*
 * Calls in whole units: sources compiled through a compile request and the driver on the
 * stand-in machine, whose host context knows a routine by its rows.  A statement calling a host
 * routine, a call of a routine the program resolves by name, and calls inside conditions, each
 * against the unit the Python model writes from its recipe, and every unit verified.
 */
#include "DriverUnitFixture.h"

#include "session/CodeBufferOps.h"

#include <cstdio>
#include <string>

namespace {

class CallUnitTest : public DriverUnitFixture {
protected:
    void SetUp() override
    {
        DriverUnitFixture::SetUp();
        AddHostRoutineF();
    }
    /* g: one integer parameter, further arguments accepted (routine 6). */
    void AddRoutineTakingMore()
    {
        static const DWORD adwTypes[] = {8, 8};
        static const STVmHostSyntax syntax = {1 | HOST_SYNTAX_MORE_ARGUMENTS, 0, adwTypes};
        AddOneSyntaxRoutine(u"g", 6, 8, &syntax);
    }
};

/* A little-endian 32-bit word as the units' hex dump writes it. */
std::string HexWord(unsigned n)
{
    char sz[16];
    std::snprintf(sz, sizeof(sz), "%02X %02X %02X %02X", n & 0xFF, (n >> 8) & 0xFF, (n >> 16) & 0xFF, n >> 24);
    return sz;
}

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
        ASSERT_EQ(Run(row.pszSource, 0, &unit), 1) << ErrorText();
        const std::vector<BYTE> golden = Golden(row.pszName);
        ASSERT_FALSE(golden.empty());
        EXPECT_EQ(Hex(unit), Hex(golden));
    }
}

TEST_F(CallUnitTest, ACallInAConditionIsDynamicWhereTheStatementIsNot)
{
    /* The condition's typing analyses the path without option a: the call's scope byte is 1. */
    std::vector<BYTE> unit;
    ASSERT_EQ(Run(u"SI f() = 1 ALORS\r\nFIN", 0, &unit), 1) << ErrorText();
    EXPECT_NE(Hex(unit).find("0B A3 00 00 00 00 20 00 05 00 00 01"), std::string::npos) << Hex(unit);
    ASSERT_EQ(Run(u"f()", 0, &unit), 1);
    EXPECT_NE(Hex(unit).find("0B A3 00 00 00 00 20 00 05 00 00 00"), std::string::npos) << Hex(unit);
}

TEST_F(CallUnitTest, ArgumentsBeyondTheParametersAndAfterTheArgumentIndexUse)
{
    AddRoutineTakingMore();

    std::vector<BYTE> unit;
    /* An unknown name is an element reference: read for the integer parameter (50 index, then
     * 24 for its value), taken by reference beyond it (50 and its own index alone). */
    ASSERT_EQ(Run(u"g(x, x)", 0, &unit), 1) << ErrorText();
    EXPECT_NE(Hex(unit).find("0B 50 00 00 24 50 01 00 A3 02 00 00 00 20 00 06 00 00"), std::string::npos) << Hex(unit);

    /* The argument index read by the last argument: no count, no message. */
    ASSERT_EQ(Run(u"g(1, MyParameters)", 0, &unit), 1) << ErrorText();
    EXPECT_NE(Hex(unit).find("0B A3 01 00 00 00 07 2B 01 00 20 00 06 00 00"), std::string::npos) << Hex(unit);

    /* An argument after it: message 212, and the unit is refused. */
    EXPECT_EQ(Run(u"g(MyParameters, 1)", 0, &unit), 0);
    EXPECT_TRUE(unit.empty());
    ASSERT_NE(m_pRequest->FirstErrorText(), nullptr);
    EXPECT_EQ(kptest::Utf8(m_pRequest->FirstErrorText()), "Erreur de compilation n\u00b0 212.");
}

TEST_F(CallUnitTest, ALateBoundStatementCountsItsArgumentsUnlessTheLastReadTheIndex)
{
    /* A statement calling a routine the program finds by name: the frame, its arguments by
     * reference, the count unless the last argument read the argument index, then 90 with the
     * reference's index (0: the unit's first) and the call-flags word. */
    const struct {
        const char16_t *pszSource;
        const char *pszCode;
    } aRows[] = {
        {u"maProc(1, 2)", "0B A3 01 00 00 00 A3 02 00 00 00 A3 02 00 00 00 5A 00 00 00 00 00 00 00 00"},
        {u"maProc(1, MyParameters)", "0B A3 01 00 00 00 07 2B 01 00 5A 00 00 00 00 00 00 00 00"},
        {u"maProc(MyParameters)", "0B 07 2B 00 00 5A 00 00 00 00 00 00 00 00"},
    };
    for (const auto &row : aRows) {
        SCOPED_TRACE(kptest::Utf8(row.pszSource));
        std::vector<BYTE> unit;
        ASSERT_EQ(Run(row.pszSource, 0, &unit), 1) << ErrorText();
        EXPECT_NE(Hex(unit).find(row.pszCode), std::string::npos) << Hex(unit);
    }
    /* An argument after the one that read the index: message 212, and the unit is refused. */
    std::vector<BYTE> unit;
    EXPECT_EQ(Run(u"maProc(MyParameters, 1)", 0, &unit), 0);
    EXPECT_TRUE(unit.empty());
    ASSERT_NE(m_pRequest->FirstErrorText(), nullptr);
    EXPECT_EQ(kptest::Utf8(m_pRequest->FirstErrorText()), "Erreur de compilation n\u00b0 212.");
}

TEST_F(CallUnitTest, ConditionsMarkTheCallWhoseResultTheyTest)
{
    /* b: like f, of boolean result. */
    static const DWORD adwResult[] = {1};
    static const STVmHostSyntax syntax = {0, 0, adwResult};
    ASSERT_NO_FATAL_FAILURE(AddOneSyntaxRoutine(u"b", 7, 1, &syntax));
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

TEST_F(CallUnitTest, AFrameOfMoreThanFortyArgumentsAnnouncesItsCount)
{
    /* Past 40 arguments the frame is preceded by 7 61 and the count, whether the call stands as
     * a statement or is a condition's operand (the step's walk). */
    AddRoutineTakingMore();
    const struct {
        int nArguments;
        bool bCondition;
    } aRows[] = {{40, false}, {41, false}, {40, true}, {41, true}};
    for (const auto &row : aRows) {
        SCOPED_TRACE(std::to_string(row.nArguments) + (row.bCondition ? " in a condition" : " as a statement"));
        std::u16string call = u"g(1";
        std::string code = "0B A3 01 00 00 00";
        for (int i = 1; i < row.nArguments; ++i) {
            call += u", 1";
            code += " A3 01 00 00 00";
        }
        call += u")";
        code += " A3 " + HexWord(unsigned(row.nArguments)) + " 20 00 06 00 00";
        if (row.nArguments > 40)
            code = "07 3D " + HexWord(unsigned(row.nArguments)) + " " + code;
        const std::u16string source = row.bCondition ? u"SI " + call + u" = 1 ALORS\r\nFIN" : call;
        std::vector<BYTE> unit;
        ASSERT_EQ(Run(source.c_str(), 0, &unit), 1) << ErrorText();
        const std::string hex = Hex(unit);
        const size_t at = hex.find(code);
        ASSERT_NE(at, std::string::npos) << hex;
        /* Forty arguments: nothing announced before the frame. */
        if (row.nArguments <= 40 && at >= 18) {
            EXPECT_NE(hex.substr(at - 18, 5), "07 3D") << hex;
        }
    }
}
