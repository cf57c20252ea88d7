/*
 * The QR reader against outside encoders and readers: qrencode's and zint's pictures, made at
 * test time into the build tree (barcode-png/qr/), loaded through the image object's picture
 * decoder and read by us, by zbarimg and by ZXingReader; module matrices from qrencode's
 * text output, damaged on purpose, for the decoder; zint's module dump compared bit for bit
 * with what our detector samples.
 */
#include "BarcodeTestSupport.h"
#include "PictureDecode.h"
#include "qr/Binarizer.h"
#include "qr/ImageHolder.h"
#include "qr/QrDecoder.h"
#include "qr/QrDetector.h"
#include "qr/QrParser.h"
#include "qr/QrReader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

// Both encoders write here and every reader loads from here. The folder must exist before the
// first picture is made, which the fixture's suite set-up sees to.
const std::string kDir = std::string(KP_BARCODE_PNG_DIR) + "/qr";

// Wraps a string for the shell in single quotes, inside which characters such as $ and * stay
// literal. A single quote can't be escaped there, so it closes the quoting, adds an escaped quote
// and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string &s)
{
    std::string quoted = "'";
    for (char c : s)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// False covers both a picture the decoder refuses and a holder that answers something other than
// 1, so callers can't tell the two apart.
bool LoadPicture(const std::string &path, CXImageHolder *pHolder)
{
    // Binary mode keeps the bytes as they are on disk; a text-mode translation would damage a
    // compressed picture.
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    STDecodedPicture picture;
    if (!DecodePicture(bytes.data(), bytes.size(), &picture))
        return false;
    return pHolder->LoadColours(picture.pixels.data(), int(picture.nWidth), int(picture.nHeight)) == 1;
}

/* Our reading of a picture file: the reader code, and the text as UTF-8. */
int ReadOurs(const std::string &path, std::string *pText, int *pnLevel = nullptr, int nCodePage = 1252)
{
    CXImageHolder holder;
    // Leaves with 1 before *pText and *pnLevel are written, so a caller sees there whatever it put
    // in itself. The tests compare the code with 0 for that reason, not just the text.
    if (!LoadPicture(path, &holder))
        return 1;
    CXQrDecodeResult result;
    // The code page reaches the reader through its constructor. Tests use 1252 except for the
    // kanji row, which asks for 932.
    const int nCode = CXQrReader(nCodePage).ReadQrCode(holder, &result);
    std::string utf8;
    for (size_t i = 0; i < result.text.size(); ++i) {
        uint32_t c = result.text[i];
        // A high surrogate is joined with the next UTF-16 unit, and ++i consumes that unit so the
        // loop doesn't encode it again. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
        // which then takes the four-byte branch.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < result.text.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (result.text[++i] - 0xDC00);
        if (c < 0x80) {
            utf8 += char(c);
        } else if (c < 0x800) {
            // Five bits go in the lead byte and six in the next: U+00E9 gives C3 A9, the bytes the
            // eight-bit row expects.
            utf8 += char(0xC0 | (c >> 6));
            utf8 += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Four, six and six bits: U+65E5 gives E6 97 A5, the first character of the kanji row.
            utf8 += char(0xE0 | (c >> 12));
            utf8 += char(0x80 | ((c >> 6) & 0x3F));
            utf8 += char(0x80 | (c & 0x3F));
        } else {
            utf8 += char(0xF0 | (c >> 18));
            utf8 += char(0x80 | ((c >> 12) & 0x3F));
            utf8 += char(0x80 | ((c >> 6) & 0x3F));
            utf8 += char(0x80 | (c & 0x3F));
        }
    }
    *pText = utf8;
    if (pnLevel != nullptr)
        *pnLevel = result.nLevel;
    // The text and level are handed over even when the code isn't 0, so a failed reading still
    // shows what was in the result.
    return nCode;
}

// Removes all line ends at the end of the string, not just one, so a text that itself ended in a
// newline couldn't be compared through this helper.
std::string Trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// Asks for the bare text without the symbology prefix. All symbologies are switched off first and
// QR is then switched on; the other order would leave nothing enabled. A non-zero exit status
// gives "", which matches none of the expected texts.
std::string ReadZbar(const std::string &path)
{
    int nStatus = -1;
    const std::string out = Run("zbarimg --raw -q --nodbus -Sdisable -Sqrcode.enable " + Quote(path) + " 2>/dev/null", &nStatus);
    return nStatus == 0 ? Trimmed(out) : std::string();
}

// Takes what stands between the first and the last double quote of the output, so quotes inside
// the text survive. With no quote, or a single one, the answer is "". The exit status isn't looked
// at.
std::string ReadZxing(const std::string &path)
{
    const std::string out = Run("ZXingReader -format QRCode -1 " + Quote(path) + " 2>/dev/null");
    const size_t first = out.find('"'), last = out.rfind('"');
    return first == std::string::npos || last == first ? std::string() : out.substr(first + 1, last - first - 1);
}

class QrOracle : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. mkdir makes one level at a time, so the parent
    // comes first; its result is ignored because on a second run both folders are already there.
    static void SetUpTestSuite()
    {
        mkdir(KP_BARCODE_PNG_DIR, 0755);
        mkdir(kDir.c_str(), 0755);
    }
    // The name alone decides the file, so two pictures of the same name overwrite each other.
    // Tests build version, level or size into it.
    static std::string Path(const std::string &name) { return kDir + "/" + name + ".png"; }
    /* qrencode's picture of a text; "" when qrencode refused it. */
    static std::string Qrencode(const std::string &name, const std::string &options, const std::string &text)
    {
        const std::string path = Path(name);
        int nStatus = -1;
        ::Run("qrencode " + options + " -o " + Quote(path) + " " + Quote(text) + " 2>/dev/null", &nStatus);
        return nStatus == 0 ? path : std::string();
    }
    // Works like Qrencode: the path on exit status 0, otherwise "". The quiet zone is asked for
    // explicitly so that the symbol has a light margin around it. Options go to the shell
    // unquoted, because they may hold several words; path and text are quoted.
    static std::string Zint(const std::string &name, const std::string &options, const std::string &text)
    {
        const std::string path = Path(name);
        int nStatus = -1;
        ::Run("zint -b 58 --quietzones --scale=1 " + options + " -o " + Quote(path) + " -d " + Quote(text) + " 2>/dev/null", &nStatus);
        return nStatus == 0 ? path : std::string();
    }
};

