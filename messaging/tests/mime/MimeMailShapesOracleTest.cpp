/*
 * Mail shapes that must read alike here and in Python's email package, under both of its
 * policies (default and compat32): what our writer writes reads back whole in both readers,
 * and what other writers write (Python's own generator, or the forms such mail carries) reads
 * here as Python reads it.
 *
 * Each row is one message: composed through the writer (the truth is then what was put in),
 * or raw text (the truth is Python's reading, the same under both policies).  Python prints
 * its view of the message (subject, To addresses, every leaf with its type, charset, file name,
 * decoded bytes and text, the defects it found, the longest line) and parses each of our To
 * addresses with email.utils.parseaddr; the test holds Python's view and ours to the truth.
 *
 * The shapes: a line that is only "." in a body (the store's end marker), folded header values
 * (the blank after a fold is kept), quoted names with escaped quotes, names in the extended
 * (percent-encoded, continued) parameter form, address groups and comments, names holding
 * quotes written and read back, the separator before a name parameter after a charset, bodies
 * holding Windows-1252's own characters, and header lines that would pass 998 bytes.
 */
#include "FuzzStringAllocator.h"
#include "MimeDump.h"
#include "PythonOracle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char kView[] = R"PY(
import sys, json, re, email, email.policy, email.header, email.utils
data = json.load(open(sys.argv[1]))
raw = bytes.fromhex(data['raw'])
def hx(s):
    return (s if isinstance(s, bytes) else s.encode('utf-8', 'surrogatepass')).hex()
def loose(f, *a):
    # Debian's strict address parsing refuses a comma inside a comment; the loose form is the
    # one that reads them (older Pythons have no such switch)
    try:
        return f(*a, strict=False)
    except TypeError:
        return f(*a)
def unfold(v):
    # compat32 hands values back as written: unfolding takes the line breaks out (RFC 5322)
    return re.sub(r'\r?\n(?=[ \t])', '', v)
def words(v):
    v = unfold(v)
    return str(email.header.make_header(email.header.decode_header(v))) if '=?' in v else v
out = []
for name, pol in (('default', email.policy.default), ('compat32', email.policy.compat32)):
    msg = email.message_from_bytes(raw, policy=pol)
    subject = msg['Subject']
    out.append('%s\tsubject\t%s' % (name, hx('' if subject is None else
                                              str(subject) if name == 'default' else words(str(subject)))))
    if name == 'default':
        to = [(a.display_name, a.addr_spec) for a in (msg['To'].addresses if msg['To'] is not None else ())]
    else:
        to = [p for p in loose(email.utils.getaddresses, [unfold(v) for v in msg.get_all('To', [])]) if p != ('', '')]
    for n, a in to:
        out.append('%s\tto\t%s\t%s' % (name, hx(n), hx(a)))
    for part in msg.walk():
        if part.is_multipart():
            continue
        fn = part.get_filename()
        if fn is not None and name == 'compat32':
            fn = words(fn)
        payload = part.get_payload(decode=True) or b''
        charset = part.get_content_charset()
        text = '-'
        if part.get_content_maintype() == 'text':
            text = hx(part.get_content() if name == 'default' else payload.decode(charset or 'ascii', 'replace'))
        out.append('%s\tleaf\t%s\t%s\t%s\t%s\t%s' % (name, part.get_content_type(), charset or '-',
                                                    '-' if fn is None else hx(fn), payload.hex(), text))
    out.append('%s\tdefects\t%d' % (name, sum(len(p.defects) for p in msg.walk())))
for a in data['ours']:
    n, s = loose(email.utils.parseaddr, a)
    out.append('ours\tto\t%s\t%s' % (hx(n), hx(s)))
out.append('maxline\t%d' % max(len(l) for l in raw.split(b'\r\n')))
print('\n'.join(out))
)PY";

std::string Hex(const std::string &bytes)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

