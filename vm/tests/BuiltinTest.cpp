/*
 * The machine's built-in functions that a component runs through its call interface: the URL
 * encoding's refusal of units no byte can carry, and the date (334) and date-time (335) forms
 * with their refusal of impossible dates and times.  Also the call interface's own handling of
 * a built-in switched to fail.
 */
#include "VmTestEnvironment.h"
#include "kpvmlang.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class BuiltinTest : public VmTest {
protected:
    void SetUp() override
    {
        VmTest::SetUp();
        ASSERT_TRUE(lang.Bind(Vm().hVM));
        lang.ClearLangLog();
    }
    void TearDown() override
    {
        lang.ClearLangLog();
        VmTest::TearDown();
    }
    KpVmLangControl lang;
};

TEST_F(BuiltinTest, AnswersAndRefusals)
{
    struct Case {
        int nFunction;
        std::u16string argument;
        int nExpected;
        std::u16string answer;
    };
    const Case kCases[] = {
        {297, u"a b&c/é", 1, u"a%20b%26c%2F%E9"},
        {297, u"AZaz09-._~", 1, u"AZaz09-._~"},
        {297, u"", 1, u""},
        {297, u"\u0100", 0, u""},        /* no byte carries it */
        {297, u"x\u20ACy", 0, u""},
        {334, u"20240229101112013", 1, u"20240229"},
        {335, u"20240229101112013", 1, u"20240229101112013"},
        {335, u"20240229", 1, u"20240229000000000"},
        {335, u"2024022910", 1, u"20240229100000000"},
        {334, u"20230229", 0, u""},      /* not a leap year */
        {334, u"20241301", 0, u""},
        {334, u"00000000", 0, u""},
        {335, u"20240101250000000", 0, u""},
        {335, u"20240101236000000", 0, u""},
        {334, u"2024", 0, u""},
        {334, u"2024010a", 0, u""},
        {335, u"202401011200000000", 0, u""}, /* 18 digits */
        {296, u"x", 0, u""},
    };
    for (const Case &c : kCases) {
        WCHAR answer[64] = {};
        EXPECT_EQ(c.nExpected, lang.RunBuiltin(c.nFunction, c.argument.c_str(), answer, 64))
            << c.nFunction << " " << std::string(c.argument.begin(), c.argument.end());
        EXPECT_EQ(c.answer, std::u16string(answer)) << c.nFunction;
    }
}

} // namespace
