/*
 * The machine's text service: comparisons by locale and flags, UTF-16 and 8-bit mappings with
 * their size queries and short destinations, the current locale, and the log of calls.
 */
#include "VmTestEnvironment.h"

#include <string>
#include <thread>

namespace {

using TextServiceTest = VmTest;

constexpr DWORD kFrench = 1036;
constexpr DWORD kEnglish = 1033;
// No fixed language: the order it gives follows Vm().SetLanguage, as
// UserDefaultLocaleFollowsTheLanguage shows.
constexpr DWORD kUserDefault = 1024;

/* e, E, é, É in every pairing that shows what each flag ignores: flag 1 ignores case, flag 2
 * non-spacing marks; lower case sorts before upper case, unaccented before accented. */
struct CompareCase {
    const char16_t *a;
    const char16_t *b;
    int expected[4]; /* for flags 0, 1, 2, 3 */
};

// Take E against é. With flags 0 the accent outweighs the case, so E comes first (-1). Flag 2
// drops the accent and leaves E against e, where lower case sorts first (1). Flag 3 leaves nothing
// to tell them apart (0). ComparisonsRunConcurrently reads row 1 by its index, so new rows belong
// after it.
const CompareCase kCompareCases[] = {
    {u"e", u"E", {-1, 0, -1, 0}},
    {u"e", u"é", {-1, -1, 0, 0}},
    {u"E", u"é", {-1, -1, 1, 0}},
    {u"é", u"É", {-1, 0, -1, 0}},
    {u"E", u"É", {-1, -1, 0, 0}},
    {u"É", u"e", {1, 1, 1, 0}},
    {u"cote", u"côte", {-1, -1, 0, 0}},
    {u"a", u"b", {-1, -1, -1, -1}},
};

TEST_F(TextServiceTest, CompareByFlagsInFrenchAndEnglish)
{
    IXTextService *pText = TextService();
    for (DWORD dwLocale : {kFrench, kEnglish}) {
        for (const CompareCase &c : kCompareCases) {
            for (DWORD dwFlags = 0; dwFlags < 4; ++dwFlags) {
                std::u16string a(c.a), b(c.b);
                // A length of -1 means the text runs to its terminator.
                EXPECT_EQ(pText->nCompare(dwLocale, dwFlags, c.a, -1, c.b, -1), c.expected[dwFlags])
                    << "locale " << dwLocale << " flags " << dwFlags << " pair " << (&c - kCompareCases);
                /* The counted and 8-bit markers change nothing; the order reverses with the texts. */
                EXPECT_EQ(pText->nCompare(dwLocale, dwFlags | 0x20000000, c.a, static_cast<int>(a.size()), c.b,
                                          static_cast<int>(b.size())),
                          c.expected[dwFlags]);
                // Negating the expected value works because the answers are exactly -1, 0 or 1.
                EXPECT_EQ(pText->nCompare(dwLocale, dwFlags | 0x40000000, c.b, -1, c.a, -1), -c.expected[dwFlags]);
            }
        }
    }
}

TEST_F(TextServiceTest, CountedLengthsStopWhereTold)
{
    IXTextService *pText = TextService();
    // Only the "e" of the first text counts, and flag 1 makes it equal to "E"; reading on into XYZ
    // would give another answer.
    EXPECT_EQ(pText->nCompare(kFrench, 1, u"eXYZ", 1, u"E", -1), 0);
    EXPECT_EQ(pText->nCompare(kFrench, 0, u"abc", 2, u"abd", 2), 0);
    // When one text is the start of the other, the shorter sorts first.
    EXPECT_EQ(pText->nCompare(kFrench, 0, u"ab", 2, u"abc", 3), -1);
    // A null text is taken as empty, both with length 0 and, on the next line, with -1, where no
    // terminator can be looked for.
    EXPECT_EQ(pText->nCompare(kFrench, 0, nullptr, 0, u"", -1), 0);
    EXPECT_EQ(pText->nCompare(kFrench, 0, nullptr, -1, u"a", -1), -1);
}

TEST_F(TextServiceTest, UserDefaultLocaleFollowsTheLanguage)
{
    IXTextService *pText = TextService();
    const char16_t *pszZhang = u"\u5f20"; /* zhang: after li in pinyin order, before it by code point */
    const char16_t *pszLi = u"\u674e";
    // Before the language changes, the user default puts U+5F20 before U+674E, which is also their
    // code point order. The same call answers 1 once the language is Chinese, so the locale must
    // be looked up again after SetLanguage.
    EXPECT_EQ(pText->nCompare(kUserDefault, 0, pszZhang, -1, pszLi, -1), -1);
    Vm().SetLanguage(VMLANG_CHINESE);
    EXPECT_EQ(pText->nCompare(kUserDefault, 0, pszZhang, -1, pszLi, -1), 1);
    EXPECT_EQ(pText->nCompareCurrent(0, pszZhang, -1, pszLi, -1), 1);
    EXPECT_EQ(pText->nCompare(2052, 0, pszZhang, -1, pszLi, -1), 1);
    // The language is still Chinese here, so -1 also shows that an unknown locale does not fall
    // back on the user default.
    EXPECT_EQ(pText->nCompare(9999, 0, pszZhang, -1, pszLi, -1), -1); /* unknown: root order */
}

TEST_F(TextServiceTest, LocaleOfEachLanguage)
{
    const struct {
        int nLanguage;
        int nLocale;
    } cases[] = {{VMLANG_FRENCH, 1036}, {VMLANG_ENGLISH, 1033}, {VMLANG_CHINESE, 2052}};
    for (const auto &c : cases) {
        Vm().SetLanguage(c.nLanguage);
        EXPECT_EQ(TextService()->nGetLocale(), c.nLocale) << "language " << c.nLanguage;
    }
}

TEST_F(TextServiceTest, ComparisonsRunConcurrently)
{
    IXTextService *pText = TextService();
    // The worker counts wrong answers instead of asserting, and the test checks the counts after
    // the joins. Both locales expect the same answers for this pair, so one row of the table
    // serves every thread.
    auto work = [pText](DWORD dwLocale) {
        int nWrong = 0;
        for (int i = 0; i < 500; ++i) {
            for (DWORD dwFlags = 0; dwFlags < 4; ++dwFlags)
                nWrong += pText->nCompare(dwLocale, dwFlags, u"e", -1, u"é", -1) != kCompareCases[1].expected[dwFlags];
        }
        return nWrong;
    };
    int nWrong[4] = {};
    std::thread threads[4];
    // i is captured by value because the loop goes on changing it while the thread runs. The rest
    // is captured by reference, which holds because the threads are joined before those locals go
    // away. Each thread writes only its own element of nWrong, so no lock is needed.
    for (int i = 0; i < 4; ++i)
        threads[i] = std::thread([&, i] { nWrong[i] = work(i % 2 ? kFrench : kEnglish); });
    for (std::thread &t : threads)
        t.join();
    for (int n : nWrong)
        EXPECT_EQ(n, 0);
}

struct MapCase {
    DWORD dwLocale;
    DWORD dwFlags;
    const char16_t *src;
    const char16_t *expected;
};

// Flag 1 gives upper case, 0x100 lower case, 2 removes accents whether composed or written as a
// separate U+0301, and 3 does both 1 and 2. Flag 4 drops the soft hyphen, the zero width space,
// the control character and the word joiner, which can leave an empty text. Lengths may grow:
// "straße" has 6 units, "STRASSE" 7.
const MapCase kMapCases[] = {
    {kFrench, 0x1, u"élan vital", u"ÉLAN VITAL"},
    {kFrench, 0x100, u"ÉLAN Vital", u"élan vital"},
    {kFrench, 0x2, u"Éléphant ça où", u"Elephant ca ou"},
    {kFrench, 0x2, u"e\u0301te\u0301", u"ete"},
    {kFrench, 0x3, u"Éléphant", u"ELEPHANT"},
    {kEnglish, 0x1, u"straße", u"STRASSE"},
    {kUserDefault, 0x4, u"a\u00adb\u200bc\u0001d\u2060", u"abcd"},
    {kUserDefault, 0x4, u"\u200b", u""},
    {kFrench, 0x0, u"Inchangé", u"Inchangé"},
    {kFrench, 0x1, u"", u""},
};

TEST_F(TextServiceTest, MappingsAnswerTheMappedLength)
{
    IXTextService *pText = TextService();
    for (const MapCase &c : kMapCases) {
        std::u16string expected(c.expected);
        char16_t out[32];
        // The fill leaves no stray zero in the buffer that could pass for the terminator the
        // service has to write.
        std::fill(std::begin(out), std::end(out), u'#');
        int n = pText->nMap(c.dwLocale, c.dwFlags, out, 32, c.src, -1);
        EXPECT_EQ(n, static_cast<int>(expected.size())) << "case " << (&c - kMapCases);
        EXPECT_EQ(std::u16string(out), expected) << "case " << (&c - kMapCases);
        // A null destination of size 0 only measures, and must answer the same length as the real
        // call, terminator not counted.
        EXPECT_EQ(pText->nMap(c.dwLocale, c.dwFlags, nullptr, 0, c.src, -1), n) << "size query";
    }
}

TEST_F(TextServiceTest, ShortDestinationGetsWhatFitsAndNoNulWithoutRoom)
{
    IXTextService *pText = TextService();
    char16_t out[10];
    std::fill(std::begin(out), std::end(out), u'#');
    // The answer is the full length, 7, although only 4 units fit; a caller detects the cut by
    // comparing it with the size passed. The fifth unit is still "#", so nothing was written past
    // the size given.
    EXPECT_EQ(pText->nMap(kFrench, 1, out, 4, u"straße", -1), 7);
    EXPECT_EQ(std::u16string(out, 5), u"STRA#");

    std::fill(std::begin(out), std::end(out), u'#');
    // Exactly 7 units fit, so the text is whole but has no terminator: an answer equal to the size
    // means the buffer is not a C string.
    EXPECT_EQ(pText->nMap(kFrench, 1, out, 7, u"straße", -1), 7);
    EXPECT_EQ(std::u16string(out, 8), u"STRASSE#");

    std::fill(std::begin(out), std::end(out), u'#');
    // One unit more makes room for the terminator at index 7.
    EXPECT_EQ(pText->nMap(kFrench, 1, out, 8, u"straße", -1), 7);
    EXPECT_EQ(out[7], u'\0');

    /* A counted source maps only its first units; a destination of size 0 is only measured. */
    EXPECT_EQ(pText->nMap(kFrench, 1, out, 0, u"straße", 3), 3);
    // Two units of the source, "Él", lose the accent and become capitals; the room left over takes
    // the terminator that the next line relies on.
    EXPECT_EQ(pText->nMapForCompare(3, out, 10, u"Élan", 2), 2);
    EXPECT_EQ(std::u16string(out), u"EL");
}

struct MapCaseA {
    DWORD dwFlags;
    const char *src;
    const char *expected;
};

/* Windows-1252 bytes: 0xE9 é, 0xC9 É, 0xE8 è, 0xE7 ç, 0x80 euro, 0x9C œ, 0x8C Œ, 0xFF ÿ,
 * 0x9F Ÿ, 0xDF ß, 0xB5 micro sign (its capital is Greek, outside 1252). */
const MapCaseA kMapCasesA[] = {
    {0x1, "\xE9t\xE9", "\xC9T\xC9"},
    {0x100, "\xC9T\xC9", "\xE9t\xE9"},
    {0x2, "\xE9l\xE8ve \xE7" "a", "eleve ca"},
    {0x3, "\x80 \xE9t\xE9", "\x80 ETE"},
    {0x1, "\x9C\xFF", "\x8C\x9F"},
    {0x1, "\xDF", "SS"},
    {0x1, "\x81\x8D\x8F\x90\x9D", "\x81\x8D\x8F\x90\x9D"},
    {0x1, "\xB5", "?"},
};

TEST_F(TextServiceTest, EightBitMappingsWorkInWindows1252)
{
    IXTextService *pText = TextService();
    for (const MapCaseA &c : kMapCasesA) {
        std::string expected(c.expected);
        char out[32];
        std::fill(std::begin(out), std::end(out), '#');
        int n = pText->nMapA(kFrench, c.dwFlags, out, 32, c.src, -1);
        EXPECT_EQ(n, static_cast<int>(expected.size())) << "case " << (&c - kMapCasesA);
        EXPECT_EQ(std::string(out), expected) << "case " << (&c - kMapCasesA);
        EXPECT_EQ(pText->nMapA(kFrench, c.dwFlags, nullptr, 0, c.src, -1), n);
    }
    /* In place, one byte at a time, as the library's upper-casing of 8-bit text does it. */
    char sz[] = "\xE9t\xE9";
    // Source and destination are the same byte, and the size of 1 leaves no room for a terminator.
    // One written anyway would zero the next byte and end this loop early.
    for (char *p = sz; *p; ++p)
        EXPECT_EQ(pText->nMapA(kUserDefault, 1, p, 1, p, 1), 1);
    EXPECT_EQ(std::string(sz), "\xC9T\xC9");
}

TEST_F(TextServiceTest, EightBitComparisons)
{
    IXTextService *pText = TextService();
    // The high bit is only a marker; the low bits decide. Flag 1 ignores case, so é equals É here,
    // while the next line, without it, gives -1.
    EXPECT_EQ(pText->nCompareA(kFrench, 0x40000001, "\xE9", -1, "\xC9", -1), 0);
    EXPECT_EQ(pText->nCompareA(kFrench, 0x40000000, "\xE9", -1, "\xC9", -1), -1);
    EXPECT_EQ(pText->nCompareA(kFrench, 0x40000003, "\xC9t\xE9", -1, "ete", -1), 0);
    // The count of 1 stops both texts after the euro byte, before x and y differ.
    EXPECT_EQ(pText->nCompareA(kFrench, 0x20000000, "\x80x", 1, "\x80y", 1), 0);
    EXPECT_EQ(pText->nCompareCurrentA(2, "\xE9", 1, "e", 1), 0);
    EXPECT_EQ(pText->nGetCodePageA("abc", 3), 1252);
}

TEST_F(TextServiceTest, EveryCallIsLoggedWithEntryLocaleAndFlags)
{
    IXTextService *pText = TextService();
    char16_t out[8];
    char outA[8];
    // These entries have no work to do but answer 0; they are called here because they must be
    // logged as well.
    EXPECT_EQ(pText->Slot1(1, 2), 0);
    EXPECT_EQ(pText->Slot2(1, 2), 0);
    EXPECT_EQ(pText->nQuery(1, 2), 0);
    pText->nGetCodePageA("a", 1);
    pText->nGetLocale();
    pText->nCompareCurrent(0x20000001, u"a", 1, u"b", 1);
    pText->nCompareCurrentA(0x40000002, "a", -1, "b", -1);
    pText->nCompare(kUserDefault, 3, u"a", -1, u"b", -1);
    pText->nCompareA(kFrench, 0x40000001, "a", -1, "b", -1);
    EXPECT_EQ(pText->MakeSortKeyDefaultA(outA, 8, "a", -1), 0);
    EXPECT_EQ(pText->nLocaleQuery(kFrench, 1, 2, 3, 4), 0);
    pText->nMapForCompare(3, out, 8, u"a", -1);
    pText->nMapForCompareA(4, outA, 8, "a", -1);
    pText->nMap(kFrench, 0x100, out, 8, u"a", -1);
    pText->nMapA(kUserDefault, 1, outA, 8, "a", -1);
    EXPECT_EQ(pText->nQuery2(1, 2), 0);

    // Entry numbers follow the order of the calls above. Entries that take no locale log 0, even
    // those that compare in the current one. The user default is logged as passed, 1024, not as
    // the locale it stands for, and nLocaleQuery logs its locale but none of its other arguments.
    const STVmTextCall expected[] = {
        {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0},
        {6, 0, 0x20000001}, {7, 0, 0x40000002}, {8, kUserDefault, 3}, {9, kFrench, 0x40000001},
        {10, 0, 0}, {11, kFrench, 0}, {12, 0, 3}, {13, 0, 4}, {14, kFrench, 0x100}, {15, kUserDefault, 1},
        {16, 0, 0},
    };
    std::vector<STVmTextCall> log = TextLog();
    // The sizes must agree before the loop indexes both lists; a call logged twice or not at all
    // already stops the test here.
    ASSERT_EQ(log.size(), std::size(expected));
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].nEntry, expected[i].nEntry) << "call " << i;
        EXPECT_EQ(log[i].dwLocale, expected[i].dwLocale) << "call " << i;
        EXPECT_EQ(log[i].dwFlags, expected[i].dwFlags) << "call " << i;
    }
}

} // namespace