std::string JsonString(const std::string &utf8)
{
    std::string out = "\"";
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c < 0x20) {
            char sz[8];
            std::snprintf(sz, sizeof sz, "\\u%04x", c);
            out += sz;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

/* One message as a reader sees it: the fields that the rows compare. */
struct View {
    std::string subject;
    std::vector<std::string> to; /* name \t address, both hex */
    std::vector<std::string> attachments; /* name \t bytes, both hex */
    std::vector<std::string> texts; /* text leaves' UTF-8, hex */
    std::vector<std::string> charsets; /* every leaf's charset parameter, "-" when none */
    int nDefects = 0;
};

struct Oracle {
    View python[2]; /* default, compat32 */
    View ours;
    size_t nMaxLine = 0;
    std::string output; /* Python's, for the failure messages */
};

/* Reads the message as the body reader does, and asks Python for its two views and for its
 * parsing of our addresses. */
Oracle Read(const std::string &raw)
{
    Oracle o;
    CXMimeMessage m;
    EXPECT_TRUE(m.SetRawText(static_cast<DWORD>(raw.size())));
    std::memcpy(m.RawText(), raw.data(), raw.size());
    m.Parse("\r\n.\r\n", nullptr, TRUE, 0);
    o.ours.subject = Hex(kpmime::Utf8Of(m.GetSubject().Text()));
    std::string ours = "[";
    for (int i = 0; i < m.ToCount(); ++i)
        ours += (i ? "," : "") + JsonString(kpmime::Utf8Of(m.ToAt(i)));
    ours += "]";
    for (int i = 0; i < m.AttachmentNameCount(); ++i) {
        const CXMimePart *p = m.PartAt(i);
        o.ours.attachments.push_back(Hex(kpmime::Utf8Of(m.AttachmentNameAt(i))) + "\t" +
                                     Hex(std::string(reinterpret_cast<const char *>(p->m_pBody), p->m_cbBody)));
    }
    o.ours.texts.push_back(Hex(kpmime::Utf8Of(m.GetTextBody().Text())));

    std::string output;
    EXPECT_TRUE(kptest::RunPython(kView, "{\"raw\": \"" + Hex(raw) + "\", \"ours\": " + ours + "}", output))
        << output;
    for (const std::string &line : Lines(output)) {
        std::vector<std::string> f;
        for (size_t at = 0;;) {
            size_t tab = line.find('\t', at);
            f.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
            if (tab == std::string::npos)
                break;
            at = tab + 1;
        }
        if (f.size() < 2)
            continue;
        if (f[0] == "maxline") {
            o.nMaxLine = std::stoul(f[1]);
            continue;
        }
        View &v = f[0] == "ours" ? o.ours : o.python[f[0] == "default" ? 0 : 1];
        if (f[1] == "subject")
            v.subject = f[2];
        else if (f[1] == "to")
            v.to.push_back(f[2] + "\t" + f[3]);
        else if (f[1] == "defects")
            v.nDefects = std::stoi(f[2]);
        else if (f[1] == "leaf") {
            v.charsets.push_back(f[3]);
            if (f[4] != "-")
                v.attachments.push_back(f[4] + "\t" + f[5]);
            else if (f[2] == "text/plain")
                v.texts.push_back(f[6]);
        }
    }
    o.output = output;
    return o;
}

const char *const kPolicy[2] = {"default", "compat32"};

class MimeMailShapesOracle : public ::testing::Test {
protected:
    void SetUp() override { SetStringAllocator(&m_allocator); }
    kpfuzz::HeapAllocator m_allocator;
};

/* ---- Written here -------------------------------------------------------------------------- */

struct Attached {
    std::u16string name;
    std::string data;
};

struct WrittenRow {
    const char *pszName;
    std::u16string subject;
    std::u16string text;
    const char *pszHtml;
    std::vector<Attached> attachments;
    std::vector<std::u16string> to;
    BOOL bEncode;
    std::vector<std::string> charsets; /* each leaf's charset as Python reads it; empty: not checked */
};

std::string WriteMessage(const WrittenRow &row)
{
    CXMimeMessage m;
    EXPECT_TRUE(m.NewMessage());
    m.SetFrom(u"a@x.org");
    for (const std::u16string &to : row.to)
        m.AddTo(reinterpret_cast<const WCHAR *>(to.c_str()));
    m.SetSubject(reinterpret_cast<const WCHAR *>(row.subject.c_str()));
    m.SetTextBody(reinterpret_cast<const WCHAR *>(row.text.c_str()));
    m.ComposeAlternative(row.pszHtml);
    for (const Attached &a : row.attachments)
        EXPECT_TRUE(m.AddAttachment(reinterpret_cast<const BYTE *>(a.data.data()), static_cast<DWORD>(a.data.size()),
                                    reinterpret_cast<const WCHAR *>(a.name.c_str()), "", nullptr, nullptr));
    m.FinishHeaders(row.bEncode);
    std::string text;
    m.WriteTo(text, nullptr);
    EXPECT_EQ(m.TotalSize(), text.size());
    return text;
}

std::string Utf8(const std::u16string &s) { return kpmime::Utf8Of(reinterpret_cast<const WCHAR *>(s.c_str())); }

void CheckWritten(const WrittenRow &row)
{
    SCOPED_TRACE(row.pszName);
    const std::string raw = WriteMessage(row);
    Oracle o = Read(raw);
    /* The truth: what was written. */
    View truth;
    truth.subject = Hex(Utf8(row.subject));
    for (const Attached &a : row.attachments)
        truth.attachments.push_back(Hex(Utf8(a.name)) + "\t" + Hex(a.data));
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE(kPolicy[p]);
        const View &v = o.python[p];
        EXPECT_EQ(v.subject, truth.subject);
        EXPECT_EQ(v.attachments, truth.attachments);
        ASSERT_FALSE(v.texts.empty());
        EXPECT_EQ(v.texts.front(), Hex(Utf8(row.text)));
        EXPECT_EQ(v.nDefects, 0);
        if (!row.charsets.empty()) {
            EXPECT_EQ(v.charsets, row.charsets);
        }
        std::vector<std::string> names;
        for (const std::string &a : v.to)
            names.push_back(a.substr(a.find('\t') + 1));
        std::vector<std::string> expected;
        for (const std::u16string &a : row.to)
            expected.push_back(Hex(Utf8(a)));
        EXPECT_EQ(names, expected);
    }
    /* Our reader reads it back whole. */
    EXPECT_EQ(o.ours.subject, truth.subject);
    EXPECT_EQ(o.ours.attachments, truth.attachments);
    std::string text = Utf8(row.text);
    bool bAsciiHtml = true;
    for (const char *p = row.pszHtml; p && *p; ++p)
        bAsciiHtml = bAsciiHtml && static_cast<unsigned char>(*p) < 0x80;
    if (row.pszHtml)
        text += "\r\n" + std::string(row.pszHtml);
    if (bAsciiHtml) {
        EXPECT_EQ(o.ours.texts.front(), Hex(text));
    }
    EXPECT_LE(o.nMaxLine, 998u);
}

