/*
 * Reading linear symbols back from pixels: our own pictures read module by module, Code 128
 * and GS1-128 named character by character, the first bar's rounding refusal with its exact
 * text, the pinned reading of a picture whose first pixel is a bar, and bad pictures.
 */
#include "BarcodeTestSupport.h"

#include <algorithm>

namespace {

// In a 32-bit DIB this colour is stored as the pixel 0x000040, the value the hand-written rows
// further down use for a bar.
constexpr COLORREF kBar = RGB(0x00, 0x00, 0x40);
constexpr COLORREF kBack = RGB(0xFF, 0xFF, 0xFF);

/* A symbol painted at a given module width, no text, in a picture a little larger than it;
 * the pixels as the reader takes them, row after row. */
struct Picture {
    // Left empty when encoding, layout or painting fails, so a caller checks this before reading;
    // nW and nH may be set even then.
    std::vector<DWORD> pixels;
    LONG nW = 0, nH = 0;
};

Picture PaintSymbol(int nType, const char16_t *pszText, DWORD dwOptions, int nModule)
{
    Picture pic;
    // The probe has no rectangle, so its layout fails and the result of Init is not checked; the
    // text is encoded all the same, which is enough for the module count that sizes the bitmap.
    CXBarcodeObject probe(0);
    probe.Init(nType, pszText, nullptr, dwOptions, 0, 0);
    int nW = 0, nH = 0;
    if (probe.GetSizeInModules(&nW, &nH) != 0)
        return pic;
    // The 16 spare modules leave room for background around the symbol. The reader takes the first
    // pixel's colour as the background, so a bar must not start at the corner.
    pic.nW = (nW + 16) * nModule;
    pic.nH = 30;
    BITMAPINFO bmi = {};
    // The negative height makes the DIB top-down, so its memory is already in the row order the
    // reader expects and can be copied straight out.
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), pic.nW, -pic.nH, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void *pv = nullptr;
    HBITMAP hbm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &pv, nullptr, 0);
    HDC hdc = CreateCompatibleDC(nullptr);
    SelectObject(hdc, hbm);
    CXBarcodeObject o(0);
    const RECT rect = {0, 0, pic.nW, pic.nH};
    // Init chooses a module width from the rectangle; SetRowWidth then replaces it with the one
    // under test.
    if (o.Init(nType, pszText, &rect, dwOptions, 0, 0) == 0 && o.SetRowWidth(nModule) == 0) {
        o.SetBarColour(kBar);
        o.SetBackColour(kBack);
        if (o.Paint(hdc, 0.0f) == 0) {
            const DWORD *p = static_cast<const DWORD *>(pv);
            // The pixels are copied here because the DIB's memory goes away with DeleteObject
            // below.
            pic.pixels.assign(p, p + size_t(pic.nW) * size_t(pic.nH));
        }
    }
    DeleteDC(hdc);
    DeleteObject(hbm);
    return pic;
}

/* The symbol's modules written as the reader writes them, each module on its own, up to the
 * last bar. */
std::u16string ModulesApart(int nType, const char16_t *pszText, DWORD dwOptions)
{
    CXBarcodeObject o(0);
    o.Init(nType, pszText, nullptr, dwOptions, 0, 0);
    std::string row = StripTrailingZeros(ModuleRow(&o));
    // Drops the quiet zone before the first bar. With no bar at all, find gives npos and the whole
    // row is erased, so the result is empty.
    row.erase(0, row.find('1'));
    std::u16string out;
    for (char c : row) {
        if (!out.empty())
            out += u' ';
        // A bar module is n and a space module b, so the row 1101 becomes "n n b n".
        out += c == '1' ? u'n' : u'b';
    }
    return out;
}

using LinearReadTest = BarcodeFixture;

} // namespace

