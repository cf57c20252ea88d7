/*
 * The scanner's fast path (blanks, ASCII words, line ends, integers and one-byte operators taken
 * without flex) against flex alone: every token's code, text, span, node and the context's
 * bookkeeping after it must be the same, over sources that put each fast-path match next to the
 * rules that could take it over and across the scanner's read chunks.  And the memo of reserved
 * words asked by an ASCII word's bytes against the reserved-word table itself, for every word
 * of the tables in its case and accent variants.
 */
#include "CompilerFixture.h"
#include "ScannerHarness.h"
#include "VmFixture.h"

#include "session/NameTable.h"
#include "frontend/IdentifierClass.h"
#include "frontend/KeywordTables.h"
#include "frontend/ReservedWordCode.h"
#include "frontend/TokenCodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kptest;

namespace {

/* What one Scan left behind: the token and the context's state that later tokens read. */
struct STScanStep {
    int nCode;
    std::string sTokenText;
    DWORD adwLocation[4];
    std::string sNodeText;
    WORD awNodePositions[4];
    DWORD dwNodeKind;
    STSpan stSpan;
    int nRealCountDown, nPlusCountDown, nStringCountDown, nPlusCounter;
    bool bStringStepTaken, bPlusStepTaken, bLineJustStarted;
    char achTextStart[2];
    DWORD dwLineCounter;
    int nLastToken;
};

bool operator==(const STSpan &a, const STSpan &b)
{
    return a.dwFirstLine == b.dwFirstLine && a.dwLastLine == b.dwLastLine && a.dwFirstColumn == b.dwFirstColumn &&
           a.dwLastColumn == b.dwLastColumn;
}

std::string Describe(const STScanStep &s)
{
    return std::string(pszTokenName(s.nCode) ? pszTokenName(s.nCode) : "?") + "[" + s.sTokenText + "] node[" +
           s.sNodeText + "] " + std::to_string(s.adwLocation[0]) + ":" + std::to_string(s.adwLocation[1]) + "-" +
           std::to_string(s.adwLocation[2]) + ":" + std::to_string(s.adwLocation[3]);
}

/* bChinese: the keyword lists with the Chinese keywords, some of which start with an ASCII
 * character (the words then go through flex's identifier action, the rest still fast). */
std::vector<STScanStep> ScanAll(const std::string &sSource, bool bChinese, bool bFastPathOff, std::string *psError)
{
    CXScanHarness harness(sSource);
    harness.Lists().Build(bChinese);
    CXParserContext &c = harness.Context();
    c.m_bFastPathOff = bFastPathOff;
    std::vector<STScanStep> steps;
    for (int i = 0; i < 200000; i++) {
        c.StoreNode(nullptr);
        const int nCode = c.Scan();
        const STTokenLocation &l = c.TokenLocation();
        STScanStep s{};
        s.nCode = nCode;
        if (nCode)
            s.sTokenText.assign(c.pszTokenText(), c.nTokenLength());
        s.adwLocation[0] = l.dwFirstLine;
        s.adwLocation[1] = l.dwFirstColumn;
        s.adwLocation[2] = l.dwLastLine;
        s.adwLocation[3] = l.dwLastColumn;
        if (const CNod *pNode = c.pTokenValue(); pNode && pNode->pLeaf) {
            const CLeaf *pLeaf = pNode->pLeaf;
            s.sNodeText = Utf8(pLeaf->pszText);
            s.awNodePositions[0] = pLeaf->wFirstLine;
            s.awNodePositions[1] = pLeaf->wFirstColumn;
            s.awNodePositions[2] = pLeaf->wLastLine;
            s.awNodePositions[3] = pLeaf->wLastColumn;
            s.dwNodeKind = pLeaf->dwKind;
        }
        s.stSpan = c.m_stSpan;
        s.nRealCountDown = c.m_nRealCountDown;
        s.nPlusCountDown = c.m_nPlusCountDown;
        s.nStringCountDown = c.m_nStringCountDown;
        s.nPlusCounter = c.m_nPlusCounter;
        s.bStringStepTaken = c.m_bStringStepTaken;
        s.bPlusStepTaken = c.m_bPlusStepTaken;
        s.bLineJustStarted = c.m_bLineJustStarted;
        s.achTextStart[0] = c.m_achTextStart[0];
        s.achTextStart[1] = c.m_achTextStart[1];
        s.dwLineCounter = c.m_dwLineCounter;
        s.nLastToken = c.m_nLastToken;
        steps.push_back(s);
        if (nCode == 0)
            break;
    }
    *psError = c.m_szFirstError;
    return steps;
}

void ExpectSameSteps(const std::string &sSource, bool bChinese)
{
    std::string sFastError, sFlexError;
    const std::vector<STScanStep> fast = ScanAll(sSource, bChinese, false, &sFastError);
    const std::vector<STScanStep> flex = ScanAll(sSource, bChinese, true, &sFlexError);
    EXPECT_EQ(sFastError, sFlexError) << sSource;
    ASSERT_EQ(fast.size(), flex.size()) << sSource;
    for (size_t i = 0; i < fast.size(); i++) {
        const STScanStep &a = fast[i];
        const STScanStep &b = flex[i];
        const std::string sWhere = "token " + std::to_string(i) + " " + Describe(b) + (bChinese ? " (Chinese)" : "") +
                                   " of: " + sSource.substr(0, 200);
        ASSERT_EQ(a.nCode, b.nCode) << sWhere << " fast: " << Describe(a);
        EXPECT_EQ(a.sTokenText, b.sTokenText) << sWhere;
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(a.adwLocation[k], b.adwLocation[k]) << sWhere;
            EXPECT_EQ(a.awNodePositions[k], b.awNodePositions[k]) << sWhere;
        }
        EXPECT_EQ(a.sNodeText, b.sNodeText) << sWhere;
        EXPECT_EQ(a.dwNodeKind, b.dwNodeKind) << sWhere;
        EXPECT_TRUE(a.stSpan == b.stSpan) << sWhere;
        EXPECT_EQ(a.nRealCountDown, b.nRealCountDown) << sWhere;
        EXPECT_EQ(a.nPlusCountDown, b.nPlusCountDown) << sWhere;
        EXPECT_EQ(a.nStringCountDown, b.nStringCountDown) << sWhere;
        EXPECT_EQ(a.nPlusCounter, b.nPlusCounter) << sWhere;
        EXPECT_EQ(a.bStringStepTaken, b.bStringStepTaken) << sWhere;
        EXPECT_EQ(a.bPlusStepTaken, b.bPlusStepTaken) << sWhere;
        EXPECT_EQ(a.bLineJustStarted, b.bLineJustStarted) << sWhere;
        EXPECT_EQ(a.achTextStart[0], b.achTextStart[0]) << sWhere;
        EXPECT_EQ(a.achTextStart[1], b.achTextStart[1]) << sWhere;
        EXPECT_EQ(a.dwLineCounter, b.dwLineCounter) << sWhere;
        EXPECT_EQ(a.nLastToken, b.nLastToken) << sWhere;
    }
}

