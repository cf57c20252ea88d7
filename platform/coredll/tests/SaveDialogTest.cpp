/*
 * The headless save dialog: the fields it was opened with are logged, the scripted choice
 * comes back in the caller's buffer with its name and extension offsets, a cancel or an empty
 * script answers FALSE with no extended error, a path too long for the buffer fails with
 * FNERR_BUFFERTOOSMALL and leaves the buffer alone, a bad record with CDERR_STRUCTSIZE.
 */
#include <gtest/gtest.h>
#include <kpctl.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

struct Dialog {
    OPENFILENAMEW ofn{};
    WCHAR szFile[261] = u"C:\\temp\\TRACEGGL.TXT";
    WCHAR szTitle[32] = {};

    Dialog()
    {
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = reinterpret_cast<HWND>(0x1234);
        ofn.lpstrFilter = u"Trace (*.TXT)\0*.TXT\0";
        ofn.lpstrFile = szFile;
        ofn.nMaxFile = 261;
        ofn.lpstrFileTitle = szTitle;
        ofn.nMaxFileTitle = 32;
        ofn.lpstrTitle = u"Enregistrement";
        ofn.lpstrDefExt = u"*.TXT";
        ofn.Flags = OFN_HIDEREADONLY;
    }
};

std::vector<KPCTL_SAVEDIALOG> Logged()
{
    std::vector<KPCTL_SAVEDIALOG> dialogs(KpCtl_GetSaveDialogs(nullptr, 0));
    KpCtl_GetSaveDialogs(dialogs.data(), dialogs.size());
    return dialogs;
}

TEST(SaveDialog, ScriptedChoicesAndTheLog)
{
    KpCtl_ClearSaveDialogs();
    const std::u16string longPath(300, u'a');
    LPCWSTR answers[] = {u"\\My Documents\\out.log", nullptr, longPath.c_str(), u"\\noext"};
    KpCtl_SetSaveDialogAnswers(answers, 4);

    struct Case {
        BOOL bAnswer;
        DWORD dwError;
        const char16_t *pszFile;
        const char16_t *pszName;
        WORD nOffset, nExtension;
    } cases[] = {
        {TRUE, 0, u"\\My Documents\\out.log", u"out.log", 14, 18},
        {FALSE, 0, u"C:\\temp\\TRACEGGL.TXT", u"", 0, 0},
        {FALSE, FNERR_BUFFERTOOSMALL, u"C:\\temp\\TRACEGGL.TXT", u"", 0, 0},
        {TRUE, 0, u"\\noext", u"noext", 1, 6},
        {FALSE, 0, u"C:\\temp\\TRACEGGL.TXT", u"", 0, 0}, /* the script is spent */
    };
    for (const Case &c : cases) {
        Dialog d;
        EXPECT_EQ(GetSaveFileNameW(&d.ofn), c.bAnswer) << std::string(c.pszFile, c.pszFile + 3);
        EXPECT_EQ(CommDlgExtendedError(), c.dwError);
        EXPECT_EQ(std::u16string(d.szFile), c.pszFile);
        EXPECT_EQ(std::u16string(d.szTitle), c.pszName);
        EXPECT_EQ(d.ofn.nFileOffset, c.nOffset);
        EXPECT_EQ(d.ofn.nFileExtension, c.nExtension);
    }

    std::vector<KPCTL_SAVEDIALOG> dialogs = Logged();
    ASSERT_EQ(dialogs.size(), 5u);
    for (const KPCTL_SAVEDIALOG &d : dialogs) {
        EXPECT_EQ(d.hwndOwner, reinterpret_cast<HWND>(0x1234));
        EXPECT_EQ(std::u16string(d.szFilter), u"Trace (*.TXT)|*.TXT");
        EXPECT_EQ(std::u16string(d.szFile), u"C:\\temp\\TRACEGGL.TXT");
        EXPECT_EQ(d.nMaxFile, 261u);
        EXPECT_EQ(std::u16string(d.szTitle), u"Enregistrement");
        EXPECT_EQ(std::u16string(d.szDefExt), u"*.TXT");
        EXPECT_EQ(d.dwFlags, static_cast<DWORD>(OFN_HIDEREADONLY));
    }
    EXPECT_TRUE(dialogs[0].bConfirmed);
    EXPECT_FALSE(dialogs[1].bConfirmed);
    EXPECT_FALSE(dialogs[2].bConfirmed);
    KpCtl_ClearSaveDialogs();
    EXPECT_EQ(KpCtl_GetSaveDialogs(nullptr, 0), 0u);
}

TEST(SaveDialog, BadRecord)
{
    KpCtl_ClearSaveDialogs();
    Dialog d;
    d.ofn.lStructSize = 12;
    EXPECT_FALSE(GetSaveFileNameW(&d.ofn));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
    EXPECT_FALSE(GetSaveFileNameW(nullptr));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
    EXPECT_EQ(KpCtl_GetSaveDialogs(nullptr, 0), 0u);
}

} // namespace
