/*
 * The MIME message and part model: the extension and header-name tables, Content-ID brackets,
 * the address lists' duplicate and blank rules, part sizes and content moves, attachments
 * found by name (written to a file, copied as bytes, or 520047), and raw-text sizing.
 */
#include "MimeMessage.h"

#include "MessFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// Calls the part and message classes directly, with no message parsed, and compares what they hold
// with literals or, for the large list, with a model in standard containers. Tests of a lone part
// or of the raw buffer stand alone, while those that fill lists of names run on the fixture. WCHAR
// text becomes std::u16string for comparing; the copy stops at the first NUL and needs a non-null
// pointer, so the getters compared this way must give an empty text, not null, when they have
// nothing.
std::u16string U(const WCHAR *p) { return std::u16string(reinterpret_cast<const char16_t *>(p)); }

TEST(MimeModel, Tables)
{
    // 17 is the answer for an extension the table does not hold, the empty text included. Case is
    // ignored but the whole text must match: "jp" and "jpgx" both give 17 although "jpg" gives 5,
    // and so does "JPEG".
    const std::pair<const char16_t *, DWORD> extensions[] = {
        {u"jpg", 5}, {u"JPG", 5}, {u"JPEG", 17}, {u"", 17}, {u"txt", 0}, {u"Mpg", 15}, {u"jp", 17}, {u"jpgx", 17},
    };
    for (const auto &e : extensions)
        EXPECT_EQ(ContentTypeFromExtension(e.first), e.second);
    EXPECT_EQ(ContentTypeFromExtension(nullptr), 17u);
    // 0 means a header the reader does not know. A name must match whole, so "T" and "Subjects"
    // give 0 beside "To" and "Subject", and Cc and Bcc share the number 5.
    const std::pair<const char *, int> names[] = {
        {"Cc", 5},  {"bcc", 5}, {"content-type", 19}, {"X-Mailer", 0}, {"", 0},      {"FROM", 1},
        {"To", 4},  {"T", 0},   {"Content-ID", 23},   {"Keywords", 15}, {"Subjects", 0},
    };
    for (const auto &n : names)
        EXPECT_EQ(ClassifyMimeHeader(n.first, -1), n.second) << n.first;
    // A length of -1 reads to the NUL; a given length stops the name there, so a header line can
    // be classified in place, here by its first 2 characters.
    EXPECT_EQ(ClassifyMimeHeader("Cc: x", 2), 5);
    // The text stops after "boundary=", so the boundary itself has to be written behind it.
    EXPECT_STREQ(MimeContentTypeText(23), "multipart/alternative;\r\n\tboundary=");
    EXPECT_STREQ(MimeTransferEncodingText(4), "quoted-printable\r\n");
    EXPECT_EQ(MimeContentTypeText(25), nullptr);
}

