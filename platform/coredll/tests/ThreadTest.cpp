/*
 * Per-thread last error, recursive critical sections and the interlocked operations, under
 * real threads.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(ThreadTest, LastErrorIsPerThread)
{
    SetLastError(5);
    // Starts at 1 so that the zero checked below must come from the new thread's own GetLastError.
    DWORD dwOther = 1;
    std::thread t([&] {
        dwOther = GetLastError();
        SetLastError(87);
    });
    // The join comes before dwOther is read, which orders the thread's write before the check
    // without a lock.
    t.join();
    EXPECT_EQ(dwOther, DWORD(ERROR_SUCCESS));
    EXPECT_EQ(GetLastError(), 5u);
}

TEST(ThreadTest, CriticalSectionIsRecursiveAndExcludes)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs)); // recursive: the owner enters again
    BOOL fOtherEntered = TRUE;
    // The attempt needs a second thread, because the owner's own attempt would succeed.
    std::thread([&] { fOtherEntered = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(fOtherEntered);
    // One leave for each successful enter: the first drops the count from 2 to 1, and only the
    // second frees the section.
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    std::thread([&] {
        fOtherEntered = TryEnterCriticalSection(&cs);
        // The thread that entered must also leave; otherwise the section would stay owned and the
        // workers below would block.
        if (fOtherEntered)
            LeaveCriticalSection(&cs);
    }).join();
    EXPECT_TRUE(fOtherEntered);

    long nCounter = 0; // guarded by cs
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int j = 0; j < 10000; ++j) {
                EnterCriticalSection(&cs);
                EnterCriticalSection(&cs);
                ++nCounter;
                LeaveCriticalSection(&cs);
                LeaveCriticalSection(&cs);
            }
        });
    }
    // All workers must be done before the counter is read and before the section is deleted.
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(nCounter, 40000);
    DeleteCriticalSection(&cs);
}

TEST(ThreadTest, InterlockedOperationsUnderThreads)
{
    volatile LONG nCount = 0;
    volatile LONG nSum = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            // Each pass adds a net 1 to nCount (+1, -1, +1) and 3 to nSum, so 4 threads of 10000
            // passes give 40000 and 120000. A lost update would show in the totals.
            for (int j = 0; j < 10000; ++j) {
                InterlockedIncrement(&nCount);
                InterlockedExchangeAdd(&nSum, 3);
                InterlockedDecrement(&nCount);
                InterlockedIncrement(&nCount);
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(nCount, 40000);
    EXPECT_EQ(nSum, 120000);
    // Each call answers the value it found. 40000 matches, so 1 is stored; the next comparison
    // finds 1, stores nothing and answers 1; the exchange then answers 1 and leaves 9.
    EXPECT_EQ(InterlockedCompareExchange(&nCount, 1, 40000), 40000);
    EXPECT_EQ(InterlockedCompareExchange(&nCount, 2, 40000), 1);
    EXPECT_EQ(InterlockedExchange(&nCount, 9), 1);
    EXPECT_EQ(nCount, 9);
}

} // namespace