TEST_F(LinearReadTest, OurSymbolsReadBack)
{
    struct Row {
        int nType;
        const char16_t *pszText;
        DWORD dwOptions;
        int nModule;
        int nOption;
        // The Code 128 names include the check character, just before <STOP>. For "Hi" it is 104 +
        // 40*1 + 73*2 = 290, and 290 mod 103 = 84, which is t in set B. For "AB1234" the sum is
        // 719, leaving 101, which set C names <CODE A>; no change of set is encoded there.
        std::u16string expected; /* empty: each module apart, as encoded */
    } rows[] = {
        {5, u"Hi", 0, 2, 1, u"<START B> <H> <i> <t> <STOP>"},
        {5, u"Hi", 0, 2, 0, u"nnbnbbnbbbb nnbbbnbnbbb nbbbbnnbnbb nbbnnnnbnbb nnbbbnnnbnbnn"},
        {5, u"123456", 0, 3, 1, u"<START C> <12> <34> <56> <44> <STOP>"},
        {5, u"AB1234", 0, 1, 1, u"<START A> <A> <B> <CODE C> <12> <34> <CODE A> <STOP>"},
        /* A check value that names a control character in set A. */
        {5, u"\x05", 0, 2, 1, u"<START A> <asc=5> <asc=5> <STOP>"},
        {20, u"(01)12345678901231", BCOPT_SILENT, 2, 1,
         u"<START C> <FNC1> <01> <12> <34> <56> <78> <90> <12> <31> <74> <STOP>"},
        {6, u"CODE39", BCOPT_CHECK, 2, 0, u""},
        {6, u"AB", 0, 1, 1, u""},
        {10, u"ABC", BCOPT_CHECK, 3, 0, u""},
        {19, u"1234", 0, 2, 0, u""},
        {15, u"1234", 0, 2, 0, u""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(Utf8(r.pszText) + " type " + std::to_string(r.nType));
        const Picture pic = PaintSymbol(r.nType, r.pszText, r.dwOptions, r.nModule);
        ASSERT_FALSE(pic.pixels.empty());
        CXBarcodeObject o(0);
        // Height comes before width in this call. Option 1 names the characters of types 5 and 20;
        // type 6 still answers with modules.
        const WCHAR *pszRead = o.Read(r.nType, pic.pixels.data(), pic.nH, pic.nW, 0, r.nOption);
        ASSERT_NE(pszRead, nullptr) << Utf8(o.GetLastErrorText());
        const std::u16string expected =
            r.expected.empty() ? ModulesApart(r.nType, r.pszText, r.dwOptions) : r.expected;
        EXPECT_EQ(std::u16string(pszRead), expected);
    }
}

TEST_F(LinearReadTest, FirstBarThatIsNoWholeNumberOfModules)
{
    /* Background, a 5-pixel bar, background: Code 128 expects 2 modules, MSI 2, Code 39 1. */
    std::vector<DWORD> row(12, 0xFFFFFF);
    // Pixels 2 to 6 are the bar. Five pixels do not divide by the 2 modules expected of the first
    // bar, so no module width can be derived.
    std::fill_n(row.begin() + 2, 5, 0x000040);
    struct Case {
        int nType;
        std::u16string error;
    } cases[] = {
        {5, u"Il y a eu un arrondi lors du calcul de la taille de la barre \u00E9l\u00E9mentaire\r\n"
            u"Taille de la premi\u00E8re barre = 5 pixels\r\n"
            u"Taille attendu de premi\u00E8re barre = 2 barres \u00E9l\u00E9mentaires"},
        {19, u"Il y a eu un arrondi lors du calcul de la taille de la barre \u00E9l\u00E9mentaire\r\n"
             u"Taille de la premi\u00E8re barre = 5 pixels\r\n"
             u"Taille attendu de premi\u00E8re barre = 2 barres \u00E9l\u00E9mentaires"},
    };
    for (const Case &c : cases) {
        CXBarcodeObject o(0);
        EXPECT_EQ(o.Read(c.nType, row.data(), 1, int(row.size()), 0, 1), nullptr);
        EXPECT_EQ(std::u16string(o.GetLastErrorText()), c.error);
    }
    /* The same bar is five modules of Code 39. */
    CXBarcodeObject o(0);
    // With one module expected, the module is 5 pixels wide and the bar reads as a single n. The 5
    // background pixels after it are not written, as nothing follows them.
    const WCHAR *psz = o.Read(6, row.data(), 1, int(row.size()), 0, 0);
    ASSERT_NE(psz, nullptr);
    EXPECT_EQ(std::u16string(psz), u"n");
}

TEST_F(LinearReadTest, FirstPixelInTheBarColourReadsTheSpacesAsBars)
{
    const DWORD B = 0x000040, W = 0xFFFFFF;
    // The leading B counts as background, so the three W pairs are bars of one 2-pixel module each
    // and the B pairs between them are spaces; the last B is dropped as trailing background.
    const DWORD aRow[] = {B, W, W, B, B, W, W, B, B, W, W, B};
    CXBarcodeObject o(0);
    const WCHAR *psz = o.Read(6, aRow, 1, 12, 0, 0);
    ASSERT_NE(psz, nullptr);
    EXPECT_EQ(std::u16string(psz), u"n b n b n");
}

TEST_F(LinearReadTest, BadPicturesAnswerTheirCodes)
{
    const DWORD B = 0x000040, W = 0xFFFFFF;
    const std::vector<DWORD> oneColour(6 * 4, W);
    const std::vector<DWORD> toTheEdge = {W, W, B, B, B, B};
    // Pixels are compared by value, not by darkness: 0 is the background here. The 1 in the second
    // row puts the left bound at column 0, although the first row starts with background.
    const std::vector<DWORD> twoByTwo = {0, 1, 1, 0};
    struct Case {
        const char *pszName;
        const DWORD *pPixels;
        // For 65536 by 65536 the product is 2 to the power 32, while the array behind it holds 24
        // pixels, so the refusal has to come before any pixel is touched.
        int nHeight, nWidth;
        int nCode;
        DWORD dwMessage; /* 0: the rounding text */
    } cases[] = {
        {"one colour", oneColour.data(), 4, 6, BC_READ_FAILED, 0},
        {"first bar running to the right edge", toTheEdge.data(), 1, 6, BC_READ_FAILED, 0},
        {"bounds from column 0", twoByTwo.data(), 2, 2, BC_READ_FAILED, 0},
        {"null pixels", nullptr, 4, 6, BC_TOO_SMALL, 28269},
        {"no rows", oneColour.data(), 0, 6, BC_TOO_SMALL, 28269},
        {"negative width", oneColour.data(), 4, -6, BC_TOO_SMALL, 28269},
        {"more pixels than an int counts", oneColour.data(), 65536, 65536, BC_TOO_SMALL, 28269},
    };
    for (const Case &c : cases) {
        for (int nType : {5, 6, 19, 20}) {
            SCOPED_TRACE(std::string(c.pszName) + " type " + std::to_string(nType));
            CXBarcodeObject o(0);
            // Selecting the type creates the symbology without encoding a text; reading needs no
            // more than that.
            o.SetType(nType, 0);
            ASSERT_NE(o.GetSymbology(), nullptr);
            std::u16string text;
            // ReadPixels is called directly because Read answers every failure with null and would
            // hide the code.
            EXPECT_EQ(o.GetSymbology()->ReadPixels(&text, c.pPixels, c.nHeight, c.nWidth, 1), c.nCode);
            // Copied now, so that the Read at the end of the loop cannot change the text being
            // checked.
            const std::u16string error = o.GetLastErrorText();
            if (c.dwMessage)
                EXPECT_EQ(error, Named(c.dwMessage, u""));
            else
                EXPECT_EQ(error.substr(0, 12), u"Il y a eu un");
            EXPECT_EQ(o.Read(nType, c.pPixels, c.nHeight, c.nWidth, 0, 1), nullptr);
        }
    }
}
