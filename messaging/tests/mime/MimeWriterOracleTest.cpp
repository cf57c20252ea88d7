/*
 * The MIME writer against Python's email package: composed messages (text, HTML, inline
 * pictures, attachments, texts outside ASCII with and without encoded words) are read by
 * Python with the structure we built, every leaf and header equal to its input, no
 * quoted-printable line over 76 characters and no defect; our own reader reads them back whole.
 */
#include "FuzzStringAllocator.h"
#include "MimeDump.h"
#include "PythonOracle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The test reads the output by position: the structure line, Subject, From and To, one leaf line
// per part that is not a container, then qpmax and defects, so a change of order here must be made
// there too. Headers and payloads are printed as hex, so no tab or line end inside them can split
// a line. Headers come from _headers as they stand, since 8-bit bytes kept there as surrogates
// turn back into the same bytes through surrogateescape. The name raw is first the file's bytes
// and then a function, so the parse must stay above the def.
const char kReadBack[] = R"PY(
import sys, email, email.policy, email.header
raw = open(sys.argv[1], 'rb').read()
msg = email.message_from_bytes(raw, policy=email.policy.compat32)
def text(v):
    if '=?' not in (v or ''):
        return v or ''  # 8-bit header bytes as they stand
    return str(email.header.make_header(email.header.decode_header(v)))
def shape(m):
    if m.is_multipart():
        return m.get_content_type() + '(' + ','.join(shape(p) for p in m.get_payload()) + ')'
    return m.get_content_type()
def raw(name):
    return next((v for k, v in msg._headers if k.lower() == name.lower()), '')
out = ['structure\t' + shape(msg)] + ['%s\t%s' % (h.lower(), text(raw(h)).encode('utf-8', 'surrogateescape').hex())
                                     for h in ('Subject', 'From', 'To')]
qp = 0
for part in msg.walk():
    if part.is_multipart():
        continue
    if (part['Content-Transfer-Encoding'] or '').lower() == 'quoted-printable':
        qp = max([qp] + [len(l) for l in part.get_payload().split('\r\n')])
    name = part.get_filename()
    out.append('leaf\t%s\t%s\t%s\t%s' % (part.get_content_type(), text(name) if name else '-',
               (part['Content-ID'] or '-'), (part.get_payload(decode=True) or b'').hex()))
out.append('qpmax\t%d' % qp)
out.append('defects\t%d' % sum(len(p.defects) for p in msg.walk()))
print('\n'.join(out))
)PY";

// Lower-case digits, as Python's bytes.hex() prints them, so that the two sides compare as plain
// strings.
std::string Hex(const std::string &bytes)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    // Taken as unsigned, a byte above 0x7f shifts to an index from 0 to 15: 0xe9 gives 14 and 9,
    // so "e9". A signed char would give a negative index.
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

struct Attachment {
    const char16_t *pszName;
    // A std::string with its own length, because the bytes may hold NULs.
    std::string data;
    const char *pszType; /* content type text, or empty */
    // Empty for none, which the script prints as "-".
    const char *pszCid;
};

// One message and what Python must say of it. The leaves stand in the order of Python's walk(),
// depth first, which is also the order in which they are written in the structure text.
struct Row {
    const char *pszName;
    const char16_t *pszText;
    // Null for no HTML; the check of the HTML read back is then left out.
    const char *pszHtml;
    std::vector<Attachment> attachments;
    // Passed to FinishHeaders; it also chooses the subject, and whether From is expected as UTF-8
    // decoded from encoded words or as the bare Latin-1 byte.
    BOOL bEncode;
    std::string structure;
    std::vector<std::string> leaves; /* type \t name \t Content-ID \t payload hex */
};

class MimeWriterOracle : public ::testing::Test {
protected:
    // The messages are locals of the test body, so they are gone before the fixture and the
    // allocator it holds.
    void SetUp() override { SetStringAllocator(&m_allocator); }
    kpfuzz::HeapAllocator m_allocator;
};

