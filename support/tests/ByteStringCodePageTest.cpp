/*
 * Byte strings and code pages: the trailing-marker rule of every whole-handle conversion (into
 * handles and onto the heap), counted and 32-bit sources, and the constructors between UTF-8,
 * UTF-16 and 8-bit code pages.  Expected bytes come from the code pages' published tables
 * (1252, 932) and from UTF-8 itself; where the platform decides (an ill-formed byte), the
 * expectation is the platform converter's own answer for the same bytes.
 */
#include "ByteString.h"

#include "VmFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

namespace {

// Builds string handles with or without the marker flag, sends them through the CXByteString
// conversions and compares content, flag and terminator with the expected values. Raw and Wide
// make the sources, and BytesOf, TextOf, Flagged and Terminated read the results back. Assigning
// calls are given a live handle whose old content has to go, while the Init calls usually get a
// slot that Scribble has filled with garbage. Expected values sit in tables, except where Platform
// computes them at run time. The fixture provides the VM through which a test arms an allocation
// failure.
class ByteStringCodePageTest : public VmFixture {};

// The flag is set independently of the content: the caller has to put the 0xFF byte at the end
// itself. Passing the size explicitly lets zero bytes inside the string survive, which the random
// test needs.
CXSharedString Raw(const std::string &bytes, bool fMarker = false)
{
    CXSharedString s;
    CXByteString::CreateRaw(s, bytes.data(), static_cast<int>(bytes.size()));
    if (fMarker)
        s.SetFlagBits(SHARED_STRING_FLAG_MARKER, TRUE);
    return s;
}

// As with Raw, fMarker does not add U+FFFF to the text. That makes it possible to build a flagged
// text without a final marker, such as the "abc" row of kToBytes.
CXSharedString Wide(const std::u16string &text, bool fMarker = false)
{
    CXSharedString s;
    s.AssignN(text.data(), static_cast<int>(text.size()));
    if (fMarker)
        s.SetFlagBits(SHARED_STRING_FLAG_MARKER, TRUE);
    return s;
}

// Takes the length from the handle rather than from a terminator, so embedded zeros are kept. On a
// UTF-16 handle it yields the raw bytes of the units, two for each, which ConstructorsFromTexts
// relies on.
std::string BytesOf(const CXSharedString &s)
{
    return std::string(reinterpret_cast<const char *>(CXByteString::GetBytesOrEmpty(s)), s.cbLength());
}

// The length counts UTF-16 units and includes a trailing U+FFFF, so a kept marker shows up in the
// compared text.
std::u16string TextOf(const CXSharedString &s)
{
    return std::u16string(CXByteString::GetTextOrEmpty(s), s.nLength());
}

bool Flagged(const CXSharedString &s)
{
    return (s.dwFlags() & SHARED_STRING_FLAG_MARKER) != 0;
}

/* The text conversions leave two zero bytes behind the content. */
bool Terminated(const CXSharedString &s)
{
    // A null handle passes because it has no content to terminate, and the short circuit keeps
    // pbGet from being indexed in that case. Otherwise the two bytes read lie just past cbLength.
    return s.bIsNull() || (s.pbGet()[s.cbLength()] == 0 && s.pbGet()[s.cbLength() + 1] == 0);
}

// Fills the handle's slot with a non-null garbage pointer, so a constructor that treated the old
// slot value as a string to release would fail. Use it only on a null handle, since a live
// reference would be lost, and let a constructor overwrite the slot before the handle is
// destroyed.
void Scribble(CXSharedString &s)
{
    memset(s.pvSlot(), 0x5A, sizeof(void *));
}

std::u16string Platform(UINT uCodePage, const std::string &bytes)
{
    // One unit per input byte is enough room here, and the extra one keeps &out[0] usable as a
    // buffer for empty input.
    std::u16string out(bytes.size() + 1, u'\0');
    int cch = MultiByteToWideChar(uCodePage, 0, bytes.data(), static_cast<int>(bytes.size()), &out[0],
                                  static_cast<int>(out.size()));
    // A result of 0 becomes an empty text. This matters for a flagged string of one byte: without
    // its marker nothing is left to convert, and the expected text is then U+FFFF alone.
    out.resize(cch > 0 ? cch : 0);
    return out;
}

/* ---- the marker rule, UTF-16 to bytes ---------------------------------------------------- */

struct ToBytesCase {
    std::u16string text;
    // Whether the source handle carries the marker flag, regardless of how the text ends.
    bool fFlagged;
    int nCodePage;
    std::string expected;
    // The flag expected on the target. It is false when the final 0xFF has no marker meaning
    // there, as in UTF-8, or when the source had no marker to carry over.
    bool fExpectFlag;
};

// In the first row U+20AC becomes 0x80, "a" stays and the flagged U+FFFF becomes the single byte
// 0xFF. In UTF-8 the same U+FFFF is encoded as EF BF BF and the flag is dropped. Without the flag,
// 1252 has no byte for U+FFFF, so the default "?" appears.
const ToBytesCase kToBytes[] = {
    {u"\u20ACa\uFFFF", true, 1252, "\x80" "a\xFF", true},
    {u"\u20ACa\uFFFF", true, CODEPAGE_VM_CURRENT, "\x80" "a\xFF", true}, // the machine's page is 1252
    {u"\u20ACa\uFFFF", true, CP_UTF8, "\xE2\x82\xAC" "a\xEF\xBF\xBF", false},
    {u"ab\uFFFF", false, 1252, "ab?", false},        // unflagged: U+FFFF is a character
    {u"abc", true, 1252, "abc", false},              // flagged without a final marker
    {u"\uFFFF", true, 1252, "\xFF", true},           // the marker alone
    {u"\u3042\uFFFF", true, 932, "\x82\xA0\xFF", true},
};

TEST_F(ByteStringCodePageTest, WholeHandleToBytesKeepsTheMarker)
{
    for (const ToBytesCase &c : kToBytes) {
        // The loop variable is a reference into the table, so subtracting the array's start gives
        // the row index.
        SCOPED_TRACE(testing::Message() << "case " << (&c - kToBytes));
        CXSharedString source = Wide(c.text, c.fFlagged);
        CXSharedString target;
        BOOL bUsed = TRUE;
        ASSERT_EQ(CXByteString::AssignHandleToCodePageEx(target, source, c.nCodePage, 0, nullptr, &bUsed), 0);
        EXPECT_EQ(BytesOf(target), c.expected);
        EXPECT_EQ(Flagged(target), c.fExpectFlag);
        EXPECT_TRUE(Terminated(target));

        // The heap form has no flag to return, so only its bytes are compared. Reading up to the
        // first zero is enough because no expected value in this table contains one.
        char *psz = nullptr;
        ASSERT_TRUE(CXByteString::WideToAnsiAlloc(source, &psz, c.nCodePage));
        ASSERT_NE(psz, nullptr);
        EXPECT_EQ(std::string(psz), c.expected);
        free(psz);
    }
}

TEST_F(ByteStringCodePageTest, WholeHandleToBytesInPlaceAndEmpty)
{
    CXSharedString s = Wide(u"x\uFFFF", true);
    // Succeeds only if the source text is read before the target's old content is let go, since
    // both are the same handle.
    ASSERT_EQ(CXByteString::AssignHandleToCodePage(s, s, 1252, 0, nullptr), 0); // the source is the target
    EXPECT_EQ(BytesOf(s), "x\xFF");

    CXSharedString empty, target = Raw("old");
    EXPECT_EQ(CXByteString::AssignHandleToCodePage(target, empty, 1252, 0, nullptr), 0);
    EXPECT_TRUE(target.bIsNull());
    // Starts from a non-null value so that the null check afterwards proves the call wrote the
    // pointer.
    char *psz = reinterpret_cast<char *>(1);
    // An empty source counts as success yet gives no buffer, so a TRUE result alone does not mean
    // there is a string to read.
    EXPECT_TRUE(CXByteString::WideToAnsiAlloc(empty, &psz, 1252));
    EXPECT_EQ(psz, nullptr);

    CXSharedString text = Wide(u"x");
    target = Raw("old");
    // A code page that cannot be converted to gives 105 and also clears the target: "old" must not
    // survive a failed assignment.
    EXPECT_EQ(CXByteString::AssignHandleToCodePage(target, text, 12345, 0, nullptr), 105);
    EXPECT_TRUE(target.bIsNull());
    psz = reinterpret_cast<char *>(1);
    EXPECT_FALSE(CXByteString::WideToAnsiAlloc(text, &psz, 12345));
    EXPECT_EQ(psz, nullptr);

    CXSharedString marked = Wide(u"ab\uFFFF", true);
    target = Raw("old");
    // Armed after both strings exist, so that the failure hits the conversion and not the setup.
    Vm().FailStringAllocation(0, VMERR_OUT_OF_MEMORY);
    EXPECT_EQ(CXByteString::AssignHandleToCodePage(target, marked, 1252, 0, nullptr), VMERR_OUT_OF_MEMORY);
    EXPECT_TRUE(target.bIsNull());
}

TEST_F(ByteStringCodePageTest, ExTellsWhetherTheDefaultWasUsed)
{
    struct Case {
        std::u16string text;
        bool fFlagged;
        int nCodePage;
        std::string expected;
        BOOL bUsed;
    };
    // With "#" as the default, U+4E2D has no place in 1252 and gives "a#" with TRUE. The flagged
    // U+FFFF gives 0xFF with FALSE, while the same unit unflagged is replaced and reports TRUE.
    const Case kCases[] = {
        {u"a\u4E2D", false, 1252, "a#", TRUE},
        {u"ab", false, 1252, "ab", FALSE},
        {u"ab\uFFFF", true, 1252, "ab\xFF", FALSE}, // the marker is no missing character
        {u"ab\uFFFF", false, 1252, "ab#", TRUE},
        {u"a\u4E2D", false, CP_UTF8, "a\xE4\xB8\xAD", FALSE}, // UTF-8 takes no default
    };
    for (const Case &c : kCases) {
        CXSharedString source = Wide(c.text, c.fFlagged), target;
        // 7 is neither TRUE nor FALSE, so a row passes only if the call stores an answer,
        // including for UTF-8, where no default applies.
        BOOL bUsed = 7;
        ASSERT_EQ(CXByteString::AssignHandleToCodePageEx(target, source, c.nCodePage, 0, "#", &bUsed), 0);
        EXPECT_EQ(BytesOf(target), c.expected) << (&c - kCases);
        EXPECT_EQ(bUsed, c.bUsed) << (&c - kCases);
    }
}

/* ---- the marker rule, bytes to UTF-16 ---------------------------------------------------- */

TEST_F(ByteStringCodePageTest, WholeHandleToWideKeepsTheMarker)
{
    struct Case {
        std::string bytes;
        bool fFlagged;
        UINT uCodePage;
        std::u16string expected; // empty: the platform's reading of the bytes
        bool fExpectFlag;
    };
    // The first two rows differ only in the flag: the final 0xFF reads as U+FFFF when flagged and
    // as the ordinary 1252 character U+00FF when not.
    const Case kCases[] = {
        {"\x80z\xFF", true, 1252, u"\u20ACz\uFFFF", true},
        {"\x80z\xFF", false, 1252, u"\u20ACz\u00FF", false},
        {"\xFF", true, 1252, u"\uFFFF", true},
        {"\x82\xA0\xFF", true, 932, u"\u3042\uFFFF", true},
        {"\xC3\xA9\xFF", true, CP_UTF8, u"", false}, // UTF-8: 0xFF is an ill-formed byte like any
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - kCases));
        std::u16string expected = c.expected.empty() ? Platform(c.uCodePage, c.bytes) : c.expected;
        CXSharedString source = Raw(c.bytes, c.fFlagged), target;
        ASSERT_EQ(CXByteString::AssignHandleFromCodePage(target, source, static_cast<int>(c.uCodePage), 0), 0);
        EXPECT_EQ(TextOf(target), expected);
        EXPECT_EQ(Flagged(target), c.fExpectFlag);

