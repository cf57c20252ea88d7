/*
 * Source text providers: the marker line, then the source as UTF-8, through reads of any
 * capacity, from memory or from a file found in the name's own place or one of two folders.
 */
#include "frontend/KeptSourceBuffer.h"
#include "frontend/SourceProvider.h"

#include "FileFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/* Every read's bytes, one string per call, until a read answers 0 (at most nLimit calls). */
std::vector<std::string> Reads(IXTextProvider &provider, int nCapacity, size_t nLimit = 100000)
{
    std::vector<std::string> reads;
    std::vector<char> buffer(size_t(nCapacity) + 16, '\x5A');
    for (size_t i = 0; i < nLimit; i++) {
        const int n = provider.Read(buffer.data(), nCapacity);
        EXPECT_GE(n, 0);
        EXPECT_LE(n, nCapacity);
        for (size_t k = size_t(nCapacity); k < buffer.size(); k++)
            EXPECT_EQ(buffer[k], '\x5A') << "wrote past the capacity";
        if (n <= 0)
            break;
        reads.emplace_back(buffer.data(), size_t(n));
    }
    return reads;
}

std::string Joined(const std::vector<std::string> &reads)
{
    std::string s;
    for (const std::string &r : reads)
        s += r;
    return s;
}

using SourceProviderTest = FileFixture;

} // namespace

TEST_F(SourceProviderTest, MemoryProviderGivesTheMarkerLineThenTheText)
{
    CXMemoryTextProvider provider;
    ASSERT_TRUE(provider.Set(u"x", 1, u"M"));
    EXPECT_EQ(Reads(provider, 100), (std::vector<std::string>{"M\r\n", "x"}));

    CXMemoryTextProvider small;
    ASSERT_TRUE(small.Set(u"é€", -1, u"MARK"));
    /* A marker longer than the capacity comes in pieces; the text may split characters. */
    EXPECT_EQ(Reads(small, 2), (std::vector<std::string>{"MA", "RK", "\r\n", "\xC3\xA9", "\xE2\x82", "\xAC"}));

    CXMemoryTextProvider none;
    ASSERT_TRUE(none.Set(nullptr, 0, nullptr));
    EXPECT_TRUE(Reads(none, 10).empty());
}

