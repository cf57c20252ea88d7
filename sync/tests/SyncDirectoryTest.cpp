/*
 * Which directories of the desktop the provider uses: only the type's data directory and what
 * lies below it, however the desktop spells the path.  The table of spellings is held against
 * the device's own resolution of each on a device root of the test's own.
 */
#include "SyncDirectory.h"

#include "DeviceSpellings.h"
#include "SyncTempTree.h"

#include <kpctl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct DirectoryCase {
    const char16_t *pszData;
    const char16_t *pszDirectory;
    BOOL bInside;
    const char *pszWhy;
};

const DirectoryCase kaCases[] = {
    {u"\\Data\\", u"\\Data\\Sub", TRUE, "a subdirectory"},
    {u"\\Data\\", u"\\Data\\Sub\\Deeper\\", TRUE, "two levels down"},
    {u"\\Data\\", u"\\Data", TRUE, "the data directory itself"},
    {u"\\Data\\", u"\\Data\\", TRUE, "the data directory with its backslash"},
    {u"\\Data\\", u"\\data\\SUB", TRUE, "other case"},
    {u"\\Data\\", u"\\Data\\Sub\\..\\Other", TRUE, "a .. that stays inside"},
    {u"\\Data\\", u"\\Data\\..\\Windows", FALSE, ".. leaving it"},
    {u"\\Data\\", u"\\Data\\Sub\\..\\..\\Windows", FALSE, "two .. leaving it"},
    {u"\\Data\\", u"\\Data\\..", FALSE, "a final .."},
    {u"\\Data\\", u"\\DataSibling", FALSE, "a sibling with the same prefix"},
    {u"\\Data\\", u"\\DataSibling\\x", FALSE, "below the sibling"},
    {u"\\Data\\", u"/Data/Sub", TRUE, "/ separators"},
    {u"\\Data\\", u"/Data/../Windows", FALSE, "/ separators leaving it"},
    {u"/Data/", u"\\Data\\Sub", TRUE, "a data directory with /"},
    {u"\\Data\\", u"\\Data\\.\\Sub", TRUE, "a . segment"},
    {u"\\Data\\", u"\\Windows", FALSE, "elsewhere"},
    {u"\\Data\\", u"\\", FALSE, "the root"},
    {u"\\Data\\", u"", FALSE, "an empty directory"},
    {u"", u"\\Data\\Sub", FALSE, "an empty data directory"},
    {u"", u"\\", FALSE, "an empty data directory and the root"},
    {u"\\", u"\\Anything", TRUE, "the root as data directory"},
    {u"\\Storage Card\\Data", u"\\storage card\\data\\x", TRUE, "spaces, no final backslash"},
    /* Doubled, trailing and mixed separators: empty components are dropped before any ".." is
     * applied, as the device resolves the path. */
    {u"\\Data\\", u"\\Data\\\\..\\\\Windows", FALSE, "doubled separators around .."},
    {u"\\Data\\", u"\\Data\\\\..\\Windows", FALSE, "a doubled separator before .."},
    {u"\\Data\\", u"\\Data\\..\\\\Windows", FALSE, "a doubled separator after .."},
    {u"\\Data\\", u"\\Data\\Sub\\\\..\\..\\Windows", FALSE, "two .. with a doubled separator"},
    {u"\\Data\\", u"\\Data//../Windows", FALSE, "doubled / before .."},
    {u"\\Data\\", u"\\Data\\/..\\Windows", FALSE, "mixed doubled separators before .."},
    {u"\\Data\\", u"\\Data\\\\\\..", FALSE, "a final .. after three separators"},
    {u"\\Data\\", u"\\Data\\Sub\\\\..", TRUE, "a final .. back to the data directory"},
    {u"\\Data\\", u"\\\\Data\\\\Sub\\\\", TRUE, "doubled separators everywhere"},
    {u"\\Data\\", u"\\Data\\Sub\\\\", TRUE, "a trailing doubled separator"},
    {u"\\Data\\", u"\\Data/\\Sub/", TRUE, "mixed separators inside"},
    {u"\\Data\\\\", u"\\Data\\Sub", TRUE, "a data directory with a doubled separator"},
    {u"\\Data\\\\..\\\\Windows", u"\\Windows\\x", TRUE, "a data directory folded the same way"},
    {u"\\Data\\\\..\\\\Windows", u"\\Data\\x", FALSE, "... and not where its text starts"},
    {u"\\Data\\", u"\\..\\Data\\Sub", TRUE, "a .. at the root stays there, as on the device"},
    {u"\\Data\\", u"\\Data\\.\\\\.\\Sub", TRUE, ". and empty components"},
    /* A "." before "..": the ".." takes the folder before the ".", as on the device. */
    {u"\\Data\\", u"\\Data\\.\\..\\Windows", FALSE, "a . before .."},
    {u"\\Data", u"\\Data\\Sub\\..\\\\.\\\\..\\\\Windows", FALSE, ". between doubled separators"},
    {u"\\Data", u"\\Data\\Sub\\.\\..\\..\\Windows", FALSE, "a . before two .."},
    {u"\\Data", u"\\Data\\.\\..\\Windows\\", FALSE, "a . before .., a trailing separator"},
    {u"\\Data", u"\\DATA\\.\\..\\WINDOWS", FALSE, "a . before .., other case"},
    {u"\\Data", u"\\Data\\.\\Sub\\.\\..", TRUE, ". and .. that stay inside"},
    /* Relative directories start at the root, as the device takes them. */
    {u"\\Data", u"Data\\Sub", TRUE, "relative, inside"},
    {u"\\Data", u"Data\\.\\..\\Windows", FALSE, "relative, a . before .."},
    {u"\\Data", u"..\\Data\\Sub", TRUE, "relative, a .. at the root"},
    /* Names compared as the device compares them: Latin-1 letters fold, no others. */
    {u"\\Donn\u00E9es", u"\\DONN\u00C9ES\\x", TRUE, "Latin-1 capitals"},
    {u"\\Kiosk", u"\\\u212Aiosk\\x", FALSE, "the Kelvin sign is no K to the device"},
    {u"\\\u03B4", u"\\\u0394\\x", FALSE, "Greek letters are not folded"},
    /* Names the device refuses name no directory. */
    {u"\\Data", u"\\Data\\C:\\x", FALSE, "a colon inside"},
    {u"\\Data", u"\\Data\\*", FALSE, "a wildcard"},
};

} // namespace

