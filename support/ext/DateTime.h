/*
 * The library's calendar: 4-byte dates (CXDate), 8-byte date-times (CXDateTime) and durations
 * (signed 64-bit millisecond counts), with validation, day-number arithmetic, fixed-width text
 * forms and SYSTEMTIME conversions.
 *
 * Day numbers count from 1 January 1800 = day 1; they are the astronomical Julian day number
 * less 2378496, so they run on without a gap or an overlap through every calendar change: the
 * Julian calendar up to 4 October 1582, the Gregorian calendar from 15 October 1582 (the ten
 * days between never existed and are invalid dates).  Leap years follow the Julian rule before
 * 1583 and the Gregorian rule from 1583.
 *
 * Dates and date-times sit in packed records at any alignment, so both classes hold nothing
 * but their little-endian bytes and read and write them one by one.  Every operation answers a
 * result code (1 or 0 for setters, 0/110/111/112 for validating conversions) and a refused
 * value leaves the date or date-time as it was.
 */
#ifndef KP_DATETIME_H
#define KP_DATETIME_H

#include "SharedString.h"
#include "windows.h"

#include <cstdint>

class CXWideBuffer;

/* Result codes of the validating conversions. */
enum : int {
    DATE_ERR_INVALID_DATE = 110,
    DATE_ERR_INVALID_TIME = 111,
    DATE_ERR_DURATION_TOO_SHORT = 112,
};

/* Flag of the byte-string forms: the bytes hold UTF-16 rather than 8-bit text. */
constexpr DWORD DATE_BUFFER_UTF16 = 16;

constexpr int kDayNumberLast = 2994988;    // 31 December 9999
constexpr int kDayNumberJulianBias = 2378496; // Julian day number of 31 December 1799
constexpr int kMsPerDay = 86400000;
constexpr int kDateTimeTextLength = 17;     // YYYYMMDDHHMMSSmmm

/* ---- Calendar on day, month, year triples ---------------------------------------------- */

BOOL bIsLeapYear(int nYear);
int nDaysInMonth(int nMonth, int nYear);
/* The day cut to the month's length; unchanged when any of the three is 0. */
int nClampDay(int nDay, int nMonth, int nYear);
/* 0 for an invalid triple or one of the ten days dropped in October 1582; else 1 and the day
 * number.  Without bValidate only the month and the day against its month are checked. */
BOOL bDateToDayNumber(int nDay, int nMonth, int nYear, int *pnDayNumber, BOOL bValidate);
int nDayNumberOf(int nDay, int nMonth, int nYear);
/* 0 for numbers above 2994989 (1 January 10000) or before 1 January of year 0. */
BOOL bDayNumberToDate(int nDayNumber, int *pnDay, int *pnMonth, int *pnYear);

/* Changes of a triple held by the caller: 1, or 0 with nothing changed.  A change is refused
 * when a value is out of range or when the date it gives is one of the ten dropped days. */
BOOL bSetYearOf(int &nDay, int &nMonth, int &nYear, int nNewYear);
BOOL bAddYearsTo(int &nDay, int &nMonth, int &nYear, int n);
BOOL bSetMonthOf(int &nDay, int &nMonth, int &nYear, int nNewMonth);
BOOL bAddMonthsTo(int &nDay, int &nMonth, int &nYear, int n);
BOOL bSetDayOf(int &nDay, int &nMonth, int &nYear, int nNewDay);
BOOL bAddDaysTo(int &nDay, int &nMonth, int &nYear, int n);
/* The year, month and day set in this order, each clamping the day or refused (keeping its
 * field) as its own setter; the whole change refused when the result is a dropped day. */
BOOL bSetFieldsOf(int &nDay, int &nMonth, int &nYear, int nNewYear, int nNewMonth, int nNewDay);

/* ---- CXDate ------------------------------------------------------------------------------ */

class CXDate {
public:
    int nDay() const { return m_ab[0]; }
    int nMonth() const { return m_ab[1]; }
    int nYear() const { return m_ab[2] | (m_ab[3] << 8); }
    /* year x 65536 + month x 256 + day: orders dates chronologically. */
    DWORD dwWord() const { return static_cast<DWORD>(nYear()) << 16 | nMonth() << 8 | nDay(); }
    bool bIsEmpty() const { return dwWord() == 0; }
    /* Stores the fields as they are (the year cut to 16 bits). */
    void Pack(int nDay, int nMonth, int nYear);
    void Clear() { Pack(0, 0, 0); }

