/*
 * Data Matrix modules against zint (zint -b 71 --dump: one hex row a symbol row, dark 1) for
 * streams where both encoders choose alike: digits (ASCII pairs), a lone letter and the
 * standard padding, at every size of the table (zint's --vers 1 to 24 the squares, 25 to 30
 * the rectangles) and the full 144 x 144.  Then ZXingReader reads our symbols (4 pixels a
 * module, two modules of quiet zone, PNGs kept in barcode-png/ of the build tree) back as the
 * input's code page 1252 bytes.  Last, both readers read a thousand symbols painted through
 * the plain exports whose C40 or TEXT runs end the data inside characters of several values.
 */
#include "BarcodeTestSupport.h"

#include "linear/Code128.h"
#include "matrix/DataMatrixMapping.h"

#include <kpctldraw.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>

namespace {

std::vector<std::string> ZintMatrix(const std::string &args, const std::string &data)
{
    int nStatus = -1;
    const std::string out = Run("zint -b 71 " + args + " --dump -d '" + data + "' 2>&1", &nStatus);
    std::vector<std::string> rows;
    if (nStatus != 0)
        return {"zint failed: " + out};
    std::string bits;
    for (char c : out) {
        if (c == '\n') {
            rows.push_back(bits);
            bits.clear();
        } else if (std::isxdigit(static_cast<unsigned char>(c))) {
            const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
            for (int b = 3; b >= 0; --b)
                bits += ((v >> b) & 1) ? '1' : '0';
        }
    }
    if (!bits.empty())
        rows.push_back(bits);
    return rows;
}

/* The text encoded with the option bits and placed; false when any step refuses. */
bool Place(const std::u16string &text, DWORD dwOptions, int nRows, int nColumns, CXDataMatrixMapping *pMapping,
           std::vector<uint8_t> *pCodewords = nullptr)
{
    CXBarcodeObject owner(0);
    CXCode128Symbology parser(&owner); /* any symbology: the base parses */
    parser.ApplyOptions(dwOptions);
    if (parser.ParseInputText(text.c_str()) != BC_OK)
        return false;
    CXDataMatrixEncoder encoder(parser.Items(), parser.ItemTexts(), dwOptions & BCOPT_RAW,
                                dwOptions & BCOPT_CODE_SETS, nRows, nColumns);
    if (encoder.Encode() != BC_OK)
        return false;
    if (pCodewords)
        *pCodewords = encoder.Codewords();
    return pMapping->Place(encoder.Size()->nRows, encoder.Size()->nColumns, encoder.Codewords());
}

/* Our symbol's rows, each cut to zint's row length (zint pads the last hex digit). */
std::vector<std::string> OurMatrix(const std::string &data, int nRows, int nColumns, size_t nBits)
{
    CXDataMatrixMapping mapping;
    if (!Place(std::u16string(data.begin(), data.end()), 0, nRows, nColumns, &mapping))
        return {"not encoded"};
    std::vector<std::string> rows;
    for (int r = 0; r < mapping.SymbolRows(); ++r) {
        std::string row;
        for (int c = 0; c < mapping.SymbolColumns(); ++c)
            row += mapping.bDark(r, c) ? '1' : '0';
        row.resize(std::max(row.size(), nBits), '0');
        rows.push_back(row);
    }
    return rows;
}

using DataMatrixOracle = BarcodeFixture;

} // namespace

