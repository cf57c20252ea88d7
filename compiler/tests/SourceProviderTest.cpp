/*
 * Source text providers: the marker line, then the source as UTF-8, through reads of any
 * capacity, from memory or from a file found in the name's own place or one of two folders.
 */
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
