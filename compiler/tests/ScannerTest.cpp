/*
 * The scanner: source text to token codes, texts and positions, its lexical errors, and the
 * lexer context flags through which the grammar steers the classification of words.
 */
#include "ScannerHarness.h"
#include "frontend/IdentifierClass.h"
#include "VmFixture.h"
#include "VmValue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace kptest;

namespace {

// Runs short sources through the real scanner and compares what comes out with lists written by
// hand. CXScanHarness puts each source behind the dynamic-unit marker and scans that marker and
// its line end in its constructor, so the first Next a test makes gives the first token of its own
// source. Tests then pull tokens one by one or drain them with All, and read the context for what
// a token does not carry: the first error, the end-of-input flag, the leaf. Context flags are
// changed between two calls of Next, since a word is classified when it is scanned. The last two
// tests go below Next, to the classification of a single word and to the location record a parser
// supplies.
struct STExpected {
    int nCode;
    std::string sText;
};

// Turns a token list into one line for failure messages, such as the name of the code followed by
// [x] for a word x. A code with no name is shown as "?", because building a std::string from a
// null pointer is undefined.
std::string Describe(const std::vector<STToken> &tokens)
{
    std::string s;
    for (const STToken &t : tokens)
        s += std::string(pszTokenName(t.nCode) ? pszTokenName(t.nCode) : "?") + "[" + t.sText + "] ";
    return s;
}

using ScannerTest = VmFixture;

} // namespace

