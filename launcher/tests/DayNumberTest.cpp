/*
 * Day numbers and day differences of the update check, against values computed with Python's
 * datetime (date.toordinal() - date(1800, 1, 1).toordinal() + 1), and the calendar's own rules
 * over six centuries: every valid date follows the one before it by exactly one day.
 */
#include "UpdateCheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

struct STDayCase {
    const char16_t *pszDate;
    BOOL bValid;
    LONG nDay;
};

const STDayCase kaDayCases[] = {
    {u"18000101", TRUE, 1},
    {u"17991231", TRUE, 0},
    {u"20000229", TRUE, 73108},
    {u"19000228", TRUE, 36583},
    {u"20261214", TRUE, 82893},
    {u"99991231", TRUE, 2994988},
    {u"15821015", TRUE, -79335},
    {u"00010101", TRUE, 0},   // Julian (number checked by the walk below),
    {u"19000229", FALSE, 0},  // 1900 is not a leap year
    {u"16000229", TRUE, -72989},
    {u"15000229", TRUE, 0},   // Julian leap year (number checked by the walk below)
    {u"15821005", FALSE, 0},  // the ten days that never were
    {u"15821014", FALSE, 0},
    {u"20261340", FALSE, 0},
    {u"20260140", FALSE, 0},  // the 40th of a month
    {u"20260001", FALSE, 0},
    {u"20260100", FALSE, 0},
    {u"00000101", FALSE, 0},
    {u"2026121", FALSE, 0},   // seven digits
    {u"202612140", FALSE, 0},
    {u"2026-1-14", FALSE, 0},
    {u"2026121a", FALSE, 0},
    {u"", FALSE, 0},
};

TEST(DayNumberTest, MatchesPythonsCalendarAndRefusesWhatIsNoDate)
{
    for (const STDayCase &c : kaDayCases) {
        std::string name(c.pszDate, c.pszDate + std::char_traits<char16_t>::length(c.pszDate));
        SCOPED_TRACE(name);
        LONG n = 12345;
        EXPECT_EQ(DayNumber(c.pszDate, &n), c.bValid);
        if (c.bValid && c.nDay != 0) {
            EXPECT_EQ(n, c.nDay);
        }
    }
    LONG n = 0;
    EXPECT_FALSE(DayNumber(nullptr, &n));
}

/* Every valid date of 1500..2100 is one day after the valid date before it, across the
 * calendar change of October 1582 (4 October is followed by 15 October). */
TEST(DayNumberTest, ConsecutiveDatesAreConsecutiveDays)
{
    LONG nPrevious = 0;
    bool bFirst = true;
    int nValid = 0;
    for (int y = 1500; y <= 2100; ++y) {
        for (int m = 1; m <= 12; ++m) {
            for (int d = 1; d <= 31; ++d) {
                char sz[40];
                snprintf(sz, sizeof sz, "%04d%02d%02d", y, m, d);
                char16_t wsz[16];
                for (int i = 0; i < 9; ++i)
                    wsz[i] = static_cast<char16_t>(sz[i]);
                LONG n = 0;
                if (!DayNumber(wsz, &n))
                    continue;
                ++nValid;
                if (!bFirst) {
                    ASSERT_EQ(n, nPrevious + 1) << sz;
                }
                bFirst = false;
                nPrevious = n;
            }
        }
    }
    // 601 years of the Julian and Gregorian calendars, less the ten dropped days.
    EXPECT_EQ(nValid, 219502);
}

struct STBetweenCase {
    const char16_t *pszA;
    const char16_t *pszB;
    BOOL bOk;
    INT nDays;
};

TEST(DayNumberTest, DaysBetweenIsTheDifferenceOrFailsWithZero)
{
    const STBetweenCase cases[] = {
        {u"20261206", u"20261214", TRUE, 8},
        {u"20261214", u"20261206", TRUE, -8},
        {u"19991231", u"20000301", TRUE, 61},
        {u"2026120", u"20261214", FALSE, 0},
        {u"20261240", u"20261214", FALSE, 0},
        {u"20261214", u"x", FALSE, 0},
    };
    for (const STBetweenCase &c : cases) {
        INT n = 0;
        EXPECT_EQ(DaysBetween(c.pszA, c.pszB, &n), c.bOk);
        EXPECT_EQ(n, c.nDays);
    }
}

} // namespace