TEST_F(DataMatrixOracle, ModulesEqualZintsAtEverySize)
{
    const std::vector<STDataMatrixSize> &sizes = DataMatrixSizes();
    struct Case {
        std::string data;
        int nVersion; /* 0: both choose */
    };
    std::vector<Case> cases = {{"123456", 0}, {"A", 0}, {"1234567890", 0}, {std::string(3116, '7'), 0}};
    for (int v = 1; v <= 30; ++v)
        cases.push_back({"4711", v});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data.substr(0, 20) + " version " + std::to_string(c.nVersion));
        const std::vector<std::string> zint =
            ZintMatrix(c.nVersion ? "--vers=" + std::to_string(c.nVersion) : "--square", c.data);
        ASSERT_FALSE(zint.empty());
        const int nRows = c.nVersion ? sizes[size_t(c.nVersion - 1)].nRows : 0;
        const int nColumns = c.nVersion ? sizes[size_t(c.nVersion - 1)].nColumns : 0;
        const std::vector<std::string> ours = OurMatrix(c.data, nRows, nColumns, zint[0].size());
        EXPECT_EQ(ours, zint);
    }
}

namespace {

/* The symbol as a PNG: 4 pixels a module, two modules of white around it. */
std::string WritePicture(const CXDataMatrixMapping &m, const std::string &name)
{
    const int nModule = 4, nQuiet = 2;
    const LONG w = (m.SymbolColumns() + 2 * nQuiet) * nModule, h = (m.SymbolRows() + 2 * nQuiet) * nModule;
    std::vector<uint32_t> pixels(size_t(w) * size_t(h), 0x00FFFFFFu);
    for (int r = 0; r < m.SymbolRows(); ++r)
        for (int c = 0; c < m.SymbolColumns(); ++c)
            if (m.bDark(r, c))
                for (int y = 0; y < nModule; ++y)
                    std::fill_n(&pixels[size_t((r + nQuiet) * nModule + y) * size_t(w) + size_t((c + nQuiet) * nModule)],
                                nModule, 0u);
    BITMAPINFO bmi = {};
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    mkdir(KP_BARCODE_PNG_DIR, 0755);
    const std::string path = std::string(KP_BARCODE_PNG_DIR) + "/datamatrix-" + name + ".png";
    return KpCtl_WriteDibPng(&bmi, pixels.data(), path.c_str()) ? path : std::string();
}

/* The text as code page 1252 bytes (the rows below hold only characters that have one). */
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

} // namespace

namespace {

struct ReaderCase {
    std::string name;
    std::u16string text;
    std::string bytes; /* empty: the text's 1252 bytes */
    DWORD dwOptions;
    int nRows, nColumns;
};

/* Texts of every kind, all 256 bytes after <BASE256>, and each of the 30 sizes. */
std::vector<ReaderCase> ReaderCases()
{
    std::vector<ReaderCase> cases = {
        {"digits", u"0123456789012345678901234567890", "", 0, 0, 0},
        {"upper", u"DATA MATRIX ECC TWO HUNDRED", "", 0, 0, 0},
        {"lower", u"the quick brown fox jumps over the lazy dog", "", 0, 0, 0},
        {"mixed", u"Mixed Case 42, Text/Numbers: 7*8>9", "", 0, 0, 0},
        {"punctuation", u"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", "", 0, 0, 0},
        {"latin1", u"\u00e9t\u00e9 \u00e0 la fa\u00e7on \u00c6\u00d8\u00c5 \u00ff\u20ac", "", 0, 0, 0},
        {"x12", u"ABC*DEF>GHI\r123 456", "", 0, 0, 0},
        {"edifact", u"A:B;C<D=E?F@G[H]I^J_K", "", 0, 0, 0},
        /* An EDIFACT unlatch written by the ASCII token where only the last one or two data
           codewords are left, which a reader takes as ASCII: none there ("{" read otherwise),
           or the group's one value written as its ASCII character. */
        {"edifact-unlatch-last", u"<EDIFACT>QGL/<ASCII>", "QGL/", BCOPT_CODE_SETS, 0, 0},
        {"edifact-unlatch-before-pad", u"<EDIFACT>QGL/QGL/QGL/<ASCII>", "QGL/QGL/QGL/", BCOPT_CODE_SETS, 0, 0},
        {"edifact-unlatch-before-one", u"<EDIFACT>QGL/QGL/QGL/<ASCII>A", "QGL/QGL/QGL/A", BCOPT_CODE_SETS, 0, 0},
        {"edifact-unlatch-one-value", u"<EDIFACT>QGL/QGL/QGL/A<ASCII>", "QGL/QGL/QGL/A", BCOPT_CODE_SETS, 0, 0},
    };
    std::u16string b256 = u"<BASE256>";
    std::string all;
    for (int i = 0; i < 256; ++i) {
        const std::string number = std::to_string(i);
        b256 += u"<" + std::u16string(number.begin(), number.end()) + u">";
        all += char(i);
    }
    cases.push_back({"base256", b256, all, BCOPT_CODE_SETS, 0, 0});
    for (const STDataMatrixSize &s : DataMatrixSizes())
        cases.push_back({std::to_string(s.nRows) + "x" + std::to_string(s.nColumns), u"4711", "", 0, s.nRows,
                         s.nColumns});
    return cases;
}

} // namespace

