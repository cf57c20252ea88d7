/*
 * The component's multi-level trace on a device root of the test's own: the settings file
 * switching levels and outputs, the lines it writes (cut, indented, in 1252 or UTF-8, ended by
 * CR LF, whole under two threads), the temporary-directory fallback, the debugger output, the
 * version line the library writes at attach, and the trace window: its list box, its commands
 * (save, save as, empty, toggle) and the message box of each failure.
 */
#include "FileStream.h"
#include "GglTrace.h"
#include "kpctl.h"
#include "kpgdi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Gives each test a device root in a directory of its own, named after the process and the test,
// so runs side by side do not share a settings or trace file. A test writes its settings, starts a
// trace, prints, and compares the files, the list box or the debug log with the exact text
// expected.
class GglTraceTest : public testing::Test {
protected:
    void SetUp() override
    {
        char szOld[4096];
        KpCtl_GetDeviceRoot(szOld, sizeof(szOld));
        // Kept before the root is changed, because the root is shared by the whole process and
        // TearDown has to put it back.
        m_oldRoot = szOld;
        m_root = fs::temp_directory_path() /
                 ("ggl-trace-" + std::to_string(getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process number may have left, then makes both
        // places a trace file can go: C:\temp, the usual one, and Temp, the fallback.
        fs::remove_all(m_root);
        fs::create_directories(m_root / "C:" / "temp");
        fs::create_directories(m_root / "Temp");
        // A failure here keeps the test body from running, so no test writes under the previous
        // root.
        ASSERT_TRUE(KpCtl_SetDeviceRoot(m_root.c_str()));
    }
    void TearDown() override
    {
        KpCtl_SetDeviceRoot(m_oldRoot.c_str());
        fs::remove_all(m_root);
    }

    // Replaces the whole settings file, with the section line put in front of the body. Binary
    // mode keeps the CR LF as given. The temporary stream closes at the end of the statement, so
    // the file is complete before a trace starts; the tests call this before Start or
    // GglTraceAttach.
    void Settings(const std::string &body)
    {
        std::ofstream(m_root / "debugorsolan.ini", std::ios::binary) << "[kvggl]\r\n" << body;
    }
    fs::path TracePath() const { return m_root / "C:" / "temp" / "TRACEGGL.TXT"; }
    // Reads the raw bytes, so CR LF and the encoding can be compared. A missing file gives an
    // empty string, which is why tests of absence ask fs::exists instead.
    static std::string Read(const fs::path &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path m_root;
    std::string m_oldRoot;
};

} // namespace

TEST_F(GglTraceTest, SettingsSwitchLevelsAndOutputs)
{
    struct Case {
        const char *pszSettings;
        std::vector<int> on;
        std::vector<int> off;
        // Output bits, as the tests below exercise them: 1 is the trace file, 2 the window, 4 the
        // debugger. Without a setting the value is 1.
        DWORD dwOutput;
    };
    // A character's place in its group picks the level: "0x" under 00_09 turns on level 1, and
    // "000000000x" under 290_299 turns on 299. In the fourth row ten characters fill the first
    // group, so the X of level 10 still counts, but that group has one character only and level 20
    // stays off.
    const Case cases[] = {
        {nullptr, {}, {0, 1, 299}, 1},
        {"MTRACE_LEVEL00_09=x\r\n", {0}, {1, 2}, 1},
        {"MTRACE_LEVEL00_09=0x\r\n", {1}, {0}, 1},
        {"MTRACE_LEVEL00_09=xxxxxxxxxx\r\nMTRACE_LEVEL10_19=X\r\nMTRACE_LEVEL20_29=X\r\n", {0, 9, 10}, {11, 20}, 1},
        /* A short group ends the lower-casing: the later upper-case switch stays off. */
        {"MTRACE_LEVEL00_09=X\r\nMTRACE_LEVEL10_19=X\r\n", {0}, {10}, 1},
        {"MTRACE_LEVEL290_299=000000000x\r\nMTRACE_OUTPUT=6\r\n", {299}, {290}, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszSettings ? c.pszSettings : "no file");
        // Takes away the previous row's settings, so the row with a null pointer really runs
        // without a file.
        fs::remove(m_root / "debugorsolan.ini");
        if (c.pszSettings)
            Settings(c.pszSettings);
        CXMTrace trace;
        trace.Start(nullptr);
        for (int n : c.on)
            EXPECT_TRUE(trace.IsLevelOn(n)) << n;
        for (int n : c.off)
            EXPECT_FALSE(trace.IsLevelOn(n)) << n;
        EXPECT_EQ(trace.OutputFlags(), c.dwOutput);
        trace.Release();
        for (int n : c.on)
            EXPECT_FALSE(trace.IsLevelOn(n)) << n; /* the last release switches all off */
    }
}

TEST_F(GglTraceTest, DeleteSettingKeepsOrDeletesTheFile)
{
    struct Case {
        const char *pszDelete;
        bool bKept;
    };
    for (const Case &c : {Case{"MTRACE_DELTRACE=NO\r\n", true}, Case{"", false}, Case{"MTRACE_DELTRACE=yes\r\n", false}}) {
        // The old file exists before Start, and nothing is printed afterwards, so its presence
        // shows what Start did. Only NO keeps it in these rows; a missing setting deletes it just
        // as yes does.
        std::ofstream(TracePath()) << "old line\r\n";
        Settings(c.pszDelete);
        CXMTrace trace;
        trace.Start(nullptr);
        EXPECT_EQ(fs::exists(TracePath()), c.bKept) << c.pszDelete;
        trace.Release();
    }
}

TEST_F(GglTraceTest, LinesAsWritten)
{
    // Turns on levels 0 and 1; level 5 stays off, so its line must be absent from the expected
    // text.
    Settings("MTRACE_LEVEL00_09=xx\r\n");
    CXMTrace trace;
    trace.Start(nullptr);
    trace.Print(0, nullptr);
    // 300 characters go in and 255 come out, followed by the line end.
    trace.Print(0, u"%s", std::u16string(300, u'a').c_str());
    trace.Print(0, u"two\nlines");
    trace.Print(0, u"caf\u00e9");
    trace.Print(5, u"level five is off");
    // Only PrintIndented uses the indent: the <7> line gets three spaces, while the later Print
    // starts at the margin although the indent is 7 by then. IncreaseIndent adds four, 3 + 4 = 7.
    trace.SetIndent(3);
    // PrintIndented takes a va_list, so this wrapper turns ordinary arguments into one and ends it
    // after the call.
    auto Indented = [&](int nLevel, const WCHAR *pszFormat, ...) {
        va_list args;
        va_start(args, pszFormat);
        trace.PrintIndented(nLevel, pszFormat, args);
        va_end(args);
    };
    Indented(1, u"<%d>", 7);
    trace.IncreaseIndent();
    EXPECT_EQ(trace.GetIndent(), 7);

    // Writing a line makes system calls that can change the last error, so Print has to leave the
    // caller's value in place for code that traces before reading it.
    SetLastError(1234);
    trace.Print(0, u"keeps the caller's error");
    EXPECT_EQ(GetLastError(), 1234u);

    std::string expected = "<NULL>\r\n" + std::string(255, 'a') + "\r\ntwo\r\nlines\r\ncaf\xe9\r\n   <7>\r\n"
                           "keeps the caller's error\r\n";
    EXPECT_EQ(Read(TracePath()), expected);

    /* Level 239 writes UTF-8. */
    fs::remove(TracePath());
    // The file was just removed, so the next line creates it again and stands alone in it: é is
    // now the two bytes C3 A9 instead of E9.
    trace.ToggleLevel(239);
    trace.Print(0, u"caf\u00e9");
    EXPECT_EQ(Read(TracePath()), "caf\xc3\xa9\r\n");
    trace.ToggleLevel(239);
    EXPECT_FALSE(trace.IsLevelOn(239));
    // Switching off puts back the last digit of the level number, 9 for 239, rather than a fixed
    // character.
    EXPECT_EQ(trace.Switches()[239], u'9');
    trace.Release();
}

TEST_F(GglTraceTest, TwoThreadsLeaveEveryLineWhole)
{
    Settings("MTRACE_LEVEL00_09=x\r\n");
    CXMTrace trace;
    trace.Start(nullptr);
    // Each line is 40 equal letters, a space and a number. Pieces of two lines mixed together
    // would break the run of letters or the line end.
    auto Writer = [&](char16_t c) {
        std::u16string text(40, c);
        for (int i = 0; i < 1000; ++i)
            trace.Print(0, u"%s %d", text.c_str(), i);
    };
    std::thread a(Writer, u'a'), b(Writer, u'b');
    a.join();
    b.join();
    std::istringstream lines(Read(TracePath()));
    std::string line;
    int nA = 0, nB = 0;
    while (std::getline(lines, line)) {
        // Checked before back() and line[0], which need at least one character. getline removes
        // the LF only, so the CR must still be there.
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line.back(), '\r');
        char c = line[0];
        ASSERT_TRUE(c == 'a' || c == 'b');
        ASSERT_EQ(line.substr(0, 40), std::string(40, c));
        (c == 'a' ? nA : nB)++;
    }
    // Exact counts show that no line was lost or written twice, which the checks on single lines
    // cannot tell.
    EXPECT_EQ(nA, 1000);
    EXPECT_EQ(nB, 1000);
    trace.Release();
}

TEST_F(GglTraceTest, FallsBackToTheTemporaryDirectoryAndTheDebugger)
{
    /* "C:" as a file: the trace file's folder cannot be reached. */
    fs::remove_all(m_root / "C:");
    // With a plain file in the directory's place, opening C:\temp\TRACEGGL.TXT fails. The
    // directory has to go first, or this file could not be created.
    std::ofstream(m_root / "C:") << "";
    Settings("MTRACE_LEVEL00_09=x\r\nMTRACE_OUTPUT=5\r\n");
    // The debug log is not tied to a trace object, so text from earlier tests would otherwise be
    // read below.
    KpCtl_ClearDebugLog();
    CXMTrace trace;
    trace.Start(nullptr);
    trace.Print(0, u"elsewhere");
    EXPECT_EQ(Read(m_root / "Temp" / "TRACEGGL.TXT"), "elsewhere\r\n");
    // Path() keeps naming the usual file even though the line went to the fallback.
    EXPECT_EQ(std::u16string(trace.Path()), u"C:\\temp\\TRACEGGL.TXT");
    WCHAR szLog[256] = {};
    KpCtl_GetDebugLog(szLog, 256);
    EXPECT_EQ(std::u16string(szLog), u"elsewhere\r\n");
    trace.Release();
}

TEST_F(GglTraceTest, AttachWritesTheVersionLineAndDetachEnds)
{
    // Outside attach and detach there is no shared trace, and GglTracePrint has to cope with that
    // because callers do not check first.
    EXPECT_EQ(GglTrace(), nullptr);
    GglTracePrint(0, u"no trace state: nothing happens");
    Settings("MTRACE_LEVEL00_09=x\r\n");
    GglTraceAttach(nullptr);
    ASSERT_NE(GglTrace(), nullptr);
    GglTracePrint(0, u"%d", 42);
    GglTraceDetach();
    EXPECT_EQ(GglTrace(), nullptr);
    // The version line comes before the first line of the caller and goes through the level
    // switches too: here level 0 is on. The next test, with level 206 alone, gets no such line.
    EXPECT_EQ(Read(TracePath()), "KVGGL 18.0.18.0\r\n42\r\n");
}

TEST_F(GglTraceTest, FileOpeningsAtLevelTwoHundredSix)
{
    struct Case {
        const char *pszSettings;
        bool bLines;
    };
    // The seventh character of the group 200_209 is level 206. The second row has a 0 there, so
    // the same two openings must leave no text.
    for (const Case &c : {Case{"MTRACE_LEVEL200_209=000000x\r\n", true}, Case{"MTRACE_LEVEL200_209=0000000\r\n", false}}) {
        SCOPED_TRACE(c.pszSettings);
        fs::remove(TracePath());
        Settings(c.pszSettings);
        GglTraceAttach(nullptr);
        {
            IXStream stream;
            // The numbers come back in decimal in the trace: GENERIC_WRITE is 1073741824,
            // CREATE_ALWAYS is 2 and 0x08000000 is 134217728.
            EXPECT_TRUE(stream.Open(u"\\data.txt", GENERIC_WRITE, 0, CREATE_ALWAYS, 0x08000000));
            stream.Close();
            IXStream missing;
            EXPECT_FALSE(missing.Open(u"\\nowhere\\x.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0));
        }
        GglTraceDetach();
        std::string text = fs::exists(TracePath()) ? Read(TracePath()) : "";
        if (!c.bLines) {
            EXPECT_EQ(text, "");
            continue;
        }
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        // Two openings of six lines each, the failed one included. The check stops the test here
        // because fixed indexes up to 11 are read below.
        ASSERT_EQ(lines.size(), 12u) << text;
        const std::string expected[] = {
            "Ouverture du fichier '\\data.txt'\r", "\tAcces : 1073741824'\r", "\tPartage : 0'\r",
            "\tCreation : 2'\r", "\tFlag : 134217728'\r",
        };
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(lines[i], expected[i]) << i;
        // The handle's value differs from run to run, so only the start of the line is compared,
        // and that it is not -1. The missing file's line ends in -1, the invalid handle.
        EXPECT_EQ(lines[5].rfind("\tHandle : ", 0), 0u);
        EXPECT_NE(lines[5], "\tHandle : -1'\r");
        EXPECT_EQ(lines[11], "\tHandle : -1'\r");
    }
    // A stream opened after detach would otherwise call into a trace that has ended.
    EXPECT_EQ(gpfnStreamOpenTrace, nullptr); /* detach takes the hook away */
}

TEST_F(GglTraceTest, LevelOffFormatsNothing)
{
    Settings("MTRACE_LEVEL00_09=x\r\n");
    CXMTrace trace;
    trace.Start(nullptr);
    /* A text argument that formatting would have to read: an address no text lives at. */
    const WCHAR *pszNeverRead = reinterpret_cast<const WCHAR *>(static_cast<uintptr_t>(16));
    // The level has to be tested before the arguments are touched. Formatting first would read the
    // text at address 16 and crash the test.
    trace.Print(1, u"%s", pszNeverRead);
    trace.Print(299, u"%s %s", pszNeverRead, pszNeverRead);
    // Start alone does not create the trace file; it appears with the first line written.
    EXPECT_FALSE(fs::exists(TracePath()));
    trace.Release();
}

namespace {

// Copies the list box's lines out in order. LB_GETTEXT is given no buffer size, so sz must be
// longer than any line: 300 leaves room for one cut at 255.
std::vector<std::u16string> ListLines(HWND hList)
{
    std::vector<std::u16string> lines;
    LRESULT nCount = SendMessageW(hList, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < nCount; ++i) {
        WCHAR sz[300] = {};
        SendMessageW(hList, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(sz));
        lines.emplace_back(sz);
    }
    return lines;
}

/* The boxes shown since the last clearing, as "title|text". */
std::vector<std::u16string> Boxes()
{
    std::vector<std::u16string> boxes;
    for (size_t i = 0; i < KpCtl_GetMessageBoxCount(); ++i) {
        WCHAR szTitle[64] = {}, szText[128] = {};
        KpCtl_GetMessageBox(i, szTitle, 64, szText, 128, nullptr, nullptr);
        boxes.push_back(std::u16string(szTitle) + u"|" + szText);
    }
    // Reading also clears, so each call returns just the boxes shown since the call before, and a
    // test can check step by step.
    KpCtl_ClearMessageBoxes();
    return boxes;
}

// SendMessageW returns after the window has handled the command, so files and list can be checked
// right away.
LRESULT Command(HWND hwnd, int nCommand)
{
    return SendMessageW(hwnd, WM_COMMAND, static_cast<WPARAM>(nCommand), 0);
}

// A procedure other than the trace's own, for the class registered under the trace's class name in
// the failure test.
LRESULT ForeignProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

} // namespace

TEST_F(GglTraceTest, WindowListsTheLines)
{
    Settings("MTRACE_LEVEL00_09=x\r\nMTRACE_OUTPUT=2\r\n");
    KpCtl_ClearMessageBoxes();
    CXMTrace trace;
    trace.Start(nullptr);
    HWND hwnd = trace.Window();
    ASSERT_NE(hwnd, nullptr); /* made at start when its output is on */
    EXPECT_EQ(FindWindowW(u"ClasseFenetreTrace", u"KVGGL"), hwnd);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    RECT rc{};
    GetWindowRect(hwnd, &rc);
    // The window starts at 10,10 and measures 290 by 390, so its far corner is at 300,400.
    EXPECT_EQ(rc.left, 10);
    EXPECT_EQ(rc.top, 10);
    EXPECT_EQ(rc.right - rc.left, 290);
    EXPECT_EQ(rc.bottom - rc.top, 390);
    HWND hList = GetDlgItem(hwnd, 110);
    ASSERT_NE(hList, nullptr);
    WCHAR sz[32] = {};
    GetClassNameW(hList, sz, 32);
    EXPECT_EQ(std::u16string(sz), u"LISTBOX");
    GetWindowTextW(hList, sz, 32);
    EXPECT_EQ(std::u16string(sz), u"Liste");
    // LBS_NOINTEGRALHEIGHT lets the list take exactly the height it is given. Without it the box
    // could shrink to whole lines, and the height of 200 checked below would not hold.
    EXPECT_EQ(GetWindowLongW(hList, GWL_STYLE), static_cast<LONG_PTR>(WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOINTEGRALHEIGHT));

    trace.Print(0, u"first\r\nsecond");
    trace.Print(0, u"third");
    trace.Print(1, u"level one is off");
    // The CR LF inside the first text makes two items, and the line of level 1 adds none.
    EXPECT_EQ(ListLines(hList), (std::vector<std::u16string>{u"first", u"second", u"third"}));
    // The selection follows the newest line, index 2 of three, which keeps it in view.
    EXPECT_EQ(SendMessageW(hList, LB_GETCURSEL, 0, 0), 2);
    EXPECT_FALSE(fs::exists(TracePath())); /* the window alone */

    /* The list box follows the window's size. */
    SendMessageW(hwnd, WM_SIZE, 0, static_cast<LPARAM>((200u << 16) | 120u));
    GetWindowRect(hList, &rc);
    EXPECT_EQ(rc.right - rc.left, 120);
    EXPECT_EQ(rc.bottom - rc.top, 200);

    /* Closed from outside: the next line makes a new window. */
    DestroyWindow(hwnd);
    // The trace has to notice that its window is gone. The new list holds this line alone; the
    // earlier ones went with the old window.
    trace.Print(0, u"again");
    ASSERT_NE(trace.Window(), nullptr);
    EXPECT_EQ(ListLines(GetDlgItem(trace.Window(), 110)), std::vector<std::u16string>{u"again"});
    // Fetched again, because the old handle names a destroyed window and the check after Release
    // would then prove nothing.
    hwnd = trace.Window();

    trace.Release();
    EXPECT_FALSE(IsWindow(hwnd));
    WNDCLASSW wc;
    // Release also unregisters the window class, so a later trace can register it afresh.
    EXPECT_FALSE(GetClassInfoW(nullptr, u"ClasseFenetreTrace", &wc));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(GglTraceTest, WindowCommands)
{
    // Output 3 is file and window together, so the commands can be checked against both.
    Settings("MTRACE_LEVEL00_09=x\r\nMTRACE_OUTPUT=3\r\n");
    KpCtl_ClearSaveDialogs();
    CXMTrace trace;
    trace.Start(nullptr);
    HWND hwnd = trace.Window();
    ASSERT_NE(hwnd, nullptr);
    HWND hList = GetDlgItem(hwnd, 110);
    trace.Print(0, u"one");
    trace.Print(0, u"two");
    EXPECT_EQ(Read(TracePath()), "one\r\ntwo\r\n");

    /* 1027 empties the list; 1025 writes the list into the trace file, deleted first. */
    Command(hwnd, 1027);
    EXPECT_EQ(SendMessageW(hList, LB_GETCOUNT, 0, 0), 0);
    // The file now holds one, two and thrée, but the list only thrée. Command 1025 leaves that
    // single line, which shows that the file is rewritten from the list and not added to.
    trace.Print(0, u"thr\u00e9e");
    Command(hwnd, 1025);
    // The literal is split because e is a hexadecimal digit: in one piece, \xe9e would be read as
    // a single escape.
    EXPECT_EQ(Read(TracePath()), "thr\xe9" "e\r\n");

    /* 1024: the dialog, then the lines into the chosen file (the delete flag takes the trace
     * file first); a cancel writes nothing. */
    LPCWSTR answers[] = {u"\\saved.txt", nullptr};
    // The answers are used in order: the first save is confirmed with \saved.txt, the second is
    // cancelled by the null.
    KpCtl_SetSaveDialogAnswers(answers, 2);
    Command(hwnd, 1024);
    EXPECT_EQ(Read(m_root / "saved.txt"), "thr\xe9" "e\r\n");
    EXPECT_FALSE(fs::exists(TracePath()));
    trace.Print(0, u"four");
    Command(hwnd, 1024);
    // After the cancel "four" is missing from the saved file and still in the trace file, so
    // neither the writing nor the deletion took place.
    EXPECT_EQ(Read(m_root / "saved.txt"), "thr\xe9" "e\r\n");
    EXPECT_EQ(Read(TracePath()), "four\r\n");
    // Room for one dialog more than expected, so a count of 2 is not just the size of the array.
    KPCTL_SAVEDIALOG dialogs[3];
    ASSERT_EQ(KpCtl_GetSaveDialogs(dialogs, 3), 2u);
    for (int i = 0; i < 2; ++i) {
        const KPCTL_SAVEDIALOG &d = dialogs[i];
        EXPECT_EQ(d.hwndOwner, hwnd);
        EXPECT_EQ(std::u16string(d.szFilter), u"Trace (*.TXT)|*.TXT");
        EXPECT_EQ(std::u16string(d.szFile), u"C:\\temp\\TRACEGGL.TXT");
        EXPECT_EQ(d.nMaxFile, 261u);
        EXPECT_EQ(std::u16string(d.szTitle), u"Enregistrement de la trace");
        EXPECT_EQ(std::u16string(d.szDefExt), u"*.TXT");
        EXPECT_EQ(d.dwFlags, static_cast<DWORD>(OFN_HIDEREADONLY));
    }
    EXPECT_TRUE(dialogs[0].bConfirmed);
    EXPECT_FALSE(dialogs[1].bConfirmed);

    /* 1034 + n toggles level n both ways; an "x" turns back into the level's last digit. */
    struct Toggle {
        int nLevel;
        bool bOnAfterFirst;
        char16_t cAfterSecond;
    };
    // Level 0 starts on from the settings, so its first toggle turns it off and the second brings
    // back x. Levels 5 and 299 start off and end on their own last digit, 5 and 9.
    for (const Toggle &t : {Toggle{0, false, u'x'}, Toggle{5, true, u'5'}, Toggle{299, true, u'9'}}) {
        Command(hwnd, 1034 + t.nLevel);
        EXPECT_EQ(trace.IsLevelOn(t.nLevel), t.bOnAfterFirst) << t.nLevel;
        Command(hwnd, 1034 + t.nLevel);
        EXPECT_EQ(trace.Switches()[t.nLevel], t.cAfterSecond) << t.nLevel;
    }
    /* 1334 would be level 300, the switches' terminator: nothing changes. */
    std::u16string before(trace.Switches(), 301);
    Command(hwnd, 1334);
    EXPECT_EQ(std::u16string(trace.Switches(), 301), before);
    EXPECT_EQ(trace.Switches()[300], 0);
    trace.Release();
    KpCtl_ClearSaveDialogs();
}

TEST_F(GglTraceTest, WindowFailuresShowTheirBoxes)
{
    KpCtl_ClearMessageBoxes();
    KpCtl_ClearDebugLog();
    const std::u16string kTitle = u"Trace multi-niveaux|";

    /* A class of the trace's name that is not the trace's: no window, and the debugger output
     * of that line is skipped. */
    WNDCLASSW foreign{};
    foreign.lpfnWndProc = ForeignProc;
    foreign.lpszClassName = u"ClasseFenetreTrace";
    // Has to come before Start: the name is then taken and the trace cannot register its own
    // class.
    ASSERT_NE(RegisterClassW(&foreign), 0);
    Settings("MTRACE_LEVEL00_09=x\r\nMTRACE_OUTPUT=6\r\n");
    {
        CXMTrace trace;
        trace.Start(nullptr);
        // One failure gives two boxes, first for the class and then for the window that needs it.
        // The wording at start has no accents; the later attempt from Print does, so the two texts
        // must not be merged.
        EXPECT_EQ(Boxes(), (std::vector<std::u16string>{kTitle + u"Impossible d'enregistrer la classe de fen\u00eatre !",
                                                         kTitle + u"Impossible de creer la fenetre de trace"}));
        // Print tries again to make the missing window, which brings both boxes back for this
        // line.
        trace.Print(0, u"lost");
        EXPECT_EQ(Boxes(), (std::vector<std::u16string>{kTitle + u"Impossible d'enregistrer la classe de fen\u00eatre !",
                                                         kTitle + u"Impossible de cr\u00e9er la fen\u00eatre de trace"}));
        WCHAR szLog[64] = {};
        KpCtl_GetDebugLog(szLog, 64);
        // Output 6 includes the debugger, yet the log is empty: when the window cannot be made,
        // the line is given up before that output.
        EXPECT_EQ(std::u16string(szLog), u"");
        trace.Release();
    }
    // Frees the class name, so the next trace can register its own and fail at the list box alone.
    UnregisterClassW(u"ClasseFenetreTrace", nullptr);

    /* No list box class: the window stands without its list, and a save cannot read it. */
    WNDCLASSW list{};
    // The definition is saved before the class is removed, since it is needed to register the list
    // box again at the end.
    ASSERT_TRUE(GetClassInfoW(nullptr, u"LISTBOX", &list));
    ASSERT_TRUE(UnregisterClassW(u"LISTBOX", nullptr));
    Settings("MTRACE_LEVEL00_09=x\r\nMTRACE_OUTPUT=2\r\n");
    {
        CXMTrace trace;
        trace.Start(nullptr);
        ASSERT_NE(trace.Window(), nullptr);
        EXPECT_EQ(Boxes(), std::vector<std::u16string>{kTitle + u"Impossible de cr\u00e9er la listbox"});
        trace.Print(0, u"nowhere to go");
        Command(trace.Window(), 1025);
        // One box only: the print before it, with no list to go to, showed none of its own.
        EXPECT_EQ(Boxes(), std::vector<std::u16string>{kTitle + u"Erreur lors de la consultation de la ListBox"});
        trace.Release();
    }
    list.lpszClassName = u"LISTBOX";
    // Window classes belong to the process, so without this later tests would find no list box.
    EXPECT_NE(RegisterClassW(&list), 0);
}

TEST_F(GglTraceTest, WindowAndDebuggerTogether)
{
    // The counterpart of the failure test: with the same output 6 and a working window, the line
    // reaches both the list and the debugger, and no trace file is made.
    Settings("MTRACE_LEVEL00_09=x\r\nMTRACE_OUTPUT=6\r\n");
    KpCtl_ClearDebugLog();
    CXMTrace trace;
    trace.Start(nullptr);
    trace.Print(0, u"both");
    ASSERT_NE(trace.Window(), nullptr);
    EXPECT_EQ(ListLines(GetDlgItem(trace.Window(), 110)), std::vector<std::u16string>{u"both"});
    WCHAR szLog[64] = {};
    KpCtl_GetDebugLog(szLog, 64);
    EXPECT_EQ(std::u16string(szLog), u"both\r\n");
    EXPECT_FALSE(fs::exists(TracePath()));
    trace.Release();
}