// Compares codes and texts only; positions have their own test below. The text of a token is its
// leaf's text when it has one, otherwise the characters the scanner matched.
TEST_F(ScannerTest, SourcesGiveTheirTokensAndTexts)
{
    // Many rows pair near neighbours that must part ways. In "1..2" the first point goes to the
    // number, giving the real "1.", a point and 2, while "p..b" keeps both points as one token.
    // "0r1.5" is a single real, but "0r1" falls apart into 0 and the word r1. CHAQUE is a keyword
    // directly after POUR and a plain identifier once x stands between them.
    const struct {
        std::string sSource;
        // The closing code 0 is not listed, because All stops at it without storing it.
        std::vector<STExpected> tokens;
        const char *pszError; /* the first lexical error, or "" */
    } astCases[] = {
        {"x.y", {{tok::IDENTIFIER, "x"}, {tok::DOT, "."}, {tok::IDENTIFIER, "y"}}, ""},
        {"1...\nb", {{tok::REAL, "1."}, {tok::IDENTIFIER, "b"}}, ""},
        {"1..2", {{tok::REAL, "1."}, {tok::DOT, "."}, {tok::INTEGER, "2"}}, ""},
        {"p..b", {{tok::IDENTIFIER, "p"}, {tok::DOT_DOT, ".."}, {tok::IDENTIFIER, "b"}}, ""},
        {"0x1F", {{tok::HEX_INTEGER, "0x1F"}}, ""},
        {"０ｘ１Ｆ", {{tok::HEX_INTEGER, "０ｘ１Ｆ"}}, ""},
        {"0X1f", {{tok::HEX_INTEGER, "0X1f"}}, ""},
        {"0m12.5", {{tok::INTEGER_M, "0m12.5"}}, ""},
        {"0n7", {{tok::INTEGER_N, "0n7"}}, ""},
        {"0c65 0cx41", {{tok::INTEGER_C, "0c65"}, {tok::INTEGER_CX, "0cx41"}}, ""},
        {"0r1", {{tok::INTEGER, "0"}, {tok::IDENTIFIER, "r1"}}, ""},
        {"0r1.5", {{tok::REAL_R, "0r1.5"}}, ""},
        {"2e5 1.5E-3", {{tok::REAL_EXP, "2e5"}, {tok::REAL_EXP, "1.5E-3"}}, ""},
        {"d'un", {{tok::OF, "d'"}, {tok::IDENTIFIER, "un"}}, ""},
        {"D’accord", {{tok::OF, "D’"}, {tok::IDENTIFIER, "accord"}}, ""},
        {"p ...\n// note\nb", {{tok::IDENTIFIER, "p"}, {tok::IDENTIFIER, "b"}}, ""},
        {"p …\n  \nb", {{tok::IDENTIFIER, "p"}, {tok::IDENTIFIER, "b"}}, ""},
        {":nom", {{tok::COLON_NAME, "nom"}}, ""},
        {"::nom", {{tok::DOUBLE_COLON_NAME, "nom"}}, ""},
        {":'a''b'", {{tok::COLON_NAME, "a'b"}}, ""},
        {":\"abc\"", {{tok::COLON_NAME, "abc"}}, ""},
        {":\"a\"\"b\"", {{tok::COLON_NAME, "a\"b"}}, ""},
        {"'it''s'", {{tok::QUOTED_TEXT, "it's"}}, ""},
        {"\"a\"\"b\"", {{tok::STRING, "\"a\"\"b\""}}, ""},
        {"“typo”", {{tok::TYPOGRAPHIC_STRING, "“typo”"}}, ""},
        {"\"abc\nx", {{tok::STRING, "\"abc"}, {tok::EOL, "\n"}, {tok::IDENTIFIER, "x"}}, "CHAINE SANS FIN"},
        {"p\rb", {{tok::IDENTIFIER, "p"}, {tok::IDENTIFIER, "\rb"}}, "CARACTERE INCONNU"},
        {"p§b", {{tok::IDENTIFIER, "p"}, {tok::IDENTIFIER, "§b"}}, "CARACTERE INCONNU"},
        {"p += b++ <= c <> d <=> e <- f", {{tok::IDENTIFIER, "p"}, {tok::PLUS_ASSIGN, "+="}, {tok::IDENTIFIER, "b"},
          {tok::INCREMENT, "++"}, {tok::LESS_EQUAL, "<="}, {tok::IDENTIFIER, "c"}, {tok::NOT_EQUAL, "<>"},
          {tok::IDENTIFIER, "d"}, {tok::COMPARE3, "<=>"}, {tok::IDENTIFIER, "e"}, {tok::LEFT_ARROW, "<-"},
          {tok::IDENTIFIER, "f"}}, ""},
        {"[[ [= [~~ ［ ～＝】", {{tok::DOUBLE_LBRACKET, "[["}, {tok::LBRACKET_EQUAL, "[="},
          {tok::LBRACKET_DOUBLE_TILDE, "[~~"}, {tok::LBRACKET, "［"}, {tok::TILDE_EQUAL, "～＝"},
          {tok::RBRACKET, "】"}}, ""},
        {"p、b，c。d", {{tok::IDENTIFIER, "p"}, {tok::COMMA, "、"}, {tok::IDENTIFIER, "b"}, {tok::COMMA, "，"},
          {tok::IDENTIFIER, "c"}, {tok::DOT, "。"}, {tok::IDENTIFIER, "d"}}, ""},
        {"对于每个", {{tok::FOR_CJK, "对于"}, {tok::EACH_CJK, "每个"}}, ""},
        {"窗口如果", {{tok::IDENTIFIER, "窗口"}, {tok::IF_CJK, "如果"}}, ""},
        {"POUR CHAQUE", {{tok::FOR, "POUR"}, {tok::CHAQUE, "CHAQUE"}}, ""},
        {"POUR x CHAQUE", {{tok::FOR, "POUR"}, {tok::IDENTIFIER, "x"}, {tok::IDENTIFIER, "CHAQUE"}}, ""},
        {"x // note\ny", {{tok::IDENTIFIER, "x"}, {tok::COMMENT, " note"}, {tok::EOL, "\n"}, {tok::IDENTIFIER, "y"}}, ""},
        /* A line end inside a quoted name ends it with no token; the EOL stays. */
        {"'ab\nx", {{tok::EOL, "\n"}, {tok::IDENTIFIER, "x"}}, "ID SIMPLE QUOTE SANS FIN"},
        /* An open quoted text at the end of the input is reported, not dropped silently. */
        {"p 'b", {{tok::IDENTIFIER, "p"}}, "ID SIMPLE QUOTE SANS FIN"},
        {"p \"b", {{tok::IDENTIFIER, "p"}, {tok::STRING, "\"b"}}, "CHAINE SANS FIN"},
        /* Embedded constructs: an X whose seventh field is live gives nothing. */
        {"\bX§a§b§c§d§e§1\bz", {{tok::IDENTIFIER, "z"}}, ""},
        {"\bX§a§b§c§d§e§0\b", {{tok::EMBEDDED_VALUE, "\bX§a§b§c§d§e§0\b"}}, ""},
        {"\bQ?\bz", {{tok::IDENTIFIER, "z"}}, ""},
    };
    for (const auto &c : astCases) {
        CXScanHarness h(c.sSource);
        // The constructor scanned the marker; were it not recognised, the tokens that follow would
        // say nothing about the source of the row.
        ASSERT_EQ(h.nMarker(), tok::UNIT_DYNAMIC);
        const std::vector<STToken> tokens = h.All();
        std::vector<STExpected> got;
        for (const STToken &t : tokens)
            got.push_back({t.nCode, t.sText});
        // The sizes are compared first so that the loop can index both lists, and the loop stops
        // at the first difference. A single EXPECT after it then prints the whole token list
        // instead of one failure per token.
        bool bSame = got.size() == c.tokens.size();
        for (size_t i = 0; bSame && i < got.size(); i++)
            bSame = got[i].nCode == c.tokens[i].nCode && got[i].sText == c.tokens[i].sText;
        EXPECT_TRUE(bSame) << "source [" << c.sSource << "] gave " << Describe(tokens);
        EXPECT_STREQ(h.Context().m_szFirstError, c.pszError) << c.sSource;
        // All also stops at its token limit, so the flag is what shows that the scan really
        // reached the end of the source.
        EXPECT_TRUE(h.Context().m_bEndOfInput) << c.sSource;
    }
}

