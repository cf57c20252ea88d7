/*
 * The MIME byte codecs on exact bytes: base64 with and without line breaks, lenient decoding
 * of line breaks, blanks and stray characters, quoted-printable soft breaks and escapes cut at
 * the end, the byte rules of quoted-printable and Q, URL and hexadecimal forms, charset names,
 * and encoded words in both directions.
 */
#include "MimeCodecs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using Encoder = char *(*)(const BYTE *, DWORD, DWORD *);
using Decoder = BYTE *(*)(const char *, DWORD, DWORD *);

// Copies cb bytes, then frees the buffer, so p must not be used afterwards. The check reads p[cb],
// so a codec has to allocate at least one byte more than it reports and put a NUL there.
std::string Take(void *p, DWORD cb)
{
    std::string s(static_cast<const char *>(p), cb);
    EXPECT_EQ(static_cast<const char *>(p)[cb], 0) << "no NUL after the output";
    std::free(p);
    return s;
}

// cb starts at 99 so that an encoder which leaves the length unset fails even for empty input. The
// helpers below do the same.
std::string B64(const std::string &in, BOOL bBreaks)
{
    DWORD cb = 99;
    char *p = Base64Encode(reinterpret_cast<const BYTE *>(in.data()), static_cast<DWORD>(in.size()), bBreaks, &cb);
    return Take(p, cb);
}

// Passes the input by pointer and explicit length, so it need not end at a NUL. Take then frees
// what the decoder returned.
std::string Decode(Decoder pfn, const std::string &in)
{
    DWORD cb = 99;
    BYTE *p = pfn(in.data(), static_cast<DWORD>(in.size()), &cb);
    return Take(p, cb);
}

std::string Encode(Encoder pfn, const std::string &in)
{
    DWORD cb = 99;
    char *p = pfn(reinterpret_cast<const BYTE *>(in.data()), static_cast<DWORD>(in.size()), &cb);
    return Take(p, cb);
}

// These wrappers fix the extra flag so that the functions fit the Encoder type. FALSE gives body
// text; TRUE gives the Q form, where a blank becomes "_" and line ends are escaped.
char *QpLines(const BYTE *p, DWORD cb, DWORD *pcb) { return QuotedPrintableEncodeLines(p, cb, FALSE, pcb); }
char *QLines(const BYTE *p, DWORD cb, DWORD *pcb) { return QuotedPrintableEncodeLines(p, cb, TRUE, pcb); }
char *Hex(const BYTE *p, DWORD cb, DWORD *pcb) { return HexEncode(p, cb, TRUE, pcb); }

// Serves failure messages only: units of 128 and above become '#', so it must not be used to
// compare results.
std::string Narrow(const CXWideBuffer &w)
{
    std::string s;
    for (int i = 0; i < w.Length(); ++i)
        s += w.Text()[i] < 128 ? static_cast<char>(w.Text()[i]) : '#';
    return s;
}

TEST(MimeCodecs, Base64EncodeLengthsAndBreaks)
{
    EXPECT_EQ(B64("", FALSE), "");
    EXPECT_EQ(B64(std::string(1, '\0'), FALSE), "AA==");
    EXPECT_EQ(B64("ab", FALSE), "YWI=");
    // 54 bytes are 18 groups of three and encode to exactly 72 characters, one full line; 55 bytes
    // spill one byte onto a second line.
    std::string s54(54, 'x'), s55(55, 'x');
    std::string line72 = B64(s54, FALSE);
    ASSERT_EQ(line72.size(), 72u);
    // A full line gets its CR LF even when nothing follows it.
    EXPECT_EQ(B64(s54, TRUE), line72 + "\r\n");
    std::string with55 = B64(s55, TRUE);
    // 72 characters, CR LF and one padded group of 4 make 78, so a short last line gets no break
    // after it. The padding sits at offsets 76 and 77.
    ASSERT_EQ(with55.size(), 78u);
    EXPECT_EQ(with55.substr(0, 74), line72 + "\r\n");
    EXPECT_EQ(with55.substr(76), "==");
}

