/*
 * The 8-byte date-time CXDateTime and the fixed-width text forms of dates and date-times.
 *
 * The text form YYYYMMDDHHMMSSmmm (17 characters, no separators) is what records, messages
 * and the virtual machine exchange; shorter forms are its prefixes.  The readers come in two
 * kinds: validating ones, which answer 110 or 111 and keep the value otherwise as it was, and
 * plain ones, which take the digits where they stand.  8-bit and UTF-16 forms share one
 * implementation through a character template.
 */
#include "DateTime.h"

#include "WideBuffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Null counts as an empty text, which spares the readers a null test of their own.
template <typename Char>
int TextLength(const Char *psz)
{
    int n = 0;
    if (psz != nullptr) {
        while (psz[n] != 0)
            ++n;
    }
    return n;
}

// Accepts the ASCII digits only, for both character types and whatever the locale.
template <typename Char>
bool IsDigit(Char c)
{
    return c >= '0' && c <= '9';
}

/* The value of the leading digits of count characters (stops at the first non-digit, as the
 * run time's atoi does on such fields). */
template <typename Char>
int DigitsValue(const Char *p, int nCount)
{
    // The caller sees to it that nCount characters can be read. "12a4" gives 12.
    int n = 0;
    for (int i = 0; i < nCount && IsDigit(p[i]); ++i)
        n = n * 10 + (p[i] - '0');
    return n;
}

// Reads a field by position. A field that lies wholly in the text gives its leading digits; one
// that is cut off gives 0 unless bAllowShort is set, and one that starts at or behind the end
// gives 0 in either case.
template <typename Char>
int DigitsToInt(const Char *pszText, int nStart, int nCount, BOOL bAllowShort)
{
    if (pszText == nullptr || nStart < 0 || nCount <= 0)
        return 0;
    int nLength = TextLength(pszText);
    if (nStart + nCount <= nLength)
        return DigitsValue(pszText + nStart, nCount);
    if (nStart >= nLength || !bAllowShort)
        return 0;
    // A short run counts as if zeros filled it: "7" in a 3-digit field is 700.
    int nHave = nLength - nStart;
    int n = DigitsValue(pszText + nStart, nHave);
    // Only characters missing from the text are filled up, not those that are no digits: "75" in a
    // 3-digit field gives 750, but "7x" gives 70, from the 7 and one missing place.
    for (int i = nHave; i < nCount; ++i)
        n *= 10;
    return n;
}

// Fills the places nStart to nEnd - 1 and puts the terminator at nEnd, so the buffer needs nEnd +
// 1 characters. Number 7 with start 0, width 3 and end 5 gives "00700". When the width does not
// fit before nEnd, the whole range becomes zeros.
template <typename Char>
void ZeroPadded(Char *pszBuffer, int nStart, int nWidth, int nNumber, int nEnd)
{
    if (pszBuffer == nullptr || nStart < 0 || nEnd < nStart)
        return;
    if (nStart + nWidth <= nEnd && nWidth > 0) {
        unsigned u = nNumber < 0 ? 0u : static_cast<unsigned>(nNumber);
        // Written from the last digit backwards, so digits beyond the width are dropped from the
        // front: 1234 in width 2 gives "34". A negative number is written as zeros.
        for (int i = nStart + nWidth - 1; i >= nStart; --i) {
            pszBuffer[i] = static_cast<Char>('0' + u % 10);
            u /= 10;
        }
        for (int i = nStart + nWidth; i < nEnd; ++i)
            pszBuffer[i] = '0';
    } else {
        for (int i = nStart; i < nEnd; ++i)
            pszBuffer[i] = '0';
    }
    pszBuffer[nEnd] = 0;
}

/* Writes count digits of a number; the first digit is not reduced modulo 10, so a field too
 * large for its width shows as a character beyond '9' rather than as a wrong number. */
void WriteDigits(char *p, unsigned n, int nCount)
{
    // The table limits nCount to 1 to 4. For 2024 in four digits the quotients by 1000, 100, 10
    // and 1 leave 2, 0, 2 and 4. A number of 123 in two digits starts with '0' + 12, which is '<'.
    static const unsigned kPowers[] = {1, 10, 100, 1000};
    p[0] = static_cast<char>('0' + n / kPowers[nCount - 1]);
    for (int i = 1; i < nCount; ++i)
        p[i] = static_cast<char>('0' + n / kPowers[nCount - 1 - i] % 10);
}

