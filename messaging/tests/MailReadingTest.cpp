/*
 * Reading mail through the interface object's slots: the walks and their read filter, the
 * record's fields (kept when the message lacks them, arrays appended to), bodies from the plain
 * property or from the MIME text (against the MIME oracle, tools/mime_oracle.py), delivery
 * times, the attachment list, and the search.
 */
#include "MailRecord.h"
#include "PythonOracle.h"
#include "MessFixture.h"
#include "MessItemHelpers.h"
#include "MessagingApi.h"
#include "ZoneTesting.h"

#include <cstring>
#include <cstdlib>
#include <unistd.h>
#include <map>
#include <new>

namespace {

/* A record as the machine lends it: zeroed, its arrays made in place. */
class MailRecordHolder {
public:
    // Zeroes the whole record, then builds the arrays over the zeroed bytes. The order matters,
    // since clearing afterwards would wipe arrays that are already constructed.
    MailRecordHolder()
    {
        std::memset(&rec, 0, sizeof(rec));
        for (STVmHandleArray *p : Arrays())
            new (p) CXStringHandleArray();
    }
    // Placement new has no automatic counterpart, so the arrays are destroyed by explicit
    // destructor calls. The string handles sit in plain void pointer slots and are released one by
    // one.
    ~MailRecordHolder()
    {
        for (STVmHandleArray *p : Arrays())
            MailArray(*p).~CXStringHandleArray();
        // A string handle that a test fills but that is missing from this list would keep its
        // reference after the holder is gone.
        for (void **pp : {&rec.hSenderName, &rec.hSenderAddress, &rec.hDeliveryText, &rec.hSubject, &rec.hBody,
                          &rec.hHtmlBody, &rec.hInternetId, &rec.hBody8, &rec.hEntryIdText})
            MailHandle(*pp).Release();
    }
    // A null handle reads as an empty text, so a check against u"" cannot tell a field never set
    // from one set to nothing.
    std::u16string Text(void *&slot) const
    {
        const WCHAR *psz = MailHandle(slot).pszGet();
        return psz ? psz : u"";
    }
    // Takes the length from the handle rather than from a terminator, so zero bytes inside the
    // value survive. A null handle gives an empty string.
    std::string Bytes(void *&slot) const
    {
        CXSharedString &s = MailHandle(slot);
        return s.bIsNull() ? "" : std::string(reinterpret_cast<const char *>(s.pbGet()), s.cbLength());
    }
    // Copies an array out for comparison. A null element becomes "<null>", which keeps it apart
    // from an empty text and keeps the later elements at their own index.
    std::vector<std::u16string> Items(STVmHandleArray &a) const
    {
        std::vector<std::u16string> out;
        CXStringHandleArray &items = MailArray(a);
        for (int i = 0; i < items.GetCount(); ++i)
            out.push_back(items.GetData()[i].pszGet() ? items.GetData()[i].pszGet() : u"<null>");
        return out;
    }
    // Puts an entry in an array before a read, so that a test can tell appending from replacing.
    void Add(STVmHandleArray &a, const char16_t *psz) { MailArray(a).AppendText(psz); }

