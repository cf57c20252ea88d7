/*
 * Clock and time zone: the zone record built from pinned $TZ values (zone names and POSIX rule
 * strings), the SYSTEMTIME/FILETIME conversions at their limits, and local time against UTC.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The cases overwrite TZ, which belongs to the whole process, so the fixture saves it before each
// case and puts it back afterwards, even when an assertion ends the case early.
class TimeTest : public testing::Test {
protected:
    void SetUp() override
    {
        const char *psz = getenv("TZ");
        // An unset variable and an empty one are different states, so the flag records which one
        // to restore.
        m_fHad = psz != nullptr;
        if (m_fHad)
            m_saved = psz;
    }
    void TearDown() override
    {
        if (m_fHad)
            setenv("TZ", m_saved.c_str(), 1);
        else
            unsetenv("TZ");
    }

private:
    bool m_fHad = false;
    // A copy, because a later setenv may invalidate the pointer getenv returned.
    std::string m_saved;
};

/* "month.week.weekday hh:mm" of a rule, for compact comparisons. */
std::string RuleText(const SYSTEMTIME &st)
{
    char sz[64];
    // In a rule wDay is not a date but the week of the month, with 5 for the last: "3.5.0 02:00"
    // is the last Sunday of March at two.
    snprintf(sz, sizeof sz, "%u.%u.%u %02u:%02u", st.wMonth, st.wDay, st.wDayOfWeek, st.wHour, st.wMinute);
    return sz;
}