TEST(MimeModel, PartsKeepIdsSizesAndBodies)
{
    CXMimePart part;
    // The id runs from after the first "<" to the last ">": "a<b>c>" gives "b>c". Without a "<"
    // that has a ">" after it, the text is kept as it stands, as for "part2" and ">x<".
    const std::pair<const char *, const char *> ids[] = {
        {"<part1.x>", "part1.x"}, {"part2", "part2"}, {"a<b>c>", "b>c"}, {">x<", ">x<"},
    };
    for (const auto &id : ids) {
        part.SetContentId(id.first);
        EXPECT_STREQ(part.m_contentId.Text(), id.second);
    }
    part.m_headerText.Assign("Content-Type: text/plain;\r\n");
    // 25 characters of header and the CR LF make 27; there is no body or child yet.
    EXPECT_EQ(part.TotalSize(), 27u);

    // The NUL in the middle shows that the body is kept by its length, not as text, and so the
    // comparison below passes 4 as well.
    const BYTE abBinary[] = {'a', 0, 'b', 0xff};
    ASSERT_TRUE(part.SetBody(abBinary, 4));
    EXPECT_EQ(part.m_nTransferEncoding, MIMEENC_8BIT);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(part.m_pBody), part.m_cbBody), std::string("a\0b\xff", 4));
    // A part made with size 3 counts 3 in its parent's total: 27 of header, 4 of body and 3 give
    // 34. The test hands the child over and does not delete it.
    auto *pChild = new CXMimePart(3);
    ASSERT_TRUE(part.AddChild(pChild));
    EXPECT_EQ(part.TotalSize(), 27u + 4 + 3);

    // U+0100 has no place in Windows-1252, so the body falls back to UTF-8 (65001) and becomes C4
    // 80. The "é" further down fits, and is stored as the one byte E9 under 1252. Reading m_pBody
    // as a C string here relies on a NUL behind the body.
    ASSERT_TRUE(part.SetBodyFromText(u"\u0100", -1));
    EXPECT_EQ(part.m_uCodePage, 65001u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(part.m_pBody)), "\xc4\x80");
    ASSERT_TRUE(part.SetBodyFromText(u"caf\u00e9", -1));
    EXPECT_EQ(part.m_uCodePage, 1252u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(part.m_pBody)), "caf\xe9");
    // The "=" must be escaped as "=3D", which makes 5 bytes of 3; the next call decodes the same
    // text back.
    ASSERT_TRUE(part.SetBodyQuotedPrintable(reinterpret_cast<const BYTE *>("a=b"), 3));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(part.m_pBody)), "a=3Db");
    ASSERT_TRUE(part.SetBodyFromQuotedPrintable("a=3Db", 5));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(part.m_pBody)), "a=b");
    // Empty input drops the body held before and leaves a null pointer, not an empty buffer, so
    // m_pBody must be tested before it is read.
    ASSERT_TRUE(part.SetBodyFromBase64("", 0));
    EXPECT_EQ(part.m_pBody, nullptr);

    CXMimePart other;
    ASSERT_TRUE(other.SetBodyBase64(reinterpret_cast<const BYTE *>("A"), 1));
    other.AddChild(new CXMimePart);
    // The body and its encoding replace those of the target, but children are appended: one from
    // before and one taken make 2. The source ends up empty, so no child is held by both parts.
    part.TakeContent(other);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(part.m_pBody)), "QQ==");
    EXPECT_EQ(part.m_nTransferEncoding, MIMEENC_BASE64);
    EXPECT_EQ(part.m_children.size(), 2u);
    EXPECT_TRUE(other.m_children.empty());
    EXPECT_EQ(other.m_pBody, nullptr);
}

/* Address and name lists hold shared strings: the machine's allocator is bound. */
class MimeModelVmTest : public MessFixture {};

TEST_F(MimeModelVmTest, AddressListsKeepEachTextOnce)
{
    CXMimeMessage message;
    // To entries lose their leading blank before the duplicate check, so the first two calls give
    // one entry. Empty and null texts add nothing, which leaves 2.
    message.AddTo(u" a@x.org");
    message.AddTo(u"a@x.org");
    message.AddTo(u"");
    message.AddTo(nullptr);
    message.AddTo(u"b@y.org");
    ASSERT_EQ(message.ToCount(), 2);
    EXPECT_EQ(U(message.ToAt(0)), u"a@x.org");
    // An index past the end gives an empty text, not null.
    EXPECT_EQ(U(message.ToAt(5)), u"");
    // Cc keeps the leading blank, so the same two spellings stay two entries.
    message.AddCc(u" c@z.org");
    message.AddCc(u"c@z.org");
    ASSERT_EQ(message.CcCount(), 2);
    EXPECT_EQ(U(message.CcAt(0)), u" c@z.org");
    // Clearing must also forget which texts were seen; otherwise adding the same address again
    // would be dropped as a repeat.
    message.ClearTo();
    message.AddTo(u"a@x.org");
    EXPECT_EQ(message.ToCount(), 1);
    message.AddBcc(u"d@w.org");
    EXPECT_EQ(message.BccCount(), 1);
}

