/*
 * A fork while other threads look names up.  The lookups share the folder-name cache's lock and
 * the device root's; a fork copies a lock as it stands, and a child whose copy was taken by a
 * thread it does not have (only the forking thread lives on in a child) would wait on it
 * forever.  Four threads look names up, in every case, found and not, through known folders and
 * not, and one makes and removes a folder behind the file functions' back so that the lookups
 * drain notices and walk again, while this thread forks a hundred times; each child looks names
 * up and makes, writes, reads and deletes a file.  A child not done within its deadline is
 * stuck.
 *
 * A program of its own, run in the normal build only (label nosan): the sanitizer's allocator
 * keeps locks of its own that a fork does not take, so a child of the sanitizer build can stick
 * in its first allocation whatever the file functions do.
 */
#include "../helpers/ChildProcess.h"
#include "../helpers/FileOps.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

/* Waits for a child until a deadline; false (the child killed) when it has not ended by then. */
bool WaitWithDeadline(pid_t pid, std::chrono::seconds deadline, int &nStatus)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        const pid_t done = waitpid(pid, &nStatus, WNOHANG);
        if (done == pid)
            return true;
        if (done < 0 || std::chrono::steady_clock::now() >= end)
            break;
        usleep(5000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &nStatus, 0);
    return false;
}

/* What a child does: lookups, then a file made, written, read back and deleted.  0 when all
 * of it worked. */
int ChildFileCalls()
{
    bool fOk = GetFileAttributesW(u"\\box\\ALPHA.txt") != INVALID_FILE_ATTRIBUTES &&
               GetFileAttributesW(u"\\BOX\\set1\\file7.TXT") != INVALID_FILE_ATTRIBUTES &&
               GetFileAttributesW(u"\\Box\\Set2\\Nothing.txt") == INVALID_FILE_ATTRIBUTES;
    const std::u16string mine = kpt::AsciiWide("\\box\\Child" + std::to_string(getpid()) + ".txt");
    HANDLE h = CreateFileW(mine.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    DWORD cb = 0;
    char c = 0;
    fOk = fOk && h != INVALID_HANDLE_VALUE && WriteFile(h, "c", 1, &cb, nullptr) && cb == 1 &&
          SetFilePointer(h, 0, nullptr, FILE_BEGIN) == 0 && ReadFile(h, &c, 1, &cb, nullptr) && c == 'c';
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    fOk = fOk && DeleteFileW(mine.c_str());
    return fOk ? 0 : 1;
}

TEST(FolderNameCacheForkTest, ForkWhileOtherThreadsLookUpLeavesTheChildFree)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator is not fork-safe under threads";
#endif
    char szOldRoot[4096];
    ASSERT_LT(KpCtl_GetDeviceRoot(szOldRoot, sizeof szOldRoot), sizeof szOldRoot);
    const std::string root = kpt::MakeTempDir("kpt_fork");
    ASSERT_FALSE(root.empty());
    ASSERT_TRUE(KpCtl_SetDeviceRoot(root.c_str()));
    ASSERT_EQ(mkdir((root + "/Box").c_str(), 0755), 0);
    std::ofstream(root + "/Box/Alpha.txt") << "x";
    for (int d = 0; d < 4; ++d) {
        const std::string dir = root + "/Box/Set" + std::to_string(d);
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        for (int i = 0; i < 40; ++i)
            std::ofstream(dir + "/File" + std::to_string(i) + ".Txt") << "x";
    }
    std::atomic<bool> fStop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&fStop, t] {
            for (unsigned i = 0; !fStop.load(std::memory_order_relaxed); ++i) {
                const std::string set = std::to_string(t);
                GetFileAttributesW(kpt::AsciiWide("\\box\\SET" + set + "\\FILE" + std::to_string(i % 48) + ".TXT").c_str());
                GetFileAttributesW(kpt::AsciiWide("\\Box\\Set" + set + "\\File" + std::to_string(i % 40) + ".Txt").c_str());
            }
        });
    }
    threads.emplace_back([&fStop, &root] {
        const std::string dir = root + "/Box/Churn";
        while (!fStop.load(std::memory_order_relaxed)) {
            mkdir(dir.c_str(), 0755);
            rmdir(dir.c_str());
        }
    });
    int nStuck = 0, nFailed = 0;
    for (int k = 0; k < 100 && nStuck == 0; ++k) {
        const pid_t pid = fork();
        if (pid == 0)
            _exit(ChildFileCalls());
        if (pid < 0) {
            ADD_FAILURE() << "fork: " << errno;
            break;
        }
        int nStatus = 0;
        if (!WaitWithDeadline(pid, std::chrono::seconds(30), nStatus))
            ++nStuck;
        else if (!WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0)
            ++nFailed;
    }
    fStop = true;
    for (std::thread &thread : threads)
        thread.join();
    KpCtl_SetDeviceRoot(szOldRoot);
    kpt::RemoveTree(root);
    EXPECT_EQ(nStuck, 0) << "a child's file calls waited 30 s on a lock its parent's threads held at the fork";
    EXPECT_EQ(nFailed, 0) << "children whose file calls failed";
}

} // namespace