TEST_F(DataMatrixOracle, ZXingReadsOurSymbols)
{
    for (const ReaderCase &c : ReaderCases()) {
        SCOPED_TRACE(c.name);
        CXDataMatrixMapping mapping;
        ASSERT_TRUE(Place(c.text, c.dwOptions, c.nRows, c.nColumns, &mapping));
        const std::string path = WritePicture(mapping, c.name);
        ASSERT_FALSE(path.empty());
        const std::string read = ::Run("ZXingReader -bytes -format DataMatrix '" + path + "' 2>/dev/null");
        EXPECT_EQ(read, c.bytes.empty() ? Bytes1252(c.text) : c.bytes);
    }
}

/* dmtxread reads the same pictures back as their bytes, and with -c lists the codewords it
 * found: data ("d:"), pads after the first ("p:") and error correction ("e:"), which together
 * are exactly our stream.  Its 144 x 144 takes the error codewords in another block order
 * than zint and ZXingReader (it refuses zint's 144 x 144 picture as well): left out here, the
 * zint and ZXingReader tests cover that size. */
TEST_F(DataMatrixOracle, DmtxreadReadsOurSymbolsAndListsOurCodewords)
{
    for (const ReaderCase &c : ReaderCases()) {
        if (c.nRows == 144)
            continue;
        SCOPED_TRACE(c.name);
        CXDataMatrixMapping mapping;
        std::vector<uint8_t> codewords;
        ASSERT_TRUE(Place(c.text, c.dwOptions, c.nRows, c.nColumns, &mapping, &codewords));
        const std::string path = WritePicture(mapping, "dmtx-" + c.name);
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(::Run("dmtxread '" + path + "' 2>/dev/null"), c.bytes.empty() ? Bytes1252(c.text) : c.bytes);

        std::istringstream listing(::Run("dmtxread -c '" + path + "' 2>/dev/null"));
        std::vector<uint8_t> listed;
        std::string line, kinds;
        while (std::getline(listing, line))
            if (line.size() > 2 && line[1] == ':' && std::strchr("dpe", line[0])) {
                listed.push_back(uint8_t(std::stoi(line.substr(2))));
                kinds += line[0];
            }
        EXPECT_EQ(listed, codewords);
        const STDataMatrixSize *pSize = nullptr;
        for (const STDataMatrixSize &s : DataMatrixSizes())
            if (s.nRows == mapping.SymbolRows() && s.nColumns == mapping.SymbolColumns())
                pSize = &s;
        ASSERT_NE(pSize, nullptr);
        EXPECT_EQ(kinds.find_first_not_of("dp"), size_t(pSize->nData));
        EXPECT_EQ(kinds.find_first_of('e'), size_t(pSize->nData));
        EXPECT_EQ(kinds.size(), size_t(pSize->nData + pSize->nError));
    }
}

/* Painted through the object and the machine's painter, in the four turns, at 4 pixels a
 * module centred in a rectangle two modules larger on every side. */