        WCHAR *psz = nullptr;
        ASSERT_TRUE(CXByteString::AnsiToWideAlloc(source, &psz, static_cast<int>(c.uCodePage)));
        ASSERT_NE(psz, nullptr);
        EXPECT_EQ(std::u16string(psz), expected);
        free(psz);
    }
}

TEST_F(ByteStringCodePageTest, HeapFormOfALeadByteBeforeTheMarker)
{
    // The marker is not text: a lead byte of 932 in front of it is read alone, never with it.
    CXSharedString source = Raw("a\x82\xFF", true);
    // 0x82 is a lead byte in 932 and would take the next byte as its trail byte. The marker
    // therefore has to be split off before the conversion and U+FFFF appended after it.
    WCHAR *psz = nullptr;
    ASSERT_TRUE(CXByteString::AnsiToWideAlloc(source, &psz, 932));
    EXPECT_EQ(std::u16string(psz), Platform(932, "a\x82") + u"\uFFFF");
    free(psz);

    CXSharedString empty;
    psz = reinterpret_cast<WCHAR *>(1);
    EXPECT_TRUE(CXByteString::AnsiToWideAlloc(empty, &psz, 1252));
    EXPECT_EQ(psz, nullptr);
    CXSharedString text = Raw("x");
    // Unlike the empty source above, an unusable code page returns FALSE; the pointer is null in
    // both cases.
    EXPECT_FALSE(CXByteString::AnsiToWideAlloc(text, &psz, 12345));
    EXPECT_EQ(psz, nullptr);
}

