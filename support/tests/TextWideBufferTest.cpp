/*
 * CXWideBuffer: exact storage outside appending (no spare capacity), null and empty alike, extractions that give
 * null or an allocated empty text as documented, self-assignment and sources inside the buffer,
 * replacement (case-blind after CharUpperW, results in place and in new blocks, checked against
 * the standard string), fields and tokens,
 * formatting through the estimate with growth, and the mended AssignAnsi.
 */
#include "WideBuffer.h"

#include "SharedString.h"
#include "VmFixture.h"

#include <malloc.h>

#include <random>
#include <string>

namespace {

class TextWideBufferTest : public VmFixture {};

std::u16string S(const CXWideBuffer &buf) { return buf.Text(); }

/* Outside appending, the storage holds length + 1 characters and the 8-byte slot that keeps
 * the length.  The C heap hands out more than it was
 * asked for: it rounds to 16 bytes, and it gives a free block whole (or keeps a shrunk one
 * whole) when the rest would be smaller than its smallest block of 32 bytes; together less
 * than 48 bytes, never a text's worth. */
void ExpectExactStorage(const CXWideBuffer &buf)
{
    if (!buf.Pointer())
        return;
    EXPECT_LT(malloc_usable_size(buf.Pointer()), (buf.Length() + 1) * sizeof(WCHAR) + 48) << "spare capacity";
}

TEST_F(TextWideBufferTest, AssignmentRules)
{
    CXWideBuffer buf(u"hello");
    const WCHAR *pOwn = buf.Pointer();
    buf.Assign(pOwn);
    EXPECT_EQ(buf.Pointer(), pOwn);
    EXPECT_EQ(S(buf), u"hello");
    buf = buf;
    EXPECT_EQ(S(buf), u"hello");
    buf.Assign(buf.Text() + 2); /* a source inside the buffer */
    EXPECT_EQ(S(buf), u"llo");
    ExpectExactStorage(buf);
    buf.Assign(nullptr);
    EXPECT_EQ(buf.Pointer(), nullptr);
    EXPECT_TRUE(buf.IsEmpty());
    EXPECT_EQ(buf.Length(), 0);

    buf.AssignN(u"abcdef", 3);
    EXPECT_EQ(S(buf), u"abc");
    buf.AssignN(u"ab", 10);
    EXPECT_EQ(S(buf), u"ab");
    buf.AssignChars(u"a\0b", 3);
    EXPECT_EQ(buf.CharAt(2), u'b');
    buf.AssignChar(0);
    EXPECT_EQ(buf.Pointer(), nullptr);
    buf.AssignConcat3(u"a", nullptr, u"c");
    EXPECT_EQ(S(buf), u"ac");
    buf.AssignInt(-2147483647 - 1);
    EXPECT_EQ(S(buf), u"-2147483648");
    buf.AssignInt64(INT64_MIN);
    EXPECT_EQ(S(buf), u"-9223372036854775808");
}

TEST_F(TextWideBufferTest, AssignAnsiEndsAtTheConvertedCount)
{
    CXWideBuffer buf;
    buf.AssignAnsi("\xC3\xA9t\xC3\xA9", -1, CP_UTF8); /* 5 bytes, 3 characters */
    EXPECT_EQ(buf.Length(), 3);
    EXPECT_EQ(S(buf), u"\u00E9t\u00E9");
    ExpectExactStorage(buf);
    buf.AssignAnsi("\x82\xA0\x82\xA2", 4, 932);
    EXPECT_EQ(S(buf), u"\u3042\u3044");
    buf.AssignAnsi("caf\xE9", -1, 1252);
    EXPECT_EQ(S(buf), u"caf\u00E9");
    CXWideBuffer made; /* Init* start from raw storage: only on a buffer that holds nothing */
    made.InitAnsi("x\x80");
    EXPECT_EQ(S(made), u"x\u20AC");
}

TEST_F(TextWideBufferTest, AbbreviationAndAroundChar)
{
    struct Row {
        const char16_t *psz;
        int nMax;
        int nMode;
        const char16_t *pszExpected;
    };
    const Row rows[] = {
        {u"abcdefghijkl", 10, 1, u"abc...ijkl"}, {u"abcdefghijkl", 10, 0, u"abcdefg..."},
        {u"abcdefghijkl", 10, 2, u"...fghijkl"}, {u"abc", 10, 1, u"abc"},
        {u"abcdefghijkl", 3, 1, u"..."},
    };
    CXWideBuffer buf;
    for (const Row &row : rows) {
        buf.AssignAbbreviated(row.psz, row.nMax, row.nMode);
        EXPECT_EQ(S(buf), row.pszExpected);
    }
    buf.AssignAbbreviated(u"", 10, 0);
    EXPECT_EQ(buf.Pointer(), nullptr);

    const WCHAR *psz = u"key=value=x";
    EXPECT_EQ(buf.AssignBeforeChar(psz, u'='), psz + 4);
    EXPECT_EQ(S(buf), u"key");
    EXPECT_EQ(buf.AssignAfterLastChar(psz, u'='), psz + 10);
    EXPECT_EQ(S(buf), u"x");
    EXPECT_EQ(buf.AssignAfterChar(psz, u'#'), nullptr);
    EXPECT_EQ(S(buf), psz);
    EXPECT_EQ(buf.AssignBeforeCharOrClear(psz, u'#'), psz);
    EXPECT_EQ(buf.Pointer(), nullptr);
}

TEST_F(TextWideBufferTest, AppendingAndEditing)
{
    CXWideBuffer buf;
    buf.AppendN(u"ab\0", 3);
    EXPECT_EQ(buf.Length(), 2);
    buf.AppendChar(u'c');
    buf.Append(buf.Text()); /* appending itself */
    EXPECT_EQ(S(buf), u"abcabc");
    buf.AppendInt(-5);
    buf.AppendFormat(u"[%s]", u"x");
    EXPECT_EQ(S(buf), u"abcabc-5[x]");
    buf.PrependChar(u'>');
    buf.Insert(u"12", -1, 1);
    buf.Insert(u"Z", 1, 99);
    EXPECT_EQ(S(buf), u">12abcabc-5[x]Z");
    buf.Delete(1, 2);
    buf.Delete(10, 100);
    EXPECT_EQ(S(buf), u">abcabc-5[");
    buf.DeleteLeft(1);
    buf.Truncate(6);
    EXPECT_EQ(S(buf), u"abcabc");
    buf.Truncate(99);
    EXPECT_EQ(S(buf), u"abcabc");
    buf.SetLengthFill(8, u'*');
    EXPECT_EQ(S(buf), u"abcabc**");
    buf.ReplaceRange(1, 2, u"XYZ");
    EXPECT_EQ(S(buf), u"aXYZabc**");
    buf.ReplaceChar(u'*', u'-', 0);
    buf.Reverse();
    EXPECT_EQ(S(buf), u"--cbaZYXa");
    ExpectExactStorage(buf);

    CXWideBuffer empty;
    empty.ReplaceRange(0, 1, u"x");
    EXPECT_EQ(empty.Pointer(), nullptr);
    empty.Insert(u"abc", 2, 5);
    EXPECT_EQ(S(empty), u"ab");
}

TEST_F(TextWideBufferTest, Replacement)
{
    CXWideBuffer buf(u"AbcAB");
    buf.ReplaceNoCase(u"ab", u"x", 0);
    EXPECT_EQ(S(buf), u"xcx");
    buf = u"aaa";
    buf.Replace(u"aa", u"b", 0); /* non-overlapping */
    EXPECT_EQ(S(buf), u"ba");
    buf = u"a.b.c";
    buf.Replace(u".", u"::", 2);
    EXPECT_EQ(S(buf), u"a.b::c");
    buf.Replace(u"", u"x", 0);
    EXPECT_EQ(S(buf), u"a.b::c");
    buf = u"\u00E9t\u00C9";
    buf.ReplaceNoCase(u"\u00C9", u"e", 0);
    EXPECT_EQ(S(buf), u"ete");

    /* A long result in a new block. */
    buf.Clear();
    buf.SetLengthFill(600, u'a');
    buf.Replace(u"a", u"bc", 0);
    EXPECT_EQ(buf.Length(), 1200);
    EXPECT_EQ(buf.CountOf(u"bc"), 600);
    ExpectExactStorage(buf);

    buf = u"Destructor <310> of <310>";
    buf.ReplaceMarker(u"~X");
    EXPECT_EQ(S(buf), u"Destructor ~X of ~X");
    buf = u"a b";
    buf.ReplaceBlanksWithNbsp();
    EXPECT_EQ(S(buf), u"a\u00A0b");
}

/* The standard string's find-and-append loop: every non-overlapping occurrence from start,
 * left to right; nothing for an empty find or a start outside the text. */
std::u16string ModelReplace(const std::u16string &text, const std::u16string &find, const std::u16string &with, int nStart)
{
    if (find.empty() || nStart < 0 || static_cast<size_t>(nStart) >= text.size())
        return text;
    std::u16string out = text.substr(0, static_cast<size_t>(nStart));
    size_t nFrom = static_cast<size_t>(nStart);
    for (size_t n = text.find(find, nFrom); n != std::u16string::npos; n = text.find(find, nFrom)) {
        out.append(text, nFrom, n - nFrom);
        out += with;
        nFrom = n + find.size();
    }
    out.append(text, nFrom, std::u16string::npos);
    return out;
}

std::u16string Repeat(const std::u16string &s, int n)
{
    std::u16string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

/* Edge cases of the exact replacement, each checked against the standard string's loop and
 * for exact storage: results on both sides of 1024 characters, shorter and same-length results
 * written in place, more occurrences than the counting pass keeps, candidates that overlap or
 * run into the end, and characters whose high bit is set. */
TEST(TextWideBufferReplaceTest, EdgeCasesAgreeWithTheStandardString)
{
    struct Case {
        const char *name;
        std::u16string text, find, with;
        int nStart;
    };
    const Case cases[] = {
        {"empty find", u"abc", u"", u"x", 0},
        {"find longer than text", u"ab", u"abc", u"x", 0},
        {"overlapping candidates", u"aaa", u"aa", u"b", 0},
        {"overlapping, even", u"aaaa", u"aa", u"b", 0},
        {"false first candidate", u"aab", u"ab", u"X", 0},
        {"candidate cut by the end", u"xxxxxxxxa", u"ab", u"X", 0},
        {"longer replacement", u"a.b.c", u".", u"::", 0},
        {"shorter replacement", u"<<a>><<b>>", u"<<", u"[", 0},
        {"deletion", u"a-b-c-", u"-", u"", 0},
        {"whole text", u"abc", u"abc", u"", 0},
        {"same length, in place", u"abcabcabc", u"bc", u"XY", 0},
        {"from a start", u"a.b.c", u".", u"::", 2},
        {"start at the last character", u"a.b.", u".", u"!", 3},
        {"start at the end", u"a.b.", u".", u"!", 4},
        {"start past the end", u"a.b.", u".", u"!", 9},
        {"negative start", u"a.b.", u".", u"!", -1},
        {"no occurrence", u"abcdefghijklmnop", u"q", u"x", 0},
        {"high characters", u"\uFFFF\u8000a\uFFFF\u8000\U0001F600", u"\uFFFF\u8000", u"\u00E9", 0},
        {"surrogate pair", u"x\U0001F600y\U0001F600", u"\U0001F600", u"-", 0},
        {"grows to exactly 1024", std::u16string(1023, u'q') + u"c", u"c", u"de", 0},
        {"grows to 1025", std::u16string(1024, u'q') + u"c", u"c", u"de", 0},
        {"grows across 1024", std::u16string(1000, u'a'), u"aaaa", u"aaaaa", 0},
        {"shrinks to 1024", std::u16string(1024, u'q') + u"cc", u"cc", u"d", 0},
        {"shrinks from above 1024 to below", Repeat(u"ab", 600), u"ab", u"x", 0},
        {"shrinks above 1024", Repeat(u"abc", 1000), u"c", u"", 0},
        {"more occurrences than kept, growing", Repeat(u"a-", 700), u"-", u"+=", 0},
        {"more occurrences than kept, shrinking", Repeat(u"a--", 700), u"--", u"_", 0},
        {"more occurrences than kept, same length", Repeat(u"a-", 700), u"-", u"+", 0},
        {"more occurrences than kept, from a start", Repeat(u"a-", 700), u"a-", u"b", 5},
    };
    for (const Case &c : cases) {
        CXWideBuffer buf(c.text.c_str());
        buf.Replace(c.find.c_str(), c.with.c_str(), c.nStart);
        EXPECT_EQ(S(buf), ModelReplace(c.text, c.find, c.with, c.nStart)) << c.name;
        SCOPED_TRACE(c.name);
        ExpectExactStorage(buf);
    }
}

TEST(TextWideBufferReplaceTest, EmptyBufferStaysNull)
{
    CXWideBuffer buf;
    buf.Replace(u"a", u"b", 0);
    EXPECT_EQ(buf.Pointer(), nullptr);
    buf.ReplaceNoCase(u"a", u"b", 0);
    EXPECT_EQ(buf.Pointer(), nullptr);
}

/* The replacement may be a piece of the text it replaces in. */
TEST(TextWideBufferReplaceTest, ReplacementInsideTheBuffer)
{
    const struct {
        std::u16string text, find;
        int nWithAt;
    } cases[] = {
        {u"a-b-c-d", u"-", 4},             /* growing: "c-d" */
        {u"a--b--c--d", u"--", 9},         /* shrinking: "d" */
        {u"ab-cd-ef", u"-", 7},            /* same length, in place: "f" */
        {Repeat(u"x-", 600), u"-", 1197},  /* a long result: "-x-" */
    };
    for (const auto &c : cases) {
        CXWideBuffer buf(c.text.c_str());
        const std::u16string with = c.text.substr(static_cast<size_t>(c.nWithAt));
        buf.Replace(c.find.c_str(), buf.Text() + c.nWithAt, 0);
        EXPECT_EQ(S(buf), ModelReplace(c.text, c.find, with, 0)) << c.nWithAt;
    }
    /* The searched text is the buffer's own last two characters, with more occurrences than
     * the counting pass keeps, so that the writing pass searches for it again: shorter, same
     * length and longer results. */
    const std::u16string text = Repeat(u"a-", 400);
    for (const std::u16string with : {u"", u"X", u"b+", u"abc"}) {
        CXWideBuffer buf(text.c_str());
        buf.Replace(buf.Text() + 798, with.c_str(), 0);
        EXPECT_EQ(S(buf), ModelReplace(text, u"a-", with, 0)) << "with " << with.size();
    }
}

/* Random texts over a small alphabet, so that candidates and overlaps are common, of lengths
 * on both sides of 1024 characters. */
TEST(TextWideBufferReplaceTest, RandomReplacementsAgreeWithTheStandardString)
{
    std::mt19937 rng(20261214);
    auto randomText = [&](int nMax, int nMin) {
        std::uniform_int_distribution<int> len(nMin, nMax);
        std::uniform_int_distribution<int> ch(0, 2);
        std::u16string s(static_cast<size_t>(len(rng)), u'a');
        for (char16_t &c : s)
            c = static_cast<char16_t>(u'a' + ch(rng));
        return s;
    };
    for (int n = 0; n < 3000; ++n) {
        const std::u16string text = randomText(n % 10 == 0 ? 1400 : 300, 0);
        const std::u16string find = randomText(3, 1);
        const std::u16string with = randomText(4, 0);
        const int nStart = std::uniform_int_distribution<int>(-1, static_cast<int>(text.size()) + 1)(rng);
        CXWideBuffer buf(text.c_str());
        buf.Replace(find.c_str(), with.c_str(), nStart);
        ASSERT_EQ(S(buf), ModelReplace(text, find, with, nStart)) << "text " << text.size() << " start " << nStart;
        ExpectExactStorage(buf);
    }
}

/* Find against the standard string's find, on random texts over a small alphabet with random
 * starts (before, at and past the end) and needles of 0 to 3 characters; an empty buffer finds
 * nothing. */
TEST(TextWideBufferSearchTest, FindAgreesWithTheStandardString)
{
    std::mt19937 rng(1214);
    auto randomText = [&](int nMax) {
        std::u16string s(static_cast<size_t>(std::uniform_int_distribution<int>(0, nMax)(rng)), u'a');
        for (char16_t &c : s)
            c = static_cast<char16_t>(u'a' + std::uniform_int_distribution<int>(0, 2)(rng));
        return s;
    };
    for (int n = 0; n < 3000; ++n) {
        const std::u16string text = randomText(n % 10 == 0 ? 1100 : 70);
        const std::u16string needle = randomText(3);
        const int nStart = std::uniform_int_distribution<int>(-1, static_cast<int>(text.size()) + 2)(rng);
        CXWideBuffer buf(text.c_str());
        int nExpected = -1;
        if (!text.empty() && nStart >= 0 && static_cast<size_t>(nStart) <= text.size()) {
            const size_t at = text.find(needle, static_cast<size_t>(nStart));
            nExpected = at == std::u16string::npos ? -1 : static_cast<int>(at);
        }
        ASSERT_EQ(buf.Find(needle.c_str(), nStart), nExpected) << "text " << text.size() << " start " << nStart;
    }
}

/* The length is measured eight characters at a time from an aligned address: every length at
 * every starting offset within an aligned block. */
TEST(TextWideBufferReplaceTest, LengthAtEveryAlignment)
{
    std::u16string store(80, u'x');
    for (int nOffset = 0; nOffset < 9; ++nOffset) {
        for (int n = 0; n < 40; ++n) {
            std::u16string text(store.begin(), store.begin() + nOffset + n);
            text += u'\0';
            text += u"tail";
            CXWideBuffer buf;
            buf.Assign(text.c_str() + nOffset);
            EXPECT_EQ(buf.Length(), n) << nOffset;
        }
    }
}

TEST_F(TextWideBufferTest, CaseAndTrim)
{
    CXWideBuffer buf(u"\u00E9t\u00E9");
    buf.MakeUpper();
    EXPECT_EQ(S(buf), u"\u00C9T\u00C9");
    buf.MakeLower();
    EXPECT_EQ(S(buf), u"\u00E9t\u00E9");
    buf.Map(3);
    EXPECT_EQ(S(buf), u"ETE");
    buf = u"\u00E9A";
    buf.MapEachChar();
    EXPECT_EQ(S(buf), u"eA");
    buf.AssignMapped(u"\u00E0 la");
    EXPECT_EQ(S(buf), u"A LA");
    buf = u" \t\u00A0x y\n";
    buf.Trim();
    EXPECT_EQ(S(buf), u"x y");
    ExpectExactStorage(buf);
    buf = u"**x**";
    buf.TrimLeftChar(u'*');
    EXPECT_EQ(S(buf), u"x**");
    buf.TrimChar(u'*');
    EXPECT_EQ(S(buf), u"x");
    buf = u"   ";
    buf.TrimRightBlanks();
    EXPECT_TRUE(buf.IsEmpty());
}

TEST_F(TextWideBufferTest, SearchAndComparison)
{
    CXWideBuffer buf(u"abcABCabc");
    EXPECT_EQ(buf.FindChar(u'c', 3), 8);
    EXPECT_EQ(buf.Find(u"abc", 1), 6);
    EXPECT_EQ(buf.FindNoCase(u"bCa", 0), 1);
    EXPECT_EQ(buf.ReverseFindChar(u'a'), 6);
    EXPECT_EQ(buf.ReverseFind(u"ab"), 6);
    EXPECT_EQ(buf.FindOneOf(u"CB"), 4);
    EXPECT_EQ(buf.CountOf(u"bc"), 2);
    EXPECT_TRUE(buf.EndsWithChar(u'c'));
    EXPECT_TRUE(buf.StartsWith(u"abcA"));
    EXPECT_TRUE(buf.EndsWith(u"Cabc"));
    EXPECT_TRUE(buf.StartsWithNoCase(u"\u00C1BC"));
    EXPECT_TRUE(buf.EndsWithNoCase(u"CABC"));
    EXPECT_FALSE(buf.StartsWith(u"abcABCabcd"));

    CXWideBuffer empty;
    EXPECT_EQ(empty.Find(u"a", 0), -1);
    EXPECT_EQ(empty.FindChar(u'a', 0), -1);
    EXPECT_EQ(empty.CountOf(u"a"), 0);
    EXPECT_TRUE(empty.EqualsText(u""));
    EXPECT_TRUE(empty.EqualsText(nullptr));
    CXWideBuffer allocatedEmpty(u"");
    EXPECT_NE(allocatedEmpty.Pointer(), nullptr);
    EXPECT_TRUE(empty.Equals(allocatedEmpty));
    EXPECT_TRUE(CXWideBuffer(u"\u00C9t\u00E9").EqualsNoCase(u"ETE"));
    EXPECT_TRUE(empty.EqualsNoCaseBuffer(allocatedEmpty));
}

TEST_F(TextWideBufferTest, ExtractionsGiveNullOrAnAllocatedEmptyText)
{
    CXWideBuffer buf(u"abcde");
    CXWideBuffer out(u"old");
    buf.Mid(5, 2, out);
    EXPECT_EQ(out.Pointer(), nullptr);
    buf.Mid(1, 0, out);
    ASSERT_NE(out.Pointer(), nullptr);
    EXPECT_EQ(out.Length(), 0);
    buf.Mid(3, 10, out);
    EXPECT_EQ(S(out), u"de");
    buf.Right(0, out);
    EXPECT_EQ(out.Pointer(), nullptr);
    buf.Right(2, out);
    EXPECT_EQ(S(out), u"de");
    buf.Right(9, out);
    EXPECT_EQ(S(out), u"abcde");
    buf.Left(2, out);
    EXPECT_EQ(S(out), u"ab");
    buf.RightFrom(9, out);
    EXPECT_EQ(out.Pointer(), nullptr);
    buf.SpanIncluding(u"ba", out);
    EXPECT_EQ(S(out), u"ab");
    buf.SpanExcluding(u"d", out);
    EXPECT_EQ(S(out), u"abc");
    buf.Concat(u"fg", out);
    EXPECT_EQ(S(out), u"abcdefg");
    buf.Mid(1, 3, buf); /* into itself */
    EXPECT_EQ(S(buf), u"bcd");

    CXWideBuffer hex(u"x1fG");
    EXPECT_EQ(hex.ParseInteger(16, 1, -1), 31u);
    EXPECT_EQ(hex.ParseInteger(10, 1, 1), 1u);
    EXPECT_EQ(CXWideBuffer().ParseInteger(10, 0, -1), 0u);
    EXPECT_EQ(CXWideBuffer(u"zz").ParseInteger(36, 0, -1), 35u * 36 + 35);
}

TEST_F(TextWideBufferTest, FieldsAndTokens)
{
    CXWideBuffer buf(u"a;b;c");
    const WCHAR *pStart = nullptr;
    int n = 0;
    ASSERT_TRUE(buf.FindField(0, u";", &pStart, &n));
    EXPECT_EQ(std::u16string(pStart, n), u"a");
    ASSERT_TRUE(buf.FindFieldByChar(2, u';', &pStart, &n));
    EXPECT_EQ(std::u16string(pStart, n), u"c");
    EXPECT_FALSE(buf.FindField(3, u";", &pStart, &n));
    EXPECT_FALSE(CXWideBuffer().FindField(0, u";", &pStart, &n));

    CXWideBuffer out;
    EXPECT_TRUE(buf.GetField(1, u";", out));
    EXPECT_EQ(S(out), u"b");
    int nIndex = 0;
    EXPECT_TRUE(buf.FieldIndex(2, u";", &nIndex, &n));
    EXPECT_EQ(nIndex, 4);
    EXPECT_TRUE(buf.ReplaceField(1, u";", u"BB"));
    EXPECT_EQ(S(buf), u"a;BB;c");
    buf = u"a;";
    EXPECT_TRUE(buf.ReplaceField(1, u";", u"z")); /* the field starts at the end: appended */
    EXPECT_EQ(S(buf), u"a;z");

    buf = u" one, two,,three ";
    EXPECT_TRUE(buf.GetToken(2, u" ,", out));
    EXPECT_EQ(S(out), u"three");
    EXPECT_FALSE(buf.GetToken(3, u" ,", out));
    EXPECT_TRUE(buf.GetToken(-1, u" ,", out));
    EXPECT_EQ(out.Pointer(), nullptr);
    EXPECT_FALSE(CXWideBuffer().GetToken(0, u",", out));
    EXPECT_EQ(S(buf), u" one, two,,three "); /* the buffer itself is not split */
}

TEST_F(TextWideBufferTest, FormattingAndMessages)
{
    CXWideBuffer buf;
    buf.Format(u"%s=%d (%I64d) %.2f %S", u"n", 12, int64_t{1} << 40, 9.996, "8-bit");
    EXPECT_EQ(S(buf), u"n=12 (1099511627776) 10.00 8-bit");
    ExpectExactStorage(buf);
    buf.Format(nullptr);
    EXPECT_EQ(buf.Pointer(), nullptr);

    buf.FormatMessageText(u"%2 before %1!d!", 7, u"x");
    EXPECT_EQ(S(buf), u"x before 7");
    buf.FormatMessageText(u"needs %1!d"); /* FormatMessageW fails: unchanged */
    EXPECT_EQ(S(buf), u"x before 7");
    CXWideBuffer made;
    made.InitFormatMessage(u"%1%2", u"a", u"b");
    EXPECT_EQ(S(made), u"ab");
    CXWideBuffer formatted;
    formatted.InitFormat(u"%05d", 42);
    EXPECT_EQ(S(formatted), u"00042");
}

TEST_F(TextWideBufferTest, SharedStringsAndOwnership)
{
    CXSharedString handle;
    ASSERT_EQ(SharedString_FromText(handle, u"shared"), 0);
    CXWideBuffer buf;
    buf.AssignSharedString(handle);
    buf.AppendSharedString(handle);
    buf.AppendSharedString(CXSharedString());
    EXPECT_EQ(S(buf), u"sharedshared");

    CXWideBuffer other;
    other.TakeFrom(buf);
    EXPECT_EQ(buf.Pointer(), nullptr);
    EXPECT_EQ(S(other), u"sharedshared");
    WCHAR *p = other.Detach();
    buf.Attach(p);
    EXPECT_EQ(S(buf), u"sharedshared");
    CXWideBuffer moved(static_cast<CXWideBuffer &&>(buf));
    EXPECT_EQ(buf.Pointer(), nullptr);
    EXPECT_EQ(moved.Length(), 12);
    EXPECT_NE(moved.Reserve(20), nullptr);
    EXPECT_EQ(S(moved), u"sharedshared");
    CXWideBuffer fresh;
    ASSERT_NE(fresh.Reserve(4), nullptr);
    EXPECT_EQ(S(fresh), u"");
}

} // namespace
