/*
 * PDF417 against outside tools.  zint (-b 55 --dump, one hex row a symbol row, bar 1) with our
 * rows, data columns and level must draw exactly our rows wherever both encoders choose alike:
 * digits, capital text, "PDF417" and a sweep of long random digit strings over every level and
 * many shapes, which between them meet every pattern of the three clusters.  Then ZXingReader
 * and the Java reader's command-line runner read our painted symbols (2 pixels a module, two
 * modules of quiet zone, PNGs kept in barcode-png/ of the build tree) back as the input's
 * code page 1252 bytes, and ZXingReader finds our level.
 */
#include "BarcodeTestSupport.h"

#include "linear/Code128.h"
#include "matrix/Pdf417.h"
#include "matrix/Pdf417Encoder.h"
#include "matrix/Pdf417Tables.h"

#include <kpctldraw.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <sstream>

namespace {

using Pdf417Oracle = BarcodeFixture;

/* zint's rows as "0"/"1" text, each cut to the symbol's width. */
std::vector<std::string> ZintRows(const std::string &data, int nLevel, int nRows, int nDataColumns, size_t nWidth)
{
    int nStatus = -1;
    const std::string out = Run("zint -b 55 --dump --rows=" + std::to_string(nRows) + " --cols=" +
                                    std::to_string(nDataColumns) + " --secure=" + std::to_string(nLevel) + " -d '" +
                                    data + "' 2>/dev/null",
                                &nStatus);
    if (nStatus != 0)
        return {"zint failed"};
    std::vector<std::string> rows;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::string bits;
        for (char c : line) {
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                continue;
            const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
            for (int b = 3; b >= 0; --b)
                bits += ((v >> b) & 1) ? '1' : '0';
        }
        if (!bits.empty())
            rows.push_back(bits.substr(0, nWidth));
    }
    return rows;
}

struct STOurs {
    std::vector<std::string> rows;
    std::vector<int> codewords;
};

/* Our symbol for the text at a level and size (columns counting the four guards). */
bool Encode(const std::string &data, int nLevel, int nRows, int nColumns, STOurs *pOurs)
{
    CXBarcodeObject o(0);
    const RECT big = {0, 0, 4000, 4000};
    const std::u16string text(data.begin(), data.end());
    if (o.Init(22, u"", &big, 0, 0, 0) != 0 || o.SetErrorCorrectionLevel(nLevel) != 0)
        return false;
    o.SetRequestedDimensions(nRows, nColumns);
    if (o.SetText(text.c_str()) != 0)
        return false;
    const auto *p = static_cast<CXPdf417Symbology *>(o.GetSymbology());
    pOurs->rows.clear();
    for (int r = 0; r < p->Rows(); ++r) {
        std::string row;
        for (uint8_t m : p->RowModules(r))
            row += m ? '1' : '0';
        pOurs->rows.push_back(row);
    }
    pOurs->codewords.assign(p->Codewords(), p->Codewords() + p->CodewordCount());
    return true;
}

/* A row's codewords read through our cluster tables (-1 where no pattern matches). */
std::string RowCodewords(const std::string &row, int nCluster)
{
    std::string s;
    for (size_t k = 1; (k + 2) * 17 <= row.size(); ++k) {
        const uint32_t p = uint32_t(std::stoul(row.substr(k * 17, 17), nullptr, 2));
        s += std::to_string(Pdf417Codeword(nCluster, p)) + " ";
    }
    return s;
}

/* Equal rows, or both codeword lists of the first differing row. */
void ExpectSameRows(const std::vector<std::string> &zint, const std::vector<std::string> &ours)
{
    ASSERT_EQ(zint.size(), ours.size());
    for (size_t r = 0; r < ours.size(); ++r)
        if (zint[r] != ours[r]) {
            ADD_FAILURE() << "row " << r << "\n zint: " << RowCodewords(zint[r], int(r % 3))
                          << "\n ours: " << RowCodewords(ours[r], int(r % 3));
            return;
        }
}

} // namespace

TEST_F(Pdf417Oracle, RowsEqualZints)
{
    const struct Row {
        std::string data;
        int nLevel, nRows, nColumns;
    } kaRows[] = {
        {"PDF417", 0, 4, 6},
        {"PDF417", 2, 5, 7},
        {"1234567890123", 1, 3, 8},
        {"31415926535897932384626433832795028841971693993751058209749445923078164062862", 3, 8, 10},
        {"PDF417 STACKED SYMBOL WITH CAPITALS ONLY", 4, 15, 8},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ ABCDEFGHIJKLMNOPQRSTUVWXYZ", 5, 35, 7},
    };
    for (const Row &r : kaRows) {
        SCOPED_TRACE(r.data);
        STOurs ours;
        ASSERT_TRUE(Encode(r.data, r.nLevel, r.nRows, r.nColumns, &ours));
        ExpectSameRows(ZintRows(r.data, r.nLevel, r.nRows, r.nColumns - 4, ours.rows[0].size()), ours.rows);
    }
}

