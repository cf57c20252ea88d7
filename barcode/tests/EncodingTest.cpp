/*
 * What the six linear symbologies encode: the patterns chosen (by name), the check text and the
 * last check value, the options masks and default ratios, and the refusals.  Module-level
 * agreement with zint is in ZintOracleTest.cpp.
 */
#include "BarcodeTestSupport.h"

#include "linear/LinearTypes.h"

namespace {

constexpr DWORD kCheck = BCOPT_CHECK;
constexpr DWORD kFull = BCOPT_FULL_ASCII;

// Gives back an empty list when the symbology isn't a linear one, so a wrong type shows up as a
// mismatch of names rather than a null dereference. The order is that of the drawn sequence, with
// start, check and stop entries included.
std::vector<std::u16string> Names(CXBarcodeObject *p)
{
    std::vector<std::u16string> names;
    auto *pLinear = dynamic_cast<CXLinearSymbology *>(p->GetSymbology());
    if (pLinear)
        for (const STPatternEntry &e : pLinear->Sequence())
            names.push_back(e.name);
    return names;
}

using EncodingTest = BarcodeFixture;

} // namespace

// Works on the encoding alone: no rectangle is passed, yet the sequence and check results are
// still there to be read after the layout has been refused.
TEST_F(EncodingTest, SequencesChecksAndCheckValues)
{
    struct Row {
        int nType;
        const char16_t *pszText;
        DWORD dwOptions;
        // One name for each entry of the sequence, which isn't always one for each character: type
        // 15 has an entry per digit pair, so "123" is padded to 0123 and gives "01", "23", and
        // type 6 with full ASCII spends two entries, "+" and "A", on a small a.
        std::vector<std::u16string> names;
        const char16_t *pszCheck;
        // With two check characters, which one is reported depends on the type: type 10 gives the
        // first (17 for the "H" of "HK"), type 14 the second (10 for the "-" of "4-"). Type 19
        // leaves it at 0 even when it has a check text.
        int nCheckValue;
    } rows[] = {
        /* Codabar: A 1 2 3, then (16 - 38 mod 16) mod 16 = 10, row "-", then A. */
        {17, u"123", kCheck, {u"A", u"1", u"2", u"3", u"-", u"A"}, u"-", 10},
        {17, u"B12C", 0, {u"B", u"1", u"2", u"C"}, u"", 0},
        /* MSI 1234: odd places 24, doubled 48, 4 + 8 + 3 + 1 = 16: check 4, text only. */
        {19, u"1234", 0, {u"START", u"1", u"2", u"3", u"4", u"4", u"STOP"}, u"4", 0},
        {19, u"1234", BCOPT_RAW, {u"START", u"1", u"2", u"3", u"4", u"STOP"}, u"", 0},
        {19, u"1234", BCOPT_RAW | BCOPT_MSI_NO_STOP, {u"START", u"1", u"2", u"3", u"4"}, u"", 0},
        {19, u"<asc=49>23", BCOPT_RAW, {u"START", u"1", u"2", u"3", u"STOP"}, u"", 0},
        /* Code 39: 10 + 11 + 12 = 33, "X". */
        {6, u"ABC", kCheck, {u"*", u"A", u"B", u"C", u"X", u"*"}, u"X", 33},
        {6, u"*ABC*", 0, {u"*", u"A", u"B", u"C", u"*"}, u"", 0},
        {6, u"a", kFull, {u"*", u"+", u"A", u"*"}, u"", 0},
        {6, u"-.", kFull, {u"*", u"-", u".", u"*"}, u"", 0},
        /* Code 93: C over A B C with weights 3 2 1 is 64 mod 47 = 17 "H"; K is 114 mod 47 = 20 "K". */
        {10, u"ABC", kCheck, {u"[]", u"A", u"B", u"C", u"H", u"K", u"[]", u"zz"}, u"HK", 17},
        {10, u"ABC", 0, {u"[]", u"A", u"B", u"C", u"[]", u"zz"}, u"", 0},
        {10, u"a$", kFull, {u"[]", u"(+", u"A", u"(/", u"D", u"[]", u"zz"}, u"", 0},
        /* Code 11: 3x1 + 2x2 + 1x3 = 10, "-"; ten characters one check, eleven two. */
        {14, u"123", 0, {u"START", u"1", u"2", u"3", u"-", u"START"}, u"-", 10},
        {14, u"1234567890", 0,
         {u"START", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"0", u"1", u"START"}, u"1", 1},
        {14, u"12345678901", 0,
         {u"START", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"0", u"1", u"4", u"-", u"START"}, u"4-", 10},
        /* Interleaved 2 of 5: 0-1, 2-3; with the check (3x3 + 2 + 1x3 = 14 -> 6) 1-2, 3-6. */
        {15, u"123", 0, {u"START", u"01", u"23", u"STOP"}, u"", 0},
        {15, u"123", kCheck, {u"START", u"12", u"36", u"STOP"}, u"6", 6},
        {15, u"", 0, {u"START", u"STOP"}, u"", 0},
    };
    for (const Row &r : rows) {
        // The type is part of the trace because the same text, such as "ABC", is encoded under
        // more than one type.
        SCOPED_TRACE(Utf8(r.pszText) + " type " + std::to_string(r.nType));
        CXBarcodeObject o(0);
        // Being too small is the expected outcome here; another code would mean that the text or
        // the type was refused first. The assertion ends the whole test, so later rows don't run
        // after a failure.
        ASSERT_EQ(o.Init(r.nType, r.pszText, nullptr, r.dwOptions, 0, 0), BC_TOO_SMALL)
            << "an empty rectangle cannot hold the symbol";
        EXPECT_EQ(Names(&o), r.names);
        EXPECT_EQ(std::u16string(o.GetCheckText()), r.pszCheck);
        EXPECT_EQ(o.GetLastCheckValue(), r.nCheckValue);
    }
}

