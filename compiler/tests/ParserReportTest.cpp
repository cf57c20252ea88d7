/*
 * The parser over the service object's own reserved words, with a compile request's message
 * factory: the first syntax error of a parse as one numbered message (number, insert, position,
 * form), unclosed blocks reported at their opening word, bad literals, the constants the
 * literals make, and an editor session's message slot.
 */
#include "CompilerFakes.h"
#include "CompilerFixture.h"
#include "ScannerHarness.h"

#include "frontend/CompileMessageCreate.h"
#include "frontend/KeywordTables.h"
#include "frontend/MessageFactory.h"
#include "frontend/Parser.h"
#include "frontend/ParserContext.h"
#include "frontend/ParserSession.h"
#include "frontend/ReservedWordCode.h"
#include "frontend/TokenCodes.h"

#include "Currency.h"
#include "VmCalc.h"
#include "VmValue.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A copy of one message, which stays valid after the factory is cleared for the next parse.
struct STMessageSeen {
    DWORD dwNumber;
    std::string sText;
    STMessagePosition pos;
    DWORD dwForm;
};

/* A constant leaf of the tree: its kind and value. */
struct STConstantSeen {
    DWORD dwKind;
    unsigned nType;
    // Points into the tree of the fixture's current context, so it dangles after the next Parse or
    // once the context is deleted.
    CXVmValue *pValue;
};

// Runs one parse at a time and keeps its results for inspection. Parse replaces the context and
// empties the factory and the rule list; Messages then reads the factory, and Constants walks the
// tree that the context still owns. Tests derived from it must call Parse before Constants, since
// there is no context until then.
class ParserReportTest : public CompilerFixture {
protected:
    void SetUp() override
    {
        CompilerFixture::SetUp();
        m_pProxy = NewProxyWithTables();
        ASSERT_NE(m_pProxy, nullptr);
        ASSERT_EQ(m_pProxy->Compile(nullptr, &m_Target, 0), 1); /* a request and its factory */
    }
    void TearDown() override
    {
        // The context was built on the proxy, so it goes before the proxy is released. A test that
        // never called Parse deletes a null pointer here, which does nothing.
        delete m_pContext;
        m_pProxy->Release();
        ForgetCompilerObjects();
        CompilerFixture::TearDown();
    }

    /* Parses the UTF-8 source behind the marker with a fresh context: Parse's answer. */
    int Parse(const std::string &sSource, const WCHAR *pszMarker = gszMarkerDynamic, bool bSpanLines = false,
              bool bQuoteError = false)
    {
        // The previous tree dies here, and with it the value pointers that an earlier Constants
        // call handed out.
        delete m_pContext;
        m_rules.clear();
        // The factory belongs to the proxy and outlives the context; without this, messages of an
        // earlier parse would be counted again.
        m_pProxy->GetFactory()->Clear();
        m_pContext = new CXParserContext(static_cast<IXCompilerService *>(m_pProxy));
        m_pContext->SetKeywordTable(m_pProxy->Context()->m_pKeywordTable, ReservedWordCode);
        m_pContext->SetStoredWordLookup(ReservedWordStored);
        m_pContext->SetWordLists(m_pProxy->GetWordLists());
        m_pContext->m_bStringsSpanLines = bSpanLines;
        // Starts the parse as if a broken quoted literal had already been met, which no source
        // text has to bring about.
        m_pContext->m_bQuoteError = bQuoteError;
        const std::u16string w = kptest::Utf16(sSource);
        m_pContext->SetSourceText(w.c_str(), int(w.size()), pszMarker);
        // The fixture itself travels as the callback's data pointer, so that the static Trace can
        // find the rule list.
        return ParseZezad(m_pContext, &ParserReportTest::Trace, this);
    }

    std::vector<STMessageSeen> Messages() const
    {
        std::vector<STMessageSeen> v;
        CXMessageFactory *pFactory = m_pProxy->GetFactory();
        for (int i = 0; i < pFactory->GetCount(); ++i) {
            IXCompileMessage *p = pFactory->MessageAt(i);
            // The text is converted to a string of its own here, while the position is filled in
            // by the next call.
            STMessageSeen m{p->GetNumber(), kptest::Utf8(p->GetText()), {}, p->GetForm()};
            p->GetPosition(&m.pos);
            v.push_back(m);
        }
        return v;
    }

    /* Every leaf holding a value, in tree order. */
    std::vector<STConstantSeen> Constants() const
    {
        std::vector<STConstantSeen> v;
        Walk(m_pContext->pRoot(), v, 0);
        return v;
    }