// The order is the reader's own level numbering: L is 0, M is 1, Q is 2 and H is 3. The tests
// compare nLevel with the index into this array, so it can't be reordered.
const char kaLevels[] = {'L', 'M', 'Q', 'H'};

/* Every version at every level, 2 pixels a module; zbarimg and ZXingReader read the same. */
TEST_F(QrOracle, ReadsEveryVersionAndLevel)
{
    // Our results are checked picture by picture; the two outside counts are only printed and
    // can't fail the test.
    int nOurs = 0, nZbar = 0, nZxing = 0, nTotal = 0;
    for (int v = 1; v <= 40; ++v)
        for (int l = 0; l < 4; ++l) {
            // The text names its own version and level, so a stale or mixed-up picture can't pass.
            // It must stay short: with --strict-version qrencode fails instead of moving to a
            // larger version, and version 1-H has the least room.
            const std::string text = "V" + std::to_string(v) + "-" + kaLevels[l];
            const std::string path = Qrencode("v" + std::to_string(v) + kaLevels[l],
                                              "-s 2 --strict-version -v " + std::to_string(v) + " -l " + kaLevels[l], text);
            ASSERT_FALSE(path.empty()) << v << kaLevels[l];
            ++nTotal;
            std::string ours;
            int nLevel = -1;
            const int nCode = ReadOurs(path, &ours, &nLevel);
            EXPECT_EQ(nCode, 0) << path;
            EXPECT_EQ(ours, text) << path;
            EXPECT_EQ(nLevel, l) << path;
            nOurs += nCode == 0 && ours == text;
            // Picks versions 1, 4, 7 and so on to 40: 14 versions at four levels, the 14 * 4
            // printed below.
            if (v % 3 == 1) { /* the outside readers on a third of the set: they are slow */
                nZbar += ReadZbar(path) == text;
                nZxing += ReadZxing(path) == text;
            }
        }
    std::printf("versions x levels: ours %d/%d, zbarimg %d, ZXingReader %d of the %d pictures of versions 1, 4, ... 40\n",
                nOurs, nTotal, nZbar, nZxing, 14 * 4);
}

