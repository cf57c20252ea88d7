/*
 * The date conversions of the item families against Python's zoneinfo: instants every half
 * hour across the weeks of the daylight-saving changes, read as local texts and date-times, and
 * local texts written back to the instants they name (the repeated hour of autumn left out: its
 * local times name two instants).
 */
#include "MessItemHelpers.h"

#include "PythonOracle.h"

#include "ZoneTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>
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