const std::string kBinary("\0\x01.\r\n.\r\n\xff", 9);

/* A line that is only "." in a text or HTML body goes quoted-printable: read whole here (where
 * CR LF "." CR LF ends the store's text) and in Python. */
TEST_F(MimeMailShapesOracle, DotLinesReadBackWhole)
{
    const WrittenRow rows[] = {
        {"text with a dot line", u"s", u"first\r\n.\r\nsecond", nullptr, {{u"a.bin", kBinary}}, {u"b@y.org"}, FALSE, {}},
        {"text starting and ending with dot lines", u"s", u".\r\nmiddle\r\n.", nullptr, {{u"a.bin", "x"}}, {}, TRUE, {}},
        {"latin text with a dot line", u"s", u"caf\u00e9\r\n.\r\n", nullptr, {}, {}, TRUE, {}},
        {"html with a dot line", u"s", u"plain", "<p>a</p>\r\n.\r\n<p>b</p>", {{u"a.bin", kBinary}}, {}, TRUE, {}},
        {"text with a dot line beside html", u"s", u"x\r\n.\r\ny", "<b>h</b>", {{u"a.bin", "x"}}, {}, TRUE, {}},
    };
    for (const WrittenRow &row : rows)
        CheckWritten(row);
}

/* Attachment names holding '"' and '\' come back whole: as escapes inside an encoded word. */
TEST_F(MimeMailShapesOracle, NamesWithQuotesReadBackWhole)
{
    const WrittenRow rows[] = {
        {"latin name with quotes and a semicolon", u"s", u"t", nullptr, {{u"Zo\u00eb \"q\";x.bin", "1"}}, {}, TRUE, {}},
        {"ascii name with a quote", u"s", u"t", nullptr, {{u"quote\"name.bin", "2"}}, {}, FALSE, {}},
        {"utf-8 name with quotes", u"s", u"t", nullptr, {{u"\u4e2d \"x\".bin", "3"}, {u"plain.bin", "4"}}, {}, TRUE, {}},
    };
    for (const WrittenRow &row : rows)
        CheckWritten(row);
}

/* A name parameter after a charset is a parameter of its own: "iso-8859-1", not the charset
 * with the name glued to it, and no defect. */
