/*
 * PDF417 through the bar-code object: the type's mask and defaults, the codewords of each
 * compaction and their choice, level and size choice with their refusals, the error
 * correction checked as a polynomial over GF(929), the row layout, module sizes, and reading
 * a painted symbol back as its codewords.  zint and the readers are in Pdf417OracleTest.cpp.
 */
#include "BarcodeTestSupport.h"

#include "matrix/Pdf417.h"
#include "matrix/Pdf417Encoder.h"
#include "matrix/Pdf417Tables.h"

#include <algorithm>
#include <map>

namespace {

using Pdf417Test = BarcodeFixture;

const RECT kBig = {0, 0, 4000, 4000};

std::string Narrow(LPCWSTR psz)
{
    std::string s;
    for (; psz && *psz; ++psz)
        s += char(*psz);
    return s;
}

CXPdf417Symbology *Pdf(CXBarcodeObject &o) { return static_cast<CXPdf417Symbology *>(o.GetSymbology()); }

std::vector<int> AllCodewords(CXBarcodeObject &o)
{
    const CXPdf417Symbology *p = Pdf(o);
    return std::vector<int>(p->Codewords(), p->Codewords() + p->CodewordCount());
}

/* The data codewords: after the length descriptor, before the padding and error correction. */
std::vector<int> DataCodewords(CXBarcodeObject &o)
{
    const std::vector<int> all = AllCodewords(o);
    if (all.empty())
        return all;
    std::vector<int> data(all.begin() + 1, all.begin() + all[0]);
    while (!data.empty() && data.back() == 900)
        data.pop_back();
    return data;
}

std::u16string Repeat(const std::u16string &s, int n)
{
    std::u16string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

/* The pattern's cluster number from its bar widths: (b1 - b2 + b3 - b4 + 9) mod 9. */
int ClusterOf(uint32_t pattern)
{
    int aBars[4] = {}, nBar = -1;
    for (int b = 16, prev = 0; b >= 0; --b) {
        const int bit = (pattern >> b) & 1;
        if (bit && !prev)
            ++nBar;
        if (bit && nBar >= 0 && nBar < 4)
            ++aBars[nBar];
        prev = bit;
    }
    return (aBars[0] - aBars[1] + aBars[2] - aBars[3] + 9) % 9;
}

uint32_t PatternAt(const std::vector<uint8_t> &modules, size_t nCodeword)
{
    uint32_t p = 0;
    for (size_t b = 0; b < 17; ++b)
        p = (p << 1) | modules[nCodeword * 17 + b];
    return p;
}

} // namespace

TEST_F(Pdf417Test, TypeMaskDefaultsAndNumbers)
{
    CXBarcodeObject o(0);
    EXPECT_EQ(o.GetTypeOptionsMask(22), DWORD(266291200));
    double d = 0.0;
    ASSERT_EQ(o.GetTypeDefaultRowHeight(&d, 22), 0);
    EXPECT_EQ(d, 4.0);
    /* A number is a codeword: 928 is one, 929 is not. */
    EXPECT_EQ(o.Init(22, u"<928>A", &kBig, BCOPT_TOKENS, 0, 0), 0);
    EXPECT_EQ(o.Init(22, u"<929>A", &kBig, BCOPT_TOKENS, 0, 0), 2);
    EXPECT_EQ(std::u16string(o.GetLastErrorText()), Named(28262, u"0x3A1"));

    /* Width in modules: columns x 17 + 1; height: rows x row height, truncated. */
    ASSERT_EQ(o.Init(22, u"PDF417", &kBig, 0, 0, 0), 0);
    const int nRows = Pdf(o)->Rows(), nColumns = Pdf(o)->Columns();
    int w = 0, h = 0;
    ASSERT_EQ(o.GetSizeInModules(&w, &h), 0);
    EXPECT_EQ(w, nColumns * 17 + 1);
    EXPECT_EQ(h, nRows * 4);
    ASSERT_EQ(o.SetRowHeight(2.7), 0);
    ASSERT_EQ(o.GetSizeInModules(&w, &h), 0);
    EXPECT_EQ(h, int(nRows * 2.7));
    ASSERT_EQ(o.Init(22, u"PDF417", &kBig, BCOPT_VERTICAL, 0, 0), 0);
    ASSERT_EQ(o.GetSizeInModules(&w, &h), 0);
    EXPECT_EQ(w, nRows * 4);
    EXPECT_EQ(h, nColumns * 17 + 1);
}

/* The data codewords of each compaction, and what the automatic choice picks. */
TEST_F(Pdf417Test, CompactionCodewords)
{
    const struct Row {
        const char *pszName;
        std::u16string text;
        DWORD dwOptions;
        std::vector<int> data; /* the exact data codewords, or empty */
        std::vector<int> present, absent;
    } kaRows[] = {
        {"text only", u"PDF417", 0, {453, 178, 121, 239}, {}, {900, 901, 902, 913, 924}},
        {"13 digits numeric", u"1234567890123", 0, {902, 17, 110, 836, 811, 223}, {902}, {}},
        {"12 digits in text", u"123456789012", 0, {}, {}, {902, 901, 924}},
        {"6 bytes", Repeat(u"\u00e9", 6), 0, {924, 391, 899, 481, 514, 273}, {924}, {901}},
        {"7 bytes", Repeat(u"\u00e9", 7), 0, {901, 391, 899, 481, 514, 273, 233}, {901}, {924}},
        /* alpha, the lower latch, a punctuation shift, mixed for digits */
        {"sub-modes", u"Ab c!9", 0, {}, {}, {900, 901, 902, 913, 924}},
        {"byte shift", u"AB\u00e9CD", 0, {}, {913, 233}, {901, 924}},
        {"number as codeword", u"AB<921>CD", BCOPT_TOKENS, {1, 921, 63}, {}, {}},
        /* a number ends a byte run as a token does, and stands as it is */
        {"number in a byte run", u"\u00e9\u00e9\u00e9<921>\u00e9\u00e9\u00e9", BCOPT_TOKENS,
         {901, 233, 233, 233, 921, 901, 233, 233, 233}, {}, {}},
        {"tokens", u"<TC ALPHA>A<TC MIXED>1<TC PUNCTUATION>;<TC ALPHA>B<BC>\u00e9<NC>77", BCOPT_CODE_SETS,
         {28, 55, 29, 59, 901, 233, 902, 177}, {}, {}},
        {"reader init", u"<READER INIT>AB", BCOPT_CODE_SETS, {921, 1}, {}, {}},
    };
    for (const Row &r : kaRows) {
        SCOPED_TRACE(r.pszName);
        CXBarcodeObject o(0);
        ASSERT_EQ(o.Init(22, r.text.c_str(), &kBig, r.dwOptions, 0, 0), 0) << Utf8(o.GetLastErrorText());
        const std::vector<int> data = DataCodewords(o);
        if (!r.data.empty()) {
            EXPECT_EQ(data, r.data);
        }
        for (int v : r.present)
            EXPECT_NE(std::find(data.begin(), data.end(), v), data.end()) << v;
        for (int v : r.absent)
            EXPECT_EQ(std::find(data.begin(), data.end(), v), data.end()) << v;
    }
}

/* The automatic level follows the data count; a given level, rows or columns are kept and
 * the other dimension completed. */
TEST_F(Pdf417Test, LevelAndSize)
{
    const struct Row {
        const char *pszName;
        std::u16string text;
        int nLevel; /* -1: automatic */
        int nRows, nColumns;
        int nData, nWantLevel, nWantRows, nWantColumns; /* 0: not checked */
    } kaRows[] = {
        {"40 data codewords", Repeat(u"A", 80), -1, 0, 0, 40, 2, 0, 0},
        {"41 data codewords", Repeat(u"A", 82), -1, 0, 0, 41, 3, 0, 0},
        {"rows given", Repeat(u"A", 14), 0, 3, 0, 7, 0, 3, 8},
        {"columns given", Repeat(u"A", 14), 0, 0, 6, 7, 0, 5, 6},
        {"both given", u"PDF417", 4, 20, 10, 4, 4, 20, 10},
    };
    for (const Row &r : kaRows) {
        SCOPED_TRACE(r.pszName);
        CXBarcodeObject o(0);
        ASSERT_EQ(o.Init(22, r.text.c_str(), &kBig, 0, r.nRows, r.nColumns), 0);
        if (r.nLevel >= 0) {
            ASSERT_EQ(o.SetErrorCorrectionLevel(r.nLevel), 0);
        }
        const CXPdf417Symbology *p = Pdf(o);
        EXPECT_EQ(int(DataCodewords(o).size()), r.nData);
        const int nLevel = r.nWantLevel ? r.nWantLevel : p->Level();
        EXPECT_EQ(p->Level(), nLevel);
        EXPECT_EQ(p->CodewordCount(), p->Rows() * (p->Columns() - 4));
        EXPECT_EQ(AllCodewords(o)[0] + (2 << nLevel), p->CodewordCount()) << "length descriptor";
        if (r.nWantRows) {
            EXPECT_EQ(p->Rows(), r.nWantRows);
            EXPECT_EQ(p->Columns(), r.nWantColumns);
        }
    }
    /* Automatic sizes grow with the data and always hold it. */
    for (int n : {1, 30, 100, 300, 600, 900, 1200}) {
        SCOPED_TRACE(n);
        CXBarcodeObject o(0);
        const std::u16string text = Repeat(u"Z", n);
        ASSERT_EQ(o.Init(22, text.c_str(), &kBig, 0, 0, 0), 0);
        const CXPdf417Symbology *p = Pdf(o);
        EXPECT_GE(p->Rows(), 3);
        EXPECT_LE(p->Rows(), 90);
        EXPECT_GE(p->Columns(), 5);
        EXPECT_LE(p->Columns(), 34);
        EXPECT_LE(p->CodewordCount(), 928);
    }
}

TEST_F(Pdf417Test, RefusalsAnswerTheirCodeAndMessage)
{
    const struct Row {
        const char *pszName;
        std::u16string text;
        DWORD dwOptions;
        int nLevel; /* -1: automatic */
        int nRows, nColumns;
        int nCode;
        std::u16string error;
    } kaRows[] = {
        {"2 rows", u"A", 0, -1, 2, 10, 31, Named(25033, u"2", u"10")},
        {"35 columns", u"A", 0, -1, 10, 35, 31, Named(25033, u"10", u"35")},
        {"rows alone too few", u"A", 0, -1, 2, 0, 31, Named(25033, u"2", u"0")},
        {"rows alone negative", u"A", 0, -1, -5, 0, 31, Named(25033, u"-5", u"0")},
        {"columns alone too many", u"A", 0, -1, 0, 40, 31, Named(25033, u"0", u"40")},
        {"capacity above 928", u"A", 0, -1, 90, 34, 31, Named(25033, u"90", u"34")},
        {"level 9", u"A", 0, 9, 0, 0, 27, Named(25005, u"9", u"8")},
        {"raw, level automatic", u"<3><1><2>", BCOPT_RAW, -1, 3, 5, 27, Named(25005, u"-1", u"8")},
        {"raw not filling", u"<1><2><3><4><5>", BCOPT_RAW, 0, 3, 6, 25, Named(25001, u"5", u"6")},
        {"raw, automatic size not filled", u"<1><2><3><4><5><6><7>", BCOPT_RAW, 0, 0, 0, 25, Named(25001, u"7", u"12")},
        {"punctuation from alpha", u"<TC PUNCTUATION>;", BCOPT_CODE_SETS, -1, 0, 0, 2,
         Named(25000, u"TC PUNCTUATION", u"TC ALPHA")},
        {"lower character in forced alpha", u"Ab", BCOPT_CODE_SETS, -1, 0, 0, 2, Named(25000, u"b", u"TC ALPHA")},
        {"numeric without digits", u"<NC>A", BCOPT_CODE_SETS, -1, 0, 0, 2, Named(25000, u"A", u"NC")},
        {"token unknown to the type", u"<FNC1>A", BCOPT_TOKENS, -1, 0, 0, 2, Named(25000, u"FNC1", u"TC ALPHA")},
        {"no 1252 byte", u"A\u4e00", 0, -1, 0, 0, 2, Named(28262, u"\u4e00")},
        {"more than the size holds", Repeat(u"A", 40), 0, -1, 3, 6, 26, Named(25002, u"29", u"6")},
        {"no size holds it", Repeat(u"1", 2600), 0, -1, 0, 0, 26, Named(25002, u"953", u"957")},
        {"compaction past 928", Repeat(u"\u00e9", 1200), 0, -1, 0, 0, 26, Named(25002, u"929", u"928")},
    };
    for (const Row &r : kaRows) {
        SCOPED_TRACE(r.pszName);
        CXBarcodeObject o(0);
        int nCode = o.Init(22, r.text.c_str(), &kBig, r.dwOptions, r.nRows, r.nColumns);
        if (r.nLevel >= 0)
            nCode = o.SetErrorCorrectionLevel(r.nLevel);
        EXPECT_EQ(nCode, r.nCode);
        EXPECT_EQ(std::u16string(o.GetLastErrorText()), r.error) << Utf8(o.GetLastErrorText());
    }
}

/* Every level's symbol is a code word of its generator: the polynomial of all codewords
 * (the first the highest power) vanishes at 3^1 .. 3^k over GF(929), worked out here by
 * Horner's rule without the encoder's tables. */
TEST_F(Pdf417Test, ErrorCorrectionVanishesAtThePowersOfThree)
{
    for (int nLevel = 0; nLevel <= 8; ++nLevel) {
        SCOPED_TRACE(nLevel);
        CXBarcodeObject o(0);
        ASSERT_EQ(o.Init(22, u"Error correction over GF(929), 2026", &kBig, 0, 0, 0), 0);
        ASSERT_EQ(o.SetErrorCorrectionLevel(nLevel), 0);
        const std::vector<int> all = AllCodewords(o);
        ASSERT_EQ(Pdf(o)->Level(), nLevel);
        const int k = 2 << nLevel;
        ASSERT_GT(int(all.size()), k);
        int nRoot = 1;
        for (int i = 1; i <= k; ++i) {
            nRoot = nRoot * 3 % 929;
            int64_t v = 0;
            for (int c : all)
                v = (v * nRoot + c) % 929;
            EXPECT_EQ(v, 0) << "at 3^" << i;
        }
    }
    /* Level 0's generator, (x - 3)(x - 9) = x^2 - 12x + 27. */
    EXPECT_EQ(Pdf417Coefficients(0), (std::vector<int>{27, 917}));
    EXPECT_EQ(Pdf417Coefficients(8).size(), 512u);
}

TEST_F(Pdf417Test, SettingLevelOrRowHeightLaysOutAgain)
{
    CXBarcodeObject o(0);
    ASSERT_EQ(o.Init(22, u"LEVEL AND ROW HEIGHT", &kBig, 0, 0, 0), 0);
    ASSERT_EQ(o.SetErrorCorrectionLevel(5), 0);
    ASSERT_EQ(o.SetRowWidth(2), 0);
    CXPdf417Symbology *p = Pdf(o);
    EXPECT_EQ(p->CodewordCount() - AllCodewords(o)[0], 64);
    const int nHeight4 = p->GetHeight();
    ASSERT_EQ(o.SetRowHeight(3.0), 0);
    EXPECT_EQ(p->GetHeight() * 4, nHeight4 * 3);
    EXPECT_EQ(o.SetErrorCorrectionLevel(255), 0) << "255: automatic again";
    EXPECT_EQ(p->Level(), 2);
}

/* A level set after the text was encoded keeps what compaction made of it: whatever came
 * before (another level, a refused one, the same one again), each answer, symbol and refusal
 * message is the one a fresh object given that level at once has.  (After a refusal the last
 * error and the level read back are the object's history, not the encoding's: a success
 * leaves the last error as it was, and a refusal the level of the last symbol.) */
TEST_F(Pdf417Test, LevelSetAgainGivesWhatAFreshEncodingGives)
{
    const struct Row {
        const char *pszName;
        std::u16string text;
        DWORD dwOptions;
        int nRows, nColumns;
    } kaRows[] = {
        {"capitals in a given size", Repeat(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 8).substr(0, 200), 0, 20, 10},
        {"mixed modes, automatic size", u"Order 12345678901234 \u00e9t\u00e9 <b>x</b>; lower Upper", 0, 0, 0},
        {"rows given", Repeat(u"pdf417 ", 9), 0, 6, 0},
        {"too long for small levels' size", Repeat(u"A", 40), 0, 3, 12},
        {"modes by tokens", u"<TC LOWER>abc<TC MIXED>123", BCOPT_CODE_SETS, 0, 0},
    };
    const int kaLevels[] = {3, 3, 0, 9, 5, 255, 8, 1, -2, 2};
    for (const Row &r : kaRows) {
        SCOPED_TRACE(r.pszName);
        CXBarcodeObject again(0);
        again.Init(22, r.text.c_str(), &kBig, r.dwOptions, r.nRows, r.nColumns);
        for (int nLevel : kaLevels) {
            SCOPED_TRACE(nLevel);
            const int nAgain = again.SetErrorCorrectionLevel(nLevel);
            CXBarcodeObject fresh(0);
            fresh.Init(22, r.text.c_str(), &kBig, r.dwOptions, r.nRows, r.nColumns);
            const int nFresh = fresh.SetErrorCorrectionLevel(nLevel);
            EXPECT_EQ(nAgain, nFresh);
            if (nFresh != 0)
                EXPECT_EQ(std::u16string(again.GetLastErrorText()), std::u16string(fresh.GetLastErrorText()));
            else
                EXPECT_EQ(Pdf(again)->Level(), Pdf(fresh)->Level());
            EXPECT_EQ(AllCodewords(again), AllCodewords(fresh));
            EXPECT_EQ(Pdf(again)->Rows(), Pdf(fresh)->Rows());
            EXPECT_EQ(Pdf(again)->Columns(), Pdf(fresh)->Columns());
        }
    }
}

/* Rows 0, 1, 2 in clusters 0, 3, 6 and again; start, indicators, stop and the final bar. */
TEST_F(Pdf417Test, RowsTakeTheirClusterIndicatorsAndGuards)
{
    CXBarcodeObject o(0);
    ASSERT_EQ(o.Init(22, u"Rows, clusters and their indicators", &kBig, 0, 7, 12), 0);
    ASSERT_EQ(o.SetErrorCorrectionLevel(3), 0);
    const CXPdf417Symbology *p = Pdf(o);
    const int nRows = p->Rows(), nColumns = p->Columns();
    ASSERT_EQ(nRows, 7);
    for (int r = 0; r < nRows; ++r) {
        SCOPED_TRACE(r);
        const std::vector<uint8_t> modules = p->RowModules(r);
        ASSERT_EQ(modules.size(), size_t(nColumns) * 17 + 1);
        EXPECT_EQ(PatternAt(modules, 0), kPdf417Start);
        EXPECT_EQ(PatternAt(modules, size_t(nColumns) - 1), kPdf417Stop);
        EXPECT_EQ(modules.back(), 1);
        for (int k = 1; k < nColumns - 1; ++k)
            EXPECT_EQ(ClusterOf(PatternAt(modules, size_t(k))), (r % 3) * 3) << k;
        const int nLeft = Pdf417Codeword(r % 3, PatternAt(modules, 1));
        const int nRight = Pdf417Codeword(r % 3, PatternAt(modules, size_t(nColumns) - 2));
        const int g = r / 3 * 30;
        const int aExpected[3][2] = {{g + (nRows - 1) / 3, g + nColumns - 5},
                                     {g + 3 * 3 + (nRows - 1) % 3, g + (nRows - 1) / 3},
                                     {g + nColumns - 5, g + 3 * 3 + (nRows - 1) % 3}};
        EXPECT_EQ(nLeft, aExpected[r % 3][0]);
        EXPECT_EQ(nRight, aExpected[r % 3][1]);
        for (int k = 0; k < nColumns - 4; ++k)
            EXPECT_EQ(Pdf417Codeword(r % 3, PatternAt(modules, size_t(k) + 2)),
                      p->Codewords()[r * (nColumns - 4) + k]);
    }
}

/* The cluster tables: every pattern is four bars and four spaces of 1 to 6 modules, of its
 * cluster's number, found again from the pattern, and no two alike in a cluster. */
TEST_F(Pdf417Test, ClusterTablesAreWellFormed)
{
    for (int c = 0; c < 3; ++c) {
        std::map<uint32_t, int> seen;
        for (int w = 0; w < 929; ++w) {
            const uint32_t p = Pdf417Pattern(c, w);
            std::vector<int> runs;
            for (int b = 16, prev = -1; b >= 0; --b) {
                const int bit = (p >> b) & 1;
                if (bit != prev)
                    runs.push_back(0);
                ++runs.back();
                prev = bit;
            }
            EXPECT_EQ(runs.size(), 8u) << c << " " << w;
            EXPECT_EQ((p >> 16) & 1, 1u);
            EXPECT_LE(*std::max_element(runs.begin(), runs.end()), 6);
            EXPECT_EQ(ClusterOf(p), 3 * c);
            EXPECT_EQ(Pdf417Codeword(c, p), w);
            EXPECT_TRUE(seen.emplace(p, w).second);
        }
    }
}

TEST_F(Pdf417Test, ModuleSizeAndTheRectangleItNeeds)
{
    /* 5 rows of 7 columns: 120 x 20 modules. */
    const struct Row {
        LONG w, h;
        DWORD dwOptions;
        int nModule; /* 0: the owner's module 2 */
        int nCode;
    } kaRows[] = {{240, 40, 0, 2, 0},
                  {239, 40, 0, 2, 8},
                  {240, 39, 0, 2, 8},
                  {40, 240, BCOPT_VERTICAL, 2, 0},
                  {40, 239, BCOPT_VERTICAL, 2, 8},
                  {240, 40, BCOPT_VERTICAL, 2, 8},
                  {1000, 60, 0, 0, 0},
                  {119, 1000, 0, 0, 8}};
    for (const Row &r : kaRows) {
        SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << " options " << r.dwOptions);
        CXBarcodeObject o(0);
        ASSERT_EQ(o.Init(22, u"MODULE", &kBig, r.dwOptions, 5, 7), 0);
        if (r.nModule) {
            ASSERT_EQ(o.SetRowWidth(r.nModule), 0);
        }
        EXPECT_EQ(o.SetRect(0, 0, r.w, r.h), r.nCode);
        if (r.nCode != 0) {
            EXPECT_EQ(std::u16string(o.GetLastErrorText()), Named(28269, u""));
        } else {
            const CXPdf417Symbology *p = Pdf(o);
            EXPECT_EQ(p->ModuleSize(), r.nModule ? r.nModule : 3);
        }
    }
    /* A huge module or row height stays within int: refused, not wrapped. */
    CXBarcodeObject o(0);
    ASSERT_EQ(o.Init(22, u"MODULE", &kBig, 0, 5, 7), 0);
    EXPECT_EQ(o.SetRowWidth(0x7FFFFFFF), 8);
    ASSERT_EQ(o.SetRowWidth(0), 0);
    EXPECT_EQ(o.SetRowHeight(1e300), 8);
}

