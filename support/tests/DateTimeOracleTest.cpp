/*
 * The calendar against outside oracles.
 *
 * From 15 October 1582 on, Python's datetime (the proleptic Gregorian calendar) gives every
 * day's ordinal, weekday, ISO week and day of the year, and adds days, months and years.
 * Before the change the oracle is a Python model of the Julian calendar that walks day by day
 * from 1 January of year 1 (Julian day 1721424) with the Julian month lengths: a different
 * computation from the library's closed formulas, so a slip in either shows.
 */
#include "DateTime.h"

#include "PythonOracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using kptest::kPython;
using kptest::RunPython;

unsigned U16(const std::string &s, size_t i)
{
    return static_cast<uint8_t>(s[i]) | static_cast<uint8_t>(s[i + 1]) << 8;
}

unsigned U8(const std::string &s, size_t i)
{
    return static_cast<uint8_t>(s[i]);
}

/* Stops a loop over millions of days from flooding the log. */
bool Report(int &cFailures)
{
    return ++cFailures <= 10;
}

TEST(DateTimeOracle, EveryGregorianDayAgreesWithPython)
{
    // The day number of the first day, then one record per day: year, month, day, ISO year,
    // ISO week, ISO weekday, weekday (Sunday 0), day of the year.
    std::string data;
    ASSERT_TRUE(RunPython("import sys, struct, datetime\n"
                          "out = sys.stdout.buffer\n"
                          "d = datetime.date(1582, 10, 15)\n"
                          "end = datetime.date(9999, 12, 31)\n"
                          "out.write(struct.pack('<i', d.toordinal() - datetime.date(1800, 1, 1).toordinal() + 1))\n"
                          "one = datetime.timedelta(days=1)\n"
                          "rows = []\n"
                          "while True:\n"
                          "    iy, iw, iwd = d.isocalendar()\n"
                          "    rows.append(struct.pack('<HBBHBBBH', d.year, d.month, d.day, iy, iw, iwd,"
                          " (d.weekday() + 1) % 7, d.timetuple().tm_yday))\n"
                          "    if d == end: break\n"
                          "    d += one\n"
                          "out.write(b''.join(rows))\n",
                          "", data));
    ASSERT_GE(data.size(), 4u);
    int nFirst = static_cast<int>(U16(data, 0) | U16(data, 2) << 16);
    EXPECT_EQ(nFirst, -79335);
    const size_t kRecord = 11;
    size_t cDays = (data.size() - 4) / kRecord;
    ASSERT_EQ(nFirst + static_cast<int>(cDays) - 1, kDayNumberLast);
    int cFailures = 0;
    for (size_t i = 0; i < cDays; ++i) {
        size_t o = 4 + i * kRecord;
        int y = U16(data, o), m = U8(data, o + 2), d = U8(data, o + 3);
        int n = nFirst + static_cast<int>(i);
        int nMine = 0, dd = 0, mm = 0, yy = 0;
        if ((!bDateToDayNumber(d, m, y, &nMine, TRUE) || nMine != n) && Report(cFailures))
            ADD_FAILURE() << "day number of " << y << "-" << m << "-" << d << ": " << nMine << ", Python " << n;
        if ((!bDayNumberToDate(n, &dd, &mm, &yy) || yy != y || mm != m || dd != d) && Report(cFailures))
            ADD_FAILURE() << "date of day " << n << ": " << yy << "-" << mm << "-" << dd;
        CXDate date;
        date.Pack(d, m, y);
        if (date.DayOfWeek() != static_cast<int>(U8(data, o + 8)) && Report(cFailures))
            ADD_FAILURE() << "weekday of " << y << "-" << m << "-" << d;
        if (y == 1582)
            continue; // ISO weeks and days of the year count the days that 1582 dropped
        int wy = 0, w = 0, wd = 0;
        date.GetWeek(&wy, &w, &wd);
        if ((wy != static_cast<int>(U16(data, o + 4)) || w != static_cast<int>(U8(data, o + 6)) ||
             wd != static_cast<int>(U8(data, o + 7))) &&
            Report(cFailures))
            ADD_FAILURE() << "ISO week of " << y << "-" << m << "-" << d << ": " << wy << "-W" << w << "-" << wd;
        if (nDayOfYear(date) != static_cast<int>(U16(data, o + 9)) && Report(cFailures))
            ADD_FAILURE() << "day of the year of " << y << "-" << m << "-" << d;
    }
    EXPECT_EQ(cFailures, 0);
}