// Lines count from 0 after the marker line and the last column is inclusive, so "ab" spans columns
// 0 to 1. Columns are UTF-16 units and not UTF-8 bytes: "éé" is four bytes but takes columns 2 to
// 3, and "中x" is also four bytes but takes 5 to 6.
TEST_F(ScannerTest, PositionsCountLinesFromTheMarkerAndColumnsInUtf16)
{
    CXScanHarness h("ab cd\n  éé 中x\ny");
    const std::vector<STToken> t = h.All();
    // The size must be settled before the loop, which indexes the seven rows of aExpected by the
    // token count.
    ASSERT_EQ(t.size(), 7u);
    const DWORD aExpected[][4] = {{0, 0, 0, 1}, {0, 3, 0, 4}, {2, 0, 2, 0}, {1, 2, 1, 3}, {1, 5, 1, 6}, {3, 0, 3, 0},
                                  {2, 0, 2, 0}};
    for (size_t i = 0; i < t.size(); i++) {
        EXPECT_EQ(t[i].dwFirstLine, aExpected[i][0]) << i;
        EXPECT_EQ(t[i].dwFirstColumn, aExpected[i][1]) << i;
        EXPECT_EQ(t[i].dwLastLine, aExpected[i][2]) << i;
        EXPECT_EQ(t[i].dwLastColumn, aExpected[i][3]) << i;
    }
    EXPECT_EQ(t[4].sText, "中x");
}

