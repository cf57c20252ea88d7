/*
 * Dates, date-times and durations, case by case: the fixed day numbers through the calendar
 * change, leap years of both calendars, month and year arithmetic that refuses without
 * changing anything, ISO weeks, the 17-digit text form and its readers, and durations.  The
 * oracle test compares the calendar with Python's datetime on every day.
 */
#include "DateTime.h"

#include "VmFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Takes year, month, day but hands them to Pack as day, month, year. The result is not checked
// against the calendar: the tests below build 30 February 1800 and 10 October 1582 with it and
// expect the later calls to refuse them.
CXDate MakeDate(int y, int m, int d)
{
    CXDate date;
    date.Pack(d, m, y);
    return date;
}

// Whatever Set answers is dropped, so an impossible date such as 30 February 2000 can be built
// here and passed on to the function under test.
CXDateTime MakeDateTime(int y, int mo, int d, int h, int mi, int s, int ms)
{
    CXDateTime dt;
    dt.Set(y, mo, d, h, mi, s, ms);
    return dt;
}

std::string Text(const CXDateTime &dt)
{
    // Room for 17 digits and the terminator.
    char sz[18];
    // The second argument counts digits, not buffer size; 10 in place of 17 would stop after the
    // hour.
    dt.ToTextA(sz, 17);
    return sz;
}

TEST(DateTest, DayNumbersThroughTheCalendarChange)
{
    // Day 1 is 1 January 1800, so 31 December 1799 is 0 and earlier days are negative. 4 and 15
    // October 1582 have neighbouring numbers, -79336 and -79335, because the count runs on without
    // a gap. 29 February 1500 exists in the Julian calendar alone.
    struct Case {
        int y, m, d, n;
    } const cases[] = {
        {1800, 1, 1, 1},         {1800, 1, 2, 2},        {1799, 12, 31, 0},
        {9999, 12, 31, 2994988}, {1582, 10, 4, -79336},  {1582, 10, 15, -79335},
        {1583, 1, 1, -79257},    {1500, 2, 29, -109504}, {1, 1, 1, -657072},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.y << "-" << c.m << "-" << c.d);
        // A start value that matches no row, so a call that succeeds without writing its result is
        // noticed.
        int n = 12345;
        ASSERT_TRUE(bDateToDayNumber(c.d, c.m, c.y, &n, TRUE));
        EXPECT_EQ(n, c.n);
        int d = 0, m = 0, y = 0;
        ASSERT_TRUE(bDayNumberToDate(c.n, &d, &m, &y));
        // Folds the date into one number, 1582-10-04 becoming 15821004, so one comparison covers
        // the three parts.
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
    }
    int d = 0, m = 0, y = 0;
    // The way back from a number reaches one day further than the way from a date: 2994989 gives 1
    // January 10000, which bDateToDayNumber refuses as input.
    ASSERT_TRUE(bDayNumberToDate(2994989, &d, &m, &y));
    EXPECT_EQ(y * 10000 + m * 100 + d, 100000101);
    EXPECT_FALSE(bDayNumberToDate(2994990, &d, &m, &y));
    // The ten days that never were.
    for (int day = 5; day <= 14; ++day)
        EXPECT_FALSE(bDateToDayNumber(day, 10, 1582, nullptr, TRUE)) << day;
    // MakeDate stores the dropped day as it is; the checked conversion is what reports it.
    CXDate dropped = MakeDate(1582, 10, 10);
    int n = 0;
    EXPECT_EQ(nDateToDayNumberChecked(dropped, &n), DATE_ERR_INVALID_DATE);
    // The Julian day number and the day number differ by a constant, so taking off the bias from 1
    // January 1800 must leave 1.
    EXPECT_EQ(nJulianDayNumber(MakeDate(1800, 1, 1)) - kDayNumberJulianBias, 1);
}

