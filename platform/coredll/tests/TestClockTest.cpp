/*
 * The test clock: pinned ticks and time of day, Sleep advancing both without waiting and
 * being recorded (and written to the debug log), release giving the real clock back, and
 * $KP_CLOCK pinning a child process.
 */
#include <kpctl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

TEST(TestClockTest, SleepAdvancesThePinnedClockAndIsRecorded)
{
    /* 2012-10-17 13:45:58 UTC */
    KpCtl_SetTestClock(0xFFFFFF00u, 1350481558);
    // The log is compared whole further down, so earlier entries have to go first.
    KpCtl_ClearDebugLog();
    EXPECT_EQ(GetTickCount(), 0xFFFFFF00u);
    // The host's steady clock is not the pinned one, so it shows whether Sleep really waited.
    const auto start = std::chrono::steady_clock::now();
    Sleep(1000);
    // A zero sleep moves nothing but still counts as a call, in the record and in the log.
    Sleep(0);
    Sleep(2500);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500)) << "no real wait";
    // The start lies 256 ticks below the wrap, so 3500 ms later the count is 3244.
    EXPECT_EQ(GetTickCount(), 0xFFFFFF00u + 3500u) << "wraps as the device's count does";
    SYSTEMTIME st;
    GetSystemTime(&st);
    EXPECT_EQ(st.wYear, 2012);
    EXPECT_EQ(st.wMonth, 10);
    EXPECT_EQ(st.wDay, 17);
    EXPECT_EQ(st.wHour, 13);
    // 13:45:58 plus 3.5 s is 13:46:01.500, carrying into the minute.
    EXPECT_EQ(st.wMinute, 46);
    EXPECT_EQ(st.wSecond, 1);
    EXPECT_EQ(st.wMilliseconds, 500);
    DWORD adw[8] = {};
    ASSERT_EQ(KpCtl_GetSleeps(adw, 8), 3u);
    EXPECT_EQ(adw[0], 1000u);
    EXPECT_EQ(adw[1], 0u);
    EXPECT_EQ(adw[2], 2500u);
    // Empties the record only; the debug log keeps its three lines, as checked next.
    KpCtl_ClearSleeps();
    EXPECT_EQ(KpCtl_GetSleeps(nullptr, 0), 0u);
    WCHAR szLog[128];
    ASSERT_LT(KpCtl_GetDebugLog(szLog, 128), 128u);
    EXPECT_EQ(std::u16string(szLog), u"Sleep(1000)\r\nSleep(0)\r\nSleep(2500)\r\n");

    KpCtl_ReleaseTestClock();
    const DWORD dw1 = GetTickCount();
    Sleep(20);
    // Unsigned subtraction stays right across a wrap, and 15 instead of 20 leaves room for a
    // coarse tick.
    EXPECT_GE(GetTickCount() - dw1, 15u);
    EXPECT_EQ(KpCtl_GetSleeps(nullptr, 0), 0u) << "a real pause is not recorded";
    ASSERT_LT(KpCtl_GetDebugLog(szLog, 128), 128u);
    EXPECT_EQ(std::u16string(szLog), u"Sleep(1000)\r\nSleep(0)\r\nSleep(2500)\r\n") << "nor logged";
    KpCtl_ClearDebugLog();
}

TEST(TestClockTest, EnvironmentPinsAChildProcess)
{
    /* The child is this test program again, asked to print what its clock answers. */
    if (getenv("KP_TESTCLOCK_CHILD") != nullptr) {
        // Runs only in the child, whose clock $KP_CLOCK has pinned before the test starts.
        Sleep(250);
        SYSTEMTIME st;
        GetSystemTime(&st);
        printf("child %u %04u-%02u-%02u %02u:%02u:%02u.%03u\n", GetTickCount(), st.wYear, st.wMonth, st.wDay,
               st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
        // Returning here keeps the child from starting a child of its own.
        return;
    }
    char szSelf[4096];
    // readlink writes no terminator, so one byte is held back for the zero added below.
    const ssize_t n = readlink("/proc/self/exe", szSelf, sizeof szSelf - 1);
    ASSERT_GT(n, 0);
    szSelf[n] = 0;
    // KP_CLOCK holds the ticks, then the time in seconds: after Sleep(250), 5000 becomes 5250 and
    // 13:45:58 becomes 13:45:58.250. The filter limits the child to this one test.
    const std::string command = std::string("KP_TESTCLOCK_CHILD=1 KP_CLOCK=5000,1350481558 '") + szSelf +
                                "' --gtest_filter=TestClockTest.EnvironmentPinsAChildProcess";
    FILE *p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string output;
    char buf[256];
    while (fgets(buf, sizeof buf, p) != nullptr)
        output += buf;
    // Zero means the child's own test run passed too.
    EXPECT_EQ(pclose(p), 0);
    // Searched for, not compared whole, because the test framework prints its own lines around it.
    EXPECT_NE(output.find("child 5250 2012-10-17 13:45:58.250"), std::string::npos) << output;
}

} // namespace