TEST_F(ByteStringCodePageTest, ArbitraryBytesReadAlikeInEveryForm)
{
    // Bytes from outside (records, files) in any code page: the handle form, the heap form and
    // the UTF-8 constructor must agree with the platform's reading of the bytes without their
    // marker, and nothing may read or write beyond the content (the sanitizer build watches).
    const UINT kCodePages[] = {1252, 437, 874, 932, 936, 949, 950, 1361, CP_UTF8};
    // The fixed seed repeats the same byte strings on each run, so a failure can be reproduced.
    std::mt19937 rng(8156);
    for (UINT uCodePage : kCodePages) {
        for (int i = 0; i < 300; ++i) {
            // Lengths run from 1 to 24. The string must not be empty because back() is written
            // below.
            std::string bytes(1 + rng() % 24, '\0');
            // A quarter of the draws come from 0x80 to 0xFF and the rest from the full range, so
            // about 62.5% of the bytes are high (0.25 + 0.75 / 2). This makes lead bytes and
            // ill-formed sequences frequent.
            for (char &b : bytes)
                b = static_cast<char>(rng() % 4 == 0 ? 0x80 + rng() % 0x80 : rng() % 256);
            bool fFlagged = rng() % 2 == 0;
            if (fFlagged)
                bytes.back() = '\xFF';
            // In UTF-8 the flagged 0xFF is converted like other bytes, so the expectation covers
            // the whole string instead of splitting off the last byte.
            bool fMarker = fFlagged && uCodePage != CP_UTF8;
            std::u16string expected =
                fMarker ? Platform(uCodePage, bytes.substr(0, bytes.size() - 1)) + u"\uFFFF" : Platform(uCodePage, bytes);
            SCOPED_TRACE(testing::Message() << "code page " << uCodePage << " bytes " << testing::PrintToString(bytes));

            CXSharedString source = Raw(bytes, fFlagged), target;
            ASSERT_EQ(CXByteString::AssignHandleFromCodePage(target, source, static_cast<int>(uCodePage), 0), 0);
            EXPECT_EQ(TextOf(target), expected);
            WCHAR *psz = nullptr;
            ASSERT_TRUE(CXByteString::AnsiToWideAlloc(source, &psz, static_cast<int>(uCodePage)));
            // The explicit length is needed because random bytes may include zeros, at which a
            // plain read of psz would stop.
            EXPECT_EQ(std::u16string(psz, expected.size()), expected);
            free(psz);

            CXSharedString utf8, direct;
            // Two routes to UTF-8 are compared: directly from the source handle, and through the
            // UTF-16 target made above. A marker arrives as EF BF BF by both.
            ASSERT_EQ(CXByteString::InitUtf8FromCodePageHandle(utf8, source, static_cast<int>(uCodePage)), 0);
            if (uCodePage != CP_UTF8) {
                ASSERT_EQ(CXByteString::AssignHandleToCodePage(direct, target, CP_UTF8, 0, nullptr), 0);
                EXPECT_EQ(BytesOf(utf8), BytesOf(direct));
            } else {
                // For 65001 the bytes come through unchanged, even if they are not well-formed
                // UTF-8.
                EXPECT_EQ(BytesOf(utf8), bytes);
            }
        }
    }
}

