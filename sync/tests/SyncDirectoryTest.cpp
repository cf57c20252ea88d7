/*
 * Which directories of the desktop the provider uses: only the type's data directory and what
 * lies below it, however the desktop spells the path.
 */
#include "SyncDirectory.h"

#include <gtest/gtest.h>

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
};

} // namespace

TEST(SyncDirectoryTest, ConfinesDirectoriesToTheDataDirectory)
{
    for (const DirectoryCase &c : kaCases)
        EXPECT_EQ(bDirectoryInDataDirectory(c.pszData, c.pszDirectory), c.bInside) << c.pszWhy;
    EXPECT_FALSE(bDirectoryInDataDirectory(nullptr, u"\\Data"));
    EXPECT_FALSE(bDirectoryInDataDirectory(u"\\Data\\", nullptr));
}
