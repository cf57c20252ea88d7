/*
 * Layout and painting through the machine's painter: module sizes and alignment, the calls the
 * painter receives (fills, the font record, the text's place) and the pixels it draws, the
 * text scale's refusals, and the four orientations as turns of one picture.
 */
#include "BarcodeTestSupport.h"

#include <algorithm>

namespace {

// Drives CXBarcodeObject through Init, its setters and Paint, then checks the outcome from three
// sides: the geometry the symbology reports, the painter calls that were logged, and the pixels
// left on a canvas. The log outlives a single object, so the tests that read it clear it right
// before Paint and then pick calls out of it by object and slot. Size errors appear already at
// Init or SetRowWidth, before anything is painted. The last test needs no log and compares whole
// canvases with one another.
constexpr COLORREF kBar = RGB(0x00, 0x00, 0x80);
// The two colours differ in red and blue, so mixing up the byte orders would show: kBack is
// 0x00E0FFFF as a COLORREF, but Pixel turns it into 0x00FFFFE0.
constexpr COLORREF kBack = RGB(0xFF, 0xFF, 0xE0);
/* Canvases start white, so that what the painter leaves untouched stands out from its colours. */
constexpr uint32_t kWhite = 0x00FFFFFFu;

/* 0x00BBGGRR as the bitmap stores it. */
uint32_t Pixel(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

// Keeps the logged order, which the tests rely on when they take element 0 as the first fill or
// the first font request.
std::vector<STVmPaintCall> Only(const std::vector<STVmPaintCall> &calls, int nObject, int nSlot)
{
    std::vector<STVmPaintCall> out;
    for (const STVmPaintCall &c : calls)
        if (c.nObject == nObject && c.nSlot == nSlot)
            out.push_back(c);
    return out;
}

using PaintingTest = BarcodeFixture;

} // namespace

TEST_F(PaintingTest, ModuleSizeAndAlignment)
{
    /* An empty width fails before any module size is computed. */
    CXBarcodeObject o(0);
    // Left and right are both 10, so the width is zero while the height is a normal 100.
    RECT rect = {10, 5, 10, 105};
    EXPECT_EQ(o.Init(19, u"1234", &rect, 0, 0, 0), 8);
    EXPECT_EQ(std::u16string(o.GetLastErrorText()), Named(28269, u""));
    EXPECT_EQ(o.GetSymbology()->ModuleSize(), 0);

    // The failed Init still leaves an encoded symbol behind: its size in modules can be asked for,
    // although the module size stayed 0.
    int w = 0, h = 0;
    EXPECT_EQ(o.GetSizeInModules(&w, &h), 0);
    EXPECT_EQ(w, 67);
    EXPECT_EQ(h, 1);

    struct Row {
        LONG nWidth;
        DWORD dwAlign;
        int nCode;
        LONG nLeft;
    } rows[] = {
        {200, 0, 8, 0},                  /* 67 x 3 = 201 does not fit 200 */
        {201, 0, 0, 10},
        {202, 0, 0, 10},                 /* centred: the odd pixel goes to the right */
        {203, 0, 0, 11},
        {205, BCOPT_RIGHT, 0, 14},
        {205, BCOPT_LEFT, 0, 10},
    };
    // The spare width is the rectangle's width less 201. Centring puts half of it, rounded down,
    // on the left: 202 leaves 1, so left stays 10; 203 leaves 2, so left is 11. Right alignment
    // puts all of it there: 205 leaves 4, so left is 14.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.nWidth);
        CXBarcodeObject obj(0);
        const RECT rc = {10, 5, 10 + r.nWidth, 105};
        ASSERT_EQ(obj.Init(19, u"1234", &rc, r.dwAlign, 0, 0), 0);
        // Init has accepted the rectangle in all rows, 200 included; it is the fixed size of 3
        // pixels that can be refused.
        EXPECT_EQ(obj.SetRowWidth(3), r.nCode);
        if (r.nCode != 0) {
            EXPECT_EQ(std::u16string(obj.GetLastErrorText()), Named(28269, u""));
            continue;
        }
        EXPECT_EQ(obj.GetSymbology()->SymbolRect().left, r.nLeft);
        EXPECT_EQ(obj.GetSymbology()->SymbolRect().right, r.nLeft + 201);
        EXPECT_EQ(obj.GetSymbology()->ModuleSize(), 3);
    }

