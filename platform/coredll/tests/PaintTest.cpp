/*
 * The paint cycle and drawing of headless windows: when WM_PAINT comes, what FillRect,
 * StretchDIBits and DrawTextW leave in a window's bitmap, the screen's metrics, and a window's
 * PNG read back by Python's zlib.
 */
#include <windows.h>
#include <kpctldraw.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Shared by the window procedure, which appends, and the tests, which read it; SetUp and Pump
// empty it, and a test that skips Pump has to clear it itself.
std::vector<UINT> gMessages;

// Records only paint, timer and WM_USER or higher messages, so that the tests can compare whole
// lists without the creation, size and show messages getting in.
LRESULT PaintRecorderProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_PAINT || uMsg == WM_TIMER || uMsg >= WM_USER)
        gMessages.push_back(uMsg);
    if (uMsg == WM_PAINT) {
        PAINTSTRUCT ps;
        // BeginPaint validates the window. Without this pair the window would stay invalid,
        // WM_PAINT would come again at each peek, and the loop in Pump would not end.
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

class PaintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = PaintRecorderProc;
        wc.lpszClassName = u"KptPaint";
        // The class is not unregistered between tests, so in a later test of the same run the name
        // is already taken; the answer is therefore not looked at.
        RegisterClassW(&wc);
        gMessages.clear();
        // Zeros drop what an earlier test set and bring back the default or environment values.
        KpCtl_SetScreen(0, 0, 0);
        KpCtl_ClearDrawTexts();
        MSG msg;
        // Removes without dispatching, so that leftovers of an earlier test never reach the
        // recorder.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    void TearDown() override
    {
        // Each listed window is destroyed here, so a test that destroys one itself must first take
        // it off the list.
        for (HWND hwnd : windows)
            DestroyWindow(hwnd);
        KpCtl_SetScreen(0, 0, 0);
    }
    // The size is that of the whole window; with the default WS_POPUP there is no caption and the
    // client area is just as large. No style used here holds WS_VISIBLE, so windows start hidden
    // and do not paint until shown.
    HWND NewWindow(int cx, int cy, DWORD dwStyle = WS_POPUP)
    {
        HWND hwnd = CreateWindowExW(0, u"KptPaint", u"", dwStyle, 0, 0, cx, cy, nullptr, nullptr, nullptr, nullptr);
        windows.push_back(hwnd);
        return hwnd;
    }
    /* Dispatches what is waiting; answers the recorded messages. */
    std::vector<UINT> Pump()
    {
        MSG msg;
        // Runs until nothing waits, so a repeating timer should be killed before the call.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        // The answer also holds messages that were sent straight to the procedure since the last
        // clearing, not only those dispatched here.
        std::vector<UINT> out = gMessages;
        gMessages.clear();
        return out;
    }
    std::vector<HWND> windows;
};

/* The pixels of a window's bitmap (top row first) and its size. */
std::vector<uint32_t> Pixels(HWND hwnd, LONG *pcx = nullptr, LONG *pcy = nullptr)
{
    HBITMAP hbm = KpCtl_GetWindowBitmap(hwnd);
    DIBSECTION ds = {};
    // GetObjectW fills a whole DIBSECTION only for a DIB section; for any other bitmap the answer
    // is shorter. The result is then empty, and pcx and pcy keep the caller's values.
    if (!hbm || GetObjectW(hbm, sizeof(ds), &ds) != int(sizeof(ds)))
        return {};
    if (pcx)
        *pcx = ds.dsBm.bmWidth;
    if (pcy)
        *pcy = ds.dsBm.bmHeight;
    const auto *p = static_cast<const uint32_t *>(ds.dsBm.bmBits);
    // Counts on 32 bits a pixel, which leaves no padding between rows: pixel (x, y) is at y *
    // width + x.
    std::vector<uint32_t> out(size_t(ds.dsBm.bmWidth) * ds.dsBm.bmHeight);
    // The top byte of a 32-bit BI_RGB pixel carries no colour; masking it lets tests compare with
    // plain 0xRRGGBB values.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = p[i] & 0xFFFFFF;
    return out;
}

