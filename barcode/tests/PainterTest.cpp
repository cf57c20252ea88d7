/*
 * The machine's painter as the library drives it, checked against the plainest possible
 * painter: rectangles filled one pixel at a time, in call order.  The painter draws its fills
 * later and by bands of rows, so overlaps, gaps between fills, clipping, both row orders of a
 * DIB and text drawn between fills must all come out exactly as the plain painter's pixels.
 */
#include "BarcodeTestSupport.h"
#include "VmServices.h"

#include <algorithm>

namespace {

struct Box {
    LONG x, y, cx, cy;
    COLORREF colour;
};

/* A memory context over a DIB of the given row order, every pixel preset to a distinct value
 * so that a pixel written by mistake shows. */
struct Dib {
    Dib(LONG w, LONG h, bool bTopDown) : nW(w), nH(h), bTop(bTopDown)
    {
        BITMAPINFO bmi = {};
        bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, bTopDown ? -h : h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void *pv = nullptr;
        hbm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &pv, nullptr, 0);
        pBits = static_cast<uint32_t *>(pv);
        for (size_t i = 0; i < size_t(w) * size_t(h); ++i)
            pBits[i] = uint32_t(i * 2654435761u) & 0xFFFFFFu;
        hdc = CreateCompatibleDC(nullptr);
        SelectObject(hdc, hbm);
    }
    ~Dib()
    {
        DeleteDC(hdc);
        DeleteObject(hbm);
    }
    /* The pixel at (x, y) counted from the top whatever the row order. */
    uint32_t &At(LONG x, LONG y) { return pBits[size_t(bTop ? y : nH - 1 - y) * size_t(nW) + size_t(x)]; }
    LONG nW, nH;
    bool bTop;
    HBITMAP hbm;
    HDC hdc;
    uint32_t *pBits;
};

void PlainFill(Dib *pDib, const Box &b)
{
    const uint32_t pixel = (GetRValue(b.colour) << 16) | (GetGValue(b.colour) << 8) | GetBValue(b.colour);
    for (int64_t y = b.y; y < int64_t(b.y) + b.cy; ++y)
        for (int64_t x = b.x; x < int64_t(b.x) + b.cx; ++x)
            if (x >= 0 && y >= 0 && x < pDib->nW && y < pDib->nH)
                pDib->At(LONG(x), LONG(y)) = pixel;
}

/* One fill through the painter's surface and the same by hand into the plain bitmap. */
void FillBoth(IXPaintSurface *pSurface, Dib *pPlain, const Box &b)
{
    STPaintFill fill;
    fill.colour = b.colour;
    const STPaintRect rect = {b.x, b.y, b.cx, b.cy};
    EXPECT_TRUE(pSurface->Fill(&fill, 0, &rect));
    PlainFill(pPlain, b);
}

IXPainter *NewPainter()
{
    return static_cast<IXPainter *>(
        gpVmObjectFactory ? gpVmObjectFactory->CreateObject(PAINTER_CLASS, PAINTER_MODULE, PAINTER_NAME, nullptr)
                          : nullptr);
}

using PainterTest = BarcodeFixture;

} // namespace