TEST(DateTimeOracle, EveryJulianDayAgreesWithAWalkingModel)
{
    // One record per day from 1 January 1 to 4 October 1582: year, month, day, the day number
    // (Julian day - 2378496) and the weekday (Julian day + 1) mod 7.
    std::string data;
    ASSERT_TRUE(RunPython("import sys, struct\n"
                          "out = sys.stdout.buffer\n"
                          "jd, y, m, d = 1721424, 1, 1, 1\n"
                          "rows = []\n"
                          "while True:\n"
                          "    rows.append(struct.pack('<HBBiB', y, m, d, jd - 2378496, (jd + 1) % 7))\n"
                          "    if (y, m, d) == (1582, 10, 4): break\n"
                          "    length = [31, 29 if y % 4 == 0 else 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][m - 1]\n"
                          "    jd += 1\n"
                          "    d += 1\n"
                          "    if d > length: d, m = 1, m + 1\n"
                          "    if m > 12: m, y = 1, y + 1\n"
                          "out.write(b''.join(rows))\n",
                          "", data));
    const size_t kRecord = 9;
    size_t cDays = data.size() / kRecord;
    ASSERT_GT(cDays, 570000u);
    int cFailures = 0;
    for (size_t i = 0; i < cDays; ++i) {
        size_t o = i * kRecord;
        int y = U16(data, o), m = U8(data, o + 2), d = U8(data, o + 3);
        int n = static_cast<int>(U16(data, o + 4) | U16(data, o + 6) << 16);
        int nMine = 0, dd = 0, mm = 0, yy = 0;
        if ((!bDateToDayNumber(d, m, y, &nMine, TRUE) || nMine != n) && Report(cFailures))
            ADD_FAILURE() << "day number of " << y << "-" << m << "-" << d << ": " << nMine << ", model " << n;
        if ((!bDayNumberToDate(n, &dd, &mm, &yy) || yy != y || mm != m || dd != d) && Report(cFailures))
            ADD_FAILURE() << "date of day " << n << ": " << yy << "-" << mm << "-" << dd;
        CXDate date;
        date.Pack(d, m, y);
        if (date.DayOfWeek() != static_cast<int>(U8(data, o + 8)) && Report(cFailures))
            ADD_FAILURE() << "weekday of " << y << "-" << m << "-" << d;
    }
    EXPECT_EQ(cFailures, 0);
}

/* Random dates moved by days, months and years, and differences, against Python (adding
 * months and years clamps the day to the new month's length, as the library does). */
