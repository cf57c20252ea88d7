/*
 * The splash window on the stand-in virtual machine: where it is placed, what its bitmap shows,
 * what it asks of the image object, its text lines, the messages it swallows, when it closes,
 * and the start-ups where it cannot be made and nothing is left behind.
 */
#include "LauncherFixture.h"
#include "LauncherSplash.h"

#include "kpvmctl.h"
#include "kpvmimage.h"

#include <kpctldraw.h>

using kpt::U16;

namespace {

/* A picture as PNG bytes, made through the device's own DIB and PNG writer; colourOf gives each
 * pixel's 0x00RRGGBB. */
template <typename F> std::string MakePicture(const std::string &hostDir, LONG w, LONG h, F colourOf)
{
    // The negative height makes the first row in memory the top one, so y = 0 is the top of the
    // picture. At 32 bits a pixel the rows need no padding and can be indexed as y * w + x.
    BITMAPINFO bmi = {};
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void *pvBits = nullptr;
    HBITMAP hbm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &pvBits, nullptr, 0);
    if (!hbm)
        return {};
    auto *p = static_cast<uint32_t *>(pvBits);
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x)
            p[size_t(y) * w + x] = colourOf(x, y);
    // Each call writes the same file name, so the bytes are read back before returning. The result
    // is empty if the bitmap could not be made or written.
    const std::string path = hostDir + "/picture.png";
    const bool bWritten = KpWriteBitmapPng(hbm, path.c_str());
    DeleteObject(hbm);
    std::ifstream file(path, std::ios::binary);
    return bWritten ? std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>())
                    : std::string();
}

// Colours in the order top left, top right, bottom left, bottom right, as the index in Quadrant
// expects.
const uint32_t kaQuadrants[4] = {0xE02010, 0x20C040, 0x3050D0, 0xF0F0F0};

// The lower half adds 2 to the index and the right half adds 1. In a 240x320 picture the point
// (120, 0) has index 1 and (0, 160) has index 2.
uint32_t Quadrant(LONG x, LONG y, LONG w, LONG h) { return kaQuadrants[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)]; }

/* A window's client bitmap, top row first, 0x00RRGGBB. */
std::vector<uint32_t> WindowPixels(HWND hwnd, LONG *pcx, LONG *pcy)
{
    // GetObjectW fills a whole DIBSECTION only for a DIB section, so the size comparison also
    // ensures that bmBits can be read. On failure the two sizes are left alone; callers start them
    // at 0 and then assert the size they expect or loop over nothing.
    DIBSECTION ds = {};
    HBITMAP hbm = KpCtl_GetWindowBitmap(hwnd);
    if (!hbm || GetObjectW(hbm, sizeof(ds), &ds) != int(sizeof(ds)))
        return {};
    *pcx = ds.dsBm.bmWidth;
    *pcy = ds.dsBm.bmHeight;
    const auto *p = static_cast<const uint32_t *>(ds.dsBm.bmBits);
    std::vector<uint32_t> out(p, p + size_t(*pcx) * *pcy);
    // The top byte is no part of the colour and is removed, so that pixels compare equal to
    // 0x00RRGGBB values.
    for (uint32_t &px : out)
        px &= 0xFFFFFF;
    return out;
}

// What a test may vary when it makes a splash. The defaults draw texts, do not fill the screen,
// and leave records and strings empty.
struct SplashSetup {
    DWORD dwDrawTexts = 1;
    DWORD dwFullScreen = 0;
    STSplashFontRecord main = {};
    STSplashFontRecord second = {};
    STSplashFontRecord version = {};
    std::u16string mainText;
    std::u16string versionText;
};

/* A splash that records which messages reach its default procedure. */
class CXRecordingSplash : public CXSplashWindow {
public:
    using CXSplashWindow::CXSplashWindow;
    // The message is recorded and then handed on, so the window behaves as it would without the
    // recording.
    LRESULT DefaultProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override
    {
        defaulted.push_back(uMsg);
        return CXSplashWindow::DefaultProc(hwnd, uMsg, wParam, lParam);
    }
    std::vector<UINT> defaulted;
};