    STMailRecord rec;

private:
    // Constructor and destructor both walk this one list, so an array added here is both built and
    // destroyed.
    std::vector<STVmHandleArray *> Arrays()
    {
        return {&rec.attachmentNames, &rec.contentIds, &rec.to, &rec.cc, &rec.bcc};
    }
};

// Writes two upper-case digits a byte, the form in which the fixture text carries binary
// properties. The loop variable must be unsigned: 0xE9 gives indexes 14 and 9, thus "E9", where a
// signed char would give a negative index.
std::string HexOf(const std::string &bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// One message with a plain and an HTML alternative. It serves m3, m4 and the first oracle sample,
// so changing its text changes the bodies expected of m3 as well.
const char kMime[] = "From: a@x.org\r\nSubject: m\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n"
                     "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nplain text\r\n"
                     "--b\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n--b--\r\n";

/* MIME texts whose bodies are checked against the oracle: transfer encodings, charsets, an
 * HTML-only message and a text part beside an attachment. */
const char *const kMimeSamples[] = {
    kMime,
    "From: b@x.org\r\nSubject: qp\r\nMIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
    "caf=E9 au lait, a soft=\r\n break and =3D sign\r\n",
    "From: c@x.org\r\nSubject: b64\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n"
    "--m\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "aMOpbGxvIHfDtnJsZA0Kc2Vjb25kIGxpbmU=\r\n"
    "--m\r\nContent-Type: application/octet-stream; name=\"d.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\nAAECAw==\r\n--m--\r\n",
    "From: d@x.org\r\nSubject: html\r\nMIME-Version: 1.0\r\n"
    "Content-Type: text/html; charset=windows-1252\r\n\r\n<b>caf\xE9</b>\nbare line end\r\n",
};

/* One message per sample, labelled mime0, mime1, ... */
std::string MimeSampleLines()
{
    // The MIME text goes in as hex because its line breaks and quotes would otherwise break up the
    // line-based fixture. The number in the label is the sample's index, which the oracle test
    // uses to find the message again.
    std::string out;
    for (size_t i = 0; i < sizeof kMimeSamples / sizeof kMimeSamples[0]; ++i)
        out += "message @mime" + std::to_string(i) + " class=IPM.Note 0x0E170003=134217728 0x81030102=" +
               HexOf(kMimeSamples[i]) + "\n";
    return out;
}

// Builds the store that the reading tests share. Recipient and attachment lines belong to the
// message above them, so the ones after m1 are m1's and must stay there.
std::string ReadingFixture()
{
    // The length is an exact multiple of the 512-byte read block, so the reader can learn that the
    // body has ended only from a further, empty read.
    std::string body1024(512, 'x'); /* 512 UTF-16 units: 1024 bytes */
    // The walk tests depend on the row order and on the flags in 0x0E070003. In the inbox m1 and
    // m3 are read (1), while m2, m4 and m5 are unread (0). Inserting a message or changing a flag
    // moves the places where the filtered walks land.
    return std::string(R"(
profile name=Outlook
store @S name=S default=1
folder @top name=Top role=subtree
folder @inbox in=@top name=Inbox class=IPF.Note role=inbox
message @m1 class=IPM.Note subject=first 0x0E070003=1 0x0C1A001F=Ann 0x0C1F001F=ann@x.org 0x1000001F="plain body" 0x0E060040=133643108967890000 0x1035001F=<id1@x.org>
recipient 0x0C150003=1 0x3003001F=to1@x.org
recipient 0x0C150003=2 0x3003001F=cc1@x.org
recipient 0x0C150003=3 0x3003001F=bcc1@x.org
recipient 0x0C150003=1 0x3003001E=to8-josé@x.org
recipient 0x3003001F=notype@x.org
attachment 0x3704001F=a.txt 0x3712001F=cid-a
attachment 0x37010102=00
attachment 0x3704001F=b.bin
attachment 0x3704001F=c.png 0x3712001F=cid-c
message @m2 class=IPM.Note 0x0E070003=0 0x1000001F=)") +
           body1024 + R"(
message @meet class=IPM.Schedule.Meeting.Request subject=meet 0x0E070003=1
message @m3 class=IPM.Note subject=mime 0x0E070003=1 0x0E170003=134217728 0x1013001E=<i>store</i> 0x81030102=)" +
           HexOf(kMime) + R"(
message @m4 class=IPM.Note subject=status-plain 0x0E070003=0 0x0E170003=402653184 0x1000001F=plain-wins 0x81030102=)" +
           HexOf(kMime) + R"(
message @m5 class=IPM.Note subject=nobody 0x0E070003=0
folder @unread in=@top name=Unread class=IPF.Note
message @u1 class=IPM.Note subject=u1 0x0E070003=0
message @u2 class=IPM.Note subject=u2 0x0E070003=0
folder @mime in=@top name=Mime class=IPF.Note
)" + MimeSampleLines();
}

// Each test gets its own store, interface object and open session, so cursor, search and folder
// selection start anew every time.
class MailReadingTest : public MessFixture {
protected:
    // The steps build on each other: the store must be laid out before a session can open on it.
    // The call log is cleared last so that calls made while opening do not count in a test.
    void SetUp() override
    {
        MessFixture::SetUp();
        ASSERT_TRUE(Fixture(ReadingFixture().c_str()));
        m_pApi = CXMessagingApi::Create();
        ASSERT_NE(m_pApi, nullptr);
        // This is the fixture's own reference, given back by the Release in TearDown.
        m_pApi->AddRef();
        // An id of 0 means that no session was opened. The tests pass this id to each slot they
        // call.
        m_nId = static_cast<int>(m_pApi->OpenSession(u"", 0, &m_caller));
        ASSERT_NE(m_nId, 0);
        m_mapi.ClearCallLog();
    }
    // Releases the interface object before the base class tears down what lies beneath it. The
    // null check covers a SetUp that stopped before the object was made.
    void TearDown() override
    {
        if (m_pApi)
            m_pApi->Release();
        MessFixture::TearDown();
    }

