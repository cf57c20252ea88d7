/*
 * Element-kind phrases, type names, pooled strings: what the analysis names elements and types
 * with in its messages, and the short-lived copies of names it makes.
 */
#include "CompilerFixture.h"

#include "frontend/ElementKindPhrases.h"
#include "frontend/PooledStrings.h"

#include "BlockPool.h"
#include "MessageText.h"
#include "TypeNames.h"

namespace {

// Only the phrase test needs the compile context of m_pProxy; the other two run on CompilerFixture
// directly.
class PhrasesTest : public CompilerProxyFixture {};

// A buffer with no text reads as an empty string, since building a std::u16string from a null
// pointer is undefined; an expected u"" therefore matches null and empty text alike.
std::u16string Of(const CXWideBuffer &b) { return b.Text() ? std::u16string(b.Text()) : std::u16string(); }

// Steps back one header from the string, so p must be the start of a block from the PoolStr
// functions and not yet freed. A block from outside the pool has the header too, with a null
// pChunk.
bool FromPool(const void *p) { return (static_cast<const STPoolBlockHeader *>(p) - 1)->pChunk != nullptr; }

// Callbacks for the descriptor view: the payload is cast with no check, so each row's payload must
// suit its kind. NameOperation gives a name for -1 alone.
const WCHAR *NameOf(const void *p) { return static_cast<const WCHAR *>(p); }
DWORD SubKindOf(const void *p) { return *static_cast<const DWORD *>(p); }
const WCHAR *NameOperation(const void *p, int n) { return n == -1 ? static_cast<const WCHAR *>(p) : nullptr; }

} // namespace

TEST_F(PhrasesTest, ElementKindPhrasesWithAndWithoutArticle)
{
    CXWideBuffer phrase;
    ElementKindPhraseIndefinite(8, &phrase, FALSE);
    EXPECT_EQ(Of(phrase), u"une variable locale");
    ElementKindPhraseDefinite(8, &phrase, FALSE);
    EXPECT_EQ(Of(phrase), u"la variable locale");
    ElementKindPhraseIndefinite(8, &phrase, TRUE);
    EXPECT_EQ(Of(phrase), u"variable locale");
    ElementKindPhraseDefinite(46, &phrase, FALSE);
    EXPECT_EQ(Of(phrase), u"l'objet");
    ElementKindPhraseDefinite(12, &phrase, FALSE); /* no text: the fallback */
    EXPECT_EQ(Of(phrase), u"la composante");
    ElementKindPhraseDefinite(168, &phrase, FALSE);
    EXPECT_EQ(Of(phrase), u"l' action");

    CXCompileContext *pContext = m_pProxy->Context();
    // The two rows of kind 58 differ only in dwColumn, which alone changes the name; kinds 64 and
    // 200 must leave an empty phrase.
    const struct {
        DWORD dwKind, dwMode, dwColumn;
        const WCHAR *pszPhrase;
    } kCases[] = {{58, 0, 1, u"MyWindow"},     {178, 0, 0, u"MaFenêtreFille"}, {58, 0, 2, u"我的窗口"},
                  {57, 3, 0, u"un champ"},     {57, 0, 0, u"un champ"},       {35, 3, 0, u"un champ"},
                  {64, 0, 0, u""},             {8, 0, 0, u"une variable locale"}, {200, 0, 0, u""}};
    for (const auto &c : kCases) {
        ElementKindPhrase(c.dwKind, c.dwMode, &phrase, FALSE, c.dwColumn, pContext);
        EXPECT_EQ(Of(phrase), c.pszPhrase) << c.dwKind;
    }
}