TEST_F(MimeWriterOracle, PythonReadsWhatWeCompose)
{
    const std::string longLatin(300, 'x');
    // The length is given because the first byte is NUL: without it the string would be empty.
    const std::string binary("\0\x01\x02\xff\r\n\0", 7);
    // The cid:logo reference makes logo.gif an inline picture, expected in multipart/related
    // beside the text and not among the files in multipart/mixed.
    const std::string html = "<p>caf\xe9 <img src=\"cid:logo\"></p>";
    // One line of 310 bytes, with an "=" and an 8-bit byte that quoted-printable must escape, so
    // the 76-character bound is tried on text that has to be broken.
    const std::string longHtml = "<p>" + std::string(200, 'a') + "=\xe9 " + std::string(100, 'b') + "</p>";
    // Rows borrow the c_str() of html and longHtml, so those strings must outlive them. An
    // attachment is expected under its bare name: C:\pics\logo.gif is read back as logo.gif.
    const Row rows[] = {
        {"ascii text", u"Hello\r\nworld", nullptr, {}, FALSE, "text/plain", {"text/plain\t-\t-\t" + Hex("Hello\r\nworld")}},
        {"latin text, encoded words", u"caf\u00e9", nullptr, {}, TRUE, "text/plain",
         {"text/plain\t-\t-\t" + Hex("caf\xe9")}},
        {"utf-8 text", u"\u0100\u4e2d", nullptr, {}, TRUE, "text/plain",
         {"text/plain\t-\t-\t" + Hex("\xc4\x80\xe4\xb8\xad")}},
        {"html only, long lines", u"", longHtml.c_str(), {}, TRUE, "text/html", {"text/html\t-\t-\t" + Hex(longHtml)}},
        {"text and html", u"plain", "<b>bold</b>", {}, TRUE, "multipart/alternative(text/plain,text/html)",
         {"text/plain\t-\t-\t" + Hex("plain"), "text/html\t-\t-\t" + Hex("<b>bold</b>")}},
        {"inline picture and attachments",
         u"see",
         html.c_str(),
         {{u"C:\\pics\\logo.gif", "GIF89a", "", "logo"},
          {u"report", binary, "", ""},
          {u"r\u00e9sum\u00e9.txt", longLatin, "", ""},
          {u"sig.p7s", "sig", "application/pkcs7-signature", ""}},
         TRUE,
         "multipart/mixed(multipart/related(multipart/alternative(text/plain,text/html),image/gif),"
         "application/octet-stream,text/plain,application/pkcs7-signature)",
         {"text/plain\t-\t-\t" + Hex("see"), "text/html\t-\t-\t" + Hex(html),
          "image/gif\tlogo.gif\t<logo>\t" + Hex("GIF89a"), "application/octet-stream\treport\t-\t" + Hex(binary),
          "text/plain\tr\xc3\xa9sum\xc3\xa9.txt\t-\t" + Hex(longLatin),
          "application/pkcs7-signature\tsig.p7s\t-\t" + Hex("sig")}},
        {"attachment only", u"", nullptr, {{u"a.bin", binary, "", ""}}, FALSE,
         "multipart/mixed(text/plain,application/octet-stream)",
         {"text/plain\t-\t-\t", "application/octet-stream\ta.bin\t-\t" + Hex(binary)}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.pszName);
        CXMimeMessage m;
        ASSERT_TRUE(m.NewMessage());
        m.SetFrom(u"Andr\u00e9 Lee <a@x.org>");
        // The comma inside the quotes must not be taken for a separator; the two recipients are
        // expected joined by ", " in one header.
        m.AddTo(u"\"Doe, John\" <j@x.org>");
        m.AddTo(u"b@y.org");
        // Latin and Chinese letters together fit no single-byte Latin charset, so this subject
        // needs encoded words in one that holds both.
        m.SetSubject(row.bEncode ? u"R\u00e9sum\u00e9 \u4e2d\u6587 of the week" : u"Plain subject");
        m.SetTextBody(reinterpret_cast<const WCHAR *>(row.pszText));
        m.ComposeAlternative(row.pszHtml);
        for (const Attachment &a : row.attachments)
            ASSERT_TRUE(m.AddAttachment(reinterpret_cast<const BYTE *>(a.data.data()), static_cast<DWORD>(a.data.size()),
                                        a.pszName, a.pszType, nullptr, a.pszCid));
        m.FinishHeaders(row.bEncode);
        std::string text;
        m.WriteTo(text, nullptr);
        // The size the message reports must be the number of bytes it really writes.
        EXPECT_EQ(m.TotalSize(), text.size());

        std::string output;
        ASSERT_TRUE(kptest::RunPython(kReadBack, text, output)) << output;
        std::vector<std::string> lines;
        // The output ends in a line feed, after which at equals the size and the loop stops, so no
        // empty last line is added. Without a final line feed, end is npos and the rest is taken
        // as the last line.
        for (size_t at = 0; at < output.size();) {
            size_t end = output.find('\n', at);
            lines.push_back(output.substr(at, end - at));
            at = end == std::string::npos ? output.size() : end + 1;
        }
        std::vector<std::string> expected = {
            "structure\t" + row.structure,
            "subject\t" + Hex(row.bEncode ? "R\xc3\xa9sum\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 of the week" : "Plain subject"),
            "from\t" + Hex(row.bEncode ? "Andr\xc3\xa9 Lee <a@x.org>" : "Andr\xe9 Lee <a@x.org>"),
            "to\t" + Hex("\"Doe, John\" <j@x.org>, b@y.org"),
        };
        for (const std::string &leaf : row.leaves)
            expected.push_back("leaf\t" + leaf);
        // The two extra lines are qpmax and defects, read by index below; a row with one leaf
        // needs 4 + 1 + 2 = 7 lines.
        ASSERT_GE(lines.size(), expected.size() + 2) << output;
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(lines[i], expected[i]);
        // Six characters are skipped, "qpmax" and its tab. The figure is 0 when no part is
        // quoted-printable.
        int nQp = std::stoi(lines[expected.size()].substr(6));
        EXPECT_LE(nQp, 76);
        EXPECT_EQ(lines[expected.size() + 1], "defects\t0");

        /* Our reader reads it back whole: every attachment with its bytes. */
        CXMimeMessage back;
        ASSERT_TRUE(back.SetRawText(static_cast<DWORD>(text.size())));
        std::memcpy(back.RawText(), text.data(), text.size());
        back.Parse(nullptr, nullptr, FALSE, 0);
        // After a parse the text and HTML bodies are not counted as parts, but the inline picture
        // is: the row with four files gives 4, a text-only row 0.
        ASSERT_EQ(back.PartCount(), static_cast<int>(row.attachments.size()));
        // Bodies are compared by pointer and length, since binary begins and ends with NUL.
        for (size_t i = 0; i < row.attachments.size(); ++i)
            EXPECT_EQ(std::string(reinterpret_cast<char *>(back.PartAt(static_cast<int>(i))->m_pBody),
                                  back.PartAt(static_cast<int>(i))->m_cbBody),
                      row.attachments[i].data);
        if (row.pszHtml) {
            EXPECT_STREQ(back.GetHtmlBody().Text(), row.pszHtml);
        }
    }
}