TEST_F(EncodingTest, Code39RowZeroIsPublishedPattern)
{
    CXBarcodeObject o(0);
    // The result is left unchecked, since without a rectangle the layout is refused although the
    // sequence has been built.
    o.Init(6, u"0", nullptr, 0, 0, 0);
    auto *pLinear = dynamic_cast<CXLinearSymbology *>(o.GetSymbology());
    ASSERT_NE(pLinear, nullptr);
    std::string row;
    // Entry 0 is the "*" start, so entry 1 is the digit. Each run is spelled out module by module,
    // "n" for a bar and "b" for a space: a wide element shows as three equal letters, and the last
    // "b" is the gap before the next character.
    for (const STRun &run : pLinear->Sequence()[1].runs)
        row.append(size_t(run.nCount), run.nKind == RUN_BAR ? 'n' : 'b');
    EXPECT_EQ(row, "nbnbbbnnnbnnnbnb");
}

TEST_F(EncodingTest, RefusalsNameTheCharacter)
{
    struct Row {
        int nType;
        const char16_t *pszText;
        // The options can decide the outcome: "*ABC*" is accepted under type 6 without options but
        // refused once the check is asked for.
        DWORD dwOptions;
        int nCode;
        // For an unknown type the number in the message is one less than the type passed: 8 is
        // reported as 7, and 23 as 22.
        std::u16string error;
    } rows[] = {
        /* A stop character inside the data would end the symbol early: refused. */
        {6, u"A*B", 0, 2, Named(28262, u"*")},
        {6, u"*ABC*", kCheck, 2, Named(28262, u"*")},
        {17, u"1B2", 0, 2, Named(28262, u"B")},
        /* A small a gets an A in front, and then has no pattern. */
        {17, u"a1", 0, 2, Named(28262, u"a")},
        {6, u"abc", 0, 2, Named(28262, u"a")},
        {6, u"\u00e9", kFull, 2, Named(28262, u"\u00e9")},
        {10, u"\u00e9", kFull, 2, Named(28262, u"\u00e9")},
        {15, u"12A", 0, 2, Named(28262, u"A")},
        {19, u"12A", 0, 2, Named(28262, u"A")},
        {14, u"1.2", 0, 2, Named(28262, u".")},
        {6, u"A\x01", 0, 2, Named(28262, u"0x1")},
        /* Tokens reach MSI only through the raw bit. */
        {19, u"<fnc1>", BCOPT_RAW, 2, Named(28262, u"0xFFFFFFFB")},
        {19, u"<300>", BCOPT_RAW, 2, Named(28262, u"0x12C")},
        {19, u"<12>", BCOPT_RAW, 2, Named(28262, u"0xC")},
        {8, u"123", 0, 1, Named(28261, u"7", Named(28160))},
        {23, u"123", 0, 1, Named(28261, u"22", Named(28160))},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(Utf8(r.pszText) + " type " + std::to_string(r.nType));
        CXBarcodeObject o(0);
        // A real rectangle, unlike the encoding test's null one, so that a refusal comes from the
        // text or type and not from a missing area.
        const RECT rect = {0, 0, 1000, 100};
        EXPECT_EQ(o.Init(r.nType, r.pszText, &rect, r.dwOptions, 0, 0), r.nCode);
        EXPECT_EQ(std::u16string(o.GetLastErrorText()), r.error);
    }
}

TEST_F(EncodingTest, MasksRatiosAndTextHeights)
{
    struct Row {
        int nType;
        DWORD dwMask;
        double dRatio;
        bool bCharacterHeight;
    } rows[] = {
        {6, 0x7FD88000, 3.0, false}, {10, 0x7FD80000, 0.0, false}, {14, 0x3FD80000, 0.0, true},
        {15, 0x3FD88000, 2.0, true}, {17, 0x3FD80000, 0.0, false}, {19, 0x1FD91000, 0.0, true},
        {1, 0x0FF82000, 0.0, true},  {2, 0x0FF82000, 0.0, true},  {3, 0x0FF82000, 0.0, true},
        {4, 0x0FF82000, 0.0, true},  {5, 0x1FDF0400, 0.0, false}, {20, 0x1FDF0500, 0.0, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.nType);
        CXBarcodeObject o(0);
        EXPECT_EQ(o.GetTypeOptionsMask(r.nType), r.dwMask);
        // Starts at a value no row expects, so a ratio of 0.0 has to be written by the call and
        // can't be a leftover.
        double d = -1;
        EXPECT_EQ(o.GetTypeDefaultRatio(&d, r.nType), 0);
        EXPECT_EQ(d, r.dRatio);
        // No Init has run on this object: the type queries above must already have selected the
        // symbology, so they have to come first.
        EXPECT_EQ(o.GetSymbology()->UsesCharacterHeight() != 0, r.bCharacterHeight);
    }
    CXBarcodeObject o(0);
    // The error code comes back through the same return value as a mask, so a caller has to
    // compare against it before testing bits.
    EXPECT_EQ(o.GetTypeOptionsMask(9), DWORD(BC_UNKNOWN_TYPE));
}

