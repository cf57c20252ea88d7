/*
 * Path helpers and path text utilities: the documented cases, one table per function, plus the
 * handle array and the shared-string forms.  The model-based comparison over many generated
 * paths is in PathOracleTest.cpp.
 */
#include "FileFixture.h"
#include "FileOps.h"
#include "PathHelpers.h"
#include "PathSplit.h"
#include "PathText.h"

#include <string>

namespace {

// A null pointer becomes a visible text, so a wrong null shows up as a failed comparison instead
// of a crash.
std::u16string S(const WCHAR *psz)
{
    return psz == nullptr ? std::u16string(u"(null)") : std::u16string(psz);
}

// The directory of this program path, "\Program Files\App", is 18 units long. The expected lengths
// for relative paths build on it: "x\y" gives 18 + 1 + 3 = 22.
class PathProgram : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(KpCtl_SetProgramPath(u"\\Program Files\\App\\app.exe")); }
    void TearDown() override { KpCtl_SetProgramPath(nullptr); }
};

TEST_F(PathProgram, MakeAbsolutePath)
{
    // The result is the length without the terminator. A path with a drive comes back as it is,
    // dots included, while ".." at the root is dropped. On a UNC path ".." may remove the share,
    // so "\\srv\share\..\x" becomes "\\srv\x". A trailing separator survives, but one left by a
    // final "." or ".." does not.
    struct Case {
        const char16_t *pszPath;
        int nResult;
        const char16_t *pszText;
    } const kCases[] = {
        {u"x\\y", 22, u"\\Program Files\\App\\x\\y"},
        {u"\\a\\b\\..\\c\\.\\d", 6, u"\\a\\c\\d"},
        {u"C:foo\\..\\bar", 12, u"C:foo\\..\\bar"},
        {u"\\..\\x", 2, u"\\x"},
        {u"\\a\\..\\..\\b", 2, u"\\b"},
        /* Folded as the device resolves the text: a "." never stops a "..", separators of
         * either kind, doubled or not, are one. */
        {u"\\Data\\.\\..\\Windows", 8, u"\\Windows"},
        {u"\\Data\\Sub\\..\\\\.\\\\..\\\\Windows", 8, u"\\Windows"},
        {u"\\a\\\\b/c\\", 7, u"\\a\\b\\c\\"},
        {u"\\a\\b\\..", 2, u"\\a"},
        {u"\\a\\b\\.", 4, u"\\a\\b"},
        {u"x/../y", 20, u"\\Program Files\\App\\y"},
        {u"\\\\srv\\share\\..\\x", 7, u"\\\\srv\\x"},
        {u"", 0, u""},
    };
    for (const Case &c : kCases) {
        // Zeroed so that the empty path, whose result is 0, compares as empty text whether or not
        // the call writes.
        WCHAR sz[MAX_PATH + 1] = {};
        EXPECT_EQ(nMakeAbsolutePath(c.pszPath, MAX_PATH, sz), c.nResult) << S(c.pszPath).size();
        EXPECT_EQ(S(sz), c.pszText);
    }
    // Too long: the length needed comes back and the destination holds the directory only.
    std::u16string longName(250, u'n');
    WCHAR sz[MAX_PATH + 1];
    // The needed length counts the joining separator and the terminator, unlike the length
    // returned on success. At 270 it exceeds the capacity of 260, and that is how a caller
    // recognises the failure.
    EXPECT_EQ(nMakeAbsolutePath(longName.c_str(), MAX_PATH, sz), 18 + 250 + 2);
    EXPECT_EQ(S(sz), u"\\Program Files\\App");
}

/* Small and exact capacities: nothing is written beyond the capacity and its terminator, and
 * the program's directory (the failure rule's output) goes in only when it fits. */