TEST_F(MimeMailShapesOracle, NameAfterCharsetIsAParameter)
{
    const WrittenRow rows[] = {
        {"text and html attachments", u"s", u"t", nullptr, {{u"notes.txt", "plain notes"}, {u"page.htm", "<p>x</p>"}},
         {}, FALSE, {"iso-8859-1", "iso-8859-1", "iso-8859-1"}},
    };
    for (const WrittenRow &row : rows)
        CheckWritten(row);
}

/* A body holding Windows-1252's own characters (0x80-0x9F) is labelled windows-1252; Latin-1
 * text without them keeps its label. */
TEST_F(MimeMailShapesOracle, Windows1252BodiesSayWindows1252)
{
    const WrittenRow rows[] = {
        {"euro, curly quotes, dash", u"s", u"\u20ac 5 \u201cquoted\u201d \u2013 caf\u00e9", nullptr, {}, {}, FALSE,
         {"windows-1252"}},
        {"html with a euro", u"s", u"t", "<p>\x80 5</p>", {}, {}, TRUE, {"iso-8859-1", "windows-1252"}},
        {"latin-1 only", u"s", u"caf\u00e9", nullptr, {}, {}, FALSE, {"iso-8859-1"}},
    };
    for (const WrittenRow &row : rows)
        CheckWritten(row);
}

/* Header values that would make a line longer than 998 bytes are folded at blanks. */
TEST_F(MimeMailShapesOracle, LongHeaderLinesAreFolded)
{
    std::u16string words;
    for (int i = 0; i < 240; ++i)
        words += u"word ";
    words += u"end";
    std::u16string latin;
    for (int i = 0; i < 150; ++i)
        latin += u"caf\u00e9 cr\u00e8me ";
    std::vector<std::u16string> many;
    for (int i = 0; i < 120; ++i)
        many.push_back(u"user" + std::u16string(1, char16_t(u'a' + i % 26)) + std::u16string(1, char16_t(u'a' + i / 26)) +
                       u"@example.org");
    const WrittenRow rows[] = {
        {"ascii subject of 1,200 characters", words, u"t", nullptr, {}, {}, FALSE, {}},
        {"the same with encoded words asked", words, u"t", nullptr, {}, {}, TRUE, {}},
        {"latin subject without encoding", latin, u"t", nullptr, {}, {}, FALSE, {}},
        {"120 To addresses", u"s", u"t", nullptr, {}, many, TRUE, {}},
    };
    for (const WrittenRow &row : rows) {
        if (row.subject == latin) {
            /* 8-bit header bytes: Python's default policy reads them as undecodable; held to our
             * reader and to the line limit only. */
            const std::string raw = WriteMessage(row);
            Oracle o = Read(raw);
            EXPECT_EQ(o.ours.subject, Hex(Utf8(latin)));
            EXPECT_LE(o.nMaxLine, 998u);
            continue;
        }
        CheckWritten(row);
    }
}

/* ---- Written elsewhere --------------------------------------------------------------------- */

/* Our view must equal Python's under both policies: subject, To addresses (ours parsed by
 * Python), attachment names and bytes, and the text of the one text leaf. */
void CheckRead(const char *pszName, const std::string &raw, bool bCompareTo = true)
{
    SCOPED_TRACE(pszName);
    Oracle o = Read(raw);
    SCOPED_TRACE(o.output);
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE(kPolicy[p]);
        const View &v = o.python[p];
        EXPECT_EQ(o.ours.subject, v.subject);
        EXPECT_EQ(o.ours.attachments, v.attachments);
        if (v.texts.size() == 1) {
            EXPECT_EQ(o.ours.texts.front(), v.texts.front());
        }
        if (bCompareTo) {
            /* Display names from comments: compat32 keeps them, the default policy drops them. */
            ASSERT_EQ(o.ours.to.size(), v.to.size());
            for (size_t i = 0; i < v.to.size(); ++i) {
                EXPECT_EQ(o.ours.to[i].substr(o.ours.to[i].find('\t')), v.to[i].substr(v.to[i].find('\t')));
                if (p == 1) {
                    EXPECT_EQ(o.ours.to[i], v.to[i]);
                }
            }
        }
    }
}

std::string Mixed(const std::string &headers, const std::vector<std::string> &parts)
{
    std::string raw = headers + "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"M\"\r\n\r\n";
    for (const std::string &p : parts)
        raw += "--M\r\n" + p + "\r\n";
    return raw + "--M--\r\n";
}

