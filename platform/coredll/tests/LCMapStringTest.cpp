/*
 * LCMapStringW: case mapping unit by unit on the same engine as CharUpperBuffW and
 * CharLowerBuffW (checked on every BMP unit outside the surrogates), removal of non-spacing
 * marks and of symbols, size queries, -1 lengths and the exact last errors; and the flags that
 * CompareStringW refuses or honours.  Both record their calls for KpCtl_GetTextCalls.
 */
#include <windows.h>

#include <kpctl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks LCMapStringW and CompareStringW through their results, last errors and call records. This
// helper maps a string by explicit length into a 64-unit buffer and returns an empty string when
// the call fails, so a failure shows up as a mismatch in the table test, where no expected text is
// empty. The other tests call the API directly, because they need the return value, the last error
// or the destination buffer. The record test depends on clearing the shared call record before it
// counts entries.
std::u16string Map(DWORD dwFlags, const std::u16string &src)
{
    char16_t buf[64] = {};
    int n = LCMapStringW(LOCALE_USER_DEFAULT, dwFlags, src.data(), static_cast<int>(src.size()), buf, 64);
    return std::u16string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

TEST(LCMapStringTest, CaseMappingEqualsCharUpperAndLowerOnEveryUnit)
{
    std::u16string all;
    // Starts at 1 and skips the 2048 surrogates, which leaves 65535 - 2048 = 63487 units.
    for (char32_t c = 1; c <= 0xFFFF; ++c) {
        if (c < 0xD800 || c > 0xDFFF)
            all.push_back(static_cast<char16_t>(c));
    }
    const int n = static_cast<int>(all.size());
    // The CharUpperBuffW family works in place, so upper and lower start as copies of the input,
    // while mapped needs no more than the same size.
    std::u16string upper(all), lower(all), mapped(all.size(), u'\0');
    CharUpperBuffW(upper.data(), static_cast<DWORD>(n));
    CharLowerBuffW(lower.data(), static_cast<DWORD>(n));
    // A result of n shows that the mapping keeps the length, one unit out for each unit in.
    ASSERT_EQ(LCMapStringW(1036, LCMAP_UPPERCASE, all.data(), n, mapped.data(), n), n);
    EXPECT_TRUE(mapped == upper);
    ASSERT_EQ(LCMapStringW(1036, LCMAP_LOWERCASE, all.data(), n, mapped.data(), n), n);
    EXPECT_TRUE(mapped == lower);
}

TEST(LCMapStringTest, RemovesMarksAndSymbols)
{
    // Flags may be combined: in the row that expects "ETE", the comma and space go, the accents
    // go, and what is left is put in upper case.
    const struct {
        DWORD dwFlags;
        const char16_t *src;
        const char16_t *expected;
    } rows[] = {
        {NORM_IGNORENONSPACE, u"\u00C9l\u00E8ve", u"Eleve"},
        {NORM_IGNORENONSPACE, u"e\u0301", u"e"},              /* a separate mark goes */
        {NORM_IGNORENONSPACE, u"\u01C4", u"\u01C4"},          /* DZ with caron: two base letters, kept whole */
        {NORM_IGNORENONSPACE, u"\uAC00", u"\uAC00"},          /* a Hangul syllable: kept whole */
        {NORM_IGNORENONSPACE, u"\u1EA5", u"a"},               /* two marks on one letter */
        {NORM_IGNORENONSPACE, u"\u00D8\u00DF", u"\u00D8\u00DF"}, /* no decomposition */
        {NORM_IGNORESYMBOLS, u"a, b-c!\t$\u00A0d", u"abcd"},
        {NORM_IGNORESYMBOLS | NORM_IGNORENONSPACE | LCMAP_UPPERCASE, u"\u00E9, t\u00E9", u"ETE"},
        {LCMAP_UPPERCASE, u"stra\u00DFe", u"STRA\u00DFE"},    /* sharp s stays: the length never changes */
        {LCMAP_LOWERCASE, u"\u00C9T\u00C9", u"\u00E9t\u00E9"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(Map(r.dwFlags, r.src), r.expected) << std::hex << r.dwFlags;
}

TEST(LCMapStringTest, SizesLengthsAndErrors)
{
    char16_t buf[8];
    // A destination size of 0 asks for the length needed: three letters and the NUL make 4.
    EXPECT_EQ(LCMapStringW(0, LCMAP_UPPERCASE, u"abc", -1, nullptr, 0), 4) << "-1 counts the NUL";
    // Four units with the NUL, less the comma, make 3.
    EXPECT_EQ(LCMapStringW(0, NORM_IGNORESYMBOLS, u"a,b", -1, nullptr, 0), 3) << "the NUL is never removed";
    EXPECT_EQ(LCMapStringW(0, LCMAP_UPPERCASE, u"abc", -1, buf, 4), 4);
    EXPECT_EQ(std::u16string(buf), u"ABC");
    // With an explicit length no NUL is counted: 2 units in, 2 reported.
    EXPECT_EQ(LCMapStringW(0, LCMAP_UPPERCASE, u"abc", 2, buf, 8), 2);

    // The first two rows need 4 units and offer 3. The next three carry an unknown flag, no flag,
    // and two cases at once. The rest break the arguments: a null source, lengths of -2 and 0, a
    // negative destination size, and a null destination with a size other than 0.
    const struct {
        DWORD dwFlags;
        const char16_t *src;
        int cchSrc;
        char16_t *pDst;
        int cchDst;
        DWORD dwError;
    } rows[] = {
        {LCMAP_UPPERCASE, u"abc", -1, buf, 3, ERROR_INSUFFICIENT_BUFFER},
        {LCMAP_UPPERCASE, u"abcd", 4, buf, 3, ERROR_INSUFFICIENT_BUFFER},
        {0x8, u"abc", -1, buf, 8, ERROR_INVALID_FLAGS},
        {0, u"abc", -1, buf, 8, ERROR_INVALID_FLAGS},
        {LCMAP_UPPERCASE | LCMAP_LOWERCASE, u"abc", -1, buf, 8, ERROR_INVALID_FLAGS},
        {LCMAP_UPPERCASE, nullptr, -1, buf, 8, ERROR_INVALID_PARAMETER},
        {LCMAP_UPPERCASE, u"abc", -2, buf, 8, ERROR_INVALID_PARAMETER},
        {LCMAP_UPPERCASE, u"abc", 0, buf, 8, ERROR_INVALID_PARAMETER},
        {LCMAP_UPPERCASE, u"abc", -1, buf, -1, ERROR_INVALID_PARAMETER},
        {LCMAP_UPPERCASE, u"abc", -1, nullptr, 8, ERROR_INVALID_PARAMETER},
    };
    for (const auto &r : rows) {
        // Set again for every row, so that a write by any failing call would show.
        buf[0] = u'#';
        SetLastError(0xDEADBEEF);
        EXPECT_EQ(LCMapStringW(1036, r.dwFlags, r.src, r.cchSrc, r.pDst, r.cchDst), 0);
        EXPECT_EQ(GetLastError(), r.dwError) << std::hex << r.dwFlags;
        EXPECT_EQ(buf[0], u'#') << "nothing written on failure";
    }
}

TEST(LCMapStringTest, CompareStringFlagsAndTheCallRecord)
{
    // Entries from earlier calls would shift the indices checked below.
    KpCtl_ClearTextCalls();
    EXPECT_EQ(CompareStringW(1036, NORM_IGNORESYMBOLS, u"a-b", -1, u"ab", -1), CSTR_EQUAL);
    // Without the flag the hyphen counts, and "a-b" sorts before "ab".
    EXPECT_EQ(CompareStringW(1036, 0, u"a-b", -1, u"ab", -1), CSTR_LESS_THAN);
    EXPECT_EQ(CompareStringW(1036, NORM_IGNORESYMBOLS | NORM_IGNORECASE, u"A b.", -1, u"ab", 2), CSTR_EQUAL);
    SetLastError(0);
    // Failure is 0, which is distinct from all three CSTR_ results.
    EXPECT_EQ(CompareStringW(1036, 0x40, u"a", -1, u"a", -1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
    EXPECT_EQ(CompareStringW(1036, 0x10000000, u"a", -1, u"a", -1), 0);
    LCMapStringW(1033, LCMAP_LOWERCASE, u"AB", 2, nullptr, 0);

    KPCTL_TEXTCALL calls[8];
    // Five CompareStringW calls and one LCMapStringW call, in the order made.
    ASSERT_EQ(KpCtl_GetTextCalls(calls, 8), 6u);
    EXPECT_EQ(calls[0].dwCall, static_cast<DWORD>(KPCTL_TEXTCALL_COMPARESTRING));
    EXPECT_EQ(calls[0].lcid, 1036u);
    EXPECT_EQ(calls[0].dwFlags, static_cast<DWORD>(NORM_IGNORESYMBOLS));
    // Lengths are recorded as passed: -1 is not replaced by the real length.
    EXPECT_EQ(calls[2].cch1, -1);
    EXPECT_EQ(calls[2].cch2, 2);
    EXPECT_EQ(calls[3].dwFlags, 0x40u) << "failed calls are recorded too";
    EXPECT_EQ(calls[5].dwCall, static_cast<DWORD>(KPCTL_TEXTCALL_LCMAPSTRING));
    EXPECT_EQ(calls[5].lcid, 1033u);
    EXPECT_EQ(calls[5].dwFlags, static_cast<DWORD>(LCMAP_LOWERCASE));
    // For LCMapStringW the two lengths are the source length and the destination size, here 2 and
    // 0.
    EXPECT_EQ(calls[5].cch1, 2);
    EXPECT_EQ(calls[5].cch2, 0);

    /* The record keeps the last 64 calls, oldest first. */
    KpCtl_ClearTextCalls();
    // Each call carries its number as the locale. Of 0 to 69 the first six drop out, so the record
    // runs from 6 to 69.
    for (int i = 0; i < 70; ++i)
        LCMapStringW(static_cast<LCID>(i), LCMAP_LOWERCASE, u"A", 1, nullptr, 0);
    std::vector<KPCTL_TEXTCALL> kept(64);
    ASSERT_EQ(KpCtl_GetTextCalls(kept.data(), kept.size()), 64u);
    EXPECT_EQ(kept.front().lcid, 6u);
    EXPECT_EQ(kept.back().lcid, 69u);
    KpCtl_ClearTextCalls();
    EXPECT_EQ(KpCtl_GetTextCalls(nullptr, 0), 0u);
}

} // namespace