    static void Walk(const CNod *p, std::vector<STConstantSeen> &v, int nDepth)
    {
        // The depth bound keeps this recursion from exhausting the stack on a very deep tree;
        // whatever lies below it is left out of the list.
        if (!p || nDepth > 2000)
            return;
        if (p->pLeaf && p->pLeaf->pValue) {
            auto *pValue = static_cast<CXVmValue *>(&p->pLeaf->pValue->stValue);
            v.push_back({p->pLeaf->dwKind, pValue->nCode(), pValue});
        }
        for (const CNod *c : {p->pChild1, p->pChild2, p->pChild3, p->pChild4})
            Walk(c, v, nDepth + 1);
    }

    static void Trace(void *p, int nRule) { static_cast<ParserReportTest *>(p)->m_rules.push_back(nRule); }

    CXCompilerProxy *m_pProxy = nullptr;
    FakeCompileTarget m_Target;
    // Owned by the fixture and replaced by each Parse; it keeps the last tree alive for the checks
    // that follow.
    CXParserContext *m_pContext = nullptr;
    std::vector<int> m_rules;
};

bool bContains(const std::string &s, const std::string &sPart) { return s.find(sPart) != std::string::npos; }

} // namespace

TEST_F(ParserReportTest, TheFirstSyntaxErrorBecomesOneNumberedMessage)
{
    const WCHAR *const W = gszMarkerWatch;
    const struct {
        const char *pszSource;
        const WCHAR *pszMarker;
        // 0 means the parse was accepted although it recorded a message, because it recovered and
        // went on; 1 means it was not accepted.
        int nParse;
        DWORD dwNumber;
        // An empty insert is found in any text, so such a row checks the number and position but
        // not the wording.
        const char *pszInsert; /* quoted in the text as « insert » or named in it */
        // Lines and columns count from 0 and the last column is inclusive: in `x SINON` the word
        // covers columns 2 to 6.
        int nLine, nFirstColumn, nLastColumn; /* -1: not checked */
        DWORD dwForm;
    } kCases[] = {
        {"x y\r\n", gszMarkerDynamic, 0, 1, "« y »", 0, 2, 2, 2},
        {"x = = 1\r\n", gszMarkerDynamic, 1, 1, "« = »", 0, 4, 4, 2},
        {"x SINON\r\n", gszMarkerDynamic, 0, 7, "SINON", 0, 2, 6, 2},
        {"x #SI\r\n", gszMarkerDynamic, 0, 9, "#SI", 0, -1, -1, 2},
        {"x modulo\r\n", gszMarkerDynamic, 0, 82, "", 0, -1, -1, 2},
        {"x _ET_\r\n", gszMarkerDynamic, 0, 6, "_ET_", 0, -1, -1, 2},
        {"y = 2\r\nx =\r\n", gszMarkerDynamic, 0, 2, "", 1, -1, -1, 1},
        {"x = \"abc\r\n", gszMarkerDynamic, 0, 3, "\"", 0, 4, -1, 2},
        {"x = 'ab\r\n", gszMarkerDynamic, 1, 15, "'", 0, 4, -1, 2},
        {"b 'c", W, 0, 15, "'", -1, -1, -1, 2},
        {"::\r\n", gszMarkerDynamic, 1, 1, "::", 0, 0, -1, 2},
        {"x = = 1\r\ny = = 2\r\n", gszMarkerDynamic, 1, 1, "« = »", 0, 4, 4, 2}, /* the first only */
        {"x est tableau dynamique ]\r\n", gszMarkerDynamic, 1, 1, "« ] »", 0, -1, -1, 2},
        {"#SI cible = 1 SINON\r\n#FIN\r\n", gszMarkerDynamic, 1, 50, "SINON", 0, 14, 18, 2},
        {"SELON x\r\nAUTRE CAS:x\r\nFIN\r\n", gszMarkerDynamic, 1, 4, "", 1, 9, 9, 2},
        {"y = 1\r\n  POUR i = 1 A 10\r\nx = 1\r\n", gszMarkerDynamic, 1, 22, "", 1, 2, 5, 2},
        {"POUR TOUT x DE t\r\nx = 1\r\n", gszMarkerDynamic, 1, 1, "", 0, 0, 3, 2}, /* no message of its own */
        {"TANTQUE x\r\nSI x ALORS\r\ny = 1\r\n", gszMarkerDynamic, 1, 26, "", 1, 5, 9, 2}, /* the innermost */
        {"C est une Classe\r\nm est entier\r\n", gszMarkerDynamic, 1, 40, "", 0, 10, 15, 2},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.pszSource);
        EXPECT_EQ(Parse(c.pszSource, c.pszMarker), c.nParse);
        const std::vector<STMessageSeen> v = Messages();
        // An assertion rather than an expectation, because the lines below read v[0]. It also
        // proves that later errors of the same source add no message.
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0].dwNumber, c.dwNumber) << v[0].sText;
        EXPECT_TRUE(bContains(v[0].sText, c.pszInsert)) << v[0].sText;
        EXPECT_EQ(v[0].dwForm, c.dwForm);
        if (c.nLine >= 0) {
            EXPECT_EQ(v[0].pos.nStartLine, c.nLine);
            EXPECT_EQ(v[0].pos.nEndLine, c.nLine);
        }
        if (c.nFirstColumn >= 0) {
            EXPECT_EQ(v[0].pos.nStartColumn, c.nFirstColumn);
        }
        if (c.nLastColumn >= 0) {
            EXPECT_EQ(v[0].pos.nEndColumn, c.nLastColumn);
        }
        // Form 1 places a message on a line without a column, and -1 marks the column as absent.
        if (c.dwForm == 1) {
            EXPECT_EQ(v[0].pos.nStartColumn, -1);
        }
    }
}