// The buffer needs room for the clamped n plus the terminator, which is written even for n = 0.
template <typename Char>
void CopyPrefix(Char *pszBuffer, const char *pszFull, int n, int nMax)
{
    if (pszBuffer == nullptr)
        return;
    if (n < 0)
        n = 0;
    if (n > nMax)
        n = nMax;
    // Going through uint8_t keeps a byte above 0x7F from being sign-extended in the UTF-16 form.
    for (int i = 0; i < n; ++i)
        pszBuffer[i] = static_cast<Char>(static_cast<uint8_t>(pszFull[i]));
    pszBuffer[n] = 0;
}

// Fills exactly 8 characters and writes no terminator.
void DateDigits(const CXDate &date, char *p)
{
    WriteDigits(p, static_cast<unsigned>(date.nYear()), 4);
    WriteDigits(p + 4, static_cast<unsigned>(date.nMonth()), 2);
    WriteDigits(p + 6, static_cast<unsigned>(date.nDay()), 2);
}

// Fills exactly 9 characters without a terminator. 45296789 ms leaves 12 hours, 34 minutes, 56
// seconds and 789 ms, written as "123456789".
void TimeDigits(DWORD ms, char *p)
{
    WriteDigits(p, ms / 3600000, 2);
    WriteDigits(p + 2, ms % 3600000 / 60000, 2);
    WriteDigits(p + 4, ms % 60000 / 1000, 2);
    WriteDigits(p + 6, ms % 1000, 3);
}

/* YYYYMMDD of at least 8 characters into a triple; false for a non-digit, a month outside
 * 1-12, a day outside its month or a year above 9999 (the year 0000 passes). */
template <typename Char>
bool ReadDate(const Char *pszText, int &nDay, int &nMonth, int &nYear)
{
    // The length is checked first so that the fixed positions below can be read. Characters behind
    // the eighth are ignored, which lets the date-time reader pass its whole text.
    if (TextLength(pszText) < 8)
        return false;
    for (int i = 0; i < 8; ++i) {
        if (!IsDigit(pszText[i]))
            return false;
    }
    nYear = DigitsValue(pszText, 4);
    nMonth = DigitsValue(pszText + 4, 2);
    nDay = DigitsValue(pszText + 6, 2);
    // The order matters: nDaysInMonth is asked only once the month is known to lie in 1 to 12.
    if (nMonth < 1 || nMonth > 12 || nDay < 1 || nDay > nDaysInMonth(nMonth, nYear))
        return false;
    // 5-14 October 1582 never existed.
    return bDateToDayNumber(nDay, nMonth, nYear, nullptr, FALSE) != FALSE;
}

/* HHMMSS[m[m[m]]] into a millisecond count; false when it is not a valid time. */
template <typename Char>
bool ReadTime(const Char *pszText, DWORD &dwMs)
{
    // These lengths would cut an hour, minute or second in half. Lengths 2 and 4 are accepted with
    // the missing fields as 0, and an empty text is midnight.
    int nLength = TextLength(pszText);
    if (nLength == 1 || nLength == 3 || nLength == 5)
        return false;
    int nDigits = 0;
    for (; nDigits < nLength && nDigits < 9; ++nDigits) {
        // A non-digit among the first six characters is an error; later it just ends the
        // milliseconds, so "123456.7" reads as 12:34:56.000. Characters behind the ninth are not
        // looked at.
        if (!IsDigit(pszText[nDigits])) {
            if (nDigits < 6)
                return false;
            break;
        }
    }
    int h = nDigits >= 2 ? DigitsValue(pszText, 2) : 0;
    int m = nDigits >= 4 ? DigitsValue(pszText + 2, 2) : 0;
    int s = nDigits >= 6 ? DigitsValue(pszText + 4, 2) : 0;
    int nMsDigits = nDigits > 6 ? nDigits - 6 : 0;
    // Without millisecond digits the pointer stays at the start, as position 6 may lie behind a
    // short text.
    int ms = DigitsValue(pszText + (nMsDigits > 0 ? 6 : 0), nMsDigits);
    // The digits are a decimal fraction of a second: "1234565" means 500 ms, not 5.
    for (int i = nMsDigits; nMsDigits > 0 && i < 3; ++i)
        ms *= 10;
    if (h > 23 || m > 59 || s > 59 || ms > 999)
        return false;
    // dwMs is written only on success. The largest value, 86399999, fits an int.
    dwMs = static_cast<DWORD>(((h * 60 + m) * 60 + s) * 1000 + ms);
    return true;
}