TEST_F(QrOracle, ReadsModesModuleSizesAndPictureKinds)
{
    // The eight-bit row goes in as UTF-8 and comes back as the same bytes. The kanji row goes in
    // as Shift-JIS and comes back as UTF-8, so its text and expected differ: 93 FA becomes E6 97
    // A5.
    const struct {
        const char *pszName;
        std::string options;
        std::string text;     /* given to qrencode */
        std::string expected; /* what a reader answers, UTF-8 */
        int nCodePage;
        bool bZxing = true; /* ZXingReader prints non-ASCII text escaped: compared only here */
    } kaRows[] = {
        {"numeric", "-s 3", "01234567890123456789", "01234567890123456789", 1252},
        {"alphanumeric", "-s 3", "HELLO WORLD $%*+-./:", "HELLO WORLD $%*+-./:", 1252},
        {"eight-bit", "-s 3 -8", "caf\xC3\xA9 na\xC3\xAFve", "caf\xC3\xA9 na\xC3\xAFve", 1252, false},
        {"kanji", "-s 3 -k", "\x93\xFA\x96\x7B\x8C\xEA", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 932, false},
        {"png32", "-s 3 -t PNG32", "picture with alpha", "picture with alpha", 1252},
        {"coloured", "-s 3 --foreground=203060 --background=FFF4D0", "coloured", "coloured", 1252},
    };
    for (const auto &r : kaRows) {
        const std::string path = Qrencode(r.pszName, r.options, r.text);
        ASSERT_FALSE(path.empty()) << r.pszName;
        std::string ours;
        EXPECT_EQ(ReadOurs(path, &ours, nullptr, r.nCodePage), 0) << r.pszName;
        EXPECT_EQ(ours, r.expected) << r.pszName;
        if (r.bZxing) {
            EXPECT_EQ(ReadZxing(path), r.expected) << r.pszName;
        }
    }
    // Three versions at seven module sizes make 21 pictures. The 13-byte text still fits version 1
    // at qrencode's default level L, which holds 17 bytes.
    for (int v : {1, 10, 40})
        for (int s = 2; s <= 8; ++s) {
            const std::string text = "module size " + std::to_string(s);
            const std::string path = Qrencode("size" + std::to_string(v) + "_" + std::to_string(s),
                                              "--strict-version -v " + std::to_string(v) + " -s " + std::to_string(s), text);
            std::string ours;
            EXPECT_EQ(ReadOurs(path, &ours), 0) << path;
            EXPECT_EQ(ours, text) << path;
        }
}

