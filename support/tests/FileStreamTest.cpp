/*
 * IXStream, its line reading and CXStreamHolder: open dispositions and their failure records,
 * exact reads, the kept position, copies (an explicit count must be supplied whole), sizes,
 * formatted output without a length cut, the three line readers on the documented byte
 * sequences and on lines that straddle read chunks, and the holder's reference counting.
 */
#include "FileFixture.h"
#include "FileStream.h"
#include "StreamHolder.h"
#include "WideBuffer.h"

#include <string>
#include <vector>

namespace {

// Turns a null pointer into the visible text "(null)", since building a std::u16string from null
// is undefined. A missing name then shows up as a failed comparison.
std::u16string S(const WCHAR *psz)
{
    return psz == nullptr ? std::u16string(u"(null)") : std::u16string(psz);
}

// GetInfo hands the file name back as a pointer stored in a UINT_PTR. The text is copied into a
// string, so a later change of the record does not alter a result already taken.
std::u16string SrcFile(CXError *pError)
{
    UINT_PTR value = 0;
    if (!pError->GetInfo(EIT_SRCFILE, &value))
        return u"(none)";
    return S(reinterpret_cast<const WCHAR *>(value));
}

// Looks through all the message ids of the record, so a test depends neither on the order in which
// messages were pushed nor on how many others there are.
bool HasMessage(CXError *pError, DWORD dwId)
{
    for (int i = 0; i < pError->GetMessageIdCount(); ++i) {
        if (pError->GetMessageId(i) == dwId)
            return true;
    }
    return false;
}

const DWORD kRW = GENERIC_READ | GENERIC_WRITE;
// Sharing both ways matters because the tests look at files with Get while the writing stream is
// still open, and AppendFromFile is given src.bin while another stream holds it.
const DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Put and Get take bare names, while the streams need the full path from Dev. Put("r.bin") and
// Dev(u"r.bin") must mean the same file for these tests to work.
class FileStreamTest : public FileFixture {};

TEST_F(FileStreamTest, OpenDispositionsAndTheirRecords)
{
    IXStream stream;
    // 9 is neither of the two answers expected below, so the checks also show that Open really
    // writes the flag.
    DWORD dwCreated = 9;
    std::u16string path = Dev(u"a.txt");
    ASSERT_TRUE(stream.Open(path.c_str(), kRW, kShare, OPEN_ALWAYS, 0, &dwCreated));
    EXPECT_EQ(dwCreated, 1u);
    stream.Close();
    EXPECT_TRUE(stream.Open(path.c_str(), kRW, kShare, OPEN_ALWAYS, 0, &dwCreated));
    EXPECT_EQ(dwCreated, 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    stream.Close();
    EXPECT_TRUE(stream.Open(path.c_str(), kRW, kShare, CREATE_ALWAYS, 0, &dwCreated));
    EXPECT_EQ(dwCreated, 1u) << "CREATE_ALWAYS reports a creation even over an existing file";
    EXPECT_TRUE(stream.Write("xyz", 3));
    stream.Close();
    ASSERT_TRUE(stream.Open(u"", GENERIC_READ, kShare, OPEN_EXISTING, 0)) << "an empty path reopens the last file";
    // Four zeroed bytes for a read of three: the last one stays 0 and ends the text for
    // std::string(ab).
    char ab[4] = {};
    EXPECT_TRUE(stream.Read(ab, 3));
    EXPECT_EQ(std::string(ab), "xyz");
    stream.Close();

    EXPECT_FALSE(stream.Open(path.c_str(), kRW, kShare, CREATE_NEW, 0));
    // The pointer is fetched once and used after later operations too, so the test relies on the
    // stream keeping one error record and refilling it.
    CXError *pError = stream.GetError();
    EXPECT_EQ(pError->GetState(), static_cast<DWORD>(ERROR_STATE_SYSTEM));
    EXPECT_EQ(pError->GetSystemCode(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_EQ(pError->GetMessageIdCount(), 0) << "CREATE_NEW pushes no message";
    EXPECT_EQ(SrcFile(pError), path);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));

    EXPECT_FALSE(stream.Open(Dev(u"missing").c_str(), GENERIC_READ, kShare, OPEN_EXISTING, 0));
    EXPECT_TRUE(HasMessage(pError, MSG_STREAM_OPEN_EXISTING));
    EXPECT_EQ(pError->GetSystemCode(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    std::u16string tooLong = Dev(u"") + u"\\" + std::u16string(250, u'n');
    EXPECT_FALSE(stream.Open(tooLong.c_str(), kRW, kShare, CREATE_ALWAYS, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_TRUE(HasMessage(pError, MSG_STREAM_CREATE_ALWAYS));
    // The failed open of "missing" did replace the stored name, because its path could be made
    // absolute. The overlong path fails before that point, so the buffer still holds "missing".
    EXPECT_EQ(S(stream.NameBuffer()), Dev(u"missing")) << "a path that fails to become absolute leaves the last one";
}

TEST_F(FileStreamTest, ExactReadsAndTheKeptPosition)
{
    Put("r.bin", "0123456789");
    IXStream stream;
    ASSERT_TRUE(stream.Open(Dev(u"r.bin").c_str(), GENERIC_READ, kShare, OPEN_EXISTING, 0));
    ASSERT_TRUE(stream.Seek(6, FILE_BEGIN));
    char ab[16];
    // Without a count pointer a read must be filled whole. From position 6 of 10 bytes only 4 can
    // be had, so asking for 10 fails.
    EXPECT_FALSE(stream.Read(ab, 10));
    CXError *pError = stream.GetError();
    EXPECT_TRUE(HasMessage(pError, MSG_STREAM_READ));
    // A short read is no failure of the system, so the record carries a message and details but
    // system code 0.
    EXPECT_EQ(pError->GetSystemCode(), 0u);
    std::u16string details = pError->GetDetailsText();
    EXPECT_NE(details.find(u"##(IXStream)-bExact=<1>##"), std::u16string::npos);
    EXPECT_NE(details.find(u"##(IXStream)-A lire=<10>, lu=<4>##"), std::u16string::npos) << std::string(details.begin(), details.end());
    EXPECT_EQ(details.find(u"##(IXStream)-Handle=<"), 0u);
    // The 4 bytes that were read still count: the failed read has moved the position from 6 to 10.
    EXPECT_EQ(stream.GetPosition(), 10u);
    DWORD cb = 99;
    // With a count pointer a short read is a success, even with nothing left. The 99 set before
    // shows that the 0 is really written.
    EXPECT_TRUE(stream.Read(ab, 10, &cb));
    EXPECT_EQ(cb, 0u);
    EXPECT_EQ(pError->GetState(), static_cast<DWORD>(ERROR_STATE_CLEAR)) << "the next operation clears the error";
    EXPECT_EQ(stream.GetSize(), 10);
    EXPECT_EQ(stream.GetPosition(), 10u);
    EXPECT_TRUE(stream.ReadAt(2, ab, 3));
    EXPECT_EQ(std::string(ab, 3), "234");
    // This failure is told by the return value alone; the error record stays clear, unlike that of
    // the failed Write below.
    EXPECT_FALSE(stream.SetEnd(0, 2));
    EXPECT_EQ(pError->GetState(), static_cast<DWORD>(ERROR_STATE_CLEAR));
    EXPECT_FALSE(stream.Write("x", 1)) << "opened for reading only";
    EXPECT_TRUE(HasMessage(pError, MSG_STREAM_WRITE));
    // 80000000 is GENERIC_READ in hexadecimal, the access the stream was opened with.
    EXPECT_NE(std::u16string(pError->GetDetailsText()).find(u"##(IXStream)-Access=<80000000>##"), std::u16string::npos);
    EXPECT_TRUE(stream.LockRange(0, 5));
    EXPECT_TRUE(stream.UnlockRange(0, 5));
}

TEST_F(FileStreamTest, SizesGrowthAndFormattedOutput)
{
    IXStream stream;
    ASSERT_TRUE(stream.Open(Dev(u"s.bin").c_str(), kRW, kShare, CREATE_ALWAYS, 0));
    EXPECT_TRUE(stream.Write("abcde", 5));
    EXPECT_TRUE(stream.GrowBy(10));
    EXPECT_EQ(stream.GetSize(), 15);
    // The 5 written bytes are followed by 10 zero bytes, which makes the size of 15.
    EXPECT_EQ(Get("s.bin"), std::string("abcde") + std::string(10, '\0'));
    EXPECT_TRUE(stream.SetSize(3));
    EXPECT_EQ(Get("s.bin"), "abc") << "a shrunk file keeps its stored bytes";
    EXPECT_TRUE(stream.SetSize(0)) << "truncating to nothing is a success";
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_EQ(stream.SeekToEnd(), 0);
    std::u16string longText(3000, u'w');
    EXPECT_TRUE(stream.PrintfW(u"%s|%d", longText.c_str(), 42));
    // 3000 letters and the three characters "|42" at 2 bytes each give 6006 bytes, which is also
    // where the 8-bit text of the next call begins.
    EXPECT_EQ(stream.GetSize(), static_cast<INT64>((3000 + 3) * 2)) << "nothing is cut at 1,025 characters";
    EXPECT_TRUE(stream.PrintfA("%s = %s\r\n", "k", "v"));
    EXPECT_EQ(Get("s.bin").substr(6006), "k = v\r\n");
}

TEST_F(FileStreamTest, CopiesSupplyAnExplicitCountWhole)
{
    Put("src.bin", std::string(100000, 'q') + "tail");
    IXStream source;
    ASSERT_TRUE(source.Open(Dev(u"src.bin").c_str(), GENERIC_READ, kShare, OPEN_EXISTING, 0));
    IXStream target;
    ASSERT_TRUE(target.Open(Dev(u"dst.bin").c_str(), kRW, kShare, CREATE_ALWAYS, 0));
    // A count of -1 copies from the current position to the end and leaves the source there, which
    // is why the same call right after it finds nothing to copy and still succeeds.
    EXPECT_TRUE(source.CopyTo(&target, -1));
    EXPECT_EQ(Get("dst.bin"), std::string(100000, 'q') + "tail");
    EXPECT_TRUE(source.CopyTo(&target, -1)) << "at the end: nothing to copy";
    EXPECT_TRUE(source.Seek(100000, FILE_BEGIN));
    EXPECT_FALSE(source.CopyTo(&target, 10)) << "4 bytes cannot supply 10";
    EXPECT_TRUE(HasMessage(source.GetError(), MSG_STREAM_READ));
    EXPECT_NE(std::u16string(source.GetError()->GetDetailsText()).find(u"A lire=<10>, lu=<4>"), std::u16string::npos);
    // The source has 100004 bytes, so 6 bytes from offset 99998 are the last two q and "tail".
    // Asking for 7 from there is one too many.
    EXPECT_TRUE(source.CopyToFile(Dev(u"part.bin").c_str(), 99998, 6));
    EXPECT_EQ(Get("part.bin"), "qqtail");
    EXPECT_FALSE(source.CopyToFile(Dev(u"part.bin").c_str(), 99998, 7));
    // part.bin existed from the successful copy before, so a failed copy to the same name also
    // costs the earlier file.
    EXPECT_EQ(GetFileAttributesW(Dev(u"part.bin").c_str()), INVALID_FILE_ATTRIBUTES) << "a failed copy leaves no file";
    EXPECT_TRUE(target.AppendFromFile(Dev(u"src.bin").c_str(), 100000, 4));
    // 100004 bytes from the full copy and 4 from this append. The failed copy of 10 has therefore
    // left none of its 4 available bytes in the target.
    EXPECT_EQ(target.GetSize(), 100008);
    EXPECT_FALSE(target.AppendFromFile(Dev(u"src.bin").c_str(), 100000, 5));
    EXPECT_FALSE(target.AppendFromFile(Dev(u"none.bin").c_str(), 0, -1));
}

TEST_F(FileStreamTest, OpenWithRetryGivesUpOnAHeldFile)
{
    Put("held.txt", "x");
    IXStream holder;
    // Share mode 0 keeps every other open out with a sharing violation until this handle is
    // closed.
    ASSERT_TRUE(holder.Open(Dev(u"held.txt").c_str(), GENERIC_READ, 0, OPEN_EXISTING, 0));
    IXStream stream;
    EXPECT_FALSE(IXStream::OpenWithRetry(&stream, Dev(u"held.txt").c_str(), TRUE, 3, GENERIC_READ, OPEN_EXISTING, 0));
    EXPECT_EQ(stream.GetError()->GetSystemCode(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    DWORD dwStart = GetTickCount();
    EXPECT_FALSE(IXStream::OpenWithRetry(&stream, Dev(u"held.txt").c_str(), FALSE, 150, GENERIC_READ, OPEN_EXISTING, 0));
    // With FALSE the number is a time in milliseconds that must pass before the call gives up. The
    // unsigned subtraction stays right even if the tick counter wraps in between.
    EXPECT_GE(GetTickCount() - dwStart, 150u);
    holder.Close();
    EXPECT_TRUE(IXStream::OpenWithRetry(&stream, Dev(u"held.txt").c_str(), TRUE, 3, GENERIC_READ, OPEN_EXISTING, 0));
}

TEST_F(FileStreamTest, FileTimesInLocalFields)
{
    IXStream stream;
    ASSERT_TRUE(stream.Open(Dev(u"t.txt").c_str(), kRW, kShare, CREATE_ALWAYS, 0));
    STDateTimeFields when = {2012, 10, 17, 13, 45, 58, 0};
    // Only the third time is set and read back; the null pointers leave the other two out. Equal
    // hours show that writing and reading convert local time in matching ways.
    EXPECT_TRUE(stream.SetFileTimes(nullptr, nullptr, &when));
    STDateTimeFields back = {};
    EXPECT_TRUE(stream.GetFileTimes(nullptr, nullptr, &back));
    EXPECT_EQ(back.wYear, 2012);
    EXPECT_EQ(back.wDay, 17);
    EXPECT_EQ(back.wHour, 13);
    EXPECT_EQ(back.wSecond, 58);
}

/* ---- Line reading ------------------------------------------------------------------------- */

std::vector<std::string> LinesA(IXStream &stream, int cchCapacity, DWORD dwFlags)
{
    std::vector<std::string> lines;
    std::vector<char> buffer(cchCapacity);
    int bTruncated = 0;
    // The limit of 100 lines stops a reader that never reports the end, so a fault shows as a
    // wrong list and not as an endless test. A "+" is added to each line that was cut.
    while (stream.ReadLineA(buffer.data(), cchCapacity, &bTruncated, dwFlags) && lines.size() < 100)
        lines.push_back(std::string(buffer.data()) + (bTruncated ? "+" : ""));
    return lines;
}

TEST_F(FileStreamTest, ReadLineAOnTheDocumentedBytes)
{
    // Capacity includes the terminator: "abcdef" with 4 gives "abc" cut, then "def", and the CR LF
    // after it makes no empty line. An LF ends a line only where no CR follows; otherwise it stays
    // in the text. In the cases with 79 letters the CR is byte 80 and the LF byte 81, so the pair
    // straddles the first 80 bytes.
    struct Case {
        std::string bytes;
        int cchCapacity;
        DWORD dwFlags;
        std::vector<std::string> lines; // "+" marks a truncated line
    } const kCases[] = {
        {"ab\r\ncd", 100, 0, {"ab", "cd"}},
        {"a\nb\r\n", 100, 0, {"a\nb"}},
        {"a\rb\r\n", 100, 1, {"a\rb"}},
        {"abcdef\r\n", 4, 0, {"abc+", "def"}},
        {std::string(80, 'x'), 100, 0, {std::string(80, 'x')}},
        {"last\r", 100, 0, {"last"}},
        {"a\nb\nc", 100, 0, {"a", "b", "c"}},
        // A CR beyond the first 80 bytes still wins over an earlier LF, wherever reads stop.
        {std::string(70, 'p') + "\n" + std::string(20, 'q') + "\r\nz", 100, 0,
         {std::string(70, 'p') + "\n" + std::string(20, 'q'), "z"}},
        {std::string(79, 'r') + "\r\nz", 100, 1, {std::string(79, 'r'), "z"}},
        {std::string(79, 'r') + "\r\nz", 100, 0, {std::string(79, 'r'), "z"}},
    };
    int i = 0;
    for (const Case &c : kCases) {
        SCOPED_TRACE(i++);
        Put("l.txt", c.bytes);
        IXStream stream;
        ASSERT_TRUE(stream.Open(Dev(u"l.txt").c_str(), GENERIC_READ, kShare, OPEN_EXISTING, 0));
        EXPECT_EQ(LinesA(stream, c.cchCapacity, c.dwFlags), c.lines);
        // Once all lines are read the position equals the file size, for example 6 for "ab\r\ncd",
        // so reading ahead in chunks must not leave it elsewhere.
        EXPECT_EQ(stream.GetPosition(), c.bytes.size());
    }
}

TEST_F(FileStreamTest, ReadLineWAndTheTextLineReader)
{
    std::u16string text = u"abcd\r\n";
    // The byte count is given explicitly because every second byte of this UTF-16 text is 0 and
    // would end a C string.
    Put("w.txt", std::string(reinterpret_cast<const char *>(text.data()), text.size() * 2));
    IXStream stream;
    ASSERT_TRUE(stream.Open(Dev(u"w.txt").c_str(), GENERIC_READ, kShare, OPEN_EXISTING, 0));
    WCHAR sz[8];
    int bTruncated = 0;
    // A capacity of 3 holds two characters and the terminator, so "abcd" comes in two pieces. The
    // second takes the CR LF with it, and the next call reports the end.
    EXPECT_TRUE(stream.ReadLineW(sz, 3, &bTruncated, 0));
    EXPECT_EQ(S(sz), u"ab");
    EXPECT_EQ(bTruncated, 1);
    EXPECT_TRUE(stream.ReadLineW(sz, 3, &bTruncated, 0));
    EXPECT_EQ(S(sz), u"cd");
    EXPECT_EQ(bTruncated, 0);
    EXPECT_FALSE(stream.ReadLineW(sz, 3, &bTruncated, 0));

    // Unlike ReadLineW, ReadTextLine gives an empty line after a final CR LF. With a null
    // separator an LF splits lines only if no CR turns up: "x\ny\rz" is cut at the CR alone.
    struct Case {
        std::u16string text;
        const char16_t *pszSeparator;
        std::vector<std::u16string> lines;
    } const kCases[] = {
        {u"a;b", u";", {u"a", u"b"}},
        {u"a\r\nb", nullptr, {u"a", u"b"}},
        {u"a\r\nb\r\n", nullptr, {u"a", u"b", u""}},
        {u"x\ny\nz", nullptr, {u"x", u"y", u"z"}},
        {u"x\ny\rz", nullptr, {u"x\ny", u"z"}},
    };
    for (const Case &c : kCases) {
        Put("t.txt", std::string(reinterpret_cast<const char *>(c.text.data()), c.text.size() * 2));
        IXStream lines;
        ASSERT_TRUE(lines.Open(Dev(u"t.txt").c_str(), GENERIC_READ, kShare, OPEN_EXISTING, 0));
        std::vector<std::u16string> got;
        WCHAR szLine[16];
        CXWideBuffer overflow;
        while (const WCHAR *psz = lines.ReadTextLine(szLine, 16, &overflow, c.pszSeparator)) {
            // The returned text may lie in szLine or in overflow, both of which the next call may
            // reuse, so it is copied at once.
            got.push_back(psz);
            if (got.size() > 10)
                break;
        }
        EXPECT_EQ(got, c.lines);
    }
}

/* A UTF-16 file with an odd number of bytes: the odd last byte is no character and is dropped,
 * and the reading then ends (it used to give empty lines forever). */
TEST_F(FileStreamTest, TextLineReaderEndsAtAnOddLastByte)
{
    // "abc" gives the one character U+6261 from the bytes 61 and 62, low byte first, and a single
    // byte gives no line at all. The explicit lengths 7 and 9 keep the embedded zeros.
    struct Case {
        std::string bytes;
        std::vector<std::u16string> lines;
    } const kCases[] = {
        {"abc", {u"\u6261"}},
        {"a", {}},
        {std::string("a\0\r\0\n\0z", 7), {u"a", u""}},
        {std::string("a\0\r\0\n\0b\0z", 9), {u"a", u"b"}},
    };
    for (const Case &c : kCases) {
        Put("odd.txt", c.bytes);
        IXStream stream;
        ASSERT_TRUE(stream.Open(Dev(u"odd.txt").c_str(), GENERIC_READ, kShare, OPEN_EXISTING, 0));
        WCHAR sz[16];
        CXWideBuffer overflow;
        std::vector<std::u16string> got;
        while (const WCHAR *psz = stream.ReadTextLine(sz, 16, &overflow, nullptr)) {
            got.push_back(psz);
            if (got.size() > 10)
                break;
        }
        EXPECT_EQ(got, c.lines) << c.bytes.size() << " bytes";
    }
}

TEST_F(FileStreamTest, TextLineReaderAcrossBlocksAndIntoTheOverflow)
{
    // Lines of every length around the 64 KB block, CR LF pairs split between blocks, one line
    // far longer than the caller's buffer.
    std::u16string text;
    std::vector<std::u16string> expected;
    for (int i = 0; i < 3000; ++i) {
        std::u16string line(static_cast<size_t>(i % 97), static_cast<char16_t>(u'a' + i % 26));
        if (i == 1500)
            line.assign(70000, u'L');
        expected.push_back(line);
        text += line + u"\r\n";
    }
    Put("big.txt", std::string(reinterpret_cast<const char *>(text.data()), text.size() * 2));
    IXStream stream;
    ASSERT_TRUE(stream.Open(Dev(u"big.txt").c_str(), GENERIC_READ, kShare, OPEN_EXISTING, 0));
    WCHAR sz[128];
    CXWideBuffer overflow;
    std::vector<std::u16string> got;
    while (const WCHAR *psz = stream.ReadTextLine(sz, 128, &overflow, nullptr))
        got.push_back(psz);
    // This must come before the resize, which would otherwise fill up missing lines with empty
    // ones.
    ASSERT_GE(got.size(), expected.size());
    got.resize(expected.size()); // the reader's documented empty line at the very end
    EXPECT_TRUE(got == expected);
}

/* ---- The holder ------------------------------------------------------------------------------ */

TEST_F(FileStreamTest, HolderCreatesOnFirstUseAndKeepsReferenceCounts)
{
    // A holder without a stream answers every query with null, 0 or false.
    CXStreamHolder empty;
    EXPECT_FALSE(empty.IsOpen());
    EXPECT_EQ(empty.NameBuffer(), nullptr);
    EXPECT_EQ(empty.GetError(), nullptr);
    EXPECT_EQ(empty.GetAccess(), 0u);

    CXStreamHolder holder;
    ASSERT_TRUE(holder.Open(Dev(u"h.txt").c_str(), kRW, kShare, CREATE_ALWAYS, 0));
    IXStream *pCreated = holder.GetStream();
    EXPECT_TRUE(holder.IsCreatedHere());
    // An empty line is written as a bare line end and must be read back below as a line of its
    // own, not as the end of the file.
    EXPECT_TRUE(holder.WriteLineW(u""));
    EXPECT_TRUE(holder.WriteLineW(u"ab"));
    EXPECT_TRUE(holder.Close());
    ASSERT_TRUE(holder.Open(Dev(u"h.txt").c_str(), GENERIC_READ, kShare, OPEN_EXISTING, 0));
    EXPECT_EQ(holder.GetStream(), pCreated) << "Close keeps a stream the holder created";
    WCHAR sz[8];
    int bTruncated = 0;
    EXPECT_TRUE(holder.ReadLineWDefault(sz, 8, &bTruncated));
    EXPECT_EQ(S(sz), u"");
    EXPECT_TRUE(holder.ReadLineWDefault(sz, 8, &bTruncated));
    EXPECT_EQ(S(sz), u"ab");
    // CopyTo starts at the current position, and both lines have been read. Without going back to
    // 0, copy.txt would be empty and differ from h.txt.
    holder.Seek(0, FILE_BEGIN);

    IXStream *pOwn = new IXStream();
    // The test takes its own reference, count 1, and attaching adds the holder's, count 2. Close
    // drops only the holder's, so pOwn can still be asked for its count until the final Release
    // brings it to 0.
    pOwn->AddRef();
    CXStreamHolder attached;
    EXPECT_EQ(attached.AttachStream(pOwn), 0);
    EXPECT_EQ(pOwn->GetRefCount(), 2);
    EXPECT_EQ(attached.GetAttachedStream(), pOwn);
    ASSERT_TRUE(attached.Open(Dev(u"copy.txt").c_str(), kRW, kShare, CREATE_ALWAYS, 0));
    EXPECT_TRUE(holder.CopyTo(&attached, -1));
    EXPECT_EQ(Get("copy.txt"), Get("h.txt"));
    EXPECT_TRUE(attached.Close());
    EXPECT_EQ(attached.GetStream(), nullptr) << "Close lets go of an attached stream";
    EXPECT_EQ(pOwn->GetRefCount(), 1);
    EXPECT_EQ(pOwn->Release(), 0);
}

} // namespace