class SplashWindowTest : public LauncherFixture {
protected:
    void SetUp() override
    {
        LauncherFixture::SetUp();
        std::string cmd = std::string("cp '") + KPT_STANDIN_VM + "' '" + Host("\\App\\kp180vm.dll") + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
        m_hVm = Load(u"\\App\\kp180vm.dll");
        ASSERT_NE(m_hVm, nullptr);
        ASSERT_TRUE(m_control.BindLauncher(m_hVm));
        ASSERT_TRUE(m_image.BindImage(m_hVm));
        STVmLaunchScript script = {};
        // The current script is read first, so only the three fields set below change. The exit
        // code 5 is what the table of failed start-ups later expects from RunLauncher.
        m_control.GetLaunchScript(&script);
        script.nExitCode = 5;
        script.nWindow = VMWINDOW_NONE;
        script.nInitDone = VMINITDONE_NEVER;
        m_control.SetLaunchScript(&script);
        auto pfnSetParam = reinterpret_cast<PFN_VR_SETPARAM>(GetProcAddressA(m_hVm, "VR_SetParam"));
        ASSERT_NE(pfnSetParam, nullptr);
        // The factory arrives as the plain integer result of VR_SetParam. It is handed to each
        // splash that NewSplash makes.
        m_pFactory = reinterpret_cast<IXLibShop *>(pfnSetParam(VMPARAM_OBJECT_FACTORY, 0));
        ASSERT_NE(m_pFactory, nullptr);
        RegisterLauncherWindowClass(nullptr);
        // The screen settings and the recorded text calls belong to the process, not to the
        // fixture, so they are reset before each test.
        KpCtl_SetScreen(0, 0, 0);
        KpCtl_ClearDrawTexts();
    }
    void TearDown() override
    {
        // The window map is a global and would carry over into the next test. Setting the pointer
        // to null also keeps later code from using the deleted map.
        delete gpWindowMap;
        gpWindowMap = nullptr;
        KpCtl_SetScreen(0, 0, 0);
        // TearDown also runs when an assertion in SetUp failed, and the function may then not be
        // bound yet.
        if (m_image.LiveImageObjects) {
            EXPECT_EQ(m_image.LiveImageObjects(), 0);
        }
        LauncherFixture::TearDown();
    }

    // Makes a splash of the plain class or of a derived one. The picture bytes are kept in
    // m_blocks because the splash gets only a raw pointer to them; they last until the fixture is
    // destroyed. The caller must end the splash with Release.
    template <typename T = CXSplashWindow> T *NewSplash(const std::string &png, const SplashSetup &setup)
    {
        m_blocks.emplace_back(new CXByteBlock(png.data(), DWORD(png.size())));
        return new T(nullptr, m_pFactory, m_blocks.back().get(), u"", &setup.second, &setup.version,
                     setup.versionText.c_str(), &setup.main, setup.mainText.c_str(), setup.dwDrawTexts, setup.dwFullScreen);
    }

    std::vector<STVmImageCall> ImageLog()
    {
        // A first call without a buffer asks for the number of entries and a second one copies
        // them. The final resize trims the vector to what was really copied.
        std::vector<STVmImageCall> calls(size_t(m_image.GetImageLog(nullptr, 0)));
        calls.resize(size_t(m_image.GetImageLog(calls.data(), int(calls.size()))));
        return calls;
    }

    HMODULE m_hVm = nullptr;
    KpVmLauncherControl m_control;
    KpVmImageControl m_image;
    IXLibShop *m_pFactory = nullptr;
    std::vector<std::unique_ptr<CXByteBlock>> m_blocks;
};

void SetFace(STSplashFontRecord *pRecord, const std::u16string &face)
{
    // The field is cleared first because copy writes no terminator; the zeros left behind a
    // shorter name end it.
    std::fill(std::begin(pRecord->szFace), std::end(pRecord->szFace), 0);
    face.copy(pRecord->szFace, std::min<size_t>(face.size(), DESC_PATH_CHARS));
}

} // namespace