/* zint: every mask, automatic ECI, GS1, structured append; and ECI 26, which we refuse. */
TEST_F(QrOracle, ReadsZintSymbols)
{
    // In the gs1 row the brackets vanish and 0x1D closes field 10, whose length varies; field 01
    // has a fixed length and needs no separator. The expected literal is split after \x1D because
    // a hexadecimal escape takes in all the hex digits that follow, and "21" would become part of
    // it.
    const struct {
        const char *pszName;
        std::string options;
        std::string text;
        std::string expected; /* ours, UTF-8; "" = refused */
        int nError;           /* our error number when refused */
    } kaRows[] = {
        {"mask0", "--mask=0", "mask zero", "mask zero", 0},      {"mask1", "--mask=1", "mask one", "mask one", 0},
        {"mask2", "--mask=2", "mask two", "mask two", 0},        {"mask3", "--mask=3", "mask three", "mask three", 0},
        {"mask4", "--mask=4", "mask four", "mask four", 0},      {"mask5", "--mask=5", "mask five", "mask five", 0},
        {"mask6", "--mask=6", "mask six", "mask six", 0},        {"mask7", "--mask=7", "mask seven", "mask seven", 0},
        {"greek", "", "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1", "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1", 0},
        {"gs1", "--gs1", "[01]09501101530003[10]AB-123[21]XYZ", "0109501101530003" "10AB-123\x1D" "21XYZ", 0},
        {"structapp", "--structapp=1,2", "first of two", "first of two", 0},
        {"eci26", "--eci=26", "\xC3\xA9\xE6\xBC\xA2\xE5\xAD\x97", "", 48},
    };
    for (const auto &r : kaRows) {
        const std::string path = Zint(r.pszName, r.options, r.text);
        ASSERT_FALSE(path.empty()) << r.pszName;
        std::string ours;
        const int nCode = ReadOurs(path, &ours);
        if (r.nError == 0) {
            EXPECT_EQ(nCode, 0) << r.pszName;
            EXPECT_EQ(ours, r.expected) << r.pszName;
        } else {
            // A refused row checks just the error number; its expected text isn't compared. The
            // two outside readers must read the same picture, which shows that the refusal comes
            // from our reader and not from a bad picture.
            EXPECT_EQ(ReadErrorToErrorNumber(nCode), r.nError) << r.pszName;
            EXPECT_FALSE(ReadZxing(path).empty()) << r.pszName;
            EXPECT_FALSE(ReadZbar(path).empty()) << r.pszName;
        }
    }
}

/* zint's module dump: one hexadecimal row of the symbol per line, first module highest. */
CXBitMatrix ZintDump(const std::string &options, const std::string &text)
{
    const std::string out = Run("zint -b 58 --dump " + options + " -d " + Quote(text) + " 2>/dev/null");
    std::vector<std::vector<int>> rows;
    size_t at = 0;
    while (at < out.size()) {
        const size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // The last line may lack its newline; jumping to the end of the output then stops the
        // loop.
        at = end == std::string::npos ? out.size() : end + 1;
        std::vector<int> bits;
        for (char c : line) {
            // Skips separators between the digits, so the bits of one line run on without gaps.
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                continue;
            const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10);
            // Highest bit first, so the leftmost module comes first: A gives 1, 0, 1, 0.
            for (int b = 3; b >= 0; --b)
                bits.push_back((v >> b) & 1);
        }
        if (!bits.empty())
            rows.push_back(bits);
    }
    // Blank lines were dropped, so the row count is the side of the symbol. A row can hold more
    // bits than that: 21 modules take six digits, or 24 bits, and the x < d test below ignores the
    // last three.
    const int d = int(rows.size());
    CXBitMatrix matrix(d, d);
    for (int y = 0; y < d; ++y)
        for (int x = 0; x < d && x < int(rows[size_t(y)].size()); ++x)
            if (rows[size_t(y)][size_t(x)])
                matrix.Set(x, y);
    return matrix;
}