TEST_F(ScannerTest, ContinuationsAndSpanningStringsKeepTheLineCount)
{
    {
        CXScanHarness h("p ...\n// c\nb");
        EXPECT_EQ(h.Next().dwFirstLine, 0u);
        const STToken t = h.Next();
        EXPECT_EQ(t.sText, "b");
        EXPECT_EQ(t.dwFirstLine, 2u);
    }
    {
        /* An external-language string may span lines, but not the end of the input. */
        CXScanHarness h("\"a\nb\" \"c\nd");
        // Set before the first string is scanned. Without it a string stops at the line end with
        // an error, as the "abc row of the table above expects.
        h.Context().m_bStringsSpanLines = true;
        STToken t = h.Next();
        EXPECT_EQ(t.nCode, tok::STRING);
        EXPECT_EQ(t.sText, "\"a\nb\"");
        // Checked between the two strings, so that the error found later can only come from the
        // second one. That one still gives a STRING token holding all the text up to the end of
        // the input.
        EXPECT_STREQ(h.Context().m_szFirstError, "");
        t = h.Next();
        EXPECT_EQ(t.nCode, tok::STRING);
        EXPECT_EQ(t.sText, "\"c\nd");
        EXPECT_STREQ(h.Context().m_szFirstError, "CHAINE SANS FIN");
        EXPECT_EQ(h.Next().nCode, 0);
    }
}

TEST_F(ScannerTest, LinesBeyond65535KeepCountingWhileLeavesClamp)
{
    std::string s(70000, '\n');
    s += "x";
    CXScanHarness h(s);
    STToken t;
    // Any code other than EOL ends the loop, the 0 of the end of input included, so a scan that
    // loses the x fails at the assertion below instead of looping on.
    do {
        t = h.Next();
    } while (t.nCode == tok::EOL);
    ASSERT_EQ(t.nCode, tok::IDENTIFIER);
    EXPECT_EQ(t.dwFirstLine, 70000u);
    EXPECT_EQ(h.Context().pTokenValue()->pLeaf->wFirstLine, 65535);
}

TEST_F(ScannerTest, TextBlocksGiveOneTokenPerLine)
{
    // The first block opens after "=", so its start token is "[\n". The other two open on a line
    // of their own, and their start token takes in the line end before the bracket: no EOL comes
    // between w and the block. The "x]" line shows that a bracket after other text does not close
    // a block, while "  ]" closes one and keeps its indent in the token.
    CXScanHarness h("x = [\nabc\n\t\tdef\n  ]\nw\n[\nx]\n]\n[\nopen");
    const std::vector<STToken> t = h.All();
    const std::vector<STExpected> expected = {
        {tok::IDENTIFIER, "x"}, {tok::EQUAL, "="}, {tok::TEXT_BLOCK_START, "[\n"}, {tok::TEXT_BLOCK_LINE, "abc\n"},
        {tok::TEXT_BLOCK_LINE, "\t\tdef\n"}, {tok::TEXT_BLOCK_END, "  ]"}, {tok::EOL, "\n"}, {tok::IDENTIFIER, "w"},
        {tok::TEXT_BLOCK_START, "\n[\n"}, {tok::TEXT_BLOCK_LINE, "x]\n"}, {tok::TEXT_BLOCK_END, "]"},
        {tok::TEXT_BLOCK_START, "\n[\n"}, {tok::UNTERMINATED_TEXT_BLOCK, "open"},
    };
    // The loop indexes both lists by the size of t, so unequal sizes must stop the test here.
    ASSERT_EQ(t.size(), expected.size()) << Describe(t);
    for (size_t i = 0; i < t.size(); i++) {
        EXPECT_EQ(t[i].nCode, expected[i].nCode) << i << " " << Describe(t);
        EXPECT_EQ(t[i].sText, expected[i].sText) << i;
    }
    EXPECT_STREQ(h.Context().m_szFirstError, "CHAINE MULTI SANS FIN");
}

TEST_F(ScannerTest, LeadingTabsOfATextBlockLineAreCounted)
{
    // The line holds three tabs, but the one after the letter is not leading: the count must be 2.
    // It is read from the context right after the line's token.
    CXScanHarness h("[\n\t\t a\t\n");
    EXPECT_EQ(h.Next().nCode, tok::TEXT_BLOCK_START);
    EXPECT_EQ(h.Next().nCode, tok::TEXT_BLOCK_LINE);
    EXPECT_EQ(h.Context().m_nTextBlockTabs, 2u);
}

