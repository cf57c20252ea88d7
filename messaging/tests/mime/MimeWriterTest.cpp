/*
 * The MIME writer: the text part's labels, the alternative and HTML-only forms, inline and
 * attached files in their containers, Content-IDs, types without charset, the lines that are
 * not written, Message-ID brackets, header values that cannot start lines of their own, S/MIME
 * recognition, files read for attachments and raw messages, and composed messages read back
 * by our own reader.
 */
#include "MimeMessage.h"

#include "MessFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

std::string Header(const CXMimePart *p) { return p->m_headerText.Text() ? p->m_headerText.Text() : ""; }

std::string Written(const CXMimeMessage &m, const WCHAR *pszExtra = nullptr)
{
    std::string out;
    m.WriteTo(out, pszExtra);
    return out;
}

size_t Count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class MimeWriterTest : public MessFixture {};

TEST_F(MimeWriterTest, TextPartLabels)
{
    const std::pair<const char16_t *, const char *> rows[] = {
        {u"plain ascii", "Content-Type: text/plain;\r\n\tcharset=iso-8859-1\r\nContent-Transfer-Encoding: 7bit\r\n"},
        {u"caf\u00e9", "Content-Type: text/plain;\r\n\tcharset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n"},
        {u"\u0100", "Content-Type: text/plain;\r\n\tcharset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n"},
    };
    for (const auto &row : rows) {
        CXMimeMessage m;
        ASSERT_TRUE(m.NewMessage());
        m.SetTextBody(row.first);
        m.FinishHeaders(FALSE);
        std::string text = Written(m);
        EXPECT_NE(text.find(row.second), std::string::npos) << text;
        EXPECT_EQ(text.find("X-Priority"), std::string::npos);
        EXPECT_EQ(text.find("Sensitivity"), std::string::npos);
        EXPECT_EQ(m.TotalSize(), text.size());
    }
}

TEST_F(MimeWriterTest, AlternativeAndHtmlOnly)
{
    CXMimeMessage m;
    ASSERT_TRUE(m.NewMessage());
    m.SetTextBody(u"text");
    m.ComposeAlternative("<p>html</p>");
    CXMimePart *pMain = m.PartAt(0);
    ASSERT_EQ(pMain->m_nContentType, MIMETYPE_MULTIPART_ALTERNATIVE);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(pMain->m_pBody), pMain->m_cbBody),
              "Ceci est un message au format MIME en plusieurs parties.\r\n");
    EXPECT_EQ(pMain->m_cbBody, 58u);
    ASSERT_EQ(pMain->m_children.size(), 3u);
    std::string b = pMain->m_ownBoundary.Text();
    EXPECT_EQ(b.rfind("XKVBoundary_HTML_", 0), 0u);
    EXPECT_EQ(Header(pMain->m_children[0]), "\r\n--" + b +
                                                 "\r\nContent-Type: text/plain;\r\n\tcharset=iso-8859-1\r\n"
                                                 "Content-Transfer-Encoding: 8bit\r\n\r\n");
    EXPECT_EQ(Header(pMain->m_children[1]), "\r\n--" + b +
                                                 "\r\nContent-Type: text/html;\r\n\tcharset=iso-8859-1\r\n"
                                                 "Content-Transfer-Encoding: 8bit\r\n\r\n");
    EXPECT_EQ(Header(pMain->m_children[2]), "\r\n--" + b + "--\r\n");

    CXMimeMessage h;
    ASSERT_TRUE(h.NewMessage());
    h.ComposeAlternative("<meta charset=\"utf-8\"><p>\xc3\xa9</p>");
    EXPECT_EQ(h.PartAt(0)->m_nContentType, MIMETYPE_TEXT_HTML);
    EXPECT_EQ(h.PartAt(0)->m_nTransferEncoding, MIMEENC_QUOTED_PRINTABLE);
    EXPECT_EQ(h.PartAt(0)->m_uCodePage, 65001u);

    const std::pair<const char *, UINT> charsets[] = {
        {"<META http-equiv=x content=\"text/html; charset=UTF-8\">", 65001},
        {"<meta charset=iso-8859-1>", 1252},
        {"<meta name=a><meta charset=\"utf-8\">", 65001},
        {"<meta charset=utf-8", 1252},
        {"", 1252},
    };
    for (const auto &c : charsets)
        EXPECT_EQ(CXMimeMessage::GetCharset(c.first, static_cast<int>(std::strlen(c.first))), c.second) << c.first;
}