    CXMessagingApi *m_pApi = nullptr;
    int m_nId = 0;
    // Receives the errors of the slots that take an error object. For slots without that parameter
    // the tests look at the session's own error instead.
    CXError m_caller{&gstComponentDesc};
};

// The steps run as one chain over a single session and record, so each starts from the row where
// the one before stopped. The rows visited are m1, m2, m3, m3, m2, m1 and then none; reordering
// the steps changes what they should find.
TEST_F(MailReadingTest, WalksFollowTheReadFilter)
{
    struct Step {
        const char *pszWhat;
        int nSlot; /* 63 first full, 64 next full, 65 last headers, 66 previous headers */
        DWORD dwFilter;
        const char16_t *pszSubject; /* null: no message */
    } steps[] = {
        {"first, any", 63, 0, u"first"},
        {"next unread", 64, 8, u""}, /* m2 has no subject: the record keeps "first" */
        {"next read skips the meeting and lands on the MIME message", 64, 4, u"mime"},
        {"last read walks back past the unread ones", 65, 4, u"mime"},
        {"previous unread", 66, 8, u""},
        {"previous any", 66, 0, u"first"},
        {"previous off the rows", 66, 0, nullptr},
    };
    MailRecordHolder record;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.pszWhat);
        // The two full slots take the caller's error object and the two header slots do not, hence
        // the separate calls. A slot number other than 63, 64 or 65 falls through to the
        // previous-message call.
        int nResult = step.nSlot == 63   ? m_pApi->FirstMessageFull(m_nId, step.dwFilter, &record.rec, 0, &m_caller)
                      : step.nSlot == 64 ? m_pApi->NextMessageFull(m_nId, step.dwFilter, &record.rec, 0, &m_caller)
                      : step.nSlot == 65 ? m_pApi->LastMessageHeaders(m_nId, step.dwFilter, &record.rec, 0)
                                         : m_pApi->PreviousMessageHeaders(m_nId, step.dwFilter, &record.rec, 0);
        // Running off the rows is a success too: the slot still answers 1, and only dwNoMessage
        // tells that nothing was read.
        EXPECT_EQ(nResult, 1);
        EXPECT_EQ(record.rec.dwNoMessage, step.pszSubject ? 0u : 1u);
        // An empty expected subject skips the comparison. m2 has none, so the record still shows
        // the subject of the read before it: "first" in the second step, "mime" in the fifth.
        if (step.pszSubject && step.pszSubject[0]) {
            EXPECT_EQ(record.Text(record.rec.hSubject), step.pszSubject);
        }
    }
    /* Off the rows, the fields stay as the last read left them. */
    EXPECT_EQ(record.Text(record.rec.hSubject), u"first");
    EXPECT_EQ(record.rec.nSessionId, m_nId);
}

// The folder holds only unread messages, so a walk for read ones ends without a message, yet the
// next walk can still start from the first row.
TEST_F(MailReadingTest, UnreadFolderWithReadFilterHasNoMessage)
{
    // The path starts with the store's name, and the folder follows without the top folder that
    // contains it.
    ASSERT_EQ(m_pApi->SelectFolder(m_nId, u"S\\Unread"), 1);
    MailRecordHolder record;
    // Neither 0 nor 1, so the check below shows that the slot wrote the field itself.
    record.rec.dwNoMessage = 7;
    EXPECT_EQ(m_pApi->FirstMessageFull(m_nId, 4, &record.rec, 0, &m_caller), 1);
    EXPECT_EQ(record.rec.dwNoMessage, 1u);
    EXPECT_EQ(m_pApi->FirstMessageHeaders(m_nId, 8, &record.rec, 0), 1);
    EXPECT_EQ(record.Text(record.rec.hSubject), u"u1");
    EXPECT_EQ(m_pApi->NextMessageHeaders(m_nId, 0, &record.rec, 0), 1);
    EXPECT_EQ(record.Text(record.rec.hSubject), u"u2");
    // u2 is the last row, so this step leaves the rows. The slot answers 1 and the subject of u2
    // stays in the record.
    EXPECT_EQ(m_pApi->NextMessageHeaders(m_nId, 0, &record.rec, 0), 1);
    EXPECT_EQ(record.rec.dwNoMessage, 1u);
    EXPECT_EQ(record.Text(record.rec.hSubject), u"u2");
}

