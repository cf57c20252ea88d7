/*
 * Date-text masks both ways: tokens in either case and language, literals, the century of a
 * two-digit year, and the texts that do not read.
 */
#include "DateTextMask.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs tables of dates and masks through the formatter and the parser and compares each result
// with a literal. The tables are plain char text; one helper widens it for the call and the other
// narrows the result for comparison, unit by unit, which suits ASCII alone.
std::u16string W(const char *psz) { return std::u16string(psz, psz + std::char_traits<char>::length(psz)); }

std::string N(const char16_t *psz) { return std::string(psz, psz + std::char_traits<char16_t>::length(psz)); }

} // namespace

TEST(DateTextMaskTest, FormatsThroughEveryToken)
{
    struct Case {
        // "2024013199" shows that characters after the eighth are ignored. In "AAA" the first two
        // letters give 24 and the third is copied as a literal.
        const char *pszDate, *pszMask, *pszExpected;
    } const kaCases[] = {
        {"20240131", "JJ/MM/AA", "31/01/24"}, {"20240131", "aaaa-mm-jj", "2024-01-31"},
        {"20240131", "YYYY.MM.DD", "2024.01.31"}, {"20240131", "dd/mm/yy", "31/01/24"},
        {"19991231", "JJMMAAAA", "31121999"}, {"20240131", "Le JJ", "Le 31"},
        {"2024013199", "AAAAMMJJ", "20240131"}, {"20240131", "", ""},
        {"20240131", "AAA", "24A"}, /* formatting knows no third "A" */
    };
    for (const Case &c : kaCases) {
        WCHAR sz[40];
        ASSERT_TRUE(bFormatDateText(W(c.pszDate).c_str(), W(c.pszMask).c_str(), sz, 40)) << c.pszMask;
        EXPECT_EQ(N(sz), c.pszExpected) << c.pszMask;
    }
    // Nine units hold eight characters and the terminator: "31/01/2024" needs ten and fails,
    // leaving an empty text, while "31012024" just fits.
    WCHAR sz[9];
    EXPECT_FALSE(bFormatDateText(u"2024013", u"AAAA", sz, 9)) << "a short date text";
    EXPECT_FALSE(bFormatDateText(u"20240131", u"JJ/MM/AAAA", sz, 9)) << "10 characters in 8";
    EXPECT_EQ(sz[0], 0);
    EXPECT_TRUE(bFormatDateText(u"20240131", u"JJMMAAAA", sz, 9));
}

TEST(DateTextMaskTest, ParsesThroughEveryToken)
{
    // Years 50 and 51 sit on either side of the century change. A mask without a year gives 0000,
    // and "31/01/2024" fails for having two characters more than its mask takes.
    struct Case {
        const char *pszText, *pszMask, *pszExpected; /* null: the text does not read */
    } const kaCases[] = {
        {"31/01/24", "JJ/MM/AA", "20240131"},
        {"31/01/75", "JJ/MM/AA", "19750131"},
        {"31/01/50", "jj/mm/aa", "20500131"},
        {"31/01/51", "JJ/MM/AA", "19510131"},
        {"2024-01-31", "aaaa-mm-jj", "20240131"},
        {"240131", "AAMMJJ", "20240131"},
        {"31.12", "DD.MM", "00001231"},
        {"00/01/24", "JJ/MM/AA", nullptr},
        {"31/01/2", "JJ/MM/AA", nullptr},
        {"31/01", "JJ/MM/AA", nullptr},
        {"31/01/2024", "JJ/MM/AA", nullptr},
        {"31/01/xx", "JJ/MM/AA", nullptr},
        {"3", "JJ", nullptr},
        {"", "AAAA", nullptr},
    };
    for (const Case &c : kaCases) {
        WCHAR sz[9];
        BOOL b = bParseDateText(W(c.pszText).c_str(), W(c.pszMask).c_str(), sz);
        EXPECT_EQ(b != FALSE, c.pszExpected != nullptr) << c.pszText;
        // sz is uninitialised, so it is read only after a successful parse.
        if (c.pszExpected && b) {
            EXPECT_EQ(N(sz), c.pszExpected) << c.pszText;
        }
    }
}