TEST_F(DataMatrixOracle, ReadersReadPaintedSymbolsInEveryTurn)
{
    const struct Turn {
        const char *pszName;
        DWORD dwBits;
    } kaTurns[] = {{"normal", 0}, {"flipped", BCOPT_FLIPPED}, {"vertical", BCOPT_VERTICAL},
                   {"vertical-flipped", BCOPT_VERTICAL | BCOPT_FLIPPED}};
    const struct Symbol {
        const char *pszName;
        std::u16string text;
        int nRows, nColumns;
    } kaSymbols[] = {{"square", u"Painted Data Matrix, 2026!", 0, 0}, {"rectangle", u"RECT 8x32", 8, 32}};
    for (const Symbol &s : kaSymbols) {
        for (const Turn &t : kaTurns) {
            SCOPED_TRACE(std::string(s.pszName) + " " + t.pszName);
            CXBarcodeObject probe(0);
            const RECT big = {0, 0, 2000, 2000};
            ASSERT_EQ(probe.Init(21, s.text.c_str(), &big, t.dwBits, s.nRows, s.nColumns), 0);
            int w = 0, h = 0;
            ASSERT_EQ(probe.GetSizeInModules(&w, &h), 0);
            const LONG cx = (w + 4) * 4, cy = (h + 4) * 4;
            Canvas picture(cx, cy);
            CXBarcodeObject obj(0);
            const RECT rect = {0, 0, cx, cy};
            ASSERT_EQ(obj.Init(21, s.text.c_str(), &rect, t.dwBits | BCOPT_HCENTRE | BCOPT_VCENTRE, s.nRows,
                               s.nColumns), 0);
            ASSERT_EQ(obj.SetRowWidth(4), 0);
            ASSERT_EQ(obj.Paint(picture.hdc, 0.0f), 0);
            mkdir(KP_BARCODE_PNG_DIR, 0755);
            const std::string path =
                std::string(KP_BARCODE_PNG_DIR) + "/datamatrix-painted-" + s.pszName + "-" + t.pszName + ".png";
            ASSERT_TRUE(KpWriteBitmapPng(picture.hbm, path.c_str()));
            EXPECT_EQ(::Run("ZXingReader -bytes -format DataMatrix '" + path + "' 2>/dev/null"), Bytes1252(s.text));
            EXPECT_EQ(::Run("dmtxread '" + path + "' 2>/dev/null"), Bytes1252(s.text));
        }
    }
}

/* The plain exports, declared here as native callers see them. */
KP_EXPORT int nInit(CXBarcodeObject **ppHandle, int nType, LPCWSTR pszText, const RECT *pRect, DWORD dwOptions,
                    int nRows, int nColumns);
KP_EXPORT int nSetRowWidth(CXBarcodeObject *p, int nPixels);
KP_EXPORT int nPaint(CXBarcodeObject *p, HDC hdc, float fTextScale);
KP_EXPORT void Release(CXBarcodeObject *p);

