/*
 * The online-services component's own text helpers, on the stand-in machine's text service:
 * formatting into shared strings, lower-casing in the current locale, comparisons with and
 * without case and accents, time-zone names, the zero time text.
 */
#include "AnsiBuffer.h"
#include "GglText.h"
#include "GglValueClasses.h"
#include "VmValue.h"
#include "VmFixture.h"

#include <cstring>
#include <string>

namespace {

// The tests share no state of their own. VmFixture supplies the text service and, through
// TextCalls(), the record of calls made to it.
class GglTextTest : public VmFixture {};

// Takes the length from the string rather than stopping at the first zero, so a stray zero inside
// the text makes a comparison fail.
std::u16string Wide(const CXSharedString &s) { return std::u16string(s.pszText(), s.nLength()); }

} // namespace

TEST_F(GglTextTest, FormatFamily)
{
    // One string goes through the whole sequence, so each expectation depends on the calls before
    // it: set, append, replace, append again.
    CXSharedString text;
    ASSERT_EQ(GglFormat(&text, u"%s=%d", u"count", 42), 0);
    EXPECT_EQ(Wide(text), u"count=42");
    ASSERT_EQ(GglAppendFormat(&text, u" (%s)", u"items"), 0);
    EXPECT_EQ(Wide(text), u"count=42 (items)");
    ASSERT_EQ(GglFormat(&text, u"%d", 7), 0); /* formatting again replaces */
    EXPECT_EQ(Wide(text), u"7");

    /* Appending to a text that another holder shares leaves the other one as it was. */
    CXSharedString other(text);
    // The append has to give text a buffer of its own first, because other was copied from it and
    // still reads "7" afterwards.
    ASSERT_EQ(GglAppendFormat(&text, u"%c", u'!'), 0);
    EXPECT_EQ(Wide(text), u"7!");
    EXPECT_EQ(Wide(other), u"7");

    CXSharedString ansi;
    // %03d pads 5 to "005", so the text is "id-005": cbLength() counts those 6 bytes and leaves
    // out the zeros behind them.
    ASSERT_EQ(GglFormatAnsi(&ansi, "%s-%03d", "id", 5), 0);
    ASSERT_EQ(ansi.cbLength(), 6u);
    EXPECT_EQ(std::memcmp(ansi.pbGet(), "id-005\0\0", 8), 0); /* two zero bytes follow */

    CXSharedString slot;
    // The Init form hands back the slot it was given instead of a status code, hence the
    // comparison with an address.
    EXPECT_EQ(GglInitFormat(&slot, u"%s", u"abc"), &slot);
    EXPECT_EQ(Wide(slot), u"abc");
    CXSharedString slotAnsi;
    GglInitFormatAnsi(&slotAnsi, "%d", 12);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(slotAnsi.pbGet())), "12");
}

/* The length estimate may fall short for a floating-point number of large precision: the text
 * is measured and formatted again rather than cut at the estimate, in every form. */
TEST_F(GglTextTest, FormattedTextsComeOutWholePastTheEstimate)
{
    // 600 digits follow the point: the 5 and 599 zeros, 602 characters with "1.".
    const std::u16string strWhole = u"1.5" + std::u16string(599, u'0');
    CXSharedString text;
    ASSERT_EQ(GglFormat(&text, u"%.600f", 1.5), 0);
    EXPECT_EQ(Wide(text), strWhole);
    ASSERT_EQ(GglFormat(&text, u"<"), 0);
    // The closing > comes after the long number, so a text cut anywhere shows up here; the whole
    // is 604 characters.
    ASSERT_EQ(GglAppendFormat(&text, u"%.600f>", 1.5), 0);
    EXPECT_EQ(Wide(text), u"<" + strWhole + u">");

    CXSharedString ansi;
    ASSERT_EQ(GglFormatAnsi(&ansi, "%.600e|", 1.5), 0);
    // The exponent is expected with three digits, "e+000", so the text has 602 + 5 + 1 = 608
    // bytes.
    const std::string strAnsi = "1.5" + std::string(599, '0') + "e+000|";
    ASSERT_EQ(ansi.cbLength(), strAnsi.size());
    EXPECT_EQ(std::memcmp(ansi.pbGet(), (strAnsi + std::string(2, '\0')).data(), strAnsi.size() + 2), 0);

    /* A format the engine refuses adds nothing and says so. */
    int n = 0;
    ASSERT_EQ(GglFormat(&text, u"kept"), 0);
    // The "abc" before %n could be formatted, yet it is not added either: an append succeeds whole
    // or leaves the text as it was.
    EXPECT_EQ(GglAppendFormat(&text, u"abc%n", &n), VMERR_NOT_CONVERTIBLE);
    EXPECT_EQ(Wide(text), u"kept");
}

