/*
 * Where a compiled source's lines and literals land, through a compile request and the driver:
 * the empty lines a source starts with count (messages and the unit's line records name the line
 * the user wrote, in every mode, with the Chinese word lists on and off), and a number written
 * with any point or digit the scanner takes (ASCII, fullwidth, the ideographic full stop)
 * compiles to the value it spells.
 */
#include "DriverUnitFixture.h"

#include "frontend/CompileRequest.h"
#include "frontend/CompilerProxy.h"
#include "frontend/MessageFactory.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

uint32_t U32At(const std::vector<BYTE> &unit, size_t i)
{
    return uint32_t(unit[i]) | uint32_t(unit[i + 1]) << 8 | uint32_t(unit[i + 2]) << 16 | uint32_t(unit[i + 3]) << 24;
}

/* The unit's line records (line, code offset), read from the line table that header word 16
 * points at, up to the 0xFFFFFFFF that ends them; the routine's end record (line 65535) left out. */
std::vector<std::pair<uint32_t, uint32_t>> LineRecords(const std::vector<BYTE> &unit)
{
    std::vector<std::pair<uint32_t, uint32_t>> records;
    if (unit.size() < 20)
        return records;
    for (size_t i = U32At(unit, 16) + 2; i + 4 <= unit.size(); i += 8) {
        const uint32_t nLine = U32At(unit, i);
        if (nLine == 0xFFFFFFFF || i + 8 > unit.size())
            break;
        if (nLine != 65535)
            records.emplace_back(nLine, U32At(unit, i + 4));
    }
    return records;
}

std::string Show(const std::vector<std::pair<uint32_t, uint32_t>> &records)
{
    std::string s;
    for (const auto &r : records)
        s += "(" + std::to_string(r.first) + "," + std::to_string(r.second) + ")";
    return s;
}

struct STPosition {
    DWORD nNumber = 0;
    int nLine = -1;
    int nColumn = -1;
};

class SourceLinesUnitTest : public DriverUnitFixture {
protected:
    void SetUp() override
    {
        DriverUnitFixture::SetUp();
        AddHostRoutineF();
    }

    /* The answer of a compilation in the mode, the unit handed out (verified), and the first
     * error with where it points (lines and columns from 0). */
    int Compile(const std::u16string &source, DWORD dwMode, std::vector<BYTE> *pUnit, STPosition *pError)
    {
        const int n = Run(source, dwMode, pUnit);
        *pError = STPosition{};
        auto *pRequest = static_cast<CXCompileRequest *>(m_pRequest);
        auto *pFactory = static_cast<CXMessageFactory *>(pRequest->GetProxy()->Context()->m_pMessageFactory);
        if (IXCompileMessage *pFirst = pFactory->GetFirstError()) {
            STMessagePosition pos{};
            pFirst->GetPosition(&pos);
            *pError = STPosition{pFirst->GetNumber(), pos.nStartLine, pos.nStartColumn};
        }
        return n;
    }

    /* The line records and first error of a source with n empty lines (line ends pszEnd) put in
     * front, against the same source without them: the records' lines and the error's line
     * move on by n, and nothing else changes. */
    void ExpectLinesCounted(const std::u16string &source, DWORD dwMode, const char16_t *pszEnd)
    {
        std::vector<BYTE> plain;
        STPosition plainError;
        const int nPlain = Compile(source, dwMode, &plain, &plainError);
        for (int nEmpty = 1; nEmpty <= 3; ++nEmpty) {
            SCOPED_TRACE(std::to_string(nEmpty) + " empty lines first");
            std::u16string shifted;
            for (int i = 0; i < nEmpty; ++i)
                shifted += pszEnd;
            std::vector<BYTE> unit;
            STPosition error;
            EXPECT_EQ(Compile(shifted + source, dwMode, &unit, &error), nPlain);
            EXPECT_EQ(error.nNumber, plainError.nNumber);
            if (plainError.nNumber != 0) {
                EXPECT_EQ(error.nLine, plainError.nLine + nEmpty) << "message " << error.nNumber;
                EXPECT_EQ(error.nColumn, plainError.nColumn) << "message " << error.nNumber;
            }
            std::vector<std::pair<uint32_t, uint32_t>> expected = LineRecords(plain);
            for (auto &r : expected)
                if (r.first != 0)
                    r.first += uint32_t(nEmpty);
            EXPECT_EQ(Show(LineRecords(unit)), Show(expected));
            /* Past the line table's numbers, the units are the same bytes. */
            if (!plain.empty() && unit.size() == plain.size()) {
                std::vector<BYTE> mapped = unit;
                const size_t iTable = U32At(unit, 16) + 2;
                for (size_t i = iTable; i + 8 <= mapped.size() && U32At(mapped, i) != 0xFFFFFFFF; i += 8)
                    std::memcpy(&mapped[i], &plain[i], 4);
                EXPECT_EQ(Hex(mapped), Hex(plain));
            } else {
                EXPECT_EQ(unit.size(), plain.size());
            }
        }
    }
};