TEST_F(CompilerFixture, TypeNamesByCodeAndDescriptor)
{
    CXWideBuffer name, expected;
    GetTypeCodeText(&name, 110);
    GetTypeCodeText(&expected, 16);
    EXPECT_EQ(Of(name), Of(expected));
    EXPECT_EQ(Of(name), u"chaîne");
    // Expected texts are fetched by message number, so these rows don't depend on wording. Codes
    // 200, 51 and 0 share one message.
    const struct {
        DWORD dwCode;
        DWORD dwMessage;
    } kCodes[] = {{200, 28485}, {51, 28485}, {18, 28481}, {0, 28485}, {1, 28467}, {137, 25891}};
    for (const auto &c : kCodes) {
        CXWideBuffer direct;
        bGetMessageText(&gstComponentDesc, c.dwMessage, &direct);
        GetTypeCodeText(&name, c.dwCode);
        EXPECT_EQ(Of(name), Of(direct)) << c.dwCode;
    }
    // Pins how many codes have no message: giving one to a further code changes this count.
    int nZeros = 0;
    for (DWORD d : gadwTypeCodeMessage)
        nZeros += d == 0;
    EXPECT_EQ(nZeros, 34);

    // Named variables because the table below keeps their addresses.
    DWORD dwSub1 = 1, dwSub7 = 7;
    const WCHAR *kszPoint = u"Point";
    // High bits modify a base kind: 4132 is 4096 + 36 and turns "Point" into "Point dynamique",
    // while 0x124 is 256 + 36 and reads like 36. The payload 1 of kind 124 is no readable address,
    // so "procédure" must come out without reading it.
    const struct {
        WORD wKind;
        const void *pPayload;
        const WCHAR *pszName;
    } kDescs[] = {
        {0x124, kszPoint, u"Point"},         {36, kszPoint, u"Point"},          {37, nullptr, u"objet dynamique"},
        {113, &dwSub1, u"liste"},            {113, &dwSub7, u"conteneur typé"}, {4132, kszPoint, u"Point dynamique"},
        {4133, nullptr, u"objet dynamique"}, {4133, kszPoint, u"Point dynamique"}, {111, u"Fenêtre", u"Fenêtre"},
        {111, nullptr, u"objet"},            {124, reinterpret_cast<void *>(1), u"procédure"},
        {16421, nullptr, u"objet dynamique"}, {8, nullptr, u"entier"},
    };
    for (const auto &c : kDescs) {
        STTypeDescView view{c.wKind, c.pPayload, NameOf, SubKindOf, NameOperation};
        GetTypeDescText(&name, &view);
        EXPECT_EQ(Of(name), c.pszName) << c.wKind;
    }
}

TEST_F(CompilerFixture, PooledStringsComeFromThePoolUpToNineCharacters)
{
    // Both sides of the limit: 9 characters take 10 WCHARs with the terminator, 10 take 11.
    WCHAR *p9 = PoolStrDup(u"123456789");
    WCHAR *p10 = PoolStrDup(u"1234567890");
    ASSERT_TRUE(p9 && p10);
    EXPECT_TRUE(FromPool(p9));
    EXPECT_FALSE(FromPool(p10));
    EXPECT_EQ(std::u16string(p9), u"123456789");
    EXPECT_EQ(std::u16string(p10), u"1234567890");
    // PoolStrFree takes both kinds of block; the origin checks above must come first, as they read
    // the headers.
    PoolStrFree(p9);
    PoolStrFree(p10);
    EXPECT_EQ(PoolStrDup(u""), nullptr);
    EXPECT_EQ(PoolStrDup(nullptr), nullptr);
    EXPECT_EQ(PoolStrNDup(0, u"abc"), nullptr);
    // The length exceeds the source: index 2 ends "ab" and index 5 is the last of the 6 WCHARs
    // asked for.
    WCHAR *pPadded = PoolStrNDup(5, u"ab");
    ASSERT_NE(pPadded, nullptr);
    EXPECT_EQ(pPadded[2], 0);
    EXPECT_EQ(pPadded[5], 0);
    PoolStrFree(pPadded);
    WCHAR *pJoined = PoolStrJoin(u"Fen", u"Titre");
    ASSERT_NE(pJoined, nullptr);
    EXPECT_EQ(std::u16string(pJoined), u"Fen.Titre");
    PoolStrFree(pJoined);
}