/* A list of many names (a distribution list expanded) keeps each text once, in the order first
 * added, against a model in standard containers: 120,000 texts, among them ones differing only in
 * case or by a space (distinct texts), each added twice in a seeded order; enough texts that some
 * share the index's 32-bit hashes, whose texts are then compared. */
TEST_F(MimeModelVmTest, AListOfManyNamesKeepsEachTextOnceInTheOrderFirstAdded)
{
    std::vector<std::u16string> texts;
    for (int i = 0; i < 40000; ++i) {
        const std::string s = "user" + std::to_string(i) + "@example" + std::to_string(i % 97) + ".org";
        const std::u16string w(s.begin(), s.end());
        texts.push_back(w);
        std::u16string upper = w;
        upper[0] = u'U';
        texts.push_back(upper);
        texts.push_back(u" " + w);
    }
    std::vector<std::u16string> added = texts;
    added.insert(added.end(), texts.begin(), texts.end());
    // The fixed seed gives the same order on each run with the same library, so a failure can be
    // repeated.
    std::mt19937 random(114);
    std::shuffle(added.begin(), added.end(), random);
    std::vector<std::u16string> model;
    std::unordered_set<std::u16string> seen;
    CXMimeMessage message;
    for (const std::u16string &text : added) {
        message.AddBcc(reinterpret_cast<const WCHAR *>(text.c_str()));
        // The set tells a first appearance from a repeat, and the vector keeps the order of first
        // appearances, which the set alone would lose.
        if (seen.insert(text).second)
            model.push_back(text);
    }
    // Equal counts are required first, since the loop reads the list by the model's indexes.
    ASSERT_EQ(message.BccCount(), static_cast<int>(model.size()));
    for (size_t i = 0; i < model.size(); ++i)
        ASSERT_EQ(U(message.BccAt(static_cast<int>(i))), model[i]) << i;
    message.ClearBcc();
    // The last text was in the list before clearing, so it must be accepted once more and its
    // repeat refused.
    message.AddBcc(reinterpret_cast<const WCHAR *>(model.back().c_str()));
    message.AddBcc(reinterpret_cast<const WCHAR *>(model.back().c_str()));
    EXPECT_EQ(message.BccCount(), 1);
}

TEST_F(MimeModelVmTest, HeaderValuesSplitIntoAddresses)
{
    struct Case {
        const char16_t *pszValue;
        bool bCc;
        std::vector<std::u16string> addresses;
    };
    // Commas split the lists of addresses, but a comma list with no "@" stays one entry, as its
    // commas may belong to names. Semicolons split either way, except inside quotes. A backslash
    // before a quote is dropped and that quote does not end the quoted text. Empty entries between
    // separators vanish.
    const Case cases[] = {
        {u"a@x.org, b@y.org, c@z.org", false, {u"a@x.org", u"b@y.org", u"c@z.org"}},
        {u"a@x.org, b@y.org, c@z.org", true, {u"a@x.org", u" b@y.org", u" c@z.org"}},
        {u"Doe, John, Roe, Jane, Poe, Edgar", false, {u"Doe, John, Roe, Jane, Poe, Edgar"}},
        {u"Doe;John;Roe", false, {u"Doe", u"John", u"Roe"}},
        {u"\"Doe, J; x\" <d@x.org>; e@y.org", false, {u"\"Doe, J; x\" <d@x.org>", u"e@y.org"}},
        {u"\"a\\\"b\" <c@d>", false, {u"\"a\"b\" <c@d>"}},
        {u";;a@b;", false, {u"a@b"}},
        {u"", false, {}},
    };
    for (const Case &c : cases) {
        CXMimeMessage message;
        if (c.bCc)
            message.AddCcList(c.pszValue);
        else
            message.AddToList(c.pszValue);
        std::vector<std::u16string> got;
        for (int i = 0; i < (c.bCc ? message.CcCount() : message.ToCount()); ++i)
            got.push_back(U(c.bCc ? message.CcAt(i) : message.ToAt(i)));
        EXPECT_EQ(got, c.addresses);
    }
    // The position moves past the separator, so "x;" leaves it at 2, the end of the text; the next
    // call then finds nothing and returns false, which is how a loop over a value ends.
    int nPos = 0;
    CXWideBuffer address;
    EXPECT_TRUE(NextAddress(u"x;", &nPos, address));
    EXPECT_EQ(nPos, 2);
    EXPECT_FALSE(NextAddress(u"x;", &nPos, address));
}