// 5*1/2 is 2.5 and gives 3, and -2.5 gives -3. 8*96/72 is 10.67 and gives 11, while 8*192/72 is
// 21.33 and gives 21. A result outside int, or a divisor of 0, gives -1. The largest value
// multiplied and divided by itself still works, so the product must not be cut to 32 bits.
TEST(MulDivRound, RoundsHalvesAwayFromZeroAndRefusesOverflow)
{
    struct Row {
        int a, b, c, expected;
    };
    const Row rows[] = {
        {5, 1, 2, 3},      {-5, 1, 2, -3},           {4, 1, 2, 2},       {2405, 1, 10, 241},
        {2564, 1, 8, 321}, {8, 96, 72, 11},          {8, 192, 72, 21},   {0x7FFFFFFF, 2, 1, -1},
        {INT32_MIN, 2, 1, -1}, {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}, {7, 3, 0, -1},
    };
    for (const Row &row : rows)
        EXPECT_EQ(MulDivRound(row.a, row.b, row.c), row.expected) << row.a << "*" << row.b << "/" << row.c;
}

TEST_F(SplashWindowTest, PlacementFollowsScreenPictureAndFlags)
{
    struct Row {
        int nScreenW, nScreenH, nPictureW, nPictureH;
        DWORD dwDrawTexts, dwFullScreen;
        RECT expected;
    };
    // Without texts the picture is ten times too wide and eight times too high: 2400x2560 gives
    // 240x320, centred on 480x640 at (480-240)/2 = 120 and (640-320)/2 = 160. With texts its size
    // is used as it is: 481 on a screen of 240 gives -241/2 = -120 and a right edge of 361.
    const Row rows[] = {
        {240, 320, 240, 320, 1, 0, {0, 0, 240, 320}},
        {480, 640, 2400, 2560, 0, 0, {120, 160, 360, 480}},
        {240, 320, 2405, 2564, 0, 0, {0, 0, 241, 321}},    /* halves round away from zero */
        {480, 640, 30, 40, 0, 1, {0, 0, 480, 640}},        /* any picture */
        {480, 640, 240, 320, 1, 1, {120, 160, 360, 480}},  /* full screen only without texts */
        {240, 320, 481, 321, 1, 0, {-120, 0, 361, 321}},   /* truncated towards zero */
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.nPictureW) + "x" + std::to_string(row.nPictureH));
        // The screen has to be set before the splash is shown, since its place follows from the
        // screen's size.
        KpCtl_SetScreen(row.nScreenW, row.nScreenH, 0);
        const std::string png = MakePicture(m_root, row.nPictureW, row.nPictureH, [&](LONG x, LONG y) {
            return Quadrant(x, y, row.nPictureW, row.nPictureH);
        });
        ASSERT_FALSE(png.empty());
        SplashSetup setup;
        setup.dwDrawTexts = row.dwDrawTexts;
        setup.dwFullScreen = row.dwFullScreen;
        CXSplashWindow *pSplash = NewSplash(png, setup);
        pSplash->Show();
        RECT rc = {};
        ASSERT_TRUE(GetWindowRect(pSplash->GetHandle(), &rc));
        EXPECT_EQ(rc.left, row.expected.left);
        EXPECT_EQ(rc.top, row.expected.top);
        EXPECT_EQ(rc.right, row.expected.right);
        EXPECT_EQ(rc.bottom, row.expected.bottom);
        // Asks the static calculation directly with the same numbers; only the right edge is
        // compared, as the window has already shown the whole rectangle.
        EXPECT_EQ(CXSplashWindow::Placement(row.nScreenW, row.nScreenH, row.nPictureW, row.nPictureH,
                                            row.dwDrawTexts, row.dwFullScreen)
                      .right,
                  row.expected.right);
        // The scale keeps the borders between the quadrants exact: column 1200 of the picture
        // falls on 120 and row 1280 on 160, the middle of a 240x320 window. Each pixel can
        // therefore be compared without tolerance.
        if (row.nPictureW == 2400) {
            /* The picture scaled into the window: each quadrant keeps its colour. */
            LONG cx = 0, cy = 0;
            const std::vector<uint32_t> px = WindowPixels(pSplash->GetHandle(), &cx, &cy);
            ASSERT_EQ(cx, 240);
            ASSERT_EQ(cy, 320);
            for (LONG y = 0; y < cy; ++y)
                for (LONG x = 0; x < cx; ++x)
                    if (px[size_t(y) * cx + x] != Quadrant(x, y, cx, cy)) {
                        ADD_FAILURE() << "pixel " << x << "," << y;
                        // Setting y to cy ends the outer loop after the break ends the inner one,
                        // so only the first wrong pixel is reported.
                        y = cy;
                        break;
                    }
        }
        pSplash->Release();
    }
}