/* ---- counted and 32-bit sources ---------------------------------------------------------- */

TEST_F(ByteStringCodePageTest, CountedSources)
{
    CXSharedString s = Raw("old");
    EXPECT_EQ(CXByteString::AssignToCodePageN(s, u"abc", -1, 1252, 0, nullptr), 0);
    EXPECT_TRUE(s.bIsNull()) << "the counted form has no length shortcut";
    // The count is in UTF-16 units: two of them give 0x80 and "b", and the "c" is left out.
    EXPECT_EQ(CXByteString::AssignToCodePageN(s, u"\u20ACbc", 2, 1252, 0, nullptr), 0);
    EXPECT_EQ(BytesOf(s), "\x80" "b");
    EXPECT_TRUE(Terminated(s));
    // A null text is not an error even with a positive count; it clears the handle and returns 0.
    EXPECT_EQ(CXByteString::AssignToCodePageN(s, nullptr, 2, 1252, 0, nullptr), 0);
    EXPECT_TRUE(s.bIsNull());

    CXSharedString w = Wide(u"ab\uFFFF", true);
    ASSERT_EQ(CXByteString::AssignWideN(w, u"xyz", 2), 0);
    EXPECT_EQ(TextOf(w), u"xy");
    EXPECT_FALSE(Flagged(w)) << "a new text does not inherit the old marker flag";
    // The source pointer lies inside w's own buffer, so the unit must be copied before that buffer
    // is released or overwritten.
    ASSERT_EQ(CXByteString::AssignWideN(w, w.pszGet() + 1, 1), 0); // from its own content
    EXPECT_EQ(TextOf(w), u"y");
    // Here -1 means up to the terminating zero, unlike in AssignToCodePageN above, where it
    // produced a null handle.
    ASSERT_EQ(CXByteString::AssignWideN(w, u"abc", -1), 0);
    EXPECT_EQ(TextOf(w), u"abc");
}