// Each source gets a harness of its own because the context keeps its first error. The quoted
// forms are broken off by a line end, the text block by the end of the input, and two rows put a
// straight quote inside a typographic pair. The tokens are scanned only to provoke the error and
// are not looked at.
TEST_F(ScannerTest, EachLexicalErrorReachesTheCallbackAsWritten)
{
    const struct {
        const char *pszSource;
        const char *pszError;
    } astCases[] = {
        {"§", "CARACTERE INCONNU"},
        {"‘a'b’", "SIMPLE QUOTE ISOLE"},
        {"“a\"b”", "DOUBLE QUOTE ISOLE"},
        {"'ab\n", "ID SIMPLE QUOTE SANS FIN"},
        {":\"ab\n", "ID CHAINE SANS FIN"},
        {"\"ab\n", "CHAINE SANS FIN"},
        {"[\nab", "CHAINE MULTI SANS FIN"},
    };
    for (const auto &c : astCases) {
        CXScanHarness h(c.pszSource);
        h.All();
        EXPECT_TRUE(h.Context().m_bErrorReported) << c.pszSource;
        EXPECT_STREQ(h.Context().m_szFirstError, c.pszError) << c.pszSource;
    }
}

TEST_F(ScannerTest, LongCommentsAreCutAtACharacterBoundary)
{
    {
        // The comment's text is cut at 4000 bytes, not counting the two slashes. The 5 characters
        // left of the 4005 are not dropped but scanned as ordinary source, and come out as a token
        // of their own.
        CXScanHarness h("//" + std::string(4005, 'x'));
        const std::vector<STToken> t = h.All();
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(t[0].nCode, tok::COMMENT);
        EXPECT_EQ(t[0].sText, std::string(4000, 'x'));
        EXPECT_EQ(t[1].sText, "xxxxx");
    }
    {
        /* "é" would straddle byte 4000: it stays whole for the rest of the line. */
        CXScanHarness h("//" + std::string(3999, 'x') + "éy");
        // The "é" takes bytes 4000 and 4001 of the text, so the cut falls back to 3999 and the
        // next token starts with the whole character.
        const std::vector<STToken> t = h.All();
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(t[0].sText, std::string(3999, 'x'));
        EXPECT_EQ(t[1].nCode, tok::IDENTIFIER);
        EXPECT_EQ(t[1].sText, "éy");
    }
}

TEST_F(ScannerTest, ContextFlagsSteerTheClassificationOfWords)
{
    {
        CXScanHarness h("FIN FIN");
        EXPECT_EQ(h.Next().nCode, tok::END);
        // The first FIN has already been classified, so the change touches only the second one,
        // which then passes as a plain word.
        h.Context().m_bKeywordsOn = false;
        EXPECT_EQ(h.Next().nCode, tok::IDENTIFIER);
    }
    {
        CXScanHarness h("système est système");
        EXPECT_EQ(h.Next().nCode, tok::IDENTIFIER);
        EXPECT_EQ(h.Next().nCode, tok::IS);
        h.Context().m_bTypeContext = true; /* the declaration rules set it after est */
        EXPECT_EQ(h.Next().nCode, tok::SYSTEME);
    }
    {
        CXScanHarness h(":nom :nom");
        EXPECT_EQ(h.Next().nCode, tok::COLON_NAME);
        // The same ":nom" that gave one token now gives two, the colon and then the word.
        h.Context().m_bColonNamesAllowed = false;
        EXPECT_EQ(h.Next().nCode, tok::COLON);
        const STToken t = h.Next();
        EXPECT_EQ(t.nCode, tok::IDENTIFIER);
        EXPECT_EQ(t.sText, "nom");
    }
    {
        // No flag is set by hand here: the scanner itself follows the words. "erreur" is a keyword
        // right after SI and an identifier after x, and "from" gives OF right after hérite.
        // Neither word is in TestReservedCode, so those codes can only come from the context.
        CXScanHarness h("SI erreur x erreur hérite from");
        EXPECT_EQ(h.Next().nCode, tok::IF);
        EXPECT_EQ(h.Next().nCode, tok::ERROR);
        EXPECT_EQ(h.Next().nCode, tok::IDENTIFIER);
        EXPECT_EQ(h.Next().nCode, tok::IDENTIFIER);
        EXPECT_EQ(h.Next().nCode, tok::INHERITS);
        EXPECT_EQ(h.Next().nCode, tok::OF);
    }
    {
        /* Without the word lists the words still stop at a point. */
        CXScanHarness h("对于每个 a.b", false);
        // With the lists the table above expects two keywords from these four characters; here
        // they stay together as one identifier.
        EXPECT_EQ(h.Next().nCode, tok::IDENTIFIER);
        EXPECT_EQ(h.Next().sText, "a");
    }
}