TEST(DateTimeOracle, ArithmeticAgreesWithPython)
{
    std::mt19937 rng(2153);
    std::string input;
    struct Op {
        int y, m, d, nDays, nMonths, nYears, y2, m2, d2;
    };
    std::vector<Op> ops;
    for (int i = 0; i < 20000; ++i) {
        Op op;
        op.y = 1583 + static_cast<int>(rng() % 8417);
        op.m = 1 + static_cast<int>(rng() % 12);
        op.d = 1 + static_cast<int>(rng() % nDaysInMonth(op.m, op.y));
        op.nDays = static_cast<int>(rng() % 200001) - 100000;
        op.nMonths = static_cast<int>(rng() % 2001) - 1000;
        op.nYears = static_cast<int>(rng() % 201) - 100;
        op.y2 = 1583 + static_cast<int>(rng() % 8417);
        op.m2 = 1 + static_cast<int>(rng() % 12);
        op.d2 = 1 + static_cast<int>(rng() % nDaysInMonth(op.m2, op.y2));
        ops.push_back(op);
        char line[128];
        snprintf(line, sizeof line, "%d %d %d %d %d %d %d %d %d\n", op.y, op.m, op.d, op.nDays, op.nMonths,
                 op.nYears, op.y2, op.m2, op.d2);
        input += line;
    }
    // Per line: the date moved by days, by months, by years (or "x" when it leaves 1583-9999),
    // and the difference in days to the second date.
    std::string output;
    ASSERT_TRUE(RunPython("import sys, datetime, calendar\n"
                          "def fmt(y, m, d):\n"
                          "    return '%d-%d-%d' % (y, m, d) if 1583 <= y <= 9999 else 'x'\n"
                          "def months(y, m, d, n):\n"
                          "    t = y * 12 + (m - 1) + n\n"
                          "    y2, m2 = divmod(t, 12)\n"
                          "    if not 1583 <= y2 <= 9999: return 'x'\n"
                          "    return fmt(y2, m2 + 1, min(d, calendar.monthrange(y2, m2 + 1)[1]))\n"
                          "for line in open(sys.argv[1]):\n"
                          "    y, m, d, nd, nm, ny, y2, m2, d2 = map(int, line.split())\n"
                          "    a = datetime.date(y, m, d)\n"
                          "    try:\n"
                          "        b = a + datetime.timedelta(days=nd)\n"
                          "        s1 = fmt(b.year, b.month, b.day)\n"
                          "    except OverflowError:\n"
                          "        s1 = 'x'\n"
                          "    print(s1, months(y, m, d, nm), months(y, m, d, ny * 12),"
                          " (a - datetime.date(y2, m2, d2)).days)\n",
                          input, output));
    std::istringstream lines(output);
    int cFailures = 0;
    for (const Op &op : ops) {
        std::string sDays, sMonths, sYears;
        int nDiff = 0;
        ASSERT_TRUE(static_cast<bool>(lines >> sDays >> sMonths >> sYears >> nDiff));
        auto show = [](const CXDate &date, BOOL bOk) {
            if (!bOk || date.nYear() < 1583 || date.nYear() > 9999)
                return std::string("x");
            return std::to_string(date.nYear()) + "-" + std::to_string(date.nMonth()) + "-" +
                   std::to_string(date.nDay());
        };
        CXDate a;
        a.Pack(op.d, op.m, op.y);
        CXDate byDays = a, byMonths = a, byYears = a;
        BOOL b1 = byDays.AddDays(op.nDays);
        BOOL b2 = byMonths.AddMonths(op.nMonths);
        BOOL b3 = byYears.AddYears(op.nYears);
        CXDateTime x, y;
        x.Set(op.y, op.m, op.d, 0, 0, 0, 0);
        y.Set(op.y2, op.m2, op.d2, 0, 0, 0, 0);
        int nMine = 0;
        bDayDifference(x, y, &nMine);
        bool fSame = show(byDays, b1) == sDays && show(byMonths, b2) == sMonths && show(byYears, b3) == sYears &&
                     nMine == nDiff;
        if (!fSame && Report(cFailures))
            ADD_FAILURE() << op.y << "-" << op.m << "-" << op.d << " +" << op.nDays << "d/" << op.nMonths << "m/"
                          << op.nYears << "y: " << show(byDays, b1) << " " << show(byMonths, b2) << " "
                          << show(byYears, b3) << " " << nMine << "; Python " << sDays << " " << sMonths << " "
                          << sYears << " " << nDiff;
    }
    EXPECT_EQ(cFailures, 0);
}