/* Unfolding takes out the line break only: the blank that follows it stays. */
TEST_F(MimeMailShapesOracle, FoldedValuesKeepTheirBlank)
{
    CheckRead("folded subject and To", Mixed("Subject: subject\r\n words\r\nTo: \"Doe,\r\n John\" <j@x.org>,\r\n\tk@x.org\r\n",
                                             {"Content-Type: text/plain\r\n\r\nbody"}));
    CheckRead("tab fold and adjacent words",
              Mixed("Subject: a\r\n\tb =?utf-8?q?c?=\r\n =?utf-8?q?d?= e\r\n", {"Content-Type: text/plain\r\n\r\nx"}));
    CheckRead("folded attachment name",
              Mixed("Subject: s\r\n", {"Content-Disposition: attachment;\r\n filename=\"long\r\n name.bin\"\r\n\r\nabc"}),
              false);
    /* Python's own generator folds a long subject at blanks. */
    std::string output;
    ASSERT_TRUE(kptest::RunPython("import email.message, email.policy, sys\n"
                                  "m = email.message.EmailMessage()\n"
                                  "m['Subject'] = ' '.join('word%d' % i for i in range(40)) + ' caf\\u00e9 end'\n"
                                  "m['To'] = ', '.join('Person Number %d <p%d@example.org>' % (i, i) for i in range(8))\n"
                                  "m.set_content('body')\n"
                                  "sys.stdout.buffer.write(m.as_bytes(policy=email.policy.default.clone(linesep='\\r\\n')))\n",
                                  "", output));
    CheckRead("folded by Python", output);
}

/* A quoted name holding escaped quotes and backslashes reads with them resolved. */
TEST_F(MimeMailShapesOracle, QuotedNamesResolveTheirPairs)
{
    CheckRead("escaped quote", Mixed("Subject: s\r\n", {"Content-Type: application/octet-stream\r\n"
                                                        "Content-Disposition: attachment; filename=\"q\\\"uote.bin\"\r\n\r\nx"}));
    CheckRead("escaped backslash and quote, in the type's name",
              Mixed("Subject: s\r\n", {"Content-Type: application/octet-stream; name=\"a\\\\b\\\"c.bin\"\r\n\r\ny"}));
    std::string output;
    ASSERT_TRUE(kptest::RunPython("import email.message, email.policy, sys\n"
                                  "m = email.message.EmailMessage()\n"
                                  "m['Subject'] = 's'\n"
                                  "m.set_content('body')\n"
                                  "m.add_attachment(b'1', maintype='application', subtype='octet-stream', filename='q\"uote.bin')\n"
                                  "m.add_attachment(b'2', maintype='application', subtype='octet-stream', filename='b\\\\s.bin')\n"
                                  "sys.stdout.buffer.write(m.as_bytes(policy=email.policy.default.clone(linesep='\\r\\n')))\n",
                                  "", output));
    CheckRead("written by Python", output);
}

/* Names in the extended parameter form: charset, language, percent escapes, numbered pieces. */
TEST_F(MimeMailShapesOracle, ExtendedNamesAreRead)
{
    CheckRead("one piece", Mixed("Subject: s\r\n", {"Content-Type: application/pdf\r\nContent-Disposition: attachment; "
                                                    "filename*=utf-8''r%C3%A9sum%C3%A9%20%E2%82%AC.pdf\r\n\r\nx"}));
    CheckRead("numbered pieces, latin-1, a plain piece",
              Mixed("Subject: s\r\n", {"Content-Type: application/pdf\r\nContent-Disposition: attachment;\r\n"
                                       " filename*0*=iso-8859-1'fr'caf%E9%20;\r\n filename*1=\"cr\\\"e\";\r\n"
                                       " filename*2*=me.txt\r\n\r\ny"}));
    CheckRead("in the type's name", Mixed("Subject: s\r\n", {"Content-Type: application/octet-stream;\r\n"
                                                             " name*=UTF-8''%E4%B8%AD%E6%96%87.bin\r\n\r\nz"}));
    std::string output;
    ASSERT_TRUE(kptest::RunPython("import email.message, email.policy, sys\n"
                                  "m = email.message.EmailMessage()\n"
                                  "m['Subject'] = 's'\n"
                                  "m.set_content('body')\n"
                                  "m.add_attachment(b'1', maintype='application', subtype='pdf', filename='r\\u00e9sum\\u00e9.pdf')\n"
                                  "m.add_attachment(b'2', maintype='application', subtype='octet-stream',\n"
                                  "                 filename='\\u20ac ' + 'long name ' * 12 + '.bin')\n"
                                  "sys.stdout.buffer.write(m.as_bytes(policy=email.policy.default.clone(linesep='\\r\\n')))\n",
                                  "", output));
    CheckRead("written by Python", output);
}