/* A COLORREF (red in its low byte) as a DIB pixel holds it (blue in its low byte). */
uint32_t PixelOfColourForTest(COLORREF c)
{
    // RGB(1, 2, 3) is 0x030201 as a COLORREF and becomes 0x010203 here.
    return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

/* The box of pixels of one colour. */
RECT BoxOf(const std::vector<uint32_t> &px, LONG cx, uint32_t colour, size_t *pcCount = nullptr)
{
    // Starts inside out, so the first hit sets all four sides. Right and bottom are exclusive: a
    // lone hit at index 7 with cx 4 is x 3, y 1 and gives {3, 1, 4, 2}. With no hit the box stays
    // inside out, which the count of 0 tells.
    RECT box = {1 << 30, 1 << 30, -1, -1};
    size_t c = 0;
    for (size_t i = 0; i < px.size(); ++i) {
        if (px[i] != colour)
            continue;
        ++c;
        const LONG x = LONG(i % cx), y = LONG(i / cx);
        box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
    }
    if (pcCount)
        *pcCount = c;
    return box;
}

} // namespace

TEST_F(PaintTest, PaintComesAfterPostedMessagesBeforeTimersOncePerInvalidation)
{
    HWND hwnd = NewWindow(20, 10);
    ASSERT_NE(hwnd, nullptr);
    /* Hidden: an invalid window is never painted. */
    EXPECT_TRUE(Pump().empty());
    // The timer is set before the message is posted and the window shown, yet is expected last:
    // the order comes from the kind of message, not from its age.
    SetTimer(hwnd, 1, 0, nullptr);
    PostMessageW(hwnd, WM_USER + 1, 0, 0);
    ShowWindow(hwnd, SW_SHOW);
    // Gives the timer time to fall due, so that all three messages wait when the loop starts.
    usleep(2000);
    MSG msg;
    std::vector<UINT> order;
    // Bounded to three because the timer goes on firing. Each message must be dispatched as well
    // as noted, since an undispatched WM_PAINT leaves the window invalid and would be answered
    // again.
    for (int i = 0; i < 3 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        order.push_back(msg.message);
        DispatchMessageW(&msg);
    }
    KillTimer(hwnd, 1);
    gMessages.clear();
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_PAINT, WM_TIMER}));
    /* Valid now: nothing more until the next invalidation, which paints once. */
    EXPECT_TRUE(Pump().empty());
    // Two invalidations before any dispatch merge into one update region, hence one WM_PAINT.
    InvalidateRect(hwnd, nullptr, TRUE);
    InvalidateRect(hwnd, nullptr, TRUE);
    EXPECT_EQ(Pump(), std::vector<UINT>{WM_PAINT});
    /* A change of size invalidates; hiding does not, and a hidden window is not painted. */
    SetWindowPos(hwnd, nullptr, 0, 0, 30, 10, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(Pump(), std::vector<UINT>{WM_PAINT});
    ShowWindow(hwnd, SW_HIDE);
    InvalidateRect(hwnd, nullptr, TRUE);
    EXPECT_TRUE(Pump().empty());
    /* UpdateWindow paints at once, and only a window that waits for it. */
    ShowWindow(hwnd, SW_SHOW);
    // UpdateWindow calls the procedure directly and not through the queue, so gMessages is read
    // without Pump. The second call below finds nothing invalid and sends nothing.
    UpdateWindow(hwnd);
    EXPECT_EQ(gMessages, std::vector<UINT>{WM_PAINT});
    gMessages.clear();
    UpdateWindow(hwnd);
    EXPECT_TRUE(gMessages.empty());
}

TEST_F(PaintTest, ClientAreaLosesOnlyTheCaption)
{
    HWND hwndPopup = NewWindow(100, 80);
    HWND hwndCaption = NewWindow(100, 80, WS_CAPTION);
    RECT rc = {};
    ASSERT_TRUE(GetClientRect(hwndPopup, &rc));
    EXPECT_EQ(rc.right, 100);
    EXPECT_EQ(rc.bottom, 80);
    ASSERT_TRUE(GetClientRect(hwndCaption, &rc));
    EXPECT_EQ(rc.right, 100);
    // Only the height shrinks, by the caption; the width stays 100, so no border is taken off.
    EXPECT_EQ(rc.bottom, 80 - GetSystemMetrics(SM_CYCAPTION));
    LONG cx = 0, cy = 0;
    // The bitmap has the size of the client area, not of the window; rc still holds the captioned
    // window's client rectangle.
    Pixels(hwndCaption, &cx, &cy);
    EXPECT_EQ(cx, 100);
    EXPECT_EQ(cy, rc.bottom);
}

