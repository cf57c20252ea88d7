/*
 * Comparison and mapping through the text service: for every function, the entry, locale and
 * flags that reach the stand-in machine (its call record), and the library's own rules around
 * the calls (nulls, trimming, counted comparisons through CompareStringW, sizes plus one).
 */
#include "TextCompare.h"

#include "ByteString.h"
#include "NaturalCompare.h"
#include "VmFixture.h"
#include "VmServices.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

class TextCompareTest : public VmFixture {};

// Flag bit that asks for the machine's current locale in place of the function's fixed one. It
// belongs to the library and is stripped before the call: kCurrent | 1 must arrive as 1.
constexpr DWORD kCurrent = 0x10000000;

// One row: a call to make and the last record it must leave. The call is stored rather than run
// while the table is built, so the record can be cleared right before it.
struct STExpectedCall {
    const char *pszName;
    std::function<void()> call;
    int nEntry;
    DWORD dwLocale; /* 0: the entry takes none; ~0u: the machine's current locale */
    DWORD dwFlags;
};

TEST_F(TextCompareTest, EveryFunctionPassesItsEntryLocaleAndFlags)
{
    // Targets the lambdas below write to by reference, declared before the table so that they
    // outlive it. Their contents carry over from row to row, which does not matter because only
    // the call record is checked.
    WCHAR c = 0;
    char b = 0;
    char sz[8] = "ab";
    WCHAR aw[8];
    char ab[8];
    // Stands for a locale known only at run time; the loop replaces it with dwNow. No row expects
    // 0xFFFFFFFF as a fixed locale, so the two cannot be confused.
    const DWORD kNow = ~0u;
    // The current locale travels in two ways. nVmCompareStrings changes from entry 8 to entry 6,
    // which records locale 0, while nVmCompareRuns stays on entry 8 and passes the locale it
    // fetched. The Ex functions add 0x40000000 and the counted ones 0x20000000, so nVmCompareRuns
    // with kCurrent | 0x80000000 arrives as 0xA0000000. In the charset forms the set picks the
    // locale: 204 gives 1049, and the unknown 12345 gives 0.
    const STExpectedCall rows[] = {
        {"nVmCompareStrings", [] { nVmCompareStrings(u"a", u"b", 1); }, 8, 1024, 1},
        {"nVmCompareStrings current", [] { nVmCompareStrings(u"a", u"b", kCurrent | 1); }, 6, 0, 1},
        {"nVmCompareStringsEx", [] { nVmCompareStringsEx("a", "b", 2); }, 9, 1024, 0x40000002},
        {"nVmCompareStringsEx current", [] { nVmCompareStringsEx("a", "b", kCurrent); }, 7, 0, 0x40000000},
        {"nVmCompareStringsNoCase", [] { nVmCompareStringsNoCase(u"a", u"b", 0); }, 8, 1024, 1},
        {"nVmCompareStringsNoAccent", [] { nVmCompareStringsNoAccent(u"a", u"b", 0); }, 8, 1024, 2},
        {"nVmCompareStringsExNoCase", [] { nVmCompareStringsExNoCase("a", "b", 0); }, 9, 1024, 0x40000001},
        {"nVmCompareStringsNull", [] { nVmCompareStringsNull(u"a", u"b", 3); }, 8, 1024, 3},
        {"nVmCompareStringsEmpty", [] { nVmCompareStringsEmpty(nullptr, u"b", 0); }, 8, 1024, 0},
        {"nVmCompareRuns", [] { nVmCompareRuns(u"ab", 1, u"b", 1, 2); }, 8, 1024, 0x20000002},
        {"nVmCompareRuns current", [] { nVmCompareRuns(u"ab", 1, u"b", 1, kCurrent | 0x80000000); }, 8, kNow, 0xA0000000},
        {"nVmCompareChar", [] { nVmCompareChar(u'a', u'b', 1); }, 8, 1024, 0x20000001},
        {"nVmCompareChar current", [] { nVmCompareChar(u'a', u'b', kCurrent); }, 8, kNow, 0x20000000},
        {"nVmCompareCharA", [] { nVmCompareCharA('a', 'b', 1); }, 9, 1036, 0x20000001},
        {"nVmCompareCharA current", [] { nVmCompareCharA('a', 'b', kCurrent | 2); }, 9, kNow, 0x20000002},
        {"nVmCompareCharsNoCase", [] { nVmCompareCharsNoCase(u'a', u'b'); }, 8, 1024, 3},
        {"nVmCompareCharsNoCaseA", [] { nVmCompareCharsNoCaseA('a', 'b'); }, 9, 1036, 3},
        {"nMapString", [&] { nMapString(2, aw, 8, u"a", -1); }, 14, 1036, 2},
        {"nMapString current", [&] { nMapString(kCurrent | 0x100, aw, 8, u"a", -1); }, 14, kNow, 0x100},
        {"nMapStringA", [&] { nMapStringA(1, ab, 8, "a", -1); }, 15, 1036, 1},
        {"nMapStringA current", [&] { nMapStringA(kCurrent | 1, ab, 8, "a", -1); }, 15, kNow, 1},
        {"nMapStringSize", [] { nMapStringSize(1, u"abc", -1); }, 14, 1036, 1},
        {"nMapStringSizeA", [] { nMapStringSizeA(0x100, "abc", -1); }, 15, 1036, 0x100},
        {"pszMappedCopy", [] { free(pszMappedCopy(u"abc")); }, 14, 1036, 3},
        {"nMapStringForCharset Russian", [&] { nMapStringForCharset(204, 1, aw, 8, u"a", -1); }, 14, 1049, 1},
        {"nMapStringForCharset Greek", [&] { nMapStringForCharset(161, 0x100, aw, 8, u"a", 1); }, 14, 8, 0x100},
        {"nMapStringForCharsetA Russian", [&] { nMapStringForCharsetA(204, 2, ab, 8, "a", -1); }, 15, 1049, 2},
        {"nMapStringForCharsetA unknown set", [&] { nMapStringForCharsetA(12345, 1, ab, 8, "a", -1); }, 15, 0, 1},
        {"nMapChar", [&] { nMapChar(1, &c, u'a'); }, 14, 1036, 1},
        {"nMapChar current", [&] { nMapChar(kCurrent | 1, &c, u'a'); }, 14, kNow, 1},
        {"nMapCharA", [&] { nMapCharA(0x100, &b, 'A'); }, 15, 1036, 0x100},
        {"nMapCharFold", [&] { nMapCharFold(&c, u'\u00E9'); }, 14, 1036, 3},
        {"bIsIgnorableChar", [] { bIsIgnorableChar(u'a'); }, 14, 1024, 4},
        {"bIsIgnorableCharA", [] { bIsIgnorableCharA('a'); }, 15, 1036, 4},
        {"StrUpperA", [&] { StrUpperA(sz); }, 15, 1024, 1},
        {"StrLowerNA", [&] { StrLowerNA(sz, 1); }, 15, 1024, 0x100},
        {"nPrepareCompareText upper", [&] { nPrepareCompareText(16, u"a", 1, aw, 8); }, 12, 0, 1},
        {"nPrepareCompareText marks", [&] { nPrepareCompareText(4, u"a", 1, aw, 8); }, 12, 0, 2},
        {"nPrepareCompareText ignorable", [&] { nPrepareCompareText(2, u"a", 1, aw, 8); }, 12, 0, 4},
        {"nPrepareCompareTextA lower", [&] { nPrepareCompareTextA(64 | 16, "a", 1, ab, 8); }, 13, 0, 0x100},
        {"nTextServiceCodePageA", [] { nTextServiceCodePageA("a", 1); }, 4, 0, 0},
        {"nTextServiceLocale", [] { nTextServiceLocale(); }, 5, 0, 0},
        {"nTextServiceQuery", [] { nTextServiceQuery(1, 2); }, 3, 0, 0},
        {"nTextServiceLocaleQuery", [] { nTextServiceLocaleQuery(1036, 1, 2, 3, 4); }, 11, 1036, 0},
        {"nTextServiceQuery2", [] { nTextServiceQuery2(1, 2); }, 16, 0, 0},
    };
    // Asked before the loop because the question is itself a recorded call (entry 5); the first
    // Reset drops it again.
    const DWORD dwNow = static_cast<DWORD>(nTextServiceLocale());
    for (const STExpectedCall &row : rows) {
        // Without this, a row that made no call would be judged by the record its predecessor
        // left.
        Vm().Reset();
        row.call();
        std::vector<STVmTextCall> calls = TextCalls();
        // Must end the test, not just report: back() and front() on an empty vector are undefined.
        ASSERT_FALSE(calls.empty()) << row.pszName;
        // A function may ask for the current locale before its real call, so the row describes the
        // last record, not the only one.
        const STVmTextCall &last = calls.back();
        EXPECT_EQ(last.nEntry, row.nEntry) << row.pszName;
        EXPECT_EQ(last.dwLocale, row.dwLocale == kNow ? dwNow : row.dwLocale) << row.pszName;
        EXPECT_EQ(last.dwFlags, row.dwFlags) << row.pszName;
        // A locale passed as an argument has to be fetched first. Rows such as "nVmCompareStrings
        // current" expect locale 0 and skip this check, since their entry is given none.
        if (row.dwLocale == kNow) {
            EXPECT_EQ(calls.front().nEntry, 5) << row.pszName << ": the current locale is asked first";
        }
    }
}