TEST_F(SourceProviderTest, MemoryProviderEncodesEachCharacterWhereverItStands)
{
    /* A character of each UTF-8 length (and lone surrogates) at every place of an ASCII text
     * longer than the converter's blocks of sixteen and eight units, so that it lands in a
     * block, at a block's edge and in the units after the last whole block. */
    const struct {
        std::u16string sUnits;
        const char *pszBytes;
    } astCharacters[] = {
        {u"a", "a"},
        {u"\u00E9", "\xC3\xA9"},
        {u"\u20AC", "\xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::u16string(1, char16_t(0xD800)), "\xEF\xBF\xBD"},
        {std::u16string(1, char16_t(0xDC00)), "\xEF\xBF\xBD"},
    };
    for (const auto &c : astCharacters) {
        for (size_t nAt = 0; nAt <= 40; nAt++) {
            const std::u16string sText = std::u16string(nAt, u'x') + c.sUnits + std::u16string(40 - nAt, u'y');
            const std::string sExpected = std::string(nAt, 'x') + c.pszBytes + std::string(40 - nAt, 'y');
            CXMemoryTextProvider provider;
            ASSERT_TRUE(provider.Set(sText.c_str(), int(sText.size()), nullptr));
            EXPECT_EQ(Joined(Reads(provider, 4096)), sExpected) << c.pszBytes << " at " << nAt;
        }
    }

    /* Texts of the most bytes a unit can take (three), which fill the room taken for them. */
    const std::u16string asWorst[] = {std::u16string(5000, u'\u20AC'), std::u16string(5000, char16_t(0xDBFF))};
    for (const std::u16string &sText : asWorst) {
        CXMemoryTextProvider provider;
        ASSERT_TRUE(provider.Set(sText.c_str(), int(sText.size()), nullptr));
        const std::string sBytes = Joined(Reads(provider, 8192));
        ASSERT_EQ(sBytes.size(), 3 * sText.size());
        EXPECT_EQ(sBytes.substr(sBytes.size() - 3), sText[0] == u'\u20AC' ? "\xE2\x82\xAC" : "\xEF\xBF\xBD");
    }

    /* A text whose most bytes would pass the kept buffer's bound is counted first: the same
     * bytes. */
    std::u16string sLarge(KEPT_BUFFER_BYTES / 3 + 16, u'a');
    sLarge.back() = u'\u00E9';
    CXMemoryTextProvider large;
    ASSERT_TRUE(large.Set(sLarge.c_str(), int(sLarge.size()), nullptr));
    const std::string sLargeBytes = Joined(Reads(large, 1 << 20));
    ASSERT_EQ(sLargeBytes.size(), sLarge.size() + 1);
    EXPECT_EQ(sLargeBytes.substr(sLargeBytes.size() - 3), "a\xC3\xA9");
    EXPECT_EQ(sLargeBytes.find_first_not_of('a'), sLarge.size() - 1);
}

/* The line end a whole unit's source is read with is appended by the provider: the same bytes as
 * the text with CR LF already at its end, a surrogate left at the end included (it is no pair
 * with the CR), through worst-case room, the counted way and an empty or missing text. */
TEST_F(SourceProviderTest, MemoryProviderAppendsTheLineEndAsIfTheTextEndedWithIt)
{
    std::u16string sLarge(KEPT_BUFFER_BYTES / 3 + 16, u'a');
    sLarge.back() = char16_t(0xD83D);
    const std::u16string asTexts[] = {u"",
                                      u"x",
                                      u"x = 1\r\n",
                                      u"\u00E9\u20AC",
                                      u"a\U0001F600",
                                      u"a" + std::u16string(1, char16_t(0xD83D)),
                                      std::u16string(1, char16_t(0xDE00)),
                                      std::u16string(3000, u'\u20AC'),
                                      sLarge};
    for (const std::u16string &sText : asTexts) {
        const std::u16string sWithLineEnd = sText + u"\r\n";
        CXMemoryTextProvider expected;
        ASSERT_TRUE(expected.Set(sWithLineEnd.c_str(), int(sWithLineEnd.size()), u"M"));
        const std::string sExpected = Joined(Reads(expected, 1 << 20));
        for (const int n : {int(sText.size()), -1}) {
            CXMemoryTextProvider provider;
            ASSERT_TRUE(provider.Set(sText.c_str(), n, u"M", true));
            EXPECT_EQ(Joined(Reads(provider, 1 << 20)), sExpected) << sText.size() << " " << n;
        }
    }
    CXMemoryTextProvider none;
    ASSERT_TRUE(none.Set(nullptr, 0, nullptr, true));
    EXPECT_EQ(Reads(none, 10), (std::vector<std::string>{"\r\n"}));
}
TEST_F(SourceProviderTest, FileProviderReadsUtf16And1252BehindTheMarker)
{
    Put("u16.zz", std::string("\xFF\xFE" "a\0", 4));
    Put("cp.zz", "caf\xE9");
    CXFileTextProvider utf16;
    ASSERT_TRUE(utf16.SetMarker(u"M"));
    ASSERT_EQ(utf16.Open(Dev(u"u16.zz").c_str(), nullptr, nullptr), 1);
    EXPECT_TRUE(utf16.bUtf16());
    EXPECT_EQ(Reads(utf16, 100), (std::vector<std::string>{"M\r\n", "a\r\n"}));

    CXFileTextProvider cp;
    ASSERT_EQ(cp.Open(Dev(u"cp.zz").c_str(), nullptr, nullptr), 1);
    EXPECT_EQ(Joined(Reads(cp, 100)), "caf\xC3\xA9\r\n");
}

/* The mark at a file's start decides how it is read: FF FE UTF-16, EF BB BF UTF-8, anything
 * else (two bytes of the UTF-8 mark included) code page 1252; the mark itself is no text. */
TEST_F(SourceProviderTest, FileProviderReadsAFileAsItsMarkSays)
{
    const struct {
        std::string sBytes;
        bool bUtf16, bUtf8;
        std::string sText; /* UTF-8, before the final CR LF */
    } kCases[] = {
        {"\xEF\xBB\xBF" "caf\xC3\xA9", false, true, "caf\xC3\xA9"},
        {"\xEF\xBB\xBF", false, true, ""},
        {"\xEF\xBB\xBF" "x = \"\xE2\x82\xAC\"\r\n", false, true, "x = \"\xE2\x82\xAC\"\r\n"},
        {"\xEF\xBB", false, false, "\xC3\xAF\xC2\xBB"},
        {"\xEF\xBB" "A", false, false, "\xC3\xAF\xC2\xBB" "A"},
        {std::string("\xFF\xFE", 2), true, false, ""},
        {std::string("\xFF\xFE" "\xE9\0", 4), true, false, "\xC3\xA9"},
        {"a", false, false, "a"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(testing::PrintToString(c.sBytes));
        Put("mark.zz", c.sBytes);
        CXFileTextProvider provider;
        ASSERT_EQ(provider.Open(Dev(u"mark.zz").c_str(), nullptr, nullptr), 1);
        EXPECT_EQ(provider.bUtf16(), c.bUtf16);
        EXPECT_EQ(provider.bUtf8(), c.bUtf8);
        EXPECT_EQ(Joined(Reads(provider, 100)), c.sText + "\r\n");
    }
}

TEST_F(SourceProviderTest, FileProviderHandsOutWholeCharacters)
{
    Put("euro.zz", "a\x80");
    CXFileTextProvider provider;
    ASSERT_EQ(provider.Open(Dev(u"euro.zz").c_str(), nullptr, nullptr), 1);
    /* The euro sign's 3 bytes do not fit behind the "a": they come in the next call. */
    EXPECT_EQ(Reads(provider, 3), (std::vector<std::string>{"a", "\xE2\x82\xAC", "\r\n"}));
}

TEST_F(SourceProviderTest, FileProviderFindsTheNameInEitherFolder)
{
    CreateDirectoryW(Dev(u"one").c_str(), nullptr);
    CreateDirectoryW(Dev(u"two").c_str(), nullptr);
    Put("two/unit.zz", "second");
    CXFileTextProvider provider;
    ASSERT_EQ(provider.Open(u"unit.zz", Dev(u"one").c_str(), (Dev(u"two") + u"\\").c_str()), 1);
    EXPECT_EQ(Joined(Reads(provider, 64)), "second\r\n");

    const struct {
        std::u16string sName;
        const char *pszWhy;
    } astRefused[] = {
        {u"", "empty name"},
        {u"missing.zz", "found nowhere"},
        {Dev(u"one"), "a directory"},
        {std::u16string(300, u'n'), "joined path beyond MAX_PATH"},
    };
    for (const auto &c : astRefused) {
        CXFileTextProvider refused;
        EXPECT_EQ(refused.Open(c.sName.c_str(), Dev(u"one").c_str(), Dev(u"two").c_str()), 0) << c.pszWhy;
        EXPECT_EQ(Reads(refused, 16).size(), 0u) << c.pszWhy;
    }
    CXFileTextProvider nullName;
    EXPECT_EQ(nullName.Open(nullptr, nullptr, nullptr), 0);
}

TEST_F(SourceProviderTest, ProvidersOneAfterAnotherOrNestedReadOnlyTheirOwnText)
{
    /* Providers share the thread's kept buffer: a short text after a long one must not show the
     * long one's tail, and a provider made while another lives must not share its bytes. */
    const std::u16string longText(70000, u'a');
    const std::string longBytes(70000, 'a');
    {
        CXMemoryTextProvider first;
        ASSERT_TRUE(first.Set(longText.c_str(), int(longText.size()), nullptr));
        EXPECT_EQ(Joined(Reads(first, 4096)), longBytes);
    }
    CXMemoryTextProvider outer;
    ASSERT_TRUE(outer.Set(u"é1", -1, nullptr));
    {
        CXMemoryTextProvider nested;
        ASSERT_TRUE(nested.Set(longText.c_str(), int(longText.size()), u"M"));
        EXPECT_EQ(Joined(Reads(nested, 4096)), "M\r\n" + longBytes);
    }
    EXPECT_EQ(Joined(Reads(outer, 4096)), "\xC3\xA9"
                                          "1");
    /* Set again on a live provider gives its old buffer back first. */
    ASSERT_TRUE(outer.Set(u"b", -1, nullptr));
    EXPECT_EQ(Joined(Reads(outer, 4096)), "b");
}

TEST(KeptSourceBufferTest, TheKeptBufferIsLentToOneTakerAtATimeWithinItsBound)
{
    ReleaseKeptSourceBuffers();
    STKeptBuffer first = TakeSourceBuffer(KEPT_RESULT_CODE, 1000);
    ASSERT_NE(first.pv, nullptr);
    EXPECT_GE(first.cbCapacity, 1000u);
    GiveBackSourceBuffer(KEPT_RESULT_CODE, first);

    /* Lent again while it fits; a second taker meanwhile gets a block of its own. */
    STKeptBuffer again = TakeSourceBuffer(KEPT_RESULT_CODE, first.cbCapacity);
    EXPECT_EQ(again.pv, first.pv);
    STKeptBuffer other = TakeSourceBuffer(KEPT_RESULT_CODE, 10);
    ASSERT_NE(other.pv, nullptr);
    EXPECT_NE(other.pv, again.pv);
    GiveBackSourceBuffer(KEPT_RESULT_CODE, other);
    GiveBackSourceBuffer(KEPT_RESULT_CODE, again); /* the larger one is kept */

    STKeptBuffer larger = TakeSourceBuffer(KEPT_RESULT_CODE, again.cbCapacity + 1);
    EXPECT_NE(larger.pv, again.pv);
    GiveBackSourceBuffer(KEPT_RESULT_CODE, larger);
    EXPECT_EQ(TakeSourceBuffer(KEPT_RESULT_CODE, again.cbCapacity + 1).pv, larger.pv);
    GiveBackSourceBuffer(KEPT_RESULT_CODE, larger);

    /* A buffer past the bound goes back to the heap. */
    STKeptBuffer huge = TakeSourceBuffer(KEPT_SOURCE_UTF8, KEPT_BUFFER_BYTES + 1);
    ASSERT_NE(huge.pv, nullptr);
    GiveBackSourceBuffer(KEPT_SOURCE_UTF8, huge);
    GiveBackSourceBuffer(KEPT_SOURCE_UTF8, STKeptBuffer{nullptr, 0});
    EXPECT_EQ(ReleaseKeptSourceBuffers(), 1u);
    EXPECT_EQ(ReleaseKeptSourceBuffers(), 0u);
}