namespace {

const DWORD kBack = 0x00FFFFFF, kBar = 0x00000000;

struct Painted {
    std::vector<DWORD> pixels;
    int nW = 0, nH = 0;
    std::vector<int> codewords;
    int nRows = 0, nColumns = 0, nLevel = 0;
};

/* The text painted by the object with a module of nModule pixels, centred in a rectangle two
 * modules larger on every side. */
Painted PaintSymbol(const char16_t *pszText, int nRows, int nColumns, int nLevel, int nModule, double dRowHeight = 0)
{
    Painted pic;
    CXBarcodeObject o(0);
    /* The level is the object's from Init on: size and text come after it. */
    if (o.Init(22, u"", &kBig, BCOPT_HCENTRE | BCOPT_VCENTRE, 0, 0) != 0 ||
        (nLevel >= 0 && o.SetErrorCorrectionLevel(nLevel) != 0))
        return pic;
    o.SetRequestedDimensions(nRows, nColumns);
    if (o.SetText(pszText) != 0)
        return pic;
    if (dRowHeight > 0 && o.SetRowHeight(dRowHeight) != 0)
        return pic;
    const CXPdf417Symbology *p = Pdf(o);
    const int64_t nRowPixels = int64_t(nModule * (dRowHeight > 0 ? dRowHeight : 4.0));
    pic.nW = (p->Columns() * 17 + 1 + 4) * nModule;
    pic.nH = int(p->Rows() * nRowPixels + 4 * nModule);
    BITMAPINFO bmi = {};
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), pic.nW, -pic.nH, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void *pv = nullptr;
    HBITMAP hbm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &pv, nullptr, 0);
    HDC hdc = CreateCompatibleDC(nullptr);
    SelectObject(hdc, hbm);
    if (o.SetRowWidth(nModule) == 0 && o.SetRect(0, 0, pic.nW, pic.nH) == 0) {
        o.SetBarColour(kBar);
        o.SetBackColour(kBack);
        if (o.Paint(hdc, 0.0f) == 0) {
            const DWORD *pBits = static_cast<const DWORD *>(pv);
            pic.pixels.assign(pBits, pBits + size_t(pic.nW) * size_t(pic.nH));
            pic.codewords = AllCodewords(o);
            pic.nRows = p->Rows();
            pic.nColumns = p->Columns();
            pic.nLevel = p->Level();
        }
    }
    DeleteDC(hdc);
    DeleteObject(hbm);
    return pic;
}

