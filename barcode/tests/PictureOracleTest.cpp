/*
 * Our pictures read back by zbarimg and ZXingReader: each symbol painted at 3 pixels a module
 * with 10 background modules each side, dark bars on a light colour, with and without the
 * printed text, in the four orientations, written as PNG (kept in barcode-png/ of the build
 * tree for people to look at) and given to both decoders.  What each decoder answers for each
 * symbol is pinned, Code 93 without its checks included (read by neither).
 */
#include "BarcodeTestSupport.h"

#include <algorithm>
#include <sys/stat.h>

namespace {

constexpr COLORREF kBar = RGB(0x10, 0x20, 0x60);
constexpr COLORREF kBack = RGB(0xFF, 0xF4, 0xD0);

struct Row {
    const char *pszName;
    int nType;
    std::u16string text;
    DWORD dwOptions;
    std::string zbar;  /* "" = not read (exit 4) */
    std::string zxing; /* "" = not read */
};

struct Orientation {
    const char *pszName;
    DWORD dwBits;
};
const Orientation kaOrientations[] = {
    {"normal", 0}, {"vertical", BCOPT_VERTICAL}, {"flipped", BCOPT_FLIPPED}, {"vflipped", BCOPT_VERTICAL | BCOPT_FLIPPED}};

std::string Zbar(const std::string &path, const std::string &extra = "-Si25.min-length=2")
{
    int nStatus = -1;
    std::string out = Run("zbarimg -q --raw " + extra + " '" + path + "' 2>/dev/null", &nStatus);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return nStatus == 4 ? std::string() : nStatus == 0 ? out : "zbarimg exit " + std::to_string(nStatus);
}

/* ZXingReader's symbology identifier of the first symbol ("]C1" for GS1-128). */
std::string ZxingIdentifier(const std::string &path)
{
    const std::string out = Run("ZXingReader '" + path + "' 2>/dev/null");
    const size_t at = out.find("Identifier:");
    if (at == std::string::npos)
        return "";
    const size_t start = out.find_first_not_of(' ', at + 11), end = out.find('\n', at);
    return out.substr(start, end - start);
}

/* Every symbol ZXingReader finds, one text each, joined by "|". */
std::string ZxingAll(const std::string &path)
{
    const std::string out = Run("ZXingReader -1 '" + path + "' 2>/dev/null");
    std::string all;
    size_t at = 0;
    while ((at = out.find('"', at)) != std::string::npos) {
        const size_t end = out.find("\"\n", at + 1);
        if (end == std::string::npos)
            break;
        all += (all.empty() ? "" : "|") + out.substr(at + 1, end - at - 1);
        at = end + 2;
    }
    return all;
}

std::string Zxing(const std::string &path)
{
    const std::string out = Run("ZXingReader -1 '" + path + "' 2>/dev/null");
    const size_t first = out.find('"'), last = out.rfind('"');
    return first == std::string::npos || last == first ? std::string() : out.substr(first + 1, last - first - 1);
}

class PictureOracle : public BarcodeFixture {
protected:
    /* Paints a symbol into a fresh DIB and writes it; "" when painting failed. */
    std::string Paint(const Row &r, const Orientation &o, bool bText)
    {
        const DWORD dwOptions = r.dwOptions | o.dwBits | (bText ? DWORD(BCOPT_TEXT) : DWORD(0));
        CXBarcodeObject probe(0);
        probe.Init(r.nType, r.text.c_str(), nullptr, dwOptions, 0, 0);
        int nW = 0, nH = 0;
        if (probe.GetSizeInModules(&nW, &nH) != 0)
            return "";
        const bool bVertical = o.dwBits & BCOPT_VERTICAL;
        const LONG nModules = bVertical ? nH : nW;
        /* The retail family is 78 modules high. */
        const bool bRetail = r.nType >= 1 && r.nType <= 4;
        const LONG nLength = (nModules + 20) * 3, nCross = bRetail ? 78 * 3 : bText ? 90 : 60;
        const LONG w = bVertical ? nCross : nLength, h = bVertical ? nLength : nCross;
        Canvas picture(w, h);
        CXBarcodeObject obj(0);
        const RECT rect = {0, 0, w, h};
        std::string path;
        if (obj.Init(r.nType, r.text.c_str(), &rect, dwOptions, 0, 0) == 0 && obj.SetRowWidth(3) == 0) {
            obj.SetBarColour(kBar);
            obj.SetBackColour(kBack);
            if (obj.Paint(picture.hdc, 0.0f) == 0) {
                mkdir(KP_BARCODE_PNG_DIR, 0755);
                path = std::string(KP_BARCODE_PNG_DIR) + "/" + r.pszName + "-" + o.pszName + (bText ? "-text" : "") +
                       ".png";
                if (!KpWriteBitmapPng(picture.hbm, path.c_str()))
                    path.clear();
            }
        }
        return path;
    }
};

} // namespace

TEST_F(PictureOracle, DecodersReadOurPictures)
{
    const Row rows[] = {
        {"codabar", 17, u"1234", 0, "A1234A", "1234"},
        {"codabar-check", 17, u"40156", BCOPT_CHECK, "A401560A", "401560"},
        {"code39", 6, u"CODE39", 0, "CODE39", "CODE39"},
        {"code39-check", 6, u"ABC", BCOPT_CHECK, "ABCX", "ABCX"},
        {"code39-full", 6, u"a", BCOPT_FULL_ASCII, "+A", "+A"},
        {"code93-check", 10, u"CODE93", BCOPT_CHECK, "CODE93", "CODE93"},
        {"code93-full", 10, u"abc", BCOPT_CHECK | BCOPT_FULL_ASCII, "abc", "abc"},
        {"code93-nocheck", 10, u"CODE93", 0, "", ""},
        {"itf", 15, u"123456", 0, "123456", "123456"},
        {"itf-check", 15, u"12345", BCOPT_CHECK, "123457", "123457"},
        {"itf-short", 15, u"12", 0, "12", ""},
    };
    for (const Row &r : rows) {
        for (const Orientation &o : kaOrientations) {
            for (bool bText : {false, true}) {
                SCOPED_TRACE(std::string(r.pszName) + " " + o.pszName + (bText ? " text" : ""));
                const std::string path = Paint(r, o, bText);
                ASSERT_FALSE(path.empty());
                EXPECT_EQ(Zbar(path), r.zbar);
                EXPECT_EQ(Zxing(path), r.zxing);
            }
        }
    }
}

