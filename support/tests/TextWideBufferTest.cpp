/*
 * CXWideBuffer: exact storage (no spare capacity), null and empty alike, extractions that give
 * null or an allocated empty text as documented, self-assignment and sources inside the buffer,
 * replacement (case-blind after CharUpperW, stack and heap results), fields and tokens,
 * formatting through the estimate with growth, and the mended AssignAnsi.
 */
#include "WideBuffer.h"

#include "SharedString.h"
#include "VmFixture.h"

#include <malloc.h>

#include <string>

namespace {

class TextWideBufferTest : public VmFixture {};

std::u16string S(const CXWideBuffer &buf) { return buf.Text(); }

/* The storage holds exactly length + 1 characters (malloc may round up, never by a whole text). */
void ExpectExactStorage(const CXWideBuffer &buf)
{
    if (!buf.Pointer())
        return;
    EXPECT_LT(malloc_usable_size(buf.Pointer()), (buf.Length() + 1) * sizeof(WCHAR) + 24) << "spare capacity";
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

    /* A result beyond the 1024-character stack area goes through the heap. */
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