/* What the plain listing of a painted symbol should be: each row's indicators around its
 * codewords. */
std::string PlainListing(const Painted &pic)
{
    CXBarcodeObject o(0);
    std::string s;
    const int nData = pic.nColumns - 4;
    for (int r = 0; r < pic.nRows; ++r) {
        const int g = r / 3 * 30;
        const int a = g + (pic.nRows - 1) / 3, b = g + pic.nLevel * 3 + (pic.nRows - 1) % 3, c = g + pic.nColumns - 5;
        const int aLeft[3] = {a, b, c}, aRight[3] = {c, a, b};
        s += "<" + std::to_string(aLeft[r % 3]) + ">";
        for (int k = 0; k < nData; ++k)
            s += "<" + std::to_string(pic.codewords[size_t(r * nData + k)]) + ">";
        s += "<" + std::to_string(aRight[r % 3]) + ">";
    }
    return s;
}

} // namespace

TEST_F(Pdf417Test, PaintedSymbolsReadBackAsTheirCodewords)
{
    const struct Row {
        const char16_t *pszText;
        int nRows, nColumns, nLevel, nModule;
        double dRowHeight;
    } kaRows[] = {{u"PDF417", 0, 0, -1, 1, 0},       {u"PDF417", 0, 0, 0, 2, 0},
                  {u"Read back, 2026!", 6, 12, 4, 3, 0}, {u"12345678901234567890", 0, 0, 8, 1, 0},
                  {u"ROW HEIGHT", 0, 0, 1, 2, 3.5}};
    for (const Row &r : kaRows) {
        SCOPED_TRACE(testing::Message() << Utf8(r.pszText) << " module " << r.nModule);
        const Painted pic = PaintSymbol(r.pszText, r.nRows, r.nColumns, r.nLevel, r.nModule, r.dRowHeight);
        ASSERT_FALSE(pic.pixels.empty());
        CXBarcodeObject o(0);
        EXPECT_EQ(Narrow(o.Read(22, pic.pixels.data(), pic.nH, pic.nW, 0, 0)), PlainListing(pic));
        const std::string detailed = Narrow(o.Read(22, pic.pixels.data(), pic.nH, pic.nW, 0, 1));
        EXPECT_EQ(std::count(detailed.begin(), detailed.end(), '\n'), pic.nRows);
        EXPECT_EQ(detailed.find("<Unreadable>"), std::string::npos);
        EXPECT_EQ(detailed.find("???"), std::string::npos);
        const int k = 2 << pic.nLevel;
        EXPECT_NE(detailed.find("<ECC_" + std::to_string(k) + "="), std::string::npos);
        EXPECT_EQ(detailed.find("<ECC_" + std::to_string(k + 1) + "="), std::string::npos);
    }
}

