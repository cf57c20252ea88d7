/*
 * The splash window (see LauncherSplash.h) and its place in the application object's start-up.
 *
 * What the image object hands out is released whenever it was obtained, window or not: the
 * picture and the painter when the window goes (or, for a window never made, with the object),
 * the loader with the object.  The picture's bytes are read with the launcher file's bounds
 * checked first, so a size taken from a damaged description never reaches the heap.
 */
#include "LauncherSplash.h"

#include "LauncherApp.h"

#include <kpcrt.h>

#include <new>

// Shows a picture while the application starts. CreateSplash reads the picture from the launcher
// file and its type, texts and font records from the description; Show turns the bytes into a
// picture through the factory's image object, makes the window and dispatches the queued messages
// so that it can paint early. OnPaint draws the picture first and the texts over it. The window
// borrows the factory and the bytes, so the application object has to release the window before
// the bytes, as CloseSplash does.
const WCHAR kszSplashWindowText[] = u"Application running...";

namespace {

/* The splash window's extended style, as the device's splash windows have it. */
constexpr DWORD kdwSplashExStyle = 0x80;
/* The text rectangle stops this far from the client area's right and bottom edges. */
constexpr LONG knTextRightMargin = 10;
constexpr LONG knTextBottomMargin = 8;
/* The face of a record that names none, and the characters of a face that are used. */
const WCHAR kszDefaultFace[] = u"Arial";
constexpr int kcchFaceUsed = 31;

// Positions are signed though the description is read unsigned: 0xFFFFFFFF becomes -1.
LONG GetDescI32(const BYTE *pb, DWORD off) { return static_cast<LONG>(GetDescU32(pb, off)); }

} // namespace

// Rounds to nearest for a positive c, halves away from zero, by adding half the divisor before the
// truncating division: 5 * 1 / 10 gives (5 + 5) / 10 = 1, and -5 gives -1. The product is formed
// in 64 bits and cannot overflow. The error value -1 is also a possible result, so it does not
// prove a failure.
int MulDivRound(int a, int b, int c)
{
    if (c == 0)
        return -1;
    const int64_t nProduct = int64_t(a) * int64_t(b);
    const int64_t nHalf = int64_t(c) / 2;
    const int64_t nResult = (nProduct >= 0 ? nProduct + nHalf : nProduct - nHalf) / c;
    if (nResult > INT32_MAX || nResult < INT32_MIN)
        return -1;
    return int(nResult);
}

void ReadSplashFontRecord(const BYTE *pb, DWORD off, STSplashFontRecord *pRecord)
{
    pRecord->nLeft = GetDescI32(pb, off + SPLASH_FONT_LEFT);
    pRecord->nTop = GetDescI32(pb, off + SPLASH_FONT_TOP);
    nGetDescText(pb, off + SPLASH_FONT_FACE, DESC_PATH_CHARS, pRecord->szFace);
    pRecord->dwPoints = GetDescU32(pb, off + SPLASH_FONT_HEIGHT);
    pRecord->dwBold = GetDescU32(pb, off + SPLASH_FONT_BOLD);
    pRecord->colour = GetDescU32(pb, off + SPLASH_FONT_COLOUR);
    pRecord->dwRight = GetDescU32(pb, off + SPLASH_FONT_RIGHT);
}

/* ---- The window ----------------------------------------------------------------------------- */

CXSplashWindow::CXSplashWindow(HMODULE hModule, IXLibShop *pFactory, const CXByteBlock *pPicture,
                               const WCHAR *pszPictureType, const STSplashFontRecord *pSecondRecord,
                               const STSplashFontRecord *pVersionRecord, const WCHAR *pszVersionText,
                               const STSplashFontRecord *pMainRecord, const WCHAR *pszMainText, DWORD dwDrawTexts,
                               DWORD dwFullScreen)
    : m_hModule(hModule), m_pPictureBytes(pPicture), m_pFactory(pFactory), m_mainRecord(*pMainRecord),
      m_secondRecord(*pSecondRecord), m_versionRecord(*pVersionRecord), m_dwDrawTexts(dwDrawTexts),
      m_dwFullScreen(dwFullScreen)
{
    // wcsncpy writes no terminator when the source fills the whole count, so each of these arrays
    // needs a zero element after it.
    wcsncpy(m_szPictureType, pszPictureType ? pszPictureType : u"", DESC_SPLASH_TYPE_CHARS);
    wcsncpy(m_szVersionText, pszVersionText ? pszVersionText : u"", DESC_SPLASH_TEXT_CHARS);
    wcsncpy(m_szMainText, pszMainText ? pszMainText : u"", DESC_SPLASH_TEXT_CHARS);
}

