/*
 * System helpers: the primality test, the number parsers with their last errors, the byte
 * search, language columns, and the platform tests answered by a scripted platform.
 */
#include "SystemHelpers.h"

#include "kpctl.h"

#include <gtest/gtest.h>

TEST(SystemHelpers, IsPrime)
{
    const struct {
        DWORD n;
        // The last two rows lie at the top of the 32-bit range, where squaring a divisor in 32
        // bits can wrap: 4294967291 is the largest prime there, and 4294967295 is divisible by 3.
        int expected;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 0}, {7, 1}, {9, 0}, {25, 0}, {29, 1}, {49, 0},
                 {97, 1}, {4294967291u, 1}, {4294967295u, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(IsPrime(c.n), c.expected) << c.n;
    /* Against trial division up to 10000. */
    for (DWORD n = 3; n < 10000; n += 2) {
        int expected = 1;
        // With n below 10000 the divisor stays under 100, so its square cannot overflow.
        for (DWORD d = 3; d * d <= n; d += 2)
            if (n % d == 0)
                expected = 0;
        ASSERT_EQ(IsPrime(n), expected) << n;
    }
}

TEST(SystemHelpers, NumbersFromText)
{
    const struct {
        const char16_t *psz;
        int nBase;
        // A minus sign wraps around, so -1 becomes all ones, while a value past 64 bits stops at
        // the maximum and sets an error.
        UINT64 expected;
        DWORD dwError; /* 0: last error untouched */
        // Leading blanks, sign and prefix count as consumed: "  -1" gives 4. In "0x" no digit
        // follows the x, so only the 0 is taken. Rejected input consumes nothing.
        int nConsumed;
    } cases[] = {
        {u"  -1", 10, 0xFFFFFFFFFFFFFFFFull, 0, 4},
        {u"0x1F", 0, 31, 0, 4},
        {u"077", 0, 63, 0, 3},
        {u"18446744073709551616", 10, 0xFFFFFFFFFFFFFFFFull, 534, 20},
        {u"xyz", 10, 0, 87, 0},
        {u"12", 37, 0, 87, 0},
        {u"zz", 36, 35 * 36 + 35, 0, 2},
        {u"0x", 16, 0, 0, 1},
        {u"+7abc", 10, 7, 0, 2},
    };
    for (const auto &c : cases) {
        // Clearing the error first lets an expected 0 prove that a successful parse did not touch
        // it.
        SetLastError(0);
        const WCHAR *pEnd = nullptr;
        EXPECT_EQ(n64FromTextW(c.psz, &pEnd, c.nBase), c.expected) << c.psz[0];
        EXPECT_EQ(GetLastError(), c.dwError);
        EXPECT_EQ(pEnd - c.psz, c.nConsumed);
    }
    const char *pEnd = nullptr;
    EXPECT_EQ(n64FromTextA(" 42z", &pEnd, 10), 42u);
    EXPECT_EQ(*pEnd, 'z');
    int nDigits = 0;
    EXPECT_EQ(n64FromHexW(u"fF1g", &nDigits), 0xFF1u);
    // Parsing stops at the g, leaving three digits: F, F and 1.
    EXPECT_EQ(nDigits, 3);
}

TEST(SystemHelpers, SearchesLengthsAndColumns)
{
    const char kBuf[] = "aaab";
    // At offset 0 the third byte is an a, not a b, so the first match starts at 1.
    EXPECT_EQ(static_cast<const char *>(MemSearch(kBuf, 4, "aab", 3)), kBuf + 1);
    EXPECT_EQ(MemSearch(kBuf, 4, "b", 1), kBuf + 3);
    EXPECT_EQ(MemSearch(kBuf, 4, "", 0), nullptr);
    EXPECT_EQ(MemSearch(kBuf, 2, "aab", 3), nullptr);
    EXPECT_EQ(nLanguageToColumn(12), 0);
    EXPECT_EQ(nLanguageToColumn(9), 1);
    // Languages 7 and 9 share column 1, so the column does not always lead back to the same
    // language.
    EXPECT_EQ(nLanguageToColumn(7), 1);
    EXPECT_EQ(nLanguageToColumn(4), 2);
    EXPECT_EQ(nColumnToLanguage(5), 9);
    EXPECT_EQ(nColumnToLanguage(2), 4);
    EXPECT_EQ(nWcsnLen(u"abc", 2), 2u);
    EXPECT_EQ(nWcsnLen(u"abc", 0), 0u);
    EXPECT_EQ(nStrnLen("abc", 10), 3u);
    // The letter takes two bytes in UTF-8; the third counted is the terminating NUL.
    EXPECT_EQ(nUtf8Length(u"é"), 3);
}

TEST(SystemHelpers, PlatformTests)
{
    KpCtl_ResetSystemInfo();
    EXPECT_EQ(bIsWindowsNT(), 0); /* Windows CE */
    EXPECT_EQ(bIsCEBelow4(), 0);
    EXPECT_EQ(bIsSmartphone(), 0); /* a Pocket PC */
    KpCtl_SetPlatformType(u"SmartPhone", 0);
    EXPECT_EQ(bIsSmartphone(), 1);
    KpCtl_SetPlatformType(nullptr, ERROR_ACCESS_DENIED);
    // A query refused with access denied counts as a smartphone, unlike the invalid-parameter
    // failure below.
    EXPECT_EQ(bIsSmartphone(), 1);
    KpCtl_SetPlatformType(nullptr, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(bIsSmartphone(), 0);
    KpCtl_SetVersion(2, 11, 0, VER_PLATFORM_WIN32_CE);
    EXPECT_EQ(bIsSmartphone(), 0); /* below 3: not even asked */
    EXPECT_EQ(bIsCEBelow4(), 1);
    KpCtl_SetVersion(5, 1, 2600, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(bIsWindowsXP(), 1);
    EXPECT_EQ(bIsWindows2003(), 0);
    EXPECT_EQ(bIsWindowsVista(), 0);
    KpCtl_SetVersion(6, 0, 6000, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(bIsWindowsXP(), 1); /* a higher major version */
    EXPECT_EQ(bIsWindows7(), 0);
    // When the version cannot be read, both tests answer 0.
    KpCtl_SetVersionFailure(ERROR_INVALID_PARAMETER);
    EXPECT_EQ(bIsWindowsNT(), 0);
    EXPECT_EQ(bIsCEBelow4(), 0);
    // The script outlives the test, so the defaults are put back for whatever runs next.
    KpCtl_ResetSystemInfo();
    EXPECT_EQ(bPlatformVariant(), 0);
}
