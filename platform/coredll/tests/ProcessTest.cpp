/*
 * CreateProcessW and the command line: programs found in the device image (".exe" added to a
 * bare name), the last errors of programs that cannot start, arguments split with the Windows
 * rules, the command line the child's GetCommandLineW answers, exit codes through
 * WaitForSingleObject and GetExitCodeProcess, and the process log of kpctl.h.
 */
#include "helpers/ChildProcess.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Gives each test an empty process log and a scratch folder on the host. Tests count the log's
// entries and read them by index, so one record left by an earlier test would shift both.
class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KpCtl_ClearProcesses();
        m_dir = kpt::MakeTempDir("kpt_proc");
        ASSERT_FALSE(m_dir.empty());
    }

    void TearDown() override
    {
        KpCtl_ClearProcesses();
        kpt::RemoveTree(m_dir);
    }

    /* Runs the child in "args" mode and answers what it reported. */
    std::string ArgsOf(const char16_t *pszCommandLine)
    {
        // The path is the same on each call, so the earlier report goes first: a child that wrote
        // nothing would otherwise seem to have repeated it. The checks here are EXPECT because
        // ASSERT leaves with a plain return, which a function answering a string cannot have.
        std::string out = m_dir + "/args.out";
        unlink(out.c_str());
        PROCESS_INFORMATION pi = {};
        EXPECT_TRUE(kpt::StartChild("args", {{"KPT_OUT", out}}, pszCommandLine, &pi));
        // The report is read only after the child has ended, when it can no longer be half
        // written.
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, kpt::kChildGuardMs), WAIT_OBJECT_0);
        kpt::EndChild(pi);
        return kpt::ReadHostFile(out);
    }

    std::string m_dir;
};