/* Code 128 and GS1-128: the characters encoded, tokens resolved, silent parentheses absent;
 * FNC1 between GS1 fields comes back as the group separator (29), and ZXingReader names
 * GS1-128 by its identifier. */
TEST_F(PictureOracle, DecodersReadCode128)
{
    struct Code128Row {
        Row row;
        std::string identifier;
    } rows[] = {
        {{"code128-hi", 5, u"Hi", 0, "Hi", "Hi"}, "]C0"},
        {{"code128-digits", 5, u"123456", 0, "123456", "123456"}, "]C0"},
        {{"code128-ab12", 5, u"AB12", 0, "AB12", "AB12"}, "]C0"},
        {{"code128-ab1234", 5, u"AB1234", 0, "AB1234", "AB1234"}, "]C0"},
        {{"code128-mixed", 5, u"abc123456", 0, "abc123456", "abc123456"}, "]C0"},
        {{"code128-odd", 5, u"12345", 0, "12345", "12345"}, "]C0"},
        {{"code128-nul", 5, u"A<NUL>", BCOPT_TOKENS, std::string("A\0", 2), "A<NUL>"}, "]C0"},
        {{"code128-sets", 5, u"<START A>A<CODE B>b", BCOPT_CODE_SETS, "Ab", "Ab"}, "]C0"},
        {{"code128-silent", 5, u"(01)1234", BCOPT_SILENT, "011234", "011234"}, "]C0"},
        {{"gs1-128", 20, u"(01)12345678901231(10)ABC", BCOPT_SILENT | BCOPT_GS1_TEXT,
          "0112345678901231" "10ABC", "0112345678901231" "10ABC"}, "]C1"},
        {{"gs1-128-fnc1", 20, u"(10)ABC<FNC1>(01)12345678901231", BCOPT_TOKENS | BCOPT_SILENT | BCOPT_GS1_TEXT,
          "10ABC\x1d" "0112345678901231", "10ABC<GS>0112345678901231"}, "]C1"},
    };
    for (const Code128Row &c : rows) {
        const Row &r = c.row;
        for (const Orientation &o : kaOrientations) {
            for (bool bText : {false, true}) {
                SCOPED_TRACE(std::string(r.pszName) + " " + o.pszName + (bText ? " text" : ""));
                const std::string path = Paint(r, o, bText);
                ASSERT_FALSE(path.empty());
                EXPECT_EQ(Zbar(path, "--nodbus"), r.zbar);
                EXPECT_EQ(Zxing(path), r.zxing);
                if (o.dwBits == 0 && !bText) {
                    EXPECT_EQ(ZxingIdentifier(path), c.identifier);
                }
            }
        }
    }
}

/* The parts of a decoder's answer in a fixed order: turned pictures are scanned from the
 * other end, which changes only the order in which the two symbols come out. */
std::string Sorted(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    parts.push_back(text.substr(start));
    std::sort(parts.begin(), parts.end());
    std::string out;
    for (const std::string &p : parts)
        out += (out.empty() ? "" : std::string(1, separator)) + p;
    return out;
}

/* The retail family with its quiet zones and printed digits: the main symbol with its check
 * digit, and the add-on (zbarimg on a line of its own, ZXingReader as a second result). */
TEST_F(PictureOracle, DecodersReadEanUpc)
{
    const std::string kZbarRetail = "--nodbus -Sean2.enable -Sean5.enable -Supca.enable -Supce.enable";
    const Row rows[] = {
        {"ean13", 3, u"400638133393", 0, "4006381333931", "4006381333931"},
        {"ean13-addon2", 3, u"400638133393+12", 0, "4006381333931\n12", "4006381333931|4006381333931 12"},
        {"ean13-addon5", 3, u"978020137962+90000", 0, "9780201379624\n90000", "9780201379624|9780201379624 90000"},
        {"ean8", 4, u"9638507", 0, "96385074", "96385074"},
        {"ean8-addon2", 4, u"1234567+99", 0, "12345670\n99", "12345670|12345670 99"},
        {"upca", 1, u"01234567890", 0, "012345678905", "012345678905"},
        {"upca-addon5", 1, u"01234567890+12345", 0, "012345678905\n12345", "012345678905|012345678905 12345"},
        {"upce", 2, u"01200000345", 0, "01234505", "01234505"},
        {"upce-addon2", 2, u"01200000345+12", 0, "01234505\n12", "01234505|01234505 12"},
    };
    for (const Row &r : rows) {
        for (const Orientation &o : kaOrientations) {
            SCOPED_TRACE(std::string(r.pszName) + " " + o.pszName);
            const std::string path = Paint(r, o, false);
            ASSERT_FALSE(path.empty());
            EXPECT_EQ(Sorted(Zbar(path, kZbarRetail), '\n'), Sorted(r.zbar, '\n'));
            EXPECT_EQ(Sorted(ZxingAll(path), '|'), Sorted(r.zxing, '|'));
        }
    }
}
