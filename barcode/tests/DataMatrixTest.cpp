/*
 * Data Matrix through the bar-code object: the type's mask and size list, the size chosen and
 * kept by the object, module sizes and the rectangle each needs, sizes in modules when turned.
 * Pictures read back by ZXingReader are in DataMatrixOracleTest.cpp.
 */
#include "BarcodeTestSupport.h"

#include "matrix/DataMatrix.h"

#include <climits>
#include <string>

namespace {

using DataMatrixTest = BarcodeFixture;

const RECT kBig = {0, 0, 400, 400};

std::string Narrow(LPCWSTR psz)
{
    std::string s;
    for (; psz && *psz; ++psz)
        s += char(*psz);
    return s;
}

} // namespace

TEST_F(DataMatrixTest, TypeMaskAndSizeList)
{
    CXBarcodeObject o(0);
    EXPECT_EQ(o.GetTypeOptionsMask(21), DWORD(0x0FDF0000));
    LPCWSTR pszList = nullptr;
    ASSERT_EQ(o.GetTypeDimensionList(&pszList, 21), 0);
    EXPECT_EQ(Narrow(pszList), "10*10\r\n12*12\r\n14*14\r\n16*16\r\n18*18\r\n20*20\r\n22*22\r\n24*24\r\n26*26\r\n"
                               "32*32\r\n36*36\r\n40*40\r\n44*44\r\n48*48\r\n52*52\r\n64*64\r\n72*72\r\n80*80\r\n"
                               "88*88\r\n96*96\r\n104*104\r\n120*120\r\n132*132\r\n144*144\r\n8*18\r\n8*32\r\n"
                               "12*26\r\n12*36\r\n16*36\r\n16*48");
    double d = -1.0;
    EXPECT_EQ(o.GetTypeDefaultRatio(&d, 21), 0);
    EXPECT_EQ(d, 0.0);
}

TEST_F(DataMatrixTest, ChosenSizeIsKeptUntilAskedAgain)
{
    CXBarcodeObject o(0);
    ASSERT_EQ(o.Init(21, u"123456", &kBig, 0, 0, 0), 0);
    int nRows = 0, nColumns = 0;
    o.GetDimensions(&nRows, &nColumns);
    EXPECT_EQ(nRows, 10);
    EXPECT_EQ(nColumns, 10);
    EXPECT_EQ(o.SetText(u"1234567890"), 26);
    EXPECT_EQ(std::u16string(o.GetLastErrorText()), Named(25002, u"5", u"3")) << "five codewords, three held";
    ASSERT_EQ(o.Init(21, u"1234567890", &kBig, 0, 0, 0), 0);
    o.GetDimensions(&nRows, &nColumns);
    EXPECT_EQ(nRows, 12);

    /* Requested sizes: the rectangle, and one the table does not hold. */
    ASSERT_EQ(o.Init(21, u"12", &kBig, 0, 8, 18), 0);
    int w = 0, h = 0;
    ASSERT_EQ(o.GetSizeInModules(&w, &h), 0);
    EXPECT_EQ(w, 18);
    EXPECT_EQ(h, 8);
    ASSERT_EQ(o.Init(21, u"12", &kBig, BCOPT_VERTICAL, 8, 18), 0);
    ASSERT_EQ(o.GetSizeInModules(&w, &h), 0);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 18);
    EXPECT_EQ(o.Init(21, u"12", &kBig, 0, 18, 8), 24);
}

/* Only columns 0 leave the size to the symbology; any other requested size, negative and
 * extreme ones included, is one of the table's or refused as unknown (code 24, 28998 naming it),
 * never quietly replaced by an automatic size. */
TEST_F(DataMatrixTest, RequestedSizesOutsideTheTableAreUnknown)
{
    const struct Row {
        int nRows, nColumns, nCode, nChosenRows, nChosenColumns;
    } kaRows[] = {
        {0, 0, 0, 10, 10},     {-1, 0, 0, 10, 10},       {INT_MIN, 0, 0, 10, 10}, {12, 0, 0, 12, 12},
        {10, -1, 24, 10, -1},  {-10, -10, 24, -10, -10}, {-1, 10, 24, -1, 10},    {0, -18, 24, 0, -18},
        {INT_MIN, INT_MIN, 24, INT_MIN, INT_MIN},        {INT_MAX, INT_MAX, 24, INT_MAX, INT_MAX},
    };
    for (const Row &r : kaRows) {
        SCOPED_TRACE(std::to_string(r.nRows) + " x " + std::to_string(r.nColumns));
        CXBarcodeObject o(0);
        EXPECT_EQ(o.Init(21, u"12", &kBig, 0, r.nRows, r.nColumns), r.nCode);
        int nRows = 0, nColumns = 0;
        o.GetDimensions(&nRows, &nColumns);
        EXPECT_EQ(nRows, r.nChosenRows);
        EXPECT_EQ(nColumns, r.nChosenColumns);
        if (r.nCode != 0) {
            const std::string text = Narrow(o.GetLastErrorText());
            EXPECT_EQ(text.rfind("[28998 " + std::to_string(r.nRows) + " " + std::to_string(r.nColumns), 0), 0u)
                << text;
        }
    }
}

