/*
 * CXSplashWindow: the window that shows the launcher's appended picture while the virtual
 * machine starts the application, with up to three lines of text placed and coloured by the
 * program description.
 *
 * The picture is decoded and drawn by the framework's image object ("MainIMG"), made through
 * the machine's object factory.  Every failure on the way (no factory, no image object, no
 * loader, a picture it cannot read, a window that cannot be made) means no splash and nothing
 * left behind; the start-up goes on either way.  The application object releases the window
 * when the machine reports the end of its start-up, or when it terminates; the last reference
 * closes the window and releases what the image object handed out.
 */
#ifndef KP_LAUNCHER_LAUNCHERSPLASH_H
#define KP_LAUNCHER_LAUNCHERSPLASH_H

#include "LauncherWindow.h"
#include "ProgramDescription.h"
#include "SmallContainers.h"
#include "vmapi.h"
#include "vmimage.h"

/* a * b / c in 64 bits, rounded half away from zero (c / 2 is added when a * b is not negative,
 * subtracted when it is); -1 when the result does not fit in 32 bits or c is 0. */
int MulDivRound(int a, int b, int c);

/* A splash font record, read field by field from the description. */
struct STSplashFontRecord {
    LONG nLeft;
    LONG nTop;
    WCHAR szFace[DESC_PATH_CHARS + 1];
    DWORD dwPoints;
    DWORD dwBold;
    COLORREF colour;
    DWORD dwRight;
};

/* The record at an offset of the description. */
void ReadSplashFontRecord(const BYTE *pbDescription, DWORD off, STSplashFontRecord *pRecord);

extern const WCHAR kszSplashWindowText[]; /* "Application running..." */

class CXSplashWindow : public CXWindow {
public:
    /* The records and texts are copied; the picture block stays the application object's. */
    CXSplashWindow(HMODULE hModule, IXLibShop *pFactory, const CXByteBlock *pPicture, const WCHAR *pszPictureType,
                   const STSplashFontRecord *pSecondRecord, const STSplashFontRecord *pVersionRecord,
                   const WCHAR *pszVersionText, const STSplashFontRecord *pMainRecord, const WCHAR *pszMainText,
                   DWORD dwDrawTexts, DWORD dwFullScreen);
    ~CXSplashWindow() override;

    void PreCreate(DWORD *pdwStyle, DWORD *pdwExStyle) override;
    PFN_WINDOW_HANDLER FindHandler(UINT uMsg) override;

    /* Creates, shows and paints the window; without a picture, nothing. */
    void Show();
    LRESULT OnPaint();
    void DrawTextLine(HDC hdc, const STSplashFontRecord *pRecord, const WCHAR *pszText);

    /* The window's rectangle for a screen and a picture (placement rules of the splash). */
    static RECT Placement(int nScreenWidth, int nScreenHeight, int nPictureWidth, int nPictureHeight,
                          DWORD dwDrawTexts, DWORD dwFullScreen);

private:
    static LRESULT OnCreateMessage(CXWindow *pWindow, WPARAM wParam, LPARAM lParam);
    static LRESULT OnDestroyMessage(CXWindow *pWindow, WPARAM wParam, LPARAM lParam);
    static LRESULT OnPaintMessage(CXWindow *pWindow, WPARAM wParam, LPARAM lParam);
    static LRESULT OnSwallowedMessage(CXWindow *pWindow, WPARAM wParam, LPARAM lParam);
    void ReleasePictureAndPainter();
    void DrawPicture(HDC hdc, const RECT &rcPaint);

    HMODULE m_hModule;
    const CXByteBlock *m_pPictureBytes;
    WCHAR m_szPictureType[DESC_SPLASH_TYPE_CHARS + 1] = {};
    IXImagePicture *m_pPicture = nullptr;
    IXImagePainter *m_pPainter = nullptr;
    IXImageLoader *m_pLoader = nullptr;
    bool m_bPainterTried = false;
    IXLibShop *m_pFactory;
    STSplashFontRecord m_mainRecord;
    STSplashFontRecord m_secondRecord;
    STSplashFontRecord m_versionRecord;
    WCHAR m_szVersionText[DESC_SPLASH_TEXT_CHARS + 1] = {};
    WCHAR m_szMainText[DESC_SPLASH_TEXT_CHARS + 1] = {};
    WCHAR m_szSecondText[1] = {}; /* nothing fills the second line */
    DWORD m_dwDrawTexts;
    DWORD m_dwFullScreen;
};

#endif /* KP_LAUNCHER_LAUNCHERSPLASH_H */