TEST_F(QrOracle, SampledMatrixEqualsZintDump)
{
    for (int v : {1, 2, 7, 14, 25, 40})
        for (int nScale : {1, 2}) { /* zint's scale 1 is 2 pixels a module; 2.5 gives 5 */
            // Version, level and mask are all fixed, and the same options go to the picture and to
            // the dump. If zint were free to choose in either run, the two symbols might not be
            // the same.
            const std::string options = "--vers=" + std::to_string(v) + " --secure=2 --mask=" + std::to_string(v % 8);
            const std::string text = "dump " + std::to_string(v);
            const std::string path = Path("dump" + std::to_string(v) + "_" + std::to_string(nScale));
            int nStatus = -1;
            ::Run("zint -b 58 --quietzones --scale=" + std::string(nScale == 1 ? "1" : "2.5") + " " + options + " -o " +
                    Quote(path) + " -d " + Quote(text),
                &nStatus);
            ASSERT_EQ(nStatus, 0) << path;
            CXImageHolder holder;
            ASSERT_TRUE(LoadPicture(path, &holder)) << path;
            CXBitMatrix bits, modules;
            CXBlockBinarizer binarizer(holder);
            // Only the block pass is tried here, with no second binarizer to fall back on, and the
            // detector needs its finished bits.
            ASSERT_EQ(binarizer.Binarize(&bits), 0);
            ASSERT_EQ(CXQrDetector(bits).Detect(&modules), 0) << path;
            // The decoder takes no part, so error correction can't hide a wrongly sampled module:
            // a single difference fails the test.
            EXPECT_TRUE(modules == ZintDump(options, text)) << path;
        }
}

/* qrencode's symbol as a module matrix (its text output, two characters a module). */
CXBitMatrix QrencodeMatrix(const std::string &options, const std::string &text)
{
    const std::string out = Run("qrencode -t ASCII -m 0 " + options + " " + Quote(text) + " 2>/dev/null");
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < out.size()) {
        const size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? out.size() : end + 1;
        if (!line.empty())
            lines.push_back(line);
    }
    // With margin 0 the line count is the side, 21 for version 1. Module x stands at columns 2x
    // and 2x + 1, and reading the first of them is enough: module 20 is at column 40.
    const int d = int(lines.size());
    CXBitMatrix matrix(d, d);
    for (int y = 0; y < d; ++y)
        for (int x = 0; x < d && size_t(2 * x) < lines[size_t(y)].size(); ++x)
            if (lines[size_t(y)][size_t(2 * x)] == '#')
                matrix.Set(x, y);
    return matrix;
}

// Runs the decoder alone on a module matrix, without picture, binarizer or detector. The text is
// narrowed unit by unit, which holds for ASCII only; the texts used with it are all ASCII.
std::string DecodeMatrix(const CXBitMatrix &modules, int *pnCode, int *pnLevel = nullptr)
{
    CXQrDecodeResult result;
    *pnCode = CXQrDecoder().Decode(modules, &result);
    if (pnLevel != nullptr)
        *pnLevel = result.nLevel;
    return std::string(result.text.begin(), result.text.end());
}