TEST(DateTest, LeapYearsAndValidity)
{
    // 1900 is a century not divisible by 400 and so a common year, while 1500 falls under the
    // Julian rule, where divisibility by 4 is enough.
    EXPECT_FALSE(bIsLeapYear(1900));
    EXPECT_TRUE(bIsLeapYear(2000));
    EXPECT_TRUE(bIsLeapYear(1500));
    EXPECT_FALSE(bIsLeapYear(1582));
    // A null result pointer is allowed, which turns the conversion into a plain validity check.
    EXPECT_FALSE(bDateToDayNumber(29, 2, 1900, nullptr, TRUE));
    EXPECT_TRUE(bDateToDayNumber(29, 2, 1500, nullptr, TRUE));
    EXPECT_FALSE(bDateToDayNumber(1, 13, 2000, nullptr, TRUE));
    EXPECT_FALSE(bDateToDayNumber(1, 1, 10000, nullptr, TRUE));
    EXPECT_FALSE(bDateToDayNumber(0, 1, 2000, nullptr, FALSE));
    // An invalid date answers 0 here, which is also the number of 31 December 1799, so the result
    // alone cannot tell the two apart.
    EXPECT_EQ(nDayNumberOf(31, 4, 2000), 0);
    // The day is cut to the length of the month, 28 for February 2001. Month 0 has no length to
    // cut to, and 31 stays.
    EXPECT_EQ(nClampDay(31, 2, 2001), 28);
    EXPECT_EQ(nClampDay(31, 0, 2001), 31);
}

TEST(DateTest, WeekdaysAndIsoWeeks)
{
    // 1 January 1800 was a Wednesday, so counting gives Monday 1; an impossible date answers -1.
    EXPECT_EQ(MakeDate(1800, 1, 1).DayOfWeek(), 3);
    EXPECT_EQ(MakeDate(1800, 2, 30).DayOfWeek(), -1);
    // An ISO week belongs to the year that holds its Thursday. Friday 1 January 2010 is therefore
    // in week 53 of 2009, and Monday 29 December 2008 opens week 1 of 2009.
    struct Case {
        int y, m, d, wy, w, wd;
    } const cases[] = {
        {2010, 1, 1, 2009, 53, 5}, {2010, 1, 4, 2010, 1, 1}, {2021, 1, 7, 2021, 1, 4}, {2008, 12, 29, 2009, 1, 1},
    };
    for (const Case &c : cases) {
        int wy = 0, w = 0, wd = 0;
        ASSERT_TRUE(MakeDate(c.y, c.m, c.d).GetWeek(&wy, &w, &wd));
        // The week takes two digits and the weekday one, so the parts cannot overlap: week 53 of
        // 2009, day 5, gives 2009535.
        EXPECT_EQ(wy * 1000 + w * 10 + wd, c.wy * 1000 + c.w * 10 + c.wd) << c.y << "-" << c.m << "-" << c.d;
    }
}

