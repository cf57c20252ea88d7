/*
 * Byte strings on shared-string content: comparisons and searches, slicing and joining with
 * the sharing rules, code-page conversions with the trailing-marker rule, and text values and
 * their unification.  VmFixture checks that no content block is left alive.
 */
#include "ByteString.h"

#include "VmFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ByteStringTest : public VmFixture {};

CXSharedString Raw(const std::string &bytes)
{
    CXSharedString s;
    CXByteString::CreateRaw(s, bytes.data(), static_cast<int>(bytes.size()));
    return s;
}

std::string BytesOf(const CXSharedString &s)
{
    return std::string(reinterpret_cast<const char *>(CXByteString::GetBytesOrEmpty(s)), s.cbLength());
}

TEST_F(ByteStringTest, CompareAndFind)
{
    CXSharedString ab = Raw("AB"), abc = Raw("ABC"), empty;
    // The common run "AB" is equal, so the length decides and the shorter text is the smaller one.
    EXPECT_EQ(CXByteString::CompareRaw(ab, abc), -1);
    EXPECT_EQ(CXByteString::CompareRaw(abc, ab), 1);
    EXPECT_EQ(CXByteString::CompareRaw(ab, Raw("AB")), 0);
    EXPECT_EQ(CXByteString::CompareRaw(empty, empty), 0);
    EXPECT_EQ(CXByteString::CompareRawN(ab, abc, 2), 0);
    // Within two bytes the texts are equal; with a limit of three the missing third byte of ab
    // counts and makes it smaller.
    EXPECT_EQ(CXByteString::CompareRawN(ab, abc, 3), -1);
    EXPECT_TRUE(CXByteString::StartsWithRaw(abc, ab));
    EXPECT_FALSE(CXByteString::StartsWithRaw(ab, abc));
    CXSharedString hay = Raw("xxABxAB");
    EXPECT_EQ(CXByteString::FindRaw(hay, "AB", 2, 0), 2);
    // The result is an offset from the start of hay, not from the search start: the search begins
    // at 3 and finds the second "AB" at 5.
    EXPECT_EQ(CXByteString::FindRaw(hay, "AB", 2, 3), 5);
    // 6 + 2 = 8 is more than the 7 bytes of hay.
    EXPECT_EQ(CXByteString::FindRaw(hay, "AB", 2, 6), -1); // start + n beyond the length
    // An empty pattern is never found, not even at the start position.
    EXPECT_EQ(CXByteString::FindRaw(hay, "AB", 0, 0), -1);
}