// Seeds a few fields first, so that the test shows both what a full read writes and what it adds
// to or leaves alone.
TEST_F(MailReadingTest, FullReadFillsEveryField)
{
    // The local delivery time depends on the process's time zone. Paris is two hours ahead of UTC
    // in July, which turns 12:34 into 14:34.
    messtest::ZonePin zone("Europe/Paris");
    MailRecordHolder record;
    record.Add(record.rec.to, u"earlier");
    // A count that does not match the empty array. It must still be 5 after the read, which shows
    // that the blind-copy fields are not written at all.
    record.rec.nBcc = 5;
    ASSERT_EQ(m_pApi->MessageByIdFull(m_nId, EntryIdHexOf("m1").c_str(), &record.rec, 0), 1);
    EXPECT_EQ(record.Text(record.rec.hSubject), u"first");
    EXPECT_EQ(record.Text(record.rec.hSenderName), u"Ann");
    EXPECT_EQ(record.Text(record.rec.hSenderAddress), u"ann@x.org");
    EXPECT_EQ(record.Text(record.rec.hBody), u"plain body");
    /* To and Cc appended to; a blind copy, and a row without a type, go nowhere. */
    /* The 8-bit address comes from the store in code page 1252 (one byte 0xE9 for the accent). */
    EXPECT_EQ(record.Items(record.rec.to),
              (std::vector<std::u16string>{u"earlier", u"to1@x.org", u"to8-jos\u00E9@x.org"}));
    EXPECT_EQ(record.Items(record.rec.cc), std::vector<std::u16string>{u"cc1@x.org"});
    EXPECT_TRUE(record.Items(record.rec.bcc).empty());
    // The count is the length of the array after the read, the earlier entry included: 1 seeded
    // plus 2 from the message makes 3.
    EXPECT_EQ(record.rec.nTo, 3);
    EXPECT_EQ(record.rec.nCc, 1);
    EXPECT_EQ(record.rec.nBcc, 5);
    /* Names and content ids share an index; the row without a name is skipped. */
    EXPECT_EQ(record.Items(record.rec.attachmentNames), (std::vector<std::u16string>{u"a.txt", u"b.bin", u"c.png"}));
    // b.bin has no content id and gets a null element in its place. Without that, cid-c would slip
    // to index 1 and seem to belong to b.bin.
    EXPECT_EQ(record.Items(record.rec.contentIds), (std::vector<std::u16string>{u"cid-a", u"<null>", u"cid-c"}));
    EXPECT_EQ(record.rec.nAttachments, 3);
    EXPECT_EQ(record.Text(record.rec.hEntryIdText), EntryIdHexOf("m1"));
    // The fixture stores this property as wide text, but the record holds it as 8-bit text, so it
    // is compared as bytes.
    EXPECT_EQ(record.Bytes(record.rec.hInternetId), "<id1@x.org>");
    /* 2024-07-01 12:34:56.789 UTC; 14:34:56.789 in Paris. */
    EXPECT_EQ(record.Text(record.rec.hDeliveryText), u"20240701123456789");
    // The record keeps the local time as raw bytes. Copying them into a real object avoids reading
    // through a pointer that may not be aligned for it.
    CXDateTime local;
    std::memcpy(&local, record.rec.abDeliveryLocal, sizeof(local));
    SYSTEMTIME st;
    local.ToSystemTime(&st);
    EXPECT_EQ(std::vector<int>({st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond}),
              std::vector<int>({2024, 7, 1, 14, 34, 56}));
}

// The seeded body and attachment entries differ from what m1 holds, so a header read that touched
// them would show. The subject check proves that the message was read all the same.
TEST_F(MailReadingTest, HeadersOnlyLeavesBodiesAndAttachmentsAlone)
{
    MailRecordHolder record;
    MailHandle(record.rec.hBody).SetText(u"old body");
    record.Add(record.rec.attachmentNames, u"old.txt");
    record.rec.nAttachments = 1;
    ASSERT_EQ(m_pApi->MessageByIdHeaders(m_nId, EntryIdHexOf("m1").c_str(), &record.rec, 0), 1);
    EXPECT_EQ(record.Text(record.rec.hBody), u"old body");
    EXPECT_EQ(record.Items(record.rec.attachmentNames), std::vector<std::u16string>{u"old.txt"});
    EXPECT_EQ(record.rec.nAttachments, 1);
    EXPECT_EQ(record.Text(record.rec.hSubject), u"first");
}

