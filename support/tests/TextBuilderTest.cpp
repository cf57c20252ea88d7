/*
 * Texts and lists built piece by piece: the wide and 8-bit buffers, the shared string and the
 * string list's split and join, each against the standard string doing the same steps.
 *
 * Appending keeps the text's length at the end of the buffer's block, so the walks mix appends
 * with every way a text can get shorter or change under the buffer (a NUL written in place, a
 * trim, a truncation, room reserved and written by hand, a block attached from elsewhere, a
 * block freed and handed out again) and check the length and the text after every step.  The
 * sizes are large enough that building them piece by piece at the square of the length would
 * not finish within the test's time, and no time is measured.
 */
#include "AnsiBuffer.h"
#include "SharedString.h"
#include "StringList.h"
#include "WideBuffer.h"

#include "VmFixture.h"

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

class TextBuilderTest : public VmFixture {};

/* The buffer's two forms behind one face, so that one walk drives both. */
template <class B> struct Face;
template <> struct Face<CXWideBuffer> {
    using C = WCHAR;
    using Str = std::u16string;
    static Str Of(const char *psz)
    {
        Str s;
        for (; *psz; ++psz)
            s += static_cast<C>(static_cast<uint8_t>(*psz));
        return s;
    }
    static int StrLen(const C *p) { return static_cast<int>(std::char_traits<C>::length(p)); }
};
template <> struct Face<CXAnsiBuffer> {
    using C = char;
    using Str = std::string;
    static Str Of(const char *psz) { return psz; }
    static int StrLen(const C *p) { return static_cast<int>(strlen(p)); }
};

template <class B> void WalkAgainstTheStandardString(unsigned uSeed, int nSteps)
{
    using F = Face<B>;
    using C = typename F::C;
    typename F::Str model;
    B buf;
    std::mt19937 rng(uSeed);
    const typename F::Str pieces[] = {F::Of("a"), F::Of("To: x@y.z, "), F::Of("  "), F::Of("0123456789abcdef"), F::Of("")};
    for (int step = 0; step < nSteps; ++step) {
        const int kind = static_cast<int>(rng() % 100);
        const typename F::Str &piece = pieces[rng() % 5];
        if (kind < 55) {
            buf.Append(piece.c_str());
            model += piece;
        } else if (kind < 70) {
            const C c = static_cast<C>('A' + rng() % 26);
            buf.AppendChar(c);
            model += c;
        } else if (kind < 74) { /* a piece that holds a NUL of its own: the text ends there */
            const C ac[3] = {'x', 0, 'y'};
            buf.AppendN(ac, 3);
            model += 'x';
        } else if (kind < 77 && !model.empty()) { /* a piece of the text itself */
            const size_t k = rng() % model.size();
            buf.Append(buf.Text() + k);
            model += model.substr(k);
        } else if (kind < 80 && !model.empty()) { /* a NUL written in place */
            const size_t k = rng() % model.size();
            buf.SetAt(static_cast<int>(k), 0);
            model.resize(k);
        } else if (kind < 83 && !model.empty()) {
            const C c = model[rng() % model.size()];
            buf.ReplaceChar(c, 0, 0);
            model.resize(model.find(c));
        } else if (kind < 86) {
            buf.TrimRightChar(' ');
            model.erase(model.find_last_not_of(' ') + 1);
        } else if (kind < 88) {
            const int n = static_cast<int>(rng() % (model.size() + 1));
            buf.Truncate(n);
            model.resize(static_cast<size_t>(n));
        } else if (kind < 90) { /* room reserved and written by hand, shorter than the room */
            C *p = buf.Reserve(static_cast<int>(model.size()) + 40);
            ASSERT_NE(p, nullptr);
            p[0] = 'R';
            p[1] = 0;
            model = F::Of("R");
        } else if (kind < 93) { /* a block from elsewhere, in memory a built text may just have left */
            const size_t cb = (model.size() + 1) * sizeof(C);
            C *pOld = buf.Detach();
            free(pOld);
            C *p = static_cast<C *>(malloc(cb < 8 ? 8 : cb));
            ASSERT_NE(p, nullptr);
            p[0] = 'M';
            p[1] = 0;
            buf.Attach(p);
            model = F::Of("M");
        } else if (kind < 95 && model.size() > 2) {
            buf.Delete(1, 1);
            model.erase(1, 1);
        } else if (kind < 97 && !model.empty()) {
            buf.Insert(piece.c_str(), -1, 1);
            model.insert(1, piece);
        } else {
            B copy(buf);
            buf = static_cast<B &&>(copy);
        }
        ASSERT_EQ(buf.Length(), static_cast<int>(model.size())) << "seed " << uSeed << " step " << step << " kind " << kind;
        ASSERT_EQ(F::StrLen(buf.Text()), static_cast<int>(model.size())) << "step " << step;
        ASSERT_TRUE(model == buf.Text()) << "seed " << uSeed << " step " << step << " kind " << kind;
    }
}

