/*
 * The file side of the device, pinned by exact results and last errors: creation dispositions,
 * share modes, the read-only attribute, directories, moves that never overwrite, the replacing
 * move, copies, searches, temporary names, file times, and symbolic links that are neither
 * followed nor deleted through.  Each test runs in a device root of its own.
 */
#include <kpctl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Each test starts in an empty device root of its own, so a name such as \f.txt cannot meet a file
// left by another test. Host, Put and Get go straight to the host's file system, past the device
// calls, so what a device call claims can be compared with what is really on disk.
class FileApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old root must fit whole, since TearDown hands this buffer back to
        // KpCtl_SetDeviceRoot.
        ASSERT_LT(KpCtl_GetDeviceRoot(m_szOldRoot, sizeof m_szOldRoot), sizeof m_szOldRoot);
        char szTemplate[] = "/tmp/kpt_filesXXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        m_root = szTemplate;
        ASSERT_TRUE(KpCtl_SetDeviceRoot(m_root.c_str()));
    }

    void TearDown() override
    {
        // A test that stops at a failed assertion may leave its read cut set; clearing it here
        // keeps it from shortening reads in later tests.
        KpCtl_SetReadEnd(nullptr, 0);
        KpCtl_SetDeviceRoot(m_szOldRoot);
        // Tests may leave entries without write permission, and an ordinary user cannot remove
        // names from a folder that lacks it, so it is given back before the removal.
        std::string cmd = "chmod -R u+w '" + m_root + "' && rm -rf '" + m_root + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }

    // The name takes no leading slash and must be spelled as on disk, since nothing here matches
    // without case.
    std::string Host(const char *psz) const { return m_root + "/" + psz; }

    // An existing file is replaced whole. The stream is a temporary, closed at the end of the
    // statement, so the bytes are there for the next device call.
    void Put(const char *pszHost, const std::string &bytes) const { std::ofstream(Host(pszHost)) << bytes; }

    // A missing file reads as an empty string, just like an empty one, so tests that need to prove
    // absence use access() instead.
    std::string Get(const char *pszHost) const
    {
        std::ifstream in(Host(pszHost));
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // dwFlags carries both the attributes for a new file and flags such as
    // FILE_FLAG_BACKUP_SEMANTICS.
    static HANDLE Open(const char16_t *psz, DWORD dwAccess, DWORD dwShare, DWORD dwCreation, DWORD dwFlags = 0)
    {
        return CreateFileW(psz, dwAccess, dwShare, nullptr, dwCreation, dwFlags, nullptr);
    }

    std::string m_root;
    char m_szOldRoot[4096];
};

const DWORD kRW = GENERIC_READ | GENERIC_WRITE;

