/*
 * The character classes against the scanner: for every character of the basic plane, a source
 * of that one character is an identifier exactly when IsIdentifierStart says so, except where a
 * rule of its own takes the character.  Beyond the basic plane the two rules differ on purpose
 * (identifier characters for the classes, unknown bytes for the scanner).
 */
#include "frontend/CharClasses.h"

#include "ScannerHarness.h"
#include "VmFixture.h"

#include <gtest/gtest.h>

using namespace kptest;

namespace {

using CharClassTest = VmFixture;

/* The first token of a one-character source behind the marker. */
int FirstCode(CXParserContext &context, char16_t c)
{
    const char16_t sz[2] = {c, 0};
    context.SetSourceText(sz, 1, u"M");
    context.Scan(); /* the marker */
    context.Scan(); /* its line end */
    return context.Scan();
}

} // namespace

TEST_F(CharClassTest, OneCharacterSourcesAgreeWithIsIdentifierStart)
{
    CXParserContext context;
    context.SetKeywordTable(nullptr, nullptr); /* no reserved words: 'A' is a name here */
    int nMismatches = 0;
    for (DWORD c = 1; c <= 0xFFFF; c++) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const int nCode = FirstCode(context, char16_t(c));
        const bool bIdentifier = nCode == tok::IDENTIFIER;
        if (bIdentifier != IsIdentifierStart(char16_t(c)) && nMismatches++ < 10)
            ADD_FAILURE() << std::hex << "U+" << c << " scanned as " << pszTokenName(nCode);
        ASSERT_FALSE(context.bFailed());
    }
    EXPECT_EQ(nMismatches, 0);
}

TEST_F(CharClassTest, BeyondTheBasicPlaneTheRulesDiffer)
{
    EXPECT_TRUE(IsIdentifierStart(0xD83D));
    EXPECT_TRUE(IsIdentifierChar(0xDE00));
    CXScanHarness h("\xF0\x9F\x98\x80");
    EXPECT_EQ(h.Next().nCode, 0);
    EXPECT_STREQ(h.Context().m_szFirstError, "CARACTERE INCONNU");
}

TEST_F(CharClassTest, ClassesAndLexemesOverATable)
{
    const struct {
        char16_t c;
        bool bStart, bChar, bHex;
    } astChars[] = {
        {u'a', true, true, true},      {u'g', true, true, false},    {u'0', false, true, true},
        {0xFF10, false, true, true},   {0xFF21, true, true, true},   {0xFF47, true, true, false},
        {u'.', false, false, false},   {u'_', true, true, false},    {0x2018, false, false, false},
        {0x3002, false, false, false}, {0x4E2D, true, true, false},  {0xFF3F, true, true, false},
        {0xFF0B, false, false, false}, {0xB0, true, true, false},    {0xD7, false, false, false},
    };
    for (const auto &c : astChars) {
        EXPECT_EQ(IsIdentifierStart(c.c), c.bStart) << std::hex << unsigned(c.c);
        EXPECT_EQ(IsIdentifierChar(c.c), c.bChar) << std::hex << unsigned(c.c);
        EXPECT_EQ(IsHexDigit(c.c), c.bHex) << std::hex << unsigned(c.c);
    }
    const struct {
        const char16_t *psz;
        int nMode;
        int nKind;
        int nLength;
    } astLexemes[] = {
        {u"abc def", 1, LEXEME_WORD, 3},     {u"\"a\"\"b\" x", 1, LEXEME_STRING, 6},
        {u"'it''s'", 1, LEXEME_WORD, 7},     {u"『a』", 1, LEXEME_STRING, 3},
        {u"\"open", 1, LEXEME_NONE, 0},      {u"0x1Fz", 1, LEXEME_NUMBER, 4},
        {u"12.5e-3;", 1, LEXEME_NUMBER, 7},  {u"9abc", 2, LEXEME_WORD, 4},
        {u"9abc", 1, LEXEME_NUMBER, 1},      {u"+x", 1, LEXEME_NONE, 0},
        {u"\"x\"", 2, LEXEME_NONE, 0},
    };
    for (const auto &l : astLexemes) {
        int nKind = -1;
        const WCHAR *pEnd = ScanLexeme(l.psz, &nKind, l.nMode);
        EXPECT_EQ(nKind, l.nKind) << Utf8(l.psz);
        EXPECT_EQ(pEnd - l.psz, l.nLength) << Utf8(l.psz);
    }
}