TEST_F(PainterTest, FillsComeOutAsPlainFillsInCallOrder)
{
    const COLORREF kA = RGB(0x10, 0x20, 0x30), kB = RGB(0xF0, 0xE0, 0xD0), kC = RGB(0x01, 0x02, 0x03);
    struct Case {
        const char *pszName;
        std::vector<Box> boxes;
    };
    const Case kaCases[] = {
        {"background then bars of one height", {{0, 0, 40, 20, kA}, {3, 0, 2, 20, kB}, {9, 0, 4, 20, kB}}},
        {"bars shorter than the background", {{0, 0, 40, 20, kA}, {3, 0, 2, 15, kB}, {9, 2, 4, 12, kB}}},
        {"bars without a background keep the gaps", {{3, 1, 2, 15, kB}, {9, 4, 4, 12, kC}, {20, 1, 1, 15, kB}}},
        {"later fills win over earlier ones", {{5, 5, 10, 10, kA}, {8, 2, 10, 10, kB}, {0, 8, 12, 3, kC}}},
        {"clipped on every side", {{-5, -3, 60, 8, kA}, {35, 10, 40, 40, kB}, {-10, 15, 12, 100, kC}}},
        {"outside and empty fills draw nothing", {{40, 0, 5, 5, kA}, {0, 20, 5, 5, kA}, {3, 3, 0, 5, kB},
                                                  {3, 3, 5, -2, kB}, {-8, 0, 8, 20, kC}}},
        {"horizontal bars of a turned symbol", {{0, 0, 40, 20, kA}, {2, 1, 30, 2, kB}, {2, 5, 30, 1, kB},
                                                {2, 6, 30, 3, kC}, {2, 16, 30, 4, kB}}},
        /* Fills over the same rows next to each other are taken together: rows that come back
         * after others, a stretch reaching out of an earlier background, a later stretch
         * covering all before it, a narrow first fill under a wide one. */
        {"rows of modules, then the first rows again", {{0, 0, 40, 20, kA}, {1, 0, 3, 10, kB}, {7, 0, 2, 10, kB},
                                                        {2, 10, 5, 10, kC}, {30, 10, 9, 10, kB}, {5, 0, 4, 10, kC}}},
        {"bars reaching out of the background", {{5, 0, 30, 20, kA}, {2, 0, 4, 10, kB}, {33, 0, 6, 10, kB},
                                                 {6, 10, 3, 10, kC}}},
        {"a later background over all before it", {{3, 2, 4, 16, kB}, {20, 2, 4, 16, kB}, {0, 0, 40, 20, kA},
                                                    {9, 0, 3, 20, kC}}},
        {"a narrow fill, then a wide one, in one stretch", {{12, 4, 2, 8, kB}, {0, 4, 40, 8, kA}, {30, 4, 3, 8, kC},
                                                            {0, 12, 40, 8, kA}, {38, 12, 9, 8, kC}}},
        {"a stretch's wide fill with a wider stretch before it", {{0, 0, 40, 20, kA}, {10, 5, 20, 5, kC},
                                                                 {12, 5, 2, 5, kB}, {35, 5, 3, 5, kB}}},
        {"one fill alone in a band between others", {{0, 0, 40, 5, kA}, {4, 5, 7, 3, kB}, {0, 8, 40, 12, kC},
                                                     {6, 8, 2, 12, kB}}},
    };
    IXPainter *pPainter = NewPainter();
    ASSERT_NE(pPainter, nullptr);
    for (const Case &c : kaCases) {
        for (bool bTopDown : {true, false}) {
            SCOPED_TRACE(std::string(c.pszName) + (bTopDown ? ", top-down" : ", bottom-up"));
            Dib ours(40, 20, bTopDown), plain(40, 20, bTopDown);
            std::copy_n(ours.pBits, 40 * 20, plain.pBits);
            IXPaintSurface *pSurface = pPainter->GetSurface(ours.hdc, 0);
            ASSERT_NE(pSurface, nullptr);
            for (const Box &b : c.boxes)
                FillBoth(pSurface, &plain, b);
            pSurface->Release();
            EXPECT_TRUE(std::equal(ours.pBits, ours.pBits + 40 * 20, plain.pBits));
        }
    }
    pPainter->Release();
}

/* Thousands of fills against the plain painter: rectangles of every size and place (empty,
 * negative, wholly or partly outside, one pixel, wider than the bitmap), often several in a
 * row over the same rows as a symbol's bars come, more than the painter keeps waiting at once,
 * in bitmaps of odd widths and both row orders. */
TEST_F(PainterTest, ManyFillsComeOutAsPlainFills)
{
    IXPainter *pPainter = NewPainter();
    ASSERT_NE(pPainter, nullptr);
    uint32_t nState = 12345;
    auto Next = [&](uint32_t n) {
        nState = nState * 1664525u + 1013904223u;
        return (nState >> 8) % n;
    };
    const struct {
        LONG w, h;
        int nFills;
    } kaSizes[] = {{1, 1, 40}, {7, 3, 200}, {33, 17, 1500}, {64, 40, 3000}, {101, 9, 700}};
    for (const auto &size : kaSizes) {
        for (bool bTopDown : {true, false}) {
            SCOPED_TRACE(testing::Message() << size.w << " x " << size.h << (bTopDown ? " top-down" : " bottom-up"));
            Dib ours(size.w, size.h, bTopDown), plain(size.w, size.h, bTopDown);
            std::copy_n(ours.pBits, size.w * size.h, plain.pBits);
            IXPaintSurface *pSurface = pPainter->GetSurface(ours.hdc, 0);
            ASSERT_NE(pSurface, nullptr);
            LONG y = 0, cy = 1;
            for (int i = 0; i < size.nFills; ++i) {
                /* Mostly the rows of the fill before, as bars in a row of modules. */
                if (Next(4) == 0) {
                    y = LONG(Next(uint32_t(size.h) + 6)) - 3;
                    cy = LONG(Next(uint32_t(size.h) + 4)) - 1;
                }
                const LONG x = LONG(Next(uint32_t(size.w) + 8)) - 4;
                const LONG cx = Next(8) == 0 ? size.w + 10 : LONG(Next(12)) - 1;
                FillBoth(pSurface, &plain, {x, y, cx, cy, RGB(Next(256), Next(256), Next(256))});
            }
            pSurface->Release();
            EXPECT_TRUE(std::equal(ours.pBits, ours.pBits + size.w * size.h, plain.pBits));
        }
    }
    pPainter->Release();
}

