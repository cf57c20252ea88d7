/*
 * Local time and UTC from a zone's transition rules.
 *
 * A zone record carries two rules, each "the w-th weekday of a month at a time of day": the
 * change to daylight time stated in standard time, and the change back stated in daylight
 * time.  To judge a UTC moment against each rule, the moment is first expressed in the local
 * time that the rule is stated in; a moment on 31 December or 1 January is judged as it is, so
 * that the shift cannot carry it into another year (no zone changes its clocks on those days).
 * A local moment is judged as it is: in the hour that the spring change skips it counts as
 * daylight time, and in the hour that the autumn change repeats it counts as daylight time too
 * (the first of the two moments that show that time).
 */
#include "LocalTime.h"

#include <cstring>

namespace {

constexpr int64_t kTicksPerMinute = 600000000LL;

int64_t Ticks(const FILETIME &ft)
{
    return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

FILETIME FromTicks(int64_t n)
{
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(n));
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(n) >> 32);
    return ft;
}

int GregorianMonthLength(int nMonth, int nYear)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (nMonth < 1 || nMonth > 12)
        return 0;
    return nMonth == 2 && bIsGregorianLeapYear(nYear) ? 29 : kDays[nMonth - 1];
}

/* The moment shifted by a bias in minutes, as a SYSTEMTIME; false when it leaves the range. */
bool Shifted(const FILETIME &ft, LONG nMinutes, SYSTEMTIME &st)
{
    int64_t n = Ticks(ft) - static_cast<int64_t>(nMinutes) * kTicksPerMinute;
    if (n < 0)
        return false;
    FILETIME shifted = FromTicks(n);
    return FileTimeToSystemTime(&shifted, &st) != FALSE;
}

bool RuleDayValid(const SYSTEMTIME &rule)
{
    return rule.wDay >= 1 && rule.wDay <= 5;
}

/* The zone to use: a copy of the given one, or the device's current zone. */
bool ReadZone(const TIME_ZONE_INFORMATION *pZone, TIME_ZONE_INFORMATION &zone)
{
    if (pZone != nullptr) {
        memcpy(&zone, pZone, sizeof zone);
        return true;
    }
    return GetTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID;
}

/* Moves a time by the bias that applies to it: added for a local time, taken away for UTC. */
BOOL Convert(const TIME_ZONE_INFORMATION *pZone, const SYSTEMTIME *pIn, SYSTEMTIME *pOut, BOOL bIsLocal)
{
    TIME_ZONE_INFORMATION zone;
    FILETIME ft;
    LONG nBias = 0;
    if (pIn == nullptr || pOut == nullptr || !ReadZone(pZone, zone) || !SystemTimeToFileTime(pIn, &ft) ||
        !nTimeZoneBias(&zone, &ft, bIsLocal, &nBias))
        return FALSE;
    int64_t n = Ticks(ft) + (bIsLocal ? 1 : -1) * static_cast<int64_t>(nBias) * kTicksPerMinute;
    if (n < 0)
        return FALSE;
    FILETIME result = FromTicks(n);
    return FileTimeToSystemTime(&result, pOut);
}

} // namespace

BOOL bIsGregorianLeapYear(int nYear)
{
    return (nYear % 4 == 0 && nYear % 100 != 0) || nYear % 400 == 0;
}

int nCompareToTransition(const SYSTEMTIME *pTime, const SYSTEMTIME *pRule)
{
    if (pTime == nullptr || pRule == nullptr)
        return 0;
    if (pTime->wMonth != pRule->wMonth)
        return pTime->wMonth < pRule->wMonth ? -1 : 1;
    int nRuleDay = pRule->wDay;
    if (pRule->wDayOfWeek < 7) {
        // The first day of the month on the rule's weekday, then the rule's week of it; a fifth
        // week that the month lacks is its last such weekday.
        int nFirst = (pRule->wDayOfWeek - pTime->wDayOfWeek + pTime->wDay + 6) % 7 + 1;
        nRuleDay = nFirst + (pRule->wDay - 1) * 7;
        if (nRuleDay > GregorianMonthLength(pTime->wMonth, pTime->wYear))
            nRuleDay -= 7;
    }
    int64_t nMoment = ((static_cast<int64_t>(pTime->wDay) * 24 + pTime->wHour) * 60 + pTime->wMinute) * 60 +
                      pTime->wSecond;
    int64_t nRule = ((static_cast<int64_t>(nRuleDay) * 24 + pRule->wHour) * 60 + pRule->wMinute) * 60;
    return nMoment < nRule ? -1 : nMoment > nRule ? 1 : 0;
}