TEST_F(ByteStringCodePageTest, Ucs4Sources)
{
    const DWORD kText[] = {0x41, 0x20AC, 0xE9, 0};
    CXSharedString s;
    // -1 stops at the zero unit, so three of the four array elements become text.
    ASSERT_EQ(CXByteString::AssignUcs4(s, kText, -1), 0);
    EXPECT_EQ(TextOf(s), u"A\u20AC\u00E9");
    EXPECT_TRUE(Terminated(s));
    ASSERT_EQ(CXByteString::AssignUcs4(s, kText, 1), 0);
    EXPECT_EQ(TextOf(s), u"A");
    // A unit beyond 16 bits keeps its low 16 bits, as the 32-bit copy does everywhere.
    const DWORD kWide[] = {0x1F600, 0};
    ASSERT_EQ(CXByteString::AssignUcs4(s, kWide, -1), 0);
    EXPECT_EQ(TextOf(s), u"\uF600");
    EXPECT_EQ(CXByteString::AssignUcs4(s, nullptr, 3), 0);
    EXPECT_TRUE(s.bIsNull());

    const DWORD kHan[] = {0x4E2D, 0x61, 0};
    struct Case {
        const DWORD *pText;
        // Number of 32-bit units to read; -1 reads up to the zero and 0 gives an empty result.
        int n;
        int nCodePage;
        const char *pszDefault;
        int nResult;
        std::string expected;
    };
    // U+4E2D is missing from 1252 and becomes "#", while 936 has it as D6 D0, so the same default
    // goes unused there.
    const Case kCases[] = {
        {kText, -1, 1252, nullptr, 0, "A\x80\xE9"},
        {kText, 3, CP_UTF8, "#", 0, "A\xE2\x82\xAC\xC3\xA9"}, // UTF-8 ignores the default
        {kHan, -1, 1252, "#", 0, "#a"},
        {kHan, -1, 936, "#", 0, "\xD6\xD0" "a"},
        {kText, 2, CODEPAGE_VM_CURRENT2, nullptr, 0, "A\x80"},
        {kText, -1, 12345, nullptr, 105, ""},
        {kText, 0, 1252, nullptr, 0, ""},
    };
    for (const Case &c : kCases) {
        // The old content shows that the failing row and the zero-count row really clear the
        // target.
        CXSharedString b = Raw("old");
        EXPECT_EQ(CXByteString::AssignUcs4ToCodePage(b, c.pText, c.n, c.nCodePage, 0, c.pszDefault), c.nResult)
            << (&c - kCases);
        EXPECT_EQ(BytesOf(b), c.expected) << (&c - kCases);
        EXPECT_TRUE(Terminated(b)) << (&c - kCases);
    }
}

