/*
 * CXAnsiBuffer's own rules: Right(0) gives an allocated empty text, Truncate answers the old
 * length, the case-blind comparisons are _stricmp's (no text-service call), conversions from
 * UTF-16 in a code page, and bounded formatting with the 8-bit meanings of %s and %S.
 */
#include "AnsiBuffer.h"

#include "VmFixture.h"

#include <string>

namespace {

class TextAnsiBufferTest : public VmFixture {};

std::string S(const CXAnsiBuffer &buf) { return buf.Text(); }

TEST_F(TextAnsiBufferTest, OwnRules)
{
    CXAnsiBuffer buf("hello");
    CXAnsiBuffer out;
    buf.Right(0, out);
    // Detach hands the block to the caller, who must release it with free; the buffer can then be
    // used again.
    char *p = out.Detach();
    ASSERT_NE(p, nullptr); /* allocated, where the wide buffer gives null */
    EXPECT_STREQ(p, "");
    free(p);
    CXAnsiBuffer().Right(3, out);
    p = out.Detach();
    ASSERT_NE(p, nullptr);
    free(p);
    buf.Right(3, out);
    EXPECT_EQ(S(out), "llo");

    // A limit beyond the end changes nothing, and the answer is still the old length, 5.
    EXPECT_EQ(buf.Truncate(10), 5);
    EXPECT_EQ(S(buf), "hello");
    EXPECT_EQ(buf.Truncate(2), 5);
    EXPECT_EQ(S(buf), "he");

    // The recorded calls are cleared here so that the final check sees only those made by the
    // comparisons below.
    Vm().Reset();
    CXAnsiBuffer abc("ABC");
    EXPECT_TRUE(abc.EqualsNoCase("abc"));
    EXPECT_FALSE(abc.Equals("abc"));
    EXPECT_TRUE(abc.StartsWithNoCase("ab"));
    EXPECT_TRUE(abc.EndsWithNoCase("bC"));
    EXPECT_FALSE(CXAnsiBuffer("\xC9").EqualsNoCase("\xE9")); /* ASCII only */
    EXPECT_TRUE(CXAnsiBuffer().EqualsNoCase(nullptr));
    EXPECT_TRUE(TextCalls().empty()) << "the 8-bit buffer never asks the text service to compare";
}

TEST_F(TextAnsiBufferTest, ConversionsFromUtf16)
{
    CXAnsiBuffer buf;
    buf.AppendWide(u"\u00E9", 1252);
    EXPECT_EQ(S(buf), "\xE9");
    buf.AppendWide(u"\u20AC", 1252);
    // The euro sign is the single byte 80 in code page 1252, and it lands behind the E9 already
    // there.
    EXPECT_EQ(S(buf), "\xE9\x80");
    buf.AssignWide(u"\u00E9t\u00E9", -1, CP_UTF8);
    // In UTF-8 each accented letter takes two bytes, C3 A9.
    EXPECT_EQ(S(buf), "\xC3\xA9t\xC3\xA9");
    buf.AssignWide(u"abcdef", 2, 1252);
    EXPECT_EQ(S(buf), "ab");
    buf.AssignWide(nullptr, -1, 1252);
    EXPECT_TRUE(buf.IsEmpty());
    CXAnsiBuffer made;
    made.InitWide(u"caf\u00E9");
    EXPECT_EQ(S(made), "caf\xE9");
}

TEST_F(TextAnsiBufferTest, EditingAndSearching)
{
    CXAnsiBuffer buf;
    // The count includes a NUL, but the text ends there, so the c that follows lands right after
    // "ab".
    buf.AppendN("ab\0", 3);
    buf.AppendChar('c');
    // The source lies in the buffer's own block, which may move as it grows; the text must still
    // double correctly.
    buf.Append(buf.Text());
    EXPECT_EQ(S(buf), "abcabc");
    buf.Replace("bc", "XYZ");
    EXPECT_EQ(S(buf), "aXYZaXYZ");
    buf.PrependChar('>');
    // Length -1 takes the whole piece, and 1 is the position, just behind the >.
    buf.Insert("12", -1, 1);
    EXPECT_EQ(S(buf), ">12aXYZaXYZ");
    buf.Delete(0, 3);
    // The answer is the text's length, 8, although only two characters change.
    EXPECT_EQ(buf.ReplaceChar('Z', 'z', 0), 8);
    EXPECT_EQ(S(buf), "aXYzaXYz");
    // Starting at 2 skips the match at 1, so the one at 5 is found.
    EXPECT_EQ(buf.FindNoCase("xyZ", 2), 5);
    EXPECT_EQ(buf.Find("Yz", 0), 2);
    EXPECT_EQ(buf.ReverseFind("aX"), 4);
    EXPECT_EQ(buf.CountOf("aX"), 2);
    buf.MakeUpper();
    EXPECT_EQ(S(buf), "AXYZAXYZ");
    buf.MakeLower();
    EXPECT_EQ(S(buf), "axyzaxyz");
    buf = "\t x y \v";
    buf.Trim();
    EXPECT_EQ(S(buf), "x y");
    buf = "x   ";
    buf.TrimRightSpaces();
    EXPECT_EQ(S(buf), "x");
    buf = "a=b=c";
    CXAnsiBuffer out;
    // Fields count from 0: a, b, c are 0 to 2, and asking for 3 fails.
    EXPECT_TRUE(buf.GetField(2, "=", out));
    EXPECT_EQ(S(out), "c");
    EXPECT_FALSE(buf.GetField(3, "=", out));
    buf.Mid(9, 1, out);
    EXPECT_TRUE(out.IsEmpty());
    buf = buf; /* self-assignment */
    EXPECT_EQ(S(buf), "a=b=c");
    buf.Map(1);
    EXPECT_EQ(S(buf), "A=B=C");
}

TEST_F(TextAnsiBufferTest, Formatting)
{
    CXAnsiBuffer buf;
    // Variable arguments are not converted to the format's type, so the value for %I64d must
    // already be 64 bits wide. 2.25 is an exact tie and rounds to the even digit, giving 2.2.
    buf.Format("%s|%S|%d|%I64d|%.1f", "8", u"\u00E9", -3, int64_t{-1}, 2.25);
    EXPECT_EQ(S(buf), "8|\xE9|-3|-1|2.2");
    buf.Format("%s", static_cast<const char *>(nullptr));
    EXPECT_EQ(S(buf), "(null)");
}

} // namespace