CXSplashWindow::~CXSplashWindow()
{
    if (m_pLoader) {
        m_pLoader->Release();
        m_pLoader = nullptr;
    }
    // The close is sent here and not left to the base class because FindHandler still resolves to
    // this class while this body runs; later, WM_DESTROY would not find the handlers below.
    // SendMessageW returns only after the message has been handled.
    HWND hwnd = GetHandle();
    if (hwnd && IsWindow(hwnd))
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
    /* A window that was never made (or that went without its WM_DESTROY reaching us) leaves
     * the picture here. */
    ReleasePictureAndPainter();
}

void CXSplashWindow::PreCreate(DWORD *, DWORD *pdwExStyle)
{
    *pdwExStyle = kdwSplashExStyle;
}

PFN_WINDOW_HANDLER CXSplashWindow::FindHandler(UINT uMsg)
{
    switch (uMsg) {
    case WM_CREATE:
        return OnCreateMessage;
    case WM_DESTROY:
        return OnDestroyMessage;
    case WM_PAINT:
        return OnPaintMessage;
    case WM_KEYUP:
    case WM_TIMER:
    case WM_LBUTTONUP:
        return OnSwallowedMessage;
    default:
        return nullptr;
    }
}

LRESULT CXSplashWindow::OnCreateMessage(CXWindow *pWindow, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(pWindow->GetHandle(), WM_CREATE, wParam, lParam);
}

LRESULT CXSplashWindow::OnDestroyMessage(CXWindow *pWindow, WPARAM, LPARAM)
{
    static_cast<CXSplashWindow *>(pWindow)->ReleasePictureAndPainter();
    return 0;
}

LRESULT CXSplashWindow::OnPaintMessage(CXWindow *pWindow, WPARAM, LPARAM)
{
    return static_cast<CXSplashWindow *>(pWindow)->OnPaint();
}

LRESULT CXSplashWindow::OnSwallowedMessage(CXWindow *, WPARAM, LPARAM) { return 0; }

// Runs from WM_DESTROY and again from the destructor, so the pointers are nulled and the second
// call releases nothing. The painter goes before the picture it is attached to.
void CXSplashWindow::ReleasePictureAndPainter()
{
    if (m_pPainter) {
        m_pPainter->Release();
        m_pPainter = nullptr;
    }
    if (m_pPicture) {
        m_pPicture->Release();
        m_pPicture = nullptr;
    }
}

RECT CXSplashWindow::Placement(int nScreenWidth, int nScreenHeight, int nPictureWidth, int nPictureHeight,
                               DWORD dwDrawTexts, DWORD dwFullScreen)
{
    int w = nPictureWidth, h = nPictureHeight;
    // Without texts or full screen the window is a tenth of the picture's width and an eighth of
    // its height, the numbers DrawPicture passes to SetReduction, so the two places must agree: a
    // 1000 by 400 picture gets a 100 by 50 window.
    if (dwDrawTexts == 0 && dwFullScreen == 0) {
        w = MulDivRound(w, 1, 10);
        h = MulDivRound(h, 1, 8);
    }
    if (dwDrawTexts == 0 && dwFullScreen != 0)
        return RECT{0, 0, nScreenWidth, nScreenHeight};
    /* Centred, in double precision, truncated towards zero. */
    const LONG nLeft = LONG(nScreenWidth * 0.5 - w * 0.5);
    // On a screen 480 high, a height of 50 gives 240 - 25 = 215 and a bottom of 265. A picture
    // taller than the screen starts above it: 601 gives -60.5, cut to -60.
    const LONG nTop = LONG(nScreenHeight * 0.5 - h * 0.5);
    return RECT{nLeft, nTop, LONG(int64_t(nLeft) + w), LONG(int64_t(nTop) + h)};
}

