/*
 * Mail header dates against Python's email.utils and zoneinfo: 5000 generated header dates read
 * to the instants parsedate_to_datetime gives; 5000 instants turned to local time and written
 * with their zone in three zones, which Python reads back to the same instants; and local
 * times around daylight-saving changes as zoneinfo gives them.
 */
#include "Rfc822Date.h"

#include "PythonOracle.h"

#include "ZoneTesting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Prints one whole number of seconds for each input line, in input order, so the tests can match
// answers to their texts by index.
const char kParseScript[] = R"PY(
import sys
from email.utils import parsedate_to_datetime
for line in open(sys.argv[1]).read().splitlines():
    print(int(parsedate_to_datetime(line).timestamp()))
)PY";

// Takes whole days since 1 January 1970 and adds the milliseconds of the day, cut to seconds.
// Dates before 1970 come out negative: 31 Dec 1969 23:00:00 is -1 * 86400 + 82800 = -3600. The day
// count is held in 64 bits because the generated years run to 2069, past what 32-bit signed
// seconds can hold.
int64_t EpochSeconds(const CXDateTime &dt)
{
    const CXDate &d = dt.Date();
    int64_t nDays = nDayNumberOf(d.nDay(), d.nMonth(), d.nYear()) - nDayNumberOf(1, 1, 1970);
    return nDays * 86400 + dt.dwMilliseconds() / 1000;
}

// The inverse of EpochSeconds for whole seconds: it starts at the epoch and adds the time as
// milliseconds. The result is in UTC until a caller converts it.
CXDateTime FromEpoch(int64_t t)
{
    CXDateTime dt;
    dt.Set(1970, 1, 1, 0, 0, 0, 0);
    dt.AddDuration(t * 1000);
    return dt;
}

std::vector<std::string> Lines(const std::string &s)
{
    std::vector<std::string> lines;
    std::istringstream in(s);
    std::string line;
    // A final newline adds no empty entry, so the count equals the number of lines printed, which
    // the size checks in the tests rely on.
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

TEST(Rfc822DateOracle, GeneratedHeaderDatesReadAsPythonReadsThem)
{
    static const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const char *const kNamed[] = {"UT", "GMT", "EST", "EDT", "CST", "CDT", "MST", "MDT", "PST", "PDT"};
    // A fixed seed lets a failing text come up again on the next run.
    std::mt19937 rng(822);
    std::vector<std::string> texts;
    std::string input;
    for (int i = 0; i < 5000; ++i) {
        // Years run from 1950 to 2069, and the day is drawn within the length of its month, so
        // each generated date exists, 29 February included.
        int nYear = 1950 + static_cast<int>(rng() % 120), nMonth = 1 + static_cast<int>(rng() % 12);
        int nDay = 1 + static_cast<int>(rng() % nDaysInMonth(nMonth, nYear));
        CXDate date;
        date.Pack(nDay, nMonth, nYear);
        char szZone[16];
        if (rng() % 3 == 0) {
            std::snprintf(szZone, sizeof szZone, "%s", kNamed[rng() % 10]);
        } else {
            // Offsets run from -12:00 to +12:00 in half hours. The sign is written apart from the
            // digits because -1 / 2 is 0 and would lose it: -1 gives "-0030" and -11 gives
            // "-0530". Zero is written "+0000", since Python reads "-0000" as a date without a
            // zone, whose timestamp would depend on the machine's own zone.
            int nHalfHours = static_cast<int>(rng() % 49) - 24;
            int nAbs = nHalfHours < 0 ? -nHalfHours : nHalfHours;
            std::snprintf(szZone, sizeof szZone, "%c%02d%02d", nHalfHours < 0 ? '-' : '+', nAbs / 2, nAbs % 2 * 30);
        }
        char sz[64];
        // About half the texts carry a day name. It is worked out from the date, with index 0 as
        // Sunday, so name and date agree.
        std::string dayName = rng() % 2 ? std::string() : std::string(kDays[date.DayOfWeek()]) + ", ";
        std::snprintf(sz, sizeof sz, "%s%02d %s %04d %02d:%02d:%02d %s", dayName.c_str(), nDay, kMonths[nMonth - 1],
                      nYear, static_cast<int>(rng() % 24),
                      static_cast<int>(rng() % 60), static_cast<int>(rng() % 60), szZone);
        texts.push_back(sz);
        input += texts.back() + "\n";
    }
    std::string output;
    ASSERT_TRUE(kptest::RunPython(kParseScript, input, output));
    std::vector<std::string> lines = Lines(output);
    // This has to stop the test on a mismatch, because the loop below indexes both lists with the
    // same i.
    ASSERT_EQ(lines.size(), texts.size());
    int nBad = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        CXDateTime dt;
        ASSERT_TRUE(ParseRfc822Date(texts[i].c_str(), dt, FALSE)) << texts[i];
        // Each mismatch raises nBad, but only the first five are printed; the check after the loop
        // still fails for the full count.
        if (EpochSeconds(dt) != std::stoll(lines[i]) && ++nBad <= 5)
            ADD_FAILURE() << texts[i] << ": " << EpochSeconds(dt) << " against " << lines[i];
    }
    EXPECT_EQ(nBad, 0);
}