TEST_F(PathProgram, CapacityIsCheckedBeforeEveryWrite)
{
    // One path joined to the program's directory, one already rooted and one with a drive.
    // Capacities 0 to 24 pass below and above both the 18 units of the directory and the 22 of the
    // joined result.
    const WCHAR *apszPaths[] = {u"x\\y", u"\\a\\b", u"C:x"};
    for (const WCHAR *pszPath : apszPaths) {
        for (int cchCapacity = 0; cchCapacity <= 24; ++cchCapacity) {
            SCOPED_TRACE(cchCapacity);
            std::u16string buffer(64, u'#');
            int n = nMakeAbsolutePath(pszPath, cchCapacity, &buffer[0]);
            // Index cchCapacity may hold the terminator, so the untouched region starts one unit
            // later.
            EXPECT_EQ(buffer.find_first_not_of(u'#', static_cast<size_t>(cchCapacity) + 1), std::u16string::npos);
            if (n > 0 && n <= cchCapacity) {
                EXPECT_EQ(buffer[static_cast<size_t>(n)], 0);
            }
            // Filled again because the first call's output would otherwise count as a write by the
            // second.
            buffer.assign(64, u'#');
            DWORD cchOut = 0;
            BOOL bOk = bGetFullPathName(&buffer[0], cchCapacity, pszPath, &cchOut, nullptr);
            EXPECT_EQ(buffer.find_first_not_of(u'#', static_cast<size_t>(cchCapacity) + 1), std::u16string::npos);
            // Both functions have to agree on what fits: bGetFullPathName succeeds exactly when
            // nMakeAbsolutePath returns a length from 1 to the capacity.
            EXPECT_EQ(bOk != FALSE, n > 0 && n <= cchCapacity);
        }
    }
}

/* A result longer than MAX_PATH answers 0 (never a path cut to 260 units, which would name
 * another file) and writes nothing. */
TEST(PathHelpers, OverlongResultsAnswerZero)
{
    std::u16string longPath = u"\\" + std::u16string(300, u'p');
    std::u16string longRelative(300, u'r');
    WCHAR sz[MAX_PATH + 8];
    // Each initialiser resets the buffer and then makes the call, joined by the comma operator.
    // Braced initialisers are evaluated from left to right, so the calls can share one buffer, and
    // only their results are kept.
    struct Case {
        const char *pszWhat;
        int nResult;
    } const cases[] = {
        {"make relative, empty base", (sz[0] = u'#', nMakeRelativePath(sz, longPath.c_str(), u"", FALSE))},
        {"resolve, mode 0, not a dot path", (sz[0] = u'#', nResolveRelativePath(sz, longRelative.c_str(), u"\\a", 0))},
        {"resolve, mode 2", (sz[0] = u'#', nResolveRelativePath(sz, longRelative.c_str(), u"\\a", 2))},
        {"resolve, mode 1", (sz[0] = u'#', nResolveRelativePath(sz, longRelative.c_str(), u"\\a", 1))},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.nResult, 0) << c.pszWhat;
    // The calls are repeated one at a time to look at the buffer, which the table above cannot do.
    // The '#' set here also serves the second call, since the first must leave it in place.
    sz[0] = u'#';
    EXPECT_EQ(nResolveRelativePath(sz, longRelative.c_str(), u"\\a", 0), 0);
    EXPECT_EQ(sz[0], u'#');
    EXPECT_EQ(nMakeRelativePath(sz, longPath.c_str(), u"", FALSE), 0);
    EXPECT_EQ(sz[0], u'#');
    // At the limit itself the text is whole.
    std::u16string exact(MAX_PATH, u'e');
    EXPECT_EQ(nResolveRelativePath(sz, exact.c_str(), u"\\a", 0), 1);
    EXPECT_EQ(std::u16string(sz), exact);
}

