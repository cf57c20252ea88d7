/*
 * Token codes: the list is the grammar's terminal range 258-583 and the two node-only kinds,
 * each code and name once, with the names the rest of the compiler dispatches on.
 */
#include "frontend/TokenCodes.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

// Expands the token list into a table of code and name pairs and checks it from two sides. One
// test walks the whole table for gaps and duplicates; the other asks the lookup functions about
// chosen codes, at the edges and outside the list too.
struct STCode {
    int nCode;
    const char *pszName;
};
const STCode gastCodes[] = {
#define KP_TOKEN(name, code) {code, #name},
#include "frontend/TokenCodes.def"
#undef KP_TOKEN
};

} // namespace

TEST(TokenCodes, ListIsTheTerminalRangeAndTwoNodeKindsEachOnce)
{
    std::set<int> codes;
    std::set<std::string> names;
    for (const STCode &c : gastCodes) {
        EXPECT_TRUE(codes.insert(c.nCode).second) << c.nCode;
        EXPECT_TRUE(names.insert(c.pszName).second) << c.pszName;
    }
    // 258 to 583 is 326 codes, and the two node kinds make 328, so with the checks below no other
    // code can be in the list.
    EXPECT_EQ(codes.size(), 328u);
    for (int n = 258; n <= 583; n++)
        EXPECT_EQ(codes.count(n), 1u) << n;
    EXPECT_EQ(codes.count(4142), 1u);
    EXPECT_EQ(codes.count(4143), 1u);
    int nReserved = 0;
    // A search from the end limited to position 0 matches a prefix and nothing further in.
    for (const STCode &c : gastCodes)
        nReserved += std::string(c.pszName).rfind("RESERVED_", 0) == 0 ? 1 : 0;
    EXPECT_EQ(nReserved, 44);
}

TEST(TokenCodes, NamesAndValuesAnchorTheNumbering)
{
    // The list holds neither 0 nor 256, as the count above proves, yet both must have a name.
    const STCode astExpected[] = {
        {258, "UNIT_DYNAMIC"},   {262, "EOL"},          {264, "IDENTIFIER"},        {300, "COLON"},
        {366, "CONSTANT"},       {393, "RESERVED_393"}, {401, "CONSTANT_ELEMENT"},  {499, "UNIT_CONDITION_LINE"},
        {515, "RESERVED_515"},   {545, "QUOTED_TEXT"},  {583, "OBJECT_REFERENCE_TYPE_CJK"},
        {4142, "LET_ASSIGN"},    {4143, "LET_ARROW"},   {0, "END_OF_INPUT"},        {256, "error"},
    };
    for (const STCode &c : astExpected)
        EXPECT_STREQ(pszTokenName(c.nCode), c.pszName) << c.nCode;
    EXPECT_EQ(pszTokenName(257), nullptr);
    EXPECT_EQ(pszTokenName(584), nullptr);
    EXPECT_EQ(tok::IDENTIFIER, 264);
    EXPECT_EQ(tok::INT, 331);
    EXPECT_TRUE(bIsTerminalCode(0));
    EXPECT_TRUE(bIsTerminalCode(256));
    // A name does not make a terminal: 4142 has one and is still refused.
    EXPECT_FALSE(bIsTerminalCode(257));
    EXPECT_FALSE(bIsTerminalCode(4142));
}
