/*
 * Named objects seen from two processes: a second process's mutex and mapping are found with
 * 183 and share their state, and a process killed with SIGKILL neither keeps its name alive nor
 * its mutex locked (the next owner is told WAIT_ABANDONED).  The second process is
 * kpt_child.exe started through CreateProcessW.
 */
#include "helpers/ChildProcess.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class NamedObjectCrossProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = kpt::MakeTempDir("kpt_named");
        ASSERT_FALSE(m_dir.empty());
        std::string name = "KPT.CROSS." + std::to_string(getpid());
        m_name.assign(name.begin(), name.end());
        m_narrowName = name;
    }

    void TearDown() override
    {
        if (m_pi.hProcess != nullptr)
            kpt::EndChild(m_pi);
        kpt::RemoveTree(m_dir);
    }

    /* Starts the child in a mode and waits for its report. */
    std::string StartAndReport(const std::string &mode, const std::string &owner)
    {
        std::string out = m_dir + "/" + mode + ".out";
        unlink(out.c_str()); // a report of an earlier child must not be taken for this one's
        EXPECT_TRUE(kpt::StartChild(mode, {{"KPT_NAME", m_narrowName}, {"KPT_OWNER", owner}, {"KPT_OUT", out}},
                                    nullptr, &m_pi));
        EXPECT_TRUE(kpt::WaitForFile(out));
        return kpt::ReadHostFile(out);
    }

    void KillChild()
    {
        kill(static_cast<pid_t>(m_pi.dwProcessId), SIGKILL);
        ASSERT_EQ(WaitForSingleObject(m_pi.hProcess, kpt::kChildGuardMs), WAIT_OBJECT_0);
        kpt::EndChild(m_pi);
    }

    std::string m_dir;
    std::u16string m_name;
    std::string m_narrowName;
    PROCESS_INFORMATION m_pi = {};
};

TEST_F(NamedObjectCrossProcessTest, AKilledOwnerFreesItsNameAndAbandonsItsMutex)
{
    ASSERT_EQ(StartAndReport("mutex", "1"), "err=0 handle");
    HANDLE h = CreateMutexW(nullptr, FALSE, m_name.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(KpCtl_GetNamedObjectHolders(1, m_name.c_str()), 2u);
    EXPECT_EQ(WaitForSingleObject(h, 50), WAIT_TIMEOUT); // the child owns it

    KillChild();
    EXPECT_EQ(KpCtl_GetNamedObjectHolders(1, m_name.c_str()), 1u);
    EXPECT_EQ(WaitForSingleObject(h, kpt::kChildGuardMs), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(h));
    CloseHandle(h);
}

TEST_F(NamedObjectCrossProcessTest, ANameHeldOnlyByAKilledProcessIsFreeAgain)
{
    ASSERT_EQ(StartAndReport("mutex", "1"), "err=0 handle");
    KillChild();
    EXPECT_EQ(KpCtl_GetNamedObjectHolders(1, m_name.c_str()), 0u);
    HANDLE h = CreateMutexW(nullptr, TRUE, m_name.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)); // a new mutex, owned at once
    EXPECT_TRUE(ReleaseMutex(h));
    CloseHandle(h);

    // And the other way round: the child finds ours with 183.
    h = CreateMutexW(nullptr, FALSE, m_name.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(StartAndReport("mutex", "0"), "err=183 handle");
    KillChild();
    CloseHandle(h);
    EXPECT_EQ(KpCtl_GetNamedObjectHolders(1, m_name.c_str()), 0u);
}

TEST_F(NamedObjectCrossProcessTest, TheSingleInstanceBlockCarriesTheFirstProcessId)
{
    ASSERT_EQ(StartAndReport("mapping", "0"), "err=0 mapped");
    HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, m_name.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    auto *p = static_cast<const uint8_t *>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(p, nullptr);
    DWORD pid = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
    EXPECT_EQ(pid, m_pi.dwProcessId);
    UnmapViewOfFile(p);
    CloseHandle(h);
    KillChild();
    EXPECT_EQ(KpCtl_GetNamedObjectHolders(2, m_name.c_str()), 0u);
}

} // namespace