TEST_F(MimeWriterTest, AttachmentsInTheirContainers)
{
    CXMimeMessage m;
    ASSERT_TRUE(m.NewMessage());
    m.SetTextBody(u"see");
    m.ComposeAlternative("<img src=\"cid:kvcid1\"><img src=\"cid:pic9\">");
    const BYTE abData[] = {1, 2, 3};
    ASSERT_TRUE(m.AddAttachment(abData, 3, u"C:\\dir/pic.gif", "", u"A picture", ""));
    ASSERT_TRUE(m.AddAttachment(abData, 3, u"report", nullptr, nullptr, nullptr));
    ASSERT_TRUE(m.AddAttachment(abData, 3, u"x.jpg", nullptr, nullptr, "pic"));
    m.m_messageId.Assign("abc");
    m.m_nImportance = 200;
    m.m_nSensitivity = 2;
    m.SetFrom(u"Andr\u00e9 <a@x.org>");
    m.AddTo(u"b@y.org");
    m.FinishHeaders(TRUE);
    std::string text = Written(m);

    EXPECT_STREQ(m.m_messageId.Text(), "<abc>");
    EXPECT_NE(text.find("\r\nMessage-ID: <abc>\r\n"), std::string::npos);
    EXPECT_NE(text.find("From: =?ISO-8859-1?Q?Andr=E9?= <a@x.org>\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("X-Priority: 1\r\nX-MSMail-Priority: High\r\nImportance: High\r\nSensitivity: Private\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("Content-Type: multipart/mixed;"), std::string::npos);
    /* kvcid1 is named in the HTML before a quote: inline, with its Content-ID line. */
    EXPECT_NE(text.find("Content-Type: image/gif;\r\n\tname=\"pic.gif\"\r\nContent-Transfer-Encoding: base64\r\n"
                        "Content-ID: <kvcid1>\r\nContent-Description: A picture\r\n\r\nAQID"),
              std::string::npos)
        << text;
    /* No extension: octet-stream, no charset, attached with its name; kvcid2. */
    EXPECT_NE(text.find("Content-Type: application/octet-stream;\r\n\tname=\"report\"\r\n"
                        "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment;\r\n\tfilename=\"report\""),
              std::string::npos);
    EXPECT_EQ(m.m_nInlineCounter, 3u);
    /* The second attachment, without a Content-ID of its own, got kvcid2 (not written: not inline). */
    std::string ids;
    for (const CXMimePart *pChild : m.m_pMixed->m_children)
        ids += std::string(pChild->m_contentId.Text() ? pChild->m_contentId.Text() : "") + "|";
    EXPECT_EQ(ids, "|kvcid2|pic||");
    /* "pic" is followed by a digit in the HTML: not a reference. */
    EXPECT_NE(text.find("filename=\"x.jpg\""), std::string::npos);
    EXPECT_EQ(Count(text, "Content-ID:"), 1u);
    EXPECT_NE(m.m_pRelated, nullptr);
    EXPECT_NE(m.m_pMixed, nullptr);
    EXPECT_NE(m.m_pAlternative, nullptr);

    /* Our own reader finds the structure again. */
    CXMimeMessage back;
    ASSERT_TRUE(back.SetRawText(static_cast<DWORD>(text.size())));
    std::memcpy(back.RawText(), text.data(), text.size());
    back.Parse(nullptr, nullptr, FALSE, 0);
    EXPECT_EQ(std::string(back.GetPlainBody8().Text()), "see");
    EXPECT_EQ(std::string(back.GetHtmlBody().Text()), "<img src=\"cid:kvcid1\"><img src=\"cid:pic9\">");
    ASSERT_EQ(back.AttachmentNameCount(), 3);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(back.AttachmentNameAt(0))), u"pic.gif");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(back.AttachmentNameAt(1))), u"report");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(back.AttachmentNameAt(2))), u"x.jpg");
    EXPECT_EQ(back.PartAt(1)->m_cbBody, 3u);
}