TEST_F(TextBuilderTest, WideBufferWalksAgreeWithTheStandardString)
{
    for (unsigned uSeed : {1u, 2u, 3u, 4u, 5u, 6u})
        WalkAgainstTheStandardString<CXWideBuffer>(uSeed, 3000);
}

TEST_F(TextBuilderTest, AnsiBufferWalksAgreeWithTheStandardString)
{
    for (unsigned uSeed : {1u, 2u, 3u, 4u, 5u, 6u})
        WalkAgainstTheStandardString<CXAnsiBuffer>(uSeed, 3000);
}

/* Long texts built one small piece at a time: 8 bytes to 4 MB, one character to 2 million, the
 * shared string by 16 characters to 1 million.  Each finishes in well under a second when an
 * append costs constant time, and would take minutes at the square of the length. */
TEST_F(TextBuilderTest, LongTextsBuiltPieceByPiece)
{
    CXAnsiBuffer ansi;
    for (int i = 0; i < (1 << 19); ++i)
        ansi.Append("01234567");
    ASSERT_EQ(ansi.Length(), 1 << 22);
    EXPECT_EQ(strlen(ansi.Text()), size_t{1} << 22);
    EXPECT_EQ(memcmp(ansi.Text() + (1 << 22) - 8, "01234567", 8), 0);

    CXWideBuffer wide;
    for (int i = 0; i < (1 << 21); ++i)
        wide.AppendChar(static_cast<WCHAR>(u'a' + i % 26));
    ASSERT_EQ(wide.Length(), 1 << 21);
    EXPECT_EQ(wide.CharAt((1 << 21) - 1), static_cast<WCHAR>(u'a' + ((1 << 21) - 1) % 26));

    CXSharedString shared;
    for (int i = 0; i < (1 << 16); ++i)
        ASSERT_EQ(shared.Append(u"0123456789abcdef"), 0);
    EXPECT_EQ(shared.nLength(), 1 << 20);
    EXPECT_EQ(std::u16string(shared.pszGet() + (1 << 20) - 16), u"0123456789abcdef");
}

/* The fields of a text as the standard string's find gives them. */
std::vector<std::u16string> ModelFields(const std::u16string &text, const std::u16string &separator)
{
    std::vector<std::u16string> fields;
    if (separator.empty())
        return {text};
    size_t i = 0;
    for (size_t j; (j = text.find(separator, i)) != std::u16string::npos; i = j + separator.size())
        fields.push_back(text.substr(i, j - i));
    fields.push_back(text.substr(i));
    return fields;
}

TEST_F(TextBuilderTest, SplitAndJoinAgreeWithTheStandardString)
{
    struct {
        const char16_t *pszText;
        const char16_t *pszSeparator;
    } const cases[] = {
        {u"a,b,c", u","}, {u",a,,b,", u","}, {u",", u","}, {u"", u","}, {u"abc", u""},
        {u"a<>b<><>c<", u"<>"}, {u"aaaa", u"aa"}, {u"no separator", u";"},
    };
    for (const auto &c : cases) {
        CXStringList list;
        list.SplitText(c.pszText, c.pszSeparator);
        const std::vector<std::u16string> want = ModelFields(c.pszText, c.pszSeparator);
        ASSERT_EQ(list.GetCount(), static_cast<int>(want.size())) << std::string(c.pszText, c.pszText + std::char_traits<char16_t>::length(c.pszText));
        for (int i = 0; i < list.GetCount(); ++i)
            EXPECT_TRUE(want[static_cast<size_t>(i)] == list.GetText(i)) << i;
        CXWideBuffer joined;
        ASSERT_EQ(list.Join(joined, c.pszSeparator), 1);
        EXPECT_TRUE(std::u16string(c.pszText) == joined.Text());
    }
    /* A null text or separator gives no fields. */
    CXStringList list;
    list.SplitText(nullptr, u",");
    EXPECT_EQ(list.GetCount(), 0);
    list.SplitText(u"a,b", nullptr);
    EXPECT_EQ(list.GetCount(), 0);

    /* 200,000 fields, split and joined back. */
    std::u16string big;
    for (int i = 0; i < 200000; ++i)
        big += u"field" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u";";
    list.SplitText(big.c_str(), u";");
    ASSERT_EQ(list.GetCount(), 200001);
    EXPECT_TRUE(std::u16string(u"fieldz") == list.GetText(25));
    CXWideBuffer joined;
    ASSERT_EQ(list.Join(joined, u";"), 1);
    EXPECT_TRUE(big == joined.Text());
}

} // namespace