TEST(PathHelpers, RootsDirectoriesAndSplits)
{
    // A UNC root needs both server and share, and its two leading separators must be of the same
    // kind: "//srv/sh" has a root, "\/x\y" has none. A drive root is "C:" without the separator.
    struct RootCase {
        const char16_t *pszPath;
        const char16_t *pszRoot;
    } const kRoots[] = {
        {u"\\\\server\\share\\dir", u"\\\\server\\share"}, {u"\\\\server", u""}, {u"//srv/sh", u"//srv/sh"},
        {u"\\/x\\y", u""}, {u"C:\\x", u"C:"}, {u"x", u""},
    };
    for (const RootCase &c : kRoots) {
        WCHAR sz[MAX_PATH + 1];
        // Starts at a value that is no length, so the comparison below notices a call that does
        // not store one.
        int cch = -1;
        int n = nGetPathRoot(sz, c.pszPath, static_cast<int>(S(c.pszPath).size()), &cch);
        EXPECT_EQ(S(sz), c.pszRoot);
        EXPECT_EQ(n, cch);
    }
    // Without a destination the call only measures: "\\server\share" is 2 + 6 + 1 + 5 = 14 units.
    EXPECT_EQ(nGetPathRoot(nullptr, u"\\\\server\\share\\dir", 19, nullptr), 14);
    WCHAR sz[MAX_PATH + 1];
    // The directory of a file in the root is the separator itself, length 1. A bare name has no
    // directory, length 0.
    EXPECT_EQ(nGetPathDirectory(sz, u"\\file", 5, nullptr), 1);
    EXPECT_EQ(nGetPathDirectory(sz, u"file", 4, nullptr), 0);
    WCHAR szRoot[MAX_PATH + 1], szDir[MAX_PATH + 1], szExt[MAX_PATH + 1];
    SplitPath(u"\\dir\\name.tar.gz", szRoot, szDir, szExt);
    EXPECT_EQ(S(szRoot), u"");
    EXPECT_EQ(S(szDir), u"\\dir\\");
    EXPECT_EQ(S(szExt), u".gz");
    // All trailing separators of either kind go. A lone "\" is not kept as a root but becomes
    // empty, which callers have to expect.
    WCHAR szStrip[] = u"\\a\\b\\/";
    StripTrailingSlashes(szStrip);
    EXPECT_EQ(S(szStrip), u"\\a\\b");
    WCHAR szLone[] = u"\\";
    StripTrailingSlashes(szLone);
    EXPECT_EQ(S(szLone), u"");
}

TEST(PathSplit, SplitPathW)
{
    // The extension starts at the last dot, so "file.tar.gz" gives "file.tar" and ".gz", and
    // ".bashrc" is all extension with an empty name. "\\srv" lacks a share and so has no root,
    // which leaves its two separators to the directory part.
    struct Case {
        const char16_t *pszPath, *pszRoot, *pszDir, *pszName, *pszExt;
    } const kCases[] = {
        {u"C:\\dir\\file.tar.gz", u"C:", u"\\dir\\", u"file.tar", u".gz"},
        {u"\\\\srv\\share\\a\\b.txt", u"\\\\srv\\share", u"\\a\\", u"b", u".txt"},
        {u"\\\\srv", u"", u"\\\\", u"srv", u""},
        {u"file", u"", u"", u"file", u""},
        {u".bashrc", u"", u"", u"", u".bashrc"},
    };
    for (const Case &c : kCases) {
        WCHAR a[4][MAX_PATH + 1];
        SplitPathW(c.pszPath, a[0], a[1], a[2], a[3]);
        EXPECT_EQ(S(a[0]), c.pszRoot);
        EXPECT_EQ(S(a[1]), c.pszDir);
        EXPECT_EQ(S(a[2]), c.pszName);
        EXPECT_EQ(S(a[3]), c.pszExt);
    }
    std::u16string tooLong(261, u'a');
    // Each output starts with 'x', so it can only be empty if the call cleared it for the path one
    // unit over the limit.
    WCHAR a[4][MAX_PATH + 1] = {{u'x'}, {u'x'}, {u'x'}, {u'x'}};
    SplitPathW(tooLong.c_str(), a[0], a[1], a[2], a[3]);
    for (auto &out : a)
        EXPECT_EQ(S(out), u"");
    WCHAR szFolder[MAX_PATH + 1], szName[MAX_PATH + 1];
    // Here the folder includes the drive, the name comes without its extension, and a null pointer
    // declines the extension.
    GetPathFolder(u"C:\\dir\\file.txt", szFolder, szName, nullptr);
    EXPECT_EQ(S(szFolder), u"C:\\dir\\");
    EXPECT_EQ(S(szName), u"file");
}

