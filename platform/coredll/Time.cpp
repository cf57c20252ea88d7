/*
 * Clock and time zone: GetSystemTime, GetLocalTime, GetTimeZoneInformation and the two
 * conversions between SYSTEMTIME and FILETIME.
 *
 * The device describes its zone as one TIME_ZONE_INFORMATION record: a bias and two yearly
 * transition rules.  Linux describes it with $TZ, whose POSIX rule string ("CET-1CEST,M3.5.0,
 * M10.5.0/3") says the same thing in other words; a zone name ("Europe/Paris") names a zoneinfo
 * file whose last line is such a rule string for the zone's current rules.  So the record is
 * built from that rule string, and tests pin $TZ to get a known zone.  Local time itself comes
 * from the C library, which reads the same $TZ.
 *
 * Rules in the month-week-weekday form (Mm.w.d) are the device's own form and map one to one.
 * The day-of-year forms (Jn, n) have no such form: they are stored as a fixed day of the month
 * (wDayOfWeek 7), which readers that accept only weeks 1 to 5 reject as invalid.  Transition
 * times beyond 24:00 are kept (they count on into the next day); negative ones become 0:00.
 */
#include <windows.h>

#include "TestClock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

/* ---- FILETIME arithmetic ------------------------------------------------------------------ */

constexpr int64_t kTicksPerMillisecond = 10000;
constexpr int64_t kTicksPerDay = 86400000LL * kTicksPerMillisecond;

bool IsLeap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int m, int y)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

/* Days from 1 January 1601 to the given date of the Gregorian calendar. */
int64_t DaysFrom1601(int y, int m, int d)
{
    int yy = y - 1601;
    int64_t n = 365LL * yy + yy / 4 - yy / 100 + yy / 400;
    for (int i = 1; i < m; ++i)
        n += DaysInMonth(i, y);
    return n + d - 1;
}

/* Fills a SYSTEMTIME from a count of days since 1601 and milliseconds within the day. */
void FillSystemTime(int64_t nDays, int64_t ms, SYSTEMTIME *pst)
{
    pst->wDayOfWeek = static_cast<WORD>((nDays + 1) % 7); // 1 January 1601 was a Monday
    // 400 Gregorian years are 146097 days; walk down from there to the year and month.
    int y = 1601 + static_cast<int>(nDays / 146097) * 400;
    nDays %= 146097;
    while (nDays >= (IsLeap(y) ? 366 : 365)) {
        nDays -= IsLeap(y) ? 366 : 365;
        ++y;
    }
    int m = 1;
    while (nDays >= DaysInMonth(m, y)) {
        nDays -= DaysInMonth(m, y);
        ++m;
    }
    pst->wYear = static_cast<WORD>(y);
    pst->wMonth = static_cast<WORD>(m);
    pst->wDay = static_cast<WORD>(nDays + 1);
    pst->wHour = static_cast<WORD>(ms / 3600000);
    pst->wMinute = static_cast<WORD>(ms / 60000 % 60);
    pst->wSecond = static_cast<WORD>(ms / 1000 % 60);
    pst->wMilliseconds = static_cast<WORD>(ms % 1000);
}

void FillFromTm(const struct tm &tm, long nMilliseconds, SYSTEMTIME *pst)
{
    pst->wYear = static_cast<WORD>(tm.tm_year + 1900);
    pst->wMonth = static_cast<WORD>(tm.tm_mon + 1);
    pst->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    pst->wDay = static_cast<WORD>(tm.tm_mday);
    pst->wHour = static_cast<WORD>(tm.tm_hour);
    pst->wMinute = static_cast<WORD>(tm.tm_min);
    pst->wSecond = static_cast<WORD>(tm.tm_sec > 59 ? 59 : tm.tm_sec); // no leap seconds
    pst->wMilliseconds = static_cast<WORD>(nMilliseconds);
}

/* ---- POSIX TZ rule strings ---------------------------------------------------------------- */

/* One parsed rule string: offsets in seconds west of UTC, as POSIX states them. */
struct PosixZone {
    std::string stdName, dstName;
    long nStdOffset = 0;
    long nDstOffset = 0;
    bool fDst = false;
    SYSTEMTIME dstStart{}; // the change to daylight time, in standard time
    SYSTEMTIME dstEnd{};   // the change to standard time, in daylight time
};