/* An attached message must go as its own lines (RFC 2046, 5.2.1: no base64 or quoted-printable
 * for a message type), or readers take its base64 lines for the nested message's headers; one whose
 * bytes cannot stand as mail lines goes base64 under a type that allows it. */
TEST_F(MimeWriterOracle, AnAttachedMessageIsWrittenAsItsOwnLines)
{
    // Payload 1 is the attachment, after the text body. Python parses a message/rfc822 part into a
    // nested message, so its subject and body are shown instead of raw bytes, and walk() counts
    // its defects too.
    const char kShow[] = R"PY(
import sys, email, email.policy
raw = open(sys.argv[1], 'rb').read()
msg = email.message_from_bytes(raw, policy=email.policy.compat32)
part = msg.get_payload()[1]
print(part.get_content_type(), (part['Content-Transfer-Encoding'] or '').strip(), part.get_filename())
if part.get_content_type() == 'message/rfc822':
    inner = part.get_payload(0)
    print(inner['Subject'], inner.get_payload(decode=True).hex())
else:
    print(part.get_payload(decode=True).hex())
print(sum(len(p.defects) for p in msg.walk()))
)PY";
    const std::string ascii = "From: a@x.org\r\nSubject: inner\r\n\r\nhello\r\n";
    // The one 8-bit byte is what turns the expected label from 7bit into 8bit.
    const std::string latin = "From: a@x.org\r\nSubject: inner\r\n\r\ncaf\xe9\r\n";
    const std::string bareLf = "From: a@x.org\nSubject: inner\n\nhello\n";
    // In SMTP a line holding only a dot ends the message, so these bytes cannot go as they are.
    const std::string dotLine = "Subject: inner\r\n\r\nend\r\n.\r\nafter\r\n";
    const std::string longLine = "Subject: inner\r\n\r\n" + std::string(1200, 'x') + "\r\n";
    // 14 bytes of header, 4 for two line ends, 3 for a, NUL and b, and 2 for the last line end
    // make 23.
    const std::string nul("Subject: inner\r\n\r\na\0b\r\n", 23);
    // The type is recognised whatever its case or leading blank, as the second row shows. The last
    // row sends the same bytes as the first under another type, so the type alone accounts for the
    // difference.
    struct Case {
        const char *pszWhat;
        std::string data;
        const char *pszType;
        std::string expected; /* Python's three lines */
    } cases[] = {
        {"ascii lines", ascii, "message/rfc822", "message/rfc822 7bit fwd.eml\ninner " + Hex("hello\r\n") + "\n0\n"},
        {"8-bit lines, type in capitals", latin, " Message/RFC822",
         "message/rfc822 8bit fwd.eml\ninner " + Hex("caf\xe9\r\n") + "\n0\n"},
        {"bare line feeds", bareLf, "message/rfc822", "application/octet-stream base64 fwd.eml\n" + Hex(bareLf) + "\n0\n"},
        {"a line that is only a dot", dotLine, "message/rfc822",
         "application/octet-stream base64 fwd.eml\n" + Hex(dotLine) + "\n0\n"},
        {"a line past 998 bytes", longLine, "message/partial",
         "application/octet-stream base64 fwd.eml\n" + Hex(longLine) + "\n0\n"},
        {"a NUL", nul, "message/rfc822", "application/octet-stream base64 fwd.eml\n" + Hex(nul) + "\n0\n"},
        {"another type keeps base64", ascii, "application/x-thing",
         "application/x-thing base64 fwd.eml\n" + Hex(ascii) + "\n0\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszWhat);
        CXMimeMessage m;
        ASSERT_TRUE(m.NewMessage());
        m.SetFrom(u"a@x.org");
        m.SetSubject(u"fwd");
        // This body puts the attachment at index 1, where the script looks for it.
        m.SetTextBody(u"see attached");
        ASSERT_TRUE(m.AddAttachment(reinterpret_cast<const BYTE *>(c.data.data()), static_cast<DWORD>(c.data.size()),
                                    u"fwd.eml", c.pszType, nullptr, ""));
        m.FinishHeaders(FALSE);
        std::string text;
        m.WriteTo(text, nullptr);
        std::string output;
        ASSERT_TRUE(kptest::RunPython(kShow, text, output)) << output;
        // Compared whole, with the line feed print adds at the end, so an additional defect or
        // line fails too.
        EXPECT_EQ(output, c.expected) << text;
        /* Our reader reads the attachment back byte for byte. */
        CXMimeMessage back;
        ASSERT_TRUE(back.SetRawText(static_cast<DWORD>(text.size())));
        std::memcpy(back.RawText(), text.data(), text.size());
        back.Parse(nullptr, nullptr, FALSE, 0);
        // Our reader leaves an attached message as a single part and does not open it, so its body
        // must be the bytes given, whichever encoding was chosen.
        ASSERT_EQ(back.PartCount(), 1);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(back.PartAt(0)->m_pBody), back.PartAt(0)->m_cbBody), c.data);
    }
}

} // namespace