TEST(PathText, PureTextFunctions)
{
    // The length stops before the separator that follows the share: 2 + 3 + 1 + 5 = 11, with or
    // without more path behind it.
    EXPECT_EQ(nRootLength(u"\\\\srv\\share\\x"), 11);
    EXPECT_EQ(nRootLength(u"\\\\srv\\share"), 11);
    EXPECT_EQ(nRootLength(u"\\\\srv"), 0);
    EXPECT_EQ(nRootLength(u"C:\\x"), 2);
    WCHAR sz[MAX_PATH + 1];
    // The separator and the dot are added only where the parts lack them, so both calls give the
    // same path.
    BuildPathW(sz, u"\\dir", u"name", u"txt");
    EXPECT_EQ(S(sz), u"\\dir\\name.txt");
    BuildPathW(sz, u"\\dir\\", u"name", u".txt");
    EXPECT_EQ(S(sz), u"\\dir\\name.txt");
    // Only a dot in the last component starts an extension. In "\a.b\c" the dot belongs to the
    // folder, so ".txt" is appended and nothing is cut.
    struct ExtCase {
        const char16_t *pszPath, *pszExt, *pszResult;
    } const kExt[] = {
        {u"\\a.b\\c", u"txt", u"\\a.b\\c.txt"}, {u"c.old", u".new", u"c.new"}, {u"c.old", u"new", u"c.new"},
    };
    for (const ExtCase &c : kExt) {
        std::u16string path(c.pszPath);
        // The edit is made in place, so the string is first enlarged to the capacity that the call
        // is told it has.
        path.resize(MAX_PATH + 1);
        ChangeExtension(&path[0], MAX_PATH + 1, c.pszExt);
        EXPECT_EQ(S(path.c_str()), c.pszResult);
    }
    WCHAR szFull[6] = u"abcde";
    EXPECT_EQ(ChangeExtension(szFull, 6, u"x"), 5) << "no room for the dot: unchanged";
    WCHAR szFold[] = u"\\a\\.\\b\\..\\c";
    FoldDotSegments(szFold);
    EXPECT_EQ(S(szFold), u"\\a\\c");
    // Leading ".." segments of a relative path have nothing to cancel and must stay, or the path
    // would name another place.
    WCHAR szKeep[] = u"..\\..\\x";
    FoldDotSegments(szKeep);
    EXPECT_EQ(S(szKeep), u"..\\..\\x");
    // In "a\..\..\x" the first ".." cancels "a" and the second stays. A relative path that folds
    // to nothing becomes ".", a rooted one "\". Forward and doubled separators come out as single
    // backslashes.
    struct FoldCase {
        const char16_t *pszPath, *pszFolded;
    } const kFold[] = {
        {u"\\a\\.\\..\\b", u"\\b"},   {u"a\\..\\..\\x", u"..\\x"}, {u"a\\..", u"."},
        {u"\\..\\x", u"\\x"},           {u"a//b\\", u"a\\b\\"},     {u".\\x", u"x"},
        {u"\\a\\.\\", u"\\a\\"},     {u"\\.", u"\\"},            {u"", u""},
    };
    for (const FoldCase &c : kFold) {
        std::u16string path(c.pszPath);
        FoldDotSegments(&path[0]);
        // Read through c_str() because folding moves the terminator but leaves the string's own
        // size as it was.
        EXPECT_EQ(S(path.c_str()), c.pszFolded) << S(c.pszPath).size();
    }
    WCHAR szRel[MAX_PATH + 1];
    // The base is taken as a directory. Against "\A\B" the file lies below it and gets ".\";
    // against "\A\X" only "\A" is shared, so one ".." climbs out first.
    EXPECT_EQ(nMakeRelativePath(szRel, u"\\A\\B\\C\\f.txt", u"\\A\\B", FALSE), 1);
    EXPECT_EQ(S(szRel), u".\\C\\f.txt");
    EXPECT_EQ(nMakeRelativePath(szRel, u"\\A\\B\\C\\f.txt", u"\\A\\X", FALSE), 1);
    EXPECT_EQ(S(szRel), u"..\\B\\C\\f.txt");
    EXPECT_EQ(nMakeRelativePath(szRel, u"\\a\\b\\C\\f.txt", u"\\X\\Y", TRUE), 0) << "strict: climbing to the root";
    // No relative path leads from one drive to another, so the answer is 0 even without the strict
    // flag.
    EXPECT_EQ(nMakeRelativePath(szRel, u"D:\\x", u"C:\\x", FALSE), 0);
    EXPECT_EQ(nResolveRelativePath(szRel, u"..\\x", u"\\a\\b", 0), 1);
    EXPECT_EQ(S(szRel), u"\\a\\x");
    EXPECT_EQ(nResolveRelativePath(szRel, u".\\y", u"\\a\\b\\", 0), 1);
    EXPECT_EQ(S(szRel), u"\\a\\b\\y");
    // In mode 0 only a path that starts with a dot segment is joined to the base, and a plain name
    // is copied as it is. Mode 1 joins the plain name too.
    EXPECT_EQ(nResolveRelativePath(szRel, u"z", u"\\a", 0), 1);
    EXPECT_EQ(S(szRel), u"z");
    EXPECT_EQ(nResolveRelativePath(szRel, u"z", u"\\a", 1), 1);
    EXPECT_EQ(S(szRel), u"\\a\\z");
    // "*bc" on "abcbc" needs backtracking: the first "bc" found leaves text over, so the star has
    // to take more and try again.
    for (const auto &c : {std::make_pair(u"abcbc", u"*bc"), std::make_pair(u"abc", u"a?c"), std::make_pair(u"abc", u"*?c")})
        EXPECT_TRUE(bMatchWildcard(c.first, c.second));
    EXPECT_FALSE(bMatchWildcard(u"ab", u"a"));
    EXPECT_TRUE(bSamePathNoCase(u"\\Dir\\X ", u"\\dir\\x"));
    EXPECT_FALSE(bSamePath(u"\\Dir\\", u"\\dir"));
    EXPECT_TRUE(bSamePathNoCaseNoSlash(u"\\Dir\\", u"\\dir"));
    // Two leading separators are not enough for a UNC path; another one has to follow the server
    // name.
    EXPECT_TRUE(bIsUncPathW(u"\\\\a\\b"));
    EXPECT_FALSE(bIsUncPathA("\\\\ab"));
    // The plain test calls "C:x" relative, though not a bare "C:", while the strict test rejects a
    // path with a drive.
    EXPECT_FALSE(bIsRelativePath(u"C:"));
    EXPECT_TRUE(bIsRelativePath(u"C:x"));
    EXPECT_FALSE(bIsRelativePathStrict(u"C:x"));
    EXPECT_FALSE(bIsValidFileName(u"a:b"));
    EXPECT_EQ(S(FileNamePart(u"C:name")), u"name");
    // The text grows by two units in place, so the array has to be larger than the text it starts
    // with.
    WCHAR szDot[MAX_PATH + 1] = u"x\\y";
    PrependDotBackslash(szDot);
    EXPECT_EQ(S(szDot), u".\\x\\y");
}