// The time is cleared before anything is read. A bad date therefore leaves the old date at
// midnight, and a bad time leaves the new date at midnight.
template <typename Char>
int FromTextChecked(CXDateTime &dt, const Char *pszText)
{
    dt.SetMillisecondsWord(0);
    int nDay = 0, nMonth = 0, nYear = 0;
    if (!ReadDate(pszText, nDay, nMonth, nYear))
        return DATE_ERR_INVALID_DATE;
    dt.Date().Pack(nDay, nMonth, nYear);
    // Eight characters are a date alone, and its time is midnight.
    if (TextLength(pszText) < 9)
        return 0;
    DWORD dwMs = 0;
    if (!ReadTime(pszText + 8, dwMs))
        return DATE_ERR_INVALID_TIME;
    dt.SetMillisecondsWord(dwMs);
    return 0;
}

// Nothing is checked for range: fields that are missing or do not start with a digit become 0 and
// go to Pack like that. Callers that need a valid date use FromTextChecked.
template <typename Char>
void FromTextPlain(CXDateTime &dt, const Char *pszText)
{
    dt.SetMillisecondsWord(0);
    dt.Date().Pack(DigitsToInt(pszText, 6, 2, FALSE), DigitsToInt(pszText, 4, 2, FALSE),
                   DigitsToInt(pszText, 0, 4, FALSE));
    if (TextLength(pszText) <= 8)
        return;
    int h = DigitsToInt(pszText, 8, 2, FALSE);
    int m = DigitsToInt(pszText, 10, 2, FALSE);
    int s = DigitsToInt(pszText, 12, 2, FALSE);
    // Only the milliseconds may be cut short, with a lone "7" read as 700. The largest fields,
    // 99:99:99 and 999 ms, still give a sum within an int.
    int ms = DigitsToInt(pszText, 14, 3, TRUE);
    dt.SetMillisecondsWord(static_cast<DWORD>(((h * 60 + m) * 60 + s) * 1000 + ms));
}

/* The first characters of a byte-string handle as a terminated text of at most nMax units. */
template <typename Char>
void HandleText(const CXSharedString &source, Char *pszOut, int nMax)
{
    // The division drops an odd last byte of a UTF-16 source. pszOut must hold nMax + 1 units.
    int n = static_cast<int>(source.cbLength() / sizeof(Char));
    if (n > nMax)
        n = nMax;
    if (n > 0)
        memcpy(pszOut, source.pbGet(), n * sizeof(Char));
    pszOut[n] = 0;
}

} // namespace

/* ---- CXDate texts ---------------------------------------------------------------------- */

void CXDate::ToTextA(char *pszBuffer, int n) const
{
    // Not terminated: CopyPrefix never reads beyond 8 characters and adds the terminator itself.
    // With n = 6 the caller gets YYYYMM and needs 7 characters.
    char sz[8];
    DateDigits(*this, sz);
    CopyPrefix(pszBuffer, sz, n, 8);
}

void CXDate::ToTextW(WCHAR *pszBuffer, int n) const
{
    char sz[8];
    DateDigits(*this, sz);
    CopyPrefix(pszBuffer, sz, n, 8);
}

// A refused text leaves the date as it was; text behind the first 8 characters is not examined.
BOOL CXDate::FromTextCheckedA(const char *pszText)
{
    int nDay = 0, nMonth = 0, nYear = 0;
    if (!ReadDate(pszText, nDay, nMonth, nYear))
        return FALSE;
    Pack(nDay, nMonth, nYear);
    return TRUE;
}

BOOL CXDate::FromTextCheckedW(const WCHAR *pszText)
{
    int nDay = 0, nMonth = 0, nYear = 0;
    if (!ReadDate(pszText, nDay, nMonth, nYear))
        return FALSE;
    Pack(nDay, nMonth, nYear);
    return TRUE;
}

/* ---- CXDateTime -------------------------------------------------------------------------- */

DWORD CXDateTime::dwMilliseconds() const
{
    // The count is kept as four bytes, lowest first, and put together by shifts, so neither the
    // alignment of the object nor the machine's byte order matters.
    return static_cast<DWORD>(m_abMs[0]) | static_cast<DWORD>(m_abMs[1]) << 8 |
           static_cast<DWORD>(m_abMs[2]) << 16 | static_cast<DWORD>(m_abMs[3]) << 24;
}