using ScannerFastPathTest = VmFixture;

} // namespace

TEST_F(ScannerFastPathTest, TokensAndStateAreThoseOfFlexAlone)
{
    /* Without the Chinese keywords no keyword starts with an ASCII character: the words take
     * the fast path. */
    {
        CXScanHarness harness("x");
        harness.Lists().Build(false);
        ASSERT_FALSE(harness.Lists().Keywords().bMayStartAsciiWord());
    }
    const char *const apszSources[] = {
        "a = b + 1\r\nc = (a * 2) - b / 3\r\n",
        "\tx\t=  y12 ,z;w\n  \t q?r&s^t\n",
        "a.b.c x. .y 1.5 1. .. 1 .. 1...\nb p..b 2e5 1.5E-3 12abc 12_ 0r1 0x1F 0c65 0m12.5 007",
        "d'un D'x dd'x d’accord 'texte' \"chaîne\" a''b",
        "a++ a+=1 a+ +b a-- a-=1 a- -b a<b a<=b a<>b a<-b a<=>b a<<b a>b a>=b a>>b",
        "a|b a||b a~b a~=b a~~b a//comment\nb a/b a/ /b a[1] a[[x]] [=1] [~x] {a} ]",
        "POUR i = 1 A 10\r\n\tSI x ALORS\r\n\t\ty = x + 1\r\n\tFIN\r\nFIN\r\n",
        "x\r\n[\r\nligne\r\n]\r\ny\r\n  \t[\r\nt\r\n]\r\nz",
        "x\n[\nligne\n]\n y\n\t[\nt\n]\nz\n \xC2\xA0[\nq\n]\nw",
        "a\xC2\xA0=\xC2\xA0" "b élève café.x ab.\xC3\xA9 x\xC3\xA9 \xEF\xBC\xA1" "bc a\xEF\xBC\x8E" "b",
        "§x y §§ z # $ @ ! _ #a $b @c !d _e",
        "a\x08$1\x08 b\x08vxxxxxxxxxxxxxxxx'nom'\x08 c",
        "a ...\n  // note\n\tb …\n c",
        "1 ..\nb 1.  ..  c",
        "x = 1 + 2 + 3 ...\n + 4 + 5\r\n",
        /* The two tokens after a '+' (the plus count-down) with runs of blanks, a line end or a
         * continuation among them, and with the real and string count-downs running too. */
        "a +  \t b  c d\r\ne + \t...\n f g + h ... \n i + 1 2\n",
        "a + b + c + d +\ne +\r\n\tf + 1.5 + g x + \"s\" + h ... \n i + 1.5 ...\n j",
        "\"abc\" + 1 + \"x\"\"y\" \"sans fin\nb",
        ":nom ::nom a:b a::c :'x y' :\"z\" x :",
        "（a） a，b ａｂｃ ＝ １２",
        "une des un entier hérite TOUT FIN END est is",
        "\r\r\n\n\r\nx\r",
        "x\t",
        "x ",
        "x",
        "12",
        "+",
        "",
    };
    for (const bool bChinese : {false, true})
        for (const char *psz : apszSources)
            ExpectSameSteps(psz, bChinese);

    /* Long sources: tokens straddle the scanner's read chunks at every offset. */
    std::string sLong;
    const char *const apszPieces[] = {"abcdefgh", " ", "12", "=", "\r\n", "\t", "x.y", "(", ")", "+", "q", "..",
                                      "\n", "1.5", "d'", "é", "[", "]", "//c\n", "a+=", "<", ">="};
    for (int i = 0; sLong.size() < 3 * 8192 + 100; i++) {
        sLong += apszPieces[(i * 7 + i / 13) % (sizeof apszPieces / sizeof apszPieces[0])];
        if (i % 5 == 0)
            sLong += ' ';
    }
    ExpectSameSteps(sLong, false);
    for (size_t nPad = 0; nPad < 24; nPad++) {
        std::string s(8192 - 12 + nPad, ' ');
        s += "mot1 = autre_mot2 + 345\r\nsuite\r\n[\r\nx\r\n]\r\n";
        ExpectSameSteps(s, false);
    }
}