    BOOL SetYear(int nYear);
    BOOL AddYears(int n);
    BOOL SetMonth(int nMonth);
    BOOL AddMonths(int n);
    BOOL SetDay(int nDay);
    /* bSetFieldsOf on the date. */
    BOOL SetFields(int nYear, int nMonth, int nDay);
    /* The empty date stays empty and answers 1. */
    BOOL AddDays(int n);

    /* 0 Sunday to 6 Saturday; -1 for an invalid date. */
    int DayOfWeek() const;
    /* The ISO 8601 week date: the week's year, week 1-53, weekday 1 Monday to 7 Sunday.  0 for
     * an invalid date (nothing written). */
    BOOL GetWeek(int *pnYear, int *pnWeek, int *pnWeekday) const;

    /* The first n characters (at most 8) of YYYYMMDD, terminated: the buffer holds n + 1. */
    void ToTextA(char *pszBuffer, int n) const;
    void ToTextW(WCHAR *pszBuffer, int n) const;
    /* At least 8 characters, YYYYMMDD; 0 (nothing changed) for a month outside 1-12, a day
     * outside the month or a year above 9999, else 1.  The year 0000 passes. */
    BOOL FromTextCheckedA(const char *pszText);
    BOOL FromTextCheckedW(const WCHAR *pszText);

    BYTE m_ab[4];
};

static_assert(sizeof(CXDate) == 4 && alignof(CXDate) == 1, "a date is 4 bytes at any alignment");

int nDayOfYear(const CXDate &date);
/* 0, or 110 for an invalid date. */
int nDateToDayNumberChecked(const CXDate &date, int *pnDayNumber);
/* The astronomical Julian day number: Julian calendar before 15 October 1582, Gregorian from. */
int nJulianDayNumber(const CXDate &date);
int nCompareDate(const CXDate &a, const CXDate &b);

/* ---- CXDateTime -------------------------------------------------------------------------- */

class CXDateTime {
public:
    CXDate &Date() { return m_date; }
    const CXDate &Date() const { return m_date; }
    DWORD dwMilliseconds() const;
    void SetMillisecondsWord(DWORD dw);
    bool bIsEmpty() const { return m_date.bIsEmpty() && dwMilliseconds() == 0; }

    /* Stores the fields without validation. */
    void Set(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond, int nMillisecond);
    BOOL SetHour(int n);
    BOOL SetMinute(int n);
    BOOL SetSecond(int n);
    BOOL SetMillisecond(int n);
    void Clear();

    /* wDayOfWeek is left as it was. */
    void ToSystemTime(SYSTEMTIME *pst) const;
    /* The date's fields as SetFields takes them, then the time's four setters; the millisecond
     * setter's result.  0 with nothing changed when the date is one of the dropped days. */
    BOOL FromSystemTime(const SYSTEMTIME &st);
    void SetNow();
    void SetNowUtc();
    /* Adds a signed count of milliseconds; the result of the day move, or 1. */
    BOOL AddDuration(int64_t nMilliseconds);

    /* The first n characters (at most 17) of YYYYMMDDHHMMSSmmm, terminated. */
    void ToTextA(char *pszBuffer, int n) const;
    void ToTextW(WCHAR *pszBuffer, int n) const;
    /* The first n characters (at most 9) of HHMMSSmmm, terminated. */
    void TimeToTextA(char *pszBuffer, int n) const;
    void TimeToTextW(WCHAR *pszBuffer, int n) const;
    int ToSharedString(CXSharedString &target) const;
    /* The full form into a wide buffer: 1, or 0 with the buffer as it was when the heap
     * refuses.  NewWideBuffer constructs the buffer on raw storage (what it held is not freed). */
    BOOL ToWideBuffer(CXWideBuffer &buffer) const;
    BOOL NewWideBuffer(CXWideBuffer &buffer) const;
    /* A heap copy of the full form (free() it), or null when the heap refuses. */
    WCHAR *ToNewText() const;
    /* 34 bytes of UTF-16 with DATE_BUFFER_UTF16, else 17 bytes of 8-bit text. */
    int ToBuffer(CXSharedString &target, DWORD dwFlags) const;
    /* "%d-%d-%d %d:%d:%d,%d": year, month, day, hour, minute, second, milliseconds; at most
     * cchBuffer characters with the terminator. */
    void FormatReadable(WCHAR *pszBuffer, int cchBuffer) const;