/* Surfaces of one thread alive at once, over bitmaps of different widths, their fills
 * interleaved and the surfaces released in either order, then again one after the other: each
 * draws only its own fills into its own bitmap, as the plain painter does. */
TEST_F(PainterTest, SurfacesAtOnceEachDrawTheirOwnFills)
{
    IXPainter *pPainter = NewPainter();
    ASSERT_NE(pPainter, nullptr);
    const COLORREF kA = RGB(0x11, 0x22, 0x33), kB = RGB(0xAA, 0xBB, 0xCC);
    for (bool bFirstGoesFirst : {true, false, true}) {
        SCOPED_TRACE(bFirstGoesFirst ? "first released first" : "second released first");
        Dib ours1(50, 12, true), plain1(50, 12, true), ours2(23, 31, false), plain2(23, 31, false);
        std::copy_n(ours1.pBits, 50 * 12, plain1.pBits);
        std::copy_n(ours2.pBits, 23 * 31, plain2.pBits);
        IXPaintSurface *p1 = pPainter->GetSurface(ours1.hdc, 0);
        IXPaintSurface *p2 = pPainter->GetSurface(ours2.hdc, 0);
        ASSERT_NE(p1, nullptr);
        ASSERT_NE(p2, nullptr);
        for (LONG i = 0; i < 40; ++i) {
            const Box b1 = {i == 0 ? 0 : i, 0, i == 0 ? 50 : 1 + i % 3, 12, i == 0 ? kA : kB};
            const Box b2 = {i == 0 ? 0 : i % 23, i % 5, i == 0 ? 23 : 2, i == 0 ? 31 : 9, i % 2 ? kA : kB};
            FillBoth(p1, &plain1, b1);
            FillBoth(p2, &plain2, b2);
        }
        (bFirstGoesFirst ? p1 : p2)->Release();
        (bFirstGoesFirst ? p2 : p1)->Release();
        EXPECT_TRUE(std::equal(ours1.pBits, ours1.pBits + 50 * 12, plain1.pBits));
        EXPECT_TRUE(std::equal(ours2.pBits, ours2.pBits + 23 * 31, plain2.pBits));
    }
    pPainter->Release();
}

TEST_F(PainterTest, TextLiesOverTheFillsBeforeItAndUnderThoseAfter)
{
    IXPainter *pPainter = NewPainter();
    ASSERT_NE(pPainter, nullptr);
    Dib dib(60, 30, true);
    IXPaintSurface *pSurface = pPainter->GetSurface(dib.hdc, 0);
    ASSERT_NE(pSurface, nullptr);
    IXPaintFont *pFont = pSurface->CreateFont();
    ASSERT_NE(pFont, nullptr);
    LOGFONTW lf = {};
    lf.lfHeight = 24;
    lf.lfWeight = FW_NORMAL;
    std::copy_n(u"DejaVu Sans", 12, lf.lfFaceName);
    ASSERT_TRUE(pFont->SetLogFont(&lf));
    STPaintFill white;
    white.colour = RGB(0xFF, 0xFF, 0xFF);
    const STPaintRect all = {0, 0, 60, 30}, right = {30, 0, 30, 30};
    pSurface->Fill(&white, 0, &all);
    STPaintTextFormat format;
    InitPaintTextFormat(&format, 0, 0, RGB(0, 0, 0));
    const POINT pt = {0, 0};
    ASSERT_TRUE(pSurface->DrawText(pFont, &format, u"MMMMMM", &pt, 0));
    pSurface->Fill(&white, 0, &right);
    pFont->Release();
    pSurface->Release();
    pPainter->Release();
    /* Ink on the left half (the text over the first fill), none on the right (the second fill
     * over the text). */
    int nInkLeft = 0, nInkRight = 0;
    for (LONG y = 0; y < 30; ++y)
        for (LONG x = 0; x < 60; ++x)
            if ((dib.At(x, y) & 0xFFFFFF) != 0xFFFFFF)
                ++(x < 30 ? nInkLeft : nInkRight);
    EXPECT_GT(nInkLeft, 20);
    EXPECT_EQ(nInkRight, 0);
}

