/*
 * The ZIP reader, the table of contents and the archive object on archives written by Python's
 * zipfile at build time, some damaged byte by byte (make_zip_fixtures.py says how): exact
 * result codes per row, and hostile names, sizes and links that may write nothing but the
 * caller's destination.
 */
#include "ZipTestSupport.h"

#include "ArchiveEntryList.h"
#include "FileOps.h"
#include "MemStream.h"
#include "ZipArchive.h"
#include "ZipReader.h"

#include <kpctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

/* A reader bound to a stream over a device file. */
struct BoundReader {
    // The fixture creates the stream and gives it up with Release in the destructor, so a test
    // that wants the reader needs nothing but a BoundReader on its own stack.
    IXStream *pStream = new IXStream;
    CXZipReader reader;
    // Starts at a value that no test expects from OpenArchive. If the file itself cannot be opened
    // it stays 0xFFFF, so a missing fixture cannot pass for one of the reader's own codes such as
    // 3 or 5.
    DWORD nOpen = 0xFFFF;

    // The stream is handed to the reader before it is opened, and the reader parses the directory
    // only if the file opened. Tests look at nOpen first, since the other calls have a directory
    // to work on only after 0.
    explicit BoundReader(const std::u16string &path)
    {
        reader.SetStream(pStream);
        if (pStream->Open(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0))
            nOpen = reader.OpenArchive(path.c_str());
    }
    // The entry is closed before the stream under it is released. Many tests have closed it
    // already, so this may be a second close, whose result is ignored.
    ~BoundReader()
    {
        reader.CloseEntry(TRUE);
        pStream->Release();
    }
};

std::string Repeat(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Reads the current entry in pieces of 1,000 bytes until a read succeeds with 0 bytes, which marks
// the end. On a failed read *pbOk becomes FALSE and the result holds just the pieces delivered by
// earlier calls. It does not close the entry, so the caller still gets the CRC-32 verdict from
// CloseEntry.
std::string ReadWhole(CXZipReader &reader, BOOL *pbOk)
{
    std::string out;
    char ab[1000];
    DWORD n = 0;
    *pbOk = TRUE;
    do {
        if (!reader.ReadEntry(ab, sizeof ab, &n)) {
            *pbOk = FALSE;
            break;
        }
        out.append(ab, n);
    } while (n > 0);
    return out;
}

} // namespace

TEST(ZipReaderFieldsTest, DosDateDecodesWithoutReducingTheMonth)
{
    // The upper word 0x4151 holds the date: 0x4151 >> 9 is 32, so 1980 + 32 = 2012, then month
    // bits 10 and day bits 17. The lower word 0x6DBD holds the time: hour 13, minute 45 and 29
    // units of two seconds, hence 58. The month comes out 1-based, as stored.
    STZipDateFields f;
    CXZipReader::DosDateToFields(0x41516DBD, &f);
    EXPECT_EQ(f.nYear, 2012u);
    EXPECT_EQ(f.nMonth, 10u);
    EXPECT_EQ(f.nDay, 17u);
    EXPECT_EQ(f.nHour, 13u);
    EXPECT_EQ(f.nMinute, 45u);
    EXPECT_EQ(f.nSecond, 58u);
    /* The writing aid takes a 0-based month and gives the same word back. */
    STZipDateFields zeroBased = f;
    // Decoding and encoding are not inverse on the same struct. EncodeDosDate adds one to the
    // month, so 9 goes in to give the stored 10; passing f unchanged would give a word for the
    // eleventh month.
    zeroBased.nMonth = 9;
    EXPECT_EQ(CXZipReader::EncodeDosDate(&zeroBased), 0x41516DBDu);
}

TEST(ZipReaderFieldsTest, EncryptionHeaderAndBytesRoundTrip)
{
    // The empty password and one with a character outside ASCII go through the same round trip as
    // the plain one, since the keys are derived from the password's characters.
    const WCHAR *apszPasswords[] = {u"secret", u"", u"p\u00e9"};
    for (const WCHAR *pszPassword : apszPasswords) {
        CXZipReader writer, reader;
        writer.SetPassword(pszPassword);
        reader.SetPassword(pszPassword);
        BYTE abHeader[12];
        // The reader is later asked to check against 0xA1, the top byte of the CRC-32 given here.
        // Only that byte of the value serves to recognise a right password.
        writer.MakeCryptHeader(0xA1B2C3D4, abHeader);
        reader.InitCryptKeys(pszPassword);
        // Checking also decrypts the 12 header bytes and so moves the reader's keys on to where
        // the writer's stand. Without this call the first data byte below would be decrypted with
        // the wrong keys.
        EXPECT_TRUE(reader.CheckCryptHeader(abHeader, 0xA1)) << kpzip::Utf8(pszPassword);
        /* The keys run on from the header, on both sides. */
        const BYTE abPlain[] = "Some plain bytes \x00\xff\x80";
        // sizeof counts the zero byte inside the text and the terminator, so both are encrypted
        // too; a length taken with strlen would stop at the \x00.
        BYTE abCipher[sizeof abPlain];
        for (size_t i = 0; i < sizeof abPlain; ++i)
            abCipher[i] = writer.EncryptByte(abPlain[i]);
        EXPECT_NE(std::memcmp(abCipher, abPlain, sizeof abPlain), 0);
        // Each decrypted byte feeds the keys for the next one, so the bytes must be taken in the
        // order they were encrypted, each exactly once.
        for (size_t i = 0; i < sizeof abPlain; ++i)
            EXPECT_EQ(reader.DecryptByte(abCipher[i]), abPlain[i]);
        CXZipReader wrong;
        wrong.InitCryptKeys(u"other");
        // A check of one byte lets about one wrong password in 256 through, and the header may
        // differ from run to run. One acceptance is therefore tolerated: the second check runs
        // only if the first accepted, and the test fails only if both do.
        EXPECT_FALSE(wrong.CheckCryptHeader(abHeader, 0xA1) && wrong.CheckCryptHeader(abHeader, 0xA1));
    }
}