namespace {

/* The text painted through the plain exports at 4 pixels a module, centred in a picture two
 * modules larger on every side, as a PNG; "" when a step fails.  A first handle on a large
 * rectangle tells the symbol's size in modules. */
std::string PaintThroughExports(const std::u16string &text, DWORD dwOptions, const std::string &name)
{
    const RECT big = {0, 0, 2000, 2000};
    CXBarcodeObject *h = nullptr;
    int w = 0, hModules = 0;
    const bool bSized = nInit(&h, 21, text.c_str(), &big, dwOptions, 0, 0) == 0 &&
                        h->GetSizeInModules(&w, &hModules) == 0;
    Release(h);
    if (!bSized)
        return {};
    const LONG cx = (w + 4) * 4, cy = (hModules + 4) * 4;
    const RECT rect = {0, 0, cx, cy};
    h = nullptr;
    if (nInit(&h, 21, text.c_str(), &rect, dwOptions | BCOPT_HCENTRE | BCOPT_VCENTRE, 0, 0) != 0 ||
        nSetRowWidth(h, 4) != 0) {
        Release(h);
        return {};
    }
    Canvas picture(cx, cy);
    const bool bPainted = nPaint(h, picture.hdc, 0.0f) == 0;
    Release(h);
    mkdir(KP_BARCODE_PNG_DIR, 0755);
    const std::string path = std::string(KP_BARCODE_PNG_DIR) + "/datamatrix-end-" + name + ".png";
    const bool bWritten = bPainted && KpWriteBitmapPng(picture.hbm, path.c_str());
    return bWritten ? path : std::string();
}

/* What nInit answers for the text (a Data Matrix on a large rectangle). */
int InitCode(const std::u16string &text, DWORD dwOptions)
{
    const RECT big = {0, 0, 2000, 2000};
    CXBarcodeObject *h = nullptr;
    const int nCode = nInit(&h, 21, text.c_str(), &big, dwOptions, 0, 0);
    Release(h);
    return nCode;
}

/* The text with every character outside printable ASCII written \uXXXX, for traces. */
std::string Shown(const std::u16string &text)
{
    std::string out;
    for (char16_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char sz[8];
            snprintf(sz, sizeof sz, "\\u%04x", unsigned(c));
            out += sz;
        }
    }
    return out;
}

