/*
 * Local time and UTC under explicit zone records: the minutes around both changes of a
 * northern zone, a southern zone across the year end, a zone without daylight time, and
 * invalid rules.  The oracle test compares real zones with Python's zoneinfo.
 */
#include "LocalTime.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

SYSTEMTIME Rule(int nMonth, int nWeek, int nWeekday, int nHour)
{
    SYSTEMTIME st;
    memset(&st, 0, sizeof st);
    st.wMonth = static_cast<WORD>(nMonth);
    st.wDay = static_cast<WORD>(nWeek);
    st.wDayOfWeek = static_cast<WORD>(nWeekday);
    st.wHour = static_cast<WORD>(nHour);
    return st;
}

TIME_ZONE_INFORMATION Zone(LONG nBias, SYSTEMTIME standard, SYSTEMTIME daylight)
{
    TIME_ZONE_INFORMATION tz;
    memset(&tz, 0, sizeof tz);
    tz.Bias = nBias;
    tz.StandardDate = standard;
    tz.DaylightDate = daylight;
    tz.DaylightBias = daylight.wMonth != 0 ? -60 : 0;
    return tz;
}

SYSTEMTIME Time(int y, int mo, int d, int h, int mi)
{
    SYSTEMTIME st;
    memset(&st, 0, sizeof st);
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(mo);
    st.wDay = static_cast<WORD>(d);
    st.wHour = static_cast<WORD>(h);
    st.wMinute = static_cast<WORD>(mi);
    return st;
}

/* yyyymmddhhmm of a SYSTEMTIME, for readable comparisons. */
long long Stamp(const SYSTEMTIME &st)
{
    return (((st.wYear * 100LL + st.wMonth) * 100 + st.wDay) * 100 + st.wHour) * 100 + st.wMinute;
}

struct Case {
    const char *pszWhat;
    SYSTEMTIME in;
    bool fLocal;   // in is local time (else UTC)
    long long out; // the other time as yyyymmddhhmm
};

TEST(LocalTimeTest, NorthernAndSouthernRules)
{
    // Central Europe: daylight from the last Sunday of March 2:00 to the last Sunday of October
    // 3:00.  In 2024 those Sundays are 31 March and 27 October.
    TIME_ZONE_INFORMATION north = Zone(-60, Rule(10, 5, 0, 3), Rule(3, 5, 0, 2));
    // Eastern Australia: daylight from the first Sunday of October 2:00 to the first Sunday of
    // April 3:00.
    TIME_ZONE_INFORMATION south = Zone(-600, Rule(4, 1, 0, 3), Rule(10, 1, 0, 2));
    const Case northCases[] = {
        {"1:59 before the spring change is standard time", Time(2024, 3, 31, 1, 59), true, 202403310059},
        {"2:00 is daylight time", Time(2024, 3, 31, 2, 0), true, 202403310000},
        {"2:59 before the autumn change is daylight time", Time(2024, 10, 27, 2, 59), true, 202410270059},
        {"3:00 is standard time", Time(2024, 10, 27, 3, 0), true, 202410270200},
        {"UTC 0:59 in spring is 1:59", Time(2024, 3, 31, 0, 59), false, 202403310159},
        {"UTC 1:00 in spring is 3:00", Time(2024, 3, 31, 1, 0), false, 202403310300},
        {"UTC 0:59 in autumn is 2:59 daylight", Time(2024, 10, 27, 0, 59), false, 202410270259},
        {"UTC 1:00 in autumn is 2:00 standard", Time(2024, 10, 27, 1, 0), false, 202410270200},
        {"UTC on 31 December", Time(2024, 12, 31, 23, 30), false, 202501010030},
    };
    const Case southCases[] = {
        {"January is daylight time", Time(2024, 1, 15, 12, 0), true, 202401150100},
        {"June is standard time", Time(2024, 6, 15, 12, 0), true, 202406150200},
        {"UTC on 1 January, judged as it is", Time(2024, 1, 1, 0, 0), false, 202401011100},
        {"UTC on 31 December", Time(2024, 12, 31, 20, 0), false, 202501010700},
        {"local 2:59 before the autumn change", Time(2024, 4, 7, 2, 59), true, 202404061559},
        {"local 3:00 after it", Time(2024, 4, 7, 3, 0), true, 202404061700},
    };
    for (const Case &c : northCases) {
        SYSTEMTIME out;
        BOOL bOk = c.fLocal ? bLocalToUtcSystemTime(&north, &c.in, &out) : bUtcToLocalSystemTime(&north, &c.in, &out);
        ASSERT_TRUE(bOk) << c.pszWhat;
        EXPECT_EQ(Stamp(out), c.out) << c.pszWhat;
    }
    for (const Case &c : southCases) {
        SYSTEMTIME out;
        BOOL bOk = c.fLocal ? bLocalToUtcSystemTime(&south, &c.in, &out) : bUtcToLocalSystemTime(&south, &c.in, &out);
        ASSERT_TRUE(bOk) << c.pszWhat;
        EXPECT_EQ(Stamp(out), c.out) << c.pszWhat;
    }
}

