/*
 * Which directories of the desktop the provider uses: only the type's data directory and what
 * lies below it, however the desktop spells the path.
 */
#include "SyncDirectory.h"

#include <gtest/gtest.h>

#include <string>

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