void CXDateTime::SetMillisecondsWord(DWORD dw)
{
    for (int i = 0; i < 4; ++i)
        m_abMs[i] = static_cast<BYTE>(dw >> (8 * i));
}

// Takes the fields unchecked; the setters for single fields are the ones that refuse values out of
// range.
void CXDateTime::Set(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond, int nMillisecond)
{
    m_date.Pack(nDay, nMonth, nYear);
    SetMillisecondsWord(static_cast<DWORD>(nMillisecond + (nSecond + (nMinute + nHour * 60) * 60) * 1000));
}

namespace {

/* Replaces one field of the time (unit ms, range 0..nMax) and keeps the others. */
BOOL SetTimeField(CXDateTime &dt, int n, int nMax, DWORD dwUnit, DWORD dwModulus)
{
    if (n < 0 || n > nMax)
        return FALSE;
    DWORD ms = dt.dwMilliseconds();
    // The modulus takes off the larger units and the division the smaller ones. For SetMinute(5)
    // on 45296789 ms (12:34:56.789) the old field is 34; taking off 34 minutes and adding 5 gives
    // 43556789, which is 12:05:56.789.
    DWORD dwOld = ms % dwModulus / dwUnit;
    dt.SetMillisecondsWord(ms - dwOld * dwUnit + static_cast<DWORD>(n) * dwUnit);
    return TRUE;
}

} // namespace

BOOL CXDateTime::SetHour(int n)
{
    // The hour has no larger unit above it, so the modulus is one that leaves any time of day
    // unchanged.
    return SetTimeField(*this, n, 23, 3600000, 0xFFFFFFFFu);
}

BOOL CXDateTime::SetMinute(int n)
{
    return SetTimeField(*this, n, 59, 60000, 3600000);
}

BOOL CXDateTime::SetSecond(int n)
{
    return SetTimeField(*this, n, 59, 1000, 60000);
}

BOOL CXDateTime::SetMillisecond(int n)
{
    return SetTimeField(*this, n, 999, 1, 1000);
}

void CXDateTime::Clear()
{
    m_date.Clear();
    SetMillisecondsWord(0);
}

// The day of the week is not filled in; that member of *pst keeps whatever it held.
void CXDateTime::ToSystemTime(SYSTEMTIME *pst) const
{
    if (pst == nullptr)
        return;
    DWORD ms = dwMilliseconds();
    pst->wYear = static_cast<WORD>(m_date.nYear());
    pst->wMonth = static_cast<WORD>(m_date.nMonth());
    pst->wDay = static_cast<WORD>(m_date.nDay());
    pst->wHour = static_cast<WORD>(ms / 3600000);
    pst->wMinute = static_cast<WORD>(ms % 3600000 / 60000);
    pst->wSecond = static_cast<WORD>(ms % 60000 / 1000);
    pst->wMilliseconds = static_cast<WORD>(ms % 1000);
}

BOOL CXDateTime::FromSystemTime(const SYSTEMTIME &st)
{
    /* The three date setters one after the other could be refused halfway (the way from the old
     * date to the new one may cross the dropped days of 1582) and leave a mix of both dates:
     * the date is set as one change, judged on its result. */
    if (!m_date.SetFields(st.wYear, st.wMonth, st.wDay))
        return FALSE;
    SetHour(st.wHour);
    SetMinute(st.wMinute);
    SetSecond(st.wSecond);
    return SetMillisecond(st.wMilliseconds);
}

// All fields come from a single reading of the clock, so date and time cannot fall on two sides of
// midnight. The value does not record that it is local time.
void CXDateTime::SetNow()
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    Set(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
}