std::u16string Number16(int n)
{
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

struct EndCase {
    std::u16string text;
    DWORD dwOptions;
    std::string bytes = {}; /* what a reader must give back, when not the text's own bytes */
    bool bMayBeRefused = false; /* a number the run would give back to ASCII refuses the text */
};

/* Texts whose C40 or TEXT run ends the data on characters whose values are more than one.
 * Each set's basic letters (capitals for C40, small letters for TEXT) make a run of every
 * length from 0 to 14, so that the values before the end fall at every place of a triplet;
 * then one or two such characters, or one followed by a basic letter.  They cover every shape
 * of their values: a basic value after the upper shift ("\u00c9" in C40, "\u00e9" in TEXT,
 * "\u00b0" a digit in both), a shift pair after it ("\u00e9" in C40, "\u00c9" in TEXT,
 * "\u00bf" and the euro sign in both) and a shift pair alone ("!", and the other case's
 * letter).  Each text is encoded with the set's latch token (code-set input, runs up to 8)
 * and in automatic mode (runs from 6), where the look-ahead chooses the set for the run. */
std::vector<EndCase> MultiValueEndCases()
{
    const struct Set {
        const char16_t *pszLatch;
        char16_t chBasic, chShifted;
    } kaSets[] = {{u"<C40>", u'A', u'a'}, {u"<TEXT>", u'a', u'A'}};
    std::vector<EndCase> cases;
    for (const Set &s : kaSets) {
        const std::u16string kaLast[] = {u"\u00c9", u"\u00e9", u"\u00b0", u"\u00bf", u"\u20ac", u"!",
                                         std::u16string(1, s.chShifted)};
        for (const std::u16string &last : kaLast) {
            const std::u16string kaEnds[] = {last, last + last, last + s.chBasic};
            for (const std::u16string &end : kaEnds) {
                for (size_t n = 0; n <= 14; ++n) {
                    std::u16string run(n, s.chBasic);
                    for (size_t i = 1; i < n; i += 4)
                        run[i] = char16_t(s.chBasic + i % 26); /* not one letter only */
                    if (n <= 8)
                        cases.push_back({s.pszLatch + run + end, BCOPT_CODE_SETS});
                    if (n >= 6)
                        cases.push_back({run + end, 0});
                }
            }
        }
    }
    for (const char16_t *psz : {u"facture pay\u00e9", u"COMMANDE 2026 PAY\u00c9", u"colis refus\u00e9",
                                u"AAAAAAAA\u00c9", u"aaaaaaaa\u00e9", u"\u00e9\u00e9"})
        cases.push_back({psz, 0});
    cases.push_back({u"<C40>\u00e9\u00e9", BCOPT_CODE_SETS});
    return cases;
}

/* Code-set runs that end the data on number items, which the run's encodation takes as the
 * characters of those codes: <69> is "E" in C40 and TEXT, <42> "*" in X12, <33> "!" in EDIFACT.
 * The run gives its last items back to ASCII when they do not fill its last group, where a
 * number would be a bare codeword and say another character: such a text is refused as bad
 * content, and every symbol that is painted reads back as those characters.  Runs of every
 * length from 0 to 8 put the numbers at every place of a group; one or two numbers end each,
 * among them an upper-half one (<201>, "\u00c9") and shifted ones. */
std::vector<EndCase> NumberEndCases()
{
    const struct Set {
        const char16_t *pszLatch;
        char16_t chBasic;
        std::vector<int> numbers;
    } kaSets[] = {{u"<C40>", u'A', {69, 33, 97, 201, 48}},
                  {u"<TEXT>", u'a', {101, 69, 126, 233}},
                  {u"<X12>", u'A', {42, 62, 32}},
                  {u"<EDIFACT>", u'A', {33, 69, 94}}};
    std::vector<EndCase> cases;
    for (const Set &s : kaSets) {
        for (size_t n = 0; n <= 8; ++n) {
            std::u16string run(n, s.chBasic);
            for (size_t i = 1; i < n; i += 3)
                run[i] = char16_t(s.chBasic + i);
            const std::string runBytes(run.begin(), run.end());
            for (int a : s.numbers) {
                const std::u16string first = u"<" + Number16(a) + u">";
                cases.push_back({s.pszLatch + run + first, BCOPT_CODE_SETS, runBytes + char(a), true});
                const int b = s.numbers[0];
                cases.push_back({s.pszLatch + run + first + u"<" + Number16(b) + u">", BCOPT_CODE_SETS,
                                 runBytes + char(a) + char(b), true});
            }
        }
    }
    return cases;
}

/* Seeded random texts of the printable Latin-1 characters, weighted towards runs of capitals
 * and small letters so that the look-ahead often chooses C40 or TEXT, every second one ending
 * on a character of the upper half. */
std::vector<EndCase> RandomLatin1Cases(size_t nCount)
{
    std::mt19937 rng(84121);
    std::vector<EndCase> cases;
    for (size_t k = 0; k < nCount; ++k) {
        std::u16string text;
        const size_t nLength = 1 + rng() % 40;
        while (text.size() < nLength) {
            const unsigned nPick = rng() % 10;
            const size_t nRun = 1 + rng() % 8;
            for (size_t i = 0; i < nRun && text.size() < nLength; ++i) {
                if (nPick < 4)
                    text += char16_t(u'A' + rng() % 26);
                else if (nPick < 7)
                    text += char16_t(u'a' + rng() % 26);
                else if (nPick < 8)
                    text += char16_t(u' ' + rng() % 95);
                else
                    text += char16_t(0xA0 + rng() % 96);
            }
        }
        if (k % 2)
            text.back() = char16_t(0xA0 + rng() % 96);
        cases.push_back({text, 0});
    }
    return cases;
}

/* Both readers over all the pictures, each in one run (starting them takes far longer than a
 * small symbol's reading): ZXingReader's bytes from its "Bytes:" line of each file, and
 * dmtxread's texts one a line (the texts hold no line break).  When dmtxread's lines do not
 * pair with the pictures, each picture is read on its own so that the failure names it. */
void ReadAll(const std::vector<std::string> &paths, std::vector<std::string> *pZXing, std::vector<std::string> *pDmtx)
{
    std::string list;
    for (const std::string &path : paths)
        list += " '" + path + "'";
    std::map<std::string, std::string> bytes;
    std::istringstream zxing(::Run("ZXingReader -format DataMatrix" + list + " 2>/dev/null"));
    std::string line, file;
    while (std::getline(zxing, line)) {
        if (line.rfind("File:", 0) == 0) {
            file = line.substr(line.find_first_not_of(' ', 5));
        } else if (line.rfind("Bytes:", 0) == 0) {
            std::istringstream hex(line.substr(6));
            std::string &out = bytes[file];
            for (unsigned v = 0; hex >> std::hex >> v;)
                out += char(v);
        }
    }
    pZXing->clear();
    for (const std::string &path : paths)
        pZXing->push_back(bytes.count(path) ? bytes[path] : "(nothing read)");

    std::istringstream dmtx(::Run("dmtxread -n -N1" + list + " 2>/dev/null"));
    pDmtx->clear();
    while (std::getline(dmtx, line))
        pDmtx->push_back(line);
    if (pDmtx->size() == paths.size())
        return;
    pDmtx->clear();
    for (const std::string &path : paths)
        pDmtx->push_back(::Run("dmtxread '" + path + "' 2>/dev/null"));
}

} // namespace

