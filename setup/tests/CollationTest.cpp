/*
 * The collation object on its own: its tables, its state after construction and SetCharset,
 * and each comparison, mapping and sort key with its documented answers, row by row.  The
 * UTF-16 operations reach the platform's CompareStringW and LCMapStringW; the platform's record
 * of text calls shows what they were handed.  Bad arguments get a defined answer and nothing
 * is written outside the destination (guard bytes around every buffer).
 */
#include "Collation.h"
#include "CollationTables.h"

#include "kpctl.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

/* A destination with guard bytes on both sides. */
template <typename C>
struct Guarded {
    // Four guard elements stand before the destination and four after it, hence n + 8. The same 4
    // is used by p() and Intact(), so the three must change together.
    explicit Guarded(int n) : v(static_cast<size_t>(n) + 8, static_cast<C>(0x5A)) {}
    C *p() { return v.data() + 4; }
    // The argument has to be the size given to the constructor, since it locates the rear guards:
    // for n = 16 the vector has 24 elements and the guards are 0 to 3 and 20 to 23. A write
    // further than four elements out is beyond what this can see.
    bool Intact(int n) const
    {
        for (int i = 0; i < 4; ++i) {
            if (v[static_cast<size_t>(i)] != static_cast<C>(0x5A) || v[static_cast<size_t>(n + 4 + i)] != static_cast<C>(0x5A))
                return false;
        }
        return true;
    }
    std::vector<C> v;
};

// Returns at most 64 calls. The count handed back is clamped to the size of the array, so that a
// larger one does not make the copy run past its end.
std::vector<KPCTL_TEXTCALL> TextCalls()
{
    KPCTL_TEXTCALL a[64];
    size_t n = KpCtl_GetTextCalls(a, 64);
    return std::vector<KPCTL_TEXTCALL>(a, a + (n < 64 ? n : 64));
}

// Each test gets a newly constructed collation, so a character set or locale chosen in one does
// not reach the next.
class CollationTest : public testing::Test {
protected:
    CXCollation coll;
};

TEST(CollationTablesTest, WeightsArePermutationWithTheDocumentedPlaces)
{
    const STCollationTables *p = GetBuiltinCollationTables();
    // Collecting the weights in a set drops duplicates. 256 distinct values with 0 as the smallest
    // and 255 as the largest leave no gap, so no two bytes tie by weight.
    std::set<int> seen;
    for (int b = 0; b < 256; ++b)
        seen.insert(p->pawWeight[b]);
    EXPECT_EQ(seen.size(), 256u);
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), 255);
    // These places decide the weighted comparisons further down: "a" (131) sorts just before "A"
    // (132), and the accented e (160) comes right after "E" (159) and well before "f" (168).
    const struct {
        BYTE b;
        WORD w;
    } rows[] = {{'a', 131}, {'A', 132}, {' ', 38}, {'0', 115}, {'E', 159}, {0xE9, 160}, {'f', 168}, {0, 0}, {0xFF, 255}};
    for (const auto &r : rows)
        EXPECT_EQ(p->pawWeight[r.b], r.w) << "byte " << int(r.b);
    EXPECT_EQ(p->dwLanguage, 0x400u);
}