TEST(DateTest, MonthsAndYearsRefuseWithoutChanging)
{
    // Month and year steps cut the day to the target month: 31 March 2001 less 13 months is
    // February 2000, hence the 29th. They refuse to leave the years 1 to 9999, whereas AddDays may
    // still step onto 1 January 10000. Day steps also jump straight between 4 and 15 October 1582.
    struct Case {
        int y, m, d;
        char op; // 'M' add months, 'Y' add years, 'D' add days
        int n;
        int ry, rm, rd; // 0: refused, date unchanged
    } const cases[] = {
        {2001, 1, 31, 'M', 1, 2001, 2, 28},   {2001, 1, 15, 'M', -1, 2000, 12, 15},
        {2000, 2, 29, 'Y', 1, 2001, 2, 28},   {2001, 3, 31, 'M', -13, 2000, 2, 29},
        {2000, 1, 1, 'M', 24, 2002, 1, 1},    {9999, 12, 1, 'M', 1, 0, 0, 0},
        {1, 1, 1, 'M', -1, 0, 0, 0},          {9999, 6, 1, 'Y', 1, 0, 0, 0},
        {2000, 6, 1, 'Y', -2000, 0, 0, 0},    {1582, 10, 4, 'D', 1, 1582, 10, 15},
        {1582, 10, 15, 'D', -1, 1582, 10, 4}, {9999, 12, 31, 'D', 1, 10000, 1, 1},
        {1500, 2, 28, 'D', 1, 1500, 2, 29},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.y << "-" << c.m << "-" << c.d << " " << c.op << c.n);
        CXDate date = MakeDate(c.y, c.m, c.d);
        // An op other than 'M' or 'Y' falls through to AddDays, so a new letter in the table needs
        // its own branch here.
        BOOL bOk = c.op == 'M' ? date.AddMonths(c.n) : c.op == 'Y' ? date.AddYears(c.n) : date.AddDays(c.n);
        if (c.ry == 0) {
            EXPECT_FALSE(bOk);
            // Comparing the packed word shows that a refused call left the whole date alone, not
            // just the part it was to change.
            EXPECT_EQ(date.dwWord(), MakeDate(c.y, c.m, c.d).dwWord());
        } else {
            EXPECT_TRUE(bOk);
            EXPECT_EQ(date.dwWord(), MakeDate(c.ry, c.rm, c.rd).dwWord());
        }
    }
    CXDate date = MakeDate(2001, 1, 31);
    EXPECT_FALSE(date.SetDay(0));
    EXPECT_FALSE(date.SetDay(32));
    EXPECT_FALSE(date.SetMonth(13));
    EXPECT_EQ(date.dwWord(), MakeDate(2001, 1, 31).dwWord());
    // A valid month is not refused because the day is too large for it: 31 January becomes 30
    // April.
    EXPECT_TRUE(date.SetMonth(4));
    EXPECT_EQ(date.nDay(), 30);
    // Adding days to an empty date counts as success and leaves it empty, so callers cannot take
    // TRUE as a sign that there is a date.
    CXDate empty;
    empty.Clear();
    EXPECT_TRUE(empty.AddDays(5));
    EXPECT_TRUE(empty.bIsEmpty());
}

TEST(DateTest, SettersRefuseTheDroppedDaysOf1582)
{
    /* Each change would store a day between 4 and 15 October 1582, which the day number, the
     * weekday and the text reader refuse: refused, the date as it was. */
    struct Case {
        // The month and year rows land on a dropped day by arithmetic: 12 August plus 2 months is
        // 12 October 1582, 9 January 1583 less 3 months is 9 October 1582, and 10 October 1600
        // less 18 years is 10 October 1582.
        int y, m, d;
        char op; // 'd' set day, 'm' set month, 'y' set year, 'M' add months, 'Y' add years
        int n;
    } const refused[] = {
        {1582, 10, 1, 'd', 10}, {1582, 10, 4, 'd', 5},  {1582, 10, 20, 'd', 14}, {1582, 3, 10, 'm', 10},
        {2000, 10, 7, 'y', 1582}, {1582, 8, 12, 'M', 2}, {1583, 1, 9, 'M', -3},  {1600, 10, 10, 'Y', -18},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(::testing::Message() << c.y << "-" << c.m << "-" << c.d << " " << c.op << c.n);
        CXDate date = MakeDate(c.y, c.m, c.d);
        const BOOL bOk = c.op == 'd' ? date.SetDay(c.n) : c.op == 'm' ? date.SetMonth(c.n)
                       : c.op == 'y' ? date.SetYear(c.n) : c.op == 'M' ? date.AddMonths(c.n) : date.AddYears(c.n);
        EXPECT_FALSE(bOk);
        EXPECT_EQ(date.dwWord(), MakeDate(c.y, c.m, c.d).dwWord());
    }
    /* The days around them stay reachable. */
    CXDate date = MakeDate(1582, 10, 1);
    EXPECT_TRUE(date.SetDay(4));
    // Going from 4 to 15 works in one step, since the setter judges the resulting day and not the
    // ones between.
    EXPECT_TRUE(date.SetDay(15));
    EXPECT_EQ(date.dwWord(), MakeDate(1582, 10, 15).dwWord());
    EXPECT_EQ(date.DayOfWeek(), 5);

    /* A SYSTEMTIME on a dropped day changes nothing and answers 0; one whose way from the old
     * date passes through them (year first: 10 October 1582) is set whole. */
    CXDateTime dt = MakeDateTime(2000, 10, 10, 1, 2, 3, 4);
    // Zeroed first, so minute, second and millisecond are 0 and the final comparison can expect
    // exactly 05:00:00.000.
    SYSTEMTIME st{};
    st.wYear = 1582;
    st.wMonth = 10;
    st.wDay = 10;
    st.wHour = 5;
    EXPECT_FALSE(dt.FromSystemTime(st));
    // The time must be unchanged too: hour 5 is valid by itself but may not be stored when the
    // date is refused.
    EXPECT_EQ(nCompareDateTime(dt, MakeDateTime(2000, 10, 10, 1, 2, 3, 4)), 0);
    st.wMonth = 3;
    EXPECT_TRUE(dt.FromSystemTime(st));
    EXPECT_EQ(nCompareDateTime(dt, MakeDateTime(1582, 3, 10, 5, 0, 0, 0)), 0);
}