// Like SetNow but in UTC. Nothing in the value tells the two apart, so comparing one kind with the
// other is up to the caller to avoid.
void CXDateTime::SetNowUtc()
{
    SYSTEMTIME st;
    GetSystemTime(&st);
    Set(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
}

// The duration may be negative. The stored time must be below one day, because only one day is
// carried or borrowed after the division.
BOOL CXDateTime::AddDuration(int64_t nMilliseconds)
{
    // Division truncates toward zero, so the remainder has the sign of the duration. Adding -2000
    // ms to 00:00:01.000 gives q = 0 and ms = -1000, which the branch below turns into 86399000
    // with q = -1: 23:59:59 on the day before.
    int64_t q = nMilliseconds / kMsPerDay;
    int64_t ms = static_cast<int64_t>(dwMilliseconds()) + nMilliseconds % kMsPerDay;
    if (ms < 0) {
        ms += kMsPerDay;
        --q;
    } else if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        ++q;
    }
    if (q == 0) {
        SetMillisecondsWord(static_cast<DWORD>(ms));
        return TRUE;
    }
    // The whole change or none of it: the time moves only when the date can.
    if (q > 0x7FFFFFFF || q < -0x7FFFFFFF)
        return FALSE;
    // Works on a copy, so a refused AddDays leaves both date and time as they were.
    CXDate date = m_date;
    if (!date.AddDays(static_cast<int>(q)))
        return FALSE;
    m_date = date;
    SetMillisecondsWord(static_cast<DWORD>(ms));
    return TRUE;
}

// Writes 8 date and 9 time characters and no terminator, so psz needs kDateTimeTextLength
// characters.
void CXDateTime::FullText(char *psz) const
{
    DateDigits(m_date, psz);
    TimeDigits(dwMilliseconds(), psz + 8);
}

// n picks the precision: 8 gives the date, 12 goes to the minute, 14 to the second and 17 to the
// millisecond. The buffer needs one character more for the terminator; a larger n is cut to 17.
void CXDateTime::ToTextA(char *pszBuffer, int n) const
{
    char sz[kDateTimeTextLength];
    FullText(sz);
    CopyPrefix(pszBuffer, sz, n, kDateTimeTextLength);
}

void CXDateTime::ToTextW(WCHAR *pszBuffer, int n) const
{
    char sz[kDateTimeTextLength];
    FullText(sz);
    CopyPrefix(pszBuffer, sz, n, kDateTimeTextLength);
}

// The same for the time alone, with at most 9 characters: n = 6 gives HHMMSS.
void CXDateTime::TimeToTextA(char *pszBuffer, int n) const
{
    char sz[9];
    TimeDigits(dwMilliseconds(), sz);
    CopyPrefix(pszBuffer, sz, n, 9);
}

void CXDateTime::TimeToTextW(WCHAR *pszBuffer, int n) const
{
    char sz[9];
    TimeDigits(dwMilliseconds(), sz);
    CopyPrefix(pszBuffer, sz, n, 9);
}

int CXDateTime::ToSharedString(CXSharedString &target) const
{
    WCHAR sz[kDateTimeTextLength + 1];
    ToTextW(sz, kDateTimeTextLength);
    return target.AssignN(sz, kDateTimeTextLength);
}

BOOL CXDateTime::ToWideBuffer(CXWideBuffer &buffer) const
{
    WCHAR sz[kDateTimeTextLength + 1];
    ToTextW(sz, kDateTimeTextLength);
    buffer.AssignN(sz, kDateTimeTextLength);
    // The buffer keeps its old text when the heap refuses: tell the two apart by the text.
    return buffer.EqualsText(sz);
}

BOOL CXDateTime::NewWideBuffer(CXWideBuffer &buffer) const
{
    WCHAR sz[kDateTimeTextLength + 1];
    ToTextW(sz, kDateTimeTextLength);
    buffer.InitN(sz, kDateTimeTextLength);
    // Success is judged by the length alone, which must be that of the full text.
    return buffer.Length() == kDateTimeTextLength;
}

// The result belongs to the caller, who releases it with free(); it is null when the heap refuses.
WCHAR *CXDateTime::ToNewText() const
{
    WCHAR *psz = static_cast<WCHAR *>(malloc((kDateTimeTextLength + 1) * sizeof(WCHAR)));
    if (psz != nullptr)
        ToTextW(psz, kDateTimeTextLength);
    return psz;
}

int CXDateTime::ToBuffer(CXSharedString &target, DWORD dwFlags) const
{
    if (dwFlags & DATE_BUFFER_UTF16) {
        WCHAR sz[kDateTimeTextLength + 1];
        ToTextW(sz, kDateTimeTextLength);
        // AssignRaw takes a size in bytes: 34 for the UTF-16 form and 17 for the 8-bit one, both
        // without the terminator. The form is not stored, so FromBuffer must be given the same
        // flag.
        return target.AssignRaw(sz, kDateTimeTextLength * sizeof(WCHAR));
    }
    char sz[kDateTimeTextLength + 1];
    ToTextA(sz, kDateTimeTextLength);
    return target.AssignRaw(sz, kDateTimeTextLength);
}