TEST(CollationTablesTest, ClassesByRange)
{
    const BYTE *c = GetBuiltinCollationTables()->pabClass;
    // Both ends of a range are included, and bytes between the listed ranges are not checked. The
    // values are sums of bits: 0x18 on the blanks is 0x08 with 0x10, and 0x06 on the accented
    // small letters is 0x02 with 0x04.
    const struct {
        int from, to;
        BYTE cls;
    } rows[] = {
        {0x00, 0x00, 0x00}, {0x01, 0x08, 0x08}, {0x09, 0x0A, 0x18}, {0x0D, 0x0D, 0x18}, {0x20, 0x20, 0x18},
        {0x21, 0x2F, 0x08}, {0x30, 0x39, 0x01}, {0x41, 0x5A, 0x00}, {0x61, 0x7A, 0x02}, {0x8A, 0x8A, 0x04},
        {0x9A, 0x9A, 0x06}, {0xA0, 0xA0, 0x18}, {0xC0, 0xC5, 0x04}, {0xD7, 0xD7, 0x08}, {0xDF, 0xDF, 0x00},
        {0xE0, 0xE5, 0x06}, {0xF7, 0xF7, 0x08}, {0xFE, 0xFE, 0x02}, {0xFF, 0xFF, 0x06},
    };
    for (const auto &r : rows) {
        for (int b = r.from; b <= r.to; ++b)
            EXPECT_EQ(c[b], r.cls) << "byte " << b;
    }
    /* Every blank is ignorable too. */
    for (int b = 0; b < 256; ++b) {
        if (c[b] & COLLATION_CLASS_BLANK) {
            EXPECT_TRUE(c[b] & COLLATION_CLASS_IGNORABLE) << b;
        }
    }
}

TEST(CollationTablesTest, EveryLocaleSelectsTheSameTables)
{
    const STCollationTables *pBuiltin = GetBuiltinCollationTables();
    const STCollationTables *pDefault = GetDefaultCollationTables();
    // There are two table structures, yet the loop finds the same array addresses in whichever one
    // a locale selects. The comparison is of pointers, not of contents, so a separate copy of an
    // array would fail here even with equal bytes.
    EXPECT_NE(pBuiltin, pDefault);
    for (DWORD dwLocale : {1036u, 1024u, 0u, 1049u, 1033u}) {
        const STCollationTables *p = SelectCollationTables(dwLocale);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->pabUpper, pBuiltin->pabUpper);
        EXPECT_EQ(p->pabLower, pBuiltin->pabLower);
        EXPECT_EQ(p->pabFold, pBuiltin->pabFold);
        EXPECT_EQ(p->pabClass, pBuiltin->pabClass);
        EXPECT_EQ(p->pawWeight, pBuiltin->pawWeight);
    }
    EXPECT_EQ(SelectCollationTables(1049), pDefault);
    EXPECT_EQ(SelectCollationTables(1036), pBuiltin);
}

TEST_F(CollationTest, StateAfterConstructionAndSetCharset)
{
    // The reference names the same object, so what a call through the interface stores is what the
    // later queries read. The order of the lines below matters for that reason.
    IXTextService &svc = coll;
    EXPECT_EQ(coll.nCharset(), 127);
    EXPECT_EQ(coll.nCodePage(), 0);
    EXPECT_EQ(coll.dwLocale(), 1036u);
    EXPECT_EQ(coll.dwLocale2(), 1036u);
    EXPECT_EQ(svc.nQuery(0, 0), 127);
    EXPECT_EQ(svc.Slot2(0, 0), 1);
    // Slot1 stores the character set and locale and answers the code page: set 0 gives 1252, set
    // 204 gives 1251. The character set query, 127 after construction, therefore answers 0 a few
    // lines later.
    EXPECT_EQ(svc.Slot1(0, 1036), 1252);
    EXPECT_EQ(svc.nGetCodePageA(nullptr, 0), 1252);
    EXPECT_EQ(svc.nGetCodePageA("x", 1), 1252);
    EXPECT_EQ(svc.nQuery(0, 0), 0);
    EXPECT_EQ(svc.Slot1(204, 1049), 1251);
    EXPECT_EQ(svc.nGetLocale(), 1049);
    EXPECT_EQ(svc.nQuery2(0, 0), 1049);
    EXPECT_EQ(svc.Slot1(77, 1036), 0) << "a character set without a code page";
    coll.ClearState();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(coll.dwState(i), 0u);
}