TEST_F(QrOracle, DecodesDamagedMatrices)
{
    int nCode = -1, nLevel = -1;
    /* Version 1-M: 26 codewords, one block of 16 data and 10 error codewords. */
    CXBitMatrix v1 = QrencodeMatrix("-v 1 -l M", "HELLO");
    // The side is 17 + 4 * version, so 21 here. The fixed coordinates below depend on it.
    ASSERT_EQ(v1.Width(), 21);
    {
        CXQrParser parser(v1);
        std::vector<uint8_t> codewords;
        ASSERT_EQ(parser.ReadCodewords(&codewords), 0);
        EXPECT_EQ(codewords.size(), 26u);
        // The last argument is the level as an index, 1 for M, and must agree with the -l M given
        // to qrencode.
        const auto blocks = CXQrDecoder::SplitBlocks(codewords, *CXQrVersion::ForNumber(1), 1);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].nDataWords, 16);
    }
    EXPECT_EQ(DecodeMatrix(v1, &nCode, &nLevel), "HELLO");
    EXPECT_EQ(nLevel, 1);

    /* Three wrong bits in each format copy. */
    CXBitMatrix format = v1;
    // Columns 0, 2 and 4 of row 8 hold bits 0, 2 and 4 of the first copy, counted from the
    // highest. The second copy runs from column 20 downwards, so 20, 18 and 16 are the same three
    // bits. Neither copy can make up for the other; three errors are the most this 15-bit code is
    // sure to correct.
    for (int c : {0, 2, 4})
        format.Flip(c, 8);
    for (int c : {20, 18, 16})
        format.Flip(c, 8);
    EXPECT_EQ(DecodeMatrix(format, &nCode, &nLevel), "HELLO");
    EXPECT_EQ(nCode, 0);
    EXPECT_EQ(nLevel, 1);

    /* Unmasked format information: both copies XOR-ed with the format mask 0x5412. */
    CXBitMatrix unmasked = v1;
    const int d1 = 21;
    // Column and row of the first copy's 15 bits, highest first, around the top-left finder.
    // Column 6 and row 6 are left out because the timing patterns run there.
    const int kaFirst[15][2] = {{0, 8}, {1, 8}, {2, 8}, {3, 8}, {4, 8}, {5, 8}, {7, 8}, {8, 8},
                                {8, 7}, {8, 5}, {8, 4}, {8, 3}, {8, 2}, {8, 1}, {8, 0}};
    for (int i = 0; i < 15; ++i)
        if ((0x5412 >> (14 - i)) & 1) {
            // The mask has bits 14, 12, 10, 4 and 1 set, so i is 0, 2, 4, 10 and 13. The second
            // copy has its first eight bits in row 8 from the right edge and the other seven in
            // column 8 downwards: i = 0 flips (0, 8) and (20, 8), i = 10 flips (8, 4) and (8, 16).
            // Five modules change in each copy, two more than in the case before.
            unmasked.Flip(kaFirst[i][0], kaFirst[i][1]);
            if (i < 8)
                unmasked.Flip(d1 - 1 - i, 8);
            else
                unmasked.Flip(8, d1 - 7 + (i - 8));
        }
    EXPECT_EQ(DecodeMatrix(unmasked, &nCode), "HELLO");
    EXPECT_EQ(nCode, 0);

    /* Version 7 with its top-right version block damaged beyond 3 bits reads the bottom-left. */
    CXBitMatrix v7 = QrencodeMatrix("-v 7 -l L", "version seven");
    ASSERT_EQ(v7.Width(), 45);
    // The top-right version block covers columns 34 to 36 and rows 0 to 5; this flips five of its
    // 18 modules, all in column 35. The damage stays in v7 for the second half, where the mirrored
    // modules in row 35 are flipped as well.
    for (int r = 0; r < 5; ++r)
        v7.Flip(45 - 10, r);
    {
        CXQrParser parser(v7);
        const CXQrVersion *pVersion = parser.ReadVersion();
        ASSERT_NE(pVersion, nullptr);
        EXPECT_EQ(pVersion->nVersion, 7);
    }
    EXPECT_EQ(DecodeMatrix(v7, &nCode), "version seven");
    /* Both blocks damaged: the version is unreadable. */
    for (int c = 0; c < 5; ++c)
        v7.Flip(c, 45 - 10);
    // The failure must also leave the text empty, not just set the code.
    EXPECT_EQ(DecodeMatrix(v7, &nCode), "");
    EXPECT_EQ(nCode, QR_FORMAT_ERROR);

    /* Version 5-Q through the whole decoder. */
    CXBitMatrix v5 = QrencodeMatrix("-v 5 -l Q", "five Q five Q five Q");
    // Version 5-Q has blocks of unequal length, two with 15 data codewords and two with 16, so the
    // text comes out right only if the longer blocks' extra codewords are put back in the right
    // place.
    EXPECT_EQ(DecodeMatrix(v5, &nCode, &nLevel), "five Q five Q five Q");
    EXPECT_EQ(nLevel, 2);
}

} // namespace