// The fields are not padded, so this text is for display and none of the readers here takes it: 5
// March 2024 gives "2024-3-5 7:8:9,5". It is cut to fit the buffer and always terminated.
void CXDateTime::FormatReadable(WCHAR *pszBuffer, int cchBuffer) const
{
    if (pszBuffer == nullptr || cchBuffer <= 0)
        return;
    SYSTEMTIME st;
    ToSystemTime(&st);
    // Seven 16-bit fields of at most 5 digits and 6 separators make 41 characters, so nothing is
    // cut at this point.
    char sz[64];
    snprintf(sz, sizeof sz, "%d-%d-%d %d:%d:%d,%d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
             st.wSecond, st.wMilliseconds);
    CopyPrefix(pszBuffer, sz, static_cast<int>(strlen(sz)), cchBuffer - 1);
}

// Changes the time and leaves the date alone; a refused text changes neither. A null or empty text
// is accepted as midnight.
BOOL CXDateTime::SetTimeFromTextA(const char *pszText)
{
    DWORD dwMs = 0;
    if (!ReadTime(pszText, dwMs))
        return FALSE;
    SetMillisecondsWord(dwMs);
    return TRUE;
}

BOOL CXDateTime::SetTimeFromTextW(const WCHAR *pszText)
{
    DWORD dwMs = 0;
    if (!ReadTime(pszText, dwMs))
        return FALSE;
    SetMillisecondsWord(dwMs);
    return TRUE;
}

int CXDateTime::FromTextCheckedA(const char *pszText)
{
    return FromTextChecked(*this, pszText);
}

int CXDateTime::FromTextCheckedW(const WCHAR *pszText)
{
    return FromTextChecked(*this, pszText);
}

void CXDateTime::FromTextA(const char *pszText)
{
    FromTextPlain(*this, pszText);
}

void CXDateTime::FromText(const WCHAR *pszText)
{
    FromTextPlain(*this, pszText);
}

// The bytes carry no terminator of their own, so they are copied to a terminated local text first,
// and anything beyond 17 characters is ignored.
void CXDateTime::FromBuffer(const CXSharedString &source, DWORD dwFlags)
{
    if (dwFlags & DATE_BUFFER_UTF16) {
        WCHAR sz[kDateTimeTextLength + 1];
        HandleText(source, sz, kDateTimeTextLength);
        FromText(sz);
        return;
    }
    char sz[kDateTimeTextLength + 1];
    HandleText(source, sz, kDateTimeTextLength);
    FromTextA(sz);
}

// Like FromBuffer but through the validating reader, with its result codes and its effect on the
// value after an error.
int CXDateTime::FromBufferChecked(const CXSharedString &source, DWORD dwFlags)
{
    if (dwFlags & DATE_BUFFER_UTF16) {
        WCHAR sz[kDateTimeTextLength + 1];
        HandleText(source, sz, kDateTimeTextLength);
        return FromTextCheckedW(sz);
    }
    char sz[kDateTimeTextLength + 1];
    HandleText(source, sz, kDateTimeTextLength);
    return FromTextCheckedA(sz);
}

/* ---- Comparisons and differences ---------------------------------------------------------- */

int nCompareDateTime(const CXDateTime &a, const CXDateTime &b)
{
    // The time counts only between equal dates.
    int n = nCompareDate(a.Date(), b.Date());
    if (n != 0)
        return n;
    DWORD x = a.dwMilliseconds(), y = b.dwMilliseconds();
    return x > y ? 1 : x < y ? -1 : 0;
}

// Positive when a is the later one. *pnDuration is written only when both dates have a day number.
int nDateTimeDifference(const CXDateTime &a, const CXDateTime &b, int64_t *pnDuration)
{
    int na = 0, nb = 0;
    if (nDateToDayNumberChecked(a.Date(), &na) != 0 || nDateToDayNumberChecked(b.Date(), &nb) != 0)
        return DATE_ERR_INVALID_DATE;
    if (pnDuration != nullptr)
        *pnDuration = (static_cast<int64_t>(na) * kMsPerDay + a.dwMilliseconds()) -
                      (static_cast<int64_t>(nb) * kMsPerDay + b.dwMilliseconds());
    return 0;
}