TEST_F(EncodingTest, TokensParseAsWritten)
{
    struct Row {
        const char16_t *pszText;
        int nCode;
        // Kind 0 is a character, kind 1 a named function with a negative value, and kind 2 a bare
        // number from 0 to 255. An "asc=" token gives kind 0, just like a typed character.
        std::vector<STInputItem> items;
        // Only characters typed as such are printed: "<asc=65>" yields the item "A" but no printed
        // text, whereas "<<" prints one "<".
        std::u16string printed;
        // A number that is read but out of range is quoted in hexadecimal (256 as 0x100), while
        // one too long to be read is quoted as written. Names are case-sensitive: "asc=65" passes
        // and "ASC=65" doesn't.
        std::u16string error;
    } rows[] = {
        {u"A<<B", 0, {{0, 'A'}, {0, '<'}, {0, 'B'}}, u"A<B", u""},
        {u"<asc=65>", 0, {{0, 'A'}}, u"", u""},
        {u"<fnc1>", 0, {{1, -5}}, u"", u""},
        {u"<NUL>", 0, {{0, 0}}, u"", u""},
        {u"<start c>", 0, {{1, -15}}, u"", u""},
        {u"<255>", 0, {{2, 255}}, u"", u""},
        {u"<ASC=65>", 2, {}, u"", Named(28262, u"ASC=65")},
        {u"<asc=256>", 2, {}, u"", Named(28262, u"asc=256")},
        {u"<asc=1234>", 2, {}, u"", Named(28262, u"asc=1234")},
        {u"<asc=>", 2, {}, u"", Named(28262, u"asc=")},
        {u"<256>", 2, {}, u"", Named(28262, u"0x100")},
        {u"<99999999999>", 2, {}, u"", Named(28262, u"99999999999")},
        {u"<FNC1", 2, {}, u"", Named(28262, u"FNC1")},
        {u"<>", 2, {}, u"", Named(28262, u"")},
        {u"<BOGUS>", 2, {}, u"", Named(28262, u"BOGUS")},
    };
    CXBarcodeObject owner(0);
    for (const Row &r : rows) {
        SCOPED_TRACE(Utf8(r.pszText));
        CXMsiSymbology s(&owner);
        // Must precede the parsing, because these options decide whether "<" opens a token.
        s.ApplyOptions(BCOPT_TOKENS);
        EXPECT_EQ(s.ParseInputText(r.pszText), r.nCode);
        if (r.nCode == 0) {
            // An assertion, since the loop below indexes both lists by the expected size.
            ASSERT_EQ(s.Items().size(), r.items.size());
            for (size_t i = 0; i < r.items.size(); ++i) {
                EXPECT_EQ(s.Items()[i].nKind, r.items[i].nKind);
                EXPECT_EQ(s.Items()[i].nValue, r.items[i].nValue);
            }
            EXPECT_EQ(s.PrintedText(), r.printed);
        } else {
            // The error is read from the owner, not from the symbology that parsed the text. The
            // owner is shared by the rows, so its text is only looked at after a parse that
            // failed.
            EXPECT_EQ(std::u16string(owner.GetLastErrorText()), r.error);
        }
    }
    /* A token of 255 characters is read; one more is refused whole, never cut. */
    CXMsiSymbology s(&owner);
    s.ApplyOptions(BCOPT_TOKENS);
    EXPECT_EQ(s.ParseInputText((u"<" + std::u16string(255, u'9') + u">").c_str()), 2);
    EXPECT_EQ(std::u16string(owner.GetLastErrorText()), Named(28262, std::u16string(255, u'9')));
    // Here the message quotes just the first 255 of the 256 characters, although the token as a
    // whole is refused.
    EXPECT_EQ(s.ParseInputText((u"<" + std::u16string(256, u'A') + u">").c_str()), 2);
    EXPECT_EQ(std::u16string(owner.GetLastErrorText()), Named(28262, std::u16string(255, u'A')));
    /* Without the token options "<" is a character like any other. */
    CXMsiSymbology plain(&owner);
    plain.ApplyOptions(0);
    EXPECT_EQ(plain.ParseInputText(u"<5>"), 0);
    // The three items are "<", "5" and ">"; read as a token, the same text would give a single
    // item.
    EXPECT_EQ(plain.Items().size(), 3u);
}