TEST_F(SplashWindowTest, WindowHoldsThePicturePixelForPixel)
{
    // Red follows x, green follows y and blue their sum, so a picture shifted by a single pixel in
    // either direction no longer matches.
    auto colourOf = [](LONG x, LONG y) { return uint32_t((x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x + y) & 0xFF)); };
    const std::string png = MakePicture(m_root, 240, 320, colourOf);
    SplashSetup setup;
    CXSplashWindow *pSplash = NewSplash(png, setup);
    pSplash->Show();
    HWND hwnd = pSplash->GetHandle();
    ASSERT_NE(hwnd, nullptr);
    WCHAR szClass[64] = {}, szText[64] = {};
    GetClassNameW(hwnd, szClass, 64);
    GetWindowTextW(hwnd, szText, 64);
    EXPECT_EQ(std::u16string(szClass), u"KVEXEWnd");
    EXPECT_EQ(std::u16string(szText), u"Application running...");
    // WS_VISIBLE is masked out because showing the window sets it; what remains must be exactly
    // WS_POPUP.
    EXPECT_EQ(DWORD(GetWindowLongW(hwnd, GWL_STYLE)) & ~DWORD(WS_VISIBLE), DWORD(WS_POPUP));
    EXPECT_EQ(GetWindowLongW(hwnd, GWL_EXSTYLE), 0x80);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    LONG cx = 0, cy = 0;
    const std::vector<uint32_t> px = WindowPixels(hwnd, &cx, &cy);
    ASSERT_EQ(cx, 240);
    ASSERT_EQ(cy, 320);
    // Wrong pixels are counted first and checked once, so a bad picture gives one failure and not
    // up to 76800.
    size_t cWrong = 0;
    for (LONG y = 0; y < cy; ++y)
        for (LONG x = 0; x < cx; ++x)
            cWrong += px[size_t(y) * cx + x] != colourOf(x, y);
    EXPECT_EQ(cWrong, 0u);
    pSplash->Release();
    // The last Release must also destroy the window.
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(SplashWindowTest, WithoutTextsTheFirstPaintSetsThePainterUpAndLaterPaintsOnlyDraw)
{
    KpCtl_SetScreen(480, 640, 0);
    const std::string png = MakePicture(m_root, 2400, 2560, [](LONG x, LONG y) { return Quadrant(x, y, 2400, 2560); });
    SplashSetup setup;
    setup.dwDrawTexts = 0;
    CXSplashWindow *pSplash = NewSplash(png, setup);
    pSplash->Show();
    // Turns log entries into text such as "3.6 0 0 240 320": object, slot, then arguments up to
    // the first zero. Slots 6 and 7 of the picture are the exception and show all four arguments,
    // because their rectangles begin with zeros.
    auto slots = [](const std::vector<STVmImageCall> &log, size_t from) {
        std::vector<std::string> out;
        for (size_t i = from; i < log.size(); ++i) {
            std::string s = std::to_string(log[i].nObject) + "." + std::to_string(log[i].nSlot);
            for (int a = 0; a < 4 && (log[i].a[a] || (log[i].nSlot >= 6 && log[i].nObject == VMIMAGE_PICTURE &&
                                                       log[i].nSlot <= 7));
                 ++a)
                s += " " + std::to_string(log[i].a[a]);
            out.push_back(s);
        }
        return out;
    };
    std::vector<STVmImageCall> log = ImageLog();
    /* Up to the picture's size, then the first paint. */
    size_t nPaint = 0;
    // Skips the calls that load the picture and ask its size; the first paint begins where the
    // loader creates the painter.
    while (nPaint < log.size() && !(log[nPaint].nObject == VMIMAGE_LOADER && log[nPaint].nSlot == 8))
        ++nPaint;
    ASSERT_LT(nPaint, log.size());
    const std::vector<std::string> expected = {
        "2.8",                      /* loader: create painter */
        "3.5 1",                    /* picture: attach painter 1 */
        "4.3 10 8",                 /* painter: (10, 8) */
        "3.9 25",                   /* picture: (25, 0, 0, 0) */
        "4.4 1",                    /* painter: (1) */
        "3.10",                     /* picture: (0) */
        "3.6 0 0 240 320",          /* destination: the paint rectangle */
        "3.7 0 0 240 320",          /* clip: the same */
        "3.8",                      /* draw */
    };
    std::vector<std::string> got = slots(log, nPaint);
    ASSERT_EQ(got.size(), expected.size());
    // Only the beginning of each entry is compared. Further arguments are left open, as with
    // "3.8", where just the object and the slot count.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(got[i].substr(0, expected[i].size()), expected[i]) << i;
    // The text comparison would also accept "4.3 10 80", so the 8 is checked as a number. The next
    // two checks cover zero arguments, which the text form leaves out.
    EXPECT_EQ(log[nPaint + 2].a[1], 8);
    EXPECT_EQ(log[nPaint + 3].a[1] | log[nPaint + 3].a[2] | log[nPaint + 3].a[3], 0);
    EXPECT_EQ(log[nPaint + 5].a[0], 0);
    /* A later paint: only destination, clip and draw. */
    const size_t nBefore = ImageLog().size();
    pSplash->Invalidate(nullptr, 1);
    MSG msg;
    // PeekMessageW keeps returning WM_PAINT until the window's area has been validated, so this
    // loop ends only if the paint does that.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    got = slots(ImageLog(), nBefore);
    // Exactly three entries: the painter must not be created or set up again, and no picture may
    // be loaded again.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "3.6 0 0 240 320");
    EXPECT_EQ(got[1], "3.7 0 0 240 320");
    EXPECT_EQ(got[2].substr(0, 3), "3.8");
    pSplash->Release();
}