// A null sorts before a text and equals another null. The Empty form instead reads a null as an
// empty text, which is why null against "" answers 0 there.
TEST_F(TextCompareTest, NullsAreDecidedWithoutTheService)
{
    EXPECT_EQ(nVmCompareStringsNull(nullptr, nullptr, 0), 0);
    EXPECT_EQ(nVmCompareStringsNull(nullptr, u"a", 0), -1);
    EXPECT_EQ(nVmCompareStringsNull(u"a", nullptr, 0), 1);
    EXPECT_EQ(nVmCompareStringsEmpty(nullptr, u"", 0), 0);
    EXPECT_EQ(nVmCompareStringsEmpty(u"a", nullptr, 0), 1);
    EXPECT_EQ(nCompareStringsNNull(nullptr, u"a", 3, 0), -1);
    // Has to come before the next check, which does reach the service: a null read as empty still
    // needs a real comparison against a text with characters.
    EXPECT_TRUE(TextCalls().empty());
    EXPECT_LT(nVmCompareStringsEmpty(nullptr, u"a", 0), 0);
}

TEST_F(TextCompareTest, AnswersAreReadAsThePartsSay)
{
    // Bit 1 ignores case and bit 2 accents. With 3 both differences vanish; with 1 the accents
    // still count and the texts differ.
    EXPECT_EQ(nVmCompareStrings(u"\u00C9T\u00C9", u"ete", 3), 0);
    EXPECT_NE(nVmCompareStrings(u"\u00C9T\u00C9", u"ete", 1), 0);
    EXPECT_EQ(nVmCompareStringsEx("\xC9T\xC9", "ete", 3), 0);

    CXSharedString handle;
    ASSERT_EQ(SharedString_FromText(handle, u"  a "), 0);
    // Blanks at the ends are dropped first, so "  a " is compared as "a" and equals "A". A null
    // handle sorts before a text and equals a null pointer.
    EXPECT_EQ(nCompareTrimmedNoCase(handle, u"A"), 0);
    EXPECT_EQ(nCompareTrimmedNoCase(handle, u"  "), 1);
    EXPECT_EQ(nCompareTrimmedNoCase(CXSharedString(), u"a"), -1);
    EXPECT_EQ(nCompareTrimmedNoCase(CXSharedString(), nullptr), 0);
    EXPECT_EQ(nCompareTrimmedNoCase(handle, u"ab"), -1);

    // The count limits both sides, so the differing fourth characters play no part. A text that
    // ends before the count sorts first: "ab" against "abc" gives -1.
    EXPECT_EQ(nCompareStringsN(u"abcX", u"ABCy", 3, 3), 0);
    EXPECT_EQ(nCompareStringsN(u"abd", u"abc", 3, 0), 1);
    EXPECT_EQ(nCompareStringsN(u"ab", u"abc", 3, 0), -1);
    // The prefix is the first argument and the text the second. A prefix longer than the text
    // cannot match, as the second case shows.
    EXPECT_TRUE(bStartsWithNoCase(u"\u00C9t", u"\u00E9t\u00E9"));
    EXPECT_FALSE(bStartsWithNoCase(u"\u00E9t\u00E9s", u"\u00E9t\u00E9"));

    Vm().Reset();
    int nSize = nMapStringSize(1, u"stra\u00DFe", -1);
    WCHAR aw[16];
    // nMapString leaves the terminator out of its answer and nMapStringSize makes room for it. The
    // sharp s becomes two letters in upper case, so six letters map to seven and the size is 8; a
    // buffer sized from the source would be too short.
    EXPECT_EQ(nSize, nMapString(1, aw, 16, u"stra\u00DFe", -1) + 1);

    WCHAR *p = nullptr;
    // The block is allocated for the mapped text and belongs to the caller, who releases it with
    // free.
    ASSERT_TRUE(bMapStringAlloc(1, &p, u"stra\u00DFe"));
    EXPECT_EQ(std::u16string(p), u"STRASSE");
    free(p);
    char *pa = nullptr;
    ASSERT_TRUE(bMapStringAllocA(2, &pa, "\xE9t\xE9"));
    EXPECT_STREQ(pa, "ete");
    free(pa);

    WCHAR c = 0;
    // Folding applies upper case and accent removal together, so e acute becomes a plain E.
    // StrUpperA below changes case only and keeps the accent: 0xE9 becomes 0xC9.
    nMapCharFold(&c, u'\u00E9');
    EXPECT_EQ(c, u'E');
    char sz[] = "abc\xE9";
    StrUpperA(sz);
    EXPECT_STREQ(sz, "ABC\xC9");
    // The count stops the mapping after two bytes, so the C stays in upper case.
    StrLowerNA(sz, 2);
    EXPECT_STREQ(sz, "abC\xC9");
}

