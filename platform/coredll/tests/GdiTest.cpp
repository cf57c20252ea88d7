/*
 * The headless GDI, the text renderer and the PNG writer: handles and their last errors, both
 * row orders, text turned by its escapement into the expected quarter, and a PNG that Python's
 * zlib reads back pixel for pixel.
 */
#include <kpctldraw.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

HBITMAP NewDib(LONG w, LONG h, void **ppBits)
{
    BITMAPINFO bmi = {};
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    return CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, ppBits, nullptr, 0);
}

struct Box {
    LONG l = 1 << 30, t = 1 << 30, r = -1, b = -1;
};

/* The box of pixels that are not white in a top-down bitmap. */
Box InkBox(const uint32_t *p, LONG w, LONG h)
{
    Box box;
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x)
            if ((p[y * w + x] & 0xFFFFFF) != 0xFFFFFF) {
                box.l = std::min(box.l, x), box.t = std::min(box.t, y);
                box.r = std::max(box.r, x + 1), box.b = std::max(box.b, y + 1);
            }
    return box;
}

} // namespace

/* Runs first: nothing in this process has drawn text or written a picture yet. */
TEST(Gdi, LoadsFreeTypeAndLibPngOnlyOnFirstUse)
{
    std::ifstream maps("/proc/self/maps");
    std::string all((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all.find("libfreetype"), std::string::npos);
    EXPECT_EQ(all.find("libpng"), std::string::npos);
}

TEST(Gdi, HandlesAnswerWin32Errors)
{
    void *pBits = nullptr;
    BITMAPINFO bad = {};
    bad.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, 4, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    struct Row {
        LONG w, h;
        WORD bits;
    } rows[] = {{0, 4, 32}, {4, 0, 32}, {-1, 4, 32}, {4, 4, 24}, {70000, 70000, 32}};
    for (const Row &r : rows) {
        bad.bmiHeader.biWidth = r.w, bad.bmiHeader.biHeight = r.h, bad.bmiHeader.biBitCount = r.bits;
        SetLastError(0xdeadbeef);
        EXPECT_EQ(CreateDIBSection(nullptr, &bad, DIB_RGB_COLORS, &pBits, nullptr, 0), nullptr) << r.w << "x" << r.h;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(pBits, nullptr);
    }

    HDC hdc = CreateCompatibleDC(nullptr);
    ASSERT_NE(hdc, nullptr);
    HBITMAP hbm = NewDib(3, -2, &pBits);
    ASSERT_NE(hbm, nullptr);
    HGDIOBJ hStock = SelectObject(hdc, hbm);
    ASSERT_NE(hStock, nullptr);
    EXPECT_EQ(GetCurrentObject(hdc, OBJ_BITMAP), hbm);

    DIBSECTION ds = {};
    ASSERT_EQ(GetObjectW(GetCurrentObject(hdc, OBJ_BITMAP), sizeof(ds), &ds), int(sizeof(ds)));
    EXPECT_EQ(ds.dsBm.bmWidth, 3);
    EXPECT_EQ(ds.dsBm.bmHeight, 2);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 32);
    EXPECT_EQ(ds.dsBm.bmBits, pBits);
    EXPECT_EQ(ds.dsBmih.biHeight, -2);

    /* Selected bitmaps are not deleted; unknown handles answer 6. */
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DeleteObject(hbm));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(SelectObject(hdc, hStock), hbm);
    EXPECT_TRUE(DeleteObject(hbm));
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetObjectW(hbm, sizeof(ds), &ds), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(SelectObject(hdc, hbm), nullptr);
    EXPECT_TRUE(DeleteDC(hdc));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DeleteDC(hdc));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GetCurrentObject(hdc, OBJ_BITMAP), nullptr);
}