    /* HHMMSS[m[m[m]]]: 1 and only the time replaced, or 0. */
    BOOL SetTimeFromTextA(const char *pszText);
    BOOL SetTimeFromTextW(const WCHAR *pszText);
    /* 0, 110 (date) or 111 (time). */
    int FromTextCheckedA(const char *pszText);
    int FromTextCheckedW(const WCHAR *pszText);
    /* No validation at all. */
    void FromTextA(const char *pszText);
    void FromText(const WCHAR *pszText);
    void FromBuffer(const CXSharedString &source, DWORD dwFlags);
    int FromBufferChecked(const CXSharedString &source, DWORD dwFlags);

private:
    void FullText(char *psz) const;

    CXDate m_date;
    BYTE m_abMs[4];
};

static_assert(sizeof(CXDateTime) == 8 && alignof(CXDateTime) == 1, "a date-time is 8 bytes at any alignment");

int nCompareDateTime(const CXDateTime &a, const CXDateTime &b);
/* 0, or 110 when either date is invalid. */
int nDateTimeDifference(const CXDateTime &a, const CXDateTime &b, int64_t *pnDuration);
BOOL bDayDifference(const CXDateTime &a, const CXDateTime &b, int *pnDays);
int nCompareTimeThenDate(const CXDateTime &a, const CXDateTime &b);
/* The date-time's digits against a text, over the shorter of the two. */
int nCompareDateTimeText(const CXDateTime &dt, const WCHAR *pszText);

int SystemTimeFromDateText(const WCHAR *pszText, SYSTEMTIME *pst);
int SystemTimeFromTimeText(const WCHAR *pszText, SYSTEMTIME *pst);

/* The decimal value of count characters from start; see the .cpp for short texts. */
int nWideDigitsToInt(const WCHAR *pszText, int nStart, int nCount, BOOL bAllowShort);
int nAnsiDigitsToInt(const char *pszText, int nStart, int nCount, BOOL bAllowShort);
void WriteZeroPaddedA(char *pszBuffer, int nStart, int nWidth, int nNumber, int nEnd);
void WriteZeroPaddedW(WCHAR *pszBuffer, int nStart, int nWidth, int nNumber, int nEnd);

/* ---- Durations ----------------------------------------------------------------------------- */

constexpr char kszDurationFormat[] = "%d%02d%02d%02d%03d";
constexpr char kszDurationFormatHundredths[] = "%d%02d%02d%02d%02d";

int nDurationHourOfDay(int64_t nDuration);
int nDurationMinuteOfHour(int64_t nDuration);
int nDurationSecondOfMinute(int64_t nDuration);
/* Days, hours, minutes, seconds and milliseconds (or hundredths with that format), a "-" first
 * when negative; at most cchBuffer characters with the terminator.  Answers the characters
 * written. */
int nDurationToText(int64_t nDuration, WCHAR *pszBuffer, const char *pszFormat, int cchBuffer);
WCHAR *pszDurationToText(int64_t nDuration);
int nDurationToSharedString(int64_t nDuration, CXSharedString &target);
int nDurationToSharedStringHundredths(int64_t nDuration, CXSharedString &target);
int nDurationToBuffer(int64_t nDuration, CXSharedString &target, DWORD dwFlags);
/* 0, or 112 when fewer than 10 (9) characters follow the sign. */
int nDurationFromText(int64_t *pnDuration, const WCHAR *pszText);
int nDurationFromTextHundredths(int64_t *pnDuration, const WCHAR *pszText);
int nDurationFromBuffer(int64_t *pnDuration, const CXSharedString &source, DWORD dwFlags);
BOOL AddToDuration(int64_t *pnDuration, int64_t n);

#endif /* KP_DATETIME_H */
