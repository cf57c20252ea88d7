/*
 * Mail header dates (see Rfc822Date.h).
 */
#include "Rfc822Date.h"

#include "LocalTime.h"

#include <cstdio>

namespace {

// The names carry their own separators ("Sun, ", "Jan "), so the format string in FormatRfc822Date
// puts nothing between them and the fields. The index is the day of the week with Sunday as 0.
const char *const kDayNames[] = {"Sun, ", "Mon, ", "Tue, ", "Wed, ", "Thu, ", "Fri, ", "Sat, "};
// Indexed by month minus one. ReadMonth compares only the first three letters, so the trailing
// blank never takes part in a match.
const char *const kMonthNames[] = {"Jan ", "Feb ", "Mar ", "Apr ", "May ", "Jun ",
                                   "Jul ", "Aug ", "Sep ", "Oct ", "Nov ", "Dec "};

// A zone name and its offset from UTC in minutes, negative to the west: EST is -300, five hours
// behind. Parse subtracts the value to reach UTC.
struct NamedZone {
    const char *pszName;
    int nMinutes;
};
/* Searched in this order, each name over its own length. */
const NamedZone kZones[] = {
    {"UT", 0},     {"GMT", 0},    {"EST", -300}, {"EDT", -240}, {"CST", -360},
    {"CDT", -300}, {"MST", -420}, {"MDT", -360}, {"PST", -480}, {"PDT", -420},
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Tests whether p begins with pszName. A text that ends early differs at its terminator, so
// nothing behind it is read.
bool StartsNoCase(const char *p, const char *pszName)
{
    for (; *pszName; ++p, ++pszName) {
        if (Upper(*p) != Upper(*pszName))
            return false;
    }
    return true;
}

void SkipSpace(const char *&p)
{
    while (IsSpace(*p))
        ++p;
}

void SkipSpaceAndDash(const char *&p)
{
    while (IsSpace(*p) || *p == '-')
        ++p;
}

/* Decimal digits; false when there is none.  Long runs saturate instead of overflowing. */
bool ReadNumber(const char *&p, long *pn)
{
    if (!IsDigit(*p))
        return false;
    long n = 0;
    // Digits past the limit are consumed but dropped, which leaves p behind the whole run. The
    // largest result is 99999999 * 10 + 9 = 999999999, which fits a 32-bit long.
    for (; IsDigit(*p); ++p)
        n = n < 100000000 ? n * 10 + (*p - '0') : n;
    *pn = n;
    return true;
}

/* month := three letters of a month name, then any further letters */
bool ReadMonth(const char *&p, int *pnMonth)
{
    for (int i = 0; i < 12; ++i) {
        // The comparisons stop at the first mismatch, so p[1] and p[2] are read only after the
        // character before them matched a letter. A text shorter than three characters is
        // therefore not overrun.
        if (Upper(p[0]) == kMonthNames[i][0] && Upper(p[1]) == Upper(kMonthNames[i][1]) &&
            Upper(p[2]) == Upper(kMonthNames[i][2])) {
            p += 3;
            // "Sep", "Sept" and "September" all give 9, because whatever letters follow the first
            // three are passed over.
            while (IsLetter(*p))
                ++p;
            *pnMonth = i + 1;
            return true;
        }
    }
    return false;
}

/* zone := [ "gmt" | "utc" ] ( ("+" | "-") number [ sep number ] | name ) */
bool ReadZone(const char *p, int *pnMinutes)
{
    *pnMinutes = 0;
    if (!*p)
        return true;
    // After the prefix a signed offset may follow, as in "GMT+01:00". A bare "GMT" or "UTC" leaves
    // p at the end, matches nothing below and keeps the offset 0.
    if (StartsNoCase(p, "gmt") || StartsNoCase(p, "utc")) {
        p += 3;
        SkipSpace(p);
    }
    if (*p == '+' || *p == '-') {
        int nSign = *p == '-' ? -1 : 1;
        ++p;
        long nValue = 0;
        if (!ReadNumber(p, &nValue))
            nValue = 0;
        // A number below 30 is taken as hours and brought to the hhmm form. For "+01:30" the 1
        // becomes 100, the separator is stepped over and 30 is added, giving 130 and then 1 * 60 +
        // 30 = 90 minutes.
        if (nValue < 30) {
            nValue *= 100;
            long nMinutes = 0;
            if (p[0] && p[1]) {
                const char *pMinutes = p + 1;
                if (ReadNumber(pMinutes, &nMinutes))
                    nValue += nMinutes;
            }
        }
        if (nValue > 9959)
            return false;
        *pnMinutes = static_cast<int>(nSign * (nValue / 100 * 60 + nValue % 100));
        return true;
    }
    // A name that is not in the table is no error: the offset stays 0 and the time counts as UTC.
    for (const NamedZone &zone : kZones) {
        if (StartsNoCase(p, zone.pszName)) {
            *pnMinutes = zone.nMinutes;
            return true;
        }
    }
    return true;
}

// Milliseconds on a scale that starts at day number 0. The callers here only subtract two such
// values, so the starting day cancels out.
int64_t MsOfSystemTime(const SYSTEMTIME &st)
{
    return static_cast<int64_t>(nDayNumberOf(st.wDay, st.wMonth, st.wYear)) * kMsPerDay +
           ((st.wHour * 60 + st.wMinute) * 60 + st.wSecond) * 1000 + st.wMilliseconds;
}

// The two clocks are read one after the other, so the difference can be slightly off the true
// offset. UtcToLocalDateTime passes it through SplitZoneOffset to absorb that.
int64_t DeviceOffsetNow()
{
    SYSTEMTIME stLocal, stUtc;
    GetLocalTime(&stLocal);
    GetSystemTime(&stUtc);
    return MsOfSystemTime(stLocal) - MsOfSystemTime(stUtc);
}

/*
 * date := [ day-name ] ( month day | day month ) year [ time [ zone ] ]
 * day-name is any run of characters that are neither blanks nor digits; "-" and blanks may
 * separate the day, month and year.
 */
bool Parse(const char *p, CXDateTime &dt)
{
    SkipSpace(p);
    while (*p && !IsSpace(*p) && !IsDigit(*p))
        ++p;
    SkipSpace(p);
    int nMonth = 0;
    // A letter here means the month comes before the day. nMonth stays 0 otherwise, and that 0 is
    // what sends the code after the day to look for the month.
    if (IsLetter(*p)) {
        if (!ReadMonth(p, &nMonth))
            return false;
        SkipSpace(p);
    }
    long nDay = 0;
    // 31 is a first bound only; the length of the actual month is checked once the year is known.
    // A text that ends with the day is refused.
    if (!ReadNumber(p, &nDay) || nDay < 1 || nDay > 31 || !*p)
        return false;
    SkipSpaceAndDash(p);
    if (nMonth == 0) {
        if (!ReadMonth(p, &nMonth))
            return false;
        SkipSpaceAndDash(p);
    }
    long nYear = 0;
    if (!ReadNumber(p, &nYear))
        return false;
    // Two-digit years turn at 50: 49 becomes 2049, 50 becomes 1950 and 99 becomes 1999. A value
    // such as 100 is left alone and fails the range check below.
    if (nYear < 50)
        nYear += 2000;
    else if (nYear < 100)
        nYear += 1900;
    if (nYear < 1900 || nYear > 2500)
        return false;
    if (nDay > nDaysInMonth(nMonth, static_cast<int>(nYear)))
        return false;
    long nHour = 0, nMinute = 0, nSecond = 0;
    int nZone = 0;
    if (*p) {
        if (!IsSpace(*p))
            return false;
        SkipSpace(p);
        // The order of the tests matters, since each one moves p: the hour, then the colon taken
        // by *p++, then the minute.
        if (!ReadNumber(p, &nHour) || nHour > 23 || *p++ != ':' || !ReadNumber(p, &nMinute) || nMinute > 59)
            return false;
        if (*p == ':') {
            ++p;
            if (!ReadNumber(p, &nSecond) || nSecond > 59)
                return false;
        } else if (!IsSpace(*p)) {
            return false;
        }
        SkipSpace(p);
        if (!ReadZone(p, &nZone))
            return false;
    }
    // The fields are set as written and the zone is then taken off, which may change the date:
    // 00:30 +0100 on the 2nd becomes 23:30 on the 1st.
    dt.Set(static_cast<int>(nYear), nMonth, static_cast<int>(nDay), static_cast<int>(nHour), static_cast<int>(nMinute),
           static_cast<int>(nSecond), 0);
    dt.AddDuration(-static_cast<int64_t>(nZone) * 60000);
    return true;
}

} // namespace

/* West of UTC the minutes are negative too; they are rounded by their magnitude, so that an
 * offset read a moment short of -2:00 is written -0200, as +1:59 is written +0200. */
void SplitZoneOffset(int64_t nOffsetMs, int *pnHours, int *pnMinutes)
{
    int nHours = nDurationHourOfDay(nOffsetMs);
    int nMinutes = nDurationMinuteOfHour(nOffsetMs);
    // The sign is taken from the whole offset because the hours can be 0. For -7199000 ms the
    // parts are -1 and -59; the magnitude 59 becomes 0 and the hour moves to -2.
    int nSign = nOffsetMs < 0 ? -1 : 1;
    int nMagnitude = nMinutes * nSign;
    if (nMagnitude == 1) {
        nMagnitude = 0;
    } else if (nMagnitude == 29 || nMagnitude == 31) {
        nMagnitude = 30;
    } else if (nMagnitude == 59) {
        nMagnitude = 0;
        nHours += nSign;
    }
    *pnHours = nHours;
    *pnMinutes = nMagnitude * nSign;
}

void FormatRfc822Date(const CXDateTime *pDateTime, CXAnsiBuffer &text, BOOL bZone)
{
    text.Clear();
    SYSTEMTIME stLocal, stUtc;
    GetLocalTime(&stLocal);
    GetSystemTime(&stUtc);
    SYSTEMTIME st = stLocal;
    int nDayOfWeek = stLocal.wDayOfWeek;
    if (pDateTime) {
        pDateTime->ToSystemTime(&st);
        nDayOfWeek = pDateTime->Date().DayOfWeek();
    }
    /* A date-time that is no date still formats: the names fall back to the first ones. */
    const char *pszDay = nDayOfWeek >= 0 && nDayOfWeek < 7 ? kDayNames[nDayOfWeek] : kDayNames[0];
    // The month is checked before it is used as an index, as a month of 0 would read in front of
    // the table.
    const char *pszMonth = st.wMonth >= 1 && st.wMonth <= 12 ? kMonthNames[st.wMonth - 1] : kMonthNames[0];
    char sz[96];
    int n = std::snprintf(sz, sizeof sz, "%s%2d %s%4d %02d:%02d:%02d", pszDay, st.wDay, pszMonth, st.wYear, st.wHour,
                          st.wMinute, st.wSecond);
    if (bZone) {
        SYSTEMTIME stAsUtc;
        // The offset is worked out for the time being formatted, so a date from another season
        // need not take today's offset. The clocks read above serve when that conversion fails.
        int64_t nOffset = bLocalToUtc(&st, &stAsUtc) ? MsOfSystemTime(st) - MsOfSystemTime(stAsUtc)
                                                      : MsOfSystemTime(stLocal) - MsOfSystemTime(stUtc);
        int nHours = 0, nMinutes = 0;
        SplitZoneOffset(nOffset, &nHours, &nMinutes);
        // An offset of -0:30 has 0 hours and -30 minutes, so both parts are asked for the sign to
        // get " -0030".
        bool bNegative = nHours < 0 || nMinutes < 0;
        n += std::snprintf(sz + n, sizeof sz - static_cast<size_t>(n), " %c%02d%02d", bNegative ? '-' : '+',
                           nHours < 0 ? -nHours : nHours, nMinutes < 0 ? -nMinutes : nMinutes);
    }
    // n is the summed length of both pieces. Fields of five digits would still stay well under the
    // 96 characters, so neither piece is cut and n matches the text.
    text.AssignN(sz, n);
}

BOOL ParseRfc822Date(const char *pszText, CXDateTime &dateTime, BOOL bLocal)
{
    dateTime.Clear();
    if (!pszText || !*pszText)
        return FALSE;
    if (!Parse(pszText, dateTime)) {
        dateTime.Clear();
        return FALSE;
    }
    // Parse leaves UTC in dateTime, so the conversion to local time comes last and only after a
    // success.
    if (bLocal)
        UtcToLocalDateTime(dateTime);
    return TRUE;
}

void UtcToLocalDateTime(CXDateTime &dateTime)
{
    SYSTEMTIME stUtc = {}, stLocal = {};
    dateTime.ToSystemTime(&stUtc);
    if (bUtcToLocal(&stUtc, &stLocal)) {
        dateTime.Set(stLocal.wYear, stLocal.wMonth, stLocal.wDay, stLocal.wHour, stLocal.wMinute, stLocal.wSecond,
                     stLocal.wMilliseconds);
        return;
    }
    // Without a conversion for that date the device's present offset is applied. Both parts have
    // the same sign, so -3:30 takes off three hours and then thirty minutes.
    int nHours = 0, nMinutes = 0;
    SplitZoneOffset(DeviceOffsetNow(), &nHours, &nMinutes);
    dateTime.AddDuration(static_cast<int64_t>(nHours) * 3600000);
    dateTime.AddDuration(static_cast<int64_t>(nMinutes) * 60000);
}
