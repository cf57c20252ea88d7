/*
 * The date conversions of the item families against Python's zoneinfo: instants every half
 * hour across the weeks of the daylight-saving changes, read as local texts and date-times, and
 * local texts written back to the instants they name (the repeated hour of autumn left out: its
 * local times name two instants).  Which date texts the writers take at all, and the instant
 * each names, against Python's datetime.
 */
#include "MessItemHelpers.h"

#include "PythonOracle.h"

#include "ZoneTesting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

FILETIME FileTimeOf(int64_t t)
{
    uint64_t n = static_cast<uint64_t>(t + 11644473600LL) * 10000000ULL;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(n);
    ft.dwHighDateTime = static_cast<DWORD>(n >> 32);
    return ft;
}

int64_t SecondsOf(const FILETIME &ft)
{
    uint64_t n = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return static_cast<int64_t>(n / 10000000ULL) - 11644473600LL;
}

std::vector<std::string> Lines(const std::string &s)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        size_t j = s.find('\n', i);
        if (j == std::string::npos)
            j = s.size();
        out.push_back(s.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

std::u16string Wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

} // namespace

TEST(FamilyDatesOracle, LocalTextsAroundDaylightChangesMatchZoneinfo)
{
    struct Zone {
        const char *pszPosix, *pszName;
    };
    const Zone zones[] = {{"CET-1CEST,M3.5.0,M10.5.0/3", "Europe/Paris"}, {"EST5EDT,M3.2.0,M11.1.0", "America/New_York"}};
    for (const Zone &z : zones) {
        messtest::ZonePin pin(z.pszPosix);
        std::vector<int64_t> instants;
        std::string input = std::string(z.pszName) + "\n";
        const int kWeeks[][2] = {{3, 8}, {3, 25}, {10, 25}, {11, 1}};
        for (int nYear = 2009; nYear <= 2030; nYear += 4)
            for (const auto &week : kWeeks)
                for (int nDay = week[1]; nDay < week[1] + 7; ++nDay) {
                    int64_t t0 = (nDayNumberOf(nDay, week[0], nYear) - nDayNumberOf(1, 1, 1970)) * int64_t(86400);
                    for (int64_t t = t0; t < t0 + 86400; t += 1800) {
                        instants.push_back(t);
                        input += std::to_string(t) + "\n";
                    }
                }
        std::string output;
        ASSERT_TRUE(kptest::RunPython(messtest::kLocalTimeScript, input, output));
        std::vector<std::string> lines = Lines(output);
        ASSERT_EQ(lines.size(), instants.size());
        int nBad = 0;
        for (size_t i = 0; i < instants.size(); ++i) {
            FILETIME ft = FileTimeOf(instants[i]);
            CXWideBuffer text;
            ASSERT_EQ(FileTimeToLocalText(ft, text), 1);
            CXDateTime local;
            ASSERT_EQ(FileTimeToLocalDateTime(ft, local), 1);
            char sz[18];
            local.ToTextA(sz, 14);
            bool bSame = std::u16string(text.Text()) == Wide(lines[i]) && lines[i] == sz;
            /* Back from local time: every local time that names one instant. */
            bool bRepeated = i + 2 < lines.size() && (lines[i + 2] == lines[i] || (i >= 2 && lines[i - 2] == lines[i]));
            if (!bRepeated) {
                FILETIME back{}, back2{};
                bSame = bSame && LocalDateTextToFileTime(Wide(lines[i]).c_str(), back) && SecondsOf(back) == instants[i];
                bSame = bSame && LocalDateTimeToFileTime(local, back2) && SecondsOf(back2) == instants[i];
            }
            if (!bSame && ++nBad <= 5)
                ADD_FAILURE() << z.pszName << " at " << instants[i] << ": " << sz << " against " << lines[i];
        }
        EXPECT_EQ(nBad, 0) << z.pszName;
    }
}

/* Every local time of the weeks of the changes, written: a time the spring change skips names
 * the time after the gap (02:30 is taken as 03:30, never as 01:30), a time of the repeated
 * autumn hour its first instant; Python's datetime with fold 0 takes both so. */
