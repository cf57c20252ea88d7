/*
 * Text laid over a picture: each pixel is the text colour blended over what was there, channel
 * by channel, as (under x (255 - coverage) + colour x coverage + 127) / 255, the top byte kept.
 *
 * The renderer keeps blends it made before (a table for the background it saw first, a memo by
 * coverage for others), so the rule is checked here against the formula itself over pictures
 * where those shortcuts both apply and miss: several backgrounds side by side, stray top bytes,
 * colours changing between calls, the same text drawn again.  The coverage of each pixel is
 * read from the same text drawn black on white, where the formula leaves exactly 255 - coverage.
 * Each case runs with the eight-pixel and the four-pixel blending, and with the text both inside
 * the picture and cut by its right edge (rows are blended past their last inked pixel where the
 * picture allows, never past it).
 */
#include <kpctldraw.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

HBITMAP NewTopDownDib(LONG w, LONG h, uint32_t **ppBits)
{
    BITMAPINFO bmi = {};
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void *pv = nullptr;
    HBITMAP hbm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &pv, nullptr, 0);
    *ppBits = static_cast<uint32_t *>(pv);
    return hbm;
}

uint32_t Channel(uint32_t under, uint32_t colour, uint32_t a) { return (under * (255 - a) + colour * a + 127) / 255; }

/* The pixel the rule gives for text of colour (memory order 0x00RRGGBB) at coverage a. */
uint32_t Expected(uint32_t under, uint32_t colour, uint32_t a)
{
    if (a == 0)
        return under;
    return (under & 0xFF000000u) | (Channel((under >> 16) & 0xFF, (colour >> 16) & 0xFF, a) << 16) |
           (Channel((under >> 8) & 0xFF, (colour >> 8) & 0xFF, a) << 8) | Channel(under & 0xFF, colour & 0xFF, a);
}

/* Backgrounds: mostly white (what the renderer's table is made over), with stripes of others,
 * some carrying a top byte, so that one text crosses several. */
uint32_t Background(LONG x, LONG y)
{
    static const uint32_t kaOthers[] = {0x00000000u, 0x00808080u, 0x7F10E0A0u, 0xFFFFFFFFu, 0x00FFFFFEu};
    const LONG nStripe = (x / 7 + y / 5) % 9;
    return nStripe < 4 ? 0x00FFFFFFu : kaOthers[nStripe % 5];
}

} // namespace

namespace {

/* Draws every text in every colour at (x, y) over the striped backgrounds and checks each pixel. */
void CheckEveryPixel(HBITMAP hbm, uint32_t *p, LONG w, LONG h, LONG xText, LONG yText)
{
    LOGFONTW lf = {};
    lf.lfHeight = -29;
    lf.lfWeight = FW_NORMAL;
    const std::u16string face = u"OCR-B";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    const WCHAR *const kaTexts[] = {u"4006381", u"Wg&0", u"33393"};
    /* Colours as the caller gives them (0x00BBGGRR); the last one twice, after another. */
    const COLORREF kaColours[] = {RGB(0, 0, 0), RGB(10, 20, 200), RGB(255, 255, 255), RGB(10, 20, 200)};
    for (const WCHAR *pszText : kaTexts) {
        /* Coverage: black on white. */
        std::fill_n(p, w * h, 0x00FFFFFFu);
        ASSERT_TRUE(KpDrawText(hbm, &lf, pszText, -1, xText, yText, RGB(0, 0, 0), nullptr));
        std::vector<uint32_t> coverage(size_t(w * h));
        bool bInked = false;
        for (LONG i = 0; i < w * h; ++i) {
            coverage[size_t(i)] = 255 - (p[i] & 0xFF);
            bInked = bInked || coverage[size_t(i)] != 0;
        }
        ASSERT_TRUE(bInked);
        for (COLORREF colour : kaColours) {
            const uint32_t nMemory = (uint32_t(GetRValue(colour)) << 16) | (uint32_t(GetGValue(colour)) << 8) |
                                     GetBValue(colour);
            for (int nDraw = 0; nDraw < 2; ++nDraw) {
                SCOPED_TRACE(testing::Message() << "colour " << std::hex << colour << " draw " << nDraw);
                for (LONG y = 0; y < h; ++y)
                    for (LONG x = 0; x < w; ++x)
                        p[y * w + x] = Background(x, y);
                ASSERT_TRUE(KpDrawText(hbm, &lf, pszText, -1, xText, yText, colour, nullptr));
                int nWrong = 0;
                for (LONG y = 0; y < h && nWrong < 5; ++y)
                    for (LONG x = 0; x < w && nWrong < 5; ++x) {
                        const uint32_t want = Expected(Background(x, y), nMemory, coverage[size_t(y * w + x)]);
                        if (p[y * w + x] != want) {
                            ++nWrong;
                            ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << p[y * w + x]
                                          << " instead of " << want;
                        }
                    }
            }
        }
    }
}

} // namespace