TEST_F(MimeWriterTest, HeaderValuesCannotStartLines)
{
    CXMimeMessage m;
    ASSERT_TRUE(m.NewMessage());
    m.SetTextBody(u"body");
    m.SetSubject(u"hi\r\nBcc: victim@x.org");
    m.SetFrom(u"a@x.org\nX-Evil: 1");
    m.AddTo(u"b@y.org\r\n\r\ninjected body");
    m.m_references.Assign("<r@x>\r\nX-Evil: 2");
    const BYTE abData[] = {'x'};
    ASSERT_TRUE(m.AddAttachment(abData, 1, u"a\"b\r\nX-Evil: 3.txt", nullptr, u"d\r\nX-Evil: 4", nullptr));
    for (BOOL bEncode : {FALSE, TRUE}) {
        m.FinishHeaders(bEncode);
        std::string text = Written(m, u"Bcc: c@z.org\r\nX-Evil: 5\r\n");
        EXPECT_EQ(text.find("\r\nX-Evil"), std::string::npos) << text;
        EXPECT_EQ(text.find("\nX-Evil"), std::string::npos);
        EXPECT_EQ(text.find("\r\nBcc: victim"), std::string::npos);
        EXPECT_NE(text.find("\r\nBcc: c@z.org  X-Evil: 5\r\nTo: "), std::string::npos) << text;
        /* A name holding a quote goes as an encoded word, the quote as the escape =22 (and the
         * colon, an address list's separator, as =3A). */
        EXPECT_NE(text.find("filename=\"=?ISO-8859-1?Q?a=22b__X-Evil=3A_3=2Etxt?=\""), std::string::npos) << text;
    }
    /* The extra line goes before the To line, not before a "To: " inside the subject. */
    CXMimeMessage s;
    ASSERT_TRUE(s.NewMessage());
    s.SetSubject(u"Re: To: you");
    s.FinishHeaders(FALSE);
    std::string text = Written(s, u"Bcc: c@z.org");
    EXPECT_NE(text.find("Subject: Re: To: you\r\nBcc: c@z.org\r\nTo: \r\n"), std::string::npos) << text;
}

/* The forms other readers need: a text with a line that is only "." goes quoted-printable (its
 * "." escaped), a name after a charset gets its ";", a body with Windows-1252's own characters
 * says windows-1252, and a subject past 998 bytes is folded before blanks. */