TEST_F(SplashWindowTest, TextLinesComeFromTheirRecords)
{
    struct Row {
        const char *pszName;
        int nLogPixels;
        std::u16string versionText;
        LONG lMainHeight;
    };
    const Row rows[] = {
        {"96 dpi with a version", 96, u"18.0", -11},
        {"192 dpi, no version", 192, u"", -21},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.pszName);
        KpCtl_SetScreen(0, 0, row.nLogPixels);
        KpCtl_ClearDrawTexts();
        const std::string png = MakePicture(m_root, 200, 150, [](LONG, LONG) { return 0xFFFFFFu; });
        SplashSetup setup;
        // The empty face name stands for Arial and the size 0 for 8 points. That gives a height of
        // -11 at 96 dpi and -21 at 192 dpi. The 1 after the size makes the text bold (weight 700).
        setup.main = {6, 7, {}, 0, 1, RGB(255, 0, 0), 0};
        setup.mainText = u"Starting the application, please wait a moment";
        // This record has a size and a colour of its own but must have no effect: the number of
        // recorded calls below leaves no room for it.
        setup.second = {0, 0, {}, 30, 1, RGB(0, 255, 0), 0};
        // 10 points at 96 dpi are 13.33 pixels, hence the height of -13. The last field, 1, aligns
        // the text to the right.
        setup.version = {20, 110, {}, 10, 0, RGB(0, 0, 255), 1};
        // A Windows font description holds 32 characters of face name with the terminator, so 31
        // are left: "A face name that is far longer " with its final blank.
        SetFace(&setup.version, u"A face name that is far longer than thirty-one characters");
        setup.versionText = row.versionText;
        CXSplashWindow *pSplash = NewSplash(png, setup);
        pSplash->Show();
        HWND hwnd = pSplash->GetHandle();
        ASSERT_NE(hwnd, nullptr);
        std::vector<KPCTL_DRAWTEXT> calls(8);
        calls.resize(KpCtl_GetDrawTexts(calls.data(), calls.size()));
        ASSERT_EQ(calls.size(), row.versionText.empty() ? 1u : 2u) << "the second line is never drawn";
        const KPCTL_DRAWTEXT &main = calls[0];
        EXPECT_EQ(std::u16string(main.szText), setup.mainText);
        EXPECT_EQ(main.rc.left, 6);
        EXPECT_EQ(main.rc.top, 7);
        // The text rectangle starts at the record's position and ends 10 pixels before the right
        // edge and 8 before the bottom: 190 and 142 in this 200x150 picture.
        EXPECT_EQ(main.rc.right, 200 - 10);
        EXPECT_EQ(main.rc.bottom, 150 - 8);
        EXPECT_EQ(main.uFormat, UINT(DT_WORDBREAK));
        EXPECT_EQ(std::u16string(main.szFace), u"Arial");
        EXPECT_EQ(main.lHeight, row.lMainHeight);
        EXPECT_EQ(main.lWeight, 700);
        EXPECT_EQ(main.colour, RGB(255, 0, 0));
        LONG cx = 0, cy = 0;
        const std::vector<uint32_t> px = WindowPixels(hwnd, &cx, &cy);
        /* Pure red only inside the main text's rectangle, pure blue only inside the version's. */
        auto inside = [](const RECT &rc, LONG x, LONG y) {
            return x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom;
        };
        // Only pure colours are counted, as the smoothed edges of letters may mix with the white
        // background.
        size_t cRed = 0, cBlue = 0, cOutside = 0;
        for (LONG y = 0; y < cy; ++y)
            for (LONG x = 0; x < cx; ++x) {
                const uint32_t c = px[size_t(y) * cx + x];
                if (c == 0xFF0000) {
                    ++cRed;
                    cOutside += !inside(main.rc, x, y);
                } else if (c == 0x0000FF) {
                    ++cBlue;
                    // When there is no version text, any pure blue pixel counts as being outside.
                    cOutside += calls.size() < 2 || !inside(calls[1].rc, x, y);
                }
            }
        // A recorded call alone does not prove that letters reached the window's bitmap; this
        // count does.
        EXPECT_GT(cRed, 20u);
        EXPECT_EQ(cOutside, 0u);
        if (!row.versionText.empty()) {
            const KPCTL_DRAWTEXT &version = calls[1];
            // The word "Version" is added by the splash; the setup passes only the number. An
            // empty number drops the whole line, not just its digits.
            EXPECT_EQ(std::u16string(version.szText), u"Version 18.0");
            EXPECT_EQ(std::u16string(version.szFace), u"A face name that is far longer ");
            EXPECT_EQ(std::u16string(version.szFace).size(), 31u);
            EXPECT_EQ(version.lHeight, -13);
            EXPECT_EQ(version.lWeight, 400);
            EXPECT_EQ(version.uFormat, UINT(DT_WORDBREAK | DT_RIGHT));
            EXPECT_EQ(version.colour, RGB(0, 0, 255));
            EXPECT_GT(cBlue, 5u);
        } else {
            EXPECT_EQ(cBlue, 0u);
        }
        pSplash->Release();
    }
}

