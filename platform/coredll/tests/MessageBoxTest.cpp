/*
 * Headless message boxes: answers come from the script (IDOK once it runs out), and every box
 * is logged with its caption, text, flags and owner, in memory and in the $KP_MESSAGEBOX_LOG file.
 */
#include "helpers/ChildProcess.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Shows message boxes without a screen and reads back what was recorded, through the KpCtl_
// functions and through the log file. Recorded boxes outlast a test, so the fixture clears them
// before and after each one and indexes start at 0. The file tests set KP_MESSAGEBOX_LOG just
// before their calls and unset it right after, so boxes of later tests do not go to a directory
// that has been removed.
class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override { KpCtl_ClearMessageBoxes(); }
    void TearDown() override { KpCtl_ClearMessageBoxes(); }
};

TEST_F(MessageBoxTest, AnswersComeFromTheScriptThenIdok)
{
    // Two answers serve four boxes: the first two take IDNO and IDYES in order, the last two fall
    // back to IDOK.
    const int answers[] = {IDNO, IDYES};
    KpCtl_SetMessageBoxAnswers(answers, 2);
    const char16_t *pszQuestion = u"Voulez-vous rechercher des mises \u00e0 jour ?";
    EXPECT_EQ(MessageBoxW(nullptr, pszQuestion, u"Appli", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(MessageBoxW(nullptr, u"second", u"Appli", MB_YESNO), IDYES);
    EXPECT_EQ(MessageBoxW(nullptr, u"third", u"", MB_ICONHAND), IDOK);
    EXPECT_EQ(MessageBoxW(nullptr, nullptr, nullptr, MB_OK), IDOK);

    struct Expected {
        const char16_t *pszCaption;
        const char16_t *pszText;
        UINT uType;
        int nAnswer;
    } expected[] = {
        {u"Appli", pszQuestion, MB_YESNO | MB_ICONQUESTION, IDNO},
        {u"Appli", u"second", MB_YESNO, IDYES},
        {u"", u"third", MB_ICONHAND, IDOK},
        {u"Error", u"", MB_OK, IDOK}, // no caption: the device says "Error"
    };
    // The count is asserted before the loop, which relies on four entries being there.
    ASSERT_EQ(KpCtl_GetMessageBoxCount(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        WCHAR szCaption[64];
        WCHAR szText[128];
        // 99 and 0 match none of the expected values, so a field that is left unwritten fails the
        // comparison.
        UINT uType = 99;
        int nAnswer = 0;
        ASSERT_TRUE(KpCtl_GetMessageBox(i, szCaption, 64, szText, 128, &uType, &nAnswer));
        EXPECT_EQ(std::u16string(szCaption), expected[i].pszCaption);
        EXPECT_EQ(std::u16string(szText), expected[i].pszText);
        EXPECT_EQ(uType, expected[i].uType);
        EXPECT_EQ(nAnswer, expected[i].nAnswer);
    }
    // Index 4 is one past the last box, so the call must fail and has nothing to write to the null
    // buffers.
    EXPECT_FALSE(KpCtl_GetMessageBox(4, nullptr, 0, nullptr, 0, nullptr, nullptr));
    KpCtl_ClearMessageBoxes();
    EXPECT_EQ(KpCtl_GetMessageBoxCount(), 0u);
}

TEST_F(MessageBoxTest, TheLogFileGetsOneLinePerBox)
{
    std::string dir = kpt::MakeTempDir("kpt_mb");
    std::string log = dir + "/boxes.log";
    setenv("KP_MESSAGEBOX_LOG", log.c_str(), 1);
    MessageBoxW(nullptr, u"Impossible de trouver la DLL kp180vm.dll.\r\nUnable to find kp180vm.dll DLL.",
                u"\\Program Files\\Appli\\Appli.exe", MB_ICONHAND);
    unsetenv("KP_MESSAGEBOX_LOG");
    // Backslashes are doubled and CR LF is written as the four characters \r\n, which keeps a box
    // on one line and its tabs unambiguous. MB_ICONHAND appears as 0x00000010, and a box without
    // an owner ends in 0x0 and an empty class name.
    EXPECT_EQ(kpt::ReadHostFile(log), "1\t0x00000010\t\\\\Program Files\\\\Appli\\\\Appli.exe\t"
                                      "Impossible de trouver la DLL kp180vm.dll.\\r\\nUnable to find kp180vm.dll DLL.\t0x0\t\n");
    kpt::RemoveTree(dir);
}

/* The owner is kept as given, in memory and in the file, where its class names it for another
 * process; looking it up leaves the caller's last error alone. */
TEST_F(MessageBoxTest, TheOwnerWindowIsLogged)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"KptBoxOwner";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, u"KptBoxOwner", u"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    std::string dir = kpt::MakeTempDir("kpt_mb");
    std::string log = dir + "/boxes.log";
    setenv("KP_MESSAGEBOX_LOG", log.c_str(), 1);
    // An arbitrary marker: finding it again after the box proves that logging did not disturb the
    // last error.
    SetLastError(1234);
    MessageBoxW(hwnd, u"owned", u"", MB_OKCANCEL);
    EXPECT_EQ(GetLastError(), 1234u);
    HWND hwndGone = CreateWindowExW(0, u"KptBoxOwner", u"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // The window is destroyed before its box, leaving a handle value that no longer has a class to
    // look up.
    DestroyWindow(hwndGone);
    MessageBoxW(hwndGone, u"orphan", u"", MB_OK);
    unsetenv("KP_MESSAGEBOX_LOG");
    // The owner lives until its box has been logged, because the file is expected to hold its
    // class name.
    DestroyWindow(hwnd);

    EXPECT_EQ(KpCtl_GetMessageBoxOwner(0), hwnd);
    EXPECT_EQ(KpCtl_GetMessageBoxOwner(1), hwndGone) << "kept as given, even when it is no window";
    EXPECT_EQ(KpCtl_GetMessageBoxOwner(2), nullptr);
    char szHandle[2][32];
    // Handle values differ from run to run, so the expected text is built from the real ones.
    snprintf(szHandle[0], 32, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hwnd)));
    snprintf(szHandle[1], 32, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hwndGone)));
    // Both lines carry their handle, but only the live window has a class name; the orphan's last
    // column is empty.
    EXPECT_EQ(kpt::ReadHostFile(log), std::string("1\t0x00000001\t\towned\t") + szHandle[0] + "\tKptBoxOwner\n" +
                                          "1\t0x00000000\t\torphan\t" + szHandle[1] + "\t\n");
    kpt::RemoveTree(dir);
}

} // namespace