TEST(DateTimeTest, AddDurationCarriesIntoTheDate)
{
    CXDateTime dt = MakeDateTime(2000, 1, 1, 0, 0, 0, 0);
    // Durations are in milliseconds, so one less than midnight borrows a day, and here the month
    // and year with it.
    EXPECT_TRUE(dt.AddDuration(-1));
    EXPECT_EQ(Text(dt), "19991231235959999");
    EXPECT_TRUE(dt.AddDuration(1));
    // The step before has returned to midnight on 1 January; three days and 5 ms then lead to 4
    // January, 00:00:00.005.
    EXPECT_TRUE(dt.AddDuration(86400000LL * 3 + 5));
    EXPECT_EQ(Text(dt), "20000104000000005");
    CXDateTime last = MakeDateTime(9999, 12, 31, 23, 0, 0, 0);
    EXPECT_TRUE(last.AddDuration(3600000)); // 1 January 10000 is still reachable
    DWORD dwBefore = last.Date().dwWord();
    // One more day would pass 1 January 10000. The refusal must keep both date and time, which is
    // why both are compared below.
    EXPECT_FALSE(last.AddDuration(86400000));
    EXPECT_EQ(last.Date().dwWord(), dwBefore);
    EXPECT_EQ(last.dwMilliseconds(), 0u);
}