/* A font is handed back to the painter by the library that asked for it: a font object of
 * another painter's making (here the library's own) is refused, never read as the painter's. */
TEST_F(PainterTest, TextWithAFontThePainterDidNotMakeIsRefused)
{
    class COtherFont final : public IXPaintFont {
    public:
        void Slot0() override {}
        void Release() override {}
        BOOL SetLogFont(const LOGFONTW *) override { return TRUE; }
    };
    IXPainter *pPainter = NewPainter();
    ASSERT_NE(pPainter, nullptr);
    Dib dib(60, 30, true);
    IXPaintSurface *pSurface = pPainter->GetSurface(dib.hdc, 0);
    ASSERT_NE(pSurface, nullptr);
    COtherFont other;
    STPaintTextFormat format;
    InitPaintTextFormat(&format, 0, 0, RGB(0, 0, 0));
    const POINT pt = {0, 0};
    SIZE size = {7, 7};
    EXPECT_FALSE(pSurface->DrawText(&other, &format, u"MM", &pt, 0));
    EXPECT_FALSE(pSurface->MeasureText(&other, u"MM", &size));
    EXPECT_EQ(size.cx, 7);
    pSurface->Release();
    pPainter->Release();
}

/* Text drawn between fills, turned any way and aligned either way, against the plain painter
 * with the renderer called at the same corner: fills crossing the text's rows, above and below
 * them, before and after the text, all come out as drawn in call order. */
TEST_F(PainterTest, TextBetweenFillsComesOutAsDrawnInCallOrder)
{
    const COLORREF kA = RGB(0xFF, 0xFF, 0xFF), kB = RGB(0x20, 0x90, 0x40), kC = RGB(0xC0, 0x10, 0x10);
    const LONG w = 90, h = 90;
    struct Case {
        LONG esc;
        DWORD dwAlign; /* 2: right and bottom */
        POINT pt;
    } kaCases[] = {{0, 0, {5, 30}},      {900, 0, {30, 85}},   {1800, 0, {85, 60}}, {2700, 0, {60, 5}},
                   {0, 2, {85, 60}},     {900, 2, {60, 85}},   {0, 0, {-20, -5}},   {2700, 2, {95, 50}}};
    /* Before the text: a background, bars through the middle rows, a band above; after it: a
     * bar across the text, another band. */
    const std::vector<Box> before = {{0, 0, w, h, kA}, {10, 10, 6, 70, kB}, {40, 25, 5, 40, kB}, {0, 0, w, 12, kC}};
    const std::vector<Box> after = {{22, 0, 4, h, kC}, {0, 70, w, 8, kB}};
    IXPainter *pPainter = NewPainter();
    ASSERT_NE(pPainter, nullptr);
    for (const Case &c : kaCases) {
        for (bool bTopDown : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.esc << " align " << c.dwAlign << (bTopDown ? " top-down" : " bottom-up"));
            Dib ours(w, h, bTopDown), plain(w, h, bTopDown);
            std::copy_n(ours.pBits, w * h, plain.pBits);
            LOGFONTW lf = {};
            lf.lfHeight = 18;
            lf.lfWeight = FW_NORMAL;
            lf.lfEscapement = lf.lfOrientation = c.esc;
            std::copy_n(u"OCR-B", 6, lf.lfFaceName);
            IXPaintSurface *pSurface = pPainter->GetSurface(ours.hdc, 0);
            ASSERT_NE(pSurface, nullptr);
            IXPaintFont *pFont = pSurface->CreateFont();
            ASSERT_NE(pFont, nullptr);
            ASSERT_TRUE(pFont->SetLogFont(&lf));
            for (const Box &b : before)
                FillBoth(pSurface, &plain, b);
            STPaintTextFormat format;
            InitPaintTextFormat(&format, c.dwAlign, c.dwAlign, RGB(0, 0, 0x80));
            EXPECT_TRUE(pSurface->DrawText(pFont, &format, u"4006381", &c.pt, 0));
            SIZE size = {};
            ASSERT_TRUE(KpMeasureText(&lf, u"4006381", -1, &size));
            const LONG x = c.pt.x - (c.dwAlign == 2 ? size.cx : 0), y = c.pt.y - (c.dwAlign == 2 ? size.cy : 0);
            ASSERT_TRUE(KpDrawText(plain.hbm, &lf, u"4006381", -1, x, y, RGB(0, 0, 0x80), nullptr));
            for (const Box &b : after)
                FillBoth(pSurface, &plain, b);
            pFont->Release();
            pSurface->Release();
            EXPECT_TRUE(std::equal(ours.pBits, ours.pBits + w * h, plain.pBits));
            EXPECT_TRUE(std::any_of(ours.pBits, ours.pBits + w * h, [](uint32_t p) { return (p & 0xFFFFFF) == 0x000080u; }))
                << "some of the text shows";
        }
    }
    pPainter->Release();
}