TEST_F(TimeTest, ZoneRecordFromTz)
{
    struct Case {
        const char *pszTz;
        // Minutes to add to local time to reach UTC, so zones east of Greenwich are negative:
        // Paris is -60, and St John's, three and a half hours behind, is 210.
        LONG nBias;
        // Added on top of nBias during daylight time: AAA3BBB2 goes from 180 to 120 minutes, hence
        // -60.
        LONG nDaylightBias;
        const char *pszDaylightRule; // the change to daylight time; null without daylight time
        // The hour is on the clock in force before the change, and is kept as written: "/25" stays
        // 25:00 instead of rolling into the next day.
        const char *pszStandardRule;
        const char16_t *pszStandardName;
    } const cases[] = {
        {"Europe/Paris", -60, -60, "3.5.0 02:00", "10.5.0 03:00", u"CET"},
        {":Europe/Paris", -60, -60, "3.5.0 02:00", "10.5.0 03:00", u"CET"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", -60, -60, "3.5.0 02:00", "10.5.0 03:00", u"CET"},
        {"Australia/Sydney", -600, -60, "10.1.0 02:00", "4.1.0 03:00", u"AEST"},
        {"America/St_Johns", 210, -60, "3.2.0 02:00", "11.1.0 02:00", u"NST"},
        {"EST5EDT", 300, -60, "3.2.0 02:00", "11.1.0 02:00", u"EST"},
        {"<+0530>-5:30", -330, 0, nullptr, nullptr, u"+0530"},
        {"AAA3BBB2,M4.1.0/1:30,M9.2.3/25", 180, -60, "4.1.0 01:30", "9.2.3 25:00", u"AAA"},
        {"Asia/Tokyo", -540, 0, nullptr, nullptr, u"JST"},
        {"UTC", 0, 0, nullptr, nullptr, u"UTC"},
        {"not a zone", 0, 0, nullptr, nullptr, u"UTC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszTz);
        setenv("TZ", c.pszTz, 1);
        TIME_ZONE_INFORMATION tzi;
        // The filler makes a field that the call leaves unwritten fail its check instead of
        // passing as zero.
        memset(&tzi, 0xAB, sizeof tzi);
        DWORD dwId = GetTimeZoneInformation(&tzi);
        EXPECT_EQ(tzi.Bias, c.nBias);
        EXPECT_EQ(tzi.StandardBias, 0);
        EXPECT_EQ(std::u16string(tzi.StandardName), c.pszStandardName);
        if (c.pszDaylightRule == nullptr) {
            EXPECT_EQ(dwId, static_cast<DWORD>(TIME_ZONE_ID_UNKNOWN));
            EXPECT_EQ(tzi.DaylightDate.wMonth, 0);
            EXPECT_EQ(tzi.DaylightBias, 0);
            // The rule texts are null for these zones, so the comparisons below must not be
            // reached.
            continue;
        }
        // Which of the two comes back depends on the day the test runs.
        EXPECT_TRUE(dwId == TIME_ZONE_ID_STANDARD || dwId == TIME_ZONE_ID_DAYLIGHT);
        EXPECT_EQ(tzi.DaylightBias, c.nDaylightBias);
        EXPECT_EQ(RuleText(tzi.DaylightDate), c.pszDaylightRule);
        EXPECT_EQ(RuleText(tzi.StandardDate), c.pszStandardRule);
    }
    EXPECT_EQ(GetTimeZoneInformation(nullptr), TIME_ZONE_ID_INVALID);
}

TEST_F(TimeTest, FileTimeConversions)
{
    // A leap day at its last second but one. The weekday is given as 0, a Sunday, although the day
    // is a Thursday: the conversion ignores it on input and works it out on the way back.
    SYSTEMTIME st = {2024, 2, 0, 29, 23, 59, 58, 999};
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    SYSTEMTIME back;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wDayOfWeek, 4); // a Thursday
    // Put back to the input's value so that the whole records can be compared byte for byte.
    back.wDayOfWeek = 0;
    EXPECT_EQ(memcmp(&back, &st, sizeof st), 0);

    // 1 January 1970 is 116444736000000000 units after 1 January 1601.
    SYSTEMTIME epoch = {1970, 1, 4, 1, 0, 0, 0, 0};
    ASSERT_TRUE(SystemTimeToFileTime(&epoch, &ft));
    EXPECT_EQ((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime, 116444736000000000ULL);
    FILETIME zero = {0, 0};
    ASSERT_TRUE(FileTimeToSystemTime(&zero, &back));
    EXPECT_EQ(back.wYear * 10000 + back.wMonth * 100 + back.wDay, 16010101);
    EXPECT_EQ(back.wDayOfWeek, 1);

    // Each row breaks one limit: a year before 1601, 29 February outside a leap year, month 13,
    // hour 24 and 1000 milliseconds.
    const SYSTEMTIME bad[] = {
        {1600, 12, 0, 31, 0, 0, 0, 0}, {2023, 2, 0, 29, 0, 0, 0, 0}, {2024, 13, 0, 1, 0, 0, 0, 0},
        {2024, 1, 0, 1, 24, 0, 0, 0},  {2024, 1, 0, 1, 0, 0, 0, 1000},
    };
    for (const SYSTEMTIME &b : bad) {
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&b, &ft));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // The smallest value with the top bit set, 2 to the power 63.
    FILETIME tooLarge = {0, 0x80000000u};
    EXPECT_FALSE(FileTimeToSystemTime(&tooLarge, &back));
}

// Joins the two halves into one count of 100-nanosecond units, signed so that differences may be
// negative. A time that cannot be converted gives 0.
int64_t Ticks(const SYSTEMTIME &st)
{
    FILETIME ft;
    if (!SystemTimeToFileTime(&st, &ft))
        return 0;
    return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

TEST_F(TimeTest, LocalTimeFollowsTz)
{
    for (const char *pszTz : {"JST-9", "<-0330>3:30"}) {
        setenv("TZ", pszTz, 1);
        TIME_ZONE_INFORMATION tzi;
        GetTimeZoneInformation(&tzi);
        SYSTEMTIME utc, local;
        GetSystemTime(&utc);
        GetLocalTime(&local);
        // One minute is 600000000 units. Division truncates towards zero, so a zone west of
        // Greenwich can come out one short: -210 minutes plus a few milliseconds gives -209, which
        // the tolerance of 1 allows.
        int64_t nMinutes = (Ticks(local) - Ticks(utc)) / 600000000LL;
        // The two readings lie a moment apart; the offset is whole minutes.
        EXPECT_NEAR(static_cast<double>(nMinutes), -tzi.Bias, 1.0) << pszTz;
        EXPECT_GE(utc.wYear, 2024);
    }
}

} // namespace