TEST_F(PaintTest, MetricsHaveDefaultsAndCanBeSet)
{
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 240);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 320);
    EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSY), 96);
    KpCtl_SetScreen(480, 640, 192);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 480);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 640);
    EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSY), 192);
    KpCtl_SetScreen(0, 0, 0);
    // The variables are set after the metrics were already queried, so this also shows that the
    // earlier answers are not kept.
    setenv("KP_SCREEN_SIZE", "320x240", 1);
    setenv("KP_LOGPIXELS", "120", 1);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 320);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 240);
    EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSY), 120);
    // A text that is not of the form WxH falls back to the default width.
    setenv("KP_SCREEN_SIZE", "wide", 1);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 240);
    // The environment belongs to the whole process; left set, it would change the defaults that
    // later tests see.
    unsetenv("KP_SCREEN_SIZE");
    unsetenv("KP_LOGPIXELS");
}

/* A 2 x 2 picture: red, green / blue, white (top row first), as a DIB of either order and depth. */
std::vector<uint8_t> QuadrantDib(int nBits, bool bTopDown, BITMAPINFO *pbmi)
{
    const uint32_t kaTop[2] = {0xFF0000, 0x00FF00}, kaBottom[2] = {0x0000FF, 0xFFFFFF};
    *pbmi = {};
    // The sign of the height gives the row order: negative means the top row is stored first,
    // positive the bottom row.
    pbmi->bmiHeader = {sizeof(BITMAPINFOHEADER), 2, bTopDown ? -2 : 2, 1, WORD(nBits), BI_RGB, 0, 0, 0, 0, 0};
    // DIB rows are padded to four bytes: at 24 bits, 6 bytes of pixels become 8; at 32 bits, 8
    // stay 8.
    const size_t cbStride = (2 * nBits / 8 + 3) & ~size_t(3);
    // The filler stays in the row padding and the fourth byte of 32-bit pixels, so a reader that
    // takes padding for colour gives a wrong pixel and not a harmless black one.
    std::vector<uint8_t> bits(cbStride * 2, 0xEE);
    for (int row = 0; row < 2; ++row) {
        // Stored row 0 is the picture's top row only in a top-down DIB; in a bottom-up one the
        // comparison is false and picks the bottom colours.
        const uint32_t *pSrc = (row == 0) == bTopDown ? kaTop : kaBottom;
        for (int x = 0; x < 2; ++x) {
            uint8_t *p = &bits[row * cbStride + x * (nBits / 8)];
            p[0] = uint8_t(pSrc[x]), p[1] = uint8_t(pSrc[x] >> 8), p[2] = uint8_t(pSrc[x] >> 16);
        }
    }
    return bits;
}

