/*
 * The EAN/UPC family: check digits, UPC-E's zero suppression and parities, the refusals, the
 * symbol's size in modules and its module size, and the painting (digit fonts, the digits'
 * places in the four turns, bar heights).  Module rows against zint are in ZintOracleTest.cpp,
 * decoders in PictureOracleTest.cpp.
 */
#include "BarcodeTestSupport.h"

#include "linear/EanUpc.h"

#include <algorithm>
#include <climits>

namespace {

/* Each digit entry's parity: "o" for an odd number of bar modules (set A), "e" for even. */
std::string Parities(CXBarcodeObject *p, DWORD dwTag)
{
    std::string out;
    auto *pSym = dynamic_cast<CXLinearSymbology *>(p->GetSymbology());
    for (const STPatternEntry &e : pSym->Sequence()) {
        if (e.dwTag != dwTag || e.name.size() != 1)
            continue;
        int nBars = 0;
        for (const STRun &run : e.runs)
            nBars += run.nKind == RUN_BAR ? run.nCount : 0;
        out += nBars % 2 ? 'o' : 'e';
    }
    return out;
}

std::u16string Digits(CXBarcodeObject *p, DWORD dwTag)
{
    std::u16string out;
    auto *pSym = dynamic_cast<CXLinearSymbology *>(p->GetSymbology());
    for (const STPatternEntry &e : pSym->Sequence())
        if (e.dwTag == dwTag && e.name.size() == 1)
            out += e.name;
    return out;
}

using EanUpcTest = BarcodeFixture;

} // namespace

