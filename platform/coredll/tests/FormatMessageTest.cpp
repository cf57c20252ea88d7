/*
 * FormatMessageW: positional inserts read with their own types from a va_list or from an
 * argument array, typed conversions between exclamation marks, the escapes, the allocated
 * buffer, and the exact last error of every failure.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace {

/* FormatMessageW from a template, with the arguments as a va_list. */
DWORD FormatFromString(DWORD dwFlags, const char16_t *pszTemplate, char16_t *pBuffer, DWORD nSize, ...)
{
    va_list ap;
    va_start(ap, nSize);
    DWORD n = FormatMessageW(dwFlags | FORMAT_MESSAGE_FROM_STRING, pszTemplate, 0, 0, pBuffer, nSize, &ap);
    va_end(ap);
    return n;
}

/* Processor time of this process, user and system, in seconds.  The bounds below hold the
 * work itself: wall time stretches with whatever else the machine runs. */
double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

TEST(FormatMessageTest, InsertsAreReadWithTheirOwnTypesFromTheList)
{
    char16_t sz[128];
    /* A 64-bit integer and a double sit between 32-bit and pointer arguments: reading them in
     * 32-bit slots would shift every insert after them. */
    DWORD n = FormatFromString(0, u"%1 has %2!d! items, %3!I64d! bytes, %4!.2f!%% free; %5!s!%n", sz, 128, u"disk", 3,
                               int64_t{123456789012}, 2.5, u"end");
    EXPECT_EQ(std::u16string(sz), u"disk has 3 items, 123456789012 bytes, 2.50% free; end\r\n");
    EXPECT_EQ(n, std::u16string(sz).size());
}

TEST(FormatMessageTest, InsertsArePositional)
{
    char16_t sz[64];
    FormatFromString(0, u"%2 before %1, %2 again", sz, 64, u"a", u"b");
    EXPECT_EQ(std::u16string(sz), u"b before a, b again");

    /* An insert the template skips still takes its argument's place. */
    FormatFromString(0, u"%3!d!", sz, 64, u"unused", u"unused", 7);
    EXPECT_EQ(std::u16string(sz), u"7");
}

TEST(FormatMessageTest, ConversionsTable)
{
    struct Row {
        const char16_t *pszTemplate;
        DWORD_PTR a, b, c;
        const char16_t *pszExpected;
    };
    static const char16_t kszText[] = u"abcdef";
    static const char kszBytes[] = "\xE9t\xE9";
    const Row rows[] = {
        {u"%1!04X!", 42, 0, 0, u"002A"},
        {u"%1!-5d!|", static_cast<DWORD_PTR>(-3), 0, 0, u"-3   |"},
        {u"%1!u!", 0xFFFFFFFFu, 0, 0, u"4294967295"},
        {u"%1!*.*s!|", 6, 2, reinterpret_cast<DWORD_PTR>(kszText), u"    ab|"},
        {u"%1!hs!", reinterpret_cast<DWORD_PTR>(kszBytes), 0, 0, u"\u00E9t\u00E9"},
        {u"%1!c!%2!c!", u'\u00E9', u'x', 0, u"\u00E9x"},
        {u"%1", reinterpret_cast<DWORD_PTR>(kszText), 0, 0, u"abcdef"},
        {u"100%% %1%t%r%.%!% x", reinterpret_cast<DWORD_PTR>(u"ok"), 0, 0, u"100% ok\t\r.! x"},
        {u"abc%0def", 0, 0, 0, u"abc"},
    };
    for (const Row &row : rows) {
        DWORD_PTR args[3] = {row.a, row.b, row.c};
        char16_t sz[64];
        DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, row.pszTemplate, 0,
                                 0, sz, 64, reinterpret_cast<va_list *>(args));
        EXPECT_EQ(std::u16string(sz), row.pszExpected) << std::string(row.pszTemplate, row.pszTemplate + 1);
        EXPECT_EQ(n, std::u16string(row.pszExpected).size());
    }
}

TEST(FormatMessageTest, IgnoreInsertsKeepsThemAsWritten)
{
    char16_t sz[64];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_IGNORE_INSERTS, u"%1 and %2!d!%%", 0, 0, sz,
                             64, nullptr);
    EXPECT_EQ(std::u16string(sz), u"%1 and %2!d!%");
    EXPECT_EQ(n, 13u);
}

TEST(FormatMessageTest, AllocatedBufferIsFreedWithLocalFree)
{
    char16_t *psz = nullptr;
    DWORD n = FormatFromString(FORMAT_MESSAGE_ALLOCATE_BUFFER, u"File %1 not found.", reinterpret_cast<char16_t *>(&psz),
                               0, u"x.txt");
    ASSERT_NE(psz, nullptr);
    EXPECT_EQ(std::u16string(psz), u"File x.txt not found.");
    EXPECT_EQ(n, 21u);
    EXPECT_EQ(LocalFree(psz), nullptr);
}