TEST_F(PaintTest, FillAndStretchLandWhereAsked)
{
    struct Row {
        const char *pszName;
        int nBits;
        bool bTopDown;
        RECT rcDest; /* x, y, cx, cy */
        /* expected pixels of the 4 x 4 window, top row first: R G B W for the quadrants, . the fill */
        const char *pszExpected;
    };
    const Row rows[] = {
        {"32 bottom-up, own size", 32, false, {1, 1, 2, 2}, "....|.RG.|.BW.|...."},
        {"32 top-down, own size", 32, true, {1, 1, 2, 2}, "....|.RG.|.BW.|...."},
        {"24 bottom-up, own size", 24, false, {0, 0, 2, 2}, "RG..|BW..|....|...."},
        {"24 top-down, doubled", 24, true, {0, 0, 4, 4}, "RRGG|RRGG|BBWW|BBWW"},
        {"clipped at the right and bottom", 32, false, {3, 3, 2, 2}, "....|....|....|...R"},
        {"clipped at the left and top", 32, true, {-1, -1, 2, 2}, "W...|....|....|...."},
        {"far outside", 32, true, {-100000, 5, 2, 2}, "....|....|....|...."},
    };
    HWND hwnd = NewWindow(4, 4);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.pszName);
        HDC hdc = GetDC(hwnd);
        ASSERT_NE(hdc, nullptr);
        // Reaches beyond the window on all sides to test clipping, and covers what the previous
        // row drew, as all rows share one window.
        RECT rcAll = {-5, -5, 50, 50};
        // Three different channel values, so that swapped channels show up as '?' in the text
        // below.
        HBRUSH hbr = CreateSolidBrush(RGB(1, 2, 3));
        ASSERT_TRUE(FillRect(hdc, &rcAll, hbr));
        DeleteObject(hbr);
        BITMAPINFO bmi;
        std::vector<uint8_t> bits = QuadrantDib(row.nBits, row.bTopDown, &bmi);
        // The right and bottom members are passed as width and height. The answer is the number of
        // source lines, 2, even when nothing lands in the window. At {3, 3, 2, 2} only the
        // picture's top left pixel falls inside, hence the single R; at {-1, -1, 2, 2} only the
        // bottom right one, hence W.
        EXPECT_EQ(StretchDIBits(hdc, row.rcDest.left, row.rcDest.top, row.rcDest.right, row.rcDest.bottom, 0, 0, 2,
                                2, bits.data(), &bmi, DIB_RGB_COLORS, SRCCOPY),
                  2);
        ReleaseDC(hwnd, hdc);
        std::string got;
        const std::vector<uint32_t> px = Pixels(hwnd);
        for (size_t i = 0; i < px.size(); ++i) {
            if (i && i % 4 == 0)
                got += '|';
            switch (px[i]) {
            case 0xFF0000: got += 'R'; break;
            case 0x00FF00: got += 'G'; break;
            case 0x0000FF: got += 'B'; break;
            case 0xFFFFFF: got += 'W'; break;
            case 0x010203: got += '.'; break; /* RGB(1, 2, 3) as a DIB pixel holds it */
            default: got += '?'; break;
            }
        }
        EXPECT_EQ(got, row.pszExpected);
    }
    /* Stock and system-colour brushes, and what StretchDIBits refuses. */
    HDC hdc = GetDC(hwnd);
    RECT rc = {0, 0, 1, 1};
    EXPECT_TRUE(FillRect(hdc, &rc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))));
    EXPECT_EQ(Pixels(hwnd)[0], 0xFFFFFFu);
    // A system colour stands for a brush as its index plus one, which keeps index 0 apart from a
    // null handle.
    EXPECT_TRUE(FillRect(hdc, &rc, reinterpret_cast<HBRUSH>(COLOR_WINDOWTEXT + 1)));
    EXPECT_EQ(Pixels(hwnd)[0], PixelOfColourForTest(GetSysColor(COLOR_WINDOWTEXT)));
    // A marker value, so that an error left by an earlier call cannot pass for the one expected.
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(FillRect(hdc, &rc, reinterpret_cast<HBRUSH>(uintptr_t(0x1234560))));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    BITMAPINFO bmi;
    std::vector<uint8_t> bits = QuadrantDib(32, true, &bmi);
    // Asks for three source columns of a picture that has two; the next call has a fitting
    // rectangle but an unsupported depth.
    EXPECT_EQ(StretchDIBits(hdc, 0, 0, 2, 2, 0, 0, 3, 2, bits.data(), &bmi, DIB_RGB_COLORS, SRCCOPY), 0);
    bmi.bmiHeader.biBitCount = 16;
    EXPECT_EQ(StretchDIBits(hdc, 0, 0, 2, 2, 0, 0, 2, 2, bits.data(), &bmi, DIB_RGB_COLORS, SRCCOPY), 0);
    ReleaseDC(hwnd, hdc);
}