class RuleReader {
public:
    explicit RuleReader(const char *p) : m_p(p) {}
    bool AtEnd() const { return *m_p == '\0'; }
    bool Take(char c)
    {
        if (*m_p != c)
            return false;
        ++m_p;
        return true;
    }
    /* A zone abbreviation: three or more letters, or anything between < and >. */
    bool Name(std::string &name)
    {
        const char *pStart = m_p;
        if (Take('<')) {
            pStart = m_p;
            while (*m_p != '\0' && *m_p != '>')
                ++m_p;
            name.assign(pStart, m_p);
            return Take('>') && name.size() >= 3;
        }
        while ((*m_p >= 'A' && *m_p <= 'Z') || (*m_p >= 'a' && *m_p <= 'z'))
            ++m_p;
        name.assign(pStart, m_p);
        return name.size() >= 3;
    }
    bool Number(long &n, long nMax)
    {
        if (*m_p < '0' || *m_p > '9')
            return false;
        n = 0;
        while (*m_p >= '0' && *m_p <= '9') {
            n = n * 10 + (*m_p++ - '0');
            if (n > nMax)
                return false;
        }
        return true;
    }
    /* [+-]hh[:mm[:ss]] in seconds. */
    bool Time(long &nSeconds, long nMaxHours)
    {
        bool fMinus = Take('-');
        if (!fMinus)
            Take('+');
        long h = 0, m = 0, s = 0;
        if (!Number(h, nMaxHours))
            return false;
        if (Take(':') && (!Number(m, 59) || (Take(':') && !Number(s, 59))))
            return false;
        nSeconds = (h * 60 + m) * 60 + s;
        if (fMinus)
            nSeconds = -nSeconds;
        return true;
    }
    /* Mm.w.d, Jn or n, then an optional /time (default 02:00), as a transition rule. */
    bool Rule(SYSTEMTIME &rule)
    {
        memset(&rule, 0, sizeof rule);
        long a = 0, b = 0, c = 0;
        if (Take('M')) {
            if (!Number(a, 12) || a < 1 || !Take('.') || !Number(b, 5) || b < 1 || !Take('.') || !Number(c, 6))
                return false;
            rule.wMonth = static_cast<WORD>(a);
            rule.wDay = static_cast<WORD>(b);
            rule.wDayOfWeek = static_cast<WORD>(c);
        } else {
            // Day of the year: Jn counts 1-365 and never February 29, n counts 0-365.
            bool fJulian = Take('J');
            if (!Number(a, 365) || (fJulian && a < 1))
                return false;
            long nDay = fJulian ? a - 1 : a;
            int m = 1;
            while (m < 12 && nDay >= DaysInMonth(m, 2001)) {
                nDay -= DaysInMonth(m, 2001);
                ++m;
            }
            rule.wMonth = static_cast<WORD>(m);
            rule.wDay = static_cast<WORD>(nDay + 1);
            rule.wDayOfWeek = 7;
        }
        long nTime = 2 * 3600;
        if (Take('/') && !Time(nTime, 167))
            return false;
        if (nTime < 0)
            nTime = 0;
        rule.wHour = static_cast<WORD>(nTime / 3600);
        rule.wMinute = static_cast<WORD>(nTime / 60 % 60);
        rule.wSecond = static_cast<WORD>(nTime % 60);
        return true;
    }

private:
    const char *m_p;
};

bool ParsePosixZone(const char *psz, PosixZone &zone)
{
    RuleReader r(psz);
    if (!r.Name(zone.stdName) || !r.Time(zone.nStdOffset, 24))
        return false;
    if (r.AtEnd())
        return true;
    if (!r.Name(zone.dstName))
        return false;
    zone.fDst = true;
    zone.nDstOffset = zone.nStdOffset - 3600;
    if (!r.AtEnd() && !r.Take(',')) {
        if (!r.Time(zone.nDstOffset, 24) || (!r.AtEnd() && !r.Take(',')))
            return false;
    }
    if (r.AtEnd()) {
        // A daylight name without rules: the C library's default, the United States rules.
        RuleReader("M3.2.0").Rule(zone.dstStart);
        RuleReader("M11.1.0").Rule(zone.dstEnd);
        return true;
    }
    return r.Rule(zone.dstStart) && r.Take(',') && r.Rule(zone.dstEnd) && r.AtEnd();
}

/* The rule string on the last line of a zoneinfo file (format version 2 or later). */
bool ReadZoneFileRule(const std::string &path, std::string &rule)
{
    FILE *pFile = fopen(path.c_str(), "rb");
    if (pFile == nullptr)
        return false;
    std::string data;
    char buffer[4096];
    size_t cb;
    while ((cb = fread(buffer, 1, sizeof buffer, pFile)) > 0 && data.size() < (1u << 20))
        data.append(buffer, cb);
    fclose(pFile);
    if (data.size() < 6 || data.compare(0, 4, "TZif") != 0 || data[4] < '2' || data.back() != '\n')
        return false;
    size_t nStart = data.rfind('\n', data.size() - 2);
    if (nStart == std::string::npos)
        return false;
    rule = data.substr(nStart + 1, data.size() - nStart - 2);
    return true;
}