TEST(FormatMessageTest, LineWidthMaskTurnsTemplateBreaksIntoBlanks)
{
    char16_t sz[32];
    FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                   u"a\r\nb%nc", 0, 0, sz, 32, nullptr);
    EXPECT_EQ(std::u16string(sz), u"a b\r\nc");
    FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_IGNORE_INSERTS, u"a\r\nb", 0, 0, sz, 32, nullptr);
    EXPECT_EQ(std::u16string(sz), u"a\r\nb");
}

TEST(FormatMessageTest, FailuresSetTheLastError)
{
    char16_t sz[8];
    struct Row {
        DWORD dwFlags;
        const char16_t *pszTemplate;
        DWORD nSize;
        DWORD dwError;
    };
    const Row rows[] = {
        {FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_IGNORE_INSERTS, u"too long for it", 8, ERROR_INSUFFICIENT_BUFFER},
        {FORMAT_MESSAGE_FROM_STRING, u"needs %1", 8, ERROR_INVALID_PARAMETER}, /* inserts without arguments */
        {FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_IGNORE_INSERTS, u"%1!d", 8, ERROR_INVALID_PARAMETER},
        {FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 8, ERROR_MR_MID_NOT_FOUND},
    };
    for (const Row &row : rows) {
        SetLastError(0);
        EXPECT_EQ(FormatMessageW(row.dwFlags, row.pszTemplate, 0x7FFFABCD, 0, sz, row.nSize, nullptr), 0u);
        EXPECT_EQ(GetLastError(), row.dwError);
    }
}

TEST(FormatMessageTest, SystemTextsAreFormattedLikeAnyTemplate)
{
    /* Whatever text the system keeps for "file not found", the allocated form answers it whole. */
    char16_t *psz = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                             nullptr, ERROR_FILE_NOT_FOUND, 0, reinterpret_cast<char16_t *>(&psz), 0, nullptr);
    if (n == 0) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
        EXPECT_EQ(psz, nullptr);
        return;
    }
    ASSERT_NE(psz, nullptr);
    EXPECT_EQ(std::u16string(psz).size(), n);
    LocalFree(psz);
}

/* Templates from data.  From a va_list each insert is read once, at its own width: a template
 * that uses one insert as two kinds (a number, then a text to dereference) fails with 87, and
 * so does one that asks %n or puts more than one conversion between the marks.  A width that
 * would make the message pass the engine's ceiling fails at once with 8. */
TEST(FormatMessageTest, TemplatesFromDataFailCleanly)
{
    struct Row {
        const char16_t *pszTemplate;
        DWORD dwError;
    } rows[] = {
        {u"%1!d! %1", ERROR_INVALID_PARAMETER},
        {u"%1 %1!d!", ERROR_INVALID_PARAMETER},
        {u"%1!d! %1!I64d!", ERROR_INVALID_PARAMETER},
        {u"%1!*s! %1", ERROR_INVALID_PARAMETER},
        {u"%1!n!", ERROR_INVALID_PARAMETER},
        {u"%1!hn!", ERROR_INVALID_PARAMETER},
        {u"%1!d%s!", ERROR_INVALID_PARAMETER},
        {u"%1!-!", ERROR_INVALID_PARAMETER},
        {u"%1!999999999s!", ERROR_NOT_ENOUGH_MEMORY},
        {u"%1!.999999999d!", ERROR_NOT_ENOUGH_MEMORY},
    };
    const double dStart = ProcessCpuSeconds();
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.pszTemplate, row.pszTemplate + std::char_traits<char16_t>::length(row.pszTemplate)));
        char16_t *psz = nullptr;
        SetLastError(0);
        EXPECT_EQ(FormatFromString(FORMAT_MESSAGE_ALLOCATE_BUFFER, row.pszTemplate, reinterpret_cast<char16_t *>(&psz), 0,
                                   u"hello", u"world"),
                  0u);
        EXPECT_EQ(GetLastError(), row.dwError);
        EXPECT_EQ(psz, nullptr);
    }
    EXPECT_LT(ProcessCpuSeconds() - dStart, 20.0);

    /* One kind used twice, or an argument array (whose slots are what they are), still works. */
    char16_t sz[64];
    EXPECT_EQ(FormatFromString(0, u"%1!d!/%1!x!/%2", sz, 64, 26, u"t"), 7u);
    EXPECT_EQ(std::u16string(sz), u"26/1a/t");
    DWORD_PTR slots[] = {26};
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, u"%1!d!/%1!I64x!", 0, 0, sz, 64,
                             reinterpret_cast<va_list *>(slots)),
              5u);
    EXPECT_EQ(std::u16string(sz), u"26/1a");
    EXPECT_EQ(FormatFromString(0, u"%1!5q!|%2", sz, 64, u"a", u"b"), 3u) << "a letter printed as itself takes no insert";
    EXPECT_EQ(std::u16string(sz), u"q|b");
}

} // namespace