namespace {

std::string Utf8Text(CXVmValue *p)
{
    const WCHAR *psz = nullptr;
    // The operation may be missing for a type, so its pointer is tested before the call. An answer
    // of 100 or more counts as failure, and the marker text then shows up in the comparison
    // instead of a null pointer being converted.
    if (!p->pOps->GetWideText || p->pOps->GetWideText(p, &psz) >= 100)
        return "<no text>";
    return kptest::Utf8(psz);
}

/* The one constant of `x = literal`. */
struct STLiteralCase {
    const char *pszLiteral;
    unsigned nType;
    const char *pszValue; /* integers and reals as printed below, texts as they are */
    // Tells apart literals that end in the same value type: 1234567.5 and 12345678.1234567 are
    // both REAL8, but the first is tok::REAL and the second tok::INEXACT_REAL.
    DWORD dwKind;         /* 0: not checked */
};

// Turns a value into the text the tables compare with. The payload is a run of bytes, so numbers
// are copied out with memcpy instead of being read through a cast pointer. A type without a case
// of its own prints as an empty string, so the type should be checked beside the text.
std::string Printed(CXVmValue *p)
{
    char ach[80] = {};
    switch (p->nCode()) {
    case VMTYPE_INT32: {
        int32_t n = 0;
        std::memcpy(&n, p->abPayload, 4);
        std::snprintf(ach, sizeof ach, "%d", n);
        break;
    }
    case VMTYPE_INT64: {
        long long n = 0;
        std::memcpy(&n, p->abPayload, 8);
        std::snprintf(ach, sizeof ach, "%lld", n);
        break;
    }
    case VMTYPE_REAL8: {
        double d = 0;
        std::memcpy(&d, p->abPayload, 8);
        std::snprintf(ach, sizeof ach, "%.17g", d);
        break;
    }
    case VMTYPE_CURRENCY: {
        WCHAR w[CXCurrency::kTextChars + 1] = {};
        CXCurrency c{};
        std::memcpy(c.m_ab, p->abPayload, CXCurrency::kBytes);
        return kptest::Utf8(CXCurrency::ToText(w, &c));
    }
    case VMTYPE_BINARY: {
        DWORD cb = 0;
        p->pOps->GetByteLength(p, &cb);
        BYTE ab[8] = {};
        // The bytes are fetched only when they fit the buffer; a longer value prints its true
        // length with 0 as its first byte. The literal 0c65 prints as 1:65.
        if (cb <= sizeof ab)
            p->pOps->GetBytes(p, ab);
        std::snprintf(ach, sizeof ach, "%u:%u", unsigned(cb), unsigned(ab[0]));
        break;
    }
    case VMTYPE_VMOBJECT: {
        BYTE ab[VMNUMERIC_DATA_SIZE] = {};
        if (p->pOps->GetData(p, ab) >= 100)
            return "<no object>";
        // Takes only the low 64 bits of the integer, enough for the values in the table, the
        // largest being 12345678901234567890. The scale follows the slash, so 0n12.50 prints as
        // 1250/2.
        unsigned long long lo = 0;
        std::memcpy(&lo, ab + 2, 8);
        std::snprintf(ach, sizeof ach, "%llu/%u", lo, unsigned(ab[1]));
        break;
    }
    case VMTYPE_OWNED_TEXT:
        return Utf8Text(p);
    default:
        break;
    }
    return ach;
}

// Adds the bound memory proxy that numeric constants live in. Tests that make such constants
// belong on this fixture, and the order of its TearDown matters: context first, then the binding,
// then the base class.
class ParserConstantTest : public ParserReportTest {
protected:
    void SetUp() override
    {
        ParserReportTest::SetUp();
        /* Numeric constants are objects of the machine's memory proxy. */
        ASSERT_TRUE(bBindVmConversion(Vm().hVM, 2, 2, TRUE));
    }
    void TearDown() override
    {
        delete m_pContext; /* its constants go back to the proxy while it is bound */
        // The base TearDown deletes the same pointer again, so it must be null by then.
        m_pContext = nullptr;
        UnbindVmConversion();
        ParserReportTest::TearDown();
    }
};

} // namespace