TEST_F(CollationTest, ReservedMembersAnswerZeroAndChangeNothing)
{
    // An untouched second object supplies the expected state words, so the test does not have to
    // assume their initial values.
    const CXCollation before;
    EXPECT_EQ(coll.dwGetState3(), 0u);
    EXPECT_EQ(coll.nReservedQuery1(), 0);
    EXPECT_EQ(coll.nReservedQuery2(), 0);
    EXPECT_EQ(coll.nReservedQuery3(), 0);
    // Moves the object away from its constructed values (127 and 0) first; a notification that
    // reset it would then show in the checks that follow.
    coll.Slot1(0, 1036);
    coll.ReservedNotify1();
    coll.ReservedNotify2();
    EXPECT_EQ(coll.nCharset(), 0);
    EXPECT_EQ(coll.nCodePage(), 1252);
    EXPECT_EQ(coll.dwLocale(), 1036u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(coll.dwState(i), before.dwState(i));
    // The state words are numbered from 0, so the third one is dwState(2).
    EXPECT_EQ(coll.dwGetState3(), coll.dwState(2));
}

TEST_F(CollationTest, CompareA)
{
    const struct {
        // Bit 1 ignores case, 2 folds accents and 4 passes over ignorable bytes, and they combine.
        // Without them the signed byte values decide, so "abc" is greater than "ABC" (0x61 against
        // 0x41). With 0x20000000 the weights decide and the order turns round: 131 for "a" is
        // below 132 for "A".
        DWORD dwFlags;
        const char *a;
        int cbA;
        const char *b;
        int cbB;
        // How ignorable bytes pair up decides some rows. For "a,," against "a;" the "a" matches,
        // the first comma and the semicolon pass together, and the comma left over makes the first
        // text greater: 1. For "a." against "a,," the leftover is on the other side: -1.
        int nExpected;
    } rows[] = {
        {1, "abc", -1, "ABD", -1, -1},
        {1, "abc", -1, "ABC", -1, 0},
        {0, "abc", -1, "ABC", -1, 1},
        {0, "\xE9", -1, "a", -1, -1}, /* signed bytes: 0xE9 is negative */
        {2, "\xE9", -1, "e", -1, 0},
        {3, "\xC9T\xC9", -1, "ete", -1, 0},
        {2, "\xC9", -1, "e", -1, -1}, /* fold keeps case: E < e */
        {4, "a-b", -1, "ab", -1, 0},
        {4, "ab", -1, "ab,", -1, -1}, /* the longer text's trailing comma counts */
        {4, "ab,", -1, "ab", -1, 1},
        {4, "a,", -1, "a,", -1, 0},   /* ignorable bytes met together pass together */
        {4, "a,,", -1, "a;", -1, 1},
        {4, "a.", -1, "a,,", -1, -1},
        {6, "\xE9-", -1, "e-", -1, 0},
        {5, "A B", -1, "ab", -1, 0},
        {0x20000000, "ab", -1, "abc", -1, 0},
        {0x20000000, "a", -1, "A", -1, -1},
        {0x20000000, "e", -1, "\xE9", -1, -1},
        {0x20000000, "\xE9", -1, "f", -1, -1},
        {0x20000000, "b", -1, "a", -1, 1},
        {0x60000000, "b", -1, "a", -1, 1}, /* bit 30 ignored */
        {0x90000001, "abc", -1, "ABD", -1, -1}, /* bits 28 and 31 ignored */
        {8, "x", -1, "y", -1, 1},         /* other modes: emptiness only */
        {8, "", -1, "y", -1, -1},
        {8, "x", -1, "", -1, 1},
        {0x100, "", -1, "", -1, 0},
        {0, "abcX", 3, "abcY", 3, 0},      /* counted */
        {0, "ab", 2, "abc", -1, -1},
        {0, "ab\0z", 4, "ab", 2, 0},       /* a NUL ends a counted text too */
        {0, nullptr, -1, "", -1, 0},       /* null reads as empty */
        {0, nullptr, -1, "a", -1, -1},
        {0, "a", -5, "", -1, 0},           /* a length below -1 reads as 0 */
    };
    for (const auto &r : rows) {
        // The message replaces a null first text because streaming a null char pointer is not
        // allowed. The second text is not guarded, so a new row with null there needs the same
        // treatment.
        EXPECT_EQ(coll.nCompareA(1036, r.dwFlags, r.a, r.cbA, r.b, r.cbB), r.nExpected)
            << std::hex << r.dwFlags << " " << (r.a ? r.a : "(null)") << " / " << r.b;
    }
    EXPECT_EQ(coll.nCompareCurrentA(1, "abc", -1, "ABD", -1), -1);
}

TEST_F(CollationTest, CompareReachesThePlatformWithLocaleAndFlags)
{
    // The record belongs to the platform and not to this fixture, so it is emptied first; the
    // count of two below depends on it.
    KpCtl_ClearTextCalls();
    EXPECT_EQ(coll.nCompare(1033, 1, u"abc", -1, u"ABC", 3), 0);
    EXPECT_EQ(coll.nCompare(1036, 0x10000001, u"abc", -1, u"ABD", -1), -1) << "bit 28 is dropped";
    std::vector<KPCTL_TEXTCALL> calls = TextCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].dwCall, static_cast<DWORD>(KPCTL_TEXTCALL_COMPARESTRING));
    EXPECT_EQ(calls[0].lcid, 1033u);
    EXPECT_EQ(calls[0].dwFlags, 1u);
    // The lengths arrive as the caller gave them: -1 is handed on for the platform to resolve and
    // is not replaced by a measured length.
    EXPECT_EQ(calls[0].cch1, -1);
    EXPECT_EQ(calls[0].cch2, 3);
    EXPECT_EQ(calls[1].dwFlags, 1u);

    /* A failing platform call (unknown flag) answers 0. */
    SetLastError(0);
    EXPECT_EQ(coll.nCompare(1036, 0x40, u"a", -1, u"b", -1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
    // Zero is also the answer for equal texts, so a caller cannot recognise a failure from the
    // result alone; the check above needs the last error for that.
    EXPECT_EQ(coll.nCompare(1036, 0, nullptr, -1, u"b", -1), 0);
    EXPECT_EQ(coll.nCompareCurrent(0, u"a", -1, u"b", -1), -1);
}

TEST_F(CollationTest, CompareByWeightWithBits31And29)
{
    // Bits 31 and 29 together. The weights are used when both are set; the end of this test shows
    // that bit 29 alone still goes to the platform.
    const DWORD kWeights = 0xA0000000;
    const struct {
        const char16_t *a;
        int cchA;
        const char16_t *b;
        int cchB;
        int nExpected;
    } rows[] = {
        {u"e", -1, u"\u00E9", -1, -1},
        {u"\u00E9", -1, u"f", -1, -1},
        {u"f", -1, u"e", -1, 1},
        {u"a", -1, u"A", -1, -1},
        {u"ab", -1, u"abc", -1, 0},   /* a text equals every text that begins with it */
        {u"abc", -1, u"abc", -1, 0},  /* -1 reads to the NUL on this path too */
        {u"abX", 2, u"abY", 2, 0},
        {u"\u20AC", -1, u"a", -1, -1}, /* the euro sign has a 1252 byte (0x80, a symbol) */
    };
    // Without this, calls recorded earlier would make the check for an empty record fail.
    KpCtl_ClearTextCalls();
    for (const auto &r : rows)
        EXPECT_EQ(coll.nCompare(1036, kWeights, r.a, r.cchA, r.b, r.cchB), r.nExpected);
    EXPECT_TRUE(TextCalls().empty()) << "the weights decided alone";

    /* A character without a 1252 byte abandons the weights for the platform's comparison. */
    EXPECT_EQ(coll.nCompare(1036, kWeights | 1, u"\u0100", -1, u"\u0101", -1), 0);
    // The fallback makes one platform call, and the two high bits are gone from its flags, leaving
    // the 1 that ignores case. U+0100 and U+0101 are the two cases of one letter, which is why the
    // answer was 0.
    ASSERT_EQ(TextCalls().size(), 1u);
    EXPECT_EQ(TextCalls()[0].dwFlags, 1u);
    /* Only one of the two bits: the platform. */
    KpCtl_ClearTextCalls();
    EXPECT_EQ(coll.nCompare(1036, 0x20000000, u"e", -1, u"f", -1), -1);
    EXPECT_EQ(TextCalls().size(), 1u);
}

TEST_F(CollationTest, MapA)
{
    const struct {
        // Bit 1 gives upper case, 0x100 lower case, 2 folds accents, 4 removes ignorable bytes and
        // 0x800 removes blanks. With 7 the comma and the blank of the accented pair are dropped,
        // each letter loses its accent and is then raised, giving "EE". Folding alone keeps the
        // case, so 0x802 gives "eE".
        DWORD dwFlags;
        const char *src;
        int cbSrc;
        // The size includes the terminator. Removed bytes take up no room: "a,b,c,d,e" with flags
        // 5 and size 4 still delivers three letters, "ABC", and not what remains of its first
        // three bytes.
        int cbDst;
        const char *expected;
    } rows[] = {
        {0x801, "a b", -1, 16, "AB"},
        {0x800, "a\tb c", -1, 16, "abc"},
        {0x802, "\xE9 \xC9", -1, 16, "eE"},
        {0x803, "\xE9 \xC9", -1, 16, "EE"},
        {0, "abc", -1, 16, "abc"},
        {1, "\xE9l\xE8ve", -1, 16, "\xC9L\xC8VE"},
        {2, "\xE9l\xE8ve", -1, 16, "eleve"},
        {3, "\xE9l\xE8ve", -1, 16, "ELEVE"},
        {0x100, "\xC9L\xC8VE", -1, 16, "\xE9l\xE8ve"},
        {0x102, "\xC9L\xC8VE", -1, 16, "eleve"},
        {4, "a, b-c", -1, 16, "abc"},
        {5, "a, b-c", -1, 16, "ABC"},
        {7, "\xE9, \xE8", -1, 16, "EE"},
        {0x10000001, "ab", -1, 16, "AB"},
        {8, "abc", -1, 16, ""},        /* other modes write nothing */
        {1, "abcdef", -1, 4, "ABC"},   /* cut to size - 1, terminated */
        {5, "a,b,c,d,e", -1, 4, "ABC"},
        {0x801, "a b c d", -1, 3, "AB"},
        {1, "abcdef", 2, 16, "AB"},
        {1, "ab\0cd", 5, 16, "AB"},
        {1, nullptr, -1, 16, ""},
    };
    for (const auto &r : rows) {
        Guarded<char> dst(r.cbDst);
        const int n = coll.nMapA(1036, r.dwFlags, dst.p(), r.cbDst, r.src, r.cbSrc);
        EXPECT_EQ(std::string(dst.p()), r.expected) << std::hex << r.dwFlags;
        // When something is written, the answer leaves out the terminator, unlike the size query
        // tested next.
        EXPECT_EQ(n, static_cast<int>(strlen(r.expected)));
        EXPECT_TRUE(dst.Intact(r.cbDst));
    }
}

TEST_F(CollationTest, MapASizeQuery)
{
    const struct {
        DWORD dwFlags;
        const char *src;
        // The size needed includes the terminator and is taken after stripping: "a,b" needs 3 with
        // the comma removed and 4 with it kept. An empty or null source still needs 1.
        int nExpected;
    } rows[] = {
        {4, "a,b", 3}, {0, "a,b", 4}, {0x800, "a b\tc", 4}, {0x804, "a b,c", 4}, {1, "", 1}, {1, nullptr, 1},
    };
    for (const auto &r : rows)
        EXPECT_EQ(coll.nMapA(1036, r.dwFlags, nullptr, 0, r.src, -1), r.nExpected) << r.dwFlags;
    /* A destination of size 0 (or less) is a size query too: nothing is written. */
    Guarded<char> dst(0);
    // With a size of 0, p() points straight at the rear guards, so even a lone terminator would be
    // noticed.
    EXPECT_EQ(coll.nMapA(1036, 4, dst.p(), 0, "a,b", -1), 3);
    EXPECT_EQ(coll.nMapA(1036, 4, dst.p(), -3, "a,b", -1), 3);
    EXPECT_TRUE(dst.Intact(0));
    EXPECT_EQ(coll.nMapForCompareA(4, nullptr, 0, "a,b", -1), 3);
}

TEST_F(CollationTest, MapWide)
{
    const struct {
        DWORD dwFlags;
        const char16_t *src;
        int cchSrc;
        // The cut applies to the stripped text. "a,b,c,d" needs 8 places with its terminator, but
        // the four letters left after stripping fit a destination of 5.
        int cchDst;
        const char16_t *expected;
        // Kept apart from the expected text because the answer is not its length in each row: with
        // flags 0 the text is copied and the answer is still 0.
        int nExpected;
    } rows[] = {
        {3, u"\u00C9l\u00E8ve", -1, 16, u"ELEVE", 5},
        {1, u"abc", -1, 16, u"ABC", 3},
        {0x100, u"ABC", -1, 16, u"abc", 3},
        {2, u"\u00E9t\u00E9", -1, 16, u"ete", 3},
        {4, u"a, b", -1, 16, u"ab", 2},
        {5, u"a, b", -1, 16, u"AB", 2},
        {0, u"abc", -1, 16, u"abc", 0}, /* a copy, answering 0 */
        {0, u"abcdef", -1, 4, u"abc", 0},
        {1, u"abcdef", -1, 4, u"ABC", 3}, /* cut to size - 1 */
        {1, u"abcdef", 3, 16, u"ABC", 3},
        {1, u"abcd", 4, 4, u"ABCD", 4},   /* a counted text that fills the destination */
        {5, u"a,b,c,d", -1, 5, u"ABCD", 4}, /* what is stripped fits: not cut */
        {1, u"", -1, 4, u"", 0},
        {1, u"abc", 0, 4, u"", 0},
        {1, nullptr, -1, 4, u"", 0},
        {0x20, u"abc", -1, 4, u"", 0},      /* neither case nor stripping */
    };
    for (const auto &r : rows) {
        Guarded<char16_t> dst(r.cchDst);
        const int n = coll.nMap(1036, r.dwFlags, dst.p(), r.cchDst, r.src, r.cchSrc);
        // Reads just as many characters as are expected and does not look for a terminator,
        // because the counted text "abcd" fills its destination of 4 completely. A terminator
        // written there would land on a guard and be caught by Intact().
        const std::u16string got(dst.p(), static_cast<size_t>(std::char_traits<char16_t>::length(r.expected)));
        EXPECT_EQ(got, r.expected) << std::hex << r.dwFlags;
        EXPECT_EQ(n, r.nExpected) << std::hex << r.dwFlags;
        EXPECT_TRUE(dst.Intact(r.cchDst));
    }
}

/* A source of no characters (length 0, or any length below -1, which reads as 0) leaves an
 * empty text behind, as the 8-bit mapping does, so a caller never reads what was there. */
TEST_F(CollationTest, MapWideOfNothingEmptiesTheDestination)
{
    for (const int cchSrc : {0, -2, -7, INT_MIN}) {
        // The buffer starts out non-empty, so a zero in its first place must have been written by
        // the call; the answer 0 would not prove that.
        char16_t sz[4] = u"xyz";
        EXPECT_EQ(coll.nMap(1036, 1, sz, 4, u"abc", cchSrc), 0) << cchSrc;
        EXPECT_EQ(sz[0], 0) << cchSrc;
        char sb[4] = "xyz";
        EXPECT_EQ(coll.nMapA(1036, 1, sb, 4, "abc", cchSrc), 0) << cchSrc;
        EXPECT_EQ(sb[0], 0) << cchSrc;
    }
}

TEST_F(CollationTest, MapWideSizesAndTheSameBuffer)
{
    Guarded<char16_t> dst(0);
    // A source length of -1 takes the terminator into the count, 5 + 1 = 6, whereas the counted 5
    // of the next line answers 5.
    EXPECT_EQ(coll.nMap(1036, 3, dst.p(), 0, u"hello", -1), 6);
    EXPECT_EQ(coll.nMap(1036, 3, nullptr, 0, u"hello", 5), 5);
    // A null destination with a positive size answers what a buffer of that size would receive, 3
    // - 1 = 2, and not the size needed.
    EXPECT_EQ(coll.nMap(1036, 3, nullptr, 3, u"hello", -1), 2) << "cut to size - 1 first";
    EXPECT_TRUE(dst.Intact(0));
    EXPECT_EQ(coll.nMap(1036, 3, dst.p(), 0, u"abc", -7), 0) << "a length below -1";

    // Source and destination are the same buffer, and each call works on what the one before left:
    // upper case first, then the accents folded away from the capitals.
    char16_t sz[8] = u"\u00E9t\u00E9";
    EXPECT_EQ(coll.nMap(1036, 1, sz, 8, sz, -1), 3);
    EXPECT_EQ(std::u16string(sz), u"\u00C9T\u00C9");
    EXPECT_EQ(coll.nMap(1036, 2, sz, 8, sz, -1), 3);
    EXPECT_EQ(std::u16string(sz), u"ETE");
    char16_t szBoth[8] = u"\u00E9, t"; /* symbols removed, then upper case; the accent stays */
    EXPECT_EQ(coll.nMap(1036, 5, szBoth, 8, szBoth, -1), 2);
    EXPECT_EQ(std::u16string(szBoth), u"\u00C9T");
    EXPECT_EQ(coll.nMapForCompare(3, nullptr, 0, u"ab", -1), 3);
}

TEST_F(CollationTest, SortKeys)
{
    Guarded<char> dst(6);
    // The key is the run of weights, 131 and 132 for "aA", and the rest of the destination is
    // filled with zeros. The return value is the destination itself.
    ASSERT_EQ(coll.MakeSortKeyA(1036, dst.p(), 6, "aA", -1), dst.p());
    const char expected[6] = {char(131), char(132), 0, 0, 0, 0};
    EXPECT_EQ(memcmp(dst.p(), expected, 6), 0);
    EXPECT_TRUE(dst.Intact(6));

    /* A full key has no NUL; the source length and its NUL both end it. */
    Guarded<char> full(2);
    // Two weights fill the key, so it must be compared with its size and not treated as a
    // terminated string.
    coll.MakeSortKeyA(1036, full.p(), 2, "fff", -1);
    EXPECT_EQ(static_cast<BYTE>(full.p()[1]), 168);
    EXPECT_TRUE(full.Intact(2));
    Guarded<char> counted(4);
    coll.MakeSortKeyA(1036, counted.p(), 4, "fff", 1);
    EXPECT_EQ(std::vector<char>(counted.p(), counted.p() + 4), (std::vector<char>{char(168), 0, 0, 0}));
    IXTextService &svc = coll;
    EXPECT_EQ(svc.MakeSortKeyDefaultA(counted.p(), 4, "0", -1), reinterpret_cast<INT_PTR>(counted.p()));
    EXPECT_EQ(static_cast<BYTE>(counted.p()[0]), 115);
    // This entry takes its pointers as integers. It returns the destination's address and leaves
    // 38, the weight of a blank, in the first byte, so it builds a sort key as MakeSortKeyA does.
    EXPECT_EQ(svc.nLocaleQuery(1049, reinterpret_cast<INT_PTR>(counted.p()), 4, reinterpret_cast<INT_PTR>(" "), -1),
              reinterpret_cast<INT_PTR>(counted.p()));
    EXPECT_EQ(static_cast<BYTE>(counted.p()[0]), 38);
    EXPECT_TRUE(counted.Intact(4));
    // Without a destination the answer is null. A missing source still clears the key: its first
    // byte was 38 from the call above and must now be 0.
    EXPECT_EQ(coll.MakeSortKeyA(1036, nullptr, 4, "a", -1), nullptr);
    EXPECT_EQ(coll.MakeSortKeyA(1036, counted.p(), 4, nullptr, -1), counted.p());
    EXPECT_EQ(counted.p()[0], 0);
}

} // namespace
