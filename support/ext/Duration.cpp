/*
 * Durations: signed 64-bit millisecond counts and their text form, days followed by
 * two-digit hours, minutes and seconds and three-digit milliseconds (or two-digit hundredths)
 * without separators, "-" first for a negative duration: 1000000123 is one day and 123 ms.
 *
 * Every division and remainder truncates toward zero, so each field keeps the duration's sign
 * and is printed as its absolute value.  The days are printed as a 64-bit number: a duration
 * of more than 2^31 days still has a correct text.
 */
#include "DateTime.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int Abs32(int64_t n)
{
    return static_cast<int>(n < 0 ? -n : n);
}

/* The text form into an 8-bit buffer; answers its length. */
int FormatDuration(int64_t nDuration, bool fHundredths, char *psz, size_t cb)
{
    int64_t nDays = nDuration / kMsPerDay;
    int nLast = static_cast<int>(nDuration % 1000);
    if (fHundredths)
        nLast = static_cast<int>(nLast * 0.1 + 0.5);
    // The magnitude of the days; INT64_MIN's own magnitude does not fit, its unsigned one does.
    uint64_t uDays = nDays < 0 ? 0 - static_cast<uint64_t>(nDays) : static_cast<uint64_t>(nDays);
    int n = snprintf(psz, cb, fHundredths ? "%s%" PRIu64 "%02d%02d%02d%02d" : "%s%" PRIu64 "%02d%02d%02d%03d",
                     nDuration < 0 ? "-" : "", uDays, Abs32(nDurationHourOfDay(nDuration)),
                     Abs32(nDurationMinuteOfHour(nDuration)), Abs32(nDurationSecondOfMinute(nDuration)),
                     Abs32(nLast));
    return n < 0 ? 0 : n;
}

bool IsHundredthsFormat(const char *pszFormat)
{
    return pszFormat != nullptr && strcmp(pszFormat, kszDurationFormatHundredths) == 0;
}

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

/* The value of n characters, digits only counting (a field is not range-checked). */
int64_t FieldValue(const WCHAR *p, int n)
{
    int64_t v = 0;
    for (int i = 0; i < n && p[i] >= u'0' && p[i] <= u'9'; ++i)
        v = static_cast<int64_t>(static_cast<uint64_t>(v) * 10 + (p[i] - u'0'));
    return v;
}

int DurationFromText(int64_t *pnDuration, const WCHAR *pszText, int nLastDigits)
{
    if (pszText == nullptr)
        return DATE_ERR_DURATION_TOO_SHORT;
    bool fMinus = false;
    if (*pszText == u'+' || *pszText == u'\uFF0B') {
        ++pszText;
    } else if (*pszText == u'-' || *pszText == u'\uFF0D') {
        fMinus = true;
        ++pszText;
    }
    int n = TextLength(pszText);
    if (n < 6 + nLastDigits + 1)
        return DATE_ERR_DURATION_TOO_SHORT;
    const WCHAR *pEnd = pszText + n;
    int64_t nLast = FieldValue(pEnd - nLastDigits, nLastDigits);
    if (nLastDigits == 2)
        nLast *= 10;
    int64_t nSeconds = FieldValue(pEnd - nLastDigits - 2, 2);
    int64_t nMinutes = FieldValue(pEnd - nLastDigits - 4, 2);
    int64_t nHours = FieldValue(pEnd - nLastDigits - 6, 2);
    int64_t nDays = FieldValue(pszText, n - nLastDigits - 6);
    // Unsigned arithmetic: an absurd day count wraps instead of overflowing.
    uint64_t u = static_cast<uint64_t>(nDays) * kMsPerDay + static_cast<uint64_t>(nHours) * 3600000 +
                 static_cast<uint64_t>(nMinutes) * 60000 + static_cast<uint64_t>(nSeconds) * 1000 +
                 static_cast<uint64_t>(nLast);
    if (fMinus)
        u = 0 - u;
    if (pnDuration != nullptr)
        *pnDuration = static_cast<int64_t>(u);
    return 0;
}