TEST_F(ZipTest, ReaderOpenAnswersEachDamagedDirectoryExactly)
{
    // The two codes are the raw answer of CXZipReader::OpenArchive and the answer of
    // CXZipArchive::Open on the same file. They differ in one row: a cut-off end record is 5 to
    // the reader and 3 to callers of the archive.
    struct Row {
        const char *file;
        DWORD nReader;
        DWORD nArchive;
    };
    const Row rows[] = {
        {"py_utf8.zip", 0, 0},
        {"py_empty.zip", 0, 0},
        {"py_comment.zip", 0, 0},           // a 65,535-byte comment
        {"py_sig_in_comment.zip", 0, 0},    // "PK\5\6" inside the comment
        {"no_end_record.zip", 3, 3},
        {"end_truncated.zip", 5, 3},
        {"cd_offset_bad.zip", 3, 3},
        {"too_many_entries.zip", 3, 3},     // more entries than the directory's size holds
        {"name_past_file.zip", 3, 3},
        {"extra_past_file.zip", 3, 3},
        {"cd_other_disk.zip", 3, 3},
        {"extra_block_past_field.zip", 0, 0},
    };
    for (const Row &row : rows) {
        const std::u16string path = Fixture(row.file);
        // The bound reader keeps the file open while the archive opens it again below; it can,
        // because the reader's stream was opened for reading with FILE_SHARE_READ.
        BoundReader bound(path);
        EXPECT_EQ(bound.nOpen, row.nReader) << row.file;
        CXZipArchive archive;
        EXPECT_EQ(archive.Open(path.c_str(), 0, 0), row.nArchive) << row.file;
        EXPECT_EQ(archive.GetResult(), row.nArchive) << row.file;
    }
}

TEST_F(ZipTest, ReaderEntriesAnswerEachDamagedHeaderExactly)
{
    // OpenEntry judges the headers before any data is unpacked, while ExtractToFile also sees the
    // data. Rows with 3 in both columns are refused up front; rows with 0 and then 30 or 3 fail
    // only once the data is read or its CRC-32 compared.
    struct Row {
        const char *file;
        DWORD nOpenEntry;   // CXZipReader::OpenEntry
        DWORD nExtract;     // CXZipArchive::ExtractToFile
    };
    const Row rows[] = {
        {"extra_block_past_field.zip", 0, 0},
        {"local_name_case.zip", 0, 0},      // names may differ in case only
        {"local_name_other.zip", 3, 3},
        {"local_method.zip", 3, 3},
        {"method12.zip", 3, 3},
        {"method99.zip", 3, 3},
        {"host_symlink.zip", 3, 3},
        {"size_above_ratio.zip", 3, 3},
        {"size_above_data.zip", 3, 3},
        {"local_offset_past.zip", 3, 3},
        {"zip64_huge.zip", 3, 3},
        {"bad_crc.zip", 0, 30},
        {"deflate_longer.zip", 0, 30},
        {"deflate_shorter.zip", 0, 3},
        /* Unix entries that are not regular files, named like the library. */
        {"not_file_unix_directory.zip", 3, 3},
        {"not_file_unix_fifo.zip", 3, 3},
        /* Data running over the next entry's header; two records on one local header. */
        {"overlap_quoted.zip", 3, 3},
        {"overlap_same_header.zip", 3, 3},
    };
    for (const Row &row : rows) {
        const std::u16string path = Fixture(row.file);
        BoundReader bound(path);
        ASSERT_EQ(bound.nOpen, 0u) << row.file;
        // Every fixture in the table has an entry of this name in some case. The lookup ignores
        // case here (FALSE), so a row that fails later fails for its damage and not for its name.
        ASSERT_EQ(bound.reader.LocateEntry(u"KP180X.DLL", FALSE), 0u) << row.file;
        EXPECT_EQ(bound.reader.OpenEntry(), row.nOpenEntry) << row.file;
        bound.reader.CloseEntry(TRUE);

        // Taken right before the extraction, so that the comparison below shows just what the
        // extraction changed on the device.
        const auto before = Tree();
        CXZipArchive archive;
        ASSERT_EQ(archive.Open(path.c_str(), 0, 0), 0u) << row.file;
        EXPECT_EQ(archive.ExtractToFile(u"kp180x.dll", u"\\out.dll", 0, nullptr, 0, 0), row.nExtract) << row.file;
        auto after = Tree();
        /* A failed extraction leaves nothing behind, not even the bytes that came before the
         * CRC-32 test failed. */
        if (row.nExtract != 0) {
            EXPECT_EQ(after.count("out.dll"), 0u) << row.file;
        }
        // A successful row rightly leaves out.dll, so it is taken out of the snapshot; what
        // remains must equal the state before, whether the row succeeded or failed.
        after.erase("out.dll");
        EXPECT_EQ(after, before) << row.file;
        // The file must be gone before the next row. Otherwise that row's first snapshot would
        // contain out.dll while its second one has it erased, and a failing row would seem to have
        // written it.
        bForceDeleteFile(u"\\out.dll", nullptr);
    }
}

TEST_F(ZipTest, FailedExtractionLeavesTheDestinationAsItWas)
{
    struct Row {
        const char *file;
        DWORD nExtract;
    };
    // These three pass OpenEntry and fail only when the data is read or checked, so output may
    // already have been produced when the error shows. That is the case in which an existing
    // destination could be lost.
    const Row rows[] = {{"bad_crc.zip", 30}, {"deflate_longer.zip", 30}, {"deflate_shorter.zip", 3}};
    mkdir(Host("Windows").c_str(), 0755);
    for (const Row &row : rows) {
        Put("Windows/kp180x.dll", "the library before");
        // An old, fixed time makes a rewrite visible even if the content were the same: a file
        // written again during the test would carry the present time.
        ASSERT_EQ(kpzip::Shell("touch -d '2020-01-02 03:04:06' '" + Host("Windows/kp180x.dll") + "'"), 0);
        const std::u16string path = Fixture(row.file);
        const auto before = Tree();
        CXZipArchive archive;
        ASSERT_EQ(archive.Open(path.c_str(), 0, 0), 0u) << row.file;
        EXPECT_EQ(archive.ExtractToFile(u"kp180x.dll", u"\\Windows\\kp180x.dll", 0, nullptr, 0, 0), row.nExtract)
            << row.file;
        EXPECT_EQ(Tree(), before) << row.file; // same content, size and time; no temporary left
        EXPECT_EQ(Get("Windows/kp180x.dll"), "the library before") << row.file;
    }
    /* A good entry still replaces the file, and leaves no temporary beside it. */
    CXZipArchive archive;
    // This archive holds a hostile entry next to the real kp180x.dll. The real one is 50 lines of
    // 19 bytes, 950 bytes in all.
    ASSERT_EQ(archive.Open(Fixture("host_dotdot_beside.zip").c_str(), 0, 0), 0u);
    auto before = Tree();
    EXPECT_EQ(archive.ExtractToFile(u"kp180x.dll", u"\\Windows\\kp180x.dll", 0, nullptr, 0, 0), 0u);
    EXPECT_EQ(Get("Windows/kp180x.dll"), Repeat("good library bytes\n", 50));
    auto after = Tree();
    after.erase("Windows/kp180x.dll");
    before.erase("Windows/kp180x.dll");
    EXPECT_EQ(after, before);
    /* A folder at the destination is no file to replace. */
    ASSERT_EQ(mkdir(Host("Windows/folder.dll").c_str(), 0755), 0);
    // The snapshot is taken again because the new folder is now part of the tree. Result 2 is the
    // code for a destination that cannot be written, the same as for a read-only file or a missing
    // directory.
    before = Tree();
    EXPECT_EQ(archive.ExtractToFile(u"kp180x.dll", u"\\Windows\\folder.dll", 0, nullptr, 0, 0), 2u);
    EXPECT_EQ(Tree(), before);
}