TEST_F(MailReadingTest, BodiesComeFromThePlainPropertyOrTheMimeText)
{
    // For m3 the wide body is the plain part, a line break and the HTML part joined, while the
    // 8-bit body is the plain part alone. Its HTML comes from the MIME text, not from the
    // <i>store</i> property. m4 carries the same MIME text, but its plain property is used and its
    // HTML stays empty.
    struct Case {
        const char *pszLabel;
        std::u16string body;
        std::string html;
        std::string body8; /* "(kept)": the record's earlier value stays */
    } cases[] = {
        {"m3", u"plain text\r\n<p>html</p>", "<p>html</p>", "plain text"},
        {"m4", u"plain-wins", "", "(kept)"},
        {"m5", u"", "", "(kept)"},
        {"m2", std::u16string(512, u'x'), "", "(kept)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszLabel);
        MailRecordHolder record;
        // The three seeds separate clearing from keeping. A message without a body (m5) must empty
        // the wide and HTML bodies, whereas the 8-bit body changes only when the MIME text
        // supplies it.
        MailHandle(record.rec.hBody).SetText(u"stale");
        MapiAssignBytes(MailHandle(record.rec.hHtmlBody), "stale", 5);
        MapiAssignBytes(MailHandle(record.rec.hBody8), "(kept)", 6);
        // Cleared for each message so that the stream reads counted below belong to this one
        // alone.
        m_mapi.ClearCallLog();
        ASSERT_EQ(m_pApi->MessageByIdFull(m_nId, EntryIdHexOf(c.pszLabel).c_str(), &record.rec, 0), 1);
        EXPECT_EQ(record.Text(record.rec.hBody), c.body);
        EXPECT_EQ(record.Bytes(record.rec.hHtmlBody), c.html);
        EXPECT_EQ(record.Bytes(record.rec.hBody8), c.body8);
        if (std::string(c.pszLabel) == "m2") {
            EXPECT_EQ(Calls("IStream::Read").size(), 3u); /* 1024 bytes: two full reads and an empty one */
        }
    }
}

/* The oracle's text, 8-bit text and HTML bodies of a MIME text. */
std::map<std::string, std::string> OracleBodies(const std::string &mime)
{
    // The MIME text travels in a temporary file whose path is handed to the script. mkstemp
    // replaces the six X characters in place, so the array must be writable.
    char szPath[] = "/tmp/kpt_mailmimeXXXXXX";
    int fd = mkstemp(szPath);
    // The ASSERT macros return without a value and cannot be used in a function that returns a
    // map. The failure is recorded here and the empty map returned by hand.
    EXPECT_GE(fd, 0);
    if (fd < 0)
        return {};
    EXPECT_EQ(write(fd, mime.data(), mime.size()), static_cast<ssize_t>(mime.size()));
    close(fd);
    const std::string tools = KP_SOURCE_DIR "/tools/mime_oracle.py";
    // The script's own argument names a file that holds the path of the MIME text. It reads that
    // path, puts it into a new argument list and runs the oracle as if started from the command
    // line.
    const std::string script = "import sys, runpy\n"
                               "sys.argv = ['mime_oracle.py', 'dump', open(sys.argv[1]).read().strip()]\n"
                               "runpy.run_path('" + tools + "', run_name='__main__')\n";
    std::string output;
    EXPECT_TRUE(kptest::RunPython(script, std::string(szPath) + "\n", output));
    // The file can go only after the script has run, since the oracle reads it by path.
    unlink(szPath);
    std::map<std::string, std::string> fields;
    size_t pos = 0;
    while (pos < output.size()) {
        // A last line without a line break is taken to the end of the output; pos then equals the
        // size and the loop stops.
        size_t end = output.find('\n', pos);
        std::string line = output.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? output.size() : end + 1;
        // A plain text search, not a JSON parser: it relies on exactly one space after the colon.
        // Both search strings are 10 characters long, hence the + 10 that leads to the value.
        size_t f = line.find("\"field\": \""), v = line.find("\"value\": \"");
        if (f == std::string::npos || v == std::string::npos)
            continue;
        std::string field = line.substr(f + 10, line.find('"', f + 10) - f - 10);
        // The value is hex, so it holds no quotes of its own and the next quote ends it.
        std::string hex = line.substr(v + 10, line.find('"', v + 10) - v - 10);
        std::string bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        // When the oracle reports a field more than once, the first value stands.
        if (!fields.count(field))
            fields[field] = bytes;
    }
    return fields;
}

// Converts in two passes, first asking for the length and then filling the buffer. An empty input
// yields 0 units and returns an empty text without the second call.
std::u16string Utf16(const std::string &utf8)
{
    std::u16string out;
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    out.resize(n > 0 ? n : 0);
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
    return out;
}

TEST_F(MailReadingTest, ABodyThatCannotBeReadFailsTheRead)
{
    /* m2's body is 1,024 bytes, read in blocks of 512: a failed second read would leave half a
     * body; m1's plain body and m3's MIME text cannot be opened at all.  A message that has no
     * body (m5) still reads, with an empty one. */
    struct Case {
        const char *pszWhat;
        const char *pszLabel;
        const char *pszFail;
        // Which call of pszFail is to fail, counted from 1. For m4 the first OpenProperty is the
        // plain body and the second the HTML body. A missing HTML body is accepted elsewhere, but
        // one that is refused must fail the read.
        int nCall;
        HRESULT hr;
    } cases[] = {
        {"a body stream breaking off", "m2", "IStream::Read", 2, MAPI_E_NO_ACCESS},
        {"a MIME text breaking off", "m3", "IStream::Read", 1, MAPI_E_CALL_FAILED},
        {"a plain body that will not open", "m1", "IMessage::OpenProperty", 1, MAPI_E_NO_ACCESS},
        {"a MIME text that will not open", "m3", "IMessage::OpenProperty", 1, MAPI_E_NO_ACCESS},
        {"an HTML body that will not open", "m4", "IMessage::OpenProperty", 2, MAPI_E_NO_ACCESS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszWhat);
        MailRecordHolder record;
        m_mapi.Reset();
        m_mapi.FailCall(c.pszFail, c.nCall, c.hr, nullptr, 0);
        EXPECT_EQ(m_pApi->MessageByIdFull(m_nId, EntryIdHexOf(c.pszLabel).c_str(), &record.rec, 0), 0);
        // This slot takes no error object, so the reason for the failure is looked up on the
        // session.
        CXMessagingSession *pSession = m_pApi->FindSession(m_nId);
        ASSERT_NE(pSession, nullptr);
        EXPECT_EQ(pSession->Error()->GetErrorId(), 520034u);
        EXPECT_EQ(record.Text(record.rec.hEntryIdText), u"") << "no identifier of a message not read";
    }
    MailRecordHolder record;
    m_mapi.Reset();
    EXPECT_EQ(m_pApi->MessageByIdFull(m_nId, EntryIdHexOf("m5").c_str(), &record.rec, 0), 1);
    EXPECT_EQ(record.Text(record.rec.hBody), u"");
}

// Checks each sample's bodies against an independent MIME parser instead of texts written out by
// hand, so a new sample needs no expected values here.
TEST_F(MailReadingTest, MimeBodiesAgreeWithTheOracle)
{
    for (size_t i = 0; i < sizeof kMimeSamples / sizeof kMimeSamples[0]; ++i) {
        SCOPED_TRACE(i);
        std::map<std::string, std::string> oracle = OracleBodies(kMimeSamples[i]);
        // Must precede the comparisons: indexing a map with a missing key adds an empty string,
        // and a field absent from the oracle would then pass for an empty body.
        ASSERT_TRUE(oracle.count("text") && oracle.count("plain8") && oracle.count("html"));
        EXPECT_FALSE(oracle["text"].empty() && oracle["html"].empty()); /* every sample has a body */
        MailRecordHolder record;
        // These messages lie in the Mime folder while the inbox is current, so the test also
        // relies on reading by identifier across folders.
        std::string label = "mime" + std::to_string(i);
        ASSERT_EQ(m_pApi->MessageByIdFull(m_nId, EntryIdHexOf(label.c_str()).c_str(), &record.rec, 0), 1);
        // The oracle gives its text in UTF-8 and the record holds UTF-16, so only this body is
        // converted; the other two are compared byte for byte.
        EXPECT_EQ(record.Text(record.rec.hBody), Utf16(oracle["text"]));
        EXPECT_EQ(record.Bytes(record.rec.hBody8), oracle["plain8"]);
        EXPECT_EQ(record.Bytes(record.rec.hHtmlBody), oracle["html"]);
    }
}

TEST_F(MailReadingTest, IdTextsMapToBytes)
{
    MailRecordHolder record;
    m_caller.Reset();
    // One text has an odd number of digits and the other contains a letter that is not a hex
    // digit. Both are turned down with the same error.
    struct Case {
        const char16_t *pszText;
        int nResult;
        DWORD dwError;
    } cases[] = {{u"00AB1", 0, 520039}, {u"00GB10", 0, 520039}};
    for (const Case &c : cases) {
        EXPECT_EQ(m_pApi->MessageByIdHeaders(m_nId, c.pszText, &record.rec, 0), c.nResult);
        CXMessagingSession *pSession = m_pApi->FindSession(m_nId);
        EXPECT_EQ(pSession->Error()->GetErrorId(), c.dwError);
    }
    CXSharedString upper, lower;
    ASSERT_EQ(EntryIdFromHex(u"00AB10", upper, &m_error), 1);
    ASSERT_EQ(EntryIdFromHex(u"00ab10", lower, &m_error), 1);
    // The length is given explicitly because the first byte is zero and would end the expected
    // string at once. Both spellings must give the bytes 00 AB 10.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(upper.pbGet()), upper.cbLength()), std::string("\x00\xAB\x10", 3));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(lower.pbGet()), lower.cbLength()), std::string("\x00\xAB\x10", 3));
}

TEST_F(MailReadingTest, SearchFindsAndFirstClearsIt)
{
    MailRecordHolder record;
    EXPECT_EQ(m_pApi->SearchFirstMessage(m_nId, 1 | 4, u"ANN@X", 0, &record.rec, 0), 1);
    EXPECT_EQ(record.Text(record.rec.hSubject), u"first");
    EXPECT_EQ(m_pApi->NextMessageHeaders(m_nId, 0, &record.rec, 0), 1);
    EXPECT_EQ(record.rec.dwNoMessage, 1u) << "the search keeps holding for next";
    // The walk had run off the rows, yet m3 is found: a new search replaces the old one and starts
    // again from the top.
    EXPECT_EQ(m_pApi->SearchFirstMessage(m_nId, 1, u"MIM", 0, &record.rec, 0), 1);
    EXPECT_EQ(record.Text(record.rec.hSubject), u"mime");
    EXPECT_EQ(m_pApi->SearchFirstMessage(m_nId, 32, u"x", 0, &record.rec, 0), 0) << "no known bit";
    // Were the search for "MIM" still in force, the first message would be m3. Getting m1 shows
    // that a plain first read drops it.
    EXPECT_EQ(m_pApi->FirstMessageHeaders(m_nId, 0, &record.rec, 0), 1);
    EXPECT_EQ(record.Text(record.rec.hSubject), u"first");
    EXPECT_EQ(m_pApi->NextMessageHeaders(m_nId, 0, &record.rec, 0), 1);
    EXPECT_EQ(record.rec.dwNoMessage, 0u) << "first cleared the search";
}

// Sets two outcomes of the same failing call side by side: a refused message stops the walk with
// an error, while one that is gone is skipped.
TEST_F(MailReadingTest, FailedOpenOfAMessageFailsTheWalk)
{
    MailRecordHolder record;
    m_mapi.FailCall("IMsgStore::OpenEntry", 1, MAPI_E_NO_ACCESS, nullptr, 0);
    EXPECT_EQ(m_pApi->FirstMessageFull(m_nId, 0, &record.rec, 0, &m_caller), 0);
    EXPECT_EQ(m_caller.GetErrorId(), 520034u);
    /* A message the store no longer holds (another program deleted it since the rows were
     * read) is passed over: the walk reads the next one. */
    m_caller.Reset();
    // The failure strikes the first open only, which is m1, so the walk goes on to m2 and answers
    // 1.
    m_mapi.FailCall("IMsgStore::OpenEntry", 1, MAPI_E_NOT_FOUND, nullptr, 0);
    MailRecordHolder next;
    EXPECT_EQ(m_pApi->FirstMessageFull(m_nId, 0, &next.rec, 0, &m_caller), 1);
    EXPECT_EQ(next.rec.dwNoMessage, 0u);
}

} // namespace
