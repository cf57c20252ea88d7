/*
 * Headless message boxes: answers come from the script (IDOK once it runs out), and every box
 * is logged with its caption, text and flags, in memory and in the $KP_MESSAGEBOX_LOG file.
 */
#include "helpers/ChildProcess.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override { KpCtl_ClearMessageBoxes(); }
    void TearDown() override { KpCtl_ClearMessageBoxes(); }
};

TEST_F(MessageBoxTest, AnswersComeFromTheScriptThenIdok)
{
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
    ASSERT_EQ(KpCtl_GetMessageBoxCount(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        WCHAR szCaption[64];
        WCHAR szText[128];
        UINT uType = 99;
        int nAnswer = 0;
        ASSERT_TRUE(KpCtl_GetMessageBox(i, szCaption, 64, szText, 128, &uType, &nAnswer));
        EXPECT_EQ(std::u16string(szCaption), expected[i].pszCaption);
        EXPECT_EQ(std::u16string(szText), expected[i].pszText);
        EXPECT_EQ(uType, expected[i].uType);
        EXPECT_EQ(nAnswer, expected[i].nAnswer);
    }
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
    EXPECT_EQ(kpt::ReadHostFile(log), "1\t0x00000010\t\\\\Program Files\\\\Appli\\\\Appli.exe\t"
                                      "Impossible de trouver la DLL kp180vm.dll.\\r\\nUnable to find kp180vm.dll DLL.\n");
    kpt::RemoveTree(dir);
}

} // namespace