namespace {

class ScannerWordMemoTest : public CompilerProxyFixture {};

/* The ASCII forms of a word that may be written: as it stands (when ASCII), in upper and lower
 * case, accents taken off. */
std::vector<std::string> AsciiForms(const WCHAR *pszWord)
{
    std::string sFolded, sLower, sAsWritten;
    bool bAscii = true;
    for (const WCHAR *p = pszWord; *p; p++) {
        const WCHAR c = wcFoldLatin1(*p);
        if (c >= 0x80)
            return {};
        bAscii = bAscii && *p < 0x80;
        sFolded += char(c);
        sLower += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
        sAsWritten += char(*p < 0x80 ? *p : c);
    }
    std::vector<std::string> v{sFolded, sLower};
    if (bAscii)
        v.push_back(sAsWritten);
    return v;
}

} // namespace

TEST_F(ScannerWordMemoTest, AsciiWordsAnswerAsTheReservedWordTable)
{
    CXParserContext context;
    context.SetKeywordTable(m_pProxy->Context()->m_pKeywordTable, ReservedWordCode);
    std::vector<std::string> words;
    for (const STKeywordRow &row : gastReservedWords)
        for (const std::string &s : AsciiForms(row.pszWord))
            words.push_back(s);
    for (const STKeywordRow &row : gastUnitMarkers)
        for (const std::string &s : AsciiForms(row.pszWord))
            words.push_back(s);
    /* Words that are not reserved, of every length around the memo's loads, and reserved words
     * with a byte more or less. */
    std::string sGrowing;
    for (int n = 1; n <= 30; n++) {
        sGrowing += char('a' + n % 26);
        words.push_back(sGrowing);
        words.push_back("SI" + sGrowing);
    }
    for (const char *psz : {"S", "SIX", "SI_", "FI", "FINS", "POU", "Fenetre", "x", "#SI", "#si", "_ET_", "_et"})
        words.push_back(psz);
    /* Near-misses of each reserved word, one letter off at either end or inside, and with the
     * bytes whose five low bits are a letter's ('!' is A's, '1' Q's, '@' and '_' none's): the
     * shapes that rule words out must never take a reserved word with them. */
    for (const STKeywordRow &row : gastReservedWords) {
        for (const std::string &s : AsciiForms(row.pszWord)) {
            const std::string sMid = s.substr(0, s.size() / 2) + 'q' + s.substr(s.size() / 2);
            for (const std::string &sNear : {"x" + s.substr(1), s.substr(0, s.size() - 1) + "9", s + "1", sMid,
                                             "!" + s.substr(1), s.substr(0, s.size() - 1) + "_", "@" + s})
                words.push_back(sNear);
        }
    }
    /* Enough words for the memo's table to grow a few times (the reserved ones asked again
     * after it has). */
    for (int i = 0; i < 3000; i++)
        words.push_back("w" + std::to_string(i));
    for (const STKeywordRow &row : gastReservedWords)
        for (const std::string &s : AsciiForms(row.pszWord))
            words.push_back(s);
    size_t nReserved = 0;
    for (int nPass = 0; nPass < 2; nPass++) { /* asked from the table, then from the memo */
        for (const std::string &s : words) {
            const std::u16string w(s.begin(), s.end());
            const int nExpected = context.nReservedCode(w.c_str());
            EXPECT_EQ(context.nScannedAsciiWordCode(s.c_str(), s.size()), nExpected) << s << " pass " << nPass;
            nReserved += nExpected > 0 && nPass == 0;
        }
    }
    EXPECT_GT(nReserved, 200u);
}