TEST_F(DataMatrixTest, ModuleSizeAndTheRectangleItNeeds)
{
    const struct Row {
        LONG w, h;
        DWORD dwOptions;
        int nCode;
    } kaRows[] = {{128, 32, 0, 0}, {127, 32, 0, 8}, {128, 31, 0, 8}, {32, 128, BCOPT_VERTICAL, 0},
                  {32, 127, BCOPT_VERTICAL, 8}, {128, 32, BCOPT_VERTICAL, 8}};
    for (const Row &r : kaRows) {
        SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << " options " << r.dwOptions);
        CXBarcodeObject o(0);
        const RECT rect = {0, 0, r.w, r.h};
        ASSERT_EQ(o.Init(21, u"12345", &kBig, r.dwOptions, 8, 32), 0);
        ASSERT_EQ(o.SetRowWidth(4), 0);
        EXPECT_EQ(o.SetRect(rect.left, rect.top, rect.right, rect.bottom), r.nCode);
        if (r.nCode != 0) {
            EXPECT_EQ(std::u16string(o.GetLastErrorText()), Named(28269, u""));
        }
    }
}

namespace {

const DWORD kBack = 0x00FFFFFF, kBar = 0x00000000;

struct Painted {
    std::vector<DWORD> pixels;
    int nW = 0, nH = 0;
    std::vector<uint8_t> codewords; /* what the painting object placed */
};

/* The text painted by the object with a module of nModule pixels in a rectangle nMargin
 * modules larger on every side (the symbol centred in it). */
Painted PaintSymbol(const char16_t *pszText, int nRows, int nColumns, DWORD dwOptions, int nModule, int nMargin)
{
    Painted pic;
    CXBarcodeObject o(0);
    const RECT big = {0, 0, 2000, 2000};
    if (o.Init(21, pszText, &big, dwOptions, nRows, nColumns) != 0)
        return pic;
    int nW = 0, nH = 0;
    o.GetSizeInModules(&nW, &nH);
    pic.nW = (nW + 2 * nMargin) * nModule;
    pic.nH = (nH + 2 * nMargin) * nModule;
    const RECT rect = {0, 0, pic.nW, pic.nH};
    BITMAPINFO bmi = {};
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), pic.nW, -pic.nH, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void *pv = nullptr;
    HBITMAP hbm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &pv, nullptr, 0);
    HDC hdc = CreateCompatibleDC(nullptr);
    SelectObject(hdc, hbm);
    if (o.Init(21, pszText, &rect, dwOptions, nRows, nColumns) == 0 && o.SetRowWidth(nModule) == 0) {
        o.SetBarColour(kBar);
        o.SetBackColour(kBack);
        if (o.Paint(hdc, 0.0f) == 0) {
            const DWORD *p = static_cast<const DWORD *>(pv);
            pic.pixels.assign(p, p + size_t(pic.nW) * size_t(pic.nH));
            pic.codewords = static_cast<CXDataMatrixSymbology *>(o.GetSymbology())->Codewords();
        }
    }
    DeleteDC(hdc);
    DeleteObject(hbm);
    return pic;
}

std::string Listing(const std::vector<uint8_t> &codewords, size_t nError)
{
    std::string s;
    for (uint8_t v : codewords)
        s += "<" + std::to_string(v) + ">";
    return s + "\r\nData=" + std::to_string(codewords.size()) + ", PAD=0, ECC=" + std::to_string(nError);
}

} // namespace

TEST_F(DataMatrixTest, ReadBackListsTheCodewordsOfA)
{
    const Painted pic = PaintSymbol(u"A", 0, 0, 0, 3, 2);
    ASSERT_FALSE(pic.pixels.empty());
    CXBarcodeObject o(0);
    EXPECT_EQ(Narrow(o.Read(21, pic.pixels.data(), pic.nH, pic.nW, 0, 1)),
              "<66><PAD=129><70><ECC_1=138><ECC_2=234><ECC_3=82><ECC_4=82><ECC_5=95>\r\nData=8, PAD=1, ECC=5");
    EXPECT_EQ(Narrow(o.Read(21, pic.pixels.data(), pic.nH, pic.nW, 0, 0)),
              "<66><129><70><138><234><82><82><95>\r\nData=8, PAD=0, ECC=5");
    /* Named values stand for every data codeword that has them; error codewords are numbered. */
    const Painted latches = PaintSymbol(u"<C40>ABC<ASCII>1<TEXT>abc<ASCII>1<X12>ABC<ASCII>1<EDIFACT>ABC<ASCII>1", 0, 0, BCOPT_CODE_SETS, 2, 1);
    ASSERT_FALSE(latches.pixels.empty());
    const std::string named = Narrow(o.Read(21, latches.pixels.data(), latches.nH, latches.nW, 0, 1));
    /* A C40 pair's second codeword is 233 here: named as any data codeword of that value. */
    EXPECT_EQ(named.rfind("<C40=230><89><STRUCTURED APPEND=233><ASCII=254><50><TEXT=239>", 0), 0u) << named;
    for (const char *psz : {"<ASCII=254>", "<TEXT=239>", "<X12=238>", "<EDIFACT=240>", "<ECC_1="})
        EXPECT_NE(named.find(psz), std::string::npos) << psz << " in " << named;
}