class SourceLinesChineseUnitTest : public SourceLinesUnitTest {
protected:
    void SetUp() override
    {
        m_bChineseKeywords = true;
        SourceLinesUnitTest::SetUp();
    }
};

/* Routines that compile, and ones refused with a message on a later line. */
const struct {
    const char *pszName;
    const char16_t *pszSource;
} kaRoutines[] = {
    {"a GOTO without its label", u"x est un entier\n  GOTO zz"},
    {"a block", u"x est un entier\nx = 1\nSI x = 1 ALORS\n  x = 2\nFIN"},
    {"a block in English", u"x is an int\nx = 1\nIF x = 1 THEN\n  x = 2\nEND"},
    {"a header", u"PROCEDURE P(a)\nx est un entier = a\nRENVOYER x"},
    {"a second line refused", u"x est un entier\nx = = 1"},
    {"a text block", u"s est une chaîne\ns = [\nab\n]\nGOTO zz"},
};

} // namespace

/* Two empty lines, then a declaration and a GOTO without its label: message 11 names line 3
 * (from 0) and the unit's records lines 3 and 4, as for the lines a comment or blanks hold. */
TEST_F(SourceLinesUnitTest, EmptyLinesAtTheStartAreCounted)
{
    std::vector<BYTE> unit;
    STPosition error;
    EXPECT_EQ(Compile(u"\n\nx est un entier\n  GOTO zz", COMPILE_MODE_UNIT, &unit, &error), 0);
    EXPECT_EQ(error.nNumber, 11u);
    EXPECT_EQ(error.nLine, 3);
    EXPECT_EQ(Compile(u"\n\nx est un entier\nx = 1", COMPILE_MODE_UNIT, &unit, &error), 1);
    EXPECT_EQ(Show(LineRecords(unit)).substr(0, 6), "(3,0)(");
    /* What a first line holding a comment or blanks gives, the empty line gives too. */
    std::vector<BYTE> commented, blank, empty;
    ASSERT_EQ(Compile(u"// note\nx est un entier\nx = 1", COMPILE_MODE_UNIT, &commented, &error), 1);
    ASSERT_EQ(Compile(u"  \nx est un entier\nx = 1", COMPILE_MODE_UNIT, &blank, &error), 1);
    ASSERT_EQ(Compile(u"\nx est un entier\nx = 1", COMPILE_MODE_UNIT, &empty, &error), 1);
    EXPECT_EQ(Show(LineRecords(empty)), Show(LineRecords(commented)));
    EXPECT_EQ(Show(LineRecords(empty)), Show(LineRecords(blank)));
}

TEST_F(SourceLinesUnitTest, EmptyLinesAtTheStartCountInEveryRoutine)
{
    for (const auto &row : kaRoutines) {
        SCOPED_TRACE(row.pszName);
        {
            SCOPED_TRACE("LF");
            ExpectLinesCounted(row.pszSource, COMPILE_MODE_UNIT, u"\n");
        }
        {
            SCOPED_TRACE("CR LF");
            ExpectLinesCounted(row.pszSource, COMPILE_MODE_UNIT, u"\r\n");
        }
    }
}

/* A watch expression and an external statement are one expression or statement, with no line
 * before it: an empty first line is refused with message 2 on that line, the first. */
TEST_F(SourceLinesUnitTest, AnEmptyFirstLineOfAnExpressionIsRefusedOnThatLine)
{
    for (DWORD dwMode : {COMPILE_MODE_WATCH, COMPILE_MODE_WATCH3, COMPILE_MODE_EXTERNAL}) {
        SCOPED_TRACE(dwMode);
        std::vector<BYTE> unit;
        STPosition error;
        EXPECT_EQ(Compile(u"\n\nx = 1", dwMode, &unit, &error), 0);
        EXPECT_EQ(error.nNumber, 2u);
        EXPECT_EQ(error.nLine, 0);
    }
}

TEST_F(SourceLinesChineseUnitTest, EmptyLinesAtTheStartCountWithTheChineseWordLists)
{
    for (const auto &row : kaRoutines) {
        SCOPED_TRACE(row.pszName);
        ExpectLinesCounted(row.pszSource, COMPILE_MODE_UNIT, u"\n");
    }
    SCOPED_TRACE("Chinese keywords");
    ExpectLinesCounted(u"x est un entier\n如果 x = 1 那么 x = 2\n跳到 zz", COMPILE_MODE_UNIT, u"\n");
}

/* A real written with any point the scanner takes (the ASCII one, the fullwidth one, the
 * ideographic full stop) and any digits (ASCII or fullwidth) is the same constant: the same
 * unit as the ASCII spelling. */