TEST_F(ScannerTest, EmbeddedValuesHoldTheirText)
{
    CXScanHarness h("\b$abc\b \bv0123456789abcdef'nom'\b");
    STToken t = h.Next();
    ASSERT_EQ(t.nCode, tok::EMBEDDED_VALUE);
    // The token's code says only that it is an embedded value; its kind is in the leaf. The leaf
    // is fetched before the next call of Next, which stores a null node before it scans.
    const CLeaf *pLeaf = h.Context().pTokenValue()->pLeaf;
    EXPECT_EQ(pLeaf->dwKind, DWORD(tok::EMBEDDED_DOLLAR));
    ASSERT_NE(pLeaf->pValue, nullptr);
    EXPECT_EQ(pLeaf->pValue->stValue.wType, VMTYPE_TEXT);
    // The leaf holds the value by its base type, and the text is reached through the operations
    // table of CXVmValue, hence the cast. The text keeps the "$" but loses the marks on either
    // side.
    CXVmValue *pv = static_cast<CXVmValue *>(&pLeaf->pValue->stValue);
    const WCHAR *psz = nullptr;
    pv->pOps->GetWideText(pv, &psz);
    EXPECT_EQ(Utf8(psz), "$abc");
    // The mark is at index 0, the v at 1 and the sixteen digits at 2 to 17, which puts the opening
    // quote at 18.
    t = h.Next();
    EXPECT_EQ(t.nCode, tok::IDENTIFIER);
    /* Index 18 and the closing quote are the name's quotes: they go, with the closing mark. */
    EXPECT_EQ(t.sText, "\bv0123456789abcdefnom");
}

TEST_F(ScannerTest, BadInputNeverEscapesTheInput)
{
    /* Arbitrary bytes: the scan ends, every token lies inside the input. */
    std::string s;
    // The step 7919 is 239 modulo 256, which is odd, so the bytes run through all 256 values
    // before repeating: 13, 252, 235 and so on, zero included. The sequence is fixed, so a failure
    // can be reproduced.
    for (int i = 0; i < 5000; i++)
        s += char((i * 7919 + 13) & 0xFF);
    CXScanHarness h(s);
    size_t n = 0;
    // The limit is far above what 5000 bytes should give. It turns a scanner that stops advancing
    // into a failed check instead of a test that hangs.
    while (h.Next().nCode != 0 && n < 100000)
        n++;
    EXPECT_LT(n, 100000u);
    EXPECT_TRUE(h.Context().m_bEndOfInput);
}

/* Each flag under which a word may be a context word makes an ASCII word one on its own, and
 * the word is a plain identifier before it is set: the classification reads the eight flags at
 * once, so none may lie outside them. */