TEST_F(ParserConstantTest, LiteralsMakeConstantsOfTheirTypeAndValue)
{
    // Some rows mark a boundary. 0x7FFFFFFF already takes 64 bits although it would fit 32.
    // 0x1FFFFFFFFFFFFFFFE loses its top digit, and the remaining FFFFFFFFFFFFFFFE reads as -2.
    // 0m0.1234567 becomes 0.123456, which shows that the extra decimal is cut off, since rounding
    // would give 0.123457. In the row with two backspaces, the text between them is dropped along
    // with them.
    const STLiteralCase kCases[] = {
        {"123456789", VMTYPE_INT32, "123456789", 0},
        {"1234567890", VMTYPE_INT64, "1234567890", 0},
        {"9223372036854775807", VMTYPE_INT64, "9223372036854775807", 0},
        {"9223372036854775808", VMTYPE_VMOBJECT, "9223372036854775808/0", 0}, /* beyond 64 bits */
        {"12345678901234567890", VMTYPE_VMOBJECT, "12345678901234567890/0", 0},
        {"0x7FFFFFFE", VMTYPE_INT32, "2147483646", 0},
        {"0x7FFFFFFF", VMTYPE_INT64, "2147483647", 0},
        {"0xFFFFFFFFFFFFFFFF", VMTYPE_INT32, "-1", 0},
        {"0x0000000000000000001", VMTYPE_INT32, "1", 0}, /* leading zeros are not significant */
        /* Past 16 digits the low 64 bits are the value. */
        {"0x12345678901234567", VMTYPE_INT64, "2541551402847782247", 0},
        {"0x10000000000000000", VMTYPE_INT32, "0", 0},
        {"0x1FFFFFFFFFFFFFFFE", VMTYPE_INT32, "-2", 0},
        {"0x18000000000000000", VMTYPE_INT64, "-9223372036854775808", 0},
        {"0c65", VMTYPE_BINARY, "1:65", 0},
        {"0c0", VMTYPE_BINARY, "1:0", 0},
        {"0cx41", VMTYPE_BINARY, "1:65", 0},
        {"0m12.5", VMTYPE_CURRENCY, "12.5", 0},
        {"0n12.50", VMTYPE_VMOBJECT, "1250/2", 0},
        {"12345678.50", VMTYPE_CURRENCY, "12345678.5", tok::REAL},
        {"0m0.1234567", VMTYPE_CURRENCY, "0.123456", 0}, /* six decimals kept */
        {"1234567.5", VMTYPE_REAL8, "1234567.5", tok::REAL},
        {"12345678.1234567", VMTYPE_REAL8, "12345678.1234567", tok::INEXACT_REAL},
        {"0.3", VMTYPE_REAL8, "0.29999999999999999", tok::REAL},
        {"0.12345678901234567890", VMTYPE_REAL8, "0.12345678901234568", tok::INEXACT_REAL},
        {"1000000000000000000.0", VMTYPE_REAL8, "1e+18", tok::REAL},
        {"\"a\"\"b\"", VMTYPE_OWNED_TEXT, "a\"b", 0},
        {"\xE2\x80\x9C" "a" "\xE2\x80\x9C\xE2\x80\x9C" "b" "\xE2\x80\x9D", VMTYPE_OWNED_TEXT, "a\xE2\x80\x9C" "b", 0},
        {"\"\"", VMTYPE_OWNED_TEXT, "", 0},
        /* Plain ASCII between straight quotes takes one step; a doubled quote, a backspace (the
         * editor's prefix) or a byte beyond ASCII anywhere in it, the flags' steps. */
        {"\"ab\"", VMTYPE_OWNED_TEXT, "ab", 0},
        {"\"a\tb'c\"", VMTYPE_OWNED_TEXT, "a\tb'c", 0},
        {"\"ab\"\"\"", VMTYPE_OWNED_TEXT, "ab\"", 0},
        {"\"\x08" "ed\x08" "ab\"", VMTYPE_OWNED_TEXT, "ab", 0},
        {"\"caf\xC3\xA9\"", VMTYPE_OWNED_TEXT, "caf\xC3\xA9", 0},
        {"\xEF\xBC\x91\xEF\xBC\x92", VMTYPE_INT32, "12", 0}, /* fullwidth digits */
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.pszLiteral);
        ASSERT_EQ(Parse(std::string("x = ") + c.pszLiteral + "\r\n"), 0);
        EXPECT_TRUE(Messages().empty());
        const std::vector<STConstantSeen> v = Constants();
        // The leaf of x carries no value, so the literal must account for the single constant.
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0].nType, c.nType);
        EXPECT_EQ(Printed(v[0].pValue), c.pszValue);
        EXPECT_EQ(v[0].pValue->wType & 0x500u, 0u);
        if (c.dwKind) {
            EXPECT_EQ(v[0].dwKind, c.dwKind);
        }
    }
}