TEST_F(EanUpcTest, CheckDigitsAndParities)
{
    struct Row {
        int nType;
        const char16_t *pszText;
        std::u16string check;
        std::u16string data;  /* the data digits drawn as bars */
        std::string parities; /* of the data digits */
    } rows[] = {
        /* 3 x (0+6+8+3+3+3) + (4+0+3+1+3+9) = 89: check 1; leading 4 gives ABAABB. */
        {3, u"400638133393", u"1", u"00638133393", "oeooeeooooo"},
        /* 3 x (0+2+4+6+8+0) + (1+3+5+7+9) = 85: check 5. */
        {1, u"01234567890", u"5", u"1234567890", "oooooooooo"},
        {4, u"1234567", u"0", u"1234567", "ooooooo"},
        /* UPC-A 0 12000 00345 suppresses to 123450; its check 5 picks eooeeo. */
        {2, u"01200000345", u"5", u"123450", "eooeeo"},
        /* Number system 1 takes the other parities. */
        {2, u"11200000345", u"2", u"123450", "ooeeoe"},
        {2, u"01234500006", u"5", u"123456", "eooeeo"},
        {2, u"01230000045", u"1", u"123453", "eeoeoo"},
        {2, u"01234000005", u"3", u"123454", "eeoooe"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(Utf8(r.pszText));
        CXBarcodeObject o(0);
        ASSERT_EQ(o.Init(r.nType, r.pszText, nullptr, 0, 0, 0), BC_TOO_SMALL) << Utf8(o.GetLastErrorText());
        EXPECT_EQ(std::u16string(o.GetCheckText()), r.check);
        EXPECT_EQ(o.GetLastCheckValue(), r.check[0] - u'0');
        EXPECT_EQ(Digits(&o, TAG_DATA_DIGIT), r.data);
        /* Right-hand digits (set C) have even bars like set B: only the left half shows parity. */
        const std::string parities = Parities(&o, TAG_DATA_DIGIT);
        const size_t nLeft = r.nType == 3 ? 6 : r.nType == 2 ? 6 : r.nType == 1 ? 5 : 4;
        EXPECT_EQ(parities.substr(0, nLeft), r.parities.substr(0, nLeft));
    }
}

TEST_F(EanUpcTest, Refusals)
{
    struct Row {
        int nType;
        const char16_t *pszText;
        int nCode;
        std::u16string error;
    } rows[] = {
        {3, u"40063813339", BC_WRONG_LENGTH, Named(28266, u"12", u"11")},
        {3, u"4006381333931", BC_WRONG_ADDON, Named(25041, u"12", u"13")},
        {3, u"400638133393+1", BC_WRONG_LENGTH, Named(25041, u"12", u"14")},
        {3, u"400638133393+1A", BC_WRONG_LENGTH, Named(25041, u"12", u"15")},
        {3, u"400638133393+123", BC_WRONG_ADDON, Named(25041, u"12", u"16")},
        {3, u"400638133393-12", BC_WRONG_LENGTH, Named(25041, u"12", u"15")},
        {3, u"X00638133393", BC_BAD_CHARACTER, Named(28262, u"X")},
        {1, u"0123456789A", BC_BAD_CHARACTER, Named(28262, u"A")},
        {4, u"123456", BC_WRONG_LENGTH, Named(28266, u"7", u"6")},
        {2, u"01234500010", BC_NOT_SUPPRESSIBLE, Named(28275, u"")},
        {2, u"01230000145", BC_NOT_SUPPRESSIBLE, Named(28275, u"")},
        {2, u"21200000345", BC_NUMBER_SYSTEM, Named(28265, u"2")},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(Utf8(r.pszText));
        CXBarcodeObject o(0);
        EXPECT_EQ(o.Init(r.nType, r.pszText, nullptr, 0, 0, 0), r.nCode);
        EXPECT_EQ(std::u16string(o.GetLastErrorText()), r.error);
    }
}

TEST_F(EanUpcTest, MasksSizesAndModuleSizes)
{
    CXBarcodeObject probe(0);
    for (int nType = 1; nType <= 4; ++nType) {
        EXPECT_EQ(probe.GetTypeOptionsMask(nType), 0x0FF82000u);
        double d = -1.0;
        EXPECT_EQ(probe.GetTypeDefaultRatio(&d, nType), 0);
        EXPECT_EQ(d, 0.0);
    }
    struct Row {
        int nType;
        const char16_t *pszMain;
        int anWidth[3];     /* no add-on, two digits, five digits */
        int anWidthBare[3]; /* the same with bit 13 */
    } rows[] = {
        {3, u"400638133393", {113, 133, 160}, {95, 124, 151}},
        {1, u"01234567890", {113, 133, 160}, {95, 124, 151}},
        {2, u"01200000345", {69, 89, 116}, {51, 80, 107}},
        {4, u"1234567", {67, 96, 123}, {67, 96, 123}},
    };
    const char16_t *apszAddon[3] = {u"", u"+12", u"+12345"};
    for (const Row &r : rows) {
        for (int k = 0; k < 3; ++k) {
            for (DWORD dwBits : {DWORD(0), DWORD(BCOPT_NO_QUIET_ZONE)}) {
                for (bool bVertical : {false, true}) {
                    SCOPED_TRACE(Utf8(std::u16string(r.pszMain) + apszAddon[k]) + (dwBits ? " bare" : "") +
                                 (bVertical ? " vertical" : ""));
                    CXBarcodeObject o(0);
                    const std::u16string text = std::u16string(r.pszMain) + apszAddon[k];
                    o.Init(r.nType, text.c_str(), nullptr, dwBits | (bVertical ? DWORD(BCOPT_VERTICAL) : DWORD(0)), 0, 0);
                    int w = 0, h = 0;
                    ASSERT_EQ(o.GetSizeInModules(&w, &h), 0);
                    const int nW = dwBits ? r.anWidthBare[k] : r.anWidth[k];
                    EXPECT_EQ(std::make_pair(w, h), bVertical ? std::make_pair(78, nW) : std::make_pair(nW, 78));
                }
            }
        }
    }
    /* 300 x 50: 50 / 78 is no module; with bit 21 the general rule and the whole height. */
    struct Layout {
        RECT rect;
        DWORD dwOptions;
        int nRowWidth;
        int nCode;
        int nModule;
        RECT symbol;
    } layouts[] = {
        {{0, 0, 300, 50}, 0, 0, BC_TOO_SMALL, 0, {}},
        {{0, 0, 300, 50}, BCOPT_FREE_HEIGHT | BCOPT_LEFT | BCOPT_TOP, 0, 0, 2, {0, 0, 226, 50}},
        /* 400 / 113 = 3, and 234 pixels across fit 78 modules of 3. */
        {{0, 0, 400, 300}, BCOPT_LEFT | BCOPT_TOP, 0, 0, 3, {0, 0, 339, 234}},
        /* The height decides: 156 / 78 = 2. */
        {{0, 0, 400, 156}, BCOPT_LEFT | BCOPT_TOP, 0, 0, 2, {0, 0, 226, 156}},
        /* A given module must fit both ways. */
        {{0, 0, 339, 234}, BCOPT_LEFT | BCOPT_TOP, 3, 0, 3, {0, 0, 339, 234}},
        {{0, 0, 339, 233}, BCOPT_LEFT | BCOPT_TOP, 3, BC_TOO_SMALL, 0, {}},
        {{0, 0, 338, 234}, BCOPT_LEFT | BCOPT_TOP, 3, BC_TOO_SMALL, 0, {}},
        /* A module whose symbol would not fit an int is refused, never wrapped. */
        {{0, 0, 339, 234}, BCOPT_LEFT | BCOPT_TOP, INT_MAX, BC_TOO_SMALL, 0, {}},
    };
    for (const Layout &l : layouts) {
        SCOPED_TRACE(std::to_string(l.rect.right - l.rect.left) + "x" + std::to_string(l.rect.bottom - l.rect.top));
        CXBarcodeObject o(0);
        int nCode = o.Init(3, u"400638133393", &l.rect, l.dwOptions, 0, 0);
        if (l.nRowWidth)
            nCode = o.SetRowWidth(l.nRowWidth);
        EXPECT_EQ(nCode, l.nCode);
        if (l.nCode) {
            EXPECT_EQ(std::u16string(o.GetLastErrorText()), Named(28269, u""));
            continue;
        }
        EXPECT_EQ(o.GetSymbology()->ModuleSize(), l.nModule);
        const RECT &s = o.GetSymbology()->SymbolRect();
        EXPECT_EQ(std::vector<LONG>({s.left, s.top, s.right, s.bottom}),
                  std::vector<LONG>({l.symbol.left, l.symbol.top, l.symbol.right, l.symbol.bottom}));
    }
}

namespace {

std::vector<STVmPaintCall> Calls(const std::vector<STVmPaintCall> &all, int nObject, int nSlot)
{
    std::vector<STVmPaintCall> out;
    for (const STVmPaintCall &c : all)
        if (c.nObject == nObject && c.nSlot == nSlot)
            out.push_back(c);
    return out;
}

} // namespace

/* Module 3 in a rectangle the symbol fills exactly: 234 pixels across. */
TEST_F(EanUpcTest, PrintedDigitsFontsPlacesAndBarHeights)
{
    struct Turn {
        DWORD dwBits;
        LONG w, h;
        /* The EAN-13 leading digit (x = 27, bottom edge) and the first data digit (x = 36). */
        POINT leading, first;
    } turns[] = {
        {0, 339, 234, {27, 234}, {36, 234}},
        {BCOPT_FLIPPED, 339, 234, {339 - 27, 0}, {339 - 36, 0}},
        {BCOPT_VERTICAL, 234, 339, {234, 339 - 27}, {234, 339 - 36}},
        {BCOPT_VERTICAL | BCOPT_FLIPPED, 234, 339, {0, 27}, {0, 36}},
    };
    for (const Turn &t : turns) {
        SCOPED_TRACE("turn bits " + std::to_string(t.dwBits));
        Canvas canvas(t.w, t.h);
        CXBarcodeObject o(0);
        const RECT rect = {0, 0, t.w, t.h};
        ASSERT_EQ(o.Init(3, u"400638133393", &rect, t.dwBits | BCOPT_LEFT | BCOPT_TOP, 0, 0), 0);
        ASSERT_EQ(o.SetRowWidth(3), 0);
        Vm().ClearLogs();
        ASSERT_EQ(o.Paint(canvas.hdc, 0.0f), 0);
        const std::vector<STVmPaintCall> all = PaintLog();
        /* The digits' font asked at -(234 / 6.92) = -33, then shrunk until "0" spans no more
         * than 7 modules; the smaller one at -(234 / 8.87) = -26, unfitted. */
        const std::vector<STVmPaintCall> fonts = Calls(all, VMPAINT_FONT, 2);
        ASSERT_GE(fonts.size(), 2u);
        EXPECT_EQ(fonts.front().a[0], -33);
        EXPECT_EQ(fonts.back().a[0], -26);
        const std::vector<STVmPaintCall> measures = Calls(all, VMPAINT_SURFACE, 24);
        ASSERT_FALSE(measures.empty());
        EXPECT_LE(measures.back().a[0], 21);
        for (size_t i = 0; i + 1 < measures.size(); ++i)
            EXPECT_GT(measures[i].a[0], 21);
        const std::vector<STVmPaintCall> texts = Calls(all, VMPAINT_SURFACE, 19);
        ASSERT_EQ(texts.size(), 13u);
        /* Leading digit right and bottom aligned, data digits left and bottom. */
        EXPECT_EQ(std::u16string(texts[0].szText), u"4");
        EXPECT_EQ(std::vector<INT_PTR>({texts[0].a[0], texts[0].a[1], texts[0].a[3], texts[0].a[4]}),
                  std::vector<INT_PTR>({t.leading.x, t.leading.y, 2, 2}));
        EXPECT_EQ(std::u16string(texts[1].szText), u"0");
        EXPECT_EQ(std::vector<INT_PTR>({texts[1].a[0], texts[1].a[1], texts[1].a[3], texts[1].a[4]}),
                  std::vector<INT_PTR>({t.first.x, t.first.y, 2, 0}));
        EXPECT_EQ(std::u16string(texts[12].szText), u"1");
        /* Bars: guards 234 x 100/107 = 218 long, data bars 234 x 100/117 = 200. */
        std::vector<INT_PTR> lengths;
        for (const STVmPaintCall &c : Calls(all, VMPAINT_SURFACE, 6))
            lengths.push_back(t.dwBits & BCOPT_VERTICAL ? c.a[2] : c.a[3]);
        lengths.erase(lengths.begin()); /* the background */
        std::sort(lengths.begin(), lengths.end());
        lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
        EXPECT_EQ(lengths, std::vector<INT_PTR>({200, 218}));
    }
}

TEST_F(EanUpcTest, UpcDigitsAddOnsBareSymbolsAndFontFailure)
{
    struct Text {
        std::u16string text;
        INT_PTR x, y, nVAlign, nHAlign;
    };
    struct Row {
        int nType;
        const char16_t *pszText;
        LONG w;
        std::vector<Text> expected; /* the texts checked, by their place in the log */
        std::vector<size_t> at;
    } rows[] = {
        /* UPC-A: number system at the base point (234 - 26), its first data digit after 9 + 3 + 7
         * modules, the check digit at (94 + 19) modules. */
        {1, u"01234567890", 339, {{u"0", 0, 208, 0, 0}, {u"1", 57, 234, 2, 0}, {u"5", 339, 234, 2, 2}}, {0, 1, 11}},
        /* UPC-E: number system first, the kept check digit right and bottom at 69 modules. */
        {2, u"01200000345", 207, {{u"0", 0, 208, 0, 0}, {u"1", 36, 234, 2, 0}, {u"5", 207, 234, 2, 2}}, {0, 1, 7}},
        /* EAN-13's add-on digits on the top edge, left and top aligned, after 9 + 95 + 9 + 4. */
        {3, u"400638133393+12", 399, {{u"1", 351, 0, 0, 0}, {u"2", 351 + 27, 0, 0, 0}}, {13, 14}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(Utf8(r.pszText));
        Canvas canvas(r.w, 234);
        CXBarcodeObject o(0);
        const RECT rect = {0, 0, r.w, 234};
        ASSERT_EQ(o.Init(r.nType, r.pszText, &rect, BCOPT_LEFT | BCOPT_TOP, 0, 0), 0);
        ASSERT_EQ(o.SetRowWidth(3), 0);
        Vm().ClearLogs();
        ASSERT_EQ(o.Paint(canvas.hdc, 0.0f), 0);
        const std::vector<STVmPaintCall> texts = Calls(PaintLog(), VMPAINT_SURFACE, 19);
        for (size_t i = 0; i < r.at.size(); ++i) {
            ASSERT_LT(r.at[i], texts.size());
            const STVmPaintCall &c = texts[r.at[i]];
            const Text &e = r.expected[i];
            EXPECT_EQ(std::u16string(c.szText), e.text);
            EXPECT_EQ(std::vector<INT_PTR>({c.a[0], c.a[1], c.a[3], c.a[4]}),
                      std::vector<INT_PTR>({e.x, e.y, e.nVAlign, e.nHAlign}))
                << "text " << r.at[i];
        }
        /* The add-on's bars start 25/173 down. */
        if (r.nType == 3) {
            bool bLowered = false;
            for (const STVmPaintCall &c : Calls(PaintLog(), VMPAINT_SURFACE, 6))
                bLowered = bLowered || c.a[1] == 33;
            EXPECT_TRUE(bLowered);
        }
    }

    /* Bit 13: no text at all, every bar the whole height. */
    {
        Canvas canvas(285, 234);
        CXBarcodeObject o(0);
        const RECT rect = {0, 0, 285, 234};
        ASSERT_EQ(o.Init(3, u"400638133393", &rect, BCOPT_NO_QUIET_ZONE | BCOPT_LEFT | BCOPT_TOP, 0, 0), 0);
        ASSERT_EQ(o.SetRowWidth(3), 0);
        Vm().ClearLogs();
        ASSERT_EQ(o.Paint(canvas.hdc, 0.0f), 0);
        const std::vector<STVmPaintCall> all = PaintLog();
        EXPECT_TRUE(Calls(all, VMPAINT_SURFACE, 19).empty());
        EXPECT_TRUE(Calls(all, VMPAINT_SURFACE, 26).empty());
        for (const STVmPaintCall &c : Calls(all, VMPAINT_SURFACE, 6))
            EXPECT_EQ(c.a[3], 234);
    }

    /* A font the machine refuses: error 22 with the family's message. */
    {
        Canvas canvas(339, 234);
        CXBarcodeObject o(0);
        const RECT rect = {0, 0, 339, 234};
        ASSERT_EQ(o.Init(3, u"400638133393", &rect, 0, 0, 0), 0);
        m_paint.FailFont(TRUE, 8);
        EXPECT_EQ(o.Paint(canvas.hdc, 0.0f), BC_FONT);
        m_paint.FailFont(FALSE, 0);
        EXPECT_NE(std::u16string(o.GetLastErrorText()).find(u"[25859"), std::u16string::npos)
            << Utf8(o.GetLastErrorText());
        EXPECT_TRUE(Calls(PaintLog(), VMPAINT_SURFACE, 19).empty());
    }
}
