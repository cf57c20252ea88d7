/*
 * The splash window's place in the start-up.  The window itself (the appended picture drawn by
 * the framework's image object) is not part of this build: CreateSplash answers 0, so no
 * splash is shown and the start-up goes on, as it does whenever a splash cannot be made.
 * CloseSplash still frees whatever a splash would have left, so that termination is complete.
 */
#include "LauncherApp.h"

BOOL CXLauncherApp::CreateSplash() { return FALSE; }

void CXLauncherApp::CloseSplash()
{
    m_pSplash = nullptr;
    delete m_pSplashPicture;
    m_pSplashPicture = nullptr;
}