/* Groups give their members (none when empty); commas inside comments and quoted strings do
 * not separate addresses. */
TEST_F(MimeMailShapesOracle, AddressGroupsAndComments)
{
    const char *const rows[] = {
        "To: undisclosed-recipients:;\r\n",
        "To: j@x.org (Doe, John), k@x.org\r\n",
        "To: team: c@x.org, d@x.org;\r\n",
        "To: \"Doe, John\" <j@x.org>, team: \"Roe, Jane\" <r@x.org>, d@x.org;, e@y.org (x (nested, y))\r\n",
    };
    for (const char *pszTo : rows)
        CheckRead(pszTo, Mixed(std::string("Subject: s\r\n") + pszTo, {"Content-Type: text/plain\r\n\r\nx"}));
}

/* The charset is the parameter's own value: a quoted parameter after an unquoted charset is
 * no part of it, and neither is a blank before the next parameter. */
TEST_F(MimeMailShapesOracle, CharsetIsItsOwnParameter)
{
    const char *const rows[] = {
        "Content-Type: text/plain; charset=utf-8; format=\"flowed\"\r\nContent-Transfer-Encoding: 8bit\r\n\r\ncaf\xc3\xa9 \xe2\x82\xac",
        "Content-Type: text/plain; charset=windows-1251; name-less=\"x\"\r\n\r\n\xcf\xf0\xe8",
        "Content-Type: text/plain; charset=utf-8 ; delsp=yes\r\n\r\n\xc3\xa9t\xc3\xa9",
    };
    for (const char *pszPart : rows)
        CheckRead(pszPart, Mixed("Subject: s\r\n", {pszPart}));
}

/* An ASCII text holding "=?" is no encoded word: written as words itself, it reads back as it
 * was given instead of decoded ("Re: =?utf-8?q?x?= literal" read as "Re: x literal"). */
TEST_F(MimeMailShapesOracle, TextsLookingLikeWordsReadBackWhole)
{
    const WrittenRow rows[] = {
        {"subject", u"Re: =?utf-8?q?x?= literal", u"t", nullptr, {}, {}, TRUE, {}},
        {"attachment name", u"s", u"t", nullptr, {{u"name=?utf-8?q?x?=.bin", "1"}}, {}, TRUE, {}},
    };
    for (const WrittenRow &row : rows)
        CheckWritten(row);
}

const char kDisplayNames[] = R"PY(
import re, sys, email, email.header, email.policy, email.utils
raw = open(sys.argv[1], 'rb').read()
for name, pol in (('default', email.policy.default), ('compat32', email.policy.compat32)):
    msg = email.message_from_bytes(raw, policy=pol)
    if name == 'default':
        pairs = [(a.display_name, a.addr_spec) for h in ('From', 'To') for a in msg[h].addresses]
    else:
        pairs = email.utils.getaddresses([re.sub(r'\r\n(?=[ \t])', '', msg[h]) for h in ('From', 'To')])
        pairs = [(str(email.header.make_header(email.header.decode_header(n))), a) for n, a in pairs]
    for n, a in pairs:
        print(name, n.encode().hex(), a)
)PY";

/* A quoted display name written as encoded words goes without its quotes and escapes, which
 * readers would otherwise take for part of the name ("\"M\u00fcller, Hans\"" read with its quotes),
 * and the list's separators inside a word are escapes, so a reader that splits the list before
 * decoding keeps "M\u00fcller, Hans" whole. */