TEST_F(PaintTest, DrawTextWrapsAlignsAndColours)
{
    const LONG cx = 160, cy = 120;
    HWND hwnd = NewWindow(cx, cy);
    const WCHAR kszLong[] = u"one two three four five six seven eight nine ten";
    struct Row {
        const char *pszName;
        UINT uFormat;
        RECT rc;
        int nMinLines; /* lines at least (text height / one line's) */
        bool bRightEdge;
    };
    const Row rows[] = {
        {"one line, unclipped width", 0, {4, 4, 150, 100}, 1, false},
        {"word break wraps inside", DT_WORDBREAK, {4, 4, 84, 110}, 3, false},
        {"word break, right aligned", DT_WORDBREAK | DT_RIGHT, {10, 4, 90, 110}, 3, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.pszName);
        HDC hdc = GetDC(hwnd);
        RECT rcAll = {0, 0, cx, cy};
        FillRect(hdc, &rcAll, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        LOGFONTW lf = {};
        // A negative height asks for the character height, a positive one for the cell height,
        // which includes the internal leading.
        lf.lfHeight = -12;
        lf.lfWeight = FW_BOLD;
        std::u16string face = u"Arial";
        // copy writes no terminator; the zeroed structure supplies it.
        face.copy(lf.lfFaceName, face.size());
        HFONT hfont = CreateFontIndirectW(&lf);
        HGDIOBJ hOld = SelectObject(hdc, hfont);
        SetTextColor(hdc, RGB(255, 0, 0));
        // Keeps the text's background white, so that any pixel that is not white counts as ink.
        SetBkMode(hdc, TRANSPARENT);
        RECT rc = row.rc;
        KpCtl_ClearDrawTexts();
        const int nHeight = DrawTextW(hdc, kszLong, -1, &rc, row.uFormat);
        // The font has to leave the device context before it is deleted.
        SelectObject(hdc, hOld);
        DeleteObject(hfont);
        ReleaseDC(hwnd, hdc);
        /* The record holds the call as made. */
        KPCTL_DRAWTEXT rec = {};
        ASSERT_EQ(KpCtl_GetDrawTexts(&rec, 1), 1u);
        EXPECT_EQ(std::u16string(rec.szText), kszLong);
        EXPECT_EQ(std::u16string(rec.szFace), u"Arial");
        EXPECT_EQ(rec.lHeight, -12);
        EXPECT_EQ(rec.lWeight, FW_BOLD);
        EXPECT_EQ(rec.uFormat, row.uFormat);
        EXPECT_EQ(rec.colour, RGB(255, 0, 0));
        EXPECT_EQ(rec.rc.right, row.rc.right);
        /* Pure red pixels, and ink of any kind, only inside the rectangle. */
        const std::vector<uint32_t> px = Pixels(hwnd);
        size_t cRed = 0;
        // Takes only pixels of exactly full red, while the ink box below takes everything not
        // white, blended edges included.
        const RECT red = BoxOf(px, cx, 0xFF0000, &cRed);
        EXPECT_GT(cRed, 10u);
        RECT ink = {1 << 30, 1 << 30, -1, -1};
        for (size_t i = 0; i < px.size(); ++i)
            if (px[i] != 0xFFFFFF)
                ink = {std::min(ink.left, LONG(i % cx)), std::min(ink.top, LONG(i / cx)),
                       std::max(ink.right, LONG(i % cx) + 1), std::max(ink.bottom, LONG(i / cx) + 1)};
        EXPECT_GE(ink.left, row.rc.left);
        EXPECT_GE(ink.top, row.rc.top);
        EXPECT_LE(ink.right, row.rc.right);
        EXPECT_LE(ink.bottom, row.rc.bottom);
        EXPECT_LE(red.right, row.rc.right);
        /* Lines: the height answered, and the ink's rows. */
        SIZE one = {};
        ASSERT_TRUE(KpMeasureText(&lf, u"x", 1, &one));
        EXPECT_GE(nHeight / one.cy, row.nMinLines);
        // The first and last lines may have blank rows above and below their glyphs, so one line
        // less is asked for: with a line height of 15 and three lines, the ink must span more than
        // 30 rows.
        EXPECT_GT(ink.bottom - ink.top, (row.nMinLines - 1) * one.cy);
        if (row.bRightEdge) {
            /* Each line ends at the right edge: ink reaches it on every line. */
            for (int line = 0; line < nHeight / one.cy; ++line) {
                LONG right = -1;
                for (LONG y = row.rc.top + line * one.cy; y < row.rc.top + (line + 1) * one.cy && y < cy; ++y)
                    for (LONG x = 0; x < cx; ++x)
                        if (px[size_t(y) * cx + x] != 0xFFFFFF)
                            right = std::max(right, x + 1);
                EXPECT_GE(right, row.rc.right - 3) << "line " << line;
            }
        }
    }
}

TEST_F(PaintTest, HostileFontsStillDraw)
{
    HWND hwnd = NewWindow(64, 64);
    // Far too large in both senses, then 0, which asks for the default height, and the smallest
    // positive one.
    const LONG kaHeights[] = {-1000000, 1000000, 0, 1};
    for (LONG lHeight : kaHeights) {
        HDC hdc = GetDC(hwnd);
        LOGFONTW lf = {};
        lf.lfHeight = lHeight;
        lf.lfWeight = 99999;
        for (int i = 0; i < LF_FACESIZE; ++i)
            lf.lfFaceName[i] = u'Z'; /* no terminator, no such face */
        HFONT hfont = CreateFontIndirectW(&lf);
        ASSERT_NE(hfont, nullptr);
        SelectObject(hdc, hfont);
        RECT rc = {0, 0, 64, 64};
        // The result is not compared: the test asks only that a font is made and that drawing with
        // it returns.
        DrawTextW(hdc, u"Wg", -1, &rc, DT_WORDBREAK);
        DeleteObject(hfont);
        ReleaseDC(hwnd, hdc);
    }
}

/* A PNG file decoded by Python's zlib and struct alone (all five row filters): "WxH:" and the
 * RGB bytes in hexadecimal, top row first. */
static std::string ReadPngWithPython(const char *pszPath)
{
    // The script goes to Python on standard input, and the quoted EOF keeps the shell from
    // expanding anything in it. The path stands in single quotes and so must not contain one. The
    // script joins the IDAT chunks, inflates them and undoes each row's filter, counting three
    // bytes a pixel, so it reads 8-bit RGB without alpha.
    std::string cmd = std::string("/usr/bin/python3 - '") + pszPath + "' <<'EOF'\n" + R"py(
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
sys.stdout.write('%dx%d:' % (w, h) + out.hex())
)py" + "EOF\n";
    FILE *pipe = popen(cmd.c_str(), "r");
    if (!pipe)
        return "no python";
    // Holds 511 characters at most; the longest text expected here, for 3 x 2 pixels, has 40. If
    // the script fails an assert, the text is empty and the caller's comparison fails.
    char buf[512] = {};
    size_t n = fread(buf, 1, sizeof(buf) - 1, pipe);
    pclose(pipe);
    return std::string(buf, n);
}

