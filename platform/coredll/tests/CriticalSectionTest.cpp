/*
 * Critical sections under real threads: mutual exclusion of a plain counter under contention
 * with recursive entries, TryEnterCriticalSection from another thread while the section is held
 * (also recursively), a leave by a thread that does not own the section, threads that sleep on
 * a held section and are woken by the leave, and a section taken while the process still has a
 * single thread (when the lock word is set without atomic instructions) and then wanted by a
 * thread started while it is held.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <sys/single_threaded.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <thread>
#include <vector>

namespace {

class CriticalSectionTest : public ::testing::Test {
protected:
    void SetUp() override { InitializeCriticalSection(&m_cs); }
    void TearDown() override { DeleteCriticalSection(&m_cs); }

    /* TryEnterCriticalSection from a thread of its own (leaving again when it got in). */
    BOOL OtherThreadGetsIn()
    {
        BOOL fIn = FALSE;
        std::thread([&] {
            fIn = TryEnterCriticalSection(&m_cs);
            if (fIn)
                LeaveCriticalSection(&m_cs);
        }).join();
        return fIn;
    }

    CRITICAL_SECTION m_cs;
};

/* Each thread enters twice (the second entry is recursive) and checks that nobody else is
 * inside; the counter is a plain integer, so a lost update shows a broken exclusion. */
TEST_F(CriticalSectionTest, CounterUnderContention)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    long nCounter = 0;
    std::atomic<int> nInside{0};
    std::atomic<int> nOverlaps{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                EnterCriticalSection(&m_cs);
                if (nInside.fetch_add(1) != 0)
                    nOverlaps.fetch_add(1);
                EnterCriticalSection(&m_cs);
                ++nCounter;
                LeaveCriticalSection(&m_cs);
                nInside.fetch_sub(1);
                LeaveCriticalSection(&m_cs);
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(nCounter, long(kThreads) * kRounds);
    EXPECT_EQ(nOverlaps.load(), 0);
    EXPECT_TRUE(OtherThreadGetsIn());
}

/* Entered three times (once through TryEnter), the section stays held until the third leave. */
TEST_F(CriticalSectionTest, RecursionCountsEveryEntry)
{
    EnterCriticalSection(&m_cs);
    EnterCriticalSection(&m_cs);
    EXPECT_TRUE(TryEnterCriticalSection(&m_cs));
    EXPECT_FALSE(OtherThreadGetsIn());
    LeaveCriticalSection(&m_cs);
    EXPECT_FALSE(OtherThreadGetsIn());
    LeaveCriticalSection(&m_cs);
    EXPECT_FALSE(OtherThreadGetsIn());
    LeaveCriticalSection(&m_cs);
    EXPECT_TRUE(OtherThreadGetsIn());
}

/* Only the owner's leave counts: another thread's leave neither frees the section nor spends
 * one of the owner's entries. */
TEST_F(CriticalSectionTest, LeaveByAnotherThreadChangesNothing)
{
    EnterCriticalSection(&m_cs);
    std::thread([&] { LeaveCriticalSection(&m_cs); }).join();
    EXPECT_FALSE(OtherThreadGetsIn());
    LeaveCriticalSection(&m_cs);
    EXPECT_TRUE(OtherThreadGetsIn());
    LeaveCriticalSection(&m_cs); /* a leave of a free section changes nothing either */
    EXPECT_TRUE(OtherThreadGetsIn());
}

/* Threads that find the section held wait (long enough to sleep, not just spin) and all get in
 * once the owner leaves. */
TEST_F(CriticalSectionTest, WaitersAreWokenByTheLeave)
{
    EnterCriticalSection(&m_cs);
    std::atomic<int> nEntered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            EnterCriticalSection(&m_cs);
            nEntered.fetch_add(1);
            LeaveCriticalSection(&m_cs);
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(nEntered.load(), 0);
    LeaveCriticalSection(&m_cs);
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(nEntered.load(), 3);
}

/* Run by HeldBeforeTheFirstThreadStarts in a fresh process of its own (skipped otherwise): the
 * section is entered while the process has a single thread; a thread started while it is held
 * must still be kept out, and must get in after the leave. */
TEST(CriticalSectionProcessTest, SingleThreadedStart)
{
    if (!getenv("KP_CS_FRESH_PROCESS"))
        GTEST_SKIP() << "runs inside HeldBeforeTheFirstThreadStarts";
    ASSERT_TRUE(__libc_single_threaded) << "the process must not have started a thread yet";
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);
    std::atomic<int> nStep{0};
    BOOL fTried = TRUE;
    std::thread other([&] {
        fTried = TryEnterCriticalSection(&cs);
        nStep.store(1);
        EnterCriticalSection(&cs);
        nStep.store(2);
        LeaveCriticalSection(&cs);
    });
    while (nStep.load() == 0)
        std::this_thread::yield();
    EXPECT_FALSE(fTried);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(nStep.load(), 1);
    LeaveCriticalSection(&cs);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(nStep.load(), 1) << "one leave of two must keep the section";
    LeaveCriticalSection(&cs);
    other.join();
    EXPECT_EQ(nStep.load(), 2);
    DeleteCriticalSection(&cs);
}

/* Starts this test program again with only SingleThreadedStart, in a process where no thread
 * was ever started (earlier tests of this program may have started some). */
TEST(CriticalSectionProcessTest, HeldBeforeTheFirstThreadStarts)
{
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("KP_CS_FRESH_PROCESS", "1", 1);
        char szFilter[] = "--gtest_filter=CriticalSectionProcessTest.SingleThreadedStart";
        char szSelf[] = "/proc/self/exe";
        char *argv[] = {szSelf, szFilter, nullptr};
        execv(szSelf, argv);
        _exit(127);
    }
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
}

} // namespace