TEST_F(ByteStringTest, SliceAndJoinKeepSharingRules)
{
    CXSharedString s = Raw("hello");
    CXSharedString mid;
    EXPECT_EQ(CXByteString::MidRawInto(mid, s, 5, -1), 0);
    EXPECT_TRUE(mid.bIsNull());
    EXPECT_EQ(CXByteString::MidRawInto(mid, s, 1, 3), 0);
    EXPECT_EQ(BytesOf(mid), "ell");
    // Source and target are one handle, so the bytes from offset 3 must be taken before the old
    // content is let go.
    EXPECT_EQ(CXByteString::MidRawInto(s, s, 3, -1), 0); // into itself
    EXPECT_EQ(BytesOf(s), "lo");

    CXSharedString shared = Raw("abcdef");
    CXSharedString other(shared);
    // The block is shared with shared, so the cut has to be made on a copy.
    EXPECT_EQ(CXByteString::TruncateRaw(other, 3), 0);
    EXPECT_EQ(BytesOf(other), "abc");
    EXPECT_EQ(BytesOf(shared), "abcdef");
    EXPECT_EQ(CXByteString::AppendRaw(other, "XY", 2), 0);
    EXPECT_EQ(BytesOf(other), "abcXY");
    CXSharedString rep;
    EXPECT_EQ(CXByteString::AssignRepeatedRaw(rep, Raw("ab"), 3), 0);
    EXPECT_EQ(BytesOf(rep), "ababab");
    // The source is replaced by its own result: 6 bytes taken twice give 12, read from the old
    // content while the new one is built.
    EXPECT_EQ(CXByteString::AssignRepeatedRaw(rep, rep, 2), 0);
    EXPECT_EQ(BytesOf(rep), "abababababab");
    // The length becomes offset plus count, 1 + 2 = 3, so only the first "a" is kept and the rest
    // of the 12 bytes is dropped.
    EXPECT_EQ(CXByteString::CopyRawAt(rep, "ZZ", 2, 1), 0);
    EXPECT_EQ(BytesOf(rep), "aZZ");

    // Joining: a separator already present on either side is not doubled...
    CXSharedString sep = Raw("/"), target = Raw("a/"), part = Raw("/b");
    // Both texts keep the slash they bring and no third one is put between them.
    EXPECT_EQ(CXByteString::AppendWithSeparatorRaw(target, sep, &part, FALSE), 0);
    EXPECT_EQ(BytesOf(target), "a//b");
    CXSharedString plain = Raw("a");
    // Without a part to add, the separator alone is appended.
    EXPECT_EQ(CXByteString::AppendWithSeparatorRaw(plain, sep, nullptr, FALSE), 0);
    EXPECT_EQ(BytesOf(plain), "a/");
    CXSharedString none;
    CXSharedString b = Raw("b");
    // A null target gets no leading separator here, only the part.
    EXPECT_EQ(CXByteString::AppendWithSeparatorRaw(none, sep, &b, TRUE), 0);
    EXPECT_EQ(BytesOf(none), "b");

    CXSharedString x = Raw("x"), y = Raw("y"), joined;
    EXPECT_EQ(CXByteString::ConcatRaw(joined, x, y, FALSE), 0);
    EXPECT_EQ(BytesOf(joined), "xy");
    EXPECT_EQ(BytesOf(x), "x");
    CXSharedString taken;
    // With TRUE the left operand may be consumed, so callers must not count on x afterwards; with
    // FALSE, as above, it keeps its text.
    EXPECT_EQ(CXByteString::ConcatRaw(taken, x, y, TRUE), 0);
    EXPECT_EQ(BytesOf(taken), "xy");
    EXPECT_TRUE(x.bIsNull()); // an unshared content passes to the target
    // x is null since the call before and adds nothing, and the "xy" held by the target is
    // replaced, not extended.
    EXPECT_EQ(CXByteString::ConcatRaw(taken, x, y, FALSE), 0);
    EXPECT_EQ(BytesOf(taken), "y");
}

TEST_F(ByteStringTest, CodePagesAndMarkers)
{
    CXSharedString wide;
    ASSERT_EQ(wide.AssignN(u"\u20ACa", 2), 0);
    ASSERT_EQ(CXByteString::AppendWideMarker(wide), 0);
    CXSharedString bytes;
    ASSERT_EQ(CXByteString::AssignHandleToCodePage(bytes, wide, 1252, 0, nullptr), 0);
    // The literal is split because a hex escape takes in every hex digit that follows, and "a" is
    // one. The euro sign is 0x80 in code page 1252, and the marker U+FFFF, which that page cannot
    // encode, becomes the single byte 0xFF.
    EXPECT_EQ(BytesOf(bytes), "\x80" "a\xFF");
    EXPECT_EQ(bytes.dwFlags() & SHARED_STRING_FLAG_MARKER, 1u);
    CXSharedString utf8;
    ASSERT_EQ(CXByteString::AssignHandleToCodePage(utf8, wide, CP_UTF8, 0, nullptr), 0);
    // In UTF-8 the marker is written as U+FFFF itself, the three bytes EF BF BF.
    EXPECT_EQ(BytesOf(utf8), "\xE2\x82\xAC" "a\xEF\xBF\xBF");
    CXSharedString back;
    // As plain 1252 text the byte 0xFF would turn into U+00FF; as a marker it has to come back as
    // U+FFFF with the flag set.
    ASSERT_EQ(CXByteString::AssignHandleFromCodePage(back, bytes, 1252, 0), 0);
    EXPECT_EQ(std::u16string(back.pszGet(), back.nLength()), u"\u20ACa\uFFFF");
    EXPECT_EQ(back.dwFlags() & SHARED_STRING_FLAG_MARKER, 1u);

    CXSharedString s;
    // A length of -1 stands for the text up to its terminator.
    EXPECT_EQ(CXByteString::AssignToUtf8(s, u"\u00E9", -1), 0);
    EXPECT_EQ(BytesOf(s), "\xC3\xA9");
    EXPECT_EQ(CXByteString::AssignFromUtf8(s, "\xC3\xA9", -1), 0);
    EXPECT_EQ(std::u16string(s.pszText()), u"\u00E9");
    EXPECT_EQ(CXByteString::AssignCodePageToUtf8(s, "\x80z", 2, 1252), 0);
    EXPECT_EQ(BytesOf(s), "\xE2\x82\xAC" "z");
    // The expected 0x80 holds only while the fixture's machine has a current code page that puts
    // the euro sign there, as 1252 does.
    EXPECT_EQ(CXByteString::AssignUtf8ToCodePage(s, "\xE2\x82\xAC" "z", 4, CODEPAGE_VM_CURRENT), 0);
    EXPECT_EQ(BytesOf(s), "\x80z");
    BOOL bUsed = FALSE;
    // U+4E2D does not exist in 1252, so the given default "#" takes its place and bUsed reports
    // the substitution.
    EXPECT_EQ(CXByteString::AssignRawFromWide(s, u"a\u4E2D", 2, 1252, 0, "#", &bUsed, 0), 0);
    EXPECT_EQ(BytesOf(s), "a#");
    EXPECT_TRUE(bUsed);
    // An unknown code page gives 105 and clears the target; the "a#" from the call before does not
    // survive.
    EXPECT_EQ(CXByteString::AssignToCodePage(s, u"x", 1, 0, 12345, 0, nullptr), 105);
    EXPECT_TRUE(s.bIsNull());
    EXPECT_EQ(nAnsiLength(nullptr), 0);
    EXPECT_EQ(nWideLength(u"abc"), 3);
}