TEST(DateTimeTest, TextFormsAndReaders)
{
    CXDateTime dt = MakeDateTime(2004, 3, 5, 7, 8, 9, 10);
    EXPECT_EQ(Text(dt), "20040305070809010");
    char sz[18];
    // Ten digits end after the hour; the terminator follows directly, so the buffer can be used
    // again for shorter forms.
    dt.ToTextA(sz, 10);
    EXPECT_STREQ(sz, "2004030507");
    dt.Date().ToTextA(sz, 6);
    EXPECT_STREQ(sz, "200403");
    dt.TimeToTextA(sz, 9);
    EXPECT_STREQ(sz, "070809010");

    // The length of the text decides what is read. 8 digits give midnight and 10 add the hour, but
    // 13 leave the second half written and fail. Millisecond digits count from the left, so a lone
    // 7 means 700 and 78 means 780. A letter there reads as 0, while one in the minute is an
    // error.
    struct Case {
        const char16_t *pszText;
        int nResult;
        const char *pszWanted; // the full form after reading, when it succeeds
    } const cases[] = {
        {u"20040305070809010", 0, "20040305070809010"},
        {u"2004030507080", DATE_ERR_INVALID_TIME, nullptr},
        {u"2004030507", 0, "20040305070000000"},
        {u"20040305", 0, "20040305000000000"},
        {u"20040230", DATE_ERR_INVALID_DATE, nullptr},
        {u"2004130112", DATE_ERR_INVALID_DATE, nullptr},
        {u"15821010", DATE_ERR_INVALID_DATE, nullptr},
        {u"2004030524", DATE_ERR_INVALID_TIME, nullptr},
        {u"200403051234567", 0, "20040305123456700"},
        {u"2004030512345678", 0, "20040305123456780"},
        {u"20040305123456x", 0, "20040305123456000"},
        {u"2004030512x456", DATE_ERR_INVALID_TIME, nullptr},
        {u"2004", DATE_ERR_INVALID_DATE, nullptr},
    };
    for (const Case &c : cases) {
        // The trace shows the length of the text, not the text itself; several rows share length
        // 8, so the result code helps to tell them apart.
        SCOPED_TRACE(std::u16string(c.pszText).size());
        CXDateTime read;
        read.Clear();
        EXPECT_EQ(read.FromTextCheckedW(c.pszText), c.nResult);
        if (c.pszWanted != nullptr) {
            EXPECT_EQ(Text(read), c.pszWanted);
        }
    }
    CXDateTime plain;
    plain.FromText(u"20040305070809");
    EXPECT_EQ(Text(plain), "20040305070809000");
    // The fifteenth digit is tenths of a second, so 1 becomes 100 ms.
    plain.FromTextA("200403050708091");
    EXPECT_EQ(Text(plain), "20040305070809100");
    CXDateTime t = MakeDateTime(2004, 3, 5, 1, 2, 3, 4);
    // Three characters are refused, seven are accepted with the last one padded to 700 ms. The
    // date part stays as it was throughout.
    EXPECT_FALSE(t.SetTimeFromTextA("123"));
    EXPECT_TRUE(t.SetTimeFromTextA("1234567"));
    EXPECT_EQ(Text(t), "20040305123456700");
    EXPECT_TRUE(t.SetTimeFromTextA(""));
    EXPECT_EQ(Text(t), "20040305000000000");
}

TEST(DateTimeTest, FieldSettersAndSystemTime)
{
    CXDateTime dt = MakeDateTime(2004, 3, 5, 7, 8, 9, 10);
    EXPECT_FALSE(dt.SetHour(24));
    EXPECT_FALSE(dt.SetMinute(60));
    EXPECT_FALSE(dt.SetMillisecond(1000));
    EXPECT_TRUE(dt.SetMinute(59));
    EXPECT_TRUE(dt.SetHour(23));
    // Second 09 and millisecond 010 are still the starting values, so the refused setters left
    // nothing behind.
    EXPECT_EQ(Text(dt), "20040305235909010");
    SYSTEMTIME st;
    // A marker that is no weekday: it must survive, because ToSystemTime does not fill in this
    // field.
    st.wDayOfWeek = 77;
    dt.ToSystemTime(&st);
    EXPECT_EQ(st.wDayOfWeek, 77);
    EXPECT_EQ(st.wYear * 10000 + st.wMonth * 100 + st.wDay, 20040305);
    EXPECT_EQ(st.wHour * 10000 + st.wMinute * 100 + st.wSecond, 235909);
    EXPECT_EQ(st.wMilliseconds, 10);
    CXDateTime back;
    back.Clear();
    // The marker 77 is still in st, so reading back must also ignore the weekday.
    EXPECT_TRUE(back.FromSystemTime(st));
    EXPECT_EQ(nCompareDateTime(back, dt), 0);

    WCHAR wsz[40];
    dt.FormatReadable(wsz, 40);
    // This form does not pad its numbers: second 9 stays one digit, and the milliseconds follow a
    // comma.
    EXPECT_EQ(std::u16string(wsz), u"2004-3-5 23:59:9,10");
    // The comparison goes no further than the text does, so a bare year and month equals a moment
    // within that month.
    EXPECT_EQ(nCompareDateTimeText(dt, u"200403"), 0);
    EXPECT_EQ(nCompareDateTimeText(dt, u"2005"), -1);
    EXPECT_EQ(nCompareDateTimeText(dt, u""), 1);
}