TEST_F(ZipTest, OverlappedEntriesAreRefusedWhereverTheyStand)
{
    /* By position: every entry of the quoted overlap but the last, which owns the shared stream,
     * and both records of one local header. */
    struct Row {
        const char *file;
        std::vector<DWORD> anOpen;
    };
    const Row rows[] = {
        {"overlap_quoted.zip", {3, 3, 3, 3, 3, 3, 3, 0}},
        {"overlap_same_header.zip", {3, 3}},
        {"py_utf8.zip", {0, 0, 0}},
    };
    for (const Row &row : rows) {
        BoundReader bound(Fixture(row.file));
        ASSERT_EQ(bound.nOpen, 0u) << row.file;
        std::vector<DWORD> anOpen;
        // GoToFirstEntry and GoToEntry(FALSE) walk the records in directory order, and any result
        // other than 0 ends the walk. Going by position matters here, because a lookup by name
        // would not reach both of two records that share a name.
        for (DWORD r = bound.reader.GoToFirstEntry(); r == 0; r = bound.reader.GoToEntry(FALSE)) {
            anOpen.push_back(bound.reader.OpenEntry());
            bound.reader.CloseEntry(TRUE);
        }
        EXPECT_EQ(anOpen, row.anOpen) << row.file;
    }
    /* The 8 MB the quoted overlap would make from its 1.8 KB: one megabyte comes out. */
    CXZipArchive archive;
    ASSERT_EQ(archive.Open(Fixture("overlap_quoted.zip").c_str(), 0, 0), 0u);
    // Refused entries add nothing, so the sum counts only what was really unpacked. Of the eight
    // entries only the last opens, and it gives 1,048,576 bytes.
    UINT64 nWritten = 0;
    for (DWORD i = 0; i < archive.GetFileCount(); ++i) {
        CXSharedString out;
        if (archive.ExtractToMemory(archive.GetEntryName(static_cast<int>(i)), &out, 0, nullptr, 0) == 0)
            nWritten += out.cbLength();
    }
    EXPECT_EQ(nWritten, 1u << 20);
}

TEST_F(ZipTest, ExtractionsOfOneOpenArchiveStayUnderTheCeiling)
{
    /* 4 MB of zeros deflate to about 4 KB: the archive's 1,032 bytes a byte allow one copy. */
    const std::u16string path = Fixture("ceiling_zeros.zip");
    // By the figure above, one copy of 4,194,304 bytes needs an archive of 4,065 bytes and two
    // copies one of 8,129. At roughly 4 KB the first extraction fits and a second does not.
    CXZipArchive archive;
    ASSERT_EQ(archive.Open(path.c_str(), 0, 0), 0u);
    EXPECT_EQ(archive.ExtractToFile(u"zeros.bin", u"\\first.bin", 0, nullptr, 0, 0), 0u);
    EXPECT_EQ(Get("first.bin"), std::string(4 << 20, '\0'));
    const auto before = Tree();
    // The amount is counted across calls on the same open archive, and files and memory draw on
    // one total: the copy written to first.bin is what makes both of the next extractions fail
    // with 3.
    EXPECT_EQ(archive.ExtractToFile(u"zeros.bin", u"\\second.bin", 0, nullptr, 0, 0), 3u);
    CXSharedString out;
    EXPECT_EQ(archive.ExtractToMemory(u"zeros.bin", &out, 0, nullptr, 0), 3u);
    EXPECT_EQ(Tree(), before);
    /* The ceiling belongs to one open: opening again starts it afresh. */
    ASSERT_EQ(archive.Open(path.c_str(), 0, 0), 0u);
    EXPECT_EQ(archive.ExtractToMemory(u"zeros.bin", &out, 0, nullptr, 0), 0u);
    EXPECT_EQ(out.cbLength(), 4u << 20);
}

TEST_F(ZipTest, FlippedCrcDeliversEveryByteThenFailsAtClose)
{
    BoundReader bound(Fixture("bad_crc.zip"));
    ASSERT_EQ(bound.nOpen, 0u);
    ASSERT_EQ(bound.reader.GoToFirstEntry(), 0u);
    ASSERT_EQ(bound.reader.OpenEntry(), 0u);
    BOOL bOk = FALSE;
    // The flipped value is the stored CRC-32, not the data, so the stream unpacks normally and
    // each read succeeds. A caller that skips CloseEntry, or ignores its result, would take the
    // bytes for good.
    const std::string data = ReadWhole(bound.reader, &bOk);
    EXPECT_TRUE(bOk);
    EXPECT_EQ(data.size(), bound.reader.GetCurrentSize());
    // 13 is the reader's own code for a CRC-32 mismatch. ExtractToFile on the same fixture answers
    // 30, so the two sets of codes must not be mixed.
    EXPECT_EQ(bound.reader.CloseEntry(TRUE), 13u);
    /* The cursor walks off the end. */
    EXPECT_EQ(bound.reader.GoToEntry(FALSE), 1002u);
    EXPECT_EQ(bound.reader.OpenEntry(), 0u); // the last current record stays
    // A reader that was never given a stream or an archive has no current record, and says so with
    // 4.
    CXZipReader unbound;
    EXPECT_EQ(unbound.OpenEntry(), 4u);
}