TEST_F(GglTextTest, MakeLowerMapsInTheCurrentLocale)
{
    CXSharedString empty;
    EXPECT_EQ(GglMakeLower(&empty), 0);
    EXPECT_TRUE(TextCalls().empty()); /* an empty text asks nothing */

    CXSharedString text;
    text.AssignText(u"\u00c9T\u00c9 Abc");
    // A second holder of the same text, to show that lower-casing changes only the string it is
    // given.
    CXSharedString shared(text);
    ASSERT_EQ(GglMakeLower(&text), 0);
    EXPECT_EQ(Wide(text), u"\u00e9t\u00e9 abc");
    EXPECT_EQ(Wide(shared), u"\u00c9T\u00c9 Abc");
    std::vector<STVmTextCall> calls = TextCalls();
    // Stops the test on an empty record, since back() on an empty vector is undefined.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().dwFlags, 0x100u);
}

TEST_F(GglTextTest, ComparisonsAndSmallHelpers)
{
    /* The landed buffer comparisons this component uses: exact, and ignoring case and accents. */
    struct Case {
        const WCHAR *pszBuffer;
        const WCHAR *pszText;
        BOOL bExact;
        BOOL bNoCase;
    };
    // MONTREAL differs from Montréal in case and in one accent, so the exact comparison refuses it
    // and the loose one accepts it. A buffer made from null equals the empty text in both.
    const Case cases[] = {
        {u"Montr\u00e9al", u"Montr\u00e9al", TRUE, TRUE}, {u"Montr\u00e9al", u"MONTREAL", FALSE, TRUE},
        {u"abc", u"abd", FALSE, FALSE},                   {nullptr, u"", TRUE, TRUE},
        {nullptr, u"a", FALSE, FALSE},
    };
    for (const Case &c : cases) {
        CXWideBuffer buffer(c.pszBuffer);
        EXPECT_EQ(buffer.EqualsText(c.pszText), c.bExact);
        EXPECT_EQ(buffer.EqualsNoCase(c.pszText), c.bNoCase);
    }

    struct AnsiCase {
        const char *pszBuffer;
        const char *pszText;
        BOOL bEqual;
    };
    // A prefix is not a match, and null equals the empty text. In the last row T and t would fold,
    // but the bytes C9 and E9 stay different although they are 0x20 apart like an ASCII letter
    // pair.
    const AnsiCase ansiCases[] = {
        {"Content-Type", "content-type", TRUE}, {"abc", "abcd", FALSE}, {nullptr, "", TRUE},
        {"", "x", FALSE}, {"\xc9t\xe9", "\xe9T\xe9", FALSE}, /* only ASCII letters fold */
    };
    for (const AnsiCase &c : ansiCases)
        EXPECT_EQ(GglEqualsAnsiNoCase(c.pszBuffer, c.pszText), c.bEqual) << (c.pszBuffer ? c.pszBuffer : "null");

    CXWideBuffer zone(u"Pacific Time");
    // The result is the length of the text, 7 + 1 + 4 = 12, and not the number of spaces replaced,
    // which is 1.
    EXPECT_EQ(GglSpacesToUnderscores(&zone), 12);
    EXPECT_EQ(std::u16string(zone.Text()), u"Pacific_Time");

    // Filled with x to show where writing stops: nine zeros take indexes 0 to 8, the terminator
    // index 9, and index 10 must still be x.
    char zeros[12];
    std::memset(zeros, 'x', sizeof(zeros));
    GglInitZeroTimeText(nullptr, 0, zeros, 0);
    EXPECT_STREQ(zeros, "000000000");
    EXPECT_EQ(zeros[10], 'x');
}