TEST_F(ScannerTest, EachContextFlagAloneMakesItsContextWord)
{
    const struct {
        // A pointer to member lets one loop set a different flag for each row.
        bool CXParserContext::*pbFlag;
        const char *pszWord;
        int nCode;
    } astCases[] = {
        {&CXParserContext::m_bTypeContext, "system", tok::SYSTEM},
        {&CXParserContext::m_bTargetContext, "target", tok::TARGET},
        {&CXParserContext::m_bErrorWordContext, "error", tok::ERROR},
        {&CXParserContext::m_bAfterIf, "erreur", tok::ERROR},
        {&CXParserContext::m_bAfterInherits, "from", tok::OF},
        {&CXParserContext::m_bForEachContext, "ROW", tok::ROW},
        {&CXParserContext::m_bAfterFor, "EACH", tok::EACH},
        {&CXParserContext::m_bAfterForAll, "CHAQUE", tok::CHAQUE},
    };
    for (const auto &t : astCases) {
        // A fresh context for each row keeps the flag of the row before from helping this one.
        CXParserContext context;
        context.SetKeywordTable(&context, TestReservedCode);
        const size_t n = std::strlen(t.pszWord);
        // None of the words is in TestReservedCode, so the first answer is a plain identifier and
        // the code after the flag is set can be due to that flag alone.
        EXPECT_EQ(ClassifyAsciiIdentifierToken(&context, t.pszWord, n), tok::IDENTIFIER) << t.pszWord;
        context.*t.pbFlag = true;
        EXPECT_EQ(ClassifyAsciiIdentifierToken(&context, t.pszWord, n), t.nCode) << t.pszWord;
        context.Store().Free();
    }
}

/* The record a parser hands the scanner is filled whole for each token (the scanner writes it
 * in two wide halves): the span the scanner holds, a text, and the stamp the parser
 * keeps there left as it was. */
TEST_F(ScannerTest, ATokenFillsTheParsersLocationRecordAndKeepsItsStamp)
{
    const char *const apszSources[] = {"ab cd\n  éé 中x\ny", "x = 12 + 345\n", "SI a > \"texte\" ALORS\n  b(1, 2.5)\nFIN",
                                       "// note\n\tPOUR i = 1 _A_ 10\n"};
    for (const char *pszSource : apszSources) {
        CXScanHarness h(pszSource);
        CXParserContext &c = h.Context();
        // A value other than zero, so that a write which clears or overruns the stamp shows.
        const DWORD dwStamp = 0xA5C3E1F7;
        STTokenLocation record = {dwStamp, 0, 0, 0, 0, nullptr};
        CNod *pValue = nullptr;
        // From here the scanner writes into these two locals, so the loop calls Scan itself and
        // reads the record directly.
        c.SetValueSlots(&pValue, &record);
        int nTokens = 0;
        for (int nCode = c.Scan(); nCode != 0 && nTokens < 100; nCode = c.Scan(), nTokens++) {
            EXPECT_EQ(record.dwStamp, dwStamp) << pszSource << " #" << nTokens;
            EXPECT_EQ(record.dwFirstLine, c.m_stSpan.dwFirstLine) << pszSource << " #" << nTokens;
            EXPECT_EQ(record.dwFirstColumn, c.m_stSpan.dwFirstColumn) << pszSource << " #" << nTokens;
            EXPECT_EQ(record.dwLastLine, c.m_stSpan.dwLastLine) << pszSource << " #" << nTokens;
            EXPECT_EQ(record.dwLastColumn, c.m_stSpan.dwLastColumn) << pszSource << " #" << nTokens;
            EXPECT_NE(record.pszText, nullptr) << pszSource << " #" << nTokens;
        }
        // Guards against a scan that ends at once and passes because the loop checked nothing.
        EXPECT_GT(nTokens, 3) << pszSource;
        // The record and the value slot are destroyed before the harness, which was declared
        // earlier; the context must not be left pointing at them.
        c.SetValueSlots(nullptr, nullptr);
    }
}