TEST(FamilyDatesOracle, LocalTimesWrittenAroundTheChangesNameWhatZoneinfoNames)
{
    const char kScript[] = R"PY(
import sys, datetime
from zoneinfo import ZoneInfo
lines = open(sys.argv[1]).read().splitlines()
zone = ZoneInfo(lines[0])
for t in lines[1:]:
    d = datetime.datetime.strptime(t, '%Y%m%d%H%M%S').replace(tzinfo=zone)
    print(int(d.timestamp()))
)PY";
    struct Zone {
        const char *pszPosix, *pszName;
    };
    const Zone zones[] = {{"CET-1CEST,M3.5.0,M10.5.0/3", "Europe/Paris"}, {"EST5EDT,M3.2.0,M11.1.0", "America/New_York"}};
    for (const Zone &z : zones) {
        messtest::ZonePin pin(z.pszPosix);
        std::vector<std::string> texts;
        std::string input = std::string(z.pszName) + "\n";
        const int kWeeks[][2] = {{3, 8}, {3, 25}, {10, 25}, {11, 1}};
        for (int nYear = 2009; nYear <= 2030; nYear += 7)
            for (const auto &week : kWeeks)
                for (int nDay = week[1]; nDay < week[1] + 7; ++nDay)
                    for (int nMinute = 0; nMinute < 24 * 60; nMinute += 30) {
                        char sz[32];
                        std::snprintf(sz, sizeof sz, "%04d%02d%02d%02d%02d00", nYear, week[0], nDay, nMinute / 60,
                                      nMinute % 60);
                        texts.push_back(sz);
                        input += std::string(sz) + "\n";
                    }
        std::string output;
        ASSERT_TRUE(kptest::RunPython(kScript, input, output));
        std::vector<std::string> lines = Lines(output);
        ASSERT_EQ(lines.size(), texts.size());
        int nBad = 0, nGap = 0;
        for (size_t i = 0; i < texts.size(); ++i) {
            FILETIME ft{};
            CXWideBuffer back;
            bool bOk = LocalDateTextToFileTime(Wide(texts[i]).c_str(), ft) && FileTimeToLocalText(ft, back);
            std::string read;
            for (const WCHAR *p = bOk ? back.Text() : u""; *p; ++p)
                read += static_cast<char>(*p);
            nGap += bOk && read != texts[i];
            if ((!bOk || SecondsOf(ft) != std::stoll(lines[i]) || read < texts[i]) && ++nBad <= 5)
                ADD_FAILURE() << z.pszName << " " << texts[i] << ": " << SecondsOf(ft) << " reads " << read
                              << ", Python " << lines[i];
        }
        EXPECT_EQ(nBad, 0) << z.pszName;
        EXPECT_EQ(nGap, 4 * 2) << z.pszName; /* two half hours in each of four years' gaps */
    }
}

TEST(FamilyDatesOracle, DateTextsWithoutTimeAndBadTexts)
{
    messtest::ZonePin pin("UTC0");
    struct Case {
        const WCHAR *pszText;
        int nResult;
        int64_t nSeconds;
    };
    const Case cases[] = {
        {u"20240229", 1, 1709164800},       {u"2024022913", 1, 1709164800 + 13 * 3600},
        {u"202402291305", 1, 1709211900},   {u"20240229130507", 1, 1709211907},
        {u"20240229130507999", 1, 1709211907}, {u"20230229", 0, 0},
        {u"2024022", 0, 0},                 {u"2024-02-29", 0, 0},
        {u"20241301", 0, 0},                {u"2024022925", 0, 0},
    };
    for (const Case &c : cases) {
        FILETIME ft{};
        EXPECT_EQ(LocalDateTextToFileTime(c.pszText, ft), c.nResult) << &c - cases;
        if (c.nResult) {
            EXPECT_EQ(SecondsOf(ft), c.nSeconds) << &c - cases;
        }
    }
}