TEST_F(ProcessTest, ArgumentsFollowTheWindowsRules)
{
    struct Case {
        const char16_t *pszCommandLine;
        const char *pszReport; // the child's arguments, one a line, then its command line
    } cases[] = {
        {u"", "CMD="},
        {u"a b\tc", "a\nb\nc\nCMD=a b\tc"},
        {u"\"two words\" x", "two words\nx\nCMD=\"two words\" x"},
        {u"a\\\\b \\\"q\\\"", "a\\\\b\n\"q\"\nCMD=a\\\\b \\\"q\\\""},
        {u"\"a\\\\\" b", "a\\\nb\nCMD=\"a\\\\\" b"},
        {u"\"in \"\"quotes\"\"\"", "in \"quotes\"\nCMD=\"in \"\"quotes\"\"\""},
        {u"  lead  trail  ", "lead\ntrail\nCMD=  lead  trail  "},
        {u" /UPDATE=\"Appli\" /CMD=\"\\Program Files\\Appli\\Appli.exe\" -x",
         "/UPDATE=Appli\n/CMD=\\Program Files\\Appli\\Appli.exe\n-x\n"
         "CMD= /UPDATE=\"Appli\" /CMD=\"\\Program Files\\Appli\\Appli.exe\" -x"},
        {u"\u00e9t\u00e9", "\xC3\xA9t\xC3\xA9\nCMD=\xC3\xA9t\xC3\xA9"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ArgsOf(c.pszCommandLine), c.pszReport);
}

TEST_F(ProcessTest, ProgramsThatCannotStartAreRefusedAndLogged)
{
    // The programs must lie in the device image: a folder of this test's own, removed at the end.
    char szRoot[4096];
    KpCtl_GetDeviceRoot(szRoot, sizeof szRoot);
    // The folder lies in the shared device root, so the process id keeps two test runs at the same
    // time apart.
    std::string folder = "KptProcess" + std::to_string(getpid());
    std::string fixtures = std::string(szRoot) + "/" + folder;
    ASSERT_EQ(mkdir(fixtures.c_str(), 0755), 0);
    std::ofstream(fixtures + "/text.exe") << "not a program";
    // The literal is split because E is a hex digit: written in one piece, the escape would run on
    // as \x7FE. The file holds just the four magic bytes and gets no execute permission.
    std::ofstream(fixtures + "/noexec.exe") << "\x7F" "ELF";
    mkdir((fixtures + "/dir.exe").c_str(), 0755);
    std::u16string base = u"\\" + std::u16string(folder.begin(), folder.end());
    struct Case {
        std::u16string program;
        DWORD dwError;
    } cases[] = {
        {base + u"\\missing.exe", ERROR_FILE_NOT_FOUND},
        {base + u"\\text.exe", ERROR_BAD_EXE_FORMAT},
        {base + u"\\noexec.exe", ERROR_BAD_EXE_FORMAT},
        {base + u"\\dir.exe", ERROR_ACCESS_DENIED},
        {base + u"\\text", ERROR_BAD_EXE_FORMAT}, // ".exe" added to a bare name
    };
    for (const Case &c : cases) {
        PROCESS_INFORMATION pi = {};
        // CreateProcessW takes a writable command line, hence a string of its own for each call.
        // The last error is zeroed so that a code left by the previous case cannot satisfy the
        // check.
        std::u16string args = u" -a";
        SetLastError(0);
        EXPECT_FALSE(CreateProcessW(c.program.c_str(), &args[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                    nullptr, &pi));
        EXPECT_EQ(GetLastError(), c.dwError);
    }
    // Refused calls are logged too, one entry for each of the five cases. Entry 4 is the bare
    // name, logged with the ".exe" that was tried. dwPid starts at 1 so that the 0 of a program
    // that never ran is seen to be written.
    ASSERT_EQ(KpCtl_GetProcessCount(), 5u);
    WCHAR szProgram[MAX_PATH];
    WCHAR szCommandLine[MAX_PATH];
    DWORD dwPid = 1, dwError = 0;
    ASSERT_TRUE(KpCtl_GetProcess(4, szProgram, MAX_PATH, szCommandLine, MAX_PATH, &dwPid, &dwError));
    EXPECT_EQ(std::u16string(szProgram), base + u"\\text.exe");
    EXPECT_EQ(std::u16string(szCommandLine), u" -a");
    EXPECT_EQ(dwPid, 0u);
    EXPECT_EQ(dwError, static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
    EXPECT_FALSE(KpCtl_GetProcess(5, szProgram, MAX_PATH, szCommandLine, MAX_PATH, &dwPid, &dwError));
    std::string command = "rm -rf '" + fixtures + "'";
    ASSERT_EQ(system(command.c_str()), 0);
}

TEST_F(ProcessTest, ExitCodesComeBackThroughTheProcessHandle)
{
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(kpt::StartChild("exit", {{"KPT_CODE", "3"}}, nullptr, &pi));
    EXPECT_NE(pi.dwProcessId, 0u);
    // The thread handle is signalled by the child's end as well, after which the process handle
    // must answer at once, with a timeout of 0.
    EXPECT_EQ(WaitForSingleObject(pi.hThread, kpt::kChildGuardMs), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_OBJECT_0);
    DWORD dwCode = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &dwCode));
    EXPECT_EQ(dwCode, 3u);
    kpt::EndChild(pi);

    ASSERT_TRUE(kpt::StartChild("sleep", {}, nullptr, &pi));
    // A running child gives a timeout and STILL_ACTIVE. Killed by a signal, it reports 128 plus
    // the signal's number as a shell does: 128 + 9 = 137.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 30), WAIT_TIMEOUT);
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &dwCode));
    EXPECT_EQ(dwCode, static_cast<DWORD>(STILL_ACTIVE));
    kill(static_cast<pid_t>(pi.dwProcessId), SIGKILL);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, kpt::kChildGuardMs), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &dwCode));
    EXPECT_EQ(dwCode, 128u + SIGKILL);
    // The value is copied so that it can still be tried after EndChild, when it must be an invalid
    // handle.
    HANDLE hProcess = pi.hProcess;
    kpt::EndChild(pi);
    EXPECT_FALSE(GetExitCodeProcess(hProcess, &dwCode));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    ASSERT_EQ(KpCtl_GetProcessCount(), 2u);
    // Both start with the opposite of what is expected, so an untouched variable fails the test.
    DWORD dwPid = 0, dwError = 1;
    ASSERT_TRUE(KpCtl_GetProcess(0, nullptr, 0, nullptr, 0, &dwPid, &dwError));
    EXPECT_NE(dwPid, 0u);
    EXPECT_EQ(dwError, 0u);
}

