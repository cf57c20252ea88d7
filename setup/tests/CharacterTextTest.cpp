/*
 * The setup build's character and text routines: the conversions whose rule differs from the
 * support library's, shortening with an ellipsis, the rich-text test, the unaligned copies and
 * the option-driven comparison of counted texts (with the collation installed as the text
 * service, so its weights answer the language-aware forms).
 */
#include "CharacterText.h"
#include "Collation.h"

#include "VmServices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(CharacterTextTest, SingleCharacterConversions)
{
    // The byte starts at 0x11 so that a store can be told from no store. It is set back to 0x11
    // after the first conversion has put 0x80 there, and one check then covers both failing calls.
    BYTE b = 0x11;
    EXPECT_TRUE(kpsetup::bWideCharTo1252(0x20AC, &b));
    EXPECT_EQ(b, 0x80);
    b = 0x11;
    // U+0100 lies outside code page 1252, and U+0081 fails as well: no character is assigned to
    // byte 0x81, and the control character is not passed through under its own number.
    EXPECT_FALSE(kpsetup::bWideCharTo1252(0x0100, &b));
    EXPECT_FALSE(kpsetup::bWideCharTo1252(0x0081, &b));
    EXPECT_EQ(b, 0x11) << "a failure leaves the byte alone";
    EXPECT_EQ(kpsetup::n1252ToWideChar(0xE9), 0x00E9);
    EXPECT_EQ(kpsetup::n1252ToWideChar(0x80), 0x20AC);
    // These five bytes have no character in code page 1252, and each reads as a question mark
    // instead of a control character.
    for (BYTE u : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_EQ(kpsetup::n1252ToWideChar(u), u'?') << int(u);

    BOOL bSubstituted = FALSE;
    // The result is a signed char, so byte 0xE9 comes back as 233 - 256 = -23. The exact
    // conversion goes first, while the flag is still FALSE, so that the check after it can show it
    // was not raised.
    EXPECT_EQ(kpsetup::nWideTo1252Char(0x00E9, '?', &bSubstituted), -23);
    EXPECT_FALSE(bSubstituted);
    EXPECT_EQ(kpsetup::nWideTo1252Char(0x0100, '_', &bSubstituted), '_');
    EXPECT_TRUE(bSubstituted);
    // The substitute is returned as the signed byte it is, 0xBF being 191 - 256 = -65, and a
    // caller that does not want the flag may pass null.
    EXPECT_EQ(kpsetup::nWideTo1252Char(0x0100, '\xBF', nullptr), -65);
    EXPECT_EQ(kpsetup::nWideToAsciiChar(u'a', '?'), 'a');
    EXPECT_EQ(kpsetup::nWideToAsciiChar(0x00E9, '?'), '?');
    EXPECT_EQ(kpsetup::nAsciiToWideChar('a', u'?'), u'a');
    EXPECT_EQ(kpsetup::nAsciiToWideChar(0xE9, u'?'), u'?');
    EXPECT_TRUE(kpsetup::bIsAll1252(u"caf\u00E9 \u20AC"));
    EXPECT_FALSE(kpsetup::bIsAll1252(u"\u0100"));
    EXPECT_TRUE(kpsetup::bIsAllAscii(u"abc"));
    EXPECT_FALSE(kpsetup::bIsAllAscii(u"caf\u00E9"));
    EXPECT_TRUE(kpsetup::bIsAllAscii(nullptr));
}

TEST(CharacterTextTest, ClassesAndSequenceLengths)
{
    // An empty text holds no character that could fail the test, so it counts as all digits; a
    // caller that needs a number has to check for emptiness itself.
    EXPECT_TRUE(kpsetup::bIsAllDigitsW(u""));
    EXPECT_FALSE(kpsetup::bIsAllDigitsW(u"12a"));
    EXPECT_EQ(kpsetup::nDigitValue(u'7'), 7);
    EXPECT_TRUE(kpsetup::bIsUpperA('Q'));
    // 0xC9 is a capital letter in code page 1252, but the class covers the ASCII letters alone.
    EXPECT_FALSE(kpsetup::bIsUpperA('\xC9'));
    EXPECT_TRUE(kpsetup::bIsLowerA('q'));
    EXPECT_TRUE(kpsetup::bIsAsciiPunct(u'_'));
    EXPECT_FALSE(kpsetup::bIsAsciiPunct(u'`'));
    EXPECT_TRUE(kpsetup::bIsNonAscii(128));
    EXPECT_FALSE(kpsetup::bIsNonAscii(127));
    // The length comes from the lead byte alone. A continuation byte such as 0x80 is not told
    // apart and answers 2 like 0xDF, the old five and six byte forms are still counted, and 0xFE
    // and 0xFF answer 1, so a scan moves on by at least one byte.
    const struct {
        BYTE b;
        int n;
    } rows[] = {{0x41, 1}, {0x80, 2}, {0xDF, 2}, {0xE0, 3}, {0xF7, 4}, {0xFB, 5}, {0xFD, 6}, {0xFE, 1}, {0xFF, 1}};
    for (const auto &r : rows)
        EXPECT_EQ(kpsetup::nUtf8SequenceLength(r.b), r.n) << int(r.b);
}

TEST(CharacterTextTest, RichTextTest)
{
    // The letters match in either case, and what follows them counts too: "1" or an opening brace
    // is accepted, "2" is not. A text that stops short of the full prefix, or a null one, is not
    // rich text.
    const struct {
        const char16_t *psz;
        BOOL bRtf;
    } rows[] = {{u"{\\RTF1x", TRUE}, {u"{\\rtf{", TRUE}, {u"{\\rtf2", FALSE}, {u"{\\rt", FALSE}, {nullptr, FALSE}};
    for (const auto &r : rows)
        EXPECT_EQ(kpsetup::bIsRtfW(r.psz), r.bRtf);
    EXPECT_TRUE(kpsetup::bIsRtfA("{\\Rtf1 hello"));
    EXPECT_FALSE(kpsetup::bIsRtfA(nullptr));
}

TEST(CharacterTextTest, ShortenWithEllipsis)
{
    const char16_t *kText = u"abcdefghijkl"; /* 12 characters */
    const struct {
        // The limit counts the three dots but not the terminator. With 10, seven characters are
        // kept: mode 0 keeps the first seven, mode 2 the last seven, and mode 1 splits them with
        // the odd one going to the tail, "abc" and "ijkl". With 9 the six split evenly. Below 3
        // the dots do not fit and nothing is written.
        int nMax;
        int nMode;
        const char16_t *expected; /* null: nothing written */
    } rows[] = {
        {10, 0, u"abcdefg..."},
        {10, 1, u"abc...ijkl"},
        {10, 2, u"...fghijkl"},
        {9, 1, u"abc...jkl"},
        {3, 0, u"..."},
        {12, 0, u"abcdefghijkl"},
        {20, 7, u"abcdefghijkl"}, /* a text that fits is copied whatever the mode */
        {10, 3, nullptr},
        {10, -1, nullptr},
        {2, 0, nullptr},
        {-5, 1, nullptr},
    };
    for (const auto &r : rows) {
        char16_t buf[32];
        // The filler makes an untouched buffer recognisable, for the rows that must write nothing
        // and for the place just after the terminator.
        std::fill(std::begin(buf), std::end(buf), u'#');
        kpsetup::ShortenWithEllipsis(buf, kText, r.nMax, r.nMode);
        if (r.expected) {
            EXPECT_EQ(std::u16string(buf), r.expected) << r.nMax << " " << r.nMode;
            const size_t n = std::char_traits<char16_t>::length(r.expected);
            EXPECT_EQ(buf[n + 1], u'#') << "nothing past the terminator";
        } else {
            EXPECT_EQ(buf[0], u'#') << r.nMax << " " << r.nMode;
        }
    }
}

TEST(CharacterTextTest, UnalignedTexts)
{
    // The array is aligned to 4, so raw + 1 is certain to be an odd address. From there the bytes
    // are three little-endian characters and a two-byte terminator, 8 bytes in all.
    alignas(4) unsigned char raw[16] = {0xFF, 'h', 0, 0xE9, 0, 'y', 0, 0, 0};
    const void *pOdd = raw + 1;
    EXPECT_EQ(kpsetup::nWideLengthUnaligned(pOdd), 3);
    WCHAR *p = kpsetup::pszWidenAlloc(pOdd);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::u16string(p), u"h\u00E9y");
    // The widened text is a heap block that the caller owns and gives back with free.
    free(p);
    unsigned char out[16] = {};
    kpsetup::CopyWideUnaligned(out + 3, pOdd);
    EXPECT_EQ(memcmp(out + 3, raw + 1, 8), 0);
    EXPECT_EQ(kpsetup::pszWidenAlloc(nullptr), nullptr);
    WCHAR *pJoined = kpsetup::pszJoinExtension(u"setup", u"ini");
    ASSERT_NE(pJoined, nullptr);
    EXPECT_EQ(std::u16string(pJoined), u"setup.ini");
    // The pointer is passed by address because the call may put another block in its place; from
    // here on the text must be read, and freed, through pJoined and not through an earlier copy of
    // it.
    EXPECT_TRUE(kpsetup::bReplaceDuplicate(&pJoined, u"x"));
    EXPECT_EQ(std::u16string(pJoined), u"x");
    free(pJoined);
}

class CompareTextsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The text service is a process-wide setting, so the one in place is saved before the
        // fixture's own is installed.
        mpSaved = GetTextServices();
        coll.SetCharset(0, 1036);
        SetTextServices(&coll);
    }
    // This runs before the fixture's members are destroyed, so the global pointer is moved off
    // coll while coll still exists.
    void TearDown() override { SetTextServices(mpSaved); }
    CXCollation coll;
    IXTextService *mpSaved = nullptr;
};

TEST_F(CompareTextsTest, OptionTable)
{
    const DWORD kNegative = 0x80000000u;
    const struct {
        const char16_t *a;
        const char16_t *b;
        // The bits combine: 1 trims, 8 goes through the service, 16 maps to upper case first and
        // 128 orders digit runs by value. For "file10" and "file9", the binary order stops at "1"
        // against "9" and gives -1, while with 128 the runs compare as 10 against 9 and give 1.
        DWORD dwFlags;
        int nExpected;
    } rows[] = {
        {u"abc", u"abd", 0, -1},
        {u"ab", u"abc", 0, -1},             /* the longer text greater on a tie */
        {u"b", u"a", 0, 1},
        {u"file10", u"file9", 0, -1},       /* binary */
        {u"file10", u"file9", 128, 1},      /* natural: digit runs by value */
        {u"file010", u"file10", 128, -1},   /* more leading zeros first */
        {u"abc", u"ABC", 8, -1},            /* through the platform: lower case first */
        {u"abc", u"ABC", 8 | 16, 0},        /* both mapped to upper case first */
        {u"  abc ", u"abc", 1, 0},          /* trimmed */
        {u"e", u"\u00E9", 8 | kNegative, -1}, /* negative flags: the 8-bit weights decide */
        {u"ab", u"abc", 8 | kNegative, 0},  /* ... where a text equals what begins with it */
        {u"x10", u"x9", 8 | 128, 1},        /* both: natural order, text runs through the service */
        {u"A10", u"a10", 8 | 128 | 16, 0},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(kpsetup::nCompareTexts(r.a, -1, r.b, -1, r.dwFlags), r.nExpected)
            << std::hex << r.dwFlags << " " << std::string(r.a, r.a + std::char_traits<char16_t>::length(r.a));
    }
    // With both lengths at 3 the differing fourth characters are not part of the texts.
    EXPECT_EQ(kpsetup::nCompareTexts(u"abcX", 3, u"abcY", 3, 0), 0);
}

} // namespace