TEST_F(ZipTest, LongerDeflateStreamFailsTheReadAtTheDeclaredSize)
{
    BoundReader bound(Fixture("deflate_longer.zip"));
    ASSERT_EQ(bound.nOpen, 0u);
    ASSERT_EQ(bound.reader.GoToFirstEntry(), 0u);
    ASSERT_EQ(bound.reader.OpenEntry(), 0u);
    // The buffer is 5,000 bytes larger than the declared size, so one call could take more than
    // was declared. The read has to fail there, and not return the declared part as if it were the
    // whole entry.
    std::string out(static_cast<size_t>(bound.reader.GetCurrentSize()) + 5000, '\0');
    DWORD n = 12345;
    EXPECT_FALSE(bound.reader.ReadEntry(&out[0], static_cast<DWORD>(out.size()), &n));
}

TEST_F(ZipTest, NamesAttributesAndTimesOfRecords)
{
    BoundReader bound(Fixture("py_dirs.zip"));
    ASSERT_EQ(bound.nOpen, 0u);
    // ask is the name looked for and current the name the reader then reports. Slashes and
    // backslashes count as equal even in an exact lookup, while case counts only when bExact is
    // TRUE; the reported name always uses backslashes here.
    struct Row {
        const char16_t *ask;
        BOOL bExact;
        DWORD nLocate;
        const char16_t *current;
        DWORD dwAttributes;
    };
    const Row rows[] = {
        {u"DIR\\SUB\\file.dll", FALSE, 0, u"dir\\Sub\\File.DLL", 0x21}, // host 0 keeps its attributes
        {u"dir/Sub/File.DLL", TRUE, 0, u"dir\\Sub\\File.DLL", 0x21},
        {u"ro.txt", FALSE, 0, u"ro.txt", FILE_ATTRIBUTE_READONLY},       // Unix 0444
        {u"RW.TXT", FALSE, 0, u"rw.txt", FILE_ATTRIBUTE_NORMAL},         // Unix 0644
        {u"other.txt", FALSE, 0, u"other.txt", 0},                      // another host
        {u"missing.txt", FALSE, 5, nullptr, 0},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(bound.reader.LocateEntry(row.ask, row.bExact), row.nLocate) << kpzip::Utf8(row.ask);
        // A name that was not found has no record to compare, and its row holds no current name,
        // so the checks below would make no sense for it.
        if (row.nLocate != 0)
            continue;
        EXPECT_EQ(kpzip::Utf8(bound.reader.GetCurrentName()), kpzip::Utf8(row.current));
        EXPECT_EQ(bound.reader.GetCurrentAttributes(), row.dwAttributes) << kpzip::Utf8(row.ask);
        const STZipDateFields *pDate = bound.reader.GetCurrentDate();
        EXPECT_EQ(pDate->nYear, 2012u);
        EXPECT_EQ(pDate->nMonth, 10u);
        EXPECT_EQ(pDate->nSecond, 58u);
    }
    // An archive in one file counts as one volume.
    EXPECT_EQ(bound.reader.GetVolumeCount(), 1);
    EXPECT_STREQ(kpzip::Utf8(bound.reader.GetVolumeName(0)).c_str(), ".zip");
}

/* ---- The table of contents ----------------------------------------------------------------- */

TEST(ArchiveEntryListTest, NamesStayFindableAsTheArrayGrowsAndMoves)
{
    CXArchiveEntryList list;
    const STDateTimeFields t = {2012, 10, 17, 13, 45, 58, 0};
    // With 2,100 records the array has to grow several times or by large steps. The indexes looked
    // up below lie on both sides of 1,024 and 2,048, and at both ends, so a name table left
    // pointing at old storage would show.
    for (int i = 0; i < 2100; ++i) {
        const std::u16string name = kpzip::U16("d\\File" + std::to_string(i) + ".bin");
        ASSERT_TRUE(list.AddEntry(u"d\\", name.c_str(), 10, 20, &t, &t, &t, 0x20, 0, nullptr));
    }
    // Packed size 0 and the trailing backslash make this record a directory. It is counted by
    // GetRecordCount, giving 2,101, but not by GetFileCount, which stays at 2,100.
    list.AddEntry(u"", u"folder\\", 0, 0, &t, &t, &t, 0x10, 0, nullptr);
    EXPECT_EQ(list.GetRecordCount(), 2101u);
    EXPECT_EQ(list.GetFileCount(), 2100u);
    for (int i : {0, 1023, 1024, 1025, 2047, 2048, 2099})
        EXPECT_EQ(list.IndexOf(kpzip::U16("D\\FILE" + std::to_string(i) + ".BIN").c_str()), i);
    EXPECT_EQ(list.IndexOf(u"d\\File2100.bin"), -1);
    EXPECT_TRUE(list.GetRecord(2100)->IsDirectory());

    // Removing a record shifts all later ones down by one, and the lookup by name must follow:
    // File6 moves from index 6 to 5. Indexes kept by a caller from before the removal are no
    // longer valid.
    list.RemoveAt(5);
    EXPECT_EQ(list.IndexOf(u"d\\File5.bin"), -1);
    EXPECT_EQ(list.IndexOf(u"d\\File6.bin"), 5);
    // Index 5 is now File6. Its old name must vanish from the lookup and the new one be found,
    // again without regard to case; an index past the end is refused with FALSE.
    EXPECT_TRUE(list.Rename(5, u"renamed.bin"));
    EXPECT_EQ(list.IndexOf(u"RENAMED.BIN"), 5);
    EXPECT_EQ(list.IndexOf(u"d\\File6.bin"), -1);
    EXPECT_FALSE(list.Rename(99999, u"x"));
}