    // Turned, the modules run down the height of 300 and the reported width and height change
    // places. With no SetRowWidth the size is the largest whole one that fits: 4 x 67 = 268 does,
    // 5 x 67 = 335 does not.
    CXBarcodeObject vertical(0);
    const RECT rcv = {0, 0, 50, 300};
    ASSERT_EQ(vertical.Init(19, u"1234", &rcv, BCOPT_VERTICAL, 0, 0), 0);
    EXPECT_EQ(vertical.GetSizeInModules(&w, &h), 0);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 67);
    EXPECT_EQ(vertical.GetSymbology()->ModuleSize(), 4);
}

TEST_F(PaintingTest, OneBackgroundFillThenOneFillPerBar)
{
    Canvas canvas(240, 120, kWhite);
    CXBarcodeObject o(0);
    // 211 - 10 = 201 is exactly 67 modules of 3 pixels, so no spare width shifts the symbol and
    // the positions below can be written as plain numbers.
    const RECT rect = {10, 5, 211, 105};
    ASSERT_EQ(o.Init(19, u"1234", &rect, 0, 0, 0), 0);
    ASSERT_EQ(o.SetRowWidth(3), 0);
    o.SetBarColour(kBar);
    o.SetBackColour(kBack);
    Vm().ClearLogs();
    ASSERT_EQ(o.Paint(canvas.hdc, 0.0f), 0);

    // A fill's arguments are x, y, width, height and colour, in that order.
    const std::vector<STVmPaintCall> fills = Only(PaintLog(), VMPAINT_SURFACE, 6);
    ASSERT_FALSE(fills.empty());
    EXPECT_EQ(std::vector<INT_PTR>(fills[0].a, fills[0].a + 5), (std::vector<INT_PTR>{10, 5, 201, 100, INT_PTR(kBack)}));
    const std::string row = ModuleRow(&o);
    // Counts the places where a run of dark modules begins, since neighbouring dark modules are
    // painted as one fill: 11011 would give 2 bars, not 4.
    size_t nBars = 0;
    for (size_t i = 0; i < row.size(); ++i)
        nBars += row[i] == '1' && (i == 0 || row[i - 1] == '0');
    EXPECT_EQ(fills.size(), nBars + 1);
    for (size_t i = 1; i < fills.size(); ++i) {
        EXPECT_EQ(fills[i].a[4], INT_PTR(kBar));
        EXPECT_EQ(fills[i].a[1], 5);
        EXPECT_EQ(fills[i].a[3], 100);
    }
    /* The pixels: the module row, three pixels a module, in the bitmap's byte order. */
    for (LONG x = 0; x < 201; ++x)
        ASSERT_EQ(canvas.At(10 + x, 50), row[size_t(x / 3)] == '1' ? Pixel(kBar) : Pixel(kBack)) << x;
    // The right edge is exclusive: 210 is the last painted column and 211 is still white, like the
    // column before the left edge and the row above the top.
    EXPECT_EQ(canvas.At(9, 50), 0xFFFFFFu);
    EXPECT_EQ(canvas.At(211, 50), 0xFFFFFFu);
    EXPECT_EQ(canvas.At(100, 4), 0xFFFFFFu);
}