TEST_F(ParserConstantTest, StringsOfEveryLengthAroundTheShortFormKeepTheirText)
{
    /* Literals of up to 256 bytes take stack buffers, longer ones heap copies: the text is the
     * same on both sides, doubled quotes collapsed, straight and typographic. */
    for (size_t nBytes = 250; nBytes <= 262; nBytes++) {
        SCOPED_TRACE(nBytes);
        // The literal is nBytes long with its quotes: at 256 it has 252 letters, a doubled quote
        // and the two outer quotes. Its value is one character shorter than the 254 between the
        // outer quotes, because the doubled quote collapses to one.
        const std::string sStraight = std::string(nBytes - 4, 'b') + "\"\"";
        // Each typographic quote takes three bytes in UTF-8, so six bytes of the length go to the
        // pair.
        const std::string sTypographic = std::string(nBytes - 6, 'c');
        const struct {
            std::string sLiteral;
            std::string sValue;
        } aCases[] = {
            {"\"" + sStraight.substr(0, nBytes - 2) + "\"", sStraight.substr(0, nBytes - 3)},
            {"\xE2\x80\x9C" + sTypographic + "\xE2\x80\x9D", sTypographic},
        };
        for (const auto &c : aCases) {
            ASSERT_EQ(Parse("x = " + c.sLiteral + "\r\n"), 0);
            EXPECT_TRUE(Messages().empty());
            const std::vector<STConstantSeen> v = Constants();
            ASSERT_EQ(v.size(), 1u);
            EXPECT_EQ(v[0].nType, unsigned(VMTYPE_OWNED_TEXT));
            EXPECT_EQ(Printed(v[0].pValue), c.sValue);
        }
    }
}

TEST_F(ParserConstantTest, ABadLiteralIsMessageOneWithItsTextAndTheIntegerZero)
{
    // The first and third exceed a byte, 256 and hexadecimal 100. 0c0065 is refused for its four
    // digits even though its value would fit. The last is a currency literal with too many digits.
    const char *const kCases[] = {"0c256", "0c0065", "0cx100", "0m99999999999999999999999"};
    for (const char *psz : kCases) {
        SCOPED_TRACE(psz);
        EXPECT_EQ(Parse(std::string("x = ") + psz + "\r\n"), 0);
        const std::vector<STMessageSeen> m = Messages();
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].dwNumber, 1u);
        EXPECT_TRUE(bContains(m[0].sText, std::string("« ") + psz + " »")) << m[0].sText;
        // Column 4 is where the literal starts, just behind `x = `.
        EXPECT_EQ(m[0].pos.nStartColumn, 4);
        // The tree still gets a constant in the literal's place, so code that walks it finds an
        // operand there.
        const std::vector<STConstantSeen> v = Constants();
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0].nType, unsigned(VMTYPE_INT32));
        EXPECT_EQ(Printed(v[0].pValue), "0");
    }
}

TEST_F(ParserConstantTest, TextBlockLinesLoseTheirLeadingTabsAndAStringAfterAQuoteErrorIsEmpty)
{
    ASSERT_EQ(Parse("x = [\r\n\t\tabc\r\n\tdef\r\n]\r\n"), 0);
    EXPECT_TRUE(Messages().empty());
    std::vector<std::string> texts;
    for (const STConstantSeen &c : Constants())
        if (c.nType == VMTYPE_OWNED_TEXT)
            texts.push_back(Utf8Text(c.pValue));
    // Sorting makes the comparison independent of where the tree keeps the block's lines.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"abc", "def"}));

    /* The broken literal that set the flag has been reported: the string makes no text. */
    EXPECT_EQ(Parse("y = \"c\"\r\n", gszMarkerDynamic, false, true), 0);
    // The type alone tells the two outcomes apart: a string normally becomes VMTYPE_OWNED_TEXT,
    // while after a quote error it arrives as VMTYPE_TEXT.
    bool bEmptyHandle = false;
    for (const STConstantSeen &c : Constants())
        bEmptyHandle = bEmptyHandle || c.nType == VMTYPE_TEXT;

    EXPECT_TRUE(bEmptyHandle);
}

/* A text block's lines keep every character they were written with and lose only their line
 * end, whichever it is (LF, CR LF, or the two mixed line by line): in a statement, in a watch
 * that is only the block, and with tabs taken off the lines' start. */