TEST(ArchiveEntryListTest, DirectoriesMoveLastButIndexZeroStays)
{
    CXArchiveEntryList list;
    const STDateTimeFields t = {2012, 1, 2, 3, 4, 6, 0};
    const char16_t *apszNames[] = {u"top\\", u"a.txt", u"sub\\", u"b.txt", u"c\\", u"d.txt"};
    for (const char16_t *psz : apszNames) {
        // The last character is looked at without a length check, which needs a name that is not
        // empty; all six names here have one.
        const BOOL bDir = psz[wcslen(psz) - 1] == u'\\';
        list.AddEntry(u"", psz, bDir ? 0 : 5, bDir ? 0 : 9, &t, &t, &t, 0, 0, nullptr);
    }
    /* The directory test: packed size 0 and a trailing "\" (an empty name counts). */
    CXArchiveFileInfo packed(u"x\\", 0, 3, &t, &t, &t, 0, 0, 0, 0);
    EXPECT_FALSE(packed.IsDirectory());
    CXArchiveFileInfo empty(u"", 0, 0, &t, &t, &t, 0, 0, 0, 0);
    EXPECT_TRUE(empty.IsDirectory());

    list.MoveDirectoriesLast();
    std::vector<std::string> order;
    for (DWORD i = 0; i < list.GetRecordCount(); ++i)
        order.push_back(kpzip::Utf8(list.GetRecord(static_cast<int>(i))->GetName()));
    // The files keep their order, a, b, d, but the directories come out reversed: sub stood before
    // c and now follows it. The directory at index 0 does not move at all.
    EXPECT_EQ(order, (std::vector<std::string>{"top\\", "a.txt", "b.txt", "d.txt", "c\\", "sub\\"}));
    // Looking each name up again shows that the name table was renumbered with the records and
    // does not still hold the positions from before the move.
    for (DWORD i = 0; i < list.GetRecordCount(); ++i)
        EXPECT_EQ(list.IndexOf(list.GetRecord(static_cast<int>(i))->GetName()), static_cast<int>(i));
    EXPECT_EQ(list.GetFileCount(), 3u);
}

TEST(ArchiveEntryListTest, RecordsRoundTripThroughTheirStreamForm)
{
    const STDateTimeFields t = {2012, 10, 17, 13, 45, 58, 0};
    CXArchiveFileInfo record(u"dir\\Caf\u00e9.txt", 123456, 7890, &t, &t, &t, 0x21, 0, 7, 0);
    record.SetProtection(1, 2, u"secret");
    EXPECT_TRUE(record.CheckPassword(u"secret"));
    EXPECT_FALSE(record.CheckPassword(u"Secret"));
    // 40 bytes of fixed fields, 12 for the name in the ANSI code page and 19 after it: the zero
    // byte, the spare byte, the kind and 16 bytes for a digest. The sum, 71, is also what the
    // stream must hold and what the record states in its first two bytes.
    EXPECT_EQ(record.GetSerializedSize(), 40u + 12u + 19u);

    CXMemStream *pMem = new CXMemStream;
    ASSERT_TRUE(pMem->Open(u"rec", GENERIC_READ | GENERIC_WRITE, 0, 2, 0));
    ASSERT_EQ(record.Serialize(pMem), 0u);
    ASSERT_EQ(pMem->GetSize(), 71);
    const BYTE *pb = pMem->GetBase();
    EXPECT_EQ(pb[0] | (pb[1] << 8), 71);
    // Numbers are stored with the lowest byte first. 123456 is 0x01E240, so three bytes are enough
    // to compare it.
    EXPECT_EQ(pb[4] | (pb[5] << 8) | (pb[6] << 16), 123456);
    // In the ANSI code page the accented letter is the single byte 0xE9, which is why the name
    // takes 12 bytes and not the 13 it would take in UTF-8. The offsets 52 to 55 below follow from
    // that length.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(pb + 40), 12), "dir\\Caf\xe9.txt");
    EXPECT_EQ(pb[52], 0);
    EXPECT_EQ(pb[53], 7);
    EXPECT_EQ(pb[54], 2);
    /* No digest of the password leaves the process. */
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(pb + 55), 16), std::string(16, '\0'));

    // Serialize left the stream position behind the record, so it must go back to the start before
    // the record can be read.
    ASSERT_TRUE(pMem->Seek(0, FILE_BEGIN));
    CXArchiveFileInfo back;
    ASSERT_TRUE(back.Deserialize(pMem));
    EXPECT_EQ(kpzip::Utf8(back.GetName()), "dir\\Caf\xc3\xa9.txt");
    EXPECT_EQ(back.m_nSize, 123456u);
    EXPECT_EQ(back.m_nPackedSize, 7890u);
    EXPECT_EQ(back.m_dwAttributes, 0x21u);
    EXPECT_EQ(back.m_bSpare, 7);
    EXPECT_EQ(back.m_bKind, 2);
    EXPECT_EQ(back.m_bProtected, 1u);
    EXPECT_EQ(std::memcmp(&back.m_write, &t, sizeof t), 0);

    /* A name the ANSI code page cannot hold is not written. */
    CXArchiveFileInfo foreign(u"\u65e5\u672c.txt", 1, 1, &t, &t, &t, 0, 0, 0, 0);
    // 1 reports the refusal. Without it the name would have to be stored with substitute
    // characters and could not be found again after reading.
    EXPECT_EQ(foreign.Serialize(pMem), 1u);
    pMem->Release();
}

/* ---- The archive object ------------------------------------------------------------------------ */

TEST_F(ZipTest, EmptyDirectoryOpensWithAnEmptyTable)
{
    CXZipArchive archive;
    // The codes tell two cases apart: 1000 means that no archive is open, while 1, below, means
    // that an open archive has no such entry. The empty archive opens with 0 and then answers 1.
    EXPECT_EQ(archive.ExtractToFile(u"x", u"\\x", 0, nullptr, 0, 0), 1000u);
    CXSharedString out;
    EXPECT_EQ(archive.ExtractToMemory(u"x", &out, 0, nullptr, 0), 1000u);
    ASSERT_EQ(archive.Open(Fixture("py_empty.zip").c_str(), 0, 0), 0u);
    EXPECT_EQ(archive.GetFileCount(), 0u);
    EXPECT_EQ(archive.ExtractToFile(u"x", u"\\x", 0, nullptr, 0, 0), 1u);
    EXPECT_EQ(archive.GetArchiveKind(), 1);
    // Level 10 is refused with 28 and 9 is taken, so 9 is the highest level; reading it back shows
    // the accepted value was kept.
    EXPECT_EQ(archive.SetCompressionLevel(10), 28u);
    EXPECT_EQ(archive.SetCompressionLevel(9), 0u);
    DWORD nLevel = 0;
    archive.GetCompressionLevel(&nLevel);
    EXPECT_EQ(nLevel, 9u);
    EXPECT_EQ(archive.Open(u"\\z\\missing.zip", 0, 0), 1u);
}