TEST_F(PaintingTest, TextBandFontAndPlace)
{
    // The height's sign matters to the font mapper: positive asks for a cell height, negative for
    // a character height. Escapement is in tenths of a degree counter-clockwise, so 900 is a
    // quarter turn.
    struct Row {
        int nType;
        const char16_t *pszText;
        DWORD dwOrientation;
        LONG nHeight, nEscapement;
    } rows[] = {
        {17, u"123", 0, 14, 0},
        {19, u"1234", 0, -14, 0},
        {14, u"123", 0, -14, 0},
        {15, u"1234", 0, -14, 0},
        {6, u"AB", BCOPT_VERTICAL, 14, 900},
        {6, u"AB", BCOPT_FLIPPED, 14, 1800},
        {6, u"AB", BCOPT_VERTICAL | BCOPT_FLIPPED, 14, 2700},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.nType) + " " + std::to_string(r.dwOrientation));
        const bool bVertical = r.dwOrientation & BCOPT_VERTICAL;
        Canvas canvas(bVertical ? 100 : 400, bVertical ? 400 : 100, kWhite);
        CXBarcodeObject o(0);
        const RECT rect = {0, 0, canvas.nW, canvas.nH};
        ASSERT_EQ(o.Init(r.nType, r.pszText, &rect, BCOPT_TEXT | r.dwOrientation, 0, 0), 0);
        o.SetBarColour(kBar);
        Vm().ClearLogs();
        ASSERT_EQ(o.Paint(canvas.hdc, 0.0f), 0);
        const std::vector<STVmPaintCall> calls = PaintLog();
        const std::vector<STVmPaintCall> fonts = Only(calls, VMPAINT_FONT, 2);
        ASSERT_FALSE(fonts.empty());
        // The first request has the full height; later ones may be smaller while the text is being
        // fitted, so the exact value is checked on this one alone. The arguments follow LOGFONT:
        // height, width, escapement, orientation, weight.
        EXPECT_EQ(fonts[0].a[0], r.nHeight);
        EXPECT_EQ(fonts[0].a[1], 0);
        EXPECT_EQ(fonts[0].a[2], r.nEscapement);
        EXPECT_EQ(fonts[0].a[3], r.nEscapement);
        EXPECT_EQ(fonts[0].a[4], 400);
        EXPECT_EQ(std::u16string(fonts[0].szText), u"OCR-B");
        for (const STVmPaintCall &f : fonts)
            EXPECT_LE(std::abs(f.a[0]), 14) << "only shrunk";
        const std::vector<STVmPaintCall> texts = Only(calls, VMPAINT_SURFACE, 19);
        ASSERT_EQ(texts.size(), 1u);
        const RECT &s = o.GetSymbology()->SymbolRect();
        // The text's starting point turns with the symbol, 14 pixels in from the edge that carries
        // the band. Unturned with a bottom of 100 it is the left edge at y 86; flipped it is the
        // right edge at top + 14. In the branch that is not vertical, a nonzero orientation can
        // mean just BCOPT_FLIPPED.
        const POINT expected = !bVertical ? (r.dwOrientation ? POINT{s.right, s.top + 14} : POINT{s.left, s.bottom - 14})
                                          : (r.dwOrientation & BCOPT_FLIPPED ? POINT{s.left + 14, s.top}
                                                                             : POINT{s.right - 14, s.bottom});
        EXPECT_EQ(texts[0].a[0], expected.x);
        EXPECT_EQ(texts[0].a[1], expected.y);
        EXPECT_EQ(texts[0].a[2], INT_PTR(kBar));
        EXPECT_EQ(texts[0].a[3], 0);
        EXPECT_EQ(texts[0].a[4], 0);
        /* The bars leave the 14-pixel band: 86 pixels across. */
        const std::vector<STVmPaintCall> fills = Only(calls, VMPAINT_SURFACE, 6);
        // Fill 0 is the background, so the first bar is fill 1 and two fills must exist before it
        // is read. A bar's extent across the symbol is its width when vertical and its height
        // otherwise.
        ASSERT_GE(fills.size(), 2u);
        EXPECT_EQ(bVertical ? fills[1].a[2] : fills[1].a[3], 86);
    }

    /* "OCR B" when only that face exists. */
    m_paint.SetPaintFaces(u"Arial;OCR B");
    Canvas canvas(400, 100, kWhite);
    CXBarcodeObject o(0);
    const RECT rect = {0, 0, 400, 100};
    ASSERT_EQ(o.Init(17, u"123", &rect, BCOPT_TEXT, 0, 0), 0);
    Vm().ClearLogs();
    ASSERT_EQ(o.Paint(canvas.hdc, 0.0f), 0);
    const std::vector<STVmPaintCall> fonts = Only(PaintLog(), VMPAINT_FONT, 2);
    ASSERT_FALSE(fonts.empty());
    EXPECT_EQ(std::u16string(fonts[0].szText), u"OCR B");
}

