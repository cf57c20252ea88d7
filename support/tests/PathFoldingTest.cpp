/*
 * Every routine of the library that folds or compares paths, held against the device's own
 * resolution of the same text (DeviceSpellings.h): the absolute form and what the file
 * functions built on it reach, the dot folding, the containment and same-file checks.  A
 * routine that folded a "." or a doubled separator another way would reach, or admit, a folder
 * the device never would.
 */
#include "DeviceSpellings.h"
#include "FileFixture.h"
#include "FileHelpers.h"
#include "FileOps.h"
#include "FileStream.h"
#include "PathHelpers.h"
#include "PathText.h"
#include "ProfileFile.h"

#include <string>
#include <vector>

namespace {

std::string Narrow(const std::u16string &s)
{
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

class PathFolding : public FileFixture {
protected:
    void SetUp() override
    {
        FileFixture::SetUp();
        kpspell::MakeTree(Host());
        m_program = Dev(u"App");
        ASSERT_TRUE(KpCtl_SetProgramPath((m_program + u"\\app.exe").c_str()));
    }
    void TearDown() override
    {
        KpCtl_SetProgramPath(nullptr);
        FileFixture::TearDown();
    }

    /* The spellings after the top, and the same after the program's folder relative. */
    struct Spelling {
        std::u16string text;    // as the routine is given it
        std::u16string resolve; // what the device resolves for the routine (the program's folder in front of a relative one)
    };
    std::vector<Spelling> Spellings() const
    {
        std::vector<Spelling> all;
        for (const char16_t *psz : kpspell::kaSpellings)
            all.push_back({Dev() + psz, Dev() + psz});
        for (const char16_t *psz : kpspell::kaSpellings) {
            std::u16string relative = std::u16string(u"..") + psz; // from App up to the top
            all.push_back({relative, m_program + u"\\" + relative});
        }
        return all;
    }

    std::u16string m_program;
};

/* The absolute form, the full path and the dot folding name the folder the device reaches. */
TEST_F(PathFolding, FoldedFormsReachWhatTheDeviceReaches)
{
    for (const Spelling &s : Spellings()) {
        SCOPED_TRACE(Narrow(s.text));
        const std::string expected = kpspell::Landing(s.resolve);
        WCHAR sz[MAX_PATH + 1];
        int n = nMakeAbsolutePath(s.text.c_str(), MAX_PATH, sz);
        ASSERT_GT(n, 0);
        ASSERT_LE(n, MAX_PATH);
        EXPECT_EQ(kpspell::Landing(sz), expected) << "nMakeAbsolutePath gave " << Narrow(sz);
        DWORD cch = 0;
        ASSERT_TRUE(bGetFullPathName(sz, MAX_PATH + 1, s.text.c_str(), &cch, nullptr));
        EXPECT_EQ(kpspell::Landing(sz), expected) << "bGetFullPathName gave " << Narrow(sz);
        std::u16string folded = s.resolve;
        FoldDotSegments(&folded[0]);
        folded.resize(std::char_traits<char16_t>::length(folded.c_str()));
        EXPECT_EQ(kpspell::Landing(folded), expected) << "FoldDotSegments gave " << Narrow(folded);
        WCHAR szAgain[MAX_PATH + 1];
        std::copy(folded.begin(), folded.end(), szAgain);
        EXPECT_EQ(nFoldPathSegments(szAgain, static_cast<int>(folded.size())), static_cast<int>(folded.size()))
            << "folding twice changes nothing";
    }
}

/* The file functions that make a path absolute first open, read and make what the device
 * would for the path as given. */
TEST_F(PathFolding, FileFunctionsReachWhatTheDeviceReaches)
{
    for (const Spelling &s : Spellings()) {
        SCOPED_TRACE(Narrow(s.text));
        const std::string expected = kpspell::Landing(s.resolve);
        IXStream stream;
        const bool bOpened = stream.Open((s.text + u"\\m.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
        EXPECT_EQ(bOpened, !expected.empty()) << "IXStream::Open";
        if (bOpened) {
            char sz[64] = {};
            DWORD cb = 0;
            EXPECT_TRUE(stream.Read(sz, sizeof sz - 1, &cb));
            EXPECT_EQ(std::string(sz, cb), expected) << "IXStream read";
            stream.Close();
        }
        WCHAR szName[64] = {};
        nIniGetStringW(u"folder", u"name", u"", szName, 64, (s.text + u"\\m.ini").c_str());
        EXPECT_EQ(Narrow(szName), expected) << "nIniGetStringW";
        DWORD dwAttributes = 0;
        const std::u16string tag = s.text + u"\\tag_" + kpspell::Widen(expected.empty() ? "top" : expected);
        EXPECT_EQ(bGetFileAttributes(&dwAttributes, tag.c_str(), nullptr) != FALSE, !expected.empty())
            << "bGetFileAttributes";
        if (expected.empty())
            continue; // a tree made where no folder is would be made outside the tree's folders
        const std::u16string made = s.text + u"\\made";
        ASSERT_TRUE(bCreateDirectoryTree(made.c_str(), nullptr));
        const DWORD dwMade = GetFileAttributesW((s.resolve + u"\\made").c_str());
        EXPECT_TRUE(dwMade != INVALID_FILE_ATTRIBUTES && (dwMade & FILE_ATTRIBUTE_DIRECTORY))
            << "bCreateDirectoryTree made it elsewhere";
        RemoveDirectoryW((s.resolve + u"\\made").c_str());
    }
}

/* Containment and sameness: the folder (or a file in it) lies in a directory exactly when the
 * device reaches it there. */
TEST_F(PathFolding, ContainmentFollowsWhereTheDeviceLands)
{
    for (const char16_t *pszDirectory : kpspell::kaDirectories) {
        const std::u16string directory = Dev() + pszDirectory;
        const std::string folder = kpspell::Landing(directory);
        ASSERT_FALSE(folder.empty()) << Narrow(directory);
        for (const Spelling &s : Spellings()) {
            SCOPED_TRACE(Narrow(directory) + " / " + Narrow(s.text));
            const std::string landing = kpspell::Landing(s.resolve);
            const bool bInside = kpspell::LiesIn(landing, folder);
            EXPECT_EQ(bPathIsUnder(directory.c_str(), s.text.c_str()) != FALSE, bInside) << "bPathIsUnder";
            EXPECT_EQ(bPathIsUnder(directory.c_str(), (s.text + u"\\m.txt").c_str()) != FALSE, bInside)
                << "bPathIsUnder, a file";
            const EPathRelation relation = nDevicePathRelation(directory.c_str(), s.resolve.c_str());
            EXPECT_EQ(relation == PATH_SAME, !landing.empty() && landing == folder) << "nDevicePathRelation";
            EXPECT_EQ(relation == PATH_BELOW || relation == PATH_SAME, bInside) << "nDevicePathRelation";
        }
    }
}

/* A replacing move onto the same file does nothing: two spellings the device resolves to one
 * file skip the move as two texts equal without case do; a spelling the device resolves
 * elsewhere is moved to. */
TEST_F(PathFolding, ReplacingMoveSkipsTheSameFileSpelledAnotherWay)
{
    struct Case {
        const char16_t *pszExisting, *pszNew;
        const char *pszLandsAt; // host name of the file afterwards
    } const kaCases[] = {
        {u"\\Data\\a.txt", u"\\Data\\.\\A.TXT", "Data/a.txt"},
        {u"\\Data\\a.txt", u"\\Data\\Sub\\..\\\\a.txt", "Data/a.txt"},
        {u"\\Data\\a.txt", u"\\Data\\.\\..\\Windows\\a.txt", "Windows/a.txt"},
        {u"\\Data\\a.txt", u"\\Data\\Sub\\.\\..\\..\\Windows\\a.txt", "Windows/a.txt"},
        {u"\\Data\\\u00E4.txt", u"\\DATA\\.\\\u00C4.TXT", "Data/\xc3\xa4.txt"},
    };
    for (const Case &c : kaCases) {
        SCOPED_TRACE(Narrow(c.pszNew));
        kpspell::MakeTree(Host());
        const std::u16string existing = Dev() + c.pszExisting;
        HANDLE h = CreateFileW(existing.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
        EXPECT_TRUE(bMoveFileReplace((Dev() + c.pszNew).c_str(), existing.c_str(), nullptr));
        EXPECT_TRUE(std::filesystem::exists(Host(c.pszLandsAt)));
        std::error_code ec;
        std::filesystem::remove(Host(c.pszLandsAt), ec);
    }
}

} // namespace