TEST(LocalTimeTest, ZoneWithoutDaylightAppliesItsBiasAlone)
{
    TIME_ZONE_INFORMATION tokyo = Zone(-540, Rule(0, 0, 0, 0), Rule(0, 0, 0, 0));
    tokyo.StandardBias = 30; // ignored without daylight time
    SYSTEMTIME in = Time(2024, 7, 1, 3, 0), out;
    ASSERT_TRUE(bLocalToUtcSystemTime(&tokyo, &in, &out));
    EXPECT_EQ(Stamp(out), 202406301800);
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&in, &ft));
    EXPECT_EQ(nTimeZoneState(&tokyo, &ft, TRUE), TZSTATE_NO_DAYLIGHT);
    LONG nBias = 0;
    EXPECT_EQ(nTimeZoneBias(&tokyo, &ft, TRUE, &nBias), 1);
    EXPECT_EQ(nBias, -540);
}

TEST(LocalTimeTest, RuleWeeksOutsideOneToFiveFailWith87)
{
    for (int nWeek : {0, 6}) {
        TIME_ZONE_INFORMATION bad = Zone(-60, Rule(10, nWeek, 0, 3), Rule(3, 5, 0, 2));
        SYSTEMTIME in = Time(2024, 7, 1, 12, 0), out = Time(1, 1, 1, 1, 1);
        SetLastError(0);
        EXPECT_FALSE(bLocalToUtcSystemTime(&bad, &in, &out));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        SetLastError(0);
        EXPECT_FALSE(bUtcToLocalSystemTime(&bad, &in, &out));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(Stamp(out), Stamp(Time(1, 1, 1, 1, 1))) << "the output is not written";
    }
}

TEST(LocalTimeTest, TransitionRuleComparison)
{
    // The fifth Sunday of February 2024 does not exist: the rule means the last, the 25th.
    SYSTEMTIME rule = Rule(2, 5, 0, 2);
    SYSTEMTIME t = Time(2024, 2, 25, 2, 0);
    t.wDayOfWeek = 0;
    EXPECT_EQ(nCompareToTransition(&t, &rule), 0);
    t.wSecond = 1;
    EXPECT_EQ(nCompareToTransition(&t, &rule), 1);
    t = Time(2024, 2, 25, 1, 59);
    t.wDayOfWeek = 0;
    EXPECT_EQ(nCompareToTransition(&t, &rule), -1);
    t = Time(2024, 3, 1, 0, 0);
    EXPECT_EQ(nCompareToTransition(&t, &rule), 1);
    EXPECT_TRUE(bIsGregorianLeapYear(2000));
    EXPECT_FALSE(bIsGregorianLeapYear(1500));
}

} // namespace