/* The setters against a Python model of which days exist: a day of the Julian calendar whose
 * Julian day number falls before 15 October 1582 (2299161), or a day of Python's Gregorian
 * calendar from that number on.  Random dates, half of them in 1582, get one change each (a day,
 * month or year set, months or years added, or all three fields from a SYSTEMTIME); the model
 * applies the same clamping to the month's length (its longest existing day) and refuses a value
 * out of range or a result that does not exist.  The library must give the model's date, leave
 * the date as it was where the model refuses, and every date it stores must be one that its own
 * readers take: the weekday, the day number, adding no days, the difference of two date-times
 * and the validating text reader. */
TEST(DateTimeOracle, SettersStoreOnlyDaysThatExist)
{
    std::mt19937 rng(1582);
    struct Case {
        int y, m, d, nOp, a, b, c;
    };
    const char *const kOps = "DMYmyS"; // SetDay, SetMonth, SetYear, AddMonths, AddYears, FromSystemTime
    std::vector<Case> cases;
    std::string input;
    auto pick = [&rng](int nLow, int nHigh) { return nLow + static_cast<int>(rng() % unsigned(nHigh - nLow + 1)); };
    for (int i = 0; i < 60000; ++i) {
        Case k{};
        k.y = rng() % 2 ? 1582 : pick(1, 3000);
        k.m = rng() % 3 ? 10 : pick(1, 12);
        do
            k.d = pick(1, nDaysInMonth(k.m, k.y));
        while (k.y == 1582 && k.m == 10 && k.d > 4 && k.d < 15);
        k.nOp = pick(0, 5);
        switch (kOps[k.nOp]) {
        case 'D': k.a = pick(0, 32); break;
        case 'M': k.a = pick(0, 13); break;
        case 'Y': k.a = rng() % 2 ? 1582 : pick(0, 10000); break;
        case 'm': k.a = pick(-40, 40); break;
        case 'y': k.a = rng() % 2 ? 1582 - k.y : pick(-3000, 3000); break;
        default:
            k.a = rng() % 2 ? 1582 : pick(0, 3000);
            k.b = rng() % 2 ? 10 : pick(0, 13);
            k.c = pick(0, 32);
            break;
        }
        cases.push_back(k);
        input += std::to_string(k.y) + " " + std::to_string(k.m) + " " + std::to_string(k.d) + " " + kOps[k.nOp] +
                 " " + std::to_string(k.a) + " " + std::to_string(k.b) + " " + std::to_string(k.c) + "\n";
    }
    // Per line: the date after the change, or "x" when the model refuses it.
    std::string output;
    ASSERT_TRUE(RunPython("import sys, datetime\n"
                          "CHANGE = 2299161\n"
                          "def julian_jdn(y, m, d):\n"
                          "    a = (14 - m) // 12; yy = y + 4800 - a; mm = m + 12 * a - 3\n"
                          "    return d + (153 * mm + 2) // 5 + 365 * yy + yy // 4 - 32083\n"
                          "def julian_length(y, m):\n"
                          "    return [31, 29 if y % 4 == 0 else 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][m - 1]\n"
                          "def exists(y, m, d):\n"
                          "    if not (1 <= y <= 9999 and 1 <= m <= 12 and d >= 1): return False\n"
                          "    if d <= julian_length(y, m) and julian_jdn(y, m, d) < CHANGE: return True\n"
                          "    try:\n"
                          "        return datetime.date(y, m, d).toordinal() + 1721425 >= CHANGE\n"
                          "    except ValueError:\n"
                          "        return False\n"
                          "def length(y, m):\n"
                          "    return max(d for d in range(1, 32) if exists(y, m, d))\n"
                          "def clamp(y, m, d):\n"
                          "    return min(d, length(y, m))\n"
                          "def change(y, m, d, op, a, b, c):\n"
                          "    if op == 'D':\n"
                          "        if not 1 <= a <= 31: return None\n"
                          "        d = clamp(y, m, a)\n"
                          "    elif op == 'M':\n"
                          "        if not 1 <= a <= 12: return None\n"
                          "        m = a; d = clamp(y, m, d)\n"
                          "    elif op == 'Y':\n"
                          "        if not 1 <= a <= 9999: return None\n"
                          "        y = a; d = clamp(y, m, d)\n"
                          "    elif op == 'm':\n"
                          "        y, m = divmod(y * 12 + m - 1 + a, 12); m += 1\n"
                          "        if not 1 <= y <= 9999: return None\n"
                          "        d = clamp(y, m, d)\n"
                          "    elif op == 'y':\n"
                          "        if not (-9998 <= a <= 9998 and 1 <= y + a <= 9999): return None\n"
                          "        y += a; d = clamp(y, m, d)\n"
                          "    else:\n"
                          "        if 1 <= a <= 9999: y = a; d = clamp(y, m, d)\n"
                          "        if 1 <= b <= 12: m = b; d = clamp(y, m, d)\n"
                          "        if 1 <= c <= 31: d = clamp(y, m, c)\n"
                          "    return (y, m, d) if exists(y, m, d) else None\n"
                          "for line in open(sys.argv[1]):\n"
                          "    f = line.split()\n"
                          "    r = change(int(f[0]), int(f[1]), int(f[2]), f[3], int(f[4]), int(f[5]), int(f[6]))\n"
                          "    print('x' if r is None else '%d-%d-%d' % r)\n",
                          input, output));
    std::istringstream lines(output);
    int cFailures = 0, cRefused = 0;
    for (const Case &k : cases) {
        std::string sExpected;
        ASSERT_TRUE(static_cast<bool>(lines >> sExpected));
        CXDateTime dt;
        dt.Set(k.y, k.m, k.d, 1, 2, 3, 4);
        const CXDateTime before = dt;
        BOOL bOk = FALSE;
        switch (kOps[k.nOp]) {
        case 'D': bOk = dt.Date().SetDay(k.a); break;
        case 'M': bOk = dt.Date().SetMonth(k.a); break;
        case 'Y': bOk = dt.Date().SetYear(k.a); break;
        case 'm': bOk = dt.Date().AddMonths(k.a); break;
        case 'y': bOk = dt.Date().AddYears(k.a); break;
        default: {
            SYSTEMTIME st{};
            st.wYear = WORD(k.a);
            st.wMonth = WORD(k.b);
            st.wDay = WORD(k.c);
            st.wHour = 5;
            bOk = dt.FromSystemTime(st);
            break;
        }
        }
        const CXDate &date = dt.Date();
        const std::string sMine = bOk ? std::to_string(date.nYear()) + "-" + std::to_string(date.nMonth()) + "-" +
                                            std::to_string(date.nDay())
                                      : "x";
        std::ostringstream what;
        what << k.y << "-" << k.m << "-" << k.d << " " << kOps[k.nOp] << " " << k.a << " " << k.b << " " << k.c;
        if (sMine != sExpected && Report(cFailures))
            ADD_FAILURE() << what.str() << ": " << sMine << ", model " << sExpected;
        if (!bOk) {
            ++cRefused;
            if (nCompareDateTime(dt, before) != 0 && Report(cFailures))
                ADD_FAILURE() << what.str() << ": refused but changed";
            continue;
        }
        int nNumber = 0;
        int64_t nDuration = 0;
        CXDate moved = date;
        char sz[9];
        date.ToTextA(sz, 8);
        CXDate reread;
        reread.Clear();
        const bool bReadable = date.DayOfWeek() >= 0 && nDateToDayNumberChecked(date, &nNumber) == 0 &&
                               moved.AddDays(0) && nCompareDate(moved, date) == 0 &&
                               nDateTimeDifference(dt, before, &nDuration) == 0 && reread.FromTextCheckedA(sz) &&
                               nCompareDate(reread, date) == 0;
        if (!bReadable && Report(cFailures))
            ADD_FAILURE() << what.str() << ": stored " << sMine << ", which the library's readers refuse";
    }
    EXPECT_EQ(cFailures, 0);
    /* Both sides of the question were asked many times. */
    EXPECT_GT(cRefused, 5000);
    EXPECT_LT(cRefused, 50000);
}

} // namespace