TEST_F(ZipTest, DirectoryEntriesAreNotListedAndFilesAreFoundAsPaths)
{
    CXZipArchive archive;
    ASSERT_EQ(archive.Open(Fixture("py_dirs.zip").c_str(), 0, 0), 0u);
    EXPECT_EQ(Listed(archive),
              (std::vector<std::string>{"dir\\Sub\\File.DLL", "empty.txt", "ro.txt", "rw.txt", "other.txt"}));
    // Since directories are not in the table, asking for one by name is the same as asking for an
    // unknown entry.
    EXPECT_EQ(archive.ExtractToFile(u"dir\\", u"\\d", 0, nullptr, 0, 0), 1u);
    EXPECT_EQ(Memory(archive, u"DIR\\SUB\\FILE.DLL"), "dll bytes");
    EXPECT_EQ(archive.FindEntry(u"Dir\\sub\\file.dll"), 0);
    // The archive's own search ignores case but not the kind of slash, unlike
    // CXZipReader::LocateEntry, which finds this entry under both spellings.
    EXPECT_EQ(archive.FindEntry(u"dir/Sub/File.DLL"), -1); // the table holds "\" names

    CXWideBuffer line;
    EXPECT_EQ(archive.FormatEntryLine(0, &line), 0u);
    // The fields, split by tabs, are name, size, packed size, three times, attributes and a final
    // N. The nine bytes of text take 11 when deflated, so the packed size can exceed the size; AR
    // stands for the archive and read-only bits of 0x21.
    EXPECT_EQ(kpzip::Utf8(line.Text()), "dir\\Sub\\File.DLL\t9\t11\t20121017134558\t20121017134558\t20121017134558\tAR\tN");
    EXPECT_EQ(archive.FormatEntryLine(1, &line), 0u);
    // An empty entry shows blank fields instead of zeros for both sizes, and no attribute letters;
    // the tabs stay, so the columns keep their places.
    EXPECT_EQ(kpzip::Utf8(line.Text()), "empty.txt\t\t\t20121017134558\t20121017134558\t20121017134558\t\tN");
    // The five listed files have indexes 0 to 4. An index past the end gives 1 and leaves the
    // buffer with the line of the previous call, so a caller has to look at the result before
    // using the text.
    EXPECT_EQ(archive.FormatEntryLine(5, &line), 1u);
    EXPECT_EQ(kpzip::Utf8(line.Text()), "empty.txt\t\t\t20121017134558\t20121017134558\t20121017134558\t\tN");
}

TEST_F(ZipTest, EmptyEntryReplacesTheDestinationAndFlagRemovesReadOnlyFiles)
{
    CXZipArchive archive;
    ASSERT_EQ(archive.Open(Fixture("py_dirs.zip").c_str(), 0, 0), 0u);
    Put("old.txt", "old content");
    // An entry without data must still empty the old file; an extraction that acts only when bytes
    // arrive would leave the old content in place.
    EXPECT_EQ(archive.ExtractToFile(u"empty.txt", u"\\old.txt", 0, nullptr, 0, 0), 0u);
    EXPECT_EQ(Get("old.txt"), "");

    Put("locked.txt", "locked");
    ASSERT_TRUE(SetFileAttributesW(u"\\locked.txt", FILE_ATTRIBUTE_READONLY));
    // A read-only destination is protected by default: code 2, content untouched. With
    // ARCHIVE_EXTRACT_REPLACE it is replaced, and the new file takes its attributes from the
    // entry, so the read-only bit is gone.
    EXPECT_EQ(archive.ExtractToFile(u"rw.txt", u"\\locked.txt", 0, nullptr, 0, 0), 2u);
    EXPECT_EQ(Get("locked.txt"), "locked");
    EXPECT_EQ(archive.ExtractToFile(u"rw.txt", u"\\locked.txt", 0, nullptr, 0, ARCHIVE_EXTRACT_REPLACE), 0u);
    EXPECT_EQ(Get("locked.txt"), "read write");
    EXPECT_EQ(GetFileAttributesW(u"\\locked.txt") & FILE_ATTRIBUTE_READONLY, 0u);

    EXPECT_EQ(archive.ExtractToFile(u"ro.txt", u"\\ro.txt", 0, nullptr, 0, 0), 0u);
    EXPECT_EQ(Get("ro.txt"), "read only");
    EXPECT_TRUE(GetFileAttributesW(u"\\ro.txt") & FILE_ATTRIBUTE_READONLY);
    /* A destination that cannot be created. */
    EXPECT_EQ(archive.ExtractToFile(u"rw.txt", u"\\no\\such\\dir\\x.txt", 0, nullptr, 0, 0), 2u);
}

namespace {

// The window procedure gets no pointer to the test, so reports and the switch below are shared
// through globals. The test clears the list before each extraction.
std::vector<std::pair<WPARAM, LPARAM>> gReports;
BOOL gbDestroyOnReport = FALSE;

// Records the report first and destroys the window after, so that the report which triggers the
// cancel is itself counted.
LRESULT ProgressWatcher(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_ARCHIVE_PROGRESS) {
        gReports.emplace_back(wParam, lParam);
        if (gbDestroyOnReport)
            DestroyWindow(hwnd);
        return 0;
    }
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

} // namespace

