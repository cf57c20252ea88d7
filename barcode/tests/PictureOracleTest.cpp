/*
 * Our pictures read back by zbarimg and ZXingReader: each symbol painted at 3 pixels a module
 * with 10 background modules each side, dark bars on a light colour, with and without the
 * printed text, in the four orientations, written as PNG (kept in barcode-png/ of the build
 * tree for people to look at) and given to both decoders.  What each decoder answers for each
 * symbol is pinned, Code 93 without its checks included (read by neither).
 */
#include "BarcodeTestSupport.h"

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

std::string Zbar(const std::string &path)
{
    int nStatus = -1;
    std::string out = Run("zbarimg -q --raw -Si25.min-length=2 '" + path + "' 2>/dev/null", &nStatus);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return nStatus == 4 ? std::string() : nStatus == 0 ? out : "zbarimg exit " + std::to_string(nStatus);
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
        const LONG nLength = (nModules + 20) * 3, nCross = bText ? 90 : 60;
        const LONG w = bVertical ? nCross : nLength, h = bVertical ? nLength : nCross;
        BITMAPINFO bmi = {};
        bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void *pBits = nullptr;
        HBITMAP hbm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &pBits, nullptr, 0);
        HDC hdc = CreateCompatibleDC(nullptr);
        SelectObject(hdc, hbm);
        CXBarcodeObject obj(0);
        const RECT rect = {0, 0, w, h};
        std::string path;
        if (obj.Init(r.nType, r.text.c_str(), &rect, dwOptions, 0, 0) == 0 && obj.SetRowWidth(3) == 0) {
            obj.SetBarColour(kBar);
            obj.SetBackColour(kBack);
            if (obj.Paint(hdc, 0.0f) == 0) {
                mkdir(KP_BARCODE_PNG_DIR, 0755);
                path = std::string(KP_BARCODE_PNG_DIR) + "/" + r.pszName + "-" + o.pszName + (bText ? "-text" : "") +
                       ".png";
                if (!KpWriteBitmapPng(hbm, path.c_str()))
                    path.clear();
            }
        }
        DeleteDC(hdc);
        DeleteObject(hbm);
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