TEST_F(FileApiTest, DispositionsAnswerTheDevicesResultsAndLastErrors)
{
    struct Case {
        DWORD dwCreation;
        bool fExists;
        bool fOpens;
        DWORD dwLastError;
        const char *pszAfter; // content afterwards ("" when created or truncated)
    } const kCases[] = {
        {CREATE_NEW, false, true, 0, ""},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_ALWAYS, false, true, 0, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {OPEN_EXISTING, true, true, 0, "old"},
        {OPEN_ALWAYS, false, true, 0, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {TRUNCATE_EXISTING, true, true, 0, ""},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << "creation " << c.dwCreation << " exists " << c.fExists);
        // Clears what the row before left, so that fExists alone decides the starting state;
        // failing because there is no file is fine.
        unlink(Host("f.txt").c_str());
        if (c.fExists)
            Put("f.txt", "old");
        // A value that no row expects: rows with 0 pass only if a successful open sets the last
        // error itself instead of leaving the old one.
        SetLastError(12345);
        // An existing f.txt is opened as F.TXT. Were case not ignored, CREATE_ALWAYS would make a
        // second file and Get("f.txt") below would still read "old".
        HANDLE h = Open(c.fExists ? u"\\F.TXT" : u"\\f.txt", kRW, 0, c.dwCreation);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.fOpens);
        EXPECT_EQ(GetLastError(), c.dwLastError);
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(h));
        }
        // A null pszAfter means that the failed open must not have created the file.
        if (c.pszAfter != nullptr) {
            EXPECT_EQ(Get("f.txt"), c.pszAfter);
        }
        else
            EXPECT_NE(access(Host("f.txt").c_str(), F_OK), 0);
    }
    SetLastError(0);
    // Zero is none of the five dispositions. The last row left f.txt in place, so this refusal and
    // the next concern the parameters and not a missing file.
    EXPECT_EQ(Open(u"\\f.txt", kRW, 0, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Truncating needs GENERIC_WRITE; read access alone is refused before the file is touched.
    EXPECT_EQ(Open(u"\\f.txt", GENERIC_READ, 0, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // CREATE_ALWAYS makes the file but not the folders leading to it.
    EXPECT_EQ(Open(u"\\no\\f.txt", kRW, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(Open(u"\\f*.txt", kRW, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    std::u16string longName(u"\\");
    // With the leading backslash the path is MAX_PATH + 1 characters long, which is over the limit
    // even before the terminator is counted.
    longName.append(MAX_PATH, u'a');
    EXPECT_EQ(Open(longName.c_str(), kRW, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

TEST_F(FileApiTest, ReadWriteSeekAndEndOfFile)
{
    // One handle serves all the steps up to its closing, and each step starts from the pointer
    // left by the one before, so their order matters.
    HANDLE h = Open(u"\\data.bin", kRW, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD cb = 99;
    EXPECT_TRUE(WriteFile(h, "0123456789", 10, &cb, nullptr));
    EXPECT_EQ(cb, 10u);
    // From 6 in a file of 10 bytes, a read of 10 yields the 4 bytes "6789" and leaves the pointer
    // at 10.
    EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
    char ab[16] = {};
    EXPECT_TRUE(ReadFile(h, ab, 10, &cb, nullptr)); // a short read at the end is no failure
    EXPECT_EQ(cb, 4u);
    EXPECT_EQ(std::string(ab, 4), "6789");
    // At the end a read still succeeds, and the count of 0 is the only sign of the end.
    EXPECT_TRUE(ReadFile(h, ab, 10, &cb, nullptr));
    EXPECT_EQ(cb, 0u);
    // The pointer is at 10, so moving by -20 would land at -10.
    EXPECT_EQ(SetFilePointer(h, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    LONG lHigh = 1; // 4 GiB + 2: the high word counts
    EXPECT_EQ(SetFilePointer(h, 2, &lHigh, FILE_BEGIN), 2u);
    EXPECT_EQ(lHigh, 1);
    // The refused move above left ERROR_NEGATIVE_SEEK behind, so this shows that a successful move
    // clears it. Callers need that, because a valid low word can equal INVALID_SET_FILE_POINTER
    // and only the last error tells the two apart.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
    // Moving past 4 GiB did not make the file grow, as nothing was written there: the end counts
    // as 10, and 10 - 3 is 7.
    EXPECT_EQ(SetFilePointer(h, -3, nullptr, FILE_END), 7u) << "the end is still 10";
    // Cuts the file at the pointer, which the move above put at 7.
    EXPECT_TRUE(SetEndOfFile(h));
    // Starts at 9 so that the 0 expected below must have been written by GetFileSize.
    DWORD dwHigh = 9;
    EXPECT_EQ(GetFileSize(h, &dwHigh), 7u);
    EXPECT_EQ(dwHigh, 0u);
    EXPECT_TRUE(FlushFileBuffers(h));
    EXPECT_TRUE(CloseHandle(h));
    // No handle is opened between the first close and these calls, so the old value cannot have
    // been given out again and must be refused.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(ReadFile(h, ab, 1, &cb, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    h = Open(u"\\data.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(WriteFile(h, "x", 1, &cb, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Changing the length counts as writing, so a handle opened for reading only is refused here
    // as well.
    EXPECT_FALSE(SetEndOfFile(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(h);
}

TEST_F(FileApiTest, AReadEndSetByATestCutsOnlyThatFilesReads)
{
    Put("cut.bin", "0123456789");
    Put("other.bin", "abcdefghij");
    // Opened before the cut is set, to show that the cut also reaches handles that are already
    // open.
    HANDLE hOpenBefore = Open(u"\\cut.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(hOpenBefore, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(KpCtl_SetReadEnd(u"\\CUT.bin", 6));
    HANDLE h = Open(u"\\cut.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    HANDLE hOther = Open(u"\\other.bin", GENERIC_READ, 0, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_NE(hOther, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(h, nullptr), 10u) << "the size still sees the whole file";
    struct Case {
        HANDLE h;
        LONG lFrom;
        const char *pszRead; // what a read of 10 bytes from there answers
    } const kCases[] = {
        {h, 0, "012345"}, {h, 4, "45"}, {h, 6, ""}, {h, 9, ""}, {hOpenBefore, 2, "2345"}, {hOther, 0, "abcdefghij"},
    };
    // With the cut at 6, a read of 10 bytes from 4 gets only "45". From 9, inside the file but
    // past the cut, it gets 0 bytes and still succeeds, just as at a real end of file. The file
    // other.bin reads whole.
    for (const Case &c : kCases) {
        ASSERT_EQ(SetFilePointer(c.h, c.lFrom, nullptr, FILE_BEGIN), DWORD(c.lFrom));
        char ab[16] = {};
        DWORD cb = 99;
        EXPECT_TRUE(ReadFile(c.h, ab, 10, &cb, nullptr)) << c.lFrom;
        EXPECT_EQ(std::string(ab, cb), c.pszRead) << c.lFrom;
    }
    // Moves from the end still count from the real end at 10, not from the cut.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), 10u);

    /* Off again: the whole file reads. */
    EXPECT_TRUE(KpCtl_SetReadEnd(nullptr, 0));
    // The move just above left the pointer at 10, where a read would give nothing with or without
    // a cut.
    ASSERT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
    char ab[16] = {};
    DWORD cb = 0;
    EXPECT_TRUE(ReadFile(h, ab, 10, &cb, nullptr));
    EXPECT_EQ(std::string(ab, cb), "0123456789");
    CloseHandle(h);
    CloseHandle(hOther);
    CloseHandle(hOpenBefore);

    /* Only a regular file can be cut. */
    mkdir(Host("dir").c_str(), 0755);
    // The link points at a regular file that could be cut by its own name, so its refusal is due
    // to the link itself.
    ASSERT_EQ(symlink(Host("cut.bin").c_str(), Host("link.bin").c_str()), 0);
    struct Refusal {
        const char16_t *pszPath;
        DWORD dwError;
    } const kRefusals[] = {
        {u"\\absent.bin", ERROR_FILE_NOT_FOUND}, {u"\\dir", ERROR_ACCESS_DENIED}, {u"\\link.bin", ERROR_ACCESS_DENIED}};
    for (const Refusal &r : kRefusals) {
        EXPECT_FALSE(KpCtl_SetReadEnd(r.pszPath, 1));
        EXPECT_EQ(GetLastError(), r.dwError);
    }
}

TEST_F(FileApiTest, ShareModesGiveSharingViolations)
{
    // This handle stays open through the refusals below. It reads and lets others read, but shares
    // neither writing nor deleting.
    HANDLE h = Open(u"\\s.txt", GENERIC_READ, FILE_SHARE_READ, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    HANDLE h2 = Open(u"\\S.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_NE(h2, INVALID_HANDLE_VALUE) << "two readers who share reading";
    CloseHandle(h2);
    // Refused because the first handle does not share writing; what the new open is willing to
    // share does not help.
    EXPECT_EQ(Open(u"\\s.txt", GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // The check runs the other way too: sharing nothing is impossible while another handle is
    // already reading.
    EXPECT_EQ(Open(u"\\s.txt", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(DeleteFileW(u"\\s.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(MoveFileW(u"\\s.txt", u"\\t.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(h);
    // With the last handle closed the delete goes through, so the refused opens left no claim on
    // the file.
    EXPECT_TRUE(DeleteFileW(u"\\s.txt"));
}

// The host lets root write to a file whatever its mode, so the refusals here must come from the
// file functions' own check of the attribute, not from the host.
TEST_F(FileApiTest, ReadOnlyIsEnforcedForRoot)
{
    // The attribute binds later opens, not the handle that creates the file; otherwise a read-only
    // file could never be given its content.
    HANDLE h = Open(u"\\ro.txt", GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_READONLY);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD cb = 0;
    EXPECT_TRUE(WriteFile(h, "abc", 3, &cb, nullptr)) << "the creating handle may write";
    CloseHandle(h);
    EXPECT_EQ(GetFileAttributesW(u"\\ro.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    // CREATE_ALWAYS and TRUNCATE_EXISTING must be refused before they empty the file; the
    // comparison with "abc" further down would catch a truncation.
    for (DWORD dwCreation : {OPEN_EXISTING, CREATE_ALWAYS, OPEN_ALWAYS, TRUNCATE_EXISTING}) {
        EXPECT_EQ(Open(u"\\ro.txt", GENERIC_WRITE, 0, dwCreation), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    EXPECT_FALSE(DeleteFileW(u"\\ro.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    Put("other.txt", "new");
    // Replacing a file by a move or a copy destroys its content as surely as writing does, so a
    // read-only target refuses both.
    EXPECT_FALSE(MoveFileExW(u"\\other.txt", u"\\ro.txt", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(CopyFileW(u"\\other.txt", u"\\ro.txt", FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(Get("ro.txt"), "abc");
    h = Open(u"\\ro.txt", GENERIC_READ, 0, OPEN_EXISTING);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << "reading is allowed";
    CloseHandle(h);
    // FILE_ATTRIBUTE_NORMAL stands for no attributes: it clears the read-only one, the file then
    // reports just the archive attribute, and the delete below is allowed.
    EXPECT_TRUE(SetFileAttributesW(u"\\ro.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesW(u"\\ro.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_TRUE(DeleteFileW(u"\\ro.txt"));
}

TEST_F(FileApiTest, DirectoriesOpenOnlyWhenAskedFor)
{
    EXPECT_TRUE(CreateDirectoryW(u"\\Dir", nullptr));
    EXPECT_FALSE(CreateDirectoryW(u"\\dir", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Only the last component is created; the missing parent \a is an error.
    EXPECT_FALSE(CreateDirectoryW(u"\\a\\b", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesW(u"\\DIR"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(Open(u"\\dir", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // FILE_FLAG_BACKUP_SEMANTICS is what asks for a directory; the same open without it was denied
    // just above.
    HANDLE h = Open(u"\\dir", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_FALSE(DeleteFileW(u"\\dir"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    Put("Dir/x", "1");
    EXPECT_FALSE(RemoveDirectoryW(u"\\dir"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    // Removing a file as if it were a directory gives ERROR_DIRECTORY, so a caller can tell the
    // wrong kind of entry from a missing one.
    EXPECT_FALSE(RemoveDirectoryW(u"\\dir\\x"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    EXPECT_TRUE(DeleteFileW(u"\\DIR\\X"));
    EXPECT_TRUE(RemoveDirectoryW(u"\\dir"));
    // A missing last component gives ERROR_FILE_NOT_FOUND, while a missing folder on the way, as
    // in \nothing\x below, gives ERROR_PATH_NOT_FOUND.
    EXPECT_FALSE(RemoveDirectoryW(u"\\dir"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesW(u"\\nothing"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesW(u"\\nothing\\x"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(FileApiTest, MoveNeverOverwritesButTheReplacingMoveDoes)
{
    Put("a.txt", "A");
    Put("b.txt", "B");
    // The target is looked up without case, so b.txt blocks a move to B.TXT although no entry is
    // spelled that way.
    EXPECT_FALSE(MoveFileW(u"\\a.txt", u"\\B.TXT"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(MoveFileW(u"\\missing", u"\\c.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(MoveFileExW(u"\\a.txt", u"\\b.txt", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(Get("b.txt"), "A");
    EXPECT_NE(access(Host("a.txt").c_str(), F_OK), 0);
    // Here the target name finds the source file itself, which must not count as a file in the
    // way.
    EXPECT_TRUE(MoveFileW(u"\\b.txt", u"\\B.txt")) << "a change of case only";
    // Get uses the exact host name, so this proves that the spelling on disk has changed.
    EXPECT_EQ(Get("B.txt"), "A");
    EXPECT_TRUE(MoveFileW(u"\\b.txt", u"\\c.txt"));
    EXPECT_EQ(Get("c.txt"), "A");
}

TEST_F(FileApiTest, CopyKeepsTimeAndRefusesWhatItMust)
{
    Put("src.txt", std::string(100000, 'x'));
    // The first entry is the access time and the second the modification time; only the second is
    // checked on the copy.
    struct timespec times[2] = {{1000000000, 0}, {1200000000, 0}};
    utimensat(AT_FDCWD, Host("src.txt").c_str(), times, 0);
    EXPECT_TRUE(CopyFileW(u"\\src.txt", u"\\dst.txt", TRUE));
    EXPECT_EQ(Get("dst.txt"), std::string(100000, 'x'));
    struct stat st;
    ASSERT_EQ(stat(Host("dst.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1200000000);
    // TRUE forbids replacing. The error is ERROR_FILE_EXISTS, where MoveFileW reports
    // ERROR_ALREADY_EXISTS for the same situation.
    EXPECT_FALSE(CopyFileW(u"\\src.txt", u"\\DST.txt", TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    Put("src.txt", "short");
    // The new content is far shorter than the 100000 bytes it replaces, so a copy that did not
    // truncate the target would leave a tail of x.
    EXPECT_TRUE(CopyFileW(u"\\src.txt", u"\\dst.txt", FALSE));
    EXPECT_EQ(Get("dst.txt"), "short");
    EXPECT_FALSE(CopyFileW(u"\\none.txt", u"\\dst.txt", FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The writer shares nothing, so the copy cannot open its source for reading.
    HANDLE h = Open(u"\\src.txt", GENERIC_WRITE, 0, OPEN_EXISTING);
    EXPECT_FALSE(CopyFileW(u"\\src.txt", u"\\dst.txt", FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(h);
}

TEST_F(FileApiTest, SearchesListOnDiskNamesInOrder)
{
    mkdir(Host("D").c_str(), 0755);
    // Made in another order than the one expected, so the listing cannot pass by repeating the
    // order of creation.
    for (const char *psz : {"D/Beta.TXT", "D/alpha.txt", "D/gamma.html", "D/noext"})
        Put(psz, "z");
    mkdir(Host("D/Sub").c_str(), 0755);
    struct Case {
        const char16_t *pszPattern;
        const char *pszNames; // '|' separated, in order
    } const kCases[] = {
        {u"\\d\\*.txt", "Beta.TXT|alpha.txt"},
        {u"\\d\\*.*", "Beta.TXT|Sub|alpha.txt|gamma.html|noext"},
        {u"\\d\\*", "Beta.TXT|Sub|alpha.txt|gamma.html|noext"},
        {u"\\d\\?OEXT", "noext"},
        {u"\\d\\noext.*", "noext"},
        {u"\\d\\*.htm", ""},
        {u"/d/ALPHA.TXT", "alpha.txt"},
    };
    // Names come sorted by their spelling on disk, capitals before small letters: Beta.TXT, Sub,
    // alpha.txt. A pattern ending in ".*" also matches names without a dot, so *.* lists Sub and
    // noext. The pattern *.htm does not match gamma.html. The entries "." and ".." are not listed.
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.pszNames);
        WIN32_FIND_DATAW fd;
        std::string names;
        HANDLE h = FindFirstFileW(c.pszPattern, &fd);
        // A folder without a match gives no handle; names then stays empty and is compared with ""
        // below.
        if (h == INVALID_HANDLE_VALUE) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        } else {
            do {
                if (!names.empty())
                    names += "|";
                // The names made here are plain ASCII, so cutting each character to one byte loses
                // nothing.
                for (const char16_t *p = fd.cFileName; *p != 0; ++p)
                    names += static_cast<char>(*p);
                if (std::u16string(fd.cFileName) == u"Sub") {
                    EXPECT_EQ(fd.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
                }
            } while (FindNextFileW(h, &fd));
            // FindNextFileW returns false both at the end and on failure, and only this error
            // marks the end. It is read before FindClose, which might change it.
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
            EXPECT_TRUE(FindClose(h));
        }
        EXPECT_EQ(names, c.pszNames);
    }
    WIN32_FIND_DATAW fd;
    // A missing folder is told apart from a pattern without matches, which gives
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(FindFirstFileW(u"\\none\\*", &fd), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(FileApiTest, SymbolicLinksAreNeitherFollowedNorDeletedThrough)
{
    mkdir(Host("outside").c_str(), 0755);
    Put("outside/keep.txt", "keep");
    mkdir(Host("tree").c_str(), 0755);
    // The target exists and holds a file, so the refusals below come from the link and not from a
    // missing target.
    ASSERT_EQ(symlink(Host("outside").c_str(), Host("tree/link").c_str()), 0);
    EXPECT_EQ(GetFileAttributesW(u"\\tree\\link"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE)) << "a file, not a directory";
    EXPECT_EQ(GetFileAttributesW(u"\\tree\\link\\keep.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(Open(u"\\tree\\link\\keep.txt", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    WIN32_FIND_DATAW fd;
    EXPECT_EQ(FindFirstFileW(u"\\tree\\link\\*", &fd), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // As a link counts as a file, it cannot be removed as a directory; DeleteFileW takes away the
    // link alone and leaves the target's content in place.
    EXPECT_FALSE(RemoveDirectoryW(u"\\tree\\link"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    EXPECT_TRUE(DeleteFileW(u"\\tree\\link"));
    EXPECT_EQ(Get("outside/keep.txt"), "keep");
    struct stat st;
    // lstat asks about the link itself, where stat would ask about its target.
    EXPECT_NE(lstat(Host("tree/link").c_str(), &st), 0);
}

/* Folders on the way are looked up in one call when every name is spelled as on disk, and one
 * at a time otherwise: both ways give the same answers, a link anywhere on the way refusing. */
TEST_F(FileApiTest, PathsThroughFoldersResolveAlikeInEitherCase)
{
    ASSERT_EQ(system(("mkdir -p '" + Host("Top/Mid/Low") + "' '" + Host("other") + "'").c_str()), 0);
    Put("Top/Mid/Low/f.txt", "f");
    Put("Top/file.txt", "x");
    Put("other/kept.txt", "k");
    ASSERT_EQ(symlink(Host("other").c_str(), Host("Top/Mid/link").c_str()), 0);
    // A relative link starts from the folder holding it, so this one leads from Top to the same
    // folder as the absolute link above.
    ASSERT_EQ(symlink("../other", Host("Top/rel").c_str()), 0);
    struct Case {
        const char16_t *pszPath;
        DWORD dwAttributes; // INVALID_FILE_ATTRIBUTES when refused
        DWORD dwLastError;
    } const kCases[] = {
        {u"\\Top\\Mid\\Low\\f.txt", FILE_ATTRIBUTE_ARCHIVE, 0},
        {u"\\TOP\\mid\\LOW\\F.TXT", FILE_ATTRIBUTE_ARCHIVE, 0},
        {u"\\Top\\Mid\\low\\f.txt", FILE_ATTRIBUTE_ARCHIVE, 0},
        {u"\\..\\Top\\..\\..\\top\\Mid\\.\\Low", FILE_ATTRIBUTE_DIRECTORY, 0},
        {u"\\Top\\Mid\\Low\\missing.txt", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {u"\\Top\\Gone\\Low\\f.txt", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {u"\\Top\\file.txt\\f.txt", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {u"\\top\\FILE.TXT\\f.txt", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {u"\\Top\\Mid\\link", FILE_ATTRIBUTE_ARCHIVE, 0},
        {u"\\top\\mid\\LINK", FILE_ATTRIBUTE_ARCHIVE, 0},
        {u"\\Top\\Mid\\link\\kept.txt", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {u"\\TOP\\Mid\\Link\\kept.txt", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {u"\\Top\\rel\\kept.txt", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {u"\\top\\REL\\kept.txt", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
    };
    // Most paths come in two spellings, as on disk and in another case, and must get equal
    // answers. In \..\Top\..\..\top\Mid\.\Low each ".." too many stays at the root, leaving
    // Top/Mid/Low. A file used as a folder, as in \Top\file.txt\f.txt, gives ERROR_PATH_NOT_FOUND.
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - kCases));
        SetLastError(12345);
        EXPECT_EQ(GetFileAttributesW(c.pszPath), c.dwAttributes);
        // The last error is compared only for refused paths; for the others the table's 0 is not
        // checked.
        if (c.dwAttributes == INVALID_FILE_ATTRIBUTES) {
            EXPECT_EQ(GetLastError(), c.dwLastError);
        }
    }
    /* A file made through a folder spelled in another case lands in the folder on disk. */
    HANDLE h = Open(u"\\TOP\\MID\\low\\new.txt", kRW, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(access(Host("Top/Mid/Low/new.txt").c_str(), F_OK), 0);
    // Both folders are spelled differently from the disk, yet the file must stay in Top/Mid/Low
    // and take the new name exactly as given.
    EXPECT_TRUE(MoveFileW(u"\\top\\mid\\low\\NEW.TXT", u"\\Top\\MID\\Low\\moved.txt"));
    EXPECT_EQ(access(Host("Top/Mid/Low/moved.txt").c_str(), F_OK), 0);
}

TEST_F(FileApiTest, TemporaryNamesAndDiskSpace)
{
    WCHAR szPath[MAX_PATH];
    // On success the answer is the length without the terminator, 6 for \Temp\; with too small a
    // buffer it is the size needed with the terminator, 7. The folder need not exist, as it is
    // made only further down.
    EXPECT_EQ(GetTempPathW(MAX_PATH, szPath), 6u);
    EXPECT_EQ(std::u16string(szPath), u"\\Temp\\");
    EXPECT_EQ(GetTempPathW(3, szPath), 7u);
    WCHAR szName[MAX_PATH];
    EXPECT_EQ(GetTempFileNameW(u"\\Temp", u"kpx", 0, szName), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    mkdir(Host("Temp").c_str(), 0755);
    std::set<std::u16string> names;
    for (int i = 0; i < 3; ++i) {
        // The number 0 asks for an unused name and creates the file, which keeps the next call
        // from giving the same name. Only the first three letters of the prefix count, so kpxyz
        // becomes kpx.
        UINT u = GetTempFileNameW(u"\\Temp", u"kpxyz", 0, szName);
        EXPECT_NE(u, 0u);
        EXPECT_EQ(std::u16string(szName).rfind(u"\\Temp\\kpx", 0), 0u);
        EXPECT_NE(GetFileAttributesW(szName), INVALID_FILE_ATTRIBUTES) << "the file is created";
        std::string host(Host("Temp/"));
        // Skips the 6 characters of \Temp\, since Host has already supplied the folder in its host
        // form.
        for (const WCHAR *p = szName + 6; *p; ++p)
            host += static_cast<char>(*p);
        struct stat st;
        ASSERT_EQ(stat(host.c_str(), &st), 0) << host;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file is its owner's alone";
        names.insert(szName);
    }
    EXPECT_EQ(names.size(), 3u);
    // A nonzero number is returned as given and written in hexadecimal, 0x12AB becoming 12AB. The
    // folder's trailing backslash is not doubled.
    EXPECT_EQ(GetTempFileNameW(u"\\Temp\\", u"ab", 0x12AB, szName), 0x12ABu);
    EXPECT_EQ(std::u16string(szName), u"\\Temp\\ab12AB.tmp");
    EXPECT_EQ(GetFileAttributesW(szName), INVALID_FILE_ATTRIBUTES) << "a given number makes no file";
    ULARGE_INTEGER free, total, totalFree;
    EXPECT_TRUE(GetDiskFreeSpaceExW(nullptr, &free, &total, &totalFree));
    EXPECT_GT(total.QuadPart, 0u);
    // The first figure is what the caller may use, which quotas or reserved blocks can make
    // smaller than all the free space.
    EXPECT_LE(free.QuadPart, totalFree.QuadPart);
    EXPECT_FALSE(GetDiskFreeSpaceExW(u"\\nowhere\\", &free, &total, &totalFree));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(FileApiTest, FileTimesRoundTripThroughLocalTime)
{
    // The rule is spelled out so that the result depends neither on the machine's own zone nor on
    // its zone files. In this notation CET-1 means one hour ahead of UTC. tzset makes the C
    // library take it up.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    HANDLE h = Open(u"\\t.txt", kRW, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The third field is the day of the week, which SystemTimeToFileTime ignores; the date is 17
    // October 2012, 13:45:58.
    SYSTEMTIME st = {2012, 10, 0, 17, 13, 45, 58, 0};
    FILETIME ftLocal, ftUtc, ftBack;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ftLocal));
    ASSERT_TRUE(LocalFileTimeToFileTime(&ftLocal, &ftUtc));
    // Only the last write time is set, and the same one is read back below; null leaves the other
    // times alone.
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &ftUtc));
    EXPECT_TRUE(GetFileTime(h, nullptr, nullptr, &ftBack));
    EXPECT_EQ(CompareFileTime(&ftUtc, &ftBack), 0);
    FILETIME ftLocalBack;
    ASSERT_TRUE(FileTimeToLocalFileTime(&ftBack, &ftLocalBack));
    EXPECT_EQ(CompareFileTime(&ftLocal, &ftLocalBack), 0);
    // October 17th is summer time in Paris: UTC is two hours behind.
    uint64_t nLocal = (static_cast<uint64_t>(ftLocal.dwHighDateTime) << 32) | ftLocal.dwLowDateTime;
    uint64_t nUtc = (static_cast<uint64_t>(ftUtc.dwHighDateTime) << 32) | ftUtc.dwLowDateTime;
    // File times count units of 100 nanoseconds, 10000000 to the second, so two hours are
    // 72000000000 units.
    EXPECT_EQ(nLocal - nUtc, 2ull * 3600 * 10000000);
    CloseHandle(h);
    unsetenv("TZ");
    tzset();
}

/* A search and an open handle describe one file alike: the creation time a listing gives is the
 * one GetFileTime gives, and neither moves when the file is written or its attributes change. */
TEST_F(FileApiTest, ASearchGivesTheCreationTimeTheHandleGives)
{
    HANDLE h = Open(u"\\c.txt", kRW, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME ftCreated = {};
    ASSERT_TRUE(GetFileTime(h, &ftCreated, nullptr, nullptr));
    DWORD cb = 0;
    // Writing moves the host's modification and change times, so a creation time taken from either
    // could no longer match the one read before.
    ASSERT_TRUE(WriteFile(h, "later", 5, &cb, nullptr));
    CloseHandle(h);
    ASSERT_TRUE(SetFileAttributesW(u"\\c.txt", FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesW(u"\\c.txt", FILE_ATTRIBUTE_NORMAL));
    // The file is the only entry in the root, so the first match of \* is the same file as the one
    // found by its exact name.
    for (const char16_t *pszPattern : {u"\\c.txt", u"\\*"}) {
        WIN32_FIND_DATAW fd;
        HANDLE hFind = FindFirstFileW(pszPattern, &fd);
        ASSERT_NE(hFind, INVALID_HANDLE_VALUE);
        EXPECT_EQ(CompareFileTime(&fd.ftCreationTime, &ftCreated), 0);
        EXPECT_EQ(fd.nFileSizeLow, 5u);
        FindClose(hFind);
    }
    h = Open(u"\\c.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME ftAgain = {};
    EXPECT_TRUE(GetFileTime(h, &ftAgain, nullptr, nullptr));
    EXPECT_EQ(CompareFileTime(&ftAgain, &ftCreated), 0);
    CloseHandle(h);
}

/* A refused move leaves the pointer where it was, also when it was counted from the end of a
 * file past 4 GB.  A caller without the high word is answered the low word of a position past
 * 32 bits (no device file reaches 4 GB; the trace appenders move to the end so). */
TEST_F(FileApiTest, ARefusedMoveLeavesThePointer)
{
    Put("big.bin", "head");
    ASSERT_EQ(truncate(Host("big.bin").c_str(), (5ll << 30) + 7), 0); // sparse: no disk used
    HANDLE h = Open(u"\\big.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_EQ(SetFilePointer(h, 2, nullptr, FILE_BEGIN), 2u);
    // High and low words form one signed 64-bit distance. {0, -2} is minus 8 GiB, more than the 5
    // GiB + 7 of the file; {-8, -3} is 8 bytes further back. {-3, -1} is simply -3, which from
    // position 2 gives -1, and {-1, -1} is -1 from the start.
    struct {
        LONG lDistance;
        LONG lHigh;
        DWORD dwMethod;
    } refused[] = {{0, -2, FILE_END}, {-8, -3, FILE_END}, {-3, -1, FILE_CURRENT}, {-1, -1, FILE_BEGIN}};
    for (const auto &c : refused) {
        LONG lHigh = c.lHigh;
        SetLastError(0xdeadbeef);
        EXPECT_EQ(SetFilePointer(h, c.lDistance, &lHigh, c.dwMethod), INVALID_SET_FILE_POINTER);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
        // A move by 0 from the current position changes nothing and reports where the pointer is;
        // the high word must be reset first, as it is part of the distance.
        lHigh = 0;
        EXPECT_EQ(SetFilePointer(h, 0, &lHigh, FILE_CURRENT), 2u) << "the pointer stays";
        EXPECT_EQ(lHigh, 0);
    }
    LONG lHigh = 0;
    EXPECT_EQ(SetFilePointer(h, 0, &lHigh, FILE_END), (1u << 30) + 7u); // 5 GB + 7 is 1:0x40000007
    EXPECT_EQ(lHigh, 1);
    lHigh = -1;
    EXPECT_EQ(SetFilePointer(h, 0, &lHigh, FILE_CURRENT), (1u << 30) + 7u); // -1:0 is minus 4 GB
    EXPECT_EQ(lHigh, 0);
    // Without a high word the low one is taken as a signed distance, so -7 moves back from 1 GiB +
    // 7 to exactly 1 GiB.
    EXPECT_EQ(SetFilePointer(h, -7, nullptr, FILE_CURRENT), 1u << 30);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), (1u << 30) + 7u) << "the low word";
    CloseHandle(h);
}

TEST(ProcessApiTest, ProcessHandlesTicksAndProbes)
{
    HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, GetCurrentProcessId());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetProcessId(h), GetCurrentProcessId());
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // The number lies above the highest process id that Linux gives out, so no process can have
    // it. OpenProcess fails with a null handle, not with INVALID_HANDLE_VALUE.
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 0x7FFFFFF0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    DWORD dwStart = GetTickCount();
    Sleep(30);
    // The unsigned difference stays right even if the tick count wraps to 0 during the sleep; one
    // tick less than the 30 asked for is tolerated.
    EXPECT_GE(GetTickCount() - dwStart, 29u);

    int n = 5;
    EXPECT_FALSE(IsBadReadPtr(&n, sizeof n));
    EXPECT_TRUE(IsBadReadPtr(nullptr, 4));
    // A range of no bytes is never bad, not even at null. Address 16 below is not null but lies in
    // the first page, which is not mapped, so the probe has to test the memory and not just
    // compare with null.
    EXPECT_FALSE(IsBadReadPtr(nullptr, 0));
    EXPECT_TRUE(IsBadReadPtr(reinterpret_cast<void *>(16), 4));
}

} // namespace