/* "PDF417" at level 0 in 3 rows of 2 columns: every detail of the described listing. */
TEST_F(Pdf417Test, DetailedListingNamesEveryPart)
{
    const Painted pic = PaintSymbol(u"PDF417", 4, 6, 0, 2);
    ASSERT_FALSE(pic.pixels.empty());
    ASSERT_EQ(pic.codewords, (std::vector<int>{6, 453, 178, 121, 239, 900, pic.codewords[6], pic.codewords[7]}));
    CXBarcodeObject o(0);
    const std::string e1 = std::to_string(pic.codewords[6]), e2 = std::to_string(pic.codewords[7]);
    EXPECT_EQ(Narrow(o.Read(22, pic.pixels.data(), pic.nH, pic.nW, 0, 1)),
              "<left1=1><Data Len=6><453><right1=1>\r\n"
              "<left2=0><178><121><right2=1>\r\n"
              "<left3=1><239><PAD=900><right3=0>\r\n"
              "<left4=31><ECC_1=" + e1 + "><ECC_2=" + e2 + "><right4=31>\r\n");
    /* Row 2 redrawn with cluster 0's patterns; a codeword of row 3 made unreadable. */
    Painted doctored = pic;
    const int nModule = 2, nRowPixels = 8, nLeft = 2 * nModule, nTop = 2 * nModule;
    auto redraw = [&](int nRow, int nColumn, uint32_t pattern) {
        for (int y = 0; y < nRowPixels; ++y)
            for (int b = 0; b < 17; ++b)
                for (int x = 0; x < nModule; ++x)
                    doctored.pixels[size_t(nTop + nRow * nRowPixels + y) * size_t(pic.nW) +
                                    size_t(nLeft + (nColumn * 17 + b) * nModule + x)] =
                        (pattern >> (16 - b)) & 1 ? kBar : kBack;
    };
    redraw(1, 2, Pdf417Pattern(0, 178));
    redraw(2, 3, 0x1FFFE);
    EXPECT_EQ(Narrow(o.Read(22, doctored.pixels.data(), doctored.nH, doctored.nW, 0, 1)),
              "<left1=1><Data Len=6><453><right1=1>\r\n"
              "<left2=0><Used Cluster 1 instead of 2><178><121><right2=1>\r\n"
              "<left3=1><239><Unreadable><right3=0>\r\n"
              "<left4=31><ECC_1=" + e1 + "><ECC_2=" + e2 + "><right4=31>\r\n");
    EXPECT_EQ(Narrow(o.Read(22, doctored.pixels.data(), doctored.nH, doctored.nW, 0, 0)).substr(0, 24),
              "<1><6><453><1><0><21178>");
}