TEST_F(ParserConstantTest, TextBlockLinesLoseExactlyTheirLineEnd)
{
    const struct {
        const char *pszSource; /* "\n" stands for the line end under test */
        const WCHAR *pszMarker;
        // Tabs are stripped up to the first other character, so tab, space, tab, w keeps its space
        // and second tab. A bracket inside a line, as in y]z, does not close the block, and an
        // empty line still gives an empty constant.
        std::vector<std::string> lines; /* the line constants, sorted */
    } kCases[] = {
        {"s = [\nabc\ndef\n]\n", gszMarkerDynamic, {"abc", "def"}},
        {"s = [\na\n\n]\n", gszMarkerDynamic, {"", "a"}},
        {"s = [\n\tx\n\t\ty]z\n\t \tw\n]\n", gszMarkerDynamic, {" \tw", "x", "y]z"}},
        {"[\nabc\ndef\n]", gszMarkerWatch, {"abc", "def"}},
        {"  [\nq\n]", gszMarkerWatch, {"q"}},
    };
    for (const auto &c : kCases) {
        for (const char *pszEnd : {"\n", "\r\n"}) {
            std::string source;
            for (const char *p = c.pszSource; *p; ++p)
                source += *p == '\n' ? std::string(pszEnd) : std::string(1, *p);
            // PrintToString shows line ends and tabs as escapes; printed raw, the two variants of
            // a source would look the same in a failure.
            SCOPED_TRACE(testing::PrintToString(source));
            ASSERT_EQ(Parse(source, c.pszMarker), 0);
            // The streamed part runs only when the check fails, so Messages()[0] is not read from
            // an empty list.
            EXPECT_TRUE(Messages().empty()) << Messages()[0].sText;
            std::vector<std::string> texts;
            for (const STConstantSeen &k : Constants())
                if (k.nType == VMTYPE_OWNED_TEXT)
                    texts.push_back(Utf8Text(k.pValue));
            std::sort(texts.begin(), texts.end());
            EXPECT_EQ(texts, c.lines);
        }
    }
    /* Line ends of both kinds in one block; a CR before a line end is the line's own. */
    ASSERT_EQ(Parse("s = [\r\nab\ncd\r\nef\r\r\n]\r\n"), 0);
    std::vector<std::string> texts;
    for (const STConstantSeen &k : Constants())
        if (k.nType == VMTYPE_OWNED_TEXT)
            texts.push_back(Utf8Text(k.pValue));
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"ab", "cd", "ef\r"}));
}

namespace {

// Writes a tree as nested brackets: the leaf's token name, a colon and its text if it has one,
// then the children. A node without leaf or children is [], and one without a leaf starts with a
// bracket and a blank. The depth bound ends very deep branches with dots.
std::string Shape(const CNod *p, int nDepth = 0)
{
    if (!p)
        return "null";
    if (nDepth > 40)
        return "...";
    std::string s = "[";
    if (p->pLeaf) {
        // A kind without a token name is written as its number, so it still shows in the shape.
        s += pszTokenName(int(p->pLeaf->dwKind)) ? pszTokenName(int(p->pLeaf->dwKind)) : std::to_string(p->pLeaf->dwKind);
        if (p->pLeaf->pszText)
            s += ":" + kptest::Utf8(p->pLeaf->pszText);
    }
    // Null children are skipped unless the fourth child exists; then each of the four places is
    // written, so that positions can be read off. That is how `[ [ [INT] []] [] null []]` shows an
    // absent third child.
    for (const CNod *c : {p->pChild1, p->pChild2, p->pChild3, p->pChild4})
        if (c || p->pChild4)
            s += " " + Shape(c, nDepth + 1);
    return s + "]";
}

} // namespace

namespace {

// Returns the first match in tree order, a node's own leaf before those of its children, or null.
// Without a text, the kind alone decides.
const CLeaf *FindLeaf(const CNod *p, DWORD dwKind, const char *pszText = nullptr)
{
    if (!p)
        return nullptr;
    if (p->pLeaf && p->pLeaf->dwKind == dwKind && (!pszText || kptest::Utf8(p->pLeaf->pszText) == pszText))
        return p->pLeaf;
    for (const CNod *c : {p->pChild1, p->pChild2, p->pChild3, p->pChild4})
        if (const CLeaf *pLeaf = FindLeaf(c, dwKind, pszText))
            return pLeaf;
    return nullptr;
}

} // namespace