TEST(MimeCodecs, DecodersOnExactBytes)
{
    struct Case {
        Decoder pfn;
        const char *pszName;
        std::string in, out;
    };
    // Base64 collects groups of four across breaks and skipped bytes. At the end of "QUJDRA" the
    // two spare characters hold 12 bits and give one byte, while the single one in "QUJDR" holds 6
    // and gives none. In "==41" the first "=" has no two hex digits after it and is kept, and
    // reading resumes at the second, giving "=A". The hex decoder keeps CR LF but drops a bare LF,
    // and an odd last digit comes out as itself.
    const Case cases[] = {
        {Base64Decode, "b64 lines", "QUJD\r\nREVG", "ABCDEF"},
        {Base64Decode, "b64 pads", "QQ==", "A"},
        {Base64Decode, "b64 one pad", "QUI=", "AB"},
        {Base64Decode, "b64 group over a break", "QU\r\nJD", "ABC"},
        {Base64Decode, "b64 tab and stray bytes skipped", "QU\tJ*D", "ABC"},
        {Base64Decode, "b64 unpadded end", "QUJDRA", "ABCD"},
        {Base64Decode, "b64 lone char at end", "QUJDR", "ABC"},
        {Base64Decode, "b64 empty", "", ""},
        {QuotedPrintableDecode, "qp soft break", "a=\r\nb", "ab"},
        {QuotedPrintableDecode, "qp soft LF break", "a=\nb", "ab"},
        {QuotedPrintableDecode, "qp escape", "a=3Db", "a=b"},
        {QuotedPrintableDecode, "qp hard CR LF", "a\r\nb", "a\r\nb"},
        {QuotedPrintableDecode, "qp bare LF", "a\nb", "a\nb"},
        {QuotedPrintableDecode, "qp bad digit kept as written", "=4G", "=4G"},
        {QuotedPrintableDecode, "qp no digit kept as written", "ref=od_x", "ref=od_x"},
        {QuotedPrintableDecode, "qp one digit then text", "a=0zb", "a=0zb"},
        {QuotedPrintableDecode, "qp escape after a kept =", "==41", "=A"},
        {QuotedPrintableDecode, "qp lower case", "=e9", "\xe9"},
        {QuotedPrintableDecode, "qp final =", "ab=", "ab="},
        {QuotedPrintableDecode, "qp final =4", "ab=4", "ab=4"},
        {QuotedPrintableDecode, "qp blank kept", "a \r\nb", "a \r\nb"},
        {UrlDecode, "url", "a+b%26", "a b&"},
        {UrlDecode, "url cut", "a%2", "a%2"},
        {HexDecode, "hex", "61FF", "a\xff"},
        {HexDecode, "hex lines", "61\r\n62\n63", "a\r\nbc"},
        {HexDecode, "hex odd", "616", "a6"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Decode(c.pfn, c.in), c.out) << c.pszName;
}

TEST(MimeCodecs, EncodersOnExactBytes)
{
    struct Case {
        Encoder pfn;
        const char *pszName;
        std::string in, out;
    };
    // The plain quoted-printable encoder escapes even blanks and full stops but leaves line ends
    // alone. In the Q form "_" stands for a blank, so a real underscore has to become =5F.
    const Case cases[] = {
        {QuotedPrintableEncode, "qp rule", "a b.", "a=20b=2E"},
        {QuotedPrintableEncode, "qp keeps line ends", "a\r\n=", "a\r\n=3D"},
        {QLines, "q rule", "a b_?", "a_b=5F=3F"},
        {QLines, "q escapes line ends", "\r\n", "=0D=0A"},
        {UrlEncode, "url", "a b&", "a+b%26"},
        {Hex, "hex", "a\xff", "61FF"},
        {QpLines, "qp lines short", "abc", "abc"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Encode(c.pfn, c.in), c.out) << c.pszName;
    EXPECT_EQ(Decode(UrlDecode, Encode(UrlEncode, "a b&")).size(), 4u);
}

TEST(MimeCodecs, QuotedPrintableLinesStayWithin76AndNeverSplitAnEscape)
{
    std::string in;
    // Every seventh byte is 0xE9, which takes three characters, and most multiples of 61 are LF.
    // Bytes 0 to 60 hold nine of the former, so they need 52 + 27 = 79 characters and force a soft
    // break.
    for (int i = 0; i < 600; ++i)
        in += static_cast<char>(i % 7 == 0 ? '\xe9' : (i % 61 == 0 ? '\n' : 'a' + i % 26));
    std::string out = Encode(QpLines, in);
    size_t nStart = 0;
    while (nStart < out.size()) {
        size_t nEnd = out.find('\n', nStart);
        std::string line = out.substr(nStart, nEnd == std::string::npos ? std::string::npos : nEnd - nStart);
        // The CR belongs to the line end, so it is taken off before the length is measured.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        EXPECT_LE(line.size(), 76u) << line;
        // Only the last "=" can be cut by the line end. It must either be the final character, a
        // soft break, or have two digits after it: an escape at offset 73 just fits a line of 76.
        size_t nEq = line.rfind('=');
        if (nEq != std::string::npos) {
            EXPECT_TRUE(nEq + 1 == line.size() || nEq + 3 <= line.size()) << "escape split: " << line;
        }
        if (nEnd == std::string::npos)
            break;
        nStart = nEnd + 1;
    }
    // Decoding must remove the soft breaks and keep the real LFs, which gives the input back byte
    // for byte.
    EXPECT_EQ(Decode(QuotedPrintableDecode, out), in);
}

TEST(MimeCodecs, CharsetNamesAndTextCodePages)
{
    // Names without a match, such as "koi8-r" here, the empty name and "utf-8x", fall back to
    // 1252. The last shows that a known name as a mere prefix is not enough. "iso-8859-1" is also
    // read as 1252.
    const std::pair<const char *, UINT> names[] = {
        {"utf-8", 65001},        {"UNICODE-1-1-UTF-7", 65000}, {"GB2312", 936},   {"windows-1258", 1258},
        {"iso-8859-1", 1252},    {"koi8-r", 1252},             {"", 1252},        {"iso-8859-2", 28592},
        {"windows-1251", 1251},  {"shift_jis", 932},           {"euc-kr", 949},   {"big5", 950},
        {"ISO-8859-15", 28605},  {"utf-8x", 1252},
    };
    for (const auto &n : names)
        EXPECT_EQ(CodePageFromCharsetName(n.first), n.second) << n.first;
    EXPECT_EQ(CodePageFromCharsetName(nullptr), 1252u);
    // 0 means that plain ASCII needs no code page. Otherwise 1252 is chosen if it can hold the
    // text, and UTF-8 if it cannot, as with U+0100.
    EXPECT_EQ(ChooseTextCodePage(u""), 0u);
    EXPECT_EQ(ChooseTextCodePage(u"plain"), 0u);
    EXPECT_EQ(ChooseTextCodePage(u"caf\u00e9"), 1252u);
    EXPECT_EQ(ChooseTextCodePage(u"\u0100"), 65001u);
}

TEST(MimeCodecs, HeaderValuesDecode)
{
    struct Case {
        const char *pszIn;
        std::u16string out;
    };
    // In "Q?=E9t=E9?=" the first "?=" belongs to the text, so the end must be sought after the
    // encoding's own "?". Blanks between two adjacent encoded words vanish, while those next to
    // plain text stay. A word without an end is kept as written. "w6" gives the single byte C3, an
    // unfinished UTF-8 sequence, hence U+FFFD. The backslash in "?\?=" keeps a compiler from
    // reading a trigraph.
    const Case cases[] = {
        {"=?ISO-8859-1?Q?caf=E9?=", u"caf\u00e9"},
        {"=?ISO-8859-1?Q?=E9t=E9?=", u"\u00e9t\u00e9"},
        {"=?iso-8859-1?q?=E9t=E9?=", u"\u00e9t\u00e9"},
        {"=?UTF-8?B?w6k=?=", u"\u00e9"},
        {"a =?ISO-8859-1?Q?b?= =?ISO-8859-1?Q?c?=", u"a bc"},
        {"?= x =?UTF-8?Q?=C3=A9?=", u"?= x \u00e9"},
        {"=?UTF-8?Q?a_b?=\r\n =?UTF-8?Q?c?=", u"a bc"},
        {" folded\r\n\tline", u"folded\tline"},
        {"Doe,\r\n John", u"Doe, John"},
        {"=?koi8-r?Q?=E9?=", u"\u00e9"},
        {"=?UTF-8?Q?no end", u"=?UTF-8?Q?no end"},
        {"=?onlytext?=", u"onlytext"},
        {"=?cs?rest?=", u"rest"},
        {"a =?\?= kept", u"a =?\?= kept"},
        {"Price =?\?= 5 =?UTF-8?Q?=E2=82=AC?=", u"Price =?\?= 5 \u20ac"},
        {"=?windows-1251?B?0g==?=", u"\u0422"},
        {"=?UTF-8?B?w6?=", u"\ufffd"},
    };
    for (const Case &c : cases) {
        CXWideBuffer text;
        DecodeHeaderValue(c.pszIn, -1, text);
        // The empty literal stands in for a null Text(), since building a string from a null
        // pointer is undefined.
        std::u16string got(reinterpret_cast<const char16_t *>(text.Text() ? text.Text() : u""),
                           static_cast<size_t>(text.Length()));
        EXPECT_EQ(got, c.out) << c.pszIn << " gave " << Narrow(text);
    }
}

TEST(MimeCodecs, EncodedWordsStayShortAndWhole)
{
    struct Case {
        const char16_t *pszIn;
        bool bB;
        std::string out;
    };
    const std::string letters(30, 'x');
    const std::u16string textLong = std::u16string(30, u'x') + u"\u0100";
    // ASCII text passes through without encoding. In the long case one word would take only 10 +
    // 30 + 6 + 2 = 48 characters, yet a break is expected after the 30 letters, so words may end
    // well short of 75.
    const Case cases[] = {
        {u"abc", false, "abc"},
        {u"\u00e9", false, "=?ISO-8859-1?Q?=E9?="},
        {u"\u00e9", true, "=?ISO-8859-1?B?6Q==?="},
        {u"\u20ac", false, "=?windows-1252?Q?=80?="},
        {textLong.c_str(), false, "=?UTF-8?Q?" + letters + "?=\r\n\t=?UTF-8?Q?=C4=80?="},
    };
    for (const Case &c : cases) {
        CXAnsiBuffer out;
        if (c.bB)
            EncodeWordB(c.pszIn, -1, out);
        else
            EncodeWordQ(c.pszIn, -1, out);
        EXPECT_EQ(std::string(out.Text()), c.out);
    }
    /* Long texts of wide characters and surrogate pairs: words of at most 75 characters, no
     * CR or LF inside a word, and each word decodes alone to whole characters. */
    std::u16string wide;
    // Every third piece is a surrogate pair, and the others mix two- and three-byte UTF-8
    // characters with "?", "_" and a blank, which the Q form cannot carry literally.
    for (int i = 0; i < 50; ++i)
        wide += (i % 3 == 0) ? std::u16string(u"\U0001F600") : std::u16string(u"\u4e2d\u00e9?_ ");
    for (bool bB : {false, true}) {
        CXAnsiBuffer out;
        (bB ? EncodeWordB : EncodeWordQ)(reinterpret_cast<const WCHAR *>(wide.c_str()), -1, out);
        std::string all = out.Text();
        size_t nStart = 0;
        std::u16string joined;
        for (;;) {
            // Words are separated by exactly CR LF and a tab, hence the step of 3 to the next one.
            // The last word has no separator and runs to the end.
            size_t nSep = all.find("\r\n\t", nStart);
            std::string word = all.substr(nStart, nSep == std::string::npos ? std::string::npos : nSep - nStart);
            EXPECT_LE(word.size(), 75u) << word;
            EXPECT_EQ(word.find_first_of("\r\n"), std::string::npos);
            CXWideBuffer text;
            // Each word is decoded by itself, because joining them first would hide a character
            // whose bytes were split over two words. Such a split would show as U+FFFD in the
            // piece.
            DecodeHeaderValue(word.c_str(), -1, text);
            std::u16string piece(reinterpret_cast<const char16_t *>(text.Text()), static_cast<size_t>(text.Length()));
            EXPECT_EQ(piece.find(u'\ufffd'), std::u16string::npos) << word;
            joined += piece;
            if (nSep == std::string::npos)
                break;
            nStart = nSep + 3;
        }
        // Equality of the whole also catches lost or doubled characters and blanks dropped at the
        // edge of a word, which the checks on single words would miss.
        EXPECT_EQ(joined, wide) << (bB ? "B" : "Q");
    }
}

} // namespace