/* Long random digits (one seed) over the levels and shapes, until every pattern of the three
 * clusters has been drawn by both. */
TEST_F(Pdf417Oracle, DigitSweepMeetsEveryPatternAndEqualsZint)
{
    std::mt19937 random(417);
    std::set<std::pair<int, uint32_t>> met;
    int nSymbols = 0;
    for (int nTry = 0; nTry < 400 && met.size() < 3u * 929u; ++nTry) {
        /* Every level first, then the large ones, whose error codewords reach every value. */
        const int nLevel = nTry < 27 ? nTry % 9 : 7 + int(random() % 2);
        const int nDataColumns = 1 + int(random() % 30);
        std::string digits(13 + random() % 600, '0');
        for (char &c : digits)
            c = char('0' + random() % 10);
        const int nData = 1 + int(digits.size() / 44) * 15 + 15 + 1;
        const int nRows = std::max(3, (nData + (2 << nLevel) + nDataColumns - 1) / nDataColumns);
        if (nRows > 90 || nRows * nDataColumns > 928)
            continue;
        SCOPED_TRACE(testing::Message() << "level " << nLevel << ", " << nRows << " x " << nDataColumns << ", "
                                        << digits.size() << " digits");
        STOurs ours;
        if (!Encode(digits, nLevel, nRows, nDataColumns + 4, &ours))
            continue; /* the estimate was short: another shape */
        ++nSymbols;
        const std::vector<std::string> zint = ZintRows(digits, nLevel, nRows, nDataColumns, ours.rows[0].size());
        ExpectSameRows(zint, ours.rows);
        if (HasFailure())
            return;
        for (size_t r = 0; r < ours.rows.size(); ++r)
            for (size_t k = 1; k + 2 <= size_t(nDataColumns) + 3; ++k)
                met.insert({int(r % 3), uint32_t(std::stoul(ours.rows[r].substr(k * 17, 17), nullptr, 2))});
    }
    EXPECT_EQ(met.size(), 3u * 929u) << nSymbols << " symbols";
}

