/*
 * Local time and UTC against Python's zoneinfo, for zones of both hemispheres, with half-hour
 * offsets, with a transition at 24:00 and without daylight time.
 *
 * For each zone $TZ is pinned to its name, the platform describes the zone as a
 * TIME_ZONE_INFORMATION record (built from the zone's current rules), and the library converts
 * with that record.  The moments are UTC instants every 31 minutes through 2025-2029 (31 is
 * prime to 60, so every minute of the hour, the ones next to the changes included, comes up).
 * Python gives each instant's local time and, for that local time, the UTC instant it names
 * first (fold 0): the library counts the repeated autumn hour as daylight time, which is the
 * first of its two instants.  Local times inside the skipped spring hour never arise from a
 * real instant, so the one place where the library's rule and zoneinfo's differ is not asked.
 */
#include "LocalTime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

const char *const kZones[] = {
    "Europe/Paris",     "America/New_York", "Australia/Sydney", "Pacific/Auckland", "America/Santiago",
    "Europe/London",    "America/St_Johns", "Asia/Kolkata",     "Asia/Tokyo",
};

/* Per instant: zone index, UTC seconds since 1970, local y m d h mi s, UTC seconds of the
 * local time's first instant. */
const char kScript[] =
    "import datetime, zoneinfo\n"
    "zones = ['Europe/Paris', 'America/New_York', 'Australia/Sydney', 'Pacific/Auckland', 'America/Santiago',\n"
    "         'Europe/London', 'America/St_Johns', 'Asia/Kolkata', 'Asia/Tokyo']\n"
    "utc = datetime.timezone.utc\n"
    "start = int(datetime.datetime(2025, 1, 1, tzinfo=utc).timestamp())\n"
    "end = int(datetime.datetime(2030, 1, 1, tzinfo=utc).timestamp())\n"
    "out = []\n"
    "for i, name in enumerate(zones):\n"
    "    z = zoneinfo.ZoneInfo(name)\n"
    "    for t in range(start, end, 31 * 60):\n"
    "        l = datetime.datetime.fromtimestamp(t, z)\n"
    "        first = int(l.replace(tzinfo=None).replace(tzinfo=z, fold=0).timestamp())\n"
    "        out.append('%d %d %d %d %d %d %d %d %d' % (i, t, l.year, l.month, l.day, l.hour, l.minute, l.second, first))\n"
    "print('\\n'.join(out))\n";

std::string RunScript()
{
    setenv("KP_ORACLE_SCRIPT", kScript, 1);
    FILE *pPipe = popen("/usr/bin/python3 -c \"$KP_ORACLE_SCRIPT\"", "r");
    std::string output;
    if (pPipe == nullptr)
        return output;
    char buffer[65536];
    size_t cb;
    while ((cb = fread(buffer, 1, sizeof buffer, pPipe)) > 0)
        output.append(buffer, cb);
    pclose(pPipe);
    return output;
}

/* 1 January 1601 to 1 January 1970, in 100-nanosecond units. */
constexpr int64_t kEpochTicks = 116444736000000000LL;

SYSTEMTIME FromUnix(int64_t t)
{
    int64_t n = kEpochTicks + t * 10000000LL;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(n);
    ft.dwHighDateTime = static_cast<DWORD>(n >> 32);
    SYSTEMTIME st;
    FileTimeToSystemTime(&ft, &st);
    return st;
}

int64_t ToUnix(const SYSTEMTIME &st)
{
    FILETIME ft;
    if (!SystemTimeToFileTime(&st, &ft))
        return -1;
    int64_t n = static_cast<int64_t>(static_cast<uint64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime);
    return (n - kEpochTicks) / 10000000LL;
}

class ZoneGuard {
public:
    ZoneGuard()
    {
        const char *psz = getenv("TZ");
        m_fHad = psz != nullptr;
        if (m_fHad)
            m_saved = psz;
    }
    ~ZoneGuard()
    {
        if (m_fHad)
            setenv("TZ", m_saved.c_str(), 1);
        else
            unsetenv("TZ");
    }

private:
    bool m_fHad = false;
    std::string m_saved;
};

TEST(LocalTimeOracle, AgreesWithZoneinfo)
{
    std::string output = RunScript();
    ASSERT_FALSE(output.empty()) << "no answer from Python";
    ZoneGuard guard;
    TIME_ZONE_INFORMATION zones[sizeof kZones / sizeof kZones[0]];
    for (size_t i = 0; i < sizeof kZones / sizeof kZones[0]; ++i) {
        setenv("TZ", kZones[i], 1);
        ASSERT_NE(GetTimeZoneInformation(&zones[i]), TIME_ZONE_ID_INVALID) << kZones[i];
    }
    std::istringstream lines(output);
    int iZone, y, mo, d, h, mi, s;
    long long t, tFirst;
    int cLines = 0, cFailures = 0;
    while (lines >> iZone >> t >> y >> mo >> d >> h >> mi >> s >> tFirst) {
        ++cLines;
        const TIME_ZONE_INFORMATION &zone = zones[iZone];
        SYSTEMTIME utc = FromUnix(t), local;
        bool fOk = bUtcToLocalSystemTime(&zone, &utc, &local) && local.wYear == y && local.wMonth == mo &&
                   local.wDay == d && local.wHour == h && local.wMinute == mi && local.wSecond == s;
        SYSTEMTIME back;
        fOk = fOk && bLocalToUtcSystemTime(&zone, &local, &back) && ToUnix(back) == tFirst;
        if (!fOk && ++cFailures <= 10)
            ADD_FAILURE() << kZones[iZone] << " at " << t << ": local " << local.wYear << "-" << local.wMonth << "-"
                          << local.wDay << " " << local.wHour << ":" << local.wMinute << ", Python " << y << "-" << mo
                          << "-" << d << " " << h << ":" << mi << "; back " << ToUnix(back) << ", Python " << tFirst;
    }
    EXPECT_GT(cLines, 500000);
    EXPECT_EQ(cFailures, 0);
}

} // namespace