TEST_F(GglTextTest, AnsiPiecesAndBooleans)
{
    struct Case {
        const char *pszStart;
        const char *pszText;
        int n;
        const char *pszExpected;
    };
    // n is an upper limit: two of the four bytes of "cdef" are taken, and a null text or a count
    // of 0 adds nothing.
    const Case cases[] = {
        {"ab", "cdef", 2, "abcd"}, {"ab", "cd\0", 3, "abcd"}, /* a NUL n-th byte is not taken */
        {nullptr, "xyz", 2, "xy"}, {"ab", nullptr, 2, "ab"},  {"ab", "cd", 0, "ab"},
    };
    for (const Case &c : cases) {
        CXAnsiBuffer buffer;
        // A null start leaves the buffer unassigned, so that row appends to a buffer that has held
        // no text yet.
        if (c.pszStart)
            buffer.AssignN(c.pszStart, static_cast<int>(std::strlen(c.pszStart)));
        buffer.AppendN(c.pszText, c.n);
        EXPECT_STREQ(buffer.Text() ? buffer.Text() : "", c.pszExpected) << c.pszExpected;
        // The stored length must agree with the terminator: for "cd\0" with n = 3 it is 4, not 5.
        EXPECT_EQ(buffer.Length(), static_cast<int>(std::strlen(c.pszExpected)));
    }

    struct BoolCase {
        DWORD dwPayload;
        WORD wSourceFlags;
        WORD wTargetFlags;
        DWORD dwTruth;
        WORD wFlags;
    };
    // The two flag bits come from the source and replace the target's own: source 0x400 over
    // target 0x100 gives 0x400, and source 0 clears a target of 0x500.
    const BoolCase boolCases[] = {
        {5, 0x100, 0, 1, 0x100}, {0, 0x400, 0x100, 0, 0x400}, {1, 0x500, 0, 1, 0x500}, {7, 0, 0x500, 1, 0},
    };
    for (const BoolCase &c : boolCases) {
        CXVmValue source, target;
        CXVmValue::Init(&source);
        CXVmValue::Init(&target);
        CXVmValue::SetType(&source, 8, 0);
        std::memcpy(source.abPayload, &c.dwPayload, sizeof(DWORD));
        // The flags are ORed in after SetType, so the type code already in wType stays.
        source.wType = static_cast<WORD>(source.wType | c.wSourceFlags);
        target.wType = static_cast<WORD>(target.wType | c.wTargetFlags);
        GglToBoolean(&source, &target);
        EXPECT_EQ(target.nCode(), 1u);
        EXPECT_EQ(target.wType & 0x500, c.wFlags) << c.dwPayload;
        DWORD dwTruth = 99;
        std::memcpy(&dwTruth, target.abPayload, sizeof(DWORD));
        // Compares truth and not the number, so any nonzero payload counts as true.
        EXPECT_EQ(dwTruth != 0, c.dwTruth != 0) << c.dwPayload;
        CXVmValue::Clear(&source);
        CXVmValue::Clear(&target);
    }
}

TEST_F(GglTextTest, DateMaskSteps)
{
    const WCHAR *pszMask = u"DD/MM";
    WCHAR szOut[8] = u"12";
    // The mask pointer moves on by one, while szOut is passed as it is: the character goes to the
    // end of the text already there, so "12" becomes "12D".
    EXPECT_EQ(GglDateMaskCopyChar(nullptr, &pszMask, szOut), 1);
    EXPECT_EQ(std::u16string(szOut), u"12D");
    EXPECT_EQ(std::u16string(pszMask), u"D/MM");
    const WCHAR *pszEnd = u"";
    EXPECT_EQ(GglDateMaskCopyChar(nullptr, &pszEnd, szOut), 0); /* nothing left to copy */
    EXPECT_EQ(std::u16string(szOut), u"12D");

    const WCHAR *pszIn = u"20240131";
    WCHAR *pszOutPos = szOut;
    // Input and output positions both advance by two. The output is checked by address alone, not
    // by what it holds.
    EXPECT_EQ(GglDateMaskSkipTwo(&pszIn, &pszOutPos), 1);
    EXPECT_EQ(std::u16string(pszIn), u"240131");
    EXPECT_EQ(pszOutPos, szOut + 2);
}