namespace {

struct ReaderCase {
    std::string name;
    std::u16string text;
    int nLevel; /* -1: automatic */
    int nRows, nColumns;
    double dRowHeight; /* 0: the default */
    DWORD dwTurn;
};

/* Texts of every kind and each compaction, every level, shapes, row heights and turns. */
std::vector<ReaderCase> ReaderCases()
{
    std::vector<ReaderCase> cases = {
        {"digits", u"0123456789012345678901234567890123456789", -1, 0, 0, 0, 0},
        {"upper", u"PDF417 STACKED SYMBOL", -1, 0, 0, 0, 0},
        {"lower", u"the quick brown fox jumps over the lazy dog", -1, 0, 0, 0, 0},
        {"mixed", u"Mixed Case 42, Text/Numbers: 7*8=56 & 100%", -1, 0, 0, 0, 0},
        {"punctuation", u"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", -1, 0, 0, 0, 0},
        {"latin1", u"\u00e9t\u00e9 \u00e0 la fa\u00e7on \u00c6\u00d8\u00c5 \u00ff", -1, 0, 0, 0, 0},
        {"bytes", u"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9 and \u00e7\u00e7\u00e7\u00e7\u00e7\u00e7\u00e7", -1, 0, 0, 0, 0},
        {"shifted-byte", u"AB\u00e9CD", -1, 0, 0, 0, 0},
        {"lines", u"Line one\r\nLine two\tTabbed", -1, 0, 0, 0, 0},
        {"digits-in-text", u"Order 12345678901234567 shipped", -1, 0, 0, 0, 0},
        /* Punctuation latched, an odd count of values ended by 29 (there the latch to alpha)
           before a shifted byte: what follows is written in alpha, as a reader goes on. */
        {"punctuation-odd-byte", u"90;<>\u00e9;<>", -1, 0, 0, 0, 0},
        {"punctuation-odd-long", u"287374V90\u00e9)_~/", 0, 0, 0, 0, 0},
        {"wide", u"WIDE SYMBOL OF THIRTY DATA COLUMNS", 2, 3, 34, 0, 0},
        {"tall", u"TALL", 1, 40, 5, 0, 0},
        {"row-height-3", u"ROW HEIGHT 3", 2, 0, 0, 3.0, 0},
        {"row-height-5.5", u"ROW HEIGHT 5.5", 2, 0, 0, 5.5, 0},
        {"flipped", u"Turned half a turn", -1, 0, 0, 0, BCOPT_FLIPPED},
        {"vertical", u"Turned a quarter", -1, 0, 0, 0, BCOPT_VERTICAL},
        {"vertical-flipped", u"Turned three quarters", -1, 0, 0, 0, BCOPT_VERTICAL | BCOPT_FLIPPED},
    };
    for (int nLevel = 0; nLevel <= 8; ++nLevel) {
        const std::string level = std::to_string(nLevel);
        cases.push_back({"level-" + level, u"Level " + std::u16string(level.begin(), level.end()), nLevel, 0, 0, 0, 0});
    }
    return cases;
}

struct Picture {
    std::string path;
    int nLevel = 0;
};

/* Painted through the object and the machine's painter at 2 pixels a module, centred in a
 * rectangle two modules larger on every side. */
Picture PaintPicture(const ReaderCase &c)
{
    Picture pic;
    CXBarcodeObject o(0);
    const RECT big = {0, 0, 4000, 4000};
    const DWORD dwOptions = c.dwTurn | BCOPT_HCENTRE | BCOPT_VCENTRE;
    if (o.Init(22, u"", &big, dwOptions, 0, 0) != 0 || (c.nLevel >= 0 && o.SetErrorCorrectionLevel(c.nLevel) != 0))
        return pic;
    o.SetRequestedDimensions(c.nRows, c.nColumns);
    if (o.SetText(c.text.c_str()) != 0 || (c.dRowHeight > 0 && o.SetRowHeight(c.dRowHeight) != 0))
        return pic;
    int w = 0, h = 0;
    const int nModule = 2;
    if (o.SetRowWidth(nModule) != 0 || o.GetSizeInModules(&w, &h) != 0)
        return pic;
    const LONG cx = (w + 4) * nModule, cy = (h + 4) * nModule;
    Canvas picture(cx, cy);
    mkdir(KP_BARCODE_PNG_DIR, 0755);
    const std::string path = std::string(KP_BARCODE_PNG_DIR) + "/pdf417-" + c.name + ".png";
    if (o.SetRect(0, 0, cx, cy) == 0 && o.Paint(picture.hdc, 0.0f) == 0 &&
        KpWriteBitmapPng(picture.hbm, path.c_str())) {
        pic.path = path;
        pic.nLevel = static_cast<CXPdf417Symbology *>(o.GetSymbology())->Level();
    }
    return pic;
}

std::string Bytes1252(const std::u16string &text)
{
    std::string out;
    for (char16_t c : text) {
        char b = 0;
        WideCharToMultiByte(1252, 0, &c, 1, &b, 1, nullptr, nullptr);
        out += b;
    }
    return out;
}

/* Latin-1 bytes as UTF-8 (the Java runner prints text; these cases hold no 0x80..0x9F). */
std::string Latin1ToUtf8(const std::string &bytes)
{
    std::string out;
    for (unsigned char b : bytes) {
        if (b < 0x80) {
            out += char(b);
        } else {
            out += char(0xC0 | (b >> 6));
            out += char(0x80 | (b & 0x3F));
        }
    }
    return out;
}

} // namespace

TEST_F(Pdf417Oracle, ReadersReadPaintedSymbols)
{
    std::vector<std::pair<ReaderCase, Picture>> painted;
    for (const ReaderCase &c : ReaderCases()) {
        SCOPED_TRACE(c.name);
        const Picture pic = PaintPicture(c);
        ASSERT_FALSE(pic.path.empty());
        painted.push_back({c, pic});
        const std::string bytes = Bytes1252(c.text);
        EXPECT_EQ(::Run("ZXingReader -bytes -format PDF417 '" + pic.path + "' 2>/dev/null"), bytes);
        const std::string report = ::Run("ZXingReader -format PDF417 '" + pic.path + "' 2>/dev/null");
        EXPECT_NE(report.find("EC Level:   " + std::to_string(pic.nLevel) + "\n"), std::string::npos) << report;
    }

    /* The Java reader, once over every picture: "Raw result:" then the text, up to "Parsed result:". */
    std::string command = "java -Dfile.encoding=UTF-8 -Dsun.stdout.encoding=UTF-8 -cp "
                          "/usr/share/java/core.jar:/usr/share/java/javase.jar:/usr/share/java/jcommander.jar "
                          "com.google.zxing.client.j2se.CommandLineRunner --possible_formats PDF_417 --pure_barcode";
    /* This runner does not turn PDF417 a quarter: the vertical pictures are ZXingReader's alone. */
    painted.erase(std::remove_if(painted.begin(), painted.end(),
                                 [](const auto &entry) { return (entry.first.dwTurn & BCOPT_VERTICAL) != 0; }),
                  painted.end());
    for (const auto &entry : painted)
        command += " '" + entry.second.path + "'";
    const std::string out = ::Run(command + " 2>&1");
    for (const auto &entry : painted) {
        SCOPED_TRACE("java " + entry.first.name);
        const size_t nFile = out.find(entry.second.path + " (format: PDF_417");
        ASSERT_NE(nFile, std::string::npos) << out.substr(0, 600);
        const size_t nRaw = out.find("Raw result:\n", nFile);
        const size_t nParsed = out.find("\nParsed result:", nRaw);
        ASSERT_NE(nParsed, std::string::npos);
        const size_t nText = nRaw + std::strlen("Raw result:\n");
        std::string expected = Latin1ToUtf8(Bytes1252(entry.first.text));
        /* The runner prints lines with the platform's line ends: compare without CR. */
        std::string read = out.substr(nText, nParsed - nText);
        expected.erase(std::remove(expected.begin(), expected.end(), '\r'), expected.end());
        read.erase(std::remove(read.begin(), read.end(), '\r'), read.end());
        EXPECT_EQ(read, expected);
    }
}

