/*
 * Listing lines of both forms, one row a case: what becomes an entry and what is dropped.
 */
#include "FtpListing.h"

#include <gtest/gtest.h>

#include <string>

using namespace kpinet;

namespace {

/* 2026-12-15 00:00 UTC: dates without a year fall in 2026 unless that puts them ahead. */
constexpr int64_t kNow = 1797292800;

// One case: the line, whether it comes from MLSD or from LIST, and the entry expected of it. When
// bOk is false the remaining fields are never compared, so they stay null and zero.
struct STRow {
    bool bMlsd;
    const char *pszLine;
    bool bOk;
    const char *pszName;
    uint64_t qwSize;
    bool bDirectory;
    int nYear, nMonth, nDay, nHour, nMinute;
};

// Against kNow, "Dec 20 08:00" would lie five days ahead, so it must land in 2025, while "Dec 01
// 10:30" stays in 2026. The size 4294967296 is 2^32 and would come out as 0 in 32 bits.
// Directories are expected with size 0 even where LIST prints 4096, and a link's name ends before
// " -> ".
const STRow kRows[] = {
    {true, "type=file;size=12;modify=20261201103000;perm=r; a b.txt", true, "a b.txt", 12, false, 2026, 12, 1, 10, 30},
    {true, "Type=DIR;Modify=20200101000000.123; sub", true, "sub", 0, true, 2020, 1, 1, 0, 0},
    {true, "type=file;size=4294967296;modify=20261201103000; huge", true, "huge", 4294967296ull, false, 2026, 12, 1, 10, 30},
    {true, "type=cdir;modify=20261201103000; .", false, nullptr, 0, false, 0, 0, 0, 0, 0},
    {true, "type=file;size=1;modify=20261201103000; ..", false, nullptr, 0, false, 0, 0, 0, 0, 0},
    {true, "type=file;size=x1;modify=20261201103000; bad", false, nullptr, 0, false, 0, 0, 0, 0, 0},
    {true, "type=file;size=99999999999999999999999; bad", false, nullptr, 0, false, 0, 0, 0, 0, 0},
    {true, "type=file;size=1;modify=20261301103000; bad month", false, nullptr, 0, false, 0, 0, 0, 0, 0},
    {true, "type=file;size=1;modify=20261201103000; tab\there", true, "tab\there", 1, false, 2026, 12, 1, 10, 30},
    {true, "nofacts", false, nullptr, 0, false, 0, 0, 0, 0, 0},
    {false, "-rw-r--r--   1 owner    group       12 Dec 01 10:30 a b.txt", true, "a b.txt", 12, false, 2026, 12, 1, 10, 30},
    {false, "drwxr-xr-x   2 owner    group     4096 Jan 01  2020 sub", true, "sub", 0, true, 2020, 1, 1, 0, 0},
    {false, "-rw-r--r--   1 o g 5 Dec 20 08:00 future", true, "future", 5, false, 2025, 12, 20, 8, 0},
    {false, "lrwxrwxrwx   1 o g 5 Jan 01  2020 link -> target", true, "link", 5, false, 2020, 1, 1, 0, 0},
    {false, "drwxr-xr-x   2 o g 4096 Dec 01 10:30 .", false, nullptr, 0, false, 0, 0, 0, 0, 0},
    {false, "crw-r--r--   1 o g 5 Dec 01 10:30 device", false, nullptr, 0, false, 0, 0, 0, 0, 0},
    {false, "-rw-r--r--   1 o g 5 Foo 01 10:30 x", false, nullptr, 0, false, 0, 0, 0, 0, 0},
    {false, "-rw-r--r--   1 o g 5 Feb 30  2020 x", false, nullptr, 0, false, 0, 0, 0, 0, 0},
    {false, "total 12", false, nullptr, 0, false, 0, 0, 0, 0, 0},
    {false, "-rw-r--r--   1 o g -5 Dec 01 10:30 x", false, nullptr, 0, false, 0, 0, 0, 0, 0},
};

TEST(FtpListing, LinesOfBothForms)
{
    for (const STRow &row : kRows) {
        SCOPED_TRACE(row.pszLine);
        // A fresh entry for each row, so that a field the parser leaves alone cannot pass with the
        // previous row's value.
        STFtpListEntry e;
        std::string line = row.pszLine;
        // Only the LIST parser is given the current time, because its lines may lack a year; an
        // MLSD time carries its own.
        bool bOk = row.bMlsd ? bParseMlsdLine(line.data(), line.size(), e)
                             : bParseListLine(line.data(), line.size(), kNow, e);
        // A wrong verdict ends the whole test, since the fields of an entry that was not parsed
        // mean nothing.
        ASSERT_EQ(bOk, row.bOk);
        if (!bOk)
            continue;
        EXPECT_EQ(e.name, row.pszName);
        EXPECT_EQ(e.qwSize, row.qwSize);
        EXPECT_EQ(e.bDirectory, row.bDirectory);
        FILETIME ft;
        // The expected time is built with zero seconds, so a row's line must not name other
        // seconds.
        ASSERT_TRUE(bUtcToFileTime(row.nYear, row.nMonth, row.nDay, row.nHour, row.nMinute, 0, ft));
        EXPECT_EQ(e.ftLastWrite.dwHighDateTime, ft.dwHighDateTime);
        EXPECT_EQ(e.ftLastWrite.dwLowDateTime, ft.dwLowDateTime);
    }
}

TEST(FtpListing, OverlongLinesAreDropped)
{
    // Apart from the 1100-character name both lines are well formed, so their length is what gets
    // them refused.
    std::string name(1100, 'n');
    std::string mlsd = "type=file;size=1; " + name;
    std::string list = "-rw-r--r--   1 o g 5 Jan 01  2020 " + name;
    STFtpListEntry e;
    EXPECT_FALSE(bParseMlsdLine(mlsd.data(), mlsd.size(), e));
    EXPECT_FALSE(bParseListLine(list.data(), list.size(), kNow, e));
}

// The rows pin four rules: case counts, "?" takes exactly one character, "*" may take none (the
// ARM.cab* row), and the pattern must cover the whole name, so "x" does not match "xy".
TEST(FtpListing, Wildcards)
{
    struct {
        const char *pszPattern, *pszName;
        bool bMatch;
    } rows[] = {{"*", "x", true},          {"*.cab", "a.cab", true},  {"*.cab", "a.CAB", false},
                {"a?c", "abc", true},      {"a?c", "ac", false},      {"a*b*c", "a-b-b-c", true},
                {"InstallFramework_ARM.cab*", "InstallFramework_ARM.cab", true}, {"x", "xy", false}};
    for (const auto &r : rows)
        EXPECT_EQ(bMatchWildcard(r.pszPattern, r.pszName), r.bMatch) << r.pszPattern << " " << r.pszName;
}

} // namespace
