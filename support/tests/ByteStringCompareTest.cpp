/*
 * Comparisons of byte-string and UTF-16 content through the virtual machine's text service:
 * 8-bit texts without their blanks, character by character ignoring case and accents, and
 * UTF-16 texts folded (upper case, no marks, no ignorable characters) and then compared unit by
 * unit.  The stand-in machine compares and folds with ICU, so accents really are ignored; the
 * text log shows which entry was asked with which locale and flags.
 */
#include "ByteString.h"

#include "VmFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ByteStringCompareTest : public VmFixture {};

CXSharedString Raw(const std::string &bytes)
{
    CXSharedString s;
    CXByteString::CreateRaw(s, bytes.data(), static_cast<int>(bytes.size()));
    return s;
}

CXSharedString Wide(const std::u16string &text)
{
    CXSharedString s;
    s.AssignN(text.data(), static_cast<int>(text.size()));
    return s;
}

TEST_F(ByteStringCompareTest, AnsiTrimmed)
{
    struct Case {
        std::string a, b;
        BOOL bPrefix;
        int nExpected;
    };
    const Case kCases[] = {
        {"", "", FALSE, 0},
        {"   ", "", FALSE, 0},          // blanks alone are the empty text
        {" ", "x", FALSE, -1},
        {"x", "  ", FALSE, 1},
        {"  abc ", "abc", FALSE, 0},
        {"ABC", "abc", FALSE, 0},       // case ignored
        {"\xE9t\xE9", "ETE", FALSE, 0}, // bytes read as unsigned: 0xE9 is e acute, accent ignored
        {"abd", "abc", FALSE, 1},
        {"ab", "abc", FALSE, -1},       // equal run, the shorter is smaller
        {"abc", "ab", FALSE, 1},
        {"a b", "ab", FALSE, -1},       // inner blanks count (blank sorts before letters)
        {"abcdef", "ABC", TRUE, 0},     // prefix: a cut to b's length
        {"ab", "abc", TRUE, -1},        // a shorter than b stays as it is
        {"abc", "", TRUE, 0},           // a cut to nothing equals the empty b
        {"  xyz  ", " XY ", TRUE, 0},
    };
    for (const Case &c : kCases) {
        CXSharedString a = Raw(c.a), b = Raw(c.b);
        EXPECT_EQ(CXByteString::CompareAnsiTrimmed(a, b, c.bPrefix), c.nExpected)
            << "\"" << c.a << "\" vs \"" << c.b << "\" prefix " << c.bPrefix;
    }
}

TEST_F(ByteStringCompareTest, AnsiTrimmedAsksCharacterComparisonsIgnoringCaseAndMarks)
{
    Vm().ClearLogs();
    CXSharedString a = Raw(" ab "), b = Raw("AB");
    EXPECT_EQ(CXByteString::CompareAnsiTrimmed(a, b, FALSE), 0);
    std::vector<STVmTextCall> calls = TextCalls();
    ASSERT_EQ(calls.size(), 2u); // one call per character of the common length
    for (const STVmTextCall &call : calls) {
        EXPECT_EQ(call.nEntry, 8);
        EXPECT_EQ(call.dwLocale, 1024u);
        EXPECT_EQ(call.dwFlags, 3u);
    }
    Vm().ClearLogs();
    CXSharedString empty;
    EXPECT_EQ(CXByteString::CompareAnsiTrimmed(empty, b, FALSE), -1);
    EXPECT_TRUE(TextCalls().empty()) << "an empty side is decided without the service";
}

TEST_F(ByteStringCompareTest, Mapped)
{
    struct Case {
        std::u16string a, b;
        BOOL bPrefix;
        int nExpected;
    };
    const Case kCases[] = {
        {u"", u"", FALSE, 0},
        {u"", u"a", FALSE, -1},
        {u"a", u"", FALSE, 1},
        {u"a", u"", TRUE, 1},                  // empty b decided before any folding
        {u"\u00C9cole", u"ecole", FALSE, 0},   // case and accents folded away
        {u"co\u00ADop", u"COOP", FALSE, 0},    // the soft hyphen is ignorable
        {u"Zeta", u"alpha", FALSE, 1},         // folded units: Z after A
        {u"a", u"_", FALSE, -1},               // units, not collation: A (41) before _ (5F)
        {u"abc", u"abcd", FALSE, -1},
        {u"\u00E9lan vital", u"ELA", TRUE, 0}, // prefix over the folded length of b
        {u"el", u"ELAN", TRUE, -1},
        {u"elbe", u"ELA", TRUE, 1},
    };
    for (const Case &c : kCases) {
        CXSharedString a = Wide(c.a), b = Wide(c.b);
        EXPECT_EQ(CXByteString::CompareMapped(a, b, c.bPrefix), c.nExpected)
            << "case " << (&c - kCases) << " prefix " << c.bPrefix;
    }
}

TEST_F(ByteStringCompareTest, MappedFoldsWithTheMappingLocale)
{
    Vm().ClearLogs();
    CXSharedString a = Wide(u"x"), b = Wide(u"X");
    EXPECT_EQ(CXByteString::CompareMapped(a, b, FALSE), 0);
    bool fMapped = false;
    for (const STVmTextCall &call : TextCalls()) {
        if (call.nEntry != 14)
            continue;
        fMapped = true;
        EXPECT_EQ(call.dwLocale, 1036u);
        EXPECT_EQ(call.dwFlags, 7u);
    }
    EXPECT_TRUE(fMapped);
}

} // namespace