TEST_F(SplashWindowTest, KeyTimerAndButtonUpAreSwallowed)
{
    const std::string png = MakePicture(m_root, 20, 20, [](LONG, LONG) { return 0u; });
    SplashSetup setup;
    auto *pSplash = NewSplash<CXRecordingSplash>(png, setup);
    pSplash->Show();
    HWND hwnd = pSplash->GetHandle();
    ASSERT_NE(hwnd, nullptr);
    // Creating and showing the window has already sent messages to the default procedure, and
    // these must not be counted.
    pSplash->defaulted.clear();
    for (UINT uMsg : {WM_KEYUP, WM_TIMER, WM_LBUTTONUP})
        EXPECT_EQ(SendMessageW(hwnd, uMsg, 1, 2), 0) << uMsg;
    EXPECT_TRUE(pSplash->defaulted.empty());
    // The counter-example: a key press does reach the default procedure, so the empty list above
    // is not due to a recorder that records nothing.
    SendMessageW(hwnd, WM_KEYDOWN, 1, 2);
    EXPECT_EQ(pSplash->defaulted, std::vector<UINT>{WM_KEYDOWN});
    pSplash->Release();
}

TEST_F(SplashWindowTest, DrawInsetFillsTheClientAreaLessItsMargin)
{
    const std::string png = MakePicture(m_root, 20, 16, [](LONG, LONG) { return 0x102030u; });
    SplashSetup setup;
    CXSplashWindow *pSplash = NewSplash(png, setup);
    pSplash->Show();
    HWND hwnd = pSplash->GetHandle();
    ASSERT_NE(hwnd, nullptr);
    HDC hdc = GetDC(hwnd);
    pSplash->DrawInset(hdc, 3);
    ReleaseDC(hwnd, hdc);
    LONG cx = 0, cy = 0;
    const std::vector<uint32_t> px = WindowPixels(hwnd, &cx, &cy);
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    // A COLORREF has red in its lowest byte while the bitmap has blue there, so the three parts
    // are put together in the other order.
    const uint32_t inset = uint32_t(GetRValue(window)) << 16 | uint32_t(GetGValue(window)) << 8 | GetBValue(window);
    for (LONG y = 0; y < cy; ++y)
        for (LONG x = 0; x < cx; ++x) {
            // With a margin of 3 in a 20x16 window the inset covers x from 3 to 16 and y from 3 to
            // 12. The border around it must keep the colour of the picture.
            const bool bInside = x >= 3 && y >= 3 && x < cx - 3 && y < cy - 3;
            ASSERT_EQ(px[size_t(y) * cx + x], bInside ? inset : 0x102030u) << x << "," << y;
        }
    pSplash->Release();
}