TEST_F(PaintingTest, TextScaleRefusalsAndNoTextWithoutItsBit)
{
    // One canvas serves all rows, because the log is what gets checked here and leftover pixels do
    // not matter.
    Canvas canvas(400, 100, kWhite);
    const RECT rect = {0, 0, 400, 100};
    struct Row {
        DWORD dwOptions;
        float fScale;
        int nCode;
        bool bText;
    } rows[] = {
        {BCOPT_TEXT, 0.5f, 20, false},
        {BCOPT_TEXT, -1.0f, 20, false},
        {BCOPT_TEXT, __builtin_nanf(""), 20, false},
        {BCOPT_TEXT, __builtin_inff(), 20, false},
        {BCOPT_TEXT, 2.0f, 0, true},
        {0, 2.0f, 0, false},
        {0, 0.5f, 0, false},
    };
    // With the text bit set, a scale of 0.5 is refused, though the other tests pass 0 and succeed.
    // Without the bit the same 0.5 is accepted, as there is no text to scale. A refused Paint must
    // not have sent any text either.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.fScale);
        CXBarcodeObject o(0);
        ASSERT_EQ(o.Init(6, u"AB", &rect, r.dwOptions, 0, 0), 0);
        Vm().ClearLogs();
        EXPECT_EQ(o.Paint(canvas.hdc, r.fScale), r.nCode);
        if (r.nCode == 20) {
            EXPECT_EQ(std::u16string(o.GetLastErrorText()), Named(25063, u""));
        }
        EXPECT_EQ(Only(PaintLog(), VMPAINT_SURFACE, 19).size(), r.bText ? 1u : 0u);
    }
}

TEST_F(PaintingTest, OrientationsAreTurnsOfOnePicture)
{
    CXBarcodeObject probe(0);
    probe.Init(6, u"TURN", nullptr, 0, 0, 0);
    int nModules = 0, h = 0;
    ASSERT_EQ(probe.GetSizeInModules(&nModules, &h), 0);
    // Two pixels a module plus 20 keeps both the length and the symbol even, so the spare splits
    // equally. An odd spare pixel would always fall on one side, and the turned pictures would
    // then be one pixel off.
    const LONG nLength = nModules * 2 + 20, nCross = 40;
    // A failed ASSERT leaves just this lambda, not the test, so the comparison below still runs.
    auto paint = [&](DWORD dwBits, Canvas &c) {
        CXBarcodeObject o(0);
        const RECT rect = {0, 0, c.nW, c.nH};
        ASSERT_EQ(o.Init(6, u"TURN", &rect, dwBits, 0, 0), 0);
        ASSERT_EQ(o.SetRowWidth(2), 0);
        ASSERT_EQ(o.SetRatio(3.0), 0);
        ASSERT_EQ(o.Paint(c.hdc, 0.0f), 0);
    };
    Canvas normal(nLength, nCross, kWhite), vertical(nCross, nLength, kWhite), flipped(nLength, nCross, kWhite),
        both(nCross, nLength, kWhite);
    paint(0, normal);
    paint(BCOPT_VERTICAL, vertical);
    paint(BCOPT_FLIPPED, flipped);
    paint(BCOPT_VERTICAL | BCOPT_FLIPPED, both);
    // Counting gives one failure with a total instead of a message per pixel. As an example, the
    // normal picture's top left pixel (0, 0) lands at the bottom left when vertical, the bottom
    // right when flipped and the top right with both.
    int nMismatch = 0;
    for (LONG y = 0; y < nCross; ++y) {
        for (LONG x = 0; x < nLength; ++x) {
            const uint32_t p = normal.At(x, y);
            nMismatch += vertical.At(y, nLength - 1 - x) != p;          /* 90 degrees counter-clockwise */
            nMismatch += flipped.At(nLength - 1 - x, nCross - 1 - y) != p; /* 180 degrees */
            nMismatch += both.At(nCross - 1 - y, x) != p;               /* 90 degrees clockwise */
        }
    }
    EXPECT_EQ(nMismatch, 0);
}