TEST_F(ZipTest, ProgressReachesTheWindowAndItsDestructionCancels)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ProgressWatcher;
    wc.lpszClassName = u"KptZipProgress";
    RegisterClassW(&wc);
    CXZipArchive archive;
    ASSERT_EQ(archive.Open(Fixture("py_big.zip").c_str(), 0, 0), 0u);

    HWND hwnd = CreateWindowExW(0, u"KptZipProgress", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    gReports.clear();
    gbDestroyOnReport = FALSE;
    EXPECT_EQ(archive.ExtractToFile(u"big.txt", u"\\big.txt", 0, hwnd, 0x5A5A, 0), 0u);
    // wParam carries the percentage and lParam the value the caller passed in, 0x5A5A. Percentages
    // may repeat but never fall, and the last one must be 100.
    ASSERT_GE(gReports.size(), 3u);
    for (size_t i = 0; i < gReports.size(); ++i) {
        EXPECT_EQ(gReports[i].second, 0x5A5A);
        if (i > 0) {
            EXPECT_GE(gReports[i].first, gReports[i - 1].first);
        }
    }
    EXPECT_EQ(gReports.back().first, 100u);
    DestroyWindow(hwnd);

    hwnd = CreateWindowExW(0, u"KptZipProgress", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    gReports.clear();
    gbDestroyOnReport = TRUE;
    // The window is destroyed during the first report. The extraction notices, stops with 106 and
    // sends nothing more, hence exactly one report.
    EXPECT_EQ(archive.ExtractToFile(u"big.txt", u"\\big2.txt", 0, hwnd, 7, 0), 106u);
    EXPECT_EQ(gReports.size(), 1u);
    CXSharedString out;
    // A cancelled extraction must not leave the archive unusable: another entry still comes out
    // whole from the same object.
    EXPECT_EQ(archive.ExtractToMemory(u"stored.bin", &out, 0, nullptr, 0), 0u);
    EXPECT_EQ(out.cbLength(), 70000u);
    gbDestroyOnReport = FALSE;
}

TEST_F(ZipTest, MemoryExtractionRefusesHugeSizesBeforeAllocating)
{
    CXZipArchive archive;
    ASSERT_EQ(archive.Open(Fixture("zip64_huge.zip").c_str(), 0, 0), 0u);
    // The table shows the declared size as it stands, however absurd. The refusal comes only when
    // the entry is asked for, and to memory it is 9, where ExtractToFile answers 3 for the same
    // archive.
    EXPECT_EQ(archive.GetEntrySize(0), 1ull << 62);
    DWORD n = 0;
    EXPECT_EQ(Memory(archive, u"kp180x.dll", &n), "#9");
    ASSERT_EQ(archive.Open(Fixture("size_above_ratio.zip").c_str(), 0, 0), 0u);
    EXPECT_EQ(Memory(archive, u"kp180x.dll"), "#3");
}

/* ---- Hostile names: nothing but the caller's destination is ever written --------------------- */

TEST_F(ZipTest, HostileNamesNeverBecomePaths)
{
    // key is the middle part of the fixture's file name; each key has one archive with the hostile
    // entry alone and one with the real library beside it.
    struct Row {
        const char *key;
        const char *listed; // the hostile name as the table lists it ("" when it is not listed)
    };
    // The literal for the control characters is split in two because a hex escape takes in all hex
    // digits that follow: unsplit, \x01 would swallow the 180 as well.
    const Row rows[] = {
        {"dotdot", "..\\kp180x.dll"},
        {"dotdot_back", "..\\kp180x.dll"},
        {"root", "\\kp180x.dll"},
        {"root_back", "\\kp180x.dll"},
        {"drive_root", "C:\\kp180x.dll"},
        {"drive_rel", "C:kp180x.dll"},
        {"unc", "\\\\srv\\share\\kp180x.dll"},
        {"com1", "COM1:"},
        {"nul", "NUL"},
        {"control", "kp\x01" "180x\x1f.dll"},
    };
    mkdir(Host("Windows").c_str(), 0755);
    for (const Row &row : rows) {
        // Alone, the request for kp180x.dll must fail with 1, which shows that a name such as
        // ..\\kp180x.dll is not cut down to its last part to find a match. Beside, it must find
        // the real entry although the hostile one comes first.
        for (const bool bBeside : {false, true}) {
            const std::string file = std::string("host_") + row.key + (bBeside ? "_beside.zip" : "_alone.zip");
            const std::u16string path = Fixture(file);
            const auto before = Tree();
            CXZipArchive archive;
            ASSERT_EQ(archive.Open(path.c_str(), 0, 0), 0u) << file;
            const std::vector<std::string> listed = Listed(archive);
            ASSERT_GE(listed.size(), 1u) << file;
            EXPECT_EQ(listed[0], row.listed) << file;
            /* The library's own name finds only the real entry. */
            EXPECT_EQ(archive.ExtractToFile(u"kp180x.dll", u"\\Windows\\kp180x.dll", 0, nullptr, 0, 0),
                      bBeside ? 0u : 1u)
                << file;
            /* The hostile entry itself goes to the destination named, and nowhere else. */
            const std::u16string hostile = kpzip::U16(row.listed);
            EXPECT_EQ(archive.ExtractToFile(hostile.c_str(), u"\\Windows\\out.bin", 0, nullptr, 0, 0), 0u) << file;
            auto after = Tree();
            EXPECT_EQ(Get("Windows/out.bin"), Repeat("evil\n", 10)) << file;
            if (bBeside) {
                EXPECT_EQ(Get("Windows/kp180x.dll").substr(0, 19), "good library bytes\n") << file;
            }
            // Both expected files are taken out of the snapshot; anything still different was
            // written outside the destinations given.
            after.erase("Windows/out.bin");
            after.erase("Windows/kp180x.dll");
            EXPECT_EQ(after, before) << file;
            // Both files are deleted so that the next archive starts with neither. A library left
            // over from a beside archive would otherwise sit in the next pass's first snapshot.
            bForceDeleteFile(u"\\Windows\\out.bin", nullptr);
            bForceDeleteFile(u"\\Windows\\kp180x.dll", nullptr);
        }
    }
    /* A NUL inside a name: the record is kept under no name, so it is neither listed nor found. */
    CXZipArchive archive;
    ASSERT_EQ(archive.Open(Fixture("host_nul_in_name.zip").c_str(), 0, 0), 0u);
    EXPECT_EQ(archive.GetFileCount(), 0u);
    EXPECT_EQ(archive.ExtractToFile(u"kp180x.dll", u"\\x.dll", 0, nullptr, 0, 0), 1u);
    BoundReader bound(Fixture("host_nul_in_name.zip"));
    // The reader still counts the record, so one record with no findable name is the expected
    // state here and not a failed parse; the lookup gives 5, not found.
    EXPECT_EQ(bound.reader.GetRecordCount(), 1);
    EXPECT_EQ(bound.reader.LocateEntry(u"kp180x.dll", FALSE), 5u);
}

namespace {

/* What extracting the name to memory answers, the archive opened whole or for that entry only:
 * the bytes, or "#" and the code of the open or of the extraction. */
std::string Answer(const std::u16string &path, const std::u16string &name, bool bForEntry)
{
    CXZipArchive archive;
    const DWORD nOpen = bForEntry ? archive.OpenForEntry(path.c_str(), name.c_str()) : archive.Open(path.c_str(), 0, 0);
    if (nOpen != 0)
        return "#open " + std::to_string(nOpen);
    CXSharedString out;
    const DWORD n = archive.ExtractToMemory(name.c_str(), &out, 0, nullptr, 0);
    if (n != 0)
        return "#" + std::to_string(n);
    // An empty entry may leave no buffer, so the length is taken as 0 when pbGet returns null.
    return std::string(reinterpret_cast<const char *>(out.pbGet()), out.pbGet() ? out.cbLength() : 0);
}

} // namespace

/* Opened for one entry, an archive answers every name as it does opened whole: for each of the
 * build's archives, damaged ones included, every listed name, the name in capitals, with slashes
 * and a name it does not hold.  Names listed twice (case aside) are left out: either of their
 * entries whole, or nothing, is a right answer, which EntriesListedUnderOneName pins. */
TEST_F(ZipTest, OpenedForOneEntryAnArchiveAnswersAsOpenedWhole)
{
    std::string listing;
    ASSERT_EQ(kpzip::Shell("ls '" + std::string(KP_ZIP_FIXTURES) + "'", &listing), 0);
    size_t nArchives = 0, nNames = 0;
    for (size_t at = 0; at < listing.size();) {
        const size_t eol = listing.find('\n', at);
        const std::string file = listing.substr(at, eol - at);
        // The last line may lack its newline. find then gives npos, substr takes the rest, and the
        // position is set to the end so that the loop stops.
        at = eol == std::string::npos ? listing.size() : eol + 1;
        if (file.size() < 5 || file.substr(file.size() - 4) != ".zip")
            continue;
        const std::u16string path = Fixture(file);
        // The first name is one that no archive should hold. An archive that does not open
        // contributes only this one, which still checks that both ways of opening fail with the
        // same code.
        std::vector<std::u16string> names = {u"no such entry.dll"};
        CXZipArchive whole;
        /* Of the archives of many entries (ZIP64 counts among them), the first and the last. */
        if (whole.Open(path.c_str(), 0, 0) == 0)
            for (DWORD i = 0; i < whole.GetFileCount() && i < (whole.GetFileCount() > 50 ? 2u : 50u); ++i)
                names.push_back(whole.GetEntryName(static_cast<int>(i == 1 ? whole.GetFileCount() - 1 : i)));
        ++nArchives;
        // The count is fixed before the loop because the body appends to names. Testing against
        // names.size() would make variants of the variants and never end.
        for (size_t k = 1, n = names.size(); k < n; ++k) {
            std::u16string upper = names[k], slashes = names[k];
            for (char16_t &c : upper)
                if (c >= u'a' && c <= u'z')
                    c = static_cast<char16_t>(c - 32);
            for (char16_t &c : slashes)
                if (c == u'\\')
                    c = u'/';
            names.push_back(upper);
            if (slashes != names[k])
                names.push_back(slashes);
        }
        for (const std::u16string &name : names) {
            int nSame = 0;
            for (DWORD i = 0; i < whole.GetFileCount(); ++i)
                nSame += _wcsicmp(whole.GetEntryName(static_cast<int>(i)), name.c_str()) == 0;
            if (nSame > 1)
                continue;
            EXPECT_EQ(Answer(path, name, true), Answer(path, name, false)) << file << " " << kpzip::Utf8(name.c_str());
            ++nNames;
        }
    }
    // These lower bounds keep the test from passing on nothing, for instance when the listing
    // comes back empty or most names are skipped.
    EXPECT_GE(nArchives, 40u);
    EXPECT_GE(nNames, 150u);
}

/* Opened for one entry among 20,000, the reader keeps that entry's record only. */
TEST_F(ZipTest, OpenedForOneEntryTheReaderKeepsOnlyThatRecord)
{
    mkdir(Host("z").c_str(), 0755);
    // Entry i is named with six digits and contains i as text, so the last one, f019999.txt, must
    // read 19999. That shows the one record kept belongs to the right entry.
    ASSERT_EQ(kpzip::Shell("/usr/bin/python3 -c \"import zipfile\nwith zipfile.ZipFile('" + Host("z/many.zip") +
                           "', 'w') as z:\n    [z.writestr('f%06d.txt' % i, b'%d' % i) for i in range(20000)]\""),
              0);
    CXZipArchive archive;
    ASSERT_EQ(archive.OpenForEntry(u"\\z\\many.zip", u"F019999.TXT"), 0u);
    EXPECT_EQ(archive.GetReader().GetRecordCount(), 1);
    // The total comes from the archive as a whole and stays at 20,000 although one record is kept.
    // Code that walks the records must go by GetRecordCount.
    EXPECT_EQ(archive.GetReader().GetTotalEntries(), 20000u);
    EXPECT_EQ(archive.GetFileCount(), 1u);
    EXPECT_EQ(Memory(archive, u"f019999.txt"), "19999");
    // This entry is in the file, but the archive was opened for another one. An object opened with
    // OpenForEntry answers for that name only; other names need another open.
    EXPECT_EQ(Memory(archive, u"f000001.txt"), "#1");
    // A name the archive lacks is no error at opening: the result is 0 with an empty table, and
    // the extraction then answers 1.
    ASSERT_EQ(archive.OpenForEntry(u"\\z\\many.zip", u"f020000.txt"), 0u);
    EXPECT_EQ(archive.GetFileCount(), 0u);
    EXPECT_EQ(Memory(archive, u"f020000.txt"), "#1");

    /* 64 records under one name are kept; one more is a directory made to be ambiguous. */
    for (int n : {CXZipReader::kMaxSameNames, CXZipReader::kMaxSameNames + 1}) {
        // The names alternate between d/a.txt and D\\A.TXT, which are one name once case and
        // slashes are set aside, so the limit must count both spellings together. The -W ignore
        // switch silences Python's warnings about the duplicates.
        ASSERT_EQ(kpzip::Shell("/usr/bin/python3 -W ignore -c \"import zipfile\nwith zipfile.ZipFile('" + Host("z/same.zip") +
                               "', 'w') as z:\n    [z.writestr('d/a.txt' if i % 2 else 'D\\\\A.TXT', b'x') for i in range(" +
                               std::to_string(n) + ")]\""),
                  0);
        CXZipArchive whole;
        EXPECT_EQ(whole.Open(u"\\z\\same.zip", 0, 0), 0u) << n;
        CXZipArchive one;
        // 64 records of one name are accepted and 65 are refused with 3. The limit applies only to
        // opening for one entry; opened whole, as above, both archives give 0.
        EXPECT_EQ(one.OpenForEntry(u"\\z\\same.zip", u"d\\a.txt"), n > CXZipReader::kMaxSameNames ? 3u : 0u) << n;
    }
}
