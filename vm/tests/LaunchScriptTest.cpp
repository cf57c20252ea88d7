/*
 * Launch script files, as a launcher started in another process receives them through
 * $KP_VM_SCRIPT: each key, the defaults of the keys left out, and the exact error of a file
 * that cannot be taken (which then applies nothing at all).
 */
#include "LaunchScript.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Answers the path of a new file holding the text; the caller must unlink it. The checks do not
// stop the test, so a failed write shows up as a failure here and the read goes on.
std::string WriteScript(const std::string &text)
{
    // mkstemp replaces the X characters in place, so this has to be a writable array.
    char szPath[] = "/tmp/kpvm-script-XXXXXX";
    int fd = mkstemp(szPath);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    return szPath;
}

// Owns one script file at a time: Read replaces the previous one, and TearDown removes the last.
struct ScriptFileTest : ::testing::Test {
    void TearDown() override
    {
        if (!m_path.empty())
            unlink(m_path.c_str());
    }

    bool Read(const std::string &text, STVmLaunchScript *pScript, std::string *pError)
    {
        if (!m_path.empty())
            unlink(m_path.c_str());
        m_path = WriteScript(text);
        return bReadLaunchScript(m_path.c_str(), pScript, pError);
    }

    // Empty until the first Read, which tells both unlink calls that there is nothing to remove.
    std::string m_path;
};

// The text also covers the layout rules: comments, an empty line, a line ending in CR LF and a
// last line without an ending.
TEST_F(ScriptFileTest, EveryKeyIsTaken)
{
    STVmLaunchScript s{};
    std::string error;
    ASSERT_TRUE(Read("# a comment\n"
                     "run_answer 0\n"
                     "exit_code -12   # trailing comment\n"
                     "\n"
                     "refuse_module_list 1\r\n"
                     "refuse_external 1\n"
                     "refuse_program 1\n"
                     "init_done never\n"
                     "init_done_flag 4294967295\n"
                     "window hidden\n"
                     "hold 1\n"
                     "hold_until /tmp/dir with blanks/#release\n"
                     "hold_timeout_ms 250",
                     &s, &error))
        << error;
    // The default is TRUE, so FALSE shows that the key was read.
    EXPECT_FALSE(s.bRunAnswer);
    EXPECT_EQ(s.nExitCode, -12);
    EXPECT_TRUE(s.bRefuseModuleList);
    EXPECT_TRUE(s.bRefuseExternal);
    EXPECT_TRUE(s.bRefuseProgram);
    EXPECT_EQ(s.nInitDone, VMINITDONE_NEVER);
    EXPECT_EQ(s.dwInitDoneFlag, 0xFFFFFFFFu);
    EXPECT_EQ(s.nWindow, VMWINDOW_HIDDEN);
    EXPECT_TRUE(s.bHold);
    // Here blanks and # belong to the value, unlike the comment after exit_code.
    EXPECT_STREQ(s.szHoldFile, "/tmp/dir with blanks/#release");
    EXPECT_EQ(s.dwHoldTimeoutMs, 250u);
}

TEST_F(ScriptFileTest, KeysLeftOutKeepTheirDefaults)
{
    // Starts zeroed, so values such as the 60000 ms timeout must have been put there by the
    // reader.
    STVmLaunchScript s{};
    std::string error;
    ASSERT_TRUE(Read("exit_code 3\n", &s, &error)) << error;
    STVmLaunchScript d = stDefaultLaunchScript();
    EXPECT_EQ(s.nExitCode, 3);
    EXPECT_EQ(s.bRunAnswer, TRUE);
    EXPECT_EQ(s.nInitDone, d.nInitDone);
    EXPECT_EQ(s.nWindow, VMWINDOW_VISIBLE);
    EXPECT_EQ(s.dwHoldTimeoutMs, 60000u);
    EXPECT_STREQ(s.szHoldFile, "");
    // An empty file is valid and leaves every key at its default.
    EXPECT_TRUE(Read("", &s, &error));
}

TEST_F(ScriptFileTest, FaultsNameTheLineAndApplyNothing)
{
    // The first row has a good line before the faulty one, so its exit code of 3 must not survive.
    // 2147483648 is one more than a signed 32-bit integer holds, and the last row shows that empty
    // lines count in the line number.
    const struct {
        const char *pszText;
        const char *pszError;
    } cases[] = {
        {"exit_code 3\nrun_answer 2\n", "line 2: run_answer: expected 0 or 1"},
        {"exit_code 2147483648\n", "line 1: exit_code: expected a 32-bit integer"},
        {"exit_code 12x\n", "line 1: exit_code: expected a 32-bit integer"},
        {"exit_code\n", "line 1: exit_code: expected a 32-bit integer"},
        {"init_done later\n", "line 1: init_done: expected run, declare or never"},
        {"window big\n", "line 1: window: expected visible, hidden or none"},
        {"init_done_flag -1\n", "line 1: init_done_flag: expected an unsigned 32-bit integer"},
        {"hold_until\n", "line 1: hold_until: expected a host path shorter than 1024 bytes"},
        {"\n\nexitcode 1\n", "line 3: exitcode: unknown key"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pszText);
        STVmLaunchScript s{};
        // A mark that differs from both the default 0 and the file's 3, so the check below also
        // fails if the reader leaves the record untouched.
        s.nExitCode = 99;
        std::string error;
        EXPECT_FALSE(Read(c.pszText, &s, &error));
        EXPECT_EQ(error, c.pszError);
        EXPECT_EQ(s.nExitCode, 0) << "the defaults, not half the file";
    }
    STVmLaunchScript s{};
    std::string error;
    // The path is 1101 characters long, over the limit of 1024 bytes.
    EXPECT_FALSE(Read("hold_until /" + std::string(1100, 'a') + "\n", &s, &error));
    EXPECT_FALSE(bReadLaunchScript("/nonexistent/kpvm-script", &s, &error));
    EXPECT_EQ(error, "cannot read the script file (missing, unreadable or above 64 KiB)");
    // A null path is refused like an unreadable file, with FALSE.
    EXPECT_FALSE(bReadLaunchScript(nullptr, &s, &error));
}

} // namespace