/* ---- constructors ------------------------------------------------------------------------ */

TEST_F(ByteStringCodePageTest, ConstructorsFromTexts)
{
    using Build = int (*)(CXSharedString &);
    struct Case {
        const char *pszName;
        // A lambda without captures converts to this plain function pointer, so constructors with
        // different argument lists fit one table.
        Build build;
        std::string expected; // bytes of the content (UTF-16 as its little-endian bytes)
    };
    // Counts are in units of the source: 2 bytes of 932 text are the one character U+3042, and 3
    // UTF-8 bytes are that same character with "z" left out. Expected values with embedded zeros
    // need std::string's explicit length, as in U+00E9 stored as E9 00.
    const Case kCases[] = {
        {"Utf8FromWide", [](CXSharedString &s) { return CXByteString::InitUtf8FromWide(s, u"caf\u00E9"); },
         "caf\xC3\xA9"},
        {"Utf8FromWideN", [](CXSharedString &s) { return CXByteString::InitUtf8FromWideN(s, u"\u20ACxyz", 2); },
         "\xE2\x82\xAC" "x"},
        {"WideFromUtf8Text", [](CXSharedString &s) { return CXByteString::InitWideFromUtf8Text(s, "\xC3\xA9"); },
         std::string("\xE9\0", 2)},
        {"WideFromUtf8TextN",
         [](CXSharedString &s) { return CXByteString::InitWideFromUtf8TextN(s, "ab\xC3\xA9", 2); },
         std::string("a\0b\0", 4)},
        {"CodePageFromWide",
         [](CXSharedString &s) { return CXByteString::InitCodePageFromWide(s, u"\u20AC\u0152", 1252, -1); },
         "\x80\x8C"},
        {"CodePageFromWide 932",
         [](CXSharedString &s) { return CXByteString::InitCodePageFromWide(s, u"\u3042x", 932, 1); }, "\x82\xA0"},
        {"WideFromCodePage",
         [](CXSharedString &s) { return CXByteString::InitWideFromCodePage(s, "\x80\x9F", 1252, -1); },
         std::string("\xAC\x20\x78\x01", 4)},
        {"Utf8FromCodePageText",
         [](CXSharedString &s) { return CXByteString::InitUtf8FromCodePageText(s, "\x80\xE9", 1252); },
         "\xE2\x82\xAC\xC3\xA9"},
        {"Utf8FromCodePageText 65001 copies",
         [](CXSharedString &s) { return CXByteString::InitUtf8FromCodePageText(s, "\xFF\xFE", CP_UTF8); },
         "\xFF\xFE"},
        {"Utf8FromCodePageTextN",
         [](CXSharedString &s) { return CXByteString::InitUtf8FromCodePageTextN(s, "\x82\xA0\x82\xA2", 932, 2); },
         "\xE3\x81\x82"},
        {"CodePageFromUtf8Text",
         [](CXSharedString &s) { return CXByteString::InitCodePageFromUtf8Text(s, "\xE2\x82\xAC\xC3\xA9", 1252); },
         "\x80\xE9"},
        {"CodePageFromUtf8TextN",
         [](CXSharedString &s) { return CXByteString::InitCodePageFromUtf8TextN(s, "\xE3\x81\x82z", 932, 3); },
         "\x82\xA0"},
    };
    for (const Case &c : kCases) {
        CXSharedString s;
        // An Init call must treat the slot as uninitialised memory and overwrite it without
        // releasing what it held.
        Scribble(s);
        ASSERT_EQ(c.build(s), 0) << c.pszName;
        EXPECT_EQ(BytesOf(s), c.expected) << c.pszName;
        EXPECT_TRUE(Terminated(s)) << c.pszName;
    }
}