TEST(TextBlend, EveryPixelFollowsTheBlendRuleOverMixedBackgrounds)
{
    const LONG w = 200, h = 70;
    uint32_t *p = nullptr;
    HBITMAP hbm = NewTopDownDib(w, h, &p);
    ASSERT_NE(hbm, nullptr);
    for (BOOL bWide : {TRUE, FALSE}) {
        KpCtl_SetWideTextBlend(bWide);
        for (LONG xText : {LONG(3), w - 45}) {
            SCOPED_TRACE(testing::Message() << (bWide ? "wide" : "narrow") << " at x " << xText);
            CheckEveryPixel(hbm, p, w, h, xText, 4);
        }
    }
    KpCtl_SetWideTextBlend(TRUE);
    DeleteObject(hbm);
}

/* Layouts are kept by face, size and text: a text drawn again after many others, or in another
 * weight or size, looks as it did when drawn first in that font. */
TEST(TextBlend, KeptLayoutsBelongToTheirFontAndText)
{
    const LONG w = 120, h = 60;
    uint32_t *p = nullptr;
    HBITMAP hbm = NewTopDownDib(w, h, &p);
    ASSERT_NE(hbm, nullptr);
    auto Draw = [&](const WCHAR *pszText, LONG lHeight, LONG lWeight) {
        LOGFONTW lf = {};
        lf.lfHeight = lHeight;
        lf.lfWeight = lWeight;
        const std::u16string face = u"OCR-B";
        std::copy(face.begin(), face.end(), lf.lfFaceName);
        std::fill_n(p, w * h, 0x00FFFFFFu);
        EXPECT_TRUE(KpDrawText(hbm, &lf, pszText, -1, 2, 2, RGB(0, 0, 0), nullptr));
        return std::vector<uint32_t>(p, p + w * h);
    };
    const std::vector<uint32_t> regular = Draw(u"80", -30, FW_NORMAL);
    const std::vector<uint32_t> bold = Draw(u"80", -30, FW_BOLD);
    const std::vector<uint32_t> smaller = Draw(u"80", -20, FW_NORMAL);
    EXPECT_NE(regular, bold);
    EXPECT_NE(regular, smaller);
    EXPECT_NE(regular, Draw(u"8", -30, FW_NORMAL));
    /* More texts than are kept, then the first ones again. */
    for (int i = 0; i < 40; ++i) {
        const std::u16string text = u"x" + std::u16string(1, char16_t(u'0' + i % 10)) + char16_t(u'A' + i);
        Draw(text.c_str(), -30, FW_NORMAL);
    }
    EXPECT_EQ(Draw(u"80", -30, FW_NORMAL), regular);
    EXPECT_EQ(Draw(u"80", -30, FW_BOLD), bold);
    EXPECT_EQ(Draw(u"80", -20, FW_NORMAL), smaller);
    DeleteObject(hbm);
}
