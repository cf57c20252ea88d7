/*
 * System helpers (see SystemHelpers.h).  The platform tests ask the platform through
 * GetVersionExW and SystemParametersInfoW, exactly as the device code does; the number parsers
 * follow the C library's conventions for sign, prefix and base but report through the last
 * error instead of errno, because the device's run time has none.
 */
#include "SystemHelpers.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

// Wraps heap and string calls, tests the platform version and parses numbers for both character
// widths. The version tests share bGetVersion and treat a failed query as a no. Both n64FromText
// wrappers run one template, which reports errors through the last error and leaves that untouched
// on success, so a caller who must tell a real result from a failure has to clear it first.
void *MemAlloc(size_t cb) { return std::malloc(cb); }

void MemFree(void *p)
{
    if (p)
        std::free(p);
}

void *MemRealloc(void *p, size_t cb) { return p ? std::realloc(p, cb) : std::malloc(cb); }

int IsPrime(DWORD n)
{
    if (n == 2)
        return 1;
    if (n % 2 == 0)
        return 0;
    // Answers 3, 5 and 7 here, because the loop would find 3 dividing itself and call it
    // composite.
    DWORD q = n / 3;
    if (q < 3)
        return 1;
    for (DWORD d = 3;; d += 2) {
        q = n / d;
        if (q * d == n)
            return 0;
        // Once the divisor exceeds the quotient, no larger factor can be left, and no square is
        // computed that could overflow. For 29 the divisors 3, 5 and 7 give quotients 9, 5 and 4,
        // and 7 > 4 ends it.
        if (d > q)
            return 1;
    }
}

namespace {

bool bGetVersion(OSVERSIONINFOW &info)
{
    std::memset(&info, 0, sizeof(info));
    // GetVersionExW fails unless the structure's size is set beforehand.
    info.dwOSVersionInfoSize = sizeof(info);
    return GetVersionExW(&info) != FALSE;
}

/* "Smartphone", case ignored (ASCII is enough: the name is a fixed platform name). */
bool bIsSmartphoneName(const WCHAR *psz)
{
    static const char kszName[] = "smartphone";
    size_t i = 0;
    for (; kszName[i]; ++i) {
        WCHAR c = psz[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<WCHAR>(c - u'A' + u'a');
        // A shorter name fails here at its terminator, so nothing behind it is read; the final
        // test rejects longer names.
        if (c != static_cast<WCHAR>(kszName[i]))
            return false;
    }
    return psz[i] == 0;
}

} // namespace

int bIsWindowsNTAtLeast(DWORD dwMajor, DWORD dwMinor)
{
    OSVERSIONINFOW info;
    if (!bGetVersion(info) || info.dwPlatformId != VER_PLATFORM_WIN32_NT)
        return 0;
    // The minor number counts only within the same major one: for 5.1, version 6.0 fails the first
    // half but passes through 6 >= 5 + 1.
    return (info.dwMajorVersion >= dwMajor && info.dwMinorVersion >= dwMinor) ||
           info.dwMajorVersion >= dwMajor + 1;
}

// These are lower bounds, not exact matches: bIsWindowsXP also answers 1 for version 6.1.
int bIsWindowsNT() { return bIsWindowsNTAtLeast(0, 0); }
int bIsWindows2000() { return bIsWindowsNTAtLeast(5, 0); }
int bIsWindowsXP() { return bIsWindowsNTAtLeast(5, 1); }
int bIsWindows2003() { return bIsWindowsNTAtLeast(5, 2); }
int bIsWindowsVista() { return bIsWindowsNTAtLeast(6, 0); }
int bIsWindows7() { return bIsWindowsNTAtLeast(6, 1); }
int bIsWindows8() { return bIsWindowsNTAtLeast(6, 2); }

int bIsSmartphone()
{
    OSVERSIONINFOW info;
    if (!bGetVersion(info) || info.dwMajorVersion < 3)
        return 0;
    WCHAR szName[MAX_PATH + 1] = {};
    if (SystemParametersInfoW(SPI_GETPLATFORMTYPE, sizeof(szName), szName, 0))
        return bIsSmartphoneName(szName);
    // A refused query counts as a yes when the reason is denied access; other failures are a no.
    return GetLastError() == ERROR_ACCESS_DENIED;
}

int bIsCEBelow4()
{
    OSVERSIONINFOW info;
    return bGetVersion(info) && info.dwMajorVersion < 4;
}

int bPlatformVariant() { return 0; }

int nLanguageToColumn(int nLanguage)
{
    if (nLanguage == 12)
        return 0;
    if (nLanguage == 4)
        return 2;
    return 1;
}

// Undoes nLanguageToColumn for 12, 4 and 9; other languages share column 1 and come back as 9.
int nColumnToLanguage(int nColumn)
{
    if (nColumn == 0)
        return 12;
    if (nColumn == 2)
        return 4;
    return 9;
}

namespace {

int nDigitValue(unsigned c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'Z')
        return static_cast<int>(c - 'A' + 10);
    if (c >= 'a' && c <= 'z')
        return static_cast<int>(c - 'a' + 10);
    // 99 lies above the largest base, 36, so the terminator or any other character ends a digit
    // loop.
    return 99;
}

bool bSpace(unsigned c) { return c == ' ' || (c >= 9 && c <= 13); }

/* One parser for both widths: Ch is char or WCHAR, read as unsigned units. */
template <typename Ch>
UINT64 n64FromText(const Ch *psz, const Ch **ppEnd, int nBase)
{
    auto unit = [](const Ch *p) { return static_cast<unsigned>(static_cast<typename std::make_unsigned<Ch>::type>(*p)); };
    const Ch *pStart = psz;
    const Ch *p = psz;
    auto fail = [&]() -> UINT64 {
        if (ppEnd)
            *ppEnd = pStart;
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    };
    if (!p)
        return fail();
    while (bSpace(unit(p)))
        ++p;
    bool bNegative = false;
    if (unit(p) == '+' || unit(p) == '-') {
        bNegative = unit(p) == '-';
        ++p;
    }
    // The prefix is skipped only if a hex digit follows: "0xg" parses as 0 with the end at "x".
    // The tests run left to right, so nothing behind the terminator is read.
    if ((nBase == 0 || nBase == 16) && unit(p) == '0' && (unit(p + 1) == 'x' || unit(p + 1) == 'X') &&
        nDigitValue(unit(p + 2)) < 16) {
        nBase = 16;
        p += 2;
    }
    if (nBase == 0)
        nBase = unit(p) == '0' ? 8 : 10;
    if (nBase < 2 || nBase > 36)
        return fail();
    UINT64 v = 0;
    bool bOverflow = false, bAny = false;
    for (; nDigitValue(unit(p)) < nBase; ++p) {
        bAny = true;
        UINT64 d = static_cast<UINT64>(nDigitValue(unit(p)));
        // Tests before multiplying, as the product would wrap. In base 10, v = 1844674407370955161
        // accepts the digit 5, giving exactly the maximum, but not 6. The loop goes on after an
        // overflow so that the end pointer lands behind the whole number.
        if (v > (~0ULL - d) / static_cast<UINT64>(nBase))
            bOverflow = true;
        v = v * static_cast<UINT64>(nBase) + d;
    }
    if (!bAny)
        return fail();
    if (ppEnd)
        *ppEnd = p;
    if (bOverflow) {
        SetLastError(534); /* ERROR_ARITHMETIC_OVERFLOW */
        return ~0ULL;
    }
    // A minus sign wraps modulo 2^64, so "-1" gives the same value as an overflow; the last error
    // tells them apart.
    return bNegative ? 0ULL - v : v;
}

} // namespace

