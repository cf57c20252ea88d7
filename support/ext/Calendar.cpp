/*
 * Day, month and year arithmetic and the 4-byte date CXDate.
 *
 * Day numbers are taken from the astronomical Julian day number, whose formulas are exact in
 * both calendars: a date up to 4 October 1582 is read in the Julian calendar, a date from
 * 15 October 1582 in the Gregorian one, and the reverse conversion picks the calendar by the
 * number.  So every day has exactly one number and every number one day, through the change of
 * calendar and through the century years before it (where the Julian calendar keeps leap days
 * the Gregorian one drops).  The triple operations validate everything before they change
 * anything, so a refused change leaves the caller's triple as it was; a change that would land
 * on one of the ten days dropped in October 1582 is refused like any other invalid value.
 */
#include "DateTime.h"

namespace {

/* Days per month of a normal year, and the days before each month. */
const int kDaysPerMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

/* The calendar change: 4 October 1582 (Julian) is followed by 15 October 1582 (Gregorian). */
constexpr int kChangeYear = 1582;
constexpr int kChangeMonth = 10;
constexpr int kLastJulianDay = 4;
constexpr int kFirstGregorianDay = 15;
constexpr int kFirstGregorianJdn = 2299161; // 15 October 1582
/* 1 January of year 0 in the Julian calendar: the first day a number converts back to. */
constexpr int kFirstDayNumber = 1721058 - kDayNumberJulianBias;

bool bInDroppedDays(int nDay, int nMonth, int nYear)
{
    return nYear == kChangeYear && nMonth == kChangeMonth && nDay > kLastJulianDay && nDay < kFirstGregorianDay;
}

bool bValidTriple(int nDay, int nMonth, int nYear)
{
    return nDay >= 1 && nDay <= 31 && nMonth >= 1 && nMonth <= 12 && nYear >= 1 && nYear <= 9999 &&
           nDay <= nDaysInMonth(nMonth, nYear) && !bInDroppedDays(nDay, nMonth, nYear);
}

bool bBeforeGregorian(int nDay, int nMonth, int nYear)
{
    if (nYear != kChangeYear)
        return nYear < kChangeYear;
    return nMonth < kChangeMonth || (nMonth == kChangeMonth && nDay < kFirstGregorianDay);
}

/* The Julian day number of a triple whose month is 1-12 and year 0 or later. */
int JulianDayNumberOf(int nDay, int nMonth, int nYear)
{
    int a = (14 - nMonth) / 12;
    int y = nYear + 4800 - a;
    int m = nMonth + 12 * a - 3;
    if (bBeforeGregorian(nDay, nMonth, nYear))
        return nDay + (153 * m + 2) / 5 + 365 * y + y / 4 - 32083;
    return nDay + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

/* ((n mod 7) + 7) mod 7: the weekday of a day number that may be negative. */
int PositiveMod7(int n)
{
    int r = n % 7;
    return r < 0 ? r + 7 : r;
}

} // namespace

BOOL bIsLeapYear(int nYear)
{
    if (nYear % 4 != 0)
        return FALSE;
    if (nYear < 1583)
        return TRUE;
    return nYear % 100 != 0 || nYear % 400 == 0;
}

int nDaysInMonth(int nMonth, int nYear)
{
    if (nMonth < 1 || nMonth > 12)
        return 0;
    return nMonth == 2 && bIsLeapYear(nYear) ? 29 : kDaysPerMonth[nMonth - 1];
}

int nClampDay(int nDay, int nMonth, int nYear)
{
    if (nDay == 0 || nMonth == 0 || nYear == 0)
        return nDay;
    int nLength = nDaysInMonth(nMonth, nYear);
    return nDay > nLength ? nLength : nDay;
}

BOOL bDateToDayNumber(int nDay, int nMonth, int nYear, int *pnDayNumber, BOOL bValidate)
{
    if (bValidate && !bValidTriple(nDay, nMonth, nYear))
        return FALSE;
    if (nMonth < 1 || nMonth > 12 || nYear < 0 || nYear > 9999 || nDay < 1 ||
        nDay > nDaysInMonth(nMonth, nYear) || bInDroppedDays(nDay, nMonth, nYear))
        return FALSE;
    if (pnDayNumber != nullptr)
        *pnDayNumber = JulianDayNumberOf(nDay, nMonth, nYear) - kDayNumberJulianBias;
    return TRUE;
}

int nDayNumberOf(int nDay, int nMonth, int nYear)
{
    int n = 0;
    return bDateToDayNumber(nDay, nMonth, nYear, &n, TRUE) ? n : 0;
}

/* The inverse of the Julian day number formulas (Fliegel and Van Flandern's), Gregorian from
 * 15 October 1582 on and Julian before. */
BOOL bDayNumberToDate(int nDayNumber, int *pnDay, int *pnMonth, int *pnYear)
{
    if (nDayNumber > kDayNumberLast + 1 || nDayNumber < kFirstDayNumber)
        return FALSE;
    int j = nDayNumber + kDayNumberJulianBias;
    int b = 0, c = 0;
    if (j >= kFirstGregorianJdn) {
        int a = j + 32044;
        b = (4 * a + 3) / 146097;
        c = a - 146097 * b / 4;
    } else {
        c = j + 32082;
    }
    int d = (4 * c + 3) / 1461;
    int e = c - 1461 * d / 4;
    int m = (5 * e + 2) / 153;
    if (pnDay != nullptr)
        *pnDay = e - (153 * m + 2) / 5 + 1;
    if (pnMonth != nullptr)
        *pnMonth = m + 3 - 12 * (m / 10);
    if (pnYear != nullptr)
        *pnYear = 100 * b + d - 4800 + m / 10;
    return TRUE;
}

namespace {

/* The steps of the triple operations, each on the caller's triple as the calendar's rules give
 * it, before the check of the ten dropped days of October 1582: clamping a day to its month's
 * length never lands in them, but moving a day of October into 1582 or a day 5 to 14 into its
 * October does, and such a date is one that every reader of the library refuses.  The public
 * operations refuse it instead, leaving the triple as it was. */
bool bStepSetYear(int &nDay, int &nMonth, int &nYear, int nNewYear)
{
    if (nNewYear < 1 || nNewYear > 9999)
        return false;
    nYear = nNewYear;
    nDay = nClampDay(nDay, nMonth, nYear);
    return true;
}

bool bStepSetMonth(int &nDay, int &nMonth, int &nYear, int nNewMonth)
{
    if (nNewMonth < 1 || nNewMonth > 12)
        return false;
    nMonth = nNewMonth;
    nDay = nClampDay(nDay, nMonth, nYear);
    return true;
}

bool bStepSetDay(int &nDay, int &nMonth, int &nYear, int nNewDay)
{
    if (nNewDay < 1 || nNewDay > 31)
        return false;
    nDay = nClampDay(nNewDay, nMonth, nYear);
    return true;
}

/* Runs one step on a copy of the triple and keeps the result unless the step refused or the
 * result is one of the dropped days. */
template <typename Step>
BOOL bChangeTriple(int &nDay, int &nMonth, int &nYear, Step step)
{
    int d = nDay, m = nMonth, y = nYear;
    if (!step(d, m, y) || bInDroppedDays(d, m, y))
        return FALSE;
    nDay = d;
    nMonth = m;
    nYear = y;
    return TRUE;
}

} // namespace

BOOL bSetYearOf(int &nDay, int &nMonth, int &nYear, int nNewYear)
{
    return bChangeTriple(nDay, nMonth, nYear,
                         [nNewYear](int &d, int &m, int &y) { return bStepSetYear(d, m, y, nNewYear); });
}

BOOL bAddYearsTo(int &nDay, int &nMonth, int &nYear, int n)
{
    if (nYear < 1 || nYear > 9999 || n < -9998 || n > 9998)
        return FALSE;
    return bSetYearOf(nDay, nMonth, nYear, nYear + n);
}

BOOL bSetMonthOf(int &nDay, int &nMonth, int &nYear, int nNewMonth)
{
    return bChangeTriple(nDay, nMonth, nYear,
                         [nNewMonth](int &d, int &m, int &y) { return bStepSetMonth(d, m, y, nNewMonth); });
}

BOOL bAddMonthsTo(int &nDay, int &nMonth, int &nYear, int n)
{
    if (nMonth < 1 || nMonth > 12 || nYear < 1 || nYear > 9999)
        return FALSE;
    int nNewMonth = nMonth + n % 12;
    int nYears = n / 12;
    if (nNewMonth > 12) {
        nNewMonth -= 12;
        ++nYears;
    } else if (nNewMonth < 1) {
        nNewMonth += 12;
        --nYears;
    }
    const int nNewYear = nYear + nYears;
    return bChangeTriple(nDay, nMonth, nYear, [nNewMonth, nNewYear](int &d, int &m, int &y) {
        m = nNewMonth;
        return bStepSetYear(d, m, y, nNewYear);
    });
}

BOOL bSetDayOf(int &nDay, int &nMonth, int &nYear, int nNewDay)
{
    return bChangeTriple(nDay, nMonth, nYear,
                         [nNewDay](int &d, int &m, int &y) { return bStepSetDay(d, m, y, nNewDay); });
}

BOOL bSetFieldsOf(int &nDay, int &nMonth, int &nYear, int nNewYear, int nNewMonth, int nNewDay)
{
    /* Each step as its setter takes it, a refused field keeping its value; the dropped days are
     * judged on the whole result only, since the way from the old date to the new one may pass
     * through them (10 October 2000 to 10 March 1582 meets 10 October 1582 after the year). */
    return bChangeTriple(nDay, nMonth, nYear, [=](int &d, int &m, int &y) {
        bStepSetYear(d, m, y, nNewYear);
        bStepSetMonth(d, m, y, nNewMonth);
        bStepSetDay(d, m, y, nNewDay);
        return true;
    });
}

BOOL bAddDaysTo(int &nDay, int &nMonth, int &nYear, int n)
{
    int nNumber = 0;
    if (!bDateToDayNumber(nDay, nMonth, nYear, &nNumber, TRUE))
        return FALSE;
    int64_t nTarget = static_cast<int64_t>(nNumber) + n;
    if (nTarget > kDayNumberLast + 1 || nTarget < kFirstDayNumber)
        return FALSE;
    return bDayNumberToDate(static_cast<int>(nTarget), &nDay, &nMonth, &nYear);
}

/* ---- CXDate ------------------------------------------------------------------------------ */

void CXDate::Pack(int nDay, int nMonth, int nYear)
{
    m_ab[0] = static_cast<BYTE>(nDay);
    m_ab[1] = static_cast<BYTE>(nMonth);
    m_ab[2] = static_cast<BYTE>(nYear);
    m_ab[3] = static_cast<BYTE>(nYear >> 8);
}

namespace {

/* Unpacks a date, applies one triple operation and packs the result back when it succeeds. */
template <typename Op>
BOOL ChangeDate(CXDate &date, Op op)
{
    int nDay = date.nDay(), nMonth = date.nMonth(), nYear = date.nYear();
    if (!op(nDay, nMonth, nYear))
        return FALSE;
    date.Pack(nDay, nMonth, nYear);
    return TRUE;
}

} // namespace

BOOL CXDate::SetYear(int nYear)
{
    return ChangeDate(*this, [nYear](int &d, int &m, int &y) { return bSetYearOf(d, m, y, nYear); });
}

BOOL CXDate::AddYears(int n)
{
    return ChangeDate(*this, [n](int &d, int &m, int &y) { return bAddYearsTo(d, m, y, n); });
}

BOOL CXDate::SetMonth(int nMonth)
{
    return ChangeDate(*this, [nMonth](int &d, int &m, int &y) { return bSetMonthOf(d, m, y, nMonth); });
}

BOOL CXDate::AddMonths(int n)
{
    return ChangeDate(*this, [n](int &d, int &m, int &y) { return bAddMonthsTo(d, m, y, n); });
}

BOOL CXDate::SetDay(int nDay)
{
    return ChangeDate(*this, [nDay](int &d, int &m, int &y) { return bSetDayOf(d, m, y, nDay); });
}

BOOL CXDate::SetFields(int nYear, int nMonth, int nDay)
{
    return ChangeDate(*this, [=](int &d, int &m, int &y) { return bSetFieldsOf(d, m, y, nYear, nMonth, nDay); });
}

BOOL CXDate::AddDays(int n)
{
    if (bIsEmpty())
        return TRUE;
    return ChangeDate(*this, [n](int &d, int &m, int &y) { return bAddDaysTo(d, m, y, n); });
}

int CXDate::DayOfWeek() const
{
    int n = 0;
    if (!bDateToDayNumber(nDay(), nMonth(), nYear(), &n, TRUE))
        return -1;
    // Day 1 (1 January 1800) was a Wednesday.
    return PositiveMod7(n + 2);
}

BOOL CXDate::GetWeek(int *pnYear, int *pnWeek, int *pnWeekday) const
{
    int nDow = DayOfWeek();
    if (nDow < 0)
        return FALSE;
    int nWeekday = (nDow + 6) % 7 + 1;
    // The week belongs to the year of its Thursday.
    CXDate thursday = *this;
    if (!thursday.AddDays(4 - nWeekday))
        return FALSE;
    if (pnYear != nullptr)
        *pnYear = thursday.nYear();
    if (pnWeek != nullptr)
        *pnWeek = (nDayOfYear(thursday) - 1) / 7 + 1;
    if (pnWeekday != nullptr)
        *pnWeekday = nWeekday;
    return TRUE;
}

int nDayOfYear(const CXDate &date)
{
    int nMonth = date.nMonth();
    if (nMonth < 1 || nMonth > 12)
        return 0;
    int nLeap = nMonth > 2 && bIsLeapYear(date.nYear()) ? 1 : 0;
    return kDaysBeforeMonth[nMonth - 1] + nLeap + date.nDay();
}

int nDateToDayNumberChecked(const CXDate &date, int *pnDayNumber)
{
    return bDateToDayNumber(date.nDay(), date.nMonth(), date.nYear(), pnDayNumber, TRUE) ? 0
                                                                                          : DATE_ERR_INVALID_DATE;
}

int nJulianDayNumber(const CXDate &date)
{
    int nDay = date.nDay(), nMonth = date.nMonth(), nYear = date.nYear();
    if (nMonth < 1 || nMonth > 12)
        return 0;
    // The ten days that never were count as the first Gregorian day.
    if (bInDroppedDays(nDay, nMonth, nYear))
        nDay = kFirstGregorianDay;
    return JulianDayNumberOf(nDay, nMonth, nYear);
}

int nCompareDate(const CXDate &a, const CXDate &b)
{
    DWORD x = a.dwWord(), y = b.dwWord();
    return x > y ? 1 : x < y ? -1 : 0;
}