TEST(Rfc822DateOracle, ZonedTextsReadBackToTheirInstants)
{
    // POSIX zone strings count hours west of Greenwich as positive, so "<-0530>5:30" is behind UTC
    // and "CET-1CEST" is ahead of it. The last one changes on the last Sundays of March and
    // October, the latter at 03:00 summer time.
    const char *const kZones[] = {"UTC0", "<-0530>5:30", "CET-1CEST,M3.5.0,M10.5.0/3"};
    std::mt19937 rng(5322);
    for (const char *pszZone : kZones) {
        messtest::ZonePin pin(pszZone);
        std::vector<int64_t> instants;
        std::string input;
        // Gives 1667 instants for each zone, 5001 in all. Skipped draws are replaced, so the count
        // does not depend on how many fall in the excluded hours.
        while (instants.size() < 5000 / 3 + 1) {
            int64_t t = 946684800 + static_cast<int64_t>(rng() % 946684800u); /* 2000-2030 */
            CXDateTime local = FromEpoch(t);
            /* The hour a clock turned back repeats: its local times name two instants. */
            if (local.Date().nMonth() == 10 && local.Date().nDay() >= 24 && local.dwMilliseconds() < 2 * 3600000u)
                continue;
            UtcToLocalDateTime(local);
            CXAnsiBuffer text;
            // The formatter gets only the local fields and must find the offset from them, which
            // is why a repeated hour could not be read back reliably.
            FormatRfc822Date(&local, text, TRUE);
            instants.push_back(t);
            input += std::string(text.Text()) + "\n";
        }
        std::string output;
        ASSERT_TRUE(kptest::RunPython(kParseScript, input, output));
        std::vector<std::string> lines = Lines(output), texts = Lines(input);
        ASSERT_EQ(lines.size(), instants.size());
        int nBad = 0;
        for (size_t i = 0; i < instants.size(); ++i) {
            if (std::stoll(lines[i]) != instants[i] && ++nBad <= 5)
                ADD_FAILURE() << pszZone << ": " << texts[i] << " read as " << lines[i] << ", was " << instants[i];
        }
        EXPECT_EQ(nBad, 0) << pszZone;
    }
}

TEST(Rfc822DateOracle, LocalTimesAroundDaylightChangesMatchZoneinfo)
{
    struct Zone {
        const char *pszPosix, *pszName;
    };
    // Each POSIX rule applies one pair of change dates to all years, while zoneinfo knows the
    // history. The years tested therefore have to follow 2007, when the United States took up the
    // March and November dates.
    const Zone zones[] = {{"CET-1CEST,M3.5.0,M10.5.0/3", "Europe/Paris"}, {"EST5EDT,M3.2.0,M11.1.0", "America/New_York"}};
    for (const Zone &z : zones) {
        messtest::ZonePin pin(z.pszPosix);
        std::vector<int64_t> instants;
        // The zone name takes the first input line and has no answer of its own, so the output is
        // compared with the instants alone.
        std::string input = std::string(z.pszName) + "\n";
        /* Every 30 minutes across the weeks that hold the changes (the last Sundays of March
         * and October, the second Sunday of March and the first of November), 2008 to 2030. */
        const int kWeeks[][2] = {{3, 8}, {3, 25}, {10, 25}, {11, 1}};
        // Steps of three years give eight years, 2008 to 2029. With four weeks of seven days and
        // 48 half hours a day, that is 10752 instants for each zone.
        for (int nYear = 2008; nYear <= 2030; nYear += 3) {
            for (const auto &week : kWeeks) {
                // Seven days in a row always hold one Sunday: 8 to 14 March holds the second, 25
                // to 31 March the last, and 1 to 7 November the first.
                for (int nDay = week[1]; nDay < week[1] + 7; ++nDay) {
                    int64_t t0 = (nDayNumberOf(nDay, week[0], nYear) - nDayNumberOf(1, 1, 1970)) * int64_t(86400);
                    for (int64_t t = t0; t < t0 + 86400; t += 1800) {
                        instants.push_back(t);
                        input += std::to_string(t) + "\n";
                    }
                }
            }
        }
        std::string output;
        ASSERT_TRUE(kptest::RunPython(messtest::kLocalTimeScript, input, output));
        std::vector<std::string> lines = Lines(output);
        ASSERT_EQ(lines.size(), instants.size());
        int nBad = 0;
        for (size_t i = 0; i < instants.size(); ++i) {
            CXDateTime dt = FromEpoch(instants[i]);
            UtcToLocalDateTime(dt);
            char sz[18];
            // Fourteen digits stop at the seconds, leaving out the milliseconds.
            dt.ToTextA(sz, 14);
            if (lines[i] != sz && ++nBad <= 5)
                ADD_FAILURE() << z.pszName << " at " << instants[i] << ": " << sz << " against " << lines[i];
        }
        EXPECT_EQ(nBad, 0) << z.pszName;
    }
}

} // namespace
