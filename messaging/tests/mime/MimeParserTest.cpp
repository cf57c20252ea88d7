/*
 * The MIME reader on small messages: bodies and their line ends, the end marker, the header
 * fields and address splitting, the names attachments get (file names, NONAME, Content-ID,
 * nested messages, delivery reports, "_" for repeats), the conversion question, and the
 * bounds on hostile text (nesting, attachment count), with the raw text unchanged after each.
 */
#include "MimeMessage.h"

#include "MessFixture.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace {

// Builds small raw messages as strings, parses them and compares the outcome as UTF-8. Most tests
// pass through ParseAsReader, which loads the text into the message's own buffer, parses it there
// and checks that the buffer still holds the same bytes; the getters are then read, with address
// and name lists joined by "|" so that one string shows both order and count. Tables hold the
// input beside the expected result, and a new message is used for each row because a second parse
// adds to what the first one left.
std::string Utf8(const WCHAR *p)
{
    std::string out;
    // A null pointer gives an empty string, so a body that was not set compares equal to "".
    for (; p && *p; ++p) {
        char32_t c = *p;
        // A high surrogate followed by a low one makes one character, and the low one is consumed
        // here: D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600 in hex. Looking at p[1] stays
        // inside the text, since at worst it is the NUL. A surrogate without its partner goes on
        // to the three-byte form.
        if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (*++p - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // The lead byte takes the upper bits and the next byte the lower six: E9 gives C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Three parts named alike read as "a.txt|_a.txt|__a.txt"; an empty result stands for no names.
std::string Names(const CXMimeMessage &m)
{
    std::string out;
    for (int i = 0; i < m.AttachmentNameCount(); ++i)
        out += (i ? "|" : "") + Utf8(m.AttachmentNameAt(i));
    return out;
}

// Blanks are left as they are, so the one that Cc entries keep shows up behind the bar.
std::string List(const CXMimeMessage &m, bool bCc)
{
    std::string out;
    int n = bCc ? m.CcCount() : m.ToCount();
    for (int i = 0; i < n; ++i)
        out += (i ? "|" : "") + Utf8(bCc ? m.CcAt(i) : m.ToAt(i));
    return out;
}

// A failed assertion leaves this function only, and the caller goes on. SetRawText must come
// first, as it makes the room the bytes are copied into.
void Load(CXMimeMessage &m, const std::string &raw)
{
    ASSERT_TRUE(m.SetRawText(static_cast<DWORD>(raw.size())));
    if (!raw.empty())
        std::memcpy(m.RawText(), raw.data(), raw.size());
}

/* Parsed as the body reader does, the raw text checked unchanged afterwards. */
void ParseAsReader(CXMimeMessage &m, const std::string &raw, IXMimeConversion *pConversion = nullptr)
{
    Load(m, raw);
    // The first argument is the end marker: text from a line holding a lone dot onward is not part
    // of the message.
    m.Parse("\r\n.\r\n", pConversion, TRUE, 0);
    // Compared by length, because a raw text may hold NULs, as the one with a binary part does.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(m.RawText()), m.RawLength()), raw);
}

// The headers must bring their own line end, so that the CR LF added after them forms the blank
// line without which the part is skipped. The last CR LF belongs to the delimiter that follows,
// and so the body "1" is read back as "1".
std::string Part(const std::string &boundary, const std::string &headers, const std::string &body)
{
    return "--" + boundary + "\r\n" + headers + "\r\n" + body + "\r\n";
}

class MimeParserTest : public MessFixture {};

// Rows are filled by position, so the order of the fields matters. The text and 8-bit bodies
// differ when a part is not UTF-8: "é" from Latin-1 is C3 A9 in the one and E9 in the other.
struct BodyRow {
    const char *pszName;
    std::string raw;
    std::string text;   /* UTF-8 of the text body */
    std::string plain8; /* bytes of the 8-bit body */
    std::string html;
    std::string names;
};

TEST_F(MimeParserTest, BodiesAndNames)
{
    // "pre" and "epilogue" lie outside the delimiters and must turn up in no body. The HTML part
    // is also appended to the text body after a line break, while the 8-bit body keeps the plain
    // part alone.
    const std::string alt = "From: a@x.org\r\nContent-Type: multipart/alternative; boundary=\"B\"\r\n\r\npre\r\n" +
                            Part("B", "Content-Type: text/plain\r\n", "plain") +
                            Part("B", "Content-Type: text/html\r\n", "<b>h</b>") + "--B--\r\nepilogue";
    auto mixed = [](const std::vector<std::pair<std::string, std::string>> &parts) {
        std::string raw = "Content-Type: multipart/mixed; boundary=M\r\n\r\n";
        for (const auto &p : parts)
            raw += Part("M", p.first, p.second);
        return raw + "--M--\r\n";
    };
    const std::string att = "Content-Disposition: attachment; filename=\"a.txt\"\r\n";
    // Generated names carry the count of attachments before them: NoName0 comes first,
    // DeliveryStatus1 after one other. In a name made from a subject, ":" and "/" become "_".
    // Numbered pieces of an extended name are joined by number, not by position, and decoded with
    // the charset of piece 0. A plain name wins over an extended one even when it comes later.
    const BodyRow rows[] = {
        {"no blank line: all text, no header", "From: a@x.org\r\nline", "From: a@x.org\r\nline",
         "", "", ""},
        {"end marker cuts", "Subject: s\r\n\r\nbody\r\n.\r\nafter", "body", "body", "", ""},
        {"alternative", alt, "plain\r\n<b>h</b>", "plain", "<b>h</b>", ""},
        {"same name thrice", mixed({{att, "1"}, {att, "2"}, {att, "3"}}), "", "", "", "a.txt|_a.txt|__a.txt"},
        {"attachment without name", mixed({{"Content-Disposition: attachment\r\n", "x"}}), "", "", "", "NONAME"},
        {"only a Content-ID", mixed({{"Content-ID: <img1@x>\r\n", "x"}}), "", "", "", "img1@x"},
        {"nested message named by its subject",
         mixed({{"Content-Type: message/rfc822\r\n", "Subject: Re: a/b\r\n\r\nhi"}}), "", "", "", "Re_ a_b.eml"},
        {"nested message without subject", mixed({{"Content-Type: message/rfc822\r\n", "From: x\r\n\r\nhi"}}), "",
         "", "", "NoName0.eml"},
        {"delivery report after one attachment",
         mixed({{att, "1"}, {"Content-Type: Message/Delivery-Status\r\n", "Status: 5.0.0"}}), "", "", "",
         "a.txt|DeliveryStatus1.txt"},
        {"name from Content-Type", mixed({{"Content-Type: image/png; name=\"p.png\"\r\n", "x"}}), "", "", "", "p.png"},
        {"encoded file name", mixed({{"Content-Disposition: attachment; filename=\"=?UTF-8?B?w6kucGRm?=\"\r\n", "x"}}),
         "", "", "", "\xc3\xa9.pdf"},
        {"escaped quote and backslash in a quoted name",
         mixed({{"Content-Disposition: attachment; filename=\"q\\\"uo\\\\te.bin\"\r\n", "x"}}), "", "", "",
         "q\"uo\\te.bin"},
        {"extended name, pieces joined in number order",
         mixed({{"Content-Disposition: attachment; filename*1*=%E9.pdf; filename*0*=iso-8859-1'fr'r%E9sum\r\n", "x"}}),
         "", "", "", "r\xc3\xa9sum\xc3\xa9.pdf"},
        {"extended name in the type, plain name first",
         mixed({{"Content-Type: image/png; name*=utf-8''%C3%A9.png\r\n", "x"},
                {"Content-Type: image/png; name*=utf-8''b.png; name=\"a.png\"\r\n", "y"}}),
         "", "", "", "\xc3\xa9.png|a.png"},
        {"extended name after an attachment without name", mixed({{"Content-Disposition: attachment; filename*=''x.bin\r\n", "x"}}),
         "", "", "", "x.bin"},
        {"bare LF text", "Subject: s\r\n\r\na\nb\n", "a\r\nb\r\n", "a\r\nb\r\n", "", ""},
        {"mixed line ends keep CR LF", "Subject: s\r\n\r\na\r\nb\nc", "a\r\nb\r\nc", "a\r\nb\r\nc", "", ""},
        {"base64 UTF-8 text",
         mixed({{"Content-Type: text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: base64\r\n", "w6l0w6k="}}),
         "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", "", ""},
        {"quoted-printable latin-1 text",
         mixed({{"Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n",
                 "caf=E9=\r\n!"}}),
         "caf\xc3\xa9!", "caf\xe9!", "", ""},
        {"part without blank line skipped",
         "Content-Type: multipart/mixed; boundary=M\r\n\r\n--M\r\nContent-Type: text/plain\r\nx\r\n--M--\r\n", "", "",
         "", ""},
        {"no closing delimiter", "Content-Type: multipart/mixed; boundary=M\r\n\r\n--M\r\n\r\nrest", "rest", "rest",
         "", ""},
    };
    for (const BodyRow &row : rows) {
        SCOPED_TRACE(row.pszName);
        CXMimeMessage m;
        ParseAsReader(m, row.raw);
        EXPECT_EQ(Utf8(m.GetTextBody().Text()), row.text);
        // An unset body may give a null pointer, which std::string must not be built from.
        EXPECT_EQ(std::string(m.GetPlainBody8().Text() ? m.GetPlainBody8().Text() : ""), row.plain8);
        EXPECT_EQ(std::string(m.GetHtmlBody().Text() ? m.GetHtmlBody().Text() : ""), row.html);
        EXPECT_EQ(Names(m), row.names);
    }
}

TEST_F(MimeParserTest, HeaderFields)
{
    CXMimeMessage m;
    // The lower-case "to" and its folded second line check that header names ignore case and that
    // a value goes on over a line starting with a blank.
    ParseAsReader(m, "From: =?ISO-8859-1?Q?Andr=E9?= <a@x.org>\r\n"
                     "Return-Path: <r@x.org>\r\n"
                     "to: a@x.org, b@y.org,\r\n c@z.org\r\n"
                     "Cc: a@x.org, b@y.org, c@z.org\r\n"
                     "Subject: Hello\r\n  world \r\n"
                     "Date: Sun, 02 Jan 2000 10:05:09 +0100\r\n"
                     "Message-ID: <abc@x>\r\n"
                     "Keywords: k1\r\n"
                     "Sensitivity: company-confidential\r\n"
                     "Disposition-Notification-To: a@x.org\r\n"
                     "\r\nbody");
    EXPECT_EQ(Utf8(m.GetFrom().Text()), "Andr\xc3\xa9 <a@x.org>");
    // There is no Reply-To header here; the value comes from Return-Path.
    EXPECT_EQ(Utf8(m.GetReplyTo().Text()), "<r@x.org>");
    // The same three addresses lose their blanks in To and keep them in Cc.
    EXPECT_EQ(List(m, false), "a@x.org|b@y.org|c@z.org");
    EXPECT_EQ(List(m, true), "a@x.org| b@y.org| c@z.org");
    EXPECT_EQ(Utf8(m.GetSubject().Text()), "Hello  world "); /* the fold's line break goes, its blanks stay */
    EXPECT_STREQ(m.GetDate().Text(), "Sun, 02 Jan 2000 10:05:09 +0100");
    EXPECT_STREQ(m.m_messageId.Text(), "<abc@x>");
    EXPECT_EQ(Utf8(m.m_keywords.Text()), "k1");
    EXPECT_EQ(m.m_nSensitivity, 3u);
    // Asking for a disposition notification sets its own flag and leaves the return receipt alone.
    EXPECT_EQ(m.m_bDispositionNotification, 1u);
    EXPECT_EQ(m.m_bReturnReceipt, 0u);

    // Importance is 0 for low, 100 for normal and 200 for high. Numbers of 2 and below, -1
    // included, are high, 3 is normal and 5 is low; text after the number is ignored. A word that
    // is not known, or no priority header, gives 100.
    const std::pair<std::string, DWORD> priorities[] = {
        {"X-Priority: 2\r\n", 200},           {"X-Priority: 5\r\n", 0},     {"X-Priority: 1 (Highest)\r\n", 200},
        {"X-Priority: 3\r\n", 100},           {"X-Priority: urgent\r\n", 100}, {"Importance: high\r\n", 200},
        {"X-MSMail-Priority: Low\r\n", 0},    {"Importance: H\xc3\xadgh\r\n", 100}, {"", 100},
        {"X-Priority: -1\r\n", 200},
    };
    for (const auto &p : priorities) {
        CXMimeMessage one;
        ParseAsReader(one, "Subject: s\r\n" + p.first + "\r\nx");
        EXPECT_EQ(one.m_nImportance, p.second) << p.first;
    }

    // Read through Cc, whose kept blanks show exactly where a value was cut. Commas in quotes, in
    // a parenthesised comment or in a route inside "<>" do not split. A group loses its name and
    // its ";", so an empty group such as "undisclosed-recipients:;" leaves no address.
    const std::pair<std::string, std::string> lists[] = {
        {"Doe, John, Roe, Jane, Poe, Edgar", "Doe, John, Roe, Jane, Poe, Edgar"},
        {"Doe; Roe; Poe", "Doe| Roe| Poe"},
        {"\"Doe, John\" <j@x.org>, r@y.org", "\"Doe, John\" <j@x.org>| r@y.org"},
        {"undisclosed-recipients:;", ""},
        {"team: c@x.org, d@x.org;, e@y.org", " c@x.org| d@x.org| e@y.org"},
        {"j@x.org (Doe, John), k@x.org", "j@x.org (Doe, John)| k@x.org"},
        {"<@r.org:j@x.org>, k@x.org", "<@r.org:j@x.org>| k@x.org"},
    };
    for (const auto &l : lists) {
        CXMimeMessage one;
        ParseAsReader(one, "Cc: " + l.first + "\r\n\r\nx");
        EXPECT_EQ(List(one, true), l.second) << l.first;
    }
}

// Agrees to Windows-1252 whenever asked, and counts the questions so that a test can tell whether
// and how often the reader asked.
struct KeepAs1252 : IXMimeConversion {
    BOOL KeepAsWindows1252() override
    {
        ++nAsked;
        return TRUE;
    }
    int nAsked = 0;
};

TEST_F(MimeParserTest, ConversionObjectAndBinaryParts)
{
    // The binary part holds NULs and a CR LF, which would be lost or changed if it were handled as
    // text.
    const std::string raw = "Content-Type: multipart/mixed; boundary=M\r\n\r\n" +
                            Part("M", "Content-Type: text/plain; charset=utf-8\r\n", "\xc3\xa9") +
                            Part("M", "Content-Type: application/octet-stream; name=b.bin\r\n",
                                 std::string("\0\x01\r\n\0", 5)) +
                            "--M--\r\n";
    CXMimeMessage asked;
    KeepAs1252 conversion;
    ParseAsReader(asked, raw, &conversion);
    // Two parts but one question: the binary part does not raise it. The answer changes the 8-bit
    // body to the single byte E9 and leaves the Unicode text as it was.
    EXPECT_EQ(conversion.nAsked, 1);
    EXPECT_EQ(std::string(asked.GetPlainBody8().Text()), "\xe9");
    EXPECT_EQ(Utf8(asked.GetTextBody().Text()), "\xc3\xa9");
    // The text part went into the bodies, so the binary one is the only part counted.
    ASSERT_EQ(asked.PartCount(), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(asked.PartAt(0)->m_pBody), asked.PartAt(0)->m_cbBody),
              std::string("\0\x01\r\n\0", 5));

    // Without the object the 8-bit body keeps the part's own UTF-8 bytes.
    CXMimeMessage plain;
    ParseAsReader(plain, raw);
    EXPECT_EQ(std::string(plain.GetPlainBody8().Text()), "\xc3\xa9");

    /* A single entity is read without the conversion object. */
    CXMimeMessage single;
    KeepAs1252 unused;
    ParseAsReader(single, "Content-Type: text/plain; charset=utf-8\r\n\r\n\xc3\xa9", &unused);
    EXPECT_EQ(unused.nAsked, 0);
    EXPECT_EQ(std::string(single.GetPlainBody8().Text()), "\xc3\xa9");
}

TEST_F(MimeParserTest, HeadersOnlyAndParsingTwice)
{
    const std::string raw = "Subject: s\r\nContent-Type: multipart/mixed; boundary=M\r\n\r\n" +
                            Part("M", "Content-Disposition: attachment; filename=a.txt\r\n", "1") + "--M--\r\n";
    CXMimeMessage m;
    ParseAsReader(m, raw);
    EXPECT_EQ(Names(m), "a.txt");
    // Parsing again adds to the lists, and the name from the first pass counts as taken, hence
    // "_a.txt".
    m.Parse(nullptr, nullptr, FALSE, 0);
    EXPECT_EQ(Names(m), "a.txt|_a.txt");
    // The boundary is kept with its two leading dashes, in the form in which the delimiter stands
    // in the text.
    EXPECT_STREQ(m.m_boundary.Text(), "--M");

    CXMimeMessage h;
    // Loaded without ParseAsReader, which would parse the bodies too. Reading the headers alone
    // fills the subject but makes no parts and no text.
    Load(h, raw);
    EXPECT_EQ(h.ParseHeadersOnly(), TRUE);
    EXPECT_EQ(Utf8(h.GetSubject().Text()), "s");
    EXPECT_EQ(h.PartCount(), 0);
    EXPECT_TRUE(h.GetTextBody().IsEmpty());
}

/* Hostile shapes stay bounded: deep nesting neither overflows the stack nor costs more than
 * 100 levels, repeated names keep 4,096 attachments, and a huge To list ends. */
TEST_F(MimeParserTest, HostileShapesStayBounded)
{
    /* Boundaries that are no prefix of one another ("b1x", "b10x"). */
    std::string deep = "Content-Type: multipart/mixed; boundary=b0x\r\n\r\n";
    // Each pass writes the delimiter of the level above and declares the next boundary, and no
    // level is closed. If "b1" were a boundary, its delimiter would also match the start of
    // "--b10".
    for (int i = 1; i <= 10000; ++i)
        deep += "--b" + std::to_string(i - 1) + "x\r\nContent-Type: multipart/mixed; boundary=b" + std::to_string(i) +
                "x\r\n\r\n";
    deep += "--b10000x\r\n\r\ndeepest\r\n";
    std::string level99 = "Content-Type: multipart/mixed; boundary=c0x\r\n\r\n";
    // Boundaries c0x to c99x make 100 nested multiparts, the deepest nesting still read; its text
    // has no closing delimiter.
    for (int i = 1; i < 100; ++i)
        level99 += "--c" + std::to_string(i - 1) + "x\r\nContent-Type: multipart/mixed; boundary=c" +
                   std::to_string(i) + "x\r\n\r\n";
    level99 += "--c99x\r\n\r\nlevel100";

    std::string many = "Content-Type: multipart/mixed; boundary=M\r\n\r\n";
    for (int i = 0; i < 50000; ++i)
        many += "--M\r\nContent-Disposition: attachment; filename=\"a.txt\"\r\n\r\nx\r\n";
    many += "--M--\r\n";

    std::string to = "To: ";
    for (int i = 0; i < 200000; ++i)
        to += (i ? ", u" : "u") + std::to_string(i) + "@x.org";
    to += "\r\n\r\nx";

    /* Processor time: a loaded machine stretches the wall clock, not the work. */
    timespec start{}, end{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
    CXMimeMessage m1;
    ParseAsReader(m1, deep);
    // The innermost text lies far below the bound and is left out without an error.
    EXPECT_EQ(Utf8(m1.GetTextBody().Text()), "");
    CXMimeMessage m2;
    ParseAsReader(m2, level99);
    EXPECT_EQ(Utf8(m2.GetTextBody().Text()), "level100");
    CXMimeMessage m3;
    ParseAsReader(m3, many);
    // Names and parts stop at the same number, so no name is left without its part.
    EXPECT_EQ(m3.AttachmentNameCount(), 4096);
    EXPECT_EQ(m3.PartCount(), 4096);
    // Each repeat gets one more "_", so the last name kept has 4,095 of them. Together the names
    // hold 4096 * 4095 / 2 = 8,386,560 underscores, a sum that grows with the square of the count
    // and would be far larger for 50,000.
    EXPECT_EQ(Utf8(m3.AttachmentNameAt(4095)), std::string(4095, '_') + "a.txt");
    CXMimeMessage m4;
    ParseAsReader(m4, to);
    // The address list has no such bound: 200,000 addresses are all kept, in order.
    EXPECT_EQ(m4.ToCount(), 200000);
    EXPECT_EQ(Utf8(m4.ToAt(199999)), "u199999@x.org");
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
    // The nanosecond difference may be negative, and the sum is still right: from 1.9 s to 3.1 s
    // gives 2 - 0.8 = 1.2. The limit covers the four parses together, with their loading and
    // comparing.
    EXPECT_LT(double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9, 30.0);
}

} // namespace