TEST_F(MimeMailShapesOracle, EncodedDisplayNamesReadBackWhole)
{
    CXMimeMessage m;
    ASSERT_TRUE(m.NewMessage());
    m.SetFrom(u"\"M\u00fcller, Hans\" <h@x.org>");
    m.AddTo(u"\"Zo\u00eb \\\\ (x)\" <z@x.org>");
    m.AddTo(u"Ren\u00e9, Anne <r@x.org>");
    m.SetSubject(u"s");
    m.SetTextBody(u"t");
    m.FinishHeaders(TRUE);
    std::string raw;
    m.WriteTo(raw, nullptr);
    std::string output;
    ASSERT_TRUE(kptest::RunPython(kDisplayNames, raw, output)) << output;
    std::string expected;
    for (const char *pszPolicy : {"default", "compat32"}) {
        expected += std::string(pszPolicy) + " " + Hex("M\xc3\xbcller, Hans") + " h@x.org\n";
        expected += std::string(pszPolicy) + " " + Hex("Zo\xc3\xab \\ (x)") + " z@x.org\n";
        expected += std::string(pszPolicy) + " " + Hex("Ren\xc3\xa9, Anne") + " r@x.org\n";
    }
    EXPECT_EQ(output, expected) << raw;
    /* Our reader keeps each address whole. */
    CXMimeMessage back;
    ASSERT_TRUE(back.SetRawText(static_cast<DWORD>(raw.size())));
    std::memcpy(back.RawText(), raw.data(), raw.size());
    back.Parse("\r\n.\r\n", nullptr, TRUE, 0);
    ASSERT_EQ(back.ToCount(), 2);
    EXPECT_EQ(kpmime::Utf8Of(back.GetFrom().Text()), "M\xc3\xbcller, Hans <h@x.org>");
    EXPECT_EQ(kpmime::Utf8Of(back.ToAt(0)), "Zo\xc3\xab \\ (x) <z@x.org>");
    EXPECT_EQ(kpmime::Utf8Of(back.ToAt(1)), "Ren\xc3\xa9, Anne <r@x.org>");
}

/* A body line longer than mail's 998 bytes goes quoted-printable, in soft-broken lines, and
 * reads back whole (as 8bit it passed the limit, which transports cut or refuse). */
TEST_F(MimeMailShapesOracle, LongBodyLinesAreSoftBroken)
{
    const std::u16string longAscii(1500, u'x');
    std::u16string longLatin;
    for (int i = 0; i < 300; ++i)
        longLatin += u"caf\u00e9";
    const std::string longHtml = "<p>" + std::string(1200, 'y') + "</p>";
    const WrittenRow rows[] = {
        {"ascii text line of 1,500", u"s", longAscii + u"\r\nshort", nullptr, {}, {}, TRUE, {}},
        {"latin text line of 1,200", u"s", longLatin, nullptr, {{u"a.bin", "x"}}, {}, TRUE, {}},
        {"html line of 1,207 beside text", u"s", u"t", longHtml.c_str(), {}, {}, TRUE, {}},
    };
    for (const WrittenRow &row : rows)
        CheckWritten(row);
}

/* An encoded word in an address list is text, not list syntax: its ";" or its "," after an at
 * sign do not part addresses (Python's writer puts a name "\u00e9; b" in a word; decoded before
 * the split, it became the two addresses "\u00e9" and "b <a@x.org>"). */
TEST_F(MimeMailShapesOracle, EncodedWordsDoNotSplitAddresses)
{
    struct AddressRow {
        const char *pszTo;
        std::vector<std::string> ours; /* UTF-8 */
    };
    const AddressRow rows[] = {
        {"=?utf-8?q?=C3=A9=3B_b?= <a@x.org>, c@x.org", {"\xc3\xa9; b <a@x.org>", "c@x.org"}},
        {"=?utf-8?b?eEB5LCB6?= <a@x.org>, c@x.org", {"x@y, z <a@x.org>", "c@x.org"}},
        {"=?utf-8?q?Ann?= <a@x.org>,\r\n =?utf-8?q?=22Bo=22?= <b@x.org>, d@x.org", {"Ann <a@x.org>", "\"Bo\" <b@x.org>", "d@x.org"}},
    };
    for (const AddressRow &row : rows) {
        SCOPED_TRACE(row.pszTo);
        const std::string raw = Mixed(std::string("Subject: s\r\nTo: ") + row.pszTo + "\r\n", {"Content-Type: text/plain\r\n\r\nx"});
        CXMimeMessage m;
        ASSERT_TRUE(m.SetRawText(static_cast<DWORD>(raw.size())));
        std::memcpy(m.RawText(), raw.data(), raw.size());
        m.Parse("\r\n.\r\n", nullptr, TRUE, 0);
        std::vector<std::string> ours;
        for (int i = 0; i < m.ToCount(); ++i)
            ours.push_back(kpmime::Utf8Of(m.ToAt(i)));
        EXPECT_EQ(ours, row.ours);
        /* Python reads as many addresses, with the same display names. */
        Oracle o = Read(raw);
        ASSERT_EQ(o.python[0].to.size(), row.ours.size()) << o.output;
        for (size_t i = 0; i < row.ours.size(); ++i) {
            size_t lt = row.ours[i].find(" <");
            std::string name = lt == std::string::npos ? "" : row.ours[i].substr(0, lt);
            EXPECT_EQ(o.python[0].to[i].substr(0, o.python[0].to[i].find('\t')), Hex(name));
        }
    }
}