TEST_F(PaintTest, PngsOfTheControlEntriesReadBackWithTheSamePixels)
{
    char szPath[] = "/tmp/kppaint-XXXXXX";
    int fd = mkstemp(szPath);
    ASSERT_GE(fd, 0);
    // mkstemp is used only to reserve a name; the PNG writer gets the path, not the descriptor.
    close(fd);
    /* A window's bitmap, filled pixel by pixel. */
    HWND hwnd = NewWindow(3, 2);
    HDC hdc = GetDC(hwnd);
    const COLORREF kaColours[6] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255),
                                   RGB(1, 2, 3),   RGB(255, 255, 255), RGB(128, 64, 32)};
    for (int i = 0; i < 6; ++i) {
        // One pixel per colour, row by row: i = 4 gives {1, 1, 2, 2}, the middle of the second
        // row.
        RECT rc = {i % 3, i / 3, i % 3 + 1, i / 3 + 1};
        HBRUSH hbr = CreateSolidBrush(kaColours[i]);
        FillRect(hdc, &rc, hbr);
        DeleteObject(hbr);
    }
    ReleaseDC(hwnd, hdc);
    ASSERT_TRUE(KpCtl_WriteWindowPng(hwnd, szPath));
    // Six hexadecimal digits a pixel in the order red, green, blue, so the channels must be turned
    // round from the bitmap's blue-first bytes.
    EXPECT_EQ(ReadPngWithPython(szPath), "3x2:ff000000ff000000ff010203ffffff804020");
    /* Any DIB: a 24-bit bottom-up one. */
    BITMAPINFO bmi;
    // Stored bottom row first, yet expected with red and green first: the writer has to turn the
    // rows over.
    std::vector<uint8_t> bits = QuadrantDib(24, false, &bmi);
    ASSERT_TRUE(KpCtl_WriteDibPng(&bmi, bits.data(), szPath));
    EXPECT_EQ(ReadPngWithPython(szPath), "2x2:ff000000ff000000ffffffff");
    bmi.bmiHeader.biBitCount = 8;
    EXPECT_FALSE(KpCtl_WriteDibPng(&bmi, bits.data(), szPath));
    std::remove(szPath);
}

TEST_F(PaintTest, DestroyedWindowIsWrittenToThePngDirectory)
{
    char szDir[] = "/tmp/kppngdir-XXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    setenv("KP_WINDOW_PNG_DIR", szDir, 1);
    HWND hwnd = NewWindow(5, 5);
    // The pixels are dropped; the call is there so that the window's bitmap has been asked for
    // before the window goes.
    Pixels(hwnd);
    DestroyWindow(hwnd);
    // Keeps TearDown from destroying the same window again.
    windows.clear();
    unsetenv("KP_WINDOW_PNG_DIR");
    // The expected name is made of the window's class name, the process id and the number 1.
    const std::string path = std::string(szDir) + "/KptPaint-" + std::to_string(getpid()) + "-1.png";
    FILE *pFile = std::fopen(path.c_str(), "rb");
    ASSERT_NE(pFile, nullptr) << path;
    unsigned char sig[8] = {};
    EXPECT_EQ(std::fread(sig, 1, 8, pFile), 8u);
    std::fclose(pFile);
    // A PNG file starts with the byte 0x89, followed by the letters PNG.
    EXPECT_EQ(sig[1], 'P');
    std::remove(path.c_str());
    // rmdir removes only an empty directory, so the file has to go first.
    rmdir(szDir);
}