int nTimeZoneState(const TIME_ZONE_INFORMATION *pZone, const FILETIME *pTime, BOOL bIsLocal)
{
    if (pZone == nullptr || pTime == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TZSTATE_INVALID;
    }
    if (pZone->DaylightDate.wMonth == 0)
        return TZSTATE_NO_DAYLIGHT;
    if (pZone->StandardDate.wMonth == 0 || !RuleDayValid(pZone->StandardDate) || !RuleDayValid(pZone->DaylightDate)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TZSTATE_INVALID;
    }
    SYSTEMTIME st;
    if (!FileTimeToSystemTime(pTime, &st)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TZSTATE_INVALID;
    }
    bool fShift = !bIsLocal && !(st.wMonth == 12 && st.wDay == 31) && !(st.wMonth == 1 && st.wDay == 1);
    // The change to standard time is stated in daylight time.
    if (fShift && !Shifted(*pTime, pZone->Bias + pZone->DaylightBias, st)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TZSTATE_INVALID;
    }
    int s = nCompareToTransition(&st, &pZone->StandardDate);
    // The change to daylight time is stated in standard time.
    if (fShift && !Shifted(*pTime, pZone->Bias + pZone->StandardBias, st)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TZSTATE_INVALID;
    }
    int d = nCompareToTransition(&st, &pZone->DaylightDate);
    if (pZone->DaylightDate.wMonth < pZone->StandardDate.wMonth)
        return s < 0 && d >= 0 ? TZSTATE_DAYLIGHT : TZSTATE_STANDARD;
    return s < 0 || d >= 0 ? TZSTATE_DAYLIGHT : TZSTATE_STANDARD;
}

int nTimeZoneBias(const TIME_ZONE_INFORMATION *pZone, const FILETIME *pTime, BOOL bIsLocal, LONG *pnBias)
{
    if (pZone == nullptr || pTime == nullptr || pnBias == nullptr)
        return 0;
    switch (nTimeZoneState(pZone, pTime, bIsLocal)) {
    case TZSTATE_NO_DAYLIGHT:
        *pnBias = pZone->Bias;
        return 1;
    case TZSTATE_STANDARD:
        *pnBias = pZone->Bias + pZone->StandardBias;
        return 1;
    case TZSTATE_DAYLIGHT:
        *pnBias = pZone->Bias + pZone->DaylightBias;
        return 1;
    default:
        return 0;
    }
}

BOOL bLocalToUtcSystemTime(const TIME_ZONE_INFORMATION *pZone, const SYSTEMTIME *pLocal, SYSTEMTIME *pUtc)
{
    return Convert(pZone, pLocal, pUtc, TRUE);
}

BOOL bUtcToLocalSystemTime(const TIME_ZONE_INFORMATION *pZone, const SYSTEMTIME *pUtc, SYSTEMTIME *pLocal)
{
    return Convert(pZone, pUtc, pLocal, FALSE);
}

BOOL bLocalToUtc(const SYSTEMTIME *pLocal, SYSTEMTIME *pUtc)
{
    return bLocalToUtcSystemTime(nullptr, pLocal, pUtc);
}

BOOL bUtcToLocal(const SYSTEMTIME *pUtc, SYSTEMTIME *pLocal)
{
    return bUtcToLocalSystemTime(nullptr, pUtc, pLocal);
}