TEST(SyncDirectoryTest, ConfinesDirectoriesToTheDataDirectory)
{
    for (const DirectoryCase &c : kaCases)
        EXPECT_EQ(bDirectoryInDataDirectory(c.pszData, c.pszDirectory), c.bInside) << c.pszWhy;
    /* The longest path that fits, and one past it. */
    std::u16string deep = u"\\Data";
    while (deep.size() + 2 <= MAX_PATH)
        deep += u"\\a";
    EXPECT_TRUE(bDirectoryInDataDirectory(u"\\Data", deep.c_str()));
    deep += u"\\b";
    EXPECT_FALSE(bDirectoryInDataDirectory(u"\\Data", deep.c_str()));
    EXPECT_FALSE(bDirectoryInDataDirectory(nullptr, u"\\Data"));
    EXPECT_FALSE(bDirectoryInDataDirectory(u"\\Data\\", nullptr));
}

/* Every spelling of the shared table, absolute and relative (from the root, as the device
 * takes it), against every data directory of the table: inside exactly when the device's file
 * functions reach a folder in the data directory. */
TEST(SyncDirectoryTest, InsideExactlyWhereTheDeviceLands)
{
    kpsynctest::TempTree tree("kp_sync_dirs");
    ASSERT_FALSE(tree.Path().empty());
    kpspell::MakeTree(tree.Path());
    char szRoot[4096] = {};
    const bool bHadRoot = KpCtl_GetDeviceRoot(szRoot, sizeof szRoot) != 0;
    ASSERT_TRUE(KpCtl_SetDeviceRoot(tree.Path().c_str()));
    for (const char16_t *pszData : kpspell::kaDirectories) {
        const std::string folder = kpspell::Landing(pszData);
        ASSERT_FALSE(folder.empty());
        for (const char16_t *pszSpelling : kpspell::kaSpellings) {
            for (const char16_t *pszDirectory : {pszSpelling, pszSpelling + 1}) {
                const std::string landing = kpspell::Landing(pszDirectory);
                std::string trace;
                for (const char16_t *p = pszDirectory; *p; ++p)
                    trace += *p < 0x80 ? static_cast<char>(*p) : '?';
                EXPECT_EQ(bDirectoryInDataDirectory(pszData, pszDirectory) != FALSE, kpspell::LiesIn(landing, folder))
                    << trace << " in the data directory of " << folder << " (the device lands in "
                    << (landing.empty() ? "nothing" : landing) << ")";
            }
        }
    }
    if (bHadRoot)
        KpCtl_SetDeviceRoot(szRoot);
}

