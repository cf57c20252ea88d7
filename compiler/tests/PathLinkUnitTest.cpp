/*
 * Links of a path one after another, through a compile request and the driver: each index list
 * and each extraction applies to the result of the link before it, read and written, in
 * expressions and as assignment targets.  A further bracket after an array element adds its
 * indexes to the element's (so m[1][2] is m[1, 2]); an extraction of an extraction extracts
 * from the first one's text, as a value where the path is read and as a reference where it is
 * written; an index list after a local carries its index expressions, and the local's distance
 * word reaches the opcode that takes them.  Too many indexes for an array is refused (117).
 */
#include "DriverUnitFixture.h"

#include <string>

namespace {

class PathLinkUnitTest : public DriverUnitFixture {};

const char16_t kDeclarations[] = u"s est une chaîne\r\nx, y est un entier\r\nt est un tableau de 5 entiers\r\n"
                                 u"m est un tableau de 3 par 3 entiers\r\nts est un tableau de 3 chaînes\r\n";

} // namespace

/* Locals: s 0, x 1, y 2, t 3, m 4, ts 5. */
TEST_F(PathLinkUnitTest, EachLinkAppliesToThePreviousLinksResult)
{
    const struct {
        const char16_t *pszStatement;
        const char *pszCode; /* a fragment of the unit's code */
    } aRows[] = {
        /* extraction after extraction, read */
        {u"s = s[[2]][[1]]", "op2 0; INT32 2; op96 1; INT32 1; op96 1; op158 0"},
        {u"s = s[[x]][[y]]", "op2 0; op162 1; op96 1; op162 2; op96 1; op158 0"},
        {u"SI s[[2]][[1]] = \"a\" ALORS x = 1", "op2 0; INT32 2; op96 1; INT32 1; op96 1"},
        /* extraction after extraction, written */
        {u"s[[2]][[1]] = \"z\"", "op64 0 0; INT32 2; op35 1; INT32 1; op97 1"},
        /* index after index: one list of both */
        {u"x = m[1][2]", "op64 16 4; INT32 1; INT32 2; op234 2; op158 1"},
        {u"m[1][2] = 5", "op64 16 4; INT32 1; INT32 2; op235 2"},
        {u"x = m[x][y] + 1", "op64 12 4; op162 1; op162 2; op234 2"},
        /* one index after a local carries its expression */
        {u"x = t[y]", "op64 9 3; op162 2; op234 1; op158 1"},
        {u"t[y] = 3", "op64 9 3; op162 2; op235 1"},
        /* an index, then an extraction of the element */
        {u"s = ts[1][[2]]", "op64 11 5; INT32 1; op34 1; INT32 2; op96 1; op158 0"},
    };
    for (const auto &row : aRows) {
        SCOPED_TRACE(kptest::Utf8(row.pszStatement));
        std::vector<BYTE> unit;
        ASSERT_EQ(Run(std::u16string(kDeclarations) + row.pszStatement, 0, &unit), 1) << ErrorText();
        EXPECT_NE(Code(unit).find(row.pszCode), std::string::npos) << Code(unit);
    }
}

/* An index the array has no dimension for is refused, not dropped. */
TEST_F(PathLinkUnitTest, AnIndexPastTheArraysDimensionsIsRefused)
{
    for (const char16_t *pszStatement : {u"x = t[x][y]", u"t[1][2] = 3", u"x = m[1][2][3]"}) {
        SCOPED_TRACE(kptest::Utf8(pszStatement));
        std::vector<BYTE> unit;
        EXPECT_EQ(Run(std::u16string(kDeclarations) + pszStatement, 0, &unit), 0);
        EXPECT_TRUE(unit.empty());
        EXPECT_NE(ErrorText().find("117"), std::string::npos) << ErrorText();
    }
}