TEST_F(SplashWindowTest, TheEndOfTheMachinesStartUpClosesItAndTermOtherwise)
{
    const std::string png = MakePicture(m_root, 40, 30, [](LONG x, LONG y) { return Quadrant(x, y, 40, 30); });
    std::ofstream(m_root + "/splash.png", std::ios::binary) << png;
    std::ofstream(m_root + "/app.kvl", std::ios::binary) << std::string(64, 'K');
    std::ofstream(m_root + "/ext.bin", std::ios::binary) << "EXTERNAL-BLOB";
    HMODULE hLauncher =
        Load(PutLauncher("--app @/app.kvl --external @/ext.bin --splash @/splash.png --u32 4260=1"));
    ASSERT_NE(hLauncher, nullptr);
    {
        CXLauncherApp app(hLauncher, nullptr, u"");
        int nExit = 0;
        ASSERT_TRUE(app.Init(&nExit));
        ASSERT_NE(app.GetSplash(), nullptr);
        HWND hwnd = app.GetSplash()->GetHandle();
        ASSERT_TRUE(IsWindow(hwnd));
        EXPECT_TRUE(IsWindowVisible(hwnd));
        EXPECT_GT(m_image.LiveImageObjects(), 0);
        // The flag decides: 1 leaves the splash alone, and 0 destroys the window, clears the
        // launcher's pointer and frees the image objects.
        OnVmInitDone(&app, 1);
        EXPECT_TRUE(IsWindow(hwnd)) << "flag 1 leaves the window up";
        OnVmInitDone(&app, 0);
        EXPECT_EQ(app.GetSplash(), nullptr);
        EXPECT_FALSE(IsWindow(hwnd));
        EXPECT_EQ(m_image.LiveImageObjects(), 0);
        // Term runs here after the splash has already gone and must cope with that.
        app.Term();
    }
    RegisterLauncherWindowClass(nullptr);
    {
        CXLauncherApp app(hLauncher, nullptr, u"");
        int nExit = 0;
        ASSERT_TRUE(app.Init(&nExit));
        ASSERT_NE(app.GetSplash(), nullptr);
        HWND hwnd = app.GetSplash()->GetHandle();
        ASSERT_TRUE(IsWindow(hwnd));
        // The start-up was never reported as done here, so Term itself has to close the window and
        // free the image objects.
        app.Term();
        EXPECT_FALSE(IsWindow(hwnd));
        EXPECT_EQ(m_image.LiveImageObjects(), 0);
    }
}

/* What a failed start-up row leaves: ShowWindow calls, message boxes. */
size_t ShowWindowCalls()
{
    // Reads up to 64 recorded calls and counts only the ShowWindow ones, as a start-up may record
    // calls of other kinds too.
    std::vector<KPCTL_WINDOWCALL> calls(64);
    calls.resize(KpCtl_GetWindowCalls(calls.data(), calls.size()));
    size_t cShown = 0;
    for (const KPCTL_WINDOWCALL &call : calls)
        cShown += call.dwCall == KPCTL_CALL_SHOWWINDOW;
    return cShown;
}

