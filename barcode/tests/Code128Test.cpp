/*
 * Code 128 and GS1-128: the code sets the encoder chooses (named in the set each character is
 * read in, as a reader names them), the check character, manual code sets, the refusals and
 * GS1-128's printed text.  Module rows against zint are in ZintOracleTest.cpp, decoders in
 * PictureOracleTest.cpp.
 */
#include "BarcodeTestSupport.h"

#include "linear/Code128.h"

#include <algorithm>

namespace {

/* The sequence named as a reader would name it: each pattern in the set chosen so far. */
std::vector<std::u16string> SetNames(CXBarcodeObject *p)
{
    std::vector<std::u16string> names;
    auto *pSym = dynamic_cast<CXCode128Symbology *>(p->GetSymbology());
    if (!pSym)
        return names;
    /* A reader that has read nothing yet: no code set chosen. */
    CXBarcodeObject owner(0);
    CXCode128Symbology reader(&owner);
    CXCode128Symbology *pReader = &reader;
    for (const STPatternEntry &e : pSym->Sequence()) {
        std::u16string pattern;
        for (const STRun &run : e.runs)
            pattern.append(size_t(run.nCount), run.nKind == RUN_BAR ? u'n' : u'b');
        const WCHAR *pszName = pReader->NameFromPattern(pattern);
        names.push_back(pszName ? pszName : u"?");
    }
    return names;
}

using Code128Test = BarcodeFixture;

} // namespace