/* Without a text service (no machine attached) names still compare: the platform's comparison
 * decides with the same flags, instead of every pair answering "equal". */
TEST(TextCompareWithoutService, FallsBackToThePlatformsComparison)
{
    /* An earlier test of the same process may have left a machine's service bound. */
    struct STUnbound {
        // The member initialiser runs before the constructor body, so the bound service is kept
        // before null replaces it. The destructor puts it back when the test's scope ends.
        IXTextService *pKept = GetTextServices();
        STUnbound() { SetTextServices(nullptr); }
        ~STUnbound() { SetTextServices(pKept); }
    } unbound;
    EXPECT_LT(nVmCompareStrings(u"apple", u"banana", 0), 0);
    EXPECT_GT(nVmCompareStrings(u"banana", u"apple", 0), 0);
    EXPECT_EQ(nVmCompareStrings(u"Name", u"name", 1), 0);
    EXPECT_NE(nVmCompareStrings(u"Name", u"name", 0), 0);
    EXPECT_EQ(nVmCompareStrings(u"\u00C9t\u00E9", u"ete", 3), 0);
    EXPECT_NE(nVmCompareStrings(u"\u00C9t\u00E9", u"ete", 1), 0);
    EXPECT_LT(nVmCompareStringsNoCase(u"a", u"B", 0), 0);
    EXPECT_LT(nVmCompareStringsEx("alpha", "beta", 0), 0);
    EXPECT_EQ(nVmCompareStringsEx("\xC9T\xC9", "ete", 3), 0);
    // Only the counted characters take part: two of each are equal, and with three the X and Y
    // decide.
    EXPECT_EQ(nVmCompareRuns(u"abX", 2, u"abY", 2, 0), 0);
    EXPECT_LT(nVmCompareRuns(u"abX", 3, u"abY", 3, 0), 0);
    // There is no machine to ask for its locale here, yet different texts must still not come out
    // equal.
    EXPECT_NE(nVmCompareStrings(u"first", u"second", kCurrent), 0);
}