// Counts calendar days and ignores the time: from 23:59 to 00:01 of the next day is 1. *pnDays is
// written even when the answer is FALSE: 0 for an invalid a, and the day number of a when only b
// is invalid.
BOOL bDayDifference(const CXDateTime &a, const CXDateTime &b, int *pnDays)
{
    int na = 0, nb = 0;
    bool fA = nDateToDayNumberChecked(a.Date(), &na) == 0;
    bool fB = nDateToDayNumberChecked(b.Date(), &nb) == 0;
    if (!fB)
        nb = 0;
    if (!fA)
        na = nb = 0;
    if (pnDays != nullptr)
        *pnDays = na - nb;
    return fA && fB;
}

int nCompareTimeThenDate(const CXDateTime &a, const CXDateTime &b)
{
    // Compared as signed numbers, unlike in nCompareDateTime, so a stored word of 0x80000000 or
    // more sorts before midnight.
    LONG x = static_cast<LONG>(a.dwMilliseconds()), y = static_cast<LONG>(b.dwMilliseconds());
    if (x != y)
        return x > y ? 1 : -1;
    return nCompareDate(a.Date(), b.Date());
}

// Fixed-width fields with leading zeros make the order of the texts the order in time. A shorter
// text is compared as a prefix: "20240305" equals each time on that day. Characters behind the
// seventeenth are ignored.
int nCompareDateTimeText(const CXDateTime &dt, const WCHAR *pszText)
{
    WCHAR sz[kDateTimeTextLength + 1];
    dt.ToTextW(sz, kDateTimeTextLength);
    int nText = TextLength(pszText);
    // The date-time's text is never empty, so an empty text is the smaller; else the common
    // length decides.
    if (nText == 0)
        return 1;
    int n = nText < kDateTimeTextLength ? nText : kDateTimeTextLength;
    for (int i = 0; i < n; ++i) {
        if (sz[i] != pszText[i])
            return sz[i] < pszText[i] ? -1 : 1;
    }
    return 0;
}

/* ---- SYSTEMTIME from texts and digit helpers --------------------------------------------- */

int SystemTimeFromDateText(const WCHAR *pszText, SYSTEMTIME *pst)
{
    // The result is 0 in every case, so it tells nothing about the text. Missing fields become 0,
    // no range is checked, and the day of the week is left as it was.
    if (pst == nullptr)
        return 0;
    pst->wYear = static_cast<WORD>(DigitsToInt(pszText, 0, 4, FALSE));
    pst->wMonth = static_cast<WORD>(DigitsToInt(pszText, 4, 2, FALSE));
    pst->wDay = static_cast<WORD>(DigitsToInt(pszText, 6, 2, FALSE));
    pst->wHour = pst->wMinute = pst->wSecond = pst->wMilliseconds = 0;
    return 0;
}

// Expects the time at the start of the text, without a date before it, and sets the date fields to
// 0.
int SystemTimeFromTimeText(const WCHAR *pszText, SYSTEMTIME *pst)
{
    if (pst == nullptr)
        return 0;
    pst->wYear = pst->wMonth = pst->wDay = 0;
    pst->wHour = static_cast<WORD>(DigitsToInt(pszText, 0, 2, FALSE));
    pst->wMinute = static_cast<WORD>(DigitsToInt(pszText, 2, 2, FALSE));
    pst->wSecond = static_cast<WORD>(DigitsToInt(pszText, 4, 2, FALSE));
    // The only field that may be cut short: "1234567" gives 700 ms.
    pst->wMilliseconds = static_cast<WORD>(DigitsToInt(pszText, 6, 3, TRUE));
    return 0;
}

// The field positions count characters from 0, so the month of a date text is read with start 4
// and count 2.
int nWideDigitsToInt(const WCHAR *pszText, int nStart, int nCount, BOOL bAllowShort)
{
    return DigitsToInt(pszText, nStart, nCount, bAllowShort);
}

int nAnsiDigitsToInt(const char *pszText, int nStart, int nCount, BOOL bAllowShort)
{
    return DigitsToInt(pszText, nStart, nCount, bAllowShort);
}

// nEnd is the index of the terminator, not the size of the buffer.
void WriteZeroPaddedA(char *pszBuffer, int nStart, int nWidth, int nNumber, int nEnd)
{
    ZeroPadded(pszBuffer, nStart, nWidth, nNumber, nEnd);
}

void WriteZeroPaddedW(WCHAR *pszBuffer, int nStart, int nWidth, int nNumber, int nEnd)
{
    ZeroPadded(pszBuffer, nStart, nWidth, nNumber, nEnd);
}