class PathFiles : public FileFixture {};

TEST_F(PathFiles, PathIsUnderAndLongNames)
{
    ASSERT_TRUE(CreateDirectoryW(Dev(u"Long Folder Name").c_str(), nullptr));
    Put("Long Folder Name/Document.txt", "x");
    // Spelled in lower case on purpose: the containment test ignores case, and the long-name walk
    // has to bring back the stored spelling.
    std::u16string dir = Dev(u"long folder name");
    EXPECT_TRUE(bPathIsUnder(dir.c_str(), (dir + u"\\c.txt").c_str()));
    // Here the folder's text is only a prefix of a longer name, so a match has to end at a
    // separator.
    EXPECT_FALSE(bPathIsUnder(dir.c_str(), (dir + u"x\\c.txt").c_str()));
    EXPECT_TRUE(bPathIsUnder(dir.c_str(), dir.c_str())) << "an existing directory lies in itself";
    WCHAR sz[MAX_PATH + 1];
    std::u16string shortName = Dev(u"LONGFO~1");
    EXPECT_TRUE(bGetLongPathName(sz, MAX_PATH + 1, (dir + u"\\document.TXT").c_str()));
    EXPECT_EQ(S(sz), dir + u"\\document.TXT") << "no '~': taken as it is";
    // The '~' starts the walk through the directories. The folder is found and given its stored
    // spelling, the last name is not, and the call still returns TRUE. Success therefore does not
    // mean that the whole path was resolved.
    std::u16string withTilde = Dev(u"long folder name\\document.txt~");
    EXPECT_TRUE(bGetLongPathName(sz, MAX_PATH + 1, withTilde.c_str()));
    EXPECT_EQ(S(sz), Dev(u"Long Folder Name")) << "the walk stops at the first name not found";
}