TEST_F(Code128Test, CodeSetsChecksAndCheckValues)
{
    struct Row {
        int nType;
        const char16_t *pszText;
        DWORD dwOptions;
        std::vector<std::u16string> names;
        std::u16string check;
        int nCheckValue;
    } rows[] = {
        /* 105 + 12 + 2x34 + 3x56 = 353, mod 103 = 44, "L" in set A. */
        {5, u"123456", 0, {u"START C", u"12", u"34", u"56", u"44", u"STOP"}, u"L", 44},
        /* 104 + 40 + 2x73 = 290 -> 84: a control character in set A, "t" in set B. */
        {5, u"Hi", 0, {u"START B", u"H", u"i", u"t", u"STOP"}, u"\x14", 84},
        /* A run of two digits does not leave set A. */
        {5, u"AB12", 0, {u"START A", u"A", u"B", u"1", u"2", u"2", u"STOP"}, u"2", 18},
        /* The check 101 (set A's FNC4) is read as CODE A in set C. */
        {5, u"AB1234", 0, {u"START A", u"A", u"B", u"CODE C", u"12", u"34", u"CODE A", u"STOP"}, u"FNC4", 101},
        {5, u"Ab", 0, {u"START B", u"A", u"b", u"_", u"STOP"}, u"_", 63},
        {5, u"abc123456", 0, {u"START B", u"a", u"b", u"c", u"CODE C", u"12", u"34", u"56", u"09", u"STOP"}, u")", 9},
        /* An odd digit after pairs leaves set C for a set that holds it. */
        {5, u"12345", 0, {u"START C", u"12", u"34", u"CODE A", u"5", u"?", u"STOP"}, u"", -1},
        /* Raw input: the caller's sets, neither check nor stop. */
        {5, u"<START B>AB", BCOPT_RAW, {u"START B", u"A", u"B"}, u"", 0},
        {5, u"<START A>A<CODE B>b", BCOPT_CODE_SETS, {u"START A", u"A", u"CODE B", u"b", u"?", u"STOP"}, u"", -1},
        /* The NUL token reaches set A's row 64. */
        {5, u"A<NUL>", BCOPT_TOKENS, {u"START A", u"A", u"NUL", u"?", u"STOP"}, u"", -1},
        /* Silent parentheses are not encoded. */
        {5, u"(01)12345678901231", BCOPT_SILENT,
         {u"START C", u"01", u"12", u"34", u"56", u"78", u"90", u"12", u"31", u"?", u"STOP"}, u"", -1},
        {20, u"(01)12345678901231(10)ABC", BCOPT_SILENT | BCOPT_GS1_TEXT,
         {u"START C", u"FNC1", u"01", u"12", u"34", u"56", u"78", u"90", u"12", u"31", u"10", u"CODE A", u"A", u"B",
          u"C", u"?", u"STOP"}, u"", -1},
        {20, u"(10)ABC<FNC1>(01)12345678901231", BCOPT_TOKENS | BCOPT_SILENT | BCOPT_GS1_TEXT,
         {u"START C", u"FNC1", u"10", u"CODE A", u"A", u"B", u"C", u"FNC1", u"CODE C", u"01", u"12", u"34", u"56",
          u"78", u"90", u"12", u"31", u"?", u"STOP"}, u"", -1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(Utf8(r.pszText) + " type " + std::to_string(r.nType));
        CXBarcodeObject o(0);
        ASSERT_EQ(o.Init(r.nType, r.pszText, nullptr, r.dwOptions, 0, 0), BC_TOO_SMALL)
            << Utf8(o.GetLastErrorText());
        std::vector<std::u16string> names = SetNames(&o);
        /* "?" in the expectation: the check character, whatever its name. */
        for (size_t i = 0; i < names.size() && i < r.names.size(); ++i)
            if (r.names[i] == u"?")
                names[i] = u"?";
        EXPECT_EQ(names, r.names);
        if (r.nCheckValue >= 0) {
            EXPECT_EQ(std::u16string(o.GetCheckText()), r.check);
            EXPECT_EQ(o.GetLastCheckValue(), r.nCheckValue);
        }
    }
}

TEST_F(Code128Test, MasksAndRefusals)
{
    CXBarcodeObject o(0);
    EXPECT_EQ(o.GetTypeOptionsMask(5), 0x1FDF0400u);
    EXPECT_EQ(o.GetTypeOptionsMask(20), 0x1FDF0500u);
    for (int nType : {5, 20}) {
        double d = -1.0;
        EXPECT_EQ(o.GetTypeDefaultRatio(&d, nType), 0);
        EXPECT_EQ(d, 0.0);
    }
    struct Row {
        int nType;
        const char16_t *pszText;
        DWORD dwOptions;
        int nCode;
        std::u16string error;
    } rows[] = {
        {5, u"<START C>123", BCOPT_CODE_SETS, BC_BAD_CHARACTER, Named(25000, u"3", u"CODE C")},
        {5, u"<START C>12A4", BCOPT_CODE_SETS, BC_BAD_CHARACTER, Named(25000, u"A", u"CODE C")},
        {5, u"\u00E9", 0, BC_BAD_CHARACTER, Named(28262, u"\u00E9")},
        {5, u"AB\u00E9", 0, BC_BAD_CHARACTER, Named(28262, u"\u00E9")},
        /* In set A by the caller's choice, a small letter has no row. */
        {5, u"<START A>a", BCOPT_CODE_SETS, BC_BAD_CHARACTER, Named(28262, u"a")},
        {5, u"<107>", BCOPT_TOKENS, BC_BAD_CHARACTER, Named(28262, u"0x6B")},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(Utf8(r.pszText));
        CXBarcodeObject b(0);
        EXPECT_EQ(b.Init(r.nType, r.pszText, nullptr, r.dwOptions, 0, 0), r.nCode);
        EXPECT_EQ(std::u16string(b.GetLastErrorText()), r.error);
    }
}

TEST_F(Code128Test, Gs1PrintedText)
{
    struct Row {
        const char16_t *pszText;
        DWORD dwOptions;
        std::u16string printed;
    } rows[] = {
        {u"(01)12345678901231(10)ABC", BCOPT_SILENT | BCOPT_GS1_TEXT, u"(01)12345678901231(10)ABC"},
        /* Built from the data: the parentheses of the input play no part. */
        {u"0112345678901231", BCOPT_GS1_TEXT, u"(01)12345678901231"},
        /* A variable field ends at FNC1, which the next identifier does not see. */
        {u"(10)ABC<FNC1>(01)12345678901231", BCOPT_TOKENS | BCOPT_SILENT | BCOPT_GS1_TEXT,
         u"(10)ABC(01)12345678901231"},
        /* The decimal-point digit belongs to the identifier. */
        {u"3103000123", BCOPT_GS1_TEXT, u"(3103)000123"},
        {u"2351234", BCOPT_GS1_TEXT, u"(235)1234"},
        /* Without bit 8 the base's printed text, silent parentheses kept. */
        {u"(01)12345678901231", BCOPT_SILENT, u"(01)12345678901231"},
        {u"10AB<FNC1>0112345678901231", BCOPT_TOKENS, u"10AB0112345678901231"},
        /* A building that fails prints the raw input. */
        {u"X12", BCOPT_GS1_TEXT, u"X12"},
        {u"A<FNC1>B", BCOPT_TOKENS | BCOPT_GS1_TEXT, u"A<FNC1>B"},
        {u"(1234)5", BCOPT_SILENT | BCOPT_GS1_TEXT, u"(1234)5"},
        {u"(10)AB<FNC1>X", BCOPT_TOKENS | BCOPT_SILENT | BCOPT_GS1_TEXT, u"(10)AB<FNC1>X"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(Utf8(r.pszText));
        BITMAPINFO bmi = {};
        bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 900, -100, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void *pv = nullptr;
        HBITMAP hbm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &pv, nullptr, 0);
        HDC hdc = CreateCompatibleDC(nullptr);
        SelectObject(hdc, hbm);
        CXBarcodeObject o(0);
        const RECT rect = {0, 0, 900, 100};
        ASSERT_EQ(o.Init(20, r.pszText, &rect, r.dwOptions | BCOPT_TEXT, 0, 0), 0) << Utf8(o.GetLastErrorText());
        Vm().ClearLogs();
        ASSERT_EQ(o.Paint(hdc, 0.0f), 0);
        std::u16string drawn = u"(nothing)";
        for (const STVmPaintCall &c : PaintLog())
            if (c.nObject == VMPAINT_SURFACE && c.nSlot == 19)
                drawn = c.szText;
        EXPECT_EQ(drawn, r.printed);
        DeleteDC(hdc);
        DeleteObject(hbm);
    }
}