TEST_F(SplashWindowTest, FailuresLeaveNoWindowNoImageObjectAndTheApplicationRuns)
{
    const std::string png = MakePicture(m_root, 40, 30, [](LONG x, LONG y) { return Quadrant(x, y, 40, 30); });
    std::ofstream(m_root + "/splash.png", std::ios::binary) << png;
    // Half of a valid PNG followed by 40 other bytes: the beginning still looks like a picture, so
    // the failure comes while the rest is read.
    std::ofstream(m_root + "/damaged.png", std::ios::binary) << png.substr(0, png.size() / 2) << std::string(40, 'x');
    std::ofstream(m_root + "/app.kvl", std::ios::binary) << std::string(64, 'K');
    std::ofstream(m_root + "/ext.bin", std::ios::binary) << "EXTERNAL-BLOB";
    const std::string base = "--app @/app.kvl --external @/ext.bin --u32 4260=1 ";
    struct Row {
        const char *pszName;
        std::string patch;
        bool bRefuse;
        bool bShown;
    };
    const Row rows[] = {
        {"a good picture (the contrast)", "--splash @/splash.png", false, true},
        {"splash size 0", "", false, false},
        {"a factory that refuses MainIMG", "--splash @/splash.png", true, false},
        {"a damaged picture", "--splash @/damaged.png", false, false},
        {"an offset beyond the file", "--u64 2140=4000000000 --u32 2148=100", false, false},
        {"a size beyond the file", "--u64 2140=0 --u32 2148=2000000000", false, false},
    };
    // The first row is the control: it shows the splash once under the same conditions, so a count
    // of 0 in the other rows means something.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.pszName);
        RegisterLauncherWindowClass(nullptr);
        // The counts below are per row, so the calls and boxes recorded earlier are dropped first.
        KpCtl_ClearWindowCalls();
        KpCtl_ClearMessageBoxes();
        m_image.RefuseImages(row.bRefuse);
        HMODULE hLauncher = Load(PutLauncher(base + row.patch));
        ASSERT_NE(hLauncher, nullptr);
        // The exit code 5 set in the fixture's script proves that the machine really ran after the
        // splash had failed.
        EXPECT_EQ(RunLauncher(hLauncher), 5);
        EXPECT_EQ(ShowWindowCalls(), row.bShown ? 1u : 0u);
        EXPECT_EQ(m_image.LiveImageObjects(), 0);
        // A splash that cannot be made is passed over in silence; the user sees no message.
        EXPECT_TRUE(MessageBoxes().empty());
        // The refusal is a setting of the loaded machine and would otherwise stay in force for the
        // next row.
        m_image.RefuseImages(FALSE);
    }
}

/* The last failure row: a machine that hands out no factory at all. */
class SplashWithoutFactoryTest : public LauncherFixture {};

TEST_F(SplashWithoutFactoryTest, NoFactoryMeansNoSplashAndTheApplicationRuns)
{
    const std::string png = MakePicture(m_root, 40, 30, [](LONG x, LONG y) { return Quadrant(x, y, 40, 30); });
    std::ofstream(m_root + "/splash.png", std::ios::binary) << png;
    std::ofstream(m_root + "/app.kvl", std::ios::binary) << std::string(64, 'K');
    std::ofstream(m_root + "/ext.bin", std::ios::binary) << "EXTERNAL-BLOB";
    RegisterLauncherWindowClass(nullptr);
    KpCtl_ClearWindowCalls();
    /* This machine has no VR_SetParam, so the launcher has no factory to ask. */
    HMODULE hVm = PutVm("\\App\\kp180vm.dll", "kpt_fakevm_partial.dll");
    ASSERT_NE(hVm, nullptr);
    HMODULE hLauncher = Load(PutLauncher("--app @/app.kvl --external @/ext.bin --u32 4260=1 --splash @/splash.png"));
    ASSERT_NE(hLauncher, nullptr);
    EXPECT_EQ(RunLauncher(hLauncher), 3);
    EXPECT_EQ(ShowWindowCalls(), 0u);
    EXPECT_TRUE(MessageBoxes().empty());
    /* The same through the window alone. */
    RegisterLauncherWindowClass(nullptr);
    // The block is a local here and must outlive the splash that points to it, so Release comes
    // before the end of the test.
    CXByteBlock bytes(png.data(), DWORD(png.size()));
    STSplashFontRecord record = {};
    auto *pSplash = new CXSplashWindow(nullptr, nullptr, &bytes, u"", &record, &record, u"1.0", &record, u"text", 1, 0);
    pSplash->Show();
    // Show fails quietly without a factory: there is no window, but the object still exists and
    // has to be released.
    EXPECT_EQ(pSplash->GetHandle(), nullptr);
    pSplash->Release();
    // This fixture has no TearDown of its own, so the test clears the global window map itself.
    delete gpWindowMap;
    gpWindowMap = nullptr;
}