// The type only says how the bytes are to be read and nothing is converted, so for VMTYPE_TEXT the
// caller must pass UTF-16 units in little-endian byte order.
STTextValue Value(WORD wType, const std::string &bytes)
{
    STTextValue v;
    v.hText = Raw(bytes);
    v.SetType(wType);
    return v;
}

TEST_F(ByteStringTest, TextValuesUnify)
{
    // Starts at 0, before any type has been seen, and carries the result from one call to the
    // next.
    int nCommon = 0;
    EXPECT_EQ(nCommonTextType(nCommon, VMTYPE_TEXT8), 0);
    EXPECT_EQ(nCommonTextType(nCommon, VMTYPE_BINARY), 1);
    EXPECT_EQ(nCommonTextType(nCommon, VMTYPE_TEXT), 1);
    EXPECT_EQ(nCommon, VMTYPE_TEXT);

    // The explicit length 2 keeps the zero byte, which is the high half of the UTF-16 unit for
    // "a".
    STTextValue text8 = Value(VMTYPE_TEXT8, "\x80"), wide = Value(VMTYPE_TEXT, std::string("a\0", 2));
    int cb = 0;
    pTextValueData(text8, &cb);
    // The size includes a terminator in the value's own unit: 1 + 1 bytes for the 8-bit text, 2 +
    // 2 for the UTF-16 one. The character count below leaves it out.
    EXPECT_EQ(cb, 2);
    pTextValueData(wide, &cb);
    EXPECT_EQ(cb, 4);
    EXPECT_EQ(nTextValueCharCount(wide), 1);
    {
        STUnifiedValues record;
        EXPECT_EQ(nUnifyTwoTextValues(record, &text8, &wide), VMTYPE_TEXT);
        // Only the 8-bit text needed a new content, its 0x80 turning into U+20AC. The text already
        // in the common type is passed on under its own handle.
        EXPECT_EQ(record.nMade, 1);
        EXPECT_EQ(std::u16string(record.ahResult[0].pszGet(), record.ahResult[0].nLength()), u"\u20AC");
        EXPECT_EQ(record.ahResult[1].pvHandle(), wide.hText.pvHandle());
    }
    STTextValue bin = Value(VMTYPE_BINARY, "ab");
    // Without a slot the value itself is changed; going from binary to 8-bit text gives it a new
    // type and leaves the bytes alone.
    EXPECT_EQ(nConvertTextValue(nullptr, bin, VMTYPE_TEXT8, 1252, 0), 0);
    EXPECT_EQ(bin.wType(), VMTYPE_TEXT8);
    EXPECT_EQ(BytesOf(bin.hText), "ab");
    CXSharedString slot;
    // Going from UTF-16 to 8-bit text is refused with 104, although "a" exists in code page 1252.
    EXPECT_EQ(nConvertTextValue(&slot, wide, VMTYPE_TEXT8, 1252, 0), 104);
    STTextValue same1 = Value(VMTYPE_TEXT8, "x"), same2 = Value(VMTYPE_TEXT8, "y");
    STUnifiedValues record;
    EXPECT_EQ(nUnifyTwoTextValues(record, &same1, &same2), VMTYPE_TEXT8);
    // Values of one type need no conversion, so the record counts nothing made.
    EXPECT_EQ(record.nMade, 0);
}

} // namespace