void CXSplashWindow::Show()
{
    if (!m_pFactory || !m_pPictureBytes)
        return;
    auto *pImage = static_cast<IXImageObject *>(m_pFactory->CreateObjectEx(
        IMAGE_CLASS, IMAGE_MODULE, IMAGE_INTERFACE_VERSION, 1, IMAGE_NAME, 0, nullptr));
    if (!pImage)
        return;
    m_pLoader = pImage->GetLoader();
    // Only the loader is needed from here on, so the image object is let go before the loader is
    // tested; DrawPicture asks the loader for a painter at the first paint.
    pImage->Release();
    if (!m_pLoader)
        return;
    m_pPicture = m_pLoader->LoadFromMemory(m_szPictureType, m_pPictureBytes->GetBytes(),
                                           m_pPictureBytes->GetSize(), 0);
    if (!m_pPicture)
        return;
    const int w = m_pPicture->GetWidth(), h = m_pPicture->GetHeight();
    const RECT rc = Placement(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), w, h, m_dwDrawTexts,
                              m_dwFullScreen);
    Create(u"", WS_POPUP, rc.left, rc.top, rc.right, rc.bottom, nullptr, nullptr, m_hModule);
    FreeHandOverSlot();
    HWND hwnd = GetHandle();
    if (!hwnd)
        return;
    SetWindowTextW(hwnd, kszSplashWindowText);
    ShowWindow(hwnd, SW_SHOW);
    MSG msg;
    // Without this loop the window would stay unpainted until the next time the start-up
    // dispatches messages.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void CXSplashWindow::DrawPicture(HDC hdc, const RECT &rcPaint)
{
    if (!m_pPicture)
        return;
    if (!m_bPainterTried) {
        // Set before the attempt, so a painter that cannot be made is not asked for again at each
        // paint; the picture is then drawn without one.
        m_bPainterTried = true;
        m_pPainter = m_pLoader ? m_pLoader->CreatePainter() : nullptr;
        if (m_pPainter) {
            m_pPicture->AttachPainter(m_pPainter);
            if (m_dwDrawTexts == 0) {
                m_pPainter->SetReduction(10, 8);
                m_pPicture->SetLayout(25, 0, 0, 0);
                m_pPainter->SetSmoothing(1);
                m_pPicture->SelectFrame(0);
            }
        }
    }
    m_pPicture->SetDestination(&rcPaint);
    m_pPicture->SetClip(&rcPaint);
    m_pPicture->Draw(hdc);
}

LRESULT CXSplashWindow::OnPaint()
{
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(GetHandle(), &ps);
    if (!hdc)
        return 0;
    DrawPicture(hdc, ps.rcPaint);
    if (m_dwDrawTexts) {
        DrawTextLine(hdc, &m_mainRecord, m_szMainText);
        DrawTextLine(hdc, &m_secondRecord, m_szSecondText);
        if (m_szVersionText[0]) {
            // The 16 extra characters cover the 8 of the prefix and the terminator, so a version
            // text of DESC_SPLASH_TEXT_CHARS fits uncut.
            WCHAR szVersion[DESC_SPLASH_TEXT_CHARS + 16];
            _snwprintf(szVersion, sizeof(szVersion) / sizeof(szVersion[0]), u"Version %s", m_szVersionText);
            szVersion[sizeof(szVersion) / sizeof(szVersion[0]) - 1] = 0;
            DrawTextLine(hdc, &m_versionRecord, szVersion);
        }
    }
    EndPaint(GetHandle(), &ps);
    return 0;
}