TEST(PathText, WideBufferForms)
{
    struct Case {
        const char *name;
        // The exact pointer type picks the CXWideBuffer overload; several of these functions also
        // take a CXSharedString, as the next test shows.
        void (*edit)(CXWideBuffer &);
        const char16_t *before;
        const char16_t *after; /* null: the buffer stays null */
    };
    const Case cases[] = {
        {"to slashes", BackslashesToSlashes, u"\\a\\b/c\\", u"/a/b/c/"},
        {"to backslashes", SlashesToBackslashes, u"/a/b\\c", u"\\a\\b\\c"},
        {"add", AddTrailingBackslash, u"\\dir", u"\\dir\\"},
        {"add, already there", AddTrailingBackslash, u"\\dir\\", u"\\dir\\"},
        {"add, empty stays empty", AddTrailingBackslash, u"", u""},
        {"add, null stays null", AddTrailingBackslash, nullptr, nullptr},
        {"remove cuts only one", RemoveTrailingBackslash, u"\\dir\\\\", u"\\dir\\"},
        {"remove, none there", RemoveTrailingBackslash, u"\\dir", u"\\dir"},
        {"remove, lone backslash", RemoveTrailingBackslash, u"\\", u""},
        {"remove, null stays null", RemoveTrailingBackslash, nullptr, nullptr},
        {"slashes, null stays null", BackslashesToSlashes, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        CXWideBuffer text;
        // Skipping Assign leaves the buffer in its null state, which the functions must keep apart
        // from an empty text.
        if (c.before != nullptr)
            text.Assign(c.before);
        c.edit(text);
        if (c.after == nullptr) {
            EXPECT_EQ(text.Pointer(), nullptr) << c.name;
            continue;
        }
        EXPECT_EQ(std::u16string(text.Text() ? text.Text() : u""), c.after) << c.name;
    }
}

TEST_F(VmFixture, StringHandleArrayAndSharedStringForms)
{
    CXStringHandleArray array(8);
    ASSERT_NE(array.Init(4), nullptr);
    // Asking for an element past the end extends the array: index 10 makes the count 11, and the
    // capacity of 18 equals that index plus the 8 given to the constructor. The text appended next
    // therefore lands at index 11.
    ASSERT_NE(array.ElementAt(10), nullptr);
    EXPECT_EQ(array.GetCapacity(), 18);
    EXPECT_EQ(array.GetCount(), 11);
    EXPECT_EQ(array.AppendText(u"text"), 1);
    CXSharedString shared;
    shared.SetText(u"shared");
    EXPECT_EQ(array.Append(shared), 1);
    // The array holds a reference to the same text and not a copy. ReleaseAll has to give it back,
    // which brings the count down to 1 again.
    EXPECT_EQ(shared.nRefCount(), 2);
    EXPECT_EQ(S(array.ElementAt(11)->pszGet()), u"text");
    array.ReleaseAll();
    EXPECT_EQ(shared.nRefCount(), 1);

    CXSharedString text;
    text.SetText(u"abcdef");
    EXPECT_EQ(text.ReplaceRange(2, 2, u"XYZ"), 0);
    EXPECT_EQ(S(text.pszGet()), u"abXYZef");
    // Position 7 is the end of the text, so nothing is replaced, yet the result is still 0. A
    // result of 0 therefore does not prove a change.
    EXPECT_EQ(text.ReplaceRange(7, 1, u"Q"), 0);
    EXPECT_EQ(S(text.pszGet()), u"abXYZef");
    CXSharedString copy(text); // replacing in a shared text leaves the other holder alone
    // A count beyond the end is cut to what is there, so 100 replaces the whole text.
    EXPECT_EQ(copy.ReplaceRange(0, 100, u"z"), 0);
    EXPECT_EQ(S(copy.pszGet()), u"z");
    EXPECT_EQ(S(text.pszGet()), u"abXYZef");

    CXSharedString path;
    path.SetText(u"\\a/b");
    int n = 0;
    EXPECT_EQ(S(SlashesToBackslashes(path, &n)), u"\\a\\b");
    EXPECT_EQ(n, 4);
    EXPECT_EQ(AddTrailingBackslash(path), 0);
    EXPECT_EQ(S(path.pszGet()), u"\\a\\b\\");
    // Without the trailing separator the last component is "b", which has no extension, so ".txt"
    // is appended. The next call then replaces it.
    EXPECT_EQ(RemoveTrailingBackslash(path), 0);
    EXPECT_EQ(ChangeExtension(path, u"txt"), 0);
    EXPECT_EQ(S(path.pszGet()), u"\\a\\b.txt");
    EXPECT_EQ(ChangeExtension(path, u".md"), 0);
    EXPECT_EQ(S(path.pszGet()), u"\\a\\b.md");
}

} // namespace