UINT64 n64FromTextA(const char *psz, const char **ppEnd, int nBase) { return n64FromText(psz, ppEnd, nBase); }
UINT64 n64FromTextW(const WCHAR *psz, const WCHAR **ppEnd, int nBase) { return n64FromText(psz, ppEnd, nBase); }

// Takes no sign, blanks or prefix. Beyond 16 digits the upper ones are shifted out without an
// error, which the digit count reveals.
UINT64 n64FromHexW(const WCHAR *psz, int *pnDigits)
{
    UINT64 v = 0;
    int n = 0;
    for (; psz && nDigitValue(psz[n]) < 16; ++n)
        v = (v << 4) | static_cast<UINT64>(nDigitValue(psz[n]));
    if (pnDigits)
        *pnDigits = n;
    return v;
}

const void *MemSearch(const void *pBuffer, size_t n, const void *pPattern, size_t m)
{
    if (m == 0 || m > n || !pBuffer || !pPattern)
        return nullptr;
    const BYTE *pb = static_cast<const BYTE *>(pBuffer);
    const BYTE *pp = static_cast<const BYTE *>(pPattern);
    for (size_t i = 0; i + m <= n; ++i)
        if (pb[i] == pp[0] && std::memcmp(pb + i, pp, m) == 0)
            return pb + i;
    return nullptr;
}

size_t nWcsnLen(const WCHAR *psz, size_t n)
{
    size_t i = 0;
    // The limit is tested before the character, so at most n characters are read and the text
    // needs no terminator within them.
    while (psz && i < n && psz[i])
        ++i;
    return i;
}

size_t nStrnLen(const char *psz, size_t n)
{
    size_t i = 0;
    while (psz && i < n && psz[i])
        ++i;
    return i;
}

int nUtf8Length(const WCHAR *psz)
{
    // The length -1 makes the count include the terminator: a single "é" gives 3. A failure gives
    // 0.
    return WideCharToMultiByte(CP_UTF8, 0, psz, -1, nullptr, 0, nullptr, nullptr);
}

const char *StrChrA(const char *psz, int c) { return std::strchr(psz, c); }
const WCHAR *StrChrW(const WCHAR *psz, WCHAR c) { return wcschr(psz, c); }

char *StrCatA(char *pszDst, const char *pszSrc) { return std::strcat(pszDst, pszSrc); }