/* A C40 or TEXT run that ends the data part-way through a character of several values must
 * not carry any character twice nor leave the reader in the run, and a code-set text whose run
 * would give number items back to ASCII is refused: ZXingReader and dmtxread read every symbol
 * painted through the plain exports back as exactly the bytes it was given. */
TEST_F(DataMatrixOracle, RunsEndingOnMultiValueCharactersReadBackExactly)
{
    std::vector<EndCase> cases = MultiValueEndCases();
    const std::vector<EndCase> random = RandomLatin1Cases(300), numbers = NumberEndCases();
    cases.insert(cases.end(), random.begin(), random.end());
    cases.insert(cases.end(), numbers.begin(), numbers.end());
    std::vector<std::string> paths, expected;
    /* dmtxread looks for the unlatch only after a C40, TEXT or X12 pair, so it misreads a run
       that unlatches right after its latch (the standard allows it, ZXingReader reads it, and a
       code-set run too short for one group writes it): those are held against ZXingReader alone. */
    std::vector<bool> unlatchedAtOnce;
    size_t nRefused = 0, nNumbersPainted = 0;
    const auto refused = [&](const EndCase &c) {
        if (!c.bMayBeRefused)
            return false;
        const int nCode = InitCode(c.text, c.dwOptions);
        EXPECT_TRUE(nCode == 0 || nCode == BC_BAD_CHARACTER) << Shown(c.text) << ": " << nCode;
        ++(nCode != 0 ? nRefused : nNumbersPainted);
        return nCode != 0;
    };
    cases.erase(std::remove_if(cases.begin(), cases.end(), refused), cases.end());
    for (size_t i = 0; i < cases.size(); ++i) {
        const EndCase &c = cases[i];
        paths.push_back(PaintThroughExports(c.text, c.dwOptions, std::to_string(i)));
        ASSERT_FALSE(paths.back().empty()) << Shown(c.text);
        const std::u16string data = c.dwOptions & BCOPT_CODE_SETS ? c.text.substr(c.text.find(u'>') + 1) : c.text;
        expected.push_back(c.bytes.empty() ? Bytes1252(data) : c.bytes);
        CXDataMatrixMapping mapping;
        std::vector<uint8_t> codewords;
        ASSERT_TRUE(Place(c.text, c.dwOptions, 0, 0, &mapping, &codewords)) << Shown(c.text);
        unlatchedAtOnce.push_back(codewords.size() >= 2 &&
                                  (codewords[0] == 230 || codewords[0] == 239 || codewords[0] == 238) &&
                                  codewords[1] == 254);
    }
    EXPECT_LT(std::count(unlatchedAtOnce.begin(), unlatchedAtOnce.end(), true), 40);
    EXPECT_GT(nRefused, 40u);
    EXPECT_GT(nNumbersPainted, 40u);
    std::vector<std::string> zxing, dmtx;
    ReadAll(paths, &zxing, &dmtx);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(std::to_string(i) + ": " + Shown(cases[i].text));
        EXPECT_EQ(zxing[i], expected[i]) << "ZXingReader";
        if (!unlatchedAtOnce[i]) {
            EXPECT_EQ(dmtx[i], expected[i]) << "dmtxread";
        }
    }
}

