/*
 * File and directory operations: the documented cases with their exact reports, the mended
 * ones (a missing source fails instead of being created; a replacing move is one step), trees
 * with read-only files and symbolic links, and the date-time conversions.
 */
#include "FileFixture.h"
#include "FileOps.h"

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Null becomes a visible "(null)", so a missing text neither crashes the comparison nor passes for
// an empty one.
std::u16string S(const WCHAR *psz)
{
    return psz == nullptr ? std::u16string(u"(null)") : std::u16string(psz);
}

// Searches every message id, because an operation may report more than one message and its own
// need not be first.
bool HasMessage(const CXError &error, DWORD dwId)
{
    for (int i = 0; i < error.GetMessageIdCount(); ++i) {
        if (error.GetMessageId(i) == dwId)
            return true;
    }
    return false;
}

// Fits only fields that hold text, since the value is read as a string pointer. A field that is
// not set gives "(none)", which no path in these tests equals.
std::u16string Info(const CXError &error, DWORD dwId)
{
    UINT_PTR value = 0;
    return error.GetInfo(dwId, &value) ? S(reinterpret_cast<const WCHAR *>(value)) : u"(none)";
}

class FileOpsTest : public FileFixture {};

// The target comes first and the source second in the move and copy calls. In the refused move,
// b.txt is reported as EIT_DSTFILE and a.txt as EIT_SRCFILE.
TEST_F(FileOpsTest, DeletesMovesAndCopies)
{
    CXError error;
    Put("ro.txt", "r");
    ASSERT_TRUE(SetFileAttributesW(Dev(u"ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    // The plain delete respects the read-only attribute and fails with access denied; the forced
    // one removes the file all the same.
    EXPECT_FALSE(bDeleteFile(Dev(u"ro.txt").c_str(), &error));
    EXPECT_TRUE(HasMessage(error, MSG_FILE_DELETE));
    EXPECT_EQ(error.GetSystemCode(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(bForceDeleteFile(Dev(u"ro.txt").c_str(), &error));
    EXPECT_EQ(GetFileAttributesW(Dev(u"ro.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    // Forcing gets past the attribute, not past a missing file: a second delete of the same name
    // still fails and names the path.
    EXPECT_FALSE(bForceDeleteFile(Dev(u"ro.txt").c_str(), &error));
    EXPECT_TRUE(HasMessage(error, MSG_FILE_DELETE));
    EXPECT_EQ(Info(error, EIT_SRCFILE), Dev(u"ro.txt"));

    Put("a.txt", "A");
    Put("b.txt", "B");
    EXPECT_FALSE(bMoveFile(Dev(u"b.txt").c_str(), Dev(u"a.txt").c_str(), &error));
    EXPECT_EQ(error.GetSystemCode(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(Info(error, EIT_SRCFILE), Dev(u"a.txt"));
    EXPECT_EQ(Info(error, EIT_DSTFILE), Dev(u"b.txt"));
    // The two names differ in case and in a trailing space but reach one file. The move must
    // succeed without touching it, since clearing the target first would destroy the source.
    EXPECT_TRUE(bMoveFileReplace(Dev(u"A.TXT ").c_str(), Dev(u"a.txt").c_str(), &error)) << "the same path";
    EXPECT_EQ(Get("a.txt"), "A");
    // The source does not exist, so the target must still hold its old "B" after the failure.
    EXPECT_FALSE(bMoveFileReplace(Dev(u"b.txt").c_str(), Dev(u"none.txt").c_str(), &error));
    EXPECT_EQ(Get("b.txt"), "B") << "a failed replacing move leaves the target";
    EXPECT_TRUE(bMoveFileReplace(Dev(u"b.txt").c_str(), Dev(u"a.txt").c_str(), &error));
    EXPECT_EQ(Get("b.txt"), "A");
    EXPECT_TRUE(bCopyFile(Dev(u"c.txt").c_str(), Dev(u"b.txt").c_str(), &error));
    EXPECT_TRUE(bCopyFile(Dev(u"c.txt").c_str(), Dev(u"b.txt").c_str(), &error)) << "an existing copy is overwritten";
    EXPECT_EQ(Get("c.txt"), "A");
    EXPECT_TRUE(bFileExists(Dev(u"c.txt").c_str(), nullptr));
    // A folder exists but is not a file, so bFileExists refuses what bIsDirectory accepts.
    EXPECT_FALSE(bFileExists(Dev().c_str(), nullptr));
    EXPECT_TRUE(bIsDirectory(Dev().c_str(), nullptr));
    EXPECT_FALSE(bPathExists(Dev(u"zz").c_str(), &error));
    EXPECT_TRUE(HasMessage(error, MSG_FILE_ATTRIBUTES));
    EXPECT_EQ(nGetFileSize(Dev(u"c.txt").c_str(), nullptr), 1);
    // A failure gives -1, which keeps it apart from an empty file of size 0.
    EXPECT_EQ(nGetFileSize(Dev(u"zz").c_str(), nullptr), -1);
}

TEST_F(FileOpsTest, FullPathNamesTempFilesAndDiskSpace)
{
    WCHAR sz[MAX_PATH + 1];
    DWORD cch = 0;
    std::u16string path = Dev(u"x.txt");
    // The limit leaves out the closing null. For a path of n characters, limit n succeeds and cch
    // becomes n + 1; limit n - 1 fails and cch becomes n.
    EXPECT_TRUE(bGetFullPathName(sz, static_cast<int>(path.size()), path.c_str(), &cch, nullptr));
    EXPECT_EQ(cch, path.size() + 1);
    EXPECT_FALSE(bGetFullPathName(sz, static_cast<int>(path.size()) - 1, path.c_str(), &cch, nullptr));
    EXPECT_EQ(cch, path.size());
    CXError error;
    // sz has MAX_PATH + 1 places, so the limit MAX_PATH leaves room for the null. The failure here
    // comes from the empty path, not from the size.
    EXPECT_FALSE(bGetFullPathName(sz, MAX_PATH, u"", &cch, &error));
    EXPECT_TRUE(HasMessage(error, MSG_FILE_FULL_PATH));
    EXPECT_TRUE(bCreateTempFile(sz, u"kpt", &error));
    EXPECT_TRUE(bFileExists(sz, nullptr));
    // The call creates the file on disk and takes no folder, so the test deletes it itself instead
    // of relying on the fixture's clean-up.
    EXPECT_TRUE(DeleteFileW(sz));
    UINT64 nTotal = 0, nFree = 0;
    EXPECT_TRUE(bGetDiskSpace(Dev().c_str(), &nTotal, &nFree, &error));
    EXPECT_GT(nTotal, 0u);
    // A null path is accepted here, unlike the folder named in the call above.
    EXPECT_TRUE(nGetDiskFreeSpace(nullptr, &nFree, &error));
}

TEST_F(FileOpsTest, EnumerationAndTrees)
{
    CXError error;
    STFileFinder finder;
    InitFileFinder(&finder);
    EXPECT_FALSE(bFindFirstFile((Dev() + u"\\*.none").c_str(), &finder, 0, 0, &error));
    // Finding no match returns false but is not an error, so a caller tells the two apart by the
    // error's state. The check needs an error that nothing has set yet.
    EXPECT_EQ(error.GetState(), static_cast<DWORD>(ERROR_STATE_CLEAR));

    ASSERT_TRUE(CreateDirectoryW(Dev(u"a").c_str(), nullptr));
    // Both b and c are missing and are created in one call; the trailing backslash adds no further
    // level.
    EXPECT_TRUE(bCreateDirectoryTree((Dev(u"a") + u"\\b\\c\\").c_str(), &error));
    EXPECT_TRUE(bIsDirectory((Dev(u"a") + u"\\b\\c").c_str(), nullptr));
    EXPECT_TRUE(bCreateDirectoryTree((Dev(u"a") + u"\\b").c_str(), &error)) << "an existing directory";
    // A server name without a share is no folder that could be created, so the call must report
    // failure.
    EXPECT_FALSE(bCreateDirectoryTree(u"\\\\server", &error));
    EXPECT_TRUE(HasMessage(error, MSG_FILE_CREATE_TREE));

    for (const char *psz : {"a/x.htm", "a/x.html", "a/y.HTM", "a/b/z.htm", "a/b/c/w.txt"})
        Put(psz, "1");
    std::vector<std::u16string> *pSeen = new std::vector<std::u16string>;
    // The callback captures nothing and receives only the path and the error, so it reaches the
    // list through this static pointer. The pointer must be set before the first ForEachFile, and
    // the callback must not run after the list is deleted.
    static std::vector<std::u16string> *s_pSeen;
    s_pSeen = pSeen;
    auto record = [](const WCHAR *pszPath, CXError *) -> BOOL {
        s_pSeen->push_back(pszPath);
        return TRUE;
    };
    std::u16string dir = Dev(u"a") + u"\\";
    // The last argument makes the walk enter subfolders. The pattern ignores case, so y.HTM
    // matches, but "*.htm" does not take in x.html. The files of a folder come before those of its
    // subfolders.
    EXPECT_TRUE(ForEachFile(dir.c_str(), u"*.htm", record, &error, FALSE, TRUE));
    EXPECT_EQ(*pSeen, (std::vector<std::u16string>{dir + u"x.htm", dir + u"y.HTM", dir + u"b\\z.htm"}));
    pSeen->clear();
    // Without subfolders only x.htm, x.html and y.HTM are seen; the folder b matches the pattern
    // but is not reported.
    EXPECT_TRUE(ForEachFile(dir.c_str(), u"*.*", record, &error, FALSE, FALSE));
    EXPECT_EQ(pSeen->size(), 3u) << "every file, no directory";
    delete pSeen;

    // A read-only file and a link to a folder outside the tree.
    ASSERT_TRUE(SetFileAttributesW((dir + u"x.htm").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_EQ(mkdir(Host("outside").c_str(), 0755), 0);
    Put("outside/keep.txt", "keep");
    // The link lies inside the tree and points outside it. Removing the tree must remove the link
    // itself and leave keep.txt behind it alone.
    ASSERT_EQ(symlink(Host("outside").c_str(), Host("a/b/link").c_str()), 0);
    EXPECT_FALSE(bDeleteDirectoryTree(Dev(u"a").c_str(), &error)) << "the read-only file stops it";
    EXPECT_TRUE(HasMessage(error, MSG_FILE_DELETE));
    EXPECT_TRUE(bForceRemoveDirectoryTree(Dev(u"a").c_str(), &error));
    EXPECT_EQ(GetFileAttributesW(Dev(u"a").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(Get("outside/keep.txt"), "keep") << "nothing is deleted through a link";
}

TEST_F(FileOpsTest, WholeFilesAppendsAndRanges)
{
    // The encoding comes from the leading mark: FF FE and FE FF both give 2, the second with its
    // bytes swapped, and EF BB BF gives 1. Without a mark the result is 0 and the bytes are taken
    // as little-endian 16-bit units, so 41 42 becomes 0x4241. Rows with zero bytes pass a length,
    // since the string would otherwise end at the first zero.
    struct Case {
        std::string bytes;
        std::u16string text;
        int nEncoding;
    } const kCases[] = {
        {std::string("\xFF\xFE\x41\x00", 4), u"A", 2},
        {std::string("\xFE\xFF\x00\x41", 4), u"A", 2},
        {"\xEF\xBB\xBF\x41", u"A", 1},
        {"\x41\x42", u"\x4241", 0},
        {"", u"", 0},
    };
    for (const Case &c : kCases) {
        Put("t.txt", c.bytes);
        CXSharedString text;
        // Starts at a value no row expects, so a 0 afterwards must have been written by the call.
        int nEncoding = -1;
        EXPECT_TRUE(bReadTextFile(text, Dev(u"t.txt").c_str(), &nEncoding));
        EXPECT_EQ(S(text.pszText()), c.text);
        EXPECT_EQ(nEncoding, c.nEncoding);
    }
    // The leading zero byte shows that the content is counted in bytes and not ended by a null.
    Put("w.bin", std::string("\x00\x01\x02", 3));
    CXSharedString bytes;
    CXError error;
    EXPECT_TRUE(bReadWholeFile(bytes, Dev(u"w.bin").c_str(), &error));
    EXPECT_EQ(bytes.cbLength(), 3u);
    EXPECT_FALSE(bReadWholeFile(bytes, Dev(u"none").c_str(), &error));
    EXPECT_TRUE(HasMessage(error, MSG_STREAM_OPEN_EXISTING));

    Put("src.txt", "0123456789");
    // The first call creates dst.txt and the second adds to it, so the ten digits appear twice.
    EXPECT_TRUE(bAppendFile(Dev(u"dst.txt").c_str(), Dev(u"src.txt").c_str()));
    EXPECT_TRUE(bAppendFile(Dev(u"dst.txt").c_str(), Dev(u"src.txt").c_str()));
    EXPECT_EQ(Get("dst.txt"), "01234567890123456789");
    EXPECT_FALSE(bAppendFile(Dev(u"dst.txt").c_str(), Dev(u"missing.txt").c_str()));
    EXPECT_EQ(GetFileAttributesW(Dev(u"missing.txt").c_str()), INVALID_FILE_ATTRIBUTES) << "not created";
    // Offset 2 and length 3 of "0123456789" give "234".
    EXPECT_TRUE(bCopyFileRange(Dev(u"r.txt").c_str(), Dev(u"src.txt").c_str(), 2, 3));
    EXPECT_EQ(Get("r.txt"), "234");
    EXPECT_FALSE(bCopyFileRange(Dev(u"r.txt").c_str(), Dev(u"missing.txt").c_str(), 0, 3));
    EXPECT_EQ(GetFileAttributesW(Dev(u"missing.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(FileOpsTimes, DosDateTimeAndComparisons)
{
    STDateTimeFields when = {2012, 10, 17, 13, 45, 58, 123};
    DWORD dwPacked = 0;
    // The date word is (2012 - 1980) << 9 | 10 << 5 | 17 = 0x4151, and the time word is 13 << 11 |
    // 45 << 5 | 58 / 2 = 0x6DBD. Seconds are kept in steps of two and milliseconds not at all, so
    // 58 comes back whole and 123 comes back as 0.
    EXPECT_TRUE(PackDosDateTime(&when, &dwPacked));
    EXPECT_EQ(dwPacked >> 16, 0x4151u);
    EXPECT_EQ(dwPacked & 0xFFFF, 0x6DBDu);
    STDateTimeFields back = {};
    EXPECT_TRUE(UnpackDosDateTime(dwPacked, &back));
    EXPECT_EQ(back.wSecond, 58);
    EXPECT_EQ(back.wMilliseconds, 0);
    EXPECT_EQ(back.wYear, 2012);
    STDateTimeFields ten = {2012, 10, 17, 10, 0, 0, 0};
    STDateTimeFields nineFiftyNine = {2012, 10, 17, 9, 59, 0, 0};
    // The sign is negative when the first time is the later one. The hour decides before the
    // minute: 10:00 is later than 9:59 although 0 is less than 59.
    EXPECT_LT(nCompareDateTimeFields(&ten, &nineFiftyNine), 0);
    EXPECT_EQ(nCompareDateTimeFields(&ten, &ten), 0);
    // Unaligned records are read field by field.
    unsigned char ab[1 + sizeof(STDateTimeFields)];
    memcpy(ab + 1, &when, sizeof when);
    EXPECT_TRUE(PackDosDateTime(ab + 1, &dwPacked));
    EXPECT_EQ(dwPacked >> 16, 0x4151u);
    FILETIME ft;
    // Both conversions go through local time, so the round trip must give back the same fields
    // whatever time zone the test runs in.
    EXPECT_TRUE(bLocalSystemTimeToFileTime(&when, &ft));
    STDateTimeFields round = {};
    EXPECT_TRUE(bFileTimeToLocalSystemTime(&ft, &round));
    EXPECT_EQ(nCompareDateTimeFields(&when, &round), 0);
}

} // namespace