TEST_F(ByteStringCodePageTest, ConstructorsFromHandles)
{
    CXSharedString ansi = Raw("\xE9\xFF", true);
    CXSharedString s;
    Scribble(s);
    ASSERT_EQ(CXByteString::InitUtf8FromCodePageHandle(s, ansi, 1252), 0);
    // The byte marker becomes U+FFFF, which UTF-8 carries as a character.
    EXPECT_EQ(BytesOf(s), "\xC3\xA9\xEF\xBF\xBF");
    EXPECT_FALSE(Flagged(s));

    CXSharedString utf8 = Raw("\xC3\xA9");
    CXSharedString shared;
    Scribble(shared);
    ASSERT_EQ(CXByteString::InitUtf8FromCodePageHandle(shared, utf8, CP_UTF8), 0);
    // Comparing the handles themselves, not the bytes, proves that no copy was made.
    EXPECT_EQ(shared.pvHandle(), utf8.pvHandle()) << "65001 shares the handle";

    CXSharedString wide = Wide(u"\u00E9\uFFFF", true);
    CXSharedString fromWide;
    Scribble(fromWide);
    ASSERT_EQ(CXByteString::InitUtf8FromWideHandle(fromWide, wide), 0);
    EXPECT_EQ(BytesOf(fromWide), "\xC3\xA9\xEF\xBF\xBF");
    EXPECT_FALSE(Flagged(fromWide));
}

TEST_F(ByteStringCodePageTest, HandleConstructorsOntoTheirOwnSource)
{
    CXSharedString s = Raw("\xE9");
    // Here the slot holds a live string that is also the source, so it has to be read before the
    // slot is overwritten.
    ASSERT_EQ(CXByteString::InitUtf8FromCodePageHandle(s, s, 1252), 0);
    EXPECT_EQ(BytesOf(s), "\xC3\xA9");
    ASSERT_EQ(CXByteString::InitUtf8FromCodePageHandle(s, s, CP_UTF8), 0);
    // Sharing a handle with itself must not leave an extra reference: a count of 2 would keep the
    // string alive after s is destroyed.
    EXPECT_EQ(s.nRefCount(), 1);
    CXSharedString w = Wide(u"\u20AC");
    ASSERT_EQ(CXByteString::InitUtf8FromWideHandle(w, w), 0);
    EXPECT_EQ(BytesOf(w), "\xE2\x82\xAC");
}

TEST_F(ByteStringCodePageTest, ConstructorsThatFailLeaveANullHandle)
{
    CXSharedString s;
    Scribble(s);
    EXPECT_EQ(CXByteString::InitCodePageFromWide(s, u"x", 12345, -1), 105);
    // Null is required after a failure because the destructor of s would otherwise work on the
    // garbage from Scribble.
    EXPECT_TRUE(s.bIsNull());
    Scribble(s);
    EXPECT_EQ(CXByteString::InitUtf8FromCodePageText(s, "x", 12345), 105);
    EXPECT_TRUE(s.bIsNull());
    Scribble(s);
    // A null text is a success with a null handle, not a failure; the slot must still be
    // overwritten.
    EXPECT_EQ(CXByteString::InitUtf8FromWide(s, nullptr), 0);
    EXPECT_TRUE(s.bIsNull());
    Scribble(s);
    Vm().FailStringAllocation(0, VMERR_OUT_OF_MEMORY);
    EXPECT_EQ(CXByteString::InitWideFromUtf8Text(s, "abc"), VMERR_OUT_OF_MEMORY);
    EXPECT_TRUE(s.bIsNull());
}

} // namespace