TEST(Gdi, TextTurnsByItsEscapement)
{
    const LONG w = 200, h = 200;
    LOGFONTW lf = {};
    lf.lfHeight = 20;
    lf.lfWeight = FW_NORMAL;
    std::u16string face = u"OCR-B";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    SIZE size = {};
    ASSERT_TRUE(KpMeasureText(&lf, u"HELLO", -1, &size));
    EXPECT_EQ(size.cy, 20);
    EXPECT_GT(size.cx, 30);
    lf.lfHeight = -20;
    SIZE sizeChar = {};
    ASSERT_TRUE(KpMeasureText(&lf, u"HELLO", -1, &sizeChar));
    EXPECT_GT(sizeChar.cy, 20) << "a character height gives a taller cell";
    lf.lfHeight = 20;

    /* Each escapement puts the ink in the quarter it turns the text into, around (100, 100). */
    struct Row {
        LONG esc;
        bool right, below, wide;
    } rows[] = {{0, true, true, true}, {900, true, false, false}, {1800, false, false, true}, {2700, false, true, false}};
    for (const Row &r : rows) {
        void *pBits = nullptr;
        HBITMAP hbm = NewDib(w, -h, &pBits);
        ASSERT_NE(hbm, nullptr);
        std::fill_n(static_cast<uint32_t *>(pBits), w * h, 0xFFFFFFu);
        lf.lfEscapement = lf.lfOrientation = r.esc;
        ASSERT_TRUE(KpDrawText(hbm, &lf, u"HELLO", 5, 100, 100, RGB(0, 0, 0), nullptr));
        Box box = InkBox(static_cast<uint32_t *>(pBits), w, h);
        SCOPED_TRACE(r.esc);
        EXPECT_EQ(r.right ? box.l >= 100 : box.r <= 100, true);
        EXPECT_EQ(r.below ? box.t >= 100 : box.b <= 100, true);
        EXPECT_EQ(box.r - box.l > box.b - box.t, r.wide);
        EXPECT_LE(std::max(box.r - box.l, box.b - box.t), size.cx + 1);
        DeleteObject(hbm);
    }

    /* Clipping keeps the ink inside the rectangle. */
    void *pBits = nullptr;
    HBITMAP hbm = NewDib(w, h, &pBits);
    std::fill_n(static_cast<uint32_t *>(pBits), w * h, 0xFFFFFFu);
    lf.lfEscapement = 0;
    RECT clip = {0, 0, 110, 200};
    ASSERT_TRUE(KpDrawText(hbm, &lf, u"HELLO", 5, 100, 100, RGB(0, 0, 0), &clip));
    Box box = InkBox(static_cast<uint32_t *>(pBits), w, h);
    EXPECT_LE(box.r, 110);
    DeleteObject(hbm);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(KpDrawText(hbm, &lf, u"X", 1, 0, 0, 0, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

/* A glyph is hinted and rendered once per face and size; drawing it again from the cache gives
 * the same pixels, whatever other sizes were loaded in between. */
TEST(Gdi, TextDrawnAgainFromTheGlyphCacheIsPixelIdentical)
{
    const LONG w = 160, h = 60;
    LOGFONTW lf = {};
    lf.lfWeight = FW_BOLD;
    std::u16string face = u"Courier";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    /* Sizes no other test of this program uses, so that the first draw is the one that loads. */
    struct Row {
        LONG height, esc;
    } rows[] = {{-23, 0}, {-23, 1800}, {31, 900}, {-17, 2700}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.height);
        lf.lfHeight = r.height;
        lf.lfEscapement = lf.lfOrientation = r.esc;
        std::vector<uint32_t> first;
        for (int nDraw = 0; nDraw < 2; ++nDraw) {
            void *pBits = nullptr;
            HBITMAP hbm = NewDib(w, -h, &pBits);
            ASSERT_NE(hbm, nullptr);
            uint32_t *p = static_cast<uint32_t *>(pBits);
            std::fill_n(p, w * h, 0x00FFFFFFu);
            const size_t cbBefore = KpCtl_GetGlyphCacheBytes();
            const LONG x = r.esc == 1800 || r.esc == 2700 ? w - 5 : 5, y = r.esc == 900 || r.esc == 1800 ? h - 5 : 5;
            ASSERT_TRUE(KpDrawText(hbm, &lf, u"Hg 09\u00e9W", -1, x, y, RGB(10, 20, 200), nullptr));
            if (nDraw == 0) {
                first.assign(p, p + w * h);
                if (r.esc == 0 || r.height != -23)
                    EXPECT_GT(KpCtl_GetGlyphCacheBytes(), cbBefore) << "a new size is loaded";
                else
                    EXPECT_EQ(KpCtl_GetGlyphCacheBytes(), cbBefore) << "a turn reuses the same glyphs";
                EXPECT_NE(InkBox(p, w, h).r, -1);
            } else {
                EXPECT_EQ(KpCtl_GetGlyphCacheBytes(), cbBefore);
                EXPECT_TRUE(std::equal(first.begin(), first.end(), p));
            }
            /* Another size in between moves the face's size. */
            LOGFONTW other = lf;
            other.lfHeight = -61;
            SIZE ignored;
            ASSERT_TRUE(KpMeasureText(&other, u"Hg", -1, &ignored));
            DeleteObject(hbm);
        }
    }

    /* A glyph first loaded while the face stands at another size is loaded at its own size. */
    lf.lfEscapement = lf.lfOrientation = 0;
    SIZE small = {}, large = {};
    lf.lfHeight = -20;
    ASSERT_TRUE(KpMeasureText(&lf, u"H", -1, &small));
    lf.lfHeight = -60;
    ASSERT_TRUE(KpMeasureText(&lf, u"\u00c6", -1, &large));
    lf.lfHeight = -20;
    ASSERT_TRUE(KpMeasureText(&lf, u"\u00c6", -1, &small));
    EXPECT_NEAR(small.cx * 3, large.cx, 3);
}

/* However many sizes are asked for, the cache stays within its few megabytes, and a size loaded
 * again after the cache started over measures as before. */
TEST(Gdi, GlyphCacheStaysBoundedOverManySizes)
{
    LOGFONTW lf = {};
    lf.lfWeight = FW_NORMAL;
    SIZE sizeFirst = {}, size = {};
    lf.lfHeight = -9;
    ASSERT_TRUE(KpMeasureText(&lf, u"AgW8%", -1, &sizeFirst));
    size_t cbMost = 0;
    bool bStartedOver = false;
    for (LONG nEm = 10; nEm <= 400; nEm += 3) {
        lf.lfHeight = -nEm;
        const size_t cbBefore = KpCtl_GetGlyphCacheBytes();
        ASSERT_TRUE(KpMeasureText(&lf, u"AgW8%", -1, &size)) << nEm;
        const size_t cb = KpCtl_GetGlyphCacheBytes();
        bStartedOver = bStartedOver || cb < cbBefore;
        cbMost = std::max(cbMost, cb);
    }
    EXPECT_TRUE(bStartedOver);
    EXPECT_GT(cbMost, size_t(1) << 20);
    EXPECT_LE(cbMost, size_t(4) << 20);

    /* A glyph too large to keep is drawn all the same and not kept. */
    lf.lfHeight = -3000;
    void *pBits = nullptr;
    HBITMAP hbm = NewDib(64, 64, &pBits);
    ASSERT_NE(hbm, nullptr);
    std::fill_n(static_cast<uint32_t *>(pBits), 64 * 64, 0x00FFFFFFu);
    const size_t cbBefore = KpCtl_GetGlyphCacheBytes();
    ASSERT_TRUE(KpDrawText(hbm, &lf, u"\u2588", 1, -1000, -1000, RGB(0, 0, 0), nullptr));
    EXPECT_LE(KpCtl_GetGlyphCacheBytes(), cbBefore + 1024);
    EXPECT_NE(InkBox(static_cast<uint32_t *>(pBits), 64, 64).r, -1) << "the middle of the full block covers the bitmap";
    DeleteObject(hbm);

    lf.lfHeight = -9;
    ASSERT_TRUE(KpMeasureText(&lf, u"AgW8%", -1, &size));
    EXPECT_EQ(size.cx, sizeFirst.cx);
    EXPECT_EQ(size.cy, sizeFirst.cy);
}

TEST(Gdi, PngHoldsThePixelsTopRowFirst)
{
    /* Bottom-up, so that the writer's row order is what is checked. */
    void *pBits = nullptr;
    HBITMAP hbm = NewDib(2, 2, &pBits);
    ASSERT_NE(hbm, nullptr);
    uint32_t *p = static_cast<uint32_t *>(pBits);
    p[0] = 0x000000FF; /* bottom-left: blue */
    p[1] = 0x0000FF00; /* bottom-right: green */
    p[2] = 0x00FF0000; /* top-left: red */
    p[3] = 0x00FFFFFF;
    char szPath[] = "/tmp/kpgdi-XXXXXX";
    int fd = mkstemp(szPath);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(KpWriteBitmapPng(hbm, szPath));
    /* Python decodes the file (all five row filters) and prints the RGB rows in hex. */
    std::string cmd = std::string("/usr/bin/python3 - '") + szPath + "' <<'EOF'\n" + R"py(
import struct, sys, zlib
d = open(sys.argv[1], 'rb').read()
assert d[:8] == b'\x89PNG\r\n\x1a\n'
i, z, w, h = 8, b'', 0, 0
while i < len(d):
    n, t = struct.unpack('>I4s', d[i:i + 8])
    if t == b'IHDR': w, h = struct.unpack('>II', d[i + 8:i + 16])
    if t == b'IDAT': z += d[i + 8:i + 8 + n]
    i += 12 + n
r, s, prev, out = zlib.decompress(z), w * 3, bytearray(w * 3), bytearray()
for y in range(h):
    f, row = r[y * (s + 1)], bytearray(r[y * (s + 1) + 1:(y + 1) * (s + 1)])
    for x in range(s):
        a = row[x - 3] if x >= 3 else 0
        b = prev[x]
        c = prev[x - 3] if x >= 3 else 0
        p = a + b - c
        pr = a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else (b if abs(p - b) <= abs(p - c) else c)
        row[x] = (row[x] + [0, a, b, (a + b) // 2, pr][f]) & 255
    out += row
    prev = row
sys.stdout.write(out.hex())
)py" + "EOF\n";
    FILE *pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buf[256] = {};
    size_t n = fread(buf, 1, sizeof(buf) - 1, pipe);
    pclose(pipe);
    /* Top row red, white; bottom row blue, green. */
    EXPECT_EQ(std::string(buf, n), "ff0000ffffff0000ff00ff00");
    std::remove(szPath);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(KpWriteBitmapPng(hbm, "/nonexistent-dir/x.png"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_WRITE_FAULT));
    DeleteObject(hbm);
}