TEST(DateTimeTest, DifferencesAndOrder)
{
    CXDateTime a = MakeDateTime(2000, 3, 1, 0, 0, 0, 0);
    CXDateTime b = MakeDateTime(2000, 2, 28, 12, 0, 0, 0);
    int64_t d = 0;
    EXPECT_EQ(nDateTimeDifference(a, b, &d), 0);
    // From noon on 28 February to midnight on 1 March is a day and a half, because 2000 has a 29
    // February.
    EXPECT_EQ(d, 86400000LL + 43200000LL);
    int nDays = 0;
    EXPECT_TRUE(bDayDifference(a, b, &nDays));
    // The day difference looks at the dates alone: 28 February to 1 March is 2, although less than
    // two full days have passed.
    EXPECT_EQ(nDays, 2);
    CXDateTime bad = MakeDateTime(2000, 2, 30, 0, 0, 0, 0);
    EXPECT_EQ(nDateTimeDifference(a, bad, &d), DATE_ERR_INVALID_DATE);
    EXPECT_EQ(nCompareDateTime(a, b), 1);
    // Time of day ranks first here, so midnight comes before noon even though a is the later date.
    EXPECT_EQ(nCompareTimeThenDate(a, b), -1);
    EXPECT_EQ(nCompareDate(b.Date(), a.Date()), -1);
}

TEST(DurationTest, TextForms)
{
    // The text is the days, then two digits each for hour, minute and second, then the fraction.
    // 3723004 ms is 0 days, 01:02:03 and 4 ms, giving 0010203004.
    struct Case {
        int64_t n;
        const char16_t *pszMs;
        const char16_t *pszHundredths;
    } const cases[] = {
        {86400123, u"1000000123", u"100000012"},
        {-86400123, u"-1000000123", u"-100000011"}, // -12.3 + 0.5 truncates to -11
        {0, u"0000000000", u"000000000"},
        {3723004, u"0010203004", u"001020300"},
        {999, u"0000000999", u"0000000100"},
    };
    for (const Case &c : cases) {
        WCHAR sz[40];
        nDurationToText(c.n, sz, kszDurationFormat, 40);
        EXPECT_EQ(std::u16string(sz), c.pszMs) << c.n;
        nDurationToText(c.n, sz, kszDurationFormatHundredths, 40);
        EXPECT_EQ(std::u16string(sz), c.pszHundredths) << c.n;
        int64_t back = 7;
        EXPECT_EQ(nDurationFromText(&back, c.pszMs), 0);
        if (c.n != 999) {
            EXPECT_EQ(back, c.n);
        }
    }
    int64_t n = 0;
    // Nine digits after the sign are one too few for the millisecond form but enough for
    // hundredths, where the last 1 means 10 ms. The second text starts with a full-width minus,
    // which is accepted as a sign.
    EXPECT_EQ(nDurationFromText(&n, u"-000000001"), DATE_ERR_DURATION_TOO_SHORT);
    EXPECT_EQ(nDurationFromTextHundredths(&n, u"\uFF0D000000001"), 0);
    EXPECT_EQ(n, -10);
    EXPECT_EQ(nDurationFromText(&n, u"+2000000000"), 0);
    EXPECT_EQ(n, 2 * 86400000LL);
    WCHAR sz[4];
    // Room for three characters and the terminator: the text is cut to fit, and the answer is the
    // length written.
    EXPECT_EQ(nDurationToText(86400123, sz, kszDurationFormat, 4), 3);
    EXPECT_EQ(std::u16string(sz), u"100");
    WCHAR *psz = pszDurationToText(-1);
    ASSERT_NE(psz, nullptr);
    EXPECT_EQ(std::u16string(psz), u"-0000000001");
    // The returned text belongs to the caller and is released with free.
    free(psz);
    int64_t m = 5;
    EXPECT_TRUE(AddToDuration(&m, -7));
    EXPECT_EQ(m, -2);
}