namespace {

/* Seeded random texts for automatic mode with tokens: runs of capitals, small letters, digits
 * and punctuation that the look-ahead puts in every encodation, with number items between and
 * after them.  A number is an ASCII codeword wherever it stands: 33 to 128 read as the
 * character before that code, 130 to 229 as a pair of digits. */
std::vector<EndCase> AutomaticNumberCases(size_t nCount)
{
    std::mt19937 rng(9812);
    const std::u16string kPunctuation = u" *>!#%&()+,-./:;=?@[]_";
    std::vector<EndCase> cases;
    for (size_t k = 0; k < nCount; ++k) {
        EndCase c{u"", BCOPT_TOKENS};
        const size_t nParts = 1 + rng() % 6;
        for (size_t part = 0; part < nParts; ++part) {
            const unsigned nPick = rng() % 5;
            const size_t nRun = rng() % 14;
            for (size_t i = 0; i < nRun; ++i) {
                char16_t ch = 0;
                if (nPick == 0)
                    ch = char16_t(u'A' + rng() % 26);
                else if (nPick == 1)
                    ch = char16_t(u'a' + rng() % 26);
                else if (nPick == 2)
                    ch = char16_t(u'0' + rng() % 10);
                else if (nPick == 3)
                    ch = rng() % 2 ? char16_t(u'A' + rng() % 26) : u"*> "[rng() % 3];
                else
                    ch = kPunctuation[rng() % kPunctuation.size()];
                c.text += ch;
                c.bytes += char(ch);
            }
            const int nNumber = rng() % 3 ? int(33 + rng() % 96) : int(130 + rng() % 100);
            c.text += u"<" + Number16(nNumber) + u">";
            if (nNumber <= 128)
                c.bytes += char(nNumber - 1);
            else
                c.bytes += std::to_string((nNumber - 130) / 10) + std::to_string((nNumber - 130) % 10);
        }
        cases.push_back(c);
    }
    return cases;
}

} // namespace

/* In automatic mode a number item never joins a run of the look-ahead's choosing, where it would
 * be a character of its code: it is written in ASCII, the encoder leaving any run before it.
 * ZXingReader and dmtxread read each symbol painted through the plain exports as the ASCII
 * reading of its numbers. */
TEST_F(DataMatrixOracle, NumbersInAutomaticModeReadAsAsciiCodewords)
{
    std::vector<EndCase> cases = AutomaticNumberCases(400);
    for (const char16_t *psz : {u"ABCDEFGHIJ<69>", u"ABCDEF<69>GHIJKL", u"abcdefghij<102>", u"ABC*>ABC*><43>",
                                u"ABCDEFGHIJKL<33>"}) {
        std::string bytes;
        for (size_t i = 0; psz[i]; ++i) {
            if (psz[i] != u'<') {
                bytes += char(psz[i]);
                continue;
            }
            const size_t nClose = std::u16string(psz).find(u'>', i);
            bytes += char(std::stoi(std::string(psz + i + 1, psz + nClose)) - 1);
            i = nClose;
        }
        cases.push_back({psz, BCOPT_TOKENS, bytes});
    }
    std::vector<std::string> paths;
    for (size_t i = 0; i < cases.size(); ++i) {
        paths.push_back(PaintThroughExports(cases[i].text, cases[i].dwOptions, "number-" + std::to_string(i)));
        ASSERT_FALSE(paths.back().empty()) << Shown(cases[i].text);
    }
    std::vector<std::string> zxing, dmtx;
    ReadAll(paths, &zxing, &dmtx);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(std::to_string(i) + ": " + Shown(cases[i].text));
        EXPECT_EQ(zxing[i], cases[i].bytes) << "ZXingReader";
        EXPECT_EQ(dmtx[i], cases[i].bytes) << "dmtxread";
    }
}