/* Every size, painted at several modules and margins, reads back exactly the codewords the
 * painting object placed (data first, then error correction). */
TEST_F(DataMatrixTest, EverySizeReadsBackItsPaintedCodewords)
{
    int nSize = 0;
    for (const STDataMatrixSize &s : DataMatrixSizes()) {
        const int nModule = 1 + nSize % 4, nMargin = 1 + nSize % 3;
        const char16_t *pszText = nSize % 2 ? u"Ab9" : u"4711";
        ++nSize;
        SCOPED_TRACE(std::to_string(s.nRows) + "x" + std::to_string(s.nColumns) + " module " +
                     std::to_string(nModule));
        const Painted pic = PaintSymbol(pszText, s.nRows, s.nColumns, 0, nModule, nMargin);
        ASSERT_EQ(pic.codewords.size(), size_t(s.nData + s.nError));
        CXBarcodeObject o(0);
        EXPECT_EQ(Narrow(o.Read(21, pic.pixels.data(), pic.nH, pic.nW, 0, 0)), Listing(pic.codewords, size_t(s.nError)));
    }
}

/* The reader takes upright symbols only: the turned pictures of a symbol give no listing of its
 * codewords (refused, or other codewords), and nothing is read outside the picture. */
TEST_F(DataMatrixTest, TurnedPicturesDoNotReadAsTheSymbol)
{
    for (DWORD dwTurn : {DWORD(BCOPT_FLIPPED), DWORD(BCOPT_VERTICAL), DWORD(BCOPT_VERTICAL | BCOPT_FLIPPED)}) {
        for (const auto &size : {std::pair<int, int>{16, 16}, {8, 32}}) {
            SCOPED_TRACE(std::to_string(dwTurn) + " " + std::to_string(size.first));
            const Painted pic = PaintSymbol(u"TURNED 42", size.first, size.second, dwTurn, 2, 2);
            ASSERT_FALSE(pic.pixels.empty());
            CXBarcodeObject o(0);
            const WCHAR *psz = o.Read(21, pic.pixels.data(), pic.nH, pic.nW, 0, 0);
            if (psz) {
                EXPECT_NE(Narrow(psz), Listing(pic.codewords, 0).substr(0, Narrow(psz).size()));
            }
        }
    }
}

/* Pictures that hold no symbol: refused with the size report, nothing read outside them. */
TEST_F(DataMatrixTest, PicturesWithoutASymbolAreRefused)
{
    struct Case {
        const char *pszName;
        int nW, nH;
        std::vector<DWORD> pixels;
        const char *pszError; /* start of the last error (the message id and its inserts) */
    };
    auto filled = [](int w, int h, DWORD c) { return std::vector<DWORD>(size_t(w) * size_t(h), c); };
    std::vector<Case> cases = {
        {"all white", 20, 20, filled(20, 20, kBack), "[28998 "},
        {"all black", 20, 20, filled(20, 20, kBar), "[28998 "},
        {"one pixel", 1, 1, filled(1, 1, kBar), "[28998 "},
    };
    /* The top row's run of the bar colour reaches the right edge. */
    std::vector<DWORD> run = filled(30, 12, kBack);
    std::fill(run.begin() + 5, run.begin() + 30, kBar);
    cases.push_back({"run to the edge", 30, 12, run, "[28998 "});
    /* The same with bounds 10 x 10 pixels apart, which is a size: refused as not holding it. */
    std::vector<DWORD> square = filled(12, 12, kBack);
    for (int y = 1; y < 12; ++y)
        std::fill_n(square.begin() + y * 12 + 1, 11, kBar);
    cases.push_back({"bounds of a size", 12, 12, square, "[25001 0 8"});
    /* A module of 2 over a block 20 x 24: 10 x 12 modules is no size. */
    std::vector<DWORD> block = filled(30, 30, kBack);
    for (int y = 3; y < 23; ++y)
        for (int x = 3; x < 27; ++x)
            block[size_t(y) * 30 + size_t(x)] = (y == 3 && (x - 3) % 4 >= 2) ? kBack : kBar;
    cases.push_back({"no size", 30, 30, block, "[28998 10 12"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszName);
        CXBarcodeObject o(0);
        EXPECT_EQ(o.Read(21, c.pixels.data(), c.nH, c.nW, 0, 1), nullptr);
        EXPECT_EQ(Narrow(o.GetLastErrorText()).rfind(c.pszError, 0), 0u) << Narrow(o.GetLastErrorText());
    }
}