/* The same against spellings that start otherwise and names the device keeps as they are: a
 * drive it keeps as a folder of the root (taken away again by a ".." after it), a share's
 * doubled separator, "\\.\", the "\\?\" prefix and a drive without a separator (names the
 * device refuses), and names of dots and blanks, which are names of their own there and not a
 * parent ("... " and ".. " are folders a ".." then takes away). */
TEST(SyncDirectoryTest, InsideExactlyWhereTheDeviceLandsWhateverTheSpellingStartsWith)
{
    kpsynctest::TempTree tree("kp_sync_prefixes");
    ASSERT_FALSE(tree.Path().empty());
    kpspell::MakeTree(tree.Path());
    char szRoot[4096] = {};
    const bool bHadRoot = KpCtl_GetDeviceRoot(szRoot, sizeof szRoot) != 0;
    ASSERT_TRUE(KpCtl_SetDeviceRoot(tree.Path().c_str()));
    const char16_t *const aszPrefixes[] = {u"C:\\..", u"c:/..", u"C:\\Data\\..\\..", u"\\\\host\\..", u"\\\\.",
                                           u"\\\\?", u"C:..", u"/.\\"};
    const char16_t *const aszNames[] = {u"\\Data\\.. \\..\\Sub",         u"\\Data\\... \\..\\..\\Windows",
                                        u"\\Data\\Sub\\..\\...\\..\\..", u"\\Data.\\..\\Windows",
                                        u"\\Data \\..\\Data\\Sub",       u"\\Data\\.\\ \\..\\..\\Windows"};
    std::vector<std::u16string> spellings;
    for (const char16_t *pszSpelling : kpspell::kaSpellings) {
        for (const char16_t *pszPrefix : aszPrefixes)
            spellings.push_back(std::u16string(pszPrefix) + pszSpelling);
    }
    for (const char16_t *pszName : aszNames) {
        spellings.push_back(pszName);
        for (const char16_t *pszPrefix : aszPrefixes)
            spellings.push_back(std::u16string(pszPrefix) + pszName);
    }
    for (const char16_t *pszData : kpspell::kaDirectories) {
        const std::string folder = kpspell::Landing(pszData);
        ASSERT_FALSE(folder.empty());
        for (const std::u16string &directory : spellings) {
            const std::string landing = kpspell::Landing(directory);
            std::string trace;
            for (char16_t c : directory)
                trace += c < 0x80 ? static_cast<char>(c) : '?';
            EXPECT_EQ(bDirectoryInDataDirectory(pszData, directory.c_str()) != FALSE, kpspell::LiesIn(landing, folder))
                << trace << " in the data directory of " << folder << " (the device lands in "
                << (landing.empty() ? "nothing" : landing) << ")";
        }
    }
    if (bHadRoot)
        KpCtl_SetDeviceRoot(szRoot);
}