TEST_F(SourceLinesUnitTest, EveryPointAndDigitTheScannerTakesGivesTheSameNumber)
{
    const struct {
        const char16_t *pszAscii;
        const char16_t *pszOther;
    } aRows[] = {
        {u"3.75", u"3\u300275"},
        {u"3.75", u"3\uFF0E75"},
        {u"3.75", u"\uFF13\u3002\uFF17\uFF15"},
        {u"1.5e2", u"1\u30025e2"},
        {u"1.5e2", u"1\u30025\uFF45\uFF12"},
        {u"1.5E-2", u"1\u30025E\uFF0D2"},
        {u"0.", u"0\u3002"},
        {u"12345678.50", u"12345678\u300250"},
        {u"12345678.50", u"\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16\uFF17\uFF18\uFF0E\uFF15\uFF10"},
        {u"42", u"\uFF14\uFF12"},
        {u"1234567890123", u"\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16\uFF17\uFF18\uFF19\uFF10\uFF11\uFF12\uFF13"},
        {u"0x1F", u"\uFF10\uFF58\uFF11\uFF26"},
    };
    for (const auto &row : aRows) {
        SCOPED_TRACE(kptest::Utf8(row.pszOther));
        std::vector<BYTE> ascii, other;
        STPosition error;
        const std::u16string before = u"r est un réel\nr = ";
        ASSERT_EQ(Compile(before + row.pszAscii, COMPILE_MODE_UNIT, &ascii, &error), 1) << error.nNumber;
        EXPECT_EQ(Compile(before + row.pszOther, COMPILE_MODE_UNIT, &other, &error), 1) << error.nNumber;
        EXPECT_EQ(Code(other), Code(ascii));
        EXPECT_EQ(Hex(other), Hex(ascii));
        /* A watch expression of the literal alone. */
        ASSERT_EQ(Compile(row.pszAscii, COMPILE_MODE_WATCH, &ascii, &error), 1) << error.nNumber;
        EXPECT_EQ(Compile(row.pszOther, COMPILE_MODE_WATCH, &other, &error), 1) << error.nNumber;
        EXPECT_EQ(Hex(other), Hex(ascii));
    }
}

/* A literal longer than the conversion's buffer was converted from its first 127 characters:
 * an exponent past them was lost (1.000...0e5 gave 1.0) and a real's last digits too.  Such a
 * literal compiles to the value it spells or is refused with message 1, never cut short. */
TEST_F(SourceLinesUnitTest, ALongLiteralIsNeverConvertedCutShort)
{
    const std::u16string zeros(150, u'0');
    const struct {
        const char *pszName;
        std::u16string literal;
        std::u16string value; /* the same value, written shorter */
    } aRows[] = {
        {"exponent past the cut", u"1." + zeros + u"e5", u"1e5"},
        {"a digit past the cut", u"0." + zeros + u"1", u"1e-151"},
        {"integer digits past the cut", zeros + u"7", std::u16string(100, u'0') + u"7"},
    };
    for (const auto &row : aRows) {
        SCOPED_TRACE(row.pszName);
        std::vector<BYTE> longUnit, shortUnit;
        STPosition error;
        const int nShort = Compile(row.value, COMPILE_MODE_WATCH, &shortUnit, &error);
        if (Compile(row.literal, COMPILE_MODE_WATCH, &longUnit, &error) == 1) {
            EXPECT_EQ(nShort, 1);
            EXPECT_EQ(Hex(longUnit), Hex(shortUnit)); /* (the listing does not show a real's value) */
        } else {
            EXPECT_EQ(error.nNumber, 1u);
        }
    }
}

/* A message on a case value (a value tested by an earlier case, one the switch's type cannot
 * take) points at the value: it stood at the unit's first line and column, the position of the
 * kind leaf that wraps a constant. */
TEST_F(SourceLinesUnitTest, MessagesOnACaseValuePointAtTheValue)
{
    const struct {
        const char16_t *pszSource;
        DWORD nNumber;
        int nLine, nColumn;
    } aRows[] = {
        {u"n est un entier\nSELON n\nCAS 1\nn = 2\nCAS 3, 1\nn = 3\nFIN", 558, 4, 7},
        {u"n est un entier\nSELON n\nCAS 1\nn = 2\nCAS 3,   \"a\"\nn = 3\nFIN", 502, 4, 9},
        {u"\n\nn est un entier\nSELON n\nCAS 1\nCAS 1\nFIN", 558, 5, 4},
    };
    for (const auto &row : aRows) {
        SCOPED_TRACE(kptest::Utf8(row.pszSource));
        std::vector<BYTE> unit;
        STPosition error;
        EXPECT_EQ(Compile(row.pszSource, COMPILE_MODE_UNIT, &unit, &error), 0);
        EXPECT_EQ(error.nNumber, row.nNumber);
        EXPECT_EQ(error.nLine, row.nLine);
        EXPECT_EQ(error.nColumn, row.nColumn);
    }
}
