/*
 * Whole procedures through the compile request and the driver on the stand-in machine, using
 * every statement: locals, IF/ELSE, WHILE with BREAK, LOOP(n) with CONTINUE, the counted loop,
 * SWITCH, FOR ALL, GOTO and a label, RETURN before the closing section, WHEN EXCEPTION, #IF,
 * RESULT and the error and exception sections (whose statements stand under their own lines).  Each unit answers 1,
 * passes the verifier and equals the unit the Python model assembles from its recipe (labels
 * resolved to jump operands, line records, the closing section's header slot); the fixture
 * finds no live string block afterwards.  Nesting past the bound fails the unit cleanly.
 */
#include "DriverUnitFixture.h"

#include <string>

namespace {

class StatementUnitTest : public DriverUnitFixture {};

} // namespace

TEST_F(StatementUnitTest, ProceduresMatchTheModelByteForByte)
{
    const struct {
        const char *pszName;
        const char16_t *pszSource;
    } aRows[] = {
        {"routine_if_while", u"x est un entier\r\nn est un entier\r\nSI x < 10 ALORS\r\nx = 1\r\nSINON\r\nx = 2\r\n"
                             u"FIN\r\nTANTQUE x < 10\r\nx++\r\nSI x = 5 ALORS SORTIR\r\nFIN"},
        {"routine_counted_loops", u"x est un entier\r\nn est un entier\r\nBOUCLE (3)\r\nx++\r\nSI x = 2 ALORS "
                                  u"CONTINUER\r\nFIN\r\nPOUR i = 1 A 10\r\nn += i\r\nFIN"},
        {"routine_switch", u"x est un entier\r\nn est un entier\r\nSELON x\r\nCAS 1\r\nn = 1\r\nCAS 2, 3\r\nn = 2\r\n"
                           u"AUTRE CAS\r\nn = 0\r\nFIN"},
        {"routine_for_all_goto_sections", u"n est un entier\r\nPOUR TOUTE CHAINE s DE \"a b\"\r\nn++\r\nFIN\r\nSI n > 1 "
                                          u"ALORS GOTO suite\r\nn = 0\r\nsuite:\r\nRETOUR\r\nFIN:\r\nn = 3"},
        {"routine_exceptions_sections", u"x est un entier\r\nQUAND EXCEPTION DANS\r\nx = 1\r\nFAIRE\r\nx = 2\r\nFIN\r\n"
                                        u"#SI cible = 3\r\nx = 3\r\n#FIN\r\nRENVOYER x\r\nCAS ERREUR:\r\nRENVOYER 0\r\n"
                                        u"CAS EXCEPTION:\r\nRENVOYER 1"},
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

TEST_F(StatementUnitTest, NestingPastTheBoundFailsCleanly)
{
    auto nested = [](int n) {
        std::u16string s;
        for (int i = 0; i < n; ++i)
            s += u"SI 1 ALORS\r\n";
        for (int i = 0; i < n; ++i)
            s += u"FIN\r\n";
        return s;
    };
    std::vector<BYTE> unit;
    EXPECT_EQ(Run(nested(1001), 0, &unit), 0);
    EXPECT_TRUE(unit.empty());
    EXPECT_EQ(Run(nested(100), 0, &unit), 1) << ErrorText();
    EXPECT_FALSE(unit.empty());
}