/* Pictures whose size the module does not divide, or with no start pattern, are refused;
 * nothing is read outside them. */
TEST_F(Pdf417Test, PicturesThatAreNoSymbolAreRefused)
{
    const Painted pic = PaintSymbol(u"PDF417", 4, 6, 0, 2);
    ASSERT_FALSE(pic.pixels.empty());
    CXBarcodeObject o(0);
    /* One pixel column more of bar on the right of every row: the width is no longer whole. */
    std::vector<DWORD> wider = pic.pixels;
    for (int y = 2 * 2; y < pic.nH - 2 * 2; ++y)
        wider[size_t(y) * size_t(pic.nW) + size_t(pic.nW - 2 * 2)] = kBar;
    EXPECT_EQ(o.Read(22, wider.data(), pic.nH, pic.nW, 0, 0), nullptr);
    EXPECT_EQ(std::u16string(o.GetLastErrorText()), Named(28269, u""));
    /* The last row one pixel shorter: the height is no longer whole. */
    std::vector<DWORD> shorter = pic.pixels;
    for (int x = 0; x < pic.nW; ++x)
        shorter[size_t(pic.nH - 2 * 2 - 1) * size_t(pic.nW) + size_t(x)] = kBack;
    EXPECT_EQ(o.Read(22, shorter.data(), pic.nH, pic.nW, 0, 0), nullptr);
    EXPECT_EQ(std::u16string(o.GetLastErrorText()), Named(28269, u""));
    /* All white, all black, a lone dot. */
    for (DWORD dwFill : {kBack, kBar}) {
        std::vector<DWORD> plain(64 * 64, dwFill);
        EXPECT_EQ(o.Read(22, plain.data(), 64, 64, 0, 0), nullptr);
    }
    std::vector<DWORD> dot(64 * 64, kBack);
    dot[64 * 10 + 10] = kBar;
    EXPECT_EQ(o.Read(22, dot.data(), 64, 64, 0, 0), nullptr);
    /* A bar run wide enough for a module, and the last bar pixel left of its column: the bounds
     * enclose nothing. */
    std::vector<DWORD> crossed(64 * 64, kBack);
    std::fill_n(&crossed[64 * 5 + 20], 24, kBar);
    crossed[64 * 40 + 3] = kBar;
    EXPECT_EQ(o.Read(22, crossed.data(), 64, 64, 0, 1), nullptr);
    EXPECT_EQ(std::u16string(o.GetLastErrorText()), Named(28269, u""));
}