/* nInit through the plain exports with raw codewords and the automatic level answers 27; the
 * level set afterwards lays the symbol out in the rectangle nInit was given, so it is painted
 * at once.  The codewords are the whole symbol, worked out here: the length descriptor, "ABCDEFGHIJ"
 * in text compaction (pairs 30 x a + b) and level 1's four error-correction codewords, the
 * remainder of the data times x^4 by the generator (x - 3)(x - 9)(x - 27)(x - 81) over GF(929),
 * negated.  ZXingReader reading the text back checks all of it. */
class CXBarcodeObject;
KP_EXPORT int nInit(CXBarcodeObject **ppHandle, int nType, LPCWSTR pszText, const RECT *pRect, DWORD dwOptions,
                    int nRows, int nColumns);
KP_EXPORT int nSetErrorCorrectionLevel(CXBarcodeObject *p, int nLevel);
KP_EXPORT int nPaint(CXBarcodeObject *p, HDC hdc, float fTextScale);
KP_EXPORT LPCWSTR pszGetLastErrorMessage(CXBarcodeObject *p);
KP_EXPORT void Release(CXBarcodeObject *p);

TEST_F(Pdf417Oracle, RawCodewordsArePaintedThroughThePlainExports)
{
    std::vector<int> codewords = {6, 1, 63, 125, 187, 249};
    std::vector<int> generator = {1}; /* highest power first */
    for (int nRoot = 3; nRoot <= 81; nRoot *= 3) {
        std::vector<int> next(generator.size() + 1, 0);
        for (size_t i = 0; i < generator.size(); ++i) {
            next[i] = (next[i] + generator[i]) % 929;
            next[i + 1] = (next[i + 1] + 929 - generator[i] * nRoot % 929) % 929;
        }
        generator = next;
    }
    std::vector<int> remainder(codewords);
    remainder.resize(codewords.size() + 4, 0);
    for (size_t i = 0; i < codewords.size(); ++i) {
        const int f = remainder[i];
        for (size_t j = 0; j < generator.size(); ++j)
            remainder[i + j] = (remainder[i + j] + 929 - f * generator[j] % 929) % 929;
    }
    for (size_t i = codewords.size(); i < remainder.size(); ++i)
        codewords.push_back((929 - remainder[i]) % 929);
    std::u16string text;
    for (int c : codewords) {
        const std::string s = "<" + std::to_string(c) + ">";
        text += std::u16string(s.begin(), s.end());
    }

    const RECT rect = {0, 0, 240, 60};
    CXBarcodeObject *h = nullptr;
    EXPECT_EQ(nInit(&h, 22, text.c_str(), &rect, BCOPT_RAW, 5, 6), 27);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(std::u16string(pszGetLastErrorMessage(h)), Named(25005, u"-1", u"8"));
    EXPECT_EQ(nSetErrorCorrectionLevel(h, 1), 0) << Utf8(pszGetLastErrorMessage(h));

    Canvas picture(rect.right, rect.bottom);
    EXPECT_EQ(nPaint(h, picture.hdc, 0.0f), 0);
    Release(h);
    mkdir(KP_BARCODE_PNG_DIR, 0755);
    const std::string path = std::string(KP_BARCODE_PNG_DIR) + "/pdf417-raw-plain-exports.png";
    ASSERT_TRUE(KpWriteBitmapPng(picture.hbm, path.c_str()));
    EXPECT_EQ(::Run("ZXingReader -bytes -format PDF417 '" + path + "' 2>/dev/null"), "ABCDEFGHIJ");
    const std::string report = ::Run("ZXingReader -format PDF417 '" + path + "' 2>/dev/null");
    EXPECT_NE(report.find("EC Level:   1\n"), std::string::npos) << report;
}