/* Adjacent encoded words of one charset are one run of bytes: a character cut between two
 * words reads whole, as Python reads it (each word decoded alone gave two replacement
 * characters for the euro sign). */
TEST_F(MimeMailShapesOracle, CharactersCutBetweenWordsReadWhole)
{
    const char *const rows[] = {
        "Subject: =?utf-8?b?w6k=?= =?utf-8?b?4oI=?=\r\n =?utf-8?b?rA==?=\r\n",
        "Subject: =?utf-8?q?caf=C3?= =?UTF-8?Q?=A9?= ok\r\n",
        "Subject: =?iso-8859-1?q?caf=E9?= =?utf-8?q?_=E2=82?= =?utf-8?q?=AC?=\r\n",
    };
    for (const char *pszSubject : rows)
        CheckRead(pszSubject, Mixed(pszSubject, {"Content-Type: text/plain\r\n\r\nx"}));
}

/* A part's name comes from its own Content-Disposition or Content-Type parameters, never from
 * "name=" in another header after them. */
TEST_F(MimeMailShapesOracle, NamesComeFromTheirOwnHeader)
{
    CheckRead("name= in the description", Mixed("Subject: s\r\n", {"Content-Type: application/octet-stream; name=\"real.bin\"\r\n"
                                                                   "Content-Disposition: attachment\r\n"
                                                                   "Content-Description: name=evil.exe\r\n\r\nx"}));
    CheckRead("type after the disposition", Mixed("Subject: s\r\n", {"Content-Disposition: attachment; filename*=utf-8''%C3%A9.bin\r\n"
                                                                     "Content-Type: application/octet-stream; name=\"other.bin\"\r\n\r\ny"}));
    /* An inline part names its file in its own disposition too. */
    CheckRead("inline picture", Mixed("Subject: s\r\n", {"Content-Type: text/plain\r\n\r\nt",
                                                         "Content-Type: image/png\r\nContent-Disposition: inline; filename=\"p.png\"\r\n"
                                                         "Content-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo="}));
    CheckRead("inline, extended name", Mixed("Subject: s\r\n", {"Content-Type: text/plain\r\n\r\nt",
                                                                "Content-Disposition: inline; filename*=utf-8''%C3%A9.png\r\n"
                                                                "Content-Type: image/png\r\n\r\nz"}));
}

/* An unquoted name ends before the blanks that follow it, as a token does: "a.txt " was read
 * with its blank, a name no file of the writer had. */
TEST_F(MimeMailShapesOracle, UnquotedNamesEndBeforeBlanks)
{
    CheckRead("blank before the line end", Mixed("Subject: s\r\n", {"Content-Type: application/octet-stream\r\n"
                                                                    "Content-Disposition: attachment; filename=a.txt \r\n\r\nx"}));
    CheckRead("blank and tab before a ';'", Mixed("Subject: s\r\n", {"Content-Type: application/octet-stream; name=b.bin \t; x=1\r\n\r\ny"}));
}

/* Other names of the code pages the device converts read as those pages, as Python reads them. */
TEST_F(MimeMailShapesOracle, CharsetAliasesAreRead)
{
    const char *const rows[] = {
        "Content-Type: text/plain; charset=utf8\r\n\r\ncaf\xc3\xa9 \xe2\x82\xac",
        "Content-Type: text/plain; charset=\"ks_c_5601-1987\"\r\n\r\n\xc7\xd1\xb1\xdb",
        "Content-Type: text/plain; charset=cp1251\r\n\r\n\xcf\xf0\xe8\xe2\xe5\xf2",
        "Content-Type: text/plain; charset=TIS-620\r\n\r\n\xca\xc7\xd1\xca\xb4\xd5",
    };
    for (const char *pszPart : rows)
        CheckRead(pszPart, Mixed("Subject: s\r\n", {pszPart}));
}

} // namespace