TEST_F(MimeModelVmTest, AttachmentsByNameOrError520047)
{
    CXMimeMessage message;
    // The file name on the part and the list of attachment names are filled separately; a lookup
    // goes from the name to the part that carries it.
    auto *pPart = new CXMimePart;
    pPart->m_fileName.Assign(u"a.bin");
    pPart->SetContentId("<id1>");
    pPart->SetCustomType("application/x-test");
    ASSERT_TRUE(pPart->SetBody(reinterpret_cast<const BYTE *>("x\0y"), 3));
    ASSERT_TRUE(message.AddPart(pPart));
    ASSERT_TRUE(message.AddAttachmentName(u"a.bin"));
    ASSERT_TRUE(message.AddAttachmentName(u"missing"));
    EXPECT_STREQ(message.GetAttachmentContentId(0), "id1");
    EXPECT_STREQ(message.GetAttachmentContentType(0), "application/x-test");
    // A listed name with no part behind it and an index past the list both give an empty text.
    EXPECT_STREQ(message.GetAttachmentContentId(1), "");
    EXPECT_STREQ(message.GetAttachmentContentId(7), "");

    CXSharedString bytes;
    EXPECT_EQ(message.GetAttachmentData(u"a.bin", bytes), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes.pbGet()), bytes.cbLength()), std::string("x\0y", 3));
    EXPECT_EQ(message.GetAttachmentData(u"nothing", bytes), 520047u);
    EXPECT_EQ(message.SaveAttachment(u"nothing", u"\\out.bin"), 520047u);
    // A target that cannot be created gives the same number as an unknown name, so the caller
    // cannot tell the two apart.
    EXPECT_EQ(message.SaveAttachment(u"a.bin", u"\\no such folder\\out.bin"), 520047u);
    ASSERT_EQ(message.SaveAttachment(u"a.bin", u"\\out.bin"), 0u);
    HANDLE h = CreateFileW(u"\\out.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The buffer is larger than the 3 bytes expected, so extra bytes in the file would show in cb.
    char ab[8] = {};
    DWORD cb = 0;
    ReadFile(h, ab, sizeof ab, &cb, nullptr);
    CloseHandle(h);
    EXPECT_EQ(std::string(ab, cb), std::string("x\0y", 3));

    // Later names move up to close the gap, so indexes taken before a removal no longer hold.
    message.RemoveAttachmentName(u"a.bin");
    ASSERT_EQ(message.AttachmentNameCount(), 1);
    EXPECT_EQ(U(message.AttachmentNameAt(0)), u"missing");
    bytes.Release();
}

TEST(MimeModel, RawTextSizing)
{
    CXMimeMessage message;
    ASSERT_TRUE(message.SetRawText(3));
    std::memcpy(message.RawText(), "abc", 3);
    // One NUL stands behind the 3 bytes asked for, although the copy wrote none.
    EXPECT_EQ(message.RawText()[3], 0);
    // Growing keeps the first 3 bytes and sets the NUL behind the new length; the content of the 2
    // bytes between is not checked.
    ASSERT_TRUE(message.ResizeRawText(5));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(message.RawText()), 3), "abc");
    EXPECT_EQ(message.RawText()[5], 0);
    message.m_nImportance = 200;
    // Reset frees the message of its raw text but leaves the importance at 200, so a message used
    // again must have it set anew.
    message.Reset();
    EXPECT_EQ(message.RawText(), nullptr);
    EXPECT_EQ(message.m_nImportance, 200u);
}

} // namespace