TEST_F(ParserReportTest, EachUnitKindGivesItsRoot)
{
    const struct {
        const char *pszSource;
        const WCHAR *pszMarker;
        // Compared as a prefix, so a row may stop inside a subtree and leave the rest of the tree
        // open.
        const char *pszShape; /* the root's shape, "null" for none */
    } kCases[] = {
        {"x + 1", gszMarkerWatch, "[ [PLUS] [ [OPERAND] "},                                  /* its expression */
        {"x.y", u"_K_V_C_O_M_P_I_L_A_T_I_O_N_V_A_L_U_E_", "[ [PATH_ELEMENT] [ [IDENTIFIER] [IDENTIFIER:x] []] [ [DOT] [IDENTIFIER:y] []]]"},
        {"x = 1", gszMarkerExternal, "[ [ [ASSIGN] "},                                       /* [statement, empty] */
        {"SI x > 1 ALORS y = 2", u"_K_V_C_O_M_P_I_L_A_T_I_O_N_L_I_G_N_E_S_I", "null"},
        {"x est entier", u"_K_V_C_O_M_P_I_L_A_T_I_O_N_D_E_C_L_A_R_A_T_I_O_N", "[ [ [INTEGER_TYPE] []]]"}, /* its type */
        {"x = 1 // c", u"_K_V_C_O_M_P_I_L_A_T_I_O_N_L_I_G_N_E", "[ [ [ASSIGN] "},             /* [statement, comment] */
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.pszSource);
        ASSERT_EQ(Parse(c.pszSource, c.pszMarker), 0);
        EXPECT_TRUE(Messages().empty());
        const std::string sShape = Shape(m_pContext->pRoot());
        EXPECT_EQ(sShape.compare(0, std::strlen(c.pszShape), c.pszShape), 0) << sShape;
    }
    // The prefixes above end before the second child, so these two sources are parsed again to
    // look at it: an empty node without a comment, the comment's leaf with one. The comment text
    // keeps the blank after the slashes.
    Parse("x = 1", gszMarkerExternal);
    EXPECT_EQ(Shape(m_pContext->pRoot()->pChild2), "[]");
    Parse("x = 1 // c", u"_K_V_C_O_M_P_I_L_A_T_I_O_N_L_I_G_N_E");
    EXPECT_EQ(Shape(m_pContext->pRoot()->pChild2), "[COMMENT: c]");
}

TEST_F(ParserReportTest, StatementsGiveTheirTrees)
{
    const struct {
        const char *pszSource;
        // Searched for anywhere in the printed tree, so the nodes around it may change without
        // breaking the row.
        const char *pszPart; /* a subtree the tree holds */
    } kCases[] = {
        {"SELON x\r\nCAS 1:\r\nSORTIR SELON\r\nFIN\r\n", "[ [BREAK_SWITCH] []]"},
        {"SELON x\r\nCAS 1:\r\nSELON SORTIR\r\nFIN\r\n", "[ [BREAK_SWITCH] []]"},
        {"RETOUR = x\r\n", "[ [RESULT] [ [OPERAND] "},
        {"x est entier sans signe\r\n", "[ [ [INT] []] [] null []]"},
        {"y is unsigned int\r\n", "[ [ [INT] []] [] null []]"},
        {"x.FIN = 1\r\n", "[ [DOT] [IDENTIFIER:FIN] []]"},
        {"x = allouer \"C\"\r\n", "[ [NAMED_ALLOCATION] [ [IDENTIFIER] [STRING:C]] []]"},
        /* `+` continued on the next line reads as concatenation; `-` keeps its text. */
        {"x = p + ...\r\nq\r\n", "[ [PLUS:.] [ [OPERAND] "},
        {"x = p + \xE2\x80\xA6\r\nq\r\n", "[ [PLUS:.] [ [OPERAND] "},
        {"x = p - ...\r\nq\r\n", "[ [MINUS] [ [OPERAND] "},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.pszSource);
        ASSERT_EQ(Parse(c.pszSource), 0);
        EXPECT_TRUE(Messages().empty());
        const std::string sShape = Shape(m_pContext->pRoot());
        EXPECT_TRUE(bContains(sShape, c.pszPart)) << sShape;
    }
    /* Both word orders make a dynamic array whose DYNAMIC leaf is the word itself. */
    for (const char *psz : {"x est dynamique tableau de entier\r\n", "x est tableau dynamique de entier\r\n"}) {
        SCOPED_TRACE(psz);
        ASSERT_EQ(Parse(psz), 0);
        ASSERT_NE(FindLeaf(m_pContext->pRoot(), tok::DYNAMIC_ARRAY_TYPE), nullptr);
        const CLeaf *pDynamic = FindLeaf(m_pContext->pRoot(), tok::DYNAMIC);
        ASSERT_NE(pDynamic, nullptr);
        // The sources are plain ASCII, so the byte offset found equals the column: 6 for the first
        // word order and 14 for the second. A leaf that took its position from another word would
        // fail here.
        EXPECT_EQ(pDynamic->wFirstColumn, std::string(psz).find("dynamique"));
    }
    /* #LINE 100: the next line is line 100 of the text, line 99 counted from 0. */
    ASSERT_EQ(Parse("#LINE 100\r\nx = 1\r\n"), 0);
    const CLeaf *pX = FindLeaf(m_pContext->pRoot(), tok::IDENTIFIER, "x");
    ASSERT_NE(pX, nullptr);
    EXPECT_EQ(pX->wFirstLine, 99);
}