namespace {

/* Input: one text a line.  Output per text: "ok <Unix seconds>" when its digits are a date of
 * eight digits, then hours, minutes and seconds two digits each as far as they go, then up to
 * three of milliseconds, that datetime accepts and a FILETIME holds (from 1601); else "no". */
const char kDateTextScript[] = R"PY(
import sys, re, datetime
epoch = datetime.datetime(1970, 1, 1)
for t in open(sys.argv[1], encoding='ascii').read().split('\n')[:-1]:
    if not re.fullmatch(r'[0-9]{8}(?:[0-9]{2}){0,3}|[0-9]{15,17}', t):
        print('no'); continue
    f = [int(t[i:i + 2]) if len(t) >= i + 2 else 0 for i in (8, 10, 12)]
    try:
        d = datetime.datetime(int(t[0:4]), int(t[4:6]), int(t[6:8]), *f)
    except ValueError:
        print('no'); continue
    print('ok %d' % (d - epoch).total_seconds() if d.year >= 1601 else 'no')
)PY";

std::string Two(int n)
{
    char sz[8];
    std::snprintf(sz, sizeof sz, "%02d", n % 100);
    return sz;
}

std::string Four(int n)
{
    char sz[8];
    std::snprintf(sz, sizeof sz, "%04d", n % 10000);
    return sz;
}

} // namespace

TEST(FamilyDatesOracle, WhichDateTextsAreTakenAgreesWithPythonDatetime)
{
    messtest::ZonePin pin("UTC0");
    std::vector<std::string> texts;
    /* The edges of every field, at every length a text may have and one either side. */
    const char *apszTimes[] = {"",     "00",     "23",     "24",       "0000",      "2359",       "2360",
                               "235959", "235960", "240000", "000000", "2359599",   "23595999", "235959999",
                               "2359599999", "0",  "000",    "00000"};
    for (int nYear : {0, 1582, 1600, 1601, 1700, 1899, 1900, 1970, 2000, 2024, 2025, 2100, 9999})
        for (int nMonth : {0, 1, 2, 4, 9, 11, 12, 13, 99})
            for (int nDay : {0, 1, 28, 29, 30, 31, 32})
                for (const char *pszTime : apszTimes)
                    texts.push_back(Four(nYear) + Two(nMonth) + Two(nDay) + pszTime);
    /* Random fields near their ranges, cut to random lengths, now and then with a character
     * that is no digit. */
    std::mt19937 random(20250601);
    auto pick = [&](int nLow, int nHigh) { return std::uniform_int_distribution<int>(nLow, nHigh)(random); };
    const char kOthers[] = " -:/.aZO+";
    for (int i = 0; i < 20000; ++i) {
        std::string text = Four(pick(0, 3) ? pick(1595, 2105) : pick(0, 9999)) + Two(pick(0, 13)) + Two(pick(0, 32)) +
                           Two(pick(0, 25)) + Two(pick(0, 61)) + Two(pick(0, 61)) + std::to_string(pick(100, 999));
        text.resize(pick(0, 3) ? pick(7, 18) : pick(0, 20), '0');
        if (!text.empty() && pick(0, 9) == 0)
            text[pick(0, static_cast<int>(text.size()) - 1)] = kOthers[pick(0, sizeof kOthers - 2)];
        texts.push_back(text);
    }
    std::string input;
    for (const std::string &t : texts)
        input += t + "\n";
    std::string output;
    ASSERT_TRUE(kptest::RunPython(kDateTextScript, input, output));
    std::vector<std::string> lines = Lines(output);
    ASSERT_EQ(lines.size(), texts.size());
    int nBad = 0, nTaken = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        FILETIME ft{};
        int nResult = LocalDateTextToFileTime(Wide(texts[i]).c_str(), ft);
        std::string mine = nResult ? "ok " + std::to_string(SecondsOf(ft)) : "no";
        nTaken += nResult;
        if (mine != lines[i] && ++nBad <= 10)
            ADD_FAILURE() << "\"" << texts[i] << "\": " << mine << " against " << lines[i];
    }
    EXPECT_EQ(nBad, 0);
    /* Enough of both kinds for the agreement to mean something. */
    EXPECT_GT(nTaken, 3000);
    EXPECT_GT(static_cast<int>(texts.size()) - nTaken, 3000);
}
