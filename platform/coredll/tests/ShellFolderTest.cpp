/*
 * Special folders and cursors: the device paths of the CSIDL folders the system asks for,
 * folders made on request inside the device root, and the cursor as recorded state (the wait
 * cursor put up and the previous one put back).
 */
#include "helpers/ChildProcess.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SpecialFolderTest, FoldersHaveTheirDevicePaths)
{
    struct Case {
        int nFolder;
        const char16_t *pszPath;
    } cases[] = {
        {CSIDL_WINDOWS, u"\\Windows"},
        {CSIDL_PROGRAMS, u"\\Windows\\Start Menu\\Programs"},
        {CSIDL_STARTUP, u"\\Windows\\StartUp"},
        {CSIDL_PERSONAL, u"\\My Documents"},
        {CSIDL_PROGRAM_FILES, u"\\Program Files"},
    };
    // The last argument is FALSE, so only the path is asked for and no folder is to be made.
    for (const Case &c : cases) {
        // Zeroed for each case, so a call that writes nothing compares as an empty string and not
        // as the previous path.
        WCHAR szPath[MAX_PATH] = {};
        EXPECT_TRUE(SHGetSpecialFolderPath(nullptr, szPath, c.nFolder, FALSE));
        EXPECT_EQ(std::u16string(szPath), c.pszPath);
    }
    WCHAR szPath[MAX_PATH];
    // A folder number the call does not know is refused, as is a null buffer below.
    EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, szPath, 0x7777, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, nullptr, CSIDL_WINDOWS, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(SpecialFolderTest, CreationMakesTheMissingFolders)
{
    char szOldRoot[4096];
    // The root is state of the whole process, so it is saved before the change and restored at the
    // end.
    ASSERT_LT(KpCtl_GetDeviceRoot(szOldRoot, sizeof szOldRoot), sizeof szOldRoot);
    std::string root = kpt::MakeTempDir("kpt_csidl");
    ASSERT_TRUE(KpCtl_SetDeviceRoot(root.c_str()));
    // The lower-case folder must be reused: the checks below look under "/windows", and a second
    // "Windows" made beside it would leave them failing on a host that tells case apart.
    mkdir((root + "/windows").c_str(), 0755); // found without case
    WCHAR szPath[MAX_PATH];
    // The path is answered even though the folder does not exist yet.
    EXPECT_TRUE(SHGetSpecialFolderPath(nullptr, szPath, CSIDL_PROGRAMS, FALSE));
    struct stat st;
    EXPECT_NE(stat((root + "/windows/Start Menu").c_str(), &st), 0); // not made without the flag
    // Two levels are missing here, Start Menu and Programs, and one call has to make both.
    EXPECT_TRUE(SHGetSpecialFolderPath(nullptr, szPath, CSIDL_PROGRAMS, TRUE));
    EXPECT_EQ(stat((root + "/windows/Start Menu/Programs").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    KpCtl_SetDeviceRoot(szOldRoot);
    kpt::RemoveTree(root);
}

TEST(CursorTest, TheWaitCursorIsPutUpAndTakenDown)
{
    HCURSOR hWait = LoadCursorW(nullptr, IDC_WAIT);
    HCURSOR hArrow = LoadCursorW(nullptr, IDC_ARROW);
    ASSERT_NE(hWait, nullptr);
    ASSERT_NE(hArrow, nullptr);
    EXPECT_NE(hWait, hArrow);
    // Loading the same cursor again gives the same handle, which is what lets the checks below
    // compare handles.
    EXPECT_EQ(LoadCursorW(nullptr, IDC_WAIT), hWait);
    // SetCursor returns the cursor it replaces. The one found here is put back at the end, so
    // later tests see the state unchanged.
    HCURSOR hBefore = SetCursor(hArrow);
    HCURSOR hSaved = SetCursor(hWait);
    EXPECT_EQ(hSaved, hArrow);
    EXPECT_EQ(GetCursor(), hWait);
    EXPECT_EQ(SetCursor(hSaved), hWait);
    EXPECT_EQ(GetCursor(), hArrow);
    SetCursor(hBefore);
    // An integer id in place of a name, matching no system cursor: the result is null with its own
    // error code.
    EXPECT_EQ(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(1))), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

} // namespace