/* The zone the process runs in, as $TZ gives it; UTC when it cannot be read, as the C library
 * also falls back to UTC. */
PosixZone CurrentZone()
{
    PosixZone zone;
    const char *pszTz = getenv("TZ");
    std::string rule;
    if (pszTz == nullptr || *pszTz == '\0') {
        ReadZoneFileRule("/etc/localtime", rule);
    } else {
        if (*pszTz == ':')
            ++pszTz;
        std::string path = *pszTz == '/' ? std::string(pszTz) : std::string("/usr/share/zoneinfo/") + pszTz;
        if (!ReadZoneFileRule(path, rule))
            rule = pszTz;
    }
    if (!ParsePosixZone(rule.c_str(), zone)) {
        zone = PosixZone();
        zone.stdName = "UTC";
    }
    return zone;
}

void CopyName(WCHAR *pszDst, const std::string &name)
{
    size_t i = 0;
    for (; i < name.size() && i < 31; ++i)
        pszDst[i] = static_cast<WCHAR>(static_cast<uint8_t>(name[i]));
    pszDst[i] = 0;
}

} // namespace

static_assert(sizeof(SYSTEMTIME) == 16, "SYSTEMTIME is eight 16-bit fields");
static_assert(sizeof(TIME_ZONE_INFORMATION) == 172, "TIME_ZONE_INFORMATION keeps its 172-byte layout");

extern "C" void GetSystemTime(LPSYSTEMTIME pst)
{
    if (pst == nullptr)
        return;
    struct timespec ts;
    if (!kp::TestClockNow(&ts))
        clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm;
    gmtime_r(&ts.tv_sec, &tm);
    FillFromTm(tm, ts.tv_nsec / 1000000, pst);
}

extern "C" void GetLocalTime(LPSYSTEMTIME pst)
{
    if (pst == nullptr)
        return;
    struct timespec ts;
    if (!kp::TestClockNow(&ts))
        clock_gettime(CLOCK_REALTIME, &ts);
    tzset(); // tests change $TZ while the process runs
    struct tm tm;
    localtime_r(&ts.tv_sec, &tm);
    FillFromTm(tm, ts.tv_nsec / 1000000, pst);
}

extern "C" DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION ptzi)
{
    if (ptzi == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TIME_ZONE_ID_INVALID;
    }
    PosixZone zone = CurrentZone();
    memset(ptzi, 0, sizeof *ptzi);
    ptzi->Bias = static_cast<LONG>(zone.nStdOffset / 60);
    CopyName(ptzi->StandardName, zone.stdName);
    if (!zone.fDst)
        return TIME_ZONE_ID_UNKNOWN;
    CopyName(ptzi->DaylightName, zone.dstName);
    ptzi->StandardDate = zone.dstEnd;
    ptzi->DaylightDate = zone.dstStart;
    ptzi->DaylightBias = static_cast<LONG>((zone.nDstOffset - zone.nStdOffset) / 60);
    time_t now = time(nullptr);
    struct tm tm;
    tzset();
    localtime_r(&now, &tm);
    return tm.tm_isdst > 0 ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

extern "C" BOOL SystemTimeToFileTime(const SYSTEMTIME *pst, LPFILETIME pft)
{
    if (pst == nullptr || pft == nullptr || pst->wYear < 1601 || pst->wYear > 30827 || pst->wMonth < 1 ||
        pst->wMonth > 12 || pst->wDay < 1 || pst->wDay > DaysInMonth(pst->wMonth, pst->wYear) ||
        pst->wHour > 23 || pst->wMinute > 59 || pst->wSecond > 59 || pst->wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t ms = ((pst->wHour * 60LL + pst->wMinute) * 60 + pst->wSecond) * 1000 + pst->wMilliseconds;
    uint64_t t = static_cast<uint64_t>(DaysFrom1601(pst->wYear, pst->wMonth, pst->wDay) * kTicksPerDay +
                                       ms * kTicksPerMillisecond);
    pft->dwLowDateTime = static_cast<DWORD>(t);
    pft->dwHighDateTime = static_cast<DWORD>(t >> 32);
    return TRUE;
}

extern "C" BOOL FileTimeToSystemTime(const FILETIME *pft, LPSYSTEMTIME pst)
{
    if (pft == nullptr || pst == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    uint64_t t = (static_cast<uint64_t>(pft->dwHighDateTime) << 32) | pft->dwLowDateTime;
    if (t >= 0x8000000000000000ULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t nTicks = static_cast<int64_t>(t);
    FillSystemTime(nTicks / kTicksPerDay, nTicks % kTicksPerDay / kTicksPerMillisecond, pst);
    return TRUE;
}
