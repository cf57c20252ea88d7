/*
 * One instance per launcher file name, across processes: while a first launcher runs its
 * application (the stand-in machine holds the run with its "KV7Wnd" window up), a second start
 * of the same launcher finds that window through the device's shared window table, brings it
 * forward and ends; the first one then goes on to its own exit code.  The mutex and the block
 * are named after the file name in capitals, "." becoming "_" for the block.
 */
#include "LauncherProcess.h"

#include <algorithm>
#include <cctype>
#include <sys/stat.h>

namespace {

using KVExeSingleInstanceTest = LauncherProcessTest;

std::u16string Wide(const std::string &ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

std::string Upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(toupper(c)); });
    return s;
}

/* The calls made on a window, by whichever process, as the device recorded them. */
std::vector<KPCTL_WINDOWCALL> CallsOn(HWND hwnd)
{
    KPCTL_WINDOWCALL calls[64];
    size_t n = std::min<size_t>(KpCtl_GetWindowCalls(calls, 64), 64);
    std::vector<KPCTL_WINDOWCALL> out;
    for (size_t i = 0; i < n; ++i)
        if (calls[i].hwnd == hwnd)
            out.push_back(calls[i]);
    return out;
}

struct SecondStartCase {
    const char *pszName;
    bool bOtherFolderOtherCase; /* the second launcher is a copy named in other letter case */
};

class SecondStartTest : public LauncherProcessTest, public ::testing::WithParamInterface<SecondStartCase> {};

TEST_P(SecondStartTest, FindsTheFirstWindowBringsItForwardAndEnds)
{
    std::string name = UniqueName();
    AppFiles app = MakeApp({name});
    PutVm(app.dirDevice);
    std::string hold = m_root + "/release-first";
    LaunchOptions first;
    first.script = "exit_code 3\nhold_until " + hold + "\n";
    RunningLauncher a = Start(app.exeHost, first);
    ASSERT_TRUE(WaitForReportLine(a, "window"));
    std::string hwndText = KpVmReportLines(ReadReport(a.reportFile), "window").front().Get("hwnd");
    HWND hwndFirst = reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::stoull(hwndText, nullptr, 16)));

    std::string instance = Upper(name) + ".EXE";
    std::string block = Upper(name) + "_EXE";
    EXPECT_EQ(KpCtl_GetNamedObjectHolders(1, Wide(instance).c_str()), 1u);
    EXPECT_EQ(KpCtl_GetNamedObjectHolders(2, Wide(block).c_str()), 1u);

    std::string second = app.exeHost;
    if (GetParam().bOtherFolderOtherCase) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return tolower(c); });
        second = Host("\\Other\\" + lower + ".EXE");
        WriteHostFile(second, ReadHostFile(app.exeHost));
        ASSERT_EQ(chmod(second.c_str(), 0755), 0);
        PutVm("\\Other");
    }
    KpCtl_ClearWindowCalls();
    LaunchResult b = Run(second);
    EXPECT_EQ(b.nExitCode, -1);
    EXPECT_TRUE(b.boxes.empty()) << b.boxes.front().text;
    EXPECT_TRUE(b.Calls().empty()) << "the second start must not reach a machine:\n" << b.reportText;

    std::vector<KPCTL_WINDOWCALL> calls = CallsOn(hwndFirst);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].dwCall, static_cast<DWORD>(KPCTL_CALL_SETFOREGROUNDWINDOW));
    EXPECT_EQ(calls[1].dwCall, static_cast<DWORD>(KPCTL_CALL_SETWINDOWPOS));
    EXPECT_EQ(calls[1].a, reinterpret_cast<LONG_PTR>(HWND_TOP));
    EXPECT_EQ(calls[1].b & (SWP_NOMOVE | SWP_NOSIZE), SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(calls[2].dwCall, static_cast<DWORD>(KPCTL_CALL_SHOWWINDOW));
    EXPECT_EQ(calls[2].a, 13);
    for (const KPCTL_WINDOWCALL &call : calls)
        EXPECT_NE(call.dwProcessId, static_cast<DWORD>(getpid()));

    /* The first instance is untouched: it still holds its objects and runs to its end. */
    EXPECT_EQ(KpCtl_GetNamedObjectHolders(1, Wide(instance).c_str()), 1u);
    WriteHostFile(hold, "");
    LaunchResult ra = Wait(a);
    EXPECT_EQ(ra.nExitCode, 3);
    EXPECT_EQ(ra.First("run-end").Get("hold"), "file");
    EXPECT_EQ(KpCtl_GetNamedObjectHolders(1, Wide(instance).c_str()), 0u);
    EXPECT_EQ(KpCtl_GetNamedObjectHolders(2, Wide(block).c_str()), 0u);
}

INSTANTIATE_TEST_SUITE_P(KVExe, SecondStartTest,
                         ::testing::Values(SecondStartCase{"SameFile", false},
                                           SecondStartCase{"OtherFolderOtherCase", true}),
                         [](const ::testing::TestParamInfo<SecondStartCase> &info) { return info.param.pszName; });

TEST_F(KVExeSingleInstanceTest, SecondStartWithoutAVisibleWindowShowsTheMessage)
{
    /* The first instance runs with its window hidden, or before it has one at all. */
    int n = 0;
    for (const char *pszWindow : {"hidden", "none"}) {
        SCOPED_TRACE(pszWindow);
        AppFiles app = MakeApp({UniqueName() + "w" + std::to_string(++n)});
        PutVm(app.dirDevice);
        std::string hold = m_root + "/release-first-" + pszWindow;
        LaunchOptions first;
        first.script = std::string("window ") + pszWindow + "\nhold_until " + hold + "\n";
        RunningLauncher a = Start(app.exeHost, first);
        /* The objects exist from the launcher's start-up on; the run entry comes after them. */
        ASSERT_TRUE(WaitForReportLine(a, "VR_Run_Res_Cmd_W"));

        LaunchResult b = Run(app.exeHost);
        EXPECT_EQ(b.nExitCode, -1);
        ASSERT_EQ(b.boxes.size(), 1u);
        EXPECT_EQ(b.boxes[0].text, kMsgSingleInstance);
        EXPECT_EQ(b.boxes[0].caption, app.exeDevice);
        EXPECT_TRUE(b.Calls().empty());

        WriteHostFile(hold, "");
        EXPECT_EQ(Wait(a).nExitCode, 0);
    }
}

TEST_F(KVExeSingleInstanceTest, SeveralInstancesRunWhenTheDescriptionAllowsThem)
{
    std::string name = UniqueName();
    AppFiles app = MakeApp({name, true, true, true, U32(desc::kSeveralInstances, 1)});
    PutVm(app.dirDevice);
    std::string hold = m_root + "/release-first";
    LaunchOptions first;
    first.script = "exit_code 1\nhold_until " + hold + "\n";
    RunningLauncher a = Start(app.exeHost, first);
    ASSERT_TRUE(WaitForReportLine(a, "window"));
    EXPECT_EQ(KpCtl_GetNamedObjectHolders(1, Wide(Upper(name) + ".EXE").c_str()), 0u);

    LaunchOptions second;
    second.script = "exit_code 2\n";
    LaunchResult b = Run(app.exeHost, second);
    EXPECT_EQ(b.nExitCode, 2);
    EXPECT_FALSE(b.First("VR_Run_Res_Cmd_W").what.empty());

    WriteHostFile(hold, "");
    EXPECT_EQ(Wait(a).nExitCode, 1);
}

} // namespace