/* The shapes are those of the table as it is: an entry added after a parse makes its word
 * reserved at the next one, the shapes no longer ruling it out, and a table the shapes are not
 * known for (another reader) has every word looked up. */
TEST_F(ScannerWordMemoTest, ShapesFollowTheTableAndItsReader)
{
    CXNameTable *pTable = m_pProxy->Context()->m_pKeywordTable;
    STAsciiKeyShapes shapes = {};
    ASSERT_EQ(ReadAsciiKeyShapes(pTable, &shapes), 1);
    /* The words below are ruled out before the change: the test follows the shapes' road. */
    const std::vector<std::string> newWords = {"qx7", "Proc17", "zz"};
    for (const std::string &s : newWords)
        ASSERT_FALSE(shapes.bMayHold(s.c_str(), s.size())) << s;
    CXParserContext context;
    context.SetKeywordTable(pTable, ReservedWordCode);
    for (const std::string &s : newWords)
        EXPECT_EQ(context.nScannedAsciiWordCode(s.c_str(), s.size()), 0) << s;
    for (const std::string &s : newWords) {
        const std::u16string w(s.begin(), s.end());
        CXNameEntry *pEntry = InsertKeyword(pTable, w.c_str());
        ASSERT_NE(pEntry, nullptr);
        pEntry->uPayload = tok::IF;
    }
    EXPECT_EQ(ReadAsciiKeyShapes(pTable, &shapes), 0);
    context.ForgetReservedWords(); /* as the next parse does */
    for (const std::string &s : newWords)
        EXPECT_EQ(context.nScannedAsciiWordCode(s.c_str(), s.size()), int(tok::IF)) << s;
    /* Another reader of the same table: its own answers, never the shapes'. */
    struct STEveryWordIf {
        static int Code(const void *, const WCHAR *) { return tok::IF; }
    };
    context.SetKeywordTable(pTable, STEveryWordIf::Code);
    EXPECT_EQ(context.nScannedAsciiWordCode("x12", 3), int(tok::IF));
}