TEST(DigitsTest, ShortRunsAndPadding)
{
    // Reads up to three digits from offset 6, where just the 7 is left. TRUE treats the lacking
    // digits as zeros on the right, giving 700; FALSE rejects the short run with 0. An offset at
    // the end of the text gives 0 even with TRUE.
    EXPECT_EQ(nAnsiDigitsToInt("1234567", 6, 3, TRUE), 700);
    EXPECT_EQ(nAnsiDigitsToInt("1234567", 6, 3, FALSE), 0);
    EXPECT_EQ(nAnsiDigitsToInt("1234567", 7, 3, TRUE), 0);
    EXPECT_EQ(nWideDigitsToInt(u"12345678", 6, 3, TRUE), 780);
    char sz[8] = "xxxxxxx";
    // Writes 7 three digits wide from offset 1 and ends the string at offset 4, so the x in front
    // survives.
    WriteZeroPaddedA(sz, 1, 3, 7, 4);
    EXPECT_STREQ(sz, "x007");
    // Five digits would be 00007, but the string ends at offset 3, which leaves 000.
    WriteZeroPaddedA(sz, 0, 5, 7, 3);
    EXPECT_STREQ(sz, "000");
    SYSTEMTIME st;
    SystemTimeFromTimeText(u"1234567", &st);
    EXPECT_EQ(st.wHour * 10000 + st.wMinute * 100 + st.wSecond, 123456);
    EXPECT_EQ(st.wMilliseconds, 700);
    SystemTimeFromDateText(u"20040305", &st);
    EXPECT_EQ(st.wYear * 10000 + st.wMonth * 100 + st.wDay, 20040305);
    // The structure still held hour 12 from the time text, so the date reader must have reset it.
    EXPECT_EQ(st.wHour, 0);
}

// Adds nothing to VmFixture; it just gives the tests on shared strings a suite of their own.
class DateTimeStringTest : public VmFixture {};

TEST_F(DateTimeStringTest, SharedStringAndBufferForms)
{
    CXDateTime dt = MakeDateTime(2004, 3, 5, 7, 8, 9, 10);
    CXSharedString text;
    ASSERT_EQ(dt.ToSharedString(text), 0);
    EXPECT_EQ(std::u16string(text.pszText()), u"20040305070809010");
    CXSharedString wide, narrow;
    ASSERT_EQ(dt.ToBuffer(wide, DATE_BUFFER_UTF16), 0);
    ASSERT_EQ(dt.ToBuffer(narrow, 0), 0);
    // Lengths are in bytes and leave out the terminator: 17 digits take 34 bytes as UTF-16 and 17
    // as narrow text.
    EXPECT_EQ(wide.cbLength(), 34u);
    EXPECT_EQ(narrow.cbLength(), 17u);
    CXDateTime back;
    back.Clear();
    // The flag must be the one the buffer was written with; it is passed again on reading.
    EXPECT_EQ(back.FromBufferChecked(wide, DATE_BUFFER_UTF16), 0);
    EXPECT_EQ(nCompareDateTime(back, dt), 0);
    back.Clear();
    back.FromBuffer(narrow, 0);
    EXPECT_EQ(nCompareDateTime(back, dt), 0);
    WCHAR *psz = dt.ToNewText();
    ASSERT_NE(psz, nullptr);
    EXPECT_EQ(std::u16string(psz), u"20040305070809010");
    free(psz);

    CXSharedString duration;
    ASSERT_EQ(nDurationToBuffer(86400123, duration, 0), 0);
    int64_t n = 0;
    EXPECT_EQ(nDurationFromBuffer(&n, duration, 0), 0);
    EXPECT_EQ(n, 86400123);
    // Reuses the string that held the buffer form, so the new text must replace the old content
    // completely.
    ASSERT_EQ(nDurationToSharedStringHundredths(86400123, duration), 0);
    EXPECT_EQ(std::u16string(duration.pszText()), u"100000012");
}

} // namespace