/* The same without a text service for the character comparisons and every comparison built on
 * them or on folding: two different texts never answer "equal" (a list of recipients would
 * drop one, a sort would keep any order), and case and accents are ignored where the function
 * says so.  One row per function and case; the expected sign only. */
TEST_F(TextCompareTest, CharacterComparisonsWithoutServiceFallBackToThePlatform)
{
    // The fixture is set up before this body runs and torn down after this object is destroyed, so
    // teardown meets the same binding that setup left.
    struct STUnbound {
        IXTextService *pKept = GetTextServices();
        STUnbound() { SetTextServices(nullptr); }
        ~STUnbound() { SetTextServices(pKept); }
    } unbound;
    auto handle = [](const char16_t *psz) {
        CXSharedString s;
        s.AssignText(psz);
        return s;
    };
    // Makes a handle over 8-bit text. The length comes from strlen, so a zero byte would end the
    // text early.
    auto raw = [](const char *psz) {
        CXSharedString s;
        CXByteString::CreateRaw(s, psz, static_cast<int>(std::strlen(psz)));
        return s;
    };
    struct Row {
        const char *pszName;
        std::function<int()> compare;
        int nSign;
    };
    // With case kept, 'A' sorts after 'a', hence the 1. The last argument of CompareMapped limits
    // the comparison to a prefix: "Alice B" against "alice" answers 0 with TRUE. In the natural
    // rows the runs of 10 are equal, so the final a and b decide. Rows using handle or raw capture
    // them by reference, so both helpers are declared before the table.
    const Row rows[] = {
        {"nVmCompareChar a b", [] { return nVmCompareChar(u'a', u'b', 0); }, -1},
        {"nVmCompareChar b a", [] { return nVmCompareChar(u'b', u'a', 0); }, 1},
        {"nVmCompareChar case kept", [] { return nVmCompareChar(u'A', u'a', 0); }, 1},
        {"nVmCompareChar case ignored", [] { return nVmCompareChar(u'A', u'a', 1); }, 0},
        {"nVmCompareChar accent ignored", [] { return nVmCompareChar(u'\u00E9', u'e', 3); }, 0},
        {"nVmCompareChar current locale", [] { return nVmCompareChar(u'x', u'y', kCurrent); }, -1},
        {"nVmCompareCharA a b", [] { return nVmCompareCharA('a', 'b', 0); }, -1},
        {"nVmCompareCharA 1252 accent ignored", [] { return nVmCompareCharA('\xC9', 'e', 3); }, 0},
        {"nVmCompareCharA current locale", [] { return nVmCompareCharA('z', 'y', kCurrent); }, 1},
        {"nVmCompareCharsNoCase a B", [] { return nVmCompareCharsNoCase(u'a', u'B'); }, -1},
        {"nVmCompareCharsNoCase o i", [] { return nVmCompareCharsNoCase(u'o', u'i'); }, 1},
        {"nVmCompareCharsNoCase E acute e", [] { return nVmCompareCharsNoCase(u'\u00C9', u'e'); }, 0},
        {"nVmCompareCharsNoCaseA a B", [] { return nVmCompareCharsNoCaseA('a', 'B'); }, -1},
        {"nVmCompareCharsNoCaseA e acute E", [] { return nVmCompareCharsNoCaseA('\xE9', 'E'); }, 0},
        {"nCompareTrimmedNoCase recipients",
         [&] { return nCompareTrimmedNoCase(handle(u" alice@example.org "), u"bobby@example.org"); }, -1},
        {"nCompareTrimmedNoCase same address",
         [&] { return nCompareTrimmedNoCase(handle(u"Alice@Example.org"), u"  alice@example.org "); }, 0},
        {"nCompareNoCase", [] { return nCompareNoCase(u"alice", u"bobby"); }, -1},
        {"nCompareNoCase folded", [] { return nCompareNoCase(u"\u00C9t\u00E9", u"ETE"); }, 0},
        {"CompareAnsiTrimmed", [&] { return CXByteString::CompareAnsiTrimmed(raw(" bobby"), raw("alice "), FALSE); }, 1},
        {"CompareAnsiTrimmed folded", [&] { return CXByteString::CompareAnsiTrimmed(raw("\xE9t\xE9"), raw("ETE"), FALSE); }, 0},
        {"CompareMapped", [&] { return CXByteString::CompareMapped(handle(u"alice"), handle(u"bobby"), FALSE); }, -1},
        {"CompareMapped folded", [&] { return CXByteString::CompareMapped(handle(u"\u00C9t\u00E9"), handle(u"ete"), FALSE); }, 0},
        {"CompareMapped prefix", [&] { return CXByteString::CompareMapped(handle(u"Alice B"), handle(u"alice"), TRUE); }, 0},
        {"CompareMapped prefix differs", [&] { return CXByteString::CompareMapped(handle(u"Bob"), handle(u"alice"), TRUE); }, 1},
        {"nCompareNatural through the service's entry",
         [] { return nCompareNatural(u"x1", -1, u"1x", -1, 0x20000000); }, 1},
        {"nCompareNaturalA through the service's entry",
         [] { return nCompareNaturalA("mail10a", -1, "mail10b", -1, 0x20000000); }, -1},
    };
    for (const Row &row : rows) {
        const int n = row.compare();
        // Reduces an answer of whatever size to its sign: 5 gives 1 - 0 = 1, and -7 gives 0 - 1 =
        // -1.
        EXPECT_EQ((n > 0) - (n < 0), row.nSign) << row.pszName << " answered " << n;
    }
}

} // namespace