void CXSplashWindow::DrawTextLine(HDC hdc, const STSplashFontRecord *pRecord, const WCHAR *pszText)
{
    if (!pRecord || !pszText || !pszText[0])
        return;
    LOGFONTW lf = {};
    const int nPoints = pRecord->dwPoints ? int(pRecord->dwPoints) : 8;
    // A negative height asks for the character height without the internal leading. The default 8
    // points at 96 dots per inch give 8 * 96 / 72 = 10.67, rounded to 11, so lfHeight is -11.
    lf.lfHeight = -MulDivRound(nPoints, GetDeviceCaps(hdc, LOGPIXELSY), 72);
    lf.lfWeight = pRecord->dwBold ? FW_BOLD : FW_NORMAL;
    wcsncpy(lf.lfFaceName, pRecord->szFace[0] ? pRecord->szFace : kszDefaultFace, kcchFaceUsed);
    lf.lfFaceName[kcchFaceUsed] = 0;
    HFONT hFont = CreateFontIndirectW(&lf);
    if (!hFont)
        return;
    HGDIOBJ hOld = SelectObject(hdc, hFont);
    SetTextColor(hdc, pRecord->colour);
    SetBkMode(hdc, TRANSPARENT);
    RECT rc = {};
    GetClientRect(GetHandle(), &rc);
    rc.left = pRecord->nLeft;
    rc.top = pRecord->nTop;
    // The record gives only the top left corner; the far edges follow the window: a client area of
    // 400 by 300 ends the text at 390 and 292.
    rc.right -= knTextRightMargin;
    rc.bottom -= knTextBottomMargin;
    DrawTextW(hdc, pszText, -1, &rc, DT_WORDBREAK | (pRecord->dwRight ? DT_RIGHT : 0));
    // A font still selected into a device context must not be deleted, so the old one goes back
    // first.
    if (hOld)
        SelectObject(hdc, hOld);
    DeleteObject(hFont);
}

/* ---- The application object's side ----------------------------------------------------------- */

BOOL CXLauncherApp::CreateSplash()
{
    delete m_pSplashPicture;
    m_pSplashPicture = new (std::nothrow) CXByteBlock;
    if (!m_pSplashPicture)
        return FALSE;
    if (!ReadExeBlock(GetDescU64(m_abDescription, DESC_SPLASH_OFFSET), GetDescU32(m_abDescription, DESC_SPLASH_SIZE),
                      m_pSplashPicture))
        return FALSE;
    STSplashFontRecord main, second, version;
    ReadSplashFontRecord(m_abDescription, DESC_SPLASH_MAIN_FONT, &main);
    ReadSplashFontRecord(m_abDescription, DESC_SPLASH_SECOND_FONT, &second);
    ReadSplashFontRecord(m_abDescription, DESC_SPLASH_VERSION_FONT, &version);
    WCHAR szType[DESC_SPLASH_TYPE_CHARS + 1], szMain[DESC_SPLASH_TEXT_CHARS + 1],
        szVersion[DESC_SPLASH_TEXT_CHARS + 1];
    nGetDescText(m_abDescription, DESC_SPLASH_TYPE, DESC_SPLASH_TYPE_CHARS, szType);
    nGetDescText(m_abDescription, DESC_SPLASH_MAIN_TEXT, DESC_SPLASH_TEXT_CHARS, szMain);
    nGetDescText(m_abDescription, DESC_SPLASH_VERSION_TEXT, DESC_SPLASH_TEXT_CHARS, szVersion);
    if (m_pSplash)
        m_pSplash->Release();
    m_pSplash = new (std::nothrow) CXSplashWindow(
        m_hModule, m_pObjectFactory, m_pSplashPicture, szType, &second, &version, szVersion, &main, szMain,
        GetDescU32(m_abDescription, DESC_SPLASH_DRAW_TEXTS), GetDescU32(m_abDescription, DESC_SPLASH_FULL_SCREEN));
    RegisterObjectWindowClass(m_hModule);
    return m_pSplash != nullptr;
}

void CXLauncherApp::CloseSplash()
{
    // The window points at the bytes of m_pSplashPicture, so it goes first. The machine's
    // callback, Term and the destructor all come here, and the nulled pointers make repeated calls
    // do nothing.
    if (m_pSplash) {
        m_pSplash->Release();
        m_pSplash = nullptr;
    }
    delete m_pSplashPicture;
    m_pSplashPicture = nullptr;
}
