/*
 * The setup build's file-system routines on a fresh device root: directory trees (the first
 * level included, UNC and drive prefixes, the failure report), separators, folding, path
 * comparison and containment, name matching and the recursive visit, and text files with and
 * without byte-order marks, damaged ones included.
 */
#include "DeviceRootFixture.h"
#include "FileSystem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Runs the kpsetup directory, path and text-file routines and checks both their answers and what
// appears on the host's disk. Tests on this fixture name things by device path, such as \Temp\a,
// and look for the result as Temp/a under the fresh root; tests that need no root run as
// FileSystemPathTest. Most tests walk a table of cases. The visiting routines report through
// callbacks that append to file-level vectors, so a test must clear the vector before each visit
// and sort it before comparing whole lists.
class FileSystemTest : public DeviceRootFixture {
protected:
    bool IsHostDirectory(const std::string &rel) const
    {
        struct stat st;
        // stat follows symbolic links, so a link to a directory counts as one. The name must match
        // the host's spelling: on a case-sensitive host "HAVE" is not found where only "Have"
        // exists, which the tests of folded names rely on.
        return stat(Host(rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    static std::u16string SourceFileOf(const CXError &error)
    {
        UINT_PTR value = 0;
        if (!error.GetInfo(EIT_SRCFILE, &value))
            return u"<none>";
        return reinterpret_cast<const WCHAR *>(value);
    }
};

TEST_F(FileSystemTest, CreateDirectoryTreeMakesEveryLevel)
{
    CXError error;
    ASSERT_TRUE(kpsetup::bCreateDirectoryTree(u"\\Temp\\a\\b\\", &error));
    EXPECT_TRUE(IsHostDirectory("Temp"));
    EXPECT_TRUE(IsHostDirectory("Temp/a"));
    EXPECT_TRUE(IsHostDirectory("Temp/a/b"));
    EXPECT_TRUE(kpsetup::bCreateDirectoryTree(u"\\Temp\\a\\b", &error)) << "an existing directory succeeds";
    EXPECT_TRUE(kpsetup::bCreateDirectoryTree(u"\\Temp", &error));
    // A single level directly under the root, with a trailing separator and no error object: the
    // first level must be made too, and null is accepted for the report.
    ASSERT_TRUE(kpsetup::bCreateDirectoryTree(u"\\One\\", nullptr));
    EXPECT_TRUE(IsHostDirectory("One"));
}

TEST_F(FileSystemTest, CreateDirectoryTreeFailures)
{
    ASSERT_TRUE(kpsetup::bCreateDirectoryTree(u"\\Temp", nullptr));
    Put("Temp/file", "x");
    // 306 characters, more than MAX_PATH (260). The report must still name the whole path, not a
    // cut one.
    const std::u16string longPath = u"\\Temp\\" + std::u16string(300, u'x');
    // An existing file does not pass for a directory, with or without a trailing separator, and a
    // server name alone has nothing to create. The empty path fails as well, but without any
    // report.
    const struct {
        std::u16string path;
        bool bReported;
        std::u16string source; /* EIT_SRCFILE */
    } kCases[] = {
        {u"\\Temp\\file", true, u"\\Temp\\file"},
        {u"\\Temp\\file\\", true, u"\\Temp\\file\\"},
        {u"\\Temp\\file\\below", true, u"\\Temp\\file\\below"}, /* the last step failed: the whole path */
        {u"\\\\server", true, u"\\\\server"},
        {longPath, true, longPath},
        {u"", false, u""},
    };
    for (const auto &c : kCases) {
        CXError error;
        EXPECT_FALSE(kpsetup::bCreateDirectoryTree(c.path.c_str(), &error));
        if (!c.bReported) {
            EXPECT_EQ(error.GetMessageIdCount(), 0);
            continue;
        }
        ASSERT_EQ(error.GetMessageIdCount(), 1) << std::string(c.path.begin(), c.path.end());
        EXPECT_EQ(error.GetMessageId(0), 28126u);
        EXPECT_NE(error.GetSystemCode(), 0u);
        EXPECT_EQ(SourceFileOf(error), c.source);
    }
}

/* Every kind of path the tree maker meets, each under its own folder R<n> that holds "Have"
 * (with "sub", the file "f.txt" and "link", a symbolic link to "sub"): the folders it makes, the
 * ones it must not make, the level its report names and the last error it leaves.  A level
 * named without case is the existing folder; "." and ".." levels and '/' separators make the
 * folders the text names on the way; a file or a link on the way, or a name no file may hold,
 * stops it at that level. */
TEST_F(FileSystemTest, CreateDirectoryTreeTable)
{
    // Planted as the last error before each call, so a row that expects it shows the call left the
    // value alone. Among the rows that make folders, those where only the last level is missing
    // keep it; a missing level before the last leaves ERROR_FILE_NOT_FOUND.
    const DWORD kUntouched = 0xC0DE;
    // The source column shows where the walk stopped. For \Have\f.txt\x\y the step that fails is
    // x, so the report ends at x and y is not tried; for \Have\f.txt\below the failing step is the
    // last one, so the whole path is named.
    const struct {
        std::u16string path; // after \R<n>
        bool bMade;
        std::vector<std::string> made;   // host folders under R<n> that must exist afterwards
        std::vector<std::string> absent; // and ones that must not
        std::u16string source;           // EIT_SRCFILE of the report after \R<n> ("" when none)
        DWORD dwLastError;
    } kCases[] = {
        {u"\\New\\a\\b", true, {"New", "New/a", "New/a/b"}, {}, u"", ERROR_FILE_NOT_FOUND},
        {u"\\Have\\new", true, {"Have/new"}, {}, u"", kUntouched},
        {u"\\HAVE\\SUB\\new\\", true, {"Have/sub/new"}, {"HAVE", "Have/SUB"}, u"", kUntouched},
        {u"\\Have\\sub\\x\\y", true, {"Have/sub/x/y"}, {}, u"", ERROR_FILE_NOT_FOUND},
        {u"\\have\\Sub", true, {"Have/sub"}, {"have", "Have/Sub"}, u"", ERROR_ALREADY_EXISTS},
        {u"\\Have\\f.txt", false, {}, {}, u"\\Have\\f.txt", ERROR_ALREADY_EXISTS},
        {u"\\Have\\f.txt\\below", false, {}, {}, u"\\Have\\f.txt\\below", ERROR_PATH_NOT_FOUND},
        {u"\\Have\\f.txt\\x\\y", false, {}, {}, u"\\Have\\f.txt\\x", ERROR_PATH_NOT_FOUND},
        {u"\\Have\\link\\x", false, {}, {"Have/sub/x"}, u"\\Have\\link\\x", ERROR_PATH_NOT_FOUND},
        {u"\\Have\\link\\x\\y", false, {}, {"Have/sub/x"}, u"\\Have\\link\\x", ERROR_PATH_NOT_FOUND},
        {u"\\Have\\a\\..\\b\\c", true, {"Have/a", "Have/b/c"}, {}, u"", ERROR_FILE_NOT_FOUND},
        {u"\\Have\\.\\d", true, {"Have/d"}, {}, u"", kUntouched},
        {u"\\Have/e\\f", true, {"Have/e/f"}, {}, u"", ERROR_FILE_NOT_FOUND},
        {u"\\Have\\\\g", true, {"Have/g"}, {}, u"", kUntouched},
        {u"\\Have\\a|b\\c", false, {}, {}, u"\\Have\\a|b", ERROR_INVALID_NAME},
        {u"\\Have\\new\\a<b", false, {"Have/new"}, {}, u"\\Have\\new\\a<b", ERROR_INVALID_NAME},
    };
    int nRow = 0;
    for (const auto &c : kCases) {
        // Each row gets its own top folder, R1, R2 and so on, so nothing an earlier row made can
        // satisfy or spoil the checks of a later one.
        const std::string top = "R" + std::to_string(++nRow);
        const std::u16string device = u"\\" + std::u16string(top.begin(), top.end());
        // Makes R<n>, Have and sub in one call; the file and the link below need Have to exist
        // already.
        ASSERT_TRUE(kpsetup::bCreateDirectoryTree((device + u"\\Have\\sub").c_str(), nullptr));
        Put(top + "/Have/f.txt", "x");
        // The target is relative, so the link leads to the sub folder beside it, whatever the
        // root's host path is.
        ASSERT_EQ(symlink("sub", Host(top + "/Have/link").c_str()), 0);
        const std::u16string path = device + c.path;
        SCOPED_TRACE(std::string(path.begin(), path.end()));
        CXError error;
        // Set right before the call, because the preparation above may itself change the last
        // error.
        SetLastError(kUntouched);
        EXPECT_EQ(kpsetup::bCreateDirectoryTree(path.c_str(), &error), c.bMade ? TRUE : FALSE);
        // Read before the folder checks, whose host calls could disturb the value.
        EXPECT_EQ(GetLastError(), c.dwLastError);
        // Checked for failing rows too: \Have\new\a<b fails at its last level, yet Have/new stays.
        // Folders made before the failure are not taken back.
        for (const auto &dir : c.made)
            EXPECT_TRUE(IsHostDirectory(top + "/" + dir)) << dir;
        // Folders that would show a wrong turn: a second one differing only in case, or one made
        // through the link in its target.
        for (const auto &dir : c.absent)
            EXPECT_FALSE(IsHostDirectory(top + "/" + dir)) << dir;
        if (c.source.empty()) {
            EXPECT_EQ(error.GetMessageIdCount(), 0);
            continue;
        }
        ASSERT_EQ(error.GetMessageIdCount(), 1);
        EXPECT_EQ(error.GetMessageId(0), 28126u);
        // The report carries the same code that the call leaves as the last error, so building the
        // report does not lose it.
        EXPECT_EQ(error.GetSystemCode(), c.dwLastError);
        EXPECT_EQ(SourceFileOf(error), device + c.source);
    }
}

TEST(FileSystemPathTest, SeparatorsFoldingAndComparison)
{
    // The result is the length before stripping, 4 here, although the text left is the two
    // characters \a. Both kinds of separator are removed, however many stand at the end.
    WCHAR sz[] = u"\\a\\/";
    EXPECT_EQ(kpsetup::nStripTrailingSeparators(sz), 4);
    EXPECT_EQ(std::u16string(sz), u"\\a");
    WCHAR szNone[] = u"abc";
    EXPECT_EQ(kpsetup::nStripTrailingSeparators(szNone), 3);
    EXPECT_EQ(std::u16string(szNone), u"abc");

    WCHAR szOut[MAX_PATH + 1];
    // ".." takes away b and "." adds nothing, so the path folds to \a\c\d, and the result is the
    // length of that text, 6.
    EXPECT_EQ(kpsetup::nMakeAbsolutePath(u"\\a\\b\\..\\c\\.\\d", MAX_PATH, szOut), 6);
    EXPECT_EQ(std::u16string(szOut), u"\\a\\c\\d");

    const std::u16string longA = u"\\" + std::u16string(270, u'a');
    // Case and trailing blanks do not count, but a trailing separator does. The last row compares
    // a path of 271 characters with itself and still gets FALSE, because it is too long.
    const struct {
        std::u16string a, b;
        BOOL bSame;
    } kCases[] = {
        {u"\\Windows", u"\\WINDOWS", TRUE},
        {u"\\Windows  ", u"\\windows", TRUE},
        {u"\\Windows\\", u"\\Windows", FALSE},
        {u"\\Windows", u"\\Windows2", FALSE},
        {longA, longA, FALSE}, /* never compared on a cut copy */
    };
    for (const auto &c : kCases)
        EXPECT_EQ(kpsetup::bSamePath(c.a.c_str(), c.b.c_str()), c.bSame);
    // The directory form ignores the trailing separator that made bSamePath answer FALSE above.
    EXPECT_TRUE(kpsetup::bSameDirectory(u"\\Windows\\", u"\\WINDOWS"));
}

TEST_F(FileSystemTest, PathInsideComparesFoldedForms)
{
    ASSERT_TRUE(kpsetup::bCreateDirectoryTree(u"\\a\\sub", nullptr));
    Put("a/file", "x");
    Put("afile", "x");
    // Both paths are folded before the comparison, so \a\sub\..\file counts as \a\file: inside \a
    // but not inside \a\sub. A shared beginning is not enough: \afile starts with \a but has no
    // separator after it. An empty parent contains nothing, and a parent deeper than the path
    // cannot contain it.
    const struct {
        const char16_t *pszParent, *pszPath;
        BOOL bInside;
    } kCases[] = {
        {u"\\a", u"\\a\\file", TRUE},
        {u"\\A\\", u"\\a\\SUB", TRUE},
        {u"\\a", u"\\a", TRUE}, /* the directory itself */
        {u"\\a", u"\\afile", FALSE},
        {u"\\a", u"\\a\\..\\..\\Windows", FALSE},
        {u"\\a", u"\\a\\sub\\..\\file", TRUE},
        {u"\\a", u"\\a\\sub\\..", TRUE},
        {u"\\a", u"\\a\\..", FALSE},
        {u"\\a", u"\\a\\.\\..\\Windows", FALSE}, /* the ".." takes \a, not the "." */
        {u"\\a", u"\\a\\sub\\.\\..\\..\\Windows", FALSE},
        {u"\\a", u"\\A\\\\.\\\\..\\\\WINDOWS\\", FALSE},
        {u"\\a", u"\\a\\.\\sub\\.\\..", TRUE},
        {u"\\a\\sub", u"\\a\\sub\\..\\file", FALSE},
        {u"", u"\\a", FALSE},
        {u"\\a\\b\\c", u"\\a", FALSE},
    };
    for (const auto &c : kCases) {
        // Copies used only to print the row when it fails.
        const std::u16string parent = c.pszParent, path = c.pszPath;
        EXPECT_EQ(kpsetup::bIsPathInside(c.pszParent, c.pszPath), c.bInside)
            << std::string(parent.begin(), parent.end()) << " / " << std::string(path.begin(), path.end());
    }
    // 303 characters. The path plainly begins with \a\, but one too long to fold counts as
    // outside.
    const std::u16string longPath = u"\\a\\" + std::u16string(300, u'x');
    EXPECT_FALSE(kpsetup::bIsPathInside(u"\\a", longPath.c_str()));
}

TEST(FileSystemPathTest, NameMatches)
{
    // Only the last component of the pattern is compared, without case: \dir\README.txt accepts
    // readme.txt. An empty pattern accepts everything.
    const struct {
        const char16_t *pszEntry, *pszPattern;
        BOOL bMatch;
    } kCases[] = {
        {u"x.txt", u"", TRUE},
        {u"x.txt", u"*.*", TRUE},
        {u"x.doc", u"*.txt", TRUE}, /* a wildcard name leaves the choice to the search */
        {u"x.txt", u"x?.txt", TRUE},
        {u"X.TXT", u"x.txt", TRUE},
        {u"readme.txt", u"\\dir\\README.txt", TRUE},
        {u"other.txt", u"readme.txt", FALSE},
    };
    for (const auto &c : kCases)
        EXPECT_EQ(kpsetup::bNameMatches(c.pszEntry, c.pszPattern), c.bMatch);
}

// The callback receives only the path and the error object, so what it saw and when it should stop
// have to live outside it.
std::vector<std::u16string> gVisited;
int gnStopAfter = -1;

// The path is recorded before the limit is tested. With a limit of 2 the first call leaves one
// entry and goes on (1 < 2), the second leaves two and answers 0. A negative limit does not stop
// the visit.
BOOL Visit(const WCHAR *pszPath, CXError *)
{
    gVisited.push_back(pszPath);
    return gnStopAfter < 0 || static_cast<int>(gVisited.size()) < gnStopAfter;
}

TEST_F(FileSystemTest, ForEachMatchingFileRecursesAndStops)
{
    ASSERT_TRUE(kpsetup::bCreateDirectoryTree(u"\\d\\e\\f", nullptr));
    Put("d/1.txt", "");
    Put("d/2.doc", "");
    Put("d/e/3.txt", "");
    Put("d/e/f/4.txt", "");
    gVisited.clear();
    gnStopAfter = -1;
    // The last two arguments ask for directories to be reported too and for subdirectories to be
    // entered. With both off, only the text file directly in \d is visited.
    EXPECT_TRUE(kpsetup::bForEachMatchingFile(u"\\d\\", u"*.txt", Visit, nullptr, FALSE, FALSE));
    EXPECT_EQ(gVisited, (std::vector<std::u16string>{u"\\d\\1.txt"}));

    gVisited.clear();
    // Subdirectories are entered although their names do not match *.txt: the pattern picks what
    // is reported, not where the search goes.
    EXPECT_TRUE(kpsetup::bForEachMatchingFile(u"\\d\\", u"*.txt", Visit, nullptr, FALSE, TRUE));
    std::sort(gVisited.begin(), gVisited.end());
    EXPECT_EQ(gVisited, (std::vector<std::u16string>{u"\\d\\1.txt", u"\\d\\e\\3.txt", u"\\d\\e\\f\\4.txt"}));

    gVisited.clear();
    gnStopAfter = 2;
    // The callback's 0 becomes the result of the whole call, so FALSE here means stopped, not
    // failed.
    EXPECT_FALSE(kpsetup::bForEachMatchingFile(u"\\d\\", u"*.txt", Visit, nullptr, FALSE, TRUE));
    EXPECT_EQ(gVisited.size(), 2u) << "a callback's 0 stops every level";

    gVisited.clear();
    gnStopAfter = -1;
    // With directories asked for and recursion off, e itself is reported, without a trailing
    // separator, but nothing inside it.
    EXPECT_TRUE(kpsetup::bForEachMatchingFile(u"\\d\\", u"*", Visit, nullptr, TRUE, FALSE));
    std::sort(gVisited.begin(), gVisited.end());
    EXPECT_EQ(gVisited, (std::vector<std::u16string>{u"\\d\\1.txt", u"\\d\\2.doc", u"\\d\\e"}));

    // 272 characters with the separators: a directory too long to search gives FALSE instead of an
    // empty but successful visit.
    const std::u16string longDir = u"\\" + std::u16string(270, u'd') + u"\\";
    EXPECT_FALSE(kpsetup::bForEachMatchingFile(longDir.c_str(), u"*", Visit, nullptr, TRUE, TRUE));
}

TEST_F(FileSystemTest, LoadTextFileByMarkAndContent)
{
    // The rows show the encoding values: 2 for a UTF-16 mark in either byte order, 1 for UTF-8 by
    // mark or by content, 0 for the code page. Pure ASCII without a mark gives 0, though it is
    // also valid UTF-8. Rows with zero bytes pass an explicit length, as a plain literal would end
    // at the first one. The literals are split after a mark because a hex escape would otherwise
    // take in a following letter such as "a".
    const struct {
        std::string bytes;
        UINT uCodePage;
        std::u16string text;
        int nEncoding;
    } kCases[] = {
        {"", 1252, u"", 0},
        {std::string("\xFF\xFE" "a\0\xE9\0", 6), 1252, u"a\u00e9", 2},
        {std::string("\xFE\xFF\0a\0\xE9", 6), 1252, u"a\u00e9", 2},
        {std::string("\xFF\xFE" "a\0b", 5), 1252, u"a", 2}, /* odd last byte dropped */
        {"\xFF\xFE", 1252, u"", 2},
        {"\xEF\xBB\xBF" "caf\xC3\xA9", 1252, u"caf\u00e9", 1},
        {"\xEF\xBB\xBF", 1252, u"", 1},
        {"\xEF\xBB", 1252, u"\u00ef\u00bb", 0}, /* a cut mark is text */
        {"caf\xC3\xA9", 1252, u"caf\u00e9", 1},
        {"caf\xE9", 1252, u"caf\u00e9", 0},
        {"plain", 1252, u"plain", 0},
        {"\xC3\x28", 1252, u"\u00c3(", 0}, /* ill-formed UTF-8 is the code page's */
        {"\xED\xA0\x80", 1252, u"\u00ed\u00a0\u20ac", 0}, /* an encoded surrogate is not UTF-8 */
        {"\x80", 1252, u"\u20ac", 0},
    };
    int i = 0;
    for (const auto &c : kCases) {
        const std::string name = "t" + std::to_string(i++);
        Put(name, c.bytes);
        const std::u16string path = u"\\" + std::u16string(name.begin(), name.end());
        CXWideBuffer text;
        // Starts at -1, which no row expects, so an encoding that was not written shows up.
        int nEncoding = -1;
        ASSERT_TRUE(kpsetup::bLoadTextFile(text, path.c_str(), c.uCodePage, &nEncoding)) << name;
        // A file with no text may leave the buffer without a pointer, which counts as empty here.
        EXPECT_EQ(std::u16string(text.Pointer() ? text.Pointer() : u""), c.text) << name;
        EXPECT_EQ(nEncoding, c.nEncoding) << name;
    }
    CXWideBuffer text;
    EXPECT_FALSE(kpsetup::bLoadTextFile(text, u"\\missing", 1252, nullptr));
}

TEST(FileSystemPathTest, ExtensionsAndFileNames)
{
    // The capacity includes the terminator. With 8, \a\b.t and "longer" give \a\b.lo, 7 characters
    // and the zero. With 5, \a\b already fills the room. The dot in \a.d belongs to the directory,
    // so the extension is added after b. A dot in front of the new extension is optional.
    const struct {
        const char16_t *pszPath;
        int cchCapacity;
        const char16_t *pszExtension;
        const char16_t *pszAfter;
    } kSet[] = {
        {u"\\a\\b.txt", 64, u".log", u"\\a\\b.log"},
        {u"\\a\\b.txt", 64, u"log", u"\\a\\b.log"},
        {u"\\a.d\\b", 64, u"log", u"\\a.d\\b.log"},
        {u"\\a.d\\b", 64, u".log", u"\\a.d\\b.log"},
        {u"\\a\\b", 5, u"log", u"\\a\\b"}, /* no room for the dot: unchanged */
        {u"\\a\\b.t", 8, u"longer", u"\\a\\b.lo"}, /* a bounded copy */
    };
    for (const auto &c : kSet) {
        // Zeroed because only the path's characters are copied, without a terminator. The array
        // holds 64 even when the row claims a smaller capacity.
        WCHAR sz[64] = {};
        std::char_traits<char16_t>::copy(sz, c.pszPath, std::char_traits<char16_t>::length(c.pszPath));
        const int n = kpsetup::nSetPathExtension(sz, c.cchCapacity, c.pszExtension);
        EXPECT_EQ(std::u16string(sz), c.pszAfter);
        // The result is the length after the change, unlike nRemoveExtension below, which gives
        // the length before it.
        EXPECT_EQ(n, static_cast<int>(std::u16string(sz).size()));
    }

    // Only the last extension goes, so \a\b.tar.gz (11 characters) keeps .tar. A dot in a
    // directory name does not count, while a name that begins with its only dot is removed whole.
    const struct {
        const char16_t *pszPath;
        const char16_t *pszAfter;
        int nBefore;
    } kRemove[] = {
        {u"\\a\\b.tar.gz", u"\\a\\b.tar", 11},
        {u"\\a.d\\b", u"\\a.d\\b", 6},
        {u".profile", u"", 8},
        {u"", u"", 0},
    };
    for (const auto &c : kRemove) {
        std::u16string path = c.pszPath;
        // The routine edits the text in place, so it gets a writable copy with a terminator of its
        // own; the added zero also gives the empty path a first character to point at.
        path.push_back(0);
        EXPECT_EQ(kpsetup::nRemoveExtension(&path[0]), c.nBefore) << static_cast<int>(c.nBefore);
        EXPECT_EQ(std::u16string(path.c_str()), c.pszAfter);
    }

    WCHAR szFolder[MAX_PATH + 1], szName[MAX_PATH + 1], szExt[MAX_PATH + 1];
    // The folder keeps its drive and trailing separator and the extension keeps its dot, so the
    // three parts joined give the path back.
    kpsetup::GetPathDirectoryW(u"C:\\a\\b\\file.tar.gz", szFolder, szName, szExt);
    EXPECT_EQ(std::u16string(szFolder), u"C:\\a\\b\\");
    EXPECT_EQ(std::u16string(szName), u"file.tar");
    EXPECT_EQ(std::u16string(szExt), u".gz");

    // The name starts after the last backslash, slash or drive colon. A path ending in a separator
    // has an empty name, and one without any is all name.
    const struct {
        const char16_t *pszPath;
        const char16_t *pszName;
    } kNames[] = {
        {u"C:x.txt", u"x.txt"}, {u"\\a/b\\c", u"c"}, {u"\\a\\", u""}, {u"C:\\d\\e.f", u"e.f"}, {u"plain", u"plain"},
    };
    for (const auto &c : kNames) {
        EXPECT_EQ(std::u16string(kpsetup::pszPathFileName(c.pszPath)), c.pszName);
    }
}

TEST_F(FileSystemTest, ModuleDirectoryAndItsFailure)
{
    WCHAR sz[MAX_PATH + 1];
    // Sets the path the module directory is taken from; the answer below drops both the file name
    // and the separator before it.
    ASSERT_TRUE(KpCtl_SetProgramPath(u"\\Program Files\\App\\setup.exe"));
    CXError error;
    EXPECT_TRUE(kpsetup::bGetModuleDirectory(sz, &error));
    EXPECT_EQ(std::u16string(sz), u"\\Program Files\\App");
    EXPECT_EQ(error.GetState(), static_cast<DWORD>(ERROR_STATE_CLEAR));

    /* A program name longer than any buffer the routine has cannot be had. */
    const std::u16string longName = u"\\" + std::u16string(300, u'p') + u"\\setup.exe";
    // 311 characters in all, beyond MAX_PATH.
    ASSERT_TRUE(KpCtl_SetProgramPath(longName.c_str()));
    EXPECT_FALSE(kpsetup::bGetModuleDirectory(sz, &error));
    EXPECT_FALSE(kpsetup::bGetModuleDirectory(sz, nullptr)) << "no error object: no report";
    // Done before the next ASSERT, which would leave the test on failure with the long program
    // path still set for later tests.
    KpCtl_SetProgramPath(nullptr);
    // Exactly one report: the call without an error object added nothing to this one.
    ASSERT_EQ(error.GetMessageIdCount(), 1);
    EXPECT_EQ(error.GetMessageId(0), 28307u);
}

TEST_F(FileSystemTest, TempFileNameCreatesTheTemporaryDirectory)
{
    WCHAR szTemp[MAX_PATH + 1];
    // The path is known before the directory exists, so the check that follows can show that
    // bMakeTempFileName is what creates it.
    ASSERT_TRUE(bGetTempPath(szTemp, nullptr));
    ASSERT_FALSE(bPathExists(szTemp, nullptr)) << "a fresh device root has no temporary directory";
    WCHAR sz[MAX_PATH + 1];
    CXError error;
    ASSERT_TRUE(kpsetup::bMakeTempFileName(sz, u"kps", &error));
    EXPECT_TRUE(bIsDirectory(szTemp, nullptr));
    EXPECT_TRUE(bFileExists(sz, nullptr));
    EXPECT_EQ(std::u16string(sz).rfind(std::u16string(szTemp), 0), 0u) << "the file lies in the temporary directory";
    WCHAR szSecond[MAX_PATH + 1];
    // Now both the directory and the first file exist; the call must accept the one and avoid the
    // name of the other.
    ASSERT_TRUE(kpsetup::bMakeTempFileName(szSecond, u"kps", &error));
    EXPECT_NE(std::u16string(sz), std::u16string(szSecond));
}

TEST_F(FileSystemTest, DeleteMatchingTreeRemovesFilesAndDirectories)
{
    ASSERT_TRUE(kpsetup::bCreateDirectoryTree(u"\\Tree\\a\\b", nullptr));
    ASSERT_TRUE(kpsetup::bCreateDirectoryTree(u"\\Tree\\c", nullptr));
    ASSERT_TRUE(kpsetup::bCreateDirectoryTree(u"\\Keep", nullptr));
    // Files with and without an extension on three levels, so a pattern that needs a dot, or a
    // deletion that stays on the top level, would leave the tree standing.
    Put("Tree/1.txt", "x");
    Put("Tree/noext", "x");
    Put("Tree/a/2.dat", "x");
    Put("Tree/a/b/3", "x");
    Put("Keep/4.txt", "x");
    // A read-only file must not stop the deletion of the tree.
    ASSERT_TRUE(SetFileAttributesW(u"\\Tree\\a\\2.dat", FILE_ATTRIBUTE_READONLY));
    CXError error;
    EXPECT_TRUE(kpsetup::bDeleteMatchingTree(u"\\Tree", &error));
    EXPECT_FALSE(IsHostDirectory("Tree"));
    EXPECT_TRUE(IsHostDirectory("Keep"));
    EXPECT_EQ(Get("Keep/4.txt"), "x");

    // 271 characters: refused, here without an error object to report to.
    const std::u16string longDir = u"\\" + std::u16string(270, u'd');
    EXPECT_FALSE(kpsetup::bDeleteMatchingTree(longDir.c_str(), nullptr));
}

std::vector<std::u16string> gEntries;

// Like Visit, but the limit arrives through the context pointer, which must point to an int; a
// negative value visits everything.
BOOL Collect(const WCHAR *pszPath, void *pContext)
{
    gEntries.push_back(pszPath);
    const int nStop = *static_cast<int *>(pContext);
    return nStop < 0 || static_cast<int>(gEntries.size()) < nStop;
}

TEST_F(FileSystemTest, ForEachMatchingDirectoryVisitsDirectoriesOrFiles)
{
    ASSERT_TRUE(kpsetup::bCreateDirectoryTree(u"\\D\\a\\c", nullptr));
    ASSERT_TRUE(kpsetup::bCreateDirectoryTree(u"\\D\\b", nullptr));
    Put("D/f.txt", "");
    Put("D/a/g.txt", "");
    // The first flag chooses one kind, directories or files, and never mixes them; the second goes
    // below the first level. In the recursive file row \D\a\g.txt is found although directories
    // themselves are not reported.
    const struct {
        BOOL bDirectories, bRecursive;
        int nStop;
        BOOL bResult;
        std::vector<std::u16string> expected;
    } kCases[] = {
        {TRUE, FALSE, -1, TRUE, {u"\\D\\a", u"\\D\\b"}},
        {TRUE, TRUE, -1, TRUE, {u"\\D\\a", u"\\D\\a\\c", u"\\D\\b"}},
        {FALSE, FALSE, -1, TRUE, {u"\\D\\f.txt"}},
        {FALSE, TRUE, -1, TRUE, {u"\\D\\a\\g.txt", u"\\D\\f.txt"}},
        {TRUE, TRUE, 1, FALSE, {}}, /* stopped after the first */
    };
    for (const auto &c : kCases) {
        gEntries.clear();
        // The row is const and the context is a plain void pointer, so the limit is handed over in
        // a local copy.
        int nStop = c.nStop;
        EXPECT_EQ(kpsetup::bForEachMatchingDirectory(u"\\D\\", u"*", Collect, &nStop, c.bDirectories, c.bRecursive),
                  c.bResult);
        // Which entry comes first depends on the search order, so a stopped visit is checked by
        // its count alone.
        if (c.nStop > 0) {
            EXPECT_EQ(gEntries.size(), static_cast<size_t>(c.nStop));
            continue;
        }
        std::sort(gEntries.begin(), gEntries.end());
        EXPECT_EQ(gEntries, c.expected) << c.bDirectories << c.bRecursive;
    }
}

} // namespace