TEST_F(PainterTest, LogKeepsTheNewestCallsInOrderOnceFull)
{
    IXPainter *pPainter = NewPainter();
    ASSERT_NE(pPainter, nullptr);
    Dib dib(4, 4, true);
    IXPaintSurface *pSurface = pPainter->GetSurface(dib.hdc, 0);
    ASSERT_NE(pSurface, nullptr);
    const int nFills = 65536 + 1000;
    STPaintFill fill;
    for (int i = 0; i < nFills; ++i) {
        const STPaintRect rect = {i, 0, 1, 1};
        pSurface->Fill(&fill, 0, &rect);
    }
    pSurface->Release();
    pPainter->Release();
    const std::vector<STVmPaintCall> calls = PaintLog();
    ASSERT_EQ(calls.size(), size_t(65536));
    /* The last two are the surface's and the painter's releases; the fills before them run
     * up to the last one made, one apart. */
    EXPECT_EQ(calls.back().nObject, VMPAINT_PAINTER);
    EXPECT_EQ(calls[calls.size() - 2].nObject, VMPAINT_SURFACE);
    EXPECT_EQ(calls[calls.size() - 2].nSlot, 1);
    EXPECT_EQ(calls[calls.size() - 3].a[0], nFills - 1);
    for (size_t i = 1; i + 2 < calls.size(); ++i)
        ASSERT_EQ(calls[i].a[0], calls[i - 1].a[0] + 1) << i;
}

/* With logging off (a benchmark's run) the painter draws the same pixels and logs nothing. */
TEST_F(PainterTest, LoggingOffDrawsTheSameAndLogsNothing)
{
    auto pfnSetLogging =
        reinterpret_cast<PFN_KPVM_SETPAINTLOGGING>(GetProcAddressA(Vm().hVM, "KpVm_SetPaintLogging"));
    ASSERT_NE(pfnSetLogging, nullptr);
    IXPainter *pPainter = NewPainter();
    ASSERT_NE(pPainter, nullptr);
    const Box box = {2, 3, 5, 4, RGB(0x10, 0x20, 0x30)};
    for (BOOL bLogging : {FALSE, TRUE}) {
        SCOPED_TRACE(bLogging);
        pfnSetLogging(bLogging);
        const size_t nBefore = PaintLog().size();
        Dib ours(10, 10, true), plain(10, 10, true);
        std::copy_n(ours.pBits, 10 * 10, plain.pBits);
        IXPaintSurface *pSurface = pPainter->GetSurface(ours.hdc, 0);
        ASSERT_NE(pSurface, nullptr);
        STPaintFill fill;
        fill.colour = box.colour;
        const STPaintRect rect = {box.x, box.y, box.cx, box.cy};
        EXPECT_TRUE(pSurface->Fill(&fill, 0, &rect));
        pSurface->Release();
        PlainFill(&plain, box);
        EXPECT_TRUE(std::equal(ours.pBits, ours.pBits + 10 * 10, plain.pBits));
        /* On: the surface request, the fill and the release. */
        EXPECT_EQ(PaintLog().size() - nBefore, bLogging ? 3u : 0u);
    }
    pPainter->Release();
}
