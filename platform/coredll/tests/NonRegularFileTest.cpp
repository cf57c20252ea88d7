/*
 * Special files in the device root.  A FIFO (or a socket, a device node) is no file of the
 * device: every function that opens a device path fails at once on one with last error 5, the
 * answer for a name that cannot be opened as a file, and none of them waits for a writer.
 * Should a call wait, a writer that comes and goes after a while releases it, so that the test
 * fails instead of hanging.
 */
#include "helpers/ChildProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

class NonRegularFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_LT(KpCtl_GetDeviceRoot(m_szOldRoot, sizeof m_szOldRoot), sizeof m_szOldRoot);
        m_root = kpt::MakeTempDir("kpt_special");
        ASSERT_FALSE(m_root.empty());
        ASSERT_TRUE(KpCtl_SetDeviceRoot(m_root.c_str()));
        ASSERT_EQ(mkfifo((m_root + "/pipe.ini").c_str(), 0666), 0);
    }

    void TearDown() override
    {
        KpCtl_SetDeviceRoot(m_szOldRoot);
        kpt::RemoveTree(m_root);
    }

    /* Runs fn; answers how long it took, releasing the FIFO after 5 s should fn wait on it. */
    std::chrono::steady_clock::duration Timed(const std::function<void()> &fn)
    {
        std::string fifo = m_root + "/pipe.ini";
        std::atomic<bool> fDone{false};
        std::thread rescue([&] {
            for (int i = 0; i < 50 && !fDone; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            for (int i = 0; i < 20 && !fDone; ++i) {
                int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
                if (fd >= 0)
                    close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        auto start = std::chrono::steady_clock::now();
        fn();
        auto elapsed = std::chrono::steady_clock::now() - start;
        fDone = true;
        rescue.join();
        return elapsed;
    }

    char m_szOldRoot[4096];
    std::string m_root;
};

TEST_F(NonRegularFileTest, EveryOpenOfAFifoFailsAtOnce)
{
    struct Case {
        const char *pszWhat;
        std::function<BOOL()> call;
    } cases[] = {
        {"CreateFileW read, OPEN_EXISTING",
         [] {
             HANDLE h = CreateFileW(u"\\pipe.ini", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
             return h != INVALID_HANDLE_VALUE ? CloseHandle(h) : FALSE;
         }},
        {"CreateFileW write, OPEN_ALWAYS",
         [] {
             HANDLE h = CreateFileW(u"\\PIPE.INI", GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
             return h != INVALID_HANDLE_VALUE ? CloseHandle(h) : FALSE;
         }},
        {"CreateFileW read and write, TRUNCATE_EXISTING",
         [] {
             HANDLE h = CreateFileW(u"\\pipe.ini", GENERIC_READ | GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, 0,
                                    nullptr);
             return h != INVALID_HANDLE_VALUE ? CloseHandle(h) : FALSE;
         }},
        {"GetFileVersionInfoSizeW",
         [] {
             DWORD dwHandle = 0;
             return static_cast<BOOL>(GetFileVersionInfoSizeW(u"\\pipe.ini", &dwHandle) != 0);
         }},
        {"CopyFileW from it", [] { return CopyFileW(u"\\pipe.ini", u"\\copy.ini", FALSE); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszWhat);
        BOOL bResult = TRUE;
        SetLastError(0xDEADBEEF);
        DWORD dwError = 0;
        auto elapsed = Timed([&] {
            bResult = c.call();
            dwError = GetLastError();
        });
        EXPECT_FALSE(bResult);
        EXPECT_EQ(dwError, static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_LT(elapsed, std::chrono::seconds(4));
    }
    struct stat st;
    EXPECT_EQ(lstat((m_root + "/copy.ini").c_str(), &st), -1);
}

} // namespace