TEST_F(MimeWriterTest, ShapesOtherReadersReadWhole)
{
    CXMimeMessage m;
    ASSERT_TRUE(m.NewMessage());
    m.SetSubject((std::u16string(600, u'x') + std::u16string(u" word").append(600, u'y')).c_str());
    m.SetTextBody(u"\u20ac 5\r\n.\r\nend");
    const BYTE abNotes[] = {'n'};
    ASSERT_TRUE(m.AddAttachment(abNotes, 1, u"notes.txt", nullptr, nullptr, nullptr));
    m.FinishHeaders(FALSE);
    std::string text = Written(m);
    EXPECT_NE(text.find("Content-Type: text/plain;\r\n\tcharset=windows-1252\r\nContent-Transfer-Encoding: "
                        "quoted-printable\r\n\r\n=80=205\r\n=2E\r\nend"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Content-Type: text/plain;\r\n\tcharset=iso-8859-1;\r\n\tname=\"notes.txt\"\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Subject: " + std::string(600, 'x') + "\r\n word" + std::string(600, 'y') + "\r\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(m.TotalSize(), text.size());
}

TEST_F(MimeWriterTest, SmimeRecognition)
{
    struct Row {
        DWORD nType;
        const char16_t *pszName;
        const char *pszCustom;
        BOOL bSignature, bEnvelope;
    } rows[] = {
        {18, u"", "", TRUE, FALSE},
        {19, u"", "", FALSE, TRUE},
        {27, u"SMIME.P7S", "application/pkcs7-signature; name=smime.p7s", TRUE, FALSE},
        {27, u"smime.p7s", "application/pkcs7-signature", FALSE, FALSE},
        {27, u"smime.p7m", "application/x-pkcs7-mime; smime-type=enveloped-data", FALSE, TRUE},
        {27, u"other.p7m", "application/pkcs7-mime", FALSE, FALSE},
        {17, u"smime.p7s", "", FALSE, FALSE},
    };
    for (const Row &row : rows) {
        CXMimePart part;
        if (row.nType == 27)
            part.SetCustomType(row.pszCustom);
        else
            part.SetType(row.nType, 0);
        part.m_fileName.Assign(row.pszName);
        EXPECT_EQ(part.IsSmimeSignature(), row.bSignature) << row.pszCustom;
        EXPECT_EQ(part.IsSmimeEnvelope(), row.bEnvelope) << row.pszCustom;
    }
}

TEST_F(MimeWriterTest, FilesForAttachmentsAndRawMessages)
{
    ASSERT_TRUE(CreateDirectoryW(u"\\mime", nullptr));
    std::string dir = MessHostPath(u"\\mime");
    std::ofstream(dir + "/a.txt", std::ios::binary) << "hello";
    std::ofstream(dir + "/raw.eml", std::ios::binary) << std::string("Subject: s\r\n\r\nx\0y", 17);

    CXMimeMessage m;
    ASSERT_TRUE(m.NewMessage());
    m.SetTextBody(u"t");
    EXPECT_EQ(m.AttachFile(u"\\mime\\a.txt", nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(m.AttachFile(u"\\mime\\a.txt", nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(m.AttachmentNameCount(), 1);
    m.FinishHeaders(FALSE);
    EXPECT_EQ(Count(Written(m), "filename=\"a.txt\""), 1u);
    EXPECT_EQ(m.AddAttachmentFile(u"\\mime\\none.txt", nullptr, nullptr, nullptr), MESS_ERR_ATTACHMENT);
    EXPECT_EQ(m.AddAttachmentFile(u"\\mime", nullptr, nullptr, nullptr), MESS_ERR_ATTACHMENT);

    CXMimeMessage raw;
    CXError error(&gstComponentDesc);
    ASSERT_TRUE(raw.LoadRawMessage(u"\\mime\\raw.eml", error));
    EXPECT_EQ(Written(raw), std::string("Subject: s\r\n\r\nx\0y", 17));
    EXPECT_EQ(raw.PartAt(0)->m_nContentType, MIMETYPE_RAW);
    for (const char16_t *pszBad : {u"\\mime\\none.eml", u"\\mime"}) {
        CXError e(&gstComponentDesc);
        EXPECT_FALSE(raw.LoadRawMessage(pszBad, e));
        EXPECT_EQ(e.GetErrorId(), MESS_ERR_ATTACHMENT);
        EXPECT_EQ(raw.PartCount(), 0);
    }
}

/* A file that gives fewer bytes than its size promised (it shrank, or it is a kernel file whose
 * size is a page and whose text is a few bytes) is a failed read, not a message cut short. */
TEST_F(MimeWriterTest, ShortReadOfARawMessageIsAReadError)
{
    const char *pszKernelFile = "/sys/devices/system/cpu/online";
    struct stat st {};
    if (stat(pszKernelFile, &st) != 0 || st.st_size <= 64)
        GTEST_SKIP() << "no kernel file whose size exceeds its text here";
    ASSERT_TRUE(CreateDirectoryW(u"\\mime", nullptr));
    ASSERT_EQ(symlink(pszKernelFile, (MessHostPath(u"\\mime") + "/short.eml").c_str()), 0);

    CXMimeMessage raw;
    CXError error(&gstComponentDesc);
    EXPECT_FALSE(raw.LoadRawMessage(u"\\mime\\short.eml", error));
    EXPECT_EQ(error.GetErrorId(), 520166u); /* the read error */
    EXPECT_EQ(raw.PartCount(), 0);
}

/* Through the read seam, each way a read can come up short: the answer is the read error
 * (520166, no parameter), no part is kept, and a message loaded before is gone (Reset comes
 * first).  The whole read, by the same seam, is the one success. */
TEST_F(MimeWriterTest, ShortReadsThroughTheReadSeamAreReadErrors)
{
    ASSERT_TRUE(CreateDirectoryW(u"\\mime", nullptr));
    std::ofstream(MessHostPath(u"\\mime") + "/raw.eml", std::ios::binary) << "Subject: s\r\n\r\nbody";
    static int snShortBy;
    static BOOL sbAnswer;
    const struct Row {
        const char *pszName;
        int nShortBy;
        BOOL bAnswer;
        BOOL bLoaded;
    } kaRows[] = {
        {"one byte short", 1, TRUE, FALSE},
        {"nothing read", 18, TRUE, FALSE},
        {"all read, failure answered", 0, FALSE, FALSE},
        {"half read, failure answered", 8, FALSE, FALSE},
        {"all read", 0, TRUE, TRUE},
    };
    const CXMimeMessage::PFN_RAW_READ pfnOld =
        CXMimeMessage::SetRawMessageReader([](HANDLE h, void *pv, DWORD cb, DWORD *pcbRead) -> BOOL {
            DWORD cbRead = 0;
            if (!ReadFile(h, pv, cb - DWORD(snShortBy), &cbRead, nullptr))
                return FALSE;
            *pcbRead = cbRead;
            return sbAnswer;
        });
    for (const Row &r : kaRows) {
        SCOPED_TRACE(r.pszName);
        snShortBy = r.nShortBy;
        sbAnswer = r.bAnswer;
        CXMimeMessage m;
        ASSERT_TRUE(m.NewMessage());
        ASSERT_EQ(m.PartCount(), 1);
        CXError error(&gstComponentDesc);
        EXPECT_EQ(m.LoadRawMessage(u"\\mime\\raw.eml", error), r.bLoaded);
        EXPECT_EQ(error.GetErrorId(), r.bLoaded ? 0u : 520166u);
        EXPECT_EQ(m.PartCount(), r.bLoaded ? 1 : 0);
        if (r.bLoaded) {
            EXPECT_EQ(Written(m), "Subject: s\r\n\r\nbody");
        }
    }
    CXMimeMessage::SetRawMessageReader(pfnOld);
}

} // namespace