WCHAR *NewWide(const char *psz, int n)
{
    WCHAR *pszOut = static_cast<WCHAR *>(malloc((n + 1) * sizeof(WCHAR)));
    if (pszOut == nullptr)
        return nullptr;
    for (int i = 0; i < n; ++i)
        pszOut[i] = static_cast<WCHAR>(static_cast<uint8_t>(psz[i]));
    pszOut[n] = 0;
    return pszOut;
}

int ToSharedString(int64_t nDuration, bool fHundredths, CXSharedString &target)
{
    char sz[48];
    int n = FormatDuration(nDuration, fHundredths, sz, sizeof sz);
    WCHAR wsz[48];
    for (int i = 0; i <= n; ++i)
        wsz[i] = static_cast<WCHAR>(static_cast<uint8_t>(sz[i]));
    return target.AssignN(wsz, n);
}

} // namespace

int nDurationHourOfDay(int64_t nDuration)
{
    return static_cast<int>(nDuration % kMsPerDay / 3600000);
}

int nDurationMinuteOfHour(int64_t nDuration)
{
    return static_cast<int>(nDuration % 3600000 / 60000);
}

int nDurationSecondOfMinute(int64_t nDuration)
{
    return static_cast<int>(nDuration % 60000 / 1000);
}

int nDurationToText(int64_t nDuration, WCHAR *pszBuffer, const char *pszFormat, int cchBuffer)
{
    if (pszBuffer == nullptr || cchBuffer <= 0)
        return 0;
    char sz[48];
    int n = FormatDuration(nDuration, IsHundredthsFormat(pszFormat), sz, sizeof sz);
    if (n > cchBuffer - 1)
        n = cchBuffer - 1;
    for (int i = 0; i < n; ++i)
        pszBuffer[i] = static_cast<WCHAR>(static_cast<uint8_t>(sz[i]));
    pszBuffer[n] = 0;
    return n;
}

WCHAR *pszDurationToText(int64_t nDuration)
{
    char sz[48];
    int n = FormatDuration(nDuration, false, sz, sizeof sz);
    return NewWide(sz, n);
}

int nDurationToSharedString(int64_t nDuration, CXSharedString &target)
{
    return ToSharedString(nDuration, false, target);
}

int nDurationToSharedStringHundredths(int64_t nDuration, CXSharedString &target)
{
    return ToSharedString(nDuration, true, target);
}

int nDurationToBuffer(int64_t nDuration, CXSharedString &target, DWORD dwFlags)
{
    char sz[48];
    int n = FormatDuration(nDuration, false, sz, sizeof sz);
    if ((dwFlags & DATE_BUFFER_UTF16) == 0)
        return target.AssignRaw(sz, n);
    WCHAR wsz[48];
    for (int i = 0; i < n; ++i)
        wsz[i] = static_cast<WCHAR>(static_cast<uint8_t>(sz[i]));
    return target.AssignRaw(wsz, n * static_cast<int>(sizeof(WCHAR)));
}

int nDurationFromText(int64_t *pnDuration, const WCHAR *pszText)
{
    return DurationFromText(pnDuration, pszText, 3);
}

int nDurationFromTextHundredths(int64_t *pnDuration, const WCHAR *pszText)
{
    return DurationFromText(pnDuration, pszText, 2);
}

int nDurationFromBuffer(int64_t *pnDuration, const CXSharedString &source, DWORD dwFlags)
{
    constexpr int kMax = 24;
    WCHAR sz[kMax + 1];
    int n = 0;
    if (dwFlags & DATE_BUFFER_UTF16) {
        n = static_cast<int>(source.cbLength() / sizeof(WCHAR));
        if (n > kMax)
            n = kMax;
        if (n > 0)
            memcpy(sz, source.pbGet(), n * sizeof(WCHAR));
    } else {
        n = static_cast<int>(source.cbLength());
        if (n > kMax)
            n = kMax;
        for (int i = 0; i < n; ++i)
            sz[i] = static_cast<WCHAR>(source.pbGet()[i]);
    }
    sz[n] = 0;
    return nDurationFromText(pnDuration, sz);
}

BOOL AddToDuration(int64_t *pnDuration, int64_t n)
{
    if (pnDuration != nullptr)
        *pnDuration = static_cast<int64_t>(static_cast<uint64_t>(*pnDuration) + static_cast<uint64_t>(n));
    return TRUE;
}