namespace {

/* A scanner stub: the codes it is given, then the end of the input. */
class CXScriptedContext : public CXParserContext {
public:
    // Feeds the parser token codes directly, which allows codes and token texts that no source
    // would produce. The codes are taken as a whole script, so they must include the unit's marker
    // and its line end.
    CXScriptedContext(void *pService, std::vector<int> codes, std::string sLastText = "x")
        : CXParserContext(pService), m_codes(std::move(codes)), m_sLastText(std::move(sLastText))
    {
    }
    int Scan() override
    {
        // Once the script is used up, each further call answers 0, the end of the input.
        const int nCode = m_i < m_codes.size() ? m_codes[m_i++] : 0;
        // The index has already moved on, so the first code sits in column 1 and the fourth in
        // column 4; a message's column thus names the code it was raised at.
        m_stSpan = STSpan{1, 1, DWORD(m_i), DWORD(m_i)};
        // The index equals the size once the last code has been taken, so that code gets the text
        // under test and the earlier ones get x. The pointer stays valid because the string is a
        // member.
        m_pszTokenText = m_i == m_codes.size() ? m_sLastText.c_str() : "x";
        m_nTokenLength = std::strlen(m_pszTokenText);
        return Token(nCode);
    }

private:
    std::vector<int> m_codes;
    std::string m_sLastText; /* the text of the last code */
    size_t m_i = 0;
};

} // namespace

TEST_F(ParserReportTest, ACodeNoTerminalHasIsASyntaxError)
{
    // These tests build their own context instead of calling Parse, so they have to empty the
    // factory themselves.
    m_pProxy->GetFactory()->Clear();
    // The first two codes stand for the marker line. The code 600 comes after a valid identifier,
    // in fourth place.
    CXScriptedContext context(static_cast<IXCompilerService *>(m_pProxy),
                              {tok::UNIT_WATCH, tok::EOL, tok::IDENTIFIER, 600, tok::IDENTIFIER});
    EXPECT_EQ(ParseZezad(&context), PARSE_ABANDONED);
    EXPECT_TRUE(context.m_bErrorReported);
    EXPECT_STREQ(context.m_szFirstError, "parse error");
    const std::vector<STMessageSeen> v = Messages();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].dwNumber, 1u);
    EXPECT_EQ(v[0].pos.nStartColumn, 4); /* at the fourth code */
}

TEST_F(ParserReportTest, TheInsertIsTheTokenTextsFirstLineAndAnEditorNameIsCut)
{
    const struct {
        const char *pszText;
        const char *pszInsert;
    } kCases[] = {
        {"ab\r\ncd", "« ab »"},                                 /* two lines: the first */
        {"ab\ncd", "« ab »"},
        {"\x08vABCDEFGHIJKLMNOPnom\x08suite", "« nom »"},       /* the 18-character head goes */
        {"\x08vABC", "«  »"},                                    /* shorter than the head: empty */
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.pszText);
        m_pProxy->GetFactory()->Clear();
        // Two identifiers in a row are a syntax error in a watch, raised at the second one, which
        // is the last code and so carries the text under test.
        CXScriptedContext context(static_cast<IXCompilerService *>(m_pProxy),
                                  {tok::UNIT_WATCH, tok::EOL, tok::IDENTIFIER, tok::IDENTIFIER}, c.pszText);
        EXPECT_EQ(ParseZezad(&context), PARSE_ABANDONED);
        const std::vector<STMessageSeen> v = Messages();
        ASSERT_EQ(v.size(), 1u);
        // In the third row the head is the backspace, the v and the sixteen letters A to P; the
        // name then ends at the next backspace, which leaves nom.
        EXPECT_EQ(v[0].dwNumber, 1u);
        EXPECT_TRUE(bContains(v[0].sText, c.pszInsert)) << v[0].sText;
    }
}

TEST_F(ParserReportTest, AStackOverflowIsMessageFive)
{
    // Each open parenthesis has to stay on the parser's stack until its partner arrives, and none
    // ever does, so the stack reaches its limit long before the line ends.
    EXPECT_EQ(Parse("x = " + std::string(100000, '(') + "\r\n"), PARSE_STACK_OVERFLOW);
    const std::vector<STMessageSeen> v = Messages();
    // The overflow is reported once, with no syntax error added for the unclosed parentheses.
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].dwNumber, 5u);
    EXPECT_EQ(v[0].dwForm, 2u);
}