TEST_F(ProcessTest, WithoutAProgramTheFirstWordNamesIt)
{
    std::string out = m_dir + "/args.out";
    // CreateProcessW is called directly here, with a null environment, so the child inherits these
    // variables from the test. They are removed before the ASSERT, which could otherwise leave
    // them set for later tests.
    setenv("KPT_MODE", "args", 1);
    setenv("KPT_OUT", out.c_str(), 1);
    std::u16string commandLine = u"\"\\Windows\\kpt_child\" first \"second one\"";
    PROCESS_INFORMATION pi = {};
    BOOL fOk = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi);
    unsetenv("KPT_MODE");
    unsetenv("KPT_OUT");
    ASSERT_TRUE(fOk);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, kpt::kChildGuardMs), WAIT_OBJECT_0);
    kpt::EndChild(pi);
    // The word that named the program is cut from the line the child sees, while the quotes of the
    // rest stay.
    EXPECT_EQ(kpt::ReadHostFile(out), "first\nsecond one\nCMD=first \"second one\"");
    WCHAR szProgram[MAX_PATH];
    ASSERT_TRUE(KpCtl_GetProcess(0, szProgram, MAX_PATH, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(std::u16string(szProgram), u"\\Windows\\kpt_child.exe");
}

TEST_F(ProcessTest, TheProcessLogFileGetsOneLinePerCall)
{
    std::string log = m_dir + "/process.log";
    setenv("KP_PROCESS_LOG", log.c_str(), 1);
    std::u16string args = u"a\tb";
    PROCESS_INFORMATION pi = {};
    EXPECT_FALSE(CreateProcessW(u"\\Nowhere\\DOCKMATE180.EXE", &args[0], nullptr, nullptr, FALSE, 0, nullptr,
                                nullptr, nullptr, &pi));
    unsetenv("KP_PROCESS_LOG");
    // Tabs separate the fields, so a tab inside the arguments is written as \t and a backslash is
    // doubled. The 2 is ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(kpt::ReadHostFile(log), "0\t2\t\\\\Nowhere\\\\DOCKMATE180.EXE\ta\\tb\n");
}

TEST_F(ProcessTest, TheCommandLineCanBeSetForTests)
{
    ASSERT_TRUE(KpCtl_SetCommandLine(u"/x \"y z\""));
    LPWSTR pszFirst = GetCommandLineW();
    EXPECT_EQ(std::u16string(pszFirst), u"/x \"y z\"");
    ASSERT_TRUE(KpCtl_SetCommandLine(nullptr)); // back to the process's own arguments
    std::u16string own = GetCommandLineW();
    EXPECT_NE(own, u"/x \"y z\"");
    EXPECT_EQ(std::u16string(pszFirst), u"/x \"y z\""); // a pointer handed out stays valid
    // The ids are the host's own, which lets a test pass dwProcessId to kill.
    EXPECT_EQ(GetCurrentThreadId(), static_cast<DWORD>(gettid()));
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
}

TEST(ProcessClockTest, APinnedClockAnswersItsValueUntilReleased)
{
    // The value has its top bit set, so it would show up as negative if it passed through a signed
    // type.
    KpCtl_SetTickCount(0x80000000u);
    EXPECT_EQ(GetTickCount(), 0x80000000u);
    EXPECT_EQ(GetTickCount(), 0x80000000u);
    KpCtl_ReleaseTickCount();
    DWORD dw1 = GetTickCount();
    Sleep(20);
    // The unsigned difference stays right even if the counter wraps between the two readings.
    // Asking for 15 of the 20 ms leaves room for a coarse clock.
    EXPECT_GE(GetTickCount() - dw1, 15u);
}

} // namespace
